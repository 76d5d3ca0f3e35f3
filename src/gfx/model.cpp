/*
 * Places a model and its parts in the world and edits, in place, the VU1 packets those parts are
 * drawn from. Moves and turns change the model's pos and rot, may carry the collision body's
 * ref_point along, and then rebuild matrices: model->mtx first, then each part's matrix from it in
 * update_model_matrix. The RotateModel2 pair stops before that rebuild, so the matrices stay old
 * until an update call follows. The packet functions step through table entries by packet size,
 * and entry_of links a part to its entry. Marker triangles in those packets carry settings or
 * named points in their vertex colours.
 */
#include "src/gfx/model.h"

#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"
#include "src/main/memm.h"

namespace {

using Mat = float[4][4];

bool owns_body(uint8_t kind) {
  return kind == MODEL_KIND_MAP || kind == MODEL_KIND_OBJECT || kind == MODEL_KIND_DESTRUCTIBLE;
}
// Destructible objects own a body but are left out here, so local moves and ZXY turns leave their
// ref_point where it was.
bool body_follows_local(uint8_t kind) { return kind == MODEL_KIND_MAP || kind == MODEL_KIND_OBJECT; }

// The bytes are copied out because reading a float through a cast byte pointer would break the
// aliasing rules.
float f32_at(const uint8_t* p, int off) {
  float v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}
uint32_t u32_at(const uint8_t* p, int off) {
  uint32_t v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}
void put_u32(uint8_t* p, int off, uint32_t v) { std::memcpy(p + off, &v, sizeof v); }

// Vertices of a packet, from its quadword count.
int packet_vertices(const uint8_t* p) {
  const int qwc = p[0] | p[1] << 8;
  // Ten quadwords are overhead and each vertex takes four, so a count of 22 gives 3 vertices.
  // Counts below 10 give 0 rather than a negative number.
  return qwc < 10 ? 0 : (qwc - 10) / 4;
}
uint8_t* vertex_at(uint8_t* p, int i) { return p + VU1PK_VERTEX + VU1PK_VERTEX_SIZE * i; }

// The packet's first triangle is a marker: its first vertex has alpha 255.
bool first_is_marker(const uint8_t* p) {
  return packet_vertices(p) >= 3 && f32_at(p, VU1PK_VERTEX + 60) > MARKER_LEVEL;
}

// The marker vanishes: the first triangle's three positions become their centroid.
void collapse_marker(uint8_t* p) {
  float v[3][4];
  // All three positions are read before any is written, since the writes land on the same
  // vertices. Colours and alpha stay untouched, so a collapsed marker still passes
  // first_is_marker.
  for (int k = 0; k < 3; ++k) std::memcpy(v[k], vertex_at(p, k), sizeof v[k]);
  float c[4];
  for (int j = 0; j < 4; ++j) c[j] = (v[0][j] + v[1][j] + v[2][j]) / 3.0f;
  for (int k = 0; k < 3; ++k) std::memcpy(vertex_at(p, k), c, sizeof c);
  p[VU1PK_FLAGS] |= 1;
}

// Calls fn(packet) for each packet of one table entry.
template <class Fn>
void each_packet(const OmdEntrySt& e, Fn&& fn) {
  uint8_t* p = e.packet.get();
  for (int k = 0; k < e.packets && p; ++k) {
    // The next address is taken before fn runs, so the walk does not depend on what fn writes into
    // the packet.
    uint8_t* next = Model_NextPacket(p);
    fn(p);
    p = next;
  }
}

// The node table of the current motion of an animated model (with its node count), else null.
const Mi2NodeSt* node_map(const StModel* model, int* nodes) {
  if (!(model->anim_flags & MODEL_ANIM_ON) || !model->motion_table) return nullptr;
  const StMixAnimationTable* t = model->motion_table;
  // The current slot needs both its node table and its MI2 block, because the node count is read
  // from the block.
  if (t->cur >= t->count || !t->nodes[t->cur] || !t->mi2[t->cur]) return nullptr;
  *nodes = static_cast<int>(u32_at(t->mi2[t->cur].get(), 8) & 0xFFFF);
  return t->nodes[t->cur];
}

// Table entry of object i: itself, or its node's OMD object on an animated model; -1 for none.
int entry_of(const StModel* model, int i, int table_count) {
  int nodes = 0;
  int e = i;
  if (const Mi2NodeSt* map = node_map(model, &nodes)) {
    // An animated model may have more objects than the motion has nodes, and a node may carry no
    // object; both cases give -1, which callers must skip.
    if (i >= nodes || map[i].omd_obj == MI2_NO_OBJECT) return -1;
    e = map[i].omd_obj;
  }
  return e < table_count ? e : -1;
}

void rot_xyz(Mat m, const float* d) {
  sceVu0UnitMatrix(m);
  sceVu0RotMatrixX(m, m, d[0]);
  sceVu0RotMatrixY(m, m, d[1]);
  sceVu0RotMatrixZ(m, m, d[2]);
}
// Turns about Z, then X, then Y. Rotations do not commute, so swapping this with rot_xyz would put
// the body elsewhere for the same angles.
void rot_zxy(Mat m, const float* d) {
  sceVu0UnitMatrix(m);
  sceVu0RotMatrixZ(m, m, d[2]);
  sceVu0RotMatrixX(m, m, d[0]);
  sceVu0RotMatrixY(m, m, d[1]);
}

// Rotation by the deltas with the collision body turned about the position, then one wrap of
// each angle into [-pi, pi].
void rotate(StModel* model, const float* d, bool zxy) {
  for (int i = 0; i < 3; ++i) model->rot[i] += d[i];
  const bool follows = zxy ? body_follows_local(model->kind) : owns_body(model->kind);
  if (follows && model->body) {
    float* c = model->body->ref_point;
    // The offset is measured from the model's position so that the turn is about that point; w = 0
    // keeps any translation out of it.
    const float off[4] = {c[0] - model->pos[0], c[1] - model->pos[1], c[2] - model->pos[2], 0.0f};
    Mat r;
    if (zxy) rot_zxy(r, d);
    else rot_xyz(r, d);
    float t[4];
    sceVu0ApplyMatrix(t, r, off);
    for (int i = 0; i < 3; ++i) c[i] = model->pos[i] + t[i];
  }
  // One wrap is enough while the sum stays within 3 pi of zero: 3.0 + 0.5 = 3.5 becomes about
  // -2.78.
  for (int i = 0; i < 3; ++i) {
    if (model->rot[i] > CALC_PI) model->rot[i] -= CALC_2PI;
    else if (model->rot[i] < -CALC_PI) model->rot[i] += CALC_2PI;
  }
}

void move(StModel* model, const float* v, bool body_too) {
  for (int i = 0; i < 3; ++i) model->pos[i] += v[i];
  if (body_too) {
    if (model->body)
      for (int i = 0; i < 3; ++i) model->body->ref_point[i] += v[i];
    // The tracked heights are world y values, so they shift with the model even when the body
    // pointer is null.
    model->tracked_height[0] += v[1];
    model->tracked_height[1] += v[1];
  }
  DF_CALC_UpdateModelMatrix(model);
}

}  // namespace

