// The memory-card screen frame by frame with scripted pads, on a temporary card folder through the
// real card library: the port selection's answers, the game-data list, saving, loading, the
// import of an older title's save and a card pulled during an operation.
#include "src/menu/msys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "lib/tqmc/tqmc.h"
#include "runtime/memcard/ps2mc.h"
#include "runtime/plat/lowmem.h"
#include "src/main/gamedata.h"
#include "src/main/save.h"
#include "src/menu/emb.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mmanage.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int k_texts[] = {103139, 200200, 200201, 200202, 200203, 200204, 200208, 200209, 200210, 200211,
                           200212, 200213, 200214, 200215, 200216, 200217, 200240, 200244, 200257, 200270};
std::string text_of(int id) { return "t" + std::to_string(id); }

// The console card of the host folder, with the free space it reports set by the test.
int g_free = -1;
bool g_pulled = false;       // port 1 reports no console card
bool g_unformatted = false;  // port 1's card answers as not formatted
const TqmcCard& host_card() {
  static TqmcCard c = [] {
    TqmcCard t = tqmc_default_card();
    t.get_info = [](int port, int slot, int* type, int* free, int* format) {
      const int r = tqmc_default_card().get_info(port, slot, type, free, format);
      if (port == 0 && g_free >= 0 && free) *free = g_free + 2;  // the library keeps two for the entry
      if (port == 0 && g_pulled) *type = 0;
      if (port == 0 && g_unformatted && format) *format = 0;
      return r;
    };
    return t;
  }();
  return c;
}

const char* dialog_text() { return DlgMng.kind ? DlgMng.text.get() : nullptr; }

