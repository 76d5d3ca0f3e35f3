// Stage services of the sortie frame: the region sight test, the nearest opponent, the layer
// connection of the views, the map screen-effect blend and the light modifier.
#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/camera/camcoll.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/gfx/scr_eff.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"

PfxIntpSt s_PfxIntp;

int STAGE_SightInOut(int n) {
  const StageMarkerSt* k = STAGE_GetMakerPointer(n);
  if (!k) return 0;
  float a[3], b[3];
  for (int i = 0; i < 3; ++i) {
    // lo and hi are offsets from the marker's position, so both corners become world points before
    // the view test.
    a[i] = k->pos[i] + k->lo[i];
    b[i] = k->pos[i] + k->hi[i];
  }
  return CamFunc_RegionSightInOut(a, b);
}

namespace {
// Compared with squared distances, so no target 4096 or more units away is found, however large
// the range.
constexpr float NEAREST_START = 16777216.0f;
constexpr uint16_t MODEL_DISP_DESTROYED = 1u << 2;

float dist2(const float* p, const float* q) {
  const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
  return (dx * dx + dy * dy) + dz * dz;
}
}  // namespace

// Searches the players' mechs first, then the placed characters, and keeps the nearest one that
// shares no team bit with mech a. Without a body model for a the side is 0, so the team test
// excludes nobody. Returns null when none qualifies.
StModel* DF_CALC_GetNearestEnemy(const float* p, float range, float* out, int a) {
  const StModel* own = RkCtrl_GetBodyModel(a);
  const uint16_t side = own ? own->team & 0xF : 0;
  const float r2 = range * range;
  float best = NEAREST_START;
  StModel* found = nullptr;
  auto consider = [&](StModel* m) {
    const float d = dist2(p, m->pos);
    // Both tests are strict: a target exactly at the range is missed, and of two equally near ones
    // the first stays.
    if (d < best && d < r2) {
      best = d;
      found = m;
    }
  };
  for (int i = 0; i < NowPlayerNum && i < RK_SLOTS_MAX; ++i) {
    if (i == a) continue;
    const RkPlayerSt* rk = RkCtrl_GetPlayer(i);
    StModel* m = RkCtrl_GetBodyModel(i);
    if (!rk || !m || rk->dead || rk->out_of_area || rk->ap <= 0 || (m->team & side)) continue;
    consider(m);
  }
  for (int i = 0; i < STAGE_ModelNum[MODEL_KIND_CHARACTER]; ++i) {
    const EnemySt* e = DFene_GetEnemy(i);
    StModel* m = e ? e->model.get() : nullptr;
    if (!m || e->hp == 0 || (m->disp_flags & MODEL_DISP_DESTROYED) || (m->team & side)) continue;
    consider(m);
  }
  // Distances stay squared until here. *out is untouched when nothing was found, so the caller
  // must check the result first.
  if (found && out) *out = std::sqrt(best);
  return found;
}

// Rebuilds one view's bit in the view mask of the stage's models after a layer change. Returns 1
// when the masks were rebuilt, 0 when nothing was touched.
int DF_LayerConnectProc(int old, int layer, int view) {
  if (old == layer) return 0;
  // The table covers 64 layers: a layer beyond it changes nothing.
  if (!Array || layer < 0 || layer >= LAYER_TABLE || view < 0 || view > 7) return 0;
  uint8_t seen[LAYER_TABLE] = {};
  // The layer itself is visible even if its record does not list it.
  seen[layer] = 1;
  const auto* rec = reinterpret_cast<const LayerConnectSt*>(reinterpret_cast<const uint8_t*>(Array) + STG_LAYERS) +
                    layer;
  const int count = rec->count < sizeof rec->layer ? rec->count : int(sizeof rec->layer);
  for (int i = 0; i < count; ++i)
    if (rec->layer[i] < LAYER_TABLE) seen[rec->layer[i]] = 1;
  // View 3 gives 0x08; the other seven views' bits in each mask are kept.
  const uint8_t bit = uint8_t(1u << view);
  auto mark = [&](StModel* models, int n) {
    for (int i = 0; models && i < n; ++i) {
      StModel& m = models[i];
      if (m.area < LAYER_TABLE && seen[m.area]) m.view_mask |= bit;
      else m.view_mask &= uint8_t(~bit);
    }
  };
  mark(Map, Array[STAGE_ARRAY_MAP]);
  mark(Obj, Array[STAGE_ARRAY_OBJ]);
  mark(Dobj, Array[STAGE_ARRAY_DOBJ]);
  // The placed characters too: nothing else gives them a view bit, and the frame draws no model
  // that lacks its view's.
  mark(Chr, Array[STAGE_ARRAY_CHR]);
  return 1;
}

