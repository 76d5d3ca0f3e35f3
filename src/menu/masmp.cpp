/*
 * Shows one part as up to five labelled rows and colours its numbers against a remembered
 * reference part. Creating or changing the window stores the record pointers, then build picks a
 * row setter by part kind. The setter copies the records into a Src, applies the tuning where its
 * kind has one, and hands labels and values to emit, which makes the menu objects. Unless
 * MASMP_FROZEN is set, the same pass also stores the rows as the new reference. The play routine
 * moves the window through its states and carries out the deletion that DF_MASMP_DeleteGeneWin
 * only requests.
 */
#include "src/menu/masmp.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "src/menu/masm.h"
#include "src/menu/masmd.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mhelp.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpkt.h"
#include "src/menu/mstr.h"
#include "src/rk/rktune.h"

const char masmp_unknown[] = "Unknown";
const int32_t sight_ids[5] = {101460, 101461, 101462, 101463, 101464};

// Indexed by part kind, so the order has to match PARAM_FULL and the kind numbers that callers
// pass in. build checks the range before indexing.
MasmpSetter* const masmp_copy_tbl[14] = {
    __MASMP_SetGeneHead,   __MASMP_SetGeneCore,      __MASMP_SetGeneArm,       __MASMP_SetGeneLeg,
    __MASMP_SetGeneBooster, __MASMP_SetGeneFCS,      __MASMP_SetGeneGenerator, __MASMP_SetGeneRadiator,
    __MASMP_SetGeneInside, __MASMP_SetGeneExtension, __MASMP_SetGeneBack,      __MASMP_SetGeneWepR,
    __MASMP_SetGeneWepL,   __MASMP_SetGeneOptional,
};

