// Menu mech part editing: trial parts, their checks and acceptance, direct removal, filling the
// mandatory parts, the warning flags, completeness of a saved assembly and part highlights.
#include <cstring>
#include <initializer_list>

#include "src/main/playerinfo.h"
#include "src/menu/m_rk.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpart.h"
#include "src/menu/mrkspec.h"

namespace {

// Changes the parts of a menu mech, either on trial or directly. DF_M_RK_SetTmpPart puts a part
// into the tmp fields and, for a real part, installs a step function that reads it; once the trial
// is shown, DF_M_RK_UpdateTmpPart either moves it into the equipped tables, taking off whatever no
// longer fits, or drops it. DF_M_RK_RemovePart and DF_M_RK_SetEquipNecessary edit the equipped
// tables without a trial. Part numbers are kind times 1000 plus a row, with row 0 for an empty
// slot. After a change of parts the drawn table is rebuilt from the mech by __OneRK_SetPartsTable.
constexpr uint8_t k_weapon_arms = 1 << 6;  // eqFlags / tmpFlags: arms of category 7 that are weapons
// The bits that DF_M_RK_CheckEquipFlag rewrites; the rest of the flag byte has to survive it.
constexpr uint8_t k_warning_bits = 0x1F;
constexpr int k_tune_booster = 4;
// Slot and part kind of each mandatory part, both indexed alike: entry 4 is the booster, slot 6
// and kind 4.
const int8_t mrm_tune_slot[M_RK_TUNE_PARTS] = {0, 1, 2, 5, 6, 7, 8, 9};
const int8_t mrm_tune_kind[M_RK_TUNE_PARTS] = {0, 1, 2, 3, 4, 5, 6, 7};

// 11000 is an empty slot of kind 11, while 11005 is a part.
bool empty_no(int no) { return no % 1000 == 0; }
int kind_of(int no) { return no / 1000; }
bool reading(const stMenuRK* m) { return m->flags & M_RK_READING; }
bool trial_shown(const stMenuRK* m) { return m->flags & M_RK_TRIAL_SHOWN; }
bool no_booster_legs(int legsNo) {
  const int c = DF_MPART_GetCategory(legsNo);
  return c == 13 || c == 15;
}
bool arms_cat7(int armsNo) { return !empty_no(armsNo) && DF_MPART_GetCategory(armsNo) == 7; }

// The equipped back weapon takes both back slots.
bool double_back(const stMenuRK* m) {
  return (m->eqFlags & M_RK_EQ_WEAPON_BACK) || DF_MMODEL_IsWBackWeapon(m->model[M_RK_RBACK]) == 1 ||
         DF_MMODEL_IsWBackWeapon(m->model[M_RK_LBACK]) == 1;
}

// A core record allows spare weapons (bit 2 of its flag byte).
bool spares_allowed(const _stMModel* core) { return MRKSPEC_ParamByte(core, 0x10d) & 4; }

void delete_model(gptr<_stMModel>& m, bool withData) {
  if (!m) return;
  // Comes before the delete so that no read is left working on data that is about to go.
  if (withData && m->slot) DF_MMD_ReadBreak(m->slot);
  // Without withData the model data stays, because model_for hands out entries that an equipped
  // model may be using too.
  if (withData) DF_MMODEL_DeleteModelAndMMD(m);
  else DF_MMODEL_DeleteModel(m);
  m = nullptr;
}

// A model on the part's model data (the loaded entry, else a new unread one).
_stMModel* model_for(int no) {
  stMMDSlot* data = DF_MMD_GetMMD(1, no);
  if (!data && (data = DF_MMD_GetNewMMD(nullptr))) {
    // The same pair that DF_MMD_GetMMD is asked for above, so the entry can be found by part
    // number.
    data->kind = 1;
    data->id = no;
  }
  if (!data) return nullptr;
  _stMModel* m = DF_MMODEL_GetNewModel(nullptr);
  if (!m) return nullptr;
  m->slot = data;
  m->kind = data->kind;
  m->id = data->id;
  return m;
}

// Takes a part off: its number keeps the part kind, its model goes with its model data. True when
// a part was there.
bool mrm_try_empty_slot(stMenuRK* m, int idx) {
  const bool was = !empty_no(m->partNo[idx]);
  delete_model(m->model[idx], true);
  // 11005 becomes 11000. The model is deleted even when the number was already empty, so a stray
  // one cannot remain.
  m->partNo[idx] = int16_t(m->partNo[idx] - m->partNo[idx] % 1000);
  return was;
}

// The mech's table takes over the model. The tmpModel entry still points at it afterwards and must
// be cleared, not deleted.
void replace(stMenuRK* m, int idx, gptr<_stMModel> model, int no) {
  delete_model(m->model[idx], true);
  m->model[idx] = model;
  m->partNo[idx] = int16_t(no);
}

void free_tmp_conn(stMenuRK* m) {
  // For a trial of the equipped part, or of taking one off, this is the equipped connection's own
  // block, and freeing it would pull it from under connData.
  if (m->tmpConnData && m->tmpConnData.addr != m->connData.addr) DF_MMM_Free(0, m->tmpConnData);
  m->tmpConnData = nullptr;
}

// Forgets the trial without freeing anything: models and connection data must have been deleted or
// handed over before. Index 255 means no trial.
void clear_trial(stMenuRK* m) {
  m->tmpConnData = nullptr;
  m->tmpConnNo = 0;
  m->tmpConnKind = 0;
  m->tmpFlags = 0;
  for (auto& t : m->tmpModel) t = nullptr;
  m->tmpResult = 0;
  m->tmpPartNo = 0;
  m->tmpIdx = 255;
}

void refresh_tune(stMenuRK* m) {
  M_RK_UpdateTuneStat(m, 0);
  M_RK_UpdateTuneStat(m, 1);
}

// Light matrices of the menu light manager's first set (none without one).
void base_lights(_stMModel* model) {
  if (!model) return;
  uint8_t* base = MLightMng;
  const bool have = base && MLightSetCount > 0;
  model->lightDir = have ? reinterpret_cast<float*>(base + 16) : nullptr;
  model->lightColour = have ? reinterpret_cast<float*>(base + 16 + 64) : nullptr;
}

// Parts inside the core or arms: the part model marked selected and lit by the base lights.
void select_inner(_stMModel* model, int on) {
  if (!model) return;
  // The flag follows on, but the base lights are set again on deselection too.
  model->flags = uint16_t(on ? model->flags | MMODEL_SELECTED : model->flags & ~MMODEL_SELECTED);
  base_lights(model);
}

// ---- taking the trial ----

uint32_t update_core(stMenuRK* m) {
  uint32_t r = 0;
  replace(m, M_RK_CORE, m->tmpModel[0], m->tmpPartNo);
  // Asks the new core, so the replacement has to come first.
  if (!spares_allowed(m->model[M_RK_CORE])) {
    if (mrm_try_empty_slot(m, M_RK_RSPARE)) r |= M_RK_CHG_RSPARE_BY_PARTS;
    if (mrm_try_empty_slot(m, M_RK_LSPARE)) r |= M_RK_CHG_LSPARE_BY_PARTS;
  }
  // Options do not carry over to another core, so any that were set are dropped and reported.
  if (m->optMask) {
    m->optMask = 0;
    m->optMask2 = 0;
    m->optAux = 0;
    r |= M_RK_CHG_OPTIONS;
  }
  return r;
}

uint32_t update_arm(stMenuRK* m) {
  uint32_t r = 0;
  replace(m, M_RK_ARMS, m->tmpModel[0], m->tmpPartNo);
  for (int h = 0; h < 2; ++h) {
    _stMModel* hand = m->tmpModel[1 + h];
    // The two hands come with the arms, as trial models 1 and 2. Without a model the slot gets the
    // plain M_RK_HAND number.
    replace(m, M_RK_RHAND + h, hand, hand ? hand->id : M_RK_HAND);
  }
  if (empty_no(m->tmpPartNo)) {
    bool any = false;
    // With no arms, what hangs on them goes as well. The |= calls mrm_try_empty_slot for each
    // slot, where a short-circuiting || would stop at the first part found.
    for (int idx : {10, 11, 12, 13, 16, 17, 18, 19}) any |= mrm_try_empty_slot(m, idx);
    // Arms of category 7 are weapons themselves, so hand weapons and spares come off, each
    // reported by its own bit.
    if (any) r |= M_RK_CHG_ARMS_PARTS;
  } else if (arms_cat7(m->tmpPartNo)) {
    if (mrm_try_empty_slot(m, M_RK_RWEAPON)) r |= M_RK_CHG_RWEAPON;
    if (mrm_try_empty_slot(m, M_RK_LWEAPON)) r |= M_RK_CHG_LWEAPON;
    if (mrm_try_empty_slot(m, M_RK_RSPARE)) r |= M_RK_CHG_RSPARE_BY_PARTS;
    if (mrm_try_empty_slot(m, M_RK_LSPARE)) r |= M_RK_CHG_LSPARE_BY_PARTS;
  }
  return r;
}

uint32_t update_back(stMenuRK* m, int idx) {
  const int other = idx == M_RK_RBACK ? M_RK_LBACK : M_RK_RBACK;
  // Both tests and the change bits must be worked out before the replacements, which delete the
  // old models they look at.
  const bool oldDouble = DF_MMODEL_IsWBackWeapon(m->model[idx]) == 1 ||
                         ((m->eqFlags & M_RK_EQ_WEAPON_BACK) && !empty_no(m->partNo[idx]));
  const bool newDouble = DF_MMODEL_IsWBackWeapon(m->tmpModel[0]) == 1;
  uint32_t r = 0;
  if (oldDouble && !newDouble && m->model[other]) r |= M_RK_CHG_BACK_SINGLE;
  if (newDouble && !oldDouble && !empty_no(m->partNo[other]))
    r |= idx == M_RK_LBACK ? M_RK_CHG_BACK_LEFT : M_RK_CHG_BACK_RIGHT;
  replace(m, idx, m->tmpModel[0], m->tmpPartNo);
  // A double weapon fills both slots with the same number. When a single one, or none, follows a
  // double, the other slot goes back to 10000, the empty number of kind 10. Two singles leave the
  // other slot alone.
  if (oldDouble || newDouble) replace(m, other, m->tmpModel[1], newDouble ? m->tmpPartNo : 10000);
  return r;
}

uint32_t update_arm_wep(stMenuRK* m, int idx) {
  const int spare = idx + 2;
  // Moving the spare weapon into the hand empties the spare slot, so one weapon is not carried
  // twice. Taking the hand weapon off removes the spare too, since a spare is refused while the
  // hand is empty.
  const bool sameSpare = !empty_no(m->tmpPartNo) && m->partNo[spare] == m->tmpPartNo;
  const bool offWithSpare = empty_no(m->tmpPartNo) && !empty_no(m->partNo[spare]);
  replace(m, idx, m->tmpModel[0], m->tmpPartNo);
  if ((sameSpare || offWithSpare) && mrm_try_empty_slot(m, spare))
    return idx == M_RK_RWEAPON ? M_RK_CHG_RSPARE : M_RK_CHG_LSPARE;
  return 0;
}

uint32_t apply_trial(stMenuRK* m) {
  const int idx = m->tmpIdx;
  switch (idx) {
    case M_RK_CORE: return update_core(m);
    case M_RK_ARMS: return update_arm(m);
    case M_RK_LEGS: {
      replace(m, idx, m->tmpModel[0], m->tmpPartNo);
      // Runs after the legs are in place; legs of category 13 or 15 carry no booster, so a fitted
      // one is taken off and reported.
      return no_booster_legs(m->tmpPartNo) && mrm_try_empty_slot(m, M_RK_BOOSTER) ? uint32_t(M_RK_CHG_BOOSTER) : 0u;
    }
    case M_RK_INSIDE:
    case M_RK_EXTENSION:
      replace(m, idx, m->tmpModel[0], m->tmpPartNo);
      // These parts come in pairs, one model for each side under a single number.
      replace(m, idx + 1, m->tmpModel[1], m->tmpPartNo);
      return 0;
    case M_RK_RBACK:
    case M_RK_LBACK: return update_back(m, idx);
    case M_RK_RWEAPON:
    case M_RK_LWEAPON: return update_arm_wep(m, idx);
    default:
      if (idx < M_RK_OPTION) replace(m, idx, m->tmpModel[0], m->tmpPartNo);
      return 0;
  }
}

// Tells whether an accepted trial model now belongs to the mech; deleting it then would leave a
// dangling pointer in the table.
bool owned_by_table(const stMenuRK* m, const _stMModel* model) {
  for (const auto& e : m->model)
    if (e.get() == model) return true;
  return false;
}

}  // namespace

