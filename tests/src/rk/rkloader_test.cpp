// The mech part loader on synthetic discs: parameter blocks, the gathered body model, detail
// levels, painted texture variants, motion sets, built-in weapons and tank boosters, the texture
// copy's restore packets, spare weapon textures, and the failures of damaged files.
#include "src/rk/rkloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/rq/rq_gsmem.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/gfx/mdlfile.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/menu/emb.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rktune.h"
#include "src/sfx/eye.h"
#include "tests/support/game_env.h"
#include "tests/support/eye_model.h"
#include "tests/support/game_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/part_files.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/rq_records.h"
#include "tests/support/synthetic_mech.h"
#include "tests/support/tm2_builder.h"

namespace {

using partfix::Bytes;

// Texture k of the body part image left in the read buffer (the last body file unpacked) and its
// 256 palette words.
std::vector<uint32_t> image_palette(int k) {
  const uint8_t* img = g_pbufRead;
  uint32_t list, rec, pal;
  std::memcpy(&list, img + 8 + 4 * 4, 4);  // entry 4: the texture list
  EXPECT_EQ(img[200 + 4], 37);
  std::memcpy(&rec, img + list + 16 + 16 * k, 4);
  std::memcpy(&pal, img + list + rec + 4, 4);
  std::vector<uint32_t> w(256);
  std::memcpy(w.data(), img + list + rec + 32 + pal, 1024);
  return w;
}
std::vector<uint32_t> file_palette(int pos, int k) {
  const std::string p = tm2_palette(partfix::synthetic_body_tm2(pos, k));
  std::vector<uint32_t> w(256);
  std::memcpy(w.data(), p.data(), 1024);
  return w;
}

class RkLoader : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    rq_fresh();
    layout();
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
    for (int k = 0; k < SORTIE_SLOTS; ++k) s_sortie.assembly[k] = &g_nextstage.assembly[k];
    SynthAssembly a;
    synth_assembly(&a);
    std::memcpy(&g_nextstage.assembly[0], a.record, sizeof a.record);
    partfix::synthetic_part_params(&want_);
  }
  void TearDown() override {
    NowPlayerNum = 0;
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
    GameKernelTest::TearDown();
  }
  static void layout() {
    ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
    NowPlayerNum = 4;
    for (int m = 0; m < 4; ++m) RkCtrl_Init(m);
    RkLoader_Init();
    RkLoader_AllocRkBuffer();
  }
  // A disc with these files changed, laid out afresh.
  void disc(const NumberedFiles& changed) {
    open_game_disc(changed);
    layout();
  }
  int load(int mech = 0, int detail = 1) { return RkLoader_LoadAndSetup(g_pbufRk[mech], -1, mech, detail); }
  uint8_t* asm_bytes(int m = 0) { return reinterpret_cast<uint8_t*>(&g_nextstage.assembly[m]); }
  RkPlayerParamSt* params(int m = 0) { return RkInst_GetAllPartsParam(&g_rk[m]); }
  RkPlayerParamSt want_;
};

TEST_F(RkLoader, PartKindTable) {
  const RkPartKindSt& end = s_partKindTable[RK_PART_KINDS];
  EXPECT_EQ(end.category, 256);
  EXPECT_EQ(end.file_base, 256);
  EXPECT_EQ(end.size, 256);
  // Every row's block lies where the parameter record puts that position.
  for (int r = 0; r < RK_PART_KINDS; ++r) {
    auto* base = reinterpret_cast<uint8_t*>(&want_);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(RkAsm_PartBlock(&want_, r)) - base, s_partKindTable[r].offset) << r;
  }
  EXPECT_EQ(s_partKindTable[11].model_slot, 8);
  EXPECT_EQ(s_partKindTable[15].file_base, 63400);
  EXPECT_EQ(RkLoader_PartKind(16), nullptr);
}

