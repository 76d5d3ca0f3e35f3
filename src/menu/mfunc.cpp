/*
 * Shared helpers for the menu screens: they interpolate values, rects, angles and colours, build
 * fade and window rects, relocate motion blocks, format numbers, and read or update game data. The
 * movers keep their state in the caller's struct: a Move call records start, target and frame
 * count, and one Update call per frame feeds its counter to the interpolation functions until the
 * target is reached. The step generator likewise keeps its counter and running sums in a caller's
 * struct, which has to be initialised before the first step, but hands out integer steps instead
 * of positions.
 */
#include "src/menu/mfunc.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "lib/vu0/vu0.h"
#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "runtime/log/log.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mobj.h"
#include "src/rk/rktune.h"

// Each word holds red in the low byte and alpha 0x80 on top: 0x80295CA6 is red A6, green 5C, blue
// 29. The last entry, black, is reached only by the value 7 itself, because the lookup reduces
// larger values modulo 7 (8 gives entry 1, 14 gives entry 0).
const uint32_t s_tblCockpitColor[COCKPIT_COLORS] = {0x80295CA6, 0x80673F89, 0x809E3772, 0x80A25D2B,
                                                    0x80778D2A, 0x80397B2D, 0x802C8488, 0x80000000};

uint32_t DF_MFUNC_GetCockpitColor(uint32_t* out, int c) {
  if (c >= COCKPIT_COLORS) c %= 7;
  if (c < 0) c = 0;
  const uint32_t color = s_tblCockpitColor[c];
  if (out) *out = color;
  return color;
}


namespace {
constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;

// The products are taken in 64 bits so that large coordinates cannot overflow, and the division
// drops the fraction toward zero: from 0 to -5 at step 1 of 2 gives -2. m must not be 0; the
// callers ensure this by handling n <= 0 (or n < 0) and n >= m first.
int blend(int start, int target, int n, int m) {
  return int((int64_t(m - n) * start + int64_t(n) * target) / m);
}
}  // namespace

int DF_MFUNC_CalcInterValue(int start, int target, int n, int m) {
  if (n <= 0) return start;
  if (n >= m) return target;
  return blend(start, target, n, m);
}

void DF_MFUNC_CalcInterRect(stMenuRect* out, const stMenuRect* start, const stMenuRect* target, int n, int m) {
  if (n <= 0) {
    *out = *start;
  } else if (n >= m) {
    *out = *target;
  } else {
    *out = {blend(start->x, target->x, n, m), blend(start->y, target->y, n, m), blend(start->w, target->w, n, m),
            blend(start->h, target->h, n, m)};
  }
}

// Between the ends only y is written, so out has to keep the x, w and h it got from an earlier
// call or from the caller.
void DF_MFUNC_CalcInterRectRkWinBtm(stMenuRect* out, const stMenuRect* start, const stMenuRect* target, int n,
                                    int m) {
  if (n <= 0) *out = *start;
  else if (n >= m) *out = *target;
  else out->y = blend(start->y, target->y, n, m);
}

void DF_MFUNC_CalcInterRectRkWinMdl(stMenuRect* out, const stMenuRect* start, const stMenuRect* target, int n,
                                    int m) {
  if (n <= 0) *out = *start;
  else if (n >= m) *out = *target;
  else out->h = blend(start->h, target->h, n, m);
}

void DF_MFUNC_CalcInterRectQuickSlow(stMenuRect* out, const stMenuRect* a, const stMenuRect* b, int n, int m) {
  if (n <= 0) {
    *out = *a;
    return;
  }
  if (n >= m) {
    *out = *b;
    return;
  }
  // The start's weight is the square of the time left. Halfway it is 0.25, so an x going from 0 to
  // 100 is already at 75. The right and bottom edges are eased like the left and top ones, and the
  // size is taken from their distance.
  const float t = float(n) / float(m);
  const float l = (1.0f - t) * (1.0f - t);
  const float r = 1.0f - l;
  const float left = (float(a->x) + 0.49f) * l + (float(b->x) + 0.49f) * r;
  const float top = (float(a->y) + 0.49f) * l + (float(b->y) + 0.49f) * r;
  const float right = (float(a->x + a->w) + 0.49f) * l + (float(b->x + b->w) + 0.49f) * r;
  const float bottom = (float(a->y + a->h) + 0.49f) * l + (float(b->y + b->h) + 0.49f) * r;
  *out = {int(left - 0.49f), int(top - 0.49f), int(right - left - 0.49f), int(bottom - top - 0.49f)};
}

