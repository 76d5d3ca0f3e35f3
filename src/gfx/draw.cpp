// Frame buffers, flips and the kicks at the frame boundary: the two double-buffer records, the
// flips that pace the game to the display and swap them, the display-list kick, and the helpers
// that send drawing to an off-screen area and back.
#include "src/gfx/draw.h"

#include <cstring>
#include <initializer_list>

#include "lib/sdk/dma.h"
#include "lib/vu0/vu0.h"
#include "runtime/boot/hooks.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/camera/cam.h"
#include "src/gfx/scr_eff.h"
#include "src/gfx/vu1mpg.h"
#include "src/lib/timer0.h"
#include "src/stage/stage.h"

// A DMA end tag: the tag address of a kick whose data goes by address and count.
alignas(16) uint32_t DefaultDmaTADR[4] = {0x70000000u, 0, 0, 0};

// Both records get the same defaults in Draw_SetupFrameBuffer; to_context2 then turns DBUFF2's
// register addresses to context 2. The 16-byte alignment is what DMA needs to read the packets
// inside them.
alignas(16) GsDBuff DBUFF;
alignas(16) GsDBuff DBUFF2;
// A flip swaps with the current value and toggles it afterwards. Between sortie flips BuffID
// therefore names the side the next swap will use, and the drawing environment in force is that of
// side 1 - BuffID, which is why the restoring functions below pick the opposite side.
int BuffID;
int BuffID2;
GsDrawEnv* CurDrawFrame;
GsDrawEnv* CurDispFrame;
int g_odevCur;
int g_odevPrev;
int t_oddeven;
uint32_t s_vtime0;
uint32_t s_vtime1;
StFlipCtrl s_FlipCtrl;
DrawLastFunc s_pfuncLastDraw;
int g_nCopyBlur = 128;
int g_nCopyUOffset;
int g_nCopyVOffset;
// The menu's own copy settings, handed to the flip every menu frame: no flicker offsets and the
// flip's default blur.
int g_nMenuCopyUOffset = 0;
int g_nMenuCopyVOffset = 0;
int g_nMenuBlur = 128;
int ho = 9;
StDrawProperty s_draw;
int s_draw_rt_scope;
alignas(16) float SHADOW_SCREEN_MATRIX[4][4];
// Copied from WORLD_SCREEN_MATRIX when a display list is kicked, so DF_CALC_ScreenPoint projects
// with the matrix as it stood at the kick, even if the source is changed afterwards.
alignas(16) float world_screen_matrix[4][4];
alignas(16) float camera_matrix[4][4];
alignas(16) float CAM_POS[4][4];

