// The stage enemies: pool, set-up, per-type procedure table, fight loop and matrix pass.
#include "src/enemy/enemy.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "runtime/log/log.h"
#include "src/collision/hitbox.h"
#include "src/enemy/eneatk.h"
#include "src/enemy/enedamage.h"
#include "src/enemy/eneop.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/lib/cdvd.h"
#include "src/lib/dfvu0.h"
#include "src/lib/file.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"

// Routines this build does not carry: reaching one stops the program.
extern "C" {
[[noreturn]] void Ene003_Init();
[[noreturn]] void Ene005_Initial();
[[noreturn]] void Ene005_Dying();
[[noreturn]] void Ene009_Init();
[[noreturn]] void Ene009_Dying();
[[noreturn]] void Ene011_Init();
[[noreturn]] void Ene013_Initial();
[[noreturn]] void Ene014_Init();
[[noreturn]] void e013_dying();
[[noreturn]] void Ene015_Initial();
[[noreturn]] void e015_dying();
[[noreturn]] void Ene016_Init();
[[noreturn]] void e016_dying();
[[noreturn]] void Ene017_Init();
[[noreturn]] void Ene017_Dying();
[[noreturn]] void Ene018_Init();
[[noreturn]] void Ene019_Init();
[[noreturn]] void Ene021_Init();
[[noreturn]] void Ene023_Init();
[[noreturn]] void Ene030_Init();
[[noreturn]] void Ene035_Initial();
[[noreturn]] void e035_dying();
[[noreturn]] void Ene039_Init();
[[noreturn]] void Ene040_Init();
[[noreturn]] void Ene043_Init();
[[noreturn]] void Ene050_Init();
[[noreturn]] void Ene051_Init();
[[noreturn]] void Ene065_Init();
[[noreturn]] void Ene066_Init();
[[noreturn]] void Ene067_Init();
[[noreturn]] void Ene068_Init();
[[noreturn]] void Ene071_Init();
[[noreturn]] void Ene071_Dying();
[[noreturn]] void Ene072_Init();
[[noreturn]] void Ene073_Init();
[[noreturn]] void Ene074_Init();
[[noreturn]] void Ene075_Init();
[[noreturn]] void Ene080_Init();
[[noreturn]] void Ene081_Init();
[[noreturn]] void Ene082_Init();
[[noreturn]] void Ene083_Init();
[[noreturn]] void Ene084_Init();
[[noreturn]] void Ene085_Init();
[[noreturn]] void Ene086_Init();
[[noreturn]] void Ene092_Initial();
[[noreturn]] void Ene095_Init();
[[noreturn]] void Ene099_Init();
[[noreturn]] void Ene101_Init();
[[noreturn]] void Ene101_Dying();
[[noreturn]] void Ene121_Initial();
[[noreturn]] void e121_dead();
[[noreturn]] void Ene125_Initial();
[[noreturn]] void Ene126_Initial();
[[noreturn]] void e005_think();
[[noreturn]] void e015_think();
[[noreturn]] void e035_think();
[[noreturn]] void DFene_ChkRingout();
}

// The pool runs from ENEMY_New to ENEMY_AllEnemyInit: the first makes the records, the second
// fills them and sets EnemyNum. Until then EnemyNum can differ from the number of records, which
// is kept in s_poolNum.
gptr<EnemySt> Enemy = nullptr;
gptr<EneVtxSt> ene_vtx = nullptr;
int32_t EnemyNum = 0;
gptr<EnemySt> _EnemyTop = nullptr, _EnemyLast = nullptr;
gptr<StModel> _ModelTop = nullptr;
// Enemies listed by the last DF_FIGHT_FightProc, in pool order; DF_FIGHT_UpdateAllEnemyMatrix
// walks this list instead of the pool. The 256 places match MAX_ENEMIES, so one entry per enemy
// cannot overflow it.
gptr<EnemySt> CurFrameEnemy[256];
int32_t CurFrameEnemyNum = 0;
// Maps an id to its slot in the table below; -1 means the id has not been read yet, so the map
// must be filled with -1 before load_shared uses it.
int8_t s_EneID2EneDataID[ENE_ID_MAP];
gptr<EnemyDataSt> s_pEnemyData[ENE_DATA_IDS];
int8_t s_EneID2EneLogicID[ENE_ID_MAP];
gptr<EnemyLogicSt> s_pEnemyLogic[ENE_DATA_IDS];
// Destroyed enemies per placement group, 0 to 31, each count stopping at 255.
uint8_t EneGrpDestroyCnt[32];
int32_t ENE_mis_reload = 0;
// The candidate list of the last scan and the scan weights (the scan lives with the weapons).
EneLockEntry lock_buf[ENE_LOCK_BUF];
int32_t lock_num = 0;
float cmp_val_angx = 1.0f, cmp_val_angy = 1.0f, cmp_val_dist = 1.0f, cmp_val_prev = 0.5f;

