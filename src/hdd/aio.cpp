/*
 * Runs blocking file calls on a worker thread, one at a time, through a single shared request
 * record. A posting call packs its arguments into words, and AioPost claims the record, fills it
 * and signals the request semaphore. The thread then makes the call, stores the result, frees the
 * record and signals the done semaphore, which AioCmdSync takes. AioInit must run before anything
 * is posted.
 */
#include "src/hdd/aio.h"

#include <cstring>

#include "lib/sdk/file.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/log/log.h"
#include "runtime/plat/gptr.h"

namespace {
constexpr int STACK_SIZE = 8 * 1024;

AioSt aio;
int __semaReq = -1;
int __semaDone = -1;
int __idThread = -1;
alignas(16) uint8_t __stack[STACK_SIZE];

void* ptr(uint32_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); }
int sint(uint32_t w) { return static_cast<int>(w); }
uint32_t word(int v) { return static_cast<uint32_t>(v); }
// Null stays 0 instead of going through the address conversion, so ptr() turns it back into null.
template <class T>
uint32_t word(T* p) {
  return p ? gaddr(p) : 0;
}

// The second name of a two-name call.
const char* second_name() { return aio.path + std::strlen(aio.path) + 1; }

// Each case reads the argument words in the order its posting call packed them; a read, for
// example, takes descriptor, buffer address and length from a[0] to a[2].
int run(int command) {
  const char* p = aio.path;
  const uint32_t* a = aio.arg;
  switch (command) {
    case AIO_OPEN: return sceOpen(p, sint(a[0]), sint(a[1]));
    case AIO_CLOSE: return sceClose(sint(a[0]));
    case AIO_READ: return sceRead(sint(a[0]), ptr(a[1]), sint(a[2]));
    case AIO_WRITE: return sceWrite(sint(a[0]), ptr(a[1]), sint(a[2]));
    case AIO_LSEEK: return sceLseek(sint(a[0]), sint(a[1]), sint(a[2]));
    case AIO_LSEEK64:
      // The 64-bit offset travels as two words, low first: a[1] = 0 and a[2] = 1 give 4294967296.
      // The returned position is cut to an int.
      return static_cast<int>(
          sceLseek64(sint(a[0]), static_cast<int64_t>(uint64_t(a[2]) << 32 | a[1]), sint(a[3])));
    case AIO_CHSTAT: return sceChstat(p, ptr(a[0]), a[1]);
    case AIO_GETSTAT: return sceGetstat(p, ptr(a[0]));
    case AIO_RENAME: return sceRename(p, second_name());
    case AIO_REMOVE: return sceRemove(p);
    case AIO_READLINK: return sceReadlink(p, static_cast<char*>(ptr(a[0])), a[1]);
    case AIO_SYMLINK: return sceSymlink(p, second_name());
    case AIO_CHDIR: return sceChdir(p);
    case AIO_MKDIR: return sceMkdir(p, sint(a[0]));
    case AIO_RMDIR: return sceRmdir(p);
    case AIO_DOPEN: return sceDopen(p);
    case AIO_DCLOSE: return sceDclose(sint(a[0]));
    case AIO_DREAD: return sceDread(sint(a[0]), ptr(a[1]));
    case AIO_SYNC: return sceSync(p, sint(a[0]));
    case AIO_FORMAT: return sceFormat(p, second_name(), ptr(a[0]), sint(a[1]));
    case AIO_MOUNT: return sceMount(p, second_name(), sint(a[0]), ptr(a[1]), sint(a[2]));
    case AIO_UMOUNT: return sceUmount(p);
    case AIO_DEVCTL: return sceDevctl(p, sint(a[0]), ptr(a[1]), a[2], ptr(a[3]), a[4]);
    case AIO_IOCTL2: return sceIoctl2(sint(a[0]), sint(a[1]), ptr(a[2]), a[3], ptr(a[4]), a[5]);
    case AIO_CDSEARCHFILE: return sceCdSearchFile(static_cast<sceCdlFILE*>(ptr(a[0])), p);
    default:
      plat_log("aio: unknown i/o operation.");
      return -1;
  }
}

void __Aio_Thread(void*) {
  for (;;) {
    // A failed wait ends the thread; otherwise it would spin and run stale requests.
    if (ps2_WaitSema(__semaReq) < 0) ps2_ExitThread();
    aio.result = run(aio.cmd);
    aio.last_cmd = aio.cmd;
    // Cleared only after result and last_cmd are stored, and before the done signal, so a woken
    // waiter finds the record free and its outcome complete.
    aio.cmd = 0;
    ps2_SignalSema(__semaDone);
  }
}

int make_sema() {
  EeSemaParam p{};
  p.init_count = 0;
  p.max_count = 1;
  return ps2_CreateSema(&p);
}
}  // namespace

