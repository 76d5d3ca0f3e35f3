// Decision tree of a computer pilot: the check and in-place relocation of the tree blob, the
// manager set-up, the per-frame walk that scores operations and weapons and runs commands, and
// the choice with its keep rules, weapon-change presses and purge draws.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/main/sinfo.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkwep.h"
#include "src/stat/lock.h"

// A pilot blob is checked and relocated once, then walked each time the choice is made. The walk
// visits nodes depth first: conditions gate their children, commands change variables at once, and
// operation and weapon nodes compare their scores against the shared variables below.
// ComTree_SelMainProc resets those variables, walks, then reads them to switch operation, weapon
// and purge flags. Scoring functions take the slot from the global comp, so it must be set before
// the walk. Relocation must come first, because the walk follows pointers, not indices.
float s_valueMaxOp, s_valueMaxWp;
uint8_t s_idSelOp, s_idSelWp, s_idEqeWp, s_typeArm, s_flagForceOp;
gptr<stComOpMng> s_pSelOpMng;

namespace {

constexpr float RAD2DEG = 57.29578f;
constexpr int HEAD_BYTES = int(sizeof(ComTreeHead));
constexpr int NODE_BYTES = int(sizeof(tagNode));
constexpr int REC_BYTES = 128, SMALL_REC_BYTES = 16;
constexpr int LEG_POSITION = 3;
constexpr int8_t LEG_CLASS[13] = {1, 0, 0, 0, 2, 0, 1, 0, 2, 0, 0, 0, 2};
constexpr uint8_t PURGE_REQUEST = 0x02;
constexpr int WEAPON_CHANGE_PERIOD = 60, LGUN_PURGE_PERIOD = 300;
constexpr int LGUN_LASER = 3;

// One bit per cause and slot; a set bit silences that cause until the slot's tree is set up again
// or Com_LogReset runs.
uint32_t s_logged[COM_SLOTS];

ComTreeHead head_of(const uint8_t* blob) {
  ComTreeHead h;
  std::memcpy(&h, blob, sizeof h);
  return h;
}


// Null for a slot that does not drive a mech. Callers use this to leave out mech-only rules, so
// the result must be tested before use.
RkPlayerSt* own_mech(const stComInfo* c) {
  return c->kind == 0 ? static_cast<RkPlayerSt*>(c->driven.get()) : nullptr;
}

// A section of `count` records of `size` bytes at `ofs`: inside the blob, past the header, clear
// of the node table (relocation rewrites the node words) and word-aligned.
bool section_ok(int64_t ofs, int64_t bytes, int64_t node_lo, int64_t node_hi) {
  // An empty section passes whatever its offset, since nothing will be read there. The 64-bit sums
  // keep a huge stored offset from wrapping back into range.
  if (bytes == 0) return true;
  if (ofs < HEAD_BYTES || ofs % 4 != 0 || bytes < 0 || ofs + bytes > COM_TREE_BYTES) return false;
  return ofs + bytes <= node_lo || ofs >= node_hi;
}

uint8_t* purge_state(stComInfo* c, int n) { return n >= 0 && n < COM_PURGE_STATES ? &c->purge[n] : nullptr; }

void request_purge(stComInfo* c, int32_t n) {
  // A request sets bit 1 only. Condition kind 14 reads bit 0, so a request made here does not by
  // itself make that condition true.
  if (uint8_t* p = purge_state(c, n))
    *p |= PURGE_REQUEST;
  else
    Com_LogOnce(c, COM_LOG_PURGE, "purge state %d outside 0..%d ignored", n, COM_PURGE_STATES - 1);
}

// A value in 0..n-1 as the game draws it; the draw is made also when n is 0 or less.
int32_t draw_below(int32_t n) {
  // The low 14 bits of the draw are dropped: with n = 3 the modulus is 49152, so a draw of 40000
  // gives 40000 / 16384 = 2. Drawing before the test on n keeps the random sequence independent of
  // n.
  const int64_t r = ps2_rand();
  if (n <= 0) return 0;
  return int32_t((r % (int64_t(n) * 16384)) / 16384);
}

// Statistics of a target: category and row, or false for other targets.
bool target_stats(const StModel* t, int* type, int* row) {
  if (RkPlayerSt* m = Com_MechOfModel(t)) {
    *type = INFO_RK, *row = m->index;
    return true;
  }
  if (EnemySt* e = Com_EnemyOfModel(t)) {
    *type = INFO_ENEMY, *row = e->index;
    return true;
  }
  return false;
}

// Yields one side of a comparison. Kinds that need a target mech give -1 without one, so a tree
// can tell "no mech" from a real 0; several others fall back to 0. Kind 11 consumes a random draw
// each time it is evaluated.
float cond_value(stComInfo* c, int kind, int32_t p) {
  const StModel* t = c->target.get();
  RkPlayerSt* tm = Com_MechOfModel(t);
  RkPlayerSt* own = own_mech(c);
  int type = 0, row = 0;
  switch (kind) {
    case 0:
      return float(p);
    case 1:
      return c->dist;
    case 2:
      return c->pitch_diff * RAD2DEG;
    case 3:
      return c->yaw_diff * RAD2DEG;
    case 4:
    case 5:
      return target_stats(t, &type, &row) ? float(Info_GetData(type, kind == 4 ? 0 : 1, row, 0)) : 0.0f;
    case 6:
      if (!target_stats(t, &type, &row)) return vu0_fdiv(0.0f, 0.0f);
      // Column 1 as a percentage of column 0: 300 against 1200 gives 25.
      return vu0_fdiv(float(Info_GetData(type, 1, row, 0)) * 100.0f, float(Info_GetData(type, 0, row, 0)));
    case 8:
    // The slot's own statistics sit in row slot + 1, not in row slot.
    case 9:
      return float(Info_GetData(INFO_RK, kind == 8 ? 0 : 1, c->slot + 1, 0));
    case 10:
      return vu0_fdiv(float(Info_GetData(INFO_RK, 1, c->slot + 1, 0)) * 100.0f,
                      float(Info_GetData(INFO_RK, 0, c->slot + 1, 0)));
    case 11:
      return float(draw_below(p));
    case 13:
      if (p < 0 || p >= COM_CMD_VARS) Com_LogOnce(c, COM_LOG_VAR, "command variable %d outside the array", p);
      return float(Com_GetCmdVar(c, p));
    case 14: {
      const uint8_t* s = purge_state(c, p);
      if (!s) Com_LogOnce(c, COM_LOG_PURGE, "purge state %d outside 0..%d ignored", p, COM_PURGE_STATES - 1);
      return s && (*s & 1) ? 1.0f : 0.0f;
    }
    case 15:
      return float(COMOP_IsTgtLockON(c));
    case 16:
      return c->energy_ratio;
    case 17:
      return tm ? vu0_fdiv(float(tm->energy), float(tm->energy_max)) : -1.0f;
    case 18:
      return own ? own->temperature : 0.0f;
    case 19:
      return tm ? tm->temperature : -1.0f;
    case 20: {
      if (!tm) return -1.0f;
      const RkPartCommonSt* legs = tm->asmp.part[LEG_POSITION].get();
      const int code = legs ? legs->kind : 0;
      // The table is indexed by leg code minus one: code 5 reads entry 4 and gives 2. A mech
      // without legs, or a code outside 1..13, gives 0, which is also a valid class.
      return code >= 1 && code <= 13 ? float(LEG_CLASS[code - 1]) : 0.0f;
    }
    case 21:
      return own && RkCtrl_IsCharging(own) ? 1.0f : 0.0f;
    case 22:
      return tm ? (RkCtrl_IsCharging(tm) ? 1.0f : 0.0f) : -1.0f;
    case 7:
    case 12:
      return 0.0f;
    default:
      Com_LogOnce(c, COM_LOG_VALUE_KIND, "condition value kind %d read as 0", kind);
      return 0.0f;
  }
}

int compare(stComInfo* c, const ComCondRec* r) {
  // Both sides are evaluated, a before b, even for an unknown comparison, so random draws happen
  // in a fixed order.
  const float a = cond_value(c, r->kind_a, r->param_a);
  const float b = cond_value(c, r->kind_b, r->param_b);
  switch (r->cmp) {
    case 0: return a > b;
    case 1: return a < b;
    case 2: return a >= b;
    case 3: return a <= b;
    case 4: return a != b;
    case 5: return a == b;
    default:
      Com_LogOnce(c, COM_LOG_CMP, "comparison %d is false", r->cmp);
      return 0;
  }
}

float value_root(uint8_t*, tagNode*, int) { return 0.0f; }

// Scores one operation as weight times its value function plus the record's value terms, then
// clamps it and offers it to the shared maximum. The early returns leave the maximum untouched, so
// such an operation cannot be selected by this visit.
float value_op(uint8_t*, tagNode* node, int) {
  stComInfo* c = comp.get();
  const int i = node->index;
  stOpData* d = static_cast<stOpData*>(node->rec.get());
  if (!c->opmng || i >= c->op_num) return 0.0f;
  stComOpMng* m = &c->opmng.get()[i];
  // A record of an unknown kind got no manager: it is never scored.
  if (!m->rec || !d) {
    Com_LogOnce(c, COM_LOG_OP_KIND, "operation %d of kind %d has no manager", i, d ? d->kind : -1);
    return 0.0f;
  }
  if (!d->no_target && !c->target) return 0.0f;
  const bool current = i == c->op_cur;
  float v = float(m->weight) / 100.0f;
  ComOpValueFn* fn = (current ? m->value_sel : m->value_nosel).get();
  if (fn) v *= fn(m, m->work);
  // A negative product is a demand, not a low score: the operation is selected at once and the
  // flag stops later operations from being scored. The negative maximum also switches off the
  // minimum-duration rule in ComTree_SelMainProc.
  if (v < 0.0f) {
    s_valueMaxOp = v;
    s_idSelOp = uint8_t(i);
    s_pSelOpMng = m;
    s_flagForceOp = 1;
    return v;
  }
  v += COMOP_CalcValue(d->value);
  if (current) {
    // Only the running operation is weighted by its age. With limits of 60 and 180 frames the fade
    // gets 180 as its point and 60 as its width.
    const float lo = d->frames_min, hi = d->frames_max;
    v *= fz_small(float(m->frames), hi, (hi - lo) * 0.5f);
    if (ComOpMoveFn* mv = m->move_check.get()) {
      float move[4];
      // Movement is measured from the last accepted position, not from the last frame, so slow
      // progress adds up until the check passes.
      for (int k = 0; k < 4; ++k) move[k] = c->pos[k] - c->move_ok_pos[k];
      if (mv(m, move)) {
        c->stuck_frames = 0;
        std::memcpy(c->move_ok_pos, c->pos, sizeof c->pos);
      } else {
        // Saturates at 65535; a wrap to 0 would make a long-stuck pilot look as if it had just
        // moved.
        if (c->stuck_frames < 0xFFFF) ++c->stuck_frames;
        if (c->stuck_frames >= 31) v *= fz_small(float(c->stuck_frames), 60.0f, 30.0f);
      }
    }
  }
  v = std::fmin(v, float(d->value_max) / 100.0f);
  // The lower limit is applied last, so it wins if the two limits cross. Limits are hundredths: a
  // value_max of 80 caps the score at 0.8.
  v = std::fmax(float(d->value_min) / 100.0f, v);
  // Strictly greater, so on a tie the operation met first in the walk stays selected.
  if (v > s_valueMaxOp) {
    s_valueMaxOp = v;
    s_idSelOp = uint8_t(i);
    s_pSelOpMng = m;
  }
  return v;
}

bool energy_weapon(const _weapon_st* w) { return (w->hit[0] & WEAPON_HIT_ENERGY) != 0; }

bool is_anti_missile(int part) { return part == 103 || part == 104 || part == 399; }

// Scores one weapon record in the same manner as an operation, but with no way to force it. A
// weapon that is empty, or an energy weapon while the mech charges or is short of energy, returns
// before the comparison and so cannot be selected.
float value_wep(uint8_t*, tagNode* node, int) {
  stComInfo* c = comp.get();
  const int i = node->index;
  RkPlayerSt* own = own_mech(c);
  if (!c->target || !c->wepmng || i >= c->wep_num) return 0.0f;
  stComWepMng* w = &c->wepmng.get()[i];
  stComWepData* r = w->rec.get();
  if (!r) return 0.0f;
  stComData* cd = c->data.get();
  _weapon_st* s = w->wep.get();
  // The per-slot rules read the mech's weapon; an enemy-driven slot would ask the enemy code.
  if (!s) return 0.0f;
  float v = float(r->weight) / 100.0f;
  // An emptied position with part 0 skips the ammunition and energy tests; an emptied position
  // with any other part is refused just below.
  const bool free_special = s->position == WEP_POS_EMPTIED && s->part_id == 0;
  if (!free_special) {
    if (s->position == WEP_POS_EMPTIED || s->ammo == 0) return 0.0f;
    if (energy_weapon(s) && own &&
        (RkCtrl_IsCharging(own) || c->energy_ratio < float(cd->energy_th) / 100.0f))
      return 0.0f;
  }
  if (ComWepValueFn* fn = w->value.get()) v *= fn(w, s);
  // Half the threshold serves as both point and width of the ammunition fade: a threshold of 40
  // gives 0.2 and 0.2.
  const float h = float(cd->ammo_th) / 100.0f * 0.5f;
  v *= fz_large(vu0_fdiv(float(s->ammo), float(s->magazine)), h, h);
  if (c->missile && s->position == WEP_POS_INSIDE && is_anti_missile(int(s->part_id))) {
    // The draw is made also when the chance makes it moot, so that the random sequence does not
    // depend on the pilot's chance.
    const uint8_t chance = cd->antimissile;
    const int32_t r = ps2_rand();
    // A chance of 0 means certain here. With 30, a draw of 1234 leaves 34 and fails, and the
    // weapon goes on to normal scoring.
    if (chance == 0 || r % 100 < chance) {
      // This choice bypasses the clamp and does not raise s_valueMaxWp, so a weapon node later in
      // the walk can still replace it.
      s_idSelWp = w->slot;
      s_idEqeWp = uint8_t(i);
      s_typeArm = 0;
      return v;
    }
  }
  if (i == c->wep_cur) {
    const float lo = r->frames_min, hi = r->frames_max;
    v *= fz_small(float(w->frames), lo + (hi - lo) * 0.5f, (hi - lo) * 0.5f);
    // Integer division: 2 or 3 locked shots leave the score as it is, 4 or 5 double it. This
    // favours staying on a weapon that has built up locks.
    if (own && own->lock.locked_shots >= 2) v *= float(own->lock.locked_shots / 2);
  }
  v = std::fmin(v, float(r->value_max) / 100.0f);
  v = std::fmax(float(r->value_min) / 100.0f, v);
  if (v > s_valueMaxWp) {
    s_valueMaxWp = v;
    s_idSelWp = w->slot;
    s_idEqeWp = uint8_t(i);
    s_typeArm = w->arm;
  }
  return v;
}

// walk applies the same branch rules inline to condition nodes, so a change to either must be made
// in both.
float value_cond(uint8_t*, tagNode* node, int cond) {
  const auto* r = static_cast<const ComCondRec*>(node->rec.get());
  if (cond != 0 && r->mode != 0) return float(cond);
  if (r->mode == 2) return 1.0f;
  return float(compare(comp.get(), r));
}

// Runs one command on the slot's variables. The new value is visible at once to conditions later
// in the same walk. The operand is fetched before the operation and destination are checked, so a
// random operand uses up its draw even when the command then does nothing.
float value_cmd(uint8_t*, tagNode* node, int) {
  stComInfo* c = comp.get();
  const auto* r = static_cast<const ComCmdRec*>(node->rec.get());
  if (r->purge == 3) {
    request_purge(c, r->dest);
    return 0.0f;
  }
  int32_t val = 0;
  switch (r->operand_kind) {
    case 0:
      if (r->operand < 0 || r->operand >= COM_CMD_VARS)
        Com_LogOnce(c, COM_LOG_VAR, "command variable %d outside the array", r->operand);
      val = Com_GetCmdVar(c, r->operand);
      break;
    case 1:
      val = r->operand;
      break;
    case 2:
      val = draw_below(r->operand);
      break;
    case 3:
      // val stays 0 and the operation below still runs with it, so with op 0 this both requests
      // the purge and clears the destination variable.
      request_purge(c, r->operand);
      break;
    default:
      Com_LogOnce(c, COM_LOG_OPERAND, "operand kind %d read as 0", r->operand_kind);
      break;
  }
  if (r->op > 4) {
    Com_LogOnce(c, COM_LOG_CMD, "command %d does nothing", r->op);
    return 0.0f;
  }
  if (r->dest < 0 || r->dest >= COM_CMD_VARS) {
    Com_LogOnce(c, COM_LOG_VAR, "command variable %d outside the array", r->dest);
    return 0.0f;
  }
  // 16-bit arithmetic as the variables hold it.
  const int16_t x = Com_GetCmdVar(c, r->dest), y = int16_t(val);
  int16_t out = x;
  switch (r->op) {
    case 0: out = y; break;
    case 1: out = int16_t(x + y); break;
    case 2: out = int16_t(x - y); break;
    // The product is formed in 32 bits and then wraps: 300 * 300 = 90000 is stored as 24464.
    case 3: out = int16_t(int32_t(x) * y); break;
    case 4:
      if (y == 0) {
        Com_LogOnce(c, COM_LOG_DIV0, "command divides variable %d by 0", r->dest);
        // Division by zero has a defined result that depends only on the sign of the dividend: 1
        // for a negative one, otherwise -1.
        out = x < 0 ? 1 : -1;
      } else {
        out = int16_t(int32_t(x) / y);
      }
      break;
  }
  Com_SetCmdVar(c, r->dest, out);
  return float(out);
}

// Siblings are followed in the loop and children by recursion, which ends because
// ComTree_CheckBlob has refused cycles and shared nodes. Returned scores are ignored; nodes act
// through the shared selection and the command variables.
void walk(uint8_t* blob, tagNode* node) {
  stComInfo* c = comp.get();
  // Branch state of this sibling list: 0 nothing true yet, 1 true with its children still to be
  // walked, 2 taken. A true condition without the children flag stays at 1, so a following else-if
  // or else that has the flag runs its children untested. A new plain condition starts afresh.
  int cond = 0;
  for (; node; node = node->next.get()) {
    const uint8_t kind = node->kind;
    if (s_flagForceOp && kind == COM_NODE_OP) {
      // Not scored once an operation forced itself; its children are still walked.
    } else if (kind == COM_NODE_COND) {
      const auto* r = static_cast<const ComCondRec*>(node->rec.get());
      // An else-if or else after a taken or pending branch is not tested; c stays.
      if (cond == 0 || r->mode == 0) {
        cond = 1;
        if (r->mode != 2) cond = compare(c, r);
      }
    } else if (kind < 5) {
      // The kind test above keeps the index inside the five-entry table; nodes of other kinds are
      // not scored, but their children may still be walked.
      s_valueFunc[kind](blob, node, cond);
    }
    // The flag decides, not the child link: a true condition flagged with children ends its
    // chain even when the link names none.
    if (!(node->flags & COM_NODE_HAS_CHILDREN)) continue;
    if (kind != COM_NODE_COND) {
      walk(blob, node->child.get());
    } else if (cond == 1) {
      walk(blob, node->child.get());
      cond = 2;
    }
  }
}

_weapon_st* held_weapon(RkPlayerSt* m) { return RkCtrl_GetWeapon(m, m->weapon_sel[WEP_SEL_SELECTED]); }

// Class 3 (special) and class 6 (weapon arms) are never purged for want of ammunition.
bool purgeable_empty(const _weapon_st* w) {
  // A null weapon counts as not purgeable, so an empty hand causes no purge draw.
  return w && w->position != WEP_POS_INSIDE && w->position != WEP_POS_ARMS && w->ammo == 0;
}

void left_gun_draw(stComInfo* c, RkPlayerSt* m, uint8_t chance) {
  RkPartsLgunSt* lg = RkCtrl_GetPartsLgun(m);
  if (!lg || RkLgun_GetType(lg) != LGUN_LASER) return;
  const _weapon_st* w = RkLgun_GetWeaponData(lg);
  // A laser gun without weapon data counts as empty, like one with no ammunition left.
  if (w && w->ammo != 0) return;
  if (ps2_rand() % 100 < chance) c->flags |= COM_F_PURGE_LGUN;
}

void extension_draw(stComInfo* c, RkPlayerSt* m, uint8_t chance) {
  const RkPartsExtSt* e = RkCtrl_GetPartsExt(m);
  if (!e) return;
  const int k = e->kind;
  if (k != 2 && k != 3 && k != 4 && k != 12 && k != 16) return;
  // Drawn before the remaining uses are looked at, so the random sequence depends on the
  // extension's kind and not on how much is left.
  const int32_t r = ps2_rand();
  const RkPartsExtWorkSt* w = e->work.get();
  const int magazine = w ? w->magazine[0] : 0;
  if (e->uses_left > 0 || magazine > 0) return;
  // Reduces the draw to 0..99, dropping its low 14 bits as draw_below does, since 1638400 is 100 *
  // 16384.
  if ((r % 1638400) / 16384 < chance) c->flags |= COM_F_PURGE_EXT;
}

}  // namespace

