/*
 * Draws one mech's lock sight, entered through DF_draw_lock_sight, which loads the sight type's
 * textures when they change, sets blending and tests, and opens a queue tag around the drawing.
 * Inside it, draw_wep_lock projects the locks held by a lock manager, picks a family and colour
 * state for each marker, and hands the work to the animated set, plain sprites, reload bar and
 * digits. The missile cursor, window frame and range ticks follow. State outlives a call: marker
 * positions are written back into the lock slots, sprites alternate between two buffers through
 * PBuffID, and the digit and shot records are recoloured in place.
 */
#include "src/stat/lksight.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/sdk/gs.h"
#include "lib/tqmath/tqmath.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "src/collision/het.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/main/myopt.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkwep.h"
#include "src/stat/gauge.h"
#include "src/stat/lock.h"
#include "src/stat/stattex.h"

// Scratch record for draw_numb_fnt, which overwrites the colour, texture coordinates and tex0 per
// number or digit. The size of 128 by 56 units stays, and its width matches the 128-unit advance
// between characters.
SightSprSt numb_spr = {{255, 255, 255, 128}, {0, 0, 0, 0}, {0, 0}, {}, {128, 56}, {}, 0, {}};
// window_frame takes row 1 while the current lock is not locked and row 2 once it is.
const int32_t col_tab[3][4] = {{0, 0, 0, 0}, {208, 143, 24, 128}, {240, 50, 35, 128}};

