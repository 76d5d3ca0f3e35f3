// Map labels: short texts over points of the scene, following a model or standing at a world
// position, with a leader line from the point to the text.
//
// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;

constexpr int MAPSTR_ENTRIES = 32, MAPSTR_KINDS = 32;
constexpr int MAPSTR_TEXT_BYTES = 16;  // provisional: one slot of the label text block

// Colours by kind (four signed 32-bit components).
extern uint8_t AmapStrCol__S__src_stat_mapst[512];
// Texts by kind: pointers into the label text block, set by the boot's fix-ups.
extern gptr<const char> AmapString__S__src_stat_mapst[MAPSTR_KINDS];
// The text block; its extra last byte stays 0, so that no text runs past it.
extern char sp_anon_mapst_text[MAPSTR_KINDS * MAPSTR_TEXT_BYTES + 1];

struct MapStringSt {
  int8_t kind;         // text and colour index
  uint8_t slot;        // 1-based slot, 0 free
  uint8_t viewFilter;  // non-zero: only in the views of the model's view mask
  gptr<StModel> model;
  float range2;  // squared greatest camera distance; 1e-7 or less: no limit
  alignas(16) float offset[4];  // added to the model point, or the world position
};
static_assert(sizeof(MapStringSt) == 32);

// The scripts receive the table's address.
extern MapStringSt MapString[MAPSTR_ENTRIES];
// Entries in use at the low end of the table (high-water mark).
extern int32_t NowMapString;

void MAPSTR_Reset();
// The slot (1-32) of the new label, 0 when all are in use.
int DF_RKSTAT_AddMapString(StModel* model, float x, float y, float z, float range, int kind);
// Frees slot 1-32; any other does nothing.
void DF_RKSTAT_DelMapString(int slot);
void DF_RKSTAT_DrawMapStringEx(int view, float m[4][4]);
