// The assembly screen's free-standing pieces: the spec window (spec values of the shown mech,
// refreshed after every change), the six alert sprites with the "equipped" mark, and the part
// sub-types that choose the layout variant of the part windows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

struct stMenuRK;
struct MHelpList;

// ---- sub-types ----
// Layout variant of a part: kind 0-12, its parameter record and its weapon menu record 1 (null
// reads as zeros). A null parameter record reads as zeros too.
int DF_MASM_GetSubType(int kind, const void* param, const void* weapon1);

// ---- spec window ----
constexpr int MASM_SPEC_ROWS = 17;
constexpr int MASM_SPEC_STEP = 18;  // pixels between two items

struct MasmSpecItem {
  int32_t label;
  int32_t form;  // 1 one value, 2 and 3 two values with separator 100051 / 100055
  int32_t detailOnly;
  int32_t digits;
};
static_assert(sizeof(MasmSpecItem) == 16);
extern const MasmSpecItem masm_spec_items[MASM_SPEC_ROWS];
extern const uint8_t masm_spec_info_detailonly[MASM_SPEC_ROWS];
extern const stMenuRect masm_spec_rect[2];  // normal, detail

constexpr uint32_t MASM_SPEC_NORMAL = 0x80909090u;
constexpr uint32_t MASM_SPEC_WARNING = 0x804646fcu;

enum : int { MASM_SPEC_FORM_NORMAL = 0, MASM_SPEC_FORM_DETAIL = 1 };

struct stMasmSpecWin {
  gptr<stMobj> parent;
  gptr<stMenuRK> mech;
  int32_t form;
  gptr<MHelpList> help;
  stMenuRect rect;
  gptr<stMobj> item[MASM_SPEC_ROWS];  // by row; rows not shown stay empty
  gptr<stMobj> caption;
  gptr<stMobj> underline;
  uint8_t filled;
  uint8_t deleteReq;
  uint8_t pad[2];
};
static_assert(sizeof(stMasmSpecWin) == 112);

stMobj* __MASM_NewRKSpecWin(stMobj* parent, stMenuRK* mech, int form);
void __MASM_SetRKSpecInfo(stMobj* window);
void __MASM_PlayRKSpecWin(stMobj* window);
void __MakeVu1PacketRkSpec(stMobj* window);

// ---- alerts ----
constexpr int MASM_ALERTS = 6;
extern const char* const masm_alart_spr_name[MASM_ALERTS];

// The alert window: live alert objects and the ones fading out, by alert number.
struct stMasmAlartWin {
  gptr<stMobj> live[MASM_ALERTS];
  gptr<stMobj> fading[MASM_ALERTS];
  uint8_t deleteReq;
  uint8_t pad[3];
};
static_assert(sizeof(stMasmAlartWin) == 52);

// One alert: its sprite (a unit of layout 1010).
struct stMasmAlart {
  gptr<stMobj> sprite;
  uint8_t deleteReq;
  uint8_t pad[3];
};
static_assert(sizeof(stMasmAlart) == 8);

stMobj* __MASM_NewAlartWin(stMobj* parent);
void __MASM_PlayAlartWinMng(stMobj* window);
void __MASM_PlayAlartWin(stMobj* alert);

// The assembly screen's state flags.
enum : uint8_t {
  MASM_STATE_EQUIPPED = 1 << 0,    // the browsed part is the fitted one
  MASM_STATE_CANNOT_FIT = 1 << 1,
  MASM_STATE_PENDING = 1 << 3,     // the mech was reading at creation: an update is due
  MASM_STATE_NECESSARY = 1 << 4,   // fitting the necessary parts changed the mech
  MASM_STATE_FIRST_DONE = 1 << 5,  // the first update has run
  MASM_STATE_REPOSIT = 1 << 6,     // the browsed part is in the reposit state
  MASM_STATE_POS_CHANGED = 1 << 7, // the position changed since the last part change
};

constexpr int MASM_POSITIONS = 16;
constexpr int MASM_LIST_BYTES = 1040;
constexpr int MASM_NAME_BYTES = 32;
constexpr int MASM_MESSAGES = 4;
constexpr int MASM_ARROWS = 4;
constexpr int MASM_LAYOUT = 1010;
constexpr int MASM_LAYOUT_DETAIL = 1011;
constexpr int MASM_SCENE_LABEL = 31;

struct MPartIDTable;

