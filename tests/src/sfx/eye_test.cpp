// Eye glows: attaching, the sampled history, the trail's samples and the packet of a glow, and
// the checks of damaged eye data.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "lib/vu0/vu0.h"
#include "src/camera/cam.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/main/sortie.h"
#include "src/rk/rkwep.h"
#include "src/sfx/eye.h"
#include "tests/support/eye_model.h"

namespace {

using eyefix::EyeModel;
using eyefix::STRIP_AT;
// 8 x 8 texels at block 0x40, palette at block 0x80.
constexpr uint64_t TEX0 = 0x40 | 3ull << 26 | 3ull << 30 | 0x80ull << 37, TEX1 = 0x60ull;

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void make_model(EyeModel& m, float y2 = 1.0f) { eyefix::model(m, TEX0, TEX1, y2); }

// One decoded strip: its GIF tag and per vertex ST, RGBAQ and XYZ2.
struct Strip {
  uint64_t tag_lo, tag_hi;
  std::vector<std::array<uint32_t, 12>> verts;
};
struct Record {
  uint32_t dma_qwc, direct;
  std::vector<uint64_t> ad;  // value, register pairs flattened
  std::vector<Strip> strips;
};

// Walks cnt blocks carrying DIRECTHL from `from` to `to`; ref and upload blocks are passed over.
std::vector<Record> decode(const uint32_t* from, const uint32_t* to) {
  std::vector<Record> out;
  const uint32_t* c = from;
  while (c < to) {
    const uint32_t qwc = c[0] & 0xFFFF, id = c[0] >> 28 & 7;
    if (id != 1) {  // ref
      c += 4;
      continue;
    }
    const uint32_t vif = c[7];
    const uint32_t* data = c + 8;
    const uint32_t* end = c + 4 + 4 * qwc;
    c = end;
    if ((vif >> 24) != 0x51) continue;
    Record r{qwc, vif & 0xFFFF, {}, {}};
    const uint32_t* p = data;
    bool image = false;
    while (p < end && !image) {
      uint64_t tlo, thi;
      std::memcpy(&tlo, p, 8);
      std::memcpy(&thi, p + 2, 8);
      const uint32_t n = tlo & 0x7FFF;
      p += 4;
      image = (tlo >> 58 & 3) == 2;  // an upload block
      if (thi == 0xE) {
        for (uint32_t i = 0; i < n; ++i, p += 4) {
          uint64_t v, reg;
          std::memcpy(&v, p, 8);
          std::memcpy(&reg, p + 2, 8);
          r.ad.push_back(v), r.ad.push_back(reg);
        }
        r.strips.push_back({tlo, thi, {}});
        continue;
      }
      Strip s{tlo, thi, {}};
      for (uint32_t i = 0; i < n; ++i, p += 12) {
        std::array<uint32_t, 12> v;
        std::memcpy(v.data(), p, 48);
        s.verts.push_back(v);
      }
      r.strips.push_back(s);
    }
    if (!image) out.push_back(r);
  }
  return out;
}

// Strips of a record, without its register tag.
std::vector<Strip> drawn(const Record& r) { return {r.strips.begin() + 1, r.strips.end()}; }

alignas(16) EyeModel g_model[5];
alignas(16) StModel g_mech;
alignas(16) ObjectSt g_head;
alignas(16) float g_headMtx[4][4];
alignas(16) ObjCMatSt g_attach;
alignas(16) uint32_t g_list[4 * 4096];
StSortieCtrl g_ctrl;

class Eye : public ::testing::Test {
 protected:
  void SetUp() override {
    for (EyeModel& m : g_model) {
      make_model(m);
      ASSERT_TRUE(DF_EYE2_LoadModel(m.bytes, sizeof m.bytes));
    }
    std::memset(&g_mech, 0, sizeof g_mech);
    std::memset(&g_head, 0, sizeof g_head);
    sceVu0UnitMatrix(g_headMtx);
    g_head.mtx = &g_headMtx;
    std::memset(&g_attach, 0, sizeof g_attach);
    sceVu0UnitMatrix(g_attach.local);
    g_attach.source = g_headMtx;
    // World to screen: the GS centre at the origin, one pixel per unit.
    sceVu0UnitMatrix(WORLD_SCREEN_MATRIX);
    WORLD_SCREEN_MATRIX[3][0] = 2048.0f, WORLD_SCREEN_MATRIX[3][1] = 2048.0f;
    ViewCamID[0] = 0, ViewCamID[1] = 1;
    g_ctrl = {};
    g_sortie.ctrl = &g_ctrl;
    DF_EYE2_Init(32);
  }
  void TearDown() override { g_sortie.ctrl = nullptr; }
  static int attach(int i = 0, int alpha = 128) {
    const int32_t colour[4] = {200, 100, 50, alpha};
    return DF_EYE2_AppearEye(g_model[i].bytes, nullptr, &g_mech, &g_head, &g_attach, colour);
  }
  // n frames with the head moving `step` units along x each frame.
  static void frames(int n, float step) {
    for (int i = 0; i < n; ++i) {
      g_headMtx[3][0] += step;
      DF_EYE2_Proc();
    }
  }
  static std::vector<Record> draw(int view = 0) {
    uint32_t* c = g_list;
    DF_EYE2_MkDL(&c, view);
    EXPECT_LE(c - g_list, 4 * 2048);
    return decode(g_list, c);
  }
};

TEST_F(Eye, FourRecordsAttachInOrderAndAFifthIsRefused) {
  EXPECT_EQ(attach(0), 0);
  EXPECT_EQ(attach(1), 1);
  EXPECT_EQ(attach(2), 2);
  EXPECT_EQ(attach(3), 3);
  EXPECT_EQ(attach(4), EYE_NONE);
  EXPECT_EQ(eye2Free.get(), nullptr);
  int n = 0;
  for (EyeSt* e = eye2List.get(); e; e = e->next.get()) EXPECT_EQ(e, &emng[n++]);
  EXPECT_EQ(n, 4);
  // The load made the offsets pointers, and the first strip gave the texture registers.
  EXPECT_EQ(emng[0].tex0, TEX0);
  EXPECT_EQ(emng[0].tex1, TEX1);
  uint32_t list;
  std::memcpy(&list, g_model[0].bytes + 16 + 52, 4);
  EXPECT_EQ(list, gaddr(g_model[0].bytes) + STRIP_AT);
  // Colours change by index; an index outside the records changes nothing.
  const int red[4] = {255, 0, 0, 64};
  DF_EYE2_ChangeColor(2, red);
  DF_EYE2_ChangeColor(4, red);
  EXPECT_EQ(emng[2].colour[0], 255);
  EXPECT_EQ(emng[2].colour[3], 64);
  EXPECT_EQ(emng[3].colour[0], 200);
}

TEST_F(Eye, HistoryShiftsAndCountStopsAtTheMaximum) {
  DF_EYE2_Init(16);
  attach();
  g_headMtx[3][1] = 5.0f;
  frames(3, 1.0f);
  EXPECT_EQ(emng[0].count, 3);
  EXPECT_FLOAT_EQ(emng[0].pos[0].key.value[0], 3.0f);
  EXPECT_FLOAT_EQ(emng[0].pos[1].key.value[0], 2.0f);
  EXPECT_FLOAT_EQ(emng[0].pos[2].key.value[0], 1.0f);
  EXPECT_FLOAT_EQ(emng[0].pos[0].key.value[1], 5.0f);
  EXPECT_EQ(emng[0].pos[2].key.frame, 200);
  frames(20, 1.0f);
  EXPECT_EQ(emng[0].count, 16);
}

TEST_F(Eye, TrailLengthFollowsTheViewsAndAStillHeadDrawsOneSample) {
  struct Case {
    int maximum;
    float step;
    size_t samples;
  };
  for (const Case& k : {Case{32, 1.0f, 32}, Case{16, 1.0f, 16}, Case{32, 0.0f, 1}, Case{16, 0.01f, 1}}) {
    SCOPED_TRACE(k.maximum);
    SCOPED_TRACE(k.step);
    DF_EYE2_Init(k.maximum);
    g_headMtx[3][0] = 0.0f;
    attach(0, 255);
    frames(40, k.step);
    const auto recs = draw();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(drawn(recs[0]).size(), k.samples);
  }
}

TEST_F(Eye, AlphaFadesTheTrailAndEndsIt) {
  struct Case {
    int alpha;
    std::vector<uint32_t> alphas;  // per drawn sample
  };
  // Max 32, head moving 1 a frame: sample k at t = (32 - k) / 32 x 0.8 for k > 0.
  for (const Case& k : {Case{0, {0}}, Case{1, {1, 0}}, Case{128, {}}}) {
    SCOPED_TRACE(k.alpha);
    DF_EYE2_Init(32);
    attach(0, k.alpha);
    frames(40, 1.0f);
    const auto recs = draw();
    ASSERT_EQ(recs.size(), 1u);
    std::vector<uint32_t> got;
    for (const Strip& s : drawn(recs[0])) got.push_back(s.verts[0][7]);
    if (k.alpha == 128) {
      // 128 x t^3 truncated until 128 x t drops below 1: t = 31/32 x 0.8 gives 80.
      ASSERT_GE(got.size(), 2u);
      EXPECT_EQ(got[0], 128u);
      const float t = 31.0f / 32.0f * 0.8f;
      EXPECT_EQ(got[1], uint32_t(128.0f * (t * t * t)));
    } else {
      EXPECT_EQ(got, k.alphas);
    }
  }
}

TEST_F(Eye, TwoSampleStripPacket) {
  DF_EYE2_Init(2);
  attach(0, 128);
  frames(5, 1.0f);  // head at x = 5; history 5, 4, 3, 2
  const auto recs = draw();
  ASSERT_EQ(recs.size(), 1u);
  const Record& r = recs[0];
  // The cnt tag covers the DIRECTHL quadword and the GIF data.
  EXPECT_EQ(r.dma_qwc, r.direct + 1);
  EXPECT_EQ(r.ad, (std::vector<uint64_t>{0, 0x3F, 0x48, 0x42, 5, 0x08, 0x51001, 0x47, 0x8000000001400000ull, 0x06,
                                         TEX0, 0x06, TEX1, 0x14}));
  const auto s = drawn(r);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(r.direct, 8u + 2u * (1u + 3u * 3u));
  for (const Strip& st : s) {
    EXPECT_EQ(st.tag_lo & 0x7FFF, 3u);
    EXPECT_EQ(st.tag_lo >> 47 & 0x7FF, 0x5Cu);  // textured Gouraud blended strip
    EXPECT_EQ(st.tag_lo >> 60, 3u);
    EXPECT_EQ(st.tag_hi, 0x512u);  // ST, RGBAQ, XYZ2
  }
  EXPECT_EQ(s[0].tag_lo >> 15 & 1, 0u);
  EXPECT_EQ(s[1].tag_lo >> 15 & 1, 1u);  // end of packet on the record's last tag
  // Newest sample at x = 5; the second at f = 100, the key of the frame before (x = 4).
  const auto& v0 = s[0].verts;
  EXPECT_EQ(v0[1][8], uint32_t((2048 + 6) * 16));
  EXPECT_EQ(v0[1][9], uint32_t(2048 * 16));
  float s1, q;
  std::memcpy(&s1, &v0[1][0], 4);
  std::memcpy(&q, &v0[1][2], 4);
  EXPECT_FLOAT_EQ(s1, 0.25f);
  EXPECT_FLOAT_EQ(q, 1.0f);
  EXPECT_EQ((std::vector<uint32_t>{v0[0][4], v0[0][5], v0[0][6], v0[0][7]}),
            (std::vector<uint32_t>{200, 100, 50, 128}));
  EXPECT_EQ(s[1].verts[0][8], uint32_t((2048 + 4) * 16));
  const float t = 0.5f * 0.8f;
  EXPECT_EQ(s[1].verts[0][7], uint32_t(128.0f * (t * t * t)));
  for (const Strip& st : s)
    for (const auto& v : st.verts) EXPECT_EQ(v[11], 0u);
}

TEST_F(Eye, VertexOffTheDrawableRangeStopsTheTrianglesUsingIt) {
  make_model(g_model[0], 2000.0f);  // the third vertex lies 2000 px down: off the range
  ASSERT_TRUE(DF_EYE2_LoadModel(g_model[0].bytes, sizeof(EyeModel)));
  DF_EYE2_Init(1);
  attach(0);
  frames(1, 1.0f);
  const auto recs = draw();
  ASSERT_EQ(recs.size(), 1u);
  const auto s = drawn(recs[0]);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].verts[2][11], 0x8000u);
  EXPECT_EQ(s[0].verts[0][11] | s[0].verts[1][11], 0u);
}

