/*
 * Turns a file number or a disc path into a run of 2048-byte sectors and reads it, one request at
 * a time. Cdvd_SetupFile has to run before numbered files are used, because find() takes their
 * position and size from the two tables it loads. A read puts its request into g_cdvd through
 * begin(). A synchronous read finishes inside the call; otherwise Cdvd_Exec must be called
 * repeatedly, each call moving the state on or polling, until complete() sets it back to CDVD_IDLE
 * and leaves the byte count in result.
 */
#include "src/lib/cdvd.h"

#include <cstdio>
#include <cstring>

#include "lib/sdk/gs.h"
#include "runtime/boot/boot.h"
#include "runtime/boot/exit_codes.h"
#include "runtime/boot/disc_id.h"
#include "runtime/log/log.h"
#include "src/hdd/aio.h"

CdvdSt g_cdvd;
Binder g_binderRk, g_binderDisc;

namespace {
constexpr uint32_t SECTOR = 2048;
constexpr uint8_t SPIN_NORMAL = 1;
constexpr uint8_t SECTOR_2048 = 0;
constexpr int MEDIA_DVD = 2;

alignas(64) uint8_t __tocRk[CDVD_RK_TOC_SECTORS * SECTOR];
alignas(64) uint8_t __tocDisc[CDVD_DISC_TOC_SECTORS * SECTOR];

// Rounds up without adding to bytes first, so a size near the top of uint32_t cannot wrap: 2049
// gives 1 + 1 = 2 sectors.
uint32_t sectors_of(uint32_t bytes) { return bytes / SECTOR + (bytes % SECTOR ? 1 : 0); }

// The entry of a numbered file; false when its table does not hold it.
bool find(int number, BinderEntry* e, uint32_t* lsn) {
  const Binder* b = &g_binderRk;
  int id = number;
  if (number >= CDVD_DISC_FIRST) {
    b = &g_binderDisc;
    id = number - CDVD_DISC_FIRST;
  }
  // Number 100005 becomes ID 5 in g_binderDisc, while 70000 stays with g_binderRk and fails here
  // because it is above 65535.
  if (id < 0 || id > 0xFFFF || Binder_IsExist(b, id, e) < 0) return false;
  if (e->mark == BINDER_UNREADABLE) return false;  // reaches past its packed file
  *lsn = b->lsn + e->offset / SECTOR;
  return true;
}

// The path without its device prefix.
const char* strip_device(const char* path) {
  if (!path) return path;
  const char* colon = std::strchr(path, ':');
  return colon ? colon + 1 : path;
}

// Ends a request on success and on failure alike. Clearing owner is what lets the next read in,
// and a result of 0 stands for a failed read or a search.
void complete(int result) {
  g_cdvd.state = CDVD_IDLE;
  g_cdvd.busy = 0;
  g_cdvd.owner = 0;
  g_cdvd.result = result;
}

// Replaces whatever request is there without testing owner, so a read must do that test first. The
// old result is cleared so that it cannot be taken for the new request's.
void begin(int owner, uint8_t state, sceCdlFILE* record, int count, void* buffer) {
  g_cdvd.owner = static_cast<uint8_t>(owner);
  g_cdvd.mode = sceCdRMode{0, SPIN_NORMAL, SECTOR_2048, 0};
  g_cdvd.state = state;
  g_cdvd.busy = 1;
  g_cdvd.record = record;
  g_cdvd.count = count < 0 ? 0 : count;
  g_cdvd.buffer = buffer;
  g_cdvd.result = 0;
}

// sceCdRead until it accepts, a bounded number of times: a refusal here means the sectors are not
// on the image, and retrying forever would hang inside one call.
bool read_sectors(uint32_t lsn, int count, void* buffer) {
  for (int i = 0; i < CDVD_TRIES; ++i) {
    if (sceCdRead(lsn, static_cast<uint32_t>(count), buffer, &g_cdvd.mode)) return true;
    sceCdGetError();
  }
  plat_log("cdvd: sceCdRead lsn %u n %d refused %d times", lsn, count, CDVD_TRIES);
  return false;
}

// The synchronous read of the request just begun.
bool read_now() {
  if (!read_sectors(g_cdvd.record->lsn, g_cdvd.count, g_cdvd.buffer)) {
    complete(0);
    return false;
  }
  // sceCdSync(0) blocks until the transfer ends, so the buffer is filled before complete() reports
  // the bytes.
  sceCdSync(0);
  FlushCache(0);
  complete(g_cdvd.count * static_cast<int>(SECTOR));
  return true;
}

// Starts the transfer and leaves the waiting to Cdvd_Exec. Everything it needs is still in g_cdvd,
// so calling it again repeats the same read.
void issue() {
  sceCdGetError();
  if (!read_sectors(g_cdvd.record->lsn, g_cdvd.count, g_cdvd.buffer)) {
    complete(0);
    return;
  }
  g_cdvd.state = CDVD_READ_WAIT;
}

// Hands the search of path to the I/O thread; then the request waits in state next.
int post_search(sceCdlFILE* record, const char* path, uint8_t next) {
  // Cdvd_Exec takes LSN 0 as not found, so the position left by an earlier search must not survive
  // in the record.
  record->lsn = 0;
  g_cdvd.state = CDVD_SEARCH_ISSUING;
  if (AioCdSearchFile(strip_device(path), record) < 0) {
    complete(0);
    return 0;
  }
  g_cdvd.state = next;
  return 1;
}

[[noreturn]] void table_fatal(const char* path, const char* what) {
  std::fprintf(stderr,
               "yrbo: The disc image is incomplete (%s %s): set a full image of %s with YRBO_ISO, "
               "disc.path in yrbo.ini or the game/ folder.\n",
               path, what, disc_id_yrbo.release);
  sp_exit(YRBO_EXIT_BAD_DISC);
}

// The table is the start of the packed file itself, so f.lsn is both where it is read from and the
// base to which find() adds each entry's offset.
void load_table(const char* path, uint8_t* buffer, int sectors, Binder* binder, int first_number) {
  sceCdlFILE f{};
  bool found = false;
  for (int i = 0; i < CDVD_TRIES && !found; ++i) found = sceCdSearchFile(&f, path) == 1;
  if (!found) table_fatal(path, "is missing");
  std::memset(buffer, 0, size_t(sectors) * SECTOR);
  if (!read_sectors(f.lsn, sectors, buffer)) table_fatal(path, "cannot be read");
  sceCdSync(0);
  Binder_Init(binder, buffer, f.lsn, uint32_t(sectors) * SECTOR);
  Binder_MarkPastEnd(binder, f.size, first_number);
}
}  // namespace

