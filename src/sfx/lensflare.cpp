// The sun's lens flare and the full-screen blur overlay.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/sdk/gs.h"
#include "lib/vu0/vu0.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/gfx/draw.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/libgs.h"
#include "src/main/sysdata.h"
#include "src/sfx/screenfx.h"
#include "src/stage/stage.h"

// Draws the sun's flare as additive sprites: ghosts on the line through the sun and the screen
// centre, two glows at the sun and a wide glare. DF_EFF_DrawLensFlare projects the sun, compares
// its depth with the depth buffer and eases s_rateLfShow before drawing, so a covered sun loses
// its ghosts at once but its glare gradually. The blur is separate: DF_EFF_DrawBlur lays each Blur
// record with nonzero alpha over the screen while BlurEnable is set.
const int16_t flaresize[FLARE_GHOSTS] = {512, 64, 100, 16, 54, 24, 22, 16, 46, 80, 24, 30, 12, 128, 288};
// Percent of the way from the sun to the screen centre: 0 is the sun, 100 the centre, 200 the
// mirrored point. With the sun at x 0x7000, 50 gives 28672 + 50 * 4096 * 0.01 = 30720.
const int16_t flaredist[FLARE_GHOSTS] = {-72, -28, 2, 50, 56, 60, 92, 128, 136, 144, 146, 162, 163, 188, 212};
const int16_t flarealpha[FLARE_GHOSTS] = {8, 16, 48, 24, 8, 24, 16, 32, 16, 8, 16, 16, 12, 16, 8};
const uint8_t type[FLARE_GHOSTS] = {3, 3, 1, 3, 3, 3, 2, 0, 2, 2, 2, 3, 3, 3, 1};
const float ST[4][4] = {{0.5f, 0.5f, 1.0f, 1.0f}, {0.5f, 0.0f, 1.0f, 0.5f}, {0.0f, 0.5f, 0.5f, 1.0f},
                        {0.0f, 0.0f, 0.5f, 0.5f}};
const int32_t screencenter[2] = {0x8000, 0x8000};
float s_rateLfShow = 0.0f;
alignas(16) uint32_t s_lfDepth[4];

int32_t BlurEnable = 0;
BlurSt Blur[2];
uint64_t s_tex0 = 0x0000000624120000ull, s_tex1 = 0;

namespace {
constexpr uint64_t GHOST_TEX0 = 0x8007CD85DD30BB40ull;
constexpr uint64_t GLOW1_TEX0 = 0x8007CE05DD30BB80ull;
constexpr uint64_t GLOW2_TEX0 = 0x8007CE85DD30BBC0ull;
constexpr int ALPHA_BLEND = 0x40;
constexpr int DEPTH_BLOCK = 0xE00, DEPTH_WIDTH = 512 / 64, PSM_Z24 = 0x31;

// The alpha test never passes and a failing pixel writes colour only; the depth test as given.
void test_1(int zte, int ztst) {
  GS_NewList();
  GS_SetTEST_1(1, 0, 255, 1, 0, 0, zte, ztst);
  GS_FlushList();
}

// The stored depth under screen pixel (px, py) of the 24-bit depth buffer.
uint32_t depth_at(int px, int py) {
  alignas(16) static GsStoreImage store;
  sceGsSetDefStoreImage(&store, DEPTH_BLOCK, DEPTH_WIDTH, PSM_Z24, px, py, 1, 1);
  sceGsExecStoreImage(&store, s_lfDepth);
  return s_lfDepth[0] & 0xFFFFFF;
}

}  // namespace

uint32_t (*lensflare_read_depth)(int px, int py) = depth_at;

namespace {
void sprite(const int32_t centre[2], const int32_t colour[4], const float* st, uint64_t tex0, int size, int z) {
  DF_DrawSpriteCenter(centre, colour, st, tex0, size, size, z, ALPHA_BLEND, 320, 224);
}
}  // namespace

