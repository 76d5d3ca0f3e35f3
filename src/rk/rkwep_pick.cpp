/*
 * Moves weapons and left-hand parts between a mech's mounts and items on the stage, and brings
 * carried spares into an emptied hand. A removal gathers the part's id, ammo, durability and
 * effect into a block, passes it with the models to a new item, then clears the mount. A pickup
 * checks the block, finds a free mount and rebuilds weapon record, models and durability from it;
 * a spare takes the same path with a block built from the mech's own parameters. The asmp record,
 * the part_model array and the weapon_sel bytes are shared state that must agree on what is
 * mounted.
 */
#include "src/rk/rkwep_pick.h"

#include <cstddef>
#include <cstring>

#include "src/gfx/model.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkact.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkblade.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkeff.h"
#include "src/rk/rkloader.h"
#include "src/rk/rkptsdstry.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rkse.h"
#include "src/rk/rktune.h"
#include "src/rk/rkwep_lgun.h"
#include "src/rk/rkwep_rblade.h"
#include "src/sfx/effects.h"
#include "src/sfx/magic.h"

namespace {
// Indices into both asmp.part (parameter block) and asmp.asm_parts (part id). For the arm and back
// positions the two are set and cleared together, because pickup tests the pointer while a drop
// reads the id.
constexpr int POS_BACK_R = 10, POS_BACK_L = 11, POS_ARM_R = 12, POS_ARM_L = 13, POS_SPARE_R = 14, POS_SPARE_L = 15;
// Part models of the mech record.
enum : int { PM_BACK_L = 0, PM_BACK_R = 1, PM_HAND_L = 4, PM_HAND_R = 5 };
// Weapon mounts.
constexpr uint8_t MOUNT_RH = 1, MOUNT_LH = 2, MOUNT_RB = 4, MOUNT_LB = 5, MOUNT_BB = 6, MOUNT_IN = 7;
// Weapon positions of the mounts.
constexpr uint8_t WPOS_RH = 0, WPOS_LB = 1, WPOS_RB = 2, WPOS_BB = 4;
// Part-resource rows.
constexpr int ROW_RH = 5, ROW_LH = 6, ROW_RB = 7, ROW_LB = 8, ROW_SPARE_R = 11, ROW_SPARE_L = 12;
// Mount matrices of the mech record.
constexpr int MTX_BACK_L = 0, MTX_BACK_R = 1, MTX_HAND_L = 4, MTX_HAND_R = 5;
constexpr int MAGIC_EMPTY_MOUNT = 2, MAGIC_MODE = 4;
constexpr int VOLUME = 127;
constexpr float RANGE = 2500.0f;
// Body objects of the arms; group 64 marks the cannon pose.
constexpr int ARM_OBJECT_L = 5, ARM_OBJECT_R = 9;
constexpr uint8_t CANNON_POSE_GROUP = 64;
// Values of asmp.left_hand_kind. The kinds below LH_SHIELD, 0 and 1, take the blade path, and
// LH_NONE marks a bare left arm.
constexpr uint8_t LH_NONE = 4, LH_SHIELD = 2, LH_GUN = 3;
constexpr int LEFT_LABEL_SLOT = 4;
constexpr uint16_t ASM_BACK_BOOSTER = 0x200;
constexpr int BOOST_BACK_R = 12, BOOST_BACK_L = 13;

RkPartsResSt* res(RkPlayerSt* m) { return RkCtrl_GetPartsRes(m); }
void clear_row(RkPlayerSt* m, int row) { RkPtsRes_ReRegisterWsfx(res(m), row, nullptr); }
void mount_magic(RkPlayerSt* m, int mtx) { DF_MAGIC2_AppearMagicOCMP(MAGIC_EMPTY_MOUNT, &m->obj_mtx[mtx], MAGIC_MODE); }
void sound(RkPlayerSt* m, int n) { rkse_PutSeVolDist(m, n, VOLUME, RANGE); }
void hide(StModel* model) {
  if (model) model->disp_flags |= MODEL_DISP_HIDDEN;
}
StModel* pm(RkPlayerSt* m, int i) { return m->part_model[i].get(); }
// A missing body, or an object number past the end of the model, counts as not in the pose, so the
// pickup is not refused on that ground.
bool arm_in_cannon_pose(RkPlayerSt* m, int object) {
  StModel* b = m->body.get();
  if (!b || !b->objects || object >= b->obj_num) return false;
  return b->objects.get()[object].group_bits == CANNON_POSE_GROUP;
}
int view_of(RkPlayerSt* m) { return m->index; }
// The weight (and what follows from it) re-derived from the parts the mech now carries.
void reweigh(RkPlayerSt* m) {
  // Without assembled parameters there is nothing to derive the weight from, so the old value
  // stays. Call it after asmp.part has changed, since the result follows from the parts carried at
  // that moment.
  if (m->asmp.asm_params) RkAsm_CalcWeightEx(&m->asmp);
}

// ---- item blocks: only blocks a removal wrote, naming mounts and parts of the tables ----
// The part parameter block at `p` when it is the block of `member` of some mech's parameters.
bool is_part_block(const void* p, size_t member) {
  // Compares addresses only and never reads through p, so it can be asked about a pointer that
  // came out of item data. The block may belong to a different mech than the one picking up.
  for (RkInstMemSt& im : s_rkinstantMemory)
    if (p == reinterpret_cast<const uint8_t*>(&im.parts.param) + member) return true;
  return false;
}
// Checks a copied block before anything in it is used. The kinds accepted are right hand, left
// back and both backs; a right-back weapon never appears as such, because removal rewrites it to
// left back.
bool weapon_block_ok(const ItemWeaponBlockSt& b) {
  const void* p = b.params.get();
  switch (b.kind) {
    case MOUNT_RH:
      if (b.position != WPOS_RH) return false;
      // A right-hand weapon may have started as the arm part or as the spare, so either member is
      // a valid origin.
      if (!is_part_block(p, offsetof(RkPlayerParamSt, arm_right)) &&
          !is_part_block(p, offsetof(RkPlayerParamSt, spare_right)))
        return false;
      break;
    case MOUNT_LB:
      if (b.position != WPOS_LB) return false;
      // A left-back block can point at back[0] as well, since a weapon dropped from the right back
      // is stored as a left-back one but keeps its own parameters.
      if (!is_part_block(p, offsetof(RkPlayerParamSt, back[0])) &&
          !is_part_block(p, offsetof(RkPlayerParamSt, back[1])))
        return false;
      break;
    case MOUNT_BB:
      if (b.position != WPOS_BB || !is_part_block(p, offsetof(RkPlayerParamSt, back[0]))) return false;
      break;
    default: return false;
  }
  // The id is read through p only here, after the switch has matched p to a known parameter block.
  // It must equal the carried id, so a block whose parameters have since been replaced by another
  // part is refused.
  return b.carried_id != 0 && static_cast<const RkPartCommonSt*>(p)->id == b.carried_id && b.weapon_id != 0;
}
// Same order as for weapons: the pointer is matched first and read last. LH_NONE fails the type
// test, because an item must carry a real part.
bool left_block_ok(const ItemLeftHandBlockSt& b) {
  const void* p = b.params.get();
  if (b.position != RKWEP_ITEM_LH_POSITION || b.lh_type > LH_GUN) return false;
  if (!is_part_block(p, offsetof(RkPlayerParamSt, arm_left)) &&
      !is_part_block(p, offsetof(RkPlayerParamSt, spare_left)))
    return false;
  return b.part_id != 0 && static_cast<const RkPartCommonSt*>(p)->id == b.part_id;
}
// The record of an item in use whose block a removal wrote.
ItemInfoSt* block_item(int item) {
  // Item numbers start at 1, hence ItemStat[item - 1]. The record is looked up first, so a number
  // without a record never reaches the array. An item without a first model is refused too, since
  // the pickup would have nothing to mount.
  ItemInfoSt* r = DF_ITM_GetDataAddr(item);
  if (!r || !ItemStat[item - 1] || r->kind != RKWEP_ITEM_BLOCK || !r->model) return nullptr;
  return r;
}

// A dropped item carrying the block; the item number or -1.
int drop(RkPlayerSt*, StModel* a, StModel* b, uint8_t kind, const void* block, size_t bytes, int label) {
  // A part hidden on the mech must be visible as an item, so the flag is cleared before the item
  // is made. Either model may be null.
  for (StModel* model : {a, b})
    if (model) model->disp_flags &= uint16_t(~MODEL_DISP_HIDDEN);
  const int item = DF_ITM_New(nullptr, nullptr, a, b, 0.0f, RKWEP_ITEM_BLOCK);
  ItemInfoSt* r = item > 0 ? DF_ITM_GetDataAddr(item) : nullptr;
  if (!r) return -1;
  // The kind byte is what RkWep_PickUpWeapon later dispatches on, and data receives a plain byte
  // copy of the block that the pickup copies back out.
  r->kind_byte = kind;
  std::memcpy(r->data, block, bytes);
  DF_ITM_SetString(item, label);
  return item;
}

// Steps the target forward past emptied slots (and the second-trigger weapon); back at the old
// target nothing else can be taken.
void reselect(RkPlayerSt* m) {
  // With three slots, target 1 and slot 2 emptied, the walk tries 2, skips it and settles on 0.
  // The modulo on the old target keeps a stale value inside the slot count.
  uint8_t* sel = m->weapon_sel;
  const int count = RkCtrl_GetWeaponNum(m);
  if (count < 2) {
    sel[WEP_SEL_SELECTED] = sel[WEP_SEL_TARGET] = 0;
    return;
  }
  const int old = sel[WEP_SEL_TARGET] % count;
  int t = old;
  for (;;) {
    t = (t + 1) % count;
    if (t == old) {
      sel[WEP_SEL_SELECTED] = sel[WEP_SEL_TARGET] = 0;
      return;
    }
    const _weapon_st* w = m->weapon[t].params.get();
    if (!w || w->position == WEP_POS_EMPTIED) continue;
    // An inside weapon is passed over only while a second-trigger slot is assigned; otherwise it
    // can be selected like the others.
    if (w->position == WEP_POS_INSIDE && sel[WEP_SEL_SECOND] != WEP_NO_SLOT) continue;
    break;
  }
  sel[WEP_SEL_TARGET] = uint8_t(t);
  // Leaves the switch as a request. The arm blade's idle step, for one, starts no swing while this
  // byte is set.
  sel[WEP_SEL_CHANGE] = 1;
}

RkDestroyInfoSt* back_info(RkPlayerSt* m, uint8_t mount) {
  return mount == MOUNT_RB ? rkbkwep_GetDestroyInfo(m, 1) : rkbkwep_GetDestroyInfo(m, 0);
}
}  // namespace

