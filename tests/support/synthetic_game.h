// The game's own boot files on the synthetic disc: the IOP module pack and the numbered files
// that the game's main reads on its way from the boot to the menu.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "tests/support/synthetic_numbered.h"

constexpr int SYNTH_DISC_TYPE = 1;            // byte 328 of the disc information file
constexpr int SYNTH_IOP_PACK_ENTRIES = 36;
constexpr uint32_t SYNTH_SYSDATA_SIZE = 0x400;  // game file 26

// Byte at offset `at` of game file 26's header slot: the slot holds the offset of a block whose
// first byte is slot / 16 (slot 0x10 -> 1 ... 0x90 -> 9).
inline uint32_t synth_sysdata_offset(uint32_t slot) { return 0x100 + slot; }

// The IOP modules of the game's module table, in table order: disc file name (under \IOP\), the
// name inside the image, its memory size, and whether the module pack carries it (else it is read
// by path). The sound modules carry the names and sizes the sound host runs natively; the others
// have names of their own that no native module answers to.
struct SynthIopModule {
  const char* file;
  const char* name;
  uint32_t memory_size;
  bool in_pack;
};
extern const SynthIopModule SYNTH_IOP_MODULES[SYNTH_IOP_PACK_ENTRIES];
// Module i's IRX image (an ELF32 file with the module information and one loadable segment).
std::string synthetic_iop_module(int i);
// The module pack: a packed file whose entry i (id i) holds module i's image.
std::string synthetic_iop_pack();
// The modules the game reads by path, by disc path ("IOP/TQMFSTRM.IRX;1").
std::map<std::string, std::string> synthetic_iop_files();
// A TMX texture pack with no pictures (count 0).
std::string synthetic_empty_tmx();
// The message window's font (file 2702): a 16-colour palette, then the 47 character-pair images
// of 144 bytes (tests/support/synthetic_hud.h).
std::string synthetic_msgwnd_font();
// Game file 22: a blank emblem image (17,440 bytes) whose palette is a pattern.
std::string synthetic_emblem_file();
// Game file 26: the header table of offsets and a block behind each slot.
std::string synthetic_system_data();
// The sortie's files: the common sound-effect bank 2500 (tests/support/synthetic_sound.h), the
// stage header file 10001 + 100 x stage (2,048 bytes: the region word, the volume byte and the
// size word that bounds the stage's decompressed files), the computer mech files 4250 + n, and the
// mech part and motion files (tests/support/part_files.h).
constexpr int SYNTH_STAGE_SIZE = 6000;
constexpr int16_t SYNTH_STAGE_REGION_WORD = 17;  // regions of 64 x 17 bytes: the mechs, stage and cockpit matrices
constexpr uint8_t SYNTH_STAGE_VOLUME = 100;
constexpr uint32_t SYNTH_STAGE_SIZE_WORD = 0x100000;
constexpr int SYNTH_COM_FILE_SIZE = 10528;
constexpr int SYNTH_COM_FILES[] = {0, 1, 2, 3, 4, 6, 20, 43};
struct SynthStageHeader {
  int16_t regionWord = SYNTH_STAGE_REGION_WORD;
  uint8_t volume = SYNTH_STAGE_VOLUME;
  uint32_t sizeWord = SYNTH_STAGE_SIZE_WORD;
};
std::string synthetic_stage_file(const SynthStageHeader& h = {}, size_t size = SYNTH_STAGE_SIZE);
// Computer mech file 4250 + n: the assembly (empty part identifiers, every later byte n + 1, the
// option word at byte 240 0xA0B0C0D0 + n), then the pilot logic (byte i is (i + n) & 0xFF), of `size` bytes.
std::string synthetic_com_file(int n, size_t size = SYNTH_COM_FILE_SIZE);
// The opening, ending and staff-roll timelines (each a few hundred ms, with their font).
constexpr int SYNTH_OPENING_FILE = 50;
constexpr int SYNTH_STAFF_FILE = 51;
// The stage the garage's test run asks for.
constexpr int SYNTH_TEST_RUN_STAGE = 176;
constexpr int SYNTH_ENDING_FILE = 52;

// The menu data files the menu reads at every start, each minimal and valid: empty MDATA blocks
// (the menu data with one entry), a string table with the HDD-error text, the initial assembly
// data (the player's mech: the catalogue's first part of every kind but the spares, whose part
// files the disc carries, tests/support/part_files.h), a small catalogue with two parts in every kind, an empty texture bundle and layout binder, and a
// key-guide file of one page with one row.
NumberedFiles synthetic_menu_files();
// The same with the menus' art (tests/support/synthetic_art.h): the texts of the road's screens,
// the common texture bundle, the screen layouts, the logos and the title.
NumberedFiles synthetic_menu_art_files();
// The sortie's HUD files and cockpit files: the texture packs of the HUD types (71, 73 and the
// split screen's 76, each the type page and the message window's page), the common pack 80 whose
// first three images are the lock sights and whose fourth is the common page (the art of
// tests/support/synthetic_hud.h), the win/lose picture 81 (its glyphs), and the cockpit
// files 74 and 75 (a sprite layout of one scene with one sprite, a texture pack at the cockpit's
// block 5376 and a one-object interior model).
NumberedFiles synthetic_hud_files();
// The effects' drawing: the one model of the effect model table (game file 13, a square of side
// 2 drawn by the effect program in the particle's colour), and the blend (the particle's colour
// added to what lies behind it) and depth test (nearer geometry hides it) the effect definitions
// of the synthetic disc draw it with.
constexpr uint16_t kSynthEffectModel = 1;
constexpr uint64_t kSynthEffectAlpha = 0x48;    // ALPHA_1: Cs x As + Cd
constexpr uint64_t kSynthEffectTest = 0x50000;  // TEST_1: depth test, greater or equal passes
// The numbered files of the boot road (100000, 26, 5, 4, 23, 15, 17, 1, 30, 31, 57, 91, 95 and 60), the
// sound files (2500, 2501, 2502 and the music 2600), the timelines 50, 51 and 52, and the
// sorties' files (10001 and 27601, the files of the small stage of tests/support/synthetic_stage.h
// as stages 0 and 176 with the environment ball 6, the computer mechs), the menu data files and
// a part model file (42100 + 300 x kind + id - 1) for every part of the small catalogue, and the
// HUD and cockpit files above.
NumberedFiles synthetic_game_numbered();
