// Doors: stage models of placement type 80 that open for mechs, enemies, linked models, events and
// elevators. A door in motion holds one of 32 slots; a closed door at rest holds none.
#pragma once
#include <array>
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;

constexpr int DOOR_SLOTS = 32;
constexpr int DOOR_PROCS = 128;

// One entry of the door table of the system data file, indexed by the placement's door type.
struct DoorDataSt {
  uint8_t proc;          // index into s_pDoorProcFunc
  uint8_t min_level;     // the mech's door level must reach this
  uint8_t flags;         // DOOR_FLAG_*
  uint8_t parts;         // part models: the door model and the models after it
  uint16_t open_frames;
  uint16_t stay_frames;  // frames it stays open
  float radius;          // trigger radius around the centre
  uint8_t sound_kind;    // 1-6
  uint8_t sound_param;   // low byte of the parameter word 0x3C0000 + this
  uint16_t sound_value;
  float move[3];         // opening displacement in the parts' local axes
  uint8_t pad28[36];
};
static_assert(sizeof(DoorDataSt) == 64);
constexpr uint8_t DOOR_FLAG_KEEP_80 = 1u << 0,   // parts of placement type 80 do not move
    DOOR_FLAG_LAMP = 1u << 1,                    // the door has a lamp
    DOOR_FLAG_MEAN_CENTRE = 1u << 2,             // centre = mean of the parts' placement positions
    DOOR_FLAG_RESET_EVENT = 1u << 3;             // closing sets the event state byte to 255

// Door placement fields (offsets in the 128-byte placement entry).
constexpr int DOOR_PLACE_TYPE = 0x60, DOOR_PLACE_LAMP = 0x61, DOOR_PLACE_LINK_KIND = 0x62,
              DOOR_PLACE_EVENT = 0x63, DOOR_PLACE_LINK_INDEX = 0x64;

// Slot states; an event door may hold others.
constexpr uint8_t DOOR_FREE = 0, DOOR_OPENING = 1, DOOR_OPEN = 2, DOOR_CLOSING = 3;
// Sound handles besides a playing voice.
constexpr int32_t DOOR_SOUND_NONE = -1, DOOR_SOUND_SILENT = -2;

struct alignas(16) DoorSt {
  uint8_t state;
  uint8_t slot;
  uint8_t proc;
  uint8_t pad03;
  gptr<StModel> model;
  int32_t counter;
  gptr<const DoorDataSt> type;
  int32_t sound;
  uint8_t pad14[12];
  float centre[4];
};
static_assert(sizeof(DoorSt) == 48);

using DoorProc = void(DoorSt*);
extern DoorSt* s_pDoor;
extern const std::array<DoorProc*, DOOR_PROCS> s_pDoorProcFunc;

void DOOR_Create();
void DOOR_Destroy();
// 0 when the door starts opening for the mech, -1 when refused.
int DF_DOOR_DoorOpen(StModel* door, StModel* mech, int sound);
void DOOR_EventDoorOpen(StModel* door, int sound);
void DOOR_SetEventDoorState(StModel* door, int proc, int state, int sound);
// The state of the slot that holds the model, 0 when none.
int DOOR_GetDoorState(StModel* model);
void DOOR_DoorProc();
