// Asynchronous I/O thread: an EE thread that carries out one console file call at a time for
// callers that must not block. Posting returns at once; AioCmdSync collects the result.
#pragma once
#include <cstdint>

#include "lib/sdk/cd.h"

constexpr int AIO_PATH_SIZE = 4608;
constexpr int AIO_ARGS = 10;

// I/O commands: the console file call each one runs.
enum AioCommand : int {
  AIO_OPEN = 1, AIO_CLOSE, AIO_READ, AIO_WRITE, AIO_LSEEK, AIO_LSEEK64, AIO_CHSTAT, AIO_GETSTAT,
  AIO_RENAME, AIO_REMOVE, AIO_READLINK, AIO_SYMLINK, AIO_CHDIR, AIO_MKDIR, AIO_RMDIR, AIO_DOPEN,
  AIO_DCLOSE, AIO_DREAD, AIO_SYNC, AIO_FORMAT, AIO_MOUNT, AIO_UMOUNT, AIO_DEVCTL, AIO_IOCTL2,
  AIO_CDSEARCHFILE,
};

// The request record. Calls with two names (rename, symlink, format, mount) keep the second one
// after the first one's NUL in path. Buffers and records travel as 32-bit game addresses.
struct AioSt {
  char path[AIO_PATH_SIZE];
  uint32_t arg[AIO_ARGS];
  uint8_t cmd;       // pending command, 0 = none
  uint8_t last_cmd;  // last finished command
  uint8_t pad[2];
  int32_t result;
};
static_assert(sizeof(AioSt) == 4656);

// Creates the request and done semaphores and the thread at priority, clears the record and
// starts the thread. 0.
int AioInit(int priority);

// Posting calls: 0 when posted; minus the pending command while one is pending (with the line
// "aio: overlapped operation NEW, while PENDING"); -1 when the names do not fit the path buffer.
int AioOpen(const char* path, int flags, int mode);
int AioClose(int fd);
int AioRead(int fd, void* buffer, int length);
int AioWrite(int fd, const void* buffer, int length);
int AioGetstat(const char* path, void* status);
int AioFormat(const char* path, const char* block_device, void* arg, int arg_length);
int AioDevctl(const char* path, int command, void* arg, int arg_length, void* buffer,
              int buffer_length);
int AioCdSearchFile(const char* path, sceCdlFILE* record);
// The common posting path: command, up to two names and up to AIO_ARGS argument words.
int AioPost(int command, const char* path, const char* path2, const uint32_t* args, int count);

// Mode 0 waits for the done semaphore and returns 1; mode 1 polls it once and returns 1 when it
// was taken, else 0; other modes -1. command receives the pending command while one is pending,
// else the last finished one; result the stored result. Each output is written only when given.
int AioCmdSync(int mode, int* command, int* result);
