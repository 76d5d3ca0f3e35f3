/*
 * Plays keyframed motions on the objects of a model in two independent ways. In per-object play
 * each object has its own motion, frame and blend: the Set and Change functions fill these in, and
 * Anim_Update moves the poses towards the keys and advances the frames. In whole-model play the
 * motion table holds one motion number and one frame for all objects, and the Tod functions pose
 * the model, rebuild its matrices and step that frame. Both ways share the key curves and each
 * object's key_index, which remembers where the last key search ended.
 */
#include "src/gfx/anim.h"

#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"
#include "src/sfx/effects.h"
#include "src/sfx/spell.h"

namespace {

using Mat = float[4][4];

// ---- motion data ----
// A motion of the model's table with its node count and length; null when the number names none.
struct Motion {
  const Mi2NodeSt* nodes;
  uint32_t node_count;
  uint32_t length;
};

// Every entry point resolves its motion number here, so a missing table, number, header or node
// list is turned away in one place. The stored count alone is not enough, as the number must also
// stay below MIX_MAX_MOTIONS.
bool motion_of(const StModel* model, int m, Motion* out) {
  const StMixAnimationTable* t = model->motion_table;
  if (!t || m < 0 || m >= t->count || m >= MIX_MAX_MOTIONS || !t->mi2[m] || !t->nodes[m]) return false;
  const auto* head = reinterpret_cast<const Mi2HeadSt*>(t->mi2[m].get());
  *out = {t->nodes[m], head->nodes & 0xFFFF, head->length};
  return true;
}

// Objects that have a node in the motion.
int posed_objects(const StModel* model, const Motion& mo) {
  const int n = model->objects ? model->obj_num : 0;
  return n < static_cast<int>(mo.node_count) ? n : static_cast<int>(mo.node_count);
}

// Node i's keys, or null when the node has none (key count 0 or no key pointer).
const Mi2KeySt* keys_of(const Mi2NodeSt& node) { return node.keys ? node.key.get() : nullptr; }

// Position and rotation (x, y, z) of a pose.
struct Pose {
  float pos[3];
  float rot[3];
};

// Hermite basis of Anim_CubicSpline.
void hermite3(float* out, const float* p0, const float* p1, const float* t0, const float* t1, float u) {
  // u runs from 0 at p0 to 1 at p1, so the tangents are per whole span and not per frame. At u =
  // 0.5 the weights are 0.5, 0.5, 0.125 and -0.125.
  const float u2 = u * u, u3 = u2 * u;
  const float h0 = 2.0f * u3 - 3.0f * u2 + 1.0f;
  const float h1 = 3.0f * u2 - 2.0f * u3;
  const float h2 = u3 - 2.0f * u2 + u;
  const float h3 = u3 - u2;
  for (int c = 0; c < 3; ++c) out[c] = p0[c] * h0 + p1[c] * h1 + t0[c] * h2 + t1[c] * h3;
}

// The pose between key a and the next key b at frame f; a span of 0 gives b's end of the curve.
void pose_between(Pose* out, const Mi2KeySt& a, const Mi2KeySt& b, float f) {
  // A key at frame 10 with span 20 gives u = 0.25 at frame 15.
  const float u = a.span ? (f - static_cast<float>(a.frame)) / static_cast<float>(a.span) : 1.0f;
  hermite3(out->pos, a.pos, b.pos, a.pos_out, b.pos_in, u);
  hermite3(out->rot, a.rot, b.rot, a.rot_out, b.rot_in, u);
}

void pose_of_key(Pose* out, const Mi2KeySt& k) {
  std::memcpy(out->pos, k.pos, sizeof out->pos);
  std::memcpy(out->rot, k.rot, sizeof out->rot);
}

void set_pose(ObjectSt& o, const Pose& p) {
  std::memcpy(o.pos, p.pos, sizeof p.pos);
  std::memcpy(o.rot, p.rot, sizeof p.rot);
}

// The per-object key search: from `start` (back to 0 when out of range or past the frame) forward
// while the next key's frame is not above the frame.
int search_keys(const Mi2KeySt* keys, int count, int start, int frame) {
  // Starting from the previous result makes normal forward play almost free of searching, while a
  // jump back starts over. With keys at 0, 10 and 30, start 1 and frame 5 go back to key 0, and
  // frame 30 gives key 2.
  int j = start;
  if (j < 0 || j >= count || frame < keys[j].frame) j = 0;
  while (j + 1 < count && frame >= keys[j + 1].frame) ++j;
  return j;
}

// The target pose of a node at a frame through the per-object search; stores the key index.
void target_pose(Pose* out, const Mi2KeySt* keys, int count, int* index, int frame) {
  const int j = search_keys(keys, count, *index, frame);
  *index = j;
  // After the last key there is no curve left, so its pose is held.
  if (j + 1 < count) pose_between(out, keys[j], keys[j + 1], static_cast<float>(frame));
  else pose_of_key(out, keys[j]);
}

// ---- per-object play ----
int blend_length_of(int blend, const ObjectSt& o) { return blend < 0 ? o.frame_count : blend; }

// The object takes motion m from frame 0 with its length as frame count.
void motion_set(ObjectSt& o, int m, const Motion& mo) {
  o.motion = static_cast<uint8_t>(m);
  // The count is kept between 1 and 65535, so the division and remainder in change never meet a 0
  // for a motion that was set here. The frame itself is left to the caller.
  o.frame_count = static_cast<uint16_t>(mo.length ? (mo.length > 0xFFFF ? 0xFFFF : mo.length) : 1);
  o.key_index = 0;
  o.blend_time = 0;
  o.blend_factor = 0.0f;
}

bool in_groups(const ObjectSt& o, int mask) { return (o.group_bits & mask) != 0; }

void set_group_motions(StModel* model, int mask, int motion) {
  for (int g = 0; g < 8; ++g)
    if (mask & (1 << g)) model->group_motion[g] = static_cast<uint8_t>(motion);
}

// The Anim_ChangeAnim family: objects that meet the mask and play another motion start it at
// frame 0 (from_start), else at frame x (low 16 bits) or, for x < 0, at the old motion's phase.
int change(StModel* model, int mask, int motion, bool from_start, int x, int step, int blend, int loop) {
  if (!model) return 0;
  Motion mo;
  if (!motion_of(model, motion, &mo)) return 1;
  // The motion is noted for each group in the mask, even for one that has no objects;
  // Anim_IsEndGroup asks for it later.
  set_group_motions(model, mask, motion);
  int done = 1;
  ObjectSt* objs = model->objects;
  for (int i = 0; objs && i < model->obj_num; ++i) {
    ObjectSt& o = objs[i];
    if (o.stopped || !in_groups(o, mask)) continue;
    if (o.motion != motion) {
      uint32_t frame = from_start ? 0 : static_cast<uint16_t>(x);
      if (!from_start && x < 0)
        frame = o.frame_count ? static_cast<uint32_t>(uint64_t{mo.length} * o.frame / o.frame_count) : 0;
      // The phase has to be worked out before this call, which overwrites the old frame count.
      // Frame 15 of 60 becomes frame 10 in a motion of length 40.
      motion_set(o, motion, mo);
      // A start beyond the end wraps when looping and otherwise rests on the end: frame 70 of 60
      // becomes 10 or 60.
      if (!from_start && frame >= o.frame_count)
        frame = loop ? frame % o.frame_count : o.frame_count;
      o.frame = static_cast<uint16_t>(frame);
    }
    // A negative blend length stands for the whole length of the new motion.
    o.blend_length = blend_length_of(blend, o);
    o.loop = static_cast<uint8_t>(loop);
    o.frame_step = static_cast<uint8_t>(step);
    if (o.blend_time < o.blend_length) done = 0;
  }
  return done;
}

// Blend factor of one step; advances the blend time.
float blend_step(ObjectSt& o) {
  // The factor is the share of the remaining distance to cover in this step, not of the original
  // distance, because step_object starts from the pose already reached. It is 1 on the last step,
  // so the blend ends exactly on the target.
  const int t = o.blend_time, L = o.blend_length;
  float f = 1.0f;
  if (t < L) {
    o.blend_time = t + 1;
    const float ft = static_cast<float>(t), fl = static_cast<float>(L);
    if (o.blend_curve == 1) {
      // For a still target this gives equal steps: with L = 4 the factors 1/4, 1/3, 1/2 and 1 each
      // cover a quarter of the way.
      f = 1.0f / (fl - ft);
    } else if (o.blend_curve == 2) {
      // This is the growth of the curve 3x^2 - 2x^3 over one step, divided by what is left of it,
      // so the blend starts and ends gently. With L = 4 the first factor is 10 / 64, about 0.16.
      const float den = fl * fl * fl - 3.0f * fl * ft * ft + 2.0f * ft * ft * ft;
      f = den == 0.0f ? 1.0f
                      : (6.0f * fl * ft + 3.0f * fl - 6.0f * ft * ft - 6.0f * ft - 2.0f) / den;
    } else {
      // The share itself grows evenly, which covers most of the way early: with L = 4 the factors
      // are 1/4, 1/2, 3/4 and 1, leaving 0.75, 0.375, 0.09 and 0 of the distance.
      f = (ft + 1.0f) / fl;
    }
  } else {
    // After the blend the factor stays 1 and the pose follows the keys directly. Setting the time
    // to L also covers a blend length that was shortened on the way.
    o.blend_time = L;
  }
  o.blend_factor = f;
  return f;
}

// Poses one object for its current frame and then advances the frame. An object without a node, or
// whose node has no key pointer, keeps both its pose and its frame.
void step_object(const StModel* model, ObjectSt& o, int i) {
  Motion mo;
  if (!motion_of(model, o.motion, &mo) || i >= static_cast<int>(mo.node_count)) return;
  const Mi2NodeSt& node = mo.nodes[i];
  if (!node.key) return;
  Pose target;
  if (const Mi2KeySt* keys = keys_of(node)) {
    int j = o.key_index;
    target_pose(&target, keys, node.keys, &j, o.frame);
    o.key_index = j;
  } else {
    // A node with a key pointer but a key count of 0 has a fixed pose, which is still blended in
    // like any other.
    std::memcpy(target.pos, node.still_pos, sizeof target.pos);
    std::memcpy(target.rot, node.still_rot, sizeof target.rot);
  }
  const float f = blend_step(o);
  for (int c = 0; c < 3; ++c) {
    const float want = calc_wrap_turn(target.rot[c]);
    o.rot[c] = calc_wrap_turn(o.rot[c] + (want - o.rot[c]) * f);
    o.pos[c] = o.pos[c] + (target.pos[c] - o.pos[c]) * f;
  }
  const int frame = o.frame + o.frame_step;
  // A loop starts again at 0 and drops the remainder: frame 4 with step 2 in a motion of 5 goes to
  // 0, not 1. Without a loop the frame rests on frame_count, which is what the end test looks for.
  if (frame >= o.frame_count) {
    if (o.frame_count == 0 || o.loop) {
      o.frame = 0;
      o.key_index = 0;
    } else {
      o.frame = o.frame_count;
    }
  } else {
    o.frame = static_cast<uint16_t>(frame);
  }
}

void update(StModel* model, bool all, int mask) {
  if (!model || !model->objects) return;
  ObjectSt* objs = model->objects;
  for (int i = 0; i < model->obj_num; ++i) {
    ObjectSt& o = objs[i];
    // Motion 255 marks an object that plays nothing.
    if (o.stopped || o.motion == 255 || (!all && !in_groups(o, mask))) continue;
    step_object(model, o, i);
  }
}

// ---- whole-model play ----
// The current motion of whole-model play; false when it names none (nothing moves).
bool current(const StModel* model, Motion* mo) {
  return model && model->motion_table && model->objects && motion_of(model, model->motion_table->cur, mo);
}

void spawn_effect(const ObjectSt& o, const Mi2KeySt& k) {
  if (!(k.effect > 1.0f)) return;
  // The key stores 1 plus the effect number in ten-thousandths, so 1.0123 means effect 123. The
  // added 0.5 rounds away the float error before the conversion.
  const int number = vu0_ftoi((k.effect - 1.0f) * 10000.0f + 0.5f);
  alignas(16) float at[4];
  // The position comes from the object's matrix of the previous update, because tod_pose runs
  // before the matrices are rebuilt.
  std::memcpy(at, (*o.mtx.get())[3], sizeof at);
  alignas(16) const float dir[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  DF_SPELL2_AppearSpell(number, 0, 0, nullptr, nullptr, at, dir, nullptr, nullptr, nullptr, 0, 0);
}

void tod_pose(StModel* model) {
  Motion mo;
  if (!current(model, &mo)) return;
  const int F = model->motion_table->frame;
  ObjectSt* objs = model->objects;
  const int n = posed_objects(model, mo);
  for (int i = 0; i < n; ++i) {
    ObjectSt& o = objs[i];
    if (o.stopped) continue;
    // The search below just moves forward, so the start of the motion has to put the remembered
    // key back.
    if (F == 0) o.key_index = 0;
    const Mi2NodeSt& node = mo.nodes[i];
    const Mi2KeySt* keys = keys_of(node);
    if (!keys) continue;
    const int k = node.keys;
    int at = o.key_index < 0 || o.key_index >= k ? 0 : o.key_index;
    // The search stops at the first key after F. On the last frame a key on F itself also stops
    // it, so the final segment is used up to its end. With keys at 0, 10 and 30 and length 30,
    // frame 10 starts the segment from 10 to 30 and frame 30 finishes it.
    const bool at_end = static_cast<uint32_t>(F) == mo.length;
    while (at < k && !(keys[at].frame > F || (at_end && keys[at].frame == F))) ++at;
    if (at == k) {
      // Past all of its keys the object keeps its pose, and the next search begins at key 0.
      o.key_index = 0;
      continue;
    }
    if (at == 0) continue;
    // Remembering the key before the one found lets reverse play work too, since a lower frame
    // then stops at the remembered key and steps back by one.
    o.key_index = at - 1;
    Pose p;
    pose_between(&p, keys[at - 1], keys[at], static_cast<float>(F));
    set_pose(o, p);
    // Effects come from nodes that stand for no object, beyond the first two, and just on the
    // exact frame of the key, so a key fires once as the frame passes it.
    if ((model->effect_keys & 1) && F > 0 && i > 1 && node.omd_obj == MI2_NO_OBJECT && keys[at - 1].frame == F)
      spawn_effect(o, keys[at - 1]);
  }
}

// Segment pose: forward, between the last key at or before F and the next; reverse, between the
// last key before F and the next. Frames outside a node's keys take its first or last key.
void segment_pose(StModel* model, const Motion& mo, bool reverse) {
  const int F = model->motion_table->frame;
  ObjectSt* objs = model->objects;
  const int n = posed_objects(model, mo);
  for (int i = 0; i < n; ++i) {
    ObjectSt& o = objs[i];
    const Mi2KeySt* keys = keys_of(mo.nodes[i]);
    if (o.stopped || !keys) continue;
    const int k = mo.nodes[i].keys;
    int a;  // the key the segment starts at
    // The two directions differ when F falls on a key. With keys at 0, 10 and 30, frame 10 uses
    // the segment from 10 to 30 in forward play and the one from 0 to 10 in reverse. The search
    // ignores key_index, so the frame may jump freely.
    if (!reverse) {
      int idx = 0;
      while (idx < k && keys[idx].frame <= F) ++idx;
      a = idx - 1;
    } else {
      a = k - 1;
      while (a >= 0 && keys[a].frame >= F) --a;
    }
    Pose p;
    if (a < 0) pose_of_key(&p, keys[0]);
    else if (a + 1 >= k) pose_of_key(&p, keys[k - 1]);
    else pose_between(&p, keys[a], keys[a + 1], static_cast<float>(F));
    for (float& r : p.rot) r = calc_wrap_turn(r);
    set_pose(o, p);
  }
}

// Root motion: the first object's pose moves the model relative to its placement.
void move_root(StModel* model) {
  ObjectSt* objs = model->objects;
  const auto* place = static_cast<const float(*)[4]>(model->placement.get());
  if (!place || !model->obj_num) {
    // Without a placement or objects there is nothing to move the model against, so just the
    // matrices are rebuilt and the first object keeps its pose.
    update_model_matrix(model);
    return;
  }
  ObjectSt& root = objs[0];
  Mat r;
  sceVu0UnitMatrix(r);
  sceVu0RotMatrixZ(r, r, root.rot[2]);
  sceVu0RotMatrixX(r, r, root.rot[0]);
  sceVu0RotMatrixY(r, r, root.rot[1]);
  sceVu0TransMatrix(r, r, root.pos);
  // The model matrix is rebuilt from the placement each time and then combined with the root pose,
  // so the movement does not add up from frame to frame.
  DF_MakeModelLocalMatrixZXY_Model(model, place[0], place[1], place[2]);
  sceVu0MulMatrix(model->mtx, model->mtx, r);
  std::memcpy(model->pos, model->mtx[3], sizeof model->pos);
  for (int c = 0; c < 3; ++c) model->rot[c] = place[1][c] + root.rot[c];
  model->rot[3] = place[1][3];
  if (StageRecSt* body = model->body) {
    // The body's reference point moves with the model, and both tracked heights shift by the same
    // change in y, which keeps their distance from the body.
    const float old_y = body->ref_point[1];
    alignas(16) float c[4];
    sceVu0ApplyMatrix(c, model->mtx, model->body_offset);
    std::memcpy(body->ref_point, c, sizeof body->ref_point);
    const float dy = body->ref_point[1] - old_y;
    model->tracked_height[0] += dy;
    model->tracked_height[1] += dy;
  }
  static constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // The root pose is now part of the model matrix. Leaving it in the object as well would apply it
  // a second time when the object's own matrix is next built from it.
  std::memcpy(root.pos, kZero, sizeof kZero);
  std::memcpy(root.rot, kZero, sizeof kZero);
  std::memcpy(*root.mtx.get(), model->mtx, sizeof(Mat));
  // All local matrices are written before the first parent chain is built, so no chain meets a
  // local matrix from the last frame.
  for (int i = 1; i < model->obj_num; ++i) DF_MakeObjectLocalMatrix(*objs[i].mtx.get(), &objs[i]);
  for (int i = 0; i < model->obj_num; ++i) DF_MakeParentChain(&objs[i]);
}

uint16_t clamp16(uint32_t v) { return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v); }

}  // namespace

