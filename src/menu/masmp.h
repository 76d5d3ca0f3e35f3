// The part general window of the assembly screen: a title, up to six values of the part under the
// cursor coloured against a reference part, and the part's model turning into view.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

struct MHelpList;
struct _stMModel;

constexpr int MASMP_ROWS = 6;
constexpr int MASMP_ROW_H = 18;
constexpr int MASMP_TEXT_VALUE = -1;  // a text row in the value lists; never compared

constexpr uint32_t MASMP_GREY = 0x80909090u;
constexpr uint32_t MASMP_BLUE = 0x80f08040u;
constexpr uint32_t MASMP_RED = 0x804646fcu;
constexpr uint32_t MASMP_TITLE_GREY = 0x80656565u;
constexpr uint32_t MASMP_UNDERLINE_GREY = 0x80494949u;

// Flag bits.
enum : uint8_t {
  MASMP_REUSE = 1 << 0,   // keep the label items
  MASMP_DELETE = 1 << 1,
  MASMP_WIDE = 1 << 2,
  MASMP_FROZEN = 1 << 3,  // the reference lists are not overwritten
};

struct stMasmpWin {
  int32_t x, y, w, h;
  int32_t kind, subType;
  gptr<const uint8_t> param;
  gptr<const uint8_t> weapon1;
  gptr<const uint8_t> weapon2;
  gptr<const uint8_t> tune;  // the menu mech's 40 tune bytes
  gptr<MHelpList> help;
  int32_t helpBase;  // entries the help list had at creation
  gptr<stMobj> label[MASMP_ROWS];
  gptr<stMobj> value[MASMP_ROWS];
  gptr<stMobj> prevLabel[MASMP_ROWS];
  gptr<stMobj> prevValue[MASMP_ROWS];
  gptr<stMobj> title, underline, frame;
  gptr<_stMModel> model;  // the part's menu model, handed over by the caller
  int8_t refCount;
  int8_t count;
  uint8_t flags;
  uint8_t pad;
  int32_t refLabel[MASMP_ROWS];
  int32_t refValue[MASMP_ROWS];
  int32_t curLabel[MASMP_ROWS];
  int32_t curValue[MASMP_ROWS];
};
static_assert(sizeof(stMasmpWin) == 260);

extern const char masmp_unknown[];
extern const int32_t sight_ids[5];

using MasmpSetter = void(stMobj* window);
extern MasmpSetter* const masmp_copy_tbl[14];

stMobj* DF_MASMP_NewGeneWin(stMobj* parent, const stMenuRect* rect, int kind, int wide, const void* param,
                            const void* weapon1, const void* weapon2, MHelpList* help, const uint8_t* tune);
int DF_MASMP_ChangeGeneWin(stMobj* window, int kind, const void* param, const void* weapon1, const void* weapon2,
                           int takeReference, const uint8_t* tune);
void DF_MASMP_SetGeneWinFadeIn(stMobj* window);
void DF_MASMP_SetGeneWinFadeOut(stMobj* window);
void DF_MASMP_DeleteGeneWin(stMobj* window);

void __MASMP_SetGeneItems(stMobj* window, const int32_t* labels, int count);
void __MASMP_PlayGeneWin(stMobj* window);
void __MakeVu1PackeGeneWin(stMobj* window);

void __MASMP_SetGeneHead(stMobj* window);
void __MASMP_SetGeneCore(stMobj* window);
void __MASMP_SetGeneArm(stMobj* window);
void __MASMP_SetGeneLeg(stMobj* window);
void __MASMP_SetGeneBooster(stMobj* window);
void __MASMP_SetGeneFCS(stMobj* window);
void __MASMP_SetGeneGenerator(stMobj* window);
void __MASMP_SetGeneRadiator(stMobj* window);
void __MASMP_SetGeneInside(stMobj* window);
void __MASMP_SetGeneExtension(stMobj* window);
void __MASMP_SetGeneBack(stMobj* window);
void __MASMP_SetGeneWepR(stMobj* window);
void __MASMP_SetGeneWepL(stMobj* window);
void __MASMP_SetGeneOptional(stMobj* window);
