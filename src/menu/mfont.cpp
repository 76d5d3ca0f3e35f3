#include "src/menu/mfont.h"

#include <cstring>

#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/menu/mdata.h"
#include "src/menu/mdraw.h"
#include "src/menu/mdraw_gif.h"
#include "src/menu/menu.h"
#include "src/menu/mtex.h"

using mdgif::gs_x;
using mdgif::gs_y;
using mdgif::Writer;

namespace {

const MFontAttrRow tab[MFONT_ATTRS] = {
    {12, 10, 12, 10, 6, 6}, {14, 12, 14, 12, 6, 6}, {16, 14, 16, 14, 6, 6},  {18, 18, 18, 18, 10, 20},
    {20, 14, 20, 14, 8, 8}, {28, 14, 28, 14, 8, 8}, {9, 18, 9, 18, 9, 6},    {16, 16, 16, 18, 8, 16},
    {12, 12, 12, 18, 6, 12},
};

struct SjisRange {
  uint16_t last;
  int32_t base;
};
// Searched in this order; the first codes are MFontTopTblIdx.
const SjisRange ranges[MFONT_RANGES] = {{0x9872, 0},    {0x82F1, 2972}, {0x8396, 3062}, {0x8258, 3212},
                                        {0x829A, 3182}, {0x8279, 3152}, {0x875D, 3222}, {0x81F4, 3303},
                                        {0x83D6, 3262}, {0x83B6, 3232}};

struct Encode {
  uint8_t c;
  uint16_t sjis;
};
const Encode MFontEncode[] = {{'?', 0x8148}, {'!', 0x8149}, {'&', 0x8195}, {'.', 0x8144}, {0xA5, 0x8145},
                              {':', 0x8146}, {'/', 0x815E}, {'_', 0x8151}, {'+', 0x817B}, {'-', 0x817C},
                              {'@', 0x817E}, {'%', 0x8193}, {'#', 0x8194}, {'*', 0x8196}, {'(', 0x8169},
                              {')', 0x816A}, {'$', 0x8180}, {'=', 0x8181}, {',', 0x8143}, {'\'', 0x8166},
                              {';', 0x8147}, {'~', 0x8160}, {'"', 0x8168}, {'[', 0x8175}, {']', 0x8176}};
constexpr int ENCODES = int(sizeof MFontEncode / sizeof MFontEncode[0]);

const char g_acSjisHanKigouChar[] = "!?(),.:-/&'\". ";
const char s_narrow[] = "!;:Iil'()";

constexpr uint32_t TEX_GLYPH_PAGE = 0x10000;  // the font category's first image
constexpr uint32_t TEX_FONT_ATLAS = 1008;
constexpr int HALF_PAGE = 18;
constexpr int PAGE_GLYPHS = 196;
constexpr int BAND_BYTES = 2304;
constexpr int PAGE_ROW = 128;
constexpr int ATTR6_TBP = 0x3CC0, ATTR6_CBP = 0x3DA0;
constexpr int PSMT4 = 0x14;
constexpr uint32_t BLEND_NORMAL = 0x44, BLEND_ADD = 0x48, BLEND_SUB = 0x42;

int s_attr6Loaded = 0;
const void* s_attr6Refused = nullptr;  // the font block whose image was reported damaged

// The attribute-6 image (the font data block's first) when its head, pixels and CLUT lie inside
// the block, else null. The block comes from the disc; a damaged image is reported once.
uint8_t* attr6_image() {
  void* block = MenuMng.block4010.get();
  auto* image = static_cast<uint8_t*>(DF_MDATA_GetData(block, 0));
  if (!image || MenuTex_ImageInBlock(block, image)) return image;
  if (s_attr6Refused != block) plat_log("mfont: the attribute-6 image leaves the font block; not used");
  s_attr6Refused = block;
  return nullptr;
}

// Attribute 6 draws from fixed GS blocks: the font image's own TEX0 (at +16 of an image that
// attr6_image has checked) is pointed there.
void point_attr6(uint8_t* image) {
  uint64_t tex0;
  std::memcpy(&tex0, image + 16, 8);
  tex0 = (tex0 & ~uint64_t(0x3FFF) & ~(uint64_t(0x3FFF) << 37)) | uint64_t(ATTR6_TBP) | uint64_t(ATTR6_CBP) << 37;
  std::memcpy(image + 16, &tex0, 8);
}

bool is_upper(unsigned c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned c) { return c >= 'a' && c <= 'z'; }
bool is_alpha(unsigned c) { return is_upper(c) || is_lower(c); }
bool is_digit(unsigned c) { return c >= '0' && c <= '9'; }
bool is_lead(unsigned c) { return (c >= 0x80 && c <= 0xA0) || c >= 0xE0; }
bool is_drawable(unsigned c) {
  return (c >= 0x21 && c <= 0x7E && c != '<' && c != '>') || (c >= 0x91 && c <= 0x94) || c == 0x96 || c == 0xAE;
}
bool is_half(unsigned c) {
  return is_digit(c) || is_alpha(c) || (c >= 0x91 && c <= 0x94) || c == 0xAE || c == '|' ||
         (c && std::strchr(g_acSjisHanKigouChar, int(c)));
}
bool is_narrow(unsigned c, int attribute) {
  return (c && std::strchr(s_narrow, int(c))) || (attribute == 6 && c == '1');
}
bool is_hex(unsigned c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(unsigned c) { return is_digit(c) ? int(c - '0') : int((c | 0x20) - 'a' + 10); }

int32_t linear(unsigned hi, unsigned lo) { return int32_t(hi - 0x81) * 188 + int32_t(lo) - 0x40 - (lo >= 0x80 ? 1 : 0); }

// A text with an optional end: the 512-byte area of a font record when the text lies in it.
struct Text {
  const uint8_t* end;
  bool done(const uint8_t* p) const { return (end && p >= end) || *p == 0; }
};
Text text_bounds(const stMFontAttr* a, const char* text) {
  const uint8_t* area = reinterpret_cast<const uint8_t*>(a->textArea);
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
  return {t >= area && t < area + MFONT_TEXT_AREA ? area + MFONT_TEXT_AREA : nullptr};
}

enum Code { C_NONE, C_BR, C_COLOR, C_ALPHA };

// Reads a control code starting at '<'; null when the text ends inside it.
const uint8_t* read_code(const Text& t, const uint8_t* p, Code* code) {
  char name[256];
  int n = 0;
  bool in_name = true;
  for (++p;; ++p) {
    if (t.done(p)) return nullptr;
    const uint8_t b = *p;
    if (b == '>') break;
    if (b == ' ') in_name = false;
    else if (in_name && n < int(sizeof name) - 1) name[n++] = char(b);
  }
  name[n] = 0;
  *code = !std::strcmp(name, "BR") ? C_BR : !std::strcmp(name, "COLOR") ? C_COLOR : !std::strcmp(name, "ALPHA") ? C_ALPHA : C_NONE;
  return p + 1;
}

// Up to `digits` hexadecimal digits; each missing one shifts the value left by 4.
const uint8_t* read_hex(const Text& t, const uint8_t* p, int digits, uint32_t* out) {
  uint32_t v = 0;
  int n = 0;
  for (; n < digits && !t.done(p) && is_hex(*p); ++n, ++p) v = v << 4 | uint32_t(hex_value(*p));
  for (; n < digits; ++n) v <<= 4;
  *out = v;
  return p;
}

// The code's arguments, as drawing takes them.
const uint8_t* skip_args(const Text& t, const uint8_t* p, Code code) {
  uint32_t v;
  if (code == C_COLOR) return read_hex(t, p, 6, &v);
  if (code == C_ALPHA) return read_hex(t, p, 2, &v);
  return p;
}

// ---- drawing ----

struct Draw {
  const stMFontAttr* caller;
  stMFontAttr w;
  Text t;
  int fade;
  int i;

  int ramp() const {
    const int64_t fs = w.fadeStart, fe = w.fadeEnd;
    if (fe <= fs || i <= fs) return 128;
    if (i >= fe) return 0;
    return int(128 - ((i - fs) * 128) / (fe - fs));
  }
  uint32_t ramped(uint32_t a) const { return a * uint32_t(ramp()) / 128; }
};

void send_head(const stMenuTexHead& head) {
  Writer g{static_cast<uint8_t*>(DF_MDRAW_GetSPRBuff())};
  if (!g.q) return;
  g.ad_tag(2);
  g.ad(mdgif::R_TEX1_1, head.tex1);
  g.ad(mdgif::R_TEX0_1, head.tex0);
  DF_MDRAW_GIFKickSPR(g.q);
}

// One sprite after its blend: corners through the filter offsets as they stand.
void sprite(Writer& g, uint32_t blend, uint32_t r, uint32_t gr, uint32_t b, uint32_t a, int x, int y, int w, int h,
            int u0, int v0, int u1, int v1, int z) {
  g.ad_tag(1);
  g.ad(mdgif::R_ALPHA_1, blend);
  g.prim_tag(1, mdgif::P_SPRITE | mdgif::P_TME | mdgif::P_ABE | mdgif::P_FST, 5, mdgif::REGS_SPRITE_UV);
  g.rgba(r, gr, b, a);
  g.uv(MDraw_GetOffsetLeftU(u0 * 16), MDraw_GetOffsetTopV(v0 * 16));
  g.xyz(MDraw_GetOffsetLeftX(int(gs_x(x))), MDraw_GetOffsetTopY(int(gs_y(y))), z);
  g.uv(MDraw_GetOffsetRightU(u1 * 16), MDraw_GetOffsetBottomV(v1 * 16));
  g.xyz(MDraw_GetOffsetRightX(int(gs_x(int64_t(x) + w))), MDraw_GetOffsetBottomY(int(gs_y(int64_t(y) + h))), z);
}

// Copies the glyph at page offset `off` into the staging image; false when it is not in the block.
bool stage_glyph(int page, int64_t off) {
  uint8_t* block = MenuMng.block4010.get();
  const uint8_t* data = static_cast<const uint8_t*>(DF_MDATA_GetData(block, page));
  if (!data) return false;
  const int64_t size = static_cast<const MDataHead*>(static_cast<void*>(block))->size;
  const int64_t start = (data - block) + off;
  if (start < 0 || start >= size) return false;
  for (int row = 0; row < 18; ++row) {
    uint8_t* dst = MFontBuff + row * 16;
    const int64_t at = start + int64_t(row) * PAGE_ROW;
    const int64_t n = at >= size ? 0 : (size - at < 16 ? size - at : 16);
    if (n > 0) std::memcpy(dst, block + at, size_t(n));
    std::memset(dst + n, 0, size_t(16 - n));
  }
  return true;
}

// Uploads the staged glyph and draws it (and its shadow) in one packet.
void glyph(Draw& d, const stMenuTexHead& head, int width, int u0, int u1) {
  DF_MDRAW_LoadImage(MFontBuff, int(head.tex0 & 0x3FFF), PSMT4, 0, 0, 32, 32);
  Writer g{static_cast<uint8_t*>(DF_MDRAW_GetSPRBuff())};
  if (!g.q) return;
  g.ad_tag(1);
  g.ad(mdgif::R_TEXFLUSH, 0);
  const stMFontAttr& w = d.w;
  if (w.flags & MFONT_SHADOW)
    sprite(g, BLEND_SUB, 0x50, 0x50, 0x50, d.ramped(w.a) * 96 / 128, w.x + 1, w.y + 1, width, w.h, u0, 0, u1, 18, w.z);
  const uint32_t a = d.fade ? d.ramped(w.a) : w.a;
  sprite(g, BLEND_ADD, w.r, w.g, w.b, a * 96 / 128, w.x, w.y, width, w.h, u0, 0, u1, 18, w.z);
  DF_MDRAW_GIFKickSPR(g.q);
}

bool glyph_head(stMenuTexHead* head) {
  if (!MenuTex_StandbyTexture(TEX_GLYPH_PAGE, head)) return false;
  send_head(*head);
  return true;
}

// A run of full-width glyphs from the glyph pages.
const uint8_t* full_run(Draw& d, const uint8_t* p) {
  stMenuTexHead head;
  const bool ready = glyph_head(&head);
  while (!d.t.done(p)) {
    const uint8_t b = *p;
    if (b == '<' || b == '>') break;
    if ((d.w.flags & MFONT_HALF) && is_half(b)) break;
    if (!(is_lead(b) || is_alpha(b) || is_digit(b) || is_drawable(b))) break;
    uint8_t code[2];
    const uint32_t s = __MFONT_Ascii2SJIS(b);
    if (s) {
      code[0] = uint8_t(s >> 8);
      code[1] = uint8_t(s);
      p += 1;
    } else {
      if (d.t.done(p + 1)) {  // a lead byte without its partner
        p += 1;
        break;
      }
      code[0] = p[0];
      code[1] = p[1];
      p += 2;
    }
    int index;
    if (!ready || !__MFONT_SJIS2Offset(code, &index)) break;
    const int k = index % PAGE_GLYPHS;
    if (!stage_glyph(index / PAGE_GLYPHS, 32 + int64_t(k / 14) * BAND_BYTES + (k % 14) * 9)) break;
    glyph(d, head, d.w.w, 0, 18);
    d.w.x = int16_t(d.w.x + d.w.adv);
    ++d.i;
  }
  DF_MDRAW_KickReg(uint32_t(mdgif::R_ALPHA_1), 0, BLEND_NORMAL, 0);
  return p;
}

// One half-width glyph from page 18.
void half_glyph(Draw& d, uint8_t c) {
  stMenuTexHead head;
  if (glyph_head(&head)) {
    uint8_t m = c;
    if (c == '|' || c == 0xAE) m = '~';
    else if (c == 0x91) m = '`';
    else if (c == 0x92) m = '\'';
    else if (c == 0x93 || c == 0x94) m = '"';
    else if (c == 0x96) m = '-';
    const int b = int(m) - 0x21;
    if (b >= 0 && stage_glyph(HALF_PAGE, 32 + int64_t(b / 28) * BAND_BYTES + ((b % 28) / 2) * 9)) {
      const int u0 = (b % 2) * 9;
      glyph(d, head, d.w.w / 2, u0, u0 + 9);
      d.w.x = int16_t(d.w.x + d.w.adv / 2);
      ++d.i;
    }
  }
  DF_MDRAW_KickReg(uint32_t(mdgif::R_ALPHA_1), 0, BLEND_NORMAL, 0);
}

int atlas_index(uint8_t c, int attribute) {
  if (attribute == 6) return c >= 0x21 && c <= 0x7E ? c - 0x21 : 0;
  if (is_upper(c)) return c - 'A';
  if (is_lower(c)) return c - 'a';
  if (is_digit(c)) return 26 + (c - '0');
  for (int k = 0; k < ENCODES; ++k)
    if (MFontEncode[k].c == c) return 36 + k;
  return 26;
}

bool tex_char(uint8_t b) { return is_alpha(b) || is_digit(b) || is_drawable(b); }

// A run of texture-font glyphs in one packet.
const uint8_t* tex_run(Draw& d, const uint8_t* p) {
  const int attribute = d.w.attr;
  const MFontInfo& fi = s_aFontInfo[attribute];
  stMenuTexHead head;
  bool ready = false;
  if (attribute == 6) {
    if (!s_attr6Loaded) DF_MFONT_LoadAttr6Image();
    if (uint8_t* image = attr6_image()) {
      point_attr6(image);
      std::memcpy(&head, image + 16, sizeof head);
      ready = true;
    }
  } else {
    ready = MenuTex_StandbyTexture(TEX_FONT_ATLAS, &head) != 0;
  }
  uint8_t* start = static_cast<uint8_t*>(DF_MDRAW_GetSPRBuff());
  if (!ready || fi.perRow <= 0 || !start) {
    // Nothing to draw with: the run is passed over.
    while (!d.t.done(p) && tex_char(*p)) ++p;
    return p;
  }
  Writer g{start};
  g.ad_tag(2);
  g.ad(mdgif::R_TEX1_1, head.tex1);
  g.ad(mdgif::R_TEX0_1, head.tex0);
  stMFontAttr& w = d.w;
  while (!d.t.done(p) && tex_char(*p) && !DF_MDRAW_IsSPRBuffOver(g.q, 16)) {
    const uint8_t b = *p++;
    const int idx = atlas_index(b, attribute);
    const int col = idx % fi.perRow, row = idx / fi.perRow;
    const int u0 = fi.u + col * fi.cw, v0 = fi.v + row * fi.ch;
    int u1 = u0 + fi.cw;
    const int v1 = v0 + fi.ch;
    int width = w.w, adv = w.adv;
    if (!(w.flags & MFONT_FIXED) && is_narrow(b, attribute)) {
      w.x = int16_t(w.x + w.narrowLead);
      width = adv = w.narrowW;
      u1 = u0 + w.narrowW;
    }
    MDraw_SetLinearOffset(1);
    const uint32_t a = d.fade ? d.ramped(w.a) : w.a;
    const int x = w.x + fi.xo, y = w.y + fi.yo;
    if (w.flags & MFONT_SHADOW)
      sprite(g, BLEND_SUB, 0x50, 0x50, 0x50, a, x + 1, y + (attribute != 4 ? 1 : 0), width, w.h, u0, v0, u1, v1, w.z);
    sprite(g, BLEND_ADD, w.r, w.g, w.b, a, x, y, width, w.h, u0, v0, u1, v1, w.z);
    w.x = int16_t(w.x + adv);
    ++d.i;
  }
  DF_MDRAW_GIFKickSPR(g.q);
  return p;
}

}  // namespace

const MFontInfo s_aFontInfo[MFONT_ATTRS] = {
    {0, 210, 12, 10, 21, 0, 0, 0}, {0, 174, 14, 12, 18, 0, 0, 0}, {0, 118, 16, 14, 16, 0, 0, 0},
    {},                            {0, 48, 20, 14, 12, 0, 0, -1}, {0, 0, 28, 16, 9, 0, 0, 0},
    {0, 0, 10, 20, 25, 0, 0, 0},   {},                            {},
};
const uint16_t MFontTopTblIdx[MFONT_RANGES] = {0x889F, 0x829F, 0x8340, 0x824F, 0x8281,
                                               0x8260, 0x8754, 0x8140, 0x83BF, 0x839F};
int32_t MFontTopIdx[MFONT_RANGES];
int32_t MFontInit;
alignas(16) uint8_t MFontBuff[512];

void DF_MFONT_Init() {
  for (int i = 0; i < MFONT_RANGES; ++i) MFontTopIdx[i] = linear(MFontTopTblIdx[i] >> 8, MFontTopTblIdx[i] & 0xFF);
  MFontInit = 1;
  std::memset(MFontBuff, 0, sizeof MFontBuff);
  s_attr6Loaded = 0;
  s_attr6Refused = nullptr;
}

void DF_MFONT_SetFontAttr(stMFontAttr* a, int attribute) {
  if (!a) return;
  a->attr = uint8_t(attribute);
  a->narrowLead = 0;
  if (attribute >= 0 && attribute < MFONT_ATTRS) {
    const MFontAttrRow& t = tab[attribute];
    a->w = t.w;
    a->h = t.h;
    a->adv = uint16_t(t.adv);
    a->lineH = t.lineH;
    a->spaceAdv = int8_t(t.spaceAdv);
    a->narrowW = int8_t(t.narrowW);
    if (!(a->flags & MFONT_NO_SHADOW)) a->flags |= MFONT_SHADOW;
  }
  if (a->flags & MFONT_WIDE) {
    a->spaceAdv = int8_t(a->w);
    a->narrowLead = int8_t(a->w - a->narrowW);
  }
}

int __MFONT_SJIS2Offset(const unsigned char* sjis, int* index) {
  if (!sjis) return 0;
  if (!MFontInit) DF_MFONT_Init();
  const uint32_t code = uint32_t(sjis[0]) << 8 | sjis[1];
  for (int i = 0; i < MFONT_RANGES; ++i) {
    if (code < MFontTopTblIdx[i] || code > ranges[i].last) continue;
    if (index) *index = ranges[i].base + linear(sjis[0], sjis[1]) - MFontTopIdx[i];
    return 1;
  }
  return 0;
}

uint32_t __MFONT_Ascii2SJIS(unsigned char c) {
  if (is_upper(c) || is_digit(c)) return 0x8200u | (c + 0x1F);
  if (is_lower(c)) return 0x8200u | (c + 0x20);
  for (const Encode& e : MFontEncode)
    if (e.c == c) return e.sjis;
  const bool punct = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                     (c >= 0x7B && c <= 0x7E);
  return punct ? 0x81A1u : 0;
}

void DF_MFONT_InvalidateAttr6() { s_attr6Loaded = 0; }

void DF_MFONT_LoadAttr6Image() {
  uint8_t* image = attr6_image();
  if (!image) return;
  point_attr6(image);
  DF_MDRAW_Tm2LoadImageQV(image, 0, 0);
  s_attr6Loaded = 1;
}

void DF_MFONT_Draw(const stMFontAttr* attr, int fade) {
  if (!attr || !attr->text || attr->attr >= MFONT_ATTRS) return;
  const char* text = attr->text.get();
  yrbo_rq_tag(1, 0, RQ_TAG_TEXT, attr->attr, gaddr(text), 8);
  DF_MDRAW_KickReg(uint32_t(mdgif::R_ALPHA_1), 0, BLEND_NORMAL, 0);
  DF_MDRAW_KickReg(uint32_t(mdgif::R_TEST_1), 0, 0x3000F, 0);
  Draw d{attr, *attr, text_bounds(attr, text), fade, 0};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  while (p && !d.t.done(p)) {
    const uint8_t b = *p;
    if (b == ' ') {
      d.w.x = int16_t(d.w.x + d.w.spaceAdv);
      ++p;
    } else if (b == '<') {
      Code code;
      p = read_code(d.t, p, &code);
      if (!p) break;
      uint32_t v;
      switch (code) {
        case C_BR:
          d.w.y = int16_t(d.w.y + d.w.lineH);
          d.w.x = attr->x;
          break;
        case C_COLOR:
          p = read_hex(d.t, p, 6, &v);
          d.w.r = uint8_t(v >> 16);
          d.w.g = uint8_t(v >> 8);
          d.w.b = uint8_t(v);
          break;
        case C_ALPHA:
          p = read_hex(d.t, p, 2, &v);
          d.w.a = uint8_t(v);
          break;
        case C_NONE:
          break;
      }
    } else if (b == '>') {
      ++p;
    } else if (d.w.flags & MFONT_SJIS) {
      if ((d.w.flags & MFONT_HALF) && is_half(b)) {
        half_glyph(d, b);
        ++p;
      } else if (is_lead(b) || is_alpha(b) || is_digit(b) || is_drawable(b)) {
        p = full_run(d, p);
      } else {
        ++p;
      }
    } else if (tex_char(b)) {
      p = tex_run(d, p);
    } else {
      ++p;
    }
  }
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

// ---- measuring ----

namespace {
bool counted(uint8_t c) { return is_drawable(c) || c == ' '; }
}  // namespace

int DF_MFONT_GetWidth(const char* text) {
  if (!text) return 0;
  const Text t{nullptr};
  int best = 0, cur = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  while (!t.done(p)) {
    if (*p == '<') {
      Code code;
      p = read_code(t, p, &code);
      if (!p) break;
      if (code == C_BR) {
        if (cur > best) best = cur;
        cur = 0;
      }
      p = skip_args(t, p, code);
      continue;
    }
    cur += counted(*p);
    ++p;
  }
  return cur > best ? cur : best;
}

int DF_MFONT_GetHeight(const char* text) {
  if (!text) return 0;
  const Text t{nullptr};
  int lines = 1;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  while (!t.done(p)) {
    if (*p != '<') {
      ++p;
      continue;
    }
    Code code;
    p = read_code(t, p, &code);
    if (!p) break;
    lines += code == C_BR;
  }
  return lines;
}

int DF_MFONT_GetCharCount(const char* text) {
  if (!text) return 0;
  const Text t{nullptr};
  int n = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  while (!t.done(p)) {
    if (*p == '<') {
      Code code;
      p = read_code(t, p, &code);
      if (!p) break;
      p = skip_args(t, p, code);
      continue;
    }
    n += counted(*p);
    ++p;
  }
  return n;
}

int DF_MFONT_GetStringWSize(const char* text, int attribute, uint32_t flags) {
  if (!text || attribute < 0 || attribute >= MFONT_ATTRS) return 0;
  const MFontAttrRow& r = tab[attribute];
  const bool wide = flags & MFONT_WIDE;
  int size = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    const uint8_t c = *p;
    if (c == ' ') size += wide ? r.w : r.spaceAdv;
    else if ((flags & MFONT_HALF) && is_half(c)) size += r.adv / 2;
    else if (is_narrow(c, attribute)) size += wide ? r.w : r.narrowW;
    else {
      size += r.adv;
      if (is_lead(c) && p[1]) ++p;
    }
  }
  return size;
}
