// Message dialog: the one modal message window of the menus. A screen opens it with a kind and a
// text, polls DF_MDIALOG_Sync every frame and either lets the pad close it or closes it itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

// State values (DF_MDIALOG_Sync).
enum {
  MDLG_NONE = 0,
  MDLG_OPENING = 1,
  MDLG_STABLE = 2,
  MDLG_CLOSING = 3,
  MDLG_CLOSED = 4,     // closed or cancelled
  MDLG_CONFIRMED = 0x10,
  MDLG_FIRST = 20,     // closed on the first button
  MDLG_SECOND = 36,    // closed on the second button
};

// The lines and effects of a sell (kind 6) or buy (kind 7) confirmation. The caller takes it from
// menu memory kind 2 and hands it to the dialog, which frees it when it has closed.
struct MDlgShopRec {
  gptr<const char> name;
  gptr<const char> text2;
  gptr<const char> text3;
  gptr<const char> extra[3];
  int32_t price;
  int32_t amount;
  int32_t player;
  int32_t slot;  // equip slot
  int32_t part;  // category x 1000 + number
  int16_t x, y;
  uint32_t result;
};
static_assert(sizeof(MDlgShopRec) == 52);

struct stDlgMng {
  stMenuRect from, current, target;
  int32_t kind;  // 0: no dialog
  gptr<const char> title;
  int16_t titleX, titleY;
  gptr<const char> text;
  int16_t textX, textY;
  int32_t state;
  uint8_t cursor;  // 0 first button, 1 second, 255 cancelled
  uint8_t placement;
  uint8_t counter;
  uint8_t btnOff;
  gptr<void()> step;
  gptr<MDlgShopRec> shop;
};
static_assert(sizeof(stDlgMng) == 84);
static_assert(offsetof(stDlgMng, kind) == 48 && offsetof(stDlgMng, state) == 68 && offsetof(stDlgMng, shop) == 80);

extern stDlgMng DlgMng;

constexpr int MDLG_CREDITS_CAP = 99999999;

void DF_MDIALOG_Init();
// Opens a dialog of kind with text (rect null: sized from the text); 0 when one is already open.
// flags bit 0: the pad cannot close it.
int DF_MDIALOG_Open(int kind, const char* text, const stMenuRect* rect, int x, int y, int placement, int cursor,
                    int flags);
void DF_MDIALOG_Set(const char* text, int placement);
void DF_MDIALOG_Close();
void DF_MDIALOG_SetBtnOff(int flag);
void DF_MDIALOG_Play();
int DF_MDIALOG_Sync();
int DF_MDIALOG_IsPlay();
int DF_MDIALOG_Type();
void DF_MDIALOG_Draw();
// The window frame from texture 1012 (window objects of type 102 draw it too); colour is RGBA
// with red in the low byte.
void DF_MDIALOG_DrawDialogWnd(const stMenuRect* rect, const uint32_t* colour);
void DF_MDIALOG_MakeVu1Paket();
