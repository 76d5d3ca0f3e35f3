/*
 * Loads the menu's string table and answers lookups in it by text id. DF_MSTR_ReadStart starts the
 * disc read into the shared read buffer, so nothing else may use that buffer until DF_MSTR_Sync
 * has gone through. DF_MSTR_Sync checks the table, copies it to menu memory and turns the text
 * offsets of the copy into pointers. The lookups then search the copy and give an empty text while
 * MStrTable is null, which is also the state after a refused table.
 */
#include "src/menu/mstr.h"

#include <cstring>
#include <initializer_list>

#include "runtime/log/log.h"
#include "src/lib/cdvd.h"
#include "src/main/memm.h"
#include "src/menu/mmm.h"

gptr<MStrHead> MStrTable = nullptr;
int32_t MStrReadIdx = -1;

namespace {

// What a lookup of a missing id answers: callers draw it as it is.
char s_empty[1] = "";

MStrEntry* entries(MStrHead* t) { return reinterpret_cast<MStrEntry*>(t + 1); }

// The table is disc data: its counts and offsets are checked before anything is copied.
bool table_fits(const MStrHead* t, int64_t* size_out) {
  const int64_t file = Cdvd_GetSizeByte(MSTR_FILE);
  // A file shorter than the header leaves the header words to whatever the buffer held before.
  if (file < int64_t(sizeof(MStrHead))) {
    plat_log("mstr: string table file of %lld bytes holds no header; no texts", static_cast<long long>(file));
    return false;
  }
  const int64_t size = t->size, count = t->count;
  // The entries must lie inside the table: with a 16-byte header and 32-byte entries, a count of 2
  // needs a size of at least 80. The sums are 64-bit, so a huge count cannot wrap round.
  if (count < 0 || size < int64_t(sizeof(MStrHead)) + count * int64_t(sizeof(MStrEntry)) ||
      size > int64_t(MEMM_READ_SIZE) || size > file) {
    plat_log("mstr: string table of %lld entries and %lld bytes does not fit its file of %lld bytes; no texts",
             static_cast<long long>(count), static_cast<long long>(size), static_cast<long long>(file));
    return false;
  }
  *size_out = size;
  return true;
}

// Binary search, so the table has to be sorted by ascending id, compared unsigned.
const MStrEntry* find(uint32_t id) {
  MStrHead* t = MStrTable;
  if (!t) return nullptr;
  const MStrEntry* e = entries(t);
  int32_t lo = 0, hi = t->count - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    if (e[mid].id == id) return &e[mid];
    if (e[mid].id < id)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

}  // namespace

void DF_MSTR_Init() {
  MStrTable = nullptr;
  MStrReadIdx = -1;
}

void DF_MSTR_ReadStart(int idx) {
  if (MStrReadIdx != -1) return;
  MStrReadIdx = idx;
  Cdvd_ReadLsnBlind(MSTR_FILE, g_pbufRead, 0, 0);
}

int DF_MSTR_Sync(int wait) {
  if (!wait && Cdvd_CdSync() == 1) return 1;
  while (Cdvd_CdSync() == 1) {
  }
  MStrTable = nullptr;
  MStrReadIdx = -1;
  const MStrHead* read = reinterpret_cast<const MStrHead*>(g_pbufRead);
  int64_t size = 0;
  if (!read || !table_fits(read, &size)) return 0;
  // One byte more than the table, zero, so that every text ends inside the copy.
  uint8_t* copy = static_cast<uint8_t*>(DF_MMM_Alloc(0, int(size + 1)));
  if (!copy) {
    plat_log("mstr: no menu memory for the string table (%lld bytes); no texts", static_cast<long long>(size));
    return 0;
  }
  // Whole words are copied and the rest is cleared: a size of 83 copies 80 bytes and zeroes the
  // last 4 of the 84 allocated.
  const size_t words = size_t(size) / 4 * 4;
  std::memcpy(copy, read, words);
  std::memset(copy + words, 0, size_t(size) + 1 - words);
  MStrHead* t = reinterpret_cast<MStrHead*>(copy);
  MStrEntry* e = entries(t);
  const uint32_t base = gaddr(copy);
  for (int32_t i = 0; i < t->count; ++i) {
    for (gptr<char>* text : {&e[i].name0, &e[i].info0, &e[i].name1, &e[i].info1}) {
      const uint32_t off = text->addr;
      // An offset outside the table gives no text.
      *text = off && int64_t(off) < size ? gptr<char>::from_addr(base + off) : gptr<char>(nullptr);
    }
  }
  MStrTable = t;
  return 0;
}

const char* DF_MSTR_GetName(int lang, int, uint32_t id) {
  const MStrEntry* e = find(id);
  if (!e) return s_empty;
  return lang == 0 ? e->name0.get() : e->name1.get();
}

const char* DF_MSTR_GetInfo(int lang, int, uint32_t id) {
  const MStrEntry* e = find(id);
  if (!e) return s_empty;
  return lang == 0 ? e->info0.get() : e->info1.get();
}

void mstr_format_one(char* out, int size, const char* fmt, char conv, const char* arg) {
  if (size <= 0) return;
  int o = 0;
  bool used = false;
  // Drops what does not fit and keeps the last byte for the terminator: a size of 4 holds 3
  // characters.
  auto put = [&](char c) {
    if (o < size - 1) out[o++] = c;
  };
  for (const char* p = fmt ? fmt : ""; *p; ++p) {
    // A second "%<conv>" fails the used test and is copied as it stands.
    if (p[0] == '%' && p[1] == conv && !used) {
      for (const char* a = arg ? arg : ""; *a; ++a) put(*a);
      used = true;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      put('%');
      ++p;
    } else {
      put(*p);
    }
  }
  out[o] = 0;
}