// ---- trial ----

uint32_t __CheckTmpEquipEnable(const stMenuRK* m) {
  if (!m || !trial_shown(m) || m->tmpIdx >= M_RK_OPTION) return 0;
  // Result 0 accepts the trial. Otherwise 1 is no arms, 2 weapon arms, 4 nothing there to take
  // off, 8 legs without a booster, 0x10 no hand weapon, 0x20 a core that allows no spares and 0x40
  // a spare equal to the hand weapon.
  const int idx = m->tmpIdx;
  if (empty_no(m->tmpPartNo)) return empty_no(m->partNo[idx]) ? 4 : 0;
  const bool noArms = empty_no(m->partNo[M_RK_ARMS]);
  const bool cat7 = arms_cat7(m->partNo[M_RK_ARMS]);
  switch (idx) {
    case M_RK_BOOSTER: return no_booster_legs(m->partNo[M_RK_LEGS]) ? 8 : 0;
    case M_RK_INSIDE:
    case M_RK_INSIDE2:
    case M_RK_EXTENSION:
    case M_RK_EXTENSION2: return noArms ? 1 : 0;
    case M_RK_RWEAPON:
    case M_RK_LWEAPON: return noArms ? 1 : cat7 ? 2 : 0;
    case M_RK_RSPARE:
    case M_RK_LSPARE: {
      const _stMModel* core = m->drawModel[M_RK_CORE];
      // Returned alone; the reasons below add up instead, so a spare with neither arms nor hand
      // weapon gives 0x11.
      if (core && DF_MMODEL_GetPartsName(core) && !spares_allowed(core)) return 0x20;
      const int hand = m->partNo[idx - 2];
      uint32_t r = 0;
      if (noArms) r |= 1;
      if (cat7) r |= 2;
      if (empty_no(hand)) r |= 0x10;
      if (hand == m->tmpPartNo) r |= 0x40;
      return r;
    }
    default: return 0;
  }
}

