// Secret parts: the fixed list of parts that are given for achievements rather than sold, the
// grants of the arena and training rewards, and the dialog that lists what was newly given.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int SECRET_PARTS = 71;
constexpr int SECRET_NEW_MAX = 8;
constexpr int SECRET_MESSAGE_BYTES = 2048;

struct stSecretPartsMng {
  int8_t list[SECRET_NEW_MAX];  // newly given entries, -1 empty
  int8_t count;                 // entries listed; later the message's read position
  int8_t total;
  uint8_t spare[2];
  gptr<char> message;  // 2048 bytes of menu memory kind 0, or null
};
static_assert(sizeof(stSecretPartsMng) == 16);

// {catalogue category, part ID byte}.
extern const uint8_t s_aSecretPartsList[SECRET_PARTS][2];
extern const uint8_t s_aLimitRank[13];
extern stSecretPartsMng s_stSecretPartsMng;

int MSecretPartsMng_IsSecretParts(int category, int id);
// Both give the parts whose conditions hold and answer how many were given.
int MSecretPartsMng_CreateArenaSecretPartsList();
int MSecretPartsMng_CreateTrainingSecretPartsList();
// Lists the new parts under the heading string in a notice; answers how many were listed.
int MSecretPartsMng_CreateShowMessage(uint32_t heading);
void MSecretPartsMng_Cleanup();