namespace {
// Chain mode, start, tags not transferred; with a tag ID of 0 at TADR the block at MADR is the
// whole transfer.
constexpr uint32_t CHCR_CHAIN = 0x105;
constexpr uint32_t VIF1_CHANNEL = 1, GIF_CHANNEL = 2;
constexpr uint32_t UNCACHED = 0x20000000u;

// Timer-0 ticks (about 153,750 per vertical blank).
constexpr uint32_t NOWAIT_MIN = 153100, NOWAIT_MAX = 183750;
// MENU_FAST lies just under one vertical blank and MENU_SLOW just under two (2 * 153,750 =
// 307,500). MENU_SPIN is the first tick past MENU_SLOW.
constexpr uint32_t MENU_FAST = 153743, MENU_SLOW = 307487, MENU_SPIN = 307488;

// GS registers and GIF tag fields.
enum : uint64_t {
  R_PRIM = 0x00, R_CLAMP_1 = 0x08, R_XYOFFSET_1 = 0x18, R_XYOFFSET_2 = 0x19, R_SCISSOR_1 = 0x40,
  R_SCISSOR_2 = 0x41, R_ALPHA_1 = 0x42, R_ALPHA_2 = 0x43, R_TEST_1 = 0x47, R_TEST_2 = 0x48, R_PABE = 0x49,
  R_FRAME_1 = 0x4C, R_FRAME_2 = 0x4D, R_ZBUF_1 = 0x4E, R_ZBUF_2 = 0x4F,
};
constexpr uint64_t GIF_EOP = 1ull << 15, GIF_PRE = 1ull << 46, GIF_NREG1 = 1ull << 60, GIF_AD = 0xE;
constexpr uint64_t PRIM_CTXT = 1u << 9;
constexpr uint64_t PAGE_MASK = 0x1FF;

// One drawing environment under a tag of its own (NLOOP 8, EOP, A+D), for the puts that leave
// the clear packet out.
struct alignas(16) EnvPacket {
  GsGiftag tag;
  GsDrawEnv env;
};
EnvPacket s_envPacket;

// All puts share the one static packet, so each call overwrites the environment of the call
// before.
void put_env(const GsDrawEnv& env) {
  s_envPacket.tag = GsGiftag{8 | GIF_EOP | GIF_NREG1, GIF_AD};
  s_envPacket.env = env;
  sceGsPutDrawEnv(&s_envPacket.tag);
}

GsDrawEnv& side_env(GsDBuff& db, int side) { return side ? db.draw1 : db.draw0; }

// Replaces the nine page bits only; buffer width, pixel format and write mask stay as they were.
void set_page(GsADPair& frame, uint64_t page) { frame.data = (frame.data & ~PAGE_MASK) | (page & PAGE_MASK); }

// The waits return the parity the vertical blank left; a flip inside the no-wait window takes
// the current one instead. The window is measured unsigned: a reading below the saved value (a
// clear outside the flips) counts as a long frame.
int sortie_parity_source() {
  // With 160,000 ticks gone the flip does not wait; 150,000 or 200,000 lead to sceGsSyncV. A
  // reading of 10 against a saved 50 wraps to 4,294,967,256 and so waits as well.
  const uint32_t t = get_timer0() - s_vtime1;
  if (t >= NOWAIT_MIN && t <= NOWAIT_MAX) return g_odevCur;
  return sceGsSyncV(0);
}

int stored_parity(int source) {
  // The result is the inverse of the source. On the no-wait path the source is g_odevCur itself,
  // so the parity simply alternates (1 gives 0, 0 gives 1). An installed hook can replace the
  // value handed back, while t_oddeven keeps the computed one.
  t_oddeven = source == 0;
  return hook_field_store ? hook_field_store(t_oddeven) : t_oddeven;
}

void set_cur_frames() {
  CurDrawFrame = &side_env(DBUFF, BuffID);
  CurDispFrame = &side_env(DBUFF, 1 - BuffID);
  // The half-line offset is written into the environment in memory, so this must run before the
  // swap that sends it and before BuffID is toggled.
  sceGsSetHalfOffset(CurDrawFrame, 2048, 2048, g_odevCur);
}

void swap_both() {
  sceGsSwapDBuff(&DBUFF, BuffID);
  BuffID = 1 - BuffID;
  sceGsSwapDBuff(&DBUFF2, BuffID2);
  BuffID2 = 1 - BuffID2;
}

// Steps 6 and 7 of the sortie flip.
void flip_swap() {
  set_cur_frames();
  sceGsSetHalfOffset(&side_env(DBUFF2, BuffID2), 2048, 2048, g_odevCur);
  swap_both();
}

// The flag pairs each closing tag with an opening one: a second call, or a call with no scope
// open, sends nothing.
void close_rt_scope() {
  if (!s_draw_rt_scope) return;
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  s_draw_rt_scope = 0;
}

void open_rt_scope(uint16_t kind, uint16_t detail) {
  // A scope still open is ended first, so scopes opened here never nest.
  close_rt_scope();
  yrbo_rq_tag(1, 0, kind, detail, 0, 9);
  s_draw_rt_scope = 1;
}

uint32_t lo32(uint64_t v) { return uint32_t(v); }
uint32_t hi32(uint64_t v) { return uint32_t(v >> 32); }

void set_reg(uint64_t reg, uint64_t value) { GS_SetRegister(int(reg), 0, lo32(value), hi32(value)); }

// Holds the last pixel included, with the upper left corner at 0: 640 x 448 gives 639 in bits 16
// to 26 and 447 in bits 48 to 58.
uint64_t scissor(int w, int h) { return uint64_t(uint32_t(w - 1) & 0x7FF) << 16 | uint64_t(uint32_t(h - 1) & 0x7FF) << 48; }

// DBUFF2 draws through GS context 2.
void to_context2(GsDBuff& db) {
  for (GsDrawEnv* e : {&db.draw0, &db.draw1}) {
    e->frame1.addr = R_FRAME_2;
    e->zbuf1.addr = R_ZBUF_2;
    e->xyoffset1.addr = R_XYOFFSET_2;
    e->scissor1.addr = R_SCISSOR_2;
    e->test1.addr = R_TEST_2;
  }
  for (GsClear* c : {&db.clear0, &db.clear1}) {
    c->testa.addr = R_TEST_2;
    c->testb.addr = R_TEST_2;
    // The clear is itself a drawn primitive, so it needs the context bit in PRIM too; otherwise it
    // would be drawn with context 1's frame and offset.
    c->prim.data |= PRIM_CTXT;
  }
}

// The menu flip's copy: the drawn picture blended onto itself twice, shifted by the flicker
// offsets, to soften interlace flicker.
void Draw_FlipBufferCopy() {
  // The target is draw1's buffer, while the texture is draw0's: in frame mode draw0 starts at page
  // 640 * 448 / 2048 = 140, which is block 140 * 32 = 0x1180.
  put_env(DBUFF.draw1);
  yrbo_rq_tag(1, 0, RQ_TAG_POST, 0x1180, 0, 9);
  GS_NewList();
  GS_SetTEX0_1(0x68029180u, 0x00000006u);
  GS_SetTEX1_1(0x60, 0);
  GS_SetTEST_1(0, 0, 0, 0, 0, 0, 1, 1);
  GS_SetCLAMP_1(2, 2, 0, 639, 0, 447);
  // The blend is (source - target) * blur / 128 + target. With the default 128 the first sprite
  // replaces the target outright, and the second, at 64, averages its shifted copy with that.
  GS_SetALPHA_1(0, 1, 2, 1, g_nCopyBlur);
  GS_SetRGBA(0x80, 0x80, 0x80, 0x80);
  constexpr int W = 640 * 16, H = 448 * 16;
  // Offsets are in 1/16 pixel and the two sprites lie evenly about -ho. With a U offset of 8 and
  // ho 9 the first is shifted by -1 and the second by -17; with offset 0 both are shifted by -9.
  int dx = g_nCopyUOffset - ho, dy = g_nCopyVOffset - ho;
  GS_DrawSpriteDirect(dx, dy, W + dx, H + dy, 0, 0, W, H);
  GS_SetALPHA_1(0, 1, 2, 1, g_nCopyBlur / 2);
  dx = -(g_nCopyUOffset + ho);
  dy = -(g_nCopyVOffset + ho);
  GS_DrawSpriteDirect(dx, dy, W + dx, H + dy, 0, 0, W, H);
  // The clamp setting persists in the GS, so it is put back to 0 before the list ends; later
  // textures would otherwise be held to the 640 x 448 region.
  GS_SetCLAMP_1(0, 0, 0, 0, 0, 0);
  GS_FlushList();
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  // Always side 0, without toggling: the menu draws into draw0's buffer every frame and shows the
  // copy, so the two never change roles.
  sceGsSwapDBuff(&DBUFF, 0);
  sceGsSwapDBuff(&DBUFF2, 0);
}
}  // namespace

