// Stand-ins of the opponents not built yet.
#include <cstdio>

#include "src/com/com.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"

#include "pending/pending.h"
#include "src/rk/rkctrl.h"
// ---- the later layers of a computer pilot: no launcher and no extension ----
namespace {
PendingNames g_com_layer_names{"COMLAU_Init"};
}  // namespace
// Sets lau.kind as well as noting the call; the weapon argument is ignored.
void COMLAU_Init(stComInfo* com, _weapon_st*) {
  pending_call("COMLAU_Init");
  com->lau.kind = 4;
}
// The empty braces make all 18 entries null, so an entry has to be tested before it is called
// through.
ComStateFn* const com_extinit_tbl[18] = {};
// ---- the evasive, route and follow operations: value procedures answer 0, the others do nothing
// (an initial or select procedure accepts) ----
namespace {
// Repeats by hand the names the macros below log. Adding or removing an operation means changing
// both places, or pending_is_standin() gives the wrong answer for it.
PendingNames g_com_op_names{"nosel_avoid_missile",      "onsel_avoid_missile",      "op_avoid_missile",
                            "end_avoid_missile",        "noselvl_avoid_obstacle",   "onselvl_avoid_obstacle",
                            "init_avoid_obstacle",      "op_avoid_obstacle",        "init_follow_marker",
                            "noselvl_follow_marker",    "onselvl_follow_marker",    "si_follow_marker",
                            "op_follow_marker",         "noselvl_follow_player",    "onselvl_follow_player",
                            "op_follow_player",         "onselvl_escape_view",      "op_escape_view",
                            "noselvl_vsene_move_route", "onselvl_vsene_move_route", "op_vsene_move_route",
                            "noselvl_seek_route",       "onselvl_seek_route",       "op_seek_route"};
}  // namespace
// The # operator makes the logged text from the function's own name, so the two cannot drift
// apart: COM_OP_VALUE(op_x) would define float op_x and log "op_x".
#define COM_OP_VALUE(name)           \
  float name(stComOpMng*, void*) {   \
    pending_call(#name);             \
    return 0.0f;                     \
  }
#define COM_OP_PROC(name) \
  void name(stComOpMng*, void*) { pending_call(#name); }
// Returns 1 without writing to the stOpData argument, so an accepted operation goes on with
// whatever data was already there.
#define COM_OP_INIT(name)                       \
  int name(stComOpMng*, stOpData*, void*) {     \
    pending_call(#name);                        \
    return 1;                                   \
  }
// The macro fixes the signature: nosel and onsel names return float, op_ and end_ names return
// nothing, init_ and si_ names take the extra stOpData and return int.
COM_OP_VALUE(nosel_avoid_missile)
COM_OP_VALUE(onsel_avoid_missile)
COM_OP_PROC(op_avoid_missile)
COM_OP_PROC(end_avoid_missile)
COM_OP_VALUE(noselvl_avoid_obstacle)
COM_OP_VALUE(onselvl_avoid_obstacle)
COM_OP_INIT(init_avoid_obstacle)
COM_OP_PROC(op_avoid_obstacle)
COM_OP_INIT(init_follow_marker)
COM_OP_VALUE(noselvl_follow_marker)
COM_OP_VALUE(onselvl_follow_marker)
COM_OP_INIT(si_follow_marker)
COM_OP_PROC(op_follow_marker)
COM_OP_VALUE(noselvl_follow_player)
COM_OP_VALUE(onselvl_follow_player)
COM_OP_PROC(op_follow_player)
COM_OP_VALUE(onselvl_escape_view)
COM_OP_PROC(op_escape_view)
COM_OP_VALUE(noselvl_vsene_move_route)
COM_OP_VALUE(onselvl_vsene_move_route)
COM_OP_PROC(op_vsene_move_route)
COM_OP_VALUE(noselvl_seek_route)
COM_OP_VALUE(onselvl_seek_route)
COM_OP_PROC(op_seek_route)