// ---- per-object play ----
int Anim_SetAnim(StModel* model, int motion, int loop) {
  Motion mo;
  if (!model || !motion_of(model, motion, &mo)) return 0;
  // The objects of all groups take the motion, but it is noted just for group 0, the group that
  // Anim_IsEnd asks about.
  model->group_motion[0] = static_cast<uint8_t>(motion);
  ObjectSt* objs = model->objects;
  for (int i = 0; objs && i < model->obj_num; ++i) {
    ObjectSt& o = objs[i];
    if (o.stopped) continue;
    o.frame = 0;
    motion_set(o, motion, mo);
    // A blend length of 0 makes the next update jump straight to the motion's pose.
    o.blend_length = 0;
    o.loop = static_cast<uint8_t>(loop);
    o.frame_step = 1;
  }
  return 1;
}

int Anim_SetAnimGroup(StModel* model, int group, int motion, int loop) {
  Motion mo;
  if (!model || !model->objects || group < 0 || group > 7 || !motion_of(model, motion, &mo)) return 0;
  model->group_motion[group] = static_cast<uint8_t>(motion);
  ObjectSt* objs = model->objects;
  for (int i = 0; i < model->obj_num; ++i) {
    ObjectSt& o = objs[i];
    // Group numbers are turned into bits here, so group 3 selects the objects with bit 8 in
    // group_bits.
    if (o.stopped || !in_groups(o, 1 << group)) continue;
    o.frame = 0;
    motion_set(o, motion, mo);
    o.blend_length = 0;
    o.loop = static_cast<uint8_t>(loop);
    o.frame_step = 1;
  }
  return 1;
}

