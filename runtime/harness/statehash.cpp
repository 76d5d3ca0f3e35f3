// The state hash per vblank: loads the fields file once, then each vblank activates the pools,
// hashes every area (pointers by what they point to, unordered pools as sets, missing memory as
// markers), logs one state line, writes the requested dump files and reports its own cost.
#include "runtime/harness/statehash.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <immintrin.h>

#include "runtime/harness/sbx.h"
#include "runtime/harness/sbx_names.h"
#include "runtime/harness/statehash_tables.h"
#include "runtime/plat/clock.h"
#include "runtime/plat/fs.h"

using namespace statehash;

uint64_t statehash_step(uint64_t h, uint64_t v) {
  h = (h ^ v) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

uint64_t statehash_mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

namespace {

constexpr uint64_t kStartT = 0x7BB2E0386799E9A3ull;
constexpr uint64_t kStartG = 0xFA0EC6D2F81EC36Eull;
constexpr uint32_t kFullTag = 0x66756C6Cu;
constexpr int kMaxDumpList = 64;
constexpr int kMaxWarned = 64;
constexpr size_t kMaxMemoBytes = 16u << 20;  // larger items are hashed leaf by leaf every vblank
constexpr size_t kPathCacheMax = 65536;
constexpr uint32_t kMaxElemMemos = 65536;  // pool elements past this are walked every vblank
constexpr size_t kZeroPiece = 64;             // the block a saved read's zeros are kept by
constexpr uint32_t kCutZero = 0x80000000u;    // a piece of zeros (the rest is its length)
static_assert(kMaxMemoBytes < kCutZero);

struct Memo {
  uint8_t state = 0;  // 0 not decided, 1 usable, 2 not usable
  uint32_t lo = 0, hi = 0;
  std::vector<uint8_t> saved;
  uint64_t sub = 0;
  bool valid = false;
};

// Everything an area's hashes depend on besides the compiled tables: the memory it read (bytes,
// and which ranges were unreadable), the gates it asked, the overlay and the pools. When all of
// them are as they were, the walk would take the same steps and give the same hashes.
struct Span {
  uintptr_t a;
  size_t n;
};
struct AreaMemo {
  bool valid = false;
  uint64_t epoch = 0;
  std::vector<Span> spans, holes;
  // The spans' bytes cut into pieces, one after the other: a piece of zeros keeps only its length
  // (kCutZero set), the others their bytes, in order, in `bytes` (which is only grown: what lies
  // past the last piece is left from earlier saves).
  std::vector<uint32_t> cuts;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<int, uint8_t>> gates;
  int memo_items = 0;  // full-tier items the walk reused or saved (see feed_memo)
  // A walk that read one small piece of one page and asked no gate (a pool element that is not
  // live, mostly): its bytes as a number, checked without the general replay.
  uint8_t word_len = 0;
  uint64_t word = 0;
  uint64_t main = 0, full = 0;
  uint32_t n = 0;
  bool on = false;
  uintptr_t elem = 0;
};

// The elements of a pool area that are not live and whose walk read one small field, the same
// field of every element (the live condition's): that field's value per element, so that a
// vblank checks them with one load each, in a tight loop over the pool.
struct Quiet {
  uint64_t epoch = 0;  // the entries hold for this epoch only (0: none)
  uint32_t off = 0;    // the field's offset in the element
  uint8_t len = 0;     // its size; 0 until the first entry sets it
  std::vector<uint64_t> word;
  std::vector<uint8_t> on;  // whether the element's entry holds
};

struct Run {
  int state = -1;
  const SbxBackend* b = nullptr;
  std::string path;
  int ov = 0;
  bool full_on = true;
  bool has_frame = false;
  uintptr_t frame = 0;
  uint32_t dump_list[kMaxDumpList] = {};
  int ndump = 0;
  bool has_range = false;
  uint32_t dump_a = 0, dump_b = 0;
  std::string dump_dir = "state";
  uint64_t freq = 1;
  uint32_t cost_first = 0, cost_count = 0;
  double cost_sum = 0, cost_max = 0;
  uintptr_t warned[kMaxWarned] = {};
  int nwarned = 0;
  std::vector<Memo> memo;
  std::vector<AreaMemo> area_memo;
  std::vector<std::vector<AreaMemo>> elem_memo;  // by area, by element index
  // By area: the elements that are not live and are checked without touching their records.
  std::vector<Quiet> quiet;
  int area_hits = 0;
  // The overlay and the pools' places as last seen, and a count of their changes.
  std::vector<uint64_t> epoch_key;
  uint64_t epoch = 1;
  std::vector<uint64_t> area_hash;  // text hash of each area's name
  std::vector<uint32_t> gate_gen;   // vblank generation of each gate's kept value
  std::vector<uint8_t> gate_val;
  std::FILE* dump = nullptr;
  int memo_hits = 0;
  uintptr_t elem = 0;  // the pool element being walked
  // Member paths inside pool elements, by (pool, offset): pointers mostly aim at a few offsets.
  std::unordered_map<uint64_t, std::string> paths;
  // The byte range all of an item's leaves read, found on its first walk ((0, 0) until then).
  std::vector<std::pair<uint64_t, uint64_t>> item_bytes;
};
Run g_run;

// ---- memory, through the backend's probe, one page at a time and remembered for the vblank ----

constexpr uintptr_t kPage = 4096;
constexpr int kPageSlots = 4096;
struct PageSlot {
  uintptr_t page;
  intptr_t delta;  // host pointer minus address
  uint32_t gen;
  bool ok;
};
PageSlot g_pages[kPageSlots];
uint32_t g_gen = 1;

const PageSlot& page_of(uintptr_t page) {
  PageSlot& s = g_pages[(page / kPage) & (kPageSlots - 1)];
  if (s.gen != g_gen || s.page != page) {
    void* p = g_run.b->ptr(page, kPage);
    s = PageSlot{page, p ? reinterpret_cast<intptr_t>(p) - static_cast<intptr_t>(page) : 0, g_gen, p != nullptr};
  }
  return s;
}

// Host pointer to n bytes at a when every page of the range is mapped at one host offset; null
// with *split set when the pages are mapped but at different offsets.
const uint8_t* flat(uintptr_t a, size_t n, bool* split) {
  *split = false;
  if (a == 0 || n == 0) return nullptr;
  uintptr_t last = a + (n - 1);
  if (last < a) return nullptr;
  uintptr_t first_page = a & ~(kPage - 1);
  const PageSlot& s0 = page_of(first_page);
  if (!s0.ok) return nullptr;
  intptr_t delta = s0.delta;
  for (uintptr_t p = first_page + kPage; p != 0 && p <= (last & ~(kPage - 1)); p += kPage) {
    const PageSlot& s = page_of(p);
    if (!s.ok) return nullptr;
    if (s.delta != delta) {
      *split = true;
      return nullptr;
    }
  }
  return reinterpret_cast<const uint8_t*>(a + static_cast<uintptr_t>(delta));
}

// Whether the n bytes at p are all zero: 64 bytes a step (128 with AVX2), the rest one at a time.
bool all_zero_sse2(const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    auto ld = [p, i](size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k)); };
    const __m128i any = _mm_or_si128(_mm_or_si128(ld(0), ld(16)), _mm_or_si128(ld(32), ld(48)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) return false;
  }
  uint8_t rest = 0;
  for (; i < n; ++i) rest |= p[i];
  return rest == 0;
}
// (Function attributes rather than target pragmas: the fuzz tree's compiler has no such pragmas.)
__attribute__((target("avx2"), always_inline)) inline __m256i load32_avx2(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) bool all_zero_avx2(const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const __m256i any = _mm256_or_si256(_mm256_or_si256(load32_avx2(p + i), load32_avx2(p + i + 32)),
                                        _mm256_or_si256(load32_avx2(p + i + 64), load32_avx2(p + i + 96)));
    if (!_mm256_testz_si256(any, any)) return false;
  }
  for (; i + 32 <= n; i += 32) {
    const __m256i v = load32_avx2(p + i);
    if (!_mm256_testz_si256(v, v)) return false;
  }
  uint8_t rest = 0;
  for (; i < n; ++i) rest |= p[i];
  return rest == 0;
}
bool all_zero(const uint8_t* p, size_t n) {
  static const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return wide ? all_zero_avx2(p, n) : all_zero_sse2(p, n);
}

// ---- what one area's walk read, to reuse its hashes on a later vblank ----

// The walks being recorded: an area's and, inside a pool area, one element's; and whether each
// record can be replayed.
AreaMemo* g_rec[2] = {};
bool g_rec_ok[2] = {};

constexpr size_t kLookBack = 8;  // spans before the last one a read is looked for in