// Charges the player's mech for rounds fired in a mission. With magazine 10, ammo 4 and cost 50, 6
// * 50 = 300 is added to the ammunition cost. Weapons without a magazine or without the shell flag
// cost nothing here, and neither does one holding more rounds than its magazine.
void RkWep_SettleShell(RkPlayerSt* m, _weapon_st* w) {
  if (!m || !w || s_sortie.type != SORTIE_MISSION || m->index != 0) return;
  if (w->magazine == 0 || !(w->hit[0] & WEAPON_HIT_SHELLS) || w->magazine < w->ammo) return;
  // The product and the sum are formed in 64 bits and capped at INT32_MAX, so a large bill cannot
  // wrap to a negative cost.
  const int64_t add = int64_t(w->magazine - w->ammo) * w->cost;
  const int64_t sum = int64_t(s_sortie.input.baseAmmoCost) + add;
  s_sortie.input.baseAmmoCost = int32_t(sum > INT32_MAX ? INT32_MAX : sum);
}

// Returns 1 when the slot was emptied and 0 when it was refused: unknown slot, already emptied,
// inside mount, or a release handler that would not let go. The numbered steps depend on their
// order, because the block is filled from the very fields that step 6 clears.
int RkWep_RemoveWeapon(RkPlayerSt* m, _rk_weaponctrl* s, int destroyed) {
  const int n = rkwep_SlotIndex(m, s);
  _weapon_st* w = s ? s->params.get() : nullptr;
  if (n < 0 || !w || w->position == WEP_POS_EMPTIED || w->mount == MOUNT_IN) return 0;
  uint8_t* sel = m->weapon_sel;
  // 2. The weapon in hand is released first; a release that refuses keeps it.
  if (n == sel[WEP_SEL_SELECTED]) {
    m->hand_empty = 1;
    RkWeaponHandler* release = s->on_release.get();
    // A slot without a release handler counts as a refusal. The arm blade's handler returns 0 in
    // the middle of a swing, which is how a swinging blade stays mounted.
    const int r = release ? release(m, s) : 0;
    Lock_SetSight(&m->lock, 0, nullptr);
    Lock_ClearMng(&m->lock, 0);
    if (!r) return 0;
    reselect(m);
  }
  // 3.
  if (sel[WEP_SEL_TARGET] == n) sel[WEP_SEL_TARGET] = sel[WEP_SEL_SELECTED];

  // 4. Hidden, or dropped with its block.
  const uint8_t mount = w->mount;
  // Mount and position are copied because both are overwritten in the record near the end, while
  // step 9 still needs to know which mount was emptied.
  const uint8_t position = w->position;
  StModel* a = s->model[0].get();
  StModel* b = s->model[1].get();
  if (destroyed) {
    hide(a);
    hide(b);
  } else {
    sound(m, RKWEP_SOUND_PURGE);
    ItemWeaponBlockSt blk{};
    const bool right_back = mount == MOUNT_RB;
    // A right-back weapon is stored in left-back form, so that a pickup has one form to handle and
    // decides the side itself by which back is free.
    blk.position = right_back ? WPOS_LB : position;
    blk.kind = right_back ? MOUNT_LB : mount;
    blk.part_byte = w->part_byte;
    blk.part_word = w->part_word;
    // Read from the mount the weapon really hangs on, not from the rewritten kind: a right-back
    // weapon takes its id and parameters from POS_BACK_R.
    const int id_pos = mount == MOUNT_RH ? POS_ARM_R : mount == MOUNT_LB ? POS_BACK_L : POS_BACK_R;
    blk.carried_id = m->asmp.asm_parts[id_pos];
    blk.weapon_id = uint16_t(w->part_id);
    blk.ammo = w->ammo;
    blk.magazine = w->magazine;
    const RkDestroyInfoSt* di = mount == MOUNT_RH ? RkPtsDstry_GetRightHandDestroyInfo(m)
                                                  : back_info(m, mount == MOUNT_BB ? MOUNT_RB : mount);
    blk.durability = di ? uint32_t(di->durability) : 0;
    // A weapon on both backs has two durabilities and two effect heads. The first of each comes
    // from the right back, the second from the left, and the pickup gives them back in that order.
    if (mount == MOUNT_BB) {
      const RkDestroyInfoSt* left = rkbkwep_GetDestroyInfo(m, 0);
      blk.durability2 = left ? uint16_t(left->durability) : 0;
    }
    blk.params = m->asmp.part[id_pos].get();
    const int row = mount == MOUNT_RH ? ROW_RH : mount == MOUNT_LB ? ROW_LB : ROW_RB;
    blk.effect = RkPtsRes_GetSfxCombHead(res(m), row);
    if (mount == MOUNT_BB) blk.effect2 = RkPtsRes_GetSfxCombHead(res(m), ROW_LB);
    StModel* da = a;
    StModel* db = b;
    if (position == WEP_POS_INSIDE) da = m->inside_model.get(), db = nullptr;
    // A weapon on the right back is the left-back model mirrored by a negative x scale. Turning -1
    // back to 1 makes the item match the left-back form of its block.
    if (right_back)
      for (StModel* model : {da, db})
        if (model && model->scale[0] < 0.0f) model->scale[0] = -model->scale[0];
    drop(m, da, db, blk.kind, &blk, sizeof blk, mount == MOUNT_RH ? RKWEP_LABEL_RIGHT : RKWEP_LABEL_BACK);
  }

  // 5.
  if (s->effect != 255) rkeff_FreeWeapon(RkCtrl_GetEffect(m), s->effect);
  s->effect = 255;

  // 6. The mount forgets the part.
  RkAsmParamSt& as = m->asmp;
  switch (mount) {
    case MOUNT_RH:
      m->part_model[PM_HAND_R] = nullptr;
      as.part[POS_ARM_R] = nullptr;
      as.asm_parts[POS_ARM_R] = 0;
      clear_row(m, ROW_RH);
      // The empty-mount effect appears only while the hand joint is the regular right one.
      if (as.hand_joint[1] == RK_HAND_JOINT_RIGHT) mount_magic(m, MTX_HAND_R);
      // The arm blade drives the body through its own animation group, so the body objects have to
      // be given back to the normal groups when it goes.
      if (w->kind == WEP_KIND_ARM_BLADE) rkrb_NoRbAnimGroup(rkrb_Of(m));
      break;
    case MOUNT_RB:
    case MOUNT_LB:
    case MOUNT_BB: {
      // Written as exclusions so that a weapon on both backs makes both true and runs through both
      // halves below.
      const bool right = mount != MOUNT_LB, left = mount != MOUNT_RB;
      if (right) {
        m->part_model[PM_BACK_R] = nullptr;
        as.part[POS_BACK_R] = nullptr;
        as.asm_parts[POS_BACK_R] = 0;
        clear_row(m, ROW_RB);
        mount_magic(m, MTX_BACK_R);
      }
      if (left) {
        m->part_model[PM_BACK_L] = nullptr;
        as.part[POS_BACK_L] = nullptr;
        as.asm_parts[POS_BACK_L] = 0;
        clear_row(m, ROW_LB);
        mount_magic(m, MTX_BACK_L);
      }
      // Done after the back parts are cleared, since the radar values follow from what is still
      // carried there.
      if (as.asm_params) RkAsm_CalcRadarParamEx(&as);
      if (mount == MOUNT_BB && (as.asm_flags & ASM_BACK_BOOSTER)) {
        rkeff_FreeBoost(RkCtrl_GetEffect(m), BOOST_BACK_R);
        rkeff_FreeBoost(RkCtrl_GetEffect(m), BOOST_BACK_L);
      }
      break;
    }
    default: break;
  }
  // 7-8.
  reweigh(m);
  // Must come before the slot is marked emptied and while ammo, magazine and cost are still those
  // of the removed weapon.
  RkWep_SettleShell(m, w);
  // WEP_POS_EMPTIED is the mark tested throughout: reselect skips the slot, a second removal
  // refuses it, and a pickup may fill it.
  w->position = WEP_POS_EMPTIED;
  w->mount = 0;
  s->wait = 0;
  s->on_equip = nullptr;
  s->model[0] = s->model[1] = nullptr;
  // 9.
  if (mount == MOUNT_RH && as.part[POS_SPARE_R]) {
    // 1 is the right side, the same number RkWep_ChangeWeapon takes for the right-hand spare.
    if (RkActWorkSt* work = rkact_GetWork(m)) work->spare_side = 1;
    RkAct_SetChangeSpare(m);
  }
  return 1;
}

