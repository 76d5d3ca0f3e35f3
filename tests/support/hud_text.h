// Texts of the HUD alphabet font read back from the frame's draw records: a test font whose
// entry e lies at u = 4 e (v 100 for the first table, 120 for the second, 8 x 8) and the runs of
// its glyph sprites, in HUD pixels of a window set with GSX_SetWindowSize(0, 0, 4, 4).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/gfx/libgs.h"
#include "src/stat/numdraw.h"

inline void hud_text_font() {
  for (int t = 0; t < 2; ++t)
    for (int e = 0; e < ABC_GLYPHS; ++e) {
      uint8_t* g = s_tblAbcStrToUvwh__S__src_stat_numdraw[t][e];
      g[0] = uint8_t(4 * e), g[1] = uint8_t(100 + 20 * t), g[2] = 8, g[3] = 8;
    }
  GSX_SetWindowSize(0, 0, 4, 4);
}

// One sprite of the frame so far in HUD pixels (window and offsets at zero) and whole texels; its
// colour is the second vertex's.
struct HudSprite {
  int x, y, x1, y1, u, v, u1, v1;
  int r, g, b, a;
  int w() const { return x1 - x; }
  int h() const { return y1 - y; }
};

inline std::vector<HudSprite> hud_sprites() {
  const RqRecList* l = yrbo_rq()->rec;
  const auto* h = reinterpret_cast<const RqRecHeader*>(l->headers.data);
  const auto* v = reinterpret_cast<const RqVert*>(l->verts.data);
  std::vector<HudSprite> out;
  for (uint32_t i = 0; i < l->count; ++i) {
    if (h[i].type != RQ_REC_DRAW || h[i].cls != RQ_CLS_SPRITE) continue;
    for (uint32_t k = 0; k + 1 < h[i].nverts; k += 2) {
      const RqVert& a = v[h[i].first_vert + k];
      const RqVert& b = v[h[i].first_vert + k + 1];
      out.push_back({(a.x - 0x8000) / 16, (a.y - 0x8000) / 16, (b.x - 0x8000) / 16, (b.y - 0x8000) / 16, a.u / 16,
                     a.v / 16, b.u / 16, b.v / 16, b.r, b.g, b.b, b.a});
    }
  }
  return out;
}

struct HudText {
  int x, y;
  std::string text;
  uint32_t rgba;  // red lowest
  // "x y TEXT"
  std::string placed() const { return std::to_string(x) + " " + std::to_string(y) + " " + text; }
};

// Runs of adjoining glyph sprites of the frame so far, from `first_record` on.
inline std::vector<HudText> hud_texts(uint32_t first_record = 0) {
  const RqRecList* l = yrbo_rq()->rec;
  const auto* h = reinterpret_cast<const RqRecHeader*>(l->headers.data);
  const auto* v = reinterpret_cast<const RqVert*>(l->verts.data);
  std::vector<HudText> out;
  int endX = 0x7FFFFFFF, atY = 0;
  for (uint32_t i = first_record; i < l->count; ++i) {
    if (h[i].type != RQ_REC_DRAW || h[i].cls != RQ_CLS_SPRITE) continue;
    for (uint32_t k = 0; k + 1 < h[i].nverts; k += 2) {
      const RqVert& a = v[h[i].first_vert + k];
      const RqVert& b = v[h[i].first_vert + k + 1];
      const int tv = a.v / 16, e = a.u / 64;
      if ((tv != 100 && tv != 120) || a.u % 64 != 0) continue;
      const int x = (a.x - 0x8000) / 16, y = (a.y - 0x8000) / 16;
      const char c = e < 26 ? char('A' + e) : e < 36 ? char('0' + e - 26) : e == ABC_SPACE ? ' ' : '?';
      if (out.empty() || x != endX || y != atY)
        out.push_back({x, y, "", uint32_t(b.r) | uint32_t(b.g) << 8 | uint32_t(b.b) << 16 | uint32_t(b.a) << 24});
      out.back().text += c;
      endX = (b.x - 0x8000) / 16;
      atY = y;
    }
  }
  return out;
}
