/*
 * Wraps POSIX file calls for building paths, reading metadata, listing folders, opening, locking
 * and replacing files. plat_path_join turns backslashes into slashes, and plat_path_inside builds
 * on it to refuse paths that leave a folder through ".." or a link. The stream-opening calls share
 * fopen_regular, which keeps regular files only. The rename and sync calls first ask one
 * process-wide test hook, which can make them fail with a chosen errno.
 */
#include "runtime/plat/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
std::string g_program_override;
// Kept apart from the string, so that an empty override still counts as set and makes
// plat_program_path fail.
bool g_has_override = false;
}  // namespace

void plat_set_program_path_for_test(const char* path) {
  g_has_override = path != nullptr;
  g_program_override = path ? path : "";
}

int plat_program_path(char* out, size_t size) {
  if (!out || size == 0) return -1;
  if (g_has_override) {
    if (g_program_override.empty() || g_program_override.size() >= size) return -1;
    std::memcpy(out, g_program_override.c_str(), g_program_override.size() + 1);
    return 0;
  }
  ssize_t n = readlink("/proc/self/exe", out, size);
  // readlink adds no terminator and cuts silently. A result that fills the whole buffer may be cut
  // and leaves no room for the zero, so it counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return -1;
  }
  out[n] = 0;
  return 0;
}

void plat_path_slashes(char* s) {
  for (; s && *s; ++s)
    if (*s == '\\') *s = '/';
}

// Joins with a single slash between the parts: "data\" and "/maps\a" give "data/maps/a". An empty
// or null b adds nothing, not even the slash.
char* plat_path_join(char* out, size_t size, const char* a, const char* b) {
  if (!out || size == 0) return out;
  size_t n = 0;
  auto put = [&](char c) {
    // Holds the last byte back for the terminator and drops what does not fit without telling the
    // caller.
    if (n + 1 < size) out[n++] = c;
  };
  for (const char* p = a; p && *p; ++p) put(*p == '\\' ? '/' : *p);
  if (b && *b) {
    if (n == 0 || out[n - 1] != '/') put('/');
    const char* q = b;
    while (*q == '/' || *q == '\\') ++q;
    for (; *q; ++q) put(*q == '\\' ? '/' : *q);
  }
  out[n] = 0;
  return out;
}

bool plat_path_absolute(const char* path) { return path && path[0] == '/'; }

int plat_stat(const char* path, PlatStat* st) {
  struct stat s;
  // stat follows links, so the answer describes the target and a dangling link counts as missing.
  if (!path || stat(path, &s) != 0) return -1;
  if (st) {
    st->is_dir = S_ISDIR(s.st_mode);
    st->size = static_cast<uint64_t>(s.st_size);
    st->mtime = static_cast<int64_t>(s.st_mtime);
    st->is_file = S_ISREG(s.st_mode);
    st->dev = static_cast<uint64_t>(s.st_dev);
    st->ino = static_cast<uint64_t>(s.st_ino);
  }
  return 0;
}

bool plat_exists(const char* path) { return plat_stat(path, nullptr) == 0; }

bool plat_is_dir(const char* path) {
  PlatStat st;
  return plat_stat(path, &st) == 0 && st.is_dir;
}

int plat_mkdir(const char* path) {
  if (mkdir(path, 0755) == 0) return 0;
  // An existing folder is success, also when someone else created it just before; an existing file
  // is not.
  return plat_is_dir(path) ? 0 : -1;
}

