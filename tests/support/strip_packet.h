// Builder and reader of VU1 model packets in the layout the software clipper reads and writes:
// vertex records of position (x, y, z, 1), normal, texture (S, T, Q, flag word with the strip
// restart in bit 15) and colour.
#pragma once
#include <cstdint>
#include <vector>

namespace stripfix {

struct Vtx {
  float pos[3] = {0, 0, 0};
  float normal[3] = {0, 0, 1};
  float st[2] = {0, 0};
  bool restart = false;
  float rgba[4] = {128, 128, 128, 128};
};

// One packet: DMA cnt (QWC 10 + 4n), six header quadwords filled with a recognisable pattern, the
// UNPACK quadword, two GIF tags with NLOOP n (prim in the upper bits), the vertices and the
// closing VIF quadword `call`.
std::vector<uint8_t> packet(const std::vector<Vtx>& v, uint32_t call = 0x17000000u, uint32_t prim_bits = 0x5Bu);
// Packets one after another.
std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>>& packets);

// A written packet read back.
struct Read {
  uint32_t qwc = 0, nloop1 = 0, nloop2 = 0, unpack = 0, close = 0;
  std::vector<std::vector<float>> verts;  // 16 floats each
  std::vector<uint32_t> flags;            // texture flag word of each vertex
  const uint8_t* next = nullptr;
};
Read read(const uint8_t* p);

}  // namespace stripfix
