/*
 * Storage for the four mech records and the instance block paired with each, plus the functions
 * through which they are read and changed. RkInst_Init has to run first for a slot: it clears both
 * halves and sets the pointers that the accessors then follow. Working blocks are reached through
 * the record's control block or its instance pointer, and a state inside a block can be traced
 * back to its mech by address. Display calls leave request bits on the record, while revival
 * resets life, state, action and ammunition in a fixed order.
 */
#include "src/rk/rkctrl.h"

#include <cfloat>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/gfx/model.h"
#include "src/rk/rkact.h"
#include "src/rk/rkgaze.h"
#include "src/stage/stage.h"

alignas(16) RkPlayerSt g_rk[RK_SLOTS_MAX];
// Entry n belongs to g_rk[n]; RkInst_OwnerOf relies on the two arrays sharing their index.
alignas(16) RkInstMemSt s_rkinstantMemory[RK_SLOTS_MAX];
uint8_t RkOptFlag[4];
RkSubInfoSt RkSubInfo;

namespace {
bool slot_ok(int n) { return n >= 0 && n < RK_SLOTS_MAX; }
// No null check: the mech must be non-null, and the result is null until RkInst_Init has stored
// the block.
RkInstMemSt* inst(RkPlayerSt* mech) { return mech->inst.get(); }
// Effect request bits of the small display calls.
constexpr uint32_t EFFECT_BACK_BOOST = 0x01, EFFECT_LEG_BOOST = 0x02, EFFECT_FOOT_SPARK = 0x04;
constexpr uint32_t EFFECT_BLADE0 = 0x08, EFFECT_BLADE1 = 0x10;
constexpr int HIDE_BOOST_LAST = 16, HIDE_END = 22, HIDE_BLADE_BASE = 15;
constexpr int SPARE_RIGHT_SLOT = 12, SPARE_LEFT_SLOT = 13;
constexpr int SPARE_RIGHT_POSITION = 14, SPARE_LEFT_POSITION = 15;
constexpr uint8_t CORE_FUNC_SPARE = 0x04;
constexpr uint8_t SPECIAL_GAZE = 3;
constexpr int SHIELD_OBJECT_FIRST = 5, SHIELD_OBJECT_LAST = 8;
constexpr uint8_t EXT_KIND_NONE = 17;
}  // namespace

void RkInst_Init(int n) {
  if (!slot_ok(n)) return;
  RkPlayerSt& rk = g_rk[n];
  RkInstMemSt& m = s_rkinstantMemory[n];
  // The assembly, body pointer and placement lie in this record and are wiped too, so they have to
  // be filled in after this call.
  std::memset(&rk, 0, sizeof rk);
  std::memset(&m, 0, sizeof m);
  // Each state's head points at its own storage.
  RkPartsAreaSt& p = m.parts;
  // These pointers lead back into the same block, so a bytewise copy of a block would still point
  // at the storage of the one it came from.
  p.eo.priv = &p.eo_priv;
  p.ext.work = &p.ext_work;
  p.lgun.state = &p.lgun_state;
  p.lgun_state.slot.params = &p.lgun_state.weapon;
  m.uidev.priv = &m.uidev.priv_storage;
  // Has to follow the zeroing above, which would wipe any links made earlier.
  rkact_LinkBlock(m.act);
  RkBlockListSt& l = m.list;
  l.effect = &m.effect;
  l.uidev = &m.uidev;
  l.se = &m.se;
  l.sfx = m.sfx;
  l.act = m.act;
  l.weapon = m.weapon;
  l.parts = &m.parts;
  l.parts_res = &m.parts_res;
  l.parts_destroy = &m.parts_destroy;
  // Copied from the list, so the list must be filled first. The parts and parts_destroy entries
  // are left out; parts are reached through rk.inst instead.
  m.ctrl = {l.effect, l.uidev, l.se, l.sfx, l.act, l.weapon, l.parts_res};
  rk.inst = &m;
  rk.ctrl = &m.ctrl;
}

int RkCtrl_GetPilotVoice(int* kind, int* variant) {
  // On 0 the two outputs are left untouched, so the caller must not read them.
  if (!g_rk[0].body) return 0;
  *kind = 0;
  *variant = 0;
  return 1;
}

int RkSubInfo_GetScriptCounter() { return RkSubInfo.scriptCounter; }

