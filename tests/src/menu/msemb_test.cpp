// The emblem selection frame by frame with scripted pads on a written preset file: moving and
// scrolling the grid, the locked item, the chosen preset written into the right emblem, and a
// preset file that holds fewer presets than it should.
#include "src/menu/msemb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/menu/emb.h"
#include "src/menu/m_rk.h"
#include "src/menu/marena.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpaint.h"
#include "tests/support/game_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/menu_tex.h"

namespace {

// The text is derived from the id, so a test can recognise which string a dialog shows.
std::string text_of(int id) { return "t" + std::to_string(id); }

// Preset i: pixels and palette of seed i, with an opaque palette entry 0.
std::string preset(int i) {
  // The last value varies with i, which gives each preset its own pixels and palette. The image is
  // laid out as header, pixels, palette, so the memset below hits the four bytes of palette entry
  // 0, alpha included.
  std::string p = menufix::menu_tm2(menufix::MenuTm2{0x13, 7, 7, 0, 2, 0, 0, 0, 0, -1, 100 + i});
  std::memset(p.data() + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES, 0xFF, 4);
  return p;
}

class EmblemSelection : public MenuDriverTest {
 protected:
  // Boots with the preset file holding the presets `ids` (preset numbers 0-43).
  void boot_with(const std::vector<int>& ids, uint32_t damaged_offset_of = 0) {
    // Each preset is stored under its own id, so leaving a number out of ids makes just that
    // preset missing and doesn't shift the others.
    std::vector<PackedEntry> entries;
    for (int i : ids) entries.push_back({uint16_t(MSEMB_FIRST_ID + i), preset(i), ""});
    std::string file = packed_file(entries);
    // Zero means that no entry is damaged. Otherwise the 16-byte table entries, which start at
    // byte 32, are searched for the id in their first two bytes; the offset to overwrite sits at
    // byte 4 of the entry.
    if (damaged_offset_of) {
      // The table entry of that id points past the file.
      for (size_t e = 32; e + 16 <= file.size(); e += 16) {
        uint16_t id;
        std::memcpy(&id, file.data() + e, 2);
        if (id != damaged_offset_of) continue;
        const uint32_t past = uint32_t(file.size() + 4096);
        std::memcpy(file.data() + e + 4, &past, 4);
        // Stops at the first match, because the loop bound is the whole file and later steps would
        // run through image data that might look like the id.
        break;
      }
    }
    std::vector<menufix::StrEntry> table;
    // Name and info carry the same text in both languages, so the checks don't depend on the
    // language in use.
    for (int id : {103132, 103160, 200010}) table.push_back({uint32_t(id), text_of(id), text_of(id), text_of(id), text_of(id)});
    boot({{4005, menufix::string_table(table)}, {MSEMB_FILE, file}});
    hold_first_screen();
  }
  void all_presets() {
    std::vector<int> ids;
    for (int i = 0; i < MSEMB_PRESETS; ++i) ids.push_back(i);
    boot_with(ids);
  }
  // Presses a button of pad 0 for exactly one frame. hold has one element per button, while repeat
  // is a bit mask: button 13 would be bit 5 of byte 1. Pad 1 stays idle.
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    frame(pads);
  }
  template <class F>
  bool until(F done, int limit = 200) {
    // The condition is tested before each frame, so one that already holds costs no frame, and it
    // is tested once more after the last one.
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      frame();
    }
    return done();
  }
  // The top appellation is the last index: with a count of 3, value 2 holds it and value 1
  // doesn't.
  static void top_appellation(bool held) {
    s_stAppellationMng.count = 3;
    g_gamedata[0].appellation = held ? 2 : 1;
  }
  // Returns once the screen has passed its opening phase and runs __PlaySEmbSystem, the state in
  // which the tests start to press buttons. Passing no mech selects the player's own emblem.
  stMobj* open(stMenuRK* mech = nullptr) {
    stMobj* s = DF_MSEMB_NewSystem(nullptr, 0, mech);
    EXPECT_TRUE(s);
    if (s) {
      EXPECT_TRUE(until([&] { return s->play.get() == __PlaySEmbSystem; }));
    }
    return s;
  }
  static stMsembSystem& S(stMobj* s) { return *s->as<stMsembSystem>(); }
  static const stMsembItem& item(stMobj* s, int i) { return *S(s).item[i].get()->as<stMsembItem>(); }
  // Chooses the item under the cursor and answers Yes; the screen ends.
  void choose(stMobj* s) {
    press(MPAD_CROSS);
    // Waits for the dialog to settle before any answer is pressed, and compares the text to be
    // sure that it is the expected question.
    ASSERT_TRUE(until([] { return DlgMng.state == MDLG_STABLE && DlgMng.text && text_of(200010) == DlgMng.text.get(); }));
    // The cursor of the question starts on No, so one step left is needed before confirming.
    press(MPAD_LEFT);
    press(MPAD_CROSS);
    ASSERT_TRUE(until([&] { return s->state == MOBJ_FINISHED; }));
  }
};

