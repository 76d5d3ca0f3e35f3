#include "src/main/loop.h"

#include "lib/sdk/gs.h"
#include "src/gfx/draw.h"
#include "src/lib/pad.h"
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
