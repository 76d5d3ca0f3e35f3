// The script interpreter: control words, commands into job records, waits and damaged programs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/camera/cam.h"
#include "src/event/event.h"
#include "src/event/evmng.h"
#include "src/event/evmsg.h"
#include "src/main/amap.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/script/scrfamily.h"
#include "src/script/script.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"
#include "src/stage/stginfo.h"
#include "src/stat/mapst.h"
#include "src/stat/msgwnd.h"
#include "tests/support/event_script.h"
#include "tests/support/log_capture.h"
#include "tests/support/msgwnd_probe.h"

namespace {
using evfix::Program;

// The communication-message command (family 7, command 2) with message n: a marker the radio
// window takes (the first of a frame; an id above 99 shows nothing and leaves the window free).
constexpr uint32_t MSG = 702;
// The condition change (family 1, command 16) of slot 5 stays pending for good.
constexpr uint32_t HOLD = 116;

// Runs a hand-built program through the interpreter. A test calls load, then DF_ScriptStart, then
// frame once per game frame, and reads the outcome from the marker messages, the log and
// s_ScrData.
class Script : public ::testing::Test {
 protected:
  // Tests that loop over several programs call this again between cases, so it must be enough by
  // itself to clear the slots, the error flag and the message window.
  void SetUp() override {
    MsgWnd_Reset();
    Script_Reset();
    ScrFamily_Reset();
    MyI.scriptError = 0;
  }
  void TearDown() override {
    Script_Reset();
    // The pointer leads into buf_, which is destroyed with the fixture.
    ScrTopP = nullptr;
    g_ScriptSize = 0;
    MyI.scriptError = 0;
  }
  // Binds the program (its first `size` bytes when size >= 0).
  void load(const Program& p, int size = -1) {
    // The buffer is replaced before ScrTopP is bound to it, since the interpreter reads the words
    // in place.
    buf_ = evfix::LowBuffer(p.bytes());
    ScrTopP = buf_.data();
    // A size below the real length hides the tail of the program from the interpreter.
    g_ScriptSize = size >= 0 ? size : buf_.size();
    ScriptInit(ScrTopP);
  }
  // The marker message the commands of one frame showed.
  std::vector<std::string> frame() { return msgwnd_com_step([] { DF_ScriptProc(); }); }
  // Owns the running program and must stay unchanged until the scripts in it have ended.
  evfix::LowBuffer buf_;
};

TEST_F(Script, ABlockRunsWithinOneFrame) {
  // Messages 100 and 101 show nothing and leave the window free, so message 2 can appear. It comes
  // in the first frame only if neither the block nor the commands in it cost a frame.
  load(Program().label(1).block().cmd(MSG, {{0, 100}}).cmd(MSG, {{0, 101}}).block_end().cmd(MSG, {{0, 2}}).end());
  EXPECT_EQ(DF_ScriptStart(1, nullptr), 1);
  EXPECT_EQ(frame(), (std::vector<std::string>{"ShowCom(2)"}));
  EXPECT_EQ(s_ScrData[0].id, 0);
}

TEST_F(Script, WaitsHoldTheScript) {
  // Each pair is a wait and the frame in which the next command runs. The frame of the start
  // counts, so a wait of 3 runs it in frame 3, and waits of 0 and 1 both run it in frame 1.
  for (const auto& [frames, runsIn] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {3, 3}}) {
    SCOPED_TRACE(frames);
    SetUp();
    load(Program().label(1).wait(frames).cmd(MSG, {{0, 1}}).end());
    DF_ScriptStart(1, nullptr);
    int got = 0;
    for (int f = 1; f <= 5 && !got; ++f)
      if (!frame().empty()) got = f;
    EXPECT_EQ(got, runsIn);
  }
}

TEST_F(Script, OtherControlNumbersAreCommandsAndFallBackToThePreviousFamily) {
  Program p;
  p.label(1).block().cmd(MSG, {{0, 100}}).cmd(2003, {{0, 1}});
  // These carry no arguments and must not hold the script, which has to reach its end in this same
  // frame.
  for (uint32_t op = 2008; op <= 2012; ++op) p.cmd(op);
  p.block_end().end();
  load(p);
  DF_ScriptStart(1, nullptr);
  // 2003 shows message 1 through the message family of the command before it.
  EXPECT_EQ(frame(), (std::vector<std::string>{"ShowCom(1)"}));
  EXPECT_EQ(s_ScrData[0].id, 0);
}

