/*
 * Runs short blocking screen loops: black frames, a timed link error screen and a timeline
 * sequence with music. Each loop flips the frame buffer itself and returns when its frame count,
 * the sequence or a button press ends it. MMO_Play divides one caller buffer between the file, the
 * work memory and a spare margin.
 */
#include "src/main/loop.h"

#include <cstdint>

#include "lib/sdk/gs.h"
#include "lib/tqlibmmo/tqmmo.h"
#include "runtime/log/log.h"
#include "src/gfx/draw.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/lib/pad.h"
#include "src/snd/snd.h"
#include "src/stat/msgwnd.h"

namespace {
void test_registers(int afail) {
  for (int context = 1; context <= 2; ++context) DF_SetTestRegister(0, 0, 255, afail, 0, 0, 1, 1, context);
}

void black() { DF_DrawColorScreen_NoSemi(0, 0, 0, 128); }

// The black-screen frames of the mask and the pad wait; the pad wait also updates the pads.
void black_frames(int frames, bool pads) {
  test_registers(1);
  black();
  sceGsSyncPath(0, 0);
  // The screen is cleared once before the loop and again after each flip, so each flip shows a
  // buffer that is already black.
  for (int i = 0; i < frames; ++i) {
    Draw_FlipBufferTearing();
    if (pads) Pad_UpdateData();
    FlushCache(0);
    black();
    sceGsSyncPath(0, 0);
    FlushCache(0);
  }
}
}  // namespace

void DF_LOOP_BlackMask() { black_frames(2, false); }

void DF_LOOP_PadWait() { black_frames(LOOP_PADWAIT_FRAMES, true); }

void LOOP_LinkError(int message) {
  Draw_SetupFrameBuffer(1, 0);
  GSX_SetWindowSize(256, 224, 4, 3);
  MsgWnd_ClearQuit();
  MsgWnd_ShowQuit(message);
  for (int i = 0; i < LOOP_LINKERROR_FRAMES; ++i) {
    Draw_FlipBufferTearing();
    DF_KickPreDraw();
    sceGsSyncPath(0, 0);
    test_registers(0);
    sceGsSyncPath(0, 0);
    black();
    sceGsSyncPath(0, 0);
    MsgWnd_DrawQuit();
    sceGsSyncPath(0, 0);
  }
  DF_LOOP_BlackMask();
  Draw_SetupFrameBuffer(0, 0);
}

void StaffRollSE(const TqmmoSound*) { Voice_Call(1015, 127); }

int MMO_Play(int file, int track, void* buffer, int size, int mask) {
  auto* buf = static_cast<uint8_t*>(buffer);
  const int file_size = Cdvd_GetSizeByte(file);
  // The work memory is what the file leaves of the buffer less the margin; a file that leaves
  // none is not played.
  if (file_size <= 0 || !buf) {
    plat_log("loop: sequence file %d is not on the disc", file);
    return 0;
  }
  // Computed in 64 bits so the subtraction cannot overflow. A 900000-byte file in a 1000000-byte
  // buffer leaves 99872 bytes of work memory after the margin.
  if (int64_t{size} - file_size - MMO_MARGIN < 0) {
    plat_log("loop: sequence file %d of %d bytes does not fit %d bytes with its margin", file,
             file_size, size);
    return 0;
  }
  if (!File_ReadFit(file, buf, static_cast<uint32_t>(size), 1) || !File_GetResult()) return 0;
  tqmmo_SetSoundPlayCallback(StaffRollSE);
  // The menu sounds and the sequence's work memory start at the same address, so the sound set-up
  // must come before the sequence is given that memory.
  DF_SND_Setting_SEMENU(buf + file_size, static_cast<uint32_t>(size - file_size));
  tqmmo_SetWorkMemory(buf + file_size, static_cast<uint32_t>(size - file_size - MMO_MARGIN));
  tqmmo_Initialize(buf, static_cast<uint32_t>(file_size));
  tqmmo_SetBlurNum(2);
  Ads_Enable(1);
  Ads_Reset();
  Ads_SetVolumeRate(4095);
  if (track >= 0) Ads_Play(track, 1);
  Pad_Init();
  for (;;) {
    Draw_FlipBufferTearing();
    Pad_UpdateData();
    Ads_Exec();
    Snd_Exec();
    test_registers(0);
    black();
    // tqmmo_Exec runs first in the test, so the sequence still advances in the frame where a
    // button of the mask ends it.
    if (tqmmo_Exec() != 0 || Pad_IsTrigger(0, static_cast<uint16_t>(mask))) break;
  }
  DF_LOOP_BlackMask();
  DF_SND_Remove_SEMENU();
  Ads_Stop();
  Ads_Enable(0);
  return 1;
}
