// Stand-ins of the effects, lock-on and mission display not built yet.
#include "src/sfx/magic.h"
#include "src/stat/msgwnd.h"

// The effect models are read by the effect code once it exists; the read counts as done.
int DF_MAGIC2_ReadTFM() { return 1; }

void MsgWnd_ClearQuit() {}
void MsgWnd_ShowQuit(int) {}
void MsgWnd_DrawQuit() {}
