// The display-list frame and the model writers, decoded with the display-list walker.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/vu0/vu0.h"
#include "runtime/boot/hooks.h"
#include "runtime/rq/rq.h"
#include "src/gfx/draw.h"
#include "src/gfx/mkdl.h"
#include "src/sfx/effects.h"
#include "src/sfx/eye.h"
#include "src/sfx/magic.h"
#include "src/sfx/magic_draw.h"
#include "src/sfx/mismoke.h"
#include "src/gfx/mkdl_int.h"
#include "src/gfx/plit.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"
#include "tests/support/dl_scene.h"
#include "tests/support/dl_walker.h"
#include "tests/support/eye_model.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"

namespace {

using dlscene::ModelDesc;
using dlscene::ObjSpec;
using dlscene::Scene;
using Strings = std::vector<std::string>;

// GS register numbers, passed to Walk::regs to fetch the values the list writes to that register,
// in list order. That order is why tests can use front() and back() to pick the first or the
// closing write.
constexpr uint32_t R_TEX0_1 = 0x06, R_CLAMP_2 = 0x09, R_TEX1_1 = 0x14, R_XYOFFSET_1 = 0x18, R_TEXFLUSH = 0x3F,
                   R_SCISSOR_1 = 0x40, R_ALPHA_1 = 0x42, R_ALPHA_2 = 0x43, R_TEST_1 = 0x47, R_FRAME_1 = 0x4C,
                   R_ZBUF_1 = 0x4E, R_BITBLTBUF = 0x50;

// Places a model on the y = 0 ground line unless ModelDesc defaults say otherwise. The camera
// looks along +z in these scenes, so z acts as the depth that decides draw order, clipping and the
// far flag.
ModelDesc at(uint8_t kind, float x, float z, uint32_t pflags = 0) {
  ModelDesc s;
  s.kind = kind;
  s.pos[0] = x, s.pos[2] = z;
  s.pflags = pflags;
  return s;
}

// Builds one display list into the half chosen by BuffID and walks it from MapKickP, which the
// frame call sets. The scene's own walker is used because it turns call addresses into labels such
// as "map0/0"; a bare dlw::Walker only checks the structure.
dlw::Walk frame(const Scene& s) {
  DF_MkDL_Frame();
  return s.walker().walk(MapKickP);
}

// The calls whose label starts with one of the prefixes, in order.
Strings calls_of(const dlw::Walk& w, const Strings& prefixes) {
  // The match is anchored at the start of the label, so the prefix "obj" does not pick up
  // "dobj0/0". The break keeps a label that fits two prefixes from being listed twice.
  Strings out;
  for (const std::string& c : w.calls())
    for (const std::string& p : prefixes)
      if (c.rfind(p, 0) == 0) {
        out.push_back(c);
        break;
      }
  return out;
}

int count(const Strings& v, const std::string& s) { return int(std::count(v.begin(), v.end(), s)); }

class MkDL : public ::testing::Test {
 protected:
  // Both hooks are globals that outlive a test. One test's effect hook writes through a static
  // pointer to a local vector, so a hook left installed would touch dead memory in the next frame
  // built.
  void TearDown() override {
    hook_cull_frustum = nullptr;
    mkdl_xlu_hook = nullptr;
  }
};

// ---- order and program calls ----

TEST_F(MkDL, FrameWritesThePassesInOrderAndEndsWithTheHeaderAndRet) {
  // Labels number the models of a kind in the order they are added: map0 at depth 100, map1 at
  // 300, map2 the background piece. Sorted far to near, the opaque pass must give item 400, map1
  // 300, character 250, object 150, map0 100, mech 50.
  Scene s;
  s.add(at(MODEL_KIND_MAP, 0, 100));
  s.add(at(MODEL_KIND_MAP, 0, 300));
  s.add(at(MODEL_KIND_MAP, 0, 200, MODEL_PFLAG_BACKGROUND));
  s.add(at(MODEL_KIND_OBJECT, 0, 150));
  s.add(at(MODEL_KIND_CHARACTER, 0, 250));
  s.mech(0, at(MODEL_KIND_MECH, 0, 50));
  s.item(3, at(MODEL_KIND_ITEM, 0, 400));
  ASSERT_EQ(s.build(), 1);
  const dlw::Walk w = frame(s);
  ASSERT_TRUE(w.ok) << w.error;
  // Background pass, the opaque program, the opaque pass sorted far to near, the effects pass.
  EXPECT_EQ(w.calls(), (Strings{"OnlyAmg", "vp0", "map2/0", "AmbPliFogRef", "vp0", "itm3/0", "map1/0", "chr0/0",
                                "obj0/0", "map0/0", "rk0/0", "vp0", "Magic", "2f"}));
  // The closing header is the default one, after it only the ret.
  EXPECT_EQ(w.regs(R_ALPHA_1).back(), 0x0Au);
  // The walk has to stop exactly at the recorded length, so DLBufferLen counts the final ret as
  // well.
  EXPECT_EQ(w.end, gaddr(MapKickP) + DLBufferLen);
  // DLBufferLen / 4 - 4 is the first word of the last quadword. Bits 28 and up of a DMA tag hold
  // its id, and 6 is RET.
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(MapKickP)[DLBufferLen / 4 - 4] >> 28, 6u);
  // The peak equals the current length here because only one frame has been built so far.
  EXPECT_EQ(DLBufferLenMax, DLBufferLen);
  EXPECT_EQ(MapKickP, DLBuffer[0]);
  // The other half next frame; the peak stays.
  BuffID = 1;
  DF_MkDL_Frame();
  EXPECT_EQ(MapKickP, DLBuffer[1]);
}

TEST_F(MkDL, EnvironmentBallStagesNeverLoadTheFogProgram) {
  Scene s;
  s.add(at(MODEL_KIND_MAP, 0, 100));
  s.add(at(MODEL_KIND_MAP, 0, 200, MODEL_PFLAG_BACKGROUND));
  s.views(2);
  ASSERT_EQ(s.build(), 1);
  // Two views are set up, so two EnvBall calls are expected below, and not one AmbPliFogRef, even
  // though the scene has an ordinary map piece that would normally be fogged.
  StgConf[STGCONF_ENVBALL] = 1;
  const dlw::Walk w = frame(s);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(count(w.calls(), "AmbPliFogRef"), 0);
  EXPECT_EQ(count(w.calls(), "EnvBall"), 2);
}

TEST_F(MkDL, EmptyBackgroundListWritesNoBackgroundPass) {
  Scene s;
  s.add(at(MODEL_KIND_MAP, 0, 100));
  ASSERT_EQ(s.build(), 1);
  // A lone RET tag is the smallest valid target for a DMA call: the chain enters it and comes
  // straight back. With both the tag and its stage byte present, the empty background list is the
  // only reason left for the call to be missing.
  alignas(16) static uint32_t tag[4] = {0x60000000u, 0, 0, 0};
  BLTtagBG = tag;
  StgConf[STGCONF_BG_TAG] = 1;
  const dlw::Walk w = frame(s);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(count(w.calls(), "OnlyAmg"), 0);
  EXPECT_EQ(count(w.calls(), "BLTtagBG"), 0);
  EXPECT_EQ(w.calls().front(), "AmbPliFogRef");
}

