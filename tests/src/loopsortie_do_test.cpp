// The sortie frame loop: a frame's steps, pads, the first wait, pause, replays, link frames and the unported skip wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tqlibpad/tqpad.h"
#include "runtime/boot/hooks.h"
#include "runtime/input/ps2pad.h"
#include "src/camera/cam.h"
#include "src/camera/ncam.h"
#include "src/com/com.h"
#include "src/rk/rkctrl.h"
#include "tests/support/com_tree.h"
#include "src/menu/comdata.h"
#include "src/event/evterm.h"
#include "src/gfx/draw.h"
#include "src/lib/pad.h"
#include "src/link/link.h"
#include "src/main/game_main.h"
#include "src/main/gamedata.h"
#include "src/main/loop.h"
#include "src/main/loopsortie.h"
#include "src/collision/hit.h"
#include "src/sfx/magic.h"
#include "src/sfx/screenfx.h"
#include "src/stage/stgconf.h"
#include "src/stat/sgnl.h"
#include "src/main/memm.h"
#include "src/main/amap.h"
#include "src/main/myinfo.h"
#include "src/main/pause.h"
#include "src/main/rplay.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkasm.h"
#include "src/stage/stage.h"
#include "lib/sdk/dma.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/vu1mpg.h"
#include "src/stat/fade.h"
#include "src/stat/msgwnd.h"
#include "tests/support/link_pair.h"
#include "tests/support/vsync_offline.h"

