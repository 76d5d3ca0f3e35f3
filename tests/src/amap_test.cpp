// The area map on synthetic stage arrays: exploration, counting, the screen's camera under
// scripted pads, labels, sprite machines and the locate animation, the display list, the compass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/sdk/dma.h"
#include "lib/tq/tqsdsynth.h"
#include "lib/tqlibpad/tqpad.h"
#include "runtime/input/ps2pad.h"
#include "src/gfx/draw.h"
#include "src/gfx/model.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/vu1mpg.h"
#include "src/lib/calc.h"
#include "src/lib/pad.h"
#include "src/main/amap.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/snd/snd.h"
#include "src/sound/sndmanage.h"
#include "src/stage/stage.h"
#include "tests/support/dl_walker.h"
#include "tests/support/hud_text.h"
#include "tests/support/rq_records.h"

namespace {

constexpr int MODELS = 8;
alignas(16) StModel g_map[MODELS], g_obj[MODELS], g_dobj[MODELS];
alignas(16) StageRecSt g_body[3][MODELS];
uint16_t g_array[64];

enum : uint16_t { SELECT = 0x0001, UP = 0x0010, RIGHT = 0x0020, DOWN = 0x0040, LEFT = 0x0080, L1 = 0x0400,
                  R1 = 0x0800, CIRCLE = 0x2000 };

void latch(uint16_t b) {
  const PadFrame f = {uint16_t(b >> 8 | b << 8), 0x80, 0x80, 0x80, 0x80};
  ps2pad_latch(0, &f);
}

// Pads of each map frame (by frame number; the hook latches the next frame's), and the screen
// seen at the end of each frame.
std::vector<uint16_t> g_mapPads;
std::vector<AmapScreenView> g_seen;
uint32_t g_vif1_at_first_frame = 0;  // the VIF1 channel's tag address at the map's first frame
std::vector<std::vector<std::string>> g_textsAt;  // HUD-font texts drawn in each frame
uint32_t g_recordFrom;  // first draw record of the frame

// Model i of an array at x = 100 * i, z = 0, height 0 to 10, radius 5.
void place(StModel* models, StageRecSt* bodies, int kind) {
  for (int i = 0; i < MODELS; ++i) {
    StModel& m = models[i];
    m = StModel{};
    m.model_no = uint16_t(i);
    m.kind = uint8_t(kind);
    m.tracked_height[0] = 0.0f;
    m.tracked_height[1] = 10.0f;
    bodies[i] = StageRecSt{};
    bodies[i].ref_point[0] = 100.0f * float(i);
    bodies[i].body_radius = 5.0f;
    m.body = &bodies[i];
    m.pos[0] = 100.0f * float(i);
  }
}

class AreaMap : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh_quiet();
    ps2pad_reset();
    tqpad_reset();
    Pad_Init();
    for (int i = 0; i < 5; ++i) {
      latch(0);
      Pad_UpdateData();
    }
    MyI = StMyInfo{};
    s_sortie = StSortie{};
    g_sortie = StSortiePointers{};
    place(g_map, g_body[0], 1);
    place(g_obj, g_body[1], 2);
    place(g_dobj, g_body[2], 8);
    std::memset(g_array, 0, sizeof g_array);
    g_array[0] = g_array[1] = g_array[63] = MODELS;
    Map = g_map, Obj = g_obj, Dobj = g_dobj, Array = g_array;
    Memm_InitGeneralBuffer();
    MkDL_Reset();
    MkDL_Create(0, 0, 0x20000);
    stage_cam_dist__S__src_main_amap[0] = 400.0f;
    DF_AMAP_Init();
    g_mapPads.clear();
    g_seen.clear();
    g_textsAt.clear();
    hud_text_font();
    g_amap_frame_hook = [](int frame) {
      if (g_seen.empty()) g_vif1_at_first_frame = sdk_dma_reg(sceDmaGetChan(1))->tadr;
      g_seen.push_back(DF_AMAP_GetScreen());
      std::vector<std::string> texts;
      for (const HudText& t : hud_texts(g_recordFrom)) texts.push_back(t.text);
      g_textsAt.push_back(texts);
      g_recordFrom = rq_rec_count(yrbo_rq()->rec);
      const size_t next = size_t(frame) + 1;
      latch(next < g_mapPads.size() ? g_mapPads[next] : 0);
    };
  }
  void TearDown() override {
    g_amap_frame_hook = nullptr;
    Map = Obj = Dobj = nullptr;
    Array = nullptr;
    MkDL_Reset();
  }
  // Searches with the player at x (z = -35, facing +z: the look point is x, 5, 0) on frame f.
  static void search(float x, int frame, int keep = 0) {
    FRAME = frame;
    const float pos[4] = {x, 5.0f, -35.0f, 1.0f};
    DF_AMAP_SearchModel(pos, CALC_PI, keep);
  }
  // Runs the map with these pads from its first frame; select closes it afterwards.
  static int open(std::vector<uint16_t> pads, int option = 0) {
    g_mapPads = std::move(pads);
    g_seen.clear();
    g_textsAt.clear();
    g_recordFrom = rq_rec_count(yrbo_rq()->rec);
    if (g_mapPads.size() < 13) g_mapPads.resize(13, 0);
    g_mapPads.push_back(0);
    g_mapPads.push_back(SELECT);
    latch(g_mapPads[0]);
    // The map's view looks at the player from above, so that its label lands on screen.
    const float pos[4] = {0, 0, 1000, 1}, ang[4] = {0, 0.5f, 0, 0};
    return DF_AMAP_MainLoop(pos, ang, option);
  }
  static int count_of(const std::vector<std::string>& log, const std::string& prefix) {
    int n = 0;
    for (const auto& e : log) n += e.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(AreaMap, InitCountsExplorableModels) {
  EXPECT_EQ(AmapSumNum, 3 * MODELS);
  g_map[1].disp_flags = 1;       // inactive
  g_obj[2].pflags = 0x80;        // special
  g_dobj[3].model_no = 384;      // beyond the Dobj set
  g_map[4].model_no = 1023;      // the Map set's last bit
  DF_AMAP_Init();
  EXPECT_EQ(AmapSumNum, 3 * MODELS - 3);
  EXPECT_EQ(AmapRecNum, 0);
  // Destructible gimmicks are counted by their destruction, not by exploring.
  static ArraySt destructible;
  destructible.gimmick = 16;
  for (StModel* a : {g_map, g_obj, g_dobj})
    for (int i = 0; i < MODELS; ++i) a[i].placement = &destructible;
  DF_AMAP_Init();
  EXPECT_EQ(AmapSumNum, 0);
}

TEST_F(AreaMap, FrameSelectsTheHalfRange) {
  // Player near every model 0 of the arrays in turn; frame & 7 picks which array half is searched.
  struct Case {
    int frame;
    int kind;  // the array whose model 0 or 4 is found, 0 none
    int index;
  };
  for (const Case c : {Case{0, 1, 0}, Case{1, 1, 4}, Case{2, 2, 0}, Case{3, 2, 4}, Case{4, 8, 0}, Case{5, 8, 4},
                       Case{6, 0, 0}, Case{15, 0, 0}, Case{8, 1, 0}}) {
    SCOPED_TRACE(c.frame);
    DF_AMAP_Init();
    search(0.0f, c.frame, 1);
    search(400.0f, c.frame, 1);
    for (int kind : {1, 2, 8})
      for (int i : {0, 4}) EXPECT_EQ(DF_AMAP_IsRevealed(kind, i), kind == c.kind && i == c.index) << kind << " " << i;
  }
}

TEST_F(AreaMap, NearnessBoundaries) {
  struct Case {
    float x, y;
    bool near;
  };
  // The look point is 35 ahead of the player; model 1 stands at x 100 with radius 5 and height 0-10.
  for (const Case c : {Case{135.0f, 5.0f, true}, Case{135.01f, 5.0f, false}, Case{65.0f, 5.0f, true},
                       Case{100.0f, 20.0f, true}, Case{100.0f, 20.01f, false}, Case{100.0f, -10.0f, true},
                       Case{100.0f, -10.01f, false}}) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
    DF_AMAP_Init();
    FRAME = 0;
    const float pos[4] = {c.x, c.y, -35.0f, 1.0f};
    DF_AMAP_SearchModel(pos, CALC_PI, 0);
    EXPECT_EQ(DF_AMAP_IsRevealed(1, 1), c.near);
  }
}

