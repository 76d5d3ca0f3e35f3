/*
 * Runs the commands that scripts and event jobs issue: a family entry point uses the command
 * number to index that family's table and hands the record to the procedure found there. A
 * procedure reads its arguments from the record through Scr_ArgInt or Scr_ArgByte, acts on the
 * sortie, mechs, enemies, sound or messages, and zeroes word 0 once it has finished. A record
 * whose word 0 stays set is still pending and is meant to be run again, which is how a command
 * waits without blocking. Besides the constant tables, the only state kept here is the mask of
 * warnings already logged.
 */
#include "src/script/scrfamily.h"

#include <cmath>
#include <cstring>

#include "runtime/log/log.h"
#include "src/enemy/enemy.h"
#include "src/event/evmsg.h"
#include "src/gfx/model.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/main/viewmode.h"
#include "src/rk/rkcoll.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/sound/sndsys.h"
#include "src/stat/msgwnd.h"

// The commands of the carried families that this build does not carry: each ends the program.
extern "C" {
// Single list of names, expanded through X. A name must stand here before a table below can wrap
// it with U.
#define YRBO_SCR_UNPORTED(X)                                                                                    \
  X(ScrNoUse)                                                                                                   \
  X(__scrsys_TimeDispOnOff) X(__scrsys_FadeIn) X(__scrsys_FadeOut) X(__scrsys_ShimmerOnOff)                     \
  X(__scrsys_PolygStart) X(__scrsys_PolygSkip) X(__scrsys_ShowMapString) X(__scrsys_ShowAreaMapString)          \
  X(__scrsys_MoveLensFlare) X(__scrsys_TempRise) X(__scrsys_EntryEventSound) X(__scrsys_EntryEventParts)        \
  X(__scrsys_ChangeRegion) X(__scrsys_LensFlareOnOff) X(__scrsys_ShimmerSetAmp) X(__scrsys_TransSpTex)          \
  X(__scrsys_TempChange) X(__scrsys_ChangeArea) X(__scrsys_SetResultFlag) X(__scrsys_SetFarCul)                 \
  X(__scrsys_MissionForceEnd) X(__scrsys_RegisterEvEcm) X(__scrsys_UnRegisterEvEcm) X(__scrsys_GetEventParts)   \
  X(__scrsys_SetFlagSgnlCtrl) X(__scrsys_SetStreamMission) X(__scrsys_FrontEndOnOff)                            \
  X(__scrsys_SetGameOverFlag) X(__scrsys_SetIncomeAndOutgo) X(__scrsys_SetAchievement)                          \
  X(__scrsys_ChangeTexture) X(__scrsys_ChangeTexScrollSpeed) X(__scrsys_PolygModeOnOff)                         \
  X(__scrsys_SetEnablePause) X(__scrsys_EnableUpdateFE)                                                         \
  X(__srcrk_RkRevival) X(__srcrk_RkDrawHitOnOff) X(__srcrk_RkEnvDrawOnOff) X(__srcrk_RkChangeAttribute)        \
  X(__srcrk_RkRaderOff) X(__srcrk_RkWeaponEquip) X(__srcrk_RkWeaponFire) X(__srcrk_RkPadSend)                   \
  X(__srcrk_RkPadSendUntilPos) X(__srcrk_RkModelAttach) X(__srcrk_RkSetAxis) X(__srcrk_RkSetCtrlOnOff)          \
  X(__srcrk_RkStopWeaponDestroy) X(__srcrk_RkSetBoosterState) X(__srcrk_RkComTargetOn)                          \
  X(__srcrk_RkComTargetOff) X(__srcrk_RkDataSet) X(__srcrk_RkComOperateCtrl) X(__srcrk_ClearAreaOverFlag)       \
  X(__srcrk_RkCarry) X(__srcrk_RkSetDeadPause) X(__srcrk_SetComOrderOpe) X(__srcrk_RkFullBullet)                \
  X(__srcrk_RkApRecovery) X(__srcrk_RkSfxAppear) X(__srcrk_RkWepFire) X(__srcrk_RkNoDamage)                     \
  X(__srcrk_RkFootSfx) X(__srcrk_RkNoDead) X(__srcrk_RkAddDamage)                                               \
  X(__scrchara_EneSetTarget) X(__scrchara_EneSetRandTarget) X(__scrchara_EneSetTargetProbability)               \
  X(__scrchara_EneSendPad) X(__scrchara_EneAttachObj) X(__scrchara_EneDead) X(__srcchara_EneRevivalWithAnime)  \
  X(__srcchara_EneSpThinkOnOff) X(__srcchara_EneSetAnime) X(__srcchara_EneSetState)                             \
  X(__srcchara_EneThinkOnOff) X(__srcchara_EneRivival) X(__srcchara_EneUndeadOnOff) X(__srcchara_EneSendMsg)   \
  X(__srcchara_EneFightOnOff) X(__srcchara_EneSetTargetRange) X(__srcchara_EneSetRegion)                        \
  X(__srcchara_EneChangeCFlag) X(__srcchara_EneAppearSFX) X(__srcchara_EneRandRevival) X(__srcchara_EneDetach) \
  X(__srcchara_EneSetGenFlag) X(__srcchara_GroupEneSetState) X(__srcchara_EneReviveOnMultiArea)                 \
  X(__srcchara_EneRootInit) X(__srcchara_EneSetECM) X(__srcchara_GroupEneSetThink) X(__srcchara_EneAppearBoost) \
  X(__srcchara_ChrUnderFoot) X(__srcchara_SetTargetRoute) X(__srcchara_StopEnemy)                               \
  X(__scrsnd_SndPlayBack) X(__scrsnd_BgmFadeOut) X(__scrsnd_StopOHVCS) X(__scrsnd_ChangeVolumeMPVCS)            \
  X(__scrsnd_ChangePanMPVCS) X(__scrsnd_StopMPVCS) X(__scrsnd_ChangeVolumeSnd) X(__scrsnd_ChangePitchSnd)       \
  X(__scrsnd_ChangeAudibleRange) X(__scrsnd_ChangeFollowModel) X(__scrsnd_StopSnd) X(__scrsnd_ADSSetVol)        \
  X(__scrsnd_ADSVolCtrlStartUp) X(__scrsnd_ADSFadeOut) X(__scrsnd_ChangeADS) X(__scrsnd_SetLoopSoundTraceLoc)   \
  X(__scrsnd_StopLoopSoundTraceLoc) X(__scrsnd_AdsStop) X(__scrsnd_VoiceCall) X(__scrsnd_VoiceCallTraceLoc)     \
  X(__scrsnd_VoiceCallLoop) X(__scrsnd_SetOHVCS) X(__scrsnd_ChangeMasterVolume)                                 \
  X(__scrmsg_PlaybackMessage) X(__scrmsg_PlaybackSSS) X(__scrmsg_PlaybackComMessageEvent)                       \
  X(__scrmsg_CancelMessage)                                                                                     \
  X(__scrcmd_EventStop) X(__scrcmd_EventReferDelete) X(__scrcmd_EventExec) X(__scrcmd_EventRandEntry)          \
  X(__scrcmd_PolygExec) X(__scrcmd_PolygStart) X(__scrcmd_EventMultiRandEntry)
// Declared noreturn and without parameters, so these cannot go into a table of ScrCommand
// directly; the adapter below gives them the right signature.
#define YRBO_DECLARE(name) [[noreturn]] void name();
YRBO_SCR_UNPORTED(YRBO_DECLARE)
#undef YRBO_DECLARE
}

