// The memory-card file layer over the card request library.
#include "src/menu/mcf.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "lib/tqmc/tqmc.h"
#include "runtime/log/log.h"

// Error recovery, formatting, the emblem list and the emblem icon texture are not carried.
extern "C" [[noreturn]] void Rk2_Mcf_WrongProc();
extern "C" [[noreturn]] void Rk2_Mcf_FormatProc();
extern "C" [[noreturn]] void Rk2_Mcf_GetEmbListProc();
extern "C" [[noreturn]] void Rk2_Mcf_MakeIconTex();

// The one pending request: code names the operation, step its place in it, port the 0 or 1 index,
// no the save number or a loop index. A code of MCF_OP_NONE means a new request can be queued.
McfFuncSt gFunc;
// The card watch, which runs beside the requests. code says it is active; flag, cleared by
// Rk2_Mcf_Stop, says it should start again after each pass.
McfFuncSt gChkFunc;
// The caller's two card records, set by Rk2_Mcf_Start. They are not owned here and must live as
// long as the layer runs.
gptr<McfCardSt> gCp[2];
// This and the region pointers gTblp, gTblpRk2, gISp and gTmpp point into the caller's work
// buffer. They are null again once the watch has wound down.
gptr<McfFileEntSt> gFilep;
gptr<uint8_t> gTblp;
gptr<uint8_t> gTblpRk2;
gptr<uint8_t> gISp;
gptr<uint8_t> gTmpp;
gptr<uint8_t> gTm2Topp;
// Selects the folder names, sizes and field offsets used for listing and loading. Saves go to the
// mcf_pqrt_dir folder whatever is set here.
int32_t mc_convert_f = MCF_TITLE_THIS_GAME;

const char mc_pqvm_tbl_f[MCF_TITLES][16] = {"/BAPQRT-60177", "/BAPQRT-60236", "/BAPQRT-60297",
                                            "/BAPQRT-60354", "/BAPQRT-60383", "/BAPQRT-60418"};
// The first index is the save kind, the second the title. The letter before the '*' is the one
// make_sub puts into a folder name.
const char mc_pqvm_tbl_chk[3][MCF_TITLES][32] = {
    {"/BAPQRT-60177S*", "/BAPQRT-60236S*", "/BAPQRT-60297S*", "/BAPQRT-60354S*", "/BAPQRT-60383S*",
     "/BAPQRT-60418S*"},
    {"/BAPQRT-60177E*", "/BAPQRT-60236E*", "/BAPQRT-60297E*", "/BAPQRT-60354E*", "/BAPQRT-60383E*",
     "/BAPQRT-60418E*"},
    {"", "", "/BAPQRT-60297C*", "/BAPQRT-60354C*", "/BAPQRT-60383C*", "/BAPQRT-60418C*"},
};
// Bytes of a whole game save by title. A load reads this many into the card record's data, so that
// buffer must be at least as large.
const int32_t mc_savedata_size[MCF_TITLES] = {0x7430, 0x8D20, 0xA250, 0x1E000, 0xD800, 0x1E000};
// Bytes the list reads from the front of a game save. They must cover each offset
// __Mcf_GetFileData uses: for title 5 the points end at 81320, within 0x13E00 (81408).
const int32_t mc_gamedata_size[MCF_TITLES] = {0x290, 0x320, 0x610, 0x13E00, 0x4990, 0x13E00};
const char mc_icon_name_tbl[3][20] = {"RKTOLMIRRAS.ICO", "RKTOLMIRRAE.ICO", "RKTOLEMIRRAC.ICO"};
// Bytes written from the card record's icon image for each kind, so the image must hold at least
// that many.
const int32_t mc_icon_size_tbl[3] = {35510, 37440, 38016};

namespace {

constexpr char mcf_pqrt_dir[] = "/BAPQRT-60418";
constexpr char mc_name_sub_tbl[] = "SEC";
constexpr int mc_maxfile_num[3] = {8, 8, 8};
// Free memory each kind needs, in the unit tqmc_GetFreeMemory answers in. A game save has room at
// 160 and none at 159.
constexpr int k_need[3] = {160, 60, 254};
constexpr int k_write_size[3] = {MCF_GAME_BYTES, MCF_EMBLEM_BYTES, MCF_ARENA_BYTES};
constexpr int DIR_ENTRY = 64;
constexpr int DIR_NAME = 32;
// Names the listings take at most: other folders matching a save pattern (a copied folder, say)
// must not push the game's own saves out of an 8-entry listing.
constexpr int DIR_MAX = MCF_DIR_ENTRIES;
// The watch has five steps for each of two ports, so step 10 means that the pass is over.
constexpr int WATCH_END = 10;
// Enough of an arena save for __Mcf_GetArenaData, which takes the name from the front and the
// count from byte 48.
constexpr int ARENA_READ = 64;
// The largest list read of any title: the read buffer must hold it whatever title is set later.
constexpr int LIST_READ_MAX = 0x13E00;

const int32_t mcf_bgcolor[4][4] = {{50, 158, 133, 0}, {6, 118, 131, 0}, {6, 93, 130, 0}, {1, 49, 108, 0}};
const float mcf_lightdir[3][4] = {{0.5f, 0.5f, 0.5f, 0.0f}, {0.0f, -0.4f, -0.1f, 0.0f}, {-0.5f, -0.5f, 0.5f, 0.0f}};
const float mcf_lightcol[3][4] = {{0.7f, 0.65f, 0.5f, 0.0f}, {0.4f, 0.5f, 0.5f, 0.0f}, {0.2f, 0.3f, 0.35f, 0.0f}};
const float mcf_ambient[4] = {0.15f, 0.15f, 0.15f, 0.0f};
// Full-width Shift-JIS titles; the save number goes into the low byte of the digit one.
const char mcf_title_game[] =
    "\x82\x78\x82\x71\x82\x61\x82\x6E\x81\x40\x82\x6D\x82\x8F\x81\x44\x82\x50\x81\x40"
    "\x82\x72\x82\x6E\x82\x71\x82\x73\x82\x68\x82\x64\x81\x46\x82\x4F\x82\x4F\x82\x4F";
const char mcf_title_emb[] = "\x82\x78\x82\x71\x82\x61\x82\x6E\x81\x40\x82\x64\x82\x8D\x82\x82\x82\x8C\x82\x85\x82\x8D\x82\x50";
const char mcf_title_ai[] = "\x82\x78\x82\x71\x82\x61\x82\x6E\x81\x40\x82\x60\x82\x68\x82\x60\x82\x92\x82\x85\x82\x8E\x82\x81\x82\x50";
// Low bytes of the digit one in each title.
constexpr int TITLE_NUMBER[3] = {17, 23, 25};
// Low byte of the hundreds digit in the game title; the tens and units follow at 37 and 39, as
// each character takes two bytes.
constexpr int TITLE_SORTIES = 35;
constexpr int ICONSYS_TITLE = 192;

// Paths of each operation, and the 3-character suffix of the save.
char fname_sub[8];
// Both buffers keep their text between steps: a later step builds the icon paths from the suffix
// an earlier one made.
char fname[64];
// Filled by the library when a directory command ends. The watch, the list and the title check
// share it with gTblp, so its value belongs to the latest listing only.
int32_t s_dirCount;
// The save numbers whose names were looked up one by one and found, after a full listing.
unsigned s_foundMask;
// Unformatted answers in a row, of the card watch and of the title check: the queueing of the
// next information request must not count as a success that forgets them.
uint8_t s_watchUnformatted;
uint8_t s_checkUnformatted;
// The record of the port the pending operation works on.
McfCardSt& op_card() { return *gCp[gFunc.port & 1]; }

int16_t rd16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
// The bytes are read low byte first, whatever the alignment. The top byte is shifted as unsigned
// because shifting it into the sign bit of an int could overflow.
int32_t rd32(const uint8_t* p) { return int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24); }
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void wrf(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  wr32(p, v);
}

