// The message dialog: its rect from the text, the opening and closing frames, the pad rules by
// kind with their sounds and results, the purchase and sale confirmations, and its drawing.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/gfx/draw.h"
#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/menu/m_rk.h"
#include "src/menu/mdialog.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmm.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "tests/support/game_files.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/menu_kicks.h"
#include "tests/support/menu_tex.h"
#include "tests/support/part_catalogue.h"
#include "tests/support/rq_fresh.h"

namespace {

using Ints = std::vector<int>;
using menufix::LowCopy;

Ints R(const stMenuRect& r) { return {r.x, r.y, r.w, r.h}; }
// The rect expected at step n of 3 between a and b. The opening test compares the dialog's current
// rect with it on each frame.
Ints inter(const stMenuRect& a, const stMenuRect& b, int n) {
  stMenuRect r;
  DF_MFUNC_CalcInterRect(&r, &a, &b, n, 3);
  return R(r);
}

// hold is the number of frames the button has been down: 1 is a fresh press and 2 or more a held
// button. A button of -1 gives a released pad.
stMPad pads_with(int button, int hold = 1) {
  stMPad p[2];
  std::memset(p, 0, sizeof p);
  if (button >= 0) p[0].hold[button] = uint8_t(hold);
  return p[0];
}
// Sets the button's repeat bit and no hold count, which is how the cursor moves are driven here.
// The mask goes into one byte, so the button number must be below 8.
stMPad pads_repeat(int button) {
  stMPad p = pads_with(-1);
  p.repeat[0] = uint8_t(1u << button);
  return p;
}

// ---- frame by frame in the menu loop ----

class Dialog : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    boot();
    hold_first_screen();
    // Drops the sounds of the boot, so that the lists compared later begin with the dialog's own.
    voices_.clear();
  }
  // One menu frame with pad 0 as given (both pads released without one).
  int step(const stMPad* pad = nullptr) {
    // Both pads start cleared, so the second is released on each frame. The state returned is the
    // one after the frame has run.
    stMPad p[2];
    std::memset(p, 0, sizeof p);
    if (pad) p[0] = *pad;
    frame(p);
    return DF_MDIALOG_Sync();
  }
  // Opening takes four frames, and buttons count only from then on; a script that started earlier
  // would lose its first press.
  void open_stable(int kind, int cursor = 0, int flags = 0) {
    ASSERT_EQ(DF_MDIALOG_Open(kind, "MESSAGE", nullptr, 0, 0, 0, cursor, flags), 1);
    for (int i = 0; i < 4; ++i) step();
    ASSERT_EQ(DF_MDIALOG_Sync(), MDLG_STABLE);
  }
  // Frames until the dialog has closed; -1 when it has not after `limit`.
  int frames_to_close(int limit = 8) {
    // A dialog that is already closed gives 0. The type turns 0 on the frame the closing ends, so
    // that frame is counted too.
    int n = 0;
    for (; DF_MDIALOG_Type() != 0 && n < limit; ++n) step();
    return DF_MDIALOG_Type() == 0 ? n : -1;
  }
};

