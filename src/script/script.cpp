/*
 * Interprets scripts made of 32-bit words, where an instruction begins with a head word holding
 * the opcode in its upper half and an operand in its lower half. ScriptInit attaches a program,
 * DF_ScriptStart finds a label and fills a free slot, and DF_ScriptProc then advances the active
 * slots on each call. Commands are not run while interpreting: they go into the slot's records,
 * which are run first on each turn, and interpretation continues only when none is pending. Low
 * opcodes run from the table here, and family opcodes go to EVMNG_CallScript.
 */
#include "src/script/script.h"

#include <cstring>
#include <initializer_list>

#include "runtime/log/log.h"
#include "src/camera/cam.h"
#include "src/event/event.h"
#include "src/event/evmsg.h"
#include "src/main/amap.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/sound/ads.h"
#include "src/stage/item.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"
#include "src/stage/stginfo.h"
#include "src/stat/mapst.h"

// The interpreter commands, conditions, calculations and value lookups this build does not carry.
extern "C" {
// Being noreturn, these also end the switch cases that call them, which is why those cases have no
// break.
[[noreturn]] void DF_SCR_CallScript();
[[noreturn]] void DF_SCR_FullBreak();
[[noreturn]] void DF_SCR_VoiceCall_Loop();
[[noreturn]] void ScrNoUse();
[[noreturn]] void __GetGameValue();
[[noreturn]] void __GetAutoValue();
[[noreturn]] void __GetStaticValue();
[[noreturn]] void __CheckScriptIf();
[[noreturn]] void __CalcScriptProc();
}

// An id of 0 marks a slot as free.
__scr_data_st s_ScrData[SCR_SLOTS];
// Start of the attached program, null when there is none. Program counters point into it, so the
// memory must stay in place while scripts run.
uint32_t* s_SCRP;
// The slot being run. It is not cleared after the pass, so a later reader sees the last slot that
// ran.
__scr_data_st* s_ScrWk;
int32_t s_RetValue;
uint8_t s_ScrStaticMem[SCR_STATIC_BYTES];
int32_t g_NowScrCtrlRKID;
gptr<void> s_SCR_GValue[SCR_GVALUES];

