// Internal helpers shared by the streamer's sources.
#pragma once
#include <cstdint>

#include "runtime/iop/iopdiv.h"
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
enum : int { kDiagPartner = 2, kDiagHead = 3 };

// Bytes of the send buffer (one half, 0 before init).
extern int32_t s_iSendBufBytes;

inline bool logging() { return (s_uiSubMode & 0x10000) != 0; }

// The preload's sector count and rest (the shared non-trapping division, one line each).
extern iopdiv::Site s_divCount, s_divRest;

}  // namespace mvag
