// The maker's font library: proportional bitmap text laid out in a box, with colour, alpha, bold,
// italic and ruby tags, formatted through the console formatter, and handed glyph by glyph to a
// draw callback. All state lives in one caller-supplied block, the font context, whose pieces the
// tqfont_p* pointers select.
//
// Fonts come from the disc: every font is given with the size of its block, and no range or glyph
// record outside that block is ever read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

// ---- font file records (little-endian, read in place) ----

struct FontRange {
  uint32_t first;  // first code
  uint32_t last;   // last code
  uint32_t glyph;  // index of the first code's glyph
};
static_assert(sizeof(FontRange) == 12);

struct FontGlyph {
  float u0, v0, u1, v1;  // texture coordinates of the glyph's cell
  int16_t lead;
  int16_t width;  // drawn cell width in pixels
  int16_t trail;
  uint16_t page;
};
static_assert(sizeof(FontGlyph) == 24);

// Header fields the library reads.
enum : uint32_t {
  FONT_HDR_LINE_HEIGHT = 8,  // i16
  FONT_HDR_RANGES = 16,      // i16
  FONT_HDR_RANGE_OFS = 20,   // u32
  FONT_HDR_GLYPH_OFS = 24,   // u32
  FONT_HDR_ENCODING = 28,    // u8: 0 byte text with lead bytes, other 16-bit units
  FONT_HDR_SIZE = 29,        // a block shorter than this is no font
};

// ---- the font context ----

struct GlyphDrawRecord;
using FontReadNext = uint32_t(const uint8_t** cursor);
using FontReadPeek = uint32_t(const uint8_t* cursor);
using FontDrawFn = int(const GlyphDrawRecord* rec);
// A tag handler: the cursor points behind the tag character; mode 0 measures, 1 draws.
using FontTagFn = int(const uint8_t** cursor, int mode);

// The font and its page slots. The page table follows it in the context; the word that would
// point at it holds the size of the font's block instead, which bounds every read of the font.
struct FontData {
  gptr<const uint8_t> font;
  gptr<const FontRange> ranges;  // null when the table starts outside the block
  gptr<const FontGlyph> glyphs;  // null when the table starts outside the block
  uint32_t pages;                // N
  uint32_t font_size;            // bytes of the font's block
};
static_assert(sizeof(FontData) == 20);

struct DrawState {
  float x, y;                          // pen
  float line_x, top, right, bottom;    // the box
  float pitch;                         // line pitch
  uint32_t colour[4];                  // top-left, top-right, bottom-left, bottom-right
  uint32_t def_char;                   // drawn for a code without a glyph
  gptr<FontReadNext> next;
  gptr<FontReadPeek> peek;
  gptr<FontDrawFn> draw;
};
static_assert(sizeof(DrawState) == 60);

struct StdForm {
  float spacing;       // added after each glyph
  float line_spacing;
  float xscale, yscale;
  uint8_t layout;      // bits 0-1 horizontal alignment, bits 2-3 vertical alignment
  uint8_t pad[3];
  float line_height;   // font line height x yscale + line spacing
};
static_assert(sizeof(StdForm) == 24);

// Style byte.
enum : uint8_t {
  FONT_STYLE_COLOUR = 0x01,
  FONT_STYLE_ALPHA = 0x02,
  FONT_STYLE_BOLD = 0x04,
  FONT_STYLE_ITALIC = 0x08,
  FONT_STYLE_RUBY = 0x30,       // ruby state
  FONT_STYLE_RUBY_BASE = 0x10,  // inside the base text of a ruby pair
  FONT_STYLE_RUBY_TEXT = 0x20,  // inside the ruby text
};

struct DefTagMng {
  float saved_x;  // pen x at a ruby opening
  uint32_t reserved[2];
  uint32_t saved_colour[4];
  uint32_t mask;  // colour mask
  float shear;    // italic shear per unit of x scale
  uint8_t style;
  uint8_t style_extra[3];  // saved and restored with the style byte
  StdForm ruby;            // the form of ruby text
};
static_assert(sizeof(DefTagMng) == 64);

enum { FONT_TAG_MAX = 16 };
struct TagMng {
  uint32_t count;
  struct Entry {
    uint32_t tag;
    gptr<FontTagFn> fn;
  } entry[FONT_TAG_MAX];
};
static_assert(sizeof(TagMng) == 132);

// The packet state of the font packets; the library only clears and selects it.
struct Ps2Info;
enum : uint32_t { FONT_PS2INFO_SIZE = 64 };

// Bytes of a context with n page slots.
constexpr size_t font_context_size(int n) { return 364 + 4 * static_cast<size_t>(n); }

struct GlyphDrawRecord {
  int16_t page;
  float u0, v0, u1, v1;
  float left, top, right, bottom;
  gptr<const uint32_t> colour;  // the four corner colours
};
static_assert(sizeof(GlyphDrawRecord) == 40);

// Error codes.
enum : int {
  FONT_ERR_NO_FONT_GIVEN = -1,
  FONT_ERR_UTF8_STRAY = -2,
  FONT_ERR_UTF8_LONG = -3,
  FONT_ERR_NO_GLYPH = -3,
  FONT_ERR_NO_FONT = -5,
  FONT_ERR_HEX = -6,
  FONT_ERR_BOX = -8,
  FONT_ERR_TAGS_FULL = -32,
  FONT_ERR_UNKNOWN_TAG = -33,
  FONT_ERR_FORMAT = -48,
  FONT_ERR_WIDE = -49,
  FONT_ERR_UTF8 = -50,
};

