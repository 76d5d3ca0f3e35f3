// One menu frame of text: 600 glyph-font characters (an upload and a packet each) and 600
// texture-font characters (runs batched into packets), with their measuring. First with the
// render-queue kick replaced by a counter, which is the menu's own cost (budget: under 2 ms);
// then the same frame into a headless render queue (null backend), presented every frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq.h"
#include "src/gfx/draw.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mmm.h"
#include "src/menu/mtex.h"
#include "tests/support/game_files.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"
#include "tests/support/rq_fresh.h"

namespace {

using menufix::LowCopy;
using menufix::menu_tm2;
using menufix::MenuTm2;

// Measures the menu's text path from string measuring to kick. Rig's constructor builds the
// buffers, texture registrations and two font attributes that Rig::frame then uses, and its
// destructor takes them down again. The two benchmarks run the same frame and differ in where the
// kicks end up: in g_kicks through hooks, or in the render queue, which is then presented. The
// attributes and strings are globals, so one Rig should be alive at a time.
constexpr uint32_t kKind0 = 512 * 1024;
alignas(16) uint8_t g_plain[2 * MDRAW_BUFF_BYTES];
// The fill loop writes indexes 0 to 599, so the last byte keeps its static zero and ends the
// string.
char g_glyphText[601], g_texText[601];
stMFontAttr g_glyph, g_tex;
uint64_t g_kicks = 0;

uint32_t count_kick(Rq*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  ++g_kicks;
  return 0;
}
int count_send(sceDmaChan*, const void*, int) {
  ++g_kicks;
  return 0;
}

struct Rig {
  uint8_t* kind0 = nullptr;
  std::unique_ptr<LowCopy> atlas, font;

  // Order matters: the memory kind and the texture tables are set up before textures are
  // registered, and block4010 must point at the font block before MenuTex_RegisterJfont, which
  // takes no argument.
  Rig() {
    rq_fresh();
    DF_MDRAW_Reset();
    DF_MDRAW_InitBuffNoSPR(g_plain);
    kind0 = static_cast<uint8_t*>(plat_low_alloc(kKind0));
    DF_MMM_Init();
    DF_MMM_KindInit(0, kind0, kKind0);
    MenuTex_Init();
    DF_MFONT_Init();
    atlas = std::make_unique<LowCopy>(packed_file({{1008, menu_tm2(MenuTm2{0x13, 8, 8}), ""}}));
    MenuTex_RegisterBndTexture(atlas->data(), atlas->size());
    // Nineteen page entries, of which 0 and 16 hold a texture; the rest stay nullopt.
    std::vector<std::optional<std::string>> pages(19);
    for (int p : {0, 16}) pages[size_t(p)] = menu_tm2(MenuTm2{0x14, 8, 8});
    font = std::make_unique<LowCopy>(menufix::mdata_block(pages));
    MenuMng.block4010 = font->data();
    MenuTex_RegisterJfont();
    for (int i = 0; i < 600; ++i) {
      g_glyphText[i] = char('A' + i % 26);
      // Every eighth character is a space (i = 7, 15, 23 and so on), which gives 75 spaces among
      // the 600.
      g_texText[i] = i % 8 == 7 ? ' ' : char('A' + i % 26);
    }
    g_glyph = stMFontAttr{};
    g_glyph.flags = MFONT_SJIS;
    DF_MFONT_SetFontAttr(&g_glyph, 2);
    g_glyph.text = g_glyphText;
    g_glyph.a = 0x80;
    g_tex = stMFontAttr{};
    DF_MFONT_SetFontAttr(&g_tex, 1);
    g_tex.text = g_texText;
    g_tex.a = 0x80;
  }
  // The font is unregistered while block4010 still points at it, and kind0 is freed after
  // DF_MMM_Init has run again. atlas and font are members, so their memory goes after this body
  // has finished.
  ~Rig() {
    MDraw_SetKickHooks(nullptr);
    MenuTex_UnRegisterJfont();
    MenuMng.block4010 = nullptr;
    MenuTex_Clear();
    DF_MMM_Init();
    DF_MDRAW_Reset();
    plat_low_free(kind0, kKind0);
  }
  static int frame() {
    int w = DF_MFONT_GetStringWSize(g_glyphText, 2, MFONT_SJIS) + DF_MFONT_GetStringWSize(g_texText, 1, 0);
    w += DF_MFONT_GetWidth(g_texText) + DF_MFONT_GetCharCount(g_glyphText);
    DF_MFONT_Draw(&g_glyph, 0);
    DF_MFONT_Draw(&g_tex, 0);
    // The summed widths and counts are returned so the caller can keep the measuring calls from
    // being optimized away.
    return w;
  }
};

void BM_MenuTextFrameCountedKicks(benchmark::State& state) {
  Rig rig;
  const MDrawKickHooks counter{count_kick, count_send};
  MDraw_SetKickHooks(&counter);
  // Cleared after the rig is built, and on every call, since the library may call this function
  // several times with different iteration counts.
  g_kicks = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Rig::frame());
  state.counters["kicks/frame"] = double(g_kicks) / double(state.iterations());
}
BENCHMARK(BM_MenuTextFrameCountedKicks)->Unit(benchmark::kMicrosecond);

void BM_MenuTextFrameNullBackend(benchmark::State& state) {
  Rig rig;
  Rq* rq = yrbo_rq();
  uint32_t vb = 0;
  RqFrameResult res;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Rig::frame());
    rq_present(rq, ++vb, nullptr, &res);
  }
}
BENCHMARK(BM_MenuTextFrameNullBackend)->Unit(benchmark::kMicrosecond);

}  // namespace
