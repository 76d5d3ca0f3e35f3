/*
 * Runs a mech's extension part from set-up to removal. rkext_Init wipes the record, collects
 * effect points from the two part models and calls the kind's entry in extension_initfunc, which
 * fills in the procedures. rkext_Control then opens, closes or purges the part on the button and
 * runs the current procedure, which moves on to another through rkext_Switch. A purge packs the
 * models, durability and remaining count into an item, and a pickup reads that block back and
 * repeats the set-up. The pickup refreshes the assembly's values and attaches the models first,
 * because the set-up reads both.
 */
#include "src/rk/rkext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "runtime/log/log.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkeff.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rktune.h"
#include "src/rk/rkuidev.h"
#include "src/rk/rkwep_pick.h"
#include "src/sfx/magic.h"
#include "src/sound/sndse.h"
#include "src/stage/item.h"

namespace {
constexpr float PI = 3.14159265358979323846f;
constexpr int FIRST_MARKER = 12, LAST_MARKER = 13, LAST_MARKER_TURN = 15;
constexpr int BLEND = 10;
constexpr int VOLUME = 127;
constexpr float RANGE = 2500.0f;
constexpr int MAGIC_EMPTY_MOUNT = 2, MAGIC_ATTACHED = 4;
constexpr int COOLDOWN_BONUS = 10, COOLDOWN_CAP = 100;

RkPartsExtWorkSt* work_of(RkPartsExtSt* e) { return e ? e->work.get() : nullptr; }
// The owner named by the work area, or (for a record never set up) the mech whose instance block
// holds it.
RkPlayerSt* mech_of(RkPartsExtSt* e) {
  // The owner is looked up once and kept in the work area, so a record without a work area yields
  // null.
  RkPartsExtWorkSt* w = work_of(e);
  if (!w) return nullptr;
  if (!w->mech) w->mech = RkInst_OwnerOf(e);
  return w->mech.get();
}
StModel* model(RkPlayerSt* m, int i) { return m->part_model[i].get(); }
RkPartsResSt* res(RkPlayerSt* m) { return RkCtrl_GetPartsRes(m); }
bool is_weapon_kind(int kind) { return rkext_IsWeaponKind(kind); }
// Kinds whose count byte is their uses; the others carry their weapon's bullets.
bool counts_uses(int kind) { return kind >= RKEXT_STEALTH && kind <= RKEXT_CURE; }
// Kinds a refused purge leaves alone for the rest of the frame.
bool purge_blocks_toggle(int kind) {
  // A purge is refused only for an open part, so for a kind not listed here, such as stealth, the
  // same press goes on to the close branch.
  switch (kind) {
    case RKEXT_SIDE_BOOST:
    case RKEXT_VERTICAL_BOOST:
    case RKEXT_TURN_BOOST:
    case RKEXT_AIMED_BOOST:
    case RKEXT_COOLANT:
    case RKEXT_ENERGY_PACK:
    case RKEXT_CURE: return true;
    default: return false;
  }
}
bool purge_held(RkUidevSt* dev) {
  // An analog pad purges with one configured key. A digital pad needs all four bits of the chord,
  // because mask and wanted value are the same; three of four do not count.
  if (RkUidev_IsAnalog(dev)) return RkUidev_IsPadOnConf(dev, RKEXT_KEY_PURGE) != 0;
  return RkUidev_IsPadOnMaskedEqual(dev, RKEXT_PURGE_CHORD, RKEXT_PURGE_CHORD) != 0;
}
// The mech whose record holds this assembly, or null for a record outside the four mechs.
RkPlayerSt* mech_of_asm(const RkAsmParamSt* a) {
  for (RkPlayerSt& m : g_rk)
    if (&m.asmp == a) return &m;
  return nullptr;
}
void set_weapon(RkAsmParamSt* a, const RkParamExtSt* p) {
  // Cleared before the early returns, so the weapon of a former extension cannot stay behind when
  // the new part yields none.
  a->ext_weapon = _weapon_st{};
  if (!a->asm_params) return;
  if (!RkPtsRes_GetWeaponPtr(static_cast<RkPartsResSt*>(a->parts_res.get()), RKEXT_RES_ROW, p->weapon_number)) {
    // A damaged part file: the extension's weapon kinds fire nothing.
    if (p->kind < RKEXT_KINDS && is_weapon_kind(p->kind))
      plat_log("rkext: weapon %u of the extension names no weapon record: no extension weapon",
               unsigned(p->weapon_number));
    return;
  }
  a->ext_weapon.mount = RKEXT_WEAPON_MOUNT;
  RkAsm_GetWeaponParamEx(&a->ext_weapon, RKEXT_RES_ROW, p->weapon_number, a->asm_parts[RKEXT_POSITION],
                         RKEXT_WEAPON_POSITION, 0, 0, a);
}
// The values rkext_SetParam derives beside the weapon.
void set_values(RkAsmParamSt* a, const RkParamExtSt* p) {
  if (a->asm_params) RkAsm_GetExboostParam(a);
  int cooldown = p->booster_cooldown;
  // With option bit 0 set, a part value of 95 becomes 105 and is cut to 100. Without the bit the
  // part's value is taken without the cap.
  if (a->option_flags & 1) cooldown = std::min(cooldown + COOLDOWN_BONUS, COOLDOWN_CAP);
  a->ext_cooldown = uint8_t(cooldown);
  a->ext_intercept = p->intercept;
  if (RkPlayerSt* m = mech_of_asm(a)) {
    m->prov_counter_chance = p->intercept;
    // The range is kept squared and the angle in radians: 90 degrees becomes about 1.571.
    m->prov_counter_range2 = float(p->range) * float(p->range);
    m->prov_counter_yaw = float(p->angle) * PI / 180.0f;
  }
}
// Puts a count back where remove_extension reads it from. The choice depends on the kind, so
// rkext_Init must have set that first.
void count_into(RkPlayerSt* m, RkPartsExtSt* e, uint8_t count) {
  if (counts_uses(e->kind))
    e->uses_left = count;
  else
    m->asmp.ext_weapon.ammo = count;
}

// ---- removal ----
int remove_extension(RkPartsExtSt* e, RkPlayerSt* m, int hide) {
  // The passive shield is open from its set-up on and its close procedure does nothing, so without
  // this exception it could never be purged.
  if (e->open && e->kind != RKEXT_PASSIVE_SHIELD) return 0;
  RkPartsExtWorkSt* w = work_of(e);
  StModel* left = model(m, RKEXT_MODEL_L);
  StModel* right = model(m, RKEXT_MODEL_R);
  RkAsmParamSt& a = m->asmp;
  if (hide) {
    for (StModel* s : {left, right})
      if (s) s->disp_flags |= MODEL_DISP_HIDDEN;
  } else {
    Voice_CallPoint(RKEXT_SOUND_DROP, VOLUME, m->pos, RANGE);
    // The item takes over both models. When no item can be made, the part is still taken off below
    // and only the block goes unwritten.
    const int item = DF_ITM_New(m->pos, nullptr, left, right, 0.0f, RKWEP_ITEM_BLOCK);
    if (ItemInfoSt* r = item > 0 ? DF_ITM_GetDataAddr(item) : nullptr) {
      r->kind_byte = RKWEP_ITEM_EXTENSION;
      ItemExtBlockSt b{};
      b.position = RKEXT_ITEM_POSITION;
      b.kind = RKEXT_ITEM_KIND;
      b.part_id = a.asm_parts[RKEXT_POSITION];
      b.durability = uint32_t(w->destroy.durability);
      // This is the address of the parameters, not a copy, which is why item_block checks it
      // against the mechs' instance memory before a pickup uses it. It has to be read before the
      // part pointer is cleared below.
      b.params = a.part[RKEXT_POSITION].get();
      b.effect = RkPtsRes_GetSfxCombHead(res(m), RKEXT_RES_ROW);
      // The count byte keeps at most 255 (a larger magazine does not wrap to a few rounds).
      b.count = uint8_t(std::clamp<int>(counts_uses(e->kind) ? e->uses_left : a.ext_weapon.ammo, 0, 255));
      std::memcpy(r->data, &b, sizeof b);
      DF_ITM_SetString(item, RKEXT_ITEM_LABEL);
    }
  }
  // These two slots and the part pointer are what rkext_PickupExtension tests for an empty mount.
  m->part_model[RKEXT_MODEL_L] = nullptr;
  m->part_model[RKEXT_MODEL_R] = nullptr;
  a.part[RKEXT_POSITION] = nullptr;
  a.asm_parts[RKEXT_POSITION] = 0;
  RkPtsRes_ReRegisterWsfx(res(m), RKEXT_RES_ROW, nullptr);
  DF_MAGIC2_AppearMagicOCMP(MAGIC_EMPTY_MOUNT, &m->obj_mtx[RKEXT_MOUNT_L], MAGIC_ATTACHED);
  DF_MAGIC2_AppearMagicOCMP(MAGIC_EMPTY_MOUNT, &m->obj_mtx[RKEXT_MOUNT_R], MAGIC_ATTACHED);
  RkEffectSt* fx = RkCtrl_GetEffect(m);
  // Frees the effect slots the kind's set-up registered. It needs the old kind and point count, so
  // it runs before the kind is reset.
  switch (e->kind) {
    case RKEXT_SIDE_BOOST:
    case RKEXT_VERTICAL_BOOST:
    case RKEXT_TURN_BOOST:
    case RKEXT_AIMED_BOOST:
    case RKEXT_HOVER_BOOST:
      for (int i = 0; i < e->points; ++i) rkeff_FreeBoost(fx, RKEXT_BOOST_SLOT + i);
      break;
    case RKEXT_ENERGY_SHIELD:
    case RKEXT_STEALTH:
      for (int i = 0; i < e->points; ++i) rkeff_FreeShield(fx, RKEXT_SHIELD_SLOT + i);
      e->shield = 0;
      e->open = 0;
      break;
    case RKEXT_PASSIVE_SHIELD:
      e->shield = 0;
      e->open = 0;
      break;
    default: break;
  }
  RkWep_SettleShell(m, &a.ext_weapon);
  // A callback of the kinds that is still hooked to the mech returns 0 once it sees this kind.
  e->kind = RKEXT_NONE;
  w->step = 0;
  w->open_proc = w->busy_proc = w->close_proc = w->proc = nullptr;
  e->frames = 0;
  // Comes after the part number and pointer are cleared, so the weight is worked out without the
  // extension.
  if (a.asm_params) RkAsm_CalcWeightEx(&a);
  return 1;
}

// The item's extension block when a removal wrote it and it names an extension block of some
// mech's part parameters.
const ItemExtBlockSt* item_block(int item, ItemExtBlockSt* out) {
  ItemInfoSt* r = DF_ITM_GetDataAddr(item);
  // Item numbers start at 1 while ItemStat starts at 0: item 1 is ItemStat[0].
  if (!r || item < 1 || item > ITEM_MAX || !ItemStat[item - 1] || r->kind != RKWEP_ITEM_BLOCK ||
      r->kind_byte != RKWEP_ITEM_EXTENSION)
    return nullptr;
  std::memcpy(out, r->data, sizeof *out);
  if (out->position != RKEXT_ITEM_POSITION || out->kind != RKEXT_ITEM_KIND || out->part_id == 0) return nullptr;
  // The parameter address must be the extension block of one of the mechs, and that block must
  // still hold the same part id. If another part has been loaded over it, the item is refused.
  for (RkInstMemSt& im : s_rkinstantMemory)
    if (out->params.get() == &im.parts.param.ext) return im.parts.param.ext.c.id == out->part_id ? out : nullptr;
  return nullptr;
}
}  // namespace

