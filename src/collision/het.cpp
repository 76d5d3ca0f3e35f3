/*
 * Finds the nearest hit of a line on the hit models, using a loose octree to skip most of them.
 * Building allocates a full tree of fixed depth and files each model in the deepest node that
 * holds its box; HetInit also tunes the root size for an even spread, and HetUpdateProc refiles
 * moving models. A query puts its segment in the shared hit work area, goes down through the nodes
 * it meets and shortens the segment at each triangle hit, so what remains at the end is the
 * nearest hit. The tree must be built before the other calls have any effect, and HetLineSetup
 * must come before HetLineTestModel or HetLineVisit.
 */
#include "src/collision/het.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "runtime/log/log.h"
#include "src/collision/hit.h"
#include "src/collision/hitfunc.h"
#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"
#include "src/gfx/model.h"
#include "src/main/memm.h"

OctreeRegionSt s_Region;
OctreeNodeSt* s_pOctNodeHead;
OctreeUpdateSt* s_pOctListUpdate;

namespace {

// ---- nodes ----

OctreeNodeSt* new_node(OctreeNodeSt* parent, int depth) {
  // The whole subtree is created at once, down to HET_DEPTH. One failed allocation fails the tree,
  // so descend and visit can use the children of any node above the last level without a null
  // check.
  auto* n = static_cast<OctreeNodeSt*>(Memm_Alloc(1, sizeof(OctreeNodeSt), 16));
  if (!n) return nullptr;
  std::memset(n, 0, sizeof *n);
  n->parent = parent;
  n->depth = depth;
  if (depth < HET_DEPTH) {
    for (auto& c : n->child) {
      c = new_node(n, depth + 1);
      if (!c) return nullptr;
    }
  }
  return n;
}

// Centres and loose boxes for the root size: a child of a depth-d node lies half/2^d from its
// parent's centre and reaches 1.5 times that, so siblings overlap.
void place_node(OctreeNodeSt* n, const float* centre, const float* loose, const float* half) {
  // With a root half size of 80 at depth 1, the children's centres lie 40 away and their boxes
  // reach 60, which is 20 past the parent's centre plane. One level further down it is 20 and 30.
  SetVector(n->centre, centre[0], centre[1], centre[2], 1.0f);
  SetVector(n->min, centre[0] - loose[0], centre[1] - loose[1], centre[2] - loose[2], 1.0f);
  SetVector(n->max, centre[0] + loose[0], centre[1] + loose[1], centre[2] + loose[2], 1.0f);
  // This drops all filed models from the node, so file_all must follow before the tree is queried.
  n->own = n->total = 0;
  n->list = nullptr;
  if (n->depth >= HET_DEPTH) return;
  const float scale = 1.0f / static_cast<float>(1 << n->depth);
  float off[3], child_loose[3];
  for (int a = 0; a < 3; ++a) {
    off[a] = half[a] * scale;
    child_loose[a] = 1.5f * half[a] * scale;
  }
  for (int c = 0; c < 8; ++c) {
    // The bits of the child index choose the side: 4 for x, 2 for y and 1 for z, so child 5 lies
    // at +x, -y, +z.
    const float cc[3] = {centre[0] + ((c & 4) ? off[0] : -off[0]), centre[1] + ((c & 2) ? off[1] : -off[1]),
                         centre[2] + ((c & 1) ? off[2] : -off[2])};
    place_node(n->child[c], cc, child_loose, half);
  }
}

void set_region(const float* centre, const float* half) {
  SetVector(s_Region.centre, centre[0], centre[1], centre[2], 1.0f);
  SetVector(s_Region.half, half[0], half[1], half[2], 0.0f);
}

// ---- filing ----

const float* body_centre(const StModel* m) { return m->body->ref_point; }

// Written as a negated test so that a NaN bound counts as not inside and the model stays in the
// parent.
bool inside(const OctreeNodeSt* n, const float* lo, const float* hi) {
  for (int a = 0; a < 3; ++a)
    if (!(n->min[a] <= lo[a] && hi[a] <= n->max[a])) return false;
  return true;
}

// Down from the root through the child nearest the body centre while the box fits that child.
OctreeNodeSt* descend(const float* centre, const float* lo, const float* hi) {
  // The root is taken without a test, so a model outside the region or too large for any child is
  // filed there. Queries look at the root's list without a box test for the same reason.
  OctreeNodeSt* n = s_pOctNodeHead;
  while (n->depth < HET_DEPTH) {
    OctreeNodeSt* best = nullptr;
    float best_d2 = 0.0f;
    for (const auto& c : n->child) {
      const float dx = c->centre[0] - centre[0], dy = c->centre[1] - centre[1], dz = c->centre[2] - centre[2];
      const float d2 = dx * dx + dy * dy + dz * dz;
      if (!best || d2 < best_d2) {
        best = c;
        best_d2 = d2;
      }
    }
    if (!inside(best, lo, hi)) break;
    n = best;
  }
  return n;
}

// Own counts the models in this node alone, total those of its whole subtree. The total is what
// lets visit skip empty branches.
void count_up(OctreeNodeSt* n, int by) {
  n->own = static_cast<int16_t>(n->own + by);
  for (; n; n = n->parent) n->total = static_cast<int16_t>(n->total + by);
}

// Appended at the tail, so queries meet a node's models in filing order.
void append(OctreeNodeSt* n, OctreeListSt* e) {
  OctreeListSt* last = n->list;
  while (last && last->next) last = last->next;
  e->node = n;
  e->prev = last;
  e->next = nullptr;
  if (last) last->next = e;
  else n->list = e;
  count_up(n, 1);
}

void unlink(OctreeListSt* e) {
  OctreeNodeSt* n = e->node;
  if (e->prev) e->prev->next = e->next;
  else n->list = e->next;
  if (e->next) e->next->prev = e->prev;
  e->prev = e->next = nullptr;
  count_up(n, -1);
}

OctreeNodeSt* file_model(StModel* m, OctreeListSt* e) {
  // The box is left in the scratch memory, minimum first and maximum at offset 16, and is copied
  // out before other code can reuse that memory.
  HitSpcGetHitModelBoundBox(m);
  float lo[3], hi[3];
  std::memcpy(lo, g_ps2_spr, sizeof lo);
  std::memcpy(hi, g_ps2_spr + 16, sizeof hi);
  OctreeNodeSt* n = descend(body_centre(m), lo, hi);
  append(n, e);
  return n;
}

// Map models come before objects, and a false result from fn ends the whole walk, not just the
// current list.
template <class F>
void each_hit_model(F&& fn) {
  for (int32_t i = 0; i < HitMapNum; ++i)
    if (!fn(HitMap[i].get())) return;
  for (int32_t i = 0; i < HitObjNum; ++i)
    if (!fn(HitObj[i].get())) return;
}

// Every hit model filed again; an entry is allocated only for a model that has none yet.
bool file_all(bool fresh) {
  bool room = true;
  each_hit_model([&](StModel* m) {
    auto* e = static_cast<OctreeListSt*>(m->octree.get());
    // A fresh build ignores any entry a model still points to and allocates a new one. A remake
    // reuses the entry, whose links append overwrites.
    if (fresh || !e) {
      e = static_cast<OctreeListSt*>(Memm_Alloc(1, sizeof(OctreeListSt), 16));
      if (!e) {
        plat_log("het: no memory for the octree entry of model %u", m->model_no);
        room = false;
        return false;
      }
      std::memset(e, 0, sizeof *e);
      e->model = m;
      m->octree = e;
    }
    file_model(m, e);
    return true;
  });
  // The records of moving models must follow the new filing, since HetUpdateProc compares against
  // their node to see whether a model has moved on.
  for (OctreeUpdateSt* r = s_pOctListUpdate; r; r = r->next) {
    if (auto* e = static_cast<OctreeListSt*>(r->model->octree.get())) r->node = e->node;
  }
  return room;
}

// Sums the squared deviation from the mean over the leaves. A model kept in an inner node weighs
// on every leaf below it, so its node's square is multiplied by that number of leaves: three
// models one level above the leaves add 8 * 9 = 72, while a leaf with three at a mean of 0.5 adds
// 6.25.
float dispersion(const OctreeNodeSt* n, float mean) {
  float sum;
  if (n->depth >= HET_DEPTH) {
    const float v = static_cast<float>(n->own) - mean;
    return v * v;
  }
  const float v = static_cast<float>(n->own);
  sum = static_cast<float>(1 << (3 * (HET_DEPTH - n->depth))) * v * v;
  for (const auto& c : n->child) sum += dispersion(c, mean);
  return sum;
}

// Trying a size really rebuilds the filing, so the tree is left in the state of the last trial and
// not of the best one.
float measure(const float* half) {
  HetRemakeOctree(s_Region.centre, half);
  return HetDispersion();
}

// Moves one axis of the root half size by halving steps while the layout improves.
float calc_range_by_dichotomy(float* sizes, int axis, float step, float best) {
  float avg[4];
  HitSpcGetMdlAvgSize(avg);
  // A mean that is not finite and positive (a model without vertices, a NaN position) gives no
  // step to stop at: the axis keeps its value.
  if (!(std::isfinite(avg[axis]) && avg[axis] > 0.0f)) return sizes[axis];
  // The step halves from half the root size down to half the mean model size: about 30 halvings
  // even for sizes a factor of 2^30 apart. Damaged hit models whose sizes span the float range
  // would take hundreds of steps, each rebuilding the octree twice, so the search stops at 64.
  constexpr int kMaxSteps = 64;
  // Each round tries the axis one step larger and one step smaller. An improvement is taken and
  // the step kept; otherwise the step is halved. With a mean model size of 20, a step of 40 goes
  // to 20 and then 10, where the search ends.
  for (int n = 0; n < kMaxSteps; ++n) {
    // A step halved down to 0 ends the search too.
    if (!(step > 0.0f) || step <= avg[axis] * 0.5f) return sizes[axis];
    float plus[4], minus[4];
    CopyVector(plus, sizes);
    CopyVector(minus, sizes);
    plus[axis] += step;
    minus[axis] -= step;
    const float dp = measure(plus);
    const float dm = measure(minus);
    if (dp < dm) {
      if (dp < best) {
        CopyVector(sizes, plus);
        best = dp;
      } else {
        step *= 0.5f;
      }
    } else if (dm < best) {
      CopyVector(sizes, minus);
      best = dm;
    } else {
      step *= 0.5f;
    }
  }
  return sizes[axis];
}

// ---- line query ----

// min and max without the library calls (hot in the strip boxes); vertices are finite.
inline float lesser(float a, float b) { return b < a ? b : a; }
inline float greater(float a, float b) { return b > a ? b : a; }

// Height comes from the tracked range of the model, x and z from the body radius around its
// centre, so no vertex has to be transformed for this test.
bool misses_box(const StModel* m, const HitWorkSt& w) {
  if (m->tracked_height[1] < w.box_min[1] || m->tracked_height[0] > w.box_max[1]) return true;
  const float* c = body_centre(m);
  const float r = m->body->body_radius;
  return c[0] + r < w.box_min[0] || c[0] - r > w.box_max[0] || c[2] + r < w.box_min[2] || c[2] - r > w.box_max[2];
}

// The box follows the current segment and must be made again whenever query2 is shortened. The
// direction may be negative, hence the ordering on each axis.
void line_box(HitWorkSt& w) {
  for (int a = 0; a < 3; ++a) {
    const float e = w.query[a] + w.query2[a];
    w.box_min[a] = lesser(w.query[a], e);
    w.box_max[a] = greater(w.query[a], e);
  }
  w.box_min[3] = w.box_max[3] = 0.0f;
}

// Whether the current segment can meet the box (slab test, the box widened a little so that
// rounding never loses a triangle on its faces). Nothing inside a box the segment misses can be
// hit, so skipping it changes no result.
bool segment_meets(const float* lo, const float* hi, const HitWorkSt& w) {
  constexpr float MARGIN = 1e-2f;
  // Keeps the part of the segment, as a range of fractions from 0 to 1, that lies within all axes
  // so far. From 0 along 10, a box from 4 to 6 leaves about 0.4 to 0.6; an empty range is a miss.
  float t0 = 0.0f, t1 = 1.0f;
  for (int a = 0; a < 3; ++a) {
    const float s = w.query[a], d = w.query2[a];
    const float l = lo[a] - MARGIN, h = hi[a] + MARGIN;
    // A segment that hardly moves on this axis cannot be divided by its length there; it only has
    // to start between the two faces.
    if (std::fabs(d) < 1e-12f) {
      if (s < l || s > h) return false;
      continue;
    }
    float ta = (l - s) / d, tb = (h - s) / d;
    if (ta > tb) std::swap(ta, tb);
    t0 = greater(t0, ta);
    t1 = lesser(t1, tb);
    if (t0 > t1) return false;
  }
  return true;
}

// Carries the skip flags down through the tree and brings the number of hits back up.
struct LineRun {
  uint32_t flags;
  int hits;
};

// Leaves out models that cannot be tested, such as those without hit data or a body or too big for
// the vertex cache, and those the query's flags ask to skip.
bool left_out(const LineRun& q, const StModel* m) {
  if (m->disp_flags & MODEL_DISP_NO_HIT) return true;
  const HmdSt* h = m->hit_model.get();
  if (!h || h->vertices < 4 || !DF_HIT_FitsCache(m) || !m->body) return true;
  if (q.flags & HET_SKIP_EXCLUDED) {
    const auto* p = static_cast<const uint8_t*>(m->placement.get());
    if (p && (p[ARRAY_HIT_EXCLUDE] & 8)) return true;
  }
  return (q.flags & HET_SKIP_ATTACHMENT) && (m->disp_flags & MODEL_DISP_ATTACHMENT);
}

void test_model(LineRun& q, HitWorkSt& w, StModel* m) {
  // The cheap bounds first: the walk over every hit model rejects most models here.
  if ((m->disp_flags & MODEL_DISP_NO_HIT) || !m->body || misses_box(m, w) || left_out(q, m)) return;
  if (!HitFuncSphereLineCheckSPR(body_centre(m), m->body->body_radius)) return;
  const HmdSt* h = m->hit_model.get();
  // Puts the model's transformed vertices where hit_cache_slot reads them, so it has to run before
  // the strips are walked.
  hit_transform_model(m);
  const uint8_t* p = h->first_strip.get();
  for (uint32_t s = 0; s < h->strips; ++s) {
    const uint16_t n = hit_u16_at(p, 0), strip_flags = hit_u16_at(p, 2);
    const uint8_t* first = p + HMD_STRIP_HEAD;
    // Moves to the next strip before any of the skips below, which would otherwise read the same
    // strip again.
    p = first + HMD_ENTRY * size_t{n};
    // The kind in the first entry decides for the whole strip; fewer than three entries make no
    // triangle.
    if (n < 3 || static_cast<uint8_t>(hit_u16_at(first, 12)) == HMD_KIND_NO_HIT) continue;
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int e = 0; e < n; ++e) {
      const float* x = hit_cache_slot(first + HMD_ENTRY * e);
      for (int a = 0; a < 3; ++a) {
        lo[a] = lesser(lo[a], x[a]);
        hi[a] = greater(hi[a], x[a]);
      }
    }
    bool apart = false;
    for (int a = 0; a < 3; ++a) apart |= hi[a] < w.box_min[a] || lo[a] > w.box_max[a];
    if (apart || !segment_meets(lo, hi, w)) continue;
    // Neighbouring triangles share two entries, so n entries give n - 2 triangles: five entries
    // give three.
    for (int k = 0; k + 2 < n; ++k) {
      const uint8_t* entry = first + HMD_ENTRY * k;
      const float* a = hit_cache_slot(entry);
      const float* b = hit_cache_slot(entry + HMD_ENTRY);
      const float* c = hit_cache_slot(entry + 2 * HMD_ENTRY);
      if (!HitFuncLinePolygonSPR(a, b, c)) continue;
      // Every hit shortens the segment, so later tests must be nearer to count.
      ++q.hits;
      // The rate is relative to the segment as already shortened, so the factors multiply: a
      // length of 20 with hits at 0.5 and then 0.4 becomes 10 and then 4.
      const float t = w.rate;
      ScaleVector(w.query2, w.query2, t);
      w.length *= t;
      w.attr = static_cast<uint8_t>(hit_u16_at(entry, 12));
      HitFuncSetHitMdl(m);
      line_box(w);
      float e1[4], e2[4], nrm[4];
      SubVector(e1, b, a);
      SubVector(e2, c, a);
      // The winding alternates along a strip, so the cross product is swapped on every other
      // triangle to keep the normals on one side. Bit 1 of the strip flags tells which parity
      // comes first: when it is clear, triangle 0 uses e1 x e2 and triangle 1 uses e2 x e1.
      if ((k & 1) == ((strip_flags >> 1) & 1)) OuterProduct(nrm, e1, e2);
      else OuterProduct(nrm, e2, e1);
      ScaleVector(w.normal, nrm, hit_div(1.0f, std::sqrt(Dist2Vector(nrm))));
      w.normal[3] = 0.0f;
    }
  }
}

