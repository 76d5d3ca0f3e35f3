// Damage of a mech: the damage descriptor the surfaces, hits, burning and overheating hand over,
// and the AP rules that apply it.
#pragma once
#include <cstdint>

struct RkPlayerSt;

#pragma pack(push, 1)
struct RkDamageSt {
  uint16_t flags;   // 0x0030 defence kind, 0x0040 lock jam, 0x0080 burning, 0x0100 drain, 0x0200 knock-back
  uint16_t damage;
  uint16_t heat;
  uint8_t impact;
};
#pragma pack(pop)
static_assert(sizeof(RkDamageSt) == 7);

// Takes `damage` AP from the mech (dir and pos: hit direction and position, vec4).
void RK_add_damage(RkPlayerSt* mech, const RkDamageSt* d, const float* dir, const float* pos, int damage);
