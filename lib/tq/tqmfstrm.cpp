/*
 * Drives up to eight disc streams held by an IOP server, sending its commands through one client
 * record and one 256-byte buffer. Each stream is a record that moves between a free and a used
 * list, and its iop field is the handle sent with commands. A stream call typically enters through
 * a tqmfstrm function, takes the semaphore in the mstrm layer and changes the record in the strm
 * layer. Read completions come the other way: a callback thread receives them and passes them to
 * mstrm_EndReading. tqmfstrm_Init must run first, since it binds the client, starts that thread
 * and creates the semaphore.
 */
#include "lib/tq/tqmfstrm.h"

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "lib/sdk/sif.h"
#include "lib/tq/tq_print.h"
#include "runtime/kernel/ps2k.h"

namespace {

// Bounds the wait in raw_call, so a client that never comes free ends in a -1 result and not in a
// hang.
constexpr int kBusyPolls = 10000001;
constexpr uint32_t kEndRead = 0x10000100;
constexpr uint32_t kReadError = 0x10000200;

// What the SIF layer and the kernel see are globals, so they lie low.
alignas(64) uint32_t s_scdRpc[16];
// Carries both the arguments and the reply of a call, so a reply overwrites the arguments that
// were sent.
alignas(64) uint8_t g_ucEtoI_RpcBuff[TQMF_BUFF];
int s_iInited = 0;
int s_iRpcThrdID = -1;
alignas(16) uint8_t s_stack[TQMF_RPC_STACK];
alignas(16) uint32_t s_qdIopToEeRpc[16];
alignas(16) uint32_t s_sdIopToEeRpc[16];
alignas(64) uint8_t g_ucItoE_RpcBuff[TQMF_BUFF];
alignas(64) uint8_t g_ucRet_RpcBuff[TQMF_BUFF];

TqStrmMngSt s_StrmMng;
TqStrmInfoSt s_StrmInfo[TQMF_STREAMS];
int s_SemaID = -1;

bool index_ok(int i) { return i >= 0 && i < TQMF_STREAMS; }

// Lengths are rounded up to 16 bytes and capped at the buffer: 4 becomes 16, 17 becomes 32 and 300
// becomes 256. The result is word 0 of the shared buffer. With wait zero it is read straight after
// the call is issued, so it need not be the reply yet.
int raw_call(uint32_t command, int wait, int send, int recv) {
  int s = (send + 15) & ~15, r = (recv + 15) & ~15;
  if (s > TQMF_BUFF) {
    tq_print_dd("CallRpc : ERROR!!! RPC send size is over. iSend=%d -> %d\n", s, TQMF_BUFF);
    s = TQMF_BUFF;
  }
  if (r > TQMF_BUFF) {
    tq_print_dd("CallRpc : ERROR!!! RPC receive size is over. iRecv=%d -> %d\n", r, TQMF_BUFF);
    r = TQMF_BUFF;
  }
  bool free = sceSifCheckStatRpc(s_scdRpc) != 1;
  for (int i = 0; !free && i < kBusyPolls; ++i) free = sceSifCheckStatRpc(s_scdRpc) != 1;
  if (!free) {
    tq_print("CallRpcSyncWait : ERROR sceSifCheckStatRpc() == 1\n");
    return -1;
  }
  sceSifCallRpc(s_scdRpc, command, wait ? 0 : 1, g_ucEtoI_RpcBuff, s < 0 ? 0 : s, g_ucEtoI_RpcBuff, r < 0 ? 0 : r,
                nullptr, nullptr);
  int32_t w;
  std::memcpy(&w, g_ucEtoI_RpcBuff, 4);
  return w;
}

// The words land in a zeroed array of eight, so the list must not be longer than that. The send
// length is in bytes: two words go with 8.
int struct_call(uint32_t command, int wait, std::initializer_list<int32_t> words, int send) {
  int32_t v[8] = {};
  int i = 0;
  for (int32_t w : words) v[i++] = w;
  return tqmfstrm_CallRpcStruct(command, wait, send, 4, v);
}

// Holds the stream semaphore for a scope and gives it back on every return path. It does not nest:
// the semaphore counts to one, so a second Lock in the same thread would wait forever.
struct Lock {
  Lock() { ps2_WaitSema(s_SemaID); }
  ~Lock() { ps2_SignalSema(s_SemaID); }
};

// Unlinks a record from the middle or either end. The head and count passed in must belong to the
// list that holds the record, or the other list's count and head go wrong.
void list_remove(int16_t& head, int16_t& count, int16_t i) {
  TqStrmInfoSt& s = s_StrmInfo[i];
  if (s.prev >= 0) s_StrmInfo[s.prev].next = s.next;
  else head = s.next;
  if (s.next >= 0) s_StrmInfo[s.next].prev = s.prev;
  s.next = s.prev = -1;
  --count;
}

// Puts the record in front, so the one freed last is handed out first. It must be on neither list
// at this point, since both lists use the same two link fields.
void list_push(int16_t& head, int16_t& count, int16_t i) {
  TqStrmInfoSt& s = s_StrmInfo[i];
  s.prev = -1;
  s.next = head;
  if (head >= 0) s_StrmInfo[head].prev = i;
  head = i;
  ++count;
}

bool in_used(int index) {
  for (int16_t i = s_StrmMng.used_head; i >= 0; i = s_StrmInfo[i].next)
    if (i == index) return true;
  return false;
}

// The caller must already hold the lock. The handle is dropped only on a non-zero answer, so after
// a zero answer the record still names its IOP stream.
int free_iop_stream(int index) {
  TqStrmInfoSt& s = s_StrmInfo[index];
  const int r = struct_call(0x2000, 1, {s.iop}, 4);
  if (r) s.iop = -1;
  else tq_print("mstrm_freeIopStream : ERROR!!! Can not free iop stream...\n");
  return r;
}

}  // namespace

