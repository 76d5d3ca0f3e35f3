// Program entry, options, boot step and orderly stop.
#pragma once
#include <cstdint>

constexpr int SP_PATH_MAX = 600;

// The root folder: every host folder of the system hangs under it.
extern char sp_root_dir[SP_PATH_MAX];

// Options that live beside the video settings record.
struct SpOptions {
  int headless;
  int mute;
  char replay[SP_PATH_MAX];
  char record[SP_PATH_MAX];
};

// Reads the command line (argv[1..]) into opts and the video settings record.
void sp_parse_options(int argc, char** argv, SpOptions* opts);

// What the start-up runs on the console services once they are up.
struct SpGame {
  void (*install_hooks)();  // fills the hook slots; called before the kernel starts
  int (*main)();            // runs the game; its result is the exit code
};

// The program's start-up after the move onto the low stack; returns the exit code.
int sp_main(int argc, char** argv, const SpGame& game);
// The boot step: 0 or an exit code (2, 3, 4 or 5).
int sp_boot();
// Root folder rule: the program path cut at its last separator three times ("." when none).
void sp_root_from_program(const char* program_path, char* out, int out_size);
// Crash report for a fatal fault.
struct PlatCrash;
void sp_crash(const PlatCrash& c);
// Orderly stop; does not return.
[[noreturn]] void sp_exit(int status);

// Puts the module state back to its start (tests).
void sp_boot_reset_for_test();