// Texts from a save go into fixed fields: copied bounded and always terminated.
void copy_text(char* to, size_t size, const void* from) {
  std::strncpy(to, static_cast<const char*>(from), size - 1);
  to[size - 1] = '\0';
}

// Bits 4 to 7 of the flags hold the save number. It is independent of the entry's place in the
// table.
int entry_number(const McfFileEntSt& e) { return (e.flags >> 4) & 0xF; }
bool used(const McfFileEntSt& e) { return e.flags & MCF_USED; }

// Kind 0 and number 3 give "S03": the kind's letter and two decimal digits.
void make_sub(int kind, int number) {
  std::snprintf(fname_sub, sizeof fname_sub, "%c%d%d", mc_name_sub_tbl[kind % 3], (number / 10) % 10,
                number % 10);
}

// The save number a listed name carries at name positions 13 and 14 when it is one of the
// game's own save names (the listed pattern's stem and two digits giving 0-7, nothing after);
// -1 for any other name (card folders are outside input).
int listed_number(const uint8_t* entry, const char* pattern) {
  const char* name = reinterpret_cast<const char*>(entry + DIR_NAME);
  if (*pattern == '/') ++pattern;
  const size_t stem = std::strlen(pattern) - (*pattern ? 1 : 0);  // without the closing '*'
  // With the pattern "/BAPQRT-60418S*" the stem is the 13 characters "BAPQRT-60418S". The name
  // "BAPQRT-60418S05" gives 5, while "BAPQRT-60418S08" gives -1, as numbers end at 7. The length
  // test keeps positions 13 to 15 right for the digits and the terminator.
  if (stem != 13 || std::strncmp(name, pattern, stem) != 0 || name[15] != '\0') return -1;
  const char a = name[13], b = name[14];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  const int n = (a - '0') * 10 + (b - '0');
  return n < MCF_FILES ? n : -1;
}

// Keeps loops inside the table: a negative count lists nothing, and one above DIR_MAX is cut to
// it.
int listed_count(int count) { return count < 0 ? 0 : count < DIR_MAX ? count : DIR_MAX; }

// A listing that filled its table may have left names out: no number is then known to be free.
bool listing_full(int count) { return count >= DIR_MAX; }

// The distinct save numbers among the listed names; with log, each other name is reported.
unsigned listed_mask(int count, const char* pattern, bool log = false) {
  unsigned mask = 0;
  for (int i = 0; i < listed_count(count); ++i) {
    const uint8_t* entry = gTblp.get() + i * DIR_ENTRY;
    const int n = listed_number(entry, pattern);
    if (n >= 0) {
      mask |= 1u << n;
    } else if (log) {
      char name[DIR_NAME + 1];
      std::memcpy(name, entry + DIR_NAME, DIR_NAME);
      name[DIR_NAME] = '\0';
      plat_log("mcf: %s is not a save of this game; skipped", name);
    }
  }
  return mask;
}

int bits(unsigned m) {
  int n = 0;
  // Each round clears the lowest set bit, so 0b1011 takes three rounds and gives 3.
  for (; m; m &= m - 1) ++n;
  return n;
}

// The first unused save number: 0b1011 gives 2, and a mask with all eight bits set gives -1.
int lowest_clear(unsigned m) {
  for (int i = 0; i < MCF_FILES; ++i)
    if (!(m & (1u << i))) return i;
  return -1;
}

unsigned used_mask() {
  unsigned m = 0;
  for (int i = 0; i < MCF_FILES; ++i)
    if (used(gFilep[i])) m |= 1u << entry_number(gFilep[i]);
  return m;
}

// The remainders keep both indexes inside the table.
const char* pattern_of(int kind) { return mc_pqvm_tbl_chk[kind % 3][mc_convert_f % MCF_TITLES]; }

// The entry of a save number, or the next free entry given that number; null when none is left.
McfFileEntSt* Rk2_Mcf_GetFileTbl(int number) {
  if (!gFilep) return nullptr;
  for (int i = 0; i < MCF_FILES; ++i)
    if (used(gFilep[i]) && entry_number(gFilep[i]) == number) return &gFilep[i];
  for (int i = 0; i < MCF_FILES; ++i)
    if (!used(gFilep[i])) {
      // The number is stored but the entry is not marked used. Until SaveProc sets MCF_USED,
      // another call with the same number comes back to this same first free entry.
      gFilep[i].flags = uint16_t((gFilep[i].flags & ~0xF0u) | unsigned(number & 0xF) << 4);
      return &gFilep[i];
    }
  return nullptr;
}

// Fills an entry from the start of a game-data save of the current title.
void __Mcf_GetFileData(McfFileEntSt& e, const uint8_t* d) {
  // Each title keeps its fields at other offsets. The buffer must hold at least mc_gamedata_size
  // bytes for the title set.
  switch (mc_convert_f) {
    case 0:
      copy_text(e.name, sizeof e.name, d + 48);
      e.count = rd16(d + 12);
      e.money = rd32(d + 0);
      break;
    case 1:
      copy_text(e.name, sizeof e.name, d + 16);
      e.count = rd16(d + 10);
      e.money = rd32(d + 0);
      break;
    case 2:
    case 3:
      copy_text(e.name, sizeof e.name, d + 0);
      e.count = rd16(d + 68);
      e.money = rd32(d + 48);
      // Title 3 shares the name, count and money offsets of title 2 and adds the subtext and its
      // flag.
      if (mc_convert_f == 3) {
        copy_text(e.subtext, sizeof e.subtext, d + 592);
        e.subtext_flag = d[529];
      }
      break;
    case 4:
    case 5:
      copy_text(e.name, sizeof e.name, d + 0);
      // No count is taken for these titles here; the icon title gets its number from sortie_count
      // instead.
      e.count = 0;
      e.money = rd32(d + 48);
      e.points = rd32(d + (mc_convert_f == 4 ? 1424 : 81316));
      e.stopover = d[62];
      break;
  }
}

