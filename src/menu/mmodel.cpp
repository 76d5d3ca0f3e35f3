/*
 * Keeps a fixed pool of model instances, poses their nodes from keyed motions and writes the
 * packets that draw them. An instance shares its slot's geometry and textures until it needs its
 * own colours or shadow; then it takes private copies from menu memory, kind 0 for packet data and
 * kind 1 for records. In a frame DF_MMODEL_Play computes the node matrices, DF_MMODEL_UpdateMatrix
 * publishes them and reopens the instance for the next frame, and DF_MMODEL_MakeVu1PacketRK draws
 * from the published set. Deleted instances and replaced tables are only marked, and
 * DF_MMODEL_Update frees them later.
 */
#include "src/menu/mmodel.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/sdk/gs.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "runtime/plat/bytes.h"
#include "src/gfx/anim.h"
#include "src/menu/m_rk.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmm.h"
#include "src/menu/mpart.h"
#include "src/menu/mpkt.h"

gptr<_stMModel> MModelTopp;

namespace {

constexpr uint16_t NEW_FLAGS = MMODEL_USED | MMODEL_VISIBLE | MMODEL_DRAW_NORMAL | MMODEL_LOAD_TEXTURES;
constexpr uint64_t ALPHA_NORMAL = 0x44, ALPHA_SELECTED = 0x48;
constexpr uint64_t TEST_NORMAL = 0x7000F, TEST_SELECTED = 0x5180B;
constexpr uint64_t R_TEX0_1 = 0x06, R_TEX0_2 = 0x07, R_TEXFLUSH = 0x3F, R_FOGCOL = 0x3D, R_ALPHA_1 = 0x42,
                   R_ALPHA_2 = 0x43, R_TEST_1 = 0x47;
constexpr uint32_t MOTION_NODE = 64, MOTION_KEY = 128;
constexpr int WALK_DEPTH = 64;


// Two bits of the flags form the mode; mode 2 makes the packet builder load the slot's own colour
// tables even when the instance has private ones.
int draw_mode(const _stMModel* m) { return (m->flags >> 7) & 3; }
int category(const _stMModel* m) { return m->id / 1000; }

// An instance marked for deletion no longer counts as a user of its slot, although its memory is
// held until DF_MMODEL_Update.
bool live(const _stMModel* m) { return (m->flags & MMODEL_USED) && !(m->flags & MMODEL_DELETED); }

// A light set is 128 bytes behind a 16-byte head, four direction rows and then four colour rows,
// so set 2 starts at byte 272. An unknown set or a missing table gives two null pointers, which
// callers have to expect.
void light_set(int set, float** dir, float** colour) {
  uint8_t* base = MLightMng;
  if (!base || set < 0 || set >= MLightSetCount) {
    *dir = *colour = nullptr;
    return;
  }
  uint8_t* row = base + 16 + 128 * set;
  *dir = reinterpret_cast<float*>(row);
  *colour = reinterpret_cast<float*>(row + 64);
}

// Wipes the record without freeing anything, so whatever the instance owns must be released first.
// The result is already marked used.
void defaults(_stMModel* m) {
  std::memset(m, 0, sizeof *m);
  m->param[2] = 1.0f;
  m->alpha = ALPHA_NORMAL;
  m->test = TEST_NORMAL;
  float *dir, *colour;
  light_set(0, &dir, &colour);
  m->lightDir = dir;
  m->lightColour = colour;
  m->flags = NEW_FLAGS;
}

void free_block(int kind, void* p) {
  if (p) DF_MMM_Free(kind, p);
}

// The record array lies in kind 1 and the packets it points to in kind 0. The pointer is taken by
// reference and nulled, so a second call does nothing.
void free_cluts(gptr<MModelClut>& buffer) {
  MModelClut* c = buffer;
  if (!c) return;
  for (int i = 0; i < MMODEL_CLUTS; ++i) free_block(0, c[i].packet);
  DF_MMM_Free(1, c);
  buffer = nullptr;
}

// Only tables flagged as retired are freed; the flags and pointers are cleared together so that no
// later pass frees them again.
void free_retired(MModelObject& o) {
  if (o.flags & MMOBJ_RETIRED_DRAW) free_block(0, o.retiredDraw);
  if (o.flags & MMOBJ_RETIRED_SHADOW) free_block(0, o.retiredShadow);
  o.retiredDraw = o.retiredShadow = nullptr;
  o.flags &= uint8_t(~(MMOBJ_RETIRED_DRAW | MMOBJ_RETIRED_SHADOW));
}

// Everything the instance holds of menu memory.
void free_objects(_stMModel* m) {
  MModelObject* objs = m->objects;
  if (!objs) return;
  for (int i = 0; i < m->objectCount; ++i) {
    MModelObject& o = objs[i];
    // Without the own flag, draw still points into the slot's file data, which does not belong to
    // the instance.
    if (o.flags & MMOBJ_OWN_DRAW) free_block(0, o.draw);
    if (o.flags & MMOBJ_OWN_SHADOW) free_block(0, o.shadow);
    free_retired(o);
    free_block(1, o.nodes);
  }
  DF_MMM_Free(1, objs);
  m->objects = nullptr;
}

MModelObject* object(_stMModel* m, int i) {
  if (!m || !m->objects || i < 0 || i >= m->objectCount) return nullptr;
  return m->objects.get() + i;
}

// Local matrix: rotation from the identity, then the translation.
void local_matrix(float out[4][4], const float* rot, const float* trans) {
  float unit[4][4];
  sceVu0UnitMatrix(unit);
  DF_MFUNC_RotMatrix(out, unit, rot);
  out[3][0] += trans[0];
  out[3][1] += trans[1];
  out[3][2] += trans[2];
}

// The local matrix is applied first and the parent second, so the parent's world matrix must be
// final before this call.
void set_node_world(__mmodel_object_st& n, const float parent[4][4]) {
  float local[4][4];
  local_matrix(local, n.rot, n.trans);
  sceVu0MulMatrix(n.world, parent, local);
}

struct Walk {
  MModelObject* obj;
  const uint8_t* first;  // the motion's first node
  uint32_t nodes;        // motion nodes
  int frame;
  // Node visits left; it starts at the motion's node count, so links that form a loop still end.
  int budget;
};

const float* key_vec(const uint8_t* key, int at) { return reinterpret_cast<const float*>(key + at); }

// Sets the node's translation and rotation for a frame. The key index is kept between calls and
// moves only forward, which suits steadily rising frames; frame 0 rewinds it.
void pose_node(__mmodel_object_st& n, const uint8_t* mn, int frame) {
  if (frame == 0) n.key = 0;
  const uint32_t count = rd16(mn);
  const uint8_t* keys = reinterpret_cast<const uint8_t*>(uintptr_t(rd32(mn + 48)));
  // A node without keys, or marked 0xFFFF, takes the rest pose: translation in the first four
  // floats, rotation in the next four.
  if (count == 0 || rd16(mn + 4) == 0xFFFF || !keys) {
    std::memcpy(n.trans, n.rest.get(), 16);
    std::memcpy(n.rot, n.rest.get() + 4, 16);
    return;
  }
  // The index is stored in one byte, so keys beyond the first 256 are not used.
  const uint32_t last = count < 256 ? count : 256;
  // With keys starting at 0, 10 and 20, frame 12 stops at key 1; if that key's length is 10, t
  // becomes 2 / 10 = 0.2.
  uint32_t k = n.key < last ? n.key : 0;
  while (k + 1 < last && int(rd16(keys + MOTION_KEY * (k + 1))) <= frame) ++k;
  n.key = uint8_t(k);
  const uint8_t* p0 = keys + MOTION_KEY * k;
  const int start = rd16(p0), length = rd16(p0 + 2);
  // On the last key, or before the first one starts, both ends of the curve are the same key.
  const uint8_t* p1 = k + 1 < last && frame >= start ? p0 + MOTION_KEY : p0;
  const float d = float(frame - start);
  // A key of length 0 gets a huge t with the sign of d instead of a division by zero.
  const float t = length ? d / float(length) : std::copysign(FLT_MAX, d);
  // Each curve reads a value from both keys, plus one more vector from each: offset 96 or 48 of
  // the current key and 80 or 32 of the next.
  Anim_CubicSpline(n.rot, key_vec(p0, 64), key_vec(p1, 64), key_vec(p0, 96), key_vec(p1, 80), t);
  Anim_CubicSpline(n.trans, key_vec(p0, 16), key_vec(p1, 16), key_vec(p0, 48), key_vec(p1, 32), t);
}

// One sibling chain of the motion tree, the children below each node.
void walk(Walk& w, const uint8_t* mn, const float parent[4][4], int depth) {
  for (; mn && w.budget > 0 && depth < WALK_DEPTH; mn = reinterpret_cast<const uint8_t*>(uintptr_t(rd32(mn + 60)))) {
    --w.budget;
    // A motion node's place in its array is also the object's node index: 128 bytes past the first
    // is node 2. A link to before the first node wraps to a large index and ends the walk below.
    const uint32_t index = uint32_t(mn - w.first) / MOTION_NODE;
    if (index >= w.obj->nodeCount || index >= w.nodes) return;
    __mmodel_object_st& n = w.obj->nodes[index];
    pose_node(n, mn, w.frame);
    // The world matrix has to be set before the children are walked, since they take it as their
    // parent.
    set_node_world(n, parent);
    if (const uint32_t child = rd32(mn + 56))
      walk(w, reinterpret_cast<const uint8_t*>(uintptr_t(child)), n.world, depth + 1);
  }
}

void play_motion(MModelObject& o, const float parent[4][4]) {
  const uint8_t* motion = o.motion;
  const uint32_t count = rd32(motion + 8);
  if (!count) return;
  const uint8_t* first = motion + 16;
  const uint8_t* from = first;
  // With skipRoot the walk starts at the second node, but only if the first has no keys of its own
  // and there is a second one.
  if (o.skipRoot && count > 1 && (rd16(first) == 0 || rd16(first + 4) == 0xFFFF)) from = first + MOTION_NODE;
  Walk w{&o, first, count, o.frame, int(count)};
  walk(w, from, parent, 0);
}

// A menu mech's brightness reaches its models through their own blend factor (set each frame).
uint64_t fix_of(const _stMModel* m) {
  // A brightness of 1.0 gives 64 and 0.5 gives 32. Instances without the normal draw flag, such as
  // selected ones, get 0 whatever their brightness.
  const float f = (m->flags & MMODEL_DRAW_NORMAL) ? m->param[2] * 64.0f : 0.0f;
  return uint64_t(uint32_t(vu0_ftoi(f)));
}

// Which textures a model draws: n from first.
void chosen_textures(const _stMModel* m, const stMenuRK* mech, int* first, int* n) {
  const int count = m->slot->textureCount;
  *first = 0;
  *n = count;
  // Without a mech, or outside ids 0 to 3999, all textures are chosen. The range check also keeps
  // the category within the four entries of the table below.
  if (!mech || m->id >= 4000 || m->id < 0) return;
  static const int k_per_set[4] = {1, 1, 4, 2};
  const int c = category(m);
  const int per = k_per_set[c];
  *n = per < count ? per : count;
  // The second set is taken only if the file holds two whole sets: an id in the 2000s with 8
  // textures and a nonzero camo uses textures 4 to 7.
  if (count >= 2 * per && mech->camo[c]) *first = per;
}

}  // namespace

