#include "tests/support/synthetic_stage.h"

#include <cstring>
#include <map>

#include "src/event/cond.h"
#include "src/stage/stage.h"
#include "tests/support/event_script.h"
#include "tests/support/game_files.h"
#include "tests/support/model_blocks.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/tm2_builder.h"

namespace stgfix {

namespace {

constexpr uint32_t kArrayBytes = 0x6F180;
constexpr uint32_t kMapEntries = 0x280, kObjEntries = 0x20280, kLayers = 0x38280, kMapRecords = 0x3C280;
constexpr uint32_t kObjRecords = 0x4C280, kFog = 0x5C280, kLight = 0x5C680, kFogParam = 0x5D680;
constexpr uint32_t kSound = 0x5D880, kMessages = 0x5DC80, kAirTemp = 0x60480, kMarkers = 0x60500;
constexpr uint32_t kScreen = 0x6EB80;
// A drawn stage's array reaches on to the end of the condition sets, which lie past the tables
// every stage has; the chains follow them.
constexpr uint32_t kCondArrayBytes = COND_BGC + COND_SETS * COND_BGC_STRIDE;
static_assert(kCondArrayBytes % 16 == 0 && kCondArrayBytes > kArrayBytes);
// The drawn models' packets: Gouraud-shaded strips; the first packet of a model starts the model
// program, later ones continue it; each goes on to the next packet or returns to its caller.
constexpr uint32_t kStripGouraud = 0x04 | 0x08, kStartModelProgram = 0x14000200u, kContinue = 0x17000000u;
constexpr uint32_t kNext = 1, kReturn = 6;

uint32_t array_bytes(const Stage& s) { return s.drawn ? kCondArrayBytes : kArrayBytes; }

void put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void putf(Bytes& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); }
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void align16(Bytes& b) { b.resize((b.size() + 15) & ~size_t(15)); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

void put_entry(Bytes& b, size_t at, const Entry& e) {
  for (int i = 0; i < 3; ++i) {
    putf(b, at + 4 * i, e.pos[i]);
    putf(b, at + 0x10 + 4 * i, e.rot[i]);
    putf(b, at + 0x20 + 4 * i, e.scale[i]);
  }
  putf(b, at + 0x0C, 1.0f);
  putf(b, at + 0x2C, 7.0f);  // the loader forces the fourth scale word to 1.0
  put32(b, at + 0x30, e.id);
  put32(b, at + 0x34, e.attr);
  b[at + 0x3A] = e.layer;
  put32(b, at + 0x40, uint32_t(e.ap));
  put16(b, at + 0x44, e.team);
  put16(b, at + 0x4C, e.attach);
  put16(b, at + 0x38, e.gimmick);
  put16(b, at + 0x46, e.event);
  put16(b, at + 0x56, e.destmem);
  std::memcpy(&b[at + 0x58], e.chr.data(), e.chr.size());
  std::memcpy(&b[at + 0x60], e.params.data(), e.params.size());
}

void put_record(Bytes& b, size_t at, const Record& r) {
  b[at + 0x20] = r.light1;
  b[at + 0x21] = r.light2;
  b[at + 0x22] = r.fog;
  b[at + 0x23] = r.sound;
  b[at + 0x26] = r.screen;
}

Bytes one_packet_omd(float x) {
  mdlfix::OmdObject o;
  o.pos[0] = x;
  mdlfix::Packet p;
  p.verts = mdlfix::strip(3);
  p.dma_id = 6;  // an object's last packet returns to the list that called it
  o.packets = {p};
  return mdlfix::omd({o});
}

// A model the model program draws: a floor's flat square of side 2 at height 0, or a box of side
// 2 standing on its origin (y grows downwards).
Bytes drawn_omd(bool floor) {
  if (floor) {
    // A grid of 8 x 8 squares, a packet per row (a batch must fit half the VU1 buffer), so that
    // no triangle reaches past the guard band and is dropped whole.
    const float ground[4] = {90, 100, 80, 128};
    constexpr int kRows = 8;
    mdlfix::OmdObject o;
    for (int row = 0; row < kRows; ++row) {
      std::vector<mdlfix::RunVertex> strip;
      for (int col = 0; col <= kRows; ++col)
        for (int side = 0; side < 2; ++side) {
          mdlfix::RunVertex r;
          r.pos[0] = -1.0f + 2.0f * float(col) / kRows, r.pos[1] = 0;
          r.pos[2] = -1.0f + 2.0f * float(row + 1 - side) / kRows;
          r.normal[0] = 0, r.normal[1] = -1, r.normal[2] = 0;
          r.restart = col == 0;
          std::memcpy(r.rgba, ground, sizeof r.rgba);
          strip.push_back(r);
        }
      mdlfix::Packet p;
      p.raw = mdlfix::vu1_run_packet(strip, kStripGouraud, 0, row == 0 ? kStartModelProgram : kContinue,
                                     row + 1 == kRows ? kReturn : kNext);
      o.packets.push_back(p);
    }
    return mdlfix::omd({o});
  }
  const float block[4] = {150, 130, 100, 128};
  const std::vector<mdlfix::RunVertex> v = mdlfix::box_run_vertices(-1, -2, -1, 1, 0, 1, block);
  mdlfix::OmdObject o;
  mdlfix::Packet p;
  p.raw = mdlfix::vu1_run_packet(v, kStripGouraud, 0, kStartModelProgram, kReturn);
  o.packets = {p};
  return mdlfix::omd({o});
}

// One triangle; a floor model's is a square floor strip around its centre (four vertices, so that
// the collision world takes it), on which a mech at start location 0 stands.
Bytes small_hmd(bool floor = false) {
  mdlfix::Hmd h;
  if (floor) {
    h.strips = {{0, {{0}, {1}, {2}, {3}}}};
    h.strips[0].entries[0].floor = 0xFF;
    h.vertices = {{-1, 0, -1}, {1, 0, -1}, {-1, 0, 1}, {1, 0, 1}};
    return mdlfix::hmd(h);
  }
  h.strips = {{0, {{0}, {1}, {2}}}};
  h.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  return mdlfix::hmd(h);
}

Bytes small_mix() {
  mdlfix::Mi2 m;
  m.length = 10;
  m.nodes.resize(1);
  mdlfix::Key k;
  m.nodes[0].keys = {k};
  return mdlfix::mix({m});
}

// One group of blocks per distinct id, at the first entry that uses it.
Bytes chain(const std::vector<Entry>& entries, bool objects, const std::set<uint32_t>& mixIds, bool drawn) {
  Bytes c;
  std::set<uint32_t> seen;
  for (const Entry& e : entries) {
    if (!e.id || !seen.insert(e.id).second) continue;
    if (objects && mixIds.count(e.id)) append(c, small_mix());
    for (int level = 0; level < 2; ++level) append(c, drawn ? drawn_omd(e.floor) : one_packet_omd(float(e.id)));
    append(c, small_hmd(e.floor));
  }
  return c;
}

// A drawn character's texture: 16 x 16 of plain light grey at GS block kChrTexBlock, so that its
// packets' vertex colours show (the loader turns texturing on in every character packet).
constexpr uint32_t kChrTexBlock = 10240;
Tm2Spec chr_tex_spec() {
  Tm2Spec t;
  t.tbp = kChrTexBlock;
  return t;
}
std::string chr_tex_pack() {
  std::string r = tm2_record(chr_tex_spec());
  const uint8_t grey[4] = {200, 200, 200, 128};
  for (size_t i = 0; i < 16 * 16; ++i) std::memcpy(&r[32 + 4 * i], grey, 4);
  // The loader uploads the pack only when its first word (which the pack's reader skips) is not
  // 0: the pack's size there.
  std::string pack = tmx_pack({r});
  const uint32_t size = uint32_t(pack.size());
  std::memcpy(&pack[0], &size, 4);
  return pack;
}

// The body of a drawn character: a tower 4 wide and 9 high standing on the model's origin (it
// stands out over a mech in front of it), with a smaller darker block on its top (y grows
// downwards). Its packet starts the model program and goes on to the packet after it.
mdlfix::Packet drawn_chr_packet() {
  const float body[4] = {110, 120, 70, 128}, head[4] = {70, 80, 50, 128};
  std::vector<mdlfix::RunVertex> v = mdlfix::box_run_vertices(-2, -9, -2, 2, 0, 2, body);
  const std::vector<mdlfix::RunVertex> top = mdlfix::box_run_vertices(-1, -11, -1, 1, -9, 1, head);
  v.insert(v.end(), top.begin(), top.end());
  mdlfix::Packet p;
  p.raw = mdlfix::vu1_run_packet(v, kStripGouraud, tm2_tex0(chr_tex_spec()), kStartModelProgram, kNext);
  return p;
}

// A character model of one object, at the model's origin, holding a marker triangle of red 12
// (connection point 0) whose centre is `at`. The object is the model's root part, whose world
// matrix is the model's own: the marker's place in it is the muzzle's place in the model. A
// drawn stage's draws the body first, and its marker packet then hands the model program its own
// vertices (the loader collapses the marker: nothing shows), so that the batch it continues is
// not one left in VU1 memory by an earlier model.
Bytes muzzle_omd(const std::array<float, 3>& at, bool drawn) {
  mdlfix::OmdObject o;
  mdlfix::Packet p = mdlfix::marker_packet(12.0f, 0.0f, 0.0f, 1);
  float centre[3] = {};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) centre[i] += p.verts[size_t(k)].pos[i] / 3.0f;
  for (mdlfix::Vertex& v : p.verts)
    for (int i = 0; i < 3; ++i) v.pos[i] += at[size_t(i)] - centre[i];
  p.dma_id = 6;
  if (drawn) {
    std::vector<mdlfix::RunVertex> v(p.verts.size());
    for (size_t i = 0; i < v.size(); ++i) {
      std::memcpy(v[i].pos, p.verts[i].pos, sizeof v[i].pos);
      std::memcpy(v[i].rgba, p.verts[i].rgba, sizeof v[i].rgba);
      v[i].restart = p.verts[i].restart;
    }
    p.raw = mdlfix::vu1_run_packet(v, kStripGouraud, tm2_tex0(chr_tex_spec()), kContinue, kReturn);
    o.packets = {drawn_chr_packet(), p};
  } else {
    o.packets = {p};
  }
  return mdlfix::omd({o});
}

Bytes char_chain(const std::vector<Entry>& entries, const std::map<uint32_t, std::array<float, 3>>& muzzles,
                 const std::map<uint32_t, Stage::ChrModel>& models, bool drawn) {
  Bytes c;
  std::set<uint32_t> seen;
  for (const Entry& e : entries) {
    if (!e.id || !seen.insert(e.id).second) continue;
    const auto whole = models.find(e.id);
    if (whole != models.end()) {
      append(c, whole->second.omd);
      append(c, whole->second.mix);
      append(c, whole->second.omd);
      continue;
    }
    const auto muzzle = muzzles.find(e.id);
    append(c, muzzle != muzzles.end() ? muzzle_omd(muzzle->second, drawn) : one_packet_omd(float(e.id)));
    append(c, small_mix());
    append(c, one_packet_omd(-float(e.id)));
  }
  return c;
}

// Condition 0 of a drawn stage holds the stage's own lights, fog, screen effects and background
// colour; every other condition is a dusk of it: a dimmer, warmer light and a darker, warmer
// background. The stage stays lit and unfogged in every condition: the fog ranges are near 0, far
// 1000 and both intensities 0, whose coefficients are the fog records' base 255 and scale 0.
void put_conditions(Bytes& b, const Stage& s) {
  const size_t a = kArray;
  const float dusk_light[3] = {0.8f, 0.5f, 0.3f}, dusk_ambient[3] = {0.35f, 0.28f, 0.25f};
  const uint8_t dusk_clear[3] = {90, 60, 50};
  for (uint32_t n = 0; n < COND_SETS; ++n) {
    const size_t lights = a + COND_LIGHT + COND_LIGHT_STRIDE * n;
    std::memcpy(&b[lights], &b[a + kLight], COND_LIGHT_STRIDE);
    if (n)
      for (uint32_t r = 0; r < COND_LIGHT_STRIDE / 128; ++r)
        for (int i = 0; i < 3; ++i) {
          putf(b, lights + 128 * r + 64 + 4 * i, dusk_light[i]);
          putf(b, lights + 128 * r + 112 + 4 * i, dusk_ambient[i]);
        }
    for (uint32_t r = 0; r < 16; ++r) {
      std::memcpy(&b[a + COND_FOG_COLOUR + COND_FOG_COLOUR_STRIDE * n + 32 * r], &b[a + kFog + 32 * r], 16);
      const size_t range = a + COND_FOG_RANGE + COND_FOG_RANGE_STRIDE * n + 16 * r;
      putf(b, range, 0.0f);
      putf(b, range + 4, 1000.0f);
    }
    if (n) std::memcpy(&b[a + COND_PFX + COND_PFX_STRIDE * n], &b[a + kScreen], COND_PFX_STRIDE);
    const size_t bgc = a + COND_BGC + COND_BGC_STRIDE * n;
    for (int k = 0; k < 3; ++k) b[bgc + k] = n ? dusk_clear[k] : uint8_t(s.clear[k]);
  }
}

}  // namespace

