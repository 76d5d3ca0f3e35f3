// Name and type tables: loading with the checks that refuse another build's tables, the hash
// indexes, name and console-address lookups, field paths and address-to-name queries.
#include "runtime/harness/sbx_names.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/harness/sbx.h"

// Overlay number of the symbol that pick() resolved last: 0, 1 or 2, as in SbxRow::ovl. A failed
// lookup leaves the earlier value standing, so read it after a success.
int sbx_last_ovl = 0;
// Tells two kinds of failure apart: 1 means that the name is in the table but the backend gives no
// address for it, 0 that the name itself was not found or is ambiguous.
int sbx_absent = 0;
// Second name for the address of the last sbx_sym_at() call, or null. Each call clears it first,
// so copy the pointer out before the next query.
const char* sbx_sym_fold = nullptr;

namespace {

// Must stay a power of two, because slots are taken with "& (kNameHeads - 1)". The name index and
// the console-address index share this size.
constexpr int kNameHeads = 16384;
constexpr int kAggHeads = 4096;
// Lookups stop collecting at this many matches; later ones are neither compared nor listed in a
// clash message.
constexpr int kMaxCandidates = 64;
constexpr size_t kRowLine = 1200;   // longest names line, with its terminator
constexpr size_t kTypeLine = 4096;  // longest types line

// Texts are held as offsets, not pointers, because the pool string may move each time a row adds
// to it during loading.
struct SbxRow {
  uint32_t name, file, type;  // offsets into the text pool
  uint32_t ps2, size;
  // The raw last column, not yet an address: row_host() passes it through the backend. It is 0
  // when the column is "-", which is why has_host is kept beside it.
  uint64_t host;
  bool has_host;
  char kind;
  // Also the index into Tables::spans, so it must stay within 0 to 2.
  uint8_t ovl;
  bool no_ovl;  // the overlay column was "-": the row stays out of address-to-name queries
};

// Chain links of a row, kept apart from the rows so that a chain walk reads one small array:
// the key (the name's hash, or the console address) and the next row (1-based, 0 ends it).
struct Link {
  uint32_t key, next;
};

// The members are the run first .. first + count - 1 of Tables::members. An enum keeps count 0.
struct SbxAgg {
  uint32_t name;
  uint32_t size;
  int first, count;
  bool is_enum;
  int next;  // 1-based, 0 ends the chain
};

struct SbxMember {
  uint32_t name, type;
  uint32_t offset;
};

// Half-open range: start belongs to the symbol, end does not.
struct SbxSpan {
  uintptr_t start, end;
  uint32_t row;  // 0-based
};

// The whole state of the module. Name, file and type pointers handed to callers point into text,
// so they die when the tables are dropped, reset or loaded anew.
struct Tables {
  const SbxBackend* backend = nullptr;
  bool loaded = false;
  std::string text;  // every name, file and type text, zero-terminated
  std::vector<SbxRow> rows;
  std::vector<uint32_t> name_head, ps2_head;
  std::vector<Link> name_link, ps2_link;
  std::vector<std::pair<uintptr_t, uint32_t>> fn;  // (host address, 1-based row), row 0 free
  std::vector<SbxAgg> aggs;
  std::vector<SbxMember> members;
  std::vector<int> agg_head;
  bool spans_built = false;
  std::vector<SbxSpan> spans[3];
};
Tables g;

// Shared by every error message here: the text a caller receives through *error is overwritten by
// the next failure.
char g_err[700];

// Returns 0 so that callers can write "return fail(...)" and report and leave in one statement. A
// null error still fills g_err.
int fail(const char** error, const char* format, ...) __attribute__((format(printf, 2, 3)));
int fail(const char** error, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(g_err, sizeof g_err, format, ap);
  va_end(ap);
  if (error) *error = g_err;
  return 0;
}

// 32-bit FNV-1a. Taking a length lets find_agg() hash a name that is not zero-terminated; both
// overloads give the same value for the same characters.
uint32_t fnv1a(const char* s, size_t n) {
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<uint8_t>(s[i]);
    h *= 16777619u;
  }
  return h;
}
uint32_t fnv1a(const char* s) { return fnv1a(s, std::strlen(s)); }
// Multiplies to spread nearby addresses, drops the low 8 bits and keeps 14. For 0x100 the product
// is 0x3779B100, shifted 0x3779B1, masked 0x39B1.
uint32_t ps2_slot(uint32_t a) { return ((a * 0x3779B1u) >> 8) & (kNameHeads - 1); }
uint32_t fn_slot(uintptr_t a, size_t mask) {
  return ((static_cast<uint32_t>(a * 0x9E3779B1u)) >> 8) & static_cast<uint32_t>(mask);
}

// The pointer holds until the next add_text(), which may reallocate the pool.
const char* txt(uint32_t off) { return g.text.data() + off; }
uint32_t add_text(const char* s, size_t n) {
  uint32_t off = static_cast<uint32_t>(g.text.size());
  g.text.append(s, n);
  g.text.push_back(0);
  return off;
}
uint32_t add_text(const char* s) { return add_text(s, std::strlen(s)); }