// Rounds the start up to 64 bytes, so up to 63 bytes more than the pool itself are consumed. The
// return value is where the next user of the area may begin.
void* DF_MMODEL_Init(void* area) {
  const uintptr_t a = (reinterpret_cast<uintptr_t>(area) + 63) & ~uintptr_t(63);
  MModelTopp = reinterpret_cast<_stMModel*>(a);
  std::memset(MModelTopp.get(), 0, sizeof(_stMModel) * MMODEL_POOL);
  return reinterpret_cast<uint8_t*>(a) + sizeof(_stMModel) * MMODEL_POOL;
}

// Searches from the entry behind the given one, or from the start for null, and does not wrap
// round. Null means that no free entry was found in that stretch.
_stMModel* DF_MMODEL_GetNewModel(_stMModel* after) {
  if (!MModelTopp) return nullptr;
  for (int i = after ? int(after - MModelTopp.get()) + 1 : 0; i >= 0 && i < MMODEL_POOL; ++i) {
    _stMModel* m = MModelTopp.get() + i;
    if (m->flags & MMODEL_USED) continue;
    defaults(m);
    return m;
  }
  return nullptr;
}

// Binds a fresh instance to a slot and builds its object and node records. Null vectors leave the
// current values, and the others must hold four floats. Objects the instance already has are not
// freed here, so release them first.
void DF_MMODEL_SetData(_stMModel* model, stMMDSlot* slot, const float* pos, const float* rot, const float* scale) {
  if (!model || !slot) return;
  if (pos) std::memcpy(model->pos, pos, 16);
  if (rot) std::memcpy(model->rot, rot, 16);
  if (scale) std::memcpy(model->scale, scale, 16);
  model->slot = slot;
  model->kind = slot->kind;
  model->id = slot->id;
  if (slot->objects && slot->objectCount > 0) {
    const int count = slot->objectCount;
    auto* objs = static_cast<MModelObject*>(DF_MMM_Alloc(1, int(sizeof(MModelObject)) * count));
    if (!objs) {
      plat_log("mmodel: no menu memory for the %d objects of model %d; nothing drawn", count, slot->id);
    } else {
      std::memset(objs, 0, sizeof(MModelObject) * size_t(count));
      for (int i = 0; i < count; ++i) {
        MModelObject& o = objs[i];
        o.flags = MMOBJ_SHOWN;
        o.finished = 1;
        uint8_t* entry = static_cast<uint8_t*>(DF_MDATA_GetData(slot->objects, i));
        o.entry = entry;
        if (!entry) continue;
        // The draw table is shared with every instance of the slot; DF_MMODEL_CopyOMDTable
        // replaces it before anything is written.
        o.draw = mmd_nodes(entry);
        const uint32_t n = mmd_node_count(entry);
        // An object without nodes keeps no node records: nothing of it is posed or drawn.
        if (n == 0) continue;
        auto* nodes = static_cast<__mmodel_object_st*>(DF_MMM_Alloc(1, int(sizeof(__mmodel_object_st) * n)));
        // The object keeps a node count of 0, so playing and drawing skip it while the others go
        // on.
        if (!nodes) {
          plat_log("mmodel: no menu memory for the %u nodes of object %d of model %d; not drawn", n, i, slot->id);
          continue;
        }
        std::memset(nodes, 0, sizeof(__mmodel_object_st) * n);
        o.nodes = nodes;
        o.nodeCount = uint16_t(n);
        for (uint32_t k = 0; k < n; ++k) {
          float* rest = mmd_rest_pose(entry, k);
          // The rest pose stays in the slot's data and is only pointed to, so the slot has to
          // outlive the instance's posing.
          nodes[k].rest = rest;
          std::memcpy(nodes[k].trans, rest, 16);
          std::memcpy(nodes[k].rot, rest + 4, 16);
          nodes[k].drawn = 1;
        }
      }
      model->objects = objs;
      model->objectCount = int8_t(count);
      model->flags |= MMODEL_HAS_OBJECTS;
    }
  }
  model->flags |= MMODEL_DATA_SET;
  if (slot->kind == 1) {
    // The first part info entry starts with two texts of 18 bytes. Trailing spaces become zeroes
    // in the slot's own data, so a text of two letters and 16 spaces ends as two letters and 16
    // zeroes; binding the slot again finds nothing left to trim.
    uint8_t* name = static_cast<uint8_t*>(slot->partInfoCount > 0 ? DF_MDATA_GetData(slot->partInfo, 0) : nullptr);
    model->partName = name;
    if (name)
      for (int t = 0; t < 2; ++t)
        for (int i = 17; i >= 0 && name[18 * t + i] == ' '; --i) name[18 * t + i] = 0;
    // A mask byte of 1 leaves that texture out of the loads, here texture 1 for ids 8000 to 8999.
    if (slot->id >= 8000 && slot->id <= 8999) model->mask[1] = 1;
  } else if (slot->kind == 2) {
    model->flags &= uint16_t(~MMODEL_DRAW_NORMAL);
  }
}

