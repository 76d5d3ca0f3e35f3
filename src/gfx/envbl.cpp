// The environment ball: its VU1 packets, its model matrix and its per-view drawing.
#include "src/gfx/envbl.h"

#include <bit>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "runtime/plat/bytes.h"
#include "runtime/plat/gptr.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/camera/cam.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/draw.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/model.h"
#include "src/gfx/vu1mpg.h"
#include "src/main/loopsortie.h"
#include "src/stage/stage.h"

// One matrix for each display-list half and view, so building one half leaves the matrices of the
// other untouched.
float envmatrix2[2][4][4][4];
int32_t clc[4];

namespace {

enum : uint32_t { R_CLAMP_1 = 0x08, R_TEST_1 = 0x47, R_ZBUF_1 = 0x4E };
constexpr int PSMCT32 = 0x00, PSMZ24 = 0x31;
constexpr uint32_t STRIP_HEAD = 32, STRIP_ENTRY = 16;
constexpr uint32_t GIF_EOP = 0x8000, GIF_PRE = 1u << 14, NREG1 = 1u << 28, NREG3 = 3u << 28;
constexpr uint32_t D_AD = 0xE, REGS_STQ = 0x2 | 0x1 << 4 | 0x4 << 8;  // ST, RGBAQ, XYZF2
constexpr uint32_t RESTART = 0x8000;
constexpr uint32_t ONE = 0x3F800000u;

void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint8_t* q32(uint8_t* p, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  wr32(p, w0), wr32(p + 4, w1), wr32(p + 8, w2), wr32(p + 12, w3);
  return p + 16;
}

// The packet being filled: where its counted fields lie, its textures and vertices.
struct Open {
  uint8_t* start = nullptr;
  uint32_t tex0[2]{}, tex1[2]{};
  int vertices = 0;
};

// Adds n vertices to the open packet's QWC, UNPACK count and both GIF tags' NLOOP.
void count(const Open& o) {
  // A head of 10 quadwords, 4 per vertex and the closing one, less the DMA tag itself, make QWC 10
  // + 4n. The UNPACK covers the two GIF tags and the vertices: 20 vertices give QWC 90 and UNPACK
  // 82. That count has eight bits, so n may not exceed 63.
  const uint32_t n = uint32_t(o.vertices);
  wr32(o.start, (1u << 28) | ((10 + 4 * n) & 0xFFFF));  // cnt; the last packet of an object becomes ret
  wr32(o.start + 16 * 7 + 12, 0x6C00C000u | ((4 * n + 2) & 0xFF) << 16);
  wr32(o.start + 16 * 8, (rd32(o.start + 16 * 8) & ~0x7FFFu) | (n & 0x7FFF));
  wr32(o.start + 16 * 9, (rd32(o.start + 16 * 9) & ~0x7FFFu) | (n & 0x7FFF));
}

}  // namespace

