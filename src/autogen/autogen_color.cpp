// Colour sets of generated arena opponents: 256 schemes built from a fixed seed, so a pilot index
// always maps to the same scheme, varied per opponent by the search's own draws.
#include <cstdlib>
#include <cstring>

#include "lib/libc/libc.h"
#include "src/autogen/autogen.h"

// Running totals out of 100, so the six rows have chances of 24, 20, 16, 16, 16 and 8 percent.
const uint8_t s_aJointColorRate[6] = {24, 44, 60, 76, 92, 100};
const uint8_t s_aJointColor[6][3] = {{80, 80, 80}, {50, 50, 50}, {100, 70, 65}, {90, 80, 60}, {70, 90, 90}, {130, 130, 130}};
// Separate weights that add up to 100, unlike the running totals above; make_scheme sums them as
// it goes.
const uint8_t s_CamouflageColRate[16] = {8, 8, 8, 8, 8, 8, 6, 6, 6, 6, 6, 5, 5, 5, 5, 2};
const uint8_t s_CamouflageCol[16][9] = {
    {90, 125, 85, 100, 55, 35, 20, 45, 20},      {130, 115, 75, 60, 35, 20, 30, 60, 30},
    {30, 55, 30, 80, 110, 65, 20, 20, 20},       {45, 65, 90, 105, 115, 125, 20, 30, 50},
    {125, 125, 115, 70, 70, 70, 30, 40, 40},     {150, 130, 100, 100, 90, 65, 50, 40, 30},
    {180, 190, 190, 140, 140, 140, 85, 85, 80},  {170, 150, 120, 110, 100, 80, 95, 40, 30},
    {180, 120, 90, 110, 50, 50, 40, 40, 40},     {70, 70, 70, 35, 35, 35, 15, 15, 15},
    {130, 140, 150, 65, 75, 95, 85, 50, 40},     {140, 160, 180, 40, 110, 180, 40, 50, 100},
    {180, 90, 20, 200, 150, 100, 100, 50, 20},   {160, 50, 50, 180, 110, 110, 90, 20, 20},
    {85, 60, 85, 140, 100, 120, 25, 25, 45},     {40, 40, 40, 180, 180, 180, 180, 180, 180},
};
// Columns are output rows 0..6 and values are positions in the shuffled entry order, so equal
// values share a colour entry. Column 5 is not read.
const uint8_t agc_slot[6][7] = {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0},
                                {0, 2, 1, 1, 2, 0, 0}, {0, 0, 2, 1, 0, 0, 0}, {0, 3, 2, 1, 4, 0, 0}};
AgcSchemeSt s_aPilotGenColor[AGC_SCHEMES];

namespace {

uint32_t draw() { return uint32_t(ps2_rand()); }
// 1638400 is 100 * 16384, giving 0..99. In the same way component gives 0..200 and way gives
// 0..k-1.
int percent() { return int(draw() % 1638400u / 16384u); }
int component() { return int(draw() % 3293184u / 16384u); }
int way(int k) { return int(draw() % uint32_t(k * 16384) / 16384u); }

// One triple of a colour entry, made again until it is accepted.
void make_triple(uint8_t* t) {
  // Rejected attempts consume draws, so changing any test here changes the later schemes too.
  for (;;) {
    const int p = percent();
    const int x = component();
    int c[3];
    if (p < 25) {
      // A quarter of the attempts aim for grey, kept only at 16..59 or from 181 up.
      if ((x >= 16 && x <= 59) || x >= 181) {
        t[0] = t[1] = t[2] = uint8_t(x);
        return;
      }
      continue;
    }
    if (p < 50) {
      const int z = component();
      const int v = way(3);
      const int rows[3][3] = {{x, x, z}, {x, z, x}, {z, x, x}};
      std::memcpy(c, rows[v], sizeof c);
    } else if (p < 75) {
      const int a = component();
      const int b = component();
      const int v = way(6);
      const int rows[6][3] = {{x, a, b}, {x, b, a}, {a, x, b}, {a, b, x}, {b, x, a}, {b, a, x}};
      std::memcpy(c, rows[v], sizeof c);
    } else {
      // Doubles x but stops at 200: 70 pairs with 140, and 150 with 200.
      const int y = 2 * x < 200 ? 2 * x : 200;
      const int v = way(3);
      const int rows[3][3] = {{x, x, y}, {x, y, x}, {y, x, x}};
      std::memcpy(c, rows[v], sizeof c);
    }
    // Near-greys are refused: {100, 110, 120} has mean 110 and no part more than 10 away. So are
    // triples with all parts below 16.
    const int mean = (c[0] + c[1] + c[2]) / 3;
    const bool flat = std::abs(c[0] - mean) <= 10 && std::abs(c[1] - mean) <= 10 && std::abs(c[2] - mean) <= 10;
    const bool dark = c[0] < 16 && c[1] < 16 && c[2] < 16;
    if (flat || dark) continue;
    for (int i = 0; i < 3; ++i) t[i] = uint8_t(c[i]);
    return;
  }
}

// {90, 100, 40} passes: 100 lies within 15..140 and is above 40.
bool greenish(const uint8_t* t) { return t[1] >= t[0] - 75 && t[1] <= t[0] + 50 && t[1] > t[2]; }

void make_scheme(AgcSchemeSt& s) {
  for (;;) {
    const int r = component(), g = component(), b = component();
    // Wants a bright colour with at least one low part: {200, 100, 30} is taken, while {100, 100,
    // 100} reaches 300 but has no part at or below 60.
    if (r + g + b >= 300 && (r <= 60 || g <= 60 || b <= 60)) {
      s.base[0] = uint8_t(r), s.base[1] = uint8_t(g), s.base[2] = uint8_t(b);
      break;
    }
  }
  const int pj = percent();
  s.joint = 5;
  for (int j = 0; j < 6; ++j)
    if (pj < s_aJointColorRate[j]) {
      s.joint = uint8_t(j);
      break;
    }
  for (auto& e : s.entry) {
    for (;;) {
      make_triple(e);
      make_triple(e + 3);
      make_triple(e + 6);
      // A light first triple may not stand beside a greenish one; the whole entry is then drawn
      // again.
      if (e[0] + e[1] + e[2] >= 180 && (greenish(e + 3) || greenish(e + 6))) continue;
      break;
    }
  }
  s.redraw = percent() < 10;
  int p = percent();
  s.slot = uint8_t(p < 80 ? 0 : p < 88 ? 1 : p < 93 ? 2 : p < 96 ? 3 : p < 98 ? 4 : 5);
  p = percent();
  s.style = uint8_t(p < 10 ? 0 : p < 15 ? 1 : p < 55 ? 2 : p < 85 ? 3 : 4);
  p = percent();
  s.mark_odds = uint8_t(p < 10 ? 0 : p < 70 ? 1 : 2);
  s.mark = uint8_t(way(6));
  p = percent();
  s.camo = uint8_t(p < 85 ? 0 : p < 90 ? 1 : p < 95 ? 2 : 3);
  p = percent();
  int sum = 0;
  s.camo_entry = 15;
  for (int j = 0; j < 16; ++j) {
    // For p = 50 the sum is 48 after six rows and 54 after the seventh, so row 6 is chosen.
    sum += s_CamouflageColRate[j];
    if (p < sum) {
      s.camo_entry = uint8_t(j);
      break;
    }
  }
}

}  // namespace

