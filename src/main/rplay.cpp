// The in-sortie replay buffer.
#include "src/main/rplay.h"

#include <cstring>

namespace {
StReplayState s_rplay;

bool mech_ok(int mech) { return mech >= 0 && mech < RPLAY_MECHS && s_rplay.data[mech]; }
// A word lies wholly inside the buffer's capacity.
bool inside(const uint8_t* p) {
  return s_rplay.base && p >= s_rplay.base && p + 4 <= s_rplay.base + s_rplay.capacity;
}
}  // namespace

void DF_RPLAY_Init(int playback, int mechs, void* buffer, int capacity) {
  if (mechs < 0) mechs = 0;
  if (mechs > RPLAY_MECHS) mechs = RPLAY_MECHS;
  // Taken before the state is cleared, because playback needs the length of the recording just
  // made.
  const int32_t length = s_rplay.length;
  s_rplay = StReplayState{};
  s_rplay.base = static_cast<uint8_t*>(buffer);
  s_rplay.capacity = buffer && capacity > 0 ? capacity : 0;
  s_rplay.stride = 4 * mechs;
  if (!playback) {
    s_rplay.position = 0;
    s_rplay.step = s_rplay.stride;
    // Clears whole words: a capacity of 10 clears 8 bytes.
    if (s_rplay.capacity) std::memset(buffer, 0, size_t(s_rplay.capacity / 4) * 4);
  } else {
    s_rplay.length = length;
    s_rplay.position = length;
    s_rplay.step = -s_rplay.stride;
  }
  // Each mech has its own cursor into the interleaved frames. With two mechs the stride is 8, and
  // mech 1 visits offsets 4, 12 and 20.
  for (int i = 0; i < mechs && buffer; ++i) s_rplay.data[i] = s_rplay.base + 4 * i;
}

int DF_RPLAY_Count(int, int playback, int active) {
  if (!active) return 0;
  if (playback) {
    // In playback the position is the bytes left, counting down while the data cursors move
    // forward: 24 bytes at stride 8 give three frames, then -1.
    if (s_rplay.position <= 0) return -1;
    s_rplay.position += s_rplay.step;
    return 1;
  }
  // At stride 8 and capacity 16 two calls return 1, then the third returns 0 and leaves the length
  // at 16.
  if (s_rplay.stride == 0 || s_rplay.position >= s_rplay.capacity) return 0;
  s_rplay.position += s_rplay.stride;
  s_rplay.length = s_rplay.position;
  return 1;
}

uint32_t DF_RPLAY_GetData(int mech) {
  if (!mech_ok(mech) || !inside(s_rplay.data[mech])) return 0;
  uint32_t w;
  std::memcpy(&w, s_rplay.data[mech], 4);
  return w;
}

// The loop records every frame, also after the count reported a full buffer: only words inside
// the capacity are written.
void DF_RPLAY_SetData(int mech, uint32_t word) {
  if (mech_ok(mech) && inside(s_rplay.data[mech])) std::memcpy(s_rplay.data[mech], &word, 4);
}

void DF_RPLAY_NextData(int mech) {
  // The cursor may pass the end; inside() stops the reads and writes there.
  if (mech_ok(mech)) s_rplay.data[mech] += s_rplay.stride;
}

const StReplayState& DF_RPLAY_State() { return s_rplay; }

void DF_RPLAY_Reset() { s_rplay = StReplayState{}; }
