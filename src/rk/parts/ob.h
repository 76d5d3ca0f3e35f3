// Over boost: the core unit's burst mode. A key press opens the nozzles, a charge pays energy and
// heat, then the mech runs in action 18 until the key, exhaustion or a caller closes it.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/rk/rkctrl.h"

constexpr uint8_t RK_SPECIAL_OB = 1;

enum : int16_t { RKOB_WAITING = 0, RKOB_OPEN = 1, RKOB_CHARGE = 2, RKOB_BUSY = 3, RKOB_CLOSE = 4 };
constexpr int RKOB_STATES = 5;
// Charge frames of the three charge events.
constexpr int RKOB_CHARGE_SOUND = 30, RKOB_CHARGE_MOTION = 60, RKOB_CHARGE_DONE = 90;
// Frames of the busy countdown words.
constexpr int16_t RKOB_COUNTDOWN = 48;
// Pad functions: the over-boost key and the four held for the limit-off mode.
constexpr int RKOB_KEY = 13;
constexpr int RKOB_LIMIT_KEYS[4] = {11, 10, 8, 9};
// Warning bits of the limit-off mode and of the exhaustion after it.
constexpr uint16_t RK_WARN_OB_LIMIT = 0x0040, RK_WARN_OB_AFTER = 0x0080;
// Effect request of the busy flame.
constexpr uint32_t RK_EFFECT_OB_FLAME = 0x20;

struct RkPartsObSt;
struct alignas(16) RkPartsObPrivSt {
  int32_t effect[4];          // charge-flame handles
  int32_t screen[4];          // the screen-effect colour (R, G, B, A)
  int16_t countdown[2];
  int32_t since_open;         // -1 while closed
  int32_t close_delay;
  gptr<RkPlayerSt> owner;
};
struct RkPartsObSt {
  int16_t state;
  uint16_t step;
  uint16_t frames;
  int16_t limit_count;
  int16_t after_count;
  uint8_t nozzles;
  uint8_t charge_frames;
  gptr<RkPartsObPrivSt> priv;
};
static_assert(sizeof(RkPartsObSt) == 16);
// The over-boost area of the instance memory: the state record and its private record.
struct alignas(16) RkPartsObAreaSt {
  RkPartsObSt ob;
  RkPartsObPrivSt priv;
};
static_assert(sizeof(RkPartsObAreaSt) <= RK_OB_BYTES);

using RkObStateProc = void(RkPlayerSt* mech, RkPartsObSt* ob);
extern RkObStateProc* const s_oboofunc[RKOB_STATES];

int rkob_Init(void* ob, RkPlayerSt* mech);
void rkob_Control(RkPartsObSt* ob);
// Closes the over boost of the mech (nothing when it has none set up).
void rkob_Close(RkPlayerSt* mech);
// The per-frame special-part procedure the boot-up installs.
int rkob_Exec(RkPlayerSt* mech);
RkPartsObSt* rkob_Get(RkPlayerSt* mech);
// The busy countdown still running: the generator gives nothing meanwhile.
bool rkob_IsCountingDown(RkPlayerSt* mech);
