// What the leg modules share: the walking routines of bipeds and quadrupeds (each module passes
// its own tables and footstep sound), the slide requests and the tilt of the legs to the ground.
#pragma once
#include <cstdint>

struct RkPlayerSt;

// The walk motion tables: two rows of nine directions, row 1 the slow one.
using RkWalkTab = uint8_t[2][9];

struct RkLegWalkSt {
  const RkWalkTab* stop2walk;
  const RkWalkTab* walk;
  int step_sound;
  int step_volume;    // RK_SEparam entries
  int step_distance;
};

// The object whose motion carries the footstep markers.
constexpr int RK_FOOT_OBJECT = 14;
// g_asmparam entry of the walk threshold.
constexpr int RK_WALK_SLOW_RATE = 168;

int rklegs_act_stop2walk(RkPlayerSt* mech, int dir, const RkLegWalkSt& legs);
int rklegs_act_walk(RkPlayerSt* mech, int dir, const RkLegWalkSt& legs);
int rklegs_jump_or_dash(RkPlayerSt* mech);
// The footstep test: 1 when a marker of the foot object's motion is at its current frame (the
// sound then played).
int rklegs_footstep(RkPlayerSt* mech, int sound, int volume, int distance);
// Slide requests from this frame's turn and movement (0x2000 on the spot, 0x1000 moved).
void rklegs_slide(RkPlayerSt* mech);
// Smooths the mech's up vector toward target (in body object 13's frame) and turns body object
// 14 and its children by it.
void rklegs_tilt(RkPlayerSt* mech, const float* target, float rate);
// The up axis of body object 14 in object 13's frame: the target that keeps the orientation.
void rklegs_keep_up(RkPlayerSt* mech, float* out);
// The normalised cross product turned into body object 13's frame.
void rklegs_plane_up(RkPlayerSt* mech, const float* a, const float* b, float* out);
