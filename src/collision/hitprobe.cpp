/*
 * Finds the floor under a point for stage models and characters, and holds a few small overlap
 * tests. A probe is an upright cylinder reaching from the point down through a depth; y grows
 * downward, so the highest floor has the smallest y. The stage probes load it into the shared work
 * area, then transform each candidate model's vertices into one cache and test its triangles,
 * first by box, then exactly. Results come back through that work area, whose height limit moves
 * up with each accepted floor. The character probe tests bodies as cylinders instead.
 */
#include "src/collision/hitprobe.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include <xmmintrin.h>

#include "src/collision/hit.h"
#include "src/collision/hitchr.h"
#include "src/collision/hitgeo.h"
#include "src/collision/hitline.h"
#include "src/collision/hitwork.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/stage/stage.h"

namespace {

// A unit normal with at least this much y is tilted by about 1.15 degrees or less, and the height
// at the probe's axis then stands for the whole circle.
constexpr float FLAT_NORMAL_Y = 0.9998f;
// Applied to normals that are not yet unit length, so the cut-off depends on the triangle's size
// as well as its tilt.
constexpr float WALL_NORMAL_Y2 = 1e-5f;
constexpr float AXIS_EDGE = 0.001f;



// Relative to p in x/z, does the edge s..e reach into the circle of radius r around p (flat rule)?
bool flat_edge_reaches(const float* s, const float* e, const float* p, float r, float r2) {
  const float x1 = s[0] - p[0], z1 = s[2] - p[2], x2 = e[0] - p[0], z2 = e[2] - p[2];
  const float dx = x2 - x1, dz = z2 - z1;
  // An edge almost parallel to an axis is settled here, before the general case divides by dz and
  // dx.
  if (std::fabs(dz) < AXIS_EDGE) return ((x1 <= 0 && x2 >= 0) || (x2 <= 0 && x1 >= 0)) && std::fabs(z1) <= r;
  if (std::fabs(dx) < AXIS_EDGE) return ((z1 <= 0 && z2 >= 0) || (z2 <= 0 && z1 >= 0)) && std::fabs(x1) <= r;
  // Opposite sides: the product of the offsets is not positive, so an end level with p counts
  // for both sides (and the rule stays the same for a mirrored triangle).
  if ((x1 < 0 && x2 < 0) || (x1 > 0 && x2 > 0) || (z1 < 0 && z2 < 0) || (z1 > 0 && z2 > 0)) return false;
  // The edge's line is reduced to its two axis intercepts. From (4, 0) to (0, 3) they are xi = 4
  // and zi = 3, and the squared distance from p is 16 * 9 / 25 = 5.76, so a radius of 2.5 reaches
  // it and one of 2.3 does not.
  const float xi = x1 - z1 * dx / dz;  // where the line meets z = 0
  const float zi = z1 - x1 * dz / dx;  // and x = 0
  return xi * xi * zi * zi / (xi * xi + zi * zi) < r2;
}

// Sloped rule for one edge: the highest point of the edge inside the circle, relative to p.y;
// false when the edge does not cross the circle.
bool slope_edge_height(const float* s, const float* e, const float* p, float r, float* out) {
  const float x1 = s[0] - p[0], z1 = s[2] - p[2], x2 = e[0] - p[0], z2 = e[2] - p[2];
  const float y1 = s[1] - p[1], y2 = e[1] - p[1];
  const float dx = x2 - x1, dz = z2 - z1;
  float c1, c2;  // crossing parameters along the edge's line
  if (std::fabs(dz) < AXIS_EDGE) {
    if (std::fabs(z1) > r) return false;
    const float half = std::sqrt(r * r - z1 * z1);
    // When dx is exactly 0, hit_div turns the two ends into huge values of opposite sign if p's
    // circle contains the edge, so the extent test below still passes; outside the circle both
    // have the same sign and it fails.
    c1 = hit_div(-half - x1, dx);
    c2 = hit_div(half - x1, dx);
  } else {
    // b^2 - a c, written as a r^2 - (d x offset)^2: the same quantity without subtracting two
    // large, nearly equal squares when the edge starts far from p.
    const float a = dx * dx + dz * dz, b = x1 * dx + z1 * dz, cross = dx * z1 - dz * x1;
    const float disc = a * (r * r) - cross * cross;
    if (disc < 0.0f) return false;
    const float root = std::sqrt(disc);
    c1 = (-b - root) / a;
    c2 = (root - b) / a;
  }
  // Only the branch for near-zero dz can give them in reverse, when dx is negative.
  if (c1 > c2) std::swap(c1, c2);
  if (c2 < 0.0f || c1 > 1.0f) return false;  // the edge's extent misses the chord
  // The chord may run past the edge's ends, so the smaller y is held to the higher end. With y1 =
  // 0, y2 = 10, c1 = -0.5 and c2 = 0.5 the heights are -5 and 5, and the answer is 0, not -5.
  const float yc1 = y1 + (y2 - y1) * c1, yc2 = y1 + (y2 - y1) * c2;
  *out = std::fmax(std::fmin(yc1, yc2), std::fmin(y1, y2));
  return true;
}

// The triangle's first entry's kind, as reported for a floor.
uint8_t entry_kind(const uint8_t* entry) { return static_cast<uint8_t>(hit_u16_at(entry, 12)); }

// Floor triangles of one model against the probe; returns whether any was accepted.
bool probe_model(StModel* caller, StModel* s, bool skip_odd_kinds, float* normal) {
  // Needs the probe already set up. The vertex cache holds one model at a time, so the transform
  // must come before any hit_cache_slot read for this model.
  HitProbeWorkSt& w = hit_probe_work();
  hit_transform_model(s);
  const HmdSt* h = s->hit_model.get();
  const uint8_t* p = h->first_strip.get();
  bool accepted = false;
  for (uint32_t k = 0; k < h->strips; ++k) {
    const uint16_t n = hit_u16_at(p, 0);
    const uint8_t* first = p + HMD_STRIP_HEAD;
    // Stepped past the strip before the tests below, so that a skipped strip still leaves p on the
    // next head.
    p = first + HMD_ENTRY * size_t{n};
    if (hit_u16_at(first, 10) != HMD_MARK_SET) continue;
    if (skip_odd_kinds && (hit_u16_at(first, 12) & 1)) continue;
    // Each run of three neighbouring entries is a triangle, so n entries give n - 2, and fewer
    // than three give none.
    for (int t = 0; t + 2 < n; ++t) {
      const uint8_t* entry = first + HMD_ENTRY * t;
      const float* a = hit_cache_slot(entry);
      const float* b = hit_cache_slot(entry + HMD_ENTRY);
      const float* c = hit_cache_slot(entry + 2 * HMD_ENTRY);
      if (DF_HIT_RectHitCheck_YUKA(a, b, c)) continue;
      DF_HIT_CylinderPolygon_YUKA(a, b, c, w.probe);
      // Strictly higher than the best so far: of two floors at the same height the first stays,
      // and one exactly at the full depth is not taken.
      if (!w.hit || !(w.point[1] < w.lowest)) continue;
      w.lowest = w.point[1];
      caller->floor_height = w.lowest;
      caller->floor_model = s;
      caller->floor_attr = entry_kind(first);
      float ab[4], cb[4];
      SubVector(ab, a, b);
      SubVector(cb, c, b);
      OuterProduct(normal, ab, cb);
      ScaleVector(normal, normal, hit_div(1.0f, std::sqrt(Dist2Vector(normal))));
      // Winding may point the normal either way; it is turned so that y is negative, which is up.
      if (normal[1] > 0.0f) ScaleVector(normal, normal, -1.0f);
      normal[3] = 0.0f;
      accepted = true;
    }
  }
  return accepted;
}

// Horizontal only; callers compare heights themselves. The box test settles far models cheaply,
// then the circle decides: with r = 7, an offset of (6, 5) passes the box but fails as 61 > 49.
bool within_circle(const StModel* s, const float* point, float radius) {
  const float r = radius + s->body->h_radius;
  const float dx = s->body->ref_point[0] - point[0], dz = s->body->ref_point[2] - point[2];
  return dx >= -r && dx <= r && dz >= -r && dz <= r && dx * dx + dz * dz <= r * r;
}

// Sets the limit that the triangle tests read and probe_model tightens. With point y 10 and depth
// 5 the limit is 15, and floor_height keeps that value if nothing is found.
void probe_setup(StModel* model, const float* point, float depth, float radius, float* out) {
  HitProbeWorkSt& w = hit_probe_work();
  w.radius = radius;
  w.radius2 = radius * radius;
  CopyVector(out, point);
  CopyVector(w.probe, point);
  w.depth = depth;
  w.lowest = point[1] + depth;
  model->floor_height = w.lowest;
}

// No floor under the probe: the line straight down through the probe's depth decides. Its hit
// is taken as the floor and out moves there; without one the answer is no floor and out stays as
// the set-up left it. The probe's own results in the work area (the floor normal, the recent
// floors) survive the line query.
StModel* line_fallback(StModel* model, const float* point, float depth, float* out) {
  HitProbeWorkSt& pw = hit_probe_work();
  float normal[4];
  gptr<StModel> recent[HIT_PROBE_RECENT];
  // Copied out before the query and put back after it on both outcomes, because callers read these
  // as the probe's results.
  std::memcpy(normal, pw.normal, sizeof normal);
  std::memcpy(recent, pw.recent, sizeof recent);
  static const float down[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  StModel* hit = nullptr;
  if (DF_HIT_HitProc_Line(point, down, depth, out)) {
    const HitWorkSt& w = hit_work();
    hit = w.model.get();
    model->floor_model = hit;
    model->floor_height = out[1];
    model->floor_attr = w.attr;
  }
  std::memcpy(pw.normal, normal, sizeof normal);
  std::memcpy(pw.recent, recent, sizeof recent);
  return hit;
}

}  // namespace

// Answers 1 when the triangle can be skipped, 0 when it needs the exact test. Only x and z are
// widened by the radius. In height, a triangle is skipped if it lies wholly below the limit or
// wholly above the probe point: with the point at 10 and the limit at 15, one spanning 16 to 18
// goes and one spanning 8 to 12 stays.
int DF_HIT_RectHitCheck_YUKA(const float* a, const float* b, const float* c) {
  HitProbeWorkSt& w = hit_probe_work();
  for (int k = 0; k < 3; ++k) {
    w.tri_min[k] = std::fmin(a[k], std::fmin(b[k], c[k]));
    w.tri_max[k] = std::fmax(a[k], std::fmax(b[k], c[k]));
  }
  w.tri_min[0] -= w.radius;
  w.tri_min[2] -= w.radius;
  w.tri_max[0] += w.radius;
  w.tri_max[2] += w.radius;
  w.tri_min[3] = w.tri_max[3] = 0.0f;
  const float* p = w.probe;
  if (p[0] < w.tri_min[0] || p[0] > w.tri_max[0] || p[2] < w.tri_min[2] || p[2] > w.tri_max[2]) return 1;
  return w.tri_min[1] > w.lowest || w.tri_max[1] < p[1];
}

// Leaves its answer in the work area: hit, and the floor height in point[1]. The other parts of
// point are not a result here. Reads radius, radius2 and depth, so the probe must be set up first.
void DF_HIT_CylinderPolygon_YUKA(const float* a, const float* b, const float* c, const float* p) {
  HitProbeWorkSt& w = hit_probe_work();
  w.hit = 0;
  float ea[4], eb[4], n[4], ap[4];
  SubVector(ea, a, b);
  SubVector(eb, c, b);
  OuterProduct(n, ea, eb);
  const float ny = n[1];
  if (ny * ny < WALL_NORMAL_Y2) return;
  SubVector(ap, a, p);
  // Vertical distance from p down to the triangle's plane: for a level plane at y 13 and p at y 10
  // it is 3. A negative value means the plane passes above p.
  const float dist = InnerProduct(n, ap) / ny;
  w.dist = dist;
  if (dist < 0.0f) return;
  float nn[4];
  ScaleVector(nn, n, hit_div(1.0f, std::sqrt(Dist2Vector(n))));
  const float r = w.radius;
  if (std::fabs(nn[1]) >= FLAT_NORMAL_Y) {
    if (dist > w.depth) return;
    const float qx = p[0] - b[0], qz = p[2] - b[2];
    // Solves p - b in x/z, where s is the share of eb (towards c) and t the share of ea (towards
    // a). With b at the origin, a = (4, 0), c = (0, 4) and p = (1, 2), ny is -16, s = 0.5 and t =
    // 0.25, so p is inside.
    const float s = (ea[2] * qx - ea[0] * qz) / ny;
    const float t = (qz * eb[0] - qx * eb[2]) / ny;
    bool hit = s >= 0.0f && t >= 0.0f && s + t <= 1.0f;
    if (!hit) {
      // Just one edge is tried: ab when s is negative, cb when t is, otherwise ca.
      const float* e0 = s < 0.0f ? a : t < 0.0f ? c : c;
      const float* e1 = s < 0.0f ? b : t < 0.0f ? b : a;
      hit = flat_edge_reaches(e0, e1, p, r, w.radius2);
    }
    // Catches a corner inside the circle when the edge rule refused because the edge does not span
    // p in both x and z.
    for (const float* v : {a, b, c}) {
      if (hit) break;
      const float dx = v[0] - p[0], dz = v[2] - p[2];
      hit = dx * dx + dz * dz <= w.radius2;
    }
    if (!hit) return;
    w.hit = 1;
    w.point[1] = p[1] + dist;
    return;
  }
  const float hlen = std::sqrt(nn[0] * nn[0] + nn[2] * nn[2]);
  // On a slope the highest point within the circle lies on its rim, uphill. k is the rise over one
  // radius: at 45 degrees with r = 2 it is 2, so a level line starting 2 above the plane at the
  // axis meets it 2 units out.
  const float k = hit_div(hlen * r, std::fabs(nn[1]));
  float start[4] = {p[0], p[1] + dist - k, p[2], 1.0f};
  float dir[4] = {nn[0], 0.0f, nn[2], 0.0f};
  // For a positive dist, n.ap has the sign of ny, so this flip makes the line run uphill whichever
  // way the triangle is wound.
  if (InnerProduct(n, ap) < 0.0f) ScaleVector(dir, dir, -1.0f);
  ScaleVector(dir, dir, hit_div(1.0f, hlen));
  // DF_HIT_LinePolygon overwrites dist with its own line length.
  const float keep = w.dist;
  DF_HIT_LinePolygon(a, b, c, start, dir, 1000000.0f);
  if (w.hit) return;  // its point's y is the height
  w.dist = keep;
  float best = 10000000.0f;
  bool crossed = false;
  const float* starts[3] = {a, c, c};
  const float* ends[3] = {b, b, a};
  // The rim point lies outside the triangle, so the highest place is sought where the triangle's
  // edges cross the circle. Those heights are relative to p, hence p[1] is added back.
  for (int i = 0; i < 3; ++i) {
    float y;
    if (!slope_edge_height(starts[i], ends[i], p, r, &y)) continue;
    crossed = true;
    best = std::fmin(best, y + p[1]);
  }
  if (!crossed) return;
  w.hit = 1;
  w.point[1] = best;
}

// Reports through the work area. point and dist are written as soon as the plane is met within
// range, even if the triangle is then missed, so only hit tells whether they count. t is in units
// of dir, a distance when dir has unit length.
void DF_HIT_LinePolygon(const float* a, const float* b, const float* c, const float* start, const float* dir,
                        float longest) {
  HitProbeWorkSt& w = hit_probe_work();
  w.hit = 0;
  float ea[4], eb[4], n[4], as[4];
  SubVector(ea, a, b);
  SubVector(eb, c, b);
  OuterProduct(n, ea, eb);
  const float dn = InnerProduct(dir, n);
  if (std::fabs(dn) < WALL_NORMAL_Y2) return;
  SubVector(as, a, start);
  const float t = InnerProduct(n, as) / dn;
  if (t < 0.0f || t > longest) return;
  float pt[4];
  pt[0] = start[0] + dir[0] * t;
  pt[1] = start[1] + dir[1] * t;
  pt[2] = start[2] + dir[2] * t;
  pt[3] = start[3];
  std::memcpy(w.point, pt, sizeof pt);
  w.dist = t;
  // Drops the axis where the normal is largest, so the projected triangle cannot collapse to a
  // line. For n = (1, 5, 2) y is dropped and the test runs in z and x; den is then n's y.
  const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  int i, j;
  if (ax >= ay && ax >= az) {
    i = 1, j = 2;
  } else if (ay >= az) {
    i = 2, j = 0;
  } else {
    i = 0, j = 1;
  }
  const float qi = pt[i] - b[i], qj = pt[j] - b[j];
  const float den = ea[i] * eb[j] - ea[j] * eb[i];
  const float u = hit_div(qi * eb[j] - qj * eb[i], den);
  const float v = hit_div(ea[i] * qj - ea[j] * qi, den);
  if (u >= 0.0f && v >= 0.0f && u + v <= 1.0f) w.hit = 1;
}

// Bodies whose rims only touch do not hit. point lies on b's rim facing a, or on b's axis when
// both axes coincide. If one body is wholly above the other, hit stays 0 but point[1] still gets
// the lower one's top; on a hit it is a's foot.
void DF_HIT_CylinderCylinder(const float* foot_a, float radius_a, float height_a, const float* foot_b,
                             float radius_b, float height_b) {
  HitProbeWorkSt& w = hit_probe_work();
  w.hit = 0;
  float d[4];
  SubVector(d, foot_b, foot_a);
  const float rr = radius_a + radius_b;
  if (!(rr * rr > d[0] * d[0] + d[2] * d[2])) return;
  d[1] = 0.0f;
  ScaleVector(d, d, hit_div(1.0f, std::sqrt(Dist2Vector(d))));
  w.point[0] = foot_b[0] - d[0] * radius_b;
  w.point[2] = foot_b[2] - d[2] * radius_b;
  if (!(foot_b[1] >= foot_a[1] - height_a)) {
    w.point[1] = foot_a[1] - height_a;
    return;
  }
  if (!(foot_a[1] >= foot_b[1] - height_b)) {
    w.point[1] = foot_b[1] - height_b;
    return;
  }
  w.hit = 1;
  w.point[1] = foot_a[1];
}

// Sets hit but never clears it, so the caller must zero it first; several points can then be
// tested in a row. The radius is passed squared.
void DF_HIT_CylinderPoint(const float* point, const float* foot, float radius2, float height) {
  const float dx = point[0] - foot[0], dz = point[2] - foot[2];
  if (point[1] >= foot[1] - height && point[1] <= foot[1] && dx * dx + dz * dz < radius2) hit_probe_work().hit = 1;
}

// Answers 0 for contact and 1 for a miss. The nearest point is held to the segment: from the
// origin along x for 10, with the centre at (13, 4, 0), it is (10, 0, 0), at distance 5, so radius
// 5 touches.
int DF_HIT_SphereLine_Check(const float* centre, float radius, const float* start, const float* dir, float length) {
  float d[4];
  ScaleVector(d, dir, length);
  float p[4];
  SetLineVector(p, start, d, GetNearRatePointLine(centre, start, d));
  std::memcpy(hit_probe_work().point, p, 12);
  float q[4];
  SubVector(q, p, centre);
  return Dist2Vector(q) <= radius * radius ? 0 : 1;
}

// Also 0 for within and 1 for outside; horizontal, and the model's own radius is not added.
int DF_HIT_DistHitCheck(const StModel* model, const float* point, float radius) {
  const float dx = model->body->ref_point[0] - point[0], dz = model->body->ref_point[2] - point[2];
  return dx * dx + dz * dz <= radius * radius ? 0 : 1;
}

// Searches only the models linked to the current floor, so without a floor_model it answers null
// and leaves out untouched. The returned model is the first accepted, while floor_model and the
// height belong to the highest floor.
StModel* DF_HIT_HitProc_YUKA(StModel* model, const float* point, float depth, float radius, float* out) {
  StModel* floor = model->floor_model.get();
  if (!floor) return nullptr;
  StModel* found = nullptr;
  {
    HitWorkUse use("DF_HIT_HitProc_YUKA");
    HitProbeWorkSt& w = hit_probe_work();
    probe_setup(model, point, depth, radius, out);
    for (auto& r : w.recent) r = nullptr;
    int recent = 0;
    float normal[4] = {0, -1, 0, 0};
    for (HitLinkSt* node = static_cast<HitLinkSt*>(floor->hit_link[0].get()); node; node = node->next) {
      StModel* s = node->model;
      const HmdSt* h = s->hit_model.get();
      if ((s->disp_flags & MODEL_DISP_NO_HIT) || !h || !h->floor) continue;
      if (!within_circle(s, point, radius)) continue;
      // The limit moves up with each floor found, so later models lying wholly below it are passed
      // over.
      if (s->tracked_height[1] < point[1] || s->tracked_height[0] > w.lowest) continue;
      if (!probe_model(model, s, true, normal)) continue;
      if (!found) found = s;
      // When the list is full the oldest entry is dropped, leaving the latest accepted models in
      // order.
      if (recent == HIT_PROBE_RECENT) {
        std::memmove(&w.recent[0], &w.recent[1], sizeof w.recent[0] * (HIT_PROBE_RECENT - 1));
        --recent;
      }
      w.recent[recent++] = s;
    }
    std::memcpy(w.normal, normal, sizeof normal);
    // With the probe-only bit, out gets the full depth even when nothing was found, and both the
    // line fallback and the light tracking are skipped.
    if (found || (w.probe_bits & HIT_PROBE_ONLY)) out[1] = w.lowest;
    if (w.probe_bits & HIT_PROBE_ONLY) return found;
  }
  if (!found) return line_fallback(model, point, depth, out);
  // Light tracking: how long the model has stood in the light of its floor.
  LightMtxPair* light = model->floor_model->body->light2;
  // The count stops at 12; a change of light keeps the old one as previous and starts again from
  // 0.
  if (model->floor_light.get() == light) {
    if (model->floor_light_frames < 12) ++model->floor_light_frames;
  } else {
    model->prev_floor_light = model->floor_light;
    model->floor_light = light;
    model->floor_light_frames = 0;
  }
  return found;
}

// Needs no current floor: it goes through the whole map list, takes water models and odd kinds
// too, and leaves the recent list and light tracking alone.
StModel* DF_HIT_DecideParent(StModel* model, const float* point, float depth, float radius, float* out) {
  StModel* found = nullptr;
  {
    HitWorkUse use("DF_HIT_DecideParent");
    HitProbeWorkSt& w = hit_probe_work();
    probe_setup(model, point, depth, radius, out);
    float normal[4] = {0, -1, 0, 0};
    for (int i = 0; i < HitMapNum; ++i) {
      StModel* s = HitMap[i];
      const HmdSt* h = s->hit_model.get();
      if (!h || !(h->floor || h->water)) continue;
      if (!within_circle(s, point, radius)) continue;
      if (s->tracked_height[1] < point[1] || s->tracked_height[0] > w.lowest) continue;
      // probe_model must stay on the left of the test, so that models after the first found still
      // get their chance to raise the floor.
      if (probe_model(model, s, false, normal) && !found) found = s;
    }
    std::memcpy(w.normal, normal, sizeof normal);
    if (found) out[1] = w.lowest;
  }
  return found ? found : line_fallback(model, point, depth, out);
}

int DF_HIT_HitProc_2Point(const float* from, const float* to, float* out) {
  float d[4];
  SubVector(d, to, from);
  const float len = std::sqrt(Dist2Vector(d));
  // For two equal points hit_div gives the largest float, which times zero leaves a zero direction
  // and a length of 0.
  ScaleVector(d, d, hit_div(1.0f, len));
  d[3] = 0.0f;
  return DF_HIT_HitProc_Line(from, d, len, out);
}

StModel* DF_HIT_HitProc_YUKA_Char(int index, const float* point, float depth, float radius, float* out) {
  HitWorkUse use("DF_HIT_HitProc_YUKA_Char");
  HitProbeWorkSt& w = hit_probe_work();
  w.radius = radius;
  w.radius2 = radius * radius;
  CopyVector(out, point);
  CopyVector(w.probe, point);
  // DF_HIT_CylinderCylinder wants a foot, so the probe is moved to its lower end and spans point y
  // to point y + depth.
  w.probe[1] = point[1] + depth;
  w.depth = depth;
  w.lowest = point[1] + depth;
  if (index < 0 || index >= HIT_MECH_MODELS || (MyRK[index].disp_flags & MODEL_DISP_NO_HIT)) return nullptr;
  StModel* found = nullptr;
  auto consider = [&](StModel* m) {
    DF_HIT_CylinderCylinder(m->pos, m->radius, m->height, w.probe, radius, depth);
    // On a hit point[1] is the body's foot, which must lie below the point and above the limit.
    // The limit then becomes the body's top: a foot at 15 with height 6 gives 9.
    if (!w.hit || !(w.lowest > w.point[1]) || !(m->pos[1] > point[1])) return;
    w.lowest = m->pos[1] - m->height;
    if (!found) found = m;
  };
  const int mechs = NowPlayerNum < 0 ? 0 : NowPlayerNum > HIT_MECH_MODELS ? HIT_MECH_MODELS : NowPlayerNum;
  for (int i = 0; i < mechs; ++i)
    if (i != index && !(MyRK[i].disp_flags & MODEL_DISP_NO_HIT)) consider(&MyRK[i]);
  const int chrs = Chr ? Stage_GetChrModelNum() : 0;
  for (int i = 0; i < chrs; ++i)
    if (!(Chr[i].disp_flags & (MODEL_DISP_NO_HIT | MODEL_DISP_NO_CHRHIT))) consider(&Chr[i]);
  // Without a body this is the full depth, whereas the early return above leaves out equal to
  // point.
  out[1] = w.lowest;
  return found;
}

// The result is the shared cache, slot i for vertex i, and lasts until the next call overwrites
// it. The model must have a hit_model. Vertices are rows multiplied by the matrix, so v[3] scales
// the fourth row.
float (*hit_transform_model(const StModel* m))[4] {
  const HmdSt* h = m->hit_model.get();
  float(*cache)[4] = hit_vertex_cache();
  const float* v = h->vertex.get();
  // All four columns at once: each lane still sums the four products in row order, so the
  // results are the scalar ones bit for bit.
  const __m128 r0 = _mm_loadu_ps(m->mtx[0]), r1 = _mm_loadu_ps(m->mtx[1]), r2 = _mm_loadu_ps(m->mtx[2]),
               r3 = _mm_loadu_ps(m->mtx[3]);
  const uint32_t n = h->vertices;
  for (uint32_t i = 0; i < n; ++i, v += 4) {
    __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(v[0]), r0), _mm_mul_ps(_mm_set1_ps(v[1]), r1));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(v[2]), r2));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(v[3]), r3));
    _mm_storeu_ps(cache[i], sum);
  }
  return cache;
}
