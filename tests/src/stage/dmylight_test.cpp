#include "src/stage/dmylight.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pending/pending.h"
#include "src/stage/stage.h"

namespace {

alignas(16) uint8_t g_array[STG_ARRAY_BYTES];

struct Light {
  uint8_t kind, target, type;
  int32_t life;
  float range;
};

void put(int n, const Light& l) {
  uint8_t* k = g_array + STG_MARKERS + 64 * n;
  const float pos[4] = {float(n), 2.0f, 3.0f, 1.0f}, rgb[3] = {0.25f, 0.5f, 0.75f};
  std::memcpy(k, pos, sizeof pos);
  k[0x10] = l.kind;
  k[MARKER_LIGHT_TARGET] = l.target;
  k[MARKER_LIGHT_TYPE] = l.type;
  std::memcpy(k + MARKER_LIGHT_LIFE, &l.life, 4);
  std::memcpy(k + MARKER_LIGHT_RGB, rgb, sizeof rgb);
  std::memcpy(k + MARKER_LIGHT_RANGE, &l.range, 4);
}

TEST(MarkerLights, LightMarkersPutPointLights) {
  pending_reset();
  pending_point_lights_reset();
  std::memset(g_array, 0, sizeof g_array);
  uint16_t* saved = Array;
  Array = reinterpret_cast<uint16_t*>(g_array);
  put(0, {MARKER_KIND_LIGHT, 3, 1, 40, 100.0f});
  put(1, {MARKER_KIND_DUMMY, 3, 1, 40, 100.0f});  // no set-up of its own
  put(2, {MARKER_KIND_LIGHT, 1, 0, 0, 50.0f});
  put(3, {MARKER_KIND_LIGHT, 2, 0, -7, 1e-6f});   // the pool refuses it
  put(STG_MARKERS_NUM - 1, {MARKER_KIND_LIGHT, 1, 1, 5, 9.0f});
  put(4, {200, 1, 1, 5, 9.0f});                   // beyond the table
  STAGE_InitDummy();
  Array = saved;
  const std::vector<PendingPointLight>& got = pending_point_lights();
  ASSERT_EQ(got.size(), 4u);
  struct Want {
    int target, type, life;
    float x, range;
    int slot;
  };
  const Want want[] = {{3, 1, 40, 0, 100, 1}, {1, 0, 2, 2, 50, 2}, {2, 0, 2, 3, 1e-6f, -1},
                       {1, 1, 5, float(STG_MARKERS_NUM - 1), 9, 3}};
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].target, want[i].target);
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].life, want[i].life);
    EXPECT_EQ(got[i].pos[0], want[i].x);
    EXPECT_EQ(got[i].pos[1], 2.0f);
    EXPECT_EQ(got[i].pos[3], 1.0f);
    EXPECT_EQ(got[i].range, want[i].range);
    EXPECT_EQ(got[i].rgb[2], 0.75f);
    EXPECT_EQ(got[i].slot, want[i].slot);
  }
  pending_point_lights_reset();
}

}  // namespace
