// The arena's data for the menu screens: appellations, the computer opponents' assembly records,
// the bridge to the opponent generator, the point table and the training rank table.
#include "src/menu/marena.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "lib/libc/libc.h"
#include "lib/sdk/null_mem.h"
#include "runtime/log/log.h"
#include "runtime/plat/bytes.h"
#include "src/autogen/autogen.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/main/gamedata.h"
#include "src/menu/mback.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "src/menu/mstr.h"

// The result manager's point comparison is not carried.
extern "C" [[noreturn]] void MResultMng_IsGoodPoint();

alignas(16) uint8_t marena_passcode_chars[512];

// The pilot of the coming arena fight and the search flags it was found with.
uint8_t g_nextPilotClass;
uint8_t g_nextPilotInfo[8];
uint8_t g_flagSearch[16];
uint8_t g_nextSearchFlag[16];

stAppellationMng s_stAppellationMng;
stArenaAsemMng s_stArenaAsemMng;
stArenaBridge s_stArenaBridge;
stArenaPointMng s_stArenaPointMng;
stRankMng s_stRankMng;

// Each row reads as an inclusive low and high bound, highest rows first. The last five cover 1 to
// 30 without a gap, and 31 to 99 falls in no row.
const uint8_t g_aRankChackTable[8][2] = {{102, 102}, {101, 101}, {100, 100}, {16, 30},
                                         {11, 15},   {6, 10},    {2, 5},     {1, 1}};

namespace {

constexpr int SECTOR = 2048;

int32_t s32_at(const uint8_t* p) { return int32_t(rd32(p)); }
// The sign matters: the bytes FF FF read as -1, the end mark that MArenaBridge_SearchEnd looks
// for.
int16_t s16_at(const uint8_t* p) { return int16_t(rd16(p)); }
// Keeps only the low 16 bits, so 40000 written here comes back from s16_at as -25536. The copy
// also puts no alignment demand on p.
void wr16(uint8_t* p, int v) {
  const uint16_t u = uint16_t(v);
  std::memcpy(p, &u, 2);
}

// Entry `n` of the menu data and the bytes from it to the end of the data; null when absent.
uint8_t* menu_block(int n, int64_t* room) {
  uint8_t* base = MenuMng.menuData;
  uint8_t* d = static_cast<uint8_t*>(DF_MDATA_GetData(base, n));
  *room = 0;
  if (!d) return nullptr;
  // The first word of the menu data is taken as its total length in bytes, counted from base.
  const int64_t end = int64_t(gaddr(base)) + s32_at(base);
  *room = end - int64_t(gaddr(d));
  // An entry that starts past the end gets no room, so the size checks of the callers turn it
  // down.
  if (*room < 0) *room = 0;
  return d;
}

// `size` is the whole of dst, terminator included, and text that does not fit is cut. With size 8
// and "hello" in dst, two more characters go in.
void append(char* dst, int size, const char* src) {
  const size_t have = std::strlen(dst);
  if (have + 1 >= size_t(size)) return;
  std::strncat(dst, src, size_t(size) - have - 1);
}

const char* text(uint32_t id) { return DF_MSTR_GetName(MenuMng.language, 0, id); }

}  // namespace

// ---- appellations ----

int MAppellationMng_Init() {
  stAppellationMng& m = s_stAppellationMng;
  // Cleared before the checks, so a missing or oversized table leaves count 0 and the other
  // functions find no appellations.
  m = stAppellationMng{};
  int64_t room;
  uint8_t* t = menu_block(APPELLATION_BLOCK, &room);
  if (t && room >= 4) {
    const int n = t[0];
    // The table is a 4-byte head, whose first byte is the count, followed by the entries. Nothing
    // is bound unless every counted entry lies inside the menu data.
    if (4 + int64_t(APPELLATION_ENTRY_BYTES) * n <= room) {
      m.table = t;
      m.first = t + 4;
      m.count = n;
    } else {
      plat_log("marena: appellation table of %d entries does not fit its %lld bytes; none", n,
               static_cast<long long>(room));
    }
  }
  return 1;
}