void __Mcf_GetArenaData(McfFileEntSt& e, const uint8_t* d) {
  copy_text(e.name, sizeof e.name, d);
  e.count = d[48];
}

// The sortie count of a game-data save of the current title.
int sortie_count(const uint8_t* d) {
  switch (mc_convert_f) {
    case 0: return rd16(d + 12);
    case 1: return rd16(d + 10);
    case 2:
    case 3: return rd16(d + 68);
    // The count is the sum of two stored values, each taken as unsigned: 40 and 25 give 65.
    case 4: return uint16_t(rd16(d + 946)) + uint16_t(rd16(d + 17766));
    case 5: return rd16(d + 70);
  }
  return 0;
}

// The size word a data file of kind must carry for the current title: this game's saves are
// exactly what it writes; an older title's must hold at least what a load reads.
bool size_fits(int kind, int64_t size) {
  const int64_t want = kind == MCF_KIND_GAME ? mc_savedata_size[mc_convert_f % MCF_TITLES] : k_write_size[kind % 3];
  return mc_convert_f == MCF_TITLE_THIS_GAME ? size == want : size >= want;
}

// ---- step helpers ----

// The library advanced by one step: true once its command has ended (r its final answer).
bool lib_done(int* r = nullptr) {
  // A positive answer means the command is still running. Callers then return and ask again on the
  // next call, so no step waits inside.
  const int v = tqmc_FuncCheck();
  if (r) *r = v;
  return v <= 0;
}

// A queueing attempt for a step of rec: true when queued (on to the next step); false when
// refused, with *gave_up set on the fifth refusal in a row.
bool queued(McfFuncSt& rec, int r, bool* gave_up) {
  *gave_up = false;
  if (r == 0) {
    rec.retry = 0;
    ++rec.step;
    return true;
  }
  // Only one attempt is made in a call; a refused step stays where it is and is tried again on the
  // next one.
  if (++rec.retry >= MCF_RETRIES) {
    rec.retry = 0;
    *gave_up = true;
  }
  return false;
}

// Frees the request slot. The 1 it returns is what ends the blocking loop in Rk2_Mcf_Proc.
int end_op() {
  gFunc.code = MCF_OP_NONE;
  gFunc.step = 0;
  gFunc.retry = 0;
  return 1;
}

// ---- the card watch ----

void watch_give_up(int index) {
  gChkFunc.retry = 0;
  s_watchUnformatted = 0;
  // Also the normal end of a port: the first goes on to step 5, where the second port starts, and
  // the second goes to WATCH_END.
  gChkFunc.step = uint8_t(index == 0 ? 5 : WATCH_END);
}

void watch_next() {
  gChkFunc.retry = 0;
  s_watchUnformatted = 0;
  ++gChkFunc.step;
}

void watch_step() {
  // Step 7, for example, is port index 1 in phase 2. Step 10 would index past gCp, so proc_once
  // calls this only below WATCH_END.
  const int index = gChkFunc.step / 5;
  McfCardSt& c = *gCp[index];
  bool gave_up;
  switch (gChkFunc.step % 5) {
    case 0:
      // A library that keeps refusing ends the whole pass, not only this port.
      if (!queued(gChkFunc, tqmc_GetFileInfo(index, 0), &gave_up) && gave_up) {
        c.result = 1;
        gChkFunc.step = WATCH_END;
      }
      return;
    case 1: {
      if (!lib_done()) return;
      const int mess = tqmc_MessageCheck();
      if (mess == TQMC_MSG_OK || mess == TQMC_MSG_NEW_CARD) {
        c.present = c.formatted = 1;
        watch_next();
      } else if (mess == TQMC_MSG_UNFORMATTED || mess == TQMC_MSG_NEW_UNFORMATTED || mess == 21) {
        // An unformatted answer is believed only after MCF_RETRIES of them in a row. Until then
        // the port goes back to its first phase and asks again.
        if (++s_watchUnformatted < MCF_RETRIES) {
          gChkFunc.step = uint8_t(index * 5);
          return;
        }
        c.present = 1;
        c.formatted = 0;
        c.nfiles = 0;
        c.room = 0;
        c.free = 0;
        c.result = 3;
        // The next phase still runs for an unformatted card, as it reads the card type, and then
        // ends the port.
        watch_next();
      } else if (mess == TQMC_MSG_CARD_ERROR) {
        // A card error sets only the status and result; the other fields keep what the last pass
        // found.
        c.status = 0;
        c.result = 1;
        watch_give_up(index);
      } else {
        // Any other answer wipes what was known about the card, so nothing from a removed one
        // stays in the record.
        c.present = c.formatted = c.room = 0;
        c.free = 0;
        c.type = 0;
        c.status = 0;
        c.nfiles = 0;
        c.result = 2;
        watch_give_up(index);
      }
      return;
    }
    case 2:
      c.type = uint8_t(tqmc_GetMemoryCardType(index, 0));
      c.status = 0;
      // Free memory and saves are looked at only on a formatted PS2 card. The room is judged for
      // the kind set in Rk2_Mcf_Start.
      if (c.formatted && c.type == TQMC_TYPE_PS2) {
        c.free = tqmc_GetFreeMemory(index, 0);
        c.room = c.free >= k_need[c.kind % 3];
        watch_next();
      } else {
        watch_give_up(index);
      }
      return;
    case 3: {
      const char* pat = pattern_of(c.kind);
      if (!*pat) {
        // Titles without computer-arena saves list nothing.
        c.nfiles = 0;
        watch_give_up(index);
        return;
      }
      if (!queued(gChkFunc, tqmc_GetDir(index, 0, pat, gTblp, DIR_MAX, &s_dirCount), &gave_up) &&
          gave_up) {
        c.nfiles = 0;
        c.room = 0;
        watch_give_up(index);
      }
      return;
    }
    case 4:
      if (!lib_done()) return;
      if (tqmc_MessageCheck() == TQMC_MSG_OK) {
        // Counts distinct save numbers, not listed names, so foreign folders that match the
        // pattern do not add to it.
        c.nfiles = int8_t(bits(listed_mask(s_dirCount, pattern_of(c.kind))));
        if (c.nfiles >= MCF_FILES || listing_full(s_dirCount)) c.room = 0;
      } else {
        // A listing that fails makes the card count as absent until a later pass finds it again.
        c.nfiles = 0;
        c.room = c.present = c.formatted = 0;
      }
      watch_give_up(index);
      return;
  }
}