bool box_overlaps(const OctreeNodeSt* n, const HitWorkSt& w) {
  for (int a = 0; a < 3; ++a)
    if (n->max[a] < w.box_min[a] || n->min[a] > w.box_max[a]) return false;
  return true;
}

// The node's own models are tested before its children. A hit there shortens the segment, so
// children beyond it are skipped by the box tests, which read the work area afresh each time.
void visit(LineRun& q, HitWorkSt& w, const OctreeNodeSt* n) {
  for (const OctreeListSt* e = n->list; e; e = e->next) test_model(q, w, e->model);
  if (n->depth >= HET_DEPTH) return;
  for (const auto& c : n->child)
    if (c->total != 0 && box_overlaps(c, w) && segment_meets(c->min, c->max, w)) visit(q, w, c);
}

}  // namespace

// Only forgets the tree and the records; no memory is released here.
void HetReset() {
  std::memset(&s_Region, 0, sizeof s_Region);
  s_pOctNodeHead = nullptr;
  s_pOctListUpdate = nullptr;
}

void HetBuildOctree(const float* centre, const float* half) {
  HetReset();
  OctreeNodeSt* root = new_node(nullptr, 1);
  if (!root) {
    plat_log("het: no memory for the octree");
    return;
  }
  s_pOctNodeHead = root;
  set_region(centre, half);
  // The root's loose box is the region itself, without the factor 1.5 its descendants get.
  place_node(root, s_Region.centre, s_Region.half, s_Region.half);
  OctreeUpdateSt* tail = nullptr;
  bool room = true;
  // Only models flagged as moving get a record; all others stay in the node they are filed in
  // until the next remake. The records' nodes are filled in by file_all at the end.
  each_hit_model([&](StModel* m) {
    if (!(m->pflags & MODEL_PFLAG_MOVING_HIT)) return true;
    auto* r = static_cast<OctreeUpdateSt*>(Memm_Alloc(1, sizeof(OctreeUpdateSt), 16));
    if (!r) {
      room = false;
      return false;
    }
    std::memset(r, 0, sizeof *r);
    r->model = m;
    r->prev = tail;
    if (tail) tail->next = r;
    else s_pOctListUpdate = r;
    tail = r;
    return true;
  });
  if (!room) plat_log("het: no memory for the moving models' records");
  file_all(true);
}