// ---- map screen effects ----
namespace {
// Added once per call, so a full fade takes about twenty calls.
constexpr float FADE_STEP = 0.05f;
constexpr int PFX_STEADY = 0, PFX_IN = 1, PFX_OUT = 2;

struct Wanted {
  int32_t effect;
  StMapScrEffSt* rec;
};

// The effect of the stage record under mech 0, else of map model 0; an index beyond the
// stage's 16 records is no effect.
Wanted wanted_effect() {
  const StModel* floor = MyRK[0].floor_model.get();
  const StageRecSt* r = floor ? floor->body.get() : nullptr;
  if (!r && Map) r = Map[0].body.get();
  if (!r || r->screen_effect_index >= MAP_SCREFF_RECORDS) return {-1, nullptr};
  return {r->screen_effect_index, static_cast<StMapScrEffSt*>(r->screen_effect.get())};
}

void set_slot(PfxIntpSlotSt& s, int32_t effect, float weight, StMapScrEffSt* rec, uint8_t state) {
  s.effect = effect;
  s.weight = weight;
  s.rec = rec;
  s.state = state;
}

uint8_t byte_sat(float v) { return uint8_t(vu0_ftoi(v)); }

// Writes the mix of both slots into the screen-effect presets. The incoming record alone decides
// each preset's kind and modes, so these switch as the fade starts, while colours and extra bytes
// blend by weight.
void output(const PfxIntpSlotSt& in, const PfxIntpSlotSt& out) {
  static const StMapScrEffPresetSt none{};
  const StMapScrEffSt* ir = in.rec.get();
  const StMapScrEffSt* orec = out.rec.get();
  for (int j = 0; j < MAP_SCREFF_PRESETS; ++j) {
    const StMapScrEffPresetSt& e = ir ? ir->preset[j] : none;
    const StMapScrEffPresetSt* f = orec ? &orec->preset[j] : nullptr;
    if (e.kind != ScrEff_GetPresetKind(j)) ScrEff_SetPreset(j, e.kind);
    if (e.kind == 0) continue;
    StScreenEffectParam* p = ScrEff_GetPresetParam(j);
    if (!p) continue;
    auto* bytes = reinterpret_cast<uint8_t*>(p);
    int32_t col[12];
    for (int c = 0; c < 12; ++c) {
      // The two products are converted separately, so fractions are lost twice: 5 and 5 at one
      // half each give 2 + 2 = 4.
      col[c] = vu0_ftoi(float(e.colour[c]) * in.weight);
      if (f) col[c] += vu0_ftoi(float(f->colour[c]) * out.weight);
    }
    std::memcpy(bytes, col, sizeof col);
    // After the 48 colour bytes come three groups of 8. Each mode byte unpacks into four two-bit
    // values, lowest first: 0xE4 gives 0, 1, 2, 3.
    for (int k = 0; k < 3; ++k) {
      uint8_t* b = bytes + 48 + 8 * k;
      for (int q = 0; q < 4; ++q) b[q] = uint8_t(e.mode[k].mode >> (2 * q) & 3);
      b[4] = e.mode[k].param;
    }
    for (int q = 0; q < 4; ++q) {
      const float v = f ? float(e.extra[q]) * in.weight + float(f->extra[q]) * out.weight + 0.5f
                        : float(e.extra[q]) * in.weight;
      bytes[72 + q] = byte_sat(v);
    }
    ScrEff_SetPresetStatus(j, 1);
  }
}
}  // namespace

