// A small harness world for the evaluator and event tests: name and type tables in a temporary
// folder over a low memory arena, and a backend whose probes, overlay and vblank the test sets.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/harness/sbx.h"
#include "runtime/harness/sbx_engine.h"
#include "runtime/harness/sbx_names.h"
#include "tests/support/tempdir.h"

// Arena layout (offsets): variables at 0x000-0x1ff, functions at 0x200, the menu pool at 0x1000,
// a read-only variable at 0x3000, an unreadable hole at 0x3800-0x3fff.
constexpr uintptr_t kGd = 0x000, kCounter = 0x100, kTable = 0x110, kMenuVar = 0x120, kSortieVar = 0x124,
                    kHostVar = 0x130, kTopp = 0x140, kEndp = 0x144, kBig = 0x150, kNext = 0x158, kPlayFn = 0x200,
                    kPool = 0x1000, kReadOnly = 0x3000, kHole = 0x3800, kArenaSize = 0x4000;

// The backend's entries are lambdas without captures, so they reach the test's state through self.
// One world can therefore exist at a time: a second one would take over self, and destroying
// either would clear it.
struct SbxWorld {
  inline static SbxWorld* self = nullptr;
  // Static, so the worlds built one after another share these bytes at the same address; the
  // constructor zeroes them to keep values from leaking between tests.
  alignas(16) inline static uint8_t arena[kArenaSize];

  TempDir dir;
  SbxBackend b{};
  std::vector<std::string> logged;
  int overlay = 0;
  uint32_t vblank = 0;
  bool dry_guard = false;  // probes, vblank and overlay fail the test while set
  uintptr_t last_probe = 0;
  // Stays at -1 until set_pins is called, which lets a test tell "not set" from a pin of 0.
  int pins_ee = -1, pins_iop = -1;

  static uintptr_t base() { return reinterpret_cast<uintptr_t>(arena); }
  // Turns an arena offset into a typed pointer with no range check. The arena is 16-byte aligned,
  // so an offset that is a multiple of the type's size is aligned too.
  template <class T>
  static T* at(uintptr_t off) {
    return reinterpret_cast<T*>(arena + off);
  }
  // True when all n bytes lie in [lo, hi) of the arena. An empty range fails, and so does one that
  // straddles the end: 4 bytes at 0x37FE end at 0x3802, past a limit of 0x3800. The last test
  // refuses an address so high that a + n wraps around to a small number.
  static bool inside(uintptr_t a, size_t n, uintptr_t lo, uintptr_t hi) {
    return n && a >= base() + lo && a + n <= base() + hi && a + n > a;
  }

  // With install false the tables and the backend are still prepared, but the test has to register
  // b itself. self is set first because the callbacks depend on it.
  explicit SbxWorld(bool install = true) {
    self = this;
    std::memset(arena, 0, sizeof arena);
    b.name = "sourceport";
    std::snprintf(b.build_dir, sizeof b.build_dir, "%s", dir.path().c_str());
    // A row without a host offset resolves to address 0, not to the start of the arena.
    b.row_addr = [](uint32_t, uint64_t off, int has) { return has ? base() + static_cast<uintptr_t>(off) : 0; };
    // strcmp gives 0 on a match, so sp_exit yields the address of play_fn, as the table header
    // also states, and other names yield 0.
    b.sentinel = [](const char* name) -> uintptr_t { return std::strcmp(name, "sp_exit") ? 0 : base() + kPlayFn; };
    b.log = [](const char* line) { self->logged.push_back(line); };
    // The probe is noted before the range check, so last_probe also holds addresses that were
    // refused. Reads stop at the hole, 0x3800.
    b.ptr = [](uintptr_t a, size_t n) -> void* {
      self->probe(a);
      return inside(a, n, 0, kHole) ? reinterpret_cast<void*>(a) : nullptr;
    };
    // Writes stop earlier, at 0x3000: ro_var can be read there but gets no writable pointer.
    b.wptr = [](uintptr_t a, size_t n) -> void* {
      self->probe(a);
      return inside(a, n, 0, kReadOnly) ? reinterpret_cast<void*>(a) : nullptr;
    };
    // ADD_FAILURE marks the test failed without leaving the function, so the evaluation still gets
    // its value and carries on.
    b.overlay = [] {
      if (self->dry_guard) ADD_FAILURE() << "overlay() in a dry evaluation";
      return self->overlay;
    };
    b.vblank = [] {
      if (self->dry_guard) ADD_FAILURE() << "vblank() in a dry evaluation";
      return self->vblank;
    };
    // Reports fixed pins 0 and 1, not those stored by set_pins, so a test sees what was requested
    // apart from what was in force.
    b.get_pins = [](int* ee, int* iop) {
      *ee = 0;
      *iop = 1;
    };
    b.set_pins = [](int ee, int iop) {
      self->pins_ee = ee;
      self->pins_iop = iop;
    };
    // The tables are on disk before the backend is registered, so a load from then on finds them
    // in build_dir.
    write_tables();
    if (install) sbx_set_backend(&b);
  }
  // The resets run while the backend and self are still in place, in case they call back. The
  // temporary folder is a member, so it is removed after this body.
  ~SbxWorld() {
    sbx_events_reset();
    sbx_eval_reset();
    sbx_names_reset();
    sbx_set_backend(nullptr);
    self = nullptr;
  }

