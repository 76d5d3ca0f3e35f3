// Menu mech drawing: fades, stand positions, shadow strength, the models' packet order and the
// emblem upload.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/plat/gptr.h"
#include "src/menu/emb.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpkt.h"
#include "src/menu/mview.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"
#include "tests/support/menu_view_data.h"
#include "tests/support/mmd_writer.h"

namespace {

using menufix::LowCopy;
using namespace mmdfix;

alignas(256) uint8_t g_pkt[MPKT_AREAS * MPKT_AREA_BYTES + 256];
alignas(64) uint8_t g_mem[3 * 256 * 1024];
alignas(64) uint8_t g_area[64 * 1024];
alignas(64) uint8_t g_models[sizeof(_stMModel) * MMODEL_POOL + 64];
alignas(64) stMenuRK g_rk[6];

// The menu managers are rebuilt over static buffers for each test. TearDown clears the global
// pointers, because the menu data and the model files belong to the fixture and are freed with it.
class MechDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    MenuMng = {};
    std::memset(g_rk, 0, sizeof g_rk);
    DF_MMM_Init();
    // Each of the three kinds gets its own 256 KB of g_mem.
    for (int k = 0; k < 3; ++k) DF_MMM_KindInit(k, g_mem + 256 * 1024 * k, 256 * 1024);
    DF_MMD_Init(g_area);
    DF_MMODEL_Init(g_models);
    DF_MPKT_Init(g_pkt);
    // The light entry has to be in MenuMng.menuData before DF_MVIEW_Init runs, and data_ keeps it
    // alive afterwards.
    data_ = std::make_unique<LowCopy>(menufix::menu_data_with({{MVIEW_LIGHT_ENTRY, menufix::light_entry(8)}}));
    MenuMng.menuData = data_->data();
    DF_MVIEW_Init();
    for (int i = 0; i < 6; ++i) {
      // Three mechs per player: index 2 is player 0 in slot 2, index 4 is player 1 in slot 1.
      g_rk[i].slot = int16_t(i % 3);
      g_rk[i].player = uint8_t(i / 3);
      M_RKp[i] = &g_rk[i];
    }
  }
  void TearDown() override {
    DF_M_RK_Clear();
    MenuMng = {};
    MLightMng = nullptr;
    MMDTopp = nullptr;
    MMDReadTopp = MMDReadCurp = nullptr;
    MModelTopp = nullptr;
    MPktCurrentp = nullptr;
    DF_MMM_Init();
  }
  // A bound part model of one object.
  _stMModel* model(int id) {
    stMMDSlot* s = DF_MMD_GetNewMMD(nullptr);
    // files_ owns the copy because the slot is given a bare pointer. Holding it through unique_ptr
    // keeps that address valid when the vector grows.
    files_.emplace_back(std::make_unique<LowCopy>(mmd_file(minimal_mmd(0))));
    DF_MMD_SetData(s, 1, id, files_.back()->data());
    _stMModel* m = DF_MMODEL_GetNewModel(nullptr);
    const float zero[4] = {0, 0, 0, 1}, one[4] = {1, 1, 1, 1};
    DF_MMODEL_SetData(m, s, zero, zero, one);
    // A model without this flag is not counted as drawn, and the shadow test below clears it for
    // that reason.
    m->flags |= MMODEL_VISIBLE;
    return m;
  }
  std::unique_ptr<LowCopy> data_;
  std::vector<std::unique_ptr<LowCopy>> files_;
};

// Copies the packet between two positions of MPktCurrentp as 32-bit words, the end excluded.
std::vector<uint32_t> words(const void* from, const void* to) {
  const auto* a = static_cast<const uint32_t*>(from);
  return {a, static_cast<const uint32_t*>(to)};
}

TEST_F(MechDrawing, FadeInReachesFullOnItsLastFrameAndEndsOnTheNext) {
  stMenuRK* m = &g_rk[0];
  DF_M_RK_SetFadeIn(m, 10, 0.5f);
  // Frame n gives 128 * n / 10 rounded down: frame 1 is 12.8, so 12, and frame 6 is 76.8, so 76.
  const int want[10] = {12, 25, 38, 51, 64, 76, 89, 102, 115, 128};
  for (int n = 0; n < 10; ++n) {
    m->frameFn(m);
    EXPECT_EQ(m->bright, want[n]) << "frame " << n + 1;
    EXPECT_EQ(m->fadeState, M_RK_FADING_IN);
  }
  // The third argument is a step along z per frame: 10 * 0.5 = 5.
  EXPECT_FLOAT_EQ(m->pos[2], 5.0f) << "the drift of ten frames";
  // The fade ends one call after full brightness. That call changes the state and hands frameFn
  // back to the basic routine.
  m->frameFn(m);
  EXPECT_EQ(m->bright, 128);
  EXPECT_EQ(m->fadeState, M_RK_FADED_IN);
  EXPECT_EQ(m->frameFn.get(), &__OneRK_PlayBasic);

  // Out from full over 4 frames; a reading mech or the exit state 12 holds the fade.
  DF_M_RK_SetFadeOut(m, 4, 0.0f);
  // The two conditions are tried one at a time, first the reading flag and then the exit state.
  // Each call must leave fadeCount at 0.
  m->flags |= M_RK_READING;
  m->frameFn(m);
  MenuMng.exitState = 12;
  m->flags &= uint8_t(~M_RK_READING);
  m->frameFn(m);
  EXPECT_EQ(m->fadeCount, 0);
  MenuMng.exitState = 0;
  // Four frames of fading and one more call to end it.
  for (int n = 0; n < 5; ++n) m->frameFn(m);
  EXPECT_EQ(m->bright, 0);
  EXPECT_EQ(m->fadeState, M_RK_STEADY);
}