// Point selectors passed to Model_GetDiscernVertex. The order matters: an entry's place here is
// the index p that DFene_GetOBJCMAT takes.
const uint8_t s_ene_vtx_r[ENE_VTX_NUM] = {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 67, 68,
                                          69, 70, 61, 60, 72, 73, 74, 75, 63, 64, 65, 66};

namespace {
// Gives an argument-less routine the signature of an enemy procedure, so it can sit in the
// procedure table or in EnemySt::think.
template <void (*F)()>
void unported(EnemySt*, StModel*) {
  F();
}
#define U(f) unported<f>
// Pairs each type with its first procedure and its dying procedure. Types may share one, as 13, 14
// and 21 share e013_dying. A type not listed gets two nulls, and DF_EnemyProc then skips the
// procedure call.
constexpr EneProcTabSt tab_of(int type) {
  switch (type) {
    case 1: return {Ene001_Initial, nullptr};
    case 3: return {U(Ene003_Init), nullptr};
    case 4: return {Ene004_Init, Ene004_Dying};
    case 5: return {U(Ene005_Initial), U(Ene005_Dying)};
    case 9: return {U(Ene009_Init), U(Ene009_Dying)};
    case 11: return {U(Ene011_Init), nullptr};
    case 13: return {U(Ene013_Initial), U(e013_dying)};
    case 14: return {U(Ene014_Init), U(e013_dying)};
    case 15: return {U(Ene015_Initial), U(e015_dying)};
    case 16: return {U(Ene016_Init), U(e016_dying)};
    case 17: return {U(Ene017_Init), U(Ene017_Dying)};
    case 18: return {U(Ene018_Init), nullptr};
    case 19: return {U(Ene019_Init), nullptr};
    case 21: return {U(Ene021_Init), U(e013_dying)};
    case 23: return {U(Ene023_Init), nullptr};
    case 30: return {U(Ene030_Init), nullptr};
    case 35: return {U(Ene035_Initial), U(e035_dying)};
    case 39: return {U(Ene039_Init), nullptr};
    case 40: return {U(Ene040_Init), nullptr};
    case 43: return {U(Ene043_Init), nullptr};
    case 50: return {U(Ene050_Init), nullptr};
    case 51: return {U(Ene051_Init), nullptr};
    case 53: return {Ene053_Init, nullptr};
    case 65: return {U(Ene065_Init), nullptr};
    case 66: return {U(Ene066_Init), nullptr};
    case 67: return {U(Ene067_Init), nullptr};
    case 68: return {U(Ene068_Init), nullptr};
    case 71: return {U(Ene071_Init), U(Ene071_Dying)};
    case 72: return {U(Ene072_Init), nullptr};
    case 73: return {U(Ene073_Init), nullptr};
    case 74: return {U(Ene074_Init), nullptr};
    case 75: return {U(Ene075_Init), nullptr};
    case 80: return {U(Ene080_Init), nullptr};
    case 81: return {U(Ene081_Init), nullptr};
    case 82: return {U(Ene082_Init), nullptr};
    case 83: return {U(Ene083_Init), nullptr};
    case 84: return {U(Ene084_Init), nullptr};
    case 85: return {U(Ene085_Init), nullptr};
    case 86: return {U(Ene086_Init), nullptr};
    case 92: return {U(Ene092_Initial), nullptr};
    case 93: return {Ene093_Initial, nullptr};
    case 95: return {U(Ene095_Init), nullptr};
    case 99: return {U(Ene099_Init), nullptr};
    case 101: return {U(Ene101_Init), U(Ene101_Dying)};
    case 120: return {Ene120_Initial, nullptr};
    case 121: return {U(Ene121_Initial), U(e121_dead)};
    case 125: return {U(Ene125_Initial), nullptr};
    case 126: return {U(Ene126_Initial), nullptr};
    default: return {nullptr, nullptr};
  }
}
// Runs tab_of for every type at compile time, so DF_ProcTab needs no start-up code to fill it.
constexpr auto make_tab() {
  struct Tab {
    EneProcTabSt t[ENE_TYPES];
  } out{};
  for (int i = 0; i < ENE_TYPES; ++i) out.t[i] = tab_of(i);
  return out;
}
constexpr auto k_tab = make_tab();

// Base fall values per enemy, scaled in set_up_one by the type's gravity factor. Height grows
// downwards: the sweep in DF_FIGHT_FightProc treats a larger pos[1] as lower.
constexpr float GRAVITY = 0.042f, MAX_FALL = 1.74f;
// The gone bits 0x7 include the hidden bit 0x4, so an enemy marked gone also counts as hidden
// wherever that bit is tested.
constexpr uint16_t MODEL_CHR_HIDDEN = 0x4, MODEL_CHR_GONE_BITS = 0x7, MODEL_FALL_FLAG = 0x80;
constexpr uint16_t MODEL_FLAG_BYTE2_BIT1 = 0x2, MODEL_FLAG_BYTE3_BIT1 = 0x200;
constexpr uint16_t TEAM_NOT_TARGET = 0x1;
constexpr int MAX_ENEMIES = 256;

// Records handed out when an id has no slot or its region is full: zero-filled, type 0.
alignas(16) EnemyDataSt s_noData;
alignas(16) EnemyLogicSt s_noLogic;
// The records ENEMY_New made room for.
int32_t s_poolNum = 0;

ArraySt* placement_of(const StModel* m) { return static_cast<ArraySt*>(m->placement.get()); }
// The offset counts from the start of ArraySt, not from rest, so it must lie at or beyond the
// start of rest.
uint8_t chr_byte(const ArraySt* e, int offset) { return e->rest[offset - offsetof(ArraySt, rest)]; }

// Reads `bytes` of game file `file` into a zero-filled record; a missing or short file leaves it
// zero-filled with a line.
void read_record(int file, void* rec, int bytes, const char* what) {
  // Cleared before any check, so each early return leaves a zeroed record rather than whatever the
  // allocation held.
  std::memset(rec, 0, size_t(bytes));
  const int real = Cdvd_GetSizeByte(file);
  // A file longer than the record is accepted and only its first bytes are used. The read goes
  // through the shared buffer g_pbufRead, so anything kept there is overwritten.
  if (real < bytes || !g_pbufRead || !File_ReadFit(file, g_pbufRead, MEMM_READ_SIZE, 1)) {
    plat_log("enemy: %s file %d %s: zero-filled", what, file, real < 0 ? "missing" : real < bytes ? "short" : "unread");
    return;
  }
  std::memcpy(rec, g_pbufRead, size_t(bytes));
}

// The record of id for the map and table given; the first time an id is seen it is read.
template <class T>
T* load_shared(int id, int8_t* map, gptr<T>* table, int* used, int file, T* none, const char* what) {
  // Enemies with the same id share one record, so a change made through one enemy's pointer shows
  // in all of them.
  if (map[id] >= 0) return table[map[id]].get();
  // The fallback record is not entered in the map, so a later enemy with the same id comes through
  // here again and logs again. It is cleared on each use because all failed ids share it.
  if (*used >= ENE_DATA_IDS) {
    plat_log("enemy: no slot for %s id %d (16 in use): zero-filled", what, id);
    std::memset(static_cast<void*>(none), 0, sizeof *none);
    return none;
  }
  auto* rec = static_cast<T*>(Memm_Alloc(1, int(sizeof(T)), 16));
  if (!rec) {
    plat_log("enemy: no room for %s id %d: zero-filled", what, id);
    std::memset(static_cast<void*>(none), 0, sizeof *none);
    return none;
  }
  read_record(file + id, rec, int(sizeof(T)), what);
  // The map is written only after the allocation succeeded, so a slot number in it always has a
  // record behind it.
  map[id] = int8_t(*used);
  table[*used] = rec;
  ++*used;
  return rec;
}

// True for any nonzero halt value, while the matrix pass tests for exactly 1.
bool halted() { return g_sortie.ctrl && g_sortie.ctrl->halt != 0; }

// Enemies the frame walks: the stage's count, never past the records made or set up.
int walk_count() {
  // With nChr 12, EnemyNum 10 and 10 records made, 10 enemies are walked. Without a pool the
  // result is 0.
  int n = std::min<int>(StgInfo.nChr, EnemyNum);
  n = std::min(n, s_poolNum);
  return Enemy ? std::min(n, MAX_ENEMIES) : 0;
}

// Must run before the first Anim_SetAnim in set_up_one, because a part needs its group bit for a
// whole-model motion to reach it.
void part_defaults(StModel* m) {
  ObjectSt* o = m->objects.get();
  for (int i = 0; o && i < m->obj_num; ++i) {
    o[i].stopped = 0;
    o[i].motion = 0xFF;
    o[i].blend_factor = 0.0f;
    o[i].frame_count = 0;
    o[i].frame_step = 1;
    o[i].blend_curve = 2;
    // Group 0: the whole-model motion changes (state and direction motions) play on every part; the
    // loader leaves a character's parts in no group, where no change would reach them.
    o[i].group_bits = 1;
    o[i].frame = 0;
  }
}

// Fills the enemy's row of ene_vtx with one matrix per selector. Each entry is cleared first, so a
// selector the model does not have leaves a zero matrix and no part.
void connection_points(int index, StModel* m) {
  EneVtxSt* v = &ene_vtx[index * ENE_VTX_NUM];
  for (int n = 0; n < ENE_VTX_NUM; ++n) {
    std::memset(static_cast<void*>(&v[n]), 0, sizeof v[n]);
    alignas(16) float pos[4] = {0, 0, 0, 1}, normal[4] = {0, 0, 0, 0};
    const int part = Model_GetDiscernVertex(m, pos, normal, float(s_ene_vtx_r[n]), 0.0f, 0.0f);
    if (part < 0 || part >= m->obj_num || !m->objects) continue;
    // The matrix's z axis points against the surface normal, into the model.
    const float z[4] = {-normal[0], -normal[1], -normal[2], 0.0f};
    Zvec2Matrix(v[n].m, z);
    // The translation row is written after Zvec2Matrix, which is given only the direction.
    v[n].m[3][0] = pos[0], v[n].m[3][1] = pos[1], v[n].m[3][2] = pos[2], v[n].m[3][3] = 1.0f;
    v[n].part = m->objects[part].mtx;
  }
}

// Rebuilds one enemy from its type data, logic and placement. data and logic must already be
// assigned; the procedure is left null for ENEMY_AllEnemyInit to set.
void set_up_one(EnemySt* e, StModel* m, int index) {
  const gptr<EnemyDataSt> data = e->data;
  const gptr<EnemyLogicSt> logic = e->logic;
  const gptr<void> route = e->route_marker;
  // The whole record is wiped, so the three pointers that must survive are saved above and put
  // back below.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->data = data, e->logic = logic, e->route_marker = route;
  const EnemyDataSt* d = data.get();
  const ArraySt* pl = placement_of(m);
  m->msg_ctx = e;
  const int st = pl ? chr_byte(pl, ARRAY_CHR_STATE) : 0;
  if (st > 5) plat_log("enemy: %d: initial state byte %d: state 2", index, st);
  // Placement bytes 1 to 5 become states 0 to 4; 0 and anything above 5 give state 2. A byte of 4
  // thus selects state 3.
  e->logic_state = int8_t(st == 0 || st > 5 ? 2 : st - 1);
  m->radius = d->radius * m->scale[0];
  m->height = d->height * m->scale[1];
  if (pl) {
    std::memcpy(m->pos, pl->pos, 16);
    std::memcpy(m->rot, pl->rot, 16);
    std::memcpy(m->scale, pl->scale, 16);
  }
  m->scale[3] = 0.0f;
  m->floor_model = HitBoxLineDecideParent(m->pos, 5, nullptr);
  m->hit_state = 0xFF;
  m->squad = pl ? chr_byte(pl, ARRAY_CHR_SQUAD) : 0;
  // A model whose low three team bits are set keeps them and takes only the higher hit flags: team
  // 1 with flags 0x12 gives 0x11. Otherwise the flags are used whole, with bit 1 added when bit 0
  // is clear: 0x10 gives 0x12, 0x11 stays 0x11.
  if (m->team & 7)
    m->team = uint16_t(m->team | (d->hit_flags & ~7u));
  else
    m->team = uint16_t(d->hit_flags | ((d->hit_flags & 1) ? 0 : 2));
  if (d->flags & EDATA_F_FLAG_BYTE3) m->disp_flags |= MODEL_FLAG_BYTE3_BIT1;
  if (d->flags & EDATA_F_FLAG_BYTE2) m->disp_flags |= MODEL_FLAG_BYTE2_BIT1;
  part_defaults(m);
  m->hit_link[0] = m->hit_link[1] = gptr<void>::from_addr(0xFFFFFFFFu);

  e->enabled = 1;
  e->life = 0;
  e->voice[0] = e->voice[1] = e->voice[2] = ENE_VOICE_NONE;
  // The type indexes DF_ProcTab, so one out of range falls back to 0, which has no procedures.
  e->type = d->type < ENE_TYPES ? d->type : 0;
  e->index = uint8_t(index);
  e->model = m;
  e->gravity = GRAVITY;
  e->max_fall = MAX_FALL;
  // The factor is an addition to 1, applied to both values: 0.5 gives gravity 0.063 and a fall
  // limit of 2.61. Zero leaves the base values.
  if (d->gravity_factor != 0.0f) {
    e->gravity *= 1.0f + d->gravity_factor;
    e->max_fall *= 1.0f + d->gravity_factor;
  }
  e->ctrl = ENE_CTRL_RUN | ENE_CTRL_THINK;
  // The sense is reversed here: the data bit grants gravity, while the control bit takes it away.
  if (!(d->flags & EDATA_F_GRAVITY)) e->ctrl |= ENE_CTRL_NO_GRAVITY;
  if (d->flags & EDATA_F_NO_STUN) e->ctrl |= ENE_CTRL_NO_STUN;
  if (d->flags & EDATA_F_NO_BURN) e->ctrl |= ENE_CTRL_NO_BURN;
  if (d->flags & EDATA_F_NO_ALERT) e->state |= ENE_STATE_NO_ALERT;
  if (!(d->flags & EDATA_F_MODEL_FLAG)) e->state |= ENE_STATE_MODEL_FLAG;
  e->falling = DFene_Falling;
  e->anim = DFene_AnimUpdate;
  e->matrix = DFene_UpdateMatrix;
  e->proc = nullptr;
  std::memcpy(e->local_pos, m->pos, 16);
  std::memcpy(e->frame_start, m->pos, 16);
  // The heading is half a turn away from the model's own yaw.
  e->heading = add_angf(m->rot[1], CALC_PI);
  if (Array) std::memcpy(e->alert_region, reinterpret_cast<const uint8_t*>(Array) + STG_ENEMY_REGION, 16);
  // Needs logic and logic_state set above; DFene_LogicState returns null without them.
  const EnemyLogicStateSt* ls = DFene_LogicState(e);
  e->think_param = ls ? ls->think_param : 0.0f;
  e->self_ids[0] = e->self_ids[1] = uint16_t(index);
  // Armour is clamped to 16 bits instead of wrapping: 70000 gives 65535 and a negative value gives
  // 0.
  e->hp = uint16_t(d->armour > 65535 ? 65535 : d->armour < 0 ? 0 : d->armour);
  e->damage_class = d->damage_class;
  // Energy is held in eighths of a capacity unit, the same scale as the cost of 8: a capacity of
  // 100 is stored as 800.
  e->boost_energy = int16_t(d->boost_capacity * 8);
  e->boost_cost = (d->flags & EDATA_F_UNLIMITED_BOOST) ? 0 : 8;
  e->op_duration = 20;

  Anim_SetAnim(m, 0, 0);
  // A type without a falling step gets the model's fall flag fixed here instead: cleared when
  // ENE_STATE_MODEL_FLAG is set, raised otherwise.
  if (d->flags & EDATA_F_NO_FALLING) e->falling = nullptr;
  if (e->falling) {
    e->falling.get()(e, m);
  } else if (e->state & ENE_STATE_MODEL_FLAG) {
    m->disp_flags &= uint16_t(~MODEL_FALL_FLAG);
  } else {
    m->disp_flags |= MODEL_FALL_FLAG;
  }
  if (e->anim) e->anim.get()(m);
  e->state |= ENE_STATE_SET_UP;
  e->designated_chance = 100;
  e->keep_distance = -1.0f;
  connection_points(index, m);
}
}  // namespace

