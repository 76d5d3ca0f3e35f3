// Audio device: the mixer's 48 kHz stereo output carried to SDL3's audio stream, and WAV dumps.
#pragma once
#include <cstdint>

// One --set key=value; 1 when it was an audio key.
int audiodev_set(const char* text);
// Opens once: the dump, the device unless `off`, the mixer's tap. `vblank_counter` stamps messages.
void audiodev_open(int off, const volatile uint32_t* vblank_counter);
// Closes once after an open: statistics line, dump headers.
void audiodev_close();
// Plays a PCM WAV file through the same path as the mixer; 0, or 2 (no file) or 3 (no device).
int audiodev_test(const char* path, uint32_t vblanks);
// The mixer's PCM tap (installed through sndhost::SetMixTap while open).
void audiodev_tap(void* user, const int16_t* samples, int frames);

// Counters of the run, for tests.
struct AudioDevStats {
  uint64_t queued, played, silence, dropped;
  uint32_t underruns, under_vb, overruns;
  int first_vb;
  uint32_t fill;  // frames in the ring
  int playing;
  int tap_on;
  int stream;     // a device stream exists
};
AudioDevStats audiodev_stats();
// Tests: closes what is open and puts settings and counters back to their start.
void audiodev_reset_for_test();
