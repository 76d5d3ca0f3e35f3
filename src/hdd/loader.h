// Parts loader: where each part's model data lives, the asynchronous reads of part models and of
// the menu parts catalogue, and the installed-parts table with a version per part.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int LOADER_KINDS = 14;
constexpr int LOADER_PARTS = 256;
constexpr int LOADER_VERSION_BYTES = LOADER_KINDS * LOADER_PARTS;  // 3,584
constexpr int LOADER_TABLE_BYTES = 4604;
constexpr int LOADER_INSTALL_FILE = 60;
constexpr int LOADER_INSTALL_MAX = 6144;
constexpr int LOADER_MENU_TABLE_FILE = 3026;
constexpr int LOADER_MENU_TABLE_MAX = 128 * 1024;
constexpr int LOADER_VERSION_STRING = 16;

// Asynchronous modes and results.
enum : int { LOADER_IDLE = 0, LOADER_DISC = 1, LOADER_HDD = 2, LOADER_LINK = 3 };
enum : int { LOADER_OK = 0, LOADER_ERROR = -1, LOADER_LINK_ERROR = -2 };
// Location of an added version that only the HDD or a linked console could hold.
constexpr int LOADER_NOT_ON_DISC = -3;

struct LoaderAsyncSt {
  int32_t mode;
  int32_t busy;
  int32_t result;
  int32_t size;
  gptr<void> buffer;
};
static_assert(sizeof(LoaderAsyncSt) == 20);

void loader_Init(void* hdd);
// Reads the install information (file 60) behind a black screen, then marks every part as the
// standard version. 0, or -1 when the file could not be read (the parts are marked all the same).
int loader_LoadInstallInfo();
int loader_GetVersion(int kind, int part);
// out (16 bytes): "NO ENTRY", "STANDARD" or "[PREFIX ]ADDnn". Returns out.
char* loader_GetVersionString(char* out, int version);
char* loader_GetPartsVersionString(char* out, int kind, int part);
int loader_IsValidParts(int kind, int part);
int loader_ConvKindMenuToLoader(int menu_kind);
// The disc file of a part's model data; 0 for no such part, -3 for an added version in mode 2.
int loader_GetMmdLocation(char* path, int part_id, int reserved, int kind, int part, int mode,
                          int flag);
// Starts reading a part's model data at location into buffer (capacity bytes). 0 when started,
// -1 (and result -1) when refused.
int loader_ReadMmdAsync(void* buffer, const char* path, int location, uint32_t capacity);
// Starts reading the menu parts catalogue (file 3026) into buffer (capacity bytes). 0 / -1.
int loader_ReadMenuPartsTableAsync(void* buffer, uint32_t capacity);
// The per-frame step; flag set: the caller steps the disc request itself.
void loader_AsyncProc(int flag);
int loader_IsAsyncBusy();
int loader_GetAsyncResult();
// Bytes of the last finished transfer.
int loader_GetAsyncSize();
void loader_SetReadyHdd(void* ready);
void loader_SetDisposeExtPartsFlag();
void loader_ClearDisposeExtPartsFlag();
int loader_IsDisposeExtPartsFlag();
void loader_SetHddErrorAsOutOfMenu();
void loader_ClearOutOfMenuError();
int loader_IsOutOfMenuError();
// The installed-parts table (tests and the parts catalogue).
uint8_t* loader_GetInstallTable();

// One file of a part kind: the part-file entry type it carries and its name pattern ("%03d" is
// the part number). A null name ends a table.
struct PartsFileAtrb {
  int32_t code;
  gptr<const char> name;
  int32_t reserved;
};
static_assert(sizeof(PartsFileAtrb) == 12);
// The file table of part kind 0..13; null for any other kind.
const PartsFileAtrb* rki_GetPartsFileAtrbInfo(int kind);
