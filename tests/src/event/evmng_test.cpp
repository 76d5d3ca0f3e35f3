// The event manager: triggers, timelines, slots, job records and the ported terms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/event/evmng.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/script/scrfamily.h"
#include "src/stage/stage.h"
#include "src/stat/msgwnd.h"
#include "tests/support/event_script.h"
#include "tests/support/log_capture.h"
#include "tests/support/msgwnd_probe.h"

namespace {
using evfix::Event;
using evfix::Job;

// Drives the manager from command sections built in memory. load() installs a section and
// initialises the manager, each frame() call runs one frame, and the messages it returns show
// which marker jobs ran in that frame.
class Evmng : public ::testing::Test {
 protected:
  void SetUp() override {
    MsgWnd_Reset();
    Memm_InitGeneralBuffer();
    EVMNG_Reset();
    ScrFamily_Reset();
    Info_Reset();
    Array = nullptr;
    Map = Obj = Chr = Dobj = nullptr;
    std::memset(STAGE_ModelNum, 0, sizeof STAGE_ModelNum);
    NowPlayerNum = 0;
  }
  void TearDown() override {
    // The buffers belong to the fixture and are freed with it, so the globals must let go of them
    // here.
    s_pCmdBuf = s_pPgvBuf = nullptr;
    s_CmdSize = s_PgvSize = 0;
    EVMNG_Reset();
    Info_Reset();
  }
  // Installs the section and sets the manager up; the family runs are logged from then on.
  void load(const evfix::Bytes& cmd, const evfix::Bytes& pgv = {}) {
    cmd_ = evfix::LowBuffer(cmd);
    s_pCmdBuf = cmd_.data();
    s_CmdSize = cmd_.size();
    // Without polygon data the previous pointers stay as they are; a test that loads twice has to
    // keep that in mind.
    if (!pgv.empty()) {
      pgv_ = evfix::LowBuffer(pgv);
      s_pPgvBuf = pgv_.data();
      s_PgvSize = pgv_.size();
    }
    // Comes last because it reads the installed section: events marked atStart already occupy a
    // slot when load() returns.
    EVMNG_Init();
  }
  // The marker message the jobs of one frame showed (the first of the frame).
  std::vector<std::string> frame() { return msgwnd_com_step([] { DF_EVMNG_Proc(); }); }
  // The first frame (1-based) in which a family ran, 0 when none did within n frames.
  int first_run(int n) {
    // Each pass runs a real frame, so the manager stays at the frame of the first message, or n
    // frames further on when there was none.
    for (int f = 1; f <= n; ++f)
      if (!frame().empty()) return f;
    return 0;
  }
  evfix::LowBuffer cmd_, pgv_;
};

// A term that fails: the enemy count of an unknown mode is 0x7FFFFFFF, compared "less or equal" 0.
Event failing_term(Event e) {
  // Mode 9 is the unknown one. The event is taken by value, so the caller's copy does not gain the
  // failing term.
  e.words.push_back({0x24, evfix::term_word(0)});
  e.bytes.push_back({0x25, 9});
  return e;
}

Job job(uint8_t family, uint8_t command, uint32_t frame, std::vector<float> args = {}) {
  return Job{family, command, frame, std::move(args)};
}
// A job whose run shows communication message n ("ShowCom(n)").
Job mark(int n, uint32_t frame) { return job(6, 1, frame, {float(n)}); }
// A job that stays pending for good: a condition change of slot 5, its first argument `a`.
Job hold(uint32_t frame, float a = 0.0f) { return job(0, 15, frame, {a, 0.0f, 0.0f, 0.0f, 5.0f}); }

// A timeline starts in the frame its trigger holds, so delay 0 runs the job in frame 1 and delay 3
// in frame 4. Sense 0 turns the result of the terms round; an event without terms counts as
// holding, and inverted it does not trigger.
TEST_F(Evmng, TriggerTimelines) {
  struct Case {
    const char* what;
    Event e;
    int first;  // frame the job at timeline frame 0 runs, 0 never
  };
  Event plain;
  plain.atStart = true;
  plain.jobs = {mark(1, 0)};
  Event delayed = plain;
  delayed.delay = 3;
  Event inverted = plain;
  inverted.sense = 0;
  Event invertedFail = failing_term(inverted);
  Event latchedNever = invertedFail;
  // The delay alone changes the outcome: with delay 0 this inverted, failing event runs in frame
  // 1, with delay 2 it does not run at all.
  latchedNever.delay = 2;
  Event holding = plain;
  holding.words.push_back({0x24, evfix::term_word(3)});  // 0x7FFFFFFF != 0
  holding.bytes.push_back({0x25, 9});
  const Case cases[] = {
      {"no terms, delay 0", plain, 1},
      {"no terms, delay 3", delayed, 4},
      {"sense 0 without terms", inverted, 0},
      {"sense 0, a failing term, delay 0", invertedFail, 1},
      {"sense 0, a failing term, delay 2: latched and inverted", latchedNever, 0},
      {"a holding term", holding, 1},
      {"a failing term", failing_term(plain), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed for each case, since the slot filled by the previous one would otherwise still be in
    // the manager.
    SetUp();
    load(evfix::section({c.e}));
    // Eight frames leave room beyond the latest expected start, frame 4, so a 0 does mean that
    // nothing ran.
    EXPECT_EQ(first_run(8), c.first);
    if (c.first == 0) {
      EXPECT_EQ(EVMNG_IsEventExec(0), 0);
    }
  }
}

TEST_F(Evmng, RepeatsIssueTheJobAtTheLengthOncePerRepeat) {
  Event e;
  e.repeat = 2;
  // Length 2 covers timeline frames 0, 1 and 2, so a run takes three frames: 1 to 3, then 4 to 6.
  // The job placed at the length itself still belongs to the run.
  e.length = 2;
  e.jobs = {mark(1, 0), mark(5, 2)};
  load(evfix::section({e}));
  EVMNG_Exec(0);
  std::vector<std::string> runs;
  for (int f = 0; f < 8; ++f)
    for (const std::string& s : frame()) runs.push_back(std::to_string(f + 1) + " " + s);
  EXPECT_EQ(runs, (std::vector<std::string>{"1 ShowCom(1)", "3 ShowCom(5)", "4 ShowCom(1)",
                                            "6 ShowCom(5)"}));
  // A slot number of 255 marks a free slot: the event has left after its second run.
  EXPECT_EQ(s_pEvmng[0].number, 255);
}

TEST_F(Evmng, AHeldSlotIsFrozen) {
  Event e;
  e.length = 5;
  e.jobs = {mark(1, 1)};
  load(evfix::section({e}));
  EVMNG_Exec(0);
  EVMNG_Wait(0, 1);
  for (int f = 0; f < 4; ++f) EXPECT_TRUE(frame().empty());
  EXPECT_EQ(s_pEvmng[0].frame, 0);
  EVMNG_Wait(0, 0);
  // The first frame after the release handles timeline frame 0, which has no job. The job at 1
  // follows in the next frame, so the four held frames did not count.
  EXPECT_TRUE(frame().empty());
  EXPECT_EQ(frame().size(), 1u);
}

TEST_F(Evmng, SlotsEnterDeleteAndTakeOverSlot63) {
  Event e;
  e.jobs = {mark(1, 9)};
  e.length = 20;
  // The polygon data holds an event 0 too, so the tests below can tell it from command event 0
  // although both slots carry number 0.
  load(evfix::section({e, e}), evfix::section({e}));
  EXPECT_EQ(EVMNG_Entry(0), EVSLOT_ENTERED);
  EVMNG_Entry(0);
  EVMNG_PolygExec(0);
  // A successful entry returns EVSLOT_ENTERED, a refused one returns the number it was given.
  EXPECT_EQ(EVMNG_Entry(7), 7);  // no such event: nothing changes
  EXPECT_EQ(EVMNG_Entry(255), 255);
  EXPECT_EQ(s_pEvmng[3].number, 255);
  EXPECT_EQ(EVMNG_IsEventEntry(0), EVSLOT_ENTERED);
  EXPECT_EQ(EVMNG_IsEventExec(0), 0);
  // Removes the first matching slot and leaves the second one for EVMNG_Delete() to clear.
  EVMNG_ReferDelete(0);
  EXPECT_EQ(s_pEvmng[0].number, 255);
  EXPECT_EQ(s_pEvmng[1].number, 0);
  EVMNG_Delete(0);
  EXPECT_EQ(s_pEvmng[1].number, 255);
  EXPECT_EQ(s_pEvmng[2].number, 0);  // the polygon slot stays
  EXPECT_EQ(s_pEvmng[2].polyg, 1);
  // A running slot is not deleted by reference.
  EVMNG_AllDelete();
  EVMNG_Exec(1);
  EVMNG_ReferDelete(1);
  EXPECT_EQ(EVMNG_IsEventExec(1), EVSLOT_RUNNING);
  // With every slot busy, slot 63 is taken over.
  EVMNG_AllDelete();
  // Fills the table with event 0, so finding event 1 in slot 63 and event 0 still in slot 62 shows
  // which slot was given up.
  for (int i = 0; i < EVMNG_SLOTS; ++i) EVMNG_Entry(0);
  EVMNG_Exec(1);
  EXPECT_EQ(s_pEvmng[62].number, 0);
  EXPECT_EQ(s_pEvmng[63].number, 1);
  EXPECT_EQ(s_pEvmng[63].state & 3, EVSLOT_RUNNING);
}

TEST_F(Evmng, JobsCarryFloatArgumentsAndType10RunsAtOnce) {
  Event e;
  // Job types are the family byte plus one: family 0 is stored as type 1, and family 9 becomes the
  // type 10 that runs and is freed within the same frame.
  e.jobs = {job(0, 15, 0, {1.5f, -2.0f, 300.0f, 0.0f, 5.0f}), job(9, 2, 0, {1.0f})};
  Event waiting;  // never triggers
  waiting.sense = 0;
  load(evfix::section({e, waiting}));
  EVMNG_Exec(0);
  LogCapture log;
  EXPECT_TRUE(frame().empty());
  const __scr_fifo_st& r = s_pEventScr[0];
  EXPECT_EQ(r.word[0], 1u);
  EXPECT_EQ(r.word[1], 15u);
  const float want[5] = {1.5f, -2.0f, 300.0f, 0.0f, 5.0f};
  // Arguments start at word 16 and take two words each, a tag of 6 followed by the bits of the
  // float. Five of them end at word 25, and the zero in word 26 closes the list.
  for (int l = 0; l < 5; ++l) {
    EXPECT_EQ(r.word[16 + 2 * l], 6u);
    float v;
    // Copies the bits, because the word holds a float's representation and a plain conversion
    // would turn it into a large integer.
    std::memcpy(&v, &r.word[17 + 2 * l], 4);
    EXPECT_EQ(v, want[l]);
  }
  EXPECT_EQ(r.word[26], 0u);
  EXPECT_EQ(s_pEventScr[1].word[0], 0u);  // the type-10 record was freed at once
  EXPECT_EQ(EVMNG_IsEventEntry(1), EVSLOT_ENTERED);  // after running its event entry
  // A record that stays set runs again next frame.
  frame();
  EXPECT_EQ(s_pEventScr[0].word[0], 1u);
  // The record ran in both frames, yet the complaint about slot 5 was logged once.
  EXPECT_EQ(log.starting("script: condition slot 5 does not exist").size(), 1u);
}

TEST_F(Evmng, JobsBeyondTheRecordsAreDroppedWithOneLine) {
  Event e;
  e.length = 1;
  e.repeat = 2;
  // The jobs stay pending, so records fill up over the repeats: the first run takes 40 of 64, the
  // second finds 24 left and drops 16. With length 1 the second run starts in frame 3, hence three
  // frames below.
  for (int j = 0; j < 40; ++j) e.jobs.push_back(hold(0));
  load(evfix::section({e}));
  EVMNG_Exec(0);
  LogCapture log;
  frame();
  frame();
  frame();
  int busy = 0;
  for (int r = 0; r < EVMNG_RECORDS; ++r) busy += s_pEventScr[r].word[0] != 0;
  EXPECT_EQ(busy, EVMNG_RECORDS);
  EXPECT_EQ(log.starting("evmng: event 0: all 64 job records busy").size(), 1u);
}

TEST_F(Evmng, DamagedSectionsEndTheirWalks) {
  Event e;
  e.atStart = true;
  e.jobs = {mark(1, 0)};
  {
    SCOPED_TRACE("more events counted than the section holds");
    LogCapture log;
    // The count says 3 but one event is present. The walk enters event 0, stops at the missing
    // event 1 and reports it once; the later request for event 2 is refused without another line.
    load(evfix::section({e}, 3));
    EXPECT_EQ(s_pEvmng[0].number, 0);
    EXPECT_EQ(s_pEvmng[1].number, 255);
    EXPECT_EQ(EVMNG_Exec(2), 2);
    EXPECT_EQ(log.starting("evmng: event 1 lies past the end").size(), 1u);
  }
  {
    SCOPED_TRACE("an argument count of 15 and a family byte of 11");
    SetUp();
    Event bad = e;
    bad.jobs = {mark(1, 0), job(11, 0, 0), mark(2, 0)};
    // Spoils the first job, and family 11 spoils the second. Both are skipped and the third still
    // runs, so a bad job does not end the timeline; the two share one log line.
    bad.jobs[0].argCount = 15;
    LogCapture log;
    load(evfix::section({bad}));
    EXPECT_EQ(frame(), (std::vector<std::string>{"ShowCom(2)"}));
    EXPECT_EQ(log.starting("evmng: event 0: job").size(), 1u);
  }
}

TEST_F(Evmng, WorkIndicesAreChecked) {
  load(evfix::section({}));
  // Takes the index first and the value second, and 63 is the highest valid index.
  // EVMNG_SetEventSndBuf() below has the opposite order, value before index.
  EVMNG_SetEvwkData(63, 5);
  EVMNG_EvwkIncrease(63, 2);
  EXPECT_EQ(EVMNG_GetEvwkData(63), 7);
  LogCapture log;
  EVMNG_SetEvwkData(64, 1);
  EVMNG_EvwkIncrease(-1, 1);
  // Reading outside the table gives 0. Three bad accesses to the work table produce one line
  // altogether.
  EXPECT_EQ(EVMNG_GetEvwkData(64), 0);
  EXPECT_EQ(EVMNG_GetEventSndBuf(10), 81);
  EVMNG_SetEventSndBuf(3, 10);
  EXPECT_EQ(EVMNG_GetEventSndBuf(10), 3);
  EVMNG_SetEventSndBuf(3, -1);
  EXPECT_EQ(EVMNG_GetEventSndBuf(64), 0);
  EXPECT_EQ(EVMNG_GetEventID(256), nullptr);
  EXPECT_EQ(EVMNG_GetEventID(5), &s_EventID[5]);
  EXPECT_EQ(log.starting("evmng: event work index").size(), 1u);
  EXPECT_EQ(log.starting("evmng: event sound index").size(), 1u);
}

TEST_F(Evmng, ModelTermsReadTheEventModel) {
  alignas(16) static StModel obj[2];
  alignas(16) static ArraySt entry;
  static uint16_t counts[64];
  Array = counts;
  counts[STAGE_ARRAY_OBJ] = 2;
  STAGE_ModelNum[MODEL_KIND_OBJECT] = 2;
  obj[1] = StModel{};
  entry = ArraySt{};
  // The term compares durability as a percentage of the placement's ap: 100 of 200 is 50.
  entry.ap = 200;
  entry.event_id = 9;
  obj[1].placement = &entry;
  obj[1].durability = 100;
  Obj = obj;
  struct Case {
    int comparison, percent, held;
  };
  // Comparison 0 is "less or equal", 1 "greater or equal", 2 "equal" and 3 "not equal". At 50
  // percent, a limit of 51 fails for 1 and a limit of 49 fails for 0.
  for (const Case c : {Case{1, 50, 1}, Case{1, 51, 0}, Case{0, 50, 1}, Case{0, 49, 0}, Case{2, 50, 1}, Case{3, 50, 0}}) {
    SCOPED_TRACE(testing::Message() << c.comparison << " " << c.percent);
    Event e;
    e.atStart = true;
    e.words.push_back({0x50, evfix::term_word(c.comparison)});
    e.bytes = {{0x51, 9}, {0x52, uint8_t(c.percent)}};
    e.jobs = {mark(1, 0)};
    load(evfix::section({e}));
    // Initialisation links each placement's event id to its model, with the index from bit 5 up
    // and the kind below: object 1 gives 32 | MODEL_KIND_OBJECT.
    EXPECT_EQ(s_EventID[9], 1 << 5 | MODEL_KIND_OBJECT);
    EXPECT_EQ(frame().size(), size_t(c.held));
  }
  // A character touches down; an empty id does not.
  Array = nullptr;
  for (const auto& [id, held] : std::vector<std::pair<uint8_t, int>>{{0, 0}, {4, 1}}) {
    Event e;
    e.atStart = true;
    e.words.push_back({0x60, evfix::term_word(3)});
    e.bytes = {{0x61, id}};
    e.jobs = {mark(1, 0)};
    load(evfix::section({e}));
    // Written after load(), because the initialisation fills this table itself. Index 0 adds
    // nothing, so the entry is just the kind.
    s_EventID[4] = MODEL_KIND_CHARACTER;
    EXPECT_EQ(frame().size(), size_t(held)) << int(id);
  }
  Obj = nullptr;
}

TEST_F(Evmng, MissionResultData) {
  ASSERT_EQ(Info_CreateData(INFO_MISSION, 1), 1);
  StMissionResult r{};
  // At 60 frames a second this is one frame short of a minute, and the result is rounded down to
  // 59.
  s_sortie.missionFrame = 3599;
  s_sortie.ctrl.changeStage = 0;
  EVMNG_SetMissionResultData(&r);
  EXPECT_EQ(r.enemiesDestroyed, 0);
  EXPECT_EQ(r.destroyedPercent, 0);  // counter 3 = 0
  EXPECT_EQ(r.timeSeconds, 59);
  EXPECT_EQ(r.changeStage, 0);
  // Counter 3 is the total and counter 7 is taken off it: 8 - 2 = 6 destroyed, and 6 * 100 / 8 =
  // 75 percent. The zero total tested above has to give 0 percent instead of a division by zero.
  Info_SetData(INFO_MISSION, 3, 0, 0, 8);
  Info_SetData(INFO_MISSION, 7, 0, 0, 2);
  // The result stores a flag, not the stage value, so 4 is reported as 1.
  s_sortie.ctrl.changeStage = 4;
  EVMNG_SetMissionResultData(&r);
  EXPECT_EQ(r.enemiesDestroyed, 6);
  EXPECT_EQ(r.destroyedPercent, 75);
  EXPECT_EQ(r.changeStage, 1);
  s_sortie = StSortie{};
  // The result flags: values above 1 are ignored, kind 4 counts.
  EVMNG_SetMissionResultFlag(2, 1);
  EVMNG_SetMissionResultFlag(4, 1);
  EVMNG_SetMissionResultFlag(4, 0);
  EVMNG_SetMissionResultFlag(1, 2);
  EVMNG_SetMissionResultFlag(6, 1);
  EXPECT_EQ(s_sortie.missionResult.resultFlag[3], 1);
  EXPECT_EQ(s_sortie.missionResult.resultCount, 2);
  // The fixture does not reset s_sortie, so the test leaves it empty for the next one.
  s_sortie = StSortie{};
}

using EvmngDeath = Evmng;
TEST_F(EvmngDeath, UncarriedTermsAndFamiliesEndTheProgram) {
  Event term;
  term.atStart = true;
  term.words.push_back({0x3C, 1});
  load(evfix::section({term}));
  // The exit happens in a child process, so this process has not run the frame and can load the
  // second section straight away. Loading alone must not exit; the term is evaluated in
  // DF_EVMNG_Proc().
  EXPECT_EXIT(DF_EVMNG_Proc(), testing::ExitedWithCode(70), "EventTerm_CmpVsTimer");
  Event family;
  family.atStart = true;
  family.jobs = {job(1, 0, 0)};
  load(evfix::section({family}));
  EXPECT_EXIT(DF_EVMNG_Proc(), testing::ExitedWithCode(70), "SCRCAM_CallScript");
}
}  // namespace