ObjectSt* MDL_AllocObject(int count) {
  if (count <= 0) return nullptr;
  auto* objs = static_cast<ObjectSt*>(Memm_Alloc(1, count * static_cast<int>(sizeof(ObjectSt)), 16));
  if (!objs) return nullptr;
  for (int i = 0; i < count; ++i) {
    auto* m = static_cast<Mat*>(Memm_Alloc(2, sizeof(Mat), 64));
    auto* d = static_cast<Mat*>(Memm_Alloc(3, sizeof(Mat), 64));
    if (!m || !d) return nullptr;
    objs[i].mtx = m;
    objs[i].draw_mtx = d;
  }
  return objs;
}

void* Model_ReadAnim(StModel* model, void* mix, int relocate, const void* end) {
  return Anim_ReadMixPointer(mix, model, relocate, end);
}

void Model_SetCflag(StModel* model, uint16_t bits, int on) {
  if (on) model->team = static_cast<uint16_t>(model->team | bits);
  else model->team = static_cast<uint16_t>(model->team & ~bits);
}

// Whole turns are removed by truncation. For a at or above -pi the result lies between -pi and pi:
// a = 4.0 gives t = 7.14, one turn comes off, and about -2.28 is returned.
float Model_ReduceAngle(float a) {
  const float t = a + CALC_PI;
  return (t - CALC_2PI * static_cast<float>(vu0_ftoi(t / CALC_2PI))) - CALC_PI;
}

