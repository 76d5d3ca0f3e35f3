// Target lists of the computer pilots and the sortie's damage events.
#include "src/com/comtg.h"

#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/log/log.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkdamage.h"
#include "src/stat/lock.h"

// Keeps a scored list of possible targets for each computer slot and turns hits into score
// changes. Com_Init_Tgmanage empties the list and installs the callbacks, so it has to run before
// nodes are added. _tg_general_proc then decays and bounds the stored scores, and Com_Tg_GetTarget
// rates the nodes on top of those scores to pick a model. Hits take a separate path: DF_ComDamage
// queues them in this shared manager, and Com_Dmg_Proc spreads the queue over the slots' lists and
// empties it.
stComtgEvMng s_ComtgEvMng;

namespace {
constexpr uint16_t MODEL_HIDDEN = 0x0004;
constexpr uint16_t MODEL_GONE_BITS = 0x0003;
constexpr uint16_t MODEL_KEEP_PROCESSING = 0x0200;
// Unscaled values: Com_Tg_AddHl stores them times 100, so a fresh node starts at 6400, halfway
// between 0 and 12800.
constexpr int NODE_BASE = 64, NODE_MIN = 0, NODE_MAX = 128;
constexpr int SCORE_CAP = 12800;
constexpr float PI = 3.14159265358979f;

// The offset counts bytes, and memcpy reads the value without needing alignment. The result is
// signed, so a weight may also lower a score.
int16_t param(const stComTgMng* tg, int offset) {
  int16_t v;
  std::memcpy(&v, tg->param + offset, 2);
  return v;
}

// The lower bound is applied last, so it wins if the two bounds ever cross.
uint16_t clamp_score(int v, int lo, int hi) {
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  return uint16_t(v);
}

// Converting NaN or an out-of-range float to int is undefined in C++, so NaN becomes 0 and large
// values saturate.
int trunc_i(float f) {
  if (!(f == f)) return 0;
  if (f >= 2147483647.0f) return 2147483647;
  if (f <= -2147483648.0f) return -2147483647 - 1;
  return int(f);
}

// The slot's kind decides what the untyped driven pointer is cast to, so the two must always be
// set together.
StModel* own_model(const stComInfo* c) {
  if (!c->driven) return nullptr;
  if (c->kind == 0) return static_cast<RkPlayerSt*>(c->driven.get())->body.get();
  return static_cast<EnemySt*>(c->driven.get())->model.get();
}

// A listed model a pilot may still rate: full adds the mech's inactive and out-of-play tests.
bool rateable(const StModel* m, bool full) {
  if (!m || (m->disp_flags & MODEL_HIDDEN)) return false;
  if (m->kind == MODEL_KIND_MECH) {
    const RkPlayerSt* r = Com_MechOfModel(m);
    if (!r) return false;
    if (r->state & RK_STATE_CONTROL_OFF) return false;
    return !full || (!r->script_control && !r->dead);
  }
  if (m->disp_flags & MODEL_GONE_BITS) return false;
  return m->active || (m->disp_flags & MODEL_KEEP_PROCESSING);
}

bool same_team(const StModel* a, const StModel* b) { return (a->team & 7) == (b->team & 7); }

stComTgNode* first(const stComTgMng* tg) { return static_cast<stComTgNode*>(tg->first.get()); }

// The top four bits select the table: 0x30000002 is enemy 2, while any other kind indexes the
// mechs. A mech index past the table yields null.
StModel* model_of_id(uint32_t id) {
  const uint32_t n = id & COM_ID_INDEX;
  if ((id >> 28) == 3) {
    EnemySt* e = DFene_GetEnemy(int(n));
    return e ? e->model.get() : nullptr;
  }
  return n < uint32_t(RK_SLOTS_MAX) ? g_rk[n].body.get() : nullptr;
}
}  // namespace

void Com_Init_Tgmanage(stComTgMng* tg, const uint8_t* block) {
  // Old nodes are only forgotten here, not released.
  tg->first = tg->last = nullptr;
  std::memcpy(tg->param, block, sizeof tg->param);
  // The slot set-up copies the unread value and the hold limit from its pilot data.
  tg->hold = 0;
  tg->nodes = 0;
  tg->cur = 0;
  tg->init = _tg_general_init;
  tg->proc = _tg_general_proc;
  tg->spare = nullptr;
  tg->hit = _tg_general_hit;
}

