#include "runtime/memcard/ps2mc.h"

#include <cerrno>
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
// The lock this program holds on its card folder for its whole run (-1: none), and whether the
// folder was found held by another program: the slot is then empty.
int g_lock = -1;
bool g_held_elsewhere = false;

// Names the card keeps for itself in its folder: a file being written (TMP_FILE, the handle and
// the card name), a new save folder being built at the root (NEW_DIR and the card name) and the
// start's write probe (PROBE). Nothing named RESERVED is listed or reachable by a card path; a run
// that ended before finishing its own leaves them to the next start, which removes those shapes
// only.
constexpr char RESERVED[] = ".yrbo-";
constexpr char TMP_FILE[] = ".yrbo-tmp.";
constexpr char NEW_DIR[] = ".yrbo-new.";
constexpr char PROBE[] = ".yrbo-tmp.probe";

// An open card file. One opened for writing is a temporary copy beside the card file: the close
// puts it in place in one rename once its data are on the device, so that a run ended at any
// moment leaves the card file either as it was or whole and new.
struct Handle {
  FILE* f = nullptr;
  bool writing = false;
  bool failed = false;  // a host write failed: the close drops the temporary
  std::string card;     // card path
  std::string shown;    // the card file as messages name it (card folder and card path)
  std::string host;     // the card file
  std::string temp;     // the temporary (writing only)
};
Handle g_files[HANDLES];

// New save folders still being built under a temporary name: the card path the game uses and the
// card path of the temporary. A folder made at the card's root appears under its own name only
// once its icon.sys, the record that makes a folder a save, has been written: the game writes it
// last, so a run ended earlier leaves no half-made save behind.
struct NewDir {
  std::string card, temp, temp_host;
};
std::vector<NewDir> g_new;

int (*g_fault)(const char* op) = nullptr;
struct {
  bool pending;
  int command;
  int result;
} g_last;
int g_info_calls = 0;
// Requests made so far, and the last failure line with the request that said it: the library
// tries a failed call again at once, and the same failure is said once.
unsigned g_requests = 0;
unsigned g_said_at = 0;
std::string g_said;

const char* shown(const char* s) { return s ? s : "?"; }
unsigned u(int v) { return static_cast<unsigned>(v); }

int request(int command, int result) {
  ++g_requests;
  g_last.pending = true;
  g_last.command = command;
  g_last.result = result;
  return 0;
}

// Only port 0 has a card, and only while its folder is not another program's.
bool no_card(int port) { return port != 0 || g_held_elsewhere; }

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

// The card path without doubled or trailing separators.
std::string normal_card(const char* card) {
  std::string c;
  for (const char* p = card; *p; ++p)
    if (*p != '/' || c.empty() || c.back() != '/') c += *p;
  if (c.size() > 1 && c.back() == '/') c.pop_back();
  return c;
}