namespace {

constexpr int FONT = 0;
constexpr int ITEM_STYLE = 3;
constexpr int KINDS = 14;
constexpr int DASH = 100050;
constexpr uint32_t VIF_CODE = 0x13000000u;
constexpr char k_underline[] = "_______________________";

// Model steps while fading in, and the pose it ends in.
constexpr float ANG0_STEP = 0.04072435f, ANG0_END = 0.2443461f;
// The step is subtracted, so this angle falls towards a negative end. Six steps down from a
// quarter turn (1.5708) cover 1.9897 and land on -0.4189.
constexpr float ANG1_STEP = 0.33161256f, ANG1_END = -0.41887903f;
constexpr float POS_STEP[3] = {1.35f, 0.55f, 1.0f / 12.0f};
constexpr float POS_END[3] = {8.1f, 3.3f, 0.5f};

// Full record size in bytes for each kind. No entry may exceed MASMD_PARAM_BYTES (368, reached by
// kind 5), because Src copies this many bytes into a buffer of that size.
constexpr uint32_t PARAM_FULL[KINDS] = {320, 336, 336, 336, 304, 368, 272, 272, 272, 304, 320, 288, 320, 272};

// Label sets.
constexpr int32_t L_HEAD[] = {101202, 101333, 101336, 101346, 101400};
constexpr int32_t L_CORE[] = {101202, 101333, 101336, 101205, 101206};
constexpr int32_t L_ARM_GUN[] = {101202, 101333, 101336, 101305, 101210};
constexpr int32_t L_ARM_BLADE[] = {101202, 101333, 101336, 101304, 101383};
constexpr int32_t L_ARM_OTHER[] = {101202, 101333, 101336, 101207, 101334};
constexpr int32_t L_LEG[] = {101202, 101333, 101336, 101214, 101284};
constexpr int32_t L_BOOSTER[] = {101333, 101336, 101375, 101387, 101389};
constexpr int32_t L_FCS[] = {101333, 101336, 101319, 101404, 101405};
constexpr int32_t L_GENERATOR[] = {101333, 101216, 101313, 101291, 101364};
constexpr int32_t L_RADIATOR[] = {101333, 101336, 101390, 101290, 101247};
constexpr int32_t L_INSIDE_2[] = {101333, 101336, 101250, 101396, 101210};
constexpr int32_t L_INSIDE_OTHER[] = {101333, 101336, 101396, 101210, 101314};
constexpr int32_t L_WEAPON_A[] = {101333, 101336, 101305, 101210, 101212};
constexpr int32_t L_EXT_0[] = {101333, 101336, 101222, 101387, 101389};
constexpr int32_t L_EXT_3[] = {101333, 101336, 101272, 101342, 101212};
constexpr int32_t L_ARMOUR[] = {101333, 101336, 101324, 101503, 101397};
constexpr int32_t L_EXT_10[] = {101221, 101336, 101250, 101233, 101234};
constexpr int32_t L_EXT_11[] = {101221, 101336, 101233, 101234, 101240};
constexpr int32_t L_EXT_12[] = {101333, 101336, 101331, 101359, 101363};
constexpr int32_t L_EXT_13[] = {101221, 101336, 101233, 101234};
constexpr int32_t L_EXT_14[] = {101333, 101336, 101293, 101329};
constexpr int32_t L_EXT_16[] = {101333, 101336, 101345, 101343, 101344};
constexpr int32_t L_WEAPON_B[] = {101333, 101336, 101305, 101342, 101212};
constexpr int32_t L_BACK_1[] = {101333, 101336, 101346, 101401, 101402};
constexpr int32_t L_BACK_3[] = {101221, 101336, 101275, 101238};
constexpr int32_t L_BACK_5[] = {101333, 101336, 101376, 101406, 101407};
constexpr int32_t L_WEPR_1[] = {101333, 101336, 101306, 101301, 101384};
constexpr int32_t L_WEPL_1[] = {101333, 101336, 101309, 101310, 101243};
constexpr int32_t L_WEPL_0[] = {101333, 101336, 101304, 101383, 101256};
constexpr int32_t L_OPTIONAL[] = {101235};

stMasmpWin* win_of(stMobj* w) { return w->as<stMasmpWin>(); }

// Converting a float outside the int32 range, or a NaN, is undefined in C++, so both are caught
// first: NaN gives 0 and the rest saturates. The upper test uses 2147483648.0f because a float
// cannot hold INT32_MAX exactly.
int32_t trunc32(float v) {
  if (v != v) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

const char* text_of(int id) { return DF_MSTR_GetName(MenuMng.language, 0, uint32_t(id)); }
// Last decimal digit of a subtype, kept non-negative: 13 gives 3, and -1 gives 9 rather than -1,
// so a missing subtype cannot hit a low case by accident.
int mod10(int v) { return ((v % 10) + 10) % 10; }

void request_delete(stMobj* o) {
  if (o) MobjRequestDelete(o);
}

int right_edge(const stMasmpWin* w) { return (w->flags & MASMP_WIDE) ? w->x + w->w : w->x + w->w - 16; }

// Removes one help entry from the end of the list per label item, never below the count the list
// had when the window was made.
void drop_help(stMasmpWin* w, const gptr<stMobj>* labels) {
  // Counts labels that still sit in the given array, so it has to run before those slots are
  // cleared. Example: a list that held 3 entries and gained 5 from this window goes back from 8 to
  // 3.
  MHelpList* list = w->help;
  if (!list) return;
  for (int i = 0; i < MASMP_ROWS; ++i) {
    if (!labels[i]) continue;
    if (int(list->count) <= w->helpBase) return;
    MHelpParam* last = DF_MHELP_GetLastParam(list);
    if (!last) return;
    DF_MHELP_DeleteParamFromList(list, last);
  }
}

// A row's value as a setter gives it.
struct Val {
  // Selects which member counts: t for text rows, v for numbers. Text rows still carry
  // MASMP_TEXT_VALUE in v.
  bool text;
  int32_t v;
  const char* t;
};
Val num(int v) { return {false, v, nullptr}; }
Val txt(const char* t) { return {true, MASMP_TEXT_VALUE, t}; }
Val str(int id) { return txt(text_of(id)); }
Val dash() { return str(DASH); }

// Zero-filled copies of the window's records.
struct Src {
  // Private copies, so tuning can rewrite the part's numbers without touching the loaded record.
  // They are aligned because tune passes p on as a record struct.
  alignas(16) uint8_t p[MASMD_PARAM_BYTES];
  alignas(16) uint8_t r1[MASMD_WEAPON_BYTES];
  int sub;
  stMasmpWin* w;

  explicit Src(stMobj* window) : w(win_of(window)) {
    const int kind = std::clamp(int(w->kind), 0, KINDS - 1);
    std::memset(p, 0, sizeof p);
    MASMD_CopyRecord(p, PARAM_FULL[kind], w->param.get());
    MASMD_CopyRecord(r1, sizeof r1, w->weapon1.get());
    // The subtype lookup gets null when there is no weapon record, not the zero-filled copy, so it
    // can tell the two apart.
    sub = DF_MASM_GetSubType(kind, p, w->weapon1 ? r1 : nullptr);
  }
  template <class T>
  static T rd(const uint8_t* b, size_t n, size_t off) {
    // A field that would reach past the buffer reads as zero. memcpy keeps reads at odd offsets
    // legal whatever the field type.
    T v{};
    if (off + sizeof(T) <= n) std::memcpy(&v, b + off, sizeof v);
    return v;
  }
  int u8(size_t off) const { return rd<uint8_t>(p, sizeof p, off); }
  int u16(size_t off) const { return rd<uint16_t>(p, sizeof p, off); }
  int s16(size_t off) const { return rd<int16_t>(p, sizeof p, off); }
  float f32(size_t off) const { return rd<float>(p, sizeof p, off); }
  int w8(size_t off) const { return rd<uint8_t>(r1, sizeof r1, off); }
  int w16(size_t off) const { return rd<uint16_t>(r1, sizeof r1, off); }
  int lock() const { return trunc32(rd<float>(r1, sizeof r1, 88)); }
  int attack() const { return w16(26); }
  int rounds() const { return w16(4); }
  bool flag5() const { return w8(24) & 0x20; }
  template <class St, class Tune>
  void tune(Tune fn, int at) {
    // Rewrites p in place, so a setter must call this before it reads any field. at is the byte
    // offset of this kind's settings within the tuning block, and without a block the plain record
    // values stay.
    if (w->tune) fn(reinterpret_cast<St*>(p), w->tune.get() + at);
  }
};

// Draws the rows of a set: the label items unless reusing, then every value.
void emit(stMobj* window, const int32_t* labels, int n, const Val* vals) {
  // With MASMP_REUSE the existing labels, curLabel and count stay as the last full build left
  // them, and only the value objects are made anew. The loop therefore stops at the smaller of n
  // and the stored count.
  stMasmpWin* w = win_of(window);
  n = std::clamp(n, 0, MASMP_ROWS);
  if (!(w->flags & MASMP_REUSE)) __MASMP_SetGeneItems(window, labels, n);
  const bool frozen = w->flags & MASMP_FROZEN;
  const int right = right_edge(w);
  for (int i = 0; i < n && i < w->count; ++i) {
    const int y = w->y + MASMP_ROW_H * i;
    if (vals[i].text) {
      if (!frozen) w->refValue[i] = MASMP_TEXT_VALUE;
      w->curValue[i] = MASMP_TEXT_VALUE;
      w->value[i] = DF_MOBJ_NewStringDirect(window, vals[i].t ? vals[i].t : "", FONT, right, y, &MASMP_GREY, 0,
                                            MOBJ_TEXT_RIGHT);
      continue;
    }
    const int v = vals[i].v;
    // While taking a reference, the value is stored before the comparison below, so a row that
    // finds itself there compares equal and stays grey.
    if (!frozen) w->refValue[i] = v;
    w->curValue[i] = v;
    uint32_t c = MASMP_GREY;
    // Rows are matched by translated label, not by position, so the same quantity is compared even
    // when two part kinds list it in different rows. The first match ends the search, and a label
    // absent from the reference stays grey.
    for (int j = 0; j < w->refCount && j < MASMP_ROWS; ++j) {
      if (w->refLabel[j] != w->curLabel[i]) continue;
      if (w->refValue[j] >= 0 && w->curValue[j] >= 0) {
        const bool rev = MASMD_IsReverseParam(w->curLabel[i]);
        // Example: against a reference of 100, a value of 120 turns blue and 80 turns red. For a
        // parameter where less is better the colours swap, and an equal value stays grey.
        if (v > w->refValue[j]) c = rev ? MASMP_RED : MASMP_BLUE;
        else if (v < w->refValue[j]) c = rev ? MASMP_BLUE : MASMP_RED;
      }
      break;
    }
    w->value[i] = DF_MOBJ_NewNumber(window, v, 5, 0, FONT, right - 40, y, &c, 0);
  }
}

// The number of rows comes from the label array alone, so vals must hold at least as many entries;
// nothing checks this. L_EXT_13, for instance, has four labels and is given four values.
template <size_t N>
void emit(stMobj* window, const int32_t (&labels)[N], std::initializer_list<Val> vals) {
  emit(window, labels, int(N), vals.begin());
}
// A subtype without a row set: no rows.
void none(stMobj* window) { emit(window, nullptr, 0, nullptr); }

// A zero refCount is what switches colouring off, since emit then finds no row to compare with.
void clear_reference(stMasmpWin* w) {
  w->refCount = 0;
  std::fill(std::begin(w->refLabel), std::end(w->refLabel), 0);
  std::fill(std::begin(w->refValue), std::end(w->refValue), 0);
}

// A missing object counts as finished, so a window without rows does not wait forever.
bool finished_fade(const stMobj* o) { return !o || o->state == MOBJ_STABLE || o->state == MOBJ_FINISHED; }
// Also true for an object no longer in use or already marked for deletion, because an old value
// may be released before its fade is seen to end.
bool gone_or_finished(const stMobj* o) {
  return !o || !(o->flags & MOBJ_USED) || (o->flags & MOBJ_DELETE) || o->state == MOBJ_FINISHED;
}

// Puts the model straight into the pose the fade-in works towards, without stepping.
void end_pose(_stMModel* m) {
  if (!m) return;
  for (int i = 0; i < 3; ++i) m->pos[i] = POS_END[i];
  m->rot[0] = ANG0_END;
  m->rot[1] = ANG1_END;
}

// The prev slots hold only one outgoing set. They have to be emptied before a change moves the
// current rows into them, or the older objects would lose their last pointer here. Nulling them
// stops a second delete request.
void delete_leftovers(stMasmpWin* w) {
  for (int i = 0; i < MASMP_ROWS; ++i) {
    DF_MOBJ2_DeleteItem(w->prevLabel[i]);
    request_delete(w->prevValue[i]);
    w->prevLabel[i] = nullptr;
    w->prevValue[i] = nullptr;
  }
}

// Gives -1 when there is no part and 0 for an unknown kind. Both calls that set up the window
// compare or store this result, so going from a part of subtype 0 to no part counts as a change.
int sub_type(int kind, const void* param, const void* weapon1) {
  if (!param) return -1;
  if (kind < 0 || kind >= KINDS) return 0;
  alignas(16) uint8_t p[MASMD_PARAM_BYTES], m[MASMD_WEAPON_BYTES];
  MASMD_CopyRecord(p, sizeof p, param);
  MASMD_CopyRecord(m, sizeof m, weapon1);
  return DF_MASM_GetSubType(kind, p, weapon1 ? m : nullptr);
}

// With no part, or a kind outside the table, no rows are made and the reference is left as it was;
// the callers clear it themselves where needed.
void build(stMobj* window) {
  stMasmpWin* w = win_of(window);
  if (w->param && w->kind >= 0 && w->kind < KINDS) masmp_copy_tbl[w->kind](window);
}

}  // namespace

// ---- the window ----

stMobj* DF_MASMP_NewGeneWin(stMobj* parent, const stMenuRect* rect, int kind, int wide, const void* param,
                            const void* weapon1, const void* weapon2, MHelpList* help, const uint8_t* tune) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  stMasmpWin* w = win_of(obj);
  if (rect) {
    w->x = rect->x;
    w->y = rect->y;
    w->w = rect->w;
    w->h = rect->h;
  }
  w->kind = kind;
  w->param = static_cast<const uint8_t*>(param);
  w->weapon1 = static_cast<const uint8_t*>(weapon1);
  w->weapon2 = static_cast<const uint8_t*>(weapon2);
  w->help = help;
  // Must be read before build adds this window's entries, as drop_help uses it as the floor that
  // protects entries already in the list.
  w->helpBase = help ? help->count : 0;
  w->tune = tune;
  if (wide == 1) w->flags |= MASMP_WIDE;
  w->subType = sub_type(kind, param, weapon1);
  // The title and underline sit at fixed coordinates; only the rows follow the rectangle.
  w->title = DF_MOBJ_NewString(obj, 0, 101200, 0, FONT, 20, 288, &MASMP_TITLE_GREY, 0, 0);
  w->underline = DF_MOBJ_NewStringDirect(obj, k_underline, FONT, 21, 290, &MASMP_UNDERLINE_GREY, 0, 0);
  DF_MOBJ_SetFadeIn(w->title);
  DF_MOBJ_SetFadeIn(w->underline);
  obj->play = __MASMP_PlayGeneWin;
  obj->packet = __MakeVu1PackeGeneWin;
  if (param)
    build(obj);
  else if (!(w->flags & MASMP_FROZEN))
    clear_reference(w);
  return obj;
}