// Counterpart of RkWep_RemoveWeapon for the left arm, which has no weapon slot. Returns 0 without
// any change when the arm is bare or the gun cannot be removed at the moment.
int RkWep_RemoveLeftHandParts(RkPlayerSt* m, int destroyed) {
  if (!m || !m->inst) return 0;
  RkAsmParamSt& as = m->asmp;
  const uint8_t type = as.left_hand_kind;
  StModel* model = pm(m, PM_HAND_L);
  if (type >= LH_NONE || !as.part[POS_ARM_L] || !model) return 0;
  RkPartsLgunSt* lgun = RkInst_GetPartsLgun(m);
  if (type == LH_GUN && !RkLgun_IsRemovePossible(lgun)) return 0;
  if (!destroyed) sound(m, RKWEP_SOUND_PURGE);
  // The checks that can refuse are all above, so from here on the removal always completes.
  if (as.hand_joint[0] == RK_HAND_JOINT_LEFT) mount_magic(m, MTX_HAND_L);
  if (m->shield_up) RKsetact_shieldoff(m);
  if (destroyed) {
    hide(model);
  } else {
    ItemLeftHandBlockSt blk{};
    blk.position = RKWEP_ITEM_LH_POSITION;
    blk.kind = RKWEP_ITEM_LEFT_HAND;
    blk.lh_type = type;
    blk.part_id = as.asm_parts[POS_ARM_L];
    const RkDestroyInfoSt* di = RkPtsDstry_GetLeftHandDestroyInfo(m);
    blk.durability = di ? uint32_t(di->durability) : 0;
    blk.params = as.part[POS_ARM_L].get();
    blk.effect = RkPtsRes_GetSfxCombHead(res(m), ROW_LH);
    if (type == LH_GUN) {
      // The gun's counts have to be read before RkLgun_Remove below ends its state.
      if (_weapon_st* w = RkLgun_GetWeaponData(lgun)) {
        blk.ammo = w->ammo;
        blk.magazine = w->magazine;
        RkWep_SettleShell(m, w);
      }
    }
    drop(m, model, nullptr, RKWEP_ITEM_LEFT_HAND, &blk, sizeof blk, RKWEP_LABEL_LEFT);
  }
  m->part_model[PM_HAND_L] = nullptr;
  RkEffectSt* e = RkCtrl_GetEffect(m);
  // Kinds 0 and 1 own a blade effect and kind 2 a shield effect; a gun has neither to free here.
  if (type == LH_SHIELD)
    rkeff_FreeShield(e, 0);
  else if (type < LH_SHIELD)
    rkeff_FreeBlade(e, 0);
  as.left_hand_kind = LH_NONE;
  as.part[POS_ARM_L] = nullptr;
  as.asm_parts[POS_ARM_L] = 0;
  clear_row(m, ROW_LH);
  if (type == LH_GUN)
    RkLgun_Remove(lgun);
  else
    rkblade_Remove(static_cast<RkPartsBladeSt*>(RkCtrl_GetPartsBlade(m)));
  reweigh(m);
  if (as.part[POS_SPARE_L]) {
    // 2 is the left side, matching the kind RkWep_ChangeWeapon takes for the left-hand spare.
    if (RkActWorkSt* work = rkact_GetWork(m)) work->spare_side = 2;
    RkAct_SetChangeSpare(m);
  }
  return 1;
}

