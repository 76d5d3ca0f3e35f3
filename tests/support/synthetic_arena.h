// The synthetic disc's arena: the opponent search's data (assembly records, flag data, name
// keywords, pilot data), the operation groups the generated computer pilot draws from, and the
// arena maps a class-C player fights on. Two class-C opponents answer the search, both in the
// player's own armed mech (tests/support/pilot_mech.h); the maps are one open floor with the two
// start places facing each other.
#pragma once
#include <cstdint>
#include <string>

#include "tests/support/synthetic_numbered.h"
#include "tests/support/synthetic_stage.h"

namespace arenadisc {

// Flag-data entries (and assembly records) of the two opponents: class C (class flags bit 2).
constexpr int kOpponentFirst = 1, kOpponents = 2;
constexpr uint8_t kClassFlags = 4;
// Their pilots, in pilot group 2 (class byte 2: class C); the pilot names, two characters to a
// 16-bit unit as the name fields hold them.
constexpr const char* kPilotNames[kOpponents] = {"RAVEN ", "KITE"};
// The maps a class-C player is offered (the first three of the arena's map table).
constexpr int kArenaStages[3] = {74, 5, 162};
// Where the two mechs start (z; x 0, y two units above the floor): facing each other (a heading of
// 0 looks along -z).
constexpr float kStartZ[2] = {0.0f, -70.0f};

// One assembly record (288 bytes): the player's armed mech, colour record zero.
std::string assembly_record();
// The files by number.
std::string assembly_file();  // 4211
std::string flag_file();      // 4212
std::string keyword_file();   // 4214
std::string pilot_file();     // 4216
// An operation group file: a 16-byte head with the count at byte 4, then the 128-byte records.
std::string operation_group(int kind);
// The arena map: an open floor, lit, the two start places.
stgfix::Stage arena_stage();
// Everything above, into `files`.
void add_arena(NumberedFiles& files);

}  // namespace arenadisc
