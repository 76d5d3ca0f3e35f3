/*
 * Files the hit models in a uniform grid of cells and answers wall, floor, water, sphere and line
 * queries from it. HitBoxInit needs the registration lists and the collision space's bounds; it
 * spreads static models over the cells their boxes reach and gives moving ones a block of up to
 * eight cells, which HitBoxUpdateProc shifts as they move. A query puts its shape and box in the
 * shared work area, walks the cells from the box's minimum corner and tests each passing model
 * strip by strip. Results stay in the work area until the next user overwrites them.
 */
#include "src/collision/hitbox.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/collision/hit.h"
#include "src/collision/hitfunc.h"
#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"
#include "src/gfx/model.h"
#include "src/main/memm.h"
#include "src/rk/rkctrl.h"

HitBoxInfoSt s_HitBoxInfo;
HitBoxBoxSt* s_pHitBoxHead;
HitBoxAbsHitListSt* s_pHitBoxUpdateList;

namespace {

// Bit n stands for the neighbour in next[n], in the order +x, +y, +z, +xy, +yz, +xz, +xyz.
// reach_mask, walk_cells, spread and the set-up of next[] all depend on this order.
constexpr int32_t s_CollFlag[7] = {1, 2, 4, 8, 16, 32, 64};
constexpr int MARK_MODELS = 16;
// The models already tested in the running query, so that one filed in several cells is tested
// once. Past sixteen no more are noted, and such a model can be tested again.
StModel* s_MarkMdl[MARK_MODELS];
int s_NowMarkIndex;
int64_t g_list_work;

// ---- cells ----

int locate_axis(float p, float origin, int n) {
  if (n <= 1) return 0;
  int lo = 0, hi = n - 1, idx;
  for (;;) {
    if (lo >= hi) {
      idx = (lo + hi) / 2;
      break;
    }
    const int mid = (lo + hi) / 2;
    const float low = origin + HITBOX_CELL * static_cast<float>(mid);
    if (low > p) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
      // Both faces count as inside, so a point on a shared face goes to whichever cell is probed
      // first: two cells up from the origin, it lands in cell 1 of 4 but in cell 2 of 6.
      if (low + HITBOX_CELL >= p) {
        idx = mid;
        break;
      }
    }
  }
  return idx < 0 ? 0 : idx >= n ? n - 1 : idx;
}

HitBoxBoxSt* cell_at(int i, int j, int k) {
  const HitBoxInfoSt& g = s_HitBoxInfo;
  // z runs fastest and x slowest. In a grid of 2 x 3 x 4 cells, (1, 2, 3) is at (1 * 3 + 2) * 4 +
  // 3 = 23, the last one.
  return &s_pHitBoxHead[(i * g.cells[1] + j) * g.cells[2] + k];
}

// Null means there is no grid; with a grid there is always a cell, which lets HitBoxInit and
// HitBoxUpdateProc use the result unchecked.
HitBoxBoxSt* locate(const float* p) {
  if (!s_pHitBoxHead) return nullptr;
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
    plat_log("hitbox: position (%g, %g, %g) is not finite, taken as cell 0", p[0], p[1], p[2]);
    return s_pHitBoxHead;
  }
  const HitBoxInfoSt& g = s_HitBoxInfo;
  return cell_at(locate_axis(p[0], g.origin[0], g.cells[0]), locate_axis(p[1], g.origin[1], g.cells[1]),
                 locate_axis(p[2], g.origin[2], g.cells[2]));
}

// The neighbours a box reaches from its cell: its maximum against the cell's maximum corner.
int32_t reach_mask(const HitBoxBoxSt* c, const float* box_max) {
  // Only the positive side is looked at, because c is the cell of the box's minimum corner. A
  // maximum exactly on the cell's face does not reach over.
  const bool x = box_max[0] > c->max[0], y = box_max[1] > c->max[1], z = box_max[2] > c->max[2];
  int32_t m = 0;
  if (x) m |= s_CollFlag[0];
  if (y) m |= s_CollFlag[1];
  if (z) m |= s_CollFlag[2];
  if (x && y) m |= s_CollFlag[3];
  if (y && z) m |= s_CollFlag[4];
  if (x && z) m |= s_CollFlag[5];
  if (x && y && z) m |= s_CollFlag[6];
  return m;
}

bool lists(const HitBoxBoxSt* c, const StModel* m) {
  for (const HitBoxListSt* e = c->list; e; e = e->next)
    if (e->model.get() == m) return true;
  return false;
}