void DF_MMODEL_SetAnim(_stMModel* model, int obj, int motion, int loop, int skipRoot) {
  MModelObject* o = object(model, obj);
  stMMDSlot* slot = model ? model->slot.get() : nullptr;
  // An unknown object or motion leaves the current animation running.
  if (!o || !slot || motion < 0 || motion >= slot->motionCount) return;
  uint8_t* m = static_cast<uint8_t*>(DF_MDATA_GetData(slot->motions, motion));
  if (!m) return;
  o->frame = 0;
  o->motion = m;
  o->playing = 1;
  o->finished = 0;
  // Only the lowest bit counts, so pass 0 or 1: a loop value of 2 would mean no loop.
  o->loop = uint8_t(loop & 1);
  o->skipRoot = uint8_t(skipRoot & 1);
  for (int i = 0; i < o->nodeCount; ++i) o->nodes[i].key = 0;
}

// Runs at most once a frame: the played flag is set first and stays until DF_MMODEL_UpdateMatrix
// clears it, so a second call cannot advance the motion twice.
void DF_MMODEL_Play(_stMModel* model) {
  if (!model || (model->flags & MMODEL_PLAYED)) return;
  model->flags |= MMODEL_PLAYED;
  if ((model->flags & MMODEL_NODES_DONE) || (model->flags2 & MMODEL_FROZEN)) return;
  // A caller that has already filled the world matrix and set this flag keeps its matrix;
  // otherwise it is built from scale, rotation and then position.
  if (!(model->flags & MMODEL_WORLD_GIVEN)) {
    float diag[4][4] = {};
    diag[0][0] = model->scale[0];
    diag[1][1] = model->scale[1];
    diag[2][2] = model->scale[2];
    diag[3][3] = 1.0f;
    if (model->flags & MMODEL_ROT_XZY)
      DF_MFUNC_RotMatrix(model->world, diag, model->rot);
    else
      DF_MFUNC_RotMatrixOffY(model->world, diag, model->rot);
    sceVu0TransMatrix(model->world, model->world, model->pos);
    model->flags |= MMODEL_WORLD_GIVEN;
  }
  if ((model->flags & MMODEL_HAS_OBJECTS) && model->slot) {
    float parent[4][4];
    // Playing objects are chained: each hands the world matrix of its node 0 to the next playing
    // one. Objects that are not playing hang from the model's matrix and leave the chain
    // untouched.
    sceVu0CopyMatrix(parent, model->world);
    for (int i = 0; i < model->objectCount; ++i) {
      MModelObject& o = model->objects[i];
      if (!(o.flags & MMOBJ_SHOWN) || !o.nodeCount || !o.nodes) continue;
      if (o.playing) {
        if (!o.finished && o.motion) {
          play_motion(o, parent);
          const int last = int32_t(rd32(o.motion + 12));
          // The frame moves on after posing, so frame last is still shown: with last = 30 the step
          // to 31 either loops to 0 or holds 30 and finishes.
          if (++o.frame > last) {
            if (o.loop) {
              o.frame = 0;
            } else {
              o.frame = last;
              o.finished = 1;
            }
          }
        }
        sceVu0CopyMatrix(parent, o.nodes[0].world);
      } else {
        for (int k = 0; k < o.nodeCount; ++k) set_node_world(o.nodes[k], model->world);
      }
    }
  }
  // From here until DF_MMODEL_UpdateMatrix the node matrices can be queried through
  // DF_MMODEL_GetDataPoly.
  model->flags |= MMODEL_NODES_DONE;
}