TEST_F(MkDL, ViewWithoutCameraGetsOnlyItsEffectsWork) {
  Scene s;
  s.add(at(MODEL_KIND_MAP, 0, 100));
  // The mask 0x1 gives a camera to view 0 only. View 1 must still get its matrix packet and
  // effects work, but no model calls.
  s.views(2, 0x1);
  ASSERT_EQ(s.build(), 1);
  std::vector<int> regist;
  // The hook lambda captures nothing, so it reaches the test's vector through this static pointer.
  static std::vector<int>* seen;
  seen = &regist;
  mkdl_xlu_hook = [](int view) {
    seen->push_back(view);
    DF_MkDL_RegistXLU(1.0f, [](uint32_t** c, void*, int v) { GL_LoadVector(c, 0x100 + v, MapKickP); }, nullptr);
  };
  const dlw::Walk w = frame(s);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(w.calls(), (Strings{"AmbPliFogRef", "vp0", "map0/0", "vp0", "Magic", "2f", "vp1", "Magic", "2f"}));
  EXPECT_EQ(regist, (std::vector<int>{0, 1}));
  // The registered callback loads a vector to VU address 0x100 plus the view number. One unpack at
  // 0x101 therefore proves that the callback ran for the view without a camera, not just that the
  // hook was called.
  EXPECT_EQ(w.unpacks(0x101).size(), 1u);
  // Five headers: the opaque pass of view 0, the effects pass of both views, the closing one.
  EXPECT_EQ(w.regs(0x49).size(), 4u);
}

// ---- stage configuration bytes ----