int RkWep_IsPickUpWeapon(RkPlayerSt* m) {
  if (!m || !MyI.itemFlag) return 0;
  return m->action != 16 && m->action != 17 ? 1 : 0;
}

// Fills a right-hand or back mount from an item, or the right hand from the carried spare, in
// which case item is ignored. Both sources end up in one block, so the mounting code below is
// shared. Returns 0 if the block is not accepted or no suitable mount is free.
int __PickupNormalParts(RkPlayerSt* m, int from_spare, int item) {
  RkAsmParamSt& as = m->asmp;
  RkPlayerParamSt* params = as.asm_params.get();
  ItemWeaponBlockSt blk{};
  StModel* ma = nullptr;
  StModel* mb = nullptr;
  ItemInfoSt* r = nullptr;
  if (from_spare) {
    const auto* spare = reinterpret_cast<const RkPartCommonSt*>(as.part[POS_SPARE_R].get());
    if (!spare || !params) return 0;
    blk.position = WPOS_RH;
    blk.kind = MOUNT_RH;
    blk.carried_id = spare->id;
    blk.weapon_id = spare->id;
    const uint8_t* rec = RkPtsRes_GetWeaponPtr(res(m), ROW_SPARE_R, 0);
    // The spare starts with a full magazine: the 16-bit count at offset 4 of its weapon record is
    // used for both ammo and magazine. Without a record both stay 0.
    if (rec) std::memcpy(&blk.ammo, rec + 4, 2);
    blk.magazine = blk.ammo;
    blk.params = &params->spare_right;
    blk.durability = uint32_t(*reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(spare) +
                                                                  RK_PART_DURABILITY_AT));
    blk.effect = RkPtsRes_GetSfxCombHead(res(m), ROW_SPARE_R);
    ma = &MyRSW[m->index];
  } else {
    r = block_item(item);
    if (!r || r->kind_byte == RKWEP_ITEM_LEFT_HAND) return 0;
    // The block is copied and the model pointers are fetched now because the item is deleted
    // before they are used.
    std::memcpy(&blk, r->data, sizeof blk);
    if (!weapon_block_ok(blk)) return 0;
    ma = r->model.get();
    mb = r->model2.get();
  }
  // 2. Mount adjustments.
  float x_scale = 1.0f;
  if (blk.kind == MOUNT_BB) {
    // A weapon on both backs needs both sides free, by model as well as by part.
    if (pm(m, PM_BACK_L) || pm(m, PM_BACK_R) || as.part[POS_BACK_L] || as.part[POS_BACK_R]) return 0;
  } else if (blk.kind == MOUNT_LB && (pm(m, PM_BACK_L) || as.part[POS_BACK_L])) {
    // The left back is taken, so the weapon is tried on the right back, mirrored by a scale of -1.
    // Whether that side is free is tested further down.
    blk.position = WPOS_RB;
    blk.kind = MOUNT_RB;
    x_scale = -1.0f;
  } else if (blk.kind == MOUNT_RH && arm_in_cannon_pose(m, ARM_OBJECT_R)) {
    return 0;
  }
  // 3. The position's models and its slot must be free.
  // Slots by position: right hand, left back, right back; a weapon on both backs takes the
  // right back's slot.
  const int n = blk.position == WPOS_RH ? 0 : blk.position == WPOS_LB ? 1 : blk.position == WPOS_RB ? 2
              : blk.position == WPOS_BB ? 2 : -1;
  if (n < 0 || n >= RkCtrl_GetWeaponNum(m)) return 0;
  // A slot never fitted holds a cleared record (part id 0).
  if (m->asmp.weapon[n].position != WEP_POS_EMPTIED && m->asmp.weapon[n].part_id != 0) return 0;
  const bool right = blk.kind == MOUNT_RB || blk.kind == MOUNT_BB;
  const bool left = blk.kind == MOUNT_LB || blk.kind == MOUNT_BB;
  if (blk.kind == MOUNT_RH && pm(m, PM_HAND_R)) return 0;
  if ((right && pm(m, PM_BACK_R)) || (left && pm(m, PM_BACK_L))) return 0;

  if (from_spare) {
    // The source is used up only after the last refusal, so a pickup that fails leaves the item on
    // the stage or the spare on the mech.
    as.part[POS_SPARE_R] = nullptr;
  } else {
    DF_ITM_Delete(item);
  }
  // 4. The mount takes the part.
  RkPartsResSt* table = res(m);
  auto* part = static_cast<RkPartCommonSt*>(blk.params.get());
  int id_pos = POS_ARM_R, row = ROW_RH;
  RkDestroyInfoSt* di = nullptr;
  if (blk.kind == MOUNT_RH) {
    as.part[POS_ARM_R] = part;
    as.asm_parts[POS_ARM_R] = blk.carried_id;
    RkPtsRes_ReRegisterWsfx(table, ROW_RH, static_cast<_stSfxCombHead*>(blk.effect.get()));
    di = rkrgun_GetDestroyInfo(m);
  } else {
    if (right) {
      as.part[POS_BACK_R] = part;
      as.asm_parts[POS_BACK_R] = blk.carried_id;
      RkPtsRes_ReRegisterWsfx(table, ROW_RB, static_cast<_stSfxCombHead*>(blk.effect.get()));
    }
    if (left) {
      // For a weapon on both backs the block's pointer is back[0] and serves the right side; the
      // left side gets the mech's own back[1].
      as.part[POS_BACK_L] = blk.kind == MOUNT_BB ? &params->back[1].c : part;
      as.asm_parts[POS_BACK_L] = blk.carried_id;
      RkPtsRes_ReRegisterWsfx(table, ROW_LB,
                              static_cast<_stSfxCombHead*>((blk.kind == MOUNT_BB ? blk.effect2 : blk.effect).get()));
    }
    id_pos = right ? POS_BACK_R : POS_BACK_L;
    row = right ? ROW_RB : ROW_LB;
    di = back_info(m, right ? MOUNT_RB : MOUNT_LB);
  }
  // The new part has to be in asmp.part by now, or the weight would miss it.
  reweigh(m);
  _weapon_st* w = &as.weapon[n];
  w->mount = blk.kind;
  RkAsm_GetWeaponParamEx(w, row, 0, as.asm_parts[id_pos], blk.position, blk.part_byte, blk.part_word, &as);
  w->mount = blk.kind;
  // Written after the record has been derived from the part, so the counts saved at the drop are
  // the ones that stay: a weapon dropped with 4 of 10 rounds returns with 4 of 10.
  w->ammo = blk.ammo;
  w->magazine = blk.magazine;
  w->part_byte = blk.part_byte;
  WEPICON_SetWepName(view_of(m), n);
  // 5. Models.
  if (blk.kind == MOUNT_RH) {
    m->part_model[PM_HAND_R] = ma;
  } else {
    // With two models the first goes to the left back and the second to the right; a weapon for a
    // single back uses only the first.
    if (right) m->part_model[PM_BACK_R] = blk.kind == MOUNT_BB ? mb : ma;
    if (left) m->part_model[PM_BACK_L] = ma;
  }
  for (StModel* model : {ma, mb})
    if (model) model->disp_flags &= uint16_t(~(MODEL_DISP_HIDDEN | MODEL_DISP_ITEM));
  rk_weaponctrl_init(m, n);
  if (ma) ma->scale[0] = x_scale;
  if (mb) mb->scale[0] = 1.0f;
  if (di) {
    rkptsdstry_Fill(di, part);
    // Set after the fill, so a part that was damaged when dropped comes back equally damaged.
    di->durability = int32_t(blk.durability);
  }
  if (blk.kind == MOUNT_BB)
    if (RkDestroyInfoSt* l = rkbkwep_GetDestroyInfo(m, 0)) {
      rkptsdstry_Fill(l, part);
      l->durability = blk.durability2;
    }
  // 6.
  uint8_t* sel = m->weapon_sel;
  // With something already in hand the new weapon just waits in its slot; with an empty hand it is
  // equipped at once and the target follows the selection.
  if (m->hand_empty) {
    bool any = false;
    for (int i = 0; i < RkCtrl_GetWeaponNum(m); ++i)
      if (m->weapon[i].params && m->weapon[i].params->position != WEP_POS_EMPTIED) any = true;
    if (any)
      RkWep_EquipWeapon(m, n);
    else if (MyI.sceneLock != 1)
      Lock_ClearMng(&m->lock, 0);
    sel[WEP_SEL_TARGET] = sel[WEP_SEL_SELECTED];
  }
  return 1;
}