void DF_MFUNC_CalcInterIVec2(stMenuIVec2* out, const stMenuIVec2* start, const stMenuIVec2* target, int n, int m) {
  if (n < 0) *out = *start;
  else if (n >= m) *out = *target;
  else *out = {blend(start->x, target->x, n, m), blend(start->y, target->y, n, m)};
}

// There is no clamping here: n outside 0 to m extrapolates, and m must not be 0. The fourth
// component takes the target's value at once.
void DF_MFUNC_CalcInterVector(float* out, const float* start, const float* target, int n, int m) {
  const float inv = 1.0f / float(m);
  const float a = float(m - n), b = float(n);
  for (int i = 0; i < 3; ++i) out[i] = (start[i] * a + target[i] * b) * inv;
  out[3] = target[3];
}

float DF_MFUNC_CalcInterAng(float start, float target, int n, int m) {
  start = DF_MFUNC_AngForm(start);
  target = DF_MFUNC_AngForm(target);
  if (n <= 0) return start;
  if (n >= m) return target;
  // More than half a turn apart, the target is moved by a full turn to the start's side. From 3.0
  // to -3.0 the target becomes about 3.28, so the blend crosses pi instead of going back through
  // 0. The result is not wrapped again and can lie slightly outside (-pi, pi].
  if (std::fabs(start - target) > PI) target += start >= target ? TWO_PI : -TWO_PI;
  return (start * float(m - n) + target * float(n)) / float(m);
}

void DF_MFUNC_CalcInterColor(uint8_t* out, const uint8_t* start, const uint8_t* target, int n, int m) {
  GRkUtil_CalcInterColor(out, start, target, n, m);
}

// Takes off as many whole turns as needed in one step: 4.0 gives trunc(7.14 / 6.28) = 1 turn and
// becomes about -2.28. Exactly -pi becomes pi.
float DF_MFUNC_AngForm(float a) {
  if (a > PI) a -= TWO_PI * std::trunc((PI + a) / TWO_PI);
  else if (a <= -PI) a += TWO_PI * std::trunc((PI - a) / TWO_PI);
  return a;
}

void DF_MFUNC_RotMatrix(float out[4][4], const float in[4][4], const float* angles) {
  sceVu0RotMatrixX(out, in, DF_MFUNC_AngForm(angles[0]));
  sceVu0RotMatrixZ(out, out, DF_MFUNC_AngForm(angles[2]));
  sceVu0RotMatrixY(out, out, DF_MFUNC_AngForm(angles[1]));
}

void DF_MFUNC_RotMatrixOffY(float out[4][4], const float in[4][4], const float* angles) {
  sceVu0RotMatrixZ(out, in, DF_MFUNC_AngForm(angles[2]));
  sceVu0RotMatrixX(out, out, DF_MFUNC_AngForm(angles[0]));
  sceVu0RotMatrixY(out, out, DF_MFUNC_AngForm(angles[1] + PI));
}

// The distance at which a width of 640 fills the angle rad; 1.0 gives 640 / (2 * 0.546), about
// 586. Angles outside 0 to a quarter turn, both ends excluded, fall back to 1000.
float DF_MFUNC_CalcScrzFromViewRad(float rad) {
  if (rad <= 0.0f || rad >= 1.5707964f) return 1000.0f;
  const float t = std::tan(rad / 2.0f);
  if (t == 0.0f) return FLT_MAX;
  return 640.0f / (2.0f * t);
}

// A column 2 wide on the rect's centre line, twice its height: {100, 50, 40, 20} gives {119, 40,
// 2, 40}.
void DF_MFUNC_GetFadeInRect(stMenuRect* out, const stMenuRect* r) {
  *out = {r->x + r->w / 2 - 1, r->y - r->h / 2, 2, r->h * 2};
}

