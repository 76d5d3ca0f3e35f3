// The font context, its selection, the font and its pages, glyph lookup, the text readers and
// the layout state and colours.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "lib/font/font.h"
#include "lib/font/font_int.h"

// These six pointers are the current selection, and the functions below work through them rather
// than taking a context. A partial selection moves the first ones and leaves the rest on the
// context they had.
FontData* tqfont_pFontData;
DrawState* tqfont_pDrawState;
StdForm* tqfont_pStdForm;
DefTagMng* tqfont_pDefTagMng;
TagMng* tqfont_pTagMng;
Ps2Info* tqfont_pPs2Info;
// For each byte, the low four bits hold its value as a hex digit, or kClassNone is set; kClassLead
// marks the first byte of a two-byte code. fontlib_00103130 has to fill the table before the byte
// readers can recognise lead bytes.
uint8_t tqfont_charclass[256];
// By a byte's high nibble: sequence length, 1 for a stray continuation byte, 4 not supported.
const uint8_t tqfont_utf8_class[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 4};

namespace {

enum : uint8_t { kClassNone = 0x10, kClassLead = 0x20 };
constexpr uint32_t kDefaultChar = '?';
constexpr uint32_t kDefaultColour = 0x7F7F7F7F;

// Copies the value out, so it may lie at an address that is not aligned for its type.
template <class T>
T rd(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The pieces of a context, laid out one after the other behind its page table.
struct Pieces {
  FontData* fd;
  DrawState* ds;
  StdForm* sf;
  DefTagMng* dt;
  TagMng* tm;
  Ps2Info* pi;
};

// Finds the pieces from the page count stored in the context, so that count must be set first:
// with 3 pages the DrawState starts 12 bytes after the FontData. The pointers are computed whether
// or not the context has room for the later pieces; a caller may use just those its context was
// sized and initialised for.
Pieces pieces(void* ctx) {
  if (!ctx) return {};
  auto* b = static_cast<uint8_t*>(ctx);
  auto* fd = reinterpret_cast<FontData*>(b);
  b += sizeof(FontData) + 4 * static_cast<size_t>(fd->pages);
  auto* ds = reinterpret_cast<DrawState*>(b);
  auto* sf = reinterpret_cast<StdForm*>(b + sizeof(DrawState));
  auto* dt = reinterpret_cast<DefTagMng*>(reinterpret_cast<uint8_t*>(sf) + sizeof(StdForm));
  auto* tm = reinterpret_cast<TagMng*>(reinterpret_cast<uint8_t*>(dt) + sizeof(DefTagMng));
  auto* pi = reinterpret_cast<Ps2Info*>(reinterpret_cast<uint8_t*>(tm) + sizeof(TagMng));
  return {fd, ds, sf, dt, tm, pi};
}

// The table starts right behind the FontData, with 4 bytes a slot. Callers must check that a
// context is selected and that the slot is below its page count.
gptr<const uint8_t>* page_table() {
  return reinterpret_cast<gptr<const uint8_t>*>(tqfont_pFontData + 1);
}

const uint8_t* cur_font() { return tqfont_pFontData ? tqfont_pFontData->font.get() : nullptr; }

float font_line_height(const uint8_t* font) {
  return static_cast<float>(rd<int16_t>(font + FONT_HDR_LINE_HEIGHT));
}

// A nonzero encoding byte selects the two-byte readers. Without a font the byte readers are set,
// the same ones that fontlib::next and fontlib::peek fall back to.
void choose_readers(DrawState* ds, const uint8_t* font) {
  if (!ds) return;
  bool wide = font && font[FONT_HDR_ENCODING] != 0;
  ds->next = wide ? fontlib_00103110 : fontlib_001030a0;
  ds->peek = wide ? fontlib_00103090 : fontlib_00103040;
}

// Returns the former FontData pointer, which is also the start of its context, so a caller can
// pass it back later to restore the selection. A null context clears the pointers of the wanted
// pieces.
void* select(void* ctx, int pieces_wanted) {
  void* prev = tqfont_pFontData;
  Pieces p = pieces(ctx);
  tqfont_pFontData = p.fd;
  if (pieces_wanted >= 2) {
    tqfont_pDrawState = p.ds;
    tqfont_pStdForm = p.sf;
  }
  if (pieces_wanted >= 3) {
    tqfont_pDefTagMng = p.dt;
    tqfont_pTagMng = p.tm;
  }
  if (pieces_wanted >= 4) tqfont_pPs2Info = p.pi;
  return prev;
}

}  // namespace

// ---- size helpers ----

int fontlib_00100760(int flags, int n) {
  // The three size helpers count different pieces, so a caller adds them up. Flags of 1 make all
  // three return a size, 2 the last two, and 4 just the last.
  return (flags & 1) ? static_cast<int>(sizeof(FontData)) + 4 * n : 0;
}
int fontlib_00103020(int flags) {
  return (flags & 3) ? static_cast<int>(sizeof(DrawState) + sizeof(StdForm)) : 0;
}
int fontlib_00103a00(int flags) {
  return (flags & 7) ? static_cast<int>(sizeof(DefTagMng) + sizeof(TagMng)) : 0;
}

// ---- initialisation and selection ----

int fontlib_001006b0(void* ctx, const void* font, uint32_t font_size, int n) {
  if (!ctx) return FONT_ERR_NO_FONT_GIVEN;
  if (n < 0) n = 0;
  auto* fd = static_cast<FontData*>(ctx);
  // Clears the header and the page slots together, which is why the page count is stored after
  // this step.
  std::memset(fd, 0, sizeof(FontData) + 4 * static_cast<size_t>(n));
  fd->pages = static_cast<uint32_t>(n);
  // Must come before the font is set, because fontlib_00100650 works on the selected context. If
  // it refuses the font, the context stays selected without one and glyph lookups find nothing.
  tqfont_pFontData = fd;
  return fontlib_00100650(font, font_size);
}

// Each larger initialiser runs the next smaller one first and then sets up its own pieces. A font
// error is kept in r while the setup goes on, so a font can still be given later.
int fontlib_00102e10(void* ctx, const void* font, uint32_t font_size, int n) {
  int r = fontlib_001006b0(ctx, font, font_size, n);
  if (!ctx) return r;
  Pieces p = pieces(ctx);
  tqfont_pDrawState = p.ds;
  tqfont_pStdForm = p.sf;
  std::memset(p.ds, 0, sizeof(DrawState));
  for (uint32_t& c : p.ds->colour) c = kDefaultColour;
  p.ds->def_char = kDefaultChar;
  std::memset(p.sf, 0, sizeof(StdForm));
  p.sf->xscale = p.sf->yscale = 1.0f;
  // The plain font height is right here because the scale is 1 and the line spacing has just been
  // cleared.
  if (const uint8_t* f = cur_font()) p.sf->line_height = font_line_height(f);
  fontlib_00103130();
  choose_readers(p.ds, cur_font());
  return r;
}

int fontlib_001038b0(void* ctx, const void* font, uint32_t font_size, int n) {
  int r = fontlib_00102e10(ctx, font, font_size, n);
  if (!ctx) return r;
  Pieces p = pieces(ctx);
  tqfont_pDefTagMng = p.dt;
  tqfont_pTagMng = p.tm;
  std::memset(p.dt, 0, sizeof(DefTagMng));
  p.dt->mask = 0x00FFFFFF;
  p.dt->shear = 3.0f;
  // Both are zero after the clear. This agrees with the formula in fontlib_00102bc0, since the
  // ruby form's scale is zero as well.
  p.dt->ruby.line_height = p.dt->ruby.line_spacing;
  std::memset(p.tm, 0, sizeof(TagMng));
  return r;
}

// Returns 0 even when the font was refused; fontlib_00102cd0 and fontlib_001005e0 then give
// FONT_ERR_NO_FONT for the new context.
int fontlib_001007f0(void* ctx, const void* font, uint32_t font_size, int n) {
  fontlib_001038b0(ctx, font, font_size, n);
  if (!ctx) return 0;
  Pieces p = pieces(ctx);
  tqfont_pPs2Info = p.pi;
  std::memset(static_cast<void*>(p.pi), 0, FONT_PS2INFO_SIZE);
  // Has to follow the inner initialisers, which clear the DrawState and would wipe the draw
  // function.
  p.ds->draw = fontlib_00100b40;
  return 0;
}

// Also picks the readers again from the context's font. The three smaller selectors below leave
// the readers as the context has them.
void* fontlib_00100780(void* ctx) {
  void* prev = select(ctx, 4);
  fontlib_00102cd0();
  return prev;
}
void* fontlib_00103840(void* ctx) { return select(ctx, 3); }
void* fontlib_00102d60(void* ctx) { return select(ctx, 2); }
void* fontlib_001006a0(void* ctx) { return select(ctx, 1); }

void fontlib_00103130() {
  // 'A' and 'a' both give 10, 'G' gives 0x10 and 0x83 gives 0x30. Bytes 0xA0 to 0xDF are not lead
  // bytes, in the manner of Shift-JIS, where the single-byte katakana lie there.
  for (int i = 0; i < 256; ++i) {
    uint8_t c = kClassNone;
    if (i >= '0' && i <= '9') c = static_cast<uint8_t>(i - '0');
    else if (i >= 'A' && i <= 'F') c = static_cast<uint8_t>(i - 'A' + 10);
    else if (i >= 'a' && i <= 'f') c = static_cast<uint8_t>(i - 'a' + 10);
    if ((i >= 0x80 && i <= 0x9F) || i >= 0xE0) c |= kClassLead;
    tqfont_charclass[i] = c;
  }
}

// Drops the whole selection and rebuilds the class table. The contexts themselves are neither
// cleared nor freed.
void fontlib_reset() {
  select(nullptr, 4);
  fontlib_00103130();
}

// ---- font and pages ----

int fontlib_00100650(const void* font, uint32_t font_size) {
  FontData* fd = tqfont_pFontData;
  // A refused font leaves the one set before in place.
  if (!fd || !font || font_size < FONT_HDR_SIZE) return FONT_ERR_NO_FONT_GIVEN;
  auto* f = static_cast<const uint8_t*>(font);
  // The font block is not copied, so it must outlive its use through this context. The readers and
  // the form's line height are not updated here: after a change of font, call fontlib_00102cd0 for
  // the readers and fontlib_00102bc0 for the height.
  fd->font = f;
  fd->font_size = font_size;
  uint32_t ro = rd<uint32_t>(f + FONT_HDR_RANGE_OFS), go = rd<uint32_t>(f + FONT_HDR_GLYPH_OFS);
  // An offset outside the block gives a null table, which glyph_offset treats as having no glyphs.
  // This checks just the start of each table; glyph_offset checks the ends.
  fd->ranges = ro < font_size ? reinterpret_cast<const FontRange*>(f + ro) : nullptr;
  fd->glyphs = go < font_size ? reinterpret_cast<const FontGlyph*>(f + go) : nullptr;
  return 0;
}

int fontlib_00102cd0() {
  const uint8_t* f = cur_font();
  if (!f) return FONT_ERR_NO_FONT;
  choose_readers(tqfont_pDrawState, f);
  return 0;
}

void fontlib_00100630(int slot, const void* page) {
  // The negative test comes first, so the cast to unsigned is exact. A slot outside 0 to pages - 1
  // is ignored.
  if (!tqfont_pFontData || slot < 0 || static_cast<uint32_t>(slot) >= tqfont_pFontData->pages) return;
  page_table()[slot] = static_cast<const uint8_t*>(page);
}

const void* fontlib_00100610(int slot) {
  if (!tqfont_pFontData || slot < 0 || static_cast<uint32_t>(slot) >= tqfont_pFontData->pages)
    return nullptr;
  return page_table()[slot].get();
}

int fontlib_001004c0() { return tqfont_pFontData ? static_cast<int>(tqfont_pFontData->pages) : 0; }

int fontlib_00100590(float* height) {
  const uint8_t* f = cur_font();
  if (!f) return FONT_ERR_NO_FONT;
  if (height) *height = font_line_height(f);
  return 0;
}

int fontlib_001005e0() {
  const uint8_t* f = cur_font();
  return f ? static_cast<int>(f[FONT_HDR_ENCODING]) : static_cast<int>(FONT_ERR_NO_FONT);
}

namespace {

// Binary search over the ranges inside the block; the glyph record's offset, or -1.
int64_t glyph_offset(uint32_t code) {
  const FontData* fd = tqfont_pFontData;
  const uint8_t* f = cur_font();
  if (!f || !fd->ranges || !fd->glyphs) return -1;
  const uint64_t size = fd->font_size;
  // Turns the stored table addresses back into offsets, so that the bounds can be checked against
  // the block size.
  const uint32_t ro = fd->ranges.addr - fd->font.addr;
  const uint32_t go = fd->glyphs.addr - fd->font.addr;
  int64_t count = rd<int16_t>(f + FONT_HDR_RANGES);
  // Limits the header's count to the ranges that fit in the block. A zero or negative count makes
  // hi negative, and the loop is skipped.
  count = std::min<int64_t>(count, static_cast<int64_t>((size - ro) / sizeof(FontRange)));
  int64_t lo = 0, hi = count - 1;
  // The ranges must be sorted by code and must not overlap, or the search can miss a code that is
  // present.
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    const uint8_t* r = f + ro + mid * sizeof(FontRange);
    uint32_t first = rd<uint32_t>(r), last = rd<uint32_t>(r + 4);
    if (last < code) {
      lo = mid + 1;
    } else if (first > code) {
      hi = mid - 1;
    } else {
      // A range of 0x41 to 0x5A whose first glyph is 10 puts code 0x43 at glyph 12. The sum is
      // done in 64 bits, so it cannot wrap and slip past the size check.
      uint64_t index = uint64_t{rd<uint32_t>(r + 8)} + (code - first);
      uint64_t at = go + index * sizeof(FontGlyph);
      if (at + sizeof(FontGlyph) > size) return -1;
      // A glyph on a page the context has no slot for counts as missing, so a context made with 0
      // pages finds no glyphs.
      if (rd<uint16_t>(f + at + offsetof(FontGlyph, page)) >= fd->pages) return -1;
      return static_cast<int64_t>(at);
    }
  }
  return -1;
}

// A code without a glyph takes the default character's.
int64_t glyph_offset_or_default(uint32_t code) {
  int64_t at = glyph_offset(code);
  // The default character is tried once. If it has no glyph either, or no DrawState is selected,
  // the result stays negative.
  if (at < 0 && tqfont_pDrawState) at = glyph_offset(tqfont_pDrawState->def_char);
  return at;
}

}  // namespace

