// A stage's script section as the interpreter runs it: bound as the stage binds it, every label
// the section holds started, then frame after frame interpreted, so that control words, jumps,
// blocks, data, waits and argument lists are read to the section's end.
// The commands themselves act on other parts of the game (and the value and condition words reach
// routines that are not carried, which end the program): before the run the target turns every
// command into the wait or into a command with no entry (dropped with its arguments read), and
// every value or condition word into a plain one.
#include <cstring>
#include <vector>

#include "src/main/myinfo.h"
#include "src/script/scrfamily.h"
#include "src/script/script.h"
#include "src/stage/stage.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(script) {
  const size_t words = size / 4;
  uint8_t* program = fuzz_place(0, data, size);
  std::vector<uint16_t> labels;
  for (size_t i = 0; i < words; ++i) {
    uint32_t w;
    std::memcpy(&w, program + 4 * i, 4);
    const uint32_t op = w >> 16;
    if (op == SCR_IF || op == SCR_CALC) {
      w = SCR_LABEL << 16 | (w & 0xFFFF);
    } else if (op > 1 && op != SCR_LABEL && op != SCR_END && op != SCR_BLOCK && op != SCR_BLOCK_END &&
               op != SCR_JUMP && op != SCR_DATA) {
      w = 4u << 16 | (w & 0xFFFF);
    }
    if ((w & 0xFF) >= 1 && (w & 0xFF) <= 3) w &= ~0xFFu;
    std::memcpy(program + 4 * i, &w, 4);
    if (w >> 16 == SCR_LABEL && labels.size() < 16) labels.push_back(uint16_t(w));
  }
  Script_Reset();
  ScrFamily_Reset();
  MyI.scriptError = 0;
  ScrTopP = program;
  g_ScriptSize = int32_t(size);
  ScriptInit(program);
  for (uint16_t id : labels) DF_ScriptStart(id, nullptr);
  DF_ScriptStart(32767, nullptr);
  for (int frame = 0; frame < 64; ++frame) {
    DF_ScriptProc();
    for (__scr_data_st& slot : s_ScrData) std::memset(slot.fifo, 0, sizeof slot.fifo);
  }
  Script_Reset();
  ScrTopP = nullptr;
  g_ScriptSize = 0;
  MyI.scriptError = 0;
  return 0;
}