// The assembly screen's work (the alerts read the first fields).
struct stAsmSys {
  gptr<stMenuRK> mech;
  gptr<stMobj> alartWin;
  gptr<stMobj> equippedMark;  // the "equipped_0" sprite
  gptr<stMobj> specWin;
  int16_t browsedPart;  // part kind x 1000 + row; row 0 the empty entry
  int8_t position;      // equip index 0-15
  uint8_t detail;       // the display: 1 in the detail display
  uint8_t stateFlags;
  uint8_t player;
  uint8_t pad[2];
  // ---- the rest of the screen ----
  gptr<MPartIDTable> list;  // MASM_LIST_BYTES from menu memory 1
  gptr<char> name[2];       // part name buffers from menu memory 2
  gptr<MHelpList> help;
  gptr<stMobj> geneWin, detailWin, modelWin;
  gptr<stMobj> window[4];  // "parts01a_0", "parts01_0", "parts00_0", "parts03_0"
  gptr<stMobj> sprite[4];  // "parts07_0", "parts04_0", "parts04_1", "parts06_0"
  gptr<stMobj> repositMark;
  gptr<stMobj> company[3];
  gptr<stMobj> arrows;  // the unit "yajirushi"
  gptr<stMobj> slotTitle, rkName, posName, prevPosName, partName, prevPartName, tuned, version;
  gptr<stMobj> oldSpec;  // the spec window fading out during a display change
  int32_t msg[MASM_MESSAGES];
  int16_t lastPart;
  int8_t listCursor;
  int8_t lastPosition;
  uint8_t repositList;  // 1: the list shows reposit parts too
  uint8_t msgCount;
  uint8_t msgIndex;
  uint8_t companyIcon;  // 0-2, 255 none
  uint8_t kinds[MASM_POSITIONS];
  int16_t arrowTimer[MASM_ARROWS];
  uint8_t arrowStep[MASM_ARROWS];
  uint8_t step;       // of the part change and the display change
  uint8_t direction;  // of the part change
  uint8_t nameCur;    // the name buffer in use
  uint8_t argument;   // stored, never read
  int32_t wait;
};
static_assert(offsetof(stAsmSys, list) == 24 && sizeof(stAsmSys) <= MOBJ_WORK);

// Updates the equipped mark, the cannot-fit flag and the six alerts.
void __AsmSys_CheckAlart(stMobj* screen);

// ---- the screen ----
// The assembly screen of player after the garage; null when the object pool is full.
stMobj* DF_MASM_NewSystem(stMobj* garage, int a, int player);
extern const uint8_t masm_kind_table[MASM_POSITIONS];
extern const char* const masm_company_icon_name[3];
// The part index of a position in a menu mech's part table.
int masm_kind_part_idx(int position);
// The first row after the cursor whose category is above that of the browsed part (0 past the end).
int masm_next_category(const stAsmSys* sys);
// The messages of a fitting result in table order (at most four); their count.
int masm_result_messages(uint32_t result, int32_t out[MASM_MESSAGES]);

void __AsmSys_PlayFadeIn(stMobj* screen);
void __AsmSys_Play(stMobj* screen);
void __AsmSys_PlayDialog(stMobj* screen);
void __AsmSys_PlayChanging(stMobj* screen);
void __AsmSys_PlayChangingDisp(stMobj* screen);
void __AsmSys_PlayFadeOut(stMobj* screen);
void __PlayOpenDialog(stMobj* screen);
void __AsmSys_Draw(stMobj* screen);
void __MakeVu1PacketAssem(stMobj* screen);
void __AsmSys_SetFadeOut(stMobj* screen);

void __AsmSys_ChangePart(stMobj* screen, int direction);
void __AsmSys_CheckEquip(stMobj* screen);
void __AsmSys_OnReposit(stMobj* screen);
void __AsmSys_OnPartsListModeChange(stMobj* screen);
int __AsmSys_CheckTune(stMobj* screen);
[[noreturn]] void __AsmSys_EnterTune(stMobj* screen);
void __AsmSys_ChangeDisp(stMobj* screen);
void __AsmSys_UpdateTunedStr(stMobj* screen);
void masm_company_icon(stMobj* screen, int company);
void __ChangeCategoryStr(stMobj* screen);
void __AsmSys_CreateGeneWin2(stMobj* screen, int fitted);
void __AsmSys_ChangeGeneWin2(int fitted, stMobj* screen, int flag);
void __AsmSys_ChangeDetailWin(int fitted, stMobj* screen, int flag);
void __AsmSys_NewDetailWin(stMobj* screen, int mode);
