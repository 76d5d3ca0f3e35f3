// Stand-ins of the music and stream side of the sound runtime: nothing to step, nothing started,
// streaming disabled.
#include "pending/pending.h"
#include "src/snd/snd.h"

// ---- start-up ----
namespace {
PendingNames g_sound_boot_names{"MultiStm_SetupFile", "MultiStm_Init", "Ads_Init", "Vags_Init"};
}  // namespace
int MultiStm_SetupFile() {
  pending_call("MultiStm_SetupFile");
  return 1;
}
int MultiStm_Init() {
  pending_call("MultiStm_Init");
  return 0;
}
int Ads_Init() {
  pending_call("Ads_Init");
  return 1;
}
int Vags_Init() {
  pending_call("Vags_Init");
  return 0;
}

// ---- music and streams: calls are only noted ----
namespace {
PendingNames g_sequence_sound_names{"Ads_Enable", "Ads_Reset", "Ads_SetVolumeRate", "Ads_Play", "Ads_Stop",
                                    "Ads_Exec", "Ads_InitStage", "Bgm_Exec", "DF_ADSVC_Proc", "EmsVag_Reset",
                                    "EmsVag_Proc", "EmsVag_VagStop", "Vags_Enable", "Vags_InitStage",
                                    "Vags_CleanupStage", "Vags_Stop", "Vags_Play", "MultiStm_Start",
                                    "MultiStm_End", "MultiStm_Exec", "MultiStm_Cleanup", "MultiStm_PlayBgm",
                                    "MultiStm_ChangeBgm", "MultiStm_StopBgm", "MultiStm_PlayVoice",
                                    "MultiStm_StopVoice"};
}  // namespace
void Ads_Enable(int) { pending_call("Ads_Enable"); }
void Ads_Reset() { pending_call("Ads_Reset"); }
int Ads_SetVolumeRate(int rate) {
  pending_call("Ads_SetVolumeRate");
  return rate < 0 ? 0 : rate > 4095 ? 4095 : rate;
}
// ADS disabled: no track is set up.
int Ads_Play(int, int) {
  pending_call("Ads_Play");
  return 0;
}
void Ads_Stop() { pending_call("Ads_Stop"); }
void Ads_Exec() { pending_call("Ads_Exec"); }
int Ads_InitStage() {
  pending_call("Ads_InitStage");
  return 1;
}
void Bgm_Exec() { pending_call("Bgm_Exec"); }
void DF_ADSVC_Proc() { pending_call("DF_ADSVC_Proc"); }
void EmsVag_Reset() { pending_call("EmsVag_Reset"); }
void EmsVag_Proc() { pending_call("EmsVag_Proc"); }
void EmsVag_VagStop() { pending_call("EmsVag_VagStop"); }
void Vags_Enable(int) { pending_call("Vags_Enable"); }
int Vags_InitStage() {
  pending_call("Vags_InitStage");
  return 1;
}
void Vags_CleanupStage() { pending_call("Vags_CleanupStage"); }
void Vags_Stop() { pending_call("Vags_Stop"); }
int Vags_Play(int, int, void*) {
  pending_call("Vags_Play");
  return 0;
}
// The multi-stream module never starts: no task is queued.
void MultiStm_Start() { pending_call("MultiStm_Start"); }
void MultiStm_End() { pending_call("MultiStm_End"); }
void MultiStm_Exec() { pending_call("MultiStm_Exec"); }
void MultiStm_Cleanup() { pending_call("MultiStm_Cleanup"); }
int MultiStm_PlayBgm(int) {
  pending_call("MultiStm_PlayBgm");
  return 0;
}
int MultiStm_ChangeBgm(int) {
  pending_call("MultiStm_ChangeBgm");
  return 0;
}
void MultiStm_StopBgm() { pending_call("MultiStm_StopBgm"); }
int MultiStm_PlayVoice(int) {
  pending_call("MultiStm_PlayVoice");
  return 0;
}
int MultiStm_StopVoice() {
  pending_call("MultiStm_StopVoice");
  return 0;
}
