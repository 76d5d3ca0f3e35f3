// Key guide overlay and key type.
#include "src/menu/mkeyguide.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/lib/file.h"
#include "src/main/gamedata.h"
#include "src/menu/mdialog.h"
#include "src/menu/mdraw.h"
#include "src/menu/mdraw_gif.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mfont.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"

KeyGuideMngSt g_KeyGuideMng;

namespace {

constexpr uint32_t kTextureId = 1003;
constexpr int kLeft = 237, kTop = 39;
constexpr int kWindowW = 392;
constexpr int kLineL = 243, kLineR = 623;
const char mkeyguide_title[] = "KEYGUIDE";
// The row being drawn: the font keeps a 32-bit pointer to its text.
char s_row_text[256];

// Red goes in the lowest byte and alpha in the highest: rgba(1, 2, 3, 4) is 0x04030201. draw_text
// takes colours apart in the same order.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

void alpha(uint32_t value, uint32_t fix) { DF_MDRAW_KickReg(uint32_t(mdgif::R_ALPHA_1), 0, value, fix); }

void line(int y, uint32_t colour) {
  const MDrawPrimVertex v[2] = {{kLineL, y, 0, 0}, {kLineR, y, 0, 0}};
  const uint32_t c[2] = {colour, colour};
  DF_MDRAW_DrawPrim(2, 2, v, c, 1.0f, 0);
}

// ---- button drawings ----

// The cells of texture 1003: a 4 x 4 grid of 26 x 22 and three wider ones below it.
struct Cell {
  int32_t u0, v0, u1, v1;
};
// Cells 0-15 are counted row by row: cell 6 is column 2 of row 1, giving 52, 22 to 78, 44. Cells
// 17 and 18 are 50 wide instead of 26.
constexpr Cell cell_of(int c) {
  return c < 16 ? Cell{26 * (c % 4), 22 * (c / 4), 26 * (c % 4) + 26, 22 * (c / 4) + 22}
         : c == 16 ? Cell{0, 88, 26, 110}
         : c == 17 ? Cell{26, 88, 76, 110}
                   : Cell{76, 88, 126, 110};
}
constexpr Cell s_kg_uv[19] = {cell_of(0),  cell_of(1),  cell_of(2),  cell_of(3),  cell_of(4),  cell_of(5),  cell_of(6),
                              cell_of(7),  cell_of(8),  cell_of(9),  cell_of(10), cell_of(11), cell_of(12), cell_of(13),
                              cell_of(14), cell_of(15), cell_of(16), cell_of(17), cell_of(18)};

struct Placed {
  int8_t cell;
  int16_t x;
};
// The cells of each painter (at most four), number 2 to 24; number 1 paints nothing.
struct IconSet {
  int8_t n;
  Placed at[4];
};
// Each set is centred on x 295: one 26-wide cell starts at 282, a pair at 269, four at 243, and a
// 50-wide cell at 270.
constexpr IconSet s_kg_icon_tbl[KEYGUIDE_ICONS] = {
    {0, {}},                                             // kg_icon_none
    {1, {{12, 282}}},                                    // Set01
    {1, {{13, 282}}},                                    // Set02
    {1, {{14, 282}}},                                    // Set03
    {1, {{15, 282}}},                                    // Set04
    {2, {{12, 269}, {13, 295}}},                         // Set05
    {2, {{14, 269}, {15, 295}}},                         // Set06
    {2, {{14, 269}, {12, 295}}},                         // Set07
    {2, {{13, 269}, {15, 295}}},                         // Set08
    {4, {{12, 243}, {13, 269}, {14, 295}, {15, 321}}},   // Set09
    {1, {{0, 282}}},                                     // Set10
    {1, {{1, 282}}},                                     // Set11
    {1, {{3, 282}}},                                     // Set12
    {1, {{2, 282}}},                                     // Set13
    {2, {{0, 269}, {1, 295}}},                           // Set14
    {1, {{4, 282}}},                                     // Set15
    {1, {{5, 282}}},                                     // Set16
    {1, {{6, 282}}},                                     // Set17
    {1, {{7, 282}}},                                     // Set18
    {2, {{4, 269}, {6, 295}}},                           // Set19
    {2, {{5, 269}, {7, 295}}},                           // Set20
    {1, {{17, 270}}},                                    // Set21
    {1, {{18, 270}}},                                    // Set22
    {4, {{14, 243}, {15, 269}, {4, 295}, {6, 321}}},     // Set23
};

// Paints icon number `icon` (1-24) for the row at height a.
void paint_icon(int icon, int a) {
  if (icon < 1 || icon > KEYGUIDE_ICONS) return;  // no painter: drawn without an icon
  const IconSet& set = s_kg_icon_tbl[icon - 1];
  const KeyGuideMngSt& m = g_KeyGuideMng;
  const uint32_t grey = rgba(128, 128, 128, 128);
  for (int i = 0; i < set.n; ++i) {
    const Cell& c = s_kg_uv[set.at[i].cell];
    const stMenuRect uv{c.u0, c.v0, c.u1, c.v1};
    const int w = set.at[i].cell >= 17 ? 50 : 26;
    // Position and height both shrink towards the window's top as the fade falls. For a row at 62
    // with the window at 39, a fade of 50 puts the icon at 50 with a height of 11.
    const stMenuRect dst{set.at[i].x, m.y + m.fade * (a - m.y) / 100, w, 22 * m.fade / 100};
    alpha(0x44, 128);
    DF_MDRAW_DrawTexSpriteI(kTextureId, &dst, &uv, &grey, 0);
  }
}

void draw_text(stMFontAttr& a, int attribute, uint32_t flags, uint32_t colour, int x, int y, int fade) {
  a.flags = flags;
  DF_MFONT_SetFontAttr(&a, attribute);
  // The height is scaled after the attribute call, so that the fade applies to the height chosen
  // there.
  a.h = int16_t(a.h * fade / 100);
  a.r = uint8_t(colour);
  a.g = uint8_t(colour >> 8);
  a.b = uint8_t(colour >> 16);
  a.a = uint8_t(colour >> 24);
  a.x = int16_t(x);
  a.y = int16_t(y);
  DF_MFONT_Draw(&a, 0);
}

// ---- relocation ----

struct Relocation {
  uint8_t* base;
  uint32_t size;
  uint32_t pool;  // next string of the pool
  int droppedPages = 0, droppedGroups = 0;