// Switches a part model between normal and selected drawing. Flags, lights, brightness, blend and
// test registers change together; other kinds are left alone.
void DF_MMODEL_Select(_stMModel* model, int selected, int lightSet) {
  if (!model || model->kind != 1) return;
  model->flags = uint16_t((model->flags & ~(MMODEL_SELECTED | MMODEL_DRAW_NORMAL | MMODEL_DRAW_SELECTED)) |
                          (selected ? MMODEL_SELECTED | MMODEL_DRAW_SELECTED : MMODEL_DRAW_NORMAL));
  float *dir, *colour;
  light_set(lightSet, &dir, &colour);
  model->lightDir = dir;
  model->lightColour = colour;
  model->param[2] = selected ? 0.5f : 1.0f;
  model->alpha = selected ? ALPHA_SELECTED : ALPHA_NORMAL;
  model->test = selected ? TEST_SELECTED : TEST_NORMAL;
}

void DF_MMODEL_SetWepColor(_stMModel* model, const uint8_t* colour) {
  if (!model || !colour || !(model->flags & MMODEL_HAS_OBJECTS) || !model->slot || model->slot->textureCount <= 0)
    return;
  // Starts with all textures masked and opens only those of the chosen colour. For ids in the
  // 10000s a colour has two textures, so colour 3 opens 6 and 7; for the 11000s and 12000s it has
  // one. Other categories stay fully masked.
  std::memset(model->mask, 1, sizeof model->mask);
  const int c = colour[15] < 5 ? colour[15] : 5;
  switch (category(model)) {
    case 11:
    case 12:
      model->mask[c] = 0;
      break;
    case 10:
      model->mask[2 * c] = 0;
      model->mask[2 * c + 1] = 0;
      break;
    default:
      break;
  }
}