TEST_F(Dialog, RectAndMessagePositionFromTheText) {
  const char* two_lines = "0123456789<BR>0123456789";
  static const std::string seventy(70, 'A');
  static const std::string tall = [] {
    std::string s = "A";
    for (int i = 0; i < 29; ++i) s += "<BR>A";
    return s;
  }();
  // The terminator is added by hand so that it is among the copied bytes.
  static const LowCopy seventy_low(seventy + '\0'), tall_low(tall + '\0');
  // The kind 9 case passes long_text + 30, the last 40 of these 70 characters.
  const char* long_text = reinterpret_cast<const char*>(seventy_low.data());
  const char* tall_text = reinterpret_cast<const char*>(tall_low.data());
  const stMenuRect given{10, 20, 30, 40};
  struct Case {
    const char* name;
    int kind;
    const char* text;
    const stMenuRect* rect;
    int placement, tx, ty;
    Ints target;
    int textX, textY;
  };
  // A window is 41 + 18 per line high, so two lines give 77, and a question adds 28: 59 becomes
  // 87. Two lines centred about 224 start at 224 - 38 = 186. A character is 9 wide, so ten start
  // at 320 - 45 = 275, and 40 characters of kind 9 need 360 + 36 = 396. The limits are 600 by 400,
  // and the text sits 25 below the top edge.
  const Case cases[] = {
      {"two lines of 10, centred", 1, two_lines, nullptr, 0, 0, 0, {180, 186, 280, 77}, 275, 211},
      {"placement 1: top", 1, two_lines, nullptr, 1, 0, 0, {180, 34, 280, 77}, 275, 59},
      {"placement 2: bottom", 1, two_lines, nullptr, 2, 0, 0, {180, 323, 280, 77}, 275, 348},
      {"placement 3: from the middle", 1, two_lines, nullptr, 3, 0, 0, {180, 224, 280, 77}, 275, 249},
      {"any other placement: the top edge", 1, two_lines, nullptr, 7, 0, 0, {180, 0, 280, 77}, 275, 25},
      {"70 characters: width limited", 1, long_text, nullptr, 0, 0, 0, {20, 195, 600, 59}, 5, 220},
      {"a question is taller", 2, "YES?", nullptr, 0, 0, 0, {180, 181, 280, 87}, 302, 206},
      {"kind 9 short: 360 wide", 9, "YES?", nullptr, 0, 0, 0, {140, 181, 360, 87}, 302, 206},
      {"kind 9 of 40 characters: by the text", 9, long_text + 30, nullptr, 0, 0, 0, {122, 181, 396, 87}, 140, 206},
      {"30 lines: height limited", 1, tall_text, nullptr, 0, 0, 0, {180, 24, 280, 400}, 315, 49},
      {"no text: the least window", 1, nullptr, nullptr, 0, 0, 0, {180, 195, 280, 59}, 320, 220},
      {"given rect and text position", 4, two_lines, &given, 0, 50, 60, {10, 20, 30, 40}, 50, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Open refuses while a dialog is up, so each case starts from a reset manager.
    DF_MDIALOG_Init();
    ASSERT_EQ(DF_MDIALOG_Open(c.kind, c.text, c.rect, c.tx, c.ty, c.placement, 0, 0), 1);
    EXPECT_EQ(R(DlgMng.target), c.target);
    EXPECT_EQ((Ints{DlgMng.textX, DlgMng.textY}), (Ints{c.textX, c.textY}));
    EXPECT_EQ(DF_MDIALOG_Type(), c.kind);
  }
}

TEST_F(Dialog, OpensOverFourFramesWithItsSound) {
  ASSERT_EQ(DF_MDIALOG_Open(1, "0123456789<BR>0123456789", nullptr, 0, 0, 0, 0, 0), 1);
  const stMenuRect target = DlgMng.target, from = DlgMng.from;
  // The line is twice the target's height and 2 wide: 2 * 77 = 154, starting at 186 - 38 = 148,
  // with x at 320 - 1.
  EXPECT_EQ(R(from), (Ints{319, 148, 2, 154})) << "a thin vertical line";
  EXPECT_EQ(DF_MDIALOG_Sync(), MDLG_OPENING);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(step(), MDLG_OPENING) << n;
    EXPECT_EQ(R(DlgMng.current), inter(from, target, n)) << n;
  }
  // The fourth frame sets the target rect itself, so no rounding of the steps remains in the
  // standing window.
  EXPECT_EQ(step(), MDLG_STABLE);
  EXPECT_EQ(R(DlgMng.current), R(target));
  EXPECT_EQ(DF_MDIALOG_Open(2, "again", nullptr, 0, 0, 0, 0, 0), 0) << "one dialog at a time";
  EXPECT_EQ(DF_MDIALOG_Type(), 1);
  DF_MDIALOG_Init();
  ASSERT_EQ(DF_MDIALOG_Open(5, "own sound", nullptr, 0, 0, 0, 0, 0), 1);
  // One sound for each open that succeeded: 1011 for kind 1 and 1014 for kind 5. The refused open
  // in between adds none.
  EXPECT_EQ(voices_, (std::vector<int>{1011, 1014}));
}

