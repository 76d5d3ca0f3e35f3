// The mech pad device: the pad word of each frame through an 8-frame delay ring, read back through
// the player's key configuration; the rumble of the local pads; the pad events of a button chord.
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"

constexpr int RKUIDEV_KEYS = 17;       // configured keys
constexpr int RKUIDEV_CONTROLS = 22;   // physical controls of one configuration row
constexpr int RKUIDEV_RING = 8;
constexpr int RKUIDEV_MAX_DELAY = RKUIDEV_RING - 1;
// Option-record offsets of the key configuration: mode byte, analog row, digital row.
constexpr int RKUIDEV_CONF_MODE = 0, RKUIDEV_CONF_ANALOG = 4, RKUIDEV_CONF_DIGITAL = 26;
constexpr int RKUIDEV_CONF_BYTES = 48;
// Axis bytes of a deflected stick start here (dead zone).
constexpr int RKUIDEV_DEAD_ZONE = 60;

// Decodes a 4-bit axis nibble into -120..120.
inline int8_t RkUidev_Nibble(unsigned v) { return int8_t(16 * int(v & 15) - 120); }

// 0 for a null device, else 1.
int RkUidev_Init(RkUidevSt* dev, RkPlayerSt* owner);
// `config` is the option record's key configuration (its first 48 bytes).
void RkUidev_SetKeyConfig(RkUidevSt* dev, const uint8_t* config);
void RkUidev_ClearKeybuff(RkUidevSt* dev);
// At most RKUIDEV_MAX_DELAY frames; larger values are clamped, negative ones read as 0.
void RkUidev_SetKeyDeray(RkUidevSt* dev, int frames);
// pad: buttons in the low 16 bits (set = pressed), then two bytes of two 4-bit axes each.
void RkUidev_Update(RkUidevSt* dev, uint32_t pad);
int RkUidev_IsPadOnConf(RkUidevSt* dev, int key);
int RkUidev_IsPadTrgConf(RkUidevSt* dev, int key);
int RkUidev_IsPadOnMaskedEqual(RkUidevSt* dev, uint16_t mask, uint16_t value);
int RkUidev_IsAnalog(RkUidevSt* dev);
int RkUidev_GetPadStickConf(RkUidevSt* dev, int axis);
int RkUidev_IsMoving(RkUidevSt* dev);
void RkUidev_SetFakeTurn(RkUidevSt* dev, int right);
void RkUidev_SetEventKey(RkUidevSt* dev, uint32_t keys);
int RkUidev_IsAnalogSlowlyLeg(int direction, int x, int y);
float RkUidev_ApplyAnalogLegRate(int direction, int x, int y, float minimum, float* rate);

// The neutral pad word: no buttons, every axis nibble 8.
extern const uint32_t s_paddNeutral;

// ---- vibration ----
void Vibra_Init(RkVibraSt* block, int port);
void Vibra_SetPower(RkVibraSt* block, int power, int frames);
// The power sent this frame (0 for a port other than 0 and 1).
int Vibra_Update(RkVibraSt* block);
void Vibra_StopAll();
RkVibraSt* RkCtrl_GetVibra(RkPlayerSt* mech);

// ---- pad events ----
// The sum of the actions taken (0 none).
int RkCtrl_PadEvent(RkPlayerSt* mech);
