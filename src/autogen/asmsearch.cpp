// The arena's generated opponents: the search over the arena flag data, the random order of the
// entries found, and the pilot, name and colour set of each opponent record.
#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/log/log.h"
#include "src/autogen/autogen.h"
#include "src/main/gamedata.h"
#include "src/menu/marena.h"
#include "src/menu/menu.h"

namespace {

// The header is three record counts at byte 0, three group offsets at byte 12 and the name offset
// at byte 24, 28 bytes in all.
constexpr int PILOT_BYTES = 32, PILOT_HEAD_BYTES = 28;
constexpr int FIXED_FIRST = 400, EXCLUDED_FIRST = 360, EXCLUDED_LAST = 399;

// entry points into the arena flag data and does not own it, so that data must outlive the search.
struct Candidate {
  int16_t number;
  const uint8_t* entry;
};

uint8_t s_SearchFlagClass;
uint16_t s_ResultNum;
const uint8_t* s_pAsmSearchFlag;
Candidate s_SearchResultTmp[ASM_FLAG_ENTRIES];
Candidate s_SearchResultTmp2[ASM_FLAG_ENTRIES];

const uint8_t* s_pPilotDataHead;
uint32_t s_pilotBytes;
const uint8_t* s_pPilotInfo[3];
int s_pilotCount[3];
const uint8_t* s_pPilotName;
// Pilots already chosen in this search. s_PilotId2 below holds the ids met during a single
// PilotSearch call.
uint32_t s_PilotId[ASM_PILOTS_MAX];
int s_PilotNum;
uint32_t s_PilotId2[ASM_PILOTS_MAX];
int s_PilotNum2;

alignas(4) uint8_t s_nameBuf[AGN_NAME_BYTES];
alignas(4) uint8_t s_pilotNameBuf[2 * ASM_PILOT_NAME_CHARS];
PARTS_COLOR_ST s_colorBuf;

uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// The word at byte 4 serves both as the pilot's id and as the offset of its name from the start of
// the data.
uint32_t pilot_id(const uint8_t* p) { return rd32(p + 4); }
// Compared as unsigned, so a huge damaged length is cut to 13 rather than turning negative.
int pilot_name_chars(const uint8_t* p) {
  const uint32_t n = rd32(p);
  return n > uint32_t(ASM_PILOT_NAME_CHARS) ? ASM_PILOT_NAME_CHARS : int(n);
}
// Summed in 64 bits because an offset near the 32-bit limit would wrap and appear to fit.
bool name_inside(const uint8_t* p) {
  return uint64_t(pilot_id(p)) + 2u * uint64_t(pilot_name_chars(p)) <= s_pilotBytes;
}
bool listed(const uint32_t* ids, int n, uint32_t id) {
  for (int i = 0; i < n; ++i)
    if (ids[i] == id) return true;
  return false;
}

}  // namespace

int AsmSearch_GetPlayerArenaRank() { return g_gamedata[0].arenaRank; }

// Must run before AsmSearch, which finds nothing until the flag pointer is set. Building the
// colour schemes reseeds the random generator with 0; AsmSearch later seeds it again.
int AsmSearchInit() {
  s_SearchFlagClass = 0;
  s_ResultNum = 0;
  std::memset(s_SearchResultTmp, 0, sizeof s_SearchResultTmp);
  std::memset(s_SearchResultTmp2, 0, sizeof s_SearchResultTmp2);
  s_pAsmSearchFlag = MArenaBridge_GetFlagData();
  AutoGenColor_InitAsmColor();
  return 1;
}

void AsmSearch_SetSearchFlag(int n, uint8_t* out) {
  if (!s_pAsmSearchFlag || n < 0 || n >= ASM_FLAG_ENTRIES - FIXED_FIRST) return;
  std::memcpy(out, s_pAsmSearchFlag + ASM_FLAG_BYTES * (FIXED_FIRST + n), ASM_FLAG_BYTES);
}

