// The sortie's link synchronisation (a common start of all consoles, the pads of every player
// each frame, the tear-down after a link error) and the power-off handling of the network
// adaptor's drivers.
#include <cstring>

#include "lib/sdk/file.h"
#include "lib/sdk/host_answers.h"
#include "runtime/kernel/ps2k.h"
#include "src/gfx/draw.h"
#include "src/lib/pad.h"
#include "src/link/link.h"
#include "src/main/loop.h"
#include "src/main/myinfo.h"
#include "src/main/nowload.h"
#include "src/main/sortie.h"
#include "src/menu/mvs.h"

extern "C" {
[[noreturn]] void tqLibnetVoidSendRecv();
}

uint32_t ilinkdata[8];
uint32_t ilinksend[2];
int32_t s_tqethThreadId = -1;
int32_t s_tqethSemaId = -1;
int32_t s_tqethReady = 1;
int32_t s_syncLinkError;
// What every console sends at the start; all of them must hold the same.
const char s_tqethCheckBlock[128] = "yrbo versus link start check block 1";

namespace {
constexpr int SYNC_PHASE_FRAMES = 2400;
constexpr int CHECK_BLOCK_BYTES = 128;
constexpr int POWER_OFF_STACK = 8192;
constexpr int POWER_OFF_PRIORITY = 2;

char s_checkRecv[CHECK_BLOCK_BYTES];
// EE thread stacks need 16-byte alignment. There is one buffer, so only one power-off thread may
// exist at a time; the id test in tqeth_PreparePowerOff keeps to that.
alignas(16) uint8_t s_powerOffStack[POWER_OFF_STACK];

void location(int line) { ps2_scePrintf_sd("%s(%04d): ", "tqeth", line); }

void colour_screen() {
  DF_DrawColorScreen_NoSemi(0, 0, 0, 0x80);
  NL_DrawNowLoading();
}

// One phase of the start: a frame at a time until done() holds. 0 done, else the error kind.
template <class Done>
int phase(Done done) {
  for (int f = 0; f < SYNC_PHASE_FRAMES; ++f) {
    Draw_FlipBufferTearing();
    const int r = tqlnk_LinkProc();
    // A lost transport (-16) gives error kind 4; other negative results, and running out of
    // frames, give kind 2.
    if (r < 0) return r == LINK_TRANSPORT_LOST ? 4 : 2;
    if (done(r)) return 0;
    colour_screen();
  }
  return 2;
}

// Takes the layers down from the top: frame synchronisation first, then the link beneath it.
void stop_link(int type) {
  tqlnk_LinkSyncStop();
  tqlnk_LinkSyncTerm();
  tqlnk_LinkStop();
  tqlnk_LinkTerm();
  if (type == SORTIE_VERSUS) tqlnk_LinkDestroy();
}

int link_error(int type, int error) {
  s_syncLinkError = error;
  stop_link(type);
  LOOP_LinkError(error);
  return -1;
}

// Runs two phases, waiting for the connection and then swapping check blocks, before it starts the
// frame synchronisation. Live monitors are not players: 4 consoles with 1 monitor give 3. A split
// screen sends two pads of 4 bytes, hence 8.
int start(int type) {
  const int players = play_info.consoles - play_info.liveMonitor;
  const int size = play_info.split ? 8 : 4;
  if (type == SORTIE_VERSUS) {
    tqlnk_LinkSyncTerm();
    tqlnk_LinkStop();
    tqlnk_SetCheckAlive(0);
    tqlnk_LinkStart();
  }
  DF_DrawColorScreen_NoSemi(0, 0, 0, 0x80);
  const int failed1 = phase([](int r) { return r == 3; });
  if (type == SORTIE_VERSUS) {
    if (failed1) return link_error(type, failed1);
    tqlnk_LinkSyncInit(players, size, 60, 0, 2);
    tqlnk_SetLiveMonitor(play_info.liveMonitor);
  }
  std::memset(s_checkRecv, 0, sizeof s_checkRecv);
  tqlnk_LinkSendData(s_tqethCheckBlock, CHECK_BLOCK_BYTES);
  const int failed2 = phase([](int) {
    const int peers = play_info.consoles - 1;
    int have = 0;
    for (int p = 0; p < peers; ++p)
      if (tqlnk_LinkRecvDataSize(p) >= CHECK_BLOCK_BYTES) ++have;
    // Nothing is taken until each peer's whole block has arrived and the own send size is down to
    // 0, so no block is read in part.
    if (have < peers || tqlnk_LinkSendDataSize() > 0) return false;
    for (int p = 0; p < peers; ++p) tqlnk_LinkRecvData(s_checkRecv, p, CHECK_BLOCK_BYTES);
    return true;
  });
  // Outside SORTIE_VERSUS a failure of the first phase is reported only here, after the second,
  // whose own error comes first.
  if (failed2) return link_error(type, failed2);
  if (failed1) return link_error(type, failed1);
  // A lone console receives nothing, so its zeroed buffer would fail the comparison.
  if (play_info.consoles > 1 && std::memcmp(s_checkRecv, s_tqethCheckBlock, CHECK_BLOCK_BYTES) != 0)
    return link_error(type, 2);
  if (type == SORTIE_VERSUS) {
    tqlnk_LinkSyncInit(players, size, 60, 0, 2);
    tqlnk_SetLiveMonitor(play_info.liveMonitor);
  } else {
    tqlnk_LinkSyncInit(2, 4, 60, 0, 2);
  }
  if (tqlnk_LinkSyncStart() == -1) return link_error(type, 2);
  DF_LOOP_BlackMask();
  return 0;
}

// Uses the kernel call meant for interrupt context and leaves the real work to the waiting thread.
// The argument is the semaphore id itself carried in a pointer, not an address.
void power_off_handler(void* sema) { ps2_iSignalSema(int(reinterpret_cast<intptr_t>(sema))); }

void power_off_thread(void* sema) {
  ps2_WaitSema(int(reinterpret_cast<intptr_t>(sema)));
  sceCdPOffCallback(nullptr, nullptr);
  s_tqethReady = 0;
  // The network shutdown: routines this build does not carry.
  tqLibnetVoidSendRecv();
}
}  // namespace

