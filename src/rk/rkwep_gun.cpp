// Weapon kind 0, the gun: a trigger starts a cycle of shots, each launching projectiles from the
// muzzles in turn towards the aim point with a random spread, kicking the arm back; cycles are
// grouped into bursts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/abval.h"
#include "src/rk/combat.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkjcon.h"
#include "src/rk/rkwep.h"
#include "src/sfx/spell.h"

namespace {
constexpr int MOUNT_RIGHT = 1, MOUNT_LEFT = 2;
constexpr int RECOIL_AMPLIFIED = 4;  // group bit of body objects whose recoil takes the arm speed rate

// One spread number: the low 16 bits of a draw, as -32768/32767 .. 1.
float spread_draw() {
  const uint32_t w = uint32_t(ps2_rand()) & 0xFFFFu;
  return float(32767 - int32_t(w)) / 32767.0f;
}

int16_t recoil_amount(float v) {
  if (v >= 2147483648.0f) return int16_t(uint16_t(65535));
  if (v < -2147483648.0f) return 0;
  return int16_t(int32_t(v));
}

float arm_spread(const RkPlayerSt* m, int mount) {
  if (mount == MOUNT_RIGHT) return m->prov_spread[0];
  if (mount == MOUNT_LEFT) return m->prov_spread[1];
  return 0.0f;
}

}  // namespace

int rkwep_ApplyRecoil(RkPlayerSt* m, _rk_weaponctrl* s, uint8_t amplified_group, int16_t* duration_out) {
  const _weapon_st* w = s->params.get();
  RkJconListSt list{};
  if (!w || w->aim_row == 0 || !rkwep_GetJconList(w->aim_row, &list) || list.count <= 0) return 0;
  const float rate = m->asmp.arm_speed_rate;
  const int16_t delay = recoil_amount(float(w->recoil[0]) * rate);
  const int16_t duration = recoil_amount(float(w->recoil[1]) * rate);
  if (duration_out) *duration_out = duration;
  const StModel* body = m->body.get();
  const uint8_t* e = list.entries.get();
  for (int k = 0; k < list.count; ++k, e += RKJCON_ENTRY_BYTES) {
    int o = e[1];
    if (o >= 16) o -= 12;
    if (o >= RK_JOINT_REACTIONS) continue;
    RkJointReactSt& r = m->react[o];
    r.frame = 0;
    r.delay = delay;
    r.duration = duration;
    const bool amplified =
        body && body->objects && o < body->obj_num && (body->objects.get()[o].group_bits & amplified_group);
    r.vec[0] = amplified ? rate : 1.0f;
    std::memcpy(&r.vec[1], e + 28, 4);
  }
  return list.count;
}

void rkwep_SpreadMatrix(float out[4][4], RkPlayerSt* m, int mount) {
  const bool twice = uint32_t(ps2_rand()) % 10 >= 3;
  float r = spread_draw();
  if (twice) r *= spread_draw();
  r *= arm_spread(m, mount);
  const float roll = spread_draw() * CALC_PI;
  sceVu0UnitMatrix(out);
  sceVu0RotMatrixX(out, out, r);
  sceVu0RotMatrixZ(out, out, roll);
}

void rkwep_MuzzlePoint(float* out, const ObjCMatSt& mz) {
  alignas(16) float offset[4];
  std::memcpy(offset, mz.local[3], sizeof offset);
  const float(*src)[4] = mz.source.get();
  if (src)
    sceVu0ApplyMatrix(out, src, offset);
  else
    std::memcpy(out, offset, sizeof offset);
}

