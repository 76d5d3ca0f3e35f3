#include "tests/support/synthetic_arena.h"

#include <array>
#include <cstring>
#include <vector>

#include "src/autogen/autogen.h"
#include "src/menu/marena.h"
#include "tests/support/part_catalogue.h"
#include "tests/support/part_files.h"
#include "tests/support/synthetic_game.h"

namespace arenadisc {

namespace {
using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void putf(Bytes& b, size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Text of an even number of characters as the name fields hold it: two characters to a unit.
void append_text(Bytes& b, const char* text) {
  const size_t n = std::strlen(text);
  b.insert(b.end(), text, text + n);
  if (n % 2) b.push_back(' ');
}
uint32_t units(const char* text) { return uint32_t((std::strlen(text) + 1) / 2); }

// Operation kinds drawn: the stance against the enemy for the weapons, roaming for the rest.
constexpr int kStance = 0, kRoam = 2;
constexpr int kTacticsFiles[] = {2001, 2002, 2003, 2004, 2005};
constexpr int kOtherFiles[] = {2016, 2017, 2018, 2040, 2041, 2042};
}  // namespace

std::string assembly_record() {
  // The player's mech: part ID 1 of every kind but the empty left back (equip slot 11).
  std::array<int16_t, 16> ids{};
  for (int p = 0; p < 14; ++p) ids[size_t(p)] = partfix::SYNTH_PLAYER_PART_ID;
  ids[11] = 0;
  return catfix::initial_assembly_file(ids, ARENA_ASEM_BYTES);
}

std::string assembly_file() {
  std::string f;
  for (int i = 0; i < kOpponentFirst + kOpponents; ++i) f += assembly_record();
  return f;
}

std::string flag_file() {
  Bytes b(size_t(ASM_FLAG_ENTRIES) * ASM_FLAG_BYTES, 0);
  for (int i = 0; i < kOpponents; ++i) b[size_t(ASM_FLAG_BYTES) * size_t(kOpponentFirst + i)] = kClassFlags;
  return str(b);
}

std::string keyword_file() {
  // Groups 0-3 of one keyword each (group 1 never opens a name), placement 0 (any slot).
  const char* words[4] = {"IRON", "GREY", "-X", "WOLF"};
  Bytes b(32 + 16 * 4, 0);
  for (int g = 0; g < 4; ++g) {
    put32(b, size_t(4 * g), 1);
    const size_t e = 32 + 16 * size_t(g);
    const uint32_t text = uint32_t(b.size());
    put16(b, e, uint16_t(g + 1));
    b[e + 2] = uint8_t(g);
    b[e + 3] = 0;
    b[e + 4] = uint8_t(units(words[g]));
    put32(b, e + 8, text);
    append_text(b, words[g]);
  }
  return str(b);
}

std::string pilot_file() {
  // Pilot groups 0 and 1 empty; group 2 the class-C pilots. A pilot record is 32 bytes: name
  // length in units, name offset, class byte at 18, pilot information at 19-26 (the tactics group
  // of every weapon position 0).
  constexpr size_t head = 28;
  Bytes b(head + 32 * kOpponents, 0);
  put32(b, 8, kOpponents);
  for (int g = 0; g < 3; ++g) put32(b, size_t(12 + 4 * g), uint32_t(head));
  put32(b, 24, uint32_t(b.size()));
  for (int i = 0; i < kOpponents; ++i) {
    const size_t r = head + 32 * size_t(i);
    put32(b, r, units(kPilotNames[i]));
    put32(b, r + 4, uint32_t(b.size()));
    b[r + 18] = 2;
    append_text(b, kPilotNames[i]);
  }
  return str(b);
}

std::string operation_group(int kind) {
  Bytes b(16 + 128, 0);
  put32(b, 4, 1);
  const size_t o = 16;
  b[o + 0] = uint8_t(kind);
  b[o + 1] = kind == kStance ? 100 : 20;  // base weight: the stance wins while it can
  b[o + 2] = 0;
  b[o + 3] = 100;
  b[o + 5] = 100;  // walking only
  put16(b, o + 10, 60);
  put16(b, o + 12, 120);
  if (kind == kStance) {
    // Face the enemy at about 40 units, a little to either side.
    putf(b, o + 24, 10.0f);
    putf(b, o + 28, 20.0f);
    putf(b, o + 32, 40.0f);
    putf(b, o + 36, 10.0f);
    putf(b, o + 48, 40.0f);
    putf(b, o + 52, 40.0f);
    putf(b, o + 60, 3.14159265f);
    b[o + 65] = 29;
  } else {
    putf(b, o + 16, 15.0f);  // wander radius
    put16(b, o + 20, 59);
  }
  b[o + 112] = 1;  // also without a target
  return str(b);
}

stgfix::Stage arena_stage() {
  stgfix::Stage s = stgfix::default_stage();
  s.obj.clear();
  s.sections = {};  // no event ends the match: one of the mechs does
  s.drawn = true;
  s.clear[0] = 70.0f;
  s.clear[1] = 60.0f;
  s.clear[2] = 50.0f;
  s.clear[3] = 128.0f;
  s.shadowAngle[0] = 45.0f;
  s.shadowAngle[1] = 50.0f;
  for (int k = 0; k < 2; ++k) {
    s.start[k][1] = -2.0f;
    s.start[k][2] = kStartZ[k];
  }
  s.start[1][3] = 3.14159265f;
  return s;
}

void add_arena(NumberedFiles& files) {
  files[ARENA_ASEM_FILE] = assembly_file();
  files[ARENA_FLAG_FILE] = flag_file();
  files[ARENA_KEYWORD_FILE] = keyword_file();
  files[ARENA_PILOT_FILE] = pilot_file();
  for (int n : kTacticsFiles) files[n] = operation_group(kStance);
  for (int n : kOtherFiles) files[n] = operation_group(kRoam);
  const stgfix::Stage s = arena_stage();
  SynthStageHeader h;
  h.regionWord = 256;
  // Variant 1 of the object, character and event files, as the match start asks.
  for (int n : kArenaStages) {
    for (auto& [number, bytes] : stgfix::files(s, n, 1, 1, 1)) files[number] = bytes;
    files[10001 + 100 * n] = synthetic_stage_file(h);
  }
}

}  // namespace arenadisc