bool plat_name_match(const char* pat, const char* name, bool fold_case) {
  auto same = [fold_case](char a, char b) {
    if (!fold_case) return a == b;
    // The casts matter: tolower is undefined for negative values, which a plain char above 127 can
    // be.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  // Iterative wildcard match with one backtrack point for the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pat == '*') {
      star = pat++;
      resume = name;
    } else if (*pat && (*pat == '?' || same(*pat, *name))) {
      ++pat;
      ++name;
    } else if (star) {
      // On a mismatch the last star takes one more character and matching restarts behind it. For
      // "*ab" against "aab", the star first takes nothing and 'b' fails on the second 'a'; then it
      // takes one 'a' and "ab" matches.
      pat = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*') ++pat;
  return *pat == 0;
}

int plat_dir_list(const char* dir, const char* pattern, std::vector<PlatDirEntry>* out) {
  DIR* d = opendir(dir);
  if (!d) return -1;
  // Cleared only after the folder opened, so a failed call leaves the caller's list as it was.
  out->clear();
  std::string base = dir;
  while (struct dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    if (pattern && !plat_name_match(pattern, e->d_name)) continue;
    PlatDirEntry ent{e->d_name, false, 0, 0};
    PlatStat st;
    std::string full = base + "/" + e->d_name;
    // An entry that cannot be examined, such as a dangling link, stays in the list with size and
    // time zero.
    if (plat_stat(full.c_str(), &st) == 0) {
      ent.is_dir = st.is_dir;
      ent.size = st.size;
      ent.mtime = st.mtime;
    }
    out->push_back(std::move(ent));
  }
  closedir(d);
  // readdir returns names in no fixed order; sorting makes the result repeatable.
  std::sort(out->begin(), out->end(),
            [](const PlatDirEntry& x, const PlatDirEntry& y) { return x.name < y.name; });
  return 0;
}

int plat_dir_list_nofollow(const char* dir, bool dir_may_be_link, std::vector<PlatRawEntry>* out) {
  out->clear();
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (dir_may_be_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  // On success the DIR owns fd and closedir closes it; only the failure branch may close it by
  // hand.
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return -1;
  }
  while (struct dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    PlatRawEntry ent{e->d_name, PlatEntryKind::other, 0};
    struct stat s;
    // Looked up relative to the open folder, so renaming the folder meanwhile does not matter.
    // Links are not followed and keep the kind other.
    if (fstatat(fd, e->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(s.st_mode)) ent.kind = PlatEntryKind::dir;
      if (S_ISREG(s.st_mode)) {
        ent.kind = PlatEntryKind::file;
        ent.size = static_cast<uint64_t>(s.st_size);
      }
    }
    out->push_back(std::move(ent));
  }
  closedir(d);
  std::sort(out->begin(), out->end(), [](const PlatRawEntry& x, const PlatRawEntry& y) { return x.name < y.name; });
  return 0;
}

namespace {
// Opens path with flags, never blocking on a pipe or a device, and keeps it only when it is a
// regular file: null with errno set otherwise (EISDIR for a folder, *not_regular set for a pipe,
// a device or a socket).
std::FILE* fopen_regular(const char* path, int flags, const char* how, bool* not_regular) {
  if (not_regular) *not_regular = false;
  const int fd = path ? open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666) : -1;
  if (fd < 0) return nullptr;
  struct stat s;
  int err = 0;
  if (fstat(fd, &s) != 0) {
    err = errno;
  } else if (S_ISDIR(s.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(s.st_mode)) {
    err = EINVAL;
    if (not_regular) *not_regular = true;
  } else if (fcntl(fd, F_SETFL, 0) != 0) {
    err = errno;
  }
  // F_SETFL has cleared O_NONBLOCK by now and leaves the access mode alone. From here a successful
  // fdopen owns fd, and fclose will close it.
  std::FILE* f = err ? nullptr : fdopen(fd, how);
  if (!f) {
    // close may change errno, so the first error is kept and put back afterwards.
    err = err ? err : errno;
    close(fd);
    errno = err;
  }
  return f;
}
}  // namespace

std::FILE* plat_fopen_regular(const char* path) {
  return fopen_regular(path, O_RDONLY | O_NOFOLLOW, "rb", nullptr);
}

bool plat_path_has_dotdot(const char* path) {
  for (const char* p = path; p && *p;) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    // Only a whole part counts: "a\..\b" is caught, while "a/..b" passes.
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
    p = *end ? end + 1 : end;
  }
  return false;
}

