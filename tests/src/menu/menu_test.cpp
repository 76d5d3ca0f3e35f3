// Menu record, resume codes, the veil and the movie list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/plat/lowmem.h"
#include "src/gfx/draw.h"
#include "src/main/gamedata.h"
#include "src/main/sortie.h"
#include "src/menu/menu.h"
#include "src/menu/m1help.h"
#include "src/menu/mhelp.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mdraw.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mpkt.h"
#include "src/menu/mtex.h"
#include "src/menu/mstr.h"
#include "tests/support/rq_records.h"

namespace {

// Checks the menu record and the calls that change it: initialisation, resume codes, the fading
// veil, movies by id, and how a reset divides the menu arena. The state under test is global, so
// the fixtures put it back around each test: MenuRecord initialises the record before and after,
// and MenuReset adds an arena and recording sound hooks. The reset tests first set MenuBuffTopp
// and MenuBuffSize, and where needed the resume code and disc type, then call DF_MENU_Reset and
// read the result from the globals and g_snd.
class MenuRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_MENU_Init();
  }
  void TearDown() override {
    DF_MENU_Init();
    // DF_MENU_Init keeps managerStarted, so a test that set it would hand it on to the next one
    // without this line.
    MenuMng.managerStarted = 0;
  }
};

TEST_F(MenuRecord, InitKeepsOnlyManagerStarted) {
  // Filled with 0x5A so that a field the init leaves alone shows up in the byte comparison below.
  std::memset(&MenuMng, 0x5A, sizeof MenuMng);
  MenuMng.managerStarted = 1;
  static uint8_t arena[64];
  MenuBuffTopp = arena;
  MenuBuffSize = 64;
  MenuWorkTopp = arena;
  MenuWorkp = arena + 8;
  MenuWorkp_save = arena + 4;
  MPadUser = 1;
  MPad[1].hold[0] = 9;
  DF_MDRAW_ChangeUseSPR(1);
  DF_MENU_Init();
  // The pads cleared and the plain draw buffers chosen.
  EXPECT_EQ(MPadUser, 0);
  EXPECT_EQ(MPad[1].hold[0], 0);
  EXPECT_EQ(s_UseSPR, 0);
  stMenuMng want;
  // Cleared with memset because memcmp compares padding bytes too.
  std::memset(&want, 0, sizeof want);
  want.managerStarted = 1;
  want.firstBoot = 1;
  want.language = 1;
  EXPECT_EQ(std::memcmp(&MenuMng, &want, sizeof want), 0);
  EXPECT_FALSE(MenuBuffTopp || MenuWorkTopp || MenuWorkp || MenuWorkp_save);
  EXPECT_EQ(MenuBuffSize, 0);
}

// Of these codes only 1 gives 98. It comes again at the end to show that an earlier 99 does not
// stick.
TEST_F(MenuRecord, ResumeCodes) {
  const struct {
    int code, resume;
  } cases[] = {{1, 98}, {2, 99}, {3, 99}, {0, 99}, {-1, 99}, {1, 98}};
  for (const auto& c : cases) {
    DF_MENU_SetResume(c.code);
    EXPECT_EQ(MenuMng.resumeCode, c.resume) << c.code;
  }
}

// Alphas frame by frame and whether the black sprite was drawn.
std::vector<int> veil(int frames_run, std::vector<int>* drawn) {
  std::vector<int> alphas;
  rq_fresh_quiet();
  for (int i = 0; i < frames_run; ++i) {
    // The list is fresh only before the first frame, so a frame's own vertices are the growth of
    // the count.
    const uint32_t before = rq_record_verts(3);
    __MENU_VeilStep();
    alphas.push_back(MenuMng.veilAlpha);
    // The black sprite, with the alpha of this frame.
    const uint32_t verts = rq_record_verts(3) - before;
    const RqRecList* l = yrbo_rq()->rec;
    bool black = false;
    if (verts) {
      // The used size counts bytes, so it is added before the cast; stepping back by one then
      // lands on the last vertex written.
      const auto* last = reinterpret_cast<const RqVert*>(l->verts.data + l->verts.used) - 1;
      black = last->r == 0 && last->g == 0 && last->b == 0 && last->a == MenuMng.veilAlpha;
    }
    // A sprite has two vertices, so 1 means a single black sprite. 0 means nothing was drawn, or
    // the last vertex was not black at the veil's alpha.
    drawn->push_back(black ? int(verts / 2) : 0);
  }
  return alphas;
}