uint8_t* OutputOMD_EnvBall(StModel* ball, uint8_t* out) {
  uint8_t* const start = out;
  uint8_t* const end = out + ENVBALL_PACKET_BYTES;
  const auto* recs = reinterpret_cast<const Tp2ObjSt*>(ball->rest.get());
  int skipped = 0;
  for (int i = 0; recs && i < ball->obj_num; ++i) {
    const Tp2ObjSt& obj = recs[i];
    const uint8_t* strip = obj.list.get();
    if (!obj.lists || !strip) continue;
    // Starts afresh for each object, so strips of different objects never share a packet.
    Open open;
    uint8_t* last_tag = nullptr;
    const char* stop = nullptr;
    // A strip takes 32 bytes plus 32 per vertex, of which only the first n entries of 16 bytes are
    // read here. The step sits in the loop header so that a strip left out is still passed over.
    for (int s = 0; s < obj.lists && !stop; ++s, strip += STRIP_HEAD + 2 * STRIP_ENTRY * rd16(strip)) {
      const int n = rd16(strip);
      if (n > ENVBALL_PACKET_VERTICES) {
        ++skipped;
        continue;
      }
      // All indices are checked before anything is written, so a bad strip leaves the packets
      // before it whole.
      for (int k = 0; k < n && !stop; ++k) {
        const int32_t index = int32_t(rd32(strip + STRIP_HEAD + STRIP_ENTRY * k));
        if (index < 0 || index >= obj.items1 || !obj.item1) stop = "a vertex index outside the vertex array";
      }
      if (stop) break;
      const uint32_t prim = rd16(strip + 6) & 0x7FF;
      uint32_t tex0[2], tex1[2];
      std::memcpy(tex0, strip + 8, 8);
      std::memcpy(tex1, strip + 24, 8);
      // Strips share a packet only if both texture registers match and the total stays within the
      // limit. An appended strip is drawn with the PRIM of the packet's first strip.
      const bool append = open.start && std::memcmp(tex0, open.tex0, 8) == 0 &&
                          std::memcmp(tex1, open.tex1, 8) == 0 && open.vertices + n <= ENVBALL_PACKET_VERTICES;
      // Room for the vertices, a new packet's head, and the closing quadword.
      const int64_t need = 16 * (4 * int64_t(n) + (append ? 0 : 10) + 1);
      // For 10 vertices a new packet needs 16 * 51 = 816 bytes and an appended strip 656. The
      // appended figure is one quadword generous, as the old closing quadword is overwritten.
      if (end - out < need) {
        stop = "packets past the packet buffer";
        break;
      }
      if (append) {
        out -= 16;  // the closing quadword moves behind the new vertices
      } else {
        open = Open{};
        open.start = out;
        last_tag = out;
        std::memcpy(open.tex0, tex0, 8);
        std::memcpy(open.tex1, tex1, 8);
        out = q32(out, 0, 0, 0, 0);
        out = q32(out, 0, 0, 0, 0x6C05C100u);  // UNPACK V4-32, unsigned, relative, 5 quadwords to 0x100
        out = q32(out, 2, GIF_PRE | NREG1, D_AD, 0);
        out = q32(out, tex1[0], tex1[1], 0x14, 0);  // TEX1_1
        out = q32(out, tex0[0], tex0[1], 0x06, 0);  // TEX0_1
        out = q32(out, 1 | GIF_EOP, GIF_PRE | NREG1, D_AD, 0);
        out = q32(out, tex0[0], tex0[1], 0x06, 0);
        out = q32(out, 0, 0, 0, 0);  // UNPACK, counted below
        // Each packet carries two GIF tags for the same vertices: this one has the blending bit
        // taken out of PRIM, the next adds fog, blending and context 2.
        out = q32(out, GIF_EOP, GIF_PRE | ((prim & ~0x40u) << 15) | NREG3, REGS_STQ, 0);
        out = q32(out, GIF_EOP, GIF_PRE | (((prim | 0x260u) & 0x7FF) << 15) | NREG3, REGS_STQ, 0);
      }
      for (int k = 0; k < n; ++k) {
        const uint8_t* e = strip + STRIP_HEAD + STRIP_ENTRY * k;
        const uint8_t* v = obj.item1.get() + 16 * rd32(e);
        // The position comes from the object's vertex array, 16 bytes an item, with its fourth
        // word replaced by 1.0.
        out = q32(out, rd32(v), rd32(v + 4), rd32(v + 8), ONE);
        out = q32(out, 0, 0, 0, 0);
        // The first two vertices of an appended strip are marked, so that no triangle joins it to
        // the strip before.
        out = q32(out, rd32(e + 8), rd32(e + 12), ONE, append && k < 2 ? RESTART : 0);
        out = q32(out, 0, 0, 0, 0);
      }
      open.vertices += n;
      // Must follow the new total; it also writes the tag as cnt again, which is why the ret is
      // put in only after the object's last strip.
      count(open);
      // The first packet in the buffer starts the VU1 program at an address (MSCAL); the later
      // ones continue it where it stopped (MSCNT). Comparing with the buffer's start keeps this
      // right when strips are appended to the first packet.
      out = q32(out, 0, 0, 0, open.start == start ? 0x14000200u : 0x17000000u);
    }
    // The object's last packet returns to the caller.
    if (last_tag) wr32(last_tag, (rd32(last_tag) & ~0x70000000u) | uint32_t(DMA_RET) << 28);
    // What was built before the fault is kept and can be drawn; the remaining objects are dropped.
    if (stop) {
      plat_log("envbl: object %d: %s, packet build stopped there", i, stop);
      break;
    }
  }
  // An empty list is no list: nothing would be there to call.
  ball->packet = out != start ? start : nullptr;
  if (skipped) plat_log("envbl: %d strip(s) of more than %d vertices left out", skipped, ENVBALL_PACKET_VERTICES);
  return out;
}

