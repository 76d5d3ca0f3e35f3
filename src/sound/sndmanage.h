// The game sound layer's shared record and the 3D sound-effect parameters.
#pragma once

#include <cstdint>

#include "runtime/plat/gptr.h"

struct SoundManageData {
  int32_t seq_started[4];   // by BGM index
  int32_t bank_index[4];    // [0] the BGM bank, -1 none
  int32_t seq_id[4];        // by BGM index, -1 none
  int32_t com_se_bank;      // port 4
  int32_t map_se_bank;      // port 6 in a stage, 5 in the menu
  uint8_t reverb[8];        // 0xFF none: [0] BGM/menu, [1] stage core 1, [2] stage core 0
  int32_t bgm_current;      // -1 none
  int32_t bgm_fade_speed;
  int32_t bgm_fade_level;   // 0..127
  int32_t frame_counter;
  gptr<void> message_voice_bank;
  gptr<void> stage_voice_bank;
  int32_t stage_bank2;      // bank for stage sounds whose table entry is 20000 or more
  uint8_t output_mode;      // 0 mono, 1 stereo, 2 surround
  uint8_t calls_off;
  uint8_t se_volume;        // 0..127
  uint8_t bgm_volume;       // 0..127
  int32_t vc_mode;          // 1 = arena-map voice management
  uint8_t bank_port[16];
  float listener[4];
  float listener_yaw;
  int32_t doppler_scale;    // 80
  uint8_t ms_bgm_volume;    // 0..127
  uint8_t doppler_off;      // frames left without Doppler
  uint8_t pad0[2];
  float pan_width;          // 20.0
  float listener_offset;    // 0.0
  uint8_t doppler_model;    // 1
  uint8_t pad1[3];
  float pan_factor;         // 1.0
  uint8_t reserved[96];
};
static_assert(sizeof(SoundManageData) == 256);

extern SoundManageData g_sound_manage_data;
// Set by Snd_Init; null before it.
extern SoundManageData* Sm;

// The values Snd_Init sets (Sm pointing at the record); volumes and output mode are kept.
void SndManage_StartValues();
// The whole record cleared, then the start values.
void SndManage_ResetRecord();

// What the 3D parameter pass hands back to its caller.
struct SeParamOut {
  int32_t volume;
  int32_t pan;
  int32_t pitch;
  int32_t distance;  // thousandths of a unit
};

// Volume, pan and Doppler pitch of a source heard from listener (yaw in radians). pan_state holds
// the unwrapped surround pan angle between frames; not_first is 0 on a voice's first frame.
// out->distance carries the previous frame's distance in (for the Doppler shift) and is always
// rewritten; volume, pan and pitch are written only while the source is within range.
int DF_SND2_GetSEParam(const float* listener, float yaw, float* pan_state, int not_first, const float* source,
                       float range, int volume, SeParamOut* out, int output_mode);

// The program a sound number plays, or -1 when the number names no sound. The two smart tables
// hold program + 1; the stage table (may be null: no stage sounds) the program itself.
int Se_LookupSound(int n, const int16_t* smart_ss, const int16_t* stage_table);
