// General menu helpers: sub-category runs of a part list, one-call models and help entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "src/menu/mbguide.h"
#include "src/menu/mgen.h"
#include "src/menu/mhelp.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpart.h"
#include "tests/support/menu_tex.h"
#include "tests/support/mmd_writer.h"
#include "tests/support/part_catalogue.h"

namespace {

// A catalogue with one head row per type code, remapped, and a part list whose entries name the
// rows of the given codes in order.
struct Runs {
  catfix::Image image;
  MPartIDTable list{};

  // Codes {1, 2, 2, 1} give two rows, 0 for code 1 and 1 for code 2, and list entries 0, 1, 1, 0.
  // The image is remapped first because the search reads the categories back through the
  // catalogue.
  explicit Runs(const std::vector<int>& codes) : image(file(codes)) {
    image.remap();
    for (size_t i = 0; i < codes.size(); ++i) {
      // Takes the first row with the wanted code. The limit of 256 ends the search if the code is
      // in no row.
      int row = 0;
      while (row < 256 && DF_MPART_GetCategory(row) != codes[i]) ++row;
      list.entry[i].index = uint16_t(row);
    }
    list.count = int8_t(codes.size());
  }
  // Drops the catalogue while the image it was set up from still exists, so the next case starts
  // with none.
  ~Runs() { DF_MPART_Reset(); }

  // One row per distinct code, in order of first appearance; repeated codes are skipped, so
  // several list entries can share a row. It is static because it runs in the initialiser list,
  // before the object is complete.
  static std::string file(const std::vector<int>& codes) {
    std::vector<catfix::Part> rows;
    for (int code : codes) {
      bool known = false;
      for (const catfix::Part& r : rows) known = known || r.category == code;
      if (known) continue;
      catfix::Part p;
      p.id = int(rows.size());
      p.name = "P" + std::to_string(rows.size());
      p.category = code;
      rows.push_back(p);
    }
    return catfix::catalogue_file({{0, rows}});
  }
};

TEST(MenuGen, SubCategoryRunsWrapRoundTheList) {
  struct Case {
    std::vector<int> codes;
    int index;
    int top, next, prev;
  } cases[] = {
      {{5, 5, 5, 5}, 2, 0, 0, 0},            // one run: 0 from both searches
      {{5, 5, 5, 5}, 0, 0, 0, 0},
      {{1, 1, 2, 2, 3, 3}, 0, 0, 2, 4},      // previous from the top of the first run: the last run
      {{1, 1, 2, 2, 3, 3}, 5, 4, 0, 4},      // next from inside the last run: entry 0
      {{1, 1, 2, 2, 3, 3}, 3, 2, 4, 2},      // previous from inside a run: its top
      {{1, 1, 2, 2, 3, 3}, 2, 2, 4, 0},
      {{1, 2, 2, 1}, 0, 3, 1, 3},            // entry 0 belongs to the run that starts at 3
      {{1, 2, 2, 1}, 1, 1, 3, 3},
      {{7}, 0, 0, 0, 0},                     // a list of one gives the index
      {{1, 2, 2}, 0, 0, 1, 1},               // previous from a one-entry first run: the last run's top
      {{1, 2, 2, 2}, 0, 0, 1, 1},
      {{1, 2}, 0, 0, 1, 1},
  };
  // The list is treated as a ring. For {1, 2, 2, 1} at entry 0, entry 3 before it has the same
  // code, so the run starts at 3; the next run starts at 1, and searching back gives 3, the top of
  // its own run.
  for (const Case& c : cases) {
    Runs r(c.codes);
    const std::string at = "codes of " + std::to_string(c.codes.size()) + " at " + std::to_string(c.index);
    EXPECT_EQ(DF_MGEN_GetTopIdx_InSubCategory(&r.list, c.index), c.top) << at;
    EXPECT_EQ(DF_MGEN_SearchNextTopIdx_InSubCategory(&r.list, c.index, 1), c.next) << at;
    // A last argument of 0 searches backwards. From inside a run it stops at that run's top, as
    // entry 3 of {1, 1, 2, 2, 3, 3} gives 2; from the top itself it goes on to the run before, so
    // entry 2 gives 0.
    EXPECT_EQ(DF_MGEN_SearchNextTopIdx_InSubCategory(&r.list, c.index, 0), c.prev) << at;
  }
}

alignas(64) uint8_t g_area[64 * 1024];
alignas(64) uint8_t g_models[sizeof(_stMModel) * MMODEL_POOL + 64];
// Split into two equal halves of 256 KB in SetUp, one for memory kind 0 and one for kind 1.
alignas(64) uint8_t g_mem[512 * 1024];

class MenuGenModels : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_MMM_Init();
    DF_MMM_KindInit(0, g_mem, sizeof g_mem / 2);
    DF_MMM_KindInit(1, g_mem + sizeof g_mem / 2, sizeof g_mem / 2);
    DF_MMD_Init(g_area);
    DF_MMODEL_Init(g_models);
  }
  // These globals point into the static buffers above, so they are cleared to keep later tests
  // from finding old models or data through them.
  void TearDown() override {
    MMDTopp = nullptr;
    MMDReadTopp = MMDReadCurp = nullptr;
    MModelTopp = nullptr;
    DF_MMM_Init();
  }
};

