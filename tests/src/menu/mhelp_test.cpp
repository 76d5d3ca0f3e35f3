// Help lists and the help cursor: the pools, entering help, moving over a written set of lists
// with the pad, leaving on Circle, and the backdrop and cursor draws.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/gfx/draw.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdialog.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mhelp.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "tests/support/game_files.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_kicks.h"
#include "tests/support/menu_tex.h"
#include "tests/support/rq_fresh.h"

namespace {

using Ints = std::vector<int>;

// The 64 spare bytes leave room for the start to be rounded up, since SetUp passes an address that
// is not aligned.
alignas(64) uint8_t g_area[MHELP_AREA + 64];
alignas(16) uint8_t g_plain[2 * MDRAW_BUFF_BYTES];
alignas(64) uint8_t g_kind0[64 * 1024];
// Filled by the voice hook, which captures nothing and so can only write to a global.
std::vector<int> g_voices;

class Help : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_MDIALOG_Init();
    DF_MBGUIDE_Init();
    std::memset(MPad, 0, sizeof MPad);
    MPadUser = 0;
    MenuMng.helpMode = 0;
    MenuMng.language = 0;
    g_voices.clear();
    g_menuSnd.voice_call = [](int id, int) {
      g_voices.push_back(id);
      return 1;
    };
    // The buffer is aligned to 64, so g_area + 4 rounds up to g_area + 16, and the address
    // returned is the end of the help area counted from there.
    ASSERT_EQ(DF_MHELP_Init(g_area + 4), g_area + 16 + MHELP_AREA) << "aligned to 16";
    DF_MHELP_Reset();
  }
  void TearDown() override {
    DF_MDIALOG_Init();
    DF_MBGUIDE_Init();
    std::memset(MPad, 0, sizeof MPad);
    MenuMng.helpMode = 0;
    // Puts the default sound hooks back, so later tests do not go on writing into g_voices.
    menu_snd_defaults();
    MStrTable = nullptr;
  }
  // A list of parameters with these help y values (ids 1, 2, ...), all enabled.
  static MHelpList* list_of(int layout, std::vector<int> ys) {
    MHelpList* l = DF_MHELP_NewList(layout);
    for (size_t i = 0; i < ys.size(); ++i) {
      // Parameters come from one pool in order after a reset, so numbering runs on from list to
      // list: lists of three and two items hold parameters 0 to 2 and 3 to 4.
      MHelpParam* p = DF_MHELP_NewParam(0, int(i) + 1, nullptr);
      // The x values are 100, 110, 120 and so on, which makes each item of a list tell itself
      // apart by the cursor's position.
      p->helpX = int16_t(100 + 10 * int(i));
      p->helpY = int16_t(ys[i]);
      DF_MHELP_AddParamToList(l, p);
    }
    return l;
  }
  // Enters help and plays until the dialog stands.
  static void enter() {
    DF_MHELP_Mode(1);
    // Four frames are what the dialog needs to open. The assertion stops a test helper early only,
    // but still marks the test as failed.
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_EQ(DF_MDIALOG_Sync(), MDLG_STABLE);
  }
  // One frame of help and dialog with the user's pad repeat flags (bit 0 up, 1 down, 2 left, 3 right).
  static void frame(uint8_t repeat = 0, uint8_t circle = 0) {
    MPad[0].repeat[0] = repeat;
    MPad[0].hold[MPAD_CIRCLE] = circle;
    // Help plays before the dialog, so on a press it sees the dialog as the frame before left it.
    // The flags are cleared afterwards, so each press lasts a single frame.
    DF_MHELP_Play();
    DF_MDIALOG_Play();
    MPad[0].repeat[0] = 0;
    MPad[0].hold[MPAD_CIRCLE] = 0;
  }
  // Turns a pool pointer into its position in the pool, or -1 for null, so failures print a
  // readable number.
  static int index_of(const MHelpParam* p) { return p ? int(p - HelpMng.params.get()) : -1; }
  static int list_index(const MHelpList* l) { return l ? int(l - HelpMng.lists.get()) : -1; }
};

constexpr uint8_t UP = 1, DOWN = 2, LEFT = 4, RIGHT = 8;

