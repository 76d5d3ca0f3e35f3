// Screen effects: the slot table, the interface's checks and what the drawers send to a real
// render queue (null backend).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/gfx/draw.h"
#include "src/gfx/scr_eff.h"
#include "src/main/loopsortie.h"
#include "src/stage/stgconf.h"
#include "tests/support/rq_fresh.h"

namespace {

// Reads the header buffer as an array without a range check, so i must be below records().
const RqRecHeader& hdr(uint32_t i) { return reinterpret_cast<const RqRecHeader*>(yrbo_rq()->rec->headers.data)[i]; }
uint32_t records() { return rq_rec_count(yrbo_rq()->rec); }
// A strip of nine columns reaches the records as 16 triangles.
constexpr size_t STRIP = 48;
// Vertices of the frame's draw records whose tag id is `id`.
std::vector<RqVert> verts_of(uint32_t id) {
  // The effect in slot s draws under id 256 + s, the default copy under 0. Matching records are
  // joined in drawing order, so with several strips under one id, strip c begins at STRIP * c.
  std::vector<RqVert> out;
  const auto* v = reinterpret_cast<const RqVert*>(yrbo_rq()->rec->verts.data);
  for (uint32_t i = 0; i < records(); ++i)
    if (hdr(i).type == RQ_REC_DRAW && hdr(i).tag.id == id)
      out.insert(out.end(), v + hdr(i).first_vert, v + hdr(i).first_vert + hdr(i).nverts);
  return out;
}

class ScreenEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    GS_ListReset();
    std::memset(StgConf, 0, sizeof StgConf);
    // Without this byte no slot draws, whatever its status.
    StgConf[27] = 1;
    // One view, because the Illuminate preset draws nothing with two.
    ViewNum = 1;
    EXPECT_EQ(ScrEff_Init(), 64);
  }
  void TearDown() override {
    // Tests change kinds, parameters and status in the global table; initialising again puts the
    // presets back.
    ScrEff_Init();
    std::memset(StgConf, 0, sizeof StgConf);
    GS_ListReset();
  }
};

TEST_F(ScreenEffects, InitFillsSlotsFourToEleven) {
  // Indexed by slot, giving the kind it holds. The two numberings are unrelated: slot 10 holds
  // kind 6, slots 4 and 6 share kind 4, and slots 0 to 3 start empty.
  const int kinds[SCREFF_SLOTS] = {0, 0, 0, 0, 4, 3, 4, 2, 7, 8, 6, 5};
  for (int s = 0; s < SCREFF_SLOTS; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(ScrEff_GetPresetKind(s), kinds[s]);
    EXPECT_EQ(s_screff[s].status, 0);
    EXPECT_EQ(s_screff[s].drawer.get(), ScrEff_PresetDrawTable[kinds[s]]);
  }
  const StScreenEffectParam* glare = ScrEff_GetPresetParam(5);
  EXPECT_EQ(std::vector<uint8_t>(glare->p, glare->p + 4), (std::vector<uint8_t>{255, 127, 4, 1}));
  EXPECT_EQ(std::vector<int32_t>(glare->colC, glare->colC + 4), (std::vector<int32_t>{127, 127, 127, 63}));
  EXPECT_EQ(std::vector<uint8_t>(glare->blend2, glare->blend2 + 5), (std::vector<uint8_t>{0, 2, 0, 1, 0}));
  const StScreenEffectParam* diffuse = ScrEff_GetPresetParam(7);
  EXPECT_EQ(std::vector<int32_t>(diffuse->colB, diffuse->colB + 4), (std::vector<int32_t>{128, 100, 16, 128}));
  EXPECT_EQ(std::vector<uint8_t>(diffuse->blend1, diffuse->blend1 + 5), (std::vector<uint8_t>{1, 2, 2, 0, 128}));
  EXPECT_EQ(diffuse->p[0], 150);
  const StScreenEffectParam* tone = ScrEff_GetPresetParam(10);
  EXPECT_EQ(std::vector<int32_t>(tone->colA, tone->colA + 4), (std::vector<int32_t>{64, 64, 128, 128}));
  // The default copy: register tag, strip tag (UV, RGBAQ, XYZF2), 18 vertices, end tag.
  EXPECT_EQ(std::vector<uint32_t>(s_dlDrawScreen[0], s_dlDrawScreen[0] + 4),
            (std::vector<uint32_t>{7, 1u << 14 | 1u << 28, 0xE, 0}));
  // Nine columns of two vertices make 18, or 16 triangles. Each vertex takes three quadwords, so
  // the data runs from 9 to 9 + 54 = 63, where the end tag stands.
  EXPECT_EQ(std::vector<uint32_t>(s_dlDrawScreen[8], s_dlDrawScreen[8] + 4),
            (std::vector<uint32_t>{18, 1u << 14 | 0x114u << 15 | 3u << 28, 0x413, 0}));
  // The last vertex starts 17 x 3 = 51 quadwords into the data. Its texture position is in
  // sixteenths: 8 x 1024 is 512 x 16.
  EXPECT_EQ(std::vector<uint32_t>(s_dlDrawScreen[9 + 51], s_dlDrawScreen[9 + 51] + 4),
            (std::vector<uint32_t>{8 * 1024, 223 * 16, 0, 0}));
  EXPECT_EQ(std::vector<uint32_t>(s_dlDrawScreen[63], s_dlDrawScreen[63] + 4), (std::vector<uint32_t>{1u << 15, 0, 0, 0}));
}

