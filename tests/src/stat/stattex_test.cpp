// HUD texture files and the cockpit file read from a synthetic disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/stat/initckpt.h"
#include "src/stat/stattex.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/part_files.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/synthetic_tables.h"
#include "tests/support/tm2_builder.h"

namespace {

std::string with_word(std::string s, size_t at, uint32_t v) {
  std::memcpy(&s[at], &v, 4);
  return s;
}
std::string bytes(size_t n, char c) { return std::string(n, c); }
bool holds(const gptr<uint8_t>& p, char c) { return p && p.get()[0] == c; }

class StatTex : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    StatTex_Reset();
    InitCkpt_Reset();
    MyI = StMyInfo{};
  }
  void TearDown() override {
    StatTex_Reset();
    InitCkpt_Reset();
    MyI = StMyInfo{};
    GameKernelTest::TearDown();
  }
};

TEST_F(StatTex, TypeFourWithoutCockpitReadsTheFilesOfTypeZero) {
  // File 80: sight images at 64 and 128; the third offset lies outside the file.
  std::string common = with_word(with_word(with_word(bytes(256, 'c'), 16, 64), 32, 128), 48, 256);
  common[64] = 'x', common[128] = 'y';
  open_game_disc({{71, bytes(100, 'a')}, {73, bytes(100, 'b')}, {76, bytes(100, 's')}, {80, common},
                  {81, bytes(40, 'w')}});
  MyI.noCockpit = 1;
  LogCapture log;
  EXPECT_EQ(StatTex_ReadTextureFile(4), 1);
  EXPECT_TRUE(holds(s_stattex[0], 'a'));
  EXPECT_TRUE(holds(s_stattex[1], 'a'));
  EXPECT_TRUE(holds(s_stattex[2], 'b'));
  EXPECT_FALSE(s_stattex[4]);
  EXPECT_TRUE(holds(s_stattex[7], 'c'));
  EXPECT_TRUE(holds(s_stattex[8], 'w'));
  EXPECT_TRUE(holds(s_stattex[9], 'x'));
  EXPECT_TRUE(holds(s_stattex[10], 'y'));
  EXPECT_FALSE(s_stattex[11]);
  EXPECT_EQ(log.starting("stat: lock sight 2").size(), 1u);
  // With the cockpit allowed, type 4 reads file 76 alone.
  MyI.noCockpit = 0;
  EXPECT_EQ(StatTex_ReadTextureFile(4), 1);
  EXPECT_FALSE(s_stattex[0]);
  EXPECT_TRUE(holds(s_stattex[4], 's'));
}

TEST_F(StatTex, AMissingFileStopsTheReading) {
  open_game_disc({{71, bytes(100, 'a')}, {73, ""}});
  EXPECT_EQ(StatTex_ReadTextureFile(0), 0);
  EXPECT_TRUE(holds(s_stattex[0], 'a'));
  EXPECT_FALSE(s_stattex[7]);
}

// The disc's own HUD and cockpit files read whole: every entry of type 0 and all three sights,
// and both cockpit files with their layout, texture pack and model.
TEST_F(StatTex, TheSyntheticDiscFilesReadWhole) {
  open_game_disc(synthetic_hud_files());
  ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);  // the model's matrices, as in a sortie
  LogCapture log;
  EXPECT_EQ(StatTex_ReadTextureFile(0), 1);
  for (int e : {0, 1, 2, 3, 7, 8, 9, 10, 11}) EXPECT_TRUE(s_stattex[e]) << e;
  for (int alternative : {0, 1}) {
    SCOPED_TRACE(alternative);
    InitCkpt_Reset();
    EXPECT_NE(init_cockpit(1, alternative), nullptr);
    EXPECT_TRUE(cockpit_tmx);
    EXPECT_EQ(SPRMNG_SceneCount(&sprmng), 1);
    uint64_t tex0;
    std::memcpy(&tex0, sprmng.payload[SPRMNG_SPR].get(), 8);
    EXPECT_EQ(tex0 & 0x3FFF, 5376u + 1024u);  // moved to slot 1's blocks
  }
  EXPECT_EQ(log.starting("stat: ").size() + log.starting("nowload: ").size(), 0u) << ::testing::PrintToString(log.lines());
  Memm_Reset();
}