TEST_F(Help, MovesOverTheListsAsWritten) {
  // List 0 (vertical): params 0, 1 (disabled), 2. List 1 (vertical) and 2 empty. List 3
  // (side by side): params 3, 4. List 4 (vertical): four disabled params 5-8.
  MHelpList* l0 = list_of(0, {50, 60, 70});
  // A disabled parameter stays in its list and keeps its place there, but moves pass over it.
  DF_MHELP_SetParamEnable(DF_MHELP_GetParam(l0, 1), 0);
  list_of(0, {});
  list_of(0, {});
  list_of(1, {300, 300});
  MHelpList* l4 = list_of(0, {10, 20, 30, 40});
  for (int i = 0; i < 4; ++i) DF_MHELP_SetParamEnable(DF_MHELP_GetParam(l4, i), 0);
  // Nothing was selected, so help starts from the first list made.
  ASSERT_EQ(list_index(HelpMng.curList.get()), 0);
  enter();
  EXPECT_EQ(index_of(HelpMng.curParam.get()), 0);
  EXPECT_EQ(DlgMng.kind, 3);
  EXPECT_EQ(DlgMng.placement, 2);
  // The cursor stands 24 left of and 6 above the help point: (100, 50) gives (76, 44).
  EXPECT_EQ((Ints{HelpMng.csr.x, HelpMng.csr.y}), (Ints{76, 44}));
  g_voices.clear();
  struct Move {
    const char* name;
    uint8_t repeat;
    // The parameter is counted in the whole pool and the cursor within its list, so the second
    // item of list 3 is parameter 4 at cursor 1.
    int list, param, cursor;
  };
  // Each row starts where the one before ended, so the order matters. In the disabled list, 99
  // steps from cursor 0 over four items end at 99 mod 4 = 3, which is parameter 8. Coming back to
  // it later shows parameter 5, its first, while the cursor stays at 3.
  const Move moves[] = {
      {"down skips the disabled one", DOWN, 0, 2, 2},
      {"down wraps to the first", DOWN, 0, 0, 0},
      {"up wraps to the last", UP, 0, 2, 2},
      {"down wins over up", DOWN | UP, 0, 0, 0},
      {"right skips the empty lists", RIGHT, 3, 3, 0},
      {"side by side: right is the next item", RIGHT, 3, 4, 1},
      {"side by side: down is the next list; its cursor's parameter is disabled: its first", DOWN, 4, 5, 0},
      {"all disabled: 99 steps and stop", DOWN, 4, 8, 3},
      {"right from the last list wraps to the first of the pool, at its cursor", RIGHT, 0, 0, 0},
      {"left from the first list goes to the last of the chain", LEFT, 4, 5, 3},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    const MHelpParam* before = HelpMng.curParam.get();
    g_voices.clear();
    frame(m.repeat);
    EXPECT_EQ(list_index(HelpMng.curList.get()), m.list);
    EXPECT_EQ(index_of(HelpMng.curParam.get()), m.param);
    EXPECT_EQ(HelpMng.curList->cursor, m.cursor);
    // The move sound is expected exactly when the current parameter changed.
    EXPECT_EQ(g_voices, HelpMng.curParam.get() != before ? std::vector<int>{1001} : std::vector<int>{});
    const MHelpParam* p = HelpMng.curParam.get();
    EXPECT_EQ((Ints{HelpMng.csr.x, HelpMng.csr.y}), (Ints{p->helpX - 24, p->helpY - 6}));
    // Heights 50 to 70 and 10 to 40 give placement 2; the lists at 300 give 1.
    EXPECT_EQ(DlgMng.placement, p->helpY <= 224 ? 2 : 1);
  }
}

TEST_F(Help, HelpYOfTwoTwentyFourIsTheLastAtTheBottom) {
  for (int y : {224, 225}) {
    SCOPED_TRACE(y);
    // The dialog and the lists are set up again for each height, so the second pass does not
    // inherit the dialog opened by the first.
    DF_MDIALOG_Init();
    DF_MHELP_Reset();
    list_of(0, {y});
    DF_MHELP_Mode(1);
    EXPECT_EQ(MenuMng.helpMode, 1);
    EXPECT_EQ(DlgMng.kind, 3);
    EXPECT_EQ(DlgMng.placement, y == 224 ? 2 : 1);
    // At 224 the dialog aims for y 341 (400 - 59), and one step lower on the screen, at 225, for
    // 34.
    EXPECT_EQ(DlgMng.target.y, y == 224 ? 400 - 59 : 34);
  }
}