TEST_F(MenuRecord, VeilFades) {
  using V = std::vector<int>;
  // Full black is alpha 128 and fractions are dropped: in over 4 frames gives 96, 64, 32, 0; out
  // over 3 gives 128/3 = 42, 256/3 = 85, 128. At alpha 0 no sprite is drawn, while a finished
  // fade-out goes on drawing its sprite.
  struct Case {
    const char* what;
    bool out;
    int frames, run;
    V alphas, drawn;
  } cases[] = {
      {"in over 0 frames: one frame", false, 0, 2, {0, 0}, {0, 0}},
      {"in over 4 frames", false, 4, 5, {96, 64, 32, 0, 0}, {1, 1, 1, 0, 0}},
      {"out over 3 frames, then black", true, 3, 5, {42, 85, 128, 128, 128}, {1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DF_MENU_Init();
    if (c.out)
      DF_MENU_SetFadeOut(c.frames);
    else
      DF_MENU_SetFadeIn(c.frames);
    V drawn;
    EXPECT_EQ(veil(c.run, &drawn), c.alphas);
    EXPECT_EQ(drawn, c.drawn);
    // Each case runs at least as long as its fade, so the mode is back at 0 even where the screen
    // stays black.
    EXPECT_EQ(MenuMng.veilMode, 0);
  }
  DF_MENU_SetFadeIn(1);  // a fade-in clears the black veil
  V drawn;
  EXPECT_EQ(veil(1, &drawn), V{0});
}

TEST_F(MenuRecord, MoviesByIdFromTheList) {
  const struct {
    int id;
    const char* line;  // nullptr: nothing played
  } cases[] = {{1, "movie: skipping \\MOVIE\\DISC\\YRBO_OP.PSS"}, {6, "movie: skipping \\MOVIE\\ARK_RKRT.PSS"},
               {15, "movie: skipping \\MOVIE\\DISCJ\\A8.PSS"},   {0, nullptr},
               {7, nullptr}, {16, nullptr}, {-1, nullptr}, {1000, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    BuffID = 1;  // the frame buffers re-created after a movie start over at side 0
    testing::internal::CaptureStderr();
    // The call returns 1 for unknown ids as well, so only the log line and BuffID tell whether a
    // movie was started.
    EXPECT_EQ(DF_MENU_PlayMovieBlockId(c.id, nullptr, 1, 1, 0), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.line) {
      EXPECT_EQ(err, std::string(c.line) + "\n");
      EXPECT_EQ(BuffID, 0);
    } else {
      EXPECT_EQ(err, "");
      EXPECT_EQ(BuffID, 1);
    }
  }
}

}  // namespace

namespace {

// Arguments of the two sound hooks below, in call order. It must be emptied before a reset whose
// calls are to be counted.
struct SndRecord {
  std::vector<std::pair<void*, uint32_t>> semenu;
  std::vector<std::pair<int, void*>> bgm;
} g_snd;
void rec_semenu(void* buffer, uint32_t room) { g_snd.semenu.push_back({buffer, room}); }
int rec_bgm(int set, void* buffer) {
  g_snd.bgm.push_back({set, buffer});
  return 1;
}

class MenuReset : public MenuRecord {
 protected:
  void SetUp() override {
    MenuRecord::SetUp();
    // The 64 spare bytes let a test start its arena off alignment and still own the byte just past
    // its end.
    arena_ = static_cast<uint8_t*>(plat_low_alloc(kArena + 64));
    ASSERT_NE(arena_, nullptr);
    g_menuSnd.semenu_setting = rec_semenu;
    g_menuSnd.bgm_register_seq = rec_bgm;
    g_snd = {};
  }
  // The order matters: the globals that point into the arena are dropped before it is freed, and
  // the base class resets the record last.
  void TearDown() override {
    menu_snd_defaults();
    // Nothing may keep pointing into the arena that goes now.
    MenuTex_Clear();
    DF_MDRAW_Reset();
    for (auto& b : MPktBuff) b = nullptr;
    MPktCurrentp = MPktTmpTopp = nullptr;
    MenuObjTopp = nullptr;
    MenuObjEndp = nullptr;
    DF_MMM_Init();
    DF_MSTR_Init();
    s_disctype = 0;
    plat_low_free(arena_, kArena + 64);
    MenuRecord::TearDown();
  }
  static constexpr uint32_t kArena = 0x160A000;
  uint8_t* arena_ = nullptr;
};

TEST_F(MenuReset, CarvesTheArenaInOrder) {
  uint8_t* base = arena_ + 8;  // not 64-aligned: the work area starts at the next boundary
  MenuBuffTopp = base;
  MenuBuffSize = int32_t(kArena);
  std::memset(arena_, 0x33, kArena + 64);
  std::memset(&g_nextstage, 0x44, sizeof g_nextstage);
  MenuMng.menuData = base;
  DF_MENU_Reset();
  uint8_t* w = arena_ + 64;
  EXPECT_EQ(MenuWorkTopp.get(), w);
  // 0xF8B000 is the sum of the three kinds, 0xF49000 + 0x40000 + 0x2000. The 0x3100-byte draw
  // buffer and the 409600-byte object pool follow.
  uint8_t* const help = w + 0xF8B000 + 0x3100 + 409600;
  // Rounded as an offset from arena_, hence 64 added before and taken off after: the help pools
  // end at 0xFF3240, which rounds up to 0xFF3300.
  uint8_t* const pkt = w + ((0xF8B000 + 0x3100 + 409600 + 4352 + 64 + 255) & ~255) - 64;
  uint8_t* const slots = pkt + 3 * MPKT_AREA_BYTES;
  uint8_t* const models = slots + ((256 * sizeof(stMMDSlot) + 49 * sizeof(stMMDRead) + 4100 + 63) & ~size_t{63});
  // The plain draw buffers are given from arena_: the kinds end at 0xF8B040 there, and the next
  // multiple of 128 is 0xF8B080.
  const struct {
    const char* what;
    uint8_t* at;
    uint8_t* want;
  } blocks[] = {
      {"kind 0", MMMKindMng[0].area, w},
      {"kind 1", MMMKindMng[1].area, w + 0xF49000},
      {"kind 2", MMMKindMng[2].area, w + 0xF89000},
      {"object pool (after the 0x3100-byte draw buffer)", reinterpret_cast<uint8_t*>(MenuObjTopp.get()), w + 0xF8B000 + 0x3100},
      {"plain draw buffers, on 128", MenuPktBuffNoSPR[0], arena_ + 0xF8B080},
      {"help lists after the pool", reinterpret_cast<uint8_t*>(HelpMng.lists.get()), help},
      {"help parameters after the lists", reinterpret_cast<uint8_t*>(HelpMng.params.get()), help + 256},
      {"packet areas after the help pools, on 256", static_cast<uint8_t*>(MPktBuff[0].get()), pkt},
      {"model data slots after the packet areas", reinterpret_cast<uint8_t*>(MMDTopp.get()), slots},
      {"read queue after the slots", reinterpret_cast<uint8_t*>(MMDReadTopp.get()), slots + 256 * sizeof(stMMDSlot)},
      {"model pool on 64 after the queue, its spare entry and the reserve", reinterpret_cast<uint8_t*>(MModelTopp.get()),
       models},
      {"help bar after the model pool", reinterpret_cast<uint8_t*>(M1HelpMngP.get()), models + 128 * sizeof(_stMModel)},
      {"cursor after the help bar", MenuWorkp, models + 128 * sizeof(_stMModel) + M1HELP_AREA},
  };
  for (const auto& b : blocks) EXPECT_EQ(b.at, b.want) << b.what;
  EXPECT_EQ(MMMKindMng[0].size, 0xF49000);
  EXPECT_EQ(MMMKindMng[1].size, 0x40000);
  EXPECT_EQ(MMMKindMng[2].size, 0x2000);
  EXPECT_EQ(MenuMng.menuData.get(), nullptr);
  EXPECT_EQ(base[0], 0);
  EXPECT_EQ(base[kArena - 1], 0) << "the whole arena cleared";
  // The first byte past the arena keeps its fill, so the clearing stops at MenuBuffSize.
  EXPECT_EQ(base[kArena], 0x33);
  ASSERT_EQ(g_snd.semenu.size(), 1u);
  EXPECT_EQ(g_snd.semenu[0].first, w) << "staged at the cursor";
  // The room is what remains behind the aligned cursor: 64 - 8 = 56 bytes were lost to alignment.
  EXPECT_EQ(g_snd.semenu[0].second, kArena - 56);
  // The texture manager's work is the first block of kind 0.
  EXPECT_EQ(MenuTexMng.work.get(), w + MMM_HEADER);
  // The next-sortie descriptor is cleared, nothing behind it.
  const uint8_t* ns = reinterpret_cast<const uint8_t*>(&g_nextstage);
  for (size_t i = 0; i < 1600; ++i) ASSERT_EQ(ns[i], 0) << i;
}

// The set depends on both values: resume code 9 gives set 2 on disc type 0 but set 0 on type 1.
// Types 2 and 3 each have a pair of neighbouring codes that differ, 51 and 52, 4 and 5.
TEST_F(MenuReset, BgmSetByResumeCodeAndDiscType) {
  MenuBuffTopp = arena_;
  MenuBuffSize = int32_t(kArena);
  const struct {
    int resume, disc, set;
  } cases[] = {{2, 0, 0}, {49, 0, 0}, {9, 0, 2}, {2, 1, 0}, {49, 1, 0}, {9, 1, 0}, {51, 2, 0}, {52, 2, 2}, {4, 3, 0}, {5, 3, 2}};
  for (const auto& c : cases) {
    g_snd = {};
    MenuMng.resumeCode = uint8_t(c.resume);
    s_disctype = uint8_t(c.disc);
    DF_MENU_Reset();
    ASSERT_EQ(g_snd.bgm.size(), 1u);
    EXPECT_EQ(g_snd.bgm[0].first, c.set) << c.resume << " on disc type " << c.disc;
    EXPECT_EQ(g_snd.bgm[0].second, MenuWorkTopp.get());
  }
}

}  // namespace
