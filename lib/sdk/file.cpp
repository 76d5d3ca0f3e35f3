/*
 * Passes open, close, read, write, seek and status calls to the host file services and returns
 * their results. The remaining calls touch no file: a few report success, and the others answer
 * PS2F_ENODEV.
 */
#include "lib/sdk/file.h"

#include <cstdint>
#include <cstring>

#include "runtime/fileio/ps2f.h"

namespace {
// The address a game buffer has for the game (game memory lies below 2 GB).
uint32_t addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

// The optional arguments after flags are not read.
int sceOpen(const char* name, int flags, ...) { return ps2f_open(name, flags); }
int sceClose(int fd) { return ps2f_close(fd); }
int sceRead(int fd, void* buffer, int size) {
  // The address goes along with the pointer, as the service takes both. A negative size would
  // arrive as a very large unsigned one.
  return ps2f_read(fd, buffer, static_cast<uint32_t>(size), addr(buffer));
}
int sceWrite(int fd, const void* buffer, int size) {
  return ps2f_write(fd, buffer, static_cast<uint32_t>(size), addr(buffer));
}
int sceLseek(int fd, int offset, int whence) { return ps2f_lseek(fd, offset, whence); }
int64_t sceLseek64(int fd, int64_t offset, int whence) { return ps2f_lseek64(fd, offset, whence); }
int sceGetstat(const char* name, void* status) { return ps2f_getstat(name, status); }
// These three have no effect here and return 0, so a caller that checks for errors carries on.
int sceFsReset() { return 0; }
int sceSync(const char*, int) { return 0; }
int sceChdir(const char*) { return 0; }

// The whole && chain is the condition of the ?: operator. A null name fails its first test, so
// strcmp is never given a null pointer.
int sceDevctl(const char* name, int command, const void*, unsigned int, void*, unsigned int) {
  // The only device control the game sends is the network adaptor's; it is answered as done.
  return name && !std::strcmp(name, "dev9x:") && command == 0x4402 ? 0 : PS2F_ENODEV;
}

int sceIoctl2(int, int, void*, unsigned int, void*, unsigned int) { return PS2F_ENODEV; }
int sceChstat(const char*, void*, unsigned int) { return PS2F_ENODEV; }
int sceRename(const char*, const char*) { return PS2F_ENODEV; }
int sceRemove(const char*) { return PS2F_ENODEV; }
int sceReadlink(const char*, char*, unsigned int) { return PS2F_ENODEV; }
int sceSymlink(const char*, const char*) { return PS2F_ENODEV; }
int sceMkdir(const char*, int) { return PS2F_ENODEV; }
int sceRmdir(const char*) { return PS2F_ENODEV; }
int sceDopen(const char*) { return PS2F_ENODEV; }
int sceDclose(int) { return PS2F_ENODEV; }
int sceDread(int, void*) { return PS2F_ENODEV; }
int sceFormat(const char*, const char*, void*, int) { return PS2F_ENODEV; }
int sceMount(const char*, const char*, int, void*, int) { return PS2F_ENODEV; }
int sceUmount(const char*) { return PS2F_ENODEV; }