TEST_F(ScreenEffects, SlotAndKindChecks) {
  ScrEff_SetPreset(4, 0);  // emptied: a status write then does nothing
  EXPECT_EQ(s_screff[4].drawer.get(), nullptr);
  ScrEff_SetPresetStatus(4, 1);
  EXPECT_EQ(s_screff[4].status, 0);

  // The slot is switched on first, so that the refused kind can be seen to leave the status alone
  // and the accepted one to clear it.
  ScrEff_SetPresetStatus(10, 1);
  ScrEff_SetPreset(10, 9);  // no such kind: the slot stays as it was
  EXPECT_EQ(ScrEff_GetPresetKind(10), 6);
  EXPECT_EQ(s_screff[10].status, 1);
  ScrEff_SetPreset(10, 3);  // a new kind starts off with zero parameters
  EXPECT_EQ(ScrEff_GetPresetKind(10), 3);
  EXPECT_EQ(s_screff[10].status, 0);
  EXPECT_EQ(ScrEff_GetPresetParam(10)->colA[0], 0);

  // A byte copy of the table catches a stray write into any slot, not only into the fields the
  // getters return.
  const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(s_screff),
                                    reinterpret_cast<const uint8_t*>(s_screff + SCREFF_SLOTS));
  for (int slot : {-1, 12, 255}) {
    ScrEff_SetPreset(slot, 4);
    ScrEff_SetPresetStatus(slot, 1);
    EXPECT_EQ(ScrEff_GetPresetParam(slot), nullptr);
    EXPECT_EQ(ScrEff_GetPresetKind(slot), 0);
  }
  EXPECT_EQ(before, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(s_screff),
                                         reinterpret_cast<const uint8_t*>(s_screff + SCREFF_SLOTS)));
}

TEST_F(ScreenEffects, OverBoostAlphaIsClamped) {
  ScrEff_SetPreset(3, 4);
  struct Case {
    int32_t start, add, want;
  };
  for (const Case c : {Case{100, 50, 128}, Case{10, -50, 0}, Case{60, 8, 68}}) {
    // The sum is stored back into the parameters, so every case writes its own start. 100 + 50 is
    // held at 128, 10 - 50 at 0, and 60 + 8 stays 68.
    ScrEff_GetPresetParam(3)->colA[3] = c.start;
    const int32_t ob[4] = {0, 0, 0, c.add};
    ScrEff_SetObEffectParam(ob);
    ScrEff_DrawEffect();
    EXPECT_EQ(ScrEff_GetPresetParam(3)->colA[3], c.want);
  }
  ScrEff_DrawEffect();  // the colour was for one flip only
  EXPECT_EQ(ScrEff_GetPresetParam(3)->colA[3], 68);
}

TEST_F(ScreenEffects, StageByte27GatesTheSlotsButNotTheCopy) {
  ScrEff_SetPresetStatus(4, 1);
  StgConf[27] = 0;
  ScrEff_DrawEffect();
  ScrEff_DrawDefault();
  EXPECT_TRUE(verts_of(260).empty());
  EXPECT_EQ(verts_of(0).size(), STRIP);
  StgConf[27] = 1;
  ScrEff_DrawEffect();
  // The queue is not emptied in between: exactly one strip also proves that the earlier call with
  // the byte at 0 added nothing.
  EXPECT_EQ(verts_of(260).size(), STRIP);
}

