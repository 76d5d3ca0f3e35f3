// The game's sound system: start-up, the per-frame update, stage begin and end, volumes, the
// sound-effect banks and the reverbs.
#include "src/sound/sndsys.h"

#include <cstring>
#include <initializer_list>

#include "lib/sdk/sif.h"
#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdsynth.h"
#include "runtime/log/log.h"
#include "src/snd/snd.h"
#include "src/sound/sndmanage.h"
#include "src/sound/sndse.h"
#include "src/sound/sndsvc.h"
#include "src/stage/stgconf.h"

int16_t s_smartSs[SND_SMART_SS_ENTRIES];
int s_isSmartSsRead;
// Only Snd_Reset clears this; Snd_Cleanup leaves it set. A second Snd_Init in the same run
// therefore sends the player's chosen volume instead of putting the option back to 127.
int FirstSoundInitCalled;

namespace {

constexpr int kStgVags = 34, kStgAds = 35, kStgMultiStm = 36;
// Polls of a transfer status before the wait gives up (the IOP answers long before).
constexpr int kTransPolls = 10000;

SoundManageData& sm() { return g_sound_manage_data; }
const SndDeps& deps() { return snd_deps(); }

bool multi_stm() { return StgConf[kStgMultiStm] != 0; }

void vblanks(int n) {
  for (int i = 0; i < n; ++i) deps().vblank_wait();
}

// Keeps the -1 of a failed add out of the bank_port array and out of the synthesizer's calls.
bool bank_ok(int index) { return index >= 0 && index < TQSYN_BANKS; }

// Copies the bytes instead of casting the pointer, so the image needs no 4-byte alignment.
uint32_t word(const uint8_t* image, int k) {
  uint32_t w;
  std::memcpy(&w, image + 4 * k, 4);
  return w;
}

// Adds a bank image's HD and BD to port; the synthesizer's index, or -1 when its parts leave the
// file's size bytes.
int add_image(int port, const uint8_t* image, int size) {
  // The highest header word read below is word 11, bytes 44 to 47, so 48 bytes are the least that
  // can be read.
  if (size < 48) {
    plat_log("sound: bank image for port %d of %d bytes has no header", port, size);
    return -1;
  }
  // Held in 64 bits so that offset plus size cannot wrap: 0xFFFFFFF0 + 0x20 would be 0x10 in 32
  // bits and pass the range test.
  const uint64_t hd = word(image, 2), bd = word(image, 3), hd_size = word(image, 10), bd_size = word(image, 11);
  if (hd + hd_size > uint64_t(size) || bd + bd_size > uint64_t(size) || hd_size > INT32_MAX || bd_size > INT32_MAX) {
    plat_log("sound: bank image for port %d has parts outside its %d bytes", port, size);
    return -1;
  }
  return tqsdsynthAddBankFromEE2(port, image + hd, int(hd_size), image + bd, int(bd_size), 0);
}

// Polls without sleeping. With status set, both conditions must hold in the same poll. Running out
// of polls only logs a line, so the caller carries on as if the transfer had ended.
void wait_transfer(bool status) {
  for (int i = 0; i < kTransPolls; ++i)
    if (tqsdsynthSifTransSync() && (!status || tqsdsynthGetTransStatus(0))) return;
  plat_log("sound: a bank transfer did not finish");
}

// A failed add changes no entry.
void note_port(int index, int port) {
  if (bank_ok(index)) sm().bank_port[index] = uint8_t(port);
}

// 0xFF marks an empty slot, so removing twice is harmless. An add that gives -1 also becomes 0xFF
// in the byte and is skipped here in the same way.
void remove_reverb(int k) {
  uint8_t& r = sm().reverb[k];
  if (r < TQSYN_REVERBS) tqsdsynthRemoveReverb(r);
  r = 0xFF;
}

// The player's master-volume option (0..127) on the synthesizer's scale.
int option_master_volume() { return deps().master_option() * 129; }

// Takes the stored index by reference and leaves -1 in it, so a second removal does nothing.
void remove_bank(int32_t& index) {
  if (bank_ok(index)) tqsdsynthRemoveBank(index);
  index = -1;
}

}  // namespace

