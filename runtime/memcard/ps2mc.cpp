#include "runtime/memcard/ps2mc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/log/log.h"
#include "runtime/plat/fs.h"

namespace {

constexpr int HANDLES = 32;
constexpr size_t CARD_DIR_MAX = 600;
constexpr size_t CUR_DIR_MAX = 256;
constexpr size_t HOST_PATH_MAX = 700;

// Empty until ps2mc_init: no card path resolves before the card is set up.
char g_card_dir[CARD_DIR_MAX] = "";
bool g_card_set = false;
char g_cur[CUR_DIR_MAX] = "/";
FILE* g_files[HANDLES];
struct {
  bool pending;
  int command;
  int result;
} g_last;
int g_info_calls = 0;

const char* shown(const char* s) { return s ? s : "?"; }
unsigned u(int v) { return static_cast<unsigned>(v); }

int request(int command, int result) {
  g_last.pending = true;
  g_last.command = command;
  g_last.result = result;
  return 0;
}

// The card path of a path given by the game: absolute ones as they are, others under the
// current directory; '\' becomes '/'. False when it does not fit or could climb out of the card.
bool card_path(const char* path, char* out, size_t size) {
  int n;
  if (path[0] == '/' || path[0] == '\\')
    n = std::snprintf(out, size, "%s", path);
  else
    n = std::snprintf(out, size, "%s%s%s", g_cur, g_cur[std::strlen(g_cur) - 1] == '/' ? "" : "/",
                      path);
  if (n < 0 || static_cast<size_t>(n) >= size) return false;
  plat_path_slashes(out);
  return !plat_path_has_dotdot(out);
}

// The host path of a card path; false when it is longer than HOST_PATH_MAX - 1 characters or
// leads out of the card folder through a symbolic link.
bool host_of_card(const char* card, char* out, size_t size) {
  return plat_path_inside(out, size < HOST_PATH_MAX ? size : HOST_PATH_MAX, g_card_dir, card);
}

bool host_path(const char* path, char* out, size_t size) {
  char card[HOST_PATH_MAX];
  return card_path(path, card, sizeof card) && host_of_card(card, out, size);
}

// The card's own folder: a card path of nothing but separators.
bool is_card_root(const char* card) { return card[std::strspn(card, "/")] == 0; }

// Card names match case-sensitively: '*' any run, '?' one character.
bool match(const char* pat, const char* name) { return plat_name_match(pat, name, false); }

void put_time(McDateTime* t, int64_t seconds) {
  PlatLocalTime lt;
  plat_local_time(seconds, &lt);
  t->resv = 0;
  t->sec = static_cast<uint8_t>(lt.sec);
  t->min = static_cast<uint8_t>(lt.min);
  t->hour = static_cast<uint8_t>(lt.hour);
  t->day = static_cast<uint8_t>(lt.mday);
  t->month = static_cast<uint8_t>(lt.month);
  t->year = static_cast<uint16_t>(lt.year);
}

void put_entry(McDirEntry* e, const char* name, int64_t mtime, uint64_t size, bool is_dir) {
  std::memset(e, 0, sizeof *e);
  put_time(&e->created, mtime);
  e->modified = e->created;
  e->size = static_cast<uint32_t>(size);
  e->attr = is_dir ? 0x8427 : 0x8497;
  std::snprintf(e->name, sizeof e->name, "%s", name);
}

FILE* handle_file(int handle) {
  return handle >= 0 && handle < HANDLES ? g_files[handle] : nullptr;
}

int do_open(int port, const char* path, int mode) {
  if (port != 0 || !path) return PS2MC_NO_CARD;
  char host[HOST_PATH_MAX];
  const bool ok = host_path(path, host, sizeof host);
  if (mode & PS2MC_MKDIR) {
    const int made = ok ? plat_mkdir_new(host) : -1;
    plat_log("mc: mkdir %s -> %d", path, made);
    return made == 0 ? 0 : PS2MC_FAILED;
  }
  int h = -1;
  for (int i = 0; i < HANDLES && h < 0; ++i)
    if (!g_files[i]) h = i;
  if (h < 0) return PS2MC_TOO_MANY;
  const bool exists = ok && plat_exists(host);
  if (!ok || (!exists && !(mode & PS2MC_CREAT))) {
    plat_log("mc: open %s -> not found", path);
    return PS2MC_FAILED;
  }
  const char* how = !exists                     ? "wb+"
                    : (mode & 3) == PS2MC_RDONLY ? "rb"
                    : (mode & PS2MC_TRUNC)       ? "wb+"
                                                 : "rb+";
  // A folder opens on Linux but is no card file.
  FILE* f = plat_is_dir(host) ? nullptr : std::fopen(host, how);
  g_files[h] = f;
  const int r = f ? h : PS2MC_FAILED;
  plat_log("mc: open %s mode %x -> %d", path, u(mode), r);
  return r;
}

int do_chdir(int port, const char* path, char* previous) {
  if (port != 0 || !path) return PS2MC_NO_CARD;
  if (previous) std::memcpy(previous, g_cur, std::strlen(g_cur) + 1);
  char next[CUR_DIR_MAX];
  int n;
  if (path[0] == '/' || path[0] == '\\') {
    n = std::snprintf(next, sizeof next, "%s", path);
  } else if (!std::strcmp(path, "..")) {
    const char* last = std::strrchr(g_cur, '/');
    const size_t keep = last ? static_cast<size_t>(last - g_cur) : 0;
    n = keep == 0 ? std::snprintf(next, sizeof next, "/")
                  : std::snprintf(next, sizeof next, "%.*s", static_cast<int>(keep), g_cur);
  } else {
    n = std::snprintf(next, sizeof next, "%s%s%s", g_cur, std::strcmp(g_cur, "/") ? "/" : "",
                      path);
  }
  if (n < 0 || static_cast<size_t>(n) >= sizeof next) return PS2MC_FAILED;
  plat_path_slashes(next);
  char host[HOST_PATH_MAX];
  if (plat_path_has_dotdot(next) || !host_of_card(next, host, sizeof host) || !plat_is_dir(host))
    return PS2MC_FAILED;
  std::memcpy(g_cur, next, sizeof next);
  return 0;
}

int do_get_dir(int port, const char* pattern, int max, McDirEntry* table) {
  if (port != 0 || !pattern) return PS2MC_NO_CARD;
  if (!table) max = 0;
  const char* slash = std::strrchr(pattern, '/');
  std::string dir = slash ? std::string(pattern, slash == pattern ? 1 : slash - pattern) : "";
  const char* names = slash ? slash + 1 : pattern;
  const bool root = dir == "/" || (dir.empty() && !std::strcmp(g_cur, "/"));
  int count = 0;
  char host[HOST_PATH_MAX];
  if (host_path(dir.empty() ? g_cur : dir.c_str(), host, sizeof host)) {
    PlatStat st;
    const bool exists = plat_stat(host, &st) == 0 && st.is_dir;
    if (!root && max > 0 && exists) {
      if (match(names, ".")) put_entry(&table[count++], ".", st.mtime, 0, true);
      if (match(names, "..") && count < max) put_entry(&table[count++], "..", st.mtime, 0, true);
    }
    std::vector<PlatDirEntry> list;
    if (exists && count < max && plat_dir_list(host, nullptr, &list) == 0) {
      for (const PlatDirEntry& e : list) {
        if (count >= max) break;
        // A folder is listed with size 0 as the console's card and Windows listings give it;
        // the host's own folder size (a block on Linux) means nothing to the game.
        if (match(names, e.name.c_str()))
          put_entry(&table[count++], e.name.c_str(), e.mtime, e.is_dir ? 0 : e.size, e.is_dir);
      }
    }
  }
  plat_log("mc: getdir %s -> %d", pattern, count);
  return count;
}

int do_delete(int port, const char* path) {
  if (port != 0 || !path) return PS2MC_NO_CARD;
  char card[HOST_PATH_MAX], host[HOST_PATH_MAX];
  // The card's own folder is never removed.
  if (!card_path(path, card, sizeof card) || is_card_root(card) ||
      !host_of_card(card, host, sizeof host))
    return PS2MC_FAILED;
  if (plat_remove_file(host) == 0 || plat_rmdir(host) == 0) return 0;
  return PS2MC_FAILED;
}

bool plain_name(const char* name) {
  return *name && std::strcmp(name, ".") && std::strcmp(name, "..") && !std::strchr(name, '/') &&
         !std::strchr(name, '\\');
}

int do_rename(int port, const char* path, const char* new_name) {
  if (port != 0 || !path || !new_name) return PS2MC_NO_CARD;
  // The new name stays in the same folder, and an existing entry of that name stays untouched.
  if (!plain_name(new_name)) return PS2MC_FAILED;
  char card[HOST_PATH_MAX], target[HOST_PATH_MAX];
  if (!card_path(path, card, sizeof card) || is_card_root(card)) return PS2MC_FAILED;
  const size_t keep = static_cast<size_t>(std::strrchr(card, '/') - card) + 1;
  const int n = std::snprintf(target, sizeof target, "%.*s%s", static_cast<int>(keep), card,
                              new_name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof target) return PS2MC_FAILED;
  char from[HOST_PATH_MAX], to[HOST_PATH_MAX];
  if (!host_of_card(card, from, sizeof from) || !host_of_card(target, to, sizeof to))
    return PS2MC_FAILED;
  return plat_rename_noreplace(from, to) == 0 ? 0 : PS2MC_FAILED;
}

// Directory "/", no open files, nothing pending, the next GetInfo reports a new card.
void reset_state() {
  std::snprintf(g_cur, sizeof g_cur, "/");
  for (FILE*& f : g_files) {
    if (f) std::fclose(f);
    f = nullptr;
  }
  g_last = {};
  g_info_calls = 0;
}

}  // namespace

