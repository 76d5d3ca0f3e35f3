// The in-sortie replay buffer: one 4-byte pad word per mech per frame, recorded during a sortie
// and played back from its start by the replay that follows.
#pragma once
#include <cstdint>

constexpr int RPLAY_MECHS = 4;

struct StReplayState {
  uint8_t* base;
  int32_t capacity;  // bytes
  int32_t stride;    // 4 x mechs
  int32_t position;  // bytes
  int32_t step;      // +stride recording, -stride playing back
  int32_t length;    // bytes recorded, kept for the playback that follows
  uint8_t* data[RPLAY_MECHS];
};

// Prepares recording (playback 0: the buffer is cleared) or playback of the recording kept.
void DF_RPLAY_Init(int playback, int mechs, void* buffer, int capacity);
// The same with the previous recording named: null records anew, else plays it back.
inline void DF_RPLAY_Init(const void* previous, int mechs, void* buffer, int capacity) {
  DF_RPLAY_Init(previous != nullptr ? 1 : 0, mechs, buffer, capacity);
}
// Advances the position: 1 a frame is available, 0 not active or the buffer is full, -1 the
// playback has ended. The frame counter is not read.
int DF_RPLAY_Count(int frame, int playback, int active);
uint32_t DF_RPLAY_GetData(int mech);
void DF_RPLAY_SetData(int mech, uint32_t word);
void DF_RPLAY_NextData(int mech);
const StReplayState& DF_RPLAY_State();
// Nothing recorded, no buffer (tests).
void DF_RPLAY_Reset();