TEST_F(RkLoader, LoadsTheSyntheticAssemblyInBothDetailLevels) {
  for (int detail : {1, 0}) {
    SCOPED_TRACE(detail);
    layout();
    ASSERT_EQ(load(0, detail), 1);
    // Parameter blocks at their offsets: from part files and from the parameter-only files.
    for (int pos = 0; pos < 14; ++pos) {
      const RkPartKindSt& k = s_partKindTable[pos];
      EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(params()) + k.offset,
                            reinterpret_cast<uint8_t*>(&want_) + k.offset, size_t(k.size)), 0) << pos;
    }
    // The four body parts in one model, core, head, arms, legs, with one packet area whose
    // packets follow each other.
    StModel& body = MyRK[0];
    ASSERT_EQ(body.obj_num, 4);
    ASSERT_NE(body.motion_table.get(), nullptr);
    const int verts = detail ? 4 : 3;
    const float tags[4] = {1, 0, 2, 3};
    for (int o = 0; o < 4; ++o) {
      const uint8_t* p = body.obj_table.get()[o].packet;
      EXPECT_EQ(p, body.packet.get() + o * (176 + 64 * verts)) << o;
      float red;
      std::memcpy(&red, p + 160 + 48, 4);
      EXPECT_EQ(red, tags[o]) << o;
    }
    EXPECT_GE(body.packet.get(), g_pbufRk[0]);
    EXPECT_LT(body.packet.get(), g_pbufRk[0] + RK_MODEL_BUFFER_BYTES);
    // Parts in their own slots.
    EXPECT_EQ(MyBST[0].model_no, 4005);
    EXPECT_EQ(MyBST[0].obj_num, 1);
    EXPECT_EQ(MyRHW[0].model_no, 11013);
    EXPECT_EQ(MyLBW[0].model_no, 10012);
    EXPECT_EQ(MyREX[0].model_no, 9010);
    EXPECT_EQ(MyINS[0].model_no, 8009);
    EXPECT_EQ(MyRSW[0].obj_num, 0);  // no spares
    // Effect sets under the model slots.
    RkPartsResSt* res = RkCtrl_GetPartsRes(&g_rk[0]);
    const uint8_t* w = RkPtsRes_GetWeaponPtr(res, 5, 0);
    ASSERT_NE(w, nullptr);
    float range;
    std::memcpy(&range, w + 88, 4);
    EXPECT_EQ(range, 112.0f);
    EXPECT_NE(RkPtsRes_GetMagicPtr(res, 4, 1), nullptr);
    EXPECT_EQ(RkPtsRes_GetSfxCombHead(res, 11), nullptr);
  }
}

// Each case keeps the body parts up to `last` (in the core, head, arms, legs order), so that the
// last one's unpacked image stays in the read buffer with its painted palettes.
TEST_F(RkLoader, PaintedTextureVariantsWithRebuiltPalettes) {
  struct Case {
    const char* what;
    int last;                  // part position whose image stays
    uint8_t variant[5];        // the paint records' variant bytes
    std::vector<int> painted;  // texture entries painted, with
    std::vector<int> record;   // the paint record of each
  };
  const Case cases[] = {
      {"core", 1, {0, 1, 0, 0, 0}, {1}, {1}},
      {"head", 0, {2, 0, 0, 0, 0}, {2}, {0}},
      {"head, crafted variant 255", 0, {255, 0, 0, 0, 0}, {0}, {0}},
      {"arms", 2, {0, 0, 0, 1, 0}, {4, 5, 2, 3}, {3, 3, 2, 2}},
      {"legs", 3, {0, 0, 0, 0, 1}, {2, 3}, {4, 4}},
  };
  const int order[4] = {1, 0, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disc({{partfix::SYNTH_EMPTY_MOTION_FILE, partfix::motion_file(partfix::SYNTH_BODY_NODES)}});
    SynthAssembly a;
    synth_assembly(&a);
    std::memcpy(&g_nextstage.assembly[0], a.record, sizeof a.record);
    uint16_t* parts = g_nextstage.assembly[0].parts;
    for (int pos = 4; pos < 16; ++pos) parts[pos] = 0;
    bool keep = true;
    for (int i = 0; i < 4; ++i) {
      if (!keep) parts[order[i]] = 0;
      if (order[i] == c.last) keep = false;
    }
    uint8_t* paint = asm_bytes() + ASM_RECORD_PAINT;
    for (int r = 0; r < 5; ++r) {
      for (int k = 0; k < 15; ++k) paint[16 * r + k] = uint8_t(10 * r + k);
      paint[16 * r + 15] = c.variant[r];
    }
    LogCapture log;
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(log.starting("rkloader: part file 60401: texture variant entry 255").size(),
              c.variant[0] == 255 ? 1u : 0u);
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(k);
      const std::vector<uint32_t> got = image_palette(k), file = file_palette(c.last, k);
      const auto at = std::find(c.painted.begin(), c.painted.end(), k);
      if (at == c.painted.end()) {
        EXPECT_EQ(got, file);  // not taken: as in the file
        continue;
      }
      const uint8_t* rec = paint + 16 * c.record[size_t(at - c.painted.begin())];
      for (int i = 250; i < 256; ++i) EXPECT_EQ(got[size_t(GRkUtil_ClutIndex(i))], file[size_t(GRkUtil_ClutIndex(i))]);
      // Entry 0 the grey, entry 32 of ramp c the paint colour c + 30; alpha 128 throughout.
      for (int col = 0; col < 5; ++col) {
        const uint8_t* rgb = rec + 3 * col;
        EXPECT_EQ(got[size_t(GRkUtil_ClutIndex(50 * col))], 0x80030303u);
        EXPECT_EQ(got[size_t(GRkUtil_ClutIndex(50 * col + 32))],
                  0x80000000u | uint32_t(uint8_t(rgb[2] + 30)) << 16 | uint32_t(uint8_t(rgb[1] + 30)) << 8 |
                      uint8_t(rgb[0] + 30))
            << col;
      }
    }
  }
}