// Loads the pilot tables afresh and forgets earlier choices, so pilots become available again with
// each search.
void PilotSearch_Init() {
  uint32_t size = 0;
  s_pPilotDataHead = MArenaBridge_GetPilotData(&size);
  s_pilotBytes = s_pPilotDataHead ? size : 0;
  s_PilotNum = s_PilotNum2 = 0;
  std::memset(s_pilotCount, 0, sizeof s_pilotCount);
  s_pPilotName = s_pPilotDataHead;
  for (auto& g : s_pPilotInfo) g = s_pPilotDataHead;
  if (s_pilotBytes < PILOT_HEAD_BYTES) {
    if (s_pPilotDataHead) plat_log("autogen: pilot data of %u bytes has no header", s_pilotBytes);
    s_pilotBytes = 0;
    return;
  }
  // Damaged counts and offsets give the records that lie inside the data, 256 at most in all.
  int total = 0;
  bool outside = false, over = false;
  for (int g = 0; g < 3; ++g) {
    const int32_t n = int32_t(rd32(s_pPilotDataHead + 4 * g));
    const uint32_t at = rd32(s_pPilotDataHead + 12 + 4 * g);
    s_pPilotInfo[g] = s_pPilotDataHead + (at <= s_pilotBytes ? at : 0);
    // Whole records that fit behind the offset: 1000 bytes with offset 28 leave room for 972 / 32
    // = 30. An offset outside the data gives 0.
    int fit = at <= s_pilotBytes ? int((s_pilotBytes - at) / PILOT_BYTES) : 0;
    int take = n < 0 ? 0 : n;
    if (take > fit) take = fit, outside = true;
    if (take > ASM_PILOTS_MAX - total) take = ASM_PILOTS_MAX - total, over = true;
    s_pilotCount[g] = take;
    total += take;
  }
  const uint32_t names = rd32(s_pPilotDataHead + 24);
  s_pPilotName = s_pPilotDataHead + (names <= s_pilotBytes ? names : 0);
  if (outside) plat_log("autogen: pilot records outside the pilot data skipped");
  if (over) plat_log("autogen: pilot counts cut to %d pilots", ASM_PILOTS_MAX);
  int long_names = 0, lost_names = 0;
  for (int g = 0; g < 3; ++g)
    for (int i = 0; i < s_pilotCount[g]; ++i) {
      const uint8_t* p = s_pPilotInfo[g] + PILOT_BYTES * i;
      // These totals are just for the log; pilot_name_chars does the cutting and PilotSearch the
      // skipping.
      long_names += rd32(p) > uint32_t(ASM_PILOT_NAME_CHARS);
      lost_names += !name_inside(p);
    }
  if (long_names) plat_log("autogen: %d pilot names cut to %d characters", long_names, ASM_PILOT_NAME_CHARS);
  if (lost_names) plat_log("autogen: %d pilots skipped: name outside the pilot data", lost_names);
}

// Bit g of the selector admits group g and 0 admits all three, so 5 searches groups 0 and 2. The
// choice is remembered and not offered again before the next PilotSearch_Init.
const uint8_t* PilotSearch(int, int class_selector) {
  s_PilotNum2 = 0;
  const uint8_t* cand[ASM_PILOTS_MAX];
  int n = 0;
  for (int g = 0; g < 3; ++g) {
    if (class_selector != 0 && !(class_selector >> g & 1)) continue;
    for (int i = 0; i < s_pilotCount[g]; ++i) {
      const uint8_t* p = s_pPilotInfo[g] + PILOT_BYTES * i;
      const uint32_t id = pilot_id(p);
      if (!name_inside(p) || listed(s_PilotId, s_PilotNum, id) || listed(s_PilotId2, s_PilotNum2, id)) continue;
      // The result is dropped, but the draw moves the generator on once per candidate; removing it
      // would change the pilots a given seed produces.
      ps2_rand();
      if (n < ASM_PILOTS_MAX) cand[n++] = p;
      if (s_PilotNum2 < ASM_PILOTS_MAX) s_PilotId2[s_PilotNum2++] = id;
    }
  }
  if (n == 0) return nullptr;
  // Uses the bits from 14 upwards to get 0..n-1: with n = 3, a draw of 100000 leaves 1696 after
  // the modulo and gives 0.
  const int k = int(uint32_t(ps2_rand()) % uint32_t(n * 16384) / 16384u);
  if (s_PilotNum < ASM_PILOTS_MAX) s_PilotId[s_PilotNum++] = pilot_id(cand[k]);
  return cand[k];
}

// Matches by address and counts through the groups in order: with 4 pilots in group 0, the third
// of group 1 has index 6.
int PilotSearch_GetPilotIndex(const uint8_t* pilot) {
  int base = 0;
  for (int g = 0; g < 3; ++g) {
    for (int i = 0; i < s_pilotCount[g]; ++i)
      if (s_pPilotInfo[g] + PILOT_BYTES * i == pilot) return base + i;
    base += s_pilotCount[g];
  }
  return -1;
}

// Writes nothing if the name lies outside the data and adds no terminator, so AsmSearch clears the
// buffer beforehand.
void PilotSearch_GetPilotName(uint16_t* dst, const uint8_t* pilot) {
  if (!name_inside(pilot)) return;
  std::memcpy(dst, s_pPilotDataHead + pilot_id(pilot), size_t(2 * pilot_name_chars(pilot)));
}