// ---- start-up and set-up ----

int Draw_Init() {
  // Cleared first, because Draw_SetupFrameBuffer fills s_draw in.
  std::memset(&s_draw, 0, sizeof s_draw);
  Draw_SetupFrameBuffer(0, 0);
  sceVu0UnitMatrix(CAMERA_MATRIX1);
  sceVu0UnitMatrix(CAMERA_MATRIX2);
  sceVu0UnitMatrix(CAMERA_MATRIX3);
  DF_SendPGVU1();
  ScrEff_Init();
  return 0;
}

int Draw_SetupFrameBuffer(int field, int copy) {
  const int w = field ? 512 : 640, h = field ? 224 : 448, psm = field ? 1 : 0;
  const int zpsm = field ? 0x31 : 0x3A, fbw = field ? 8 : 10;
  sceGsGetGParam()->ffmode = field != 0;
  sceGsSetDefDBuff(&DBUFF, psm, w, h, 3, zpsm, 1);
  sceGsSetDefDBuff(&DBUFF2, psm, w, h, 3, zpsm, 1);
  if (copy) {
    // In field mode this is 512 * 224 / 2048 = 56 pages, 0x38. Both sides get the same page, so
    // drawing stays in one area whichever side is current.
    const uint64_t page = field ? 0x38 : 0x46;
    for (GsDBuff* db : {&DBUFF, &DBUFF2}) {
      set_page(db->draw0.frame1, page);
      set_page(db->draw1.frame1, page);
      // Circuit 1 only, the output alpha fixed at 0xFF; CRT mode and background kept.
      for (GsDispEnv& d : db->disp) d.pmode = (d.pmode & ~0xFFFFull) | (d.pmode & 0x9C) | 0x21 | 0xFF00;
    }
  }
  const float none[4] = {0, 0, 0, 0};
  DF_SetDBuffClrCol(&DBUFF, none);
  DF_SetDBuffClrCol(&DBUFF2, none);
  // Must follow sceGsSetDefDBuff, which writes the context 1 register addresses replaced here.
  to_context2(DBUFF2);
  BuffID = BuffID2 = PBuffID = 0;
  if (field) {
    GSX_SetWindowSize(256, 112, 4, 3);
  } else {
    // A page holds 2048 pixels of 32 bits, so a 640 x 448 picture takes 140 pages. Depth starts at
    // page 280, behind two such pictures.
    const uint64_t frame_page = uint64_t(w) * h / 2048, depth_page = uint64_t(w) * h / 1024;
    for (GsDBuff* db : {&DBUFF, &DBUFF2}) {
      set_page(db->draw0.frame1, frame_page);
      for (GsDrawEnv* e : {&db->draw0, &db->draw1}) {
        e->zbuf1.data = (e->zbuf1.data & ~PAGE_MASK) | depth_page;
        sceGsSetHalfOffset(e, 2048, 2048, 0);
      }
      // Display is set crosswise to drawing: side 0 shows page 0 while draw0 draws at page 140,
      // and disp[1] shows page 140.
      db->disp[0].dispfb &= ~PAGE_MASK;
      db->disp[1].dispfb = (db->disp[1].dispfb & ~PAGE_MASK) | frame_page;
    }
    GSX_SetWindowSize(320, 224, 4, 4);
    s_FlipCtrl = StFlipCtrl{};
  }
  // The packets were built through the data cache and DMA reads main memory, so they have to be
  // written back before the puts.
  FlushCache(0);
  sceGsSyncV(0);
  // These puts start at the records' own tags and so include the clear packets, unlike put_env.
  // Each is waited for before the next, so both sides are cleared when the function returns.
  sceGsPutDrawEnv(&DBUFF.giftag0);
  sceGsSyncPath(0, 0);
  sceGsPutDrawEnv(&DBUFF.giftag1);
  sceGsSyncPath(0, 0);
  s_draw.width = uint16_t(w);
  // The display height is 448 in both modes; only the drawn height halves to 224 in field mode.
  s_draw.dispHeight = 448;
  s_draw.height = uint16_t(h);
  s_draw.fbw = uint16_t(fbw);
  s_draw.psm = uint16_t(psm);
  s_draw.zpsm = uint16_t(zpsm);
  s_draw.copy = copy;
  return 0;
}

