// The sortie's frame loop: pads (live, linked, replayed, computer pilots), pause, scene skip, the
// area map, replay control, every subsystem in the frame's order, and the indicator pass that
// the frame flip calls.
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/sdk/gs.h"
#include "runtime/boot/hooks.h"
#include "runtime/rq/rq.h"
#include "src/camera/cam.h"
#include "src/collision/coll.h"
#include "src/collision/het.h"
#include "src/stage/ecmfield.h"
#include "src/stage/sight.h"
#include "src/com/com.h"
#include "src/gfx/draw.h"
#include "src/lib/pad.h"
#include "src/link/link.h"
#include "src/main/abval.h"
#include "src/main/amap.h"
#include "src/main/game_main.h"
#include "src/main/gamedata.h"
#include "src/main/loop.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/pause.h"
#include "src/main/pgplay.h"
#include "src/main/rplay.h"
#include "src/main/sortie.h"
#include "src/main/viewmode.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/effects.h"
#include "src/sfx/spell.h"
#include "src/snd/snd.h"
#include "src/stage/stage.h"
#include "src/stat/msgwnd.h"

// None of these three returns, so no statement placed after a call to one of them in pass() or
// scene_skip() is reached.
extern "C" [[noreturn]] void DF_WAIT_Sync();
extern "C" [[noreturn]] void DF_WAIT_SyncInit();
extern "C" [[noreturn]] void DF_WAIT_SyncTerm();