const SbxRow& row(uint32_t i) { return g.rows[i]; }

// Used when loading fails halfway: no partial rows stay behind and loaded is false again, so a
// later sbx_names_load() starts afresh.
void drop_tables() {
  const SbxBackend* b = g.backend;
  g = Tables{};
  g.backend = b;
}

// One line without CR and LF into buf; false at the end of the file. A line that does not fit is
// read to its end and reported through *too_long.
bool read_line(std::FILE* f, char* buf, size_t size, bool* too_long) {
  *too_long = false;
  if (!std::fgets(buf, static_cast<int>(size), f)) return false;
  size_t n = std::strlen(buf);
  if (n == size - 1 && buf[n - 1] != '\n') {
    // A line that fills the buffer exactly still fits when only its line end follows.
    int c = std::fgetc(f);
    if (c == '\r') c = std::fgetc(f);
    if (c != '\n' && c != EOF) {
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
      *too_long = true;
    }
  }
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
  return true;
}

// Splits line at tabs in place; returns the number of fields (at most max, the rest ignored).
int split_tabs(char* line, char** fields, int max) {
  int n = 0;
  // Empty fields count: "a", tab, tab, "b" gives three, the middle one empty. An empty line still
  // gives one field, so fields[0] can be read. When max is reached, the last field is also cut at
  // its tab.
  for (char* p = line; n < max;) {
    fields[n++] = p;
    char* tab = std::strchr(p, '\t');
    if (!tab) break;
    *tab = 0;
    p = tab + 1;
  }
  return n;
}