int MAppellationMng_IsTopAppellation() {
  const stAppellationMng& m = s_stAppellationMng;
  // Without the count test an empty table would make a player with appellation -1 the holder of
  // the top one.
  return m.count > 0 && g_gamedata[0].appellation == m.count - 1 ? 1 : 0;
}

// Returns one static buffer that the next call overwrites, so a caller that needs two names must
// copy the first. A bad player number or appellation gives an empty string.
const char* MAppellationMng_GetAppellation(int player) {
  static char name[APPELLATION_NAME_BYTES + 1];
  const stAppellationMng& m = s_stAppellationMng;
  name[0] = 0;
  if (player < 0 || player >= GAME_PLAYERS) return name;
  const int i = g_gamedata[player].appellation;
  if (i < 0 || i >= m.count) return name;
  // A name that fills its 28 bytes has no terminator of its own.
  std::memcpy(name, m.first.get() + APPELLATION_ENTRY_BYTES * i + 4, APPELLATION_NAME_BYTES);
  name[APPELLATION_NAME_BYTES] = 0;
  return name;
}

// Awards player 0 the highest appellation the total points reach and returns 1, or 0 when there is
// nothing new. The scan runs from the top down to just above the current one, so ranks can be
// skipped: with five entries, current 1 and points enough for 2 and 3, entry 4 is passed over and
// 3 is given.
int MAppellationMng_CreateMessage() {
  stAppellationMng& m = s_stAppellationMng;
  MAppellationMng_Cleanup();
  m.message = static_cast<char*>(DF_MMM_Alloc(0, APPELLATION_MESSAGE_BYTES));
  if (!m.message) return 0;
  char* msg = m.message;
  msg[0] = 0;
  append(msg, APPELLATION_MESSAGE_BYTES, text(903000));
  const int total = MUtil_GetTotalPoint();
  int c = g_gamedata[0].appellation;
  // Keeps the loop from going below entry 0, since i must stay greater than c.
  if (c < -1) c = -1;
  for (int i = m.count - 1; i > c; --i) {
    const uint8_t* e = m.first.get() + APPELLATION_ENTRY_BYTES * i;
    if (s32_at(e) > total) continue;
    char name[APPELLATION_NAME_BYTES + 1];
    std::memcpy(name, e + 4, APPELLATION_NAME_BYTES);
    name[APPELLATION_NAME_BYTES] = 0;
    char line[256];
    mstr_format_one(line, sizeof line, text(903001), 's', name);
    append(msg, APPELLATION_MESSAGE_BYTES, line);
    g_gamedata[0].appellation = int8_t(i);
    return 1;
  }
  return 0;
}

// The text belongs to the manager and lasts until the next MAppellationMng_CreateMessage or
// MAppellationMng_Cleanup.
const char* MAppellationMng_GetMessage() { return s_stAppellationMng.message.get(); }

void MAppellationMng_Cleanup() {
  stAppellationMng& m = s_stAppellationMng;
  if (m.message) DF_MMM_Free(0, m.message.get());
  m.message = nullptr;
}

// ---- assembly records ----

void MArenaAsemMng_Init() { s_stArenaAsemMng = stArenaAsemMng{}; }

void MArenaAsemMng_SetUp() {
  MArenaAsemMng_Cleanup();
  s_stArenaAsemMng.step = 0;
}

