// The sound layer's shared record and the 3D sound-effect parameters.
#include "src/sound/sndmanage.h"

#include <cmath>
#include <cstring>

// Holds the record the sound layer shares and turns a source's place into volume, pan and pitch.
// The start values must be set before sounds are called, because they make Sm non-null.
// DF_SND2_GetSEParam measures distance and bearing, then derives pan, Doppler and falloff from
// them; Se_LookupSound separately maps sound numbers to programs.
SoundManageData g_sound_manage_data;
SoundManageData* Sm;

void SndManage_StartValues() {
  SoundManageData& s = g_sound_manage_data;
  Sm = &s;
  s.bgm_current = -1;
  for (int i = 0; i < 4; ++i) s.bank_index[i] = s.seq_id[i] = -1;
  s.com_se_bank = s.map_se_bank = -1;
  s.pan_width = 20.0f;
  s.listener_offset = 0.0f;
  s.doppler_model = 1;
  s.pan_factor = 1.0f;
  s.calls_off = 0;
  s.vc_mode = 0;
  s.doppler_scale = 80;
  s.doppler_off = 0;
  std::memset(s.reverb, 0xFF, sizeof s.reverb);
}

// Unlike the start values alone, this also zeroes se_volume and output_mode, so effects scale to 0
// until a volume is set.
void SndManage_ResetRecord() {
  std::memset(&g_sound_manage_data, 0, sizeof g_sound_manage_data);
  SndManage_StartValues();
}

namespace {

constexpr float kDeg = 180.0f / 3.14159265358979f;

float wrap180(float a) {
  while (a > 180.0f) a -= 360.0f;
  while (a < -180.0f) a += 360.0f;
  return a;
}

int clamp_i(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Approaching gives a positive pitch: with scale 80, coming 1000 nearer gives x = 312 and 312 *
// 4096 / 5354 = 238. The cut at 5665 keeps the divisor at 1 or more.
int doppler_pitch(int previous, int now, int scale) {
  int x = int((int64_t(previous) - now) * scale >> 8);
  int p;
  if (x > 5665)
    p = 8191;
  else if (x < -5665)
    p = -8191;
  else
    p = x * 4096 / (5666 - x);
  return clamp_i(p, -8191, 8191);
}

}  // namespace

int DF_SND2_GetSEParam(const float* listener, float yaw, float* pan_state, int not_first, const float* source,
                       float range, int volume, SeParamOut* out, int output_mode) {
  const SoundManageData& s = g_sound_manage_data;
  const float dx = listener[0] - source[0], dy = listener[1] - source[1], dz = listener[2] - source[2];
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const int R = int(range), D = int(d);
  const int dm = int(d * 1000.0f);
  const int previous = out->distance;
  out->distance = dm;
  if (D >= R) return 0;

  // Bearing of the listener seen from the source, so a source straight ahead comes out as 0.
  float a = (std::atan2(dx, dz) - yaw) * kDeg;
  if (a > 360.0f) a -= 360.0f;
  if (a < 0.0f) a += 360.0f;
  a -= 180.0f;

  int pan;
  if (output_mode == 2) {
    // Seeding makes the first step 0; later steps add the shortest turn, so 179 to -179 moves the
    // state to 181 instead of jumping back.
    if (!not_first) *pan_state = wrap180(a);
    *pan_state += wrap180(a - *pan_state);
    float v = (*pan_state + 90.0f) / 360.0f * 1024.0f;
    while (v > 2048.0f) v -= 4096.0f;
    while (v < -2048.0f) v += 4096.0f;
    pan = int(-v);
  } else {
    if (a == 0.0f) a = 64.0f;
    // Folds the rear onto the front: 120 becomes 60.
    if (a > 90.0f) a = 180.0f - a;
    if (a < -90.0f) a = -180.0f - a;
    // Exactly abeam the tangent is infinite; in single precision 90 degrees lies just past pi/2
    // and would come out with the opposite sign, panning the source to the other side.
    const bool abeam = std::fabs(a) == 90.0f && s.pan_factor != 0.0f;
    const float t = abeam ? std::copysign(HUGE_VALF, a * s.pan_factor) : std::tan(a / kDeg) * s.pan_factor;
    pan = clamp_i(int(std::sin(std::atan(t)) * s.pan_width + 64.0f), 0, 127);
  }

  const int pitch = s.doppler_off ? 0 : doppler_pitch(previous, dm, s.doppler_scale);

  if (R > 10 && D >= 10) {
    // Full volume inside 10 units, then linear: volume 100, range 50, distance 30 gives 100 - 100
    // * 20 / 40 = 50.
    volume -= volume * (D - 10) / (R - 10);
    if (volume < 0) volume = 0;
  }
  *out = {volume, pan, pitch, dm};
  return volume;
}

int Se_LookupSound(int n, const int16_t* smart_ss, const int16_t* stage_table) {
  // A smart entry of 0 comes out as -1, no sound.
  if (n >= 1000 && n <= 1999) return smart_ss ? smart_ss[8192 + n] - 1 : -1;
  if (n >= -999 && n <= 999) return (smart_ss && n >= 0) ? smart_ss[n] - 1 : -1;
  if (n < 0 || n > 8191 || !stage_table) return -1;
  return stage_table[n];
}