namespace {
using ScrCommand = void(__scr_fifo_st*);
// The function is a template argument, so each instantiation is a plain function that fits a table
// slot and needs no stored data. The record is ignored, since control does not come back to free
// it.
template <void (*F)()>
void unported(__scr_fifo_st*) {
  F();
}
#define U(name) unported<name>

// The position in the table is the command number, so entries must keep their order: GaugeOnOff is
// 1, MissionEnd 15, CondChange 16. The size is fixed by the constant: one entry too many fails to
// compile, but one too few leaves a null at the end, which call() treats as an empty command.
ScrCommand* const s_pJobSystemScrFunc[SCRSYS_ENTRIES] = {
    U(ScrNoUse),
    __scrsys_GaugeOnOff, U(__scrsys_TimeDispOnOff), U(__scrsys_FadeIn), U(__scrsys_FadeOut),
    U(__scrsys_ShimmerOnOff), U(__scrsys_PolygStart), U(__scrsys_PolygSkip), U(__scrsys_ShowMapString),
    U(__scrsys_ShowAreaMapString), U(__scrsys_MoveLensFlare), U(__scrsys_TempRise), U(__scrsys_EntryEventSound),
    U(__scrsys_EntryEventParts), U(__scrsys_ChangeRegion), __scrsys_MissionEnd, __scrsys_CondChange,
    U(__scrsys_LensFlareOnOff), U(__scrsys_ShimmerSetAmp), U(__scrsys_TransSpTex), U(__scrsys_TempChange),
    U(__scrsys_ChangeArea), U(__scrsys_SetResultFlag), U(__scrsys_SetFarCul), U(__scrsys_MissionForceEnd),
    U(__scrsys_RegisterEvEcm), U(__scrsys_UnRegisterEvEcm), U(__scrsys_GetEventParts),
    U(__scrsys_SetFlagSgnlCtrl), U(__scrsys_SetStreamMission), U(__scrsys_FrontEndOnOff),
    U(__scrsys_SetGameOverFlag), U(__scrsys_SetIncomeAndOutgo), U(__scrsys_SetAchievement),
    U(__scrsys_ChangeTexture), U(__scrsys_ChangeTexScrollSpeed), U(__scrsys_PolygModeOnOff),
    U(__scrsys_SetEnablePause), U(__scrsys_EnableUpdateFE),
};
// Numbered by position as well: SetRkCtrlOnOff is 1, RkZeroVelocity 19 and RkDeadMissonStop 27.
ScrCommand* const s_pJobRkScrFunc[SCRRK_ENTRIES] = {
    U(ScrNoUse),
    __srcrk_SetRkCtrlOnOff, U(__srcrk_RkRevival), U(__srcrk_RkDrawHitOnOff), U(__srcrk_RkEnvDrawOnOff),
    U(__srcrk_RkChangeAttribute), U(__srcrk_RkRaderOff), U(__srcrk_RkWeaponEquip), U(__srcrk_RkWeaponFire),
    U(__srcrk_RkPadSend), U(__srcrk_RkPadSendUntilPos), U(__srcrk_RkModelAttach), U(__srcrk_RkSetAxis),
    U(__srcrk_RkSetCtrlOnOff), U(__srcrk_RkStopWeaponDestroy), U(__srcrk_RkSetBoosterState),
    U(__srcrk_RkComTargetOn), U(__srcrk_RkComTargetOff), U(__srcrk_RkDataSet), __srcrk_RkZeroVelocity,
    U(__srcrk_RkComOperateCtrl), U(__srcrk_ClearAreaOverFlag), U(__srcrk_RkCarry), U(__srcrk_RkSetDeadPause),
    U(__srcrk_SetComOrderOpe), U(__srcrk_RkFullBullet), U(__srcrk_RkApRecovery), __srcrk_RkDeadMissonStop,
    U(__srcrk_RkSfxAppear), U(__srcrk_RkWepFire), U(__srcrk_RkNoDamage), U(__srcrk_RkFootSfx),
    U(__srcrk_RkNoDead), U(__srcrk_RkAddDamage),
};
// Here EneAllOnOff is command 9 and AllEneThinkOnOff command 26.
ScrCommand* const s_pJobCharaScrFunc[SCRCHARA_ENTRIES] = {
    U(ScrNoUse),
    U(__scrchara_EneSetTarget), U(__scrchara_EneSetRandTarget), U(__scrchara_EneSetTargetProbability),
    U(__scrchara_EneSendPad), U(__scrchara_EneAttachObj), U(__scrchara_EneDead),
    U(__srcchara_EneRevivalWithAnime), U(__srcchara_EneSpThinkOnOff), __srcchara_EneAllOnOff,
    U(__srcchara_EneSetAnime), U(__srcchara_EneSetState), U(__srcchara_EneThinkOnOff), U(__srcchara_EneRivival),
    U(__srcchara_EneUndeadOnOff), U(__srcchara_EneSendMsg), U(__srcchara_EneFightOnOff),
    U(__srcchara_EneSetTargetRange), U(__srcchara_EneSetRegion), U(__srcchara_EneChangeCFlag),
    U(__srcchara_EneAppearSFX), U(__srcchara_EneRandRevival), U(__srcchara_EneDetach),
    U(__srcchara_EneSetGenFlag), U(__srcchara_GroupEneSetState), U(__srcchara_EneReviveOnMultiArea),
    __srcchara_AllEneThinkOnOff, U(__srcchara_EneRootInit), U(__srcchara_EneSetECM),
    U(__srcchara_GroupEneSetThink), U(__srcchara_EneAppearBoost), U(__srcchara_ChrUnderFoot),
    U(__srcchara_SetTargetRoute), U(__srcchara_StopEnemy),
};
// Entries 22-26 are empty.
ScrCommand* const s_pJobSndScrFunc[SCRSND_ENTRIES] = {
    U(ScrNoUse),
    U(__scrsnd_SndPlayBack), U(__scrsnd_BgmFadeOut), __scrsnd_VsMapBgmRandPlayBack, U(__scrsnd_StopOHVCS),
    U(__scrsnd_ChangeVolumeMPVCS), U(__scrsnd_ChangePanMPVCS), U(__scrsnd_StopMPVCS),
    U(__scrsnd_ChangeVolumeSnd), U(__scrsnd_ChangePitchSnd), U(__scrsnd_ChangeAudibleRange),
    U(__scrsnd_ChangeFollowModel), U(__scrsnd_StopSnd), __scrsnd_ADSPlayBack, __scrsnd_ADSRandPlayBack,
    U(__scrsnd_ADSSetVol), U(__scrsnd_ADSVolCtrlStartUp), U(__scrsnd_ADSFadeOut), U(__scrsnd_ChangeADS),
    U(__scrsnd_SetLoopSoundTraceLoc), U(__scrsnd_StopLoopSoundTraceLoc), U(__scrsnd_AdsStop),
    nullptr, nullptr, nullptr, nullptr, nullptr,
    U(__scrsnd_VoiceCall), U(__scrsnd_VoiceCallTraceLoc), U(__scrsnd_VoiceCallLoop), U(__scrsnd_SetOHVCS),
    U(__scrsnd_ChangeMasterVolume),
};
// PlaybackComMessage is command 2.
ScrCommand* const s_pJobMsgScrFunc[SCRMSG_CMDS] = {
    U(ScrNoUse), U(__scrmsg_PlaybackMessage), __scrmsg_PlaybackComMessage, U(__scrmsg_PlaybackSSS),
    U(__scrmsg_PlaybackComMessageEvent), U(__scrmsg_CancelMessage),
};
// EventDelete is command 2 and EventEntry command 3.
ScrCommand* const s_pJobCmdScrFunc[SCRCMD_ENTRIES] = {
    U(ScrNoUse), U(__scrcmd_EventStop), __scrcmd_EventDelete, __scrcmd_EventEntry, U(__scrcmd_EventReferDelete),
    U(__scrcmd_EventExec), U(__scrcmd_EventRandEntry), U(__scrcmd_PolygExec), U(__scrcmd_PolygStart),
    U(__scrcmd_EventMultiRandEntry),
};
#undef U

// Damaged-data warnings, one line per kind until the next reset.
enum Warn : uint32_t { W_ENTRY = 1, W_MECH = 2, W_COND = 4 };
// One bit per Warn kind; a set bit means that kind has been logged since the last reset.
uint32_t s_warned;
// Returns true only the first time a kind is reported, and marks it as used. Callers therefore
// test the error first and call this last, or a good command would use up the warning.
bool warn(Warn w) {
  if (s_warned & w) return false;
  s_warned |= w;
  return true;
}

// Word 0 at zero marks a record as free. A procedure that returns without calling this leaves the
// record pending and its script waiting.
void done(__scr_fifo_st* record) { record->word[0] = 0; }

// Runs entry `index` of a family table. An index past the table or an empty entry does nothing
// and frees the record, so that damaged data cannot hold a script for good.
template <size_t N>
void call(const char* family, ScrCommand* const (&table)[N], int index, __scr_fifo_st* record) {
  // N comes from the table itself, so the bound follows the table's size. The negative test must
  // come before the cast, which would turn -1 into a huge unsigned number. Sound commands 22 to 26
  // pass the range tests and are caught by the null test.
  if (index < 0 || size_t(index) >= N || !table[index]) {
    if (warn(W_ENTRY)) plat_log("script: %s has no command %d; the command is dropped", family, index);
    done(record);
    return;
  }
  // From here the procedure alone decides whether the record is freed or stays pending.
  table[index](record);
}

// The mech an event model id names, or null (one line) when it is not a mech of the sortie.
RkPlayerSt* event_mech(int id) {
  // The entry holds the mech index from bit 5 upwards; the low five bits are not used here. For
  // example 0x43 is 67, and 67 >> 5 gives mech 2. An id outside 0 to 255 reads nothing and becomes
  // index -1, which the next range check turns into null.
  const uint16_t* e = id >= 0 && id < 256 ? &s_EventID[id] : nullptr;
  const int m = e ? *e >> 5 : -1;
  RkPlayerSt* mech = m >= 0 && m < RK_SLOTS_MAX ? RkCtrl_GetPlayer(m) : nullptr;
  if (!mech && warn(W_MECH)) plat_log("script: event model %d names no mech", id);
  return mech;
}

// Clearing the top bit keeps the result at 0 or above after the conversion to int. No generator is
// advanced, so repeated calls give the same number for as long as MyI.sortieRandom is unchanged.
int sortie_random() { return int(MyI.sortieRandom & 0x7FFFFFFF); }
}  // namespace

