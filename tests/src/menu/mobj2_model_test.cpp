// Icon models, icon-model lists and model windows on written MMD data: the layers built and their
// registers, selection, an empty layer through every operation, the list's cursor, and the slides
// of a model window (and a change in place for a direction without a slide).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj2.h"
#include "src/menu/mpkt.h"
#include "src/menu/mview.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"
#include "tests/support/menu_view_data.h"
#include "tests/support/mmd_writer.h"

namespace {

using menufix::LowCopy;
using namespace mmdfix;

// The tests build compound menu objects (an icon of stacked models, a list of such icons, a window
// around one model) and check them through their kind views and the model pool. The fixture gives
// the menu managers these static buffers, then points MenuMng at data and a model table written
// for the test. Control goes through a constructor, a setter, and then either the object's own
// play callback or DF_MOBJ_Play for the whole pool. The buffers outlive each test, so state is
// rebuilt in SetUp and the global pointers are cleared in TearDown.
alignas(256) uint8_t g_pkt[MPKT_AREAS * MPKT_AREA_BYTES + 256];
alignas(64) uint8_t g_mem[3 * 512 * 1024];
alignas(64) uint8_t g_area[64 * 1024];
alignas(64) uint8_t g_models[sizeof(_stMModel) * MMODEL_POOL + 64];
alignas(64) uint8_t g_pool[sizeof(stMobj) * MOBJ_SLOTS];
int32_t g_cursor;  // a global: the list keeps a 32-bit pointer to it

class ModelCompound : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_MMM_Init();
    // Each kind gets its own 512 KiB slice of g_mem. The last one starts at 1 MiB and ends exactly
    // at the end of the array, so another kind needs a larger g_mem.
    for (int k = 0; k < 3; ++k) DF_MMM_KindInit(k, g_mem + 512 * 1024 * k, 512 * 1024);
    DF_MMD_Init(g_area);
    DF_MMODEL_Init(g_models);
    DF_MOBJ_Init(g_pool);
    DF_MPKT_Init(g_pkt);
    // MenuMng keeps plain pointers into these copies, so they are fixture members rather than
    // locals of SetUp.
    data_ = std::make_unique<LowCopy>(menufix::menu_data_with({{MVIEW_LIGHT_ENTRY, menufix::light_entry(8)}}));
    std::vector<std::optional<std::string>> files = {mmd_file(minimal_mmd(160)), mmd_file(minimal_mmd(161)),
                                                     mmd_file(minimal_mmd(162))};
    // With the three files above this makes ten. The numbers must cover what the tests ask for:
    // the icon list counts up from 303 to 305.
    for (int n = 300; n <= 306; ++n) files.push_back(mmd_file(minimal_mmd(uint32_t(n))));
    table_ = std::make_unique<LowCopy>(menufix::mdata_block(files));
    MenuMng.menuData = data_->data();
    MenuMng.modelTable = table_->data();
    DF_MVIEW_Init();
    DF_MMD_SetGeneralMMD();
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so MenuMng lets go of the two blocks while
    // they still exist.
    MenuMng = {};
    MLightMng = nullptr;
    MMDTopp = nullptr;
    MMDReadTopp = MMDReadCurp = nullptr;
    MModelTopp = nullptr;
    MenuObjTopp = MenuObjEndp = nullptr;
    MPktCurrentp = nullptr;
    DF_MMM_Init();
  }
  // A model flagged as deleted is not counted even while its used flag is still set, so the count
  // drops as soon as a delete is marked.
  static int models_in_use() {
    int n = 0;
    for (int i = 0; i < MMODEL_POOL; ++i) n += (MModelTopp.get()[i].flags & MMODEL_USED) && !(MModelTopp.get()[i].flags & MMODEL_DELETED);
    return n;
  }
  static stMobjIconModel* icon(stMobj* o) { return o->as<stMobjIconModel>(); }
  static stMobjModel* model(stMobj* o) { return o->as<stMobjModel>(); }
  // This calls the callback of one object, without a null check. Other objects move on only as far
  // as that callback moves them; DF_MOBJ_Play is used where the pool's order matters.
  static void play(stMobj* o, int n = 1) {
    for (int i = 0; i < n; ++i) o->play.get()(o);
  }
  std::unique_ptr<LowCopy> data_, table_;
};

// The index is the layer. The -1 leaves layer 2 without a model, so each operation below also has
// to cope with a null layer.
const int32_t k_numbers[5] = {300, 301, -1, 303, 304};
const stMobj2Placement k_place{{1, 2, 3, 1}, {0, 0.5f, 0, 0}};

