// A mech's visual effects once a frame, after its matrices are updated.
#include "src/rk/rksfx.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/gfx/model.h"
#include "src/gfx/plit.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/sortie.h"
#include "src/rk/mapatrb.h"
#include "src/rk/parts/ob.h"
#include "src/rk/rkblade.h"
#include "src/rk/rkcallees.h"
#include "src/rk/rkeff.h"
#include "src/rk/rkparam.h"
#include "src/rk/rkptsdstry.h"
#include "src/rk/rkse.h"
#include "src/rk/rkwep_rblade.h"
#include "src/sfx/effects.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"

// Holds zeros until rksfx_InitMapMagicTable copies the defaults in. spawn_at skips numbers of 0 or
// less, so ground effects looked up before that do not appear.
int16_t s_MapMagicTable[RKSFX_MAGIC_ENTRIES];
const int16_t s_MapMagicTableDefault[RKSFX_MAGIC_ENTRIES] = {0,   380, 378, 399, 378, 378, 378, 395, 397,
                                                              396, 398, 385, 388, 391, 391, 391, 384, 381};
const RkShakeParamSt RK_ShakeParam = {1.375f, 76000.0f};

namespace {
constexpr int MAX_POINTS = 16;
constexpr int OBJ_FOOT = 9;          // object-matrix slots 9..12: feet 0..3
constexpr int OBJ_OB_FLAME = 20;     // the over-boost nozzles' first two slots
constexpr int OBJ_EXT = 2;           // slots 2 and 3: the extension's mounts
constexpr int BODY_PIVOT = 14;       // the body object feet in water are pulled toward
// A row takes six bytes, so row r starts at byte 6r. The two water-entry indexes below, at bytes
// 12 and 42, are therefore the first words of rows 2 and 7.
constexpr int ATTR_ROWS = 8;         // rows of three uint16 in an attribute record's effect bytes
constexpr int WATER_EFFECT_A = 12, WATER_EFFECT_B = 42;
constexpr uint16_t ABILITY_BLADE_PHASES = 0x8, ABILITY_BACK_BOOSTER = 0x200;
constexpr uint8_t LEFT_BLADE = 0, LEFT_SHIELD = 2;
constexpr uint8_t EXT_KINDS_WITH_EFFECTS = 11;
constexpr int PLIGHT_MECHS = 2;

// The ground-effect point list of one frame.
struct Points {
  float p[MAX_POINTS][4];
  int n = 0;
  // Copies four floats, so v must point at a full quadword. Once 16 points are held, further ones
  // are dropped instead of running past the array.
  void add(const float* v) {
    if (n < MAX_POINTS) std::memcpy(p[n++], v, sizeof p[0]);
  }
};


bool split_screen() { return ViewNum >= 2; }

// A record's local offset carried into its source matrix (the connection point in the world);
// false without a source.
bool record_point(const ObjCMatSt* r, float* out) {
  const float(*s)[4] = r ? r->source.get() : nullptr;
  if (!s) return false;
  // Vectors are rows here: the offset is weighted by the source's three axis rows and the
  // translation row is added. With unrotated axes, offset (0, 0, 2) and translation (10, 5, 0)
  // give (10, 5, 2).
  const float* l = r->local[3];
  for (int k = 0; k < 3; ++k) out[k] = l[0] * s[0][k] + l[1] * s[1][k] + l[2] * s[2][k] + s[3][k];
  out[3] = 1.0f;
  return true;
}

// Answers null for a missing body, a missing object list, an index out of range or an object
// without a matrix, so callers must test the result before reading rows.
const float (*object_matrix(const StModel* body, int i))[4] {
  if (!body || !body->objects || i < 0 || i >= body->obj_num) return nullptr;
  const ObjectSt& o = body->objects.get()[i];
  return o.mtx ? *o.mtx.get() : nullptr;
}

// Effect number of a map magic index; indexes outside the table name no effect.
int magic_number(int index) { return index >= 0 && index < RKSFX_MAGIC_ENTRIES ? s_MapMagicTable[index] : 0; }

uint16_t u16_at(const MapAtrbInfoSt* r, int byte) {
  uint16_t v;
  std::memcpy(&v, r->effect + byte, sizeof v);
  return v;
}
// Row `row` of an attribute record: magic index and the two divisors; false for a row outside it.
bool attr_row(const MapAtrbInfoSt* r, int row, uint16_t out[3]) {
  if (!r || row < 0 || row >= ATTR_ROWS) return false;
  for (int k = 0; k < 3; ++k) out[k] = u16_at(r, row * 6 + 2 * k);
  return true;
}
// Item i of a spread effect spawns only in its own frames.
bool spread_frame(int i, int divisor) { return divisor == 0 ? i == FRAME : i % divisor == FRAME % divisor; }

void spawn_at(int number, const float* at) {
  if (number <= 0) return;
  static const float up[4] = {0, 0, 0, 1};
  static const float ones[4] = {1, 1, 1, 1};
  float pos[4] = {at[0], at[1], at[2], 1.0f};
  DF_MAGIC2_AppearMagic(number, pos, up, ones, 0, nullptr, 0, 0);
}

float intensity(RkEffectSt* e, int slot) { return rkeff_GetBoost(e, slot)->intensity; }

void water_entry(RkPlayerSt* m, uint32_t flags, uint32_t prev) {
  // Acts on the rising edge: a mech that stays in the water keeps the request set and gets one
  // splash, not one per frame.
  if (!(flags & RKSFX_WATER_IN) || (prev & RKSFX_WATER_IN)) return;
  const float* v = m->velocity;
  if (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) <= 0.1f) return;
  const MapAtrbInfoSt* r = mapatrb_GetInfoOrDefault(m->body->water_attr);
  const uint16_t a = u16_at(r, WATER_EFFECT_A), b = u16_at(r, WATER_EFFECT_B);
  // The two effects appear as a pair or not at all: one zero index suppresses both. The sound
  // below plays either way.
  if (a && b) {
    const float at[4] = {m->pos[0], m->water_height, m->pos[2], 1.0f};
    spawn_at(magic_number(a), at);
    spawn_at(magic_number(b), at);
  }
  rkse_PutSeVolDist(m, RKSFX_SOUND_WATER, RkSe_Param(RKSFX_SE_WATER_VOLUME),
                    float(RkSe_Param(RKSFX_SE_WATER_DISTANCE)));
}