TEST_F(RkLoader, AnimationSetByCoreArmsAndLegs) {
  struct Case {
    uint8_t core, arms, legs;
    int id;
  };
  const Case cases[] = {{0, 0, 0, 1},   {1, 0, 1, 26},  {4, 0, 3, 51},  {2, 1, 9, 12}, {0, 3, 7, 21},
                        {4, 3, 11, 70}, {1, 8, 13, 31}, {0, 0, 15, 8},  {0, 2, 5, 1}};
  for (const Case& c : cases) {
    RkPlayerParamSt p{};
    p.core.b.c.kind = c.core;
    p.arms.b.c.kind = c.arms;
    p.legs.b.c.kind = c.legs;
    EXPECT_EQ(RkLoader_GetAnimIdFromCoreArmLeg(&p), c.id) << int(c.core) << " " << int(c.arms) << " " << int(c.legs);
  }
}

TEST_F(RkLoader, WeaponArmsClearTheArmWeaponsAndTankLegsTakeBoosterOne) {
  RkPlayerParamSt p = want_;
  p.arms.b.c.kind = 1;  // weapon arms: set 2 + 8
  p.legs.b.c.kind = 3;  // tank: set 3 + 8
  std::vector<partfix::Entry> booster = partfix::synthetic_part_entries(4, want_);
  disc({{partfix::file_base(2) + 3, partfix::synthetic_part_file(2, p)},
        {partfix::file_base(3) + 4, partfix::synthetic_part_file(3, p)},
        {60011, partfix::motion_file(partfix::SYNTH_BODY_NODES)},
        {partfix::file_base(4) + 1, partfix::part_file(partfix::part_image(booster))}});
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(MyRK[0].obj_num, 4);
  EXPECT_EQ(g_nextstage.assembly[0].parts[12], 0);
  EXPECT_EQ(g_nextstage.assembly[0].parts[13], 0);
  EXPECT_EQ(MyRHW[0].obj_num, 0);
  EXPECT_EQ(MyLHW[0].obj_num, 0);
  EXPECT_EQ(MyBST[0].model_no, 4001);
  EXPECT_EQ(MyBST[0].obj_num, 1);
}