namespace {
using ScriptFunc = void(__scr_fifo_st*);
template <void (*F)()>
void unported(__scr_fifo_st*) {
  F();
}
// Indexed by opcode: 1 waits and 10 is the voice loop. A record that meets a null entry is dropped
// by run_records.
ScriptFunc* const s_ScriptFunc[SCR_FIRST_FAMILY_OP] = {
    nullptr, DF_SCR_Wait, unported<DF_SCR_CallScript>, unported<DF_SCR_FullBreak>, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, unported<DF_SCR_VoiceCall_Loop>,
};

// Damaged-script warnings, one line per kind between two ScriptInit calls.
enum Warn : uint32_t { W_BOUNDS = 1, W_CAP = 2, W_ARGS = 4, W_NO_ENTRY = 8 };
uint32_t s_warned;
bool warn(Warn w) {
  if (s_warned & w) return false;
  s_warned |= w;
  return true;
}

// Counts whole words only. Without a program the result is 0, so label searches find nothing.
uint32_t section_words() { return s_SCRP && g_ScriptSize > 0 ? uint32_t(g_ScriptSize) / 4 : 0; }

// Words of the instruction whose head word this is.
uint32_t length_of(uint32_t head) {
  const uint32_t op = head >> 16, operand = head & 0xFFFF;
  // The result is at least 1, so a walk over instructions moves forward. A condition keeps its
  // count in the operand's upper byte: 0x0200 means two, hence 2 + 5 * 2 = 12 words. A command has
  // type and value pairs, so operand 3 gives 7 words.
  switch (op) {
    case SCR_LABEL:
    case SCR_END:
    case SCR_BLOCK:
    case SCR_BLOCK_END:
    case SCR_JUMP:
      return 1;
    case SCR_IF:
      return 2 + 5 * (operand >> 8);
    case SCR_CALC:
      return 1 + operand;
    case SCR_DATA:
      return 2 + operand;
    default:
      return 1 + 2 * operand;
  }
}

// Word index of pc inside the section, -1 when pc lies outside it.
int64_t word_at(const uint32_t* pc) {
  if (!s_SCRP || pc < s_SCRP) return -1;
  const int64_t i = pc - s_SCRP;
  return i < int64_t(section_words()) ? i : -1;
}

// The log line must come before the id is cleared, since it prints it.
void end_script(__scr_data_st& slot, const char* why) {
  if (warn(W_BOUNDS)) plat_log("script: script %u %s; it ends", slot.id, why);
  slot.id = 0;
}

// Converts the number, not the bits: 0xFFFFFFFF becomes -1.0f.
float int_as_float_bits(uint32_t v) { return float(int32_t(v)); }

// Stores the argument pairs of a command into the record; false when the command cannot be run.
void store_args(__scr_fifo_st* rec, const uint32_t* pairs, uint32_t count, uint32_t opcode) {
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t t = pairs[2 * k], v = pairs[2 * k + 1];
    uint32_t type, value;
    // The low byte of the type word tells where the value comes from. For 0 it is a literal with
    // its type in the upper half; for 17 to 19 the whole word is kept as the type.
    switch (t & 0xFF) {
      case 0:
        type = t >> 16;
        value = v;
        break;
      case 1:
        __GetGameValue();
      case 2:
        __GetAutoValue();
      case 3:
        __GetStaticValue();
      case 17:
      case 18:
      case 19:
        type = t;
        value = v;
        break;
      default:
        MyI.scriptError = 1;
        continue;
    }
    // Only storing stops here. The program counter still passes all pairs, because length_of uses
    // the full operand.
    if (k >= 16) {
      if (warn(W_ARGS)) plat_log("script: script %u: a command with %u arguments keeps 16", s_ScrWk->id, count);
      break;
    }
    // Family commands read their arguments as floats, so an integer 5 is stored as 5.0f.
    // Interpreter commands such as Wait keep the integer.
    if (opcode >= SCR_FIRST_FAMILY_OP && type != SCR_ARG_FLOAT) {
      const float f = int_as_float_bits(value);
      std::memcpy(&value, &f, 4);
      type = SCR_ARG_FLOAT;
    }
    rec->word[SCR_ARG_WORD + 2 * k] = type;
    rec->word[SCR_ARG_WORD + 2 * k + 1] = value;
  }
}

// Step 1: runs the pending records; the number of records still set afterwards.
int run_records(__scr_data_st& slot) {
  int pending = 0;
  bool prev = false;
  int prevFamily = 0, prevCommand = 0;
  for (__scr_fifo_st& rec : slot.fifo) {
    const uint32_t w0 = rec.word[0];
    if (!w0) continue;
    // A record with this bit counts as pending but is not run.
    if (w0 & 0x8000) {
      ++pending;
      continue;
    }
    if (w0 < SCR_FIRST_FAMILY_OP) {
      // Interpreter records leave the family of the earlier ones in place for a later fallback.
      if (ScriptFunc* f = s_ScriptFunc[w0]) {
        f(&rec);
      } else {
        if (warn(W_NO_ENTRY)) plat_log("script: script %u: command %u has no entry and is dropped", slot.id, w0);
        rec.word[0] = 0;
      }
    } else {
      if (w0 <= SCR_LAST_FAMILY_OP) {
        // The decimal digits split the opcode: 203 would be family 2, command 3. Both parts are
        // remembered because a record above the last family opcode reuses those of the latest
        // family record before it in this pass.
        prevFamily = int(w0 / 100);
        prevCommand = int(w0 % 100);
        prev = true;
      } else if (!prev) {
        // Nothing earlier in this pass to take the family from.
        ScrNoUse();
      }
      EVMNG_CallScript(prevFamily, prevCommand, &rec);
    }
    // A command that finished at once lets the script run on in this frame.
    if (rec.word[0]) ++pending;
  }
  return pending;
}

