/*
 * Builds and animates a window that lists the values of one part, a label and a value per row, and
 * colours numbers against values noted earlier. DF_MASMD_NewDetailWin and DF_MASMD_ChangeDetailWin
 * store the record pointers in the window and call the setter for the kind; it copies the records
 * into Src and, except for the optional kind, sends its rows through Rows to __MASMD_AddParam. Row
 * objects belong to holders: cur has the present rows, prev those fading out. Deletion is
 * requested through deleteReq and carried out by the play functions. Show and take modes note
 * numbers in the window's memory and compare mode reads them, so one of those must run first.
 */
#include "src/menu/masmd.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "runtime/log/log.h"
#include "src/menu/masm.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mhelp.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mrkspec.h"
#include "src/menu/mstr.h"
#include "src/rk/rktune.h"

// At 1, DF_MASMD_ChangeDetailWin forgets the window's kind before comparing, so a change to a
// valid kind builds new labels even for the same sort of part.
int32_t __MASMD_ChangeAll = 0;
// Nonzero makes header rows go through the copying string object instead of the direct one.
int32_t __MASMD_AddStringCopy = 0;
const char masmd_empty_str[] = "";
const char masmd_unkonwn_str[] = "unkonwn";

// Pairs of row id and the id it is noted and compared under. __MASMD_SetDetailWepL uses the left
// ids in its case 1 and the right ids in its case 0, so the two row sets can be compared with each
// other although their labels differ.
const int32_t masmd_trans_tbl[4][2] = {{101309, 101304}, {101312, 101559}, {101369, 101365}, {101243, 101256}};

// Ids whose colours are swapped, so that a rise is red and a fall blue. __MASMD_AddParam looks up
// the translated id, so for an id on the left of masmd_trans_tbl it is the right-hand entry that
// decides. Order and repeats don't matter to the search.
const int32_t masmd_reverse_tbl[52] = {
    101221, 101336, 101223, 101225, 101219, 101234, 101333, 101406, 101347, 101358, 101256, 101349, 101350,
    101351, 101361, 101362, 101363, 101364, 101360, 101385, 101386, 101387, 101388, 101389, 101406, 101407,
    101247, 101405, 101314, 101356, 101391, 101289, 101302, 101303, 101311, 101312, 101344, 101357, 101358,
    101361, 101362, 101391, 101408, 101541, 101511, 101335, 101528, 101246, 101559, 101243, 101271, 101332,
};

// Indexed by part kind. The order must match PARAM_FULL and CORE_KIND, and callers check the range
// of the kind before they index.
MasmdSetter* const masmd_set_tbl[MASMD_KINDS] = {
    __MASMD_SetDetailHead,   __MASMD_SetDetailCore,      __MASMD_SetDetailArm,      __MASMD_SetDetailLeg,
    __MASMD_SetDetailBooster, __MASMD_SetDetailFCS,      __MASMD_SetDetailGenerator, __MASMD_SetDetailRadiator,
    __MASMD_SetDetailInside, __MASMD_SetDetailExtension, __MASMD_SetDetailBack,     __MASMD_SetDetailWepR,
    __MASMD_SetDetailWepL,   __MASMD_SetDetailOptional,
};

