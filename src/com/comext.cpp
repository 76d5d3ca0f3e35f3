// Extension and left-hand launcher handlers of a computer pilot: one small procedure per
// extension kind and per launcher kind, run every frame by the slot's step, pressing the
// extension button or the left-hand button when the pilot data's thresholds say so.
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/com/com.h"
#include "src/com/comext.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rkwep.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "src/stat/lock.h"

namespace {

constexpr float DEG2RAD = CALC_PI / 180.0f;
// The extension button works as a toggle for the kinds that can stay open: the procedures compare
// the open state with what they want and press only on a difference.
constexpr uint32_t PAD_EXT = 0x0002;
// This mask includes the 0x0002 extension bit, so code that clears it must OR PAD_EXT back in
// afterwards, as ext_turn_boost does.
constexpr uint32_t PAD_TURNS = 0x00A2;
constexpr uint32_t PAD_LUNGE = COMPAD_ACTION | COMPAD_FORWARD;
constexpr uint32_t PAD_BOOSTED_STRIKE = COMPAD_ACTION | COMPAD_BOOST;
constexpr int LAU_GROUP = 5;
constexpr uint32_t WEAPON_PART_KAKU = 47;
constexpr uint16_t LEGS_BOOSTED_STRIKE = 0x0004;
constexpr int ACT_BLADE_GROUND_A = 11, ACT_BLADE_GROUND_B = 14;
constexpr int ARMS_BLADE = 2;
constexpr int LGUN_BLADE = 1, LGUN_SHIELD = 2;
constexpr int RES_ROW_RIGHT_HAND = 5;
constexpr float AHEAD = 50.0f, AHEAD_MARGIN = 50.0f, AIR_LIMIT_MARGIN = 20.0f;
constexpr float SHIELD_COVER_EXTRA = 20.0f * DEG2RAD;

// The driven object is a mech only when kind is 0, so the cast must stay behind that test; callers
// treat null as nothing to do.
RkPlayerSt* mech_of(stComInfo* c) { return c->kind == 0 ? static_cast<RkPlayerSt*>(c->driven.get()) : nullptr; }
const stComData* data_of(const stComInfo* c) { return c->data.get(); }
// Threshold i of the pilot data as a float. What an index means depends on the extension kind
// reading it, so the same slot is an angle for one procedure and a temperature for another.
float E(const stComInfo* c, int i) { return data_of(c)->ext_f[i]; }
float Q(const stComInfo* c, int i) { return float(data_of(c)->ext_q[i]); }
// The draw is 0 to 99 and the comparison is strict, so a chance of 0 never passes and a chance of
// 100 always does.
bool draw_below(float chance) { return float(ps2_rand() % 100) < chance; }
bool in_air(const RkPlayerSt* m) { return (m->air & 1) != 0; }
bool in_sight(const stComInfo* c) { return (c->flags & COM_F_SIGHT) != 0; }
// A mech without an extension part counts as not busy.
bool busy(RkPlayerSt* m) {
  const RkPartsExtSt* e = RkCtrl_GetPartsExt(m);
  return e && e->busy != 0;
}
uint8_t ext_open(RkPlayerSt* m) {
  const RkPartsExtSt* e = RkCtrl_GetPartsExt(m);
  return e ? e->open : 0;
}
RkPlayerSt* mech_target(const stComInfo* c) { return Com_MechOfModel(c->target.get()); }

// The stage area boxes as (max, min) pairs: 0 the play area, 1 the second (outer) box.
void area_box(int which, float* box) {
  float f[12];
  std::memcpy(f, CopyOfSysInfo + SYSINFO_AREA, sizeof f);
  // The area data is four triples: box 0 starts at float 0 and box 1 at float 6. The output keeps
  // the maximum in elements 0 to 2 and the minimum in 4 to 6.
  const float* b = f + 6 * which;
  for (int i = 0; i < 3; ++i) box[i] = b[i], box[4 + i] = b[3 + i];
  box[3] = box[7] = 0.0f;
}

uint16_t u16_at(const uint8_t* p, int at) {
  uint16_t v;
  // Copied bytewise because the settings are plain bytes and the offset need not be aligned for a
  // 16-bit read.
  std::memcpy(&v, p + at, 2);
  return v;
}

int arms_kind(const RkPlayerSt* m) {
  const RkPlayerParamSt* p = m->asmp.asm_params.get();
  return p ? p->arms.b.c.kind : 0;
}

int lgun_type(RkPlayerSt* m) {
  const RkPartsLgunSt* l = RkCtrl_GetPartsLgun(m);
  // No left-hand gun gives -1, which must stay distinct from type 0, a real type that ComSld_Wait
  // looks for on the target.
  return l ? RkLgun_GetType(l) : -1;
}

// ---- extension procedures ----
int ext_dash_ahead(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  // Decides only on every 30th frame, so the chance below is per half-minute-hand step of 30
  // frames and not per frame.
  if (!m || !mech_target(c) || c->ext.frames % 30 != 0) return 0;
  if (!draw_below(Q(c, 0))) return 0;
  if (!(E(c, 2) > c->dist_xz) || !(c->energy_ratio > Q(c, 1) / 100.0f)) return 0;
  if (!(std::fabs(c->yaw_diff) < E(c, 0) * DEG2RAD) || !(std::fabs(c->tg_face_term) < E(c, 1) * DEG2RAD)) return 0;
  // Probes the point 50 units along the current heading; at heading 0 that is z + 50 with x
  // unchanged. The button is pressed only if the region check reports no violated side for that
  // point.
  const float ahead[4] = {c->pos[0] + AHEAD * std::sin(c->rot[1]), c->pos[1], c->pos[2] + AHEAD * std::cos(c->rot[1]),
                          c->pos[3]};
  float box[8];
  area_box(0, box);
  if (com_check_in_region(ahead, box, -AHEAD_MARGIN) == 0) c->pad |= PAD_EXT;
  return 0;
}

int ext_link_weapon(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  // Acts once, after frame 60. State 1 is set even when the extension was already open, so it is
  // not reopened if something closes it later.
  if (!m || c->ext.state != 0 || c->ext.frames <= 60) return 0;
  if (!ext_open(m)) c->pad |= PAD_EXT;
  c->ext.state = 1;
  return 0;
}

int ext_install_vs_kaku(stComInfo* c) {
  // Replaces the slot's own procedure, so this runs once and later steps go straight to
  // comext_vsKAKUweapon with fresh counters.
  c->ext.proc = comext_vsKAKUweapon;
  c->ext.state = 0;
  c->ext.frames = 0;
  return 0;
}

int ext_turn_boost(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  if (!m || busy(m) || !c->target) return 0;
  // Both turn directions are cleared before one is set, so a turn already on the pad this frame
  // cannot oppose the boosted one.
  if (std::fabs(c->yaw_diff) > E(c, 0) * DEG2RAD && E(c, 1) > c->dist_xz && c->energy_ratio > Q(c, 0) / 100.0f)
    c->pad = (c->pad & ~PAD_TURNS) | (c->yaw_diff <= 0.0f ? COMPAD_TURN_POS : COMPAD_TURN_NEG) | PAD_EXT;
  return 0;
}

int ext_multi_boost(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  if (!m || busy(m) || !in_air(m)) return 0;
  if (!(c->energy_ratio > Q(c, 1) / 100.0f) || !(E(c, 0) > c->dist_xz)) return 0;
  // The view pitch must lie strictly between the two limits, given in degrees; the chance is then
  // drawn once per 60 frames.
  if (!(E(c, 1) * DEG2RAD < c->view[0] && c->view[0] < E(c, 2) * DEG2RAD)) return 0;
  if (c->ext.frames % 60 != 0) return 0;
  if (draw_below(Q(c, 0))) c->pad |= PAD_EXT;
  return 0;
}

int ext_hover_boost(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  if (!m || busy(m) || !c->target) return 0;
  // The same press opens and closes. Closing needs low energy or a landing, while opening uses its
  // own energy threshold; with the closing threshold lower than the opening one, the state does
  // not flicker.
  if (ext_open(m)) {
    if (c->energy_ratio < Q(c, 1) / 100.0f || !in_air(m)) c->pad |= PAD_EXT;
  } else if (c->energy_ratio > Q(c, 0) / 100.0f && in_air(m) && c->target->pos[1] > c->pos[1]) {
    c->pad |= PAD_EXT;
  }
  return 0;
}

int ext_side_shield(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  const RkPartsExtSt* e = m ? RkCtrl_GetPartsExt(m) : nullptr;
  if (!e) return 0;
  const float h = c->dist_xz, yaw = std::fabs(c->yaw_diff);
  // Each range is a fuzzy "near" value built from one distance: for a distance of 20 the centre is
  // 30 and the width 10.
  const float s1 = fz_small(h, 1.5f * E(c, 3), 0.5f * E(c, 3));
  const float s2 = fz_small(h, 1.5f * E(c, 2), 0.5f * E(c, 2));
  const float hi = E(c, 0) * DEG2RAD, lo = E(c, 1) * DEG2RAD;
  if (!e->open) {
    // Opening needs one nearness above 0.8, while the closing test below needs both under 0.5. At
    // 0.6 the shield therefore keeps whatever state it has.
    if (lo < yaw && yaw < hi && c->energy_ratio > Q(c, 0) / 100.0f && (s1 > 0.8f || s2 > 0.8f)) c->pad |= PAD_EXT;
    return 0;
  }
  // Low energy closes the shield regardless of its remaining strength; the angle and range reasons
  // count only while that strength is above its threshold.
  if (c->energy_ratio < Q(c, 1) / 100.0f) {
    c->pad |= PAD_EXT;
  } else if (float(e->shield) > Q(c, 2)) {
    if (yaw > hi || yaw < lo || (s1 < 0.5f && s2 < 0.5f)) c->pad |= PAD_EXT;
  }
  return 0;
}

int ext_stealth(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  if (!m || busy(m)) return 0;
  // Worn armour alone is not enough: the pilot must also have spent more than the set number of
  // frames in the counted state, and then pass a draw made once per 60 frames.
  if (!(vu0_fdiv(float(RkCtrl_GetAP(m)), float(RkCtrl_GetMaxAP(m))) <= Q(c, 0) / 100.0f)) return 0;
  if (!(float(c->state6_frames) > Q(c, 1)) || c->ext.frames % 60 != 0) return 0;
  if (draw_below(Q(c, 2))) c->pad |= PAD_EXT;
  return 0;
}

int ext_cooler(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  if (!m || busy(m)) return 0;
  if (m->temperature > E(c, 0)) c->pad |= PAD_EXT;
  return 0;
}

int ext_energy_pack(stComInfo* c) {
  if (c->energy_ratio < E(c, 0) / 100.0f) c->pad |= PAD_EXT;
  return 0;
}

int ext_magazine(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  const RkPartsLgunSt* l = m ? RkCtrl_GetPartsLgun(m) : nullptr;
  // Applies only while the left-hand part has flag 1 set and the first selected weapon is of kind
  // 0; the magazine size comes from the right-hand resource row.
  if (!l || !(l->flags & 1)) return 0;
  const RkWeaponSt* w = RkCtrl_GetWeapon(m, m->weapon_sel[0]);
  if (!w || w->kind != 0) return 0;
  const uint8_t* rec = RkPtsRes_GetWeaponPtr(RkCtrl_GetPartsRes(m), RES_ROW_RIGHT_HAND, 0);
  if (!rec) return 0;
  // A size of 0 divides as the console does (no trap).
  const int32_t left = vu0_idiv(int32_t(w->ammo) * 100, int32_t(u16_at(rec, 4)));
  // The percentage is a whole number: 7 rounds of 30 give 700 / 30 = 23, so a threshold of 24
  // triggers and one of 23 does not.
  if (float(left) < E(c, 0)) c->pad |= PAD_EXT;
  return 0;
}

// ---- launchers ----
int lau_init(stComInfo* c, uint8_t kind, ComStateFn* proc) {
  // Leaves the settings, counters and work bytes alone; COMLAU_Init clears and fills them
  // beforehand.
  c->lau.kind = kind;
  c->lau.state = 0;
  c->lau.frames = 0;
  c->lau.proc = proc;
  return 1;
}

// Strikes and shield toggles hold back while a key of this group is still queued.
bool group5_waiting() { return ComPad_KeyExist(LAU_GROUP) != 0; }

// The strike test of a blade: counter rises in range; 1 when it fired.
bool blade_test(stComInfo* c, int32_t& count, float hmin, float hmax, float dymax, float cone_deg, int frames,
                float energy_pc, uint32_t bits) {
  const float h = c->dist_xz;
  if (in_sight(c) && std::fabs(c->tg_ofs[1]) < dymax && hmin <= h && h <= hmax &&
      std::fabs(c->yaw_diff) < cone_deg * DEG2RAD) {
    ++count;
    // The counter must exceed the frame setting, so a setting of 10 fires on the 11th qualifying
    // frame in a row. If energy or a queued key blocks the shot, the counter keeps its value and
    // the strike follows as soon as the block ends.
    if (count > frames && c->energy_ratio >= energy_pc / 100.0f && !group5_waiting()) {
      c->pad |= bits;
      count = 0;
      return true;
    }
    return false;
  }
  // One frame outside the window restarts the count from nothing.
  count = 0;
  return false;
}

// Pitch (elevation) and heading offset of a point seen from the mech raised by half its height.
void cover_angles(const stComInfo* c, const float* p, float* el, float* dir) {
  const float v[4] = {p[0] - c->pos[0], p[1] - (c->pos[1] - 0.5f * c->height), p[2] - c->pos[2], 0.0f};
  float a[2];
  DF_CALC_Vector2Angle(a, v);
  *el = a[0];
  *dir = calc_wrap_angle(a[1] + CALC_PI - c->rot[1]);
}
bool covered(const stComInfo* c, const RkPlayerSt* m, const float* p) {
  float el, dir;
  cover_angles(c, p, &el, &dir);
  // Both the elevation and the heading offset must fit, each with 20 degrees added to the shield's
  // own angle.
  return std::fabs(el) <= m->asmp.shield_angle[0] + SHIELD_COVER_EXTRA &&
         std::fabs(dir) <= m->asmp.shield_angle[1] + SHIELD_COVER_EXTRA;
}

bool lgun_lock(RkPlayerSt* m, const StModel* target, int* level) {
  const RkPartsLgunSt* l = RkCtrl_GetPartsLgun(m);
  const RkWeaponSt* w = l ? RkLgun_GetWeaponData(const_cast<RkPartsLgunSt*>(l)) : nullptr;
  // Without a gun, or with one not marked left-handed, sight slot 0 is used. The level is written
  // only on success, so callers set it first.
  const StWepLock& s = Lock_SightSlot(m->lock, w && w->left_hand ? 1 : 0);
  if (!Lock_IsLocked(s) || s.target.get() != target) return false;
  *level = s.locked_frames;
  return true;
}

}  // namespace