TEST_F(EmblemSelection, RowsWrapAndTheGridScrollsTwoRowsAFrame) {
  all_presets();
  top_appellation(true);
  stMobj* s = open();
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) press(MPAD_RIGHT);
  EXPECT_EQ(S(s).cursor, 3);
  voices_.clear();
  press(MPAD_RIGHT);
  EXPECT_EQ(S(s).cursor, 0) << "right from the last column wraps to the first of the row";
  EXPECT_EQ(voices_, std::vector<int>{1001});
  press(MPAD_LEFT);
  EXPECT_EQ(S(s).cursor, 3);
  press(MPAD_UP);
  // The 44 items lie in 4 columns and 11 rows. Moving up keeps the column, so item 3 leads to 10 *
  // 4 + 3 = 43.
  EXPECT_EQ(S(s).cursor, 43) << "up from row 0 goes to row 10";
  std::vector<int> tops;
  for (int f = 0; f < 6; ++f) {
    frame();
    tops.push_back(S(s).top);
  }
  // The grid heads for top 9, which shows the cursor row 10 in second place. It moves two rows a
  // frame, and the last step is cut to one so that it doesn't overshoot.
  EXPECT_EQ(tops, (std::vector<int>{2, 4, 6, 8, 9, 9}));
  for (int f = 0; f < 6; ++f) frame();
  // toY and alphaTo are the targets of an item's motion. Item 36 is in row 9, the top row now,
  // while item 3 in row 0 is out of view and fades to 0.
  EXPECT_EQ(item(s, 43).toY, MSEMB_ROW_STEP) << "the cursor row is the second shown";
  EXPECT_EQ(item(s, 36).toY, 0);
  EXPECT_EQ(item(s, 36).alphaTo, 128);
  EXPECT_EQ(item(s, 3).alphaTo, 0);
  EXPECT_TRUE(item(s, 43).selected);
  EXPECT_FALSE(item(s, 3).selected);
  press(MPAD_DOWN);
  EXPECT_EQ(S(s).cursor, 3) << "down from row 10 wraps to row 0";
  frame();
  // The top follows from the frame after the press on, so a single step has been taken so far: 9 -
  // 2 = 7.
  EXPECT_EQ(S(s).top, 7);
}

TEST_F(EmblemSelection, ItemElevenIsLockedWithoutTheTopAppellation) {
  all_presets();
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held);
    top_appellation(held);
    // Both passes end by leaving without a choice, and this copy is what the emblem is compared
    // with afterwards.
    const std::vector<uint8_t> before(EmblemTM2[0], EmblemTM2[0] + EMBLEM_IMAGE_BYTES);
    stMobj* s = open();
    ASSERT_TRUE(s);
    // The locked item has a lock object in place of its image; it holds one or the other,
    // depending on the appellation.
    EXPECT_EQ(item(s, MSEMB_LOCKED_ITEM).locked.get() != nullptr, !held);
    EXPECT_EQ(item(s, MSEMB_LOCKED_ITEM).image.get() != nullptr, held);
    press(MPAD_DOWN);
    press(MPAD_DOWN);
    // Two steps down lead from 0 to 8, and left from the first column wraps to the end of that
    // row, item 11.
    press(MPAD_LEFT);
    ASSERT_EQ(S(s).cursor, MSEMB_LOCKED_ITEM);
    voices_.clear();
    press(MPAD_CROSS);
    frame();
    if (!held) {
      // 1009 is the voice of a refused choice and 1002 that of an accepted one. On refusal the
      // screen stays in its play state and opens no dialog.
      EXPECT_EQ(voices_, std::vector<int>{1009});
      EXPECT_FALSE(DF_MDIALOG_IsPlay());
      EXPECT_EQ(s->play.get(), __PlaySEmbSystem);
    } else {
      ASSERT_FALSE(voices_.empty());
      EXPECT_EQ(voices_[0], 1002);
      // While the question is open the screen runs __DlgSEmbSystem; answering No hands control
      // back to __PlaySEmbSystem.
      EXPECT_EQ(s->play.get(), __DlgSEmbSystem);
      ASSERT_TRUE(until([] { return DlgMng.state == MDLG_STABLE; }));
      press(MPAD_CROSS);  // No is preselected
      ASSERT_TRUE(until([&] { return s->play.get() == __PlaySEmbSystem && !DF_MDIALOG_IsPlay(); }));
    }
    press(MPAD_CIRCLE);
    ASSERT_TRUE(until([&] { return s->state == MOBJ_FINISHED; }));
    EXPECT_EQ(std::memcmp(EmblemTM2[0], before.data(), before.size()), 0) << "nothing chosen, nothing written";
    // Deletion is only requested here, so a frame is run before the next pass opens a new screen.
    MobjRequestDelete(s);
    frame();
  }
}

