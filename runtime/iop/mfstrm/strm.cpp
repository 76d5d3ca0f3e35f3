// One stream: its source (a run of disc sectors, a disc file or a host file), whole-sector reads
// into its ring buffer, completion, looping, seeking and closing. No locks here: the pool's
// operations (mstrm.cpp) hold the stream lock around these.
#include <algorithm>
#include <cstring>

#include "runtime/iop/mfstrm/mfstrm.h"
#include "runtime/iop/mfstrm/strm_int.h"

namespace mfstrm {

// Takes one stream from open to close. An open call sets source and size, strm_Read reserves a
// ring block and starts the drive or hands the job to the host thread, and strm_Polling or
// strm_Sync picks up the end. The status steers this: 1 ready after an open or seek, 2 and 3 a
// read starting and in flight, 4 ready for the next, 6 end of data, 7 closed. The host request and
// the disc flags are shared by all streams, so only one read may be out at a time.
int s_iCdvdEndReading = 0;
int s_iCdvdPending = 0;
int s_iHostThreadId = -1;
int s_iSemaHost = -1;
int s_iSyncSemaHost = -1;
HostRead s_HostRead{};

const char* const s_CdPrefix[3] = {"cdrom:", "cdrom0:", "cdrom1:"};

namespace {

constexpr uint32_t kThreadAttr = 0x2000000;
// On the IOP the lower number runs first. At 24 this thread goes ahead of the reader's 25, so it
// has taken s_iSyncSemaHost before the reader can poll it.
constexpr int kHostThreadPriority = 24;
constexpr uint32_t kHostThreadStack = 0x1000;

int dev(const StrmInfo* s) { return static_cast<int>(s->flags & kDevMask); }
bool busy(const StrmInfo* s) { return s->status == 2 || s->status == 3; }
int round_sector(int n) { return static_cast<int>((static_cast<int64_t>(n) + kSector - 1) & ~int64_t{kSector - 1}); }

void set_error(StrmInfo* s, int code) {
  s->flags = (s->flags & ~kErrMask) | ((static_cast<uint32_t>(code) << kErrShift) & kErrMask);
}

void error_line(const char* function, const char* format, int value) {
  iopk::Printf("%s : ERROR!!! ", function);
  iopk::Printf(format, value);
}

// A source is open: state 1 with the buffer emptied, or 0 without a buffer.
int opened(StrmInfo* s) {
  if (s->buffer) {
    // Data left from the previous source must not be offered as part of the new one.
    sbuf_ClearData(s->buffer);
    s->status = 1;
  } else {
    // strm_AttachStreamBuffer raises this to 1 when a buffer comes later.
    s->status = 0;
  }
  return 1;
}

// Steps 2 and 3 of a completion: position, loop, end of data, the block committed.
void complete(StrmInfo* s) {
  s->position += s->read_size;
  // strm_Read cuts reads at loop_end, so the position lands on it. With a loop from 4096 to 20480,
  // a 4096-byte read at 16384 ends at 20480 and the position returns to 4096.
  if ((s->flags & kLooping) && s->position >= s->loop_end) {
    s->position = s->loop_start;
    // The jump that uses up the count is still made; after it the stream runs on past loop_end.
    if (s->loop_count > 0 && --s->loop_count == 0) s->flags &= ~kLooping;
    // Files keep their own file pointer, which has to follow the jump. Disc reads work out their
    // sector from position each time.
    if (dev(s) == kDevHost || dev(s) == kDevHdd) iopk::Lseek(s->source, s->offset + s->loop_start, 0);
  }
  // Tested after the loop, so a loop_end at the very end of the source does not end the stream.
  if (s->position >= s->size) {
    s->flags |= kEndOfData;
    s->status = 6;
  } else {
    s->status = 4;
  }
  // Commits the block in the end state too, so the last bytes still reach the consumer.
  sbuf_FreeReadBlock(s->buffer);
}

int read_cdvd(StrmInfo* s, uint32_t dst, int n, int wait) {
  if (busy(s)) return 0;
  // The drive delivers whole sectors, so 5000 counts as 6144 and position can pass size at the
  // end.
  s->read_size = round_sector(n);
  s->status = 2;
  iopk::CdSync(0);
  // With source 1000 and position 6144 the read starts at sector 1003.
  const uint32_t lsn = static_cast<uint32_t>(s->source) + static_cast<uint32_t>(s->position / kSector);
  const uint32_t sectors = static_cast<uint32_t>(s->read_size / kSector);
  // Raised before the command, because the completion callback may come before CdRead returns and
  // would be ignored without it.
  s_iCdvdPending = 1;
  if (iopk::CdRead(lsn, sectors, iopk::Ptr(dst), s->rmode)) {
    s->status = 3;
    set_error(s, 0);
    if (wait) {
      iopk::CdSync(0);
      // The completion is handled right here, so a callback that comes later must not report it
      // again.
      s_iCdvdPending = 0;
      complete(s);
    }
    return 1;
  }
  s_iCdvdPending = 0;
  int err = iopk::CdGetError();
  if (!err && iopk::CdStatus() == 1) err = kErrCoverOpen;
  // The drive may name no cause (a run past the disc's end): still a read error, so that the
  // EE hears of it and the reader tries again.
  if (!err) err = kErrRead;
  set_error(s, err);
  s->read_size = 0;
  // State 4 keeps the stream eligible, so a later pass of the reader can repeat the read.
  s->status = 4;
  error_line("_strm_ReadCdvd", "sceCdRead() is failed...err=%d\n", err);
  return 0;
}

// Completion of a host read once the host thread has let go of its busy lock.
int host_done(StrmInfo* s) {
  if (s_HostRead.result < 0) {
    s->status = 4;
    // Results are negative on failure and the code is kept as a positive number: -5 is stored as
    // 5.
    set_error(s, -s_HostRead.result);
    return 1;
  }
  complete(s);
  return 0;
}

int read_host(StrmInfo* s, uint32_t dst, int n, int wait) {
  if (busy(s)) {
    error_line("_strm_ReadHost", "status == %d\n", s->status);
    return 0;
  }
  s->read_size = n;
  s->status = 2;
  // A read of zero bytes tests the descriptor, so a bad one is reported here and the host thread
  // is not involved.
  const int probe = iopk::Read(s->source, iopk::Ptr(dst), 0);
  if (probe < 0) {
    error_line("_strm_ReadHost", "read() is failed...ret=%d\n", probe);
    set_error(s, -probe);
    s->read_size = 0;
    s->status = 4;
    return 0;
  }
  // Filled in before the signal, as the host thread reads the request as soon as it wakes.
  s_HostRead = HostRead{0, s->source, dst, n};
  iopk::SignalSema(s_iSemaHost);
  s->status = 3;
  set_error(s, 0);
  if (wait) {
    // Taking the busy lock and giving it straight back only waits for the host thread to finish;
    // holding on to it would block the next read.
    iopk::WaitSema(s_iSyncSemaHost);
    iopk::SignalSema(s_iSyncSemaHost);
    host_done(s);
  }
  return 1;
}

void host_thread(void*) {
  for (;;) {
    if (iopk::WaitSema(s_iSemaHost) < 0) iopk::ExitThread();
    // Held for the length of the read, which is how strm_Polling and strm_Sync can tell whether it
    // is still running.
    iopk::WaitSema(s_iSyncSemaHost);
    const int r = iopk::Read(s_HostRead.fd, iopk::Ptr(s_HostRead.dst), static_cast<uint32_t>(std::max(s_HostRead.size, 0)));
    s_HostRead.result = r;
    if (r < 0) iopk::Printf("read() is failed...ret=%d\n", r);
    // The busy lock is released before the reader is woken, or its poll would find the read still
    // running.
    iopk::SignalSema(s_iSyncSemaHost);
    iopk::SignalSema(g_iUpdateSema);
  }
}

int open_cdvd(StrmInfo* s, const char* path, const char* function, bool ranged, int offset, int size) {
  if (busy(s)) {
    iopk::Printf("%s : ERROR!!! ", function);
    iopk::Printf("読み込み処理中なのでアタッチできません\n");
    return 0;
  }
  // Cleared before the search, so a file that is not found leaves the stream without a source.
  s->flags &= ~kAttached;
  iopk::CdlFILE f{};
  if (!iopk::CdSearchFile(&f, path)) {
    iopk::Printf("%s : ERROR!!! ", function);
    iopk::Printf("File not found... fname = %s\n", path);
    iopk::CdGetError();
    return 0;
  }
  s->source = static_cast<int32_t>(f.lsn);
  s->size = static_cast<int32_t>(f.size);
  s->position = s->offset = 0;
  if (ranged) {
    s->source += offset / kSector;
    // Cuts the range at the file's end, in 64 bits because the file size is unsigned.
    s->size = static_cast<int32_t>(std::min<int64_t>(size, int64_t{f.size} - offset));
    s->offset = offset;
  }
  s->flags = (s->flags & ~(kDevMask | kEndOfData)) | kDevDisc | kAttached;
  return opened(s);
}

int open_host(StrmInfo* s, const char* name, bool ranged, int offset, int size) {
  // Waits for any read and closes the old descriptor, which would be lost when source is
  // overwritten.
  if (s->flags & kAttached) strm_Close(s);
  char path[256];
  std::strncpy(path, name, sizeof path - 1);
  // strncpy writes no terminator when the name fills the space; longer names are cut to 255
  // characters.
  path[sizeof path - 1] = 0;
  s->flags &= ~kAttached;
  const int fd = iopk::Open(path, 1);
  if (fd < 0) return 0;
  // Seeking to the end yields the length, and the pointer is set back to the start below.
  const int length = iopk::Lseek(fd, 0, 2);
  s->source = fd;
  s->size = length;
  s->position = s->offset = 0;
  const uint32_t kind = std::strncmp(path, "pfs0", 4) == 0 || std::strncmp(path, "hdd0", 4) == 0 ? kDevHdd : kDevHost;
  s->flags = (s->flags & ~(kDevMask | kEndOfData)) | kind | kAttached;
  iopk::Lseek(fd, 0, 0);
  if (ranged) {
    s->size = std::min(size, length - offset);
    s->offset = offset;
    // Position counts from the start of the range, so the file pointer starts at offset and later
    // seeks add it again.
    iopk::Lseek(fd, offset, 0);
  }
  return opened(s);
}

int open_name(StrmInfo* s, const char* name, bool ranged, int offset, int size) {
  if (!s || !name) return 0;
  const char* rest = name;
  bool disc = false;
  for (const char* prefix : s_CdPrefix) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(rest, prefix, n) == 0) {
      // Only the part after the prefix goes to the disc search. Host and hard disk names keep
      // their prefix, since Open needs it to find the device.
      rest += n;
      disc = true;
    }
  }
  if (disc) return open_cdvd(s, rest, ranged ? "_strm_OpenCdvdOffset" : "_strm_OpenCdvd", ranged, offset, size);
  return open_host(s, name, ranged, offset, size);
}

}  // namespace

