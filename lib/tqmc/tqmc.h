// The maker's memory-card library: one card command at a time as a step machine that the card
// screens advance once per frame with tqmc_FuncCheck, each step issuing one console card call or
// polling its result. Game data goes to the card in 1,024-byte blocks that each carry a check
// byte, so that a damaged save is caught when it is read back.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int TQMC_PORTS = 2;
constexpr int TQMC_SLOTS = 4;

// Command numbers (what tqmc_FuncCheck answers while one runs).
enum : int {
  TQMC_GETFILEINFO = 3,
  TQMC_GETDIR = 4,
  TQMC_DATAWRITE = 5,
  TQMC_DATAREAD = 6,
  TQMC_ICONWRITE = 7,
  TQMC_FORMAT = 9,
  TQMC_MKDIR = 11,
  TQMC_FILECHK = 13,
};

// Message codes for the card screens (tqmc_MessageCheck).
enum : int {
  TQMC_MSG_OK = 0,
  TQMC_MSG_NO_CARD = 1,
  TQMC_MSG_NEW_CARD = 2,
  TQMC_MSG_UNFORMATTED = 3,
  TQMC_MSG_NEW_UNFORMATTED = 4,
  TQMC_MSG_OPEN_NO_SPACE = 30,
  TQMC_MSG_NO_SPACE = 31,
  TQMC_MSG_FILE_ABSENT = 45,
  TQMC_MSG_FILE_FOUND = 46,
  TQMC_MSG_FORMAT_FAILED = 50,
  TQMC_MSG_FORMATTING = 51,
  TQMC_MSG_FORMAT_DONE = 52,
  TQMC_MSG_WRITING = 60,
  TQMC_MSG_WRITE_FAILED = 61,
  TQMC_MSG_WRITE_DONE = 62,
  TQMC_MSG_READING = 70,
  TQMC_MSG_READ_FAILED = 71,
  TQMC_MSG_READ_DONE = 72,
  TQMC_MSG_CARD_ERROR = 100,
};

// Card types from GetInfo.
enum : int { TQMC_TYPE_NONE = 0, TQMC_TYPE_PS1 = 1, TQMC_TYPE_PS2 = 2, TQMC_TYPE_OTHER = 3 };

// Block format of a game-data file.
constexpr int TQMC_BLOCK = 1024;
constexpr int TQMC_BLOCK0_DATA = 1019;  // behind the 4-byte size field
constexpr int TQMC_BLOCK_DATA = 1023;
constexpr int TQMC_UNIT = 32;  // the last block is padded to a multiple of this
constexpr int TQMC_RDDATA_SIZE = TQMC_BLOCK + TQMC_UNIT;

// The card manager.
struct McMngSt {
  int32_t type[TQMC_PORTS][TQMC_SLOTS];    // 0 none, 1 PS1 card, 2 PS2 card, 3 other device
  int32_t free[TQMC_PORTS][TQMC_SLOTS];    // free 1 KB clusters
  int32_t format[TQMC_PORTS][TQMC_SLOTS];  // formatted flag
  int32_t info[TQMC_PORTS][TQMC_SLOTS];    // last GetInfo result: 0 same, -1/-2 new, <= -10 none
  int32_t port, slot;
  int32_t func;  // 0 idle, else the command number
  int32_t step;
  int32_t info_step;  // sub-step of the card check
  int32_t dir_points;
  int32_t mess;
  int32_t retry;  // failures of the current call
  gptr<const char> path;
  gptr<void> buffer;  // data, destination or directory table
  int32_t size;       // data size or table maximum
  gptr<int> result;   // GetDir's count
};
static_assert(sizeof(McMngSt) == 176);

extern McMngSt __MCMNG;

// sceMcInit's result; on success the manager is idle and the info codes cleared.
int tqmc_Init();

// Requests: 1 while a command runs (nothing queued), -1 for a port above 1 or a slot above 3,
// else 0 with the command queued.
int tqmc_GetFileInfo(int port, int slot);
// table: max 64-byte directory entries; out (when given) receives the count.
int tqmc_GetDir(int port, int slot, const char* pattern, void* table, int max, int* out);
int tqmc_DataWrite(int port, int slot, const char* path, const void* data, int size);
int tqmc_DataRead(int port, int slot, const char* path, void* destination, int size);
int tqmc_IconWrite(int port, int slot, const char* path, const void* data, int size);
int tqmc_Format(int port, int slot);
int tqmc_MkDir(int port, int slot, const char* path);
int tqmc_FileChk(int port, int slot, const char* path);

// One step of the running command: its number while it runs, 0 when it completed (or nothing
// runs), a negative value when it failed (-100 when a message names the failure).
int tqmc_FuncCheck();

// Data moves in passes of kilobytes x 1,024 bytes through buffer; null returns to the internal
// one-block buffer. 1 while a command runs, -1 for fewer than 2 kilobytes (or a pass too large
// for one card call), else 0.
int tqmc_SetWorkBuffer(void* buffer, int kilobytes);

int tqmc_MessageCheck();
// The size word of the last data file read whole (message 72); 0 when the last read failed.
int tqmc_GetReadSize();
int tqmc_GetDirPoints();
int tqmc_GetMemoryCardType(int port, int slot);
int tqmc_GetInfoCode(int port, int slot);
// Free clusters minus the two a new entry needs; 0 when 2 or fewer; -1 with no card.
int tqmc_GetFreeMemory(int port, int slot);
// The stored GetInfo as the card screens want it: 0, 1, 2 for a usable card's info code, or
// -1 (PS1 card), -2, -5, -6 for the unusable ones; sets the message.
int tqmc_GetCardInfo(int port, int slot);

// The console card calls the library makes; tests put in their own.
struct TqmcCard {
  int (*init)();
  int (*get_info)(int port, int slot, int* type, int* free, int* format);
  int (*sync)(int mode, int* cmd, int* result);
  int (*get_dir)(int port, int slot, const char* name, unsigned mode, int max, void* table);
  int (*open)(int port, int slot, const char* name, int mode);
  int (*close)(int fd);
  int (*seek)(int fd, int offset, int origin);
  int (*read)(int fd, void* buf, int size);
  int (*write)(int fd, const void* buf, int size);
  int (*mkdir)(int port, int slot, const char* name);
  int (*format)(int port, int slot);
};
const TqmcCard& tqmc_default_card();
// Everything back to its start: idle, tables and message cleared, the internal buffer, no open
// file; card (null: the sceMc entry points) becomes the card the library talks to.
void tqmc_reset(const TqmcCard* card);
