// Stage messages, event sounds, NPC switches, living mechs and the event ECM values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/event/event.h"
#include "src/event/evmsg.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/stat/msgwnd.h"
#include "tests/support/event_script.h"
#include "tests/support/log_capture.h"

namespace {

class StageMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    EvMsg_Reset();
    Memm_InitGeneralBuffer();
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    array_ = evfix::LowBuffer(evfix::Bytes(STG_ARRAY_BYTES, 0));
    Array = reinterpret_cast<uint16_t*>(array_.data());
    for (int m = 0; m < STG_MESSAGE_COUNT; ++m) {
      const std::string text = "text " + std::to_string(m);
      std::memcpy(array_.data() + STG_MESSAGES + STG_MESSAGE_TEXT * m, text.c_str(), text.size() + 1);
      const uint16_t voice = uint16_t(1000 + m);
      std::memcpy(array_.data() + STG_MESSAGES + STG_MESSAGE_COUNT * STG_MESSAGE_TEXT + 2 * m, &voice, 2);
    }
    DF_ScrMessage_Init();
    MsgWnd_Reset();
  }
  void TearDown() override {
    Array = nullptr;
    Map = Obj = nullptr;
    EvMsg_Reset();
  }
  // The text and voice the radio window took since the last look ("TEXT VOICE"); the window then
  // counts as showing it.
  static std::vector<std::string> shown() {
    MsgWndSt& w = s_msgwndSortie;
    if (w.state != MSGWND_OPENING || w.counter != 0) return {};
    w.counter = 1;
    return {std::string(w.text) + " " + std::to_string(w.voice)};
  }
  // The radio window busy with another text, or closed.
  static void busy() {
    if (!s_msgwndSortie.state) s_msgwndSortie.state = MSGWND_SHOWN;
  }
  static void idle() { MsgWnd_Clear(); }
  // The message numbers waiting, in order.
  static std::vector<int> queue() {
    std::vector<int> out;
    for (int i = 1; i < SCRMSG_ENTRIES; ++i)
      if (ScrMsg[i]->queued) out.push_back(ScrMsg[i]->message);
    return out;
  }
  evfix::LowBuffer array_;
};

TEST_F(StageMessages, ShownQueuedAndRotated) {
  EXPECT_EQ(DF_SetScrMessage(0, 3, 0, 0, 1), 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"text 3 1003"}));
  busy();
  EXPECT_EQ(DF_SetScrMessage(7, 4, 1, 0, 0), 0);  // busy and not to be queued: dropped
  EXPECT_EQ(DF_SetScrMessage(7, 4, 1, 0, 1), 1);
  EXPECT_EQ(DF_SetScrMessage(0, 5, 3, 0, 1), 1);  // a higher priority waits in front
  EXPECT_EQ(queue(), (std::vector<int>{5, 4}));
  DF_ScrMessage_Proc();  // the window is busy: nothing moves
  EXPECT_EQ(queue(), (std::vector<int>{5, 4}));
  idle();
  DF_ScrMessage_Proc();
  EXPECT_EQ(shown(), (std::vector<std::string>{"text 5 1005"}));
  // Over a current priority above 0 a higher one shows at once.
  busy();
  EXPECT_EQ(DF_SetScrMessage(0, 6, 4, 0, 1), 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"text 6 1006"}));
  EXPECT_EQ(queue(), (std::vector<int>{4}));
  idle();
  DF_ScrMessage_Proc();
  EXPECT_EQ(shown(), (std::vector<std::string>{"text 4 7"}));
  idle();
  DF_ScrMessage_Proc();
  DF_ScrMessage_Proc();
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(ScrMsg[0]->showing + ScrMsg[0]->queued, 0);
}