int DF_MASMP_ChangeGeneWin(stMobj* window, int kind, const void* param, const void* weapon1, const void*,
                           int takeReference, const uint8_t* tune) {
  if (!window) return 0;
  stMasmpWin* w = win_of(window);
  // Needed first, because a change may arrive while the rows of the previous one are still fading
  // out.
  delete_leftovers(w);
  const int sub = sub_type(kind, param, weapon1);
  // Taking a reference forces a full rebuild even for the same kind and subtype, since refLabel
  // and refCount are written only when __MASMP_SetGeneItems runs.
  if (kind != w->kind || sub != w->subType || takeReference) {
    w->flags &= uint8_t(~MASMP_REUSE);
    // Has to come before the loop below, which empties the label slots that drop_help counts.
    drop_help(w, w->label);
    for (int i = 0; i < MASMP_ROWS; ++i) {
      DF_MOBJ2_SetItemFadeOut(w->label[i]);
      DF_MOBJ_SetFadeOut(w->value[i]);
      w->prevLabel[i] = w->label[i];
      w->prevValue[i] = w->value[i];
      w->label[i] = w->value[i] = nullptr;
    }
    w->count = 0;
  } else {
    // Same kind and subtype: labels and their help entries stay on screen, and only the values
    // fade over to new ones.
    w->flags |= MASMP_REUSE;
    for (int i = 0; i < MASMP_ROWS; ++i) {
      DF_MOBJ_SetFadeOut(w->value[i]);
      w->prevValue[i] = w->value[i];
      w->value[i] = nullptr;
    }
  }
  w->kind = kind;
  w->subType = sub;
  w->param = static_cast<const uint8_t*>(param);
  w->weapon1 = static_cast<const uint8_t*>(weapon1);
  w->weapon2 = static_cast<const uint8_t*>(weapon1);
  w->tune = tune;
  // Set before build, because emit and __MASMP_SetGeneItems read this flag to decide whether to
  // overwrite the reference.
  if (takeReference)
    w->flags &= uint8_t(~MASMP_FROZEN);
  else
    w->flags |= MASMP_FROZEN;
  if (param)
    build(window);
  else if (takeReference)
    clear_reference(w);
  // Only new objects are faded in. Kept labels are already visible and would otherwise start their
  // fade again.
  for (int i = 0; i < MASMP_ROWS; ++i) {
    if (!(w->flags & MASMP_REUSE)) DF_MOBJ2_SetItemFadeIn(w->label[i]);
    DF_MOBJ_SetFadeIn(w->value[i]);
  }
  window->state = MOBJ_MOVING;
  return 1;
}