int comext_vsKAKUweapon(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  if (!m) return 0;
  // With no mech as target the wanted state stays closed.
  int wanted = 0;
  if (RkPlayerSt* t = mech_target(c)) {
    int32_t a = 0, b = 0;
    for (int i = 0; i < RkCtrl_GetWeaponNum(t); ++i) {
      const RkWeaponSt* w = RkCtrl_GetWeapon(t, i);
      if (!w) continue;
      // The two sums are independent: one weapon adds to both if it has this part number and aim
      // kind 1.
      if (w->part_id == WEAPON_PART_KAKU) a += w->ammo;
      if (w->aim_kind == 1) b += w->ammo;
    }
    const RkWeaponSt* held = RkCtrl_GetWeapon(t, t->weapon_sel[0]);
    const RkPartsExtSt* e = RkCtrl_GetPartsExt(m);
    const int32_t magazine = e && e->work ? e->work->magazine[0] : 0;
    // Staying off needs ammunition in both sums, twice the first sum above the magazine, and
    // another weapon in the target's hand. With a magazine of 30, a sum of 16 gives 32 and allows
    // off, while 15 gives 30 and keeps it on.
    const bool off = a && b && 2 * a > magazine && !(held && held->part_id == WEAPON_PART_KAKU);
    wanted = off ? 0 : 1;
  }
  // The open state is compared as a number with 0 or 1, so it must hold exactly those values for
  // the presses to stop.
  if (ext_open(m) != wanted) c->pad |= PAD_EXT;
  return 0;
}