int Cdvd_Init() {
  std::memset(&g_cdvd, 0, sizeof g_cdvd);
  // The memset has also cleared this pointer, which issue() and Cdvd_Exec follow without a null
  // test.
  g_cdvd.record = &g_cdvd.file;
  while (sceCdInit(0) == 0) {
  }
  sceCdMmode(MEDIA_DVD);
  return 1;
}

int Cdvd_SetupFile() {
  load_table("\\RK.BIN;1", __tocRk, CDVD_RK_TOC_SECTORS, &g_binderRk, 0);
  load_table("\\DISC.BIN;1", __tocDisc, CDVD_DISC_TOC_SECTORS, &g_binderDisc, CDVD_DISC_FIRST);
  return 1;
}

// For a file of 5000 bytes, an end of 0 becomes 3; with first_sector 1 the request is then 2
// sectors from lsn + 1. An end above 0 is used as given.
int Cdvd_Read(int number, int first_sector, int end_sector, void* buffer, int owner, int sync) {
  BinderEntry e;
  uint32_t lsn;
  if (!find(number, &e, &lsn)) return 0;
  if (end_sector <= 0) end_sector = static_cast<int>(sectors_of(e.size));
  // Only a non-zero owner holds others off. A request begun with owner 0 can be replaced by the
  // next read, so its caller should wait until Cdvd_IsBusy gives 0.
  if (g_cdvd.owner) return 0;
  begin(owner, CDVD_READ_REQUESTED, &g_cdvd.file, end_sector - first_sector, buffer);
  g_cdvd.file.lsn = lsn + static_cast<uint32_t>(first_sector);
  if (sync) return read_now() ? 1 : 0;
  return 1;
}

int Cdvd_ReadLsnBlind(int number, void* buffer, int owner, int sync) {
  BinderEntry e{};
  uint32_t lsn = 0;
  if (!find(number, &e, &lsn)) {  // an absent (or unreadable) number reads 0 sectors at LSN 0
    e = BinderEntry{};
    lsn = 0;
  }
  if (g_cdvd.owner) return 1;
  begin(owner, CDVD_READ_REQUESTED, &g_cdvd.file, static_cast<int>(sectors_of(e.size)), buffer);
  g_cdvd.file.lsn = lsn;
  if (sync) return read_now() ? 0 : 1;
  return 0;
}

