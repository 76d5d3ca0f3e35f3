/*
 * Tallies the player mech's sortie into two global structs, s_CombatRecord and s_TrainingTrend,
 * and keeps per-course trend and record tables inside the first g_gamedata record. Shot, hit, kill
 * and frame hooks filter through keeps_record before they count. CombatRecord_Init has to come
 * first, then SetTrainingTrendWeapon, because shots and lock time find their trend entries by the
 * weapon ids it fills in. CopyCombatRecordToTrainingTrend turns the totals into percentages and
 * averages, after which CopyTrainingTrend can store the result in its table.
 */
#include "src/rk/combat.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "runtime/log/log.h"
#include "src/main/abval.h"
#include "src/main/gamedata.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/parts/eo.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkptsres.h"
#include "src/sfx/effects.h"

StCombatRecord s_CombatRecord;
StTrainingTrend s_TrainingTrend;
int32_t dummyBladeKill;
uint8_t* dummyTrainingTrend = reinterpret_cast<uint8_t*>(&g_gamedata[0]) + TRAINING_TREND_OFFSET;
uint8_t* dummyCombatRecord = reinterpret_cast<uint8_t*>(&g_gamedata[0]) + TRAINING_RECORD_OFFSET;

// The two tables lie back to back: 1476 + 6 * 5 * 5 * 256 = 39876. A changed dimension or record
// size moves the trend table too.
static_assert(TRAINING_RECORD_OFFSET + TRAINING_COURSES * TRAINING_STAGES * TRAINING_LEVELS * TRAINING_RECORD_BYTES ==
              TRAINING_TREND_OFFSET);
// 39876 + 150 * 272 = 80676 bytes must fit in the game data, or storing the last trends would
// write past it.
static_assert(TRAINING_TREND_OFFSET + TRAINING_COURSES * TRAINING_STAGES * TRAINING_LEVELS *
                                          int(sizeof(StTrainingTrend)) <=
              int(sizeof(StGameData)));