namespace {

constexpr int FONT = 0;
constexpr int ITEM_STYLE = 4;
constexpr int DASH = 100050;
constexpr int YES = 101454, NO = 101453;
constexpr int CORE_KIND = 1;
constexpr int CORE_LABEL_BYTE = 0x120;
constexpr int FADE_OUT_FRAMES = 7;

// Part records are at most this long; the detail window reads nothing beyond.
constexpr uint32_t PARAM_FULL[MASMD_KINDS] = {320, 336, 336, 336, 304, 368, 272, 272, 272, 304, 320, 288, 320, 272};

stMasmdWin* win_of(stMobj* w) { return w->as<stMasmdWin>(); }
stMasmdRows* rows_of(stMobj* h) { return h->as<stMasmdRows>(); }

// Toward zero, saturating (NaN gives 0).
int32_t trunc32(float v) {
  if (v != v) return 0;
  // 2147483648.0f is exactly 2 to the power 31, whereas INT32_MAX has no exact float. Testing with
  // >= therefore catches every value too large for the cast, which would be undefined. The lower
  // bound itself fits, hence the strict test below.
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

const char* text_of(int id) { return DF_MSTR_GetName(MenuMng.language, 0, uint32_t(id)); }

// Removes n entries from the end of the list.
void drop_help(MHelpList* list, int n) {
  // Entries are taken from the tail without checking whose they are, so the rows' entries must
  // still be the last in the list. The loop ends early if the list runs out.
  for (int i = 0; i < n && list; ++i) {
    MHelpParam* last = DF_MHELP_GetLastParam(list);
    if (!last) break;
    DF_MHELP_DeleteParamFromList(list, last);
  }
}

// Counts the labels that exist, which stands for the number of help entries the holder added. It
// has to be asked before the labels are cleared.
int label_count(const stMasmdRows* r) {
  int n = 0;
  for (const auto& l : r->label) n += l ? 1 : 0;
  return n;
}

// The holder is a child of the window and owns one set of labels and values. Its play function
// does nothing until deleteReq is set. The result can be null, which callers have to allow for.
stMobj* new_holder(stMobj* window) {
  stMobj* h = DF_MOBJ_GetNewObject(window);
  if (!h) return nullptr;
  h->play = __MASMD_PlayDWSub;
  rows_of(h)->window = window;
  return h;
}

void request_delete(stMobj* o) {
  if (o) MobjRequestDelete(o);
}

// A missing object counts as finished, so a window without the row it watches doesn't wait for
// ever.
bool finished_fade(const stMobj* o) { return !o || o->state == MOBJ_STABLE || o->state == MOBJ_FINISHED; }
bool gone_or_finished(const stMobj* o) {
  // Also looks at the used and delete flags, because the watched object belongs to the outgoing
  // rows and may already have been given up.
  return !o || !(o->flags & MOBJ_USED) || (o->flags & MOBJ_DELETE) || o->state == MOBJ_FINISHED;
}

// Gives a byte that takes part in the decision to keep labels: two core parts with different
// values here get new labels even if their sub type agrees. Other kinds and a null record give 0.
uint8_t core_byte(int kind, const void* param) {
  if (kind != CORE_KIND || !param) return 0;
  uint8_t rec[CORE_LABEL_BYTE + 1];
  MASMD_CopyRecord(rec, sizeof rec, param);
  return rec[CORE_LABEL_BYTE];
}

int sub_type(int kind, const void* param, const void* weapon1) {
  // A missing record gives -1, the same mark that take mode leaves in the window's subType. An
  // unknown kind gives 0 without asking DF_MASM_GetSubType.
  if (!param) return -1;
  if (kind < 0 || kind >= MASMD_KINDS) return 0;
  alignas(16) uint8_t p[MASMD_PARAM_BYTES], m[MASMD_WEAPON_BYTES];
  MASMD_CopyRecord(p, sizeof p, param);
  MASMD_CopyRecord(m, sizeof m, weapon1);
  return DF_MASM_GetSubType(kind, p, weapon1 ? m : nullptr);
}

// ---- what a setter reads: zero-filled copies of the window's records ----
struct Src {
  alignas(16) uint8_t p[MASMD_PARAM_BYTES];
  alignas(16) uint8_t r1[MASMD_WEAPON_BYTES];
  alignas(16) uint8_t r2[MASMD_WEAPON_BYTES];
  int sub;
  bool hasR1;
  stMasmdWin* w;

  explicit Src(stMobj* window) : w(win_of(window)) {
    // The clamp only keeps the PARAM_FULL index in range; the sub type below still uses the
    // unclamped kind and falls back to 0 when it is invalid.
    const int kind = std::clamp(int(w->kind), 0, MASMD_KINDS - 1);
    std::memset(p, 0, sizeof p);
    MASMD_CopyRecord(p, PARAM_FULL[kind], w->param.get());
    MASMD_CopyRecord(r1, sizeof r1, w->weapon1.get());
    MASMD_CopyRecord(r2, sizeof r2, w->weapon2.get());
    hasR1 = bool(w->weapon1);
    // The sub type is taken here, before a setter tunes the copy, so it comes from the untuned
    // record. A null weapon is passed on as null and not as a block of zeros.
    sub = w->kind >= 0 && w->kind < MASMD_KINDS ? DF_MASM_GetSubType(w->kind, p, hasR1 ? r1 : nullptr) : 0;
  }
  template <class T>
  static T rd(const uint8_t* b, size_t n, size_t off) {
    // A field that would pass the end of the buffer reads as zero. The memcpy also lets a value
    // start at an unaligned offset, which a pointer cast would not allow.
    T v{};
    if (off + sizeof(T) <= n) std::memcpy(&v, b + off, sizeof v);
    return v;
  }
  int u8(size_t off) const { return rd<uint8_t>(p, sizeof p, off); }
  int s8(size_t off) const { return rd<int8_t>(p, sizeof p, off); }
  int u16(size_t off) const { return rd<uint16_t>(p, sizeof p, off); }
  int s16(size_t off) const { return rd<int16_t>(p, sizeof p, off); }
  float f32(size_t off) const { return rd<float>(p, sizeof p, off); }
  int w8(int n, size_t off) const { return rd<uint8_t>(n == 1 ? r1 : r2, MASMD_WEAPON_BYTES, off); }
  int w16(int n, size_t off) const { return rd<uint16_t>(n == 1 ? r1 : r2, MASMD_WEAPON_BYTES, off); }
  // Weapon field at offset 88, stored as a float and shown as a whole number, so 449.9 is listed
  // as 449.
  int lock(int n) const { return trunc32(rd<float>(n == 1 ? r1 : r2, MASMD_WEAPON_BYTES, 88)); }
  bool flag5() const { return w8(1, 24) & 0x20; }
  // A NUL-terminated name in the record (cut at the record's end), in a buffer that the row
  // entry may point to; the row copies it at once.
  const char* name(size_t off) {
    // One buffer serves all calls, so a second call overwrites the first name. That is why the
    // name rows use copy() and not text().
    static char text[MASMD_PARAM_BYTES];
    const size_t n = strnlen(reinterpret_cast<const char*>(p + off), sizeof p - off);
    std::memcpy(text, p + off, n);
    text[n] = 0;
    return text;
  }
  // Tunes the copy in place with the window's tune levels of the part.
  template <class St, class Tune>
  void tune(Tune fn, int at) {
    static_assert(sizeof(St) <= MASMD_PARAM_BYTES);
    // Only the copy in p changes; the record the window points to stays as it was. A setter must
    // call this before it reads fields, or it would list untuned values. The offset selects where
    // this part's levels start in the window's tune bytes.
    if (w->tune) fn(reinterpret_cast<St*>(p), w->tune.get() + at);
  }
};

// Row helpers over the window.
class Rows {
 public:
  // Creating the helper already starts a new row set through __MASMD_Begin, which removes the
  // holder's values. A setter therefore makes exactly one.
  explicit Rows(stMobj* window) : w_(window) { __MASMD_Begin(window); }
  void num(int id, int v) { add(id, MASMD_NUMBER, v, 0, nullptr); }
  void pair(int id, int a, int b) { add(id, MASMD_PAIR, a, b, nullptr); }
  void text(int id, const char* t) { add(id, MASMD_TEXT, 0, 0, t); }
  void copy(int id, const char* t) { add(id, MASMD_TEXT_COPY, 0, 0, t); }
  void str(int id, int strId) { text(id, text_of(strId)); }
  void dash(int id) { str(id, DASH); }
  void yesno(int id, bool on) { str(id, on ? YES : NO); }
  void header(int id) { add(id, __MASMD_AddStringCopy ? MASMD_TEXT_COPY : MASMD_TEXT, 0, 0, masmd_empty_str); }
  // Affects the rows added after it. Nothing lowers the indent again within a set; the next
  // __MASMD_Begin resets it to 0.
  void in() { ++rows_of(win_of(w_)->cur)->indent; }

 private:
  void add(int id, uint8_t kind, int v, int v2, const char* t) {
    MasmdParam r{};
    r.id = id;
    r.kind = kind;
    r.value = v;
    r.value2 = v2;
    r.text = t;
    __MASMD_AddParam(w_, &r);
  }
  stMobj* w_;
};

const char* lock_name(int g) {
  static constexpr int ids[4] = {101484, 101479, 101480, 101481};
  // A value outside the table gives the fixed text instead of reading past the ids.
  return g >= 0 && g < 4 ? text_of(ids[g]) : masmd_unkonwn_str;
}
const char* fcs_name(int t) {
  static constexpr int ids[5] = {101484, 101479, 101480, 101482, 101483};
  return t >= 0 && t < 5 ? text_of(ids[t]) : masmd_unkonwn_str;
}
int weapon_class(bool flag) { return flag ? 101459 : 101458; }
// Keeps the last digit and makes the result 0 to 9 even for negative input: 23 gives 3, and -1
// gives (-1 + 10) % 10 = 9. The setters that use it thereby ignore the tens of a sub type.
int mod10(int v) { return ((v % 10) + 10) % 10; }

// The weapon rows of back units and hand weapons.
void wep_rows(Rows& r, const Src& s, bool flag, int fourth, int label10) {
  // Byte 2 decides between one and two count rows. With bytes 1, 2 and 16 holding 3, 5 and 20, row
  // 101314 shows 3, 101392 shows 5 and 101391 shows 20. With byte 2 at zero only 101314 appears,
  // and it shows 20.
  const bool two = s.w8(1, 2) != 0;
  const int a = two ? s.w8(1, 1) : s.w8(1, 16);
  const int b = two ? s.w8(1, 16) : 0;
  r.str(101249, weapon_class(flag));
  r.in();
  if (s.w8(1, 10) == 0)
    r.dash(101318);
  else
    r.text(101318, lock_name(s.w8(1, 8)));
  r.pair(101253, s.w16(1, 26), s.w16(1, 4));
  r.num(fourth, s.w16(1, 28));
  r.num(101212, s.lock(1));
  if (s.w8(1, 10) == 0)
    r.dash(label10);
  else
    r.num(label10, s.w8(1, 10));
  r.num(101314, a);
  r.num(flag ? 101234 : 101541, s.w16(1, 6));
  if (two) {
    r.num(101392, s.w8(1, 2));
    r.num(101391, b);
  }
}

}  // namespace

// ---- records ----

uint32_t MASMD_RecordBytes(const void* rec, uint32_t full) {
  if (!rec) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(rec);
  if (stMMDSlot* slots = MMDTopp.get()) {
    for (int i = 0; i < MMD_SLOTS; ++i) {
      const stMMDSlot& s = slots[i];
      const uint8_t* block = s.partInfo.get();
      if (!s.used || !block) continue;
      const auto* h = reinterpret_cast<const MDataHead*>(block);
      // The block begins with its head, so a pointer to the very start is not a record. A negative
      // size is treated as zero and matches nothing.
      if (p <= block || p >= block + std::max<int32_t>(h->size, 0)) continue;
      return std::min(full, MRKSPEC_EntryBytes(block, s.partInfoCount, p));
    }
  }
  return full;
}

void MASMD_CopyRecord(uint8_t* out, uint32_t size, const void* rec) {
  // Clearing first means that a short record reads as zeros beyond its end, and a null record as
  // all zeros. The copied length can't exceed size, since MASMD_RecordBytes returns at most what
  // it is given.
  std::memset(out, 0, size);
  if (rec) std::memcpy(out, rec, MASMD_RecordBytes(rec, size));
}

// ---- labels ----

int MASMD_TransParamStringID(int id) {
  for (const auto& t : masmd_trans_tbl)
    if (t[0] == id) return t[1];
  return id;
}

int MASMD_IsReverseParam(int id) {
  for (int r : masmd_reverse_tbl)
    if (r == id) return 1;
  return 0;
}

// ---- rows ----

void __MASMD_Begin(stMobj* window) {
  stMasmdWin* w = win_of(window);
  stMobj* holder = w->cur;
  if (!holder) return;
  stMasmdRows* r = rows_of(holder);
  r->reuse = w->reuse;
  r->count = 0;
  r->indent = 0;
  r->x = w->x;
  r->y = w->y;
  r->w = w->w;
  if (!r->reuse) {
    // The help entries go first because label_count needs the label pointers that the loop below
    // clears.
    drop_help(w->help, label_count(r));
    for (auto& l : r->label) {
      DF_MOBJ2_DeleteItem(l);
      l = nullptr;
    }
  }
  for (auto& v : r->value) {
    request_delete(v);
    v = nullptr;
  }
}

// Adds one row in up to four steps: make the label and its help entry, note the numbers, choose
// colours, make the value object. The mode and the reuse flag decide which of them run, but the
// position and the count advance in each mode so that slots stay the same.
void __MASMD_AddParam(stMobj* window, const MasmdParam* row) {
  stMasmdWin* w = win_of(window);
  stMobj* holder = w->cur;
  if (!holder || !row) return;
  stMasmdRows* r = rows_of(holder);
  // The label and value arrays have MASMD_ROWS slots, so further rows are logged and dropped
  // instead of written past the end.
  if (r->count >= MASMD_ROWS) {
    plat_log("masmd: row %d (label %d) of part kind %d is beyond the %d label slots and is left out",
            r->count + 1, row->id, w->kind, MASMD_ROWS);
    return;
  }
  const int slot = r->count;
  const int tid = MASMD_TransParamStringID(row->id);
  if (!r->reuse) {
    // The indent moves the left edge and takes the same amount off the width, so the right edge
    // stays put. Values are placed from that right edge and are not indented.
    const int in = MASMD_INDENT_W * r->indent;
    const stMenuRect rect{r->x + in, r->y, r->w - in, MASMD_ROW_H};
    // The label keeps the untranslated id; only noting and comparing use tid.
    stMobj* item = DF_MOBJ2_NewItem(holder, &rect, 0, ITEM_STYLE, FONT, row->id, 0, 0, 0, 0);
    r->label[slot] = item;
    if (item && w->help) {
      if (MHelpParam* hp = DF_MHELP_NewParam(0, row->id, item->as<stMobjItem>()->label))
        DF_MHELP_AddParamToList(w->help, hp);
    }
  }
  const bool numeric = row->kind == MASMD_NUMBER || row->kind == MASMD_PAIR;
  // A single number is stored as both values, so an entry has the same shape for single and paired
  // rows.
  const int v2 = row->kind == MASMD_NUMBER ? row->value : row->value2;
  MasmdMemory* mem = w->memory;
  // Compare mode must not write here, or it would overwrite the values it is about to compare
  // with.
  if (numeric && w->mode != MASMD_COMPARE && mem) {
    int i = 0;
    while (i < mem->count && mem->entry[i].id != tid) ++i;
    if (i < mem->count || mem->count < MASMD_ROWS) {
      mem->entry[i] = {tid, row->value, v2};
      if (i == mem->count) ++mem->count;
    }
  }
  // Take mode is only after the numbers, so it leaves before any value object is made.
  if (w->mode == MASMD_TAKE) {
    r->y += MASMD_ROW_H;
    ++r->count;
    return;
  }
  // Text rows, and numbers without a noted partner, stay grey.
  uint32_t c1 = MASMD_GREY, c2 = MASMD_GREY;
  if (numeric && w->mode == MASMD_COMPARE && mem) {
    for (int i = 0; i < mem->count && i < MASMD_ROWS; ++i) {
      if (mem->entry[i].id != tid) continue;
      const bool rev = MASMD_IsReverseParam(tid);
      const uint32_t good = rev ? MASMD_RED : MASMD_BLUE, worse = rev ? MASMD_BLUE : MASMD_RED;
      // For a noted 100 and a present 120 the colour is blue, or red if the id is in
      // masmd_reverse_tbl; for 80 it is the other way round. Equal values are grey. The two halves
      // of a pair are judged separately.
      auto pick = [&](int now, int was) { return now > was ? good : now < was ? worse : MASMD_GREY; };
      c1 = pick(row->value, mem->entry[i].value);
      c2 = pick(v2, mem->entry[i].value2);
      break;
    }
  }
  stMobj* v = nullptr;
  const int right = r->x + r->w;
  switch (row->kind) {
    case MASMD_TEXT:
      v = DF_MOBJ_NewStringDirect(holder, row->text ? row->text.get() : masmd_empty_str, FONT, right, r->y,
                                  &c1, 0, MOBJ_TEXT_RIGHT);
      break;
    case MASMD_TEXT_COPY:
      v = DF_MOBJ_NewStringCopy(holder, row->text ? row->text.get() : masmd_empty_str, FONT, right, r->y, &c1, 0,
                                MOBJ_TEXT_RIGHT);
      break;
    case MASMD_NUMBER:
      v = DF_MOBJ_NewNumber(holder, row->value, 5, 0, FONT, right - 40, r->y, &c1, 0);
      break;
    case MASMD_PAIR: {
      // The longest result is 62 characters: three colour tags of 13, a colon and two numbers of
      // up to 11, so the buffer suffices.
      char t[96];
      const uint32_t g = MASMD_GREY;
      // Each colour is written lowest byte first and without its top byte: 0x00332211 becomes
      // 112233. The colon gets its own grey tag so that it doesn't take on the first number's
      // colour.
      std::snprintf(t, sizeof t, "<COLOR>%02x%02x%02x%5d<COLOR>%02x%02x%02x:<COLOR>%02x%02x%02x%5d", c1 & 0xff,
                    (c1 >> 8) & 0xff, (c1 >> 16) & 0xff, row->value, g & 0xff, (g >> 8) & 0xff, (g >> 16) & 0xff,
                    c2 & 0xff, (c2 >> 8) & 0xff, (c2 >> 16) & 0xff, row->value2);
      v = DF_MOBJ_NewStringCopy(holder, t, FONT, right - 88, r->y, &MASMD_GREY, 0, 0);
      break;
    }
    default:
      break;
  }
  r->value[slot] = v;
  r->y += MASMD_ROW_H;
  ++r->count;
}

// ---- the window ----

stMobj* DF_MASMD_NewDetailWin(stMobj* parent, const stMenuRect* rect, int kind, const void* param,
                              const void* weapon1, const void* weapon2, MHelpList* help, const uint8_t* tune,
                              int mode) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  stMasmdWin* w = win_of(obj);
  auto* mem = static_cast<MasmdMemory*>(DF_MMM_Alloc(0, sizeof(MasmdMemory)));
  auto* tn = static_cast<uint8_t*>(DF_MMM_Alloc(0, MASMD_TUNE_BYTES));
  // Either block may have failed alone, so the one that was obtained is returned before giving up.
  // Clearing the flags takes the new object out of use.
  if (!mem || !tn) {
    if (mem) DF_MMM_Free(0, mem);
    if (tn) DF_MMM_Free(0, tn);
    plat_log("masmd: no menu memory for a detail window");
    obj->flags = 0;
    return nullptr;
  }
  std::memset(mem, 0, sizeof *mem);
  std::memset(tn, 0, MASMD_TUNE_BYTES);
  if (tune) std::memcpy(tn, tune, MASMD_TUNE_BYTES);
  if (rect) {
    w->x = rect->x;
    w->y = rect->y;
    w->w = rect->w;
  }
  w->kind = kind;
  w->param = static_cast<const uint8_t*>(param);
  w->weapon1 = static_cast<const uint8_t*>(weapon1);
  w->weapon2 = static_cast<const uint8_t*>(weapon2);
  w->mode = mode;
  w->memory = mem;
  w->tune = tn;
  w->help = help;
  if (!help) {
    w->help = DF_MHELP_NewList(0);
    // Marks the list as the window's own, to be deleted with it. A list passed in remains the
    // caller's and only loses the entries the window added.
    w->ownHelp = 1;
  }
  w->subType = sub_type(kind, param, weapon1);
  w->coreByte = core_byte(kind, param);
  w->cur = new_holder(obj);
  w->prev = new_holder(obj);
  obj->play = __MASMD_PlayDetailWin;
  if (param && kind >= 0 && kind < MASMD_KINDS) {
    // Must be set before the setter runs, because __MASMD_Begin copies it. Take mode sets it so
    // that no labels are made.
    w->reuse = mode == MASMD_TAKE;
    masmd_set_tbl[kind](obj);
  }
  // Labels were not made: the next change has to build them.
  if (mode == MASMD_TAKE) w->subType = -1;
  return obj;
}

