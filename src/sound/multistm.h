// Multi-stream music and voices: play requests queued as tasks, started on the four interleaved
// VAG tracks with data from the binder file "BMSS.DAT", and music changes crossfaded.
#pragma once
#include <cstdint>

#include "lib/sdk/cd.h"
#include "src/lib/binder.h"

constexpr int MS_TRACKS = 4;
constexpr int MS_TASKS = 8;
constexpr int MS_HEADER_BYTES = 43008;

// s_flagThis bits.
constexpr uint32_t MS_INITED = 0x01;
constexpr uint32_t MS_BINDER = 0x02;
constexpr uint32_t MS_STARTED = 0x04;

// Track states beyond the IOP's own (0 free, 1..5 busy, 3 ready, 6 finished).
constexpr int MS_TRACK_RESERVED = 100;

struct MsTrackSt {
  int32_t state;
  int32_t read_size;  // what the IOP holds of the stream
  int32_t stream;
  uint8_t kind;       // 1 voice, 2 music
  uint8_t playing;
  uint16_t vol_l;
  uint16_t vol_r;
  uint8_t stop_request;
  uint8_t pad;
};
static_assert(sizeof(MsTrackSt) == 20);

struct MsTaskSt {
  uint8_t type;  // 0 free, 1 play, 3 change music with a crossfade
  uint8_t kind;  // 1 voice, 2 music
  int16_t entry;
  uint16_t va_l, vb_l, va_r, vb_r;
  int16_t music;
};
static_assert(sizeof(MsTaskSt) == 14);

// Volume orders of the crossfade: incoming A L, B L, A R, B R, then the same for outgoing.
enum { MS_IN_AL, MS_IN_BL, MS_IN_AR, MS_IN_BR, MS_OUT_AL, MS_OUT_BL, MS_OUT_AR, MS_OUT_BR };

struct MsCrossSt {
  uint8_t step;   // 0 none, else 1..59
  uint8_t frame;  // 0..4
  int32_t in_a, in_b, out_a, out_b;
  uint16_t sent[8];
  uint16_t full[8];
};

extern uint32_t s_flagThis;
extern sceCdlFILE s_cdfileStm;
extern Binder s_bmngStm;
extern MsTrackSt s_track[MS_TRACKS];
extern MsTaskSt s_task[MS_TASKS];
extern MsCrossSt s_cross;
// The binder header as read from the start of "BMSS.DAT".
extern uint8_t s_cHeaderData[MS_HEADER_BYTES];

// 1, or 0 when the IOP side cannot be set up.
int MultiStm_Init();
// 0 once initialised; otherwise the binder set-up's result (1 set up, 0 failed).
int MultiStm_SetupFile();
void MultiStm_Start();
// 1 queued, 0 when not started or no task record is free.
int MultiStm_PlayBgm(int n);
int MultiStm_ChangeBgm(int n);
int MultiStm_PlayVoice(int n);
void MultiStm_StopBgm();
int MultiStm_StopVoice();
void MultiStm_Exec();
void MultiStm_End();
void MultiStm_Cleanup();
// Back to the state at load (tests).
void MultiStm_ResetModule();
