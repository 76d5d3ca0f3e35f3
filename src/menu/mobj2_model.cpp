// Model compound objects: icon models (stacked menu-table models), icon-model lists with a
// cursor, and model windows that slide from one model to the next.
#include <cstring>

#include "src/menu/mmd.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj2.h"
#include "src/menu/mpkt.h"

namespace {

// Builds and drives model objects for the menu: icons stacked from up to five layers, lists of
// icons that follow a caller's cursor, and windows whose model can slide out while a new one
// slides in. An icon's play function passes its fade value to its layers and plays them, while the
// list writes the layers of its icons into the packet. A window swaps its play function for a
// slide function during a change, and slide_step puts __PlayMdlWin back at the end. Deletion is a
// flag that the play functions act on.
constexpr float k_pi = 3.14159265358979f;
constexpr uint32_t k_grey = 0x80808080u;             // (128, 128, 128, 128)
constexpr uint32_t k_icon = 0x4096966Cu;             // (108, 150, 150, 64)
constexpr uint32_t k_iconLit = 0x8096966Cu;          // (108, 150, 150, 128)
constexpr uint32_t k_grey40 = 0x28808080u, k_grey64 = 0x40808080u, k_grey80 = 0x50808080u, k_grey100 = 0x64808080u;
constexpr uint32_t k_layer1 = 0x809E985Eu;           // (94, 152, 158, 128)
// Lies outside the register values used here and tells set_regs to leave the model's test setting
// as it is.
constexpr int k_keepTest = -1;
constexpr int k_arrowFlash = 186;

stMobjIconModel* icon_of(stMobj* obj) { return obj->as<stMobjIconModel>(); }
stMobjIcnMdlList* list_of(stMobj* obj) { return obj->as<stMobjIcnMdlList>(); }
stMobjMdlWin* win_of(stMobj* obj) { return obj->as<stMobjMdlWin>(); }
stMobjModel* model_of(stMobj* obj) { return obj->as<stMobjModel>(); }

// A null model is accepted, so the result of build_layer can be passed straight in even when the
// layer has no number or could not be made.
void set_regs(_stMModel* m, uint64_t alpha, int64_t test) {
  if (!m) return;
  m->alpha = alpha;
  if (test != k_keepTest) m->test = uint64_t(test);
}

void colour(_stMModel* m, uint32_t rgba) {
  if (m) DF_MMODEL_SetVertColor(m, 0, rgba);
}

// One layer of an icon from its menu-table object number; nothing for -1.
_stMModel* build_layer(stMobjIconModel* ic, int layer) {
  // The layer pointer is overwritten without deleting a model it may hold, so this is called for
  // empty layers.
  const int number = ic->number[layer];
  if (number == MOBJ2_ICON_NONE) return nullptr;
  void* file = DF_MMD_GetObjectMMD(number);
  _stMModel* m = DF_MMODEL_GetNewModel(nullptr);
  if (!m) return nullptr;
  // The model data is registered under the object number. If a slot for the number already exists
  // it is used again, so icons with the same layer number share it; otherwise a new slot is filled
  // from the file.
  stMMDSlot* slot = DF_MMD_GetMMD(2, number);
  if (!slot) {
    slot = DF_MMD_GetNewMMD(nullptr);
    if (slot) DF_MMD_SetData(slot, 2, number, file);
  }
  DF_MMODEL_SetData(m, slot, ic->position, ic->rotation, ic->scale[layer]);
  ic->layer[layer] = m;
  return m;
}

_stMModel* layer(stMobjIconModel* ic, int i) { return ic->layer[i]; }

// Starts the fade from its far end, blend 1 when fading out and 0 when fading in. __PlayIconModel
// does the steps, and resetting the counter gives it the full six.
void fade_icon(stMobj* icon, bool out) {
  if (!icon) return;
  icon_of(icon)->blend = out ? 1.0f : 0.0f;
  icon->state = out ? MOBJ_FADE_OUT : MOBJ_FADE_IN;
  icon->counter = 0;
}

// ---- model windows ----
struct SlideStart {
  MobjFunc* play;
  stMenuRect rect;
  float dx, dy;
};

// Gives the play function of a slide and the starting rect and offset of the incoming model. The
// rect is an empty strip on the edge where the model enters: for MDLWIN_UP and a rect (10, 20, 70,
// 140) it is (10, 160, 70, 0). The offset of 6 is worked off during the slide. An unknown
// direction has a null play function, which the caller takes as no slide.
SlideStart slide_start(int direction, const stMenuRect& r) {
  switch (direction) {
    case MDLWIN_UP:
      return {__PlayMdlWinMoveUp, {r.x, r.y + r.h, r.w, 0}, 0, 6};
    case MDLWIN_DOWN:
      return {__PlayMdlWinMoveDown, {r.x, r.y, r.w, 0}, 0, -6};
    case MDLWIN_LEFT:
      return {__PlayMdlWinMoveLeft, {r.x + r.w, r.y, 0, r.h}, 6, 0};
    case MDLWIN_RIGHT:
      return {__PlayMdlWinMoveRight, {r.x, r.y, 0, r.h}, -6, 0};
    default:
      return {nullptr, r, 0, 0};
  }
}

void blend_scale(stMobj* model, float scale) {
  stMobjModel* v = model_of(model);
  v->flags |= MOBJ_MODEL_BOUNDS_SCALE;
  v->scale[0] = v->scale[1] = v->scale[2] = scale;
  v->scale[3] = 1.0f;
}

// Clears the pointer along with the request, so a later call on the same field does nothing.
void delete_obj(gptr<stMobj>& obj) {
  if (stMobj* o = obj) MobjRequestDelete(o);
  obj = nullptr;
}

// One step of a slide: the new model grows by (gx, gy, gw, gh), the previous one moves by
// (px, py) and shrinks by (pw, ph); both bases move by (bx, by).
void slide_step(stMobj* obj, int gx, int gy, int gw, int gh, int px, int py, int pw, int ph, float bx, float by) {
  stMobjMdlWin* w = win_of(obj);
  // Seven calls move the models and the eighth ends the slide.
  if (obj->counter < MDLWIN_SLIDE_STEPS) {
    ++obj->counter;
    if (stMobj* m = w->model) {
      stMobjModel* v = model_of(m);
      v->viewRect.x += gx;
      v->viewRect.y += gy;
      v->viewRect.w += gw;
      v->viewRect.h += gh;
      v->baseX += bx;
      v->baseY += by;
      // The sum is worked out as int before it is clamped and stored, so the byte cannot wrap
      // around. A previous model at alpha 5 would reach -13 and is held at its target of 0.
      if (w->blend) v->alpha = uint8_t(v->alpha + 18 < v->targetAlpha ? v->alpha + 18 : v->targetAlpha);
    }
    if (stMobj* m = w->prevModel) {
      stMobjModel* v = model_of(m);
      v->viewRect.x += px;
      v->viewRect.y += py;
      v->viewRect.w -= pw;
      v->viewRect.h -= ph;
      v->baseX += bx;
      v->baseY += by;
      if (w->blend) v->alpha = uint8_t(v->alpha - 18 > v->targetAlpha ? v->alpha - 18 : v->targetAlpha);
    }
    return;
  }
  delete_obj(w->prevModel);
  if (stMobj* m = w->model) {
    stMobjModel* v = model_of(m);
    // The steps are whole pixels and may fall short: a height of 100 moves by 14 a step, 98 in
    // total. Setting the exact rect and offsets removes this rest and the rounding error of the
    // float steps.
    v->viewRect = w->rect;
    v->baseX = w->offset1;
    v->baseY = w->offset2;
  }
  obj->state = MOBJ_STABLE;
  // Until this line the window runs a slide function, so a delete request or a change of the arrow
  // flags made during a slide waits for the calls to __PlayMdlWin that follow.
  obj->play = __PlayMdlWin;
}

}  // namespace

