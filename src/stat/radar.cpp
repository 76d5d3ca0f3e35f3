/*
 * Finds what each mech's radar can see and draws the radar face, the blips and the borders of the
 * mission area. DF_RADER_SetRaderStruct fills the mech's row of RADER_OBJ with objects in range
 * and turns their positions into the mech's frame; DF_RADAR_Proc later reads that row, so it shows
 * the state of the last collection. When the mech is jammed, the face is replaced by a noise
 * picture that Radar_MakeNoiseTex must have rendered into GS memory beforehand. RadarOffsetX and
 * RadarOffsetY are set by each DF_RADAR_Proc call and used by the line helpers under it.
 */
#include "src/stat/radar.h"

#include <cmath>
#include <cstring>

#include <cfloat>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "src/enemy/enemy.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/stat/gauge.h"
#include "src/stat/numdraw.h"
#include "src/stat/rkst2.h"

alignas(16) uint8_t RKSTAT_RADER__S__src_stat_radar[32];
alignas(16) float RADARcolor__S__src_stat_radar[5][4];

RaderObjSt RADER_OBJ[RADAR_MECHS][RADAR_OBJECTS];
int32_t NumOfRaderObject[RADAR_MECHS];
// A working copy per mech of the table from the disc, renewed on each draw. Element 0 is replaced
// by the mech's radar range, and element 2 is the height difference at which a blip's colour is
// fully shifted.
alignas(16) float Sta_Rader[RADAR_MECHS][8];
// Texture rectangles {u0, v0, u1, v1} by split mode and design. Designs 0 to 2 hold the left half
// of a face; design 3 holds a quarter, which is why it is drawn four times.
const int32_t s_radar_uv[2][4][4] = {
    {{0, 0, 35, 87}, {36, 0, 71, 87}, {72, 0, 107, 87}, {108, 0, 143, 43}},
    {{0, 0, 35, 87}, {36, 0, 71, 87}, {72, 0, 107, 87}, {108, 0, 143, 43}},
};
int32_t RadarOffsetX, RadarOffsetY;
constexpr uint32_t RADAR_NOISE_SEED = 0x1E2BF0;
uint32_t radar_noise_seed = RADAR_NOISE_SEED;
uint32_t RedBack[4];

namespace {
constexpr float PI = 3.14159265f, TWO_PI = 6.28318531f;
// Radar capability bits of the mech (its sensor flags).
constexpr uint8_t RADAR_SEES_MISSILES = 0x1, RADAR_SEES_0x200 = 0x4, RADAR_SEES_0x400 = 0x8;
constexpr uint16_t TEAM_OFF_RADAR = 0x4000, TEAM_0x400 = 0x400, TEAM_0x200 = 0x200;

bool mech_ok(int m) { return m >= 0 && m < RADAR_MECHS; }

// Height is ignored, so an object far above or below still counts as near.
float xz_distance(const float* a, const float* b) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dz * dz);
}

// A model the radar does not show.
bool skipped(const StModel* model, uint8_t bits) {
  const uint16_t f = model->team;
  if (f & TEAM_OFF_RADAR) return true;
  if (model->disp_flags & MODEL_DISP_HIDDEN) return true;
  // Models with one of these two team bits appear only on the radar of a mech that has the
  // matching sensor bit.
  if ((f & TEAM_0x400) && !(bits & RADAR_SEES_0x400)) return true;
  if ((f & TEAM_0x200) && !(bits & RADAR_SEES_0x200)) return true;
  return false;
}

void add(int m, const float* pos, int32_t kind, float d) {
  // Does not check for room: the caller must have made sure that the row is not full.
  RaderObjSt& o = RADER_OBJ[m][NumOfRaderObject[m]++];
  std::memcpy(o.pos, pos, sizeof o.pos);
  o.kind = kind;
  o.distance = d;
}

// The rotation that turns world offsets into the mech's frame for heading psi.
void heading_matrix(Vu0Mat r, float psi) {
  // The result is minus psi, give or take whole turns, which keeps the angle small for headings
  // that have wound up. For psi = pi/2, h is pi/2 and the angle is -pi/2.
  const float h = PI - psi;
  const float angle = h - TWO_PI * std::trunc(h / TWO_PI) - PI;
  Vu0Mat unit;
  sceVu0UnitMatrix(unit);
  sceVu0RotMatrixY(r, unit, angle);
}
}  // namespace

