// Carried-part destruction: destroy-info records per carried part, the hit zones around the mech
// and the durability loss of a hit; a part brought to 0 is removed without being dropped.
#include "src/rk/rkptsdstry.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkblade.h"
#include "src/rk/rkcallees.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkwep_rblade.h"
#include "src/sfx/magic.h"
#include "src/sound/sndse.h"

namespace {
constexpr int POS_EXT = 9, POS_BACK_R = 10, POS_BACK_L = 11, POS_ARM_R = 12, POS_ARM_L = 13;
constexpr uint8_t EXT_NONE = 17;
constexpr float LZ_FRONT = 0.9848f, LZ_SIDE = 0.1736f;
constexpr float LOW_SHARE = 0.4f;
constexpr int SOUND_VOLUME = 127;
constexpr float SOUND_RANGE = 2500.0f;
// Mount matrices (the first object-matrix slots of the mech record).
constexpr int MOUNT_BACK_L = 0, MOUNT_BACK_R = 1, MOUNT_EXT_A = 2, MOUNT_EXT_B = 3, MOUNT_HAND_L = 4,
              MOUNT_HAND_R = 5;
// Weapon mounts of the slots.
constexpr uint8_t MOUNT_RIGHT_HAND = 1, MOUNT_RIGHT_BACK = 4, MOUNT_LEFT_BACK = 5, MOUNT_BOTH_BACKS = 6;

enum Group { G_NONE, G_RIGHT_HAND, G_LEFT_HAND, G_BACK_L, G_BACK_R, G_EXT };

// The mech comes from the block, so RkPtsDstry_Init must have run on it first; a null block gives
// a null mech.
RkPlayerSt* owner(void* block) { return block ? static_cast<RkPartsDestroySt*>(block)->mech.get() : nullptr; }

// Copying the bytes reads the field without relying on the block's alignment or type.
int32_t rd32(const void* p, int at) {
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(p) + at, 4);
  return v;
}

bool carried(const RkPlayerSt* m, int position) { return m->asmp.asm_parts[position] != 0; }

// The result divides the loss in rkptsdstry_Loss, so a larger factor means sturdier parts. The leg
// type decides first; other legs go by kind2, and missing parameters count as kind 0, which gives
// 1.
float leg_factor(const RkPlayerSt* m) {
  switch (m->asmp.leg_type) {
    case RK_LEG_TANK: return g_asmparam[156];
    case RK_LEG_QUAD: return g_asmparam[155];
    case RK_LEG_HOVER: return g_asmparam[157];
    default: break;
  }
  const RkPlayerParamSt* p = m->asmp.asm_params.get();
  switch (p ? p->legs.b.c.kind2 : 0) {
    case 1:
    case 9: return g_asmparam[153];
    case 3:
    case 7: return g_asmparam[152];
    case 5: return g_asmparam[154];
    default: return 1.0f;
  }
}

// The first slot whose weapon sits on one of the mounts.
_rk_weaponctrl* slot_on(RkPlayerSt* m, uint8_t a, uint8_t b) {
  // Both the weapon count and the slot array bound the search. An emptied slot may still have
  // parameters, so its position is checked as well.
  for (int i = 0; i < RkCtrl_GetWeaponNum(m) && i < RK_WEAPON_SLOTS; ++i) {
    const _weapon_st* w = m->weapon[i].params.get();
    if (w && w->position != WEP_POS_EMPTIED && (w->mount == a || w->mount == b)) return &m->weapon[i];
  }
  return nullptr;
}
}  // namespace

void rkptsdstry_Fill(RkDestroyInfoSt* info, const void* part) {
  if (!info) return;
  *info = RkDestroyInfoSt{};
  if (part) {
    info->durability = info->full = rd32(part, RK_PART_DURABILITY_AT);
    info->value = uint32_t(rd32(part, RK_PART_DESTROY_VALUE_AT));
  }
  // Set after the reset above, which would otherwise wipe it.
  info->self = info;
}