// Switches the window to another record. If kind, sub type and core byte all agree, the labels
// stay and only the values cross-fade; otherwise the whole old row set fades out and a new holder
// fades in. It returns 0 only for a null window.
int DF_MASMD_ChangeDetailWin(stMobj* window, int kind, const void* param, const void* weapon1,
                             const void* weapon2, int mode, const uint8_t* tune) {
  if (!window) return 0;
  stMasmdWin* w = win_of(window);
  // Only one outgoing set is kept. If a change comes while the last one is still fading, that
  // older set is deleted on its next play call.
  if (stMobj* old = w->prev) rows_of(old)->deleteReq = 1;
  w->prev = nullptr;
  stMobj* fresh = new_holder(window);
  if (w->tune) {
    std::memset(w->tune.get(), 0, MASMD_TUNE_BYTES);
    if (tune) std::memcpy(w->tune.get(), tune, MASMD_TUNE_BYTES);
  }
  const int sub = sub_type(kind, param, weapon1);
  if (__MASMD_ChangeAll == 1) w->kind = -1;
  w->mode = mode;
  // Show and take start a new list of noted numbers; compare keeps the earlier one as its
  // reference.
  if ((mode == MASMD_SHOW || mode == MASMD_TAKE) && w->memory) w->memory->count = 0;
  const uint8_t coreByte = core_byte(kind, param);
  // Has to be worked out before the window's kind, subType and coreByte are overwritten further
  // down.
  const bool reuse = kind == w->kind && sub == w->subType && (kind != CORE_KIND || coreByte == w->coreByte);
  stMobj* cur = w->cur;
  if (reuse && cur) {
    stMasmdRows* from = rows_of(cur);
    if (fresh) {
      // The old values move to the fresh holder so they can fade out there while the labels stay
      // in cur. Their pointers in cur are cleared, because __MASMD_Begin would otherwise delete
      // them at once and cut the fade short, as happens when no fresh holder could be made.
      stMasmdRows* to = rows_of(fresh);
      for (int i = 0; i < MASMD_ROWS; ++i) {
        to->value[i] = from->value[i];
        DF_MOBJ_SetFadeOut(from->value[i]);
        from->value[i] = nullptr;
      }
    }
    w->prev = fresh;
  } else {
    // The old holder itself becomes prev in this case, so the fresh one isn't needed and is given
    // up.
    if (fresh) rows_of(fresh)->deleteReq = 1;
    w->prev = cur;
    if (cur) {
      stMasmdRows* r = rows_of(cur);
      // Dropped now, while these entries are still at the end of the list; the new labels add
      // theirs afterwards. The new holder starts without labels, so its __MASMD_Begin doesn't
      // remove entries a second time.
      drop_help(w->help, label_count(r));
      for (auto& l : r->label) DF_MOBJ2_SetItemFadeOut(l);
      for (auto& v : r->value) DF_MOBJ_SetFadeOut(v);
    }
    w->cur = new_holder(window);
  }
  w->kind = kind;
  w->subType = sub;
  w->coreByte = coreByte;
  w->param = static_cast<const uint8_t*>(param);
  w->weapon1 = static_cast<const uint8_t*>(weapon1);
  w->weapon2 = static_cast<const uint8_t*>(weapon2);
  if (param && kind >= 0 && kind < MASMD_KINDS) {
    w->reuse = reuse || mode == MASMD_TAKE;
    masmd_set_tbl[kind](window);
  }
  if (mode == MASMD_TAKE) w->subType = -1;
  if (stMobj* h = w->cur) {
    stMasmdRows* r = rows_of(h);
    // Kept labels are already on screen and would blink if they were faded in again.
    if (!reuse)
      for (auto& l : r->label) DF_MOBJ2_SetItemFadeIn(l);
    for (auto& v : r->value) DF_MOBJ_SetFadeIn(v);
  }
  // __MASMD_PlayDetailWin puts the state back to stable once the cross-fade is over.
  window->state = MOBJ_MOVING;
  return 1;
}

