// The radio message window and the link-error prompt: their frame-by-frame states, the texts they
// take and the glyphs, colours and reveal they draw.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/main/myinfo.h"
#include "src/sound/sndse.h"
#include "src/stat/msgwnd.h"
#include "tests/support/game_env.h"
#include "tests/support/hud_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/synthetic_game.h"

namespace {

// A glyph sprite (8 x 10) in window pixels, with its colour.
struct Glyph {
  int x, y, r, g, b, a;
};

// Each test starts with an empty draw queue, no pause, the window option on and a freshly
// initialised message window. Frames are stepped with exec, and what was drawn is read back from
// the queue, so a test calls rq_fresh before any drawing it wants to examine alone.
class MsgWnd : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    rq_fresh();
    GS_ListReset();
    GSX_SetWindowSize(0, 0, 4, 4);
    // Zeroing MyI also clears pauseState, which would otherwise keep MsgWnd_Exec from stepping the
    // window.
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    Game_SetOptionValue(0, MSGWND_OPTION, 1);
    MsgWnd_Reset();
    MsgWnd_Init();
  }
  void TearDown() override {
    MsgWnd_Reset();
    GS_ListReset();
    GameKernelTest::TearDown();
  }
  static const MsgWndSt& w() { return s_msgwndSortie; }
  static void exec(int n) {
    for (int i = 0; i < n; ++i) MsgWnd_Exec();
  }
  // Glyphs drawn since the queue was fresh; the pen's GS origin is 0x7000, 0x7900.
  static std::vector<Glyph> glyphs() {
    std::vector<Glyph> out;
    // The 8 x 10 size separates glyphs from the box, frame pieces and icon. GS units are
    // sixteenths of a pixel, so 0x7000 is 1792, or 2048 - 256, and 0x7900 is 1936, or 2048 - 112;
    // adding 256 and 112 gives window pixels.
    for (const HudSprite& s : hud_sprites())
      if (s.w() == 8 && s.h() == 10) out.push_back({s.x + 256, s.y + 112, s.r, s.g, s.b, s.a});
    return out;
  }
  static std::vector<int> alphas_of(const std::vector<Glyph>& g) {
    std::vector<int> a;
    for (const Glyph& x : g) a.push_back(x.a);
    return a;
  }
  static std::vector<int> alphas(const char* text, int c) {
    rq_fresh();
    MsgWnd_Draw(100, 50, text, c);
    std::vector<int> a;
    for (const Glyph& g : glyphs()) a.push_back(g.a);
    return a;
  }
};

TEST_F(MsgWnd, PlainMessageOpensShowsByLengthAndCloses) {
  const std::string text(25, 'A');
  EXPECT_STREQ(MsgWnd_ShowArb(text.c_str(), 0), text.c_str());
  EXPECT_EQ(MsgWnd_IsBusy(1), 1);
  EXPECT_EQ(MsgWnd_IsBusy(0), 0) << "the prompt is a window of its own";
  // Opening takes 16 steps, and the counter starts again at 0 once the window is shown.
  exec(15);
  EXPECT_EQ(w().state, MSGWND_OPENING);
  exec(1);
  EXPECT_EQ(w().state, MSGWND_SHOWN);
  EXPECT_EQ(w().counter, 0);
  // A plain text stays for 4 frames a character plus 150: 25 * 4 + 150 = 250, so step 249 is still
  // shown and step 250 starts the closing.
  exec(249);
  EXPECT_EQ(w().state, MSGWND_SHOWN);
  exec(1);
  EXPECT_EQ(w().state, MSGWND_CLOSING);
  // Closing counts down from 15, so 14 more steps leave it closing and the next one closes it.
  EXPECT_EQ(w().counter, 15);
  exec(14);
  EXPECT_EQ(w().state, MSGWND_CLOSING);
  exec(1);
  EXPECT_EQ(w().state, MSGWND_CLOSED);
  EXPECT_EQ(MsgWnd_IsBusy(1), 0);

  MyI.pauseState = 1;
  MsgWnd_ShowArb("A", 0);
  exec(5);
  EXPECT_EQ(w().counter, 0) << "a paused sortie does not step the window";
}

