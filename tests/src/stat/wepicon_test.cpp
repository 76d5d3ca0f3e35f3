// The weapon panel against the sprites it leaves in the frame, and the weapon name and icon
// manager against its tables and the GS transfers it sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/gfx/libgs.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/rk/rkwep.h"
#include "src/stat/cmdlist.h"
#include "src/stat/gauge.h"
#include "src/stat/numdraw.h"
#include "src/stat/wepicon.h"
#include "tests/support/hud_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/rk_rig.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/rq_records.h"

namespace {

// Number glyph i of style s at u = 16 i, v = 32 s.
void number_font() {
  for (int s = 0; s < 16; ++s)
    for (int i = 0; i < 16; ++i) {
      int32_t* g = s_tblNumStrToUvwh__S__src_stat_numdraw[s][i];
      g[0] = 16 * i, g[1] = 32 * s, g[2] = 8, g[3] = 10;
    }
}

alignas(16) _weapon_st g_wep[4];

// One sprite, as "x y u v w h" for readable failures.
std::string at(int x, int y, int u, int v, int w, int h) {
  return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(u) + " " + std::to_string(v) + " " +
         std::to_string(w) + " " + std::to_string(h);
}
std::vector<std::string> placed() {
  std::vector<std::string> out;
  for (const HudSprite& s : hud_sprites()) out.push_back(at(s.x, s.y, s.u, s.v, s.w(), s.h()));
  return out;
}
bool has(const std::vector<std::string>& all, const std::string& one) {
  return std::find(all.begin(), all.end(), one) != all.end();
}
// A number glyph: digit d of style s.
std::string glyph(int x, int y, int d, int s) { return at(x, y, 16 * d, 32 * s, 8, 10); }
int count_style(const std::vector<std::string>& all, int style) {
  int n = 0;
  for (const HudSprite& s : hud_sprites()) n += s.v == 32 * style && s.h() == 10;
  (void)all;
  return n;
}

// The mech's models are handed to game code: they live below 2 GB, not in the fixture.
RkRig rig;

class WeaponPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    GS_ListReset();
    GSX_SetWindowSize(0, 0, 4, 4);
    NumDraw_Reset();
    number_font();
    for (int i = 0; i < 16; ++i) STA2_TEXTURE[i] = 0x1000 + uint64_t(i);
    for (int i = 0; i < 20; ++i)
      for (int c = 0; c < 4; ++c) STA2_RGBA[i][c] = 4 * i + c;
    rig.init(0);
    RkPlayerSt* m = rig.m;
    // Three weapons: kinds 4, 2 and 0, the last endless; the third slot is current.
    const uint8_t kinds[4] = {4, 2, 0, 5};
    const uint16_t ammo[4] = {10, 0, 9999, 0};
    for (int k = 0; k < 4; ++k) {
      g_wep[k] = _weapon_st{};
      g_wep[k].position = kinds[k];
      g_wep[k].ammo = ammo[k];
      g_wep[k].magazine = 200;
      m->weapon[k].params = &g_wep[k];
    }
    m->asmp.weapon_count = 3;
    m->weapon_sel[WEP_SEL_SELECTED] = 2;
    m->weapon_sel[WEP_SEL_SECOND] = WEP_NO_SLOT;
    m->asmp.left_hand_kind = 4;
    std::memset(ginfo, 0, sizeof ginfo);
    ginfo[0].mech = 0;
    ginfo[0].extCount = -2;
    const int32_t main[4] = {10, 20, 30, 128}, ext[4] = {1, 2, 3, 4};
    std::memcpy(ginfo[0].mainColor, main, sizeof main);
    std::memcpy(ginfo[0].extColor, ext, sizeof ext);
  }
  void TearDown() override {
    GS_ListReset();
    NumDraw_Reset();
    std::memset(ginfo, 0, sizeof ginfo);
  }
};