// Sixteen groups of eight spell out types 0 to 127. If ENE_TYPES changes, these rows must change
// with it, as rows left out would be null.
const EneProcTabSt DF_ProcTab[ENE_TYPES] = {
#define ROW(i) k_tab.t[i]
#define ROW8(i) ROW(i), ROW(i + 1), ROW(i + 2), ROW(i + 3), ROW(i + 4), ROW(i + 5), ROW(i + 6), ROW(i + 7)
    ROW8(0),  ROW8(8),  ROW8(16), ROW8(24), ROW8(32),  ROW8(40),  ROW8(48),  ROW8(56),
    ROW8(64), ROW8(72), ROW8(80), ROW8(88), ROW8(96), ROW8(104), ROW8(112), ROW8(120),
#undef ROW8
#undef ROW
};
#undef U

// Drops the pointers without freeing the memory behind them, and puts the id maps back to -1 so
// nothing from an earlier stage is found again.
void Enemy_Reset() {
  Enemy = nullptr;
  ene_vtx = nullptr;
  EnemyNum = 0;
  s_poolNum = 0;
  _EnemyTop = _EnemyLast = nullptr;
  _ModelTop = nullptr;
  CurFrameEnemyNum = 0;
  std::memset(s_EneID2EneDataID, -1, sizeof s_EneID2EneDataID);
  std::memset(s_EneID2EneLogicID, -1, sizeof s_EneID2EneLogicID);
  for (auto& p : s_pEnemyData) p = nullptr;
  for (auto& p : s_pEnemyLogic) p = nullptr;
  for (auto& p : CurFrameEnemy) p = nullptr;
  std::memset(EneGrpDestroyCnt, 0, sizeof EneGrpDestroyCnt);
  ENE_mis_reload = 0;
  lock_num = 0;
  s_JConTabNum = 0;
  s_pJConTab = nullptr;
  DFene_HitPassInit();
}