TEST_F(MsgWnd, OpeningSoundOnlyForAPlainMessageWithAVoice) {
  struct Case {
    int voice, kind, sounds;
  } cases[] = {{7, 0, 1}, {0, 0, 0}, {7, 1, 0}};
  for (const Case& c : cases) {
    MsgWnd_ShowArb("HELLO", c.voice);
    // The kind is overwritten after the call so that the third case has a voice but is not a plain
    // message.
    s_msgwndSortie.kind = c.kind;
    // The call count runs on across the cases, so only the difference belongs to this one.
    const int before = DF_SND2_CallCounts().call;
    exec(3);
    EXPECT_EQ(DF_SND2_CallCounts().call - before, c.sounds) << c.voice << " " << c.kind;
  }
}

TEST_F(MsgWnd, OperatorMessages) {
  EXPECT_EQ(MsgWnd_ShowCom(0, 0), 0);
  EXPECT_EQ(MsgWnd_ShowCom(100, 0), 0);
  EXPECT_EQ(MsgWnd_IsBusy(1), 0) << "no message, no window";
  EXPECT_EQ(MsgWnd_ShowCom(5, 0), 1);
  EXPECT_EQ(w().kind, 1);
  EXPECT_EQ(w().state, MSGWND_OPENING);
  // Operator messages are held for 2 frames a character, half the plain rate, plus the same 150.
  EXPECT_EQ(w().duration, int(std::strlen(w().text)) * 2 + 150);
  // The exit check runs the call in a child process, so ending with code 70 does not end the test
  // run.
  EXPECT_EXIT(MsgWnd_ShowCom(5, 1), ::testing::ExitedWithCode(70), "ComMsg_GetSoundId");
}

TEST_F(MsgWnd, LongTextsAreCut) {
  LogCapture log;
  const std::string text(300, 'B');
  MsgWnd_ShowArb(text.c_str(), 0);
  EXPECT_EQ(std::strlen(w().text), 247u);
  // The time follows the cut text, 247 * 4 + 150 = 1138 frames, not the 300 characters passed in.
  EXPECT_EQ(w().duration, 247 * 4 + 150);
  EXPECT_EQ(log.starting("msgwnd: text of 248 characters or more cut to 247").size(), 1u);
  MsgWnd_ShowArb(std::string(247, 'C').c_str(), 0);
  EXPECT_EQ(std::strlen(w().text), 247u);
}

TEST_F(MsgWnd, GlyphsRevealFourFramesApart) {
  // Glyph i starts at c = 4 i + 1 and is opaque from 4 i + 8; spaces take no reveal time.
  EXPECT_EQ(alphas("A B", 0), (std::vector<int>{0, 0}));
  EXPECT_EQ(alphas("A B", 1), (std::vector<int>{16, 0}));
  // Alpha rises by 16 a frame up to 128: at c = 5 the A has 5 * 16 = 80, and the B, which is glyph
  // 1 despite the space, has (5 - 4) * 16 = 16.
  EXPECT_EQ(alphas("A B", 5), (std::vector<int>{80, 16}));
  EXPECT_EQ(alphas("A B", 8), (std::vector<int>{128, 64}));
  EXPECT_EQ(alphas("A B", 12), (std::vector<int>{128, 128}));

  rq_fresh();
  // The literal is split because the hex escape would otherwise take in the E. Byte 0x7f gives no
  // glyph and no width, so E follows D directly at 124, while the space still takes its 8 pixels.
  MsgWnd_Draw(100, 50, "AB\nC D\x7f" "E", 100);
  const std::vector<Glyph> g = glyphs();
  ASSERT_EQ(g.size(), 5u);
  const int at[5][2] = {{100, 48}, {108, 48}, {100, 58}, {116, 58}, {124, 58}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(g[i].x, at[i][0]) << i;
    EXPECT_EQ(g[i].y, at[i][1]) << i;
  }
}