TEST_F(AreaMap, KeepFlagSpecialModelsAndBounds) {
  search(100.0f, 0);
  EXPECT_TRUE(DF_AMAP_IsRevealed(1, 1));
  EXPECT_EQ(AmapRecNum, 1);
  // Left behind: forgotten without the keep flag, but still counted as explored.
  search(300.0f, 0);
  EXPECT_FALSE(DF_AMAP_IsRevealed(1, 1));
  EXPECT_TRUE(DF_AMAP_IsRevealed(1, 3));
  EXPECT_TRUE(DF_AMAP_IsVisited(1, 1));
  EXPECT_EQ(AmapRecNum, 2);
  search(100.0f, 0);
  EXPECT_EQ(AmapRecNum, 2);  // a second visit counts nothing
  search(300.0f, 0, 1);
  EXPECT_TRUE(DF_AMAP_IsRevealed(1, 1));  // with the keep flag the area only grows

  // A special model is revealed but never counted; a model index beyond its set is never explored.
  g_map[2].pflags = 0x80;
  g_obj[0].model_no = 768;
  search(200.0f, 0);
  search(0.0f, 2);
  EXPECT_TRUE(DF_AMAP_IsRevealed(1, 2));
  EXPECT_FALSE(DF_AMAP_IsVisited(1, 2));
  EXPECT_FALSE(DF_AMAP_IsRevealed(2, 768));
  EXPECT_EQ(AmapRecNum, 2);

  // Nothing while the control byte or the scene lock says so.
  s_sortie.ctrl.halt = 1;
  g_sortie.ctrl = &s_sortie.ctrl;
  search(500.0f, 1);
  MyI.sceneLock = 1;
  g_sortie.ctrl = nullptr;
  search(500.0f, 1);
  EXPECT_FALSE(DF_AMAP_IsRevealed(1, 5));
}

