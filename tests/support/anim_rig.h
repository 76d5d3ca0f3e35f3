// Models with scripted motions for the opponents' and gimmicks' tests: a motion whose end the
// play reports after a chosen number of frames, a motion whose root walks a fixed step every
// frame (what Anim_GetMoveVector reads), and the motion tables put on models as a model file's
// MIX block would.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "src/gfx/model.h"
#include "tests/support/model_blocks.h"

namespace animfix {

// `frames` frames of `nodes` sibling nodes holding still: played without loop, Anim_IsEnd turns 1
// with the update that reaches frame `frames` and not before.
mdlfix::Mi2 scripted_end(uint32_t frames, int nodes = 1);
// `frames` frames whose root node moves by step (x, y, z) every frame along a straight line (its
// keys' tangents are the chord): the move vector is step at every frame inside the motion, and
// the root stands at frame * step.
mdlfix::Mi2 root_motion(uint32_t frames, const float step[3]);

// Motion tables read from guarded MIX blocks (kept while the object lives; the tables and any
// objects the read makes come from region 1).
class Motions {
 public:
  // Gives `model` the motions, its objects (made by the read when it has none) cleared for play:
  // play state zeroed, no motion, group bit 0 only. False when the read refuses them (nothing changed).
  bool give(StModel* model, const std::vector<mdlfix::Mi2>& motions);
  // A cleared model in region 1 (unit scale) holding the motions; null when refused.
  StModel* model(const std::vector<mdlfix::Mi2>& motions);

 private:
  std::vector<std::unique_ptr<mdlfix::Guarded>> blocks_;
};

}  // namespace animfix