TEST_F(MechDrawing, StandPositions) {
  // Stands are 15 apart on z, so z is 15 * (stand + t), and 2 + 0.5 gives 37.5. Three stands make
  // a ring of 45: with wrap, 37.5 becomes -7.5 and -7.5 becomes 37.5, while 12 is left as it is.
  struct Case {
    int stand;
    float t;
    int wrap;
    float z;
  } const cases[] = {{0, 0.0f, 0, 0.0f},   {1, 0.0f, 0, 15.0f},  {2, 0.5f, 0, 37.5f}, {2, 0.5f, 1, -7.5f},
                     {0, -0.5f, 0, -7.5f}, {0, -0.5f, 1, 37.5f}, {1, -0.2f, 1, 12.0f}};
  stMenuRK* m = &g_rk[0];
  for (const Case& c : cases) {
    // The turning flag and a wrong angle are set again for each case, to show that placing a mech
    // stops its turn and faces it to pi.
    m->flags = M_RK_TURNING;
    m->rot[1] = 1.0f;
    DF_M_RK_QVSetCirclePos(m, c.stand, 0, c.t, c.wrap);
    EXPECT_FLOAT_EQ(m->pos[2], c.z) << c.stand << " " << c.t << " " << c.wrap;
    EXPECT_FLOAT_EQ(m->pos[3], 1.0f);
    EXPECT_FLOAT_EQ(m->rot[1], 3.14159265f);
    EXPECT_EQ(m->flags & M_RK_TURNING, 0);
  }
  // The plain form never wraps and leaves the held mech's turn.
  DF_M_RK_SetCirclePos(m, 2, 0, 0.5f);
  EXPECT_FLOAT_EQ(m->pos[2], 37.5f);
  m->rot[1] = 1.0f;
  // For the held mech the angle stays at 1.0 instead of being set to pi.
  mrm_set_held_mech(m);
  DF_M_RK_SetCirclePos(m, 1, 0, 0.0f);
  EXPECT_FLOAT_EQ(m->rot[1], 1.0f);
  mrm_set_held_mech(nullptr);
}

TEST_F(MechDrawing, ShadowStrengthFallsWithDistance) {
  // The values follow 4 * bright / 128 * (1 - z / 28), never below 0. At z 14 that is 2, at 40 it
  // is held at 0, and at -28, nearer than the origin, it grows to 8.
  struct Case {
    int bright;
    float z;
    int alpha;
  } const cases[] = {{128, 0.0f, 4}, {128, 14.0f, 2}, {128, 28.0f, 0}, {128, 40.0f, 0}, {64, 0.0f, 2}, {128, -28.0f, 8}};
  stMenuRK* m = &g_rk[0];
  m->flags = M_RK_VISIBLE;
  m->drawModel[M_RK_CORE] = model(1001);
  for (const Case& c : cases) {
    m->bright = uint8_t(c.bright);
    m->pos[2] = c.z;
    DF_M_RK_DrawShadow();
    EXPECT_EQ(m->shadowAlpha, c.alpha) << c.bright << " " << c.z;
  }
  // Without a drawn core no shadow is worked out.
  m->drawModel[M_RK_CORE]->flags &= uint16_t(~MMODEL_VISIBLE);
  // 77 is a value the routine would not produce here, so finding it again shows the field was not
  // written.
  m->shadowAlpha = 77;
  DF_M_RK_DrawShadow();
  EXPECT_EQ(m->shadowAlpha, 77);
}

