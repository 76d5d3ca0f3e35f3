// The lock-on managers: the candidate search, the standard, missile and blade locks, the sight
// merge, the firing walk, the extra lockable models and the player's lock-time counters.
#include "src/stat/lock.h"

#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/log/log.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"

// Three rows, one per sight type, of five 32-bit sound ids: 3 * 5 * 4 = 60 bytes. lock_voice reads
// them by byte offset.
alignas(16) uint8_t se_id_tab[60];

// One scratch buffer shared by the searches. Its entries hold until the next DF_get_lock, whoever
// calls it, so a result has to be copied into a slot before another search runs.
StWepLock s_bufLock[LOCK_CANDIDATES];
gptr<StModel> s_pTrgObjMdl[LOCK_EXTRA_MODELS];
int32_t s_iTrgObjMdlNum = 0;
int32_t dummyLockTime = 0;
int32_t dummyMissLockTime = 0;
// Type of the sight textures now loaded; -1 matches no type.
int32_t CurSightType = -1;

namespace {
// Scales angles so that 45 degrees counts as 1 in the priority scores.
constexpr float K = 1.2732395f;  // 4 / pi
constexpr int16_t COUNT_MAX = 0x4000;
// A candidate whose team bits share a bit with the search mask is skipped. MASK_ALWAYS is added to
// each search, MASK_LOCK just by the three lock functions, so DF_get_nearest can return models
// that a weapon can't lock.
constexpr uint16_t MASK_ALWAYS = 0x1000, MASK_LOCK = 0x2000;
constexpr uint16_t TEAM_JAMMING = 0x800;
constexpr uint16_t MODEL_GONE = 0x4;  // flag byte 2, bit 2: gone, never a target
constexpr uint16_t RK_STATE_LOCKED_ON = 0x40;
constexpr uint8_t LOCK_TYPE_MISSILE = 1;
// 547 / 32768 is about 1.7 percent, so a jamming target breaks an unprotected missile lock about
// once in 60 frames on average.
constexpr int JAM_CHANCE = 547;  // in 32768 per frame
constexpr int16_t SHOTS_MAX = 12;

// Lines about bad data: the full buffer and a sight type without sounds once per sortie
// (Lock_Init), a bad priority once per manager whose sight has it.
enum { LOG_FULL, LOG_SOUND, LOG_CAUSES };
bool s_logged[LOG_CAUSES];
bool may_log(int cause) {
  if (s_logged[cause]) return false;
  s_logged[cause] = true;
  return true;
}
constexpr int LOGGED_SIGHTS = 16;
const void* s_bad_sight[LOGGED_SIGHTS];
int s_bad_sights = 0;
// Remembers managers by address. Once the 16 places are filled, further ones are treated as
// already reported.
bool may_log_sight(const void* who) {
  for (int i = 0; i < s_bad_sights; ++i)
    if (s_bad_sight[i] == who) return false;
  if (s_bad_sights == LOGGED_SIGHTS) return false;
  s_bad_sight[s_bad_sights++] = who;
  return true;
}

// Stops at 0x4000, so a counter that runs for a whole sortie can't overflow into negative values
// and lose a lock.
int16_t count_up(int16_t v) { return v < COUNT_MAX ? int16_t(v + 1) : COUNT_MAX; }
// Tests just the MODEL_GONE bit. The mech loop in DF_get_lock checks the hidden bit itself.
bool hidden_or_gone(const StModel* m) { return (m->disp_flags & MODEL_GONE) != 0; }

// The mech whose body a model is, or null.
RkPlayerSt* mech_of(const StModel* model) {
  // The context pointer is accepted only if it is the address of an entry in g_rk, so a stale or
  // foreign pointer gives null.
  if (!model || model->kind != MODEL_KIND_MECH) return nullptr;
  auto* m = static_cast<RkPlayerSt*>(model->msg_ctx.get());
  for (RkPlayerSt& r : g_rk)
    if (&r == m) return m;
  return nullptr;
}

// Fills the next candidate entry when the model's centre lies inside the range box and cylinder.
void get_wep_lock(int& n, StModel* model, const float* P, const float* A, float R, float H, float V) {
  if (n >= LOCK_CANDIDATES) {
    if (may_log(LOG_FULL)) plat_log("lock: more than %d lock candidates: the rest are left out", LOCK_CANDIDATES);
    return;
  }
  alignas(16) float Z[4];
  DF_GetModelCenter(Z, model);
  const float d[4] = {Z[0] - P[0], Z[1] - P[1], Z[2] - P[2], 0.0f};
  // The box test is cheap and also limits the height; the next line limits the horizontal
  // distance. Together they make a cylinder and not a sphere: with R = 100 an offset of (60, 90,
  // 60) passes, though its distance is about 124.
  if (std::fabs(d[0]) > R || std::fabs(d[1]) > R || std::fabs(d[2]) > R) return;
  if (d[0] * d[0] + d[2] * d[2] > R * R) return;
  StWepLock& e = s_bufLock[n++];
  std::memset(static_cast<void*>(&e), 0, sizeof e);
  std::memcpy(e.centre, Z, sizeof Z);
  e.target = model;
  e.distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  e.flags = LOCK_IN_RANGE;
  float pa[4];
  vec2ang(pa, d);
  e.angles[0] = sub_angf(pa[0], A[0]);
  // A candidate outside the cone stays in the buffer with LOCK_IN_RANGE alone. When this first
  // angle fails, the second is left at 0, so the scores of such an entry count one angle only.
  if (e.angles[0] < -H || e.angles[0] > H) return;
  e.angles[1] = sub_angf(pa[1], A[1]);
  if (e.angles[1] >= -V && e.angles[1] <= V) e.flags |= LOCK_IN_CONE;
}

// Lower scores win. A place in the cone divides the score by 4, and the target already held gets
// another factor of 0.6, so two nearly equal targets don't swap the lock between them frame by
// frame. A score of 2.0 with both becomes 0.3.
float factors(float v, const StWepLock* c, const StModel* t) {
  if (c->flags & LOCK_IN_CONE) v = v * 0.25f;
  if (t && c->target.get() == t) v = v * 0.6f;
  return v;
}
// Multiplies by 0.75 for each shot missing from 12. A slot with no shots keeps about 3 percent of
// its score and one with 12 keeps it whole, which spreads missiles over the targets before they
// are stacked on one.
float shots_factor(float v, const StWepLock* c) {
  const int missing = SHOTS_MAX - (c->shots > SHOTS_MAX ? SHOTS_MAX : c->shots);
  for (int i = 0; i < missing; ++i) v = v * 0.75f;
  return v;
}
// 45 degrees off on the first angle costs 2, on the second 4, and a distance of 1000 costs 1, so
// the angles outweigh the distance.
float centre_score(const StWepLock* c) {
  return 2.0f * K * std::fabs(c->angles[0]) + 4.0f * K * std::fabs(c->angles[1]) + 0.001f * c->distance;
}
float pri_exp_center_single(const StWepLock* c, const StModel* t) { return factors(centre_score(c), c, t); }
// Half the angle weights of centre_score and eight times its distance weight, so a close target
// wins over a better centred one.
float pri_exp_near_single(const StWepLock* c, const StModel* t) {
  return factors(K * std::fabs(c->angles[0]) + 2.0f * K * std::fabs(c->angles[1]) + 0.008f * c->distance, c, t);
}
float pri_exp_center_multi(const StWepLock* c, const StModel* t) { return shots_factor(factors(centre_score(c), c, t), c); }
float pri_exp_near_multi(const StWepLock* c, const StModel* t) {
  const float v = 2.0f * K * std::fabs(c->angles[0]) + 4.0f * K * std::fabs(c->angles[1]) + 0.008f * c->distance;
  return shots_factor(factors(v, c, t), c);
}

// A priority index from a manager's sight; one outside the table takes the first function.
LockPriorityFn* priority(int index, const StWeaponLockManage* m) {
  if (index >= 0 && index < 4) return pri_exp_tab[index];
  if (may_log_sight(m)) plat_log("lock: sight priority %d has no function: the first is used", index);
  return pri_exp_tab[0];
}

void lock_voice(const StWeaponLockManage* m, int index) {
  if (m->sound_flags & LOCK_MNG_SILENT) return;
  // Sounds are for a mech (owner type 2) that has a player view. The index picks the sound: 0
  // target held but unlocked, 1 gun lock made, 2 missile lock building, 3 missile shot locked, 4
  // last shot locked.
  if (m->owner_type != 2 || GetPlayerViewID(m->owner_index) < 0) return;
  const int type = m->work.sight_type;
  if (type > 2) {  // a sight type without a row of sounds plays nothing
    if (may_log(LOG_SOUND)) plat_log("lock: sight type %d has no lock sounds", type);
    return;
  }
  int32_t sound;
  // Type 1 with index 3 reads byte (1 * 5 + 3) * 4 = 32.
  std::memcpy(&sound, se_id_tab + (type * 5 + index) * 4, 4);
  Voice_Call(sound, 128);
}

// Clears the target, marker and flags but leaves shots and counters as they were. Readers
// therefore have to check the target first, and code that fills a slot resets the counters itself.
void clear_slot(StWepLock& s) {
  s.target = nullptr;
  s.marker[0] = s.marker[1] = LOCK_MARKER_NONE;
  s.flags = 0;
}

void set_db_count(StWeaponLockManage* m, int sight, int32_t v) {
  if (StDeflectionDb* db = m->lead_db.get()) db->count[sight] = v;
}

void copy_sight(WepSightSt& w, const WepSightSt* s) {
  w = *s;
  // The working range restarts from the sight's base range, whatever own_range the copied record
  // holds.
  w.own_range = s->range;
  w.shown = 1;
}
void byte_merge(WepSightSt& w, const WepSightSt* s0, const WepSightSt* s1) {
  w.sight_type = s0->sight_type;
  w.priority = s0->priority;
  w.flags = uint8_t(s0->flags | s1->flags);
}
int16_t max16(int16_t a, int16_t b) { return a > b ? a : b; }

void unify(StWeaponLockManage* m) {
  WepSightSt& w = m->work;
  const WepSightSt* s0 = m->sights[0].get();
  const WepSightSt* s1 = m->sights[1].get();
  if (s0 && s1) {
    bool tail = true;
    // Three cases. When both sights have lock slots, the ranges and angles are averaged and
    // scaled: 400 and 600 at scale 1 give 500. When one has them, that sight is copied. When
    // neither has, the larger of each value is taken. Lock_InitMng leaves the scale at 0, which
    // would average to 0, so it must be set before two such sights are merged.
    if (s0->lock_slots > 0 && s1->lock_slots > 0) {
      w.own_range = (s0->range + s1->range) * m->scale / 2.0f;
      w.pitch_half = (s0->pitch_half + s1->pitch_half) * m->scale / 2.0f;
      w.yaw_half = (s0->yaw_half + s1->yaw_half) * m->scale / 2.0f;
      w.pitch_window = (s0->pitch_window + s1->pitch_window) * m->scale / 2.0f;
      w.yaw_window = (s0->yaw_window + s1->yaw_window) * m->scale / 2.0f;
    } else if (s0->lock_slots != 0 || s1->lock_slots != 0) {
      if (s0->lock_slots > 0)
        copy_sight(w, s0);
      else if (s1->lock_slots > 0)
        copy_sight(w, s1);
      // The copied sight already supplies its own slots, divisor and frame counts, so the merged
      // values below must not replace them.
      tail = false;
    } else {
      w.own_range = std::fmax(s0->range, s1->range);
      w.pitch_half = std::fmax(s0->pitch_half, s1->pitch_half);
      w.yaw_half = std::fmax(s0->yaw_half, s1->yaw_half);
      w.pitch_window = std::fmax(s0->pitch_window, s1->pitch_window);
      w.yaw_window = std::fmax(s0->yaw_window, s1->yaw_window);
    }
    if (tail) {
      w.lead_divisor = max16(s0->lead_divisor, s1->lead_divisor);
      w.lock_slots = int16_t(s0->lock_slots + s1->lock_slots);
      w.missile_frames = max16(s0->missile_frames, s1->missile_frames);
      w.fourth = max16(s0->fourth, s1->fourth);
      w.shown = 1;
    }
    // Runs after a copy too: the sight type and priority come from sight 0 even when the remaining
    // values were copied from sight 1.
    byte_merge(w, s0, s1);
  } else if (s0 || s1) {
    copy_sight(w, s0 ? s0 : s1);
  } else {
    // Without a sight just the display goes off; the other working values keep their last state.
    w.shown = 0;
  }
}

int sight_of(const _weapon_st* w) { return w->left_hand ? 1 : 0; }

// The best entry of the candidate buffer by a priority function: the first of equals.
int best_candidate(int n, LockPriorityFn* fn, const StModel* current) {
  // Needs n of at least 1, because entry 0 is read without a check.
  int best = 0;
  float v = fn(&s_bufLock[0], current);
  for (int i = 1; i < n; ++i) {
    const float c = fn(&s_bufLock[i], current);
    if (c < v) {
      v = c;
      best = i;
    }
  }
  return best;
}

// Marks a mech as locked on by setting a state bit; targets that are not mechs are passed over.
void being_locked(StModel* target) {
  if (RkPlayerSt* r = mech_of(target)) r->state |= RK_STATE_LOCKED_ON;
}

// Clears where a missile weapon keeps its locks: the twelve slots, whichever sight it is on.
void clear_missile(StWeaponLockManage* m, int sight) {
  if (sight != 0 && sight != 1) return;
  Lock_ClearMng(m, 0);
  // Lock_ClearMng in mode 0 resets the lead history of sight 0, so that of sight 1 is reset here.
  if (sight == 1) set_db_count(m, 1, 0);
}
}  // namespace

