#include "src/hdd/loader.h"

#include <cstdio>
#include <cstring>

#include "lib/sdk/gs.h"
#include "runtime/log/log.h"
#include "src/gfx/draw.h"
#include "src/hdd/hdd.h"
#include "src/lib/file.h"
#include "src/menu/mpart.h"

namespace {
constexpr char MENU_TABLE_HDD_PATH[] = "/parts/mptable.dat";

// Loader state.
void* s_pHdd = nullptr;
void* s_pReadyHdd = nullptr;  // null: everything comes from the disc
alignas(16) uint8_t s_installTable[LOADER_TABLE_BYTES];
LoaderAsyncSt s_async;
int s_disposeExtParts = 0;
int s_outOfMenuError = 0;
int s_file = -1;  // numbered file of the disc read in progress
alignas(64) uint8_t s_installBuf[LOADER_INSTALL_MAX];

void set_idle(int result) {
  s_async.mode = LOADER_IDLE;
  s_async.busy = 0;
  s_async.result = result;
}

// Starts an asynchronous read of a whole numbered file that must fit capacity bytes.
bool start_disc_read(int number, void* buffer, uint32_t capacity) {
  if (!File_IsExist(number)) {
    plat_log("loader: file %d is not on the disc", number);
    return false;
  }
  if (!File_ReadFit(number, buffer, capacity, 0)) return false;  // the file layer said why
  s_file = number;
  s_async.mode = LOADER_DISC;
  s_async.busy = 1;
  s_async.result = LOADER_OK;
  s_async.size = File_GetRealSize(number);
  s_async.buffer = buffer;
  return true;
}

// Starts a read from the hard disk: 0, or -1 (result -1) when the drive refuses it, as it always
// does here.
int start_hdd_read(const char* path, void* buffer, uint32_t size, const char* what) {
  if (!hdd_ReadFileAsync(s_pHdd, path, buffer, int(size))) {
    plat_log("loader: no hard disk to read %s from", what);
    set_idle(LOADER_ERROR);
    return -1;
  }
  s_async.mode = LOADER_HDD;
  s_async.busy = 1;
  s_async.result = LOADER_OK;
  s_async.buffer = buffer;
  return 0;
}

// The disc read has finished: idle, with -1 when it delivered nothing.
void finish_disc_read() {
  const bool ok = File_GetResult() != 0;
  if (!ok) plat_log("loader: file %d could not be read", s_file);
  set_idle(ok ? LOADER_OK : LOADER_ERROR);
}

// Waits for the disc read in progress; the frames stay black meanwhile.
void loading_loop() {
  while (s_async.mode != LOADER_IDLE) {
    Draw_FlipBufferTearing();
    DF_DrawColorScreen_NoSemi(0, 0, 0, 128);
    sceGsSyncPath(0, 0);
    sceGsSyncPath(0, 0);
    File_AsyncProc();
    FlushCache(0);
    sceGsSyncPath(0, 0);
    if (!File_IsAsyncBusy()) finish_disc_read();
  }
}

// Menu part kinds 0..15 as loader kinds (both back units share one kind).
constexpr int8_t kMenuToLoader[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 13, 0};

// File tables per part kind, by the entries each kind's part file carries: body parts their
// parameters, effect set, models of both details, second body model and textures (the head also
// its mono-eye); the parameter-only kinds (FCS, generator, radiator) their block alone; the
// other loaded kinds parameters, effect set, models and textures. Optional parts have no file.
const PartsFileAtrb kHeadFiles[] = {
    {1, "chd%03d.prm", 0},    {2, "chd%03d.wsc", 0},    {3, "ahd%03d_n.omd", 0},
    {4, "ahd%03d_f.omd", 0},  {5, "ahd%03d_s.omd", 0},  {35, "ahd%03d_e.md", 0},
    {36, "ahd%03d_e.tx", 0},  {37, "hd%03d.tmx", 0},    {0, nullptr, 0},
};
#define YRBO_BODY_FILES(c)                                                                            \
  {1, "c" c "%03d.prm", 0}, {2, "c" c "%03d.wsc", 0}, {3, "a" c "%03d_n.omd", 0}, {4, "a" c "%03d_f.omd", 0}, \
      {5, "a" c "%03d_s.omd", 0}, {37, c "%03d.tmx", 0}, {0, nullptr, 0}
#define YRBO_PART_FILES(c)                                                                            \
  {1, "c" c "%03d.prm", 0}, {2, "c" c "%03d.wsc", 0}, {3, "a" c "%03d_n.omd", 0}, {4, "a" c "%03d_f.omd", 0}, \
      {37, c "%03d.tmx", 0}, {0, nullptr, 0}
const PartsFileAtrb kCoreFiles[] = {YRBO_BODY_FILES("co")};
const PartsFileAtrb kArmFiles[] = {YRBO_BODY_FILES("ar")};
const PartsFileAtrb kLegFiles[] = {YRBO_BODY_FILES("lg")};
const PartsFileAtrb kBoosterFiles[] = {YRBO_PART_FILES("bs")};
const PartsFileAtrb kFcsFiles[] = {{1, "cfc%03d.prm", 0}, {0, nullptr, 0}};
const PartsFileAtrb kGeneratorFiles[] = {{1, "cgn%03d.prm", 0}, {0, nullptr, 0}};
const PartsFileAtrb kRadiatorFiles[] = {{1, "crd%03d.prm", 0}, {0, nullptr, 0}};
const PartsFileAtrb kInsideFiles[] = {YRBO_PART_FILES("in")};
const PartsFileAtrb kExtensionFiles[] = {YRBO_PART_FILES("ex")};
const PartsFileAtrb kBackFiles[] = {YRBO_PART_FILES("bk")};
const PartsFileAtrb kArmRightFiles[] = {YRBO_PART_FILES("wr")};
const PartsFileAtrb kArmLeftFiles[] = {YRBO_PART_FILES("wl")};
#undef YRBO_BODY_FILES
#undef YRBO_PART_FILES
const PartsFileAtrb kNoFiles[] = {{0, nullptr, 0}};
const PartsFileAtrb* const kKindFiles[LOADER_KINDS] = {
    kHeadFiles,   kCoreFiles,      kArmFiles,  kLegFiles,      kBoosterFiles, kFcsFiles,     kGeneratorFiles,
    kRadiatorFiles, kInsideFiles, kExtensionFiles, kBackFiles, kArmRightFiles, kArmLeftFiles, kNoFiles,
};
}  // namespace