TEST_F(MechDrawing, HighlightedModelsGoLastAndASingleModelSetsTex0First) {
  stMenuRK* m = &g_rk[0];
  m->flags = M_RK_VISIBLE;
  m->bright = 128;
  _stMModel* head = model(1);
  _stMModel* core = model(1001);
  _stMModel* legs = model(3001);
  // The highlighted core has to move behind the legs, giving head, legs, core.
  core->flags |= MMODEL_DRAW_SELECTED;
  m->model[M_RK_HEAD] = m->drawModel[M_RK_HEAD] = head;
  m->model[M_RK_CORE] = m->drawModel[M_RK_CORE] = core;
  m->model[M_RK_LEGS] = m->drawModel[M_RK_LEGS] = legs;
  // Each model has its own copy of the file, so the address of its first chunks identifies it
  // inside the packet.
  auto call_of = [](const _stMModel* x) { return x->objects[0].draw[0].chunks.addr; };
  // Lists the models in the order their addresses occur. A model drawn twice would appear twice
  // and fail the comparison.
  auto order = [&](const std::vector<uint32_t>& w) {
    std::vector<uint32_t> seen;
    for (uint32_t v : w)
      for (const _stMModel* x : {head, core, legs})
        if (v == call_of(x)) seen.push_back(v);
    return seen;
  };
  void* start = MPktCurrentp;
  // The result is the number of models put into the packet: 3 here, then 1, then 0.
  EXPECT_EQ(DF_M_RK_OneRKMakeVu1Packet(m, 0), 3);
  EXPECT_EQ(order(words(start, MPktCurrentp)),
            (std::vector<uint32_t>{call_of(head), call_of(legs), call_of(core)}));
  auto has_tex0 = [](const std::vector<uint32_t>& w) {
    // Written as i + 2 < size, since size - 2 would wrap around for a packet of fewer than two
    // words.
    for (size_t i = 0; i + 2 < w.size(); ++i)
      if (w[i] == 0x01400000u && w[i + 1] == 0x80000000u && w[i + 2] == 6) return true;
    return false;
  };
  EXPECT_FALSE(has_tex0(words(start, MPktCurrentp)));

  m->drawModel[M_RK_HEAD] = m->drawModel[M_RK_LEGS] = nullptr;
  m->model[M_RK_HEAD] = m->model[M_RK_LEGS] = nullptr;
  start = MPktCurrentp;
  EXPECT_EQ(DF_M_RK_OneRKMakeVu1Packet(m, 0), 1);
  EXPECT_TRUE(has_tex0(words(start, MPktCurrentp)));

  // Nothing for an invisible or dark mech.
  m->bright = 0;
  start = MPktCurrentp;
  EXPECT_EQ(DF_M_RK_OneRKMakeVu1Packet(m, 0), 0);
  EXPECT_EQ(MPktCurrentp.get(), start);
}

TEST_F(MechDrawing, EmblemUploadPerPlayerWithAVisibleMech) {
  // The accessor returns a reference to a global that the fixture does not restore, so the test
  // sets it back to 0 at its end.
  mrm_emblem_player() = 1;
  DF_EMB_Init(EmblemTM2[1], EmblemSTM2[1]);
  const uint32_t marker = 0xE1B1E1B1u;
  // The marker replaces the first four pixels, so counting it in the packet counts the pixel
  // uploads.
  std::memcpy(EmblemTM2[1] + EMBLEM_HEADER_BYTES, &marker, 4);
  auto find = [](const std::vector<uint32_t>& w, uint32_t lo, uint32_t hi) {
    for (size_t i = 0; i + 1 < w.size(); ++i)
      if (w[i] == lo && w[i + 1] == hi) return int(i);
    return -1;
  };
  // Uploads go by player, not by mech: 0 and 2 both belong to player 0 and need one, 2 and 4
  // belong to two players and need two. The marker is in image 1 alone, so both uploads take that
  // image.
  struct Case {
    std::vector<int> visible;
    int uploads;
  } const cases[] = {{{}, 0}, {{1}, 1}, {{0, 2}, 1}, {{2, 4}, 2}};
  for (const Case& c : cases) {
    for (auto& r : g_rk) r.flags = 0;
    for (int i : c.visible) g_rk[i].flags = M_RK_VISIBLE;
    void* start = MPktCurrentp;
    // The result is 1 even with no visible mech, since the CLUT reloads are written anyway.
    EXPECT_EQ(DF_M_RK_MakeEmbPacket(), 1);
    const std::vector<uint32_t> w = words(start, MPktCurrentp);
    int uploads = 0, first = -1;
    for (size_t i = 0; i < w.size(); ++i)
      if (w[i] == marker) {
        ++uploads;
        if (first < 0) first = int(i);
      }
    EXPECT_EQ(uploads, c.uploads) << c.visible.size();
    // Both CLUT reloads come first.
    const int reload1 = find(w, 0x45304000u, 0x40000000u), reload2 = find(w, 0x45304000u, 0x60000000u);
    EXPECT_GE(reload1, 0);
    EXPECT_GT(reload2, reload1);
    if (first >= 0) {
      EXPECT_GT(first, reload2);
    }
  }
  // TEX0 lies at byte 16 of the header, with the texture base in its low 14 bits and the CLUT base
  // in the 14 bits from bit 37. The call changes the header in EmblemTM2 itself.
  uint64_t tex0;
  std::memcpy(&tex0, EmblemTM2[1] + 16, 8);
  EXPECT_EQ(tex0 & 0x3FFF, uint64_t(EMBLEM_MENU_TBP)) << "rewritten for the mech models";
  EXPECT_EQ((tex0 >> 37) & 0x3FFF, uint64_t(EMBLEM_CBP));

  // In exit state 12 the call returns 0 and leaves out even the CLUT reloads, so the packet
  // pointer stays put.
  MenuMng.exitState = 12;
  void* start = MPktCurrentp;
  EXPECT_EQ(DF_M_RK_MakeEmbPacket(), 0);
  EXPECT_EQ(MPktCurrentp.get(), start);
  mrm_emblem_player() = 0;
}

}  // namespace