// Indexed by node kind, so the order must match the COM_NODE values from root to command.
ComNodeFn* const s_valueFunc[5] = {value_root, value_op, value_wep, value_cond, value_cmd};

void Com_LogReset() { std::memset(s_logged, 0, sizeof s_logged); }

void Com_LogOnce(const stComInfo* com, int cause, const char* format, ...) {
  // The mask keeps the index in range only while COM_SLOTS is a power of two. A null com shares
  // the bits of slot 0.
  const int slot = com ? com->slot & (COM_SLOTS - 1) : 0;
  // Each cause needs its own bit in a 32-bit word, so cause numbers must stay below 32.
  if (s_logged[slot] & (1u << cause)) return;
  s_logged[slot] |= 1u << cause;
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  plat_log("com: slot %d: %s", slot, line);
}

// Works on the stored form, where links are node indices, so it must run before relocation turns
// them into pointers. It only reads the blob; the relocation and the walk rely on what it has
// proved and do no range checks of their own on links or record positions.
const char* ComTree_CheckBlob(const uint8_t* blob) {
  const ComTreeHead h = head_of(blob);
  const int n = h.node_count > 0 ? h.node_count : 0;
  const int64_t node_lo = h.node_ofs, node_hi = int64_t(h.node_ofs) + int64_t(n) * NODE_BYTES;
  if (n > 0 && (node_lo < HEAD_BYTES || node_lo % 4 != 0 || node_hi > COM_TREE_BYTES))
    return "node table outside the blob";
  if (!section_ok(h.op_ofs, int64_t(h.op_count) * REC_BYTES, node_lo, node_hi)) return "operation records outside the blob";
  if (!section_ok(h.wep_ofs, int64_t(h.wep_count) * REC_BYTES, node_lo, node_hi)) return "weapon records outside the blob";
  // Both manager arrays share one storage block, so their sizes are tested as a sum, not one by
  // one.
  if (int(h.op_count) * int(sizeof(stComOpMng)) + int(h.wep_count) * int(sizeof(stComWepMng)) > COM_MNG_BYTES)
    return "more records than manager storage";
  // Condition and command sections reach to the blob's end; their start must be a valid place.
  const bool small_ok[2] = {h.cond_ofs >= HEAD_BYTES && h.cond_ofs % 4 == 0 && h.cond_ofs <= COM_TREE_BYTES,
                            h.cmd_ofs >= HEAD_BYTES && h.cmd_ofs % 4 == 0 && h.cmd_ofs <= COM_TREE_BYTES};
  if (n == 0) return nullptr;
  // The bound on the node table's end also limits n to the size of this array.
  tagNode nodes[COM_TREE_BYTES / NODE_BYTES];
  std::memcpy(nodes, blob + h.node_ofs, size_t(n) * NODE_BYTES);
  for (int i = 0; i < n; ++i) {
    const tagNode& t = nodes[i];
    // Checked for every node, including those no link reaches, because relocation rewrites all of
    // them.
    if (t.next.addr >= uint32_t(n) || t.child.addr >= uint32_t(n)) return "link past the node count";
    int64_t lo = 0, hi = 0;
    switch (t.kind) {
      case COM_NODE_OP:
        if (t.index >= h.op_count) return "record index past its section";
        continue;
      case COM_NODE_WEP:
        if (t.index >= h.wep_count) return "record index past its section";
        continue;
      case COM_NODE_COND:
      case COM_NODE_CMD: {
        const bool cond = t.kind == COM_NODE_COND;
        if (!small_ok[cond ? 0 : 1]) return "record section outside the blob";
        // With a section at 400, index 5 covers bytes 480 to 496. These sections have no stored
        // count, so each record is tested by its own position.
        lo = int64_t(cond ? h.cond_ofs : h.cmd_ofs) + int64_t(t.index) * SMALL_REC_BYTES;
        hi = lo + SMALL_REC_BYTES;
        if (hi > COM_TREE_BYTES) return "record index past its section";
        if (hi > node_lo && lo < node_hi) return "record inside the node table";
        continue;
      }
      default:
        continue;
    }
  }
  // Every node is reached at most once from node 0: no cycle, no shared child.
  uint8_t seen[COM_TREE_BYTES / NODE_BYTES] = {};
  // A node pushes its child only on its first visit, so there are at most n pushes besides the
  // root and the stack cannot overflow.
  int stack[COM_TREE_BYTES / NODE_BYTES + 1];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    for (int i = stack[--top];;) {
      if (seen[i]) return "a node reached twice";
      seen[i] = 1;
      if (nodes[i].child.addr) stack[top++] = int(nodes[i].child.addr);
      i = int(nodes[i].next.addr);
      // Index 0 means "no link". Node 0 is the start of the walk, so no other node can name it as
      // a successor or child.
      if (i == 0) break;
    }
  }
  return nullptr;
}

