// A mech on a flat synthetic stage for the action machine and per-frame control tests: record
// and instance block linked, a body model of 16 bare objects, movement parameters with round
// values, a digital pad whose configured key k is button bit k, and pad words built per frame.
#pragma once
#include <cstdint>
#include <cstring>

#include "src/gfx/model.h"
#include "src/rk/rkact.h"
#include "src/rk/rkctrl.h"

struct RkRig {
  static constexpr int OBJECTS = 16;
  alignas(16) StModel body{};
  alignas(16) ObjectSt objects[OBJECTS]{};
  RkLegRowSt timing{};
  RkPlayerSt* m = nullptr;

  // Mech n of the given leg type, standing at the origin with armour left.
  void init(int n = 0, int leg = RK_LEG_BIPED) {
    RkInst_Init(n);
    m = &g_rk[n];
    m->index = n;
    m->ap = 1000;
    m->asmp.max_ap = 1000;
    m->asmp.leg_type = uint8_t(leg);
    m->asmp.asm_flags = 0x1;  // can jump
    m->asmp.turn_accel = 0.01f;
    m->asmp.turn_max = 0.05f;
    m->asmp.ground_brake = 100.0f;
    m->asmp.air_brake = 0.1f;
    m->asmp.dash_frames = 10.0f;
    m->asmp.dash_accel = 0.5f;
    m->asmp.dash_max = 3.0f;
    m->asmp.air_accel = 0.2f;
    m->asmp.air_max = 2.0f;
    m->asmp.jump_speed = 4.0f;
    m->asmp.dash_jump_speed = 3.0f;
    m->asmp.fall_max = 6.0f;
    m->asmp.fall_accel = 0.3f;
    m->asmp.boost_rise_accel = 0.4f;
    m->asmp.boost_rise_max = 2.0f;
    for (int k = 0; k < 32; ++k) {
      const uint16_t v = uint16_t(10 + k);
      std::memcpy(timing.b + 2 * k, &v, 2);
    }
    m->asmp.speed_row = &timing;
    m->pos[3] = m->rot[3] = 1.0f;
    m->water_height = 3.4e38f;
    m->hand_empty = 1;
    body = StModel{};
    for (ObjectSt& o : objects) {
      o = ObjectSt{};
      o.motion = 0xFF;
      o.group_bits = 1;
    }
    body.objects = objects;
    body.obj_num = OBJECTS;
    m->body = &body;
    RkUidevPrivSt* p = RkCtrl_GetUidev(m)->priv.get();
    for (int k = 0; k < 17; ++k) p->key_mask[0][k] = p->key_mask[1][k] = uint16_t(1u << k);
    for (int a = 0; a < 4; ++a) p->axis_sel[a] = uint8_t(a);
    p->axis3_dir = 1;
    p->owner = m;
    RkAct_Init(RkCtrl_GetAct(m), m);
  }
  void analog(bool on) { RkCtrl_GetUidev(m)->priv->mode = on ? 1 : 0; }
  // The device state of a frame, set directly (stick values the pad word cannot carry).
  void state(uint16_t held, int x = 8, int y = 8, int z = 8, int w = 8) {
    RkPadStateSt& c = RkCtrl_GetUidev(m)->cur;
    c.pressed = uint16_t(held & ~c.held);
    c.held = held;
    c.axis[0] = int8_t(x);
    c.axis[1] = int8_t(y);
    c.axis[2] = int8_t(z);
    c.axis[3] = int8_t(w);
  }
  // One frame of the machine with these keys held.
  void frame(uint16_t held) {
    state(held);
    RkAct_Exec(m);
  }
};

// Button bit of configured key k.
constexpr uint16_t K(int k) { return uint16_t(1u << k); }
// A pad word: buttons and the four axis nibbles (8 centred).
constexpr uint32_t pad_word(uint16_t buttons, int n0 = 8, int n1 = 8, int n2 = 8, int n3 = 8) {
  return uint32_t(buttons) | uint32_t(n0 & 15) << 16 | uint32_t(n1 & 15) << 20 | uint32_t(n2 & 15) << 24 |
         uint32_t(n3 & 15) << 28;
}