// The accessors that go through ctrl check nothing: mech and its control block must both exist.
RkEffectSt* RkCtrl_GetEffect(RkPlayerSt* mech) { return static_cast<RkEffectSt*>(mech->ctrl->effect.get()); }
RkUidevSt* RkCtrl_GetUidev(RkPlayerSt* mech) { return static_cast<RkUidevSt*>(mech->ctrl->uidev.get()); }
RkSeSt* RkCtrl_GetSe(RkPlayerSt* mech) { return static_cast<RkSeSt*>(mech->ctrl->se.get()); }
void* RkCtrl_GetSfx(RkPlayerSt* mech) { return mech->ctrl->sfx.get(); }
void* RkCtrl_GetAct(RkPlayerSt* mech) { return mech->ctrl->act.get(); }
RkPartsResSt* RkCtrl_GetPartsRes(RkPlayerSt* mech) { return static_cast<RkPartsResSt*>(mech->ctrl->parts_res.get()); }
void* RkInst_GetPartsGaze(RkPlayerSt* mech) { return inst(mech)->parts.gaze; }
void* RkInst_GetPartsSlow(RkPlayerSt* mech) { return inst(mech)->parts.slow; }
void* RkCtrl_GetPartsSlow(RkPlayerSt* mech) { return RkInst_GetPartsSlow(mech); }
void* RkInst_GetPartsOpc(RkPlayerSt* mech) { return inst(mech)->parts.opc; }
void* RkInst_GetPartsOb(RkPlayerSt* mech) { return inst(mech)->parts.ob; }
void* RkCtrl_GetPartsOb(RkPlayerSt* mech) { return RkInst_GetPartsOb(mech); }
RkPartsEoSt* RkInst_GetPartsEo(RkPlayerSt* mech) { return &inst(mech)->parts.eo; }
// Unlike the RkInst_ form, this accepts a null mech or one without an instance block and gives
// null. The Eo, Ext and Lgun getters do so; the other RkCtrl_GetParts... getters forward
// unchecked.
RkPartsEoSt* RkCtrl_GetPartsEo(RkPlayerSt* mech) { return mech && mech->inst ? RkInst_GetPartsEo(mech) : nullptr; }
RkPartsExtSt* RkInst_GetPartsExt(RkPlayerSt* mech) { return &inst(mech)->parts.ext; }
RkPartsExtSt* RkCtrl_GetPartsExt(RkPlayerSt* mech) { return mech && mech->inst ? RkInst_GetPartsExt(mech) : nullptr; }
RkPartsLgunSt* RkInst_GetPartsLgun(RkPlayerSt* mech) { return &inst(mech)->parts.lgun; }
RkPartsLgunSt* RkCtrl_GetPartsLgun(RkPlayerSt* mech) {
  return mech && mech->inst ? RkInst_GetPartsLgun(mech) : nullptr;
}
void* RkInst_GetPartsRblade(RkPlayerSt* mech) { return inst(mech)->parts.rblade; }
void* RkCtrl_GetPartsRblade(RkPlayerSt* mech) { return RkInst_GetPartsRblade(mech); }
void* RkInst_GetPartsBlade(RkPlayerSt* mech) { return inst(mech)->parts.blade; }
void* RkCtrl_GetPartsBlade(RkPlayerSt* mech) { return RkInst_GetPartsBlade(mech); }
RkPlayerParamSt* RkInst_GetAllPartsParam(RkPlayerSt* mech) { return &inst(mech)->parts.param; }
RkDestroyInfoSt* rkrgun_GetDestroyInfo(RkPlayerSt* mech) { return &inst(mech)->head.destroy_rgun; }
RkDestroyInfoSt* rkbkwep_GetDestroyInfo(RkPlayerSt* mech, int side) {
  return &inst(mech)->head.destroy_back[side != 0 ? 0 : 1];
}
RkDestroyInfoSt* rkshield_GetDestroyInfo(RkPlayerSt* mech) { return &inst(mech)->head.destroy_shield; }