// Keeps the nodes and moves them to the new centre and size, then files every model again. That
// makes it cheap enough to call for each trial of the size search.
void HetRemakeOctree(const float* centre, const float* half) {
  if (!s_pOctNodeHead) return;
  set_region(centre, half);
  place_node(s_pOctNodeHead, s_Region.centre, s_Region.half, s_Region.half);
  file_all(false);
}

float HetDispersion() {
  if (!s_pOctNodeHead) return 0.0f;
  // The mean is the number of models per leaf if they were spread evenly over the leaves.
  const float mean = static_cast<float>(HitMapNum + HitObjNum) / static_cast<float>(HET_LEAVES);
  return dispersion(s_pOctNodeHead, mean);
}

void HetInit(const float* centre, const float* half) {
  HetBuildOctree(centre, half);
  if (!s_pOctNodeHead) return;
  const float best = HetDispersion();
  float sizes[4];
  CopyVector(sizes, s_Region.half);
  // The first step is half the axis size, so 200 is first tried at 300 and 100. An axis starts
  // from the sizes already found for the axes before it.
  for (int axis = 0; axis < 3; ++axis) sizes[axis] = calc_range_by_dichotomy(sizes, axis, sizes[axis] * 0.5f, best);
  // Needed because the search leaves the tree at the last size it tried.
  HetRemakeOctree(s_Region.centre, sizes);
}