uint64_t chr_tex0() { return tm2_tex0(chr_tex_spec()); }

std::string packed(const Bytes& data) {
  return std::string(32, '\0') + tqlzss_stored(std::string(data.begin(), data.end()));
}

Layout layout(const Stage& s) {
  Layout l{};
  uint32_t at = kArray + array_bytes(s);
  l.mapChain = at;
  at += uint32_t(chain(s.map, false, s.mixIds, s.drawn).size());
  l.objChain = at;
  at += uint32_t(chain(s.obj, true, s.mixIds, s.drawn).size());
  // The special packs lie before the map pack: the read-backs overwrite what follows it.
  const uint32_t tmx = uint32_t(synthetic_empty_tmx().size());
  for (int k = 0; k < 4; ++k) {
    l.special[k] = s.special[k] ? at : 0;
    if (s.special[k]) at += s.specialPack[k].empty() ? tmx : uint32_t(s.specialPack[k].size());
  }
  l.mapTex = at;
  at += tmx;
  at = (at + 15) & ~15u;
  l.bgTex = s.background ? at : 0;
  l.bgSize = s.background ? tmx : 0;
  if (s.background) at += tmx;
  l.size = at;
  return l;
}

Bytes stage_block(const Stage& s) {
  const Layout l = layout(s);
  Bytes b(kArray + array_bytes(s), 0);
  put32(b, 0x0C, l.bgSize);
  put32(b, 0x10, l.mapTex);
  put32(b, 0x14, l.bgTex);
  for (int k = 0; k < 4; ++k) put32(b, 0x18 + 4 * k, l.special[k]);
  const size_t a = kArray;
  put16(b, a + 0x00, uint16_t(s.map.size()));
  put16(b, a + 0x02, uint16_t(s.obj.size()));
  put16(b, a + 0x04, 0x7777);  // replaced from the character file
  put16(b, a + 0x0A, uint16_t(s.layers.size()));
  put32(b, a + 0x10, l.mapChain);
  put32(b, a + 0x14, l.objChain);
  const size_t y = kSys;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 4; ++i) putf(b, y + 16 * k + 4 * i, s.start[k][i]);
  for (int i = 0; i < 4; ++i) putf(b, y + 0x40 + 4 * i, s.clear[i]);
  b[y + 0x61] = s.flare;
  b[y + 0x62] = s.shadowOff;
  putf(b, y + 0x74, s.shadowAngle[0]);
  putf(b, y + 0x78, s.shadowAngle[1]);
  for (int k = 0; k < 10; ++k) put32(b, y + 0xA0 + 4 * k, l.mapTex);
  for (int k = 0; k < 6; ++k) putf(b, y + 0x180 + 4 * k, s.ecm[k]);
  for (int k = 0; k < 4; ++k) putf(b, a + STG_ENEMY_REGION + 4 * k, s.enemyRegion[k]);
  putf(b, a + STG_ENEMY_FALL_LIMIT, s.fallLimit);
  for (int k = 0; k < 32; ++k) put16(b, a + STG_SQUADS + 2 * k, uint16_t(s.squads[k]));
  for (size_t i = 0; i < s.map.size(); ++i) put_entry(b, a + kMapEntries + 128 * i, s.map[i]);
  for (size_t i = 0; i < s.obj.size(); ++i) put_entry(b, a + kObjEntries + 128 * i, s.obj[i]);
  for (size_t i = 0; i < s.layers.size(); ++i)
    std::memcpy(&b[a + kLayers + 64 * i], s.layers[i].data(), s.layers[i].size() < 64 ? s.layers[i].size() : 64);
  for (size_t i = 0; i < s.mapRec.size(); ++i) put_record(b, a + kMapRecords + 64 * i, s.mapRec[i]);
  for (size_t i = 0; i < s.objRec.size(); ++i) put_record(b, a + kObjRecords + 64 * i, s.objRec[i]);
  for (uint32_t i = 0; i < 4096; ++i) b[a + kLight + i] = uint8_t(0x10 + i % 64);
  for (uint32_t i = 0; i < 1024; ++i) b[a + kFog + i] = uint8_t(0x20 + i % 64);
  if (s.drawn) {
    // Light records: light 0 from above and in front (a column of the direction matrix), its
    // colour and the ambient term (colour rows 0 and 3). Fog records: a colour, fog base 255 and
    // scale 0 (no fog).
    for (uint32_t r = 0; r < 4096 / 128; ++r) {
      const uint32_t at = a + kLight + 128 * r;
      std::fill(b.begin() + at, b.begin() + at + 128, 0);
      putf(b, at + 16, -0.6f);
      putf(b, at + 32, -0.8f);
      for (int i = 0; i < 3; ++i) putf(b, at + 64 + 4 * i, 0.7f), putf(b, at + 112 + 4 * i, 0.45f);
    }
    for (uint32_t r = 0; r < 1024 / 32; ++r) {
      const uint32_t at = a + kFog + 32 * r;
      std::fill(b.begin() + at, b.begin() + at + 32, 0);
      for (int i = 0; i < 3; ++i) put32(b, at + 4 * i, 0x60);
      putf(b, at + 24, 255.0f);
    }
  }
  for (uint32_t i = 0; i < 512; ++i) b[a + kFogParam + i] = uint8_t(0x50 + i % 64);
  for (uint32_t i = 0; i < 1024; ++i) b[a + kSound + i] = uint8_t(0x40 + i % 64);
  if (s.silentSounds)
    for (uint32_t r = 0; r < 32; ++r) put16(b, a + kSound + 32 * r + 0x10, 0);
  for (uint32_t i = 0; i < 32; ++i) putf(b, a + kAirTemp + 4 * i, 15.0f + float(i));  // mild air
  for (uint32_t i = 0; i < 1536; ++i) b[a + kScreen + i] = uint8_t(0x30 + i % 64);
  for (uint32_t i = 0; i < 10240; ++i) b[a + kMessages + i] = 0xEE;
  if (s.drawn) put_conditions(b, s);
  for (size_t i = 0; i < s.markers.size(); ++i) {
    const Marker& m = s.markers[i];
    const size_t at = a + kMarkers + 64 * i;
    for (int k = 0; k < 3; ++k) {
      putf(b, at + 4 * k, m.pos[k]);
      putf(b, at + 0x20 + 4 * k, m.lo[k]);
      putf(b, at + 0x30 + 4 * k, m.hi[k]);
    }
    b[at + 0x10] = m.kind;
    b[at + 0x11] = uint8_t(m.number);
    b[at + 0x12] = m.lightType;
    std::memcpy(&b[at + 0x14], &m.life, 4);
    putf(b, at + 0x2C, m.range);
    if (m.links[0]) std::memcpy(&b[at + 0x11], m.links.data(), m.links.size());
  }
  append(b, chain(s.map, false, s.mixIds, s.drawn));
  append(b, chain(s.obj, true, s.mixIds, s.drawn));
  const Bytes tmx = bytes(synthetic_empty_tmx());
  for (int k = 0; k < 4; ++k)
    if (s.special[k]) append(b, s.specialPack[k].empty() ? tmx : bytes(s.specialPack[k]));
  append(b, tmx);
  align16(b);
  if (s.background) append(b, tmx);
  return b;
}

