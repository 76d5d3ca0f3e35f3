// The boot executable and overlay files that match the synthetic data-table rows
// (scripts/gen_elfdata.py, synthetic kind). Header-only: the synthetic release links it too.
#pragma once
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "runtime/boot/elfdata.h"
#include "tests/support/elf32.h"
#include "tests/support/synthetic_hud.h"

// Byte j of row i; scripts/gen_elfdata.py computes the rows' CRC-32 from the same bytes.
inline uint8_t synthetic_byte(int row, uint32_t j) {
  return static_cast<uint8_t>(row * 151 + j * 7 + (j >> 8) + 1);
}
// The mech movement tables hold values a mech can stand, walk and jump with (unit directions,
// forward along -z where the mechs, the camera and the sight face; a body height, fall and jump
// speeds, blend timings, attributes without damage), so that a synthetic sortie moves its mechs
// sanely; scripts/gen_elfdata.py builds the same bytes. Null for other rows.
inline const std::string* synthetic_movement_row(const char* name) {
  static const std::map<std::string, std::string> rows = [] {
    auto floats = [](std::initializer_list<float> v) {
      std::string s;
      for (float f : v) s.append(reinterpret_cast<const char*>(&f), 4);
      return s;
    };
    auto repeat = [](const std::string& unit, int n) {
      std::string s;
      for (int i = 0; i < n; ++i) s += unit;
      return s;
    };
    // The sine table, 4096 steps a turn and a quarter turn more, that turns angles into
    // directions (a projectile's flight among them).
    auto sine_table = [] {
      std::string s;
      for (int i = 0; i < 4096 + 1024; ++i) {
        const float f = float(std::sin(double(i) * 2.0 * 3.141592653589793 / 4096.0));
        s.append(reinterpret_cast<const char*>(&f), 4);
      }
      return s;
    };
    const float d = 0.70710677f;
    std::string attr(48, '\0');
    attr += std::string("\xFF\xFF", 2) + std::string(16, '\0');
    return std::map<std::string, std::string>{
        {"dir2xzvec__F__RkCtrl_Accel8Dir__src_rk_rkctrl", floats({0, -1, -d, -d, d, -d, -1, 0, 1, 0, 0, 1, -d, d, d, d})},
        {"jump_fall_param__S__src_rk_rkasm", floats({1.0f, 1.25f, 0.5f, 0.05f, 1.5f, 2.0f, 0.1f})},
        {"s_anim2tall__S__src_rk_rkasm", repeat(floats({8.0f}), 73)},
        {"hokanspd_tbl__F__RkAsm_Interface__src_rk_rkasm", repeat(std::string("\x08\x00", 2), 256)},
        {"prog2ability_tbl__F____GetAbility__src_rk_rkasm", repeat(std::string("\x01\0\0\0", 4), 64)},  // jumps
        {"s_MapAtrbInfo__S__src_rk_mapatrb", repeat(attr, 12)},
        {"Sintable", sine_table()},
    };
  }();
  const auto it = rows.find(name);
  return it == rows.end() ? nullptr : &it->second;
}