// Must be given a blob that still holds indices. The check comes before any write, so a refused
// blob is left unchanged, and the null opmng then keeps ComTree_SelMainProc from walking it.
void ComTree_AnalyzeComTree(uint8_t* blob, stComInfo* com, stComData* data) {
  (void)data;
  s_logged[com->slot & (COM_SLOTS - 1)] = 0;
  com->op_num = 0;
  com->wep_num = 0;
  // Zeroing matters beyond tidiness: a weapon manager that is never bound keeps a null rec, which
  // value_wep takes as "no weapon".
  std::memset(com->storage, 0, sizeof com->storage);
  com->opmng = reinterpret_cast<stComOpMng*>(com->storage);
  com->wepmng = nullptr;
  if (const char* why = ComTree_CheckBlob(blob)) {
    Com_LogOnce(com, COM_LOG_TREE, "pilot tree refused: %s", why);
    com->opmng = nullptr;
    return;
  }
  const ComTreeHead h = head_of(blob);
  auto* nodes = reinterpret_cast<tagNode*>(blob + h.node_ofs);
  for (int i = 0; i < h.node_count; ++i) {
    tagNode& t = nodes[i];
    const uint32_t next = t.next.addr, child = t.child.addr;
    t.next = next ? &nodes[next] : nullptr;
    t.child = child ? &nodes[child] : nullptr;
    switch (t.kind) {
      case COM_NODE_OP: t.rec = blob + h.op_ofs + t.index * REC_BYTES; break;
      case COM_NODE_WEP: t.rec = blob + h.wep_ofs + t.index * REC_BYTES; break;
      case COM_NODE_COND: t.rec = blob + h.cond_ofs + t.index * SMALL_REC_BYTES; break;
      case COM_NODE_CMD: t.rec = blob + h.cmd_ofs + t.index * SMALL_REC_BYTES; break;
      default: break;
    }
  }
  stComOpMng* ops = com->opmng.get();
  for (int i = 0; i < h.op_count; ++i) {
    auto* rec = reinterpret_cast<stOpData*>(blob + h.op_ofs + i * REC_BYTES);
    if (!COMOP_InitManage(&ops[i], rec))
      Com_LogOnce(com, COM_LOG_OP_KIND, "operation %d of kind %d has no manager", i, rec->kind);
  }
  com->op_num = h.op_count;
  // The weapon managers start right after the last operation manager in the same storage.
  auto* weps = reinterpret_cast<stComWepMng*>(com->storage + h.op_count * sizeof(stComOpMng));
  com->wepmng = weps;
  if (RkPlayerSt* m = own_mech(com)) {
    const int slots = RkCtrl_GetWeaponNum(m);
    for (int i = 0; i < h.wep_count; ++i) {
      auto* rec = reinterpret_cast<stComWepData*>(blob + h.wep_ofs + i * REC_BYTES);
      // Each record takes the first weapon slot that fits. The search starts at slot 0 for every
      // record and slots are not reserved, so two records wanting the same class are bound to the
      // same slot.
      for (int s = 0; s < slots; ++s) {
        _weapon_st* w = RkCtrl_GetWeapon(m, s);
        if (!w) continue;
        int arm = 0;
        bool fits = false;
        switch (w->position) {
          case 0: fits = rec->want == 0; break;
          case 1: fits = rec->want == 2; break;
          case 2: fits = rec->want == 3; break;
          case 3: fits = rec->want == 4; break;
          case 4: fits = rec->want == 2; break;
          case 6:
            // Weapon arms accept two wanted classes, and the class itself is kept as the arm
            // number, 0 or 1.
            fits = rec->want == 0 || rec->want == 1;
            arm = rec->want;
            break;
          default: break;
        }
        if (!fits) continue;
        // klass is signed, so a disabled record reads as -1; without the cast it would never equal
        // 0xFF. A disabled record still ends the search at its first fitting slot and stays
        // unbound.
        if (uint8_t(rec->klass) != 0xFF) {
          weps[i].slot = uint8_t(s);
          if (!COM_InitWeapon(&weps[i], rec, w, arm)) weps[i].rec = nullptr;
        }
        break;
      }
    }
  }
  com->wep_num = h.wep_count;
}