namespace {
constexpr int GS_XYOFFSET_1 = 0x18, GS_XYOFFSET_2 = 0x19, GS_SCISSOR_1 = 0x40, GS_SCISSOR_2 = 0x41;
constexpr int GS_REG_4E = 0x4E;
// GS offsets carry 4 fraction bits: 0x7000 is 1792.0, or 2048 - 256, and 0x7900 is 1936.0, or 2048
// - 112. ODD_FIELD_Y is then half a line.
constexpr uint32_t OFFSET_X = 0x7000, OFFSET_Y = 0x7900, ODD_FIELD_Y = 8;
constexpr int VIEW_MODE_COCKPIT = 1, VIEW_MODE_PAUSE = 7;
constexpr int FADE_NORMAL = 0, FADE_PAUSE = 1, FADE_IN = 2, FADE_OUT = 3;

constexpr uint32_t scissor_x(uint32_t x0, uint32_t x1) { return x0 | x1 << 16; }
constexpr StViewportBlock viewport(uint32_t offsetX, uint32_t x0, uint32_t x1) {
  return {{{GS_XYOFFSET_1, 0, offsetX, OFFSET_Y},
           {GS_SCISSOR_1, 0, scissor_x(x0, x1), 223u << 16},
           {GS_XYOFFSET_2, 0, offsetX, OFFSET_Y},
           {GS_SCISSOR_2, 0, scissor_x(x0, x1), 223u << 16}}};
}

// Frames in a row that had a display list to kick.
int s_framesWithList = 0;

uint8_t type() { return s_sortie.type; }
bool battle() { return type() >= SORTIE_ARENA && type() <= SORTIE_SINGLE; }
bool mech_slot(int s) { return s >= 0 && s < SORTIE_MECH_SLOTS; }
// Clamped so that loops over the mechs stay inside the four-slot arrays: a count of 6 gives 4, a
// negative one 0.
int mechs() { return NowPlayerNum < 0 ? 0 : NowPlayerNum > SORTIE_MECH_SLOTS ? SORTIE_MECH_SLOTS : NowPlayerNum; }

uint16_t buttons(uint32_t word) { return uint16_t(word & 0xFFFF); }
// The upper half of the word is kept; only the button half is replaced.
void set_buttons(int pad, uint16_t b) { s_keyCur[pad] = (s_keyCur[pad] & 0xFFFF0000u) | b; }
uint32_t neutral_word() {
  uint16_t w[2];
  Pad_NeutralDataCompact(w);
  uint32_t v;
  std::memcpy(&v, w, 4);
  return v;
}
void all_neutral() {
  for (uint32_t& k : s_keyCur) k = neutral_word();
}
uint32_t compact(int port) {
  uint16_t w[2];
  Pad_GetCompactData(port, w);
  uint32_t v;
  std::memcpy(&v, w, 4);
  return v;
}

bool link_versus() {
  return (type() == SORTIE_VERSUS && MyI.linkedConsoles >= 2) || (type() == SORTIE_VERSUS_NET && MyI.linkedConsoles > 1);
}

// Step 4: this frame's pads. False when the link failed and the loop ends.
bool read_pads() {
  Pad_UpdateData();
  MyI.frameValid = 0;
  MyI.spectator = 0;
  // The copy has to come before all_neutral(), or replay_control() would compare the new pads with
  // neutral ones and see a held button as a new press.
  std::memcpy(s_keyPrev, s_keyCur, sizeof s_keyPrev);
  all_neutral();
  if (link_versus()) {
    const int r = DF_SyncLink();
    if (r == 1) MyI.frameValid = 1;
    if (r < 0) {
      MyI.followUp = 3;
      // A link result of -2 is stored as error 2, other negative results as 1.
      MyI.linkError = r == -2 ? 2 : 1;
      return false;
    }
    MyI.linkIndex = tqlnk_LinkSyncIndex();
    // With split consoles an index of 2 or more only watches. Without split the index is the
    // player's slot: with two user players, index 1 plays slot 1 and index 2 becomes a spectator.
    if (s_sortie.split) {
      if (MyI.linkIndex >= 2) {
        MyI.spectator = 1;
        ViewCamID[0] = VIEW_CAM_NEUTRAL;
      }
    } else if (MyI.linkIndex >= 0 && MyI.linkIndex < NowUserPlayerNum && mech_slot(MyI.linkIndex)) {
      MyI.localPlayer = int8_t(MyI.linkIndex);
    } else {
      MyI.spectator = 1;
      ViewCamID[0] = VIEW_CAM_NEUTRAL;
    }
    if (type() != SORTIE_VERSUS_NET) std::memcpy(s_keyCur, ilinkdata, sizeof s_keyCur);
    return true;
  }
  // Only the first two words are filled from the ports; words 2 and 3 keep the neutral data set
  // above.
  s_keyCur[0] = compact(0);
  s_keyCur[1] = compact(1);
  set_buttons(0, Pad_AssignDigitalToAnalog(0, buttons(s_keyCur[0])));
  if (ViewNum == 2) set_buttons(1, Pad_AssignDigitalToAnalog(1, buttons(s_keyCur[1])));
  MyI.frameValid = 1;
  return true;
}

// Step 7.3: skipping a scripted scene of a mission.
void scene_skip() {
  if (MyI.eventScene && !MyI.waitSync) {
    if (MyI.skipState == 0) {
      // This tests the held buttons, not the newly pressed ones, so a button already down when the
      // last fade stops also starts the skip.
      if ((BothKey & PAD_PAUSE) && DF_FADE_IsStop(0)) {
        DF_FADE_SetProc(0, FADE_OUT, 25);
        Voice_StopMessage();
        MyI.skipState = 1;
      }
    } else if (MyI.skipState == 1 && DF_FADE_IsStop(0)) {
      DF_WAIT_SyncInit();
    }
    return;
  }
  if (MyI.eventScene) return;
  // The scene is over, so the skip's fade out is stopped and the picture brought back. skipState
  // must be cleared before the waitSync branch, because DF_WAIT_SyncTerm() does not return.
  if (MyI.skipState == 1) {
    DF_FADE_Stop(0);
    DF_FADE_SetProc(0, FADE_IN, 25);
    MyI.skipState = 0;
  }
  if (MyI.waitSync) {
    DF_FADE_SetProc(0, FADE_IN, 25);
    DF_WAIT_SyncTerm();
  }
}

// Step 7.4: the pause menu's result, or a new pause.
void pause(uint16_t pressed) {
  if (MyI.pauseState) {
    const int r = type() == SORTIE_MISSION ? DF_PAUSE_Restart_Proc(BothKey, pressed) : DF_PAUSE_Proc(BothKey, pressed);
    if (!r) return;
    DF_FADE_SetProc(0, FADE_NORMAL, 0);
    switch (MyI.pauseState) {
      case 1:
        if (type() <= SORTIE_ARENA3 && Game_IsEnableCockpitView(0)) {
          // Camera 0 gets back the view it had before the pause took it.
          const int prev = CAM[0].prev_mode;
          // With PAD_AREA_MAP off the earlier mode simply returns. With it on, mode 0 becomes the
          // cockpit view and other modes are left to ViewMode_CheckAll().
          if (!Pad_IsOn(0, PAD_AREA_MAP)) DFcam_SetViewMode(0, prev);
          else if (prev == 0) DFcam_SetViewMode(0, VIEW_MODE_COCKPIT);
          else ViewMode_CheckAll(0);
        } else {
          ViewMode_CheckAll(0);
        }
        if (r == 1) {
          DF_EVT_GameQuit(1);
          Sortie_SetEscapeSortie(1);
        } else if (r == 3) {
          // pass() tests pauseQuit right after this function and ends the loop in the same pass.
          MyI.pauseQuit = 1;
          g_nextstage.retire = 1;
        }
        break;
      case 2:
        if (r == 1) MyI.resultChoice = 2;
        break;
      case 3:
        if (r == 1) MyI.resultChoice = 1;
        else if (r == 3) MyI.resultChoice = 2;
        break;
      default:
        break;
    }
    // Returning here keeps the press that closed the menu from opening a new pause in the same
    // pass.
    MyI.pauseState = 0;
    return;
  }
  if ((pressed & PAD_PAUSE) && !MyI.replayMode && !MyI.sceneLock && FRAME != 0 && s_sortie.ctrl.pauseAllowed) {
    MyI.pauseState = 1;
    Vibra_StopAll();
    DF_PAUSE_Init();
    DF_FADE_SetProc(0, FADE_PAUSE, 0);
    // In versus play the mechs' cameras all go to the pause view; in other types only camera 0
    // does.
    if (type() == SORTIE_VERSUS || type() == SORTIE_VERSUS_NET)
      for (int s = 0; s < mechs(); ++s) DFcam_SetViewMode(s, VIEW_MODE_PAUSE);
    else
      DFcam_SetViewMode(0, VIEW_MODE_PAUSE);
  }
}

// Step 7.6: quitting a replay or moving view 0 to the next camera.
void replay_control(uint16_t pressed) {
  if (!MyI.replayMode || MyI.sceneLock || FRAME == 0) return;
  if (pressed & PAD_REPLAY_QUIT) {
    DF_EVT_QuitReplay();
    MyI.replayRun = 0;
    return;
  }
  const int lp = MyI.localPlayer;
  // The view button is taken from the local player's own pad, as a change against s_keyPrev, while
  // the quit button above comes from the combined BothKey.
  if (!mech_slot(lp) || !(buttons(s_keyCur[lp]) & ~buttons(s_keyPrev[lp]) & PAD_REPLAY_VIEW)) return;
  const int cam = ViewCamID[0];
  // With two mechs the view goes 0, 1, neutral (4), then 0 again. An id outside the mechs also
  // leads to the neutral camera.
  const int next = cam == VIEW_CAM_NEUTRAL ? 0 : cam >= 0 && cam + 1 < mechs() ? cam + 1 : VIEW_CAM_NEUTRAL;
  ViewCamID[0] = next;
  // cameras() passes this value to DF_LayerConnectProc() as the earlier layer, so the layer this
  // camera applied before is forgotten.
  if (CameraSt* c = DFcam_GetCamera(next)) c->applied_layer = 0xFF;
  if (next == VIEW_CAM_NEUTRAL) return;
  WEPICON_SetWepName(next, -1);
  const RkPlayerSt* m = RkCtrl_GetPlayer(next);
  if (!m || !m->prov_no_camera_jump) DFcam_SetNoDelay(next);
}

// A missing mech or body gives a position of all zeros, so callers need no test of their own.
void mech_position(const RkPlayerSt* m, float pos[4]) {
  std::memset(pos, 0, 16);
  if (m && m->body) std::memcpy(pos, m->body->pos, 16);
}

// Step 7.7: the logic of the frame. False when the area map ran and the pass ends.
bool frame_logic(uint16_t pressed) {
  // The map is handled before any mech or pilot runs. The false result makes pass() skip the
  // cameras, procedures and drawing steps, and FRAME does not advance.
  if (type() <= SORTIE_TEST_RUN && !MyI.replayMode && !MyI.sceneLock && FRAME != 0 && (pressed & PAD_AREA_MAP)) {
    Vibra_StopAll();
    Vags_Stop();
    const RkPlayerSt* m = mech_slot(MyI.localPlayer) ? RkCtrl_GetPlayer(MyI.localPlayer) : nullptr;
    float pos[4];
    mech_position(m, pos);
    const float ang[4] = {0.0f, m ? m->rot[1] : 0.0f, 0.0f, 0.0f};
    if (DF_AMAP_MainLoop(pos, ang, m ? m->prov_map_flag : 0) == 1) DF_EVT_GameQuit(1);
    return false;
  }
  // A step of 1 moves the replay data on by one entry in the mech loop; a negative one ends the
  // playback.
  MyI.replayStep = int8_t(DF_RPLAY_Count(FRAME, MyI.replayMode, MyI.replayRun));
  if (MyI.replayStep < 0 && MyI.replayMode) DF_EVT_QuitReplay();
  HetUpdateProc();
  HitBoxUpdateProc();

  if (s_first_wait <= 0) {
    Com_Dmg_Proc();
    const stComInfo* com = RK3_Com_GetComInfo();
    for (int i = 0; com && i < ComNum && i < COM_SLOTS; ++i) {
      const stComInfo& c = com[i];
      // A nonzero kind drives an enemy, so DF_ComInKey() is called for its effect and its result
      // dropped. Kind 0 drives a mech, and the result becomes that slot's buttons.
      if (c.kind != 0) {
        const EnemySt* e = static_cast<const EnemySt*>(c.driven.get());
        if (e && !(e->life & ENE_LIFE_DEAD)) DF_ComInKey(i);
        continue;
      }
      const int k = ComKeyIndex[i];
      if (!mech_slot(k)) continue;
      const RkPlayerSt* m = RkCtrl_GetPlayer(k);
      const uint16_t word = m && m->script_control ? 0 : uint16_t(DF_ComInKey(i));
      // During a replay the pilot still runs, but its word is dropped: the mechs take recorded
      // data, and s_keyCur must keep the live pads.
      if (!MyI.replayMode) set_buttons(k, word);
    }
  }
  if (hook_sortie_logic_frame) hook_sortie_logic_frame();

  // This is a loop of its own because clearing inside the next one would wipe flags that an
  // earlier slot's RkCtrl_Exec() had set on a later slot.
  for (int s = 0; s < mechs(); ++s)
    if (RkPlayerSt* m = RkCtrl_GetPlayer(s)) m->intercept &= RK_FLAGS_KEPT;

  for (int s = 0; s < mechs(); ++s) {
    const RkPlayerSt* m = RkCtrl_GetPlayer(s);
    // A local copy, so the neutral or recorded words put in below never reach s_keyCur.
    uint32_t pad = s_keyCur[s];
    if ((s >= NowUserPlayerNum && m && m->script_control) || MyI.sceneLock) pad = neutral_word();
    if (MyI.replayMode) {
      if (MyI.replayStep == 1) {
        pad = DF_RPLAY_GetData(s);
        DF_RPLAY_NextData(s);
      } else {
        pad = neutral_word();
      }
      // The live pads stay in s_keyCur: the view key of the replay is read from them.
      RkCtrl_Exec(s, &pad);
    } else {
      if (battle() && m && (m->state & RK_STATE_CONTROL_OFF)) pad = neutral_word();
      RkCtrl_Exec(s, &pad);
      // What is recorded is the word after the substitutions above, passed through RkCtrl_Exec()
      // by pointer, not the raw pad.
      DF_RPLAY_SetData(s, pad);
      if (MyI.replayStep == 1) DF_RPLAY_NextData(s);
    }
    if (s >= NowUserPlayerNum) continue;
    DF_SIGHT_SightHitProc(s);
    if (s == MyI.localPlayer && type() <= SORTIE_TEST_RUN) {
      float pos[4];
      mech_position(m, pos);
      // The search point moves by minus half the mech's height: a height of 6 changes y by -3.
      if (m) pos[1] += -0.5f * m->height;
      DF_AMAP_SearchModel(pos, m ? m->rot[1] : 0.0f, m ? m->prov_map_flag : 0);
    }
  }
  // Matrices are built only after the last mech has run, so slot 0's also reflects what later
  // slots did to it.
  for (int s = 0; s < mechs(); ++s) RkCtrl_UpdateMatrix(s);
  return true;
}

// Step 8: every view's camera.
void cameras() {
  if (MyI.spectator)
    for (int& c : ViewCamID) c = VIEW_CAM_NEUTRAL;
  DF_VP_Swap();
  for (int v = 0; v < ViewNum && v < SORTIE_VIEWS; ++v) {
    const int k = ViewCamID[v];
    if (mech_slot(k)) {
      DF_CalculateCamera(k, WORLD_SCREEN_MATRIX, g_matWorldClip);
      MyI.viewCamera = uint32_t(k);
    } else if (k == VIEW_CAM_NEUTRAL) {
      MyI.viewCamera = VIEW_CAM_NEUTRAL;
      DF_CALC_NeutralCameraProc(WORLD_SCREEN_MATRIX);
    } else {
      continue;
    }
    // WORLD_SCREEN_MATRIX is shared by the views and overwritten on the next turn, so it has to be
    // stored for this view now.
    DF_VP_SetMatrix(v, WORLD_SCREEN_MATRIX, CAMERA_MATRIX1, CAMERA_MATRIX2);
    CameraSt* c = DFcam_GetCamera(k);
    DF_VP_SetCamera(v, c);
    // The layer applied last goes first, the one the camera stands in second.
    if (c && DF_LayerConnectProc(c->applied_layer, c->area, v)) c->applied_layer = c->area;
  }
}

// Step 9: the procedures of a valid, unpaused frame.
void procedures() {
  DF_StageEventProc(type());
  PolygProc();
  EneSq_Proc();
  DF_FIGHT_FightProc();
  DF_FIGHT_UpdateAllEnemyMatrix();
  DF_SPELL2_SpellProc();
  DF_COLL_Update();
  DF_MAGIC2_Proc();
  DF_MAGIC3_Proc();
  DF_EYE2_Proc();
  CLOUD_Proc();
  DF_EVMNG_Proc();
  // Only the value 1 holds back the lock time; other nonzero values of sceneLock let it run.
  if (MyI.sceneLock != 1) SetLockTime();
  if (Stage_HasScript()) DF_ScriptProc();
  EcmField_Exec();
  AbVal_Proc();
  CombatRecord_OnFrameMove(0);
  DF_PointLightProc();
  if (type() <= SORTIE_TEST_RUN && !MyI.eventScene) DF_TALK2_Exec();
  MsgWnd_Exec();
  DF_ScrMessage_Proc();
  if (battle())
    for (int s = 0; s < mechs(); ++s) DF_SGNL_Proc(s);
}

// Step 10: what every frame runs, valid or not.
void always() {
  // The fade stands outside the waitSync test, so it moves on in paused and invalid frames and
  // during a wait.
  DF_FADE_Exec();
  if (!MyI.waitSync) {
    DF_ADSVC_Proc();
    DF_RTRC_Proc();
    Snd_Exec();
    Ads_Exec();
  }
  Stage_ExecTransSpTexture();
  Stage_ExecMapScreenEffect();
  // A finished playback has no frame of its own to show.
  const bool replayEnded = MyI.replayMode && MyI.replayStep < 0;
  if (!replayEnded && !MyI.waitFrame) {
    STAGE_MAddLight();
    DF_MkDL_Frame();
  }
  // Mode 0 blocks until the GS transfers are finished, so the after-effects start on a completed
  // picture.
  sceGsSyncPath(0, 0);
}

// Step 11: the after-effects.
void after_effects() {
  if (FRAME == 0 || MyI.waitFrame) return;
  DF_StageEventProcAfter();
  // Lens flare, hit effect and shake are left out on a split screen.
  if (ViewNum == 1) {
    if (Stage_IsLensFlare()) DF_EFF_DrawLensFlare(Stage_GetSunLight());
    if (Stage_IsHitEffect()) DF_EFF2_HitEffectProcAfter();
    if (Stage_IsShake()) DF_SHAKE_Proc();
  }
  SHIMMER_Draw();
  DF_EFF_DrawBlur();
}

void before_loop() {
  BothKey = 0;
  s_frameSortie = 0;
  s_framesWithList = 0;
  if (battle()) {
    s_first_wait = SORTIE_FIRST_WAIT;
    for (int s = 0; s < mechs(); ++s) DF_SGNL_StartReadGo(s);
  } else {
    s_first_wait = 0;
  }
  DF_FADE_SetProc(0, FADE_IN, 10);
  DF_FADE_Exec();
  SetTrainingTrendWeapon(0);
  // The starting value is a quarter of player 0's AP, in whole numbers: 9001 gives 2250.
  SetTrainingTrendInitAP(RkCtrl_GetAP(RkCtrl_GetPlayer(0)) / 4);
  if (type() == SORTIE_MISSION)
    if (const RkPlayerSt* m = RkCtrl_GetPlayer(0)) RkWep_ReleaseWeapon(0, m->weapon_sel[0]);
}

// One pass of the loop: false when the loop ends.
bool pass() {
  if (MyI.waitSync) {
    DF_WAIT_Sync();
  } else {
    MyI.waitFrame = 0;
    // Counts passes in a row with a list: none, list, list gives 0, 1, 2. The clear colour is set
    // only at 1, so again after each gap.
    s_framesWithList = MapKickP ? s_framesWithList + 1 : 0;
    if (s_framesWithList == 1) {
      DF_SetDBuffClrCol(&DBUFF, Stage_GetClearColour());
      DF_SetDBuffClrCol(&DBUFF2, Stage_GetClearColour());
    }
    Draw_FlipBufferForSortie();
  }
  if (MyI.followUp) return false;
  // When waitFrame was set during the flip, the list is dropped instead of kicked.
  if (MyI.waitFrame) MapKickP = nullptr;
  else Draw_KickDmaDl();
  if (!read_pads()) return false;
  // Must be taken before BothKey is replaced: it holds the buttons that were up last pass. BothKey
  // & BothKeyB is then what was newly pressed: 0x0008 followed by 0x0009 gives 0x0001.
  BothKeyB = uint16_t(~BothKey);
  BothKey = buttons(s_keyCur[0]);
  // From the arena types on, the four pads are merged, so each player can open and work the pause
  // menu.
  if (type() >= SORTIE_ARENA) BothKey |= buttons(s_keyCur[1]) | buttons(s_keyCur[2]) | buttons(s_keyCur[3]);
  DF_EVT_TermProc();

  bool ran = true;  // false when the area map took the pass
  if (MyI.frameValid) {
    // Clearing BothKey also blocks a pause during the wait. A button held through it counts as
    // newly pressed on the first pass afterwards.
    if (s_first_wait > 0) {
      all_neutral();
      BothKey = 0;
    }
    if (MyI.inputLock) {
      all_neutral();
      BothKey = 0;
      Pad_ClearData();
    }
    if (type() <= SORTIE_TEST_RUN) scene_skip();
    pause(BothKey & BothKeyB);
    if (MyI.pauseQuit) {
      MyI.pauseQuit = 0;
      return false;
    }
    replay_control(BothKey & BothKeyB);
    if (!MyI.pauseState) ran = frame_logic(BothKey & BothKeyB);
    if (ran) cameras();
  }
  if (ran) {
    const bool live = MyI.frameValid && !MyI.pauseState;
    if (live) procedures();
    always();
    after_effects();
    if (live) {
      // FRAME counts only valid, unpaused frames, and the hook receives it already advanced.
      ++FRAME;
      if (hook_sortie_frame_end) hook_sortie_frame_end(FRAME, RkCtrl_GetPlayer(0), &ps2_impure_ptr->rand_next);
      // The time limit starts one frame after the wait ends: the frame that takes the wait from 1
      // to 0 leaves RK_VS_RESTTIME alone.
      if (s_first_wait > 0) --s_first_wait;
      else if (RK_VS_RESTTIME > 0) --RK_VS_RESTTIME;
    }
  }
  sceGsSyncPath(0, 0);
  ++s_frameSortie;
  return true;
}

void gs_viewport(const StViewportBlock& b) {
  GS_NewList();
  for (const StGsRegWrite& w : b.w) {
    const bool offset = w.reg == GS_XYOFFSET_1 || w.reg == GS_XYOFFSET_2;
    // Only the offset registers get the half line in the odd field; the scissor values go out
    // unchanged.
    GS_SetRegister(int(w.reg), 0, w.low, w.high + (offset && g_odevCur ? ODD_FIELD_Y : 0));
  }
  GS_FlushList();
}
}  // namespace