// Left-arm counterpart of the normal pickup. The arm must have neither part nor model and must not
// be in the cannon pose, which is tested before either source is touched.
int __PickupLeftHandParts(RkPlayerSt* m, int from_spare, int item) {
  RkAsmParamSt& as = m->asmp;
  RkPlayerParamSt* params = as.asm_params.get();
  if (arm_in_cannon_pose(m, ARM_OBJECT_L) || as.part[POS_ARM_L] || pm(m, PM_HAND_L)) return 0;
  ItemLeftHandBlockSt blk{};
  StModel* model = nullptr;
  if (from_spare) {
    auto* spare = reinterpret_cast<RkParamArmLeftSt*>(as.part[POS_SPARE_L].get());
    if (!spare || !params) return 0;
    blk.position = RKWEP_ITEM_LH_POSITION;
    blk.kind = RKWEP_ITEM_LEFT_HAND;
    // A spare carries no stored kind, so it is worked out from its parameters; an item brings the
    // kind saved at removal.
    blk.lh_type = uint8_t(RkAsm_GetLeftArmTypeEx(spare, params->arms.b.c.kind));
    blk.part_id = spare->c.id;
    blk.durability = uint32_t(*reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(spare) +
                                                                  RK_PART_DURABILITY_AT));
    blk.params = spare;
    blk.effect = RkPtsRes_GetSfxCombHead(res(m), ROW_SPARE_L);
    if (const uint8_t* rec = RkPtsRes_GetWeaponPtr(res(m), ROW_SPARE_L, 0)) {
      std::memcpy(&blk.ammo, rec + 4, 2);
      blk.magazine = blk.ammo;
    }
    as.part[POS_SPARE_L] = nullptr;
    model = &MyLSW[m->index];
  } else {
    ItemInfoSt* r = block_item(item);
    if (!r || r->kind_byte != RKWEP_ITEM_LEFT_HAND) return 0;
    std::memcpy(&blk, r->data, sizeof blk);
    if (!left_block_ok(blk)) return 0;
    model = r->model.get();
    DF_ITM_Delete(item);
  }
  as.asm_parts[POS_ARM_L] = blk.part_id;
  as.part[POS_ARM_L] = static_cast<RkPartCommonSt*>(blk.params.get());
  as.left_hand_kind = blk.lh_type;
  RkPtsRes_ReRegisterWsfx(res(m), ROW_LH, static_cast<_stSfxCombHead*>(blk.effect.get()));
  as.hand_joint[0] = RK_HAND_JOINT_LEFT;
  // Ties the left-hand mount matrix to the body joint, so the joint number has to be set before
  // this call.
  if (StModel* body = m->body.get()) GRkUtil_GetObjCmat(&m->obj_mtx[MTX_HAND_L], body, as.hand_joint[0], 1);
  m->part_model[PM_HAND_L] = model;
  if (model) model->disp_flags &= uint16_t(~(MODEL_DISP_HIDDEN | MODEL_DISP_ITEM));
  int result = 0;
  if (blk.lh_type == LH_GUN) {
    RkPartsLgunSt* lgun = RkInst_GetPartsLgun(m);
    RkLgun_Init(lgun, blk.params.get(), m);
    if (_weapon_st* w = RkLgun_GetWeaponData(lgun)) {
      // Follows RkLgun_Init so that the saved counts are the ones left in the gun's data.
      w->ammo = blk.ammo;
      w->magazine = blk.magazine;
    }
    result = 1;
  } else {
    result = rkblade_Pickup(static_cast<RkPartsBladeSt*>(RkCtrl_GetPartsBlade(m)));
  }
  if (RkDestroyInfoSt* di = RkPtsDstry_GetLeftHandDestroyInfo(m)) {
    rkptsdstry_Fill(di, blk.params.get());
    di->durability = int32_t(blk.durability);
  }
  reweigh(m);
  WEPICON_SetWepName(view_of(m), LEFT_LABEL_SLOT);
  return result;
}

