/*
 * Drives the menu backdrop: up to three models whose blend factors ramp in and out, and a stack of
 * scene labels whose top entry is shown as a text object. State is kept in MBackMng, which
 * DF_MBACK_Init must fill first. The fade setters only arm a hook, and a label change only starts
 * a delay; DF_MBACK_Play then advances both step by step. DF_MBACK_MakeVu1Packet appends the
 * models to the current packet, and DF_MBACK_Sync tells callers when a fade has ended.
 */
#include "src/menu/mback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpkt.h"

stMBackMng MBackMng;

namespace {

constexpr uint64_t R_TEX0_1 = 0x06;
constexpr float PI = 3.1415927f;
constexpr int LIGHT_SET_FIRST = 7, LIGHT_SET_OTHERS = 3;

// The shown label makes way: the one fading out goes, the shown one fades out, and the new one
// appears after its delay (label 0 shows nothing).
void replace_label(int label) {
  stMBackMng& m = MBackMng;
  // Only two label objects are held, so a second change during a fade-out deletes the older one at
  // once.
  if (m.previous) MobjRequestDelete(m.previous);
  m.previous = m.current;
  m.current = nullptr;
  if (m.previous) DF_MOBJ_SetFadeOut(m.previous);
  // A 0 also cancels a label still waiting to appear. With a delay of 6, the sixth step of
  // DF_MBACK_Play creates the new one.
  m.pending = label != 0 ? MBACK_LABEL_DELAY : 0;
}

// Takes the manager's own pointer by reference so that it can be cleared along with the delete
// request.
void drop_finished(gptr<stMobj>& label) {
  if (label && label->state == MOBJ_FINISHED) {
    MobjRequestDelete(label);
    label = nullptr;
  }
}

}  // namespace

void DF_MBACK_Init(int mode, int option) {
  stMBackMng& m = MBackMng;
  // The wipe leaves labels[0] at 0, the empty bottom of the stack. It forgets old model and label
  // pointers without releasing them.
  std::memset(static_cast<void*>(&m), 0, sizeof m);
  m.initMode = uint8_t(mode);
  m.initOption = uint8_t(option);
  m.scale = 1.0f;
  m.draw = 1;
  m.spare5 = 1;
  const float pos[4] = {0, 0, 0, 1}, rot[4] = {0, PI, 0, 0}, scale[4] = {1, 1, 1, 1};
  for (int i = 0; i < MBACK_MODELS; ++i) {
    const int id = MBACK_FIRST_MODEL + i;
    _stMModel* model = DF_MMODEL_GetNewModel(nullptr);
    m.models[i] = model;
    if (!model) continue;
    // Data already registered for this id is reused; a new slot is filled only when the lookup
    // fails.
    stMMDSlot* slot = DF_MMD_GetMMD(2, id);
    if (!slot) {
      slot = DF_MMD_GetNewMMD(nullptr);
      if (slot) DF_MMD_SetData(slot, 2, id, DF_MMD_GetObjectMMD(id));
    }
    DF_MMODEL_SetData(model, slot, pos, rot, scale);
    model->alpha = 0x44;
  }
  if (mode == 1) m.spare0 = nullptr;
  m.turnSpeed = 0.000625f;
  // The first fade only counts its frames: the blend factors and speeds are still 0.
  m.fadeHook = __MBack_PlayFadeQV;
  m.fadeState = MBACK_FADING_IN;
  m.fadeLength = MBACK_FADE_IN;
  m.pending = 0;
  MoverI_Init(&m.spot);
  MoverI_SetValue(&m.spot, 0);
}

void DF_MBACK_Play() {
  stMBackMng& m = MBackMng;
  // Help mode 1 freezes everything below, so a fade or label delay resumes where it stopped and
  // DF_MBACK_Sync does not change meanwhile.
  if (MenuMng.helpMode == 1) return;
  if (m.fadeHook) m.fadeHook.get()();
  MoverI_Update(&m.spot);
  for (int i = 0; i < MBACK_MODELS; ++i) {
    _stMModel* model = m.models[i];
    if (!model) continue;
    // Copied after the fade step and before the model plays, so the model gets this step's factor.
    model->param[2] = m.blend[i];
    DF_MMODEL_Play(model);
    if (i == 0) model->rot[2] += 0.001f;
    for (int k = 0; k < 2; ++k)
      if (std::fabs(model->param[k]) >= 1.0f) model->param[k] = 0.0f;
  }
  drop_finished(m.current);
  drop_finished(m.previous);
  // The countdown rests at 0, so each change creates one label. The string number is the base plus
  // the label: label 5 gives 103805.
  if (m.pending > 0 && --m.pending == 0) {
    stMobj* label = MenuUtil_NewSceneNameString(nullptr, MBACK_LABEL_STRING + m.labels[m.depth]);
    DF_MOBJ_SetDrawPrio(label, 3);
    DF_MOBJ_SetFadeIn(label);
    m.current = label;
  }
}