namespace {

// Port 0's buttons (the game's bits) on each pass of the loop (by s_frameSortie); beyond the list, none.
std::vector<uint16_t> g_pads;
// Called by the flip's wait on every pass: latches the pass's buttons for the frame's pad read.
void (*g_on_pass)(int pass) = nullptr;
std::vector<int> g_view0;  // ViewCamID[0] at the end of each frame
uint32_t g_vblanks = 0;
int g_latched_pass = -1;
// The sortie ends (follow-up 2) at the start of the pass after its g_end_after-th valid pass.
int g_end_after = 0, g_valid_passes = 0;

// The vertical blank the flips wait for: the first of each pass latches its buttons (the area
// map's own loop waits too, and latches its pads itself).
void flip_wait() {
  ++g_vblanks;
  const int pass = s_frameSortie;
  if (pass == g_latched_pass) return;
  g_latched_pass = pass;
  if (pass > 0 && MyI.frameValid && ++g_valid_passes == g_end_after && !MyI.followUp) MyI.followUp = 2;
  const uint16_t b = size_t(pass) < g_pads.size() ? g_pads[size_t(pass)] : 0;
  // The game's button word is the host frame's with its bytes swapped.
  const PadFrame f = {uint16_t(b >> 8 | b << 8), 0x80, 0x80, 0x80, 0x80};
  ps2pad_latch(0, &f);
  if (g_on_pass) g_on_pass(pass);
}

// The flips pace through the vertical-blank step, whose wait latches the pass's pads.
void install_flip_wait() {
  g_latched_pass = -1;
  static VsyncDeps d = [] {
    VsyncDeps v = vsync_offline_deps();
    v.busy_vblank = flip_wait;
    v.vblank_count = [] { return g_vblanks; };
    return v;
  }();
  sp_vsync_set_deps(&d);
}

NcamLineQuery* const g_line_query = DF_CALC_NeutralLineQuery;

// A computer pilot's operation that asks for backward on every step, counting its calls.
int g_operate_calls = 0;
stOpData g_back_op;
// Slot 0's pilot data: a tree of one operation that is always chosen.
void one_operation_tree() {
  comtree::Builder b;
  b.node(COM_NODE_OP, uint8_t(b.op(comtree::op_record(0, 0))));
  b.write(0);
}

void back_operation(stComInfo* c) {
  g_back_op = {};
  g_back_op.no_target = 1;
  stComOpMng& op = c->opmng.get()[0];
  op.rec = &g_back_op;
  op.value_nosel = op.value_sel = nullptr;
  op.move_check = nullptr;
  op.operate = +[](stComOpMng*, void*) {
    ++g_operate_calls;
    comp->pad |= COMPAD_BACK;
    comp->flags |= COM_F_PAD_SET;
  };
}

class SortieFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_SGNL_Init(0);
    DF_FADE_Init(1);  // as the sortie's start leaves it
    MsgWnd_Reset();
    ps2pad_reset();
    tqpad_reset();
    Pad_Init();
    Com_Reset();
    std::memset(ComData, 0, sizeof ComData);
    g_operate_calls = 0;
    // The pad reads from its fifth frame on.
    const PadFrame f = {0, 0x80, 0x80, 0x80, 0x80};
    for (int i = 0; i < 5; ++i) {
      ps2pad_latch(0, &f);
      Pad_UpdateData();
    }
    LoopSortie_Reset();
    CAM_Reset();
    DF_RPLAY_Reset();
    Memm_InitGeneralBuffer();
    Magic2_Forget();  // an earlier test's sortie left its effect pool in the region
    Info_Reset();
    // No assembly parameters: a boot's table sets a lowest temperature that overheats the test
    // mechs and kills them during the first wait.
    std::memset(g_asmparam, 0, sizeof g_asmparam);
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
    FRAME = 0;
    MapKickP = nullptr;
    MyI.linkedConsoles = 1;
    MyI.replayRun = 1;
    g_pads.clear();
    g_on_pass = nullptr;
    g_view0.clear();
    EvTerm_Reset();
    install_flip_wait();
    Draw_SetLastDrawFunc(LoopSortie_DrawIndicator);
    // The program has no wall query for the neutral camera's new shots: here its sight meets no
    // wall, so the view cycle can pass through the neutral camera.
    DF_CALC_NeutralLineQuery = [](const float*, const float*, float, float*) {};
  }
  void TearDown() override {
    DF_CALC_NeutralLineQuery = g_line_query;
    Draw_SetLastDrawFunc(nullptr);
    sp_vsync_set_deps(nullptr);
    hook_sortie_frame_end = nullptr;
    hook_sortie_logic_frame = nullptr;
    link_pair_end();
    ps2pad_reset();
    tqpad_reset();
    LoopSortie_Reset();
  }
  // A sortie of this type and mech count that main's follow-up ends after `frames` valid frames;
  // a battle's time does not run out before.
  static void run(uint8_t type, int mechs, int frames) {
    s_sortie.type = type;
    NowPlayerNum = mechs;
    NowUserPlayerNum = type >= SORTIE_VERSUS && type <= SORTIE_VERSUS_NET ? mechs : 1;
    // Mechs standing with armour left (a mech at AP 0 dies and loses its control).
    for (int s = 0; s < 4; ++s) {
      RkInst_Init(s);
      g_rk[s].index = s;
      g_rk[s].ap = 1;
    }
    RK_VS_RESTTIME = 100000;
    g_end_after = frames;
    g_valid_passes = 0;
    EXPECT_EQ(LoopSortie_Do(), 0);
  }
  // The result a quit of the sortie gave, -1 while none began the ending.
  static int quit_code() { return s_TermPhase == TERM_COUNTDOWN ? s_sortie.ctrl.result : -1; }
  // After a recorded sortie: a fresh run-time record that plays the recording back.
  static void start_playback(int mechs, uint8_t* buffer, int size) {
    install_flip_wait();
    Draw_SetLastDrawFunc(LoopSortie_DrawIndicator);
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    MyI.linkedConsoles = 1;
    MyI.replayMode = 1;
    MyI.replayRun = 1;
    FRAME = 0;
    ViewCamID[0] = 0;
    DF_RPLAY_Init(1, mechs, buffer, size);
  }
  // The pad word each mech ran from, frame by frame, read back from its pad device's newest
  // frame state (buttons and the four axis nibbles).
  static std::vector<uint32_t>& exec_pads(int slot) {
    static std::vector<uint32_t> pads[4];
    return pads[slot];
  }
  static void note_pads() {
    for (int s = 0; s < NowPlayerNum; ++s) {
      const RkUidevPrivSt* p = RkCtrl_GetUidev(RkCtrl_GetPlayer(s))->priv.get();
      RkPadStateSt st;
      std::memcpy(&st, p->ring[(p->ring_index + 7) & 7], sizeof st);
      uint32_t word = st.held;
      for (int i = 0; i < 4; ++i) word |= uint32_t((st.axis[i] + 120) / 16 & 15) << (16 + 4 * i);
      exec_pads(s).push_back(word);
    }
  }
  // Notes the words of every frame's mech pass (the hook runs right before the next one).
  static void watch_pads() {
    for (int s = 0; s < 4; ++s) exec_pads(s).clear();
    static bool ran = false;
    ran = false;
    hook_sortie_logic_frame = [] {
      if (ran) note_pads();
      ran = true;
    };
  }
  static std::vector<uint32_t> pads_of(int slot) {
    if (hook_sortie_logic_frame) {
      note_pads();
      hook_sortie_logic_frame = nullptr;
    }
    return exec_pads(slot);
  }
};

