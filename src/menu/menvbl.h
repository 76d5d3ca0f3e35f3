// The environment ball behind the menu's 3D scene: the ball model copied from the menu data,
// relocated into the game's environment-ball record, its packets built once and appended every
// frame before the main view's packet is sent again.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr uint32_t MENVBL_BUF_BYTES = 16384;
constexpr int MENVBL_BALL_ENTRY = 1;
constexpr uint32_t MENVBL_OBJECT = 80;
constexpr uint32_t MENVBL_WORK = 128;

struct stEnvBallMng {
  gptr<uint8_t> packetTop;
  gptr<uint8_t> packetEnd;
};
static_assert(sizeof(stEnvBallMng) == 8);

extern stEnvBallMng EnvBallMng;

namespace menvbl {
// The copy of the ball model (the game's own ball buffer of the same name is the sortie's).
extern uint8_t Envballbuf[MENVBL_BUF_BYTES];
}  // namespace menvbl

// Sets the ball up with its packets at area; the address to go on from.
void* DF_MENVBL_Init(void* area);
void DF_MENVBL_Play();
void DF_MENVBL_MakeVu1Packet();