// ---- the request machine ----

int SaveProc() {
  McfCardSt& c = op_card();
  const int index = gFunc.port & 1;
  // The entry is looked up again at every step from 1 on; the request itself keeps only the save
  // number.
  McfFileEntSt* e = gFunc.step >= 1 && gFilep ? Rk2_Mcf_GetFileTbl(gFunc.no) : nullptr;
  bool gave_up;
  int r;
  switch (gFunc.step) {
    case 0:
      if (!queued(gFunc, tqmc_GetFileInfo(index, 0), &gave_up) && gave_up) {
        c.status = 2;
        c.result = 1;
        return end_op();
      }
      return 0;
    case 1:
      if (!lib_done()) return 0;
      // The card must have been found fit beforehand, with status 0 as a watch pass leaves it. The
      // status is raised to 1 below.
      if (tqmc_MessageCheck() != TQMC_MSG_OK || c.type != TQMC_TYPE_PS2 || c.status != 0 || !c.present ||
          !c.formatted || !e)
        Rk2_Mcf_WrongProc();
      // Remembers whether the save is new. An overwrite skips the making of the folder and leaves
      // the save count alone.
      gFunc.flag = !used(*e);
      c.status = 1;
      if (gFunc.flag) {
        make_sub(c.kind, gFunc.no);
        std::snprintf(fname, sizeof fname, "%s%s", mcf_pqrt_dir, fname_sub);
        gFunc.step = 2;
      } else {
        gFunc.step = 4;
      }
      return 0;
    case 2:
      if (!queued(gFunc, tqmc_MkDir(index, 0, fname), &gave_up) && gave_up) Rk2_Mcf_WrongProc();
      return 0;
    case 3:
      if (!lib_done(&r)) return 0;
      if (r != 0 || tqmc_MessageCheck() == TQMC_MSG_CARD_ERROR) {
        e->flags &= uint16_t(~MCF_USED);
        Rk2_Mcf_WrongProc();
      }
      // The entry counts as used as soon as its folder exists, before any data is in it.
      e->flags |= MCF_USED;
      gFunc.step = 4;
      return 0;
    case 4:
      // Made again here because an overwrite comes straight from step 1 without a suffix. Number 3
      // of kind 0 gives "/BAPQRT-60418S03/BAPQRT-60418S03": the data file is named like its
      // folder.
      make_sub(c.kind, gFunc.no);
      std::snprintf(fname, sizeof fname, "%s%s%s%s", mcf_pqrt_dir, fname_sub, mcf_pqrt_dir, fname_sub);
      gFunc.step = 5;
      return 0;
    case 5:
      if (!queued(gFunc, tqmc_DataWrite(index, 0, fname, c.data, k_write_size[c.kind % 3]), &gave_up) &&
          gave_up)
        Rk2_Mcf_WrongProc();
      return 0;
    case 6:
      if (!lib_done()) return 0;
      if (tqmc_MessageCheck() != TQMC_MSG_WRITE_DONE) {
        // Marked before the error routine is entered, which does not return here. The flag is
        // cleared only by a complete write.
        e->flags |= MCF_DAMAGED;
        Rk2_Mcf_WrongProc();
      }
      e->flags &= uint16_t(~MCF_DAMAGED);
      if (c.kind == MCF_KIND_EMBLEM) Rk2_Mcf_MakeIconTex();
      std::snprintf(fname, sizeof fname, "%s%s/%s", mcf_pqrt_dir, fname_sub, mc_icon_name_tbl[c.kind % 3]);
      gFunc.step = 7;
      return 0;
    case 7:
      if (!queued(gFunc, tqmc_IconWrite(index, 0, fname, c.icon[0], mc_icon_size_tbl[c.kind % 3]), &gave_up) &&
          gave_up)
        Rk2_Mcf_WrongProc();
      return 0;
    case 8:
      if (!lib_done()) return 0;
      if (tqmc_MessageCheck() != TQMC_MSG_WRITE_DONE) {
        e->flags |= MCF_NO_ICONSYS;
        Rk2_Mcf_WrongProc();
      }
      std::snprintf(fname, sizeof fname, "%s%s/icon.sys", mcf_pqrt_dir, fname_sub);
      // Built just before it is written, from the save data in the card record. For a game save
      // this also refreshes the list entry, so the list need not be read again. As icon.sys goes
      // last, a save broken off earlier has none, and the list then shows it as corrupt.
      Rk2_Mcf_MakeIconSys(index, gFunc.no);
      gFunc.step = 9;
      return 0;
    case 9:
      if (!queued(gFunc, tqmc_IconWrite(index, 0, fname, gISp, MCF_ICONSYS_BYTES), &gave_up) && gave_up)
        Rk2_Mcf_WrongProc();
      return 0;
    case 10:
      if (!lib_done()) return 0;
      if (tqmc_MessageCheck() != TQMC_MSG_WRITE_DONE) {
        e->flags |= MCF_NO_ICONSYS;
        Rk2_Mcf_WrongProc();
      }
      e->flags &= uint16_t(~MCF_NO_ICONSYS);
      // Only a new save raises the count. The eighth one takes away the room and sets next_no to
      // -1; before that, next_no becomes the lowest number not in use.
      if (gFunc.flag) {
        ++c.nfiles;
        if (c.nfiles >= mc_maxfile_num[c.kind % 3]) {
          c.room = 0;
          c.next_no = -1;
        } else {
          c.next_no = int8_t(lowest_clear(used_mask()));
        }
      }
      return end_op();
  }
  return end_op();
}

int LoadProc() {
  McfCardSt& c = op_card();
  const int index = gFunc.port & 1;
  bool gave_up;
  switch (gFunc.step) {
    case 0:
      // Lets a library command that is still running end before the load queues its own.
      if (!lib_done()) return 0;
      make_sub(c.kind, gFunc.no);
      // The folder is that of the title set, so a save of another title can be read, while
      // SaveProc writes under one name only.
      std::snprintf(fname, sizeof fname, "%s%s%s%s", mc_pqvm_tbl_f[mc_convert_f % MCF_TITLES], fname_sub,
                    mc_pqvm_tbl_f[mc_convert_f % MCF_TITLES], fname_sub);
      gFunc.step = 1;
      return 0;
    case 1: {
      const int size = c.kind == MCF_KIND_GAME ? mc_savedata_size[mc_convert_f % MCF_TITLES]
                                               : k_write_size[c.kind % 3];
      if (!queued(gFunc, tqmc_DataRead(index, 0, fname, c.data, size), &gave_up) && gave_up)
        Rk2_Mcf_WrongProc();
      return 0;
    }
    case 2:
      if (!lib_done()) return 0;
      // A file of another size than the kind's is not a save, whatever its blocks say.
      if (tqmc_MessageCheck() != TQMC_MSG_READ_DONE || !size_fits(c.kind, tqmc_GetReadSize())) Rk2_Mcf_WrongProc();
      return end_op();
  }
  return end_op();
}