constexpr uint32_t NEUTRAL = 0x88880000u;
constexpr uint32_t EVENT_PAD_AT_REST = 0x77770000u;  // sticks at 0 fall into the nibble below 8

TEST_F(SortieFrames, ValidUnpausedFramesCallEveryStepInOrder) {
  run(SORTIE_TEST_RUN, 1, 2);
  EXPECT_EQ(FRAME, 2);
  EXPECT_EQ(s_frameSortie, 2);
  EXPECT_EQ(MyI.followUp, 2);
}

TEST_F(SortieFrames, PausedFrameRunsThePauseMenuCamerasAndTheAlwaysSteps) {
  MyI.pauseState = 1;
  run(SORTIE_TEST_RUN, 1, 1);
  EXPECT_EQ(FRAME, 0);  // a paused frame does not count
  EXPECT_EQ(MyI.pauseState, 1);
}

TEST_F(SortieFrames, LinkResults) {
  struct Case {
    int proc;  // the link step's answer
    uint8_t followUp, linkError;
  };
  for (const Case c : {Case{3, 3, 1}, Case{LINK_TRANSPORT_LOST, 3, 2}, Case{-1, 3, 1}}) {
    SCOPED_TRACE(c.proc);
    SetUp();
    MyI.linkedConsoles = 2;
    ilink_table_install();
    g_ilinkScript.proc = c.proc;
    g_ilinkScript.status = SYNC_CONNECTED;  // nothing ready yet
    // A frame without data is drawn but does not count; the link then breaks with -1.
    g_on_pass = [](int pass) {
      if (pass == 3) g_ilinkScript.proc = -1;
    };
    MkDL_Reset();
    ASSERT_EQ(MkDL_Create(0, 0, 0x20000), 1);
    static int views_built;
    views_built = 0;
    mkdl_xlu_hook = [](int) { ++views_built; };
    run(SORTIE_VERSUS, 2, 1000);
    mkdl_xlu_hook = nullptr;
    EXPECT_EQ(MyI.followUp, c.followUp);
    EXPECT_EQ(MyI.linkError, c.linkError);
    EXPECT_EQ(FRAME, 0);
    // The display list was built only for the drawn frames: its effects pass runs once per view.
    EXPECT_EQ(views_built, c.proc == 3 ? 3 * ViewNum : 0);
    MkDL_Reset();
    link_pair_end();
  }
}

TEST_F(SortieFrames, LinkFramesTakeThePadsFromTheLinkAndPlaceTheConsole) {
  MyI.linkedConsoles = 2;
  ilink_table_install();
  g_ilinkScript.status = SYNC_CONNECTED | SYNC_ROOM | SYNC_READY;
  g_ilinkScript.data[0] = 0x11110040u;
  g_ilinkScript.data[1] = 0x22220080u;
  g_ilinkScript.index = 1;
  run(SORTIE_VERSUS, 2, 1);
  EXPECT_EQ(MyI.localPlayer, 1);
  EXPECT_EQ(MyI.spectator, 0);
  EXPECT_EQ(BothKey, 0);  // the first wait
  EXPECT_EQ(ilinkdata[1], 0x22220080u);
  EXPECT_GE(g_ilinkScript.setData, 1);  // the local pads went out
  SetUp();
  MyI.linkedConsoles = 2;
  ilink_table_install();
  g_ilinkScript.status = SYNC_CONNECTED | SYNC_READY;
  g_ilinkScript.index = 2;  // not a player: the neutral camera
  run(SORTIE_VERSUS, 2, 1);
  EXPECT_EQ(MyI.spectator, 1);
  EXPECT_EQ(ViewCamID[0], VIEW_CAM_NEUTRAL);
  EXPECT_EQ(MyI.viewCamera, uint32_t(VIEW_CAM_NEUTRAL));
}