// Indexed by extension kind; a null entry is a kind with no procedure, so users must test before
// calling.
ComStateFn* const com_extinit_tbl[18] = {
    ext_dash_ahead,   nullptr,          ext_link_weapon, ext_install_vs_kaku, ext_install_vs_kaku, ext_turn_boost,
    nullptr,          ext_multi_boost,  ext_hover_boost, ext_side_shield,     ext_stealth,         ext_cooler,
    ext_energy_pack,  nullptr,          ext_link_weapon, ext_link_weapon,     ext_magazine,        nullptr,
};

int ComBld_Init(stComInfo* c) { return lau_init(c, 0, ComBld_Wait); }
int ComSld_Init(stComInfo* c) { return lau_init(c, 1, ComSld_Wait); }
int ComLGun_Init(stComInfo* c) { return lau_init(c, 2, ComLGun_Wait); }
ComStateFn* const s_lauInit[3] = {ComBld_Init, ComSld_Init, ComLGun_Init};

void COMLAU_Init(stComInfo* c, _weapon_st*) {
  std::memset(static_cast<void*>(&c->lau), 0, sizeof c->lau);
  // Kind 4 with a null procedure is the idle state, and it remains if there is no pilot data or no
  // launcher fits.
  c->lau.kind = 4;
  stComData* d = c->data.get();
  if (!d) return;
  // The wait procedures read their thresholds through this pointer, so it must be set before any
  // of them is installed.
  c->lau.settings = d->lau;
  const uint16_t kind = u16_at(d->lau, 0);
  if (kind <= 2) {
    s_lauInit[kind](c);
    return;
  }
  // A kind above 2 selects no launcher by itself, but a mech with blade arms still gets the blade
  // handler.
  RkPlayerSt* m = mech_of(c);
  if (m && arms_kind(m) == ARMS_BLADE) lau_init(c, 0, ComBld_Wait);
}