// The libraries start first, then the synthesizer gets its memory blocks, then the voice layers
// come up. Sm is set only near the end; until then the functions that test it return early.
int Snd_Init() {
  tqsdInit();
  sceSdRemoteInit();
  MultiStm_Init();
  tqsdsynthInit();
  tqsdSetMasterVolume(0, 0x3FFF, 0x3FFF);
  tqsdSetMasterVolume(1, 0x3FFF, 0x3FFF);
  tqsdsynthAddSpu2MemoryBlock(0, 0x5010, 0x1DAF70);
  tqsdsynthAddSpu2MemoryBlock(1, 0x1F0000, 0x9020);
  tqsdsynthAssociateSpu2MemBlockIdWithPort(0, 0xFFFF);
  tqsdsynthSetCoreAttr(10, 0x800);
  DF_SND2_Initialize();
  DF_SND2_ClearVoiceData();
  Vags_Init();
  if (!FirstSoundInitCalled) {
    FirstSoundInitCalled = 1;
    // 0x3FFF is 127 * 129, the value option_master_volume gives for the option of 127 set just
    // below, so the synthesizer and the option agree from the start.
    tqsdsynthSetMVolume(0x3FFF);
    deps().set_master_option(0, 127);
    deps().set_master_option(1, 127);
  } else {
    // Not Snd_SetMasterVolume: Sm is set only below, and a start-up after a reset must still send it.
    tqsdsynthSetMVolume(option_master_volume());
  }
  SndManage_StartValues();
  OneFrameVoiceCallNum = 0;
  tqsdsynthSystemStart();
  return 0;
}

// One frame's work in a fixed order: the voice information is updated before the voice management,
// and the effects are flushed after it. The streams get their turn last.
int Snd_Exec() {
  // Nothing to update before the start-up.
  if (!Sm) return 0;
  Bgm_Exec();
  tqsdsynthUpdateVoiceInfo();
  // Only the value 1 selects the Amap procedure; every other mode takes the plain one.
  if (Sm->vc_mode == 1)
    DF_SND2_VoiceManagementProcAmap();
  else
    DF_SND2_VoiceManagementProc();
  tqsdsynthSeFlush();
  EmsVag_Proc();
  MultiStm_Exec();
  // Cleared at the end, so the count covers one frame, from one update to the next.
  OneFrameVoiceCallNum = 0;
  ++Sm->frame_counter;
  return 0;
}

// Takes things down in the reverse of the start order: streams, synthesizer, then the base
// library, and that only if it is up.
void Snd_Cleanup() {
  MultiStm_Cleanup();
  tqsdsynthQuit();
  if (tqsdIsInited()) tqsdCleanup();
}

void Snd_BeginStage() {
  Ads_InitStage();
  Ads_Enable(StgConf[kStgAds] == 1);
  Vags_InitStage();
  Vags_Enable(StgConf[kStgVags] == 1);
  if (multi_stm()) {
    MultiStm_Start();
    // Overrides the Ads_Enable above: a stage with multi-stream music keeps Ads off even when its
    // own setting is 1.
    Ads_Enable(0);
  }
}

// Streams and clips stop before the banks go, and Vags_CleanupStage drops the voice banks last,
// after EmsVag_VagStop has ended the clip. Clearing calls_off keeps one stage's block from
// reaching the next.
void Snd_EndStage() {
  if (Sm) Sm->calls_off = 0;
  Ads_Stop();
  EmsVag_VagStop();
  if (multi_stm()) MultiStm_End();
  DF_SND_RemoveStageSound();
  Vags_CleanupStage();
}

// Multi-stream music comes first and ignores loop. A stage with neither kind of music returns 1,
// the same as Snd_ChangeStageBgm does without multi-stream.
int Snd_PlayStageBgm(int n, int loop) {
  if (multi_stm()) return MultiStm_PlayBgm(n);
  if (StgConf[kStgAds]) return Ads_Play(n, loop);
  return 1;
}

// The caller passes any random number of 0 or more and the remainder picks track 0 to 7: 13 plays
// track 5. Unlike Snd_PlayStageBgm, this does not ask for multi-stream music.
int Snd_PlayStageBgmRandom(int n, int loop) { return StgConf[kStgAds] ? Ads_Play(n % 8, loop) : 1; }

int Snd_ChangeStageBgm(int n) { return multi_stm() ? MultiStm_ChangeBgm(n) : 1; }

void Snd_StopStageBgm() {
  if (multi_stm()) MultiStm_StopBgm();
  if (StgConf[kStgAds]) Ads_Stop();
}

// The synthesizer calls below do nothing before Snd_Init: the libraries are not started.
void Snd_SetMasterVolume() {
  if (Sm) tqsdsynthSetMVolume(option_master_volume());
}

