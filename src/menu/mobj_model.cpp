// Model objects: a part model, a resident menu model or a whole menu mech shown in a screen
// rectangle, loaded on demand, set up by part kind, turning slowly, faded by shrinking its view
// rectangle to a line, and drawn inside its scissor with the view camera.
#include <cstring>
#include <initializer_list>

#include "lib/vu0/vu0.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj.h"
#include "src/menu/mpart.h"
#include "src/menu/mpkt.h"
#include "src/menu/mview.h"

namespace {

constexpr float PI = 3.1415927f;
// Half a degree per frame in radians, so a full turn takes about 720 calls of turn().
constexpr float SPIN_STEP = 0.008726646f;
constexpr float START_SPIN = -2.8797083f;
constexpr float RESIDENT_TURN = 3.796091f;
// Six calls of fade_step interpolate; the seventh settles the state.
constexpr int FADE_FRAMES = 6;
constexpr int MECH_COPY_BYTES = 992;
constexpr uint32_t VIF_FLUSHA = 0x13000000;
constexpr uint64_t R_TEST_1 = 0x47, R_SCISSOR_1 = 0x40, R_SCISSOR_2 = 0x41;
constexpr uint64_t TEST_DEPTH_ONLY = 0x32001;  // alpha test never passes; failing pixels write depth only
constexpr uint32_t DEPTH_RESET_TEXTURE = 1004;
constexpr int HAND_CODE = 0x28;  // the hand's data polygon: 0x28 side 0, 0x29 side 1
// Progress of a part or resident model through __MOBJ_PlayModel. Mech objects reuse loadState with
// just two values: 0 while there is no copy and 1 once make_mech_copy has succeeded.
enum : uint8_t { LOAD_START = 0, LOAD_READING = 1, LOAD_ARRIVING = 2, LOAD_RUNNING = 3 };

stMobjModel* view_of(stMobj* o) { return o->as<stMobjModel>(); }
bool is_model(const stMobj* o) { return o && (o->kind == MOBJ_MODEL || o->kind == MOBJ_MODEL2); }

void set4(float* v, float x, float y, float z, float w) { v[0] = x, v[1] = y, v[2] = z, v[3] = w; }

// Null for a null model, a missing table or an index out of range, so show_object and node_of can
// be handed a child or index that may not exist.
MModelObject* object_of(_stMModel* m, int i) {
  if (!m || !m->objects || i < 0 || i >= m->objectCount) return nullptr;
  return &m->objects[i];
}
void show_object(_stMModel* m, int i, bool shown) {
  if (MModelObject* o = object_of(m, i)) o->flags = uint8_t(shown ? o->flags | MMOBJ_SHOWN : o->flags & ~MMOBJ_SHOWN);
}
__mmodel_object_st* node_of(_stMModel* m, int object, int node) {
  MModelObject* o = object_of(m, object);
  if (!o || !o->nodes || node < 0 || node >= o->nodeCount) return nullptr;
  return &o->nodes[node];
}
bool has_objects(const _stMModel* m) { return m && (m->flags & MMODEL_HAS_OBJECTS) && m->objects; }
void mask_texture(_stMModel* m, int i) {
  if (i >= 0 && i < MMODEL_MASK_BYTES) m->mask[i] = 1;
}

// A second instance on a slot, placed like the first.
_stMModel* new_child(stMobjModel* v, stMMDSlot* slot, const float* scale) {
  // When no model is free, childCount is left alone, so the play and draw code goes on without a
  // child.
  _stMModel* c = DF_MMODEL_GetNewModel(nullptr);
  if (!c) return nullptr;
  const float pos[4] = {0, 0, 0, 1}, rot[4] = {0, v->rotationY, 0, 1};
  DF_MMODEL_SetData(c, slot, pos, rot, scale);
  v->children[0] = c;
  v->childCount = 1;
  return c;
}

// The extension, back units, hand weapons and spares of a copy (part indexes 12-19).
void delete_weapon_models(stMenuRK* mech) {
  // Both tables are cleared together: a drawModel entry left behind could still point at a model
  // deleted here.
  for (int i = M_RK_EXTENSION; i <= M_RK_LSPARE; ++i) {
    if (mech->model[i]) DF_MMODEL_DeleteModel(mech->model[i]);
    mech->model[i] = nullptr;
    mech->drawModel[i] = nullptr;
  }
}

// A copy draws once its pose and models are set.
bool mech_attached(const stMenuRK* mech) { return mech && (mech->flags & M_RK_POSE_SET); }

// Model slots 13-33 are the equipped models, 34-54 the drawn table.
_stMModel* slot_model(stMenuRK* mech, int slot) {
  // Slot 19 is model[6]; slot 46 is drawModel[46 - 34], index 12, the extension. Slots outside
  // both ranges give null.
  if (slot >= 13 && slot < 13 + M_RK_PARTS) return mech->model[slot - 13];
  if (slot >= 13 + M_RK_PARTS && slot < 13 + 2 * M_RK_PARTS) return mech->drawModel[slot - 13 - M_RK_PARTS];
  return nullptr;
}

// Leaves loadState at 0 while the mech is still being read or when the allocation fails;
// __MOBJ_PlayModelRK then tries again on its next call.
void make_mech_copy(stMobjModel* v) {
  stMenuRK* mech = v->menuMech;
  if (!mech || (mech->flags & M_RK_READING)) return;
  auto* copy = static_cast<stMenuRK*>(DF_MMM_Alloc(2, MECH_COPY_BYTES));
  if (!copy) return;
  DF_M_RK_Copy(copy, mech);
  // Works on the copy's tables, so it has to follow DF_M_RK_Copy.
  if (!(v->flags & MOBJ_MODEL_KEEP_WEAPONS)) delete_weapon_models(copy);
  const float scale[4] = {0.4f, 0.4f, 0.4f, 1.0f};
  std::memcpy(copy->scale, scale, sizeof scale);
  v->mechCopy = copy;
  // Set last and nowhere else for mechs, so loadState 1 means that mechCopy is filled in.
  v->loadState = 1;
}

// Arms carry one record per side: side 0 is coloured from partColours, any other side from
// weaponColours.
const uint8_t* colours_of_side(const stMobjModel* v) {
  return static_cast<const uint8_t*>(v->side == 0 ? v->partColours.get() : v->weaponColours.get());
}

// Leaves one arm of the pair visible and adds a child model. In category 7 the child is a second
// instance of the same slot showing another object; in the other categories it is a separate hand
// model. play_arm later joins the child to the arm.
void setup_arm(stMobjModel* v, _stMModel* model, stMMDSlot* slot) {
  DF_MMODEL_SetAnim(model, 0, v->side != 0, 1, 0);
  const int k = DF_MPART_GetCategory(v->modelId);
  if (k < 0) return;
  const float one[4] = {1, 1, 1, 1};
  const uint8_t* c = colours_of_side(v);
  if (k == 7) {
    // Hides everything but object 0; the object for this side is switched back on below, once the
    // early return for blades is past.
    for (int i = 1; i < model->objectCount; ++i) show_object(model, i, false);
    _stMModel* child = new_child(v, slot, one);
    const int sub = DF_MPART_GetSubCategory(v->modelId);
    const bool blade = sub >= 11 && sub <= 20;
    if (blade && !has_objects(model)) return;
    show_object(model, v->side == 0 ? 1 : 2, true);
    if (!child) return;
    // The child shows a single object, 3 for side 0 and 4 otherwise, so the two instances together
    // make up one side.
    for (int i = 0; i < child->objectCount; ++i) show_object(child, i, i == (v->side == 0 ? 3 : 4));
    // Has to be in place before play_arm calls DF_M_RK_ConnectPartByID on this child.
    child->connNode = int8_t(v->side == 0 ? 8 : 10);
    DF_MMODEL_SetPartsCluts(child, c, blade ? nullptr : c);
    return;
  }
  _stMModel* child = nullptr;
  // Integer division makes two neighbouring categories share a hand: 4 and 5 both give 15003. If
  // that model is not loaded, the arm goes without a child.
  if (stMMDSlot* hand = DF_MMD_GetMMD(1, 15001 + k / 2)) child = new_child(v, hand, one);
  if (!has_objects(model)) return;
  // Hides the opposite side's hand and arm. For side 0 that leaves object 0 of the hand and object
  // 1 of the arm, the ones play_arm and attach work on.
  show_object(child, v->side == 0 ? 1 : 0, false);
  show_object(model, v->side == 0 ? 2 : 1, false);
  // The hand takes this node's place: play_arm copies the world matrix of the same node, 3 or 7,
  // onto the hand's root.
  if (__mmodel_object_st* n = node_of(model, 0, v->side == 0 ? 3 : 7)) n->drawn = 0;
  DF_MMODEL_SetPartsCluts(child, c, nullptr);
}

void setup_back(stMobjModel* v, _stMModel* model, stMMDSlot* slot) {
  const auto* weapon = static_cast<const uint8_t*>(v->weaponColours.get());
  // Side 2 is a weapon that fills both back positions. The model shows object 0 and the child
  // object 1, each masking the texture of the object it hides, and each playing its own animation.
  if (v->side == 2) {
    _stMModel* child = new_child(v, slot, model->scale);
    DF_MMODEL_SetWepColor(model, weapon);
    DF_MMODEL_SetWepColor(child, weapon);
    show_object(model, 1, false);
    mask_texture(model, 7);
    if (child) {
      show_object(child, 0, false);
      mask_texture(child, 6);
    }
    DF_MMODEL_SetAnim(model, 0, 0, 1, 0);
    DF_MMODEL_SetAnim(child, 1, 1, 1, 0);
    return;
  }
  const int s = v->side == 1 ? 1 : 0;
  // Shows one object and masks the textures of the rest. Mask entry 6 + j goes with object j, so
  // side 1 hides object 0 and masks entry 6.
  for (int j = 0; j < slot->objectCount; ++j) {
    show_object(model, j, j == s);
    if (j != s) mask_texture(model, 6 + j);
  }
  DF_MMODEL_SetAnim(model, s, s, 1, 0);
}

// Runs once per object, when the slot's data has arrived. DF_MMODEL_SetData comes first because
// the colours, animations and visibility set below belong to the model it fills in.
void setup(stMobjModel* v) {
  _stMModel* model = v->model;
  stMMDSlot* slot = model->slot;
  const float pos[4] = {0, 0, 0, 1}, rot[4] = {0, v->rotationY, 0, 1}, one[4] = {1, 1, 1, 1};
  DF_MMODEL_SetData(model, slot, pos, rot, one);
  // May replace the side given to the constructor. It must happen before the switch, since
  // setup_back picks its layout by side, and run() later tests for 2 as well.
  if (DF_MMODEL_IsWBackWeapon(model)) v->side = 2;
  const int id = v->modelId;
  if (v->modelType == MOBJ_MODEL_PART) {
    const auto* parts = static_cast<const uint8_t*>(v->partColours.get());
    const auto* weapon = static_cast<const uint8_t*>(v->weaponColours.get());
    // Integer division truncates towards zero, so -999 to 999 all fall in case 0 of the switch
    // below; this range is therefore kinds 0 to 3.
    if (id >= -999 && id <= 3999) {
      if (parts || weapon) DF_MMODEL_SetPartsCluts(model, parts, weapon);
    } else if (id >= 10000 && id < 13000 && parts) {
      DF_MMODEL_SetWepColor(model, parts);
    }
    switch (id / 1000) {
      case 0: case 4: case 11: case 12:
        DF_MMODEL_SetAnim(model, 0, 0, 1, 0);
        break;
      case 1:
        // Object i plays animation i here, where the other kinds start a single animation.
        for (int i = 0; i < model->objectCount; ++i) DF_MMODEL_SetAnim(model, i, i, 1, 1);
        break;
      case 2:
        setup_arm(v, model, slot);
        break;
      case 3: {
        const int k = DF_MPART_GetCategory(id);
        if (k == 13 || k == 15)
          for (int i = 0; i < model->objectCount; ++i) DF_MMODEL_SetAnim(model, i, i, 1, 1);
        else
          DF_MMODEL_SetAnim(model, 0, 0, 1, 0);
        break;
      }
      case 5: case 6: case 7: case 8:
        show_object(model, 0, false);
        break;
      case 9:
        if (slot->objectCount >= 2) show_object(model, 1, false);
        DF_MMODEL_SetAnim(model, 0, 0, 1, 0);
        break;
      case 10:
        setup_back(v, model, slot);
        break;
      default:
        break;
    }
  }
  // Also catches the resident ids that DF_MOBJ_NewModelRK puts in place of part ids divisible by
  // 1000.
  if (v->modelType == MOBJ_MODEL_RESIDENT && id >= 0xA0 && id <= 0xA2) {
    set4(model->pos, -9.0f, -5.8f, -2.0f, 1.0f);
    set4(model->scale, 0.7f, 0.7f, 0.7f, 1.0f);
    model->alpha = 0x48;
  } else {
    // No model data carries bounds here: every other model stands back at z 10, level.
    set4(model->pos, 0.0f, 0.0f, 10.0f, 1.0f);
    model->rot[0] = 0.0f;
    // This range is tipped a quarter turn about x.
    if (id >= 9000 && id <= 9999 && v->modelType == MOBJ_MODEL_PART) model->rot[0] += PI / 2;
  }
  // Remembers the scale chosen here, so that MOBJ_MODEL_BOUNDS_SCALE multiplies from a fixed base
  // each frame instead of compounding.
  std::memcpy(v->boundsScale, model->scale, sizeof v->boundsScale);
}

// Weights run from 1/6 to 6/6, so the sixth call already lands on the target: 0 to 128 gives 21,
// 42, 64, 85, 106, 128. The seventh call only settles alpha and the state, to stable after a
// fade-in and finished after a fade-out.
void fade_step(stMobj* obj, stMobjModel* v) {
  if (obj->state != MOBJ_FADE_IN && obj->state != MOBJ_FADE_OUT) return;
  const int c = obj->counter;
  obj->counter = uint8_t(c + 1);
  if (c < FADE_FRAMES) {
    v->alpha = uint8_t((v->startAlpha * (FADE_FRAMES - (c + 1)) + v->targetAlpha * (c + 1)) / FADE_FRAMES);
    DF_MFUNC_CalcInterRect(&v->viewRect, &v->fromRect, &v->toRect, c + 1, FADE_FRAMES);
  } else {
    v->alpha = v->targetAlpha;
    obj->state = obj->state == MOBJ_FADE_IN ? MOBJ_STABLE : MOBJ_FINISHED;
  }
}

// Wraps to exactly -PI, dropping the overshoot, which keeps the angle from growing without limit.
float turn(float spin) {
  spin += SPIN_STEP;
  return spin >= PI ? -PI : spin;
}

// Node n of the model's first object with the translation, and every node of object g + 1
// rebuilt on it.
void mobj_arm_attach(_stMModel* model, int g, int n, float out[4][4], const float* translation) {
  // Without the node, out is left unwritten; without the object, out is still filled but nothing
  // is rebuilt.
  __mmodel_object_st* node = node_of(model, 0, n);
  MModelObject* o = object_of(model, g + 1);
  if (!node) return;
  std::memcpy(out, node->world, 64);
  std::memcpy(out[3], translation, 16);
  if (!o || !o->nodes) return;
  // Each node is placed directly on out from its own rotation and translation, not on a parent
  // node.
  for (int k = 0; k < o->nodeCount; ++k) {
    __mmodel_object_st& nd = o->nodes[k];
    float local[4][4], unit[4][4];
    sceVu0UnitMatrix(unit);
    DF_MFUNC_RotMatrix(local, unit, nd.rot);
    sceVu0TransMatrix(local, local, nd.trans);
    sceVu0MulMatrix(nd.world, out, local);
  }
}

// Looks up the hand polygon of this side, 0x28 or 0x29, and hangs object side + 1 on the node it
// belongs to. It reads the node matrices, so it must follow DF_MMODEL_Play for the model. A
// negative result leaves the pose as played.
void attach(stMobjModel* v, _stMModel* model) {
  float t[4], d[4], m[4][4];
  const int n = DF_MMODEL_GetDataPoly(model, 0, HAND_CODE + (v->side != 0), t, d);
  if (n >= 0) mobj_arm_attach(model, v->side, n, m, t);
}

// Passes on the fade level that run() put in param[2], so the child fades in step with its model.
void play_child(_stMModel* child, const _stMModel* model) {
  child->param[2] = model->param[2];
  DF_MMODEL_Play(child);
}

void __MOBJ_PlayModelSubSwdArm(stMobjModel* v, _stMModel* model) {
  attach(v, model);
  if (_stMModel* child = v->children[0]) {
    DF_M_RK_ConnectPartByID(child, model, 0);
    play_child(child, model);
  }
}

void play_arm(stMobjModel* v, _stMModel* model) {
  const int k = DF_MPART_GetCategory(v->modelId);
  _stMModel* child = v->childCount > 0 ? v->children[0].get() : nullptr;
  if (k == 7) {
    const int sub = DF_MPART_GetSubCategory(v->modelId);
    if (sub >= 11 && sub <= 20) return __MOBJ_PlayModelSubSwdArm(v, model);
    // Copies three of the four matrix rows and keeps the translation row. It comes before attach,
    // which may read this node's world matrix.
    if (__mmodel_object_st* n = node_of(model, 0, v->side == 0 ? 0 : 4)) std::memcpy(n->world, n->pub, 48);
    attach(v, model);
    if (child) {
      DF_M_RK_ConnectPartByID(child, model, 0);
      play_child(child, model);
    }
    return;
  }
  attach(v, model);
  if (!has_objects(model) || !child || !has_objects(child)) return;
  __mmodel_object_st* from = node_of(model, 0, v->side == 0 ? 3 : 7);
  __mmodel_object_st* to = node_of(child, v->side, 0);
  // Puts the hand where the undrawn arm node is. The flag below is set before the child is played,
  // so that DF_MMODEL_Play finds the nodes marked as done.
  if (from && to) std::memcpy(to->world, from->world, 64);
  child->flags |= MMODEL_NODES_DONE;
  play_child(child, model);
}

// One frame of a loaded model. Fade, turn, position and scale are all written before
// DF_MMODEL_Play, and children follow it because they take their placement from the played model.
void run(stMobj* obj, stMobjModel* v) {
  _stMModel* model = v->model;
  fade_step(obj, v);
  // Alpha 128 is full strength and becomes 1.0.
  model->param[2] = float(v->alpha) / 128.0f;
  // The turn stops while helpMode is nonzero. Resident models advance spin too but face a fixed
  // angle.
  if (MenuMng.helpMode == 0) {
    v->spin = turn(v->spin);
    model->rot[1] = v->modelType == MOBJ_MODEL_RESIDENT ? RESIDENT_TURN : DF_MFUNC_AngForm(v->spin);
  }
  // Replaces the position from setup() every frame; the offsets apply to x and y only, and w is
  // kept.
  if (v->flags & MOBJ_MODEL_USE_POS) set4(model->pos, v->position[0] + v->offsetX, v->position[1] + v->offsetY,
                                          v->position[2], model->pos[3]);
  if (v->flags & MOBJ_MODEL_USE_SCALE) std::memcpy(model->scale, v->scale, 16);
  // Comes after the plain scale, so x, y and z from here win when both flags are set.
  if (v->flags & MOBJ_MODEL_BOUNDS_SCALE)
    for (int i = 0; i < 3; ++i) model->scale[i] = v->boundsScale[i] * v->scale[i];
  DF_MMODEL_Play(model);
  if (v->modelType == MOBJ_MODEL_PART && v->modelId >= 2000 && v->modelId <= 2999) {
    play_arm(v, model);
  } else if (v->side == 2 && v->childCount > 0 && v->children[0]) {
    // The second half of a double back weapon copies the whole placement, so both halves turn and
    // move as one.
    _stMModel* child = v->children[0];
    child->param[2] = model->param[2];
    std::memcpy(child->pos, model->pos, 16);
    std::memcpy(child->rot, model->rot, 16);
    std::memcpy(child->scale, model->scale, 16);
    DF_MMODEL_Play(child);
  }
}

// Packs the GS SCISSOR fields x0, x1, y0, y1 at bits 0, 16, 32 and 48. The corners are inclusive,
// hence the -1: 640 by 448 at the origin gives 0, 639, 0, 447.
uint64_t scissor_of(const stMenuRect& r) {
  return uint64_t(uint32_t(r.x) & 0x7FF) | uint64_t(uint32_t(r.x + r.w - 1) & 0x7FF) << 16 |
         uint64_t(uint32_t(r.y) & 0x7FF) << 32 | uint64_t(uint32_t(r.y + r.h - 1) & 0x7FF) << 48;
}

// Sets both drawing contexts, so clipping is the same whichever one a primitive uses.
void* scissors(void* p, uint64_t value) {
  p = DF_MPKT_MakeGSRegister(p, R_SCISSOR_1, value);
  return DF_MPKT_MakeGSRegister(p, R_SCISSOR_2, value);
}

// Clears the depth buffer inside the view rectangle: a sprite that only writes depth 0.
void* depth_reset(void* p, const stMenuRect& rect) {
  // Waits for earlier drawing to end; otherwise the new depth test could reach primitives still on
  // their way.
  p = DF_MPKT_MakeVIFCode(p, 0, 0, 0, VIF_FLUSHA);
  p = DF_MPKT_MakeGSRegister(p, R_TEST_1, TEST_DEPTH_ONLY);
  const stMenuUV uv{0, 0, 1, 1};
  // If no sprite can be made, p stays at the end of the register write and the packet continues
  // from there.
  if (void* q = DF_MPKT_MakeTexSpriteI(p, DEPTH_RESET_TEXTURE, &rect, &uv, 0x80000000u, 0)) p = q;
  return p;
}

// new_child raises childCount only with a child in place, so a null here means the pointer was
// cleared since.
bool children_present(const stMobjModel* v) {
  for (int i = 0; i < v->childCount && i < 3; ++i)
    if (!v->children[i]) return false;
  return true;
}

const stMenuRect FULL_SCREEN{0, 0, 640, 448};

}  // namespace

