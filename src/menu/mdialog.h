// Message dialog: the one modal message window of the menus.
#pragma once
#include <cstdint>

struct stMenuRect;

// Opens a dialog of kind with text (rect null: sized from the text); 0 when one is already open.
int DF_MDIALOG_Open(int kind, const char* text, const stMenuRect* rect, int x, int y, int placement, int cursor,
                    int flags);
// The dialog's frame over rect in colour; window objects of type 102 draw it.
void DF_MDIALOG_DrawDialogWnd(const stMenuRect* rect, const uint32_t* colour);
