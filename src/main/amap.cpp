// The area map: exploration recorded every sortie frame, and the modal map screen with its own
// frame loop, camera, sprites, labels, locate animation and compass.
#include "src/main/amap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/tq/tqsdsynth.h"
#include "lib/vu0/vu0.h"
#include "runtime/plat/gptr.h"
#include "runtime/rq/rq.h"
#include "src/gfx/draw.h"
#include "src/gfx/model.h"
#include "src/gfx/vu1mpg.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"
#include "src/lib/file.h"
#include "src/lib/pad.h"
#include "src/main/game_main.h"
#include "src/main/gamedata.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkloader.h"
#include "src/menu/mfunc.h"
#include "src/snd/snd.h"
#include "src/stage/stage.h"
#include "src/stat/gauge.h"
#include "src/stat/msgwnd.h"

// Tracks which stage models the player has come near and shows them on a modal map screen.
// DF_AMAP_Init clears the bit sets, counts the models that can be explored and builds the
// projection, so it must run after the stage's models exist and before the rest.
// DF_AMAP_SearchModel then updates the sets a slice at a time, and DF_AMAP_MainLoop holds control
// until the screen closes, drawing the models whose revealed bit is set. Camera, locate animation
// and sprite slots work together through s_scr and s_spr, so the order of steps within a frame
// matters.
alignas(16) float stage_cam_dist__S__src_main_amap[AMAP_STAGE_CAM_DIST_NUM];

StAmapString MapAmapString[AMAP_STRINGS];
int NowAmapString = 0;
// Models that can be explored, counted once by DF_AMAP_Init; AmapRecNum is how many of them have
// been visited so far.
int AmapSumNum = 0;
int AmapRecNum = 0;
void (*g_amap_frame_hook)(int frame) = nullptr;

const char* const AmapString[AMAP_TEXTS] = {
    "LOCATION NOW", "TARGET",     "FRIEND 1",  "FRIEND 2",      "FRIEND 3",         "POINT A",      "POINT B",
    "POINT C",      "DEF TARGET", "COOLING DEVICE", "WAY IN", "CRUISER",          "CARRIER",      "SPACESHIP",
    "POWER REACTOR", "CENTER OF PHOBOS", "ESCAPE POINT", "TRANSPORTER", "OBJECTIVE POINT", "BONUS"};

namespace {
constexpr uint8_t RED[4] = {160, 16, 0, 128}, ORANGE[4] = {255, 128, 64, 128}, BLUE[4] = {111, 199, 249, 128},
                  GREY[4] = {128, 128, 128, 128}, NONE[4] = {0, 0, 0, 0};
}  // namespace
#define C4(c) {c[0], c[1], c[2], c[3]}
// Row i colours AmapString[i], so the two tables must keep the same order.
const uint8_t AmapStrColor[AMAP_TEXTS][4] = {
    C4(RED),  C4(ORANGE), C4(BLUE), C4(BLUE), C4(BLUE), C4(GREY),   C4(GREY), C4(GREY), C4(ORANGE), C4(GREY),
    C4(GREY), C4(GREY),   C4(GREY), C4(GREY), C4(GREY), C4(GREY),   C4(ORANGE), C4(BLUE), C4(ORANGE), C4(NONE)};
#undef C4