TEST_F(AreaMap, OpensAndClosesWithItsSoundAndPrograms) {
  // The synthesizer client's reverb table: the map takes a free slot while it is open.
  tqsdsynth_reset();
  EXPECT_EQ(open({}), 0);
  // The map's program went in on VIF1 for the map's frames, the main program back at the close.
  EXPECT_EQ(g_vif1_at_first_frame, gaddr(g_pmpgVu1Amap));
  EXPECT_EQ(sdk_dma_reg(sceDmaGetChan(1))->tadr, gaddr(g_pmpgVu12f));
  EXPECT_EQ(g_sound_manage_data.vc_mode, 0);  // the area-map voice management ends with the map
  // 12 opening frames, select on frame 14, 12 closing frames.
  EXPECT_EQ(g_seen.size(), 14u + 12u + 1u);
  for (const TqSynReverbSt& r : tqsdsynth_data().reverb) EXPECT_EQ(r.core, -1);  // given back at the close
  // No free reverb slot: nothing applied, and the slots of others stay taken.
  for (int i = 0; i < TQSYN_REVERBS; ++i) EXPECT_EQ(tqsdsynthAddReverb(1, 0, 0, 0, 0, 0, 0, 1), i);
  open({});
  for (const TqSynReverbSt& r : tqsdsynth_data().reverb) EXPECT_EQ(r.core, 1);
  tqsdsynth_reset();
}

