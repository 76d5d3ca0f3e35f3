// The maker's pad library: a state machine per port and slot over the console's pad library that
// finds the controller, switches it to analog mode, aligns and drives the vibration motors, reads
// the data once per frame and derives edge and key-repeat bits.
#pragma once
#include <cstddef>
#include <cstdint>

// Button bits of the pad record's words (the console's pad bits byte-swapped).
enum : uint16_t {
  TQPAD_SELECT = 1u << 0,
  TQPAD_L3 = 1u << 1,
  TQPAD_R3 = 1u << 2,
  TQPAD_START = 1u << 3,
  TQPAD_UP = 1u << 4,
  TQPAD_RIGHT = 1u << 5,
  TQPAD_DOWN = 1u << 6,
  TQPAD_LEFT = 1u << 7,
  TQPAD_L2 = 1u << 8,
  TQPAD_R2 = 1u << 9,
  TQPAD_L1 = 1u << 10,
  TQPAD_R1 = 1u << 11,
  TQPAD_TRIANGLE = 1u << 12,
  TQPAD_CIRCLE = 1u << 13,
  TQPAD_CROSS = 1u << 14,
  TQPAD_SQUARE = 1u << 15,
};

// One pad's data as the game sees it: the 32 bytes of the last good read, then the edge bits.
struct TqPadData {
  uint8_t status;    // 0 for a good read
  uint8_t mode;      // 0x73: analog, three halfwords of data
  uint16_t on;       // buttons held (1 = pressed)
  uint8_t rx, ry, lx, ly;
  uint8_t pressure[12];
  uint8_t rest[12];
  uint16_t trigger;  // pressed this frame and not the frame before
  uint16_t repeat;   // the press and the key-repeat pulses of the buttons in the repeat mask
};
static_assert(sizeof(TqPadData) == 36);

// Key repeat of one button bit.
struct TqPadRepeat {
  uint8_t first;     // frames before the first pulse
  uint8_t interval;  // frames between later pulses
  uint8_t count;     // frames left
  uint8_t phase;     // 0 idle, 1 first delay, 2 repeating
};

enum : uint8_t {
  TQPAD_ST_FIND = 0,
  TQPAD_ST_INFO = 70,
  TQPAD_ST_ALIGN = 200,
  TQPAD_ST_ALIGN_WAIT = 201,
  TQPAD_ST_ANALOG = 254,
};
enum : uint8_t {
  TQPAD_CAN_ANALOG = 0x01,
  TQPAD_HAS_MOTORS = 0x02,
  TQPAD_CAN_PRESSURE = 0x04,
};
constexpr uint8_t TQPAD_MODE_NONE = 0xFF;
constexpr uint8_t TQPAD_MODE_ANALOG = 1;

// One port and slot.
struct TqPadSlot {
  alignas(64) uint8_t dma[256];  // handed to scePadPortOpen
  TqPadData data;
  TqPadRepeat rep[16];
  uint16_t rep_mask;
  uint8_t pad0[2];
  int32_t pad_state;    // last scePadGetState
  int32_t req_state;    // last scePadGetReqState
  int32_t motors;       // scePadInfoAct(-1)
  uint8_t act[6];       // scePadSetActDirect data: small motor on, strength, 0...
  uint8_t state;        // TQPAD_ST_*
  uint8_t ret_state;    // where the motor alignment returns to
  uint8_t mode_nibble;  // high nibble of the mode byte of the last good read
  uint8_t flags;        // TQPAD_CAN_* / TQPAD_HAS_MOTORS
  uint8_t cur_mode;     // TQPAD_MODE_*
  uint8_t req_mode;     // requested mode, TQPAD_MODE_NONE when none is pending
  uint8_t lock;         // lock value for scePadSetMainMode
  uint8_t aligned;      // motors aligned since the last mode change
  uint8_t pad1[62];
};
static_assert(sizeof(TqPadSlot) == 448);
static_assert(offsetof(TqPadSlot, data) == 256 && offsetof(TqPadSlot, rep) == 292);
static_assert(offsetof(TqPadSlot, rep_mask) == 356 && offsetof(TqPadSlot, pad_state) == 360);
static_assert(offsetof(TqPadSlot, act) == 372 && offsetof(TqPadSlot, state) == 378);
static_assert(offsetof(TqPadSlot, aligned) == 385);

struct TqPadMng {
  TqPadSlot slot[2][4];
  uint8_t opened[2];  // bit per opened slot
};
static_assert(offsetof(TqPadMng, opened) == 2 * 4 * 448);

extern TqPadMng __PADMNG;

int tqpad_PadInit(int mode);
int tqpad_PadPortOpen(int port, int slot);
void tqpad_PadSetRepeat(int port, int slot, uint16_t mask, int first, int interval);
TqPadData* tqpad_PadRead(int port, int slot);
int tqpad_PadGetCurrentMode(int port, int slot);
int tqpad_PadModeAnalog(int port, int slot, int lock);
void tqpad_PadSetVibra(int port, int slot, int strength);
// One step of every opened slot; once per frame.
void tqpad_PadUpdate();

// Everything back to zero, as at load (tests).
void tqpad_reset();