void add_read(AreaMemo& m, uintptr_t a, size_t n, bool ok) {
  if (!ok) {
    m.holes.push_back(Span{a, n});
    return;
  }
  std::vector<Span>& sp = m.spans;
  if (!sp.empty()) {
    Span& last = sp.back();
    // Only a read that touches or overlaps the last span joins it: the bytes between two reads
    // may be no one's (a sanitizer's guard between two variables).
    if (a >= last.a && a - last.a <= last.n) {
      if (a - last.a + n > last.n) last.n = a - last.a + n;
      return;
    }
    // A field that conditions read again and again (a pool element's kind before each of its
    // variants) lies inside a span kept a little earlier: it needs no span of its own.
    const size_t look = sp.size() < kLookBack ? sp.size() : kLookBack;
    for (size_t k = sp.size() - look; k + 1 < sp.size(); ++k)
      if (a >= sp[k].a && a - sp[k].a <= sp[k].n && n <= sp[k].n - (a - sp[k].a)) return;
    if (a >= sp[0].a && a - sp[0].a <= sp[0].n && n <= sp[0].n - (a - sp[0].a)) return;
  }
  sp.push_back(Span{a, n});
}

void add_gate(AreaMemo& m, int index, uint8_t value) {
  for (const auto& g : m.gates)
    if (g.first == index) return;
  m.gates.emplace_back(index, value);
}

void record_read(uintptr_t a, size_t n, bool ok) {
  for (AreaMemo* m : g_rec)
    if (m) add_read(*m, a, n, ok);
}

void record_memo_item() {
  for (AreaMemo* m : g_rec)
    if (m) ++m->memo_items;
}

// Host pointer to n readable bytes at a, or null. Every page of the range is probed, so a bad
// pointer or a count read from game memory can never lead a read out of mapped memory.
const uint8_t* readable(uintptr_t a, size_t n) {
  bool split;
  const uint8_t* p = flat(a, n, &split);
  if (split) {
    p = static_cast<const uint8_t*>(g_run.b->ptr(a, n));
    g_rec_ok[0] = g_rec_ok[1] = false;  // a read the saved spans could not replay
  }
  if (n) record_read(a, n, p != nullptr);
  return p;
}

// Like readable, for a range known to be mapped at one host offset; null, with nothing recorded,
// when it is not (the caller then reads piece by piece).
const uint8_t* readable_flat(uintptr_t a, size_t n) {
  bool split;
  const uint8_t* p = flat(a, n, &split);
  if (p) record_read(a, n, true);
  return p;
}

// The common sizes load straight into a register: a copy into a zeroed word on the stack stalls
// the load that reads it back, once per field.
inline uint64_t load_le(const uint8_t* p, size_t n) {
  switch (n) {
    case 1: return p[0];
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: break;
  }
  uint64_t v = 0;
  std::memcpy(&v, p, n < 8 ? n : 8);
  return v;
}

int64_t sign_extend(uint64_t v, size_t bytes) {
  if (bytes >= 8 || bytes == 0) return static_cast<int64_t>(v);
  unsigned shift = static_cast<unsigned>(64 - 8 * bytes);
  return static_cast<int64_t>(v << shift) >> shift;
}

// ---- conditions ----

bool cond_holds(const Cond& c);

// Resolves an item's address through its pointer steps. 0 ok, 1 a null pointer, 2 unreadable.
int item_address(const Item& it, uintptr_t* out) {
  uintptr_t a = it.base + (it.rel ? g_run.elem : 0);
  for (int k = 0; k < it.nsteps; ++k) {
    const uint8_t* p = readable(a, it.step_size[k]);
    if (!p) return 2;
    uint64_t v = load_le(p, it.step_size[k]);
    if (v == 0) return 1;
    a = static_cast<uintptr_t>(v) + it.step_off[k];
  }
  *out = a;
  return 0;
}

// Condition operands that read the same field (the same address, steps and leaf) share one
// entry: an element walk asks the same field again and again (a record's kind before each of
// its variants). An entry holds for one walk, whose record holds the read that made it.
struct FieldValue {
  uint32_t walk = 0;  // the walk it was read in
  bool ok = false;
  int64_t value = 0;
};
std::vector<int> g_field_of;  // by item: its entry in g_fields, -1 for an item that is no operand
std::vector<FieldValue> g_fields;
uint32_t g_walk = 1;  // counts walks (and vblanks): a new one forgets every kept field

bool item_value(const Item& it, int64_t* v);

// The value of an item operand, read once per walk.
bool field_value(int item, int64_t* v) {
  const int f = g_field_of[static_cast<size_t>(item)];
  if (f < 0) return item_value(g_tab.items[static_cast<size_t>(item)], v);
  FieldValue& fv = g_fields[static_cast<size_t>(f)];
  if (fv.walk != g_walk) {
    fv.walk = g_walk;
    fv.ok = item_value(g_tab.items[static_cast<size_t>(item)], &fv.value);
  }
  *v = fv.value;
  return fv.ok;
}

// The integer value of a one-field item, read like a leaf; false when it cannot be read.
bool item_value(const Item& it, int64_t* v) {
  uintptr_t a;
  if (item_address(it, &a) != 0 || it.leaf_count < 1) return false;
  const Leaf& l = g_tab.leaves[static_cast<size_t>(it.first_leaf)];
  if (l.kind == LK_OV) {
    *v = g_run.ov;
    return true;
  }
  size_t n = l.size < 8 ? l.size : 8;
  const uint8_t* p = readable(a + l.offset, n);
  if (!p) return false;
  uint64_t raw = load_le(p, n);
  if (l.kind == LK_SIGNED)
    *v = sign_extend(raw, n);
  else if (l.kind == LK_BITS)
    *v = static_cast<int64_t>((raw >> l.shift) & (l.width >= 64 ? ~uint64_t{0} : (uint64_t{1} << l.width) - 1));
  else
    *v = static_cast<int64_t>(raw);
  return true;
}

uint8_t gate_value(int index) {
  size_t i = static_cast<size_t>(index);
  if (g_run.gate_gen[i] != g_gen) {
    g_run.gate_val[i] = cond_holds(g_tab.gates[i].cond) ? 1 : 0;
    g_run.gate_gen[i] = g_gen;
  }
  return g_run.gate_val[i];
}

bool opnd_value(const Opnd& o, int64_t* v) {
  switch (o.kind) {
    case OP_CONST: *v = o.value; return true;
    case OP_OV: *v = g_run.ov; return true;
    case OP_GATE: {
      // A gate reads nothing of the pool element being walked: its value holds for the whole
      // vblank, and keeping it keeps gates built on gates linear.
      *v = gate_value(o.index);
      for (AreaMemo* m : g_rec)
        if (m) add_gate(*m, o.index, static_cast<uint8_t>(*v));
      return true;
    }
    default: return field_value(o.index, v);
  }
}

bool cond_holds(const Cond& c) {
  for (int i = 0; i < c.count; ++i) {
    const Term& t = g_tab.terms[static_cast<size_t>(c.first + i)];
    int64_t a, b = 0;
    if (!opnd_value(t.a, &a) || (t.op != T_LONE && !opnd_value(t.b, &b))) return false;
    bool ok;
    switch (t.op) {
      case T_EQ: ok = a == b; break;
      case T_NE: ok = a != b; break;
      case T_LT: ok = a < b; break;
      case T_LE: ok = a <= b; break;
      case T_GT: ok = a > b; break;
      case T_GE: ok = a >= b; break;
      default: ok = a != 0; break;
    }
    if (!ok) return false;
  }
  return true;
}

// ---- pointer identities ----

// A small appender over a fixed buffer.
struct Text {
  char* buf;
  size_t cap, len = 0;
  void add(const char* s, size_t n) {
    if (len + n >= cap) n = cap - 1 - len;
    std::memcpy(buf + len, s, n);
    len += n;
    buf[len] = 0;
  }
  void add(const char* s) { add(s, std::strlen(s)); }
  void addf(const char* format, unsigned long long v) {
    char tmp[32];
    int n = std::snprintf(tmp, sizeof tmp, format, v);
    add(tmp, static_cast<size_t>(n));
  }
  void addi(long long v) {
    char tmp[32];
    int n = std::snprintf(tmp, sizeof tmp, "%lld", v);
    add(tmp, static_cast<size_t>(n));
  }
};

