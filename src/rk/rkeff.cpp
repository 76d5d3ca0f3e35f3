/*
 * Creates, switches, moves and removes the attached effects of one mech: boosters, shields, blades
 * and weapons. Each kind has slots in RkEffectSt that follow the same course: a register call
 * creates the effect on the slot's own matrix, a control call switches it and rewrites that matrix
 * from the part it hangs on, and a free call kills it. rkeff_Init has to come first, because the
 * resources are found through the mech it stores. Booster parameter sets must be filled before
 * rkeff_RegisterBoost, which reads them once while creating the effects.
 */
#include "src/rk/rkeff.h"

#include <climits>
#include <cstring>

#include "src/lib/dfvu0.h"
#include "src/rk/rkptsres.h"
#include "src/sfx/magic.h"

namespace {

// Resource row and definition entry of boost parameter sets 0-3.
constexpr int kSetRow[4] = {4, 3, 9, 7};
// Read in parallel with kSetRow: set 2 takes row 9, entry 1.
constexpr int kSetEntry[4] = {0, 0, 1, 1};
constexpr int kEffectFlagsAttached = 4;
constexpr int kBoostFlagsMirrored = 0x204;
// The mech's index is added, so mech 0 uses effect 508 and mech 1 uses 509.
constexpr int kTrailEffectBase = 508;

RkPartsResSt* res_of(RkEffectSt* e) {
  RkPlayerSt* mech = e->mech.get();
  return mech ? RkCtrl_GetPartsRes(mech) : nullptr;
}

// out := L x S, rows taken as row vectors: the effect sits at the connection offset in the part's
// frame.
void slot_matrix(float out[4][4], const float l[4][4], const float s[4][4]) {
  // Built in a local array so that the output may be one of the inputs. An offset row (1, 0, 0, 1)
  // under an unrotated part at (10, 0, 0) comes out as (11, 0, 0, 1).
  float r[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = l[i][0] * s[0][j] + l[i][1] * s[1][j] + l[i][2] * s[2][j] + l[i][3] * s[3][j];
  std::memcpy(out, r, sizeof r);
}
// Without a connection or its source matrix the output is left alone, so the effect stays where it
// last was.
bool follow(float out[4][4], ObjCMatSt* local) {
  if (!local || !local->source) return false;
  slot_matrix(out, local->local, reinterpret_cast<const float(*)[4]>(local->source.get()));
  return true;
}

int to_int(float v) {
  if (v >= 2147483648.0f) return INT_MAX;
  if (v < -2147483648.0f) return INT_MIN;
  return static_cast<int>(v);
}

// An effect from resource (row, entry) attached to a slot matrix; none without a definition.
void* appear_from_res(RkEffectSt* e, int row, int entry, float (*matrix)[4]) {
  RkPartsResSt* res = res_of(e);
  uint8_t* def = RkPtsRes_GetMagicPtr(res, row, entry);
  if (!def) return nullptr;
  return DF_MAGIC2_AppearBoostPtr(def, RkPtsRes_GetSfxCombHead(res, row), nullptr, matrix, kEffectFlagsAttached);
}

void kill(gptr<void>& effect) {
  if (effect) DF_MAGIC2_Kill(effect.get());
  // Clearing the handle makes a second kill harmless and marks a weapon row as free again.
  effect = nullptr;
}

}  // namespace

int rkeff_Init(RkEffectSt* e, RkPlayerSt* mech) {
  if (!e) return 0;
  // Wipes the handles without killing their effects, so any live ones have to be freed before this
  // is called again.
  std::memset(e, 0, sizeof *e);
  e->mech = mech;
  return 1;
}

void rkeff_SetBoostParam(RkEffectSt* e, int set) {
  if (set < 0 || set > 3) return;
  RkPartsResSt* res = res_of(e);
  const uint8_t* def = RkPtsRes_GetMagicPtr(res, kSetRow[set], kSetEntry[set]);
  // Without a definition the set keeps its earlier values.
  if (!def) return;
  RkBoostDescSt& d = e->set[set].desc[0];
  // The flag is written as one 32-bit 1 over the flag and the effect number.
  const int32_t one = 1;
  std::memcpy(&d.use_def, &one, sizeof one);
  d.def = const_cast<uint8_t*>(def);
  d.comb = RkPtsRes_GetSfxCombHead(res, kSetRow[set]);
  // The arithmetic is on integers and truncates before the conversion to float: 50 and 200 give
  // 100, 33 and 10 give 3. The first factor is signed, so the result can be negative.
  for (int c = 0; c < 4; ++c)
    d.colour[c] = static_cast<float>(static_cast<int>(static_cast<int8_t>(def[228 + c])) * def[140 + c] / 100);
}

void rkeff_CopyBoostColor(RkEffectSt* e, int a, int b) {
  if (a < 0 || a > 3 || b < 0 || b > 3) return;
  // Copies from set b into set a, for both descriptors; the fourth colour component of a keeps its
  // value.
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 3; ++c) e->set[a].desc[k].colour[c] = e->set[b].desc[k].colour[c];
}