// The answer of a finished file check: whether the name was found (any other answer than found or
// absent is not recovered from).
bool file_found() {
  const int mess = tqmc_MessageCheck();
  if (mess != TQMC_MSG_FILE_FOUND && mess != TQMC_MSG_FILE_ABSENT) Rk2_Mcf_WrongProc();
  return mess == TQMC_MSG_FILE_FOUND;
}

// The list's per-entry steps go through gFunc.no as the entry index.
int ListProc() {
  McfCardSt& c = op_card();
  const int index = gFunc.port & 1;
  bool gave_up;
  switch (gFunc.step) {
    case 0:
      if (!lib_done()) return 0;
      for (int i = 0; i < MCF_FILES; ++i) {
        // Old entries go first, so a save from another card or kind cannot stay in the table.
        gFilep[i] = McfFileEntSt{};
        if (c.kind == MCF_KIND_EMBLEM) gFilep[i].flags = MCF_EMBLEM;
      }
      if (c.type != TQMC_TYPE_PS2 || c.status != 0 || !c.present || !c.formatted) Rk2_Mcf_WrongProc();
      c.status = 1;
      gFunc.step = 1;
      return 0;
    case 1:
      if (!*pattern_of(c.kind)) {
        // Nothing of this kind exists for the title: an empty listing.
        s_dirCount = 0;
        c.nfiles = 0;
        c.room = 0;
        gFunc.step = 3;
        return 0;
      }
      if (queued(gFunc, tqmc_GetDir(index, 0, pattern_of(c.kind), gTblp, DIR_MAX, &s_dirCount), &gave_up)) {
        c.nfiles = 0;
        c.room = 0;
      } else if (gave_up) {
        Rk2_Mcf_WrongProc();
      }
      return 0;
    case 2:
      if (!lib_done()) return 0;
      if (tqmc_MessageCheck() != TQMC_MSG_OK) Rk2_Mcf_WrongProc();
      // A full listing may have left saves out behind other names: each save name is looked up.
      gFunc.no = 0;
      s_foundMask = 0;
      // gFunc.no serves as the counter of the lookups in steps 10 and 11, and starts at 0 for
      // them.
      gFunc.step = uint8_t(listing_full(s_dirCount) ? 10 : 3);
      return 0;
    case 3: {
      c.next_no = 0;
      // With no names listed, the first free number is 0. An error code from the library is told
      // apart from a card that is really empty.
      if (s_dirCount <= 0) {
        c.nfiles = 0;
        if (tqmc_GetInfoCode(index, 0) != 0) Rk2_Mcf_WrongProc();
        c.room = 1;
        return end_op();
      }
      // Only the game's own save names give entries; other listed names are skipped.
      unsigned mask = listed_mask(s_dirCount, pattern_of(c.kind), true);
      // The lookups replace the listing, which may have lost saves behind foreign names.
      if (listing_full(s_dirCount)) mask = s_foundMask;
      c.nfiles = int8_t(bits(mask));
      c.room = c.nfiles < MCF_FILES;
      int k = 0;
      // Entries are packed in rising number order: mask 0b101 puts number 0 in entry 0 and number
      // 2 in entry 1. The steps below rely on the first nfiles entries being the used ones.
      for (int n = 0; n < MCF_FILES; ++n)
        if (mask & (1u << n)) gFilep[k++].flags |= uint16_t(MCF_USED | n << 4);
      c.next_no = int8_t(c.nfiles < MCF_FILES ? lowest_clear(mask) : -1);
      if (c.nfiles == 0) c.room = 1;
      if (listing_full(s_dirCount)) {
        // Saves may be missing from the listing: a new save could meet a folder that exists.
        plat_log("mcf: %d or more names match %s; no new save is offered", DIR_MAX, pattern_of(c.kind));
        c.room = 0;
        c.next_no = -1;
      }
      if (c.nfiles == 0) return end_op();
      gFunc.no = 0;
      gFunc.step = 4;
      return 0;
    }
    case 4: {
      // gFunc.no is an index here, not a save number; the number comes from the entry's flags.
      const int n = entry_number(gFilep[gFunc.no]);
      make_sub(c.kind, n);
      const char* base = mc_pqvm_tbl_f[mc_convert_f % MCF_TITLES];
      std::snprintf(fname, sizeof fname, "%s%s%s%s", base, fname_sub, base, fname_sub);
      gFunc.step = 5;
      return 0;
    }
    case 5: {
      // Only the front of each save is read, as far as the list needs it.
      const int size = c.kind == MCF_KIND_ARENA ? ARENA_READ : mc_gamedata_size[mc_convert_f % MCF_TITLES];
      // Each entry reads into a clean buffer: nothing of the one before can show in it.
      std::memset(gTmpp.get(), 0, size_t(size));
      if (!queued(gFunc, tqmc_DataRead(index, 0, fname, gTmpp, size), &gave_up) && gave_up) Rk2_Mcf_WrongProc();
      return 0;
    }
    case 6: {
      if (!lib_done()) return 0;
      const int mess = tqmc_MessageCheck();
      McfFileEntSt& e = gFilep[gFunc.no];
      const bool wrong_size = mess == TQMC_MSG_READ_DONE && !size_fits(c.kind, tqmc_GetReadSize());
      if (wrong_size)
        plat_log("mcf: %s holds %d bytes, not a save's; listed as damaged", fname, tqmc_GetReadSize());
      if (mess == TQMC_MSG_READ_FAILED || wrong_size) {
        // A damaged save does not stop the list. It skips the icon.sys check and goes on with the
        // next entry.
        e.flags |= MCF_DAMAGED;
        ++gFunc.no;
        gFunc.step = uint8_t(gFunc.no < c.nfiles ? 4 : 9);
        return 0;
      }
      if (mess != TQMC_MSG_READ_DONE) Rk2_Mcf_WrongProc();
      if (c.kind == MCF_KIND_ARENA)
        __Mcf_GetArenaData(e, gTmpp);
      else
        __Mcf_GetFileData(e, gTmpp);
      const char* base = mc_pqvm_tbl_f[mc_convert_f % MCF_TITLES];
      // fname_sub still holds the suffix step 4 made for this entry.
      std::snprintf(fname, sizeof fname, "%s%s/icon.sys", base, fname_sub);
      gFunc.step = 7;
      return 0;
    }
    case 7:
      if (!queued(gFunc, tqmc_FileChk(index, 0, fname), &gave_up) && gave_up) Rk2_Mcf_WrongProc();
      return 0;
    case 8:
      if (!lib_done()) return 0;
      if (!file_found()) gFilep[gFunc.no].flags |= MCF_NO_ICONSYS;
      ++gFunc.no;
      gFunc.step = uint8_t(gFunc.no < c.nfiles ? 4 : 9);
      return 0;
    case 9:
      // The text takes the place of the name only after all entries are read. Rk2_Mcf_GetListInfo
      // then hands it out with its -2 answer.
      for (int i = 0; i < MCF_FILES; ++i)
        if (gFilep[i].flags & (MCF_DAMAGED | MCF_NO_ICONSYS)) copy_text(gFilep[i].name, sizeof gFilep[i].name, "Corrupt File");
      if (tqmc_GetCardInfo(index, 0) != 0) Rk2_Mcf_WrongProc();
      return end_op();
    case 10:
      // Looks for the folder itself, such as "/BAPQRT-60418S00", for each number from 0 to 7.
      make_sub(c.kind, gFunc.no);
      std::snprintf(fname, sizeof fname, "%s%s", mc_pqvm_tbl_f[mc_convert_f % MCF_TITLES], fname_sub);
      if (!queued(gFunc, tqmc_FileChk(index, 0, fname), &gave_up) && gave_up) Rk2_Mcf_WrongProc();
      return 0;
    case 11:
      if (!lib_done()) return 0;
      if (file_found()) s_foundMask |= 1u << gFunc.no;
      ++gFunc.no;
      // Once number 7 is done, step 3 builds the entries from s_foundMask.
      gFunc.step = uint8_t(gFunc.no < MCF_FILES ? 10 : 3);
      return 0;
  }
  return end_op();
}

