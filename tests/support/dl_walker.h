// A display-list walker: follows a VIF1 DMA chain as the render queue does (cnt, next, ref, refe,
// call with a two-deep stack, ret, end; tags not transferred) and lists what the chain sends to
// VIF1: VIF codes, UNPACKs with their data, the A+D register writes of DIRECT/DIRECTHL GIF
// packets, microprogram starts, and calls of packets the test named (followed no further).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dlw {

enum class Ev { Vif, Unpack, Reg, Mscal, Mscnt, Mscalf, Call, Mpg };

struct Event {
  Ev kind = Ev::Vif;
  uint32_t code = 0;        // the VIF code
  uint32_t addr = 0;        // UNPACK target (quadwords), MSCAL/MSCALF address, call target
  std::string label;        // a named call's label
  // UNPACK: vectors, relative to the double-buffer base, the data, and whether every word of it
  // came from a ref block (referenced) rather than from the list itself (copied).
  uint32_t num = 0;
  bool relative = false;
  bool referenced = false;
  uint32_t data_addr = 0;   // address of the first data word
  std::vector<uint32_t> data;
  // Reg: GS register number and value.
  uint32_t reg = 0;
  uint64_t value = 0;
};

struct Walk {
  std::vector<Event> events;
  bool ok = false;          // ended by a top-level ret or an end tag without a fault
  std::string error;        // the fault: bad tag, bad address, stack overflow, step limit
  uint32_t end = 0;         // address just past the tag that ended the chain
  uint32_t tags = 0;

  // The labels of named calls in order.
  std::vector<std::string> calls() const;
  // Events of one kind.
  std::vector<const Event*> of(Ev kind) const;
  // Values written to a GS register, in order.
  std::vector<uint64_t> regs(uint32_t reg) const;
  // UNPACKs to a VU1 address, in order.
  std::vector<const Event*> unpacks(uint32_t addr) const;
  // A compact trace: one token per event ("call:NAME", "unpack:ADDR", "reg:REG=VALUE", "mscal:ADDR",
  // "mscnt", "mscalf:ADDR"); plain VIF codes are left out.
  std::vector<std::string> trace() const;
};

class Walker {
 public:
  // A call of this address is listed with the label and not followed.
  void label(const void* packet, const std::string& name);
  void label(uint32_t address, const std::string& name);
  Walk walk(const void* start, uint32_t max_tags = 1u << 20) const;
  Walk walk(uint32_t start, uint32_t max_tags = 1u << 20) const;

 private:
  std::map<uint32_t, std::string> labels_;
};

}  // namespace dlw
