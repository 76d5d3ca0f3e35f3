// The stream pool: eight streams addressed by index under one module-wide lock, and the reader
// thread that keeps one read in flight for the whole module, for the stream most in need.
#include <algorithm>
#include <cstring>

#include "runtime/iop/mfstrm/mfstrm.h"
#include "runtime/iop/mfstrm/pool.h"
#include "runtime/iop/mfstrm/strm_int.h"
#include "runtime/log/log.h"

namespace mfstrm {

// Hands out stream records, ties each to a ring buffer and a source, and runs the reader that
// fills the rings. Commands that change a stream hold s_SemaID around the strm_ and sbuf_ work,
// then signal g_iUpdateSema when a read may have become possible. The reader thread sleeps on that
// semaphore and runs mstrm_Update, which either completes the read in flight or starts one for the
// neediest stream. The disc callback signals the same semaphore, so the end of one read leads on
// to the next. mstrm_Init has to succeed first, because it creates both semaphores and the thread.
StrmInfo s_StrmInfo[kRecords];
StrmMng s_StrmMng;
int s_SemaID = -1;
int g_iUpdateSema = -1;
int s_MstrmThID = -1;

namespace {

constexpr uint32_t kThreadAttr = 0x2000000;
constexpr int kReaderPriority = 25;
constexpr uint32_t kReaderStack = 0x800;

StrmInfo* at(int i) { return i >= 0 && i < kRecords ? &s_StrmInfo[i] : nullptr; }

// The semaphore has a maximum count of 1 and knows no owner, so code that holds it must not call
// an entry point that takes it again: the thread would wait on itself.
void lock() { iopk::WaitSema(s_SemaID); }
// Takes the lock by polling first, waiting only when it is held.
void lock_poll() {
  if (iopk::PollSema(s_SemaID) < 0) iopk::WaitSema(s_SemaID);
}
void unlock() { iopk::SignalSema(s_SemaID); }
// The count stops at 1, so several wakes before the reader runs merge into one pass. That is
// enough because mstrm_Update looks through the list afresh.
void wake() { iopk::SignalSema(g_iUpdateSema); }

// Bit 0 of flags marks the module as running and bits 1 to 17 hold the error code, so code 5 is
// stored as 10 and shifted back here.
int module_error() { return static_cast<int>((s_StrmMng.flags >> 1) & 0x1FFFF); }
void set_module_error(int code) {
  s_StrmMng.flags = (s_StrmMng.flags & ~(0x1FFFFu << 1)) | ((static_cast<uint32_t>(code) & 0x1FFFF) << 1);
}

// Ascending priority value, then ascending source.
bool sorts_after(const StrmInfo& a, const StrmInfo& b) {
  // Full equality gives false, which makes pool_resort place a record behind its equals.
  return a.priority != b.priority ? a.priority > b.priority : a.source > b.source;
}

void resort(int i) { pool_resort(s_StrmMng.list, s_StrmInfo, i, sorts_after); }

// Copies inside IOP memory; a range that leaves it is skipped with a line.
void iop_copy(uint32_t dst, uint32_t src, int n) {
  if (n <= 0) return;
  // Dropping the top three bits turns cached and uncached addresses into the same RAM offset:
  // 0x80001000 and 0xA0001000 both give 0x1000.
  const uint32_t d = dst & 0x1FFFFFFF, s = src & 0x1FFFFFFF, len = static_cast<uint32_t>(n);
  // The length is compared with the room left after each offset, because a sum of offset and
  // length could wrap in 32 bits.
  if (d >= iopk::kRamSize || s >= iopk::kRamSize || len > iopk::kRamSize - d || len > iopk::kRamSize - s) {
    plat_log("mfstrm: memcpy %08x <- %08x (%x) outside IOP RAM", dst, src, len);
    return;
  }
  std::memmove(iopk::Ram() + d, iopk::Ram() + s, len);
}

// The read in flight on a stream is done and its data committed, so that its buffer can go.
void finish_read(StrmInfo* s) {
  // For a host read strm_Sync also completes the stream. For a disc read it only waits and leaves
  // status 3, which strm_Polling then completes.
  strm_Sync(s);
  if (s->status == 3) strm_Polling(s);
}

int free_locked(int i) {
  StrmInfo* s = at(i);
  // Has to come before the buffer is released, or the drive or the host thread could still be
  // writing into freed memory.
  finish_read(s);
  // A freed record must not keep its source: the next owner would read it.
  if (s->flags & kAttached) strm_Close(s);
  sbuf_FreeStreamBuffer(s->buffer);
  s->buffer = nullptr;
  s->status = 0;
  pool_give(s_StrmMng.list, s_StrmInfo, i);
  return 1;
}

int alloc_with(StrmBuffInfo* (*get)(uint32_t, int), uint32_t address, int size) {
  lock();
  const int i = pool_take(s_StrmMng.list, s_StrmInfo);
  if (i < 0) {
    unlock();
    return -1;
  }
  StrmBuffInfo* b = get(address, size);
  // The record was taken first, so it goes back when no buffer can be had; otherwise each failure
  // would cost one of the eight slots.
  if (!b) {
    pool_give(s_StrmMng.list, s_StrmInfo, i);
    unlock();
    return -1;
  }
  StrmInfo* s = &s_StrmInfo[i];
  strm_AttachStreamBuffer(s, b);
  // The record must own the buffer even if the attach was refused, since free_locked releases it
  // through s->buffer.
  if (!s->buffer) s->buffer = b;
  unlock();
  return i;
}

int attached(const StrmInfo* s) { return s && (s->flags & kAttached); }

// Runs f on stream i under the lock (taken by polling first when `poll`); `missing` for an index
// outside 0..7.
template <class F>
int with_lock(int i, int missing, F f, bool poll = false) {
  StrmInfo* s = at(i);
  if (!s) return missing;
  if (poll) lock_poll();
  else lock();
  // f runs with the lock held, so it may use strm_ and sbuf_ functions but not the locking mstrm_
  // commands.
  const int r = f(s);
  unlock();
  return r;
}

// A valid index may still belong to a free record. Giving that back again would unlink it from the
// wrong list and upset both counts.
bool taken(int i) {
  for (int j = s_StrmMng.list.used_head; j >= 0; j = s_StrmInfo[j].next)
    if (j == i) return true;
  return false;
}

}  // namespace

void mstrm_ResetState() {
  for (auto& s : s_StrmInfo) {
    strm_InitInfo(&s);
    s.next = s.prev = -1;
  }
  // Both list heads are -1, so no record can be taken until mstrm_Init builds the pool.
  s_StrmMng = StrmMng{0, 0, 0, PoolMng{-1, 0, -1, 0}, -1, 0xFFFF};
  s_SemaID = g_iUpdateSema = s_MstrmThID = -1;
}

const StrmInfo* StreamInfo(int i) { return at(i); }
const StrmMng* StreamMng() { return &s_StrmMng; }

int mstrm_Init() {
  if (s_StrmMng.flags & 1) return 0;
  for (auto& s : s_StrmInfo) strm_InitInfo(&s);
  pool_build(s_StrmMng.list, s_StrmInfo, kRecords);
  s_StrmMng.word0 = 0;
  s_StrmMng.flags = 0;
  // Upper limit for one read: 65536 bytes, or 32 sectors.
  s_StrmMng.packet_size = 0x10000;
  s_StrmMng.last_index = -1;
  s_StrmMng.last_priority = 0xFFFF;
  if (!strm_Init()) {
    strm_Quit();
    return 0;
  }
  sbuf_Init();
  // The lock starts free at 1. The wake semaphore starts at 0, so the new thread sleeps until a
  // command signals it.
  const iopk::SemaParam lock_param{0, 0, 1, 1}, wake_param{0, 0, 0, 1};
  s_SemaID = iopk::CreateSema(&lock_param);
  g_iUpdateSema = iopk::CreateSema(&wake_param);
  int th = -1;
  if (s_SemaID > 0 && g_iUpdateSema > 0) {
    const iopk::ThreadParam p{kThreadAttr, 0, _mstrm_Thread, kReaderStack, kReaderPriority};
    th = iopk::CreateThread(&p);
    if (th > 0 && iopk::StartThread(th, nullptr) < 0) {
      iopk::DeleteThread(th);
      // Sends a thread that was created but not started into the common cleanup below, which
      // undoes the earlier steps and lets a later call try again.
      th = -1;
    }
  }
  if (th <= 0) {
    if (s_SemaID > 0) iopk::DeleteSema(s_SemaID);
    if (g_iUpdateSema > 0) iopk::DeleteSema(g_iUpdateSema);
    s_SemaID = g_iUpdateSema = -1;
    sbuf_Quit();
    strm_Quit();
    return 0;
  }
  s_MstrmThID = th;
  s_StrmMng.flags |= 1;
  return 1;
}

void mstrm_Quit() {
  if (!(s_StrmMng.flags & 1)) return;
  // Held until the semaphore is deleted, so the reader cannot be terminated in the middle of the
  // locked part of mstrm_Update.
  lock();
  while (s_StrmMng.list.used_head >= 0) free_locked(s_StrmMng.list.used_head);
  if (s_MstrmThID >= 0) {
    iopk::TerminateThread(s_MstrmThID);
    iopk::DeleteThread(s_MstrmThID);
    s_MstrmThID = -1;
  }
  iopk::DeleteSema(s_SemaID);
  iopk::DeleteSema(g_iUpdateSema);
  s_SemaID = g_iUpdateSema = -1;
  sbuf_Quit();
  strm_Quit();
  s_StrmMng.flags &= ~1u;
}

int mstrm_AllocStream(int size) {
  if (size <= 0 || !(s_StrmMng.flags & 1)) return -1;
  return alloc_with([](uint32_t, int n) { return sbuf_AllocStreamBuffer(n); }, 0, size);
}

int mstrm_AllocStreamSetBuffer(uint32_t address, int size) {
  if (size <= 0 || !(s_StrmMng.flags & 1)) return -1;
  // Rounds down to whole sectors, because the memory belongs to the caller and must not be
  // overrun: 5000 becomes 4096.
  return alloc_with(sbuf_SetStreamBuffer, address, size & 0x7FFFF800);
}

int mstrm_FreeStream(int i) {
  StrmInfo* s = at(i);
  if (!s || !(s_StrmMng.flags & 1)) return 0;
  lock();
  const int r = taken(i) ? free_locked(i) : 0;
  unlock();
  return r;
}

namespace {

// The common tail of the attach commands: priority, place in the list, the reader woken.
int attach_done(int i, int ok, uint16_t priority) {
  // Entered with the lock held by the attach command and releases it itself. The wake comes after
  // the unlock so that the reader does not wake only to block. A failed open leaves priority and
  // list place alone.
  if (ok) {
    s_StrmInfo[i].priority = priority;
    resort(i);
  }
  unlock();
  if (ok) wake();
  return ok;
}

}  // namespace

int mstrm_AttachSector(int i, int lsn, int size, uint16_t priority) {
  StrmInfo* s = at(i);
  if (!s) return 0;
  lock();
  return attach_done(i, strm_OpenSector(s, lsn, size), priority);
}

int mstrm_AttachFile(int i, const char* name, uint16_t priority) {
  StrmInfo* s = at(i);
  if (!s) return 0;
  lock();
  return attach_done(i, strm_OpenFile(s, name), priority);
}

int mstrm_AttachFileOffset(int i, const char* name, uint16_t priority, int offset, int size) {
  StrmInfo* s = at(i);
  if (!s) return 0;
  lock();
  return attach_done(i, strm_OpenFileOffset(s, name, offset, size), priority);
}

int mstrm_DetachFileSector(int i) {
  return with_lock(i, 0, strm_Close);
}

int mstrm_IsAttached(int i) {
  return with_lock(i, 0, [](StrmInfo* s) { return attached(s) ? 1 : 0; });
}

int mstrm_Seek(int i, int position) {
  if (!at(i)) return 0;
  const int r = with_lock(i, 0, [position](StrmInfo* s) { return strm_Seek(s, position); });
  // A seek empties the ring, so the reader has room to fill from the new position.
  wake();
  return r;
}

int mstrm_SetReloadSize(int i, int size) {
  return with_lock(i, -1, [size](StrmInfo* s) { return strm_SetReloadSize(s, size); });
}

int mstrm_SetPriority(int i, uint16_t priority) {
  // Takes effect in the next pass of mstrm_Update, which compares priority values itself and does
  // not rely on list order to find the lowest.
  return with_lock(i, 0, [priority](StrmInfo* s) { return strm_SetPriority(s, priority); });
}

int mstrm_GetPriority(int i) {
  return with_lock(i, -1, strm_GetPriority);
}

int mstrm_SetReadStart(int i, int flag) {
  const int r = with_lock(i, -1, [flag](StrmInfo* s) { return strm_SetReadStart(s, flag); });
  if (r > 0 && flag) wake();
  return r;
}

void mstrm_SetLoopPoint(int i, int start, int end, int count) {
  StrmInfo* s = at(i);
  if (!s) return;
  lock();
  // Loop points move up to a sector boundary, as disc reads can only start there: 3000 becomes
  // 4096. The sum is formed in 64 bits so that values near the top of the range do not overflow.
  s->loop_start = static_cast<int32_t>((static_cast<int64_t>(start) + kSector - 1) & ~int64_t{kSector - 1});
  s->loop_end = static_cast<int32_t>((static_cast<int64_t>(end) + kSector - 1) & ~int64_t{kSector - 1});
  s->loop_count = count;
  // Zero turns looping off. A positive count is used up one jump at a time in complete(), while a
  // negative one is not counted down and loops until changed.
  if (count) s->flags |= kLooping;
  else s->flags &= ~kLooping;
  unlock();
}

int mstrm_SetReadPacketSize(int size) {
  s_StrmMng.packet_size = size;
  return size;
}

int mstrm_SetCdRMode(int i, const uint8_t* mode) {
  if (!mode) return 0;
  return with_lock(i, 0, [mode](StrmInfo* s) {
    std::memcpy(s->rmode, mode, 4);
    return 1;
  });
}

int mstrm_GetAttachDataSize(int i) {
  return with_lock(i, -1, [](StrmInfo* s) { return s->size; });
}

int mstrm_GetRemainSize(int i) {
  // The position moves when a read completes, so bytes already waiting in the ring are not part of
  // this figure.
  return with_lock(i, -1, [](StrmInfo* s) { return s->size - s->position; });
}

int mstrm_GetStreamBufferSize(int i) {
  return with_lock(i, -1, [](StrmInfo* s) { return sbuf_GetBufferSize(s->buffer); }, true);
}

int mstrm_GetValidDataSize(int i) {
  return with_lock(i, -1, [](StrmInfo* s) { return sbuf_GetValidDataSize(s->buffer); }, true);
}

int mstrm_GetValidDataSizeF(int i) {
  StrmInfo* s = at(i);
  // Takes no lock and so does not wait behind a command that holds it; the value may be out of
  // date as soon as it is returned.
  return s ? sbuf_GetValidDataSize(s->buffer) : -1;
}

// An index outside the pool asks for the module's error, which is the code left by the read
// started last.
int mstrm_GetReadError(int i) { return at(i) ? with_lock(i, 0, strm_ErrorCode) : module_error(); }

uint32_t mstrm_GetBufferData(int i, int* size) {
  StrmInfo* s = at(i);
  if (!s || !size) return 0;
  lock();
  BlockReq req{0, *size};
  // The address points into the ring itself and the data stays there until mstrm_ReleaseData. A
  // run that wraps is offered only up to the buffer's end.
  const uint32_t a = sbuf_GetDataBlock(s->buffer, &req);
  *size = req.size;
  unlock();
  return a;
}

int mstrm_GetData(int i, uint32_t dst, int size) {
  StrmInfo* s = at(i);
  if (!s || !dst) return -1;
  lock_poll();
  if (!attached(s)) {
    unlock();
    return -1;
  }
  // Noted before the first removal lowers it, since it decides whether a second step is allowed.
  const int before = sbuf_GetValidDataSize(s->buffer);
  int copied = 0;
  BlockReq req{0, size};
  if (sbuf_GetDataBlock(s->buffer, &req)) {
    iop_copy(dst, req.address, req.size);
    sbuf_RemoveDataBlock(s->buffer, req.size);
    copied = req.size;
    // Goes round the ring's end only if the whole request was there at the start. With 2048 bytes
    // before the end, 4096 valid and 4096 wanted, both halves are copied; with only 3000 valid the
    // call returns 2048.
    if (copied < size && before >= size) {
      BlockReq rest{0, size - copied};
      if (sbuf_GetDataBlock(s->buffer, &rest)) {
        iop_copy(dst + static_cast<uint32_t>(copied), rest.address, rest.size);
        sbuf_RemoveDataBlock(s->buffer, rest.size);
        copied += rest.size;
      }
    }
  }
  unlock();
  // Consumed data makes room, which may bring the stream down to its reload level.
  wake();
  return copied;
}

int mstrm_ReleaseData(int i, int n) {
  if (!at(i)) return -1;
  const int r = with_lock(i, -1, [n](StrmInfo* s) { return sbuf_RemoveDataBlock(s->buffer, n); });
  wake();
  return r;
}

int mstrm_GetDataSync(int i, uint32_t dst, int size) {
  StrmInfo* s = at(i);
  if (!s) return 0;
  int copied = std::max(mstrm_GetData(i, dst, size), 0);
  // Data can still sit in the ring after the source has been read to its end, so both are checked.
  auto more = [s] { return s->size - s->position > 0 || sbuf_GetValidDataSize(s->buffer) > 0; };
  while (copied < size && attached(s) && more()) {
    lock();
    unlock();
    lock();
    strm_Sync(s);
    unlock();
    while (sbuf_GetValidDataSize(s->buffer) == 0 && attached(s) && s->size - s->position > 0) iopk::DelayThread(8000);
    // A refused call returns -1, which is raised to 0 so that the running total cannot shrink.
    copied += std::max(mstrm_GetData(i, dst + static_cast<uint32_t>(copied), size - copied), 0);
  }
  if (copied == 0) {
    iopk::Printf("%s : ERROR!!! ", "mstrm_GetDataSync");
    iopk::Printf("全く読めていません･･･\n");
    iopk::Printf("%s : ERROR!!! ", "mstrm_GetDataSync");
    iopk::Printf("Size=%d, Now=%d\n", s->size, s->position);
    return 0;
  }
  return copied;
}

int mstrm_Sync(int i) {
  return with_lock(i, 0, strm_Sync);
}

int mstrm_IsDevBusy(int wait) {
  if (!wait) return iopk::CdSync(17);
  iopk::CdSync(16);
  return 0;
}

void mstrm_DebugOut() {
  lock();
  unlock();
}

void mstrm_Update() {
  lock();
  int inflight = -1, best = -1;
  for (int i = s_StrmMng.list.used_head; i >= 0; i = s_StrmInfo[i].next) {
    const StrmInfo& s = s_StrmInfo[i];
    if (s.source == -1) continue;
    // One read for the whole module: a stream that has one in flight ends the search, whatever the
    // others need.
    if (s.status == 2 || s.status == 3) {
      inflight = i;
      break;
    }
    // Eligible streams are freshly opened or sought (1) or between reads (4), allowed to read, and
    // have a ring at or below its reload level with room for a sector.
    if (!(s.flags & kReadAllowed) || (s.status != 1 && s.status != 4) || !s.buffer ||
        (s.flags & kDevMask) == kDevNone || !sbuf_RequiredRead(s.buffer, s.reload))
      continue;
    if (best < 0 || s.priority < s_StrmInfo[best].priority) {
      best = i;
    } else if (s.priority == s_StrmInfo[best].priority && s.priority == s_StrmMng.last_priority && s.prev >= 0 &&
               s_StrmInfo[s.prev].priority == s.priority && s.prev == s_StrmMng.last_index) {
      // Taken when the record just before it was served last. With equal streams 2, 5, 7 and 5
      // served last, 2 is chosen first and then replaced by 7; after 7 no record follows, so 2
      // stays.
      best = i;  // equal priorities take turns in list order
    }
  }
  if (inflight >= 0) {
    StrmInfo* s = &s_StrmInfo[inflight];
    if (s_iCdvdEndReading) {
      if ((s->flags & kDevMask) == kDevDisc) s_iCdvdEndReading = 0;
      // Zero means the read was completed, so the reader wakes itself for another pass that can
      // start the next one.
      if (strm_Polling(s) == 0) wake();
    }
  } else if (best >= 0) {
    StrmInfo* s = &s_StrmInfo[best];
    const int n = std::min(sbuf_GetBufferSize(s->buffer), s_StrmMng.packet_size);
    s_StrmMng.last_index = static_cast<int16_t>(best);
    s_StrmMng.last_priority = s->priority;
    if ((s->flags & kDevMask) == kDevDisc) {
      iopk::CdCallback(_mstrm_CdSyncCB);
      // Cleared before the read starts, or a quick callback could set it and have it wiped again.
      s_iCdvdEndReading = 0;
    } else {
      // Host reads have no disc callback, so the flag stays up and each wake polls them.
      s_iCdvdEndReading = 1;
    }
    // A zero result can also mean that there was nothing to read, so the EE is told only when an
    // error code is present.
    if (!strm_Read(s, n, 0) && strm_ErrorCode(s)) tqmfstrm_CallRpc(kEeReadError, 0, best, strm_ErrorCode(s));
    set_module_error(strm_ErrorCode(s));
  }
  unlock();
}

void _mstrm_Thread(void*) {
  for (;;) {
    // The wait fails once the semaphore is deleted, and the thread then ends.
    if (iopk::WaitSema(g_iUpdateSema) < 0) iopk::ExitThread();
    mstrm_Update();
    // Done after mstrm_Update has released the lock, so other commands can go on while the drive
    // is waited for.
    if (module_error() == kErrCoverOpen) iopk::CdDiskReady(0);
  }
}

void _mstrm_CdSyncCB(int reason) {
  // Only an end that read_cdvd announced through s_iCdvdPending counts; other drive events leave
  // the reader asleep.
  if (reason != 1 || !s_iCdvdPending) return;
  s_iCdvdPending = 0;
  s_iCdvdEndReading = 1;
  // Callbacks run in interrupt context, where the i form of the call is required.
  iopk::iSignalSema(g_iUpdateSema);
}

}  // namespace mfstrm
