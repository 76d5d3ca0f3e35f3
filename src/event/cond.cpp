// Stage conditions: the change and blend of the stage's current lights, fog, screen effects and
// background colour towards the condition sets of the stage array.
#include "src/event/cond.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/tqmath/tqmath.h"
#include "runtime/log/log.h"
#include "src/gfx/draw.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"

__cond_mng_st s_CondMng;
uint8_t s_NowCond[COND_ELEMENTS];

namespace {

// Bit 0 runs the timed changes and bit 1 the blends, indexed by Cond_Run's mode.
constexpr uint16_t s_RunFlag[2] = {1, 2};
constexpr uint16_t s_ElmtRunFlag[COND_ELEMENTS] = {1, 2, 4, 8};
constexpr int LIGHTS = 16, FOG_REGIONS = 16, PFX_GROUPS = 16, PFX_ENTRIES = 4;
constexpr int FOG_RECORD = 32, FOG_PARAM_RECORD = 16, FOG_COEF_A = 24, FOG_COEF_B = 28;

bool s_warned;  // damaged condition numbers are told once per stage

// All callers share the one flag, so the first bad number silences later ones until Cond_Init.
void warn_once(const char* what, int value) {
  if (s_warned) return;
  s_warned = true;
  plat_log("cond: %s %d names no condition set; ignored", what, value);
}

// a / b, or the largest float of the quotient's sign when b is zero.
float vu0_div(float a, float b) {
  if (b == 0.0f) return (std::signbit(a) != std::signbit(b)) ? -FLT_MAX : FLT_MAX;
  return a / b;
}

float mix(float from, float to, float x) { return from * (1.0f - x) + to * x; }

// Condition n's set of one table, null when the stage block does not hold it.
const uint8_t* cond_table(uint32_t base, uint32_t stride, int n, uint32_t bytes) {
  if (!Array || n < 0 || n >= COND_SETS) return nullptr;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(Array) + base + stride * uint32_t(n);
  // The whole set must fit before the block's end; a set cut short counts as absent, and callers
  // then leave that element's current values alone.
  if (!s_blockEnd || p + bytes > s_blockEnd) return nullptr;
  return p;
}

template <typename T>
T rd(const uint8_t* p, int offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}
template <typename T>
void wr(uint8_t* p, int offset, T v) {
  std::memcpy(p + offset, &v, sizeof v);
}

// The factor lifts a mix that lands just under a whole number, so 199.99 becomes 200.19 and
// truncates to 200. A whole value up to 255 gains at most 0.255 and so keeps its own number.
uint8_t colour_byte(float v) {
  v *= 1.001f;
  return v >= 255.0f ? 255 : v <= 0.0f ? 0 : uint8_t(v);
}
uint8_t param_byte(float v) {
  v += 0.001f;
  return v >= 255.0f ? 255 : v <= 0.0f ? 0 : uint8_t(v);
}
uint8_t plain_byte(float v) { return v >= 255.0f ? 255 : v <= 0.0f ? 0 : uint8_t(v); }

// ---- lights: lights 0-15, vectors 0-2 and 4-7 ----
constexpr int LIGHT_VECTORS[7] = {0, 1, 2, 4, 5, 6, 7};

void lights(const uint8_t* a, const uint8_t* b, float x, bool keep_current_w) {
  uint8_t* cur = StgInfo.baseLight.get();
  for (int l = 0; l < LIGHTS; ++l)
    for (int v : LIGHT_VECTORS) {
      const int o = l * 128 + v * 16;
      for (int k = 0; k < 3; ++k) wr(cur, o + 4 * k, mix(rd<float>(a, o + 4 * k), rd<float>(b, o + 4 * k), x));
      // The fourth component is never mixed: a change copies it from the from set, a blend leaves
      // the current one.
      if (!keep_current_w) wr(cur, o + 12, rd<float>(a, o + 12));
    }
}

// ---- fog: colours into the fog records, ranges into the fog parameters, then coefficients ----
void fog_coefficients(int region) {
  const uint8_t* p = StgInfo.fogParam.get() + region * FOG_PARAM_RECORD;
  const float p0 = rd<float>(p, 0), p1 = rd<float>(p, 4), p2 = rd<float>(p, 8), p3 = rd<float>(p, 12);
  const float k = vu0_div((255.0f - p3) - (255.0f - p2), p1 - p0);
  uint8_t* f = StgInfo.fog.get() + region * FOG_RECORD;
  wr(f, FOG_COEF_A, (((p0 + p1) * k + (255.0f - p2)) + (255.0f - p3)) * 0.5f);
  wr(f, FOG_COEF_B, -p1 * p0 * k);
}

void fog(const uint8_t* ca, const uint8_t* cb, const uint8_t* ra, const uint8_t* rb, float x, bool keep_current_w) {
  for (int r = 0; r < FOG_REGIONS; ++r) {
    uint8_t* f = StgInfo.fog.get() + r * FOG_RECORD;
    const int co = r * 32;
    for (int k = 0; k < 3; ++k)
      wr(f, 4 * k, int32_t(mix(float(rd<int32_t>(ca, co + 4 * k)), float(rd<int32_t>(cb, co + 4 * k)), x)));
    if (!keep_current_w) wr(f, 12, rd<int32_t>(ca, co + 12));
    uint8_t* p = StgInfo.fogParam.get() + r * FOG_PARAM_RECORD;
    const int ro = r * 16;
    for (int k = 0; k < 4; ++k) wr(p, 4 * k, mix(rd<float>(ra, ro + 4 * k), rd<float>(rb, ro + 4 * k), x));
    // Must follow the range writes above, since it reads the mixed ranges back; the coefficients
    // are not linear in the ranges, so mixing them directly would give another curve.
    fog_coefficients(r);
  }
}

// ---- screen effects: 16 records of 4 preset entries ----
void pfx_values(StMapScrEffPresetSt* e, const StMapScrEffPresetSt& a, const StMapScrEffPresetSt& b, float x,
                bool colours_only) {
  for (int k = 0; k < 12; ++k) e->colour[k] = colour_byte(mix(float(a.colour[k]), float(b.colour[k]), x));
  if (colours_only) return;
  for (int k = 0; k < 3; ++k) e->mode[k].param = param_byte(mix(float(a.mode[k].param), float(b.mode[k].param), x));
  for (int k = 0; k < 4; ++k) e->extra[k] = colour_byte(mix(float(a.extra[k]), float(b.extra[k]), x));
}

// Copies everything but the colours, which pfx_values mixes in each case.
void take_form(StMapScrEffPresetSt* e, const StMapScrEffPresetSt& s) {
  e->kind = s.kind;
  std::memcpy(e->mode, s.mode, sizeof e->mode);
  std::memcpy(e->extra, s.extra, sizeof e->extra);
}

// Kind 0 has no form worth mixing, so when just one side has a kind, that side's form is used
// whole and only the colours move. Two different kinds switch to b's form at once, while
// parameters and extras still start from a's values.
void pfx_entry(StMapScrEffPresetSt* e, const StMapScrEffPresetSt& a, const StMapScrEffPresetSt& b, float x) {
  if (a.kind == b.kind) {
    pfx_values(e, a, b, x, false);
  } else if (a.kind && b.kind) {
    take_form(e, b);
    pfx_values(e, a, b, x, false);
  } else if (a.kind) {
    take_form(e, a);
    pfx_values(e, a, b, x, true);
  } else {
    take_form(e, b);
    pfx_values(e, a, b, x, true);
  }
}

void pfx(const uint8_t* from, const uint8_t* to, float x, bool last) {
  auto* cur = reinterpret_cast<StMapScrEffSt*>(StgInfo.scrEff.get());
  for (int g = 0; g < PFX_GROUPS; ++g)
    for (int i = 0; i < PFX_ENTRIES; ++i) {
      StMapScrEffPresetSt a, b;
      std::memcpy(&a, from + g * 96 + i * 24, sizeof a);
      std::memcpy(&b, to + g * 96 + i * 24, sizeof b);
      StMapScrEffPresetSt* e = &cur[g].preset[i];
      pfx_entry(e, a, b, x);
      // A change from some kind to kind 0 shows a's form all the way, so without this final copy
      // the old kind would stay set after the change ended.
      if (last) take_form(e, b);
    }
}

// ---- background: clear colour (floats, also both frame buffers), second and third colours ----
void send_clear_colour() {
  float c[4];
  std::memcpy(c, CopyOfSysInfo + SYSINFO_CLEAR, sizeof c);
  DF_SetDBuffClrCol(&DBUFF, c);
  DF_SetDBuffClrCol(&DBUFF2, c);
}

// The from side of the clear colour comes as floats, so a blend can pass the current colour
// unrounded; the set's bytes 0-2, 4-6 and 8-10 hold the three colours. The clear colour's fourth
// float is read and written back unchanged.
void bgc(const float* a_clear, const uint8_t* a, const uint8_t* b, float x, float third_alpha) {
  float c[4];
  std::memcpy(c, CopyOfSysInfo + SYSINFO_CLEAR, sizeof c);
  for (int k = 0; k < 3; ++k) c[k] = mix(a_clear[k], float(b[k]), x);
  std::memcpy(CopyOfSysInfo + SYSINFO_CLEAR, c, sizeof c);
  for (int k = 0; k < 3; ++k) CopyOfSysInfo[SYSINFO_BG_SECOND + k] = plain_byte(mix(float(a[4 + k]), float(b[4 + k]), x));
  for (int k = 0; k < 3; ++k) CopyOfSysInfo[SYSINFO_BG_THIRD + k] = plain_byte(mix(float(a[8 + k]), float(b[8 + k]), x));
  CopyOfSysInfo[SYSINFO_BG_THIRD + 3] = plain_byte(third_alpha);
  send_clear_colour();
}

// ---- the per-element procedures ----
const uint8_t* light_set(int n) { return cond_table(COND_LIGHT, COND_LIGHT_STRIDE, n, LIGHTS * 128); }
const uint8_t* fog_colour_set(int n) { return cond_table(COND_FOG_COLOUR, COND_FOG_COLOUR_STRIDE, n, FOG_REGIONS * 32); }
const uint8_t* fog_range_set(int n) { return cond_table(COND_FOG_RANGE, COND_FOG_RANGE_STRIDE, n, FOG_REGIONS * 16); }
const uint8_t* pfx_set(int n) { return cond_table(COND_PFX, COND_PFX_STRIDE, n, PFX_GROUPS * 96); }
const uint8_t* bgc_set(int n) { return cond_table(COND_BGC, COND_BGC_STRIDE, n, 12); }

void __cond_ChangeLit(const __cond_element_st& e, float x) {
  const uint8_t *a = light_set(e.from), *b = light_set(e.to);
  if (a && b && StgInfo.baseLight) lights(a, b, x, false);
}
void __cond_ChangeFog(const __cond_element_st& e, float x) {
  const uint8_t *ca = fog_colour_set(e.from), *cb = fog_colour_set(e.to);
  const uint8_t *ra = fog_range_set(e.from), *rb = fog_range_set(e.to);
  // All four tables are needed before anything is written, so colours and ranges move together or
  // not at all.
  if (ca && cb && ra && rb && StgInfo.fog && StgInfo.fogParam) fog(ca, cb, ra, rb, x, false);
}
void __cond_ChangePfx(const __cond_element_st& e, float x) {
  const uint8_t *a = pfx_set(e.from), *b = pfx_set(e.to);
  // Cond_Proc raises the frame only after this call, so this test picks the same step on which it
  // retires the element.
  if (a && b && StgInfo.scrEff) pfx(a, b, x, e.frame >= e.length);
}
void __cond_ChangeBgc(const __cond_element_st& e, float x) {
  const uint8_t *a = bgc_set(e.from), *b = bgc_set(e.to);
  if (!a || !b) return;
  const float from[3] = {float(a[0]), float(a[1]), float(a[2])};
  bgc(from, a, b, x, mix(float(a[11]), float(b[11]), x));
}

// The blends mix the current values (taken as the from side) with the blend condition.
bool blend_target(const __cond_element_st& e, const uint8_t* set) {
  // Tested first so that an unused blend with a bad number neither warns nor uses up the one
  // warning.
  if (!e.blend_on) return false;
  if (e.blend_cond >= COND_SETS) warn_once("blend condition", e.blend_cond);
  return set != nullptr;
}
float rate(const __cond_element_st& e) { return float(e.blend_rate) * 0.01f; }

// Works on the current values, so unless a change rewrites them in between, repeated calls add up:
// rate 25 closes 25% of the gap, then 43.75% after the second call. The other blends work the same
// way.
void __cond_BlendLit(const __cond_element_st& e) {
  const uint8_t* c = light_set(e.blend_cond);
  if (!blend_target(e, c) || !StgInfo.baseLight) return;
  alignas(16) uint8_t now[LIGHTS * 128];
  std::memcpy(now, StgInfo.baseLight.get(), sizeof now);
  lights(now, c, rate(e), true);
}
void __cond_BlendFog(const __cond_element_st& e) {
  const uint8_t *cc = fog_colour_set(e.blend_cond), *cr = fog_range_set(e.blend_cond);
  if (!blend_target(e, cc && cr ? cc : nullptr) || !StgInfo.fog || !StgInfo.fogParam) return;
  alignas(16) uint8_t colour[FOG_REGIONS * 32], range[FOG_REGIONS * 16];
  std::memcpy(colour, StgInfo.fog.get(), sizeof colour);
  std::memcpy(range, StgInfo.fogParam.get(), sizeof range);
  fog(colour, cc, range, cr, rate(e), true);
}
void __cond_BlendPfx(const __cond_element_st& e) {
  const uint8_t* c = pfx_set(e.blend_cond);
  if (!blend_target(e, c) || !StgInfo.scrEff) return;
  alignas(16) uint8_t now[PFX_GROUPS * 96];
  std::memcpy(now, StgInfo.scrEff.get(), sizeof now);
  pfx(now, c, rate(e), false);
}
void __cond_BlendBgc(const __cond_element_st& e) {
  const uint8_t* c = bgc_set(e.blend_cond);
  if (!blend_target(e, c)) return;
  const float r = rate(e);
  float clear[4];
  std::memcpy(clear, CopyOfSysInfo + SYSINFO_CLEAR, sizeof clear);
  uint8_t now[12] = {};
  std::memcpy(now + 4, CopyOfSysInfo + SYSINFO_BG_SECOND, 3);
  std::memcpy(now + 8, CopyOfSysInfo + SYSINFO_BG_THIRD, 4);
  // The third colour's alpha fades towards 0 instead of towards the set's byte 11: 128 at rate 25
  // gives 96.
  bgc(clear, now, c, r, float(now[11]) * (1.0f - r));
}

using ChangeFunc = void(const __cond_element_st&, float);
using BlendFunc = void(const __cond_element_st&);
// Indexed by element number, so the order here, in s_ElmtBlendFunc and in s_ElmtRunFlag must stay
// the same.
ChangeFunc* const s_ElmtIntpFunc[COND_ELEMENTS] = {__cond_ChangeLit, __cond_ChangeFog, __cond_ChangePfx,
                                                   __cond_ChangeBgc};
BlendFunc* const s_ElmtBlendFunc[COND_ELEMENTS] = {__cond_BlendLit, __cond_BlendFog, __cond_BlendPfx,
                                                   __cond_BlendBgc};

// The curve's position; a change of length 0 is its own last step and so lands on the to values.
float position(int32_t frame, int32_t length) { return length == 0 ? 1.0f : vu0_div(float(frame), float(length)); }

}  // namespace

