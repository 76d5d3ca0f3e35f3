// Reverb regions: the reverb follows the sound record of the region the viewed model stands in,
// its volume eased towards the region's.
#pragma once
#include <cstdint>

// A stage sound record (32 bytes); the event sounds read the later fields.
struct SoundRecSt {
  uint8_t type;
  uint8_t pad01[3];
  int16_t depth;
  int16_t delay;
  int16_t feedback;
  int16_t volume;
  uint8_t rest[20];
};
static_assert(sizeof(SoundRecSt) == 32);
extern SoundRecSt SoundAttribute;

void DF_RTRC_Init(uint8_t* definition);
void DF_RTRC_Proc();