namespace {
// Fades the frame and the current rows together. Rows in prev are left to the fade they already
// have. The counter restarts because the fade-out is timed by it.
void fade_all(stMobj* window, bool in) {
  stMasmdWin* w = win_of(window);
  for (auto& f : w->frame) in ? DF_MOBJ_SetFadeIn(f) : DF_MOBJ_SetFadeOut(f);
  if (stMobj* h = w->cur) {
    stMasmdRows* r = rows_of(h);
    for (auto& l : r->label) in ? DF_MOBJ2_SetItemFadeIn(l) : DF_MOBJ2_SetItemFadeOut(l);
    for (auto& v : r->value) in ? DF_MOBJ_SetFadeIn(v) : DF_MOBJ_SetFadeOut(v);
  }
  window->state = in ? MOBJ_FADE_IN : MOBJ_FADE_OUT;
  window->counter = 0;
}
}  // namespace

void DF_MASMD_SetDetailWinFadeIn(stMobj* window) {
  if (window) fade_all(window, true);
}

void DF_MASMD_SetDetailWinFadeOut(stMobj* window) {
  if (window) fade_all(window, false);
}

void DF_MASMD_DeleteDetailWin(stMobj* window) {
  if (!window) return;
  stMasmdWin* w = win_of(window);
  // A second call must not get through, since it would remove help entries that belong to
  // something else. The entries go at once, while the objects wait for the next play call.
  if (w->deleteReq) return;
  w->deleteReq = 1;
  if (stMobj* h = w->cur) drop_help(w->help, label_count(rows_of(h)));
}