void loader_Init(void* hdd) {
  s_pHdd = hdd;
  s_pReadyHdd = nullptr;
  s_async = LoaderAsyncSt{};
  s_disposeExtParts = 0;
  s_outOfMenuError = 0;
  s_file = -1;
  std::memset(s_installTable, 0, sizeof s_installTable);
}

int loader_LoadInstallInfo() {
  int r = 0;
  std::memset(s_installBuf, 0, sizeof s_installBuf);
  if (start_disc_read(LOADER_INSTALL_FILE, s_installBuf, sizeof s_installBuf)) {
    loading_loop();
    if (s_async.result == LOADER_OK) {
      const int n = s_async.size < LOADER_TABLE_BYTES ? s_async.size : LOADER_TABLE_BYTES;
      std::memcpy(s_installTable, s_installBuf, size_t(n > 0 ? n : 0));
    } else {
      r = -1;
    }
    set_idle(LOADER_OK);
  } else {
    r = -1;
  }
  // Every part is the standard version, whatever the file said.
  std::memset(s_installTable, 1, LOADER_VERSION_BYTES);
  return r;
}

int loader_GetVersion(int kind, int part) {
  if (kind < 0 || kind >= LOADER_KINDS || part < 0 || part >= LOADER_PARTS) return 0;
  return s_installTable[kind * LOADER_PARTS + part];
}