void DF_MASMP_SetGeneWinFadeIn(stMobj* window) {
  if (!window) return;
  stMasmpWin* w = win_of(window);
  DF_MOBJ_SetFadeIn(w->title);
  DF_MOBJ_SetFadeIn(w->underline);
  DF_MOBJ_SetFadeIn(w->frame);
  for (int i = 0; i < MASMP_ROWS; ++i) {
    DF_MOBJ2_SetItemFadeIn(w->label[i]);
    DF_MOBJ_SetFadeIn(w->value[i]);
  }
  window->state = MOBJ_FADE_IN;
  window->counter = 0;
}

void DF_MASMP_SetGeneWinFadeOut(stMobj* window) {
  if (!window) return;
  stMasmpWin* w = win_of(window);
  // Rows left from an earlier change are dropped at once, so only the current set takes part in
  // the fade.
  delete_leftovers(w);
  DF_MOBJ_SetFadeOut(w->title);
  DF_MOBJ_SetFadeOut(w->underline);
  DF_MOBJ_SetFadeOut(w->frame);
  for (int i = 0; i < MASMP_ROWS; ++i) {
    DF_MOBJ2_SetItemFadeOut(w->label[i]);
    DF_MOBJ_SetFadeOut(w->value[i]);
  }
  window->state = MOBJ_FADE_OUT;
  window->counter = 0;
}