TEST_F(Dialog, PadRulesByKind) {
  const stMPad cross = pads_with(MPAD_CROSS), circle = pads_with(MPAD_CIRCLE);
  // A hold count of 2 stands for a button that was already down, which must not answer the dialog.
  const stMPad held = pads_with(MPAD_CROSS, 2), right = pads_repeat(MPAD_RIGHT), left = pads_repeat(MPAD_LEFT);
  struct Case {
    const char* name;
    int kind, cursor;
    std::vector<const stMPad*> script;
    int result;  // -1: still open afterwards
    std::vector<int> voices;
  };
  // 4 is the result of a plain close. A chosen button adds 16 for the first or 32 for the second,
  // giving 20 and 36. In the sounds, 1011 is the opening, 1001 a cursor move, 1002 a Cross and
  // 1003 a Circle. Kind 3 has no sound for Cross, as it ignores it.
  const std::vector<Case> cases = {
      {"notice: Cross", 1, 0, {&cross}, 4, {1011, 1002}},
      {"notice: Circle", 4, 0, {&circle}, 4, {1011, 1003}},
      {"notice: a held Cross is no press", 1, 0, {&held, &held}, -1, {1011}},
      {"help text: Cross does nothing", 3, 0, {&cross, &right}, -1, {1011}},
      {"help text: Circle", 3, 0, {&circle}, 4, {1011, 1003}},
      {"question cancelled", 2, 0, {&circle}, 4, {1011, 1003}},
      {"question: first button", 2, 0, {&cross}, 20, {1011, 1002}},
      {"question: to the second button", 2, 0, {&right, &cross}, 36, {1011, 1001, 1002}},
      {"wide question: back to the first", 9, 1, {&left, &cross}, 20, {1011, 1001, 1002}},
      {"buy, second button: no purchase", 7, 1, {&cross}, 36, {1011, 1002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DF_MDIALOG_Init();
    voices_.clear();
    open_stable(c.kind, c.cursor);
    for (const stMPad* p : c.script) step(p);
    if (c.result < 0) {
      // Closing takes four frames, so six would be enough for an unwanted close to finish and
      // show.
      for (int i = 0; i < 6; ++i) step();
      EXPECT_EQ(DF_MDIALOG_Sync(), MDLG_STABLE);
    } else {
      // The frame with the press starts the closing and is not among these four.
      EXPECT_EQ(frames_to_close(), 4);
      EXPECT_EQ(DF_MDIALOG_Sync(), c.result);
    }
    EXPECT_EQ(voices_, c.voices);
  }
}

TEST_F(Dialog, ConfirmedQuestionIsNotPlayingWhileItCloses) {
  open_stable(2);
  EXPECT_EQ(DF_MDIALOG_IsPlay(), 1);
  const stMPad cross = pads_with(MPAD_CROSS);
  // 0x13 is the closing state 3 with 16 for the first button; four frames later it becomes 4 + 16
  // = 20. The choice can therefore be read while the window is still shrinking.
  EXPECT_EQ(step(&cross), 0x13);
  // IsPlay drops on the press, although the type stays 2 until the window is gone. A caller that
  // wants to open the next dialog has to look at the type.
  EXPECT_EQ(DF_MDIALOG_IsPlay(), 0);
  EXPECT_EQ(DF_MDIALOG_Type(), 2);
  // The standing window is 280 wide, and the line it closes to is twice that: 560 wide from 320 -
  // 280 = 40, at the middle row 224.
  EXPECT_EQ(R(DlgMng.target), (Ints{40, 224, 560, 2})) << "towards a thin horizontal line";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(step(), 0x13);
  EXPECT_EQ(step(), 20);
  EXPECT_EQ(DF_MDIALOG_Type(), 0);
  EXPECT_EQ(DF_MDIALOG_Sync(), 20) << "the result stays until the next open";
  EXPECT_EQ(DF_MDIALOG_Open(1, "next", nullptr, 0, 0, 0, 0, 0), 1);
}

TEST_F(Dialog, ButtonsOffKeepsTheDialogUntilTheProgramClosesIt) {
  // The last argument, 1, turns the buttons off.
  ASSERT_EQ(DF_MDIALOG_Open(1, "WAIT", nullptr, 0, 0, 0, 0, 1), 1);
  // A close during the opening is dropped and not remembered, so the dialog still comes to stand
  // afterwards.
  DF_MDIALOG_Close();
  EXPECT_EQ(DF_MDIALOG_Sync(), MDLG_OPENING) << "only a standing dialog closes";
  for (int i = 0; i < 4; ++i) step();
  const stMPad cross = pads_with(MPAD_CROSS), circle = pads_with(MPAD_CIRCLE);
  for (int i = 0; i < 5; ++i) {
    step(&cross);
    step(&circle);
  }
  EXPECT_EQ(DF_MDIALOG_Sync(), MDLG_STABLE);
  DF_MDIALOG_Set("LONGER TEXT NOW<BR>TWO LINES", 1);
  // Set moves the standing window at once, without opening frames. Placement 1 puts its top at 34
  // as it does for Open.
  EXPECT_EQ(R(DlgMng.current), (Ints{180, 34, 280, 77}));
  // After Set the text begins 18 in from the left edge, 180 + 18 = 198, and is not centred as Open
  // does it. The title sits 8 in and 5 down.
  EXPECT_EQ((Ints{DlgMng.textX, DlgMng.textY, DlgMng.titleX, DlgMng.titleY}), (Ints{198, 59, 188, 39}));
  DF_MDIALOG_Close();
  EXPECT_EQ(DF_MDIALOG_Sync(), MDLG_CLOSING);
  EXPECT_EQ(frames_to_close(), 4);
  EXPECT_EQ(DF_MDIALOG_Sync(), MDLG_CLOSED);
  // Neither the ignored presses nor the close by the program make a sound.
  EXPECT_EQ(voices_, (std::vector<int>{1011}));
}

// ---- purchase and sale ----

// The small written catalogue, and player 0's and 1's three menu mechs as cleared records.
alignas(16) stMenuRK g_shop_mechs[M_RK_PLAYERS * M_RK_SLOTS];

class Shop : public Dialog {
 protected:
  void SetUp() override {
    Dialog::SetUp();
    PlayerInfo_Init();
    DF_MPART_Reset();
    catalogue_ = std::make_unique<catfix::Image>(catfix::catalogue_file(catfix::small_catalogue()));
    catalogue_->remap();
    // The cast to void* tells the compiler that clearing the records byte by byte is meant, as it
    // may warn about memset on a class type.
    std::memset(static_cast<void*>(g_shop_mechs), 0, sizeof g_shop_mechs);
    for (int i = 0; i < M_RK_PLAYERS * M_RK_SLOTS; ++i) {
      // The records run player by player, so index 4 is player 1's mech in slot 1.
      g_shop_mechs[i].slot = int16_t(i % M_RK_SLOTS);
      M_RKp[i] = &g_shop_mechs[i];
    }
  }
  void TearDown() override {
    // M_RKp points into the static array, so it is cleared before the next fixture sets up its own
    // mechs.
    DF_M_RK_Clear();
    DF_MPART_Reset();
    PlayerInfo_Init();
    Dialog::TearDown();
  }
  MDlgShopRec* record(int player, int part, int slot, int price) {
    // The record comes from kind 2 because the confirmed dialog gives it back there. Memory from
    // elsewhere would be returned to the wrong heap.
    MDlgShopRec* s = static_cast<MDlgShopRec*>(DF_MMM_Alloc(2, sizeof(MDlgShopRec)));
    EXPECT_NE(s, nullptr);
    std::memset(s, 0, sizeof *s);
    s->player = player;
    s->part = part;
    s->slot = slot;
    s->price = price;
    return s;
  }
  // Opens kind with the record, confirms the first button and lets it close; the result.
  int confirm(int kind, MDlgShopRec* s) {
    DF_MDIALOG_Init();
    // Attached after the reset and before the open, so that the record is in place when the first
    // button is confirmed.
    DlgMng.shop = s;
    open_stable(kind, 0);
    const stMPad cross = pads_with(MPAD_CROSS);
    step(&cross);
    frames_to_close();
    return DF_MDIALOG_Sync();
  }
  std::unique_ptr<catfix::Image> catalogue_;
};

TEST_F(Shop, PurchaseLowersTheCreditsWithThirtyTwoBitWrap) {
  struct Case {
    int32_t credits, price, after;
  };
  // Credits may go below zero: 100 - 300 gives -200. The last case wraps from INT32_MIN - 1 to
  // INT32_MAX.
  for (const Case& c : {Case{1000, 300, 700}, Case{100, 300, -200}, Case{INT32_MIN, 1, INT32_MAX}}) {
    SCOPED_TRACE(c.credits);
    Game_SetMoney(0, c.credits);
    PlayerInfo_SetExistPartsShop(0, 7, 1, 1);
    // The part number is the category times 1000 plus the part: 7001 is part 1 of category 7, the
    // one put in the shop above.
    MDlgShopRec* s = record(0, 7001, 7, c.price);
    EXPECT_EQ(confirm(7, s), 20);
    EXPECT_EQ(Game_GetMoney(0), c.after);
    EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(0, 7, 1)) << "bought";
    EXPECT_EQ(DlgMng.shop.get(), nullptr);
    // Asking for a block of the same size gives the same address again, which shows that the
    // dialog freed the record.
    EXPECT_EQ(DF_MMM_Alloc(2, sizeof(MDlgShopRec)), s) << "the record went back to kind 2";
    // Frees the block that was only allocated for the check, so the next case finds kind 2 as this
    // one did.
    DF_MMM_Free(2, s);
  }
}

TEST_F(Shop, SaleIsCappedAndTakesThePartOffTheMechsThatCarryIt) {
  // 99999000 + 5000 would be 100004000, which lies past the cap.
  Game_SetMoney(0, 99999000);
  PlayerInfo_SetExistPartsGarage(0, 12, 1, 1);
  PlayerInfo_SetPartsUsed(0, 12, 1, 1);
  // Mech 0 carries the weapon with a spare (its removal reports bit 2), mech 1 only as its spare,
  // mech 2 not at all.
  g_shop_mechs[0].partNo[M_RK_RWEAPON] = 11001;
  g_shop_mechs[0].partNo[M_RK_RSPARE] = 11002;
  g_shop_mechs[1].partNo[M_RK_RWEAPON] = 11002;
  g_shop_mechs[1].partNo[M_RK_RSPARE] = 11001;
  g_shop_mechs[2].partNo[M_RK_RWEAPON] = 11002;
  // 20 for the confirmed first button plus 2048. Bit 11 comes with the spare that leaves mech 0
  // together with its weapon.
  EXPECT_EQ(confirm(6, record(0, 11001, 12, 5000)), 20 + (1 << 11));
  EXPECT_EQ(Game_GetMoney(0), MDLG_CREDITS_CAP);
  EXPECT_TRUE(PlayerInfo_IsExistPartsShop(0, 12, 1)) << "sold";
  EXPECT_FALSE(PlayerInfo_IsPartsUsed(0, 12, 1));
  // 11000 is the category with part number 0, which stands for an empty mount.
  EXPECT_EQ(g_shop_mechs[0].partNo[M_RK_RWEAPON], 11000);
  EXPECT_EQ(g_shop_mechs[0].partNo[M_RK_RSPARE], 11000) << "the spare goes with its weapon";
  // Mech 1 had the sold part as its spare alone, so its weapon 11002 stays while the spare is
  // emptied.
  EXPECT_EQ(g_shop_mechs[1].partNo[M_RK_RWEAPON], 11002);
  EXPECT_EQ(g_shop_mechs[1].partNo[M_RK_RSPARE], 11000);
  EXPECT_EQ(g_shop_mechs[2].partNo[M_RK_RWEAPON], 11002);
}

TEST_F(Shop, SellingTheEquippedCoreRemovesNothingAndReportsTheSlot) {
  PlayerInfo_SetExistPartsGarage(0, 1, 2, 1);
  g_shop_mechs[0].partNo[M_RK_CORE] = 1002;
  g_shop_mechs[2].partNo[M_RK_CORE] = 1002;
  // Bit 8 plus the mech's slot is set for each mech that wears the core: 20 + 256 + 1024 = 1300
  // for slots 0 and 2. Slot 1 has no such core, so bit 9 stays clear.
  EXPECT_EQ(confirm(6, record(0, 1002, 1, 5)), 20 + (1 << 8) + (1 << 10));
  EXPECT_EQ(g_shop_mechs[0].partNo[M_RK_CORE], 1002);
  EXPECT_EQ(g_shop_mechs[2].partNo[M_RK_CORE], 1002);
}

TEST_F(Shop, BackPartsLeaveOnlyWhenTheLastCopyIsSoldAndTheSlotHoldsIt) {
  // Player 1 (mechs 3-5), left back slot: mech 3 holds the part on the left (after the first sale),
  // mech 4's back weapon takes both slots, mech 5's left slot holds another part.
  g_shop_mechs[4].eqFlags = M_RK_EQ_WEAPON_BACK;
  g_shop_mechs[4].partNo[M_RK_RBACK] = 10001;
  g_shop_mechs[4].partNo[M_RK_LBACK] = 10001;
  g_shop_mechs[5].partNo[M_RK_LBACK] = 10002;
  // The weapon back 10002 sold from slot 11 goes back from slot 10; the copy in slot 11 stays.
  g_shop_mechs[3].partNo[M_RK_LBACK] = 10002;
  // Two copies of part 10002 are owned, one in slot 10 and one in slot 11. The first sale
  // therefore leaves one, and the mechs keep theirs.
  PlayerInfo_SetExistPartsGarage(1, 10, 2, 1);
  PlayerInfo_SetExistPartsGarage(1, 11, 2, 1);
  Game_SetMoney(1, 10);
  EXPECT_EQ(confirm(6, record(1, 10002, 11, 5)), 20);
  EXPECT_EQ(g_shop_mechs[3].partNo[M_RK_LBACK], 10002) << "a copy is still owned";
  EXPECT_EQ(g_shop_mechs[5].partNo[M_RK_LBACK], 10002);
  EXPECT_EQ(Game_GetMoney(1), 15);
  // The copy that went back to the shop is the one in slot 10, although the record named slot 11.
  EXPECT_TRUE(PlayerInfo_IsExistPartsShop(1, 10, 2));

  g_shop_mechs[3].partNo[M_RK_LBACK] = 10001;
  // A single copy of 10001 is owned, in slot 11, so this sale is the last one and the mechs that
  // carry the part lose it.
  PlayerInfo_SetExistPartsGarage(1, 11, 1, 1);
  EXPECT_EQ(confirm(6, record(1, 10001, 11, 5)), 20);
  EXPECT_EQ(g_shop_mechs[3].partNo[M_RK_LBACK], 10000);
  // The flag in eqFlags marks a weapon over both back slots, so the right slot is emptied too
  // although the sale was for the left.
  EXPECT_EQ(g_shop_mechs[4].partNo[M_RK_RBACK], 10000) << "both slots of the double back weapon";
  EXPECT_EQ(g_shop_mechs[4].partNo[M_RK_LBACK], 10000);
  EXPECT_EQ(g_shop_mechs[5].partNo[M_RK_LBACK], 10002);
}

// ---- drawing ----

alignas(64) uint8_t g_kind0[256 * 1024];
alignas(16) uint8_t g_plain[2 * MDRAW_BUFF_BYTES];

// The caller owns the returned copy and has to keep it while the dialog draws; both tests hold it
// in a local until they end.
std::unique_ptr<LowCopy> strings(const std::vector<menufix::StrEntry>& entries) {
  return menufix::installed_string_table(entries);
}

// Draws without the menu loop. The tests call Play and Draw themselves, so each can look at the
// picture between two steps.
class DialogDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    menufix::fresh_menu_drawing(g_plain, g_kind0, sizeof g_kind0);
    DF_MFONT_Init();
    DF_MDIALOG_Init();
    MenuMng.language = 0;
    // The blink follows the frame count, so a fixed 0 gives the button under the cursor a known
    // alpha.
    MenuMng.frameCount = 0;
    g_menuSnd.voice_call = [](int, int) { return 1; };
  }
  void TearDown() override {
    DF_MDIALOG_Init();
    menu_snd_defaults();
    // The textures are unregistered while their bundle still exists. bundle_ is null in a test
    // that registered none.
    if (bundle_) MenuTex_UnRegisterBndTexture(bundle_->data());
    MenuTex_Clear();
    DF_MMM_Init();
    DF_MDRAW_Reset();
    // The string table belonged to a local of the test and is gone by now.
    MStrTable = nullptr;
  }
  void register_textures(std::vector<uint16_t> ids) {
    std::vector<PackedEntry> entries;
    for (uint16_t id : ids) entries.push_back({id, menu_tm2(menufix::MenuTm2{0x13, 8, 8}), ""});
    bundle_ = std::make_unique<LowCopy>(packed_file(entries));
    ASSERT_EQ(MenuTex_RegisterBndTexture(bundle_->data(), bundle_->size()), 1);
    stMenuTexHead resident;  // uploaded now, so that the draws below send only their sprites
    for (uint16_t id : ids) ASSERT_EQ(MenuTex_StandbyTexture(id, &resident), 1);
  }
  std::unique_ptr<LowCopy> bundle_;
};

