/*
 * Serves console-style file and CD calls from the disc image and a host folder. Opening a path
 * resolves it once to a start sector and size, or to a host FILE, and keeps that in a slot whose
 * index is the descriptor; reads, seeks and closes then work from the slot. The EE and IOP sides
 * have separate tables, so the same number can name different files, but their disc file reads
 * share disc_copy and its scratch sector. Sector reads and name searches bypass the tables and go
 * straight to the disc calls. ps2f_init sets the host folder and empties both tables.
 */
#include "runtime/fileio/ps2f.h"

#include <cstdio>
#include <cstring>

#include "runtime/disc/disc.h"
#include "runtime/log/log.h"
#include "runtime/plat/fs.h"

namespace {

constexpr int EE_SLOTS = 32;
// Slots below this are never handed out, so ee_slot rejects 0, 1 and 2 although they lie inside
// the table.
constexpr int EE_FIRST = 3;
constexpr int IOP_SLOTS = 15;  // numbers 1..15
constexpr size_t HOST_DIR_MAX = 600;
constexpr size_t HOST_PATH_MAX = 700;

enum { KIND_DISC = 1, KIND_HOST = 2 };

// One EE descriptor. Disc files use lsn, size and position and leave file null; host files rely on
// file and its own stream position. The slot owns file until ps2f_close or ps2f_init closes it.
struct EeSlot {
  int used;
  int kind;
  uint32_t lsn;
  uint32_t size;
  uint64_t position;
  FILE* file;
};

struct IopSlot {
  int used;
  uint32_t lsn;
  uint32_t size;
  uint32_t position;
};

char g_host_dir[HOST_DIR_MAX] = ".";
EeSlot g_ee[EE_SLOTS];
IopSlot g_iop[IOP_SLOTS + 1];  // [0] unused
// Holds one sector for disc_copy on behalf of both tables; the next partial-sector read overwrites
// it.
uint8_t g_scratch[DISC_SECTOR];

// Stands in for a null path, which must not reach a %s in the log and trace lines.
const char* shown(const char* path) { return path ? path : "?"; }

bool starts(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// n bytes of the file at lsn from byte position pos: whole sectors straight into the buffer where
// the position is sector-aligned, single sectors through the scratch buffer otherwise.
bool disc_copy(uint32_t lsn, uint64_t pos, uint8_t* out, uint64_t n) {
  // Example: pos 3000 and n 6000 take 1096 bytes from offset 952 of sector lsn + 1, then two whole
  // sectors (4096 bytes) directly, then the last 808 bytes from sector lsn + 4.
  while (n > 0) {
    const uint64_t sector = lsn + pos / DISC_SECTOR;
    const uint32_t p = static_cast<uint32_t>(pos % DISC_SECTOR);
    if (p == 0 && n >= DISC_SECTOR) {
      const uint64_t count = n / DISC_SECTOR;
      // disc_read takes 32-bit sector numbers and counts, so the last sector of the run is checked
      // before the casts could drop high bits.
      if (sector + count - 1 > UINT32_MAX || count > UINT32_MAX) return false;
      if (disc_read(static_cast<uint32_t>(sector), static_cast<uint32_t>(count), out) != 0)
        return false;
      const uint64_t bytes = count * DISC_SECTOR;
      out += bytes;
      pos += bytes;
      n -= bytes;
    } else {
      if (sector > UINT32_MAX || disc_read(static_cast<uint32_t>(sector), 1, g_scratch) != 0)
        return false;
      const uint64_t take = n < DISC_SECTOR - p ? n : DISC_SECTOR - p;
      std::memcpy(out, g_scratch + p, take);
      out += take;
      pos += take;
      n -= take;
    }
  }
  return true;
}

EeSlot* ee_slot(int fd) {
  if (fd < 0 || fd >= EE_SLOTS || !g_ee[fd].used) return nullptr;
  return &g_ee[fd];
}

IopSlot* iop_slot(int fd) {
  if (fd < 1 || fd > IOP_SLOTS || !g_iop[fd].used) return nullptr;
  return &g_iop[fd];
}

// host0: text after the device: joined under the host folder with '\' as '/'. Text that could
// climb out of the folder (also through a symbolic link), or a path longer than HOST_PATH_MAX - 1
// characters, gives false.
bool host_path(const char* rel, char* out, size_t size) {
  return plat_path_inside(out, size < HOST_PATH_MAX ? size : HOST_PATH_MAX, g_host_dir, rel);
}

// Read-only is tested first, so PS2F_CREAT has no effect with it. Flags 0x202 give "wb+", which
// empties an existing file; 0x302 gives "ab+", which keeps it and writes at its end; 0x002 gives
// "rb+", which fails when the file does not exist.
const char* host_mode(int flags) {
  if ((flags & 3) == PS2F_RDONLY) return "rb";
  if (flags & PS2F_CREAT) return (flags & PS2F_APPEND) ? "ab+" : "wb+";
  return "rb+";
}

int open_ee(const char* path, int flags) {
  int fd = -1;
  // The slot is picked before the path is examined, so a full table gives PS2F_EMFILE even for a
  // missing file. It counts as taken only once used is set on success, which is why the failure
  // returns below need no cleanup.
  for (int i = EE_FIRST; i < EE_SLOTS && fd < 0; ++i)
    if (!g_ee[i].used) fd = i;
  if (fd < 0 || !path) return PS2F_EMFILE;
  EeSlot& s = g_ee[fd];
  s = EeSlot{};
  if (starts(path, "cdrom0:") || starts(path, "cdrom:")) {
    uint32_t lsn = 0, size = 0;
    // The prefix test guarantees a colon; the text after it, such as \OLMENU.BIN;1, is what
    // disc_find looks up.
    if (!disc_find(std::strchr(path, ':') + 1, &lsn, &size)) {
      plat_log("fileio: open %s -> ENOENT", path);
      return PS2F_ENOENT;
    }
    s = EeSlot{1, KIND_DISC, lsn, size, 0, nullptr};
    plat_log("fileio: open %s -> fd %d (lsn %u size %u)", path, fd, lsn, size);
    return fd;
  }
  if (starts(path, "host0:") || starts(path, "host:")) {
    char full[HOST_PATH_MAX];
    FILE* f = nullptr;
    // A folder opens on Linux but not as a console file: it is not found.
    if (host_path(std::strchr(path, ':') + 1, full, sizeof full) && !plat_is_dir(full))
      f = std::fopen(full, host_mode(flags));
    if (!f) {
      plat_log("fileio: open %s -> ENOENT", path);
      return PS2F_ENOENT;
    }
    s = EeSlot{1, KIND_HOST, 0, 0, 0, f};
    return fd;
  }
  plat_log("fileio: open %s (flags %x) -> ENODEV", path, static_cast<unsigned>(flags));
  return PS2F_ENODEV;
}

// Host files leave the arithmetic to the stream. For disc files a whence other than 0 or 1 counts
// from the end: size 5000 with offset -100 gives 4900. A target beyond the end is accepted, and
// ps2f_read then returns 0.
int64_t seek_ee(int fd, int64_t offset, int whence) {
  EeSlot* s = ee_slot(fd);
  if (!s) return PS2F_EBADF;
  if (s->kind == KIND_HOST) {
    if (fseeko(s->file, static_cast<off_t>(offset), whence) != 0) return PS2F_EINVAL;
    return static_cast<int64_t>(ftello(s->file));
  }
  const uint64_t base = whence == 0 ? 0 : whence == 1 ? s->position : s->size;
  // Added unsigned, where wrap-around is defined, then viewed as signed so that a target before
  // byte 0 turns negative and is refused with the position unchanged.
  const int64_t at = static_cast<int64_t>(base + static_cast<uint64_t>(offset));
  if (at < 0) return PS2F_EINVAL;
  s->position = static_cast<uint64_t>(at);
  return at;
}

}  // namespace

void ps2f_init(const char* host_dir) {
  std::snprintf(g_host_dir, sizeof g_host_dir, "%s", host_dir ? host_dir : ".");
  // Host streams must be closed before the memset wipes the only pointers to them. On the first
  // call the zero-initialised table has nothing to close.
  for (EeSlot& s : g_ee)
    if (s.used && s.file) std::fclose(s.file);
  std::memset(g_ee, 0, sizeof g_ee);
  std::memset(g_iop, 0, sizeof g_iop);
}

const char* ps2f_host_dir() { return g_host_dir; }

// ---- EE files ----

int ps2f_open(const char* path, int flags) {
  const int fd = open_ee(path, flags);
  if (disc_trace_on) {
    const EeSlot* s = fd >= 0 ? &g_ee[fd] : nullptr;
    if (s && s->kind == KIND_DISC)
      disc_trace("EE", "sceOpen %s %x -> %d lsn %u size %u", path, static_cast<unsigned>(flags),
                 fd, s->lsn, s->size);
    else
      disc_trace("EE", "sceOpen %s %x -> %d", shown(path), static_cast<unsigned>(flags), fd);
  }
  return fd;
}

int ps2f_close(int fd) {
  int r = PS2F_EBADF;
  // Clearing the slot frees the number for the next open and makes a second close return
  // PS2F_EBADF.
  if (EeSlot* s = ee_slot(fd)) {
    if (s->file) std::fclose(s->file);
    *s = EeSlot{};
    r = 0;
  }
  if (disc_trace_on) disc_trace("EE", "sceClose %d -> %d", fd, r);
  return r;
}

int ps2f_read(int fd, void* buffer, uint32_t length, uint32_t trace_addr) {
  EeSlot* s = ee_slot(fd);
  if (!s) {
    if (disc_trace_on) disc_trace("EE", "sceRead %d %08x %u -> %d", fd, trace_addr, length, -9);
    return PS2F_EBADF;
  }
  int r;
  if (s->kind == KIND_HOST) {
    r = static_cast<int>(std::fread(buffer, 1, length, s->file));
  } else if (s->position >= s->size) {
    r = 0;
  } else {
    // Cuts the request at the end of the file: size 5000, position 4096 and length 2048 read 904
    // bytes. The branch above rules out position >= size, so the subtraction cannot wrap.
    const uint64_t left = s->size - s->position;
    const uint64_t n = length < left ? length : left;
    if (disc_copy(s->lsn, s->position, static_cast<uint8_t*>(buffer), n)) {
      // Advances only after a complete copy; after PS2F_EIO the position is unchanged, though part
      // of the buffer may already be overwritten.
      s->position += n;
      r = static_cast<int>(n);
    } else {
      r = PS2F_EIO;
    }
  }
  if (disc_trace_on)
    disc_trace("EE", "sceRead %d %08x %u -> %d crc %08x", fd, trace_addr, length, r,
               r > 0 ? disc_crc32(buffer, static_cast<size_t>(r)) : 0u);
  return r;
}

int ps2f_write(int fd, const void* data, uint32_t length, uint32_t trace_addr) {
  int r;
  // Standard output and error have no slots, so they are handled before ee_slot would reject them.
  // The text goes to the log and the full length is reported as written.
  if (fd == 1 || fd == 2) {
    plat_log("[tty] %.*s", static_cast<int>(length), static_cast<const char*>(data));
    r = static_cast<int>(length);
  } else if (EeSlot* s = ee_slot(fd)) {
    if (s->kind == KIND_DISC) {
      r = PS2F_EROFS;
    } else {
      // A write straight after a read needs a positioning call in between.
      fseeko(s->file, 0, SEEK_CUR);
      r = static_cast<int>(std::fwrite(data, 1, length, s->file));
    }
  } else {
    r = PS2F_EBADF;
  }
  // The checksum covers just the bytes reported as written and is computed only while tracing is
  // on.
  if (disc_trace_on)
    disc_trace("EE", "sceWrite %d %08x %u -> %d crc %08x", fd, trace_addr, length, r,
               r > 0 ? disc_crc32(data, static_cast<size_t>(r)) : 0u);
  return r;
}

int ps2f_lseek(int fd, int32_t offset, int whence) {
  // Keeps the low 32 bits of the 64-bit result. Error codes survive this: -9 becomes 0xFFFFFFF7
  // and then -9 again. Positions from 2 GB up come out negative, so ps2f_lseek64 is the call for
  // those.
  const int r = static_cast<int>(static_cast<uint32_t>(seek_ee(fd, offset, whence)));
  if (disc_trace_on) disc_trace("EE", "sceLseek %d %d %d -> %d", fd, offset, whence, r);
  return r;
}

int64_t ps2f_lseek64(int fd, int64_t offset, int whence) {
  const int64_t r = seek_ee(fd, offset, whence);
  if (disc_trace_on)
    disc_trace("EE", "sceLseek64 %d %lld %d -> %lld", fd, static_cast<long long>(offset), whence,
               static_cast<long long>(r));
  return r;
}

int ps2f_getstat(const char* path, void* status) {
  uint32_t lsn = 0, size = 0;
  int r = PS2F_ENOENT;
  // Only the cdrom0: form is accepted here, unlike in open_ee; 7 is the length of that prefix.
  // Other paths, host files included, give PS2F_ENOENT and leave status untouched.
  if (path && starts(path, "cdrom0:") && disc_find(path + 7, &lsn, &size)) {
    if (status) {
      uint8_t* st = static_cast<uint8_t*>(status);
      std::memset(st, 0, PS2F_STAT_SIZE);
      const uint32_t mode = 0x2124;  // regular file, readable by all
      // Copied bytewise, so status needs no particular alignment.
      std::memcpy(st, &mode, 4);
      std::memcpy(st + 8, &size, 4);
    }
    r = 0;
  }
  if (disc_trace_on) {
    if (r == 0)
      disc_trace("EE", "sceGetstat %s -> 0 size %u", path, size);
    else
      disc_trace("EE", "sceGetstat %s -> %d", shown(path), r);
  }
  return r;
}

int ps2f_fd_valid(int fd) { return ee_slot(fd) ? 1 : 0; }

// ---- EE CD calls: no drive latency, so nothing is ever in progress ----

int ps2f_cd_init(int mode) {
  if (disc_trace_on) disc_trace("EE", "sceCdInit %u -> 1", static_cast<unsigned>(mode));
  return 1;
}

int ps2f_cd_sync(int mode) {
  if (disc_trace_on) disc_trace("EE", "sceCdSync %u -> 0", static_cast<unsigned>(mode));
  return 0;
}

int ps2f_cd_syncs(int mode) {
  if (disc_trace_on) disc_trace("EE", "sceCdSyncS %u -> 0", static_cast<unsigned>(mode));
  return 0;
}

int ps2f_cd_disk_ready(int mode) {
  if (disc_trace_on) disc_trace("EE", "sceCdDiskReady %u -> 2", static_cast<unsigned>(mode));
  return 2;
}

int ps2f_cd_get_error() {
  if (disc_trace_on) disc_trace("EE", "sceCdGetError -> 0");
  return 0;
}

int ps2f_cd_mmode() { return 1; }

int ps2f_cd_tray_req(int, uint32_t* count) {
  if (count) *count = 0;
  return 1;
}

int ps2f_cd_read(uint32_t lsn, uint32_t count, void* buffer, uint32_t trace_addr) {
  // CD calls report 1 or 0, not the negative codes of the file calls. A null buffer fails before
  // the disc is touched.
  const int ok = buffer && disc_read(lsn, count, buffer) == 0;
  if (disc_trace_on) {
    if (ok)
      disc_trace("EE", "sceCdRead lsn %u n %u buf %08x -> 1 crc %08x", lsn, count, trace_addr,
                 disc_crc32(buffer, size_t(count) * DISC_SECTOR));
    else
      disc_trace("EE", "sceCdRead lsn %u n %u buf %08x -> 0", lsn, count, trace_addr);
  }
  return ok;
}

int ps2f_cd_search_file(const char* path, Ps2CdFile* record) {
  uint32_t lsn = 0, size = 0;
  // The path goes to disc_find as it stands, with no device prefix removed.
  const int found = path && disc_find(path, &lsn, &size);
  if (found) {
    if (record) {
      // Clears date, which is not filled in here. The record is written only on success.
      std::memset(record, 0, sizeof *record);
      record->lsn = lsn;
      record->size = size;
      // Keeps the last path component: \ADS\ADS0000.ADX;1 is stored as ADS0000.ADX;1. snprintf
      // cuts it to 15 characters and a NUL.
      const char* slash = std::strrchr(path, '\\');
      std::snprintf(record->name, sizeof record->name, "%s", slash ? slash + 1 : path);
    }
    plat_log("cdvd: search %s -> lsn %u size %u", path, lsn, size);
  } else {
    plat_log("cdvd: search %s -> not found", shown(path));
  }
  if (disc_trace_on) {
    if (found)
      disc_trace("EE", "sceCdSearchFile %s -> 1 lsn %u size %u", path, lsn, size);
    else
      disc_trace("EE", "sceCdSearchFile %s -> 0", shown(path));
  }
  return found;
}

// ---- IOP side ----

int ps2f_iop_open(const char* path, int flags) {
  const unsigned f = static_cast<unsigned>(flags);
  // The prefix is tested without its colon, so the colon needs its own test before strchr's result
  // is used below.
  if (!path || !std::strchr(path, ':') || !starts(path, "cdrom")) {
    plat_log("iop: open %s -> ENODEV", shown(path));
    if (disc_trace_on) disc_trace("IOP", "open %s %x -> -19", shown(path), f);
    return PS2F_ENODEV;
  }
  int fd = -1;
  // Numbers start at 1 because entry 0 stays unused. As in open_ee, a full table is reported
  // before the file is looked up.
  for (int i = 1; i <= IOP_SLOTS && fd < 0; ++i)
    if (!g_iop[i].used) fd = i;
  if (fd < 0) {
    if (disc_trace_on) disc_trace("IOP", "open %s %x -> -24", path, f);
    return PS2F_EMFILE;
  }
  uint32_t lsn = 0, size = 0;
  if (!disc_find(std::strchr(path, ':') + 1, &lsn, &size)) {
    plat_log("iop: open %s -> ENOENT", path);
    if (disc_trace_on) disc_trace("IOP", "open %s %x -> -2", path, f);
    return PS2F_ENOENT;
  }
  g_iop[fd] = IopSlot{1, lsn, size, 0};
  if (disc_trace_on) disc_trace("IOP", "open %s %x -> %d lsn %u size %u", path, f, fd, lsn, size);
  return fd;
}

int ps2f_iop_close(int fd) {
  int r = PS2F_EBADF;
  if (IopSlot* s = iop_slot(fd)) {
    *s = IopSlot{};
    r = 0;
  }
  if (disc_trace_on) disc_trace("IOP", "close %d -> %d", fd, r);
  return r;
}

int ps2f_iop_read(int fd, void* buffer, uint32_t length, uint32_t trace_addr) {
  IopSlot* s = iop_slot(fd);
  // A null buffer gets the same code as a bad descriptor.
  if (!s || !buffer) {
    if (disc_trace_on) disc_trace("IOP", "read %d %08x %u -> -9", fd, trace_addr, length);
    return PS2F_EBADF;
  }
  if (s->position >= s->size) {
    if (disc_trace_on) disc_trace("IOP", "read %d %08x %u -> 0", fd, trace_addr, length);
    return 0;
  }
  const uint32_t left = s->size - s->position;
  // n never exceeds what is left, so adding it to position below cannot pass size.
  const uint32_t n = length < left ? length : left;
  int r = PS2F_EIO;
  if (disc_copy(s->lsn, s->position, static_cast<uint8_t*>(buffer), n)) {
    s->position += n;
    r = static_cast<int>(n);
  }
  if (disc_trace_on)
    disc_trace("IOP", "read %d %08x %u -> %d crc %08x", fd, trace_addr, length, r,
               r > 0 ? disc_crc32(buffer, static_cast<size_t>(r)) : 0u);
  return r;
}

int ps2f_iop_lseek(int fd, int32_t offset, int whence) {
  IopSlot* s = iop_slot(fd);
  const unsigned w = static_cast<unsigned>(whence);
  if (!s) {
    if (disc_trace_on) disc_trace("IOP", "lseek %d %d %u -> -9", fd, offset, w);
    return PS2F_EBADF;
  }
  const uint32_t base = whence == 0 ? 0 : whence == 1 ? s->position : s->size;
  // The 32-bit sum wraps, which lets a negative offset step back: position 4096, whence 1 and
  // offset -2048 give 2048. A position at or beyond size makes the next read return 0.
  s->position = base + static_cast<uint32_t>(offset);
  const int r = static_cast<int>(s->position);
  if (disc_trace_on) disc_trace("IOP", "lseek %d %d %u -> %d", fd, offset, w, r);
  return r;
}

// Returns 1 for an open descriptor, else 0 with the outputs untouched; either output may be null.
int ps2f_iop_fd_info(int fd, uint32_t* lsn, uint32_t* size) {
  const IopSlot* s = iop_slot(fd);
  if (!s) return 0;
  if (lsn) *lsn = s->lsn;
  if (size) *size = s->size;
  return 1;
}

int ps2f_iop_cd_read(uint32_t lsn, uint32_t count, void* buffer, uint32_t trace_addr,
                     int callback) {
  // callback shows up only in the trace line, as 0 or 1; nothing is called back from here.
  const int ok = buffer && disc_read(lsn, count, buffer) == 0;
  if (!ok) plat_log("iop: sceCdRead lsn %u n %u failed", lsn, count);
  if (disc_trace_on) {
    if (ok)
      disc_trace("IOP", "sceCdRead lsn %u n %u buf %08x -> 1 crc %08x cb %d", lsn, count,
                 trace_addr, disc_crc32(buffer, size_t(count) * DISC_SECTOR), callback ? 1 : 0);
    else
      disc_trace("IOP", "sceCdRead lsn %u n %u buf %08x -> 0", lsn, count, trace_addr);
  }
  return ok;
}

int ps2f_iop_cd_sync(int mode) {
  if (disc_trace_on) disc_trace("IOP", "sceCdSync %u -> 0", static_cast<unsigned>(mode));
  return 0;
}

int ps2f_iop_cd_search_file(const char* path, uint32_t* lsn, uint32_t* size) {
  uint32_t l = 0, n = 0;
  const int found = path && disc_find(path, &l, &n);
  // On a miss the caller's lsn and size keep their old values, so the return value must be checked
  // first.
  if (found) {
    if (lsn) *lsn = l;
    if (size) *size = n;
  } else {
    plat_log("iop: sceCdSearchFile %s not found", shown(path));
  }
  if (disc_trace_on) {
    if (found)
      disc_trace("IOP", "sceCdSearchFile %s -> 1 lsn %u size %u", path, l, n);
    else
      disc_trace("IOP", "sceCdSearchFile %s -> 0", shown(path));
  }
  return found;
}
