// Fixed answers of the console SDK entry points without a console behind them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lib/sdk/host_answers.h"

TEST(HostAnswers, FixedResults) {
  EXPECT_EQ(sceCdPOffCallback(nullptr, nullptr), 0);
  // A bitwise OR is zero only when each operand is zero, so this one check covers all four resets.
  EXPECT_EQ(sceDevVif0Reset() | sceDevVu0Reset() | sceDevVif1Reset() | sceDevVu1Reset(), 0);
  EXPECT_EQ(tqusb_UsbGetInfo(0, 0, nullptr), -1);
  EXPECT_EQ(tqums_UsbMouseRead(0, nullptr), -1);
}

TEST(HostAnswers, MoviesAreSkipped) {
  testing::internal::CaptureStderr();
  // The result is 1 for a real name, an empty name and a null name alike, so a skipped movie gives
  // the caller the same answer whatever it was handed.
  EXPECT_EQ(Movie_PlayEasy("cdrom0:\\MOVIE\\END.PSS;1", nullptr), 1);
  EXPECT_EQ(Movie_PlayEasy("", nullptr), 1);
  EXPECT_EQ(Movie_PlayForMenu(nullptr, nullptr), 1);
  // An empty name and a null name are both logged as "?", one line per call in call order.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "movie: skipping cdrom0:\\MOVIE\\END.PSS;1\nmovie: skipping ?\nmovie: skipping ?\n");
}

TEST(HostAnswers, HostNanosecondsDoNotOverflow) {
  const uint64_t f = 10000000;  // a 10 MHz counter
  EXPECT_EQ(host_ns_from_counter(0, f), 0u);
  // At 10 MHz a tick lasts 100 ns, so 12345 ticks make 1234500 ns.
  EXPECT_EQ(host_ns_from_counter(12345, f), 1234500u);
  // Two years of ticks: the plain c * 1e9 / f would overflow 64 bits.
  const uint64_t c = 2ull * 365 * 86400 * f + 3;
  // The three extra ticks must come out as exactly 300 ns, which shows that the part below a whole
  // second survives at this size.
  EXPECT_EQ(host_ns_from_counter(c, f), 2ull * 365 * 86400 * 1000000000ull + 300u);
  uint64_t a = yrbo_host_ns(), b = yrbo_host_ns();
  // Equality is allowed because two calls in a row may read the same counter value.
  EXPECT_LE(a, b);
}

TEST(HostAnswers, PrintWithoutArgumentsReadsNothing) {
  struct Case {
    const char* fmt;
    const char* want;
  } cases[] = {
      {"plain\n", "plain\n"},
      {"%d|%5d|%-3x|%s|%c", "0|    0|0  ||"},
      {"%f %.2e %ld %%", "0.000000 0.00e+00 0 %"},
      {"%p %n%y", "0x0 %y"},
      {"%*d", "%*d"},
      {"end %", "end "},
  };
  for (const auto& c : cases) {
    char out[128];
    host_format_zeroed(out, sizeof out, c.fmt);
    // The comparison ends at the first zero character, so what a trailing %c adds would not show
    // here; the next test covers that through captured output.
    EXPECT_STREQ(out, c.want) << c.fmt;
  }
  char small[6];
  // The result is the number of characters stored, not the eight the format asks for: a six-byte
  // buffer holds five zeros and the terminator.
  EXPECT_EQ(host_format_zeroed(small, sizeof small, "%08d"), 5);
  EXPECT_STREQ(small, "00000");
}

TEST(HostAnswers, PrintKeepsTheTextAfterAZeroCharacter) {
  testing::internal::CaptureStdout();
  ps2_scePrintf("a%cb %d\n");
  std::fflush(stdout);
  // The explicit length of 6 is needed because a string built from the bare literal would end at
  // the embedded zero after "a".
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("a\0b 0\n", 6));
}