void DF_SendPGVU1() {
  sceDmaChan* vif1 = sceDmaGetChan(1);
  // Bit 0x40 has the DMA tags transferred too, so that VIF codes in a tag's upper half reach VIF1.
  sdk_dma_reg(vif1)->chcr |= 0x40;
  for (const void* p : {static_cast<const void*>(g_pmpgVu1Nlnf), static_cast<const void*>(g_pmpgVu1Shadow),
                        static_cast<const void*>(g_pmpgVu12f), static_cast<const void*>(g_pmpgVu1OnlyAmg)})
    sceDmaSend(vif1, p);
}

void DF_DMA_Send(int channel, int flag, const void* packet, int nowait) {
  sceDmaChan* ch = sceDmaGetChan(channel);
  SdkDmaChanReg* r = sdk_dma_reg(ch);
  // The bit is set or cleared on every call, so the mode left by an earlier send on the channel
  // has no effect.
  r->chcr = (flag & 1) ? r->chcr | 0x40 : r->chcr & ~0x40u;
  sceDmaSend(ch, packet);
  sceDmaSync(ch, !nowait);
}

// ---- the display-list kick ----

void Draw_KickDmaDl() {
  // Without a pending list the whole function is skipped, and the matrix copies and camera
  // positions keep their values from the last kick.
  if (!MapKickP) return;
  FlushCache(0);
  std::memcpy(world_screen_matrix, WORLD_SCREEN_MATRIX, sizeof world_screen_matrix);
  std::memcpy(camera_matrix, CAMERA_MATRIX1, sizeof camera_matrix);
  for (int k = 0; k < 4; ++k) DFcam_GetEye(k, CAM_POS[k]);
  DF_STAGE_PushLocalMatAll();
  // DMA takes the address without the uncached bit. A list written through the uncached view is
  // already in memory; one written through the cache needs the further flush, as
  // DF_STAGE_PushLocalMatAll has run since the first.
  uint32_t tadr = gaddr(MapKickP);
  if (tadr & UNCACHED) tadr &= ~UNCACHED;
  else FlushCache(0);
  rq_dma_kick(yrbo_rq(), VIF1_CHANNEL, CHCR_CHAIN, 0, 0, tadr);
  // Forgetting the list keeps it from being kicked a second time when no new one has been built.
  MapKickP = nullptr;
}