// Must come before ENEMY_AllEnemyInit, which trims its count to the records made here.
void ENEMY_New(int count) {
  if (count <= 0) {
    Enemy = nullptr;
    ene_vtx = nullptr;
    s_poolNum = 0;
    return;
  }
  Enemy = static_cast<EnemySt*>(Memm_Alloc(1, count * int(sizeof(EnemySt)), 16));
  ene_vtx = static_cast<EneVtxSt*>(Memm_Alloc(1, count * ENE_VTX_NUM * int(sizeof(EneVtxSt)), 128));
  // Both blocks or neither: a pool without its connection points is dropped too, and s_poolNum
  // becomes 0.
  if (!Enemy || !ene_vtx) {
    plat_log("enemy: no room for %d enemies", count);
    Enemy = nullptr;
    ene_vtx = nullptr;
  }
  s_poolNum = Enemy ? count : 0;
}

// Works in passes over all enemies: type data, then logic, then set-up, then the first procedure.
// Each pass relies on the one before being complete.
void ENEMY_AllEnemyInit(int count, EnemySt* enemies, StModel* models) {
  // The records ENEMY_New made are all there is.
  if (count < 0 || !enemies || !models) count = 0;
  if (enemies == Enemy.get() && count > s_poolNum) {
    plat_log("enemy: %d enemies placed, %d records made", count, s_poolNum);
    count = s_poolNum;
  }
  // Keeps the index within the uint8_t that EnemySt stores and the list within CurFrameEnemy.
  if (count > MAX_ENEMIES) count = MAX_ENEMIES;
  EnemyNum = count;
  DFene_HitPassInit();
  _EnemyTop = count ? enemies : nullptr;
  _EnemyLast = count ? &enemies[count - 1] : nullptr;
  _ModelTop = models;
  // The maps are emptied on each call, so ids are read afresh into new records.
  std::memset(s_EneID2EneDataID, -1, sizeof s_EneID2EneDataID);
  std::memset(s_EneID2EneLogicID, -1, sizeof s_EneID2EneLogicID);
  for (auto& p : s_pEnemyData) p = nullptr;
  for (auto& p : s_pEnemyLogic) p = nullptr;
  int dataUsed = 0, logicUsed = 0;
  for (int i = 0; i < count; ++i) {
    const ArraySt* pl = placement_of(&models[i]);
    const int id = pl ? chr_byte(pl, ARRAY_CHR_DATA_ID) : 0;
    enemies[i].data = load_shared<EnemyDataSt>(id, s_EneID2EneDataID, s_pEnemyData, &dataUsed, EDATA_TYPE_FILE,
                                               &s_noData, "type-data");
  }
  // A separate pass after the data, because the logic id comes from the type data and not from the
  // placement.
  for (int i = 0; i < count; ++i)
    enemies[i].logic = load_shared<EnemyLogicSt>(enemies[i].data->logic_id, s_EneID2EneLogicID, s_pEnemyLogic,
                                                 &logicUsed, EDATA_LOGIC_FILE, &s_noLogic, "logic");
  Edata_ReadJconData();
  // Every enemy is set up before any first procedure runs, so a procedure that looks at another
  // enemy finds a filled record.
  for (int i = 0; i < count; ++i) set_up_one(&enemies[i], &models[i], i);
  const int difficulty = s_sortie.difficulty;
  for (int i = 0; i < count; ++i) {
    EnemySt* e = &enemies[i];
    StModel* m = e->model;
    const EnemyDataSt* d = e->data;
    const ArraySt* pl = placement_of(m);
    e->ecm_strength = d->ecm_strength;
    e->ecm_resistance = d->ecm_resistance;
    e->ecm_source = 0;
    // A placement side of 0, or no placement, means side 2.
    e->ecm_side = pl && chr_byte(pl, ARRAY_CHR_ECM_SIDE) ? chr_byte(pl, ARRAY_CHR_ECM_SIDE) : 2;
    EneCtrl_RegistECM(e);
    ene_operation_init(e);
    const EnemyLogicStateSt* ls = DFene_LogicState(e);
    const int skill = ls ? ls->skill : 0;
    e->precision = int16_t(EneLgic_GetFakePrec(skill, difficulty));
    e->frequency = int16_t(EneLgic_GetFakeFreq(skill, difficulty));
    // set_up_one cleared the life flags, so an enemy seen dead here was marked by a call made
    // since then.
    if (e->life & ENE_LIFE_DEAD) continue;
    e->proc = DF_ProcTab[e->type].init;
    e->proc_frames = 0;
    // The first procedure runs once during set-up and stays current: unless it hands over through
    // DFene_SetFunc or by setting proc, DF_EnemyProc runs it again on the next step.
    if (e->proc) e->proc.get()(e, m);
  }
  DF_EINFO_Init();
}

