// Orbit weapon: one or two small units leave their docks on the core with pad function 13, hover
// beside the mech, each lock on with a lock manager of its own and fire the core's weapon from the
// core's muzzles; function 13 again (or charging, for energy orbits) calls them back.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/rk/rkctrl.h"

constexpr uint8_t RK_SPECIAL_EO = 0;
enum : int16_t { RKEO_WAITING = 0, RKEO_OPEN = 1, RKEO_CHARGE = 2, RKEO_BUSY = 3, RKEO_CLOSE = 4 };
enum : uint8_t {
  RKEO_UNIT_WAITING = 0,
  RKEO_UNIT_OPEN = 1,
  RKEO_UNIT_SEEK = 2,
  RKEO_UNIT_CHECK = 3,
  RKEO_UNIT_LOCK = 4,
  RKEO_UNIT_CLOSE = 5,
};
constexpr int RKEO_STATES = 5, RKEO_UNIT_STATES = 6;
constexpr int RKEO_KEY = 13;
constexpr int RKEO_OPEN_FRAMES = 15;
constexpr int RKEO_CHECK_FRAMES = 5;   // a unit locks once its check frames exceed this
constexpr int RKEO_REFIRE_MIN = 30;    // frames between volleys at least
constexpr int16_t RKEO_COUNT_MAX = 16384;
constexpr int RKEO_MUZZLE_OBJECT = 12, RKEO_UNIT_OBJECT = 1, RKEO_DOCK_OBJECT = 22;
constexpr float RKEO_TRACE_SPEED = 3.0f;

// The orbit values of an orbit-weapon core, in its parameter block after the tuning slots.
constexpr int RKEO_CORE_AT = 116;
struct RkEoCoreSt {
  uint8_t units;             // 1 or 2
  uint8_t muzzles_per_unit;
  uint16_t refill_amount;
  uint16_t refill_interval;
  uint16_t weapon_id;        // the orbit weapon
  float lock_range;
};
static_assert(RKEO_CORE_AT + sizeof(RkEoCoreSt) <= sizeof(RkParamCoreSt));
static_assert(sizeof(RkPartsEoPrivSt) <= 4096);

int rkeo_Init(RkPartsEoSt* eo, RkPlayerSt* mech);
void rkeo_Control(RkPartsEoSt* eo);
// Calls the units back (nothing while waiting).
void rkeo_Close(RkPartsEoSt* eo);
// The same for the mech's orbit weapon (control off).
void rkeo_Close(RkPlayerSt* mech);
int rkeo_IsShellType(RkPartsEoSt* eo);
_weapon_st* rkeo_GetWeapon(RkPartsEoSt* eo);
// The per-frame special-part procedure the boot-up installs.
int rkeo_Exec(RkPlayerSt* mech);
// The units of the orbit (1 or 2; 0 before set-up).
int rkeo_UnitCount(const RkPartsEoSt* eo);