// ---- curves ----
float __cond_IntpLinear(int32_t frame, int32_t length) { return position(frame, length); }
// A quarter sine wave, fast at first: frame 15 of 30 gives about 0.707.
float __cond_IntpSin(int32_t frame, int32_t length) {
  return tqmath_SinVU0(position(frame, length) * 1.5707964f);
}
// Jumps from 0 to 1 once past the halfway frame: with length 10, frame 5 still gives 0 and frame 6
// gives 1. The 64-bit product keeps a large frame from overflowing.
float __cond_IntpPulse(int32_t frame, int32_t length) {
  if (length == 0) return 1.0f;
  return int64_t(length) < int64_t(frame) * 2 ? 1.0f : 0.0f;
}
// Starts fast and settles: halfway gives 0.75, where __cond_IntpEaseOut gives 0.25.
float __cond_IntpEaseIn(int32_t frame, int32_t length) {
  const float x = position(frame, length);
  return (2.0f - x) * x;
}
float __cond_IntpEaseOut(int32_t frame, int32_t length) {
  const float x = position(frame, length);
  return x * x;
}
CondIntpFunc* const cond_intp_func[COND_CURVES] = {__cond_IntpLinear, __cond_IntpSin, __cond_IntpPulse,
                                                    __cond_IntpEaseIn, __cond_IntpEaseOut};