void DF_EnvBallInit(StModel* ball) { sceVu0UnitMatrix(ball->mtx); }

void EnvBall_Reset() {
  std::memset(envmatrix2, 0, sizeof envmatrix2);
  std::memset(clc, 0, sizeof clc);
}

void DF_MkDL_EnvBall(uint32_t** cursor, int view, int texBlock, int depthBlock, StModel* ball) {
  // An invalid view adds nothing to the list and leaves the cursor where it was.
  if (view < 0 || view >= 4) return;
  float(*m)[4] = envmatrix2[BuffID & 1][view];
  // The camera is that of view 0 whichever view is drawn, with record 0 standing in when its
  // number is out of range.
  const CameraSt& cam = CAM[ViewCamID[0] >= 0 && ViewCamID[0] < CAM_RECORDS ? ViewCamID[0] : 0];
  float vs[4][4], r[4][4];
  sceVu0ViewScreenMatrix(vs, 640.0f, 1.0f, 1.0f, 2048.0f, 2048.0f, 0.0f, 16777215.0f, 1.0f, 65536.0f);
  sceVu0UnitMatrix(r);
  // The camera's pitch and yaw are undone but its position is not used: the ball turns with the
  // view and stays 140 units in front.
  sceVu0RotMatrixX(r, r, -cam.pitch);
  sceVu0RotMatrixY(r, r, -cam.yaw);
  const float shift[4] = {0.0f, 0.0f, 140.0f, 0.0f};
  sceVu0TransMatrix(r, r, shift);
  sceVu0MulMatrix(m, vs, r);

  uint32_t* c = *cursor;
  yrbo_rq_tag(0, gaddr(c), RQ_TAG_ENV, uint16_t(texBlock), uint32_t(view), 9);
  // The depth area is first set up as a 64 x 64 target of its own with colour 0, then the texture
  // area, which stays the target for the ball.
  GL_SetDrawEnv1(&c, 64, 64, PSMZ24, depthBlock, clc);
  GL_SetDrawEnv1(&c, 64, 64, PSMCT32, texBlock, clc);
  // ZBUF takes a page, so the depth block is divided by 32: block 0x2000 becomes page 0x100.
  const uint64_t regs[3][2] = {{uint64_t(uint32_t(depthBlock / 32) & 0x1FF) | uint64_t(PSMZ24) << 24, R_ZBUF_1},
                               {0x51000, R_TEST_1},
                               {0, R_CLAMP_1}};
  GL_SetRegisters(&c, regs, 3);
  GL_LoadMatrices(&c, 0, m, 1);
  GL_LoadMatrices(&c, 4, ball->mtx, 1);
  auto call = [&](const void* p) {
    // A call with no data of its own; the chain resumes at the quadword behind it.
    c[0] = uint32_t(DMA_CALL) << 28, c[1] = gaddr(p), c[2] = c[3] = 0;
    c += 4;
  };
  call(g_pmpgVu1EnvBall);
  if (ball->packet) call(ball->packet.get());
  // Sends one of the resident programs of DF_SendPGVU1 again after the ball's own, for the lists
  // that follow.
  call(g_pmpgVu12f);
  yrbo_rq_tag(0, gaddr(c), RQ_TAG_NONE, 0, 0, 0);
  GL_SetRegister(&c, R_ZBUF_1, 0, 0x31000070u, 0);
  // Taken by BuffID, the same half as the matrix above. Its eight register pairs end the
  // off-screen target and return drawing to the screen.
  const GsDrawEnv& env = (BuffID & 1) ? DBUFF.draw1 : DBUFF.draw0;
  uint64_t pairs[8][2];
  std::memcpy(pairs, &env, sizeof pairs);
  GL_SetRegisters(&c, pairs, 8);
  *cursor = c;
}