namespace {

// Lock types 0 to 2 index the families directly, so family 2 needs no name here. Families 3 to 5
// are chosen in draw_wep_lock from the hand and from whether both hands hold the same target.
constexpr int FAMILY_GUN = 0, FAMILY_MIS = 1, FAMILY_LEFTGUN = 3, FAMILY_GUNDIF = 4, FAMILY_LEFTGUNDIF = 5;
constexpr int STD_LOCK_FRAMES = 15;
// Upper bounds for projected points. They are compared as unsigned, so a negative coordinate
// becomes a huge value and fails the same test.
constexpr uint32_t SCREEN_MAX = 0xfff0, FRAME_MAX = 0x10010, DEPTH_MAX = 0xffe3d0;
constexpr int32_t RED[4] = {240, 50, 35, 128};

// The part start lists of the families (identical for the three sight types), padded to 4.
const uint8_t anim_gun[4] = {0, 1, 3}, alpha_gun[4] = {0, 1, 4};
const uint8_t anim_mis[4] = {0, 1}, alpha_mis[4] = {0, 1};
const uint8_t anim_dif[4] = {0, 2}, alpha_dif[4] = {0, 3};
// Number of real entries in each family's start lists. It keeps DF_SIGHT_DrawSight from taking the
// zero padding as another part that starts at key 0.
const int PARTS[SIGHT_FAMILIES] = {3, 2, 3, 3, 2, 2};

struct SightDataSt {
  const uint8_t* posStart;
  const uint8_t* alphaStart;
  const uint8_t* posKeys;
  const uint8_t* alphaKeys;
};
// The order of these six entries is the family number, and the order of the A, B and C rows below
// is the sight type. Both are plain indexes, so moving an entry gives a family another one's
// animation.
#define SIGHT_ROW(T)                                                                                     \
  {{anim_gun, alpha_gun, gun_anim##T, gun_alpha##T},       {anim_mis, alpha_mis, mis_anim##T, mis_alpha##T}, \
   {anim_gun, alpha_gun, can_anim##T, can_alpha##T},       {anim_gun, alpha_gun, leftgun_anim##T, leftgun_alpha##T}, \
   {anim_dif, alpha_dif, gundif_anim##T, gundif_alpha##T}, {anim_dif, alpha_dif, leftgundif_anim##T, leftgundif_alpha##T}}
const SightDataSt sight_data[SIGHT_TYPES][SIGHT_FAMILIES] = {SIGHT_ROW(A), SIGHT_ROW(B), SIGHT_ROW(C)};
#undef SIGHT_ROW

const SightSprSt* const seeker_company[SIGHT_TYPES] = {
    reinterpret_cast<const SightSprSt*>(seeker_texA__S__src_stat_lkdat),
    reinterpret_cast<const SightSprSt*>(seeker_texB__S__src_stat_lkdat),
    reinterpret_cast<const SightSprSt*>(seeker_texC__S__src_stat_lkdat)};

// The sprite tables a sight_company entry may point into, for the bound of its count.
struct Span {
  const uint8_t* p;
  uint32_t bytes;
};
// Takes sizeof of the table itself, so n has to be a real array. A pointer here would give the
// size of the pointer and cut the bound to a few bytes.
#define SPAN(n) Span{n, sizeof n}
#define SPANS(f) SPAN(f##A__S__src_stat_lkdat), SPAN(f##B__S__src_stat_lkdat), SPAN(f##C__S__src_stat_lkdat)
const Span sprite_tables[] = {SPANS(gun_tex),  SPANS(mis_tex),  SPANS(can_tex),  SPANS(leftgun_tex),
                              SPANS(gun_dif_tex), SPANS(leftgun_dif_tex), SPANS(lgun_tex), SPANS(lmis_tex),
                              SPANS(lcan_tex), SPANS(lleftgun_tex)};
#undef SPANS
#undef SPAN

// The table is flat, ordered by half, then sight type, then family. Half 0 holds the animated
// parts, half 1 the still sprites drawn over them. With 3 types and 6 families, half 1, type 2,
// family 3 is entry (1 * 3 + 2) * 6 + 3 = 33.
const SightSetSt& company(int half, int a, int f) {
  return reinterpret_cast<const SightSetSt*>(sight_company)[(half * SIGHT_TYPES + a) * SIGHT_FAMILIES + f];
}

// The records of a set, no more than its table holds from where it points (none outside them).
int set_records(const SightSetSt& s, const SightSprSt** out) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.spr.get());
  *out = s.spr.get();
  // The pointer must fall on a record boundary inside a known table. The count is then cut to the
  // whole records left: a set that points at the third record of a five-record table gives 3 at
  // the highest. With a result of 0, *out may point anywhere, so callers check the count before
  // reading a record.
  for (const Span& t : sprite_tables)
    if (p >= t.p && p < t.p + t.bytes && (p - t.p) % sizeof(SightSprSt) == 0)
      return std::clamp<int>(s.count, 0, int((t.p + t.bytes - p) / sizeof(SightSprSt)));
  return 0;
}

// States outside the table take its first or last colour instead of reading past it.
const int32_t* sight_colour(int state) {
  return reinterpret_cast<const int32_t(*)[4]>(sight_col)[std::clamp(state, 0, SIGHT_COLOURS - 1)];
}


// Walks a part's keys from its first to the one holding t: the key and the time inside it. A walk
// that loops or leaves the table stops on the key it is at, at its end.
template <class Key>
const Key* walk(const uint8_t* table, int first, int t, int* local) {
  const Key* keys = reinterpret_cast<const Key*>(table);
  const Key* k = &keys[first];
  // Kept in 64 bits because t can be INT32_MAX, when the walk adds up durations right to the end
  // of the chain.
  int64_t sum = 0;
  for (int steps = 0;; ++steps) {
    // The interval is half open: with durations 10 and 5, t = 10 belongs to the second key at
    // local time 0. A key of duration 0 can't hold a time and is passed over.
    if (sum <= t && t < sum + k->duration) {
      *local = int(t - sum);
      return k;
    }
    // The link counts from the part's first key, not from the current one: with first = 3, a next
    // of 1 means key 4 wherever the walk stands.
    const int next = first + k->next;
    if (k->next < 0 || next >= SIGHT_KEYS || steps >= SIGHT_KEYS) {
      *local = k->duration;
      return k;
    }
    sum += k->duration;
    k = &keys[next];
  }
}

// A duration of 0 returns the start value and so avoids the division. Otherwise 10 to 20 over 5
// frames gives 14 at local time 2.
float lerp(float from, float to, int duration, int local) {
  return duration ? from + (to - from) / float(duration) * float(local) : from;
}

// The two calls form a pair: code that opens a tag has to reach tag_close before it returns.
// range_ticks opens its own pairs inside the one held by DF_draw_lock_sight.
void tag_open() { yrbo_rq_tag(1, 0, 5, 4, 4, 7); }
void tag_close() { yrbo_rq_tag(2, 0, 0, 0, 0, 0); }

bool on_screen(const int32_t* p) {
  return uint32_t(p[0]) <= FRAME_MAX && uint32_t(p[1]) <= FRAME_MAX && uint32_t(p[2]) <= DEPTH_MAX;
}

void project(int32_t* out, const float M[4][4], float x, float y, float z) {
  alignas(16) float v[4] = {x, y, z, 1.0f};
  sceVu0RotTransPers(out, M, v, 0);
}

// Builds the matrix that takes points given relative to the mech (x across, z ahead) straight to
// the screen: pitch by the view angle, turn by the heading, move to the mech's position, then the
// view matrix.
void body_matrix(float M[4][4], const RkPlayerSt& me, float V[4][4]) {
  alignas(16) float B[4][4];
  sceVu0UnitMatrix(B);
  sceVu0RotMatrixX(B, B, me.view_angle[0]);
  sceVu0RotMatrixY(B, B, inverse_angf(me.rot[1]));
  alignas(16) const float pos[4] = {me.pos[0], me.pos[1], me.pos[2], 1.0f};
  sceVu0TransMatrix(B, B, pos);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Points are row vectors here, so B times V applies the body placement first and the view
      // second. Swapping the factors would place the frame and ticks wrongly.
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += B[i][k] * V[k][j];
      M[i][j] = s;
    }
}

void window_frame(const StWeaponLockManage& L, const float M[4][4]) {
  const StWepLock* cur = L.current.get();
  const int32_t* colour = col_tab[cur && (cur->flags & LOCK_LOCKED) ? 2 : 1];
  // Half extents of the window on a plane 1000 units ahead. A half angle of 0.1 radians gives a
  // sine of 0.0998 and so about 100 units. The eight points trace that rectangle with its corners
  // cut back by 25 units.
  const float a = tqmath_SinVU0(L.work.yaw_window) * 1000.0f, b = tqmath_SinVU0(L.work.pitch_window) * 1000.0f;
  const float corners[8][2] = {{a - 25, -b}, {a, 25 - b}, {a, b - 25}, {a - 25, b},
                               {25 - a, b},  {-a, b - 25}, {-a, 25 - b}, {25 - a, -b}};
  alignas(16) int32_t scr[9][4];
  for (int k = 0; k < 8; ++k) {
    project(scr[k], M, corners[k][0], corners[k][1], 1000.0f);
    // One corner outside the limits drops the whole frame, so no line is drawn to a point that did
    // not project properly.
    if (!on_screen(scr[k])) return;
  }
  // The largest depth value, written after the range check, which it would otherwise fail. The
  // first point is copied afterwards into the ninth place so that the eighth line can close the
  // outline.
  for (int k = 0; k < 8; ++k) scr[k][2] = int32_t(0xffffffffu);
  std::memcpy(scr[8], scr[0], sizeof scr[0]);
  for (int k = 0; k < 8; ++k) DF_Draw2DLine_Color(colour, scr[k], 0x2060c000u);
}

void range_ticks(const float M[4][4]) {
  // Moves 7 units a frame and wraps after 25 frames. The four ticks stand 175 units apart, so at
  // the wrap each takes over the place the next one had reached and the row seems to run on
  // without a jump.
  const uint32_t u = uint32_t(7u * uint32_t(FRAME)) % 175u;
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t uk = u + 175 * k;
    const float z = float(uk + 100);
    int32_t colour[4] = {RED[0], RED[1], RED[2], 80};
    // Alpha rises from 0 over the first 90 units, stays at 80, then falls from uk = 210 towards 0
    // at z = 800. For example uk = 45 gives 40, and so does uk = 455, where z is 555.
    if (uk <= 89) colour[3] = int32_t((z - 100.0f) / 90.0f * 80.0f);
    else if (uk >= 210) colour[3] = int32_t(((z - 310.0f) / -490.0f + 1.0f) * 80.0f);
    alignas(16) int32_t p[2][4];
    project(p[0], M, -15.0f, 0.0f, z);
    project(p[1], M, 15.0f, 0.0f, z);
    if (uint32_t(p[0][0]) > FRAME_MAX || uint32_t(p[0][1]) > FRAME_MAX || uint32_t(p[0][2]) > DEPTH_MAX ||
        uint32_t(p[1][0]) > FRAME_MAX || uint32_t(p[1][1]) > FRAME_MAX || uint32_t(p[1][2]) > DEPTH_MAX)
      continue;
    p[0][2] = p[1][2] = int32_t(0xffffffffu);
    tag_open();
    GS_NewList();
    GS_SetALPHA_1(0, 1, 0, 1, 0);
    // Both the alpha and the depth test are set to pass, so a tick shows over the scene whatever
    // lies in front of it.
    GS_SetTEST_1(1, 1, 0, 0, 0, 0, 1, 1);
    GS_Begin(0x4041, 2, 0x41, 0, 2);
    GS_Color4iv(colour);
    GS_Vertex4iv(p[0]);
    GS_Color4iv(colour);
    GS_Vertex4iv(p[1]);
    GS_End();
    GS_FlushList();
    tag_close();
  }
}

void missile_cursor(const StWeaponLockManage& L, int type, float V[4][4]) {
  const StWepLock* cur = L.current.get();
  // The cursor is shown just while Lock_GetLockMis is working on another shot: the current lock
  // must be a missile lock inside the cone and the manager must carry LOCK_MNG_ADDING.
  if (!cur || cur->lock_type != 1 || !(cur->flags & LOCK_IN_CONE) || !(L.flags & LOCK_MNG_ADDING)) return;
  alignas(16) float dir[4];
  ang2vec(dir, add_angf(L.sight[1], L.cursor[1]), add_angf(L.sight[0], L.cursor[0]));
  float d2 = 0.0f;
  for (int i = 0; i < 3; ++i) d2 += (cur->centre[i] - L.shooter[i]) * (cur->centre[i] - L.shooter[i]);
  const float d = std::sqrt(d2);
  // The cursor point lies along the cursor's own direction but at the target's distance, so on the
  // screen it closes in on the marker as the cursor angles approach the target.
  alignas(16) const float at[4] = {L.shooter[0] + dir[0] * d, L.shooter[1] + dir[1] * d,
                                   L.shooter[2] + dir[2] * d, 1.0f};
  alignas(16) int32_t p[4];
  DF_CALC_ScreenPointEx(p, at, V);
  // Fades in over two frames of the lock counter: 0 gives alpha 0, 1 gives 64, and 2 or more gives
  // 128.
  const int32_t colour[4] = {RED[0], RED[1], RED[2],
                             int32_t(128.0f * std::min(float(cur->counter) * 0.5f, 1.0f))};
  lksight_sprite(*seeker_company[type], p[0], p[1], colour);
}

// The weapon whose reload the bar shows: the left-hand gun for families 3 and 5, else the current
// slot's weapon.
const _rk_weaponctrl* reload_weapon(RkPlayerSt& me, int f) {
  // A null result, as for a selected slot number past the weapon table, makes draw_wep_lock leave
  // the bar out.
  if (f == FAMILY_LEFTGUN || f == FAMILY_LEFTGUNDIF) return RkLgun_GetWeaponCtrl(RkCtrl_GetPartsLgun(&me));
  const int slot = me.weapon_sel[WEP_SEL_SELECTED];
  return slot < RK_WEAPON_SLOTS ? &me.weapon[slot] : nullptr;
}

// A missing option record leaves the line-of-sight test on.
bool los_test_off(int m) {
  const auto* opt = reinterpret_cast<const StRkOptRecord*>(Sortie_GetRkOption(m));
  return opt && opt->option7 == 1;
}

}  // namespace

