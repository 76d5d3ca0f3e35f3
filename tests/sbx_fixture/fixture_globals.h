// Globals of known layout that the fixture program finds through its own name tables.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

enum FxKind : uint16_t { FX_ALPHA, FX_BETA };

struct FxPoint {
  float x, y;
};

union FxWord {
  uint32_t word;
  uint8_t bytes[4];
};

struct FxRecord {
  int32_t id;
  FxPoint pos[3];
  uint32_t lo : 5;
  uint32_t mid : 3;
  uint32_t hi : 24;
  FxWord u;
  gptr<FxRecord> link;
  FxRecord* raw;
  FxKind kind;
  struct {
    int16_t a, b;
  } pair;
  union {
    int32_t ival;
    float fval;
  };
};

extern int32_t fx_counter;
extern uint16_t fx_table[8];
extern int16_t fx_grid[3][4];
extern FxRecord fx_record;
extern FxKind fx_kind;
extern int32_t fx_sortie_value;  // a global of the sortie overlay
int fx_function(int v);

// Addresses of the file statics (the fixture's two files each have one named s_count).
const void* fx_globals_count_address();
const void* fx_more_count_address();
const void* fx_anon_address();
// The game's sentinels as the fixture has them: g_gamedata only.
uintptr_t fx_game_sentinel(const char* name);
