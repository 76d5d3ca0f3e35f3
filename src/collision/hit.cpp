/*
 * Picks the stage models that take part in collision and measures the bounds the other collision
 * code relies on. DF_HIT_Alloc comes first, because the later passes fill HitMap and HitObj
 * without checking their room. DF_HIT_HitInit then stores radii, body centres and tracked heights,
 * which link building and the space statistics read, so both run after it. DF_HIT_RegistHitModel
 * refills the same two lists from the current display flags and leaves the bounds alone. Layer
 * tables and model boxes pass through one shared work area.
 */
#include "src/collision/hit.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "runtime/log/log.h"
#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"
#include "src/event/gimk.h"
#include "src/main/memm.h"
#include "src/stage/stage.h"

// The hit-effect set-up belongs to the effects, which this build does not carry: reaching it
// ends the program.
extern "C" [[noreturn]] void DF_EFF2_HitEffectInit();

gptr<StModel>* HitMap;
int32_t HitMapNum;
gptr<StModel>* HitObj;
int32_t HitObjNum;
int32_t HitEffectNum;
HitSpaceInfoSt s_HitSpaceInfo;

#ifndef NDEBUG
namespace {
const char* g_work_owner;
}  // namespace
// A claim made while another is held aborts, nested calls included, so a function that holds the
// work area must not call another one that claims it.
HitWorkUse::HitWorkUse(const char* who) : outer_(g_work_owner) {
  if (g_work_owner) {
    plat_log("hit: %s uses the collision work area while %s holds it", who, g_work_owner);
    std::abort();
  }
  g_work_owner = who;
}
HitWorkUse::~HitWorkUse() { g_work_owner = outer_; }
#endif

