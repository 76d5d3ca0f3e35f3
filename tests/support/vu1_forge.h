// Forged VU1 microcode: bytes whose hash over a program's range is a chosen value, so that tests
// run the recognised programs without the release's microcode.
#pragma once
#include <cstdint>
#include <vector>

// The bytes of instructions [start, end) (8 bytes each): zeros with a five-byte tail chosen so
// that the range's FNV-1a hash is `hash`. The range must hold at least one instruction.
std::vector<uint8_t> vu1_forge_range(uint32_t start, uint32_t end, uint32_t hash);
// VIF words uploading `code` at instruction `start` as MPG commands of at most 256 instructions.
std::vector<uint32_t> vu1_mpg_words(uint32_t start, const std::vector<uint8_t>& code);
// The MPG upload of program row `row` of the table, forged to the hash the table holds.
std::vector<uint32_t> vu1_forge_program(int row);