// Gives the instance its own recoloured copies of the slot's colour tables. The set in use is
// moved to prevCluts instead of being freed, because a packet already built may call it;
// DF_MMODEL_Update frees it.
void DF_MMODEL_SetPartsCluts(_stMModel* model, const uint8_t* colours, const uint8_t* colours2) {
  if (!model || !(model->flags & MMODEL_HAS_OBJECTS) || !model->slot || model->slot->textureCount <= 0) return;
  stMMDSlot* slot = model->slot;
  // A set retired earlier in the frame has no packet left that was built from it after this one.
  if (model->flags & MMODEL_PREV_CLUTS) free_cluts(model->prevCluts);
  model->prevCluts = model->cluts;
  model->cluts = nullptr;
  if (model->prevCluts) model->flags |= MMODEL_PREV_CLUTS;
  // The flag returns only when the whole set is ready. After a failed allocation the packet
  // builder therefore loads the slot's own tables.
  model->flags &= uint16_t(~MMODEL_OWN_CLUTS);
  auto* buf = static_cast<MModelClut*>(DF_MMM_Alloc(1, int(sizeof(MModelClut)) * MMODEL_CLUTS));
  if (!buf) {
    plat_log("mmodel: no menu memory for the colour tables of model %d", model->id);
    return;
  }
  // Zeroed records let free_cluts release a half-built set, as untouched entries have a null
  // packet.
  std::memset(buf, 0, sizeof(MModelClut) * MMODEL_CLUTS);
  model->cluts = buf;
  // For ids in the 2000s, bit 1 of the texture index picks the second colour list: textures 2, 3,
  // 6 and 7 use colours2.
  const bool arm = model->kind == 1 && category(model) == 2;
  for (int i = 0; i < slot->textureCount && i < MMODEL_CLUTS; ++i) {
    const stMMDTexture& t = slot->textures[i];
    if (!t.clutPacket) continue;
    auto* copy = static_cast<uint8_t*>(DF_MMM_Alloc(0, t.clutPacketBytes));
    if (!copy) {
      plat_log("mmodel: no menu memory for colour table %d of model %d", i, model->id);
      free_cluts(model->cluts);
      return;
    }
    std::memcpy(copy, t.clutPacket.get(), size_t(t.clutPacketBytes));
    // The palette keeps its distance from the packet's start: data 0x40 bytes into the slot's
    // packet is 0x40 bytes into the copy.
    buf[i] = {copy, t.clutQwc, copy + (t.clutData.addr - t.clutPacket.addr), t.clutPacketBytes};
    // The recolouring writes a whole palette of 256 32-bit entries; a smaller CLUT stays as it is.
    if (t.clutQwc * 16 >= 1024) DF_MFUNC_MakeCluts(buf[i].data, arm && (i & 2) ? colours2 : colours);
  }
  model->flags |= MMODEL_OWN_CLUTS;
}

// Makes a private copy of the current draw table, as the draw table (which = 0) or as the shadow
// table. Failure to get memory leaves the old table in place, so callers test the own flag
// afterwards.
void DF_MMODEL_CopyOMDTable(_stMModel* model, int obj, int which) {
  MModelObject* o = object(model, obj);
  if (!o || !o->draw || !o->entry) return;
  const uint32_t n = o->nodeCount ? o->nodeCount : mmd_node_count(o->entry);
  const MMDNodeRec* src = o->draw;
  // One block holds the node records first and all chunks behind them. The size is summed before
  // copying: 16 bytes a node, and 160 + 64 * 10 + 16 = 816 for a chunk of 10 vertices.
  uint64_t bytes = 16ull * n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* c = src[i].chunks;
    for (uint32_t k = 0; k < src[i].chunkCount; ++k) {
      bytes += mmd_chunk_bytes(c);
      c += mmd_chunk_bytes(c);
    }
  }
  auto* copy = static_cast<uint8_t*>(DF_MMM_Alloc(0, int(bytes)));
  if (!copy) {
    plat_log("mmodel: no menu memory for a %s table of model %d", which ? "shadow" : "draw", model->id);
    return;
  }
  auto* recs = reinterpret_cast<MMDNodeRec*>(copy);
  uint8_t* w = copy + 16ull * n;
  for (uint32_t i = 0; i < n; ++i) {
    recs[i] = src[i];
    // The copied record still points at the source's chunks, so it is redirected into the new
    // block.
    recs[i].chunks = w;
    const uint8_t* c = src[i].chunks;
    for (uint32_t k = 0; k < src[i].chunkCount; ++k) {
      const uint32_t b = mmd_chunk_bytes(c);
      std::memcpy(w, c, b);
      w += b;
      c += b;
    }
  }
  // The table a packet of this frame may still call is freed a frame later.
  const uint8_t own = which ? MMOBJ_OWN_SHADOW : MMOBJ_OWN_DRAW;
  const uint8_t retired = which ? MMOBJ_RETIRED_SHADOW : MMOBJ_RETIRED_DRAW;
  gptr<MMDNodeRec>& table = which ? o->shadow : o->draw;
  gptr<MMDNodeRec>& old = which ? o->retiredShadow : o->retiredDraw;
  if (o->flags & own) {
    // There is room for one retired table of each sort; a further copy in the same frame frees the
    // earlier one now.
    if (o->flags & retired) free_block(0, old);
    old = table;
    o->flags |= retired;
  }
  table = recs;
  o->flags |= own;
}