// The order is the priority number: bit 0 chooses near over centre, and adding 2 chooses the
// variants that weigh the shots.
LockPriorityFn* const pri_exp_tab[4] = {pri_exp_center_single, pri_exp_near_single, pri_exp_center_multi,
                                        pri_exp_near_multi};

int DF_get_lock(const float* P, const float* A, uint32_t mask, float R, float H, float V, int ownerType,
                int ownerIndex) {
  mask |= MASK_ALWAYS;
  int n = 0;
  // Stage characters come first, then extra models, then mechs. When the buffer fills, the later
  // groups are the ones left out, and between equal scores the earlier entry wins.
  if (Chr)
    for (int i = 0; i < StgInfo.nChr; ++i) {
      StModel* c = &Chr[i];
      if (ownerType == 1 && ownerIndex == i) continue;
      if ((c->team & mask) || hidden_or_gone(c)) continue;
      get_wep_lock(n, c, P, A, R, H, V);
    }
  // Extra models are candidates for every shooter (an enemy shooter skips only itself, above).
  for (int i = 0; i < s_iTrgObjMdlNum && i < LOCK_EXTRA_MODELS; ++i) {
    StModel* x = s_pTrgObjMdl[i].get();
    if (!x || (x->team & mask) || hidden_or_gone(x)) continue;
    get_wep_lock(n, x, P, A, R, H, V);
  }
  for (int j = 0; j < NowPlayerNum && j < RK_SLOTS_MAX; ++j) {
    RkPlayerSt& r = g_rk[j];
    if (ownerType == 2 && ownerIndex == j) continue;
    // Mechs that are dead, have no armour points left or are out of the area give no candidate, so
    // a lock on one ends at the next search.
    if (r.dead || r.ap <= 0 || r.out_of_area) continue;
    StModel* b = r.body.get();
    if (!b || (b->team & mask) || (b->disp_flags & (MODEL_DISP_HIDDEN | MODEL_GONE))) continue;
    get_wep_lock(n, b, P, A, R, H, V);
  }
  return n;
}