void ps2mc_init(const char* root) {
  const char* env = std::getenv("YRBO_MEMCARD");
  if (env && std::strlen(env) >= sizeof g_card_dir) {
    // Cut, it would name another folder: no card folder at all, so every card path fails.
    g_card_dir[0] = 0;
    plat_log("mc: YRBO_MEMCARD refused: longer than %zu characters", sizeof g_card_dir - 1);
  } else if (env && *env) {
    std::snprintf(g_card_dir, sizeof g_card_dir, "%s", env);
    plat_mkdir(g_card_dir);
    plat_log("mc: card directory %s", g_card_dir);
  } else {
    char memcard[CARD_DIR_MAX];
    plat_path_join(memcard, sizeof memcard, root ? root : ".", "port/memcard");
    plat_mkdir(memcard);
    plat_path_join(g_card_dir, sizeof g_card_dir, memcard, "mc0");
    plat_mkdir(g_card_dir);
  }
  g_card_set = true;
  reset_state();
}

void ps2mc_reset_for_test() {
  g_card_dir[0] = 0;
  g_card_set = false;
  reset_state();
}

const char* ps2mc_card_dir() { return g_card_set ? g_card_dir : nullptr; }

int ps2mc_mc_init() {
  if (mc_trace_on) mc_trace("MC", "Init -> 0");
  return 0;
}