class CardScreen : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    unsetenv("YRBO_MEMCARD");
    std::vector<menufix::StrEntry> table;
    for (int id : k_texts) table.push_back({uint32_t(id), text_of(id), text_of(id), text_of(id), text_of(id)});
    // The card-screen data: no card models, the game-data icon in entry 8.
    std::vector<std::optional<std::string>> card(10);
    card[8] = std::string(icon_bytes_, 'c');
    if (after_icon_bytes_) card[9] = std::string(after_icon_bytes_, 'e');
    boot({{4005, menufix::string_table(table)}, {MSYS_DATA_FILE, menufix::mdata_block(card)}});
    hold_first_screen();
    tmp_.mkdir("port");
    ps2mc_init(tmp_.path().c_str());
    g_free = -1;
    g_pulled = false;
    g_unformatted = false;
    tqmc_reset(&host_card());
    msys_reset();
  }
  void TearDown() override {
    tqmc_reset(nullptr);
    Rk2_Mcf_Init();
    ps2mc_init(tmp_.path().c_str());
    plat_low_free(data_, MCF_ARENA_BYTES);
    MenuDriverTest::TearDown();
  }
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    frame(pads);
  }
  template <class F>
  bool until(F done, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      frame();
    }
    return done();
  }
  bool until_play(stMobj* o, MobjFunc* f, int limit = 400) {
    return until([&] { return o->play.get() == f; }, limit);
  }
  bool until_text(int id, int limit = 400) {
    return until([&] { return DlgMng.state == MDLG_STABLE && dialog_text() && dialog_text() == text_of(id); }, limit);
  }
  // Answers the open question: yes moves the cursor from No first.
  void answer(bool yes) {
    if (yes) press(MPAD_LEFT);
    press(MPAD_CROSS);
  }
  // Opens the screen and waits for its port selection.
  stMobj* open(int type, bool for_save = false) {
    stMobj* s = for_save ? DF_MSYS_NewMcSystemForSave(nullptr, 0, type, 0, nullptr, 0)
                         : DF_MSYS_NewMcSystem(nullptr, 0, type, 0, nullptr, 0);
    EXPECT_NE(s, nullptr);
    EXPECT_TRUE(until_play(s, __PlayMcSystem));
    until([] { return !DF_MDIALOG_IsPlay(); });
    return s;
  }
  stMobj* list_of(stMobj* s) { return s->as<stMcSystem>()->list; }
  stMcGameSystem& L(stMobj* s) { return *list_of(s)->as<stMcGameSystem>(); }
  // Confirm on the port selection counts only while the card watch rests between its passes:
  // pressed until the screen takes it.
  void confirm_port(stMobj* s) {
    for (int i = 0; i < 40 && s->play.get() == __PlayMcSystem; ++i) press(MPAD_CROSS);
  }
  // Confirms port 1 and waits for the list.
  stMcGameSystem* open_list(stMobj* s) {
    confirm_port(s);
    if (!list_of(s) || !until_play(list_of(s), __PlayMcGameSystem, 3000)) return nullptr;
    until([] { return !DF_MDIALOG_IsPlay(); });
    return &L(s);
  }
  const stMcGamePanel& panel(stMobj* s, int i) { return *L(s).panel[i]->as<stMcGamePanel>(); }
  static bool shown(const gptr<stMobj>& o) { return o && (o.get()->flags & MOBJ_DRAWN); }

  // A save folder of any title written through the library.
  void put_save(int title, int number, const std::vector<uint8_t>& data, bool with_iconsys = true) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "%sS%02d", mc_pqvm_tbl_f[title] + 1, number);
    tmp_.mkdir(std::string("port/memcard/mc0/") + folder);
    static char path[80];  // the library keeps the path's game address
    std::snprintf(path, sizeof path, "/%s/%s", folder, folder);
    std::memcpy(data_, data.data(), data.size());
    // The card's first look reports a new card; a write wants it seen.
    int type, free, formatted, cmd, res;
    ps2mc_get_info(0, 0, &type, &free, &formatted);
    ps2mc_sync(0, &cmd, &res);
    tqmc_reset(&host_card());
    ASSERT_EQ(tqmc_DataWrite(0, 0, path, data_, int(data.size())), 0);
    int r;
    while ((r = tqmc_FuncCheck()) > 0) {
    }
    ASSERT_EQ(r, 0);
    if (with_iconsys) tmp_.write(std::string("port/memcard/mc0/") + folder + "/icon.sys", std::string(964, 'i'));
  }
  // Saves of player 0's game data under these numbers.
  void put_loadable(std::initializer_list<int> numbers) {
    for (int n : numbers) {
      std::vector<uint8_t> image(SAVE_IMAGE_BYTES);
      ASSERT_EQ(Save_MakeSaveData(image.data(), 0, 0), 1);
      put_save(5, n, image);
    }
  }
  // Loads the last of these rows (up from the first wraps to it) and leaves the screen; the port
  // and row are remembered.
  void load_last_row(int rows) {
    stMobj* s = open(MSYS_LOAD_GAME);
    ASSERT_TRUE(open_list(s));
    press(MPAD_UP);
    ASSERT_EQ(L(s).cursor, rows - 1);
    press(MPAD_CROSS);
    ASSERT_TRUE(until_text(200214));
    answer(true);
    ASSERT_TRUE(until_text(200217, 600));
    EXPECT_EQ(s_msysLastPort, 0);
    EXPECT_EQ(s_msysLastRow, rows - 1);
    press(MPAD_CROSS);
    ASSERT_TRUE(until([&] { return s->state == MOBJ_FINISHED; }, 120));
    MobjRequestDelete(s);
    frame();
  }
  std::vector<uint8_t> game_image(const char* name, int credits) {
    std::vector<uint8_t> d(MCF_GAME_BYTES, 0);
    std::snprintf(reinterpret_cast<char*>(d.data()), 26, "%s", name);
    std::memcpy(d.data() + 0x30, &credits, 4);
    return d;
  }
  bool folder(int number) {
    char f[32];
    std::snprintf(f, sizeof f, "/%sS%02d", mc_pqvm_tbl_f[5] + 1, number);
    return std::filesystem::exists(tmp_.path() + "/port/memcard/mc0" + f + f);
  }

  std::string save_bytes(int number) {
    char f[32];
    std::snprintf(f, sizeof f, "/%sS%02d", mc_pqvm_tbl_f[5] + 1, number);
    return read_file_bytes(tmp_.path() + "/port/memcard/mc0" + f + f);
  }

  TempDir tmp_;
  uint8_t* data_ = static_cast<uint8_t*>(plat_low_alloc(MCF_ARENA_BYTES));
  int icon_bytes_ = 35510;    // the game-data icon in the card-screen data
  int after_icon_bytes_ = 0;  // an entry behind it (the emblem icon), none when 0
};

// Card-screen data whose game-data icon is shorter than the icon a save writes, at the block's end.
class CardScreenShortIcon : public CardScreen {
 protected:
  CardScreenShortIcon() { icon_bytes_ = 1000; }
};

// The same short icon with the emblem icon behind it: the icon's bytes stay inside the block.
class CardScreenShortIconInside : public CardScreen {
 protected:
  CardScreenShortIconInside() {
    icon_bytes_ = 1000;
    after_icon_bytes_ = 37440;
  }
};