TEST_F(Eye, HiddenMechsHeadsAndExtraCamerasDrawNothing) {
  struct Case {
    const char* what;
    std::function<void()> set;
    int view;
    size_t records;
  };
  const std::vector<Case> cases = {
      {"shown", [] {}, 0, 1},
      {"mech hidden", [] { g_mech.disp_flags = MODEL_DISP_HIDDEN; }, 0, 0},
      {"head disabled", [] { g_head.hidden = 1; }, 0, 0},
      {"head hidden in view 1", [] { g_head.draw_mask = 2; }, 1, 0},
      {"head hidden in view 0 only", [] { g_head.draw_mask = 1; }, 1, 1},
      {"extra camera", [] { ViewCamID[1] = 4; }, 1, 0},
      {"extra camera allowed", [] { ViewCamID[1] = 5, g_ctrl.halt = 1; }, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    attach();
    frames(2, 1.0f);
    k.set();
    EXPECT_EQ(draw(k.view).size(), k.records);
  }
}

TEST_F(Eye, TextureIsUploadedBeforeTheGlow) {
  alignas(16) static uint8_t tex[0x20 + 8 * 8 / 2 + 64];
  std::memset(tex, 0, sizeof tex);
  put32(tex + 4, 32);
  const int32_t colour[4] = {1, 2, 3, 4};
  ASSERT_EQ(DF_EYE2_AppearEye(g_model[0].bytes, tex, &g_mech, &g_head, &g_attach, colour), 0);
  frames(1, 1.0f);
  uint32_t* c = g_list;
  DF_EYE2_MkDL(&c, 0);
  // Two uploads (image, palette): each a cnt block of 7 then a ref tag to the data.
  EXPECT_EQ(g_list[0], 0x10000000u | 7);
  EXPECT_EQ(g_list[4 * 8], 0x30000000u | 2);  // 8 x 8 4-bit: 32 bytes, 2 quadwords
  EXPECT_EQ(g_list[4 * 8 + 1], gaddr(tex + 0x20));
  EXPECT_EQ(g_list[4 * 17 + 1], gaddr(tex + 0x20 + 32));
  EXPECT_EQ(decode(g_list, c).size(), 1u);
}

TEST_F(Eye, DamagedEyeDataIsRefused) {
  struct Case {
    const char* what;
    std::function<void(uint8_t*)> damage;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"whole", [](uint8_t*) {}, true},
      {"part count past the end", [](uint8_t* b) { put32(b + 8, 9); }, false},
      {"strip list past the end", [](uint8_t* b) { put32(b + 16 + 52, sizeof(EyeModel) - 16); }, false},
      {"strip longer than the data", [](uint8_t* b) { put16(b + STRIP_AT, 40); }, false},
      {"vertex index outside the table", [](uint8_t* b) { put16(b + STRIP_AT + 32 + 16 * 2, 3); }, false},
      {"vertex table past the end", [](uint8_t* b) { put16(b + 16 + 56, 60); }, false},
      {"third table past the end", [](uint8_t* b) { put16(b + 16 + 64, 1); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    make_model(g_model[0]);
    k.damage(g_model[0].bytes);
    EXPECT_EQ(DF_EYE2_LoadModel(g_model[0].bytes, sizeof(EyeModel)), k.fits);
  }
  alignas(16) uint8_t tex[0x20 + 32 + 64] = {};
  put32(tex + 4, 32);
  const uint64_t tex0 = 3ull << 26 | 3ull << 30;  // 8 x 8
  std::memcpy(tex + 0x10, &tex0, 8);
  EXPECT_TRUE(DF_EYE2_TextureFits(tex, sizeof tex));
  EXPECT_FALSE(DF_EYE2_TextureFits(tex, sizeof tex - 1));  // the palette cut short
  const uint64_t big = 4ull << 26 | 3ull << 30;            // 16 x 8 needs 64 image bytes
  std::memcpy(tex + 0x10, &big, 8);
  EXPECT_FALSE(DF_EYE2_TextureFits(tex, sizeof tex));
}

}  // namespace
