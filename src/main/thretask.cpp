/*
 * Runs commands on up to two worker threads. Each worker sleeps on its own semaphore, looks up the
 * command id from its record in s_cmdTable, calls that function with the table's arg and the
 * record's param, then clears the record. ThreTask_Init empties the command table, so commands
 * must be registered after it.
 */
#include "src/main/thretask.h"

#include <cstring>

#include "runtime/kernel/ps2k.h"

ThreTaskSt s_ttArray[THRETASK_WORKERS];
ThreTaskCmdSt s_cmdTable[THRETASK_COMMANDS];
alignas(16) uint8_t s_stackTaskThread[THRETASK_WORKERS][THRETASK_STACK];

namespace {
void clear(ThreTaskSt* t) {
  t->command = 0;
  t->busy = 0;
}

void __TaskThread(void* arg) {
  ThreTaskSt* t = static_cast<ThreTaskSt*>(arg);
  for (;;) {
    ps2_WaitSema(t->sema);
    t->busy = 1;
    if (t->command > 0) {
      for (const ThreTaskCmdSt& c : s_cmdTable) {
        if (c.id != t->command) continue;
        if (c.func) c.func.get()(c.arg, t->param);
        break;
      }
    }
    clear(t);
  }
}
}  // namespace

int ThreTask_Init(int count) {
  std::memset(s_cmdTable, 0, sizeof s_cmdTable);
  std::memset(s_ttArray, 0, sizeof s_ttArray);
  const int n = count < THRETASK_WORKERS ? count : THRETASK_WORKERS;
  for (int k = 0; k < n; ++k) {
    EeSemaParam sp = {};
    // The first two waits return at once; with command 0 the worker just clears its record.
    sp.init_count = 2;
    sp.max_count = 2;
    const int sema = ps2_CreateSema(&sp);
    if (sema <= 0) continue;
    EeThreadParam tp = {};
    tp.entry = __TaskThread;
    tp.stack = s_stackTaskThread[k];
    tp.stack_size = THRETASK_STACK;
    tp.initial_priority = THRETASK_PRIORITY;
    const int id = ps2_CreateThread(&tp);
    if (id <= 0) continue;
    // Stored before the start because the worker reads its semaphore id immediately.
    s_ttArray[k].thread = id;
    s_ttArray[k].sema = sema;
    ps2_StartThread(id, &s_ttArray[k]);
  }
  return 1;
}