TEST_F(RkLoader, RestorePacketsAndSpareWeaponTextures) {
  ASSERT_EQ(load(1), 1);
  uint8_t* tex = g_prktex[1];
  ASSERT_EQ(tex, g_pbufRk[1] + RK_MODEL_BUFFER_BYTES);
  struct Want {
    int slot, source, gs, lines;
  };
  const Want want[] = {{0, 0, 5376, 832},  {9, 992, 6368, 32}, {1, 928, 6304, 32}, {2, 960, 6336, 32},
                       {3, 864, 6240, 32}, {4, 896, 6272, 32}, {5, 832, 6208, 32}, {6, 832, 6208, 32}};
  for (const Want& w : want) {
    SCOPED_TRACE(w.slot);
    const uint8_t* p = tex + RK_TEX_PACKETS + RK_TEX_PACKET_BYTES * w.slot;
    uint64_t bitbltbuf, trxreg;
    uint32_t ref[2];
    // cnt tag, VIF, GIF tag, BITBLTBUF, TRXPOS, TRXREG, TRXDIR, image tag, ref tag, ret tag.
    std::memcpy(&bitbltbuf, p + 48, 8);
    std::memcpy(&trxreg, p + 80, 8);
    std::memcpy(ref, p + 128, 8);
    EXPECT_EQ((bitbltbuf >> 32) & 0x3FFF, uint64_t(1024 + w.gs));  // mech 1: + 1024
    EXPECT_EQ(trxreg & 0xFFF, 64u);
    EXPECT_EQ((trxreg >> 32) & 0xFFF, uint64_t(w.lines));
    EXPECT_EQ(ref[0] & 0xFFFF, uint32_t(64 * w.lines / 4));
    EXPECT_EQ(ref[1], gptr<uint8_t>(tex + 256 * w.source).addr);
    uint32_t ret;
    std::memcpy(&ret, p + 144, 4);
    EXPECT_EQ((ret >> 28) & 7, 6u);  // the list ends with a ret tag
  }

  // The spare's image and palette lines over the arm weapon of its side.
  for (int i = 0; i < RK_TEXTURE_BUFFER_BYTES; ++i) tex[i] = uint8_t(i * 7 / 256);
  const std::vector<uint8_t> before(tex, tex + RK_TEXTURE_BUFFER_BYTES);
  RkLoader_ChangeIntoSpareWepTexture(1, 11);
  RkLoader_ChangeIntoSpareWepTexture(1, 16);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), tex));
  EXPECT_EQ(g_isSwTexTransR[1] + g_isSwTexTransL[1], 0);
  RkLoader_ChangeIntoSpareWepTexture(1, 14);
  EXPECT_EQ(std::memcmp(tex + 256 * 928, before.data() + 256 * 864, 8192), 0);
  EXPECT_EQ(std::memcmp(tex + RK_TEX_PALETTE_COPY + 256 * 8, before.data() + RK_TEX_PALETTE_COPY + 256 * 16, 1024), 0);
  EXPECT_EQ(std::memcmp(tex + 256 * 960, before.data() + 256 * 960, 8192), 0);  // the left stays
  EXPECT_EQ(g_isSwTexTransR[1], 1);
  EXPECT_EQ(g_isSwTexTransL[1], 0);
  s_sortie.type = SORTIE_SINGLE;  // single-mech play: the copy changes, no re-upload flag
  RkLoader_ChangeIntoSpareWepTexture(1, 13);
  EXPECT_EQ(std::memcmp(tex + 256 * 960, before.data() + 256 * 896, 8192), 0);
  EXPECT_EQ(g_isSwTexTransL[1], 0);
}

// The frame's uploads played into a plain model of GS memory (the 8-bit and 32-bit ones the loader
// sends).
struct Upload {
  uint32_t bp, bw, psm, x, y, w, h;
  std::vector<uint32_t> pixels;
};
std::vector<Upload> frame_uploads() {
  std::vector<Upload> out;
  for (const RqUploadRecord& r : rq_upload_records()) {
    const uint64_t* f = r.f;
    Upload u{uint32_t(f[0]), uint32_t(f[1]), uint32_t(f[2]), uint32_t(f[3]), uint32_t(f[4]), uint32_t(f[5]),
             uint32_t(f[6]), {}};
    const size_t n = size_t(u.w) * u.h, bytes = u.psm == PSMT8 ? 1 : 4;
    if ((u.psm != PSMT8 && u.psm != PSMCT32) || f[9] < n * bytes) continue;
    u.pixels.resize(n);
    for (size_t k = 0; k < n; ++k) {
      if (bytes == 1) u.pixels[k] = r.data[k];
      else std::memcpy(&u.pixels[k], r.data + 4 * k, 4);
    }
    out.push_back(std::move(u));
  }
  return out;
}