// The flat counterpart, 2 high and twice the width: {100, 50, 40, 20} gives {80, 60, 80, 2}.
void DF_MFUNC_GetFadeOutRect(stMenuRect* out, const stMenuRect* r) {
  *out = {r->x - r->w / 2, r->y + r->h / 2, r->w * 2, 2};
}

// Type 0 has the centre only, 1 adds the right column, 2 the left and 3 both. Flags are only ever
// set to 1 here, so the caller has to clear enabled beforehand; a type outside 0-3 writes nothing.
void DF_MFUNC_SetBlackWindowAttr(int type, const stMenuRect* rect, stMenuRect pieces[7], uint8_t enabled[7]) {
  if (type < 0 || type > 3) return;
  const stMenuRect& r = *rect;
  // Every type starts the centre from the whole rect.
  pieces[0] = r;
  enabled[0] = 1;
  if (type == 0) return;
  if (type == 1 || type == 3) {
    if (r.w > 8) pieces[0].w = r.w - 8;
    const int X = r.x + pieces[0].w;
    pieces[1] = {X, r.y, 8, 8};
    pieces[2] = {X, r.y + 8, 8, r.h - 16};
    pieces[3] = {X, r.y + r.h - 8, 8, 8};
    enabled[1] = enabled[2] = enabled[3] = 1;
    if (type == 1) return;
  }
  pieces[4] = {r.x, r.y, 8, 8};
  pieces[5] = {r.x, r.y + 8, 8, r.h - 16};
  pieces[6] = {r.x, r.y + r.h - 8, 8, 8};
  enabled[4] = enabled[5] = enabled[6] = 1;
  // The left column takes its 8 from the centre. With type 3 and a rect 100 wide at x 0, the
  // centre ends up at x 8 with width 84, and the right column stands at 92.
  if (pieces[0].w > 8) {
    pieces[0].x += 8;
    pieces[0].w -= 8;
  }
}

void DF_MFUNC_MakeCluts(void* clut, const uint8_t* rgb) {
  if (!clut || !rgb) return;
  uint8_t colours[5][4];
  for (int i = 0; i < 5; ++i) {
    colours[i][0] = rgb[3 * i];
    colours[i][1] = rgb[3 * i + 1];
    colours[i][2] = rgb[3 * i + 2];
    colours[i][3] = 0x80;
  }
  GRkUtil_MakeBodyPartsClut(static_cast<uint32_t*>(clut), colours);
}

// Multiplies byte by byte with 0x80 standing for 1.0, so 0x40 times 0x80 stays 0x40. The result is
// gathered in a local first, so out may be the same word as a or b.
uint32_t* MenuUtil_MulColor(uint32_t* out, const uint32_t* a, const uint32_t* b) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t c = (((*a >> (8 * i)) & 0xFF) * ((*b >> (8 * i)) & 0xFF)) >> 7;
    v |= (c & 0xFF) << (8 * i);
  }
  *out = v;
  return out;
}

namespace {
// The entry count is at byte 8 and 64-byte entries follow from byte 16. Their words at 48 (key
// data), 56 and 60 (links) are offsets from the block start and become addresses in place, so a
// block must be relocated once only: a second pass would take the addresses for offsets.
void remap_mi2(uint8_t* block, uint64_t size, bool sized) {
  if (!block) return;
  if (sized && size < 16) return;
  uint32_t count;
  std::memcpy(&count, block + 8, 4);
  int dropped = 0;
  if (sized && count > (size - 16) / 64) {
    // The walks start at the first entry whenever the count is not 0: it must say only the
    // entries the block holds.
    count = uint32_t((size - 16) / 64);
    std::memcpy(block + 8, &count, 4);
    ++dropped;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* e = block + 16 + 64ull * i;
    for (int at : {48, 56, 60}) {
      uint32_t off;
      std::memcpy(&off, e + at, 4);
      // Zero means no link and has to stay zero; adding the base would turn it into a pointer to
      // the header.
      if (!off) continue;
      // Child and sibling name entries of the block (the walks read them whole and follow their
      // links, which only the counted entries have relocated); the key data only has to start
      // inside.
      const bool outside = at == 48 ? off >= size : off < 16 || (off - 16) % 64 != 0 || (off - 16) / 64 >= count;
      if (sized && outside) ++dropped;
      const uint32_t addr = sized && outside ? 0 : gaddr(block) + off;
      std::memcpy(e + at, &addr, 4);
    }
  }
  if (dropped)
    plat_log("mfunc: motion block of %llu bytes: %d entry counts or links do not name its entries and are cut",
             static_cast<unsigned long long>(size), dropped);
}
}  // namespace

