/*
 * Sets the reverb from a stage's sound record and then, in single view, moves it towards the
 * record of the region under the viewed model. SoundAttribute holds the values in force, so
 * DF_RTRC_Init must fill it before DF_RTRC_Proc can ease from it.
 */
#include "src/event/rtrc.h"

#include <cstring>

#include "src/camera/cam.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndsys.h"

SoundRecSt SoundAttribute;

namespace {
constexpr int MECH_CAMERAS = 4, CAMERAS = 6;

// The model the single view looks at: the mech of cameras 0-3, the mech cameras 4 and 5 follow.
StModel* viewed_model() {
  const int cam = ViewCamID[0];
  int mech = -1;
  if (cam >= 0 && cam < MECH_CAMERAS) mech = cam;
  else if (cam < CAMERAS) mech = CAM[cam].mech;
  if (mech < 0 || mech >= MECH_CAMERAS) return nullptr;
  return g_rk[mech].body.get();
}
}  // namespace

void DF_RTRC_Init(uint8_t* definition) {
  if (!definition) return;
  SoundRecSt d;
  std::memcpy(&d, definition, sizeof d);
  DF_SND_SetReverb(d.type, d.depth, d.depth, d.delay, d.feedback, d.volume, d.volume);
  SoundAttribute = d;
}

void DF_RTRC_Proc() {
  if (ViewNum != 1) return;
  const StModel* m = viewed_model();
  const StageRecSt* body = m ? m->body.get() : nullptr;
  if (!body || !body->destroy_sound) return;
  SoundRecSt region;
  std::memcpy(&region, body->destroy_sound.get(), sizeof region);
  const int v = region.volume, u = SoundAttribute.volume;
  if (v != u) {
    // The extra 3 makes the division by 4 yield at least one step, so the volume arrives and never
    // overshoots: from 10 to 20 the first step is 13 / 4 = 3, from 10 to 11 it is 1.
    const int step = u < v ? v - u + 3 : v - u - 3;
    SoundAttribute.volume = int16_t(u + step / 4);
    DF_SND_SetRevVolume(SoundAttribute.volume);
  }
  SoundAttribute.type = region.type;
  SoundAttribute.depth = region.depth;
  SoundAttribute.delay = region.delay;
  SoundAttribute.feedback = region.feedback;
}