// Step 3: interprets from the program counter; true when a command was issued.
bool interpret(__scr_data_st& slot, int* budget) {
  // Inside a block, commands pile up in separate records and interpretation goes on to the block's
  // end; outside one, the first command ends the turn.
  bool block = false, issued = false;
  const uint32_t words = section_words();
  for (;;) {
    uint32_t* pc = slot.pc;
    const int64_t at = word_at(pc);
    if (at < 0) {
      end_script(slot, "left its section");
      return false;
    }
    // The budget is shared by all calls for this slot in one pass, so a loop of jumps or of
    // instantly finished commands cannot hang the frame. The slot keeps its id and counter and
    // resumes later.
    if (--*budget < 0) {
      if (warn(W_CAP))
        plat_log("script: script %u ran %d instructions in one frame; it goes on next frame", slot.id, SCR_FRAME_CAP);
      *budget = 0;
      return false;
    }
    const uint32_t head = *pc, op = head >> 16, operand = head & 0xFFFF;
    const uint32_t len = length_of(head);
    if (op != SCR_JUMP && uint64_t(at) + len > words) {
      end_script(slot, "has an instruction past its section");
      return false;
    }
    switch (op) {
      case SCR_LABEL:
        slot.pc = pc + 1;
        break;
      case SCR_END:
        slot.id = 0;
        return false;
      case SCR_IF:
        __CheckScriptIf();
      case SCR_BLOCK:
        block = true;
        slot.pc = pc + 1;
        break;
      // A block without commands returns false, which ends this slot's turn until the next pass.
      case SCR_BLOCK_END:
        slot.pc = pc + 1;
        return issued;
      case SCR_CALC:
        __CalcScriptProc();
      case SCR_JUMP: {
        // The offset is signed and counts from the word after the jump: at word 10, operand 0xFFFB
        // is -5 and leads to word 6.
        const int64_t target = at + 1 + int16_t(operand);
        if (target < 0 || target >= int64_t(words)) {
          end_script(slot, "jumps outside its section");
          return false;
        }
        slot.pc = s_SCRP + target;
        break;
      }
      case SCR_DATA:
        // Data is never executed.
        slot.pc = pc + len;
        break;
      default: {
        __scr_fifo_st* rec = &slot.fifo[0];
        for (__scr_fifo_st& r : slot.fifo)
          if (r.word[0] == 0) {
            rec = &r;
            break;
          }
        rec->word[0] = op;
        // Words 2 to 15 are working space for commands that span several passes, so they must
        // start at 0.
        std::memset(&rec->word[2], 0, 14 * 4);
        store_args(rec, pc + 1, operand, op);
        slot.pc = pc + len;
        issued = true;
        if (!block) return true;
        break;
      }
    }
  }
}
}  // namespace

// Afterwards no program is attached, so DF_ScriptStart finds no label until ScriptInit is called.
void Script_Reset() {
  std::memset(s_ScrData, 0, sizeof s_ScrData);
  s_SCRP = nullptr;
  s_ScrWk = nullptr;
  s_RetValue = 0;
  std::memset(s_ScrStaticMem, 0, sizeof s_ScrStaticMem);
  g_NowScrCtrlRKID = 0;
  for (auto& g : s_SCR_GValue) g = nullptr;
  s_warned = 0;
}