TEST_F(StageMessages, PriorityTable) {
  busy();
  DF_SetScrMessage(0, 1, 9, 0, 1);  // waits behind another text
  EXPECT_TRUE(shown().empty());
  // Seven higher ones wait: an eighth of the lowest priority is dropped.
  for (int m = 2; m <= 7; ++m) DF_SetScrMessage(0, m, 5, 0, 1);
  EXPECT_EQ(DF_SetScrMessage(0, 8, 1, 0, 1), 0);
  EXPECT_EQ(queue(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // One of a higher priority pushes the last one out.
  EXPECT_EQ(DF_SetScrMessage(0, 9, 6, 0, 1), 1);
  EXPECT_EQ(queue(), (std::vector<int>{1, 9, 2, 3, 4, 5, 6}));
  // An interrupting request over another text shows at once; -1 shows at once and empties it.
  EXPECT_EQ(DF_SetScrMessage(0, 10, 2, 1, 1), 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"text 10 1010"}));
  EXPECT_EQ(queue().size(), 7u);
  EXPECT_EQ(DF_SetScrMessage(0, 11, -1, 0, 0), 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"text 11 1011"}));
  EXPECT_TRUE(queue().empty());
  // Nothing while the sortie has its result.
  s_sortie.ctrl.result = 1;
  EXPECT_EQ(DF_SetScrMessage(0, 12, -1, 0, 0), 0);
  EXPECT_TRUE(shown().empty());
}

TEST_F(StageMessages, CancelKinds) {
  struct Case {
    int kind;
    bool closed, current, queued;
  };
  for (const Case& c : {Case{0, true, false, false}, Case{1, true, true, true}, Case{2, false, true, false},
                        Case{3, false, true, true}}) {
    SCOPED_TRACE(c.kind);
    SetUp();
    DF_SetScrMessage(0, 1, 1, 0, 1);
    busy();
    DF_SetScrMessage(0, 2, 1, 0, 1);
    DF_ScrMessage_CancelMessage(c.kind);
    EXPECT_EQ(MsgWnd_IsBusy(1) == 0, c.closed);
    EXPECT_EQ(ScrMsg[0]->showing == 1, c.current);
    EXPECT_EQ(!queue().empty(), c.queued);
  }
}

TEST_F(StageMessages, MessagesOutsideTheAreaDoNothing) {
  LogCapture log;
  // Texts run up to the 10,240 bytes of the area; message 80 and a text without its end do not.
  std::memset(array_.data() + STG_MESSAGES + STG_MESSAGE_TEXT * 79, 'x', STG_MESSAGE_TEXT);
  for (int m : {80, -1, 79, 100000}) DF_SetScrMessage(0, m, 1, 0, 1);
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(log.starting("event: stage message 80 lies outside").size(), 1u);
  EXPECT_EQ(log.lines().size(), 1u);
}

// ---- event sounds ----
class EventSounds : public StageMessages {
 protected:
  void SetUp() override {
    StageMessages::SetUp();
    for (int i = 0; i < 4; ++i) {
      map_[i] = StModel{};
      rec_[i] = StageRecSt{};
      rec_[i].sound_index = uint8_t(i == 3 ? 0 : 1);  // class 0 has no sound
      map_[i].body = &rec_[i];
      map_[i].pos[0] = 10.0f * float(i + 1);
    }
    uint8_t* t = array_.data() + STG_SOUND + 32;
    const uint16_t sound = 3000, param = 5;
    const float value = 40.0f;
    std::memcpy(t + 0x10, &sound, 2);
    std::memcpy(t + 0x12, &param, 2);
    std::memcpy(t + 0x14, &value, 4);
    Map = map_;
    DF_SND2_Reset();
    RkInst_Init(0);
    g_rk[0].body = nullptr;
  }
  // The sounds one frame started (the sound layer refuses them here, so each is asked for again
  // every frame it stays among the two nearest).
  static int started() {
    const int before = DF_SND2_CallCounts().trace;
    DF_EventSnd_Proc();
    return DF_SND2_CallCounts().trace - before;
  }
  static StModel map_[4];
  static StageRecSt rec_[4];
};
StModel EventSounds::map_[4];
StageRecSt EventSounds::rec_[4];

