// Tank legs: the gliding moves and the tilt to the ground under the four track points.
#pragma once
#include <cstdint>

// Move motions by direction.
extern const int32_t dir2animid__F__tankrk_act_move__src_rk_parts_tank[9];