void ScriptInit(uint8_t* program) {
  s_SCRP = reinterpret_cast<uint32_t*>(program);
  s_RetValue = 0;
  s_warned = 0;
  std::memset(s_ScrStaticMem, 0, sizeof s_ScrStaticMem);
  for (__scr_data_st& s : s_ScrData) {
    s.pc = s_SCRP;
    // Only the first record is cleared here; DF_ScriptStart frees them all before a slot is used.
    std::memset(&s.fifo[0], 0, sizeof s.fifo[0]);
    s.id = 0;
  }
  g_NowScrCtrlRKID = 0;
  for (auto& g : s_SCR_GValue) g = nullptr;
  // Sources nothing here lays out stay null: the sortie's mission record and its two words (18, 28,
  // 29), FriendID (20) and the game-data byte (23). The value lookups that read them are not
  // carried, so nothing reads the table yet.
  auto set = [](int i, void* p) { s_SCR_GValue[i] = p; };
  set(0, CAM);
  // These five entries share the start of the same static memory.
  for (int i : {1, 2, 3, 4, 8}) set(i, s_ScrStaticMem);
  set(10, g_rk);
  set(11, MapAmapString);
  set(12, &NowAmapString);
  set(13, MapString);
  set(14, &NowMapString);
  set(15, reinterpret_cast<uint8_t*>(&s_sortie.ctrl) + 1);
  set(16, &IsAllEnemyDead);
  set(17, &MyI.eventWork[0]);
  set(19, &g_NowScrCtrlRKID);
  set(21, CopyOfSysInfo + 0xF0);
  set(22, CopyOfSysInfo + 0x110);
  set(24, &MyI.deathStop);
  set(25, &StgInfo);
  set(26, StgConf);
  set(27, &RkSubInfo);
  set(30, Evwk);
  set(31, Evfwk);
  set(32, EvStageWk);
  DF_ADSVC_Init();
}

// Returns -1 when the script is already running, 0 when no slot or label is found, otherwise the
// slot number plus 1.
int DF_ScriptStart(int id, void* data) {
  for (const __scr_data_st& s : s_ScrData)
    if (s.id != 0 && s.id == uint16_t(id)) return -1;
  int free = -1;
  for (int i = 0; i < SCR_SLOTS; ++i)
    if (s_ScrData[i].id == 0) {
      free = i;
      break;
    }
  if (free < 0) return 0;
  const uint32_t words = section_words();
  uint32_t at = 0;
  while (at < words) {
    const uint32_t head = s_SCRP[at];
    // The search steps from instruction to instruction, so an argument or data word that looks
    // like a label is not matched.
    if (head >> 16 == SCR_LABEL && (head & 0xFFFF) == uint32_t(id & 0xFFFF)) {
      __scr_data_st& s = s_ScrData[free];
      s.id = uint16_t(id);
      s.data = data;
      s.pc = s_SCRP + at;
      for (__scr_fifo_st& r : s.fifo) r.word[0] = 0;
      return free + 1;
    }
    at += length_of(head);
  }
  plat_log("script: no label for script %d", id);
  return 0;
}

int DF_ScriptProc() {
  s_RetValue = 0;
  for (__scr_data_st& slot : s_ScrData) {
    if (slot.id == 0) continue;
    s_ScrWk = &slot;
    // Each slot gets its own budget, so a long script does not shorten the turn of the next.
    int budget = SCR_FRAME_CAP;
    for (;;) {
      // Newly issued records are run straight away on the next turn of the loop. A chain of
      // commands that finish at once thus passes in one call, while one pending record ends the
      // slot's turn.
      if (run_records(slot) > 0) break;
      if (!interpret(slot, &budget) || slot.id == 0) break;
    }
  }
  return s_RetValue;
}

void* DF_SCR_GetModelPointer(int kind, int n) {
  switch (kind) {
    case -1:
      // Kind -1 is the data pointer given to DF_ScriptStart for the current slot.
      return s_ScrWk ? static_cast<void*>(s_ScrWk->data) : nullptr;
    case 0:
      return STAGE_GetModelPointer(MODEL_KIND_MAP, n);
    case 1:
      return STAGE_GetModelPointer(MODEL_KIND_OBJECT, n);
    case 2:
      return STAGE_GetModelPointer(MODEL_KIND_CHARACTER, n);
    case 3:
      return n >= 0 && n < RK_SLOTS ? &MyRK[n] : nullptr;
    case 4:
      return n >= 0 && n < ITEM_MODELS ? &Itm[n] : nullptr;
    default:
      return nullptr;
  }
}

// Counts down in the argument itself: a value of 3 becomes 2, then 1, and the third run frees the
// record. Values of 1 or less finish on the first run.
void DF_SCR_Wait(__scr_fifo_st* record) {
  const int32_t v = int32_t(record->word[SCR_ARG_WORD + 1]);
  if (v <= 1)
    record->word[0] = 0;
  else
    record->word[SCR_ARG_WORD + 1] = uint32_t(v - 1);
}