TEST_F(AreaMap, ZoomPitchYawAndReset) {
  std::vector<uint16_t> pads(150, R1);
  pads.resize(450, L1);
  open(pads);
  EXPECT_EQ(g_seen[149].dist, 50.0f);
  EXPECT_EQ(g_seen[449].dist, 1800.0f);

  std::vector<uint16_t> turn(10, DOWN);
  turn.resize(150, DOWN);
  turn.resize(160, UP);
  turn.resize(170, LEFT);
  open(turn);
  EXPECT_FLOAT_EQ(g_seen[0].pitch, 1.553343f - 0.02617994f);
  EXPECT_EQ(g_seen[149].pitch, -1.553343f);
  EXPECT_NEAR(g_seen[159].pitch, -1.553343f + 10 * 0.02617994f, 1e-5f);
  // The yaw grows past pi without wrapping.
  std::vector<uint16_t> spin(200, LEFT);
  open(spin);
  EXPECT_GT(g_seen[199].yaw, 0.5f + 5.0f);

  // Panning moves the target; L1 + R1 puts camera and target back at once.
  std::vector<uint16_t> pan(20, CIRCLE | LEFT | UP);
  pan.resize(22, R1);
  pan.resize(23, L1 | R1);
  open(pan);
  EXPECT_NE(g_seen[19].target[0], 0.0f);
  EXPECT_EQ(g_seen[22].target[0], 0.0f);
  EXPECT_EQ(g_seen[22].target[1], 0.0f);
  EXPECT_EQ(g_seen[22].target[2], 1000.0f);
  EXPECT_EQ(g_seen[22].dist, 400.0f);
  EXPECT_EQ(g_seen[22].pitch, 1.553343f);
  EXPECT_EQ(g_seen[22].yaw, 0.5f);
}

TEST_F(AreaMap, MovementSoundStartsOnceAndStopsWhenIdle) {
  // The sound layer started by hand: its record, the assembly record and an entry for the sound.
  Snd_Reset();
  SndManage_ResetRecord();
  DF_SND2_Initialize();
  Sm->com_se_bank = 0;
  s_smartSs[67] = 1;
  Sm->calls_off = 1;  // refused on the first frames
  std::vector<uint16_t> pads = {LEFT, LEFT, LEFT, 0, 0, RIGHT};
  g_mapPads = {};
  open(pads);
  // Refused calls are asked again on every moving frame and never stopped.
  EXPECT_EQ(DF_SND2_CallCounts().loop, 4);
  EXPECT_EQ(DF_SND2_CallCounts().stop, 0);
  Sm->calls_off = 0;
  tqsdsynth_reset();
  tqsdsynthSystemStart();
  open(pads);
  EXPECT_EQ(DF_SND2_CallCounts().loop, 4 + 2);
  EXPECT_EQ(DF_SND2_CallCounts().stop, 2);
  EXPECT_EQ(g_erv[0].active, 0);
  tqsdsynth_reset();
  Snd_Reset();
}

TEST_F(AreaMap, DisplayListHoldsRevealedPlainModelsOnly) {
  for (int i = 0; i < MODELS; ++i) search(100.0f * float(i), i < MODELS / 2 ? 0 : 1, 1);
  g_map[1].pflags = 0x80;       // special
  g_map[2].disp_flags = 2;      // hidden
  g_map[3].kind = 4;            // not a map kind
  g_map[6].model_no = 2000;     // beyond the set
  // Each map model draws one object whose packet the walker knows by the model's number.
  alignas(16) static uint32_t packets[MODELS][4];
  alignas(16) static ObjectSt objs[MODELS];
  alignas(16) static OmdEntrySt tables[MODELS];
  alignas(16) static float mtx[4][4];
  dlw::Walker walker;
  for (int i = 0; i < MODELS; ++i) {
    objs[i] = ObjectSt{};
    objs[i].draw_mtx = &mtx;
    tables[i] = OmdEntrySt{};
    tables[i].packet = reinterpret_cast<uint8_t*>(packets[i]);
    tables[i].packets = 1;
    g_map[i].objects = &objs[i];
    g_map[i].obj_table = &tables[i];
    g_map[i].obj_num = g_map[i].obj_table_num = 1;
    walker.label(packets[i], "map" + std::to_string(i));
  }
  open({});
  const uint32_t* dl = DF_MkDL_GetBuffer();
  EXPECT_EQ(MapKickP, dl);
  const dlw::Walk w = walker.walk(dl);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(w.calls(), (std::vector<std::string>{"map0", "map4", "map5", "map7"}));
  // The view header (kind 3, its tag and 13 quadwords), then the four matrix uploads: a cnt tag
  // carrying the unpack, a ref tag of four quadwords; then each model's object matrix and packet;
  // a FLUSH, the second header (kind 2) and the ret close the list.
  const uint32_t* up = dl + 4 * 14;
  const uint32_t addr[4] = {0x000, 0x01C, 0x010, 0x00C};
  for (int u = 0; u < 4; ++u) {
    EXPECT_EQ(up[8 * u] >> 28, 1u);
    EXPECT_EQ(up[8 * u + 3], 0x6C040000u | addr[u]);
    EXPECT_EQ(up[8 * u + 4], 0x30000004u);
  }
  const auto unpacks = w.unpacks(0x004);
  ASSERT_EQ(unpacks.size(), 4u) << ::testing::PrintToString(w.trace());
  for (const dlw::Event* e : unpacks) EXPECT_TRUE(e->referenced);
  EXPECT_EQ(w.regs(0x42), (std::vector<uint64_t>{0x48, 0x64 | uint64_t(0x14) << 32}));
  std::vector<uint32_t> codes;
  for (const dlw::Event* e : w.of(dlw::Ev::Vif))
    if (e->code) codes.push_back(e->code);
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[codes.size() - 2], 0x11000000u);  // the FLUSH before the closing header
  EXPECT_EQ(codes.back(), 0x5100000Cu);
  EXPECT_EQ(dl[(w.end - gaddr(dl)) / 4 - 4] >> 28, 6u);  // ret
}