int ComBld_Wait(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  const uint8_t* s = c->lau.settings.get();
  if (!m || !s) return 0;
  float box[8];
  area_box(1, box);
  // Airborne and past the height bit of the outer box check, the lunge is skipped and its count
  // restarts. The boosted strike below is still considered.
  if (in_air(m) && (com_check_in_region_xyz(c->pos, box, -AIR_LIMIT_MARGIN) & 0x20)) {
    c->lau.count[0] = 0;
  } else if (blade_test(c, c->lau.count[0], 0.0f, float(u16_at(s, 8)), float(u16_at(s, 10)), float(s[6]), s[5],
                        float(s[4]), PAD_LUNGE)) {
    // A fired lunge ends the frame, so the two strikes never press their buttons together.
    return 0;
  }
  // The boosted strike is open to legs with the flag while on the ground, or to a left-hand blade
  // anywhere.
  const bool boosted_legs = (m->asmp.asm_flags & LEGS_BOOSTED_STRIKE) && !in_air(m);
  if (!boosted_legs && lgun_type(m) != LGUN_BLADE) return 0;
  // During these two actions boost is held and no new strike is counted.
  if (m->action == ACT_BLADE_GROUND_A || m->action == ACT_BLADE_GROUND_B) {
    c->pad |= COMPAD_BOOST;
    return 0;
  }
  blade_test(c, c->lau.count[1], float(u16_at(s, 16)), float(u16_at(s, 18)), float(u16_at(s, 20)), float(s[14]),
             s[13], float(s[12]), PAD_BOOSTED_STRIKE);
  return 0;
}

