/*
 * Runs STAGE_InitDummy over a hand-built marker array and checks which point lights end up in
 * PLight. The put helper writes marker records into g_array, and the test points the global Array
 * at that memory for the one call. The light pool is shared state, so it is reset before and
 * after.
 */
#include "src/stage/dmylight.h"

#include <gtest/gtest.h>

#include <cstring>

#include "src/gfx/plit.h"
#include "src/stage/stage.h"

namespace {

alignas(16) uint8_t g_array[STG_ARRAY_BYTES];

struct Light {
  uint8_t kind, target, type;
  int32_t life;
  float range;
};

// The marker's number doubles as its x position, so a light found in PLight can be traced back to
// its marker.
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
  PLIT_Reset();
  std::memset(g_array, 0, sizeof g_array);
  uint16_t* saved = Array;
  Array = reinterpret_cast<uint16_t*>(g_array);
  put(0, {MARKER_KIND_LIGHT, 3, 1, 40, 100.0f});
  put(1, {MARKER_KIND_DUMMY, 3, 1, 40, 100.0f});  // no set-up of its own
  // A life of 0 comes out as 2, while 40 and 5 pass through unchanged.
  put(2, {MARKER_KIND_LIGHT, 1, 0, 0, 50.0f});
  put(3, {MARKER_KIND_LIGHT, 2, 0, -7, 1e-6f});   // the pool refuses it
  put(STG_MARKERS_NUM - 1, {MARKER_KIND_LIGHT, 1, 1, 5, 9.0f});
  put(4, {200, 1, 1, 5, 9.0f});                   // beyond the table
  STAGE_InitDummy();
  Array = saved;
  struct Want {
    int target, type, life;
    float x, range;
  };
  // The refused light (range 1e-6) takes no slot.
  const Want want[] = {{3, 1, 40, 0, 100}, {1, 0, 2, 2, 50}, {1, 1, 5, float(STG_MARKERS_NUM - 1), 9}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Lights start at entry 1; slot repeats the entry's index, and 0 means unused.
    const StPointLight& l = PLight[i + 1];
    EXPECT_EQ(l.slot, i + 1);
    EXPECT_EQ(l.target, want[i].target);
    EXPECT_EQ(l.type, want[i].type);
    EXPECT_EQ(l.life, want[i].life);
    EXPECT_EQ(l.pos[0], want[i].x);
    EXPECT_EQ(l.pos[1], 2.0f);
    EXPECT_EQ(l.range, want[i].range);
    EXPECT_EQ(l.colour[2], 0.75f);
    EXPECT_EQ(l.fresh, 1);
  }
  EXPECT_EQ(PLight[4].slot, 0);
  PLIT_Reset();
}

}  // namespace
