/*
 * Keeps one record for each of two controller ports and answers button and stick queries from it.
 * Pad_Init opens both ports and sets key repeat; after that Pad_UpdateData polls the library and
 * copies its records into s_padd, which the accessors read without polling. Port numbers index the
 * array unchecked, so they must be 0 or 1.
 */
#include "src/lib/pad.h"

#include <cstring>

TqPadData s_padd[2];
int s_isPadOpened;
int s_isSplit;

namespace {
constexpr uint16_t REPEAT_MASK = 0xFFF0;  // everything but select, L3, R3 and start
constexpr int REPEAT_FIRST = 30;
constexpr int REPEAT_INTERVAL = 3;
constexpr uint8_t STICK_CENTRE = 0x80;
}  // namespace

void Pad_Init() {
  s_isSplit = 0;
  Pad_ClearData();
  tqpad_PadInit(0);
  tqpad_PadPortOpen(0, 0);
  tqpad_PadPortOpen(1, 0);
  tqpad_PadSetRepeat(0, 0, REPEAT_MASK, REPEAT_FIRST, REPEAT_INTERVAL);
  tqpad_PadSetRepeat(1, 0, REPEAT_MASK, REPEAT_FIRST, REPEAT_INTERVAL);
  s_isPadOpened = 1;
}

void Pad_UpdateData() {
  tqpad_PadUpdate();
  Pad_ReadData();
}

void Pad_ReadData() {
  for (int n = 0; n < 2; ++n) {
    const int mode = tqpad_PadGetCurrentMode(n, 0);
    s_padd[n] = *tqpad_PadRead(n, 0);
    if (mode == TQPAD_MODE_NONE) {
      s_padd[n] = TqPadData{};
      // A zeroed axis would read as a stick pushed fully left or up, so a missing pad gets the
      // centre value instead.
      s_padd[n].rx = s_padd[n].ry = s_padd[n].lx = s_padd[n].ly = STICK_CENTRE;
    }
  }
}

void Pad_ClearData() { std::memset(s_padd, 0, sizeof s_padd); }

uint16_t Pad_GetOnBits(int n) { return s_padd[n].on; }
uint16_t Pad_GetTriggerBits(int n) { return s_padd[n].trigger; }
int Pad_IsOn(int n, uint16_t bits) { return (s_padd[n].on & bits) != 0; }
int Pad_IsTrigger(int n, uint16_t bits) { return (s_padd[n].trigger & bits) != 0; }
int Pad_GetR3h(int n) { return s_padd[n].rx; }
int Pad_GetR3v(int n) { return s_padd[n].ry; }
int Pad_GetL3h(int n) { return s_padd[n].lx; }
int Pad_GetL3v(int n) { return s_padd[n].ly; }

void Pad_GetCompactData(int n, uint16_t out[2]) {
  const TqPadData& d = s_padd[n];
  out[0] = d.on;
  // Sticks lx 0x12, ly 0x34, rx 0x56, ry 0x78 pack to 0x7531; the low nibbles are lost.
  out[1] = static_cast<uint16_t>((d.lx >> 4) | (d.ly >> 4) << 4 | (d.rx >> 4) << 8 | (d.ry >> 4) << 12);
}

void Pad_NeutralDataCompact(uint16_t out[2]) {
  const uint32_t neutral = 0x88880000u;  // no buttons, every stick nibble 8
  std::memcpy(out, &neutral, 4);
}

// Values 64 to 192 add nothing. A direction already in word beats the opposite stick push: ly = 20
// with TQPAD_DOWN set leaves the word without TQPAD_UP.
uint16_t Pad_AssignDigitalToAnalog(int n, uint16_t word) {
  const TqPadData& d = s_padd[n];
  if (d.ly <= 63 && !(word & TQPAD_DOWN)) word |= TQPAD_UP;
  if (d.ly >= 193 && !(word & TQPAD_UP)) word |= TQPAD_DOWN;
  if (d.lx <= 63 && !(word & TQPAD_RIGHT)) word |= TQPAD_LEFT;
  if (d.lx >= 193 && !(word & TQPAD_LEFT)) word |= TQPAD_RIGHT;
  return word;
}

void Pad_SetSplit(int flag) { s_isSplit = flag; }
