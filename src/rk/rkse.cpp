/*
 * Drives a mech's looping sounds and plays its single ones. Each loop channel keeps a voice handle
 * in loop_se, where RKSE_NO_VOICE means silent, so rkse_Init has to run before the other calls.
 * rkse_CtrlSe runs the regular update: it moves the engine and boost intensities with the step
 * events, turns them into volume and pitch, and starts or stops the water loop. Volumes pass
 * through rkse_ConvVolume, which applies the mech's own volume factor.
 */
#include "src/rk/rkse.h"

#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/gfx/model.h"
#include "src/rk/mapatrb.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkparam.h"
#include "src/sound/sndse.h"

namespace {
constexpr int MAX_VOLUME = 127;
constexpr int ENGINE = 0, BOOST = 1, BOOST2 = 2;
constexpr uint32_t EFFECT_WATER_SPLASH = 0x1000 | 0x2000;
constexpr int WATER_LEVEL_LOW = 3, WATER_LEVEL_SPLASH = 4;
constexpr float FEET_SLACK = 0.001f;

bool has_voice(uint8_t handle) { return handle < RKSE_NO_VOICE; }
const float* sound_position(RkPlayerSt* mech) {
  const StModel* body = mech->body.get();
  return body ? body->pos : mech->pos;
}
int channel_ok(int channel) { return channel >= 0 && channel < RKSE_CHANNELS; }

// Moves the intensity up by rise or down by fall within its range and returns it for the caller to
// store. It adjusts a loop that is already playing and starts none; on a silent channel just the
// intensity moves.
int loop_rate(RkPlayerSt* mech, const RkLoopSeInfo& d, int intensity, bool on) {
  if (d.sound < 0) return 0;
  intensity = on ? std::min(intensity + d.rise, RKSE_INTENSITY_FULL) : std::max(intensity - d.fall, 0);
  const float f = float(intensity) / float(RKSE_INTENSITY_FULL);
  if (channel_ok(d.channel) && has_voice(mech->loop_se[d.channel])) {
    // Blends linearly between the two ends: with volumes 40 and 100, half intensity gives 70.
    const int volume = int(float(d.volume[0]) + f * float(d.volume[1] - d.volume[0]));
    const int pitch = int(float(d.pitch[0]) + f * float(d.pitch[1] - d.pitch[0]));
    rkse_SetLoopSeParamVolDist(mech, d.channel, volume, RKSE_LOOP_DISTANCE);
    rkse_SetLoopSeParamPitch(mech, d.channel, pitch);
  }
  return intensity;
}
}  // namespace

RkLoopSeInfo RkSe_LoopInfo(const void* legRow, int i) {
  RkLoopSeInfo d;
  if (!legRow || i < 0 || i > 2) {
    std::memset(&d, 0, sizeof d);
    // A negative sound marks the entry as unused, and loop_rate answers it by resetting the
    // intensity to 0.
    d.sound = -1;
    return d;
  }
  std::memcpy(&d, static_cast<const uint8_t*>(legRow) + sizeof d * i, sizeof d);
  return d;
}

int32_t RkSe_Param(int entry) {
  if (entry < 0 || entry >= RK_SEPARAM_ENTRIES) return 0;
  int32_t v;
  std::memcpy(&v, RK_SEparam + 4 * entry, sizeof v);
  return v;
}

int rkse_ConvVolume(RkPlayerSt* mech, int v) {
  const float scaled = float(v) * RkCtrl_GetSe(mech)->volume;
  // Limits the value before the cast, because converting a float outside the int range is
  // undefined. Only the upper end is then cut to 127; negative volumes pass through.
  const int t = scaled >= 2147483648.0f ? INT32_MAX : scaled < -2147483648.0f ? INT32_MIN : int(scaled);
  return t > MAX_VOLUME ? MAX_VOLUME : t;
}

int rkse_Init(RkPlayerSt* mech) {
  std::memset(mech->loop_se, RKSE_NO_VOICE, sizeof mech->loop_se);
  RkSeSt* se = RkCtrl_GetSe(mech);
  se->volume = 1.0f;
  se->intensity_a = 0;
  se->intensity_b = 0;
  return 1;
}

void rkse_StopLoopSe(RkPlayerSt* mech, int channel, int fade) {
  if (!channel_ok(channel) || !has_voice(mech->loop_se[channel])) return;
  Voice_Stop(mech->loop_se[channel], fade != 0);
  // Forgetting the handle keeps later calls from changing a voice this channel no longer owns.
  mech->loop_se[channel] = RKSE_NO_VOICE;
}