// Starts a trial and drops the one before it. For a real part it returns the step function that
// still has to run, and the trial is not shown yet. For an empty number the trial is complete on
// return and the result is null, as it is when the mech is missing or still reading.
MenuRKStepFn* DF_M_RK_SetTmpPart(stMenuRK* m, int equipIndex, int partNo) {
  if (!m || reading(m)) return nullptr;
  // Both deletions must precede clear_trial, which would otherwise lose the pointers.
  free_tmp_conn(m);
  for (auto& t : m->tmpModel) delete_model(t, false);
  clear_trial(m);
  const int idx = DF_M_RK_EquipIDX2IDX(equipIndex);
  m->tmpIdx = uint8_t(idx);
  m->tmpPartNo = int16_t(partNo);
  // Only the weapon arms bit carries over; the warnings are worked out afresh for the trial.
  m->tmpFlags = m->eqFlags & k_weapon_arms;

  if (!empty_no(partNo)) {
    const int kind = kind_of(partNo);
    m->tmpModel[0] = model_for(partNo);
    // Arms need a model for each hand besides their own, and kinds 8 and 9 a second one for the
    // other side.
    if (kind == 2) {
      m->tmpModel[1] = model_for(partNo);
      m->tmpModel[2] = model_for(partNo);
    } else if (kind == 8 || kind == 9) {
      m->tmpModel[1] = model_for(partNo);
    }
    if (partNo == m->partNo[idx]) {
      // The equipped part again: its connection stays and no connection file is read.
      m->tmpConnNo = m->connNo;
      m->tmpConnKind = m->connKind;
      m->tmpConnData = m->connData;
      m->readStep = 2;
    } else {
      // The connection depends on core, arms and legs together, so the trial part stands in for
      // its own slot and the other two come from the equipped ones.
      const int core = idx == M_RK_CORE ? partNo : m->partNo[M_RK_CORE];
      const int arms = idx == M_RK_ARMS ? partNo : m->partNo[M_RK_ARMS];
      const int legs = idx == M_RK_LEGS ? partNo : m->partNo[M_RK_LEGS];
      m->tmpConnNo = uint8_t(DF_MPART_GetConnectMI2ID(core, arms, legs));
      m->tmpConnKind = uint8_t(DF_MPART_GetConnectMI2Kind(core, arms, legs));
      M_RK_UpdateTuneStat(m, 0);
      m->readStep = 0;
    }
    m->flags = uint8_t((m->flags & ~M_RK_FLAG7) | M_RK_READING);
    m->stepFn = __OneRK_ReadTmpPart;
    return __OneRK_ReadTmpPart;
  }

  // Taking the part off, on trial: shown at once.
  m->tmpConnNo = m->connNo;
  m->tmpConnKind = m->connKind;
  m->tmpConnData = m->connData;
  auto hide = [m](int i) {
    // The flag sits on the equipped model itself, so DF_M_RK_UpdateTmpPart has to put it back if
    // the part stays on.
    if (_stMModel* d = m->drawModel[i]) d->flags = uint16_t(d->flags & ~MMODEL_VISIBLE);
  };
  hide(idx);
  if ((idx == M_RK_RBACK || idx == M_RK_LBACK) && double_back(m)) hide(idx == M_RK_RBACK ? M_RK_LBACK : M_RK_RBACK);
  // Must be set before __CheckTmpEquipEnable, which returns 0 for a trial that is not shown.
  m->flags |= M_RK_TRIAL_SHOWN;
  __OneRK_SetPartsTable(m, m->drawModel);
  M_RK_UpdateTuneStat(m, 0);
  m->tmpResult = __CheckTmpEquipEnable(m);
  DF_M_RK_CheckEquipFlag(m, 1);
  m->stepFn = nullptr;
  return nullptr;
}

