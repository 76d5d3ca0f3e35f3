// Hits of projectiles on stage models, the landing of a straight shot on the wall its launch line
// test found, and the sortie's hit statistics.
#pragma once
#include <cstdint>

struct _spell2;

// A hit on stage model (kind, index): the durability falls by the hit block's damage, the hitter is
// recorded, and the linked character and the model's owner are told. Declared for the blades in
// src/rk/rkwep_rblade.h as well.
void DF_SPELL2_MapHitProc_Param(int kind, int index, const float* pos, int hitter_kind, int hitter, const void* hit);
// The shot hits the model its map-hit word names, spawns the child of its surface class and ends.
void DF_SPELL2_LineHit(_spell2* spell);
// Hit counters of an enemy or mech owner (and the player's weapon class from the spawn flags).
void __SpellHitSet(int ownerType, int ownerIndex, uint32_t flags);