// The start-up check: steps 0-5 per port, port index 1 from step 9.
int TitleCheckProc() {
  // Step 11, for example, is port index 1 in phase 2.
  const int index = gFunc.step / 9;
  McfCardSt& c = *gCp[index];
  bool gave_up;
  // Ends the work on one port. After the first it returns 0 so that the check goes on with the
  // second; after that it ends the request.
  auto next_port = [&] {
    gFunc.retry = 0;
    s_checkUnformatted = 0;
    if (index == 0) {
      gFunc.step = 9;
      return 0;
    }
    return end_op();
  };
  switch (gFunc.step % 9) {
    case 0:
      if (!queued(gFunc, tqmc_GetFileInfo(index, 0), &gave_up) && gave_up) {
        // Status 2 makes proc_once leave out the watch, so a card that failed here is not asked
        // again until its status changes.
        c.status = 2;
        c.result = 1;
        return end_op();
      }
      return 0;
    case 1: {
      if (!lib_done()) return 0;
      const int mess = tqmc_MessageCheck();
      if (mess == TQMC_MSG_OK || mess == TQMC_MSG_NEW_CARD) {
        c.present = c.formatted = 1;
      } else if (mess == TQMC_MSG_UNFORMATTED || mess == TQMC_MSG_NEW_UNFORMATTED) {
        if (++s_checkUnformatted < MCF_RETRIES) {
          gFunc.step = uint8_t(index * 9);
          return 0;
        }
        c.present = 1;
        c.formatted = 0;
        c.result = 3;
      } else if (mess == TQMC_MSG_CARD_ERROR) {
        c.status = 2;
        c.result = 1;
        return next_port();
      } else {
        c.present = c.formatted = c.room = 0;
        c.free = 0;
        c.type = 0;
        c.status = 0;
        c.nfiles = 0;
        c.result = 2;
        return next_port();
      }
      gFunc.retry = 0;
      s_checkUnformatted = 0;
      ++gFunc.step;
      return 0;
    }
    case 2:
      c.type = uint8_t(tqmc_GetMemoryCardType(index, 0));
      // A card of another type ends the check of this port (its message then reads 2).
      if (c.type != TQMC_TYPE_PS2) return next_port();
      if (!c.formatted) {
        c.status = 0;
        return next_port();
      }
      c.free = tqmc_GetFreeMemory(index, 0);
      if (c.free >= k_need[MCF_KIND_GAME]) c.status = 0;
      ++gFunc.step;
      return 0;
    case 3:
      if (!queued(gFunc, tqmc_GetDir(index, 0, pattern_of(MCF_KIND_GAME), gTblp, DIR_MAX, &s_dirCount),
                  &gave_up) &&
          gave_up) {
        c.status = 2;
        return next_port();
      }
      return 0;
    case 4:
      if (!lib_done()) return 0;
      if (tqmc_MessageCheck() == TQMC_MSG_OK) {
        // Counts game saves whatever kind the record was set up for.
        c.nfiles = int8_t(bits(listed_mask(s_dirCount, pattern_of(MCF_KIND_GAME))));
        c.status = 0;
      } else {
        c.status = 2;
      }
      return next_port();
  }
  return next_port();
}

// Runs one step of the pending request. Codes without a case of their own, MCF_OP_INFO among them,
// end at once.
int Rk2_Mcf_Sync() {
  switch (gFunc.code) {
    case MCF_OP_LIST:
      if (gCp[gFunc.port & 1]->kind == MCF_KIND_EMBLEM) Rk2_Mcf_GetEmbListProc();
      return ListProc();
    case MCF_OP_SAVE:
      return SaveProc();
    case MCF_OP_LOAD:
      return LoadProc();
    case MCF_OP_TITLECHECK:
      return TitleCheckProc();
    case MCF_OP_FORMAT:
      Rk2_Mcf_FormatProc();
    case MCF_OP_WRONG:
      Rk2_Mcf_WrongProc();
  }
  return end_op();
}

bool records_ok() { return gCp[0] && gCp[1]; }

// After this the caller can take its work buffer back. Listing and saving are refused until the
// next Rk2_Mcf_Start, as gFilep is null.
void forget_regions() {
  gFilep = nullptr;
  gTblp = gTblpRk2 = gISp = gTmpp = gTm2Topp = nullptr;
}

// Runs at most one step. The watch goes first, and a queued request waits until the pass has
// reached WATCH_END, so the two do not mix their library commands or their listing table. If
// either card has status 2, the request runs without the watch.
int proc_once() {
  const bool watch = gChkFunc.code && records_ok() && gCp[0]->status != 2 && gCp[1]->status != 2;
  if (!watch) return Rk2_Mcf_Sync();
  bool ran = false;
  if (gChkFunc.step < WATCH_END) {
    watch_step();
    ran = true;
  }
  if (gFunc.code == MCF_OP_NONE) {
    // With no request pending, a running watch answers 1 at each step, so a blocking call returns
    // after one. Once stopped it answers 0, and the same call runs the pass to its end.
    if (ran) return gChkFunc.flag ? 1 : 0;
    if (gChkFunc.flag) {
      gChkFunc.step = 0;
      return 1;
    }
    // The pass is over and Rk2_Mcf_Stop was called: the watch is switched off and the work buffer
    // let go.
    gChkFunc.code = 0;
    forget_regions();
    return 1;
  }
  if (ran) return 0;
  // An information request has no steps of its own; it is complete when the watch pass is.
  if (gFunc.code == MCF_OP_INFO) return end_op();
  return Rk2_Mcf_Sync();
}