TEST_F(AreaMap, LabelsByKindOptionModelAndText) {
  alignas(16) static StModel hidden, shown;
  hidden = StModel{};
  hidden.disp_flags = 2;
  shown = StModel{};
  shown.pos[0] = 10.0f;
  MapAmapString[0] = {1, 1, 0, 0, nullptr, {}, {0, 0, 1000, 0}};      // TARGET, always
  MapAmapString[1] = {5, 1, 1, 0, nullptr, {}, {0, 0, 1000, 0}};      // POINT A, with option bit 1
  MapAmapString[2] = {6, 1, 0, 0, &hidden, {}, {0, 0, 1000, 0}};      // attached to a hidden model
  MapAmapString[3] = {7, 1, 0, 0, &shown, {}, {0, 0, 1000, 0}};       // POINT C
  MapAmapString[4] = {200, 1, 0, 0, nullptr, {}, {0, 0, 1000, 0}};    // unknown text
  MapAmapString[5] = {8, 0, 0, 0, nullptr, {}, {0, 0, 1000, 0}};      // inactive
  MapAmapString[AMAP_STRINGS - 1] = {9, 1, 0, 0, nullptr, {}, {0, 0, 1000, 0}};
  NowAmapString = 1000;  // clamped to the table
  // The texts of the map's first frame.
  auto names = [] { return g_textsAt.empty() ? std::vector<std::string>{} : g_textsAt[0]; };
  open({});
  EXPECT_EQ(names(), (std::vector<std::string>{"LOCATION NOW", "TARGET", "POINT C", "COOLING DEVICE"}));
  open({}, 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"LOCATION NOW", "TARGET", "POINT A", "POINT C", "COOLING DEVICE"}));
}

TEST_F(AreaMap, DrawStringDepthAndPlacement) {
  // Identity projection: GS x = 16 * world x, depth = 16 * world z.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) world_screen_matrix[i][j] = i == j ? 1.0f : 0.0f;
  const uint8_t c[4] = {1, 2, 3, 4};
  struct Case {
    float x, y, z;
    std::string text;  // empty: nothing drawn
    int lines;
  };
  for (const Case& k : {Case{2048, 2048, 0xFFFFF, "288 184 T", 1},
                        Case{2048, 2048, 0x100000, "", 0},
                        Case{2048 + 600, 2048, 0, "", 0},
                        Case{1760, 1936, 0, "0 -40 T", 1}}) {
    SCOPED_TRACE(k.x);
    rq_fresh_quiet();
    hud_text_font();
    const float p[4] = {k.x - 0.0f, k.y, k.z, 1};
    const uint32_t before = rq_record_verts(1);
    DF_AMAP_DrawString(p, c, "T");
    std::vector<std::string> want;
    if (!k.text.empty()) want.push_back(k.text);
    EXPECT_EQ((rq_record_verts(1) - before) / 2, uint32_t(k.lines));
    std::vector<std::string> got;
    for (const HudText& t : hud_texts()) {
      got.push_back(t.placed());
      EXPECT_EQ(t.rgba, 0x04030201u);  // the label's colour
    }
    EXPECT_EQ(got, want);
  }
}

