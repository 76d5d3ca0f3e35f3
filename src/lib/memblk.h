// Memory block routines in the console's units (bytes, 32-bit words, 16-byte quadwords, 64-byte
// blocks), a scratchpad-staged copy, and the free-record search of fixed pools.
//
// Lengths are signed: 0 or less does nothing. Quadword moves address memory rounded down to 16
// bytes, as the console's 128-bit loads and stores do; the callers pass aligned pointers.
#pragma once
#include <cstdint>

void CopyMemory(void* dst, const void* src, int n);
// n >= 64: n / 16 quadword moves and the n % 16 bytes after them; else n single bytes.
void CopyMemory8b(void* dst, const void* src, int n);
// n / 16 quadword moves and n % 16 single bytes; returns n & 15 (0 for n <= 0).
int CopyMemory128b(void* dst, const void* src, int n);
// n 32-bit words; overlapping ranges copy correctly below 16 words and in the trailing words.
void CopyMemory32b(void* dst, const void* src, int n);
// n quadwords (16 bytes each).
void CopyMemory512b(void* dst, const void* src, int n);
void ZeroMemory(void* p, int n);
void ZeroMemory8b(void* p, int n);
// n 32-bit words.
void ZeroMemory32b(void* p, int n);
// n 64-byte blocks.
void ZeroMemory512b(void* p, int n);
// qwc quadwords, staged through the scratchpad 16 KB at a time (its contents are lost).
void DmaMemCopy(void* dst, const void* src, int qwc);

using DfIsFreeFn = int(void* record);
// The first free record from *cursor to count - 1, then from 0 to count - 1; its index becomes
// the cursor (the next search starts at the same record). Null, cursor kept, when none is free.
void* DF_GetFreeBuffer(int32_t* cursor, void* base, int stride, int count, DfIsFreeFn* is_free);