void Lock_InitMng(StWeaponLockManage* m) {
  if (m) std::memset(static_cast<void*>(m), 0, sizeof *m);
}

void Lock_Init() {
  for (gptr<StModel>& x : s_pTrgObjMdl) x = nullptr;
  s_iTrgObjMdlNum = 0;
  CurSightType = -1;
  dummyLockTime = dummyMissLockTime = 0;
  std::memset(s_logged, 0, sizeof s_logged);
  s_bad_sights = 0;
}

// Mode 0 clears the twelve slots, the current lock, the cursor and the lead count of sight 0. Mode
// 1 clears the extra slot and the count of sight 1. Other modes do nothing.
void Lock_ClearMng(StWeaponLockManage* m, int mode) {
  if (!m) return;
  if (mode == 0) {
    for (StWepLock& s : m->slot) clear_slot(s);
    m->current = nullptr;
    m->cursor[0] = m->sight[0];
    m->cursor[1] = 0.0f;
    set_db_count(m, 0, 0);
  } else if (mode == 1) {
    clear_slot(m->extra);
    set_db_count(m, 1, 0);
  }
}

void Lock_UnifyTwoSight(StWeaponLockManage* m) {
  if (m) unify(m);
}

void Lock_SetSight(StWeaponLockManage* m, int sight, const WepSightSt* s) {
  if (!m || sight < 0 || sight > 1) return;
  // The pointer is kept and read again at later merges and searches, so the sight record has to
  // stay in place until it is replaced.
  m->sights[sight] = s;
  unify(m);
  StDeflectionDb* db = m->lead_db.get();
  if (!db) return;
  const WepSightSt* s0 = m->sights[0].get();
  const WepSightSt* s1 = m->sights[1].get();
  const bool k0 = s0 && s0->kind == 0, k1 = s1 && s1->kind == 0;
  // Sights of kind 0 share the position history: one alone gets all the entries, two get 8 each,
  // with those of sight 1 starting at share[0]. The counts go back to 0 because the entries now
  // belong to other ranges.
  db->share[0] = k0 ? (k1 ? 8 : LEAD_DB_ENTRIES) : 0;
  db->share[1] = k1 ? (k0 ? 8 : LEAD_DB_ENTRIES) : 0;
  db->count[0] = db->count[1] = 0;
}