TEST_F(Help, CircleFadesTheCursorOutAndTheClosedDialogEndsHelp) {
  MHelpList* l = list_of(0, {100});
  DF_MHELP_Select(l, 0);
  // Given a value before help starts, so that the copy saved on entry can be told from an empty
  // one.
  MBGMng.req[7] = 16;
  DF_MHELP_Mode(1);
  EXPECT_EQ(HelpMng.guideKinds[7], 16) << "the guide's kinds saved";
  std::vector<int> levels;
  for (int i = 0; i < 4; ++i) {
    frame();
    levels.push_back(HelpMng.level);
  }
  // The level rises by 32 a frame and reaches its full 128 on the fourth, when the cursor counts
  // as shown.
  EXPECT_EQ(levels, (std::vector<int>{32, 64, 96, 128}));
  EXPECT_EQ(HelpMng.csrState, MHELP_CSR_SHOWN);
  // While the guide slides the press is not taken.
  MBGMng.sliding = 1;
  frame(0, 1);
  EXPECT_EQ(HelpMng.csrState, MHELP_CSR_SHOWN);
  EXPECT_EQ(DF_MDIALOG_Sync(), MDLG_CLOSING) << "the dialog closes on Circle anyway";
  MBGMng.sliding = 0;
  // The refused press still closed the dialog, so it is reset and help entered again before the
  // press that should be taken.
  DF_MDIALOG_Init();
  DF_MHELP_Mode(1);
  for (int i = 0; i < 4; ++i) frame();
  frame(0, 1);
  EXPECT_EQ(HelpMng.csrState, MHELP_CSR_FADE_OUT);
  levels.clear();
  for (int i = 0; i < 5 && MenuMng.helpMode; ++i) {
    // Recorded before each frame. The first value is already 96 because the frame with the press
    // took off the first 32; help is still on after the level reaches 0.
    levels.push_back(HelpMng.level);
    frame();
  }
  EXPECT_EQ(levels, (std::vector<int>{96, 64, 32, 0, 0}));
  EXPECT_EQ(HelpMng.csrState, MHELP_CSR_HIDDEN);
  EXPECT_EQ(DF_MDIALOG_Sync(), MDLG_CLOSED);
  // Help ends one frame after the dialog is seen closed.
  frame();
  EXPECT_EQ(MenuMng.helpMode, 0);
}

TEST_F(Help, PoolsAndListOperations) {
  // Two lists of 64 take every parameter; the 129th is refused.
  MHelpList* a = DF_MHELP_NewList(0);
  MHelpList* b = DF_MHELP_NewList(1);
  // The string ids follow the loop, so list a gets 0 to 63 and list b gets 64 to 127, which the
  // checks below rely on.
  for (int i = 0; i < MHELP_PARAMS; ++i) DF_MHELP_AddParamToList(i < 64 ? a : b, DF_MHELP_NewParam(0, i, nullptr));
  EXPECT_EQ(DF_MHELP_NewParam(0, 999, nullptr), nullptr);
  EXPECT_EQ((Ints{a->count, b->count}), (Ints{64, 64}));
  EXPECT_EQ(a->next.get(), b);
  EXPECT_EQ(b->prev.get(), a);
  EXPECT_EQ(DF_MHELP_GetParam(a, 64), nullptr);
  EXPECT_EQ(DF_MHELP_GetParam(a, -1), nullptr);
  EXPECT_EQ(DF_MHELP_GetLastParam(b)->strId, 127);
  // Taking the first parameter out of a list moves its head; the last one empties it.
  MHelpParam* first = DF_MHELP_GetParam(b, 0);
  EXPECT_EQ(DF_MHELP_DeleteParamFromList(b, first), 63);
  // The removed head had id 64, so the new head is 65, with 63 parameters left.
  EXPECT_EQ(b->first->strId, 65);
  EXPECT_EQ(first->used, 0);
  DF_MHELP_DeleteList(a);
  DF_MHELP_DeleteList(b);
  // The 64 of list a, the 63 left in list b and the one removed earlier add up to the full 128, so
  // getting them all again shows that deleting a list returns its parameters.
  for (int i = 0; i < MHELP_PARAMS; ++i) ASSERT_NE(DF_MHELP_NewParam(0, i, nullptr), nullptr) << i;
  // Sixteen lists, then none.
  DF_MHELP_Reset();
  for (int i = 0; i < MHELP_LISTS; ++i) ASSERT_NE(DF_MHELP_NewList(0), nullptr);
  EXPECT_EQ(DF_MHELP_NewList(0), nullptr);
  // Select: -1 keeps the list's cursor; past the end there is no parameter.
  DF_MHELP_Reset();
  MHelpList* l = list_of(0, {1, 2, 3});
  l->cursor = 2;
  DF_MHELP_Select(l, -1);
  EXPECT_EQ(HelpMng.curParam.get(), DF_MHELP_GetParam(l, 2));
  DF_MHELP_Select(l, 5);
  EXPECT_EQ(HelpMng.curParam.get(), nullptr);
  // The cursor is stored even when it is past the end; only the current parameter becomes null.
  EXPECT_EQ(l->cursor, 5);
}