// Runs the window's state changes. A pending deletion comes first and skips the rest, because the
// memory, tune and help pointers are gone after it.
void __MASMD_PlayDetailWin(stMobj* window) {
  stMasmdWin* w = win_of(window);
  if (w->deleteReq) {
    if (w->ownHelp) DF_MHELP_DeleteList(w->help);
    w->help = nullptr;
    // The holders aren't deleted here; each removes its own labels and values in
    // __MASMD_PlayDWSub.
    for (stMobj* h : {w->cur.get(), w->prev.get()})
      if (h) rows_of(h)->deleteReq = 1;
    for (auto& f : w->frame) request_delete(f);
    if (w->memory) DF_MMM_Free(0, w->memory);
    if (w->tune) DF_MMM_Free(0, w->tune);
    w->memory = nullptr;
    w->tune = nullptr;
    MobjRequestDelete(window);
    return;
  }
  const stMasmdRows* cur = w->cur ? rows_of(w->cur) : nullptr;
  switch (window->state) {
    case MOBJ_FADE_IN:
      // The first label stands for all of them, as they start their fade together.
      if (!cur || finished_fade(cur->label[0])) window->state = MOBJ_STABLE;
      break;
    case MOBJ_FADE_OUT:
      // With the counter starting at 0, the window is finished on the seventh call after the
      // fade-out began.
      if (++window->counter >= FADE_OUT_FRAMES) window->state = MOBJ_FINISHED;
      break;
    case MOBJ_MOVING:
      if (!w->param) {
        // Without a record no setter ran, so there are no new values to wait for.
        window->state = MOBJ_STABLE;
      } else if (cur && cur->value[0]) {
        if (finished_fade(cur->value[0])) window->state = MOBJ_STABLE;
      } else {
        // No new first value exists, as after take mode, so the end of the old one's fade is
        // awaited instead.
        const stMobj* prev = w->prev ? rows_of(w->prev)->value[0].get() : nullptr;
        if (gone_or_finished(prev)) window->state = MOBJ_STABLE;
      }
      break;
    default:
      break;
  }
}

// Waits until deleteReq is set, then removes the holder with everything it owns. Help entries are
// not touched, so whoever sets the flag has to have dropped them.
void __MASMD_PlayDWSub(stMobj* holder) {
  stMasmdRows* r = rows_of(holder);
  if (!r->deleteReq) return;
  for (auto& l : r->label) {
    DF_MOBJ2_DeleteItem(l);
    l = nullptr;
  }
  for (auto& v : r->value) {
    request_delete(v);
    v = nullptr;
  }
  MobjRequestDelete(holder);
}

// ---- row sets ----

void __MASMD_SetDetailHead(stMobj* window) {
  Src s(window);
  s.tune<RkParamHeadSt>(GRkTune_TuneHead, RK_TUNE_HEAD);
  static constexpr int atlas_ids[4] = {101453, 101477, 101476, 101478};
  Rows r(window);
  r.num(101202, s.u16(0x100));
  r.num(101333, s.u16(0xbc));
  r.num(101336, s.u16(0xbe));
  r.num(101324, s.u16(0x102));
  r.num(101503, s.u16(0x104));
  r.num(101390, s.u16(0x106));
  r.num(101282, s.u16(0x10a));
  // The low four bits select one of sixteen consecutive strings: 0x23 gives 3 and so string
  // 101453.
  r.str(101504, 101450 + (s.u8(0x10c) & 15));
  r.str(101393, atlas_ids[s.u8(0x10d) & 3]);
  r.yesno(101281, s.u8(0x10f) & 0x10);
  r.yesno(101339, s.u8(0x10f) & 0x04);
  r.num(101346, s.u16(0x11e));
  const bool radar = s.u8(0x10f) & 1;
  r.yesno(101510, radar);
  // The indented rows exist only if bit 0 is set, so the number of rows depends on the record.
  if (!radar) return;
  r.in();
  r.num(101401, trunc32(s.f32(0x110)));
  r.num(101511, s.u16(0x118));
  r.yesno(101395, s.u8(0x11c) & 1);
  r.yesno(101340, s.u8(0x11c) & 4);
}

