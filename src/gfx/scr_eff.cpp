// Screen effects on the sortie's fixed picture and the default copy to the displayed buffer.
#include "src/gfx/scr_eff.h"

#include <cmath>
#include <cstring>

#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/gfx/draw.h"
#include "src/lib/calc.h"
#include "src/lib/pad.h"
#include "src/main/loopsortie.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"

// The index is also the drawing order. Slots 0 to 3 stay empty after ScrEff_Init until
// ScrEff_SetPreset gives them a drawer.
alignas(16) StScreenEffect s_screff[SCREFF_SLOTS];
// Exactly filled by build_draw_screen: 1 tag, 7 registers, 1 tag, 9 columns of 6 quadwords and 1
// end tag make 64. Anything added there needs a larger SCREFF_DL_QWC.
alignas(16) uint32_t s_dlDrawScreen[SCREFF_DL_QWC][4];
int s_qwcDlSize;
uint32_t s_irand = 0x1E2BF0;

namespace {
// Borrowed, not copied: the four integers must stay alive until a ScrEff_DrawEffect that passes
// its stage check has read them.
const int32_t* s_prgbaObEff = nullptr;

enum : uint32_t {
  R_CLAMP_1 = 0x08, R_TEX0_1 = 0x06, R_TEX1_1 = 0x14, R_XYOFFSET_1 = 0x18, R_TEXFLUSH = 0x3F, R_SCISSOR_1 = 0x40,
  R_ALPHA_1 = 0x42, R_TEST_1 = 0x47, R_FRAME_1 = 0x4C,
};
constexpr uint32_t ZFAR = 0xFFFFFFu << 4;  // packed XYZF2 depth
// In 1/16 pixel: 0x2000 across is 512 pixels and 0xE00 down is 224.
constexpr int32_t SX0 = 0x7000, SY0 = 0x7900, SX1 = 0x9000, SY1 = 0x8700;
constexpr uint32_t TEST_COLOUR_ONLY = 0x31003, TEST_ALL = 0x31002;
// The picture at block 0x700 (512 wide, 512 x 256), as PSMCT32 and as PSMCT24.
constexpr uint64_t TEX_PICTURE32 = 0x0000000624020700ull, TEX_PICTURE24 = 0x0000000624120700ull;
// The same place in two units, 0x3340 / 32 = 0x19A, so the two change together.
constexpr int WORK_BLOCK = 0x3340, WORK_PAGE = 0x19A;
constexpr float TWO_PI = 6.28318530717958647692f;

void reg(uint32_t r, uint64_t v) { GS_SetRegister(int(r), 0, uint32_t(v), uint32_t(v >> 32)); }
void blend(const uint8_t b[5]) { GS_SetALPHA_1(b[0], b[1], b[2], b[3], b[4]); }
// Given the rectangle's own top left corner, this offset puts that corner on pixel (0, 0) of the
// target.
uint64_t xyoffset(uint32_t x, uint32_t y) { return uint64_t(x) | uint64_t(y) << 32; }
// Both limits are inclusive and start from 0, so 511 and 223 cover 512 x 224.
uint64_t scissor(int x1, int y1) { return uint64_t(uint32_t(x1) & 0x7FF) << 16 | uint64_t(uint32_t(y1) & 0x7FF) << 48; }

// Aims drawing at the full screen. A preset that first draws into the work area has to call this
// afterwards, because that pass changes the scissor, frame and offset.
void screen_setup() {
  reg(R_SCISSOR_1, scissor(511, 223));
  reg(R_FRAME_1, 0x80038);
  reg(R_XYOFFSET_1, xyoffset(SX0, SY0));
  reg(R_TEST_1, TEST_COLOUR_ONLY);
}

// The screen rectangle moved by (dx, dy).
void screen_rect(int32_t out[2][4], int32_t dx = 0, int32_t dy = 0) {
  const int32_t r[2][4] = {{SX0 + dx, SY0 + dy, int32_t(ZFAR), 0}, {SX1 + dx, SY1 + dy, int32_t(ZFAR), 0}};
  std::memcpy(out, r, sizeof r);
}

// A 128 x 128 8- or 4-bit effect texture (buffer width 128) with its palette loaded when changed.
uint64_t effect_tex0(uint32_t block, uint32_t psm, uint32_t palette) {
  // The height exponent 7 straddles the two words: its low bits, 3, end this word and its high
  // bit, 1, begins the next one.
  const uint32_t lo = block | 2u << 14 | psm << 20 | 7u << 26 | 3u << 30;
  const uint32_t hi = 1u | 1u << 2 | palette << 5 | 4u << 29;
  return uint64_t(lo) | uint64_t(hi) << 32;
}

// The picture over the screen with colour B and the second blend (Diffuse and Illuminate).
void picture_over(const StScreenEffectParam* p) {
  // Second pass inside the caller's open list; it relies on the frame, scissor and offset that
  // screen_setup has set.
  GS_SetTEXFLUSH();
  reg(R_TEST_1, TEST_COLOUR_ONLY);
  blend(p->blend2);
  reg(R_TEX0_1, TEX_PICTURE32);
  reg(R_TEX1_1, 0);
  int32_t r[2][4];
  screen_rect(r);
  const int32_t uv[4] = {0, 0, 513 * 16, 225 * 16};
  GS_DrawRectStripUvN(r, uv, p->colB, 1, 1);
}

// Draws the first pass in colour A with normalized coordinates, where 0 to 1 spans the whole
// effect texture.
void strip_st(const StScreenEffectParam* p, const float st[4]) {
  int32_t r[2][4];
  screen_rect(r);
  GS_DrawRectStripStN(r, st, p->colA, 1, 1);
}

// Sends the packet built by ScrEff_Init and ignores the slot's parameters.
void DrawPresetDefault(int, StScreenEffectParam*) { GifPath3KickMem2(s_dlDrawScreen, s_qwcDlSize); }

// Draws the picture over the screen at its own size, so the result depends on blend1 and colour A
// alone.
void DrawPresetSelf(int, StScreenEffectParam* p) {
  GS_NewList();
  screen_setup();
  GS_SetTEXFLUSH();
  blend(p->blend1);
  reg(R_TEX0_1, TEX_PICTURE24);
  reg(R_TEX1_1, 0);
  int32_t r[2][4];
  screen_rect(r);
  const int32_t uv[4] = {0, 0, 513 * 16, 225 * 16};
  GS_DrawRectStripUvN(r, uv, p->colA, 1, 1);
  GS_FlushList();
}

// Lays the last shown picture over the new one. The four parameters trim the sampled area in 1/16
// texel: 63 on all sides gives 79, 79 to 8145, 3537, so the old picture comes out slightly
// enlarged.
void DrawPresetBlur(int, StScreenEffectParam* p) {
  GS_NewList();
  screen_setup();
  GS_SetTEXFLUSH();
  GS_SetTEXA(0x80, 1, 0x80);
  blend(p->blend1);
  reg(R_TEX0_1, 0x0000000624120000ull);  // block 0: the picture shown last frame
  reg(R_TEX1_1, 0x60);
  int32_t r[2][4];
  screen_rect(r);
  const int32_t uv[4] = {p->p[0] + 16, p->p[1] + 16, 8208 - p->p[2], 3600 - p->p[3]};
  GS_DrawRectStripUvN(r, uv, p->colA, 1, 1);
  GS_FlushList();
}

// Two passes: colour A is blended into a small tile, then the tile is stretched over the screen in
// colour B. The tile is not cleared here, so it carries over from frame to frame. It lies at the
// start of the work area that Glare also draws into.
void DrawPresetTone(int slot, StScreenEffectParam* p) {
  // An 8 x 8 tile that keeps gathering colour A.
  yrbo_rq_tag(1, 0, RQ_TAG_POST, WORK_BLOCK, uint32_t(slot), 9);
  GS_NewList();
  reg(R_SCISSOR_1, scissor(7, 7));
  reg(R_FRAME_1, 0x10000 | WORK_PAGE);
  reg(R_XYOFFSET_1, xyoffset(0x7FC0, 0x7FC0));
  reg(R_TEST_1, TEST_ALL);
  reg(R_ALPHA_1, 0x44);
  // 0x80 in 1/16 pixel is 8 pixels, matching the scissor above.
  const int32_t tile[2][4] = {{0x7FC0, 0x7FC0, int32_t(ZFAR), 0}, {0x8040, 0x8040, int32_t(ZFAR), 0}};
  const int32_t none[4] = {0, 0, 0, 0};
  GS_DrawRectUvN(tile, none, p->colA, 0, 1);
  GS_FlushList();
  // Closes the tile's own tag, which sits inside the pair that ScrEff_DrawEffect puts around the
  // drawer.
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  // The tile stretched over the screen.
  GS_NewList();
  screen_setup();
  GS_SetTEXFLUSH();
  GS_SetTEXA(0x80, 1, 0x80);
  reg(R_CLAMP_1, 5);
  blend(p->blend1);
  // The low 14 bits are 0x3340, so this value has to follow WORK_BLOCK.
  reg(R_TEX0_1, 0x0000000620107340ull);
  reg(R_TEX1_1, 0x60);
  int32_t r[2][4];
  screen_rect(r);
  const int32_t uv[4] = {0, 0, 8 * 16, 8 * 16};
  GS_DrawRectStripUvN(r, uv, p->colB, 1, 1);
  GS_FlushList();
}

// Shrinks the picture into the work area, then stretches it back over the screen with up to four
// shifted copies. Here p[2] is the shift in pixels and p[3] the number of images.
void DrawPresetGlare(int slot, StScreenEffectParam* p) {
  const int w1 = p->p[0], h1 = p->p[1];  // work area width and height - 1
  // Leaves before the inner tag is opened, so the tags stay paired.
  if (w1 == 0 || h1 == 0) return;
  // Buffer width in units of 64 pixels, rounded up: w1 = 255 gives 4, and w1 = 256 gives 5.
  const uint32_t fbw = 1u + uint32_t(w1) / 64;
  // The picture shrunk into the work area over a fill of colour A.
  yrbo_rq_tag(1, 0, RQ_TAG_POST, WORK_BLOCK, uint32_t(slot), 9);
  GS_NewList();
  reg(R_SCISSOR_1, scissor(w1, h1));
  reg(R_FRAME_1, WORK_PAGE | fbw << 16);
  // Centres the area on 0x8000 in whole pixels. For 256 x 128, ox is 0x7800 and oy 0x7C00.
  const int32_t ox = 0x8000 - ((8 * w1 + 8) & ~15), oy = 0x8000 - ((8 * h1 + 8) & ~15);
  reg(R_XYOFFSET_1, xyoffset(uint32_t(ox), uint32_t(oy)));
  reg(R_TEST_1, TEST_ALL);
  reg(R_ALPHA_1, 0x44);
  const int32_t area[2][4] = {{ox, oy, int32_t(ZFAR), 0}, {ox + (w1 + 1) * 16, oy + (h1 + 1) * 16, int32_t(ZFAR), 0}};
  const int32_t none[4] = {0, 0, 0, 0};
  GS_DrawRectUvN(area, none, p->colA, 0, 0);
  GS_SetTEXFLUSH();
  reg(R_TEST_1, TEST_COLOUR_ONLY);
  blend(p->blend1);
  reg(R_CLAMP_1, 5);
  reg(R_TEX0_1, TEX_PICTURE24);
  reg(R_TEX1_1, 0x60);
  const int32_t whole[4] = {0, 0, 512 * 16, 224 * 16};
  GS_DrawRectUvN(area, whole, p->colB, 1, 1);
  GS_FlushList();
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  // The work area stretched over the screen, then its copies around it.
  GS_NewList();
  screen_setup();
  GS_SetTEXFLUSH();
  reg(R_CLAMP_1, 5);
  reg(R_TEST_1, TEST_COLOUR_ONLY);
  blend(p->blend2);
  // Reads back the area just drawn, so it must use the same block and the same fbw as the frame
  // register above.
  reg(R_TEX0_1, uint64_t(WORK_BLOCK | fbw << 14 | 1u << 20 | 8u << 26) | uint64_t(6) << 32);
  reg(R_TEX1_1, 0x60);
  const int32_t uv[4] = {0, 0, (w1 + 1) * 16, (h1 + 1) * 16};
  // While this button is held on pad 0 the images are drawn without blending.
  const int blended = !Pad_IsOn(0, 0x0800);
  const int32_t m = 16 * p->p[2];
  const int copies = p->p[3];
  int32_t r[2][4];
  screen_rect(r);
  GS_DrawRectStripUvN(r, uv, p->colC, 1, blended);
  // Values 0 and 1 both draw just the centred image; 2, 3, 4 and 5 add one shifted copy each, and
  // larger values add no more.
  if (copies > 1) {
    GS_FlushList();
    // The registers keep their values in the GS across lists, so the new list holds geometry only.
    GS_NewList();
    screen_rect(r, m, m);
    GS_DrawRectStripUvN(r, uv, p->colC, 1, blended);
  }
  if (copies >= 3) {
    screen_rect(r, -m, m);
    GS_DrawRectStripUvN(r, uv, p->colC, 1, blended);
  }
  if (copies > 3) {
    GS_FlushList();
    GS_NewList();
    screen_rect(r, -m, -m);
    GS_DrawRectStripUvN(r, uv, p->colC, 1, blended);
  }
  if (copies > 4) {
    screen_rect(r, m, -m);
    GS_DrawRectStripUvN(r, uv, p->colC, 1, blended);
  }
  GS_FlushList();
}

// Draws the effect texture, then the picture over it. With the stage's flag and setting on and a
// single view, the texture follows the direction of the stage's point; otherwise it covers the
// screen unmoved.
void DrawPresetDiffuse(int, StScreenEffectParam* p) {
  float st[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  if (Array && Stage_GetDiffusionFlag() && StgConf[10] && ViewNum == 1) {
    float eye[4], target[4];
    DFcam_GetEye(0, eye);
    DFcam_GetTarget(0, target);
    const float* point = Stage_GetSysInfoPoint();
    const float to_point[4] = {point[0] - eye[0], point[1] - eye[1], point[2] - eye[2], 0.0f};
    const float to_target[4] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2], 0.0f};
    float a0[2], a1[2];
    vec2ang(a0, to_point);
    vec2ang(a1, to_target);
    // Angles between the view direction and the point as parts of a full turn, so a tenth of a
    // turn moves the window by 0.1 of the texture.
    const float t = sub_angf(a0[0], a1[0]) / TWO_PI, v = sub_angf(a0[1], a1[1]) / TWO_PI;
    // Half the window's size: p[0] = 150 gives 0.15, and with no angle the window runs from 0.35
    // to 0.65. A larger value shows more of the texture, each part of it smaller.
    const float a = float(p->p[0]) * 0.001f;
    st[0] = 0.5f - a + t;
    st[1] = 0.5f - a - v;
    st[2] = 0.5f + a + t;
    st[3] = 0.5f + a - v;
  }
  GS_NewList();
  screen_setup();
  GS_SetTEXFLUSH();
  reg(R_CLAMP_1, 0x4010);
  reg(R_TEST_1, TEST_COLOUR_ONLY);
  blend(p->blend1);
  reg(R_TEX0_1, effect_tex0(0x2F40, 0x13, 0x3EC0));
  reg(R_TEX1_1, 0x60);
  strip_st(p, st);
  picture_over(p);
  GS_FlushList();
}