// ---- icon models ----
stMobj* DF_MOBJ2_NewIconModel(stMobj* parent, int type, const stMobj2Placement* placement, const float (*scales)[4],
                              uint32_t colourArg, const int32_t* numbers, int selected) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  stMobjIconModel* ic = icon_of(obj);
  if (placement) {
    std::memcpy(ic->position, placement->position, sizeof ic->position);
    std::memcpy(ic->rotation, placement->rotation, sizeof ic->rotation);
  }
  // Numbers and scales must be stored before a layer is built, since build_layer reads them from
  // the icon. Missing scales become 1 and missing numbers leave the icon without models.
  for (int i = 0; i < MOBJ2_ICON_LAYERS; ++i) {
    for (int k = 0; k < 4; ++k) ic->scale[i][k] = scales ? scales[i][k] : 1.0f;
    ic->number[i] = numbers ? numbers[i] : MOBJ2_ICON_NONE;
  }
  ic->type = uint8_t(type);
  ic->blend = 1.0f;
  // The type decides which layers exist: 0 and 1 for type 3, 0 alone for type 4, 3 alone for type
  // 9, and 0 to 3 for the rest. Layer 4 belongs to the selection and is built by
  // DF_MOBJ2_SelectIconModel. Colours are set after building because they go into the model
  // itself.
  if (type == 3) {
    set_regs(build_layer(ic, 0), 0x42, 0x30000);
    set_regs(build_layer(ic, 1), 0x44, 0x70000);
    colour(layer(ic, 1), k_grey);
    colour(layer(ic, 0), k_grey);
  } else if (type == 4) {
    set_regs(build_layer(ic, 0), 0x48, k_keepTest);
  } else if (type == 9) {
    set_regs(build_layer(ic, 3), 0x48, 0x30000);
    colour(layer(ic, 3), k_icon);
  } else {
    set_regs(build_layer(ic, 0), 0x48, 0x30000);
    set_regs(build_layer(ic, 1), 0x44, 0x30000);
    set_regs(build_layer(ic, 2), 0x42, 0x30000);
    set_regs(build_layer(ic, 3), 0x48, 0x30000);
    colour(layer(ic, 3), k_icon);
    colour(layer(ic, 0), k_grey40);
    colour(layer(ic, 2), k_grey64);
    // colourArg is used by type 1 alone; the other types that have four layers take the fixed
    // colour.
    colour(layer(ic, 1), type == 1 ? colourArg : k_layer1);
  }
  DF_MOBJ2_SelectIconModel(obj, selected);
  obj->play = __PlayIconModel;
  return obj;
}

