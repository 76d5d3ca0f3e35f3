/*
 * Draws an animated loading band and keeps it moving while a file is read. NL_LoadTexture has to
 * succeed before the band shows; without it the waiting loop still runs, on a plain black screen.
 * An asynchronous read is started first, then NL_LoopNowLoading alternates one frame with one step
 * of the file layer until the read is over. The mode is shared state that hides the band from 3
 * upwards.
 */
#include "src/main/nowload.h"

#include <cstring>

#include "lib/sdk/gs.h"
#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "src/gfx/draw.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/lib/pad.h"
#include "src/main/sysdata.h"

int s_isLoadNl = 0;
int s_modeNl = 0;
int s_cntNlAnim = 0;
alignas(64) uint8_t s_bufType1Nl[NL_TYPE1_SIZE];
alignas(64) uint8_t s_bufType2Nl[SYSDATA_NL_TYPE2_SIZE];

namespace {
// The frame the game draws: 640 x 448 in frame mode.
constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 448;

// TEX0 of an 8-bit indexed texture with a 32-bit palette, colour and alpha from the texture.
constexpr uint64_t tex0_t8(uint64_t tbp, uint64_t w_log2, uint64_t h_log2, uint64_t cbp) {
  const uint64_t PSMT8 = 0x13, TBW = 256 / 64;
  return tbp | TBW << 14 | PSMT8 << 20 | w_log2 << 26 | h_log2 << 30 | 1ull << 34 /*TCC*/ |
         0ull << 35 /*modulate*/ | cbp << 37 | 1ull << 61 /*CLD*/;
}
// The bar texture is 256 x 64 and the mask 256 x 128, given as powers of two; band samples just
// the top 64 rows of either.
constexpr uint64_t TEX0_BAR = tex0_t8(15296, 8, 6, 16260);
constexpr uint64_t TEX0_MASK = tex0_t8(15168, 8, 7, 16256);

void set_tex0(uint64_t v) { GS_SetTEX0_1(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)); }

// The two halves of the band: left half from texture rows 0..32, right half from rows 32..64.
void band(int x, int y0, int y1) {
  // Stacking the halves lets a texture 256 wide supply a strip of 512 x 32 texels, stretched over
  // 640 pixels.
  GS_DrawSpriteD(x, y0, x + SCREEN_W / 2, y1, 0, 0, 256, 32, 0);
  GS_DrawSpriteD(x + SCREEN_W / 2, y0, x + SCREEN_W, y1, 0, 32, 256, 64, 0);
}

void frame(int mode_draw) {
  Draw_FlipBufferTearing();
  Pad_UpdateData();
  DF_DrawColorScreen_NoSemi(0, 0, 0, 128);
  sceGsSyncPath(0, 0);
  if (mode_draw <= 2) NL_DrawNowLoading();
  sceGsSyncPath(0, 0);
}
}  // namespace

void NL_Reset() {
  s_isLoadNl = s_modeNl = s_cntNlAnim = 0;
  std::memset(s_bufType1Nl, 0, sizeof s_bufType1Nl);
  std::memset(s_bufType2Nl, 0, sizeof s_bufType2Nl);
}

void NL_LoadTexture() {
  // The animation restarts on each call, even when the textures are already in memory.
  s_cntNlAnim = 0;
  if (s_isLoadNl) return;
  const int a = NL_ReadFit(30, s_bufType1Nl, sizeof s_bufType1Nl, 1, "the now-loading bar", 0);
  const int b = NL_ReadFit(31, s_bufType2Nl, sizeof s_bufType2Nl, 1, "the second now-loading buffer", 1);
  // A pack that did not arrive is never uploaded: the indicator then stays off.
  s_isLoadNl = a && b;
}

void NL_SetMode(int mode) { s_modeNl = mode; }
int NL_GetMode() { return s_modeNl; }

void NL_DrawNowLoading() {
  if (!s_isLoadNl || s_modeNl >= 3) return;
  yrbo_rq_tag(1, 0, 4, 0, 0, 0);
  DF_ReadTMXPointer(s_bufType1Nl, 1, s_bufType1Nl + sizeof s_bufType1Nl);
  GSX_SetWindowSize(SCREEN_W / 2, SCREEN_H / 2, 4, 3);
  DF_DrawColorScreen_NoSemi(0, 0, 0, 128);
  const int y0 = SCREEN_H / 2 - 16, y1 = SCREEN_H / 2 + 16;
  GS_NewList();
  // The bar slides from fully left (-W) to fully right (+W) over the counter's 300 steps.
  const int x = static_cast<int>(2LL * SCREEN_W * s_cntNlAnim / NL_ANIM_LAST) - SCREEN_W;
  // The bar is drawn at x, which is -640 at count 0, 0 at count 150 and 640 at count 300.
  set_tex0(TEX0_BAR);
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  GS_SetRGBA(165, 83, 84, 128);
  band(x, y0, y1);
  // The mask stays at x = 0 while the bar moves beneath it. Its colour is subtracted from the
  // screen, so bright mask texels darken the bar and black ones let it through.
  set_tex0(TEX0_MASK);
  GS_SetALPHA_1(1, 0, 2, 2, 0x80);  // subtractive
  GS_SetTEST_1(0, 0, 0, 0, 0, 0, 1, 2);
  GS_SetRGBA(128, 128, 128, 128);
  band(0, y0, y1);
  // Depth test and blending go back to the values used for the bar, so later drawing does not
  // inherit the subtraction.
  GS_SetTEST_1(0, 0, 0, 0, 0, 0, 1, 1);
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  GS_FlushList();
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  s_cntNlAnim = s_cntNlAnim >= NL_ANIM_LAST ? 0 : s_cntNlAnim + 1;
}

int NL_LoopNowLoading(int mode) {
  for (int n = 0;; ++n) {
    // The mode is read again for each frame, so a change made during a read takes effect on the
    // next one.
    frame(s_modeNl);
    if (mode == 0) {
      File_AsyncProc();
      if (!File_IsAsyncBusy()) break;
    } else if (n == 1) {
      break;
    }
  }
  return 1;
}

int NL_ReadData(int id, void* buffer, int size, int sync) {
  if (!File_Read(id, size, buffer, sync)) return 0;
  if (!sync) NL_LoopNowLoading(0);
  return File_GetResult();
}

int NL_ReadFit(int id, void* buffer, uint32_t capacity, int sync, const char* what, int guessed) {
  const int size = Cdvd_GetSizeByte(id);
  // Rounds up to whole 2048-byte sectors: 5000 bytes become 6144, so a 5500-byte buffer is refused
  // although the file itself would fit. An unknown size counts as 0 here and is left to
  // File_ReadFit, which also gets the capacity.
  const uint64_t whole = size > 0 ? (uint64_t(size) + 2047) / 2048 * 2048 : 0;
  if (whole > capacity) {
    plat_log("nowload: game file %d (%d bytes) does not fit %s of %u bytes%s", id, size, what, capacity,
             guessed ? " (a size chosen here: the real disc's size is not known)" : "");
    return 0;
  }
  if (!File_ReadFit(id, buffer, capacity, sync)) {
    plat_log("nowload: game file %d could not be read into %s", id, what);
    return 0;
  }
  if (!sync) NL_LoopNowLoading(0);
  return File_GetResult();
}