namespace {
// Map lines lie just in front of the far depth, with fog 16 (packed XYZF2 words).
constexpr int32_t LINE_Z = int32_t(0xFFFFFAu << 4), LINE_F = 16 << 4;
// Model record bits the map reads.

constexpr float LOOK_AHEAD = 35.0f, NEAR_HEIGHT = 10.0f, NEAR_RADIUS = 30.0f;
// The pitch limit is 89 degrees and the angle step 1.5. Staying short of 90 keeps the view
// direction from lining up with the fixed up vector (0, 1, 0) in update_view, where the look-at
// matrix would break down.
constexpr float PITCH_LIMIT = 1.553343f, ANGLE_STEP = 0.02617994f, ZOOM_FACTOR = 6.6666665f;
constexpr float DIST_MIN = 50.0f, DIST_MAX = 1800.0f;
constexpr int FADE_FRAMES = 12;
// Values outside the valid ranges, 0 to 3 for a reverb slot and 0 to 62 for a voice call, so they
// can stand for none.
constexpr int NO_REVERB = 255, NO_CALL = 80, LOCATE_START = 255;
constexpr int SND_LOCATE = 65, SND_PULSE = 66, SND_MOVE = 67;
constexpr uint32_t DEPTH_BEHIND = 0xFFFFF0;
enum : uint16_t {
  PAD_SELECT = 0x0001, PAD_UP = 0x0010, PAD_RIGHT = 0x0020, PAD_DOWN = 0x0040, PAD_LEFT = 0x0080,
  PAD_L1 = 0x0400, PAD_R1 = 0x0800, PAD_CIRCLE = 0x2000
};

alignas(16) uint8_t s_amapData[AMAP_DATA_BYTES];

// One exploration array: its models, count and the two bit sets.
struct Explore {
  int kind;
  int bytes;
  // What the map draws. These bits can be cleared again when the player moves away, while visited
  // bits stay set until the next DF_AMAP_Init.
  uint8_t* revealed;
  uint8_t* visited;
};
uint8_t s_revMap[AMAP_MAP_SET_BYTES], s_visMap[AMAP_MAP_SET_BYTES];
uint8_t s_revObj[AMAP_OBJ_SET_BYTES], s_visObj[AMAP_OBJ_SET_BYTES];
uint8_t s_revDobj[AMAP_DOBJ_SET_BYTES], s_visDobj[AMAP_DOBJ_SET_BYTES];
// The order must match models_of and count_of, since DF_AMAP_Init also uses the array number as an
// index here.
const Explore EXPLORE[3] = {{1, AMAP_MAP_SET_BYTES, s_revMap, s_visMap},
                            {2, AMAP_OBJ_SET_BYTES, s_revObj, s_visObj},
                            {8, AMAP_DOBJ_SET_BYTES, s_revDobj, s_visDobj}};

const Explore* explore_of(int kind) {
  for (const Explore& e : EXPLORE)
    if (e.kind == kind) return &e;
  return nullptr;
}
StModel* models_of(int a) { return a == 0 ? Map : a == 1 ? Obj : Dobj; }
// Without a loaded Array the count is 0, so the loops over models do nothing.
int count_of(int a) {
  if (!Array) return 0;
  return Array[a == 0 ? 0 : a == 1 ? 1 : 63];
}
// A set's bit for a model index; false when the index lies outside the set.
bool bit_in(const Explore& e, int index) { return index >= 0 && index < e.bytes * 8; }
// Index 13 is bit 5 of byte 1. There is no range check here, so callers must pass bit_in first.
bool get_bit(const uint8_t* set, int index) { return set[index >> 3] >> (index & 7) & 1; }
void set_bit(uint8_t* set, int index, bool on) {
  if (on) set[index >> 3] |= uint8_t(1u << (index & 7));
  else set[index >> 3] &= uint8_t(~(1u << (index & 7)));
}

bool active(const StModel& m) { return !(m.disp_flags & MODEL_DISP_HIDDEN); }
bool special(const StModel& m) { return m.pflags & MODEL_PFLAG_NO_AMAP; }
bool map_kind(const StModel& m) { return m.kind == 1 || m.kind == 2 || m.kind == 8; }

bool near(const StModel& m, const float* look) {
  if (!map_kind(m)) return false;
  const StageRecSt* body = m.body.get();
  if (!body) return false;
  // The two heights may come in either order. The look point must lie within 10 of that band and,
  // seen from above, within the body radius plus 30.
  const float lo = std::min(m.tracked_height[0], m.tracked_height[1]);
  const float hi = std::max(m.tracked_height[0], m.tracked_height[1]);
  if (look[1] < lo - NEAR_HEIGHT || look[1] > hi + NEAR_HEIGHT) return false;
  const float dx = look[0] - body->ref_point[0], dz = look[2] - body->ref_point[2];
  return std::sqrt(dx * dx + dz * dz) <= body->body_radius + NEAR_RADIUS;
}

// ---- the screen ----
alignas(16) float AmapViewScreen[4][4];
alignas(16) float AmapWorldView[4][4];
alignas(16) float AmapWorldScreen[4][4];
alignas(16) float AmapLight[4][4];
alignas(16) uint8_t viewport[256];  // the view record of the map's display list
alignas(16) amap_spr_tag s_spr[AMAP_SPR_SLOTS];
// One DMA tag, one GIF tag and four vertices of three quadwords each make 14.
alignas(16) uint32_t s_compass[14][4];

struct Screen {
  int32_t result;
  // 0 while opening, 1 while open, 2 while closing; frame counts the passes since the last change.
  int16_t disp;
  int32_t frame;
  uint8_t option;
  int reverb;
  int moveCall;
  // Step of the locate animation, advanced by locate() up to 3 and from there by the DF_AMAP_SPR5
  // slots.
  uint8_t locate;
  int16_t box;
  int16_t gx, gy;
  bool pulsed;
  float playerPos[4];
  float openYaw, openDist;
  float dist, pitch, yaw;
  float target[4];
  int16_t sx, sy;  // the player's screen position
} s_scr;

// Indexed by the kind given to DF_AMAP_SetSpr. Kinds 0 and 7 have no update function, so such a
// slot is drawn unchanged.
const AmapSprFunc DF_AMAP_SprFuncTb[8] = {nullptr,      DF_AMAP_SPR1, DF_AMAP_SPR2, DF_AMAP_SPR3,
                                          DF_AMAP_SPR4, DF_AMAP_SPR5, DF_AMAP_SPR6, nullptr};

float open_distance() {
  const int32_t stage = g_sortie.sortie ? g_sortie.sortie->stage : s_sortie.stage;
  return stage >= 0 && stage < AMAP_STAGE_CAM_DIST_NUM ? stage_cam_dist__S__src_main_amap[stage]
                                                       : AMAP_DEFAULT_CAM_DIST;
}

// Scales the colour in place, with 128 as neutral: 84 under a cockpit component of 64 becomes 42.
// Calling it twice on the same colour tints it twice, so the slot functions either tint once or
// rebuild the colour first.
void tint(amap_spr_tag* s) {
  uint32_t c = 0;
  DF_MFUNC_GetCockpitColor(&c, g_gamedata[0].cockpitColor);
  for (int i = 0; i < 4; ++i) s->col[i] = vu0_ftoi(float(s->col[i]) * (float((c >> (8 * i)) & 0xFF) / 128.0f));
}
AmapSprFunc func_of(const amap_spr_tag* s) { return reinterpret_cast<AmapSprFunc>(s->func.get()); }
void set_func(amap_spr_tag* s, AmapSprFunc f) { s->func = reinterpret_cast<void*>(f); }

void colour_entry(int32_t out[4], int entry) { std::memcpy(out, STA2_RGBA[entry], 16); }
// One full wave takes 100 counts: 0.5 at counter 0, 1 at 25 and 0 at 75.
float pulse(int counter) { return (std::sin(float(counter) * 0.06283186f) + 1.0f) / 2.0f; }
void step_counter(amap_spr_tag* s) { s->counter = int16_t(s->counter >= 100 ? 0 : s->counter + 1); }

void fill(int slot, AmapSprFunc f, int x, int y, int w, int h, float u, float v, float du, float dv, const int32_t* c,
          int blend, int draw) {
  amap_spr_tag& s = s_spr[slot];
  // Resets the whole slot, so state, counter and selector start again from 0.
  s = amap_spr_tag{};
  s.x = int16_t(x), s.y = int16_t(y), s.w = int16_t(w), s.h = int16_t(h);
  s.u = u, s.v = v, s.du = du, s.dv = dv;
  std::memcpy(s.col, c, sizeof s.col);
  set_func(&s, f);
  s.blend = uint8_t(blend);
  s.draw = uint8_t(draw);
}
// For line slots w and h hold the end point, not a size. Only the position changes; colour,
// function and state stay, so a fade in progress goes on.
void line(int slot, int x0, int y0, int x1, int y1) {
  amap_spr_tag& s = s_spr[slot];
  s.x = int16_t(x0), s.y = int16_t(y0), s.w = int16_t(x1), s.h = int16_t(y1);
}
// Screen position to GS 12.4 (x) and the field's half-height lines (y).
int gs_x(int x) { return (x + 1792) * 16; }
// The factor is 8 because two screen lines share one field line of 16 units. The screen centre
// (256, 224) maps to 32768, which is 2048 in 12.4, on both axes.
int gs_y(int y) { return (y + 3872) * 8; }

void set_alpha(int blend) {
  // The GS computes (A - B) * C + D, and 0x80 as the fixed factor is 1.0. ADD gives source plus
  // destination, SUB destination minus source, and the default mixes by source alpha.
  if (blend == AMAP_BLEND_ADD) GS_SetALPHA_1(0, 2, 2, 1, 0x80);
  else if (blend == AMAP_BLEND_SUB) GS_SetALPHA_1(1, 0, 2, 2, 0x80);
  else GS_SetALPHA_1(0, 1, 0, 1, 0);
}
void draw_slot(const amap_spr_tag& s) {
  // Skips unused slots, which are all zero, and box lines whose fade-in has not begun.
  if (s.col[3] == 0) return;
  GS_NewList();
  set_alpha(s.blend);
  if (s.draw == AMAP_DRAW_HUD) {
    GS_SetRGBA(s.col[0], s.col[1], s.col[2], s.col[3]);
    DF_RKSTAT_DrawSprite(s.x, s.y, s.u, s.v, s.w, s.h);
  } else if (s.draw == AMAP_DRAW_SPRITE) {
    GS_SetRGBA(s.col[0], s.col[1], s.col[2], s.col[3]);
    GS_DrawSpriteD(s.x, s.y, s.x + s.w, s.y + s.h, s.u, s.v, s.u + s.du, s.v + s.dv, 1);
  }
  GS_FlushList();
  // The line helper kicks a list of its own: it goes after the blend setting above.
  if (s.draw != AMAP_DRAW_HUD && s.draw != AMAP_DRAW_SPRITE) {
    const int32_t line[8] = {gs_x(s.x), gs_y(s.y), LINE_Z, LINE_F, gs_x(s.w), gs_y(s.h), LINE_Z, LINE_F};
    DF_Draw2DLine_Color(s.col, line, 0);
  }
}

uint32_t* upload(uint32_t* c, const float m[4][4], uint32_t address) {
  // cnt tag carrying the unpack, then a ref tag of the matrix's four quadwords.
  c[0] = 0x10000000u, c[1] = 0, c[2] = 0x01000101u, c[3] = 0x6C040000u | address;
  // The ref tag stores the matrix's address, not its values, so the matrix must stay in place and
  // unchanged until the list has been transferred.
  c[4] = 0x30000004u, c[5] = gaddr(m), c[6] = 0, c[7] = 0;
  return c + 8;
}

void update_camera(uint16_t held, uint16_t) {
  const float before[6] = {s_scr.dist, s_scr.pitch, s_scr.yaw, s_scr.target[0], s_scr.target[1], s_scr.target[2]};
  // Zoom and pan steps grow with distance, so they look alike at every zoom: 10 units at distance
  // 600, 30 at 1800.
  const float step = ZOOM_FACTOR * s_scr.dist / 400.0f;
  // Both shoulder buttons together restore the opening view. This is tested first, since otherwise
  // the two zooms would simply work against each other.
  if ((held & PAD_L1) && (held & PAD_R1)) {
    s_scr.pitch = PITCH_LIMIT;
    s_scr.yaw = s_scr.openYaw;
    s_scr.dist = s_scr.openDist;
    std::memcpy(s_scr.target, s_scr.playerPos, sizeof s_scr.target);
  } else {
    if (held & PAD_R1) s_scr.dist = std::max(DIST_MIN, s_scr.dist - step);
    if (held & PAD_L1) s_scr.dist = std::min(DIST_MAX, s_scr.dist + step);
    // Pans along the camera's own right and up axes, read from the view matrix of the previous
    // frame because update_view runs after this.
    if (held & PAD_CIRCLE) {
      for (int i = 0; i < 3; ++i) {
        if (held & PAD_LEFT) s_scr.target[i] += step * AmapWorldView[i][0];
        if (held & PAD_RIGHT) s_scr.target[i] -= step * AmapWorldView[i][0];
        if (held & PAD_UP) s_scr.target[i] += step * AmapWorldView[i][1];
        if (held & PAD_DOWN) s_scr.target[i] -= step * AmapWorldView[i][1];
      }
    } else {
      if (held & PAD_UP) s_scr.pitch = std::min(PITCH_LIMIT, s_scr.pitch + ANGLE_STEP);
      if (held & PAD_DOWN) s_scr.pitch = std::max(-PITCH_LIMIT, s_scr.pitch - ANGLE_STEP);
      if (held & PAD_LEFT) s_scr.yaw += ANGLE_STEP;
      if (held & PAD_RIGHT) s_scr.yaw -= ANGLE_STEP;
    }
  }
  const float after[6] = {s_scr.dist, s_scr.pitch, s_scr.yaw, s_scr.target[0], s_scr.target[1], s_scr.target[2]};
  // Compares results rather than buttons: pushing against a zoom or pitch limit changes nothing,
  // so the movement sound stops there. The loop is started once and then kept until a frame
  // without change.
  if (std::memcmp(before, after, sizeof before) != 0) {
    if (s_scr.moveCall == NO_CALL) {
      const int call = Voice_CallLoop(SND_MOVE, 127);
      // A refused call is not playing: the next move asks again.
      s_scr.moveCall = call >= 0 && call <= 62 ? call : NO_CALL;
    }
  } else if (s_scr.moveCall != NO_CALL) {
    Voice_Stop(s_scr.moveCall, 0);
    s_scr.moveCall = NO_CALL;
  }
}

// Places the eye at dist from the target in the direction given by yaw and pitch. It must follow
// update_camera and come before the display list, labels and locate step of the same frame, so
// that they all work with one view.
void update_view() {
  float dir[4] = {0, 0, 0, 0};
  ang2vec(dir, s_scr.yaw, s_scr.pitch);
  float eye[3];
  for (int i = 0; i < 3; ++i) eye[i] = s_scr.target[i] + s_scr.dist * dir[i];
  gluLookAtF(AmapWorldView, eye[0], eye[1], eye[2], s_scr.target[0], s_scr.target[1], s_scr.target[2], 0, 1, 0);
  rkvu0_MulMatrix(AmapWorldScreen, AmapViewScreen, AmapWorldView);
  std::memcpy(world_screen_matrix, AmapWorldScreen, sizeof world_screen_matrix);
  std::memcpy(g_vu0_macro.vf[VU0_MACRO_MATRIX], AmapWorldScreen, sizeof AmapWorldScreen);
  std::memcpy(g_vu0_macro.vf[VU0_MACRO_MATRIX2], AmapWorldView, sizeof AmapWorldView);
}

void build_display_list() {
  uint32_t* const start = DF_MkDL_GetBuffer();
  if (!start) return;  // no stage display-list memory: nothing to draw
  uint32_t* c = DF_MkDL_View(start, viewport, 3);
  sceVu0UnitMatrix(AmapLight);
  uint32_t light;
  const uint32_t word = 0x30224000u;
  // Copies the bits unchanged into two matrix cells; a plain assignment would convert the integer
  // to a float value.
  std::memcpy(&light, &word, 4);
  std::memcpy(&AmapLight[0][1], &light, 4);
  std::memcpy(&AmapLight[1][0], &light, 4);
  c = upload(c, AmapWorldScreen, 0x000);
  c = upload(c, AmapWorldView, 0x01C);
  c = upload(c, AmapLight, 0x010);
  c = upload(c, AmapLight, 0x00C);
  for (int a = 0; a < 3; ++a) {
    StModel* models = models_of(a);
    const int n = models ? count_of(a) : 0;
    for (int i = 0; i < n; ++i) {
      StModel& m = models[i];
      const Explore* e = explore_of(m.kind);
      // Skips models outside the explored kinds, models marked to stay off the map and models with
      // the no-hit flag. The index check must come before get_bit reads the set.
      if (!e || special(m) || (m.disp_flags & MODEL_DISP_NO_HIT) || !bit_in(*e, m.model_no)) continue;
      if (get_bit(e->revealed, m.model_no)) c = DF_MkDL_Model(c, &m, 0, 0);
    }
  }
  if (MyI.localPlayer >= 0 && MyI.localPlayer < RK_SLOTS) c = DF_MkDL_RKModel(c, &MyRK[MyI.localPlayer], 0, 0);
  GL_Sync(&c);
  c = DF_MkDL_View(c, viewport, 2);
  GL_EndList(&c);
  // Published last, when the list is complete. The early return above leaves the old pointer in
  // place.
  MapKickP = start;
}

void draw_labels() {
  GS_NewList();
  GS_SetTEXFLUSH();
  // The depth test is set to always pass, so labels show on top of the models.
  GS_SetTEST_1(0, 0, 0, 0, 0, 0, 1, 1);
  GS_SetTEX1_1(STA2_TEX1[0], 0);
  GS_SetCLAMP_1(1, 1, 0, 0, 0, 0);
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  GS_FlushList();
  DF_AMAP_DrawString(s_scr.playerPos, AmapStrColor[0], AmapString[0]);
  const int n = std::clamp(NowAmapString, 0, AMAP_STRINGS);
  for (int i = 0; i < n; ++i) {
    const StAmapString& l = MapAmapString[i];
    if (!l.active || l.text >= AMAP_TEXTS) continue;
    // Labels of kind 0 always show; the others need bit 1 of the option passed to
    // DF_AMAP_MainLoop.
    if (l.kind != 0 && !(s_scr.option & 2)) continue;
    float p[4] = {l.pos[0], l.pos[1], l.pos[2], 1.0f};
    if (const StModel* m = l.model.get()) {
      if (m->disp_flags & MODEL_DISP_NO_HIT) continue;
      // With a model attached, the label's position is an offset from it, so the label follows a
      // moving model.
      for (int k = 0; k < 3; ++k) p[k] += m->pos[k];
    }
    DF_AMAP_DrawString(p, AmapStrColor[l.text], AmapString[l.text]);
  }
}

// Never steps past the target: from 100 towards 110 with step 14 the result is 110.
int16_t approach(int16_t v, int target, int step) {
  if (v < target) return int16_t(std::min(target, v + step));
  return int16_t(std::max(target, v - step));
}

void box_lines() {
  const int b = s_scr.box, x = s_scr.sx, y = s_scr.sy;
  line(30, x - b, y - b, x + b, y - b);
  line(31, x - b, y + b, x + b, y + b);
  line(32, x - b, y - b, x - b, y + b);
  line(33, x + b, y - b, x + b, y + b);
}

// Runs the opening animation: the guide lines slide to the player's screen position, then a box
// closes in on it. The position is projected again on each call, so the lines follow the player's
// point when the camera moves.
void locate() {
  int32_t p[4];
  DF_CALC_ScreenPoint(p, s_scr.playerPos);
  // Undoes gs_x and gs_y: 32768 gives x 256 and y 224. Clearing the low bit keeps y on an even
  // line, as a field holds only every second one.
  s_scr.sx = int16_t(p[0] / 16 - 1792);
  s_scr.sy = int16_t(((p[1] / 8) & ~1) - 3872);
  switch (s_scr.locate) {
    case LOCATE_START:
      Voice_Call(SND_LOCATE, 127);
      s_scr.locate = 0;
      break;
    case 0:
      s_scr.gx = approach(s_scr.gx, s_scr.sx, 14);
      s_scr.gy = approach(s_scr.gy, s_scr.sy, 9);
      if (s_scr.gx == s_scr.sx && s_scr.gy == s_scr.sy) s_scr.locate = 1;
      break;
    case 1: {
      // The box starts with alpha 0, and DF_AMAP_SPR5 raises it while the box shrinks.
      const int32_t c[4] = {84, 84, 84, 0};
      for (int slot = 30; slot <= 33; ++slot)
        fill(slot, DF_AMAP_SPR5, 0, 0, 0, 0, 0, 0, 0, 0, c, AMAP_BLEND_ADD, AMAP_DRAW_LINE);
      s_scr.box = 256;
      box_lines();
      s_scr.locate = 2;
      break;
    }
    case 2:
      // The half size goes from 256 down by 20 a frame and ends at 16 after twelve steps, the
      // first value below 21.
      s_scr.box = int16_t(s_scr.box - 20);
      if (s_scr.box < 21) s_scr.locate = 3;
      box_lines();
      break;
    default:
      s_scr.gx = s_scr.sx, s_scr.gy = s_scr.sy;
      box_lines();
      break;
  }
  // Slots 28 and 29 cross the full screen at the guide position and are rewritten on each call.
  line(28, 0, s_scr.gy, 512, s_scr.gy);
  line(29, s_scr.gx, 0, s_scr.gx, 448);
}

void compass() {
  float m[4][4];
  sceVu0UnitMatrix(m);
  // The quad is turned against the camera's yaw and tilted by its pitch, so it shows which way the
  // map is facing.
  sceVu0RotMatrixZ(m, m, calc_wrap_angle(-s_scr.yaw));
  sceVu0RotMatrixX(m, m, calc_wrap_angle(s_scr.pitch - CALC_HALF_PI));
  uint32_t colour = 0;
  DF_MFUNC_GetCockpitColor(&colour, g_gamedata[0].cockpitColor);
  std::memset(s_compass, 0, sizeof s_compass);
  s_compass[0][0] = 0x70000000u | 13;  // end tag: the 13 quadwords that follow
  // GIF tag: packed, 4 vertices of (UV, RGBAQ, XYZ2), textured blended triangle strip.
  s_compass[1][0] = 0x8000u | 4u | 1u << 15;
  s_compass[1][1] = 1u << 14 | 0x154u << 15 | 3u << 28;
  s_compass[1][2] = 0x513;
  const float pts[4][2] = {{-3, -3}, {3, -3}, {-3, 3}, {3, 3}};
  const float uv[4][2] = {{0, 120.5f}, {255, 120.5f}, {0, 135}, {255, 135}};
  for (int v = 0; v < 4; ++v) {
    const float pt[4] = {pts[v][0], pts[v][1], 0, 1};
    int32_t sp[4];
    DF_CALC_ScreenPointEx(sp, pt, m);
    uint32_t* q = s_compass[2 + 3 * v];
    q[0] = uint32_t(vu0_ftoi(uv[v][0] * 16.0f));
    q[1] = uint32_t(vu0_ftoi(uv[v][1] * 16.0f));
    for (int i = 0; i < 4; ++i) q[4 + i] = colour >> (8 * i) & 0xFF;
    // The projected corners are offsets around the compass centre at screen position (440, 88).
    q[8] = uint32_t(sp[0] + gs_x(440));
    q[9] = uint32_t(sp[1] + gs_y(88));
    q[10] = 0;
  }
  rq_dma_kick(yrbo_rq(), 2, 0x145, 0, 0, gaddr(&s_compass[0][0]));
}

void open_slots() {
  // Slots 4 to 27 and 30 to 33 stay empty here; locate() fills the last four when the box appears.
  std::memset(s_spr, 0, sizeof s_spr);
  const int32_t half[4] = {128, 128, 128, 64}, full[4] = {128, 128, 128, 128}, guide[4] = {84, 84, 84, 128};
  fill(0, DF_AMAP_SPR4, 0, 0, 512, 40, 216, 0, 40, 40, half, AMAP_BLEND_NORMAL, AMAP_DRAW_HUD);
  fill(1, DF_AMAP_SPR4, 0, 408, 512, 40, 216, 0, 40, 40, half, AMAP_BLEND_NORMAL, AMAP_DRAW_HUD);
  fill(2, DF_AMAP_SPR4, 22, 20, 200, 18, 0, 0, 200, 18, full, AMAP_BLEND_ADD, AMAP_DRAW_HUD);
  fill(3, DF_AMAP_SPR4, 284, 412, 204, 16, 0, 18, 204, 16, full, AMAP_BLEND_ADD, AMAP_DRAW_HUD);
  fill(28, DF_AMAP_SPR6, 0, 0, 512, 0, 0, 0, 0, 0, guide, AMAP_BLEND_ADD, AMAP_DRAW_LINE);
  fill(29, DF_AMAP_SPR6, 0, 0, 0, 448, 0, 0, 0, 0, guide, AMAP_BLEND_ADD, AMAP_DRAW_LINE);
}
}  // namespace