void Lock_GetLockX(StWeaponLockManage* m, const float* P, const float* A, const _weapon_st* w) {
  if (!m || !w) return;
  // The kind is taken modulo 5, so kinds 1 and 6 both use the missile lock, while 3 and 8 make no
  // lock at all.
  switch (w->kind % 5) {
    case 1: Lock_GetLockMis(m, P, A, w); break;
    case 3: break;
    default: Lock_GetLockStd(m, P, A, w); break;
  }
}

void Lock_GetLockStd(StWeaponLockManage* m, const float* P, const float* A, const _weapon_st* w) {
  // Lock time scaled by the weapon's percentage: 60 frames at 50 percent gives 30.
  const int T = int(m->work.std_frames) * int(w->lock_percent) / 100;
  m->sight[0] = A[0];
  m->sight[1] = A[1];
  if (m->work.lock_slots <= 0 || (m->flags & LOCK_MNG_DISABLED)) return;
  const int si = sight_of(w);
  StWepLock& S = Lock_SightSlot(*m, si);
  if (si == 0) m->current = &S;
  const WepSightSt* own = m->sights[si].get();
  // Last frame's flags, saved because S.flags is rebuilt below. They tell a fresh lock from a held
  // one, both for the sound and for the lead.
  const uint16_t was = S.flags;
  std::memcpy(m->shooter, P, sizeof m->shooter);
  const float range = own && own->own_range < m->work.own_range ? own->own_range : m->work.own_range;
  const int n = DF_get_lock(P, A, m->lock_mask | MASK_LOCK, range, m->work.pitch_half, m->work.yaw_half,
                            m->owner_type, m->owner_index);
  if (n <= 0) {
    S.target = nullptr;
    S.flags = 0;
    return;
  }
  const int bi = n == 1 ? 0 : best_candidate(n, priority(m->work.priority & 15, m), S.target.get());
  StWepLock& best = s_bufLock[bi];
  StDeflectionDb* db = m->lead_db.get();
  // A new target takes over the whole candidate and restarts the counters. This frame does not
  // test the window, so counting begins with the next call on the same target.
  if (S.target.get() != best.target.get()) {
    S = best;
    std::memset(S.aim, 0, sizeof S.aim);
    std::memset(S.velocity, 0, sizeof S.velocity);
    S.angles[2] = S.angles[3] = 0.0f;
    S.marker[0] = S.marker[1] = LOCK_MARKER_NONE;
    S.flags &= uint16_t(~LOCK_LOCKED);
    S.tracked = S.counter = S.locked_frames = 0;
    S.lock_type = w->kind;
    S.sight = uint8_t(si);
    set_db_count(m, si, 0);
  } else {
    // Movement since the last call. It has to be computed before S.centre is overwritten with the
    // new position below.
    for (int k = 0; k < 4; ++k) best.velocity[k] = best.centre[k] - S.centre[k];
    if (db) {
      // Limits the share to the entries that exist behind its base, so a faulty split can't write
      // past the history arrays.
      const int base = si ? db->share[0] : 0;
      int L = db->share[si];
      if (base < 0 || base > LEAD_DB_ENTRIES) L = 0;
      else if (L > LEAD_DB_ENTRIES - base) L = LEAD_DB_ENTRIES - base;
      if (L > 0) {
        // Copies from the oldest end down, so that no entry is overwritten before it has moved.
        // The newest position then goes in at base.
        for (int i = L - 1; i >= 1; --i) {
          std::memcpy(db->pos[base + i], db->pos[base + i - 1], sizeof db->pos[0]);
          db->heading[base + i] = db->heading[base + i - 1];
        }
        std::memcpy(db->pos[base], S.centre, sizeof db->pos[0]);
        db->pos[base][3] = 1.0f;
        db->heading[base] = S.target->rot[1];
        if (db->count[si] < L) ++db->count[si];
        if (db->count[si] > L) db->count[si] = L;
      }
    }
    std::memcpy(S.centre, best.centre, sizeof S.centre);
    std::memcpy(S.aim, best.centre, sizeof S.aim);
    std::memcpy(S.angles, best.angles, sizeof S.angles);
    // The window and locked bits drop out here and have to be earned again below in each frame.
    S.flags = uint16_t(best.flags & (LOCK_IN_RANGE | LOCK_IN_CONE));
    S.distance = best.distance;
    S.tracked = count_up(S.tracked);
    if ((S.flags & LOCK_IN_CONE) && std::fabs(S.angles[0]) <= m->work.pitch_window &&
        std::fabs(S.angles[1]) <= m->work.yaw_window) {
      S.flags |= LOCK_IN_WINDOW;
      float ang[2];
      StModel* target = S.target.get();
      const int32_t have = db ? db->count[si] : 0;
      // On the frame a lock is made, and before it, the gun points straight at the target. Lead
      // begins on the following frame, when there is history to work with.
      if (!(was & LOCK_LOCKED) || (db && have <= 0)) {
        const float d[4] = {S.centre[0] - P[0], S.centre[1] - P[1], S.centre[2] - P[2], 0.0f};
        float pa[4];
        vec2ang(pa, d);
        ang[0] = pa[0];
        ang[1] = pa[1];
      } else if (db) {
        const int base = si ? db->share[0] : 0;
        // Falls from 8 to 0 as lock_value rises: a value of 5 gives 3, and 8 or more gives 0.
        const int noise = 8 - int(w->lock_value) > 0 ? 8 - int(w->lock_value) : 0;
        DF_get_deflection_db(S.aim, ang, &db->pos[base], &db->heading[base], have, P, w->launch_value, noise,
                             target);
      } else {
        // A divisor of 0 (or below) gives no lead step: the aim stays on the target.
        uint32_t steps = 0;
        if (m->work.lead_divisor > 0) {
          const uint32_t most = (m->flags & LOCK_MNG_HALF_LEAD) ? w->lock_value / 2u : w->lock_value;
          // Lead grows with the time locked. With a divisor of 10 and a lock_value of 6, 45 locked
          // frames give 4 steps, and from 60 on the number stays at 6.
          const uint32_t by_time = uint32_t(S.locked_frames) / uint32_t(m->work.lead_divisor);
          steps = by_time < most ? by_time : most;
        }
        DF_get_deflection(S.aim, ang, S.centre, best.velocity, P, w->launch_value, steps);
      }
      S.angles[0] = sub_angf(ang[0], A[0]);
      S.angles[1] = sub_angf(ang[1], A[1]);
      S.locked_frames = count_up(S.locked_frames);
      // The counter has to pass the limit, not just reach it: with a limit of 30 the lock comes on
      // the 32nd call in a row with the target in the window. Once locked, the counter stands
      // still above the limit and so holds the lock. Until then locked_frames and the history
      // count are put back to 0.
      if (S.locked_frames > 0 && S.counter > int(m->extra_frames) + T) {
        if (!(was & LOCK_LOCKED)) lock_voice(m, 1);
        S.flags |= LOCK_LOCKED;
        being_locked(target);
      } else {
        S.counter = count_up(S.counter);
        S.locked_frames = 0;
        set_db_count(m, si, 0);
      }
    } else {
      // Leaving the window throws the progress away, so the target has to be held for the full
      // time again.
      S.counter = S.locked_frames = 0;
      set_db_count(m, si, 0);
    }
    if (!(S.flags & LOCK_LOCKED) && FRAME % 10 == 0) lock_voice(m, 0);
  }
  // A target outside the cone is kept for the rest of this call, then released. The next search
  // chooses again without favouring it.
  if (S.flags & LOCK_IN_CONE) {
    m->aim[0] = A[0] + S.angles[0];
    m->aim[1] = A[1];
  } else {
    S.target = nullptr;
  }
}