stMobj* DF_MOBJ_NewModelRK(stMobj* parent, int type, int id, int side, const stMenuRect* rect, const void* partColours,
                           const void* weaponColours, int alpha, float rotationY, stMenuRK* mech, int index,
                           uint32_t flags, float offsetX, float offsetY) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  obj->kind = MOBJ_MODEL2;
  // A part id divisible by 1000 shows a resident model instead, chosen by the placement in the low
  // half of flags: 4 gives 0xA2, 3 gives 0xA1, anything else 0xA0.
  if (type == MOBJ_MODEL_PART && id % 1000 == 0) {
    const int preset = int(flags & 0xFFFF);
    type = MOBJ_MODEL_RESIDENT;
    id = preset == 4 ? 0xA2 : preset == 3 ? 0xA1 : 0xA0;
  }
  stMobjModel* v = view_of(obj);
  v->modelType = int16_t(type);
  v->modelId = int16_t(id);
  // Index 0 picks M_RKp[0] and index 1 picks M_RKp[3]; from 2 on, mech stays null.
  if (!mech && index >= 0 && 3 * index < 6) mech = M_RKp[3 * index];
  v->menuMech = mech;
  if (rect) v->baseRect = v->viewRect = *rect;
  v->alpha = v->startAlpha = v->targetAlpha = uint8_t(alpha);
  v->side = uint8_t(side);
  // This starting spin lasts for mechs only; the other types get START_SPIN below, though
  // rotationY still goes into their first placement.
  v->rotationY = v->spin = rotationY;
  v->partColours = const_cast<void*>(partColours);
  v->weaponColours = const_cast<void*>(weaponColours);
  v->offsetX = offsetX;
  v->offsetY = offsetY;
  // flags carries two things: the low 16 bits are the placement number, the high 16 bits the
  // MOBJ_MODEL_ options.
  v->placement = int32_t(flags & 0xFFFF);
  v->flags = flags & 0xFFFF0000u;
  v->childCount = 0;
  // The work view is shared, so creating any model object resets its camera position and angles.
  if (stMView* work = MWorkViewp) {
    set4(work->pos, 0, 0, 0, 1);
    set4(work->ang, 0, 0, 0, 1);
  }
  if (type == MOBJ_MODEL_MECH) {
    obj->play = __MOBJ_PlayModelRK;
    obj->packet = __MOBJ_MakeVu1PacketModelRK;
    make_mech_copy(v);
    return obj;
  }
  // A slot that already exists skips the read, but its data may still be on the way, so the object
  // waits in LOAD_ARRIVING for dataSet.
  stMMDSlot* slot = DF_MMD_GetMMD(type, id);
  if (slot) {
    v->loadState = LOAD_ARRIVING;
  } else {
    slot = DF_MMD_GetNewMMD(nullptr);
    if (slot) {
      slot->kind = uint8_t(type);
      slot->id = id;
    }
    v->loadState = LOAD_START;
  }
  _stMModel* model = DF_MMODEL_GetNewModel(nullptr);
  if (model) model->slot = slot;
  v->model = model;
  v->spin = START_SPIN;
  obj->play = __MOBJ_PlayModel;
  obj->packet = __MOBJ_MakeVu1PacketModel;
  return obj;
}