void strm_ResetState() {
  s_iCdvdEndReading = s_iCdvdPending = 0;
  s_iHostThreadId = s_iSemaHost = s_iSyncSemaHost = -1;
  s_HostRead = HostRead{};
}

int strm_ErrorCode(const StrmInfo* s) { return s ? static_cast<int>((s->flags & kErrMask) >> kErrShift) : 0; }

int strm_Init() {
  // Each object is made only if it does not exist yet, so a call after a partial failure goes on
  // with what is there.
  if (s_iSemaHost < 0) {
    const iopk::SemaParam p{0, 0, 0, 1};
    s_iSemaHost = iopk::CreateSema(&p);
  }
  if (s_iSyncSemaHost < 0) {
    // Starts at 1, meaning that no host read is running; the request semaphore starts at 0 so that
    // the thread sleeps.
    const iopk::SemaParam p{0, 0, 1, 1};
    s_iSyncSemaHost = iopk::CreateSema(&p);
  }
  if (s_iSemaHost < 0 || s_iSyncSemaHost < 0) {
    error_line("strm_Init", "Cannot create semaphore... ret=%d\n", s_iSemaHost < 0 ? s_iSemaHost : s_iSyncSemaHost);
    return 0;
  }
  if (s_iHostThreadId < 0) {
    const iopk::ThreadParam p{kThreadAttr, 0, host_thread, kHostThreadStack, kHostThreadPriority};
    const int id = iopk::CreateThread(&p);
    if (id <= 0 || iopk::StartThread(id, nullptr) < 0) {
      error_line("strm_Init", "Cannot create Host/HDD read thread... ret=%d\n", id);
      if (id > 0) iopk::DeleteThread(id);
      return 0;
    }
    s_iHostThreadId = id;
  }
  return 1;
}