// DF_AMAP_MainLoop takes its image data from this buffer, so the read has to come before the
// screen opens.
void DF_AMAP_ReadData() {
  // A file 21 larger than its buffer is refused whole rather than overrunning it.
  File_ReadFit(AMAP_DATA_FILE, s_amapData, AMAP_DATA_BYTES, 1);
}

void DF_AMAP_Init() {
  for (const Explore& e : EXPLORE) {
    std::memset(e.revealed, 0, size_t(e.bytes));
    std::memset(e.visited, 0, size_t(e.bytes));
  }
  std::memset(MapAmapString, 0, sizeof MapAmapString);
  NowAmapString = 0;
  sceVu0ViewScreenMatrix(AmapViewScreen, 512.0f, 1.0f, 0.5f, 2048.0f, 2048.0f, 0.0f, 16777215.0f, 1.0f, 65536.0f);
  AmapSumNum = 0;
  for (int a = 0; a < 3; ++a) {
    const StModel* models = models_of(a);
    const int n = models ? count_of(a) : 0;
    for (int i = 0; i < n; ++i) {
      const StModel& m = models[i];
      // A model the sets cannot hold is never explored, so it is not counted either.
      const Explore* e = explore_of(m.kind);
      // A model whose kind has no set of its own is checked against the size of the set that
      // belongs to its array.
      const bool fits = e ? bit_in(*e, m.model_no) : bit_in(EXPLORE[a], m.model_no);
      if (active(m) && !special(m) && fits && !DF_GIMK_IsDestroyModel(&m)) ++AmapSumNum;
    }
  }
  AmapRecNum = 0;
}

