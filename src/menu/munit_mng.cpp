// The shared units the top scene makes once and other screens borrow by number.
#include "src/menu/munit.h"

#include <iterator>

#include "src/menu/mscene.h"

// A table of units indexed by slot number: MUnitMng_Init fills it, MUnitMng_GetUnit lends out
// pointers that the table still owns, and MUnitMng_Cleanup releases them.
stMUnitMng s_stMUnitMng;

namespace {
struct Shared {
  int slot;
  void (*cleanup)(stMobj*);
};
// Creation and cleanup order.
constexpr Shared k_shared[] = {
    {MUNIT_SLOT_PROGRAM, MUnitProgram_Cleanup}, {MUNIT_SLOT_BRIEFING, MUnitBriefing_Cleanup},
    {MUNIT_SLOT_COLORBAR, MUnitColorbar_Cleanup}, {MUNIT_SLOT_TAB, MUnitTab_Cleanup},
    {MUNIT_SLOT_TABINFO, MUnitTabInfo_Cleanup}, {MUNIT_SLOT_RANKING, MUnitRankingFrame_Cleanup},
};
}  // namespace

void MUnitMng_Init(stMobj* parent) {
  stMUnitMng& m = s_stMUnitMng;
  // Clearing drops the old pointers without deleting their units, so an earlier set must go
  // through MUnitMng_Cleanup first.
  m = stMUnitMng{};
  m.unit[MUNIT_SLOT_PROGRAM] = MUnitProgram_NewSystem(parent, 1);
  m.unit[MUNIT_SLOT_BRIEFING] = MUnitBriefing_NewSystem(parent);
  m.unit[MUNIT_SLOT_COLORBAR] = MUnitColorbar_NewSystem(parent);
  m.unit[MUNIT_SLOT_TAB] = MUnitTab_NewSystem(parent);
  m.unit[MUNIT_SLOT_TABINFO] = MUnitTabInfo_NewSystem(parent);
  m.unit[MUNIT_SLOT_RANKING] = MUnitRankingFrame_NewSystem(parent);
}

stMobj* MUnitMng_GetUnit(int n) {
  if (n < 0 || n >= int(std::size(s_stMUnitMng.unit))) return nullptr;
  return s_stMUnitMng.unit[n];
}

void MUnitMng_Cleanup() {
  for (const Shared& s : k_shared) {
    gptr<stMobj>& u = s_stMUnitMng.unit[s.slot];
    if (!u) continue;
    // The unit's own cleanup needs the object, so it runs before the delete request. The null
    // afterwards makes a repeated cleanup skip the slot.
    s.cleanup(u);
    MobjRequestDelete(u);
    u = nullptr;
  }
}