TEST_F(MkDL, StageConfigurationBytesGateTheirParts) {
  // Each check is written to pass with its byte set and to fail with it clear. The loop below runs
  // it both ways, so a check that would pass regardless of the byte is caught too.
  struct Case {
    int byte;
    std::function<void(const dlw::Walk&)> check;
  };
  // Three RET-only packets stand behind the background, map and effects tags, so that calls to
  // them return at once and the walker can still count them.
  alignas(16) static uint32_t tags[3][4];
  for (auto& t : tags) t[0] = 0x60000000u;
  const std::vector<Case> cases = {
      {2, [](const dlw::Walk& w) { EXPECT_EQ(count(w.calls(), "AmbPliFogRef"), 0); }},
      {3, [](const dlw::Walk& w) { EXPECT_EQ(count(w.calls(), "map0/low/0"), 1); }},
      {4, [](const dlw::Walk& w) { EXPECT_EQ(count(w.calls(), "BLTtagMap"), 1); }},
      {5,
       [](const dlw::Walk& w) {
         EXPECT_EQ(count(w.calls(), "BLTtagSFX"), 1);
         EXPECT_EQ(w.regs(R_TEXFLUSH).size(), 1u);
       }},
      {7, [](const dlw::Walk& w) { EXPECT_EQ(count(w.calls(), "map1/0"), 0); }},
      {16, [](const dlw::Walk& w) { EXPECT_EQ(count(w.calls(), "rk0/0"), 1); }},
      {17, [](const dlw::Walk& w) { EXPECT_EQ(count(w.calls(), "chr0/0"), 1); }},
      {18, [](const dlw::Walk& w) { EXPECT_EQ(count(w.calls(), "map0/0") + count(w.calls(), "map0/low/0"), 1); }},
      {19,
       [](const dlw::Walk& w) {
         // One byte governs ordinary and destructible objects together, so both labels are checked
         // under it.
         EXPECT_EQ(count(w.calls(), "obj0/0"), 1);
         EXPECT_EQ(count(w.calls(), "dobj0/0"), 1);
       }},
      {21, [](const dlw::Walk&) { EXPECT_EQ(NowFrameMagic2Matrix.get(), Magic2MatrixBuf[2].get()); }},
      {22,
       [](const dlw::Walk& w) {
         // The one smoke trail: six vertices behind DIRECTHL, a GIF tag and three quadwords each.
         int n = 0;
         // Two vertices for each of the three trail points make six. The count in the VIF code is
         // then 1 + 3 * 6 = 19 quadwords, giving 0x51000013.
         for (const dlw::Event* e : w.of(dlw::Ev::Vif)) n += e->code == (0x51000000u | (1 + 3 * 6));
         EXPECT_EQ(n, 1);
       }},
      {23,
       [](const dlw::Walk& w) {
         const auto a = w.regs(0x42);  // ALPHA_1: the glow's additive blending
         EXPECT_EQ(std::count(a.begin(), a.end(), 0x48ull), 1);
       }},
      {28,
       [](const dlw::Walk& w) {
         const auto z = w.regs(0x4E);  // ZBUF_1: the multi-texture screens hand it back with writes on
         // Bit 32 of ZBUF masks depth writes. It is clear in this value, so later drawing can
         // write depth again.
         EXPECT_EQ(std::count(z.begin(), z.end(), 0x3100008Cull), 1);
       }},
      {29,
       [](const dlw::Walk& w) {
         EXPECT_EQ(calls_of(w, {"map", "obj", "dobj", "chr", "rk"}), Strings{});
         // With packet calls off, the clipped object data goes into the list itself, and each
         // object written that way leaves an unpack at 0x004. The scene has seven models of one
         // object each, the background piece included.
         EXPECT_EQ(w.unpacks(0x004).size(), 7u);
       }},
      {30, [](const dlw::Walk& w) { EXPECT_EQ(count(w.calls(), "BLTtagBG"), 1); }},
  };
  // One smoke trail of three visible points for the trail byte.
  alignas(16) static float points[3][4], strength[3], drift[3][4];
  // The point limit is a global shared with other tests, so it is saved here and put back at the
  // end.
  const int saved_points = _smoke_pmax;
  _smoke_pmax = 3;
  SmokeTop[0] = _magic3_st{};
  SmokeTop[0].state = MAGIC3_EMIT;
  SmokeTop[0].points = points;
  SmokeTop[0].strength = strength;
  SmokeTop[0].drift = drift;
  // The points sit at depths 200, 204 and 208, well in front of the eye, so none of them is lost
  // to the near plane.
  for (int j = 0; j < 3; ++j) points[j][2] = 200.0f + 4.0f * float(j), points[j][3] = 1, strength[j] = 64;
  SmokeDraw[0] = &SmokeTop[0];
  n_SmokeDraw = 1;
  // The effect matrix buffers (no particle is live) and one eye glow.
  alignas(16) static uint8_t matrices[4][64];
  // Four buffers are supplied so that the choice between them can be seen. The matrix case expects
  // index 2 after view 0 has flipped Magic2MatrixSW from 0 to 1.
  for (int i = 0; i < 4; ++i) Magic2MatrixBuf[i] = matrices[i];
  NowFrameMag2Num = 0;
  alignas(16) static eyefix::EyeModel eye;
  alignas(16) static StModel eyeMech;
  alignas(16) static ObjectSt eyeHead;
  alignas(16) static ObjCMatSt eyeAttach;
  eyefix::model(eye, 0, 0);
  ASSERT_TRUE(DF_EYE2_LoadModel(eye.bytes, sizeof eye.bytes));
  sceVu0UnitMatrix(eyeAttach.local);
  // The attachment takes its matrix from its own local one, set to unit just before, so the eye
  // has a valid transform without a real mech behind it.
  eyeAttach.source = eyeAttach.local;
  const int32_t colour[4] = {128, 128, 128, 128};
  DF_EYE2_Init(32);
  ASSERT_EQ(DF_EYE2_AppearEye(eye.bytes, nullptr, &eyeMech, &eyeHead, &eyeAttach, colour), 0);
  DF_EYE2_Proc();
  for (const Case& c : cases) {
    for (int on = 0; on < 2; ++on) {
      SCOPED_TRACE(std::to_string(c.byte) + (on ? " on" : " off"));
      Scene s;
      ModelDesc lod = at(MODEL_KIND_MAP, 0, 500);
      lod.low = true;  // near and without point lights: full by distance, low by light count
      s.add(lod);
      s.add(at(MODEL_KIND_MAP, 0, 5));  // crosses the near plane
      s.add(at(MODEL_KIND_MAP, 0, 300, MODEL_PFLAG_BACKGROUND));
      s.add(at(MODEL_KIND_OBJECT, 0, 200));
      s.add(at(MODEL_KIND_DESTRUCTIBLE, 0, 210));
      s.add(at(MODEL_KIND_CHARACTER, 0, 220));
      s.mech(0, at(MODEL_KIND_MECH, 0, 230));
      ASSERT_EQ(s.build(), 1);
      BLTtagBG = tags[0], BLTtagMap = tags[1], BLTtagSFX = tags[2];
      for (int b : {STGCONF_DRAW_RK, STGCONF_DRAW_CHR, STGCONF_DRAW_MAP, STGCONF_DRAW_OBJ}) StgConf[b] = 0;
      // The no-call case turns soft clipping on in both of its runs, so the only difference
      // between them is the no-call byte.
      if (c.byte == STGCONF_NO_CALL) StgConf[STGCONF_SOFT_CLIP] = 1;
      if (c.byte >= 16 && c.byte <= 19 && !on) {
        // Off: only the byte itself is clear.
        for (int b : {STGCONF_DRAW_RK, STGCONF_DRAW_CHR, STGCONF_DRAW_MAP, STGCONF_DRAW_OBJ}) StgConf[b] = 1;
        StgConf[c.byte] = 0;
      } else {
        // Other bytes are tested with the four model kinds switched on, since their checks count
        // map, object, character and mech calls that would otherwise be missing for the wrong
        // reason.
        for (int b : {STGCONF_DRAW_RK, STGCONF_DRAW_CHR, STGCONF_DRAW_MAP, STGCONF_DRAW_OBJ}) StgConf[b] = 1;
      }
      if (on) StgConf[c.byte] = 1;
      // Cleared before each frame so that a pointer left by an earlier run cannot satisfy the
      // matrix check.
      NowFrameMagic2Matrix = nullptr;
      Magic2MatrixSW = 0;  // flipped to 1 by view 0
      const dlw::Walk w = frame(s);
      ASSERT_TRUE(w.ok) << w.error;
      if (on) {
        c.check(w);
      } else {
        // Off, the check fails: run it and expect a failure.
        ::testing::TestPartResultArray failures;
        {
          ::testing::ScopedFakeTestPartResultReporter r(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
          c.check(w);
        }
        EXPECT_GT(failures.size(), 0) << "byte " << c.byte << " changes nothing";
      }
    }
  }
  // These globals point into this test's static data, so they are emptied before another test
  // draws a frame. The second DF_EYE2_Init resets the eye module for the same reason.
  SmokeTop[0] = _magic3_st{};
  for (auto& b : Magic2MatrixBuf) b = nullptr;
  DF_EYE2_Init(32);
  n_SmokeDraw = 0;
  _smoke_pmax = saved_points;
}

// ---- sorting ----

TEST_F(MkDL, ShellSortMovesAnEntryOnlyWhenStrictlyLarger) {
  alignas(16) static StModel models[5];
  gptr<StModel> list[5];
  float pos[5][4] = {};
  const float z[5] = {2, 1, 2, 3, 2};
  // Keys 2, 1, 2, 3, 2: entry 3 must come first and entry 1 last, while the three entries of key 2
  // keep their input order 0, 2, 4. A sort that also moved equal keys would shuffle those three.
  for (int i = 0; i < 5; ++i) list[i] = &models[i], pos[i][2] = z[i];
  mkdl_sort_gene(list, pos, 5);
  std::vector<int> order;
  for (const auto& m : list) order.push_back(int(m.get() - models));
  EXPECT_EQ(order, (std::vector<int>{3, 0, 2, 4, 1}));
  // The position array has to be permuted together with the model list; otherwise later passes
  // over the pair would compare one model using another's depth.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pos[i][2], z[order[size_t(i)]]);
  // A longer list comes out largest first.
  alignas(16) static StModel many[100];
  gptr<StModel> l2[100];
  float p2[100][4] = {};
  // 101 is prime, so i * 37 % 101 gives 100 different keys in scrambled order, with no ties to
  // hide a misplaced entry.
  for (int i = 0; i < 100; ++i) l2[i] = &many[i], p2[i][2] = float((i * 37) % 101);
  mkdl_sort_gene(l2, p2, 100);
  for (int i = 1; i < 100; ++i) EXPECT_GE(p2[i - 1][2], p2[i][2]);
}

TEST_F(MkDL, CombSortKeepsTiesWithinASweepAndLargestFirst) {
  // Sorts pointers into a fixed pool of 16 entries and returns each one's original index, found as
  // its distance from the pool's start. Key lists must therefore hold at most 16 values.
  auto sorted = [](std::vector<float> keys) {
    static XluEntrySt e[16];
    XluEntrySt* p[16];
    for (size_t i = 0; i < keys.size(); ++i) e[i] = {keys[i], nullptr, nullptr, 0}, p[i] = &e[i];
    mkdl_sort_xlu(p, int(keys.size()));
    std::vector<int> order;
    for (size_t i = 0; i < keys.size(); ++i) order.push_back(int(p[i] - e));
    return order;
  };
  EXPECT_EQ(sorted({}), std::vector<int>{});
  EXPECT_EQ(sorted({5}), std::vector<int>{0});
  EXPECT_EQ(sorted({1, 2, 2}), (std::vector<int>{2, 1, 0}));  // gap 2 swaps 0 and 2, ties stay
  EXPECT_EQ(sorted({3, 3, 3, 3}), (std::vector<int>{0, 1, 2, 3}));
  // 14 entries: the first gap is 11, not 10.
  EXPECT_EQ(sorted({1, 5, 2, 4, 3, 6, 0, 7, 9, 8, 2, 11, 10, 12}),
            (std::vector<int>{13, 11, 12, 8, 9, 7, 5, 1, 3, 4, 10, 2, 0, 6}));
  // 13 entries, first gap 11: the 5 changes places with entry 1, which ends last (a first gap of
  // 10 would send entry 2 there).
  EXPECT_EQ(sorted({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}),
            (std::vector<int>{12, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1}));
}

TEST_F(MkDL, TranslucentEntriesAreDrawnLargestKeyFirstAndTheRegistryHolds2048) {
  Scene s;
  s.add(at(MODEL_KIND_MAP, 0, 100));
  ASSERT_EQ(s.build(), 1);
  mkdl_xlu_hook = [](int) {
    auto draw = [](uint32_t** c, void* data, int) {
      GL_LoadVector(c, 0x200 + int(reinterpret_cast<uintptr_t>(data)), MapKickP);
    };
    const float keys[4] = {1.0f, 3.0f, 2.0f, 3.0f};
    // The index travels in the data pointer and comes back as the address 0x200 + i, so the draw
    // order can be read off the unpacks. Keys 1, 3, 2, 3 must give 1, 3, 2, 0, with the two equal
    // keys in order of registration.
    for (int i = 0; i < 4; ++i) DF_MkDL_RegistXLU(keys[i], draw, reinterpret_cast<void*>(uintptr_t(i)));
    DF_MkDL_RegistXLU(9.0f, nullptr, nullptr);  // no callback: skipped
    // Five entries are already in, so the last five of these 2048 find the registry full and are
    // dropped. The four drawable ones went in first and are kept, and the key -1 sorts the fillers
    // behind them.
    for (int i = 0; i < 2048; ++i) DF_MkDL_RegistXLU(-1.0f, nullptr, nullptr);
    EXPECT_EQ(s_xlu_num, 2048);
  };
  const dlw::Walk w = frame(s);
  ASSERT_TRUE(w.ok) << w.error;
  std::vector<uint32_t> order;
  for (const dlw::Event* e : w.of(dlw::Ev::Unpack))
    if (e->addr >= 0x200 && e->addr < 0x204) order.push_back(e->addr - 0x200);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 2, 0}));
}

