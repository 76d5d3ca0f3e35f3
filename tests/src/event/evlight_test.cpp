// Event lights, event motion paths and event polygons.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/event/evlight.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "tests/support/event_script.h"
#include "tests/support/log_capture.h"

namespace {

// Field values for one effect record; effect() writes them at their byte offsets. The defaults
// describe an effect of kind 0 that chains to nothing.
struct Fx {
  uint8_t kind = 0, repeats = 0, flags = 0;
  int16_t duration = 0, hold = 0, next = 200;
  uint8_t a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
};

// Supplies a zeroed effect table and a zeroed block of lights. A test fills effects by number,
// attaches them to lights with DF_LIT_Set(), advances one frame per DF_LIT_Proc() and reads the
// result through colour().
class EventLights : public ::testing::Test {
 protected:
  void SetUp() override {
    EvLight_Reset();
    Array = nullptr;
    effects_ = evfix::LowBuffer(evfix::Bytes(LIT_EFFECTS * LIT_EFFECT_BYTES, 0));
    lights_ = evfix::LowBuffer(evfix::Bytes(LIT_SLOTS * 128, 0));
    StgInfo.baseLight = lights_.data();
    DF_LIT_Init(effects_.data());
  }
  void TearDown() override {
    // lights_ is freed with the fixture, so the stage information must not keep pointing at it.
    StgInfo.baseLight = nullptr;
    EvLight_Reset();
  }
  // Writes the header fields to bytes 0 to 8 and the two colours to bytes 16 to 23; the rest of
  // the record stays zero. The 16-bit fields go in by memcpy, as the byte buffer holds no int16_t
  // objects.
  void effect(int n, const Fx& f) {
    uint8_t* e = effects_.data() + LIT_EFFECT_BYTES * n;
    e[0] = f.kind;
    e[1] = f.repeats;
    std::memcpy(e + 2, &f.duration, 2);
    std::memcpy(e + 4, &f.hold, 2);
    std::memcpy(e + 6, &f.next, 2);
    e[8] = f.flags;
    std::memcpy(e + 16, f.a, 4);
    std::memcpy(e + 20, f.b, 4);
  }
  // The colour is the last 16 bytes of a 128-byte light, so light 5 has its red component at 5 *
  // 128 + 112 = 752.
  const float* colour(int light) { return reinterpret_cast<const float*>(lights_.data() + 128 * light + 112); }
  evfix::LowBuffer effects_, lights_;
};

TEST_F(EventLights, RepeatsThenChain) {
  // A run of duration 4 takes 5 frames, one more to hold and one to start again.
  effect(1, Fx{1, 2, 0, 4, 0, 2});
  effect(2, Fx{});
  effect(3, Fx{1, 255, 0, 4, 0, 2});
  DF_LIT_Set(0, 1);
  DF_LIT_Set(1, 3);
  int chained = 0;
  // The counter starts at 1, so chained holds the number of DF_LIT_Proc() calls made; 300 merely
  // bounds the loop should the chain never happen.
  for (int f = 1; f <= 300 && !chained; ++f) {
    DF_LIT_Proc();
    if (s_LitTag[0].effect == 2) chained = f;
  }
  // Two repeats mean three runs of 5 + 1 + 1 = 7 frames, so the change to effect 2 comes in frame
  // 21.
  EXPECT_EQ(chained, 3 * 7);
  EXPECT_EQ(s_LitTag[1].effect, 3);  // 255 repeats for ever
  EXPECT_EQ(s_LitTag[1].state == LIT_RUNNING || s_LitTag[1].state == LIT_HOLDING, true);
  // The chained effect ends the chain (next 200): the slot finishes.
  for (int f = 0; f < 3; ++f) DF_LIT_Proc();
  EXPECT_EQ(s_LitTag[0].state, LIT_FINISHED);
  EXPECT_EQ(s_LitTag[0].proc.get(), nullptr);
}

TEST_F(EventLights, BlendAndBlinkColours) {
  // Blink switches colour half way without mixing: at duration 4, times 0 and 1 show red, and
  // times 2 to 4 show green. Bytes 0 to 255 become floats 0 to 1.
  Fx blink{3, 0, 0, 4, 0, 200, {255, 0, 0, 255}, {0, 255, 0, 255}};
  effect(1, blink);
  Fx blend{1, 0, 0, 4, 0, 200, {0, 0, 0, 0}, {255, 255, 255, 255}};
  effect(2, blend);
  // The same four steps now cover both directions, so the peak comes at time 2 and the blend moves
  // by 0.5 per frame instead of 0.25.
  blend.flags = 1;  // there and back
  effect(3, blend);
  DF_LIT_Set(4, 1);
  DF_LIT_Set(5, 2);
  DF_LIT_Set(6, 3);
  std::vector<float> red, green, up, back;
  for (int f = 0; f < 5; ++f) {
    DF_LIT_Proc();
    red.push_back(colour(4)[0]);
    green.push_back(colour(4)[1]);
    up.push_back(colour(5)[0]);
    back.push_back(colour(6)[0]);
  }
  EXPECT_EQ(red, (std::vector<float>{1, 1, 0, 0, 0}));
  EXPECT_EQ(green, (std::vector<float>{0, 0, 1, 1, 1}));
  EXPECT_EQ(up, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
  EXPECT_EQ(back, (std::vector<float>{0, 0.5f, 1, 0.5f, 0}));
}

TEST_F(EventLights, LightsAndEffectsOutsideTheirTablesDoNothing) {
  LogCapture log;
  DF_LIT_Set(32, 1);
  DF_LIT_Set(-1, 1);
  DF_LIT_Set(0, 128);
  for (const _lit_tag& s : s_LitTag) EXPECT_EQ(s.state, LIT_FREE);
  EXPECT_EQ(log.starting("event: light 32 does not exist").size(), 1u);
  EXPECT_EQ(log.starting("event: light effect 128 lies outside").size(), 1u);
  // Three refused calls give two lines: light -1 repeats the complaint already made for light 32
  // and is not logged again.
  EXPECT_EQ(log.lines().size(), 2u);
}

// ---- paths and polygons ----
struct Key {
  // A length of 0xFFFF is the end marker, so a default Key forms a complete path by itself.
  uint16_t start = 0, length = 0xFFFF;
  float pos[4] = {0, 0, 0, 1};
  float ang[4] = {0, 0, 0, 0};
};

// Builds polygon data holding one path, group 0, and installs it as s_pPgvBuf. EVMI2_Entry()
// starts a path in a free slot, and EVMI2_Proc() advances the running ones by a frame.
class EventPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    EvLight_Reset();
    s_pPgvBuf = nullptr;
    s_PgvSize = 0;
  }
  void TearDown() override {
    s_pPgvBuf = nullptr;
    s_PgvSize = 0;
    EvLight_Reset();
  }
  // Group 0's keys from byte 64 (their angles reach 48 bytes past each record).
  void keys(const std::vector<Key>& ks) {
    evfix::Bytes b(64 + 128 * ks.size() + 48, 0);
    const uint32_t at = 64;
    // The group table starts at byte 28 with 16 bytes per group, and an entry begins with the
    // offset of its keys from the start of the data.
    std::memcpy(&b[28], &at, 4);
    for (size_t k = 0; k < ks.size(); ++k) {
      uint8_t* r = &b[64 + 128 * k];
      std::memcpy(r + 80, &ks[k].start, 2);
      std::memcpy(r + 82, &ks[k].length, 2);
      std::memcpy(r + 96, ks[k].pos, 16);
      // Offset 144 lies beyond the 128-byte record, so these angles land in bytes 16 to 31 of the
      // following one. That key's own fields start at byte 80, so writing it does not overwrite
      // them.
      std::memcpy(r + 144, ks[k].ang, 16);
    }
    buf_ = evfix::LowBuffer(b);
    s_pPgvBuf = buf_.data();
    s_PgvSize = buf_.size();
  }
  evfix::LowBuffer buf_;
};