void DF_EFF_DrawLensFlare(void* sunPosition) {
  const uint8_t* info = CopyOfSysInfo;
  float scale;
  std::memcpy(&scale, info + SYSINFO_FLARE_FLOAT, 4);
  const float I = float(info[0x57]) / 128.0f * scale;
  if (LenstexTopp) DF_ReadTMXPointer(LenstexTopp, 1, SystemData + SYSDATA_SYSTEM_SIZE);
  int32_t s[4];
  DF_CALC_ScreenPoint(s, static_cast<const float*>(sunPosition));
  const int32_t x = s[0], y = s[1], z = s[2];
  if (z < 0) return;
  yrbo_rq_tag(1, 0, RQ_TAG_POST, 0, 2, 0);
  // x and y carry 4 fraction bits. Dropping only 3 from y counts it in half lines, so a sun at
  // (0x9000, 0x8700) gives X 256, Y 224 and D 115712.
  const int64_t X = int64_t(x >> 4) - 2048, Y = int64_t(y >> 3) - 4096;
  const float D = float(X * X + Y * Y);
  const bool on_screen = (x >> 4) >= 1793 && (x >> 4) <= 2303 && (y >> 3) >= 3873 && (y >> 3) <= 4319;
  GS_NewList();
  GS_SetALPHA_1(0, 2, 0, 1, 0);
  GS_FlushList();
  test_1(1, 1);
  sceGsSyncPath(0, 0);
  // The path sync must come first, so that the depth read back is that of finished drawing.
  // Greater depth is nearer. An off-screen sun has no pixel to read and counts as visible.
  const bool hidden = on_screen && uint32_t(z >> 4) < lensflare_read_depth((x >> 4) - 1792, (y >> 4) - 1936);
  s_rateLfShow = hidden ? std::max(0.0f, s_rateLfShow - 0.1f) : std::min(1.0f, s_rateLfShow + 0.2f);
  GS_NewList();
  GS_SetTEXFLUSH();
  GS_FlushList();
  const int32_t centre[2] = {x, y};
  if (!hidden) {
    // Falls from 128 at the centre by 1 per 1000 of D, reaching 0 at 128000. At D 64000 with I 1,
    // a ghost of alpha 48 gets 24.
    const float a = std::min(128.0f, std::max(0.0f, D * 128.0f / -128000.0f + 128.0f));
    for (int k = 0; k < FLARE_GHOSTS; ++k) {
      const int32_t colour[4] = {128, 128, 128, vu0_ftoi(float(flarealpha[k]) * a / 128.0f * I)};
      const int32_t at[2] = {vu0_ftoi(float(x) + float(flaredist[k]) * float(screencenter[0] - x) * 0.01f),
                             vu0_ftoi(float(y) + float(flaredist[k]) * float(screencenter[1] - y) * 0.01f)};
      sprite(at, colour, ST[type[k]], GHOST_TEX0, flaresize[k], 0xFFFFF0);
    }
  }
  test_1(1, 3);  // the glows hide behind nearer geometry
  // 152576 is 320 * 320 + 224 * 224; at that D sd is 1 and the glows have shrunk from 240 to 15
  // and from 400 to 40.
  const float sd = std::sqrt(std::fabs(D / 152576.0f));
  static const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  const int32_t glow1[4] = {info[0x54], info[0x55], info[0x56], vu0_ftoi(96.0f * I)};
  sprite(centre, glow1, whole, GLOW1_TEX0, 240 - vu0_ftoi(sd * 225.0f), z + 0x3200);
  const int32_t glow2[4] = {info[0x54], info[0x55], info[0x56], vu0_ftoi(64.0f * I)};
  sprite(centre, glow2, whole, GLOW2_TEX0, 400 - vu0_ftoi(sd * 360.0f), z + 0x5000);
  test_1(0, 3);
  if (on_screen) {
    // 50176 is 224 * 224, so alpha runs from 48 at the centre to 0 at distance 224 and is negative
    // beyond, which the test below drops. A covered sun comes here too, with a falling rate.
    const int32_t alpha = vu0_ftoi(I * s_rateLfShow * (48.0f - 48.0f * std::sqrt(std::fabs(D / 50176.0f))));
    if (alpha > 0) {
      const int32_t colour[4] = {128, 128, 128, alpha};
      DF_DrawSpriteCenter(centre, colour, whole, GLOW1_TEX0, 1400, 1400, z + 0x5000, ALPHA_BLEND, 320, 224);
    }
  }
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

void DF_EFF_InitBlur() {
  BlurEnable = 0;
  for (BlurSt& b : Blur) {
    b = BlurSt{};
    for (int32_t& c : b.rgba) c = 0x80;
  }
}

void DF_EFF_DrawBlur() {
  if (!BlurEnable) return;
  sceGsSyncPath(0, 0);
  for (const BlurSt& b : Blur) {
    if (b.rgba[3] == 0) continue;
    yrbo_rq_tag(1, 0, RQ_TAG_POST, 0, 3, 0);
    GS_NewList();
    GS_SetTEXFLUSH();
    GS_SetCLAMP_1(1, 1, 0, 0, 0, 0);
    GS_SetTEST_1(1, 1, 0, 1, 0, 0, 0, 1);
    // 1 adds the source scaled by its alpha, 2 subtracts it, and other values mix source and
    // screen, with 0x80 as full weight.
    if (b.blend == 1) GS_SetALPHA_1(0, 2, 0, 1, 0);
    else if (b.blend == 2) GS_SetALPHA_1(2, 0, 0, 1, 0);
    else GS_SetALPHA_1(0, 1, 0, 1, 0);
    GS_SetTEX0_1(uint32_t(s_tex0), uint32_t(s_tex0 >> 32));
    GS_SetTEX1_1(uint32_t(s_tex1), uint32_t(s_tex1 >> 32));
    // In 1/16 pixels: 512 by 224 from (1792, 1936), textured with 513 by 225 texels.
    const int32_t xyzf[2][4] = {{0x7000, 0x7900, 0xFFFFFF, 0}, {0x9000, 0x8700, 0xFFFFFF, 0}};
    const int32_t uv[4] = {0, 0, 0x2010, 0xE10};
    GS_DrawRectStripUvN(xyzf, uv, b.rgba, 1, 1);
    GS_FlushList();
    yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  }
}