// Builds a packet of 11 quadwords: a tag with three register writes (TEX1, TEX0, CLAMP), then a
// tag with two vertices for the opposite corners of the sprite. A null colour takes the record's
// own, which is how the digits and shot marks are coloured.
void lksight_sprite(const SightSprSt& r, int x, int y, const int32_t* colour) {
  if (!colour) colour = r.col;
  uint32_t* q = PrimitiveBuffer(PBuffID);
  auto put = [&](int at, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    q[4 * at] = a, q[4 * at + 1] = b, q[4 * at + 2] = c, q[4 * at + 3] = d;
  };
  auto put64 = [&](int at, uint64_t lo, uint64_t hi) {
    put(at, uint32_t(lo), uint32_t(lo >> 32), uint32_t(hi), uint32_t(hi >> 32));
  };
  constexpr uint64_t EOP = 1ull << 15, PRE = 1ull << 46;
  put64(0, 3 | EOP | 1ull << 60, 0xE);
  put64(1, 0x60, 0x14);  // TEX1_1: bilinear both ways
  put64(2, r.tex0, 0x06);
  put64(3, 0, 0x08);     // CLAMP_1: repeat
  // Two loops of three registers, read from the low nibble of 0x413: UV, RGBAQ, XYZF2. PRIM 0x1d6
  // selects a textured, alpha-blended sprite with UV coordinates. The puts below have to keep this
  // order.
  put64(4, 2 | EOP | PRE | uint64_t(0x1d6) << 47 | 3ull << 60, 0x413);
  put(5, uint32_t(r.uv[0]), uint32_t(r.uv[1]), 0, 0);
  put(6, uint32_t(colour[0]), uint32_t(colour[1]), uint32_t(colour[2]), uint32_t(colour[3]));
  put(7, uint32_t(x + r.xy0[0]), uint32_t(y + r.xy0[1]), 0xffffffffu, 0);
  put(8, uint32_t(r.uv[2]), uint32_t(r.uv[3]), 0, 0);
  put(9, uint32_t(colour[0]), uint32_t(colour[1]), uint32_t(colour[2]), uint32_t(colour[3]));
  put(10, uint32_t(x + r.xy1[0]), uint32_t(y + r.xy1[1]), 0xffffffffu, 0);
  GifPath3KickSPR(q, 11);
  // Switches between buffers 0 and 1, so the next sprite is not built over the packet that was
  // just kicked.
  PBuffID = 1 - (PBuffID & 1);
}

