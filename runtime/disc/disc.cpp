// Disc image: an ISO 9660 image file or a host folder with virtual sector numbers.
#include "runtime/disc/disc.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/log/log.h"
#include "runtime/plat/fs.h"

namespace {

constexpr uint32_t FOLDER_FIRST_LSN = 22;  // sectors below are the console's system area
constexpr int MAX_DEPTH = 16;
constexpr int COMPONENT_MAX = 63;

// Entry flags. Marking files explicitly keeps a sub-folder named "X;1" from being taken for a file.
constexpr uint8_t ENTRY_DIR = 1;
constexpr uint8_t ENTRY_FILE = 2;
constexpr uint8_t ENTRY_DOT = 4;  // the self or parent record
// A host name of a folder source that is no disc file: kept only so that a check can say why the
// name is not found (a lookup never matches it).
constexpr uint8_t ENTRY_TOO_LARGE = 8;
constexpr uint8_t ENTRY_NOT_REGULAR = 16;
constexpr uint8_t ENTRY_HOST_ERROR = 32;  // the host could not tell what it is (host_errno says why)
constexpr uint8_t ENTRY_REFUSED = ENTRY_TOO_LARGE | ENTRY_NOT_REGULAR | ENTRY_HOST_ERROR;

struct DirEntry {
  char* name;
  uint32_t lsn;
  uint32_t size;
  uint8_t flags;
  uint16_t host_errno;  // ENTRY_HOST_ERROR only
};

struct Dir {
  uint32_t lsn;
  uint32_t size;
  DirEntry* entries;
  int count;
  int capacity;
};

struct FolderFile {
  char* path;
  uint32_t lsn;
  uint32_t sectors;
  uint32_t size;
};

// Directories come from outside input before anything has checked it: the whole directory cache
// (read at open, or later by lookups) is bounded, and so is a folder source's scan.
struct WalkLimits {
  int dirs = 4096;
  long entries = 1L << 18;
  long sectors = 1L << 16;
};

struct State {
  int kind = 0;
  bool ready = false;
  uint32_t root_lsn = 0, root_size = 0;
  Dir* dirs = nullptr;
  int dir_count = 0, dir_capacity = 0;
  FILE* iso = nullptr;
  uint64_t iso_pos = UINT64_MAX;  // position of iso, so that sequential reads need no seek
  uint64_t ra_off = 0;            // read-ahead window of small reads: [ra_off, ra_off + ra_len)
  size_t ra_len = 0;
  // Folder source.
  FolderFile* files = nullptr;
  int file_count = 0, file_capacity = 0;
  uint32_t next_dir_lsn = FOLDER_FIRST_LSN;
  uint32_t end_lsn = 0;
  FILE* ff_cur = nullptr;
  int ff_cur_i = -1;
  uint64_t ff_pos = 0;  // position of ff_cur, so that consecutive sectors need no seek
  // Directory budget: what the cache holds so far, and whether a limit refused the disc.
  WalkLimits limits;
  long entries = 0, dir_sectors = 0;
  bool capped = false;
  char refusal[96] = "";
};
State g;
WalkLimits g_limits;

[[noreturn]] void out_of_memory() {
  plat_log("disc: out of memory");
  std::abort();
}

template <class T>
void grow_push(T*& items, int& count, int& capacity, const T& item) {
  if (count == capacity) {
    int next = capacity ? capacity * 2 : 16;
    T* p = static_cast<T*>(std::realloc(items, sizeof(T) * static_cast<size_t>(next)));
    if (!p) out_of_memory();
    items = p;
    capacity = next;
  }
  items[count++] = item;
}

char* copy_text(const char* s, size_t n) {
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (!p) out_of_memory();
  std::memcpy(p, s, n);
  p[n] = 0;
  return p;
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A disc whose directories go beyond a limit is refused as a whole: no lookup finds anything
// from then on, so the identity check ends as for an image without SYSTEM.CNF.
void refuse(const char* what, long limit) {
  if (!g.capped) {
    std::snprintf(g.refusal, sizeof g.refusal, "its directories go beyond the limit of %ld %s", limit, what);
    plat_log("disc: image refused: %s", g.refusal);
  }
  g.capped = true;
  g.ready = false;
}

// Whether one more directory of size bytes fits the budget; refuses the disc otherwise.
bool dir_fits(uint32_t size) {
  if (g.capped) return false;
  const long sectors = (static_cast<long>(size) + DISC_SECTOR - 1) / DISC_SECTOR;
  if (g.dir_count >= g.limits.dirs) {
    refuse("directories", g.limits.dirs);
    return false;
  }
  if (g.dir_sectors + sectors > g.limits.sectors) {
    refuse("directory sectors", g.limits.sectors);
    return false;
  }
  g.dir_sectors += sectors;
  return true;
}

// Whether one more entry fits the budget; refuses the disc otherwise.
bool entry_fits() {
  if (g.capped) return false;
  if (g.entries >= g.limits.entries) {
    refuse("directory entries", g.limits.entries);
    return false;
  }
  ++g.entries;
  return true;
}

int find_dir(uint32_t lsn, uint32_t size) {
  for (int i = 0; i < g.dir_count; ++i)
    if (g.dirs[i].lsn == lsn && g.dirs[i].size == size) return i;
  return -1;
}

int add_dir(uint32_t lsn, uint32_t size) {
  grow_push(g.dirs, g.dir_count, g.dir_capacity, Dir{lsn, size, nullptr, 0, 0});
  return g.dir_count - 1;
}

void add_entry(int dir, const char* name, size_t name_len, uint32_t lsn, uint32_t size,
               uint8_t flags, int host_errno = 0) {
  Dir& d = g.dirs[dir];
  grow_push(d.entries, d.count, d.capacity,
            DirEntry{copy_text(name, name_len), lsn, size, flags, static_cast<uint16_t>(host_errno)});
}

// The image stream is unbuffered: large reads go straight into the caller's buffer, small ones
// (directory sectors, single sectors) are served from a read-ahead window.
constexpr size_t READ_AHEAD = 64 * 1024;
constexpr size_t DIRECT_MIN = 16 * 1024;
uint8_t g_read_ahead[READ_AHEAD];

size_t iso_read_at(uint64_t offset, void* buffer, size_t bytes) {
  if (offset != g.iso_pos && fseeko(g.iso, static_cast<off_t>(offset), SEEK_SET) != 0) {
    g.iso_pos = UINT64_MAX;
    return 0;
  }
  const size_t got = std::fread(buffer, 1, bytes, g.iso);
  g.iso_pos = got == bytes ? offset + got : UINT64_MAX;
  return got;
}

bool iso_read(uint64_t offset, void* buffer, size_t bytes) {
  if (!g.iso) return false;
  if (bytes >= DIRECT_MIN) return iso_read_at(offset, buffer, bytes) == bytes;
  if (offset < g.ra_off || offset + bytes > g.ra_off + g.ra_len) {
    g.ra_off = offset;
    g.ra_len = iso_read_at(offset, g_read_ahead, READ_AHEAD);  // short near the image's end
    if (g.ra_len < bytes) return false;
  }
  std::memcpy(buffer, g_read_ahead + (offset - g.ra_off), bytes);
  return true;
}

// Reads one directory extent of the image into the cache; returns its index, or -1 when it
// goes beyond the directory budget (the disc is then refused).
int iso_read_dir(uint32_t lsn, uint32_t size) {
  if (!dir_fits(size)) return -1;
  const int dir = add_dir(lsn, size);
  uint8_t sector[DISC_SECTOR];
  for (uint64_t off = 0; off < size; off += DISC_SECTOR) {
    if (!iso_read((uint64_t(lsn) + off / DISC_SECTOR) * DISC_SECTOR, sector, DISC_SECTOR)) break;
    for (uint32_t pos = 0; pos + 33 <= DISC_SECTOR && sector[pos] != 0; pos += sector[pos]) {
      const uint8_t* r = sector + pos;
      const uint32_t name_len = r[32];
      if (pos + 33 + name_len > DISC_SECTOR) break;
      if (!entry_fits()) return -1;
      const char* name = reinterpret_cast<const char*>(r + 33);
      const size_t n = strnlen(name, name_len);
      uint8_t flags = (r[25] & 2) ? ENTRY_DIR : 0;
      if (name_len == 1 && (r[33] == 0 || r[33] == 1)) flags |= ENTRY_DOT;
      add_entry(dir, name, n, le32(r + 2), le32(r + 10), flags);
    }
  }
  return dir;
}

void iso_walk(uint32_t lsn, uint32_t size, int depth) {
  // Deeper directories are read on demand by lookups.
  if (depth > MAX_DEPTH || find_dir(lsn, size) >= 0) return;
  const int dir = iso_read_dir(lsn, size);
  if (dir < 0) return;
  // The cache may move while children are read: index it afresh each time.
  for (int i = 0; i < g.dirs[dir].count && !g.capped; ++i) {
    const DirEntry e = g.dirs[dir].entries[i];
    if ((e.flags & ENTRY_DIR) && !(e.flags & ENTRY_DOT)) iso_walk(e.lsn, e.size, depth + 1);
  }
}

char* join_path(const char* a, const char* b) {
  const size_t n = std::strlen(a) + 1 + std::strlen(b) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (!p) std::abort();
  std::snprintf(p, n, "%s/%s", a, b);
  return p;
}

struct HostName {
  std::string upper;
  std::string host;
};

// Folders entered by the scan, by device and inode: a symbolic link back to one of them would
// make the scan go round (or fan out) without end.
using FolderId = std::pair<uint64_t, uint64_t>;

// A host name that is no disc file, under its file name ("NAME;1"); its entry is counted already.
void refused_entry(int dir, const std::string& upper, uint8_t why, int host_errno = 0) {
  char name[300];
  std::snprintf(name, sizeof name, "%s;1", upper.c_str());
  add_entry(dir, name, std::strlen(name), 0, 0, why, host_errno);
}

// Scans one host folder into a directory with virtual LSN; returns that LSN.
uint32_t folder_scan(const char* path, uint32_t parent, int depth, std::set<FolderId>& seen) {
  const uint32_t lsn = g.next_dir_lsn++;
  const int dir = add_dir(lsn, DISC_SECTOR);
  add_entry(dir, "", 0, lsn, DISC_SECTOR, ENTRY_DIR | ENTRY_DOT);
  add_entry(dir, "\x01", 1, depth == 0 ? lsn : parent, DISC_SECTOR, ENTRY_DIR | ENTRY_DOT);
  std::vector<PlatDirEntry> listed;
  if (plat_dir_list(path, nullptr, &listed) != 0) return lsn;
  // Disc names are upper case; the host may hold any case, so the host name is kept for opening.
  std::vector<HostName> names;
  names.reserve(listed.size());
  for (const auto& e : listed) {
    HostName h{e.name, e.name};
    for (char& c : h.upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names.push_back(std::move(h));
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const HostName& x, const HostName& y) { return x.upper < y.upper; });
  for (const auto& h : names) {
    if (g.capped) break;
    char* full = join_path(path, h.host.c_str());
    PlatStat st;
    if (plat_stat(full, &st) != 0) {
      // A name that is gone (or a dangling link) is simply not there; any other failure (a loop of
      // links, no permission) is kept so that a check can name it.
      const int err = errno;
      if (err != ENOENT && entry_fits()) refused_entry(dir, h.upper, ENTRY_HOST_ERROR, err);
      std::free(full);
      continue;
    }
    // Only folders and regular files: a pipe, device or socket is no disc file.
    if (!(st.is_dir || st.is_file)) {
      if (entry_fits()) refused_entry(dir, h.upper, ENTRY_NOT_REGULAR);
      std::free(full);
      continue;
    }
    if (st.is_dir) {
      if (depth < MAX_DEPTH && seen.insert({st.dev, st.ino}).second && dir_fits(DISC_SECTOR) &&
          entry_fits()) {
        const uint32_t child = folder_scan(full, lsn, depth + 1, seen);
        add_entry(dir, h.upper.c_str(), h.upper.size(), child, DISC_SECTOR, ENTRY_DIR);
      }
      std::free(full);
      continue;
    }
    if (!entry_fits()) {
      std::free(full);
      break;
    }
    if (st.size > 0xFFFFFFFFull) {
      // A disc file size is 32 bits: cutting it would hand out the wrong bytes.
      plat_log("disc: %s skipped: 4 GB or more", full);
      refused_entry(dir, h.upper, ENTRY_TOO_LARGE);
      std::free(full);
      continue;
    }
    const uint32_t size = static_cast<uint32_t>(st.size);
    const int index = g.file_count;
    grow_push(
        g.files, g.file_count, g.file_capacity,
        FolderFile{full, static_cast<uint32_t>(index),
                   static_cast<uint32_t>((uint64_t(size) + DISC_SECTOR - 1) / DISC_SECTOR), size});
    char name[300];
    std::snprintf(name, sizeof name, "%s;1", h.upper.c_str());
    // The value is the file-table index until the files are numbered.
    add_entry(dir, name, std::strlen(name), static_cast<uint32_t>(index), size, ENTRY_FILE);
  }
  return lsn;
}

void folder_open(const char* path, const PlatStat& st) {
  g.kind = 2;
  g.next_dir_lsn = FOLDER_FIRST_LSN;
  std::set<FolderId> seen = {{st.dev, st.ino}};
  ++g.dir_sectors;
  folder_scan(path, 0, 0, seen);
  g.root_lsn = g.dirs[0].lsn;
  g.root_size = g.dirs[0].size;
  g.ready = !g.capped;
  uint32_t next = g.next_dir_lsn;
  for (int i = 0; i < g.file_count; ++i) {
    g.files[i].lsn = next;
    next += g.files[i].sectors ? g.files[i].sectors : 1;
  }
  g.end_lsn = next;
  for (int d = 0; d < g.dir_count; ++d)
    for (int i = 0; i < g.dirs[d].count; ++i) {
      DirEntry& e = g.dirs[d].entries[i];
      if (e.flags & ENTRY_FILE) e.lsn = g.files[e.lsn].lsn;
    }
  plat_log("disc: folder %s: %d dirs, %d files, %u sectors", path, g.dir_count, g.file_count,
           g.end_lsn);
}

bool folder_file_open(int index) {
  if (index == g.ff_cur_i) return true;
  if (g.ff_cur) std::fclose(g.ff_cur);
  g.ff_cur = std::fopen(g.files[index].path, "rb");
  g.ff_cur_i = g.ff_cur ? index : -1;
  g.ff_pos = 0;
  return g.ff_cur != nullptr;
}

int folder_read(uint32_t lsn, uint32_t count, uint8_t* out) {
  for (uint64_t s = lsn; s < uint64_t(lsn) + count; ++s, out += DISC_SECTOR) {
    if (s >= g.end_lsn) return -1;
    std::memset(out, 0, DISC_SECTOR);
    int lo = 0, hi = g.file_count - 1, found = -1;
    while (lo <= hi) {
      const int mid = lo + (hi - lo) / 2;
      const FolderFile& f = g.files[mid];
      if (s < f.lsn) {
        hi = mid - 1;
      } else if (s >= uint64_t(f.lsn) + f.sectors) {
        lo = mid + 1;
      } else {
        found = mid;
        break;
      }
    }
    if (found < 0) continue;
    const FolderFile& f = g.files[found];
    if (!folder_file_open(found)) return -1;
    const uint64_t off = (s - f.lsn) * DISC_SECTOR;
    const size_t want =
        f.size - off < DISC_SECTOR ? static_cast<size_t>(f.size - off) : DISC_SECTOR;
    if (g.ff_pos != off && fseeko(g.ff_cur, static_cast<off_t>(off), SEEK_SET) != 0) return -1;
    const size_t got = std::fread(out, 1, want, g.ff_cur);
    g.ff_pos = off + got;
    if (got != want) return -1;
  }
  return 0;
}

}  // namespace

void disc_set_walk_limits_for_test(int dirs, long entries, long sectors) {
  if (dirs <= 0) {
    g_limits = WalkLimits{};
    return;
  }
  g_limits = WalkLimits{dirs, entries, sectors};
}

void disc_close() {
  for (int d = 0; d < g.dir_count; ++d) {
    for (int i = 0; i < g.dirs[d].count; ++i) std::free(g.dirs[d].entries[i].name);
    std::free(g.dirs[d].entries);
  }
  std::free(g.dirs);
  for (int i = 0; i < g.file_count; ++i) std::free(g.files[i].path);
  std::free(g.files);
  if (g.iso) std::fclose(g.iso);
  if (g.ff_cur) std::fclose(g.ff_cur);
  g = State{};
}

int disc_open(const char* path) {
  disc_close();
  if (!path) return -1;
  g.limits = g_limits;
  PlatStat st;
  if (plat_stat(path, &st) == 0 && st.is_dir) {
    folder_open(path, st);
    return 0;
  }
  g.iso = std::fopen(path, "rb");
  if (!g.iso) return -1;
  std::setvbuf(g.iso, nullptr, _IONBF, 0);
  g.kind = 1;
  uint8_t pvd[DISC_SECTOR];
  if (!iso_read(16ull * DISC_SECTOR, pvd, sizeof pvd)) return 0;
  g.root_lsn = le32(pvd + 158);
  g.root_size = le32(pvd + 166);
  g.ready = true;
  iso_walk(g.root_lsn, g.root_size, 0);
  return 0;
}

int disc_kind() { return g.kind; }

namespace {

// The entry a disc path names, or null. Refused host names are matched only when asked for.
const DirEntry* lookup(const char* path, bool refused_too) {
  if (!g.ready || !path) return nullptr;
  uint32_t cur_lsn = g.root_lsn, cur_size = g.root_size;
  const char* p = path;
  while (*p == '/' || *p == '\\') ++p;
  for (;;) {
    char comp[COMPONENT_MAX + 1];
    int n = 0;
    while (n < COMPONENT_MAX && *p && *p != '/' && *p != '\\')
      comp[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
    comp[n] = 0;
    const bool last = *p == 0;
    while (*p == '/' || *p == '\\') ++p;

    int dir = find_dir(cur_lsn, cur_size);
    if (dir < 0) {
      if (g.kind != 1) return nullptr;
      dir = iso_read_dir(cur_lsn, cur_size);
      if (dir < 0) return nullptr;
    }
    const bool versioned = std::memchr(comp, ';', static_cast<size_t>(n)) != nullptr;
    const DirEntry* hit = nullptr;
    for (int i = 0; i < g.dirs[dir].count && !hit; ++i) {
      const DirEntry& e = g.dirs[dir].entries[i];
      if ((e.flags & ENTRY_REFUSED) && !(refused_too && last)) continue;
      if (!std::strcmp(e.name, comp) ||
          (!versioned && !std::strncmp(e.name, comp, static_cast<size_t>(n)) && e.name[n] == ';'))
        hit = &e;
    }
    if (!hit || last) return hit;
    // Only a directory leads on: a file's bytes are never read as a directory.
    if (!(hit->flags & ENTRY_DIR)) return nullptr;
    cur_lsn = hit->lsn;
    cur_size = hit->size;
  }
}

}  // namespace

int disc_find(const char* path, uint32_t* lsn, uint32_t* size) {
  const DirEntry* e = lookup(path, false);
  if (!e) return 0;
  if (lsn) *lsn = e->lsn;
  if (size) *size = e->size;
  return 1;
}

int disc_file_state(const char* path, uint32_t* size, int* host_errno) {
  const DirEntry* e = lookup(path, true);
  if (!e && path) {
    // A folder of the file's name: "\RK.BIN;1" asked for, a directory "RK.BIN" there.
    const std::string p = path;
    const size_t semi = p.rfind(';');
    const size_t sep = p.find_last_of("/\\");
    if (semi != std::string::npos && (sep == std::string::npos || semi > sep)) {
      const DirEntry* d = lookup(p.substr(0, semi).c_str(), false);
      if (d && (d->flags & ENTRY_DIR)) return DISC_FILE_NOT_REGULAR;
    }
    return DISC_FILE_MISSING;
  }
  if (!e) return DISC_FILE_MISSING;
  if (e->flags & ENTRY_TOO_LARGE) return DISC_FILE_TOO_LARGE;
  if (e->flags & (ENTRY_NOT_REGULAR | ENTRY_DIR)) return DISC_FILE_NOT_REGULAR;
  if (e->flags & ENTRY_HOST_ERROR) {
    if (host_errno) *host_errno = e->host_errno;
    return DISC_FILE_HOST_ERROR;
  }
  if (size) *size = e->size;
  return DISC_FILE_FOUND;
}

const char* disc_refusal() { return g.capped ? g.refusal : nullptr; }

int disc_read(uint32_t lsn, uint32_t count, void* buffer) {
  if (count == 0) return 0;
  if (!buffer) return -1;
  if (g.kind == 1)
    return iso_read(uint64_t(lsn) * DISC_SECTOR, buffer, size_t(count) * DISC_SECTOR) ? 0 : -1;
  if (g.kind == 2) return folder_read(lsn, count, static_cast<uint8_t*>(buffer));
  return -1;
}

uint8_t* disc_load_file(const char* path, uint32_t* size) {
  uint32_t lsn = 0, bytes = 0;
  if (!disc_find(path, &lsn, &bytes)) return nullptr;
  const uint32_t sectors = static_cast<uint32_t>((uint64_t(bytes) + DISC_SECTOR - 1) / DISC_SECTOR);
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(sectors ? size_t(sectors) * DISC_SECTOR : 1));
  if (!buf) return nullptr;
  if (sectors && disc_read(lsn, sectors, buf) != 0) {
    std::free(buf);
    return nullptr;
  }
  if (size) *size = bytes;
  return buf;
}
