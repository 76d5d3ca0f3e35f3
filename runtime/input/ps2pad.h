// Console pad service: two ports answered at once from the frames the vblank step latches.
#pragma once
#include <cstdint>

#include "runtime/input/padin.h"

// One port's record.
struct Ps2Pad {
  PadFrame frame;
  uint8_t pressure[12];  // right, left, up, down, triangle, circle, cross, square, L1, R1, L2, R2
  uint8_t unused[2];
  int32_t connected;
  int32_t press_mode;
  uint8_t direct[6];  // motor bytes of SetActDirect: small on/off, large strength
  uint8_t align[6];
};
static_assert(sizeof(Ps2Pad) == 40);

// Host side.
void ps2pad_reset();
void ps2pad_latch(int port, const PadFrame* frame);
void ps2pad_set_connected(int port, int connected);
int ps2pad_get_act(int port, uint8_t* direct, uint8_t* align);

// Console side. `addr` is the buffer's address as the trace lines show it.
int ps2pad_init(int mode);
int ps2pad_port_open(int port, int slot, void* buffer);
int ps2pad_get_state(int port, int slot);
int ps2pad_get_req_state(int port, int slot);
int ps2pad_info_mode(int port, int slot, int term, int offs);
int ps2pad_info_act(int port, int slot, int motor, int term);
int ps2pad_info_press_mode(int port, int slot);
int ps2pad_set_main_mode(int port, int slot, int offs, int lock);
int ps2pad_enter_press_mode(int port, int slot);
int ps2pad_exit_press_mode(int port, int slot);
int ps2pad_set_act_align(int port, int slot, const uint8_t* data, const void* addr);
int ps2pad_set_act_direct(int port, int slot, const uint8_t* data, const void* addr);
int ps2pad_read(int port, int slot, uint8_t* buffer, const void* addr);
