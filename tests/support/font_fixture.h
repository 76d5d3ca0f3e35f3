// A synthetic font for the font library: three code ranges with gaps between them, glyphs with
// their own lead, width and trail on two pages, for byte or 16-bit text; a font context in low
// memory; and a draw callback that captures every glyph draw record.
#pragma once
#include <cstdint>
#include <vector>

#include "lib/font/font.h"

// Ranges: 0x20-0x3F (0x20-0x3E without '?'), 'A'-'Z' and 0x8140-0x8142; codes 0x40 '@' and
// 0x5B-0x813F lie in the gaps. Every glyph has lead 1, width 8, trail 7 (advance 8), except
// 'A': lead 2, width 8, trail 8 (advance 10, extent 10);
// 'B': lead 1, width 12, trail 8 (advance 9, extent 12);
// '?': lead 1, width 6, trail 5 (advance 6);
// 'Z': on page 40, outside the context's slots;
// 0x8140-0x8142: lead 0, width 16, trail 16, on page 1.
// Line height 16. Glyph i has u0 = i / 64 and v0 = page / 4.
class FontFixture {
 public:
  static constexpr uint32_t kLineHeight = 16;

  explicit FontFixture(uint8_t encoding = 0, bool with_question = true);
  ~FontFixture();
  FontFixture(const FontFixture&) = delete;
  FontFixture& operator=(const FontFixture&) = delete;

  const uint8_t* data() const { return data_; }
  uint8_t* mutable_data() { return data_; }
  // Offset of the glyph table.
  uint32_t glyph_ofs() const;
  uint32_t size() const { return size_; }
  // Index of a code's glyph record in the table, -1 for none.
  int index(uint32_t code) const;
  // The u0 a code's glyph is drawn with.
  float u0(uint32_t code) const { return static_cast<float>(index(code)) / 64.0f; }

 private:
  uint8_t* data_;
  uint32_t size_;
  uint32_t alloc_;
  bool with_question_;
};

// A 428-byte context (16 page slots) in low memory.
class FontContext {
 public:
  FontContext();
  ~FontContext();
  FontContext(const FontContext&) = delete;
  FontContext& operator=(const FontContext&) = delete;
  void* get() const { return mem_; }

 private:
  void* mem_;
};

struct CapturedGlyph {
  GlyphDrawRecord rec;
  uint32_t colour[4];
  float shear;  // the italic shear the callback would apply
};

// Draw callback that appends to font_captured(); font_capture_clear() empties it.
int font_capture_draw(const GlyphDrawRecord* rec);
std::vector<CapturedGlyph>& font_captured();
void font_capture_clear();
