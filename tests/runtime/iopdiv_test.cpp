/*
 * Checks that the division helpers return fixed results for a zero divisor, and that a captured
 * log holds one line per Site however many calls share it.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/iop/iopdiv.h"
#include "runtime/log/log.h"

namespace {

std::vector<std::string> g_lines;

TEST(IopDiv, ZeroDivisorGivesFixedResultsAndOneLinePerSite) {
  plat_set_log([](const char* format, va_list args) {
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    g_lines.emplace_back(line);
  });
  iopdiv::Site a{"test quotient", 0x123, false}, b{"test remainder", 0x4, false};
  EXPECT_EQ(iopdiv::DivS(5, 0, a), -1);
  EXPECT_EQ(iopdiv::DivS(0, 0, a), -1);
  EXPECT_EQ(iopdiv::DivS(-5, 0, a), 1);
  EXPECT_EQ(iopdiv::DivU(7, 0, a), 0xFFFFFFFFu);
  EXPECT_EQ(iopdiv::ModS(-7, 0, b), -7);
  EXPECT_EQ(iopdiv::ModU(9, 0, b), 9u);
  // This quotient does not fit in 32 bits, so the helper must wrap to INT32_MIN; it is not a zero
  // divide and logs nothing.
  EXPECT_EQ(iopdiv::DivS(INT32_MIN, -1, a), INT32_MIN);
  EXPECT_EQ(iopdiv::ModS(INT32_MIN, -1, b), 0);
  EXPECT_EQ(iopdiv::DivU(262144, 120, a), 2184u);
  plat_set_log(nullptr);
  // Site a reports only its first dividend, 5; b reports -7 as fffffff9.
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_NE(g_lines[0].find("test quotient (00123) dividend 00000005"), std::string::npos) << g_lines[0];
  EXPECT_NE(g_lines[1].find("test remainder (00004) dividend fffffff9"), std::string::npos) << g_lines[1];
}

}  // namespace