// Steps 4 to 9: flames, shake, light and loop sound; leaves the ground-effect points.
void boost_flames(RkPlayerSt* m, RkSfxSt* sfx, RkEffectSt* e, uint32_t flags, Points& pts) {
  const int n = sfx->body_flames, mains = sfx->main_flames;
  for (int i = 2; i < 2 + n && i < RK_BOOST_SLOTS; ++i) {
    rkeff_ControlBoost(e, i, (flags & RKSFX_BOOSTER) ? 1 : 0);
    // With RKSFX_BOOSTER_GROUND alone the flames are switched off, yet their positions still count
    // as ground-effect points.
    if (flags & (RKSFX_BOOSTER_GROUND | RKSFX_BOOSTER)) pts.add(rkeff_GetBoost(e, i)->mtx[3]);
  }
  float f = 0.0f;  // main-flame intensity, 0..1
  float centre[3] = {0, 0, 0};
  int counted = 0;
  const float* colour = nullptr;
  if (mains) {
    const int on = (flags & RKSFX_MAIN_BOOST) ? 1 : 0;
    rkeff_ControlBoost(e, 0, on);
    rkeff_ControlBoost(e, 1, on);
    if (on) {
      // Main flames replace the booster points collected above. Without a source on both slots,
      // the root object's position is added twice, so the list still has items 0 and 1 for the
      // frame spreading in rk_draw_hover_mapsfx.
      pts.n = 0;
      if (rkeff_GetBoost(e, 0)->source && rkeff_GetBoost(e, 1)->source) {
        pts.add(rkeff_GetBoost(e, 0)->mtx[3]);
        pts.add(rkeff_GetBoost(e, 1)->mtx[3]);
      } else if (auto b0 = object_matrix(m->body.get(), 0)) {
        pts.add(b0[3]);
        pts.add(b0[3]);
      }
    }
    if (m->asmp.asm_flags & ABILITY_BACK_BOOSTER) {
      rkeff_ControlBoost(e, 12, on);
      rkeff_ControlBoost(e, 13, on);
    }
    // 6. Shake around the main flames, pushed forward along the body.
    f = intensity(e, 0) / 128.0f;
    for (int i = 0; i < mains && i < RK_BOOST_SLOTS; ++i)
      for (int k = 0; k < 3; ++k) centre[k] += rkeff_GetBoost(e, i)->mtx[3][k];
    // centre stays a sum, not a mean, because the light below may add the booster flames to it.
    // counted records how many positions went in.
    counted = mains;
    colour = rkeff_GetBoost(e, 0)->colour.get();
    if (f <= 0.0001f) {
      DF_SHAKE_SetSW(sfx->shake, 0);
    } else {
      const float* fwd = m->body->mtx[2];
      float at[4];
      // The mean of the main flames, moved along the body's third row by RK_ShakeParam.forward.
      for (int k = 0; k < 3; ++k) at[k] = centre[k] / float(mains) + fwd[k] * RK_ShakeParam.forward;
      at[3] = 1.0f;
      DF_SHAKE_SetPos(sfx->shake, at);
      DF_SHAKE_SetSW(sfx->shake, 1);
      DF_SHAKE_ADDz(sfx->shake, RK_ShakeParam.strength);
    }
  }
  // 7. The light of the flames: the main flames', or, while they are out, the booster flames'.
  float g = f;
  if (n) {
    // With the main flames lit, their sum is kept and the booster flames join it: 2 main and 4
    // booster flames are averaged over 6. With them out, the sum restarts and the 4 booster flames
    // are averaged alone.
    if (g < 0.0001f) {
      counted = 0;
      centre[0] = centre[1] = centre[2] = 0.0f;
      // Booster flames count half as much as main flames unless the mech has no main flames. An
      // intensity of 128 gives 0.5 beside main flames and 1.0 without them.
      g = intensity(e, 2) / 256.0f;
      if (!mains) g *= 2.0f;
      colour = rkeff_GetBoost(e, 2)->colour.get();
    }
    for (int i = 2; i < 2 + n && i < RK_BOOST_SLOTS; ++i)
      for (int k = 0; k < 3; ++k) centre[k] += rkeff_GetBoost(e, i)->mtx[3][k];
    counted += n;
  }
  // Testing counted first keeps the averages below from dividing by zero.
  if (colour && counted > 0 && g > 0.001f) {
    const float at[4] = {centre[0] / float(counted), centre[1] / float(counted), centre[2] / float(counted), 1.0f};
    // Brightness grows as 6g and stops at 3, which it reaches at g = 0.5.
    DF_PutPointLight(PLIGHT_MECHS, 0, at, std::fmin(6.0f * g, 3.0f), 1, colour[0], colour[1], colour[2]);
  }
  // 8. The boost loop follows the flames.
  float h = mains ? intensity(e, 0) / 128.0f : 0.0f;
  // Picks the source by the same rule as the light: the main flames first, the booster flames once
  // those are out.
  if (n && h < 0.0001f) {
    h = intensity(e, 2) / 256.0f;
    if (!mains) h *= 2.0f;
  }
  // Keeps the loop at a minimum level while the ground request is set, even if the flames
  // themselves are out.
  if ((flags & RKSFX_BOOSTER_GROUND) && h < RK_TempParam[RKSFX_TEMP_LOOP_MIN]) h = RK_TempParam[RKSFX_TEMP_LOOP_MIN];
  rkse_SetLoopSeParamVolDist(m, RKSFX_LOOP_CHANNEL, vu0_ftoi_sat(float(RkSe_Param(RKSFX_SE_LOOP_VOLUME)) * h),
                             float(RkSe_Param(RKSFX_SE_LOOP_DISTANCE)));
  const int32_t low = RkSe_Param(RKSFX_SE_LOOP_PITCH_LOW), high = RkSe_Param(RKSFX_SE_LOOP_PITCH_HIGH);
  // Runs linearly from low at h = 0 to high at h = 1: low 100, high 300 and h 0.5 give 200. The
  // difference and the sum are taken in 64 bits because either can leave the int32 range; the next
  // line clamps the result before it is narrowed.
  int64_t pitch = int64_t(low) + vu0_ftoi_sat(float(int64_t(high) - low) * h);
  pitch = pitch > INT32_MAX ? INT32_MAX : pitch < INT32_MIN ? INT32_MIN : pitch;
  rkse_SetLoopSeParamPitch(m, RKSFX_LOOP_CHANNEL, int(pitch));
  // 9. A running over boost puts its two nozzles under the mech instead.
  if (m->asmp.special_kind == RK_SPECIAL_OB) {
    const RkPartsObSt* ob = rkob_Get(m);
    float a[4], b[4];
    // Both nozzle points are worked out before the list is cleared, so if either has no source the
    // earlier points survive. This block comes last so that it overrides the main flames' points
    // as well.
    if (ob && ob->state == RKOB_BUSY && record_point(&m->obj_mtx[OBJ_OB_FLAME], a) &&
        record_point(&m->obj_mtx[OBJ_OB_FLAME + 1], b)) {
      pts.n = 0;
      pts.add(a);
      pts.add(b);
    }
  }
}

