// Scene labels and the menu background: the label stack and its delayed labels, the blend fades
// and their sync, the help overlay's freeze, and the background models' packets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "src/menu/mback.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj.h"
#include "src/menu/mpkt.h"
#include "src/menu/mview.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"
#include "tests/support/menu_view_data.h"
#include "tests/support/mmd_writer.h"

namespace {

using menufix::LowCopy;

// Sized for every packet area plus 256 spare bytes, and aligned because packets are read and
// written in whole quadwords.
alignas(256) uint8_t g_pkt[MPKT_AREAS * MPKT_AREA_BYTES + 256];
alignas(64) uint8_t g_mem[1024 * 1024];
alignas(64) uint8_t g_area[64 * 1024];
alignas(64) uint8_t g_models[sizeof(_stMModel) * MMODEL_POOL + 64];
alignas(64) uint8_t g_pool[sizeof(stMobj) * MOBJ_SLOTS];

class Background : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_MMM_Init();
    // The one-megabyte block is halved, so memory kinds 0 and 1 get 512 KB each and neither can
    // run into the other.
    DF_MMM_KindInit(0, g_mem, sizeof g_mem / 2);
    DF_MMM_KindInit(1, g_mem + sizeof g_mem / 2, sizeof g_mem / 2);
    DF_MMD_Init(g_area);
    DF_MMODEL_Init(g_models);
    DF_MOBJ_Init(g_pool);
    // Eight light sets, so that set 7, which the first model's packet refers to, lies inside the
    // entry. The packet test later swaps in an entry with four.
    data_ = std::make_unique<LowCopy>(menufix::menu_data_with({{MVIEW_LIGHT_ENTRY, menufix::light_entry(8)}}));
    table_ = std::make_unique<LowCopy>(menufix::mdata_block({mmdfix::mmd_file(mmdfix::minimal_mmd(1200)),
                                                             mmdfix::mmd_file(mmdfix::minimal_mmd(1201)),
                                                             mmdfix::mmd_file(mmdfix::minimal_mmd(1202))}));
    // Both pointers are set before the two inits below, because the light sets and the model files
    // are looked up through MenuMng at that time.
    MenuMng.menuData = data_->data();
    MenuMng.modelTable = table_->data();
    DF_MVIEW_Init();
    DF_MBACK_Init(1, 0);
  }
  void TearDown() override {
    // These globals point into data_, table_ and the static pools. data_ and table_ go away with
    // the fixture, so the pointers are cleared here and the next test cannot pick up a dead
    // address.
    MenuMng = {};
    MLightMng = nullptr;
    MMDTopp = nullptr;
    MMDReadTopp = MMDReadCurp = nullptr;
    MModelTopp = nullptr;
    MenuObjTopp = MenuObjEndp = nullptr;
    MPktCurrentp = nullptr;
    DF_MMM_Init();
  }
  // Background frames, with the pool's play pass that frees deleted objects.
  static void frames(int n) {
    // The object pass runs before DF_MBACK_Play, so a label the background deletes in one frame is
    // freed by the object pass of a later one.
    for (int i = 0; i < n; ++i) {
      DF_MMODEL_UpdateMatrix();
      DF_MOBJ_Play();
      DF_MBACK_Play();
      DF_MMODEL_Update();
    }
  }
  static int label_id(const stMobj* o) { return const_cast<stMobj*>(o)->as<stMobjString>()->id; }
  std::unique_ptr<LowCopy> data_, table_;
};

// The table holds files 1200, 1201 and 1202 in that order, so a model bound to the wrong slot
// shows up as a wrong id.
TEST_F(Background, InitBindsTheThreeModels) {
  for (int i = 0; i < MBACK_MODELS; ++i) {
    _stMModel* m = MBackMng.models[i];
    ASSERT_TRUE(m) << i;
    ASSERT_TRUE(m->slot) << i;
    EXPECT_EQ(m->slot->id, 1200 + i);
    EXPECT_EQ(m->alpha, 0x44u);
    EXPECT_FLOAT_EQ(m->rot[1], 3.1415927f);
  }
  EXPECT_EQ(MBackMng.draw, 1);
  EXPECT_EQ(MBackMng.depth, 0);
}

TEST_F(Background, LabelAppearsSixFramesAfterItsPushAtPriorityThree) {
  DF_MBACK_PushSceneLabel(5);
  // Five frames and then one more pin the delay from both sides: a label shown a frame early fails
  // the first check, a frame late the second.
  frames(5);
  EXPECT_FALSE(MBackMng.current);
  frames(1);
  stMobj* label = MBackMng.current;
  ASSERT_TRUE(label);
  EXPECT_EQ(label_id(label), 103805);
  // The priority is a bit field inside flags, so it is masked out first and then shifted down to a
  // plain number.
  EXPECT_EQ((label->flags & MOBJ_PRIO) >> MOBJ_PRIO_SHIFT, 3);
}