uint32_t DF_M_RK_UpdateTmpPart(stMenuRK* m, int accept) {
  if (!m) return 0;
  if (!trial_shown(m)) {
    m->tmpPartNo = 0;
    m->tmpIdx = 255;
    return 0;
  }
  // The trial stays as it was, so the caller can still drop it with an accept other than 1.
  if (accept == 1 && m->tmpResult != 0) return M_RK_CHG_REFUSED;
  uint32_t r = 0;
  // A part trial whose model was never made applies nothing and is dropped.
  const bool take = accept == 1 && (empty_no(m->tmpPartNo) || m->tmpModel[0]);
  if (take) {
    r = apply_trial(m);
    m->connNo = m->tmpConnNo;
    m->connKind = m->tmpConnKind;
    // A separate connection block replaces the old one, which is freed here; clear_trial below
    // then only forgets the second pointer to it.
    if (m->tmpConnData.addr != m->connData.addr) {
      if (m->connData) DF_MMM_Free(0, m->connData);
      m->connData = m->tmpConnData;
    }
    m->eqFlags = m->tmpFlags;
    // Trial models that took no place (none normally) go.
    for (auto& t : m->tmpModel)
      if (t && !owned_by_table(m, t)) delete_model(t, false);
  } else {
    free_tmp_conn(m);
    for (auto& t : m->tmpModel) delete_model(t, false);
  }
  clear_trial(m);
  m->flags = uint8_t(m->flags & ~M_RK_TRIAL_SHOWN);
  // The trial flag is already off, and the table must be rebuilt before the loop so that it does
  // not touch trial models just deleted.
  __OneRK_SetPartsTable(m, m->drawModel);
  for (int i = 0; i < M_RK_PARTS; ++i) {
    _stMModel* d = m->drawModel[i];
    if (!d) continue;
    DF_MMODEL_Select(d, 0, 0);
    d->flags |= MMODEL_VISIBLE;
    __SetPartInfo(d, m, i, 0, 0);
  }
  refresh_tune(m);
  return r;
}