// The VU1 microprogram tables as packets the render queue recognises, so that a synthetic sortie
// draws its models: a DMA cnt whose first quadword of VIF codes sets the unpack cycle (1, 1) and
// the double-buffer halves (BASE 0x60, OFFSET 0x1C0: the constant block stays below), then one
// quadword per uploaded instruction (NOP, MPG of one instruction, the instruction), then a ret
// tag. A program's microcode is forged: zeros, and in its last instruction a five-byte tail that
// gives its range the known hash. So an upload writes only the last instructions of the known
// programs inside its range, its own with the tail and the others zero: the resident microcode
// is what a full upload would have left. The model passes load mmodel, the effects fogunlit (the
// program whose constants the effect packets fill), the silhouettes unlit_a, the projections proj
// and the area map amap; the other tables load nothing (they only return).
struct SyntheticVu1Program {
  uint32_t start, end;  // instructions
  uint8_t tail[5];
};
inline constexpr SyntheticVu1Program kSyntheticVu1Programs[] = {
    {0x200, 0x396, {0x03, 0xa2, 0x28, 0x1b, 0x01}},  // mmodel
    {0x600, 0x68C, {0xf7, 0x88, 0xec, 0x12, 0x01}},  // unlit_a
    {0x200, 0x2B4, {0x4e, 0xf0, 0x6c, 0x4e, 0x0a}},  // unlit_b
    {0x200, 0x290, {0x32, 0x66, 0x4d, 0x0b, 0x00}},  // proj
    {0x200, 0x266, {0xf2, 0xff, 0x4c, 0x59, 0x01}},  // fogunlit
    {0x200, 0x2D9, {0x3a, 0x7a, 0x34, 0x13, 0x00}},  // amap
};
// The packet of table `name` (a g_pmpgVu1 row); null for other rows.
inline const std::string* synthetic_vu1_packet(const char* name) {
  static const std::map<std::string, std::string> packets = [] {
    auto words = [](std::initializer_list<uint32_t> w) {
      std::string s;
      for (uint32_t v : w) s.append(reinterpret_cast<const char*>(&v), 4);
      return s;
    };
    auto packet = [&](int program) {
      std::string body = words({0x01000101u, 0x03000060u, 0x020001C0u, 0});
      if (program >= 0) {
        const SyntheticVu1Program& p = kSyntheticVu1Programs[program];
        std::vector<uint32_t> lasts;
        for (const SyntheticVu1Program& q : kSyntheticVu1Programs)
          if (q.end - 1 >= p.start && q.end - 1 < p.end) lasts.push_back(q.end - 1);
        std::sort(lasts.begin(), lasts.end());
        for (uint32_t at : lasts) {
          uint8_t code[8] = {};
          if (at == p.end - 1) std::memcpy(code + 3, p.tail, 5);
          uint32_t lo, hi;
          std::memcpy(&lo, code, 4);
          std::memcpy(&hi, code + 4, 4);
          body += words({0, 0x4A010000u | at, lo, hi});
        }
      }
      return words({0x10000000u | uint32_t(body.size() / 16), 0, 0, 0}) + body + words({0x60000000u, 0, 0, 0});
    };
    constexpr int kMmodel = 0, kUnlitA = 1, kProj = 3, kFogunlit = 4, kAmap = 5, kNone = -1;
    return std::map<std::string, std::string>{
        {"g_pmpgVu12f", packet(kMmodel)},          {"g_pmpgVu1AmbPliFogRef", packet(kMmodel)},
        {"g_pmpgVu1OnlyAmg", packet(kMmodel)},     {"g_pmpgVu1ReplacedOpc", packet(kMmodel)},
        {"g_pmpgVu1Magic", packet(kFogunlit)},       {"g_pmpgVu1Shadow", packet(kUnlitA)},
        {"g_pmpgVu1ShadowMap", packet(kProj)},     {"g_pmpgVu1Amap", packet(kAmap)},
        {"g_pmpgVu1EnvBall", packet(kNone)},       {"g_pmpgVu1Nlnf", packet(kNone)},
    };
  }();
  const auto it = packets.find(name);
  return it == packets.end() ? nullptr : &it->second;
}

