// Layout object groups: the group operations over a table of stMobjManager rows.
#include "src/menu/mobjmanager.h"

#include "runtime/log/log.h"
#include "src/lib/layout.h"
#include "src/lib/prtf.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

namespace {

// ---- per-kind functions ----
void move_unit(stMobj* obj, int dx, int dy, int absolute) {
  // Home for a unit sprite is 0, 0, so an absolute move ignores dx and dy.
  stMenuIVec2 p{0, 0};
  if (!absolute) {
    UnitSprite_GetPosition(obj, &p);
    p.x += dx;
    p.y += dy;
  }
  UnitSprite_SetPosition(obj, &p);
}

void move_string(stMobj* obj, int dx, int dy, int absolute) {
  stMobjString* s = obj->as<stMobjString>();
  // Coordinates are stored in 16 bits; a sum outside that range does not survive the cast.
  s->x = int16_t(absolute ? dx : s->x + dx);
  s->y = int16_t(absolute ? dy : s->y + dy);
}

void move_window(stMobj* obj, int dx, int dy, int absolute) {
  const stMenuIVec2 p{dx, dy};
  if (absolute) WindowEx_MovePos(obj, &p, 0);
  else WindowEx_MoveAddPos(obj, &p, 0);
}

void delete_string(stMobj* obj) { MobjRequestDelete(obj); }

stMobj* create_unit(stMobj* parent, const stMobjManager*, const _LO_HEADER* layout, const char* name, int) {
  return UnitSprite_New(parent, layout, name);
}

stMobj* create_string(stMobj* parent, const stMobjManager* row, const _LO_HEADER* layout, const char* name,
                      int index) {
  // The objects of a counted row take consecutive strings: stringId 100 with index 2 asks for 102.
  return DF_MOBJ_NewStringFromLayoutName(parent, row->tableKind, row->stringId + index, row->source, layout, name,
                                         row->colour, row->word[0], row->word[1]);
}

stMobj* create_window(stMobj* parent, const stMobjManager* row, const _LO_HEADER* layout, const char* name, int) {
  return WindowEx_NewFromLayout(parent, row->windowStyle, layout, name);
}

stMobj* create_blink_unit(stMobj* parent, const stMobjManager*, const _LO_HEADER* layout, const char* name, int) {
  return UnitSpriteBlink_New(parent, layout, name);
}

// Kinds 1-3 through the table, every kind above through the blinking unit sprite's functions.
MMngMoveFunc* move_of(uint8_t kind) { return kind <= MMNG_WINDOW ? MOBJManager_KindFuncTbl.move[kind - 1] : move_unit; }
// Taking 1 off maps kinds 1 to 3 to indexes 0 to 2. Kind 0 would index before the table, so
// callers must pass over MMNG_NONE rows first.
MMngDeleteFunc* delete_of(uint8_t kind) {
  return kind <= MMNG_WINDOW ? MOBJManager_KindFuncTbl.del[kind - 1] : UnitSprite_Delete;
}
MMngCreateFunc* create_of(uint8_t kind) {
  return kind <= MMNG_WINDOW ? MOBJManager_KindFuncTbl.create[kind - 1] : create_blink_unit;
}

void fade(stMobj* obj, uint8_t kind, bool out) {
  // MOBJManager_Create leaves drawing off, so it has to be switched on for the fade-in to be seen.
  // A fade-out does not switch it off again.
  if (!out) DF_MOBJ_SetDrawEnable(obj, 1);
  if (kind == MMNG_STRING) out ? DF_MOBJ_SetFadeOut(obj) : DF_MOBJ_SetFadeIn(obj);
  else if (kind == MMNG_WINDOW) out ? WindowEx_SetFadeOut(obj) : WindowEx_SetFadeIn(obj);
  else out ? UnitSprite_SetFadeOut(obj) : UnitSprite_SetFadeIn(obj);
}

// Objects of a row and the slots they take: one for a row without a count or without a kind.
int objects_of(const stMobjManager& row) { return row.kind != MMNG_NONE && row.count > 0 ? row.count : 1; }

// The layout name of object `index` of a row, formatted into buf (LO_NAME + 1 bytes) for a counted
// row. False when the formatted name cannot be a layout name.
bool row_name(const stMobjManager& row, int index, char* buf, const char** name, bool report) {
  // A row without a count uses its name as it stands, never as a format, and leaves buf untouched.
  if (row.count <= 0) {
    *name = row.name;
    return true;
  }
  // The row's name is the format string here, so it needs a place for the integer index: "item%d"
  // gives item0, item1 and so on. A length above LO_NAME means the text was cut and would name the
  // wrong part.
  const int n = Pf_SnPrintf(buf, LO_NAME + 1, row.name ? row.name.get() : "", index);
  if (n < 0 || n > LO_NAME) {
    if (report)
      plat_log("mobjmanager: item %d of \"%.40s\" has a name longer than %d bytes; not made", index,
               row.name ? row.name.get() : "", LO_NAME);
    return false;
  }
  *name = buf;
  return true;
}

// Visits every present object of rows [first, first + count) with its row and slot.
template <class F>
void walk(gptr<stMobj>* objects, int first, int count, const stMobjManager* rows, F f) {
  int slot = 0;
  // Slots are packed without gaps, so the start of a row depends on all rows before it. Rows with
  // kinds and counts 3, 0 and 2 start at slots 0, 3 and 4.
  for (int r = 0; r < first; ++r) slot += objects_of(rows[r]);
  for (int r = first; r < first + count; ++r) {
    const stMobjManager& row = rows[r];
    const int n = objects_of(row);
    if (row.kind != MMNG_NONE)
      for (int j = 0; j < n; ++j)
        if (objects[slot + j]) f(objects[slot + j], row, j);
    // Rows without a kind still use up their slot, so this step stays outside the check.
    slot += n;
  }
}

}  // namespace

