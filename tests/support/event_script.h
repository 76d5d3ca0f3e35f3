// Event sections (headers, trigger terms and jobs) and script programs (labels, blocks, jumps,
// waits, data words and commands) for the event manager and script interpreter tests, and a
// low-memory buffer to hold them where the game can address them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace evfix {
using Bytes = std::vector<uint8_t>;

struct Job {
  uint8_t family = 0;   // 0-based: the record type is family + 1
  uint8_t command = 0;  // 0-based
  uint32_t frame = 0;
  std::vector<float> args;
  int argCount = -1;    // the count byte when it differs from args.size()
};

// A ported term's control word: bit 0 on, bits 1-2 the comparison.
uint32_t term_word(int comparison);

struct Event {
  uint8_t repeat = 1;
  uint16_t delay = 0;
  uint16_t length = 0;
  uint8_t sense = 1;
  bool atStart = false;                              // header 0x10 bit 0
  std::vector<std::pair<int, uint32_t>> words;       // header words at their offsets (terms)
  std::vector<std::pair<int, uint8_t>> bytes;        // header bytes at their offsets (term parameters)
  std::vector<Job> jobs;
};

// A command section: 16-byte head (count at 4) and the events; count -1 gives events.size().
Bytes section(const std::vector<Event>& events, int count = -1);

// Script words.
uint32_t head(uint32_t opcode, uint32_t operand);
struct Program {
  std::vector<uint32_t> words;
  Program& label(uint16_t id);
  Program& end();
  Program& block();
  Program& block_end();
  Program& jump(int16_t offset);
  Program& data(std::initializer_list<uint32_t> values);  // 2013 with its operand and the values
  // Command opcode with {type word, value word} pairs.
  Program& cmd(uint32_t opcode, std::initializer_list<std::pair<uint32_t, uint32_t>> args = {});
  Program& wait(int32_t frames);
  Program& raw(uint32_t w);
  Bytes bytes() const;
};

// A zero-filled copy of data below 2 GB, freed with the object.
class LowBuffer {
 public:
  LowBuffer() = default;
  explicit LowBuffer(const Bytes& data);
  ~LowBuffer();
  LowBuffer(const LowBuffer&) = delete;
  LowBuffer& operator=(const LowBuffer&) = delete;
  LowBuffer& operator=(LowBuffer&& o) noexcept;
  uint8_t* data() const { return p_; }
  int32_t size() const { return int32_t(size_); }

 private:
  uint8_t* p_ = nullptr;
  size_t size_ = 0, cap_ = 0;
};
}  // namespace evfix
