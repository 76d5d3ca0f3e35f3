// Screen layout data: the menus' layout file (file 4016), a binder of layout records sorted by
// id. A record holds named items that point at units of parts; each part is a rectangle with
// texture coordinates, colour and drawing attributes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "src/lib/binder.h"

constexpr int LAYOUT_FILE = 4016;
constexpr int LO_NAME = 32;

// One layout record (little-endian, offsets from its start); the named items follow it.
struct _LO_HEADER {
  uint32_t word0;
  uint32_t unit_table;  // offset of the unit table from the record start
  uint8_t pad0[72];
  int32_t item_count;
  uint8_t pad1[28];
};
static_assert(sizeof(_LO_HEADER) == 112 && offsetof(_LO_HEADER, item_count) == 80);

struct LoItem {
  char name[LO_NAME];  // NUL-terminated unless all 32 bytes are used
  int32_t unit;
  int32_t x, y;
  uint8_t rest[20];
};
static_assert(sizeof(LoItem) == 64);

struct LoUnit {
  uint32_t word0;
  int32_t part_count;
  uint32_t value[3];  // handed to callers as they are (word 2 is an extended window's style)
  uint8_t rest[12];
};
static_assert(sizeof(LoUnit) == 32);

struct LoPart {
  int32_t id;
  int32_t x0, y0, x1, y1;
  uint32_t w20, tex, w28;  // the middle one is the menu texture id
  uint8_t uv[16];
  uint8_t colour[4];
  uint8_t blend[4];
  uint8_t fix;
  uint8_t rest[7];
};
static_assert(sizeof(LoPart) == 64);

// What a lookup hands back.
struct LoLayoutData {
  int32_t x, y, w, h;
  uint8_t uv[16];
  uint32_t tex;  // part +24
  uint32_t w20;  // part +20
  uint32_t w28;  // part +28
  uint8_t colour[4];
  uint8_t blend[4];
  uint8_t fix;
  uint8_t pad[3];
  uint32_t unit[3];  // the unit header's three values
};
static_assert(sizeof(LoLayoutData) == 68);

// Field selection of DF_LO_GetLocalData.
enum : int {
  LO_RECT = 0x01,
  LO_UV = 0x02,
  LO_COLOUR = 0x04,
  LO_TEX = 0x08,
  LO_BLEND = 0x10,
  LO_W20 = 0x40,
  LO_W28 = 0x80,
};

extern Binder s_LayoutData;

// Opens the loaded layout file (size bytes, below 2 GB) as the layout binder. Every later lookup
// stays inside those bytes: what lies outside answers as missing.
void LAYOUT_RegistBindData(void* data, uint32_t size);
// The record with that id (binary search over the sorted ids), or null.
_LO_HEADER* LAYOUT_GetLayoutData(uint16_t id);
// Part count of the named item's unit; 0 when the name or unit is missing or its parts run past
// the file.
int DF_LO_GetPartsNumInUnitFromName(const _LO_HEADER* record, const char* name);
// 1 and out filled from part id of the named item's unit, offset by the item's position; 0 with
// out untouched when the name, the unit or the part is missing.
int DF_LO_GetLayoutData(const _LO_HEADER* record, const char* name, int id, LoLayoutData* out);
// 1 and the fields of mask (LO_*, the unit values always) filled from part id of unit number unit;
// 0 when missing.
int DF_LO_GetLocalData(const _LO_HEADER* record, int unit, int id, LoLayoutData* out, int mask);

// No file registered (tests).
void LAYOUT_reset();
