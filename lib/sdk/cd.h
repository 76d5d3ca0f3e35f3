// Console CD entry points of the game, answered at once from the disc image.
#pragma once
#include <cstdint>

#include "runtime/fileio/ps2f.h"

// The console's CD file record.
using sceCdlFILE = Ps2CdFile;

// The console's read mode (retry count, spindle control, sector pattern).
struct sceCdRMode {
  uint8_t trycount;
  uint8_t spindlctrl;
  uint8_t datapattern;
  uint8_t pad;
};

extern "C" {
int sceCdRead(uint32_t lsn, uint32_t count, void* buffer, sceCdRMode* mode);
int sceCdSync(int mode);
int sceCdInit(int mode);
int sceCdMmode(int media);
int sceCdGetError();
int sceCdSearchFile(sceCdlFILE* record, const char* path);
}