int Anim_ChangeAnim(StModel* model, int motion, int blend, int loop) {
  return change(model, 1, motion, true, 0, 1, blend, loop);
}
int Anim_ChangeAnimNoInc(StModel* model, int motion, int blend, int loop) {
  // With a step of 0 the objects blend into frame 0 of the motion and stay there.
  return change(model, 1, motion, true, 0, 0, blend, loop);
}
int Anim_ChangeAnimGroup(StModel* model, int mask, int motion, int blend, int loop) {
  return change(model, mask, motion, true, 0, 1, blend, loop);
}
int Anim_ChangeAnimGroupXframe(StModel* model, int mask, int motion, int start, int blend, int loop) {
  // A negative start does not count back from the end; it carries over the phase of the old
  // motion.
  return change(model, mask, motion, false, start, 1, blend, loop);
}
int Anim_ChangeAnimGroupXframeStop(StModel* model, int mask, int motion, int start, int blend, int loop) {
  return change(model, mask, motion, false, start, 0, blend, loop);
}
int Anim_ChangeAnimSameFrame(StModel* model, int motion, int blend, int loop) {
  return change(model, 1, motion, false, -1, 1, blend, loop);
}
int Anim_ChangeAnimLastFrame(StModel* model, int motion, int blend) {
  Motion mo;
  if (!model || !motion_of(model, motion, &mo)) return 0;
  // A start at the length without a loop settles on the end, and the step of 0 holds it there, so
  // the model blends into the final pose.
  return change(model, 1, motion, false, static_cast<int>(clamp16(mo.length)), 0, blend, 0);
}