// Skipped with split views. Mode 2 shows a whole texture of its own; the other modes show a window
// of a shared one, with mode 1 changing just the palette.
void DrawPresetIlluminate(int, StScreenEffectParam* p) {
  if (ViewNum != 1) return;
  const int mode = p->p[3];
  float st[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  uint32_t block = 0x3080, palette = mode == 1 ? 0x3F04 : 0x3F00;
  if (mode == 2) {
    block = 0x30C0;
    palette = 0x3ED0;
  } else {
    // Modes other than 0 and 1 take no camera angle.
    const float l = mode <= 1 ? DFcam_GetRotation(0) / TWO_PI : 0.0f;
    // 128 is the neutral value of p[0] and p[1], and p[2] is half the window: 128, 128, 100
    // without rotation gives 0.4 to 0.6 on both axes.
    const float m = float(128 - p->p[1]) * 0.002f, o = float(p->p[2]) * 0.001f, s = float(128 - p->p[0]) * 0.002f;
    st[0] = 0.5f - o + s;
    st[1] = m + 0.5f - o - l;
    st[2] = 0.5f + o + s;
    st[3] = m + 0.5f + o - l;
  }
  GS_NewList();
  screen_setup();
  GS_SetTEXFLUSH();
  reg(R_CLAMP_1, 5);
  reg(R_TEST_1, TEST_COLOUR_ONLY);
  blend(p->blend1);
  reg(R_TEX0_1, effect_tex0(block, 0x13, palette));
  reg(R_TEX1_1, 0x60);
  strip_st(p, st);
  picture_over(p);
  GS_FlushList();
}

// Covers the screen with the noise texture from a new random start on each call. It sets no
// scissor, frame or offset and so draws with those already in force.
void DrawPresetNoise(int, StScreenEffectParam* p) {
  const uint32_t r = s_irand;
  // The state stays within 24 bits, and its sequence is fixed by the seed that ScrEff_Init
  // restores.
  s_irand = (r * 7225u + 33626u) & 0xFFFFFFu;
  // u comes from the old state and v from the new one. Both are multiples of 16, hence whole
  // texels from 0 to 127; the first call after ScrEff_Init starts at texel (55, 74).
  const int32_t u0 = int32_t((112u - 688u * r) & 0x7FFu), v0 = int32_t((s_irand & 0x7Fu) * 16u);
  GS_NewList();
  GS_SetTEXFLUSH();
  reg(R_CLAMP_1, 0);
  reg(R_TEST_1, TEST_COLOUR_ONLY);
  blend(p->blend1);
  reg(R_TEX0_1, effect_tex0(0x2FE0, 0x14, 0x3EF3));
  reg(R_TEX1_1, 0x60);
  int32_t rect[2][4];
  screen_rect(rect);
  // One unit of p[0] or p[1] spans 4 texels, so 128 covers 512 texels, plus one.
  const int32_t uv[4] = {u0, v0, u0 + 64 * p->p[0] + 16, v0 + 64 * p->p[1] + 16};
  GS_DrawRectStripUvN(rect, uv, p->colA, 1, 1);
  GS_FlushList();
}

// The default copy: the picture to page 0 as nine strip columns.
int build_draw_screen() {
  uint32_t(*q)[4] = s_dlDrawScreen;
  auto put = [&q](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (*q)[0] = a;
    (*q)[1] = b;
    (*q)[2] = c;
    (*q)[3] = d;
    ++q;
  };
  auto ad = [&put](uint32_t r, uint64_t v) { put(uint32_t(v), uint32_t(v >> 32), r, 0); };
  constexpr uint32_t PRE = 1u << 14, NREG1 = 1u << 28, NREG3 = 3u << 28;
  // The 7 counts the register writes below and must change with them.
  put(7, PRE | NREG1, 0xE, 0);  // PRIM 0, A+D
  ad(R_FRAME_1, 0x01080000);
  ad(R_XYOFFSET_1, xyoffset(SX0, SY0));
  ad(R_TEXFLUSH, 0);
  ad(R_CLAMP_1, 5);
  ad(R_TEST_1, TEST_ALL);
  ad(R_TEX0_1, TEX_PICTURE32);
  ad(R_TEX1_1, 0);
  // 18 vertices of three quadwords: a top and a bottom one at each of nine positions.
  put(18, PRE | 0x114u << 15 | NREG3, 0x413, 0);  // UV, RGBAQ, XYZF2
  // 1024 is 64 pixels, so the nine edges bound eight columns, 512 pixels in all.
  for (uint32_t k = 0; k <= 8; ++k) {
    put(1024 * k, 0, 0, 0);
    put(127, 127, 127, 127);
    put(uint32_t(SX0) + 1024 * k, uint32_t(SY0), ZFAR, 0);
    put(1024 * k, 223 * 16, 0, 0);
    put(127, 127, 127, 127);
    put(uint32_t(SX0) + 1024 * k, uint32_t(SY1), ZFAR, 0);
  }
  put(1u << 15, 0, 0, 0);  // end tag, EOP
  return int(q - s_dlDrawScreen);
}

struct InitSlot {
  int slot, kind;
  int32_t a[4], b[4], c[4];
  uint8_t blend1[5], blend2[5], p[4];
};
// No status is listed, so these effects are ready but stay off until ScrEff_SetPresetStatus.
constexpr InitSlot INIT_SLOTS[] = {
    {4, 4, {127, 127, 127, 128}, {}, {}, {0, 1, 0, 1, 0}, {}, {}},
    {5, 3, {127, 127, 127, 128}, {127, 127, 127, 63}, {127, 127, 127, 63}, {0, 1, 1, 2, 0}, {0, 2, 0, 1, 0},
     {255, 127, 4, 1}},
    {6, 4, {127, 127, 127, 128}, {}, {}, {0, 1, 0, 1, 0}, {}, {}},
    {7, 2, {128, 128, 128, 128}, {128, 100, 16, 128}, {}, {1, 2, 2, 0, 128}, {0, 2, 0, 1, 0}, {150, 0, 0, 0}},
    {8, 7, {128, 128, 128, 128}, {128, 128, 128, 128}, {}, {1, 2, 2, 0, 128}, {0, 2, 0, 1, 0}, {128, 128, 100, 0}},
    {9, 8, {128, 128, 128, 64}, {}, {}, {1, 0, 0, 1, 0}, {}, {128, 112, 0, 0}},
    {10, 6, {64, 64, 128, 128}, {128, 128, 128, 64}, {}, {0, 1, 0, 1, 0}, {}, {127, 127, 0, 0}},
    {11, 5, {128, 128, 128, 64}, {}, {}, {0, 1, 0, 1, 0}, {}, {63, 63, 63, 63}},
};

bool slot_ok(int slot) { return slot >= 0 && slot < SCREFF_SLOTS; }
}  // namespace

