// Menu record, resume codes, the veil and the movie list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pending/pending.h"
#include "src/menu/menu.h"

namespace {

class MenuRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    pending_reset();
    DF_MENU_Init();
  }
  void TearDown() override {
    DF_MENU_Init();
    MenuMng.managerStarted = 0;
    pending_reset();
  }
};

TEST_F(MenuRecord, InitKeepsOnlyManagerStarted) {
  std::memset(&MenuMng, 0x5A, sizeof MenuMng);
  MenuMng.managerStarted = 1;
  static uint8_t arena[64];
  MenuBuffTopp = arena;
  MenuBuffSize = 64;
  MenuWorkTopp = arena;
  MenuWorkp = arena + 8;
  MenuWorkp_save = arena + 4;
  pending_log_on(true);
  DF_MENU_Init();
  EXPECT_EQ(pending_log_of({"DF_MPAD_Init", "DF_MDRAW_ChangeUseSPR"}),
            (std::vector<std::string>{"DF_MPAD_Init", "DF_MDRAW_ChangeUseSPR"}));
  stMenuMng want;
  std::memset(&want, 0, sizeof want);
  want.managerStarted = 1;
  want.firstBoot = 1;
  want.language = 1;
  EXPECT_EQ(std::memcmp(&MenuMng, &want, sizeof want), 0);
  EXPECT_FALSE(MenuBuffTopp || MenuWorkTopp || MenuWorkp || MenuWorkp_save);
  EXPECT_EQ(MenuBuffSize, 0);
}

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
  for (int i = 0; i < frames_run; ++i) {
    pending_log_on(true);
    __MENU_VeilStep();
    alphas.push_back(MenuMng.veilAlpha);
    drawn->push_back(int(pending_log_of({"DF_Draw2DSprite_Color"}).size()));
  }
  return alphas;
}

TEST_F(MenuRecord, VeilFades) {
  using V = std::vector<int>;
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
    pending_log_on(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DF_MENU_PlayMovieBlockId(c.id, nullptr, 1, 1, 0), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.line) {
      EXPECT_EQ(err, std::string(c.line) + "\n");
      EXPECT_EQ(pending_log_of({"Draw_SetupFrameBuffer(0,0)", "MenuTex_InvalidateCache"}),
                (std::vector<std::string>{"Draw_SetupFrameBuffer(0,0)", "MenuTex_InvalidateCache"}));
    } else {
      EXPECT_EQ(err, "");
      EXPECT_TRUE(pending_log().empty());
    }
  }
}

}  // namespace
