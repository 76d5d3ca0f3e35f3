// Video window, presentation and the video settings record.
#pragma once
#include <cstdint>

struct Rq;

struct VideoConfig {
  int scale;            // video.scale, 1..4
  float aspect;         // video.aspect, never below 4/3
  int swap_interval;
  int fast;             // --fast: no pacing
  int fullscreen;
  int nearest;
  int width, height;    // window size
  uint32_t background;  // 0x00RRGGBB
  uint32_t exit_after;  // --exit-after vblank, 0 = never
  uint32_t shots[16];   // --shot vblanks
  int shot_count;
  int pos_set;
  int x, y;
};

VideoConfig* video_config();
// Puts the settings record back to its defaults (tests).
void video_config_reset();

int video_set(const char* text);
int video_open(const char* title);
void video_close();
int video_vblank(Rq* rq, uint32_t vblank, int wide);
int video_focused();
int video_key_down(void* user, int scancode);
int video_gl_current();
void video_summary(Rq* rq);
