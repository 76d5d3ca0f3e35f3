// Viewports: per view the camera and its matrices in two sides, with the small lists that upload
// the current side's matrices to VU1.
#include <cstring>

#include "src/gfx/dfunc.h"
#include "src/main/memm.h"

StViewport* VPTop = nullptr;
int VPNum = 0;

namespace {

// VU1 addresses of the world-to-screen and world-to-view matrices.
constexpr int VU1_WORLD_SCREEN = 0x000, VU1_WORLD_VIEW = 0x01C;

StViewport* view_of(int view) { return view >= 0 && view < VPNum && VPTop ? &VPTop[view] : nullptr; }

// cnt 1 with an UNPACK of four quadwords, then a ref of the matrix: the data is read when the list
// is kicked, so the packet always uploads what the matrix holds then.
uint32_t* upload(uint32_t* c, int addr, const float m[4][4]) {
  c = MakeDMA(c, 1, DMA_CNT);
  c = MakePACKET(c, 0, 0, 0, 0x6C040000u | uint32_t(addr));
  c = MakeDMA(c, 4, DMA_REF);
  c[-3] = gaddr(m);
  return c;
}

}  // namespace

void DF_VP_Reset() {
  VPTop = nullptr;
  VPNum = 0;
}

StViewport* DF_VP_New(int count) {
  DF_VP_Reset();
  if (count <= 0) return nullptr;
  auto* vp = static_cast<StViewport*>(Memm_Alloc(1, int(sizeof(StViewport)) * count, 16));
  if (!vp) return nullptr;
  std::memset(vp, 0, sizeof(StViewport) * size_t(count));
  for (int i = 0; i < count; ++i)
    for (int side = 0; side < 2; ++side) {
      auto* p = static_cast<uint32_t*>(Memm_Alloc(1, VP_PACKET_BYTES, 16));
      if (!p) return nullptr;
      uint32_t* c = upload(p, VU1_WORLD_SCREEN, vp[i].matrix[0][side]);
      c = upload(c, VU1_WORLD_VIEW, vp[i].matrix[1][side]);
      MakeDMA(c, 0, DMA_RET);
      vp[i].packet[side] = p;
    }
  VPTop = vp;
  VPNum = count;
  return vp;
}

void DF_VP_SetCamera(int view, CameraSt* camera) {
  if (StViewport* v = view_of(view)) v->camera = camera;
}

CameraSt* DF_VP_GetCamera(int view) {
  const StViewport* v = view_of(view);
  return v ? v->camera.get() : nullptr;
}

void DF_VP_SetMatrix(int view, const float ws[4][4], const float cam1[4][4], const float cam2[4][4]) {
  StViewport* v = view_of(view);
  if (!v) return;
  std::memcpy(v->matrix[0][v->side], ws, 64);
  std::memcpy(v->matrix[1][v->side], cam1, 64);
  std::memcpy(v->matrix[2][v->side], cam2, 64);
}

void DF_VP_GetMatrix(int view, float out[4][4], int kind, int other) {
  const StViewport* v = view_of(view);
  if (!v || kind < 0 || kind >= VP_KINDS) return;
  std::memcpy(out, v->matrix[kind][other ? 1 - v->side : v->side], 64);
}

void DF_VP_MakeDL(uint32_t** cursor, int view) {
  const StViewport* v = view_of(view);
  if (!v) return;
  uint32_t* c = *cursor;
  c[0] = uint32_t(DMA_CALL) << 28, c[1] = v->packet[v->side].addr, c[2] = c[3] = 0;
  *cursor = c + 4;
}

int DF_VP_Swap() {
  for (int i = 0; i < VPNum; ++i) VPTop[i].side = uint8_t(1 - VPTop[i].side);
  return 0;
}
