/*
 * Builds two-key motions, packs them into a guarded MIX block and has Anim_ReadMixPointer put them
 * on a model. The objects' play state is then reset, so a test starts with no motion set. The
 * Motions object owns the blocks and must live as long as its models are in use.
 */
#include "tests/support/anim_rig.h"

#include <cstddef>
#include <cstring>

#include "src/gfx/mdlfile.h"
#include "src/main/memm.h"

namespace animfix {

using mdlfix::Key;
using mdlfix::Mi2;

Mi2 scripted_end(uint32_t frames, int nodes) {
  Mi2 m;
  m.length = frames;
  m.nodes.resize(size_t(nodes));
  for (int i = 0; i + 1 < nodes; ++i) m.nodes[size_t(i)].sibling = i + 1;
  Key a, b;
  a.span = uint16_t(frames);
  b.frame = uint16_t(frames);
  for (auto& n : m.nodes) n.keys = {a, b};
  return m;
}

Mi2 root_motion(uint32_t frames, const float step[3]) {
  Mi2 m;
  m.length = frames;
  m.nodes.resize(1);
  Key a, b;
  a.span = uint16_t(frames);
  b.frame = uint16_t(frames);
  for (int k = 0; k < 3; ++k) {
    // A step of 0.5 over 40 frames gives a chord of 20, used as end position and as both tangents,
    // which keeps the speed even.
    const float chord = step[k] * float(frames);
    b.pos[k] = chord;
    a.pos_out[k] = b.pos_in[k] = chord;
  }
  m.nodes[0].keys = {a, b};
  return m;
}

bool Motions::give(StModel* model, const std::vector<Mi2>& motions) {
  blocks_.push_back(std::make_unique<mdlfix::Guarded>(mdlfix::mix(motions)));
  const mdlfix::Guarded& g = *blocks_.back();
  if (Anim_ReadMixPointer(g.data(), model, 1, g.end()) != g.end()) return false;
  for (int i = 0; i < model->obj_num; ++i) {
    ObjectSt& o = model->objects.get()[i];
    // Clears by layout, from key_index up to but not including mtx, so the field order of ObjectSt
    // matters here.
    std::memset(&o.key_index, 0, offsetof(ObjectSt, mtx) - offsetof(ObjectSt, key_index));
    o.motion = 255;
    o.group_bits = 1;
  }
  std::memset(model->group_motion, 255, sizeof model->group_motion);
  return true;
}

StModel* Motions::model(const std::vector<Mi2>& motions) {
  auto* m = static_cast<StModel*>(Memm_Alloc(1, sizeof(StModel), 16));
  if (!m) return nullptr;
  std::memset(m, 0, sizeof *m);
  m->scale[0] = m->scale[1] = m->scale[2] = 1.0f;
  m->pos[3] = 1.0f;
  return give(m, motions) ? m : nullptr;
}

}  // namespace animfix