TEST_F(WeaponPanel, SingleViewBlocksAndCompactList) {
  DF_DrawWeapon(&ginfo[0], 0, 0);
  const auto s = placed();
  // Current weapon: kind 0, endless: the big glyph and the two small ones, the endless sprite
  // and no ":" or numbers.
  EXPECT_TRUE(has(s, glyph(416, 20, 0, 8)));
  EXPECT_TRUE(has(s, glyph(352, 0, 0, 7)));
  EXPECT_TRUE(has(s, glyph(366, 9, 0, 5)));
  EXPECT_TRUE(has(s, at(440, 10, 160, 68, 58, 8)));
  EXPECT_FALSE(has(s, glyph(452, 10, 10, 4)));
  // The compact list after 54 rows: slots 3 (empty, skipped) and 0 (kind 4 shown as 1, "0010"),
  // then slot 1 is not reached (count - 1 = 2 slots after the current one).
  EXPECT_TRUE(has(s, glyph(410, 54, 1, 5)));
  EXPECT_TRUE(has(s, glyph(461, 55, 0, 4)));
  EXPECT_TRUE(has(s, glyph(461 + 18, 55, 1, 4)));  // "0010", 9 apart
  EXPECT_EQ(count_style(s, 5), 2);  // the current weapon's small glyph and one list row
  // No extension: nothing at the extension sprite.
  for (const HudSprite& p : hud_sprites()) EXPECT_FALSE(p.u == 82 && p.v == 76);
}

