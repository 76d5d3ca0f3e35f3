// Host file system: program path, path joining, file status, folders and sorted listings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Separator of host paths; console-style text uses '\' and is turned into this.
constexpr char PLAT_SEP = '/';

// Full path of the running program into out; 0 on success, -1 when it cannot be had or does not fit.
int plat_program_path(char* out, size_t size);
// Tests point the program path elsewhere (nullptr restores the real one).
void plat_set_program_path_for_test(const char* path);

// Turns every '\' of s into '/'.
void plat_path_slashes(char* s);
// out = a + '/' + b with '\' in b turned into '/'; cut to size - 1 bytes. Returns out.
char* plat_path_join(char* out, size_t size, const char* a, const char* b);
// True for a path that starts at the file-system root.
bool plat_path_absolute(const char* path);

struct PlatStat {
  bool is_dir;
  uint64_t size;
  int64_t mtime;  // seconds since the epoch
  bool is_file;   // a regular file (not a device, pipe or socket)
  uint64_t dev, ino;  // identity of the file or folder: equal for two paths to the same one
};
// 0 and *st filled when the path exists; -1 otherwise, errno telling why.
int plat_stat(const char* path, PlatStat* st);
bool plat_exists(const char* path);
bool plat_is_dir(const char* path);
// Creates one folder; 0 when created or already a folder, -1 otherwise.
int plat_mkdir(const char* path);

struct PlatDirEntry {
  std::string name;
  bool is_dir;
  uint64_t size;
  int64_t mtime;
};
// Match of name against a pattern with '*' (any run) and '?' (one character); case-insensitive
// unless fold_case is false.
bool plat_name_match(const char* pattern, const char* name, bool fold_case = true);
// Entries of dir whose names match pattern ("." and ".." never listed), sorted by name
// (byte order) so that runs repeat on every machine. -1 when the folder cannot be read.
int plat_dir_list(const char* dir, const char* pattern, std::vector<PlatDirEntry>* out);

// An entry as it stands in its folder, a symbolic link not followed: a folder, a regular file, or
// anything else (a link, a pipe, a device, a socket).
enum class PlatEntryKind { dir, file, other };
struct PlatRawEntry {
  std::string name;
  PlatEntryKind kind;
  uint64_t size;  // regular files only, else 0
};
// Entries of dir ("." and ".." never listed) sorted by name in byte order, following no link: dir
// itself must be a folder, and not a link unless dir_may_be_link. -1 when it cannot be read so.
int plat_dir_list_nofollow(const char* dir, bool dir_may_be_link, std::vector<PlatRawEntry>* out);
// Opens path for reading only when it is a regular file reached without following a link at its
// last component; never blocks on a pipe or a device. Null otherwise.
std::FILE* plat_fopen_regular(const char* path);

// True when some component of path ('/' or '\' between components) is "..": such a path can
// climb out of the folder it is joined to.
bool plat_path_has_dotdot(const char* path);
// out = folder + '/' + rel for a path that must stay inside folder. False when rel has a ".."
// component, when the joined path does not fit in size - 1 characters, or when a symbolic link on
// the way leads out of folder: the deepest part of the path that exists must resolve to folder or
// below it, and a dangling link counts as leading out (a create would follow it).
bool plat_path_inside(char* out, size_t size, const char* folder, const char* rel);
// Creates one folder; 0 only when it was created here (an existing one gives -1).
int plat_mkdir_new(const char* path);
// Removes a file (never a folder); 0 or -1.
int plat_remove_file(const char* path);
// Removes an empty folder; 0 or -1.
int plat_rmdir(const char* path);
// Renames from to to, failing with -1 (and changing nothing) when to exists already; 0 on success.
int plat_rename_noreplace(const char* from, const char* to);
// Renames from to to, replacing a file of that name in one step; 0, or -1 with errno set.
int plat_rename_replace(const char* from, const char* to);
// Flushes f and has the system put its data on the device; 0, or -1 with errno set.
int plat_fsync_file(std::FILE* f);
// Has the system put a folder's entries (names made, renamed or removed) on the device; 0, or -1
// with errno set. A file system that cannot sync a folder counts as success.
int plat_fsync_dir(const char* dir);
// Tests see each call that puts data or names on the device before it is made: call is "fsync"
// (path: the file), "dirsync" (the folder), "rename" or "rename-noreplace" (path to to). A
// non-zero errno value returned makes that call fail with it, unmade. Null: none.
void plat_set_sync_hook_for_test(int (*hook)(const char* call, const char* path, const char* to));

// How plat_fopen_file opens: an existing file to read ("rb") or to update ("rb+"), or a file made
// or emptied to be written, never through a symbolic link at its last component ("wb+").
enum class PlatOpen { read, update, create };
// Opens a regular file so that a pipe or a device in its place can never block the open: null
// with errno set otherwise (EISDIR for a folder), *not_regular (when given) telling a pipe, a
// device or a socket from the other failures.
std::FILE* plat_fopen_file(const char* path, PlatOpen how, bool* not_regular = nullptr);
// Gives the file `to` the permission bits of the file `from`; 0, or -1 with errno set.
int plat_copy_mode(std::FILE* from, std::FILE* to);

// Takes an advisory lock on a folder, held until plat_unlock_folder (and kept from programs
// started from this one): 0 and *handle, or -1 with errno set, EWOULDBLOCK when another program
// (or another lock of this one) holds it.
int plat_lock_folder(const char* dir, int* handle);
void plat_unlock_folder(int handle);
// Whether the lock handle is on the folder dir, whatever path names it.
bool plat_lock_is_on(int handle, const char* dir);

struct PlatLocalTime {
  int sec, min, hour;
  int mday;   // 1-31
  int month;  // 1-12
  int year;   // e.g. 2024
};
// Seconds since the epoch as local calendar time.
void plat_local_time(int64_t seconds, PlatLocalTime* out);