void strm_Quit() {
  // The thread goes before the semaphores it waits on.
  if (s_iHostThreadId >= 0) {
    iopk::TerminateThread(s_iHostThreadId);
    iopk::DeleteThread(s_iHostThreadId);
    s_iHostThreadId = -1;
  }
  if (s_iSemaHost >= 0) iopk::DeleteSema(s_iSemaHost);
  if (s_iSyncSemaHost >= 0) iopk::DeleteSema(s_iSyncSemaHost);
  s_iSemaHost = s_iSyncSemaHost = -1;
}

StrmInfo* strm_InitInfo(StrmInfo* s) {
  if (!s) return nullptr;
  // The links belong to the pool's lists, so they survive the reset.
  const int16_t next = s->next, prev = s->prev;
  *s = StrmInfo{};
  s->next = next;
  s->prev = prev;
  s->source = -1;
  s->priority = 0x4000;
  return s;
}

int strm_AttachStreamBuffer(StrmInfo* s, StrmBuffInfo* b) {
  if (!s || s->status == 1 || busy(s)) return 0;
  s->buffer = b;
  // The reader refills once the data falls to three quarters of the ring or less: 49152 for 65536
  // bytes. The product is formed in 64 bits to avoid overflow.
  s->reload = static_cast<int32_t>(static_cast<int64_t>(sbuf_GetBufferSize(b)) * 75 / 100);
  s->flags |= kReadAllowed;
  if (s->flags & kAttached) s->status = 1;
  return 1;
}

