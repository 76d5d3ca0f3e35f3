/*
 * Turns a message id into a sound id and a text pointer. The pilot's voice kind and variant pick a
 * base sound id, the message id is added to it, and the first 22 ids also get a text. The text
 * table holds addresses only, so it can be built before the buffers are filled.
 */
#include "src/main/commsg.h"

#include <cstring>

#include "src/main/anon_olsortie.h"
#include "src/rk/rkctrl.h"

namespace {
constexpr int COMMSG_LAST_ID = 99;

// The texts are the sortie overlay's 22 nameless strings, in address order.
const char* text_of(int i) {
  static uint8_t* const texts[COMMSG_TEXTS] = {
      sp_anon_OLSORTIE_1e6bf70, sp_anon_OLSORTIE_n02, sp_anon_OLSORTIE_n03, sp_anon_OLSORTIE_n04,
      sp_anon_OLSORTIE_n05,     sp_anon_OLSORTIE_n06, sp_anon_OLSORTIE_n07, sp_anon_OLSORTIE_n08,
      sp_anon_OLSORTIE_n09,     sp_anon_OLSORTIE_n10, sp_anon_OLSORTIE_n11, sp_anon_OLSORTIE_n12,
      sp_anon_OLSORTIE_n13,     sp_anon_OLSORTIE_n14, sp_anon_OLSORTIE_n15, sp_anon_OLSORTIE_n16,
      sp_anon_OLSORTIE_n17,     sp_anon_OLSORTIE_n18, sp_anon_OLSORTIE_n19, sp_anon_OLSORTIE_n20,
      sp_anon_OLSORTIE_n21,     sp_anon_OLSORTIE_1e6c2f0};
  return reinterpret_cast<const char*>(texts[i]);
}
}  // namespace

gptr<const char> s_tblNormalData[COMMSG_TEXTS] = {
    text_of(0),  text_of(1),  text_of(2),  text_of(3),  text_of(4),  text_of(5),  text_of(6),  text_of(7),
    text_of(8),  text_of(9),  text_of(10), text_of(11), text_of(12), text_of(13), text_of(14), text_of(15),
    text_of(16), text_of(17), text_of(18), text_of(19), text_of(20), text_of(21)};

const uint16_t s_tblSoundIdTop[2][3] = {{2000, 2100, 2400}, {2800, 2900, 3200}};

int ComMsg_GetSystemMessage(StComMsg* out, int id) {
  if (id <= 0 || id > COMMSG_LAST_ID) return 0;
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  int kind = 0;
  int variant = 0;
  if (RkCtrl_GetPilotVoice(&kind, &variant)) {
    if (kind < 0 || kind > 1) kind = 0;
    if (variant < 0 || variant > 2) variant = 0;
    const int base = s_tblSoundIdTop[kind][variant];
    // Ids count from 1, hence the minus one: kind 1, variant 2, id 5 gives 3200 + 5 - 1 = 3204.
    out->soundId = base ? uint16_t(base + id - 1) : 0;
  }
  // Without a pilot voice the sound id stays 0 and no text is given either, yet the call returns
  // 1.
  if (out->soundId != 0 && id <= COMMSG_TEXTS) out->text = s_tblNormalData[id - 1];
  return 1;
}
