// Exit codes of the whole program.
#pragma once

enum YrboExit : int {
  YRBO_EXIT_OK = 0,             // the game quit, the window was closed, or --exit-after with no failure
  YRBO_EXIT_GL_FATAL = 1,       // the OpenGL backend met a fatal error
  YRBO_EXIT_NO_DISC = 2,        // no readable disc image or no SYSTEM.CNF; a refused replay
  YRBO_EXIT_OTHER_RELEASE = 3,  // another release; a kernel fatal error or deadlock; a failed sandbox replay
  YRBO_EXIT_KERNEL_FATAL = 3,
  YRBO_EXIT_HARNESS_FAILED = 3,
  YRBO_EXIT_HARNESS_REFUSED = 2,
  YRBO_EXIT_BAD_DISC = 4,       // modified, not the supported version, or incomplete
  YRBO_EXIT_BOOT_DATA = 5,      // data tables or overlay snapshot failed at boot
  YRBO_EXIT_UNPORTED = 70,      // the game reached a routine this build does not carry
};