// The member path of offset off inside an element of type t (".member", "[i]", then "+0x..").
std::string member_path(const char* t, uint64_t off) {
  std::string out;
  std::string type = t;
  for (int steps = 0; steps < 23; ++steps) {
    const char* ct = type.c_str();
    if (ct[0] == 'a' && ct[1] >= '0' && ct[1] <= '9') {
      char* end;
      unsigned long long count = std::strtoull(ct + 1, &end, 10);
      if (*end != ':') break;
      uint64_t es = sbx_type_size(end + 1);
      if (es == 0 || off / es >= count) break;
      uint64_t i = off / es;
      out += "[" + std::to_string(i) + "]";
      off -= i * es;
      type = end + 1;
      continue;
    }
    int first, count, is_enum;
    uint32_t size;
    if (std::strncmp(ct, "s:", 2) != 0 || !sbx_agg(ct + 2, &first, &count, &size, &is_enum) || is_enum) break;
    int best = -1;
    uint32_t best_off = 0;
    for (int i = 0; i < count; ++i) {
      const char* mt;
      uint32_t mo;
      sbx_member(first + i, nullptr, &mo, &mt);
      if (!mt || !std::strncmp(mt, "bf:", 3) || mo > off || (best >= 0 && mo <= best_off)) continue;
      uint64_t ms = sbx_type_size(mt);
      if (off < mo + (ms ? ms : 1)) {
        best = first + i;
        best_off = mo;
      }
    }
    if (best < 0) break;
    const char* mn;
    const char* mt;
    sbx_member(best, &mn, nullptr, &mt);
    out += ".";
    out += mn;
    off -= best_off;
    type = mt;
  }
  if (off) {
    char tmp[32];
    std::snprintf(tmp, sizeof tmp, "+0x%llx", static_cast<unsigned long long>(off));
    out += tmp;
  }
  return out;
}

const std::string& pool_member_path(size_t pool, uint64_t off) {
  uint64_t key = static_cast<uint64_t>(pool) << 40 | off;
  auto it = g_run.paths.find(key);
  if (it != g_run.paths.end()) return it->second;
  static std::string scratch;
  std::string path = member_path(g_tab.pools[pool].elem_type.c_str(), off);
  if (g_run.paths.size() >= kPathCacheMax) return scratch = path;
  return g_run.paths.emplace(key, std::move(path)).first->second;
}

void resolve_alias(Alias& a) {
  a.resolved = true;
  uintptr_t address = 0;
  if (!sbx_resolve(a.table.c_str(), &address, nullptr)) return;
  const uint8_t* p = readable(address + 4u * static_cast<uintptr_t>(a.k), 4);
  if (p) a.value = load_le(p, 4);
}

void warn_folded(uintptr_t start, const char* name) {
  for (int i = 0; i < g_run.nwarned; ++i)
    if (g_run.warned[i] == start) return;
  if (g_run.nwarned >= kMaxWarned) return;
  g_run.warned[g_run.nwarned++] = start;
  sbx_log("statehash: WARNING %s shares its address with %s (folded code: identity ambiguous)", name, sbx_sym_fold);
}

// The exact identity of P (pool:index, alias, symbol+offset, "H") and its hashing form (":*" for
// an unordered pool, "H" for a heap symbol).
void identity(uint64_t P, Text& exact, Text& hashing) {
  if (P == 0) {
    exact.add("0");
    hashing.add("0");
    return;
  }
  for (size_t i = 0; i < g_tab.pools.size(); ++i) {
    const Pool& pl = g_tab.pools[i];
    if (!pl.on || P < pl.base || P - pl.base >= static_cast<uint64_t>(pl.n) * pl.stride) continue;
    uint64_t rel = P - pl.base;
    const char* name = g_tab.txt(pl.name);
    exact.add(name);
    exact.addf(":%llu", rel / pl.stride);
    hashing.add(name);
    if (pl.unordered)
      hashing.add(":*");
    else
      hashing.addf(":%llu", rel / pl.stride);
    const std::string& path = pool_member_path(i, rel % pl.stride);
    exact.add(path.data(), path.size());
    hashing.add(path.data(), path.size());
    return;
  }
  for (Alias& a : g_tab.aliases) {
    if (!a.resolved) resolve_alias(a);
    if (a.value == P) {
      exact.add(a.name.c_str());
      hashing.add(a.name.c_str());
      return;
    }
  }
  uintptr_t off = 0;
  const char* sym = sbx_sym_at(static_cast<uintptr_t>(P), g_run.ov, &off);
  if (!sym) {
    exact.add("H");
    hashing.add("H");
    return;
  }
  exact.add(sym);
  if (off) exact.addf("+0x%llx", off);
  uintptr_t start = static_cast<uintptr_t>(P) - off;
  if (sbx_sym_fold) warn_folded(start, sym);
  for (const Heap& h : g_tab.heaps)
    if (h.address == start && (h.name.empty() || h.name == sym)) {
      hashing.add("H");
      return;
    }
  hashing.add(exact.buf, exact.len);
}

// The hashes a pointer or an untyped word feeds, kept while the overlay and the pools stay as
// they are (identities depend on nothing else but the tables and the value).
struct IdentHash {
  uint64_t value = 0, epoch = 0;
  uint8_t kind = 0;  // 0 pointer, 1 word, 2 word that names only whole things
  bool named = false;  // a word: fed as its identity (else as its value)
  uint64_t hashing = 0, exact = 0;
};
constexpr size_t kIdentSlots = 4096;
// The text hash of "0", the identity of a null pointer in both forms.
constexpr uint64_t kNullIdent = statehash_text("0");
IdentHash g_ident[kIdentSlots];

const IdentHash& ident_hash(uint64_t v, uint8_t kind) {
  IdentHash& h = g_ident[statehash_mix(v * 4 + kind) & (kIdentSlots - 1)];
  if (h.kind == kind && h.value == v && h.epoch == g_run.epoch) return h;
  h = IdentHash{v, g_run.epoch, kind, true, 0, 0};
  char eb[512], hb[512];
  Text exact{eb, sizeof eb}, hashing{hb, sizeof hb};
  if (kind != 0 && !v) {
    h.named = false;
    return h;
  }
  identity(v, exact, hashing);
  if (kind != 0 && (!std::strcmp(eb, "H") || (kind == 2 && std::strchr(eb, '+')))) {
    h.named = false;
    return h;
  }
  h.hashing = statehash_text(hb);
  h.exact = statehash_text(eb);
  return h;
}

// ---- feeding ----

struct Acc {
  uint64_t* m;
  uint64_t* f;
  void feed(uint64_t v) const {
    if (m) *m = statehash_step(*m, v);
    if (f) *f = statehash_step(*f, v);
  }
  void feed2(uint64_t vm, uint64_t vf) const {
    if (m) *m = statehash_step(*m, vm);
    if (f) *f = statehash_step(*f, vf);
  }
};

char g_val[65536];  // value text of the leaf being dumped

// Feeds the 32-bit word at a: its identity when it names something, else its value. With
// whole_only, only what names a thing exactly (a pool element, an alias, the start of a symbol)
// counts: a value inside a symbol is as likely a colour or a count that falls inside the
// program's globals in one build and not in another.
void feed_word_at(const uint8_t* p, const Acc& acc, bool text, Text& out, bool whole_only) {
  if (!p) {
    acc.feed(STATEHASH_UNREADABLE);
    if (text) out.add("unreadable");
    return;
  }
  uint32_t v = static_cast<uint32_t>(load_le(p, 4));
  if (!text) {
    // Zero names nothing: it is fed as itself (most words of a work area).
    if (!v) {
      acc.feed(0);
      return;
    }
    const IdentHash& h = ident_hash(v, whole_only ? 2 : 1);
    if (h.named)
      acc.feed2(h.hashing, h.exact);
    else
      acc.feed(v);
    return;
  }
  char eb[512], hb[512];
  Text exact{eb, sizeof eb}, hashing{hb, sizeof hb};
  if (v) identity(v, exact, hashing);
  if (v && std::strcmp(eb, "H") != 0 && !(whole_only && std::strchr(eb, '+'))) {
    acc.feed2(statehash_text(hb), statehash_text(eb));
    if (text) out.add(eb, exact.len);
  } else {
    acc.feed(v);
    if (text) out.addf("%08llx", static_cast<unsigned long long>(v));
  }
}

// The bytes a leaf reads from its address: none for the overlay or a switched member (which reads
// its field and its variant itself), its whole words for untyped words, else its size up to 64.
size_t read_len(const Leaf& l) {
  if (l.kind == LK_OV || l.kind == LK_SWITCH) return 0;
  if (l.kind == LK_WORD || l.kind == LK_WORDS) return l.size & ~size_t{3};
  return l.size < 64 ? l.size : 64;
}

const char* tier_suffix(const Item& it) { return it.info ? "/info" : it.full ? "/full" : ""; }

void dump_line(const char* area, const Item& it, const char* label, const char* name, const char* value) {
  std::fprintf(g_run.dump, "%s%s %s%s = %s\n", area, tier_suffix(it), label, name, value);
}

// The variant of the switched member at a: the one for the value its field holds, else the last
// (the type of any other value); null when the field cannot be read.
const Variant* variant_at(const Leaf& l, uintptr_t a) {
  const Switch& sw = g_tab.switches[l.sw];
  const uint8_t* p = readable(a + static_cast<uintptr_t>(static_cast<intptr_t>(sw.disc_off)), sw.disc_size);
  if (!p) return nullptr;
  const uint64_t raw = load_le(p, sw.disc_size);
  const int64_t v = sw.disc_signed ? sign_extend(raw, sw.disc_size) : static_cast<int64_t>(raw);
  const Variant* first = g_tab.variants.data() + sw.first_variant;
  const Variant* last = first + (sw.variant_count - 1);
  for (const Variant* c = first; c != last; ++c)
    if (c->value == v) return c;
  return last;
}