// 11. Extension flames and shields follow the extension's busy request.
void extension(RkPlayerSt* m, RkEffectSt* e, uint32_t flags) {
  const RkPartsExtSt* x = RkCtrl_GetPartsExt(m);
  if (!x || x->kind >= EXT_KINDS_WITH_EFFECTS) return;
  const int on = (flags & RKSFX_EXT_BUSY) ? 1 : 0;
  switch (x->kind) {
    case 0:
    case 1:
    case 7:
    case 8:
      for (int i = 8; i < 8 + x->points && i < RK_BOOST_SLOTS; ++i) rkeff_ControlBoost(e, i, on);
      break;
    case 9:
    case 10:
      // Shield slots start at 1 here because slot 0 belongs to the left hand's shield.
      for (int i = 1; i <= x->points && i < RK_SHIELD_SLOTS; ++i) rkeff_ControlShield(e, i, on);
      break;
    case 5:
      // Four flames work as crossed pairs: slots 8 and 11 for turn_side 1, slots 9 and 10
      // otherwise. The other pair is sent 0 explicitly, so it goes out when the side changes.
      if (x->points > 3) {
        const int side = x->turn_side == 1;
        rkeff_ControlBoost(e, 8, side ? on : 0);
        rkeff_ControlBoost(e, 11, side ? on : 0);
        rkeff_ControlBoost(e, 9, side ? 0 : on);
        rkeff_ControlBoost(e, 10, side ? 0 : on);
      }
      break;
    default:
      break;
  }
}

