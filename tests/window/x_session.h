// An X server of the test's own (Xvfb with Mesa's GLX) and what a user does to a window on it:
// find it by title, give it the keyboard focus, press keys through XTest, ask it to close, read
// back its pixels.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

class XSession {
 public:
  XSession() = default;
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Starts Xvfb on the first free display and connects to it; false (with why()) on failure.
  bool start();
  const std::string& why() const { return why_; }
  // ":N", for DISPLAY.
  const std::string& display() const { return name_; }

  // The top-level window with this title, or 0.
  unsigned long find_window(const char* title);
  void focus(unsigned long window);
  // Presses or releases the key of an X keysym name ("x", "Return").
  void key(const char* keysym, bool down);
  // Asks the window to close as a window manager would (WM_DELETE_WINDOW).
  void close_window(unsigned long window);
  // The window's pixels, 0x00RRGGBB, row by row; empty when it cannot be read.
  std::vector<uint32_t> pixels(unsigned long window, int* width, int* height);

 private:
  pid_t pid_ = -1;
  _XDisplay* dpy_ = nullptr;
  std::string name_, why_;
};
