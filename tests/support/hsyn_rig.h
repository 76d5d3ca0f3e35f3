// The synthesizer started in fresh IOP memory for tests: a 16-port table with 1032-byte stream
// buffers as the front end builds it, the register operations recorded instead of reaching the
// sound device library, HD banks loaded onto ports and bytes appended to port streams.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/hd_bank_builder.h"

namespace hsynrig {

struct Call {
  int kind;  // log kind of the register operation (1 set parameter, 3 set switch, ...)
  uint32_t id;
  uint32_t value;
};

class Rig {
 public:
  // Kernel reset, module start, the table built and hsyn::Init run, the recorder installed.
  Rig();
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  uint32_t table = 0, entries = 0, env[16] = {}, buf[16] = {};
  std::vector<Call> calls;
  uint16_t envelope[2][24];       // what an envelope read gives: 0x100 (keyed on, alive)
  uint32_t ends[2] = {};          // what an end-flag read gives

  uint32_t ch(int port, int channel = 0) const;
  // Port flags: a sound-effect port in program (0) or set (1) mode.
  void se_port(int port, int bank_mode = 0) const;
  // Copies the bank into IOP memory and loads it into the port's slot; its HD address.
  uint32_t load(int port, const hdbank::Bank& bank, int slot = 0, uint32_t body = 0x5000);
  // The same with the HD's bytes as they are.
  uint32_t load_bytes(int port, const std::vector<uint8_t>& hd, int slot = 0, uint32_t body = 0x5000);
  // Appends bytes to the port's stream buffer.
  void put(int port, const std::vector<uint8_t>& bytes) const;
  void tick() const;
  // Voices on a channel list (0 A keyed, 1 B held, 2 C released).
  int listed(uint32_t channel, int list) const;
  // Register writes of one operation kind with that register (id >> 8), in order.
  std::vector<Call> writes(int kind, uint32_t reg) const;
};

// A sound-effect note message: marker, pan flag, id, kind | bank, program, note, velocity, [pan],
// pitch in two 7-bit bytes.
std::vector<uint8_t> se_note(int kind, int bank, int program, int note, int velocity, uint32_t id, int pan = -1000,
                             int pitch = 0);
// A sound-effect command (kind 0xB) message with its operand bytes.
std::vector<uint8_t> se_cmd(int bank, int program, int note, int code, uint32_t id, std::initializer_list<uint8_t> ops);
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts);

}  // namespace hsynrig