StrmInfo* strm_DetachStreamBuffer(StrmInfo* s) {
  if (!s || s->status == 1 || busy(s)) return nullptr;
  s->buffer = nullptr;
  s->status = 0;
  return s;
}

int strm_SetReloadSize(StrmInfo* s, int size) {
  if (!s) return 0;
  s->reload = size;
  return 1;
}

int strm_SetPriority(StrmInfo* s, uint16_t priority) {
  if (!s) return 0;
  s->priority = priority;
  return 1;
}

int strm_GetPriority(const StrmInfo* s) { return s ? s->priority : -1; }

int strm_SetReadStart(StrmInfo* s, int flag) {
  if (!s) return 0;
  if (flag) s->flags |= kReadAllowed;
  else s->flags &= ~kReadAllowed;
  return 1;
}

int strm_OpenSector(StrmInfo* s, int lsn, int size) {
  if (!s) return 0;
  if (busy(s)) {
    iopk::Printf("%s : ERROR!!! ", "strm_OpenSector");
    iopk::Printf("処理中なのでセクタを割り当てられません･･･\n");
    return 0;
  }
  s->source = lsn;
  s->size = size;
  s->position = s->offset = 0;
  s->flags = (s->flags & ~(kDevMask | kEndOfData)) | kDevDisc | kAttached;
  return opened(s);
}

int strm_OpenFile(StrmInfo* s, const char* name) { return open_name(s, name, false, 0, 0); }

int strm_OpenFileOffset(StrmInfo* s, const char* name, int offset, int size) {
  return open_name(s, name, true, offset, size);
}