// The record lives with whichever part fills the hand, so the hand kind picks the module to ask;
// other kinds have no record and give null.
RkDestroyInfoSt* RkPtsDstry_GetRightHandDestroyInfo(RkPlayerSt* m) {
  if (!m || !m->inst) return nullptr;
  const int type = m->asmp.right_hand_kind;
  if (type <= 2) return rkrgun_GetDestroyInfo(m);
  if (type == 3) return rkrb_GetDestroyInfo(static_cast<RkPartsRbladeSt*>(RkCtrl_GetPartsRblade(m)));
  return nullptr;
}

RkDestroyInfoSt* RkPtsDstry_GetLeftHandDestroyInfo(RkPlayerSt* m) {
  if (!m || !m->inst) return nullptr;
  switch (m->asmp.left_hand_kind) {
    case 0:
    case 1: return rkblade_GetDestroyInfo(static_cast<RkPartsBladeSt*>(RkCtrl_GetPartsBlade(m)));
    case 2: return rkshield_GetDestroyInfo(m);
    case 3: return &m->inst->parts.lgun_state.destroy;
    default: return nullptr;
  }
}

RkDestroyInfoSt* RkPtsDstry_GetRightBackDestroyInfo(RkPlayerSt* m) {
  return m && m->inst && carried(m, POS_BACK_R) ? rkbkwep_GetDestroyInfo(m, 1) : nullptr;
}
RkDestroyInfoSt* RkPtsDstry_GetLeftBackDestroyInfo(RkPlayerSt* m) {
  return m && m->inst && carried(m, POS_BACK_L) ? rkbkwep_GetDestroyInfo(m, 0) : nullptr;
}
// An extension can be listed in the assembly while its state says there is none, so both are
// checked.
RkDestroyInfoSt* RkPtsDstry_GetExtentionDestroyInfo(RkPlayerSt* m) {
  if (!m || !m->inst || !carried(m, POS_EXT)) return nullptr;
  const RkPartsExtSt* ext = RkInst_GetPartsExt(m);
  if (ext->kind == EXT_NONE) return nullptr;
  return &m->inst->parts.ext_work.destroy;
}

// Returns 0 just for a null block. Without a mech or its instance the block is still cleared and 1
// is returned, and later hits on it do nothing.
int RkPtsDstry_Init(void* block, RkPlayerSt* m) {
  if (!block) return 0;
  auto* b = static_cast<RkPartsDestroySt*>(block);
  *b = RkPartsDestroySt{};
  // Must follow the reset; RkPtsDstry_HitAttack finds its mech through this pointer.
  b->mech = m;
  if (!m || !m->inst) return 1;
  const RkAsmParamSt& a = m->asmp;
  // A part that is not carried is passed as null, which leaves its record at durability 0 instead
  // of keeping old values.
  auto fill = [&](RkDestroyInfoSt* info, int position) {
    rkptsdstry_Fill(info, carried(m, position) ? a.part[position].get() : nullptr);
  };
  // Right hand: a gun's record for types 0..2, the arm blade's for type 3.
  if (RkDestroyInfoSt* r = RkPtsDstry_GetRightHandDestroyInfo(m)) fill(r, POS_ARM_R);
  if (RkDestroyInfoSt* l = RkPtsDstry_GetLeftHandDestroyInfo(m)) fill(l, POS_ARM_L);
  // Asks for the back records directly, because the getters return null for an empty mount and its
  // record would then not be cleared.
  fill(rkbkwep_GetDestroyInfo(m, 1), POS_BACK_R);
  fill(rkbkwep_GetDestroyInfo(m, 0), POS_BACK_L);
  fill(&m->inst->parts.ext_work.destroy, POS_EXT);
  return 1;
}