// Judged by armour points alone, not by the dead byte; a slot outside 0..3 counts as not alive.
int RkCtrl_IsAlive(int n) { return slot_ok(n) && g_rk[n].ap > 0 ? 1 : 0; }
float RkCtrl_GetApRate(int n) {
  if (!slot_ok(n)) return 0.0f;
  return vu0_fdiv(float(g_rk[n].ap), float(g_rk[n].asmp.max_ap));
}
int RkCtrl_IsCharging(const RkPlayerSt* mech) { return mech->state & RK_STATE_CHARGING ? 1 : 0; }
// Reads the storage directly; RkInst_Init points priv at this same storage, so both routes see one
// mode.
int RkCtrl_IsAnalog(RkPlayerSt* mech) { return RkCtrl_GetUidev(mech)->priv_storage.mode == 1 ? 1 : 0; }
int RkCtrl_IsSelfExceptSlow(RkPlayerSt* mech) { return inst(mech)->head.slow_active; }
int RkCtrl_IsGazeLock(RkPlayerSt* mech) { return inst(mech)->head.gaze_lock; }
void RkCtrl_SetGazeLock(RkPlayerSt* mech, int flag) { inst(mech)->head.gaze_lock = uint8_t(flag); }
void RkCtrl_NotifyControlPolyG(RkPlayerSt* mech, int flag) { inst(mech)->head.polyg = uint8_t(flag); }
// Stores just 0 or 1, whereas the two setters above keep the low byte of the flag.
void RkCtrl_SetDeadPause(RkPlayerSt* mech, int flag) { inst(mech)->head.dead_pause = flag != 0; }
// Adds to the bits already requested, so one caller does not cancel another's request.
void RkCtrl_ForceAppearEffect(RkPlayerSt* mech, uint32_t bits) { inst(mech)->head.forced_effect |= bits; }
void RkCtrl_SetSpecialFlag(RkPlayerSt* mech, uint16_t bits, int on) {
  // Other flags are kept: clearing 0x0004 from 0x0005 leaves 0x0001.
  mech->special = on ? uint16_t(mech->special | bits) : uint16_t(mech->special & ~bits);
}
void RkCtrl_SetNoDeestroyParts(int mech, int on) {
  if (slot_ok(mech)) RkCtrl_SetSpecialFlag(&g_rk[mech], RK_SPECIAL_NO_DESTROY_PARTS, on);
}
void RkCtrl_SetNoBoostEnergy(RkPlayerSt* mech, int on) { RkCtrl_SetSpecialFlag(mech, RK_SPECIAL_NO_BOOST_ENERGY, on); }
void RkCtrl_SetHalfBoostEnergy(RkPlayerSt* mech, int on) {
  RkCtrl_SetSpecialFlag(mech, RK_SPECIAL_HALF_BOOST_ENERGY, on);
}
void RkCtrl_ClearAreaoveredFlag(int n) {
  if (slot_ok(n)) g_rk[n].out_of_area = 0;
}
int RkCtrl_GetDmgForEnemy(int n) {
  return slot_ok(n) && g_rk[n].inst ? g_rk[n].inst->head.dmg_enemy : 0;
}
int RkCtrl_GetDmgForRk(int n, int m) {
  return slot_ok(n) && slot_ok(m) && g_rk[n].inst ? g_rk[n].inst->head.dmg_rk[m] : 0;
}
// A spare is fitted when the assembly names a part at its position.
int RkCtrl_IsExistSpareWep(RkPlayerSt* mech, int slot) {
  // Masking out bit 1 folds each pair of slots onto one position: 12 and 14 give position 14, 13
  // and 15 give position 15, and other slots give -1.
  const int position = (slot & ~2) == SPARE_LEFT_SLOT    ? SPARE_LEFT_POSITION
                       : (slot & ~2) == SPARE_RIGHT_SLOT ? SPARE_RIGHT_POSITION
                                                         : -1;
  const uint8_t* a = mech->asmp.asm_record.get();
  if (position < 0 || !a) return 0;
  uint16_t id;
  // Ids are two bytes each, so position 14 is read at byte 28. The copy avoids assuming that the
  // byte record is aligned for a 16-bit read.
  std::memcpy(&id, a + 2 * position, 2);
  return id != 0 ? 1 : 0;
}
int RkCtrl_IsSpareWepFuncCore(RkPlayerSt* mech) {
  return RkInst_GetAllPartsParam(mech)->core.b.c.func & CORE_FUNC_SPARE ? 1 : 0;
}
StWeaponLockManage* RkCtrl_GetGazeLockMng(RkPlayerSt* mech) {
  // Both conditions are needed: the assembly must carry this special kind and the lock must be
  // switched on; otherwise callers get null.
  if (mech->asmp.special_kind != SPECIAL_GAZE || !RkCtrl_IsGazeLock(mech)) return nullptr;
  return RkGaze_GetLockMng(static_cast<RkGazeSt*>(RkInst_GetPartsGaze(mech)));
}

void rkshield_SetAnimGroup(RkPlayerSt* mech, int flag) {
  StModel* body = mech->body.get();
  ObjectSt* o = body ? body->objects.get() : nullptr;
  if (!o) return;
  // Touches objects 5 to 8 but stops at the model's object count, so a model of 7 objects changes
  // 5 and 6 only. The values 8 and 9 differ in bit 0, which a nonzero flag sets.
  for (int i = SHIELD_OBJECT_FIRST; i <= SHIELD_OBJECT_LAST && i < body->obj_num; ++i)
    o[i].group_bits = flag == 0 ? 8 : 9;
}