// ---- camouflage ----

TEST_F(MkDL, CamouflagedModelIsDrawnOnlyInItsSubPassWithItsRegisters) {
  Scene s;
  s.add(at(MODEL_KIND_MAP, 0, 100));
  ModelDesc opc = at(MODEL_KIND_OBJECT, 0, 120);
  // The camouflage flag must take the model out of the normal opaque pass: obj0/0 is expected once
  // only, after ReplacedOpc, and behind the map although the depth sort alone would put it in
  // front.
  opc.disp = MODEL_DISP_OPC;
  s.add(opc);
  ASSERT_EQ(s.build(), 1);
  const dlw::Walk w = frame(s);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(calls_of(w, {"map", "obj", "ReplacedOpc"}), (Strings{"map0/0", "ReplacedOpc", "obj0/0"}));
  // Two frame buffer writes are expected: the sub-pass redirects drawing, then hands the frame
  // buffer back. A missing second write would send later passes to the wrong target.
  EXPECT_EQ(w.regs(R_FRAME_1), (std::vector<uint64_t>{0x020401DA, 0x00080038}));
  // Between the opaque pass's view header and the effects pass's.
  const std::vector<uint64_t> scissor = w.regs(R_SCISSOR_1);
  ASSERT_EQ(scissor.size(), 5u);
  // The five writes are the opaque header, two from the sub-pass, the effects header and the
  // closing one. The middle pair narrows the scissor to x 0..255, y 0..255 and then restores the
  // screen's x 0..511, y 0..223.
  EXPECT_EQ(std::vector<uint64_t>(scissor.begin() + 1, scissor.begin() + 3),
            (std::vector<uint64_t>{255ull << 16 | 255ull << 48, 511ull << 16 | 223ull << 48}));
  // Bit 32 masks depth writes for the sub-pass, and the second write takes the mask off again.
  EXPECT_EQ(w.regs(R_ZBUF_1), (std::vector<uint64_t>{0x31000070ull | 1ull << 32, 0x31000070}));
  EXPECT_EQ(w.regs(R_TEX0_1), (std::vector<uint64_t>{0x0000000A24120700ull}));
  EXPECT_EQ(w.regs(R_TEX1_1).front(), 0x60u);
  EXPECT_EQ(w.regs(R_TEXFLUSH).size(), 1u);
  const std::vector<uint64_t> tests = w.regs(R_TEST_1);
  EXPECT_NE(std::find(tests.begin(), tests.end(), 0x30000u), tests.end());
  EXPECT_NE(std::find(tests.begin(), tests.end(), 0x51003u), tests.end());
  // A header of type 0 writes CLAMP_2 as 0. The 5 belongs to the sub-pass, which sets it back to 0
  // itself; the last two zeros come from the headers that follow.
  EXPECT_EQ(w.regs(R_CLAMP_2), (std::vector<uint64_t>{0, 5, 0, 0, 0}));
  // The alpha vector (w 1.0 without a camouflage parameter), tex0_gif and the texture register
  // quadword go to both halves.
  for (uint32_t base : {0x17Du, 0x33Du}) {
    ASSERT_EQ(w.unpacks(base).size(), 1u);
    EXPECT_EQ(w.unpacks(base)[0]->data[3], 0x3F800000u);
    ASSERT_EQ(w.unpacks(base + 2).size(), 1u);
    EXPECT_EQ(w.unpacks(base + 2)[0]->data, (std::vector<uint32_t>{0x20213B40u, 2u, R_TEX0_1, 0}));
    EXPECT_EQ(w.unpacks(base + 1).size(), 1u);
  }
}

// ---- culling ----