// Works with the radius and the tracked heights instead of the vertices, and touches the lists
// only when the model belongs in another node. A model with hits switched off keeps its old place
// until they are on again.
void HetUpdateProc() {
  if (!s_pOctNodeHead) return;
  for (OctreeUpdateSt* r = s_pOctListUpdate; r; r = r->next) {
    StModel* m = r->model;
    auto* e = static_cast<OctreeListSt*>(m->octree.get());
    if ((m->disp_flags & MODEL_DISP_NO_HIT) || !e) continue;
    const float* c = body_centre(m);
    const float rad = m->body->body_radius;
    const float lo[3] = {c[0] - rad, m->tracked_height[0], c[2] - rad};
    const float hi[3] = {c[0] + rad, m->tracked_height[1], c[2] + rad};
    OctreeNodeSt* n = descend(c, lo, hi);
    if (n == r->node.get()) continue;
    unlink(e);
    append(n, e);
    r->node = n;
  }
}

// The direction should be of unit length, as the length is kept beside the displacement and both
// are shortened by the same factor at a hit.
void HetLineSetup(const float* start, const float* dir, float length) {
  HitWorkSt& w = hit_work();
  std::memset(&w, 0, 0x40);
  CopyVector(w.query, start);
  CopyVector(w.query3, dir);
  ScaleVector(w.query2, dir, length);
  w.query2[3] = dir[3];
  w.length = length;
  line_box(w);
}