int rkeff_RegisterBoost(RkEffectSt* e, int slot, float (*source)[4], ObjCMatSt* local, uint32_t mask, int colour) {
  if (slot < 0 || slot >= RK_BOOST_SLOTS) return 0;
  RkBoostSlotSt& s = e->boost[slot];
  s.intensity = 0.0f;
  s.colour = nullptr;
  s.source = source;
  s.local = local;
  // The effects sit at the identity until the first rkeff_ControlBoost places them.
  std::memcpy(s.mtx, IdentityMtx, sizeof s.mtx);
  // Slots 0-1 use set 0, 2-7 set 1, 8-11 set 2 and the rest set 3.
  const int set = slot < 2 ? 0 : slot < 8 ? 1 : slot < 12 ? 2 : 3;
  const RkBoostSetSt& p = e->set[set];
  for (int i = 0; i < 4; ++i) {
    // Old handles are overwritten, not killed, so a slot in use must go through rkeff_FreeBoost
    // first.
    s.effect[i] = nullptr;
    // A set mask bit leaves that effect out: mask 0x0C creates only effects 0 and 1.
    if (mask & (1u << i)) continue;
    // Effects 0 and 2 share descriptor 0, effects 1 and 3 descriptor 1; the first two get the
    // mirrored flags.
    const RkBoostDescSt& d = p.desc[i & 1];
    const int flags = i < 2 ? kBoostFlagsMirrored : kEffectFlagsAttached;
    s.effect[i] = d.use_def ? DF_MAGIC2_AppearBoostPtr(d.def.get(), d.comb.get(), nullptr, s.mtx, flags)
                            : DF_MAGIC2_AppearBoost(d.number, nullptr, s.mtx, flags);
  }
  if (colour) {
    // All the effects of the slot take the colour of descriptor 0, including those built from
    // descriptor 1.
    const float* c = p.desc[0].colour;
    const int32_t rgba[4] = {to_int(c[0]), to_int(c[1]), to_int(c[2]), to_int(c[3])};
    for (const gptr<void>& fx : s.effect)
      if (fx) DF_MAGIC2_BoostColorChange(fx.get(), rgba);
  }
  return 1;
}

int rkeff_ControlBoost(RkEffectSt* e, int slot, int on) {
  if (slot < 0 || slot >= RK_BOOST_SLOTS) return 0;
  RkBoostSlotSt& s = e->boost[slot];
  if (!s.source || !s.local) return 0;
  slot_matrix(s.mtx, s.local->local, s.source.get());
  for (const gptr<void>& fx : s.effect)
    if (fx) DF_MAGIC2_Boost(fx.get(), on);
  // Effect 0 speaks for the whole slot. If the mask left it out, intensity stays 0 and colour
  // stays null.
  if (void* first = s.effect[0].get()) {
    s.intensity = DF_MAGIC2_GetIntensity(first);
    s.colour = DF_MAGIC2_GetColor(first);
  }
  return 1;
}

void rkeff_FreeBoost(RkEffectSt* e, int slot) {
  if (slot < 0 || slot >= RK_BOOST_SLOTS) return;
  for (gptr<void>& fx : e->boost[slot].effect) kill(fx);
}

// Does no range check, unlike the shield and blade getters, so the caller must pass a valid slot.
RkBoostSlotSt* rkeff_GetBoost(RkEffectSt* e, int slot) { return &e->boost[slot]; }

int rkeff_RegisterShield(RkEffectSt* e, int slot, int row, int entry, ObjCMatSt* local) {
  if (slot < 0 || slot >= RK_SHIELD_SLOTS) return 0;
  RkShieldSlotSt& s = e->shield[slot];
  s.cleared = nullptr;
  // The effect may be null when the resource has no such definition. The slot still counts as
  // registered, and rkeff_ControlShield then does nothing but return 1.
  s.effect = appear_from_res(e, row, entry, s.mtx);
  s.local = local;
  return 1;
}