void __MOBJ_PlayModel(stMobj* obj) {
  // Refreshed every frame from the menu's current pass; is_model accepts both kinds for this
  // reason.
  obj->kind = MenuMng.modelPassKind == 0 ? MOBJ_MODEL2 : MOBJ_MODEL;
  stMobjModel* v = view_of(obj);
  _stMModel* model = v->model;
  if (!model || v->readFailed) return;
  stMMDSlot* slot = model->slot;
  switch (v->loadState) {
    case LOAD_START:
      // A negative result keeps LOAD_START, so the read is requested again next frame.
      if (DF_MMD_ReadStart(slot, v->modelType, v->modelId, 0x10000) >= 0) v->loadState = LOAD_READING;
      return;
    case LOAD_READING: {
      const int r = DF_MMD_ReadSync(0);
      if (r == 0) return;
      if (r == -1) {
        DF_MENU_NotifyHddError(0);
        // The data never comes: the object shows nothing until the menu starts again.
        v->readFailed = 1;
        // Counts as running so that DF_MOBJ_ModelReadSync reports 1 and its caller stops waiting;
        // readFailed keeps the object from playing or drawing.
        v->loadState = LOAD_RUNNING;
        return;
      }
      v->loadState = LOAD_ARRIVING;
      return;
    }
    case LOAD_ARRIVING:
      if (!slot || !slot->dataSet) return;
      // Done once, and the same call then goes on to run(), so the first frame is already posed.
      setup(v);
      v->loadState = LOAD_RUNNING;
      break;
    default:
      break;
  }
  run(obj, v);
}