void DF_MBACK_MakeVu1Packet() {
  stMBackMng& m = MBackMng;
  if (m.draw != 1 || !MPktCurrentp) return;
  void* p = MPktCurrentp;
  for (int i = 0; i < MBACK_MODELS; ++i) {
    _stMModel* model = m.models[i];
    if (!model) continue;
    p = DF_MPKT_MakeGSRegister(p, R_TEX0_1, 0x4000000045304000ull);
    p = DF_MPKT_MakeGSRegister(p, R_TEX0_1, 0x6000000045304000ull);
    p = DF_MMODEL_MakeVu1PacketRK(p, model, nullptr, i == 0 ? LIGHT_SET_FIRST : LIGHT_SET_OTHERS);
  }
  // Publishing the end position makes later packets follow these instead of overwriting them.
  MPktCurrentp = p;
}

void DF_MBACK_Draw() {}
void DF_MBACK_ChangeTag() {}

// The state changes one step after the ramp ends, so a fade-in of length 7 reports 1 only after
// the eighth step.
int DF_MBACK_Sync() {
  const uint8_t s = MBackMng.fadeState;
  return s == MBACK_IDLE || s == MBACK_FADED_OUT ? 1 : 0;
}

// Only the low bit counts: 2 switches drawing off just as 0 does.
void DF_MBACK_SetDraw(int flag) { MBackMng.draw = uint8_t(flag & 1); }
void DF_MBACK_SetSideDraw(int value) { MBackMng.sideDraw = uint8_t(value); }
void DF_MBACK_SetHasRDraw(int value) { MBackMng.hasRDraw = uint8_t(value); }
void DF_MBACK_SetSpotLightFadeIn() { MoverI_Move(&MBackMng.spot, 128, 6); }
void DF_MBACK_SetSpotLightFadeOut() { MoverI_Move(&MBackMng.spot, 0, 6); }

// Models already at full blend stay there, while a partly faded one restarts from 0.
void DF_MBACK_SetFadeInQV() {
  stMBackMng& m = MBackMng;
  for (int i = 0; i < MBACK_MODELS; ++i) {
    if (m.blend[i] != 1.0f) m.blend[i] = 0.0f;
    m.speed[i] = 1.0f;
  }
  m.fadeHook = __MBack_PlayFadeQV;
  m.fadeState = MBACK_FADING_IN;
  m.fadeCount = 0;
  m.fadeLength = MBACK_FADE_IN;
}

// Starts from full blend whatever the current factors are, so the ramp covers the whole range.
void DF_MBACK_SetFadeOutQV() {
  stMBackMng& m = MBackMng;
  for (int i = 0; i < MBACK_MODELS; ++i) m.blend[i] = m.speed[i] = 1.0f;
  m.fadeHook = __MBack_PlayFadeQV;
  m.fadeState = MBACK_FADING_OUT;
  m.fadeCount = 0;
  m.fadeLength = MBACK_FADE_OUT;
}

void __MBack_PlayFadeQV() {
  stMBackMng& m = MBackMng;
  const int c = m.fadeCount;
  const int len = m.fadeLength;
  if (m.fadeState == MBACK_FADING_IN) {
    ++m.fadeCount;
    if (c < len) {
      for (int i = 0; i < MBACK_MODELS; ++i) m.blend[i] = std::min(m.blend[i] + m.speed[i] / float(len), 1.0f);
    } else {
      // Rounding may leave a sum just short of 1, so a factor that has left 0 is snapped to 1. One
      // still at 0 stays there, as in the first fade after init.
      for (float& b : m.blend)
        if (b != 0.0f) b = 1.0f;
      m.fadeState = MBACK_IDLE;
      m.fadeHook = nullptr;
    }
  } else if (m.fadeState == MBACK_FADING_OUT) {
    ++m.fadeCount;
    if (c < len) {
      for (int i = 0; i < MBACK_MODELS; ++i) m.blend[i] = std::max(m.blend[i] - m.speed[i] / float(len), 0.0f);
    } else {
      for (float& b : m.blend)
        if (b != 1.0f) b = 0.0f;
      m.fadeState = MBACK_FADED_OUT;
      m.fadeHook = nullptr;
    }
  }
}

void DF_MBACK_PushSceneLabel(int label) {
  stMBackMng& m = MBackMng;
  // The highest depth is 31, the last index; a push beyond it is ignored.
  if (m.depth > MBACK_LABELS - 2) return;
  ++m.depth;
  m.labels[m.depth] = uint8_t(label);
  // The depth still grows for a repeated label, so its pop stays paired, but the shown label is
  // not restarted.
  if (m.labels[m.depth] == m.labels[m.depth - 1]) return;
  replace_label(m.labels[m.depth]);
}

void DF_MBACK_PopSceneLabel() {
  stMBackMng& m = MBackMng;
  if (m.depth <= 0) return;
  const uint8_t removed = m.labels[m.depth];
  --m.depth;
  // The screen below uses the same label, so it stays up without fading.
  if (m.labels[m.depth] == removed) return;
  replace_label(m.labels[m.depth]);
}

// Removes the label objects at once, without a fade; the stack and its depth stay as they are.
void DF_MBACK_ClearSceneLabel() {
  stMBackMng& m = MBackMng;
  if (m.current) MobjRequestDelete(m.current);
  if (m.previous) MobjRequestDelete(m.previous);
  m.current = m.previous = nullptr;
}
