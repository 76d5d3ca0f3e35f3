// Sound-effect voices: the Voice_Call family, the assembly into a voice slot, and the per-frame
// voice management with 3D volume, pan and Doppler.
#include "src/sound/sndse.h"

#include <bitset>
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/tq/tqsdsynth.h"
#include "runtime/log/log.h"
#include "src/snd/snd.h"
#include "src/sound/sndmanage.h"
#include "src/sound/sndsvc.h"
#include "src/stage/stgconf.h"

// Starts sound effects in a fixed table of voice slots and keeps them up to date frame by frame.
// The Voice_Call functions fill the assembly record behind g_vw, and Se_KickAssemble resolves the
// sound number, takes a free slot and keys the synth voice on. DF_SND2_VoiceManagementProc then
// follows traced sources, fades released voices and frees expired slots. Calls are refused until
// the start values have set Sm and DF_SND2_Initialize has set g_vw. The volume last sent stays in
// the slot, where muting and releasing read it back.
SeVoiceSt g_erv[SE_SLOTS];
SeVoiceSt* g_vw;
// Counts the non-loop calls that found a slot. The voice pass does not clear it; the frame's
// driver must, or calls stay refused once it exceeds 10.
int OneFrameVoiceCallNum;

namespace {

constexpr int kNote = 60;
constexpr int kCentrePan = 63;
constexpr float kNoCamera = 100000.0f;
constexpr int kTracedSound = 3160;

int s_cntVoice;
SeCallCounts s_counts;
TqSynSurroundSt s_strsrpk[SE_SLOTS];
int16_t s_muteVolume[SE_VOICES];
// Sound numbers without an entry already reported (one line each; callers pass 16-bit numbers,
// signed or not).
constexpr int kLoggedBias = 65536;
std::bitset<2 * kLoggedBias> s_noEntryLogged;

SoundManageData& sm() { return g_sound_manage_data; }
const SndDeps& deps() { return snd_deps(); }
bool surround() { return sm().output_mode == 2; }
int se_scale(int v) { return v * sm().se_volume / 127; }
int clamp_i(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
bool voice_slot(int slot) { return slot >= 0 && slot < SE_VOICES; }

// Picks the synth call by the same test as se_on, so output_mode must not change while a voice
// sounds.
void key_off(int slot) {
  if (surround())
    tqsdsynthSeStreamOff(slot);
  else
    tqsdsynthSeOff(slot);
}

// Camera of view 0, moved forward by the listener offset.
void update_listener() {
  SoundManageData& s = sm();
  float pos[3], yaw;
  if (deps().camera(deps().view_cam_id(0), pos, &yaw) != 0) return;
  s.listener[0] = pos[0] + std::sin(yaw) * s.listener_offset;
  s.listener[1] = pos[1];
  s.listener[2] = pos[2] + std::cos(yaw) * s.listener_offset;
  s.listener_yaw = yaw;
}

float distance_to(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const float* source_of(const SeVoiceSt& v) { return v.source ? v.source.get() : v.pos; }

// Volume and pan of a 3D voice heard by the two views of a split screen.
int split_volume(const SeVoiceSt& v, int* pan) {
  float d[2];
  int volume = 0;
  for (int k = 0; k < 2; ++k) {
    float pos[3], yaw;
    const int cam = deps().view_cam_id(k);
    d[k] = cam >= 0 && deps().camera(cam, pos, &yaw) == 0 ? distance_to(pos, source_of(v)) : kNoCamera;
    // Both views add up: range 100, base volume 80 and distances 25 and 50 give 60 + 40 = 100,
    // with pan 25 * 128 / 75 = 42. A range of 0 cannot reach the division, as no distance is below
    // it.
    if (v.range > d[k]) volume += int((v.range - d[k]) * float(v.base_volume) / v.range);
  }
  *pan = d[0] + d[1] == 0.0f ? 64 : int(d[0] * 128.0f / (d[0] + d[1]));
  return volume < 127 ? volume : 127;
}

// Volume of a 3D voice for its first (frames 0) or a later frame; pan, Doppler and distance are
// kept in the slot. The volume is not yet scaled by the SE volume.
int voice_3d(SeVoiceSt& v) {
  if (deps().view_num() >= 2) {
    int pan;
    const int volume = split_volume(v, &pan);
    v.pan = int16_t(pan);
    v.doppler = 0;
    return volume;
  }
  const SoundManageData& s = sm();
  SeParamOut out = {0, v.pan, v.doppler, v.distance};
  const int volume = DF_SND2_GetSEParam(s.listener, s.listener_yaw, &v.pan_state, v.frames, source_of(v), v.range,
                                        v.base_volume, &out, s.output_mode);
  // Stored even when out of range, so the next Doppler step spans one frame and a voice coming
  // back does not jump in pitch.
  v.distance = out.distance;
  if (volume > 0) {
    v.pan = int16_t(out.pan);
    v.doppler = int16_t(out.pitch);
  }
  return volume;
}

int se_on(int slot, const SeVoiceSt& v, int volume, int pitch, int pan) {
  // The surround call takes no volume, pitch or pan; volume and angle follow through s_strsrpk
  // with the next management pass.
  if (surround()) return tqsdsynthSeStreamOn_forSurround(slot, v.bank, 0, v.program, v.note);
  return tqsdsynthSeOn(slot, v.bank, 0, v.program, v.note, volume, pitch, pan);
}

void free_slot(SeVoiceSt& v) {
  v.active = 0;
  v.started = 0;
  v.frames = 0;
}

// The frames a plain voice of that life class lives: 41, 661 or 1025 (25 or 661 on the area map).
int life_frames(int life, bool amap) {
  if (life == SE_LIFE_LONG) return 661;
  if (life == SE_LIFE_LONGER && !amap) return 1025;
  return amap ? 25 : 41;
}

void surround_record(int slot, const SeVoiceSt& v) {
  if (!surround()) return;
  s_strsrpk[slot].volume = v.volume;
  s_strsrpk[slot].angle = v.pan;
}

void surround_pack() {
  if (surround()) tqsdsynthPackSeStreamSurroundOn(4, SE_VOICES, s_strsrpk);
}

bool refused() { return !Sm || Sm->calls_off || !g_vw || Se_IsFullAssemble(); }

// Fills the assembly record and kicks it.
int call(int sound, int kind, int life, int volume, int note, const float* source, float range) {
  if (refused()) return SE_REFUSED;
  SeVoiceSt& a = *g_vw;
  a.kind = uint8_t(kind);
  a.life = uint8_t(life);
  a.source = source;
  a.range = range;
  a.base_volume = int16_t(volume);
  a.note = int16_t(note ? note : kNote);
  a.exempt = 0;
  a.sound = sound;
  return Se_KickAssemble();
}

int point_note(int param) { return uint32_t(param) > 0xFFFF ? param >> 16 : kNote; }

}  // namespace

// param packs the note above the volume: 0x00480064 is note 72 at volume 100, and a note of 0
// becomes 60.
int Voice_Call(int sound, int param) {
  ++s_counts.call;
  return call(sound, SE_KIND_PLAIN, SE_LIFE_SHORT, param & 0xFFFF, param >> 16, nullptr, 0);
}
int Voice_CallLoop(int sound, int param) {
  ++s_counts.loop;
  return call(sound, SE_KIND_PLAIN, SE_LIFE_LOOP, param & 0xFFFF, param >> 16, nullptr, 0);
}
int Voice_CallPoint(int sound, int param, const float* position, float range) {
  ++s_counts.point;
  return call(sound, SE_KIND_POINT, SE_LIFE_SHORT, param & 0xFFFF, point_note(param), position, range);
}
// The slot keeps the pointer and the voice pass reads through it, so position must outlive the
// voice.
int Voice_CallTraceLoc(int sound, int param, const float* position, float range) {
  ++s_counts.trace;
  return call(sound, SE_KIND_TRACE, SE_LIFE_LOOP, param & 0xFFFF, point_note(param), position, range);
}
int Voice_CallTraceScript(int sound, int param, int note, float x, float y, float z, float range) {
  ++s_counts.trace;
  // Checked here as well as in call, because the position is written through g_vw first.
  if (refused()) return SE_REFUSED;
  g_vw->pos[0] = x;
  g_vw->pos[1] = y;
  g_vw->pos[2] = z;
  return call(sound, SE_KIND_TRACE, SE_LIFE_LOOP, param & 0xFFFF, note, nullptr, range);
}

int Voice_CallMessage(int n) {
  if (!Sm || Sm->calls_off) return SE_REFUSED;
  if (StgConf[36]) {
    MultiStm_PlayVoice(n);
  } else {
    Vags_Stop();
    Vags_Play(n, 0, Sm->stage_voice_bank);
  }
  return 0;
}

int Voice_CallComt(int n) {
  if (!Sm || Sm->calls_off) return SE_REFUSED;
  if (StgConf[36]) MultiStm_PlayVoice(n);
  return 0;
}

void Voice_StopMessage() {
  if (StgConf[36])
    MultiStm_StopVoice();
  else
    Vags_Stop();
}
void Voice_StopComt() { Voice_StopMessage(); }

// Refusal codes lie above the last slot, so a caller may pass back whatever a Voice_Call function
// returned. With release set, the key-off is left to the voice pass, which fades the volume out
// first.
void Voice_Stop(int slot, int release) {
  ++s_counts.stop;
  if (!voice_slot(slot) || !g_erv[slot].active) return;
  SeVoiceSt& v = g_erv[slot];
  if (release) {
    v.kind = SE_KIND_RELEASE;
    v.frames = 0;
    return;
  }
  free_slot(v);
  key_off(slot);
}

// Changes the sound of traced voices only, since the voice pass recomputes no others from
// base_volume.
void Voice_SetLoopVoiceParamVm(int slot, int volume, float range) {
  if (!voice_slot(slot) || !g_erv[slot].active) return;
  if (volume != -1) g_erv[slot].base_volume = int16_t(volume);
  if (range > 0.0f) g_erv[slot].range = range;
}

void Voice_SetLoopVoiceParamVmt(int slot, int volume, float range) {
  if (!voice_slot(slot) || !g_erv[slot].active) return;
  Voice_SetLoopVoiceParamVm(slot, volume, range);
  // The int16_t cast in the call above has already kept just the volume half. A new note is heard
  // only when a silenced voice is keyed on again.
  const int note = int(uint32_t(volume) >> 16);
  g_erv[slot].note = int16_t(note ? note : kNote);
}

// True from a count of 11, as the check in Se_KickAssemble lets counts 0 to 10 through. Loops do
// not add to the count but are refused by it too.
int Voice_IsFullCall() { return OneFrameVoiceCallNum > SE_CALLS_PER_FRAME; }
int Se_IsFullAssemble() { return Voice_IsFullCall(); }

int Se_KickAssemble() {
  SoundManageData& s = sm();
  const SeVoiceSt& a = *g_vw;
  const int n = a.sound;
  const int16_t* stage = deps().stage_sound_table();
  const int value = Se_LookupSound(n, s_smartSs, stage);
  if (value < 0) {
    const bool tracked = n >= -kLoggedBias && n < kLoggedBias;
    if (!tracked || !s_noEntryLogged[size_t(n + kLoggedBias)]) {
      if (tracked) s_noEntryLogged[size_t(n + kLoggedBias)] = true;
      plat_log("sound: sound number %d names no sound", n);
    }
    return SE_REFUSED;
  }
  // Slots 56 to 62 stay free for exempt voices, so ordinary calls cannot use up the table.
  const int last = a.exempt ? SE_VOICES : SE_PLAIN_SLOTS;
  int slot = 0;
  while (slot < last && g_erv[slot].active) ++slot;
  if (slot == last) return SE_REFUSED;
  if (!a.exempt && a.life != SE_LIFE_LOOP && OneFrameVoiceCallNum++ > SE_CALLS_PER_FRAME) return SE_OVER;

  SeVoiceSt& v = g_erv[slot];
  v.reserved = 0;
  v.frames = 0;
  v.note = a.note;
  v.life = a.life;
  v.base_volume = a.base_volume;
  v.exempt = a.exempt;
  v.kind = a.kind;
  v.se_id = int16_t(slot);
  if (n >= 0 && n <= 999)
    v.bank = int16_t(s.com_se_bank);
  else if (n >= 1000 && n <= 1999)
    v.bank = int16_t(s.map_se_bank);
  else
    v.bank = int16_t(value >= 20000 ? s.stage_bank2 : s.map_se_bank);
  // A stage value of 20015 means program 15 in stage_bank2.
  v.program = int16_t(value % 10000);
  v.doppler = 0;
  v.bend = 0;
  update_listener();

  int volume, pitch = 0, pan = kCentrePan;
  if (v.kind == SE_KIND_PLAIN) {
    volume = se_scale(v.base_volume);
  } else {
    v.range = a.range;
    if (a.source) {
      v.source = a.source;
    } else {
      // The voice follows its own copy of the position (the stage's voice controllers read it).
      std::memcpy(v.pos, a.pos, sizeof v.pos);
      v.source = v.pos;
    }
    // A new voice has no previous distance: its first frame has no Doppler shift (the slot's
    // field still holds its last voice's distance, or 0).
    v.distance = int(distance_to(s.listener, source_of(v)) * 1000.0f);
    volume = voice_3d(v);
    pan = v.pan;
    pitch = v.doppler;
    // A point voice is not followed, so silence at the start is final and the call ends. A traced
    // one keeps its slot at volume 0, because it may come into range later.
    if (v.kind == SE_KIND_POINT) {
      volume = se_scale(volume);
      if (volume == 0) return SE_INAUDIBLE;
      v.kind = SE_KIND_PLAIN;
    } else {
      if (deps().view_num() < 2) volume = deps().se_off() ? 0 : se_scale(volume);
      volume = se_scale(volume);
    }
  }
  // Until active is set below, an early return leaves the slot free for the next call.
  if (se_on(slot, v, volume, pitch, pan) < 0) return SE_OVER;
  v.volume = int16_t(volume);
  v.pan = int16_t(pan);
  v.active = 1;
  v.started = 1;
  if (n == kTracedSound) ps2_printf_d("this %d\n", slot);
  return slot;
}

void DF_SettingPitchBend(int slot, int value) {
  if (voice_slot(slot) && g_erv[slot].active) g_erv[slot].bend = int16_t(value);
}

int DF_SND2_VolumeFilter_SE(int v) { return deps().se_off() ? 0 : se_scale(v); }

void DF_SND2_Initialize() { g_vw = &g_erv[SE_SLOTS - 1]; }
// Keys nothing off, so sounding voices need DF_SND2_AllVoiceQueryOff first.
void DF_SND2_ClearVoiceData() { std::memset(g_erv, 0, sizeof g_erv); }

void DF_SND2_AllVoiceQueryOff() {
  deps().mpvcs_stop();
  deps().ohvcs_stop();
  for (int slot = 0; slot < SE_VOICES; ++slot) {
    SeVoiceSt& v = g_erv[slot];
    if (!v.active) continue;
    if (v.active & 0x80) {
      v.active = 0;
      continue;
    }
    key_off(slot);
    free_slot(v);
  }
}

void DF_SND2_VoiceManagementProc() {
  SoundManageData& s = sm();
  deps().mpvcs_proc();
  deps().ohvcs_proc();
  update_listener();
  s_cntVoice = 0;
  for (int slot = 0; slot < SE_VOICES; ++slot) {
    SeVoiceSt& v = g_erv[slot];
    if (!v.active) continue;
    ++s_cntVoice;
    if (v.kind == SE_KIND_RELEASE) {
      // v.volume already holds the SE scale and is scaled again each frame, so the fade shortens
      // with the SE volume: 100 takes 25 frames at 127, but at 64 runs 48, 22, 9, 2, 0.
      const int volume = se_scale(v.volume < 4 ? 0 : v.volume - 4);
      v.volume = int16_t(volume);
      tqsdsynthSeVolume(slot, volume);
      if (volume == 0) {
        key_off(slot);
        free_slot(v);
      }
    } else if (v.kind == SE_KIND_TRACE) {
      int volume = voice_3d(v);
      if (deps().view_num() < 2 && volume > 0) volume = deps().se_off() ? 0 : se_scale(volume);
      volume = se_scale(volume);
      if (volume < 1) volume = 0;
      v.volume = int16_t(volume);
      const int pitch = clamp_i(v.doppler + v.bend, -8191, 8191);
      // Out of earshot the synth voice is given up but the slot stays, so the loop restarts by
      // itself. If se_on fails, started stays 0 and the next pass tries again.
      if (v.started) {
        if (volume == 0) {
          key_off(slot);
          v.started = 0;
        } else {
          tqsdsynthSeVolume(slot, volume);
          tqsdsynthSePan(slot, v.pan);
          tqsdsynthSePitchBend(slot, pitch);
        }
      } else if (volume > 0 && se_on(slot, v, volume, pitch, v.pan) >= 0) {
        v.started = 1;
      }
    } else if (v.kind == SE_KIND_PLAIN && v.life != SE_LIFE_LOOP && v.frames >= life_frames(v.life, false)) {
      // A short voice goes on the 42nd pass, when frames has reached 41; only the slot is freed
      // and no key-off is sent.
      v.active = 0;
    }
    surround_record(slot, v);
    if (v.active) ++v.frames;
  }
  surround_pack();
  // Counted down after the loop, so a value of 2 covers two whole passes.
  if (s.doppler_off) --s.doppler_off;
}

void DF_SND2_VoiceManagementProcAmap() {
  for (int slot = 0; slot < SE_VOICES; ++slot) {
    SeVoiceSt& v = g_erv[slot];
    if (!v.active) continue;
    if (v.kind != SE_KIND_PLAIN) {
      v.volume = 0;
      v.pan = int16_t(0xFF00);
    } else if (v.life != SE_LIFE_LOOP && v.frames >= life_frames(v.life, true)) {
      v.active = 0;
    }
    surround_record(slot, v);
    if (v.active) ++v.frames;
  }
  surround_pack();
}

int DF_SND2_VoiceCount() { return s_cntVoice; }
const SeCallCounts& DF_SND2_CallCounts() { return s_counts; }

// The slot keeps its own volume, so only the synth is silenced. Muting must come before unmuting,
// which sends back what was saved per slot. A voice pass in between would send the traced volumes
// again.
void DF_SND_Mute(int on) {
  if (!Sm) return;
  for (int slot = 0; slot < SE_VOICES; ++slot) {
    const SeVoiceSt& v = g_erv[slot];
    if (!v.active || v.exempt) continue;
    if (on) {
      s_muteVolume[slot] = v.volume;
      tqsdsynthSeVolume(slot, 0);
    } else {
      tqsdsynthSeVolume(slot, s_muteVolume[slot]);
    }
  }
  tqsdsynthSeFlush();
}

// Sends nothing to the synth, and leaves calls refused until DF_SND2_Initialize runs again.
void DF_SND2_Reset() {
  DF_SND2_ClearVoiceData();
  g_vw = nullptr;
  OneFrameVoiceCallNum = 0;
  s_cntVoice = 0;
  std::memset(s_strsrpk, 0, sizeof s_strsrpk);
  std::memset(s_muteVolume, 0, sizeof s_muteVolume);
  s_noEntryLogged.reset();
  s_counts = {};
}