TEST_F(AreaMap, SpriteMachinesAndLocateStages) {
  // A player off centre so that the guide lines have a way to go.
  open(std::vector<uint16_t>(120, 0));
  // 255 -> 0 on the first frame, then the guides walk, then the box shrinks by 20.
  EXPECT_EQ(g_seen[0].locate, 0);
  int boxFrame = -1;
  for (size_t f = 0; f < g_seen.size(); ++f)
    if (g_seen[f].locate == 2) {
      boxFrame = int(f);
      break;
    }
  ASSERT_GE(boxFrame, 1);
  EXPECT_EQ(g_seen[size_t(boxFrame)].box, 256);
  EXPECT_EQ(g_seen[size_t(boxFrame) + 1].box, 236);
  EXPECT_EQ(g_seen[size_t(boxFrame) + 12].box, 16);
  EXPECT_EQ(g_seen[size_t(boxFrame) + 12].locate, 3);
  // SPR5 on the box lines: fade in by 4, wait for stage 3, advance the stage, fade out and rest.
  const amap_spr_tag* box = DF_AMAP_GetSpr(30);
  EXPECT_EQ(box->state, 4);
  EXPECT_LE(box->col[3], 4);
  EXPECT_GT(g_seen.back().locate, 3);
  // SPR6 on the guide lines: faded out once the boxes advanced the stage.
  EXPECT_EQ(DF_AMAP_GetSpr(28)->state, 3);
  // SPR4 tinted once and took itself off.
  EXPECT_EQ(DF_AMAP_GetSpr(0)->func.get(), nullptr);
  EXPECT_EQ(DF_AMAP_GetSpr(0)->x, 0);
  EXPECT_EQ(DF_AMAP_GetSpr(1)->y, 408);
}

TEST_F(AreaMap, SetSprBoundsAndFunctions) {
  const int32_t c[4] = {128, 128, 128, 128};
  DF_AMAP_SetSpr(5, 2, 1, 2, 3, 4, 0, 0, 1, 1, c, 1, 1);
  EXPECT_EQ(DF_AMAP_GetSpr(5)->func.get(), reinterpret_cast<void*>(&DF_AMAP_SPR2));
  DF_AMAP_SetSpr(48, 2, 1, 2, 3, 4, 0, 0, 1, 1, c, 1, 1);  // no such slot: nothing written
  DF_AMAP_SetSpr(6, 9, 1, 2, 3, 4, 0, 0, 1, 1, c, 1, 1);
  EXPECT_EQ(DF_AMAP_GetSpr(6)->func.get(), nullptr);
  // SPR1 wraps its counter after 100.
  amap_spr_tag s{};
  s.counter = 100;
  DF_AMAP_SPR1(&s);
  EXPECT_EQ(s.counter, 0);
}

TEST_F(AreaMap, CompassGoesToTheRenderQueue) {
  open({});
  // Every frame's packet (DMA end tag, GIF tag, four vertices of three registers: 14 quadwords)
  // reaches the queue as a strip of four vertices, that is two triangles; the sprite slots go as
  // sprites.
  const RqRecList* l = yrbo_rq()->rec;
  uint32_t tri = 0, sprite = 0;
  for (uint32_t i = 0; i < l->count; ++i) {
    const RqRecHeader& h = reinterpret_cast<const RqRecHeader*>(l->headers.data)[i];
    if (h.type != RQ_REC_DRAW) continue;
    (h.cls == 2 ? tri : sprite) += h.nverts;
  }
  EXPECT_EQ(tri, 6u * g_seen.size());
  EXPECT_GT(sprite, 0u);
  EXPECT_EQ(sprite % 2, 0u);
}

TEST_F(AreaMap, UnknownStageTakesTheDefaultDistance) {
  s_sortie.stage = 5000;
  g_sortie.sortie = &s_sortie;
  open({});
  EXPECT_EQ(g_seen[0].dist, AMAP_DEFAULT_CAM_DIST);
}

}  // namespace