// The result points into the caller's font block and lasts as long as that does; glyph_or_default
// copies the record instead.
const FontGlyph* fontlib_001004d0(uint32_t code) {
  int64_t at = glyph_offset_or_default(code);
  return at < 0 ? nullptr : reinterpret_cast<const FontGlyph*>(cur_font() + at);
}

int fontlib_001029d0(uint32_t code, uint8_t* cls) {
  // The class table covers single bytes, so a code above 255 is reported as no hex digit and no
  // lead byte.
  if (cls) *cls = code > 255 ? static_cast<uint8_t>(kClassNone) : tqfont_charclass[code];
  return 0;
}

namespace fontlib {

bool glyph_or_default(uint32_t code, FontGlyph* g) {
  int64_t at = glyph_offset_or_default(code);
  if (at < 0) return false;
  std::memcpy(g, cur_font() + at, sizeof *g);
  return true;
}

int unit_bytes() {
  // This is the size of one unit, not of one character: in byte text a lead byte and its follower
  // take two units.
  const uint8_t* f = cur_font();
  return f && f[FONT_HDR_ENCODING] ? 2 : 1;
}

uint32_t next(const uint8_t** cursor) {
  // Falls back to the byte reader when no DrawState is selected or its reader is not set.
  FontReadNext* fn = tqfont_pDrawState ? tqfont_pDrawState->next.get() : nullptr;
  return fn ? fn(cursor) : fontlib_001030a0(cursor);
}

uint32_t peek(const uint8_t* cursor) {
  FontReadPeek* fn = tqfont_pDrawState ? tqfont_pDrawState->peek.get() : nullptr;
  return fn ? fn(cursor) : fontlib_00103040(cursor);
}

StdForm* form_in_use() {
  const DefTagMng* dt = tqfont_pDefTagMng;
  // The style bits are compared under the whole mask, so the ruby form is chosen for that one ruby
  // state and the standard form for any other. The result is null if that form is needed and none
  // is selected.
  if (dt && (dt->style & FONT_STYLE_RUBY) == FONT_STYLE_RUBY_TEXT) return &tqfont_pDefTagMng->ruby;
  return tqfont_pStdForm;
}

}  // namespace fontlib

