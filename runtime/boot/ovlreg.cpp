// Overlay registry: what remains of the console's overlays is the state of their globals, so a
// load puts the data range back to its snapshot and clears the zero range.
#include <cstdlib>
#include <cstring>

#include "lib/sdk/file.h"
#include "runtime/boot/elfdata.h"
#include "runtime/fileio/ps2f.h"
#include "runtime/log/log.h"

extern const SpOverlay sp_overlays[] = {
    {"OLMENU", sp_ovl_OLMENU_da, sp_ovl_OLMENU_dz, sp_ovl_OLMENU_ba, sp_ovl_OLMENU_bz},
    {"OLSORTIE", sp_ovl_OLSORTIE_da, sp_ovl_OLSORTIE_dz, sp_ovl_OLSORTIE_ba, sp_ovl_OLSORTIE_bz},
};
extern const int sp_overlay_count = 2;

namespace {

constexpr int OVL_MAX = 8;
constexpr int OVL_NAME_MAX = 63;

// The four range pointers refer to the game's own globals; only the snapshot is heap memory owned
// by the record, freed by ovl_reset.
struct OvlRecord {
  char name[OVL_NAME_MAX + 1];
  uint8_t* data_start;
  uint8_t* data_end;
  uint8_t* zero_start;
  uint8_t* zero_end;
  uint8_t* snapshot;
};

OvlRecord g_ovl[OVL_MAX];
int g_ovl_count = 0;
int g_cur = -1;

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Compares without regard to ASCII case, terminator included: OLMENU matches olmenu but not
// OLMENU2.
bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (upper(static_cast<unsigned char>(*a)) != upper(static_cast<unsigned char>(*b))) return false;
    if (!*a) return true;
  }
}

OvlRecord* find(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < g_ovl_count; ++i)
    if (same_name(g_ovl[i].name, name)) return &g_ovl[i];
  return nullptr;
}

void restore(OvlRecord* o) {
  const size_t data = static_cast<size_t>(o->data_end - o->data_start);
  const size_t zero = static_cast<size_t>(o->zero_end - o->zero_start);
  // An overlay without globals of one kind can have null markers here, so an empty range skips the
  // call.
  if (data) std::memcpy(o->data_start, o->snapshot, data);
  if (zero) std::memset(o->zero_start, 0, zero);
  g_cur = static_cast<int>(o - g_ovl);
}

}  // namespace

void ovl_reset() {
  for (int i = 0; i < g_ovl_count; ++i) std::free(g_ovl[i].snapshot);
  std::memset(g_ovl, 0, sizeof g_ovl);
  g_ovl_count = 0;
  g_cur = -1;
}

// Takes each snapshot from the globals as they are at this moment, so it must run before the game
// changes them. An elfdata_load row whose dest lies in a data range must be applied earlier still,
// or the next restore would undo it.
int ovl_init(const SpOverlay* overlays, int count) {
  ovl_reset();
  if (count > OVL_MAX) return -1;
  for (int i = 0; i < count; ++i) {
    const SpOverlay& s = overlays[i];
    uint8_t* ds = static_cast<uint8_t*>(s.data_start);
    uint8_t* de = static_cast<uint8_t*>(s.data_end);
    uint8_t* zs = static_cast<uint8_t*>(s.zero_start);
    uint8_t* ze = static_cast<uint8_t*>(s.zero_end);
    if (de < ds || ze < zs) return -1;
    const size_t size = static_cast<size_t>(de - ds);
    // malloc(0) may return null, which the next test would take for running out of memory.
    uint8_t* snap = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!snap) return -1;
    if (size) std::memcpy(snap, ds, size);
    OvlRecord& o = g_ovl[g_ovl_count++];
    std::strncpy(o.name, s.name ? s.name : "", OVL_NAME_MAX);
    o.name[OVL_NAME_MAX] = 0;
    o.data_start = ds;
    o.data_end = de;
    o.zero_start = zs;
    o.zero_end = ze;
    o.snapshot = snap;
  }
  return 0;
}

// Cuts the overlay name out of the path: from after the last slash, backslash or colon up to the
// first dot or semicolon, so cdrom0:\OLSORTIE.BIN;1 gives OLSORTIE.
int ovl_restore_path(const char* path) {
  if (!path) return 0;
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == ':' || *p == '\\') base = p + 1;
  char name[OVL_NAME_MAX + 1];
  int n = 0;
  while (base[n] && base[n] != '.' && base[n] != ';' && n < OVL_NAME_MAX) {
    name[n] = base[n];
    ++n;
  }
  name[n] = 0;
  OvlRecord* o = find(name);
  if (!o) {
    plat_log("ovlreg: no registered overlay for %s", path);
    return 0;
  }
  restore(o);
  return 1;
}

int ovl_restore(const char* name) {
  OvlRecord* o = find(name);
  if (!o) return 0;
  restore(o);
  return 1;
}

// The pointer leads into the registry, so ovl_reset and ovl_init wipe the text behind it.
const char* ovl_current() { return g_cur >= 0 ? g_ovl[g_cur].name : nullptr; }

// Gives 1 only while both ranges are as a restore leaves them; 0 means a differing byte or an
// unknown name.
int ovl_verify(const char* name) {
  const OvlRecord* o = find(name);
  if (!o) return 0;
  const size_t data = static_cast<size_t>(o->data_end - o->data_start);
  if (data && std::memcmp(o->data_start, o->snapshot, data) != 0) return 0;
  for (const uint8_t* p = o->zero_start; p < o->zero_end; ++p)
    if (*p) return 0;
  return 1;
}

int ovl_sizes(const char* name, uint32_t* data_size, uint32_t* zero_size) {
  const OvlRecord* o = find(name);
  if (!o) return 0;
  if (data_size) *data_size = static_cast<uint32_t>(o->data_end - o->data_start);
  if (zero_size) *zero_size = static_cast<uint32_t>(o->zero_end - o->zero_start);
  return 1;
}

// Returns 1 once some bytes of the file were read, even if no overlay is registered under its
// name, since the result of ovl_restore_path is not used. A file that cannot be opened, is empty
// or gives no bytes leaves the globals as they were.
int Overlay_Load(const char* path) {
  const int fd = sceOpen(path, 1);
  if (fd < 0) return 0;
  const int size = sceLseek(fd, 0, 2);
  sceLseek(fd, 0, 0);
  int got = 0;
  if (size > 0) {
    // The bytes are not used: reading them keeps the console's load and proves the file is there.
    // The buffer is the host's, so the disc trace names no address for it (a heap address would
    // differ from run to run).
    void* buffer = std::malloc(static_cast<size_t>(size));
    if (buffer) got = ps2f_read(fd, buffer, static_cast<uint32_t>(size), 0);
    std::free(buffer);
  }
  sceClose(fd);
  if (got <= 0) return 0;
  ovl_restore_path(path);
  return 1;
}