// Rebuilds the object list of mech m from nothing. Mechs go in first, then stage enemies, then
// projectiles, and the list is not sorted by distance: once it is full, later objects are dropped
// even if they are nearer.
void DF_RADER_SetRaderStruct(float range, int m) {
  if (!mech_ok(m)) {
    plat_log("stat: DF_RADER_SetRaderStruct: no mech %d\n", m);
    return;
  }
  NumOfRaderObject[m] = 0;
  RkPlayerSt& me = g_rk[m];
  const StModel* own = me.body.get();
  // The low four team bits are the sides. Two models are friends if they share at least one: 2 and
  // 6 do, 1 and 6 do not. Without a model of its own the mech has no side, and everything else is
  // hostile.
  const uint16_t T = own ? own->team & 0xF : 0;
  const uint8_t bits = me.asmp.sensor_flags;

  // Mechs: at most four, so the limit is not tested.
  for (int i = 0; i < NowPlayerNum && i < RK_SLOTS_MAX; ++i) {
    const RkPlayerSt& r = g_rk[i];
    if (i == m || r.dead || r.out_of_area) continue;
    const StModel* b = r.body.get();
    if (!b || skipped(b, bits)) continue;
    const float d = xz_distance(r.pos, me.pos);
    if (d <= range) add(m, r.pos, (T & b->team) ? RADAR_FRIEND : RADAR_HOSTILE, d);
  }

  // Stage enemies.
  const int enemies = Enemy ? (int(StgInfo.nChr) < EnemyNum ? int(StgInfo.nChr) : EnemyNum) : 0;
  for (int i = 0; i < enemies; ++i) {
    const StModel* e = Enemy[i].model.get();
    if (!e || skipped(e, bits)) continue;
    const float d = xz_distance(e->pos, me.pos);
    if (d > range) continue;
    // Tested after the range, so the loop ends only when an object that belongs in the list finds
    // no room.
    if (NumOfRaderObject[m] >= RADAR_KEPT) break;
    add(m, e->pos, (T & e->team) ? RADAR_FRIEND : RADAR_HOSTILE, d);
  }

  // Projectiles.
  for (int i = 0; sap0 && i < SPELL_SLOTS; ++i) {
    const _spell2& s = sap0.get()[i];
    // A number of 0 or less marks a slot that is not in use.
    if (s.number <= 0) continue;
    const bool missile = s.missile & 1;
    if (missile) {
      const _spell2_data_st* def = s.def.get();
      // Missiles need the missile sensor, and those whose definition has a non-zero launch.radar
      // need the 0x400 sensor as well. There is no owner test here, so a mech's own missiles show
      // too.
      if (!(bits & RADAR_SEES_MISSILES)) continue;
      if (def && def->launch.radar != 0 && !(bits & RADAR_SEES_0x400)) continue;
    } else {
      // The owner word holds a type in its low two bits and an index in the ten above. For mech 1
      // the low twelve bits of its own shots are (1 << 2) | 2 = 6. Other shots show only if they
      // carry the radar bit.
      const bool own_shot = (s.owner & 3) == 2 && ((s.owner >> 2) & 0x3FF) == unsigned(m);
      if (!(s.owner & SPELL_OWNER_RADAR) || own_shot) continue;
    }
    const float d = xz_distance(s.pos, me.pos);
    if (d > range) continue;
    if (NumOfRaderObject[m] >= RADAR_KEPT) break;
    add(m, s.pos, missile ? RADAR_MISSILE : RADAR_HOSTILE, d);
  }

  // Positions in the mech's frame.
  Vu0Mat rot;
  // Done once at the end for the whole row, so all blips share the position and heading of this
  // moment.
  heading_matrix(rot, me.rot[1]);
  for (int k = 0; k < NumOfRaderObject[m]; ++k) {
    RaderObjSt& o = RADER_OBJ[m][k];
    alignas(16) float rel[4] = {o.pos[0] - me.pos[0], o.pos[1] - me.pos[1], o.pos[2] - me.pos[2], 1.0f};
    sceVu0ApplyMatrix(o.local, rot, rel);
    // The transform wrote its own fourth component; the object's original one is put back.
    o.local[3] = o.pos[3];
  }
}

