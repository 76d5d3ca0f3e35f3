/*
 * Ramps each registered jamming source up to its strength, or down once it is unregistered, and
 * turns the levels into a noise value per side. EcmField_Exec does this once a frame, so a new
 * source is first heard at the next update. Sides are 1 to 6 for callers and 0 to 5 in the
 * records.
 */
#include "src/stage/ecmfield.h"

#include <algorithm>
#include <cstring>

EcmFieldSt s_EcmField;

void EcmField_Init() { std::memset(&s_EcmField, 0, sizeof s_EcmField); }
void EcmField_Cleanup() { std::memset(&s_EcmField, 0, sizeof s_EcmField); }

int EcmField_RegisterEcm(int kind, int side, int tag, uint16_t strength) {
  if (side < 1 || side > ECM_SIDES) return 0;
  for (int i = 0; i < ECM_SOURCES; ++i) {
    EcmSourceSt& s = s_EcmField.source[i];
    if (s.kind) continue;
    s.kind = static_cast<uint8_t>(kind);
    s.side = static_cast<uint8_t>(side - 1);
    s.tag = static_cast<uint16_t>(tag);
    s.strength = strength;
    s.level = 0;
    // Full strength takes about 40 frames: 1000 climbs by 25. The minimum of 1 lets a strength
    // below 40 move at all.
    s.rate = static_cast<uint16_t>(std::max(1, strength / ECM_RATE_DIVISOR));
    return i + 1;
  }
  return 0;
}

// Only starts the fade. The id names a slot, so an old id kept after the slot is reused would fade
// the new owner's source.
void EcmField_UnRegisterEcm(int id) {
  if (id < 1 || id > ECM_SOURCES) return;
  EcmSourceSt& s = s_EcmField.source[id - 1];
  if (s.kind) s.strength = 0;
}

int EcmField_Exec() {
  int top[ECM_SIDES] = {}, sum[ECM_SIDES] = {};
  for (EcmSourceSt& s : s_EcmField.source) {
    if (!s.kind) continue;
    if (s.strength) {
      s.level = static_cast<uint16_t>(std::min(s.level + s.rate, int{s.strength}));
    } else if (s.rate < s.level) {
      s.level = static_cast<uint16_t>(s.level - s.rate);
    } else {
      s.kind = 0;  // its last level still counts this frame
    }
    if (s.side >= ECM_SIDES) continue;
    top[s.side] = std::max(top[s.side], int{s.level});
    sum[s.side] += s.level;
  }
  // The strongest source counts whole, the others half.
  for (int k = 0; k < ECM_SIDES; ++k)
    s_EcmField.side_level[k] = static_cast<uint16_t>(static_cast<float>(sum[k] - top[k]) * 0.5f + static_cast<float>(top[k]));
  // A side hears only the others: the loudest whole, the rest at 0.4.
  for (int j = 0; j < ECM_SIDES; ++j) {
    int m = 0, t = 0;
    for (int k = 0; k < ECM_SIDES; ++k) {
      if (k == j) continue;
      m = std::max(m, int{s_EcmField.side_level[k]});
      t += s_EcmField.side_level[k];
    }
    // Other sides at 100, 50 and 20 give 70 * 0.4 + 100 = 128.
    s_EcmField.noise_level[j] = static_cast<uint16_t>(static_cast<float>(t - m) * 0.4f + static_cast<float>(m));
  }
  return 1;
}

int EcmField_GetEcmNoiseLv(int side) {
  if (side < 1 || side > ECM_SIDES) return 0;
  return s_EcmField.noise_level[side - 1];
}