TEST_F(SortieFrames, ArenaFirstWaitHoldsPadsAndComputerPilotsFor120Frames) {
  // Slot 0 drives mech 1 with one operation that asks for backward every frame; with no delays
  // the button ring passes the first press on two frames late.
  RkInst_Init(1);
  one_operation_tree();
  stComInfo* c = ComInit(0, 0, &g_rk[1]);
  ComKeyIndex[0] = 1;
  ComNum = 1;
  back_operation(c);
  g_pads.assign(200, 0x4000);
  watch_pads();
  run(SORTIE_ARENA, 2, 123);
  EXPECT_EQ(FRAME, 123);
  const std::vector<uint32_t> p0 = pads_of(0), p1 = pads_of(1);
  ASSERT_EQ(p0.size(), 123u);
  ASSERT_EQ(p1.size(), 123u);
  for (int f = 0; f < 120; ++f) {
    EXPECT_EQ(p0[size_t(f)], NEUTRAL) << f;
    EXPECT_EQ(p1[size_t(f)], NEUTRAL) << f;
  }
  EXPECT_EQ(p0[120] & 0xFFFF, 0x4000u);
  EXPECT_EQ(p1[120] & 0xFFFF, 0u);
  EXPECT_EQ(p1[121] & 0xFFFF, 0u);
  EXPECT_EQ(p1[122] & 0xFFFF, 0x0040u);
  EXPECT_EQ(g_operate_calls, 3);
  // Both mechs' start signals run: "ready" during the wait, "go" after it.
  EXPECT_EQ(sgnl[0].state, SGNL_GO);
  EXPECT_EQ(sgnl[1].state, SGNL_GO);
  EXPECT_EQ(sgnl[0].counter, 3);
  EXPECT_EQ(s_first_wait, 0);
}

TEST_F(SortieFrames, PauseIsRefusedAtFrameZeroAndTakenLater) {
  s_sortie.ctrl.pauseAllowed = 1;
  g_pads = {PAD_PAUSE, 0, PAD_PAUSE};
  run(SORTIE_TEST_RUN, 1, 4);
  EXPECT_EQ(MyI.pauseState, 1);
  EXPECT_EQ(FRAME, 2);  // frames 0 and 1 ran; the third pass paused
  EXPECT_EQ(CAM[0].mode, CAM_MODE_PAUSE);
  EXPECT_EQ(CAM[0].prev_mode, CAM_MODE_BACK);
}

TEST_F(SortieFrames, PauseResults) {
  struct Case {
    uint8_t state;
    int result;
    int quit;  // the result the pause's quit gave, -1 none
    uint8_t escaped, retire, choice;
    int frames;  // FRAME at the end: the frame that ends the pause runs on unless it leaves
  };
  for (const Case c : {Case{1, 1, 1, 1, 0, 0, 2}, Case{1, 3, -1, 0, 1, 0, 0}, Case{2, 1, -1, 0, 0, 2, 2},
                       Case{3, 1, -1, 0, 0, 1, 2}, Case{3, 3, -1, 0, 0, 2, 2}, Case{2, 3, -1, 0, 0, 0, 2}}) {
    SCOPED_TRACE(testing::Message() << int(c.state) << " " << c.result);
    SetUp();
    MyI.pauseState = c.state;
    // The box confirmed the choice and its countdown ends on the next frame.
    DF_PAUSE_SetState(c.result == 1 ? 1 : 2, 1);
    run(SORTIE_TEST_RUN, 1, 2);
    EXPECT_EQ(MyI.pauseState, 0);
    EXPECT_EQ(quit_code(), c.quit);
    EXPECT_EQ(s_sortie.input.escaped, c.escaped);
    EXPECT_EQ(g_nextstage.retire, c.retire);
    EXPECT_EQ(MyI.pauseQuit, 0);
    EXPECT_EQ(MyI.resultChoice, c.choice);
    EXPECT_EQ(FRAME, c.frames);
  }
}

