// Enemy squads.
#include "src/enemy/enesq.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/log/log.h"
#include "src/enemy/eneatk.h"
#include "src/enemy/enemove.h"
#include "src/enemy/enemy.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/lib/file.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"

// Routines this build does not carry: reaching one stops the program.
extern "C" {
// Groups enemies into squads that hold a formation around a leader or its target. Building runs
// from the stage's list to data records, then to a squad per list position, then to members taken
// from the enemy table; member 0 is the leader. EneSq_Proc does the frame's squad work: it tests
// the leash, counts down the pattern's hold or scores a new pattern, and advances the fire budget.
// EneSq_Think works for one enemy and reads the pattern and slot set there. The records stay as
// raw bytes and are read through the small view functions.
[[noreturn]] void Enemy_GetLogicPointer();
[[noreturn]] void Enemy_AddLogicData();
[[noreturn]] void ene_select_operation();
[[noreturn]] void DF_EINFO_GetEneHPRate();
[[noreturn]] void enepad_height_move();
}

int8_t s_EneSqID2SqDataID[ENESQ_IDS];
gptr<uint8_t> s_pEneSqData[ENESQ_DATA];
EneSqMngSt s_EneSqMng;

const EneSqOpTabSt opTab[2] = {
    {{"MOVE POS", nullptr, __EnevlTraceForm, __EneopTraceForm}, {60, 120}, 1.0f},
    {{"TURN TO ENE", nullptr, enevl_stay, eneop_stay}, {0, 10}, 1.0f},
};

