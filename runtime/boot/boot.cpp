/*
 * Carries the program from its command line to a running game and back out again. sp_main parses
 * the options, runs sp_boot, opens video, input and audio as the options ask, then hands control
 * to the game's main. sp_boot finds the root folder first, because the host device, memory card,
 * ini file and default disc image are all located from it, then checks the disc and fills the data
 * tables from its boot file. A nonzero result from boot or replay ends sp_main early and becomes
 * its return value. sp_exit and sp_crash serve runs that stop in other ways.
 */
#include "runtime/boot/boot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/audio/audiodev.h"
#include "runtime/boot/disc_id.h"
#include "runtime/boot/elfdata.h"
#include "runtime/boot/exit_codes.h"
#include "runtime/disc/disc.h"
#include "runtime/fileio/ps2f.h"
#include "runtime/input/padin.h"
#include "runtime/input/replay.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/kernel/vsync.h"
#include "runtime/log/log.h"
#include "runtime/memcard/ps2mc.h"
#include "runtime/plat/crash.h"
#include "runtime/plat/fs.h"
#include "runtime/plat/stop.h"
#include "runtime/rq/rq.h"
#include "runtime/video/video.h"

char sp_root_dir[SP_PATH_MAX];

namespace {
// Larger than SP_PATH_MAX so that the longest root, 599 characters, still has room for tails such
// as "/port/build/yrbo.ini".
constexpr int BOOT_PATH_MAX = 700;

// Options read numbers in any base: "0x" hexadecimal, "0" octal, else decimal; no number reads 0.
// False for a value that does not fit in 32 bits (a negative one included): wrapped, it would
// stand for some other number.
bool read_number(const char* text, uint32_t* out) {
  // "-1" wraps to the largest 64-bit value, and a number too big for 64 bits reads as that same
  // value, so the range test below refuses both. On refusal *out keeps what it held.
  const unsigned long long v = std::strtoull(text, nullptr, 0);
  if (v > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// A path value that the buffer would cut names another file: it is refused instead.
bool path_fits(const char* option, const char* value) {
  if (std::strlen(value) < SP_PATH_MAX) return true;
  std::fprintf(stderr, "yrbo: option %s ignored: its value is longer than %d characters\n", option,
               SP_PATH_MAX - 1);
  return false;
}

void option_ignored(const char* option) { std::fprintf(stderr, "yrbo: option %s ignored\n", option); }

// Always terminates the result, cutting what does not fit; a null input gives an empty string.
void copy_cut(char* out, size_t size, const char* in) {
  std::snprintf(out, size, "%s", in ? in : "");
}
}  // namespace

void sp_boot_reset_for_test() {
  sp_root_dir[0] = 0;
}

void sp_parse_options(int argc, char** argv, SpOptions* o) {
  // Clears only the options record; the shared video settings keep their values until an option
  // changes them.
  std::memset(o, 0, sizeof *o);
  VideoConfig* vc = video_config();
  char value[SP_PATH_MAX];
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    value[0] = 0;
    const bool has_next = i + 1 < argc;
    // This copy may already be cut to 599 characters, which is why the path options measure argv[i
    // + 1] instead: measured here, every path would fit.
    if (has_next) copy_cut(value, sizeof value, argv[i + 1]);

    if (!std::strcmp(a, "--headless")) {
      o->headless = 1;
    } else if (!std::strcmp(a, "--mute")) {
      o->mute = 1;
    } else if (!std::strcmp(a, "--fast")) {
      vc->fast = 1;
    } else if (has_next && !std::strcmp(a, "--shot")) {
      uint32_t n = 0;
      if (!read_number(value, &n))
        option_ignored(a);
      else if (vc->shot_count < 16)
        vc->shots[vc->shot_count++] = n;
      // The value is stepped over even when it was refused, or the next turn would read it as an
      // option. Numbers after the sixteenth are consumed without being stored.
      ++i;
    } else if (has_next && !std::strcmp(a, "--exit-after")) {
      if (!read_number(value, &vc->exit_after)) option_ignored(a);
      ++i;
    } else if (has_next && !std::strcmp(a, "--replay")) {
      if (path_fits(a, argv[i + 1])) copy_cut(o->replay, sizeof o->replay, value);
      ++i;
    } else if (has_next && !std::strcmp(a, "--record")) {
      if (path_fits(a, argv[i + 1])) copy_cut(o->record, sizeof o->record, value);
      ++i;
    } else if (has_next && !std::strcmp(a, "--set")) {
      // The setters are tried in turn and the first to accept the text ends the search, so the
      // message appears only when all three decline.
      if (!video_set(value) && !audiodev_set(value) && !sp_input_set(value))
        std::fprintf(stderr,
                     "yrbo: --set %s ignored (video.scale / video.aspect / video.window / "
                     "audio.enable / audio.volume / input.* only)\n",
                     value);
      ++i;
    } else {
      // Also reached by an option that needs a value but stands last on the line.
      option_ignored(a);
    }
  }
}

// Each cut drops one trailing component: "/a/port/build/yrbo" becomes "/a/port/build", "/a/port",
// then "/a". A null or overlong program path gives ".".
void sp_root_from_program(const char* program_path, char* out, int out_size) {
  char buf[SP_PATH_MAX];
  if (!program_path || std::strlen(program_path) >= sizeof buf) {
    copy_cut(out, static_cast<size_t>(out_size), ".");
    return;
  }
  std::memcpy(buf, program_path, std::strlen(program_path) + 1);
  // Must come before the cuts, which look for PLAT_SEP alone.
  plat_path_slashes(buf);
  for (int cut = 0; cut < 3; ++cut) {
    char* s = std::strrchr(buf, PLAT_SEP);
    if (s) *s = 0;
  }
  copy_cut(out, static_cast<size_t>(out_size), buf);
}

int sp_boot() {
  // 1. Root folder, three levels above the program (port/build/yrbo).
  char program[SP_PATH_MAX];
  const bool have_program = plat_program_path(program, sizeof program) == 0;
  sp_root_from_program(have_program ? program : nullptr, sp_root_dir, sizeof sp_root_dir);

  // 2-3. Host device and memory card.
  char path[BOOT_PATH_MAX];
  ps2f_init(plat_path_join(path, sizeof path, sp_root_dir, "port/host"));
  ps2mc_init(sp_root_dir);

  // 4. Ini file: beside the program, else port/build under the root.
  char ini_dir[BOOT_PATH_MAX], ini_path[BOOT_PATH_MAX];
  ini_dir[0] = 0;
  if (have_program) {
    // Cuts program down to its folder in place; the root was already derived from the full path
    // above.
    char* s = std::strrchr(program, PLAT_SEP);
    if (s) {
      *s = 0;
      plat_path_join(ini_path, sizeof ini_path, program, "yrbo.ini");
      if (plat_exists(ini_path) && !plat_is_dir(ini_path)) copy_cut(ini_dir, sizeof ini_dir, program);
    }
  }
  // This fallback is not tested for existence: an ini file that cannot be opened simply yields no
  // disc.path.
  if (!ini_dir[0]) plat_path_join(ini_dir, sizeof ini_dir, sp_root_dir, "port/build");
  plat_path_join(ini_path, sizeof ini_path, ini_dir, "yrbo.ini");

  // 5-6. Disc image path.
  char ini_value[SP_PATH_MAX];
  ini_value[0] = 0;
  if (!ini_file_get(ini_path, "disc.path", ini_value, sizeof ini_value)) ini_value[0] = 0;
  char image[BOOT_PATH_MAX];
  const char* env = std::getenv("YRBO_ISO");
  // Either source is enough to get here; disc_boot_path lets the environment variable win over the
  // ini value.
  if ((env && *env) || ini_value[0]) {
    disc_boot_path(&disc_id_yrbo, ini_value, ini_dir, sp_root_dir, image, sizeof image);
  } else {
    char game_dir[BOOT_PATH_MAX];
    plat_path_join(game_dir, sizeof game_dir, sp_root_dir, "game");
    plat_path_join(image, sizeof image, game_dir, disc_id_yrbo.default_image);
    // Without the default image, the first listed *.iso that is not a folder is taken. If there is
    // none, image still holds the default path, which then appears in the failure message.
    if (!plat_exists(image) || plat_is_dir(image)) {
      std::vector<PlatDirEntry> found;
      if (plat_dir_list(game_dir, "*.iso", &found) == 0) {
        for (const auto& e : found) {
          if (e.is_dir) continue;
          plat_path_join(image, sizeof image, game_dir, e.name.c_str());
          break;
        }
      }
    }
  }

  // 7. Open and check the image.
  char message[900];
  uint8_t* boot = nullptr;
  uint32_t boot_size = 0;
  // On success boot is a heap buffer this function must free; on failure it stays null.
  int rc = disc_boot_open(&disc_id_yrbo, image, &boot, &boot_size, message, sizeof message);
  if (rc != 0) {
    disc_boot_error(message, 0);
    return rc;
  }
  // 8. A folder source has no real sector numbers.
  if (disc_kind() == 2) std::fprintf(stderr, "yrbo: folder source %s (virtual LSNs)\n", image);

  // 9-11. Data tables, pointer fix-ups, overlay snapshots.
  rc = elfdata_load(boot, boot_size, sp_elfdata, sp_elfdata_count, message, sizeof message);
  // Freed before the result is tested, so both outcomes release it.
  std::free(boot);
  if (rc != 0) {
    std::fprintf(stderr, "yrbo: %s\n", message);
    return YRBO_EXIT_BOOT_DATA;
  }
  elfdata_relocate(sp_elfreloc, sp_elfreloc_count);
  if (ovl_init(sp_overlays, sp_overlay_count) != 0) {
    std::fprintf(stderr, "yrbo: overlay globals snapshot failed\n");
    return YRBO_EXIT_BOOT_DATA;
  }
  return 0;
}

namespace {
// Words of the faulting stack that point into the program: a poor man's backtrace. The walk reads
// other frames' memory on purpose, so the address checks of the sanitizer build stay off here.
__attribute__((no_sanitize("address"))) void sp_crash_stack_words(const uintptr_t* sp, uintptr_t base,
                                                                   size_t size) {
  char line[128];
  int printed = 0;
  for (size_t i = 0; sp && i < 4096 && printed < 24; ++i) {
    // Ask about each page as the walk enters it; stop at the first one that is not mapped.
    if ((i == 0 || (reinterpret_cast<uintptr_t>(sp + i) & 4095) == 0) && !plat_page_mapped(sp + i)) break;
    uintptr_t v = sp[i];
    // Keeps values inside the image but beyond its first 0x1000 bytes: with base 0x400000,
    // 0x401234 prints as +0x1234.
    if (v > base + 0x1000 && v < base + size) {
      std::snprintf(line, sizeof line, "yrbo:   stack +%#x: yrbo.exe+%#lx\n",
                    static_cast<unsigned>(i * sizeof(uintptr_t)), static_cast<unsigned long>(v - base));
      plat_write_stderr(line);
      ++printed;
    }
  }
}
}  // namespace

void sp_crash(const PlatCrash& c) {
  std::fflush(stdout);
  uintptr_t base = 0;
  size_t size = 0;
  plat_image_range(&base, &size);
  char line[256];
  std::snprintf(line, sizeof line, "yrbo: crash %08lx at %p (yrbo.exe+%#lx) vblank %u\n",
                static_cast<unsigned long>(c.code), c.address,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c.address) - base), sp_vblank());
  plat_write_stderr(line);
  sp_crash_stack_words(static_cast<const uintptr_t*>(c.sp), base, size);
}