// 12. Over-boost flame blades and the extra flames.
void flame_blades(RkPlayerSt* m, RkSfxSt* sfx, RkEffectSt* e, uint32_t flags) {
  const int on = (flags & RKSFX_FLAME_BLADES) ? 1 : 0;
  // Blade slots start at 2 because the left hand's blade uses 0 and 1.
  if (m->asmp.special_kind == RK_SPECIAL_OB)
    if (const RkPartsObSt* ob = rkob_Get(m))
      for (int i = 2; i < 2 + ob->nozzles && i < RK_BLADE_SLOTS; ++i) rkeff_ControlBlade(e, i, on);
  if (sfx->lower_flames >= 1) rkeff_ControlBoost(e, 6, on);
  if (sfx->lower_flames >= 2) rkeff_ControlBoost(e, 7, on);
}

// 13. Landing dust, single-foot effects and steps.
void feet(RkPlayerSt* m, RkSfxSt* sfx, uint32_t flags) {
  // A landing request hides the foot and step requests for as long as it is set, even while the
  // countdown holds the dust back. rksfx_Control lowers the counter before this runs, so a held
  // request raises dust every 30 frames.
  if (flags & RKSFX_LANDING) {
    if (sfx->landing == 0) {
      rk_draw_footsfx(m, 0, 6);
      rk_draw_footsfx(m, 1, 6);
      sfx->landing = RKSFX_LANDING_FRAMES;
    }
  } else if (flags & RKSFX_FOOT0) {
    rk_draw_footsfx(m, 0, 5);
  } else if (flags & RKSFX_FOOT1) {
    rk_draw_footsfx(m, 1, 5);
  } else if ((flags & (RKSFX_STEP3 | RKSFX_STEP4)) && m->asmp.leg_type != RK_LEG_HOVER) {
    // The kind is also the attribute row that rk_draw_footsfx reads. Step 3 wins when both bits
    // are set.
    const int kind = (flags & RKSFX_STEP3) ? 3 : 4;
    const int count = m->asmp.leg_type == RK_LEG_BIPED ? 2 : 4;
    for (int f = 0; f < count; ++f) rk_draw_footsfx(m, f, kind);
  }
}

