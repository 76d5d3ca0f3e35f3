// The font library's text path: measuring, laying out and drawing a 256-character 16-bit text
// through a draw callback that only counts, in glyphs per second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "lib/font/font.h"
#include "tests/support/font_fixture.h"

namespace {

uint64_t g_glyphs;
int count_glyph(const GlyphDrawRecord*) {
  ++g_glyphs;
  return 0;
}

void BM_FontLayoutDraw16(benchmark::State& state) {
  FontFixture font(1);
  FontContext ctx;
  fontlib_001007f0(ctx.get(), font.data(), font.size(), 16);
  fontlib_00103670(31);
  fontlib_00102cc0(count_glyph);
  fontlib_00102b60(32);
  // Letters of both ranges and double-width codes, in lines of 32 characters.
  static char16_t text[256 + 8 + 1];
  int n = 0;
  for (int i = 0; i < 256; ++i) {
    if (i && i % 32 == 0) text[n++] = u'\n';
    text[n++] = i % 9 == 8 ? static_cast<char16_t>(0x8140 + i % 3) : static_cast<char16_t>(u'A' + i % 25);
  }
  text[n] = 0;
  g_glyphs = 0;
  for (auto _ : state) {
    fontlib_00102c60(6, 320, 100);
    benchmark::DoNotOptimize(fontlib_001032a0(0, text));
  }
  state.SetItemsProcessed(static_cast<int64_t>(g_glyphs));
  fontlib_reset();
}
BENCHMARK(BM_FontLayoutDraw16);

}  // namespace