void DF_AMAP_SearchModel(const float* pos, float yaw, int keep) {
  if (g_sortie.ctrl && g_sortie.ctrl->halt == 1) return;
  if (MyI.sceneLock == 1) return;
  float r[4][4], id[4][4];
  sceVu0UnitMatrix(id);
  const float w = calc_wrap_angle(CALC_PI - yaw);
  rkvu0_RotMatrixY(r, id, -w);
  // Tests from a point 35 units ahead of the position along the facing direction, so models in
  // front are found earlier than those behind.
  const float look[3] = {pos[0] + LOOK_AHEAD * r[2][0], pos[1] + LOOK_AHEAD * r[2][1], pos[2] + LOOK_AHEAD * r[2][2]};

  // Spreads the work over eight frames: steps 0 to 5 each take one half of one array, and 6 and 7
  // rest. FRAME 11 gives step 3, the second half of Obj. With an odd count the second half gets
  // the extra model.
  const int work = FRAME & 7;
  if (work >= 6) return;
  const int a = work / 2;
  StModel* models = models_of(a);
  if (!models) return;
  const int n = count_of(a), half = n / 2;
  const int from = work & 1 ? half : 0, to = work & 1 ? n : half;
  for (int i = from; i < to; ++i) {
    StModel& m = models[i];
    if (!active(m)) continue;
    const Explore* e = explore_of(m.kind);
    if (!e || !bit_in(*e, m.model_no)) continue;
    const int b = m.model_no;
    if (near(m, look)) {
      set_bit(e->revealed, b, true);
      // The visited bit makes sure a model is counted once, however often it is approached. Models
      // marked to stay off the map are revealed but not counted, in step with the total from
      // DF_AMAP_Init.
      if (!special(m) && !get_bit(e->visited, b) && !DF_GIMK_IsDestroyModel(&m)) {
        set_bit(e->visited, b, true);
        ++AmapRecNum;
      }
    } else if (!keep) {
      // Without keep, a model left behind disappears from the map again; its visited bit and
      // AmapRecNum stay.
      set_bit(e->revealed, b, false);
    }
  }
}