TEST_F(ModelCompound, IconLayersRegistersSelectionAndAnEmptyLayer) {
  stMobj* o = DF_MOBJ2_NewIconModel(nullptr, 0, &k_place, nullptr, 0, k_numbers, 0);
  ASSERT_NE(o, nullptr);
  stMobjIconModel* ic = icon(o);
  // Layers 2 and 4 are left out because neither has a model yet: 2 has no object number, and 4 is
  // filled only while the icon is selected.
  const struct {
    int layer;
    uint64_t alpha, test;
  } regs[] = {{0, 0x48, 0x30000}, {1, 0x44, 0x30000}, {3, 0x48, 0x30000}};
  for (const auto& r : regs) {
    _stMModel* m = ic->layer[r.layer];
    ASSERT_NE(m, nullptr) << r.layer;
    EXPECT_EQ(m->alpha, r.alpha) << r.layer;
    EXPECT_EQ(m->test, r.test) << r.layer;
    EXPECT_EQ(m->slot.get()->id, k_numbers[r.layer]);
    EXPECT_FLOAT_EQ(m->pos[2], 3.0f);
    EXPECT_FLOAT_EQ(m->scale[0], 1.0f) << "no scales given";
  }
  EXPECT_EQ(ic->layer[2], nullptr) << "object number -1";
  EXPECT_EQ(ic->layer[4], nullptr);
  EXPECT_EQ(models_in_use(), 3);

  DF_MOBJ2_SelectIconModel(o, 1);
  _stMModel* hi = ic->layer[4];
  ASSERT_NE(hi, nullptr);
  EXPECT_EQ(hi->alpha, 0x48u);
  EXPECT_EQ(hi->test, 0x30000u);
  // The same selection again must keep the model already in layer 4. A rebuild would show as a
  // different pointer or as a fifth model in use.
  DF_MOBJ2_SelectIconModel(o, 1);
  EXPECT_EQ(ic->layer[4].get(), hi);
  EXPECT_EQ(models_in_use(), 4) << "selecting twice builds nothing";

  // The new place must reach the selection model as well, which is why hi is checked for x = 7
  // further down.
  const stMobj2Placement moved{{7, 8, 9, 1}, {0, 0, 0, 0}};
  DF_MOBJ2_SetIconModelLocate(o, &moved);
  DF_MOBJ2_SetIconModelFadeIn(o);
  std::vector<float> blend;
  // The blend rises by a sixth per call and is full on the sixth. The seventh call is there for
  // the change of state to stable.
  for (int i = 0; i < 7; ++i) {
    play(o);
    blend.push_back(ic->layer[0].get()->param[2]);
  }
  EXPECT_FLOAT_EQ(blend[0], 1.0f / 6);
  EXPECT_FLOAT_EQ(blend[5], 1.0f);
  EXPECT_EQ(o->state, MOBJ_STABLE);
  EXPECT_FLOAT_EQ(hi->pos[0], 7.0f);
  EXPECT_EQ(ic->layer[2], nullptr);

  DF_MOBJ2_SelectIconModel(o, 0);
  EXPECT_EQ(ic->layer[4], nullptr);
  // The pointer kept in hi can still be read after the deselect, because the entry lies in the
  // static pool and is only flagged.
  EXPECT_TRUE(hi->flags & MMODEL_DELETED);
  DF_MOBJ2_DeleteIconModel(o);
  play(o);
  EXPECT_TRUE(o->flags & MOBJ_DELETE);
  EXPECT_EQ(models_in_use(), 0);
}