// 15. The left hand's blade glows or shield glow.
void left_hand(RkPlayerSt* m, RkEffectSt* e, uint32_t flags) {
  if (m->asmp.left_hand_kind == LEFT_BLADE) {
    RkBladeSlotSt* s0 = rkeff_GetBlade(e, 0);
    if (!(m->asmp.asm_flags & ABILITY_BLADE_PHASES)) {
      rkeff_ControlBlade(e, 0, (flags & RKSFX_BLADE) ? 1 : 0);
    } else if (flags & RKSFX_BLADE) {
      rkeff_ControlBlade(e, 0, 1);
      rkeff_ControlBlade(e, 1, 0);
    } else if (flags & RKSFX_BLADE2) {
      rkeff_ControlBlade(e, 1, 1);
      // When the second phase begins, the first glow stays lit while its state is above zero. The
      // test comes before this frame's countdown below.
      rkeff_ControlBlade(e, 0, s0->state > 0 ? 1 : 0);
    } else {
      rkeff_ControlBlade(e, 0, 0);
      rkeff_ControlBlade(e, 1, 0);
    }
    // Counted down every frame; held at its floor so a long sortie cannot wrap it into a glow.
    if (s0->state > INT16_MIN) --s0->state;
  } else if (m->asmp.left_hand_kind == LEFT_SHIELD) {
    rkeff_ControlShield(e, 0, m->shield_up ? 1 : 0);
  }
}

// 17. The shield's hit flash.
void shield_flash(RkPlayerSt* m, RkSfxSt* sfx, RkEffectSt* e, uint32_t prev) {
  if (sfx->shield_flash > 0) --sfx->shield_flash;
  // A flash answers the hit request of the previous frame. The counter has already been lowered,
  // so with a period of 5 the next flash can come 5 frames after the last; a period of 0 allows
  // one on every frame with a hit.
  if (!(prev & RKSFX_SHIELD_HIT) || sfx->shield_flash >= 1) return;
  if (void* def = m->asmp.shield_magic.get())
    DF_MAGIC2_AppearMagicPtr(def, m->asmp.shield_effect.get(), nullptr, nullptr, nullptr, 0,
                             rkeff_GetShield(e, 0)->mtx, nullptr, 4);
  const int32_t period = RK_TempParam_I[split_screen() ? RKSFX_TEMPI_FLASH_SPLIT : RKSFX_TEMPI_FLASH];
  sfx->shield_flash = int16_t(period < 0 ? 0 : period > INT16_MAX ? INT16_MAX : period);
}

