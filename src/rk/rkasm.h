// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

extern uint8_t hokanspd_tbl__F__RkAsm_Interface__src_rk_rkasm[256];  // provisional
extern uint8_t jump_fall_param__S__src_rk_rkasm[256];  // provisional
extern uint8_t legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm[256];  // provisional
extern uint8_t prog2ability_tbl__F____GetAbility__src_rk_rkasm[256];  // provisional
extern uint8_t s_anim2tall__S__src_rk_rkasm[256];  // provisional
