#include "src/lib/cnk.h"

#include <cstring>

#include "runtime/log/log.h"

namespace {
int stop(uint32_t chunk, uint32_t left) {
  plat_log("cnk: chunk of %u bytes with %u bytes left", chunk, left);
  return 0;
}
}  // namespace

CnkParser* CNK_CreateParser(CnkParser* parser, const gptr<const char>* tags, int count,
                            CnkCallback* callback, void* user) {
  parser->tags = tags;
  parser->count = count;
  parser->callback = callback;
  parser->user = user;
  return parser;
}

int CNK_ParseData(const CnkParser* parser, void* data, uint32_t size) {
  uint8_t* p = static_cast<uint8_t*>(data);
  uint32_t left = size;
  CnkCallback* cb = parser->callback;
  while (left >= CNK_HEADER) {
    uint32_t chunk;
    std::memcpy(&chunk, p + 4, 4);
    // A chunk running past the data would hand the callback bytes outside it.
    if (chunk > left) return stop(chunk, left);
    int tag = -1;
    const gptr<const char>* tags = parser->tags;
    for (int i = 0; tags && i < parser->count && tag < 0; ++i)
      if (tags[i] && std::memcmp(tags[i].get(), p, 4) == 0) tag = i;
    if (!cb || cb(tag, p + CNK_HEADER, parser->user) == 0) return 1;
    // The callback has seen the chunk (a closing chunk may carry any size); only the step to the
    // next one needs a size that moves past the header.
    if (chunk < CNK_HEADER) return stop(chunk, left);
    p += chunk;
    left -= chunk;
  }
  return 0;
}