// Order matters: reset, walk, operation change, weapon change, purge draws. An early return in the
// operation part also skips the weapon and purge parts for that frame.
void ComTree_SelMainProc(uint8_t* blob) {
  stComInfo* c = comp.get();
  // Starting at -1 lets an operation that scores 0 still be chosen, while an id of 0xFF afterwards
  // means none was offered.
  s_valueMaxOp = -1.0f;
  s_valueMaxWp = -100.0f;
  s_idSelOp = s_idSelWp = s_idEqeWp = 0xFF;
  s_typeArm = 0;
  s_pSelOpMng = nullptr;
  s_flagForceOp = 0;
  const ComTreeHead h = head_of(blob);
  if (h.node_count > 0 && c->opmng) walk(blob, reinterpret_cast<tagNode*>(blob + h.node_ofs));

  // The walk has already run here, so commands take effect even for a slot whose op_cur is
  // negative.
  if (c->op_cur < 0) return;
  RkPlayerSt* m = own_mech(c);
  if (m && m->action == COM_ACT_CANNON) g_NoMoveFlag = 1;
  stComOpMng* ops = c->opmng.get();
  stComOpMng* cur = c->op_cur < c->op_num && ops ? &ops[c->op_cur] : nullptr;
  const stOpData* cur_rec = cur ? cur->rec.get() : nullptr;

  // Keep rule: a running operation stays for its minimum duration unless it is stuck or another
  // one forced itself.
  if (s_valueMaxOp >= 0.0f && cur_rec && cur->frames < cur_rec->frames_min && c->stuck_frames <= 29) {
    s_idSelOp = uint8_t(c->op_cur);
    s_pSelOpMng = cur;
  }
  if (s_idSelOp == 0xFF) return;
  if (s_idSelOp == uint8_t(c->op_cur)) {
    if (cur) ++cur->frames;
  } else {
    // The old operation's end handler runs before the new one is asked. If select then returns 0,
    // the old operation remains current, its frame count goes on, and no weapon is chosen this
    // frame.
    if (cur && cur->end) cur->end(cur, cur->work);
    stComOpMng* nm = s_pSelOpMng.get();
    if (nm->select && !nm->select(nm, nm->rec.get(), nm->work)) {
      if (cur) ++cur->frames;
      return;
    }
    // The frame count restarts so that the minimum duration and the age fade are measured from
    // this change.
    nm->frames = 0;
    nm->step = 0;
    nm->fired = 0;
    c->op_cur = int8_t(s_idSelOp);
    c->stuck_frames = 0;
  }

  const uint8_t chance = c->data->purge_chance;
  bool changed_weapon = false;
  if (s_idSelWp != 0xFF && s_idEqeWp != 0xFF) {
    if (c->wep_cur >= 0 && c->wep_cur < c->wep_num && c->wep_slot >= 0 && c->wepmng) {
      const stComWepMng& w = c->wepmng.get()[c->wep_cur];
      const stComWepData* r = w.rec.get();
      // The weapon's own minimum duration. For a mech it holds only while the weapon in hand can
      // still fire: not emptied, with ammunition, and not an energy weapon during charging.
      bool keep = r && w.frames < r->frames_min;
      if (keep && m) {
        const _weapon_st* hw = held_weapon(m);
        keep = hw && hw->position != WEP_POS_EMPTIED && hw->ammo != 0 && !(energy_weapon(hw) && RkCtrl_IsCharging(m));
      }
      if (keep) {
        s_idSelWp = uint8_t(c->wep_slot);
        s_idEqeWp = uint8_t(c->wep_cur);
        s_typeArm = c->arm_type;
      }
    }
    c->wep_slot = int8_t(s_idSelWp);
    c->arm_type = s_typeArm;
    const int8_t prev_rec = c->wep_cur;
    c->wep_cur = int8_t(s_idEqeWp);
    if (m && c->wep_cur >= 0 && c->wep_cur < c->wep_num) {
      // Set whenever a valid weapon record was chosen, even if it is the same one as before; it
      // enables the extension draw at the end.
      changed_weapon = true;
      stComWepMng& w = c->wepmng.get()[c->wep_cur];
      const _weapon_st* sw = RkCtrl_GetWeapon(m, c->wep_slot);
      const bool arms = sw && sw->position == WEP_POS_ARMS;
      const uint8_t* sel = m->weapon_sel;
      if (sel[WEP_SEL_TARGET] == uint8_t(c->wep_slot) && prev_rec == c->wep_cur &&
          (!arms || sel[WEP_SEL_MODE] == c->arm_type)) {
        // Time counts only once the mech actually holds the requested weapon, and for weapon arms
        // also has the requested mode, so the change itself does not use up frames_min.
        if (sel[WEP_SEL_SELECTED] == uint8_t(c->wep_slot) && (!arms || sel[WEP_SEL_MODE] == sel[WEP_SEL_MODE_REQ]))
          ++w.frames;
      } else {
        // The button is pressed only if it was up on the previous frame, because holding it would
        // give no new press. Until the mech's target slot matches, this repeats on alternate
        // frames.
        if (!(c->prev_pad & COMPAD_CHANGE)) c->pad |= COMPAD_CHANGE;
        // The draw is made only when the weapon in hand is empty and purgeable. With a chance of
        // 25, a draw of 1230 leaves 30 and the weapon is kept.
        if (purgeable_empty(held_weapon(m)) && ps2_rand() % 100 < chance) c->flags |= COM_F_PURGE_HAND;
        w.frames = 0;
      }
    }
  } else if (m) {
    // With no weapon chosen by the walk, a change is tried at most once in 60 frames, and only to
    // get rid of an empty weapon when the slot to change to holds a part.
    if (FRAME % WEAPON_CHANGE_PERIOD == 0 && !(c->prev_pad & COMPAD_CHANGE) && c->wep_slot >= 0) {
      const _weapon_st* sw = RkCtrl_GetWeapon(m, c->wep_slot);
      if (sw && sw->part_id != 0 && purgeable_empty(held_weapon(m)) && ps2_rand() % 100 < chance) {
        c->pad |= COMPAD_CHANGE;
        c->flags |= COM_F_PURGE_HAND;
      }
    }
  }
  // These draws happen on one frame in 300, left gun before extension; swapping them would change
  // which random number each one gets.
  if (!m || FRAME % LGUN_PURGE_PERIOD != 0) return;
  left_gun_draw(c, m, chance);
  if (changed_weapon) extension_draw(c, m, chance);
}