// Lines the layout measures for its alignment; later lines start at the line start.
enum { FONT_LAYOUT_LINES = 256 };

extern FontData* tqfont_pFontData;
extern DrawState* tqfont_pDrawState;
extern StdForm* tqfont_pStdForm;
extern DefTagMng* tqfont_pDefTagMng;
extern TagMng* tqfont_pTagMng;
extern Ps2Info* tqfont_pPs2Info;
extern uint8_t tqfont_charclass[256];
extern const uint8_t tqfont_utf8_class[16];

// Size helpers.
int fontlib_00100760(int flags, int n);
int fontlib_00103020(int flags);
int fontlib_00103a00(int flags);

// Initialisation (each makes the block current) and selection (each returns the previous block).
int fontlib_001006b0(void* ctx, const void* font, uint32_t font_size, int n);
int fontlib_00102e10(void* ctx, const void* font, uint32_t font_size, int n);
int fontlib_001038b0(void* ctx, const void* font, uint32_t font_size, int n);
int fontlib_001007f0(void* ctx, const void* font, uint32_t font_size, int n);
void* fontlib_00100780(void* ctx);
void* fontlib_00103840(void* ctx);
void* fontlib_00102d60(void* ctx);
void* fontlib_001006a0(void* ctx);
void fontlib_00103130();

// Font and pages.
int fontlib_00100650(const void* font, uint32_t font_size);
int fontlib_00102cd0();
void fontlib_00100630(int slot, const void* page);
const void* fontlib_00100610(int slot);
int fontlib_001004c0();
int fontlib_00100590(float* height);
int fontlib_001005e0();
// The glyph record of a code, else of the default character; null when neither has one.
const FontGlyph* fontlib_001004d0(uint32_t code);
int fontlib_001029d0(uint32_t code, uint8_t* cls);

// Layout state.
void fontlib_00102c60(int flags, float x, float y);
void fontlib_00102990(float* x, float* y);
void fontlib_00102c20(float x, float y, float right, float bottom);
void fontlib_00102a00(float pitch);
void fontlib_001028b0(float* pitch);
void fontlib_00102bc0(float xscale, float yscale);
void fontlib_00102950(float* xscale, float* yscale);
void fontlib_00102890(float* height);
void fontlib_00102b60(int mode);
void fontlib_00102910(int* horizontal, int* vertical);
void fontlib_00103640(int mode);
StdForm* fontlib_00102860();
float* fontlib_00102870();
uint32_t fontlib_00102880();
void fontlib_00102cc0(FontDrawFn* fn);
void fontlib_00103580(float* shear);
float* fontlib_00103280(float* rect, float left, float top, float right, float bottom);

// Colours; mask bits 1 take the new value.
void fontlib_00102b30(uint32_t rgba);
void fontlib_00102af0(const uint32_t colours[4]);
void fontlib_00102a10(const uint32_t colours[4], uint32_t mask);
void fontlib_00102a90(uint32_t colour, uint32_t mask);
void fontlib_001028d0(uint32_t out[4]);

// Text. Texts are byte or 16-bit by the font's encoding and end with a 0 code.
int fontlib_00103670(int bits);
// Formats for the current font into `out` (`out_size` bytes). `slots` holds `nslots` 8-byte
// argument slots; text conversions of 16-bit fonts rewrite theirs.
int fontlib_001025e0(void* out, size_t out_size, const void* format, uint64_t* slots, int nslots);
int fontlib_00102300(void* out, size_t out_size, const void* format, uint64_t* slots, int nslots);
int fontlib_001001e0(uint16_t* out, size_t out_size, const char* in);
int fontlib_00100340(char* out, size_t out_size, const uint16_t* in);
// Measuring: at most `widths_cap` line widths are stored; any output may be null.
int fontlib_001034d0(float* width, float* height, float* widths, int widths_cap, const void* text,
                     uint32_t stop, uint32_t stop2, const float* box);
int fontlib_00103ea0(float* width, float* height, float* widths, int widths_cap, const void* text,
                     uint32_t stop, uint32_t stop2, const float* box);
int fontlib_001032a0(int mode, const void* text);
int fontlib_00103b80(const void* text, const float* widths, int nwidths);
int fontlib_00103a20(uint32_t code);
int fontlib_00102690(uint32_t code, StdForm* form);
uint32_t fontlib_00103040(const uint8_t* cursor);
uint32_t fontlib_001030a0(const uint8_t** cursor);
uint32_t fontlib_00103090(const uint8_t* cursor);
uint32_t fontlib_00103110(const uint8_t** cursor);
uint32_t fontlib_00102670(const uint8_t** cursor);
uint32_t fontlib_00102680(const uint8_t* cursor);

// Tag handlers.
int fontlib_001043f0(const uint8_t** cursor, int mode);  // r: ruby
int fontlib_001047d0(const uint8_t** cursor, int mode);  // c: colour
int fontlib_00104630(const uint8_t** cursor, int mode);  // a: alpha
int fontlib_001043b0(const uint8_t** cursor, int mode);  // b: bold
int fontlib_00104370(const uint8_t** cursor, int mode);  // i: italic

// The default draw callback (the font packets).
int fontlib_00100b40(const GlyphDrawRecord* rec);

// Forgets the selected context and rebuilds the class table.
void fontlib_reset();