int sync_link(int mode) {
  s_syncLinkError = 0;
  const int previous = NL_GetMode();
  NL_SetMode(mode == 1 ? 2 : 0);
  const int type = s_sortie.type;
  int r = 0;
  // With fewer than two linked consoles, or another sortie type, r stays 0 and the caller carries
  // on as if synchronised.
  if ((type == SORTIE_VERSUS || type == SORTIE_VERSUS_NET) && MyI.linkedConsoles >= 2) r = start(type);
  NL_SetMode(previous);
  return r;
}

int DF_SyncLink() {
  const int r = tqlnk_LinkProc();
  // Only state 3, connected, lets the exchange go on.
  if (r != 3) return r == LINK_TRANSPORT_LOST ? -2 : -1;
  const int status = tqlnk_LinkSyncProc();
  if (status & SYNC_ROOM) {
    for (int p = 0; p < 2; ++p) {
      uint16_t w[2];
      Pad_GetCompactData(p, w);
      w[0] = Pad_AssignDigitalToAnalog(p, w[0]);
      // Packs the two halfwords into one word per pad. The call below passes no size; that was
      // fixed by tqlnk_LinkSyncInit.
      std::memcpy(&ilinksend[p], w, sizeof w);
    }
    tqlnk_LinkSyncSetData(&ilinksend[0]);
  }
  if (status & SYNC_READY) {
    std::memset(ilinkdata, 0, sizeof ilinkdata);
    tqlnk_LinkSyncGetData(ilinkdata);
    // A timeout outranks ready data: status 0x28 returns -1 even though ilinkdata has just been
    // filled.
    return status & SYNC_TIMEOUT ? -1 : 1;
  }
  return status & SYNC_TIMEOUT ? -1 : 0;
}

// Reads the sortie type at the time of the call, so it must run before s_sortie.type changes.
void terminate_link() { stop_link(s_sortie.type); }

void tqeth_PreparePowerOff() {
  // Holding either id makes a repeated call do nothing.
  if (s_tqethThreadId >= 0 || s_tqethSemaId >= 0) return;
  EeSemaParam sp{};
  // Starting at 0 makes the thread block until the handler signals.
  sp.init_count = 0;
  sp.max_count = 1;
  s_tqethSemaId = ps2_CreateSema(&sp);
  EeThreadParam tp{};
  tp.entry = power_off_thread;
  tp.stack = s_powerOffStack;
  tp.stack_size = POWER_OFF_STACK;
  tp.initial_priority = POWER_OFF_PRIORITY;
  s_tqethThreadId = ps2_CreateThread(&tp);
  void* const arg = reinterpret_cast<void*>(intptr_t(s_tqethSemaId));
  ps2_StartThread(s_tqethThreadId, arg);
  // Registered last, so the semaphore and thread are already set up when the callback can fire.
  sceCdPOffCallback(power_off_handler, arg);
}

void tqeth_RemovePowerOff() {
  if (s_tqethThreadId >= 0) {
    // Unhooked first, so the handler cannot signal a semaphore that is about to be deleted.
    sceCdPOffCallback(nullptr, nullptr);
    const int id = s_tqethThreadId;
    // The kernel answers 0 or the id on success: only a negative answer is a failure.
    int r = ps2_TerminateThread(id);
    if (r < 0) {
      location(__LINE__);
      ps2_scePrintf_dd("***** TQETH : failed Terminate Thread : return %d : ID %d *****\n", r, id);
    }
    // The kernel deletes only dormant threads, hence the termination before this.
    r = ps2_DeleteThread(id);
    if (r < 0) {
      location(__LINE__);
      ps2_scePrintf_dd("***** TQETH : failed Delete Thread : return %d *****\n", r, 0);
    }
    // Forgotten even after a failed call, so a later tqeth_PreparePowerOff is not blocked by a
    // stale id.
    s_tqethThreadId = -1;
  }
  // Comes after the thread, which may still have been waiting on this semaphore.
  if (s_tqethSemaId >= 0) {
    const int id = s_tqethSemaId;
    const int r = ps2_DeleteSema(id);
    if (r < 0) {
      location(__LINE__);
      ps2_scePrintf_dd("***** TQETH : failed Delete Semaphore : return %d *****\n", r, 0);
    }
    s_tqethSemaId = -1;
  }
}

void tqeth_Reset() {
  s_tqethThreadId = -1;
  s_tqethSemaId = -1;
  s_tqethReady = 1;
}