TEST_F(MsgWnd, ColourEscapeTurnsTheRestOfTheText) {
  rq_fresh();
  MsgWnd_Draw(100, 50, "A_800BC_5x", 100);
  const std::vector<Glyph> g = glyphs();
  // The escape _800 uses up four characters and draws none, which leaves A, B, C, _, 5 and x.
  ASSERT_EQ(g.size(), 6u) << "an underscore without three digits is a glyph";
  EXPECT_EQ(g[1].r, 128);
  EXPECT_EQ(g[1].g, 0);
  EXPECT_EQ(g[1].b, 0);
  EXPECT_EQ(g[1].a, 128);
  EXPECT_EQ(g[5].r, 128);
  EXPECT_EXIT(MsgWnd_Draw(0, 0, "\x81\x40", 10), ::testing::ExitedWithCode(70), "kanji_sjis2euc");
}

TEST_F(MsgWnd, OptionOffStepsWithoutDrawing) {
  MsgWnd_ShowArb("HELLO", 0);
  exec(16);
  rq_fresh();
  MsgWnd_DrawAfter();
  EXPECT_EQ(alphas_of(glyphs()), (std::vector<int>{0, 0, 0, 0, 0})) << "counter 0 reveals nothing yet";
  // The five glyphs are queued even at alpha 0, so they count beside the 14 window sprites.
  EXPECT_EQ(hud_sprites().size(), 14u + 5u) << "the box, 12 frame pieces and the icon";
  exec(30);
  rq_fresh();
  MsgWnd_DrawAfter();
  EXPECT_EQ(glyphs().size(), 5u);

  Game_SetOptionValue(0, MSGWND_OPTION, 0);
  exec(1);
  // The counter goes from 30 to 31 with the option off, so the message still runs out on time.
  EXPECT_EQ(w().counter, 31);
  rq_fresh();
  MsgWnd_DrawAfter();
  EXPECT_TRUE(hud_sprites().empty());
}

TEST_F(MsgWnd, PromptOpensOverTwentyTwoFramesAndStaysUntilCleared) {
  MsgWnd_ShowQuit(2);
  EXPECT_STREQ(s_msgwndQuit.text, "    Connection Error.");
  EXPECT_EQ(MsgWnd_IsBusy(0), 1);
  EXPECT_EQ(MsgWnd_IsBusy(1), 0);
  // The prompt is stepped by its own draw call, not by MsgWnd_Exec; the 22nd call shows it, and no
  // number of further calls here times it out.
  for (int f = 0; f < 21; ++f) MsgWnd_DrawQuit();
  EXPECT_EQ(s_msgwndQuit.state, MSGWND_OPENING);
  MsgWnd_DrawQuit();
  EXPECT_EQ(s_msgwndQuit.state, MSGWND_SHOWN);
  for (int f = 0; f < 1000; ++f) MsgWnd_DrawQuit();
  EXPECT_EQ(s_msgwndQuit.state, MSGWND_SHOWN);
  MsgWnd_ClearQuit();
  EXPECT_EQ(MsgWnd_IsBusy(0), 0);
  MsgWnd_ShowQuit(9);
  EXPECT_STREQ(s_msgwndQuit.text, "    Abort Mission?");
}

TEST_F(MsgWnd, MissingOrShortFontDrawsNoText) {
  // Only the first pair ("!" and '"') lies in this font file.
  open_game_disc({{MSGWND_FONT_FILE, synthetic_msgwnd_font().substr(0, 64 + 144)}});
  // The reset and init after the disc change make the window take its font from the new disc.
  MsgWnd_Reset();
  MsgWnd_Init();
  rq_fresh();
  MsgWnd_Draw(0, 0, "!\"#~", 100);
  EXPECT_EQ(glyphs().size(), 2u);

  // A font file one byte over the expected size is refused as a whole, whereas the short one above
  // still gave its first pair.
  open_game_disc({{MSGWND_FONT_FILE, std::string(MSGWND_FONT_BYTES + 1, '\1')}});
  LogCapture log;  // after the disc, whose set-up keeps its own lines
  MsgWnd_Reset();
  MsgWnd_Init();
  EXPECT_EQ(log.starting("msgwnd: no font").size(), 1u);
  rq_fresh();
  MsgWnd_Draw(0, 0, "!\"#~", 100);
  EXPECT_TRUE(glyphs().empty());
}

}  // namespace
