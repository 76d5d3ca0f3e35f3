/*
 * Starts one looping voice for the stage's point sources and one for a height source, then sets
 * their volume and pan from where the cameras are. Each Init clears its table, gets a slot from
 * start_loop and fills the table; the matching Proc turns the table and the listeners into values
 * for the slot, and the matching Stop ends the listed voices. Stop must come before a second Init,
 * because the cleared table held the slot numbers it needs.
 */
#include "src/event/ambvc.h"

#include <cstring>

#include "lib/tq/tqsdsynth.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/camera/cam.h"
#include "src/lib/calc.h"
#include "src/main/loopsortie.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"

MpvcsSt Mpvcs[MPVCS_MAX];
int32_t MPVCSnum;
// Factors on the point sources' final volume and pan; DF_MPVC_Init sets both to 1 and
// DF_MPVCS_Proc lifts negative values to 0.
float MPVCSTime = 1.0f;
float MPVCSPan = 1.0f;
OhvcsSt Ohvcs[OHVCS_MAX];
int32_t OHVCSnum;

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The looping sound of a source record: its slot, or -1 when there is none or it was refused.
int start_loop(const AmbVoiceSpecSt* spec) {
  if (!spec || !spec->sound) return -1;
  const int slot = Voice_CallLoop(spec->sound, spec->param[0] | spec->param[1] << 16);
  return slot >= 0 && slot < SE_VOICES ? slot : -1;
}

// The listener of view v: its camera's eye and yaw.
const CameraSt* listener(int v) {
  const CameraSt* c = DFcam_GetCamera(ViewCamID[v]);
  return c ? c : &CAM[0];
}

// Weight sum of the point sources around a listener; pan_sum gets the weighted pans.
float point_weights(const CameraSt* l, float* pan_sum) {
  float sum = 0.0f;
  for (int i = 0; i < MPVCSnum; ++i) {
    const MpvcsSt& s = Mpvcs[i];
    const float dx = s.pos[0] - l->eye[0], dy = s.pos[1] - l->eye[1], dz = s.pos[2] - l->eye[2];
    const float d2 = (dx * dx + dy * dy) + dz * dz, r2 = s.radius * s.radius;
    // The negated test also skips a radius of 0, which would otherwise divide by zero below.
    if (!(d2 < r2)) continue;
    // Falls with the square of the distance: 127 at the source, 95.25 at half the radius, 0 at its
    // edge.
    const float w = vu0_fdiv((r2 - d2) * 127.0f, r2);
    const float src[3] = {s.pos[0], s.pos[1], s.pos[2]};
    float deg = (DF_CALC_GetAngY(src, l->eye) - l->yaw) * 180.0f / CALC_PI;
    while (deg < 0.0f) deg += 360.0f;
    while (deg >= 360.0f) deg -= 360.0f;
    // Folds the bearing into a pan from 20 to 108: 180 degrees gives 63, 90 gives 0 and so 20, 270
    // gives 126 and so 108, and 0 gives -63, which turns into 63.
    int p = vu0_ftoi((deg - 180.0f) * 63.0f / 90.0f + 63.0f);
    if (p > 127) p = 255 - p;
    p = p < 108 ? p : 108;
    p = p < 0 ? -p : p;
    p = p > 20 ? p : 20;
    sum += w;
    *pan_sum += float(p) * w;
  }
  return sum;
}

// A height source's unlimited value for a listener at height y.
float height_value(const OhvcsSt& s, float y) {
  // Peaks at 127 on the centre and is negative beyond the reach, so callers limit it: centre 100,
  // reach 50 and y 125 give 63.5.
  const float off = s.centre - y;
  return vu0_fdiv((s.reach - (off < 0.0f ? -off : off)) * 127.0f, s.reach);
}

}  // namespace