void DF_MASMP_DeleteGeneWin(stMobj* window) {
  if (!window) return;
  stMasmpWin* w = win_of(window);
  // A repeated call returns here, so the help entries are dropped once. The objects themselves go
  // in the next __MASMP_PlayGeneWin.
  if (w->flags & MASMP_DELETE) return;
  w->flags |= MASMP_DELETE;
  drop_help(w, w->label);
}

void __MASMP_SetGeneItems(stMobj* window, const int32_t* labels, int count) {
  stMasmpWin* w = win_of(window);
  count = std::clamp(count, 0, MASMP_ROWS);
  const bool frozen = w->flags & MASMP_FROZEN;
  w->count = int8_t(count);
  // The reference row count is replaced only together with refLabel below, and emit then fills
  // refValue for the same rows.
  if (!frozen) w->refCount = int8_t(count);
  for (int i = 0; i < count; ++i) {
    const stMenuRect rect{w->x, w->y + MASMP_ROW_H * i, w->w, w->h};
    stMobj* item = DF_MOBJ2_NewItem(window, &rect, 0, ITEM_STYLE, FONT, labels[i], 0, 0, 0, 0);
    w->label[i] = item;
    // An item that could not be made gets no help entry, which matches drop_help skipping empty
    // label slots.
    if (item && w->help)
      if (MHelpParam* hp = DF_MHELP_NewParam(0, labels[i], item->as<stMobjItem>()->label))
        DF_MHELP_AddParamToList(w->help, hp);
    // Stores the translated id rather than the one displayed, so labels that translate to the same
    // id can be compared across kinds.
    const int id = MASMD_TransParamStringID(labels[i]);
    w->curLabel[i] = id;
    if (!frozen) w->refLabel[i] = id;
  }
}