void DF_MOBJ2_SelectIconModel(stMobj* icon, int selected) {
  if (!icon) return;
  stMobjIconModel* ic = icon_of(icon);
  // Leaving early when nothing changes keeps a second layer 4 from being built over the first,
  // whose pointer would be lost.
  if (uint8_t(selected) == ic->selected) return;
  ic->selected = uint8_t(selected);
  if (selected == 1) {
    _stMModel* m = build_layer(ic, 4);
    set_regs(m, 0x48, ic->type == 3 ? 0x50000 : 0x30000);
    colour(m, k_grey100);
  } else if (_stMModel* m = ic->layer[4]) {
    // Deletes the model but not its data, unlike the call __PlayIconModel uses for this layer, so
    // build_layer can find the slot again at the next selection.
    DF_MMODEL_DeleteModel(m);
    ic->layer[4] = nullptr;
  }
  // For types whose low four bits are 0 the selection also doubles the alpha of two layers: 64 to
  // 128 on layer 3 and 40 to 80 on layer 0.
  if ((ic->type & 15) == 0) {
    colour(layer(ic, 3), selected == 1 ? k_iconLit : k_icon);
    colour(layer(ic, 0), selected == 1 ? k_grey80 : k_grey40);
  }
}

void DF_MOBJ2_SetIconModelLocate(stMobj* icon, const stMobj2Placement* placement) {
  if (!icon || !placement) return;
  stMobjIconModel* ic = icon_of(icon);
  std::memcpy(ic->position, placement->position, sizeof ic->position);
  std::memcpy(ic->rotation, placement->rotation, sizeof ic->rotation);
  for (int i = 0; i < MOBJ2_ICON_LAYERS; ++i)
    if (_stMModel* m = ic->layer[i]) {
      // The models have their own position and rotation, so changing the icon's copy would not
      // move layers that are already built. The icon's copy is still needed for a layer 4 built
      // later.
      std::memcpy(m->pos, ic->position, sizeof m->pos);
      std::memcpy(m->rot, ic->rotation, sizeof m->rot);
    }
}