// The host path of a card path; false when it is longer than HOST_PATH_MAX - 1 characters, leads
// out of the card folder through a symbolic link or names one of the card's own temporaries. A
// path into a new save folder still being built leads into its temporary.
bool host_of_card(const char* card, char* out, size_t size) {
  std::string c = normal_card(card);
  for (size_t at = 0; (at = c.find('/', at)) != std::string::npos; ++at)
    if (!c.compare(at + 1, sizeof RESERVED - 1, RESERVED)) return false;
  if (!c.compare(0, sizeof RESERVED - 1, RESERVED)) return false;
  for (const NewDir& n : g_new)
    if (!c.compare(0, n.card.size(), n.card) &&
        (c.size() == n.card.size() || c[n.card.size()] == '/')) {
      c = n.temp + c.substr(n.card.size());
      break;
    }
  return plat_path_inside(out, size < HOST_PATH_MAX ? size : HOST_PATH_MAX, g_card_dir, c.c_str());
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
std::string base_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A failure line of the request being made, said once for the tries of the same call in a row.
void say_failure(const std::string& line) {
  const bool again = line == g_said && g_said_at + 1 == g_requests;
  g_said = line;
  g_said_at = g_requests;
  if (!again) plat_log("%s", line.c_str());
}

// A host failure the game only sees as a failed card call: one line naming the host's error.
void host_error(const char* what, const std::string& host, int err) {
  say_failure("mc: cannot " + std::string(what) + " " + host + ": " + std::strerror(err ? err : EIO));
}

// Tests make a host step fail with an error of their choice (or end the run there).
int fault(const char* op) { return g_fault ? g_fault(op) : 0; }

// Removes a file, or a folder with everything in it, following no link: 0, or the host's error
// that kept it.
int remove_tree(const std::string& path) {
  if (plat_remove_file(path.c_str()) == 0) return 0;
  int err = errno;
  std::vector<PlatRawEntry> list;
  if (plat_dir_list_nofollow(path.c_str(), false, &list) == 0) {
    for (const PlatRawEntry& e : list) remove_tree(path + "/" + e.name);
    if (plat_rmdir(path.c_str()) == 0) return 0;
    err = errno;
  }
  return err ? err : EIO;
}

// Whether name is a temporary of a card file: TMP_FILE, a handle number as the card writes it,
// '.', and the card file's name.
bool temp_file_name(const std::string& name) {
  const size_t at = sizeof TMP_FILE - 1;
  if (name.compare(0, at, TMP_FILE)) return false;
  size_t end = at;
  while (end < name.size() && end - at < 3 && name[end] >= '0' && name[end] <= '9') ++end;
  const std::string handle = name.substr(at, end - at);
  return !handle.empty() && handle == std::to_string(std::atoi(handle.c_str())) &&
         std::atoi(handle.c_str()) < HANDLES && end + 1 < name.size() && name[end] == '.';
}

// Whether an entry found in the card folder is one of the shapes the card makes itself.
bool card_leftover(const PlatRawEntry& e, int depth) {
  if (e.kind == PlatEntryKind::file) return temp_file_name(e.name) || (depth == 0 && e.name == PROBE);
  return e.kind == PlatEntryKind::dir && depth == 0 && !e.name.compare(0, sizeof NEW_DIR - 1, NEW_DIR) &&
         e.name.size() > sizeof NEW_DIR - 1;
}

// Removes what a run that ended while writing left in the card folder, and nothing else: other
// names of the card's own form stay as they are (and out of the game's reach).
void sweep(const std::string& dir, int depth) {
  std::vector<PlatRawEntry> list;
  if (depth > 8 || plat_dir_list_nofollow(dir.c_str(), depth == 0, &list) != 0) return;
  for (const PlatRawEntry& e : list) {
    const std::string path = dir + "/" + e.name;
    if (card_leftover(e, depth)) {
      const int err = remove_tree(path);
      if (err)
        plat_log("mc: cannot remove %s, left unfinished by an earlier run: %s", path.c_str(), std::strerror(err));
      else
        plat_log("mc: removed %s, left unfinished by an earlier run", path.c_str());
    } else if (e.kind == PlatEntryKind::dir && e.name.compare(0, sizeof RESERVED - 1, RESERVED)) {
      sweep(path, depth + 1);
    }
  }
}

// Clears what an ended run left, then says at start when the card folder cannot hold a save,
// rather than only at the game's first write.
void check_card_folder() {
  PlatStat st;
  int err = 0;
  if (plat_stat(g_card_dir, &st) != 0)
    err = errno ? errno : ENOENT;
  else if (!st.is_dir)
    err = ENOTDIR;
  if (!err) {
    // Before the probe: a full disk is when leftovers matter most.
    sweep(g_card_dir, 0);
    const std::string probe = std::string(g_card_dir) + "/" + PROBE;
    errno = 0;
    FILE* f = plat_fopen_file(probe.c_str(), PlatOpen::create);
    if (!f || std::fputc(0, f) == EOF || plat_fsync_file(f) != 0) err = errno ? errno : EIO;
    if (f) std::fclose(f);
    plat_remove_file(probe.c_str());
  }
  if (err == ENOSPC || err == EDQUOT)
    plat_log("mc: card folder %s is full: saves can be loaded but not written", g_card_dir);
  else if (err)
    plat_log("mc: card folder %s cannot be used: %s", g_card_dir, std::strerror(err));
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

Handle* handle_of(int handle) {
  return handle >= 0 && handle < HANDLES && g_files[handle].f ? &g_files[handle] : nullptr;
}
FILE* handle_file(int handle) {
  const Handle* h = handle_of(handle);
  return h ? h->f : nullptr;
}

// Copies the rest of from into to and goes back to the start of to: 0, or the host's error.
int copy_into(FILE* from, FILE* to) {
  char buf[65536];
  errno = 0;
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, from);
    if (n > 0 && std::fwrite(buf, 1, n, to) != n) return errno ? errno : EIO;
    if (n < sizeof buf) {
      if (std::ferror(from)) return errno ? errno : EIO;
      break;
    }
  }
  if (std::fflush(to) != 0 || std::fseek(to, 0, SEEK_SET) != 0) return errno ? errno : EIO;
  return 0;
}