TEST_F(EmblemSelection, ChosenPresetBecomesTheEmblemOfTheMechsPlayer) {
  all_presets();
  top_appellation(false);
  struct Case {
    const char* what;
    int mechPlayer;  // -1: no mech
    int target;
  } cases[] = {{"no mech: the player's own", -1, 0}, {"a mech of player 1", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both emblems get a known filler, so a write to the wrong player's emblem shows up in the
    // last check of the loop.
    for (int p = 0; p < 2; ++p) std::memset(EmblemTM2[p], 0x5A, EMBLEM_IMAGE_BYTES);
    stMenuRK* mech = nullptr;
    if (c.mechPlayer >= 0) {
      // The mech is the second record of the first table, with its player set by hand to 1. That
      // number, not the place in the table, decides which emblem is written.
      mech = M_RKTable[0].get() + 1;
      mech->player = uint8_t(c.mechPlayer);
    }
    stMobj* s = open(mech);
    ASSERT_TRUE(s);
    press(MPAD_RIGHT);
    press(MPAD_DOWN);
    ASSERT_EQ(S(s).cursor, 5);
    choose(s);
    const std::string p = preset(5);
    const uint8_t* t = EmblemTM2[c.target];
    EXPECT_EQ(std::memcmp(t + EMBLEM_HEADER_BYTES, p.data() + EMBLEM_HEADER_BYTES, EMBLEM_PIXEL_BYTES), 0);
    const uint8_t* palette = t + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES;
    // The fourth byte of entry 0 is its alpha. The preset stores 0xFF there, so a 0 proves that it
    // is changed on the way into the emblem.
    EXPECT_EQ(palette[3], 0) << "entry 0 transparent";
    // The other 255 entries of four bytes, 1020 in all, are copied unchanged.
    EXPECT_EQ(std::memcmp(palette + 4, p.data() + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES + 4, 1020), 0);
    EXPECT_EQ(EmblemTM2[1 - c.target][EMBLEM_HEADER_BYTES], 0x5A) << "the other player's emblem stays";
    MobjRequestDelete(s);
    frame();
  }
}

TEST_F(EmblemSelection, ShortOrDamagedPresetFileShowsThePresetsItHolds) {
  std::vector<int> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(i);
  // Presets 40 to 43 are absent and number 2 has a bad offset, which leaves 40 - 1 = 39 usable out
  // of 44.
  boot_with(ids, MSEMB_FIRST_ID + 2);
  // Capturing begins after the boot, so the single line must come from opening the screen.
  LogCapture log;
  top_appellation(false);
  stMobj* s = open();
  ASSERT_TRUE(s);
  const auto lines = log.starting("msemb: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("39 of 44"), std::string::npos) << lines[0];
  EXPECT_TRUE(S(s).registered) << "the whole images still register";
  EXPECT_TRUE(msemb_preset(s, 0));
  EXPECT_FALSE(msemb_preset(s, 2));
  EXPECT_FALSE(msemb_preset(s, 41));
  // A missing preset is refused like the locked item.
  press(MPAD_RIGHT);
  press(MPAD_RIGHT);
  voices_.clear();
  press(MPAD_CROSS);
  EXPECT_EQ(voices_, std::vector<int>{1009});
  EXPECT_FALSE(DF_MDIALOG_IsPlay());
  // The others are chosen as usual.
  press(MPAD_RIGHT);
  const std::string p = preset(3);
  choose(s);
  EXPECT_EQ(std::memcmp(EmblemTM2[0] + EMBLEM_HEADER_BYTES, p.data() + EMBLEM_HEADER_BYTES, EMBLEM_PIXEL_BYTES), 0);
}

}  // namespace