bool rkext_IsWeaponKind(int kind) {
  return kind == RKEXT_LINK || kind == RKEXT_INTERCEPT_A || kind == RKEXT_INTERCEPT_B || kind == RKEXT_JAMMER ||
         kind == RKEXT_AUTO_COUNTER;
}

// ---- what the kinds share ----
RkParamExtSt* rkext_Part(RkPlayerSt* m) {
  return m ? reinterpret_cast<RkParamExtSt*>(m->asmp.part[RKEXT_POSITION].get()) : nullptr;
}

// Does not call the procedure. After a switch made by the button it first runs later in the same
// frame; after a switch made inside the running procedure it runs on the next frame.
void rkext_Switch(RkPartsExtSt* e, RkExtProc* proc) {
  RkPartsExtWorkSt* w = work_of(e);
  if (!w) return;
  w->proc = proc;
  w->step = 0;
  e->frames = 0;
}

void rkext_Motion(RkPlayerSt* m, int motion) {
  for (int i : {RKEXT_MODEL_L, RKEXT_MODEL_R})
    if (StModel* s = model(m, i)) Anim_ChangeAnim(s, motion, BLEND, 0);
}

// Only the right model is asked, although both play the motion. A missing right model counts as
// ended, so the default open and close cannot get stuck without it.
int rkext_MotionEnded(RkPlayerSt* m) {
  StModel* right = model(m, RKEXT_MODEL_R);
  return !right || Anim_IsEnd(right) ? 1 : 0;
}