void feed_leaf(const Leaf& l, uintptr_t a, const uint8_t* at, const Acc& acc, bool text);

// Feeds the leaves of a switched member's variant at a; with a dump open and `name` given (the
// member's field name), writes one dump line per field.
void feed_switch(const Leaf& l, uintptr_t a, const Acc& acc, const std::string* name, const char* area,
                 const Item* it, const char* label) {
  const Variant* v = variant_at(l, a);
  if (!v) {
    acc.feed(STATEHASH_UNREADABLE);
    if (name) dump_line(area, *it, label, name->c_str(), "unreadable");
    return;
  }
  const Leaf* vl = g_tab.alt_leaves.data() + v->first_leaf;
  for (int i = 0; i < v->leaf_count; ++i) {
    if (!name) {
      feed_leaf(vl[i], a + vl[i].offset, nullptr, acc, false);
      continue;
    }
    std::string sub;
    leaf_name(vl[i].name, &sub);
    sub.insert(0, *name);
    if (vl[i].kind == LK_SWITCH) {
      feed_switch(vl[i], a + vl[i].offset, acc, &sub, area, it, label);
    } else {
      feed_leaf(vl[i], a + vl[i].offset, nullptr, acc, true);
      dump_line(area, *it, label, sub.c_str(), g_val);
    }
  }
}

// Feeds one leaf at address a, whose bytes are at host pointer `at` when the caller has already
// found them readable (else null: each read is probed here); writes its value text into g_val
// when text is set (a switched member's fields are dumped line by line by feed_switch instead).
void feed_leaf(const Leaf& l, uintptr_t a, const uint8_t* at, const Acc& acc, bool text) {
  Text out{g_val, sizeof g_val};
  if (l.kind == LK_SWITCH) {
    feed_switch(l, a, acc, nullptr, nullptr, nullptr, nullptr);
    return;
  }
  if (l.kind == LK_OV) {
    acc.feed(static_cast<uint64_t>(static_cast<int64_t>(g_run.ov)));
    if (text) out.addi(g_run.ov);
    return;
  }
  if (l.kind == LK_WORD || l.kind == LK_WORDS) {
    // A lone untyped word names only a whole thing (see feed_word_at); a union's words name anything.
    for (uint32_t w = 0; w + 4 <= l.size; w += 4) {
      if (text && w) out.add(" ");
      feed_word_at(at ? at + w : readable(a + w, 4), acc, text, out, l.kind == LK_WORD);
    }
    return;
  }
  size_t n = l.size < 64 ? l.size : 64;
  const uint8_t* p = !n ? nullptr : at ? at : readable(a, n);
  if (!p && n) {
    acc.feed(STATEHASH_UNREADABLE);
    if (text) out.add("unreadable");
    return;
  }
  switch (l.kind) {
    case LK_SIGNED: {
      int64_t v = sign_extend(load_le(p, n), n);
      acc.feed(static_cast<uint64_t>(v));
      if (text) out.addi(v);
      return;
    }
    case LK_UNSIGNED: {
      uint64_t v = load_le(p, n);
      acc.feed(v);
      if (text) out.addf("%llu", v);
      return;
    }
    case LK_F32: {
      uint32_t bits = static_cast<uint32_t>(load_le(p, 4));
      acc.feed(bits);
      if (text) {
        float f;
        std::memcpy(&f, &bits, 4);
        char tmp[64];
        std::snprintf(tmp, sizeof tmp, "0x%08x (%g)", bits, static_cast<double>(f));
        out.add(tmp);
      }
      return;
    }
    case LK_F64: {
      uint64_t v = load_le(p, 8);
      acc.feed(v);
      if (text) out.addf("0x%016llx", v);
      return;
    }
    case LK_BITS: {
      uint64_t mask = l.width >= 64 ? ~uint64_t{0} : (uint64_t{1} << l.width) - 1;
      uint64_t v = (load_le(p, n) >> l.shift) & mask;
      acc.feed(v);
      if (text) out.addf("%llu", v);
      return;
    }
    case LK_PTR: {
      uint64_t v = load_le(p, n);
      if (!text) {
        if (!v) {
          acc.feed(kNullIdent);
          return;
        }
        const IdentHash& h = ident_hash(v, 0);
        acc.feed2(h.hashing, h.exact);
        return;
      }
      char eb[512], hb[512];
      Text exact{eb, sizeof eb}, hashing{hb, sizeof hb};
      identity(v, exact, hashing);
      acc.feed2(statehash_text(hb), statehash_text(eb));
      if (text) out.add(eb, exact.len);
      return;
    }
    default:
      for (size_t i = 0; i < n; i += 8) acc.feed(load_le(p + i, n - i));
      if (text)
        for (size_t i = 0; i < n; ++i) out.addf("%02llx", p[i]);
      return;
  }
}

// By leaf of the compiled tables: how many leaves from it on are plain numbers of its kind and
// size laid end to end (1 for a leaf that starts no such run), so that a record's arrays and
// vectors are fed in a tight loop.
std::vector<uint16_t> g_leaf_run;

void index_leaf_runs() {
  const std::vector<Leaf, BigAlloc<Leaf>>& lv = g_tab.leaves;
  g_leaf_run.assign(lv.size(), 1);
  auto plain = [](const Leaf& l) {
    return (l.kind == LK_SIGNED || l.kind == LK_UNSIGNED || l.kind == LK_F32 || l.kind == LK_F64) &&
           (l.size == 1 || l.size == 2 || l.size == 4 || l.size == 8) && (l.kind != LK_F32 || l.size == 4) &&
           (l.kind != LK_F64 || l.size == 8);
  };
  for (size_t i = lv.size(); i-- > 0;) {
    if (!plain(lv[i]) || i + 1 >= lv.size()) continue;
    const Leaf& a = lv[i];
    const Leaf& b = lv[i + 1];
    const bool same_sign = (a.kind == LK_SIGNED) == (b.kind == LK_SIGNED);
    if (plain(b) && same_sign && b.size == a.size && b.offset == a.offset + a.size && g_leaf_run[i + 1] < UINT16_MAX)
      g_leaf_run[i] = static_cast<uint16_t>(g_leaf_run[i + 1] + 1);
  }
}

// Feeds count numbers of N bytes each, laid end to end at p, sign-extended when S.
template <bool M, bool F, size_t N, bool S>
inline void feed_numbers(const uint8_t* p, size_t count, uint64_t& hm, uint64_t& hf) {
  for (size_t k = 0; k < count; ++k, p += N) {
    uint64_t v = load_le(p, N);
    if (S) v = static_cast<uint64_t>(sign_extend(v, N));
    if (M) hm = statehash_step(hm, v);
    if (F) hf = statehash_step(hf, v);
  }
}
template <bool M, bool F>
void feed_numbers(const Leaf& l, const uint8_t* p, size_t count, uint64_t& hm, uint64_t& hf) {
  const bool s = l.kind == LK_SIGNED;
  switch (l.size) {
    case 1: return s ? feed_numbers<M, F, 1, true>(p, count, hm, hf) : feed_numbers<M, F, 1, false>(p, count, hm, hf);
    case 2: return s ? feed_numbers<M, F, 2, true>(p, count, hm, hf) : feed_numbers<M, F, 2, false>(p, count, hm, hf);
    case 4: return s ? feed_numbers<M, F, 4, true>(p, count, hm, hf) : feed_numbers<M, F, 4, false>(p, count, hm, hf);
    default: return feed_numbers<M, F, 8, false>(p, count, hm, hf);
  }
}