// 18. Status overlays on the body model.
void overlays(RkPlayerSt* m, uint32_t flags) {
  auto overlay = [m](int n) {
    DF_SPELL2_AppearSpell(n, 2, m->index, nullptr, nullptr, m->pos, m->rot, nullptr, nullptr, m->body.get(), 0, 0);
  };
  if (m->lock_jam_frames > 0) overlay(RKSFX_SPELL_JAM);
  if (m->flare_frames > 0) overlay(RKSFX_SPELL_FLARE);
  if (m->drain_frames > 0) overlay(RKSFX_SPELL_DRAIN);
  // The tests are independent, so several overlays can be requested in one frame. The damage
  // overlay alone also needs AP left.
  if (((flags & RKSFX_DAMAGE) || (m->state & RK_STATE_LOW_AP)) && m->ap > 0) overlay(RKSFX_SPELL_DAMAGE);
}

// 19. Smoke from carried parts at a fifth of their durability or less, every 20th frame.
void smoke(RkPlayerSt* m, RkSfxSt* sfx) {
  struct Part {
    RkDestroyInfoSt* info;
    int mount;
    int mounts;
  };
  // The order must match the RKSFX_SMOKE_* values, since the index also picks the part's counter
  // in sfx->smoke. mount is the first object-matrix slot and mounts the number of consecutive
  // slots, so the extension smokes from slots 2 and 3.
  const Part parts[RKSFX_SMOKE_PARTS] = {{RkPtsDstry_GetRightHandDestroyInfo(m), 5, 1},
                                         {RkPtsDstry_GetLeftHandDestroyInfo(m), 4, 1},
                                         {RkPtsDstry_GetRightBackDestroyInfo(m), 1, 1},
                                         {RkPtsDstry_GetLeftBackDestroyInfo(m), 0, 1},
                                         {RkPtsDstry_GetExtentionDestroyInfo(m), OBJ_EXT, 2}};
  for (int i = 0; i < RKSFX_SMOKE_PARTS; ++i) {
    const RkDestroyInfoSt* d = parts[i].info;
    if (!d) continue;
    // The counter advances for an undamaged part too, so smoke starts on the next 20th count after
    // the durability drops, not at once.
    const uint16_t count = sfx->smoke[i]++;
    if (count % 20 != 19) continue;
    // A full value of 0 would divide by zero, so such a part smokes only below zero durability.
    // With a full value of 500, durability 100 smokes and 101 does not.
    const bool low = d->full == 0 ? d->durability < 0 : float(d->durability) / float(d->full) <= 0.2f;
    if (!low) continue;
    for (int k = 0; k < parts[i].mounts; ++k)
      DF_MAGIC2_AppearMagicOCMP(RKSFX_MAGIC_SMOKE, &m->obj_mtx[parts[i].mount + k], 4);
  }
}

// 14 (part). Where each of feet 0 and 1 is now, kept for the next frame's sparks.
void remember_feet(RkPlayerSt* m, RkSfxSt* sfx) {
  // A foot whose matrix has no source loses its bit, so rk_draw_footspark cannot measure movement
  // from an outdated position.
  for (int f = 0; f < 2; ++f) {
    if (record_point(&m->obj_mtx[OBJ_FOOT + f], sfx->foot_prev[f]))
      sfx->feet_known = uint8_t(sfx->feet_known | 1u << f);
    else
      sfx->feet_known = uint8_t(sfx->feet_known & ~(1u << f));
  }
}
}  // namespace

void rksfx_InitMapMagicTable() { std::memcpy(s_MapMagicTable, s_MapMagicTableDefault, sizeof s_MapMagicTable); }

