// Decision-tree blobs of a computer pilot built field by field, and a probe that counts the
// console generator's draws.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "src/com/com.h"

namespace comtree {

struct NodeSpec {
  uint8_t kind;
  uint8_t index;
  uint32_t next;   // 0 none
  uint32_t child;  // 0 none
};

// Sections are laid out after the header in the order nodes, operations, weapons, conditions,
// commands (each on a 16-byte boundary); the offsets a test damages are public.
struct Builder {
  std::vector<NodeSpec> nodes;
  std::vector<stOpData> ops;
  std::vector<stComWepData> weps;
  std::vector<ComCondRec> conds;
  std::vector<ComCmdRec> cmds;

  // Node index of the node added.
  int node(uint8_t kind, uint8_t index, uint32_t next = 0, uint32_t child = 0);
  // Record index of the record added.
  int op(const stOpData& d);
  int wep(const stComWepData& d);
  int cond(int kind_a, int32_t a, uint8_t cmp, int kind_b, int32_t b, uint8_t mode = 0);
  int cmd(int32_t dest, uint8_t op, uint8_t operand_kind, int32_t operand, uint8_t purge = 0);

  // The 5,120-byte blob.
  std::vector<uint8_t> bytes() const;
  // Writes the blob into the pilot data of `slot`.
  void write(int slot) const;
};

// An operation record: kind, base weight and value limits in per cent, durations in frames.
stOpData op_record(uint8_t kind, uint8_t weight, uint8_t lo = 0, uint8_t hi = 100, uint16_t fmin = 0,
                   uint16_t fmax = 100, bool no_target = true);
// Sets a float parameter of an operation record at its record offset (16..79).
void op_float(stOpData& d, int offset, float v);
// A weapon record wanting class `want`.
stComWepData wep_record(uint8_t want, uint8_t weight = 50, int8_t klass = 0);

// Seeds the console generator; draws() then tells how many numbers were drawn since.
struct DrawProbe {
  explicit DrawProbe(unsigned seed = 12345);
  int draws() const;  // -1 when more than 10,000
  unsigned seed;
};

}  // namespace comtree