void DF_MFUNC_RemapMI2(void* block) { remap_mi2(static_cast<uint8_t*>(block), 0, false); }
void DF_MFUNC_RemapMI2Sized(void* block, uint32_t size) { remap_mi2(static_cast<uint8_t*>(block), size, true); }

// Rounds up by division, so n need not be a power of two: 13 with n 8 gives 16, and an exact
// multiple stays as it is.
uintptr_t DF_MFUNC_Aligned(uintptr_t address, uint32_t n) {
  if (!n) return address;
  return (address + n - 1) / n * n;
}

char* DF_MFUNC_Itoa(char* buffer, int value, int sign, int width) {
  // Zero never gets a sign, even when one is asked for; a width of 1 or less still writes the one
  // digit.
  if (value == 0) {
    int len = 0;
    for (; len < width - 1; ++len) buffer[len] = ' ';
    buffer[len] = '0';
    buffer[len + 1] = '\0';
    return buffer;
  }
  char digits[12];
  int nd = 0;
  // Negating as unsigned keeps the smallest int valid. The digits come out lowest first and are
  // written back from the right end below.
  for (uint32_t v = value < 0 ? 0u - uint32_t(value) : uint32_t(value); v; v /= 10) digits[nd++] = char('0' + v % 10);
  const bool has_sign = sign || value < 0;
  int len = nd + (has_sign ? 1 : 0);
  // A number longer than width is written in full, so the buffer needs room for the longer of the
  // two plus the terminator. The sign goes in the first column, not beside the digits: -5 in width
  // 4 is "-  5".
  if (len < width) {
    std::memset(buffer, ' ', size_t(width));
    len = width;
  }
  if (has_sign) buffer[0] = value < 0 ? '-' : '+';
  for (int i = 0; i < nd; ++i) buffer[len - 1 - i] = digits[i];
  buffer[len] = '\0';
  return buffer;
}

// The copies use memmove, so source and destination may overlap. In these four functions a count
// of 0 or less does nothing.
void DF_MFUNC_CopyMemoryC(void* dst, const void* src, int bytes) {
  if (bytes > 0) std::memmove(dst, src, size_t(bytes));
}
void DF_MFUNC_CopyMemory(void* dst, const void* src, int words) {
  if (words > 0) std::memmove(dst, src, size_t(words) * 4);
}
void DF_MFUNC_ClearMemoryC(void* dst, int bytes) {
  if (bytes > 0) std::memset(dst, 0, size_t(bytes));
}
void DF_MFUNC_ClearMemory(void* dst, int words) {
  if (words > 0) std::memset(dst, 0, size_t(words) * 4);
}

// Bytes 0xA1 to 0xDF are the single-byte half-width katakana of Shift-JIS and so do not start a
// pair.
int MenuUtil_IsLeadByte(const char* text) {
  const uint8_t c = uint8_t(*text);
  return (c >= 0x80 && c <= 0xA0) || c >= 0xE0 ? 1 : 0;
}

// ---- movers ----

void MoverI_Init(MoverI* m) { *m = MoverI{}; }
void MoverI_SetValue(MoverI* m, int v) {
  m->counter = m->frames = 0;
  m->value = v;
}
void MoverI_Move(MoverI* m, int target, int n) {
  m->start = m->value;
  m->target = target;
  m->counter = 0;
  m->frames = n < 1 ? 1 : n;
}
// Returns 0 on the frame of arrival as well as when idle, with frames 0 marking idle. A delay is
// made by setting counter below zero after Move, which resets it: with -3, three updates give the
// start value before the first blended one.
int MoverI_Update(MoverI* m) {
  if (m->frames <= 0) return 0;
  const int old = m->counter++;
  if (old < -1) {
    m->value = m->start;
    return 1;
  }
  if (m->counter >= m->frames) {
    m->frames = 0;
    m->value = m->target;
    return 0;
  }
  m->value = DF_MFUNC_CalcInterValue(m->start, m->target, m->counter, m->frames);
  return 1;
}

