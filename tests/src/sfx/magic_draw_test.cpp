// Magic effect drawing: the model table of the effect model file, the per-view matrices, fades and
// translucent entries of the particles, and the packet of one particle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/vu0/vu0.h"
#include "src/camera/cam.h"
#include "src/gfx/mkdl.h"
#include "src/sfx/effects.h"
#include "src/sfx/magic.h"
#include "src/sfx/magic_draw.h"
#include "tests/support/log_capture.h"
#include "tests/support/magic_rig.h"

namespace {

using magicfix::def;
using magicfix::plain;

// An effect model file: model 1 a plain one-part model, model 2 with bounds and four parts whose
// third alone carries a texture value.
constexpr uint32_t M1 = 0x800, M2 = 0x900, FILE_BYTES = 0xC00;
// Offsets inside a model count from the model's own start, not from the file's: the bounds lie at
// 0x900 + 0x1C0 in the file. The four part records end at 0x50, so 256 bytes of parameter blocks
// fit between them and the bounds.
constexpr uint32_t M2_BOUNDS = 0x1C0, M2_PACKETS = 0x200, M2_TEX = 0x240;
// Texture base 0x1000 in the low 14 bits, size exponents 3 and 3 (8 x 8 texels), palette base
// 0x2A0 from bit 37. The packet test expects the base and palette fields to be replaced and the
// rest kept.
constexpr uint64_t M2_TEX0 = 0x1000 | 3ull << 26 | 3ull << 30 | 0x2A0ull << 37;

alignas(64) uint8_t g_file[FILE_BYTES];
// One buffer for each pair of Magic2MatrixSW and Magic2MatrixSC, each with a matrix per slot.
alignas(64) float g_buf[4][MAGIC2_SLOTS][4][4];

void put32(uint32_t at, uint32_t v) { std::memcpy(g_file + at, &v, 4); }
void putf(uint32_t at, float v) { std::memcpy(g_file + at, &v, 4); }

// Starts from zeroes each time, because loading turns the offsets in these bytes into pointers and
// a damage case leaves its change behind. An offset left at zero means "none": model 1 has no
// bounds, and three parts of model 2 have no texture value.
void make_file() {
  std::memset(g_file, 0, sizeof g_file);
  put32(4 * 1, M1);
  put32(4 * 2, M2);
  put32(M1 + 4, 1);
  put32(M1 + 16, 0x80);  // packet
  put32(M2 + 4, 4);
  put32(M2 + 8, 1);
  put32(M2 + 12, M2_BOUNDS);
  for (uint32_t k = 0; k < 4; ++k) put32(M2 + 16 + 16 * k, M2_PACKETS + 16 * k);
  // The third part's record starts at 16 + 32, and its texture offset is the word 8 bytes into it.
  put32(M2 + 16 + 16 * 2 + 8, M2_TEX);
  std::memcpy(g_file + M2 + M2_TEX, &M2_TEX0, 8);
  const float bounds[7] = {0, 0, 0, 1, 1, 1, 1};
  for (int a = 0; a < 7; ++a) putf(M2 + M2_BOUNDS + 4 * a, bounds[a]);
}

Magic2ModelSt* model(int n) { return static_cast<Magic2ModelSt*>(Magic_GetModel(n)); }

// The DMA chain of a packet as words: "cnt N: VIFCODE", "ref N @addr", "call @addr".
std::vector<std::string> walk(const uint32_t* from, const uint32_t* to) {
  std::vector<std::string> out;
  char line[96];
  for (const uint32_t* c = from; c < to;) {
    // The tag keeps its id in bits 28 to 30 and its quadword count in the low 16: 0x10000005 is a
    // cnt with 5 quadwords.
    const uint32_t id = c[0] >> 28 & 7, qwc = c[0] & 0xFFFF;
    if (id == 1) {
      // The code printed is the last word of the first data quadword, so a cnt block must carry at
      // least one. Its data follows the tag in line, so the step is the tag plus the count: 24
      // words for a count of 5.
      std::snprintf(line, sizeof line, "cnt %u: %08x", qwc, c[7]);
      c += 4 + 4 * qwc;
    } else if (id == 3) {
      std::snprintf(line, sizeof line, "ref %u @%08x", qwc, c[1]);
      c += 4;
    } else {
      // Other tags, such as the call (id 5), are only stepped over; the packet they point to is
      // not walked.
      std::snprintf(line, sizeof line, "id %u @%08x", id, c[1]);
      c += 4;
    }
    out.push_back(line);
  }
  return out;
}
std::string ref(uint32_t qwc, const void* p) {
  char line[64];
  std::snprintf(line, sizeof line, "ref %u @%08x", qwc, gaddr(p));
  return line;
}
std::string unpack(int addr, int n) {
  char line[64];
  // 0x6C is the VIF code UNPACK of four 32-bit words, with the count from bit 16: unpack(4, 4)
  // gives 6c040004. The code ends its quadword, so the data of the ref tag after it is what gets
  // unpacked.
  std::snprintf(line, sizeof line, "cnt 1: %08x", 0x6C000000u | uint32_t(n) << 16 | uint32_t(addr));
  return line;
}
std::string call(const void* p) {
  char line[64];
  std::snprintf(line, sizeof line, "id 5 @%08x", gaddr(p));
  return line;
}

// Tests with several cases call SetUp again for each, so whatever one case changes and the next
// relies on has to be reset there or set by the case itself.
class MagicDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    make_file();
    ASSERT_EQ(Magic2_MakeModelTable(g_file, FILE_BYTES), 2);
    magicfix::pool_begin();
    for (int i = 0; i < 4; ++i) Magic2MatrixBuf[i] = reinterpret_cast<uint8_t*>(g_buf[i]);
    sceVu0UnitMatrix(view_);
    sceVu0UnitMatrix(WORLD_SCREEN_MATRIX);
    sceVu0UnitMatrix(CAMERA_MATRIX2);
    CUR_DRAW_CAM = 0;
    Magic2_Clip = 0;
    // Both switches at zero select buffer 0, which is why most tests read their matrices with
    // out(0, i).
    Magic2MatrixSW = 0;
    Magic2MatrixSC = 0;
    s_xlu_num = 0;
  }
  void TearDown() override {
    for (auto& b : Magic2MatrixBuf) b = nullptr;
    for (auto& m : Magic2_tfm) m = nullptr;
    Magic2_Clip = 0;
  }
  // A live particle of definition 1 (model `m`) at pos, in this frame's draw list.
  _magic2_st* particle(int m, const float pos[3], uint16_t defFlags = 0, uint16_t flags = 0) {
    _magic2_data_st& d = def(1);
    // Definition 1 is rewritten whole on every call and shared by all particles of a test, so a
    // test that needs another field of it must set that field after its last call here.
    d = plain(100);
    d.model = uint16_t(m);
    d.flags = defFlags;
    d.alpha_reg = 0x44, d.test_reg = 0x5000D;
    const float at[4] = {pos[0], pos[1], pos[2], 1.0f};
    _magic2_st* p = DF_MAGIC2_AppearMagic2(1, at, nullptr, 0);
    EXPECT_NE(p, nullptr);
    // Adds to the flags that appearing has set instead of replacing them.
    p->flags = uint16_t(p->flags | flags);
    p->pos[0] = pos[0], p->pos[1] = pos[1], p->pos[2] = pos[2], p->pos[3] = 1.0f;
    for (int a = 0; a < 4; ++a) p->scale[a] = 1.0f;
    p->alpha_rate = 0.5f;
    p->scale_rate = 1.0f;
    // No frame is stepped here, so the particle is put into the draw list by hand. Its draw_index
    // is its place in that list and also its matrix's place in the buffer: the first particle gets
    // 0 and is read with out(buffer, 0).
    NowFrameMag2P[NowFrameMag2Num] = p;
    p->draw_index = uint16_t(NowFrameMag2Num++);
    return p;
  }
  float (*out(int buffer, int i))[4] { return g_buf[buffer][i]; }
  alignas(16) float view_[4][4];
};