void DF_SND_SetMVolume(int v) {
  if (Sm) tqsdsynthSetMVolume(v);
}
// These setters write the global record directly, not through Sm, so they need no started library.
// The volumes keep only the low byte: 300 would be stored as 44.
void DF_SND_SetBGMVolume(int v) { sm().bgm_volume = uint8_t(v); }
void DF_SND_SetSEVolume(int v) { sm().se_volume = uint8_t(v); }
void DF_SND_ChangeVCMode(int mode) { sm().vc_mode = mode; }
void DF_SND_SetDopplerDisable(int frames) { sm().doppler_off = uint8_t(frames); }

// A stored flag is a byte, 0 to 255, so -1 cannot be mistaken for an earlier flag.
int DF_SND_CallOff(int flag) {
  if (!Sm) return -1;
  const int previous = Sm->calls_off;
  Sm->calls_off = uint8_t(flag);
  return previous;
}

void DF_SND_SetMode(int mode) {
  if (!Sm || mode < 0 || mode > 2) return;
  if (mode == 0) {
    tqsdsynthSetMono();
  } else {
    tqsdsynthSetStereo();
    // Mode 2 is stereo plus a stream definition for each effect bank loaded at this moment; a bank
    // added later is not covered by this call.
    if (mode == 2) {
      if (bank_ok(Sm->com_se_bank)) tqsdsynthDefineSeStream(SND_PORT_SECOM, Sm->com_se_bank);
      if (bank_ok(Sm->map_se_bank)) tqsdsynthDefineSeStream(SND_PORT_MAPSE, Sm->map_se_bank);
    }
  }
  Sm->output_mode = uint8_t(mode);
}

// The size comes from the game file and not from the caller, so image must hold at least that many
// bytes.
void DF_SND_Setting_SECOM(const void* image) {
  if (!Sm) return;
  SoundManageData& s = sm();
  s.com_se_bank = add_image(SND_PORT_SECOM, static_cast<const uint8_t*>(image), deps().file_size(SND_SECOM_FILE));
  wait_transfer(false);
  note_port(s.com_se_bank, SND_PORT_SECOM);
}

void DF_SND_Remove_SECOM() {
  if (Sm) remove_bank(Sm->com_se_bank);
}

void DF_SND_Setting_SEMENU(void* buffer, uint32_t room) {
  if (!Sm) return;
  SoundManageData& s = sm();
  const uintptr_t from = reinterpret_cast<uintptr_t>(buffer);
  // Always moves forward by 1 to 256 bytes: 0x1234 gives 0x1300, a skip of 204, while the already
  // aligned 0x1200 also gives 0x1300, a skip of 256.
  auto* at = reinterpret_cast<uint8_t*>((from & ~uintptr_t(0xFF)) + 256);
  const uint32_t skip = uint32_t(reinterpret_cast<uintptr_t>(at) - from);
  // A room smaller than the skip counts as 0; the plain subtraction would wrap to a huge size.
  const uint32_t left = room > skip ? room - skip : 0;
  // The read lands in whole sectors: those must fit what the caller's buffer has left.
  const int size = deps().file_size(SND_SEMENU_FILE);
  // Rounds up to 2048-byte sectors: 5000 bytes need 6144. A size of 0 or less needs nothing here,
  // and file_read then decides.
  const uint64_t whole = size > 0 ? (uint64_t(size) + 2047) / 2048 * 2048 : 0;
  if (whole > left) {
    plat_log("sound: menu sound bank (file %d, %d bytes) does not fit the %u bytes left in the buffer",
             SND_SEMENU_FILE, size, left);
    s.map_se_bank = -1;
  } else if (!deps().file_read(SND_SEMENU_FILE, at, left)) {
    plat_log("sound: menu sound bank (file %d) not read", SND_SEMENU_FILE);
    s.map_se_bank = -1;
  } else {
    s.map_se_bank = add_image(SND_PORT_SEMENU, at, deps().file_size(SND_SEMENU_FILE));
  }
  if (bank_ok(s.map_se_bank)) wait_transfer(true);
  note_port(s.map_se_bank, SND_PORT_SEMENU);
  // Slot 0 is the menu's reverb; slots 1 and 2 are the stage's. DF_SND_RemoveReveb leaves slot 0
  // alone, so DF_SND_Remove_SEMENU has to free it.
  s.reverb[0] = uint8_t(tqsdsynthAddReverb(5, 5000, 5000, 0, 0, 1000, 1000, 0));
}

// Voices are switched off and flushed, and frames pass, before the reverb and then the bank are
// removed. Keep this order, or the bank could go while a voice still plays from it.
void DF_SND_Remove_SEMENU() {
  if (!Sm) return;
  DF_SND2_AllVoiceQueryOff();
  tqsdsynthSeFlush();
  vblanks(2);
  remove_reverb(0);
  tqsdsynthPortSoundOff(SND_PORT_BGM);
  tqsdsynthPortSoundOff(SND_PORT_SEMENU);
  tqsdsynthSeFlush();
  vblanks(2);
  remove_bank(sm().map_se_bank);
  DF_SND2_ClearVoiceData();
  vblanks(2);
}