bool DF_AMAP_IsRevealed(int kind, int index) {
  const Explore* e = explore_of(kind);
  return e && bit_in(*e, index) && get_bit(e->revealed, index);
}
bool DF_AMAP_IsVisited(int kind, int index) {
  const Explore* e = explore_of(kind);
  return e && bit_in(*e, index) && get_bit(e->visited, index);
}
const uint8_t* DF_AMAP_GetData() { return s_amapData; }
amap_spr_tag* DF_AMAP_GetSpr(int slot) { return slot >= 0 && slot < AMAP_SPR_SLOTS ? &s_spr[slot] : nullptr; }
AmapScreenView DF_AMAP_GetScreen() {
  AmapScreenView v{};
  v.dist = s_scr.dist, v.pitch = s_scr.pitch, v.yaw = s_scr.yaw;
  std::memcpy(v.target, s_scr.target, sizeof v.target);
  v.locate = s_scr.locate, v.box = s_scr.box, v.guide[0] = s_scr.gx, v.guide[1] = s_scr.gy;
  return v;
}

void DF_AMAP_SetSpr(int slot, int kind, int x, int y, int w, int h, float u, float v, float du, float dv,
                    const int32_t* colour, int blend, int draw) {
  // Bad arguments are dropped silently and leave the slot as it was.
  if (slot < 0 || slot >= AMAP_SPR_SLOTS || kind < 0 || kind > 7 || !colour) return;
  fill(slot, DF_AMAP_SprFuncTb[kind], x, y, w, h, u, v, du, dv, colour, blend, draw);
}

