// The pilot data of a generated arena opponent: operations drawn from the operation group files
// and fitted to the ranges of the mech's weapons, a weapon record per usable weapon, and the
// thresholds, button delays, orbit-weapon, launcher and extension settings drawn by pilot class.
// Every draw is made in a fixed order, also where its result is not used.
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/log/log.h"
#include "src/autogen/autogen.h"
#include "src/lib/file.h"
#include "src/main/memm.h"
#include "src/menu/comdata.h"
#include "src/menu/marena.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkptsres.h"
#include "src/stat/lock.h"

// Set-ups this system does not carry: each stops the program.
extern "C" {
[[noreturn]] void __AutoGenLogic_SetBasisParam_LauShield();
[[noreturn]] void __AutoGenLogic_SetBasisParam_LauEnergyShield();
[[noreturn]] void __AutoGenLogic_SetBasisParam_ExSideShield();
}

const int s_TacticsOpBindId[AGL_TACTICS_GROUPS] = {2001, 2002, 2003, 2004, 2005};
const int s_CommonOpBindId[AGL_COMMON_GROUPS] = {2016, 2017, 2018};
// The last entry is the emergency operation's file: AutoGenLogic_Init reads it into
// s_pEmergencyEscGroupData, not into a SpChr group.
const int s_SpChrOpBindId[AGL_SPCHR_GROUPS + 1] = {2040, 2041, 2042};
// Holds 0, 1 or 2 and indexes the three-entry class tables below, so no other value may be stored
// here.
uint8_t s_PilotClass;
stComData s_AutoGenComData;