// --- tqmfstrm ---

int tqmfstrm_CallRpcStruct(uint32_t command, int wait, int send, int recv, const void* data) {
  // With null data the copy is skipped and the call sends what the buffer already holds, such as
  // words written through tqmfstrm_RpcBuffer.
  if (data) {
    if (send >= TQMF_BUFF) {
      tq_print_dd("tqmfstrm_CallRpcStruct : ERROR!!! RPC send size is over.iSend=%d -> %d\n", send, TQMF_BUFF);
      send = TQMF_BUFF;
    }
    if (send > 0) std::memcpy(g_ucEtoI_RpcBuff, data, static_cast<size_t>(send));
  }
  return raw_call(command, wait, send, recv);
}

int tqmfstrm_CallRpc(uint32_t command, int wait, int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                     int32_t a5, int32_t a6, int32_t a7) {
  // All eight words go out, 32 bytes, however few the caller gave; the others are the zero
  // defaults.
  const int32_t v[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
  std::memcpy(g_ucEtoI_RpcBuff, v, sizeof v);
  return raw_call(command, wait, 32, 4);
}

int tqmfstrm_CallRpcVoid(uint32_t command, int wait) { return raw_call(command, wait, 0, 0); }

void tqmfstrm_Init() {
  if (s_iInited) return;
  // A bind can return without error before the server is up, so the loop ends only when the
  // client's server word is filled in.
  do {
    if (sceSifBindRpc(s_scdRpc, TQMF_SERVER, 0) < 0) tq_print("!!!!!!!! sceSifBindRpc is failed. !!!!!!!!\n");
  } while (s_scdRpc[SIF_CLIENT_SERVER_WORD] == 0);
  tqmfstrm_CallRpcVoid(0x100, 1);
  EeThreadParam p{};
  p.entry = _ItoE_RpcThread;
  p.stack = s_stack;
  p.stack_size = TQMF_RPC_STACK;
  p.initial_priority = TQMF_RPC_PRIORITY;
  const int id = ps2_CreateThread(&p);
  // On failure the id stays -1 and initialisation goes on without callbacks; tqmfstrm_Quit then
  // skips the thread and queue teardown.
  if (id < 0) {
    tq_print_d("_CreateRpcThread : ERROR!!! CreateThread is failed. - id = %d\n", id);
  } else {
    s_iRpcThrdID = id;
    ps2_StartThread(id, nullptr);
  }
  tqmfstrm_CallRpcVoid(0x300, 1);
  mstrm_Init();
  s_iInited = 1;
}

// The callback thread ends before its queue is removed, and before mstrm_Quit deletes the
// semaphore that mstrm_EndReading waits on.
int tqmfstrm_Quit() {
  if (s_iRpcThrdID >= 0) {
    ps2_TerminateThread(s_iRpcThrdID);
    ps2_DeleteThread(s_iRpcThrdID);
    s_iRpcThrdID = -1;
    sceSifRemoveRpc(s_sdIopToEeRpc, s_qdIopToEeRpc);
    sceSifRemoveRpcQueue(s_qdIopToEeRpc);
  }
  mstrm_Quit();
  const int r = tqmfstrm_CallRpcVoid(0x200, 1);
  s_iInited = 0;
  return r;
}

int tqmfstrm_DmaInit() { return tqmfstrm_CallRpcVoid(0x400, 1); }
int tqmfstrm_DmaQuit() { return tqmfstrm_CallRpcVoid(0x500, 1); }
int tqmfstrm_AllocDmaBuffer(int size) { return struct_call(0x600, 1, {size}, 4); }
int tqmfstrm_SetReadPacketSize(int size) { return tqmfstrm_CallRpc(0x11000, 0, size); }

int tqmfstrm_SetCdRMode(int stream, const int32_t* mode) {
  if (!index_ok(stream) || !mode) return 0;
  return struct_call(0xF000, 1, {s_StrmInfo[stream].iop, *mode}, 8);
}

int tqmfstrm_GetIopReadSizeF(int stream) {
  const int iop = mstrm_GetIopIndex(stream);
  // A stream without an IOP handle, or an index out of range, gives -1 here and no call is made.
  if (iop < 0) return -1;
  return struct_call(0x9000, 1, {iop}, 4);
}

// Takes a record first and IOP memory second. When the memory is refused the record goes back to
// the free list, so a failed attempt does not use up one of the eight.
int tqmfstrm_AllocStream(int size) {
  const int index = mstrm_CreateStream();
  if (index < 0) {
    tq_print("tqmfstrm_AllocStream : ERROR!!! can not find stream information...\n");
    return -1;
  }
  if (!mstrm_AllocIopStream(index, size)) {
    tq_print("tqmfstrm_AllocStream : ERROR!!! can not allocate IOP memory...\n");
    mstrm_DeleteStream(index);
    return -1;
  }
  return index;
}

int tqmfstrm_AttachSector(int stream, int lsn, int size, int priority) {
  return mstrm_AttachSector(stream, lsn, size, priority);
}
int tqmfstrm_DetachFileSector(int stream) { return mstrm_DetachFileSector(stream); }
int tqmfstrm_SetReloadSize(int stream, int size) { return mstrm_SetReloadSize(stream, size); }
int tqmfstrm_GetIopIndex(int stream) { return mstrm_GetIopIndex(stream); }
uint8_t* tqmfstrm_RpcBuffer() { return g_ucEtoI_RpcBuff; }

// The queue is tied to the id of the running thread, so this setup has to happen on the callback
// thread itself. The loop never returns; the thread ends when tqmfstrm_Quit terminates it.
void _ItoE_RpcThread(void*) {
  sceSifInitRpc();
  sceSifSetRpcQueue(s_qdIopToEeRpc, ps2_GetThreadId());
  sceSifRegisterRpc(s_sdIopToEeRpc, TQMF_EE_SERVER, _ItoE_RpcDispatch, g_ucItoE_RpcBuff, nullptr, nullptr,
                    s_qdIopToEeRpc);
  sceSifRpcLoop(s_qdIopToEeRpc);
}

void* _ItoE_RpcDispatch(uint32_t fno, void* data, int size) {
  int32_t w[2] = {};
  // Copies whole words only, two at most: a size of 12 gives 8 bytes, 7 gives 4 and 3 gives none.
  // Words that did not arrive stay zero.
  if (data && size > 0) std::memcpy(w, data, size >= 8 ? 8 : 4 * (size / 4));
  if (fno == kEndRead) mstrm_EndReading(w[0]);
  else if (fno == kReadError) mstrm_CheckReadError(w[0], w[1]);
  return g_ucRet_RpcBuff;
}

// --- mstrm ---

void mstrm_Init() {
  if (s_StrmMng.inited) return;
  s_StrmMng.free_head = s_StrmMng.used_head = -1;
  s_StrmMng.free_count = s_StrmMng.used_count = 0;
  // Counting down leaves record 0 at the head, so the first streams get indices 0, 1, 2 and so on.
  // Each record is reset before it is pushed, because the reset clears the links.
  for (int i = TQMF_STREAMS - 1; i >= 0; --i) {
    strm_InitInfo(&s_StrmInfo[i]);
    list_push(s_StrmMng.free_head, s_StrmMng.free_count, static_cast<int16_t>(i));
  }
  EeSemaParam p{};
  p.init_count = 1;
  p.max_count = 1;
  s_SemaID = ps2_CreateSema(&p);
  if (s_SemaID < 0) {
    tq_print("mstrm_Init : ERROR!!! Can not create semaphore...\n");
    return;
  }
  s_StrmMng.inited = 1;
}

// Waits for the semaphore so that no other holder is inside the lists, then deletes it. The
// records are closed after that without a lock, so no other thread may use the streams from here
// on.
void mstrm_Quit() {
  ps2_WaitSema(s_SemaID);
  ps2_DeleteSema(s_SemaID);
  s_SemaID = -1;
  while (s_StrmMng.used_head >= 0) {
    // The index is kept in a local because list_remove takes the head by reference and changes it.
    const int16_t i = s_StrmMng.used_head;
    strm_Close(&s_StrmInfo[i]);
    list_remove(s_StrmMng.used_head, s_StrmMng.used_count, i);
    list_push(s_StrmMng.free_head, s_StrmMng.free_count, i);
  }
  s_StrmMng.inited = 0;
}

int mstrm_CreateStream() {
  Lock l;
  const int16_t i = s_StrmMng.free_head;
  if (i < 0) {
    tq_print("mstrm_CreateStream : ERROR!!! can not get stream information...\n");
    return -1;
  }
  list_remove(s_StrmMng.free_head, s_StrmMng.free_count, i);
  list_push(s_StrmMng.used_head, s_StrmMng.used_count, i);
  return i;
}

int mstrm_AllocIopStream(int index, int size) {
  if (size <= 0 || !index_ok(index)) return 0;
  Lock l;
  // The size is rounded up to a multiple of 2048, so 5000 asks for 6144. A negative reply is a
  // failure; zero is accepted as a handle.
  const int r = struct_call(0x1000, 1, {(size + 2047) & ~2047}, 4);
  if (r < 0) {
    tq_print_d("mstrm_AllocIopStream : ERROR!!! IOP stream setup was failure...ret=%d\n", r);
    return 0;
  }
  s_StrmInfo[index].iop = r;
  return 1;
}

int mstrm_FreeIopStream(int index) {
  if (!index_ok(index)) {
    tq_print("mstrm_FreeIopStream : ERROR!!! invalid stream index...\n");
    return 0;
  }
  Lock l;
  return free_iop_stream(index);
}

int mstrm_DeleteStream(int index) {
  // A record on the free list is no stream: moving it again would break both lists.
  if (!index_ok(index) || !in_used(index)) {
    tq_print("mstrm_DeleteStream : ERROR!!! invalid stream index...\n");
    return 0;
  }
  Lock l;
  TqStrmInfoSt& s = s_StrmInfo[index];
  // Calls the inner helper and not mstrm_FreeIopStream, which would wait for the semaphore already
  // held here.
  if (s.iop >= 0) free_iop_stream(index);
  s.buffer = nullptr;
  list_remove(s_StrmMng.used_head, s_StrmMng.used_count, static_cast<int16_t>(index));
  list_push(s_StrmMng.free_head, s_StrmMng.free_count, static_cast<int16_t>(index));
  return 1;
}

int mstrm_FreeStreamBuffer(int index) {
  if (!index_ok(index)) {
    tq_print("mstrm_FreeStreamBuffer : ERROR!!! invalid stream index...\n");
    return 0;
  }
  Lock l;
  s_StrmInfo[index].buffer = nullptr;
  return 1;
}

int mstrm_AttachSector(int index, int lsn, int size, int priority) {
  if (!index_ok(index)) return 0;
  Lock l;
  const int r = strm_OpenSector(&s_StrmInfo[index], lsn, size, priority);
  if (r) {
    tq_print_s("%s : ", "mstrm_AttachSector");
    tq_print_dddd("Index = %d, Lsn = %d, Size = %d, Prio = %d\n", index, lsn, size, priority);
  }
  return r;
}

int mstrm_DetachFileSector(int index) {
  if (!index_ok(index)) return 0;
  Lock l;
  return strm_Close(&s_StrmInfo[index]);
}

int mstrm_SetReloadSize(int index, int size) {
  if (!index_ok(index)) return -1;
  Lock l;
  return strm_SetReloadSize(&s_StrmInfo[index], size);
}

int mstrm_GetIopIndex(int index) { return index_ok(index) ? s_StrmInfo[index].iop : -1; }

void mstrm_EndReading(int iop_index) {
  // Records without an IOP stream hold -1, so a negative index would match one of them if it got
  // through.
  if (iop_index < 0) return;
  Lock l;
  for (TqStrmInfoSt& s : s_StrmInfo)
    if (s.iop == iop_index) {
      strm_EndReading(&s);
      return;
    }
}

int mstrm_CheckReadError(int, int) { return 0; }

// --- strm ---

void strm_InitInfo(TqStrmInfoSt* s) {
  *s = TqStrmInfoSt{};
  s->iop = -1;
  s->priority = 0x4000;
  s->next = s->prev = -1;
}

int strm_OpenSector(TqStrmInfoSt* s, int lsn, int size, int priority) {
  // In these three states the attach is refused before anything is sent, and the record stays as
  // it was.
  if (s->state == 2 || s->state == 3 || s->state == 7) {
    tq_print_s("%s : ERROR!!! ", "strm_OpenSector");
    tq_print("処理中はアタッチできませんよ");
    return 0;
  }
  // The packet is the handle, the sector, the size and a last word with the priority in its first
  // two bytes. Only the low 16 bits are sent and the other two bytes stay zero, while the record
  // keeps the full value.
  int32_t v[4] = {s->iop, lsn, size, 0};
  const uint16_t prio = static_cast<uint16_t>(priority);
  std::memcpy(&v[3], &prio, 2);
  const int r = tqmfstrm_CallRpcStruct(0x4000, 1, 16, 4, v);
  // A zero reply leaves the record untouched, so the earlier area's size and progress remain.
  if (!r) return 0;
  s->size = size;
  s->read = 0;
  s->priority = priority;
  s->flags = 2;
  s->state = 0;
  std::snprintf(s->text, sizeof s->text, "[SECTOR] : %d, [SIZE] : %d", lsn, size);
  return r;
}

// State 6 marks a closed stream, so closing twice sends one command. The command does not wait for
// an answer, and the record is cleared at once; the IOP handle is kept, so another area can be
// attached.
int strm_Close(TqStrmInfoSt* s) {
  if (s->state == 6) return 1;
  tqmfstrm_CallRpc(0x5000, 0, s->iop);
  s->size = 0;
  s->read = 0;
  s->flags &= static_cast<uint8_t>(~1u);
  s->state = 6;
  s->text[0] = 0;
  return 1;
}

// Adds the finished block to the progress. With size 5000, read 4096 and block 2048, read becomes
// 6144, which reaches the size, so the end bit is set and the state is 5. Had it fallen short, the
// state would be 4. Completions in other states are ignored.
void strm_EndReading(TqStrmInfoSt* s) {
  if (s->state != 2 && s->state != 3) return;
  s->read += s->block;
  s->block = 0;
  if (s->read < s->size) {
    s->state = 4;
  } else {
    s->flags |= 1;
    s->state = 5;
  }
  // The read block belongs to an EE buffer; with none attached there is nothing to release.
}

int strm_SetReloadSize(TqStrmInfoSt* s, int size) { return tqmfstrm_CallRpc(0xA000, 1, s->iop, size); }

void strm_DetachStreamBuffer(TqStrmInfoSt* s) {
  // States 1, 2 and 7 keep their buffer and state; the call does nothing then.
  if (s->state == 0 || (s->state >= 3 && s->state <= 6)) {
    s->buffer = nullptr;
    s->state = 0;
  }
}

// --- movie buffers ---

int tqmpg_GetRequiredBufferSize(int type_in, int extra_in) {
  // Both arguments are cut to 16 bits, so 0x10002 counts as type 2. A non-zero extra raises the
  // total by 147456 bytes for either type. Other types return 0 and print nothing.
  const uint16_t type = static_cast<uint16_t>(type_in), extra = static_cast<uint16_t>(extra_in);
  int vo_data, vo_tag, work, total;
  if (type == 2) {
    vo_data = 0x230000, vo_tag = 437376, work = 1296256, total = extra ? 5249472 : 5102016;
  } else if (type == 3) {
    vo_data = 0x2A8000, vo_tag = 529536, work = 1572736, total = extra ? 6109632 : 5962176;
  } else {
    return 0;
  }
  const char* rule = "#####################################################\n";
  tq_print(rule);
  tq_print("\tStatic buffer size :\n");
  tq_print_d("\t\tvoBufData        : %d\n", vo_data);
  tq_print_d("\t\tvoBufTag         : %d\n", vo_tag);
  tq_print_d("\t\tviBufTag         : %d\n", 4160);
  tq_print_d("\t\tmpegWork         : %d\n", work);
  tq_print_d("\t\tdefStack         : %d\n", 8192);
  tq_print_d("\t\treadBuf          : %d\n", 0x70040);
  tq_print_d("\t\taudioBuff        : %d\n", 0xC000);
  tq_print_d("\t\tdigitalAudioBuff : %d\n", 0xC000);
  tq_print_d("\t\tviBufData        : %d\n", 0x80000);
  tq_print_d("\t\tvideoDecStatc    : %d\n", 0x4000);
  tq_print_d("\t\ttimeStamp        : %d\n", 0x3000);
  tq_print(rule);
  return total;
}

TqStrmInfoSt* tqmfstrm_info(int index) { return index_ok(index) ? &s_StrmInfo[index] : nullptr; }
const TqStrmMngSt& tqmfstrm_manager() { return s_StrmMng; }
int tqmfstrm_rpc_thread() { return s_iRpcThrdID; }

// Forgets the thread and the semaphore without deleting them in the kernel. The lists are usable
// again only after mstrm_Init has rebuilt them.
void tqmfstrm_reset() {
  std::memset(s_scdRpc, 0, sizeof s_scdRpc);
  std::memset(g_ucEtoI_RpcBuff, 0, sizeof g_ucEtoI_RpcBuff);
  std::memset(s_qdIopToEeRpc, 0, sizeof s_qdIopToEeRpc);
  std::memset(s_sdIopToEeRpc, 0, sizeof s_sdIopToEeRpc);
  s_iInited = 0;
  s_iRpcThrdID = -1;
  s_StrmMng = TqStrmMngSt{};
  for (TqStrmInfoSt& s : s_StrmInfo) strm_InitInfo(&s);
  s_SemaID = -1;
}
