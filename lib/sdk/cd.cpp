/*
 * Forwards each CD call to its ps2f counterpart and returns the result, ignoring the read mode and
 * the media type.
 */
#include "lib/sdk/cd.h"

int sceCdRead(uint32_t lsn, uint32_t count, void* buffer, sceCdRMode*) {
  // The buffer is passed both as a pointer and as its low 32 bits.
  return ps2f_cd_read(lsn, count, buffer,
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)));
}
int sceCdSync(int mode) { return ps2f_cd_sync(mode); }
int sceCdInit(int mode) { return ps2f_cd_init(mode); }
int sceCdMmode(int) { return ps2f_cd_mmode(); }
int sceCdGetError() { return ps2f_cd_get_error(); }
int sceCdSearchFile(sceCdlFILE* record, const char* path) {
  return ps2f_cd_search_file(path, record);
}