void sp_exit(int status) {
  // Rumble is switched off only if the vertical-blank step was started. The summary must precede
  // video_close, and the flushes come last so they cover whatever the closing steps print.
  if (sp_vsync_live()) padin_rumble_off();
  replay_record_close();
  audiodev_close();
  video_summary(yrbo_rq());
  disc_trace_flush();
  video_close();
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

int sp_main(int argc, char** argv, const SpGame& game) {
  std::printf("Varkesh: Tolmirra - source port (Stage 0)\n");
  std::fflush(stdout);
  // Installed before options and boot so that a fault in either is reported too.
  plat_crash_install(sp_crash);

  SpOptions opt;
  sp_parse_options(argc, argv, &opt);

  int rc = sp_boot();
  if (rc != 0) return rc;

  // A window that fails to open is not fatal; the run goes on, and the audio device stays off
  // below if no GL context is current.
  if (!opt.headless && !video_open("Varkesh: Tolmirra"))
    std::fprintf(stderr, "yrbo: no window - running headless\n");
  if (opt.replay[0]) {
    rc = sp_input_replay(opt.replay);
    if (rc != 0) return rc;
  }
  if (opt.record[0]) sp_input_record(opt.record);
  // Hooks go in before the kernel starts, as SpGame requires.
  game.install_hooks();
  ps2k_init();
  audiodev_open((opt.headless || opt.mute || !video_gl_current()) ? 1 : 0, sp_vblank_ptr());
  // From here the vertical-blank step runs: it honours Ctrl+C and terminate requests.
  plat_stop_install();
  sp_vsync_init(opt.headless);
  rc = game.main();
  audiodev_close();
  return rc;
}