void Anim_Update(StModel* model) { update(model, true, 0); }
void Anim_UpdateGroup(StModel* model, int mask) { update(model, false, mask); }

int Anim_IsEndGroupAnim(StModel* model, int group, int motion) {
  Motion mo;
  if (!model || !model->objects || group < 0 || group > 7 || !motion_of(model, motion, &mo)) return 1;
  const ObjectSt* objs = model->objects;
  for (int i = 0; i < model->obj_num; ++i) {
    const ObjectSt& o = objs[i];
    if (o.stopped || !in_groups(o, 1 << group) || o.motion != motion) continue;
    // An object has ended when both its frames and its blend are through. A looping object returns
    // to 0 before it reaches frame_count, so it keeps the answer at 0; with no object playing the
    // motion the answer is 1.
    if (o.frame < o.frame_count || o.blend_time < o.blend_length) return 0;
  }
  return 1;
}
int Anim_IsEndGroup(StModel* model, int group) {
  if (!model || group < 0 || group > 7) return 1;
  // The motion asked about is the last one noted for the group, not what its objects happen to
  // play.
  return Anim_IsEndGroupAnim(model, group, model->group_motion[group]);
}
int Anim_IsEndAnim(StModel* model, int motion) { return Anim_IsEndGroupAnim(model, 0, motion); }
int Anim_IsEnd(StModel* model) { return Anim_IsEndGroup(model, 0); }