namespace {

// Layer-connection records of the stage array: 64 bytes each, the connected layers first and
// their count in the last byte.
constexpr uint32_t STAGE_ARRAY_LAYER_RECORDS = 0x38280;
constexpr int LAYER_RECORD = 64;
// The node's link distance beyond both horizontal radii.
constexpr float HIT_LINK_MARGIN = 40.0f;

const uint8_t* placement(const StModel* m) { return static_cast<const uint8_t*>(m->placement.get()); }
// A model without placement data reads as 0, which puts it in layer 0 and leaves it without the
// always-registered mark.
uint8_t placement_u8(const StModel* m, int at) {
  const uint8_t* p = placement(m);
  return p ? p[at] : 0;
}
uint16_t placement_u16(const StModel* m, int at) {
  const uint8_t* p = placement(m);
  uint16_t v = 0;
  if (p) std::memcpy(&v, p + at, sizeof v);
  return v;
}

bool has_surfaces(const HmdSt* h) { return h->water || h->wall || h->floor; }

// world := (x, y, z, w) x m, the translation in the fourth row.
inline void transform(float* out, const float* v, const float m[4][4]) {
  for (int c = 0; c < 4; ++c) out[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c] + v[3] * m[3][c];
}

int model_count(int entry) { return Array ? Array[entry] : 0; }

// Strip triangles that carry a hit effect go to the effects.
void init_hit_effects(StModel* m, HmdSt* h) {
  const uint8_t* p = h->first_strip.get();
  for (uint32_t s = 0; s < h->strips; ++s) {
    uint16_t n;
    std::memcpy(&n, p, sizeof n);
    const uint8_t* e = p + HMD_STRIP_HEAD;
    // A strip of n entries makes n - 2 triangles, each starting one entry after the last: n = 5
    // gives k = 0, 1 and 2, and fewer than 3 entries give none.
    for (int k = 0; k + 2 < n; ++k, e += HMD_ENTRY) {
      uint16_t wall, floor;
      std::memcpy(&wall, e + 8, 2);
      std::memcpy(&floor, e + 10, 2);
      if (wall == HMD_MARK_HIT_EFFECT && floor == HMD_MARK_HIT_EFFECT) {
        (void)m;
        DF_EFF2_HitEffectInit();
      }
    }
    p += HMD_STRIP_HEAD + HMD_ENTRY * size_t{n};
  }
}

// The per-model set-up at hit init: bounds, radii, body centre and tracked heights. Returns
// whether the model is a hit model.
bool setup_model(StModel* m) {
  HmdSt* h = m->hit_model.get();
  if (!h || !has_surfaces(h)) return false;
  // This has to come before the loop below, which writes one cache slot per vertex with no bound
  // of its own.
  if (!DF_HIT_FitsCache(m)) {
    plat_log("hit: model %u: %u hit vertices above %u, left without collision", m->model_no, h->vertices,
             HIT_MAX_VERTICES);
    return false;
  }
  float(*cache)[4] = hit_vertex_cache();
  const float* v = h->vertex.get();
  const uint32_t n = h->vertices;
  float lmin[3] = {1e9f, 1e9f, 1e9f}, lmax[3] = {-1e9f, -1e9f, -1e9f};
  float wmin[3] = {1e9f, 1e9f, 1e9f}, wmax[3] = {-1e9f, -1e9f, -1e9f};
  for (uint32_t i = 0; i < n; ++i, v += 4) {
    transform(cache[i], v, m->mtx);
    for (int c = 0; c < 3; ++c) {
      lmin[c] = std::fmin(lmin[c], v[c]);
      lmax[c] = std::fmax(lmax[c], v[c]);
      wmin[c] = std::fmin(wmin[c], cache[i][c]);
      wmax[c] = std::fmax(wmax[c], cache[i][c]);
    }
  }
  m->tracked_height[0] = wmin[1];
  m->tracked_height[1] = wmax[1];
  float wc[3], lc[3];
  for (int c = 0; c < 3; ++c) {
    // The centre is the middle of the box, not the mean of the vertices: x values 0, 0 and 90 give
    // 45, not 30.
    wc[c] = (wmax[c] + wmin[c]) * 0.5f;
    lc[c] = (lmax[c] + lmin[c]) * 0.5f;
  }
  float big_h = -1e9f, big_f = -1e9f;
  // Without vertices the loop below does not run, so both radii become the root of 1e9, about
  // 31623, and the box limits cancel out to a centre of 0.
  if (n == 0) big_h = big_f = 1e9f;
  for (uint32_t i = 0; i < n; ++i) {
    const float dx = wc[0] - cache[i][0], dy = wc[1] - cache[i][1], dz = wc[2] - cache[i][2];
    // Both stay squared until the end. A vertex (30, 40, 0) away from the centre counts 30 towards
    // the horizontal radius and 50 towards the full one.
    const float hz = dx * dx + dz * dz, full = dx * dx + dy * dy + dz * dz;
    big_h = std::fmax(big_h, hz);
    big_f = std::fmax(big_f, full);
  }
  SetVector(m->body_offset, lc[0], lc[1], lc[2], 1.0f);
  if (StageRecSt* body = m->body.get()) {
    float centre[4];
    transform(centre, m->body_offset, m->mtx);
    body->h_radius = std::sqrt(big_h);
    body->body_radius = std::sqrt(big_f);
    std::memcpy(body->ref_point, centre, sizeof body->ref_point);
  }
  if (n >= 4) {
    init_hit_effects(m, h);
    return true;
  }
  // Below 4 vertices a model is listed only when its placement word or Gfunc_IsEventBtnExec asks
  // for it; model_passes still keeps it out of the surface queries.
  return placement_u16(m, ARRAY_HIT_ALWAYS) != 0 || Gfunc_IsEventBtnExec(m) != 0;
}

// Appends at *num, so Obj and Dobj can share one list. The caller zeroes the count before the
// first array.
void init_models(StModel* models, int count, gptr<StModel>* list, int32_t* num) {
  for (int i = 0; models && i < count; ++i)
    if (setup_model(&models[i])) list[(*num)++] = &models[i];
}

// Measures nothing and trusts the bounds from hit init. Unlike that pass, it takes no model under
// 4 vertices, whatever the placement says.
void regist_models(StModel* models, int count, gptr<StModel>* list, int32_t* num) {
  for (int i = 0; models && i < count; ++i) {
    StModel* m = &models[i];
    const HmdSt* h = m->hit_model.get();
    if (h && !(m->disp_flags & MODEL_DISP_NO_HIT) && h->vertices >= 4 && DF_HIT_FitsCache(m)) list[(*num)++] = m;
  }
}

const float* body_centre(const StModel* m) { return m->body->ref_point; }

// Appends a node for `model` to the list ending in *tail; false when region 1 is full.
bool link_node(HitLinkSt** tail, StModel* model) {
  auto* node = static_cast<HitLinkSt*>(Memm_Alloc(1, sizeof(HitLinkSt), 16));
  if (!node) return false;
  node->next = nullptr;
  node->model = model;
  if (*tail) (*tail)->next = node;
  *tail = node;
  return true;
}

// Moving models link to everything, since their distance now says nothing about later. For the
// rest the layer table belongs to m's layer, so a link from m to c does not imply one back.
bool links_to(const StModel* m, const StModel* c, const uint8_t* layers) {
  if ((m->pflags | c->pflags) & MODEL_PFLAG_MOVING_HIT) return true;
  const float r = m->body->h_radius + HIT_LINK_MARGIN + c->body->h_radius;
  const float dx = body_centre(c)[0] - body_centre(m)[0];
  const float dz = body_centre(c)[2] - body_centre(m)[2];
  // The square test rejects cheaply before the circle decides. With radii 100 and 60, r is 200: an
  // offset of (150, 150) passes the square but fails the circle, as 45000 exceeds 40000.
  if (dx < -r || dx > r || dz < -r || dz > r || dx * dx + dz * dz > r * r) return false;
  return layers[placement_u8(c, ARRAY_LAYER)] != 0;
}

}  // namespace