// Advances the fade by one step per call and outputs the result. Slot 0 leads unless only slot 1
// is fading in.
void Stage_ExecMapScreenEffect() {
  const Wanted w = wanted_effect();
  PfxIntpSlotSt& a = s_PfxIntp.slot[0];
  PfxIntpSlotSt& b = s_PfxIntp.slot[1];
  bool filled = false;
  // With both slots empty the wanted effect appears at full weight without a fade. This holds
  // after a reset and also after a fade to no effect has ended.
  if (a.effect == -1 && b.effect == -1) {
    set_slot(a, w.effect, 1.0f, w.rec, PFX_STEADY);
    filled = true;
  }
  const bool b_in = b.state == PFX_IN && a.state != PFX_IN;
  PfxIntpSlotSt& in = b_in ? b : a;
  PfxIntpSlotSt& out = b_in ? a : b;
  if (in.state == PFX_IN) {
    // A change during a fade is only remembered, and a later change replaces it; the running fade
    // finishes first.
    if (w.effect != s_PfxIntp.pend_effect) {
      s_PfxIntp.pend_effect = w.effect;
      s_PfxIntp.pend_weight = 0.0f;
      s_PfxIntp.pend_rec = w.rec;
    }
  } else if (in.state == PFX_STEADY && !filled && w.effect != in.effect) {
    // The leading slot is copied out before it is overwritten; the other order would lose the old
    // effect.
    set_slot(out, in.effect, 1.0f, in.rec.get(), PFX_OUT);
    set_slot(in, w.effect, 0.0f, w.rec, PFX_IN);
  }
  if (in.state == PFX_IN) {
    in.weight += FADE_STEP;
    out.weight -= FADE_STEP;
    if (in.weight > 1.0f || out.weight < 0.0f) {
      // When the pending effect is none or the one just faded in, the slot settles. Otherwise the
      // next fade starts here, from the effect just reached to the pending one.
      if (s_PfxIntp.pend_effect == -1 || s_PfxIntp.pend_effect == in.effect) {
        set_slot(out, -1, 0.0f, nullptr, PFX_STEADY);
        in.weight = 1.0f;
        in.state = PFX_STEADY;
      } else {
        set_slot(out, in.effect, 1.0f, in.rec.get(), PFX_OUT);
        set_slot(in, s_PfxIntp.pend_effect, 0.0f, s_PfxIntp.pend_rec.get(), PFX_IN);
      }
    }
  }
  output(in, out);
}

void Stage_ResetMapScreenEffect() {
  std::memset(&s_PfxIntp, 0, sizeof s_PfxIntp);
  // -1 means no effect. The cleared zeros alone would name effect 0.
  s_PfxIntp.slot[0].effect = s_PfxIntp.slot[1].effect = s_PfxIntp.pend_effect = -1;
}

// ---- the light modifier ----
void STAGE_MAddLight() {
  uint8_t* out = StgInfo.workLight.get();
  const uint8_t* in = StgInfo.baseLight.get();
  if (!out || !in) return;
  const LightParamSt& l = StgInfo.light;
  if (!l.enable) {
    // With the modifier off, the whole table is copied, directions included.
    std::memcpy(out, in, STAGE_LIGHTS * sizeof(_map_light_st));
    return;
  }
  for (int n = 0; n < STAGE_LIGHTS; ++n) {
    const auto* src = reinterpret_cast<const _map_light_st*>(in) + n;
    auto* dst = reinterpret_cast<_map_light_st*>(out) + n;
    // Only the colours are written on this path; the directions in the working table keep what
    // they held.
    for (int c = 0; c < 4; ++c) {
      float v[4];
      // Scale and offset come before the squaring: 0.5 with multiplier 1 and offset 0.25 gives
      // 0.75, and two squarings make it 0.5625, then about 0.316.
      for (int ch = 0; ch < 3; ++ch) v[ch] = src->colour[c][ch] * l.mul[ch] + l.ofs[ch];
      v[3] = src->colour[c][3];
      // A square count of zero or below leaves the colours as they are; w is passed through in
      // either case.
      for (int s = 0; s < l.square; ++s)
        for (int ch = 0; ch < 3; ++ch) v[ch] = v[ch] * v[ch];
      std::memcpy(dst->colour[c], v, sizeof v);
    }
  }
}