TEST_F(CardScreen, PortSelectionAnswersByCardAndType) {
  struct Case {
    int type;
    int saves;
    int free;
    int port;     // 0 or 1
    int message;  // 0: the list opens
  } cases[] = {
      {MSYS_SAVE_GAME, 0, 159, 0, 200213}, {MSYS_SAVE_GAME, 0, 160, 0, 0}, {MSYS_SAVE_GAME, 0, 7000, 1, 200201},
      {MSYS_LOAD_GAME, 0, 7000, 0, 200244}, {MSYS_LOAD_OLD_GAME, 0, 7000, 0, 200240}, {MSYS_LOAD_GAME, 1, 7000, 0, 0},
      {MSYS_SAVE_STOPOVER, 2, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " saves " << c.saves << " free " << c.free);
    std::filesystem::remove_all(tmp_.path() + "/port/memcard");
    for (int i = 0; i < c.saves; ++i) put_save(5, i, game_image("P", 1));
    tqmc_reset(&host_card());
    g_free = c.free;
    stMobj* s = open(c.type);
    if (c.port) press(MPAD_RIGHT);
    EXPECT_EQ(s->as<stMcSystem>()->port, c.port);
    confirm_port(s);
    if (c.message) {
      ASSERT_TRUE(until_text(c.message));
      EXPECT_EQ(list_of(s), nullptr);
      press(MPAD_CROSS);
      EXPECT_TRUE(until_play(s, __PlayMcSystem)) << "back at the port selection";
      until([] { return !DF_MDIALOG_IsPlay(); });
    } else {
      ASSERT_TRUE(list_of(s));
      ASSERT_TRUE(until_play(list_of(s), __PlayMcGameSystem));
      until([] { return !DF_MDIALOG_IsPlay(); });
      const int saving = c.type == MSYS_SAVE_GAME || c.type == MSYS_SAVE_STOPOVER;
      EXPECT_EQ(L(s).count, c.saves + saving);
      if (saving) {
        EXPECT_EQ(panel(s, c.saves).kind, MSYS_PANEL_EMPTY);
        EXPECT_EQ(panel(s, c.saves).number, c.saves);
        EXPECT_TRUE(shown(panel(s, c.saves).emptyText));
      }
      press(MPAD_CIRCLE);  // the list closes, the ports come back without the opening message
      EXPECT_TRUE(until_play(s, __PlayMcSystem));
      until([] { return !DF_MDIALOG_IsPlay(); });
      EXPECT_EQ(s->as<stMcSystem>()->reentry, 1);
    }
    press(MPAD_CIRCLE);
    ASSERT_TRUE(until([&] { return s->state == MOBJ_FINISHED; }, 60));
    MobjRequestDelete(s);
    frame();
  }
}

TEST_F(CardScreen, UnformattedCardAsksAndFormattingIsNotCarried) {
  // The card itself answers as unformatted: the watch takes it so after five answers.
  g_unformatted = true;
  stMobj* s = open(MSYS_SAVE_GAME);
  const McfCardSt& card = s->as<stMcSystem>()->card[0];
  // The card's very first answer is a new card; the passes after it see it unformatted.
  ASSERT_TRUE(until([&] { return card.result == 3; }));
  EXPECT_EQ(card.present, 1);
  EXPECT_EQ(card.formatted, 0);
  EXPECT_EQ(card.result, 3);
  confirm_port(s);
  ASSERT_TRUE(until_text(200204));
  answer(false);
  ASSERT_TRUE(until_play(s, __PlayMcSystem)) << "No returns to the ports";
  until([] { return !DF_MDIALOG_IsPlay(); });
  confirm_port(s);
  ASSERT_TRUE(until_text(200204));
  EXPECT_EXIT(answer(true); until([] { return false; }, 10), testing::ExitedWithCode(70),
              "Rk2_Mcf_Format \\(src/menu/mcf\\)");
}