void DF_SIGHT_DrawSight(int x, int y, int a, int f, int c, int d, int s) {
  if (a < 0 || a >= SIGHT_TYPES || f < 0 || f >= SIGHT_FAMILIES) return;
  const int speed = reinterpret_cast<const uint16_t(*)[SIGHT_FAMILIES]>(sight_lock_speed)[a][f];
  int t = c;
  // Squeezes an animation made for speed frames into d frames. With speed 30, d 15 and c 5 the
  // ratio is 0.5 and t becomes 10, so it ends with the lock. If d is longer than speed the ratio
  // stays 1 and the animation runs at its own pace. With d = 0 the time saturates, which puts a
  // positive c at the end of the animation.
  if (speed) {
    const float ratio = std::min(float(d) / float(speed), 1.0f);
    t = ratio != 0.0f ? vu0_ftoi_sat(float(c) / ratio) : c > 0 ? INT32_MAX : c < 0 ? INT32_MIN : 0;
  }
  const SightSprSt* recs = nullptr;
  const int count = set_records(company(0, a, f), &recs);
  // The smallest of four limits, so a part has a start index, a sprite record and a place in the
  // animation before it is drawn.
  const int parts = std::min({int(sight_anim_max[a * SIGHT_FAMILIES + f]), 10, count, PARTS[f]});
  const SightDataSt& data = sight_data[a][f];
  const int32_t* base = sight_colour(s);
  for (int i = 0; i < parts; ++i) {
    int local = 0;
    const SightPosKeySt* k = walk<SightPosKeySt>(data.posKeys, data.posStart[i], t, &local);
    // Key positions are scaled by 16 across and by 8 down: an offset of (3, 3) becomes (48, 24)
    // screen units.
    const int px = int(lerp(float(k->x0 * 16), float(k->x1 * 16), k->duration, local));
    const int py = int(lerp(float(k->y0 * 8), float(k->y1 * 8), k->duration, local));
    const SightAlphaKeySt* ak = walk<SightAlphaKeySt>(data.alphaKeys, data.alphaStart[i], t, &local);
    // Red, green and blue come from the state's colour, while alpha comes from the animation keys;
    // the state's own alpha is not used here.
    const int32_t colour[4] = {base[0], base[1], base[2], vu0_ftoi_sat(lerp(ak->a0, ak->a1, ak->duration, local))};
    lksight_sprite(recs[i], x + px, y + py, colour);
  }
}