// feed_leaf without text over leaves whose bytes (from offset lo on) are all readable at `at`: the plain
// numbers are fed here with the hashes kept in registers; pointers, words and the overlay go
// through feed_leaf.
template <bool M, bool F>
void feed_run(const Leaf* l, const Leaf* end, uintptr_t a, const uint8_t* at, uint64_t lo, const Acc& acc) {
  uint64_t hm = M ? *acc.m : 0, hf = F ? *acc.f : 0;
  auto feed = [&](uint64_t v) {
    if (M) hm = statehash_step(hm, v);
    if (F) hf = statehash_step(hf, v);
  };
  auto feed2 = [&](uint64_t vm, uint64_t vf) {
    if (M) hm = statehash_step(hm, vm);
    if (F) hf = statehash_step(hf, vf);
  };
  const uint16_t* run = g_leaf_run.data() + (l - g_tab.leaves.data());
  for (; l != end; ++l, ++run) {
    if (*run >= 4) {
      const size_t count = *run < static_cast<size_t>(end - l) ? *run : static_cast<size_t>(end - l);
      feed_numbers<M, F>(*l, at + (l->offset - lo), count, hm, hf);
      l += count - 1;
      run += count - 1;
      continue;
    }
    const size_t n = l->size < 64 ? l->size : 64;
    // A leaf that reads bytes lies inside the range: others may lie before lo.
    const uint8_t* p = read_len(*l) ? at + (l->offset - lo) : nullptr;
    switch (n ? l->kind : static_cast<uint8_t>(0xFF)) {
      case LK_SIGNED: feed(static_cast<uint64_t>(sign_extend(load_le(p, n), n))); break;
      case LK_UNSIGNED: feed(load_le(p, n)); break;
      case LK_F32: feed(static_cast<uint32_t>(load_le(p, 4))); break;
      case LK_F64: feed(load_le(p, 8)); break;
      case LK_BITS:
        feed((load_le(p, n) >> l->shift) & (l->width >= 64 ? ~uint64_t{0} : (uint64_t{1} << l->width) - 1));
        break;
      case LK_RAW:
        for (size_t i = 0; i < n; i += 8) feed(load_le(p + i, n - i));
        break;
      case LK_PTR: {
        const uint64_t v = load_le(p, n);
        if (!v) {
          feed(kNullIdent);
        } else {
          const IdentHash& h = ident_hash(v, 0);
          feed2(h.hashing, h.exact);
        }
        break;
      }
      case LK_WORD:
      case LK_WORDS:
        // As feed_word_at: a lone word names only a whole thing, a union's words anything.
        for (uint32_t w = 0; w + 4 <= l->size; w += 4) {
          const uint32_t v = static_cast<uint32_t>(load_le(p + w, 4));
          const IdentHash* h = v ? &ident_hash(v, l->kind == LK_WORD ? 2 : 1) : nullptr;
          if (h && h->named)
            feed2(h->hashing, h->exact);
          else
            feed(v);
        }
        break;
      default: {
        if (M) *acc.m = hm;
        if (F) *acc.f = hf;
        feed_leaf(*l, a + l->offset, p, acc, false);
        if (M) hm = *acc.m;
        if (F) hf = *acc.f;
      }
    }
  }
  if (M) *acc.m = hm;
  if (F) *acc.f = hf;
}

void feed_leaves(const Item& it, int from, int to, uintptr_t a, const Acc& acc, const char* area, const char* label) {
  const Leaf* leaves = g_tab.leaves.data() + it.first_leaf;
  if (!g_run.dump) {
    // When the bytes of all the leaves are readable as one range, so is each leaf: one probe.
    auto range = [&] {
      uint64_t lo = UINT64_MAX, hi = 0;
      for (int i = from; i < to; ++i) {
        size_t n = read_len(leaves[i]);
        if (!n) continue;
        if (leaves[i].offset < lo) lo = leaves[i].offset;
        if (leaves[i].offset + n > hi) hi = leaves[i].offset + n;
      }
      return std::make_pair(lo, hi);
    };
    std::pair<uint64_t, uint64_t> r;
    if (from == 0 && to == it.leaf_count) {
      // A whole item's range depends on its leaves alone.
      std::pair<uint64_t, uint64_t>& kept = g_run.item_bytes[static_cast<size_t>(&it - g_tab.items.data())];
      if (kept.first == 0 && kept.second == 0) kept = range();
      r = kept;
    } else {
      r = range();
    }
    const uint64_t lo = r.first, hi = r.second;
    const uint8_t* p = hi > lo ? readable_flat(a + lo, hi - lo) : nullptr;
    if (p && acc.m && acc.f) {
      feed_run<true, true>(leaves + from, leaves + to, a, p, lo, acc);
    } else if (p && acc.f && !acc.m) {
      feed_run<false, true>(leaves + from, leaves + to, a, p, lo, acc);
    } else if (p && acc.m && !acc.f) {
      feed_run<true, false>(leaves + from, leaves + to, a, p, lo, acc);
    } else if (p || hi == 0) {
      for (int i = from; i < to; ++i) {
        const Leaf& l = leaves[i];
        feed_leaf(l, a + l.offset, p && read_len(l) ? p + (l.offset - lo) : nullptr, acc, false);
      }
    }
    if (p || hi == 0) return;
  }
  for (int i = from; i < to; ++i) {
    const Leaf& l = leaves[i];
    if (g_run.dump && l.kind == LK_SWITCH) {
      std::string name;
      leaf_name(l.name, &name);
      feed_switch(l, a + l.offset, acc, &name, area, &it, label);
      continue;
    }
    feed_leaf(l, a + l.offset, nullptr, acc, g_run.dump != nullptr);
    if (g_run.dump) {
      static std::string name;
      leaf_name(l.name, &name);
      dump_line(area, it, label, name.c_str(), g_val);
    }
  }
}

// A large full-tier item whose bytes did not change reuses its sub-hash. True when handled.
bool feed_memo(size_t index, const Item& it, uintptr_t a, uint64_t* fu, const char* area, const char* label) {
  Memo& m = g_run.memo[index];
  if (m.state == 0) {
    m.state = 2;
    if (it.leaf_count >= 64) {
      uint64_t lo = UINT64_MAX, hi = 0;
      bool plain = true;
      for (int i = 0; i < it.leaf_count && plain; ++i) {
        const Leaf& l = g_tab.leaves[static_cast<size_t>(it.first_leaf + i)];
        plain = l.kind != LK_PTR && l.kind != LK_OV && l.kind != LK_WORDS && l.kind != LK_WORD && l.kind != LK_SWITCH;
        if (l.offset < lo) lo = l.offset;
        if (uint64_t{l.offset} + l.size > hi) hi = uint64_t{l.offset} + l.size;
      }
      if (plain && hi > lo && hi - lo <= kMaxMemoBytes) {
        m.state = 1;
        m.lo = static_cast<uint32_t>(lo);
        m.hi = static_cast<uint32_t>(hi);
      }
    }
  }
  if (m.state != 1) return false;
  size_t n = m.hi - m.lo;
  const uint8_t* bytes = readable(a + m.lo, n);
  if (!g_run.dump && bytes && m.valid && !std::memcmp(bytes, m.saved.data(), n)) {
    *fu = statehash_step(*fu, m.sub);
    ++g_run.memo_hits;
    record_memo_item();
    return true;
  }
  uint64_t sub = STATEHASH_MEMO;
  feed_leaves(it, 0, it.leaf_count, a, Acc{nullptr, &sub}, area, label);
  *fu = statehash_step(*fu, sub);
  m.sub = sub;
  m.valid = bytes != nullptr;
  if (bytes) m.saved.assign(bytes, bytes + n);
  if (bytes) record_memo_item();
  return true;
}

void feed_items(const Area& ar, uint64_t* M, uint64_t* Fu, const char* label) {
  const char* area = g_tab.txt(ar.name);
  for (int k = 0; k < ar.item_count; ++k) {
    size_t index = static_cast<size_t>(ar.first_item + k);
    const Item& it = g_tab.items[index];
    if (it.cond_only || (it.full && !Fu) || (it.info && (!g_run.dump || !Fu))) continue;
    if (!cond_holds(it.when)) continue;
    Acc acc{it.full || it.info ? nullptr : M, it.info ? nullptr : Fu};
    uintptr_t a = 0;
    if (int bad = item_address(it, &a)) {
      acc.feed(bad == 1 ? STATEHASH_NULL : STATEHASH_UNREADABLE);
      if (g_run.dump) dump_line(area, it, label, g_tab.txt(it.text), bad == 1 ? "null" : "unreadable");
      continue;
    }
    if (it.bounded) {
      int64_t len = static_cast<int64_t>(it.array_len), start = 0, count = 0;
      bool ok = (!it.has_start || opnd_value(it.start, &start)) && opnd_value(it.count, &count);
      if (ok) {
        start = start < 0 ? 0 : start > len ? len : start;
        count = count < 0 ? 0 : count > len - start ? len - start : count;
      } else {
        start = count = 0;
      }
      acc.feed(static_cast<uint64_t>(count));
      if (g_run.dump)
        std::fprintf(g_run.dump, "%s%s %s%s(used) = %lld at %lld\n", area, tier_suffix(it), label, g_tab.txt(it.text),
                     static_cast<long long>(count), static_cast<long long>(start));
      int per = static_cast<int>(it.leaf_count / it.array_len);
      feed_leaves(it, static_cast<int>(start) * per, static_cast<int>(start + count) * per, a, acc, area, label);
      continue;
    }
    if (it.full && !it.rel && it.nsteps == 0 && feed_memo(index, it, a, Fu, area, label)) continue;
    feed_leaves(it, 0, it.leaf_count, a, acc, area, label);
  }
}

// ---- one vblank ----

void activate_pools() {
  for (Pool& pl : g_tab.pools) {
    pl.on = false;
    if (!cond_holds(pl.cond)) continue;
    uintptr_t a;
    if (item_address(g_tab.items[static_cast<size_t>(pl.path_item)], &a) != 0) continue;
    if (pl.pointer) {
      const uint8_t* p = readable(a, pl.ptr_size);
      if (!p) continue;
      a = static_cast<uintptr_t>(load_le(p, pl.ptr_size));
      if (a == 0) continue;
    }
    int64_t count = static_cast<int64_t>(pl.array_len);
    if (pl.has_n && !opnd_value(pl.count, &count)) continue;
    if (count < 1 || count > static_cast<int64_t>(kMaxPoolCount)) continue;
    pl.base = a;
    pl.n = static_cast<uint32_t>(count);
    pl.on = true;
  }
}