void DF_MOBJ2_SetIconModelFadeIn(stMobj* icon) { fade_icon(icon, false); }
void DF_MOBJ2_SetIconModelFadeOut(stMobj* icon) { fade_icon(icon, true); }

void DF_MOBJ2_DeleteIconModel(stMobj* icon) {
  if (icon) icon_of(icon)->deleteReq = 1;
}

void __PlayIconModel(stMobj* obj) {
  stMobjIconModel* ic = icon_of(obj);
  if (ic->deleteReq) {
    for (int i = 0; i < MOBJ2_ICON_LAYERS; ++i) {
      _stMModel* m = ic->layer[i];
      if (!m) continue;
      // Layers 0 and 1 lose their model alone; from layer 2 on the model data goes with it.
      if (i < 2) DF_MMODEL_DeleteModel(m);
      else DF_MMODEL_DeleteModelAndMMD(m);
      ic->layer[i] = nullptr;
    }
    MobjRequestDelete(obj);
    return;
  }
  if (obj->state == MOBJ_FADE_IN || obj->state == MOBJ_FADE_OUT) {
    const bool in = obj->state == MOBJ_FADE_IN;
    const int n = obj->counter++;
    // Six steps of one sixth each, so n = 2 gives a blend of 0.5 both ways. The seventh call sets
    // the exact end value and the final state.
    if (n < 6) {
      const float f = float(n + 1) / 6.0f;
      ic->blend = in ? f : 1.0f - f;
    } else {
      ic->blend = in ? 1.0f : 0.0f;
      obj->state = in ? MOBJ_STABLE : MOBJ_FINISHED;
    }
  }
  for (int i = 0; i < MOBJ2_ICON_LAYERS; ++i)
    if (_stMModel* m = ic->layer[i]) {
      // Written on each play, also at rest, so a layer 4 built by a later selection gets the
      // current blend as well.
      m->param[2] = ic->blend;
      DF_MMODEL_Play(m);
    }
}

// ---- icon-model lists ----
stMobj* DF_MOBJ2_NewIcnMdlList(stMobj* parent, int count, int type, const stMobj2Placement* placements,
                               const float (*scales)[4], const uint32_t* colours, const int32_t* numbers,
                               int32_t* cursor) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  stMobjIcnMdlList* l = list_of(obj);
  if (count < 0) count = 0;
  // The count is held to the size of the icon array. placements and colours, when given, need one
  // entry for each icon that is left.
  if (count > MOBJ2_LIST_ICONS) count = MOBJ2_LIST_ICONS;
  l->count = count;
  l->type = uint8_t(type);
  // The list keeps the pointer and reads through it while it plays, so the caller's variable must
  // outlive the list. Without a cursor no icon is selected.
  l->cursor = cursor;
  l->lastCursor = cursor ? *cursor : -1;
  int32_t nums[MOBJ2_ICON_LAYERS];
  for (int k = 0; k < MOBJ2_ICON_LAYERS; ++k) nums[k] = numbers ? numbers[k] : MOBJ2_ICON_NONE;
  for (int i = 0; i < count; ++i) {
    const uint32_t c = colours ? colours[i] : k_icon;
    // Type 12 icons are built as type 0, which gives them the four usual layers and the
    // recolouring on selection.
    stMobj* icon = DF_MOBJ2_NewIconModel(obj, type == 12 ? 0 : type, placements ? &placements[i] : nullptr, scales, c,
                                         nums, i == l->lastCursor);
    l->icon[i] = icon;
    // For types whose low four bits are 0 or 1 each icon gets the next object number on layer 3: a
    // start of 500 gives 500, 501, 502. The count runs in the local copy, so the caller's numbers
    // stay as they were.
    if ((type & 15) < 2 && nums[3] != MOBJ2_ICON_NONE) ++nums[3];
    // Type 12 icons share one layer 3 number and differ in this parameter instead, which grows by
    // 1/16 per icon; icon 8 gets 0.5 - 1/512, about 0.498.
    if (type == 12 && icon)
      if (_stMModel* m = icon_of(icon)->layer[3]) m->param[1] = float(i) / 16.0f - 1.0f / 512.0f;
  }
  obj->play = __PlayIcnMdlList;
  obj->packet = __PktIcnMdlList;
  return obj;
}