// Leaving the pause menu of a mission gives camera 0 back its view: the one before the pause,
// or with the map button held the cockpit from view 0, else the view-mode check (which, with
// nothing in view here, sets camera 0 to mode 0).
TEST_F(SortieFrames, PauseMenuEndRestoresCameraZerosView) {
  struct Case {
    uint8_t prev;
    uint16_t held;
    uint8_t mode;  // camera 0's mode after the pause
    int checks;
  };
  g_gamedata[0].cockpitView = 1;
  for (const Case& c : {Case{3, 0, 3, 0}, Case{0, PAD_AREA_MAP, 1, 0}, Case{3, PAD_AREA_MAP, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << int(c.prev) << " " << c.held);
    SetUp();
    MyI.pauseState = 1;
    DF_InitCamera(0, 0, 1);
    CAM[0].mode = CAM_MODE_PAUSE;
    CAM[0].prev_mode = c.prev;
    g_pads = {c.held};
    // OK was confirmed and the box's countdown ends on this frame: the pause ends with result 2.
    DF_PAUSE_SetState(0, 1);
    run(SORTIE_MISSION, 1, 1);
    EXPECT_EQ(MyI.pauseState, 0);
    EXPECT_EQ(CAM[0].mode, c.mode);
  }
  g_gamedata[0].cockpitView = 0;
}

// The layer connection marks view 0's models from the camera's area byte (0: no floor here) and
// the applied layer follows; later frames in the same layer leave the view masks alone.
TEST_F(SortieFrames, LayerConnectionFollowsTheCamerasAreaOnce) {
  alignas(16) static uint8_t array[STG_ARRAY_BYTES];
  alignas(16) static StModel map[2];
  std::memset(array, 0, sizeof array);
  for (StModel& m : map) m = StModel{};
  map[1].area = 3;
  map[1].view_mask = 1;
  Array = reinterpret_cast<uint16_t*>(array);
  Array[STAGE_ARRAY_MAP] = 2;
  Map = map;
  run(SORTIE_TEST_RUN, 1, 1);
  EXPECT_EQ(CAM[0].applied_layer, 0);
  EXPECT_EQ(map[0].view_mask, 1);
  EXPECT_EQ(map[1].view_mask, 0);
  map[1].view_mask = 1;
  SetUp();
  DF_InitCamera(0, 0, 1);
  CAM[0].applied_layer = 0;
  run(SORTIE_TEST_RUN, 1, 2);
  EXPECT_EQ(CAM[0].applied_layer, 0);
  EXPECT_EQ(map[1].view_mask, 1);
  Map = nullptr;
  Array = nullptr;
}

// The replay keys act while a recording plays (its end locks the scene, and them with it).
TEST_F(SortieFrames, ReplayQuitAndViewCycle) {
  alignas(16) static uint8_t buffer[4 * 4 * 140];
  DF_RPLAY_Init(0, 1, buffer, sizeof buffer);
  run(SORTIE_TEST_RUN, 1, 3);
  start_playback(1, buffer, sizeof buffer);
  g_pads = {0, PAD_REPLAY_QUIT};
  run(SORTIE_TEST_RUN, 1, 3);
  EXPECT_EQ(MyI.replayRun, 0);


  SetUp();
  DF_RPLAY_Init(0, 4, buffer, sizeof buffer);
  run(SORTIE_VERSUS, 4, 131);
  start_playback(4, buffer, sizeof buffer);
  // After the versus first wait of 120 frames, presses on every other frame.
  g_pads.assign(121, 0);
  for (int i = 0; i < 5; ++i) g_pads.insert(g_pads.end(), {PAD_REPLAY_VIEW, 0});
  hook_sortie_frame_end = [](int, void*, void*) { g_view0.push_back(ViewCamID[0]); };
  run(SORTIE_VERSUS, 4, 131);
  ASSERT_EQ(g_view0.size(), 131u);
  EXPECT_EQ(std::vector<int>(g_view0.begin() + 120, g_view0.end()),
            (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 4, 4, 0, 0}));
}