// ---- removal and filling ----

int DF_M_RK_RemovePart(stMenuRK* m, int partNo, int alt) {
  if (!m) return 0;
  const int kind = kind_of(partNo);
  int idx = DF_M_RK_PartID2IDX(partNo);
  int r = 0;
  switch (kind) {
    case 1:
      // The core is never taken off here; the caller just learns that this part is the one in use.
      if (partNo == m->partNo[M_RK_CORE]) r = M_RK_CHG_CORE;
      break;
    case 2: {
      mrm_try_empty_slot(m, M_RK_ARMS);
      mrm_try_empty_slot(m, M_RK_RHAND);
      mrm_try_empty_slot(m, M_RK_LHAND);
      bool any = false;
      for (int i : {10, 11, 12, 13, 16, 17, 19, 18}) any |= mrm_try_empty_slot(m, i);
      if (any) r = M_RK_CHG_ARMS_PARTS;
      break;
    }
    case 8:
    case 9:
      mrm_try_empty_slot(m, idx);
      mrm_try_empty_slot(m, idx + 1);
      break;
    case 10: {
      // Read before anything is emptied, because the test looks at the models that are about to be
      // deleted. A double weapon always starts from the right slot, whatever alt says.
      const bool dbl = double_back(m);
      idx = alt == 1 && !dbl ? M_RK_LBACK : M_RK_RBACK;
      mrm_try_empty_slot(m, idx);
      if (dbl) mrm_try_empty_slot(m, idx == M_RK_RBACK ? M_RK_LBACK : M_RK_RBACK);
      break;
    }
    case 11:
    case 12:
      // Removing the hand weapon takes its spare, two slots further on, as well. If the number
      // matches the spare alone, the hand weapon stays.
      if (partNo == m->partNo[idx]) {
        mrm_try_empty_slot(m, idx);
        if (mrm_try_empty_slot(m, idx + 2)) r = M_RK_CHG_ARMS_PARTS;
      } else if (partNo == m->partNo[idx + 2]) {
        mrm_try_empty_slot(m, idx + 2);
      }
      break;
    case 13: {
      const int row = partNo % 1000;
      // Options have no slot, just a bit: 13005 is row 5 and clears bit 4. The row check keeps the
      // shift within 32 bits.
      if (row >= 1 && row <= 32) m->optMask &= ~(1u << (row - 1));
      break;
    }
    default:
      if (idx < M_RK_OPTION) mrm_try_empty_slot(m, idx);
      break;
  }
  __OneRK_SetPartsTable(m, m->drawModel);
  refresh_tune(m);
  DF_M_RK_CheckEquipFlag(m, 0);
  return r;
}

