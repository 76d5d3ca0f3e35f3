// The arena's official screen: loads the assembly data and the bridge, dresses the official
// opponents' records in their stored colours, shows the arena maps and the rankers' emblems on the
// two cards, and starts the match against the entry under the cursor once the player confirms.
#include "src/menu/marena_official.h"

#include <algorithm>
#include <cstring>

#include "runtime/log/log.h"
#include "src/autogen/autogen.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/lib/layout.h"
#include "src/main/gamedata.h"
#include "src/menu/emb.h"
#include "src/menu/m1help.h"
#include "src/menu/marena.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mranking.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "src/menu/munit.h"
#include "src/menu/mview.h"

namespace {

constexpr int k_help = 900970, k_question = 900990;
constexpr int k_guide = 75;
constexpr int k_camera = 84;
constexpr int k_frame_style = 2;
constexpr int k_snd_move = 1001, k_snd_decide = 1002, k_snd_back = 1003;
constexpr int k_sector = 2048;
constexpr int k_class_id = 100;  // the frame's id of class c is 100 + c, of an empty entry 100
constexpr int k_asm_colour = 32;
constexpr uint16_t k_card_layout = 1106;
constexpr int k_reader_kind = 2;

enum : uint8_t { S_CHOOSE = 1, S_CONFIRM = 2, S_START = 3, S_LEAVE = 4 };

stMArenaOfficial* W(stMobj* s) { return s->as<stMArenaOfficial>(); }

const StArenaOfficial& entry(int q) { return g_gamedata[0].official[q & 1]; }
bool holds(int q) { return MArenaOfficial_HoldsOpponent(entry(q)); }
bool is_ranker(int q) { return holds(q) && entry(q).asmIndex >= MRANKING_FIRST_RECORD; }

const char* text(int id) { return DF_MSTR_GetName(MenuMng.language, 0, uint32_t(id)); }
void voice(int id) { g_menuSnd.voice_call(id, 127); }
bool pressed(const stMPad& p, int b) { return p.hold[b] == 1; }
bool repeated(const stMPad& p, int b) { return (p.repeat[b / 8] >> (b % 8)) & 1; }

template <class T>
void free_block(gptr<T>& p) {
  if (p) DF_MMM_Free(0, p.get());
  p = nullptr;
}

// The entry under the cursor in the frame: a class opponent by its class, a ranker by its rank.
void show_frame(stMArenaOfficial& w) {
  const int q = w.cursor;
  if (!holds(q)) {
    MUnitArenaFrame_SetData(w.frame, "", k_class_id);
    return;
  }
  const StArenaOfficial& e = entry(q);
  char name[ARENA_NAME_BYTES + 1] = {};
  std::memcpy(name, e.mechName, ARENA_NAME_BYTES);
  MUnitArenaFrame_SetData(w.frame, name, e.flag[0] ? (e.flag[0] >> 1) + k_class_id : e.flag[1]);
}

void show_help(const stMArenaOfficial& w) {
  DF_M1HELP_SetString(DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(k_help + w.cursor)));
}

void change_cursor(stMArenaOfficial& w, int dir) {
  int c = w.cursor + dir;
  if (c > w.last) c = w.first;
  if (c < w.first) c = w.last;
  w.cursor = int8_t(c);
  voice(k_snd_move);
  for (const auto& card : w.card) MUnitOfficial_ChangeCursor(card, c);
  show_help(w);
  show_frame(w);
  if (w.reader && holds(c)) MRankingMng_SetNextReadID(w.reader, entry(c).asmIndex);
}

bool cards_move(const stMArenaOfficial& w) {
  return MUnitOfficial_IsMove(w.card[0]) || MUnitOfficial_IsMove(w.card[1]);
}

void emblems_fade(stMArenaOfficial& w, bool in) {
  for (const auto& s : w.emblemSprite) {
    if (!s) continue;
    if (in) {
      DF_MOBJ_SetDrawEnable(s, 1);
      DF_MOBJ_SetFadeIn(s);
    } else {
      DF_MOBJ_SetFadeOut(s);
    }
  }
}

void slide_out(stMArenaOfficial& w, int code) {
  for (const auto& card : w.card) MUnitOfficial_FadeOutStart(card, code);
  MUnitArenaFrame_FadeOutStart(w.frame, code);
  emblems_fade(w, false);
  MRankingMng_SetShow(w.reader, 0);
}

// Step 1: the official opponents fight in the colours stored with their entries. Only the
// records of the class opponents (1-399) take them; the rankers keep their own.
void dress_records() {
  uint8_t* data = MArenaAsemMng_GetAsemData();
  for (int q = 0; q < MARENA_OFFICIAL_ENTRIES; ++q) {
    const int32_t i = entry(q).asmIndex;
    if (!data || i < 1 || i >= MRANKING_FIRST_RECORD || i >= s_stArenaAsemMng.count) continue;
    std::memcpy(data + size_t(ARENA_ASEM_BYTES) * i + k_asm_colour, g_gamedata[0].officialColor[q], ARENA_COLOR_BYTES);
  }
}