// Each offset puts coordinate 2048 in the middle of its area: at x 256 on the full screen, 2048 -
// 1920 = 128 in the left half, and 2048 - 1664 = 384 in the right half.
const StViewportBlock ViewportTab[3] = {
    viewport(OFFSET_X, 0, 511),
    viewport((2048 - 128) * 16, 0, 255),
    viewport((2048 - 384) * 16, 256, 511),
};

int LoopSortie_Do() {
  before_loop();
  while (pass()) {
  }
  return 0;
}

// Unlike pause(), this does not prepare the menu, the fade or the cameras. Only the low byte
// counts, so 0x100 would store 0.
void LOOP_SetPause(int state) {
  MyI.pauseState = uint8_t(state);
  Vibra_StopAll();
}

// Called from the flip, before the pads are read, so it shows the pause, view and HUD state left
// by the previous pass. Later draws cover earlier ones.
void LoopSortie_DrawIndicator() {
  yrbo_rq_tag(1, 0, 5, 10, 10, 7);
  GS_NewList();
  GS_SetRegister(GS_XYOFFSET_1, 0, OFFSET_X, OFFSET_Y + (g_odevCur ? ODD_FIELD_Y : 0));
  GS_SetRegister(GS_REG_4E, 0, 0x31000070u, 1);
  GS_FlushList();
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);

  const int views = ViewNum == 2 ? 2 : 1;
  if (MyI.hudOn && !MyI.spectator && !MyI.inputLock && !MyI.pauseState) {
    for (int v = 0; v < views; ++v) {
      yrbo_rq_tag(1, 0, 5, 11, uint32_t(v), 7);
      // One view uses entry 0; two views use entries 1 and 2.
      gs_viewport(ViewportTab[views == 1 ? 0 : 1 + v]);
      yrbo_rq_tag(2, 0, 0, 0, 0, 0);
      alignas(16) float m[4][4] = {};
      DF_VP_GetMatrix(v, m, 0, 1);
      // The sight is the view's mech's; the neutral camera has none.
      const int mech = ViewCamID[v];
      if (mech_slot(mech) && !DF_SGNL_IsGaugeOff(mech)) DF_draw_lock_sight(mech, m);
      DF_RKSTAT_DrawMapStringEx(v, m);
    }
    // Without this, what is drawn next would keep the offset and scissor of the last view, the
    // right half on a split screen.
    gs_viewport(ViewportTab[0]);
  }
  if (!MyI.spectator) {
    sceGsSyncPath(0, 0);
    DF_RKST2_DrawStat(MyI.pauseState, MyI.hudOn);
    for (int v = 0; v < views; ++v)
      if (mech_slot(ViewCamID[v])) {
        // Waits for the previous drawing to finish before the next part is sent, which keeps the
        // drawing order.
        sceGsSyncPath(0, 0);
        DF_SGNL_Draw(ViewCamID[v]);
      }
  }
  if (!MyI.pauseState) {
    sceGsSyncPath(0, 0);
    MsgWnd_DrawAfter();
  }
  sceGsSyncPath(0, 0);
  DF_FADE_Draw();
  // Drawn after the fade, so the pause fade darkens the picture but not the menu.
  if (MyI.pauseState) {
    sceGsSyncPath(0, 0);
    DF_PAUSE_Draw();
  }
}