namespace {
// Whether path, as far as it exists, resolves to root or below it (root already resolved).
bool resolves_under(const char* root, std::string path) {
  for (;;) {
    struct stat s;
    // lstat sees the link itself, so a dangling link reaches realpath and is refused instead of
    // being trimmed off as a missing name.
    if (lstat(path.c_str(), &s) == 0) {
      char real[PATH_MAX];
      if (!realpath(path.c_str(), real)) return false;  // a dangling link or a loop
      const size_t n = std::strlen(root);
      if (std::strncmp(real, root, n) != 0) return false;
      // A matching prefix is not enough: root "/a/b" also starts "/a/bc", where real[4] is 'c' and
      // the test fails. The root folder "/" already ends in its slash and needs its own case.
      return real[n] == 0 || real[n] == '/' || (n == 1 && root[0] == '/');
    }
    if (errno != ENOENT) return false;
    // Missing: what the call may create lands in the deepest folder that exists.
    while (!path.empty() && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return false;
    // Drops the last part and tries again: "/r/x/y" becomes "/r/x". When the only slash is the
    // first character, it stays, leaving "/".
    path.resize(slash == 0 ? 1 : slash);
  }
}
}  // namespace

// On success out holds the joined path as written, not the resolved one; on failure it is
// untouched. The folder must exist, but the end of rel need not. A null rel names the folder
// itself.
bool plat_path_inside(char* out, size_t size, const char* folder, const char* rel) {
  if (!out || size == 0 || !folder || plat_path_has_dotdot(rel)) return false;
  // Joined one byte wider than the limit, so that a path that fits exactly is told from a cut one.
  std::string joined(size + 1, '\0');
  plat_path_join(joined.data(), joined.size(), folder, rel);
  joined.resize(std::strlen(joined.c_str()));
  // With size 8 the buffer takes 8 characters: 7 pass, while 8 or a longer path cut to 8 are
  // refused.
  if (joined.size() >= size) return false;
  char root[PATH_MAX];
  if (!realpath(folder, root) || !resolves_under(root, joined)) return false;
  std::memcpy(out, joined.c_str(), joined.size() + 1);
  return true;
}

// Unlike plat_mkdir, this fails when the name already exists, so success means this call made the
// folder.
int plat_mkdir_new(const char* path) { return path && mkdir(path, 0755) == 0 ? 0 : -1; }

int plat_remove_file(const char* path) { return path && unlink(path) == 0 ? 0 : -1; }

int plat_rmdir(const char* path) { return path && rmdir(path) == 0 ? 0 : -1; }

namespace {
int (*g_sync_hook)(const char*, const char*, const char*) = nullptr;

// What the test hook says of a call: 0 to make it, else the error it fails with (errno set).
int hooked(const char* call, const char* path, const char* to = nullptr) {
  const int err = g_sync_hook ? g_sync_hook(call, path ? path : "", to) : 0;
  if (err) errno = err;
  return err;
}

// The path an open file was opened by (for the test hook only).
std::string fd_path(int fd) {
  char link[64], out[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, out, sizeof out - 1);
  return n > 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
}
}  // namespace

void plat_set_sync_hook_for_test(int (*hook)(const char*, const char*, const char*)) {
  g_sync_hook = hook;
}

int plat_rename_replace(const char* from, const char* to) {
  if (!from || !to) {
    errno = EINVAL;
    return -1;
  }
  if (hooked("rename", from, to)) return -1;
  return rename(from, to) == 0 ? 0 : -1;
}

int plat_fsync_file(std::FILE* f) {
  if (!f) {
    errno = EBADF;
    return -1;
  }
  // fsync only covers what the kernel has, so the stream's own buffer must be flushed first.
  if (std::fflush(f) != 0) return -1;
  if (g_sync_hook && hooked("fsync", fd_path(fileno(f)).c_str())) return -1;
  return fsync(fileno(f)) == 0 ? 0 : -1;
}

std::FILE* plat_fopen_file(const char* path, PlatOpen how, bool* not_regular) {
  if (how == PlatOpen::read) return fopen_regular(path, O_RDONLY, "rb", not_regular);
  if (how == PlatOpen::update) return fopen_regular(path, O_RDWR, "rb+", not_regular);
  // O_NOFOLLOW makes a link in the last position fail, so that its target is not truncated.
  return fopen_regular(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, "wb+", not_regular);
}

int plat_copy_mode(std::FILE* from, std::FILE* to) {
  struct stat s;
  if (!from || !to) {
    errno = EBADF;
    return -1;
  }
  if (fstat(fileno(from), &s) != 0) return -1;
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644
  // becomes 0644.
  return fchmod(fileno(to), s.st_mode & 07777) == 0 ? 0 : -1;
}

int plat_lock_folder(const char* dir, int* handle) {
  const int fd = dir ? open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) return -1;
  // Fails at once instead of waiting when the lock is held. The lock belongs to this open
  // descriptor, so a second call in the same process is refused too, and closing the handle
  // releases it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  *handle = fd;
  return 0;
}

void plat_unlock_folder(int handle) {
  if (handle >= 0) close(handle);
}

bool plat_lock_is_on(int handle, const char* dir) {
  struct stat a, b;
  // Compares device and inode, which shows whether dir still names the locked folder after a
  // rename or replacement.
  return handle >= 0 && dir && fstat(handle, &a) == 0 && stat(dir, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

int plat_fsync_dir(const char* dir) {
  if (hooked("dirsync", dir)) return -1;
  const int fd = dir ? open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) return -1;
  int r = fsync(fd);
  const int err = errno;
  close(fd);
  // Some file systems cannot sync a folder and answer with these errors; that counts as success.
  if (r != 0 && (err == EINVAL || err == ENOTSUP)) r = 0;
  errno = err;
  return r == 0 ? 0 : -1;
}

int plat_rename_noreplace(const char* from, const char* to) {
  if (!from || !to) return -1;
  if (hooked("rename-noreplace", from, to)) return -1;
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // Only a missing feature leads to the fallback; other errors, such as an existing target, are
  // final.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without the flag: a hard link fails on an existing name, then the old name goes.
  // Folders cannot be linked; for them the existence test is the best there is.
  if (plat_is_dir(from)) {
    if (plat_exists(to)) return -1;
    return rename(from, to) == 0 ? 0 : -1;
  }
  if (link(from, to) != 0) return -1;
  if (unlink(from) != 0) {
    // The old name could not be removed, so the new one is taken back and the file does not keep
    // both.
    unlink(to);
    return -1;
  }
  return 0;
}

void plat_local_time(int64_t seconds, PlatLocalTime* out) {
  if (!out) return;
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (!localtime_r(&t, &tm)) std::memset(&tm, 0, sizeof tm);
  out->sec = tm.tm_sec;
  out->min = tm.tm_min;
  out->hour = tm.tm_hour;
  out->mday = tm.tm_mday;
  // tm counts months from 0 and years from 1900. If the conversion fails, the zeroed tm yields
  // month 1, year 1900 and day 0.
  out->month = tm.tm_mon + 1;
  out->year = tm.tm_year + 1900;
}