bool dump_wanted(uint32_t vb) {
  if (g_run.has_range && vb >= g_run.dump_a && vb <= g_run.dump_b) return true;
  for (int i = 0; i < g_run.ndump; ++i)
    if (g_run.dump_list[i] == vb) return true;
  return false;
}

// Pieces shorter than this are compared inline: most are a few fields between zeros, and a call
// per piece costs more than the comparison.
constexpr size_t kShortPiece = 256;

// Whether the n bytes at a and b are equal, 16 at a time, then 8, then one at a time.
inline bool same_short(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF) return false;
  }
  for (; i + 8 <= n; i += 8)
    if (load_le(a + i, 8) != load_le(b + i, 8)) return false;
  for (; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool replayable(const AreaMemo& m, uint64_t ep) {
  if (!m.valid || m.epoch != ep) return false;
  if (m.word_len) {
    const Span& sp = m.spans[0];
    const PageSlot& s = page_of(sp.a & ~(kPage - 1));
    return s.ok && load_le(reinterpret_cast<const uint8_t*>(sp.a + static_cast<uintptr_t>(s.delta)), m.word_len) == m.word;
  }
  for (const auto& g : m.gates)
    if (gate_value(g.first) != g.second) return false;
  bool split;
  for (const Span& h : m.holes)
    if (flat(h.a, h.n, &split) || split) return false;
  const uint8_t* saved = m.bytes.data();
  const uint32_t* cut = m.cuts.data();
  // Spans mostly follow each other inside one page: its mapping, found for the span before,
  // holds for the whole vblank.
  uintptr_t page = 0;
  intptr_t delta = 0;
  const Span* const spans = m.spans.data();
  const size_t nspans = m.spans.size();
  // The memory is mostly cold (nothing else touches it this vblank): ask for the spans ahead
  // while comparing this one (a hint at the last mapping; a wrong guess costs nothing).
  constexpr size_t kAhead = 8;
  for (size_t k = 0; k < kAhead && k < nspans; ++k) __builtin_prefetch(reinterpret_cast<const void*>(spans[k].a));
  for (size_t si = 0; si < nspans; ++si) {
    const Span& sp = spans[si];
    if (si + kAhead < nspans)
      __builtin_prefetch(reinterpret_cast<const void*>(spans[si + kAhead].a + static_cast<uintptr_t>(delta)));
    const uintptr_t in = sp.a & (kPage - 1);
    const uint8_t* p;
    if (page && (sp.a & ~(kPage - 1)) == page && sp.n <= kPage - in) {
      p = reinterpret_cast<const uint8_t*>(sp.a + static_cast<uintptr_t>(delta));
    } else {
      p = flat(sp.a, sp.n, &split);
      if (!p) return false;
      page = sp.n <= kPage - in ? sp.a & ~(kPage - 1) : 0;
      delta = reinterpret_cast<intptr_t>(p) - static_cast<intptr_t>(sp.a);
    }
    for (size_t done = 0; done < sp.n; ++cut) {
      const size_t len = *cut & ~kCutZero;
      if (*cut & kCutZero) {
        if (!(len < kShortPiece ? all_zero_sse2(p + done, len) : all_zero(p + done, len))) return false;
      } else {
        if (!(len < kShortPiece ? same_short(p + done, saved, len) : !std::memcmp(p + done, saved, len))) return false;
        saved += len;
      }
      done += len;
    }
  }
  return true;
}

// Saves the bytes of the spans the walk read; false when one cannot be read back whole. Nearly
// all of what the areas read is zeros that stay zeros (tables of unused players, links, slots):
// kept as lengths, they are checked by reading the memory once instead of comparing it with a
// copy. Pieces are whole kZeroPiece blocks from a span's start and never join two spans.
bool save_spans(AreaMemo& m) {
  size_t total = 0;
  for (const Span& sp : m.spans) total += sp.n;
  if (total > kMaxMemoBytes) return false;
  // Only grown: a resize that fills the bytes past the last save with zeros costs a pass over
  // them on every save.
  if (m.bytes.size() < total) m.bytes.resize(total);
  m.cuts.clear();
  uint8_t* out = m.bytes.data();
  bool split;
  for (const Span& sp : m.spans) {
    const uint8_t* p = flat(sp.a, sp.n, &split);
    if (!p) return false;
    const size_t first = m.cuts.size();
    for (size_t i = 0; i < sp.n;) {
      const size_t len = sp.n - i < kZeroPiece ? sp.n - i : kZeroPiece;
      const uint32_t zero = len == kZeroPiece && all_zero(p + i, len) ? kCutZero : 0;
      if (m.cuts.size() > first && (m.cuts.back() & kCutZero) == zero)
        m.cuts.back() += static_cast<uint32_t>(len);
      else
        m.cuts.push_back(zero | static_cast<uint32_t>(len));
      if (!zero) {
        std::memcpy(out, p + i, len);
        out += len;
      }
      i += len;
    }
  }
  return true;
}

void start_record(AreaMemo& m, int level) {
  ++g_walk;
  m.valid = false;
  m.spans.clear();
  m.holes.clear();
  m.gates.clear();
  m.memo_items = 0;
  g_rec[level] = &m;
  g_rec_ok[level] = true;
}

// Ends a record; true when it can be replayed (the caller then fills in what the walk gave).
bool stop_record(AreaMemo& m, int level, uint64_t ep) {
  g_rec[level] = nullptr;
  if (!g_rec_ok[level] || !save_spans(m)) return false;
  m.valid = true;
  m.epoch = ep;
  m.word_len = 0;
  if (m.spans.size() == 1 && m.holes.empty() && m.gates.empty() && m.spans[0].n <= 8 &&
      (m.spans[0].a & (kPage - 1)) + m.spans[0].n <= kPage) {
    // Shorter than a zero piece: the saved bytes are the span's.
    m.word_len = static_cast<uint8_t>(m.spans[0].n);
    m.word = load_le(m.bytes.data(), m.word_len);
  }
  return true;
}

// One element of a pool area at g_run.elem: false when it is not live, else its hashes. Taken
// from the element's last walk when nothing that walk depended on has changed (*reused set).
bool walk_element(size_t index, uint32_t i, bool full, uint64_t ep, uint64_t* E, uint64_t* EF, bool* reused) {
  const Area& ar = g_tab.areas[index];
  std::vector<AreaMemo>& memos = g_run.elem_memo[index];
  // The elements past the cap share one record: it still holds whichever of them was walked last.
  const uint32_t slot = i < kMaxElemMemos ? i : kMaxElemMemos;
  if (memos.size() <= slot) memos.resize(slot + 1);
  AreaMemo& m = memos[slot];
  if (!g_run.dump && m.elem == g_run.elem && replayable(m, ep)) {
    g_run.memo_hits += m.memo_items;
    *E = m.main;
    *EF = m.full;
    *reused = true;
    return m.on;
  }
  *reused = false;
  start_record(m, 1);
  const bool live = cond_holds(ar.live);
  *E = *EF = g_run.area_hash[index];
  if (live) {
    char label[16] = "";
    if (g_run.dump) std::snprintf(label, sizeof label, "[%u]", i);
    feed_items(ar, E, full ? EF : nullptr, label);
  }
  if (stop_record(m, 1, ep)) {
    m.on = live;
    m.main = *E;
    m.full = *EF;
    m.elem = g_run.elem;
  }
  return live;
}

// Hashes an area that is not a pool's. Its record (started by the caller) holds all it reads.
void walk_area(size_t index, bool full) {
  Area& ar = g_tab.areas[index];
  ar.on = cond_holds(ar.cond);
  uint64_t A = g_run.area_hash[index];
  uint64_t F = A ^ kFullTag;
  ar.n = 0;
  if (g_run.dump) std::fprintf(g_run.dump, "# %s %s\n", g_tab.txt(ar.name), ar.on ? "on" : "off");
  if (ar.on) feed_items(ar, &A, full ? &F : nullptr, "");
  ar.main = A;
  ar.full = F;
}

// The first element from i on (before end) whose quiet field is not as it was, or that has no
// entry; `host` points at the field of element `first`.
template <size_t N>
uint32_t skip_quiet_n(const Quiet& q, const uint8_t* host, uint64_t stride, uint32_t first, uint32_t i, uint32_t end) {
  const uint8_t* on = q.on.data();
  const uint64_t* word = q.word.data();
  // The fields are cold, one to an element: ask for them well ahead.
  constexpr uint32_t kAhead = 16;
  for (uint32_t k = i; k < i + kAhead && k < end; ++k) __builtin_prefetch(host + (k - first) * stride);
  for (; i < end; ++i) {
    if (i + kAhead < end) __builtin_prefetch(host + (i + kAhead - first) * stride);
    if (!on[i] || load_le(host + (i - first) * stride, N) != word[i]) break;
  }
  return i;
}
uint32_t skip_quiet(const Quiet& q, const uint8_t* host, uint64_t stride, uint32_t first, uint32_t i, uint32_t end) {
  switch (q.len) {
    case 1: return skip_quiet_n<1>(q, host, stride, first, i, end);
    case 2: return skip_quiet_n<2>(q, host, stride, first, i, end);
    case 4: return skip_quiet_n<4>(q, host, stride, first, i, end);
    case 8: return skip_quiet_n<8>(q, host, stride, first, i, end);
    default: break;
  }
  for (; i < end; ++i)
    if (!q.on[i] || load_le(host + (i - first) * stride, q.len) != q.word[i]) break;
  return i;
}

// Hashes a pool area. Its own record holds only what decides whether it is on; each element
// keeps its own record, so that one changed element costs its walk and the others' checks, not a
// copy of every element's bytes. True when every hash came from a record.
bool walk_pool_area(size_t index, bool full, uint64_t ep) {
  Area& ar = g_tab.areas[index];
  AreaMemo& m = g_run.area_memo[index];
  const Pool& pl = g_tab.pools[static_cast<size_t>(ar.pool)];
  bool same = !g_run.dump && replayable(m, ep);
  if (same) {
    ar.on = m.on;
  } else {
    start_record(m, 0);
    ar.on = pl.on && cond_holds(ar.cond);
    if (stop_record(m, 0, ep)) m.on = ar.on;
  }
  uint64_t A = g_run.area_hash[index];
  uint64_t F = A ^ kFullTag;
  ar.n = 0;
  if (g_run.dump) std::fprintf(g_run.dump, "# %s %s\n", g_tab.txt(ar.name), ar.on ? "on" : "off");
  if (ar.on) {
    uint64_t S = 0;
    uint32_t n = 0;
    const uint32_t first = ar.from > 0 ? static_cast<uint32_t>(ar.from < pl.n ? ar.from : pl.n) : 0;
    std::vector<AreaMemo>& memos = g_run.elem_memo[index];
    Quiet& quiet = g_run.quiet[index];
    const size_t want = pl.n < kMaxElemMemos ? pl.n : kMaxElemMemos + 1;
    if (memos.size() < want) memos.resize(want);
    const uint32_t quiet_end = pl.n < kMaxElemMemos ? pl.n : kMaxElemMemos;
    if (quiet.epoch != ep) {
      quiet.epoch = ep;
      quiet.len = 0;
      quiet.on.assign(quiet_end, 0);
      quiet.word.resize(quiet_end);
    }
    // The fields checked, when the pool lies flat in host memory (else each is probed by page).
    const uint8_t* host = nullptr;
    if (quiet.len && first < quiet_end && !g_run.dump) {
      bool split;
      host = flat(pl.base + static_cast<uintptr_t>(first) * pl.stride, static_cast<size_t>(quiet_end - first) * pl.stride,
                  &split);
      if (host) host += quiet.off;
    }
    for (uint32_t i = first; i < pl.n; ++i) {
      if (host) i = skip_quiet(quiet, host, pl.stride, first, i, quiet_end);
      if (i >= pl.n) break;
      g_run.elem = pl.base + static_cast<uintptr_t>(i) * pl.stride;
      if (!host && i < quiet_end && quiet.on[i] && !g_run.dump) {
        const PageSlot& ps = page_of((g_run.elem + quiet.off) & ~(kPage - 1));
        if (ps.ok && load_le(reinterpret_cast<const uint8_t*>(g_run.elem + quiet.off + static_cast<uintptr_t>(ps.delta)),
                             quiet.len) == quiet.word[i])
          continue;
      }
      uint64_t E, EF;
      bool reused;
      const bool live = walk_element(index, i, full, ep, &E, &EF, &reused);
      same = same && reused;
      if (i < quiet_end) {
        const AreaMemo& m = memos[i];
        quiet.on[i] = 0;
        if (m.valid && m.word_len && !m.on && !m.memo_items && m.elem == g_run.elem && m.epoch == ep) {
          const uintptr_t off = m.spans[0].a - g_run.elem;
          if (!quiet.len && off + m.word_len <= pl.stride) {
            quiet.off = static_cast<uint32_t>(off);
            quiet.len = m.word_len;
          }
          if (quiet.len == m.word_len && quiet.off == off) {
            quiet.on[i] = 1;
            quiet.word[i] = m.word;
          }
        }
      }
      if (!live) continue;
      if (ar.ordered)
        A = statehash_step(statehash_step(A, i), E);
      else
        S += statehash_mix(E);
      if (full) F = statehash_step(statehash_step(F, i), EF);
      ++n;
    }
    A = statehash_step(A, n);
    if (!ar.ordered) A = statehash_step(A, S);
    F = statehash_step(F, n);
    ar.n = n;
  }
  ar.main = A;
  ar.full = F;
  return same;
}

// Counts changes of the overlay and the pools' places: pointer identities and overlay fields
// depend on them.
void update_epoch() {
  static std::vector<uint64_t> key;
  key.clear();
  key.push_back(static_cast<uint64_t>(static_cast<int64_t>(g_run.ov)));
  for (const Pool& pl : g_tab.pools) {
    key.push_back(pl.on);
    key.push_back(pl.on ? pl.base : 0);
    key.push_back(pl.on ? pl.n : 0);
  }
  if (key != g_run.epoch_key) {
    g_run.epoch_key.swap(key);
    ++g_run.epoch;
  }
}

// Hashes one area, or takes its hashes from the last walk when nothing that walk depended on has
// changed. A vblank that dumps always walks, so that every field is written.
void hash_area(size_t index, bool full, uint64_t ep) {
  Area& ar = g_tab.areas[index];
  if (ar.pool >= 0) {
    if (walk_pool_area(index, full, ep)) ++g_run.area_hits;
    return;
  }
  AreaMemo& m = g_run.area_memo[index];
  if (!g_run.dump && replayable(m, ep)) {
    ar.on = m.on;
    ar.main = m.main;
    ar.full = m.full;
    ar.n = m.n;
    g_run.memo_hits += m.memo_items;
    ++g_run.area_hits;
    return;
  }
  start_record(m, 0);
  walk_area(index, full);
  if (!stop_record(m, 0, ep)) return;
  m.on = ar.on;
  m.main = ar.main;
  m.full = ar.full;
  m.n = ar.n;
}

void cost(uint32_t vb, uint64_t elapsed) {
  double ms = static_cast<double>(elapsed) * 1000.0 / static_cast<double>(g_run.freq);
  if (g_run.cost_count == 0) {
    g_run.cost_first = vb;
    g_run.cost_sum = g_run.cost_max = 0;
  }
  g_run.cost_sum += ms;
  if (ms > g_run.cost_max) g_run.cost_max = ms;
  if (++g_run.cost_count == 1000) {
    sbx_log("statehash: cost vb %u-%u avg %.3f ms max %.3f ms per vblank (full %s)", g_run.cost_first, vb,
            g_run.cost_sum / 1000, g_run.cost_max, g_run.full_on ? "on" : "off");
    g_run.cost_count = 0;
  }
}

void hash_vblank(uint32_t vb) {
  uint64_t t0 = plat_counter();
  ++g_gen;
  ++g_walk;
  g_run.ov = g_run.b->overlay ? g_run.b->overlay() : 0;
  const bool full = g_run.full_on;
  activate_pools();
  if (dump_wanted(vb)) {
    char path[1200];
    std::snprintf(path, sizeof path, "%s/state_%u.txt", g_run.dump_dir.c_str(), vb);
    g_run.dump = std::fopen(path, "wb");
  }
  if (g_run.dump)
    for (const Pool& pl : g_tab.pools) {
      if (pl.on)
        std::fprintf(g_run.dump, "# pool %s on (%u x 0x%llx)\n", g_tab.txt(pl.name), pl.n,
                     static_cast<unsigned long long>(pl.stride));
      else
        std::fprintf(g_run.dump, "# pool %s off\n", g_tab.txt(pl.name));
    }

  static char line[8192];
  int len;
  const uint8_t* fr = g_run.has_frame ? readable(g_run.frame, 4) : nullptr;
  if (fr)
    len = std::snprintf(line, sizeof line, "state vb %u fr %u ov %d: ", vb, static_cast<uint32_t>(load_le(fr, 4)),
                        g_run.ov);
  else
    len = std::snprintf(line, sizeof line, "state vb %u fr - ov %d: ", vb, g_run.ov);
  const int t_at = len;
  len += 16;
  line[len] = 0;
  // The line is written by hand: formatting it costs as much as hashing a quiet vblank. Text
  // past the buffer is cut, as a formatted write into it would be.
  auto put = [&](const char* s, size_t n) {
    const size_t room = sizeof line - 1 - static_cast<size_t>(len);
    if (n > room) n = room;
    std::memcpy(line + len, s, n);
    len += static_cast<int>(n);
    line[len] = 0;
  };
  auto put_hex8 = [&](uint32_t v) {
    char h[8];
    for (int k = 7; k >= 0; --k, v >>= 4) h[k] = "0123456789abcdef"[v & 15];
    put(h, 8);
  };
  auto put_name = [&](const char* name) {
    put(" ", 1);
    put(name, std::strlen(name));
  };

  uint64_t T = kStartT;
  update_epoch();
  const uint64_t ep = g_run.epoch;
  for (size_t i = 0; i < g_tab.areas.size(); ++i) {
    hash_area(i, full, ep);
    const Area& ar = g_tab.areas[i];
    T = statehash_step(T, ar.on ? 1 : 0);
    if (ar.on) T = statehash_step(T, ar.main);
    if (len > 4047) continue;
    put_name(g_tab.txt(ar.name));
    if (!ar.on) {
      put(" -", 2);
    } else if (ar.pool >= 0) {
      char d[16];
      int k = 16;
      uint32_t v = ar.n;
      d[--k] = ':';
      do d[--k] = static_cast<char>('0' + v % 10); while ((v /= 10) != 0);
      d[--k] = ' ';
      put(d + k, static_cast<size_t>(16 - k));
      put_hex8(statehash_fold(ar.main));
    } else {
      put(" ", 1);
      put_hex8(statehash_fold(ar.main));
    }
  }
  if (full) {
    uint64_t G = statehash_step(T, kStartG);
    for (const Area& ar : g_tab.areas) {
      G = statehash_step(G, ar.on ? 1 : 0);
      if (ar.on) G = statehash_step(G, ar.full);
    }
    if (len < 4076) {
      put(" full ", 6);
      put_hex8(statehash_fold(G));
    }
  } else if (len <= 4085) {
    put(" full -", 7);
  }
  char t_text[17];
  std::snprintf(t_text, sizeof t_text, "%016llx", static_cast<unsigned long long>(T));
  std::memcpy(line + t_at, t_text, 16);

  // The cost is the hashing's own: the clock stops before the line is written.
  const uint64_t elapsed = plat_counter() - t0;
  sbx_log_line(line);
  if (g_run.dump) {
    std::fprintf(g_run.dump, "# %s\n", line);
    std::fclose(g_run.dump);
    g_run.dump = nullptr;
  }
  cost(vb, elapsed);
}

// ---- loading ----

void make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') plat_mkdir(path.substr(0, i).c_str());
}