void RkCtrl_DispBlade(RkPlayerSt* mech, int blade, float length) {
  if (blade != 0 && blade != 1) return;
  // Only blades 0 and 1 have a request bit; the effect block's further blade slots are not
  // reachable here.
  RkCtrl_GetEffect(mech)->blade[blade].length = length;
  mech->effect_req |= blade == 0 ? EFFECT_BLADE0 : EFFECT_BLADE1;
}
void RkCtrl_DispFootSpark(RkPlayerSt* mech) {
  // Ignored for every other leg type.
  if (mech->asmp.leg_type == RK_LEG_BIPED) mech->effect_req |= EFFECT_FOOT_SPARK;
}
void RkCtrl_DispLegBoostFire(RkPlayerSt* mech) {
  mech->effect_req |= EFFECT_LEG_BOOST;
  mech->effect_byte = 2;
}
void RkCtrl_DispBackBoostFire(RkPlayerSt* mech) {
  // Requests are ORed together, so back and leg fire can both be asked for; both set the same
  // effect_byte.
  mech->effect_req |= EFFECT_BACK_BOOST;
  mech->effect_byte = 2;
}

int RkCtrl_EnumHideBooster(RkPlayerSt* mech, int* cursor, void** out) {
  // Cursors 0 to 16 walk the boosters two effects per slot, so 5 is boost[2].effect[1] and 16 is
  // boost[8].effect[0]. Cursors 17 to 21 give blade[2] to blade[6].
  const int c = *cursor;
  if (!mech || !mech->ctrl || c < 0 || c >= HIDE_END) return 0;
  const RkEffectSt* e = RkCtrl_GetEffect(mech);
  *out = c <= HIDE_BOOST_LAST ? e->boost[c / 2].effect[c & 1].get() : e->blade[c - HIDE_BLADE_BASE].effect.get();
  *cursor = c + 1;
  // The effect written may itself be null, so the caller checks *out as well as the return value.
  // On 0 neither *out nor *cursor changes.
  return 1;
}

int RkCtrl_IsArriveDmy(int n, int marker, int kind) {
  if (!slot_ok(n)) return 0;
  const StageMarkerSt* k = STAGE_GetMakerPointer(marker);
  if (!k || k->kind != kind) return 0;
  const float* p = g_rk[n].pos;
  // lo and hi are offsets from the marker's position and both ends count as inside: position 100
  // with -5 and 5 accepts 95 to 105. All three axes must pass.
  for (int a = 0; a < 3; ++a)
    if (!(k->pos[a] + k->lo[a] <= p[a] && p[a] <= k->pos[a] + k->hi[a])) return 0;
  return 1;
}

namespace {
void refill(_weapon_st* w) {
  if (w) w->ammo = w->magazine;
}
}  // namespace

int RkCtrl_ReviveForEnemy(int n) {
  // The result is 1 even for a bad slot, so it does not tell whether a mech was revived.
  if (!slot_ok(n)) return 1;
  RkPlayerSt* m = &g_rk[n];
  m->ap = m->asmp.max_ap;
  m->dead = 0;
  if (StModel* body = m->body.get()) body->disp_flags &= uint16_t(~MODEL_DISP_HIDDEN);
  // Drops every state bit at once, including control off, invulnerable and overheat.
  m->state = 0;
  m->effect_req = 0;
  m->area_state = 0;
  m->shield_up = 0;
  m->death_counter = 0;
  RkWep_InitAllWeapons(m);
  // Action 0 is set and then run once here, after the state and requests above were cleared, so it
  // starts from the reset values.
  RK_SetAction(m, 0);
  RkAct_Exec(m);
  // Refilling comes after RkWep_InitAllWeapons, so the full counts written here are the ones that
  // stand.
  for (_weapon_st& w : m->asmp.weapon) refill(&w);
  // The extension's rounds are kept in the assembly's weapon record, not in the extension state.
  if (const RkPartsExtSt* ext = RkCtrl_GetPartsExt(m); ext && ext->kind != EXT_KIND_NONE) refill(&m->asmp.ext_weapon);
  RkPartsEoSt* eo = RkCtrl_GetPartsEo(m);
  if (rkeo_IsShellType(eo)) {
    _weapon_st* w = rkeo_GetWeapon(eo);
    refill(w);
    // The shell count is held apart from the weapon's ammo, so both have to be reset.
    if (w) eo->shells = w->magazine;
  }
  // Only a carried left-hand gun holds rounds.
  if (RkPartsLgunSt* g = RkCtrl_GetPartsLgun(m); g && (g->flags & 1)) refill(RkLgun_GetWeaponData(g));
  return 1;
}