void DF_MOBJ2_SetIcnMdlListFadeIn(stMobj* list) {
  if (!list) return;
  stMobjIcnMdlList* l = list_of(list);
  for (int i = 0; i < l->count; ++i) fade_icon(l->icon[i], false);
  list->state = MOBJ_FADE_IN;
  list->counter = 0;
}

void DF_MOBJ2_SetIcnMdlListFadeOut(stMobj* list) {
  if (!list) return;
  stMobjIcnMdlList* l = list_of(list);
  for (int i = 0; i < l->count; ++i) fade_icon(l->icon[i], true);
  list->state = MOBJ_FADE_OUT;
  list->counter = 0;
}

void DF_MOBJ2_DeleteIcnMdlList(stMobj* list) {
  if (list) list_of(list)->deleteReq = 1;
}

void __PlayIcnMdlList(stMobj* obj) {
  stMobjIcnMdlList* l = list_of(obj);
  if (l->deleteReq) {
    // Marks the icons, and their own play functions delete the layers. They play after the list,
    // so this happens in the same frame.
    for (int i = 0; i < l->count; ++i) DF_MOBJ2_DeleteIconModel(l->icon[i]);
    MobjRequestDelete(obj);
    return;
  }
  // The icons start their fades together, so the first one stands for the whole list.
  const stMobj* first = l->icon[0];
  const uint8_t s = first ? first->state : uint8_t(MOBJ_STABLE);
  if (obj->state == MOBJ_FADE_OUT && s == MOBJ_FINISHED) obj->state = MOBJ_FINISHED;
  else if (obj->state == MOBJ_FADE_IN && s == MOBJ_STABLE) obj->state = MOBJ_STABLE;
  // The cursor is followed at rest only. lastCursor is left alone during a fade, so a move made
  // meanwhile is picked up afterwards.
  if (obj->state != MOBJ_STABLE || !l->cursor) return;
  const int cur = *l->cursor.get();
  if (cur == l->lastCursor) return;
  // A cursor outside the list is allowed and leaves no icon selected. The range checks on both
  // positions keep it from indexing the array.
  if (cur >= 0 && cur < l->count) DF_MOBJ2_SelectIconModel(l->icon[cur], 1);
  if (l->lastCursor >= 0 && l->lastCursor < l->count) DF_MOBJ2_SelectIconModel(l->icon[l->lastCursor], 0);
  l->lastCursor = cur;
}

void __PktIcnMdlList(stMobj* obj) {
  stMobjIcnMdlList* l = list_of(obj);
  // After a delete request the icons' models may already be gone, so nothing is written for them.
  if (l->deleteReq) return;
  void* p = MPktCurrentp;
  p = DF_MPKT_MakeVIFCode(p, 0, 0, 0, 0x13000000);  // FLUSHA
  // The layer is the outer loop, so layer 0 of the whole list goes into the packet before layer 1
  // of the first icon. Swapping the loops would change the order in which overlapping icons blend.
  for (int layer = 0; layer < MOBJ2_ICON_LAYERS; ++layer)
    for (int i = 0; i < l->count; ++i) {
      stMobj* icon = l->icon[i];
      if (!icon) continue;
      if (_stMModel* m = icon_of(icon)->layer[layer]) p = DF_MMODEL_MakeVu1PacketRK(p, m, nullptr, 3);
    }
  // Each call returns the new end of the packet, so the global pointer is moved once, past what
  // was written.
  MPktCurrentp = p;
}

