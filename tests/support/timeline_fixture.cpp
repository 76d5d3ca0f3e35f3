/*
 * Assembles timeline files in memory as byte strings. timeline_build lays down the header and
 * object table, collects positions, colours and texts in separate strings, then appends these
 * blocks on 16-byte boundaries and finally patches their offsets into the header. The legible font
 * and page are made separately but agree on cells because both number them through cell_chars, so
 * they must be given the same text. timeline_short only fills in a spec and hands it to
 * timeline_build.
 */
#include "tests/support/timeline_fixture.h"

#include <cstring>

#include "tests/support/synthetic_art.h"

namespace {

// Grows the string with zeros when the value does not fit, so writing at s.size() appends. T sets
// how many bytes are written, which is why callers spell it out.
template <class T>
void put(std::string& s, size_t at, T v) {
  if (s.size() < at + sizeof v) s.resize(at + sizeof v);
  std::memcpy(&s[at], &v, sizeof v);
}

// Pads with zero bytes: a size of 17 becomes 32, while 32 stays 32.
void align16(std::string& s) { s.resize((s.size() + 15) & ~size_t{15}); }

std::string page_texture() {
  // PSMT4 32 x 32 at TBP 0x2000, TBW 1; CLUT PSMCT32 at CBP 0x3000.
  const uint64_t tex0 = 0x2000 | uint64_t{1} << 14 | uint64_t{20} << 20 | uint64_t{5} << 26 |
                        uint64_t{5} << 30 | uint64_t{1} << 34 | uint64_t{0x3000} << 37 |
                        uint64_t{1} << 61;
  // Header of 32 bytes, 32 x 32 / 2 = 512 bytes of 4-bit pixels, then 16 palette entries of 4
  // bytes.
  std::string p(32 + 512 + 64, '\0');
  // The palette's offset counts from byte 32, where the pixels begin.
  put<uint32_t>(p, 4, 512);
  put<uint64_t>(p, 16, tex0);
  put<uint64_t>(p, 24, 0x60);
  for (size_t i = 0; i < 512; ++i) p[32 + i] = static_cast<char>(i * 7);
  // The entries differ only in their lowest byte, from 0x80FFFFFF down to 0x80FFFFF0, so each
  // index stays distinguishable.
  for (size_t i = 0; i < 16; ++i) put<uint32_t>(p, 32 + 512 + 4 * i, 0x80FFFFFFu - static_cast<uint32_t>(i));
  return p;
}

// The legible page's cells: the distinct characters of the text in order of appearance.
constexpr int kCellW = 6, kCellH = 8, kCellsPerRow = 5, kCells = 20;
// A character's index here is its cell number: "ABBA C" gives "ABC", so C is in cell 2. Stopping
// at 19 characters keeps cell 19 blank for everything without a cell of its own, spaces included.
std::u16string cell_chars(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text)
    if (c != u' ' && out.find(c) == std::u16string::npos && out.size() < size_t{kCells - 1}) out += c;
  return out;
}

}  // namespace

std::string timeline_legible_page(const std::u16string& text) {
  std::string p = page_texture();
  artfix::Canvas c(5, 5);
  c.palette(1, 0x80FFFFFFu);
  const std::u16string chars = cell_chars(text);
  for (size_t k = 0; k < chars.size(); ++k)
    c.glyph(int(k % kCellsPerRow) * kCellW, int(k / kCellsPerRow) * kCellH, 5, 7, char(chars[k]), 1);
  // Keep the pattern page's head (its TEX0 and placement); take the pixels and the palette.
  const std::string img = c.menu_image();
  // Both ranges are 576 bytes starting at byte 32, so the page keeps its size and the header's
  // palette offset stays right.
  p.replace(32, 512 + 64, img, 32, 512 + 64);
  return p;
}