int DF_HIT_FitsCache(const StModel* model) {
  const HmdSt* h = model->hit_model.get();
  return !h || h->vertices <= HIT_MAX_VERTICES;
}

// object_count has to cover Obj and Dobj together, because both are filed in HitObj.
void DF_HIT_Alloc(int map_count, int object_count) {
  HitMap = static_cast<gptr<StModel>*>(Memm_Alloc(1, map_count * 4, 16));
  HitObj = static_cast<gptr<StModel>*>(Memm_Alloc(1, object_count * 4, 16));
}

void DF_HIT_HitInit() {
  HitWorkUse use("DF_HIT_HitInit");
  HitEffectNum = 0;
  HitMapNum = 0;
  init_models(Map, model_count(STAGE_ARRAY_MAP), HitMap, &HitMapNum);
  HitObjNum = 0;
  init_models(Obj, model_count(STAGE_ARRAY_OBJ), HitObj, &HitObjNum);
  init_models(Dobj, model_count(STAGE_ARRAY_DOBJ), HitObj, &HitObjNum);
}

void DF_HIT_RegistHitModel() {
  HitMapNum = 0;
  regist_models(Map, model_count(STAGE_ARRAY_MAP), HitMap, &HitMapNum);
  HitObjNum = 0;
  regist_models(Obj, model_count(STAGE_ARRAY_OBJ), HitObj, &HitObjNum);
  regist_models(Dobj, model_count(STAGE_ARRAY_DOBJ), HitObj, &HitObjNum);
}

// Needs the registration lists and body radii in place. Each list starts with the model itself,
// followed by the map models and then the objects it may touch.
void DF_HIT_BuildHitLink(StModel* models, int count) {
  HitWorkUse use("DF_HIT_BuildHitLink");
  // The work area serves as the table of layers that m's list may reach.
  uint8_t* layers = g_ps2_spr;
  for (int i = 0; models && i < count; ++i) {
    StModel* m = &models[i];
    const HmdSt* h = m->hit_model.get();
    if (!h || h->vertices < 4 || !has_surfaces(h) || !DF_HIT_FitsCache(m)) continue;
    std::memset(layers, 0, 256);
    const uint8_t own = placement_u8(m, ARRAY_LAYER);
    layers[own] = 1;
    if (Array) {
      const uint8_t* rec = reinterpret_cast<const uint8_t*>(Array) + STAGE_ARRAY_LAYER_RECORDS + LAYER_RECORD * own;
      // The second bound stops the walk at 63 entries, so the count byte itself is never taken for
      // a layer.
      for (int k = 0; k < rec[LAYER_RECORD - 1] && k < LAYER_RECORD - 1; ++k) layers[rec[k]] = 1;
    }
    HitLinkSt* tail = nullptr;
    bool room = link_node(&tail, m);
    m->hit_link[0] = tail;
    const gptr<StModel>* lists[2] = {HitMap, HitObj};
    const int32_t nums[2] = {HitMapNum, HitObjNum};
    for (int l = 0; l < 2 && room; ++l) {
      for (int j = 0; j < nums[l] && room; ++j) {
        StModel* c = lists[l][j];
        const HmdSt* ch = c->hit_model.get();
        if (c == m || !ch || !has_surfaces(ch)) continue;
        if (links_to(m, c, layers)) room = link_node(&tail, c);
      }
    }
    // The tail is stored even when memory ran out, so the list stays usable up to the last node
    // made.
    m->hit_link[1] = tail;
    if (!room) {
      plat_log("hit: no memory for the hit links of model %u", m->model_no);
      return;
    }
  }
}

