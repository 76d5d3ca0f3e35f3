#include "src/rk/rkasm.h"

alignas(16) uint8_t hokanspd_tbl__F__RkAsm_Interface__src_rk_rkasm[256];
alignas(16) uint8_t jump_fall_param__S__src_rk_rkasm[256];
alignas(16) uint8_t legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm[256];
alignas(16) uint8_t prog2ability_tbl__F____GetAbility__src_rk_rkasm[256];
alignas(16) uint8_t s_anim2tall__S__src_rk_rkasm[256];