// Sorts a hit by height first, then by its direction in the mech's frame. With a height of 10, a
// hit less than 4 above the feet is low whatever its direction.
int rkptsdstry_Zone(RkPlayerSt* m, const float* dir, const float* pos) {
  if (!dir || !pos) return RKPD_ZONE_LOW;
  float v[3] = {dir[0], dir[1], dir[2]};
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Written as a negated test so that a NaN length is refused too, along with a zero vector,
  // before the division below.
  if (!(l > 0.0f) || !std::isfinite(l)) return RKPD_ZONE_LOW;
  // y points down: the height above the feet is the mech's y minus the hit's.
  if (m->pos[1] - pos[1] < LOW_SHARE * m->height) return RKPD_ZONE_LOW;
  for (float& c : v) c /= l;
  Vu0Mat rot;
  const Vu0Mat unit = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const Vu0Vec angles = {m->rot[0], m->rot[1], m->rot[2], 0.0f};
  sceVu0RotMatrix(rot, unit, angles);
  // The inverse of a rotation is its transpose.
  const float lx = rot[0][0] * v[0] + rot[0][1] * v[1] + rot[0][2] * v[2];
  // Taking dot products with the matrix rows applies the transpose, turning the world direction
  // into the mech's frame. Only x and z are needed: x tells left from right, z front from back.
  const float lz = rot[2][0] * v[0] + rot[2][1] * v[1] + rot[2][2] * v[2];
  const bool left = lx < 0.0f;
  // The limits are the cosines of 10 and 80 degrees, so front and back are narrow cones and the
  // sides a band 10 degrees either way. Each test relies on the ones before it: z = 0.5 with x
  // negative fails the first, passes the second and gives front left.
  if (lz >= LZ_FRONT) return RKPD_ZONE_FRONT;
  if (lz > LZ_SIDE) return left ? RKPD_ZONE_FRONT_L : RKPD_ZONE_FRONT_R;
  if (lz >= -LZ_SIDE) return left ? RKPD_ZONE_SIDE_L : RKPD_ZONE_SIDE_R;
  if (lz > -LZ_FRONT) return left ? RKPD_ZONE_BACK_L : RKPD_ZONE_BACK_R;
  return RKPD_ZONE_BACK;
}

// With strength 5, v is 50; if the scale k and the leg factor were both 1, durability 40 would
// give sqrt(2500 - 2000), a loss of about 22.4.
float rkptsdstry_Loss(RkPlayerSt* m, int strength, int durability) {
  const float v = float(strength) * 10.0f;
  const float k = g_asmparam[151];
  const float f = leg_factor(m);
  // The difference turns negative when durability exceeds v * k; the absolute value keeps the root
  // from becoming NaN.
  const float root = std::sqrt(std::fabs(v * v * k - float(durability) * v));
  // A zero leg factor counts as an unlimited loss, which destroys the part.
  if (f == 0.0f) return FLT_MAX;
  return root / f;
}