void __MASMP_PlayGeneWin(stMobj* window) {
  stMasmpWin* w = win_of(window);
  _stMModel* m = w->model;
  if (m) DF_MMODEL_Play(m);
  // Checked ahead of the state switch, and returns, because nothing of the window may be used once
  // its rows, frame and model are released. Both current and outgoing rows are covered, since a
  // deletion can arrive in the middle of a change.
  if (w->flags & MASMP_DELETE) {
    for (int i = 0; i < MASMP_ROWS; ++i) {
      DF_MOBJ2_DeleteItem(w->label[i]);
      DF_MOBJ2_DeleteItem(w->prevLabel[i]);
      request_delete(w->value[i]);
      request_delete(w->prevValue[i]);
      w->label[i] = w->prevLabel[i] = w->value[i] = w->prevValue[i] = nullptr;
    }
    request_delete(w->title);
    request_delete(w->underline);
    request_delete(w->frame);
    if (m) DF_MMODEL_DeleteModel(m);
    w->model = nullptr;
    MobjRequestDelete(window);
    return;
  }
  switch (window->state) {
    case MOBJ_FADE_IN:
      if (m) {
        m->rot[0] = DF_MFUNC_AngForm(m->rot[0] + ANG0_STEP);
        if (m->rot[0] > ANG0_END) m->rot[0] = ANG0_END;
        m->rot[1] = DF_MFUNC_AngForm(m->rot[1] - ANG1_STEP);
        if (m->rot[1] < ANG1_END) m->rot[1] = ANG1_END;
        for (int i = 0; i < 3; ++i) m->pos[i] = std::min(m->pos[i] + POS_STEP[i], POS_END[i]);
      }
      // The first label stands for the whole set. When the state changes, the model steps above
      // stop too.
      if (finished_fade(w->label[0])) window->state = MOBJ_STABLE;
      break;
    case MOBJ_MOVING:
      // With no part there is no new value to wait for, so the window settles at once and the
      // model keeps its pose. Otherwise the first new value decides or, if no value was made, the
      // first outgoing one.
      if (!w->param) {
        window->state = MOBJ_STABLE;
      } else if (w->value[0] ? finished_fade(w->value[0]) : gone_or_finished(w->prevValue[0])) {
        window->state = MOBJ_STABLE;
        end_pose(m);
      }
      break;
    case MOBJ_FADE_OUT:
      // Starts at 1, so the first axis keeps its place while the other two run back and stop at
      // zero.
      if (m)
        for (int i = 1; i < 3; ++i) m->pos[i] = std::max(m->pos[i] - POS_STEP[i], 0.0f);
      // The underline exists whatever part is shown, so it is the one watched here. The window
      // then rests in MOBJ_FINISHED until deletion is requested.
      if (gone_or_finished(w->underline)) window->state = MOBJ_FINISHED;
      break;
    default:
      break;
  }
}

void __MakeVu1PackeGeneWin(stMobj* window) {
  // Without a packet buffer there is nowhere to write. Each writer returns the next free position,
  // which is stored back at the end so that later packets follow on.
  if (!MPktCurrentp) return;
  stMasmpWin* w = win_of(window);
  void* p = DF_MPKT_MakeVIFCode(MPktCurrentp, 0, 0, 0, VIF_CODE);
  if (_stMModel* m = w->model) p = DF_MMODEL_MakeVu1PacketRK(p, m, nullptr, 3);
  MPktCurrentp = p;
}

// ---- row sets ----

void __MASMP_SetGeneHead(stMobj* window) {
  Src s(window);
  // Comes before the reads below, so the rows show tuned numbers.
  s.tune<RkParamHeadSt>(GRkTune_TuneHead, RK_TUNE_HEAD);
  emit(window, L_HEAD,
       {num(s.u16(0x100)), num(s.u16(0xbc)), num(s.u16(0xbe)), num(s.u16(0x11e)),
        str((s.u8(0x10f) & 1) ? 101454 : 101453)});
}

void __MASMP_SetGeneCore(stMobj* window) {
  Src s(window);
  s.tune<RkParamCoreSt>(GRkTune_TuneCore, RK_TUNE_CORE);
  const int type = s.u8(0x114);
  // Only types 0, 1 and 5 have a name; any other value shows the fixed unknown text.
  const Val kind = type == 0 ? str(101456) : type == 1 ? str(101455) : type == 5 ? str(101457) : txt(masmp_unknown);
  emit(window, L_CORE, {num(s.u16(0x100)), num(s.u16(0xbc)), num(s.u16(0xbe)), num(s.u16(0x108)), kind});
}

void __MASMP_SetGeneArm(stMobj* window) {
  Src s(window);
  s.tune<RkParamArmsSt>(GRkTune_TuneArm, RK_TUNE_ARMS);
  const Val ap = num(s.u16(0x100)), weight = num(s.u16(0xbc)), drain = num(s.u16(0xbe));
  // Only the last digit matters, so subtypes 1 and 11 share a layout. Gun arms take the last two
  // rows from the weapon record, while the other layouts read the part record alone.
  switch (mod10(s.sub)) {
    case 1:
      emit(window, L_ARM_GUN, {ap, weight, drain, num(s.attack()), num(s.rounds())});
      break;
    case 2:
      emit(window, L_ARM_BLADE, {ap, weight, drain, num(s.u16(0x132)), num(trunc32(s.f32(0x144)))});
      break;
    default:
      // The last row turns a factor into a falling scale: 0.5 shows 250 and 1.0 shows 200, with
      // any fraction cut off.
      emit(window, L_ARM_OTHER,
           {ap, weight, drain, num(s.u16(0x10a)), num(trunc32(s.f32(0x148) * -100.0f + 300.0f))});
      break;
  }
}