void DF_MakeObjectLocalMatrix(Mat dst, const ObjectSt* obj) {
  Mat m;
  sceVu0UnitMatrix(m);
  sceVu0RotMatrixX(m, m, Model_ReduceAngle(obj->rot[0]));
  sceVu0RotMatrixZ(m, m, Model_ReduceAngle(obj->rot[2]));
  sceVu0RotMatrixY(m, m, Model_ReduceAngle(obj->rot[1]));
  sceVu0TransMatrix(dst, m, obj->pos);
}

void DF_MakeParentChain(ObjectSt* obj) {
  const Mat& parent = *obj->mtx.get();
  for (ObjectSt* c = obj->child; c; c = c->sibling) sceVu0MulMatrix(*c->mtx.get(), parent, *c->mtx.get());
}

// Expects model->mtx to be set already. Without a motion the child links are ignored and each part
// is placed directly in model space.
void update_model_matrix(StModel* model) {
  ObjectSt* objs = model->objects;
  const int n = objs ? model->obj_num : 0;
  if (model->anim_flags & MODEL_ANIM_ON) {
    // All local matrices must exist before the chain runs, because building a child's local matrix
    // later would overwrite the parent's share in it.
    for (int i = 0; i < n; ++i) DF_MakeObjectLocalMatrix(*objs[i].mtx.get(), &objs[i]);
    // Each call reaches only one level down, so a parent must stand before its children in the
    // array. With 0 the parent of 1 and 1 the parent of 2, step 0 finishes part 1 and step 1
    // passes that on to part 2.
    for (int i = 0; i < n; ++i) DF_MakeParentChain(&objs[i]);
    // The model matrix comes in last. Applied before the chain, it would reach children through
    // their parents and then count twice.
    for (int i = 0; i < n; ++i) sceVu0MulMatrix(*objs[i].mtx.get(), model->mtx, *objs[i].mtx.get());
    return;
  }
  for (int i = 0; i < n; ++i) {
    Mat& m = *objs[i].mtx.get();
    DF_MakeObjectLocalMatrix(m, &objs[i]);
    sceVu0MulMatrix(m, model->mtx, m);
  }
}

void DF_CALC_UpdateModelMatrix(StModel* model) {
  DF_MakeModelLocalMatrix_Model(model, model->pos, model->rot, model->scale);
  update_model_matrix(model);
}

void DF_CALC_UpdateModelMatrix_ZXY(StModel* model) {
  DF_MakeModelLocalMatrixZXY_Model(model, model->pos, model->rot, model->scale);
  update_model_matrix(model);
}

// pos, rot and scale keep their old values, so a later update from them replaces the copied
// matrix.
void DF_CALC_UpdateModelMatrix_COPY(StModel* model, const Mat m) {
  std::memmove(model->mtx, m, sizeof(Mat));
  update_model_matrix(model);
}

void DF_CALC_MoveModel(StModel* model, const float* v) { move(model, v, owns_body(model->kind)); }

void DF_CALC_MoveModel_Local(StModel* model, const float* v) {
  float w[4];
  for (int j = 0; j < 3; ++j) {
    // Turns v into world space with the matrix as last built, leaving out its translation row. If
    // mtx[0] is (0, 0, -1), v = (2, 0, 0) gives w = (0, 0, -2).
    float t = model->mtx[0][j] * v[0];
    t = model->mtx[1][j] * v[1] + t;
    w[j] = model->mtx[2][j] * v[2] + t;
  }
  w[3] = 0.0f;
  move(model, w, body_follows_local(model->kind));
}

void DF_CALC_RotateModel(StModel* model, const float* d) {
  rotate(model, d, false);
  DF_CALC_UpdateModelMatrix(model);
}
void DF_CALC_RotateModel_ZXY(StModel* model, const float* d) {
  rotate(model, d, true);
  DF_CALC_UpdateModelMatrix_ZXY(model);
}
void DF_CALC_RotateModel2(StModel* model, const float* d) { rotate(model, d, false); }
void DF_CALC_RotateModel2_ZXY(StModel* model, const float* d) { rotate(model, d, true); }