// Callers count ports from 1, the records from 0. The result is null for any other port, and also
// before Rk2_Mcf_Start has set the records.
McfCardSt* card_of_port(int port) { return port == 1 || port == 2 ? gCp[port - 1].get() : nullptr; }

// Rounds up to a multiple of 64: 0x1001 becomes 0x1040, and 0x1040 stays.
uint8_t* align64(uint8_t* p) { return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63)); }

}  // namespace

int Rk2_Mcf_Init() {
  const int r = tqmc_Init();
  // The state is cleared even when the library fails to start, in which case -1 is returned.
  gFunc = McfFuncSt{};
  gCp[0] = gCp[1] = nullptr;
  gChkFunc = McfFuncSt{};
  s_watchUnformatted = s_checkUnformatted = 0;
  return r ? -1 : 0;
}

int Rk2_Mcf_SetWorkBuffer(void* buffer, int kilobytes) { return tqmc_SetWorkBuffer(buffer, kilobytes); }

void* Rk2_Mcf_Start(McfCardSt* card1, McfCardSt* card2, int kind, void* work) {
  // Refused while the library has a command running, as that command could still write into the
  // regions of an earlier start.
  if (!card1 || !card2 || !work || __MCMNG.func) return nullptr;
  gChkFunc = McfFuncSt{};
  gChkFunc.code = 1;
  gChkFunc.flag = 1;
  s_watchUnformatted = 0;
  gCp[0] = card1;
  gCp[1] = card2;
  // The work buffer is cut up in this order: the entry table, the directory table, a second table,
  // the icon.sys image and the read buffer. It must have space for all of them and for the
  // rounding up to 64 bytes.
  uint8_t* p = align64(static_cast<uint8_t*>(work));
  gFilep = reinterpret_cast<McfFileEntSt*>(p);
  p = align64(p + MCF_FILES * sizeof(McfFileEntSt));
  gTblp = p;
  p += DIR_MAX * DIR_ENTRY;
  gTblpRk2 = p;
  p += MCF_FILES * DIR_ENTRY;
  gISp = p;
  p = align64(p + MCF_ICONSYS_BYTES);
  gTmpp = p;
  const size_t read = kind == MCF_KIND_ARENA ? ARENA_READ : LIST_READ_MAX;
  std::memset(gFilep.get(), 0, size_t(p + read - reinterpret_cast<uint8_t*>(gFilep.get())));
  // Both records are wiped, so the caller has to set the data and icon pointers after this call.
  // Status 1 stays until a watch step has seen the card.
  for (McfCardSt* c : {card1, card2}) {
    *c = McfCardSt{};
    c->status = 1;
    c->kind = uint8_t(kind);
  }
  gTm2Topp = nullptr;
  // The first byte after the regions, from where the caller may use the rest of the buffer.
  return p + read;
}

// Only asks the watch to end. Rk2_Mcf_Proc must go on being called until the pass is over and the
// regions are dropped.
void Rk2_Mcf_Stop() { gChkFunc.flag = 0; }

int Rk2_Mcf_SetTitle(int title) {
  if (title < 0 || title > 5) return -1;
  mc_convert_f = title;
  return 0;
}

void ChangeConvertMode(int title) { mc_convert_f = title; }

int Rk2_Mcf_GetMcInfo() {
  gFunc.code = MCF_OP_INFO;
  gFunc.code_copy = MCF_OP_INFO;
  gFunc.step = 0;
  gFunc.retry = 0;
  // Turns a status of 2 back into 1, which lets proc_once run the watch again.
  for (const gptr<McfCardSt>& c : gCp)
    if (c && c->status != 0) c->status = 1;
  return 0;
}

namespace {
void queue_op(int code, int port, int number) {
  gFunc.port = port - 1;
  gFunc.no = number;
  gFunc.code = uint16_t(code);
  gFunc.code_copy = uint16_t(code);
  gFunc.step = 0;
  gFunc.retry = 0;
  gFunc.flag = 0;
}
}  // namespace

void* Rk2_Mcf_GetList(int port, void* area) {
  if (gFunc.code || !card_of_port(port) || !gFilep) return nullptr;
  // The emblem images live in this area, number n at n * MCF_EMBLEM_BYTES, so it must stay valid
  // while the list is in use.
  gTm2Topp = static_cast<uint8_t*>(area);
  queue_op(MCF_OP_LIST, port, 0);
  return area;
}

int Rk2_Mcf_Save(int port, int number) {
  McfCardSt* c = card_of_port(port);
  if (!c || gFunc.code || !gFilep) return -1;
  // -1 asks for the next free number, which the list or the save before it has worked out.
  if (number == -1) {
    if (!c->room) {
      // Result 8 is given only when memory is what is missing, not when all eight saves exist: a
      // game save with 120 free and 3 saves gets it.
      if (c->kind <= 2 && c->nfiles < mc_maxfile_num[c->kind] && c->free < k_need[c->kind]) c->result = 8;
      return -1;
    }
    number = c->next_no;
  }
  // Also catches a next_no of -1, which means that no number is free.
  if (number < 0 || number >= MCF_FILES) return -1;
  // Without its icon image a save would be left half written: refused before anything is.
  if (!c->icon[0]) {
    plat_log("mcf: no icon image for the save; refused");
    return -1;
  }
  if (c->kind == MCF_KIND_EMBLEM) {
    if (!gTm2Topp || !c->data) return -1;
    // Puts the new emblem into the listing area at once, so Rk2_Mcf_GetListInfo can show it
    // without another read.
    std::memcpy(gTm2Topp.get() + number * MCF_EMBLEM_BYTES, c->data.get(), MCF_EMBLEM_BYTES);
  }
  queue_op(MCF_OP_SAVE, port, number);
  return 0;
}

int Rk2_Mcf_Load(int port, int number) {
  McfCardSt* c = card_of_port(port);
  if (!c || gFunc.code || number < 0 || number >= MCF_FILES || !c->data) return -1;
  queue_op(MCF_OP_LOAD, port, number);
  return 0;
}

int Rk2_Mcf_TitleCheck() {
  if (gFunc.code || !records_ok()) return -1;
  // One request covers both cards; it starts at port 1 and goes on to port 2 by itself.
  queue_op(MCF_OP_TITLECHECK, 1, 0);
  s_checkUnformatted = 0;
  return 0;
}