EnemySt* DFene_GetEnemy(int n) { return Enemy && n >= 0 && n < EnemyNum ? &Enemy[n] : nullptr; }

// The row of enemy n starts at n * ENE_VTX_NUM; null for either index out of range.
EneVtxSt* DFene_GetOBJCMAT(int n, int p) {
  if (!ene_vtx || p < 0 || p >= ENE_VTX_NUM || n < 0 || n >= EnemyNum) return nullptr;
  return &ene_vtx[n * ENE_VTX_NUM + p];
}

// Null when there is no logic or the state is out of range, so callers supply their own defaults.
EnemyLogicStateSt* DFene_LogicState(EnemySt* e) {
  if (!e || !e->logic || e->logic_state < 0 || e->logic_state >= ENEMY_LOGIC_STATES) return nullptr;
  return &e->logic->state[e->logic_state];
}

// Setting the current procedure again returns 0 and leaves proc_frames running; only a real change
// restarts the count and returns 1.
int DFene_SetFunc(EnemySt* e, EnemyProcFn* proc) {
  if (e->proc.get() == proc) return 0;
  e->proc = proc;
  e->proc_frames = 0;
  return 1;
}

void ene_set_think(EnemySt* e) {
  const EnemyLogicStateSt* ls = DFene_LogicState(e);
  const int kind = ls ? ls->think : 0;
  switch (kind) {
    case 1: e->think = e001_think; break;
    case 5: e->think = unported<e005_think>; break;
    case 15: e->think = unported<e015_think>; break;
    case 35: e->think = unported<e035_think>; break;
    case 127: e->think = EneSq_Think; break;
    default: e->think = e120_think; break;
  }
  // Bits 1 to 3 take the low three bits of the mode and the others are kept: mode 5 stores 0xA.
  // With no logic state they become 0, and the thinker is e120_think.
  e->think_flags = uint16_t((e->think_flags & ~0xEu) | ((ls ? ls->mode & 7u : 0u) << 1));
  e->op_scratch[0] = e->op_scratch[1] = 0;
}

