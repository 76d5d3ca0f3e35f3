// The end-to-end drawing scene (tests/support/draw_scene.h) for three frames through a real
// render queue with the null backend: what each frame draws of the subsystem's own pieces, and
// its record-list hash, pinned and repeating.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/rq/rq.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "tests/support/draw_scene.h"

namespace {

std::vector<uint64_t> run_scene() {
  std::vector<uint64_t> hashes;
  EXPECT_TRUE(draw_scene_setup());
  for (int f = 0; f < 3; ++f) {
    draw_scene_frame(f);
    // Every frame: the layer's quad into its target, and per view the ball's two cleared areas.
    const RqRecList* l = yrbo_rq()->rec;
    int layer_verts = 0, ball_clears = 0, model_verts = 0, shadow_verts = 0;
    for (uint32_t i = 0; i < l->count; ++i) {
      const auto& h = reinterpret_cast<const RqRecHeader*>(l->headers.data)[i];
      if (h.type == RQ_REC_DRAW && h.tag.kind == RQ_TAG_MODEL) model_verts += int(h.nverts);
      if (h.type == RQ_REC_DRAW && h.tag.kind == RQ_TAG_SHADOW && h.cls == 2) shadow_verts += int(h.nverts);
      if (h.type != RQ_REC_DRAW || h.tag.kind != RQ_TAG_ENV) continue;
      if (h.tag.detail == 0xA00 && h.cls == 2) layer_verts += int(h.nverts);
      if (h.tag.detail == 0x3C00 && h.cls == 3 && h.nverts == 2) ++ball_clears;
    }
    EXPECT_EQ(layer_verts, 6) << f;
    EXPECT_EQ(ball_clears, 4) << f;
    // The model program draws every object of both views as triangles: per view the floor's 14
    // strips of 20 triangles and 11 quads of two. The shadows draw the two casters' silhouettes
    // (5 quads) per view, and the ground under them.
    EXPECT_EQ(model_verts, 2 * 3 * (14 * 20 + 11 * 2)) << f;
    EXPECT_GT(shadow_verts, 2 * 5 * 6) << f;
    RqFrameResult res{};
    rq_present(yrbo_rq(), uint32_t(f + 1), nullptr, &res);
    hashes.push_back(res.hash);
  }
  draw_scene_teardown();
  return hashes;
}

TEST(Scene, ThreeFramesHashAsPinnedAndRepeat) {
  const std::vector<uint64_t> first = run_scene();
  const std::vector<uint64_t> again = run_scene();
  EXPECT_EQ(first, again);
  const std::vector<uint64_t> pinned = {0x1ea0cdf92766258cull, 0x8c253b181dc35276ull, 0x355787e9510f297bull};
  EXPECT_EQ(first, pinned) << std::hex << first[0] << " " << first[1] << " " << first[2];
}

}  // namespace