// Position is the kind number stored in the slots and in INIT_SLOTS, so entries cannot be
// reordered alone.
ScrEffDrawer* const ScrEff_PresetDrawTable[SCREFF_KINDS] = {
    nullptr,           DrawPresetDefault, DrawPresetDiffuse,    DrawPresetGlare, DrawPresetSelf,
    DrawPresetBlur,    DrawPresetTone,    DrawPresetIlluminate, DrawPresetNoise,
};

// Must run before ScrEff_DrawDefault, which sends the packet built here. Clearing the slots also
// switches all effects off.
int ScrEff_Init() {
  std::memset(static_cast<void*>(s_screff), 0, sizeof s_screff);
  for (const InitSlot& i : INIT_SLOTS) {
    StScreenEffect& e = s_screff[i.slot];
    e.kind = uint8_t(i.kind);
    e.drawer = ScrEff_PresetDrawTable[i.kind];
    std::memcpy(e.param.colA, i.a, sizeof i.a);
    std::memcpy(e.param.colB, i.b, sizeof i.b);
    std::memcpy(e.param.colC, i.c, sizeof i.c);
    std::memcpy(e.param.blend1, i.blend1, 5);
    std::memcpy(e.param.blend2, i.blend2, 5);
    std::memcpy(e.param.p, i.p, 4);
  }
  s_qwcDlSize = build_draw_screen();
  s_prgbaObEff = nullptr;
  s_irand = 0x1E2BF0;
  return s_qwcDlSize;
}