// Runs as the current procedure frame after frame until the motion ends, then hands over to the
// busy procedure. The part already counts as open during that time.
int rkext_DefaultOpen(RkPlayerSt* m, RkPartsExtSt* e) {
  rkext_Motion(m, 1);
  if (!rkext_MotionEnded(m)) return 0;
  rkext_Switch(e, work_of(e)->busy_proc.get());
  return 1;
}

int rkext_DefaultClose(RkPlayerSt* m, RkPartsExtSt* e) {
  // The hooks go on the first closing frame, before the motion has ended, so the part no longer
  // reacts while it folds away.
  m->hook_missile_launch = nullptr;
  m->hook_missile_count = nullptr;
  m->hook_missile_callback = nullptr;
  m->hook_hit = nullptr;
  rkext_Motion(m, 2);
  if (!rkext_MotionEnded(m)) return 0;
  rkext_Switch(e, nullptr);
  return 1;
}

// Unlike the button, this ignores what the close procedure returns: the part is closed in either
// case.
void rkext_ForceClose(RkPlayerSt* m, RkPartsExtSt* e) {
  RkPartsExtWorkSt* w = work_of(e);
  if (RkExtProc* close = w->close_proc.get())
    close(m, e);
  else
    rkext_Switch(e, rkext_DefaultClose);
  e->open = 0;
}