TEST_F(EventPaths, ASingleEndMarkerEndsOnTheFirstStep) {
  keys({Key{}});
  EvMi2St* p = EVMI2_Entry(0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(EVMI2_IsMI2AnimEnd(p), 1);
  EVMI2_Proc();
  EXPECT_EQ(p->running, 0);
  // With hold 1 it starts over instead.
  p = EVMI2_Entry(-3, 1);  // below 1: group 0
  EVMI2_Proc();
  EXPECT_EQ(p->running, 1);
  EXPECT_EQ(p->key, 0);
}

TEST_F(EventPaths, KeysAreInterpolatedAndStepped) {
  // Key a covers frames 0 to 4. Two steps reach the middle, where the values are the means of both
  // keys: 8 / 2, -4 / 2 and 3 / 2.
  Key a{0, 4, {0, 0, 0, 1}, {0, 0, 0, 0}};
  Key b{4, 0xFFFF, {8, -4, 2, 1}, {1, 2, 3, 0}};
  keys({a, b});
  EvMi2St* p = EVMI2_Entry(0, 0);
  ASSERT_NE(p, nullptr);
  EVMI2_Proc();
  EVMI2_Proc();
  float pos[4], ang[4];
  EVMI2_GetMI2InterpolatePos(pos, p);
  EVMI2_GetMI2InterpolateAng(ang, p);
  EXPECT_FLOAT_EQ(pos[0], 4.0f);  // half way with flat tangents
  EXPECT_FLOAT_EQ(pos[1], -2.0f);
  EXPECT_FLOAT_EQ(ang[2], 1.5f);
  EVMI2_Proc();
  EVMI2_Proc();
  EXPECT_EQ(p->key, 1);
  EXPECT_EQ(EVMI2_IsMI2AnimEnd(p), 1);
  EVMI2_GetMI2InterpolatePos(pos, p);
  EXPECT_FLOAT_EQ(pos[0], 8.0f);
  // Reaching the end marker does not stop the path yet; it takes this further step.
  EVMI2_Proc();
  EXPECT_EQ(p->running, 0);
}

TEST_F(EventPaths, GroupsOutsideThePolygonDataDoNothing) {
  keys({Key{}});
  LogCapture log;
  // The entry would be at 28 + 40 * 16 = 668, while the buffer for one key has 64 + 128 + 48 = 240
  // bytes.
  EXPECT_EQ(EVMI2_Entry(40, 0), nullptr);  // its table entry lies past the data
  const uint32_t far = 1 << 20;
  // Overwrites the key offset of group 1, at byte 44, with 1048576. Both failures together leave a
  // single log line.
  std::memcpy(buf_.data() + 28 + 16, &far, 4);
  EXPECT_EQ(EVMI2_Entry(1, 0), nullptr);  // its keys lie past the data
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(EventPaths, PolygonsMoveTheirTargets) {
  Key a{0, 2, {0, 0, 0, 1}, {0, 0, 0, 0}};
  Key b{2, 0xFFFF, {6, 0, 0, 1}, {0, 4.0f, 0, 0}};
  keys({a, b});
  // Static because Map, Array and the model's body pointer refer to these objects; the test resets
  // Map and Array before it returns.
  static StModel map[2];
  static StageRecSt rec;
  static uint16_t counts[64];
  map[1] = StModel{};
  rec = StageRecSt{};
  map[1].body = &rec;
  counts[STAGE_ARRAY_MAP] = 2;
  Array = counts;
  Map = map;
  STAGE_ModelNum[MODEL_KIND_MAP] = 2;
  NowPlayerNum = 1;
  RkInst_Init(0);
  // Left non-zero to show that a polygon moving a mech also stops the mech's own motion.
  g_rk[0].velocity[0] = 5.0f;
  ASSERT_NE(EVPOLYG_Entry(0, EVPOLYG_MAP, 1, 0, 0), nullptr);
  ASSERT_NE(EVPOLYG_Entry(0, EVPOLYG_MECH, 0, 0, 0), nullptr);
  for (int f = 0; f < 2; ++f) {
    // Paths advance first and polygons then copy the new position, so after two frames the targets
    // stand exactly on key b. The map model's angle of 4.0 is wrapped to about -2.28, whereas the
    // mech keeps 4.0.
    EVMI2_Proc();
    EVPOLYG_Proc();
  }
  EXPECT_FLOAT_EQ(map[1].pos[0], 6.0f);
  EXPECT_FLOAT_EQ(rec.ref_point[0], 6.0f);  // the collision body moves with it
  EXPECT_FLOAT_EQ(map[1].rot[1], 4.0f - 2.0f * 3.14159265f);  // wrapped into -pi..pi
  EXPECT_FLOAT_EQ(g_rk[0].pos[0], 6.0f);
  EXPECT_FLOAT_EQ(g_rk[0].rot[1], 4.0f);
  EXPECT_EQ(g_rk[0].velocity[0], 0.0f);
  // The paths have ended: the polygons (mode 0) are cleared.
  EXPECT_EQ(s_EvPolyg[0].running, 0);
  EXPECT_EQ(s_EvPolyg[1].running, 0);

  // A seventeenth request starts its path (once one is free) but moves nothing.
  EVPOLYG_Init();
  EVMI2_Init();
  // Occupies every polygon slot and, as the next request shows, every path slot too, so that the
  // two shortages can be tested separately.
  for (int i = 0; i < EVPOLYG_SLOTS; ++i) ASSERT_NE(EVPOLYG_Entry(0, EVPOLYG_NONE, 0, 1, 0), nullptr);
  EXPECT_EQ(EVPOLYG_Entry(0, EVPOLYG_MAP, 1, 0, 0), nullptr);  // no path slot is free either
  // Frees one path slot by hand while the polygon table stays full. The next request therefore
  // gets path 3 but has no polygon to carry the motion to the map model.
  s_EvMi2[3] = EvMi2St{};
  map[1].pos[0] = 1.0f;
  EvMi2St* p = EVPOLYG_Entry(0, EVPOLYG_MAP, 1, 0, 0);
  ASSERT_EQ(p, &s_EvMi2[3]);
  EXPECT_EQ(p->running, 1);
  for (int f = 0; f < 4; ++f) {
    EVMI2_Proc();
    EVPOLYG_Proc();
  }
  EXPECT_EQ(map[1].pos[0], 1.0f);
  // The refused request must not have taken over an occupied slot, which would now show type
  // EVPOLYG_MAP.
  for (const EvPolygSt& s : s_EvPolyg) EXPECT_EQ(s.type, EVPOLYG_NONE);
  Array = nullptr;
  Map = nullptr;
  STAGE_ModelNum[MODEL_KIND_MAP] = 0;
  NowPlayerNum = 0;
}

TEST(EventPolygons, TypesOfModelKinds) {
  // Indexed by model kind. Kinds 0, 5, 6, 7 and 9 share the result 6, while the others each have a
  // value of their own.
  const int want[10] = {6, 1, 2, 4, 0, 6, 6, 6, 3, 6};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(EVPOLYG_GetEvpolygType(k), want[k]) << k;
}

}  // namespace
