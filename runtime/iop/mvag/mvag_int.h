// Internal helpers shared by the streamer's sources.
#pragma once
#include <cstdint>

#include "runtime/iop/mvag/mvag.h"

namespace mvag {

constexpr const char* kSource = "tqiopsdmtvag";
constexpr int kDiagPlaces = 8;

// One-time diagnostic lines, by place.
struct Diag {
  bool seen[kDiagPlaces];
  void once(int which, const char* text);
};
extern Diag g_diag;
enum : int { kDiagDivQ = 0, kDiagDivR = 1, kDiagPartner = 2, kDiagHead = 3 };

// Bytes of the send buffer (one half, 0 before init).
extern int32_t s_iSendBufBytes;

inline bool logging() { return (s_uiSubMode & 0x10000) != 0; }

// Divisions that do not trap: a zero divisor gives -1 (1 for a negative dividend) and
// a remainder equal to the dividend, with one line per place.
int32_t DivS(int32_t a, int32_t b, int place, const char* label);
int32_t ModS(int32_t a, int32_t b, int place, const char* label);

}  // namespace mvag