namespace {
// GS registers written directly.
constexpr int REG_TEX0_1 = 0x06, REG_TEX1_1 = 0x14, REG_XYOFFSET_1 = 0x18, REG_CLAMP_1 = 0x08, REG_SCISSOR_1 = 0x40,
              REG_ALPHA_1 = 0x42, REG_TEST_1 = 0x47, REG_FRAME_1 = 0x4C;
// The jammed face: the noise result (block 15168, 128 wide, 32-bit, 128 x 128) and its source
// (block 12256, 4-bit indexed with its palette at block 16115).
constexpr uint64_t NOISE_TEX0 = 0x00000005DC00BB40ull, NOISE_SOURCE_TEX0 = 0x8007DE65DD40AFE0ull;
// Blend equations: normal mixes source and picture by the source alpha, add puts the source on
// top, sub takes it away from the picture.
constexpr uint64_t ALPHA_NORMAL = 0x44, ALPHA_ADD = 0x48, ALPHA_SUB = 0x42;
// Frame buffers are addressed in pages of 32 blocks: page 474 is block 474 * 32 = 15168, the block
// that NOISE_TEX0 reads.
constexpr int NOISE_PAGE = 474, SCREEN_PAGE = 56;

void reg(int r, uint64_t v) { GS_SetRegister(r, 0, uint32_t(v), uint32_t(v >> 32)); }
void tex0(uint64_t v) { GS_SetTEX0_1(uint32_t(v), uint32_t(v >> 32)); }
uint64_t scissor(int x0, int x1, int y0, int y1) {
  // Both ends are inclusive, so a width of 128 is passed as 0 to 127.
  return uint64_t(x0) | uint64_t(x1) << 16 | uint64_t(y0) << 32 | uint64_t(y1) << 48;
}
// The width field counts units of 64 pixels: 128 becomes 2 and 512 becomes 8.
uint64_t frame(int page, int width) { return uint64_t(page) | uint64_t(width / 64) << 16; }
uint64_t xyoffset(int x, int y) { return uint64_t(x) | uint64_t(y) << 32; }

// a / r; a zero range gives the largest float of the quotient's sign.
float div_range(float a, float r) {
  if (r != 0.0f) return a / r;
  return std::signbit(a) != std::signbit(r) ? -FLT_MAX : FLT_MAX;
}

// Friends and missiles have fixed colours. A hostile blip shows its height relative to the mech by
// moving from row 2 towards row 1 (y above 0) or row 0 (otherwise).
void blip_colour(const RaderObjSt& o, float H, int32_t c[4]) {
  const float(*col)[4] = RADARcolor__S__src_stat_radar;
  if (o.kind == RADAR_FRIEND || o.kind == RADAR_MISSILE) {
    const float* k = col[o.kind == RADAR_FRIEND ? 4 : 3];
    for (int i = 0; i < 4; ++i) c[i] = vu0_ftoi_sat(k[i]);
    return;
  }
  const float y = o.local[1];
  // The share of the shift, capped at 1. With H = 200 and y = 50 it is 0.25, so the colour is
  // three quarters row 2. H must be above 0.
  const float f = std::fmin(std::fabs(y), H) / H;
  const float* A = col[y > 0.0f ? 1 : 0];
  for (int i = 0; i < 3; ++i) c[i] = vu0_ftoi_sat(col[2][i] * (1.0f - f) + A[i] * f);
  // Alpha is not blended: it comes whole from the row for the direction.
  c[3] = vu0_ftoi_sat(A[3]);
}

// One edge of a mission-area box from (x0, z0) to (x1, z1), in world units.
void area_line(const float* a, const float* b, const float* P, const Vu0Mat rot, float r, const int32_t* colour) {
  int32_t v[8] = {};
  const float* ends[2] = {a, b};
  for (int k = 0; k < 2; ++k) {
    alignas(16) float rel[4] = {ends[k][0] - P[0], ends[k][1] - P[1], ends[k][2] - P[2], 1.0f};
    alignas(16) float t[4];
    sceVu0ApplyMatrix(t, rot, rel);
    // The sums wrap like the GS's 32-bit words do; saturated ends land far off the radar.
    const int64_t sx = (int64_t(vu0_ftoi_sat(-div_range(t[0], r) * 36.0f - 0.1f)) + RadarOffsetX + 1794) * 16;
    const int64_t sy = (int64_t(vu0_ftoi_sat(div_range(t[2], r) * 44.0f + 0.1f)) + RadarOffsetY) * 8 + 30968;
    v[4 * k] = int32_t(uint32_t(uint64_t(sx)));
    v[4 * k + 1] = int32_t(uint32_t(uint64_t(sy)));
  }
  DF_RKFONT_DrawLine(colour, v);
}

// The edges of box (max, min) that meet the circle of radius r around P, clipped to it.
void area_box(const float* mx, const float* mn, const float* P, const Vu0Mat rot, float r, const int32_t* colour) {
  auto clampf = [](float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; };
  const float zs[2] = {mx[2], mn[2]}, xs[2] = {mx[0], mn[0]};
  for (float z : zs) {
    // An edge that passes the circle by is left out. A negative range makes this false for every
    // edge.
    if (!(P[2] - r <= z && z <= P[2] + r)) continue;
    // Half the length of the chord that the edge cuts from the circle: with r = 5 and an edge 3
    // away it is 4, so an edge from -10 to 2 around P = 0 is drawn from -4 to 2. fabs keeps a tiny
    // negative from rounding out of the square root when the edge just touches.
    const float c = std::sqrt(std::fabs(r * r - (P[2] - z) * (P[2] - z)));
    float x0 = clampf(mn[0], P[0] - c, P[0] + c), x1 = clampf(mx[0], P[0] - c, P[0] + c);
    if (x1 < x0) std::swap(x0, x1);
    const float a[3] = {x0, 0.0f, z}, b[3] = {x1, 0.0f, z};
    area_line(a, b, P, rot, r, colour);
  }
  for (float x : xs) {
    if (!(P[0] - r <= x && x <= P[0] + r)) continue;
    const float c = std::sqrt(std::fabs(r * r - (P[0] - x) * (P[0] - x)));
    float z0 = clampf(mn[2], P[2] - c, P[2] + c), z1 = clampf(mx[2], P[2] - c, P[2] + c);
    if (z1 < z0) std::swap(z0, z1);
    const float a[3] = {x, 0.0f, z0}, b[3] = {x, 0.0f, z1};
    area_line(a, b, P, rot, r, colour);
  }
}
}  // namespace