void __MASMD_SetDetailCore(stMobj* window) {
  Src s(window);
  s.tune<RkParamCoreSt>(GRkTune_TuneCore, RK_TUNE_CORE);
  Rows r(window);
  r.num(101202, s.u16(0x100));
  r.num(101333, s.u16(0xbc));
  r.num(101336, s.u16(0xbe));
  r.num(101324, s.u16(0x102));
  r.num(101503, s.u16(0x104));
  r.num(101205, s.u16(0x108));
  r.num(101390, s.u16(0x106));
  r.num(101348, s.u16(0x10a));
  r.num(101338, s.u8(0x10c));
  r.num(101394, s.u8(0x121));
  r.yesno(101377, s.u8(0x10d) & 4);
  // Sub type 1 lists fields of the first weapon record, sub type 0 fields of the part itself;
  // other sub types end with the common rows.
  if (s.sub == 1) {
    r.str(101573, weapon_class(s.flag5()));
    r.in();
    r.pair(101517, s.w16(1, 26), s.w16(1, 4));
    r.num(101368, s.w16(1, 28));
    r.num(101326, s.lock(1));
    r.num(101314, s.w8(1, 16));
    r.num(s.flag5() ? 101357 : 101541, s.w16(1, 6));
  } else if (s.sub == 0) {
    r.header(101288);
    r.in();
    // The record holds tenths of the listed number, so 250 is shown as 2500.
    r.num(101370, s.u16(0x10e) * 10);
    r.num(101386, s.u16(0x112));
    r.num(101388, s.s16(0x118));
  }
}

namespace {
void wep_arm(Rows& r, const Src& s) {
  // Turns a falling scale into a rising one: 3.0 gives 0, 2.0 gives 100 and 1.5 gives 150.
  r.num(101334, trunc32(s.f32(0x148) * -100.0f + 300.0f));
  r.num(101335, s.u16(0x14c));
  r.str(101249, weapon_class(s.flag5()));
  r.in();
  r.text(101318, lock_name(s.w8(1, 8)));
  r.pair(101305, s.w16(1, 26), s.w16(2, 26));
  r.num(101342, s.w16(1, 4));
  r.pair(101368, s.w16(1, 28), s.w16(2, 28));
  r.pair(101212, s.lock(1), s.lock(2));
  if (s.w8(1, 10) == 0)
    r.dash(101224);
  else
    r.pair(101224, s.w8(1, 10), s.w8(2, 10));
  // The first weapon's byte 2 picks the offset for both weapons, so the two halves of the pair
  // come from the same field.
  const int p = s.w8(1, 2) ? 1 : 16;
  r.pair(101314, s.w8(1, p), s.w8(2, p));
  if (s.flag5())
    r.pair(101234, s.w16(1, 6), s.w16(2, 6));
  else
    r.num(101541, s.w16(1, 6));
}
}  // namespace

void __MASMD_SetDetailArm(stMobj* window) {
  Src s(window);
  s.tune<RkParamArmsSt>(GRkTune_TuneArm, RK_TUNE_ARMS);
  Rows r(window);
  r.num(101202, s.u16(0x100));
  r.num(101333, s.u16(0xbc));
  r.num(101336, s.u16(0xbe));
  r.num(101324, s.u16(0x102));
  r.num(101503, s.u16(0x104));
  r.num(101390, s.u16(0x106));
  // The last digit of the sub type selects the rows; digits other than 0 and 2 take the weapon
  // rows of wep_arm.
  switch (mod10(s.sub)) {
    case 0:
      r.num(101207, s.u16(0x10a));
      r.num(101334, trunc32(s.f32(0x148) * -100.0f + 300.0f));
      r.num(101335, s.u16(0x14c));
      break;
    case 2:
      r.num(101304, s.u16(0x132));
      r.num(101559, s.u16(0x124));
      r.num(101365, s.w16(1, 28));
      r.num(101383, trunc32(s.f32(0x144)));
      r.num(101256, s.u16(0x122));
      r.header(101413);
      r.in();
      r.pair(101414, s.w16(1, 26), s.w16(2, 26));
      r.pair(101415, s.w16(1, 74), s.w16(2, 74));
      r.pair(101416, s.w16(1, 28), s.w16(2, 28));
      r.pair(101310, s.lock(1), s.lock(2));
      r.pair(101417, s.w16(1, 72), s.w16(2, 72));
      break;
    default:
      wep_arm(r, s);
      break;
  }
}

void __MASMD_SetDetailLeg(stMobj* window) {
  Src s(window);
  s.tune<RkParamLegsSt>(GRkTune_TuneLeg, RK_TUNE_LEGS);
  // ids and v run in parallel, so a new row needs an entry at the same place in both, and the
  // indexes in the dash lists must be adjusted.
  static constexpr int ids[17] = {101202, 101333, 101289, 101528, 101214, 101324, 101503, 101390, 101284,
                                  101341, 101533, 101354, 101367, 101330, 101371, 101387, 101246};
  static constexpr int dash_a[3] = {3, 11, 13};
  static constexpr int dash_b[3] = {14, 15, 16};
  const int v[17] = {s.u16(0x100), s.u16(0xbc),  s.u16(0xbe),  s.u16(0x116), s.u16(0x10a), s.u16(0x102),
                     s.u16(0x104), s.u16(0x106), s.u16(0x10c), s.u16(0x11e), s.u16(0x10e), s.u16(0x110),
                     s.u16(0x112), s.u8(0x109),  s.u16(0x118), s.u16(0x11a), s.u16(0x124)};
  const int type = s.u8(0x108);
  // Types 3 and 4 dash out rows 3, 11 and 13, other types rows 14, 15 and 16. The labels are the
  // same 17 for each type, and a dashed row is text, so it is neither noted nor compared.
  const int* dashed = type == 3 || type == 4 ? dash_a : dash_b;
  Rows r(window);
  for (int i = 0; i < 17; ++i) {
    if (std::find(dashed, dashed + 3, i) != dashed + 3)
      r.dash(ids[i]);
    else
      r.num(ids[i], v[i]);
  }
}

void __MASMD_SetDetailBooster(stMobj* window) {
  Src s(window);
  s.tune<RkParamBoosterSt>(GRkTune_TuneBooster, RK_TUNE_BOOSTER);
  Rows r(window);
  r.num(101333, s.u16(0xbc));
  r.num(101336, s.u16(0xbe));
  r.header(101374);
  r.in();
  r.num(101375, s.u16(0x100));
  r.num(101387, s.u16(0x102));
  r.num(101389, s.u16(0x110));
}