void rkwep_SpreadAim(float* out, const ObjCMatSt& muzzle, const float* aim, const float spread[4][4]) {
  alignas(16) float mp[4], d[4], ang[4], rot[4][4], both[4][4], v[4], sp[4][4];
  std::memcpy(sp, spread, sizeof sp);
  rkwep_MuzzlePoint(mp, muzzle);
  for (int c = 0; c < 4; ++c) d[c] = aim[c] - mp[c];
  vec2ang(ang, d);
  // vec2ang's pitch is positive upwards and the X rotation turns +z upwards for a positive angle:
  // the pitch goes in as it is, so that the unspread aim runs along D.
  sceVu0UnitMatrix(rot);
  sceVu0RotMatrixZ(rot, rot, 0.0f);
  sceVu0RotMatrixX(rot, rot, ang[0]);
  sceVu0RotMatrixY(rot, rot, ang[1]);
  sceVu0MulMatrix(both, rot, sp);
  // The aim point lies at the target's own distance: a depth difference alone would put a target
  // level beside or straight above the muzzle onto the muzzle itself, leaving no direction.
  const float length = std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
  alignas(16) const float ahead[4] = {0.0f, 0.0f, length, 0.0f};
  sceVu0ApplyMatrix(v, both, ahead);
  for (int c = 0; c < 3; ++c) out[c] = v[c] + mp[c];
  out[3] = 1.0f;  // the launch aims only at a point whose fourth component is 1
}

void rkwep_LaunchSpell(RkPlayerSt* m, _rk_weaponctrl* s, _weapon_st* w, int k, const float* aim,
                       const float spread[4][4], void* target, int flags) {
  alignas(16) float out[4];
  rkwep_SpreadAim(out, s->muzzle[k], aim, spread);
  DF_SPELL2_AppearSpellPtr(w->spell.get(), 2, m->index, w->hit, w->launch.get(), w->effect_set.get(), nullptr,
                           nullptr, out, &s->muzzle[k], target, flags, w->part_id);
  AbVal_AddShootRangeCount(m->index, reinterpret_cast<const uint32_t*>(w));
  CombatRecord_OnShoot(m->index, w->part_id);
  RkWep_AppearShell(m, s, w->magic.get(), w->effect_set.get());
}

void rkwep_RaiseSpread(RkPlayerSt* m, const _weapon_st* w, int mount) {
  if (mount == MOUNT_RIGHT) m->prov_spread[0] = w->spread;
  if (mount == MOUNT_LEFT) m->prov_spread[1] = w->spread;
  m->prov_spread_peak = w->spread;
  // A gun at rest is exact (base 0), and its spread takes the weapon's whole firing cycle and
  // reload to settle: the later shots of a cycle and the cycles of a burst fire spread, a gun that
  // waited out its reload fires almost exactly again.
  m->prov_spread_base = 0.0f;
  const int cycle = int(w->shots_per_trigger) * int(w->shot_interval) + int(w->reload);
  m->prov_spread_duration = int16_t(std::clamp(cycle, 1, 0x7FFF));
  m->prov_spread_countdown = m->prov_spread_duration;
}

void rkwep_EndBurst(_rk_weaponctrl* s, const _weapon_st* w) {
  if (s->burst_count < w->burst_cycles) {
    s->wait = w->burst_wait;
    s->burst_timer = w->reload;
  } else {
    s->wait = w->reload;
    s->burst_count = 0;
    s->burst_timer = 0;
  }
}

