// HUD texture files kept in memory for the sortie and their uploads.
//
// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// Four drawing offsets, four texture offsets and a fifth drawing value.
extern int32_t s_cnfLinear__S__src_stat_stattex[9];
extern int32_t s_isValidLinear;

constexpr int STATTEX_ENTRIES = 12;
// 0-6 texture sets by HUD type, 7 the common set (file 80), 8 the win/lose picture (file 81),
// 9-11 the lock sights (file 80's first three images); none when not read.
extern gptr<uint8_t> s_stattex[STATTEX_ENTRIES];

// Reads the files of a HUD type (sortie start); 0 when a file could not be read or placed.
int StatTex_ReadTextureFile(int type);
int StatTex_LoadVariousTexture(int type);
int StatTex_LoadSightTexture(int n);
int StatTex_LoadWinLoseTexture();
// 1 after applying the HUD draw configuration (when on and valid), else 0 and nothing changes.
int StatTex_SetDrawConfigure(int on);

// The HUD type 0-4 from a split flag, the head maker code and the core selector (bit 0: the core
// function is not the over boost); the cockpit argument is not read.
int StatTex_MakeType(int split, int makerCode, int selector, int cockpit);

// Entries cleared, configuration valid again (tests).
void StatTex_Reset();