// Fills each empty mandatory slot with the first part in the player's garage list. Returns -1 when
// the mech is reading or on trial, 0 when nothing was needed, 1 when reading has begun and 2 when
// nothing could be filled because the garage has no such part. A mix of filled and missing slots
// gives 1.
int DF_M_RK_SetEquipNecessary(stMenuRK* m) {
  if (!m || reading(m) || trial_shown(m)) return -1;
  bool filled = false, missing = false, changed = false;
  const int legsCat = DF_MPART_GetCategory(m->partNo[M_RK_LEGS]);
  for (int t = 0; t < M_RK_TUNE_PARTS; ++t) {
    const int idx = mrm_tune_slot[t];
    if (t == k_tune_booster && legsCat > 12) {
      changed |= mrm_try_empty_slot(m, idx);
      continue;
    }
    if (!empty_no(m->partNo[idx])) continue;
    MPartIDTable table;
    DF_MPART_MakeIDTable(&table, MPART_LIST_GARAGE, m->player, mrm_tune_kind[t], MPart_MpartToRkpeq(mrm_tune_kind[t]));
    if (table.count <= 0) {
      missing = true;
      continue;
    }
    const int no = table.entry[0].index;
    delete_model(m->model[idx], true);
    m->partNo[idx] = int16_t(no);
    m->model[idx] = model_for(no);
    filled = true;
  }
  if (!filled) {
    // A booster taken off must not stay in the drawn table.
    if (changed) __OneRK_SetPartsTable(m, m->drawModel);
    return missing ? 2 : 0;
  }
  __OneRK_SetPartsTable(m, m->drawModel);
  // The texture states belong to the old set of parts, and reading starts over from step 0 for the
  // whole mech.
  std::memset(m->texState, 0, sizeof m->texState);
  std::memset(m->texSlot, 0, sizeof m->texSlot);
  m->flags = uint8_t((m->flags & ~M_RK_FLAG7) | M_RK_READING);
  m->readStep = 0;
  m->stepFn = __OneRK_ReadAll;
  return 1;
}

