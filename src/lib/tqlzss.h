// TqLZSS: the game's LZSS compression with a 4 KB window trailing the output, and the Gfz
// container around it.
#pragma once
#include <cstdint>

constexpr uint32_t TQLZSS_HEADER = 12;
constexpr uint32_t GFZ_HEADER = 32;

// The uncompressed size (big-endian at byte 4); -1 when the header is shorter than 12 bytes or the
// size does not fit an int.
int TqLZSSGetUncompressSize(const void* data, uint32_t data_size);
// Decodes data (data_size bytes) into out (out_size bytes). Returns the declared size, or -1 when
// the declared size exceeds out_size, or the stream would write past it, refers to bytes not
// written yet, runs out of input before its end marker or has its end marker before the declared
// size. Nothing is ever written outside [out, out + declared size); after a refusal the bytes
// there are not to be used.
int TqLZSSUncompress(void* out, uint32_t out_size, const void* data, uint32_t data_size);

// Unpacks a Gfz container ("tqliblzs" or "rawdata") of container_size bytes into out. 0, or -1
// for another magic, a total size below 32 or past the container, or a failed decode.
int Gfz_Uncompress(const void* container, uint32_t container_size, void* out, uint32_t out_size);
