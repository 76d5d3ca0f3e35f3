// CNK: a list of chunks {4-character tag, size including the 16-byte header, payload}.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr uint32_t CNK_HEADER = 16;

// Called with the index of the chunk's tag in the table (-1 when none matches), the payload and
// the user value; 0 ends the walk.
using CnkCallback = int(int tag, void* payload, void* user);

struct CnkParser {
  gptr<const gptr<const char>> tags;  // table of 4-character tags
  int32_t count;
  gptr<CnkCallback> callback;
  gptr<void> user;
};
static_assert(sizeof(CnkParser) == 16);

CnkParser* CNK_CreateParser(CnkParser* parser, const gptr<const char>* tags, int count,
                            CnkCallback* callback, void* user);
// Walks the chunks of data (size bytes) until the callback returns 0 (result 1), the next chunk's
// header is cut or the chunk runs past the data (result 0, no call), or the callback asked for
// more after a chunk smaller than its 16-byte header (result 0).
int CNK_ParseData(const CnkParser* parser, void* data, uint32_t size);
