// Stand-ins of the game side of the sound runtime.
#include "pending/pending.h"
// ---- the game's sound requests: volumes are only noted ----
#include "pending/sortie_probe.h"
#include "runtime/kernel/vsync.h"
#include "src/snd/snd.h"

namespace {
PendingNames g_sound_names{"DF_SND_SetMVolume", "DF_SND_SetBGMVolume", "DF_SND_SetSEVolume",
                           "SndManage_SetSortieVolume"};
int g_sortie_volume = 0;
}  // namespace

void DF_SND_SetMVolume(int v) {
  pending_call("DF_SND_SetMVolume");
  pending_sortie_probe().mvolume.push_back(v);
  pending_sortie_probe().mvolumeVblank.push_back(sp_vblank());
}
void DF_SND_SetBGMVolume(int) { pending_call("DF_SND_SetBGMVolume"); }
void DF_SND_SetSEVolume(int) { pending_call("DF_SND_SetSEVolume"); }
void SndManage_SetSortieVolume(int v) {
  pending_call("SndManage_SetSortieVolume");
  g_sortie_volume = v;
}
int SndManage_GetSortieVolume() { return g_sortie_volume; }

// ---- sound start-up: nothing to start without the sound runtime ----
namespace {
PendingNames g_sound_boot_names{"Snd_Init", "DF_SND_ReadSmartSSTable"};
}  // namespace
void Snd_Init() { pending_call("Snd_Init"); }
void DF_SND_ReadSmartSSTable() { pending_call("DF_SND_ReadSmartSSTable"); }

// ---- sounds and music around a staff-roll sequence: calls are only noted ----
namespace {
PendingNames g_sequence_sound_names{"DF_SND_Setting_SEMENU", "DF_SND_Remove_SEMENU", "Snd_Exec", "Voice_Call"};
}  // namespace

void DF_SND_Setting_SEMENU(void*) { pending_call("DF_SND_Setting_SEMENU"); }
void DF_SND_Remove_SEMENU() { pending_call("DF_SND_Remove_SEMENU"); }
void Snd_Exec() { pending_call("Snd_Exec"); }
void Voice_Call(int, int) { pending_call("Voice_Call"); }

// ---- sortie set-up and end: stage sound on and off only noted ----
namespace {
PendingNames g_sound_sortie_names{"DF_SND_Setting_SECOM", "DF_SND_SetMode",
                                  "Snd_BeginStage", "Snd_EndStage", "DF_SND_SetRevVolume", "DF_SND_SetReverb"};
}  // namespace
void DF_SND_Setting_SECOM(const void*) { pending_call("DF_SND_Setting_SECOM"); }
void DF_SND_SetMode(int mode) {
  pending_call("DF_SND_SetMode");
  pending_sortie_probe().soundMode = mode;
}
void Snd_BeginStage() { pending_call("Snd_BeginStage"); }
void Snd_EndStage() {
  pending_call("Snd_EndStage");
  pending_sortie_probe().endStageVblank = sp_vblank();
}
void DF_SND_SetRevVolume(int) { pending_call("DF_SND_SetRevVolume"); }
void DF_SND_SetReverb(int, int, int, int, int, int, int) { pending_call("DF_SND_SetReverb"); }

// ---- the sortie frame: nothing to play ----
namespace {
PendingNames g_sound_frame_names{"Voice_StopMessage", "DF_SND_Mute", "DF_SND_CallOff"};
}  // namespace
void Voice_StopMessage() { pending_call("Voice_StopMessage"); }
void DF_SND_Mute(int) { pending_call("DF_SND_Mute"); }
void DF_SND_CallOff(int) { pending_call("DF_SND_CallOff"); }

// ---- the area map's sound ----
namespace {
PendingNames g_sound_amap_names{"DF_SND_ChangeVCMode", "DF_SND_ResumeReveb", "Voice_CallLoop", "Voice_Stop"};
}  // namespace
void DF_SND_ChangeVCMode(int) { pending_call("DF_SND_ChangeVCMode"); }
void DF_SND_ResumeReveb() { pending_call("DF_SND_ResumeReveb"); }
int Voice_CallLoop(int, int) {
  pending_call("Voice_CallLoop");
  return int(pending_answer("Voice_CallLoop", 5));
}
void Voice_Stop(int, int) { pending_call("Voice_Stop"); }