// ---- readers ----

// Byte text: a lead byte and the byte after it form one code. A lead byte cut by the terminator
// ends the text there.
uint32_t fontlib_00103040(const uint8_t* cursor) {
  uint32_t b = cursor[0];
  if (!(tqfont_charclass[b] & kClassLead)) return b;
  uint32_t b2 = cursor[1];
  // The bytes 0x83 0x41 give the code 0x8341, while 0x41 on its own gives 0x41.
  return b2 ? (b << 8 | b2) : 0;
}

uint32_t fontlib_001030a0(const uint8_t** cursor) {
  // The cursor moves past a terminator too, so a caller that gets 0 must stop reading.
  const uint8_t* c = *cursor;
  uint32_t code = fontlib_00103040(c);
  *cursor = c + ((tqfont_charclass[c[0]] & kClassLead) ? 2 : 1);
  return code;
}

uint32_t fontlib_00103090(const uint8_t* cursor) { return rd<uint16_t>(cursor); }

uint32_t fontlib_00103110(const uint8_t** cursor) {
  uint32_t code = rd<uint16_t>(*cursor);
  *cursor += 2;
  return code;
}

uint32_t fontlib_00102670(const uint8_t** cursor) { return fontlib::next(cursor); }
uint32_t fontlib_00102680(const uint8_t* cursor) { return fontlib::peek(cursor); }

