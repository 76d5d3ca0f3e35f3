/*
 * Gives the game byte sizes and paths where the disc layer works in sectors and requests. Reads
 * are passed to Cdvd_Read and Cdvd_ReadN with owner 0, so they hold no claim against later ones.
 * An asynchronous read is only started here: File_AsyncProc has to be called until
 * File_IsAsyncBusy gives 0, and File_GetResult then tells whether bytes arrived.
 */
#include "src/lib/file.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/hdd/aio.h"
#include "src/lib/cdvd.h"
#include "src/main/nowload.h"

namespace {
constexpr int SECTOR = 2048;
constexpr int AIO_PRIORITY = 20;
constexpr int PATH_ROOM = 256;

int sectors_for(int size) { return size / SECTOR + (size % SECTOR ? 1 : 0); }

// Appends text at *pos keeping a NUL after it; false when it does not fit.
bool put(char* out, int out_size, int* pos, const char* text) {
  for (; *text; ++text) {
    // The 1 keeps room for the NUL: "cdrom0:" has 7 characters and just fits 8 bytes. On failure
    // the text so far is left without a NUL.
    if (*pos + 1 >= out_size) return false;
    out[(*pos)++] = *text;
  }
  out[*pos] = 0;
  return true;
}

// Steps 1 and 2 of the correction: the device and the path after its own device prefix (the
// first ':' at position 2 or later, so a one-letter drive is not taken for a device).
bool add_device(char* out, int out_size, const char* path, int no_device, int* len) {
  if (!out || out_size <= 0 || !path) return false;
  int pos = 0;
  out[0] = 0;
  if (!no_device && !put(out, out_size, &pos, "cdrom0:")) return false;
  const char* rest = path;
  const size_t n = std::strlen(path);
  // A path such as "c:/a.bin" has its colon at position 1 and is kept whole.
  for (size_t i = 2; i < n; ++i) {
    if (path[i] == ':') {
      rest = path + i + 1;
      break;
    }
  }
  if (!put(out, out_size, &pos, rest)) return false;
  *len = pos;
  return true;
}
}  // namespace

int File_Init() {
  AioInit(AIO_PRIORITY);
  return 1;
}

int File_Read(int number, int size, void* buffer, int sync) {
  return Cdvd_Read(number, 0, size > 0 ? sectors_for(size) : 0, buffer, 0, sync);
}

int File_ReadFit(int number, void* buffer, uint32_t capacity, int sync) {
  const int size = Cdvd_GetSizeByte(number);
  if (size >= 0) {
    // A read fills whole sectors, so a file of 5000 bytes needs 6144 bytes of room. The product is
    // made in 64 bits to keep it from overflowing.
    const uint64_t whole = uint64_t(sectors_for(size)) * SECTOR;
    if (whole <= capacity) {
      if (File_Read(number, -1, buffer, sync)) return 1;
    } else {
      plat_log("file: file %d of %d bytes (%llu in whole sectors) does not fit %u bytes", number,
               size, static_cast<unsigned long long>(whole), capacity);
    }
  }
  // A refusal leaves no earlier read's result behind for a caller that checks File_GetResult.
  g_cdvd.result = 0;
  return 0;
}

int File_ReadN(const char* path, int size, void* buffer, int sync) {
  // Rounds down, unlike File_Read: 5000 bytes ask for 2 sectors. A size below 2048 becomes 0,
  // which Cdvd_ReadN takes as the file's own size.
  return Cdvd_ReadN(path, size > 0 ? size / SECTOR : 0, buffer, 0, sync);
}

int File_ReadNM(const char* path, int size, void* buffer, int sync, int source) {
  return source == 0 ? File_ReadN(path, size, buffer, sync) : 1;
}

int File_GetResult() { return Cdvd_GetResult() > 0 ? 1 : 0; }
int File_IsAsyncBusy() { return Cdvd_IsBusy(); }
void File_AsyncProc() { Cdvd_Exec(); }
int File_GetRealSize(int number) { return Cdvd_GetSizeByte(number); }
int File_GetSize(int number) { return Cdvd_GetSize2048(number); }
int File_IsExist(int number) { return Cdvd_IsFileExist(number); }

int File_SearchFile(sceCdlFILE* record, const char* path) {
  char corrected[PATH_ROOM];
  if (!File_CorrectPath(corrected, sizeof corrected, path, 0)) return 0;
  Cdvd_SearchFile(record, path, 1, 1);
  return 1;
}

int File_SearchFileM(sceCdlFILE* record, const char* path, int source) {
  return source != 0 ? 1 : File_SearchFile(record, path);
}

int File_IsExistNM(const char* path, int source) {
  if (source == 0) return Cdvd_SearchFile(nullptr, path, 1, 1);
  if (source == 1) return Host_IsFileExist();
  return 0;
}

int Host_IsFileExist() { return 0; }

// "host:data/a.bin" first becomes "cdrom0:data/a.bin" and then "cdrom0:DATA\A.BIN;1". With
// no_device set the path only loses its prefix; case, separators and ending stay as they are.
int File_CorrectPath(char* out, int out_size, const char* path, int no_device) {
  int len = 0;
  if (!add_device(out, out_size, path, no_device, &len)) return 0;
  if (no_device) return 1;
  const char* colon = std::strchr(out, ':');
  for (int i = 0; i < len; ++i) {
    // Only letters after the first colon are raised, so the device name stays in lower case.
    if (colon && out + i > colon && out[i] >= 'a' && out[i] <= 'z') out[i] -= 'a' - 'A';
    if (out[i] == '/') out[i] = '\\';
  }
  // A path that already ends in ";1" must not get a second one.
  if (len >= 2 && out[len - 2] == ';' && out[len - 1] == '1') return 1;
  return put(out, out_size, &len, ";1") ? 1 : 0;
}

int File_AddDeviceString(char* out, int out_size, const char* path, int no_device) {
  int len = 0;
  return add_device(out, out_size, path, no_device, &len) ? 1 : 0;
}

int File_NlRead(int number, int size, void* buffer) { return NL_ReadData(number, buffer, size, 0); }