void Cond_Init() {
  std::memset(&s_CondMng, 0, sizeof s_CondMng);
  std::memset(s_NowCond, 0, sizeof s_NowCond);
  s_warned = false;
}

// Restarts the element at frame 0, replacing a change under way, and leaves its blend fields
// alone. It only marks the element as pending; nothing moves until Cond_Run(0, 1). A refused call
// returns 0 and alters no element.
int Cond_Set(int element, int curve, int from, int to, int length) {
  if (element < 0 || element >= COND_ELEMENTS || curve < 0 || curve >= COND_CURVES) return 0;
  if (from < 0 || from >= COND_SETS || to < 0 || to >= COND_SETS) {
    warn_once("condition", from < 0 || from >= COND_SETS ? from : to);
    return 0;
  }
  __cond_element_st& e = s_CondMng.elmt[element];
  e.from = uint8_t(from);
  e.to = uint8_t(to);
  e.curve = uint8_t(curve);
  e.length = length;
  e.frame = 0;
  s_CondMng.elements = uint16_t(s_CondMng.elements | s_ElmtRunFlag[element]);
  return 1;
}

// Only records the number; the current lights, fog, effects and colours are not touched.
void Cond_SetNowCond(int element, int condition) {
  if (element < 0 || element >= COND_ELEMENTS) return;
  if (condition < 0 || condition >= COND_SETS) return warn_once("condition", condition);
  s_NowCond[element] = uint8_t(condition);
}