void DF_MDL_SetModel(StModel* model, const float* pos, const float* rot, const float* scale) {
  // Kept before pos is overwritten, to find the height change below. A null pos, rot or scale
  // leaves that value as it is.
  const float old_y = model->pos[1];
  if (pos) std::memmove(model->pos, pos, sizeof model->pos);
  if (rot) std::memmove(model->rot, rot, sizeof model->rot);
  if (scale) std::memmove(model->scale, scale, sizeof model->scale);
  DF_CALC_UpdateModelMatrix_ZXY(model);
  if (!owns_body(model->kind)) return;
  if (model->body) {
    float c[4];
    // The body centre is recomputed from body_offset rather than shifted, so it needs the matrix
    // rebuilt just above.
    sceVu0ApplyMatrix(c, model->mtx, model->body_offset);
    std::memcpy(model->body->ref_point, c, sizeof model->body->ref_point);  // the radius stays
  }
  // Only a new position shifts the tracked heights; a new rotation or scale does not. Going from y
  // = 10 to y = 4 lowers both by 6.
  const float dy = pos ? model->pos[1] - old_y : 0.0f;
  model->tracked_height[0] += dy;
  model->tracked_height[1] += dy;
}

float* DF_GetModelCenter(float* out, const StModel* model) {
  if (owns_body(model->kind) && model->body) {
    const float* c = model->body->ref_point;
    const float r[4] = {c[0], c[1], c[2], 1.0f};
    std::memcpy(out, r, sizeof r);
    return out;
  }
  const float r[4] = {model->pos[0], model->pos[1] - model->height / 2.0f, model->pos[2], model->pos[3]};
  std::memcpy(out, r, sizeof r);
  return out;
}

void DF_MODEL_SetObjViewMask(StModel* model, int obj, uint32_t mask) {
  if (!model || !model->objects || obj < 0 || obj >= model->obj_num) return;
  model->objects.get()[obj].draw_mask = static_cast<uint8_t>(mask);
}

void DF_MDL_SetDrawFlag(StModel* model, void*, OmdEntrySt* table) {
  if (!table || !model->objects) return;
  for (int i = 0; i < model->obj_num; ++i) {
    // The entries come from the table argument but are bounded by obj_table_num, so that table
    // must hold at least as many entries as the model's own.
    const int e = entry_of(model, i, model->obj_table_num);
    if (e < 0) continue;
    uint8_t* marker = nullptr;
    each_packet(table[e], [&](uint8_t* p) {
      if (!marker && first_is_marker(p)) marker = p;
    });
    if (!marker) continue;
    collapse_marker(marker);
    // The first vertex's red asks for translucency and its green for no fog. Collapsing changed
    // positions only, so both can still be read.
    const bool xlu = f32_at(marker, VU1PK_VERTEX + 48) > MARKER_LEVEL;
    const bool nofog = f32_at(marker, VU1PK_VERTEX + 52) > MARKER_LEVEL;
    bool made_xlu = false;
    each_packet(table[e], [&](uint8_t* p) {
      if (p == marker || first_is_marker(p)) return;
      const uint16_t loop = static_cast<uint16_t>(p[VU1PK_GIFTAG] | p[VU1PK_GIFTAG + 1] << 8);
      // Skips packets whose GIFtag loop count is below 4. The mask drops the end-of-packet bit:
      // 0x8003 gives 0 and is skipped, 0x8004 gives 1 and is edited.
      if (!((loop >> 2) & 0x1FFF)) return;
      if (xlu) {
        p[VU1PK_PRIM_BITS] |= 0x20;
        made_xlu = true;
      }
      if (nofog) p[VU1PK_PRIM_BITS] &= static_cast<uint8_t>(~0x10);
    });
    // The part changes pass only if some packet was really made translucent, not merely because
    // the marker asked for it.
    if (made_xlu) {
      model->objects.get()[i].second_pass = 1;
      model->pflags |= MODEL_PFLAG_HAS_XLU;
    }
  }
}

void Model_DeleteDiscernVertex(StModel* model) {
  OmdEntrySt* table = model->obj_table;
  if (!table) return;
  for (int e = 0; e < model->obj_table_num; ++e)
    each_packet(table[e], [](uint8_t* p) {
      if (first_is_marker(p)) collapse_marker(p);
    });
}