void rksfx_ChangeMagicTable(int index, int effect) {
  // An effect of 0 or less switches that map magic index off, because spawn_at ignores it.
  if (index >= 0 && index < RKSFX_MAGIC_ENTRIES) s_MapMagicTable[index] = int16_t(effect);
}

// The booster's strength, or the legs' own for a mech without booster, in units of 30.
float rksfx_Reach(const RkPlayerSt* m) {
  // A booster byte of 5 gives a reach of 150. Zero counts as no booster and falls back to the
  // legs' byte.
  const int v = m->asmp.booster_byte ? m->asmp.booster_byte : m->asmp.legs_byte;
  return float(v) * 30.0f;
}

// Chooses floor or water, finds the point on that surface, then reads row kind of the surface's
// attribute record for the effect and its frame spreading. A foot without a source draws nothing.
void rk_draw_footsfx(RkPlayerSt* m, int foot, int kind) {
  if (foot < 0 || foot > 3) return;
  float p[4];
  if (!record_point(&m->obj_mtx[OBJ_FOOT + foot], p)) return;
  const StModel* body = m->body.get();
  const float floor = m->floor_height, water = m->water_height;
  // Smaller y is higher. The floor is used when no water lies above it, and also when the water
  // reaches half the mech's height or more above its position. With floor and position at 0 and
  // height 20, a surface at -5 splashes, while one at -10 uses the floor.
  const bool ground = !(water < floor) || water <= m->pos[1] - m->height * 0.5f;
  int attribute;
  float at[4] = {p[0], floor, p[2], 1.0f};
  if (ground) {
    attribute = body->floor_attr;
  } else {
    attribute = body->water_attr;
    float r = 1.0f;
    const float(*pivot)[4] = object_matrix(body, BODY_PIVOT);
    if (m->asmp.leg_type != RK_LEG_BIPED && pivot && pivot[3][1] < floor) {
      // Moves the splash from the foot toward the pivot, by half the ratio of water depth to pivot
      // height. Water 4 deep under a pivot 10 above the floor gives r = 0.8. The pivot test above
      // keeps the divisor positive, and r never falls below 0.1.
      r = 1.0f - ((floor - water) / (floor - pivot[3][1])) / 2.0f;
      if (r < 0.1f) r = 0.1f;
    }
    if (pivot) {
      at[0] = pivot[3][0] + (p[0] - pivot[3][0]) * r;
      at[2] = pivot[3][2] + (p[2] - pivot[3][2]) * r;
    }
    at[1] = water;
  }
  uint16_t row[3];
  if (!attr_row(mapatrb_GetInfoOrDefault(attribute), kind, row)) return;
  // The foot number is the spread item. A divisor of 4 lets one foot spawn per frame in turn,
  // while 1 lets all of them spawn in each frame.
  if (!spread_frame(foot, row[split_screen() ? 2 : 1])) return;
  spawn_at(magic_number(row[0]), at);
}

void rk_draw_footspark(RkPlayerSt* m, int foot) {
  if (foot < 0 || foot > 1) return;
  RkSfxSt* sfx = RkCtrl_GetSfxHead(m);
  float p[4];
  if (!record_point(&m->obj_mtx[OBJ_FOOT + foot], p)) return;
  float dx = 0.0f, dz = 0.0f;
  // The offset points from the foot's present place back to its last one, so the sparks trail
  // behind the movement. An unknown last place leaves it zero, and the velocity is tried instead.
  if (sfx->feet_known & (1u << foot)) {
    dx = sfx->foot_prev[foot][0] - p[0];
    dz = sfx->foot_prev[foot][2] - p[2];
  }
  // A foot that moved less than 0.3 borrows the reversed velocity of the mech. If that is below
  // 0.2 too, no direction is clear enough and nothing is drawn.
  if (std::sqrt(dx * dx + dz * dz) < 0.3f) {
    dx = -m->velocity[0];
    dz = -m->velocity[2];
    if (std::sqrt(dx * dx + dz * dz) < 0.2f) return;
  }
  static const float ones[4] = {1, 1, 1, 1};
  const float rot[4] = {0.0f, std::atan2(dx, dz), 0.0f, 0.0f};
  DF_MAGIC2_AppearMagic(RKSFX_MAGIC_SPARK, p, rot, ones, 0, nullptr, 0, 0x400);
}

