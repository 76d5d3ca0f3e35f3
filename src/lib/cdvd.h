// Numbered game files on the disc: the two packed files' tables of contents and the one disc
// request at a time, stepped once per frame by Cdvd_Exec.
#pragma once
#include <cstdint>

#include "lib/sdk/cd.h"
#include "runtime/plat/gptr.h"
#include "src/lib/binder.h"

constexpr int CDVD_DISC_FIRST = 100000;  // numbers from here live in DISC.BIN
constexpr int CDVD_RK_TOC_SECTORS = 68;
constexpr int CDVD_DISC_TOC_SECTORS = 1;
// sceCdRead refusals and failed searches are retried this many times before the request fails.
constexpr int CDVD_TRIES = 8;

// Request states.
enum : uint8_t {
  CDVD_IDLE = 0,
  CDVD_READ_REQUESTED = 1,
  CDVD_SEARCH_ISSUING = 2,
  CDVD_SEARCH_THEN_READ = 3,
  CDVD_SEARCH_ONLY = 4,
  CDVD_READ_ISSUE = 5,
  CDVD_READ_WAIT = 6,
};

// The one disc request.
struct CdvdSt {
  sceCdlFILE file;          // internal record
  gptr<sceCdlFILE> record;  // record of the current request
  uint8_t state;
  uint8_t busy;
  uint8_t owner;  // non-zero: new requests are refused until this one completes
  uint8_t found;  // of the last search
  int32_t result;  // bytes read by the last completed read
  int32_t count;   // sectors
  gptr<void> buffer;
  sceCdRMode mode;
};

extern CdvdSt g_cdvd;
extern Binder g_binderRk, g_binderDisc;

int Cdvd_Init();
// Loads both tables; a table that cannot be loaded ends the program with code 4. An entry that
// reaches past its packed file is left out of every lookup below, as if absent.
int Cdvd_SetupFile();
// Sectors first..end-1 of a numbered file (end <= 0: the whole file). 1 accepted, 0 when the
// number is absent, the request was refused or a synchronous read failed.
int Cdvd_Read(int number, int first_sector, int end_sector, void* buffer, int owner, int sync);
// The whole numbered file without checking it exists: 0 accepted, 1 refused or failed.
int Cdvd_ReadLsnBlind(int number, void* buffer, int owner, int sync);
// A file by disc path (sectors <= 0: size / 2048); asynchronously the search runs on the I/O
// thread. 1 / 0.
int Cdvd_ReadN(const char* path, int sectors, void* buffer, int owner, int sync);
// Looks a disc path up into record (null: the internal one). 1 / 0.
int Cdvd_SearchFile(sceCdlFILE* record, const char* path, int sync, int retry);
void Cdvd_Exec();
int Cdvd_IsBusy();
int Cdvd_GetResult();
int Cdvd_CdSync();
int Cdvd_GetSizeByte(int number);
int Cdvd_GetSize2048(int number);
int Cdvd_IsFileExist(int number);

// Clears the request state and both tables (tests).
void Cdvd_ResetForTest();