// Appends at the end of the cell's list, so queries meet models in filing order.
void link(HitBoxBoxSt* c, HitBoxListSt* e) {
  HitBoxListSt* last = c->list;
  while (last && last->next) last = last->next;
  e->prev = last;
  e->next = nullptr;
  if (last) last->next = e;
  else c->list = e;
  ++c->count;
  ++g_list_work;
}

// Stops at the first match, which is enough because a model is filed at most once per cell. A cell
// that does not list the model is left as it is.
void unlink_model(HitBoxBoxSt* c, const StModel* m) {
  for (HitBoxListSt* e = c->list; e; e = e->next) {
    if (e->model.get() != m) continue;
    if (e->prev) e->prev->next = e->next;
    else c->list = e->next;
    if (e->next) e->next->prev = e->prev;
    // Clearing the links readies the entry for reuse: a moving model's entries are embedded in its
    // record and linked again elsewhere.
    e->prev = e->next = nullptr;
    --c->count;
    ++g_list_work;
    return;
  }
}

int32_t model_attr(const StModel* m) {
  const HmdSt* h = m->hit_model.get();
  return (h->floor ? HITBOX_FLOOR : 0) | (h->wall ? HITBOX_WALL : 0) | (h->water ? HITBOX_WATER : 0);
}

// Rebuilt from the whole list, since a kind may be dropped only when no remaining model has it.
// run_query skips a cell whose bits lack the wanted kind.
void cell_attr(HitBoxBoxSt* c) {
  c->attr = 0;
  for (const HitBoxListSt* e = c->list; e; e = e->next) c->attr |= model_attr(e->model);
}

HitBoxListSt* new_entry(StModel* m) {
  auto* e = static_cast<HitBoxListSt*>(Memm_Alloc(1, sizeof(HitBoxListSt), 16));
  if (!e) return nullptr;
  std::memset(e, 0, sizeof *e);
  e->model = m;
  return e;
}

// A static model spreads from its cell into every neighbour its box reaches.
bool spread(HitBoxBoxSt* c, StModel* m, const float* box_max) {
  const int32_t mask = reach_mask(c, box_max);
  for (int n = 0; n < 7; ++n) {
    HitBoxBoxSt* nb = c->next[n];
    if (!(mask & s_CollFlag[n]) || !nb || lists(nb, m)) continue;
    HitBoxListSt* e = new_entry(m);
    if (!e) return false;
    link(nb, e);
    if (!spread(nb, m, box_max)) return false;
  }
  return true;
}

// A moving model takes the 2 x 2 x 2 block from its primary cell.
void add_abs_model(HitBoxAbsHitListSt* r, HitBoxBoxSt* c) {
  HitBoxListSt* primary = &r->entry[0];
  primary->box = c;
  link(c, primary);
  for (int n = 0; n < 7; ++n) {
    HitBoxBoxSt* nb = c->next[n];
    if (nb && !lists(nb, r->model)) link(nb, &r->entry[1 + n]);
  }
}

// The low corner of the body's square at the lowest tracked y. Taking the block's first cell from
// it lets the positive neighbours cover the rest of the body.
void abs_anchor(const StModel* m, float* p) {
  const float* c = m->body->ref_point;
  p[0] = c[0] - m->body->h_radius;
  p[1] = m->tracked_height[0];
  p[2] = c[2] - m->body->h_radius;
}

// Tracked heights overlap [lo.y, hi.y] and the body square overlaps the box in x and z.
bool model_overlaps(const StModel* m, const float* lo, const float* hi) {
  if (m->tracked_height[1] < lo[1] || m->tracked_height[0] > hi[1]) return false;
  const float* c = m->body->ref_point;
  const float r = m->body->h_radius;
  return c[0] + r >= lo[0] && c[0] - r <= hi[0] && c[2] + r >= lo[2] && c[2] - r <= hi[2];
}

// The cells of a query box: the cell of its minimum, then the neighbours its maximum reaches.
template <class F>
void walk_cells(const float* lo, const float* hi, F&& per_cell) {
  HitBoxBoxSt* c = locate(lo);
  if (!c) return;
  const int32_t mask = reach_mask(c, hi);
  if (!per_cell(c)) return;
  for (int n = 0; n < 7; ++n)
    if ((mask & s_CollFlag[n]) && c->next[n] && !per_cell(c->next[n].get())) return;
}

// Looks only at the models gathered so far, which keeps one filed in several cells from being
// reported twice.
bool holds(StModel* const* models, int32_t count, const StModel* m) {
  for (int32_t i = 0; i < count; ++i)
    if (models[i] == m) return true;
  return false;
}

}  // namespace

int64_t HitBoxListWork() { return g_list_work; }
HitBoxBoxSt* HitBoxGetBox(const float* point) { return locate(point); }