// ---- layout state ----

void fontlib_00102c60(int flags, float x, float y) {
  DrawState* ds = tqfont_pDrawState;
  if (!ds) return;
  // Bit 0 makes the values relative to the pen, and bits 1 and 2 choose which coordinates are
  // stored. With the pen at x = 10, flags of 3 and x = 5 move it to 15 and leave y alone; flags of
  // 1 store nothing.
  if (flags & 1) {
    x += ds->x;
    y += ds->y;
  }
  if (flags & 2) ds->x = x;
  if (flags & 4) ds->y = y;
}

void fontlib_00102990(float* x, float* y) {
  DrawState* ds = tqfont_pDrawState;
  if (!ds) return;
  if (x) *x = ds->x;
  if (y) *y = ds->y;
}

void fontlib_00102c20(float x, float y, float right, float bottom) {
  DrawState* ds = tqfont_pDrawState;
  if (!ds) return;
  // The pen starts at the top left of the box. line_x and top keep that corner, as
  // fontlib_00102c60 moves just x and y.
  ds->x = ds->line_x = x;
  ds->y = ds->top = y;
  ds->right = right;
  ds->bottom = bottom;
}

void fontlib_00102a00(float pitch) {
  if (tqfont_pDrawState) tqfont_pDrawState->pitch = pitch;
}