// The friend list's two-character labels, HUD command lists of the single view that draw, in the
// main colour, the AP, the speed and the heat, the energy and heat gauges, and the weapon panel,
// the HUD colours (plain, the low-AP and overheat ones red and orange, the gauges' back dark and
// half transparent), the number and alphabet fonts' cells, no HUD drawing offsets, the HUD texture
// words on the synthetic HUD art's pages and images (tests/support/synthetic_hud.h), so that the
// HUD samples only what its own files uploaded, the end signals' glyphs, and the radar's blip
// colours and height scale (scripts/gen_elfdata.py builds the same); null for other rows.
inline uint64_t synthetic_hud_tex0(int i) { return hudfix::hud_tex0(i); }
// The lock sight's tables: every sprite record a 16 x 8 square on the lock sight's HUD image
// (entry 0 above) centred on its point, the parts' keys still a little to either side at full
// alpha, plain colours, whole sets, a lock speed, the distance a little below right (the digits on
// the common page), so that a lock draws a sight and not screen-wide sprites of counter bytes
// (scripts/gen_elfdata.py builds the same).
inline void synthetic_sight_rows(std::map<std::string, std::string>& m) {
  auto bytes = [](const auto& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  auto repeat = [](const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  struct Record {
    int32_t col[4], uv[4], xy0[2], pad0[2], xy1[2], pad1[2];
    uint64_t tex0, pad2;
  };
  struct PosKey {
    int16_t x0, y0, x1, y1;
    uint16_t duration;
    uint8_t pad;
    int8_t next;
    uint8_t pad2[4];
  };
  struct AlphaKey {
    float a0, a1;
    uint16_t duration;
    uint8_t pad;
    int8_t next;
    uint8_t pad2[4];
  };
  struct Glyph {
    int32_t uv[4];
    uint64_t tex0, pad;
  };
  static_assert(sizeof(Record) == 80 && sizeof(PosKey) == 16 && sizeof(AlphaKey) == 16 && sizeof(Glyph) == 32);
  const uint64_t tex0 = synthetic_hud_tex0(0);
  const std::string record = bytes(Record{{128, 128, 128, 128}, {0, 0, 256, 256}, {-128, -64}, {}, {128, 64}, {}, tex0, 0});
  std::string pos;
  for (int k = 0; k < 16; ++k) {
    const int16_t x = k == 0 ? -14 : k == 1 || k == 2 ? 14 : 0;
    pos += bytes(PosKey{x, 0, x, 0, 30, 0, -1, {}});
  }
  const std::string alpha = repeat(bytes(AlphaKey{128.0f, 128.0f, 30, 0, -1, {}}), 16);
  const struct {
    const char* name;
    int records;
  } sets[] = {{"gun_tex", 3},  {"mis_tex", 2},  {"can_tex", 3},  {"leftgun_tex", 3}, {"gun_dif_tex", 2}, {"leftgun_dif_tex", 2},
              {"lgun_tex", 4}, {"lmis_tex", 4}, {"lcan_tex", 4}, {"lleftgun_tex", 4}, {"seeker_tex", 1}};
  const int32_t offset[2] = {160, 96};
  for (const char* t : {"A", "B", "C"}) {
    for (const auto& s : sets) m[std::string(s.name) + t + "__S__src_stat_lkdat"] = repeat(record, s.records);
    for (const char* f : {"gun", "mis", "can", "leftgun", "gundif", "leftgundif"}) {
      m[std::string(f) + "_anim" + t] = pos;
      m[std::string(f) + "_alpha" + t] = alpha;
    }
    m[std::string("dist_offset") + t] = repeat(bytes(offset), 6);
  }
  m["mis_spr"] = repeat(record, 12);
  const int32_t colour[4] = {112, 232, 128, 128};
  m["sight_col"] = repeat(bytes(colour), 5);
  m["sight_anim_max"] = std::string(18, '\x03');
  m["sight_lock_speed"] = repeat(std::string("\x0f\x00", 2), 18);
  const int32_t set[2] = {0, 4};  // the pointers are relocated
  m["sight_company"] = repeat(bytes(set), 36);
  // The distance's digits: the small digits of the common page.
  std::string digits;
  for (int i = 0; i < 10; ++i) {
    const int32_t u = hudfix::kDigitW * i * 16, v = hudfix::kDigitV * 16;
    digits += bytes(Glyph{{u, v, u + hudfix::kDigitW * 16, v + hudfix::kDigitH * 16}, synthetic_hud_tex0(5), 0});
  }
  m["sight_numb_fnt"] = digits;
}
inline const std::string* synthetic_label_row(const char* name) {
  static const std::map<std::string, std::string> rows = [] {
    const char* texts[] = {"AC", "SC", "CM", "RL", "RT", "BL", "BT", "P1", "P2", "P3", "P4"};
    std::map<std::string, std::string> m;
    for (int i = 0; i < 11; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "code_str_t%02d", i);
      m[name] = std::string(texts[i]) + std::string(2, '\0');
    }
    auto at = [](uint64_t op, uint64_t x, uint64_t y) { return op | x << 32 | y << 48; };
    // The weapon panel below the radar (its offset's y).
    const uint64_t list[13] = {1 | 100 << 16, at(7, 40, 26), at(14, 40, 46), at(13, 100, 46),
                               at(15, 20, 200), at(0, 8, 60), 1 | 100 << 16, at(16, 40, 196),
                               at(0, 120, 6), 1 | 100 << 16, at(40, 0, 116), 47, 53};
    m["draw_stat_a"] = m["draw_stat_b"] = std::string(reinterpret_cast<const char*>(list), sizeof list);
    int32_t rgba[20][4];
    for (int i = 0; i < 20; ++i) {
      const int32_t plain[4] = {96, 128, 112, 128}, low[4] = {128, 24, 24, 128}, hot[4] = {128, 64, 0, 128},
                    back[4] = {0, 0, 0, 64};
      std::memcpy(rgba[i], i == 2 ? low : i == 13 ? hot : i == 18 ? back : plain, sizeof rgba[i]);
    }
    m["STA2_RGBA"] = std::string(reinterpret_cast<const char*>(rgba), sizeof rgba);
    // The HUD's number font: glyph i of a style is cell i of its style's row.
    int32_t glyphs[16][16][4];
    for (int st = 0; st < 16; ++st)
      for (int i = 0; i < 16; ++i) {
        const int32_t g[4] = {hudfix::glyph_w(st) * i, hudfix::glyph_v(st), hudfix::glyph_w(st), hudfix::glyph_h(st)};
        std::memcpy(glyphs[st][i], g, sizeof g);
      }
    m["s_tblNumStrToUvwh__S__src_stat_numdraw"] = std::string(reinterpret_cast<const char*>(glyphs), sizeof glyphs);
    // The alphabet font, both tables alike: letters and digits in their cells, the space's cell.
    uint8_t abc[2][57][4] = {};
    for (auto& table : abc)
      for (int e = 0; e < 57; ++e) {
        const int cell = e < 36 ? e : e == 56 ? hudfix::kAbcSpaceCell : -1;
        if (cell < 0) continue;
        const uint8_t g[4] = {uint8_t(hudfix::kAbcW * cell), uint8_t(hudfix::kAbcV), uint8_t(hudfix::kAbcW),
                              uint8_t(hudfix::kAbcH)};
        std::memcpy(table[e], g, sizeof g);
      }
    m["s_tblAbcStrToUvwh__S__src_stat_numdraw"] = std::string(reinterpret_cast<const char*>(abc), sizeof abc);
    // The radar's blips: hostiles below, above and level in violet, orange and red, missiles
    // yellow, friends green; the height scale of their colours 40.
    const float blips[5][4] = {{160, 96, 255, 128}, {255, 176, 64, 128}, {255, 64, 64, 128},
                               {255, 255, 64, 128}, {64, 255, 96, 128}};
    m["RADARcolor__S__src_stat_radar"] = std::string(reinterpret_cast<const char*>(blips), sizeof blips);
    // The end signals' glyphs on the win/lose picture: "WIN", then "LOSE" and "DRAW" (glyphs 0-7
    // of the second table; the others empty).
    int32_t win[3][4], lose[16][4] = {};
    for (int i = 0; i < 3; ++i) {
      const int32_t g[4] = {hudfix::kWinGlyph * i, 0, hudfix::kWinGlyph, hudfix::kWinGlyph};
      std::memcpy(win[i], g, sizeof g);
    }
    for (int k = 0; k < 8; ++k) {
      const int32_t g[4] = {hudfix::kLoseGlyph * (k % hudfix::kLosePerRow),
                            hudfix::kLoseV + hudfix::kLoseGlyph * (k / hudfix::kLosePerRow), hudfix::kLoseGlyph,
                            hudfix::kLoseGlyph};
      std::memcpy(lose[k], g, sizeof g);
    }
    m["win_spr__S__src_stat_sgnl"] = std::string(reinterpret_cast<const char*>(win), sizeof win);
    m["lose_spr__S__src_stat_sgnl"] = std::string(reinterpret_cast<const char*>(lose), sizeof lose);
    const float radar[8] = {0, 0, 40.0f, 0, 0, 0, 0, 0};
    m["RKSTAT_RADER__S__src_stat_radar"] = std::string(reinterpret_cast<const char*>(radar), sizeof radar);
    // The HUD's drawing and texture offsets are none, so that it draws where its lists place it.
    m["s_cnfLinear__S__src_stat_stattex"] = std::string(36, '\0');
    uint64_t tex[16];
    for (int i = 0; i < 16; ++i) tex[i] = synthetic_hud_tex0(i);
    m["STA2_TEXTURE"] = std::string(reinterpret_cast<const char*>(tex), sizeof tex);
    synthetic_sight_rows(m);
    return m;
  }();
  const auto it = rows.find(name);
  return it == rows.end() ? nullptr : &it->second;
}

// The leg-data rows' blade hit windows, 16-bit motion frames from byte 42: the left blade's ground
// and air swing, the arm blade's ground and air swing, each a first and a last frame, inside the
// synthetic body's 30-frame motions (scripts/gen_elfdata.py builds the same).
inline constexpr uint16_t kSyntheticLegWindows[8] = {8, 14, 8, 14, 8, 14, 8, 14};

// Bytes [from, from + n) of the row `row` named `name` into out: the VU1 microprogram tables hold
// the packets above (zeros after them); the stage configuration's no-call and software-clipping
// bytes are clear; the map labels' text block holds "LABELkk" texts and the radio texts "RADIO ...";
// the leg-data rows' three loop-sound descriptions name no sound (-1), so that a booted mech starts
// no loop the synthetic sound bank lacks, and their blade hit windows (kSyntheticLegWindows) lie
// inside the synthetic body's motions, so that a swing ends. The name's overrides are looked up
// once per call, not per byte: every test process builds the boot file before main.
inline void synthetic_row_fill(const char* name, int row, uint32_t from, uint32_t n, char* out) {
  const std::string* movement = synthetic_movement_row(name);
  if (!movement) movement = synthetic_label_row(name);
  const std::string* packet = synthetic_vu1_packet(name);
  // The stage configuration calls the models' packets (its byte 29 would leave every call out) and
  // leaves clipping to the guard band (byte 7, software clipping, off).
  const bool stgconf = std::strcmp(name, "StgConf") == 0;
  const bool legs = std::strcmp(name, "legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm") == 0;
  // The map labels' text block: slot k holds "LABELkk", zero-padded to 16 bytes.
  const bool labels = std::strcmp(name, "sp_anon_mapst_text") == 0;
  // The sortie overlay's nameless strings (the operator's radio texts) read "RADIO " and the rest
  // of their name.
  std::string radio;
  if (std::strncmp(name, "sp_anon_OLSORTIE_", 17) == 0) {
    radio = std::string("RADIO ") + (name + 17);
    for (char& c : radio) c = char(std::toupper(static_cast<unsigned char>(c)));
  }
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t j = from + k;
    uint8_t b;
    if (movement && j < movement->size()) b = static_cast<uint8_t>((*movement)[j]);
    else if (packet) b = j < packet->size() ? static_cast<uint8_t>((*packet)[j]) : 0;
    else if (stgconf && (j == 29 || j == 7)) b = 0;
    else if (legs && j % 64 < 42 && j % 64 % 14 < 2) b = 0xFF;
    else if (legs && j % 64 >= 42 && j % 64 < 42 + sizeof kSyntheticLegWindows)
      b = uint8_t(kSyntheticLegWindows[(j % 64 - 42) / 2] >> (j % 2 * 8));
    else if (!radio.empty()) b = j < radio.size() ? static_cast<uint8_t>(radio[j]) : 0;
    else if (labels) {
      const uint32_t k = j / 16, c = j % 16;
      const char text[8] = {'L', 'A', 'B', 'E', 'L', char('0' + k / 10 % 10), char('0' + k % 10), 0};
      b = k < 32 && c < 7 ? static_cast<uint8_t>(text[c]) : 0;
    }
    else b = synthetic_byte(row, j);
    out[k] = static_cast<char>(b);
  }
}