// ---- flags and tests ----

void DF_M_RK_CheckEquipFlag(stMenuRK* m, int which) {
  if (!m) return;
  refresh_tune(m);
  int32_t w = 0;
  // While parts are being read, or when the work block cannot be had, w stays 0 and the warnings
  // are cleared.
  if (!reading(m)) {
    if (auto* spec = static_cast<stRkSpec*>(DF_MMM_Alloc(2, sizeof(stRkSpec)))) {
      DF_MRKSPEC_Get(spec, m, which);
      w = spec->warnings;
      DF_MMM_Free(2, spec);
    }
  }
  uint8_t bits = 0;
  if (w & MRKSPEC_WARN_LEG_LOAD) bits |= 1;
  if (w & MRKSPEC_WARN_ARM_LOAD) bits |= 2;
  if (w & MRKSPEC_WARN_ENERGY) bits |= 4;
  if (w & MRKSPEC_WARN_NO_CORE) bits |= 8;
  if (w & MRKSPEC_WARN_MISSING) bits |= 16;
  uint8_t& target = which ? m->tmpFlags : m->eqFlags;
  // With leg load and energy warnings the bits are 5, so flags of 0x42 become 0x45: bit 6 stays
  // and the old warning goes.
  target = uint8_t((target & ~k_warning_bits) | bits);
}

// Reads the saved assembly, not the mech on show. Entries 0 to 7 are 16-bit ids, and 0 means no
// part. All are required except entry 4, the booster, which may be missing if the legs in entry 3
// take none.
int DF_M_RK_CheckCompose(int player, int slot) {
  if (player < 0 || player >= M_RK_PLAYERS || slot < 0 || slot >= M_RK_SLOTS) return 0;
  const auto* a = reinterpret_cast<const uint8_t*>(PlayerInfo_GetAssemblyInfo(player, slot));
  if (!a) return 0;
  auto id = [a](int e) {
    int16_t v;
    std::memcpy(&v, a + 2 * e, 2);
    return int(v);
  };
  for (int e : {0, 1, 2, 3, 5, 6, 7})
    if (id(e) == 0) return 0;
  return id(4) != 0 || no_booster_legs(DF_MPART_TrueID2Index(3, id(3))) ? 1 : 0;
}

