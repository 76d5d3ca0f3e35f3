// Mech part files: a 32-byte header and a stored-mode TqLZSS container around an image with a
// 24-entry directory (offsets at 8, lengths at 104, type bytes at 200); its entries: parameter
// blocks, effect-set chunks (weapon records, spells, magic definitions, icon), models in two levels
// of detail, texture lists of TM2 records and motion files. And the part files of the synthetic
// assembly (tests/support/synthetic_mech.h) as the synthetic disc carries them.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/rk/rkasm.h"

namespace partfix {

using Bytes = std::vector<uint8_t>;

// Copies of blocks in low memory (game pointers reach them), freed with the object.
class LowBlocks {
 public:
  LowBlocks() = default;
  LowBlocks(const LowBlocks&) = delete;
  LowBlocks& operator=(const LowBlocks&) = delete;
  ~LowBlocks();
  uint8_t* emplace_back(const Bytes& b);

 private:
  std::vector<std::pair<void*, size_t>> blocks_;
};

// A weapon record (96 bytes): kind, range (float at 88).
Bytes weapon_record(uint8_t kind, float range);
struct EffectSet {
  std::vector<Bytes> weapons;  // entries 0.. as weapon records (byte 0 = their count)
  int entries = 0;             // otherwise this many 320-byte magic definitions as entries
  int spells = 0, magics = 0, magics_reduced = 0;
  bool icon = false;           // an icon block: ids, a 2460-byte image and a 32-byte name
  uint8_t nameId = 0;
  int16_t iconId = 0;
  std::string name = "WEAPON";
  // Records of their own for the spell and magic tables (their counts then are these sizes);
  // otherwise the tables hold filler records.
  std::vector<Bytes> spell_records, magic_records;
};
// The chunk, not relocated: a 64-byte head, the entries, spells, magics, reduced magics, icon.
// Magic definition k's colour bytes (140..143 and 228..231) are k + 1; spell and magic record i
// start with the byte i + 1.
Bytes effect_set(const EffectSet& s);

// ---- part file images ----
constexpr int DIR_ENTRIES = 24;
constexpr int DIR_BYTES = 224;
struct Entry {
  uint8_t type;
  Bytes data;
};
// Directory and entries (each 16-byte aligned) in order.
Bytes part_image(const std::vector<Entry>& entries);
// Where entry i of an image landed.
uint32_t entry_offset(const Bytes& image, int i);
// 32 header bytes and a stored TqLZSS stream of the image.
std::string part_file(const Bytes& image);

// The parameter block of position `position` (its row size) cut from a block set.
Bytes param_block(const RkPlayerParamSt& p, int position);
// An OMD model of `objects` objects with one packet of 3 + extra vertices each (vertex colours
// carry `tag` in red).
Bytes model(int objects, int extra, float tag);
// A texture list: count at 4, 16-byte records from 16 whose first word is the TM2 offset (0 for
// an empty record).
Bytes texture_list(const std::vector<std::string>& tm2_records);
// An 8-bit TM2 record (16 x 16 pixels at GS block `tbp`, its 256-entry palette at `cbp`).
std::string body_tm2(uint32_t tbp, uint32_t cbp, int seed);
// A motion file: a MIX of one motion whose node count is `nodes`.
std::string motion_file(int nodes);

// ---- the synthetic assembly's files ----
// Part-kind rows: file base by position.
int file_base(int position);
// The files of every part of the synthetic assembly (synth_assembly with the blocks of
// synth_part_params, legs of kind SYNTH_LEGS_KIND) and the motion file of its animation set
// (SYNTH_BODY_NODES nodes), and the one-node motion file of an empty assembly (set 1). Body part
// p's files hold one-object models of both levels (3 and 4 vertices) whose vertex red is p, and
// six 8-bit textures (synthetic_body_tm2).
std::map<int, std::string> synthetic_part_files();
// They also hold the player's mech of the synthetic disc (its initial assembly, file 3010): ID byte
// SYNTH_PLAYER_PART_ID in positions 0-13, the catalogue's first part of every kind, whose files
// carry the synthetic assembly's blocks (the head's file is the same one).
constexpr int SYNTH_PLAYER_PART_ID = 1;
// The blocks those files carry, and the entries and file of one position built from given blocks.
void synthetic_part_params(RkPlayerParamSt* p);
std::vector<Entry> synthetic_part_entries(int position, const RkPlayerParamSt& p);
std::string synthetic_part_file(int position, const RkPlayerParamSt& p);
// Body textures: part p's texture k at GS block SYNTH_TEX_BLOCK + 4p (mech 0's images start 1344
// blocks lower), its palette in slot s of mech 0's eight palette slots (4 blocks each from
// SYNTH_PAL_BLOCK): core 0, head 1, arms 2 + k % 4, legs 6 + k % 2.
constexpr uint32_t SYNTH_TEX_BLOCK = 6720, SYNTH_PAL_BLOCK = 15680;
int synthetic_palette_slot(int position, int k);
std::string synthetic_body_tm2(int position, int k);
constexpr int SYNTH_BODY_NODES = 4;
constexpr uint8_t SYNTH_LEGS_KIND = 1;      // animation set 2
constexpr int SYNTH_MOTION_FILE = 60002;
constexpr int SYNTH_EMPTY_MOTION_FILE = 60001;

}  // namespace partfix