void __MASMP_SetGeneLeg(stMobj* window) {
  Src s(window);
  s.tune<RkParamLegsSt>(GRkTune_TuneLeg, RK_TUNE_LEGS);
  emit(window, L_LEG,
       {num(s.u16(0x100)), num(s.u16(0xbc)), num(s.u16(0xbe)), num(s.u16(0x10a)), num(s.u16(0x10c))});
}

void __MASMP_SetGeneBooster(stMobj* window) {
  Src s(window);
  s.tune<RkParamBoosterSt>(GRkTune_TuneBooster, RK_TUNE_BOOSTER);
  emit(window, L_BOOSTER,
       {num(s.u16(0xbc)), num(s.u16(0xbe)), num(s.u16(0x100)), num(s.u16(0x102)), num(s.u16(0x110))});
}

void __MASMP_SetGeneFCS(stMobj* window) {
  Src s(window);
  // The sight byte is capped at 4, the last index of sight_ids, so a 7 shows the fifth name. Byte
  // 0x101 picks its text by whether it reaches 16.
  emit(window, L_FCS,
       {num(s.u16(0xbc)), num(s.u16(0xbe)), str(sight_ids[std::min(s.u8(0x100), 4)]),
        str(s.u8(0x101) >= 16 ? 101466 : 101465), num(s.u8(0x152))});
}

void __MASMP_SetGeneGenerator(stMobj* window) {
  Src s(window);
  s.tune<RkParamGeneratorSt>(GRkTune_TuneGenerator, RK_TUNE_GENERATOR);
  emit(window, L_GENERATOR,
       {num(s.u16(0xbc)), num(s.u16(0x100)), num(s.u16(0x102)), num(s.u16(0x104)), num(s.u16(0x106))});
}

void __MASMP_SetGeneRadiator(stMobj* window) {
  Src s(window);
  s.tune<RkParamRadiatorSt>(GRkTune_TuneRadiator, RK_TUNE_RADIATOR);
  emit(window, L_RADIATOR,
       {num(s.u16(0xbc)), num(s.u16(0xbe)), num(s.u16(0x100)), num(s.u16(0x102)), num(s.u16(0x104))});
}

void __MASMP_SetGeneInside(stMobj* window) {
  Src s(window);
  const Val weight = num(s.u16(0xbc)), drain = num(s.u16(0xbe));
  // Subtypes ending in 0 use the weapon layout, where a zero attack or a lock value that is not
  // positive shows a dash. The next test compares the full subtype, so 12 falls through to the
  // last layout, not to that of 2.
  if (mod10(s.sub) == 0)
    emit(window, L_WEAPON_A,
         {weight, drain, s.attack() ? num(s.attack()) : dash(), num(s.rounds()),
          s.lock() > 0 ? num(s.lock()) : dash()});
  else if (s.sub == 2)
    emit(window, L_INSIDE_2, {weight, drain, num(s.w16(146)), num(s.w16(80)), num(s.rounds())});
  else
    emit(window, L_INSIDE_OTHER, {weight, drain, num(s.w16(80)), num(s.rounds()), num(s.w8(16))});
}

void __MASMP_SetGeneExtension(stMobj* window) {
  Src s(window);
  const Val weight = num(s.u16(0xbc)), drain = num(s.u16(0xbe));
  // Uses the whole subtype, unlike the arm, back and weapon setters, because 10 to 16 have cases
  // of their own: 10 must not be taken for 0.
  switch (s.sub) {
    case 0:
    case 8:
      emit(window, L_EXT_0, {weight, drain, num(s.u16(0x126)), num(s.u16(0x128)), num(s.u16(0x122))});
      break;
    case 2:
    case 15:
      emit(window, L_WEAPON_A, {weight, drain, num(s.attack()), num(s.rounds()), num(s.lock())});
      break;
    case 3:
    case 4:
      emit(window, L_EXT_3, {weight, drain, num(s.u8(0x110)), num(s.rounds()), num(s.s16(0x114))});
      break;
    case 6:
    case 9:
      // The last row is the mean of two signed fields in integer arithmetic, rounded towards zero:
      // 5 and 8 give 6.
      emit(window, L_ARMOUR,
           {weight, drain, num(s.u16(0x116)), num(s.u16(0x118)), num((s.s16(0x11e) + s.s16(0x120)) / 2)});
      break;
    case 10:
      emit(window, L_EXT_10, {weight, drain, num(s.u16(0x124)), num(s.u16(0x12a)), num(s.u16(0x128))});
      break;
    case 11:
      emit(window, L_EXT_11, {weight, drain, num(s.u16(0x12a)), num(s.w16(6)), num(s.u16(0x126))});
      break;
    case 12:
      emit(window, L_EXT_12,
           {weight, drain, num(s.u16(0x126) * s.u16(0x12c)), num(s.u8(0x12e)), num(s.u16(0x122))});
      break;
    case 13:
      emit(window, L_EXT_13, {weight, drain, num(s.u16(0x12a)), num(s.w16(6))});
      break;
    case 14:
      emit(window, L_EXT_14, {weight, drain, num(s.u8(0x110)), num(s.s16(0x114))});
      break;
    case 16:
      emit(window, L_EXT_16,
           {weight, drain, num(s.u16(0x116) + s.u16(0x118)), num(s.u8(0x12e)), num(s.u8(0x12f))});
      break;
    default:
      none(window);
      break;
  }
}