void Enemy_AllEnemyThinkOnOff(int on) {
  for (int i = 0; Enemy && i < EnemyNum; ++i) {
    // Only bit 0 counts, so a value of 2 switches thinking off.
    if (on & 1)
      Enemy[i].ctrl |= ENE_CTRL_THINK;
    else
      Enemy[i].ctrl &= uint8_t(~ENE_CTRL_THINK);
  }
}

// One step of one enemy. The procedure runs first, then the ECM, burn and heat steps, then falling
// and animation, and the death check comes after them all.
void DF_EnemyProc(EnemySt* e, StModel* m) {
  EnemyProcFn* const remembered = e->proc.get();
  // A request to show the model is served once, at the start of the next step, and then cleared.
  if (e->ctrl & ENE_CTRL_SHOW) {
    m->disp_flags &= uint16_t(~MODEL_CHR_HIDDEN);
    e->ctrl &= uint8_t(~ENE_CTRL_SHOW);
  }
  // Taken before the procedure can move the model, so it holds the position the step began from.
  std::memcpy(e->frame_start, m->pos, 16);
  if ((e->ctrl & ENE_CTRL_RUN) && e->proc) e->proc.get()(e, m);
  DFene_EcmProc(e, m);
  if (e->burning) {
    // Counted down before the call, so with burning at 3 DFene_BurnProc sees 2, 1 and 0 on three
    // steps.
    --e->burning;
    DFene_BurnProc(e, m);
  }
  DFene_HeatProc(e, m);
  if (e->falling)
    e->falling.get()(e, m);
  else
    m->floor_height = FLT_MAX;
  if ((e->ctrl & ENE_CTRL_RUN) && e->anim) e->anim.get()(m);
  // Skipped when the procedure changed during this step, so a new one set by DFene_SetFunc sees 0
  // on its first run. The count stops at ENE_PROC_FRAMES_MAX instead of wrapping.
  if (e->proc.get() == remembered && e->proc_frames < ENE_PROC_FRAMES_MAX) ++e->proc_frames;
  DFene_DeathProc(e, m);
  if (e->data && (e->data->flags & EDATA_F_RINGOUT)) DFene_ChkRingout();
  // Cleared after DFene_HeatProc has run, so one step's input does not carry over to the next.
  e->heat_input = 0;
}

