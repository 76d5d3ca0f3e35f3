/*
 * Gives fuzz targets a registry by name, memory blocks fenced with AddressSanitizer poison, a
 * reader over the input bytes, and ways to present an input as a game file in the read buffer, on
 * a disc folder or at a temporary path. Blocks, tables and paths are kept from one input to the
 * next, so each helper lifts the old poison or rewrites the old contents before use. The last two
 * functions renew the render queue and the menu state between inputs.
 */
#include "tests/fuzz/fuzz.h"

#include <sanitizer/asan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

#include "lib/sdk/dma.h"
#include "lib/sdk/gs.h"
#include "runtime/disc/disc.h"
#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/menu/mmm.h"
#include "src/menu/mtex.h"
#include "runtime/plat/lowmem.h"
#include "src/lib/binder.h"
#include "src/lib/cdvd.h"
#include "src/main/memm.h"
#include "tests/support/rq_fresh.h"

namespace {
constexpr size_t kLead = 64;  // poisoned bytes in front of a block, to catch reads before it
// base and cap describe the whole block, poisoned parts included. A block grows when needed and
// never shrinks.
struct Slot {
  uint8_t* base = nullptr;
  size_t cap = 0;
};
Slot g_slots[8];

// Rounds up to whole 4,096-byte pages: 180 becomes 4,096 and 4,097 becomes 8,192.
size_t round_page(size_t n) { return (n + 4095) & ~size_t(4095); }

// The readers' refusals are formatted (their arguments come from the input too) but not printed:
// a fuzzer makes millions of them. YRBO_FUZZ_LOG=1 prints them.
void quiet_log(const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
}
// The global object's constructor installs the silent logger during static initialisation, before
// main runs. Any value other than exactly "1" keeps the log quiet.
struct QuietLog {
  QuietLog() {
    const char* e = std::getenv("YRBO_FUZZ_LOG");
    if (!e || std::strcmp(e, "1") != 0) plat_set_log(quiet_log);
  }
} g_quiet_log;
}  // namespace

namespace {
// A function-local static is built on first use. The FuzzRegister objects live in other source
// files, whose initialisation order is not fixed, so a plain global map might not exist yet when
// they register.
std::map<std::string, FuzzFn>& registry() {
  static std::map<std::string, FuzzFn> m;
  return m;
}
}  // namespace

// Registering a name again replaces the earlier function.
FuzzRegister::FuzzRegister(const char* name, FuzzFn fn) { registry()[name] = fn; }

FuzzFn fuzz_target(const std::string& name) {
  const auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second;
}

std::vector<std::string> fuzz_target_names() {
  std::vector<std::string> out;
  for (const auto& t : registry()) out.push_back(t.first);
  return out;
}

uint8_t* fuzz_room(int slot, size_t size, uint8_t fill) {
  Slot& s = g_slots[slot];
  // The extra 16 bytes cover what aligning the start may cost, so at least kLead bytes stay in
  // front.
  const size_t need = round_page(kLead + size + 16);
  if (need > s.cap) {
    if (s.base) {
      // Poison belongs to addresses, not to the allocation, so it must be lifted before the memory
      // goes back or its next user would trip over it.
      ASAN_UNPOISON_MEMORY_REGION(s.base, s.cap);
      plat_low_free(s.base, s.cap);
    }
    s.base = static_cast<uint8_t*>(plat_low_alloc(need));
    if (!s.base) {
      std::fprintf(stderr, "fuzz: no low memory for %zu bytes\n", size);
      std::abort();
    }
    s.cap = need;
  }
  // The earlier request may have had another size and so other fences; the whole block is opened
  // before the fill below writes to it.
  ASAN_UNPOISON_MEMORY_REGION(s.base, s.cap);
  // The bytes end against the block's end, their start kept 16-aligned as the game's buffers
  // are: whatever is left past them (less than 16 bytes) is poisoned as the lead is.
  uint8_t* p = s.base + ((s.cap - size) & ~size_t(15));
  std::memset(p, fill, size);
  // For 100 bytes in a 4,096-byte block, p is at offset 3,984 (3,996 rounded down to 16), so the
  // 3,984 bytes before it and the 12 after its end are poisoned.
  ASAN_POISON_MEMORY_REGION(s.base, size_t(p - s.base));
  ASAN_POISON_MEMORY_REGION(p + size, size_t(s.base + s.cap - (p + size)));
  return p;
}

uint8_t* fuzz_place(int slot, const void* data, size_t size) {
  uint8_t* p = fuzz_room(slot, size);
  if (size) std::memcpy(p, data, size);
  return p;
}

// Bytes missing at the end count as 0, so an input of just 01 02 gives 0x0201.
uint32_t FuzzBytes::u32() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
  return v;
}

uint8_t FuzzBytes::u8() {
  if (!n) return 0;
  --n;
  return *p++;
}

std::string FuzzBytes::section() {
  const uint32_t len = u32();
  // The length comes from the input, so it is capped: a length of 10 with 3 bytes left takes 3.
  const size_t take = len < n ? len : n;
  std::string s(reinterpret_cast<const char*>(p), take);
  p += take;
  n -= take;
  return s;
}

