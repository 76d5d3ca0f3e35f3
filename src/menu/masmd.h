// The part detail window of the assembly screen: the parameters of one part as labelled rows
// (a number, a pair of numbers or a text), optionally coloured against the values of a reference
// part taken in beforehand.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

struct MHelpList;

constexpr int MASMD_ROWS = 20;       // label slots of a row holder, and entries of the value memory
constexpr int MASMD_ROW_H = 18;      // pixels per row
constexpr int MASMD_INDENT_W = 9;    // pixels per indent level
constexpr int MASMD_KINDS = 14;      // part kinds 0-13
constexpr int MASMD_TUNE_BYTES = 40;
constexpr int MASMD_PARAM_BYTES = 368;   // the largest part parameter record (FCS)
constexpr int MASMD_WEAPON_BYTES = 160;  // what the windows read of a weapon menu record (up to +147)

// Colours (RGBA words).
constexpr uint32_t MASMD_GREY = 0x8092928cu;
constexpr uint32_t MASMD_BLUE = 0x80f08040u;
constexpr uint32_t MASMD_RED = 0x804646fcu;

// Modes.
enum : int32_t { MASMD_SHOW = 0, MASMD_TAKE = 1, MASMD_COMPARE = 2 };
// Value kinds of a row.
enum : uint8_t { MASMD_TEXT = 0, MASMD_TEXT_COPY = 1, MASMD_NUMBER = 2, MASMD_PAIR = 4 };

// One row as a setter hands it over.
struct MasmdParam {
  int32_t id;  // label (string id)
  uint8_t kind;
  uint8_t pad[3];
  int32_t value;
  int32_t value2;              // pairs only
  gptr<const char> text;       // text rows
};
static_assert(sizeof(MasmdParam) == 20);

struct MasmdValue {
  int32_t id;  // translated label
  int32_t value;
  int32_t value2;
};
struct MasmdMemory {
  MasmdValue entry[MASMD_ROWS];
  int32_t count;
};
static_assert(sizeof(MasmdMemory) == 244);

// A row holder's work: its rows and the row context of the set being built.
struct stMasmdRows {
  gptr<stMobj> label[MASMD_ROWS];  // label items
  gptr<stMobj> value[MASMD_ROWS];  // value objects
  gptr<stMobj> window;
  int32_t count;
  int32_t indent;
  int32_t x, y, w;
  uint8_t reuse;
  uint8_t deleteReq;
  uint8_t pad[2];
};
static_assert(sizeof(stMasmdRows) == 188);

struct stMasmdWin {
  int32_t x, y, w;
  int32_t kind;
  int32_t subType;
  gptr<const uint8_t> param;
  gptr<const uint8_t> weapon1;
  gptr<const uint8_t> weapon2;
  gptr<uint8_t> tune;  // private copy, MASMD_TUNE_BYTES
  gptr<MasmdMemory> memory;
  int32_t mode;
  gptr<MHelpList> help;
  gptr<stMobj> cur;   // the row holder shown
  gptr<stMobj> prev;  // the holder fading out during a change
  gptr<stMobj> frame[3];  // the caller's frame objects; faded and deleted with the window
  uint8_t ownHelp;
  uint8_t deleteReq;
  uint8_t coreByte;  // byte 0x120 of the core the labels were built for
  uint8_t reuse;     // the next row set keeps the holder's label items
};
static_assert(sizeof(stMasmdWin) == 72);

extern int32_t __MASMD_ChangeAll;       // 1: every change rebuilds the labels
extern int32_t __MASMD_AddStringCopy;   // header rows copy their (empty) text
extern const char masmd_empty_str[];
extern const char masmd_unkonwn_str[];
extern const int32_t masmd_trans_tbl[4][2];
extern const int32_t masmd_reverse_tbl[52];

using MasmdSetter = void(stMobj* window);
extern MasmdSetter* const masmd_set_tbl[MASMD_KINDS];

stMobj* DF_MASMD_NewDetailWin(stMobj* parent, const stMenuRect* rect, int kind, const void* param,
                              const void* weapon1, const void* weapon2, MHelpList* help, const uint8_t* tune,
                              int mode);
int DF_MASMD_ChangeDetailWin(stMobj* window, int kind, const void* param, const void* weapon1,
                             const void* weapon2, int mode, const uint8_t* tune);
void DF_MASMD_SetDetailWinFadeIn(stMobj* window);
void DF_MASMD_SetDetailWinFadeOut(stMobj* window);
void DF_MASMD_DeleteDetailWin(stMobj* window);
int MASMD_TransParamStringID(int id);
int MASMD_IsReverseParam(int id);

// Row building on the window's current holder.
void __MASMD_Begin(stMobj* window);
void __MASMD_AddParam(stMobj* window, const MasmdParam* row);
void __MASMD_PlayDetailWin(stMobj* window);
void __MASMD_PlayDWSub(stMobj* holder);

void __MASMD_SetDetailHead(stMobj* window);
void __MASMD_SetDetailCore(stMobj* window);
void __MASMD_SetDetailArm(stMobj* window);
void __MASMD_SetDetailLeg(stMobj* window);
void __MASMD_SetDetailBooster(stMobj* window);
void __MASMD_SetDetailFCS(stMobj* window);
void __MASMD_SetDetailGenerator(stMobj* window);
void __MASMD_SetDetailRadiator(stMobj* window);
void __MASMD_SetDetailInside(stMobj* window);
void __MASMD_SetDetailExtension(stMobj* window);
void __MASMD_SetDetailBack(stMobj* window);
void __MASMD_SetDetailWepR(stMobj* window);
void __MASMD_SetDetailWepL(stMobj* window);
void __MASMD_SetDetailOptional(stMobj* window);

// ---- part records as both part windows read them ----
// Bytes a record really holds: the rest of its data entry when it lies in a loaded part model's
// data block, else `full`.
uint32_t MASMD_RecordBytes(const void* rec, uint32_t full);
// A zero-filled copy of `size` bytes of which the record fills what it holds (zeros for null).
void MASMD_CopyRecord(uint8_t* out, uint32_t size, const void* rec);