// ---- the flips ----

void Draw_FlipBufferForSortie() {
  // The parity source is taken before the timer is cleared, since it compares the timer with
  // s_vtime1.
  const int source = sortie_parity_source();
  clear_timer0();
  ScrEff_DrawEffect();
  if (s_pfuncLastDraw) s_pfuncLastDraw();
  ScrEff_DrawDefault();
  // Puts back the environment of the side just drawn, after the effects and the callback have set
  // registers of their own.
  put_env(side_env(DBUFF, BuffID == 0 ? 1 : 0));
  g_odevPrev = g_odevCur;
  g_odevCur = stored_parity(source);
  flip_swap();
  // Read at the very end, so the time spent on the effects in this flip is not counted towards the
  // next frame's length.
  s_vtime1 = get_timer0();
}

// Paced like the sortie flip, but without the screen effects and the last-draw function; the
// default copy runs only in copy mode.
void Draw_FlipBufferTearing() {
  const int source = sortie_parity_source();
  g_odevPrev = g_odevCur;
  g_odevCur = stored_parity(source);
  clear_timer0();
  if (s_draw.copy) ScrEff_DrawDefault();
  flip_swap();
  s_vtime1 = get_timer0();
}

void Draw_FlipBufferStandard() {
  // Waits whatever the frame took, and leaves timer 0 and s_vtime1 alone.
  const int source = sceGsSyncV(0);
  g_odevPrev = g_odevCur;
  g_odevCur = stored_parity(source);
  if (s_draw.copy) {
    ScrEff_DrawEffect();
    ScrEff_DrawDefault();
  }
  set_cur_frames();
  sceGsSwapDBuff(&DBUFF, BuffID);
  BuffID = 1 - BuffID;
}