void Lock_GetLockMis(StWeaponLockManage* m, const float* P, const float* A, const _weapon_st* w) {
  m->sight[0] = A[0];
  m->sight[1] = A[1];
  if (m->work.lock_slots <= 0 || (m->flags & LOCK_MNG_DISABLED)) return;
  const int si = sight_of(w);
  const WepSightSt* own = m->sights[si].get();
  // A weapon without a sight gets a cap of 0, so the check on locked shots below returns before a
  // lock is built.
  const int cap = own ? own->lock_slots : 0;
  std::memcpy(m->shooter, P, sizeof m->shooter);
  const float range = m->work.own_range < w->range ? m->work.own_range : w->range;
  // The window angles are passed as the cone, so LOCK_IN_CONE means inside the window here. The
  // wider half angles decide below when a held slot is dropped.
  int n = DF_get_lock(P, A, m->lock_mask | MASK_LOCK, range, m->work.pitch_window, m->work.yaw_window, m->owner_type,
                      m->owner_index);
  if (n <= 0) {
    clear_missile(m, si);
    return;
  }
  // Uses the angles stored by the previous call. It runs before they are refreshed, so a target
  // that has left the wider area frees its slot for a new one in this same call.
  for (StWepLock& s : m->slot)
    if (s.target && (std::fabs(s.angles[0]) > m->work.pitch_half || std::fabs(s.angles[1]) > m->work.yaw_half)) {
      s.target = nullptr;
      s.shots = 0;
    }
  for (StWepLock& s : m->slot) {
    if (!s.target) continue;
    StWepLock* found = nullptr;
    for (int i = 0; i < n && !found; ++i)
      if (s_bufLock[i].target.get() == s.target.get()) found = &s_bufLock[i];
    if (!found) {
      s.target = nullptr;
      s.cone_frames = 0;
      continue;
    }
    s.distance = found->distance;
    std::memcpy(s.centre, found->centre, sizeof s.centre);
    std::memcpy(s.angles, found->angles, sizeof s.angles);
    // Replaces just the range and cone bits, so a slot that is locked stays locked while its
    // target moves.
    s.flags = uint16_t((s.flags & ~(LOCK_IN_RANGE | LOCK_IN_CONE)) | (found->flags & (LOCK_IN_RANGE | LOCK_IN_CONE)));
    s.cone_frames = (found->flags & LOCK_IN_CONE) ? s.cone_frames + 1 : 0;
    found->target = nullptr;  // consumed
  }
  // The candidates left over are targets without a slot. Those in the cone take the first free
  // one, and the search ends when the slots are used up.
  for (int i = 0; i < n; ++i) {
    const StWepLock& c = s_bufLock[i];
    if (!c.target || !(c.flags & LOCK_IN_CONE)) continue;
    StWepLock* e = nullptr;
    for (StWepLock& s : m->slot)
      if (!s.target) {
        e = &s;
        break;
      }
    if (!e) break;
    e->target = c.target;
    e->distance = c.distance;
    std::memcpy(e->centre, c.centre, sizeof e->centre);
    std::memcpy(e->angles, c.angles, sizeof e->angles);
    e->flags = c.flags;
    e->tracked = e->counter = e->locked_frames = e->shots = 0;
    e->marker[0] = e->marker[1] = LOCK_MARKER_NONE;
    e->lock_type = w->kind;
  }
  int locked = 0;
  for (StWepLock& s : m->slot) {
    if (!s.target) continue;
    // Drawn for each occupied slot before the other conditions are checked, so the use of the
    // random sequence does not depend on jamming.
    const int r = ps2_rand();
    if (r % 32768 < JAM_CHANCE && s.keep == 0 && (s.target->team & TEAM_JAMMING)) {
      s.shots = 0;
      s.flags &= uint16_t(~LOCK_LOCKED);
    }
  }
  for (StWepLock& s : m->slot)
    if (s.target && (s.flags & LOCK_LOCKED)) locked += s.shots;
  m->locked_shots = uint16_t(locked);
  for (StWepLock& s : m->slot)
    if (s.target && (s.flags & LOCK_LOCKED) && s.shots > 0) being_locked(s.target.get());
  // No more locked shots than rounds left: the launcher fires one volley shot per lock.
  if (locked >= cap || locked >= int(w->ammo)) {
    m->flags &= uint8_t(~LOCK_MNG_ADDING);
    return;
  }
  // The high nibble of the priority moves the index to the multi functions: 0x11 gives 1 + 2 * 1 =
  // 3, the near score weighted by shots.
  const int pi = (m->work.priority & 15) + 2 * (m->work.priority >> 4);
  LockPriorityFn* fn = priority(pi, m);
  // Only slots holding a target compete: an empty slot keeps no offsets worth scoring.
  StWepLock* best = nullptr;
  float bv = 0.0f;
  for (StWepLock& s : m->slot) {
    if (!s.target) continue;
    const float v = fn(&s, nullptr);
    if (!best || v < bv) {
      bv = v;
      best = &s;
    }
  }
  m->current = best;
  if (best && (best->flags & LOCK_IN_CONE) && best->shots < SHOTS_MAX) {
    m->flags |= LOCK_MNG_ADDING;
    // The divisor sets the cursor's speed here: 256 gives a step of 0.2 radians a frame.
    const float step = float(m->work.lead_divisor) * 0.2f / 256.0f;
    m->cursor[0] = go_angf(m->cursor[0], best->angles[0], step);
    m->cursor[1] = go_angf(m->cursor[1], best->angles[1], step);
    if (m->cursor[1] >= CALC_PI) m->cursor[1] -= CALC_2PI;
    // The lock counter waits until the cursor is within 0.1 radians of the target on both axes.
    if (std::fabs(m->cursor[0] - best->angles[0]) >= 0.1f || std::fabs(m->cursor[1] - best->angles[1]) >= 0.1f) return;
    if (best->counter > int(m->extra_frames) + int(m->work.missile_frames)) {
      best->flags |= LOCK_LOCKED;
      // Back to 0, so a further shot on the same target takes the full lock time again.
      best->counter = 0;
      best->shots = int16_t(best->shots + 1);
      m->flags &= uint8_t(~LOCK_MNG_ADDING);
      // The new shot is not yet in locked, hence the extra 1. With a cap of 6 and 5 already locked
      // the result is 0, and the sound for the last shot plays.
      m->shots_left = int16_t(cap - locked - 1);
      lock_voice(m, m->shots_left == 0 ? 4 : 3);
      m->cursor[0] = m->sight[0];
      m->cursor[1] = 0.0f;
    } else {
      best->counter = count_up(best->counter);
      if (FRAME % 10 == 0) lock_voice(m, 2);
    }
    return;
  }
  m->flags &= uint8_t(~LOCK_MNG_ADDING);
  // Reached when no slot holds a target, or when the best one is out of the cone or already has 12
  // shots.
  clear_missile(m, si);
}