// Filters the flag entries, shuffles the matches, then writes up to 15 opponent records. The
// random draws share one generator, so the order of these stages affects the result.
int AsmSearch(const uint8_t* criteria) {
  s_SearchFlagClass = criteria[0];
  ps2_srand(unsigned(MenuMng.frameCount));
  s_ResultNum = 0;
  const int rank = AsmSearch_GetPlayerArenaRank();
  if (!s_pAsmSearchFlag) plat_log("autogen: no arena flag data: nothing found");
  for (int i = 0; s_pAsmSearchFlag && i < ASM_FLAG_ENTRIES; ++i) {
    const uint8_t* e = s_pAsmSearchFlag + ASM_FLAG_BYTES * i;
    const int b = e[1];
    // The player's own place pushes the entries at or below it one place down.
    const int d = b >= rank && rank < 100 ? b + 1 : b;
    // With the player at place 10, an entry at 9 stays there and one at 10 counts as 11. Place 1
    // is dropped here, so the lowest band really admits 2..5.
    if (d == 1 || (i >= EXCLUDED_FIRST && i <= EXCLUDED_LAST)) continue;
    const int bands = criteria[1];
    bool pass = ((bands & 8) && d >= 16 && d <= 30) || ((bands & 4) && d >= 11 && d <= 15) ||
                ((bands & 2) && d >= 6 && d <= 10) || ((bands & 1) && d >= 1 && d <= 5);
    if (!pass) pass = criteria[0] != 0 && (e[0] & 7) != 0;
    if (!pass) continue;
    // A mask of 0 sets no condition; otherwise the entry must share at least one bit with it, for
    // all three masks.
    for (int k = 2; k <= 4 && pass; ++k)
      if (criteria[k] && !(e[k] & criteria[k])) pass = false;
    if (pass) s_SearchResultTmp[s_ResultNum++] = {int16_t(i), e};
  }
  // Random order: a draw that names an entry already moved is spent.
  const int total = s_ResultNum;
  // Draws cover 0..total-1 and those not below left are rejected, which keeps the choice even
  // among the remaining entries. With total 5 and left 2, draws of 2..4 are spent. The result r
  // then means the r-th entry not yet taken.
  int left = total, moved = 0;
  bool taken[ASM_FLAG_ENTRIES] = {};
  while (moved < total) {
    const int r = int(uint32_t(ps2_rand()) % uint32_t(total * 16384) / 16384u);
    if (r >= left) continue;
    int k = r;
    for (int j = 0; j < total; ++j) {
      if (taken[j]) continue;
      if (k-- == 0) {
        taken[j] = true;
        s_SearchResultTmp2[moved++] = s_SearchResultTmp[j];
        break;
      }
    }
    --left;
  }
  std::memset(s_nameBuf, 0, sizeof s_nameBuf);
  std::memset(s_pilotNameBuf, 0, sizeof s_pilotNameBuf);
  std::memset(&s_colorBuf, 0, sizeof s_colorBuf);
  AutoGenName_Init();
  PilotSearch_Init();
  uint8_t* out = MArenaBridge_GetAutoGenerateData();
  if (!out) {
    plat_log("autogen: no opponent buffer: nothing written");
    return 1;
  }
  int written = 0;
  // written advances separately from i, so skipped candidates leave no gaps in the output.
  for (int i = 0; i < total && written < ASM_RESULT_RECORDS; ++i) {
    std::memset(s_nameBuf, 0, sizeof s_nameBuf);
    std::memset(s_pilotNameBuf, 0, sizeof s_pilotNameBuf);
    std::memset(&s_colorBuf, 0, sizeof s_colorBuf);
    const Candidate& c = s_SearchResultTmp2[i];
    uint8_t* rec = out + ASM_RESULT_BYTES * written;
    // Fixed opponents carry just their number and flag entry and use up no pilot.
    if (c.number >= FIXED_FIRST) {
      std::memcpy(rec, &c.number, 2);
      std::memcpy(rec + 54, c.entry, ASM_FLAG_BYTES);
      rec[78] = 0;
      rec[79] = 0;
    } else {
      const uint8_t* pilot = PilotSearch(c.number, criteria[0]);
      // Running out of pilots skips this candidate but not the loop, since fixed opponents may
      // still follow.
      if (!pilot) continue;
      AutoGenName(reinterpret_cast<uint16_t*>(s_nameBuf));
      PilotSearch_GetPilotName(reinterpret_cast<uint16_t*>(s_pilotNameBuf), pilot);
      const int index = PilotSearch_GetPilotIndex(pilot);
      AutoGenColor_CreateAsmColor(&s_colorBuf, index);
      std::memcpy(rec, &c.number, 2);
      // The name buffer reaches past byte 28, where the pilot name begins, so the pilot name has
      // to be copied second.
      std::memcpy(rec + 2, s_nameBuf, sizeof s_nameBuf);
      std::memcpy(rec + 28, s_pilotNameBuf, sizeof s_pilotNameBuf);
      std::memcpy(rec + 70, pilot + 19, 8);
      rec[78] = pilot[18];
      std::memcpy(rec + 54, c.entry, ASM_FLAG_BYTES);
      std::memcpy(rec + 80, &s_colorBuf, sizeof s_colorBuf);
      // Values 0..2 are stored as 100..102; larger ones stay as copied above.
      if (pilot[18] <= 2) rec[78] = uint8_t(100 + pilot[18]);
      // Fits in a byte because at most 256 pilots are loaded.
      rec[79] = uint8_t(index);
    }
    ++written;
  }
  return 1;
}