// Copies four floats into a vector so that one comparison covers them all and a failure prints
// every value.
std::vector<float> quad(const float* v) { return std::vector<float>(v, v + 4); }

TEST_F(MenuGenModels, ModelFromDataTakesDefaultsOrTheGivenValues) {
  menufix::LowCopy data(mmdfix::mmd_file(mmdfix::minimal_mmd(3)));
  _stMModel* m = DF_MGEN_NewModelEasyFromMMD(77, data.data(), nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->slot);
  EXPECT_EQ(m->slot->kind, 2);
  EXPECT_EQ(m->slot->id, 77);
  EXPECT_EQ(quad(m->pos), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(m->rot[0], 0.0f);
  // The default turn is half a circle about the second axis. It is compared with a tolerance,
  // unlike the plain constants around it.
  EXPECT_NEAR(m->rot[1], float(M_PI), 1e-6);
  EXPECT_EQ(quad(m->scale), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(m->alpha, 0x88u);
  EXPECT_EQ(m->param[2], 0.0f);
  ASSERT_TRUE(m->objects);
  const MModelObject& o = m->objects[0];
  ASSERT_NE(o.flags & MMOBJ_OWN_DRAW, 0) << "the colour is written into the model's own copy";
  float col[4];
  // The draw data is raw bytes, so the four floats (16 bytes) are copied out from behind the chunk
  // head at the vertex colour's offset.
  std::memcpy(col, o.draw[0].chunks + MMD_CHUNK_HEAD + MMD_VERTEX_COLOUR, 16);
  EXPECT_EQ(quad(col), (std::vector<float>{128, 128, 128, 128}));

  const float pos[4] = {1, 2, 3, 1}, rot[4] = {0.5f, 0, 0, 1}, scale[4] = {2, 2, 2, 1};
  const uint8_t colour[4] = {10, 20, 30, 64};
  // A second model from the same data, with every optional value given, must be a separate object.
  // Its colour bytes become floats without scaling: 64 is stored as 64.0.
  _stMModel* n = DF_MGEN_NewModelEasyFromMMD(78, data.data(), pos, rot, scale, colour);
  ASSERT_NE(n, nullptr);
  EXPECT_NE(n, m);
  EXPECT_EQ(quad(n->pos), quad(pos));
  EXPECT_EQ(quad(n->rot), quad(rot));
  EXPECT_EQ(quad(n->scale), quad(scale));
  std::memcpy(col, n->objects[0].draw[0].chunks + MMD_CHUNK_HEAD + MMD_VERTEX_COLOUR, 16);
  EXPECT_EQ(quad(col), (std::vector<float>{10, 20, 30, 64}));
}

TEST_F(MenuGenModels, NoFreeModelGivesNull) {
  menufix::LowCopy data(mmdfix::mmd_file(mmdfix::minimal_mmd(3)));
  // Takes models until the pool answers null, so the call below has none left to use.
  while (DF_MMODEL_GetNewModel(nullptr)) {
  }
  EXPECT_EQ(DF_MGEN_NewModelEasyFromMMD(5, data.data(), nullptr, nullptr, nullptr, nullptr), nullptr);
}

alignas(64) uint8_t g_help[MHELP_AREA + 64];

TEST(MenuGenHelp, AddAppendsAKindZeroEntryAndANullListTakesNone) {
  DF_MBGUIDE_Init();
  DF_MHELP_Init(g_help);
  DF_MHELP_Reset();
  MHelpList* list = DF_MHELP_NewList(0);
  ASSERT_NE(list, nullptr);
  // Called before the real entries on purpose: if it used up a parameter, the first one added
  // would no longer be the start of the pool.
  EXPECT_EQ(DF_MGEN_MHELP_Add(nullptr, 500, nullptr), nullptr);
  MHelpParam* a = DF_MGEN_MHELP_Add(list, 501, nullptr);
  MHelpParam* b = DF_MGEN_MHELP_Add(list, 502, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, HelpMng.params.get()) << "the NULL list took no entry from the pool";
  EXPECT_EQ(list->count, 2);
  EXPECT_EQ(DF_MHELP_GetParam(list, 0), a);
  EXPECT_EQ(DF_MHELP_GetParam(list, 1), b);
  EXPECT_EQ(a->strKind, 0);
  EXPECT_EQ(b->strId, 502);
  DF_MHELP_Reset();
}

}  // namespace