// Looks in both places of a kind that has two: either back slot, or the hand and its spare. Kind
// 13 is tested in the option mask, 13001 being bit 0. An empty number such as 11000 matches an
// empty slot.
int DF_M_RK_IsEquipPart3(const stMenuRK* m, int partNo) {
  if (!m) return 0;
  const int kind = kind_of(partNo);
  if (kind == 13) {
    const int row = partNo % 1000;
    return row >= 1 && row <= 32 && (m->optMask >> (row - 1) & 1u) ? 1 : 0;
  }
  const int idx = DF_M_RK_PartID2IDX(partNo);
  if (partNo == m->partNo[idx]) return 1;
  if (kind == 10 && partNo == m->partNo[M_RK_LBACK]) return 1;
  if ((kind == 11 || kind == 12) && partNo == m->partNo[idx + 2]) return 1;
  return 0;
}

int DF_M_RK_IsEquipPart4(const stMenuRK* m, int partNo, int alt) {
  if (!m) return 0;
  // Unlike DF_M_RK_IsEquipPart3, this tells the two back slots apart, so the same weapon on the
  // other side does not count.
  if (kind_of(partNo) == 10) return partNo == m->partNo[alt ? M_RK_LBACK : M_RK_RBACK] ? 1 : 0;
  return DF_M_RK_IsEquipPart3(m, partNo);
}

// Goes by part numbers alone, so parts whose models are still being read count too.
int DF_M_RK_IsEquipColorChangableWep(const stMenuRK* m) {
  if (!m) return 0;
  for (int idx : {16, 17, 18, 19, 14, 15})
    if (!empty_no(m->partNo[idx])) return 1;
  return 0;
}

// Works on the drawn models, so a part on trial is highlighted as well. Parts that sit inside
// another are shown by selecting their housing in mode 3, the core for FCS, generator and radiator
// and the arms and hands for the inside parts, while the part itself gets the selected flag.
void DF_M_RK_SelectPart(stMenuRK* m, int equipIndex, int on) {
  if (!m) return;
  const int idx = DF_M_RK_EquipIDX2IDX(equipIndex);
  auto sel = [m, on](int i, int mode) { DF_MMODEL_Select(m->drawModel[i], on, mode); };
  switch (idx) {
    case M_RK_ARMS:
      for (int i : {M_RK_ARMS, M_RK_RHAND, M_RK_LHAND}) sel(i, on);
      break;
    case M_RK_FCS:
    case M_RK_GENERATOR:
    case M_RK_RADIATOR:
      sel(M_RK_CORE, on ? 3 : 0);
      select_inner(m->drawModel[idx], on);
      break;
    case M_RK_INSIDE:
      for (int i : {M_RK_ARMS, M_RK_RHAND, M_RK_LHAND}) sel(i, on ? 3 : 0);
      select_inner(m->drawModel[M_RK_INSIDE], on);
      select_inner(m->drawModel[M_RK_INSIDE2], on);
      break;
    case M_RK_EXTENSION:
      sel(M_RK_EXTENSION, on);
      sel(M_RK_EXTENSION2, on);
      break;
    case M_RK_RBACK:
    case M_RK_LBACK:
      sel(idx, on);
      // A double weapon is one part over two slots, so both sides light up together.
      if (double_back(m)) sel(idx == M_RK_RBACK ? M_RK_LBACK : M_RK_RBACK, on);
      break;
    default:
      sel(idx, on);
      break;
  }
}