void AutoGenColor_InitAsmColor() {
  // The fixed seed and fixed order of draws make the table the same on each call. The shared
  // generator is left reseeded for whoever draws next.
  ps2_srand(0);
  std::memset(s_aPilotGenColor, 0, sizeof s_aPilotGenColor);
  for (auto& s : s_aPilotGenColor) make_scheme(s);
}

void AutoGenColor_CreateAsmColor(PARTS_COLOR_ST* out, int pilot) {
  std::memset(out, 0, sizeof *out);
  // A copy, so the variations below do not change the pilot's stored scheme.
  AgcSchemeSt s = s_aPilotGenColor[pilot >= 0 && pilot < AGC_SCHEMES ? pilot : 0];
  if (s.redraw == 1) {
    const int which = int(draw() >> 14 & 3);
    // Drawn before the switch, so each case costs the same number of draws. The moduli are 6, 5
    // and 3 times 16384, giving 0..5, 0..4 and 0..2.
    const uint32_t r = draw();
    switch (which) {
      case 0: s.slot = uint8_t(r % 98304u / 16384u); break;
      case 1: s.style = uint8_t(r % 81920u / 16384u); break;
      case 2: s.mark_odds = uint8_t(r % 49152u / 16384u); break;
      default: s.camo = uint8_t(r >> 14 & 3); break;
    }
  }
  if (s.mark_odds == 1 || s.mark_odds == 2) {
    if (percent() < (s.mark_odds == 1 ? 75 : 50)) s.mark = uint8_t(way(6));
  }
  int order[5];
  bool taken[5] = {};
  for (int i = 0; i < 5; ++i) {
    // Counts among the entries still free: with entry 1 taken, k = 1 passes entry 0 and picks
    // entry 2. The result is a permutation of 0..4.
    int k = way(5 - i);
    for (int j = 0; j < 5; ++j) {
      if (taken[j]) continue;
      if (k-- == 0) {
        order[i] = j;
        taken[j] = true;
        break;
      }
    }
  }
  bool camo = false;
  if (s.camo == 1) camo = true;
  else if (s.camo == 2) camo = percent() < 25;
  else if (s.camo == 3) camo = percent() < 50;
  // Scheme bytes re-drawn above stay inside their tables' rows.
  const int slot = s.slot < 6 ? s.slot : 0;
  for (int e = 0; e < 13; ++e) {
    uint8_t* row = out->row[e];
    // Set before the skips below, so all 13 rows carry the flag. Row 5 gets nothing else, and rows
    // 7..12 add just the marking byte.
    if (camo) row[15] = 1;
    if (e == 5) continue;
    if (e >= 7) {
      row[0] = s.mark;
      continue;
    }
    const uint8_t* src = s.entry[order[agc_slot[slot][e]]];
    const uint8_t* t0 = src;
    const uint8_t* t1 = src + 3;
    const uint8_t* t2 = src + 6;
    // A row names the source triple for each of the three output triples; style 3, for instance,
    // gives first, second, first.
    const uint8_t* pick[5][3] = {{t0, t0, t0}, {t0, t0, t2}, {t0, t1, t1}, {t0, t1, t0}, {t0, t1, t2}};
    const int style = s.style < 5 ? s.style : 4;
    for (int k = 0; k < 3; ++k) std::memcpy(row + 3 * k, pick[style][k], 3);
    // Has to follow the style copy because it replaces those nine bytes; base and joint colours
    // still come from the scheme.
    if (camo) std::memcpy(row, s_CamouflageCol[s.camo_entry & 15], 9);
    std::memcpy(row + 9, s.base, 3);
    std::memcpy(row + 12, s_aJointColor[s.joint < 6 ? s.joint : 0], 3);
  }
}