void read_dump_settings() {
  const char* d = std::getenv("YRBO_STATE_DUMP");
  if (d && *d) {
    if (std::strchr(d, '-') && !std::strchr(d, ',')) {
      char* end;
      unsigned long a = std::strtoul(d, &end, 0);
      if (end != d && *end == '-') {
        const char* b0 = end + 1;
        unsigned long b = std::strtoul(b0, &end, 0);
        if (end != b0) {
          g_run.has_range = true;
          g_run.dump_a = static_cast<uint32_t>(a);
          g_run.dump_b = static_cast<uint32_t>(b);
        }
      }
    } else {
      const char* p = d;
      while (g_run.ndump < kMaxDumpList) {
        char* end;
        unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) break;
        g_run.dump_list[g_run.ndump++] = static_cast<uint32_t>(v);
        if (*end != ',') break;
        p = end + 1;
      }
    }
  }
  const char* dir = std::getenv("YRBO_STATE_DUMP_DIR");
  if (dir && *dir) g_run.dump_dir = dir;
  if (g_run.ndump || g_run.has_range) make_dirs(g_run.dump_dir);
}

bool openable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Gives the item operands of conditions that read the same field one shared entry.
void index_fields() {
  g_field_of.assign(g_tab.items.size(), -1);
  g_fields.clear();
  std::unordered_map<std::string, int> seen;
  auto add = [&](const Opnd& o) {
    if (o.kind != OP_ITEM) return;
    const size_t i = static_cast<size_t>(o.index);
    if (g_field_of[i] >= 0) return;
    const Item& it = g_tab.items[i];
    if (it.leaf_count < 1) return;
    const Leaf& l = g_tab.leaves[static_cast<size_t>(it.first_leaf)];
    char key[256];
    int n = std::snprintf(key, sizeof key, "%d %llx %d %u %u %u %u %u|", it.rel ? 1 : 0,
                          static_cast<unsigned long long>(it.base), it.nsteps, l.offset, l.size, l.kind, l.shift, l.width);
    for (int k = 0; k < it.nsteps && n < 200; ++k)
      n += std::snprintf(key + n, sizeof key - static_cast<size_t>(n), "%u:%u ", it.step_off[k], it.step_size[k]);
    auto ins = seen.emplace(std::string(key, static_cast<size_t>(n)), static_cast<int>(g_fields.size()));
    if (ins.second) g_fields.push_back(FieldValue{});
    g_field_of[i] = ins.first->second;
  };
  for (const Term& t : g_tab.terms) {
    add(t.a);
    add(t.b);
  }
  for (const Item& it : g_tab.items) {
    add(it.count);
    add(it.start);
  }
  for (const Pool& pl : g_tab.pools) add(pl.count);
}