// Leaves the slot off with zeroed parameters, so the caller fills them through
// ScrEff_GetPresetParam and then sets the status. Kind 0 empties the slot.
void ScrEff_SetPreset(int slot, int kind) {
  if (!slot_ok(slot) || kind < 0 || kind >= SCREFF_KINDS) return;
  StScreenEffect& e = s_screff[slot];
  e.drawer = ScrEff_PresetDrawTable[kind];
  e.kind = uint8_t(kind);
  e.status = 0;
  std::memset(&e.param, 0, sizeof e.param);
}

// Ignored for a slot without a drawer. The status is cut to a byte, so 256 counts as off.
void ScrEff_SetPresetStatus(int slot, int status) {
  if (slot_ok(slot) && s_screff[slot].drawer) s_screff[slot].status = uint8_t(status);
}

// Points into the slot itself: writes take effect at the next draw, and ScrEff_SetPreset zeroes
// what it points to.
StScreenEffectParam* ScrEff_GetPresetParam(int slot) { return slot_ok(slot) ? &s_screff[slot].param : nullptr; }

int ScrEff_GetPresetKind(int slot) { return slot_ok(slot) ? s_screff[slot].kind : 0; }

void ScrEff_SetObEffectParam(const int32_t* rgba) { s_prgbaObEff = rgba; }

