/*
 * Runs a private X server as a child process and acts on its windows through one Xlib connection.
 * start() must succeed before the window calls, since they use dpy_ unchecked. It forks Xvfb,
 * learns the display number through a pipe and connects; find_window() then supplies the id that
 * the other calls take. The input calls end in XSync, so the server has processed the request when
 * they return.
 */
#include "tests/window/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {
// Xlib reports errors through a callback that ends the process by default; a window that went
// away between two calls is not worth that.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }
}  // namespace

// The connection closes before its server is stopped, and waitpid reaps the child so no zombie
// remains. The pid_ > 0 test matters because kill(-1) would signal every process the user may
// signal. This also cleans up after a start() that failed halfway.
XSession::~XSession() {
  if (dpy_) XCloseDisplay(dpy_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool XSession::start() {
  int fds[2];
  if (pipe(fds) != 0) {
    why_ = "no pipe";
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const int quiet = open("/dev/null", O_RDWR);
    if (quiet >= 0) {
      dup2(quiet, 0);
      dup2(quiet, 1);
      dup2(quiet, 2);
    }
    // The pipe's write end stays open across exec, so its number can be passed as an argument.
    const std::string fd = std::to_string(fds[1]);
    // -displayfd: the server picks a free display and writes its number back when it is ready.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           "-noreset", "+extension", "GLX", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's copy closed, a child that dies early (exit 127 when Xvfb is missing) gives
  // end of file at once instead of a 30-second poll timeout.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    why_ = "no fork";
    return false;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  while (number.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1) number += c;
  close(fds[0]);
  // Only a complete line counts: "7\n" becomes ":7", while a timeout or end of file leaves the
  // newline missing.
  if (number.empty() || number.back() != '\n') {
    why_ = "Xvfb did not start (is the xvfb package installed?)";
    return false;
  }
  number.pop_back();
  name_ = ":" + number;
  XSetErrorHandler(ignore_x_error);
  dpy_ = XOpenDisplay(name_.c_str());
  if (!dpy_) {
    why_ = "cannot connect to Xvfb on " + name_;
    return false;
  }
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy_, &ev, &err, &major, &minor)) {
    why_ = "Xvfb has no XTest";
    return false;
  }
  return true;
}

unsigned long XSession::find_window(const char* title) {
  Window root = DefaultRootWindow(dpy_), parent = 0, *children = nullptr;
  unsigned n = 0;
  unsigned long found = 0;
  if (!XQueryTree(dpy_, root, &root, &parent, &children, &n)) return 0;
  // Only direct children of the root are searched, and an unmapped window with the right title is
  // passed over.
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    if (XFetchName(dpy_, children[i], &name) && name) {
      if (!std::strcmp(name, title) && XGetWindowAttributes(dpy_, children[i], &a) && a.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

void XSession::focus(unsigned long window) {
  XRaiseWindow(dpy_, window);
  XSetInputFocus(dpy_, window, RevertToParent, CurrentTime);
  XSync(dpy_, False);
}

void XSession::key(const char* keysym, bool down) {
  const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(keysym));
  XTestFakeKeyEvent(dpy_, code, down ? True : False, CurrentTime);
  XSync(dpy_, False);
}

void XSession::close_window(unsigned long window) {
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(dpy_, window, False, NoEventMask, &e);
  XSync(dpy_, False);
}

std::vector<uint32_t> XSession::pixels(unsigned long window, int* width, int* height) {
  std::vector<uint32_t> out;
  XWindowAttributes a;
  *width = *height = 0;
  if (!XGetWindowAttributes(dpy_, window, &a)) return out;
  XImage* img = XGetImage(dpy_, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                          AllPlanes, ZPixmap);
  if (!img) return out;
  // Rows are packed without padding: at width 640, pixel (3, 2) is element 1283.
  out.resize(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      out[static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)] =
          static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFFu;
  XDestroyImage(img);
  *width = a.width;
  *height = a.height;
  return out;
}