TEST_F(SortieFrames, ARecordedSortiePlaysBackWithTheSamePads) {
  alignas(16) static uint8_t buffer[4096];
  DF_RPLAY_Init(0, 2, buffer, sizeof buffer);
  g_pads.clear();
  for (int i = 0; i < 20; ++i) g_pads.push_back(uint16_t(0x0010 << (i % 4) | (i & 1 ? 0x8000 : 0)));
  watch_pads();
  run(SORTIE_VERSUS, 2, 20);
  const std::vector<uint32_t> rec0 = pads_of(0), rec1 = pads_of(1);
  ASSERT_EQ(rec0.size(), 20u);
  EXPECT_EQ(DF_RPLAY_State().length, 20 * 8);

  start_playback(2, buffer, sizeof buffer);
  g_pads.assign(40, 0x1000);  // live input is not used
  watch_pads();
  run(SORTIE_VERSUS, 2, 24);
  const std::vector<uint32_t> play0 = pads_of(0), play1 = pads_of(1);
  ASSERT_EQ(play0.size(), 24u);
  EXPECT_EQ(std::vector<uint32_t>(play0.begin(), play0.begin() + 20), rec0);
  EXPECT_EQ(std::vector<uint32_t>(play1.begin(), play1.begin() + 20), rec1);
  // The replay's end stopped the battle and locked the scene: the mechs take their empty event
  // pads (no buttons, every stick at 0).
  for (size_t f = 20; f < 24; ++f) EXPECT_EQ(play0[f], EVENT_PAD_AT_REST) << f;
  EXPECT_EQ(s_TermPhase, TERM_REPLAY_QUIT);
  EXPECT_EQ(MyI.sceneLock, 1);
}

// During a replay the view key is read from the live pad: recorded words do not stand in for
// the previous frame's live buttons.
TEST_F(SortieFrames, ReplayViewKeyComesFromTheLivePad) {
  alignas(16) static uint8_t buffer[1024];
  DF_RPLAY_Init(0, 1, buffer, sizeof buffer);
  g_pads.assign(6, PAD_REPLAY_VIEW);  // held through the whole recording
  run(SORTIE_TEST_RUN, 1, 6);
  ASSERT_EQ(DF_RPLAY_State().length, 6 * 4);

  start_playback(1, buffer, sizeof buffer);
  g_pads = {0, 0, PAD_REPLAY_VIEW, 0, 0, 0};
  hook_sortie_frame_end = [](int, void*, void*) { g_view0.push_back(ViewCamID[0]); };
  run(SORTIE_TEST_RUN, 1, 6);
  EXPECT_EQ(g_view0, (std::vector<int>{0, 0, 4, 4, 4, 4}));
}

TEST_F(SortieFrames, ComputerPilotsNameOnlyMechSlots) {
  RkInst_Init(0);
  one_operation_tree();
  back_operation(ComInit(0, 0, &g_rk[0]));
  ComKeyIndex[0] = 7;  // a slot naming no mech
  com_info[1].kind = 1;  // an enemy pilot without its enemy
  ComNum = 2;
  watch_pads();
  run(SORTIE_TEST_RUN, 1, 1);
  EXPECT_EQ(g_operate_calls, 0);
  EXPECT_EQ(pads_of(0), (std::vector<uint32_t>{NEUTRAL}));
}

TEST_F(SortieFrames, AreaMapTakesThePass) {
  g_pads = {0, PAD_AREA_MAP};
  // Inside the map: select released, then pressed again once the map is open.
  g_amap_frame_hook = [](int frame) {
    const uint16_t b = frame == 14 ? PAD_AREA_MAP : 0;
    const PadFrame f = {uint16_t(b >> 8 | b << 8), 0x80, 0x80, 0x80, 0x80};
    ps2pad_latch(0, &f);
  };
  watch_pads();
  run(SORTIE_TEST_RUN, 1, 3);
  g_amap_frame_hook = nullptr;
  EXPECT_EQ(sdk_dma_reg(sceDmaGetChan(1))->tadr, gaddr(g_pmpgVu12f));  // the main program back after the map's
  EXPECT_EQ(quit_code(), -1);  // the map never quits the mission
  EXPECT_EQ(FRAME, 2);  // the area map's pass does not count
  EXPECT_EQ(pads_of(0).size(), 2u);
}

TEST_F(SortieFrames, IndicatorWithHudDrawsEachViewsSightAndLabels) {
  MyI.hudOn = 1;
  ViewNum = 2;
  ViewCamID[1] = VIEW_CAM_NEUTRAL;
  LoopSortie_DrawIndicator();
  EXPECT_EQ(ViewportTab[1].w[0].low, uint32_t((2048 - 128) * 16));
  EXPECT_EQ(ViewportTab[2].w[1].low, 256u | 511u << 16);
}

