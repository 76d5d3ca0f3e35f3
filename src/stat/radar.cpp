#include "src/stat/radar.h"

#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/enemy/enemy.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/spell.h"
#include "src/stage/stginfo.h"

alignas(16) uint8_t RKSTAT_RADER__S__src_stat_radar[32];
alignas(16) float RADARcolor__S__src_stat_radar[5][4];

RaderObjSt RADER_OBJ[RADAR_MECHS][RADAR_OBJECTS];
int32_t NumOfRaderObject[RADAR_MECHS];
alignas(16) float Sta_Rader[RADAR_MECHS][8];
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

float xz_distance(const float* a, const float* b) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dz * dz);
}

// A model the radar does not show.
bool skipped(const StModel* model, uint8_t bits) {
  const uint16_t f = model->team;
  if (f & TEAM_OFF_RADAR) return true;
  if (model->disp_flags & MODEL_DISP_HIDDEN) return true;
  if ((f & TEAM_0x400) && !(bits & RADAR_SEES_0x400)) return true;
  if ((f & TEAM_0x200) && !(bits & RADAR_SEES_0x200)) return true;
  return false;
}

void add(int m, const float* pos, int32_t kind, float d) {
  RaderObjSt& o = RADER_OBJ[m][NumOfRaderObject[m]++];
  std::memcpy(o.pos, pos, sizeof o.pos);
  o.kind = kind;
  o.distance = d;
}

// The rotation that turns world offsets into the mech's frame for heading psi.
void heading_matrix(Vu0Mat r, float psi) {
  const float h = PI - psi;
  const float angle = h - TWO_PI * std::trunc(h / TWO_PI) - PI;
  Vu0Mat unit;
  sceVu0UnitMatrix(unit);
  sceVu0RotMatrixY(r, unit, angle);
}
}  // namespace

void DF_RADER_SetRaderStruct(float range, int m) {
  if (!mech_ok(m)) {
    plat_log("stat: DF_RADER_SetRaderStruct: no mech %d\n", m);
    return;
  }
  NumOfRaderObject[m] = 0;
  RkPlayerSt& me = g_rk[m];
  const StModel* own = me.body.get();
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
    if (NumOfRaderObject[m] >= RADAR_KEPT) break;
    add(m, e->pos, (T & e->team) ? RADAR_FRIEND : RADAR_HOSTILE, d);
  }

  // Projectiles.
  for (int i = 0; sap0 && i < SPELL_SLOTS; ++i) {
    const _spell2& s = sap0.get()[i];
    if (s.number <= 0) continue;
    const bool missile = s.missile & 1;
    if (missile) {
      const _spell2_data_st* def = s.def.get();
      if (!(bits & RADAR_SEES_MISSILES)) continue;
      if (def && def->launch.radar != 0 && !(bits & RADAR_SEES_0x400)) continue;
    } else {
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
  heading_matrix(rot, me.rot[1]);
  for (int k = 0; k < NumOfRaderObject[m]; ++k) {
    RaderObjSt& o = RADER_OBJ[m][k];
    alignas(16) float rel[4] = {o.pos[0] - me.pos[0], o.pos[1] - me.pos[1], o.pos[2] - me.pos[2], 1.0f};
    sceVu0ApplyMatrix(o.local, rot, rel);
    o.local[3] = o.pos[3];
  }
}

void Radar_Reset() {
  std::memset(RADER_OBJ, 0, sizeof RADER_OBJ);
  std::memset(NumOfRaderObject, 0, sizeof NumOfRaderObject);
  std::memset(Sta_Rader, 0, sizeof Sta_Rader);
  std::memset(RedBack, 0, sizeof RedBack);
  RadarOffsetX = RadarOffsetY = 0;
  radar_noise_seed = RADAR_NOISE_SEED;
}