// With a bd_size of 0 nothing is added and map_se_bank keeps its value.
void DF_SND_Setting_MAPSE(const void* hd, int hd_size, const void* bd, int bd_size) {
  if (!Sm || bd_size == 0) return;
  SoundManageData& s = sm();
  s.map_se_bank = tqsdsynthAddBankFromEE2(SND_PORT_MAPSE, hd, hd_size, bd, bd_size, 0);
  wait_transfer(false);
  note_port(s.map_se_bank, SND_PORT_MAPSE);
}

// Follows the same silence, wait, remove order as DF_SND_Remove_SEMENU, here for the map and
// common banks. It blocks for 14 vertical blanks in all, so it suits stage changes and not play.
void DF_SND_RemoveStageSound() {
  if (!Sm) return;
  SoundManageData& s = sm();
  DF_SND2_AllVoiceQueryOff();
  tqsdsynthSeFlush();
  vblanks(2);
  DF_SND_RemoveReveb();
  tqsdsynthPortSoundOff(SND_PORT_MAPSE);
  tqsdsynthPortSoundOff(SND_PORT_SECOM);
  tqsdsynthSeFlush();
  vblanks(2);
  remove_bank(s.map_se_bank);
  vblanks(2);
  DF_SND_Remove_SECOM();
  vblanks(2);
  DF_SND2_ClearVoiceData();
  vblanks(4);
  s.bgm_current = -1;
  s.bgm_fade_speed = 0;
  s.bgm_fade_level = 0;
  s.frame_counter = 0;
  for (int i = 0; i < 4; ++i) {
    s.bank_index[i] = 0;
    s.seq_id[i] = -1;
    s.seq_started[i] = 0;
  }
  vblanks(2);
}

// The old pair goes first, so repeated calls do not use up the synthesizer's reverbs. Both new
// ones share every setting but the last argument.
int DF_SND_SetReverb(int type, int depth_l, int depth_r, int delay, int feedback, int vol_l, int vol_r) {
  if (!Sm) return 0;
  DF_SND_RemoveReveb();
  Sm->reverb[1] = uint8_t(tqsdsynthAddReverb(type, depth_l, depth_r, delay, feedback, vol_l, vol_r, 1));
  Sm->reverb[2] = uint8_t(tqsdsynthAddReverb(type, depth_l, depth_r, delay, feedback, vol_l, vol_r, 0));
  DF_SND_ResumeReveb();
  return 0;
}

void DF_SND_RemoveReveb() {
  if (!Sm) return;
  remove_reverb(1);
  remove_reverb(2);
}

void DF_SND_ResumeReveb() {
  if (!Sm) return;
  for (int k = 1; k <= 2; ++k)
    if (sm().reverb[k] < TQSYN_REVERBS) tqsdsynthSetReverb(sm().reverb[k]);
}

void DF_SND_SetRevVolume(int v) {
  if (!Sm) return;
  for (int p : {0xB80, 0xC80, 0xB81, 0xC81}) tqsdsynthSetParam(p, v);
}

// Reads once per run. After a failure the flag stays clear, so the next call tries again, and the
// table is zeroed because a broken read may have left part of it filled.
void DF_SND_ReadSmartSSTable() {
  if (s_isSmartSsRead) return;
  if (!deps().file_read(SND_SMART_SS_FILE, s_smartSs, sizeof s_smartSs)) {
    std::memset(s_smartSs, 0, sizeof s_smartSs);
    plat_log("sound: sound number table (file %d) not read: no common sounds", SND_SMART_SS_FILE);
    return;
  }
  s_isSmartSsRead = 1;
}

void SndManage_SetSortieVolume(int v) { sm().ms_bgm_volume = uint8_t(v); }
int SndManage_GetSortieVolume() { return sm().ms_bgm_volume; }

void Snd_Reset() {
  SndManage_ResetRecord();
  Sm = nullptr;
  std::memset(s_smartSs, 0, sizeof s_smartSs);
  s_isSmartSsRead = 0;
  FirstSoundInitCalled = 0;
  DF_SND2_Reset();
  Ads_ResetModule();
  Vags_ResetModule();
  MultiStm_ResetModule();
}

void Snd_WaitTransfer(bool spu2) { wait_transfer(spu2); }