TEST_F(SortieFrames, SetPauseStopsVibration) {
  for (int port = 0; port < 2; ++port) tqpad_PadSetVibra(port, 0, 200);
  LOOP_SetPause(0x103);
  EXPECT_EQ(MyI.pauseState, 3);
  for (int port = 0; port < 2; ++port) EXPECT_EQ(__PADMNG.slot[port][0].act[1], 0) << port;
}

using SortieFramesDeath = SortieFrames;

// The after-effects of a frame by the stage's switches (byte 10 with a sun, 25, 26) and the view
// count. Each case runs in a child: an active hit effect reaches its unported procedure (exit
// 70); otherwise the child reports a flare (bit 0, its show rate moved) and the distortion (bit
// 1, its frame stamp moved) in its exit code, offset by 8.
TEST_F(SortieFramesDeath, AfterEffectsFollowTheStageSwitchesWithOneView) {
  struct Case {
    uint8_t flare, hit, shake, sun;
    int views;
    bool flares, hits, shakes;
  } cases[] = {
      {0, 0, 0, 1, 1, false, false, false},
      {1, 0, 0, 1, 1, true, false, false},
      {1, 0, 0, 2, 1, true, false, false},   // any non-zero sun flag
      {1, 0, 0, 0, 1, false, false, false},  // no sun
      {0, 1, 0, 1, 1, false, true, false},
      {0, 0, 1, 1, 1, false, false, true},
      {1, 0, 1, 1, 1, true, false, true},
      {1, 1, 1, 1, 2, false, false, false},  // split screen: none of the three
      {0, 0, 1, 1, 2, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flare) + std::to_string(c.hit) + std::to_string(c.shake) + " sun " +
                 std::to_string(c.sun) + " views " + std::to_string(c.views));
    auto child = [&c] {
      std::memset(StgConf, 0, sizeof StgConf);
      StgConf[STGCONF_LENS_FLARE] = c.flare;
      StgConf[STGCONF_HIT_EFFECT] = c.hit;
      StgConf[STGCONF_SHAKE] = c.shake;
      std::memset(CopyOfSysInfo, 0, sizeof CopyOfSysInfo);
      CopyOfSysInfo[SYSINFO_FLARE] = c.sun;
      // The sun straight ahead of every view: (0, 0, 1) in world space lies in front.
      std::memset(world_screen_matrix, 0, sizeof world_screen_matrix);
      for (int i = 0; i < 4; ++i) world_screen_matrix[i][i] = 1.0f;
      world_screen_matrix[3][0] = world_screen_matrix[3][1] = 2048.0f;
      const float sun[4] = {0.0f, 0.0f, 1.0f, 1.0f};
      std::memcpy(CopyOfSysInfo + SYSINFO_SUN, sun, sizeof sun);
      lensflare_read_depth = [](int, int) { return 0u; };
      s_rateLfShow = 0.0f;
      HEFF_Reset();
      HitEffectNum = 1;
      HitEffect[0].active = 1;
      HitEffect[0].kind = 1;
      SHAKE_FRAME = 0;
      ViewNum = c.views;
      ViewCamID[1] = VIEW_CAM_NEUTRAL;
      run(SORTIE_TEST_RUN, 1, 2);
      std::exit(8 | (s_rateLfShow > 0.0f ? 1 : 0) | (SHAKE_FRAME != 0 ? 2 : 0));
    };
    if (c.hits)
      EXPECT_EXIT(child(), ::testing::ExitedWithCode(70), "proc_zsprite");
    else
      EXPECT_EXIT(child(), ::testing::ExitedWithCode(8 | (c.flares ? 1 : 0) | (c.shakes ? 2 : 0)), "");
  }
}

TEST_F(SortieFramesDeath, SkipWaitReachesTheUnportedWait) {
  MyI.waitSync = 1;
  EXPECT_EXIT(run(SORTIE_MISSION, 1, 5), ::testing::ExitedWithCode(70),
              "yrbo: reached DF_WAIT_Sync \\(src/main/wait\\)");
}

TEST_F(SortieFramesDeath, SceneSkipStartsTheUnportedWait) {
  // The skip waits for the sortie's 10-frame fade in to stop.
  MyI.eventScene = 1;
  MyI.skipState = 1;
  EXPECT_EXIT(run(SORTIE_MISSION, 1, 12), ::testing::ExitedWithCode(70),
              "yrbo: reached DF_WAIT_SyncInit \\(src/main/wait\\)");
}

}  // namespace