void fontlib_001028b0(float* pitch) {
  if (tqfont_pDrawState && pitch) *pitch = tqfont_pDrawState->pitch;
}

void fontlib_00102bc0(float xscale, float yscale) {
  StdForm* sf = tqfont_pStdForm;
  if (!sf) return;
  sf->xscale = xscale;
  sf->yscale = yscale;
  // A font height of 20 at a scale of 1.5 with a spacing of 2 gives 32. Without a font the scales
  // are stored and the old height stays.
  if (const uint8_t* f = cur_font()) sf->line_height = font_line_height(f) * yscale + sf->line_spacing;
}

void fontlib_00102950(float* xscale, float* yscale) {
  const StdForm* sf = tqfont_pStdForm;
  if (!sf) return;
  if (xscale) *xscale = sf->xscale;
  if (yscale) *yscale = sf->yscale;
}

void fontlib_00102890(float* height) {
  if (tqfont_pStdForm && height) *height = tqfont_pStdForm->line_height;
}

void fontlib_00102b60(int mode) {
  StdForm* sf = tqfont_pStdForm;
  // Bits 4 to 7 of mode become the low half of layout, and the upper half is kept. A mode of 0x60
  // stores 6, which fontlib_00102910 reads back as horizontal 2 and vertical 1.
  if (sf) sf->layout = static_cast<uint8_t>((sf->layout & 0xF0) | ((mode >> 4) & 0x0F));
}