int ps2mc_get_info(int port, int slot, int* type, int* free, int* formatted) {
  const bool first = g_info_calls++ == 0;
  int r;
  if (port == 0) {
    if (type) *type = 2;  // PS2 card
    if (free) *free = 7000;
    if (formatted) *formatted = 1;
    r = first ? -1 : 0;  // the first look sees a newly inserted card
  } else {
    if (type) *type = 0;
    if (free) *free = 0;
    if (formatted) *formatted = 0;
    r = PS2MC_NO_CARD;
  }
  if (mc_trace_on) mc_trace("MC", "GetInfo %u %u -> 0 (%d)", u(port), u(slot), r);
  return request(PS2MC_CMD_GETINFO, r);
}

int ps2mc_sync(int mode, int* command, int* result) {
  if (!g_last.pending) {
    if (mc_trace_on) mc_trace("MC", "Sync %u -> -1", u(mode));
    return -1;
  }
  g_last.pending = false;
  if (command) *command = g_last.command;
  if (result) *result = g_last.result;
  if (mc_trace_on)
    mc_trace("MC", "Sync %u -> 1 cmd %d res %d", u(mode), g_last.command, g_last.result);
  return 1;
}

int ps2mc_open(int port, int slot, const char* path, int mode) {
  const int r = do_open(port, path, mode);
  if (mc_trace_on)
    mc_trace("MC", "Open %u %u %s %x -> 0 (%d)", u(port), u(slot), shown(path), u(mode), r);
  return request(PS2MC_CMD_OPEN, r);
}

int ps2mc_close(int handle) {
  int r = PS2MC_FAILED;
  if (FILE* f = handle_file(handle)) {
    std::fclose(f);
    g_files[handle] = nullptr;
    r = 0;
  }
  if (mc_trace_on) mc_trace("MC", "Close %u -> 0 (%d)", u(handle), r);
  return request(PS2MC_CMD_CLOSE, r);
}

