// Briefing text player: typing frame by frame, the control tokens, Shift-JIS pairs, line wraps
// with their colour tag, the 16-line page, the typing line's fade range and the voice calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/menu/mbriefingplayer.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mmm.h"

namespace {

alignas(64) uint8_t g_mem[160 * 1024];
// Scripts live in low memory: the player keeps 32-bit pointers to them.
char g_script[8192];
// Global because the sound hooks are plain function pointers, and a lambda turned into one cannot
// capture the fixture.
std::vector<std::string> g_voice;

class Briefing : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_MMM_Init();
    DF_MMM_KindInit(0, g_mem, sizeof g_mem);
    g_voice.clear();
    // Logs the two numbers and adds " bank" only for a non-null bank, so a test can tell whether
    // the pointer got through to the voice call.
    g_menuSnd.vags_play = [](int n, int kind, const void* bank) {
      g_voice.push_back("play " + std::to_string(n) + " " + std::to_string(kind) + (bank ? " bank" : ""));
      return 1;
    };
    g_menuSnd.vags_stop = [] { g_voice.push_back("stop"); };
  }
  void TearDown() override {
    menu_snd_defaults();
    DF_MMM_Init();
  }
  stMenuBriefingPlayer* start(const std::string& script) {
    // Clearing the whole buffer supplies the terminator, since only the script's own bytes are
    // copied. All players share this buffer, so a player must be finished with before the next
    // start.
    std::memset(g_script, 0, sizeof g_script);
    std::memcpy(g_script, script.data(), script.size());
    stMenuBriefingPlayer* p = MenuBriefingPlayer_New(nullptr, g_script, nullptr);
    EXPECT_NE(p, nullptr);
    return p;
  }
  // Plays until the state leaves typing (at most limit frames); the frames played.
  static int finish(stMenuBriefingPlayer* p, int limit = 2000) {
    int n = 0;
    // Idle and typing are the states up to BRIEFING_TYPING, so the loop ends on a page end as well
    // as on the end of the text. The limit keeps a script that never ends from hanging the test.
    for (; n < limit && p->state <= BRIEFING_TYPING; ++n) MenuBriefingPlayer_Play(p);
    return n;
  }
  static std::string line(const stMenuBriefingPlayer* p, int i) { return p->text[0][i]; }
};