// Neither waits nor takes a new parity: the half-line offset is set again from the g_odevCur of an
// earlier flip.
void Draw_FlipBufferNoVsync() {
  ScrEff_DrawDefault();
  flip_swap();
}

void Draw_FlipBufferForMenu() {
  g_odevPrev = g_odevCur;
  s_vtime0 = get_timer0();
  const uint32_t t = s_vtime0 - s_vtime1;
  // Mode 1 leaves g_odevCur as it is. A frame over MENU_SLOW goes straight on and restarts the
  // count; a shorter one is held until two blanks' worth of ticks have passed.
  if (s_FlipCtrl.mode == 1) {
    if (t > MENU_SLOW) {
      s_FlipCtrl.count = 0;
    } else {
      // Console time moves on only at vertical blanks here, so the spin waits for them.
      while (get_timer0() - s_vtime1 < MENU_SPIN) sceGsSyncV(0);
      // The count is tested before it is raised, so the eleventh frame in a row that kept time
      // returns to mode 0.
      if (s_FlipCtrl.count++ >= 10) s_FlipCtrl = StFlipCtrl{};
    }
  } else {
    g_odevCur = stored_parity(sceGsSyncV(0));
    // The wait above gives one blank; a frame done within the first blank needs another to fill
    // two. So 100,000 ticks wait twice and 200,000 wait once, both ending at 30 frames a second.
    if (t <= MENU_FAST) {
      g_odevCur = stored_parity(sceGsSyncV(0));
      s_FlipCtrl.count = 0;
    } else if (t > MENU_SLOW) {
      // The fourth slow frame in a row switches to mode 1; one frame in time restarts the count.
      if (s_FlipCtrl.count++ >= 3) s_FlipCtrl = StFlipCtrl{1, 0};
    } else {
      s_FlipCtrl.count = 0;
    }
  }
  clear_timer0();
  s_vtime1 = get_timer0();
  CurDispFrame = &DBUFF.draw1;
  CurDrawFrame = &DBUFF.draw0;
  // Both sides are pinned to 0 to match the fixed swap in Draw_FlipBufferCopy, and the offsets
  // below ignore the field parity.
  BuffID = BuffID2 = 0;
  for (GsDBuff* db : {&DBUFF, &DBUFF2})
    for (GsDrawEnv* e : {&db->draw0, &db->draw1}) sceGsSetHalfOffset(e, 2048, 2048, 0);
  Draw_FlipBufferCopy();
}

// ---- settings and queries ----

DrawLastFunc Draw_SetLastDrawFunc(DrawLastFunc fn) {
  // Null is allowed and turns the callback off, as the sortie flip tests it.
  s_pfuncLastDraw = fn;
  return fn;
}
void Draw_SetCopyBlur(int strength) { g_nCopyBlur = strength; }
void Draw_SetFlickerFilter(int u, int v) {
  g_nCopyUOffset = u;
  g_nCopyVOffset = v;
}
StDrawProperty* Draw_GetProperty() { return &s_draw; }
GsDrawEnv* DF_GetCurDrawFrame() { return CurDrawFrame; }

void DF_SetDBuffClrCol(GsDBuff* db, const float colour[4]) {
  // The floats are truncated, not clamped, so they must lie within 0 to 255: 256 in red would set
  // the lowest bit of green. Red 128 and green 64 give 0x4080.
  const uint32_t rgba = uint32_t(colour[0]) | uint32_t(colour[1]) << 8 | uint32_t(colour[2]) << 16 |
                        uint32_t(colour[3]) << 24;
  db->clear0.rgbaq.data = rgba | 1ull << 32;
  db->clear1.rgbaq.data = rgba | 1ull << 32;
}

