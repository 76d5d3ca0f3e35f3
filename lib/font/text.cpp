// Measuring, laying out and drawing text, and the in-text tags.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "lib/font/font.h"
#include "lib/font/font_int.h"

namespace {

using fontlib::form_in_use;
using fontlib::glyph_or_default;
using fontlib::next;
using fontlib::peek;

uint8_t style() { return tqfont_pDefTagMng ? tqfont_pDefTagMng->style : 0; }
bool in_ruby_text() { return (style() & FONT_STYLE_RUBY) == FONT_STYLE_RUBY_TEXT; }
float ruby_line_height() { return tqfont_pDefTagMng ? tqfont_pDefTagMng->ruby.line_height : 0.0f; }

// Reads the next character inside a tag; at the terminator it stays there and gives 0.
uint32_t tag_getc(const uint8_t** cursor) {
  uint32_t c = peek(*cursor);
  if (c) next(cursor);
  return c;
}

// Skips one code unit, never the terminator.
void skip_char(const uint8_t** cursor) {
  const uint8_t* c = *cursor;
  if (fontlib::unit_bytes() == 2) {
    if (c[0] | c[1]) *cursor = c + 2;
  } else if (c[0]) {
    *cursor = c + 1;
  }
}

// Skips up to and including the next ']', or to the terminator.
void skip_through_bracket(const uint8_t** cursor) {
  for (uint32_t c; (c = tag_getc(cursor)) != 0 && c != ']';) {
  }
}

// One hex digit by the class table; -1 for anything else.
int hex_digit(const uint8_t** cursor) {
  uint8_t cls;
  fontlib_001029d0(tag_getc(cursor), &cls);
  return (cls & 0x10) ? -1 : cls & 0x0F;
}

// The value of `pairs` two-digit hex numbers, the first in the low byte; -1 on a non-digit.
int64_t hex_pairs(const uint8_t** cursor, int pairs) {
  int64_t v = 0;
  for (int i = 0; i < pairs; ++i) {
    int hi = hex_digit(cursor);
    if (hi < 0) return -1;
    int lo = hex_digit(cursor);
    if (lo < 0) return -1;
    v |= int64_t{hi * 16 + lo} << (8 * i);
  }
  return v;
}

FontTagFn* find_tag(uint32_t tag) {
  const TagMng* tm = tqfont_pTagMng;
  if (!tm) return nullptr;
  uint32_t n = std::min<uint32_t>(tm->count, FONT_TAG_MAX);
  for (uint32_t i = 0; i < n; ++i)
    if (tm->entry[i].tag == tag) return tm->entry[i].fn.get();
  return nullptr;
}

// Behind a '#': reads the tag character and runs its handler in `mode`. False for "##", which
// stands for one '#'; otherwise *result is the handler's, -33 for an unknown tag, or 0 when the
// text ends behind the '#'.
bool run_tag(const uint8_t** cursor, int mode, int* result) {
  uint32_t t = tag_getc(cursor);
  if (t == '#') return false;
  FontTagFn* fn = t ? find_tag(t) : nullptr;
  *result = !t ? 0 : fn ? fn(cursor, mode) : FONT_ERR_UNKNOWN_TAG;
  return true;
}

// Codes a measure or the drawing loop records and goes on after.
bool goes_on(int r) { return r >= 0 || r == FONT_ERR_NO_GLYPH || r == FONT_ERR_BOX || r == FONT_ERR_UNKNOWN_TAG; }

struct Measured {
  float width = 0, height = 0;
  int lines = 0;
  int bytes = 0;             // from the text start to behind the stopping character
  bool at_stop = false;      // stopped on `stop` rather than the terminator or an error
  int result = 0;
};

Measured measure(float* widths, int widths_cap, const uint8_t* text, uint32_t stop, uint32_t stop2,
                 const float* box) {
  Measured m;
  const DrawState* ds = tqfont_pDrawState;
  const DefTagMng* dt = tqfont_pDefTagMng;
  if (!ds || !tqfont_pStdForm || !text) {
    m.result = FONT_ERR_NO_FONT;
    return m;
  }
  float shear;
  fontlib_00103580(&shear);
  const float pitch = ds->pitch;
  float x = 0, last_spacing = 0;
  int recorded = 0;
  m.height = pitch;
  auto end_line = [&] {
    float w = x - (shear + last_spacing);
    if (widths && m.lines < widths_cap) widths[m.lines] = w;
    ++m.lines;
    m.width = std::max(m.width, w);
  };
  const uint8_t* cur = text;
  for (;;) {
    uint32_t c = next(&cur);
    if (c == 0 || (stop && c == stop && (stop2 == 0 || peek(cur) == stop2))) {
      end_line();
      m.bytes = static_cast<int>(cur - text);
      m.at_stop = c != 0;
      m.result = recorded ? recorded : m.bytes;
      return m;
    }
    if (c == '\n') {
      end_line();
      m.height += pitch;
      if (box && box[3] < box[1] + m.height) {
        m.result = FONT_ERR_BOX;
        return m;
      }
      x = last_spacing = 0;
      continue;
    }
    int r;
    if (c == '#' && run_tag(&cur, 0, &r)) {
      if (r == FONT_ERR_UNKNOWN_TAG) {
        recorded = r;
      } else if (r < 0) {
        m.result = r;
        return m;
      } else {
        x += static_cast<float>(r);
      }
      continue;
    }
    FontGlyph g;
    if (!glyph_or_default(c, &g)) {
      recorded = FONT_ERR_NO_GLYPH;
      continue;
    }
    const StdForm* f = form_in_use();
    bool bold = dt && (dt->style & FONT_STYLE_BOLD);
    float extent = static_cast<float>(std::max(g.lead + g.trail, static_cast<int>(g.width))) * f->xscale +
                   (bold ? 1.0f : 0.0f);
    if (!box || (f->layout & 3) || box[0] + x + extent <= box[2]) {
      x += extent + f->spacing;
    } else {
      // Wrapped: the character that did not fit opens the next line.
      end_line();
      m.height += pitch;
      if (box[3] < box[1] + m.height) recorded = FONT_ERR_BOX;
      x = extent + f->spacing;
    }
    last_spacing = f->spacing;
  }
}

void store(const Measured& m, float* width, float* height) {
  if (width) *width = m.width;
  if (height) *height = m.height;
}

// Draws one glyph with `form` at the pen; *drawn_x is where it went, NaN when it was not drawn.
int draw_glyph(uint32_t code, const StdForm* form, float* drawn_x) {
  *drawn_x = std::numeric_limits<float>::quiet_NaN();
  DrawState* ds = tqfont_pDrawState;
  FontGlyph g;
  if (!glyph_or_default(code, &g)) return FONT_ERR_NO_GLYPH;
  const float w = static_cast<float>(g.width) * form->xscale;
  int result = 0;
  if (ds->x + w > ds->right) {
    if (form->layout & 3) return FONT_ERR_BOX;
    ds->x = ds->line_x;
    ds->y += ds->pitch;
    if (ds->bottom < ds->y + ds->pitch) result = FONT_ERR_BOX;
  }
  GlyphDrawRecord rec;
  rec.page = static_cast<int16_t>(g.page);
  rec.u0 = g.u0;
  rec.v0 = g.v0;
  rec.u1 = g.u1;
  rec.v1 = g.v1;
  rec.left = ds->x - 1.0f / 16.0f;
  rec.top = ds->y - 1.0f / 16.0f;
  rec.right = rec.left + w;
  rec.bottom = rec.top + form->line_height;
  rec.colour = ds->colour;
  *drawn_x = ds->x;
  // A callback that cannot take the glyph (a full packet buffer) drops it; the pen still moves.
  if (FontDrawFn* fn = ds->draw.get()) fn(&rec);
  ds->x += static_cast<float>(g.lead + g.trail) * form->xscale + form->spacing;
  return result;
}

}  // namespace

