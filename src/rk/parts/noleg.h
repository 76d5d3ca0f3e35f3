// Hover legs: the gliding moves and the height cushion.
#pragma once
#include <cstdint>

// Move motions by direction.
extern const int32_t dir2animid__F__nolegrk_act_move__src_rk_parts_noleg[9];
