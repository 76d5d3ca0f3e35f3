// MMD files (menu model data): the header, objects with nodes, rest poses and VU1 chunks, textures
// with their CLUTs, MI2 motions with keys, part info and the further entries, as an MDATA block of
// MDATA blocks; and a part-model file (a Gfz container of a stored TqLZSS stream) around one.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mmdfix {

struct Vertex {
  float pos[4] = {0, 0, 0, 1};
  float dir[4] = {0, 0, 1, 0};
  float third[4] = {0, 0, 0, 0};
  float colour[4] = {128, 128, 128, 128};
};
// A vertex of a data polygon: colour (code, 0, 0, 255).
Vertex data_vertex(int code, float x, float y, float z, float dx = 0, float dy = 1, float dz = 0);

// A 160-byte head (a DMA cnt tag with an UNPACK of the head's rest and the vertices, the TEX0 low
// half at 64, the vertex count at 128, PRIM at 132), the vertices and a 16-byte tail: a cnt tag of
// no quadwords, or a return tag for a node's last chunk, whose last word is tailVif.
struct Chunk {
  std::string raw;  // when not empty: the whole chunk as built (mdlfix::vu1_run_packet)
  uint16_t tex0 = 0;
  uint32_t prim = 0x1C;
  std::vector<Vertex> verts;
  uint32_t tailVif = 0;  // VIF NOP unless set
};
struct Node {
  std::vector<Chunk> chunks;
  float trans[4] = {0, 0, 0, 0};
  float rot[4] = {0, 0, 0, 0};
};
struct Object {
  std::vector<Node> nodes;
};

// TEX0 fields; the image bytes follow a pattern of the seed, the CLUT (when the format has one)
// the seed + 100.
struct Texture {
  uint32_t psm = 0x14, tw = 3, th = 3, tbp = 0, tbw = 1;
  uint32_t cbp = 0, cpsm = 0, csm = 0;
  int seed = 1;
};
uint64_t texture_tex0(const Texture& t);
std::string texture_image(const Texture& t);
std::string texture_clut(const Texture& t);

struct Key {
  uint16_t start = 0, length = 0;
  float pos[4] = {}, posIn[4] = {}, posOut[4] = {};
  float rot[4] = {}, rotIn[4] = {}, rotOut[4] = {};
};
struct MotionNode {
  std::vector<Key> keys;
  bool noAnim = false;  // the 0xFFFF marker
  int child = -1, sibling = -1;
};
struct Motion {
  uint32_t lastFrame = 0;
  std::vector<MotionNode> nodes;
};

struct Mmd {
  uint32_t objectNumber = 0;
  bool extended = false;
  std::string extension = "EXT!";
  std::vector<Object> objects;
  std::vector<Texture> textures;
  std::vector<Motion> motions;
  bool partInfo = false;
  std::string name = "PART", name2 = "";
  uint8_t partKind = 0;   // byte 3 of sub-entry 1, the weapon menu record's kind (2: a cannon)
  uint8_t partClass = 0;  // byte 0 of sub-entry 1, the weapon menu record's class
};

// Entries 0..8 separately, so that tests can damage one; mmd_file joins them.
std::vector<std::string> mmd_entries(const Mmd& m);
std::string mmd_file(const Mmd& m);
std::string mmd_join(const std::vector<std::string>& entries);

// One object of one node with one chunk of three vertices.
Mmd minimal_mmd(uint32_t objectNumber);

// A part model file as the disc holds it.
std::string part_model_file(const std::string& mmd);
// The numbered file the menus read the model of part `id` of part kind `kind` from.
int part_model_number(int kind, int id);
// Minimal models of parts 1-4 of every kind: the assembly and arena screens read them on opening.
void add_first_part_models(std::map<int, std::string>& files);

}  // namespace mmdfix