int Rk2_Mcf_Proc(int step_only) {
  if (step_only) return proc_once();
  // Blocking: bounded, so that a card that never answers cannot hold the caller for ever.
  int r = 0;
  for (int i = 0; i < MCF_BLOCK_STEPS && !r; ++i) r = proc_once();
  if (!r) {
    plat_log("mcf: the card layer did not finish in %d steps", MCF_BLOCK_STEPS);
    // A stopped layer that cannot wind down is taken down as if it had.
    if (!gChkFunc.flag) {
      gChkFunc.code = 0;
      forget_regions();
    }
  }
  // 0 means there is more to do or, in a blocking call, that the step limit was reached.
  return r;
}

// Returns 0 for a good save, -1 when there is none of this number, and -2 for a damaged one. With
// -2 only the number and the texts are filled in; the count, money and other fields keep what they
// held.
int Rk2_Mcf_GetListInfo(McfListInfoSt* info, int port, int number) {
  info->emblem = nullptr;
  McfCardSt* c = card_of_port(port);
  if (!c || !gFilep || number < 0 || number >= MCF_FILES) return -1;
  const McfFileEntSt* e = nullptr;
  for (int i = 0; i < MCF_FILES && !e; ++i)
    if (used(gFilep[i]) && entry_number(gFilep[i]) == number) e = &gFilep[i];
  if (!e) return -1;
  info->number = number;
  if (e->flags & (MCF_DAMAGED | MCF_NO_ICONSYS)) {
    copy_text(info->name, sizeof info->name, e->name);
    copy_text(info->subtext, sizeof info->subtext, e->name);
    return -2;
  }
  switch (c->kind) {
    case MCF_KIND_GAME:
      copy_text(info->name, sizeof info->name, e->name);
      info->count = e->count;
      info->money = e->money;
      // The top bit of the stored flag marks the subtext as not valid.
      info->subtext_valid = !(e->subtext_flag & 0x80);
      copy_text(info->subtext, sizeof info->subtext, e->subtext);
      info->subtext_flag = e->subtext_flag;
      info->points = e->points;
      info->stopover = e->stopover;
      break;
    case MCF_KIND_EMBLEM:
      // Points into the area given to Rk2_Mcf_GetList; the image is not copied.
      info->emblem = gTm2Topp ? gTm2Topp.get() + number * MCF_EMBLEM_BYTES : nullptr;
      break;
    case MCF_KIND_ARENA:
      copy_text(info->name, sizeof info->name, e->name);
      info->count = e->count;
      break;
  }
  return 0;
}

int Rk2_Mcf_GetTitleCheckMsg(int port) {
  const McfCardSt* c = card_of_port(port);
  if (!c || c->type != TQMC_TYPE_PS2) return 2;
  // Existing saves or at least 160 free give 0. A formatted card with 120 free and no saves gives
  // 8 when its status is 0, and 1 otherwise.
  if (!c->formatted || c->free > 159 || c->nfiles > 0) return 0;
  return c->status == 0 ? 8 : 1;
}

int Rk2_Mcf_GetSnum(int port) {
  const McfCardSt* c = card_of_port(port);
  return c ? c->nfiles : 0;
}

int GetPortStatus(int index) {
  // This and the two setters below take an index of 0 or 1, where the other calls take a port of 1
  // or 2.
  const McfCardSt* c = card_of_port(index + 1);
  return c ? int8_t(c->type) : 0;
}

void ResetMCardType(int index) {
  if (McfCardSt* c = card_of_port(index + 1)) c->type = 0;
}

void SetForceMCardStatus(int index, int status) {
  // Forcing a status of 2 on either card suspends the watch for both, as proc_once tests the two
  // records together.
  if (McfCardSt* c = card_of_port(index + 1)) c->status = uint8_t(status);
}

int CheckMCardProc() { return gFunc.code != MCF_OP_NONE; }

// True when the watch is about to begin a pass with the first card.
int Rk2_Mcf_CheckGetInfoStep() { return gChkFunc.step == 0; }

void Rk2_Mcf_MakeIconSys(int index, int number) {
  McfCardSt& c = *gCp[index & 1];
  uint8_t* s = gISp;
  std::memset(s, 0, MCF_ICONSYS_BYTES);
  McfFileEntSt* e = Rk2_Mcf_GetFileTbl(number);
  const int kind = c.kind % 3;
  const uint8_t* d = static_cast<const uint8_t*>(c.data.get());
  // The byte where the title's second line begins. 18 comes right after the number digit at bytes
  // 16 and 17 of the game title; 32 lies beyond the end of both shorter titles.
  s[6] = kind == MCF_KIND_GAME ? 18 : 32;
  wr32(s + 12, 64);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) {
      wr32(s + 16 + (i * 4 + k) * 4, uint32_t(mcf_bgcolor[i][k]));
      // There are four background corners but only three lights, so the light tables have no
      // fourth row.
      if (i < 3) {
        wrf(s + 80 + (i * 4 + k) * 4, mcf_lightdir[i][k]);
        wrf(s + 128 + (i * 4 + k) * 4, mcf_lightcol[i][k]);
      }
    }
  for (int k = 0; k < 4; ++k) wrf(s + 176 + k * 4, mcf_ambient[k]);
  char* title = reinterpret_cast<char*>(s + ICONSYS_TITLE);
  const char* from = kind == MCF_KIND_GAME ? mcf_title_game : kind == MCF_KIND_EMBLEM ? mcf_title_emb : mcf_title_ai;
  std::memcpy(title, from, std::strlen(from) + 1);
  // Full-width digits follow one another in Shift-JIS, so adding the number to the low byte gives
  // the right character: 3 turns 0x50 into 0x53.
  title[TITLE_NUMBER[kind]] += char(number % 10);
  if (kind == MCF_KIND_GAME) {
    // The stored count is signed: the title shows 0-999.
    int n = d ? sortie_count(d) : 0;
    n = n < 0 ? 0 : n > 999 ? 999 : n;
    // A count of 257 adds 2, 5 and 7 to the bytes at 35, 37 and 39. The limit above keeps each
    // digit below ten.
    title[TITLE_SORTIES] += char(n / 100);
    title[TITLE_SORTIES + 2] += char(n / 10 % 10);
    title[TITLE_SORTIES + 4] += char(n % 10);
    // Brings the list entry up to date with the data being saved.
    if (e && d) __Mcf_GetFileData(*e, d);
  } else if (kind == MCF_KIND_ARENA && e && d && mc_convert_f >= 3 && mc_convert_f <= 5) {
    __Mcf_GetArenaData(*e, d);
  }
  // The three name fields, each 64 bytes long, all name the one icon file that a save has.
  for (int i = 0; i < 3; ++i) std::memcpy(s + 260 + i * 64, mc_icon_name_tbl[kind], std::strlen(mc_icon_name_tbl[kind]));
  std::memcpy(s, "PS2D", 4);
}