void DF_MMODEL_SetVertColor(_stMModel* model, int obj, uint32_t rgba) {
  MModelObject* o = object(model, obj);
  if (!o || !o->draw) return;
  // The colours are written into the chunks themselves, so without a private table they would
  // change on every instance of the slot.
  if (!(o->flags & MMOBJ_OWN_DRAW)) DF_MMODEL_CopyOMDTable(model, obj, 0);
  if (!(o->flags & MMOBJ_OWN_DRAW)) return;
  // Red is the lowest byte: 0x80FF4020 gives red 32, green 64, blue 255 and alpha 128.
  const float c[4] = {float(rgba & 0xFF), float((rgba >> 8) & 0xFF), float((rgba >> 16) & 0xFF), float(rgba >> 24)};
  for (uint32_t i = 0; i < o->nodeCount; ++i) {
    uint8_t* chunk = o->draw[i].chunks;
    for (uint32_t k = 0; k < o->draw[i].chunkCount; ++k) {
      for (uint32_t v = 0; v < mmd_chunk_vertices(chunk); ++v) {
        float* col = reinterpret_cast<float*>(chunk + MMD_CHUNK_HEAD + MMD_VERTEX * v + MMD_VERTEX_COLOUR);
        // Vertices whose fourth colour value is zero or less keep their colour, and that value
        // stays usable as a marker for DF_MMODEL_SetShadow.
        if (col[3] > 0.0f) std::memcpy(col, c, 16);
      }
      chunk += mmd_chunk_bytes(chunk);
    }
  }
  // The processor's cached writes must reach main memory before DMA reads the chunks.
  FlushCache(0);
}

void DF_MMODEL_SetShadow(_stMModel* model, int obj) {
  MModelObject* o = object(model, obj);
  if (!o || !o->draw) return;
  // The shadow table is copied from the draw table once; later calls rewrite the same copy and
  // give the same result.
  if (!(o->flags & MMOBJ_OWN_SHADOW)) DF_MMODEL_CopyOMDTable(model, obj, 1);
  if (!(o->flags & MMOBJ_OWN_SHADOW)) return;
  static const float lit[4] = {255.0f, 255.0f, 255.0f, 128.0f}, none[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < o->nodeCount; ++i) {
    uint8_t* chunk = o->shadow[i].chunks;
    for (uint32_t k = 0; k < o->shadow[i].chunkCount; ++k) {
      // Flat and untextured: shading, texture, fog, blend, antialias, UV, context and fix off.
      const uint32_t prim = rd32(chunk + MMD_CHUNK_PRIM) & ~0x7F8u;
      std::memcpy(chunk + MMD_CHUNK_PRIM, &prim, 4);
      const uint32_t n = mmd_chunk_vertices(chunk);
      for (uint32_t v = 0; v < n; ++v) {
        float* col = reinterpret_cast<float*>(chunk + MMD_CHUNK_HEAD + MMD_VERTEX * v + MMD_VERTEX_COLOUR);
        // The sign test survives a repeat: lit vertices hold 128 in the fourth value and the
        // others 0.
        std::memcpy(col, col[3] > 0.0f ? lit : none, 16);
      }
      const uint32_t mscal = 0x14000600;  // the shadow microprogram
      // The word lies in the tail behind the last vertex: with 10 vertices at 160 + 640 + 12 =
      // 812, the last word of the 816-byte chunk.
      std::memcpy(chunk + MMD_CHUNK_HEAD + MMD_VERTEX * n + 12, &mscal, 4);
      chunk += mmd_chunk_bytes(chunk);
    }
  }
  FlushCache(0);
}

// Turns an attachment point of the slot into world space with the node's current matrix. It
// returns -1 if the nodes have not been posed this frame and -2 if no usable node is found.
int DF_MMODEL_GetDataPoly(_stMModel* model, int obj, int code, float* point, float* dir) {
  if (!model || !model->slot || !(model->flags & MMODEL_NODES_DONE)) return -1;
  float p[4], d[4];
  const int node = DF_MMD_GetDataPoly(model->slot, obj, code, p, d);
  MModelObject* o = object(model, obj);
  if (node < 0 || !o || !o->nodes || node >= o->nodeCount) return -2;
  const float(*m)[4] = o->nodes[node].world;
  // With w = 0 the node's translation does not move the direction.
  d[3] = 0.0f;
  if (point) sceVu0ApplyMatrix(point, m, p);
  if (dir) sceVu0ApplyMatrix(dir, m, d);
  return node;
}

int DF_MMODEL_IsBackCannon(const _stMModel* model) {
  if (!model || model->kind != 1 || category(model) != 10 || !model->partName || !model->slot) return 0;
  const stMMDSlot* s = model->slot;
  const uint8_t* info = static_cast<const uint8_t*>(s->partInfoCount > 1 ? DF_MDATA_GetData(s->partInfo, 1) : nullptr);
  return info && info[3] == 2 ? 1 : 0;  // the weapon menu record's kind byte
}

