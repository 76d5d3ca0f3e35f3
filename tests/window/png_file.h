// The program's screenshots as the window tests read them back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A whole file's bytes; empty when it cannot be read.
std::string slurp(const std::string& path);
// A screenshot: 8-bit RGB, no interlace, rows of filter 0, as 0x00RRGGBB row by row. Empty unless
// the file is complete (its IEND chunk read) and its pixel data inflates to the size the header
// gives.
std::vector<uint32_t> read_png(const std::string& path, int* width, int* height);
