// The header sectors of streamed sound files (the ADS player's and the multi-stream VAG
// streamer's views of "SShd" and "VAGp" headers), read from a block of exactly the bytes given,
// then the sizes the players derive from them.
#include "runtime/iop/mfstrm/strmhdr.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(streamhdr) {
  const uint8_t* block = fuzz_place(0, data, size);
  mfstrm::StreamHeader h{};
  if (mfstrm::ReadStreamHeader(block, size, &h) == 0) {
    volatile uint32_t per_channel = h.channel_size();
    volatile bool loops = h.loops();
    (void)per_channel;
    (void)loops;
  }
  mfstrm::StreamHeader v{};
  if (mfstrm::ReadIvagHeader(block, size, &v) == 0) {
    volatile uint32_t per_channel = v.channel_size();
    (void)per_channel;
  }
  return 0;
}