// Returns the index of the first visible part with a marker of the wanted colour, or -1 with pos
// and vec untouched. pos gets the triangle's centroid as stored in the packet, not moved into the
// world.
int Model_GetDiscernVertex(StModel* model, float* pos, float* vec, float r, float g, float b) {
  const ObjectSt* objs = model->objects;
  OmdEntrySt* table = model->obj_table;
  if (!objs || !table) return -1;
  auto near = [](float c, float want) { return c > want - 0.5f && c < want + 0.5f; };
  for (int i = 0; i < model->obj_num; ++i) {
    if (objs[i].hidden) continue;
    const int e = entry_of(model, i, model->obj_table_num);
    if (e < 0) continue;
    bool found = false;
    each_packet(table[e], [&](uint8_t* p) {
      const int n = packet_vertices(p);
      // Tries each run of three successive vertices, not just the first triangle. each_packet
      // cannot be stopped early, so found turns the remaining calls into no-ops and the first
      // match stands.
      for (int j = 0; !found && j + 2 < n; ++j) {
        const uint8_t* v = vertex_at(p, j);
        if (!(f32_at(v, 60) > MARKER_LEVEL) || !near(f32_at(v, 48), r) || !near(f32_at(v, 52), g) ||
            !near(f32_at(v, 56), b))
          continue;
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = (f32_at(v, 4 * k) + f32_at(v, 64 + 4 * k) + f32_at(v, 128 + 4 * k)) / 3.0f;
        std::memcpy(pos, c, sizeof c);
        std::memcpy(vec, v + 16, 16);
        found = true;
      }
    });
    if (found) return i;
  }
  return -1;
}

void DF_VU1ModelPrimChange(OmdEntrySt* table, int count, uint32_t clear, uint32_t set) {
  if (!table || count <= 0) return;
  // The shift moves a PRIM value to its place in the word, so 0x40 becomes 0x200000. Clearing
  // comes before setting, so a bit given in both ends up set.
  const uint32_t keep = ~((clear & 0xFFFFFFu) << 15);
  const uint32_t add = (set & 0xFFFFFFu) << 15;
  for (int e = 0; e < count; ++e)
    each_packet(table[e], [&](uint8_t* p) { put_u32(p, VU1PK_PRIM, (u32_at(p, VU1PK_PRIM) & keep) | add); });
}

void DF_VU1ModelCallFChange(void* packet, OmdEntrySt* table, int count, uint32_t address) {
  if (!packet || !table) return;
  uint8_t* p = static_cast<uint8_t*>(packet);
  for (int e = 0; e < count; ++e)
    for (int k = 0; k < table[e].packets; ++k) {
      uint8_t* next = Model_NextPacket(p);
      // The last word of each packet becomes its VIF call: MSCAL starts the program at address for
      // an entry's first packet, MSCNT continues it for the others. Entries of 2 and 1 packets
      // give MSCAL, MSCNT, MSCAL.
      put_u32(next - 4, 0, k == 0 ? VIF_MSCAL | address : VIF_MSCNT);
      p = next;
    }
}

void DF_MDL_ChangeforOPC(StModel* model) {
  model->disp_flags |= MODEL_DISP_OPC;
  model->draw_param[0] = 100;
  OmdEntrySt* table = model->obj_table;
  if (!table) return;
  for (int e = 0; e < model->obj_table_num; ++e)
    each_packet(table[e], [](uint8_t* p) {
      put_u32(p, 100, 0x8000000Au);
      put_u32(p, 96, 0x20213B40u);
      p[150] &= 0x6F;
      const uint32_t w = u32_at(p, 140);
      // An odd value goes up to the next even one, 5 to 6, and even values stay, so running this
      // again on the same packet changes nothing.
      if (w & 1) put_u32(p, 140, w + 1);
    });
}

int DF_CALC_MyRKTSS(StModel* model, int ds, int dt, OmdEntrySt* table) {
  int nodes = 0;
  const Mi2NodeSt* map = node_map(model, &nodes);
  uint8_t* p = model->packet;
  if (!map || !table || !p || model->obj_num == 0) return -1;
  const int n = nodes < model->obj_num ? nodes : model->obj_num;
  for (int i = 0; i < n; ++i) {
    const uint8_t o = map[i].omd_obj;
    // A skipped node does not advance p, so the packets at model->packet must follow node order
    // with no room left for such nodes.
    if (o == MI2_NO_OBJECT || o >= model->obj_table_num) continue;
    for (int k = 0; k < table[o].packets; ++k) {
      // Unsigned addition wraps, so negative steps work: ds = -1 takes one off, and dt = -2 takes
      // off 64.
      put_u32(p, VU1PK_SCROLL_S, u32_at(p, VU1PK_SCROLL_S) + static_cast<uint32_t>(ds));
      put_u32(p, VU1PK_SCROLL_T, u32_at(p, VU1PK_SCROLL_T) + static_cast<uint32_t>(dt) * 32u);
      p = Model_NextPacket(p);
    }
  }
  return -1;
}