// ---- the framework ----
int rkext_Init(RkPartsExtSt* e, RkParamExtSt* p, RkPlayerSt* m) {
  if (!e) return 0;
  // The work pointer must survive the wipe of the record, and the owner must be written again
  // after the wipe of the work area.
  const gptr<RkPartsExtWorkSt> keep = e->work;
  *e = RkPartsExtSt{};
  e->work = keep;
  RkPartsExtWorkSt* w = keep.get();
  if (w) {
    *w = RkPartsExtWorkSt{};
    w->mech = m;
  }
  if (!p || p->kind >= RKEXT_KINDS || !w || !m) {
    e->kind = RKEXT_NONE;
    return 0;
  }
  e->kind = p->kind;
  e->points = 0;
  // Markers 12 and 13 on two models give up to four points. The turn booster looks at 12 to 15,
  // eight candidates, but stops at RKEXT_MAX_POINTS. For each marker the left model comes first,
  // and a missing marker leaves no gap in the numbering.
  const int last = e->kind == RKEXT_TURN_BOOST ? LAST_MARKER_TURN : LAST_MARKER;
  for (int marker = FIRST_MARKER; marker <= last; ++marker)
    for (int i : {RKEXT_MODEL_L, RKEXT_MODEL_R}) {
      StModel* s = model(m, i);
      if (s && e->points < RKEXT_MAX_POINTS && GRkUtil_GetObjCmat(&w->point[e->points], s, marker, 0) >= 0)
        ++e->points;
    }
  w->effect_def = RkPtsRes_GetMagicPtr(res(m), RKEXT_RES_ROW, 1);
  if (w->effect_def) w->effect_head = RkPtsRes_GetSfxCombHead(res(m), RKEXT_RES_ROW);
  e->shield = 0;
  // The kind was checked against RKEXT_KINDS above, so the index is in range. The call comes last
  // because the set-ups read the kind and the points.
  extension_initfunc[e->kind](m, e, p);
  return 1;
}

void rkext_SetParam(RkAsmParamSt* a, RkParamExtSt* p) {
  if (!a || !p) return;
  set_weapon(a, p);
  set_values(a, p);
}

void rkext_Control(RkPartsExtSt* e) {
  RkPartsExtWorkSt* w = work_of(e);
  RkPlayerSt* m = mech_of(e);
  if (!m || !m->inst) return;
  // Taken before the button and the procedure run, to tell at the end whether either of them
  // changed the step or the count.
  const int16_t step = w->step;
  const uint16_t frames = e->frames;
  RkUidevSt* dev = RkCtrl_GetUidev(m);
  if (RkUidev_IsPadTrgConf(dev, RKEXT_KEY_BUTTON)) {
    if (purge_held(dev)) {
      if (remove_extension(e, m, 0)) return;
      if (purge_blocks_toggle(e->kind)) return;
    }
    if (e->open) {
      if (RkExtProc* close = w->close_proc.get()) {
        // The part closes only when its procedure returns non-zero. The boosters that use
        // nothing() here therefore cannot be stopped by the button.
        if (close(m, e)) e->open = 0;
      } else {
        rkext_Switch(e, rkext_DefaultClose);
        e->open = 0;
      }
    } else {
      if (RkExtProc* open = w->open_proc.get()) {
        if (open(m, e)) e->open = 1;
      } else {
        rkext_Switch(e, rkext_DefaultOpen);
        // Marked open at once, not at the end of the motion, so a second press during the opening
        // motion closes the part again.
        e->open = 1;
      }
    }
  }
  // Also runs while the part is closed; this is where the cool-down of the waiting kinds runs out.
  if (RkExtProc* proc = w->proc.get()) proc(m, e);
  // A procedure that moves on a step sees the same count again on its next call. The count stops
  // at 65535 instead of wrapping to 0, which would restart timed waits.
  if (w->step == step && e->frames == frames && e->frames != UINT16_MAX) ++e->frames;
  // Done whether the part is open or closed, so the first object of both models keeps following
  // the view pitch.
  if (e->kind == RKEXT_AIMED_BOOST)
    for (int i : {RKEXT_MODEL_L, RKEXT_MODEL_R}) {
      StModel* s = model(m, i);
      if (s && s->obj_num > 0 && s->objects) s->objects.get()[0].rot[0] = -m->view_angle[0];
    }
}