int Lock_GetLockBld(StWeaponLockManage* m, const float* P, const float* A, const void* blade) {
  if (!m || (m->flags & LOCK_MNG_DISABLED)) return 0;
  float b[3];
  // The blade record holds three floats from byte 4: the range and the two half angles of the
  // search.
  std::memcpy(b, static_cast<const uint8_t*>(blade) + 4, sizeof b);
  const int n = DF_get_lock(P, A, m->lock_mask | MASK_LOCK, b[0], b[1], b[2], m->owner_type, m->owner_index);
  Lock_ClearMng(m, 0);
  m->current = &m->slot[0];
  // Hides the lock sight; the next merge that finds a sight turns it on again.
  m->work.shown = 0;
  m->slot[0].target = nullptr;
  if (n <= 0) return n;
  const StWepLock& best = s_bufLock[best_candidate(n, pri_exp_near_single, nullptr)];
  if (best.flags & LOCK_IN_CONE) {
    StWepLock& s = m->slot[0];
    s.target = best.target;
    s.flags = best.flags;
    std::memcpy(s.centre, best.centre, sizeof s.centre);
    s.angles[0] = s.angles[1] = s.angles[2] = 0.0f;
    s.angles[3] = 1.0f;
  }
  // Returns the best candidate's flags even when it lies outside the cone and was not put in the
  // slot. A non-zero result alone therefore does not mean a lock; LOCK_IN_CONE does.
  return best.flags;
}

