// The HUD command lists: 8-byte command words that set drawing state, draw one element of the
// current status record or skip words, walked once per frame for each view.
#pragma once
#include <cstdint>

#include "src/stat/gauge.h"

constexpr int CMD_HANDLERS = 53;
constexpr int CMD_END = 53;  // this opcode and higher end a list
// The interpreter flushes before a handler when fewer quadwords than this remain.
constexpr int CMD_LIST_RESERVE = 32;

// A handler takes its command word and returns the word to run next.
using CmdHandler = const uint64_t* (*)(const uint64_t* word);
extern const CmdHandler cmd_exec[CMD_HANDLERS];

// Interpreter state: drawing offset, the colour of opcode 0 and the status record read.
extern int32_t s_ofs_x, s_ofs_y;
extern int32_t s_rgba[4];
extern GaugeInfoSt* ginfop;

// The one-word lists (opcode 53 only).
extern const uint64_t draw_stat_aco0[1], draw_stat_aco2[1], draw_stat_bco0[1], draw_stat_bco2[1];
// Lists by HUD type 0-6, by cockpit part of design A (0-1) and of design B (0-2, the last none).
extern const uint64_t* const draw_stat_tab[7];
extern const uint64_t* const draw_stat_aco_tab[2];
extern const uint64_t* const draw_stat_bco_tab[3];

// Runs one of the HUD's lists (those of the tables above) with the current ginfop; a pointer
// that is none of them is refused with one line.
void draw_cmdlist(const uint64_t* list);
// Runs a list of `words` command words; nothing is read past its end.
void draw_cmdlist_n(const uint64_t* list, int words);

// The weapon panel of a status record at (x, y).
void DF_DrawWeapon(GaugeInfoSt* record, int x, int y);

// Interpreter state back to its load values (tests).
void CmdList_Reset();
