/*
 * Gives the player parts as rewards for arena rank and training results, then shows a notice of
 * what was new. Each of the two grant functions clears the shared list, tests its conditions
 * against the saved records and passes table positions to one common grant step, which skips parts
 * already owned. The message function then turns that list into text, so it has to run after a
 * grant and before the next one. The text buffer stays allocated until cleanup or the next
 * message.
 */
#include "src/menu/msecret.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmm.h"
#include "src/menu/mpart.h"
#include "src/menu/mstr.h"

// The training record of one level (272 bytes; the grade word at 16: 0 never cleared, 3 best).
void* GetTrainingTrendLv(int course, int stage, int level);

// The position of an entry is its meaning. Entries 0 to 29 belong to course * 5 + stage, 30 to 39
// to total clears, 40 and 41 to groups of courses, 42 to 47 to whole courses, 48 to 57 to best
// grades and 58 to 70 to the arena. The position also selects the part's name text, so entries
// must not be reordered.
const uint8_t s_aSecretPartsList[SECRET_PARTS][2] = {
    {3, 36},   {6, 8},    {8, 21},   {10, 89},  {11, 115}, {12, 63},  {9, 18},   {4, 5},    {0, 22},   {3, 30},
    {0, 12},   {8, 14},   {8, 17},   {11, 124}, {12, 48},  {7, 7},    {9, 36},   {3, 17},   {2, 43},   {5, 11},
    {2, 42},   {12, 49},  {11, 111}, {11, 40},  {0, 24},   {10, 67},  {5, 15},   {13, 25},  {10, 74},  {11, 125},
    {9, 22},   {12, 52},  {9, 37},   {0, 23},   {9, 34},   {11, 118}, {3, 65},   {13, 9},   {0, 19},   {12, 62},
    {11, 29},  {10, 100}, {10, 102}, {12, 68},  {11, 68},  {10, 96},  {12, 65},  {11, 30},  {12, 67},  {10, 98},
    {11, 9},   {11, 14},  {12, 69},  {11, 4},   {10, 97},  {12, 64},  {11, 82},  {0, 25},   {11, 95},  {1, 15},
    {12, 55},  {12, 5},   {11, 127}, {10, 99},  {12, 71},  {10, 101}, {12, 72},  {12, 70},  {12, 66},  {11, 43},
    {0, 26}};
// Limits for entries 58 to 70 in turn; a rank number equal to the limit or lower earns the part.
const uint8_t s_aLimitRank[13] = {17, 13, 7, 3, 101, 100, 30, 25, 20, 15, 10, 5, 1};
stSecretPartsMng s_stSecretPartsMng;

namespace {

constexpr int ARENA_FIRST = 58;
constexpr int COURSES = 6, STAGES = 5, LEVELS = 5;

void reset() {
  // Filling with -1 bytes marks every slot empty, and the message loop stops at the first such
  // slot.
  std::memset(s_stSecretPartsMng.list, -1, sizeof s_stSecretPartsMng.list);
  s_stSecretPartsMng.count = 0;
  s_stSecretPartsMng.total = 0;
}

// Gives entry e unless player 0 owns it already; 1 when given.
int grant(int e) {
  const int category = s_aSecretPartsList[e][0];
  const int id = s_aSecretPartsList[e][1];
  const int slot = MPart_MpartToRkpeq(category);
  if (PlayerInfo_IsExistParts(0, slot, id)) return 0;
  MUtil_AddParts(0, slot, id);
  stSecretPartsMng& m = s_stSecretPartsMng;
  // From the ninth new part on, the part is still given and counted in the caller's result, but it
  // is not listed.
  if (m.count < SECRET_NEW_MAX) {
    m.list[m.count] = int8_t(e);
    ++m.count;
    ++m.total;
  }
  return 1;
}

int grade(int course, int stage, int level) {
  const uint8_t* r = static_cast<const uint8_t*>(GetTrainingTrendLv(course, stage, level));
  int32_t g = 0;
  // Copied bytewise, so the record needs no particular alignment; a level without a record counts
  // as never cleared.
  if (r) std::memcpy(&g, r + 16, 4);
  return g;
}

// Appends inside the message block, cutting what does not fit.
void append(char* text, const char* more, size_t n) {
  const size_t used = std::strlen(text);
  if (used + 1 >= SECRET_MESSAGE_BYTES) return;
  const size_t room = SECRET_MESSAGE_BYTES - 1 - used;
  if (n > room) n = room;
  std::memcpy(text + used, more, n);
  text[used + n] = '\0';
}
void append(char* text, const char* more) { append(text, more, std::strlen(more)); }

const char* name(uint32_t id) {
  const char* s = DF_MSTR_GetName(MenuMng.language, 0, id);
  return s ? s : "";
}

}  // namespace

