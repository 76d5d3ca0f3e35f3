// The host's harness backend: memory probes over the process's own map, the program folders,
// sentinels, the log line and the replay header's pins.
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "runtime/boot/boot.h"
#include "runtime/boot/elfdata.h"
#include "runtime/harness/sbx.h"
#include "runtime/kernel/vsync.h"
#include "runtime/plat/crash.h"
#include "runtime/plat/fs.h"

namespace {
SbxBackend g_record;
SbxBackend* g_installed = nullptr;
uintptr_t (*g_game_sentinel)(const char* name) = nullptr;
int g_statehash = -1;

// The regions the map reported in the current vblank. Game memory is mapped and unmapped while
// the game runs, so a region is trusted only within the vblank in which it was read; a few are
// kept because one walk over game memory (the state hash) moves between the program image, the
// console memory and the heap many times.
struct Region {
  uintptr_t start, end;
  bool readable, writable;
};
constexpr int kRegions = 32;
Region g_regions[kRegions];
int g_nregions = 0, g_last = 0, g_next = 0;
uint32_t g_regions_vblank = 0;
int g_queries = 0;

uintptr_t hex_field(const char*& p) {
  uintptr_t v = 0;
  for (;; ++p) {
    char c = *p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return v;
    v = v << 4 | static_cast<uintptr_t>(d);
  }
}

// One line of /proc/self/maps: "start-end perms ...". True when it holds a, with *r filled;
// *past set when the line lies wholly above a (the map is sorted, the search can stop).
bool map_line(const char* line, uintptr_t a, Region* r, bool* past) {
  const char* p = line;
  uintptr_t start = hex_field(p);
  if (*p++ != '-') return false;
  uintptr_t end = hex_field(p);
  if (*p++ != ' ') return false;
  if (start > a) {
    *past = true;
    return false;
  }
  if (a >= end) return false;
  r->start = start;
  r->end = end;
  r->readable = p[0] == 'r';
  r->writable = r->readable && p[1] == 'w';
  return true;
}

// Asks the process's map for the region that holds a. A gap or a failed read gives the one-byte
// range at a, neither readable nor writable.
void query(uintptr_t a, Region* r) {
  ++g_queries;
  *r = Region{a, a + 1, false, false};
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[8192];
  size_t have = 0;
  bool done = false, skip = false;  // skip: inside a line too long to hold a region
  while (!done) {
    ssize_t n = read(fd, buf + have, sizeof buf - 1 - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    buf[have] = 0;
    char* line = buf;
    if (skip) {
      char* nl = std::strchr(line, '\n');
      if (!nl) {
        have = 0;
        continue;
      }
      line = nl + 1;
      skip = false;
    }
    for (char* nl; !done && (nl = std::strchr(line, '\n')); line = nl + 1) {
      *nl = 0;
      bool past = false;
      if (map_line(line, a, r, &past) || past) done = true;
    }
    have -= static_cast<size_t>(line - buf);
    std::memmove(buf, line, have);
    if (have == sizeof buf - 1) {
      have = 0;
      skip = true;
    }
  }
  close(fd);
}

const Region& region_of(uintptr_t a) {
  uint32_t vb = sp_vblank();
  if (g_nregions && g_regions_vblank != vb) g_nregions = g_last = g_next = 0;
  g_regions_vblank = vb;
  const Region& last = g_regions[g_last];
  if (g_nregions && a >= last.start && a < last.end) return last;
  for (int i = 0; i < g_nregions; ++i)
    if (a >= g_regions[i].start && a < g_regions[i].end) return g_regions[g_last = i];
  int slot = g_nregions < kRegions ? g_nregions++ : g_next++ % kRegions;
  query(a, &g_regions[slot]);
  return g_regions[g_last = slot];
}

// The program's own loaded segments (code, data, bss and the fixed console memory) stay mapped
// while it runs: once the map has shown one readable from end to end, reads inside it need no
// query.
constexpr int kSegments = 16;
struct Segment {
  uintptr_t start, end;
};
Segment g_segments[kSegments];
int g_nsegments = -1;  // -1 not listed yet

int list_segments(dl_phdr_info* info, size_t, void*) {
  // The first object is the program itself.
  for (int i = 0; i < info->dlpi_phnum && g_nsegments < kSegments; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr, end = start + ph.p_memsz;
    bool readable = true;
    for (uintptr_t p = start; readable && p < end;) {
      Region r;
      query(p, &r);
      readable = r.readable;
      p = r.end;
    }
    if (readable) g_segments[g_nsegments++] = Segment{start, end};
  }
  return 1;
}

bool in_segments(uintptr_t a, uintptr_t last) {
  if (g_nsegments < 0) {
    g_nsegments = 0;
    dl_iterate_phdr(list_segments, nullptr);
  }
  for (int i = 0; i < g_nsegments; ++i)
    if (a >= g_segments[i].start && last < g_segments[i].end) return true;
  return false;
}

// Every region the range touches must allow the access, so that a range crossing an unmapped
// page in its middle is refused too.
void* probe(uintptr_t a, size_t n, bool write) {
  if (a == 0 || n == 0) return nullptr;
  uintptr_t last = a + (n - 1);
  if (last < a) return nullptr;
  if (!write && in_segments(a, last)) return reinterpret_cast<void*>(a);
  for (uintptr_t p = a;;) {
    const Region& r = region_of(p);
    if (!(write ? r.writable : r.readable)) return nullptr;
    if (last < r.end) return reinterpret_cast<void*>(a);
    p = r.end;
  }
}

uint32_t sp_vb() { return sp_vblank(); }

int sp_ovl() {
  const char* cur = ovl_current();
  if (!cur) return 0;
  if (!std::strcmp(cur, "OLSORTIE")) return 1;
  if (!std::strcmp(cur, "OLMENU")) return 2;
  return 0;
}

uintptr_t sp_row_addr(uint32_t, uint64_t host_offset, int has_host_offset) {
  if (!has_host_offset) return 0;
  uintptr_t base = 0;
  plat_image_range(&base, nullptr);
  return base + static_cast<uintptr_t>(host_offset);
}

uintptr_t sp_sentinel(const char* name) {
  if (!name) return 0;
  if (!std::strcmp(name, "sp_exit")) return reinterpret_cast<uintptr_t>(&sp_exit);
  return g_game_sentinel ? g_game_sentinel(name) : 0;
}

void sp_log(const char* line) {
  constexpr size_t kMax = 8190;
  char out[kMax + 1];
  size_t n = std::strlen(line);
  if (n > kMax) n = kMax;
  std::memcpy(out, line, n);
  out[n] = '\n';
  std::fflush(stderr);
  ssize_t w = write(2, out, n + 1);
  (void)w;
}

void sp_get_pins(int* ee_cpi, int* iop_cpi0) {
  if (ee_cpi) *ee_cpi = 0;
  if (iop_cpi0) *iop_cpi0 = 1;
}

void sp_set_pins(int ee_cpi, int iop_cpi0) {
  std::fprintf(stderr, "sandbox: replay header pins ee_cpi=%d iop_cpi0=%d (the source port has no CPI model)%s\n",
               ee_cpi, iop_cpi0, ee_cpi != 0 ? ": ee_cpi != 0 - the run may diverge" : "");
}
}  // namespace

void* sp_ptr(uintptr_t address, size_t length) { return probe(address, length, false); }
void* sp_wptr(uintptr_t address, size_t length) { return probe(address, length, true); }
int sbx_probe_queries() { return g_queries; }

SbxBackend* sbx_backend() { return g_installed; }

void sbx_set_game_sentinel(uintptr_t (*lookup)(const char* name)) { g_game_sentinel = lookup; }

SbxBackend* sbx_set_backend(SbxBackend* record) {
  g_installed = record;
  return record;
}

SbxBackend* sbx_sourceport_init() {
  SbxBackend& b = g_record;
  b.name = "sourceport";
  char path[4096];
  b.exe_dir[0] = 0;
  if (plat_program_path(path, sizeof path) == 0) {
    const char* cut = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    if (back && (!cut || back > cut)) cut = back;
    size_t n = cut ? static_cast<size_t>(cut - path) : 0;
    // A folder that does not fit is left empty rather than cut into another folder's name.
    if (n < sizeof b.exe_dir) {
      std::memcpy(b.exe_dir, path, n);
      b.exe_dir[n] = 0;
    }
  }
  static const char kUp[] = "/../../port/build";
  const char* base = b.exe_dir[0] ? b.exe_dir : ".";
  size_t n = std::strlen(base);
  static_assert(sizeof b.build_dir >= sizeof b.exe_dir + sizeof kUp);
  std::memcpy(b.build_dir, base, n);
  std::memcpy(b.build_dir + n, kUp, sizeof kUp);
  b.ptr = sp_ptr;
  b.vblank = sp_vb;
  b.overlay = sp_ovl;
  b.row_addr = sp_row_addr;
  b.sentinel = sp_sentinel;
  b.log = sp_log;
  b.wptr = sp_wptr;
  b.get_pins = sp_get_pins;
  b.set_pins = sp_set_pins;
  return sbx_set_backend(&b);
}

int statehash_on() {
  if (g_statehash < 0) {
    const char* v = std::getenv("YRBO_STATE_HASH");
    g_statehash = v && v[0] && std::strcmp(v, "0") != 0 ? 1 : 0;
  }
  return g_statehash;
}

void sbx_log(const char* format, ...) {
  char line[8192];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (g_installed && g_installed->log)
    g_installed->log(line);
  else
    std::fprintf(stderr, "%s\n", line);
}

void sbx_log_line(const char* line) {
  if (std::strlen(line) < 8192 && g_installed && g_installed->log) {
    g_installed->log(line);
    return;
  }
  sbx_log("%s", line);
}

void sbx_backend_reset() {
  g_installed = nullptr;
  g_game_sentinel = nullptr;
  g_statehash = -1;
  g_nregions = g_last = g_next = 0;
  g_nsegments = -1;
  g_queries = 0;
}