TEST_F(Briefing, NewSetsTheDefaultsAndCopiesTheRecord) {
  uint8_t record[64];
  // Values 1 to 64 are all different and none is zero, so a short or shifted copy cannot match.
  for (int i = 0; i < 64; ++i) record[i] = uint8_t(i + 1);
  static const uint8_t bank[16] = {};
  stMenuBriefingPlayer* p = MenuBriefingPlayer_New(record, nullptr, bank);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p->header, record, 64), 0);
  EXPECT_EQ(p->x, 333);
  EXPECT_EQ(p->y, 78);
  EXPECT_EQ(p->pageTimer, 128);
  EXPECT_EQ((std::vector<int>{p->colourCode[0], p->colourCode[1], p->colourCode[2], p->spare2, p->textColour[0],
                              p->textColour[1], p->textColour[2], p->spare3}),
            (std::vector<int>{140, 146, 146, 128, 140, 146, 146, 128}));
  EXPECT_EQ(p->state, BRIEFING_IDLE);
  MenuBriefingPlayer_SetXY(p, 10, 20);
  EXPECT_EQ(p->x + p->y, 30);

  // A null script is an empty text: finished on the first typing frame.
  MenuBriefingPlayer_Play(p);
  EXPECT_EQ(p->state, BRIEFING_TYPING);
  // The first Play stops any running voice before it starts its own, and it does not type yet.
  EXPECT_EQ(g_voice, (std::vector<std::string>{"stop", "play 0 2 bank"}));
  MenuBriefingPlayer_Play(p);
  EXPECT_EQ(p->state, BRIEFING_DONE);
  EXPECT_EQ(line(p, 0), "");
  MenuBriefingPlayer_Delete(p);
  EXPECT_EQ(g_voice.back(), "stop");
  // Deleting a null player has to be accepted and do nothing.
  MenuBriefingPlayer_Delete(nullptr);
  // The memory is back: a second player fits again.
  EXPECT_NE(MenuBriefingPlayer_New(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Briefing, TypesTwoCharactersAFrameAndFinishesWithTheLast) {
  stMenuBriefingPlayer* p = start("ABCDEF");
  // This first frame only leaves the idle state, so the line is still empty after it.
  MenuBriefingPlayer_Play(p);
  EXPECT_EQ(g_voice, (std::vector<std::string>{"stop"})) << "no voice set";
  EXPECT_EQ(line(p, 0), "");
  std::vector<std::string> frames;
  std::vector<int> states;
  for (int i = 0; i < 3; ++i) {
    MenuBriefingPlayer_Play(p);
    frames.push_back(line(p, 0));
    states.push_back(p->state);
  }
  // The first typing frame starts from an empty budget and gets a third step.
  EXPECT_EQ(frames, (std::vector<std::string>{"ABC", "ABCDE", "ABCDEF"}));
  EXPECT_EQ(states, (std::vector<int>{1, 1, 4})) << "the last character and the end in one frame";
  MenuBriefingPlayer_Play(p);
  EXPECT_EQ(line(p, 0), "ABCDEF");
}

// An ampersand makes the next '/' or '*' plain text. Bare, a slash starts a new line and an
// asterisk ends the page. Carriage returns and line feeds are dropped, so A and B around a comment
// line join as AB.
TEST_F(Briefing, ControlTokens) {
  struct Case {
    const char* script;
    std::vector<std::string> lines;
    int state;
  } cases[] = {
      {"a&/b&*c", {"a/b*c"}, BRIEFING_DONE},
      {"#comment line\nAB", {"AB"}, BRIEFING_DONE},
      {"A\r\n#x/y*\nB\n", {"AB"}, BRIEFING_DONE},
      {"No.#1", {"No.#1"}, BRIEFING_DONE},  // a '#' inside a line is text
      {"A/B", {"A", "<COLOR>8c9292B"}, BRIEFING_DONE},
      {"AB*CD", {"AB"}, BRIEFING_PAGE_END},
      {"A&Q(B&ZC", {"ABC"}, BRIEFING_DONE},  // other codes and pairs are consumed
      {"A&", {"A"}, BRIEFING_DONE},
      {"A\x82", {"A"}, BRIEFING_DONE},  // a lead byte at the end is not typed
      {"\x82\xa0Z", {"\x82\xa0Z"}, BRIEFING_DONE},
  };
  for (const Case& c : cases) {
    stMenuBriefingPlayer* p = start(c.script);
    finish(p);
    EXPECT_EQ(p->state, c.state) << c.script;
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(line(p, int(i)), c.lines[i]) << c.script << " line " << i;
    // The line after the last expected one has to be empty, which catches a stray line break.
    EXPECT_EQ(line(p, int(c.lines.size())), "") << c.script;
    if (c.state == BRIEFING_PAGE_END) {
      EXPECT_EQ(p->pageTimer, 128);
      MenuBriefingPlayer_Play(p);
      EXPECT_EQ(line(p, 0), c.lines[0]) << "a page end stops the typing";
    }
    MenuBriefingPlayer_Delete(p);
  }
}

TEST_F(Briefing, LongLinesWrapWithTheColourTagAndThePageKeepsSixteenLines) {
  stMenuBriefingPlayer* p = start(std::string(140, 'x'));
  finish(p);
  EXPECT_EQ(line(p, 0), std::string(127, 'x'));
  // The wrapped line repeats the text colour in hexadecimal, 8c 92 92 for 140, 146, 146. The 127
  // characters above and these 13 make up the 140 of the script.
  EXPECT_EQ(line(p, 1), "<COLOR>8c9292" + std::string(13, 'x'));
  MenuBriefingPlayer_Delete(p);

  // Lines 0-20, then a long tail and many more line feeds: line 15 is the last one kept.
  std::string script;
  for (int i = 0; i <= 20; ++i) script += (i ? "/" : "") + std::to_string(i);
  script += std::string(300, 'y') + std::string(3000, '/') + "end";
  p = start(script);
  finish(p, 100000);
  EXPECT_EQ(p->state, BRIEFING_DONE);
  EXPECT_EQ(line(p, 0), "0");
  EXPECT_EQ(line(p, 15), "<COLOR>8c929215");
  EXPECT_EQ(p->text[1][0][0], '\0') << "nothing written past the page";
  // The line number keeps counting although no more text is kept, so it must not be used as an
  // index without a limit.
  EXPECT_GT(p->line, 3000);
  MenuBriefingPlayer_Delete(p);
}

TEST_F(Briefing, TypingLineFadesOverItsLastFourCharacters) {
  stMenuBriefingPlayer* p = start("AB/CDEFGHIJ");
  MenuBriefingPlayer_SetXY(p, 100, 50);
  MenuBriefingPlayer_Play(p);
  MenuBriefingPlayer_Play(p);
  MenuBriefingPlayer_Play(p);
  ASSERT_EQ(p->state, BRIEFING_TYPING);
  ASSERT_EQ(p->line, 1);
  static stMFontAttr a;
  std::vector<std::vector<int>> got;
  for (int i = 0; i < 3; ++i) {
    __MenuBriefingPlayer_LineAttr(p, i, 77, &a);
    got.push_back({a.x, a.y, a.fadeStart, a.fadeEnd, a.attr, int(a.flags), a.r, a.g, a.b, a.a});
  }
  const int s = p->shown;
  // Lines are 20 apart starting at the player's y. Only the line being typed gets a fade range,
  // the four characters up to the shown count; the alpha is the 77 passed in.
  EXPECT_EQ(got, (std::vector<std::vector<int>>{{100, 50, 0, 0, 6, 1, 140, 146, 146, 77},
                                                {100, 70, s - 4, s, 6, 1, 140, 146, 146, 77},
                                                {100, 90, 0, 0, 6, 1, 140, 146, 146, 77}}));
  __MenuBriefingPlayer_LineAttr(p, 1, 77, &a);
  EXPECT_EQ(std::string(a.text.get()), line(p, 1));
  finish(p);
  __MenuBriefingPlayer_LineAttr(p, p->line, 77, &a);
  EXPECT_EQ(a.fadeEnd, 0) << "no fade once finished";
}

TEST_F(Briefing, ParameterCodesEndTheProgramAtTheirMissingRoutines) {
  struct Case {
    const char* script;
    const char* routine;
  } cases[] = {{"A&C(1)B", "__atoi"}, {"&s(3)", "__atoi"}, {"&P(1,2,3)", "__atov"}};
  // Each script ends the process, so it runs in a child of its own. The backslashes keep the
  // parentheses of the message from being read as regular expression groups.
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          stMenuBriefingPlayer* p = start(c.script);
          finish(p);
        },
        ::testing::ExitedWithCode(70), std::string("yrbo: reached ") + c.routine + " \\(src/menu/mbriefingplayer\\)")
        << c.script;
  }
}

}  // namespace
