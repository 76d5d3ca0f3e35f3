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
// What a disc path names, for the messages of a check that needs a file there.
enum DiscFileState {
  DISC_FILE_FOUND,        // a file (size set)
  DISC_FILE_MISSING,      // nothing of that name
  DISC_FILE_TOO_LARGE,    // a host file of 4 GB or more in a folder source
  DISC_FILE_NOT_REGULAR,  // a directory, or in a folder source a pipe, device or socket
  DISC_FILE_HOST_ERROR,   // in a folder source a name the host cannot look at (host_errno set)
};
int disc_file_state(const char* path, uint32_t* size, int* host_errno = nullptr);
// Why the open image was refused as a whole ("its directories go beyond ..."), or nullptr.
const char* disc_refusal();
// Tests shrink the bounds of the open-time directory walk of an image (dirs <= 0 restores them).
void disc_set_walk_limits_for_test(int dirs, long entries, long sectors);