namespace {
void apply_recoil(RkPlayerSt* m, _rk_weaponctrl* s) { rkwep_ApplyRecoil(m, s, RECOIL_AMPLIFIED, nullptr); }

int onequip_gun(RkPlayerSt* m, _rk_weaponctrl* s) {
  _weapon_st* w = s->params.get();
  Lock_SetSight(&m->lock, 0, &w->sight);
  Lock_ClearMng(&m->lock, 0);
  rkwep_SetFunc(s, RkWepGun_Exec);
  RkWep_StartNormalJcon(m, s);
  weapon_changeanim(s, w->anim[0], 10, 0);
  return 1;
}

int onrelease_gun(RkPlayerSt* m, _rk_weaponctrl* s) {
  RkWep_EndNormalJcon(m, s);
  weapon_changeanim(s, s->params->anim[1], 10, 0);
  return 1;
}

int ontrigger_gun(RkPlayerSt* m, _rk_weaponctrl* s) {
  rkwep_SetFuncExe(m, s, gun_shotloop);
  return int(s->last_shots);
}

// A rocket launcher not in hand lowers its tube.
int onfree_gun(RkPlayerSt*, _rk_weaponctrl* s) {
  const _weapon_st* w = s->params.get();
  StModel* model = s->model[0].get();
  if (w->aim_kind != 2 || !model || !model->objects) return 1;
  static constexpr float REST[2][3] = {{-CALC_PI / 4.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  ObjectSt* o = model->objects.get();
  for (int i = 0; i < 2 && i < model->obj_num; ++i)
    for (int k = 0; k < 3; ++k) Angle_Approach(&o[i].rot[k], REST[i][k], 10.0f);
  if (o->mtx) Anim_UpdateChildObjMatrix(o, model->mtx);
  return 1;
}
}  // namespace

int shotcb_armweapon_R(RkPlayerSt* m, _rk_weaponctrl* s) {
  apply_recoil(m, s);
  return 1;
}

int RkWepGun_Init(RkPlayerSt*, _rk_weaponctrl* s) {
  s->on_equip = onequip_gun;
  s->on_trigger = ontrigger_gun;
  s->shot_callback = shotcb_armweapon_R;
  s->idle_proc = RkWepGun_Exec;
  s->on_release = onrelease_gun;
  s->on_free = onfree_gun;
  weapon_setanim(s, 0, 0);
  return 1;
}

int RkWepGun_Exec(RkPlayerSt* m, _rk_weaponctrl* s) {
  _weapon_st* w = s->params.get();
  if (!m->hand_empty) RkWep_GetStdLock(m, s, 1);
  if (s->burst_count > 0 && s->burst_count < w->burst_cycles) {
    if (s->burst_timer > 0) --s->burst_timer;
    if (s->burst_timer == 0) s->burst_count = 0;
  }
  if (RkWep_IsShotKeyOn(m, s)) {
    if (RkWeaponHandler* trigger = s->on_trigger.get()) trigger(m, s);
    rkwep_RaiseSpread(m, w, w->mount);
  }
  return 1;
}

int gun_shotloop(RkPlayerSt* m, _rk_weaponctrl* s) {
  _weapon_st* w = s->params.get();
  int32_t& cursor = s->loop[0];
  int32_t& shots = s->loop[1];
  int32_t& frames = s->loop[2];
  if (s->step == 0) {
    shots = 0;
    frames = 1;
    s->step = 1;
  }
  if (--frames > 0) return 1;
  // The spread of this shot: the draws come in a fixed order.
  const uint32_t flags = RkWep_GetAmmoFlag(w->position);
  alignas(16) float spread[4][4];
  rkwep_SpreadMatrix(spread, m, w->mount);
  const bool second = rkwep_IsSecondTrigger(m, s);
  const int muzzles = s->muzzles >= 1 && s->muzzles <= 6 ? s->muzzles : 1;
  int launched = 0;
  int next = cursor;
  for (int i = 0; i < w->spells_per_shot; ++i) {
    const int k = int(uint32_t(next) % uint32_t(muzzles));
    if (!RkWep_DecBullet(m, w)) break;
    alignas(16) float aim[4];
    void* target = nullptr;
    if (second) {
      rkwep_GetFarPos(aim, m, m->view_angle[0], m->rot[1]);
    } else {
      rkwep_GetTargetPos(aim, m);
      target = Lock_CurrentTarget(m->lock);
    }
    rkwep_LaunchSpell(m, s, w, k, aim, spread, target, flags);
    ++launched;
    next = k + 1;
  }
  if (launched > 0) {
    weapon_setanim(s, w->anim[2], 0);
    apply_recoil(m, s);
    cursor = next;
  }
  if (++shots < w->shots_per_trigger) {
    frames = w->shot_interval;
    s->step = 1;
    return 1;
  }
  ++s->burst_count;
  rkwep_SetFunc(s, RkWepGun_Exec);
  rkwep_EndBurst(s, w);
  s->last_shots = uint32_t(launched);
  return 1;
}