TEST_F(MkDL, SphereCullingAndClipBits) {
  // sqrt(1 + 0.75 * 0.75) = 1.25. Choosing a 3-4-5 triangle keeps the plane distances exact in
  // floating point, so cases right on a plane are meaningful.
  DF_MkDL_SetVFCFactor(0.75f, 0.75f);  // radius factors 1.25 exactly
  float farCull = 1000.0f;
  // The system information is a raw byte array, so the far distance is copied in as bytes.
  std::memcpy(CopyOfSysInfo + SYSINFO_FAR_CULL, &farCull, 4);
  struct Case {
    const char* name;
    float x, y, z, r;
    uint32_t pflags;
    bool culled;
    uint8_t bits;
  };
  // At depth 100 the side planes lie at 0.75 * 100 = 75, and radius 8 adds 8 * 1.25 = 10, so x =
  // -85 just touches and -85.01 is out. Depth minus radius decides the near cases: 17 - 16 = 1
  // sets no bits, 0.9 sets the four side bits, -0.1 adds 0x10. For the far limit, 1008 - 8 = 1000
  // is culled and 999.9 is not.
  const Case cases[] = {
      {"touching the left plane", -85, 0, 100, 8, 0, false, 0},
      {"just beyond the left plane", -85.01f, 0, 100, 8, 0, true, 0},
      {"beyond the bottom plane", 0, 85.01f, 100, 8, 0, true, 0},
      {"behind the eye", 0, 0, -8, 8, 0, true, 0},
      {"on the near band's edge", 0, 0, 17, 16, 0, false, 0},
      {"inside the near band", 0, 0, 16.9f, 16, 0, false, 0x0F},
      {"reaching the near region", 0, 0, 15.9f, 16, 0, false, 0x1F},
      {"near band, crossing the right side only", 10, 0, 16.5f, 16, 0, false, 0x0E},
      {"never culled", 0, 0, -1000, 8, MODEL_PFLAG_NO_CULL, false, 0},
      {"far cull off", 0, 0, 2000, 8, 0, false, 0},
      {"far cull at the limit", 0, 0, 1008, 8, MODEL_PFLAG_FAR_CULL, true, 0},
      {"far cull inside", 0, 0, 1007.9f, 8, MODEL_PFLAG_FAR_CULL, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alignas(16) static StageRecSt rec;
    rec = StageRecSt{};
    rec.body_radius = c.r;
    alignas(16) static StModel m;
    // The model is reset for each case so that a cull flag or clip bits from the previous one
    // cannot leak into the result.
    m = StModel{};
    m.kind = MODEL_KIND_MAP;
    m.body = &rec;
    m.pflags = c.pflags;
    const float v[4] = {c.x, c.y, c.z, 1};
    __Vfc(&m, v);
    EXPECT_EQ((m.disp_flags & MODEL_DISP_CULLED) != 0, c.culled);
    EXPECT_EQ(m.clip_bits, c.bits);
  }
  // A character's radius is the larger of its radius and height.
  alignas(16) static StModel chr;
  chr = StModel{};
  chr.kind = MODEL_KIND_CHARACTER;
  chr.radius = 2, chr.height = 20;
  const float v[4] = {-94, 0, 100, 1};  // inside only with r = 20: 75 + 25 = 100
  __Vfc(&chr, v);
  EXPECT_EQ(chr.disp_flags & MODEL_DISP_CULLED, 0);
}

TEST_F(MkDL, CharacterFarFlagAtMaxOfRadiusAndHeightPlus400) {
  // The threshold is max(10, 30) + 400 = 430 and counts as far: depth 430 sets the flag and 429.5
  // does not.
  for (float dz : {0.0f, -0.5f}) {
    Scene s;
    ModelDesc c = at(MODEL_KIND_CHARACTER, 0, 430 + dz);
    c.radius = 10, c.height = 30;
    s.add(c);
    ASSERT_EQ(s.build(), 1);
    frame(s);
    EXPECT_EQ((s.model(0)->disp_flags & MODEL_DISP_FAR) != 0, dz == 0.0f) << dz;
  }
}

TEST_F(MkDL, FrustumFromTheScreenDistanceAndTheHook) {
  Scene s;
  s.views(1);
  // The camera has to be selected before the screen distance is read, since both the expected and
  // the computed slopes depend on it.
  ASSERT_TRUE(mkdl_select_camera(0));
  const float d = mkdl_screen_distance();
  set_frustum();
  EXPECT_EQ(s_aax, 320.0f / d);
  EXPECT_EQ(s_aay, 224.0f / d);
  EXPECT_EQ(s_xR, 1.0625f);
  // The hook gets pointers to the width and distance and may change either before the slopes are
  // worked out. Here only the horizontal slope should follow, from 320 / d to 640 / d.
  hook_cull_frustum = [](float* w, float* dist) {
    *w = 640.0f;
    (void)dist;
  };
  set_frustum();
  EXPECT_EQ(s_aax, 640.0f / d);
  // A distance of zero must not lead to a division by zero; both slopes become FLT_MAX instead.
  hook_cull_frustum = [](float*, float* dist) { *dist = 0.0f; };
  set_frustum();
  EXPECT_EQ(s_aax, FLT_MAX);
  EXPECT_EQ(s_aay, FLT_MAX);
}

// ---- passes ----

TEST_F(MkDL, PassesByPlacementBits6And9) {
  struct Case {
    uint32_t pflags;
    uint8_t blend;
    Strings calls;
    std::vector<uint64_t> alpha, test;
  };
  const uint64_t blend2 = 0x102, blend3 = 0x103;
  // Object 0 is ordinary and object 1 translucent. Without flags object 1 is left out; with
  // HAS_XLU it gets a second pass with the model's blend pattern; XLU_ONLY draws object 0 in a
  // single blended pass. The attached-map case differs in bit 16 of TEST, the depth test enable.
  const Case cases[] = {
      {0, 0, {"obj0/0"}, {0x0A}, {0x7000F}},
      {MODEL_PFLAG_HAS_XLU, 2, {"obj0/0", "obj0/1"}, {0x0A, blend2}, {0x7000F, 0x5180B}},
      {MODEL_PFLAG_XLU_ONLY, 10, {"obj0/0"}, {blend2}, {0x5180B}},  // pattern taken modulo 8
      {MODEL_PFLAG_HAS_XLU | MODEL_PFLAG_ATTACHED_MAP, 3, {"obj0/0", "obj0/1"}, {0x0A, blend3}, {0x7000F, 0x4180B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pflags);
    Scene s;
    ModelDesc m = at(MODEL_KIND_OBJECT, 0, 100, c.pflags);
    m.objs = {ObjSpec{}, ObjSpec{0, 1}};
    m.blend = c.blend;
    s.add(m);
    ASSERT_EQ(s.build(), 1);
    const dlw::Walk w = frame(s);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(calls_of(w, {"obj"}), c.calls);
    // Every pass block goes to VU1 0x014: the fog quadword, a GIF tag, FOGCOL, ALPHA_1, TEST_1.
    std::vector<uint64_t> alpha, test;
    // In a GIF register write the 64-bit value fills words 0 and 1 of a quadword and the register
    // number word 2. After the fog quadword and the GIF tag, FOGCOL therefore starts at word 8,
    // ALPHA_1 at 12 and TEST_1 at 16.
    for (const dlw::Event* e : w.unpacks(0x014)) {
      ASSERT_EQ(e->data.size(), 20u);
      EXPECT_EQ(e->data[8], 0x332211u);
      EXPECT_EQ(e->data[10], 0x3Du);
      alpha.push_back(e->data[12] | uint64_t(e->data[13]) << 32);
      test.push_back(e->data[16] | uint64_t(e->data[17]) << 32);
    }
    EXPECT_EQ(alpha, c.alpha);
    EXPECT_EQ(test, c.test);
  }
}

TEST_F(MkDL, EmptyObjectsCallNoPacket) {
  Scene s;
  ModelDesc m = at(MODEL_KIND_MAP, 0, 100);
  ObjSpec empty;
  empty.packets = 0;
  m.objs = {ObjSpec{}, empty, ObjSpec{}};
  s.add(m);
  ASSERT_EQ(s.build(), 1);
  const dlw::Walk w = frame(s);
  ASSERT_TRUE(w.ok) << w.error;
  // The empty object is skipped without renumbering the ones after it, so object 2 keeps its own
  // packet.
  EXPECT_EQ(calls_of(w, {"map"}), (Strings{"map0/0", "map0/2"}));
}

// ---- mech textures ----

TEST_F(MkDL, MechTextureUploadedOncePerOwnerWithTheOptionByte) {
  Scene s;
  ModelDesc body = at(MODEL_KIND_MECH, 0, 100);
  // The bits of model_no from 10 up are the variant and the lower ones the model number, so 3 <<
  // 10 | 5 is model 5 of variant 3.
  body.model_no = 1;  // variant 0: with the extra packet
  s.mech(0, body);
  ModelDesc part = at(MODEL_KIND_PART, 0, 90);
  part.model_no = 3 << 10 | 5;
  s.part(MyLBW, 0, part);
  ModelDesc beyond = at(MODEL_KIND_PART, 0, 80);
  beyond.model_no = 12 << 10 | 5;  // no packet slot for this variant
  s.part(MyRBW, 0, beyond);
  // Variants 7 and 8 (inside and extension parts) have slots the loader leaves empty.
  for (int v : {7, 8}) {
    ModelDesc empty = at(MODEL_KIND_PART, 0, float(70 - v));
    empty.model_no = uint16_t(v << 10 | 1);
    s.part(v == 7 ? MyINS : MyLEX, 0, empty);
  }
  s.mech_texture(0);
  ASSERT_EQ(s.build(), 1);
  RkOptFlag[0] = 1;
  const dlw::Walk w = frame(s);
  ASSERT_TRUE(w.ok) << w.error;
  // One transfer set-up serves the whole mech, although five of its models are drawn. Bits 32 to
  // 45 of BITBLTBUF are the destination base, which is 0x3D40 for owner 0.
  EXPECT_EQ(w.regs(R_BITBLTBUF).size(), 1u);
  EXPECT_EQ(w.regs(R_BITBLTBUF)[0] >> 32 & 0x3FFF, 0x3D40u);
  // Variants 0 and 3 bring packets, and the body adds the extra one. Variant 12 has no slot and 7
  // and 8 have empty ones; these must be passed over without a call, yet their models still get
  // the texture register below.
  EXPECT_EQ(calls_of(w, {"rktex"}), (Strings{"rktex0/v0", "rktex0/extra", "rktex0/v3"}));
  EXPECT_EQ(w.regs(R_TEX0_1), std::vector<uint64_t>(5, 0x8000000001400000ull));  // every mech model
  EXPECT_EQ(CurRKTex, 0);
}

TEST_F(MkDL, WeaponTextureReuploadFlagsAreClearedAfterUse) {
  Scene s;
  s.mech(1, at(MODEL_KIND_MECH, 0, 100));
  ModelDesc right = at(MODEL_KIND_PART, 0, 90);
  right.model_no = 1 << 10 | 7;
  s.part(MyRBW, 1, right);
  s.mech_texture(1);
  ASSERT_EQ(s.build(), 1);
  g_isSwTexTransR[1] = 1;
  g_isSwTexTransL[1] = 1;  // no left-weapon model: stays
  dlw::Walk w = frame(s);
  ASSERT_TRUE(w.ok) << w.error;
  ASSERT_EQ(w.regs(R_BITBLTBUF).size(), 1u);
  // Owner 1 has its own area in video memory, 32 units of the base pointer after that of owner 0.
  EXPECT_EQ(w.regs(R_BITBLTBUF)[0] >> 32 & 0x3FFF, 0x3D40u + 32u);
  EXPECT_EQ(calls_of(w, {"rktex"}), (Strings{"rktex1/v1"}));  // the right weapon's packet
  EXPECT_EQ(g_isSwTexTransR[1], 0);
  EXPECT_EQ(g_isSwTexTransL[1], 1);
  // With the right flag cleared, a second frame uploads nothing. The left flag is still set but
  // has no model to act on.
  w = frame(s);
  EXPECT_EQ(w.regs(R_BITBLTBUF).size(), 0u);
}

// ---- the model block ----

TEST_F(MkDL, ModelBlockCopiesItsPointLightsAndLeavesTheOtherSlots) {
  Scene s;
  ModelDesc m = at(MODEL_KIND_MAP, 0, 100);
  m.light_count = 2;
  // The third slot lies beyond light_count, so light 9 must not be copied. The first two are
  // deliberately out of order, 5 before 3, to show that the block follows the model's list.
  m.light_slot[0] = 5, m.light_slot[1] = 3, m.light_slot[2] = 9;
  s.add(m);
  ASSERT_EQ(s.build(), 1);
  for (int slot : {3, 5, 9})
    for (int k = 0; k < 8; ++k) reinterpret_cast<float*>(&PLight[slot])[k] = float(slot * 10 + k);
  // Filling the half with 0xAB before the frame shows which words of the block are really written.
  // The unused light slots must keep the pattern, so their contents in a real frame are whatever
  // the buffer held before.
  std::memset(DLBuffer[0], 0xAB, DLBufferSize);
  const dlw::Walk w = frame(s);
  ASSERT_TRUE(w.ok) << w.error;
  const auto blocks = w.unpacks(0x040);
  ASSERT_EQ(blocks.size(), 1u);
  const std::vector<uint32_t>& d = blocks[0]->data;
  // Nine quadwords: one with fade and light count, four positions, four colours. They are written
  // into the list itself and not fetched by reference.
  ASSERT_EQ(d.size(), 36u);
  EXPECT_FALSE(blocks[0]->referenced);
  float q0[4];
  std::memcpy(q0, d.data(), 16);
  EXPECT_EQ(q0[2], 1.0f);  // fade
  EXPECT_EQ(d[3], 2u);     // light count
  auto qw = [&d](int q, int k) {
    float f;
    std::memcpy(&f, &d[size_t(4 * q + k)], 4);
    return f;
  };
  for (int k = 0; k < 4; ++k) {
    // Each float is slot * 10 + k, so light 5 holds 50..53 as its position and 54..57 as its
    // colour. A mixed-up slot or half shows in the number.
    EXPECT_EQ(qw(1, k), float(50 + k));      // position of slot 5
    EXPECT_EQ(qw(2, k), float(30 + k));      // position of slot 3
    EXPECT_EQ(qw(5, k), float(54 + k));      // colour of slot 5
    EXPECT_EQ(qw(6, k), float(34 + k));      // colour of slot 3
  }
  for (int q : {3, 4, 7, 8})
    for (int k = 0; k < 4; ++k) EXPECT_EQ(d[size_t(4 * q + k)], 0xABABABABu) << q;
}

// ---- MkDL_Create and the small entry points ----

TEST_F(MkDL, CreateSizesAlignmentsAndSmallEntryPoints) {
  Scene s;
  ASSERT_EQ(MkDL_Create(3, 5, 0x100000 + 40), 1);
  // Half of 0x100028 is 0x80014, rounded down to a multiple of 16: 0x80010. DMA needs the quadword
  // alignment.
  EXPECT_EQ(DLBufferSize, 0x80000u + 16u);
  EXPECT_EQ(gaddr(DLBuffer[0]) % 16, 0u);
  EXPECT_EQ(gaddr(DLBuffer[1]) % 16, 0u);
  EXPECT_EQ(gaddr(s_ppmGeneList) % 16, 0u);
  EXPECT_EQ(gaddr(s_pvfGeneList) % 128, 0u);
  EXPECT_EQ(s_maxGeneList, 8);
  EXPECT_NE(clip_buff[0], nullptr);
  EXPECT_GE(clip_buff[1] - clip_buff[0], int(CLIP_BUFF_BYTES));
  EXPECT_EQ(CurRKTex, -1);
  EXPECT_EQ(MapKickP, nullptr);
  EXPECT_EQ(DF_MkDL_GetBuffer(), reinterpret_cast<uint32_t*>(DLBuffer[0]));
  BuffID = 3;
  // Only the lowest bit of BuffID picks the half, so 3 selects the second one.
  EXPECT_EQ(DF_MkDL_GetBuffer(), reinterpret_cast<uint32_t*>(DLBuffer[1]));
  BuffID = 0;
  // No room: 0, one line, and a frame then writes nothing.
  {
    LogCapture log;
    // A size of 256 MB cannot be met. After the failure a frame has to leave MapKickP null, which
    // callers can test before kicking.
    EXPECT_EQ(MkDL_Create(0, 0, 0x10000000), 0);
    EXPECT_EQ(log.starting("mkdl: ").size(), 1u);
  }
  DF_MkDL_Frame();
  EXPECT_EQ(MapKickP, nullptr);

  ViewNum = 3;
  ViewCamID[0] = 7;
  DF_MkDL_ViewReset();
  EXPECT_EQ(ViewNum, 1);
  EXPECT_EQ(std::vector<int>(ViewCamID, ViewCamID + 4), (std::vector<int>{0, 1, 2, 3}));
  ViewNum = 2;
  // View 0 shows camera 2 and view 1 camera 0, so the lookup runs from camera to view. Camera 1
  // sits in entry 2, past ViewNum = 2, and is not found.
  ViewCamID[0] = 2, ViewCamID[1] = 0, ViewCamID[2] = 1;
  EXPECT_EQ(GetPlayerViewID(0), 1);
  EXPECT_EQ(GetPlayerViewID(2), 0);
  EXPECT_EQ(GetPlayerViewID(1), -1);  // beyond the views in use
  EXPECT_EQ(GetPlayerViewID(4), -1);
}

TEST_F(MkDL, ViewHeaderTypes) {
  Scene s;
  alignas(16) static uint32_t buf[64];
  struct Case {
    int type;
    uint64_t alpha1, alpha2, test1, test2;
  };
  const Case cases[] = {{0, 0x0A, 0x68 | 0x40ull << 32, 0x7000F, 0x50FF5},
                        {1, 0x54, 0x44, 0x31001, 0x10FF1},
                        {2, 0x64 | 0x14ull << 32, 0x44, 0x71001, 0x70FF5},
                        {3, 0x48, 0x48, 0x33001, 0x33001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    uint32_t* end = DF_MkDL_View(buf, nullptr, c.type);
    GL_EndList(&end);
    const dlw::Walk w = dlw::Walker().walk(buf);
    ASSERT_TRUE(w.ok) << w.error;
    // Without a view block a header plus the ret from GL_EndList takes 11 quadwords, the same for
    // each of the four types: type 0 writes CLAMP_2 where the others write register 0x1B.
    EXPECT_EQ(w.end - gaddr(buf), 16u * 11);
    EXPECT_EQ(w.regs(R_ALPHA_1), std::vector<uint64_t>{c.alpha1});
    EXPECT_EQ(w.regs(R_ALPHA_2), std::vector<uint64_t>{c.alpha2});
    EXPECT_EQ(w.regs(R_TEST_1), std::vector<uint64_t>{c.test1});
    EXPECT_EQ(w.regs(0x48), std::vector<uint64_t>{c.test2});
    EXPECT_EQ(w.regs(0x1B).size(), c.type ? 1u : 0u);
    EXPECT_EQ(w.regs(R_CLAMP_2).size(), c.type ? 0u : 1u);
  }
  // A view block: half a pixel on the even field, the scissor mask's rows.
  g_odevCur = 0;
  scissor_mask = 1, scissor_mask_uh = 4, scissor_mask_lh = 6;
  uint32_t* end = DF_MkDL_View(buf, mkdl_view_block(0), 0);
  GL_EndList(&end);
  const dlw::Walk w = dlw::Walker().walk(buf);
  ASSERT_TRUE(w.ok) << w.error;
  // Offsets have four fraction bits, so the 8 at the end of 0x7908 is the half pixel.
  EXPECT_EQ(w.regs(R_XYOFFSET_1), std::vector<uint64_t>{0x7000u | uint64_t(0x7908) << 32});
  // The rows run from 4 to 217: the upper mask takes 4 from the top, the lower one 6 from the last
  // row, 223.
  EXPECT_EQ(w.regs(R_SCISSOR_1), std::vector<uint64_t>{0x01FF0000u | uint64_t(0x00D90004) << 32});
  EXPECT_EQ(mkdl_view_block(1), nullptr);
  ViewNum = 2;
  EXPECT_EQ(mkdl_view_block(1), viewport2__S__src_gfx_mkdl + 64);
}

// ---- the overflow mend ----

TEST_F(MkDL, AFullHalfLeavesModelsOutAndNeverWritesPastIt) {
  Scene s;
  for (int i = 0; i < 300; ++i) s.add(at(MODEL_KIND_MAP, 0, 100 + float(i)));
  // The size covers both halves, so each gets 0x2000 bytes, too little for 300 map pieces.
  ASSERT_EQ(s.build(0x4000), 1);
  std::memset(DLBuffer[1], 0x5A, DLBufferSize);
  LogCapture log;
  const dlw::Walk w = frame(s);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_LE(DLBufferLen, DLBufferSize);
  EXPECT_GT(DLBufferDrops, 0u);
  // Each model is either drawn or counted as dropped, so the two numbers must add up to 300.
  EXPECT_EQ(int(calls_of(w, {"map"}).size()) + int(DLBufferDrops), 300);
  for (uint32_t i = 0; i < DLBufferSize; ++i) ASSERT_EQ(DLBuffer[1][i], 0x5A) << i;
  frame(s);
  // The second frame drops models as well, but the message is given once. The peak still equals
  // the current count, so the count starts afresh with each frame.
  EXPECT_EQ(log.starting("mkdl: ").size(), 1u);
  EXPECT_EQ(DLBufferDropsMax, DLBufferDrops);
}

// Byte offset just past the first run of quadwords `want` in the frame's list, 0 when there is none.
uint32_t after(const std::vector<std::array<uint32_t, 4>>& want) {
  // Compares at quadword steps within the length of the last frame built. Returning the offset
  // past the match, and not its start, leaves 0 free to mean that nothing was found.
  const auto* q = static_cast<const uint32_t*>(MapKickP);
  const size_t n = DLBufferLen / 16;
  for (size_t i = 0; i + want.size() <= n; ++i) {
    size_t k = 0;
    while (k < want.size() && std::memcmp(q + 4 * (i + k), want[k].data(), 16) == 0) ++k;
    if (k == want.size()) return uint32_t(16 * (i + k));
  }
  return 0;
}

// Half 1 follows half 0: its bytes are the guard of a frame written into half 0.
void guard_half1() {
  ASSERT_EQ(DLBuffer[1], DLBuffer[0] + DLBufferSize);
  std::memset(DLBuffer[1], 0x5A, DLBufferSize);
}
void expect_guard_intact() {
  EXPECT_LE(DLBufferLen, DLBufferSize);
  const uint8_t* g = DLBuffer[1];
  // Looking for the first changed byte gives its distance past the half, which tells more than a
  // plain mismatch would.
  const uint8_t* first = std::find_if(g, g + DLBufferSize, [](uint8_t b) { return b != 0x5A; });
  EXPECT_EQ(first - g, ptrdiff_t(DLBufferSize)) << "the first byte written past the half";
}

TEST_F(MkDL, FixedBlocksAreWrittenAtAnExactFitAndLeftOutOneQuadwordShort) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> fill;
    // The block's quadwords once the scene is built.
    std::function<std::vector<std::array<uint32_t, 4>>()> block;
  };
  const Case cases[] = {
      // The view set-up of the opaque pass ends with the call of the view's matrix packet.
      {"view set-up", [](Scene&) {},
       [] {
         // 0x50000000 is a DMA CALL tag; its second word is the address of the view's matrix
         // packet for the side in use.
         const StViewport& v = VPTop[0];
         return std::vector<std::array<uint32_t, 4>>{{0x50000000u, v.packet[v.side].addr, 0, 0}};
       }},
      // The camouflage pass ends with CLAMP_2 := 0; clipped objects fill the list before it.
      {"camouflage registers",
       [](Scene& s) {
         ModelDesc opc = at(MODEL_KIND_OBJECT, 0, 5);
         opc.disp = MODEL_DISP_OPC;
         opc.objs.resize(4);
         s.add(opc);
       },
       [] {
         // A CNT tag with three quadwords, a DIRECTHL code for two, a GIF tag with one register
         // write, and the write itself. The whole run is matched because a zero write to CLAMP_2
         // alone also occurs in the headers.
         return std::vector<std::array<uint32_t, 4>>{
             {0x10000003u, 0, 0, 0}, {0, 0, 0, 0x51000002u}, {0x8001u, 0x10000000u, 0xE, 0}, {0, 0, R_CLAMP_2, 0}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t end;
    {
      Scene s;
      c.fill(s);
      ASSERT_EQ(s.build(), 1);
      StgConf[STGCONF_SOFT_CLIP] = 1;
      DF_MkDL_Frame();
      // The first frame has ample room and only measures where the block ends. The frames below
      // then get a half cut to that offset.
      end = after(c.block());
      ASSERT_GT(end, 0u);
    }
    // The half ends with room for exactly the closing header and ret after the block, or one
    // quadword less.
    for (uint32_t shortBy : {0u, 1u}) {
      SCOPED_TRACE(shortBy);
      const uint32_t half = end + 16 * (15 - shortBy);
      Scene s;
      c.fill(s);
      // build takes the size of both halves together, hence 2 * half. That half is a multiple of
      // 16, so rounding does not change it, as the assertion below confirms.
      ASSERT_EQ(s.build(int(2 * half)), 1);
      StgConf[STGCONF_SOFT_CLIP] = 1;
      ASSERT_EQ(DLBufferSize, half);
      guard_half1();
      const dlw::Walk w = frame(s);
      ASSERT_TRUE(w.ok) << w.error;
      expect_guard_intact();
      // One quadword short, the block must be missing as a whole; a part of it would leave
      // registers half set. At the exact fit it ends at the same offset as in the roomy frame.
      EXPECT_EQ(after(c.block()), shortBy ? 0u : end);
      if (!shortBy) {
        EXPECT_EQ(DLBufferLen, half);
      }
    }
  }
}

TEST_F(MkDL, AClippedModelStopsAtTheEndOfItsHalf) {
  // A map piece crossing the near plane: it fits unclipped, but every object is clipped and
  // written into the list, far more than the 8 KB half holds.
  Scene s;
  ModelDesc near = at(MODEL_KIND_MAP, 0, 5);
  // Sixteen objects give the writer many places to stop, so the count below can show that it
  // stopped between the first and the last.
  near.objs.assign(16, ObjSpec{0, 0, 0, 4});
  const int h = s.add(near);
  ASSERT_EQ(s.build(0x4000), 1);
  StgConf[STGCONF_SOFT_CLIP] = 1;
  guard_half1();
  LogCapture log;
  for (int f = 0; f < 2; ++f) {
    const dlw::Walk w = frame(s);
    ASSERT_TRUE(w.ok) << w.error;
    expect_guard_intact();
    // Stopped where an object no longer fitted, the frame closed behind it.
    const size_t objects = w.unpacks(0x004).size();
    EXPECT_GT(objects, 0u);
    EXPECT_LT(objects, 16u);
    EXPECT_EQ(w.regs(R_ALPHA_1).back(), 0x0Au);
  }
  EXPECT_EQ(log.starting("mkdl: ").size(), 1u);

  // Outside the frame (the area map) the list keeps room for a FLUSH block, a header and the ret.
  StModel* m = s.model(h);
  // The model function is called directly, without the frame's culling, so the clip bits are set
  // by hand: the four sides and the near region.
  m->clip_bits = 0x1F;
  uint32_t* const start = DF_MkDL_GetBuffer();
  const uint32_t* end = DF_MkDL_Model(start, m, 0, 0);
  EXPECT_LE(end, start + 4 * (DLBufferSize / 16 - 17));
  // The half has 512 quadwords, so the end may be at most 512 - 17 = 495. The lower bound of 367
  // checks that the writer used the space and did not give up early.
  EXPECT_GT(end, start + 4 * (DLBufferSize / 16 - 17 - 128));
  expect_guard_intact();
}

TEST_F(MkDL, NoHalfSizeLetsTheFrameWritePastIt) {
  // Every writer of the frame meets the end of its half at every size from 16 quadwords up to the
  // whole list: background, clipped and camouflaged models, a mech with its texture, a character.
  Scene s;
  s.add(at(MODEL_KIND_MAP, 0, 200, MODEL_PFLAG_BACKGROUND));
  ModelDesc near = at(MODEL_KIND_MAP, 0, 5);
  near.objs.resize(2);
  s.add(near);
  ModelDesc opc = at(MODEL_KIND_OBJECT, 0, 6);
  opc.disp = MODEL_DISP_OPC;
  s.add(opc);
  s.add(at(MODEL_KIND_CHARACTER, 0, 150, MODEL_PFLAG_HAS_XLU));
  s.mech(0, at(MODEL_KIND_MECH, 0, 50));
  ModelDesc part = at(MODEL_KIND_PART, 0, 40);
  part.model_no = 3 << 10 | 5;
  s.part(MyLBW, 0, part);
  s.mech_texture(0);
  ASSERT_EQ(s.build(), 1);
  StgConf[STGCONF_SOFT_CLIP] = 1;
  RkOptFlag[0] = 1;
  DF_MkDL_Frame();
  // The length with ample room is the upper end of the sweep, which goes one quadword beyond it.
  const uint32_t whole = DLBufferLen;
  // Smaller halves carved out of the first: the bytes after the half are the guard.
  const uint32_t room = DLBufferSize;
  LogCapture quiet;
  for (uint32_t half = 256; half <= whole + 16; half += 16) {
    SCOPED_TRACE(half);
    // The globals are changed directly, without another build, so the scene stays the same at each
    // size. The check on room keeps both the small half and its guard inside the real first half.
    DLBufferSize = half;
    DLBuffer[1] = DLBuffer[0] + half;
    ASSERT_LE(2 * half, room);
    guard_half1();
    const dlw::Walk w = frame(s);
    ASSERT_TRUE(w.ok) << w.error;
    expect_guard_intact();
    // The effect callouts run only with their whole room left, so a half that just holds the
    // frame may leave them out.
    if (half >= whole) {
      EXPECT_LE(DLBufferLen, whole);
    }
  }
}

TEST_F(MkDL, ModelsWithoutAnyLightRecordAreDrawnUnlit) {
  Scene s;
  ModelDesc m = at(MODEL_KIND_MAP, 0, 100);
  m.body = false;
  s.add(m);
  ModelDesc c = at(MODEL_KIND_CHARACTER, 0, 120);
  c.body = false;
  s.add(c);
  ASSERT_EQ(s.build(), 1);
  LogCapture log;
  const dlw::Walk w = frame(s);
  ASSERT_TRUE(w.ok) << w.error;
  // A missing light record must not remove a model: both are drawn, in the usual far to near
  // order.
  EXPECT_EQ(calls_of(w, {"map", "chr"}), (Strings{"chr0/0", "map0/0"}));
  // Only the effect program's fog vector goes to address 12: no light record.
  for (const dlw::Event* e : w.unpacks(0x00C)) {
    EXPECT_GE(e->data_addr, gaddr(foga0));
    EXPECT_LT(e->data_addr, gaddr(foga0) + sizeof foga0);
  }
  // Two models lack a record, but only one message is given.
  EXPECT_EQ(log.starting("mkdl: ").size(), 1u);
}

// ---- kicked into the render queue ----

TEST_F(MkDL, FrameKickedIntoTheRenderQueueDecodesCleanly) {
  rq_fresh();
  Scene s;
  s.add(at(MODEL_KIND_MAP, 0, 100));
  s.add(at(MODEL_KIND_MAP, 0, 200, MODEL_PFLAG_BACKGROUND));
  ModelDesc opc = at(MODEL_KIND_OBJECT, 0, 120);
  opc.disp = MODEL_DISP_OPC;
  s.add(opc);
  s.mech(0, at(MODEL_KIND_MECH, 0, 50));
  s.mech_texture(0);
  s.views(2);
  ASSERT_EQ(s.build(), 1);
  RkOptFlag[0] = 1;
  DF_MkDL_Frame();
  // A walker without the scene's labels decodes the same chain from its raw addresses, which is
  // closer to what the render queue has to do.
  const dlw::Walk plain = dlw::Walker().walk(MapKickP);
  EXPECT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(plain.end, gaddr(MapKickP) + DLBufferLen);
  ::testing::internal::CaptureStderr();
  // The queue gets the address of the first tag and follows the chain on its own. It reports an
  // address it cannot resolve on stderr, so the output is captured around this call only.
  rq_dma_kick(yrbo_rq(), 1, 0x105, 0, 0, gaddr(MapKickP));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("bad address"), std::string::npos) << err;
}

}  // namespace