int DF_MMODEL_IsWBackWeapon(const _stMModel* model) {
  if (!model || model->kind != 1 || category(model) != 10 || !model->partName) return 0;
  return DF_MPART_GetCategory(model->id) >= 19 ? 1 : 0;
}

// The text belongs to the slot's data, so the pointer must not be kept beyond the slot.
const char* DF_MMODEL_GetPartsName(const _stMModel* model) {
  if (!model || model->kind != 1) return nullptr;
  return reinterpret_cast<const char*>(model->partName.get());
}

int DF_MMODEL_IsMMDUsing(const stMMDSlot* slot) {
  if (!slot) return 0;
  // General models count as used even with no instance, which keeps the callers here from deleting
  // them.
  if (mmd_is_general_id(slot->id)) return 1;
  if (!MModelTopp) return 0;
  for (int i = 0; i < MMODEL_POOL; ++i) {
    const _stMModel& m = MModelTopp[i];
    if (live(&m) && m.slot.get() == slot) return 1;
  }
  return 0;
}

// Hides the instance at once but frees nothing; its memory and pool entry are held until
// DF_MMODEL_Update.
void DF_MMODEL_DeleteModel(_stMModel* model) {
  if (!model) return;
  model->flags = uint16_t((model->flags & ~MMODEL_VISIBLE) | MMODEL_DELETED);
}

void DF_MMODEL_DeleteModelAndMMD(_stMModel* model) {
  if (!model) return;
  // Marking comes first, since a live instance would itself count as a user of the slot in the
  // test below.
  DF_MMODEL_DeleteModel(model);
  if (model->slot && !DF_MMODEL_IsMMDUsing(model->slot)) model->flags |= MMODEL_DELETE_MMD;
}

// Frees objects and colour tables at once, so no pending packet may still refer to them. The entry
// stays marked used with default values, ready to be filled again.
void DF_MMODEL_ReleaseModel(_stMModel* model) {
  if (!model) return;
  free_objects(model);
  free_cluts(model->cluts);
  free_cluts(model->prevCluts);
  if (model->slot && !DF_MMODEL_IsMMDUsing(model->slot)) DF_MMD_DeleteMMD(model->slot);
  defaults(model);
}

void DF_MMODEL_Update() {
  if (!MModelTopp) return;
  for (int i = 0; i < MMODEL_POOL; ++i) {
    _stMModel* m = MModelTopp.get() + i;
    if (m->flags & MMODEL_PREV_CLUTS) free_cluts(m->prevCluts);
    m->flags &= uint16_t(~MMODEL_PREV_CLUTS);
    if (m->flags & MMODEL_DELETE_MMD) {
      // The test is repeated because another instance may have taken the slot since the mark was
      // set.
      if (m->slot && !DF_MMODEL_IsMMDUsing(m->slot)) DF_MMD_DeleteMMD(m->slot);
      m->slot = nullptr;
      m->flags &= uint16_t(~MMODEL_DELETE_MMD);
    }
    if (m->flags & MMODEL_DELETED) {
      free_cluts(m->cluts);
      free_objects(m);
      // The used flag goes only after the memory is freed; from then on DF_MMODEL_GetNewModel may
      // wipe and hand out the entry.
      m->flags &= uint16_t(~(MMODEL_USED | MMODEL_DELETED | MMODEL_OWN_CLUTS | MMODEL_HAS_OBJECTS));
    }
    // Instances deleted above have null objects by now, so this reaches only those that stay.
    if (MModelObject* objs = m->objects)
      for (int k = 0; k < m->objectCount; ++k) free_retired(objs[k]);
  }
}

// Copies the computed matrices to the set the packets use, then clears the flags of the frame so
// that DF_MMODEL_Play works again. Run it after the frame's play and point queries. Hidden
// instances keep their old published matrices.
void DF_MMODEL_UpdateMatrix() {
  if (!MModelTopp) return;
  for (int i = 0; i < MMODEL_POOL; ++i) {
    _stMModel* m = MModelTopp.get() + i;
    const uint16_t want = MMODEL_USED | MMODEL_VISIBLE | MMODEL_HAS_OBJECTS;
    if ((m->flags & want) == want && m->objects)
      for (int k = 0; k < m->objectCount; ++k) {
        MModelObject& o = m->objects[k];
        for (int n = 0; n < o.nodeCount; ++n) std::memcpy(o.nodes[n].pub, o.nodes[n].world, 64);
      }
    m->flags &= uint16_t(~(MMODEL_NODES_DONE | MMODEL_WORLD_GIVEN | MMODEL_ROT_XZY | MMODEL_PLAYED));
  }
}