int Com_Tg_AddHl(stComInfo* c, StModel* m, int base, int min, int max) {
  stComTgMng* tg = &c->tg;
  if (!m) return -1;
  if (tg->nodes >= COMTG_NODES_MAX) {
    plat_log("com: slot %d: target list full (%d)", c->slot, COMTG_NODES_MAX);
    return -1;
  }
  auto* n = static_cast<stComTgNode*>(Memm_Alloc(1, int(sizeof(stComTgNode)), 16));
  if (!n) {
    plat_log("com: slot %d: no room for a target node", c->slot);
    return -1;
  }
  // A pilot whose team word is 1 or 2 moves the object to the opposite number; with any other
  // value the object keeps its team.
  if (m->kind == MODEL_KIND_MAP || m->kind == MODEL_KIND_OBJECT || m->kind == MODEL_KIND_DESTRUCTIBLE) {
    const StModel* own = own_model(c);
    const uint16_t t = own ? own->team : 0;
    // Only the team bits change: the object's other hit flags stay.
    if (t == 2)
      m->team = uint16_t((m->team & ~7u) | 1u);
    else if (t == 1)
      m->team = uint16_t((m->team & ~7u) | 2u);
    DF_SetTargetObjectModel(m);
  }
  auto x100 = [](int v) { return uint16_t(v >= SCORE_CAP ? SCORE_CAP : v * 100); };
  n->model = m;
  n->next = nullptr;
  n->score = n->base = x100(base);
  n->min = x100(min > 0 ? min : 0);
  n->max = x100(max);
  // Appending at the tail keeps list order stable, which matters because the current target is
  // remembered by its position.
  if (stComTgNode* last = static_cast<stComTgNode*>(tg->last.get()))
    last->next = n;
  else
    tg->first = n;
  tg->last = n;
  ++tg->nodes;
  return 1;
}

void Com_Tg_AddHlAll(stComInfo* c) {
  const StModel* own = own_model(c);
  // One shared bit among the low four excludes a candidate: a pilot with mask 1 skips team 1 and
  // lists team 2. Without an own model the mask is 0 and nobody is excluded by team.
  const uint16_t mask = own ? own->team & 0xF : 0;
  for (int i = 0; i < NowPlayerNum && i < RK_SLOTS_MAX; ++i) {
    RkPlayerSt* r = &g_rk[i];
    StModel* m = r->body.get();
    if (!m || r == c->driven.get() || (m->team & mask)) continue;
    Com_Tg_AddHl(c, m, NODE_BASE, NODE_MIN, NODE_MAX);
  }
  for (int i = 0; i < EnemyNum; ++i) {
    EnemySt* e = DFene_GetEnemy(i);
    StModel* m = e ? e->model.get() : nullptr;
    if (!m || e == c->driven.get() || (m->team & mask)) continue;
    Com_Tg_AddHl(c, m, NODE_BASE, NODE_MIN, NODE_MAX);
  }
}

int Com_Tg_DelHl(stComTgMng* tg, StModel* m) {
  stComTgNode* prev = nullptr;
  for (stComTgNode* n = first(tg); n; prev = n, n = n->next.get()) {
    if (n->model.get() != m) continue;
    if (prev)
      prev->next = n->next;
    else
      tg->first = n->next.get();
    // Removing the only node makes the tail null, so the next Com_Tg_AddHl starts the list again
    // at its head.
    if (tg->last.get() == n) tg->last = prev;
    // The node count stays: nodes are never freed, so it also bounds the list's memory.
    return 1;
  }
  return -1;
}