TEST_F(EventSounds, OnlyTheNearestTwoPlay) {
  Array[STAGE_ARRAY_MAP] = 1;
  DF_EventSnd_Init();
  ASSERT_EQ(EventSndNum, 1);
  EXPECT_EQ(EventSnd[0].param, 0x3C0005u);
  g_rk[0].pos[0] = 500.0f;
  EXPECT_EQ(started(), 1);

  SetUp();
  Array[STAGE_ARRAY_MAP] = 4;
  DF_EventSnd_Init();
  ASSERT_EQ(EventSndNum, 3);  // the model without a sound has no record
  // The nearest and the one nearest before it in the scan: none when the first is nearest.
  std::vector<int> starts;
  for (float x : {0.0f, 15.0f, 35.0f, 100.0f, 0.0f}) {
    g_rk[0].pos[0] = x;
    starts.push_back(started());
  }
  EXPECT_EQ(starts, (std::vector<int>{1, 1, 2, 2, 1}));
  // A destroyed model's sound finishes and stops.
  map_[0].disp_flags |= MODEL_DISP_HIDDEN;
  DF_EventSnd_Proc();
  EXPECT_NE(EventSnd[0].flags & EVSND_FINISHED, 0);
  EXPECT_EQ(EventSnd[0].flags & EVSND_PLAYING, 0);
}

TEST_F(EventSounds, RecordsStopAtSixtyFour) {
  static StModel many[80];
  static StageRecSt recs[80];
  for (int i = 0; i < 80; ++i) {
    many[i] = StModel{};
    recs[i] = StageRecSt{};
    recs[i].sound_index = 1;
    many[i].body = &recs[i];
  }
  recs[5].sound_index = 200;  // outside the 32 classes: no record, one line
  Map = many;
  Array[STAGE_ARRAY_MAP] = 80;
  LogCapture log;
  DF_EventSnd_Init();
  EXPECT_EQ(EventSndNum, EVENT_SND_MAX);
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_LE(started(), 2);
}

// ---- NPC switches and small services ----
TEST_F(StageMessages, NpcSwitches) {
  static StModel bodies[4];
  for (int i = 0; i < 4; ++i) {
    RkInst_Init(i);
    bodies[i] = StModel{};
    g_rk[i].body = &bodies[i];
  }
  NowPlayerNum = 3;
  StgInfo.rkSlots = 1;
  StgInfo.chrNum = StgInfo.nChr = 0;
  DF_EVT_SetNPCFlag(-1, -1, -1, -1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g_rk[i].script_control, 0);
    EXPECT_EQ(bodies[i].disp_flags, 0);
  }
  DF_EVT_SetNPCFlag(0, 0, 0, -1);  // inert, intangible, hidden
  for (int i = 0; i < 4; ++i) {
    const bool npc = i >= 1 && i < 3;
    EXPECT_EQ(g_rk[i].script_control, npc ? 1 : 0) << i;
    EXPECT_EQ(bodies[i].disp_flags, npc ? MODEL_DISP_HIDDEN | MODEL_DISP_NO_HIT : 0) << i;
  }
  g_rk[2].dead = 1;  // out of action: left alone
  DF_EVT_SetNPCFlag(1, 1, -1, -1);
  EXPECT_EQ(g_rk[1].script_control, 0);
  EXPECT_EQ(bodies[1].disp_flags, MODEL_DISP_HIDDEN);
  EXPECT_EQ(g_rk[2].script_control, 1);
  // A range past the mech slots is clamped to them.
  NowPlayerNum = 40;
  StgInfo.rkSlots = -5;
  DF_EVT_SetNPCFlag(0, -1, -1, -1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_rk[i].script_control, 1) << i;
  StgInfo.rkSlots = 0;
  NowPlayerNum = 0;
}

TEST_F(StageMessages, LiveMechsAndEventEcm) {
  for (int i = 0; i < 4; ++i) RkInst_Init(i);
  NowPlayerNum = 4;
  g_rk[1].dead = 1;
  g_rk[3].out_of_area = 1;
  int out[4] = {-1, -1, -1, -1};
  EXPECT_EQ(get_live_rk(nullptr), 0);
  EXPECT_EQ(get_live_rk(out), 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 2);
  NowPlayerNum = 0;

  LogCapture log;
  Event_SetEvEcm(15, 7);
  EXPECT_EQ(Event_GetEvEcm(15), 7);
  Event_SetEvEcm(16, 1);
  EXPECT_EQ(Event_GetEvEcm(-1), 0);
  EXPECT_EQ(log.lines().size(), 1u);
  std::memset(s_EvEcm, 0, sizeof s_EvEcm);

  EvStageWk[63] = 5;
  DF_EVENT_EvStageWkInit();
  EXPECT_EQ(EvStageWk[63], 0);
}

}  // namespace