void DRAW_Reset() {
  // Not an identity matrix: everything but the last element is 0.
  std::memset(WORLD_SCREEN_MATRIX, 0, sizeof(float) * 16);
  WORLD_SCREEN_MATRIX[3][3] = 1.0f;
  std::memset(world_screen_matrix, 0, sizeof world_screen_matrix);
  world_screen_matrix[3][3] = 1.0f;
  // The two projections differ only in their Y scale: 0.5 here, -1.0 for the shadow matrix, which
  // turns Y over at twice the height.
  sceVu0ViewScreenMatrix(VIEW_SCREEN_MATRIX, 384.0f, 1.0f, 0.5f, 2048.0f, 2048.0f, 0.0f, 16777215.0f, 1.0f,
                         65536.0f);
  sceVu0ViewScreenMatrix(SHADOW_SCREEN_MATRIX, 384.0f, 1.0f, -1.0f, 2048.0f, 2048.0f, 0.0f, 16777215.0f, 1.0f,
                         65536.0f);
}

// ---- GIF path-3 kicks ----

void GifPath3KickMem(const void* packet, int qwc) {
  FlushCache(0);
  rq_dma_kick(yrbo_rq(), GIF_CHANNEL, CHCR_CHAIN, gaddr(packet), uint32_t(qwc), gaddr(DefaultDmaTADR));
}

// Does no cache flush, so the packet must already have been written back to memory.
void GifPath3KickMem2(const void* packet, int qwc) {
  rq_dma_kick(yrbo_rq(), GIF_CHANNEL, CHCR_CHAIN, gaddr(packet), uint32_t(qwc), 0);
}

void GifPath3KickSPR(const void* packet, int qwc) {
  rq_dma_kick(yrbo_rq(), GIF_CHANNEL, CHCR_CHAIN, gaddr(packet), uint32_t(qwc), 0);
}

// ---- drawing environments and off-screen areas ----

void DF_KickPreDraw() {
  // Static, because the transfer may still read the packet after the function has returned.
  alignas(16) static uint64_t packet[8][2];
  const uint64_t regs[7][2] = {{0, R_PABE},       {0, R_ALPHA_1},       {0, R_PABE}, {0, R_ALPHA_2},
                               {0x7000F, R_TEST_1}, {0x50FF5, R_TEST_2}, {0, R_CLAMP_1}};
  packet[0][0] = 7 | GIF_EOP | GIF_PRE | GIF_NREG1;
  packet[0][1] = GIF_AD;
  std::memcpy(packet[1], regs, sizeof regs);
  // The quadword count includes the GIF tag: one tag and seven registers.
  GifPath3KickMem(packet, 8);
}

void DF_RepairFrameBuffer() {
  close_rt_scope();
  put_env(side_env(DBUFF, BuffID == 0 ? 1 : 0));
}

void DF_KickPostReadyShadowForMenu() { put_env(DBUFF.draw0); }