TEST_F(MagicDraw, ModelTableRelocatesEntriesAndLeavesDamagedOnesOut) {
  Magic2ModelSt* m2 = model(2);
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(m2->parts, 4u);
  EXPECT_EQ(m2->bounds.get(), reinterpret_cast<float*>(g_file + M2 + M2_BOUNDS));
  EXPECT_EQ(magic2_parts(m2)[1].packet.get(), g_file + M2 + M2_PACKETS + 16);
  EXPECT_EQ(magic2_parts(m2)[0].tex0.get(), nullptr);
  EXPECT_EQ(*magic2_parts(m2)[2].tex0.get(), M2_TEX0);
  EXPECT_EQ(model(1)->bounds.get(), nullptr);
  EXPECT_EQ(model(0), nullptr);
  EXPECT_EQ(Magic_GetModel(-1), nullptr);
  // Entry 512 would be read at byte 0x800, which is already the start of model 1.
  EXPECT_EQ(Magic_GetModel(512), nullptr);
  // Trail points of a blade tracer need 320 bytes of parameter blocks: five parts.
  EXPECT_EQ(Magic2_ModelParams(m2, 256), g_file + M2 + 16 + 64);
  EXPECT_EQ(Magic2_ModelParams(m2, 320), nullptr);
  EXPECT_EQ(Magic2_ModelParams(nullptr, 0), nullptr);

  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  // Each case breaks model 2 alone, several by a narrow margin: the bounds get 8 bytes where seven
  // floats need 28, the packet starts exactly at the file's end, and the 8-byte texture value has
  // 4 bytes left.
  const std::vector<Case> cases = {
      {"entry past the end", [] { put32(4 * 2, FILE_BYTES - 8); }},
      {"entry off a quadword", [] { put32(4 * 2, M2 + 4); }},
      {"part records past the end", [] { put32(M2 + 4, 40); }},
      {"more parts than a packet carries", [] { put32(M2 + 4, 33); }},
      {"bounds past the end", [] { put32(M2 + 12, FILE_BYTES - M2 - 8); }},
      {"packet past the end", [] { put32(M2 + 16, FILE_BYTES - M2); }},
      {"texture value past the end", [] { put32(M2 + 16 + 32 + 8, FILE_BYTES - M2 - 4); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    make_file();
    k.damage();
    LogCapture log;
    EXPECT_EQ(Magic2_MakeModelTable(g_file, FILE_BYTES), 1);
    EXPECT_EQ(model(2), nullptr);
    EXPECT_NE(model(1), nullptr);
    EXPECT_EQ(log.starting("magic: effect model 2 is left out").size(), 1u);
  }
  LogCapture log;
  // A load that fails as a whole must also drop the entries of the load before it, so model 1 is
  // gone too.
  EXPECT_EQ(Magic2_MakeModelTable(g_file, 100), 0);  // shorter than the table
  EXPECT_EQ(model(1), nullptr);
}

TEST_F(MagicDraw, NearCameraFadeCutAndCockpitDimming) {
  struct Case {
    float z;
    uint16_t defFlags;
    int cockpit;
    bool registered;
    float factor;  // of the alpha rate 0.5
  };
  // Without flags the rate is whole at depth 11, a quarter at 9.5 and zero at 9. Flag 0x100 lifts
  // this fade. Dimming by 0.225 needs both 0x400 and the cockpit view; the last two cases have one
  // without the other.
  const std::vector<Case> cases = {
      {20.0f, 0, 0, true, 0.5f},   {11.0f, 0, 0, true, 0.5f},    {9.5f, 0, 0, true, 0.125f},
      {9.0f, 0, 0, false, 0.0f},   {5.0f, 0, 0, false, 0.0f},     {5.0f, 0x100, 0, true, 0.5f},
      {5.0f, 0x500, 1, true, 0.5f * 0.225f}, {5.0f, 0x500, 0, true, 0.5f}, {5.0f, 0x100, 1, true, 0.5f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.z << " flags " << k.defFlags << " cockpit " << k.cockpit);
    SetUp();
    const float pos[3] = {0, 0, k.z};
    _magic2_st* p = particle(2, pos, k.defFlags);
    DF_Magic2MatrixUpdate(view_, k.cockpit);
    ASSERT_EQ(s_xlu_num, k.registered ? 1 : 0);
    // A particle faded to nothing gets no entry at all, so there is no key to compare.
    if (!k.registered) continue;
    EXPECT_FLOAT_EQ(p->alpha_factor, k.factor);
    EXPECT_FLOAT_EQ(s_xlu_list[0].key, k.z);
    EXPECT_EQ(s_xlu_list[0].data.get(), p);
  }
}

TEST_F(MagicDraw, DepthBiasMovesTheKeyAndTheScreenDepth) {
  const float pos[3] = {1, 2, 30};
  particle(1, pos);
  def(1).depth_bias = 4.0f;
  DF_Magic2MatrixUpdate(view_, 0);
  ASSERT_EQ(s_xlu_num, 1);
  // The bias pulls the sort key nearer, 30 - 4, while the depth in the matrix goes the other way,
  // 30 + 4.
  EXPECT_FLOAT_EQ(s_xlu_list[0].key, 26.0f);
  EXPECT_FLOAT_EQ(out(0, 0)[3][2], 34.0f);
  EXPECT_FLOAT_EQ(out(0, 0)[3][0], 1.0f);
}

TEST_F(MagicDraw, BillboardsFaceTheCameraAndParentsNeedTheirFlags) {
  // Camera matrix 2: a quarter turn about y.
  sceVu0UnitMatrix(CAMERA_MATRIX2);
  sceVu0RotMatrixY(CAMERA_MATRIX2, CAMERA_MATRIX2, 1.5707964f);
  alignas(16) static float parent[4][4];
  sceVu0UnitMatrix(parent);
  parent[3][0] = 100.0f;
  const float pos[3] = {1, 0, 20};
  _magic2_st* a = particle(1, pos);
  _magic2_st* b = particle(1, pos);
  _magic2_st* c = particle(1, pos);
  a->angles[0] = 0.7f, a->angles[1] = -1.2f;
  b->angles[2] = 0.4f;
  c->parent_mtx = parent;  // neither flag 0x01 nor 0x04: drawn without it
  DF_Magic2MatrixUpdate(view_, 0);
  // Angles x and y leave a billboard as it is; only z turns it.
  for (int r = 0; r < 4; ++r)
    for (int col = 0; col < 4; ++col) {
      EXPECT_FLOAT_EQ(out(0, 0)[r][col], out(0, 2)[r][col]);
    }
  EXPECT_NEAR(std::fabs(out(0, 0)[0][2]), 1.0f, 1e-6f);  // the x axis turned by camera matrix 2
  // The turn of 0.4 about z gives the x axis a y part of sin 0.4, about 0.39.
  EXPECT_GT(std::fabs(out(0, 1)[0][1]), 0.3f);
  EXPECT_FLOAT_EQ(out(0, 2)[3][0], 1.0f);

  // With flag 0x04 the parent places it; with 0x01 the parent is the whole matrix.
  SetUp();
  _magic2_st* d = particle(1, pos, 0, MAGIC2_F_PARENT_SPACE);
  _magic2_st* e = particle(1, pos, 0, MAGIC2_F_PARENT_DRAW);
  d->parent_mtx = parent;
  e->parent_mtx = parent;
  DF_Magic2MatrixUpdate(view_, 0);
  // The parent's x of 100 plus the particle's own 1. The particle drawn with the parent's matrix
  // alone stays at 100, and its own depth of 20 is ignored.
  EXPECT_FLOAT_EQ(out(0, 0)[3][0], 101.0f);
  EXPECT_FLOAT_EQ(out(0, 1)[3][0], 100.0f);
  EXPECT_FLOAT_EQ(out(0, 1)[3][2], 0.0f);
}

TEST_F(MagicDraw, FacingFadeIsTheEighthPowerOfTheCosine) {
  alignas(16) static float parent[4][4];
  sceVu0UnitMatrix(parent);
  struct Case {
    float dir[3];
    float rate;
  };
  // The third direction has a cosine of 0.5, and 0.5 to the eighth is 1/256. The second shows that
  // a negative cosine counts as zero: an even power alone would turn -1 into full brightness.
  for (const Case& k : {Case{{0, 0, 1}, 1.0f}, Case{{0, 0, -1}, 0.0f}, Case{{0, 0.8660254f, 0.5f}, 1.0f / 256}}) {
    SetUp();
    std::memcpy(CAM[0].dir, k.dir, 12);
    const float pos[3] = {0, 0, 30};
    _magic2_st* p = particle(1, pos, 0x100, MAGIC2_F_PARENT_SPACE);
    def(1).bits = 8;
    p->parent_mtx = parent;
    DF_Magic2MatrixUpdate(view_, 0);
    EXPECT_NEAR(p->alpha_factor, k.rate, 1e-5f);
  }
}

TEST_F(MagicDraw, ViewVolumeTestOnlyWhenSwitchedOn) {
  const float behind[3] = {0, 0, -50}, side[3] = {500, 0, 50}, ahead[3] = {0, 0, 50};
  for (int clip : {0, 1}) {
    SCOPED_TRACE(clip);
    SetUp();
    Magic2_Clip = clip;
    // Flag 0x100 keeps the near-camera cut from dropping the particles behind the camera, so all
    // four get entries and only the volume test tells them apart.
    _magic2_st* a = particle(2, behind, 0x100);
    _magic2_st* b = particle(2, side, 0x100);
    _magic2_st* c = particle(2, ahead, 0x100);
    _magic2_st* d = particle(1, behind, 0x100);  // no bounds: never tested
    DF_Magic2MatrixUpdate(view_, 0);
    EXPECT_EQ(bool(a->flags & MAGIC2_F_OUTSIDE), clip == 1);
    EXPECT_EQ(bool(b->flags & MAGIC2_F_OUTSIDE), clip == 1);
    EXPECT_FALSE(c->flags & MAGIC2_F_OUTSIDE);
    EXPECT_FALSE(d->flags & MAGIC2_F_OUTSIDE);
    // An outside particle keeps its entry but draws nothing.
    ASSERT_EQ(s_xlu_num, 4);
    alignas(16) static uint32_t list[4 * 512];
    uint32_t* cur = list;
    mkdl_magic(&cur, a, 0);
    EXPECT_EQ(cur == list, clip == 1);
  }
}

TEST_F(MagicDraw, MatrixBufferFollowsViewAndParity) {
  const float pos[3] = {3, 0, 30};
  particle(1, pos);
  for (int sw : {0, 1})
    for (int sc : {0, 1}) {
      // The buffer's number is sc + 2 * sw: with sw 1 and sc 0 the matrix must land in buffer 2.
      Magic2MatrixSW = uint8_t(sw), Magic2MatrixSC = uint8_t(sc);
      DF_Magic2MatrixUpdate(view_, 0);
      EXPECT_EQ(NowFrameMagic2Matrix.get(), Magic2MatrixBuf[sc + 2 * sw].get());
      EXPECT_FLOAT_EQ(out(sc + 2 * sw, 0)[3][0], 3.0f);
    }
}

TEST_F(MagicDraw, ParticlePacketLoadsTheTextureOnceAndClearsAfter) {
  const float pos[3] = {0, 0, 30};
  _magic2_st* p = particle(2, pos);
  // The colour buffer is picked by the parity of Magic2RgbaiSW. Its alpha of 100 times the factor
  // 0.5 is the 50 looked for in the packet.
  p->colour_buf[Magic2RgbaiSW & 1][3] = 100.0f;
  p->alpha_factor = 0.5f;
  p->scroll[0] = 0.25f;
  p->tex_first = 0x1000, p->tex_now = 0x1040, p->pal_now = 0x300;
  Magic2MatrixSW = 1;
  alignas(16) static float screen[4][4];
  alignas(16) static uint32_t list[4 * 256];
  uint32_t* end = DF_MAGIC2_Draw(list, model(2), p, screen, 0);
  ASSERT_LE(end - list, 4 * 256);
  // The register block: TEST_1, ALPHA_1, CLAMP_1 from the definition.
  EXPECT_EQ(list[0], 0x10000005u);
  // DIRECTHL with four quadwords: the GIF tag and three registers. The cnt count is one higher
  // because it includes the quadword that holds this code.
  EXPECT_EQ(list[7], 0x51000004u);
  EXPECT_EQ(list[8], 3u | 1u << 15);
  const uint32_t regs[3][4] = {{0x5000D, 0, 0x47, 0}, {0x44, 0, 0x42, 0}, {0, 0, 0x08, 0}};
  for (int r = 0; r < 3; ++r)
    for (int w = 0; w < 4; ++w) EXPECT_EQ(list[12 + 4 * r + w], regs[r][w]);

  Magic2ModelSt* m = model(2);
  const uint8_t* params = magic2_params(m);
  // Entry 5 is the ref after the unpack to address 11. The text past "ref 1 @" is its address in
  // hex, turned back into a pointer to read the colour.
  const float* colour = reinterpret_cast<const float*>(uintptr_t(std::stoul(walk(list, end)[5].substr(7), nullptr, 16)));
  EXPECT_FLOAT_EQ(colour[3], 50.0f);
  // The VIF code FLUSH waits until the microprogram and its transfers to the GS have ended. It
  // comes before the first upload and after each part's call, so a part's parameters cannot
  // overwrite memory still in use.
  const std::string sync = "cnt 1: 11000000";
  // The addresses of entries 5 and 7 are not known to the test, so they are taken from the packet
  // itself; only their places in the chain and their unpack codes are checked.
  std::vector<std::string> want = {"cnt 5: 51000004", sync, unpack(0, 4), ref(4, screen), unpack(11, 1),
                                   walk(list, end)[5], unpack(14, 1), walk(list, end)[7]};
  for (int k = 0; k < 4; ++k) {
    want.push_back(unpack(4, 4));
    want.push_back(ref(4, params + 64 * k));
    // Only the part with a texture value loads it, as a GIF tag and a register value, each to two
    // addresses 0x1C0 apart.
    if (k == 2) {
      for (int a : {0x180, 0x340}) want.push_back(unpack(a, 1)), want.push_back(ref(1, tex0_gif));
      for (int a : {0x181, 0x341}) want.push_back(unpack(a, 1)), want.push_back(ref(1, p->tex_reg[1]));
    }
    // The part after the textured one overwrites just the register value, at the same two
    // addresses. want.size() is the index of the entry about to be added, so that ref's address is
    // copied and not checked.
    if (k == 3)
      for (int a : {0x181, 0x341}) want.push_back(unpack(a, 1)), want.push_back(walk(list, end)[want.size()]);
    want.push_back(call(magic2_parts(m)[k].packet.get()));
    want.push_back(sync);
  }
  EXPECT_EQ(walk(list, end), want);
  // The texture base and palette of the animation replace the model's.
  EXPECT_EQ(p->tex_reg[1][0], (M2_TEX0 & ~0x3FFFull & ~(0x3FFFull << 37)) | 0x1040 | 0x300ull << 37);
  EXPECT_EQ(p->tex_reg[1][1], 6u);
  // Hidden in this view: nothing.
  p->view_hide = 1;
  EXPECT_EQ(DF_MAGIC2_Draw(list, model(2), p, screen, 0), list);
  // View 1 is not hidden by the mask of 1, so here the missing model alone stops the drawing.
  EXPECT_EQ(DF_MAGIC2_Draw(list, nullptr, p, screen, 1), list);
}

TEST_F(MagicDraw, TextureAnimationBasesStepFrameByFrame) {
  _magic2_data_st& d = def(1);
  d = plain(100);
  d.model = 2;
  d.flags = 0x40;  // an oriented model
  d.tex_frames = 8;
  d.tex_anim = 0x20;  // step 0x20, no wait
  d.tex_base = 0x1000;
  ASSERT_NE(DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0), nullptr);
  std::vector<uint64_t> bases;
  for (int f = 0; f < 3; ++f) {
    // Real frame steps fill the draw list here, unlike in particle(). The first drawn frame shows
    // the base itself, and each later one adds 0x20.
    magicfix::frames(1);
    ASSERT_EQ(NowFrameMag2Num, 1);
    _magic2_st* p = NowFrameMag2P[0].get();
    alignas(16) static uint32_t list[4 * 256];
    DF_MAGIC2_Draw(list, p->model.get(), p, WORLD_SCREEN_MATRIX, 0);
    bases.push_back(p->tex_reg[Magic2MatrixSW & 1][0] & 0x3FFF);
  }
  EXPECT_EQ(bases, (std::vector<uint64_t>{0x1000, 0x1020, 0x1040}));
}

TEST_F(MagicDraw, FogGoesToItsTwoAddresses) {
  alignas(16) static uint32_t list[4 * 16];
  uint32_t* c = list;
  const float a[4] = {0, 0, 0, 7}, b[4] = {0, 0, 0, 9};
  Magic2MatrixSW = 1, Magic2MatrixSC = 1;
  DF_MAGIC2_SetFog(&c, a, b);
  // Addresses 12 and 13 are the ones a particle's packet skips between 11 and 14. The refs point
  // to the foga0 and fogb0 entries chosen by the two switches, not to the caller's arrays, so the
  // values must have been copied there.
  EXPECT_EQ(walk(list, c), (std::vector<std::string>{"cnt 1: 11000000", unpack(12, 1), ref(1, foga0[1][1]),
                                                     unpack(13, 1), ref(1, fogb0[1][1])}));
  EXPECT_FLOAT_EQ(foga0[1][1][3], 7.0f);
  EXPECT_FLOAT_EQ(fogb0[1][1][3], 9.0f);
}

}  // namespace