// Sends the item to the routine for its kind byte and plays the take sound only on success. An
// item whose block was not written by a removal is turned away first.
int RkWep_PickUpWeapon(RkPlayerSt* m, int item) {
  if (!m || !m->inst) return 0;
  ItemInfoSt* r = block_item(item);
  if (!r) return 0;
  int taken;
  switch (r->kind_byte) {
    case RKWEP_ITEM_LEFT_HAND: taken = __PickupLeftHandParts(m, 0, item); break;
    case RKWEP_ITEM_EXTENSION: taken = rkext_PickupExtension(m, item); break;
    default: taken = __PickupNormalParts(m, 0, item); break;
  }
  if (!taken) return 0;
  sound(m, RKWEP_SOUND_TAKE);
  return taken;
}

int RkWep_ChangeWeapon(RkPlayerSt* m, int kind) {
  if (!m || !m->inst) return 0;
  int taken = 0;
  if (kind == 2) {
    taken = __PickupLeftHandParts(m, 1, 0);
    // The spare's texture is switched in only once the spare is really mounted. Any kind other
    // than 1 or 2 takes nothing and returns 0.
    if (taken) RkLoader_ChangeIntoSpareWepTexture(m->index, POS_SPARE_L);
  } else if (kind == 1) {
    taken = __PickupNormalParts(m, 1, 0);
    if (taken) RkLoader_ChangeIntoSpareWepTexture(m->index, POS_SPARE_R);
  }
  if (!taken) return 0;
  sound(m, RKWEP_SOUND_TAKE);
  return taken;
}