TEST_F(CardScreen, SaveRequestAsksBeforeLeavingThenSavesToTheEmptyPanel) {
  g_gamedata[0].credits = 4321;
  g_gamedata[0].rankingPoints = 99;
  std::snprintf(g_gamedata[0].name, GAME_NAME_BYTES, "ACE");
  stMobj* s = open(MSYS_SAVE_GAME, true);
  press(MPAD_CIRCLE);
  ASSERT_TRUE(until_text(200270));
  answer(false);
  ASSERT_TRUE(until_play(s, __PlayMcSystem)) << "No stays";
  until([] { return !DF_MDIALOG_IsPlay(); });
  stMcGameSystem* lp = open_list(s);
  ASSERT_TRUE(lp);
  stMcGameSystem& l = *lp;
  ASSERT_EQ(l.count, 1);
  press(MPAD_CROSS);
  ASSERT_TRUE(until_text(200208));
  answer(true);
  ASSERT_TRUE(until_text(200212, 600));
  EXPECT_TRUE(folder(0));
  EXPECT_EQ(s_msysMcResult, 0) << "set when the list finishes";
  EXPECT_EQ(panel(s, 0).kind, MSYS_PANEL_FILLED);
  EXPECT_STREQ(panel(s, 0).points.get()->as<stMobjString>()->buffer, "99");
  EXPECT_EQ(s_msysLastPort, 0);
  EXPECT_EQ(s_msysLastRow, 0);
  press(MPAD_CROSS);
  ASSERT_TRUE(until([&] { return s->state == MOBJ_FINISHED; }, 120)) << "a saved request leaves";
  EXPECT_EQ(s_msysMcResult, 1);
}

TEST_F(CardScreen, EightSavesShowEightPanelsWithArrowsAndOverwriteTheChosenOne) {
  for (int i = 0; i < 8; ++i) put_save(5, i, game_image(("P" + std::to_string(i)).c_str(), 100 + i));
  stMobj* s = open(MSYS_SAVE_GAME);
  stMcGameSystem* lp = open_list(s);
  ASSERT_TRUE(lp);
  stMcGameSystem& l = *lp;
  ASSERT_EQ(l.count, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(panel(s, i).kind, MSYS_PANEL_FILLED) << i;
    EXPECT_EQ(panel(s, i).number, i);
  }
  ASSERT_TRUE(l.arrow[0] && l.arrow[1]);
  EXPECT_FALSE(shown(l.arrow[0]));
  EXPECT_TRUE(shown(l.arrow[1]));
  // Up from the first wraps to the last: the first visible row follows the cursor.
  press(MPAD_UP);
  EXPECT_EQ(l.cursor, 7);
  EXPECT_EQ(l.top, 2);
  EXPECT_TRUE(shown(l.arrow[0]));
  EXPECT_FALSE(shown(l.arrow[1]));
  for (int i = 0; i < 6; ++i) press(MPAD_UP);
  EXPECT_EQ(l.cursor, 1);
  EXPECT_EQ(l.top, 1);
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(panel(s, 1).row, 0);
  EXPECT_EQ(panel(s, 1).alpha.to, 128);
  EXPECT_EQ(panel(s, 0).alpha.to, 0) << "above the rows shown";
  EXPECT_EQ(panel(s, 7).alpha.to, 0) << "below them";
  EXPECT_TRUE(panel(s, 1).selected);
  EXPECT_FALSE(panel(s, 7).selected);
  const std::string one = save_bytes(1), two = save_bytes(2);
  g_gamedata[0].credits = 777;
  press(MPAD_CROSS);
  ASSERT_TRUE(until_text(200209));
  answer(true);
  ASSERT_TRUE(until_text(200212, 600));
  EXPECT_NE(save_bytes(1), one) << "number 1 overwritten";
  EXPECT_EQ(save_bytes(2), two);
  EXPECT_FALSE(folder(8));
}

TEST_F(CardScreen, DamagedSaveShowsCorruptFileAndRefusesToLoad) {
  put_save(5, 3, game_image("X", 1), false);
  stMobj* s = open(MSYS_LOAD_GAME);
  stMcGameSystem* lp = open_list(s);
  ASSERT_TRUE(lp);
  stMcGameSystem& l = *lp;
  ASSERT_EQ(l.count, 1);
  EXPECT_EQ(panel(s, 0).kind, MSYS_PANEL_DAMAGED);
  EXPECT_TRUE(shown(panel(s, 0).corruptText));
  EXPECT_STREQ(panel(s, 0).corruptText.get()->as<stMobjString>()->text.get(), "Corrupt File");
  EXPECT_FALSE(shown(panel(s, 0).name));
  press(MPAD_CROSS);
  ASSERT_TRUE(until_text(200257));
  press(MPAD_CROSS);
  EXPECT_TRUE(until_play(list_of(s), __PlayMcGameSystem)) << "back in the list";
}

