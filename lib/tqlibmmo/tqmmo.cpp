// The timeline player: set-up, the per-frame object states and drawing through the font library.
#include "lib/tqlibmmo/tqmmo.h"

#include <cstddef>
#include <cstring>

#include "lib/font/font.h"
#include "lib/font/packet.h"
#include "lib/vu0/vu0.h"
#include "src/snd/snd.h"

namespace {

constexpr int kPages = 16;
constexpr int kFonts = 3;
constexpr uint32_t kWorkBytes = 1064;  // the formatted text
constexpr uint32_t kTextUnits = kWorkBytes / 2;

TqmmoFontLib& F = tqmmo_fontlib;

void default_sound(const TqmmoSound* req) { Voice_Call(req->sound, req->param); }

struct Font {
  const uint8_t* font;  // first resource: the font block
  uint32_t font_size;
  const uint8_t* page;  // second resource: page texture 0
};

struct Player {
  const uint8_t* file;
  uint32_t size;
  float time;
  float step;
  int blur;
  uint8_t* work;
  uint32_t work_size;
  TqmmoSoundFn* sound;
  int typed;
  Font fonts[kFonts];
};

Player g_player{nullptr, 0, 0, 0, 0, nullptr, 0, default_sound, 0, {}};
bool g_font_ready;
alignas(16) uint8_t g_font_ctx[font_context_size(kPages)];
// The visible text, the formatted text and the formatter's argument slots: game memory the font
// library may hold addresses of.
uint16_t g_text[kTextUnits];
alignas(16) uint8_t g_work[kWorkBytes];
uint64_t g_slots[7];

template <class T>
T rd(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool inside(uint64_t offset, uint64_t length) {
  return offset <= g_player.size && length <= g_player.size - offset;
}

uint32_t hdr32(uint32_t at) { return rd<uint32_t>(g_player.file + at); }
uint16_t hdr16(uint32_t at) { return rd<uint16_t>(g_player.file + at); }

// Whether a page texture can be uploaded whole: not when its size is one the GS does not have,
// or when its image or CLUT reaches past the end of the file.
bool page_fits(uint32_t ofs) {
  if (!inside(ofs, FONT_PAGE_IMAGE)) return false;
  const uint8_t* rec = g_player.file + ofs;
  const uint64_t tex0 = rd<uint64_t>(rec + FONT_PAGE_TEX0);
  const uint32_t psm = (tex0 >> 20) & 0x3F, tw = (tex0 >> 26) & 0xF, th = (tex0 >> 30) & 0xF;
  const uint32_t cpsm = (tex0 >> 51) & 0xF;
  if (tw > 10 || th > 10) return false;
  const uint64_t image = ((uint64_t{1} << tw) * (uint64_t{1} << th) * fontlib_psm_nibbles(psm) + 1) / 2;
  if (!inside(uint64_t{ofs} + FONT_PAGE_IMAGE, image)) return false;
  uint64_t entries = 0;
  if (psm == 19 || psm == 27) entries = 256;
  if (psm == 20 || psm == 36 || psm == 44) entries = 16;
  if (!entries) return true;
  const uint64_t clut = entries * fontlib_psm_nibbles(cpsm) / 2;
  return inside(uint64_t{ofs} + FONT_PAGE_IMAGE + rd<uint32_t>(rec + FONT_PAGE_CLUT_OFS), clut);
}

void resolve_fonts() {
  std::memset(g_player.fonts, 0, sizeof g_player.fonts);
  const uint32_t table = hdr32(TQMMO_HDR_FONTS);
  if (!table || !inside(table, 24)) return;
  for (int i = 0; i < kFonts; ++i) {
    const uint32_t page = rd<uint32_t>(g_player.file + table + 4 * i);
    const uint32_t font = rd<uint32_t>(g_player.file + table + 12 + 4 * i);
    if (!page || !font || font >= g_player.size) continue;
    Font& f = g_player.fonts[i];
    f.font = g_player.file + font;
    f.font_size = g_player.size - font;
    f.page = page_fits(page) ? g_player.file + page : nullptr;
  }
}

bool ready() {
  if (!g_player.file || g_player.size < TQMMO_HEADER_BYTES || g_player.blur == -1) return false;
  for (uint32_t at = TQMMO_HDR_COUNT0; at <= TQMMO_HDR_OBJECTS; at += 2)
    if (!hdr16(at)) return false;
  return hdr32(TQMMO_HDR_POS) && hdr32(TQMMO_HDR_COLOUR) && hdr32(TQMMO_HDR_OBJTAB);
}

// The object table's entries that lie inside the file.
uint32_t objects_inside() {
  const uint32_t tab = hdr32(TQMMO_HDR_OBJTAB);
  if (tab > g_player.size) return 0;
  const uint32_t fit = (g_player.size - tab) / sizeof(TqmmoObject);
  const uint32_t n = hdr16(TQMMO_HDR_OBJECTS);
  return n < fit ? n : fit;
}

TqmmoObject object(uint32_t i) {
  return rd<TqmmoObject>(g_player.file + hdr32(TQMMO_HDR_OBJTAB) + i * sizeof(TqmmoObject));
}

// A track of `count` keys of `key_bytes` at block + offset; null unless it lies inside the file
// whole with at least two keys.
const uint8_t* track(uint32_t block_at, uint32_t offset, uint32_t key_bytes, uint32_t* count) {
  const uint64_t at = uint64_t{hdr32(block_at)} + offset;
  if (!inside(at, TQMMO_TRACK_KEYS)) return nullptr;
  const uint8_t* t = g_player.file + at;
  *count = rd<uint32_t>(t + TQMMO_TRACK_COUNT);
  if (*count < 2 || !inside(at + TQMMO_TRACK_KEYS, uint64_t{*count} * key_bytes)) return nullptr;
  return t + TQMMO_TRACK_KEYS;
}

// The first pair of keys with key.time <= r < next.time, and the fraction still to go.
template <class Key>
const Key* key_pair(const uint8_t* keys, uint32_t count, uint32_t r, float* f, Key* key, Key* next) {
  for (uint32_t i = 0; i + 1 < count; ++i) {
    *key = rd<Key>(keys + i * sizeof(Key));
    *next = rd<Key>(keys + (i + 1) * sizeof(Key));
    if (key->time <= r && r < next->time) {
      *f = vu0_fdiv(static_cast<float>(next->time - r), static_cast<float>(next->time - key->time));
      return key;
    }
  }
  return nullptr;
}

uint32_t channel(uint8_t next, uint8_t key, float a) {
  return static_cast<uint32_t>(vu0_ftoi(next * (1.0f - a) + key * a)) & 0xFF;
}

struct State {
  float x, y, scale;
  int typed;  // -1: all
  uint32_t colour;
};

bool object_state(const TqmmoObject& o, uint32_t r, State* s) {
  uint32_t npos, ncol;
  const uint8_t* pos = track(TQMMO_HDR_POS, o.pos, sizeof(TqmmoPosKey), &npos);
  const uint8_t* col = track(TQMMO_HDR_COLOUR, o.colour, sizeof(TqmmoColourKey), &ncol);
  if (!pos || !col) return false;
  float f;
  TqmmoPosKey k, n;
  if (!key_pair(pos, npos, r, &f, &k, &n)) return false;
  float a = tqmmo_Ease(k.easing, f);
  s->x = o.x + n.x * (1.0f - a) + k.x * a;
  s->y = o.y + n.y * (1.0f - a) + k.y * a;
  s->scale = n.scale * (1.0f - a) + k.scale * a;
  const int64_t since = int64_t{r} - o.typing_start;
  const int64_t typed = o.period == 0 ? -1 : since < 1 ? 0 : since / o.period;
  s->typed = static_cast<int>(typed < INT32_MAX ? typed : INT32_MAX);
  TqmmoColourKey ck, cn;
  if (!key_pair(col, ncol, r, &f, &ck, &cn)) return false;
  a = tqmmo_Ease(ck.easing, f);
  s->colour = channel(cn.r, ck.r, a) << 16 | channel(cn.g, ck.g, a) << 8 | channel(cn.b, ck.b, a) |
              channel(cn.a, ck.a, a) << 24;
  return true;
}

bool counts(uint16_t c) { return c != 10 && c != 32 && c != 42 && c != 0x3000; }

// The object's text up to `typed` counting characters (all for -1) into out; false when the
// text does not end inside the file. *shown: counting characters shown; *last: the last one.
bool visible_text(const TqmmoObject& o, int typed, uint16_t* out, int* shown, uint16_t* last) {
  const uint64_t at = uint64_t{hdr32(TQMMO_HDR_TEXT)} + o.text;
  if (!inside(at, 2)) return false;
  const uint8_t* p = g_player.file + at;
  const uint64_t units = (g_player.size - at) / 2;
  uint32_t n = 0;
  *shown = 0;
  *last = 0;
  for (uint64_t i = 0;; ++i) {
    if (i == units) return false;
    const uint16_t c = rd<uint16_t>(p + 2 * i);
    if (c == 0) break;
    if (counts(c)) {
      if (typed >= 0 && *shown == typed) break;
      ++*shown;
    }
    // A text longer than the work record is cut there.
    if (n + 1 < kTextUnits) out[n++] = c, *last = c;
  }
  out[n] = 0;
  return true;
}

void draw_text(const TqmmoObject& o, const State& s) {
  if (s.y < -100.0f || s.y > 548.0f || s.x > 1280.0f || s.x < -1280.0f) return;
  uint16_t* text = g_text;
  int shown;
  uint16_t last;
  if (!visible_text(o, s.typed, text, &shown, &last)) return;
  const int mode = o.align == 2 ? 16 : (o.align == 0 && o.period == 0) ? 32 : 0;
  F.begin();
  for (int i = 0; i <= g_player.blur; ++i) {
    const float y = s.y + static_cast<float>(i) * 0.125f;
    if (o.font < kFonts) {
      const Font& f = g_player.fonts[o.font];
      F.font(f.font, f.font_size);
      F.readers();
      F.page(0, f.page);
    }
    void* previous = F.select(g_font_ctx);
    F.begin();
    F.layout(mode);
    F.ruby_layout(0);
    F.scale(s.scale, s.scale);
    F.colour(s.colour);
    if (s.typed >= 0 && shown != g_player.typed) {
      const TqmmoSound req{TQMMO_TYPE_SOUND, TQMMO_TYPE_PARAM};
      if (g_player.sound) g_player.sound(&req);
      g_player.typed = last == 10 ? 0 : shown;
    }
    float x = s.x;
    if (o.align == 0) {
      float w = 0, h = 0;
      F.measure(&w, &h, nullptr, 0, text, 0, 0, nullptr);
      x -= w / 2.0f;
    }
    F.pen(6, x, y);
    std::memset(g_work, 0, sizeof g_work);
    std::memset(g_slots, 0, sizeof g_slots);
    if (F.format(g_work, sizeof g_work, text, g_slots, 7) >= 0) F.draw(0, g_work);
    F.end();
    F.select(previous);
  }
  F.end();
}

// The player's context forgets the font and pages of an earlier timeline, whose memory the new
// file may now occupy: a font this timeline lacks draws nothing instead.
void forget_font() {
  auto* fd = reinterpret_cast<FontData*>(g_font_ctx);
  if (!g_font_ready) return;
  fd->font = nullptr;
  fd->ranges = nullptr;
  fd->glyphs = nullptr;
  fd->font_size = 0;
  std::memset(fd + 1, 0, 4 * static_cast<size_t>(fd->pages));
}

}  // namespace

TqmmoFontLib tqmmo_fontlib = {
    fontlib_001007f0, fontlib_00103670, fontlib_00102b30, fontlib_00100c10, fontlib_00100d90,
    fontlib_00100d30, fontlib_001009c0, fontlib_00100880, fontlib_00100650, fontlib_00102cd0,
    fontlib_00100630, fontlib_00100780, fontlib_00102b60, fontlib_00103640, fontlib_00102bc0,
    fontlib_001034d0, fontlib_00102c60, fontlib_001025e0, fontlib_001032a0,
};

float tqmmo_Ease(int easing, float f) {
  switch (easing) {
    case 1: return (2.0f - f) * f;
    case 2: return f * f;
    case 3: return ((f - 3.0f) * f + 3.0f) * f;
    case 4: return f * f * f;
    default: return f;
  }
}

int tqmmo_SetWorkMemory(void* address, uint32_t size) {
  if (address && size) {
    g_player.work = static_cast<uint8_t*>(address);
    g_player.work_size = size;
  }
  return static_cast<int>(size);
}

void tqmmo_SetSoundPlayCallback(TqmmoSoundFn* fn) { g_player.sound = fn; }

void tqmmo_SetBlurNum(int n) { g_player.blur = n; }

int tqmmo_Initialize(const void* timeline, uint32_t size) {
  if (!timeline) return -1;
  g_player.file = static_cast<const uint8_t*>(timeline);
  g_player.size = size;
  g_player.time = 0;
  g_player.blur = 0;
  g_player.typed = 0;
  const bool whole = size >= TQMMO_HEADER_BYTES;
  switch (whole ? g_player.file[TQMMO_HDR_MODE] : 0) {
    case 1: g_player.step = 19.999998f; break;
    case 2: g_player.step = 33.333332f; break;
    case 3: g_player.step = 39.999996f; break;
    default: g_player.step = 16.666666f; break;
  }
  if (!g_font_ready) {
    std::memset(g_font_ctx, 0, sizeof g_font_ctx);
    F.init(g_font_ctx, nullptr, 0, kPages);
    F.tags(31);
    g_font_ready = true;
  }
  forget_font();
  F.colour(0x7F7F7F7F);
  F.flag(0, 1);
  F.flag(2, 1);
  F.flag(1, 0);
  F.flag(3, 1);
  F.flag(4, 1);
  const uint32_t need = static_cast<uint32_t>(F.plan(256, 0));
  const uintptr_t base = reinterpret_cast<uintptr_t>(g_player.work);
  const uintptr_t aligned = (base + 15) & ~uintptr_t{15};
  if (g_player.work && aligned - base <= g_player.work_size &&
      need <= g_player.work_size - (aligned - base)) {
    F.buffer(reinterpret_cast<void*>(aligned), need);
  } else {
    // A buffer left from an earlier sequence may now lie under this one's file.
    F.buffer(nullptr, 0);
  }
  if (!whole) {
    std::memset(g_player.fonts, 0, sizeof g_player.fonts);
    return -1;
  }
  resolve_fonts();
  // The frame-rate mode byte lies inside the header-size word: the size is the word's other bytes.
  return (hdr32(TQMMO_HDR_SIZE) & 0xFF00FFFFu) == 48 ? 0 : -1;
}

int tqmmo_Exec() {
  if (!ready()) return -1;
  const uint32_t t = static_cast<uint32_t>(vu0_ftoi(g_player.time));
  const uint32_t n = objects_inside();
  for (uint32_t i = 0; i < n; ++i) {
    const TqmmoObject o = object(i);
    if (t < o.start || uint64_t{t} > uint64_t{o.start} + o.duration) continue;
    State s;
    if (!object_state(o, t - o.start, &s)) continue;
    if (o.sprite) {
      if (s.y >= -224.0f && s.y <= 672.0f) tqmmo_DrawSprite();
      continue;
    }
    draw_text(o, s);
  }
  // An object table with nothing inside the file has no window left to wait for.
  if (n == 0) return 1;
  const TqmmoObject last = object(n - 1);
  if (uint64_t{t} > uint64_t{last.start} + last.duration) return 1;
  g_player.time += g_player.step;
  return 0;
}

void tqmmo_Reset() {
  g_player = Player{nullptr, 0, 0, 0, 0, nullptr, 0, default_sound, 0, {}};
  g_font_ready = false;
  std::memset(g_font_ctx, 0, sizeof g_font_ctx);
}