void __MASMD_SetDetailFCS(stMobj* window) {
  Src s(window);
  Rows r(window);
  r.num(101333, s.u16(0xbc));
  r.num(101336, s.u16(0xbe));
  r.num(101346, s.u16(0x150));
  r.text(101319, fcs_name(s.u8(0x100)));
  r.str(101404, s.u8(0x101) > 15 ? 101466 : 101465);
  r.num(101316, s.u8(0x102));
  r.num(101405, s.u8(0x152));
  r.num(101408, s.s16(0x11c) * 4);
  int max4 = 0, max6 = 0, sum4 = 0, sum6 = 0, maxRange = 0, sumRange = 0;
  for (int g = 0; g < 4; ++g) {
    // Four groups of 16 bytes: a float at the start and two signed values at 4 and 6. Group 2, for
    // example, starts at 0x130.
    const size_t at = 0x110 + 16 * size_t(g);
    const int a = s.s16(at + 4), b = s.s16(at + 6), range = trunc32(s.f32(at));
    // The first group sets the maximum instead of competing with the starting 0, so four negative
    // values still give a negative maximum.
    max4 = g == 0 ? a : std::max(max4, a);
    max6 = g == 0 ? b : std::max(max6, b);
    maxRange = g == 0 ? range : std::max(maxRange, range);
    sum4 += a;
    sum6 += b;
    // trunc32 can return the limits of the type, so the sum is formed in 64 bits and clamped to
    // keep it from overflowing.
    sumRange = int(std::clamp<int64_t>(int64_t(sumRange) + range, INT32_MIN, INT32_MAX));
  }
  r.pair(101409, max4, max6);
  // Integer division drops the fraction: a sum of 10 is listed as 2.
  r.pair(101410, sum4 / 4, sum6 / 4);
  r.num(101411, maxRange);
  r.num(101412, sumRange / 4);
  r.num(101321, s.u8(0x105));
}

void __MASMD_SetDetailGenerator(stMobj* window) {
  Src s(window);
  s.tune<RkParamGeneratorSt>(GRkTune_TuneGenerator, RK_TUNE_GENERATOR);
  Rows r(window);
  r.num(101333, s.u16(0xbc));
  r.num(101216, s.u16(0x100));
  r.num(101313, s.u16(0x102));
  r.num(101291, s.u16(0x104));
  r.num(101364, s.u16(0x106));
}

void __MASMD_SetDetailRadiator(stMobj* window) {
  Src s(window);
  s.tune<RkParamRadiatorSt>(GRkTune_TuneRadiator, RK_TUNE_RADIATOR);
  Rows r(window);
  r.num(101333, s.u16(0xbc));
  r.num(101336, s.u16(0xbe));
  r.num(101390, s.u16(0x100));
  r.num(101290, s.u16(0x102));
  r.num(101247, s.u16(0x104));
}

void __MASMD_SetDetailInside(stMobj* window) {
  Src s(window);
  Rows r(window);
  r.copy(101296, s.name(18));
  r.num(101333, s.u16(0xbc));
  r.num(101336, s.u16(0xbe));
  const int type = mod10(s.sub);
  // Types 1 and 2 share their rows except for the extra one of type 2. Types other than 0, 1 and 2
  // show only the name and the two numbers above.
  if (type == 1 || type == 2) {
    r.header(101378);
    r.in();
    if (type == 2) r.num(101250, s.w16(1, 146));
    r.num(101396, s.w16(1, 80));
    r.num(101210, s.w16(1, 4));
    r.num(101540, s.w8(1, 16));
    // The dash keeps the row and its label in place, so the label set is the same with or without
    // the flag.
    if (s.flag5())
      r.dash(101541);
    else
      r.num(101541, s.w16(1, 6));
  } else if (type == 0) {
    r.str(101249, weapon_class(s.flag5()));
    r.in();
    r.pair(101253, s.w16(1, 26), s.w16(1, 4));
    r.num(101368, s.w16(1, 28));
    if (s.lock(1) <= 0)
      r.dash(101212);
    else
      r.num(101212, s.lock(1));
    r.num(101314, s.w8(1, 16));
    if (s.flag5())
      r.dash(101541);
    else
      r.num(101541, s.w16(1, 6));
  }
}

void __MASMD_SetDetailExtension(stMobj* window) {
  Src s(window);
  Rows r(window);
  r.copy(101297, s.name(18));
  r.num(101333, s.u16(0xbc));
  r.num(101336, s.u16(0xbe));
  // The full sub type is used here, not its last digit, since values such as 2 and 12 select
  // different rows.
  switch (s.sub) {
    case 0:
    case 8:
      r.header(101259);
      r.in();
      r.num(101375, s.u16(0x126));
      r.num(101387, s.u16(0x128));
      r.num(101389, s.u16(0x122));
      r.num(101385, s.u8(0x110));
      break;
    case 2:
    case 15:
      r.str(101249, s.sub == 15 ? 101459 : 101458);
      r.in();
      r.pair(101253, s.w16(1, 26), s.w16(1, 4));
      r.num(101368, s.w16(1, 28));
      r.num(101212, s.lock(1));
      r.num(101315, s.w8(1, 12));
      r.num(101314, s.w8(1, 16));
      r.num(s.sub == 2 ? 101541 : 101234, s.w16(1, 6));
      break;
    case 3:
    case 4: {
      // Read from the record's byte 0x100 and not from the sub type; it selects both the heading
      // text and the label of the last row.
      const bool four = s.u8(0x100) == 4;
      r.str(101295, four ? 101459 : 101458);
      r.in();
      r.num(101272, s.u8(0x110));
      r.num(101342, s.w16(1, 4));
      r.num(101328, s.s16(0x114));
      r.num(101356, s.w8(1, 16));
      r.num(four ? 101234 : 101541, s.w16(1, 6));
      break;
    }
    case 6:
    case 9:
      r.header(101262);
      r.in();
      r.num(101325, s.u16(0x116));
      r.num(101551, s.u16(0x118));
      r.num(101397, s.s16(0x11e));
      if (s.u16(0x11c) == 0)
        r.dash(101352);
      else
        r.num(101352, s.u16(0x11c));
      if (s.u16(0x128) == 0)
        r.dash(101362);
      else
        r.num(101362, s.u16(0x128));
      break;
    case 10:
      r.header(101263);
      r.in();
      r.num(101250, s.u16(0x124));
      r.num(101552, s.u16(0x126));
      r.num(101356, s.u16(0x12c));
      r.num(101265, s.u16(0x12a));
      r.num(101266, s.u16(0x128));
      break;
    case 11:
      r.header(101267);
      r.in();
      r.num(101240, s.u16(0x126));
      // A fixed zero and not a record field; it is still noted and compared like other numbers.
      r.num(101268, 0);
      r.num(101356, s.u16(0x12c));
      r.num(101265, s.u16(0x12a));
      r.num(101266, s.u16(0x128));
      break;
    case 12:
      r.header(101353);
      r.in();
      // Shows a product with one factor listed below it: 20 and 3 give 60 here and 3 in the next
      // row.
      r.num(101331, s.u16(0x126) * s.u16(0x12c));
      r.num(101332, s.u16(0x12c));
      r.num(101359, s.u8(0x12e));
      r.num(101360, s.u8(0x12f));
      r.num(101271, s.u16(0x122));
      break;
    case 14:
      r.num(101293, s.u8(0x110));
      r.in();
      r.num(101329, s.s16(0x114));
      r.num(101361, s.u16(0x128));
      break;
    case 16:
      r.num(101345, s.u16(0x116) + s.u16(0x118));
      r.num(101343, s.u8(0x12e));
      r.num(101344, s.u8(0x12f));
      break;
    default:
      break;
  }
}