void __MASMP_SetGeneBack(stMobj* window) {
  Src s(window);
  const Val weight = num(s.u16(0xbc)), drain = num(s.u16(0xbe));
  switch (mod10(s.sub)) {
    case 0:
      emit(window, L_WEAPON_B, {weight, drain, num(s.attack()), num(s.rounds()), num(s.lock())});
      break;
    case 1:
      // The text id is computed from byte 0x11d, so 3 selects 101470. Those strings must keep
      // consecutive ids.
      emit(window, L_BACK_1,
           {weight, drain, num(s.u16(0x11e)), num(trunc32(s.f32(0x110))), str(101467 + s.u8(0x11d))});
      break;
    case 3:
    case 4:
      // The same field at 0x126 picks the text, by whether it is zero, and is added into the
      // number: 0 and 40 give text 101490 and 40.
      emit(window, L_BACK_3,
           {weight, drain, str(s.s16(0x126) == 0 ? 101490 : 101491), num(s.u16(0x126) + s.u16(0x124))});
      break;
    case 5:
      emit(window, L_BACK_5, {weight, drain, num(s.s16(0x10c)), num(s.u16(0x122)), num(s.u16(0x120))});
      break;
    default:
      none(window);
      break;
  }
}

void __MASMP_SetGeneWepR(stMobj* window) {
  Src s(window);
  const Val weight = num(s.u16(0xbc)), drain = num(s.u16(0xbe));
  switch (mod10(s.sub)) {
    case 0:
      emit(window, L_WEAPON_B, {weight, drain, num(s.attack()), num(s.rounds()), num(s.lock())});
      break;
    case 1:
      // Differs from case 0 in its last row, which comes from a float in the part record instead
      // of the weapon's lock value.
      emit(window, L_WEPR_1, {weight, drain, num(s.attack()), num(s.rounds()), num(trunc32(s.f32(0x10c)))});
      break;
    default:
      none(window);
      break;
  }
}

void __MASMP_SetGeneWepL(stMobj* window) {
  Src s(window);
  const Val weight = num(s.u16(0xbc)), drain = num(s.u16(0xbe));
  switch (mod10(s.sub)) {
    case 0:
    case 1:
      // Here the part's own byte 0x100 decides, not the subtype digit. With 1, attack and lock
      // come from the weapon record; otherwise every row is read from the part record.
      if (s.u8(0x100) == 1)
        emit(window, L_WEPL_1, {weight, drain, num(s.attack()), num(s.lock()), num(s.u16(0x106))});
      else
        emit(window, L_WEPL_0, {weight, drain, num(s.u16(0x10e)), num(trunc32(s.f32(0x138))), num(s.u16(0x106))});
      break;
    case 2:
      emit(window, L_ARMOUR,
           {weight, drain, num(s.u16(0x128)), num(s.u16(0x12a)), num((s.s16(0x12e) + s.s16(0x130)) / 2)});
      break;
    case 3:
      emit(window, L_WEAPON_A, {weight, drain, num(s.attack()), num(s.rounds()), num(s.lock())});
      break;
    default:
      none(window);
      break;
  }
}

void __MASMP_SetGeneOptional(stMobj* window) {
  Src s(window);
  // strcmp needs a terminator, and this guarantees one inside the buffer whatever the record
  // holds.
  s.p[sizeof s.p - 1] = 0;
  // The record begins with its name as text, and this one part shows a fixed string where the
  // others show the number in byte 0x100.
  const bool intensify = std::strcmp(reinterpret_cast<const char*>(s.p), "OP-INTENSIFY") == 0;
  emit(window, L_OPTIONAL, {intensify ? str(100056) : num(s.u8(0x100))});
}
