// Gimmick kinds that serve the pilot: elevators (type 50) with their switches (type 52), and
// supply cars (type 54).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/event/gimk.h"

struct StModel;

// The elevator's block.
struct GimkElvSt {
  uint8_t request;   // 0 none, 1 go to the end, 2 go back, 3 travelling to the end, 4 travelling back
  uint8_t position;  // 0 at the start, 1 at the end, 2 on the way
  uint8_t empty;     // 1 unless a mech stood on it this frame
  uint8_t enabled;
  int32_t arrival;   // frame of the last arrival
  int32_t sound;     // moving sound handle
  gptr<GimkExecSt> trip;
  int32_t stand;     // frames a mech has stood on it
  gptr<GimkSt> sw;   // the switch that called it last
  int16_t countdown;
  uint8_t pad1a[2];
};
static_assert(sizeof(GimkElvSt) == 28);
constexpr uint8_t ELV_GO_END = 1, ELV_GO_BACK = 2, ELV_TO_END = 3, ELV_TO_START = 4;
constexpr uint8_t ELV_AT_START = 0, ELV_AT_END = 1, ELV_ON_THE_WAY = 2;
constexpr int32_t ELV_STAND_FRAMES = 100;

// The elevator switch's block.
struct GimkElvSwSt {
  uint8_t lamp;      // 1: the lamp shows idle next
  uint8_t hold;      // 1: not holding
  uint8_t pad02[2];
  uint32_t hold_end;
  uint32_t ready;
};
static_assert(sizeof(GimkElvSwSt) == 12);

// The supply car's block.
struct GimkCarSt {
  int32_t durability;  // saved while serving, -1 otherwise
  uint8_t flags;       // CAR_*
  uint8_t used;        // services given
  uint16_t counter;    // frames of the running service
  int32_t engine;      // engine sound handle
  int32_t service;     // service sound handle
  uint16_t wait;       // frames counted before the obstacle checks begin
  uint8_t pad12[2];
};
static_assert(sizeof(GimkCarSt) == 20);
constexpr uint8_t CAR_SERVICE = 1u << 0, CAR_MAY_DRIVE = 1u << 1, CAR_DRIVE_ANYWAY = 1u << 2, CAR_STOOD_ON = 1u << 3;

void __gimk_InitElevator(GimkSt* gimmick);
void __gimk_InitElevatorSwitch(GimkSt* gimmick);
void __gimk_ExecElevator(GimkSt* gimmick);
void __gimk_ExecElevatorFW(GimkSt* gimmick);
void __gimk_ExecElevatorRV(GimkSt* gimmick);
void gimk_elv_trip(GimkSt* gimmick, int forward);
void gimk_elv_light(uint16_t door, int mode);
void __gimk_ExecElevatorSwitchState(GimkSt* gimmick);
void __gimk_InitCar(GimkSt* gimmick);
void __gimk_ExecCar(GimkSt* gimmick);
// 1 when the model does not block the car; parameters: the car's placement entry.
int __gimk_IsCarSafePosModel(StModel* model, GimkSt* gimmick, const uint8_t* parameters);

// Message 1 (a mech stands on it) and the pad events of these kinds.
void gimk_elv_stand(GimkSt* elevator);
void gimk_car_stand(GimkSt* car);
int gimk_elv_switch_event(GimkSt* sw);
int gimk_car_event(GimkSt* car);

// Moves and turns the model by the carrier's offset from its placement, less its own.
void DF_GIMK_ModelAttach(StModel* carrier, StModel* model);
// 1 when the model's one-shot motion has reached frame 0 (backwards) or its last frame.
int DF_GIMK_AnimEnd(StModel* model, int backwards);