// A temporary beside the card file host, with the card file's permissions and, when copy is set,
// its contents; null with errno (*not_regular when the card file is no regular file).
FILE* open_temp(const std::string& host, const std::string& temp, bool exists, bool copy, bool* not_regular) {
  // An existing card file must take writes itself (a file the host keeps read-only stays so).
  FILE* old = exists ? plat_fopen_file(host.c_str(), PlatOpen::update, not_regular) : nullptr;
  if (exists && !old) return nullptr;
  FILE* f = plat_fopen_file(temp.c_str(), PlatOpen::create);
  int err = f ? 0 : errno;
  if (!err && old && plat_copy_mode(old, f) != 0) err = errno;
  if (!err && copy) err = copy_into(old, f);
  if (old) std::fclose(old);
  if (!err) return f;
  if (f) {
    std::fclose(f);
    plat_remove_file(temp.c_str());
  }
  errno = err;
  return nullptr;
}

// Builds a new folder at the card's root under its temporary name; 0, or -1 with errno.
int make_new_save_dir(const std::string& card, const char* host) {
  for (const NewDir& n : g_new)
    if (n.card == card) {
      errno = EEXIST;
      return -1;
    }
  if (plat_exists(host)) {
    errno = EEXIST;
    return -1;
  }
  const std::string temp = "/" + std::string(NEW_DIR) + card.substr(1);
  char temp_host[HOST_PATH_MAX];
  if (!plat_path_inside(temp_host, sizeof temp_host, g_card_dir, temp.c_str())) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (plat_mkdir_new(temp_host) != 0) return -1;
  g_new.push_back({card, temp, temp_host});
  return 0;
}

// A name put in place whose folder entry may still be lost to a power cut: the call fails.
void unsynced(const std::string& what, const char* folder, int err) {
  plat_log("mc: %s is in place, but %s could not be synced: %s", what.c_str(), folder, std::strerror(err ? err : EIO));
}

// Puts a new save folder in place under its own name once it is whole.
int publish(const std::string& card_dir) {
  for (size_t i = 0; i < g_new.size(); ++i) {
    if (g_new[i].card != card_dir) continue;
    char from[HOST_PATH_MAX], to[HOST_PATH_MAX];
    const bool ok = plat_path_inside(from, sizeof from, g_card_dir, g_new[i].temp.c_str()) &&
                    plat_path_inside(to, sizeof to, g_card_dir, card_dir.c_str());
    int err = fault("publish");
    if (!err && (!ok || plat_rename_noreplace(from, to) != 0)) err = ok ? errno : ENAMETOOLONG;
    if (err) {
      host_error("put in place the save folder", std::string(g_card_dir) + card_dir, err);
      return PS2MC_FAILED;
    }
    // In place under its own name from here on, whatever the sync says.
    g_new.erase(g_new.begin() + static_cast<long>(i));
    if (plat_fsync_dir(g_card_dir) != 0) {
      unsynced(to, "the card folder", errno);
      return PS2MC_FAILED;
    }
    return 0;
  }
  return 0;
}

// Ends a handle: a written file takes the card file's place once its data are on the device; a
// failure at any step leaves the card file as it was and the close fails.
int finish(Handle& h) {
  if (!h.writing) {
    std::fclose(h.f);
    h = Handle();
    return 0;
  }
  int err = 0;
  const char* what = "write";
  if (h.failed) {
    err = -1;  // reported when the write failed
  } else if ((err = fault("fsync")) != 0 || plat_fsync_file(h.f) != 0) {
    err = err ? err : errno;
  }
  if (std::fclose(h.f) != 0 && !err) err = errno;
  if (!err && ((err = fault("rename")) != 0 || plat_rename_replace(h.temp.c_str(), h.host.c_str()) != 0)) {
    err = err ? err : errno;
    what = "replace";
  }
  if (err) {
    plat_remove_file(h.temp.c_str());
    if (err > 0) host_error(what, h.shown, err);
    h = Handle();
    return PS2MC_FAILED;
  }
  const std::string card = h.card, host = h.host, shown = h.shown;
  h = Handle();
  if ((err = fault("dirsync")) != 0 || plat_fsync_dir(parent_of(host).c_str()) != 0) {
    unsynced(shown, "its folder", err ? err : errno);
    return PS2MC_FAILED;
  }
  if (base_of(card) == "icon.sys") return publish(parent_of(card));
  return 0;
}