// ---- model windows ----
stMobj* DF_MOBJ2_QuvelNewMdlWin(stMobj* parent, int, const void* recordA, const stMenuRect* rect,
                                const void* recordB, const void* partColours, const void* weaponColours, int type,
                                int id, int side, stMenuRK* mech, int mechIndex, int, int, uint32_t modelFlags,
                                float offset1, float offset2, int blend, float scale) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  stMobjMdlWin* w = win_of(obj);
  if (rect) w->rect = *rect;
  if (recordA) std::memcpy(w->recordA, recordA, sizeof w->recordA);
  if (recordB) std::memcpy(w->recordB, recordB, sizeof w->recordB);
  // The colour tables are kept as pointers and handed on as the previous ones at a change, so they
  // must stay valid while the window uses them.
  w->partColours = partColours;
  w->weaponColours = weaponColours;
  w->arrowFlag[0] = w->arrowFlag[1] = 1;
  w->mechIndex = int8_t(mechIndex);
  w->blend = uint8_t(blend);
  w->offset1 = offset1;
  w->offset2 = offset2;
  w->scale = scale;
  stMobj* m = DF_MOBJ_NewModelRK(obj, type, id, side, &w->rect, partColours, weaponColours, 128, k_pi, mech, mechIndex,
                                 modelFlags, 0, 0);
  w->model = m;
  if (m) {
    if (blend) blend_scale(m, scale);
    model_of(m)->baseX = offset1;
    model_of(m)->baseY = offset2;
  }
  obj->play = __PlayMdlWin;
  return obj;
}

void DF_MOBJ2_SetMdlWinChange(stMobj* window, int type, int id, const void* partColours, const void* weaponColours,
                              int side, int direction, uint32_t modelFlags, stMenuRK* mech) {
  if (!window) return;
  stMobjMdlWin* w = win_of(window);
  const SlideStart start = slide_start(direction, w->rect);
  // A change during a slide drops the model that was still leaving; the one that was coming in
  // then becomes the previous model.
  delete_obj(w->prevModel);
  if (start.play) {
    w->prevModel = w->model;
    w->prevPartColours = w->partColours;
    w->prevWeaponColours = w->weaponColours;
    window->state = MOBJ_MOVING;
    window->counter = 0;
  } else {
    // No slide in an unknown direction: the model changes in place.
    delete_obj(w->model);
  }
  w->model = nullptr;
  w->partColours = partColours;
  w->weaponColours = weaponColours;
  w->direction = uint8_t(direction);
  stMobj* top = MenuObjTopp;
  // Blended models are created from a fixed place in the object pool. Without blending, or without
  // a pool, the parent set by the screen is used.
  stMobj* parent = w->blend && top ? top + MDLWIN_BLEND_PARENT_SLOT : w->modelParent.get();
  stMobj* m = DF_MOBJ_NewModelRK(parent, type, id, side, &start.rect, partColours, weaponColours, 128, k_pi, mech,
                                 w->mechIndex, modelFlags, 0, 0);
  w->model = m;
  if (m) {
    stMobjModel* v = model_of(m);
    v->viewRect = start.rect;
    v->baseX = w->offset1 + start.dx;
    v->baseY = w->offset2 + start.dy;
    if (w->blend) {
      // The model is played once before its scale and starting alpha are set, so whatever this
      // play writes cannot replace them.
      if (m->play) m->play.get()(m);
      blend_scale(m, w->scale);
      if (start.play) {
        // With blending the new model rises from 0 towards 128 while the previous one falls from
        // 128 towards 0, by 18 a step in slide_step.
        v->alpha = 0;
        v->targetAlpha = 128;
      }
    }
  }
  if (stMobj* p = w->prevModel; p && w->blend) {
    model_of(p)->alpha = 128;
    model_of(p)->targetAlpha = 0;
  }
  if (!start.play) return;
  window->play = start.play;
  for (int i = 0; i < 4; ++i) {
    stMobj* a = w->arrow[i];
    if (!a) continue;
    // The arrow for the slide direction flashes: MDLWIN_LEFT is 3 and lights index 1. The flash
    // starts at 186, the peak of the blink pulse for a base alpha of 128, and __PlayBlinkSprite
    // lets it fade. The arrows put in by the screen must therefore be blink sprites.
    const bool lit = 4 - i == direction;  // codes 4, 3, 2, 1 for right, left, down, up
    stMobjBlinkSprite* b = a->as<stMobjBlinkSprite>();
    b->sprite.moveMode = lit ? 1 : 2;
    b->flash = lit ? k_arrowFlash : 0;
  }
}

stMobj* DF_MOBJ2_GetModelObjFromQuvelNewMdlWin(stMobj* window) { return window ? win_of(window)->model.get() : nullptr; }