void Mover_SetPos(Mover* m, const stMenuIVec2* p) {
  m->counter = m->frames = 0;
  m->pos = *p;
}
void Mover_Move(Mover* m, const stMenuIVec2* target, int n) {
  m->start = m->pos;
  m->target = *target;
  m->counter = 0;
  m->frames = n < 1 ? 1 : n;
}
// A negative counter needs no branch of its own here, since the point interpolation returns the
// start for a negative step.
int Mover_Update(Mover* m) {
  if (m->frames <= 0) return 0;
  if (++m->counter >= m->frames) {
    m->frames = 0;
    m->pos = m->target;
    return 0;
  }
  DF_MFUNC_CalcInterIVec2(&m->pos, &m->start, &m->target, m->counter, m->frames);
  return 1;
}
int Mover_IsMove(const Mover* m) { return m->frames != 0; }

void MoverRect_SetValue(MoverRect* m, const stMenuRect* r) {
  m->counter = m->frames = 0;
  std::memcpy(m->cur, r, sizeof m->cur);
}
namespace {
// The rect and vector movers share their steps: a move from where they are, a counter below -1
// that holds the start (the delay), and the target at the last frame.
template <class M>
void array_mover_move(M* m, const void* target, int n) {
  // Starting from cur, not from the old target, lets a new move take over in the middle of another
  // without a jump. The target has to supply as many bytes as the mover's array.
  std::memcpy(m->start, m->cur, sizeof m->start);
  std::memcpy(m->target, target, sizeof m->target);
  m->counter = 0;
  m->frames = n < 1 ? 1 : n;
}
template <class M, class Lerp>
int array_mover_update(M* m, Lerp lerp) {
  if (m->frames <= 0) return 0;
  const int old = m->counter++;
  if (old < -1) {
    std::memcpy(m->cur, m->start, sizeof m->cur);
    return 1;
  }
  if (m->counter >= m->frames) {
    m->frames = 0;
    std::memcpy(m->cur, m->target, sizeof m->cur);
    return 0;
  }
  lerp(m);
  return 1;
}
}  // namespace

void MoverRect_Move(MoverRect* m, const stMenuRect* target, int n) { array_mover_move(m, target, n); }
int MoverRect_Update(MoverRect* m) {
  return array_mover_update(m, [](MoverRect* r) {
    DF_MFUNC_CalcInterRect(reinterpret_cast<stMenuRect*>(r->cur), reinterpret_cast<const stMenuRect*>(r->start),
                           reinterpret_cast<const stMenuRect*>(r->target), r->counter, r->frames);
  });
}

void MoverF4_Init(MoverF4* m) { *m = MoverF4{}; }
void MoverF4_SetValue(MoverF4* m, const float* v) {
  m->counter = m->frames = 0;
  std::memcpy(m->cur, v, sizeof m->cur);
}
void MoverF4_Move(MoverF4* m, const float* target, int n) { array_mover_move(m, target, n); }
int MoverF4_Update(MoverF4* m) {
  return array_mover_update(
      m, [](MoverF4* v) { DF_MFUNC_CalcInterVector(v->cur, v->start, v->target, v->counter, v->frames); });
}

// ---- step generator ----

namespace {
// A zero denominator gives the largest float with the numerator's sign.
float fdiv(float a, float b) {
  if (b == 0.0f) return std::signbit(a) ? -FLT_MAX : FLT_MAX;
  return a / b;
}
int to_int(float v) {
  // Converting a float outside the int range is undefined, so such values are clamped. The negated
  // test also catches NaN, which becomes 0.
  if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return int(v);
}
}  // namespace

void MoveMng_Init(MoveMng* s) { *s = MoveMng{}; }