int rkse_SetLoopSeParamPitch(RkPlayerSt* mech, int channel, int pitch) {
  if (!channel_ok(channel)) return RKSE_NO_VOICE;
  const uint8_t h = mech->loop_se[channel];
  if (has_voice(h)) DF_SettingPitchBend(h, pitch);
  return h;
}

int rkse_SetLoopSeParamVolDist(RkPlayerSt* mech, int channel, int volume, float distance) {
  if (!channel_ok(channel)) return RKSE_NO_VOICE;
  const uint8_t h = mech->loop_se[channel];
  if (has_voice(h)) Voice_SetLoopVoiceParamVm(h, rkse_ConvVolume(mech, volume), distance);
  return h;
}

// Can be called each frame: a channel that already has a voice gets new volume and pitch instead
// of a second voice, and its sound number is then ignored.
int rkse_PutLoopSeVolToneDist(RkPlayerSt* mech, int channel, int sound, int volume, int pitch, float distance) {
  if (!channel_ok(channel)) return RKSE_NO_VOICE;
  if (has_voice(mech->loop_se[channel])) {
    rkse_SetLoopSeParamVolDist(mech, channel, volume, distance);
    return rkse_SetLoopSeParamPitch(mech, channel, pitch);
  }
  // Packs pitch into the upper 16 bits and volume into the lower: pitch 2 with volume 100 gives
  // 0x00020064. The mask keeps a negative volume from spilling into the pitch.
  const int param = int(uint32_t(pitch) << 16 | uint32_t(rkse_ConvVolume(mech, volume) & 0xFFFF));
  const int h = Voice_CallTraceLoc(sound, param, sound_position(mech), distance);
  // Handles are stored in a byte, so a failed call or a handle above 255 is recorded as no voice.
  mech->loop_se[channel] = uint8_t(h < 0 || h > 0xFF ? RKSE_NO_VOICE : h);
  return mech->loop_se[channel];
}

void rkse_PutSeVolDist(RkPlayerSt* mech, int sound, int volume, float distance) {
  Voice_CallPoint(sound, rkse_ConvVolume(mech, volume), sound_position(mech), distance);
}

void rkse_CtrlSe(RkPlayerSt* mech) {
  RkSeSt* se = RkCtrl_GetSe(mech);
  const void* row = mech->asmp.leg_row.get();
  const uint16_t ev = mech->step_events;
  // Both boost loops share intensity_b, and the second takes precedence while its event is set, so
  // changing between them carries the intensity over.
  se->intensity_b = (ev & RK_STEP_BOOST2) ? loop_rate(mech, RkSe_LoopInfo(row, BOOST2), se->intensity_b, true)
                                          : loop_rate(mech, RkSe_LoopInfo(row, BOOST), se->intensity_b,
                                                      (ev & RK_STEP_BOOST) != 0);
  se->intensity_a = loop_rate(mech, RkSe_LoopInfo(row, ENGINE), se->intensity_a, (ev & RK_STEP_ENGINE) != 0);
  if (!(ev & RK_STEP_KEEP6)) rkse_StopLoopSe(mech, RKSE_STEP_CHANNEL, 1);

  // Water loop: while the surface lies between the feet and the head (y points down).
  const float water = mech->water_height;
  if (water < mech->pos[1] + FEET_SLACK && water > mech->pos[1] - mech->height) {
    // The volume follows ground speed as a share of dash_max, held at 1 for faster movement.
    const float rate = std::fmin(vu0_fdiv(mech->ground_speed, mech->asmp.dash_max), 1.0f);
    int level = int(rate * float(RkSe_Param(RK_SEPARAM_WATER_VOLUME)));
    // A splash keeps the loop audible when the mech is slow or standing: levels up to 3 are raised
    // to 4.
    if (level <= WATER_LEVEL_LOW && (mech->effect_req & EFFECT_WATER_SPLASH)) level = WATER_LEVEL_SPLASH;
    const StModel* body = mech->body.get();
    const MapAtrbInfoSt* attr = mapatrb_GetInfoOrDefault(body ? body->water_attr : 0);
    if (attr->loop_sound >= 0)
      rkse_PutLoopSeVolToneDist(mech, RKSE_WATER_CHANNEL, attr->loop_sound, level,
                                RkSe_Param(RK_SEPARAM_WATER_PITCH), float(RkSe_Param(RK_SEPARAM_WATER_DISTANCE)));
    return;
  }
  // Reached when the surface is below the feet or above the head, so the loop also fades out when
  // the mech is fully under water.
  rkse_StopLoopSe(mech, RKSE_WATER_CHANNEL, 1);
}