void DF_AMAP_DrawString(const float* pos, const uint8_t* colour, const char* text) {
  int32_t p[4];
  DF_CALC_ScreenPoint(p, pos);
  // The cast turns a negative depth into a huge number, so it is rejected by the same test.
  if (uint32_t(p[2]) > DEPTH_BEHIND) return;
  const int32_t c[4] = {colour[0], colour[1], colour[2], colour[3]};
  if (p[0] >= 28160 && p[0] <= 36864 && p[1] >= 30976 && p[1] <= 35072) {
    // The leader line goes 32 pixels right and 32 screen lines up; its y offset of 256 is 16 field
    // lines.
    const int32_t line[8] = {p[0], p[1], LINE_Z, LINE_F, p[0] + 512, p[1] - 256, LINE_Z, LINE_F};
    DF_Draw2DLine_Color(c, line, 0);
  }
  // The text starts above the leader's end: a point at (32768, 32768) puts the line's end at (288,
  // 192) and the text at (288, 184).
  const int x = (p[0] - 0x7000) / 16 + 32;
  const int y = (p[1] - 0x7900) / 16 * 2 - 40;
  if (x < -512 || x > 512 || y < -224 || y > 448) return;
  GS_NewList();
  GS_SetRGBA(c[0], c[1], c[2], c[3]);
  StatFont_DrawString(x, y, -1, -1, text, 273);
  GS_FlushList();
}