// The disc's HUD art against the disc's HUD tables: every texture word samples an image the HUD
// files upload, in GS blocks of their own below the mechs' textures; every digit of every number
// style, every letter of the alphabet font and of the end signals has ink on the page its callers
// draw it from, and so has each radar design's face.
TEST(SyntheticHudArt, LiesWhereTheDiscTablesPointTheHud) {
  struct Image {
    uint64_t tex0;
    std::string pixels;
  };
  std::map<uint32_t, Image> by_block;
  const NumberedFiles files = synthetic_hud_files();
  auto add = [&by_block](const std::string& record) {
    uint64_t tex0;
    std::memcpy(&tex0, &record[16], 8);
    by_block[uint32_t(tex0 & 0x3FFF)] = {tex0, tm2_pixels(record)};
  };
  for (int n : {71, 80}) {
    const std::string& pack = files.at(n);
    uint32_t count;
    std::memcpy(&count, &pack[4], 4);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t at;
      std::memcpy(&at, &pack[16 + 16 * i], 4);
      add(pack.substr(at));
    }
  }
  // Blocks of 256 bytes, a 16 x 16 true-colour image taking 4; the palettes in blocks of no image.
  uint32_t next = 6400;
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (const auto& [block, image] : by_block) {
    const uint64_t bytes = tm2_pixel_bytes(uint32_t(image.tex0 >> 20) & 0x3F, uint32_t(image.tex0 >> 26) & 0xF,
                                           uint32_t(image.tex0 >> 30) & 0xF);
    EXPECT_GE(block, next) << block;
    next = block + uint32_t(std::max<uint64_t>(bytes / 256, 4));
    spans.push_back({block, next});
  }
  EXPECT_LE(next, partfix::SYNTH_TEX_BLOCK);

  // The win/lose picture lies over the type sets' pages (the signals upload those again after it).
  const std::map<uint32_t, Image> sets = by_block;
  by_block.clear();
  add(files.at(81));
  const Image win_lose = by_block.begin()->second;
  EXPECT_EQ(by_block.begin()->first, 6400u);
  by_block = sets;
  std::vector<uint64_t> paletted = {win_lose.tex0};
  for (const auto& [block, image] : by_block)
    if ((image.tex0 >> 20 & 0x3F) == TM2_PSMT4) paletted.push_back(image.tex0);
  for (uint64_t tex0 : paletted) {
    const uint32_t palette = uint32_t(tex0 >> 37 & 0x3FFF);
    EXPECT_TRUE(palette >= 6400 && palette < partfix::SYNTH_TEX_BLOCK) << palette;
    for (const auto& [from, to] : spans) EXPECT_FALSE(palette >= from && palette < to) << palette;
  }

  uint64_t words[16];
  std::memcpy(words, synthetic_label_row("STA2_TEXTURE")->data(), sizeof words);
  constexpr uint64_t kNoLoad = (1ull << 61) - 1;
  EXPECT_EQ(words[15] & kNoLoad, win_lose.tex0 & kNoLoad);
  for (int e = 0; e < 15; ++e) {
    ASSERT_TRUE(by_block.count(uint32_t(words[e] & 0x3FFF))) << e;
    EXPECT_EQ(words[e] & kNoLoad, by_block[uint32_t(words[e] & 0x3FFF)].tex0 & kNoLoad) << e;
  }
  // Texels of entry e's 4-bit page with ink in the rectangle.
  auto ink = [&](int e, int u, int v, int w, int h) {
    const Image& image = e == 15 ? win_lose : by_block[uint32_t(words[e] & 0x3FFF)];
    const int width = 1 << (image.tex0 >> 26 & 0xF), height = 1 << (image.tex0 >> 30 & 0xF);
    if (u < 0 || v < 0 || u + w > width || v + h > height) return -1;
    int n = 0;
    for (int y = v; y < v + h; ++y)
      for (int x = u; x < u + w; ++x) n += (uint8_t(image.pixels[size_t(y * width + x) / 2]) >> (x % 2 * 4) & 0xF) != 0;
    return n;
  };
  int32_t glyphs[16][16][4];
  std::memcpy(glyphs, synthetic_label_row("s_tblNumStrToUvwh__S__src_stat_numdraw")->data(), sizeof glyphs);
  // Styles 0-6 are drawn on entries 1 (the lists) and 5 (the weapon panel, the friend list), style
  // 7 on 5, style 8 on 2.
  for (int style = 0; style < 9; ++style)
    for (int e : style == 7 ? std::vector<int>{5} : style == 8 ? std::vector<int>{2} : std::vector<int>{1, 5})
      for (int i = 0; i < 12; ++i) {
        const int32_t* g = glyphs[style][i];
        EXPECT_GT(ink(e, g[0], g[1], g[2], g[3]), 0) << "style " << style << " glyph " << i << " entry " << e;
      }
  uint8_t abc[2][57][4];
  std::memcpy(abc, synthetic_label_row("s_tblAbcStrToUvwh__S__src_stat_numdraw")->data(), sizeof abc);
  for (int t = 0; t < 2; ++t)
    for (int c = 0; c < 36; ++c) {
      const uint8_t* g = abc[t][c];
      EXPECT_GT(ink(5, g[0], g[1], g[2], g[3]), 0) << "table " << t << " entry " << c;
    }
  // The end signals' "WIN", "LOSE" and "DRAW".
  int32_t win[3][4], lose[16][4];
  std::memcpy(win, synthetic_label_row("win_spr__S__src_stat_sgnl")->data(), sizeof win);
  std::memcpy(lose, synthetic_label_row("lose_spr__S__src_stat_sgnl")->data(), sizeof lose);
  for (const auto& g : win) EXPECT_GT(ink(15, g[0], g[1], g[2], g[3]), 0);
  for (int k = 0; k < 8; ++k) EXPECT_GT(ink(15, lose[k][0], lose[k][1], lose[k][2], lose[k][3]), 0) << k;
  // Each face's disc covers most of its rectangle.
  for (int design = 0; design < 4; ++design) {
    const int h = design == 3 ? 44 : 88;
    EXPECT_GT(ink(2, 36 * design, 0, 36, h), 36 * h * 3 / 4) << design;
  }
}

TEST_F(StatTex, DamagedCockpitFilesLeaveNoCockpit) {
  const std::string good = with_word(with_word(with_word(bytes(128, 0), 16, 64), 32, 64), 48, 64);
  for (const auto& [what, file] :
       {std::pair<const char*, std::string>{"layout offset outside", with_word(good, 16, 4096)},
        {"model offset outside", with_word(good, 48, 128)},
        {"no chunks", good},
        {"larger than its buffer", bytes(COCKPIT_FILE_BYTES + 1, 0)}}) {
    SCOPED_TRACE(what);
    open_game_disc({{74, file}});
    LogCapture log;
    EXPECT_EQ(init_cockpit(0, 0), nullptr);
    EXPECT_FALSE(cockpit_tmx);
    EXPECT_EQ(log.starting("stat: ").size() + log.starting("nowload: ").size(), 1u);
  }
}

}  // namespace