TEST_F(Script, AFallbackKeepsTheFamilyAcrossInterpreterRecordsAndCommandsWithoutEntryAreDropped) {
  struct Case {
    const char* what;
    Program p;
    std::vector<std::string> runs;
    size_t lines;
  };
  // In the second case 5 has no entry and does not become the previous command, so 1500 still
  // falls back to the message. Commands 5 and 99 are both dropped but share one log line.
  const Case cases[] = {
      // 1500 takes the message family and command from before the wait.
      {"a wait between", Program().label(1).block().cmd(MSG, {{0, 100}}).wait(3).cmd(1500, {{0, 9}}).block_end().end(),
       {"ShowCom(9)"}, 0},
      {"commands without an entry",
       Program().label(1).block().cmd(MSG, {{0, 100}}).cmd(5).cmd(1500, {{0, 2}}).cmd(99).block_end().end(),
       {"ShowCom(2)"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    load(c.p);
    LogCapture log;
    DF_ScriptStart(1, nullptr);
    // One frame is enough even for the case with a wait of 3: inside a block the wait does not
    // hold the commands after it.
    EXPECT_EQ(frame(), c.runs);
    EXPECT_EQ(log.starting("script: ").size(), c.lines);
  }
  // The dropped commands let the script run to its end.
  EXPECT_EQ(s_ScrData[0].id, 0);
}

TEST_F(Script, GameValueSources) {
  load(Program().label(1).end());
  // Every index missing from the list below must be null, so a source added to the table fails
  // here until it is listed too.
  std::vector<const void*> want(SCR_GVALUES, nullptr);
  const std::pair<int, const void*> filled[] = {
      {0, CAM},
      {1, s_ScrStaticMem},
      {2, s_ScrStaticMem},
      {3, s_ScrStaticMem},
      {4, s_ScrStaticMem},
      {8, s_ScrStaticMem},
      {10, g_rk},
      {11, MapAmapString},
      {12, &NowAmapString},
      {13, MapString},
      {14, &NowMapString},
      {15, reinterpret_cast<const uint8_t*>(&s_sortie.ctrl) + 1},
      {16, &IsAllEnemyDead},
      {17, &MyI.eventWork[0]},
      {19, &g_NowScrCtrlRKID},
      {21, CopyOfSysInfo + 0xF0},
      {22, CopyOfSysInfo + 0x110},
      {24, &MyI.deathStop},
      {25, &StgInfo},
      {26, StgConf},
      {27, &RkSubInfo},
      {30, Evwk},
      {31, Evfwk},
      {32, EvStageWk},
  };
  for (const auto& [i, p] : filled) want[size_t(i)] = p;
  for (int i = 0; i < SCR_GVALUES; ++i) EXPECT_EQ(s_SCR_GValue[i].get(), want[size_t(i)]) << i;
}

TEST_F(Script, TheThirteenthCommandOverwritesRecordZero) {
  Program p;
  p.label(1).block();
  // Command k goes to record (k - 1) mod 12, so the twelfth lands in record 11 and the thirteenth
  // wraps to record 0. Slot 5 keeps them all pending, so their records can still be read after the
  // frame.
  for (uint32_t k = 1; k <= 13; ++k) p.cmd(HOLD, {{0, k}, {0, 0}, {0, 0}, {0, 0}, {0, 5}});
  p.block_end().end();
  load(p);
  LogCapture quiet;
  DF_ScriptStart(1, nullptr);
  frame();
  const __scr_data_st& s = s_ScrData[0];
  // Word 16 is the type of the first argument and word 17 its value as float bits.
  auto first_arg = [](const __scr_fifo_st& r) {
    float v;
    std::memcpy(&v, &r.word[17], 4);
    return v;
  };
  EXPECT_EQ(s.fifo[0].word[0], HOLD);
  EXPECT_EQ(first_arg(s.fifo[0]), 13.0f);
  EXPECT_EQ(first_arg(s.fifo[11]), 12.0f);
  // Immediate arguments of family commands become floats.
  EXPECT_EQ(s.fifo[0].word[16], SCR_ARG_FLOAT);
}

TEST_F(Script, StartAnswersAndTheLabelSearchIsBounded) {
  Program p;
  // Sixteen waiting scripts fill every slot, so that the next start finds none free.
  for (uint16_t id = 1; id <= 16; ++id) p.label(id).wait(100).end();
  p.label(32767).end();
  // The length in bytes before label 40 is added, so that label lies just past the size given to
  // load.
  const int bounded = int(p.words.size()) * 4;
  p.label(40).end();
  load(p, bounded);
  // A start answers with the number of the slot it took, -1 if that script is already running and
  // 0 if it cannot start.
  for (int id = 1; id <= 16; ++id) EXPECT_EQ(DF_ScriptStart(id, nullptr), id);
  EXPECT_EQ(DF_ScriptStart(3, nullptr), -1);
  EXPECT_EQ(DF_ScriptStart(32767, nullptr), 0);  // no free slot
  frame();
  // Initialising again frees all the slots, so the 0 for script 40 can only come from the label
  // search.
  ScriptInit(ScrTopP);
  LogCapture log;
  EXPECT_EQ(DF_ScriptStart(40, nullptr), 0);  // its label lies past the section
  EXPECT_EQ(log.starting("script: no label for script 40").size(), 1u);
  EXPECT_EQ(DF_ScriptStart(32767, ScrTopP), 1);
  // Each of the sixteen scripts takes five words, so the label of 32767 is at word 80, and the
  // script starts on the label itself.
  EXPECT_EQ(s_ScrData[0].pc.get(), reinterpret_cast<uint32_t*>(ScrTopP) + 16 * 5);
  frame();
  EXPECT_EQ(s_ScrData[0].id, 0);
}

TEST_F(Script, ArgumentTypes) {
  // HOLD stays pending, so its converted arguments can be read after the frame. The type word
  // 0x00110000 acts like type 0, an immediate value.
  load(Program().label(1).cmd(1, {{5, 9}}).cmd(HOLD, {{0x00110000, 7}, {17, 0x40400000}, {21, 1}, {0, 0}, {0, 5}}).end());
  LogCapture quiet;
  DF_ScriptStart(1, nullptr);
  frame();
  EXPECT_EQ(MyI.scriptError, 1);
  const __scr_fifo_st& r = s_ScrData[0].fifo[0];
  EXPECT_EQ(r.word[0], HOLD);
  float v;
  std::memcpy(&v, &r.word[17], 4);
  EXPECT_EQ(v, 7.0f);
  EXPECT_EQ(r.word[18], SCR_ARG_FLOAT);
  std::memcpy(&v, &r.word[19], 4);
  // Type 17 converts the word as an integer, giving 1077936128. Taken as float bits it would have
  // been 3.
  EXPECT_EQ(v, float(0x40400000));
  // Word 20 is the type of the third argument, 16 + 2 * 2.
  EXPECT_EQ(r.word[20], 0u);  // the unknown type stored nothing
}

TEST_F(Script, DamagedProgramsEndTheirScripts) {
  struct Case {
    const char* what;
    Program p;
    std::vector<std::string> runs;
    const char* line;
  };
  // Each program shows message 1 first, which proves that the commands before the damage still
  // run. A null line means no log check: the last program is sound and simply ends.
  const Case cases[] = {
      {"a jump outside", Program().label(1).cmd(MSG, {{0, 1}}).jump(40).cmd(MSG, {{0, 2}}).end(),
       {"ShowCom(1)"}, "script: script 1 jumps outside"},
      {"arguments past the end", Program().label(1).cmd(MSG, {{0, 1}}).raw(evfix::head(MSG, 9)),
       {"ShowCom(1)"}, "script: script 1 has an instruction past"},
      {"running off the end", Program().label(1).cmd(MSG, {{0, 1}}), {"ShowCom(1)"}, "script: script 1 left"},
      {"a data word is skipped", Program().label(1).data({1, 2, 3}).cmd(MSG, {{0, 1}}).end(), {"ShowCom(1)"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    load(c.p);
    LogCapture log;
    DF_ScriptStart(1, nullptr);
    EXPECT_EQ(frame(), c.runs);
    EXPECT_EQ(s_ScrData[0].id, 0);
    if (c.line) {
      EXPECT_EQ(log.starting(c.line).size(), 1u);
    }
  }
}

TEST_F(Script, AJumpToItselfStopsAtTheCapEachFrame) {
  load(Program().label(1).jump(-1).end());
  LogCapture log;
  DF_ScriptStart(1, nullptr);
  DF_ScriptProc();
  DF_ScriptProc();
  // Reaching the cap ends only the frame: the script keeps its slot and stands at the jump, one
  // word past its label. Two capped frames log one line.
  EXPECT_EQ(s_ScrData[0].id, 1);
  EXPECT_EQ(s_ScrData[0].pc.get(), reinterpret_cast<uint32_t*>(ScrTopP) + 1);
  EXPECT_EQ(log.starting("script: script 1 ran 10000 instructions").size(), 1u);
}

TEST_F(Script, ModelPointers) {
  static int data = 0;
  load(Program().label(1).end());
  DF_ScriptStart(1, &data);
  // No frame is run here, so the current script, which the lookup works from, is set by hand.
  // Model -1 then gives the pointer passed to the start.
  s_ScrWk = &s_ScrData[0];
  EXPECT_EQ(DF_SCR_GetModelPointer(-1, 0), &data);
  EXPECT_EQ(DF_SCR_GetModelPointer(5, 0), nullptr);
  EXPECT_EQ(DF_SCR_GetModelPointer(3, 4), nullptr);
}

using ScriptDeath = Script;
// Command 1200 needs the family of an earlier command, and as the first one it has none. Only
// DF_ScriptProc runs in the child process that exits.
TEST_F(ScriptDeath, AFallbackWithoutAnEarlierRecordEndsTheProgram) {
  load(Program().label(1).cmd(1200).end());
  DF_ScriptStart(1, nullptr);
  EXPECT_EXIT(DF_ScriptProc(), testing::ExitedWithCode(70), "ScrNoUse");
}
}  // namespace
