// Ambient voices: one looping sound whose volume and pan follow the listener, from point
// sources (loud near places of the stage) or height sources (loud near a height).
#pragma once
#include <cstdint>

constexpr int MPVCS_MAX = 64;
constexpr int OHVCS_MAX = 16;
constexpr uint8_t MARKER_KIND_VOICE = 9;

struct MpvcsSt {
  float pos[3];
  int32_t slot;
  float radius;
};
static_assert(sizeof(MpvcsSt) == 20);

struct OhvcsSt {
  float centre;
  int32_t slot;
  float reach;
};
static_assert(sizeof(OhvcsSt) == 12);

// The sound record the stage hands the initialisers.
struct AmbVoiceSpecSt {
  uint16_t sound;    // 0 none
  uint8_t param[2];  // parameter word: first | second << 16
  float reach;       // height sources
  float centre;
};
static_assert(sizeof(AmbVoiceSpecSt) == 12);

extern MpvcsSt Mpvcs[MPVCS_MAX];
extern int32_t MPVCSnum;
extern float MPVCSTime;
extern float MPVCSPan;
extern OhvcsSt Ohvcs[OHVCS_MAX];
extern int32_t OHVCSnum;

// The looping slot, or 0 without a sound.
int DF_MPVC_Init(void* spec, void* markers);
int DF_OHVC_Init(void* spec);
// 1, or 0 when every height source is taken.
int OHVCS_Set(int slot, float centre, float reach);
void DF_MPVCS_Stop();
void DF_OHVCS_Stop();
void DF_MPVCS_Proc();
void DF_OHVCS_Proc();
