/*
 * Builds byte images for the event manager and the script interpreter. section() lays out
 * fixed-size headers, each followed by its job records, while Program gathers 32-bit words through
 * calls that chain and turns them into bytes at the end. LowBuffer copies such an image into low
 * memory and owns that copy.
 */
#include "tests/support/event_script.h"

#include <cstring>

#include "runtime/plat/lowmem.h"

namespace evfix {
namespace {
void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
}  // namespace

// Comparison 2 gives 1 | 2 << 1 = 5.
uint32_t term_word(int comparison) { return 1u | uint32_t(comparison & 3) << 1; }

Bytes section(const std::vector<Event>& events, int count) {
  Bytes b(16, 0);
  put32(b, 4, uint32_t(count < 0 ? int(events.size()) : count));
  for (const Event& e : events) {
    const size_t at = b.size();
    // An event with two jobs takes 256 + 64 * 2 = 384 bytes, and the next header follows directly.
    b.resize(at + 256 + 64 * e.jobs.size(), 0);
    b[at + 0] = uint8_t(e.jobs.size());
    b[at + 1] = e.repeat;
    std::memcpy(&b[at + 2], &e.delay, 2);
    std::memcpy(&b[at + 4], &e.length, 2);
    b[at + 6] = e.sense;
    put32(b, at + 0x10, e.atStart ? 1u : 0u);
    // A word given for 0x10 overwrites the one just written, so the atStart bit is merged in
    // again.
    for (const auto& [off, v] : e.words) put32(b, at + size_t(off), v | (off == 0x10 && e.atStart ? 1u : 0u));
    for (const auto& [off, v] : e.bytes) b[at + size_t(off)] = v;
    for (size_t j = 0; j < e.jobs.size(); ++j) {
      const Job& job = e.jobs[j];
      const size_t p = at + 256 + 64 * j;
      b[p] = job.family;
      b[p + 1] = job.command;
      b[p + 2] = uint8_t(job.argCount >= 0 ? job.argCount : int(job.args.size()));
      put32(b, p + 4, job.frame);
      // Fourteen floats from byte 8 fill the 64-byte record exactly; more would run into the next
      // one.
      for (size_t l = 0; l < job.args.size() && l < 14; ++l) std::memcpy(&b[p + 8 + 4 * l], &job.args[l], 4);
    }
  }
  return b;
}

uint32_t head(uint32_t opcode, uint32_t operand) { return opcode << 16 | (operand & 0xFFFF); }

Program& Program::label(uint16_t id) { return raw(head(2000, id)); }
Program& Program::end() { return raw(head(2001, 0)); }
Program& Program::block() { return raw(head(2004, 0)); }
Program& Program::block_end() { return raw(head(2005, 0)); }
Program& Program::jump(int16_t offset) { return raw(head(2007, uint16_t(offset))); }
Program& Program::data(std::initializer_list<uint32_t> values) {
  raw(head(2013, uint32_t(values.size())));
  raw(0);
  for (uint32_t v : values) raw(v);
  return *this;
}
// The operand counts pairs, not words: wait(30) gives the head 0x00010001, then 0 and 30.
Program& Program::cmd(uint32_t opcode, std::initializer_list<std::pair<uint32_t, uint32_t>> args) {
  raw(head(opcode, uint32_t(args.size())));
  for (const auto& [t, v] : args) {
    raw(t);
    raw(v);
  }
  return *this;
}
Program& Program::wait(int32_t frames) { return cmd(1, {{0, uint32_t(frames)}}); }
Program& Program::raw(uint32_t w) {
  words.push_back(w);
  return *this;
}
Bytes Program::bytes() const {
  Bytes b(words.size() * 4);
  if (!words.empty()) std::memcpy(b.data(), words.data(), b.size());
  return b;
}

LowBuffer::LowBuffer(const Bytes& data) : size_(data.size()), cap_(data.size() + 64) {
  p_ = static_cast<uint8_t*>(plat_low_alloc(cap_));
  if (p_ && !data.empty()) std::memcpy(p_, data.data(), data.size());
}
LowBuffer::~LowBuffer() {
  if (p_) plat_low_free(p_, cap_);
}
// The source is emptied after handing over its buffer, or both destructors would free it.
LowBuffer& LowBuffer::operator=(LowBuffer&& o) noexcept {
  if (this != &o) {
    if (p_) plat_low_free(p_, cap_);
    p_ = o.p_;
    size_ = o.size_;
    cap_ = o.cap_;
    o.p_ = nullptr;
    o.size_ = o.cap_ = 0;
  }
  return *this;
}
}  // namespace evfix