TEST_F(ModelCompound, ListFollowsItsCursorInAndOutOfRange) {
  // The reference names the global, so &cursor below is the address of g_cursor. It is set to 0
  // first because the global keeps its value between tests.
  int32_t& cursor = g_cursor;
  cursor = 0;
  const stMobj2Placement places[3] = {k_place, k_place, k_place};
  stMobj* l = DF_MOBJ2_NewIcnMdlList(nullptr, 3, 0, places, nullptr, nullptr, k_numbers, &cursor);
  ASSERT_NE(l, nullptr);
  stMobjIcnMdlList* v = l->as<stMobjIcnMdlList>();
  ASSERT_EQ(v->count, 3);
  std::vector<int> third;
  for (int i = 0; i < 3; ++i) third.push_back(icon(v->icon[i])->layer[3].get()->slot.get()->id);
  EXPECT_EQ(third, (std::vector<int>{303, 304, 305})) << "the fourth number rises per icon";
  // The flags are read afresh on each call, so the same lambda serves before and after every
  // cursor change.
  auto selected = [&] {
    std::vector<int> s;
    for (int i = 0; i < 3; ++i) s.push_back(icon(v->icon[i])->selected);
    return s;
  };
  EXPECT_EQ(selected(), (std::vector<int>{1, 0, 0}));
  cursor = 5;
  // The list holds the cursor's address, so writing the variable and playing the list once is
  // enough to move the selection; no setter is called.
  play(l);
  EXPECT_EQ(selected(), (std::vector<int>{0, 0, 0})) << "out of range: none";
  cursor = 2;
  play(l);
  EXPECT_EQ(selected(), (std::vector<int>{0, 0, 1}));

  // Packets: a FLUSHA, then layer by layer the packets of every icon's model of that layer.
  uint8_t* start = static_cast<uint8_t*>(MPktCurrentp.get());
  // The packet writer advances MPktCurrentp, so the pointer before and after the call bounds what
  // the list wrote.
  __PktIcnMdlList(l);
  uint8_t* end = static_cast<uint8_t*>(MPktCurrentp.get());
  EXPECT_GT(end, start + 32);
  uint32_t vif[4];
  // The header is 32 bytes: 16 of DMA tag and 16 of VIF words. The model packets therefore start
  // at start + 32.
  std::memcpy(vif, start + 16, 16);  // after the DMA tag
  EXPECT_EQ(vif[3], 0x13000000u);
  // The bytes must be copied before the loop below, which builds the expected packets over the
  // same memory. Using the same addresses also keeps any address inside a packet equal.
  const std::vector<uint8_t> written(start, end);
  std::vector<int> order;
  void* p = start + 32;
  // Layer is the outer loop: 300 three times, 301 three times, nothing for layer 2, then 303, 304
  // and 305. Layer 4 adds a single 304, since only the icon at index 2 is selected.
  for (int layer = 0; layer < MOBJ2_ICON_LAYERS; ++layer)
    for (int i = 0; i < 3; ++i)
      if (_stMModel* m = icon(v->icon[i])->layer[layer]) {
        order.push_back(m->slot.get()->id);
        p = DF_MMODEL_MakeVu1PacketRK(p, m, nullptr, 3);
      }
  EXPECT_EQ(p, end) << "nothing else written";
  EXPECT_TRUE(std::equal(written.begin(), written.end(), start)) << "in this order";
  EXPECT_EQ(order, (std::vector<int>{300, 300, 300, 301, 301, 301, 303, 304, 305, 304}));

  DF_MOBJ2_SetIcnMdlListFadeOut(l);
  // The list sees its icons' fade one frame late, so it is still fading after seven frames and
  // finishes on the eighth.
  for (int i = 0; i < 7; ++i) DF_MOBJ_Play();
  EXPECT_EQ(l->state, MOBJ_FADE_OUT) << "its icons play after it";
  DF_MOBJ_Play();
  EXPECT_EQ(l->state, MOBJ_FINISHED);
  DF_MOBJ2_DeleteIcnMdlList(l);
  // Two frames are given for the delete to pass through the list and its icons before the pool is
  // counted.
  DF_MOBJ_Play();
  DF_MOBJ_Play();
  EXPECT_EQ(models_in_use(), 0);
}

class ModelWindow : public ModelCompound {
 protected:
  // Builds a window 70 wide, so a slide of seven steps moves 10 pixels a step. The offsets 1.5 and
  // -2.0 and the scale 0.5 are the values the tests expect back on the model.
  stMobj* window(int blend) {
    const stMenuRect rect{30, 83, 70, 140};
    stMobj* w = DF_MOBJ2_QuvelNewMdlWin(nullptr, 0, nullptr, &rect, nullptr, nullptr, nullptr, MOBJ_MODEL_PART, 3000,
                                        0, nullptr, 0, 0, 0, 0, 1.5f, -2.0f, blend, 0.5f);
    const stMenuRect a{0, 0, 8, 8};
    // The arrows are put in by hand, as children of the window, so that a slide has sprites whose
    // flash and move mode can be checked.
    for (int i = 0; i < 4; ++i) w->as<stMobjMdlWin>()->arrow[i] = DF_MOBJ2_NewBlinkSpriteQV(w, -1, &a, &a, nullptr, 0, 0);
    return w;
  }
};