int do_open(int port, const char* path, int mode) {
  if (no_card(port) || !path) return PS2MC_NO_CARD;
  char card[HOST_PATH_MAX], host[HOST_PATH_MAX];
  const bool ok = card_path(path, card, sizeof card) && host_of_card(card, host, sizeof host);
  if (mode & PS2MC_MKDIR) {
    const std::string c = ok ? normal_card(card) : "";
    errno = 0;
    const int made = !ok                                 ? -1
                     : c.size() > 1 && parent_of(c) == "/" ? make_new_save_dir(c, host)
                                                           : plat_mkdir_new(host);
    const int err = errno;
    plat_log("mc: mkdir %s -> %d", path, made);
    if (made != 0 && ok && err != EEXIST) host_error("create the folder", g_card_dir + c, err);
    return made == 0 ? 0 : PS2MC_FAILED;
  }
  int h = -1;
  for (int i = 0; i < HANDLES && h < 0; ++i)
    if (!g_files[i].f) h = i;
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
  Handle& hd = g_files[h];
  hd = Handle();
  hd.writing = std::strcmp(how, "rb") != 0;
  hd.card = normal_card(card);
  hd.shown = std::string(g_card_dir) + hd.card;
  hd.host = host;
  errno = 0;
  // A pipe or a device in place of a card file is refused, never waited on.
  bool not_regular = false;
  if (!hd.writing) {
    hd.f = plat_fopen_file(host, PlatOpen::read, &not_regular);
  } else {
    hd.temp = parent_of(hd.host) + "/" + TMP_FILE + std::to_string(h) + "." + base_of(hd.host);
    hd.f = open_temp(hd.host, hd.temp, exists, std::strcmp(how, "rb+") == 0, &not_regular);
  }
  const int err = errno;
  const int r = hd.f ? h : PS2MC_FAILED;
  plat_log("mc: open %s mode %x -> %d", path, u(mode), r);
  if (!hd.f) {
    if (not_regular)
      say_failure("mc: " + hd.shown + " is not a regular file");
    else
      host_error("open", hd.shown, err);
    hd = Handle();
  }
  return r;
}

int do_chdir(int port, const char* path, char* previous) {
  if (no_card(port) || !path) return PS2MC_NO_CARD;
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
  if (no_card(port) || !pattern) return PS2MC_NO_CARD;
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
        if (!e.name.compare(0, sizeof RESERVED - 1, RESERVED)) continue;
        if (match(names, e.name.c_str()))
          put_entry(&table[count++], e.name.c_str(), e.mtime, e.is_dir ? 0 : e.size, e.is_dir);
      }
    }
  }
  plat_log("mc: getdir %s -> %d", pattern, count);
  return count;
}

int do_delete(int port, const char* path) {
  if (no_card(port) || !path) return PS2MC_NO_CARD;
  char card[HOST_PATH_MAX], host[HOST_PATH_MAX];
  // The card's own folder is never removed.
  if (!card_path(path, card, sizeof card) || is_card_root(card) ||
      !host_of_card(card, host, sizeof host))
    return PS2MC_FAILED;
  if (plat_remove_file(host) == 0) return 0;
  if (plat_rmdir(host) != 0) return PS2MC_FAILED;
  const std::string c = normal_card(card);
  for (size_t i = 0; i < g_new.size(); ++i)
    if (g_new[i].card == c) g_new.erase(g_new.begin() + static_cast<long>(i));
  return 0;
}

bool plain_name(const char* name) {
  return *name && std::strcmp(name, ".") && std::strcmp(name, "..") && !std::strchr(name, '/') &&
         !std::strchr(name, '\\');
}

int do_rename(int port, const char* path, const char* new_name) {
  if (no_card(port) || !path || !new_name) return PS2MC_NO_CARD;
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
  if (plat_rename_noreplace(from, to) != 0) return PS2MC_FAILED;
  // A new save folder renamed by the game is in place under its new name.
  const std::string c = normal_card(card);
  for (size_t i = 0; i < g_new.size(); ++i)
    if (g_new[i].card == c) g_new.erase(g_new.begin() + static_cast<long>(i));
  return 0;
}