// Overwrites the shared candidate buffer. The cone only improves the score, so a model in range
// but outside the given angles can still be returned.
StModel* DF_get_nearest(const float* pos, const float* angles, float range, float pitch_half, float yaw_half,
                        uint32_t mask, int owner_type, int owner_index) {
  const int n = DF_get_lock(pos, angles, mask, range, pitch_half, yaw_half, owner_type, owner_index);
  if (n <= 0) return nullptr;
  StWepLock* best = nullptr;
  float bv = 0.0f;
  for (int i = 0; i < n; ++i) {
    if (!s_bufLock[i].target) continue;
    const float v = pri_exp_near_single(&s_bufLock[i], nullptr);
    if (!best || v < bv) {
      best = &s_bufLock[i];
      bv = v;
    }
  }
  return best ? best->target.get() : nullptr;
}

int DF_SetTargetObjectModel(StModel* model) {
  // Returns -1 when the list is full. Entries are not compared, so a model set twice takes two
  // places, and Lock_Init empties the list.
  if (s_iTrgObjMdlNum >= LOCK_EXTRA_MODELS) return -1;
  s_pTrgObjMdl[s_iTrgObjMdlNum++] = model;
  return 1;
}

void DF_init_next_lock(StLockCursor* c, StWeaponLockManage* m) {
  if (!c) return;
  // A null manager gives a cursor with nothing left, and the first DF_get_next_lock on it returns
  // 0.
  c->left = m ? LOCK_SLOTS : 0;
  c->next = m ? &m->slot[0] : nullptr;
  c->slot = nullptr;
  c->target = nullptr;
}