TEST_F(ScreenEffects, GlareCopiesAndEmptyWorkArea) {
  StScreenEffectParam* p = ScrEff_GetPresetParam(5);
  ScrEff_SetPresetStatus(5, 1);
  // With a zero here the effect gives up before drawing, and must still leave the tag depth as it
  // found it.
  p->p[0] = 0;
  const uint32_t depth = uint32_t(yrbo_rq()->tag_depth);
  ScrEff_DrawEffect();
  EXPECT_EQ(records(), 0u);
  EXPECT_EQ(uint32_t(yrbo_rq()->tag_depth), depth);

  const int32_t m = 16 * 4;
  // Offsets are in sixteenths of a pixel, so m is four pixels. The first copy is unshifted and the
  // others go one to each diagonal.
  const int32_t at[5][2] = {{0, 0}, {m, m}, {-m, m}, {-m, -m}, {m, -m}};
  p->p[0] = 63;
  for (int copies = 1; copies <= 5; ++copies) {
    SCOPED_TRACE(copies);
    // Each count needs an empty record list, or strips of the previous pass would be counted
    // again.
    rq_fresh();
    p->p[3] = uint8_t(copies);
    ScrEff_DrawEffect();
    // Two rectangles, each given by two corner vertices.
    EXPECT_EQ(verts_of(5).size(), 4u);  // fill and shrunk picture in the work area
    const std::vector<RqVert> v = verts_of(256 + 5);
    ASSERT_EQ(v.size(), STRIP * copies);
    for (int c = 0; c < copies; ++c) {
      EXPECT_EQ(v[STRIP * c].x, at[c][0]);
      EXPECT_EQ(v[STRIP * c].y, at[c][1]);
      EXPECT_EQ(v[STRIP * c + 1].v, (127 + 1) * 16);  // the work area's height
    }
  }
}

TEST_F(ScreenEffects, NoiseStepsItsGenerator) {
  ScrEff_SetPresetStatus(9, 1);
  uint32_t r = 0x1E2BF0;
  for (int flip = 0; flip < 3; ++flip) {
    SCOPED_TRACE(flip);
    rq_fresh();
    // One step is taken per draw and kept to 24 bits. From 0x1E2BF0 the next state is 0x868BCA; u
    // comes from the old state (880) and v from the low seven bits of the new one (74 x 16 =
    // 1184).
    const uint32_t next = (r * 7225u + 33626u) & 0xFFFFFFu;
    const uint32_t u0 = (112u - 688u * r) & 0x7FFu, v0 = (next & 0x7Fu) * 16u;
    ScrEff_DrawEffect();
    const std::vector<RqVert> v = verts_of(256 + 9);
    ASSERT_EQ(v.size(), STRIP);
    EXPECT_EQ(v[0].u, u0);
    EXPECT_EQ(v[0].v, v0);
    EXPECT_EQ(v[1].v, v0 + 64 * 112 + 16);
    EXPECT_EQ(s_irand, next);
    // The next flip must carry on from the state this one left, so the expected values form a
    // chain.
    r = next;
  }
}

TEST_F(ScreenEffects, DefaultSetsTheDisplayRegisters) {
  ScrEff_DrawDefault();
  EXPECT_EQ(verts_of(0).size(), STRIP);
  uint64_t v[4];
  const uint32_t at[4] = {0x70, 0x90, 0x80, 0xA0};  // DISPFB1, DISPFB2, DISPLAY1, DISPLAY2
  // The registers are copied out of a byte area, which avoids assuming it is aligned for 64-bit
  // reads.
  for (int i = 0; i < 4; ++i) std::memcpy(&v[i], yrbo_rq()->priv + at[i], 8);
  EXPECT_EQ(std::vector<uint64_t>(v, v + 4),
            (std::vector<uint64_t>{0x1000, 0x1000, 0x001BF9FF0203227Cull, 0x001BF9FF0203227Cull}));
}

TEST_F(ScreenEffects, EveryPresetDrawsInsideItsScope) {
  for (int s = 4; s < SCREFF_SLOTS; ++s) ScrEff_SetPresetStatus(s, 1);
  ScrEff_DrawEffect();
  for (int s = 4; s < SCREFF_SLOTS; ++s) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(verts_of(256 + uint32_t(s)).empty());
  }
  // Depth 0 shows that every effect closed the tag scope it opened.
  EXPECT_EQ(yrbo_rq()->tag_depth, 0);
  // Illuminate draws only with one view.
  rq_fresh();
  ViewNum = 2;
  ScrEff_DrawEffect();
  EXPECT_TRUE(verts_of(256 + 8).empty());
  // Only slot 8 depends on the number of views; its neighbour, still switched on, draws as before.
  EXPECT_FALSE(verts_of(256 + 7).empty());
}

}  // namespace