// Step 2: the map bundle, in whole sectors plus one; false while no memory is free for it.
bool start_map_read(stMArenaOfficial& w) {
  const int size = Cdvd_GetSizeByte(MARENA_MAP_FILE);
  const int bytes = (size > 0 ? size / k_sector * k_sector : 0) + k_sector;
  uint8_t* buf = static_cast<uint8_t*>(DF_MMM_Alloc(0, bytes));
  if (!buf) return false;
  std::memset(buf, 0, size_t(bytes));
  w.mapBundle = buf;
  // A missing or oversized file leaves the cards without maps.
  File_ReadFit(MARENA_MAP_FILE, buf, uint32_t(bytes), 0);
  return true;
}

// Step 3: the maps of the entries that hold an opponent.
void show_maps(stMArenaOfficial& w) {
  const int size = Cdvd_GetSizeByte(MARENA_MAP_FILE);
  if (!File_GetResult() || size <= 0) return;
  if (!MenuTex_RegisterBndTexture(w.mapBundle, uint32_t(size))) return;
  w.mapBytes = uint32_t(size);
  for (int q = 0; q < MARENA_OFFICIAL_ENTRIES; ++q) {
    if (!holds(q)) continue;
    MUnitOfficial_SetArenaMapID(w.card[q], MARENA_MAP_TEXTURE + MArenaStarter_MapId2ArenaMapIndex(entry(q).stage));
    MUnitOfficial_SetArenaMapFadeIn(w.card[q]);
  }
}

// Step 4: a ranker's emblem file into its own buffer; false while no memory is free for it.
bool start_emblem_read(stMArenaOfficial& w, int q) {
  if (!is_ranker(q)) return true;
  uint8_t* buf = static_cast<uint8_t*>(DF_MMM_Alloc(0, MRANKING_EMBLEM_READ));
  if (!buf) return false;
  w.emblemFile[q] = buf;
  const int file = entry(q).asmIndex + MRANKING_EMBLEM_FILE;
  if (!File_ReadFit(file, buf, MRANKING_EMBLEM_READ, 0)) plat_log("marena: emblem file %d cannot be read", file);
  return true;
}

// Step 5: the emblem that was read as a hidden sprite on its card.
void make_emblem(stMobj* s, stMArenaOfficial& w, int q) {
  if (!w.emblemFile[q] || !File_GetResult()) return;
  const int file = entry(q).asmIndex + MRANKING_EMBLEM_FILE;
  const int size = std::min(File_GetRealSize(file), MRANKING_EMBLEM_READ);
  if (size <= 0) return;
  const int tex = MenuTex_RegisterSingleTex(w.emblemFile[q], uint32_t(size));
  if (tex <= 0) return;
  w.emblemTex[q] = tex;
  LoLayoutData d;
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(k_card_layout);
  if (!layout || !DF_LO_GetLayoutData(layout, "dummy_emblem", 0, &d)) return;
  const stMenuRect rect{d.x, d.y + MARENA_EMBLEM_PITCH * q, d.w, d.h};
  const stMenuRect uv{0, 0, EMBLEM_SIDE, EMBLEM_SIDE};
  const uint32_t colour = 0x80808080;
  w.emblemSprite[q] = DF_MOBJ_QVNewSprite(s, tex, &rect, &uv, &colour, 0, 0, 0, 0);
  if (w.emblemSprite[q]) DF_MOBJ_SetDrawEnable(w.emblemSprite[q], 0);
}

void make_reader(stMobj* s, stMArenaOfficial& w) {
  if (!holds(0) && !holds(1)) return;
  w.reader = MRankingMng_NewSystem(s, k_reader_kind, MArenaAsemMng_GetAsemData());
  if (!w.reader) return;
  if (holds(w.cursor)) MRankingMng_SetNextReadID(w.reader, entry(w.cursor).asmIndex);
  MRankingMng_SetShow(w.reader, 1);
}

// One loading step per frame; the ready step takes the choice.
void load(stMobj* s, stMArenaOfficial& w, const stMPad& p) {
  switch (w.step) {
    case 0:
      MArenaAsemMng_SetUp();
      MArenaBridge_Init();
      w.step = 1;
      return;
    case 1: {
      // Both go on every frame; a bridge short of memory tries again on the next.
      const bool asem = MArenaAsemMng_Play() == ARENA_ASEM_READY;
      const bool bridge = MArenaBridge_Loading() == ARENA_BRIDGE_DONE;
      if (!asem || !bridge) return;
      dress_records();
      w.step = 2;
      return;
    }
    case 2:
      if (File_IsAsyncBusy() || !start_map_read(w)) return;
      w.step = 3;
      return;
    case 3:
      if (File_IsAsyncBusy()) return;
      show_maps(w);
      w.entry = 0;
      w.step = 4;
      return;
    case 4:
      if (File_IsAsyncBusy() || !start_emblem_read(w, w.entry)) return;
      w.step = 5;
      return;
    case 5:
      if (File_IsAsyncBusy()) return;
      make_emblem(s, w, w.entry);
      if (++w.entry < MARENA_OFFICIAL_ENTRIES) {
        w.step = 4;
        return;
      }
      make_reader(s, w);
      w.step = MARENA_OFFICIAL_READY;
      return;
    default:
      break;
  }
  if (cards_move(w)) return;
  if (!w.emblemsIn) {
    emblems_fade(w, true);
    w.emblemsIn = 1;
  }
  if (pressed(p, MPAD_CIRCLE)) {
    voice(k_snd_back);
    s->state = S_LEAVE;
    s->counter = 0;
    slide_out(w, MUNIT_OUT_RIGHT);
  } else if (pressed(p, MPAD_CROSS) && holds(w.cursor)) {
    voice(k_snd_decide);
    // Only a question that opened can be answered.
    if (DF_MDIALOG_Open(2, text(k_question), nullptr, 0, 0, 0, 1, 0)) s->state = S_CONFIRM;
  }
}