TEST_F(DialogDraw, FrameCellsNarrowColumnsAndTiledCentre) {
  const uint32_t c = 0x64505050;
  {
    // Each capture stands in its own block, so it collects the packets of one draw.
    MenuKickCapture none;
    const stMenuRect r{0, 0, 300, 200};
    DF_MDIALOG_DrawDialogWnd(&r, &c);
    EXPECT_TRUE(none.kicks.empty()) << "no texture 1012: no frame";
  }
  register_textures({1012});
  using S = menukick::Sprite;
  struct Case {
    const char* name;
    stMenuRect rect;
    std::vector<S> want;
  };
  // At 15 wide two caps of 8 do not fit: the left gets 15 / 2 = 7 and the right 8. At 300 by 200
  // the middle is 284 by 184. The centre repeats its 68 texel rows, 184 = 68 + 68 + 48, and the
  // last band stops at texel row 6 + 48 = 54. The side columns are one piece each and stretch 68
  // rows over 184.
  const Case cases[] = {
      {"15 wide: halves, no middle column",
       {100, 50, 15, 40},
       {{100, 50, 7, 8, 2, 2, 6, 6, c},
        {107, 50, 8, 8, 250, 2, 254, 6, c},
        {100, 58, 7, 24, 2, 6, 6, 74, c},
        {107, 58, 8, 24, 250, 6, 254, 74, c},
        {100, 82, 7, 8, 2, 74, 6, 78, c},
        {107, 82, 8, 8, 250, 74, 254, 78, c}}},
      {"300 x 200: the centre in bands of 68 rows",
       {10, 20, 300, 200},
       {{10, 20, 8, 8, 2, 2, 6, 6, c},
        {18, 20, 284, 8, 6, 2, 250, 6, c},
        {302, 20, 8, 8, 250, 2, 254, 6, c},
        {10, 28, 8, 184, 2, 6, 6, 74, c},
        {18, 28, 284, 68, 6, 6, 250, 74, c},
        {18, 96, 284, 68, 6, 6, 250, 74, c},
        {18, 164, 284, 48, 6, 6, 250, 54, c},
        {302, 28, 8, 184, 250, 6, 254, 74, c},
        {10, 212, 8, 8, 2, 74, 6, 78, c},
        {18, 212, 284, 8, 6, 74, 250, 78, c},
        {302, 212, 8, 8, 250, 74, 254, 78, c}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MenuKickCapture cap;
    DF_MDIALOG_DrawDialogWnd(&k.rect, &c);
    EXPECT_EQ(menukick::tex_sprites(cap.kicks), k.want);
  }
}

TEST_F(DialogDraw, AlphaFollowsTheOpeningAndClosingFrames) {
  register_textures({1008, 1012});
  auto table = strings({{100011, "Q", "", "Q", ""}, {103170, "Y", "", "Y", ""}, {103171, "N", "", "N", ""}});
  ASSERT_EQ(DF_MDIALOG_Open(2, "ABC", nullptr, 0, 0, 0, 0, 0), 1);
  std::vector<int> alphas, title_y;
  auto draw = [&] {
    MenuKickCapture cap;
    DF_MDIALOG_Draw();
    const std::vector<uint32_t> lines = menukick::line_colours(cap.kicks);
    // -1 means that no line was drawn, which is what a closed dialog gives.
    alphas.push_back(lines.empty() ? -1 : int(lines[0] >> 24));
    const auto glyphs = menukick::font_glyphs(cap.kicks);
    // Measured from the top of the current rect, because the window itself moves while it opens.
    title_y.push_back(glyphs.empty() ? -1 : glyphs[0][1] - DlgMng.current.y);
    if (!lines.empty()) {
      EXPECT_EQ(lines[0] & 0xFFFFFF, 0x494949u);
    }
  };
  // Each round draws before it plays, so the first picture is the opening at alpha 0.
  for (int i = 0; i < 4; ++i) {
    draw();
    DF_MDIALOG_Play();
  }
  draw();
  DF_MDIALOG_Close();
  for (int i = 0; i < 4; ++i) {
    draw();
    DF_MDIALOG_Play();
  }
  draw();
  // Opening runs n * 128 / 3, rounded down: 0, 42, 85, 128. Closing takes the same values from
  // 128, giving 86 and 43. The three 128s in the middle are the end of the opening, the standing
  // window and the draw right after Close.
  EXPECT_EQ(alphas, (std::vector<int>{0, 42, 85, 128, 128, 128, 86, 43, 0, -1}));
  // The title slides up by 5 pixels as it appears.
  EXPECT_EQ(title_y[1], 5 + 5 * (128 - 42) / 128);
  EXPECT_EQ(title_y[4], 5);
}

TEST_F(DialogDraw, ButtonUnderTheCursorBlinksTheOtherIsGrey) {
  register_textures({1008, 1012});
  auto table = strings({{103170, "Y", "", "Y", ""}, {103171, "N", "", "N", ""}});
  // The empty message and a table without a title leave the two button labels as the only glyphs.
  // The cursor starts on the second button.
  ASSERT_EQ(DF_MDIALOG_Open(2, "", nullptr, 0, 0, 0, 1, 0), 1);
  for (int i = 0; i < 4; ++i) DF_MDIALOG_Play();
  MenuKickCapture cap;
  DF_MDIALOG_Draw();
  const auto glyphs = menukick::font_glyphs(cap.kicks);
  ASSERT_EQ(glyphs.size(), 2u);
  const int y = DlgMng.current.y + DlgMng.current.h - 28 - 1;  // the atlas cells of attribute 4 sit 1 up
  // Blink alpha 64 at frame 0; the other button at 90 of 128.
  EXPECT_EQ(glyphs[0], (Ints{220, y, 14, 90}));
  EXPECT_EQ(glyphs[1], (Ints{300, y, 14, 64}));
}

}  // namespace
