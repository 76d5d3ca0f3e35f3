// Builders of the model blocks the drawing, stage and mech code read: VU1 model packets, OMD
// (full and low-detail), TP2, HMD, MIX and MI2 blocks; and a low buffer with guard bytes to read
// them from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mdlfix {

using Bytes = std::vector<uint8_t>;

// ---- VU1 model packets ----
struct Vertex {
  float pos[3] = {0, 0, 0};
  bool restart = false;         // the strip restarts here (bit 15 of the position's fourth word)
  float q2[4] = {0, 0, 0, 0};   // the second quadword
  float q3[4] = {0, 0, 0, 0};
  float rgba[4] = {128, 128, 128, 128};
};

struct Packet {
  std::vector<Vertex> verts;
  int32_t loop = -1;            // GIF tag loop count; -1: the vertex count
  uint32_t prim = 0;            // the word at +132
  int32_t scroll_s = 0, scroll_t = 0;
  uint32_t call = 0x17000000u;  // the closing VIF call: MSCNT, or MSCAL | address
  uint32_t dma_id = 1;          // DMA tag id (bits 28-30)
  Bytes raw;                    // when not empty: the whole packet as built (vu1_run_packet)
};

// One packet: DMA tag (quadword count 10 + 4n), nine header quadwords, the vertices, the closing
// quadword.
Bytes vu1_packet(const Packet& p);
// n vertices of a strip starting with a restart, all with the colour rgba.
std::vector<Vertex> strip(int n, float r = 128, float g = 128, float b = 128, float a = 128);
// A packet whose first triangle is a marker of colour (r, g, b, 255), followed by `more` plain
// vertices.
Packet marker_packet(float r, float g, float b, int more = 0);

// ---- VU1 model packets the model programs run ----
struct RunVertex {
  float pos[3] = {0, 0, 0};
  float normal[3] = {0, 0, -1};
  float st[2] = {0, 0};
  bool restart = false;         // the triangle ending here is not drawn (texture flag word bit 15)
  float rgba[4] = {128, 128, 128, 128};
};
// One packet as the display list calls it: DMA cnt (QWC 10 + 4n, id `dma_id`) carrying the
// upload of the texture register block (TEX1_1 and TEX0_1 for the main pass, TEX0_1 for the
// reflection pass, 5 quadwords to 0x100 relative), the UNPACK of the two GIF tags (NLOOP n, PRIM
// `prim`, ST RGBAQ XYZF2) and the vertices (position with w 1, normal, S T Q=1 flag word, colour)
// to 0 relative, and the closing VIF call. n is at most 63.
Bytes vu1_run_packet(const std::vector<RunVertex>& v, uint32_t prim, uint64_t tex0, uint32_t call = 0x17000000u,
                     uint32_t dma_id = 1);
// The vertices of a box from (x0, y0, z0) to (x1, y1, z1), y0 its top (y grows downwards), all of
// colour rgba: its four sides as one strip from the -z side round, then its top as a second strip.
std::vector<RunVertex> box_run_vertices(float x0, float y0, float z0, float x1, float y1, float z1, const float rgba[4]);

// ---- OMD ----
struct OmdObject {
  float pos[4] = {0, 0, 0, 1};
  float rot[4] = {0, 0, 0, 0};
  std::vector<Packet> packets;
};
// A block with its table, rest records and packets, object after object, and the closing quadword.
Bytes omd(const std::vector<OmdObject>& objects);
// Offset of object i's first packet in an OMD block built by omd().
uint32_t omd_packet_offset(const Bytes& block, int i);

// ---- TP2 ----
struct Tp2Object {
  float pos[4] = {0, 0, 0, 1};
  float rot[4] = {0, 0, 0, 0};
  std::vector<uint16_t> lists;  // quadword count of each packet list (each 32 + 32q bytes)
  uint16_t items1 = 0, items2 = 0;
};
Bytes tp2(const std::vector<Tp2Object>& objects);

// ---- HMD ----
struct HmdEntry {
  uint32_t vertex = 0;
  uint16_t wall = 0, floor = 0, kind = 0;
};
struct HmdStrip {
  uint16_t flags = 0;
  std::vector<HmdEntry> entries;
};
struct Hmd {
  std::vector<HmdStrip> strips;
  std::vector<std::vector<float>> vertices;  // x, y, z (w = 1)
  uint16_t third = 0;                        // 16-byte records of the third table
  uint16_t water = 0, wall = 1, floor = 1;
};
Bytes hmd(const Hmd& h);

// ---- MI2 / MIX ----
struct Key {
  uint16_t frame = 0, span = 0;
  float pos[4] = {0, 0, 0, 1};
  float pos_in[4] = {}, pos_out[4] = {};
  float rot[4] = {0, 0, 0, 0};
  float rot_in[4] = {}, rot_out[4] = {};
  float effect = 0;  // effect code
};
struct Node {
  int child = -1, sibling = -1;  // node numbers, -1 none
  uint8_t omd_obj = 0;           // 255 none
  uint8_t joint = 0;
  float still_pos[4] = {0, 0, 0, 1};
  float still_rot[4] = {0, 0, 0, 0};
  std::vector<Key> keys;
};
struct Mi2 {
  uint32_t length = 1;
  std::vector<Node> nodes;
};
// Node i's record lies at 16 + 48i; the keys follow the node table, node after node.
Bytes mi2(const Mi2& m);
Bytes mix(const std::vector<Mi2>& motions);

// Writes a little-endian word into a built block.
void put32(Bytes& b, size_t off, uint32_t v);
void put16(Bytes& b, size_t off, uint16_t v);
uint32_t get32(const uint8_t* p, size_t off);
float getf(const uint8_t* p, size_t off);

// A copy of a block in low memory (game pointers reach it) between guard bytes that the address
// sanitizer watches; `spare` zero bytes follow the block inside the buffer.
class Guarded {
 public:
  explicit Guarded(const Bytes& block, size_t spare = 0);
  ~Guarded();
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
  uint8_t* data() const { return data_; }
  uint8_t* end() const { return data_ + size_; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_ = nullptr;
  size_t total_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace mdlfix