TEST_F(ModelWindow, SlidesRightInSevenStepsCrossFading) {
  stMobj* w = window(1);
  ASSERT_NE(w, nullptr);
  stMobjMdlWin* v = w->as<stMobjMdlWin>();
  stMobj* old = v->model;
  ASSERT_NE(old, nullptr);
  EXPECT_TRUE(model(old)->flags & MOBJ_MODEL_BOUNDS_SCALE);
  EXPECT_FLOAT_EQ(model(old)->scale[0], 0.5f);
  EXPECT_FLOAT_EQ(model(old)->baseX, 1.5f);

  DF_MOBJ2_SetMdlWinChange(w, MOBJ_MODEL_PART, 3000, nullptr, nullptr, 0, MDLWIN_RIGHT, 0, nullptr);
  stMobj* now = v->model;
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(v->prevModel.get(), old);
  EXPECT_EQ(w->state, MOBJ_MOVING);
  // The pointer difference is the object's slot index in the pool.
  EXPECT_GT(now - MenuObjTopp.get(), MDLWIN_BLEND_PARENT_SLOT) << "a blended model comes from the late slots";
  EXPECT_EQ(v->arrow[MDLWIN_ARROW_RIGHT].get()->as<stMobjBlinkSprite>()->flash, 186);
  EXPECT_EQ(v->arrow[MDLWIN_ARROW_RIGHT].get()->as<stMobjBlinkSprite>()->sprite.moveMode, 1);
  EXPECT_EQ(v->arrow[MDLWIN_ARROW_LEFT].get()->as<stMobjBlinkSprite>()->flash, 0);
  EXPECT_EQ(v->arrow[MDLWIN_ARROW_UP].get()->as<stMobjBlinkSprite>()->sprite.moveMode, 2);
  // Step k is checked before the k-th play, so k = 0 is the state the change itself leaves. At k =
  // 3 the new model covers x 30 to 60 with alpha 54 and the old one x 60 to 100 with alpha 74. The
  // widths always add up to 70. At k = 7 the new alpha is 126, not yet 128.
  for (int k = 0; k <= 7; ++k) {
    const stMenuRect& n = model(now)->viewRect;
    const stMenuRect& p = model(old)->viewRect;
    EXPECT_EQ(std::vector<int>({n.x, n.w}), std::vector<int>({30, 10 * k})) << k;
    EXPECT_EQ(std::vector<int>({p.x, p.w}), std::vector<int>({30 + 10 * k, 70 - 10 * k})) << k;
    EXPECT_EQ(n.h, 140);
    EXPECT_NEAR(model(now)->baseX, 1.5f - 6 + 6.0f * k / 7, 1e-4) << k;
    EXPECT_EQ(model(now)->alpha, std::min(18 * k, 128)) << k;
    EXPECT_EQ(model(old)->alpha, std::max(128 - 18 * k, 0)) << k;
    // Only seven plays happen here, so the last step can be checked while the old model still
    // exists and the window is still moving.
    if (k < 7) play(w);
  }
  EXPECT_EQ(w->state, MOBJ_MOVING);
  play(w);  // the eighth call ends it
  EXPECT_TRUE(old->flags & MOBJ_DELETE);
  EXPECT_EQ(v->prevModel, nullptr);
  EXPECT_EQ(w->state, MOBJ_STABLE);
  EXPECT_EQ(w->play.get(), __PlayMdlWin);
  EXPECT_EQ(model(now)->viewRect.w, 70);
  EXPECT_FLOAT_EQ(model(now)->baseX, 1.5f);
  EXPECT_FLOAT_EQ(model(now)->baseY, -2.0f);
}

TEST_F(ModelWindow, ADirectionWithoutASlideChangesTheModelInPlace) {
  stMobj* w = window(0);
  stMobjMdlWin* v = w->as<stMobjMdlWin>();
  stMobj* old = v->model;
  DF_MOBJ2_SetMdlWinChange(w, MOBJ_MODEL_PART, 3000, nullptr, nullptr, 0, 5, 0, nullptr);
  // No play is needed: the change itself flags the old model, and nothing is kept in prevModel to
  // fade out.
  EXPECT_TRUE(old->flags & MOBJ_DELETE);
  EXPECT_EQ(v->prevModel, nullptr);
  stMobj* now = v->model;
  ASSERT_NE(now, nullptr);
  // The old object is only flagged and still holds its slot, so the new one must be a different
  // object.
  ASSERT_NE(now, old);
  const stMenuRect& r = model(now)->viewRect;
  EXPECT_EQ(std::vector<int>({r.x, r.y, r.w, r.h}), std::vector<int>({30, 83, 70, 140}));
  EXPECT_FLOAT_EQ(model(now)->baseX, 1.5f);
  EXPECT_EQ(w->state, MOBJ_STABLE);
  EXPECT_EQ(w->play.get(), __PlayMdlWin);
  EXPECT_EQ(model(now)->alpha, 128);

  // The window's fades follow its model; a delete takes every part with it.
  DF_MOBJ2_SetMdlWinFadeIn(w);
  EXPECT_EQ(w->state, MOBJ_FADE_IN);
  for (int i = 0; i < 8; ++i) DF_MOBJ_Play();
  // The window's state is compared with its model's, not with a fixed value, because following the
  // model is the rule under test.
  EXPECT_EQ(w->state, now->state);
  EXPECT_EQ(DF_MOBJ2_MdlWinReadSync(nullptr), 1);
  // The arrow and the model are held in locals, so the check after the delete does not depend on
  // the window's own fields.
  stMobj* arrow = v->arrow[0];
  DF_MOBJ2_DeleteMdlWin(w);
  // Only the window is played, so the flags on the model and the arrow must come from the window
  // and not from their own callbacks.
  play(w);
  for (stMobj* o : {w, now, arrow}) EXPECT_TRUE(o->flags & MOBJ_DELETE);
}

}  // namespace
