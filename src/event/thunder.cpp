/*
 * Writes the current thunder matrices into a stage's light block and starts the magic effect that
 * goes with them. InitThunder clears thunder_mng, and EffectThunderLight does nothing until active
 * is set there.
 */
#include "src/event/thunder.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/sfx/magic.h"

alignas(16) float lightning__S__src_event_thunder[4][4];
alignas(16) ThunderMngSt thunder_mng;

namespace {
constexpr int LIGHTS = 32, LIGHT_RECORD = 128, LIGHT_MATRIX = 64;
bool s_warned;  // a damaged target light is told once per stage

void set_matrix(uint8_t* lights, int light, const float m[4][4]) {
  // The matrix of light 3 starts at byte 3 * 128 + 64 = 448.
  std::memcpy(lights + light * LIGHT_RECORD + LIGHT_MATRIX, m, sizeof(float) * 16);
}
}  // namespace

void InitThunder() {
  std::memset(&thunder_mng, 0, sizeof thunder_mng);
  thunder_mng.value[0] = 120;
  thunder_mng.value[1] = 300;
  s_warned = false;
}

void EffectThunderLight(void* block) {
  ThunderMngSt& t = thunder_mng;
  if (!t.active || !block) return;
  auto* lights = static_cast<uint8_t*>(block);
  const int flash = t.flash == 1 ? 1 : 0;
  if (t.target >= 0 && t.target < LIGHTS) {
    set_matrix(lights, t.target, t.flash_mtx[flash]);
  } else if (!s_warned) {
    s_warned = true;
    plat_log("thunder: target light %d does not exist; it does not flash", t.target);
  }
  // Light 0 is written after the target, so when the target is light 0 this matrix is the one that
  // stays.
  set_matrix(lights, 0, flash ? lightning__S__src_event_thunder : t.normal_mtx);
  if (t.effect_on && t.effect) {
    const float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    DF_MAGIC2_AppearMagic(t.effect, t.effect_pos, t.effect_rot, scale, 0, nullptr, 0, 0);
  }
}