int MSecretPartsMng_IsSecretParts(int category, int id) {
  for (const auto& e : s_aSecretPartsList)
    if (e[0] == category && e[1] == id) return 1;
  return 0;
}

int MSecretPartsMng_CreateArenaSecretPartsList() {
  reset();
  // Rank 5 passes the limits 17, 13, 7, 101, 100, 30, 25, 20, 15, 10 and 5 but not 3 and 1, so up
  // to eleven parts are given.
  const int rank = g_gamedata[0].arenaRank;
  int given = 0;
  for (int e = ARENA_FIRST; e < SECRET_PARTS; ++e)
    if (rank <= s_aLimitRank[e - ARENA_FIRST]) given += grant(e);
  return given;
}

int MSecretPartsMng_CreateTrainingSecretPartsList() {
  reset();
  int cleared[COURSES][STAGES] = {}, best = 0;
  for (int c = 0; c < COURSES; ++c)
    for (int s = 0; s < STAGES; ++s)
      for (int l = 0; l < LEVELS; ++l) {
        const int g = grade(c, s, l);
        // Adds 1 per cleared level, so a stage is complete at 5.
        cleared[c][s] += g != 0;
        best += g == 3;
      }
  int course_total[COURSES] = {}, all = 0;
  for (int c = 0; c < COURSES; ++c)
    for (int s = 0; s < STAGES; ++s) course_total[c] += cleared[c][s];
  for (int c = 0; c < COURSES; ++c) all += course_total[c];
  int given = 0;
  for (int c = 0; c < COURSES; ++c)
    for (int s = 0; s < STAGES; ++s)
      if (cleared[c][s] == LEVELS) given += grant(STAGES * c + s);
  // Milestones at 15, 30 and so on up to 150, which is every level of the 6 courses.
  for (int m = 0; m < 10; ++m)
    if (all >= 15 * (m + 1)) given += grant(30 + m);
  // The bound lies just under 0.6 so that rounding cannot spoil an exact 60 percent: 45 of 75
  // levels pass and 44 do not. The next line likewise needs 30 of 50.
  if (float(course_total[0] + course_total[1] + course_total[2]) / 75.0f > 0.5999f) given += grant(40);
  if (float(course_total[3] + course_total[4]) / 50.0f > 0.5999f) given += grant(41);
  for (int c = 0; c < COURSES; ++c)
    if (course_total[c] == STAGES * LEVELS) given += grant(42 + c);
  for (int m = 0; m < 10; ++m)
    if (best >= 15 * (m + 1)) given += grant(48 + m);
  return given;
}

int MSecretPartsMng_CreateShowMessage(uint32_t heading) {
  stSecretPartsMng& m = s_stSecretPartsMng;
  // Frees the text of an earlier message before the pointer to it is replaced.
  MSecretPartsMng_Cleanup();
  char* text = static_cast<char*>(DF_MMM_Alloc(0, SECRET_MESSAGE_BYTES));
  if (!text) {
    plat_log("msecret: no menu memory for the message (%d bytes)", SECRET_MESSAGE_BYTES);
    return 0;
  }
  m.message = text;
  // From here count serves as the read position in the list, so the number of new entries it held
  // is gone; the listing relies on the -1 marks instead.
  m.count = 0;
  text[0] = '\0';
  append(text, name(heading));
  append(text, "<BR>");
  int listed = 0;
  for (; m.count < SECRET_NEW_MAX && m.list[m.count] != -1; ++m.count) {
    const int e = m.list[m.count];
    if (listed) append(text, "<BR>");
    append(text, "  ");
    append(text, name(901010 + s_aSecretPartsList[e][0]));
    append(text, "  ");
    const char* part = name(901100 + uint32_t(e));
    // Trailing blanks of the name are cut, but its first two bytes are kept even if they are
    // blanks.
    size_t n = std::strlen(part);
    while (n > 2 && part[n - 1] == ' ') --n;
    append(text, part, n);
    ++listed;
  }
  if (listed) DF_MDIALOG_Open(4, text, nullptr, 0, 0, 0, 1, 0);
  return listed;
}

// Clearing the pointer makes a repeated call harmless to the menu memory: the second one frees
// nothing.
void MSecretPartsMng_Cleanup() {
  if (s_stSecretPartsMng.message) DF_MMM_Free(0, s_stSecretPartsMng.message.get());
  s_stSecretPartsMng.message = nullptr;
}
