// Fixtures of the projectile pool: definition records, launch and hit blocks, effect heads, a
// file 5 of the test's own, recording programs for rows of the program table, sortie frames and
// a probe that counts the console generator's draws.
#pragma once
#include <cstdint>
#include <vector>

#include "src/sfx/spell.h"
#include "tests/support/part_files.h"

namespace spellfix {

// A definition record of `kind` spawning `count` per call; its own launch and hit blocks are
// launch_block(60, 2, 100) and hit_block(10).
_spell2_data_st def(uint16_t kind, uint16_t count = 0);
SpellLaunchSt launch_block(uint16_t life, float speed, float range);
SfxDstat hit_block(uint16_t damage);

// Game file 5 of the test's own: `records` records in low memory between two guard areas, made
// SpellData2 with its count for the object's life (the previous ones come back after).
class SpellFile {
 public:
  static constexpr int GUARD = 256;
  static constexpr uint8_t GUARD_BYTE = 0xA5;
  explicit SpellFile(int records);
  ~SpellFile();
  SpellFile(const SpellFile&) = delete;
  SpellFile& operator=(const SpellFile&) = delete;
  _spell2_data_st& operator[](int n) { return recs()[n]; }
  // True while both guard areas still hold the guard pattern.
  bool guards_intact() const;

 private:
  _spell2_data_st* recs() const;
  uint8_t* block_;
  size_t bytes_;
  uint8_t* saved_data_;
  int saved_count_;
};

// An effect head (a relocated effect set of part_files) whose definition table holds `defs`.
_stSfxCombHead* head(partfix::LowBlocks& blocks, const std::vector<_spell2_data_st>& defs);

// One call of a recording program, with the slot as it was then.
struct SpellCall {
  char what;  // 'I' Init, 'M' Main, 'H' Hit, 'K' Kill
  int kind;
  _spell2* slot;
  _spell2 copy;
  uint8_t mazzle;  // s_MazzleFlag during the call
  void* touched;   // Hit only: what was touched and the hit code
  uint32_t code;
};
// What one spawned projectile was made with, read from its slot when its Init ran (hit and
// launch blocks are the definition's when the spawner was handed none; has_aim: a target block
// was copied).
struct Spawned {
  void* def;
  int owner_kind;
  int owner;
  void* hit;
  void* launch;
  void* effect_set;
  float aim[4];
  bool has_aim;
  ObjCMatSt* muzzle;
  void* target;
  uint32_t flags;
  uint32_t weapon_id;
  _spell2* slot;
};
// The projectiles spawned since the last pool_begin (a test may clear the list).
std::vector<Spawned>& spawned();
// Every call of the recording programs since the last pool_begin.
std::vector<SpellCall>& calls();
// The Init calls only: one per projectile spawned.
std::vector<SpellCall> spawns();
// Row `kind` of s_SpellFunc runs recording programs: Main kills its projectile when
// main_kills (else it moves it one step), Kill runs the tear-down, Hit answers 0.
void record_row(int kind, bool main_kills = false);
void record_all_rows(bool main_kills = false);
// Row `kind` runs the game's own programs again (as DF_SPELL2_Init left it at pool_begin).
void game_row(int kind);

// A fresh pool (region 1 laid out first when it has no room) with every row recording, the
// call lists emptied.
void pool_begin(bool main_kills = false);
// n sortie frames: the pool step, then FRAME advanced, as the sortie loop does.
void frames(int n);
// Live slots (number > 0) in slot order.
std::vector<_spell2*> live();

// Counts the draws of ps2_rand since it was made by finding the generator's state in the
// reference sequence from the starting state (-1 when not within `limit` steps).
class DrawProbe {
 public:
  DrawProbe();
  int draws(int limit = 1 << 20) const;

 private:
  uint64_t start_;
};

}  // namespace spellfix