int fontlib_00102690(uint32_t code, StdForm* form) {
  if (!tqfont_pDrawState || !form) return FONT_ERR_NO_FONT;
  float at;
  return draw_glyph(code, form, &at);
}

int fontlib_00103a20(uint32_t code) {
  DrawState* ds = tqfont_pDrawState;
  if (!ds || !tqfont_pStdForm) return FONT_ERR_NO_FONT;
  const bool ruby_text = in_ruby_text();
  const StdForm* f = form_in_use();
  // Outside ruby text every line keeps the ruby line's height free above it.
  const float lower = ruby_text ? 0.0f : ruby_line_height();
  ds->y += lower;
  float at;
  int r = draw_glyph(code, f, &at);
  // Bold draws the glyph again one pixel right of where the first one went.
  if (!std::isnan(at) && (style() & FONT_STYLE_BOLD)) {
    ds->x = at + 1.0f;
    float again;
    draw_glyph(code, f, &again);
  }
  ds->y -= lower;
  return r;
}

int fontlib_00103ea0(float* width, float* height, float* widths, int widths_cap, const void* text,
                     uint32_t stop, uint32_t stop2, const float* box) {
  Measured m = measure(widths, widths_cap, static_cast<const uint8_t*>(text), stop, stop2, box);
  store(m, width, height);
  return m.result;
}