  void probe(uintptr_t a) {
    if (dry_guard) ADD_FAILURE() << "memory probe in a dry evaluation";
    last_probe = a;
  }

  // Joins the eight columns of a name table line with tabs. Sizes are hexadecimal: gd has two
  // 32-byte records, 64 bytes, written as 40.
  static std::string row(const char* name, const char* file, const char* ps2, const char* ovl, const char* kind,
                         const char* size, const char* type, const std::string& host) {
    return std::string(name) + "\t" + file + "\t" + ps2 + "\t" + ovl + "\t" + kind + "\t" + size + "\t" + type + "\t" +
           host + "\n";
  }
  // Digits without a 0x prefix, as the table columns have them: 0x110 becomes "110".
  static std::string hex(uintptr_t v) {
    char s[32];
    std::snprintf(s, sizeof s, "%llx", static_cast<unsigned long long>(v));
    return s;
  }

  void write_tables() {
    // The rows cover the cases lookups must tell apart: overlays, a file under runtime/, read-only
    // and unreadable places and a missing host address. big fills 0x150 to 0x157 and next_var
    // starts at 0x158, so a range can run from one variable into the next.
    std::string rows = row("gd", "src/main/gd.cpp", "0", "main", "d", "40", "a2:s:Gd", hex(kGd)) +
                       row("counter", "src/a.cpp", "123450", "main", "d", "4", "s32", hex(kCounter)) +
                       row("table", "src/a.cpp", "0", "main", "d", "10", "a4:u32", hex(kTable)) +
                       row("menu_var", "src/menu/m.cpp", "0", "OLMENU", "d", "4", "s32", hex(kMenuVar)) +
                       row("sortie_var", "src/s.cpp", "0", "OLSORTIE", "d", "4", "s32", hex(kSortieVar)) +
                       row("host_var", "runtime/boot/x.cpp", "0", "main", "d", "4", "s32", hex(kHostVar)) +
                       row("MenuObjTopp", "src/menu/mobj.cpp", "0", "main", "d", "4", "p", hex(kTopp)) +
                       row("MenuObjEndp", "src/menu/mobj.cpp", "0", "main", "d", "4", "p", hex(kEndp)) +
                       row("big", "lib/b.cpp", "0", "main", "d", "8", "u64", hex(kBig)) +
                       row("next_var", "lib/b.cpp", "0", "main", "d", "4", "s32", hex(kNext)) +
                       row("ro_var", "src/a.cpp", "0", "main", "d", "4", "s32", hex(kReadOnly)) +
                       row("hole_var", "src/a.cpp", "0", "main", "d", "4", "s32", hex(kHole)) +
                       row("absent_var", "src/a.cpp", "0", "main", "d", "4", "s32", "-") +
                       row("play_fn", "src/menu/m.cpp", "0", "main", "f", "10", "f", hex(kPlayFn));
    // The header states the row count, so it is counted from the text and stays right when a row
    // is added.
    int n = 0;
    for (char c : rows) n += c == '\n';
    dir.write("sbx_names.tsv",
              "#sbx-names 1 sourceport rows=" + std::to_string(n) + " sentinels=sp_exit:" + hex(kPlayFn) + "\n" + rows);
    // Gd: a 32-byte record with a name, credits, a game pointer, a host function pointer, a float
    // and a bit-field unit.
    dir.write("sbx_types.tsv",
              "#sbx-types 1\n"
              "S\tGd\t32\n"
              "M\tname\t0\ta8:s8\t-\n"
              "M\tcredits\t8\ts32\t-\n"
              "M\tnext\t12\tp\t-\n"
              "M\tfn\t16\tp8\t-\n"
              "M\tval\t24\tf32\t-\n"
              "M\tflags\t28\tu32\t3:4\n"
              "S\tstMobj\t336\n");
  }

  // Whether a logged line equals line.
  bool has_log(const std::string& line) const {
    for (const std::string& l : logged)
      if (l == line) return true;
    return false;
  }
  // Joins the log in order of arrival with a newline after each line; an empty log gives an empty
  // string.
  std::string log_text() const {
    std::string s;
    for (const std::string& l : logged) s += l + "\n";
    return s;
  }
};