void DF_FIGHT_FightProc() {
  DFene_DecMisReload();
  // Emptied before the halt check, so a halted frame leaves no enemies for the matrix pass. The
  // reload countdown above still runs while halted.
  CurFrameEnemyNum = 0;
  if (halted()) return;
  const int n = walk_count();
  for (int i = 0; i < n; ++i) {
    EnemySt* e = &Enemy[i];
    StModel* m = e->model;
    if (!m) continue;
    m->floor_height = FLT_MAX;
    if (e->life & ENE_LIFE_DEAD) continue;
    const StModel* parent = m->floor_model.get();
    // An enemy is inactive while the model it stands on is hidden; with no such model it is
    // active.
    m->active = parent && (parent->disp_flags & MODEL_CHR_HIDDEN) ? 0 : 1;
    if (!m->active) {
      DFene_SEStop(e, -1);
      // An inactive enemy still gets its step if its model has the byte 3 flag or it is dying, so
      // a death under way can finish.
      if (!(m->disp_flags & MODEL_FLAG_BYTE3_BIT1) && !(e->life & ENE_LIFE_DYING)) continue;
    }
    if (!e->enabled) continue;
    // A frozen enemy misses its step but is still listed, so its matrix keeps being rebuilt. One
    // that dies in this step is listed for this frame as well.
    if (!(e->life & ENE_LIFE_FROZEN)) DF_EnemyProc(e, m);
    CurFrameEnemy[CurFrameEnemyNum++] = e;
    if (e->life & ENE_LIFE_DEAD) m->disp_flags |= MODEL_CHR_GONE_BITS;
  }
  // The fall sweep below runs only on frames divisible by ENE_SWEEP_FRAMES.
  if (FRAME % ENE_SWEEP_FRAMES != 0 || n == 0 || !Array) return;
  float limit;
  std::memcpy(&limit, reinterpret_cast<const uint8_t*>(Array) + STG_ENEMY_FALL_LIMIT, 4);
  for (int i = 0; i < n; ++i) {
    EnemySt* e = &Enemy[i];
    StModel* m = e->model;
    // Dead or hidden enemies are passed over, so none is counted off twice here. The active flag
    // is not tested, so inactive enemies are swept too.
    if (!m || (e->life & ENE_LIFE_DEAD) || (m->disp_flags & MODEL_CHR_HIDDEN) || !(m->pos[1] > limit)) continue;
    e->life |= ENE_LIFE_DEAD;
    m->disp_flags |= MODEL_CHR_GONE_BITS;
    // Lowers the same mission value 7 that EINFO_SetEnemyCountToSINFO fills, which leaves out
    // enemies with this team bit.
    if (!(m->team & TEAM_NOT_TARGET)) Info_DecData(INFO_MISSION, 7, 0);
  }
}