// The highest rating wins, and on a tie the earlier node stays. The terms are summed in a local,
// so range, bearing, health and chance influence this choice only and never build up in the stored
// score.
StModel* Com_Tg_GetTarget(stComInfo* c) {
  stComTgMng* tg = &c->tg;
  const stComWepData* rec = nullptr;
  // Without a valid current weapon the record stays null and the ideal range term is left out.
  if (c->wepmng && c->wep_cur >= 0 && c->wep_cur < c->wep_num) rec = c->wepmng.get()[c->wep_cur].rec.get();
  const int spread = param(tg, COMTG_SPREAD) ? param(tg, COMTG_SPREAD) : 10;
  int best = -1, best_index = -1;
  StModel* chosen = nullptr;
  int index = 0;
  for (stComTgNode* n = first(tg); n; n = n->next.get(), ++index) {
    StModel* m = n->model.get();
    if (!rateable(m, true)) continue;
    const float dx = m->pos[0] - c->pos[0], dz = m->pos[2] - c->pos[2];
    const float d = std::sqrt(dx * dx + dz * dz);
    int s = n->score;
    if (rec) s += trunc_i(float(param(tg, COMTG_W_RANGE)) * fz_equal(d, float(rec->ideal), 100.0f));
    // Bearing counts only within 600 units, measured horizontally like the other distances here.
    if (d < 600.0f)
      s += trunc_i(float(param(tg, COMTG_W_BEARING)) * fz_equal(add_angf(std::atan2(dx, dz), c->rot[1]), 0.0f, PI));
    s += trunc_i(float(param(tg, COMTG_W_NEAR)) * fz_small(d, 300.0f, 200.0f));
    const int r = ps2_rand();
    // A fuzzy result of 0.5 changes nothing; with a spread of 10, results of 0 and 1 give -10 and
    // +10.
    s += trunc_i(float(spread) * 2.0f * (fz_large(float(r % 100), 50.0f, 25.0f) - 0.5f));
    if (const RkPlayerSt* mech = Com_MechOfModel(m)) {
      const int max_ap = mech->asmp.max_ap;
      // A zero maximum counts as full health rather than dividing by it.
      const int p = max_ap ? int(int64_t(mech->ap) * 100 / max_ap) : 100;
      s += trunc_i(float(param(tg, COMTG_W_GOOD_AP)) * fz_large(float(p), 75.0f, 15.0f) +
                   float(param(tg, COMTG_W_POOR_AP)) * fz_small(float(p), 25.0f, 15.0f));
    }
    if (s > n->max) s = n->max;
    if (s < n->min) s = n->min;
    if (s > best) {
      best = s;
      best_index = index;
      chosen = m;
    }
  }
  // When no node can be rated, the current position and the hold counter stay as they were.
  if (!chosen) return nullptr;
  if (tg->cur != best_index) tg->hold = 0;
  tg->cur = uint8_t(best_index);
  return chosen;
}

// Favours mechs of user players. The minimum rises with the score, so decay cannot remove the
// bonus: with a bonus of 1000 a default node becomes 7400, bounded by 1000 and 13800. Clearing the
// init pointer at the end makes this happen once, so nodes added later get no bonus.
void _tg_general_init(stComInfo* c) {
  stComTgMng* tg = &c->tg;
  const int bonus = uint16_t(param(tg, COMTG_USER_BONUS));
  for (stComTgNode* n = first(tg); n; n = n->next.get()) {
    const RkPlayerSt* r = Com_MechOfModel(n->model.get());
    if (!r || r->index >= NowUserPlayerNum) continue;
    n->score = uint16_t(n->score + bonus);
    n->base = uint16_t(n->base + bonus);
    n->min = uint16_t(n->min + bonus);
    n->max = uint16_t(n->max + bonus > 65535 ? 65535 : n->max + bonus);
  }
  tg->init = nullptr;
}

// Decay is subtracted on every 60th frame, but the clamp runs on each call. That clamp brings
// scores back within their limits after hits were added, and decay stops at the node's minimum,
// not at its base.
void _tg_general_proc(stComInfo* c) {
  stComTgMng* tg = &c->tg;
  if (ComTgFn* init = tg->init.get()) init(c);
  const int decay = FRAME % COMTG_DECAY_PERIOD == 0 ? param(tg, COMTG_DECAY) : 0;
  for (stComTgNode* n = first(tg); n; n = n->next.get()) n->score = clamp_score(n->score - decay, n->min, n->max);
}

void _tg_general_hit(stComTgMng* tg, const void* hit) {
  if (!hit) return;
  gptr<StModel> m;
  std::memcpy(&m, hit, sizeof m);
  for (stComTgNode* n = first(tg); n; n = n->next.get())
    if (n->model == m) {
      n->score = uint16_t(n->score + param(tg, COMTG_I_HIT));
      return;
    }
}