int strm_Close(StrmInfo* s) {
  if (!s) return 0;
  // A read in flight still uses the descriptor and the ring, so it has to end first.
  strm_Sync(s);
  // Disc sources hold no descriptor. The status and flag tests keep a second close from closing
  // the same number again.
  if ((dev(s) == kDevHost || dev(s) == kDevHdd) && s->status != 7 && (s->flags & kAttached) && s->source >= 0)
    iopk::Close(s->source);
  s->source = -1;
  s->size = s->position = s->offset = 0;
  s->loop_start = s->loop_end = s->loop_count = 0;
  s->read_size = 0;
  s->flags &= ~(kDevMask | kEndOfData | kAttached | kLooping);
  s->status = 7;
  return 1;
}

int strm_Read(StrmInfo* s, int size, int wait) {
  // After the end of data nothing is read until a seek or a new open clears the flag.
  if (!s || size <= 0 || !s->buffer || (s->flags & kEndOfData) || busy(s)) return 0;
  int n = static_cast<int>(std::min<int64_t>(size, int64_t{s->size} - s->position));
  if (s->flags & kLooping) n = std::min(n, s->loop_end - s->position);
  if (n <= 0) return 0;
  BlockReq req{0, n};
  if (!sbuf_AllocReadBlock(s->buffer, &req)) return 0;
  // The ring rounds blocks up to sectors, but only the bytes wanted are requested: for 5000 the
  // block is 6144 and n stays 5000. If the block is just 4096, n shrinks to that.
  n = std::min(n, req.size);
  const int ok = dev(s) == kDevDisc ? read_cdvd(s, req.address, n, wait) : read_host(s, req.address, n, wait);
  if (!ok) {
    // Gives up the reservation, or the ring would refuse the next block.
    sbuf_CancelReadBlock(s->buffer);
    return 0;
  }
  return 1;
}

int strm_Polling(StrmInfo* s) {
  if (!s || s->status != 3) return 0;
  if (dev(s) == kDevDisc) {
    if (iopk::CdSync(1)) return 1;
    s_iCdvdPending = 0;
    complete(s);
  } else {
    if (iopk::PollSema(s_iSyncSemaHost) == iopk::KE_SEMA_ZERO) return 1;
    // A successful poll has taken the busy lock, which the host thread needs for its next read.
    iopk::SignalSema(s_iSyncSemaHost);
    if (host_done(s)) return 1;
  }
  if (g_DmaThID >= 0) iopk::ReleaseWaitThread(g_DmaThID);
  return 0;
}

int strm_Sync(StrmInfo* s) {
  if (!s || s->status != 3) return 0;
  if (dev(s) == kDevDisc) {
    iopk::CdSync(0);
    // The status stays 3 here; strm_Polling still has to commit the block. Host reads are
    // completed below.
    return 1;
  }
  iopk::WaitSema(s_iSyncSemaHost);
  iopk::SignalSema(s_iSyncSemaHost);
  host_done(s);
  return 1;
}

int strm_Seek(StrmInfo* s, int position) {
  if (!s || !s->buffer || busy(s)) return 0;
  if (dev(s) == kDevDisc) {
    while (!iopk::CdSeek(static_cast<uint32_t>(s->source + position / kSector))) iopk::WaitNextEvent();
    iopk::CdSync(0);
    s->position = round_sector(position);
  } else {
    iopk::Lseek(s->source, position + s->offset, 0);
    s->position = position;
  }
  // The count is cut to the valid bytes, so asking for the whole buffer size drops everything and
  // brings the read pointer up to the write pointer.
  sbuf_RemoveDataBlock(s->buffer, sbuf_GetBufferSize(s->buffer));
  // A seek to the end or beyond keeps the flag, and strm_Read goes on refusing.
  if (s->position < s->size) s->flags &= ~kEndOfData;
  s->status = 1;
  return 1;
}

int strm_RequiredReading(const StrmInfo* s) {
  if (!s || !(s->flags & kAttached) || !s->buffer) return 0;
  return sbuf_RequiredRead(s->buffer, s->reload);
}

}  // namespace mfstrm