// d, T and type have to stay the same for a whole run, since each call works out the curve anew
// and only the counter and sums are kept.
int MoveMng_GetNextMoveValue(MoveMng* s, int d, int T, int type) {
  const int k = s->counter;
  int step = 0;
  if (type == 0) {
    // The speed rises over the first half and falls over the second: d 32 in 8 frames gives 0, 2,
    // 4, 6, 8, 6, 4, 2. Each step is truncated by itself, with no remainder carried over.
    const int half = T / 2;
    const int D = d / 2;
    const float tau = float(T) / 2.0f;
    if (k < half) {
      step = to_int(fdiv(float(k) * float(2 * D), tau * tau));
    } else {
      const float v = fdiv(float(2 * D), tau);
      const float a = fdiv(2.0f * (float(D) - tau * v), tau * tau);
      step = to_int(float(k - half) * a + v);
    }
  } else if (type == 1) {
    if (k == T - 1) {
      // What is still owed: truncating the running total toward zero can differ from the steps
      // given once the curve turns back, and then only this keeps the sum at d.
      step = d - to_int(s->emitted);
    } else {
      // A parabola for the speed whose integral over T is d and which reaches zero at T, sampled
      // at mid-frame. For d 320 and T 8 the steps are 111, 82, 57, 37, 20, 9, 2 and, from the
      // branch above, 2.
      const float g = d < 0 ? -2.25f : 2.25f;
      const float t = float(T);
      const float t3 = t * t * t;
      const float b = -fdiv(4.0f * g * t3 + 6.0f * float(d), 3.0f * t * t);
      const float c = fdiv(g * t3 + 6.0f * float(d), 3.0f * t);
      const float x = float(k) + 0.5f;
      const float v = g * x * x + b * x + c;
      s->total += v;
      step = to_int(s->total - s->emitted);
      s->emitted += float(step);
    }
  } else if (type == 2) {
    // The fraction is carried in total: d 10 over 4 frames gives 2, 3, 2, 3.
    s->total += fdiv(float(d), float(T));
    step = to_int(s->total - s->emitted);
    s->emitted += float(step);
  }
  if (k >= T) return MOVEMNG_DONE;
  s->counter = k + 1;
  return step;
}

// ---- game data ----

int MUtil_GetTotalPoint() {
  // Adds 30 words, every other one from 0x360 on, and the one at 0x5C0.
  const uint8_t* g = reinterpret_cast<const uint8_t*>(&g_gamedata[0]);
  uint32_t sum = 0;
  for (int row = 0; row < 6; ++row)
    for (int i = 0; i < 5; ++i) {
      uint32_t v;
      std::memcpy(&v, g + 0x360 + 40 * row + 8 * i, 4);
      sum += v;
    }
  uint32_t extra;
  std::memcpy(&extra, g + 0x5C0, 4);
  return int(sum + extra);
}

void MUtil_AddParts(int player, int slot, int part) {
  if (slot < 0 || slot >= PLAYERINFO_PART_KINDS || part < 1 || part > 255) return;
  PlayerInfo_SetExistPartsGarage(player, slot, part, 1);
  if (slot == 10) PlayerInfo_SetExistPartsGarage(player, 11, part, 1);
}

// ---- menu record ----

int DF_MFUNC_GetBlinkAlpha() {
  // A triangle wave: frame 0 gives 64, frame 10 gives 146, frame 20 gives 228, and frame 30 gives
  // 146 again.
  int t = MenuMng.frameCount % 40;
  if (t < 0) t += 40;
  if (t >= 20) t = 40 - t;
  return 64 + t * 164 / 20;
}

uint8_t* DF_MFUNC_GetRKSampleColor(int n) {
  alignas(16) static uint8_t s_colour[176];
  std::memset(s_colour, 0, sizeof s_colour);
  uint8_t* block = MenuMng.menuData.get();
  const uint8_t* entry = static_cast<const uint8_t*>(DF_MDATA_GetData(block, 2));
  if (!entry || n < 0) return s_colour;
  // Scheme n must lie inside the menu data block.
  const int64_t at = (entry - block) + 16 + 80 * int64_t(n);
  // Schemes are 80 bytes each after a 16-byte head, so scheme 1 starts 96 bytes into the entry. On
  // failure the caller gets the zeroed record, never null.
  if (at + 80 > static_cast<const MDataHead*>(static_cast<void*>(block))->size) {
    plat_log("mfunc: colour scheme %d lies outside the menu data", n);
    return s_colour;
  }
  std::memcpy(s_colour, block + at, 80);
  return s_colour;
}