TEST_F(CardScreen, LoadDistributesTheImageAndLeavesWithExitState4) {
  g_gamedata[0].credits = 31337;
  std::snprintf(g_gamedata[0].name, GAME_NAME_BYTES, "SAVED");
  std::vector<uint8_t> image(SAVE_IMAGE_BYTES);
  ASSERT_EQ(Save_MakeSaveData(image.data(), 0, 0), 1);
  put_save(5, 1, image);
  g_gamedata[0].credits = 5;
  MenuMng.exitState = 0;
  stMobj* s = open(MSYS_LOAD_GAME);
  ASSERT_TRUE(open_list(s));
  press(MPAD_CROSS);
  ASSERT_TRUE(until_text(200214));
  answer(true);
  ASSERT_TRUE(until_text(200217, 600));
  EXPECT_EQ(g_gamedata[0].credits, 31337);
  EXPECT_STREQ(g_gamedata[0].name, "SAVED");
  EXPECT_EQ(gLoadCheckF[0], 1);
  press(MPAD_CROSS);
  ASSERT_TRUE(until([&] { return s->state == MOBJ_FINISHED; }, 120));
  EXPECT_EQ(MenuMng.exitState, 4);
  EXPECT_EQ(s_msysMcResult, 2);
}

TEST_F(CardScreen, OlderTitlesSaveIsImportedIntoPlayer0) {
  std::vector<uint8_t> old(MSYS_OLD_IMAGE_BYTES);
  for (size_t i = 0; i < old.size(); ++i) old[i] = uint8_t(i * 13 + 5);
  std::snprintf(reinterpret_cast<char*>(old.data()), 26, "OLDPILOT");
  put_save(4, 0, old);
  std::memset(&g_gamedata[0], 0, sizeof g_gamedata[0]);
  stMobj* s = open(MSYS_LOAD_OLD_GAME);
  ASSERT_TRUE(open_list(s));
  press(MPAD_CROSS);
  ASSERT_TRUE(until_text(200214));
  answer(true);
  ASSERT_TRUE(until_text(200217, 600));
  const uint8_t* g = reinterpret_cast<const uint8_t*>(&g_gamedata[0]);
  EXPECT_EQ(std::memcmp(g, old.data(), GAME_NAME_BYTES), 0);
  EXPECT_EQ(std::memcmp(g + 0x50, old.data() + 0x50, 128), 0);
  EXPECT_EQ(std::memcmp(g + 0x38, old.data() + 0x38, 4), 0);
  EXPECT_EQ(g[0x3C], old[0x3C]);
  EXPECT_EQ(g[0x30], 0) << "the credits are not taken";
  // The emblem's pixels and palette (the menu rewrites its header when it draws it).
  EXPECT_EQ(std::memcmp(EmblemTM2[0] + EMBLEM_HEADER_BYTES, old.data() + 0x9190 + EMBLEM_HEADER_BYTES,
                        EMBLEM_IMAGE_BYTES - EMBLEM_HEADER_BYTES),
            0);
}

TEST_F(CardScreen, ListOpensOnTheRowUsedLast) {
  // Save numbers with gaps: rows 0, 1, 2 hold numbers 0, 2, 5.
  ASSERT_NO_FATAL_FAILURE(put_loadable({0, 2, 5}));
  ASSERT_NO_FATAL_FAILURE(load_last_row(3));
  stMobj* s = open(MSYS_LOAD_GAME);
  ASSERT_TRUE(open_list(s));
  EXPECT_EQ(L(s).cursor, 2);
  EXPECT_EQ(panel(s, L(s).cursor).number, 5);
  EXPECT_TRUE(panel(s, 2).selected);
}

TEST_F(CardScreenShortIcon, SaveIsRefusedBeforeAnythingIsWritten) {
  put_save(5, 0, game_image("KEEP", 1));
  const std::string kept = save_bytes(0);
  LogCapture log;
  stMobj* s = open(MSYS_SAVE_GAME);
  EXPECT_EQ(log.starting("msys:"), std::vector<std::string>{"msys: the card-screen icon 8 holds 1008 of its 35510 "
                                                             "bytes before its block's end; saves are refused"});
  ASSERT_TRUE(open_list(s));
  ASSERT_EQ(L(s).count, 2);
  for (const int row : {0, 1}) {
    SCOPED_TRACE(row);
    if (row) press(MPAD_DOWN);
    press(MPAD_CROSS);
    ASSERT_TRUE(until_text(row ? 200208 : 200209));
    answer(true);
    ASSERT_TRUE(until_text(200211)) << "the save failed";
    press(MPAD_CROSS);
    ASSERT_TRUE(until_play(s, __PlayMcSystem, 600));
    until([] { return !DF_MDIALOG_IsPlay(); });
    EXPECT_EQ(save_bytes(0), kept);
    EXPECT_FALSE(folder(1));
    if (!row) {
      ASSERT_TRUE(open_list(s));
    }
  }
}

