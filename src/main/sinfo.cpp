// Stage statistics. Rows, kinds and positions come from stage events (disc data): every index is
// checked, and one outside its table reads -1 (0 for a destroyed count) and writes nothing.
#include "src/main/sinfo.h"

#include <climits>
#include <cstring>

#include "src/com/com.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"

extern "C" [[noreturn]] void DF_EINFO_IsEneArriveDmy();

// These maps turn an event's kind into a column of the type's counter rows. A -1 marks a kind that
// has no column and is answered by special() instead.
const int16_t s_InfoToDataPlayer[24] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                        12, 13, 14, 15, 16, 17, -1, -1, -1, -1, -1, -1};
const int16_t s_InfoToDataRK[16] = {-1, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, -1};
// Kinds 2, 6 and 7 share column 0, so a write through one of them shows in the others.
const int16_t s_InfoToDataEnemy[8] = {-1, -1, 0, 1, -1, -1, 0, 0};
const int16_t s_InfoToDataMission[18] = {-1, 0, 1, 2, 3, 4, 5, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

gptr<gptr<int32_t>> s_ppPlayerData;
gptr<gptr<int32_t>> s_ppRKData;
gptr<gptr<int32_t>> s_ppEnemyData;
gptr<gptr<int32_t>> s_ppMissionData;

uint8_t s_DestCntMap[INFO_SETS][DEST_MAP_IDS];
uint8_t s_DestCntObj[INFO_SETS][DEST_OBJ_IDS];
uint8_t s_DestCntDobj[INFO_SETS][DEST_DOBJ_IDS];
uint8_t s_DestCntChr[INFO_SETS][DEST_CHR_IDS];
uint8_t s_DestCntRK[INFO_SETS][DEST_RK_IDS];
// Model id to dense counter number; 0 means the id has none, which is why numbering starts at 1.
uint8_t s_DobjMid2Did[DOBJ_MID_IDS];

namespace {
// Rows usable per type. It stays 0 until a table is complete, so counter() refuses every row
// before that.
int s_rows[INFO_TYPES];

struct TypeDesc {
  // Points at the global table pointer rather than holding its value, so this constant description
  // stays right when a new table is made.
  gptr<gptr<int32_t>>* table;
  int counters;
  const int16_t* map;
  int kinds;
};
const TypeDesc s_types[INFO_TYPES] = {
    {&s_ppPlayerData, INFO_PLAYER_COUNTERS, s_InfoToDataPlayer, 24},
    {&s_ppRKData, INFO_RK_COUNTERS, s_InfoToDataRK, 16},
    {&s_ppEnemyData, INFO_ENEMY_COUNTERS, s_InfoToDataEnemy, 8},
    {&s_ppMissionData, INFO_MISSION_COUNTERS, s_InfoToDataMission, 18},
};

// The five destroyed-object arrays of a category slot: 0 map, 1 object, 2 destroyable, 3
// character, 4 mech (the order of the special kinds).
enum { DEST_MAP, DEST_OBJ, DEST_DOBJ, DEST_CHR, DEST_RK };

// The byte counter of one set and array at pos, or null outside it.
uint8_t* dest_counter(int set, int array, int pos) {
  // A negative pos is refused here for all arrays; the upper limit differs per array and is tested
  // in each case.
  if (set < 0 || set >= INFO_SETS || pos < 0) return nullptr;
  switch (array) {
    case DEST_MAP:
      return pos < DEST_MAP_IDS ? &s_DestCntMap[set][pos] : nullptr;
    case DEST_OBJ:
      return pos < DEST_OBJ_IDS ? &s_DestCntObj[set][pos] : nullptr;
    case DEST_DOBJ: {
      // Through the dense number of the model id; a model id without one has no counter.
      if (pos >= DOBJ_MID_IDS) return nullptr;
      const int d = s_DobjMid2Did[pos];
      return d > 0 && d < DEST_DOBJ_IDS ? &s_DestCntDobj[set][d] : nullptr;
    }
    case DEST_CHR:
      return pos < DEST_CHR_IDS ? &s_DestCntChr[set][pos] : nullptr;
    case DEST_RK:
      return pos < DEST_RK_IDS ? &s_DestCntRK[set][pos] : nullptr;
    default:
      return nullptr;
  }
}

// The destroyed-object counter that a special kind names, or false for other kinds.
bool dest_kind(int type, int kind, int* set, int* array) {
  // Player kinds 19 to 23 name set 0: kind 21 gives array 2, the destroyable objects.
  if (type == INFO_PLAYER && kind >= 19 && kind <= 23) {
    *set = 0;
    *array = kind - 19;
    return true;
  }
  // Mission kinds 8 to 12 name set 1 and 13 to 17 set 2: kind 14 gives set 2 and array 1, the
  // objects.
  if (type == INFO_MISSION && kind >= 8 && kind <= 17) {
    *set = kind < 13 ? 1 : 2;
    *array = (kind - 8) % 5;
    return true;
  }
  return false;
}

// The counter of (type, kind, row), or null when the kind is special or outside the tables.
int32_t* counter(int type, int kind, int row) {
  if (type < 0 || type >= INFO_TYPES) return nullptr;
  const TypeDesc& t = s_types[type];
  if (kind < 0 || kind >= t.kinds || t.map[kind] < 0) return nullptr;
  if (row < 0 || row >= s_rows[type] || !*t.table) return nullptr;
  // Mech rows also stop at the current number of players, even if the table was made with more.
  if (type == INFO_RK && row >= NowPlayerNum) return nullptr;
  int32_t* r = (*t.table)[row].get();
  return r ? r + t.map[kind] : nullptr;
}

// The model's two area bytes: the unsigned second byte in the high half, the signed first in
// the low half.
int32_t area_bytes(const StModel* m) {
  if (!m) return -1;
  // The cast through uint16_t keeps a negative area from filling the upper half: area -1 with clip
  // bits 0x12 gives 0x0012FFFF.
  return int32_t(uint32_t(m->clip_bits) << 16 | uint16_t(int16_t(int8_t(m->area))));
}

int32_t special(int type, int kind, int row, int pos) {
  int set, array;
  // Tested before the types, because these kinds read 0 instead of -1 when pos has no counter.
  if (dest_kind(type, kind, &set, &array)) {
    const uint8_t* c = dest_counter(set, array, pos);
    return c ? *c : 0;
  }
  switch (type) {
    case INFO_PLAYER:
      return kind == 18 ? (STAGE_SightInOut(pos) ? 1 : 0) : -1;
    case INFO_RK: {
      if (row < 0 || row >= NowPlayerNum || row >= SORTIE_MECH_SLOTS) return -1;
      const RkPlayerSt* p = RkCtrl_GetPlayer(row);
      switch (kind) {
        case 0:
          return RkCtrl_GetMaxAP(p);
        case 1:
          return RkCtrl_GetAP(p);
        case 12: {
          // The area is reported once the mech's AP has reached 0; until then the answer is -1.
          if (RkCtrl_GetAP(p) != 0) return -1;
          return p ? area_bytes(p->body.get()) : -1;
        }
        case 13:
          return RkCtrl_IsArriveDmy(row, pos, 10) ? 1 : 0;
        case 14:
          return RkCtrl_GetDmgForRk(row, pos);
        case 15:
          return RkCtrl_GetDmgForEnemy(row);
        default:
          return -1;
      }
    }
    case INFO_ENEMY: {
      // Unknown kinds leave before the enemy is looked up, so the default case below can stand for
      // kind 5 alone.
      if (kind != 0 && kind != 1 && kind != 4 && kind != 5) return -1;
      const EnemySt* e = row >= 0 && row < s_rows[INFO_ENEMY] ? DFene_GetEnemy(row) : nullptr;
      if (!e) return -1;
      switch (kind) {
        case 0:
          return e->data ? e->data->armour : -1;
        case 1:
          return e->hp;
        case 4:
          // The area is reported from the dying stage of the enemy's life onward, and is -1 before
          // it.
          return e->life >= ENE_LIFE_DYING ? area_bytes(e->model.get()) : -1;
        default:
          // Declared noreturn, so control does not fall through into the mission case.
          DF_EINFO_IsEneArriveDmy();
      }
    }
    case INFO_MISSION:
      return kind == 0 ? s_sortie.input.time : -1;
    default:
      return -1;
  }
}

bool is_counter_kind(int type, int kind) {
  // Tells a kind that has a column from a special one without looking at the row, so that a bad
  // row reads -1 and is not passed on to special().
  return type >= 0 && type < INFO_TYPES && kind >= 0 && kind < s_types[type].kinds && s_types[type].map[kind] >= 0;
}
}  // namespace

void Info_InitVal() {
  std::memset(s_DestCntMap, 0, sizeof s_DestCntMap);
  std::memset(s_DestCntObj, 0, sizeof s_DestCntObj);
  std::memset(s_DestCntDobj, 0, sizeof s_DestCntDobj);
  std::memset(s_DestCntChr, 0, sizeof s_DestCntChr);
  std::memset(s_DestCntRK, 0, sizeof s_DestCntRK);
  std::memset(s_DobjMid2Did, 0, sizeof s_DobjMid2Did);
  const int n = Array && Dobj ? Array[STAGE_ARRAY_DOBJ] : 0;
  int next = 1;
  for (int i = 0; i < n; ++i) {
    const int id = Dobj[i].model_no;
    // Ids beyond the map and numbers beyond a byte (or the counters) stay without a number.
    if (id >= DOBJ_MID_IDS || s_DobjMid2Did[id]) continue;
    if (next > 255 || next >= DEST_DOBJ_IDS) continue;
    s_DobjMid2Did[id] = uint8_t(next++);
  }
}

int Info_CreateData(int type, int rows) {
  if (type < 0 || type >= INFO_TYPES) return 0;
  const TypeDesc& t = s_types[type];
  *t.table = nullptr;
  // Table and row count are cleared first and set again after the last row is allocated. A failure
  // in between leaves the type empty, and its counters read -1.
  s_rows[type] = 0;
  // A stage without enemies has an empty table: nothing to allocate, nothing failed.
  if (rows <= 0) return 1;
  auto* table = static_cast<gptr<int32_t>*>(Memm_Alloc(1, 4 * rows, 4));
  if (!table) return 0;
  for (int r = 0; r < rows; ++r) {
    auto* row = static_cast<int32_t*>(Memm_Alloc(1, 4 * t.counters, 4));
    if (!row) return 0;
    // Counters start at 0, whatever the allocated memory held.
    std::memset(row, 0, size_t(4 * t.counters));
    table[r] = row;
  }
  *t.table = table;
  s_rows[type] = rows;
  return 1;
}

int32_t Info_GetData(int type, int kind, int row, int pos) {
  if (type < 0 || type >= INFO_TYPES) return -1;
  if (is_counter_kind(type, kind)) {
    const int32_t* c = counter(type, kind, row);
    return c ? *c : -1;
  }
  return special(type, kind, row, pos);
}

void Info_IncData(int type, int kind, int row, int pos) {
  int set, array;
  if (dest_kind(type, kind, &set, &array)) {
    // Stops at 255, because a byte that wrapped to 0 would lose the whole count.
    if (uint8_t* c = dest_counter(set, array, pos); c && *c < 255) ++*c;
    return;
  }
  // Holds at the maximum, since going past it would be signed overflow.
  if (int32_t* c = counter(type, kind, row); c && *c < INT32_MAX) ++*c;
}

void Info_DecData(int type, int kind, int row) {
  // Subtracts as unsigned so that the lowest value wraps without signed overflow. Destroyed counts
  // are not changed here or in Info_SetData, because their kinds have no column.
  if (int32_t* c = counter(type, kind, row)) *c = int32_t(uint32_t(*c) - 1u);
}

void Info_SetData(int type, int kind, int row, int, int32_t value) {
  if (int32_t* c = counter(type, kind, row)) *c = value;
}

namespace {
// The category's destroyed-counter array and its models.
struct Category {
  int array;
  const StModel* models;
  int count;
};
// Category numbers differ from the array order: 2 is characters, 3 mechs and 4 destroyables. A
// missing model table gives a count of 0, so callers can loop without testing the pointer.
bool category(int c, Category* out) {
  const int map = Array ? Array[STAGE_ARRAY_MAP] : 0;
  const int obj = Array ? Array[STAGE_ARRAY_OBJ] : 0;
  const int chr = Array ? Array[STAGE_ARRAY_CHR] : 0;
  const int dobj = Array ? Array[STAGE_ARRAY_DOBJ] : 0;
  switch (c) {
    case 0:
      *out = {DEST_MAP, Map, Map ? map : 0};
      return true;
    case 1:
      *out = {DEST_OBJ, Obj, Obj ? obj : 0};
      return true;
    case 2:
      *out = {DEST_CHR, Chr, Chr ? chr : 0};
      return true;
    // Mechs have no model table; Sinfo_GetAliveModelNum counts them from the player records.
    case 3:
      *out = {DEST_RK, nullptr, 0};
      return true;
    case 4:
      *out = {DEST_DOBJ, Dobj, Dobj ? dobj : 0};
      return true;
    default:
      return false;
  }
}
}  // namespace

int Sinfo_GetBreakModelNum(int c, int id) {
  Category cat;
  if (!category(c, &cat)) return 0;
  int n = 0;
  // Adds the destroyed counts of every set for this id. For destroyables the id is a model id,
  // which dest_counter translates to its dense number.
  for (int set = 0; set < INFO_SETS; ++set)
    if (const uint8_t* p = dest_counter(set, cat.array, id)) n += *p;
  return n;
}

int Sinfo_GetAliveModelNum(int c, int id) {
  Category cat;
  if (!category(c, &cat)) return 0;
  int n = 0;
  if (c == 3) {
    // A mech counts by its record's first word.
    for (int s = 0; s < NowPlayerNum && s < SORTIE_MECH_SLOTS; ++s) {
      const RkPlayerSt* p = RkCtrl_GetPlayer(s);
      uint16_t w = 0;
      if (p) std::memcpy(&w, p, 2);
      n += p && w == id;
    }
  } else {
    for (int i = 0; i < cat.count; ++i) n += cat.models[i].model_no == id;
  }
  // Those present less those counted as destroyed: 5 matching models with 2 destroyed give 3.
  return n - Sinfo_GetBreakModelNum(c, id);
}

int Sinfo_IsRegionModel(int event, int marker) {
  const uint16_t* name = EVMNG_GetEventID(event);
  if (!name) return 0;
  // The event's name packs two numbers: 0x0123 splits into 3 from the low five bits and 9 from the
  // rest.
  const StModel* m = STAGE_GetModelPointer(*name & 31, *name >> 5);
  const StageMarkerSt* k = STAGE_GetMakerPointer(marker);
  if (!m || !k) return 0;
  // The marker's lo and hi are offsets from its position, and both ends count as inside: position
  // 100 with lo -10 and hi 20 accepts 90 to 120. One axis outside is enough to fail.
  for (int a = 0; a < 3; ++a)
    if (!(k->pos[a] + k->lo[a] <= m->pos[a] && m->pos[a] <= k->pos[a] + k->hi[a])) return 0;
  return 1;
}

void Info_Reset() {
  // Drops the table pointers without freeing the rows.
  for (const TypeDesc& t : s_types) *t.table = nullptr;
  std::memset(s_rows, 0, sizeof s_rows);
  // Also renumbers the destroyables from whatever stage data is loaded at this moment.
  Info_InitVal();
}