char* loader_GetVersionString(char* out, int version) {
  std::memset(out, 0, LOADER_VERSION_STRING);
  if (version <= 0) {
    std::strcpy(out, "NO ENTRY");
  } else if (version == 1) {
    std::strcpy(out, "STANDARD");
  } else {
    int n = 0;
    // The prefix table ends with the table: version 255's prefix would lie past it.
    const int at = LOADER_VERSION_BYTES + 4 * version;
    if (at + 4 <= LOADER_TABLE_BYTES)
      for (int i = 0; i < 4; ++i)
        if (s_installTable[at + i]) out[n++] = char(s_installTable[at + i]);
    if (n) out[n++] = ' ';
    char number[16];
    std::snprintf(number, sizeof number, "%02d", version - 2);
    out[n++] = 'A';
    out[n++] = 'D';
    out[n++] = 'D';
    out[n++] = number[0];
    out[n++] = number[1];
  }
  return out;
}

char* loader_GetPartsVersionString(char* out, int kind, int part) {
  return loader_GetVersionString(out, loader_GetVersion(kind, part));
}

int loader_IsValidParts(int, int part) { return part < LOADER_PARTS; }

int loader_ConvKindMenuToLoader(int menu_kind) {
  if (menu_kind < 0 || menu_kind >= 16) return 0;
  return kMenuToLoader[menu_kind];
}

int loader_GetMmdLocation(char*, int part_id, int, int kind, int part, int mode, int) {
  if (kind < 0 || kind >= LOADER_KINDS || part < 0 || part >= LOADER_PARTS) return 0;
  // Without a hard disk every part reads from the disc; an added version has nowhere to come from.
  if (mode == 2 && loader_GetVersion(kind, part) != 1) return LOADER_NOT_ON_DISC;
  return DF_MPART_ID2LsnID(part_id);
}

int loader_ReadMmdAsync(void* buffer, const char* path, int location, uint32_t capacity) {
  if (location >= 0) {
    if (start_disc_read(location, buffer, capacity)) return 0;
    set_idle(LOADER_ERROR);
    return -1;
  }
  if (location == LOADER_NOT_ON_DISC) {
    // Only a linked console could send this part, and the console link has no transport here.
    plat_log("loader: part model is not on the disc and no console is linked");
    set_idle(LOADER_LINK_ERROR);
    return -1;
  }
  return start_hdd_read(path, buffer, capacity, "a part model");
}

int loader_ReadMenuPartsTableAsync(void* buffer, uint32_t capacity) {
  if (!s_pReadyHdd) {
    if (start_disc_read(LOADER_MENU_TABLE_FILE, buffer, capacity)) return 0;
    set_idle(LOADER_ERROR);
    return -1;
  }
  const uint32_t size = capacity < uint32_t(LOADER_MENU_TABLE_MAX) ? capacity
                                                                   : LOADER_MENU_TABLE_MAX;
  return start_hdd_read(MENU_TABLE_HDD_PATH, buffer, size, "the parts catalogue");
}

void loader_AsyncProc(int flag) {
  if (!s_async.busy) return;
  switch (s_async.mode) {
    case LOADER_DISC:
      if (!flag) File_AsyncProc();
      if (!File_IsAsyncBusy()) finish_disc_read();
      break;
    case LOADER_HDD:
      hdd_Sync(s_pHdd);
      if (!hdd_IsBusy()) set_idle(hdd_GetResult(nullptr) ? LOADER_OK : LOADER_ERROR);
      break;
    default:
      set_idle(LOADER_LINK_ERROR);
      break;
  }
}

int loader_IsAsyncBusy() { return s_async.busy; }
int loader_GetAsyncResult() { return s_async.result; }
int loader_GetAsyncSize() { return s_async.size; }
void loader_SetReadyHdd(void* ready) { s_pReadyHdd = ready; }
void loader_SetDisposeExtPartsFlag() { s_disposeExtParts = 1; }
void loader_ClearDisposeExtPartsFlag() { s_disposeExtParts = 0; }
int loader_IsDisposeExtPartsFlag() { return s_disposeExtParts; }
void loader_SetHddErrorAsOutOfMenu() { s_outOfMenuError = 1; }
void loader_ClearOutOfMenuError() { s_outOfMenuError = 0; }
int loader_IsOutOfMenuError() { return s_outOfMenuError; }
uint8_t* loader_GetInstallTable() { return s_installTable; }

const PartsFileAtrb* rki_GetPartsFileAtrbInfo(int kind) {
  if (kind < 0 || kind >= LOADER_KINDS) return nullptr;
  return kKindFiles[kind];
}
