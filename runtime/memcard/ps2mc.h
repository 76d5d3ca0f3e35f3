// Memory card in port 0, slot 0, kept as a host folder: card directories are sub-folders, card
// files are host files. Requests are carried out at once and answer 0; their result waits for
// the next ps2mc_sync, as the console's asynchronous card calls do.
// A save never half-exists on the host: a file opened for writing is written to a temporary beside
// it that replaces it, synced, at the close, and a new folder at the card's root shows under its
// own name once its icon.sys is written. A host failure (disk full, read-only, I/O error) fails the
// call with one "mc:" line naming the file and the host's error, and leaves the old file as it was.
#pragma once
#include <cstdint>

// Result codes.
constexpr int PS2MC_FAILED = -4;  // not found or failed
constexpr int PS2MC_TOO_MANY = -7;
constexpr int PS2MC_NO_CARD = -10;

// Console open modes.
constexpr int PS2MC_RDONLY = 1;
constexpr int PS2MC_WRONLY = 2;
constexpr int PS2MC_RDWR = 3;
constexpr int PS2MC_MKDIR = 0x40;
constexpr int PS2MC_CREAT = 0x200;
constexpr int PS2MC_TRUNC = 0x400;

// Command numbers handed out by the sync.
enum : int {
  PS2MC_CMD_GETINFO = 1,
  PS2MC_CMD_OPEN = 2,
  PS2MC_CMD_CLOSE = 3,
  PS2MC_CMD_SEEK = 4,
  PS2MC_CMD_READ = 5,
  PS2MC_CMD_WRITE = 6,
  PS2MC_CMD_FLUSH = 10,
  PS2MC_CMD_CHDIR = 12,
  PS2MC_CMD_GETDIR = 13,
  PS2MC_CMD_SETINFO = 14,  // also rename
  PS2MC_CMD_DELETE = 15,
  PS2MC_CMD_FORMAT = 16,
  PS2MC_CMD_UNFORMAT = 17,
  PS2MC_CMD_GETENTSPACE = 18,
};

// The console's directory table entry (64 bytes).
struct McDateTime {
  uint8_t resv;
  uint8_t sec;
  uint8_t min;
  uint8_t hour;
  uint8_t day;
  uint8_t month;  // 1-12
  uint16_t year;
};
struct McDirEntry {
  McDateTime created;
  McDateTime modified;
  uint32_t size;
  uint16_t attr;  // 0x8427 folder, 0x8497 file
  uint8_t reserved[10];
  char name[32];
};
static_assert(sizeof(McDateTime) == 8);
static_assert(sizeof(McDirEntry) == 64);

// Sets the card folder: YRBO_MEMCARD when set, else port/memcard/mc0 under root (created when
// missing). Puts the card back to its start state: directory "/", no open files, nothing
// pending, the next GetInfo reports a new card. The program holds the folder (an advisory lock)
// for its run: a folder another program holds leaves the slot empty, untouched, for this run.
void ps2mc_init(const char* root);
// The card folder; null until ps2mc_init has run (empty when YRBO_MEMCARD was refused or the
// folder is another program's).
const char* ps2mc_card_dir();
// Back to the state before ps2mc_init: no card folder, so every card path fails; the folder is
// let go.
void ps2mc_reset_for_test();
// Called before each host step of writing a card file ("write", "flush" (in a write and in a
// flush), "fsync", "rename", "dirsync", "publish"): a non-zero errno value makes that step fail
// with it (a write then stops half-way). Null: no faults.
void ps2mc_set_fault_for_test(int (*fault)(const char* op));
int ps2mc_mc_init();

// Requests: each returns 0; the outcome is the result of the next sync.
int ps2mc_get_info(int port, int slot, int* type, int* free, int* formatted);
int ps2mc_open(int port, int slot, const char* path, int mode);
int ps2mc_close(int handle);
int ps2mc_seek(int handle, int offset, int whence);
int ps2mc_read(int handle, void* buffer, int length);
int ps2mc_write(int handle, const void* data, int length);
int ps2mc_flush(int handle);
// previous (when given) receives the current directory (256 bytes).
int ps2mc_chdir(int port, int slot, const char* path, char* previous);
// table: max McDirEntry records.
int ps2mc_get_dir(int port, int slot, const char* pattern, unsigned mode, int max, void* table);
int ps2mc_set_file_info(int port, int slot, const char* path, const void* info, unsigned valid);
int ps2mc_rename(int port, int slot, const char* path, const char* new_name);
int ps2mc_delete(int port, int slot, const char* path);
int ps2mc_format(int port, int slot);
int ps2mc_unformat(int port, int slot);
int ps2mc_get_ent_space(int port, int slot, const char* path);

// 1 and the pending command and result (each when asked), clearing them; -1 when none is pending.
int ps2mc_sync(int mode, int* command, int* result);
int ps2mc_ud_check_new_card();