// Hexadecimal with an optional "0x" prefix, the whole field.
bool parse_hex(const char* s, uint64_t* out) {
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
  // An empty field and a bare "0x" both fail.
  if (!*s) return false;
  uint64_t v = 0;
  for (; *s; ++s) {
    int d = std::isdigit(static_cast<unsigned char>(*s)) ? *s - '0'
            : std::isxdigit(static_cast<unsigned char>(*s)) ? (std::tolower(static_cast<unsigned char>(*s)) - 'a' + 10)
                                                             : -1;
    // If the top four bits are already in use, another shift would lose them, so a seventeenth
    // significant digit is refused. Leading zeros do no harm.
    if (d < 0 || v >> 60) return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

bool parse_dec(const char* s, uint32_t* out) {
  // strtoull would accept leading blanks and a sign; asking for a digit first keeps "-1" from
  // wrapping to a huge value.
  if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  char* end;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (*end || v > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// A names row; false for a malformed line, which is skipped.
bool parse_row(char* line, SbxRow* r) {
  char* f[8];
  // Columns in order: name, file, console address, overlay, kind, size, type, host value.
  if (split_tabs(line, f, 8) < 8 || !f[0][0]) return false;
  uint64_t ps2, size, host = 0;
  // All numbers are checked before the first add_text(), so a refused line leaves no text in the
  // pool.
  if (!parse_hex(f[2], &ps2) || ps2 > UINT32_MAX || !parse_hex(f[5], &size) || size > UINT32_MAX) return false;
  bool has_host = std::strcmp(f[7], "-") != 0;
  if (has_host && !parse_hex(f[7], &host)) return false;
  *r = SbxRow{};
  r->name = add_text(f[0]);
  r->file = add_text(f[1]);
  r->type = add_text(f[6]);
  r->ps2 = static_cast<uint32_t>(ps2);
  r->size = static_cast<uint32_t>(size);
  r->host = host;
  r->has_host = has_host;
  r->kind = f[4][0];
  r->no_ovl = !std::strcmp(f[3], "-");
  // Any other overlay text falls to 0, the base list. "-" gives 0 as well, but no_ovl then keeps
  // the row out of the spans.
  r->ovl = !std::strcmp(f[3], "OLSORTIE") ? 1 : !std::strcmp(f[3], "OLMENU") ? 2 : 0;
  return true;
}

// The one place where a row becomes an address in this process. 0 means the backend has none for
// it.
uintptr_t row_host(const SbxRow& r) { return g.backend->row_addr(r.ps2, r.host, r.has_host ? 1 : 0); }

void build_indexes() {
  g.name_head.assign(kNameHeads, 0);
  g.ps2_head.assign(kNameHeads, 0);
  g.name_link.assign(g.rows.size(), Link{0, 0});
  g.ps2_link.assign(g.rows.size(), Link{0, 0});
  // Rows are put at the head of their chains, so going from last to first leaves each chain in
  // table order. pick() depends on this when it takes the first candidate.
  for (size_t i = g.rows.size(); i-- > 0;) {
    const SbxRow& r = g.rows[i];
    uint32_t h = fnv1a(txt(r.name));
    g.name_link[i] = {h, g.name_head[h & (kNameHeads - 1)]};
    g.name_head[h & (kNameHeads - 1)] = static_cast<uint32_t>(i + 1);
    if (r.ps2 != 0) {  // 0 stands for "no console address"
      uint32_t s = ps2_slot(r.ps2);
      g.ps2_link[i] = {r.ps2, g.ps2_head[s]};
      g.ps2_head[s] = static_cast<uint32_t>(i + 1);
    }
  }
  // A power of two at least twice the row count: 5 rows give 16 slots. The table is never more
  // than half full, so probing here and in sbx_fn_name_at() always meets a free slot and ends.
  size_t n = 1;
  while (n < 2 * g.rows.size()) n <<= 1;
  g.fn.assign(n, {0, 0});
  for (size_t i = 0; i < g.rows.size(); ++i) {
    const SbxRow& r = g.rows[i];
    if (r.kind != 'f' || !r.has_host) continue;
    uintptr_t a = row_host(r);
    for (uint32_t s = fn_slot(a, n - 1);; s = (s + 1) & static_cast<uint32_t>(n - 1)) {
      if (g.fn[s].second == 0) {
        g.fn[s] = {a, static_cast<uint32_t>(i + 1)};
        break;
      }
      if (g.fn[s].first == a) break;  // the first row at an address keeps it
    }
  }
}

// Reads S (structure), E (enum) and M (member) lines. An M line carries no owner; it belongs to
// the S line before it, so the order of the lines matters.
void read_types(std::FILE* f) {
  g.aggs.reserve(2048);
  g.members.reserve(8192);
  g.agg_head.assign(kAggHeads, 0);
  char line[kTypeLine];
  bool too_long;
  int cur = -1;  // the structure that M lines belong to
  while (read_line(f, line, sizeof line, &too_long)) {
    if (too_long) continue;
    char* fl[5];
    int n = split_tabs(line, fl, 5);
    char kind = fl[0][0];
    if (kind == 'S' || kind == 'E') {
      uint32_t size;
      if (n < 3 || !parse_dec(fl[2], &size)) continue;
      // The next member to be appended gets index members.size(), which makes it the start of this
      // structure's run. Only count has to grow afterwards.
      SbxAgg a{add_text(fl[1]), size, static_cast<int>(g.members.size()), 0, kind == 'E', 0};
      uint32_t h = fnv1a(fl[1]) & (kAggHeads - 1);
      // Later entries go to the front, so of two types with one name find_agg() returns the one
      // read last, unlike the rows, where the first comes first.
      a.next = g.agg_head[h];
      g.aggs.push_back(a);
      g.agg_head[h] = static_cast<int>(g.aggs.size());
      // After an enum, cur is -1 and M lines are skipped until the next structure.
      cur = kind == 'S' ? static_cast<int>(g.aggs.size()) - 1 : -1;
    } else if (kind == 'M') {
      uint32_t offset;
      if (n < 4 || cur < 0 || !parse_dec(fl[2], &offset)) continue;
      SbxMember m{add_text(fl[1]), 0, offset};
      if (n >= 5 && std::strcmp(fl[4], "-") != 0) {
        // With a fifth column the two texts are joined: "3" and "u32" become "bf:3:u32".
        // sbx_type_size() knows no such form and answers 0 for it.
        std::string t = std::string("bf:") + fl[4] + ":" + fl[3];
        m.type = add_text(t.c_str());
      } else {
        m.type = add_text(fl[3]);
      }
      g.members.push_back(m);
      ++g.aggs[cur].count;
    }
  }
}

const SbxAgg* find_agg(const char* name, size_t n) {
  // The heads are empty until the type table is read, and type sizes may be asked for before that.
  if (g.agg_head.empty()) return nullptr;
  for (int i = g.agg_head[fnv1a(name, n) & (kAggHeads - 1)]; i; i = g.aggs[i - 1].next) {
    const SbxAgg& a = g.aggs[i - 1];
    const char* an = txt(a.name);
    // strncmp alone would let "Foo" match "Foobar"; the terminator check at n demands equal
    // length.
    if (!std::strncmp(an, name, n) && an[n] == 0) return &a;
  }
  return nullptr;
}

// a<N>:<elem>: true with N and the element's type text.
bool parse_array(const char* t, uint64_t* count, const char** elem) {
  // Only the outer dimension is taken off: "a4:a3:u8" gives 4 and "a3:u8", so nested arrays are
  // handled by calling again on the element.
  if (!t || t[0] != 'a' || !std::isdigit(static_cast<unsigned char>(t[1]))) return false;
  char* end;
  unsigned long long n = std::strtoull(t + 1, &end, 10);
  if (*end != ':') return false;
  *count = n;
  *elem = end + 1;
  return true;
}

// Two candidates name one symbol: same file and console address. Without a console address (0)
// the host offset must match too, or two statics of one file would pass for one.
bool same_symbol(const SbxRow& a, const SbxRow& b) {
  if (a.ps2 != b.ps2 || std::strcmp(txt(a.file), txt(b.file)) != 0) return false;
  return a.ps2 != 0 || (a.has_host == b.has_host && a.host == b.host);
}

// Last step of both lookups: turns candidates into one address. Several candidates are accepted
// when they all match the first under same_symbol(). On failure address, type and sbx_last_ovl
// keep their values.
int pick(const uint32_t* cand, int n, const char* shown, uintptr_t* address, const char** type, const char** error) {
  sbx_absent = 0;
  if (n == 0) return fail(error, "unknown name %s", shown);
  const SbxRow& first = row(cand[0]);
  if (n > 1) {
    bool same = true;
    for (int i = 1; i < n && same; ++i) same = same_symbol(first, row(cand[i]));
    if (!same) {
      int len = std::snprintf(g_err, sizeof g_err, "name clash %s (write FILE:NAME or @0xADDR):", shown);
      // 699 is the last index of g_err, kept for the terminator; the list of candidates simply
      // stops when the buffer is full.
      for (int i = 0; i < n && len < 699; ++i) {
        const SbxRow& r = row(cand[i]);
        int w = std::snprintf(g_err + len, sizeof g_err - static_cast<size_t>(len), " %s:%s@0x%x", txt(r.file),
                              txt(r.name), r.ps2);
        // snprintf returns the length it wanted, not what it wrote, so len is clamped to keep the
        // next write inside g_err.
        len = std::min(len + std::max(w, 0), static_cast<int>(sizeof g_err) - 1);
      }
      if (error) *error = g_err;
      return 0;
    }
  }
  uintptr_t a = row_host(first);
  if (a == 0) {
    sbx_absent = 1;
    return fail(error, "%s is not in the %s build (not native there yet)", shown, g.backend->name);
  }
  if (address) *address = a;
  if (type) *type = txt(first.type);
  sbx_last_ovl = first.ovl;
  return 1;
}

// Finds the span of list that holds a: the last start not above a, then the first span of that
// start whose end lies above it. -1 when there is none.
long span_at(const std::vector<SbxSpan>& list, uintptr_t a) {
  // upper_bound gives the first span that starts above a; the one before it has the last start not
  // above a.
  auto it = std::upper_bound(list.begin(), list.end(), a, [](uintptr_t v, const SbxSpan& s) { return v < s.start; });
  if (it == list.begin()) return -1;
  long i = (it - list.begin()) - 1;
  uintptr_t start = list[static_cast<size_t>(i)].start;
  while (i > 0 && list[static_cast<size_t>(i) - 1].start == start) --i;
  // Spans with an earlier start are not tried. With [0x100,0x120) and [0x140,0x150), address 0x130
  // gives -1.
  for (size_t k = static_cast<size_t>(i); k < list.size() && list[k].start == start; ++k)
    if (list[k].end > a) return static_cast<long>(k);
  return -1;
}

// Data fallback: up to 256 spans back from the last start not above a, the first data span
// that reaches a.
long data_span_near(const std::vector<SbxSpan>& list, uintptr_t a) {
  auto it = std::upper_bound(list.begin(), list.end(), a, [](uintptr_t v, const SbxSpan& s) { return v < s.start; });
  long i = (it - list.begin()) - 1;
  // The step limit bounds the cost of an address that lies in no data at all. If a is below the
  // first span, i starts at -1 and nothing is tried.
  for (int steps = 0; i >= 0 && steps < 256; --i, ++steps) {
    const SbxSpan& s = list[static_cast<size_t>(i)];
    if (row(s.row).kind == 'd' && s.end > a) return i;
  }
  return -1;
}

// Runs once, on the first address query after loading, since it resolves and sorts every row that
// takes part.
void build_spans() {
  for (uint32_t i = 0; i < g.rows.size(); ++i) {
    const SbxRow& r = g.rows[i];
    if (r.no_ovl) continue;
    uintptr_t a = row_host(r);
    if (a == 0) continue;
    // Rows without a size of their own take the size of their type, so the type table must be
    // loaded by now.
    uint64_t size = r.size ? r.size : sbx_type_size(txt(r.type));
    // An unknown size still covers one byte, so a query for the exact start finds the symbol.
    if (size == 0) size = 1;
    g.spans[r.ovl].push_back({a, a + static_cast<uintptr_t>(size), i});
  }
  for (auto& list : g.spans) {
    std::sort(list.begin(), list.end(), [](const SbxSpan& x, const SbxSpan& y) {
      // Equal starts are ordered by row, which makes the earliest table row win in span_at() and
      // puts folded functions next to each other.
      return x.start != y.start ? x.start < y.start : x.row < y.row;
    });
    // A function ends where the next symbol with another start begins.
    for (size_t i = 0; i < list.size(); ++i) {
      // Data spans keep their full size. For a function at 0x100 with size 0x40 and a next start
      // at 0x120, end drops from 0x140 to 0x120.
      if (row(list[i].row).kind != 'f') continue;
      size_t k = i + 1;
      while (k < list.size() && list[k].start == list[i].start) ++k;
      if (k < list.size() && list[k].start < list[i].end) list[i].end = list[k].start;
    }
  }
  g.spans_built = true;
}

// The index reader sbx_place() gives to sbx_walk(). Base 0 accepts decimal, 0x and leading-zero
// octal. A minus sign is let through so that the walk can report the index as out of range.
int literal_index(const char** cursor, int64_t* value, const char** error, void*) {
  const char* p = *cursor;
  const char* digits = *p == '-' ? p + 1 : p;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return fail(error, "index must be an integer here");
  char* end;
  *value = std::strtoll(p, &end, 0);
  *cursor = end;
  return 1;
}

}  // namespace

int sbx_names_ready() { return g.loaded ? 1 : 0; }

// Loads both tables or neither: header, backend name, rows, sentinels, indexes, then types. loaded
// is set last, so a failure at any step leaves the lookups refusing to run.
int sbx_names_load(const SbxBackend* backend, const char** error) {
  // Once loaded, the call succeeds without looking at backend; changing it takes sbx_names_reset()
  // first.
  if (g.loaded) return 1;
  if (!backend) return fail(error, "no sandbox backend");
  g = Tables{};
  g.backend = backend;
  const char* dir = backend->build_dir[0] ? backend->build_dir : ".";
  char path[SBX_DIR_MAX + 64];
  std::snprintf(path, sizeof path, "%s/sbx_names.tsv", dir);
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return fail(error, "no name table %s (the build writes it: scripts/sbx_names)", path);

  char line[kRowLine];
  bool too_long;
  char table_backend[32], sentinels[600];
  int count = 0;
  // The scan widths are one less than the arrays, leaving room for the terminator. All three
  // values must be present, and a count below 1 is refused.
  if (!read_line(f, line, sizeof line, &too_long) || too_long ||
      std::sscanf(line, "#sbx-names 1 %31s rows=%d sentinels=%599s", table_backend, &count, sentinels) < 3 ||
      count < 1) {
    std::fclose(f);
    return fail(error, "%s: bad header (regenerate with scripts/sbx_names)", path);
  }
  if (std::strcmp(table_backend, backend->name) != 0) {
    std::fclose(f);
    return fail(error, "%s is the %s table, not this build's", path, table_backend);
  }
  // The count bounds the reading; the rows grow as they are read.
  while (static_cast<int>(g.rows.size()) < count && read_line(f, line, sizeof line, &too_long)) {
    SbxRow r;
    // A malformed or overlong line is skipped and not counted. If the file then ends before count
    // good rows are read, the table is reported as truncated.
    if (!too_long && parse_row(line, &r)) g.rows.push_back(r);
  }
  std::fclose(f);
  if (static_cast<int>(g.rows.size()) < count) {
    drop_tables();
    return fail(error, "%s: truncated (regenerate with scripts/sbx_names)", path);
  }

  // For this backend the sentinel value goes through row_addr() like a row's host value; for
  // others it is compared as an address directly.
  bool sourceport = !std::strcmp(backend->name, "sourceport");
  // The list has the form name:hex,name:hex and is cut up in place. Splitting at the last colon
  // allows colons in a name; an entry without one is passed over.
  for (char* entry = sentinels; entry && *entry;) {
    char* comma = std::strchr(entry, ',');
    if (comma) *comma = 0;
    char* colon = std::strrchr(entry, ':');
    if (colon) {
      *colon = 0;
      uint64_t value = 0;
      bool ok = parse_hex(colon + 1, &value);
      uintptr_t want = sourceport ? backend->row_addr(0, value, 1) : static_cast<uintptr_t>(value);
      uintptr_t have = backend->sentinel(entry);
      // A sentinel the build does not know (0) counts as stale too, since the table cannot then be
      // confirmed against the running program.
      if (!ok || have == 0 || have != want) {
        drop_tables();
        return fail(error, "%s is stale: sentinel %s at 0x%" PRIxPTR " in the table, 0x%" PRIxPTR
                    " in this build (rebuild / rerun scripts/sbx_names)",
                    path, entry, want, have);
      }
    }
    entry = comma ? comma + 1 : nullptr;
  }
  build_indexes();

  std::snprintf(path, sizeof path, "%s/sbx_types.tsv", dir);
  f = std::fopen(path, "rb");
  if (!f) {
    // The rows are good at this point, but they are dropped so that no half-loaded state remains.
    drop_tables();
    return fail(error, "no type table %s (the build writes it: scripts/sbx_names)", path);
  }
  read_types(f);
  std::fclose(f);
  g.loaded = true;
  // The line goes through the backend the tables were loaded for, installed or not.
  char done[SBX_DIR_MAX + 96];
  std::snprintf(done, sizeof done, "sandbox: names %s (%d rows, %d types, sentinels ok)", dir,
                static_cast<int>(g.rows.size()), static_cast<int>(g.aggs.size()));
  if (backend->log)
    backend->log(done);
  else
    sbx_log("%s", done);
  return 1;
}

// The qualifier is a file name given by pointer and length and need not be terminated; null means
// any file. Results go through pick(), which settles clashes.
int sbx_lookup(const char* qualifier, int qualifier_length, const char* name, uintptr_t* address,
               const char** type, const char** error) {
  if (!g.loaded) return fail(error, "no name table");
  uint32_t cand[kMaxCandidates];
  int n = 0;
  size_t ql = qualifier ? static_cast<size_t>(qualifier_length) : 0;
  const uint32_t h = fnv1a(name);
  for (uint32_t i = g.name_head[h & (kNameHeads - 1)]; i && n < kMaxCandidates; i = g.name_link[i - 1].next) {
    // Different names can share a slot; comparing the full hash first spares most of the string
    // compares.
    if (g.name_link[i - 1].key != h) continue;
    const SbxRow& r = row(i - 1);
    if (std::strcmp(txt(r.name), name) != 0) continue;
    if (qualifier) {
      const char* file = txt(r.file);
      size_t fl = std::strlen(file);
      // The whole path matches, or its tail after a slash: "b.cpp" fits "src/b.cpp" but not
      // "src/ab.cpp".
      bool match = (fl == ql && !std::memcmp(file, qualifier, ql)) ||
                   (fl > ql && file[fl - ql - 1] == '/' && !std::memcmp(file + fl - ql, qualifier, ql));
      if (!match) continue;
    }
    cand[n++] = i - 1;
  }
  if (qualifier && n == 0) {
    sbx_absent = 0;
    return fail(error, "unknown name %.*s:%s", qualifier_length, qualifier, name);
  }
  return pick(cand, n, name, address, type, error);
}

int sbx_lookup_ps2(uint32_t ps2_address, uintptr_t* address, const char** type, const char** error) {
  char shown[16];
  std::snprintf(shown, sizeof shown, "@0x%x", ps2_address);
  if (!g.loaded) return fail(error, "no name table");
  uint32_t cand[kMaxCandidates];
  int n = 0;
  // Rows with console address 0 were never put in this index, so 0 goes straight to the not-found
  // answer.
  if (ps2_address != 0)
    for (uint32_t i = g.ps2_head[ps2_slot(ps2_address)]; i && n < kMaxCandidates; i = g.ps2_link[i - 1].next)
      if (g.ps2_link[i - 1].key == ps2_address) cand[n++] = i - 1;
  if (n == 0) {
    sbx_absent = 0;
    return fail(error, "no symbol at PS2 address %s", shown);
  }
  return pick(cand, n, shown, address, type, error);
}

// Resolves a bare symbol: @address, FILE:NAME or NAME. Field paths are not walked here;
// sbx_place() does that.
int sbx_resolve(const char* text, uintptr_t* address, const char** error) {
  if (text[0] == '@') return sbx_lookup_ps2(static_cast<uint32_t>(std::strtoul(text + 1, nullptr, 0)), address, nullptr, error);
  const char* colon = std::strchr(text, ':');
  if (colon) return sbx_lookup(text, static_cast<int>(colon - text), colon + 1, address, nullptr, error);
  return sbx_lookup(nullptr, 0, text, address, nullptr, error);
}

// Follows [i] and .member steps, moving cursor, address and type together. At "[2].x" on type
// "a4:s:T", with T 12 bytes long and x at offset 4, the address grows by 24, then 4. Returns 1 at
// the first character that starts no step, leaving the rest to the caller. After a failure the
// three may be partly advanced.
int sbx_walk(const char** cursor, uintptr_t* address, const char** type, const char** error, SbxIndexFn index,
             void* user) {
  for (;;) {
    const char* c = *cursor;
    bool step_index = c[0] == '[';
    // A letter or underscore must follow the dot, so a dot before a digit ends the path instead of
    // failing as a member.
    bool step_member = c[0] == '.' && (std::isalpha(static_cast<unsigned char>(c[1])) || c[1] == '_');
    if (!step_index && !step_member) return 1;
    const char* t = *type;
    if (!t || !t[0] || !std::strcmp(t, "-")) return fail(error, "field path on a symbol without a DWARF type");
    if (step_index) {
      uint64_t count;
      const char* elem;
      if (!parse_array(t, &count, &elem)) return fail(error, "[..] on a non-array (type %s)", t);
      *cursor = c + 1;
      int64_t v = 0;
      // The callback must leave the cursor on the closing bracket. Passing it in lets callers
      // allow more than literals as an index.
      if (!index(cursor, &v, error, user)) return 0;
      if (**cursor != ']') return fail(error, "missing ]");
      ++*cursor;
      // The sign is tested first, because the cast would turn a negative index into a huge one.
      if (v < 0 || static_cast<uint64_t>(v) >= count) return fail(error, "index %" PRId64 " out of range (%s)", v, t);
      *address += static_cast<uintptr_t>(v) * static_cast<uintptr_t>(sbx_type_size(elem));
      *type = elem;
    } else {
      const char* m = c + 1;
      size_t n = 0;
      while (std::isalnum(static_cast<unsigned char>(m[n])) || m[n] == '_') ++n;
      const SbxAgg* a = std::strncmp(t, "s:", 2) == 0 ? find_agg(t + 2, std::strlen(t + 2)) : nullptr;
      const SbxMember* found = nullptr;
      for (int i = 0; a && !a->is_enum && i < a->count && !found; ++i) {
        const SbxMember& mm = g.members[static_cast<size_t>(a->first + i)];
        const char* mn = txt(mm.name);
        if (!std::strncmp(mn, m, n) && mn[n] == 0) found = &mm;
      }
      if (!found)
        return fail(error, "no member %.*s in %s (a pointer is chased with u32(..) + offset)", static_cast<int>(n), m, t);
      *address += found->offset;
      *type = txt(found->type);
      *cursor = m + n;
    }
  }
}

// Length of a leading file qualifier without its colon: "dir/a.cpp:foo" counts 5 up to the dot,
// then adds 5 - 1 and returns 9. It gives 0 for "foo.x", where the dot starts a field path.
int sbx_qualifier_length(const char* text) {
  int n = 0;
  while (std::isalnum(static_cast<unsigned char>(text[n])) || text[n] == '_' || text[n] == '/') ++n;
  for (const char* ext : {".cpp:", ".h:"}) {
    size_t el = std::strlen(ext);
    if (n > 0 && !std::strncmp(text + n, ext, el)) return n + static_cast<int>(el) - 1;
  }
  return 0;
}

// Resolves a symbol plus an optional field path. It works on local copies, so address and type are
// written only when the whole text was understood.
int sbx_place(const char* text, uintptr_t* address, const char** type, const char** error) {
  const char* c = text;
  uintptr_t a = 0;
  const char* t = nullptr;
  if (*c == '@') {
    char* end;
    unsigned long v = std::strtoul(c + 1, &end, 0);
    if (end == c + 1) return fail(error, "@ needs a PS2 address");
    if (!sbx_lookup_ps2(static_cast<uint32_t>(v), &a, &t, error)) return 0;
    c = end;
  } else {
    int q = sbx_qualifier_length(c);
    // q + 1 steps over the qualifier and its colon.
    const char* name = q ? c + q + 1 : c;
    size_t n = 0;
    while (n < 255 && (std::isalnum(static_cast<unsigned char>(name[n])) || name[n] == '_')) ++n;
    if (n == 0) return fail(error, "bad place %s", text);
    char buf[256];
    std::memcpy(buf, name, n);
    buf[n] = 0;
    if (!sbx_lookup(q ? c : nullptr, q, buf, &a, &t, error)) return 0;
    c = name + n;
  }
  if (!sbx_walk(&c, &a, &t, error, literal_index, nullptr)) return 0;
  // sbx_walk() treats an unknown character as the end of the path, so leftovers have to be refused
  // here.
  if (*c) return fail(error, "junk after place %s", text);
  if (address) *address = a;
  if (type) *type = t;
  return 1;
}

// Size in bytes of a type text, or 0 when it is unknown. Arrays recurse on the element:
// "a2:a3:u32" is 2 * (3 * 4) = 24.
uint64_t sbx_type_size(const char* t) {
  if (!t) return 0;
  static const struct {
    const char* name;
    uint64_t size;
  } scalars[] = {{"s8", 1},  {"u8", 1},  {"s16", 2}, {"u16", 2}, {"s32", 4},  {"u32", 4}, {"s64", 8},
                 {"u64", 8}, {"f32", 4}, {"f64", 8}, {"u128", 16}, {"p", 4}, {"p8", 8}, {"w", 4}};
  for (const auto& s : scalars)
    if (!std::strcmp(t, s.name)) return s.size;
  uint64_t count;
  const char* elem;
  if (parse_array(t, &count, &elem)) {
    uint64_t e = sbx_type_size(elem);
    // An overflowing product is held at UINT64_MAX instead of wrapping to a small size. Testing e
    // first avoids dividing by zero.
    return e && count > UINT64_MAX / e ? UINT64_MAX : count * e;
  }
  if (!std::strncmp(t, "s:", 2) || !std::strncmp(t, "e:", 2)) {
    const SbxAgg* a = find_agg(t + 2, std::strlen(t + 2));
    // An enum missing from the table counts as 4 bytes, a missing structure as unknown.
    return a ? a->size : t[0] == 'e' ? 4 : 0;
  }
  if (t[0] == 'x' && std::isdigit(static_cast<unsigned char>(t[1]))) {
    char* end;
    unsigned long long n = std::strtoull(t + 1, &end, 10);
    return *end ? 0 : n;
  }
  return 0;
}

// Takes the name without its "s:" or "e:" prefix. The member range it returns is meant for
// sbx_member(); an unknown name leaves the outputs untouched.
int sbx_agg(const char* name, int* first_member, int* member_count, uint32_t* size, int* is_enum) {
  const SbxAgg* a = find_agg(name, std::strlen(name));
  if (!a) return 0;
  if (first_member) *first_member = a->first;
  if (member_count) *member_count = a->count;
  if (size) *size = a->size;
  if (is_enum) *is_enum = a->is_enum ? 1 : 0;
  return 1;
}

// index counts through the members of all types, so a caller adds its own step to the first_member
// from sbx_agg(). Out of range gives null texts and offset 0.
void sbx_member(int index, const char** name, uint32_t* offset, const char** type) {
  if (index < 0 || static_cast<size_t>(index) >= g.members.size()) {
    if (name) *name = nullptr;
    if (offset) *offset = 0;
    if (type) *type = nullptr;
    return;
  }
  const SbxMember& m = g.members[static_cast<size_t>(index)];
  if (name) *name = txt(m.name);
  if (offset) *offset = m.offset;
  if (type) *type = txt(m.type);
}

// Matches exact function starts only; sbx_sym_at() is the query for addresses inside a symbol.
const char* sbx_fn_name_at(uintptr_t address) {
  if (!g.loaded || address == 0) return nullptr;
  size_t mask = g.fn.size() - 1;
  for (uint32_t s = fn_slot(address, mask); g.fn[s].second; s = (s + 1) & static_cast<uint32_t>(mask))
    if (g.fn[s].first == address) return txt(row(g.fn[s].second - 1).name);
  return nullptr;
}

// Names the symbol that covers an address. The base list is searched first, then the preferred
// overlay if it is 1 or 2; other values leave the overlays out.
const char* sbx_sym_at(uintptr_t address, int preferred_overlay, uintptr_t* offset) {
  sbx_sym_fold = nullptr;
  if (address == 0 || !g.loaded) return nullptr;
  if (!g.spans_built) build_spans();
  const std::vector<SbxSpan>* list = &g.spans[0];
  long i = span_at(*list, address);
  bool overlay = preferred_overlay == 1 || preferred_overlay == 2;
  if (overlay) {
    const std::vector<SbxSpan>& ol = g.spans[preferred_overlay];
    long k = span_at(ol, address);
    // The overlay's symbol wins when it starts closer to the address: for 0x1410, an overlay start
    // of 0x1400 beats a base start of 0x1000. On equal starts the base symbol stays.
    if (k >= 0 && (i < 0 || ol[static_cast<size_t>(k)].start > (*list)[static_cast<size_t>(i)].start)) {
      list = &ol;
      i = k;
    }
    if (i < 0) {
      // 3 - preferred_overlay swaps 1 and 2. From the other overlay only data is accepted, so its
      // functions are not reported.
      list = &g.spans[3 - preferred_overlay];
      i = data_span_near(*list, address);
    }
  }
  if (i < 0) return nullptr;
  const SbxSpan& s = (*list)[static_cast<size_t>(i)];
  if (offset) *offset = address - s.start;
  const SbxRow& r = row(s.row);
  if (r.kind == 'f') {
    // Folded code: another function that starts at the same address, before it or after it.
    size_t at = static_cast<size_t>(i);
    auto folded = [&](size_t k) { return (*list)[k].start == s.start && row((*list)[k].row).kind == 'f'; };
    if (at > 0 && folded(at - 1))
      sbx_sym_fold = txt(row((*list)[at - 1].row).name);
    else if (at + 1 < list->size() && folded(at + 1))
      sbx_sym_fold = txt(row((*list)[at + 1].row).name);
  }
  return txt(r.name);
}

// Finds a variable that holds the whole range, not just its first byte. The lists are tried in the
// order base, 1, 2, and the first hit is returned.
int sbx_data_row(uintptr_t address, size_t length, const char** name, const char** file, const char** type,
                 uintptr_t* start) {
  if (address == 0 || length == 0 || !g.loaded) return 0;
  uintptr_t last = address + (length - 1);
  // The range would wrap past the top of the address space.
  if (last < address) return 0;
  if (!g.spans_built) build_spans();
  for (const auto& list : g.spans) {
    auto it = std::upper_bound(list.begin(), list.end(), address,
                               [](uintptr_t v, const SbxSpan& s) { return v < s.start; });
    // Variables do not overlap, but functions and aliases share the list: look back a little.
    for (long i = (it - list.begin()) - 1, steps = 0; i >= 0 && steps < 256; --i, ++steps) {
      const SbxSpan& s = list[static_cast<size_t>(i)];
      const SbxRow& r = row(s.row);
      // last is inclusive and end is not: for a variable [0x100,0x104), 4 bytes at 0x100 end at
      // 0x103 and fit, while 5 reach 0x104 and do not.
      if (r.kind != 'd' || last >= s.end) continue;
      if (name) *name = txt(r.name);
      if (file) *file = txt(r.file);
      if (type) *type = txt(r.type);
      if (start) *start = s.start;
      return 1;
    }
  }
  return 0;
}

// Forgets the backend as well, unlike drop_tables(). Texts returned earlier become invalid, and
// the next sbx_names_load() reads both files again.
void sbx_names_reset() {
  g = Tables{};
  sbx_last_ovl = 0;
  sbx_absent = 0;
  sbx_sym_fold = nullptr;
}
