// Stand-ins of the effects, lock-on and mission display not built yet.
#include "pending/pending.h"
#include "src/sfx/magic.h"
#include "src/stat/msgwnd.h"

namespace {
PendingNames g_effects_names{"DF_MAGIC2_ReadTFM", "MsgWnd_Init", "MsgWnd_Clear", "DF_RKFONT_Init",
                             "MsgWnd_ShowQuit"};
}  // namespace

// The effect models are read by the effect code once it exists; the read counts as done.
int DF_MAGIC2_ReadTFM() {
  pending_call("DF_MAGIC2_ReadTFM");
  return 1;
}
void MsgWnd_Init() { pending_call("MsgWnd_Init"); }
void MsgWnd_Clear() { pending_call("MsgWnd_Clear"); }
void DF_RKFONT_Init() { pending_call("DF_RKFONT_Init"); }
void MsgWnd_ClearQuit() {}
void MsgWnd_ShowQuit(int) { pending_call("MsgWnd_ShowQuit"); }
void MsgWnd_DrawQuit() {}