// Meant to be called once per frame until it returns ARENA_ASEM_READY. Step 0 takes the buffer and
// starts the read, step 1 waits for the disc, and step 2 passes on to ready.
int MArenaAsemMng_Play() {
  stArenaAsemMng& m = s_stArenaAsemMng;
  switch (m.step) {
    case 0: {
      uint8_t* buf = static_cast<uint8_t*>(DF_MMM_Alloc(0, ARENA_ASEM_BUFFER));
      if (!buf) break;  // tried again next frame
      m.buffer = buf;
      const int size = Cdvd_GetSizeByte(ARENA_ASEM_FILE);
      if (size < 0) {
        plat_log("marena: no assembly file %d", ARENA_ASEM_FILE);
        m.count = 0;
      } else if (size > ARENA_ASEM_BUFFER) {
        plat_log("marena: assembly file of %d bytes cut to %d", size, ARENA_ASEM_BUFFER);
        // The cut read is made in whole sectors, and the count covers only the records that fit
        // the buffer.
        m.count = ARENA_ASEM_BUFFER / ARENA_ASEM_BYTES;
        if (!Cdvd_Read(ARENA_ASEM_FILE, 0, ARENA_ASEM_BUFFER / SECTOR, buf, 0, 0)) m.count = 0;
      } else {
        // Rounding down drops an incomplete last record. The count is set before the data has
        // arrived, so records are not to be used until the ready step.
        m.count = size > 0 ? size / ARENA_ASEM_BYTES : 0;
        // A read that cannot start leaves no records, but the steps still go on, so a screen
        // waiting for ready does not hang.
        if (Cdvd_ReadLsnBlind(ARENA_ASEM_FILE, buf, 0, 0) != 0) m.count = 0;
      }
      m.step = 1;
      break;
    }
    case 1:
      if (!File_IsAsyncBusy()) m.step = 2;
      break;
    case 2:
      m.step = ARENA_ASEM_READY;
      break;
    default:
      break;
  }
  return m.step;
}

uint8_t* MArenaAsemMng_GetAsemData() { return s_stArenaAsemMng.buffer.get(); }

const uint8_t* MArenaAsemMng_GetAsemDataByIndex(int i) {
  const stArenaAsemMng& m = s_stArenaAsemMng;
  // Callers get the shared null memory instead of a null pointer, so they must not take a non-null
  // result as proof that the record exists.
  if (!m.buffer || i < 0 || i >= m.count) return g_ps2_null_mem;
  return m.buffer.get() + ARENA_ASEM_BYTES * i;
}

// Leaves the step alone: a new load has to go through MArenaAsemMng_SetUp, which sets it back to
// 0.
void MArenaAsemMng_Cleanup() {
  stArenaAsemMng& m = s_stArenaAsemMng;
  if (m.buffer) DF_MMM_Free(0, m.buffer.get());
  m.buffer = nullptr;
  m.count = 0;
}

// ---- the bridge ----

void MArenaBridge_Init() { s_stArenaBridge = stArenaBridge{}; }

// Loads three files one after the other. Even steps 0, 2 and 4 start the read of file step / 2,
// and the odd step after each waits for the disc, so no two reads overlap.
int MArenaBridge_Loading() {
  stArenaBridge& b = s_stArenaBridge;
  static const int files[3] = {ARENA_FLAG_FILE, ARENA_KEYWORD_FILE, ARENA_PILOT_FILE};
  if (b.step >= ARENA_BRIDGE_DONE) return b.step;
  if (b.step % 2 == 1) {
    if (!File_IsAsyncBusy()) ++b.step;
    return b.step;
  }
  const int k = b.step / 2;
  const int size = Cdvd_GetSizeByte(files[k]);
  // Whole sectors plus one: 5000 bytes take 6144, 4096 also take 6144, and an empty or absent file
  // takes 2048.
  const int bytes = (size > 0 ? size / SECTOR * SECTOR : 0) + SECTOR;
  uint8_t* buf = static_cast<uint8_t*>(DF_MMM_Alloc(0, bytes));
  // The step is not advanced, so the next call tries the same file again.
  if (!buf) return ARENA_BRIDGE_NO_MEMORY;
  std::memset(buf, 0, size_t(bytes));
  // An absent file is left empty (and read by nobody).
  uint32_t got = size > 0 ? uint32_t(size) : 0;
  if (size >= 0 && Cdvd_ReadLsnBlind(files[k], buf, 0, 0) != 0) got = 0;
  gptr<uint8_t>* slot[3] = {&b.flagData, &b.keywordList, &b.pilotData};
  uint32_t* sizes[3] = {&b.flagBytes, &b.keywordBytes, &b.pilotBytes};
  *slot[k] = buf;
  *sizes[k] = got;
  ++b.step;
  return b.step;
}