// Each list is in kind order, unit sprite, string, window, because the lookups index it by kind -
// 1.
const MOBJManagerKindFuncs MOBJManager_KindFuncTbl = {
    {move_unit, move_string, move_window},
    {UnitSprite_Delete, delete_string, WindowEx_Delete},
    {create_unit, create_string, create_window},
};

// The objects table needs room for the sum of objects_of over all rows. The answer is 0 even if
// single objects could not be made; their slots are then null.
int MOBJManager_Create(stMobj* parent, gptr<stMobj>* objects, int rowCount, const stMobjManager* rows) {
  if (!rows || !objects) return MMNG_ERROR;
  const _LO_HEADER* layout = nullptr;
  int slot = 0;
  for (int r = 0; r < rowCount; ++r) {
    const stMobjManager& row = rows[r];
    const int n = objects_of(row);
    if (row.kind != MMNG_NONE) {
      // A row without a layout goes on using the one from the last row that had it, so the order
      // of rows matters. Layouts on MMNG_NONE rows are not picked up.
      if (row.layout) layout = row.layout;
      for (int j = 0; j < n; ++j) {
        char buf[LO_NAME + 1];
        const char* name;
        // When row_name fails, name is never set, so it must not be read; the slot becomes null
        // and later operations pass over it.
        stMobj* obj = row_name(row, j, buf, &name, true) ? create_of(row.kind)(parent, &row, layout, name, j) : nullptr;
        DF_MOBJ_SetDrawEnable(obj, 0);
        objects[slot + j] = obj;
      }
    }
    slot += n;
  }
  return 0;
}

int MOBJManager_FadeIn(gptr<stMobj>* objects, int first, int rowCount, const stMobjManager* rows) {
  if (!rows || !objects) return MMNG_ERROR;
  // first and rowCount count rows, not slots; walk turns them into slots.
  walk(objects, first, rowCount, rows, [](stMobj* obj, const stMobjManager& row, int) { fade(obj, row.kind, false); });
  return 0;
}

int MOBJManager_FadeOut(gptr<stMobj>* objects, int first, int rowCount, const stMobjManager* rows) {
  if (!rows || !objects) return MMNG_ERROR;
  walk(objects, first, rowCount, rows, [](stMobj* obj, const stMobjManager& row, int) { fade(obj, row.kind, true); });
  return 0;
}

int MOBJManager_Move(const stMobjManager* rows, int rowCount, gptr<stMobj>* objects, int dx, int dy, int mode) {
  if (!rows || !objects) return MMNG_ERROR;
  walk(objects, 0, rowCount, rows, [&](stMobj* obj, const stMobjManager& row, int) {
    // Everything that is not a string or a window counts as a unit sprite, blinking ones included.
    const bool unit = row.kind != MMNG_STRING && row.kind != MMNG_WINDOW;
    // Mode 0 adds dx, dy and mode 2 sets them as the position. In other modes strings and windows
    // stay where they are.
    if (mode == 0 || mode == 2) move_of(row.kind)(obj, dx, dy, mode == 2);
    else if (unit) move_unit(obj, 0, 0, 1);  // other modes only bring unit sprites home
  });
  return 0;
}

int MOBJManager_ResetPos(const stMobjManager* rows, int rowCount, gptr<stMobj>* objects) {
  if (!rows || !objects) return MMNG_ERROR;
  const _LO_HEADER* layout = nullptr;
  int slot = 0;
  for (int r = 0; r < rowCount; ++r) {
    const stMobjManager& row = rows[r];
    const int n = objects_of(row);
    if (row.kind != MMNG_NONE) {
      // Has to carry the layout forward exactly as MOBJManager_Create does, or names would be
      // looked up in a different layout from the one the objects came from.
      if (row.layout) layout = row.layout;
      for (int j = 0; j < n; ++j) {
        stMobj* obj = objects[slot + j];
        char buf[LO_NAME + 1];
        const char* name;
        LoLayoutData part{};
        // The order of the tests matters, since name is valid only after row_name succeeds. If any
        // of them fails the object stays put, without a log line. Strings and windows go to the
        // part's x, y, while unit sprites go to 0, 0.
        if (obj && row_name(row, j, buf, &name, false) && DF_LO_GetLayoutData(layout, name, 0, &part))
          move_of(row.kind)(obj, part.x, part.y, 1);
      }
    }
    slot += n;
  }
  return 0;
}

int MOBJManager_Delete(gptr<stMobj>* objects, int rowCount, const stMobjManager* rows) {
  if (!rows || !objects) return MMNG_ERROR;
  int slot = 0;
  for (int r = 0; r < rowCount; ++r) {
    const stMobjManager& row = rows[r];
    const int n = objects_of(row);
    if (row.kind != MMNG_NONE)
      for (int j = 0; j < n; ++j) {
        // The kind picks the delete function, so the rows must be the same ones the objects were
        // created with.
        if (stMobj* obj = objects[slot + j]) delete_of(row.kind)(obj);
        // Cleared so that a later fade, move or second delete finds no object in the slot.
        objects[slot + j] = nullptr;
      }
    slot += n;
  }
  return 0;
}