  // The next NUL-terminated text of the pool; null when the pool has no whole text left.
  const char* next_text() {
    if (pool >= size) return nullptr;
    // The search is limited to the bytes left in the file, so a last text without its NUL is not
    // read past the end.
    const void* nul = std::memchr(base + pool, 0, size - pool);
    if (!nul) {
      // Marks the pool as used up, so later calls return null at the first check.
      pool = size;
      return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(base + pool);
    pool = uint32_t(static_cast<const uint8_t*>(nul) - base) + 1;
    return text;
  }
};

// A run of count entries from index inside a table of total entries.
bool run_inside(int64_t index, int64_t count, int64_t total) {
  // Comparing count with what is left after index avoids adding two values from the file. With a
  // total of 5, index 3 allows a count of 2 but not 3, and index 5 allows only an empty run.
  return count >= 0 && index >= 0 && index <= total && count <= total - index;
}

}  // namespace

// Turns the table indexes in the loaded file into pointers. The file is a 32-byte head, then
// pages, groups and items at 16 bytes each, then the texts. With 2 pages, 3 groups and 10 items
// the tables start at 32, 64 and 112, and the texts at 272. The result is 1 in every case; bad
// data shows up as pages or groups without rows.
int __MenuKeyGuideFile_Init(void* file, uint32_t size) {
  if (!file) return 1;
  auto* h = static_cast<KeyGuideFileHead*>(file);
  Relocation r{static_cast<uint8_t*>(file), size, 0};
  // The relocated flag is not trusted: every file is relocated from its indexes.
  const int64_t p = size >= sizeof *h ? h->pageCount : -1;
  // A file shorter than its head gives -1 here, which the check below rejects without reading the
  // missing fields.
  const int64_t g = size >= sizeof *h ? h->groupCount : -1;
  const int64_t n = size >= sizeof *h ? h->itemCount : -1;
  if (p < 0 || g < 0 || n < 0 || 32 + 16 * (p + g + n) > int64_t(size)) {
    plat_log("mkeyguide: file %d of %u bytes does not hold its tables; the key guide has no pages", KEYGUIDE_FILE,
             size);
    // A cleared head has a page count of 0, so MenuKeyGuideFunc turns down every page number.
    if (size >= sizeof *h) std::memset(h, 0, sizeof *h);
    if (size >= sizeof *h) h->relocated = 1;
    return 1;
  }
  auto* pages = reinterpret_cast<KeyGuidePage*>(r.base + 32);
  auto* groups = reinterpret_cast<KeyGuideGroup*>(r.base + 32 + 16 * p);
  auto* items = reinterpret_cast<KeyGuideItem*>(r.base + 32 + 16 * (p + g));
  h->pages = pages;
  h->groups = groups;
  h->items = items;
  r.pool = uint32_t(32 + 16 * (p + g + n));

  // Each group's items first, so that a group shared by pages is relocated once.
  for (int64_t i = 0; i < g; ++i) {
    KeyGuideGroup& gr = groups[i];
    // Until it is relocated, the field holds an index into the item table, so it must be checked
    // before the pointer replaces it.
    if (run_inside(gr.items.addr, gr.itemCount, n)) {
      gr.items = items + gr.items.addr;
    } else {
      gr.itemCount = 0;
      gr.items = nullptr;
      ++r.droppedGroups;
    }
  }
  // Then the texts, in page, group and item order.
  for (int64_t i = 0; i < p; ++i) {
    KeyGuidePage& pg = pages[i];
    if (!run_inside(pg.groups.addr, pg.groupCount, g)) {
      pg.groupCount = 0;
      pg.groups = nullptr;
      ++r.droppedPages;
      continue;
    }
    pg.groups = groups + pg.groups.addr;
    for (int j = 0; j < pg.groupCount; ++j) {
      KeyGuideGroup& gr = pg.groups[j];
      bool whole = true;
      for (int k = 0; k < gr.itemCount; ++k) {
        // Items carry no index for their text; the pool hands texts out by position, so the order
        // of these loops must match the order in which they are stored.
        const char* text = r.next_text();
        gr.items[k].text = text;
        whole = whole && text;
      }
      // One missing text empties the whole group, so that a guide is not shown with some of its
      // rows blank.
      if (!whole) {
        gr.itemCount = 0;
        gr.items = nullptr;
        ++r.droppedGroups;
      }
    }
  }
  h->relocated = 1;
  if (r.droppedPages || r.droppedGroups)
    plat_log("mkeyguide: file %d: %d pages and %d groups do not lie inside the file; they show no rows",
             KEYGUIDE_FILE, r.droppedPages, r.droppedGroups);
  return 1;
}

// Returns 1 on every path. When the file cannot be loaded, m.file stays null and drawing simply
// shows no page.
int MenuKeyGuide_Init() {
  KeyGuideMngSt& m = g_KeyGuideMng;
  std::memset(&m, 0, sizeof m);
  const int size = File_GetRealSize(KEYGUIDE_FILE);
  if (size < 0) {
    plat_log("mkeyguide: file %d is missing; the key guide has no pages", KEYGUIDE_FILE);
    return 1;
  }
  const int room = File_GetSize(KEYGUIDE_FILE);
  if (room <= 0) {
    plat_log("mkeyguide: file %d is empty; the key guide has no pages", KEYGUIDE_FILE);
    return 1;
  }
  void* file = DF_MMM_Alloc(0, room);
  if (!file) {
    plat_log("mkeyguide: no menu memory for file %d (%d bytes); the key guide has no pages", KEYGUIDE_FILE, room);
    return 1;
  }
  if (!File_ReadFit(KEYGUIDE_FILE, file, uint32_t(room), 1) || !File_GetResult()) {
    plat_log("mkeyguide: file %d could not be read; the key guide has no pages", KEYGUIDE_FILE);
    DF_MMM_Free(0, file);
    return 1;
  }
  // The buffer was allocated from room, but only size bytes count as file content when the tables
  // are checked.
  __MenuKeyGuideFile_Init(file, uint32_t(size));
  if (uint32_t(size) < sizeof(KeyGuideFileHead)) {
    DF_MMM_Free(0, file);  // not even a header: nothing in it can be trusted
    return 1;
  }
  m.file = static_cast<KeyGuideFileHead*>(file);
  return 1;
}

int MenuKeyGuide_Cleanup() {
  KeyGuideMngSt& m = g_KeyGuideMng;
  if (m.file) DF_MMM_Free(0, m.file.get());
  // With the pointer cleared, a second cleanup frees nothing and the draw function returns early.
  m.file = nullptr;
  return 1;
}

// Restarts the fade from zero. The guide counts as shown from this moment, so screens that test
// MenuKeyGuide_IsShown stop taking input while it is still fading in.
void MenuKeyGuide_Show(int page) {
  KeyGuideMngSt& m = g_KeyGuideMng;
  m.page = page;
  m.counter = 0;
  m.shown = 1;
  m.fade = 0;
  m.status = KEYGUIDE_FADE_IN;
  g_menuSnd.voice_call(1004, 127);
}

// The fully shown state keeps the counter at 0, so a fade-out started from there begins at its
// first step.
void MenuKeyGuide_Hide() { g_KeyGuideMng.status = KEYGUIDE_FADE_OUT; }

int MenuKeyGuide_IsShown() { return g_KeyGuideMng.shown; }

// Returns 1 when the guide has the input, either because it is already up or because Start has
// just opened it, and 0 when the caller may go on. While the guide is down, MPadUser is set even
// without a press, so the given player's pad is the one that can close it.
int MenuKeyGuide_TakeInput(int player, int page) {
  if (MenuKeyGuide_IsShown()) return 1;
  MPadUser = player;
  if (MPad[player & 1].hold[MPAD_START] != 1) return 0;
  MenuKeyGuide_Show(page);
  return 1;
}

void MenuKeyGuide_Update() {
  KeyGuideMngSt& m = g_KeyGuideMng;
  // Closing is possible only once the fade-in is over, so the Start press that opened the guide
  // cannot also close it in the same frame.
  if (!m.shown || m.status != KEYGUIDE_SHOWN) return;
  const stMPad& pad = MPad[MPadUser & 1];
  if (pad.hold[MPAD_CIRCLE] != 1 && pad.hold[MPAD_START] != 1) return;
  m.counter = 0;
  m.status = KEYGUIDE_FADE_OUT;
  g_menuSnd.voice_call(1005, 127);
}

// The fade goes 20, 40, 60 and so on, one step per call, and is set to exactly 100 at the end.
void MenuKeyGuideStatusFadeIn() {
  KeyGuideMngSt& m = g_KeyGuideMng;
  const int c = m.counter++;
  m.fade = 20 * c + 20;
  if (c > KEYGUIDE_FADE_FRAMES - 2) {
    m.counter = 0;
    m.fade = 100;
    m.status = KEYGUIDE_SHOWN;
  }
}

void MenuKeyGuideStatusStat() {
  g_KeyGuideMng.counter = 0;
  g_KeyGuideMng.fade = 100;
}

// Runs 80, 60, 40 and so on. The test for a negative fade keeps the drawing sizes from going below
// zero, and clearing shown is what finally hides the guide.
void MenuKeyGuideStatusFadeOut() {
  KeyGuideMngSt& m = g_KeyGuideMng;
  const int c = m.counter++;
  m.fade = 80 - 20 * c;
  if (c > KEYGUIDE_FADE_FRAMES - 2 || m.fade < 0) {
    m.shown = 0;
    m.counter = 0;
    m.fade = 0;
  }
}

namespace {
// Indexed by the status, so the order must stay fade-in, shown, fade-out.
void (*const s_kg_status_tbl[3])() = {MenuKeyGuideStatusFadeIn, MenuKeyGuideStatusStat, MenuKeyGuideStatusFadeOut};
}  // namespace

// Drawing also advances the fade by one step, so it should run once per frame: a second call would
// double the speed.
void MenuKeyGuide_Draw() {
  KeyGuideMngSt& m = g_KeyGuideMng;
  if (!m.shown) return;
  if (m.status < 3) s_kg_status_tbl[m.status]();
  MenuKeyGuideFunc(m.page);
}

// Copies the text and turns each %% into a single %, so "50%% up" becomes "50% up"; a lone % is
// kept. Output is cut at size - 1 characters and always terminated, and a null text gives an empty
// string.
void __MenuKeyGuide_ItemText(char* out, int size, const char* text) {
  if (!out || size <= 0) return;
  int n = 0;
  for (const char* p = text ? text : ""; *p && n < size - 1; ++p) {
    out[n++] = *p;
    if (p[0] == '%' && p[1] == '%') ++p;
  }
  out[n] = '\0';
}

void MenuKeyGuideFunc(int page) {
  KeyGuideMngSt& m = g_KeyGuideMng;
  const KeyGuideFileHead* h = m.file;
  if (!h || page < 0 || page >= h->pageCount) return;
  const int f = m.fade;

  // The fixed value goes from 128 at fade 0 to 64 at fade 100, so the effect on the screen behind
  // changes gradually with the window.
  alpha(0xA9, uint32_t(128 - 64 * f / 100));
  const MDrawPrimVertex screen[4] = {{0, 0, 0, 0}, {640, 0, 0, 0}, {0, 448, 0, 0}, {640, 448, 0, 0}};
  const uint32_t black[4] = {rgba(0, 0, 0, 128), rgba(0, 0, 0, 128), rgba(0, 0, 0, 128), rgba(0, 0, 0, 128)};
  DF_MDRAW_DrawPrim(4, 4, screen, black, 1.0f, 0);
  alpha(0x44, 128);

  m.x = kLeft;
  m.y = kTop;
  const KeyGuidePage& pg = h->pages[page];
  // Only the first group of a page is drawn. A page without groups gets the window and title but
  // no rows.
  const KeyGuideGroup* group = pg.groupCount > 0 ? pg.groups.get() : nullptr;
  const int k = group ? group->itemCount : 0;

  // Each row adds 24 to a base of 30: five rows give a height of 150 at full fade and 75 at half.
  const stMenuRect window{kLeft, kTop, kWindowW, (24 * k + 30) * f / 100};
  const uint32_t windowColour = rgba(128, 128, 128, 96);
  alpha(0x64, 100);
  DF_MDIALOG_DrawDialogWnd(&window, &windowColour);

  // At full fade the first line lies at 84, between the row texts at 65 and 89; each further line
  // is one step lower.
  int lineY = kTop + 45 * f / 100;
  const int step = 24 * f / 100;
  stMFontAttr a;
  for (int i = 0; i < k; ++i) {
    const KeyGuideItem& item = group->items[i];
    alpha(0x44, 128);
    std::memset(&a, 0, sizeof a);
    __MenuKeyGuide_ItemText(s_row_text, sizeof s_row_text, item.text);
    a.text = s_row_text;
    draw_text(a, 7, 0x501, rgba(125, 145, 155, 128), 351, kTop + ((65 + i * step) - kTop) * f / 100, f);
    paint_icon(item.icon, 62 + i * step);
    alpha(0x48, 0);
    // Lines only separate rows, so the last row has none below it.
    if (i < k - 1) {
      line(lineY, rgba(73, 73, 73, 32));
      lineY += step;
    }
  }

  std::memset(&a, 0, sizeof a);
  a.text = mkeyguide_title;
  draw_text(a, 0, 0x800, rgba(80, 80, 80, 128), 250, kTop + 9 * f / 100, f);
  alpha(0x48, 0);
  line(kTop + 19 * f / 100, rgba(73, 73, 73, 128));
  alpha(0x44, 128);
}

// Any type other than 0 is stored as 1, and a player number out of range is ignored.
void MenuKeyCnfg_SetKeyType(uint8_t type, int player) {
  if (player < 0 || player >= GAME_PLAYERS) return;
  g_gamedata[player].keyConfig.setInUse = type ? 1 : 0;
}

// A player number out of range reads as type 0.
void MenuKeyCnfg_GetKeyType(uint8_t* out, int player) {
  if (!out) return;
  *out = player >= 0 && player < GAME_PLAYERS && g_gamedata[player].keyConfig.setInUse ? 1 : 0;
}