void __MOBJ_PlayModelRK(stMobj* obj) {
  stMobjModel* v = view_of(obj);
  if (v->loadState == 0) {
    make_mech_copy(v);
    // Without a copy the fade counter stands still too, so a fade begins only when there is
    // something to show.
    if (v->loadState == 0) return;
  }
  fade_step(obj, v);
  v->spin = turn(v->spin);
  stMenuRK* copy = v->mechCopy;
  copy->rot[1] = v->spin;
  if (copy->frameFn) copy->frameFn(copy);
}

// Starts a fade that fade_step carries out. A fade-in runs from 0 to 128 whatever alpha the
// constructor was given, while a fade-out starts from the present alpha. The current viewRect is
// taken as the full-size end, so it must be at full size when this is called.
void __MOBJ_ModelFade(stMobj* obj, int out) {
  stMobjModel* v = view_of(obj);
  stMenuRK* copy = v->modelType == MOBJ_MODEL_MECH ? v->mechCopy.get() : nullptr;
  if (!out) {
    v->alpha = v->startAlpha = 0;
    v->targetAlpha = 128;
    if (copy) DF_M_RK_SetFadeIn(copy, FADE_FRAMES, 0.0f);
    v->toRect = v->viewRect;
    DF_MFUNC_GetFadeInRect(&v->fromRect, &v->viewRect);
    obj->state = MOBJ_FADE_IN;
  } else {
    v->startAlpha = v->alpha;
    v->targetAlpha = 0;
    if (copy) DF_M_RK_SetFadeOut(copy, FADE_FRAMES, 0.0f);
    v->fromRect = v->viewRect;
    DF_MFUNC_GetFadeOutRect(&v->toRect, &v->viewRect);
    obj->state = MOBJ_FADE_OUT;
  }
  obj->counter = 0;
}

