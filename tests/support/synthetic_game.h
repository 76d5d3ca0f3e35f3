// The game's own boot files on the synthetic disc: the IOP module pack and the numbered files
// that the game's main reads on its way from the boot to the menu.
#pragma once
#include <cstdint>
#include <string>

#include "tests/support/synthetic_numbered.h"

constexpr int SYNTH_DISC_TYPE = 1;            // byte 328 of the disc information file
constexpr int SYNTH_IOP_PACK_ENTRIES = 36;
constexpr uint32_t SYNTH_SYSDATA_SIZE = 0x400;  // game file 26

// Byte at offset `at` of game file 26's header slot: the slot holds the offset of a block whose
// first byte is slot / 16 (slot 0x10 -> 1 ... 0x90 -> 9).
inline uint32_t synth_sysdata_offset(uint32_t slot) { return 0x100 + slot; }

// Module i of the pack: "irx module <i>" padded to 64 bytes.
std::string synthetic_iop_module(int i);
// The module pack: a packed file whose entry i (id i) holds module i.
std::string synthetic_iop_pack();
// A TMX texture pack with no pictures (count 0).
std::string synthetic_empty_tmx();
// Game file 26: the header table of offsets and a block behind each slot.
std::string synthetic_system_data();
// The opening, ending and staff-roll timelines (each a few hundred ms, with their font).
constexpr int SYNTH_OPENING_FILE = 50;
constexpr int SYNTH_STAFF_FILE = 51;
constexpr int SYNTH_ENDING_FILE = 52;

// The numbered files of the boot road: 100000, 26, 5, 4, 23, 15, 17, 1, 30, 31, 57 and 60, and
// the timelines 50, 51 and 52.
NumberedFiles synthetic_game_numbered();
