// Disc image access: an ISO 9660 image file or a host folder, as 2048-byte sectors.
#pragma once
#include <cstdint>

constexpr uint32_t DISC_SECTOR = 2048;

// Closes any open source and opens path (a folder or an ISO image file). -1 when path is null
// or cannot be opened; 0 otherwise (an unreadable volume descriptor leaves the disc not ready).
int disc_open(const char* path);
void disc_close();
// 0 no image open, 1 ISO 9660 image file, 2 host folder.
int disc_kind();
// 1 and the first sector and byte size of a disc path, else 0 (outputs untouched).
int disc_find(const char* path, uint32_t* lsn, uint32_t* size);
// Reads count sectors from lsn into buffer; 0 on success, -1 on any failure.
int disc_read(uint32_t lsn, uint32_t count, void* buffer);
// The whole file in a malloc'd buffer rounded up to whole sectors (1 byte when empty);
// size receives the exact size. nullptr when not found or unreadable. The caller frees it.
uint8_t* disc_load_file(const char* path, uint32_t* size);
// Tests shrink the bounds of the open-time directory walk of an image (dirs <= 0 restores them).
void disc_set_walk_limits_for_test(int dirs, long entries, long sectors);