void __MOBJ_MakeVu1PacketModel(stMobj* obj) {
  stMobjModel* v = view_of(obj);
  _stMModel* model = v->model;
  if (!model || !children_present(v) || v->readFailed || !MPktCurrentp) return;
  void* p = depth_reset(MPktCurrentp, v->viewRect);
  // Until the model is set up nothing written is kept.
  if (v->loadState != LOAD_RUNNING) return;
  p = scissors(p, scissor_of(v->viewRect));
  // Placements 1 to 4 overwrite the position left by setup() or run(); any other value keeps it.
  switch (v->placement) {
    case 3:
    case 4:
      set4(model->pos, v->baseX - 9.0f + v->offsetX, v->baseY - 5.0f + v->offsetY, -0.0f, model->pos[3]);
      break;
    case 1:
      set4(model->pos, v->baseX - 9.0f + v->offsetX, v->baseY - 6.6f + v->offsetY, -2.0f, model->pos[3]);
      break;
    case 2:
      set4(model->pos, v->baseX + v->offsetX, v->baseY - 6.1f + v->offsetY, 0.0f, model->pos[3]);
      break;
    default:
      break;
  }
  if (v->modelType == MOBJ_MODEL_PART) {
    stMenuRK* mech = v->menuMech;
    if (mech && v->modelId >= -999 && v->modelId <= 3999) DF_M_RK_SetCamoPettern(mech, model, v->modelId / 1000);
    p = DF_MMODEL_MakeVu1PacketRK(p, model, mech, 4);
    for (int i = 0; i < v->childCount && i < 3; ++i) p = DF_MMODEL_MakeVu1PacketRK(p, v->children[i], mech, 4);
  } else {
    p = DF_MMODEL_MakeVu1PacketRK(p, model, nullptr, 3);
    for (int i = 0; i < v->childCount && i < 3; ++i) p = DF_MMODEL_MakeVu1PacketRK(p, v->children[i], nullptr, 3);
  }
  p = DF_MPKT_MakeVIFCode(p, 0, 0, 0, VIF_FLUSHA);
  p = scissors(p, scissor_of(FULL_SCREEN));
  // Commits everything written through p. It must precede DF_MVIEW_MakeVU1Packet, which is given
  // no packet pointer.
  MPktCurrentp = p;
  DF_MVIEW_MakeVU1Packet();
}

