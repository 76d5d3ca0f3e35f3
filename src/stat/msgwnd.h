// The sortie's radio message window, the link-error prompt and the window's own bitmap font.
#pragma once
#include <cstdint>

constexpr int MSGWND_TEXT = 248;  // text bytes of a window record, terminator included
constexpr int MSGWND_FONT_FILE = 2702, MSGWND_EUC_FILE = 2700;
constexpr int MSGWND_FONT_BYTES = 0x2000, MSGWND_EUC_BYTES = 0x20000;
constexpr int MSGWND_FONT_BLOCK = 14944, MSGWND_CLUT_BLOCK = 16320;
constexpr int MSGWND_OPEN_FRAMES = 16, MSGWND_CLOSE_FRAMES = 15;
// The option byte of the game options that shows (non-zero) or hides the radio window.
constexpr int MSGWND_OPTION = 3;

enum : uint16_t { MSGWND_CLOSED = 0, MSGWND_OPENING = 1, MSGWND_SHOWN = 2, MSGWND_CLOSING = 3 };

struct MsgWndSt {
  char text[MSGWND_TEXT];
  uint16_t state;
  uint8_t openSound;  // non-zero once the opening sound was started
  int32_t counter;    // frames in the current state
  int32_t voice;      // 0 or less: none
  int32_t duration;   // frames shown; 0 until cleared
  int32_t kind;       // 0 plain, 1 operator
  int32_t voiceHandle;  // the started voice's handle + 1, 0 none
};
static_assert(sizeof(MsgWndSt) == 272);

extern MsgWndSt s_msgwndQuit;
extern MsgWndSt s_msgwndSortie;
extern uint8_t s_bufFont[MSGWND_FONT_BYTES];
extern uint8_t s_tblEuc[MSGWND_EUC_BYTES];
// Bytes of the font file that were read (0: no font, the window draws no text).
extern int32_t s_sizeFont;
extern int32_t s_rgbFont[4];
extern int32_t s_flagInited;

// Reads the message font (system data step); later calls do nothing.
void MsgWnd_Init();
void MsgWnd_Clear();
void MsgWnd_ClearQuit();
// Opens the link-error prompt of kind `kind` (1-5; any other: the mission abort question).
void MsgWnd_ShowQuit(int kind);
void MsgWnd_DrawQuit();
// HUD font set-up (menu set-up step): src/stat/numdraw.h.
#include "src/stat/numdraw.h"

// ---- the sortie frame ----
void MsgWnd_Exec();
void MsgWnd_DrawAfter();

// ---- the message window of the pause box ----
// Draws `text` at (x, y) revealed up to counter c: glyph i shows from c = 4 i + 1, opaque from 4 i + 8.
void MsgWnd_Draw(int x, int y, const char* text, int c);
// The HUD colour of player 0 to 3.
#include "src/stat/rkst2.h"
// The HUD's TEX1 register words.
extern uint32_t STA2_TEX1[2];
// Operator message id (1-99) in the radio window: 0 when the operator has none. A non-zero
// withSound asks for the message's own sound id first.
int MsgWnd_ShowCom(int id, int withSound);
// 1 while the radio window (which != 0) or the link-error prompt (which == 0) is open.
int MsgWnd_IsBusy(int which);
// A zero-ended text in the radio window, with a voice above 0 after a short beep; the copy.
const char* MsgWnd_ShowArb(const char* text, int voice);
// Stops the current message voice.
void MsgWnd_CancelVoice();
// Back to the start: both windows closed, no font (tests).
void MsgWnd_Reset();
