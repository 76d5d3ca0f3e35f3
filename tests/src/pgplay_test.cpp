/*
 * Registers packs with the player manager and checks what PolygRegist and PolygProc leave in the
 * shared g_PgpMng. The fixture allocates the stage buffer before PolygInit and, after each test,
 * runs PolygInit again before Memm_Reset. Packs come from the builder, are damaged where needed,
 * and sit in guarded blocks.
 */
#include "src/main/pgplay.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lib/libc/libc.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_blocks.h"
#include "tests/support/pgb_builder.h"

namespace {

class PgPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
    PolygInit();
  }
  void TearDown() override {
    PolygInit();
    Memm_Reset();
  }
};

TEST_F(PgPlay, RegistWithoutPackCreatesThePlayerAndRestartsTheGenerator) {
  // Draw 513 after seed 0 is what the generator must give next. Reseeding with 99 first proves
  // that PolygRegist restarts the sequence.
  ps2_srand(0);
  for (int i = 0; i < 512; ++i) ps2_rand();
  const int want = ps2_rand();
  ps2_srand(99);
  ps2_rand();
  EXPECT_EQ(PolygRegist(nullptr, nullptr), nullptr);
  EXPECT_EQ(ps2_rand(), want);
  EXPECT_EQ(g_PgpMng.created, 1);
  EXPECT_EQ(g_PgpMng.state, 0u);
  EXPECT_EQ(g_PgpMng.model, 0xFF00);
  EXPECT_FLOAT_EQ(g_PgpMng.frame_ms, 16.666668f);
  EXPECT_EQ(g_PgpMng.pack.get(), nullptr);
  EXPECT_STREQ(g_PgpMng.player.name, "test");
  EXPECT_FLOAT_EQ(g_PgpMng.player.frame_ms, 16.666668f);
  EXPECT_EQ(g_PgpMng.player.work_size, PGP_WORK_SIZE);
  EXPECT_EQ(gaddr(g_PgpMng.player.work.get()) % 128, 0u);
}

TEST_F(PgPlay, RegisteredPackIdlesEveryFrame) {
  pgbfix::Cut c;
  mdlfix::Guarded g(pgbfix::pgb({c}), 32);
  // The block has 32 bytes behind the pack, so the result must be the pack's own end, not the
  // section's.
  EXPECT_EQ(PolygRegist(g.data(), g.end()), g.data() + g.size() - 32);
  EXPECT_EQ(g_PgpMng.pack.get(), g.data());
  for (int f = 0; f < 5; ++f) EXPECT_EQ(PolygProc(), 0);
}

TEST_F(PgPlay, PackSizeMustFitItsSection) {
  pgbfix::Bytes b = pgbfix::pgb({pgbfix::Cut{}});
  // One byte too many, far too few, and a size that wraps when added to a 32-bit address.
  for (uint32_t size : {uint32_t(b.size() + 1), 8u, 0xFFFFFFF0u}) {
    pgbfix::put32(b, 4, size);
    mdlfix::Guarded g(b);
    LogCapture log;
    EXPECT_EQ(PolygRegist(g.data(), g.end()), nullptr) << size;
    EXPECT_EQ(log.starting("pgplay: ").size(), 1u);
    EXPECT_EQ(g_PgpMng.pack.get(), nullptr);
  }
  mdlfix::Guarded tiny(pgbfix::Bytes(8, 0));
  LogCapture log;
  EXPECT_EQ(PGP_RegistPGBPack(&g_PgpMng, tiny.data(), tiny.end()), nullptr);
}

TEST_F(PgPlay, DeleteSfxFlag) {
  PGP_EnableDeleteSFX(1);
  EXPECT_EQ(s_bDeleteSFX, 1);
  PGP_EnableDeleteSFX(0);
  EXPECT_EQ(s_bDeleteSFX, 0);
}

TEST_F(PgPlay, StartAndPlaybackReachTheUnportedRoutines) {
  // EXPECT_EXIT runs the call in a child process, so the exit with code 70 does not end the test
  // program.
  EXPECT_EXIT(PolygStart(1, 0), ::testing::ExitedWithCode(70), "yrbo: reached PGP_SetPGBFile \\(src/main/pgplay\\)");
  PolygRegist(nullptr, nullptr);
  g_PgpMng.playing = 1;
  s_sortie.type = SORTIE_MISSION;
  EXPECT_EXIT(PolygProc(), ::testing::ExitedWithCode(70),
              "yrbo: reached __pgplay_PgpPolygProc \\(src/main/pgplay\\)");
  g_PgpMng.playing = 0;
}

}  // namespace
