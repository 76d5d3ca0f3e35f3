// Merging a stage's two map sound files into one sound-effect bank and the stage sound table.
#pragma once

#include <cstdint>

// A map sound file: 16-byte header {HD offset, BD offset, HD size, BD size}, 8192 flag bytes (one
// per game sound number) from byte 16, then the HD and the BD.
constexpr int kMapSoundFileMax = 409600;
// The most one merge writes: an HD of 63 entries (64 or more entries are never merged) and the
// bodies of both files. The stage loader's output buffers must hold these.
constexpr int kMixHdMax = 9216;
constexpr int kMixBdMax = 2 * kMapSoundFileMax;

// Merges file1 and file2 (each at most kMapSoundFileMax bytes; their Prog entries' split blocks
// are renumbered in place) into hd_out/bd_out and writes table[sound] = merged entry for every
// sound taken. The sizes are written only when a bank is produced; with no sound in either file,
// file 1's bank is passed through unchanged. Files that are damaged contribute nothing (one log
// line each). Returns 0, or -1 when no bank was written.
int MixHdBd_Mix(uint8_t* hd_out, int32_t* hd_size, uint8_t* bd_out, int32_t* bd_size, int16_t* table, uint8_t* file1,
                uint8_t* file2);