// The result tells that the part was open, not that it has closed: a close procedure returning 0
// can leave it open.
int rkext_Close(RkPartsExtSt* e) {
  RkPartsExtWorkSt* w = work_of(e);
  RkPlayerSt* m = mech_of(e);
  if (!m || !e->open) return 0;
  if (RkExtProc* close = w->close_proc.get()) {
    if (close(m, e)) e->open = 0;
  } else {
    rkext_Switch(e, rkext_DefaultClose);
    e->open = 0;
  }
  return 1;
}

int rkext_Remove(RkPartsExtSt* e, int hide) {
  RkPlayerSt* m = mech_of(e);
  return m && m->inst ? remove_extension(e, m, hide) : 0;
}

int rkext_PickupExtension(RkPlayerSt* m, int item) {
  if (!m || !m->inst) return 0;
  if (model(m, RKEXT_MODEL_L) || model(m, RKEXT_MODEL_R) || m->asmp.part[RKEXT_POSITION]) return 0;
  ItemExtBlockSt b;
  if (!item_block(item, &b)) return 0;
  RkAsmParamSt& a = m->asmp;
  auto* p = static_cast<RkParamExtSt*>(b.params.get());
  a.asm_parts[RKEXT_POSITION] = b.part_id;
  a.part[RKEXT_POSITION] = &p->c;
  RkPtsRes_ReRegisterWsfx(res(m), RKEXT_RES_ROW, static_cast<_stSfxCombHead*>(b.effect.get()));
  if (a.asm_params) RkAsm_CalcWeightEx(&a);
  // Must come before rkext_Init, as several set-ups copy the energy cost out of the assembly.
  rkext_SetParam(&a, p);
  // The body takes the longer of the two ranges: a part range of 300 with icpt_range2 at 160000
  // gives 400.
  if (StModel* body = m->body.get())
    body->range = std::sqrt(std::fmax(float(p->range) * float(p->range), a.icpt_range2));
  // The models have to be in their slots before rkext_Init, which searches them for the effect
  // markers.
  for (int j = 0; j < 2; ++j) {
    StModel* s = DF_ITM_GetModel(item, j);
    m->part_model[RKEXT_MODEL_L + j] = s;
    if (s) {
      s->scale[0] = 1.0f;
      s->disp_flags &= uint16_t(~(MODEL_DISP_HIDDEN | MODEL_DISP_ITEM));
    }
  }
  RkPartsExtSt* e = RkInst_GetPartsExt(m);
  rkext_Init(e, p, m);
  // The set-up loads the full number of uses, so the count from the item is written after it.
  count_into(m, e, b.count);
  // rkext_Init wipes the extension's work area, so the remaining durability goes in afterwards.
  RkDestroyInfoSt& d = m->inst->parts.ext_work.destroy;
  d.durability = int32_t(b.durability);
  d.value = p->destroy_word1;
  d.full = int32_t(p->destroy_word0);
  d.self = &d;
  // Deleted last, once the models have been taken over; the block is already a local copy.
  DF_ITM_Delete(item);
  Voice_CallPoint(RKEXT_SOUND_TAKE, VOLUME, m->pos, RANGE);
  return 1;
}

uint16_t rkext_GetShotCount(const RkPartsExtSt* e) { return e ? uint16_t(e->uses_left) : 0; }

RkDestroyInfoSt* rkext_GetDestroyInfo(RkPartsExtSt* e) {
  RkPartsExtWorkSt* w = work_of(e);
  return w ? &w->destroy : nullptr;
}

// pack_busy writes this value on every supplying frame and sets it back to 0 when the use ends.
int rkext_GetEnergySupply(RkPlayerSt* m) { return m ? m->prov_ext_supply : 0; }