Bytes dobj_file(const Stage& s) {
  Bytes b(0x12010, 0);
  for (size_t i = 0; i < s.dobj.size(); ++i) put_entry(b, 128 * i, s.dobj[i]);
  for (size_t i = 0; i < s.dobjRec.size(); ++i) put_record(b, 0xC000 + 64 * i, s.dobjRec[i]);
  put16(b, 0x12000, uint16_t(s.dobj.size()));
  append(b, chain(s.dobj, true, s.mixIds, s.drawn));
  return b;
}

Bytes chr_file(const Stage& s) {
  Bytes b(0x8220, 0);
  for (size_t i = 0; i < s.chr.size(); ++i) put_entry(b, 128 * i, s.chr[i]);
  put16(b, 0x8000, uint16_t(s.chr.size()));
  put16(b, 0x800C, s.texWords[0]);
  put16(b, 0x800E, s.texWords[1]);
  for (size_t i = 0; i < s.mission.size(); ++i)
    std::memcpy(&b[0x8010 + 64 * i], s.mission[i].data(), s.mission[i].size() < 64 ? s.mission[i].size() : 64);
  put16(b, 0x8210, uint16_t(s.missionNum < 0 ? int(s.mission.size()) : s.missionNum));
  put16(b, 0x8212, s.missionWord2);
  append(b, char_chain(s.chr, s.chrMuzzles, s.chrModels, s.drawn));
  if (s.drawn && (!s.chrMuzzles.empty() || !s.chrModels.empty())) append(b, bytes(chr_tex_pack()));
  else if (s.charTex) append(b, bytes(synthetic_empty_tmx()));
  else b.resize(b.size() + 16, 0);
  return b;
}

