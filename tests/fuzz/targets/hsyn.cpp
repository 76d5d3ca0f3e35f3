// HD sound banks and the note streams played from them, as the IOP synthesizer takes them: the
// bank copied into IOP memory and loaded onto a MIDI port and a sound-effect port, the stream
// bytes appended to the MIDI port's buffer, sound-effect notes of every program sent, then ticks.
// Input: two bytes of the HD's length, the HD, then the MIDI stream.
#include <vector>

#include "tests/fuzz/fuzz.h"
#include "tests/support/hsyn_rig.h"

FUZZ_TARGET(hsyn) {
  FuzzBytes in{data, size};
  size_t hd_len = in.u8();
  hd_len |= size_t(in.u8()) << 8;
  if (hd_len > in.n) hd_len = in.n;
  const std::vector<uint8_t> hd(in.rest(), in.rest() + hd_len);
  const std::vector<uint8_t> stream(in.rest() + hd_len, in.rest() + in.n);
  hsynrig::Rig r;
  r.load_bytes(0, hd);
  r.se_port(4);
  r.load_bytes(4, hd);
  if (stream.size() <= 1024) r.put(0, stream);
  for (int program = 0; program < 4; ++program) r.put(4, hsynrig::se_note(9, 0, program, 60, 100, 1 + program));
  for (int t = 0; t < 24; ++t) r.tick();
  return 0;
}