// Starts a search: drops the previous results and prepares an empty record buffer.
// MArenaBridge_SearchEnd must follow the search before the record count means anything.
void MArenaBridge_SearchBegin() {
  stArenaBridge& b = s_stArenaBridge;
  if (b.generated) DF_MMM_Free(0, b.generated.get());
  b.generated = static_cast<uint8_t*>(DF_MMM_Alloc(0, ARENA_GEN_RECORDS * ARENA_GEN_BYTES));
  b.generatedNum = 0;
  if (!b.generated) return;
  std::memset(b.generated.get(), 0, ARENA_GEN_RECORDS * ARENA_GEN_BYTES);
  // An index of -1 marks a record as unused, so the first one left untouched ends the list.
  for (int i = 0; i < ARENA_GEN_RECORDS; ++i) wr16(b.generated.get() + ARENA_GEN_BYTES * i, -1);
}

int MArenaBridge_Search(const uint8_t* flags) { return AsmSearchInit() && AsmSearch(flags) ? 1 : 0; }

// Counts the records up to the first unused one, then finishes those whose byte 78 is 100 or more.
// They get a class bit in their flag block, and their colours are copied over those of the
// assembly record they point to.
void MArenaBridge_SearchEnd() {
  stArenaBridge& b = s_stArenaBridge;
  b.generatedNum = 0;
  if (!b.generated) return;
  int n = 0;
  while (n < ARENA_GEN_RECORDS && s16_at(b.generated.get() + ARENA_GEN_BYTES * n) != -1) ++n;
  b.generatedNum = uint8_t(n);
  const stArenaAsemMng& asem = s_stArenaAsemMng;
  for (int i = 0; i < n; ++i) {
    uint8_t* r = b.generated.get() + ARENA_GEN_BYTES * i;
    if (r[78] < 100) continue;
    // 100 to 107 become bits 0 to 7, so 103 gives 8. Higher values give 0.
    r[54] = uint8_t(r[78] - 100 < 8 ? 1u << (r[78] - 100) : 0);
    const int index = s16_at(r);
    if (asem.buffer && index >= 0 && index < asem.count)
      std::memcpy(asem.buffer.get() + ARENA_ASEM_BYTES * index + 32, r + 80, ARENA_COLOR_BYTES);
  }
}

uint8_t* MArenaBridge_GetAutoGenerateData() { return s_stArenaBridge.generated.get(); }
int MArenaBridge_GetAutoGenerateDataNum() { return s_stArenaBridge.generatedNum; }
uint8_t* MArenaBridge_GetAutoGenerateColor(int i) {
  const stArenaBridge& b = s_stArenaBridge;
  // Checked against the capacity, not the number found, so an unused record is also accepted.
  if (!b.generated || i < 0 || i >= ARENA_GEN_RECORDS) return nullptr;
  return b.generated.get() + ARENA_GEN_BYTES * i + 80;
}

const uint8_t* MArenaBridge_GetFlagData() {
  const stArenaBridge& b = s_stArenaBridge;
  // The search reads all 430 entries: a shorter file offers nothing.
  if (b.flagData && b.flagBytes < uint32_t(ASM_FLAG_ENTRIES * ASM_FLAG_BYTES)) {
    plat_log("marena: flag data of %u bytes holds fewer than %d entries; none", b.flagBytes, ASM_FLAG_ENTRIES);
    return nullptr;
  }
  return b.flagData.get();
}
// The size is that of the file, not of the rounded buffer. An empty or unreadable file still gives
// a non-null pointer with size 0, so callers must go by the size.
const uint8_t* MArenaBridge_GetKeywordList(uint32_t* size) {
  if (size) *size = s_stArenaBridge.keywordList ? s_stArenaBridge.keywordBytes : 0;
  return s_stArenaBridge.keywordList.get();
}
const uint8_t* MArenaBridge_GetPilotData(uint32_t* size) {
  if (size) *size = s_stArenaBridge.pilotData ? s_stArenaBridge.pilotBytes : 0;
  return s_stArenaBridge.pilotData.get();
}

