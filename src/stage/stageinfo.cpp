// The logical stage numbers and the dummy regions of the loaded stage.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "runtime/log/log.h"
#include "src/lib/file.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"

// Maps real stage numbers to logical ones and answers position queries against the loaded stage's
// dummy regions. The table is filled from a file and then searched row by row. The region queries
// share a start index and a count set by STAGE_InitDmyLocData, which must run again after the
// markers change; until it has found a run, they see no regions.
alignas(16) uint8_t s_tblMapLtR[STAGEINFO_ROWS][8];

namespace {
constexpr size_t READ_BUFFER = 2048;
alignas(64) uint8_t s_readBuffer[READ_BUFFER];
}  // namespace

int StageInfo_Init() {
  std::memset(s_readBuffer, 0, sizeof s_readBuffer);
  const int real = File_GetRealSize(STAGEINFO_FILE);
  // A file shorter than the table is refused before reading, so a partial table never replaces the
  // current one.
  if (real >= 0 && size_t(real) < sizeof s_tblMapLtR) {
    plat_log("stage: stage table file %d holds %d bytes, not %zu: table kept", STAGEINFO_FILE, real,
             sizeof s_tblMapLtR);
    return 0;
  }
  if (!File_ReadFit(STAGEINFO_FILE, s_readBuffer, sizeof s_readBuffer, 1)) {
    plat_log("stage: stage table file %d not read: table kept", STAGEINFO_FILE);
    return 0;
  }
  std::memcpy(s_tblMapLtR, s_readBuffer, sizeof s_tblMapLtR);
  return 1;
}

// The row holding the number gives the result, counted from 1: a match in row index 2 returns 3.
// The first match wins, and 0 means not found.
int StageInfo_RealToLogicalStageNo(int real) {
  for (int row = 0; row < STAGEINFO_ROWS; ++row)
    for (uint8_t n : s_tblMapLtR[row])
      if (n == real) return row + 1;
  return 0;
}

StageMarkerSt* s_pmkrDmyRegion = nullptr;
int s_numDmyRegion = 0;

namespace {
constexpr float NO_REGION = 10000.0f;
constexpr int KEYS_MAX = 6;
int s_firstDmyRegion = 0;

StageMarkerSt* region(int i) { return STAGE_GetMakerPointer(s_firstDmyRegion + i); }
// A region's key bytes start at its group byte and run on through the bytes after it.
uint8_t key_byte(const StageMarkerSt* m, int i) {
  return reinterpret_cast<const uint8_t*>(m)[offsetof(StageMarkerSt, number) + size_t(i)];
}

// Distance is horizontal only: offsets of 3 in x and 4 in z give 5 whatever the height. Without a
// region nearer than 10000, it returns null and *out is 10000.
StageMarkerSt* nearest(const float* p, float* out, bool by_group, int group) {
  StageMarkerSt* best = nullptr;
  float dist = NO_REGION;
  for (int i = 0; i < s_numDmyRegion; ++i) {
    StageMarkerSt* m = region(i);
    if (!m || (by_group && key_byte(m, 0) != uint8_t(group))) continue;
    const float dx = m->pos[0] - p[0], dz = m->pos[2] - p[2];
    const float d = std::sqrt(dx * dx + dz * dz);
    if (d < dist) {
      dist = d;
      best = m;
    }
  }
  if (out) *out = dist;
  return best;
}
}  // namespace

void STAGE_InitDmyLocData() {
  s_pmkrDmyRegion = nullptr;
  s_numDmyRegion = 0;
  s_firstDmyRegion = 0;
  int i = 0;
  for (; i < STG_MARKERS_NUM; ++i) {
    const StageMarkerSt* m = STAGE_GetMakerPointer(i);
    if (!m) return;
    if (m->kind == MARKER_KIND_DUMMY) break;
  }
  if (i == STG_MARKERS_NUM) return;
  s_firstDmyRegion = i;
  s_pmkrDmyRegion = STAGE_GetMakerPointer(i);
  // Only the first unbroken run counts; dummy markers after a gap are ignored.
  for (; i < STG_MARKERS_NUM; ++i) {
    const StageMarkerSt* m = STAGE_GetMakerPointer(i);
    if (!m || m->kind != MARKER_KIND_DUMMY) break;
    ++s_numDmyRegion;
  }
}

int STAGE_IsInReg(const float* p, int n, int k1, int k2, int k3, int k4, int k5, int k6) {
  const int keys[KEYS_MAX] = {k1, k2, k3, k4, k5, k6};
  if (n > KEYS_MAX) n = KEYS_MAX;
  for (int r = 0; r < s_numDmyRegion; ++r) {
    const StageMarkerSt* m = region(r);
    if (!m) continue;
    bool match = true;
    // Key 0 is compared with the group byte and keys 1 to 5 with the bytes after it. With n at 0
    // every region matches, leaving just the box test.
    for (int i = 0; i < n && match; ++i) match = key_byte(m, i) == uint8_t(keys[i < 5 ? i : 5]);
    if (!match) continue;
    bool inside = true;
    for (int a = 0; a < 3 && inside; ++a)
      inside = m->pos[a] + m->lo[a] < p[a] && p[a] < m->pos[a] + m->hi[a];
    if (inside) return 1;
  }
  return 0;
}

StageMarkerSt* STAGE_GetNearestDmyReg(const float* p, float* out) { return nearest(p, out, false, 0); }
StageMarkerSt* STAGE_GetNearestDmyRegForIndex(const float* p, float* out, int group) {
  return nearest(p, out, true, group);
}