bool load(std::string* error) {
  g_run.b = sbx_backend();
  if (!g_run.b) {
    *error = "no backend";
    return false;
  }
  const char* err = nullptr;
  if (!sbx_names_load(g_run.b, &err)) {
    *error = err ? err : "no name table";
    return false;
  }
  const char* env = std::getenv("YRBO_STATE_FIELDS");
  if (env && *env) {
    g_run.path = env;
  } else {
    std::string dir = g_run.b->exe_dir[0] ? g_run.b->exe_dir : ".";
    g_run.path = dir + "/../statehash/fields.txt";
    if (!openable(g_run.path)) g_run.path = dir + "/../../port/statehash/fields.txt";
  }
  bool opened = false;
  std::string msg;
  if (!compile_fields(g_run.path.c_str(), &opened, &msg)) {
    *error = opened ? g_run.path + ": " + msg : "no field file " + g_run.path;
    return false;
  }
  const char* full = std::getenv("YRBO_STATE_FULL");
  g_run.full_on = !(full && !std::strcmp(full, "0"));
  uintptr_t frame = 0;
  g_run.has_frame = sbx_lookup(nullptr, 0, "FRAME", &frame, nullptr, nullptr) == 1;
  g_run.frame = frame;
  read_dump_settings();
  g_run.memo.assign(g_tab.items.size(), Memo{});
  g_run.item_bytes.assign(g_tab.items.size(), {0, 0});
  g_run.area_memo.assign(g_tab.areas.size(), AreaMemo{});
  g_run.elem_memo.assign(g_tab.areas.size(), {});
  g_run.quiet.assign(g_tab.areas.size(), {});
  g_run.gate_gen.assign(g_tab.gates.size(), 0);
  g_run.gate_val.assign(g_tab.gates.size(), 0);
  index_fields();
  index_leaf_runs();
  g_run.area_hash.clear();
  for (const Area& ar : g_tab.areas) g_run.area_hash.push_back(statehash_text(g_tab.txt(ar.name)));

  int items = 0, leaves = 0, full_items = 0, full_leaves = 0;
  for (const Item& it : g_tab.items) {
    if (it.cond_only) continue;
    ++items;
    leaves += it.leaf_count;
    if (it.full) {
      ++full_items;
      full_leaves += it.leaf_count;
    }
  }
  sbx_log("statehash: %d areas, %d pools, %d items, %d fields (%d full-tier items / %d fields, full %s) (%s)",
          static_cast<int>(g_tab.areas.size()), static_cast<int>(g_tab.pools.size()), items, leaves, full_items,
          full_leaves, g_run.full_on ? "on" : "off", g_run.path.c_str());
  return true;
}

}  // namespace

void statehash_vblank(uint32_t vb) {
  if (g_run.state < 0) {
    std::string error;
    g_run.state = load(&error) ? 1 : 0;
    g_run.freq = plat_counter_freq();
    if (!g_run.freq) g_run.freq = 1;
    if (!g_run.state) {
      if (error.size() > 599) error.resize(599);
      sbx_log("statehash: ERROR %s (state hash off)", error.c_str());
      g_tab = Tables{};
    }
  }
  if (g_run.state != 1 || !g_run.b) return;
  hash_vblank(vb);
}

int statehash_state() { return g_run.state; }
int statehash_memo_hits() { return g_run.memo_hits; }
int statehash_area_reuses() { return g_run.area_hits; }

void statehash_reset() {
  if (g_run.dump) std::fclose(g_run.dump);
  g_run = Run{};
  g_rec[0] = g_rec[1] = nullptr;
  for (IdentHash& h : g_ident) h = IdentHash{};
  g_tab = Tables{};
  g_field_of.clear();
  g_fields.clear();
  g_leaf_run.clear();
  ++g_gen;
  ++g_walk;
}
