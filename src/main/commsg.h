// System radio messages: a sound and a text per message id 1 to 99.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StComMsg {
  uint16_t soundId;  // 0 none
  uint8_t zero[2];
  gptr<const char> text;  // null none
};
static_assert(sizeof(StComMsg) == 8);

constexpr int COMMSG_TEXTS = 22;
// Texts of message ids 1 to 22.
extern gptr<const char> s_tblNormalData[COMMSG_TEXTS];
// Sound id bases by voice kind (0, 1) and voice variant (0, 1, 2).
extern const uint16_t s_tblSoundIdTop[2][3];

// 1 with out filled, 0 (out untouched) for an id of 0 or less or above 99.
int ComMsg_GetSystemMessage(StComMsg* out, int id);