// Draws the radar of mech m with its top left corner at (x, y), in layers: backdrop, face or
// noise, blips, area borders. Jamming of 0.5 or more swaps the face for noise and hides the
// borders, but the blips are still drawn.
void DF_RADAR_Proc(int design, GaugeInfoSt* record, int m, int split, int x, int y, const int32_t* colour) {
  if (!mech_ok(m)) {
    plat_log("stat: DF_RADAR_Proc: no mech %d\n", m);
    return;
  }
  if (design < 0 || design > 3) design = 0;
  split = split ? 1 : 0;
  RadarOffsetX = x + 33;
  RadarOffsetY = y + 43;
  const float jam = record ? record->jam : 0.0f;
  yrbo_rq_tag(1, 0, 5, 2, 2, 7);
  GS_NewList();
  if (split) {
    tex0(STA2_TEXTURE[10]);
    GS_SetRGBA(128, 128, 128, jam < 0.5f ? 48 : 24);
    // A subtracting blend: the split backdrop darkens the picture behind the radar. The second
    // half of the jam range uses half the strength, as the noise comes on top.
    GS_SetALPHA_1(2, 0, 0, 1, 0);
    GS_DrawSpriteEx(x, y, 108, 44, 36, 44, 0);
    GS_DrawSpriteEx(x + 36, y, 108, 44, 36, 44, 1);
    GS_DrawSpriteEx(x, y + 44, 108, 44, 36, 44, 2);
    GS_DrawSpriteEx(x + 36, y + 44, 108, 44, 36, 44, 3);
  }
  if (jam < 0.5f) {
    GS_SetTEST_1(1, 1, 0, 0, 0, 0, 0, 1);
    tex0(STA2_TEXTURE[split ? 10 : 2]);
    int32_t c[4];
    if (colour) for (int i = 0; i < 4; ++i) c[i] = colour[i];
    else DF_RKST2_GetMyCol(c, m);
    // The face fades as jamming rises: at jam = 0.25 an alpha of 128 becomes 96.
    GS_SetRGBA(c[0], c[1], c[2], vu0_ftoi_sat((1.0f - jam) * float(c[3])));
    GS_SetALPHA_1(0, 2, 0, 1, 0);
    const int u = s_radar_uv[split][design][0], v = s_radar_uv[split][design][1];
    if (design == 3) {
      GS_DrawSpriteEx(x, y, u, v, 36, 44, 0);
      GS_DrawSpriteEx(x + 36, y, u, v, 36, 44, 1);
      GS_DrawSpriteEx(x + 36, y + 44, u, v, 36, 44, 3);
      GS_DrawSpriteEx(x, y + 44, u, v, 36, 44, 2);
    } else {
      GS_DrawSpriteEx(x, y, u, v, 36, 88, 0);
      GS_DrawSpriteEx(x + 36, y, u, v, 36, 88, 1);
    }
  } else {
    // Noise strength follows the jam level, so it enters at alpha 64 and reaches 128 at jam = 1.
    GS_SetRGBA(128, 128, 128, vu0_ftoi_sat(128.0f * jam));
    reg(REG_ALPHA_1, ALPHA_ADD);
    reg(REG_TEX0_1, NOISE_TEX0);
    GS_DrawSpriteEx(x, y, 0, 0, 72, 88, 0);
    reg(REG_ALPHA_1, ALPHA_NORMAL);
  }
  GS_FlushList();
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);

  const RkPlayerSt& me = g_rk[m];
  std::memcpy(Sta_Rader[m], RKSTAT_RADER__S__src_stat_radar, sizeof Sta_Rader[m]);
  const float r = me.radar_range;
  Sta_Rader[m][0] = r;
  // The blip positions are divided by r, so a mech without radar range shows no blips.
  if (r > 0.0f) {
    DF_SetAlphaRegister(0, 1, 0, 1, 0, 1);
    const float H = Sta_Rader[m][2];
    // The stored count is held to 0..RADAR_KEPT before it is used as an index limit.
    const int n = NumOfRaderObject[m] < 0 ? 0 : NumOfRaderObject[m] > RADAR_KEPT ? RADAR_KEPT : NumOfRaderObject[m];
    for (int k = 0; k < n; ++k) {
      const RaderObjSt& o = RADER_OBJ[m][k];
      // An object at local[0] = -r / 2 lands at 18 - 3 = 15 to the right of RadarOffsetX. The
      // conversion saturates and the subtraction is done in 64 bits, so extreme positions do not
      // overflow.
      const int32_t sx = int32_t(int64_t(vu0_ftoi_sat(-o.local[0] * 36.0f / r)) - 3);
      const int32_t sy = int32_t(int64_t(vu0_ftoi_sat(o.local[2] * 44.0f / r)) - 3);
      int32_t c[4];
      blip_colour(o, H, c);
      yrbo_rq_tag(1, 0, 5, 2, 2, 7);
      GS_NewList();
      GS_SetALPHA_1(0, 1, 0, 1, 0);
      tex0(STA2_TEXTURE[7]);
      GS_SetRGBA(c[0], c[1], c[2], c[3]);
      DF_RKSTAT_DrawSprite(int(int64_t(RadarOffsetX) + sx), int(int64_t(RadarOffsetY) + sy), 120.0f,
                           o.kind == RADAR_FRIEND ? 48.0f : 41.0f, 8, 8);
      GS_FlushList();
      yrbo_rq_tag(2, 0, 0, 0, 0, 0);
    }
  }

  if (jam < 0.5f) {
    const int a = vu0_ftoi_sat((1.0f - jam) * 96.0f);
    float box[4][3];
    // Four corner points: the maximum and minimum of the inner box, then those of the outer one.
    // They are copied out of the raw system data instead of being read in place.
    std::memcpy(box, CopyOfSysInfo + SYSINFO_AREA, sizeof box);
    Vu0Mat rot;
    // The borders use the position and heading in radar_snap, not the mech's current ones.
    heading_matrix(rot, me.radar_snap[1][1]);
    const int32_t inner[4] = {255, 255, 128, a}, outer[4] = {255, 128, 128, a};
    area_box(box[0], box[1], me.radar_snap[0], rot, r, inner);
    area_box(box[2], box[3], me.radar_snap[0], rot, r, outer);
  }
}

