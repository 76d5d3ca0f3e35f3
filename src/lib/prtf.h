// The game's own string formatter. Three entry points share one set of rules: they differ in where
// the arguments come from and how the output is bounded. Each returns the length the whole output
// would have had, or -1 (nothing written) for a size below 1.
//
// Rules that differ from the C library: 'l' reads 32-bit integers (but makes %n store 64 bits), a
// precision counts the sign or "0x" prefix ("%.3d" of -5 is "-05"), %p prints the 32-bit value,
// floating values are converted to single precision first and print "Inf" / "NaN" for the
// special values; finite ones are the standard rendering of the single-precision value.
#pragma once
#include <cstdint>

// Arguments in the console's variable-argument layout: one 8-byte slot each, integers, characters
// and pointers in the low 4 bytes, a double filling its slot. A null list reads as zeros.
int Pf_VsnPrintf(char* buffer, int size, const char* format, const uint64_t* args);
// The host's own variable arguments (int, char, pointers, double).
int Pf_SPrintf(char* buffer, const char* format, ...);
int Pf_SnPrintf(char* buffer, int n, const char* format, ...);