namespace {
void each_hit_model(void (*fn)(const StModel*, void*), void* ctx) {
  for (int i = 0; i < HitMapNum; ++i) fn(HitMap[i], ctx);
  for (int i = 0; i < HitObjNum; ++i) fn(HitObj[i], ctx);
}
}  // namespace

// Takes two passes over the registered models, because the spread is measured from the mean centre
// that the first pass yields. The extents use the full body radius in x and z but the tracked
// heights in y.
int HitSpcInit() {
  HitSpaceInfoSt& s = s_HitSpaceInfo;
  std::memset(&s, 0, sizeof s);
  SetVector(s.min, FLT_MAX, FLT_MAX, FLT_MAX, 1.0f);
  SetVector(s.max, -FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f);
  each_hit_model(
      [](const StModel* m, void* p) {
        HitSpaceInfoSt& s = *static_cast<HitSpaceInfoSt*>(p);
        const float* c = body_centre(m);
        const float r = m->body->body_radius;
        s.min[0] = std::fmin(s.min[0], c[0] - r);
        s.min[2] = std::fmin(s.min[2], c[2] - r);
        s.min[1] = std::fmin(s.min[1], m->tracked_height[0]);
        s.max[0] = std::fmax(s.max[0], c[0] + r);
        s.max[2] = std::fmax(s.max[2], c[2] + r);
        s.max[1] = std::fmax(s.max[1], m->tracked_height[1]);
        for (int k = 0; k < 3; ++k) s.centre[k] += c[k];
        s.size[0] += 2.0f * r;
        s.size[1] += m->tracked_height[1] - m->tracked_height[0];
        s.size[2] += 2.0f * r;
      },
      &s);
  const int count = HitMapNum + HitObjNum;
  const float num = static_cast<float>(count);
  for (int k = 0; k < 3; ++k) {
    s.centre[k] = hit_div(s.centre[k], num);
    s.size[k] = hit_div(s.size[k], num);
  }
  if (count == 0) {
    // No bodies: every mean is a division by zero, the spread included.
    SetVector(s.spread, FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
    return 0;
  }
  each_hit_model(
      [](const StModel* m, void* p) {
        HitSpaceInfoSt& s = *static_cast<HitSpaceInfoSt*>(p);
        const float* c = body_centre(m);
        for (int k = 0; k < 3; ++k) s.spread[k] += (c[k] - s.centre[k]) * (c[k] - s.centre[k]);
      },
      &s);
  // Two bodies of radius 50 at x = 0 and 100 have the mean 50 and a mean squared deviation of
  // 2500; the extent runs from -50 to 150, so the spread is 2500 / 100 = 25.
  for (int k = 0; k < 3; ++k) s.spread[k] = hit_div(hit_div(s.spread[k], num), (s.max[k] - s.min[k]) * 0.5f);
  return count;
}

void HitSpcGetMapBB(float* out_min, float* out_max) {
  std::memcpy(out_min, s_HitSpaceInfo.min, 16);
  std::memcpy(out_max, s_HitSpaceInfo.max, 16);
}
void HitSpcGetCenter(float* out) { std::memcpy(out, s_HitSpaceInfo.centre, 16); }
void HitSpcGetMdlAvgSize(float* out) { std::memcpy(out, s_HitSpaceInfo.size, 16); }

// A model with no vertices, or too many for the cache, leaves an inverted box: minimum FLT_MAX,
// maximum -FLT_MAX. The fourth float of each corner is not written.
void HitSpcGetHitModelBoundBox(StModel* model) {
  HitWorkUse use("HitSpcGetHitModelBoundBox");
  float* box = reinterpret_cast<float*>(g_ps2_spr);
  float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  const HmdSt* h = model->hit_model.get();
  if (h && DF_HIT_FitsCache(model)) {
    float(*cache)[4] = hit_vertex_cache();
    const float* v = h->vertex.get();
    for (uint32_t i = 0; i < h->vertices; ++i, v += 4) {
      transform(cache[i], v, model->mtx);
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::fmin(lo[c], cache[i][c]);
        hi[c] = std::fmax(hi[c], cache[i][c]);
      }
    }
  }
  std::memcpy(box, lo, sizeof lo);
  std::memcpy(box + 4, hi, sizeof hi);
}