// Safe to read as three stages: size the grid from the space bounds, file the models, then give
// each cell its surface bits and nearest static model. With no registered models there is no grid,
// and locate answers null.
void HitBoxInit() {
  constexpr int64_t kMaxCells = 0x7FFFFFFF / int64_t{sizeof(HitBoxBoxSt)};
  std::memset(&s_HitBoxInfo, 0, sizeof s_HitBoxInfo);
  s_pHitBoxHead = nullptr;
  s_pHitBoxUpdateList = nullptr;
  if (HitMapNum + HitObjNum == 0) return;
  float lo[4], hi[4];
  HitSpcGetMapBB(lo, hi);
  HitBoxInfoSt& g = s_HitBoxInfo;
  int64_t total = 1;
  for (int a = 0; a < 3; ++a) {
    // Division truncates towards zero, so the 159 pushes the origin down and the far side up to a
    // multiple of 160. Bounds of -100 and 100 give (-101 - 159) / 160 = -1 and (101 + 159) / 160 =
    // 1, that is -160 and 160.
    const int64_t o = 160 * ((int64_t{vu0_ftoi(lo[a] - 1.0f)} - 159) / 160);
    const int64_t f = 160 * ((int64_t{vu0_ftoi(hi[a] + 1.0f)} + 159) / 160);
    const int64_t n = int64_t{vu0_ftoi(static_cast<float>(f - o + 1) / HITBOX_CELL)};
    g.origin[a] = static_cast<float>(o);
    g.far[a] = static_cast<float>(f);
    g.cells[a] = static_cast<int32_t>(n < 1 ? 1 : n);
    // Bounds out at the float range (damaged hit models) ask for more cells than any memory holds:
    // the count stops growing once past what could be allocated (refused below), before it
    // overflows.
    total = std::min(total * g.cells[a], kMaxCells + 1);
  }
  g.origin[3] = g.far[3] = 1.0f;
  const int64_t bytes = total * int64_t{sizeof(HitBoxBoxSt)};
  // The allocator takes an int, so the size is checked in 64 bits before it is narrowed.
  if (bytes > 0x7FFFFFFF) {
    plat_log("hitbox: %d x %d x %d cells do not fit the stage memory", g.cells[0], g.cells[1], g.cells[2]);
    std::memset(&g, 0, sizeof g);
    return;
  }
  s_pHitBoxHead = static_cast<HitBoxBoxSt*>(Memm_Alloc(1, static_cast<int>(bytes), 64));
  if (!s_pHitBoxHead) {
    plat_log("hitbox: no memory for %lld cells", static_cast<long long>(total));
    std::memset(&g, 0, sizeof g);
    return;
  }
  // Set only once the cells exist, so a refused grid keeps a total of 0.
  g.total = static_cast<int32_t>(total);
  std::memset(s_pHitBoxHead, 0, static_cast<size_t>(bytes));
  const int cx = g.cells[0], cy = g.cells[1], cz = g.cells[2];
  for (int i = 0; i < cx; ++i)
    for (int j = 0; j < cy; ++j)
      for (int k = 0; k < cz; ++k) {
        HitBoxBoxSt* c = cell_at(i, j, k);
        SetVector(c->min, g.origin[0] + HITBOX_CELL * i, g.origin[1] + HITBOX_CELL * j,
                  g.origin[2] + HITBOX_CELL * k, 1.0f);
        SetVector(c->max, c->min[0] + HITBOX_CELL, c->min[1] + HITBOX_CELL, c->min[2] + HITBOX_CELL, 1.0f);
        const bool x = i + 1 < cx, y = j + 1 < cy, z = k + 1 < cz;
        // Neighbours past the grid's edge are null, and each user of next[] has to test for that.
        c->next[0] = x ? cell_at(i + 1, j, k) : nullptr;
        c->next[1] = y ? cell_at(i, j + 1, k) : nullptr;
        c->next[2] = z ? cell_at(i, j, k + 1) : nullptr;
        c->next[3] = x && y ? cell_at(i + 1, j + 1, k) : nullptr;
        c->next[4] = y && z ? cell_at(i, j + 1, k + 1) : nullptr;
        c->next[5] = x && z ? cell_at(i + 1, j, k + 1) : nullptr;
        c->next[6] = x && y && z ? cell_at(i + 1, j + 1, k + 1) : nullptr;
      }

  const gptr<StModel>* lists_of[2] = {HitMap, HitObj};
  const int32_t nums[2] = {HitMapNum, HitObjNum};
  HitBoxAbsHitListSt* tail = nullptr;
  for (int l = 0; l < 2; ++l) {
    for (int32_t n = 0; n < nums[l]; ++n) {
      StModel* m = lists_of[l][n];
      // The box comes back in the shared work area and the next model overwrites it, so it is
      // copied out at once. A model without vertices has an inverted box: it lands in the last
      // cell and spreads no further.
      HitSpcGetHitModelBoundBox(m);
      float bmin[4], bmax[4];
      std::memcpy(bmin, g_ps2_spr, 16);
      std::memcpy(bmax, g_ps2_spr + 16, 16);
      HitBoxBoxSt* c = locate(bmin);
      // Moving models get a record in the update list instead of loose entries, so their cells can
      // be changed later without allocating.
      if (m->pflags & MODEL_PFLAG_MOVING_HIT) {
        auto* r = static_cast<HitBoxAbsHitListSt*>(Memm_Alloc(1, sizeof(HitBoxAbsHitListSt), 16));
        if (!r) {
          plat_log("hitbox: no memory for moving model %u", m->model_no);
          return;
        }
        std::memset(r, 0, sizeof *r);
        r->model = m;
        r->box = c;
        for (HitBoxListSt& e : r->entry) e.model = m;
        if (tail) tail->next = r;
        else s_pHitBoxUpdateList = r;
        tail = r;
        add_abs_model(r, c);
        continue;
      }
      HitBoxListSt* e = new_entry(m);
      if (!e) {
        plat_log("hitbox: no memory for the lists of model %u", m->model_no);
        return;
      }
      e->box = c;
      link(c, e);
      if (!spread(c, m, bmax)) {
        plat_log("hitbox: no memory for the lists of model %u", m->model_no);
        return;
      }
    }
  }
  for (int32_t i = 0; i < g.total; ++i) {
    HitBoxBoxSt* c = &s_pHitBoxHead[i];
    const float mid[3] = {c->min[0] + HITBOX_CELL * 0.5f, c->min[1] + HITBOX_CELL * 0.5f,
                          c->min[2] + HITBOX_CELL * 0.5f};
    float best = FLT_MAX;
    for (int l = 0; l < 2; ++l) {
      for (int32_t n = 0; n < nums[l]; ++n) {
        StModel* m = lists_of[l][n];
        // Moving models are left out because this choice is made once and not renewed as they
        // move. HitBoxLineDecideParent falls back on it when a cell lists nothing.
        if (m->pflags & MODEL_PFLAG_MOVING_HIT) continue;
        const float* bc = m->body->ref_point;
        const float dx = bc[0] - mid[0], dy = bc[1] - mid[1], dz = bc[2] - mid[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (!c->nearest || d2 < best) {
          best = d2;
          c->nearest = m;
        }
      }
    }
    cell_attr(c);
  }
}

// Models whose first cell is unchanged cost only the lookup. Those flagged as having no hit keep
// their old cells until the flag clears.
void HitBoxUpdateProc() {
  if (!s_pHitBoxHead) return;
  for (HitBoxAbsHitListSt* r = s_pHitBoxUpdateList; r; r = r->next) {
    StModel* m = r->model;
    if (m->disp_flags & MODEL_DISP_NO_HIT) continue;
    float p[3];
    abs_anchor(m, p);
    HitBoxBoxSt* c = locate(p);
    HitBoxBoxSt* old = r->box;
    if (c == old) continue;
    // The old block is cleared completely before the new one is filed, since the two may overlap
    // and share the same eight entries.
    unlink_model(old, m);
    for (int n = 0; n < 7; ++n)
      if (old->next[n]) unlink_model(old->next[n], m);
    add_abs_model(r, c);
    cell_attr(c);
    r->box = c;
  }
}

// ---- region lists ----

void HitBoxGetInCylinderModel(const float* centre, float radius, float half_height, uint32_t pflag_mask,
                              uint32_t disp_mask, int32_t* count, StModel** models, int32_t capacity) {
  HitWorkSt& w = hit_work();
  SetVector(w.box_min, centre[0] - radius, centre[1] - half_height, centre[2] - radius, 0);
  SetVector(w.box_max, centre[0] + radius, centre[1] + half_height, centre[2] + radius, 0);
  walk_cells(w.box_min, w.box_max, [&](HitBoxBoxSt* c) {
    for (HitBoxListSt* e = c->list; e; e = e->next) {
      if (*count >= capacity) return true;
      StModel* m = e->model;
      if ((m->pflags & pflag_mask) || (m->disp_flags & disp_mask)) continue;
      if (!model_overlaps(m, w.box_min, w.box_max) || holds(models, *count, m)) continue;
      models[(*count)++] = m;
    }
    return true;
  });
}

void HitBoxGetInSphereModel(const float* centre, float radius, uint32_t pflag_mask, uint32_t disp_mask,
                            int32_t* count, StModel** models, int32_t capacity) {
  HitBoxGetInCylinderModel(centre, radius, radius, pflag_mask, disp_mask, count, models, capacity);
}

void HitBoxGetInOutSphereModel(const float* centre, float radius, uint32_t pflag_mask, uint32_t disp_mask,
                               int32_t* in_count, StModel** in_models, int32_t in_capacity, int32_t* out_count,
                               StModel** out_models, int32_t out_capacity) {
  HitWorkSt& w = hit_work();
  SetVector(w.box_min, centre[0] - radius, centre[1] - radius, centre[2] - radius, 0);
  SetVector(w.box_max, centre[0] + radius, centre[1] + radius, centre[2] + radius, 0);
  walk_cells(w.box_min, w.box_max, [&](HitBoxBoxSt* c) {
    for (HitBoxListSt* e = c->list; e; e = e->next) {
      StModel* m = e->model;
      // The out list also takes models that a mask excludes, but just from the cells the box
      // reaches. The test gives the same answer in each cell, so one call cannot put a model in
      // both lists.
      const bool in = !(m->pflags & pflag_mask) && !(m->disp_flags & disp_mask) &&
                      model_overlaps(m, w.box_min, w.box_max);
      if (in && *in_count < in_capacity && !holds(in_models, *in_count, m)) in_models[(*in_count)++] = m;
      if (!in && *out_count < out_capacity && !holds(out_models, *out_count, m)) out_models[(*out_count)++] = m;
    }
    return true;
  });
}

// Looks for a surface below the point, y growing downwards, in segments of 150 laid end to end:
// retries = 2 tests three of them, 450 in all. On a miss out gets the end of the last segment, and
// the parent is the model listed in the point's cell with the nearest body centre, moving ones
// included.
StModel* HitBoxLineDecideParent(const float* point, int retries, float* out) {
  const float down[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  float start[4];
  CopyVector(start, point);
  for (int i = 0; i <= retries; ++i) {
    if (HitBoxHitProcLine(start, down, 150.0f, 0, 0)) {
      HitWorkSt& w = hit_work();
      if (out) CopyVector(out, w.pos);
      return w.model;
    }
    start[1] += 150.0f;
  }
  if (out) {
    CopyVector(out, point);
    out[1] += retries < 0 ? 0.0f : 150.0f * static_cast<float>(retries + 1);
  }
  HitBoxBoxSt* c = locate(point);
  if (!c) return nullptr;
  StModel* best = nullptr;
  float best_d2 = FLT_MAX;
  for (HitBoxListSt* e = c->list; e; e = e->next) {
    const float* bc = e->model->body->ref_point;
    const float dx = bc[0] - point[0], dy = bc[1] - point[1], dz = bc[2] - point[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Taking the first model without comparing gives an answer even when its distance is not below
    // FLT_MAX.
    if (!best || d2 < best_d2) {
      best = e->model;
      best_d2 = d2;
    }
  }
  return best ? best : c->nearest.get();
}

// ---- hit queries ----

namespace {

enum class Query { Wall, Floor, Water, Sphere, Line };

struct QueryRun {
  Query kind;
  int leave_out8 = 0, leave_out4 = 0;
  int result = 0;
};


bool marked(StModel* m) {
  for (int i = 0; i < s_NowMarkIndex; ++i)
    if (s_MarkMdl[i] == m) return true;
  return false;
}

// The box is read from the work area afresh for each model. A line query shrinks it at every hit,
// so models behind the nearest hit so far fail the overlap test here.
bool model_passes(const QueryRun& q, StModel* m, const HitWorkSt& w) {
  const HmdSt* h = m->hit_model.get();
  if (!h) return false;
  if (q.kind == Query::Wall && !h->wall) return false;
  if (q.kind == Query::Floor && !h->floor) return false;
  if (q.kind == Query::Water && !h->water) return false;
  if (m->disp_flags & MODEL_DISP_NO_HIT) return false;
  const auto* pe = static_cast<const uint8_t*>(m->placement.get());
  const uint8_t excl = pe ? pe[ARRAY_HIT_EXCLUDE] : 0;
  if ((q.kind == Query::Wall || q.kind == Query::Floor) && (excl & 4)) return false;
  if (q.kind == Query::Sphere || q.kind == Query::Line) {
    if (q.leave_out8 && (excl & 8)) return false;
    if (q.leave_out4 && (excl & 4)) return false;
  }
  if (h->vertices < 4 || !DF_HIT_FitsCache(m)) return false;
  return model_overlaps(m, w.box_min, w.box_max) && !marked(m);
}

// The strip's first entry decides for the whole strip. Walls and floors leave out water, while
// sphere and line queries take it along with everything else but the no-hit kind.
bool strip_selected(Query kind, const uint8_t* first) {
  const uint16_t wall = hit_u16_at(first, 8), floor = hit_u16_at(first, 10);
  const uint8_t k = static_cast<uint8_t>(hit_u16_at(first, 12));
  switch (kind) {
    case Query::Wall:
      return wall == HMD_MARK_SET && k != HMD_KIND_WATER && k != HMD_KIND_NO_HIT;
    case Query::Floor:
      return floor == HMD_MARK_SET && k != HMD_KIND_WATER && k != HMD_KIND_NO_HIT;
    case Query::Water:
      return k == HMD_KIND_WATER && floor == HMD_MARK_SET;
    default:
      return k != HMD_KIND_NO_HIT;
  }
}

// Taken from the segment as it stands; min and max are sorted per axis because the direction may
// be negative.
void line_box(HitWorkSt& w) {
  for (int a = 0; a < 3; ++a) {
    const float e = w.query[a] + w.query2[a];
    w.box_min[a] = std::fmin(w.query[a], e);
    w.box_max[a] = std::fmax(w.query[a], e);
  }
  w.box_min[3] = w.box_max[3] = 0.0f;
}

// Called for each triangle the primitive test accepts. Returning early rejects the hit and leaves
// the kept result, attribute and model untouched.
void on_hit(QueryRun& q, HitWorkSt& w, StModel* m, const uint8_t* entry, int k, uint16_t strip_flags,
            const float* a, const float* b, const float* c) {
  switch (q.kind) {
    case Query::Wall: {
      float d[4];
      SubVector(d, w.query, w.pos);
      const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
      // With radius 50 and a contact 30 away, push is 20 and the centre moves 20 outwards, back to
      // a distance of 50. The query position itself moves, so later walls act on the pushed place.
      const float push = w.query3[1] - h;
      if (push < 0.0f) return;
      ScaleVector(d, d, hit_div(push, h));
      AddVector(w.query, w.query, d);
      break;
    }
    case Query::Floor:
    case Query::Water: {
      const float mid = w.query2[1];
      // The height closest to the middle of the body wins. With the middle at -10, a surface at -9
      // replaces one at -2; on a tie the earlier one stays.
      if (q.result && !(std::fabs(mid - w.pos[1]) < std::fabs(mid - w.best[0]))) return;
      w.best[0] = w.pos[1];
      break;
    }
    case Query::Sphere: {
      float d[4];
      SubVector(d, w.pos, w.query);
      const float d2 = Dist2Vector(d);
      if (q.result && !(d2 < w.best_dist2)) return;
      w.best_dist2 = d2;
      CopyVector(w.best, w.pos);
      break;
    }
    case Query::Line: {
      // The rate is a fraction of the segment as already shortened, so no comparison is needed:
      // from length 100, a hit at 0.6 leaves 60 and a later one at 0.5 leaves 30.
      const float t = w.rate;
      ScaleVector(w.query2, w.query2, t);
      w.length *= t;
      AddVector(w.best, w.query, w.query2);
      w.best[3] = w.query[3];
      line_box(w);
      float e1[4], e2[4], n[4];
      SubVector(e1, b, a);
      SubVector(e2, c, a);
      // Winding alternates along a strip, and bit 1 of the strip flags flips its start. With the
      // bit clear, even triangles use e1 x e2 and odd ones e2 x e1, which keeps the normals on one
      // side.
      if ((k & 1) == ((strip_flags >> 1) & 1)) {
        OuterProduct(n, e1, e2);
      } else {
        OuterProduct(n, e2, e1);
      }
      ScaleVector(w.normal, n, hit_div(1.0f, std::sqrt(Dist2Vector(n))));
      w.normal[3] = 0.0f;
      break;
    }
  }
  q.result = 1;
  w.attr = static_cast<uint8_t>(hit_u16_at(entry, 12));
  HitFuncSetHitMdl(m);
}

int primitive(Query kind, const float* a, const float* b, const float* c) {
  switch (kind) {
    case Query::Wall:
      return HitFuncCylinderPolygonKabeSPR(a, b, c);
    case Query::Floor:
    case Query::Water:
      return HitFuncCylinderPolygonYukaSPR(a, b, c);
    case Query::Sphere:
      return HitFuncSpherePolygonSPR(a, b, c);
    default:
      return HitFuncLinePolygonSPR(a, b, c);
  }
}

// Whether the strip's box misses the query box. A vertex with a NaN coordinate counts for
// nothing on that axis, and the bounds are only compared, so the sign of a zero bound is of no
// matter.
bool strip_apart(const uint8_t* first, int n, const float* box_min, const float* box_max) {
  __m128 lo = _mm_set1_ps(FLT_MAX), hi = _mm_set1_ps(-FLT_MAX);
  for (int e = 0; e < n; ++e) {
    const __m128 x = _mm_loadu_ps(hit_cache_slot(first + HMD_ENTRY * e));
    // minps/maxps answer their second operand when the first is NaN.
    lo = _mm_min_ps(x, lo);
    hi = _mm_max_ps(x, hi);
  }
  const __m128 out =
      _mm_or_ps(_mm_cmplt_ps(hi, _mm_loadu_ps(box_min)), _mm_cmpgt_ps(lo, _mm_loadu_ps(box_max)));
  // Three bits cover x, y and z; the fourth lane holds w and has no say. Being outside on one axis
  // is enough.
  return (_mm_movemask_ps(out) & 7) != 0;
}

void test_model(QueryRun& q, HitWorkSt& w, StModel* m) {
  HmdSt* h = m->hit_model.get();
  // The triangles below read their corners from the transformed-vertex cache, so the model must be
  // transformed before its first strip is looked at.
  hit_transform_model(m);
  const uint8_t* p = h->first_strip.get();
  for (uint32_t s = 0; s < h->strips; ++s) {
    const uint16_t n = hit_u16_at(p, 0), flags = hit_u16_at(p, 2);
    const uint8_t* first = p + HMD_STRIP_HEAD;
    // Moved on before any skip, so a rejected strip still leads to the next head.
    p = first + HMD_ENTRY * size_t{n};
    if (n < 3 || !strip_selected(q.kind, first)) continue;
    if (strip_apart(first, n, w.box_min, w.box_max)) continue;
    for (int k = 0; k + 2 < n; ++k) {
      const uint8_t* entry = first + HMD_ENTRY * k;
      const float* a = hit_cache_slot(entry);
      const float* b = hit_cache_slot(entry + HMD_ENTRY);
      const float* c = hit_cache_slot(entry + 2 * HMD_ENTRY);
      if (q.kind != Query::Line && !HitFuncPolygonBBCheck(a, b, c, w.box_min, w.box_max)) continue;
      if (primitive(q.kind, a, b, c)) on_hit(q, w, m, entry, k, flags, a, b, c);
    }
  }
}

int run_query(QueryRun& q) {
  HitWorkSt& w = hit_work();
  s_NowMarkIndex = 0;
  // Sphere and line queries have no single kind to look for; 0 makes them visit every cell the
  // walk offers.
  const int32_t bit = q.kind == Query::Floor ? HITBOX_FLOOR
                      : q.kind == Query::Wall ? HITBOX_WALL
                      : q.kind == Query::Water ? HITBOX_WATER
                                               : 0;
  // The cells are chosen from the box as it is at the start. Later shrinking of the work area's
  // box narrows models and strips, not the walk.
  float lo[4], hi[4];
  CopyVector(lo, w.box_min);
  CopyVector(hi, w.box_max);
  walk_cells(lo, hi, [&](HitBoxBoxSt* c) {
    if (bit && !(c->attr & bit)) return true;
    for (HitBoxListSt* e = c->list; e; e = e->next) {
      StModel* m = e->model;
      if (!model_passes(q, m, w)) continue;
      // Noted before the test and only after passing, so a model rejected in one cell is looked at
      // again in the next.
      if (s_NowMarkIndex < MARK_MODELS) s_MarkMdl[s_NowMarkIndex++] = m;
      test_model(q, w, m);
    }
    return true;
  });
  return q.result;
}

void cylinder_setup(HitWorkSt& w, const float* foot, float height, float radius) {
  // The clearing comes first because the fields set below hold the query's input. The box runs
  // from foot height up to foot[1] - height, as y grows downwards.
  std::memset(&w, 0, 0x40);
  CopyVector(w.query, foot);
  CopyVector(w.query2, foot);
  w.query2[1] = foot[1] - 0.5f * height;
  w.query3[0] = height;
  w.query3[1] = radius;
  SetVector(w.box_min, foot[0] - radius, foot[1] - height, foot[2] - radius, 0);
  SetVector(w.box_max, foot[0] + radius, foot[1], foot[2] + radius, 0);
}

int floor_query(Query kind, const char* who, StModel* model, const float* foot, float height, float radius,
                float* out, bool* found) {
  HitWorkUse use(who);
  HitWorkSt& w = hit_work();
  cylinder_setup(w, foot, height, radius);
  *out = foot[1];
  QueryRun q{kind};
  run_query(q);
  *found = q.result != 0;
  if (q.result) {
    *out = w.best[0];
    // Later triangles may have overwritten the position without winning, so the kept height is put
    // back.
    w.pos[1] = w.best[0];
  }
  (void)model;
  return q.result;
}

}  // namespace

// On a hit out is the displacement away from the walls, not a position; on a miss it is a copy of
// foot. The caller has to check the result before using it.
int HitBoxHitProcKabe(StModel*, const float* foot, float height, float radius, float* out) {
  HitWorkUse use("HitBoxHitProcKabe");
  HitWorkSt& w = hit_work();
  cylinder_setup(w, foot, height, radius);
  CopyVector(out, foot);
  QueryRun q{Query::Wall};
  if (!run_query(q)) return 0;
  SubVector(out, w.query, foot);
  out[3] = foot[3];
  return 1;
}

int HitBoxHitProcYuka(StModel* model, const float* foot, float height, float radius, float* out) {
  bool found;
  const int r = floor_query(Query::Floor, "HitBoxHitProcYuka", model, foot, height, radius, out, &found);
  // A miss leaves the model's last floor and attribute standing, whereas the water query resets
  // its attribute to 0.
  if (found && model) {
    model->floor_model = hit_work().model.get();
    model->floor_attr = hit_work().attr;
  }
  return r;
}

int HitBoxHitProcWater(StModel* model, const float* foot, float height, float radius, float* out) {
  bool found;
  const int r = floor_query(Query::Water, "HitBoxHitProcWater", model, foot, height, radius, out, &found);
  if (model) model->water_attr = found ? hit_work().attr : 0;
  return r;
}

int HitBoxHitProcSphere(const float* centre, float radius, int leave_out8, int leave_out4) {
  HitWorkUse use("HitBoxHitProcSphere");
  HitWorkSt& w = hit_work();
  std::memset(&w, 0, 0x40);
  CopyVector(w.query, centre);
  SetVector(w.query2, radius, 0, 0, 0);
  SetVector(w.box_min, centre[0] - radius, centre[1] - radius, centre[2] - radius, 0);
  SetVector(w.box_max, centre[0] + radius, centre[1] + radius, centre[2] + radius, 0);
  QueryRun q{Query::Sphere, leave_out8, leave_out4};
  if (!run_query(q)) return 0;
  // The work area's position belongs to the last triangle that touched, so the nearest contact is
  // copied over it for the caller.
  CopyVector(w.pos, w.best);
  return 1;
}

int HitBoxHitProcLine(const float* start, const float* dir, float length, int leave_out8, int leave_out4) {
  HitWorkUse use("HitBoxHitProcLine");
  HitWorkSt& w = hit_work();
  std::memset(&w, 0, 0x40);
  CopyVector(w.query, start);
  CopyVector(w.query3, dir);
  // length counts in multiples of dir, so it is a distance only when dir has length 1.
  ScaleVector(w.query2, dir, length);
  w.query2[3] = dir[3];
  w.length = length;
  line_box(w);
  QueryRun q{Query::Line, leave_out8, leave_out4};
  if (!run_query(q)) return 0;
  CopyVector(w.pos, w.best);
  return 1;
}

// limit is a squared horizontal distance: 10000 reaches 100 units. Just the point's own cell is
// searched, and *out is left alone when nothing qualifies, so the caller sets it beforehand.
void HitBoxGetNearSightModel(StModel** out, const RkPlayerSt* mech, const float* point, float limit) {
  HitBoxBoxSt* c = locate(point);
  if (!c) return;
  const float height = RkCtrl_GetHeight(mech);
  float best = limit;
  for (HitBoxListSt* e = c->list; e; e = e->next) {
    StModel* m = e->model;
    const auto* pe = static_cast<const uint8_t*>(m->placement.get());
    if (!pe || !(hit_u16_at(pe, ARRAY_HIT_ALWAYS) || hit_u16_at(pe, ARRAY_GIMMICK))) continue;
    // point is at the feet and point[1] - height at the head; this span has to meet the model's
    // tracked heights.
    if (point[1] < m->tracked_height[0] || point[1] - height > m->tracked_height[1]) continue;
    if (m->disp_flags & MODEL_DISP_NO_HIT) continue;
    const float dx = m->body->ref_point[0] - point[0], dz = m->body->ref_point[2] - point[2];
    const float d2 = dx * dx + dz * dz;
    if (d2 < best) {
      best = d2;
      *out = m;
    }
  }
}