// Mode 0 is the changes, mode 1 the blends. Switching mode 0 off pauses pending changes, whose
// frames are kept, and switching it on resumes them.
void Cond_Run(int mode, int on) {
  if (mode < 0 || mode > 1) return;
  if (on) s_CondMng.run = uint16_t(s_CondMng.run | s_RunFlag[mode]);
  else s_CondMng.run = uint16_t(s_CondMng.run & ~s_RunFlag[mode]);
}

// Changes come before blends, so a blend mixes on top of the values the change has just written in
// the same call.
void Cond_Proc() {
  if (s_CondMng.run & s_RunFlag[0]) {
    for (int i = 0; i < COND_ELEMENTS; ++i) {
      if (!(s_CondMng.elements & s_ElmtRunFlag[i])) continue;
      __cond_element_st& e = s_CondMng.elmt[i];
      // The remainder keeps the index inside the curve table whatever number the element holds.
      s_ElmtIntpFunc[i](e, cond_intp_func[e.curve % COND_CURVES](e.frame, e.length));
      const int32_t before = e.frame;
      e.frame = int32_t(uint32_t(e.frame) + 1u);
      // Compares the frame just shown, so the step at frame == length is played before the element
      // retires: length 2 takes three calls, with linear positions 0, 0.5 and 1.
      if (before >= e.length) s_CondMng.elements = uint16_t(s_CondMng.elements & ~s_ElmtRunFlag[i]);
    }
  }
  if (s_CondMng.run & s_RunFlag[1])
    for (int i = 0; i < COND_ELEMENTS; ++i) s_ElmtBlendFunc[i](s_CondMng.elmt[i]);
  // With nothing pending the change bit drops by itself, so Cond_Run(0, 1) is needed again for a
  // later change, and has no lasting effect if Cond_Proc runs before Cond_Set.
  if (!s_CondMng.elements) s_CondMng.run = uint16_t(s_CondMng.run & ~s_RunFlag[0]);
}
