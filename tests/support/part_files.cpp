/*
 * Builds the part files of a synthetic mech from the innermost block outwards. Parameter blocks,
 * effect sets, models and texture lists become typed entries; part_image() joins them behind a
 * directory, and part_file() puts a header before the image's stored stream.
 * synthetic_part_files() does this position by position and keys the results by file number.
 * Offsets written into a chunk count from that chunk's own start, so it can be moved as a whole.
 * LowBlocks stands apart: it keeps low-memory copies of such blocks.
 */
#include "tests/support/part_files.h"

#include <algorithm>
#include <cstring>

#include "runtime/plat/lowmem.h"
#include "src/rk/rkloader.h"
#include "src/stat/wepicon.h"
#include "tests/support/game_files.h"
#include "tests/support/model_blocks.h"
#include "tests/support/synthetic_mech.h"
#include "tests/support/tm2_builder.h"

namespace partfix {

namespace {
void put32(Bytes& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }
void align16(Bytes& b) { b.resize((b.size() + 15) & ~size_t(15), 0); }
Bytes of(const std::string& s) { return Bytes(s.begin(), s.end()); }
}  // namespace

LowBlocks::~LowBlocks() {
  for (auto& [p, n] : blocks_) plat_low_free(p, n);
}
// Allocates 64 bytes more than the block and records that full size, since the free call needs it
// again. The returned pointer stays good until the LowBlocks object goes: a growing blocks_ moves
// only its pairs, not the memory they name.
uint8_t* LowBlocks::emplace_back(const Bytes& b) {
  const size_t n = b.size() + 64;
  auto* p = static_cast<uint8_t*>(plat_low_alloc(n));
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  blocks_.push_back({p, n});
  return p;
}

Bytes weapon_record(uint8_t kind, float range) {
  Bytes w(96, 0);
  w[0] = kind;
  const int16_t none = -1;
  std::memcpy(w.data() + 68, &none, 2);
  std::memcpy(w.data() + 70, &none, 2);
  std::memcpy(w.data() + 88, &range, 4);
  return w;
}

// Appends each section at the current end of the chunk and writes that end into the section's head
// word, so a section's offset must be stored before its bytes are inserted. A section with no
// records leaves its word 0. Weapon records, when given, take the place of the magic definitions
// that s.entries asks for.
Bytes effect_set(const EffectSet& s) {
  Bytes b(64, 0);
  b[0] = uint8_t(s.weapons.size());
  const int spells = s.spell_records.empty() ? s.spells : int(s.spell_records.size());
  const int magics = s.magic_records.empty() ? s.magics : int(s.magic_records.size());
  b[1] = uint8_t(spells);
  b[2] = uint8_t(magics);
  b[3] = s.icon ? 1 : 0;
  b[56] = uint8_t(s.magics_reduced);
  const int n = s.weapons.empty() ? s.entries : int(s.weapons.size());
  // Entry offsets fill the words from 20; the limit of eight ends them at byte 51, just before
  // word 52, which the reduced magics use.
  for (int i = 0; i < n && i < 8; ++i) {
    put32(b, 20 + 4 * size_t(i), uint32_t(b.size()));
    if (!s.weapons.empty()) {
      b.insert(b.end(), s.weapons[size_t(i)].begin(), s.weapons[size_t(i)].end());
    } else {
      Bytes def(320, 0);
      for (int c = 0; c < 4; ++c) def[size_t(140 + c)] = def[size_t(228 + c)] = uint8_t(i + 1);
      b.insert(b.end(), def.begin(), def.end());
    }
    align16(b);
  }
  if (!s.weapons.empty()) put32(b, 4, 64);  // the weapon word points at the first record
  auto table = [&](size_t word, int count, size_t bytes, const std::vector<Bytes>& own) {
    if (!count) return;
    put32(b, word, uint32_t(b.size()));
    for (int i = 0; i < count; ++i) {
      // Each record has the table's fixed size: a shorter one of the caller's is padded with
      // zeros, a longer one cut. own must be empty or hold count records.
      Bytes r(bytes, 0);
      if (own.empty()) r[0] = uint8_t(i + 1);
      else std::copy_n(own[size_t(i)].begin(), std::min(bytes, own[size_t(i)].size()), r.begin());
      b.insert(b.end(), r.begin(), r.end());
    }
  };
  table(8, spells, 192, s.spell_records);
  table(12, magics, 320, s.magic_records);
  table(52, s.magics_reduced, 320, {});
  if (s.icon) {
    put32(b, 16, uint32_t(b.size()));
    Bytes icon(16 + WEPICON_IMAGE_BYTES + WEPICON_NAME_BYTES, 0x77);
    WepIconDataSt d{s.nameId, 0, s.iconId, 16, 16 + WEPICON_IMAGE_BYTES};
    std::memcpy(icon.data(), &d, sizeof d);
    // The block is filled with 0x77, so the name field is cleared first; a name shorter than the
    // field then ends in zeros.
    std::memset(icon.data() + d.nameOffset, 0, WEPICON_NAME_BYTES);
    std::memcpy(icon.data() + d.nameOffset, s.name.data(), std::min<size_t>(s.name.size(), WEPICON_NAME_BYTES));
    b.insert(b.end(), icon.begin(), icon.end());
  }
  return b;
}

// The three directory arrays meet exactly: 24 offsets from 8 end at 104, 24 lengths end at 200, 24
// type bytes end at 224. The lengths leave out the padding: a first entry of 100 bytes lies at
// 224-323 and the second starts at 336. Entries past the 24th are dropped.
Bytes part_image(const std::vector<Entry>& entries) {
  Bytes img(DIR_BYTES, 0);
  for (size_t i = 0; i < entries.size() && i < DIR_ENTRIES; ++i) {
    align16(img);
    put32(img, 8 + 4 * i, uint32_t(img.size()));
    put32(img, 104 + 4 * i, uint32_t(entries[i].data.size()));
    img[200 + i] = entries[i].type;
    img.insert(img.end(), entries[i].data.begin(), entries[i].data.end());
  }
  align16(img);
  return img;
}

uint32_t entry_offset(const Bytes& image, int i) {
  uint32_t v;
  std::memcpy(&v, image.data() + 8 + 4 * i, 4);
  return v;
}

std::string part_file(const Bytes& image) {
  return std::string(32, '\0') + tqlzss_stored(std::string(image.begin(), image.end()));
}

Bytes param_block(const RkPlayerParamSt& p, int position) {
  // RkAsm_PartBlock takes a non-const pointer; the block is only read here, so p stays unchanged.
  const RkPartCommonSt* c = RkAsm_PartBlock(const_cast<RkPlayerParamSt*>(&p), position);
  const auto* b = reinterpret_cast<const uint8_t*>(c);
  return Bytes(b, b + RkLoader_PartKind(position)->size);
}

Bytes model(int objects, int extra, float tag) {
  std::vector<mdlfix::OmdObject> objs(static_cast<size_t>(objects), mdlfix::OmdObject{});
  for (mdlfix::OmdObject& o : objs) {
    mdlfix::Packet p;
    p.verts = mdlfix::strip(3 + extra, tag, 128, 128, 128);
    p.dma_id = 6;  // an object's last packet returns to the list that called it
    o.packets = {p};
  }
  return mdlfix::omd(objs);
}

Bytes texture_list(const std::vector<std::string>& tm2_records) { return of(tmx_pack(tm2_records)); }

std::string body_tm2(uint32_t tbp, uint32_t cbp, int seed) {
  Tm2Spec s;
  s.psm = TM2_PSMT8;
  // Width and height are powers of two: 4 means 16 pixels.
  s.tw = 4;
  s.th = 4;
  s.tbp = tbp;
  s.cbp = cbp;
  s.seed = seed;
  return tm2_record(s);
}

// The nodes form one sibling chain, each driving the model object of its own number: for four
// nodes the links are 1, 2, 3 and -1, which ends the chain.
std::string motion_file(int nodes) {
  mdlfix::Mi2 m;
  m.length = 10;
  for (int i = 0; i < nodes; ++i) {
    mdlfix::Node n;
    n.omd_obj = uint8_t(i);
    n.sibling = i + 1 < nodes ? i + 1 : -1;
    n.keys = {mdlfix::Key{}};
    m.nodes.push_back(n);
  }
  const Bytes b = mdlfix::mix({m});
  return std::string(b.begin(), b.end());
}

int file_base(int position) { return RkLoader_PartKind(position)->file_base; }

// With six textures per part, arms use slots 2, 3, 4, 5, 2, 3 and legs alternate between 6 and 7,
// so some textures share a palette place.
int synthetic_palette_slot(int pos, int k) {
  switch (pos) {
    case 1: return 0;
    case 0: return 1;
    case 2: return 2 + k % 4;
    default: return 6 + k % 2;
  }
}

// Arms texture 3 goes to block 6720 + 8 = 6728, its palette to slot 5 at 15680 + 20 = 15700, with
// seed 19. A part's textures all share one image block; the seed tells them apart, and stays
// unique while k is below 8.
std::string synthetic_body_tm2(int pos, int k) {
  return body_tm2(SYNTH_TEX_BLOCK + 4 * uint32_t(pos), SYNTH_PAL_BLOCK + 4 * uint32_t(synthetic_palette_slot(pos, k)),
                  pos * 8 + k);
}

void synthetic_part_params(RkPlayerParamSt* p) {
  synth_part_params(p);
  p->legs.b.c.kind = SYNTH_LEGS_KIND;
}

// Positions from 10 up get a weapon record and an icon, lower ones two magic definitions. The
// position number goes into the range, icon ids, name and vertex red, so a test can tell which
// part it was given. Only positions 0-3 carry textures.
std::vector<Entry> synthetic_part_entries(int pos, const RkPlayerParamSt& p) {
  std::vector<Entry> e = {{1, param_block(p, pos)}};
  EffectSet fx;
  if (pos >= 10) fx.weapons = {weapon_record(0, 100.0f + float(pos))};
  else fx.entries = 2;
  fx.spells = 1;
  fx.icon = pos >= 10;
  fx.nameId = uint8_t(pos);
  fx.iconId = int16_t(pos);
  fx.name = "PART " + std::to_string(pos);
  e.push_back({2, effect_set(fx)});
  e.push_back({3, model(1, 0, float(pos))});
  e.push_back({4, model(1, 1, float(pos))});
  if (pos <= 3) {
    std::vector<std::string> tex;
    for (int k = 0; k < 6; ++k) tex.push_back(synthetic_body_tm2(pos, k));
    e.push_back({37, texture_list(tex)});
  }
  return e;
}

std::string synthetic_part_file(int pos, const RkPlayerParamSt& p) {
  if (pos >= 5 && pos <= 7) {  // FCS, generator and radiator files are their blocks
    const Bytes block = param_block(p, pos);
    return std::string(block.begin(), block.end());
  }
  return part_file(part_image(synthetic_part_entries(pos, p)));
}

std::map<int, std::string> synthetic_part_files() {
  static RkPlayerParamSt p;
  synthetic_part_params(&p);
  std::map<int, std::string> files;
  // The part ID is the position plus 1, so positions that share a file base still get files of
  // their own.
  for (int pos = 0; pos < 14; ++pos) files[file_base(pos) + 1 + pos] = synthetic_part_file(pos, p);
  // The player's mech: ID byte 1 of every kind with the same blocks (positions of one kind share
  // the file).
  static RkPlayerParamSt player;
  // Copied after p is filled; only the ids differ from here on.
  player = p;
  for (int pos = 0; pos < 16; ++pos) {
    RkPartCommonSt* c = RkAsm_PartBlock(&player, pos);
    c->id = uint16_t(RkLoader_PartKind(pos)->category * 1000 + SYNTH_PLAYER_PART_ID);
  }
  // emplace keeps a file that is already there. The head's number, ID 1, was written by the first
  // loop and stays; of positions sharing a base, the first one's file stays.
  for (int pos = 0; pos < 14; ++pos) files.emplace(file_base(pos) + SYNTH_PLAYER_PART_ID, synthetic_part_file(pos, player));
  files[60000 + RkLoader_GetAnimIdFromCoreArmLeg(&p)] = motion_file(SYNTH_BODY_NODES);
  files[SYNTH_EMPTY_MOTION_FILE] = motion_file(1);
  return files;
}

}  // namespace partfix
