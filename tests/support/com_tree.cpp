/*
 * Packs decision trees into the fixed-size blob that a computer pilot's data holds, and counts
 * draws from the console generator. The adders append records and return their index for other
 * records to refer to; nothing is laid out until bytes() works out the section offsets from the
 * final counts, and write() copies that result into a slot. DrawProbe stands apart from this and
 * works by reseeding and replaying the generator.
 */
#include "tests/support/com_tree.h"

#include <cstring>

#include "lib/libc/libc.h"

namespace comtree {
namespace {
int align16(int v) { return (v + 15) & ~15; }
void put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

int Builder::node(uint8_t kind, uint8_t index, uint32_t next, uint32_t child) {
  nodes.push_back({kind, index, next, child});
  return int(nodes.size()) - 1;
}
int Builder::op(const stOpData& d) {
  ops.push_back(d);
  return int(ops.size()) - 1;
}
int Builder::wep(const stComWepData& d) {
  weps.push_back(d);
  return int(weps.size()) - 1;
}
int Builder::cond(int kind_a, int32_t a, uint8_t cmp, int kind_b, int32_t b, uint8_t mode) {
  ComCondRec r{};
  r.param_a = a, r.param_b = b, r.cmp = cmp, r.kind_a = int8_t(kind_a), r.kind_b = int8_t(kind_b), r.mode = mode;
  conds.push_back(r);
  return int(conds.size()) - 1;
}
int Builder::cmd(int32_t dest, uint8_t op_, uint8_t operand_kind, int32_t operand, uint8_t purge) {
  ComCmdRec r{};
  r.dest = dest, r.operand = operand, r.op = op_, r.purge = purge, r.operand_kind = operand_kind;
  cmds.push_back(r);
  return int(cmds.size()) - 1;
}

std::vector<uint8_t> Builder::bytes() const {
  std::vector<uint8_t> b(COM_TREE_BYTES, 0);
  const int node_ofs = 48;
  // Each offset builds on the one before: 3 nodes, 1 operation and no weapons put the operations
  // at 48 + 48 = 96, the weapons at 224 and the conditions at 224 too.
  const int op_ofs = align16(node_ofs + 16 * int(nodes.size()));
  const int wep_ofs = align16(op_ofs + 128 * int(ops.size()));
  const int cond_ofs = align16(wep_ofs + 128 * int(weps.size()));
  const int cmd_ofs = align16(cond_ofs + 16 * int(conds.size()));
  put32(&b[12], node_ofs);
  put32(&b[16], op_ofs);
  put32(&b[20], wep_ofs);
  put32(&b[24], cond_ofs);
  put32(&b[28], cmd_ofs);
  // Only nodes, operations and weapons have a count in the header, the first in 16 bits and the
  // others in a byte each.
  const int16_t count = int16_t(nodes.size());
  std::memcpy(&b[32], &count, 2);
  b[34] = uint8_t(ops.size());
  b[35] = uint8_t(weps.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    uint8_t* n = &b[size_t(node_ofs) + 16 * i];
    put32(n + 4, int32_t(nodes[i].next));
    put32(n + 8, int32_t(nodes[i].child));
    n[12] = nodes[i].child ? 1 : 0;
    n[13] = nodes[i].kind;
    n[15] = nodes[i].index;
  }
  auto put = [&b](int at, const void* p, size_t n) {
    // An empty vector's data pointer may be null, which memcpy must not be given.
    if (n) std::memcpy(&b[size_t(at)], p, n);
  };
  put(op_ofs, ops.data(), 128 * ops.size());
  put(wep_ofs, weps.data(), 128 * weps.size());
  put(cond_ofs, conds.data(), 16 * conds.size());
  put(cmd_ofs, cmds.data(), 16 * cmds.size());
  return b;
}

void Builder::write(int slot) const {
  const std::vector<uint8_t> b = bytes();
  std::memcpy(com_data(slot)->tree, b.data(), b.size());
}

stOpData op_record(uint8_t kind, uint8_t weight, uint8_t lo, uint8_t hi, uint16_t fmin, uint16_t fmax,
                   bool no_target) {
  stOpData d{};
  d.kind = kind, d.weight = weight, d.value_min = lo, d.value_max = hi;
  d.frames_min = fmin, d.frames_max = fmax;
  d.no_target = no_target ? 1 : 0;
  return d;
}

void op_float(stOpData& d, int offset, float v) { std::memcpy(reinterpret_cast<uint8_t*>(&d) + offset, &v, 4); }

stComWepData wep_record(uint8_t want, uint8_t weight, int8_t klass) {
  stComWepData d{};
  d.want = want, d.weight = weight, d.klass = klass, d.value_max = 100;
  return d;
}

DrawProbe::DrawProbe(unsigned s) : seed(s) { ps2_srand(s); }

// Draws one number itself, then replays from the seed until that value first turns up: after 3
// draws it holds the fourth number, matches at i = 3 and returns 3. Its own draw stays in the
// sequence, so a second call counts it.
int DrawProbe::draws() const {
  const int got = ps2_rand();
  ps2_srand(seed);
  for (int i = 0; i <= 10000; ++i)
    if (ps2_rand() == got) {
      // Leave the generator where it was after the probe's own draw.
      ps2_srand(seed);
      for (int k = 0; k <= i; ++k) ps2_rand();
      return i;
    }
  return -1;
}

}  // namespace comtree