void DF_FIGHT_UpdateAllEnemyMatrix() {
  if (g_sortie.ctrl && g_sortie.ctrl->halt == 1) return;
  for (int i = 0; i < CurFrameEnemyNum; ++i) {
    EnemySt* e = CurFrameEnemy[i];
    if (e && e->matrix) e->matrix.get()(e->model);
  }
}

// Splits the enemies by the not-target team bit; one without a model goes to the second count.
// Each count is written twice, to 2 and 6 and to 3 and 7, and the fall sweep lowers only 7.
void EINFO_SetEnemyCountToSINFO() {
  int t = 0, m = 0;
  for (int i = 0; Enemy && i < EnemyNum; ++i) {
    const StModel* model = Enemy[i].model;
    if (model && (model->team & TEAM_NOT_TARGET))
      ++t;
    else
      ++m;
  }
  Info_SetData(INFO_MISSION, 2, 0, 0, t);
  Info_SetData(INFO_MISSION, 3, 0, 0, m);
  Info_SetData(INFO_MISSION, 6, 0, 0, t);
  Info_SetData(INFO_MISSION, 7, 0, 0, m);
}

void DF_EINFO_Init() { std::memset(EneGrpDestroyCnt, 0, sizeof EneGrpDestroyCnt); }

void DF_EINFO_GrpDestroyCnt(EnemySt* e) {
  const ArraySt* pl = e && e->model ? placement_of(e->model) : nullptr;
  // No enemy, model or placement gives 32, which the next check rejects like any group outside the
  // table.
  const int group = pl ? chr_byte(pl, ARRAY_CHR_GROUP) : 32;
  if (group >= 32) return;
  if (EneGrpDestroyCnt[group] < 255) ++EneGrpDestroyCnt[group];
}

void DFene_DecMisReload() {
  if (ENE_mis_reload > 0) --ENE_mis_reload;
}