namespace {

// An operation group file is a 16-byte head with the record count at byte 4, followed by records
// of 128 bytes each.
constexpr int GROUP_HEAD = 16, OP_BYTES = 128;
constexpr int RAISE = 30;
// POS_ values index asm_parts and tell whether a part is mounted, while ROW_ values are resource
// rows handed to RkPtsRes_GetWeaponPtr. The two numberings are unrelated.
constexpr int POS_ARMS = 2, POS_INSIDE = 8, POS_BACK_R = 10, POS_BACK_L = 11, POS_ARM_R = 12;
constexpr int ROW_CORE = 0, ROW_ARMS = 2, ROW_RIGHT_HAND = 5, ROW_LEFT_HAND = 6, ROW_BACK_R = 7, ROW_BACK_L = 8,
              ROW_INSIDE = 10;
constexpr uint8_t CORE_OVER_BOOST = 1;
// Values of left_hand_kind. Kinds 0 and 1 have no name here and take the blade settings.
constexpr int LH_SHIELD = 2, LH_LASER = 3, LH_NONE = 4;

// A count above 0 implies that data is set, because read_group cuts the count to the records
// present and drops the pointer when there are none.
struct GroupFile {
  const uint8_t* data;
  int count;  // records usable (the header's count cut to the records present; 0 or less: the first)
};
GroupFile s_pTacticsGroupData[AGL_TACTICS_GROUPS];
GroupFile s_pCommonGroupData[AGL_COMMON_GROUPS];
GroupFile s_pSpChrGroupData[AGL_SPCHR_GROUPS];
GroupFile s_pEmergencyEscGroupData;
const stOpData s_emptyOp{};

stOpData s_CommonOpData[AGL_COMMON_GROUPS];
stOpData s_TacticsOpData[AGL_WEAPON_POSITIONS];
stOpData s_EmergencyEscOpData[1];
stOpData s_SpChrOpData[AGL_SPCHR_GROUPS];
int s_SpCharNum;
// Weapon records stay in the order they were added, whereas s_WepInfo is sorted by range
// afterwards. Index i therefore may mean different weapons in the two arrays, and the stored
// position is what links them.
uint8_t s_WepData[AGL_WEAPON_POSITIONS][AGL_WEP_BYTES];
struct WepInfo {
  int32_t range;
  int32_t position;
};
WepInfo s_WepInfo[AGL_WEAPON_POSITIONS];
int s_WepNum;
uint8_t s_RaiseValue[AGL_WEAPON_POSITIONS];
RkPlayerSt* s_pAutoGenCom;
stComData* const s_pComData = &s_AutoGenComData;
// The lock manager copy and sight that the laser-gun merge works on (game pointers reach them).
StWeaponLockManage s_lockCopy;
WepSightSt s_sightCopy;

// The value of class c among the three.
constexpr int pick3(int c0, int c1, int c2, int c) { return c == 0 ? c0 : c == 1 ? c1 : c2; }
// Uniform pick from 0 to n - 1 that costs one draw. For n = 3 a draw of 40000 gives 40000 % 49152
// / 16384 = 2. R(1) yields 0 but still advances the generator, so such calls must stay to keep
// later values the same. n must be above 0, as it is the divisor.
int R(int n) { return int(uint64_t(uint32_t(ps2_rand())) % (uint64_t(n) * 16384u) / 16384u); }
// Truncation towards zero, saturating, as the console converts.
int32_t trunc_i(float f) {
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so these cases are
  // settled before the cast.
  if (std::isnan(f)) return 0;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return int32_t(f);
}
float rd_f(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
// Keeps the low 16 bits. The memcpy makes the write independent of the alignment of p.
void wr16(uint8_t* p, int32_t v) {
  const uint16_t u = uint16_t(v);
  std::memcpy(p, &u, 2);
}
void wr32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
void wr_f(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// Loads one group file and leaves in g a buffer and a count that choose can index without further
// checks. A failure leaves g empty and returns 0; otherwise the result of File_Read is returned. g
// points into the allocated buffer, which must stay in place as long as pilots are generated.
int read_group(GroupFile& g, int file) {
  g = {nullptr, 0};
  const int size = File_GetSize(file);
  if (size <= 0) {
    plat_log("autogen: operation group file %d missing: empty operations", file);
    return 0;
  }
  // The size is in whole 2048-byte sectors, as the read fills them.
  auto* buf = static_cast<uint8_t*>(Memm_Alloc(1, size, 16));
  if (!buf) {
    plat_log("autogen: no room for operation group file %d: empty operations", file);
    return 0;
  }
  // Bytes that the read does not fill stay zero, so a read that delivers nothing yields a count of
  // 0.
  std::memset(buf, 0, size_t(size));
  const int r = File_Read(file, size, buf, 1);
  const int real = File_GetRealSize(file);
  // Without the real size, sector padding would count as records: a 656-byte file holds (656 - 16)
  // / 128 = 5, but its full 2048-byte sector would give 15.
  const int bytes = real >= 0 && real < size ? real : size;
  const int present = bytes >= GROUP_HEAD ? (bytes - GROUP_HEAD) / OP_BYTES : 0;
  int32_t count;
  std::memcpy(&count, buf + 4, 4);
  if (count > present) {
    plat_log("autogen: operation group file %d: count %d cut to the %d records present", file, count, present);
    count = present;
  }
  g = {present > 0 ? buf : nullptr, count};
  return r;
}

// A record of the group: R(count) when the count is above 0, else the first record.
const stOpData* choose(const GroupFile& g) {
  // The draw comes before the data check and is skipped for a count of 0 or less, so the header's
  // count decides how far the random sequence advances.
  const int i = g.count > 0 ? R(g.count) : 0;
  if (!g.data) return &s_emptyOp;
  return reinterpret_cast<const stOpData*>(g.data + GROUP_HEAD + OP_BYTES * i);
}

const uint8_t* weapon_of(RkPartsResSt* res, int row) { return res ? RkPtsRes_GetWeaponPtr(res, row, 0) : nullptr; }

// Appends a weapon at mount position p to s_WepInfo and s_WepData and raises s_WepNum. It needs
// s_PilotClass, s_pAutoGenCom and s_RaiseValue set beforehand. There is no bounds check:
// AutoGenLogic_CreateComLogic calls it at most once for each of the positions 0 to 4 after
// resetting s_WepNum.
void agl_add_weapon(const uint8_t* rec, int p, bool laser_gun) {
  const int n = s_WepNum;
  const int c = s_PilotClass;
  const RkAsmParamSt& a = s_pAutoGenCom->asmp;
  const RkPlayerParamSt* params = a.asm_params.get();
  RkAsm_GetWeaponSight(&s_sightCopy, rec, params ? &params->fcs : nullptr, a.assembly_flags, a.option_mul);
  float s = s_sightCopy.own_range;
  if (laser_gun) {
    // The merge runs on a copy whose two sights both point at this weapon's sight, so the mech's
    // own lock state is left alone. The smaller of the merged and the plain range is kept.
    std::memcpy(static_cast<void*>(&s_lockCopy), &s_pAutoGenCom->lock, sizeof s_lockCopy);
    s_lockCopy.sights[0] = &s_sightCopy;
    s_lockCopy.sights[1] = &s_sightCopy;
    Lock_UnifyTwoSight(&s_lockCopy);
    s = std::fmin(s_lockCopy.work.own_range, s);
  }
  s_WepInfo[n] = {trunc_i(s), p};
  uint8_t* d = s_WepData[n];
  // The distances below are fractions of the weapon's own range at byte 88, not of the sight range
  // stored in s_WepInfo. A value of 400 gives 200 at byte 8 and, for class 0, 320 at byte 12.
  const float w = rd_f(rec + 88);
  d[0] = uint8_t(p);
  d[25] = uint8_t(p);
  d[1] = 50;
  d[2] = s_RaiseValue[p];
  d[3] = 100;
  wr16(d + 8, trunc_i(0.1f * float(5 + R(1)) * w));
  wr16(d + 12, trunc_i(0.1f * float(9 - R(1) - (c == 0 ? 1 : 0)) * w));
  wr16(d + 10, 0);
  static const int T[3] = {300, 360, 420};
  // The second time is the first plus another table value, so it is at least 300 above it: the
  // pair runs from 300 and 600 up to 420 and 840.
  const int min_frames = T[R(3)];
  wr16(d + 4, min_frames);
  wr16(d + 6, min_frames + T[R(3)]);
  // Byte 16 is never below byte 15, since it is built by adding to it or byte 15 is 0. Class 0
  // makes three draws here and the others four, so the random sequence differs by class from this
  // point.
  switch (c) {
    case 0:
      d[14] = uint8_t(90 + R(10));
      d[23] = uint8_t(R(3));
      d[15] = 0;
      d[16] = uint8_t(R(5));
      break;
    case 1:
      d[14] = uint8_t(85 + R(5));
      d[23] = uint8_t(4 + R(2));
      d[15] = uint8_t(R(5));
      d[16] = uint8_t(d[15] + R(5));
      break;
    default:
      d[14] = uint8_t(70 + R(15));
      d[23] = uint8_t(7 + R(3));
      d[15] = uint8_t(R(10));
      d[16] = uint8_t(d[15] + R(5));
      break;
  }
  d[17] = 0;
  wr16(d + 18, trunc_i(0.1f * float(4 + R(1)) * w));
  static const int aim_base[3] = {85, 85, 70}, aim_span[3] = {15, 5, 15};
  static const int cone_base[3] = {0, 5, 5}, cone_span[3] = {5, 10, 15};
  d[20] = uint8_t(aim_base[c] + R(aim_span[c]));
  d[21] = uint8_t(cone_base[c] + R(cone_span[c]));
  d[22] = uint8_t(cone_base[c] + R(cone_span[c]));
  s_WepNum = n + 1;
}

// Overwrites the drawn record's scoring and timing and fits its distances to a weapon. prev is the
// next shorter weapon's range, or 0 for the shortest. With range 500, prev 200, class 0 and a draw
// of 5, the radius is about 425 and the gap 300. The remaining fields keep what the group file
// gave.
void __AutoGenLogic_UpdateTacticsOpData(stOpData* t, int range, int prev) {
  const int c = s_PilotClass;
  t->weight = 50;
  t->value_min = 0;
  t->value_max = 100;
  R(1);
  t->frames_min = 600;
  R(1);
  t->frames_max = 1200;
  static const int base[3] = {80, 80, 90}, span[3] = {10, 20, 15};
  const float radius = 0.01f * float(base[c] + R(span[c])) * float(range);
  wr_f(t->param + 16, radius);
  wr_f(t->param + 32, float(range));
  wr_f(t->param + 36, float(range - prev));
}

// Makes six draws, and the class widens their spans. Bytes 5 and 13 start from the same 20 that
// bytes 4 and 12 hold, so they never fall below them.
void __AutoGenLogic_SetBasisParam_LauBlade(uint8_t* lau) {
  const int c = s_PilotClass;
  wr32(lau, 0);
  lau[4] = 20;
  lau[5] = uint8_t(20 + R(pick3(10, 20, 40, c)));
  lau[6] = 25;
  wr16(lau + 8, 50 + R(pick3(10, 30, 60, c)));
  wr16(lau + 10, pick3(2, 5, 5, c) + R(pick3(5, 5, 15, c)));
  lau[12] = 20;
  lau[13] = uint8_t(20 + R(pick3(10, 20, 40, c)));
  lau[14] = 25;
  wr16(lau + 16, 0);
  wr16(lau + 18, pick3(20, 10, 10, c) + R(pick3(30, 70, 110, c)));
  wr16(lau + 20, pick3(2, 5, 5, c) + R(pick3(5, 5, 15, c)));
}

// Settings for a left-hand laser gun; without a weapon record its range counts as 0. For class 1,
// a range of 350 and a draw of 7 store 350 + 7 + 20 = 377 at byte 6.
void laser_gun_settings(uint8_t* lau, const uint8_t* gun) {
  const int c = s_PilotClass;
  const float range = gun ? rd_f(gun + 88) : 0.0f;
  wr32(lau, 2);
  wr16(lau + 4, 0);
  R(1);
  wr16(lau + 6, trunc_i(range + float(R(20)) + float(pick3(0, 20, 0, c))));
  // Base and span add up to 100 in each class, so the value peaks at 99 and the class moves just
  // the lower end.
  lau[8] = uint8_t(pick3(95, 80, 50, c) + R(pick3(5, 20, 50, c)));
  const int m = pick3(0, 0, 5, c) + R(pick3(5, 10, 10, c));
  lau[9] = uint8_t(m);
  lau[10] = uint8_t(m + R(5));
  lau[11] = 0;
  wr16(lau + 12, 0);
  lau[14] = uint8_t(R(pick3(10, 25, 50, c)));
  lau[15] = uint8_t(pick3(5, 8, 10, c) + R(pick3(5, 7, 10, c)));
  lau[16] = uint8_t(pick3(5, 8, 10, c) + R(pick3(8, 10, 15, c)));
}

// Fields not set for a kind keep the zeros from the record's clearing at the start of the build.
// Kinds without a case make no draw.
void extension_settings(stComData* d, int kind) {
  const int c = s_PilotClass;
  float* e = d->ext_f;
  uint16_t* q = d->ext_q;
  switch (kind) {
    case 0:
      e[0] = 360, e[1] = 360, e[2] = 200;
      q[0] = uint16_t(25 + R(50));
      q[1] = 20;
      break;
    case 5:
      e[0] = float(90 + R(30));
      e[1] = float(60 + R(40));
      q[0] = 20;
      break;
    case 7:
      e[0] = c == 0 ? float(180 + R(40)) : c == 1 ? float(160 + R(80)) : float(120 + R(160));
      e[1] = 0, e[2] = 60;
      q[0] = uint16_t(25 + R(50));
      q[1] = 20;
      break;
    case 8:
      // q[1] has to be drawn first, because q[0] is placed 20 to 29 above it.
      q[1] = uint16_t(c == 0 ? 20 + R(10) : c == 1 ? 20 + R(30) : R(50));
      q[0] = uint16_t(q[1] + 20 + R(10));
      break;
    case 9:
      __AutoGenLogic_SetBasisParam_ExSideShield();
    case 12:
      e[0] = c == 0 ? 15.0f : c == 1 ? float(10 + R(10)) : float(15 + R(25));
      break;
    case 16:
      e[0] = c == 0 ? float(R(5)) : c == 1 ? float(5 + R(5)) : float(10 + R(10));
      break;
    default:
      break;
  }
}

// The tree blob: a root, one operation node per operation and one weapon node per weapon, all
// children of the root; no conditions, so every operation and weapon is scored every frame.
void build_tree(uint8_t* blob) {
  // The 4 stands for the common operations plus the emergency one and must change along with
  // AGL_COMMON_GROUPS.
  const int W = s_WepNum, O = W + 4, nodes = W + O + 1;
  std::memset(blob, 0, COM_TREE_BYTES);
  std::memcpy(blob, "ComEdit", 8);
  // The tables lie back to back. Two weapons give 6 operations and 9 nodes, so operations start at
  // 48 + 144 = 192 and weapons at 192 + 768 = 960. With five weapons the weapon table starts at
  // 1440, and the blob must have room for five records after it.
  const int node_at = 48, op_at = node_at + 16 * nodes, wep_at = op_at + OP_BYTES * O, tail = wep_at + AGL_WEP_BYTES * W;
  wr32(blob + 12, node_at);
  wr32(blob + 16, op_at);
  wr32(blob + 20, wep_at);
  wr32(blob + 24, tail);
  wr32(blob + 28, tail);
  wr16(blob + 32, nodes);
  blob[34] = uint8_t(O);
  blob[35] = uint8_t(W);
  wr16(blob + 36, 0);
  // Sibling and child are node indices in which 0 ends a list; this works because node 0 is the
  // root and can be neither. record counts within the operation or the weapon table, depending on
  // kind.
  auto node = [&](int i, int kind, int sibling, int child, int flags, int record, int own) {
    uint8_t* n = blob + node_at + 16 * i;
    wr32(n + 4, sibling);
    wr32(n + 8, child);
    n[12] = uint8_t(flags);
    n[13] = uint8_t(kind);
    n[14] = uint8_t(own);
    n[15] = uint8_t(record);
  };
  node(0, 0, 0, 1, 1, 0, 0);
  // A mech without weapons ends the list at its last operation.
  for (int i = 1; i <= O; ++i) node(i, 1, i < O || W > 0 ? i + 1 : 0, 0, 0, i - 1, i);
  // Weapon nodes continue the sibling chain after the last operation. With two weapons, operations
  // are nodes 1 to 6, weapons are 7 and 8, and node 8 ends the list.
  for (int j = 0; j < W; ++j) node(O + 1 + j, 2, j + 1 < W ? O + 2 + j : 0, 0, 0, j, O + 1 + j);
  // The copy order common, tactics, emergency must match the record numbers i - 1 given to the
  // operation nodes above.
  uint8_t* op = blob + op_at;
  for (const stOpData& r : s_CommonOpData) std::memcpy(op, &r, OP_BYTES), op += OP_BYTES;
  for (int i = 0; i < W; ++i) std::memcpy(op, &s_TacticsOpData[i], OP_BYTES), op += OP_BYTES;
  std::memcpy(op, &s_EmergencyEscOpData[0], OP_BYTES);
  for (int j = 0; j < W; ++j) std::memcpy(blob + wep_at + AGL_WEP_BYTES * j, s_WepData[j], AGL_WEP_BYTES);
}

}  // namespace

// Clears all working state and loads the group files; it has to run before
// AutoGenLogic_CreateComLogic, which otherwise finds empty groups. The returned value is that of
// the last read, the emergency group, so earlier failures show up in the log alone.
int AutoGenLogic_Init() {
  std::memset(s_CommonOpData, 0, sizeof s_CommonOpData);
  std::memset(s_TacticsOpData, 0, sizeof s_TacticsOpData);
  std::memset(s_EmergencyEscOpData, 0, sizeof s_EmergencyEscOpData);
  std::memset(s_SpChrOpData, 0, sizeof s_SpChrOpData);
  s_SpCharNum = 0;
  std::memset(s_WepData, 0, sizeof s_WepData);
  std::memset(s_WepInfo, 0, sizeof s_WepInfo);
  s_WepNum = 0;
  std::memset(s_RaiseValue, 0, sizeof s_RaiseValue);
  std::memset(static_cast<void*>(&s_AutoGenComData), 0, sizeof s_AutoGenComData);
  s_PilotClass = 2;
  s_pAutoGenCom = nullptr;
  int r = 0;
  for (int g = 0; g < AGL_TACTICS_GROUPS; ++g) r = read_group(s_pTacticsGroupData[g], s_TacticsOpBindId[g]);
  for (int g = 0; g < AGL_COMMON_GROUPS; ++g) r = read_group(s_pCommonGroupData[g], s_CommonOpBindId[g]);
  for (int g = 0; g < AGL_SPCHR_GROUPS; ++g) r = read_group(s_pSpChrGroupData[g], s_SpChrOpBindId[g]);
  r = read_group(s_pEmergencyEscGroupData, s_SpChrOpBindId[AGL_SPCHR_GROUPS]);
  return r;
}

// Builds one pilot record for the mech and copies it to ComData[0]. pilotInfo gives a tactics
// group number per weapon position, and null means group 0 throughout. The steps share one random
// sequence, so moving a step changes the values drawn after it.
void AutoGenLogic_CreateComLogic(int mech, const void* pilotInfo, int pilotClass) {
  RkPlayerSt* m = RkCtrl_GetPlayer(mech);
  if (!m) {
    plat_log("autogen: mech %d out of range: no pilot data built", mech);
    return;
  }
  const auto* info = static_cast<const uint8_t*>(pilotInfo);
  // 1. Class, mech, raise values; the record is built from zero.
  s_PilotClass = uint8_t(pilotClass == 101 ? 1 : pilotClass == 102 ? 2 : 0);
  // Pilot class 101 becomes 1, 102 becomes 2 and any other value 0.
  const int c = s_PilotClass;
  s_pAutoGenCom = m;
  std::memset(s_RaiseValue, 0, sizeof s_RaiseValue);
  std::memset(static_cast<void*>(s_pComData), 0, sizeof *s_pComData);
  std::memset(s_WepData, 0, sizeof s_WepData);
  std::memset(s_WepInfo, 0, sizeof s_WepInfo);
  s_WepNum = 0;
  // 2. Raise: a choice without any allowed bit would be drawn for ever; it reads as none.
  int t = R(3);
  // Bits 0 to 2 of this byte are the allowed choices. A draw is repeated until it hits a set bit:
  // with f = 4 that goes on until t is 2.
  int f = g_flagSearch[4] ? g_flagSearch[4] : g_nextSearchFlag[4];
  if (f && !(f & 7)) {
    plat_log("autogen: raise byte %#x has no choice: the hand weapon is raised", f);
    f = 0;
  }
  if (f == 0) {
    s_RaiseValue[0] = RAISE;
  } else {
    while (!(f >> t & 1)) t = R(3);
    // The choice is translated into a weapon position. The raise of 30 then enters that weapon's
    // record and its tactics operation.
    const int pos = g_nextSearchFlag[10 + t];
    if (pos < AGL_WEAPON_POSITIONS) s_RaiseValue[pos] = RAISE;
    else plat_log("autogen: raise choice %d names position %d: nothing raised", t, pos);
  }
  // 3. Common operations.
  for (int g = 0; g < AGL_COMMON_GROUPS; ++g) std::memcpy(&s_CommonOpData[g], choose(s_pCommonGroupData[g]), OP_BYTES);
  // 4. Weapons by position; a part whose resource row holds no weapon adds none.
  const RkAsmParamSt& a = m->asmp;
  const RkPlayerParamSt* params = a.asm_params.get();
  // Without a controller res stays null, weapon_of returns null for each row and the pilot ends up
  // with no weapons.
  RkPartsResSt* res = m->ctrl ? RkCtrl_GetPartsRes(m) : nullptr;
  const int lh = a.left_hand_kind;
  const bool laser_gun = lh == LH_LASER;
  const uint8_t* w0 = nullptr;
  // Arms that are weapons themselves take position 0 in place of a right-hand weapon, so at most
  // one of the two is added.
  if (a.asm_parts[POS_ARMS] && params && params->arms.b.c.kind != 0) w0 = weapon_of(res, ROW_ARMS);
  else if (a.asm_parts[POS_ARM_R]) w0 = weapon_of(res, ROW_RIGHT_HAND);
  if (w0) agl_add_weapon(w0, 0, laser_gun);
  if (laser_gun)
    if (const uint8_t* w = weapon_of(res, ROW_LEFT_HAND)) agl_add_weapon(w, 1, laser_gun);
  // back[1] is the left mount and back[0] the right one, and their tests differ: a kind2 of 1
  // still adds a weapon on the left but not on the right.
  if (a.asm_parts[POS_BACK_L] && params && params->back[1].c.kind2 != 2)
    if (const uint8_t* w = weapon_of(res, ROW_BACK_L)) agl_add_weapon(w, 2, laser_gun);
  if (a.asm_parts[POS_BACK_R] && params && params->back[0].c.kind2 == 0)
    if (const uint8_t* w = weapon_of(res, ROW_BACK_R)) agl_add_weapon(w, 3, laser_gun);
  if (a.asm_parts[POS_INSIDE])
    if (const uint8_t* w = weapon_of(res, ROW_INSIDE)) agl_add_weapon(w, 4, laser_gun);
  // 5. By range, ascending; equal ranges keep their order.
  for (int i = 0; i + 1 < s_WepNum; ++i)
    for (int j = 0; j + 1 < s_WepNum - i; ++j)
      if (s_WepInfo[j].range > s_WepInfo[j + 1].range) std::swap(s_WepInfo[j], s_WepInfo[j + 1]);
  // 6. Tactics operations fitted to the ranges.
  for (int i = 0; i < s_WepNum; ++i) {
    // After the sort i is a rank by range, so the group number and the raise value must be looked
    // up by position.
    const int pos = s_WepInfo[i].position;
    int g = info ? info[pos] : 0;
    if (g >= AGL_TACTICS_GROUPS) {
      plat_log("autogen: tactics group %d of position %d out of range: group 0 taken", g, pos);
      g = 0;
    }
    std::memcpy(&s_TacticsOpData[i], choose(s_pTacticsGroupData[g]), OP_BYTES);
    // Sorted ranges of 200, 350 and 600 pass 0, 200 and 350 as prev, which makes the gaps 200, 150
    // and 250.
    __AutoGenLogic_UpdateTacticsOpData(&s_TacticsOpData[i], s_WepInfo[i].range, i > 0 ? s_WepInfo[i - 1].range : 0);
    // Must follow the update, which resets value_min to 0.
    s_TacticsOpData[i].value_min = uint8_t(s_TacticsOpData[i].value_min + s_RaiseValue[pos]);
  }
  // 7. Emergency operation.
  std::memcpy(&s_EmergencyEscOpData[0], choose(s_pEmergencyEscGroupData), OP_BYTES);
  // 8. Thresholds.
  stComData* d = s_pComData;
  // Scales the heat limits here and in the orbit weapon's settings below.
  const float H = float(a.core_value[0]);
  if (c == 0) {
    d->energy_th = uint16_t(10 + R(10));
    R(1);
    d->ammo_th = uint16_t(10 + R(10));
    d->heat_limit = uint16_t(trunc_i(0.01f * float(75 + R(10)) * H));
    R(1);
    d->snap_interval = 0;
    d->react_dist = uint16_t(140 + R(40));
  } else {
    R(1);
    d->energy_th = uint16_t(30 + R(20));
    R(1);
    d->ammo_th = uint16_t(30 + R(20));
    d->heat_limit = uint16_t(trunc_i(0.1f * float(6 + R(6)) * H));
    d->snap_interval = uint8_t(2 + R(8));
    d->react_dist = uint16_t(40 + R(40));
  }
  // 9. Button delays.
  static const int delay_order[12] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 10, 11};
  const int k = pick3(2, 6, 10, c);
  // The draws are handed out in the listed order, so the third one fills delay[4] and not
  // delay[2].
  for (int i : delay_order) d->delay[i] = uint8_t(R(k));
  // 10. Orbit weapon, unless the core carries an over boost.
  if (a.special_kind != CORE_OVER_BOOST) {
    const uint8_t* w = weapon_of(res, ROW_CORE);
    const float range = w ? rd_f(w + 88) : 0.0f;
    uint16_t ammo = 0;
    if (w) std::memcpy(&ammo, w + 4, 2);
    d->eo_toggle = 0;
    if (c == 2) {
      R(1);
      d->eo_enabled = 0;
    } else {
      d->eo_enabled = 1;
    }
    // The largest result, 60 + 59 = 119, still fits the signed byte.
    d->eo_sight_min = int8_t(c == 2 ? 60 + R(60) : 30 + R(30));
    d->eo_sight = 0;
    // A core without an orbit weapon keeps the draw but gets no range.
    const int32_t eo_range = trunc_i(range - float(R(c == 1 ? 50 : 20)));
    d->eo_range = uint16_t(w ? eo_range : 0);
    if (rkeo_IsShellType(RkCtrl_GetPartsEo(m))) {
      d->eo_ammo = 0;
      d->eo_heat = 0;
      d->eo_energy = 0;
    } else {
      const int share = c == 2 ? 20 + R(30) : 50 + R(50);
      d->eo_ammo = int8_t(trunc_i(0.01f * float(share) * float(ammo)));
      d->eo_heat = int16_t(trunc_i(0.01f * float(75 + R(10)) * H));
      d->eo_energy = 20;
    }
  }
  // 11. Purge chance.
  d->purge_chance = 100;
  d->antimissile = 0;  // byte 3400
  // 12. Launcher by the left hand.
  if (lh == LH_NONE) {
    // A mech without a left-hand part goes through the blade routine as well, so it makes the same
    // six draws.
    __AutoGenLogic_SetBasisParam_LauBlade(d->lau);
    wr32(d->lau, 0);
  } else if (lh == 0 || lh == 1) {
    __AutoGenLogic_SetBasisParam_LauBlade(d->lau);
  } else if (lh == LH_SHIELD) {
    if (a.shield_byte) __AutoGenLogic_SetBasisParam_LauEnergyShield();
    __AutoGenLogic_SetBasisParam_LauShield();
  } else if (lh == LH_LASER) {
    laser_gun_settings(d->lau, weapon_of(res, ROW_LEFT_HAND));
  }
  // 13. Extension by its kind.
  const RkPartsExtSt* ext = RkCtrl_GetPartsExt(m);
  // A mech without an extension passes 17, which has no case and leaves the extension fields at
  // zero.
  extension_settings(d, ext ? ext->kind : 17);
  // 14. The tree.
  build_tree(d->tree);
  // 15. Into the first pilot data entry.
  std::memcpy(ComData[0], d, sizeof *d);
}

void AutoGenLogic_Finish() {}
