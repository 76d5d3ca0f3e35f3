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

// The assembly screen's work as the alerts read and write it.
enum : uint8_t {
  MASM_STATE_EQUIPPED = 1 << 0,  // the browsed part is the fitted one
  MASM_STATE_CANNOT_FIT = 1 << 1,
};
struct stAsmSys {
  gptr<stMenuRK> mech;
  gptr<stMobj> alartWin;
  gptr<stMobj> equippedMark;  // the "equipped_0" sprite
  gptr<stMobj> specWin;
  int16_t browsedPart;  // part kind x 1000 + row; row 0 the empty entry
  int8_t position;      // equip index 0-15
  uint8_t detail;       // 1 in the detail display
  uint8_t stateFlags;
  uint8_t player;
  uint8_t pad[2];
};
static_assert(sizeof(stAsmSys) == 24);

// Updates the equipped mark, the cannot-fit flag and the six alerts.
void __AsmSys_CheckAlart(stMobj* screen);