int DF_MPVC_Init(void* spec_v, void* markers) {
  std::memset(Mpvcs, 0, sizeof Mpvcs);
  MPVCSnum = 0;
  MPVCSTime = MPVCSPan = 1.0f;
  const int slot = start_loop(static_cast<const AmbVoiceSpecSt*>(spec_v));
  if (slot < 0) return 0;
  const auto* mk = static_cast<const StageMarkerSt*>(markers);
  for (int i = 0; mk && i < STG_MARKERS_NUM; ++i) {
    if (mk[i].kind != MARKER_KIND_VOICE) continue;
    // Markers past the table's room stay silent.
    if (MPVCSnum >= MPVCS_MAX) break;
    // Each marker stores the same slot, because the points together shape a single voice.
    MpvcsSt& s = Mpvcs[MPVCSnum++];
    std::memcpy(s.pos, mk[i].pos, sizeof s.pos);
    s.slot = slot;
    std::memcpy(&s.radius, reinterpret_cast<const uint8_t*>(&mk[i]) + 32, sizeof s.radius);
  }
  return slot;
}

int OHVCS_Set(int slot, float centre, float reach) {
  if (OHVCSnum >= OHVCS_MAX) {
    plat_log("ambvc: height source refused, all %d in use", OHVCS_MAX);
    return 0;
  }
  Ohvcs[OHVCSnum++] = OhvcsSt{centre, slot, reach};
  return 1;
}

int DF_OHVC_Init(void* spec_v) {
  std::memset(Ohvcs, 0, sizeof Ohvcs);
  OHVCSnum = 0;
  const auto* spec = static_cast<const AmbVoiceSpecSt*>(spec_v);
  const int slot = start_loop(spec);
  if (slot < 0) return 0;
  OHVCS_Set(slot, spec->centre, spec->reach);
  return slot;
}

void DF_MPVCS_Stop() {
  for (int i = 0; i < MPVCSnum; ++i) Voice_Stop(Mpvcs[i].slot, 0);
  MPVCSnum = 0;
}

void DF_OHVCS_Stop() {
  for (int i = 0; i < OHVCSnum; ++i) Voice_Stop(Ohvcs[i].slot, 0);
  OHVCSnum = 0;
}

void DF_MPVCS_Proc() {
  if (MPVCSTime < 0.0f) MPVCSTime = 0.0f;
  if (MPVCSPan < 0.0f) MPVCSPan = 0.0f;
  if (MPVCSnum <= 0) return;
  float volume, pan;
  if (ViewNum >= 2) {
    float pans = 0.0f;
    const float s0 = point_weights(listener(0), &pans);
    const float s1 = s0 + point_weights(listener(1), &pans);
    volume = s1 * 0.75f * MPVCSTime;
    // 0 when only view 0 hears the sources, 127 when only view 1 does; the limits below narrow
    // this to 20 and 108.
    pan = s1 == 0.0f ? 64.0f : (1.0f - s0 / s1) * 127.0f;
  } else {
    float pans = 0.0f;
    const float s = point_weights(listener(0), &pans);
    volume = s * MPVCSTime;
    // The mean pan weighted by loudness: weight 90 at pan 20 and weight 30 at pan 108 give 5040 /
    // 120 = 42.
    pan = s == 0.0f ? 63.0f : pans / s;
  }
  const int slot = Mpvcs[0].slot;
  tqsdsynthSeVolume(slot, DF_SND2_VolumeFilter_SE(clamp(vu0_ftoi(volume), 0, 127)));
  tqsdsynthSePan(slot, clamp(vu0_ftoi(pan * MPVCSPan), 20, 108));
}

void DF_OHVCS_Proc() {
  for (int i = 0; i < OHVCSnum; ++i) {
    const OhvcsSt& s = Ohvcs[i];
    if (ViewNum >= 2) {
      const float e0 = height_value(s, listener(0)->eye[1]);
      const float s1 = e0 + height_value(s, listener(1)->eye[1]);
      const int volume = clamp(vu0_ftoi(s1 * 0.75f), 0, 127);
      const int pan = s1 == 0.0f ? 64 : clamp(vu0_ftoi((1.0f - e0 / s1) * 127.0f), 20, 108);
      tqsdsynthSeVolume(s.slot, volume);
      tqsdsynthSePan(s.slot, pan);
    } else {
      const int v = DF_SND2_VolumeFilter_SE(clamp(vu0_ftoi(height_value(s, listener(0)->eye[1])), 0, 127));
      if (s.slot >= 0 && s.slot < SE_VOICES) g_erv[s.slot].volume = int16_t(v);
      tqsdsynthSeVolume(s.slot, v);
    }
  }
}