void rk_draw_hover_mapsfx(RkPlayerSt* m, const float (*points)[4], int count) {
  if (m->dead) return;
  const StModel* body = m->body.get();
  const bool in_water = m->floor_height > m->water_height;
  const int attribute = in_water ? body->water_attr : body->floor_attr;
  const float height = in_water ? m->water_height : m->floor_height;
  uint16_t row[3];
  if (!attr_row(mapatrb_GetInfoOrDefault(attribute), m->effect_byte, row)) return;
  const int number = magic_number(row[0]);
  const float reach = rksfx_Reach(m);
  if (number <= 0 || reach < 0.0f) return;
  bool two = split_screen();
  // Outside split screen, sortie types above SORTIE_TEST_RUN with more than three players also use
  // the second divisor.
  if (!two && s_sortie.type > SORTIE_TEST_RUN) two = NowPlayerNum > 3;
  // A point is drawn when its index and FRAME leave the same remainder: with divisor 2, points 0
  // and 1 alternate.
  const int divisor = row[two ? 2 : 1];
  for (int i = 0; i < count; ++i) {
    // d is how far the point lies above the surface. Points up to 1 below it still count, and
    // those higher than the reach are skipped; the effect itself is placed on the surface.
    const float d = height - points[i][1];
    if (d < -1.0f || d > reach || !spread_frame(i, divisor)) continue;
    const float at[4] = {points[i][0], height, points[i][2], 1.0f};
    spawn_at(number, at);
  }
}

// The order matters: boost_flames fills the point list that the ground effects consume, and the
// flames and shields are updated before the later steps use them.
void rksfx_Control(RkPlayerSt* m, uint32_t flags, uint32_t prev) {
  if (FRAME == 0 || !m || !m->inst || !m->body) return;
  RkSfxSt* sfx = RkCtrl_GetSfxHead(m);
  RkEffectSt* e = RkCtrl_GetEffect(m);
  // 1-3.
  if (sfx->landing > 0) --sfx->landing;
  water_entry(m, flags, prev);
  if ((flags & RKSFX_MAIN_BOOST) && !(prev & RKSFX_MAIN_BOOST))
    rkse_PutSeVolDist(m, RKSFX_SOUND_BOOST, RkSe_Param(RKSFX_SE_BOOST_VOLUME),
                      float(RkSe_Param(RKSFX_SE_BOOST_DISTANCE)));
  // 4-10.
  Points pts;
  boost_flames(m, sfx, e, flags, pts);
  rk_draw_hover_mapsfx(m, pts.p, pts.n);
  // 11-15.
  extension(m, e, flags);
  flame_blades(m, sfx, e, flags);
  feet(m, sfx, flags);
  // Sparks need floor attribute 0 and a mech no more than about 0.1 above the floor.
  if ((flags & RKSFX_SKID) && m->body->floor_attr == 0 && m->pos[1] > m->floor_height - 0.1f) {
    rk_draw_footspark(m, 0);
    rk_draw_footspark(m, 1);
  }
  // Must follow the sparks: stored earlier, the positions would equal the current ones and the
  // measured movement would be zero.
  remember_feet(m, sfx);
  left_hand(m, e, flags);
  // 16-20.
  rkrb_Draw(rkrb_Of(m));
  shield_flash(m, sfx, e, prev);
  overlays(m, flags);
  if (!m->dead) smoke(m, sfx);
  RkBlade_UpdateBladeTracer(m);
}