int ComSld_Wait(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  const uint8_t* s = c->lau.settings.get();
  if (!m || !s || lgun_type(m) != LGUN_SHIELD) return 0;
  ComSldWork* w = reinterpret_cast<ComSldWork*>(c->lau.work);
  float a = 0.0f;
  if (const _spell2* missile = c->missile.get(); missile && covered(c, m, missile->pos)) a = 1.0f;
  if (const StModel* t = c->target.get(); t && covered(c, m, t->pos)) {
    // A covered target adds to the threat only if it is a mech with a type 0 left-hand gun; the
    // share falls from full at a facing angle of 0 to nothing at half a turn.
    if (RkPlayerSt* tm = Com_MechOfModel(t); tm && lgun_type(tm) == 0)
      a += (1.0f - std::fabs(c->tg_face_term) / CALC_PI) * fz_small(c->dist_xz, 12.0f, 3.0f);
  }
  a *= 0.5f;
  // Halving keeps the missile and gun threats together at 1 at most; a target within the set
  // distance adds a full 1. A covered missile alone gives 0.5, and with a close target 1.5.
  const float b = c->target && c->dist < float(u16_at(s, 10)) ? a + 1.0f : a;
  bool toggle = false;
  if (m->shield_up) {
    ++w->frames;
    // Low energy drops the shield at once. Otherwise it stays up for the set number of frames, and
    // beyond them while the threat is at least 0.1.
    const bool stay = c->energy_ratio > float(s[6]) / 100.0f && (w->frames < int32_t(s[7]) || b >= 0.1f);
    toggle = !stay;
  } else {
    w->frames = 0;
    if (c->energy_ratio <= float(s[5]) / 100.0f || std::fabs(c->yaw_diff) > float(s[8]) * DEG2RAD || b < 0.0001f)
      return 0;
    // A threat above 0.8 raises the shield at once; a weaker one, such as 0.5, only through a draw
    // made every 60 frames.
    toggle = b > 0.8f || (c->lau.frames % 60 == 0 && draw_below(float(s[4])));
  }
  if (toggle && !group5_waiting()) c->pad |= COMPAD_ACTION;
  return 0;
}