void __MOBJ_MakeVu1PacketModelRK(stMobj* obj) {
  stMobjModel* v = view_of(obj);
  stMenuRK* copy = v->mechCopy;
  if (!copy || !(obj->flags & MOBJ_USED) || (obj->flags & MOBJ_DELETE) || !mech_attached(copy) ||
      !children_present(v) || !MPktCurrentp)
    return;
  auto hide = [copy](int slot) {
    if (_stMModel* m = slot_model(copy, slot)) m->flags &= uint16_t(~MMODEL_VISIBLE);
  };
  if (v->flags & MOBJ_MODEL_KEEP_WEAPONS) {
    // Slots 13 to 19 are equipped models 0 to 6, and 25 and 26 are 12 and 13.
    for (int s : {13, 14, 15, 16, 17, 18, 19, 25, 26}) hide(s);
  } else {
    if (slot_model(copy, 46)) {
      hide(46);
      hide(47);
    }
    // These are drawn entries 14 to 17. delete_weapon_models has nulled them, so hide() does
    // nothing unless the table has been filled again.
    for (int s = 48; s <= 51; ++s) hide(s);
  }
  MPktCurrentp = depth_reset(MPktCurrentp, v->viewRect);
  if (v->flags & MOBJ_MODEL_USE_POS) {
    // Moving the camera by minus the position shifts the mech by plus the position. A local copy
    // is changed, so the shared view stays as it was.
    stMView own = *MViewp.get();
    for (int i = 0; i < 3; ++i) own.pos[i] -= v->position[i];
    DF_MVIEW_MakeVU1PacketMyView(&own);
  } else {
    if (stMView* work = MWorkViewp) {
      // Offsets are measured from the screen centre, 320 by 224, with y halved: a y sum of 244
      // gives 10.
      work->offX = v->baseX + v->offsetX - 320.0f;
      work->offY = (v->baseY + v->offsetY - 224.0f) * 0.5f;
    }
    DF_MVIEW_MakeWorkVU1Packet();
  }
  MPktCurrentp = scissors(MPktCurrentp, scissor_of(v->viewRect));
  DF_M_RK_OneRKMakeVu1Packet(copy, 5);
  void* p = DF_MPKT_MakeVIFCode(MPktCurrentp, 0, 0, 0, VIF_FLUSHA);
  // Reopens the full screen after the flush; otherwise later menu drawing would stay clipped to
  // this rectangle. The call below then sends the normal menu view again in place of the one used
  // for the mech.
  MPktCurrentp = scissors(p, scissor_of(FULL_SCREEN));
  DF_MVIEW_MakeVU1Packet();
}

