/*
 * Simulates hanging ropes as chains of points and poses model objects along them. Rope_Entry
 * claims the next entry of s_RopeData with its points, Rope_SetFlag changes how that rope behaves,
 * and Rope_CtrlProc advances the claimed ropes by one step. A step moves the points, pulls
 * neighbours towards the segment length, takes the new velocity from the distance covered and then
 * rebuilds the object matrices. Velocity is derived after the pulls, so their corrections carry
 * over into the next step.
 */
#include "src/event/rope.h"

#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/memm.h"

RopeSt s_RopeData[ROPE_MAX];
int32_t s_NowCtrlRopeNum;

namespace {

constexpr float GRAVITY = 0.081668295f;
constexpr float STIFFNESS = 0.36f;
constexpr float DAMPING = 0.9f;
constexpr int PASSES = 5;
constexpr float GROUND_FACTOR = 0.5f;

void set_xyz(float* d, const float* s) {
  for (int a = 0; a < 3; ++a) d[a] = s[a];
}

void pin(RopePointSt& p, const float* at) {
  set_xyz(p.pos, at);
  set_xyz(p.prev, at);
  p.vel[0] = p.vel[1] = p.vel[2] = 0.0f;
  p.vel[3] = 1.0f;
}

void move(RopePointSt& p) {
  for (int a = 0; a < 3; ++a) p.pos[a] += p.vel[a];
  p.pos[1] += GRAVITY;
}

}  // namespace

void Rope_Init() {
  std::memset(s_RopeData, 0, sizeof s_RopeData);
  s_NowCtrlRopeNum = 0;
}

int Rope_Entry(StModel* model, float (*end)[4][4], int first, int last, float length) {
  if (!model || !end || s_NowCtrlRopeNum >= ROPE_MAX || last < first || length < 0.0f) return -1;
  // The segment objects must be the model's own.
  if (first < 0 || last >= model->obj_num || !model->objects) {
    plat_log("rope: objects %d..%d outside the model's %d", first, last, model->obj_num);
    return -1;
  }
  for (int k = first; k <= last; ++k)
    if (!model->objects.get()[k].mtx) return -1;
  // One segment per object needs one point more than there are objects: objects 3 to 5 give 3
  // segments and 4 points.
  const int n = last - first + 2;
  auto* points = static_cast<RopePointSt*>(Memm_Alloc(1, n * int(sizeof(RopePointSt)), 16));
  if (!points) return -1;
  std::memset(points, 0, size_t(n) * sizeof(RopePointSt));
  // The entry is counted after the allocation has succeeded, so a refused request uses up no rope
  // number.
  const int k = s_NowCtrlRopeNum++;
  RopeSt& r = s_RopeData[k];
  r = RopeSt{};
  r.model = model;
  r.end = end;
  r.points = points;
  r.flags = ROPE_PIN_LAST;
  r.first = int16_t(first);
  r.last = int16_t(last);
  r.count = n;
  r.length = length;
  r.ground = model->pos[1];
  // The anchor is a copy of the first object's position at this moment, while end stays a pointer
  // and is read again at each step.
  const float(*m)[4] = *model->objects.get()[first].mtx.get();
  std::memcpy(r.anchor, m[3], sizeof r.anchor);
  return k;
}

void Rope_SetFlag(int rope, int bits, int op) {
  if (rope < 0 || rope >= s_NowCtrlRopeNum) return;
  int32_t& f = s_RopeData[rope].flags;
  if (op == 0) f = bits;
  else if (op == 1) f |= bits;
  else if (op == 2) f &= ~bits;
}

void Rope_CtrlProc() {
  for (int i = 0; i < s_NowCtrlRopeNum; ++i) {
    RopeSt& r = s_RopeData[i];
    RopePointSt* p = r.points.get();
    const int n = r.count;
    if (r.flags & ROPE_PIN_FIRST) pin(p[0], r.anchor);
    else move(p[0]);
    if (r.flags & ROPE_PIN_LAST) pin(p[n - 1], (*r.end.get())[3]);
    for (int k = 1; k < n; ++k) move(p[k]);

    for (int pass = 0; pass < PASSES; ++pass) {
      for (int k = 1; k < n; ++k) {
        float d[3];
        for (int a = 0; a < 3; ++a) d[a] = p[k].pos[a] - p[k - 1].pos[a];
        const float l = std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
        // Each end takes 0.36 of the length error, so one pull removes 0.72 of it. With length 10
        // and l 12, w is -0.06, each end moves 0.72 inwards and the gap becomes 10.56.
        const float w = vu0_fdiv((r.length - l) * STIFFNESS, l);
        for (int a = 0; a < 3; ++a) {
          p[k - 1].pos[a] -= d[a] * w;
          p[k].pos[a] += d[a] * w;
        }
      }
      if (r.flags & ROPE_GROUND)
        for (int k = 0; k < n; ++k)
          if (p[k].pos[1] > r.ground) p[k].pos[1] = r.ground + GROUND_FACTOR * p[k].vel[1];
    }

    for (int k = 0; k < n; ++k) {
      for (int a = 0; a < 3; ++a) p[k].vel[a] = (p[k].pos[a] - p[k].prev[a]) * DAMPING;
      p[k].vel[3] = p[k].pos[3];
      std::memcpy(p[k].prev, p[k].pos, sizeof p[k].prev);
    }

    ObjectSt* objects = r.model->objects.get();
    for (int k = 1; k < n; ++k) {
      float(*m)[4] = *objects[r.first + k - 1].mtx.get();
      const float d[4] = {p[k - 1].pos[0] - p[k].pos[0], p[k - 1].pos[1] - p[k].pos[1],
                          p[k - 1].pos[2] - p[k].pos[2], 0.0f};
      sceVu0UnitMatrix(m);
      // The scale goes in before the rotations, so it acts along the object's own z axis: a
      // segment 12 long with length 10 gives 1.2.
      if (r.flags & ROPE_STRETCH)
        m[2][2] *= vu0_fdiv(std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]), r.length);
      float ang[4];
      vec2ang(ang, d);
      sceVu0RotMatrixX(m, m, calc_wrap_angle(ang[0]));
      sceVu0RotMatrixY(m, m, calc_wrap_angle(ang[1]));
      set_xyz(m[3], p[k - 1].pos);
      m[3][3] = 1.0f;
    }
  }
}