// ---- slot update functions ----
void DF_AMAP_SPR4(amap_spr_tag* s) {
  tint(s);
  // Clearing the function makes this run once; otherwise the tint would be multiplied in again on
  // each frame.
  s->func = nullptr;
}

namespace {
// The first step of the locate machines: tint, then wait.
bool tint_first(amap_spr_tag* s) {
  if (s->state != 0) return false;
  tint(s);
  s->state = 1;
  return true;
}
// Fades the alpha out by 4 a frame, then rests in the next state.
void fade_out(amap_spr_tag* s) {
  s->col[3] -= 4;
  if (s->col[3] <= 4) ++s->state;
}
// The start value 255 is larger than any step, so it has to be excluded by name.
bool located(int atLeast) { return s_scr.locate >= atLeast && s_scr.locate != LOCATE_START; }
}  // namespace

void DF_AMAP_SPR5(amap_spr_tag* s) {
  if (tint_first(s)) return;
  if (s->state == 1) {
    // From 0 the alpha reaches 124 after 31 frames, longer than the box needs to close, so the
    // fade-out waits for both.
    s->col[3] += 4;
    if (s->col[3] > 123) s->state = 2;
  } else if (s->state == 2) {
    if (located(3)) {
      // Each of the four box slots adds one, so locate goes from 3 to 7, within a single pass if
      // all four are waiting. The at-least test lets the later slots through after the first has
      // moved it on.
      ++s_scr.locate;
      s->state = 3;
    }
  } else if (s->state == 3) {
    fade_out(s);
  }
}

void DF_AMAP_SPR6(amap_spr_tag* s) {
  if (tint_first(s)) return;
  if (s->state == 1) {
    // The guide lines wait until a box slot has moved locate past 3. Slots 28 and 29 run before 30
    // to 33, so they notice it one frame later.
    if (located(4)) s->state = 2;
  } else if (s->state == 2) {
    fade_out(s);
  }
}

void DF_AMAP_SPR1(amap_spr_tag* s) {
  int32_t a[4], b[4];
  colour_entry(a, 0);
  colour_entry(b, 11);
  const float t = pulse(s->counter);
  // Blends afresh from the two table entries on each frame, which is why the tint below does not
  // build up.
  for (int i = 0; i < 4; ++i) s->col[i] = vu0_ftoi(float(a[i]) + float(b[i] - a[i]) * t);
  tint(s);
  step_counter(s);
}

void DF_AMAP_SPR2(amap_spr_tag* s) {
  int32_t a[4], b[4];
  colour_entry(a, 0);
  colour_entry(b, 11);
  if (s->selector == 1) {
    // Selector 1 shows the second table entry as it is; only the other colour takes the cockpit
    // tint.
    std::memcpy(s->col, b, sizeof s->col);
  } else {
    std::memcpy(s->col, a, sizeof s->col);
    tint(s);
  }
  step_counter(s);
}