// Takes effect only on objects with MOBJ_MODEL_USE_POS; for mechs it moves the camera instead of
// the model.
void DF_MOBJ_SetModelPos(stMobj* obj, float x, float y, float z, float w) {
  if (is_model(obj)) set4(view_of(obj)->position, x, y, z, w);
}

void DF_MOBJ_SetModelScale(stMobj* obj, float x, float y, float z, float w) {
  if (is_model(obj)) set4(view_of(obj)->scale, x, y, z, w);
}

// record must hold at least 16 bytes. On a mech the same record is repeated for all five entries;
// on other types it serves as both part and weapon colours, children included.
void DF_MOBJ_SetModelColor(stMobj* obj, const uint8_t* record) {
  if (!is_model(obj)) return;
  stMobjModel* v = view_of(obj);
  if (v->modelType == MOBJ_MODEL_MECH) {
    if (!v->mechCopy) return;
    // The mech keeps pointing at the record it was coloured from.
    static uint8_t five[5][16];
    for (auto& r : five) std::memcpy(r, record, 16);
    DF_M_RK_UpdateClut(v->mechCopy, reinterpret_cast<const MENU_RK_COLOR_ST*>(five), 0);
    return;
  }
  DF_MMODEL_SetPartsCluts(v->model, record, record);
  for (int i = 0; i < v->childCount && i < 3; ++i) DF_MMODEL_SetPartsCluts(v->children[i], record, record);
}