int fontlib_001034d0(float* width, float* height, float* widths, int widths_cap, const void* text,
                     uint32_t stop, uint32_t stop2, const float* box) {
  if (tqfont_pDrawState && tqfont_pStdForm)
    tqfont_pDrawState->pitch = tqfont_pStdForm->line_height + ruby_line_height();
  return fontlib_00103ea0(width, height, widths, widths_cap, text, stop, stop2, box);
}

int fontlib_00103b80(const void* text, const float* widths, int nwidths) {
  DrawState* ds = tqfont_pDrawState;
  const StdForm* sf = tqfont_pStdForm;
  if (!ds || !sf || !text) return FONT_ERR_NO_FONT;
  const int align = sf->layout & 3;
  const float box_width = ds->right - ds->line_x;
  int line = 0;
  auto line_start = [&] {
    ds->x = ds->line_x;
    if (align && widths && line < nwidths) ds->x += (box_width - widths[line]) / static_cast<float>(align);
  };
  line_start();
  int recorded = 0;
  const uint8_t* cur = static_cast<const uint8_t*>(text);
  for (;;) {
    uint32_t c = next(&cur);
    if (c == 0) return recorded;
    if (c == '\n') {
      ds->y += ds->pitch;
      if (ds->bottom < ds->y + ds->pitch) return FONT_ERR_BOX;
      ++line;
      line_start();
      continue;
    }
    if (c == '\r') continue;
    int r;
    if (c == '#' && run_tag(&cur, 1, &r)) {
      if (r == FONT_ERR_UNKNOWN_TAG) recorded = r;
      else if (r < 0) return r;
      continue;
    }
    if (c == ']' && in_ruby_text()) {
      DefTagMng* dt = tqfont_pDefTagMng;
      dt->style = static_cast<uint8_t>((dt->style & ~FONT_STYLE_RUBY) | FONT_STYLE_RUBY_BASE);
      ds->x = dt->saved_x;
      continue;
    }
    r = fontlib_00103a20(c);
    if (!goes_on(r)) return r;
  }
}

int fontlib_001032a0(int mode, const void* text) {
  DrawState* ds = tqfont_pDrawState;
  const StdForm* sf = tqfont_pStdForm;
  if (!ds || !sf || !text) return FONT_ERR_NO_FONT;
  ds->pitch = sf->line_height + ruby_line_height();
  float widths[FONT_LAYOUT_LINES];
  const auto* t = static_cast<const uint8_t*>(text);
  const bool vcentre = ((sf->layout >> 2) & 3) == 2;
  Measured m;
  if (mode == 0) {
    m = measure(widths, FONT_LAYOUT_LINES, t, 0, 0, nullptr);
    if (!goes_on(m.result)) return m.result;
    float x = (sf->layout & 3) == 2 ? ds->x - m.width / 2.0f : ds->x;
    float y = vcentre ? ds->y - m.height / 2.0f : ds->y;
    fontlib_00102c20(x, y, x + m.width, y + m.height);
  } else {
    // Inside the box set beforehand: lines wrap at its right edge, and a vertically centred
    // text sits in the middle of its height.
    const float box[4] = {ds->line_x, ds->top, ds->right, ds->bottom};
    m = measure(widths, FONT_LAYOUT_LINES, t, 0, 0, box);
    if (!goes_on(m.result)) return m.result;
    ds->x = ds->line_x;
    ds->y = vcentre ? ds->top + ((ds->bottom - ds->top) - m.height) / 2.0f : ds->top;
  }
  return fontlib_00103b80(text, widths, std::min(m.lines, static_cast<int>(FONT_LAYOUT_LINES)));
}

// ---- tags ----

int fontlib_00103670(int bits) {
  TagMng* tm = tqfont_pTagMng;
  if (!tm) return FONT_ERR_TAGS_FULL;
  const struct {
    int bit;
    uint32_t tag;
    FontTagFn* fn;
  } order[] = {{1, 'r', fontlib_001043f0}, {2, 'c', fontlib_001047d0}, {4, 'a', fontlib_00104630},
               {8, 'b', fontlib_001043b0}, {1, 'i', fontlib_00104370}};
  // The entry that fills the table is still registered; the caller learns that it is full.
  for (const auto& o : order) {
    if (!(bits & o.bit)) continue;
    if (tm->count >= FONT_TAG_MAX) return FONT_ERR_TAGS_FULL;
    tm->entry[tm->count].tag = o.tag;
    tm->entry[tm->count].fn = o.fn;
    if (++tm->count >= FONT_TAG_MAX) return FONT_ERR_TAGS_FULL;
  }
  return 0;
}