void DF_SetFrameBufferForTex(int w, int h, int psm, int block, int clear, const int32_t* colour) {
  // The tag names the start of the page: block 0x2345 gives 0x2340. The scope stays open until
  // DF_RepairFrameBuffer, Draw_RestoreFrameBuffer or the next opening ends it.
  open_rt_scope(RQ_TAG_POST, uint16_t(block & ~0x1F));
  GsDrawEnv env{};
  sceGsSetDefDrawEnv(&env, psm, w, h, 0, 0);
  // Replaces page and buffer width in the default environment: block 0x2000 and width 128 give
  // page 0x100 and width 2. The width is rounded down, so w should be a multiple of 64.
  env.frame1.data = (env.frame1.data & ~(PAGE_MASK | 0x3F0000ull)) | (uint64_t(block / 32) & PAGE_MASK) |
                    (uint64_t(w / 64) & 0x3F) << 16;
  if (clear) {
    put_env(env);
    // The environment has to be in force before the clearing sprite is drawn, or the sprite would
    // land in the previous target.
    sceGsSyncPath(0, 0);
    GS_NewList();
    GS_SetRGBA(colour ? colour[0] : 0, colour ? colour[1] : 0, colour ? colour[2] : 0, colour ? colour[3] : 0);
    GS_Begin(6, 2, 0x4, 0, 1);
    // The area is centred on GS point 2048, in 1/16 pixel: for w = 128 the sprite runs from 31744
    // to 33792.
    const int32_t x0 = (2048 - w / 2) * 16, y0 = (2048 - h / 2) * 16;
    const int32_t v0[4] = {x0, y0, 0, 0}, v1[4] = {x0 + w * 16, y0 + h * 16, 0, 0};
    GS_Vertex4iv(v0);
    GS_Vertex4iv(v1);
    GS_End();
    GS_FlushList();
  }
  put_env(env);
}

void Draw_SetupPreRenderFrameBuffer(int page, int psm, int w, int h) {
  open_rt_scope(RQ_TAG_HUD, uint16_t(page * 32));
  GS_NewList();
  set_reg(R_SCISSOR_1, scissor(w, h));
  // The width is rounded up here, so 100 pixels give 2 units. Only scissor, frame and offset are
  // changed; depth buffer and tests stay as they were.
  set_reg(R_FRAME_1, (uint64_t(page) & PAGE_MASK) | (uint64_t((w + 63) / 64) & 0x3F) << 16 | uint64_t(psm & 0x3F) << 24);
  set_reg(R_XYOFFSET_1, uint64_t(uint32_t(0x8000 - (w / 2) * 16)) | uint64_t(uint32_t(0x8000 - (h / 2) * 16)) << 32);
  GS_FlushList();
}

void Draw_RestoreFrameBuffer() {
  close_rt_scope();
  const int w = s_draw.width, h = s_draw.height;
  // The screen side in use is the one opposite BuffID, as the last flip has already toggled it.
  const uint64_t page = side_env(DBUFF, BuffID != 0 ? 0 : 1).frame1.data & PAGE_MASK;
  GS_NewList();
  set_reg(R_SCISSOR_1, scissor(w, h));
  set_reg(R_FRAME_1, page | uint64_t(s_draw.fbw & 0x3F) << 16 | uint64_t(s_draw.psm & 0x3F) << 24);
  // The odd field is moved by 8/16, half a line, as the flips do: for height 448 the Y offset is
  // 29184, or 29192 in the odd field. Without it the rest of that field would be drawn out of
  // line.
  set_reg(R_XYOFFSET_1, uint64_t(uint32_t(0x8000 - (w / 2) * 16)) |
                            uint64_t(uint32_t(0x8000 - (h / 2) * 16 + (g_odevCur ? 8 : 0))) << 32);
  GS_FlushList();
}

void Draw_ResetState() {
  std::memset(&DBUFF, 0, sizeof DBUFF);
  std::memset(&DBUFF2, 0, sizeof DBUFF2);
  BuffID = BuffID2 = 0;
  CurDrawFrame = CurDispFrame = nullptr;
  g_odevCur = g_odevPrev = t_oddeven = 0;
  s_vtime0 = s_vtime1 = 0;
  s_FlipCtrl = StFlipCtrl{};
  s_pfuncLastDraw = nullptr;
  g_nCopyBlur = 128;
  g_nCopyUOffset = g_nCopyVOffset = 0;
  g_nMenuCopyUOffset = g_nMenuCopyVOffset = 0;
  g_nMenuBlur = 128;
  ho = 9;
  std::memset(&s_draw, 0, sizeof s_draw);
  // Only the flag is cleared; no closing tag is sent for a scope still open.
  s_draw_rt_scope = 0;
}