namespace {

// Assembly positions and part-resource rows of the weapon parts.
constexpr int POS_ARMS = 2, POS_INSIDE = 8, POS_EXT = 9, POS_BACK_R = 10, POS_BACK_L = 11, POS_ARM_R = 12,
              POS_ARM_L = 13, POS_SPARE_R = 14, POS_SPARE_L = 15;
// Rows of the part resources, numbered differently from the assembly positions above: the left
// back weapon is position 11 but row 8. The two sets must not be mixed.
constexpr int RES_CORE = 0, RES_ARMS = 2, RES_ARM_R = 5, RES_ARM_L = 6, RES_BACK_R = 7, RES_BACK_L = 8, RES_EXT = 9,
              RES_INSIDE = 10, RES_SPARE_R = 11, RES_SPARE_L = 12;
constexpr uint8_t RIGHT_HAND_WEAPON_ARMS = 10;
constexpr uint8_t LEFT_HAND_GUN = 3;
constexpr uint8_t WEAPON_KIND_MISSILE = 1;
constexpr uint8_t EXT_KIND_MAGAZINE = 16;
// Lock types of the lock slots that belong to the left hand.
constexpr uint8_t SIGHT_LEFT = 3, SIGHT_LEFT_SHARED = 5;
// Movement class of each action 0..21 (action 22 and beyond count nowhere).
constexpr int8_t MOVE_CLASS[] = {0, 0, 0, 1, 0, 2, 2, 3, 3, 3, 0, 2, 0, 3, 2, 3, 0, 0, 4, 0, 3, 0};
// Counts entries only because each is one byte wide, giving 22. The values index move_frames
// directly, so they must stay within 0..4.
constexpr int MOVE_ACTIONS = int(sizeof MOVE_CLASS);

RkPlayerSt* mech_of(int n) { return RkCtrl_GetPlayer(n); }

uint8_t sortie_type() { return g_sortie.sortie ? g_sortie.sortie->type : s_sortie.type; }

// The sortie keeps records: mission and arena sorties of the player's mech, unpaused, recording on
// and no modem versus.
bool keeps_record(int mech) {
  const uint8_t t = sortie_type();
  if (t != SORTIE_MISSION && t != SORTIE_ARENA && t != SORTIE_ARENA3) return false;
  return mech == 0 && MyI.pauseState == 0 && s_IsAbVal != 0 && MyI.noCockpit == 0;
}

bool combat_on() { return !rkctrl_CombatOff(); }

// Adds modulo 65536 through unsigned values, so 32767 + 1 gives -32768.
int16_t add16(int16_t a, int b) { return int16_t(uint16_t(uint16_t(a) + uint16_t(b))); }
// The rounds a weapon record has used: its magazine less what is left.
int16_t used(const _weapon_st& w) { return int16_t(uint16_t(w.magazine - w.ammo)); }

// The record is raw bytes with one 16-bit id per position; memcpy reads it without alignment
// demands. No record reads as id 0, which the callers take as no part.
uint16_t record_id(const RkPlayerSt* m, int position) {
  const uint8_t* a = m->asmp.asm_record.get();
  if (!a) return 0;
  uint16_t id;
  std::memcpy(&id, a + 2 * position, 2);
  return id;
}
// Positions below 14 come from asm_parts; the two spares, 14 and 15, are read from the assembly
// record.
uint16_t part_id(const RkPlayerSt* m, int position) {
  return position < 14 ? m->asmp.asm_parts[position] : record_id(m, position);
}

RkPartsResSt* resources(RkPlayerSt* m) { return m->ctrl ? RkCtrl_GetPartsRes(m) : nullptr; }

// A weapon a part carries: its id and its record in the part resources.
struct PartWeapon {
  uint32_t id;
  int row;
  int column;
};
// Upper bound of what part_weapons writes: one EO weapon, two for weapon arms and eight single
// positions. It does no bounds check, so a new add() there needs a larger value here.
constexpr int PART_WEAPONS = 11;

int ext_column(const RkPlayerSt* m) {
  const RkPlayerParamSt* p = m->asmp.asm_params.get();
  return p ? p->ext.weapon_number : 0;
}

// The mech's weapons in the order the combat record looks them up.
int part_weapons(RkPlayerSt* m, PartWeapon* out) {
  int n = 0;
  // Skips id 0, so the output is packed without gaps and n is its length.
  auto add = [&](uint32_t id, int row, int column) {
    if (id) out[n++] = {id, row, column};
  };
  if (m->asmp.special_kind == RK_SPECIAL_EO && m->inst) {
    if (const _weapon_st* w = rkeo_GetWeapon(RkCtrl_GetPartsEo(m))) add(w->part_id, RES_CORE, 0);
  }
  // Both weapons of the arms share one part id and differ only in the column, so a search by id
  // stops at column 0.
  if (m->asmp.right_hand_kind == RIGHT_HAND_WEAPON_ARMS) {
    add(part_id(m, POS_ARMS), RES_ARMS, 0);
    add(part_id(m, POS_ARMS), RES_ARMS, 1);
  }
  add(part_id(m, POS_INSIDE), RES_INSIDE, 0);
  add(part_id(m, POS_EXT), RES_EXT, ext_column(m));
  add(part_id(m, POS_BACK_L), RES_BACK_L, 0);
  add(part_id(m, POS_BACK_R), RES_BACK_R, 0);
  add(part_id(m, POS_ARM_L), RES_ARM_L, 0);
  add(part_id(m, POS_ARM_R), RES_ARM_R, 0);
  add(part_id(m, POS_SPARE_L), RES_SPARE_L, 0);
  add(part_id(m, POS_SPARE_R), RES_SPARE_R, 0);
  return n;
}

StTrendWeapon& entry(int i) { return s_TrainingTrend.weapon[i]; }
// Rejects id 0 first, since a zeroed entry would otherwise match an absent part.
bool entry_is(int i, uint32_t id) { return id != 0 && entry(i).weapon_id == id; }

// Where a lock slot's lock time goes, or -1.
int lock_entry(RkPlayerSt* m, const StWepLock& slot, const void* main_target) {
  // A shared slot counts for the left hand only while it holds the same target as the main sight,
  // which scan_locks passes in.
  const bool left = slot.lock_type == SIGHT_LEFT ||
                    (slot.lock_type == SIGHT_LEFT_SHARED && slot.target.get() == main_target);
  if (left) {
    const uint32_t id = part_id(m, POS_ARM_L);
    // The arm entry is tried before the spare one, so with the same part in both places the lock
    // time goes to the arm.
    for (int i : {TREND_ARM_L, TREND_SPARE_L})
      if (entry_is(i, id)) return i;
    return -1;
  }
  const int selected = m->weapon_sel[WEP_SEL_SELECTED];
  // Guards the index into asmp.weapon below; a selection outside the slots earns no lock time.
  if (selected >= RK_WEAPON_SLOTS) return -1;
  const uint32_t id = m->asmp.weapon[selected].part_id;
  switch (selected) {
    case 0:
      for (int i : {TREND_ARM_R, TREND_SPARE_R})
        if (entry_is(i, id)) return i;
      return -1;
    case 1:
      return entry_is(TREND_BACK_L, id) ? TREND_BACK_L : -1;
    case 2:
      return entry_is(TREND_BACK_R, id) ? TREND_BACK_R : -1;
    default:
      return entry_is(TREND_INSIDE, id) ? TREND_INSIDE : -1;
  }
}

// Adds each locked slot's counter and one sample to its weapon's entry, so lock_sum / lock_count
// is a mean: counters 10, 20 and 30 give 60 / 3 = 20.
void scan_locks(RkPlayerSt* m) {
  const void* main_target = nullptr;
  for (int s = 0; s < LOCK_SLOTS; ++s) {
    const StWepLock& slot = m->lock.slot[s];
    const bool left_sight = slot.lock_type == SIGHT_LEFT || slot.lock_type == SIGHT_LEFT_SHARED;
    if (Lock_IsLocked(slot)) {
      const int i = lock_entry(m, slot, main_target);
      if (i >= 0) {
        entry(i).lock_sum += float(slot.counter);
        entry(i).lock_count += 1.0f;
      }
    }
    // Updated after the slot is handled, so a shared left slot is compared with the last main
    // target found in the slots before it.
    if (slot.target && !left_sight) main_target = slot.target.get();
  }
}

float distance3(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// One entry of the trend from a part's weapon record; nothing when the part carries none.
void trend_weapon(RkPlayerSt* m, int i, uint16_t block_id, int position, int row, int column) {
  const uint16_t id = part_id(m, position);
  if (!id) return;
  const uint8_t* rec = RkPtsRes_GetWeaponPtr(resources(m), row, column);
  if (!rec) return;
  StTrendWeapon& e = entry(i);
  e.part_id = block_id;
  e.kind = rec[0];
  e.weapon_id = id;
}

// The training tables: indices outside them are refused with one line.
bool in_table(const char* what, int a, int b, int c) {
  if (a >= 0 && a < TRAINING_COURSES && b >= 0 && b < TRAINING_STAGES && c >= 0 && c < TRAINING_LEVELS) return true;
  plat_log("combat: %s [%d][%d][%d] lies outside the table", what, a, b, c);
  return false;
}
// Row-major order with the last index fastest: [1][2][3] is (1 * 5 + 2) * 5 + 3 = 38, which puts
// that trend 38 * 272 = 10336 bytes into its table.
size_t table_index(int a, int b, int c) { return (size_t(a) * TRAINING_STAGES + size_t(b)) * TRAINING_LEVELS + size_t(c); }
uint8_t* trend_at(int a, int b, int c) {
  return dummyTrainingTrend + table_index(a, b, c) * sizeof(StTrainingTrend);
}
uint8_t* record_at(int a, int b, int c) { return dummyCombatRecord + table_index(a, b, c) * TRAINING_RECORD_BYTES; }

}  // namespace

// ---- the combat record ----
void CombatRecord_Init() {
  s_CombatRecord = StCombatRecord{};
  s_TrainingTrend = StTrainingTrend{};
  dummyBladeKill = 0;
}
// Tests noCockpit alone, not keeps_record, so sorties, wins and losses count whatever the sortie
// type or pause state.
void CombatRecord_OnSortie() {
  if (!MyI.noCockpit) ++s_CombatRecord.sorties;
}
void CombatRecord_OnWin(int won) {
  if (MyI.noCockpit) return;
  if (won)
    ++s_CombatRecord.wins;
  else
    ++s_CombatRecord.losses;
}
void CombatRecord_OnKill(int mech, int kind) {
  if (keeps_record(mech) && kind >= 0 && kind < COMBAT_KILL_KINDS) ++s_CombatRecord.kills[kind];
}
void CombatRecord_Save() {}
const int32_t* CombatRecord_GetRecord() { return reinterpret_cast<const int32_t*>(&s_CombatRecord); }

// One pass looks for the id and remembers the first free entry. That entry is claimed only once a
// fitted part is found to carry the id, so unknown ids use up no space.
StCombatWeapon* combat_record_find(int mech, uint32_t weapon_id) {
  StCombatWeapon* free_entry = nullptr;
  for (StCombatWeapon& e : s_CombatRecord.weapon) {
    if (e.id != 0 && e.id == weapon_id) return &e;
    if (e.id == 0 && !free_entry) free_entry = &e;
  }
  RkPlayerSt* m = mech_of(mech);
  if (!free_entry || !m || weapon_id == 0) return nullptr;
  PartWeapon parts[PART_WEAPONS];
  const int n = part_weapons(m, parts);
  for (int i = 0; i < n; ++i) {
    if (parts[i].id != weapon_id) continue;
    const uint8_t* rec = RkPtsRes_GetWeaponPtr(resources(m), parts[i].row, parts[i].column);
    free_entry->id = uint16_t(weapon_id);
    free_entry->kind = rec ? rec[0] : 0;
    // Takes bit 4 of byte 24: 0x30 >> 4 is 3, and 3 & 1 is 1. Without a weapon record the entry is
    // still claimed, with kind and flag 0.
    free_entry->flag = rec ? (rec[24] >> 4) & 1 : 0;
    return free_entry;
  }
  return nullptr;
}

// Counts the shot in the combat record, then updates the rounds in the trend. Weapons with a
// magazine have their rounds recomputed from what is left, not incremented, so several rounds per
// call still come out right.
void CombatRecord_OnShoot(int mech, uint32_t weapon_id) {
  if (!keeps_record(mech) || weapon_id == 0) return;
  if (StCombatWeapon* e = combat_record_find(mech, weapon_id)) ++e->shots;
  RkPlayerSt* m = mech_of(mech);
  const RkAsmParamSt& a = m->asmp;
  if (weapon_id == a.weapon[0].part_id) {
    // There is no break: every one of these entries with the same id is updated. Missiles add one
    // per call instead of reading the magazine.
    for (int i : {TREND_ARM_R, TREND_SPARE_R, TREND_ARMS}) {
      if (!entry_is(i, weapon_id)) continue;
      StTrendWeapon& e = entry(i);
      e.rounds = e.kind == WEAPON_KIND_MISSILE ? add16(e.rounds, 1) : used(a.weapon[0]);
    }
    return;
  }
  // Holds references to the mech's live weapon records, so used() sees the current ammo. The
  // pairing of slots 1 to 3 with entries must agree with lock_entry.
  const struct {
    const _weapon_st& w;
    int entry;
  } others[] = {{a.weapon[1], TREND_BACK_L}, {a.weapon[2], TREND_BACK_R}, {a.weapon[3], TREND_INSIDE},
                {a.ext_weapon, TREND_EXT}};
  for (const auto& o : others)
    if (weapon_id == o.w.part_id) {
      entry(o.entry).rounds = used(o.w);
      return;
    }
  for (int i : {TREND_ARM_L, TREND_SPARE_L}) {
    if (!entry_is(i, weapon_id)) continue;
    StTrendWeapon& e = entry(i);
    // Only a left-hand gun has its magazine read; other left weapons add one per call.
    if (a.left_hand_kind == LEFT_HAND_GUN) {
      const _weapon_st* g = RkLgun_GetWeaponData(RkCtrl_GetPartsLgun(m));
      if (g) e.rounds = used(*g);
    } else {
      e.rounds = add16(e.rounds, 1);
    }
  }
}

void CombatRecord_OnHit(int mech, uint32_t weapon_id, const void* hit) {
  if (!keeps_record(mech) || weapon_id == 0) return;
  StCombatWeapon* e = combat_record_find(mech, weapon_id);
  if (!e) return;
  ++e->hits;
  // A null hit block still counts as a hit, just without damage. The damage is the 16-bit value at
  // byte 2, copied out because the block is untyped bytes.
  if (hit) {
    uint16_t damage;
    std::memcpy(&damage, static_cast<const uint8_t*>(hit) + 2, 2);
    e->damage += damage;
  }
}

// Meant for one call per frame while prev_pos still holds the previous position: each call adds a
// frame and the distance between the two.
void CombatRecord_OnFrameMove(int mech) {
  if (!keeps_record(mech)) return;
  RkPlayerSt* m = mech_of(mech);
  if (!m || (m->state & RK_STATE_CONTROL_OFF)) return;
  StCombatRecord& r = s_CombatRecord;
  ++r.combat_frames;
  const float moved = distance3(m->pos, m->prev_pos);
  r.distance += moved;
  // Air frames are a subset of the combat frames, which keeps the later subtraction for
  // ground_frames from going below zero.
  if (m->air & 1) {
    ++r.air_frames;
    r.air_distance += moved;
  }
  if (const RkPlayerSt* opponent = mech_of(1)) r.opponent_distance += distance3(m->pos, opponent->pos);
  // The record totals above are already counted; only the movement classes and lock times of the
  // trend stop while combat is off.
  if (!combat_on()) return;
  if (m->action < MOVE_ACTIONS) ++s_TrainingTrend.move_frames[MOVE_CLASS[m->action]];
  scan_locks(m);
}

// ---- the training trend ----
void CopyCombatRecordToTrainingTrend() {
  const StCombatRecord& r = s_CombatRecord;
  StTrainingTrend& t = s_TrainingTrend;
  t.combat_frames = r.combat_frames;
  t.air_frames = r.air_frames;
  t.ground_frames = r.combat_frames - r.air_frames;
  t.distance = r.distance;
  t.air_distance = r.air_distance;
  t.opponent_distance = r.opponent_distance;
  if (r.combat_frames) {
    // Widened to 64 bits so that the multiplication by 100 cannot overflow. A lock time of 900 in
    // 3600 frames gives 25; fractions are cut off.
    t.lock_percent = uint32_t(int64_t(GetLockTime()) * 100 / int64_t(r.combat_frames));
    // A distance of 1000 over 3600 frames gives 1000 * 216000 / 3600000 = 60.
    t.average_speed = r.distance * 216000.0f / (float(r.combat_frames) * 1000.0f);
  } else {
    t.lock_percent = 0;
    t.average_speed = 0.0f;
  }
  t.remaining_ap = g_rk[0].ap / 4;
  uint64_t moves = 0;
  for (uint32_t f : t.move_frames) moves += f;
  // Divides by the classified frames, not combat_frames, as some frames have no class. 300 of 900
  // gives 33, so the shares can add up to less than 100.
  if (moves > 0)
    for (int i = 0; i < TREND_MOVE_CLASSES; ++i) t.move_percent[i] = int32_t(uint64_t(t.move_frames[i]) * 100 / moves);
  StTrendWeapon& back_r = entry(TREND_BACK_R);
  StTrendWeapon& back_l = entry(TREND_BACK_L);
  // With two back weapons, at least one of them a missile, the right entry takes the rounds of
  // both: 12 and 8 become 20. Emptying the left one keeps a repeated call from adding them again.
  if (back_r.kind != TREND_NO_KIND && back_l.kind != TREND_NO_KIND &&
      (back_r.kind == WEAPON_KIND_MISSILE || back_l.kind == WEAPON_KIND_MISSILE)) {
    back_r.rounds = add16(back_r.rounds, back_l.rounds);
    back_l = StTrendWeapon{};
    // The cleared struct has kind 0, so the empty mark must be set explicitly.
    back_l.kind = TREND_NO_KIND;
  }
  StTrendWeapon& ext = entry(TREND_EXT);
  // Refilled rounds plus those still missing make the right arm's total: 30 refilled and 20
  // missing give 50. Zeroing the extension keeps them out of the sum below a second time.
  if (ext.kind == EXT_KIND_MAGAZINE) {
    entry(TREND_ARM_R).rounds = add16(entry(TREND_ARM_R).rounds, ext.rounds);
    ext.rounds = 0;
  }
  int32_t sum = 0;
  for (const StTrendWeapon& e : t.weapon) sum += e.rounds;
  // Must follow the merges above. Rounds of 30 and 10 give 75 and 25, rounded to the nearest; with
  // no positive sum the usage stays unchanged.
  if (sum > 0)
    for (StTrendWeapon& e : t.weapon) {
      // A refilled magazine can leave an entry below zero, and then another one above the sum.
      const int32_t p = int32_t(float(e.rounds) * 100.0f / float(sum) + 0.5f);
      // Rounds of -5 and 25 sum to 20 and give -24 and 125; the clamp stores 0 and 100, where a
      // bare cast would turn -24 into 232.
      e.usage = uint8_t(p < 0 ? 0 : p > 100 ? 100 : p);
    }
}

void SetTrainingTrendWeapon(int mech) {
  // Clears only the kinds; rounds, ids and lock sums of an earlier sortie survive unless
  // CombatRecord_Init ran before.
  for (StTrendWeapon& e : s_TrainingTrend.weapon) e.kind = TREND_NO_KIND;
  RkPlayerSt* m = mech_of(mech);
  if (!m) return;
  const RkPlayerParamSt* p = m->asmp.asm_params.get();
  if (m->asmp.right_hand_kind == RIGHT_HAND_WEAPON_ARMS) {
    trend_weapon(m, TREND_ARMS, p ? p->arms.b.c.id : uint16_t(0), POS_ARMS, RES_ARMS, 0);
    if (RkPtsRes_GetWeaponPtr(resources(m), RES_ARMS, 1)) s_TrainingTrend.arms_second_id = part_id(m, POS_ARMS);
  } else {
    trend_weapon(m, TREND_ARM_R, p ? p->arm_right.c.id : uint16_t(0), POS_ARM_R, RES_ARM_R, 0);
    trend_weapon(m, TREND_ARM_L, p ? p->arm_left.c.id : uint16_t(0), POS_ARM_L, RES_ARM_L, 0);
    trend_weapon(m, TREND_SPARE_R, p ? p->spare_right.c.id : uint16_t(0), POS_SPARE_R, RES_SPARE_R, 0);
    trend_weapon(m, TREND_SPARE_L, p ? p->spare_left.c.id : uint16_t(0), POS_SPARE_L, RES_SPARE_L, 0);
  }
  // In the parameter block back[0] is the right side and back[1] the left.
  trend_weapon(m, TREND_BACK_R, p ? p->back[0].c.id : uint16_t(0), POS_BACK_R, RES_BACK_R, 0);
  trend_weapon(m, TREND_BACK_L, p ? p->back[1].c.id : uint16_t(0), POS_BACK_L, RES_BACK_L, 0);
  trend_weapon(m, TREND_INSIDE, p ? p->inside.c.id : uint16_t(0), POS_INSIDE, RES_INSIDE, 0);
  // The extension entry keeps the extension's kind: a magazine refill (kind 16) has no weapon of
  // its own, and its rounds count for the right arm.
  if (part_id(m, POS_EXT) && p) {
    StTrendWeapon& e = entry(TREND_EXT);
    e.part_id = p->ext.c.id;
    e.kind = p->ext.kind;
    e.weapon_id = part_id(m, POS_EXT);
  }
}

// Gathers refills in the extension entry and resets the right arm to what its magazine lacks now;
// CopyCombatRecordToTrainingTrend adds the two. An n of 0 leaves the right arm alone.
void SetTrainingTrendExt(int n) {
  StTrendWeapon& ext = entry(TREND_EXT);
  ext.rounds = add16(ext.rounds, n);
  if (n != 0) entry(TREND_ARM_R).rounds = used(g_rk[0].asmp.weapon[0]);
}

void TrainingTrendIncreaseDamage() {
  if (combat_on()) ++s_TrainingTrend.damaging_hits;
}
void TrainingTrendIncreaseOverheat() {
  if (combat_on()) ++s_TrainingTrend.overheat_frames;
}
void TrainingTrendIncreaseCharge() {
  if (combat_on()) ++s_TrainingTrend.energy_outs;
}
void SetTrainingTrendInitAP(int ap) { s_TrainingTrend.initial_ap = ap; }
void SetTrainingTrendPoint(uint32_t point) { s_TrainingTrend.point = point; }
void SetTrainingTrendPrize(uint32_t prize) { s_TrainingTrend.prize = prize; }
// Hands out the live trend, not a copy, so writes through the pointer change what is stored later.
StTrainingTrend* GetTrainingTrend() { return &s_TrainingTrend; }
int32_t GetBladeKill() { return dummyBladeKill; }
void SetBladeKillIncrease() { ++dummyBladeKill; }

// ---- the training tables ----
void TrainingRecordReset() { dummyCombatRecord = reinterpret_cast<uint8_t*>(&g_gamedata[0]) + TRAINING_RECORD_OFFSET; }
void TrainingTrendInit() { dummyTrainingTrend = reinterpret_cast<uint8_t*>(&g_gamedata[0]) + TRAINING_TREND_OFFSET; }

// Replaces the stored trend except for count and sums, which accumulate: a stored count of 2
// becomes 3. Calling it twice for one sortie therefore counts that sortie twice.
void CopyTrainingTrend(int a, int b, int slot) {
  if (!in_table("training trend", a, b, slot)) return;
  uint8_t* at = trend_at(a, b, slot);
  StTrainingTrend stored;
  std::memcpy(&stored, at, sizeof stored);
  StTrainingTrend t = s_TrainingTrend;
  t.count = stored.count + 1;
  t.sum[0] = stored.sum[0] + s_TrainingTrend.sum[0];
  t.sum[1] = stored.sum[1] + s_TrainingTrend.sum[1];
  std::memcpy(at, &t, sizeof t);
}

// Points straight into the game data, so writes through it change the saved table. Refused indices
// get a shared dummy, zeroed again on each such call.
void* GetTrainingTrendLv(int a, int b, int slot) {
  static StTrainingTrend none;
  if (!in_table("training trend", a, b, slot)) {
    none = StTrainingTrend{};
    return &none;
  }
  return trend_at(a, b, slot);
}

void* GetTrainingRecordLv(int a, int b, int c) {
  static uint8_t none[TRAINING_RECORD_BYTES];
  if (!in_table("training record", a, b, c)) {
    std::memset(none, 0, sizeof none);
    return none;
  }
  return record_at(a, b, c);
}

// A null source returns before the index check and so logs nothing. The source must supply 256
// bytes and not overlap the target, as memcpy requires.
void SetTrainingRecordLv(int a, int b, int c, const void* source) {
  if (!source || !in_table("training record", a, b, c)) return;
  std::memcpy(record_at(a, b, c), source, TRAINING_RECORD_BYTES);
}
