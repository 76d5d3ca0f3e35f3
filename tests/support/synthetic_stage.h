// The synthetic stage: a stage block with its stage array, the destroyable-object, character and
// event files, the optional sound-bank files and the environment ball, as the numbered files of
// a synthetic disc (each packed file with its 32-byte skipped header and a stored TqLZSS stream).
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/synthetic_numbered.h"

namespace stgfix {

using Bytes = std::vector<uint8_t>;

// A placement entry.
struct Entry {
  float pos[3] = {0, 0, 0};
  float rot[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
  uint32_t id = 0;
  uint32_t attr = 0;
  uint8_t layer = 0;
  int32_t ap = 0;
  uint16_t team = 0;
  uint16_t attach = 0;
  bool floor = false;  // the model's hit triangle is a floor strip
  uint16_t gimmick = 0;                 // 0x38: gimmick type (80 a door)
  uint16_t event = 0;                   // 0x46: event or script the pad event starts
  uint16_t destmem = 0;                 // 0x56: destroyed-object slot
  std::array<uint8_t, 32> params = {};  // 0x60-0x7F: the gimmick's or door's parameters
  // 0x58-0x5C of a character: type-data id, initial logic state + 1, ECM side, destruction group,
  // squad number.
  std::array<uint8_t, 5> chr = {};
};

// The index bytes of a stage record.
struct Record {
  uint8_t light1 = 0, light2 = 0, fog = 0, sound = 0, screen = 0;
};

struct Marker {
  float pos[3] = {0, 0, 0};
  uint8_t kind = 0;
  int8_t number = 0;
  float lo[3] = {-1, -1, -1};
  float hi[3] = {1, 1, 1};
  // A point-light marker's (kind 8) type byte (0x12), life (0x14) and range (0x2C); its target
  // flags are the number byte and its colour the three lo words.
  uint8_t lightType = 0;
  int32_t life = 0;
  float range = 0;
  // Bytes 17-31 of a kind-2 marker (signed links, a 0 ends them); written when the first is not 0.
  std::array<int8_t, 15> links = {};
};

struct Stage {
  std::vector<Entry> map, obj, dobj, chr;
  std::vector<Record> mapRec, objRec, dobjRec;  // missing ones are all zero
  std::set<uint32_t> mixIds;                    // object and destroyable-object ids with a MIX
  std::vector<Bytes> layers;                    // layer-connection records (up to 64 bytes each)
  std::vector<Marker> markers;                  // from marker 0
  float start[4][4] = {};                       // x, y, z, heading of the four start locations
  float clear[4] = {0, 0, 0, 0};
  uint8_t flare = 0;
  uint8_t shadowOff = 0;
  float shadowAngle[2] = {0, 0};
  float ecm[6] = {0, 0, 0, 0, 0, 0};
  // The enemies' area (maximum x, maximum z, minimum x, minimum z), fall limit and squad list.
  float enemyRegion[4] = {0, 0, 0, 0};
  float fallLimit = 0;
  std::array<int16_t, 32> squads = {};
  uint16_t texWords[2] = {0, 0};
  std::vector<Bytes> mission;                   // mission mech records (64 bytes each)
  int missionNum = -1;                          // character file 0x8210; -1: the records' count
  uint16_t missionWord2 = 0;                    // character file 0x8212
  bool background = false;
  std::array<bool, 4> special = {false, false, false, false};
  std::array<std::string, 4> specialPack;       // a slot's TMX pack; empty: one without pictures
  bool charTex = false;                         // a texture pack after the character chain
  // Character model ids whose model holds a marker triangle of red 12 (an enemy's connection point
  // 0, where its shots leave), by where the marker sits in the model (x, y, z; y grows downwards);
  // on a drawn stage the model draws a tower 4 wide and 11 high on its origin first, textured with
  // the plain grey texture that the character chain's texture pack then holds.
  std::map<uint32_t, std::array<float, 3>> chrMuzzles;
  // Character model ids whose blocks the stage is given whole: the model (OMD, also its
  // low-detail model) and its motions (MIX); they take the place of the plain ones above.
  struct ChrModel {
    Bytes omd, mix;
  };
  std::map<uint32_t, ChrModel> chrModels;
  std::array<Bytes, 6> sections;                // event sections; empty: size 0
  bool silentSounds = false;                    // the sound records name no sound (word 0x10 is 0)
  // Models the model program draws (a floor entry's model a flat square of side 2, every other a
  // box, each starting the program), one directional light with an ambient term in every light
  // record and no fog in the fog records, and an array that holds the sets of all 16 stage
  // conditions (condition 0 these lights and no fog, the others a dusk of them); otherwise every
  // model is a three-vertex strip of no program call.
  bool drawn = false;
  // Table fill: light byte i = 0x10 + i % 64, fog 0x20 + i % 64, screen effects 0x30 + i % 64,
  // sounds 0x40 + i % 64; area i's air temperature 15 + i degrees.
};

// The decompressed contents.
Bytes stage_block(const Stage& s);
Bytes dobj_file(const Stage& s);
Bytes chr_file(const Stage& s);
Bytes event_file(const Stage& s);
// The environment ball (a TP2 model with one object).
std::string envball_file();
// A packed file: 32 zero bytes and a stored TqLZSS stream of the data.
std::string packed(const Bytes& data);

// The texture register word of the drawn characters' plain grey texture (the character chain's
// texture pack), for the packets of a stage's whole character models.
uint64_t chr_tex0();

// Byte offsets inside the stage block that tests look at.
constexpr uint32_t kArray = 0x40;
constexpr uint32_t kSys = kArray + 0x80;
// Where the chains and packs landed in a block built by stage_block.
struct Layout {
  uint32_t mapChain, objChain, mapTex, special[4], bgTex, bgSize, size;
};
Layout layout(const Stage& s);

// The numbered files of stage n with variant bytes b4, b5, b6: 10000, 10016 + b4, 10032 + b5,
// 10048 + b6 (signed) + 100 n, and file 6.
NumberedFiles files(const Stage& s, int n = 0, uint8_t b4 = 0, uint8_t b5 = 0, uint8_t b6 = 0);

// The small real stage of the default synthetic disc: a floor, two walls sharing a model and one
// object, no characters, start location 0 above the floor, and one event that ends the mission
// at frame 120 of its timeline.
Stage default_stage();

}  // namespace stgfix
