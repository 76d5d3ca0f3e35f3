// Sound-effect voices: the 63 voice slots, the Voice_Call family, 3D volume, pan and Doppler, and
// the per-frame voice management.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int SE_SLOTS = 64;        // 0..62 voices, 63 the assembly record
constexpr int SE_VOICES = 63;
constexpr int SE_PLAIN_SLOTS = 56;  // slots a call without the exempt flag may take
constexpr int SE_CALLS_PER_FRAME = 10;

// Refusals of the calls: anything above 62 means "no slot".
constexpr int SE_REFUSED = 81;
constexpr int SE_OVER = 82;
constexpr int SE_INAUDIBLE = 84;

enum : uint8_t { SE_KIND_PLAIN = 0, SE_KIND_POINT = 1, SE_KIND_TRACE = 2, SE_KIND_RELEASE = 100 };
// Life classes: 1 no time limit; 0, 2 and 3 end after 41, 661 and 1025 frames.
enum : uint8_t { SE_LIFE_SHORT = 0, SE_LIFE_LOOP = 1, SE_LIFE_LONG = 2, SE_LIFE_LONGER = 3 };

struct SeVoiceSt {
  uint8_t active;
  uint8_t kind;
  uint8_t reserved;
  uint8_t life;
  gptr<const float> source;  // 3 floats: an object's position or `pos`
  float range;
  int16_t base_volume;
  int16_t volume;
  float pos[3];
  uint8_t zero[8];
  int32_t frames;
  int16_t started;
  int16_t bank;
  int16_t program;
  int16_t se_id;
  int16_t note;
  int16_t pan;
  int16_t doppler;
  int16_t bend;
  int32_t distance;  // thousandths
  uint8_t exempt;    // no per-frame count, no muting, slots up to 62
  uint8_t pad[3];
  float pan_state;
  int32_t sound;     // the assembly record's sound number
  uint8_t rest[56];
};
static_assert(sizeof(SeVoiceSt) == 128);

extern SeVoiceSt g_erv[SE_SLOTS];
// The assembly record (slot 63) once DF_SND2_Initialize ran, else null.
extern SeVoiceSt* g_vw;
extern int OneFrameVoiceCallNum;

int Voice_Call(int sound, int param);
int Voice_CallLoop(int sound, int param);
int Voice_CallPoint(int sound, int param, const float* position, float range);
int Voice_CallTraceLoc(int sound, int param, const float* position, float range);
int Voice_CallTraceScript(int sound, int param, int note, float x, float y, float z, float range);
int Voice_CallMessage(int n);
int Voice_CallComt(int n);
void Voice_StopMessage();
void Voice_StopComt();
void Voice_Stop(int slot, int release);
void Voice_SetLoopVoiceParamVm(int slot, int volume, float range);
void Voice_SetLoopVoiceParamVmt(int slot, int volume, float range);
int Voice_IsFullCall();
int Se_IsFullAssemble();
// Turns the assembly record into a voice: the slot, or 81, 82 or 84.
int Se_KickAssemble();
void DF_SettingPitchBend(int slot, int value);
int DF_SND2_VolumeFilter_SE(int v);
void DF_SND2_Initialize();
void DF_SND2_ClearVoiceData();
void DF_SND2_AllVoiceQueryOff();
void DF_SND2_VoiceManagementProc();
void DF_SND2_VoiceManagementProcAmap();
// Active slots counted by the last voice management pass.
int DF_SND2_VoiceCount();
// Calls of the family since the last reset, whatever they returned (tests).
struct SeCallCounts {
  int call, loop, point, trace, stop;
};
const SeCallCounts& DF_SND2_CallCounts();
// Slots, counters, the assembly pointer and the SE number table back to their start (tests).
void DF_SND2_Reset();