// Appends all that is needed to draw one instance and returns the new write position. Textures,
// lights and registers come before the nodes, whose drawing depends on them. A hidden, deleted or
// empty instance returns the packet unchanged.
void* DF_MMODEL_MakeVu1PacketRK(void* packet, _stMModel* model, const stMenuRK* mech, int lightSet) {
  if (!model) return packet;
  const uint16_t want = MMODEL_USED | MMODEL_VISIBLE | MMODEL_HAS_OBJECTS;
  if ((model->flags & want) != want || (model->flags & MMODEL_DELETED) || !model->objects) return packet;
  void* p = packet;
  stMMDSlot* slot = model->slot;
  p = DF_MPKT_MakeGSRegister(p, R_ALPHA_2, 0x68 | fix_of(model) << 32);

  if ((model->flags & MMODEL_LOAD_TEXTURES) && slot) {
    // With private colour tables the images still come from the slot and only the tables from the
    // instance.
    if ((model->flags & MMODEL_OWN_CLUTS) && draw_mode(model) != 2) {
      if (slot->used && slot->textureCount > 0 && slot->textures) {
        int first, n;
        chosen_textures(model, mech, &first, &n);
        const MModelClut* cluts = model->cluts;
        for (int i = first; i < first + n && i < slot->textureCount; ++i) {
          if (i < MMODEL_MASK_BYTES && model->mask[i] == 1) continue;
          const stMMDTexture& t = slot->textures[i];
          if (t.imagePacket) p = DF_MPKT_MakeCall(p, t.imagePacket.addr);
          if (cluts && i < MMODEL_CLUTS && cluts[i].packet) p = DF_MPKT_MakeCall(p, cluts[i].packet.addr);
        }
        // Flushes the GS texture buffer after the uploads, so that drawing does not use texels
        // read before them.
        p = DF_MPKT_MakeGSRegister(p, R_TEXFLUSH, 0xFFFFFFFF);
      }
    } else {
      p = DF_MMD_MakeTM2Packet(p, slot, model->mask);
    }
  }

  // The CLUT buffer is reloaded whatever it held.
  for (uint64_t cld : {0x40000000ull, 0x60000000ull})
    for (uint64_t reg : {R_TEX0_1, R_TEX0_2}) p = DF_MPKT_MakeGSRegister(p, reg, cld << 32 | 0x45304000ull);

  float *dir, *colour;
  // An unknown light set leaves null pointers, replaced below by eight zero rows, four for
  // directions and four for colours.
  light_set(lightSet, &dir, &colour);
  alignas(16) static const float k_dark[8][4] = {};
  if (!dir) {
    dir = const_cast<float*>(k_dark[0]);
    colour = const_cast<float*>(k_dark[4]);
  }
  if (model->kind == 1 || model->kind == 3) {
    // Part models are scaled: the light directions are scaled back.
    alignas(16) float scaled[4][4];
    // A scale of 0.5 multiplies the directions by 2. Only the x scale is used, and a scale of 0
    // gives a huge factor instead of a division by zero.
    const float k = model->scale[0] != 0.0f ? 1.0f / model->scale[0] : FLT_MAX;
    for (int r = 0; r < 16; ++r) scaled[r / 4][r % 4] = dir[r] * k;
    p = DF_MPKT_MakeUnpack(p, 12, 4, scaled);
  } else {
    p = DF_MPKT_MakeUnpackRef(p, 12, 4, dir);
  }
  p = DF_MPKT_MakeUnpackRef(p, 16, 4, colour);

  alignas(16) uint32_t fog[5][4] = {};
  const uint8_t* rows = static_cast<const uint8_t*>(DF_MDATA_GetData(MenuMng.menuData, 8));
  // Rows of 48 bytes follow a 16-byte head, so set 2 starts at byte 112. Without the table the fog
  // words and fog colour stay 0.
  const uint8_t* row = rows ? rows + 16 + 48 * lightSet : nullptr;
  if (row) {
    fog[0][2] = rd32(row + 40);
    fog[0][3] = rd32(row + 44);
  }
  fog[1][0] = 0x8003;
  fog[1][1] = 0x10004000;
  fog[1][2] = 0xE;
  // Three 16-byte register writes fill rows 2 to 4 behind the tag in row 1; another would need a
  // larger array, unpack count and tag.
  const uint64_t regs[3][2] = {{row ? uint64_t(rd16(row)) | uint64_t(row[2]) << 16 : 0, R_FOGCOL},
                               {model->alpha, R_ALPHA_1},
                               {model->test, R_TEST_1}};
  std::memcpy(fog[2], regs, sizeof regs);
  p = DF_MPKT_MakeUnpack(p, 20, 5, fog);

  alignas(16) float params[9][4] = {};
  std::memcpy(params[0], model->param, 16);
  p = DF_MPKT_MakeUnpack(p, 64, 9, params);

  for (int i = 0; i < model->objectCount; ++i) {
    MModelObject& o = model->objects[i];
    // Objects whose node records could not be allocated have a node count of 0 and are passed over
    // here.
    if (!(o.flags & MMOBJ_SHOWN) || !o.nodeCount || !o.nodes || !o.draw) continue;
    for (int k = 0; k < o.nodeCount; ++k) {
      // A node without chunks has nothing to draw, and its chunk offset may be no address.
      if (!o.nodes[k].drawn || !o.draw[k].chunkCount) continue;
      // Each chunk call needs its own node's matrix just before it. The published copy is used
      // because DF_MMODEL_Play may already be changing the other one.
      p = DF_MPKT_MakeUnpackRef(p, 4, 4, o.nodes[k].pub);
      p = DF_MPKT_MakeCall(p, o.draw[k].chunks.addr);
    }
  }
  return DF_MPKT_MakeVIFCode(p, 0, 0, 0, 0x11000000);
}
