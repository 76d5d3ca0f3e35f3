// Fixtures of the magic effect pool: definitions written into the global table, a fresh pool, sortie
// frames, the live particles and emitters, and the distortion-pattern file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "src/sfx/magic.h"

namespace magicfix {

// A fresh pool (of the rig's own memory) over an empty global table (MagicData2 = MagicBuffer
// zeroed); FRAME = 1 and the console generator left where it is.
void pool_begin(int reduce = 0);
// The rig's pool given up (no pool, no emitters, no groups); done after every test.
void pool_end();
// Record n of the global table.
_magic2_data_st& def(int n);
// A plain definition: one burst of one particle, the life given, key period 1000, full scale and
// colour keys.
_magic2_data_st plain(uint16_t life);
// n sortie frames: the pool pass, then FRAME advanced.
void frames(int n);
// Particles alive (state > 0), in slot order.
std::vector<_magic2_st*> live();
// Emitters in the list, in list order.
std::vector<_magic2_dup_st*> emitters();
// Emitters in the list made from record n of the global table, in list order.
std::vector<_magic2_dup_st*> requests(int n);
// Every emitter freed (their ids given back); particles stay.
void drop_emitters();
// Slot index of a particle.
int slot(const _magic2_st* p);

// Game file 12: 16 offsets, with one pattern at each index of `present` (image bytes = index + 1).
std::string pattern_file(const std::vector<int>& present);

}  // namespace magicfix