// The semaphores and the cleared record must exist before the thread starts, because its first act
// is to wait for a request.
int AioInit(int priority) {
  __semaReq = make_sema();
  __semaDone = make_sema();
  std::memset(&aio, 0, sizeof aio);
  EeThreadParam t{};
  t.entry = __Aio_Thread;
  t.stack = __stack;
  t.stack_size = STACK_SIZE;
  t.initial_priority = priority;
  __idThread = ps2_CreateThread(&t);
  ps2_StartThread(__idThread, nullptr);
  return 0;
}

int AioPost(int command, const char* path, const char* path2, const uint32_t* args, int count) {
  // Both names and their NULs must fit before anything is posted.
  const size_t n1 = path ? std::strlen(path) + 1 : 1;
  // A missing first name still takes one byte for its NUL, while a missing second takes none.
  // "pfs0:" with "x" needs 6 + 2 = 8 bytes.
  const size_t n2 = path2 ? std::strlen(path2) + 1 : 0;
  if (n1 + n2 > sizeof aio.path || count < 0 || count > AIO_ARGS) {
    plat_log("aio: path of operation %d does not fit %d bytes", command, AIO_PATH_SIZE);
    return -1;
  }
  // Testing and claiming cmd with interrupts off keeps two callers from both finding it 0.
  // Interrupts come back on only if they were on before.
  const int was = DIntr();
  if (aio.cmd != 0) {
    const int pending = aio.cmd;
    if (was) EIntr();
    plat_log("aio: overlapped operation %d, while %d", command, pending);
    return -pending;
  }
  aio.cmd = static_cast<uint8_t>(command);
  if (was) EIntr();
  std::memset(aio.path, 0, n1 + n2);
  if (path) std::memcpy(aio.path, path, n1);
  if (path2) std::memcpy(aio.path + n1, path2, n2);
  std::memset(aio.arg, 0, sizeof aio.arg);
  if (count) std::memcpy(aio.arg, args, sizeof(uint32_t) * size_t(count));
  // Signalled last: the thread sleeps until now, so it cannot see a half-filled record. Names were
  // copied, but buffers went by address and must stay valid until the call is done.
  ps2_SignalSema(__semaReq);
  return 0;
}

int AioOpen(const char* path, int flags, int mode) {
  const uint32_t a[] = {word(flags), word(mode)};
  return AioPost(AIO_OPEN, path, nullptr, a, 2);
}
int AioClose(int fd) {
  const uint32_t a[] = {word(fd)};
  return AioPost(AIO_CLOSE, nullptr, nullptr, a, 1);
}
int AioRead(int fd, void* buffer, int length) {
  const uint32_t a[] = {word(fd), word(buffer), word(length)};
  return AioPost(AIO_READ, nullptr, nullptr, a, 3);
}
int AioWrite(int fd, const void* buffer, int length) {
  const uint32_t a[] = {word(fd), word(buffer), word(length)};
  return AioPost(AIO_WRITE, nullptr, nullptr, a, 3);
}
int AioGetstat(const char* path, void* status) {
  const uint32_t a[] = {word(status)};
  return AioPost(AIO_GETSTAT, path, nullptr, a, 1);
}
int AioFormat(const char* path, const char* block_device, void* arg, int arg_length) {
  const uint32_t a[] = {word(arg), word(arg_length)};
  // An empty name still writes a NUL after the path, so second_name() finds "" and not bytes left
  // by an earlier request.
  return AioPost(AIO_FORMAT, path, block_device ? block_device : "", a, 2);
}
int AioDevctl(const char* path, int command, void* arg, int arg_length, void* buffer,
              int buffer_length) {
  const uint32_t a[] = {word(command), word(arg), word(arg_length), word(buffer),
                        word(buffer_length)};
  return AioPost(AIO_DEVCTL, path, nullptr, a, 5);
}
int AioCdSearchFile(const char* path, sceCdlFILE* record) {
  const uint32_t a[] = {word(record)};
  return AioPost(AIO_CDSEARCHFILE, path, nullptr, a, 1);
}

int AioCmdSync(int mode, int* command, int* result) {
  int rc;
  if (mode == 0) {
    ps2_WaitSema(__semaDone);
    rc = 1;
  } else if (mode == 1) {
    rc = ps2_PollSema(__semaDone) >= 0 ? 1 : 0;
  } else {
    return -1;
  }
  // After a wait, cmd is already cleared, so last_cmd names the finished call. While a poll finds
  // a call pending, result still holds the previous call's value.
  if (command) *command = (mode == 1 && aio.cmd) ? aio.cmd : aio.last_cmd;
  if (result) *result = aio.result;
  return rc;
}