// Overwrites just the four texture coordinates of the glyphs 0x20-0x7E in the pattern font; line
// height and glyph spacing stay as timeline_font wrote them.
std::string timeline_legible_font(const std::u16string& text) {
  std::string f = timeline_font();
  const std::u16string chars = cell_chars(text);
  uint32_t g = 0;
  for (uint32_t code = 0x20; code <= 0x7E; ++code, ++g) {
    const size_t k = chars.find(static_cast<char16_t>(code));
    const int cell = k == std::u16string::npos ? kCells - 1 : int(k);
    // Integer division picks the row before the conversion to float: cell 7 is column 2, row 1,
    // giving u0 = 12 / 32 = 0.375 and v0 = 8 / 32 = 0.25.
    const float u0 = float(cell % kCellsPerRow * kCellW) / 32.0f, v0 = float(cell / kCellsPerRow * kCellH) / 32.0f;
    const size_t at = 56 + 24 * g;
    put<float>(f, at, u0);
    put<float>(f, at + 4, v0);
    put<float>(f, at + 8, u0 + float(kCellW) / 32.0f);
    put<float>(f, at + 12, v0 + float(kCellH) / 32.0f);
  }
  return f;
}

std::string timeline_font() {
  const struct {
    uint32_t first, last;
  } ranges[] = {{0x20, 0x7E}, {0x3000, 0x3000}};
  std::string f(32, '\0');
  put<int16_t>(f, 8, TL_FONT_LINE);
  put<int16_t>(f, 16, 2);
  // Offsets from the font's start: the range table at 32, then the glyph table at 56, behind two
  // 12-byte ranges.
  put<uint32_t>(f, 20, 32);
  put<uint32_t>(f, 24, 32 + 24);
  f[28] = 1;  // 16-bit text
  uint32_t g = 0;
  for (size_t i = 0; i < 2; ++i) {
    put<uint32_t>(f, 32 + 12 * i, ranges[i].first);
    put<uint32_t>(f, 36 + 12 * i, ranges[i].last);
    // Index of the range's first glyph. The first range holds 95 glyphs, so 0x3000 becomes glyph
    // 95.
    put<uint32_t>(f, 40 + 12 * i, g);
    g += ranges[i].last - ranges[i].first + 1;
  }
  for (uint32_t i = 0; i < g; ++i) {
    const size_t at = 56 + 24 * i;
    put<float>(f, at, static_cast<float>(i) / 128.0f);
    put<float>(f, at + 4, 0.0f);
    put<float>(f, at + 8, static_cast<float>(i + 1) / 128.0f);
    put<float>(f, at + 12, 0.5f);
    put<int16_t>(f, at + 16, 1);
    put<int16_t>(f, at + 18, 8);
    put<int16_t>(f, at + 20, 7);
    put<uint16_t>(f, at + 22, 0);
  }
  return f;
}