// The step stays where it was, so loading again needs MArenaBridge_Init first.
void MArenaBridge_Cleanup() {
  stArenaBridge& b = s_stArenaBridge;
  for (gptr<uint8_t>* p : {&b.flagData, &b.keywordList, &b.pilotData, &b.generated}) {
    if (*p) DF_MMM_Free(0, p->get());
    *p = nullptr;
  }
  b.flagBytes = b.keywordBytes = b.pilotBytes = 0;
  b.generatedNum = 0;
}

// ---- points ----

namespace {
// Win and loss rates, one row drawn at random for each block; each pair adds up to 1. A stake of
// 1000 gives 910 and 90 with the first row, 1200 and -200 with the last.
constexpr float s_aRateWinLose[8][2] = {{0.91f, 0.09f}, {0.94f, 0.06f},  {0.97f, 0.03f},  {1.0f, 0.0f},
                                 {1.03f, -0.03f}, {1.06f, -0.06f}, {1.09f, -0.09f}, {1.2f, -0.2f}};

// Each range is two 16-bit values, high then low. With k equal to the number of ranges this is the
// address just past them, which MArenaPointMng_GetArenaPoint uses.
const uint8_t* range_of(int k) {
  return reinterpret_cast<const uint8_t*>(s_stArenaPointMng.table.get()) + sizeof(stArenaPointHead) + 4 * k;
}

// Sets the stake and the win and loss points of one 16-byte search flag block.
void set_points(uint8_t* block, bool multiply) {
  const stArenaPointMng& m = s_stArenaPointMng;
  // A non-zero first byte picks a range from 30 up, otherwise the second byte counts from 1. A
  // first byte of 8 gives 34; a first byte of 0 with a second of 5 gives 4, and a second of 0 is
  // taken as 1.
  int k = int8_t(block[0]) != 0 ? 30 + (int8_t(block[0]) >> 1) : (block[1] > 0 ? block[1] : 1) - 1;
  // Saved and disc values index only inside the table.
  if (k < 0) k = 0;
  // With no ranges at all k becomes -1, and the stake stays 0.
  if (k >= m.ranges) k = m.ranges - 1;
  int p = 0;
  if (k >= 0) {
    const int high = s16_at(range_of(k)), low = s16_at(range_of(k) + 2);
    p = low;
    if (high > low) {
      const int64_t span = int64_t(high - low) * 16384;
      // Draws from low up to high - 1. For 100 to 300 the span is 200 * 16384, the remainder
      // shifted down by 14 is 0 to 199, and the stake is 100 to 299.
      p = low + int(int64_t(uint32_t(ps2_rand())) % span >> 14);
    }
  }
  if (multiply) {
    // A multiplier that is not a number leaves the stake as it is; a product past what the
    // rates can take is held at that limit.
    const float v = float(p) * m.table->multiplier;
    // Only NaN differs from itself. The limit is 2 to the 30th, which still fits an int after the
    // largest rate, 1.2.
    if (v == v) p = int(std::clamp(v, -1073741824.0f, 1073741824.0f));
  }
  const float* rate = s_aRateWinLose[(ps2_rand() >> 14) & 7];
  wr16(block + 6, int(float(p) * rate[0]));
  wr16(block + 8, int(float(p) * rate[1]));
  wr16(block + 14, p);
}

// The whole record moves, so its index, flag block and colours stay together.
void swap_records(uint8_t* a, uint8_t* b) {
  uint8_t t[ARENA_GEN_BYTES];
  std::memcpy(t, a, ARENA_GEN_BYTES);
  std::memcpy(a, b, ARENA_GEN_BYTES);
  std::memcpy(b, t, ARENA_GEN_BYTES);
}

// One bubble pass over the records by a key, descending (later elements are compared again only
// through the next pass).
template <class Key>
void bubble(uint8_t* recs, int n, Key key) {
  for (int i = 0; i < n - 1; ++i)
    for (int j = 0; j < n - 1 - i; ++j) {
      uint8_t* a = recs + ARENA_GEN_BYTES * j;
      uint8_t* b = a + ARENA_GEN_BYTES;
      // The strict comparison leaves equal records in their order, which the two sorts in
      // MArenaPointMng_SetArenaPoint rely on.
      if (key(a) < key(b)) swap_records(a, b);
    }
}
}  // namespace