// Drops what is unfinished, as a run that ends here would leave it: files open for writing keep
// their old contents, new save folders not yet whole go.
void drop_unfinished() {
  for (Handle& h : g_files) {
    if (h.f) std::fclose(h.f);
    if (h.writing) plat_remove_file(h.temp.c_str());
    h = Handle();
  }
  for (const NewDir& n : g_new) remove_tree(n.temp_host);
  g_new.clear();
}

void unlock() {
  plat_unlock_folder(g_lock);
  g_lock = -1;
}

// Holds the card folder for this program's run; false when another program holds it. A folder
// this program holds already stays held (tests set the card up again and again).
bool hold_card_folder() {
  if (g_lock >= 0 && plat_lock_is_on(g_lock, g_card_dir)) return true;
  unlock();
  if (plat_lock_folder(g_card_dir, &g_lock) == 0) return true;
  if (errno != EWOULDBLOCK) return true;  // no folder (said next) or no locks on this file system
  plat_log("mc: card folder %s is held by another program: no memory card in the slot", g_card_dir);
  return false;
}

// Directory "/", no open files, nothing pending, the next GetInfo reports a new card.
void reset_state() {
  std::snprintf(g_cur, sizeof g_cur, "/");
  drop_unfinished();
  g_last = {};
  g_info_calls = 0;
}

}  // namespace

void ps2mc_init(const char* root) {
  reset_state();
  // A run that ends (its last frame, or a fatal error) leaves no temporary in the card folder.
  static const bool at_exit = std::atexit(drop_unfinished) == 0;
  (void)at_exit;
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
  g_held_elsewhere = false;
  if (!g_card_dir[0]) {
    unlock();
    return;
  }
  if (!hold_card_folder()) {
    // Another program's card: nothing of it is read, removed or written.
    g_held_elsewhere = true;
    g_card_dir[0] = 0;
    return;
  }
  check_card_folder();
}

void ps2mc_set_fault_for_test(int (*fault)(const char* op)) { g_fault = fault; }

void ps2mc_reset_for_test() {
  g_card_dir[0] = 0;
  g_card_set = false;
  g_held_elsewhere = false;
  reset_state();
  unlock();
}

const char* ps2mc_card_dir() { return g_card_set ? g_card_dir : nullptr; }

int ps2mc_mc_init() {
  if (mc_trace_on) mc_trace("MC", "Init -> 0");
  return 0;
}

int ps2mc_get_info(int port, int slot, int* type, int* free, int* formatted) {
  const bool first = g_info_calls++ == 0;
  int r;
  if (!no_card(port)) {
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
  Handle* h = handle_of(handle);
  const int r = h ? finish(*h) : PS2MC_FAILED;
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
  Handle* h = handle_of(handle);
  // After a failed write the file is given up: nothing more goes into it.
  if (h && data && length >= 0 && !h->failed) {
    // A write straight after a read needs a positioning call in between.
    std::fseek(h->f, 0, SEEK_CUR);
    const size_t want = static_cast<size_t>(length);
    errno = 0;
    int err = fault("write");
    // An injected failure stops half-way, as a full disk does.
    const size_t n = std::fwrite(data, 1, err ? want / 2 : want, h->f);
    if (!err && n != want) err = errno ? errno : EIO;
    // Data left in the stream's buffer could still fail to reach the file: flushed now.
    if (!err) err = fault("flush");
    if (std::fflush(h->f) != 0 && !err) err = errno ? errno : EIO;
    if (err) {
      h->failed = true;
      host_error("write", h->shown, err);
    } else {
      r = length;
    }
  }
  if (mc_trace_on) mc_trace("MC", "Write %u %u -> 0 (%d)", u(handle), u(length), r);
  return request(PS2MC_CMD_WRITE, r);
}

int ps2mc_flush(int handle) {
  Handle* h = handle_of(handle);
  int r = PS2MC_FAILED;
  if (h && !h->failed) {
    int err = fault("flush");
    if (!err && std::fflush(h->f) != 0) err = errno ? errno : EIO;
    if (err) {
      h->failed = true;
      host_error("write", h->shown, err);
    } else {
      r = 0;
    }
  }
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
  const int r = no_card(port) ? PS2MC_NO_CARD : 0;
  if (mc_trace_on) mc_trace("MC", "Format %u %u -> 0 (%d)", u(port), u(slot), r);
  return request(PS2MC_CMD_FORMAT, r);
}

int ps2mc_unformat(int port, int slot) {
  const int r = no_card(port) ? PS2MC_NO_CARD : 0;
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