std::string timeline_build(const TlSpec& spec, TlLayout* layout) {
  TlLayout l{};
  std::string s(64, '\0');
  const auto n = static_cast<uint16_t>(spec.objects.size());
  put<uint32_t>(s, 8, spec.header_size);
  // Byte 10 lies inside the 32-bit word just written at 8, so the mode has to go in second or it
  // would be overwritten.
  s[10] = static_cast<char>(spec.mode);
  put<uint16_t>(s, 16, 1);
  put<uint16_t>(s, 18, 1);
  put<uint16_t>(s, 20, 1);
  put<uint16_t>(s, 22, n);

  l.objtab = static_cast<uint32_t>(s.size());
  s.resize(s.size() + 48 * spec.objects.size());
  std::string pos, col, text;
  for (size_t i = 0; i < spec.objects.size(); ++i) {
    const TlObject& o = spec.objects[i];
    const size_t at = l.objtab + 48 * i;
    put<uint32_t>(s, at, o.start);
    put<uint32_t>(s, at + 4, o.duration);
    // Offsets are relative to each block, so they are taken before this object's own data is
    // appended. With two objects of text "AB", the second one's text starts at 6: two characters
    // and a terminator, 2 bytes each.
    put<uint32_t>(s, at + 8, static_cast<uint32_t>(text.size()));
    put<uint32_t>(s, at + 12, static_cast<uint32_t>(pos.size()));
    put<uint32_t>(s, at + 16, static_cast<uint32_t>(col.size()));
    put<uint32_t>(s, at + 20, o.sprite);
    put<uint32_t>(s, at + 24, o.period);
    put<float>(s, at + 32, o.x);
    put<float>(s, at + 36, o.y);
    s[at + 40] = static_cast<char>(o.align);
    s[at + 42] = static_cast<char>(o.font);
    put<uint32_t>(s, at + 44, o.typing_start);

    size_t p = pos.size();
    put<uint32_t>(pos, p + 8, static_cast<uint32_t>(o.pos.size()));
    for (size_t k = 0; k < o.pos.size(); ++k) {
      const size_t kat = p + 16 + 20 * k;
      put<uint32_t>(pos, kat, o.pos[k].time);
      put<float>(pos, kat + 4, o.pos[k].x);
      put<float>(pos, kat + 8, o.pos[k].y);
      put<float>(pos, kat + 12, o.pos[k].scale);
      put<uint32_t>(pos, kat + 16, o.pos[k].easing);
    }
    // Matters for a track without keys: the count ends at byte 12, and this completes the 16-byte
    // head so that the next track starts in the right place.
    pos.resize(p + 16 + 20 * o.pos.size());
    size_t c = col.size();
    put<uint32_t>(col, c + 8, static_cast<uint32_t>(o.colour.size()));
    for (size_t k = 0; k < o.colour.size(); ++k) {
      const size_t kat = c + 16 + 12 * k;
      const TlColourKey& ck = o.colour[k];
      put<uint32_t>(col, kat, ck.time);
      // Red is the lowest byte: 10 20 30 40 (hex) packs to 0x40302010. Alpha is widened first
      // because shifting it as an int could reach the sign bit.
      put<uint32_t>(col, kat + 4, ck.r | ck.g << 8 | ck.b << 16 | uint32_t{ck.a} << 24);
      put<uint32_t>(col, kat + 8, ck.easing);
    }
    col.resize(c + 16 + 12 * o.colour.size());
    l.text_at.push_back(static_cast<uint32_t>(text.size()));
    for (char16_t ch : o.text) put<uint16_t>(text, text.size(), ch);
    put<uint16_t>(text, text.size(), 0);
  }
  align16(s);
  l.pos = static_cast<uint32_t>(s.size());
  s += pos;
  align16(s);
  l.colour = static_cast<uint32_t>(s.size());
  s += col;
  align16(s);
  l.text = static_cast<uint32_t>(s.size());
  s += text;
  align16(s);
  // Without a font, the fonts, font and page offsets stay 0, in the header as well as in the
  // layout.
  if (spec.with_font) {
    l.fonts = static_cast<uint32_t>(s.size());
    s.resize(s.size() + 32);
    l.font = static_cast<uint32_t>(s.size());
    // One page serves all objects, so the limit of 19 distinct characters applies to their texts
    // taken together.
    std::u16string all;
    for (const TlObject& o : spec.objects) all += o.text;
    s += spec.legible ? timeline_legible_font(all) : timeline_font();
    align16(s);
    l.page = static_cast<uint32_t>(s.size());
    s += spec.legible ? timeline_legible_page(all) : page_texture();
    // The table entry was reserved before the font and page were placed; only now are both offsets
    // known.
    put<uint32_t>(s, l.fonts, l.page);
    put<uint32_t>(s, l.fonts + 12, l.font);
  }
  put<uint32_t>(s, 32, l.text);
  put<uint32_t>(s, 36, l.pos);
  put<uint32_t>(s, 40, l.colour);
  put<uint32_t>(s, 44, l.objtab);
  put<uint32_t>(s, 48, l.fonts);
  if (layout) *layout = l;
  return s;
}

std::string timeline_short(int objects, uint32_t ms, const std::u16string& text, bool legible) {
  TlSpec spec;
  spec.legible = legible;
  for (int i = 0; i < objects; ++i) {
    TlObject o;
    // Objects follow each other without a gap: with ms = 1000 they start at 0, 1000, 2000, and
    // each has colour keys at 0, 500 and 1001, the last one just past its duration.
    o.start = static_cast<uint32_t>(i) * ms;
    o.duration = ms;
    o.text = text;
    o.align = 0;
    o.period = 50;
    o.pos = {{0, 0, 40, 1, 3}, {ms, 0, 0, 1, 3}};
    o.colour = {{0, 0xFF, 0xFF, 0xFF, 0x00, 1}, {ms / 2, 0xFF, 0xFF, 0xFF, 0x80, 1},
                {ms + 1, 0xFF, 0xFF, 0xFF, 0x00, 1}};
    spec.objects.push_back(o);
  }
  return timeline_build(spec);
}