void Anim_MakeGroups(StModel* model, int first, int last, int bits) {
  if (!model || !model->objects) return;
  if (first < 0) first = 0;
  if (last >= model->obj_num) last = model->obj_num - 1;
  // The bits replace the old groups of the object, so an object in several groups needs all of its
  // bits in one call.
  for (int i = first; i <= last; ++i) model->objects.get()[i].group_bits = static_cast<uint8_t>(bits);
}
void Anim_MakeGroup(StModel* model, int object, int bits) {
  if (!model || !model->objects || object < 0 || object >= model->obj_num) return;
  model->objects.get()[object].group_bits = static_cast<uint8_t>(bits);
}

// Gives the distance the root keys cover from the current frame to the next one. Without a model,
// objects or a motion, out is left as it was.
float* Anim_GetMoveVector(StModel* model, float* out) {
  Motion mo;
  if (!model || !model->objects || !model->obj_num) return out;
  const ObjectSt& o = model->objects.get()[0];
  if (!motion_of(model, o.motion, &mo)) return out;
  const Mi2KeySt* keys = mo.node_count ? keys_of(mo.nodes[0]) : nullptr;
  if (!keys) {
    static constexpr float kNone[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(out, kNone, sizeof kNone);
    return out;
  }
  Pose next, now;
  // The searches work on copies of the key index, so asking for the movement does not disturb
  // playback.
  int j1 = o.key_index, j0 = o.key_index;
  target_pose(&next, keys, mo.nodes[0].keys, &j1, o.frame + 1);
  target_pose(&now, keys, mo.nodes[0].keys, &j0, o.frame);
  // Before a loop wraps, the next frame is the motion's end and not frame 0, so the last step
  // gives no jump back. The fourth component is not written here.
  for (int c = 0; c < 3; ++c) out[c] = next.pos[c] - now.pos[c];
  return out;
}

// ---- whole-model play ----
void Anim_SetAnimId(StModel* model, int motion) {
  if (!model || !model->motion_table) return;
  model->motion_table->cur = static_cast<uint8_t>(motion);
  model->motion_table->frame = 0;
  ObjectSt* objs = model->objects;
  for (int i = 0; objs && i < model->obj_num; ++i) objs[i].key_index = 0;
  // Looping is switched on with each new motion, so a caller that wants a single play must call
  // Anim_SetLoop afterwards.
  model->loop = 1;
}
void Anim_SetLoop(StModel* model, int on) {
  if (model) model->loop = on != 0;
}
void Anim_SetSfx(StModel* model, int on) {
  if (model) model->effect_keys = on != 0;
}

void Anim_AnimMi2TodUpdate(StModel* model) {
  Motion mo;
  if (!current(model, &mo)) return;
  tod_pose(model);
  update_model_matrix(model);
  StMixAnimationTable* t = model->motion_table;
  const uint32_t f = t->frame + 1u;
  // The stored frame is the one to show next. With length 30 a loop shows frames 0 to 29; without
  // one the frame runs on past 30, where Anim_IsEndTod still reports the end.
  t->frame = (f >= mo.length && model->loop) ? 0 : clamp16(f);
}

void Anim_AnimMi2TodUpdateReverse(StModel* model) {
  Motion mo;
  if (!current(model, &mo)) return;
  tod_pose(model);
  update_model_matrix(model);
  // A reverse play that reaches frame 0 (or starts there) takes the frame-0 rule, never wrapping.
  StMixAnimationTable* t = model->motion_table;
  if (t->frame > 0) --t->frame;
  // When looping, a frame that has come down to 0 is replaced by the length at once, so the frames
  // shown go 2, 1, 30.
  if (t->frame == 0 && model->loop) t->frame = clamp16(mo.length);
}

void Anim_AnimMi2TodUpdateN(StModel* model) {
  Motion mo;
  if (!current(model, &mo)) return;
  segment_pose(model, mo, false);
  move_root(model);
  StMixAnimationTable* t = model->motion_table;
  const uint32_t f = t->frame + 1u;
  // Unlike Anim_AnimMi2TodUpdate, a single play stops on the length here and does not count on.
  t->frame = f >= mo.length ? (model->loop ? 0 : clamp16(mo.length)) : clamp16(f);
}

void Anim_AnimMi2TodUpdateReverseN(StModel* model) {
  Motion mo;
  if (!current(model, &mo)) return;
  segment_pose(model, mo, true);
  move_root(model);
  StMixAnimationTable* t = model->motion_table;
  // Frame 0 is shown before a loop returns to the length, so with length 30 the frames go 1, 0,
  // 30.
  if (t->frame > 0) --t->frame;
  else t->frame = model->loop ? clamp16(mo.length) : 0;
}

int Anim_IsEndTod(StModel* model) {
  Motion mo;
  if (!model || !model->motion_table) return 1;
  const uint32_t length = motion_of(model, model->motion_table->cur, &mo) ? mo.length : 0;
  const uint16_t f = model->motion_table->frame;
  // In a loop the end is the moment after the wrap, so this is also true before the first update.
  // A motion that does not exist has length 0 and counts as ended when it does not loop.
  return model->loop ? f == 0 : f >= length;
}

int Anim_IsEndTopReverse(StModel* model) {
  Motion mo;
  if (!model || !model->motion_table) return 1;
  const uint32_t length = motion_of(model, model->motion_table->cur, &mo) ? mo.length : 0;
  const uint16_t f = model->motion_table->frame;
  // The reverse loop wraps to the length, which makes that frame the sign of a finished round.
  return model->loop ? f == length : f == 0;
}

// ---- matrices and helpers ----
void Anim_UpdateMyObjMatrix(ObjectSt* obj, const Mat parent) {
  Mat local;
  DF_MakeObjectLocalMatrix(local, obj);
  // Bit 0 marks an object whose local matrix is already its final one, so the parent has no effect
  // on it.
  if (obj->world_relative & 1) std::memcpy(*obj->mtx.get(), local, sizeof(Mat));
  else sceVu0MulMatrix(*obj->mtx.get(), parent, local);
}

void Anim_UpdateChildObjMatrix(ObjectSt* obj, const Mat parent) {
  // Siblings share the parent matrix and are handled in the loop, including those of the object
  // passed in; children recurse. An object's matrix must be finished before its children use it.
  for (ObjectSt* o = obj; o; o = o->sibling) {
    Anim_UpdateMyObjMatrix(o, parent);
    if (o->child) Anim_UpdateChildObjMatrix(o->child, *o->mtx.get());
  }
}

void Anim_CubicSpline(float* out, const float* p0, const float* p1, const float* t0, const float* t1, float u) {
  hermite3(out, p0, p1, t0, t1, u);
  // The fourth component receives the weight of the second tangent, so out needs room for four
  // floats.
  out[3] = u * u * u - u * u;
}
