// Task threads: up to two worker threads that run registered commands posted to them.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int THRETASK_WORKERS = 2;
constexpr int THRETASK_COMMANDS = 32;
constexpr int THRETASK_PRIORITY = 54;
constexpr int THRETASK_STACK = 0x1E00;

struct ThreTaskSt {
  int32_t thread;
  int32_t sema;
  int32_t busy;
  int32_t command;
  int32_t param;
};
static_assert(sizeof(ThreTaskSt) == 20);

using ThreTaskFn = void(int arg, int param);
struct ThreTaskCmdSt {
  int32_t id;
  gptr<ThreTaskFn> func;
  int32_t arg;
};
static_assert(sizeof(ThreTaskCmdSt) == 12);

extern ThreTaskSt s_ttArray[THRETASK_WORKERS];
extern ThreTaskCmdSt s_cmdTable[THRETASK_COMMANDS];

// Starts min(count, 2) workers at priority 54, each with a semaphore of count 2. Returns 1.
int ThreTask_Init(int count);