// A drawn emblem as the menus leave it (the player's image and its small image); the mech's
// texture copy, its image and palette areas as the loader reads them back, holds the small
// emblem's pixels and palette where the mech's models find them.
TEST_F(RkLoader, TheMechsTextureHoldsItsEmblem) {
  for (int mech : {0, 1}) {
    SCOPED_TRACE(mech);
    layout();
    rq_fresh();
    std::vector<uint8_t> pixels(EMBLEM_PIXEL_BYTES), palette(EMBLEM_PALETTE_BYTES);
    for (int i = 0; i < EMBLEM_PIXEL_BYTES; ++i) pixels[size_t(i)] = uint8_t((i % 128) * 3 + (i / 128) * 7 + mech);
    for (int i = 0; i < EMBLEM_PALETTE_BYTES; ++i) palette[size_t(i)] = uint8_t(i * 5 + 1);
    DF_EMB_Init(EmblemTM2[mech], EmblemSTM2[mech]);
    DF_EMB_MakeTm2(EmblemTM2[mech], pixels.data(), palette.data());
    DF_EMB_MakeSmallEmblem(EmblemSTM2[mech], EmblemTM2[mech]);
    ASSERT_EQ(load(mech), 1);

    std::vector<uint8_t> gs(RQS_MEM_BYTES, 0), back(RQS_MEM_BYTES, 0);
    const Upload* image = nullptr;
    const Upload* clut = nullptr;
    const std::vector<Upload> ups = frame_uploads();
    for (const Upload& u : ups) {
      rqs_write_rect(gs.data(), u.psm, u.bp, u.bw, int32_t(u.x), int32_t(u.y), int32_t(u.w), int32_t(u.h),
                     u.pixels.data(), int32_t(u.w), nullptr, nullptr);
      // The last 64 x 64 8-bit image and the palette sent right after it.
      if (u.psm == PSMT8 && u.w == 64 && u.h == 64) image = &u, clut = nullptr;
      else if (u.psm == PSMCT32 && u.w == 16 && u.h == 16 && image && !clut) clut = &u;
    }
    ASSERT_NE(image, nullptr) << "the emblem was uploaded";
    ASSERT_NE(clut, nullptr);
    // The two readbacks of the texture copy, put back into an empty memory.
    const uint32_t c = uint32_t(mech) * 1024;
    std::vector<uint32_t> area(64 * 1024), lines(64 * 32);
    rqs_read_rect(gs.data(), PSMCT32, RK_TEX_GS_BASE + c, 1, 0, 0, 64, 1024, area.data(), 64);
    rqs_read_rect(gs.data(), PSMCT32, RK_TEX_PALETTE_GS + 32 * uint32_t(mech), 1, 0, 0, 64, 32, lines.data(), 64);
    rqs_write_rect(back.data(), PSMCT32, RK_TEX_GS_BASE + c, 1, 0, 0, 64, 1024, area.data(), 64, nullptr, nullptr);
    rqs_write_rect(back.data(), PSMCT32, RK_TEX_PALETTE_GS + 32 * uint32_t(mech), 1, 0, 0, 64, 32, lines.data(), 64,
                   nullptr, nullptr);
    std::vector<uint32_t> got(64 * 64), got_clut(256);
    rqs_read_rect(back.data(), PSMT8, image->bp, image->bw, 0, 0, 64, 64, got.data(), 64);
    rqs_read_rect(back.data(), PSMCT32, clut->bp, 1, 0, 0, 16, 16, got_clut.data(), 16);
    const uint8_t* small = EmblemSTM2[mech];
    for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(got[size_t(i)], small[EMBLEM_HEADER_BYTES + i]) << i;
    for (int i = 0; i < 256; ++i) {
      uint32_t want;
      std::memcpy(&want, small + EMBLEM_HEADER_BYTES + EMBLEM_SMALL_PIXEL_BYTES + 4 * i, 4);
      ASSERT_EQ(got_clut[size_t(i)], want) << i;
    }
    // The drawn picture's pixel (2x, 2y) is the small emblem's (x, y).
    EXPECT_EQ(got[size_t(5 * 64 + 9)], pixels[size_t(10 * 128 + 18)]);
  }
}

TEST_F(RkLoader, PartsViewMaskCoversTheBoosterModel) {
  ASSERT_EQ(load(), 1);
  RkCtrl_SetPartsViewMask(0, 2, 0x4);
  EXPECT_EQ(MyBST[0].objects.get()[0].draw_mask, 0x4);
  RkCtrl_SetPartsViewMask(4, 2, 0x4);  // no such mech: nothing
}

