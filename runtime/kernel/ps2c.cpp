/*
 * Keeps a clock in EE cycles and derives timer 0 from it without ticking. The timer holds a base
 * time, from which the count is computed on demand, and the due time of its next interrupt. Every
 * register write recomputes that due time, and ps2c_advance_to moves the clock and fires the
 * expiries it reaches. All state is global and unlocked.
 */
#include "runtime/kernel/ps2c.h"

namespace {
constexpr uint64_t kNone = ~0ull;
constexpr uint32_t kZeroReturn = 1u << 6;
constexpr uint32_t kCountEnable = 1u << 7;
constexpr uint32_t kCompareIrq = 1u << 8;
constexpr uint32_t kOverflowIrq = 1u << 9;
constexpr uint32_t kEqualFlag = 1u << 10;
constexpr uint32_t kOverflowFlag = 1u << 11;
constexpr uint64_t kDiv[4] = {2, 32, 512, 18743};  // EE cycles per tick by clock select

struct Timer {
  uint64_t base;  // counting: EE time of count 0; stopped: the held count
  uint64_t due;
  uint32_t mode;
  uint32_t comp;
};

uint64_t g_now = 0;
Timer tim{0, kNone, 0, 0};
uint32_t g_field = 0;

uint64_t div_of(uint32_t mode) { return kDiv[mode & 3]; }

uint32_t count_now() {
  if (!(tim.mode & kCountEnable)) return static_cast<uint32_t>(tim.base & 0xFFFF);
  uint64_t e = (g_now - tim.base) / div_of(tim.mode);
  // With zero-return, comp 100 gives counts 0 to 100, a period of 101 ticks.
  if (tim.comp != 0 && (tim.mode & kZeroReturn)) e %= tim.comp + 1ull;
  return static_cast<uint32_t>(e & 0xFFFF);
}

// Finds the next expiry strictly after now. With divider 2, comp 100, zero-return, base 0 and now
// 250, 125 ticks have passed, the current period began at 101, and the due time is (101 + 100) * 2
// = 402. At 402 itself the result is 604, so one expiry cannot fire twice.
void recompute_due() {
  tim.due = kNone;
  if (!(tim.mode & kCountEnable) || !(tim.mode & (kCompareIrq | kOverflowIrq))) return;
  uint64_t div = div_of(tim.mode);
  uint64_t e = (g_now - tim.base) / div;
  uint64_t period = (tim.mode & kZeroReturn) ? tim.comp + 1ull : 65536ull;
  uint64_t target = (tim.mode & kCompareIrq) ? tim.comp : 65535u;
  uint64_t t = tim.base + (e - e % period + target) * div;
  // base may lie before time 0 (a count set ahead of the clock), so t wraps: compare by the
  // signed distance, not by the raw unsigned values.
  tim.due = static_cast<int64_t>(t - g_now) > 0 ? t : t + period * div;
}

void fire(void (*irq)(int)) {
  tim.mode |= (tim.mode & kCompareIrq) ? kEqualFlag : kOverflowFlag;
  tim.due = kNone;
  // The next due time is set before the callback, so register writes made by the handler are not
  // overwritten.
  recompute_due();
  if (irq) irq(PS2C_TIMER0_CAUSE);
}
}  // namespace

uint64_t ps2c_now() { return g_now; }

int ps2c_advance_to(uint64_t target, int single, void (*irq)(int cause)) {
  uint64_t to = target > g_now ? target : g_now;
  int fired = 0;
  if (!single) {
    while (tim.due != kNone && to >= tim.due) {
      g_now = tim.due;
      fire(irq);
      ++fired;
    }
    g_now = to;
  } else {
    g_now = to;
    // Recomputing from the target time skips any further expiries that were passed.
    if (tim.due != kNone && to >= tim.due) {
      fire(irq);
      ++fired;
    }
  }
  return fired;
}

uint32_t ps2c_gs_field() { return g_field; }
void ps2c_toggle_field() { g_field ^= 1; }

void ps2c_reset() {
  g_now = 0;
  tim = Timer{0, kNone, 0, 0};
  g_field = 0;
}

uint32_t ps2c_timer0_read(uint32_t reg) {
  switch (reg) {
    case PS2C_T0_COUNT: return count_now();
    case PS2C_T0_MODE: return tim.mode;
    case PS2C_T0_COMP: return tim.comp;
    default: return 0;
  }
}

void ps2c_timer0_write(uint32_t reg, uint32_t value) {
  switch (reg) {
    case PS2C_T0_COUNT: {
      uint64_t v = value & 0xFFFF;
      // Places the base so that the count reads v now: at time 1000 with divider 32, v 50 gives a
      // base of -600, and the unsigned wrap cancels out when the count is read.
      tim.base = (tim.mode & kCountEnable) ? g_now - v * div_of(tim.mode) : v;
      break;
    }
    case PS2C_T0_MODE: {
      // Read under the old mode, then rebased with the new divider, so changing the clock or
      // stopping the timer keeps the count.
      uint64_t c = count_now();
      // Bits 0-9 come from the value; a 1 in a flag's place clears that flag.
      tim.mode = (value & 0x3FF) | (tim.mode & (kEqualFlag | kOverflowFlag) & ~value);
      tim.base = (tim.mode & kCountEnable) ? g_now - c * div_of(tim.mode) : c;
      break;
    }
    case PS2C_T0_COMP: tim.comp = value & 0xFFFF; break;
    default: break;
  }
  recompute_due();
}