void DF_AMAP_SPR3(amap_spr_tag* s) {
  int32_t a[4];
  colour_entry(a, 0);
  s->col[3] = vu0_ftoi(float(a[3]) + float(64 - a[3]) * pulse(s->counter));
  // The sound plays once per opening of the screen, no matter how many slots pulse or how often
  // the counter comes round.
  if (s->counter == 49 && !s_scr.pulsed) {
    Voice_Call(SND_PULSE, 127);
    s_scr.pulsed = true;
  }
  step_counter(s);
}

// ---- the screen ----
int DF_AMAP_MainLoop(const float* pos, const float* ang, int option) {
  s_scr = Screen{};
  s_scr.option = uint8_t(option);
  s_scr.reverb = NO_REVERB;
  s_scr.moveCall = NO_CALL;
  s_scr.locate = LOCATE_START;

  DF_SND_Mute(1);
  DF_SND_ChangeVCMode(1);
  const int slot = tqsdsynthAddReverb(4, 9984, 9984, 120, 120, 9984, 9984, 0);
  if (slot >= 0 && slot <= 3) {
    s_scr.reverb = slot;
    tqsdsynthSetReverb(slot);
  }

  std::memcpy(s_scr.playerPos, pos, 3 * sizeof(float));
  s_scr.playerPos[3] = 1.0f;
  std::memcpy(s_scr.target, s_scr.playerPos, sizeof s_scr.target);
  s_scr.dist = s_scr.openDist = open_distance();
  s_scr.pitch = PITCH_LIMIT;
  s_scr.yaw = s_scr.openYaw = ang ? ang[1] : 0.0f;
  // Gives a pan on the very first frame defined axes, since update_camera reads this matrix before
  // update_view has built it.
  sceVu0UnitMatrix(AmapWorldView);

  const float clear[4] = {0, 0, 0, 100};
  DF_SetDBuffClrCol(&DBUFF, clear);
  DF_SetDBuffClrCol(&DBUFF2, clear);
  Draw_FlipBufferTearing();
  // Loads the map's VU1 program; g_pmpgVu12f is loaded again after the loop, so an early exit in
  // between would have to do the same.
  DF_DMA_Send(1, 0, g_pmpgVu1Amap, 1);
  DF_ReadTMXPointer(s_amapData, 1, s_amapData + sizeof s_amapData);
  open_slots();

  for (int frame = 0;; ++frame) {
    Draw_FlipBufferTearing();
    Draw_KickDmaDl();
    Pad_UpdateData();
    uint16_t held = Pad_GetOnBits(0);
    const uint16_t pressed = Pad_GetTriggerBits(0);
    const int lv = Pad_GetL3v(0), lh = Pad_GetL3h(0);
    // The left stick acts as the direction buttons once it leaves the range 55 to 200.
    if (lv < 55) held |= PAD_UP;
    if (lv > 200) held |= PAD_DOWN;
    if (lh < 55) held |= PAD_LEFT;
    if (lh > 200) held |= PAD_RIGHT;

    bool last = false;
    ++s_scr.frame;
    // Select is only looked at in the open state, so presses during the 12 opening frames have no
    // effect. Closing takes another 12 frames, and the last pass still runs in full before the
    // loop ends.
    if (s_scr.disp == 0 && s_scr.frame >= FADE_FRAMES) {
      s_scr.disp = 1, s_scr.frame = 0;
    } else if (s_scr.disp == 1 && (pressed & PAD_SELECT)) {
      s_scr.result = 0;
      s_scr.disp = 2, s_scr.frame = 0;
    } else if (s_scr.disp == 2 && s_scr.frame >= FADE_FRAMES) {
      last = true;
    }

    update_camera(held, pressed);
    update_view();
    // Updates run in slot order before anything is drawn; the locate hand-over between the box and
    // the guide lines depends on that order.
    for (amap_spr_tag& s : s_spr)
      if (AmapSprFunc f = func_of(&s)) f(&s);
    build_display_list();
    Snd_Exec();

    // Sprites go first and lines in a second pass, so the lines lie on top whatever their slot
    // number.
    for (const amap_spr_tag& s : s_spr)
      if (s.draw == AMAP_DRAW_HUD || s.draw == AMAP_DRAW_SPRITE) draw_slot(s);
    for (const amap_spr_tag& s : s_spr)
      if (s.draw == AMAP_DRAW_LINE) draw_slot(s);
    draw_labels();
    // Runs after the slots are drawn, so the line positions it sets appear on the next frame.
    locate();
    compass();
    if (g_amap_frame_hook) g_amap_frame_hook(frame);
    if (last) break;
  }

  Draw_FlipBufferTearing();
  DF_DMA_Send(1, 0, g_pmpgVu12f, 1);
  // The movement loop may still be playing if the camera moved on the last frame, and nothing
  // after this would stop it.
  if (s_scr.moveCall != NO_CALL) {
    Voice_Stop(s_scr.moveCall, 0);
    s_scr.moveCall = NO_CALL;
  }
  Draw_FlipBufferTearing();
  // Only a reverb added at the start is removed; the sentinel marks a failed request. The mute and
  // voice mode set on entry are then undone.
  if (s_scr.reverb != NO_REVERB) tqsdsynthRemoveReverb(s_scr.reverb);
  DF_SND_ResumeReveb();
  DF_SND_Mute(0);
  DF_SND_ChangeVCMode(0);
  return s_scr.result;
}