int Cdvd_ReadN(const char* path, int sectors, void* buffer, int owner, int sync) {
  if (g_cdvd.owner) return 0;
  if (sync) {
    if (!Cdvd_SearchFile(nullptr, path, 1, 1)) return 0;
    // Rounds down, unlike sectors_of: 5000 bytes give 2 sectors.
    if (sectors <= 0) sectors = static_cast<int>(g_cdvd.file.size / SECTOR);
    begin(owner, CDVD_READ_REQUESTED, &g_cdvd.file, sectors, buffer);
    return read_now() ? 1 : 0;
  }
  // With no sector count given, count is stored as 0 and Cdvd_Exec fills it in once the search has
  // found the size.
  begin(owner, CDVD_SEARCH_ISSUING, &g_cdvd.file, sectors, buffer);
  return post_search(&g_cdvd.file, path, CDVD_SEARCH_THEN_READ);
}

int Cdvd_SearchFile(sceCdlFILE* record, const char* path, int sync, int retry) {
  sceCdlFILE* rec = record ? record : &g_cdvd.file;
  if (!sync) {
    // Handing the current owner back to begin() keeps it unchanged, as a search has no owner of
    // its own.
    begin(g_cdvd.owner, CDVD_SEARCH_ISSUING, rec, 0, nullptr);
    return post_search(rec, path, CDVD_SEARCH_ONLY);
  }
  rec->lsn = 0;
  const char* p = strip_device(path);
  for (int i = 0; i < CDVD_TRIES; ++i) {
    if (sceCdSearchFile(rec, p) == 1) {
      g_cdvd.found = 1;
      return 1;
    }
    g_cdvd.found = 0;
    // A failed search without a drive error means the path is not there, so further tries would
    // not help.
    if (sceCdGetError() == 0) return 0;
    if (!retry) return 1;
  }
  plat_log("cdvd: search %s failed %d times", p ? p : "?", CDVD_TRIES);
  return 0;
}

void Cdvd_Exec() {
  switch (g_cdvd.state) {
    case CDVD_READ_REQUESTED:
      g_cdvd.state = CDVD_READ_ISSUE;
      issue();
      return;
    case CDVD_SEARCH_THEN_READ:
    case CDVD_SEARCH_ONLY: {
      int result = 0;
      // The 1 asks for a poll, not a wait; until the command is done the state stays as it is and
      // the next call asks again.
      if (AioCmdSync(1, nullptr, &result) != 1) return;
      // A failed search completes the request: leaving busy set would stall every waiter.
      if (result < 0) {
        complete(0);
        return;
      }
      const sceCdlFILE* rec = g_cdvd.record;
      g_cdvd.found = rec->size != 0 && rec->lsn != 0;
      // A path that is not found reads nothing rather than sectors at LSN 0.
      if (g_cdvd.state == CDVD_SEARCH_ONLY || !g_cdvd.found) {
        complete(0);
        return;
      }
      if (g_cdvd.count <= 0) g_cdvd.count = static_cast<int>(rec->size / SECTOR);
      g_cdvd.state = CDVD_READ_ISSUE;
      return;
    }
    case CDVD_READ_ISSUE:
      issue();
      return;
    case CDVD_READ_WAIT:
      if (sceCdSync(1)) return;
      // After a drive error the whole run is read again into the same buffer, not just the part
      // that failed.
      if (sceCdGetError()) {
        g_cdvd.state = CDVD_READ_ISSUE;
        issue();
        return;
      }
      complete(g_cdvd.count * static_cast<int>(SECTOR));
      FlushCache(0);
      return;
    default:
      return;
  }
}

int Cdvd_IsBusy() { return g_cdvd.busy; }
int Cdvd_GetResult() { return g_cdvd.result; }
int Cdvd_CdSync() { return sceCdSync(1); }

int Cdvd_GetSizeByte(int number) {
  BinderEntry e;
  uint32_t lsn;
  return find(number, &e, &lsn) ? static_cast<int>(e.size) : -1;
}

// 5000 bytes give 7047 with the low 11 bits cleared, 6144. An absent number gives -1 + 2047 =
// 2046, which becomes 0. The sum is made in 64 bits so that a size near the top of int does not
// overflow.
int Cdvd_GetSize2048(int number) {
  const int64_t n = Cdvd_GetSizeByte(number);
  return static_cast<int>((n + 2047) & ~int64_t(2047));
}

int Cdvd_IsFileExist(int number) {
  BinderEntry e;
  uint32_t lsn;
  return find(number, &e, &lsn) ? 1 : 0;
}

void Cdvd_ResetForTest() {
  std::memset(&g_cdvd, 0, sizeof g_cdvd);
  g_cdvd.record = &g_cdvd.file;
  std::memset(&g_binderRk, 0, sizeof g_binderRk);
  std::memset(&g_binderDisc, 0, sizeof g_binderDisc);
}