TEST_F(Background, SameLabelOnTopChangesOnlyTheDepth) {
  DF_MBACK_PushSceneLabel(5);
  frames(6);
  stMobj* shown = MBackMng.current;
  DF_MBACK_PushSceneLabel(5);
  EXPECT_EQ(MBackMng.depth, 2);
  // No pending label means the second push queued nothing; it only raised the depth from 1 to 2.
  EXPECT_EQ(MBackMng.pending, 0);
  DF_MBACK_PopSceneLabel();
  EXPECT_EQ(MBackMng.depth, 1);
  // Ten frames are more than the six a label needs, so one queued by mistake on the push or the
  // pop would have replaced the shown object by now.
  frames(10);
  EXPECT_EQ(MBackMng.current.get(), shown) << "nothing new on the push nor on its pop";
  EXPECT_FALSE(MBackMng.previous);
}

TEST_F(Background, LabelZeroFadesTheShownLabelOutAndShowsNothing) {
  DF_MBACK_PushSceneLabel(5);
  frames(6);
  // The raw pointer is kept because current is cleared by the next push. The object lies in the
  // static pool, so its flags can still be read after it is freed.
  stMobj* shown = MBackMng.current;
  DF_MBACK_PushSceneLabel(0);
  EXPECT_EQ(MBackMng.previous.get(), shown);
  EXPECT_FALSE(MBackMng.current);
  EXPECT_EQ(MBackMng.pending, 0);
  frames(10);
  EXPECT_FALSE(MBackMng.current);
  EXPECT_FALSE(MBackMng.previous) << "the faded label is let go";
  EXPECT_EQ(shown->flags & MOBJ_USED, 0) << "and freed by the pool";
  // Popping back to 5 brings it again.
  DF_MBACK_PopSceneLabel();
  // The label uncovered by a pop waits the same six frames as a pushed one.
  frames(6);
  ASSERT_TRUE(MBackMng.current);
  EXPECT_EQ(label_id(MBackMng.current), 103805);
}

TEST_F(Background, StackLimits) {
  // Depth 0 stands for label 0 at the bottom, so push number i lands in labels[i] and the 31st
  // fills index 31.
  for (int i = 1; i <= 31; ++i) DF_MBACK_PushSceneLabel(i);
  EXPECT_EQ(MBackMng.depth, 31);
  DF_MBACK_PushSceneLabel(99);
  EXPECT_EQ(MBackMng.depth, 31) << "a 32nd push is ignored";
  // The entry on top still holds 31, so the refused push did not write 99 over it.
  EXPECT_EQ(MBackMng.labels[31], 31);
  for (int i = 0; i < 31; ++i) DF_MBACK_PopSceneLabel();
  EXPECT_EQ(MBackMng.depth, 0);
  DF_MBACK_PopSceneLabel();
  EXPECT_EQ(MBackMng.depth, 0) << "a pop at depth 0 is ignored";
  EXPECT_EQ(MBackMng.pending, 0) << "back on label 0: nothing to show";
}

TEST_F(Background, FadesAndSync) {
  // The boot's fade only counts its seven frames.
  EXPECT_EQ(DF_MBACK_Sync(), 0);
  // Seven frames count and the eighth closes the fade, the same pattern the fade-in below follows.
  frames(8);
  EXPECT_EQ(DF_MBACK_Sync(), 1);
  EXPECT_FLOAT_EQ(MBackMng.blend[0], 0.0f);

  DF_MBACK_SetFadeInQV();
  frames(1);
  EXPECT_FLOAT_EQ(MBackMng.blend[1], 1.0f / 7.0f);
  EXPECT_FLOAT_EQ(MBackMng.models[1]->param[2], 1.0f / 7.0f) << "written into the model";
  // One frame gave 1/7, so these six bring the count to seven. The fade still reports busy until
  // the frame after that.
  frames(6);
  EXPECT_EQ(DF_MBACK_Sync(), 0);
  frames(1);
  EXPECT_EQ(DF_MBACK_Sync(), 1);
  EXPECT_FLOAT_EQ(MBackMng.blend[2], 1.0f);

  DF_MBACK_SetFadeOutQV();
  // Sync is asked before each frame, so it has to say busy through fifteen of them. The sixteenth,
  // below, turns the state to faded out.
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(DF_MBACK_Sync(), 0) << i;
    frames(1);
  }
  EXPECT_EQ(MBackMng.fadeState, MBACK_FADING_OUT);
  frames(1);
  EXPECT_EQ(MBackMng.fadeState, MBACK_FADED_OUT);
  EXPECT_EQ(DF_MBACK_Sync(), 1);
  EXPECT_FLOAT_EQ(MBackMng.blend[0], 0.0f);
}