Bytes event_file(const Stage& s) {
  Bytes b(0x90, 0);
  for (int k = 0; k < 6; ++k) {
    if (s.sections[k].empty()) continue;
    align16(b);
    put32(b, 0x24 + 16 * k, uint32_t(b.size()));
    put32(b, 0x28 + 16 * k, uint32_t(s.sections[k].size()));
    append(b, s.sections[k]);
  }
  return b;
}

std::string envball_file() {
  mdlfix::Tp2Object o;
  o.lists = {1};
  const Bytes b = mdlfix::tp2({o});
  return std::string(b.begin(), b.end());
}

NumberedFiles files(const Stage& s, int n, uint8_t b4, uint8_t b5, uint8_t b6) {
  const int a = 100 * n;
  NumberedFiles f;
  f[10000 + a] = packed(stage_block(s));
  f[10016 + a + b4] = packed(dobj_file(s));
  f[10032 + a + b5] = packed(chr_file(s));
  f[10048 + a + int8_t(b6)] = packed(event_file(s));
  f[6] = envball_file();
  return f;
}

Stage default_stage() {
  Stage s;
  Entry floor;
  floor.id = 1;
  floor.floor = true;
  floor.scale[0] = floor.scale[2] = 100.0f;
  Entry wall;
  wall.id = 2;
  wall.pos[0] = -50.0f;
  wall.pos[1] = -10.0f;
  Entry wall2 = wall;
  wall2.pos[0] = 50.0f;
  wall2.rot[1] = 3.14159265f;
  s.map = {floor, wall, wall2};
  Entry box;
  box.id = 3;
  box.pos[2] = 20.0f;
  box.pos[1] = -1.0f;
  s.obj = {box};
  s.start[0][1] = -2.0f;  // y points down: two units above the floor
  s.clear[3] = 1.0f;
  // An event entered at stage start ends the mission (kind 1) at frame 120 of its timeline.
  evfix::Event end;
  end.atStart = true;
  end.length = 120;
  end.jobs = {evfix::Job{0, 14, 120, {1.0f}}};
  s.sections[0] = evfix::section({end});
  s.silentSounds = true;  // no model plays an event sound
  return s;
}

}  // namespace stgfix