// Renders the jammed face into an off-screen 128 x 128 buffer: first a whole face put together
// from mirrored quarters, then noise taken away from it at a random offset. It redirects the GS
// drawing target, so the registers at the end must be restored in the same list.
void Radar_MakeNoiseTex(int split) {
  const uint32_t s = radar_noise_seed;
  const uint32_t next = s * 7225u + 33626u;
  // The generator keeps 24 bits of state. Its sequence is fixed by the starting seed, so the noise
  // repeats exactly after Radar_Reset.
  radar_noise_seed = next & 0xFFFFFF;
  GS_NewList();
  reg(REG_SCISSOR_1, scissor(0, 127, 0, 127));
  reg(REG_FRAME_1, frame(NOISE_PAGE, 128));
  reg(REG_XYOFFSET_1, xyoffset(0x7C00, 0x7C00));
  GS_SetTEXFLUSH();
  tex0(STA2_TEXTURE[split ? 10 : 2]);
  reg(REG_ALPHA_1, ALPHA_NORMAL);
  reg(REG_TEX1_1, 0);
  GS_SetTEXFLUSH();
  // The face's quarter four times, mirrored into a whole face.
  const int32_t grey[4] = {128, 128, 128, 128};
  // Destination corners in pixels, then texture corners. Mirroring is done by swapping the texture
  // ends, as where u0 is 143 and u1 is 108. Together the four cover the 72 x 88 area that
  // DF_RADAR_Proc draws from.
  struct Quarter {
    int x0, y0, x1, y1, u0, v0, u1, v1;
  } quarters[4] = {{0, 0, 36, 44, 108, 44, 145, 89},
                   {36, 0, 72, 44, 143, 44, 108, 89},
                   {0, 44, 36, 88, 108, 87, 145, 44},
                   {36, 44, 72, 88, 143, 87, 108, 44}};
  // The base equals the drawing offset set above, so pixel 0 falls on the first texel of the
  // buffer.
  auto gs = [](int p) { return 0x7C00 + 16 * p; };
  for (const Quarter& q : quarters) {
    const int32_t xyzf[2][4] = {{gs(q.x0), gs(q.y0), 0, 0}, {gs(q.x1), gs(q.y1), 0, 0}};
    const int32_t uv[4] = {16 * q.u0, 16 * q.v0, 16 * q.u1, 16 * q.v1};
    GS_DrawRectUvN(xyzf, uv, grey, 1, 1);
  }
  GS_SetTEXFLUSH();
  // Clamp mode 0 repeats the texture, so a shifted noise rectangle wraps round instead of smearing
  // its edge.
  reg(REG_CLAMP_1, 0);
  reg(REG_TEST_1, 0x31003);
  reg(REG_TEX0_1, NOISE_SOURCE_TEX0);
  reg(REG_TEX1_1, 0);
  reg(REG_ALPHA_1, ALPHA_SUB);
  // Both offsets lie in 0..127. For s = 1, u0 is (7616 & 0x7F0) / 16 = 92, and v0 is 40851 & 0x7F
  // = 19.
  const int32_t u0 = int32_t(((s * 1360u + 6256u) & 0x7F0) / 16), v0 = int32_t(next & 0x7F);
  const int32_t xyzf[2][4] = {{gs(0), gs(0), 0, 0}, {gs(128), gs(128), 0, 0}};
  const int32_t uv[4] = {16 * u0, 16 * v0, 16 * (u0 + 129), 16 * (v0 + 129)};
  GS_DrawRectStripUvN(xyzf, uv, grey, 1, 1);
  // The screen's frame back.
  reg(REG_SCISSOR_1, scissor(0, 511, 0, 223));
  // Without this, everything drawn afterwards would land in the noise buffer.
  reg(REG_FRAME_1, frame(SCREEN_PAGE, 512));
  reg(REG_XYOFFSET_1, xyoffset(0x7000, 0x7900));
  // Replaces the value just written. When g_odevCur is set the offset is 8 sixteenths larger, half
  // a line, to match the field being shown.
  reg(REG_XYOFFSET_1, xyoffset(0x7000, g_odevCur ? 0x7908 : 0x7900));
  GS_FlushList();
}

// Clears the lists and restarts the noise sequence; the range and colour tables loaded from the
// disc are kept.
void Radar_Reset() {
  std::memset(RADER_OBJ, 0, sizeof RADER_OBJ);
  std::memset(NumOfRaderObject, 0, sizeof NumOfRaderObject);
  std::memset(Sta_Rader, 0, sizeof Sta_Rader);
  std::memset(RedBack, 0, sizeof RedBack);
  RadarOffsetX = RadarOffsetY = 0;
  radar_noise_seed = RADAR_NOISE_SEED;
}