void choose(stMobj* s) {
  stMArenaOfficial& w = *W(s);
  if (MenuKeyGuide_TakeInput(MPadUser, k_guide)) {
    load(s, w, stMPad{});
    return;
  }
  const stMPad& p = MPad[MPadUser & 1];
  if (repeated(p, MPAD_DOWN)) change_cursor(w, 1);
  else if (repeated(p, MPAD_UP)) change_cursor(w, -1);
  if (w.reader && pressed(p, MPAD_SQUARE)) {
    MUnitArenaFrame_ChangeMode(w.frame, -1);
    MRankingMng_ChangeEmblemMode(w.reader, -1);
  }
  load(s, w, p);
}

void confirm(stMobj* s) {
  const int r = DF_MDIALOG_Sync();
  if (!(r & MDLG_CLOSED)) return;
  if (r == MDLG_FIRST) {
    s->state = S_START;
    slide_out(*W(s), MUNIT_OUT_LEFT);
  } else {
    s->state = S_CHOOSE;
  }
}

void start(stMobj* s) {
  stMArenaOfficial& w = *W(s);
  MArenaStarter_CreateNextStageInfo(MARENA_OPP_OFFICIAL, w.cursor);
  DF_MBGUIDE_Hide();
  DF_M1HELP_FadeOut();
  s->state = S_LEAVE;
  s->counter = 0;
  slide_out(w, MUNIT_OUT_RIGHT);
}

// Everything the screen made or took goes back, whatever step the loading had reached.
void finish(stMobj* s) {
  stMArenaOfficial& w = *W(s);
  for (auto& card : w.card) marena_drop(card, MUnitOfficial_Cleanup);
  marena_drop(w.frame, MUnitArenaFrame_Cleanup);
  if (w.reader) {
    MRankingMng_Cleanup(w.reader);
    marena_drop(w.reader, nullptr);
  }
  MArenaAsemMng_Cleanup();
  MArenaBridge_Cleanup();
  if (w.mapBytes) MenuTex_UnRegisterBndTexture(w.mapBundle);
  w.mapBytes = 0;
  free_block(w.mapBundle);
  for (int q = 0; q < MARENA_OFFICIAL_ENTRIES; ++q) {
    marena_drop(w.emblemSprite[q], nullptr);
    if (w.emblemTex[q]) MenuTex_UnRegisterSingleTex(w.emblemTex[q]);
    w.emblemTex[q] = 0;
    free_block(w.emblemFile[q]);
  }
  DF_MOBJ_Finish(s);
}

void play(stMobj* s) {
  switch (s->state) {
    case S_CHOOSE:
      choose(s);
      break;
    case S_CONFIRM:
      confirm(s);
      break;
    case S_START:
      start(s);
      break;
    case S_LEAVE:
      if (++s->counter >= MARENA_OFFICIAL_LEAVE_FRAMES) finish(s);
      break;
    default:
      break;
  }
}

}  // namespace

bool MArenaOfficial_HoldsOpponent(const StArenaOfficial& e) {
  return e.asmIndex > 0 && e.asmIndex < ASM_FLAG_ENTRIES;
}

stMArenaOfficial* MArenaOfficial_Work(stMobj* screen) { return screen ? W(screen) : nullptr; }

stMobj* MArenaOfficial_NewSystem(stMobj* parent) {
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  stMArenaOfficial& w = *W(s);
  const bool a = holds(0), b = holds(1);
  w.first = int8_t(!a && b ? 1 : 0);
  w.last = int8_t(b ? 1 : 0);
  w.cursor = w.first;
  for (int q = 0; q < MARENA_OFFICIAL_ENTRIES; ++q) w.card[q] = MUnitOfficial_NewSystem(s, q);
  w.frame = MUnitArenaFrame_NewSystem(s, k_frame_style);
  show_help(w);
  s->state = S_CHOOSE;
  s->counter = 0;
  for (const auto& card : w.card) MUnitOfficial_FadeInStart(card, MUNIT_IN_RIGHT);
  // After the fade-in, which starts with the card's cursor hidden.
  for (const auto& card : w.card) MUnitOfficial_ChangeCursor(card, w.cursor);
  MUnitArenaFrame_FadeInStart(w.frame, MUNIT_IN_RIGHT);
  show_frame(w);
  if (MViewp) DF_MVIEW_MotionStart(MViewp, k_camera);
  s->play = play;
  return s;
}