// ---- what the game kernel reads ----
RkPlayerSt* RkCtrl_GetPlayer(int slot) { return slot_ok(slot) ? &g_rk[slot] : nullptr; }
float RkCtrl_GetHeight(const RkPlayerSt* mech) { return mech ? mech->height : 0.0f; }
int32_t RkCtrl_GetAP(const RkPlayerSt* mech) { return mech ? mech->ap : 0; }
int32_t RkCtrl_GetMaxAP(const RkPlayerSt* mech) { return mech ? mech->asmp.max_ap : 0; }
int RkCtrl_GetWeaponNum(const RkPlayerSt* mech) {
  if (!mech) return 0;
  // Capped at 4, the size of the weapon array; RkCtrl_GetWeapon uses this count as its index
  // limit.
  return mech->asmp.weapon_count < RK_WEAPON_SLOTS ? mech->asmp.weapon_count : RK_WEAPON_SLOTS;
}
RkWeaponSt* RkCtrl_GetWeapon(RkPlayerSt* mech, int i) {
  if (!mech || i < 0 || i >= RkCtrl_GetWeaponNum(mech)) return nullptr;
  return mech->weapon[i].params.get();
}
RkPlayerSt* RkInst_OwnerOf(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (int n = 0; n < RK_SLOTS_MAX; ++n) {
    const auto* lo = reinterpret_cast<const uint8_t*>(&s_rkinstantMemory[n]);
    // The end is exclusive, so an address on a block boundary belongs to the later block. A
    // pointer into g_rk itself, such as an assembly weapon, finds no owner and gives null.
    if (b >= lo && b < lo + sizeof(RkInstMemSt)) return &g_rk[n];
  }
  return nullptr;
}
// The left-hand kind of the owning mech's assembly.
int RkLgun_GetType(const RkLgunSt* lgun) {
  // The owner is found from the address, so this must be the state inside an instance block; a
  // copy held elsewhere yields 0.
  const RkPlayerSt* m = lgun ? RkInst_OwnerOf(lgun) : nullptr;
  return m ? m->asmp.left_hand_kind : 0;
}
int RkWep_GetKind(const RkWeaponSt* w) { return w->kind; }
uint32_t RkWep_GetFlags(const RkWeaponSt* w) { return w->hit[0]; }
int32_t RkWep_GetPrice(const RkWeaponSt* w) { return w->cost; }
int32_t RkWep_GetCapacity(const RkWeaponSt* w) { return w->magazine; }
int32_t RkWep_GetRemaining(const RkWeaponSt* w) { return w->ammo; }
namespace {
const _weapon_st* ext_weapon(const RkExtSt* ext) {
  // The extension state does not hold its weapon data, so the owning mech is looked up first.
  // Without an owner, the four getters that use this return 0.
  const RkPlayerSt* m = RkInst_OwnerOf(ext);
  return m ? &m->asmp.ext_weapon : nullptr;
}
}  // namespace
// Reads the state directly, so ext must not be null here, unlike in the getters below.
int RkExt_GetKind(const RkExtSt* ext) { return ext->kind; }
uint32_t RkExt_GetFlags(const RkExtSt* ext) { return ext_weapon(ext) ? ext_weapon(ext)->hit[0] : 0; }
int32_t RkExt_GetPrice(const RkExtSt* ext) { return ext_weapon(ext) ? ext_weapon(ext)->cost : 0; }
int32_t RkExt_GetCapacity(const RkExtSt* ext) { return ext_weapon(ext) ? ext_weapon(ext)->magazine : 0; }
int32_t RkExt_GetRemaining(const RkExtSt* ext) { return ext_weapon(ext) ? ext_weapon(ext)->ammo : 0; }

// ---- sortie set-up ----
StModel* RkCtrl_GetBodyModel(int mech) { return slot_ok(mech) ? g_rk[mech].body.get() : nullptr; }
// The placement: position then rotation, four floats each.
void RkCtrl_SetPlacement(int mech, const uint8_t* placement) {
  if (!slot_ok(mech) || !placement) return;
  // Needs 32 readable bytes. Only pos and rot change: the previous position and rotation and the
  // velocity keep their old values.
  std::memcpy(g_rk[mech].pos, placement, 16);
  std::memcpy(g_rk[mech].rot, placement + 16, 16);
}