void DF_SIGHT_SpriteDraw(int x, int y, int length, const int32_t* colour) {
  // x + 16 * length is the far end of the bar, and a negative length puts it to the left of x.
  // Bars outside these bounds are dropped before a packet is built.
  if (x > 0x9400 || y > 0x8e00 || x + 16 * length < 0x7200 || y < 0x71f8) return;
  static const int32_t grey[4] = {128, 128, 128, 128};
  if (!colour) colour = grey;
  alignas(16) static uint32_t packet[5 * 4];
  uint32_t* q = MakeDMA(packet, 4, 7);
  q = MakeGIF(q, 1, 1, 0xc6, 0, 3, 0x551, 0);
  q = MakePACKET(q, uint32_t(colour[0]), uint32_t(colour[1]), uint32_t(colour[2]), uint32_t(colour[3]));
  // The rectangle reaches 16 units past both ends of a rightward bar. Length 50 gives 800 + 32 =
  // 832 units, or 52 pixels, and length 0 still shows a stub 2 pixels wide.
  q = MakePACKET(q, uint32_t(x - 16), uint32_t(y - 8), 0x100000, 0);
  MakePACKET(q, uint32_t(x + 16 * length + 16), uint32_t(y + 16), 0x100000, 0);
  // DMA reads main memory and not the data cache, so the packet has to be written back before the
  // kick. sceGsSyncPath in between waits for running transfers to end.
  FlushCache(0);
  sceGsSyncPath(0, 0);
  FlushCache(0);
  rq_dma_kick(yrbo_rq(), 2, 0x105, 0, 0, gaddr(packet));
}