// One byte of the row named `name`, as above.
inline uint8_t synthetic_byte(const char* name, int row, uint32_t j) {
  char b;
  synthetic_row_fill(name, row, j, 1, &b);
  return static_cast<uint8_t>(b);
}

// The boot rows' bytes in a boot executable of two load segments: the rows are split in the
// middle, so that the search has to walk past the first segment.
inline std::string synthetic_tables_boot(const SpElfData* rows, int count) {
  std::vector<int> boot;
  for (int i = 0; i < count; ++i)
    if (!rows[i].file) boot.push_back(i);
  std::vector<Elf32Segment> segs;
  const size_t half = boot.size() / 2;
  for (int part = 0; part < 2; ++part) {
    const size_t from = part ? half : 0, to = part ? boot.size() : half;
    if (from == to) continue;
    Elf32Segment s;
    s.vaddr = rows[boot[from]].src;
    for (size_t k = from; k < to; ++k) {
      const SpElfData& r = rows[boot[k]];
      const size_t at = r.src - s.vaddr;
      if (s.bytes.size() < at + r.length) s.bytes.resize(at + r.length, '\0');
      synthetic_row_fill(r.name, boot[k], 0, r.length, &s.bytes[at]);
    }
    segs.push_back(std::move(s));
  }
  return elf32_build(segs);
}

// The bytes of the overlay file at disc path (as the rows name it, "\OLSORTIE.BIN;1").
inline std::string synthetic_tables_file(const SpElfData* rows, int count, const char* path) {
  std::string f;
  for (int i = 0; i < count; ++i) {
    const SpElfData& r = rows[i];
    if (!r.file || std::strcmp(r.file, path) != 0) continue;
    if (f.size() < r.src + r.length) f.resize(r.src + r.length, '\0');
    synthetic_row_fill(r.name, i, 0, r.length, &f[r.src]);
  }
  return f;
}