void __MASMD_SetDetailBack(stMobj* window) {
  Src s(window);
  Rows r(window);
  r.copy(101298, s.name(18));
  r.num(101333, s.u16(0xbc));
  r.num(101336, s.u16(0xbe));
  switch (mod10(s.sub)) {
    case 0:
      wep_rows(r, s, s.flag5(), 101539, 101224);
      break;
    case 1:
      r.num(101346, s.u16(0x11e));
      r.header(101403);
      r.in();
      r.num(101401, trunc32(s.f32(0x110)));
      r.str(101402, 101467 + s.u8(0x11d));
      r.num(101511, s.u16(0x118));
      // Relies on YES being NO + 1: a clear bit gives 101453 and a set bit 101454. The next row
      // does the same with bit 2.
      r.str(101556, NO + (s.u8(0x11c) & 1));
      r.str(101566, NO + ((s.u8(0x11c) >> 2) & 1));
      break;
    case 3:
    case 4:
      // The heading depends on whether field 0x126 is zero, while the number below adds it to
      // field 0x124 in both cases.
      r.str(101275, s.u16(0x126) ? 101491 : 101490);
      r.num(101238, s.u16(0x126) + s.u16(0x124));
      break;
    case 5:
      r.num(101376, s.s16(0x10c));
      r.num(101406, s.u16(0x122));
      r.num(101407, s.u16(0x120));
      break;
    default:
      break;
  }
}

void __MASMD_SetDetailWepR(stMobj* window) {
  Src s(window);
  Rows r(window);
  r.copy(101299, s.name(18));
  r.num(101333, s.u16(0xbc));
  r.num(101336, s.u16(0xbe));
  switch (mod10(s.sub)) {
    case 0:
      wep_rows(r, s, s.flag5(), 101368, 101224);
      break;
    case 1:
      r.num(101306, s.w16(1, 26));
      r.num(101301, s.w16(1, 4));
      r.num(101302, s.u16(0x10a));
      r.num(101366, s.w16(1, 28));
      r.num(101384, trunc32(s.f32(0x10c)));
      r.num(101541, s.w16(1, 6));
      break;
    default:
      break;
  }
}

void __MASMD_SetDetailWepL(stMobj* window) {
  Src s(window);
  Rows r(window);
  r.copy(101300, s.name(18));
  r.num(101333, s.u16(0xbc));
  r.num(101336, s.u16(0xbe));
  switch (mod10(s.sub)) {
    case 0:
      r.num(101304, s.u16(0x10e));
      r.num(101559, s.u16(0x108));
      r.num(101365, s.u16(0x110));
      r.num(101383, trunc32(s.f32(0x138)));
      r.num(101256, s.u16(0x106));
      break;
    case 1:
      // These ids are translated by masmd_trans_tbl, so 101309 is noted as 101304 and can be
      // compared with a part of case 0. Row 101310 has no counterpart there and stays grey in such
      // a comparison.
      r.num(101309, s.w16(1, 26));
      r.num(101312, s.w16(1, 74));
      r.num(101369, s.w16(1, 28));
      r.num(101310, s.lock(1));
      r.num(101243, s.u16(0x106));
      break;
    case 2:
      r.header(101262);
      r.in();
      r.num(101325, s.u16(0x128));
      r.num(101551, s.u16(0x12a));
      r.num(101397, s.s16(0x12e));
      r.num(101352, s.u16(0x11c));
      if (s.u16(0x106) == 0)
        r.dash(101362);
      else
        r.num(101362, s.u16(0x106));
      break;
    case 3:
      wep_rows(r, s, s.flag5(), 101368, 101317);
      break;
    default:
      break;
  }
}

// Places its two rows itself instead of using Rows, with the first one row height below the
// window's top. It therefore notes no numbers and its values are grey in each mode that shows
// them.
void __MASMD_SetDetailOptional(stMobj* window) {
  Src s(window);
  __MASMD_Begin(window);
  stMasmdWin* w = win_of(window);
  stMobj* holder = w->cur;
  if (!holder) return;
  stMasmdRows* r = rows_of(holder);
  static constexpr int labels[2] = {101501, 101235};
  if (!r->reuse) {
    for (int i = 0; i < 2; ++i) {
      const stMenuRect rect{w->x + 4, w->y + MASMD_ROW_H * (i + 1), w->w - 28, MASMD_ROW_H};
      stMobj* item = DF_MOBJ2_NewItem(holder, &rect, 0, ITEM_STYLE, FONT, labels[i], 0, 0, 0, 0);
      r->label[i] = item;
      if (item && w->help)
        if (MHelpParam* hp = DF_MHELP_NewParam(0, labels[i], item->as<stMobjItem>()->label))
          DF_MHELP_AddParamToList(w->help, hp);
    }
  }
  r->count = 2;
  // Take mode stops here as in __MASMD_AddParam, with the count set but no value objects made.
  if (!w->param || w->mode == MASMD_TAKE) return;
  const int right = w->x + w->w - 18;
  // The byte is signed, so the string can lie below the base: -1 selects 101470.
  r->value[0] = DF_MOBJ_NewStringDirect(holder, text_of(101471 + s.s8(40)), FONT, right, w->y + MASMD_ROW_H,
                                        &MASMD_GREY, 0, MOBJ_TEXT_RIGHT);
  // One part, known by the name at the start of its record, shows a fixed string in the second
  // row; other parts show the byte at 0x100 there. The shared name buffer is compared at once,
  // before another call could overwrite it.
  if (std::strcmp(s.name(0), "OP-INTENSIFY") == 0)
    r->value[1] = DF_MOBJ_NewStringDirect(holder, text_of(100056), FONT, right, w->y + 2 * MASMD_ROW_H,
                                          &MASMD_GREY, 0, MOBJ_TEXT_RIGHT);
  else
    r->value[1] = DF_MOBJ_NewNumber(holder, s.u8(0x100), 5, 0, FONT, w->x + w->w - 58, w->y + 2 * MASMD_ROW_H,
                                    &MASMD_GREY, 0);
}