int rkeff_ControlShield(RkEffectSt* e, int slot, int on) {
  if (slot < 0 || slot >= RK_SHIELD_SLOTS) return 0;
  RkShieldSlotSt& s = e->shield[slot];
  if (s.effect) {
    DF_MAGIC2_Boost(s.effect.get(), on);
    follow(s.mtx, s.local.get());
  }
  return 1;
}

void rkeff_FreeShield(RkEffectSt* e, int slot) {
  if (slot >= 0 && slot < RK_SHIELD_SLOTS) kill(e->shield[slot].effect);
}

RkShieldSlotSt* rkeff_GetShield(RkEffectSt* e, int slot) {
  return slot >= 0 && slot < RK_SHIELD_SLOTS ? &e->shield[slot] : nullptr;
}

int rkeff_RegisterBlade(RkEffectSt* e, int slot, int row, int entry, ObjCMatSt* local) {
  if (slot < 0 || slot >= RK_BLADE_SLOTS) return 0;
  RkBladeSlotSt& s = e->blade[slot];
  s.effect = appear_from_res(e, row, entry, s.mtx);
  s.local = local;
  s.state = 0;
  s.id = -1;
  s.trail = nullptr;
  s.hold = 0;
  // Only the first two slots get a trail, which takes its colour from the blade effect when both
  // exist.
  if (slot < 2) {
    const int index = e->mech ? e->mech->index : 0;
    void* trail = DF_MAGIC2_AppearBoost(kTrailEffectBase + index, nullptr, s.mtx, 0);
    s.trail = trail;
    const uint8_t* bytes = s.effect ? DF_MAGIC2_GetColorBytes(s.effect.get()) : nullptr;
    float* colour = trail ? DF_MAGIC2_GetColor(trail) : nullptr;
    if (bytes && colour)
      for (int c = 0; c < 4; ++c) colour[c] = static_cast<float>(bytes[c]);
  }
  return 1;
}

int rkeff_ControlBlade(RkEffectSt* e, int slot, int on) {
  if (slot < 0 || slot >= RK_BLADE_SLOTS) return 0;
  RkBladeSlotSt& s = e->blade[slot];
  // Unlike a shield, a blade is not even switched while its source matrix is missing.
  if (s.effect && s.local && s.local->source) {
    DF_MAGIC2_Boost(s.effect.get(), on);
    follow(s.mtx, s.local.get());
  }
  if (s.trail) {
    // The trail burns while the hold lasts, counted down after each switched-off call.
    if (on) s.hold = RKEFF_TRAIL_HOLD;
    // Read before the countdown, so a hold of 3 keeps the trail lit for three switched-off calls
    // and dark from the fourth.
    const int lit = s.hold > 0;
    if (!on && s.hold > 0) --s.hold;
    DF_MAGIC2_Boost(s.trail.get(), lit);
  }
  return 1;
}

void rkeff_AppearBlade(RkEffectSt* e, int slot) {
  if (slot >= 0 && slot < RK_BLADE_SLOTS) e->blade[slot].state = 0;
}

void rkeff_FreeBlade(RkEffectSt* e, int slot) {
  if (slot < 0 || slot >= RK_BLADE_SLOTS) return;
  kill(e->blade[slot].effect);
  kill(e->blade[slot].trail);
}

RkBladeSlotSt* rkeff_GetBlade(RkEffectSt* e, int slot) {
  return slot >= 0 && slot < RK_BLADE_SLOTS ? &e->blade[slot] : nullptr;
}

int rkeff_RegisterWeapon(RkEffectSt* e, int row, int entry, ObjCMatSt* local) {
  for (int r = 0; r < RK_WEAPON_ROWS; ++r) {
    RkWeaponRowSt& w = e->row[r];
    // A row is taken only while it holds an effect, so one registered without a definition is
    // handed out again.
    if (w.effect) continue;
    w.effect = appear_from_res(e, row, entry, w.mtx);
    w.word = 0;
    w.local = local;
    return r;
  }
  // Returned when every row is taken; row numbers start at 0, so 0 is no failure value here.
  return 255;
}

int rkeff_ControlWeapon(RkEffectSt* e, int row, int on) {
  if (row < 0 || row >= RK_WEAPON_ROWS) return 0;
  RkWeaponRowSt& w = e->row[row];
  // An empty row is no error: 0 is returned only for a row out of range.
  if (!w.effect) return 1;
  DF_MAGIC2_Boost(w.effect.get(), on);
  follow(w.mtx, w.local.get());
  return 1;
}

int rkeff_FreeWeapon(RkEffectSt* e, int row) {
  if (row < 0 || row >= RK_WEAPON_ROWS) return 0;
  kill(e->row[row].effect);
  return 1;
}