void draw_numb_fnt(int x, int y, const char* format, int value, const int32_t* colour) {
  std::memcpy(numb_spr.col, colour, sizeof numb_spr.col);
  char text[32];
  ps2_sprintf_d(text, format, value);
  const auto* glyphs = reinterpret_cast<const SightGlyphSt*>(sight_numb_fnt);
  // x advances for characters without a glyph too, so padding keeps the columns: 42 through "%4d"
  // puts its digits at x + 256 and x + 384. The formatted text has to fit the 32 bytes of the
  // buffer.
  for (const char* c = text; *c; ++c, x += 128) {
    if (*c < '0' || *c > '9') continue;
    const SightGlyphSt& g = glyphs[*c - '0'];
    std::memcpy(numb_spr.uv, g.uv, sizeof numb_spr.uv);
    numb_spr.tex0 = g.tex0;
    lksight_sprite(numb_spr, x, y, nullptr);
  }
}

void draw_wep_lock(StWeaponLockManage* L, int m, int n, float V[4][4]) {
  RkPlayerSt& me = g_rk[m];
  const int a = L->work.sight_type;
  // Memory across the slots of one call: the target last drawn for the right-hand gun, the one for
  // the left-hand gun, and the one whose line of sight was last tested.
  const StModel *first = nullptr, *second = nullptr, *kept = nullptr;
  int state = 0;
  const StWepLock* cur = L->current.get();
  const bool missile = cur && cur->lock_type == 1;
  // Index LOCK_SLOTS stands for the extra slot, so it comes last and can be compared with a
  // right-hand target already met. The gaze manager is drawn with n = 1, its first slot alone.
  for (int i = 0; i < n && i <= LOCK_SLOTS; ++i) {
    StWepLock& s = i < LOCK_SLOTS ? L->slot[i] : L->extra;
    const StModel* target = s.target.get();
    if (!target || !(s.flags & (LOCK_IN_CONE | LOCK_IN_WINDOW | LOCK_LOCKED))) continue;
    alignas(16) int32_t p[4];
    DF_CALC_ScreenPointEx(p, s.centre, V);
    if (uint32_t(p[0]) > SCREEN_MAX || uint32_t(p[1]) > SCREEN_MAX || p[2] < 0) continue;
    if (s.lock_type >= SIGHT_FAMILIES) {
      static bool told;
      if (!told) plat_log("stat: lock type %d has no sight", s.lock_type);
      told = true;
      continue;
    }
    int f = s.lock_type;
    // A sight of 1 means the left hand. When the other hand's gun was already seen on this target,
    // the DIF family is used, so that the two markers on one target differ.
    if (s.sight == 1) {
      second = target;
      f = target == first ? FAMILY_LEFTGUNDIF : FAMILY_LEFTGUN;
    } else if (s.sight == 0 && (s.lock_type == 0 || s.lock_type == 2)) {
      first = target;
      if (target == second) f = FAMILY_GUNDIF;
    }
    // The marker slides a quarter of the way to the target each frame.
    p[0] &= ~15, p[1] &= ~15;
    // From 1000 towards 1600 the marker goes to 1150 and then 1262. A remaining difference of 0 to
    // 3 shifts down to 0 and lands on the target. The result is stored in the slot as the start
    // for the next frame.
    for (int axis = 0; axis < 2; ++axis) {
      const int32_t q = (p[axis] - s.marker[axis]) >> 2;
      if (q != 0) p[axis] = s.marker[axis] + q;
      s.marker[axis] = p[axis];
    }
    // State 1 is a target without a lock. A locked one gets 2 when the line test is off or finds
    // nothing, otherwise 3. A locked slot drawn straight after it on the same target reuses that
    // state and saves the collision test.
    if (!(s.flags & LOCK_LOCKED)) {
      state = 1;
    } else if (target != kept) {
      alignas(16) float hit[4];
      state = los_test_off(m) || !HetProcPoint2Point(s.centre, L->shooter, hit, 3) ? 2 : 3;
      kept = target;
    }
    // A locked missile marker passes the full lock time as its elapsed time, which holds the
    // animation at the point of completion. Before that it follows the frames spent in the cone.
    if (f == FAMILY_MIS)
      DF_SIGHT_DrawSight(p[0], p[1], a, f, s.flags & LOCK_LOCKED ? L->work.missile_frames : s.cone_frames,
                         L->work.missile_frames, state);
    else
      DF_SIGHT_DrawSight(p[0], p[1], a, f, s.tracked, STD_LOCK_FRAMES, state);
    // While the current lock is a missile lock, the left gun's sprites, bar and number move 256
    // units left and 48 down to keep clear of the missile marks.
    const bool left = f == FAMILY_LEFTGUN || f == FAMILY_LEFTGUNDIF;
    const int dx = left && missile ? -256 : 0, dy = left && missile ? 48 : 0;
    const SightSprSt* recs = nullptr;
    const int count = set_records(company(1, a, f), &recs);
    // The last record of the still set is the sign of a lock, so it is left out until the state is
    // 2 or 3.
    const int drawn = state == 2 || state == 3 ? count : count - 1;
    for (int k = 0; k < drawn; ++k) lksight_sprite(recs[k], p[0] + dx, p[1] + dy, sight_colour(state));
    if (const _rk_weaponctrl* wc = reload_weapon(me, f); wc && wc->params) {
      // With a reload of 40 and 10 frames still to wait, the ratio is 0.75 and the right-hand bar
      // is int(37.5) = 37 pixels long. A wait longer than the reload gives 0. The left-hand bar
      // passes a negative length and grows leftwards.
      const int r = wc->params->reload, c = wc->wait;
      // A weapon without a reload wait shows a full bar.
      const float ratio = r > 0 ? float(r - std::min(r, c)) / float(r) : 1.0f;
      const int x0 = count > 0 ? recs[0].xy0[0] : 0, y0 = count > 0 ? recs[0].xy0[1] : 0;
      if (left) DF_SIGHT_SpriteDraw(p[0] + dx + x0 + 848, p[1] + dy + y0 + 64, -int(ratio * 52.0f), nullptr);
      else DF_SIGHT_SpriteDraw(p[0] + x0 + 192, p[1] + y0 + 64, int(ratio * 50.0f), nullptr);
    }
    const uint8_t* offsets[SIGHT_TYPES] = {dist_offsetA, dist_offsetB, dist_offsetC};
    int32_t off[2];
    // Each family has 8 bytes in the offset table, two 32-bit values for x and y. Copying them out
    // avoids reading the byte table through an int pointer.
    std::memcpy(off, offsets[a] + 8 * f, sizeof off);
    draw_numb_fnt(p[0] + off[0] + dx, p[1] + off[1] + dy, left ? "%-4d" : "%4d", vu0_ftoi_sat(s.distance),
                  sight_colour(state));
    auto* shots = reinterpret_cast<SightSprSt*>(mis_spr);
    // Draws one mark per locked shot, up to the records available, and recolours the shared
    // records on the way.
    for (int k = 0; k < std::min<int>(s.shots, MIS_SPR_RECORDS); ++k) {
      std::memcpy(shots[k].col, sight_colour(state), sizeof shots[k].col);
      lksight_sprite(shots[k], p[0], p[1], nullptr);
    }
  }
}

