// Video window, presentation and the video settings record.
#pragma once
#include <cstdint>

struct Rq;
struct RqFrameResult;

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

// One --set key=value; 1 when it was a video key and was accepted.
int video_set(const char* text);
// Opens the window and its OpenGL 4.5 core context; 1 on success (also when already open).
int video_open(const char* title);
void video_close();
// Per-vblank work. Bit 0: the user closed the window; bit 1: the exit-after vblank is reached.
int video_vblank(Rq* rq, uint32_t vblank, int wide);
// Pumps events when a window exists; returns the close flag.
int video_pump();
int video_focused();
int video_key_down(void* user, int scancode);
int video_gl_current();
// An OpenGL entry point by name; null without a context.
void* video_gl_proc(const char* name);
// The result record of the last presented frame.
RqFrameResult* video_last_frame();
void video_summary(Rq* rq);

// The 4:3 picture rectangle inside a window of w x h pixels.
struct VideoRect {
  int x, y, w, h;
};
VideoRect video_fit(int window_w, int window_h, float shown);

// Tests: closes the window and forgets focus, close request and the pacing anchor.
void video_reset_for_test();