int ComLGun_Wait(stComInfo* c) {
  RkPlayerSt* m = mech_of(c);
  const uint8_t* s = c->lau.settings.get();
  if (!m || !s || !c->target || !in_sight(c)) return 0;
  RkPartsLgunSt* l = RkCtrl_GetPartsLgun(m);
  const RkWeaponSt* w = l ? RkLgun_GetWeaponData(l) : nullptr;
  // Energy guns keep the pilot's energy reserve; other guns skip this test.
  if (w && (w->hit[0] & WEAPON_HIT_ENERGY) && c->energy_ratio <= float(data_of(c)->energy_th) / 100.0f) return 0;
  const float h = c->dist_xz, hmin = float(u16_at(s, 4)), hmax = float(u16_at(s, 6));
  int level = 0;
  if (lgun_lock(m, c->target.get(), &level) && hmin <= h && h <= hmax) {
    if (level < s[9]) return 0;
    // Between the two lock times, a distant shot is left to a draw on each frame. A longer lock or
    // a nearer target fires without a draw.
    if (level <= s[10] && h > float(u16_at(s, 12)) && !(randf() < float(s[8]) / 100.0f)) return 0;
    c->pad |= COMPAD_ACTION;
    return 0;
  }
  // Without a usable lock the shot is decided by the aiming cone. Here a limit of 0 means no
  // limit, unlike in the locked branch, where a maximum of 0 admits only distance 0 and so leads
  // here.
  if (std::fabs(c->pitch_diff) < float(s[15]) * DEG2RAD && std::fabs(c->yaw_diff) < float(s[16]) * DEG2RAD &&
      !(hmin != 0.0f && !(h > hmin)) && !(hmax != 0.0f && !(h < hmax)))
    c->pad |= COMPAD_ACTION;
  return 0;
}