// Unlike DF_MOBJ_SetModelColor, this hands the caller's record on directly and does nothing for
// part or resident models.
void DF_MOBJ_SetModelRKColor(stMobj* obj, const uint8_t* record) {
  if (!is_model(obj)) return;
  stMobjModel* v = view_of(obj);
  if (v->modelType == MOBJ_MODEL_MECH && v->mechCopy)
    DF_M_RK_UpdateClut(v->mechCopy, reinterpret_cast<const MENU_RK_COLOR_ST*>(record), 1);
}

// Sets the pattern on those of the four camo entries whose selector is nonzero and leaves the
// others unchanged. The pattern is cut to a byte.
void DF_MOBJ_SetPatternModelRK(stMobj* obj, const uint8_t* selectors, int pattern) {
  if (!is_model(obj)) return;
  stMobjModel* v = view_of(obj);
  if (v->modelType != MOBJ_MODEL_MECH || !v->mechCopy || !mech_attached(v->mechCopy)) return;
  for (int i = 0; i < 4; ++i)
    if (selectors[i]) v->mechCopy->camo[i] = uint8_t(pattern);
}

// 1 means there is nothing left to wait for, which includes a null object and a failed read. A
// mech is ready as soon as its copy exists.
int DF_MOBJ_ModelReadSync(stMobj* obj) {
  if (!obj) return 1;
  stMobjModel* v = view_of(obj);
  if (v->modelType == MOBJ_MODEL_MECH) return v->mechCopy ? 1 : 0;
  return v->loadState == LOAD_RUNNING ? 1 : 0;
}
