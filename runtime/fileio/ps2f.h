// Console file and CD services: cdrom0: files are read-only views of the disc image, host0: files
// live under the root's port/host folder, CD sector reads go straight to the disc image. Every
// call is complete when it returns. Results are console codes (below).
#pragma once
#include <cstdint>

// Console error codes of the file calls.
constexpr int PS2F_ENOENT = -2;
constexpr int PS2F_EIO = -5;
constexpr int PS2F_EBADF = -9;
constexpr int PS2F_ENODEV = -19;
constexpr int PS2F_EINVAL = -22;
constexpr int PS2F_EMFILE = -24;
constexpr int PS2F_EROFS = -30;

// Console open flags.
constexpr int PS2F_RDONLY = 1;
constexpr int PS2F_WRONLY = 2;
constexpr int PS2F_RDWR = 3;
constexpr int PS2F_APPEND = 0x100;
constexpr int PS2F_CREAT = 0x200;

// The console's CD file record as filled by the search.
struct Ps2CdFile {
  uint32_t lsn;
  uint32_t size;
  char name[16];
  uint8_t date[8];
};
static_assert(sizeof(Ps2CdFile) == 32);

// Size of the console's file status record (mode at 0, size at 8).
constexpr int PS2F_STAT_SIZE = 64;

// Sets the host folder behind host0: (null means ".") and closes every descriptor of both tables.
void ps2f_init(const char* host_dir);
// The host folder behind host0:.
const char* ps2f_host_dir();

// ---- EE descriptors 3..31 (1 and 2 are the console's standard output and error) ----
int ps2f_open(const char* path, int flags);
int ps2f_close(int fd);
// trace_addr is the buffer's address as the caller sees it (trace lines only).
int ps2f_read(int fd, void* buffer, uint32_t length, uint32_t trace_addr);
int ps2f_write(int fd, const void* data, uint32_t length, uint32_t trace_addr);
int ps2f_lseek(int fd, int32_t offset, int whence);
int64_t ps2f_lseek64(int fd, int64_t offset, int whence);
// status: PS2F_STAT_SIZE bytes, may be null.
int ps2f_getstat(const char* path, void* status);
int ps2f_fd_valid(int fd);

// ---- EE CD calls ----
int ps2f_cd_init(int mode);
int ps2f_cd_sync(int mode);
int ps2f_cd_syncs(int mode);
int ps2f_cd_disk_ready(int mode);
int ps2f_cd_get_error();
int ps2f_cd_mmode();
int ps2f_cd_tray_req(int request, uint32_t* count);
int ps2f_cd_read(uint32_t lsn, uint32_t count, void* buffer, uint32_t trace_addr);
int ps2f_cd_search_file(const char* path, Ps2CdFile* record);

// ---- IOP descriptors 1..15 (disc files only) ----
int ps2f_iop_open(const char* path, int flags);
int ps2f_iop_close(int fd);
int ps2f_iop_read(int fd, void* buffer, uint32_t length, uint32_t trace_addr);
int ps2f_iop_lseek(int fd, int32_t offset, int whence);
int ps2f_iop_fd_info(int fd, uint32_t* lsn, uint32_t* size);
int ps2f_iop_cd_read(uint32_t lsn, uint32_t count, void* buffer, uint32_t trace_addr,
                     int callback);
int ps2f_iop_cd_sync(int mode);
int ps2f_iop_cd_search_file(const char* path, uint32_t* lsn, uint32_t* size);