// Touches only the warning mask; pending records and mission state stay as they are.
void ScrFamily_Reset() { s_warned = 0; }

// Arguments lie in pairs, type word first and value word second, so argument 1 has its value at
// SCR_ARG_WORD + 3. The type is not looked at: the value must already be float bits, which the
// interpreter's store_args ensures for family commands. Bits 0x40200000 are 2.5 and read as 2;
// -2.5 reads as -2. The caller must keep k within the record's pairs.
int32_t Scr_ArgInt(const __scr_fifo_st* record, int k) {
  float f;
  std::memcpy(&f, &record->word[SCR_ARG_WORD + 2 * k + 1], 4);
  // NaN has to be sorted out first, because it fails both comparisons below and converting it to
  // an integer is undefined.
  if (std::isnan(f)) return 0;
  // INT32_MAX has no exact float, so the test is against 2 to the power 31 with >=. The lower
  // limit is exact, so -2147483648.0f itself passes through to the normal conversion.
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f < -2147483648.0f) return INT32_MIN;
  return int32_t(f);
}

// Saturates instead of cutting off the upper bits: 256 becomes 255, whereas a plain cast would
// make it 0 and turn a switch off.
uint8_t Scr_ArgByte(const __scr_fifo_st* record, int k) {
  const int32_t v = Scr_ArgInt(record, k);
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The six entry points differ only in their table and in the name used for the log line. The index
// is the number within the family, not the whole script opcode.
void SCRSYS_CallScript(int index, __scr_fifo_st* record) { call("SCRSYS", s_pJobSystemScrFunc, index, record); }
void SCRRK_CallScript(int index, __scr_fifo_st* record) { call("SCRRK", s_pJobRkScrFunc, index, record); }
void SCRCHARA_CallScript(int index, __scr_fifo_st* record) { call("SCRCHARA", s_pJobCharaScrFunc, index, record); }
void SCRSND_CallScript(int index, __scr_fifo_st* record) { call("SCRSND", s_pJobSndScrFunc, index, record); }
void SCRMSG_CallScript(int index, __scr_fifo_st* record) { call("SCRMSG", s_pJobMsgScrFunc, index, record); }
void SCRCMD_CallScript(int index, __scr_fifo_st* record) { call("SCRCMD", s_pJobCmdScrFunc, index, record); }

// Any byte other than 0 switches on, and hudOn keeps that byte as given. A fraction such as 0.5 is
// truncated to 0 and switches off. The view mode check runs only when switching on.
void __scrsys_GaugeOnOff(__scr_fifo_st* record) {
  const uint8_t on = Scr_ArgByte(record, 0);
  MyI.hudOn = on;
  if (on) {
    MyI.gaugesHidden = 0;
    DF_EVT_SetNPCFlag(1, 1, 1, 1);
    ViewMode_CheckAll(1);
  } else {
    MyI.gaugesHidden = 1;
    DF_EVT_SetNPCFlag(0, 0, 0, 0);
  }
  done(record);
}

// Argument 0 is an outcome code that is translated into the sortie's result and cleared values.
// The early return leaves word 0 set, so the same command is tried again on a later pass.
void __scrsys_MissionEnd(__scr_fifo_st* record) {
  // The result waits until mech 0 is alive again.
  if (!RkCtrl_IsAlive(0)) return;
  StSortieCtrl& c = s_sortie.ctrl;
  // The first result stands: once one is set, later commands are freed without changing it.
  if (c.result == 0) {
    struct End {
      uint8_t result, cleared, quiet;
    } e{0, 0, 0};
    // Codes 3, 8 and 9 give result 3 and cleared 1; code 5 gives the same and also sets
    // MyI.missionEnd. Codes 1 and 6 form the same kind of pair with result 1 and cleared 0.
    switch (Scr_ArgInt(record, 0)) {
      case 1: e = {1, 0, 0}; break;
      case 3: case 8: case 9: e = {3, 1, 0}; break;
      case 5: e = {3, 1, 1}; break;
      case 6: e = {1, 0, 1}; break;
      case 7: e = {5, 1, 0}; break;
      default: break;
    }
    // An unknown code leaves the result at 0, so nothing is written and a later command can still
    // set the outcome.
    if (e.result) {
      c.result = e.result;
      c.cleared = e.cleared;
      if (e.quiet) MyI.missionEnd = 1;
    }
  }
  done(record);
}

// The arguments are start value, end value, length, curve and slot, in that order.
void __scrsys_CondChange(__scr_fifo_st* record) {
  const int slot = Scr_ArgInt(record, 4);
  if (slot < 0 || slot > 4) {
    // The command stays pending, as the game has it: its script waits for good.
    if (warn(W_COND)) plat_log("script: condition slot %d does not exist; the command waits", slot);
    return;
  }
  // Slot 0 stands for all four elements, 0 to 3. Slots 1 to 4 name a single one counted from 1, so
  // slot 3 gives from = to = 2 and the loop runs once.
  const int from = slot == 0 ? 0 : slot - 1, to = slot == 0 ? 3 : slot - 1;
  for (int e = from; e <= to; ++e) {
    // Cond_Set wants the curve before the values, hence argument 3 comes ahead of 0, 1 and 2.
    Cond_Set(e, Scr_ArgInt(record, 3), Scr_ArgInt(record, 0), Scr_ArgInt(record, 1), Scr_ArgInt(record, 2));
    // The current condition takes the end value, argument 1, limited to 0..255; Cond_Set above
    // receives it unlimited.
    Cond_SetNowCond(e, Scr_ArgByte(record, 1));
  }
  // Started once, after every selected element has been set.
  Cond_Run(0, 1);
  done(record);
}

// Argument 0 is an event model id, argument 1 the switch. An id that names no mech changes
// nothing, but the record is still freed so that the script can go on.
void __srcrk_SetRkCtrlOnOff(__scr_fifo_st* record) {
  RkPlayerSt* mech = event_mech(Scr_ArgInt(record, 0));
  if (mech) {
    const int control = Scr_ArgInt(record, 1);
    // MyI.sceneLock follows only the mech in slot 0; switching another mech leaves it alone.
    const bool first = mech == RkCtrl_GetPlayer(0);
    RK_ClearKeybuff(mech);
    if (control) {
      // The complement is computed as int, so the cast brings it back to the 16 bits of the state.
      // The invulnerable flag is set exactly when control is taken away and cleared when it is
      // given back, so the two must change together.
      mech->state &= uint16_t(~RK_STATE_INVULNERABLE);
      if (first) MyI.sceneLock = 0;
    } else {
      mech->state |= RK_STATE_INVULNERABLE;
      if (first) MyI.sceneLock = 1;
    }
    RK_SetControl(mech, control);
    // Holds the inverse of the argument: 1 while the script has taken control away, 0 after it is
    // returned.
    mech->script_control = control == 0 ? 1 : 0;
  }
  done(record);
}

// Places the mech where its body model stands now, or at its own stored position when it has no
// body. No velocity is written here; whatever happens to the motion is up to RK_SetPosition.
void __srcrk_RkZeroVelocity(__scr_fifo_st* record) {
  if (RkPlayerSt* mech = event_mech(Scr_ArgInt(record, 0))) {
    const StModel* body = mech->body;
    float at[4];
    // Four floats are copied out first, so RK_SetPosition does not read from the mech or model it
    // may be changing.
    std::memcpy(at, body ? body->pos : mech->pos, sizeof at);
    RK_SetPosition(mech, at);
  }
  done(record);
}

// The byte is stored as given, not reduced to 0 or 1. Scripts have the same field in their value
// table, at entry 24.
void __srcrk_RkDeadMissonStop(__scr_fifo_st* record) {
  MyI.deathStop = Scr_ArgByte(record, 0);
  done(record);
}

// The switch is passed on as a full integer, without the 0..255 limit that the byte switches get.
void __srcchara_EneAllOnOff(__scr_fifo_st* record) {
  EVMNG_AllChrOnOff(Scr_ArgInt(record, 0));
  done(record);
}

// Takes no model id: one call covers whatever Enemy_AllEnemyThinkOnOff reaches.
void __srcchara_AllEneThinkOnOff(__scr_fifo_st* record) {
  Enemy_AllEnemyThinkOnOff(Scr_ArgInt(record, 0));
  done(record);
}

// In a versus sortie argument 0 is ignored and the sortie's random number selects the music; in
// other sorties argument 0 is the track.
void __scrsnd_VsMapBgmRandPlayBack(__scr_fifo_st* record) {
  if (s_sortie.type == SORTIE_VERSUS)
    Snd_PlayStageBgmRandom(sortie_random(), 1);
  else
    Snd_PlayStageBgm(Scr_ArgInt(record, 0), 1);
  done(record);
}

// Argument 1 is an alternative track, used only when the sortie has a variant and the argument is
// not 0. With arguments 12 and 0, track 12 plays in either case.
void __scrsnd_ADSPlayBack(__scr_fifo_st* record) {
  const int second = Scr_ArgInt(record, 1);
  Snd_PlayStageBgm(s_sortie.variant && second ? second : Scr_ArgInt(record, 0), 1);
  done(record);
}

// Keeps its progress in the record, word 2 as the started flag and word 3 as the countdown,
// because the procedure is entered afresh on each pass. This relies on both being 0 when the
// command is issued, which the interpreter ensures by clearing words 2 to 15.
void __scrsnd_ADSRandPlayBack(__scr_fifo_st* record) {
  int32_t& started = reinterpret_cast<int32_t&>(record->word[2]);
  int32_t& countdown = reinterpret_cast<int32_t&>(record->word[3]);
  // The music starts on the first pass only. With argument 3 the countdown reads 2, 1 and 0 after
  // three passes, and the third frees the record; 0 or less finishes in the first pass.
  if (!started) {
    Snd_PlayStageBgmRandom(sortie_random(), 1);
    started = 1;
    countdown = Scr_ArgInt(record, 0);
  }
  // Scr_ArgInt can saturate to INT32_MIN, and taking 1 from that would overflow.
  if (countdown != INT32_MIN) --countdown;
  if (countdown <= 0) {
    // Leaves no started flag behind for the next command that uses this record.
    std::memset(&record->word[2], 0, 14 * sizeof record->word[0]);
    done(record);
  }
}

// The record is freed whether or not the message was shown, so the script does not wait for the
// window. Only the low 16 bits of the number are kept.
void __scrmsg_PlaybackComMessage(__scr_fifo_st* record) {
  // A message asked for while the quit window is up is dropped.
  if (!MsgWnd_IsBusy(1)) MsgWnd_ShowCom(int16_t(Scr_ArgInt(record, 0)), 0);
  done(record);
}

// Argument 0 goes to the event manager as an integer, and the command is over in one pass.
void __scrcmd_EventDelete(__scr_fifo_st* record) {
  EVMNG_Delete(Scr_ArgInt(record, 0));
  done(record);
}

// Finishes in the same pass, so the issuing script goes on without waiting for the entered event
// to end.
void __scrcmd_EventEntry(__scr_fifo_st* record) {
  EVMNG_Entry(Scr_ArgInt(record, 0));
  done(record);
}