namespace {
uint8_t* g_read_poisoned = nullptr;
}  // namespace

uint8_t* fuzz_read_file(int number, const void* data, size_t size) {
  static uint8_t* table = nullptr;
  if (!table) {
    table = static_cast<uint8_t*>(plat_low_alloc(BINDER_HEADER + sizeof(BinderEntry)));
    Memm_InitGeneralBuffer();
  }
  // This comes before the size check, so a refused input also leaves the read buffer fully open.
  if (g_read_poisoned) ASAN_UNPOISON_MEMORY_REGION(g_read_poisoned, MEMM_READ_SIZE);
  g_read_poisoned = nullptr;
  if (size > MEMM_READ_SIZE) return nullptr;
  std::memset(table, 0, BINDER_HEADER + sizeof(BinderEntry));
  table[16] = 1;  // one entry
  BinderEntry e{};
  // The entry holds the number modulo CDVD_DISC_FIRST; which of the two binders gets the table
  // carries the rest.
  e.id = uint16_t(number % CDVD_DISC_FIRST);
  e.size = uint32_t(size);
  std::memcpy(table + BINDER_HEADER, &e, sizeof e);
  Binder_Init(number >= CDVD_DISC_FIRST ? &g_binderDisc : &g_binderRk, table, 0,
              BINDER_HEADER + sizeof(BinderEntry));
  uint8_t* buf = g_pbufRead;
  if (size) std::memcpy(buf, data, size);
  ASAN_POISON_MEMORY_REGION(buf + size, MEMM_READ_SIZE - size);
  g_read_poisoned = buf;
  return buf;
}

bool fuzz_disc_files(const std::vector<FuzzFile>& files) {
  static std::string dir;
  static uint8_t* tables[2] = {nullptr, nullptr};
  constexpr size_t kMaxFiles = 16;
  constexpr size_t kTable = BINDER_HEADER + kMaxFiles * sizeof(BinderEntry);
  // The tables are allocated once with room for kMaxFiles entries, so a longer list is refused
  // before anything is written.
  if (files.size() > kMaxFiles) return false;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/yrbo-fuzz-discs-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // The disc is closed before its folder is removed, and the error code keeps a failed removal
    // from throwing during exit.
    std::atexit([] {
      disc_close();
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    for (uint8_t*& t : tables) t = static_cast<uint8_t*>(plat_low_alloc(kTable));
  }
  std::string packed;
  std::vector<BinderEntry> entries[2];
  for (const FuzzFile& f : files) {
    // Pads to the next 2,048-byte boundary: after a first file of 3,000 bytes the second starts at
    // 4,096.
    packed.resize((packed.size() + 2047) & ~size_t(2047), '\0');
    BinderEntry e{};
    e.id = uint16_t(f.number % CDVD_DISC_FIRST);
    e.offset = uint32_t(packed.size());
    e.size = uint32_t(f.bytes.size());
    entries[f.number >= CDVD_DISC_FIRST ? 1 : 0].push_back(e);
    packed += f.bytes;
  }
  const std::string file = dir + "/FILES.BIN";
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out || (!packed.empty() && std::fwrite(packed.data(), 1, packed.size(), out) != packed.size())) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", file.c_str());
    std::abort();
  }
  std::fclose(out);
  uint32_t lsn = 0, bytes = 0;
  if (disc_open(dir.c_str()) != 0 || !disc_find("FILES.BIN", &lsn, &bytes) || bytes != packed.size()) return false;
  // Both tables are rewritten even when one gets no files, so entries of an earlier call do not
  // linger.
  for (int k = 0; k < 2; ++k) {
    std::memset(tables[k], 0, kTable);
    tables[k][16] = uint8_t(entries[k].size());
    if (!entries[k].empty())
      std::memcpy(tables[k] + BINDER_HEADER, entries[k].data(), entries[k].size() * sizeof(BinderEntry));
    Binder_Init(k ? &g_binderDisc : &g_binderRk, tables[k], lsn,
                uint32_t(BINDER_HEADER + entries[k].size() * sizeof(BinderEntry)));
  }
  return true;
}

bool fuzz_disc_file(int number, const void* data, size_t size) {
  // An empty input may come with a null pointer, which std::string must not be built from.
  return fuzz_disc_files({FuzzFile{number, size ? std::string(static_cast<const char*>(data), size) : std::string()}});
}

const char* fuzz_temp_file(const void* data, size_t size) {
  // Every call rewrites this one file, so the contents last only until the next call.
  static std::string path;
  if (path.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/yrbo-fuzz-" + std::to_string(getpid());
    // The file and whatever a target keeps beside it (a card folder) go with the process.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      std::filesystem::remove_all(path + ".card", ec);
    });
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size)) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
  std::fclose(f);
  return path.c_str();
}

void fuzz_rq_fresh() { rq_fresh(); }

void fuzz_menu_fresh() {
  constexpr int kKind0 = 1 << 20;
  // The block is allocated once and handed to the allocator again on each call.
  static void* kind0 = plat_low_alloc(kKind0);
  fuzz_rq_fresh();
  MenuTex_Clear();
  DF_MMM_Init();
  DF_MMM_KindInit(0, kind0, kKind0);
  MenuTex_Init();
}
