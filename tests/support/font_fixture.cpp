/*
 * Builds a font image in low memory and records what the font library asks to be drawn. The
 * constructor writes a 32-byte header, a table of code ranges and a table of glyphs, and index()
 * walks the same ranges to find a code's glyph again. The draw callback appends to one
 * process-wide list, which keeps its contents until it is cleared.
 */
#include "tests/support/font_fixture.h"

#include <cstring>

#include "runtime/plat/lowmem.h"

namespace {

template <class T>
void put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

struct RangeSpec {
  uint32_t first, last;
};

std::vector<RangeSpec> ranges(bool with_question) {
  return {{0x20, with_question ? 0x3Fu : 0x3Eu}, {'A', 'Z'}, {0x8140, 0x8142}};
}

constexpr uint32_t kHeader = 32;

}  // namespace

FontFixture::FontFixture(uint8_t encoding, bool with_question) : with_question_(with_question) {
  const auto rs = ranges(with_question);
  uint32_t glyphs = 0;
  for (const auto& r : rs) glyphs += r.last - r.first + 1;
  const uint32_t range_ofs = kHeader, glyph_ofs = range_ofs + 12 * static_cast<uint32_t>(rs.size());
  // With '?' there are 32 + 26 + 3 = 61 glyphs: the glyph table starts at 32 + 12 * 3 = 68 and the
  // image takes 68 + 24 * 61 = 1532 bytes.
  size_ = glyph_ofs + 24 * glyphs;
  alloc_ = size_;
  data_ = static_cast<uint8_t*>(plat_low_alloc(alloc_));
  put<int16_t>(data_ + FONT_HDR_LINE_HEIGHT, kLineHeight);
  put<int16_t>(data_ + FONT_HDR_RANGES, static_cast<int16_t>(rs.size()));
  put<uint32_t>(data_ + FONT_HDR_RANGE_OFS, range_ofs);
  put<uint32_t>(data_ + FONT_HDR_GLYPH_OFS, glyph_ofs);
  data_[FONT_HDR_ENCODING] = encoding;
  uint32_t g = 0;
  for (size_t i = 0; i < rs.size(); ++i) {
    uint8_t* r = data_ + range_ofs + 12 * i;
    put(r, rs[i].first);
    put(r + 4, rs[i].last);
    // Table index of the range's first glyph: 0, 32 and 58 when '?' is included.
    put(r + 8, g);
    for (uint32_t code = rs[i].first; code <= rs[i].last; ++code, ++g) {
      FontGlyph gl{};
      gl.lead = 1, gl.width = 8, gl.trail = 7, gl.page = 0;
      if (code == 'A') gl.lead = 2, gl.width = 8, gl.trail = 8;
      if (code == 'B') gl.lead = 1, gl.width = 12, gl.trail = 8;
      if (code == '?') gl.lead = 1, gl.width = 6, gl.trail = 5;
      if (code == 'Z') gl.page = 40;
      if (code >= 0x8140) gl.lead = 0, gl.width = 16, gl.trail = 16, gl.page = 1;
      gl.u0 = static_cast<float>(g) / 64.0f;
      gl.v0 = static_cast<float>(gl.page) / 4.0f;
      gl.u1 = gl.u0 + 1.0f / 64.0f;
      gl.v1 = gl.v0 + 0.25f;
      std::memcpy(data_ + glyph_ofs + 24 * g, &gl, sizeof gl);
    }
  }
}

FontFixture::~FontFixture() { plat_low_free(data_, alloc_); }

uint32_t FontFixture::glyph_ofs() const {
  uint32_t v;
  std::memcpy(&v, data_ + FONT_HDR_GLYPH_OFS, 4);
  return v;
}

// 'B' is 32 + 1 = 33 with '?' in the first range, and 32 without it.
int FontFixture::index(uint32_t code) const {
  int base = 0;
  for (const auto& r : ranges(with_question_)) {
    if (code >= r.first && code <= r.last) return base + static_cast<int>(code - r.first);
    base += static_cast<int>(r.last - r.first + 1);
  }
  return -1;
}

FontContext::FontContext() : mem_(plat_low_alloc(font_context_size(16))) {}
FontContext::~FontContext() { plat_low_free(mem_, font_context_size(16)); }

std::vector<CapturedGlyph>& font_captured() {
  static std::vector<CapturedGlyph> v;
  return v;
}

void font_capture_clear() { font_captured().clear(); }

int font_capture_draw(const GlyphDrawRecord* rec) {
  CapturedGlyph c{};
  c.rec = *rec;
  // The record only refers to its colour, so the four words are copied now, while the call is
  // running.
  std::memcpy(c.colour, rec->colour.get(), sizeof c.colour);
  fontlib_00103580(&c.shear);
  font_captured().push_back(c);
  return 0;
}