// The shortened segment stays in the work area, so after one HetLineSetup several models can be
// tested in turn and only nearer hits still count. The result is the number of times the segment
// was shortened, not the number of models hit.
int HetLineTestModel(StModel* m, uint32_t flags) {
  LineRun q{flags, 0};
  test_model(q, hit_work(), m);
  return q.hits;
}

// Continues with the segment as earlier tests left it, so hits from HetLineTestModel and from the
// tree combine to the nearest one.
int HetLineVisit(uint32_t flags) {
  LineRun q{flags, 0};
  if (s_pOctNodeHead) visit(q, hit_work(), s_pOctNodeHead);
  return q.hits;
}

// Without a hit, out receives the far end of the segment. The returned attribute does not tell
// whether anything was hit; that is in the work area's hit word. out must not be the same array as
// start, which is read again after out is written.
uint8_t HetProcLine(const float* start, const float* dir, float length, float* out, uint32_t flags) {
  HitWorkUse use("HetProcLine");
  HitWorkSt& w = hit_work();
  HetLineSetup(start, dir, length);
  AddVector(out, start, w.query2);
  out[3] = start[3];
  LineRun q{flags, 0};
  if (s_pOctNodeHead) visit(q, w, s_pOctNodeHead);
  if (q.hits == 0) {
    w.hit = 0;
    return w.attr;
  }
  // The displacement now ends at the nearest hit, so adding it to the start gives the hit point.
  AddVector(out, start, w.query2);
  out[3] = start[3];
  w.hit = 1;
  CopyVector(w.pos, out);
  return w.attr;
}

// Turns two points into a start, a unit direction and a length: from the origin to (3, 0, 4) gives
// (0.6, 0, 0.8) and 5. Unlike HetProcLine it returns the hit word, not the attribute.
int HetProcPoint2Point(const float* from, const float* to, float* out, uint32_t flags) {
  float d[4];
  SubVector(d, to, from);
  d[3] = 0.0f;
  const float len = std::sqrt(Dist2Vector(d));
  ScaleVector(d, d, hit_div(1.0f, len));
  d[3] = 0.0f;
  HetProcLine(from, d, len, out, flags);
  return hit_work().hit;
}