int ps2mc_seek(int handle, int offset, int whence) {
  int r = PS2MC_FAILED;
  FILE* f = handle_file(handle);
  if (f && std::fseek(f, offset, whence) == 0) r = static_cast<int>(std::ftell(f));
  if (mc_trace_on) mc_trace("MC", "Seek %u %d %d -> 0 (%d)", u(handle), offset, whence, r);
  return request(PS2MC_CMD_SEEK, r);
}

int ps2mc_read(int handle, void* buffer, int length) {
  int r = PS2MC_FAILED;
  FILE* f = handle_file(handle);
  if (f && buffer && length >= 0)
    r = static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(length), f));
  if (mc_trace_on) mc_trace("MC", "Read %u %u -> 0 (%d)", u(handle), u(length), r);
  return request(PS2MC_CMD_READ, r);
}

int ps2mc_write(int handle, const void* data, int length) {
  int r = PS2MC_FAILED;
  FILE* f = handle_file(handle);
  if (f && data && length >= 0) {
    // A write straight after a read needs a positioning call in between.
    std::fseek(f, 0, SEEK_CUR);
    r = static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(length), f));
    std::fflush(f);
  }
  if (mc_trace_on) mc_trace("MC", "Write %u %u -> 0 (%d)", u(handle), u(length), r);
  return request(PS2MC_CMD_WRITE, r);
}

int ps2mc_flush(int handle) {
  FILE* f = handle_file(handle);
  const int r = f && std::fflush(f) == 0 ? 0 : PS2MC_FAILED;
  if (mc_trace_on) mc_trace("MC", "Flush %u -> 0 (%d)", u(handle), r);
  return request(PS2MC_CMD_FLUSH, r);
}

int ps2mc_chdir(int port, int slot, const char* path, char* previous) {
  const int r = do_chdir(port, path, previous);
  if (mc_trace_on) mc_trace("MC", "Chdir %u %u %s -> 0 (%d)", u(port), u(slot), shown(path), r);
  return request(PS2MC_CMD_CHDIR, r);
}

int ps2mc_get_dir(int port, int slot, const char* pattern, unsigned mode, int max, void* table) {
  const int r = do_get_dir(port, pattern, max, static_cast<McDirEntry*>(table));
  if (mc_trace_on)
    mc_trace("MC", "GetDir %u %u %s %u %u -> 0 (%d)", u(port), u(slot), shown(pattern), mode,
             u(max), r);
  return request(PS2MC_CMD_GETDIR, r);
}

int ps2mc_set_file_info(int port, int slot, const char* path, const void*, unsigned) {
  if (mc_trace_on) mc_trace("MC", "SetFileInfo %u %u %s -> 0 (0)", u(port), u(slot), shown(path));
  return request(PS2MC_CMD_SETINFO, 0);
}

int ps2mc_rename(int port, int slot, const char* path, const char* new_name) {
  const int r = do_rename(port, path, new_name);
  if (mc_trace_on)
    mc_trace("MC", "Rename %u %u %s %s -> 0 (%d)", u(port), u(slot), shown(path), shown(new_name),
             r);
  return request(PS2MC_CMD_SETINFO, r);
}

int ps2mc_delete(int port, int slot, const char* path) {
  const int r = do_delete(port, path);
  if (mc_trace_on) mc_trace("MC", "Delete %u %u %s -> 0 (%d)", u(port), u(slot), shown(path), r);
  return request(PS2MC_CMD_DELETE, r);
}

int ps2mc_format(int port, int slot) {
  const int r = port == 0 ? 0 : PS2MC_NO_CARD;
  if (mc_trace_on) mc_trace("MC", "Format %u %u -> 0 (%d)", u(port), u(slot), r);
  return request(PS2MC_CMD_FORMAT, r);
}

int ps2mc_unformat(int port, int slot) {
  const int r = port == 0 ? 0 : PS2MC_NO_CARD;
  if (mc_trace_on) mc_trace("MC", "Unformat %u %u -> 0 (%d)", u(port), u(slot), r);
  return request(PS2MC_CMD_UNFORMAT, r);
}

int ps2mc_get_ent_space(int port, int slot, const char* path) {
  if (mc_trace_on) mc_trace("MC", "GetEntSpace %u %u %s -> 0 (64)", u(port), u(slot), shown(path));
  return request(PS2MC_CMD_GETENTSPACE, 64);
}

int ps2mc_ud_check_new_card() {
  if (mc_trace_on) mc_trace("MC", "UdCheckNewCard -> 0");
  return 0;
}