namespace {
// Byte offsets in a squad record. Members start at 32 and take 16 bytes, so eight of them end at
// 160 where the rules begin. A pattern is a 32-byte head and eight slots of 32 bytes, 288 in all.
constexpr int FLAGS = 0, WINDOW = 4, ALLOWANCE = 6, MEMBERS = 32, RULES = 160, PATTERNS = 544;
constexpr int MEMBER_BYTES = 16, RULE_BYTES = 16, PATTERN_BYTES = 288, SLOTS = 32, SLOT_BYTES = 32;
constexpr int BACK_OFF_FRAMES = 80, FIRE_SPREAD = 30;
constexpr float WALL_PUSH = -0.1f;
constexpr uint16_t FIRE = 0x8000;
constexpr int CANNON = 2;

// Copying the bytes lets a field be read at any offset, whatever its alignment.
template <typename T>
T at(const uint8_t* p, int offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

bool dead(const EnemySt* e) { return (e->life & ENE_LIFE_DEAD) != 0; }
// Wider than dead: an enemy that is still dying is out of play for the leash, yet it still counts
// as a controlled member.
bool out_of_play(const EnemySt* e) { return (e->life & (ENE_LIFE_DYING | ENE_LIFE_DEAD)) != 0; }

// Null for an index outside the joined members, so callers can pass an unchecked slot.
EnemySqMembSt* member_of(const EnemySqSt* sq, int m) {
  return m >= 0 && m < sq->members && m < ENESQ_MEMBERS ? sq->member[m].get() : nullptr;
}
// The leader is whoever joined first; a dead leader is not replaced by another member.
EnemySt* leader_of(const EnemySqSt* sq) {
  const EnemySqMembSt* l = member_of(sq, 0);
  return l ? l->enemy.get() : nullptr;
}

float dist2(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// The -1 for a missing type or a bad weapon index matches no shot type.
int shot_type(const EnemySt* e, int w) {
  return e->data && w >= 0 && w <= 4 ? e->data->weapon[w].shot & 0x3F : -1;
}

// The logic id a member leaving formation takes.
int leave_logic(const EnemySqSt* sq, const EnemySqMembSt* mb, int m) {
  const EnemySt* e = mb->enemy;
  // The squad's flag makes the enemy fall back to its type's own logic; otherwise the squad record
  // names it.
  if ((enesq_flags(sq->data) & ENESQ_F_OWN_LOGIC) && e->data) return e->data->logic_id;
  return enesq_member(sq->data, m).logic_id;
}

bool rule_holds(const EneSqRuleView& r, float measure_f, int32_t measure_i, bool as_float) {
  // Compare codes 0 to 3 are greater, less, equal and not equal. An unknown code never holds, so
  // its rule adds nothing.
  switch (r.compare) {
    case 0: return as_float ? measure_f > r.fvalue : measure_i > r.ivalue;
    case 1: return as_float ? measure_f < r.fvalue : measure_i < r.ivalue;
    case 2: return as_float ? measure_f == r.fvalue : measure_i == r.ivalue;
    case 3: return as_float ? measure_f != r.fvalue : measure_i != r.ivalue;
    default: return false;
  }
}

float pattern_score(const EnemySqSt* sq, int p) {
  const EnemySt* leader = leader_of(sq);
  float score = 0.0f;
  for (int i = 0; i < ENESQ_RULES; ++i) {
    const EneSqRuleView r = enesq_rule(sq->data, p, i);
    // An unweighted rule cannot change the sum, so it is dropped before its measure is taken.
    if (r.weight == 0.0f) continue;
    bool holds = false;
    switch (r.measure) {
      case 0: DF_EINFO_GetEneHPRate();
      case 1:
        if (sq->controlled > 0) DF_EINFO_GetEneHPRate();
        holds = rule_holds(r, 0.0f, 2147483647, false);
        break;
      case 2: {
        const StModel* t = leader ? leader->target.get() : nullptr;
        // Without a target the distance is the largest float, so a rule asking for "farther than"
        // holds and one asking for "nearer than" does not.
        const float d = leader && t ? std::sqrt(dist2(leader->model->pos, t->pos)) : FLT_MAX;
        holds = rule_holds(r, d, 0, true);
        break;
      }
      default: break;
    }
    if (holds) score += r.weight;
  }
  return score;
}

const StModel* anchor_of(const EnemySqSt* sq, int pattern) {
  const EnemySt* leader = leader_of(sq);
  if (!leader) return nullptr;
  // Anchors other than the target read as the leader; without a target the leader stands in.
  if (enesq_pattern(sq->data, pattern).anchor == 1 && leader->target) return leader->target.get();
  return leader->model.get();
}

// Trace-form score term: 1 at or beyond the upper bound first, so a zero band scores 1.
float far_term(float x, float tol) {
  const float a = x - tol, b = x + tol;
  const float lo = a < b ? a : b, hi = a < b ? b : a;
  if (x >= hi) return 1.0f;
  if (x <= lo) return 0.0f;
  return (x - lo) / (hi - lo);
}

// Each message is logged once until EneSq_Reset clears its flag.
bool logged_ninth = false, logged_number = false, logged_ids = false;
}  // namespace

// ---- record views ----

uint8_t enesq_flags(const uint8_t* d) { return d[FLAGS]; }
uint16_t enesq_budget_window(const uint8_t* d) { return at<uint16_t>(d, WINDOW); }
uint16_t enesq_budget_allowance(const uint8_t* d) { return at<uint16_t>(d, ALLOWANCE); }
EneSqMemberView enesq_member(const uint8_t* d, int m) {
  const int o = MEMBERS + m * MEMBER_BYTES;
  return {at<uint16_t>(d, o), at<uint32_t>(d, o + 4), at<uint32_t>(d, o + 8)};
}
// The last two values are the same four bytes read as an integer and as a float; rule_holds picks
// the reading that suits the measure.
EneSqRuleView enesq_rule(const uint8_t* d, int p, int r) {
  const int o = RULES + p * ENESQ_RULES * RULE_BYTES + r * RULE_BYTES;
  return {d[o], d[o + 1], at<float>(d, o + 4), at<int32_t>(d, o + 8), at<float>(d, o + 8)};
}
EneSqPatternView enesq_pattern(const uint8_t* d, int p) {
  const int o = PATTERNS + p * PATTERN_BYTES;
  return {at<int32_t>(d, o), at<float>(d, o + 4), at<float>(d, o + 8), at<uint16_t>(d, o + 12)};
}
// Pattern 1, slot 2 starts at 544 + 288 + 32 + 2 * 32 = 928.
EneSqSlotView enesq_slot(const uint8_t* d, int p, int s) {
  const int o = PATTERNS + p * PATTERN_BYTES + SLOTS + s * SLOT_BYTES;
  return {at<float>(d, o), at<float>(d, o + 4), at<float>(d, o + 8), at<float>(d, o + 12)};
}

// ---- build ----

void EneSq_Reset() {
  // Filling with -1 marks every id as having no record, because 0 is a valid record index.
  std::memset(s_EneSqID2SqDataID, -1, sizeof s_EneSqID2SqDataID);
  // This forgets the pointers and frees nothing.
  for (auto& p : s_pEneSqData) p = nullptr;
  std::memset(static_cast<void*>(&s_EneSqMng), 0, sizeof s_EneSqMng);
  logged_ninth = logged_number = logged_ids = false;
}

// Returns the number of different records copied. The file goes through the shared read buffer, so
// each wanted record is copied into memory of its own.
int enesq_load(const int16_t* list) {
  std::memset(s_EneSqID2SqDataID, -1, sizeof s_EneSqID2SqDataID);
  for (auto& p : s_pEneSqData) p = nullptr;
  if (!g_pbufRead || !File_ReadFit(EDATA_SQUAD_FILE, g_pbufRead, MEMM_READ_SIZE, 1)) {
    plat_log("enemy: squad file %d not read: no squads", EDATA_SQUAD_FILE);
    return 0;
  }
  const int bytes = File_GetRealSize(EDATA_SQUAD_FILE);
  int32_t count = at<int32_t>(g_pbufRead, EDATA_SQUAD_COUNT);
  // The count in the file is limited to the whole records its real size can hold, so a short file
  // cannot lead the copy past its data.
  const int fit = bytes > EDATA_SQUAD_FIRST ? (bytes - EDATA_SQUAD_FIRST) / EDATA_SQUAD_BYTES : 0;
  if (count > fit) {
    plat_log("enemy: squad file names %d records, holds %d", count, fit);
    count = fit;
  }
  int loaded = 0;
  for (int pos = 0; list && pos < ENESQ_LIST; ++pos) {
    const int id = list[pos];
    if (id <= 0 || id > count) continue;
    // A full table refuses new ids, but an id that is already loaded still passes and is skipped
    // below without a message.
    if (id >= ENESQ_IDS || (s_EneSqID2SqDataID[id] < 0 && loaded == ENESQ_DATA)) {
      if (!logged_ids) logged_ids = true, plat_log("enemy: squad id %d skipped: ids run to 127, 16 per stage", id);
      continue;
    }
    // Positions that repeat an id share one record.
    if (s_EneSqID2SqDataID[id] >= 0) continue;
    auto* rec = static_cast<uint8_t*>(Memm_Alloc(1, EDATA_SQUAD_BYTES, 16));
    if (!rec) continue;
    // Ids start at 1, so id 1 is the first record.
    std::memcpy(rec, g_pbufRead + EDATA_SQUAD_FIRST + (id - 1) * EDATA_SQUAD_BYTES, EDATA_SQUAD_BYTES);
    s_pEneSqData[loaded] = rec;
    // The id is mapped after the copy succeeds. If the allocation failed it stays -1, and
    // enesq_make_squads passes it by.
    s_EneSqID2SqDataID[id] = int8_t(loaded++);
  }
  return loaded;
}

void enesq_make_squads(const int16_t* list) {
  std::memset(static_cast<void*>(&s_EneSqMng), 0, sizeof s_EneSqMng);
  // The manager keeps the caller's pointer, not a copy of the list.
  s_EneSqMng.list = const_cast<int16_t*>(list);
  for (int pos = 0; list && pos < ENESQ_LIST; ++pos) {
    const int id = list[pos];
    if (id <= 0 || id >= ENESQ_IDS || s_EneSqID2SqDataID[id] < 0) continue;
    auto* sq = static_cast<EnemySqSt*>(Memm_Alloc(1, sizeof(EnemySqSt), 16));
    if (!sq) continue;
    // Zeroing starts the squad without members, in pattern 0, with its hold and budget counters at
    // 0.
    std::memset(static_cast<void*>(sq), 0, sizeof *sq);
    sq->number = uint8_t(pos);
    sq->flags = ENESQ_ACTIVE;
    sq->data = s_pEneSqData[s_EneSqID2SqDataID[id]];
    // Squads are stored by list position, not by id, since this is the number a model carries. Two
    // positions with the same id give two squads with separate state and common data.
    s_EneSqMng.squad[pos] = sq;
    ++s_EneSqMng.count;
  }
}

// Enemies join in table order, so that order decides who leads and who is left out of a full
// squad.
void enesq_add_members() {
  for (int i = 0; Enemy && i < EnemyNum; ++i) {
    EnemySt* e = &Enemy[i];
    const StModel* m = e->model;
    const int n = m ? m->squad : 0;
    // Number 0 means no squad, so a squad at list position 0 gets no members here.
    if (n == 0) continue;
    EnemySqSt* sq = n < ENESQ_LIST ? s_EneSqMng.squad[n].get() : nullptr;
    if (!sq) {
      if (!logged_number) logged_number = true, plat_log("enemy: %d: squad number %d names no squad", i, n);
      continue;
    }
    if (sq->members >= ENESQ_MEMBERS) {
      if (!logged_ninth) logged_ninth = true, plat_log("enemy: %d: squad %d is full: not a member", i, n);
      continue;
    }
    auto* mb = static_cast<EnemySqMembSt*>(Memm_Alloc(1, sizeof(EnemySqMembSt), 16));
    if (!mb) continue;
    std::memset(static_cast<void*>(mb), 0, sizeof *mb);
    const int j = sq->members;
    mb->flags = ENESQ_IN_FORMATION;
    mb->enemy = e;
    // The slot starts equal to the join index. enesq_reassign_slots can change it later, while the
    // place in the member array stays.
    mb->slot = uint8_t(j);
    sq->member[j] = mb;
    e->squad = sq;
    e->squad_slot = int8_t(j);
    ++sq->members;
  }
}

// The order matters: squads need the id table filled by the load, and members need the squads.
void EneSq_BuildSquad(void* list_bytes) {
  const auto* list = static_cast<const int16_t*>(list_bytes);
  enesq_load(list);
  enesq_make_squads(list);
  enesq_add_members();
  for (const gptr<EnemySqSt>& p : s_EneSqMng.squad) {
    const EnemySqSt* sq = p.get();
    // Each member's logic comes from the logic lookup, which this build does not carry.
    if (sq && sq->members > 0) Enemy_GetLogicPointer();
  }
}

// ---- logic choice ----

int enesq_logic_state(const EnemySqSt* sq, const EnemySqMembSt* mb, int m) {
  const EneSqMemberView v = enesq_member(sq->data, m);
  // The word packs five weights of 5 bits, lowest first, with one word for inside the formation
  // and one for outside.
  const uint32_t word = (mb->flags & ENESQ_IN_FORMATION) ? v.weights_in : v.weights_out;
  int w[5], total = 0;
  for (int k = 0; k < 5; ++k) total += w[k] = int((word >> (5 * k)) & 31);
  // State 2 is the answer when no weight is set, which also avoids a remainder by zero.
  if (total == 0) return 2;
  // Draws a whole number from 0 to total - 1.
  const int r = int(uint32_t(ps2_rand()) % uint32_t(total * 16384)) / 16384;
  int sum = 0;
  // Walks the running sum until it passes the draw. Weights 0, 10, 0, 20, 1 total 31; a draw of 10
  // is not below the sum 10 at k = 1 or 2, but is below 30 at k = 3, so state 3 is chosen.
  for (int k = 0; k < 5; ++k)
    if (r < (sum += w[k])) return k;
  return 4;
}

void enesq_set_logic(EnemySqSt* sq, EnemySqMembSt* mb, int m, int) {
  EnemySt* e = mb->enemy;
  // The draw depends on the formation flag, so callers must change that flag before calling.
  e->logic_state = int8_t(enesq_logic_state(sq, mb, m));
  Enemy_GetLogicPointer();
}

// ---- per frame ----

int EneSq_IsSquadCtrlNum(EnemySqSt* sq) {
  // Null and inactive squads count as 0.
  if (!sq || !(sq->flags & ENESQ_ACTIVE)) return 0;
  int n = 0;
  for (int m = 0; m < sq->members && m < ENESQ_MEMBERS; ++m) {
    const EnemySqMembSt* mb = sq->member[m];
    if (mb && (mb->flags & ENESQ_IN_FORMATION) && !dead(mb->enemy)) ++n;
  }
  return n;
}

void EneSq_SquadDestroy(EnemySqSt* sq) {
  if (!sq) return;
  // Once this is clear, EneSq_Proc passes the squad by.
  sq->flags &= ~ENESQ_ACTIVE;
  for (int m = 0; m < sq->members && m < ENESQ_MEMBERS; ++m) {
    EnemySqMembSt* mb = sq->member[m];
    if (!mb || dead(mb->enemy) || !(mb->flags & ENESQ_IN_FORMATION)) continue;
    mb->flags &= ~ENESQ_IN_FORMATION;
    enesq_set_logic(sq, mb, m, leave_logic(sq, mb, m));
  }
}

// Fills two parallel arrays with the members that crossed the leash and the logic ids they should
// take, and returns how many. Both arrays need room for ENESQ_MEMBERS entries.
int enesq_leash(EnemySqSt* sq, int* crossed, int* logic_ids) {
  const EnemySt* leader = leader_of(sq);
  if (!leader) return 0;
  int n = 0;
  for (int m = 0; m < sq->members && m < ENESQ_MEMBERS; ++m) {
    EnemySqMembSt* mb = sq->member[m];
    const EnemySt* e = mb ? mb->enemy.get() : nullptr;
    if (!e || out_of_play(e)) continue;
    const float d2 = dist2(leader->model->pos, e->model->pos);
    // The leash belongs to the slot in the current pattern. It is compared squared, which saves a
    // root: a leash of 100 holds a member while the squared distance is below 10000. A leash of 0
    // keeps nobody in, not even the leader.
    const float r = enesq_slot(sq->data, sq->pattern, e->squad_slot & 7).leash;
    const bool near = r * r > d2, in = (mb->flags & ENESQ_IN_FORMATION) != 0;
    // Members whose state did not change are left out, so their logic is not drawn again each
    // frame.
    if (near == in) continue;
    if (near) {
      mb->flags |= ENESQ_IN_FORMATION;
      logic_ids[n] = enesq_member(sq->data, m).logic_id;
    } else {
      mb->flags &= ~ENESQ_IN_FORMATION;
      logic_ids[n] = leave_logic(sq, mb, m);
    }
    crossed[n++] = m;
  }
  return n;
}

int enesq_choose_pattern(EnemySqSt* sq) {
  // Counted first, because the scoring and enesq_reassign_slots both read it.
  sq->controlled = uint8_t(EneSq_IsSquadCtrlNum(sq));
  int best = sq->pattern;
  float best_score = -1.0f;
  for (int p = 0; p < ENESQ_PATTERNS; ++p) {
    const float s = pattern_score(sq, p);
    // The strict test lets the lower index win a tie: scores 0, 2, 2 choose pattern 1. When all
    // score 0, pattern 0 wins, whatever pattern was running.
    if (s > best_score) best = p, best_score = s;
  }
  sq->pattern = uint8_t(best);
  sq->pattern_frames = 0;
  return best;
}

// Returns false and leaves the output untouched when the squad has no leader.
bool enesq_slot_point(const EnemySqSt* sq, int pattern, int slot, float* out) {
  const StModel* a = anchor_of(sq, pattern);
  if (!a) return false;
  const EneSqSlotView s = enesq_slot(sq->data, pattern, slot & 7);
  // A slot angle of 180 lies along the anchor's yaw and 0 lies opposite. With yaw 0, angle 180 and
  // distance 50 the point is 50 further along z.
  const float ang = calc_wrap_turn(a->rot[1] + (s.angle - 180.0f) * CALC_PI / 180.0f);
  out[0] = a->pos[0] + std::sin(ang) * s.distance;
  // Height is subtracted because y grows downwards.
  out[1] = a->pos[1] - s.height;
  out[2] = a->pos[2] + std::cos(ang) * s.distance;
  out[3] = a->pos[3];
  return true;
}

// Hands out slots greedily: slot 1 takes the nearest member, slot 2 the nearest of those left, and
// so on. The leader is never moved, and dead members or those out of formation are passed over.
void enesq_reassign_slots(EnemySqSt* sq) {
  bool given[ENESQ_MEMBERS] = {};
  for (int b = 1; b < sq->controlled; ++b) {
    alignas(16) float pt[4];
    if (!enesq_slot_point(sq, sq->pattern, b, pt)) return;
    int best = -1;
    float best_d = 0.0f;
    for (int m = 1; m < sq->members && m < ENESQ_MEMBERS; ++m) {
      const EnemySqMembSt* mb = sq->member[m];
      if (!mb || given[m] || dead(mb->enemy) || !(mb->flags & ENESQ_IN_FORMATION)) continue;
      const float d = dist2(pt, mb->enemy->model->pos);
      if (best < 0 || d < best_d) best = m, best_d = d;
    }
    if (best < 0) continue;
    given[best] = true;
    sq->member[best]->slot = uint8_t(b);
    // The enemy and its member entry both hold the slot, so they are changed together.
    sq->member[best]->enemy->squad_slot = int8_t(b);
  }
}

void enesq_budget_frame(EnemySqSt* sq) {
  if (!(enesq_flags(sq->data) & ENESQ_F_BUDGET)) return;
  // Shots and frames go back to 0 together when the window is full: with a window of 60, the shots
  // are cleared every 60 frames.
  if (++sq->budget_frames == enesq_budget_window(sq->data)) sq->budget_shots = sq->budget_frames = 0;
}

void EneSq_Proc() {
  if (g_sortie.ctrl && g_sortie.ctrl->halt) return;
  for (const gptr<EnemySqSt>& p : s_EneSqMng.squad) {
    EnemySqSt* sq = p.get();
    if (!sq || sq->members == 0 || !(sq->flags & ENESQ_ACTIVE)) continue;
    // A squad with members always has member 0, so the leader needs no test. Its previous pad is
    // what enesq_follow_fire reads.
    sq->leader_pad = leader_of(sq)->prev_pad;
    int crossed[ENESQ_MEMBERS], ids[ENESQ_MEMBERS];
    const int n = enesq_leash(sq, crossed, ids);
    for (int i = 0; i < n; ++i) enesq_set_logic(sq, sq->member[crossed[i]], crossed[i], ids[i]);
    // With a hold of 60, the counter climbs for 60 frames and the next frame chooses again.
    if (sq->pattern_frames < enesq_pattern(sq->data, sq->pattern).hold) {
      ++sq->pattern_frames;
    } else {
      enesq_choose_pattern(sq);
      // Slots are dealt after the choice, since they depend on the new pattern. One controlled
      // member leaves nothing to deal.
      if ((enesq_flags(sq->data) & ENESQ_F_REASSIGN) && sq->controlled >= 2) enesq_reassign_slots(sq);
    }
    enesq_budget_frame(sq);
  }
}

// ---- think ----

void enesq_follow_fire(EnemySqSt* sq, EnemySqMembSt* mb) {
  if (!(enesq_flags(sq->data) & ENESQ_F_FOLLOW_FIRE)) return;
  EnemySt* e = mb->enemy;
  const EnemySt* leader = leader_of(sq);
  // While the leader holds a weapon of this shot type, the member changes to its first weapon of
  // the same type among 0 to 3. Without one it keeps its weapon.
  if (leader && shot_type(leader, leader->weapon) == CANNON) {
    for (int w = 0; w < 4; ++w) {
      if (shot_type(e, w) != CANNON) continue;
      e->prev_weapon = e->weapon;
      e->weapon = int8_t(w);
      break;
    }
  }
  // A new firing frame, 0 to 29 frames ahead, is drawn once the last one has passed, so a held
  // button does not keep pushing the shot back.
  if ((sq->leader_pad & FIRE) && int64_t(mb->fire_frame) < int64_t(FRAME))
    mb->fire_frame = uint32_t(FRAME + int(uint32_t(ps2_rand()) % uint32_t(FIRE_SPREAD * 16384)) / 16384);
  // Fire is pressed on exactly the drawn frame and released on others, which overrides whatever
  // the pad held before.
  if (int64_t(mb->fire_frame) == int64_t(FRAME))
    e->pad |= FIRE;
  else
    e->pad &= uint16_t(~FIRE);
}

void enesq_spend_budget(EnemySqSt* sq, EnemySt* e) {
  if (!(enesq_flags(sq->data) & ENESQ_F_BUDGET) || !(e->pad & FIRE)) return;
  // The allowance is shared by the squad and spent by each call with fire pressed. With an
  // allowance of 3, the fourth such call in a window loses its fire bit.
  if (sq->budget_shots < enesq_budget_allowance(sq->data))
    ++sq->budget_shots;
  else
    e->pad &= uint16_t(~FIRE);
}

void EneSq_Think(EnemySt* e, StModel*) {
  EnemySqSt* sq = e->squad;
  // An enemy without a squad, or with a slot that names no member, is left unchanged.
  EnemySqMembSt* mb = sq && e->squad_slot >= 0 ? member_of(sq, e->squad_slot) : nullptr;
  if (!mb) return;
  const EnemySt* leader = leader_of(sq);
  // The leader's target is taken over before the situation is measured, so the measurement uses
  // the new target.
  if ((enesq_flags(sq->data) & ENESQ_F_SHARE_TARGET) && leader && leader->target) e->target = leader->target;
  EneInfoSt info{};
  ene_get_eneinfo_basic(e, &info, e->target);
  // Stores the world point of the member's slot in the enemy, where the MOVE POS evaluation and
  // operation read it.
  enesq_slot_point(sq, sq->pattern, mb->slot, e->formation);
  // The squad's operation choice is not carried by this build; the weapon, fire and operation
  // steps and the squad's fire rules follow it.
  ene_select_operation();
}

// ---- MOVE POS ----

float __EnevlTraceForm(EnemySt* e, EneInfoSt*) {
  const EnemySqSt* sq = e->squad;
  // Without a squad or a model there is no formation to judge, so the score is 0.
  if (!sq || !e->model) return 0.0f;
  const EneSqPatternView p = enesq_pattern(sq->data, sq->pattern);
  const float* f = e->formation;
  const float* q = e->model->pos;
  const float h = std::sqrt((f[0] - q[0]) * (f[0] - q[0]) + (f[2] - q[2]) * (f[2] - q[2]));
  return far_term(h, p.tol_h) + far_term(std::fabs(f[1] - q[1]), p.tol_v);
}

void __EneopTraceForm(EnemySt* e, EneInfoSt* info) {
  enepad_turn_to_ene(e, info);
  int16_t& timer = e->op_scratch[0];
  int16_t& side = e->op_scratch[1];
  // A running back-off goes before everything else: it steps back and to the stored side until the
  // timer is used up.
  if (timer > 0) {
    --timer;
    e->pad |= EPAD_BACK;
    if (side > 0) e->pad |= EPAD_PX;
    if (side < 0) e->pad |= EPAD_MX;
  } else if (e->local_push[0] < WALL_PUSH) {
    // A push below -0.1 on the first axis starts 80 calls of backing off, to the side given by the
    // sign of the second. If the second is exactly 0, no back-off starts. The buttons are first
    // pressed on the next call.
    if (e->local_push[1] > 0.0f) timer = BACK_OFF_FRAMES, side = 1;
    if (e->local_push[1] < 0.0f) timer = BACK_OFF_FRAMES, side = -1;
  } else {
    const EnemySqSt* sq = e->squad;
    const float tol = sq ? enesq_pattern(sq->data, sq->pattern).tol_h : 0.0f;
    enepad_loc_move(e, e->formation, tol);
    enepad_height_move();
  }
  enepad_value_walk_dash_fly(e, info);
}
