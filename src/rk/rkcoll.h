// Moving a mech through the stage once a frame (characters, walls, floor, ceiling and water),
// landing and falling, surface damage, vertical settling, and placing a mech.
#pragma once
#include <cstdint>

struct RkPlayerSt;

// Collision flags of one frame.
constexpr uint32_t RKCOLL_FLOOR = 0x01;
constexpr uint32_t RKCOLL_WALL = 0x02;
constexpr uint32_t RKCOLL_CEILING = 0x04;
constexpr uint32_t RKCOLL_ON_CHR = 0x08;
constexpr uint32_t RKCOLL_CHR_SIDE = 0x10;
constexpr uint32_t RKCOLL_CHR_ABOVE = 0x20;
constexpr uint32_t RKCOLL_WATER = 0x40;

// Floor attribute of a mech standing on a character.
constexpr uint8_t RK_FLOOR_ATTR_CHR = 11;
// Largest drop a standing mech is snapped down over.
constexpr float RK_SNAP_DOWN = 2.9f;

// What the collision step leaves for the landing step of the same frame.
struct RkCollResultSt {
  uint32_t flags;
  float landing;     // L
  float move[4];     // D: the displacement applied this frame
  uint8_t rides_water;
};
// The last frame's result of mech n (tests and the landing step).
const RkCollResultSt* rkcoll_Result(int n);

// Puts the mech at `position` (vec4) with no speed and finds what it stands on.
void RK_SetPosition(RkPlayerSt* mech, const float* position);

// Steps of the per-frame control (declared with the others in rkctrl_frame.h):
// rkctrl_Collision, rkctrl_Landing, rkctrl_SurfaceDamage, rkctrl_VerticalSettle.
