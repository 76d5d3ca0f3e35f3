// General menu helpers.
#include "src/menu/mgen.h"

#include <cstring>

#include "src/menu/mbguide.h"
#include "src/menu/mmd.h"

namespace {

const float kPos[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float kRot[4] = {0.0f, 3.14159265f, 0.0f, 1.0f};
const float kScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const uint8_t kColour[4] = {128, 128, 128, 128};

// Source colour times source alpha, no destination term.
constexpr uint64_t ALPHA_SOURCE_ONLY = 0x88;

// Both public model makers end here: a new MMD slot is filled with the data and id, then bound to
// a new model. Each null placement or colour argument takes its own default independently of the
// others.
_stMModel* new_model(int id, void* mmd, const float* pos, const float* rot, const float* scale,
                     const uint8_t* colour) {
  _stMModel* model = DF_MMODEL_GetNewModel(nullptr);
  stMMDSlot* slot = DF_MMD_GetNewMMD(nullptr);
  DF_MMD_SetData(slot, 2, id, mmd);
  DF_MMODEL_SetData(model, slot, pos ? pos : kPos, rot ? rot : kRot, scale ? scale : kScale);
  const uint8_t* c = colour ? colour : kColour;
  // The colour bytes are packed with c[0] lowest, so the default {128, 128, 128, 128} becomes
  // 0x80808080.
  DF_MMODEL_SetVertColor(model, 0, uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24);
  if (model) {
    model->alpha = ALPHA_SOURCE_ONLY;
    model->param[2] = 0.0f;
  }
  return model;
}

int count_of(const MPartIDTable* list) { return list->count; }

// The category belongs to the part index stored in the entry, not to the position i in the list.
int sub_category(const MPartIDTable* list, int i) { return DF_MPART_GetCategory(list->entry[i].index); }

// Ring neighbours over the list's count.
int prev_of(int i, int n) { return i == 0 ? n - 1 : i - 1; }

// Walks back from start while the entry before has category cat; stop marks a full turn.
int run_top(const MPartIDTable* list, int start, int cat, int stop, int n) {
  // With categories A A B B B and start 4, i steps to 3, then 2, and stops there because entry 1
  // is A. A run may wrap past entry 0, so the result can be greater than start: A A B A from 0
  // gives 3.
  int i = start;
  for (;;) {
    const int before = prev_of(i, n);
    // Without this test a list of one category would circle forever.
    if (before == stop) return 0;
    if (sub_category(list, before) != cat) return i;
    i = before;
  }
}

}  // namespace

_stMModel* DF_MGEN_NewModelEasy(int number, const float* pos, const float* rot, const float* scale,
                                const uint8_t* colour) {
  // The number serves both as the key for the table lookup and as the id the data is filed under.
  return new_model(number, DF_MMD_GetObjectMMD(number), pos, rot, scale, colour);
}

_stMModel* DF_MGEN_NewModelEasyFromMMD(int id, void* mmd, const float* pos, const float* rot,
                                       const float* scale, const uint8_t* colour) {
  return new_model(id, mmd, pos, rot, scale, colour);
}

MHelpParam* DF_MGEN_MHELP_Add(MHelpList* list, int strId, stMobj* obj) {
  if (!list) return nullptr;
  MHelpParam* param = DF_MHELP_NewParam(0, strId, obj);
  DF_MHELP_AddParamToList(list, param);
  return param;
}

int DF_MGEN_GetTopIdx_InSubCategory(const MPartIDTable* list, int index) {
  const int n = count_of(list);
  // An empty list or an index out of range gives 0 before any entry is read.
  if (n <= 0 || index < 0 || index >= n) return 0;
  return run_top(list, index, sub_category(list, index), index, n);
}

int DF_MGEN_SearchNextTopIdx_InSubCategory(const MPartIDTable* list, int index, int direction) {
  const int n = count_of(list);
  if (n == 1) return index;
  if (n <= 0 || index < 0 || index >= n) return 0;
  const int cat = sub_category(list, index);
  const int top = run_top(list, index, cat, index, n);
  // From inside a run, going back first stops at that run's own top: in A A B B B, 4 gives 2, and
  // only the next call gives 0. A wrapped run has its top above index, so it goes on to the walk
  // below.
  if (direction == 0 && top < index) return top;
  if (direction == 1) {
    // The scan starts inside the current run, so the first entry of another category is the top of
    // the next one.
    for (int i = (index + 1) % n; i != index; i = (i + 1) % n)
      if (sub_category(list, i) != cat) return i;
    return 0;
  }
  // Direction 0 from the top of a run: the run before it.
  const int j = index == 0 ? n : index;
  // j is 1 to n, so prev stays in range; index 0 wraps to the last entry.
  const int prev = j - 1;
  const int prevCat = sub_category(list, prev);
  int i = prev;
  for (;;) {
    const int before = prev_of(i, n);
    // The run ends where the category changes, even at the entry the walk started after.
    if (sub_category(list, before) != prevCat) return i;
    // Back at index with no category change means the whole ring is one run.
    if (before == j % n) return 0;
    i = before;
  }
}

int DF_MGEN_MBGUIDE_RetGarage() {
  static const int32_t kButtons[4] = {4, 1, 2, 3};
  return DF_MBGUIDE_Change(kButtons, 99);
}