// Picks the struck part's group, record and effect mounts, takes off the loss and, once nothing is
// left, removes the part. A return of 0 means no carried part was involved; 1 is returned even
// when the part survives or its removal fails.
int RkPtsDstry_HitAttack(void* block, const RkDamageSt* d, const float* dir, const float* pos, int type) {
  RkPlayerSt* m = owner(block);
  if (!m || !m->inst || !d) return 0;
  if ((m->special & RK_SPECIAL_NO_DESTROY_PARTS) || d->impact == 0) return 0;

  Group group = G_NONE;
  RkDestroyInfoSt* info = nullptr;
  int mounts[2] = {-1, -1};
  switch (type) {
    case RKPD_HIT_DIRECTIONAL:
      switch (rkptsdstry_Zone(m, dir, pos)) {
        case RKPD_ZONE_FRONT_L:
          group = G_LEFT_HAND, info = RkPtsDstry_GetLeftHandDestroyInfo(m), mounts[0] = MOUNT_HAND_L;
          break;
        case RKPD_ZONE_FRONT_R:
          group = G_RIGHT_HAND, info = RkPtsDstry_GetRightHandDestroyInfo(m), mounts[0] = MOUNT_HAND_R;
          break;
        case RKPD_ZONE_SIDE_L:
        case RKPD_ZONE_SIDE_R:
          // There is one extension record for both sides, so a hit on either side wears it down
          // and the effect shows at both mounts.
          group = G_EXT, info = RkPtsDstry_GetExtentionDestroyInfo(m);
          mounts[0] = MOUNT_EXT_B, mounts[1] = MOUNT_EXT_A;
          break;
        case RKPD_ZONE_BACK_L:
          group = G_BACK_L, info = RkPtsDstry_GetLeftBackDestroyInfo(m), mounts[0] = MOUNT_BACK_L;
          break;
        case RKPD_ZONE_BACK_R:
          group = G_BACK_R, info = RkPtsDstry_GetRightBackDestroyInfo(m), mounts[0] = MOUNT_BACK_R;
          break;
        // Front, back and low hits touch no carried part; the group stays G_NONE and the function
        // returns 0 below.
        default: break;
      }
      break;
    case RKPD_HIT_SHIELD:
      // Without a shield in the left hand the group stays G_NONE, so the mount set next is not
      // used.
      if (m->asmp.left_hand_kind == 2) group = G_LEFT_HAND, info = rkshield_GetDestroyInfo(m);
      mounts[0] = MOUNT_HAND_L;
      break;
    case RKPD_HIT_EXTENSION:
      group = G_EXT, info = RkPtsDstry_GetExtentionDestroyInfo(m), mounts[0] = MOUNT_EXT_B;
      break;
    default: break;
  }
  if (group == G_NONE || !info) return 0;

  const int durability = int16_t(info->durability);
  // A part already used up still counts as struck, but is not removed a second time.
  if (durability < 1) return 1;
  const float loss = rkptsdstry_Loss(m, d->impact, durability);
  // The remaining durability is kept as a 16-bit value; a loss beyond it leaves 0.
  const float rest = float(durability) - loss;
  // The fraction is cut off, so 17.6 left becomes 17 and 0.6 becomes 0, which destroys the part.
  // The negated test sends NaN to 0 as well.
  int left = !(rest > 0.0f) ? 0 : rest >= 32767.0f ? 32767 : int(rest);
  if (int16_t(left) < 0) left = 0;
  if (left > 0) {
    info->durability = left;
    return 1;
  }

  int removed = 0;
  bool matched = true;
  switch (group) {
    case G_RIGHT_HAND:
    case G_BACK_L:
    case G_BACK_R: {
      const uint8_t mount = group == G_RIGHT_HAND ? MOUNT_RIGHT_HAND : group == G_BACK_L ? MOUNT_LEFT_BACK
                                                                                          : MOUNT_RIGHT_BACK;
      // A weapon spanning both backs is found from a hit on either one. The right hand has no such
      // second mount and passes its own twice.
      const uint8_t other = group == G_RIGHT_HAND ? mount : MOUNT_BOTH_BACKS;
      _rk_weaponctrl* s = slot_on(m, mount, other);
      if (s)
        removed = RkWep_RemoveWeapon(m, s, 1);
      else
        matched = false;
      break;
    }
    case G_LEFT_HAND: removed = RkWep_RemoveLeftHandParts(m, 1); break;
    case G_EXT:
      // The extension is closed before it is removed; keep this order.
      rkext_Close(RkInst_GetPartsExt(m));
      removed = rkext_Remove(RkInst_GetPartsExt(m), 1);
      break;
    default: break;
  }
  if (!matched) {
    // No slot holds the weapon, so the record is just emptied, with no sound or effect.
    info->durability = 0;
    return 1;
  }
  // A refused removal leaves the durability as it was before the hit, so a later hit can try
  // again.
  if (!removed) return 1;
  Voice_CallPoint(RKPD_SOUND, SOUND_VOLUME, m->pos, SOUND_RANGE);
  for (int mount : mounts)
    if (mount >= 0) DF_MAGIC2_AppearMagicOCMP(RKPD_MAGIC, &m->obj_mtx[mount], 4);
  info->durability = 0;
  return 1;
}