int DF_MOBJ2_MdlWinReadSync(stMobj* window) { return window ? DF_MOBJ_ModelReadSync(win_of(window)->model) : 1; }

void DF_MOBJ2_SetMdlWinFadeIn(stMobj* window) {
  if (!window) return;
  stMobjMdlWin* w = win_of(window);
  for (stMobj* e : w->extra) DF_MOBJ_SetFadeIn(e);
  DF_MOBJ_SetFadeIn(w->model);
  window->state = MOBJ_FADE_IN;
}

void DF_MOBJ2_SetMdlWinFadeOut(stMobj* window) {
  if (!window) return;
  stMobjMdlWin* w = win_of(window);
  for (stMobj* e : w->extra) DF_MOBJ_SetFadeOut(e);
  DF_MOBJ_SetFadeOut(w->model);
  DF_MOBJ_SetFadeOut(w->prevModel);
  window->state = MOBJ_FADE_OUT;
}

void DF_MOBJ2_DeleteMdlWin(stMobj* window) {
  if (window) win_of(window)->deleteReq = 1;
}

void __PlayMdlWin(stMobj* obj) {
  stMobjMdlWin* w = win_of(obj);
  stMobj* right = w->arrow[MDLWIN_ARROW_RIGHT];
  stMobj* left = w->arrow[MDLWIN_ARROW_LEFT];
  stMobj* down = w->arrow[MDLWIN_ARROW_DOWN];
  stMobj* up = w->arrow[MDLWIN_ARROW_UP];
  if (right && left && down && up) {
    DF_MOBJ_SetDrawEnable(left, w->arrowFlag[0] ? 1 : 0);
    // The right arrow copies the drawn flag that the line before has just set on the left one, so
    // the pair shows and hides together; down follows up in the same way.
    DF_MOBJ_SetDrawEnable(right, (left->flags & MOBJ_DRAWN) ? 1 : 0);
    DF_MOBJ_SetDrawEnable(up, w->arrowFlag[1] ? 1 : 0);
    DF_MOBJ_SetDrawEnable(down, (up->flags & MOBJ_DRAWN) ? 1 : 0);
  }
  if (w->deleteReq) {
    delete_obj(w->prevModel);
    delete_obj(w->model);
    for (gptr<stMobj>& e : w->extra) delete_obj(e);
    for (gptr<stMobj>& a : w->arrow) delete_obj(a);
    MobjRequestDelete(obj);
    return;
  }
  // The model runs the fade and the window copies its state, so the window settles or finishes
  // when the model does.
  if ((obj->state == MOBJ_FADE_IN || obj->state == MOBJ_FADE_OUT) && w->model) obj->state = w->model.get()->state;
}

void __PlayMdlWinMoveUp(stMobj* obj) {
  const stMenuRect& r = win_of(obj)->rect;
  const int d = r.h / MDLWIN_SLIDE_STEPS;
  // The new model grows up from the bottom edge while the old one loses height and keeps its top.
  // Both offsets move by 6/7 a step, 6 in seven steps, which brings the new model from +6 to its
  // place.
  slide_step(obj, 0, -d, 0, d, 0, 0, 0, d, 0, -6.0f / 7.0f);
}

void __PlayMdlWinMoveDown(stMobj* obj) {
  const stMenuRect& r = win_of(obj)->rect;
  const int d = r.h / MDLWIN_SLIDE_STEPS;
  // The new model grows down from the top edge, while the old one's top moves down as it shrinks,
  // so the two rects stay next to each other.
  slide_step(obj, 0, 0, 0, d, 0, d, 0, d, 0, 6.0f / 7.0f);
}

void __PlayMdlWinMoveLeft(stMobj* obj) {
  const stMenuRect& r = win_of(obj)->rect;
  const int d = r.w / MDLWIN_SLIDE_STEPS;
  slide_step(obj, -d, 0, d, 0, 0, 0, d, 0, -6.0f / 7.0f, 0);
}

void __PlayMdlWinMoveRight(stMobj* obj) {
  const stMenuRect& r = win_of(obj)->rect;
  const int d = r.w / MDLWIN_SLIDE_STEPS;
  slide_step(obj, 0, 0, d, 0, d, 0, d, 0, 6.0f / 7.0f, 0);
}