int DF_get_next_lock(StLockCursor* c) {
  if (!c) return 0;
  // A walk that finds nothing leaves the cursor's next slot where it was.
  StWepLock* s = c->next.get();
  // Resumes behind the slot last returned and skips those without a target or shots. Just the
  // twelve slots are walked, not the extra one.
  for (int left = c->left; left > 0; ++s) {
    --left;
    if (s->target && s->shots != 0) {
      c->slot = s;
      c->target = s->target;
      c->next = s + 1;
      c->left = left;
      return 1;
    }
  }
  // Later calls with the same cursor find no slots left and return 0 at once.
  c->left = -1;
  return 0;
}

void DF_discard_lock(StWepLock* s) {
  if (!s || s->shots <= 0) return;
  // Takes one shot off the lock. The last one clears the locked bit but leaves the target, so the
  // slot can be locked again.
  if (--s->shots == 0) s->flags &= uint16_t(~LOCK_LOCKED);
}

// Adds one frame to one of the two counters for mech 0. A missile launcher in the selected slot or
// the left hand counts as time without a lock, whatever is targeted.
void SetLockTime() {
  RkPlayerSt* m = &g_rk[0];
  auto missile = [](const _rk_weaponctrl* c) {
    const _weapon_st* w = c ? c->params.get() : nullptr;
    return w && w->kind == LOCK_TYPE_MISSILE;
  };
  const uint8_t sel = m->weapon_sel[0];
  bool mis = sel < RK_WEAPON_SLOTS && missile(&m->weapon[sel]);
  if (!mis && m->inst)
    if (RkPartsLgunSt* lg = RkCtrl_GetPartsLgun(m)) mis = missile(RkLgun_GetWeaponCtrl(lg));
  if (mis) {
    ++dummyMissLockTime;
    return;
  }
  bool any = m->lock.extra.target;
  for (const StWepLock& s : m->lock.slot) any = any || s.target;
  if (any)
    ++dummyLockTime;
  else
    ++dummyMissLockTime;
}

int GetLockTime() { return dummyLockTime; }
int GetMissLockTime() { return dummyMissLockTime; }