int fontlib_001043f0(const uint8_t** cursor, int mode) {
  DefTagMng* dt = tqfont_pDefTagMng;
  DrawState* ds = tqfont_pDrawState;
  if (!dt || !ds) return 0;
  if (dt->style & FONT_STYLE_RUBY) {
    dt->style &= static_cast<uint8_t>(~FONT_STYLE_RUBY);
    return 0;
  }
  skip_char(cursor);
  if (mode == 0) {
    skip_through_bracket(cursor);
    dt->style |= FONT_STYLE_RUBY_BASE;
    return 0;
  }
  dt->style |= FONT_STYLE_RUBY_TEXT;
  dt->saved_x = ds->x;
  // Measuring runs the tags in the ruby and base text; what they toggle is put back after.
  uint8_t style_bytes[4];
  uint32_t colours[4];
  std::memcpy(style_bytes, &dt->style, 4);
  std::memcpy(colours, ds->colour, sizeof colours);
  Measured ruby = measure(nullptr, 0, *cursor, ']', 0, nullptr);
  Measured base;
  if (goes_on(ruby.result) && ruby.at_stop) {
    dt->style &= static_cast<uint8_t>(~FONT_STYLE_RUBY);
    base = measure(nullptr, 0, *cursor + ruby.bytes, '#', 'r', nullptr);
  }
  std::memcpy(&dt->style, style_bytes, 4);
  std::memcpy(ds->colour, colours, sizeof colours);
  if (!goes_on(ruby.result)) return ruby.result;
  if (!goes_on(base.result)) return base.result;
  if (dt->ruby.layout & 3) ds->x = dt->saved_x + (base.width - ruby.width) / 2.0f;
  return 0;
}

int fontlib_001047d0(const uint8_t** cursor, int mode) {
  DefTagMng* dt = tqfont_pDefTagMng;
  DrawState* ds = tqfont_pDrawState;
  if (!dt || !ds) return 0;
  const uint32_t mask = dt->mask;
  if (dt->style & FONT_STYLE_COLOUR) {
    if (mode == 1)
      for (int i = 0; i < 4; ++i) ds->colour[i] = (ds->colour[i] & ~mask) | (dt->saved_colour[i] & mask);
  } else {
    skip_char(cursor);
    if (mode == 1) {
      std::memcpy(dt->saved_colour, ds->colour, sizeof dt->saved_colour);
      int64_t rgb = hex_pairs(cursor, 3);
      if (rgb < 0) return FONT_ERR_HEX;
      for (uint32_t& c : ds->colour) c = (static_cast<uint32_t>(rgb) & mask) | (c & ~mask);
    }
    skip_through_bracket(cursor);
  }
  dt->style ^= FONT_STYLE_COLOUR;
  return 0;
}

int fontlib_00104630(const uint8_t** cursor, int mode) {
  DefTagMng* dt = tqfont_pDefTagMng;
  DrawState* ds = tqfont_pDrawState;
  if (!dt || !ds) return 0;
  const uint32_t mask = dt->mask;
  if (dt->style & FONT_STYLE_ALPHA) {
    if (mode == 1)
      for (int i = 0; i < 4; ++i) ds->colour[i] = (ds->colour[i] & mask) | (dt->saved_colour[i] & ~mask);
  } else {
    skip_char(cursor);
    if (mode == 1) {
      int64_t a = hex_pairs(cursor, 1);
      if (a < 0) return FONT_ERR_HEX;
      uint32_t alpha = (static_cast<uint32_t>(a) & ~(mask >> 24) & 0xFF) << 24;
      for (uint32_t& c : ds->colour) c = alpha | (c & mask);
    }
    skip_through_bracket(cursor);
  }
  dt->style ^= FONT_STYLE_ALPHA;
  return 0;
}

int fontlib_001043b0(const uint8_t**, int) {
  if (tqfont_pDefTagMng) tqfont_pDefTagMng->style ^= FONT_STYLE_BOLD;
  return 0;
}

int fontlib_00104370(const uint8_t**, int) {
  if (tqfont_pDefTagMng) tqfont_pDefTagMng->style ^= FONT_STYLE_ITALIC;
  return 0;
}
