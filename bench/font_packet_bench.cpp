// Font packets and the timeline player: glyph quads written into a GIF-mode packet buffer, and
// one timeline frame of 20 text objects with 3 blur copies drawn into the render queue.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "lib/font/font.h"
#include "lib/font/packet.h"
#include "lib/tqlibmmo/tqmmo.h"
#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq_int.h"
#include "tests/support/font_fixture.h"
#include "tests/support/rq_records.h"
#include "tests/support/timeline_fixture.h"

namespace {

void BM_FontGlyphQuadsGif(benchmark::State& state) {
  constexpr uint32_t kQuads = 4096;
  // Allows 160 bytes a quad and 1,024 more for the whole buffer, 656,384 bytes in all. Raising
  // kQuads raises this with it.
  const uint32_t size = kQuads * 160 + 1024;
  auto* buf = static_cast<uint8_t*>(plat_low_alloc(size));
  FontContext ctx;
  fontlib_001007f0(ctx.get(), nullptr, 0, 16);
  fontlib_00100c10(0, 1);
  fontlib_00100c10(3, 1);
  fontlib_00100d30(buf, size);
  fontlib_001009c0();
  const float tex[4] = {0.25f, 0.5f, 0.375f, 0.75f};
  const uint32_t col[4] = {0x80102030, 0x80405060, 0x80708090, 0x80A0B0C0};
  uint64_t quads = 0;
  for (auto _ : state) {
    // Refill the buffer from its start without sending it.
    tqfont_pPs2Info->write = tqfont_pPs2Info->start;
    for (uint32_t i = 0; i < kQuads; ++i) {
      // Sets 512 quads to a row, one unit apart, with rows 16 apart: i = 513 gives x = 1, y = 16.
      // The quads are 12 wide, so neighbours overlap.
      const float x = static_cast<float>(i & 511), y = static_cast<float>(i >> 9) * 16.0f;
      const float screen[4] = {x, y, x + 12.0f, y + 16.0f};
      benchmark::DoNotOptimize(fontlib_00101690(0, screen, col, tex, 0.0f));
    }
    quads += kQuads;
  }
  state.SetItemsProcessed(static_cast<int64_t>(quads));
  // The library was given this buffer, so it is reset before the memory is freed.
  fontlib_reset();
  plat_low_free(buf, size);
}
BENCHMARK(BM_FontGlyphQuadsGif);

void BM_TimelineFrame20x3(benchmark::State& state) {
  rq_fresh_quiet();
  fontlib_reset();
  tqmmo_Reset();
  TlSpec spec;
  for (int i = 0; i < 20; ++i) {
    TlObject o;
    // The last letter runs from A to T, so no two objects have the same text; y runs from 20 to
    // 400.
    o.text = u"STAFF ROLL NAME " + std::u16string(1, static_cast<char16_t>(u'A' + i));
    o.y = 20.0f + 20.0f * static_cast<float>(i);
    o.align = 0;
    spec.objects.push_back(o);
  }
  const std::string file = timeline_build(spec);
  const uint32_t work = 0x20000;
  // One block holds the file and, straight after it, the work memory, with 16 bytes to spare.
  const size_t alloc = file.size() + work + 16;
  auto* mem = static_cast<uint8_t*>(plat_low_alloc(alloc));
  std::memcpy(mem, file.data(), file.size());
  tqmmo_SetWorkMemory(mem + file.size(), work);
  Rq* rq = yrbo_rq();
  uint64_t records = 0;
  uint32_t vblank = 0;
  for (auto _ : state) {
    // Setting up the timeline again and presenting the queue happen with the clock stopped, so
    // only tqmmo_Exec and the counting are timed. Starting over each time also makes every
    // iteration draw the same frame of the timeline.
    state.PauseTiming();
    tqmmo_Initialize(mem, static_cast<uint32_t>(file.size()));
    tqmmo_SetBlurNum(3);
    RqFrameResult r;
    rq_present(rq, ++vblank, nullptr, &r);
    state.ResumeTiming();
    benchmark::DoNotOptimize(tqmmo_Exec());
    records += rq_rec_count(rq->rec);
  }
  // The sum over all iterations is divided by their number, which reports the average records in a
  // frame.
  state.counters["records"] = benchmark::Counter(static_cast<double>(records) / static_cast<double>(state.iterations()));
  // The player holds pointers into mem, so it is reset first and mem is freed last.
  tqmmo_Reset();
  fontlib_reset();
  yrbo_rq_reset();
  plat_low_free(mem, alloc);
}
BENCHMARK(BM_TimelineFrame20x3)->Unit(benchmark::kMicrosecond);

}  // namespace