TEST_F(RkLoader, MonoEyeDataIsCheckedBeforeTheHeadGetsItsGlow) {
  alignas(16) eyefix::EyeModel eye;
  eyefix::model(eye, 0, 0);
  const Bytes model(eye.bytes, eye.bytes + sizeof eye.bytes);
  Bytes bad_model = model;
  bad_model[eyefix::STRIP_AT + 32 + 16 * 2] = 3;  // a vertex index past the table
  Bytes tex(0x20 + 32 + 64, 0);
  tex[4] = 32;                                     // 8 x 8 texels, 4-bit
  tex[0x10 + 3] = 3 << 2 | 3 << 6;
  Bytes bad_tex = tex;
  bad_tex[4] = 200;                                // an image larger than the record
  const int head = partfix::file_base(0) + 1;
  auto file = [&](const Bytes& m, const Bytes& t) {
    std::vector<partfix::Entry> e = partfix::synthetic_part_entries(0, want_);
    e.push_back({35, m});
    e.push_back({36, t});
    return partfix::part_file(partfix::part_image(e));
  };
  struct Case {
    const char* what;
    Bytes m, t;
    bool glow;
  };
  const Case cases[] = {{"whole", model, tex, true}, {"damaged model", bad_model, tex, false},
                        {"damaged texture", model, bad_tex, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disc({{head, file(c.m, c.t)}});
    LogCapture log;
    ASSERT_EQ(load(), 1);
    RkPartsResSt* res = RkCtrl_GetPartsRes(&g_rk[0]);
    EXPECT_EQ(RkPtsRes_GetMonoeyeTp2(res) != nullptr, c.glow);
    EXPECT_EQ(RkPtsRes_GetMonoeyeTm2(res) != nullptr, c.glow);
    EXPECT_EQ(log.starting("rkloader: part file " + std::to_string(head) + ": mono-eye entry").size(), c.glow ? 0u : 1u);
  }
}

TEST_F(RkLoader, DamagedFilesFailTheLoadWithALine) {
  RkPlayerParamSt p = want_;
  const int core = partfix::file_base(1) + 2;
  auto with = [&](int pos, const std::function<void(std::vector<partfix::Entry>&)>& edit) {
    std::vector<partfix::Entry> e = partfix::synthetic_part_entries(pos, p);
    edit(e);
    return partfix::part_file(partfix::part_image(e));
  };
  // A container that declares one byte more than 1 MiB.
  const std::string over_mib = std::string(32, '\0') + tqlzss_stored(std::string(4096, 'x'), 0x100001);
  std::string damaged_dir = with(1, [](std::vector<partfix::Entry>&) {});
  {
    const uint32_t far = 0x7000000;
    std::memcpy(&damaged_dir[32 + 12 + 8], &far, 4);  // entry 0's offset
  }
  const std::string fat = std::string(210000, 'p');
  auto padded = [&](int pos) {
    return with(pos, [&](std::vector<partfix::Entry>& e) { e.push_back({38, Bytes(fat.begin(), fat.end())}); });
  };
  const std::string chunk_outside = with(1, [](std::vector<partfix::Entry>& e) {
    const uint32_t off = 0x10000;
    std::memcpy(e[1].data.data() + 8, &off, 4);  // the spell table
  });
  struct Case {
    const char* what;
    NumberedFiles files;
    const char* line;
  };
  const Case cases[] = {
      {"a missing file", {{core, ""}}, "rkloader: file 60102 could not be read"},
      {"a file over 1 MiB", {{core, over_mib}}, "rkloader: part file 60102 unpacks to more than 1 MiB"},
      {"four body files beyond the special buffer",
       {{core, padded(1)}, {60401, padded(0)}, {60703, padded(2)}, {61004, padded(3)}},
       "rkloader: file 61004 ("},
      {"a damaged directory", {{core, damaged_dir}}, "rkloader: part file 60102: directory entry 0"},
      {"a chunk offset outside", {{core, chunk_outside}}, "rkloader: part file 60102: effect set refused"},
      {"a short parameter-only file", {{partfix::file_base(6) + 7, "short"}}, "rkloader: part file 61907 is shorter"},
      {"a missing motion file", {{partfix::SYNTH_MOTION_FILE, ""}}, "rkloader: file 60002 could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disc(c.files);
    LogCapture log;
    EXPECT_EQ(load(), 0);
    std::string all;
    for (const std::string& l : log.lines()) all += l + "\n";
    EXPECT_EQ(log.starting(c.line).size(), 1u) << all;
    EXPECT_EQ(Memm_GetSpecialReadBuffer(RK_SPECIAL_READ_BYTES) != nullptr, true);  // released again
    Memm_ReleaseSpecialReadBuffer();
  }
  // A part of another category in its position is refused before anything is read.
  disc({});
  g_nextstage.assembly[0].parts[1] = 2002;
  LogCapture log;
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(log.starting("rkloader: assembly position 1 holds part 2002").size(), 1u);
}

}  // namespace