int MArenaPointMng_Init() {
  stArenaPointMng& m = s_stArenaPointMng;
  m = stArenaPointMng{};
  int64_t room;
  uint8_t* t = menu_block(ARENA_POINT_BLOCK, &room);
  if (!t) return 1;
  const int n = room >= int64_t(sizeof(stArenaPointHead)) ? int8_t(t[3]) : -1;
  // The head, the ranges and the rank bracket values behind them must all fit, because
  // MArenaPointMng_GetArenaPoint hands out the last part without a check of its own.
  if (n < 0 || int64_t(sizeof(stArenaPointHead)) + 4 * n + 4 * ARENA_RANK_BRACKETS > room) {
    plat_log("marena: arena point table of %d ranges does not fit its %lld bytes; none", n,
             static_cast<long long>(room));
    return 1;
  }
  m.table = reinterpret_cast<stArenaPointHead*>(t);
  m.ranges = n;
  if (m.table->multiplier != m.table->multiplier)
    plat_log("marena: arena point multiplier is not a number; stakes are not multiplied");
  return 1;
}

stArenaPointHead* MArenaPointMng_GetArenaPointHead() { return s_stArenaPointMng.table.get(); }

const int32_t* MArenaPointMng_GetArenaPoint() {
  if (!s_stArenaPointMng.table) return nullptr;
  return reinterpret_cast<const int32_t*>(range_of(s_stArenaPointMng.ranges));
}

int MArenaPointMng_SetArenaPointOne(int, uint8_t* block) {
  if (!s_stArenaPointMng.table || !block) return 0;
  set_points(block, false);
  return 1;
}

// Needs the count from MArenaBridge_SearchEnd. Only mode 2 applies the table's multiplier. Returns
// 0 only when there is no point table; no generated records still counts as done.
int MArenaPointMng_SetArenaPoint(int mode) {
  if (!s_stArenaPointMng.table) return 0;
  uint8_t* recs = MArenaBridge_GetAutoGenerateData();
  const int n = MArenaBridge_GetAutoGenerateDataNum();
  if (!recs) return 1;
  for (int i = 0; i < n; ++i) set_points(recs + ARENA_GEN_BYTES * i + 54, mode == 2);
  if (n >= 2) {
    bubble(recs, n, [](const uint8_t* r) { return int(s16_at(r + 54 + 8)); });
    // Sorted last, so win points decide and loss points only break ties: win/loss pairs 910/50,
    // 1200/-200 and 910/90 end as 1200/-200, 910/90, 910/50. Record numbers taken before this no
    // longer hold.
    bubble(recs, n, [](const uint8_t* r) { return int(uint16_t(s16_at(r + 54 + 6))); });
  }
  return 1;
}

// ---- training ranks ----

int MRankMng_Init() {
  stRankMng& m = s_stRankMng;
  m = stRankMng{};
  int64_t room;
  uint8_t* t = menu_block(RANK_BLOCK, &room);
  // Only the rank calculation reads it, through a comparison that is not carried.
  m.table = reinterpret_cast<int32_t*>(t);
  (void)room;
  return 1;
}

int MRankMng_CalcRank(int points) {
  if (points == -1) return 6;
  // Each threshold goes through the result manager's comparison, which is not carried.
  MResultMng_IsGoodPoint();
}

bool marena_leaving() { return MenuMng.exitState >= 2 && MenuMng.exitState <= 6; }

void marena_screen_finish(stMobj* screen) {
  // The scene label is popped only while the menu itself is not on its way out; the screen object
  // is finished either way.
  if (!marena_leaving()) DF_MBACK_PopSceneLabel();
  DF_MOBJ_Finish(screen);
}

// The cleanup runs while the object still exists, before its deletion is requested. Clearing the
// caller's pointer makes a second call do nothing.
void marena_drop(gptr<stMobj>& obj, void (*cleanup)(stMobj*)) {
  if (!obj) return;
  if (cleanup) cleanup(obj);
  MobjRequestDelete(obj);
  obj = nullptr;
}