TEST_F(CardScreenShortIconInside, SaveWritesTheIconsBytesFromTheEntrysStart) {
  LogCapture log;
  stMobj* s = open(MSYS_SAVE_GAME);
  ASSERT_TRUE(open_list(s));
  press(MPAD_CROSS);
  ASSERT_TRUE(until_text(200208));
  answer(true);
  ASSERT_TRUE(until_text(200212, 600));
  EXPECT_EQ(log.starting("msys:"), std::vector<std::string>{});
  char f[32];
  std::snprintf(f, sizeof f, "/%sS00/", mc_pqvm_tbl_f[5] + 1);
  const std::string icon = read_file_bytes(tmp_.path() + "/port/memcard/mc0" + f + mc_icon_name_tbl[0]);
  ASSERT_EQ(icon.size(), 35510u);
  EXPECT_EQ(icon.substr(0, 1000), std::string(1000, 'c'));
  EXPECT_EQ(icon.substr(icon.size() - 100), std::string(100, 'e')) << "the emblem icon's bytes behind it";
}

// A new pilot named after a load forgets the port and row of that load.
TEST_F(CardScreen, NamingANewPilotOpensTheNextCardScreenOnTheFirstRow) {
  ASSERT_NO_FATAL_FAILURE(put_loadable({0, 1, 2, 3}));
  ASSERT_NO_FATAL_FAILURE(load_last_row(4));

  // A new game: the new-game dialog and the name entry both end with exit state 2.
  MenuMng.resumeCode = 9;
  MenuMng.exitState = 0;
  stMobj* m = DF_MMANAGE_NewSystem();
  ASSERT_TRUE(m);
  MManageWork& w = *m->as<MManageWork>();
  for (const int screen : {MSCREEN_SYS_OPTION, MSCREEN_NAME_ENTRY}) {
    ASSERT_EQ(w.screenId, screen);
    w.child->play = nullptr;
    MenuMng.exitState = 2;
    DF_MOBJ_Finish(w.child);
    frame();
  }
  ASSERT_EQ(m->play.get(), __MMANAGE_PlayWait);
  MobjRequestDelete(m);
  frame();

  stMobj* s = open(MSYS_LOAD_GAME);
  EXPECT_EQ(s->as<stMcSystem>()->port, 0);
  ASSERT_TRUE(open_list(s));
  EXPECT_EQ(L(s).cursor, 0);
  EXPECT_TRUE(panel(s, 0).selected);
}

TEST_F(CardScreen, CardPulledDuringAnOperation) {
  for (const bool saving : {true, false}) {
    SCOPED_TRACE(saving ? "save" : "load");
    put_save(5, 0, game_image("P", 1));
    tqmc_reset(&host_card());
    stMobj* s = open(saving ? MSYS_SAVE_GAME : MSYS_LOAD_GAME);
    ASSERT_TRUE(open_list(s));
    press(MPAD_CROSS);
    ASSERT_TRUE(until_text(saving ? 200209 : 200214));
    answer(true);
    ASSERT_TRUE(until_text(saving ? 200210 : 200215));
    // The card leaves once the layer is through with it (a card pulled under the layer's own
    // requests ends the program), before the screen took the result.
    ASSERT_TRUE(until([] { return !CheckMCardProc(); }));
    ASSERT_EQ(dialog_text(), text_of(saving ? 200210 : 200215));
    g_pulled = true;
    s->as<stMcSystem>()->card[0].type = 0;
    ASSERT_TRUE(until_text(saving ? 200211 : 200216));
    press(MPAD_CROSS);
    ASSERT_TRUE(until_play(s, __PlayMcSystem, 600)) << "the list closed";
    EXPECT_EQ(MenuMng.exitState, 0);
    press(MPAD_CIRCLE);
    ASSERT_TRUE(until([&] { return s->state == MOBJ_FINISHED; }, 60));
    MobjRequestDelete(s);
    frame();
    g_pulled = false;
  }
}

}  // namespace