TEST_F(Help, ParameterOfAnObjectTakesItsHelpAnchor) {
  alignas(16) static stMobj obj;
  std::memset(&obj, 0, sizeof obj);
  obj.kind = MOBJ_WINDOW;
  const int32_t anchor[2] = {123, 234};
  // For a window object the help point is read from two 32-bit integers at the start of its work
  // area, x then y.
  std::memcpy(obj.work, anchor, sizeof anchor);
  MHelpParam* p = DF_MHELP_NewParam(1, 5, &obj);
  EXPECT_EQ((Ints{p->helpX, p->helpY, p->enabled, p->used}), (Ints{123, 234, 1, 1}));
  // Making the parameter also changes the object itself, by setting this flag on it.
  EXPECT_TRUE(obj.flags & MOBJ_KEEP_ALPHA);
}

TEST_F(Help, BackdropAndMirroredCursor) {
  menufix::fresh_menu_drawing(g_plain, g_kind0, sizeof g_kind0);
  // Held until the end of the test because the registered textures are read from it; it is
  // unregistered below before it is released.
  const auto bundle = std::make_unique<menufix::LowCopy>(
      packed_file({{1004, menu_tm2(menufix::MenuTm2{0x13, 8, 8}), ""}}));
  ASSERT_EQ(MenuTex_RegisterBndTexture(bundle->data(), bundle->size()), 1);
  stMenuTexHead resident;
  ASSERT_EQ(MenuTex_StandbyTexture(1004, &resident), 1);
  {
    // The inner scope ends this capture before the next one begins.
    MenuKickCapture cap;
    DF_MHELP_DrawBack();
    DF_MHELP_Draw();
    EXPECT_TRUE(cap.kicks.empty()) << "nothing outside help";
  }
  list_of(0, {100});
  DF_MHELP_Mode(1);
  frame();
  MenuKickCapture cap;
  DF_MHELP_DrawBack();
  ASSERT_EQ(cap.kicks.size(), 3u);
  EXPECT_EQ((Ints{int(cap.kicks[0].words[6]), int(cap.kicks[0].words[4])}), (Ints{0x47, 0x3000F}));
  EXPECT_EQ((Ints{int(cap.kicks[1].words[6]), int(cap.kicks[1].words[4])}), (Ints{0x42, 0x44}));
  // The backdrop's kicks are dropped, so the sprite counted next can only come from the cursor
  // draw.
  cap.kicks.clear();
  DF_MHELP_Draw();
  const auto sprites = menukick::tex_sprites(cap.kicks);
  ASSERT_EQ(sprites.size(), 1u);
  // The help point (100, 100) less the offset of 24 and 6 gives (76, 94).
  EXPECT_EQ((Ints{sprites[0].x, sprites[0].y, sprites[0].w, sprites[0].h}), (Ints{76, 94, 24, 24}));
  EXPECT_EQ(sprites[0].rgba & 0xFFFFFF, 0x808080u);
  // The alpha is compared with the current help colour rather than a constant, because after one
  // frame the cursor is still fading in.
  EXPECT_EQ(int(sprites[0].rgba >> 24), HelpMng.colour[3]);
  MenuTex_UnRegisterBndTexture(bundle->data());
  MenuTex_Clear();
  DF_MMM_Init();
  DF_MDRAW_Reset();
}

}  // namespace