void fontlib_00102910(int* horizontal, int* vertical) {
  const StdForm* sf = tqfont_pStdForm;
  if (!sf) return;
  if (horizontal) *horizontal = sf->layout & 3;
  if (vertical) *vertical = (sf->layout >> 2) & 3;
}

void fontlib_00103640(int mode) {
  DefTagMng* dt = tqfont_pDefTagMng;
  // Here the alignment comes from bits 0 and 1 of mode, not from bits 4 and up as in
  // fontlib_00102b60.
  if (dt) dt->ruby.layout = static_cast<uint8_t>((dt->ruby.layout & ~3) | (mode & 3));
}

StdForm* fontlib_00102860() { return tqfont_pStdForm; }
// Points into the live DrawState, so a write through it changes the layout, and it goes with the
// context it came from.
float* fontlib_00102870() { return tqfont_pDrawState ? &tqfont_pDrawState->line_x : nullptr; }
uint32_t fontlib_00102880() { return tqfont_pDrawState ? tqfont_pDrawState->def_char : 0; }

void fontlib_00102cc0(FontDrawFn* fn) {
  if (tqfont_pDrawState) tqfont_pDrawState->draw = fn;
}

void fontlib_00103580(float* shear) {
  if (!shear) return;
  const DefTagMng* dt = tqfont_pDefTagMng;
  // Ruby text is slanted by its own form's scale. With the initial shear of 3.0, an xscale of 0.5
  // gives 1.5; text that is not italic gets 0.
  const StdForm* f = fontlib::form_in_use();
  *shear = dt && f && (dt->style & FONT_STYLE_ITALIC) ? dt->shear * f->xscale : 0.0f;
}

float* fontlib_00103280(float* rect, float left, float top, float right, float bottom) {
  if (rect) {
    rect[0] = left;
    rect[1] = top;
    rect[2] = right;
    rect[3] = bottom;
  }
  return rect;
}

// ---- colours ----

void fontlib_00102b30(uint32_t rgba) {
  if (!tqfont_pDrawState) return;
  for (uint32_t& c : tqfont_pDrawState->colour) c = rgba;
}

void fontlib_00102af0(const uint32_t colours[4]) {
  if (tqfont_pDrawState && colours) std::memcpy(tqfont_pDrawState->colour, colours, 16);
}

void fontlib_00102a10(const uint32_t colours[4], uint32_t mask) {
  if (!tqfont_pDrawState || !colours) return;
  uint32_t* c = tqfont_pDrawState->colour;
  // Bits set in mask come from the new colour and the rest are kept: 0x7F7F7F7F with 0x11223344
  // under 0x00FFFFFF becomes 0x7F223344.
  for (int i = 0; i < 4; ++i) c[i] = (c[i] & ~mask) | (colours[i] & mask);
}

void fontlib_00102a90(uint32_t colour, uint32_t mask) {
  if (!tqfont_pDrawState) return;
  for (uint32_t& c : tqfont_pDrawState->colour) c = (c & ~mask) | (colour & mask);
}

void fontlib_001028d0(uint32_t out[4]) {
  // Without a selected DrawState the output is left untouched, so a caller should fill it
  // beforehand.
  if (tqfont_pDrawState && out) std::memcpy(out, tqfont_pDrawState->colour, 16);
}