void DF_draw_lock_sight(int m, float V[4][4]) {
  if (m < 0 || m >= 4) return;
  RkPlayerSt& me = g_rk[m];
  StWeaponLockManage& L = me.lock;
  if (!L.work.shown) return;
  const int t = L.work.sight_type;
  if (t >= SIGHT_TYPES) {
    static bool told;
    if (!told) plat_log("stat: sight type %d has no textures", t);
    told = true;
    return;
  }
  // Textures are loaded just when the type differs from the last one. Lock_Init sets CurSightType
  // to -1, which forces a load at the next drawing. The flush then keeps the GS from using texels
  // cached from the previous set.
  if (CurSightType != t) {
    StatTex_LoadSightTexture(t);
    CurSightType = t;
    tag_open();
    GS_NewList();
    GS_SetTEXFLUSH();
    GS_SetTEX0_1(uint32_t(STA2_TEXTURE[0]), uint32_t(STA2_TEXTURE[0] >> 32));
    GS_FlushList();
    tag_close();
  }
  tag_open();
  GS_NewList();
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  // The alpha test drops pixels whose alpha is 0 and the depth test passes, so the sight stays
  // visible over nearer scenery.
  GS_SetTEST_1(1, 7, 0, 0, 0, 1, 1, 1);
  GS_FlushList();
  tag_close();
  // The markers, cursor, bars and frame follow targets in the 3D picture: the render queue places
  // them with it only when they carry the sight's tag, as the ticks' own scopes do.
  tag_open();
  draw_wep_lock(&L, m, LOCK_SLOTS + 1, V);
  if (StWeaponLockManage* gaze = RkCtrl_GetGazeLockMng(&me); gaze && gaze->work.shown)
    draw_wep_lock(gaze, m, 1, V);
  missile_cursor(L, t, V);
  alignas(16) float M[4][4];
  body_matrix(M, me, V);
  // Bit 0 of the sight flags turns on the window frame and bit 1 the range ticks. With two sights,
  // the flags of both are combined in byte_merge.
  if (L.work.flags & 1) window_frame(L, M);
  if (L.work.flags & 2) range_ticks(M);
  tag_close();
}
