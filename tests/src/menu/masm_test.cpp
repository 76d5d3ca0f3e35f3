// The assembly screen's sub-types, spec window and alerts.
#include "src/menu/masm.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/menu_mech_parts.h"

namespace {

using mechfix::Record;

struct SubTypeCase {
  const char* what;
  int kind;
  Record param;
  std::optional<Record> weapon;  // none: no record
  int want;
};

Record p() { return Record(0x140); }
Record w() { return Record(92); }

TEST(MasmSubType, TableOverKindsAndRecords) {
  const SubTypeCase cases[] = {
      {"head bit 0 only", 0, p().u8(0x10F, 0xFF), std::nullopt, 1},
      {"head bit 0 clear", 0, p().u8(0x10F, 0xFE), w().u8(24, 0x20), 0},
      {"core 1 gives 0", 1, p().u8(0x114, 1), std::nullopt, 0},
      {"core 0 gives 1", 1, p().u8(0x114, 0), std::nullopt, 1},
      {"core other gives 2", 1, p().u8(0x114, 7), std::nullopt, 2},
      {"arms type", 2, p().u8(0x108, 2), std::nullopt, 2},
      {"arms +10", 2, p().u8(0x108, 2), w().u8(24, 0x20), 12},
      {"arms other flag bits", 2, p().u8(0x108, 1), w().u8(24, 0xDF).u8(2, 1), 1},
      {"inside +10", 8, p().u8(0x100, 3), w().u8(24, 0x20), 13},
      {"extension 2 +10", 9, p().u8(0x100, 2), w().u8(24, 0x20), 12},
      {"extension 3", 9, p().u8(0x100, 3), std::nullopt, 3},
      {"extension 1", 9, p().u8(0x100, 1), w().u8(24, 0x20), 0},
      {"extension 5", 9, p().u8(0x100, 5), std::nullopt, 0},
      {"extension 7", 9, p().u8(0x100, 7), std::nullopt, 0},
      {"extension 4 as is", 9, p().u8(0x100, 4), w().u8(24, 0x20), 4},
      {"back type", 10, p().u8(0x101, 3).u8(0x100, 9), std::nullopt, 3},
      {"back +10 +100", 10, p().u8(0x101, 3), w().u8(24, 0x20).u8(2, 5), 113},
      {"right weapon class 4", 11, p().u8(0x100, 6), w().u8(0, 4), 1},
      {"right weapon class 3", 11, p(), w().u8(0, 3).u8(2, 1), 100},
      {"right weapon all", 11, p(), w().u8(0, 4).u8(2, 1).u8(24, 0x20), 111},
      {"left weapon", 12, p().u8(0x100, 2).u8(0x101, 5), w().u8(2, 1), 102},
      {"legs", 3, p().u8(0x108, 2).u8(0x100, 2), w().u8(24, 0x20).u8(2, 1), 0},
      {"option", 13, p().u8(0x100, 2), w().u8(24, 0x20), 0},
  };
  for (const SubTypeCase& c : cases) {
    const std::string wb = c.weapon ? c.weapon->bytes() : std::string();
    EXPECT_EQ(DF_MASM_GetSubType(c.kind, c.param.bytes().data(), c.weapon ? wb.data() : nullptr), c.want) << c.what;
  }
  EXPECT_EQ(DF_MASM_GetSubType(1, nullptr, nullptr), 1) << "a missing record reads as zeros";
}

}  // namespace