void Com_ChangeCFlag(RkPlayerSt* r, int team) {
  // Only the low three bits are replaced; the rest of the team word is kept. A null mech or body
  // is ignored.
  if (StModel* m = r ? r->body.get() : nullptr) m->team = uint16_t((m->team & ~7u) | (unsigned(team) & 7u));
}

// Drops the buffer pointer without freeing it; until Com_Dmg_Init runs again, Com_Dmg_AddEvent
// returns -2.
void Com_Dmg_Reset() { s_ComtgEvMng = {}; }

void Com_Dmg_Init() {
  s_ComtgEvMng.count = 0;
  // 1024 bytes hold exactly 32 events of 32 bytes. If the allocation fails, the null pointer turns
  // both queueing and processing off.
  s_ComtgEvMng.buf = static_cast<stComDmgEvent*>(Memm_Alloc(1, COM_DMG_BUFFER, 16));
  if (!s_ComtgEvMng.buf) plat_log("com: no room for the damage events");
  else std::memset(s_ComtgEvMng.buf.get(), 0, COM_DMG_BUFFER);
}

int Com_Dmg_AddEvent(const stComDmgEvent* ev) {
  if (!s_ComtgEvMng.buf) return -2;
  if (s_ComtgEvMng.count >= COM_DMG_EVENTS) return -1;
  // The event is copied, so the caller may pass a local.
  s_ComtgEvMng.buf.get()[s_ComtgEvMng.count] = *ev;
  return ++s_ComtgEvMng.count;
}

void DF_ComDamage(uint32_t victim, uint32_t attacker, int damage) {
  stComDmgEvent ev{};
  ev.attacker = int32_t(attacker & COM_ID_INDEX);
  ev.victim = int32_t(victim & COM_ID_INDEX);
  // Models are looked up when the hit is reported, not when the queue is processed. A lookup that
  // finds nothing stores null, and Com_Dmg_Proc skips that event.
  ev.attacker_model = model_of_id(attacker);
  ev.victim_model = model_of_id(victim);
  ev.damage = damage;
  ev.attacker_kind = uint8_t(attacker >> 28);
  ev.victim_kind = uint8_t(victim >> 28);
  // The result is ignored, so hits beyond the 32nd in one queue are dropped.
  Com_Dmg_AddEvent(&ev);
}

void Com_Dmg_Proc() {
  stComDmgEvent* evs = s_ComtgEvMng.buf.get();
  if (s_ComtgEvMng.count <= 0 || !evs) return;
  const int count = s_ComtgEvMng.count;
  for (int s = 0; s < ComNum && s < COM_SLOTS; ++s) {
    stComInfo* c = &com_info[s];
    const StModel* own = own_model(c);
    if (!own) continue;
    stComTgMng* tg = &c->tg;
    for (stComTgNode* n = first(tg); n; n = n->next.get()) {
      const StModel* node = n->model.get();
      // The looser test lets mechs under script control or marked dead still collect score
      // changes, although Com_Tg_GetTarget will not choose them.
      if (!rateable(node, false)) continue;
      for (int i = 0; i < count; ++i) {
        const StModel* a = evs[i].attacker_model.get();
        const StModel* v = evs[i].victim_model.get();
        if (!a || !v) continue;
        int add = 0;
        // Each event is judged from this pilot's side. If a teammate hits the node,
        // COMTG_MATE_HITS is added; if the node hits a teammate, COMTG_HIT_MATE is added. The
        // tests against own keep the pilot's own hits and wounds out of those two terms.
        if (a == own && v == node) add += param(tg, COMTG_I_HIT);
        if (a == node && v == own) add += param(tg, COMTG_HIT_ME);
        if (a != own && v == node && same_team(a, own)) add += param(tg, COMTG_MATE_HITS);
        if (same_team(v, own) && a == node && v != own) add += param(tg, COMTG_HIT_MATE);
        n->score = uint16_t(n->score + add);
      }
    }
  }
  // The queue is emptied only after all slots have read it, so each pilot sees the same events and
  // none is counted again on the next call.
  s_ComtgEvMng.count = 0;
  std::memset(evs, 0, COM_DMG_BUFFER);
}