TEST_F(Background, HelpOverlayFreezesModelsAndLabels) {
  frames(1);
  const float turn = MBackMng.models[0]->rot[2];
  EXPECT_FLOAT_EQ(turn, 0.001f);
  MenuMng.helpMode = 1;
  DF_MBACK_PushSceneLabel(7);
  // Twelve frames are twice the label delay, so a countdown that ran on under the overlay would
  // have shown label 7.
  frames(12);
  EXPECT_FALSE(MBackMng.current);
  EXPECT_FLOAT_EQ(MBackMng.models[0]->rot[2], turn);
  EXPECT_FLOAT_EQ(MBackMng.models[1]->rot[2], 0.0f) << "only model 0 turns";
  MenuMng.helpMode = 0;
  // With the overlay gone the full delay of six frames still has to pass, and model 0 turns by six
  // steps of 0.001 from where it stopped.
  frames(6);
  EXPECT_TRUE(MBackMng.current);
  EXPECT_FLOAT_EQ(MBackMng.models[0]->rot[2], turn + 6 * 0.001f);
}

// Copies the four bytes instead of casting the pointer, which keeps the read free of alignment and
// aliasing rules.
uint32_t w32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

TEST_F(Background, PacketsWithTheClutReloadAndLightSets) {
  DF_MPKT_Init(g_pkt);
  frames(1);
  // The packet is whatever lies between the write pointer before and after the call. Setting the
  // pointer back to start, as done below, builds the next packet over this one.
  auto* start = static_cast<uint8_t*>(MPktCurrentp.get());
  DF_MBACK_MakeVu1Packet();
  auto* end = static_cast<uint8_t*>(MPktCurrentp.get());
  // Two TEX0_1 writes before each model's packet, and each model's light colours by reference.
  std::vector<uint32_t> lights;
  int tex0 = 0;
  // Packets are laid out in 16-byte quadwords. For a register write the register number sits at
  // byte 8 and the value in the first eight bytes.
  for (uint8_t* q = start; q < end; q += 16) {
    if (w32(q + 8) == 0x06 && w32(q) == 0x45304000u) {
      // The two values of a pair differ in their upper word, and the parity of the running count
      // tells which one is due.
      EXPECT_EQ(w32(q + 4), tex0 % 2 == 0 ? 0x40000000u : 0x60000000u);
      ++tex0;
    }
    // The match is on the last word of one quadword; the address of the colours is word 1 of the
    // next, hence 20 bytes from q.
    if (w32(q + 12) == 0x6C040010u) lights.push_back(w32(q + 20));
  }
  EXPECT_EQ(tex0, 3 * 4) << "the pair, then the model packet's own TEX0_1 pair";
  // The entry starts with 16 bytes of header, its sets are 128 bytes apart and the colours begin
  // 64 bytes into a set, so set n has them at base + 128 * n.
  const uint32_t base = gaddr(MLightMng.get()) + 16 + 64;
  EXPECT_EQ(lights, (std::vector<uint32_t>{base + 128 * 7, base + 128 * 3, base + 128 * 3}));

  // Light data with fewer sets: set 7 is not read past the entry.
  data_ = std::make_unique<LowCopy>(menufix::menu_data_with({{MVIEW_LIGHT_ENTRY, menufix::light_entry(4)}}));
  MenuMng.menuData = data_->data();
  // The set count is taken from the entry at init, so replacing menuData has no effect until this
  // runs again.
  DF_MVIEW_Init();
  EXPECT_EQ(MLightSetCount, 4);
  MPktCurrentp = start;
  DF_MBACK_MakeVu1Packet();
  // Four sets end at 16 + 4 * 128 = 528 bytes, while set 7 would begin at 16 + 7 * 128 = 912.
  const uint32_t entry_end = gaddr(MLightMng.get()) + 16 + 4 * 128;
  const uint32_t base4 = gaddr(MLightMng.get()) + 16 + 64;
  lights.clear();
  for (uint8_t* q = start; q < static_cast<uint8_t*>(MPktCurrentp.get()); q += 16)
    if (w32(q + 12) == 0x6C040010u) lights.push_back(w32(q + 20));
  ASSERT_EQ(lights.size(), 3u);
  EXPECT_TRUE(lights[0] < gaddr(MLightMng.get()) || lights[0] >= entry_end) << "unlit instead";
  // Set 3 is the last of the four, so the second model keeps its lighting with the shorter entry.
  EXPECT_EQ(lights[1], base4 + 128 * 3);

  MPktCurrentp = start;
  DF_MBACK_SetDraw(2);
  DF_MBACK_MakeVu1Packet();
  EXPECT_EQ(MPktCurrentp.get(), start) << "draw off";
}

}  // namespace
