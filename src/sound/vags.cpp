// Voice clips through the EMS VAG player.
#include "src/sound/vags.h"

#include <cstring>

#include "src/sound/sndmanage.h"
#include "src/sound/sndsvc.h"

VagsSt s_vags;

namespace {

uint32_t word(const void* image, int i) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(image) + 4 * i, 4);
  return v;
}

int se_volume() { return g_sound_manage_data.se_volume; }

}  // namespace

// On failure enabled is left alone; it is 0 at load, so Vags_Play then refuses every clip.
int Vags_Init() {
  if (EmsVag_Init() != 1) return 0;
  s_vags.enabled = 1;
  return 1;
}

void Vags_Enable(int on) { s_vags.enabled = static_cast<uint8_t>(on); }
int Vags_InitStage() { return 1; }

// Snd_EndStage stops the player before this drops the banks.
void Vags_CleanupStage() {
  g_sound_manage_data.message_voice_bank = nullptr;
  g_sound_manage_data.stage_voice_bank = nullptr;
}

void Vags_Stop() { EmsVag_VagStop(); }

// Finds the bank image for the kind, turns its offset words into HD and BD pointers, looks up the
// sample and starts it. A missing bank or a disabled player refuses the clip before any of that.
int Vags_Play(int n, int kind, const void* bank) {
  if (n < 0 || !s_vags.enabled) return 0;
  const uint8_t* hd = nullptr;
  const uint8_t* bd = nullptr;
  int program = n;
  if (kind == 1 || kind == 2) {
    const void* b = kind == 1 ? static_cast<const void*>(g_sound_manage_data.message_voice_bank.get()) : bank;
    if (!b) return 0;
    hd = static_cast<const uint8_t*>(b) + word(b, 2);
    bd = static_cast<const uint8_t*>(b) + word(b, 3);
  } else {
    const void* b = g_sound_manage_data.stage_voice_bank.get();
    const int16_t* table = snd_deps().stage_sound_table();
    if (!b || !table || n >= SND_STAGE_TABLE_ENTRIES) return 0;
    hd = static_cast<const uint8_t*>(b) + word(b, 0);
    bd = static_cast<const uint8_t*>(b) + word(b, 1);
    program = table[n];
    // A negative table entry means that the stage has no clip for this number.
    if (program < 0) return 0;
  }
  TqEmsVagInfoSt info{};
  // Only the last four decimal digits select the program: 12345 looks up 2345.
  if (EmsVag_GetVagInfo(hd, bd, program % 10000, &info) <= 0) return 0;
  const uint16_t left = static_cast<uint16_t>(info.vol_l * se_volume() / 127);
  const uint16_t right = static_cast<uint16_t>(info.vol_r * se_volume() / 127);
  EmsVag_VagPlay(info.data.get(), static_cast<int>(info.size), static_cast<int>(info.rate), left, right);
  return 1;
}

void Vags_ResetModule() { s_vags = VagsSt{}; }

int EmsVag_Init() { return tqsdemsvagInit(); }
void EmsVag_Reset() { tqsdemsvagReset(); }
void EmsVag_Proc() { tqsdemsvagProc(); }
int EmsVag_VagStop() { return tqsdemsvagStop(); }
int EmsVag_VagCheckEos() { return tqsdemsvagIsEndOfStream(); }
int EmsVag_GetVagInfo(const void* hd, const void* bd, int program, TqEmsVagInfoSt* out) {
  return tqsdemsvagGetVagInfo(hd, bd, program, out);
}

// Scales whatever the caller passes. Multiplying before dividing keeps the precision: 1000 at an
// SE volume of 64 goes out as 503.
int EmsVag_VagPlay(const void* data, int size, int rate, int left, int right) {
  return tqsdemsvagStart(data, size, rate, left * se_volume() / 127, right * se_volume() / 127);
}
