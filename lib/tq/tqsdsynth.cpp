/*
 * Controls a synthesizer on the IOP by RPC and keeps the EE's record of what is loaded there.
 * Banks and sequences are copied into IOP heap blocks, and bank samples go on to SPU2 memory
 * through a temporary bounce buffer. Sound effect calls send nothing themselves: they append
 * messages to one buffer, which tqsdsynthSeFlush transfers and has the IOP process. tqsdsynthInit
 * must run first, because it obtains the IOP addresses that the transfers write to, and the effect
 * writers also refuse to work until tqsdsynthSystemStart. The tables in s_esmData tie it together:
 * sequences and effects refer to banks by index.
 */
#include "lib/tq/tqsdsynth.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/sdk/sif.h"
#include "lib/tq/tq_print.h"
#include "lib/tq/tqsd.h"
#include "lib/tq/tqspummng.h"
#include "runtime/log/log.h"

namespace {

constexpr int kS = TQSYN_SLOT;
// End of the 2 MB of IOP memory. A block whose end reaches this address is refused.
constexpr uint32_t kIopEnd = 0x200000;
// First size tried for the bounce buffer; tqsdsynthAddBankFromEE2 halves it until the heap can
// supply a block.
constexpr int kBounceMax = 0x80000;
constexpr int kSurroundGroup = 16;

// State of the single chunked EE to IOP transfer. src, dst and size describe the piece in flight,
// and remaining still includes that piece until tqsdsynthSifTransSync sees it finish.
struct TransSt {
  uint32_t dst;
  const uint8_t* src;
  int remaining;
  int dma_size;
  int size;
  uint32_t dma_id;
  int busy;
};

TqSynDataSt s_esmData;
// The first four bytes hold the length of the queued messages, not counting themselves; the
// messages start at offset 4.
alignas(64) uint8_t s_ucSeBuf[TQSYN_SE_BUF];
int32_t s_iPortSpuMap[TQSYN_PORTS];
TransSt s_sdiData;
alignas(16) uint8_t g_voice[TQSYN_VOICE_INFO];
alignas(16) uint8_t s_svpBuf[12 * kSurroundGroup];
SifDmaTransfer s_dma;

const char kSeOnRoom[] = "<tqlibsdsynth> can't se on. - valid-size=%d\n";
const char kSeOnId[] = "<tqlibsdsynth> can't se on. - wrong-se-id=%d\n";
const char kSeIdMissing[] = "<tqlibsdsynth> se index isn't exist. - id=%d\n";
const char kCantLoadHd[] = "<tqlibsdsynth> can't load hd to hsyn csl. - res=%d\n";

int rpc(uint32_t command, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0, int32_t a4 = 0) {
  return tqsdCallRpc(kS, 1, command, a0, a1, a2, a3, a4);
}
int rpc_void(uint32_t command) { return tqsdCallRpcVoid(kS, 1, command); }

uint32_t dma(const void* src, uint32_t dst, int size) {
  s_dma = SifDmaTransfer{src, dst, size, 0};
  return sceSifSetDma(&s_dma, 1);
}
void dma_wait(uint32_t id) {
  // sceSifDmaStat turns negative once the transfer is over, so this spins until then.
  while (sceSifDmaStat(id) >= 0) {
  }
}

bool bank_ok(int i) { return i >= 0 && i < TQSYN_BANKS; }
bool se_ok(int id) { return id >= 0 && id < TQSYN_SE_IDS; }

uint32_t& se_len() { return *reinterpret_cast<uint32_t*>(s_ucSeBuf); }
// m must cover the whole message, the three header bytes as well as the command. Writers test this
// before put, which does no check of its own.
bool room(int m) { return static_cast<int>(se_len()) + m < TQSYN_SE_ROOM; }

// One message: 0xFF, port, count, then the command bytes.
void put(int port, const uint8_t* cmd, int n) {
  uint8_t* at = s_ucSeBuf + 4 + se_len();
  at[0] = 0xFF;
  at[1] = static_cast<uint8_t>(port);
  at[2] = static_cast<uint8_t>(n);
  std::memcpy(at + 3, cmd, static_cast<size_t>(n));
  // The length moves last because the write position above is computed from it. A 7-byte command
  // adds 10.
  se_len() += static_cast<uint32_t>(n + 3);
}

// Pan is kept only when both the output and the bank are stereo; otherwise the middle value 63 is
// used.
int pan_of(int bank, int pan) { return s_esmData.stereo && s_esmData.bank[bank].stereo ? pan : 63; }
uint8_t bend_lo(int v) { return static_cast<uint8_t>(v & 0x7F); }
// Flipping the top bit turns a signed bend into the 14-bit form centred on 8192: 0 gives low 0x00
// and high 0x40, and -1 gives 0x7F and 0x3F, which is 8191.
uint8_t bend_hi(int v) { return static_cast<uint8_t>(((v >> 7) & 0x7F) ^ 0x40); }

// The header the synthesizer uses for a bank in the current output.
uint32_t hd_of(const TqSynBankSt& b) { return b.stereo ? b.hd : b.mono_hd; }

// A zero reply is success; the callers treat anything else as an error code.
int load_bank(const TqSynBankSt& b) { return rpc(0x10100, b.port, static_cast<int32_t>(b.spu), static_cast<int32_t>(hd_of(b)), b.bank_no); }

// Per-voice FD command for an SE id: kind 0 volume, 1 pan, 2 pitch bend, 0x10 key off.
int se_voice(int kind, int id, int value) {
  if (!s_esmData.started) return -1;
  if (!se_ok(id)) {
    tq_print_d(kSeIdMissing, id);
    return -1;
  }
  // Ten bytes are three of header and seven of command. This test precedes the state test, so a
  // full buffer gives -2 even for an id that is already off.
  if (!room(10)) return -2;
  TqSynSeIdSt& r = s_esmData.se[id];
  // State 0xFF marks an id with no sound. It is not an error, so turning off a finished effect
  // twice is harmless to the caller.
  if (r.state == 0xFF) return 0;
  uint8_t lo = 0, hi = 0;
  switch (kind) {
    case 0: lo = static_cast<uint8_t>(value); break;
    case 1: lo = static_cast<uint8_t>(pan_of(r.bank, value)); break;
    case 2: lo = bend_lo(value); hi = bend_hi(value); break;
    default: break;
  }
  const uint8_t cmd[7] = {0xFD, static_cast<uint8_t>(kind), r.first, r.second, static_cast<uint8_t>(id), lo, hi};
  put(s_esmData.bank[r.bank].port, cmd, 7);
  // The record is released when the key off is queued, not when it is flushed, so later volume or
  // pan calls for this id add nothing.
  if (kind == 0x10) r.state = 0xFF;
  return 0;
}

// Room first, then the id, as the library checks them for the writers that start voices.
int se_start_check(int id, int bank, int m) {
  // Returns 0 when the start may go ahead. -2 means the buffer is full and a flush would make
  // room; -1 means the arguments or the system state rule it out.
  if (!s_esmData.started) return -1;
  if (!room(m)) {
    tq_print_d(kSeOnRoom, static_cast<int>(se_len()));
    return -2;
  }
  if (!se_ok(id)) {
    tq_print_d(kSeOnId, id);
    return -1;
  }
  if (!bank_ok(bank)) {
    plat_log("tqsdsynth: SE %d names bank %d outside the table", id, bank);
    return -1;
  }
  return 0;
}

int stream_cmd(int id, int port, int channel, int program, int note, int level, int pan) {
  // The channel is folded into the low four bits of the 0xA0 byte, so channel 3 gives 0xA3. A
  // start and a stop use this same layout, and the stop differs by its level of 0.
  const uint8_t cmd[13] = {0xFE, 0x01, static_cast<uint8_t>(id), 0x00, 0x00, 0x10,
                           static_cast<uint8_t>(0xA0 | (channel & 0x0F)), static_cast<uint8_t>(program),
                           static_cast<uint8_t>(note), static_cast<uint8_t>(level), static_cast<uint8_t>(pan),
                           0x00, 0x00};
  put(port, cmd, 13);
  return id;
}

int stream_on(int id, int bank, int channel, int program, int note, int level, int pan) {
  if (const int e = se_start_check(id, bank, 16)) return e;
  // Streams store the program and note in first and second and the channel in state, which is
  // where tqsdsynthSeStreamOff reads them back. tqsdsynthSeOn fills the same record differently:
  // channel, note and a state of 1.
  s_esmData.se[id] = TqSynSeIdSt{static_cast<uint8_t>(bank), static_cast<uint8_t>(program),
                                 static_cast<uint8_t>(note), static_cast<uint8_t>(channel)};
  return stream_cmd(id, s_esmData.bank[bank].port, channel, program, note, level, pan);
}

void trans_dma() {
  // Each piece lands in the IOP's shared transfer buffer and not at its final address, so no piece
  // may exceed TQSYN_CHUNK and only one can be under way.
  s_sdiData.size = s_sdiData.remaining < TQSYN_CHUNK ? s_sdiData.remaining : TQSYN_CHUNK;
  s_sdiData.dma_size = (s_sdiData.size + 15) & ~15;
  // Only the source's own bytes travel: the rounding never reads past the caller's block.
  s_sdiData.dma_id = dma(s_sdiData.src, s_esmData.trans_buf, s_sdiData.size);
}

void trans_wait() {
  // The polling itself drives the transfer, since tqsdsynthSifTransSync submits every piece after
  // the first. The loop also ends when a piece is refused, so returning does not prove that all
  // the data arrived.
  while (!tqsdsynthSifTransSync()) {
  }
}

// Takes the address by reference so that it is zeroed with the release and a second call does
// nothing.
void free_iop(uint32_t& addr) {
  if (addr) sceSifFreeIopHeap(addr);
  addr = 0;
}

// Quarter of a sine wave in 128 entries, built on first use by _Sinf.
int16_t T[128];
bool t_ready = false;

void sin_table() {
  if (t_ready) return;
  for (int i = 0; i < 128; ++i) {
    const double v = std::floor(16384.0 * std::sin(i * M_PI / 254.0));
    // Entry 127 is the sine of a right angle, 16384 before the limit, and is held to 16383.
    T[i] = static_cast<int16_t>(v > 16383 ? 16383 : v);
  }
  t_ready = true;
}

void switch_output(int stereo) {
  // A running synthesizer is stopped while ports and headers change and is started again at the
  // end; one that was not running stays stopped.
  if (s_esmData.started) rpc_void(0x500);
  for (int port = 0; port < TQSYN_PORTS; ++port) rpc(0x11100, port);
  s_esmData.stereo = static_cast<uint16_t>(stereo);
  tqsdCallRpcInt(kS, 1, 0xC00, stereo);
  for (int i = 0; i < TQSYN_BANKS; ++i) {
    TqSynBankSt& b = s_esmData.bank[i];
    // A slot without both headers and its sample memory has nothing complete to reload.
    if (!b.hd || !b.spu || !b.mono_hd) continue;
    // This must be set before load_bank, which picks the stereo or mono header from it.
    b.stereo = stereo;
    if (const int r = load_bank(b)) {
      tq_print_d(kCantLoadHd, r);
      tq_print_d("<tqlibsdsynth> Bank %d\n", i);
    }
  }
  for (const TqSynSqSt& q : s_esmData.sq) {
    if (!q.addr || !bank_ok(q.bank)) continue;
    const TqSynBankSt& b = s_esmData.bank[q.bank];
    // The header goes to the sequence's own port, which may differ from the bank's. This runs
    // after the bank loop so that hd_of already gives the header for the new output.
    if (const int r = rpc(0x20700, q.port, static_cast<int32_t>(b.spu), static_cast<int32_t>(hd_of(b)), b.bank_no,
                          stereo)) {
      tq_print_d(kCantLoadHd, r);
      tq_print_d("<tqlibsdsynth> Bank %d\n", q.bank);
    }
  }
  if (s_esmData.started) rpc_void(0x400);
}

// Gives each table its own free mark: hd 0 for a bank, addr 0 for a sequence, state 0xFF for an
// effect and core -1 for a reverb. Zeroing alone would make effects and reverbs look taken.
void clear_tables() {
  for (TqSynBankSt& b : s_esmData.bank) b = TqSynBankSt{0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (TqSynSqSt& q : s_esmData.sq) q = TqSynSqSt{0, 0, -1, 0};
  std::memset(s_esmData.se, 0xFF, sizeof s_esmData.se);
  for (TqSynReverbSt& r : s_esmData.reverb) r = TqSynReverbSt{-1, 0, 0, 0, 0, 0, 0, 0};
}

}  // namespace

int tqsdsynthInit() {
  rpc_void(0x100);
  s_esmData.se_area = static_cast<uint32_t>(rpc_void(0x11D00));
  s_esmData.mvolume = 0x3FFF;
  rpc(0x300, 0x3FFF, 0x3FFF);
  // trans_dma sends every piece to this address, so no bank or sequence can be loaded before it is
  // known.
  s_esmData.trans_buf = static_cast<uint32_t>(rpc(0xA00));
  s_esmData.se_buf = gaddr(s_ucSeBuf);
  se_len() = 0;
  s_esmData.stereo = 1;
  clear_tables();
  TqSpuMmng_Init();
  s_sdiData = TransSt{};
  return 0;
}

int tqsdsynthSystemStart() {
  // A repeated start sends nothing and returns 0.
  if (s_esmData.started) return 0;
  const int r = rpc_void(0x400);
  s_esmData.started = 1;
  return r;
}

void tqsdsynthQuit() {
  if (s_esmData.started) {
    rpc_void(0x500);
    s_esmData.started = 0;
  }
  // Sequences go before the banks they refer to, and both before the final command, so their IOP
  // blocks are released first.
  for (int i = 0; i < TQSYN_SQS; ++i)
    if (s_esmData.sq[i].addr) tqsdsynthRemoveSq(i);
  for (int i = 0; i < TQSYN_BANKS; ++i)
    if (s_esmData.bank[i].hd) tqsdsynthRemoveBank(i);
  rpc_void(0x200);
}

void tqsdsynthSetStereo() { switch_output(1); }
void tqsdsynthSetMono() { switch_output(0); }

int tqsdsynthSetMVolume(int volume) { return tqsdCallRpcInt(kS, 1, 0x300, volume & 0xFFFF); }
int tqsdsynthSetParam(int parameter, int value) { return rpc(0xD00, parameter & 0xFFFF, value & 0xFFFF); }
int tqsdsynthSetCoreAttr(int attribute, int value) { return rpc(0x1000, attribute & 0xFFFF, value & 0xFFFF); }
int tqsdsynthGetTransStatus(int channel) { return rpc(0x800, channel, 0); }
int tqsdsynthPortSoundOff(int port) { return tqsdCallRpcInt(kS, 1, 0x10300, port); }
int tqsdsynthDefineSeStream(int port, int bank) { return rpc(0x11600, port, bank); }

void tqsdsynthUpdateVoiceInfo() {
  tqsdCallRpcStruct(kS, 1, 0, TQSYN_VOICE_INFO, 0x810200, nullptr);
  // Keeps a snapshot that tqsdsynth_voice hands out; it changes only with the next call or a
  // reset.
  std::memcpy(g_voice, tqsdGetCalledRpcResult(), TQSYN_VOICE_INFO);
}

void tqsdsynthAddSpu2MemoryBlock(int row, int32_t address, int32_t size) { TqSpuMmng_AddMemBlock(row, address, size); }

void tqsdsynthAssociateSpu2MemBlockIdWithPort(int row, uint32_t port_mask) {
  // Bit n of the mask stands for port n: 0x5 assigns ports 0 and 2 and leaves the others on their
  // rows. A port's row must stay the same while it holds a bank, because tqsdsynthRemoveBank frees
  // the samples through the row current at that time.
  for (int port = 0; port < TQSYN_PORTS; ++port)
    if (port_mask >> port & 1) s_iPortSpuMap[port] = row;
}

int tqsdsynthSifTransBuffer(uint32_t iop_dst, const void* ee_src, int size) {
  // There is one transfer state, so a new call replaces whatever was in progress. Only the first
  // piece is started here; the source must stay valid until tqsdsynthSifTransSync returns 1.
  s_sdiData = TransSt{iop_dst, static_cast<const uint8_t*>(ee_src), size, 0, 0, 0, 1};
  trans_dma();
  if (!s_sdiData.dma_id) {
    tq_print_d("<tqlibsdsynth> can't Transfer Buffer. - EE-buff:%x\n", static_cast<int>(gaddr(ee_src)));
    s_sdiData.busy = 0;
    return -1;
  }
  return 0;
}

int tqsdsynthSifTransSync() {
  // 1 means nothing is in progress, whether finished, refused or never begun; 0 means call again.
  if (!s_sdiData.busy) return 1;
  if (sceSifDmaStat(s_sdiData.dma_id) >= 0) return 0;
  // The piece is now in the IOP's transfer buffer, and this passes on its final address and size.
  // It has to come before the next trans_dma, which writes over that buffer. A block of two chunks
  // and 100 bytes takes three rounds, the last with a size of 100.
  rpc(0xB00, static_cast<int32_t>(s_sdiData.dst), s_sdiData.size);
  s_sdiData.remaining -= s_sdiData.size;
  if (s_sdiData.remaining <= 0) {
    s_sdiData.busy = 0;
    return 1;
  }
  s_sdiData.src += TQSYN_CHUNK;
  s_sdiData.dst += TQSYN_CHUNK;
  trans_dma();
  if (!s_sdiData.dma_id) {
    // A refused piece ends the transfer rather than waiting for it forever.
    tq_print_d("<tqlibsdsynth> can't Transfer Buffer. - EE-buff:%x\n", static_cast<int>(gaddr(s_sdiData.src)));
    s_sdiData.busy = 0;
    return 1;
  }
  return 0;
}

int tqsdsynthAddBankFromEE2(int port, const void* hd, int hd_size, const void* bd, int bd_size, int bank_no) {
  // A slot is free while its hd is 0. The index found here is the handle the caller gets back, and
  // it need not equal the port or the bank number.
  int index = 0;
  while (index < TQSYN_BANKS && s_esmData.bank[index].hd) ++index;
  if (index == TQSYN_BANKS) {
    tq_print("<tqsdsynthAddBankFromEE2> bank table over flow.\n");
    return -1;
  }
  if (port == -1) port = index;
  // The port indexes a 16-entry table: 16 itself is refused too.
  if (port < 0 || port >= TQSYN_PORTS) {
    tq_print_d("<tqsdsynthAddBankFromEE2> wrong port number. - port=%d\n", port);
    return -2;
  }
  TqSynBankSt& b = s_esmData.bank[index];
  b.port = static_cast<int16_t>(port);
  b.bank_no = static_cast<uint8_t>(bank_no);
  b.trans_ch = 0;
  // Rounded up to a multiple of 16, so 100 bytes reserve 112.
  b.hd_size = (static_cast<uint32_t>(hd_size) + 15) & ~15u;
  b.hd = sceSifAllocIopHeap(b.hd_size);
  b.mono_hd = b.hd ? sceSifAllocIopHeap(b.hd_size) : 0;
  if (!b.hd || !b.mono_hd || b.hd + b.hd_size >= kIopEnd || b.mono_hd + b.hd_size >= kIopEnd) {
    tq_print("<tqsdsynthAddBankFromEE2> can't alloc iop heap\n");
    tq_print_fmt_d("hd-addr=%p\n", static_cast<int>(b.hd));
    // Removal copes with a half-built slot and frees whichever header was allocated.
    tqsdsynthRemoveBank(index);
    // Removal can return early with an address still recorded; clearing both makes the slot free
    // again.
    b.hd = b.mono_hd = 0;
    return -3;
  }
  tq_print_dd("HD IOP Addr:0x%x...0x%x\n", static_cast<int>(b.hd), static_cast<int>(b.hd + b.hd_size));
  tq_print_dd("Mono HD IOP Addr:0x%x...0x%x\n", static_cast<int>(b.mono_hd), static_cast<int>(b.mono_hd + b.hd_size));
  if (tqsdsynthSifTransBuffer(b.hd, hd, hd_size) == 0) trans_wait();
  // No EE data is sent for the mono header. The IOP gets both addresses and the size, after the
  // stereo header has been transferred.
  rpc(0x10700, static_cast<int32_t>(b.mono_hd), static_cast<int32_t>(b.hd), static_cast<int32_t>(b.hd_size));

  b.bd_size = (static_cast<uint32_t>(bd_size) + 15) & ~15u;
  if (!b.spu) b.spu = static_cast<uint32_t>(TqSpuMmng_Alloc(s_iPortSpuMap[port], static_cast<int32_t>(b.bd_size)));
  if (!b.spu) {
    tq_print("<tqsdsynthAddBankFromEE2> cannot allocate SPU2 memory...");
    tqsdsynthRemoveBank(index);
    return -1;
  }
  int bounce_size = kBounceMax;
  // Tries 0x80000, then 0x40000 and so on down to 16 bytes. A smaller buffer only means more
  // rounds in the loop below.
  uint32_t bounce = 0;
  while (bounce_size >= 16 && !(bounce = sceSifAllocIopHeap(static_cast<uint32_t>(bounce_size)))) bounce_size /= 2;
  if (!bounce) {
    tq_print("<tqsdsynthAddBankFromEE2> can't alloc iop heap\n");
    tq_print_fmt_d("hd-addr=%p\n", static_cast<int>(b.hd));
    tqsdsynthRemoveBank(index);
    return -3;
  }
  const uint8_t* src = static_cast<const uint8_t*>(bd);
  int left = static_cast<int>(b.bd_size);
  int real = bd_size;  // bytes of the caller's block still to send
  uint32_t spu = b.spu;
  // Failures from here on must give back the bounce buffer as well as the bank, so they all leave
  // through this.
  const auto fail = [&](int code) {
    sceSifFreeIopHeap(bounce);
    tqsdsynthRemoveBank(index);
    return code;
  };
  while (left > 0) {
    const int chunk = left < bounce_size ? left : bounce_size;
    rpc(0x800, b.trans_ch, 1);
    // The SPU2 side counts the rounded size and the EE side the real one: a 100-byte sample block
    // has left 112 and real 100, so 100 bytes are read from the caller while 112 go on to the
    // SPU2.
    const int bytes = real < chunk ? (real > 0 ? real : 0) : chunk;
    const uint32_t id = bytes ? dma(src, bounce, bytes) : 1;
    if (!id) {
      tq_print_d("<tqsdsynthAddBankFromEE2> can't transfer buffer. - ee-buff=%x\n", static_cast<int>(gaddr(src)));
      return fail(-5);
    }
    dma_wait(id);
    const int r = rpc(0x900, b.trans_ch, 0, static_cast<int32_t>(bounce), static_cast<int32_t>(spu), chunk);
    // The expected reply is the piece rounded up to 64 bytes: 112 must come back as 128.
    if (r != ((chunk + 63) & ~63)) {
      tq_print_d("<tqsdsynthAddBankFromEE2> can't trans bd to spu2. - res=%d\n", r);
      return fail(-1);
    }
    src += chunk;
    spu += static_cast<uint32_t>(chunk);
    left -= chunk;
    real -= chunk;
  }
  rpc(0x800, b.trans_ch, 1);
  sceSifFreeIopHeap(bounce);
  // The header is loaded last, when the samples it describes have been sent to the SPU2.
  if (const int r = load_bank(b)) {
    tq_print_d("<tqsdsynthAddBankFromEE2> can't load hd to hsyn csl. - res=%d\n", r);
    tq_print_d("bank=%d\n", bank_no);
    tqsdsynthRemoveBank(index);
    return -6;
  }
  return index;
}

int tqsdsynthRemoveBank(int index) {
  if (!bank_ok(index)) {
    tq_print_d("<tqsdsynthRemoveBank> wong bank index. - index=%d\n", index);
    return -1;
  }
  TqSynBankSt& b = s_esmData.bank[index];
  // Effects on this bank are marked free without queuing a key off, so later calls for their ids
  // do nothing.
  for (TqSynSeIdSt& s : s_esmData.se)
    if (s.state != 0xFF && s.bank == index) s.state = 0xFF;
  if (b.spu) TqSpuMmng_Free(s_iPortSpuMap[b.port], static_cast<int32_t>(b.spu));
  b.spu = 0;
  // A missing header is reported but does not stop the removal, because tqsdsynthAddBankFromEE2
  // also comes here with partly filled slots. If the heap refuses a release, the address stays
  // recorded and the slot stays taken.
  if (!b.hd) {
    tq_print_d("<tqsdsynthRemoveBank> hd data is't exist. - id=%d\n", index);
  } else if (sceSifFreeIopHeap(b.hd) != 0) {
    tq_print_d("<tqsdsynthRemoveBank> error iop addr. - %x\n", static_cast<int>(b.hd));
    return -1;
  }
  b.hd = 0;
  if (!b.mono_hd) {
    tq_print_d("<tqsdsynthRemoveBank> hd data is't exist. - id=%d\n", index);
    return 0;
  }
  if (sceSifFreeIopHeap(b.mono_hd) != 0) {
    tq_print_d("<tqsdsynthRemoveBank> error iop addr. - %x\n", static_cast<int>(b.mono_hd));
    return -1;
  }
  b.mono_hd = 0;
  return 0;
}

int tqsdsynthAddSqFromEE(int port, int bank, const void* sq, int size) {
  int id = 0;
  while (id < TQSYN_SQS && s_esmData.sq[id].addr) ++id;
  if (id == TQSYN_SQS) {
    tq_print("<tqsdsynthAddSqFromEE> sq table over flow.\n");
    return -1;
  }
  // -1 takes the port with the same number as the slot.
  if (port == -1) port = id;
  if (port < 0 || port >= TQSYN_SQS) {
    tq_print_d("<tqsdsynthAddSqFromEE> wrong port number. - port=%d\n", port);
    return -2;
  }
  // The bank indexes the 16-entry table.
  if (!bank_ok(bank)) {
    tq_print_d("<tqsdsynthAddSqFromEE> bank=%d\n", bank);
    return -4;
  }
  TqSynSqSt& q = s_esmData.sq[id];
  const uint32_t rsize = (static_cast<uint32_t>(size) + 15) & ~15u;
  uint32_t addr = sceSifAllocIopHeap(rsize);
  if (!addr || addr + rsize >= kIopEnd) {
    tq_print("<tqsdsynthAddSqFromEE> can't alloc iop heap\n");
    tq_print_fmt_d("addr=%p\n", static_cast<int>(addr));
    free_iop(addr);
    return -3;
  }
  tq_print_dd("sq-iop-addr=0x%x...0x%x\n", static_cast<int>(addr), static_cast<int>(addr + rsize));
  if (tqsdsynthSifTransBuffer(addr, sq, size) == 0) trans_wait();
  const TqSynBankSt& b = s_esmData.bank[bank];
  // The bank's header is loaded on the sequence's port, since the bank itself may have been added
  // on another one.
  if (const int r = rpc(0x10100, port, static_cast<int32_t>(b.spu), static_cast<int32_t>(hd_of(b)), b.bank_no)) {
    tq_print_d("<tqsdsynthAddSqFromEE> can't load hd to hsyn csl. - res=%d\n", r);
    tq_print_d("<tqsdsynthAddSqFromEE> bank=%d\n", bank);
    free_iop(addr);
    return -4;
  }
  if (const int r = rpc(0x20000, port, static_cast<int32_t>(addr))) {
    tq_print_d("<tqsdsynthAddSqFromEE> can't load sq to midi csl. - res=%d\n", r);
    free_iop(addr);
    return -5;
  }
  // The slot is filled only when every step has succeeded, so the error paths above only have to
  // free the block.
  q = TqSynSqSt{addr, rsize, bank, port};
  return id;
}

int tqsdsynthRemoveSq(int id) {
  if (id < 0 || id >= TQSYN_SQS || !s_esmData.sq[id].addr) {
    tq_print_d("<tqsdsynthRemoveSq> sq file is't exist. - id=%d\n", id);
    return -1;
  }
  TqSynSqSt& q = s_esmData.sq[id];
  if (sceSifFreeIopHeap(q.addr) != 0) {
    tq_print_d("<tqsdsynthRemoveSq> error iop addr. - %x\n", static_cast<int>(q.addr));
    return -1;
  }
  q = TqSynSqSt{0, 0, -1, 0};
  return 0;
}

namespace {
// Sequence control: the index and the record checked, then the command sent.
int sq_control(const char* name, int id, uint32_t command, int mode, const char* fail_text) {
  char text[96];
  if (id < 0 || id >= TQSYN_SQS) {
    // The doubled percent sign survives this pass as a plain one, leaving %d in the text for
    // tq_print_d to fill.
    std::snprintf(text, sizeof text, "<%s> wrong index. - id=%%d\n", name);
    tq_print_d(text, id);
    return -1;
  }
  if (!s_esmData.sq[id].addr) {
    std::snprintf(text, sizeof text, "<%s> sq not define. - id=%%d\n", name);
    tq_print_d(text, id);
    return -1;
  }
  // Only the play command carries a mode; the other sends just the port.
  const int r = command == 0x20300 ? rpc(command, s_esmData.sq[id].port, mode) : rpc(command, s_esmData.sq[id].port);
  if (r) {
    std::snprintf(text, sizeof text, "<%s> %s - id=%%d, res=%%d\n", name, fail_text);
    tq_print_dd(text, id, r);
    return -1;
  }
  return 0;
}
}  // namespace

int tqsdsynthPlaySq(int id, int mode) {
  if (!s_esmData.started) return -1;
  return sq_control("tqsdsynthPlaySq", id, 0x20300, mode, "can't Start sq.");
}

int tqsdsynthStopSq(int id) {
  if (!s_esmData.started) return -1;
  return sq_control("tqsdsynthStopSq", id, 0x20400, 0, "can't stop sq.");
}

int tqsdsynthCheckSqEos(int id) {
  if (id < 0 || id >= TQSYN_SQS) {
    tq_print_d("<tqsdsynthCheckSqEos> wrong index. - id=%d\n", id);
    return -1;
  }
  return rpc(0x20100, s_esmData.sq[id].port);
}

int tqsdsynthSqVolume(int id, int volume) {
  if (id < 0 || id >= TQSYN_SQS) return 0;
  return rpc(0x10600, s_esmData.sq[id].port, static_cast<int16_t>(volume));
}

int tqsdsynthAddReverb(int type, int depth_l, int depth_r, int delay, int feedback, int vol_l, int vol_r, int core) {
  for (int i = 0; i < TQSYN_REVERBS; ++i) {
    TqSynReverbSt& r = s_esmData.reverb[i];
    if (r.core != -1) continue;
    // This only records the settings; tqsdsynthSetReverb sends them to the IOP. Bit 0x100 is
    // always added to the type, so type 4 is stored as 0x104.
    r = TqSynReverbSt{core, type | 0x100, static_cast<uint16_t>(depth_l), static_cast<uint16_t>(depth_r),
                      static_cast<int16_t>(delay), static_cast<int16_t>(feedback), static_cast<uint16_t>(vol_l),
                      static_cast<uint16_t>(vol_r)};
    return i;
  }
  tq_print("<tqlibsdsynth> reverb table over flow.\n");
  return -2;
}

int tqsdsynthSetReverb(int index) {
  if (index < 0 || index >= TQSYN_REVERBS) {
    tq_print_d("<tqsdsynthSetReverb> wrong reverb id. - id=%d\n", index);
    return -1;
  }
  // The whole record travels as the payload, so its layout is part of what the IOP expects.
  return tqsdCallRpcStruct(kS, 1, sizeof(TqSynReverbSt), 4, 0x400700, &s_esmData.reverb[index]);
}

int tqsdsynthRemoveReverb(int index) {
  if (index < 0 || index >= TQSYN_REVERBS) {
    tq_print_d("<tqsdsynthRemoveReverb> wrong reverb id. - id=%d\n", index);
    return -1;
  }
  if (s_esmData.reverb[index].core == -1) {
    tq_print_d("<tqsdsynthRemoveReverb> reverb not defined. - id=%d\n", index);
    return -1;
  }
  // Frees the slot on the EE only; no command goes to the IOP.
  s_esmData.reverb[index].core = -1;
  return 0;
}

int tqsdsynthSeOn(int id, int bank, int channel, int program, int note, int volume, int bend, int pan) {
  // Program 0xFF leaves out the program change. The message is then 3 + 22 = 25 bytes instead of 3
  // + 2 + 22 = 27, which is why the room asked for differs.
  const bool prog = program != 0xFF;
  if (const int e = se_start_check(id, bank, prog ? 27 : 25)) return e;
  s_esmData.se[id] = TqSynSeIdSt{static_cast<uint8_t>(bank), static_cast<uint8_t>(channel),
                                 static_cast<uint8_t>(note), 1};
  const uint8_t ch = static_cast<uint8_t>(channel);
  const uint8_t p = static_cast<uint8_t>(pan_of(bank, pan));
  uint8_t cmd[24];
  int n = 0;
  if (prog) {
    cmd[n++] = static_cast<uint8_t>(0xC0 | (channel & 0x0F));
    cmd[n++] = static_cast<uint8_t>(program);
  }
  // Pan, bend and volume precede the final 0xFD group so that they are in place when the note
  // starts. That group has the layout of the key off in se_voice, with 0x7F where the key off has
  // 0.
  const uint8_t rest[22] = {0xF9, 0x01, ch, p, 0x00,
                            0xF9, 0x02, ch, bend_lo(bend), bend_hi(bend),
                            0xF9, 0x00, ch, static_cast<uint8_t>(volume), 0x00,
                            0xFD, 0x10, ch, static_cast<uint8_t>(note), static_cast<uint8_t>(id), 0x7F, 0x00};
  std::memcpy(cmd + n, rest, sizeof rest);
  put(s_esmData.bank[bank].port, cmd, n + 22);
  return id;
}

int tqsdsynthSeStreamOn(int id, int bank, int channel, int program, int note, int level, int pan) {
  // pan_of indexes the bank table, so a bad bank skips it and is left for stream_on to report.
  return stream_on(id, bank, channel, program, note, level, bank_ok(bank) ? pan_of(bank, pan) : pan);
}

int tqsdsynthSeStreamOn_forSurround(int id, int bank, int channel, int program, int note) {
  return stream_on(id, bank, channel, program, note, 1, 63);
}

int tqsdsynthSeOff(int id) { return se_voice(0x10, id, 0); }

int tqsdsynthSeStreamOff(int id) {
  if (!s_esmData.started) return -1;
  if (!se_ok(id)) {
    tq_print_d(kSeIdMissing, id);
    return -1;
  }
  if (!room(16)) return -2;
  TqSynSeIdSt& r = s_esmData.se[id];
  if (r.state == 0xFF) return 0;
  stream_cmd(id, s_esmData.bank[r.bank].port, r.state, r.first, r.second, 0, 0x40);
  r.state = 0xFF;
  return 0;
}

int tqsdsynthSeVolume(int id, int volume) { return se_voice(0, id, volume); }
int tqsdsynthSePan(int id, int pan) { return se_voice(1, id, pan); }
int tqsdsynthSePitchBend(int id, int value) { return se_voice(2, id, value); }

int tqsdsynthChangeSeParam(int kind, int id, int value) {
  // Keeps the key-off kind 0x10 out of this entry point; other kinds are ignored with 0.
  if (kind < 0 || kind > 2) return 0;
  return se_voice(kind, id, value);
}

int tqsdsynthSeFlush() {
  if (!s_esmData.started) return -1;
  // This is the length plus its own four bytes, rounded up to 16: 10 queued bytes send 16, and 16
  // send 32. If the transfer is refused, the messages stay queued for the next flush.
  const uint32_t id = dma(s_ucSeBuf, s_esmData.se_area, static_cast<int>((se_len() + 19) & ~15u));
  if (!id) return -1;
  // The buffer may be reused only after the transfer has read it, so the length is cleared after
  // the wait. The command follows because the IOP needs the data in place.
  dma_wait(id);
  se_len() = 0;
  rpc_void(0x10800);
  return 0;
}

int _Sinf(int x) {
  sin_table();
  if (x < 0) return -_Sinf(-x);
  x &= 2047;
  // A full turn is 2048 steps: q is the quarter, i the table entry, one for every four steps, and
  // w the weight of the nearer entry. For x = 6 these are 0, 1 and 2, and the result is 405 + (202
  // - 405) * 2 / 4 = 304.
  const int q = x >> 9, i = (x >> 2) & 127, w = 4 - (x & 3);
  int m;
  // Even quarters read the table forwards and odd ones backwards. The end cases use T[127]
  // directly because their neighbour would be entry 128, past the table.
  if (q == 0 || q == 2) m = i == 127 ? T[127] : T[i + 1] + (T[i] - T[i + 1]) * w / 4;
  else m = i == 0 ? T[127] : T[127 - i] + (T[128 - i] - T[127 - i]) * w / 4;
  return q < 2 ? m : -m;
}

int _Cosf(int x) {
  // Cosine is the same for both signs, and a positive x keeps the remainder below from going
  // negative. An x of 0 becomes 512, the peak of 16383.
  if (x < 0) x = -x;
  return _Sinf((x + 512) % 2048);
}

int tqsdsynthPackSeStreamSurroundOn(int, int count, const TqSynSurroundSt* records) {
  int result = 0, n = 0;
  const int ids = count < TQSYN_SE_IDS ? count : TQSYN_SE_IDS;
  std::memset(s_svpBuf, 0, sizeof s_svpBuf);
  // Sends a full group, or the partly filled last one. The buffer is always sent whole, so
  // clearing it afterwards keeps old entries out of a shorter group.
  const auto send = [&] {
    result = tqsdCallRpcStruct(kS, 1, sizeof s_svpBuf, 0, 0x411C00, s_svpBuf);
    std::memset(s_svpBuf, 0, sizeof s_svpBuf);
    n = 0;
  };
  for (int id = 0; id < ids; ++id) {
    const TqSynSeIdSt& s = s_esmData.se[id];
    if (s.state == 0xFF || s.bank >= TQSYN_BANKS) continue;
    // Records are indexed by effect id, not packed, so the array needs an entry for each id below
    // count.
    int vol = records[id].volume;
    vol = vol < 0 ? 0 : vol > 127 ? 127 : vol;
    int th = -records[id].angle;
    th = th < -2047 ? -2047 : th > 2047 ? 2047 : th;
    // Volume 127 at angle 0 gives 16383 and 0.
    const int a = vol * _Cosf(th) / 127, b = vol * _Sinf(th) / 127;
    // A negative gain is stored in 15 bits: -1 becomes 0x7FFF and -100 becomes 0x7F9C.
    const auto gain = [](int g) { return static_cast<uint16_t>(g < 0 ? (g + 0x8000) & 0xFFFF : g); };
    uint8_t* e = s_svpBuf + 12 * n;
    const uint16_t ga = gain(a), gb = gain(b);
    const int16_t first = static_cast<int8_t>(s.first), sid = static_cast<int16_t>(id);
    const uint32_t hd = s_esmData.bank[s.bank].hd;
    std::memcpy(e, &ga, 2);
    std::memcpy(e + 2, &gb, 2);
    std::memcpy(e + 4, &first, 2);
    std::memcpy(e + 6, &sid, 2);
    std::memcpy(e + 8, &hd, 4);
    if (++n == kSurroundGroup) send();
  }
  if (n) send();
  // This is the reply to the last group sent, or 0 if no effect was active.
  return result;
}

const TqSynDataSt& tqsdsynth_data() { return s_esmData; }
const uint8_t* tqsdsynth_se_buf() { return s_ucSeBuf; }
const uint8_t* tqsdsynth_voice() { return g_voice; }
int tqsdsynth_port_row(int port) { return port >= 0 && port < TQSYN_PORTS ? s_iPortSpuMap[port] : -1; }

void tqsdsynth_reset() {
  s_esmData = TqSynDataSt{};
  // Must follow the zeroing above, since zero is not the free mark in every table.
  clear_tables();
  std::memset(s_ucSeBuf, 0, sizeof s_ucSeBuf);
  std::memset(s_iPortSpuMap, 0, sizeof s_iPortSpuMap);
  std::memset(g_voice, 0, sizeof g_voice);
  s_sdiData = TransSt{};
  TqSpuMmng_Init();
}
