// Menu strings: the string table (file 4005) with a short name and a long information text per
// id in two languages, read into the shared read buffer and copied into menu memory.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int MSTR_FILE = 4005;

struct MStrEntry {
  uint32_t id;
  uint32_t unused[3];
  gptr<char> name0, info0;  // language 0
  gptr<char> name1, info1;  // language 1
};
static_assert(sizeof(MStrEntry) == 32);

struct MStrHead {
  uint8_t unused[8];
  int32_t count;
  int32_t size;  // of the whole table in bytes
};
static_assert(sizeof(MStrHead) == 16);

extern gptr<MStrHead> MStrTable;  // null until loaded
extern int32_t MStrReadIdx;      // -1 while no read is in flight

void DF_MSTR_Init();
// Starts reading the table into the shared read buffer unless a read is in flight.
void DF_MSTR_ReadStart(int idx);
// 1 while the disc is busy and wait is 0; else takes the read table into menu memory and gives 0.
int DF_MSTR_Sync(int wait);
// Texts by id: "" for an id not in the table, null for a present id without that text.
// Language 0 reads language 0, every other value language 1.
const char* DF_MSTR_GetName(int lang, int kind, uint32_t id);
const char* DF_MSTR_GetInfo(int lang, int kind, uint32_t id);

// Copies `fmt` with its first "%<conv>" replaced by `arg` ("%%" gives '%'; any other '%' is copied
// as it is), cut to `size`: a text from the disc is never handed to the formatter as its format.
void mstr_format_one(char* out, int size, const char* fmt, char conv, const char* arg);