TEST_F(WeaponPanel, CompactListWrapsAndSkipsTheInsideWeaponInAnalogMode) {
  struct Case {
    const char* what;
    bool analog;
    uint8_t kind1;
    std::vector<std::string> want, absent;
  };
  rig.analog(true);
  const Case cases[] = {
      // Current slot 2 of four weapons: the list shows slots 3, 0 and 1 (kind 6 shows 0).
      {"digital", false, 2, {glyph(410, 54, 0, 5), glyph(410, 66, 1, 5), glyph(410, 78, 2, 5)}, {}},
      // Analog slot 1 (kind 3) gets the first block: everything below moves 26 rows, and kind 3
      // stays out of the list.
      {"analog", true, 3, {glyph(352, 0, 3, 7), glyph(366, 9, 3, 5), glyph(352, 26, 0, 7)}, {glyph(410, 104, 3, 5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rq_fresh();
    rig.analog(c.analog);
    g_wep[1].position = c.kind1;
    g_wep[3].position = 6;
    g_wep[3].ammo = 3;
    rig.m->asmp.weapon_count = 4;
    rig.m->weapon_sel[WEP_SEL_SECOND] = c.analog ? 1 : WEP_NO_SLOT;
    DF_DrawWeapon(&ginfo[0], 0, 0);
    const auto s = placed();
    for (const std::string& w : c.want) EXPECT_TRUE(has(s, w)) << w;
    for (const std::string& w : c.absent) EXPECT_FALSE(has(s, w)) << w;
  }
  // Analog: list rows are slots 3 and 0 only (slot 1 is the inside weapon).
  int rows = 0;
  for (const HudSprite& p : hud_sprites()) rows += p.x == 410 && p.v == 32 * 5;
  EXPECT_EQ(rows, 2);
}

TEST_F(WeaponPanel, ExtensionCountPlacesAndTheLeftHand) {
  struct Case {
    int16_t count;
    bool sprite, right, number;
  } cases[] = {{-2, false, false, false}, {-1, true, true, false}, {12, true, false, true}, {9999, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    rq_fresh();
    ginfo[0].extCount = c.count;
    DF_DrawWeapon(&ginfo[0], 0, 0);
    const auto s = placed();
    // Rows: current 54, list one row (slot 0): 66.
    EXPECT_EQ(has(s, at(424, 70, 82, 76, 74, 10)), c.sprite && c.right);
    EXPECT_EQ(has(s, at(396, 70, 82, 76, 74, 10)), c.sprite && !c.right);
    EXPECT_EQ(has(s, glyph(470 + 18, 71, 2, 4)), c.number);
  }
  // A left gun: "4", its sprite and its ammunition; the blocks below move 26 rows.
  rq_fresh();
  ginfo[0].extCount = -2;
  rig.m->asmp.left_hand_kind = 3;
  DF_DrawWeapon(&ginfo[0], 0, 0);
  auto s = placed();
  EXPECT_TRUE(has(s, glyph(352, 26, 0, 7))) << "current weapon below the left hand";
}

TEST_F(WeaponPanel, SplitScreenColumnsAndTextures) {
  ginfo[0].extCount = -1;
  DF_DrawWeapon_Split(&ginfo[0], 106, 60);
  const auto s = placed();
  // First pass: the glyph column at x; second: style 6 at x + 37 and the rest.
  EXPECT_TRUE(has(s, glyph(106, 60, 0, 7)));
  EXPECT_TRUE(has(s, glyph(106 + 37, 69, 0, 6)));
  EXPECT_TRUE(has(s, at(106 + 88, 70, 160, 68, 58, 8)));
  // The current block is 21 high; the list row at 81, the extension at 21 + 12 + 2.
  EXPECT_TRUE(has(s, glyph(106 + 81, 81, 1, 5)));
  EXPECT_TRUE(has(s, at(106 + 72, 60 + 35, 82, 76, 74, 10)));
  EXPECT_FALSE(has(s, glyph(416, 80, 0, 8)));
  // Head maker 0: both passes use entry 8 for mech 0; the last texture set is entry 8.
  EXPECT_EQ(yrbo_rq()->gs_ctx[0].tex0, STA2_TEXTURE[8]);
  // An empty current weapon still takes its 21 rows.
  rq_fresh();
  g_wep[2].position = 5;
  DF_DrawWeapon_Split(&ginfo[0], 106, 60);
  EXPECT_TRUE(has(placed(), glyph(106 + 81, 81, 1, 5)));
}

// ---- names and icons ----

alignas(16) uint8_t g_part[64][16 + WEPICON_IMAGE_BYTES + WEPICON_NAME_BYTES];

uint8_t* part(int k, int nameId, int iconId, const char* name, int imageOffset = 16) {
  uint8_t* p = g_part[k];
  std::memset(p, k + 1, sizeof g_part[k]);
  WepIconDataSt d{uint8_t(nameId), 0, int16_t(iconId), imageOffset, 16 + WEPICON_IMAGE_BYTES};
  std::memcpy(p, &d, sizeof d);
  std::memset(p + d.nameOffset, 'Z', WEPICON_NAME_BYTES);  // not terminated
  std::memcpy(p + d.nameOffset, name, std::strlen(name));
  return p;
}

using Copy = RqCopyRecord;
std::vector<Copy> copies() { return rq_copy_records(); }

class WeaponNames : public ::testing::Test {
 protected:
  void SetUp() override {
    Memm_InitGeneralBuffer();
    rq_fresh();
    GS_ListReset();
    NumDraw_Reset();
    hud_text_font();
    WEPICON_Create();
    rig.init(0);
    ViewNum = 1;
    ViewCamID[0] = 0;
  }
  void TearDown() override {
    WEPICON_Destroy();
    NumDraw_Reset();
    ViewNum = 0;
  }
  WepIconMngSt& mng() { return *s_mng_p; }
};

TEST_F(WeaponNames, StoredOncePerIdAndRefusedBeyondTheirRoom) {
  EXPECT_EQ(WEPICON_CreateIcon(part(0, 7, 20, "RIFLE")), 7);
  EXPECT_EQ(WEPICON_CreateIcon(part(1, 7, 20, "OTHER")), 7);
  EXPECT_EQ(mng().nameCount, 1);
  EXPECT_EQ(mng().iconCount, 1);
  EXPECT_EQ(mng().nameSlot.get()[7], 1);
  EXPECT_EQ(mng().iconSlot.get()[20], 1);
  const char* name = reinterpret_cast<const char*>(mng().nameBuf.get());
  EXPECT_EQ(std::string(name, 5), "RIFLE");
  EXPECT_EQ(name[WEPICON_NAME_BYTES - 1], 0);
  EXPECT_EQ(mng().iconBuf.get()[0], 1);  // the first part's image bytes
  // Refusals, one line each: icon id 300, name id 140; a part without image stores its name only.
  LogCapture log;
  WEPICON_CreateIcon(part(2, 8, 300, "A"));
  WEPICON_CreateIcon(part(3, 140, 21, "B"));
  WEPICON_CreateIcon(part(4, 9, 22, "C", -1));
  EXPECT_EQ(log.starting("stat: ").size(), 2u);
  EXPECT_EQ(mng().nameCount, 3);   // 7, 8, 9
  EXPECT_EQ(mng().iconCount, 2);   // 20, 21
  EXPECT_EQ(mng().iconSlot.get()[22], 0);
  // Up to 24 of each: the 25th is not kept.
  for (int k = 0; k < 30; ++k) WEPICON_CreateIcon(part(10 + k, 20 + k, 100 + k, "N"));
  EXPECT_EQ(mng().nameCount, WEPICON_MAX);
  EXPECT_EQ(mng().iconCount, WEPICON_MAX);
  EXPECT_EQ(mng().nameSlot.get()[20 + 20], WEPICON_MAX);
  EXPECT_EQ(mng().nameSlot.get()[20 + 21], 0);
  EXPECT_EQ(mng().iconAt.get() - mng().iconBuf.get(), WEPICON_MAX * WEPICON_IMAGE_BYTES);
  // Without a manager nothing is stored.
  WEPICON_Destroy();
  EXPECT_EQ(WEPICON_CreateIcon(part(0, 7, 20, "RIFLE")), -1);
}

TEST_F(WeaponNames, OneViewUploadsIconsAndCopiesNames) {
  WEPICON_CreateIcon(part(0, 7, 20, "AB"));
  for (int k = 0; k < 4; ++k) {
    g_wep[k] = _weapon_st{};
    g_wep[k].position = k == 3 ? 5 : 0;  // slot 3 empty
    g_wep[k].prov_name_id = k == 1 ? 0xFF : 7;
    g_wep[k].prov_icon_id = k == 1 ? -1 : 20;
    rig.m->weapon[k].params = &g_wep[k];
  }
  rig.m->asmp.left_hand_kind = 4;
  EXPECT_EQ(WEPICON_SetWepName(4, -1), 0);
  EXPECT_EQ(WEPICON_SetWepName(0, -1), 1);
  // Slots 0 and 2 have an icon and a name; slot 1 neither; slot 3 is empty.
  const auto up = rq_upload_records();
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].data[0], 1);
  const auto c = copies();
  ASSERT_FALSE(c.empty());
  for (const Copy& k : c) {
    EXPECT_EQ(k.dbp, 14656u);
    EXPECT_TRUE(k.dsay == 106 || k.dsay == 106 + 16) << k.dsay;
  }
  // A mech with no view writes nothing.
  rq_fresh();
  ViewCamID[0] = 1;
  WEPICON_SetWepName(0, 0);
  EXPECT_TRUE(rq_upload_records().empty());
  EXPECT_TRUE(copies().empty());
}

TEST_F(WeaponNames, SplitScreenNamesInTheFourBitHalves) {
  WEPICON_CreateIcon(part(0, 7, 20, "AB"));
  ViewNum = 2;
  ViewCamID[0] = 1;
  ViewCamID[1] = 0;
  g_wep[0] = _weapon_st{};
  g_wep[0].prov_name_id = 7;
  g_wep[0].prov_icon_id = 20;
  rig.m->weapon[0].params = &g_wep[0];
  struct Case {
    uint8_t maker;
    int view, dpsm, spsm;
  } cases[] = {{0, 1, 44, 36}, {3, 1, 44, 44}, {0, 0, 36, 36}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.view * 10 + k.maker);
    rq_fresh();
    ViewCamID[k.view] = 0;
    ViewCamID[1 - k.view] = 1;
    RkInst_GetAllPartsParam(rig.m)->head.byte2 = k.maker;
    WEPICON_SetWepName(0, 0);
    EXPECT_TRUE(rq_upload_records().empty());  // no icons in split screen
    const auto c = copies();
    ASSERT_FALSE(c.empty());
    for (const Copy& x : c) {
      EXPECT_EQ(x.dbp, 3584u);
      EXPECT_EQ(x.dpsm, uint64_t(k.dpsm));
      EXPECT_EQ(x.spsm, uint64_t(k.spsm));
    }
  }
}

}  // namespace