void ScrEff_DrawEffect() {
  if (!StgConf[27]) return;
  if (s_prgbaObEff) {
    // The sum is stored back, so the alpha builds up over frames within 0 to 128: 120 plus 20
    // stays at 128. Adding in 64 bits avoids overflow.
    int32_t& a = s_screff[3].param.colA[3];
    const int64_t sum = int64_t(a) + s_prgbaObEff[3];
    a = int32_t(sum < 0 ? 0 : sum > 128 ? 128 : sum);
  }
  // Rising order, so a later slot works on what the earlier ones have drawn.
  for (int slot = 0; slot < SCREFF_SLOTS; ++slot) {
    StScreenEffect& e = s_screff[slot];
    if (!e.status || !e.drawer) continue;
    yrbo_rq_tag(1, 0, RQ_TAG_POST, e.kind, 256u + uint32_t(slot), 0);
    e.drawer(slot, &e.param);
    yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  }
  s_prgbaObEff = nullptr;
}

// Copies the picture, then writes the same buffer and display settings to both display circuits.
void ScrEff_DrawDefault() {
  yrbo_rq_tag(1, 0, RQ_TAG_POST, 0, 0, 9);
  GifPath3KickMem2(s_dlDrawScreen, SCREFF_DL_QWC);
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  Rq* rq = yrbo_rq();
  const uint64_t dispfb = 0x1000, display = 0x001BF9FF0203227Cull;
  rq_priv_write(rq, 0x12000070u, 8, &dispfb);   // DISPFB1
  rq_priv_write(rq, 0x12000090u, 8, &dispfb);   // DISPFB2
  rq_priv_write(rq, 0x12000080u, 8, &display);  // DISPLAY1
  rq_priv_write(rq, 0x120000A0u, 8, &display);  // DISPLAY2
}
