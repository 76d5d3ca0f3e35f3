// The state-hash fields file: its language (areas, gates, pools, member rules, aliases, heap
// symbols, item lines with their options, ranges and repetitions) compiled once into the flat
// tables that the per-vblank hash walks.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/harness/sbx_names.h"
#include "runtime/harness/statehash_tables.h"

namespace statehash {

// compile_fields replaces this whole table set at the start of each call, so no index, text offset
// or pointer into it may be kept across a compile. Items, leaves, names, switches and conditions
// refer to each other by index, which stays valid while the vectors grow in the middle of a line.
Tables g_tab;

namespace {

constexpr size_t kLineMax = 1199;  // longest line, and longest text after $i is replaced
constexpr int kMaxAreaLines = 8192;
constexpr int kMaxCondTerms = 16;
// Each array element and each struct member costs one level of expand, so an array of structs uses
// two levels before the members' own types are reached.
constexpr int kMaxDepth = 25;

// The number fail puts before its message. compile_fields counts it up per line read; close_area
// sets it back to the area line while the buffered lines are compiled.
int g_line = 0;
// The message of the latest fail. compile_fields hands it out only when the compile as a whole
// failed.
std::string g_err;
std::unordered_map<std::string, int> g_rule_index;  // "STRUCT.MEMBER" -> its first rule
constexpr int kRuleUnknown = -2;
std::vector<int> g_member_rule;  // by member index: its rule, -1 none, kRuleUnknown not looked up
std::vector<int> g_member_switch;  // by member index: its switch, -1 not made yet
// Offset of the one "(union)" text that all union leaves share, kNoName until the first union is
// met. It points into g_tab.text, so it has to be reset together with the tables.
uint32_t g_union_text = kNoName;

// Stores the message with the line number and returns false, so that a caller can refuse and
// unwind in one "return fail(..)". The message buffer is larger than kLineMax, which leaves room
// for quoting a whole line.
bool fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool fail(const char* format, ...) {
  char msg[1400];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(msg, sizeof msg, format, ap);
  va_end(ap);
  g_err = "line " + std::to_string(g_line) + ": " + msg;
  return false;
}

// Context of an area's lines: the pool element type that relative paths start from.
struct Ctx {
  const char* elem_type = nullptr;
};

bool add_text(const std::string& s, uint32_t* off) {
  // The extra byte is the terminating zero: texts are read back as C strings from their offset.
  if (g_tab.text.size() + s.size() + 1 > kMaxText) return fail("too many field names (at most %zu bytes)", kMaxText);
  *off = static_cast<uint32_t>(g_tab.text.size());
  g_tab.text.append(s);
  g_tab.text.push_back(0);
  return true;
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Runs of blanks and tabs count as one separator, so no word is ever empty. compile_cond relies on
// this when it tells a lone operand (1 word) from "A OP B" (3 words).
std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool starts(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// A whole word as a signed integer (decimal, 0x hexadecimal, 0 octal, optionally negative).
bool parse_int(const std::string& s, int64_t* v) {
  const char* p = s.c_str();
  const char* d = *p == '-' ? p + 1 : p;
  // strtoll itself would also take leading blanks and a plus sign, so the first character is
  // tested before it runs. Afterwards the whole word must be used up: "08" is refused, because
  // base 0 reads it as octal and stops at the 8.
  if (!std::isdigit(static_cast<unsigned char>(*d))) return false;
  char* end;
  errno = 0;
  long long x = std::strtoll(p, &end, 0);
  if (*end || errno) return false;
  *v = x;
  return true;
}

// ---- types ----

struct ScalarInfo {
  const char* name;
  uint8_t kind;
  uint16_t size;
};
constexpr ScalarInfo kScalars[] = {
    {"s8", LK_SIGNED, 1},   {"s16", LK_SIGNED, 2},   {"s32", LK_SIGNED, 4},   {"s64", LK_SIGNED, 8},
    {"u8", LK_UNSIGNED, 1}, {"u16", LK_UNSIGNED, 2}, {"u32", LK_UNSIGNED, 4}, {"u64", LK_UNSIGNED, 8},
    {"f32", LK_F32, 4},     {"f64", LK_F64, 8},      {"u128", LK_RAW, 16},    {"p", LK_PTR, 4},
    {"p8", LK_PTR, 8},
    // A 32-bit word of an untyped record that may hold a pointer (see LK_WORD).
    {"w", LK_WORD, 4},
};

// Matches the whole type text, so composite types such as "a4:u8" or "s:NAME" give null and go on
// to the other parsers.
const ScalarInfo* scalar(const char* t) {
  for (const ScalarInfo& s : kScalars)
    if (!std::strcmp(t, s.name)) return &s;
  return nullptr;
}

// "a4:s:NAME" gives count 4 and elem "s:NAME"; "a2:a3:u8" gives 2 and "a3:u8", so nested arrays
// peel off one level per call. elem points into t and is valid only as long as t's text is.
bool parse_array(const char* t, uint64_t* count, const char** elem) {
  if (t[0] != 'a' || !std::isdigit(static_cast<unsigned char>(t[1]))) return false;
  char* end;
  unsigned long long n = std::strtoull(t + 1, &end, 10);
  if (*end != ':') return false;
  *count = n;
  *elem = end + 1;
  return true;
}

// x<N>: N opaque bytes.
bool parse_opaque(const char* t, uint64_t* n) {
  if (t[0] != 'x' || !std::isdigit(static_cast<unsigned char>(t[1]))) return false;
  char* end;
  unsigned long long v = std::strtoull(t + 1, &end, 10);
  if (*end) return false;
  *n = v;
  return true;
}

// bf:W:S:T -> width, shift and the unit's type.
bool parse_bitfield(const char* t, unsigned* width, unsigned* shift, const char** unit) {
  if (std::strncmp(t, "bf:", 3) != 0) return false;
  char* end;
  unsigned long w = std::strtoul(t + 3, &end, 10);
  if (end == t + 3 || *end != ':') return false;
  const char* s0 = end + 1;
  unsigned long s = std::strtoul(s0, &end, 10);
  if (end == s0 || *end != ':') return false;
  *width = static_cast<unsigned>(w);
  *shift = static_cast<unsigned>(s);
  *unit = end + 1;
  return true;
}

bool is_pointer_type(const char* t) { return !std::strcmp(t, "p") || !std::strcmp(t, "p8"); }

// Decides by name alone which members are left out when no member line covers them. "_pad",
// "_reserved" and "dummy" match as prefixes, while "pad" may be followed only by digits and
// underscores: "pad", "pad0" and "pad_12" are filler, "paddle" is not.
bool is_filler(const char* m) {
  if (starts(m, "_pad") || starts(m, "_reserved") || starts(m, "dummy") || !std::strcmp(m, "reserved")) return true;
  if (std::strncmp(m, "pad", 3) != 0) return false;
  for (const char* p = m + 3; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '_') return false;
  return true;
}

struct Agg {
  int first = 0, count = 0;
  uint32_t size = 0;
  int is_enum = 0;
};
// Enums succeed here too, with is_enum set and a size but no members to walk, so a caller that
// wants members has to test is_enum as well.
bool agg_of(const char* t, Agg* a) {
  return !std::strncmp(t, "s:", 2) && sbx_agg(t + 2, &a->first, &a->count, &a->size, &a->is_enum);
}

// Searches arrays and member structs recursively; expand_struct uses the answer to choose between
// word-wise and raw hashing of a union. Empty arrays and bit-fields count as pointer-free, and
// nesting past 16 levels ends the search with false.
bool contains_pointer(const char* t, int depth) {
  if (depth > 16) return false;
  if (is_pointer_type(t)) return true;
  uint64_t n;
  const char* elem;
  if (parse_array(t, &n, &elem)) return n > 0 && contains_pointer(elem, depth + 1);
  Agg a;
  if (!agg_of(t, &a) || a.is_enum) return false;
  for (int i = 0; i < a.count; ++i) {
    const char* mt;
    sbx_member(a.first + i, nullptr, nullptr, &mt);
    if (mt && std::strncmp(mt, "bf:", 3) != 0 && contains_pointer(mt, depth + 1)) return true;
  }
  return false;
}

// A name piece under parent. Pieces of a walk that gave no field are dropped again (see Named).
bool add_name(uint32_t parent, uint32_t piece, uint32_t* node) {
  if (g_tab.names.size() >= static_cast<size_t>(kMaxNames)) return fail("too many fields (at most %d)", kMaxLeaves);
  *node = static_cast<uint32_t>(g_tab.names.size());
  g_tab.names.push_back(NameNode{parent, piece});
  return true;
}

// The name node of one step of the structure walk, dropped when the step gave no field.
struct Named {
  // Taken before the step adds its name node, so a Named has to be constructed ahead of the
  // add_name it covers. If the leaf count is unchanged at scope end, the names shrink back to this
  // size, which is possible only because no leaf refers to the nodes added since.
  size_t names = g_tab.names.size(), leaves = g_tab.leaves.size();
  ~Named() {
    if (g_tab.leaves.size() == leaves) g_tab.names.resize(names);
  }
};

bool add_leaf(uint64_t off, uint64_t size, uint8_t kind, unsigned shift, unsigned width, uint32_t name,
              const char* item) {
  if (g_tab.leaves.size() >= static_cast<size_t>(kMaxLeaves)) return fail("too many fields (at most %d)", kMaxLeaves);
  if (off > UINT32_MAX) return fail("%s: field offset past 4 GB", item);
  Leaf l{};
  l.offset = static_cast<uint32_t>(off);
  // Reads are capped at 64 bytes; a longer leaf keeps its size for the memo's range up to 64 KB.
  l.size = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);
  l.kind = kind;
  l.shift = static_cast<uint8_t>(shift);
  l.width = static_cast<uint8_t>(width);
  l.name = name;
  g_tab.leaves.push_back(l);
  return true;
}

bool bitfield_leaf(const char* bf, uint64_t off, uint32_t name, const char* item) {
  unsigned width, shift;
  const char* unit;
  uint64_t n = 0;
  const ScalarInfo* s = nullptr;
  // bf:3:5:u16 gives width 3, shift 5 and a leaf that reads 2 bytes. Width and shift are
  // range-checked here because add_leaf narrows both to one byte. The unit may be a non-pointer
  // scalar of up to 8 bytes or an opaque x1 to x8.
  bool ok = parse_bitfield(bf, &width, &shift, &unit) && width >= 1 && width <= 64 && shift < 64;
  if (ok) {
    s = scalar(unit);
    ok = (s && s->kind != LK_PTR && s->size <= 8) || (parse_opaque(unit, &n) && n >= 1 && n <= 8);
  }
  if (!ok) return fail("%s: bad bitfield %s", item, bf);
  return add_leaf(off, s ? s->size : n, LK_BITS, shift, width, name, item);
}

// The rule of member `index` (st.member), looked up once per member: its index in the rules, or -1.
int rule_index(int index, const char* st, const char* member) {
  // Without any member line so far, nothing is cached. Once there is one, the first lookup of a
  // member fixes its answer, including -1, for the rest of the compile. A member line therefore
  // has to stand before the areas whose structs it is meant to change.
  if (g_rule_index.empty()) return -1;
  size_t i = static_cast<size_t>(index);
  if (i >= g_member_rule.size()) g_member_rule.resize(i + 1, kRuleUnknown);
  if (g_member_rule[i] == kRuleUnknown) {
    auto it = g_rule_index.find(std::string(st) + "." + member);
    g_member_rule[i] = it == g_rule_index.end() ? -1 : it->second;
  }
  return g_member_rule[i];
}

bool expand(const char* t, uint64_t off, uint32_t name, int depth, const char* item);

// One variant of a switched member: the leaves of type t from the member's start, moved out of
// the item's leaves into the variants' own, named from `name` down.
bool add_variant(int64_t value, const char* t, uint32_t name, int depth, const char* item) {
  // expand only appends, so whatever lies past l0 afterwards belongs to this variant. Those leaves
  // are copied to alt_leaves and cut off again, but their name nodes stay in g_tab.names, since
  // the copies still refer to them. The item keeps just the single LK_SWITCH leaf that
  // expand_struct adds.
  const size_t l0 = g_tab.leaves.size();
  if (!expand(t, 0, name, depth, item)) return false;
  const size_t n = g_tab.leaves.size() - l0;
  if (g_tab.alt_leaves.size() + n > static_cast<size_t>(kMaxLeaves)) return fail("too many fields (at most %d)", kMaxLeaves);
  Variant v;
  v.value = value;
  v.first_leaf = static_cast<int>(g_tab.alt_leaves.size());
  v.leaf_count = static_cast<int>(n);
  g_tab.alt_leaves.insert(g_tab.alt_leaves.end(), g_tab.leaves.begin() + static_cast<ptrdiff_t>(l0), g_tab.leaves.end());
  g_tab.leaves.resize(l0);
  g_tab.variants.push_back(v);
  return true;
}

// The switch of member `index` of struct a (rule r), made on its first use: every occurrence of
// the member shares it, since its offsets are the member's own.
bool member_switch(const Agg& a, int index, const MemberRule& r, uint32_t mo, const char* mt, int depth,
                   const char* item, int* out) {
  size_t mi = static_cast<size_t>(index);
  if (mi >= g_member_switch.size()) g_member_switch.resize(mi + 1, -1);
  // A switch already made is shared through its index. Arrays of the struct and other items that
  // reach the same member add no further variants.
  if (g_member_switch[mi] >= 0) {
    *out = g_member_switch[mi];
    return true;
  }
  const char* st = r.st.c_str();
  Switch sw;
  bool found = false;
  // Looks for the deciding field among the members of the same struct. It must be an integer
  // scalar or an enum; any other type ends the search and is reported as if the field were absent.
  // by_rule does not check the field name, so a wrong one shows up only here, on the member's
  // first expansion.
  for (int k = 0; k < a.count && !found; ++k) {
    const char* fn;
    uint32_t fo;
    const char* ft;
    sbx_member(a.first + k, &fn, &fo, &ft);
    if (std::strcmp(fn, r.field.c_str()) != 0) continue;
    found = true;
    const ScalarInfo* sc = scalar(ft);
    if (sc && (sc->kind == LK_SIGNED || sc->kind == LK_UNSIGNED)) {
      sw.disc_size = static_cast<uint8_t>(sc->size);
      sw.disc_signed = sc->kind == LK_SIGNED;
    } else if (!std::strncmp(ft, "e:", 2)) {
      uint64_t es = sbx_type_size(ft);
      // An enum whose size is not 1, 2 or 8 is read as 4 bytes, and enums are compared as signed
      // values.
      sw.disc_size = static_cast<uint8_t>(es == 1 || es == 2 || es == 8 ? es : 4);
      sw.disc_signed = true;
    } else {
      found = false;
      break;
    }
    // Stored relative to the switched member, not to the struct, so that it holds at each
    // occurrence. With the deciding field at offset 0 and the member at 8 this is -8; it can be
    // positive when the field comes later.
    sw.disc_off = static_cast<int32_t>(static_cast<int64_t>(fo) - static_cast<int64_t>(mo));
  }
  if (!found) return fail("%s: no integer member %s in %s", item, r.field.c_str(), st);
  const uint64_t msize = sbx_type_size(mt);
  if (g_tab.switches.size() >= static_cast<size_t>(kMaxSwitches))
    return fail("too many switched members (at most %d)", kMaxSwitches);
  sw.first_variant = static_cast<int>(g_tab.variants.size());
  auto variant = [&](int64_t value, const std::string& type) {
    // An empty type means there was no "*=STRUCT" in the member line: values without a case are
    // then hashed by the member's declared type.
    if (type.empty()) return add_variant(value, mt, kNoName, depth + 1, item);  // the member's own type
    const std::string t = "s:" + type;
    Agg va;
    if (!agg_of(t.c_str(), &va) || va.is_enum) return fail("%s: unknown struct %s", item, type.c_str());
    // A variant is laid over the member's bytes, so a larger struct would reach into whatever
    // follows the member.
    if (va.size > msize) return fail("%s: %s is larger than %s.%s", item, type.c_str(), st, r.member.c_str());
    uint32_t text, node;
    // The variant's names hang from a root "(STRUCT)" node, not from the current occurrence's
    // node, because all occurrences share them.
    return add_text("(" + type + ")", &text) && add_name(kNoName, NAME_TEXT | text, &node) &&
           add_variant(value, t.c_str(), node, depth + 1, item);
  };
  for (const auto& c : r.cases)
    if (!variant(c.first, c.second)) return false;
  // Added after the listed cases and with value 0, which is only a filler here: this is the
  // variant for values no case names. A case for value 0 can exist beside it.
  if (!variant(0, r.other)) return false;
  sw.variant_count = static_cast<int>(g_tab.variants.size()) - sw.first_variant;
  *out = static_cast<int>(g_tab.switches.size());
  g_tab.switches.push_back(sw);
  // Indexed afresh, not through a reference held from above, because expanding the variants can
  // meet other switched members and grow this vector.
  g_member_switch[mi] = *out;
  return true;
}

bool expand_array(const char* t, uint64_t count, const char* elem, uint64_t off, uint32_t name, int depth,
                  const char* item) {
  uint64_t es = sbx_type_size(elem);
  // Without an element size the elements could not be placed. This is tested before the
  // empty-array return below, so even a zero-length array of an unknown type is refused.
  if (es == 0) return fail("%s: array of unknown size (%s)", item, t);
  if (count > static_cast<uint64_t>(kMaxLeaves)) return fail("too many fields (at most %d)", kMaxLeaves);
  auto one = [&](uint64_t i) {
    Named step;
    uint32_t node;
    return add_name(name, NAME_INDEX | static_cast<uint32_t>(i), &node) &&
           expand(elem, off + i * es, node, depth + 1, item);
  };
  if (count == 0) return true;
  // Element 0 is expanded in the ordinary way, and the growth it causes is the pattern for the
  // others: nn name nodes starting with its own "[0]" node, and nl leaves.
  const size_t n0 = g_tab.names.size(), l0 = g_tab.leaves.size();
  if (!one(0)) return false;
  const size_t nn = g_tab.names.size() - n0, nl = g_tab.leaves.size() - l0;
  if (nl == 0) return true;  // the element gives no field, and neither does any other
  // Every element expands the same type the same way: the others are the first one's nodes and
  // leaves, moved by the element's place (whole records expand into hundreds of thousands of
  // fields). Near a cap or the 4 GB offset limit the walk goes on element by element, so that a
  // refusal names the same fault.
  const uint64_t rest = count - 1;
  uint64_t max_off = 0;
  for (size_t k = 0; k < nl; ++k) max_off = std::max<uint64_t>(max_off, g_tab.leaves[l0 + k].offset);
  // Checks the whole copy in advance against the leaf cap, the name cap and the offset range. For
  // 100 elements of 3 leaves, rest * nl is 297 on top of the 3 already there. count was capped
  // above, which keeps these products far from overflowing 64 bits.
  if (g_tab.leaves.size() + rest * nl > static_cast<size_t>(kMaxLeaves) ||
      g_tab.names.size() + rest * nn > static_cast<size_t>(kMaxNames) || max_off + rest * es > UINT32_MAX) {
    for (uint64_t i = 1; i < count; ++i)
      if (!one(i)) return false;
    return true;
  }
  for (uint64_t i = 1; i < count; ++i) {
    const uint32_t shift = static_cast<uint32_t>(i * nn);
    // Nodes made for element 0 map to the same position in copy i: with nn = 3, node n0 + 1
    // becomes n0 + 7 for i = 2. Nodes outside that range, such as the array's own name or kNoName,
    // are shared and stay as they are.
    auto moved = [&](uint32_t node) { return node >= n0 && node < n0 + nn ? node + shift : node; };
    // The element's own index node has to be pushed first and the remaining nn - 1 right after it
    // in their old order. Otherwise the constant shift used by moved would point at the wrong
    // nodes.
    g_tab.names.push_back(NameNode{name, NAME_INDEX | static_cast<uint32_t>(i)});
    for (size_t k = 1; k < nn; ++k) {
      NameNode nd = g_tab.names[n0 + k];
      nd.parent = moved(nd.parent);
      g_tab.names.push_back(nd);
    }
    const uint32_t by = static_cast<uint32_t>(i * es);
    for (size_t k = 0; k < nl; ++k) {
      Leaf l = g_tab.leaves[l0 + k];
      l.offset += by;
      l.name = moved(l.name);
      g_tab.leaves.push_back(l);
    }
  }
  return true;
}

bool expand_struct(const char* t, uint64_t off, uint32_t name, int depth, const char* item) {
  Agg a;
  if (!agg_of(t, &a)) return fail("%s: unknown struct %s", item, t + 2);
  // An enum reached through an "s:" type is a plain signed value; a size of 0 falls back to 4
  // bytes.
  if (a.is_enum) return add_leaf(off, a.size ? a.size : 4, LK_SIGNED, 0, 0, name, item);
  // Treated as a union when there are at least two members and all of them lie at offset 0. A
  // struct with a single member also has only offset 0, hence the count test. Which union member
  // is current is not known here, so the bytes are hashed as one block unless a member line says
  // otherwise.
  bool union_like = a.count > 1;
  for (int i = 0; i < a.count && union_like; ++i) {
    uint32_t mo;
    sbx_member(a.first + i, nullptr, &mo, nullptr);
    union_like = mo == 0;
  }
  if (union_like) {
    uint8_t kind = contains_pointer(t, 0) ? LK_WORDS : LK_RAW;
    uint32_t node;
    if (g_union_text == kNoName && !add_text("(union)", &g_union_text)) return false;
    if (!add_name(name, NAME_TEXT | g_union_text, &node)) return false;
    // Word-wise hashing needs whole 32-bit words, so the size is rounded down to a multiple of 4:
    // a 10-byte union containing a pointer gives 8 bytes. A raw leaf keeps the full size.
    return add_leaf(off, kind == LK_WORDS ? a.size & ~3u : a.size, kind, 0, 0, node, item);
  }
  const char* st = t + 2;
  for (int i = 0; i < a.count; ++i) {
    const char* mn;
    uint32_t mo;
    const char* mt;
    sbx_member(a.first + i, &mn, &mo, &mt);
    const int ri = rule_index(a.first + i, st, mn);
    const int rule = ri < 0 ? -1 : g_tab.rules[static_cast<size_t>(ri)].action;
    // The filler test applies only to members without a rule. This is what gives "keep" its
    // effect: it has no branch of its own below, but a member named like padding is then expanded
    // normally.
    if (rule == RULE_SKIP || (rule < 0 && is_filler(mn))) continue;
    Named step;
    uint32_t node;
    if (!add_name(name, NAME_MEMBER | static_cast<uint32_t>(a.first + i), &node)) return false;
    bool ok = true;
    uint64_t count;
    const char* elem;
    if (rule == RULE_PTR) {
      ok = add_leaf(off + mo, !std::strcmp(mt, "p8") ? 8 : 4, LK_PTR, 0, 0, node, item);
    } else if (rule == RULE_BY) {
      int sw = 0;
      // Making the switch comes before adding its leaf, because add_variant trims g_tab.leaves
      // back to where it began. The leaf covers the whole member, and the line below ties it to
      // the switch by index.
      ok = member_switch(a, a.first + i, g_tab.rules[static_cast<size_t>(ri)], mo, mt, depth, item, &sw) &&
           add_leaf(off + mo, sbx_type_size(mt), LK_SWITCH, 0, 0, node, item);
      if (ok) g_tab.leaves.back().sw = static_cast<uint16_t>(sw);
    } else if (rule == RULE_WORDS) {
      // The block runs to the next member with a larger offset, not simply to the next member,
      // since several can share one offset. Without such a member it runs to the end of the
      // struct.
      uint64_t end = a.size;
      for (int k = i + 1; k < a.count; ++k) {
        uint32_t ko;
        sbx_member(a.first + k, nullptr, &ko, nullptr);
        if (ko > mo) {
          end = ko;
          break;
        }
      }
      // For a member at 8 followed by one at 22, the 14 bytes between are cut to 12, that is three
      // words. A gap of less than 4 bytes adds no leaf, and the name node is then dropped by step.
      uint64_t size = end > mo ? (end - mo) & ~uint64_t{3} : 0;
      if (size) ok = add_leaf(off + mo, size, LK_WORDS, 0, 0, node, item);
    } else if (rule >= RULE_N && parse_array(mt, &count, &elem)) {
      // The element count was stored as RULE_N + n, so "n4" yields 4 here. A count above the
      // declared length is lowered to that length. On a member that is not an array the rule has
      // no effect and the type is expanded as usual.
      uint64_t n = static_cast<uint64_t>(rule - RULE_N);
      ok = expand_array(mt, n < count ? n : count, elem, off + mo, node, depth + 1, item);
    } else if (!std::strncmp(mt, "bf:", 3)) {
      ok = bitfield_leaf(mt, off + mo, node, item);
    } else {
      ok = expand(mt, off + mo, node, depth + 1, item);
    }
    if (!ok) return false;
  }
  return true;
}

// Leaves of type t at off, named name and what the structure walk appends to it.
bool expand(const char* t, uint64_t off, uint32_t name, int depth, const char* item) {
  // Ends the recursion for types that nest too deeply, before the name chain and the call stack
  // grow further.
  if (depth >= kMaxDepth) return fail("%s: type nesting too deep", item);
  if (const ScalarInfo* s = scalar(t)) return add_leaf(off, s->size, s->kind, 0, 0, name, item);
  uint64_t n;
  const char* elem;
  if (parse_opaque(t, &n)) return add_leaf(off, n, LK_RAW, 0, 0, name, item);
  if (!std::strncmp(t, "e:", 2)) {
    uint64_t size = sbx_type_size(t);
    return add_leaf(off, size ? size : 4, LK_SIGNED, 0, 0, name, item);
  }
  if (parse_array(t, &n, &elem)) return expand_array(t, n, elem, off, name, depth, item);
  if (!std::strncmp(t, "s:", 2)) return expand_struct(t, off, name, depth, item);
  // Reached among others by "-", the type compile_path uses once a path has left typed ground
  // through "+N" or a bare "->". Such a path needs type= on its item line.
  return fail("%s: no hashable type (%s; give type=T)", item, t);
}

// ---- paths ----

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Compiles the path `text` into it: base, pointer steps and (when wanted) leaves; *out_type gets
// the path's final type (type_override when given).
bool compile_path(const std::string& text, const char* type_override, bool want_leaves, const Ctx& cx, Item& it,
                  std::string* out_type) {
  const char* item = text.c_str();
  if (!add_text(text, &it.text)) return false;
  it.first_leaf = static_cast<int>(g_tab.leaves.size());
  // "ov" is a built-in value, not a symbol, so it has neither base nor steps: one leaf of kind
  // LK_OV stands for it.
  if (text == "ov") {
    uint32_t node;
    if (want_leaves && (!add_name(kNoName, NAME_TEXT | it.text, &node) || !add_leaf(0, 1, LK_OV, 0, 0, node, item)))
      return false;
    it.leaf_count = static_cast<int>(g_tab.leaves.size()) - it.first_leaf;
    if (out_type) *out_type = "u8";
    return true;
  }
  const char* p = item;
  std::string type;
  uint64_t seg = 0;  // offset of the current segment: from the symbol, or from the last pointer
  // Only inside an each-area is elem_type set, so elsewhere a path beginning with ".", "[" or "->"
  // falls through to the symbol lookup and is refused as a bad symbol.
  bool relative = cx.elem_type && (p[0] == '.' || p[0] == '[' || (p[0] == '-' && p[1] == '>'));
  if (relative) {
    it.rel = true;
    type = cx.elem_type;
    // A lone "." means the whole element. Stepping over it leaves the loop below nothing to parse,
    // so the type stays the element type.
    if (p[0] == '.' && p[1] == 0) ++p;
  } else {
    const char* err = nullptr;
    const char* t = nullptr;
    uintptr_t address = 0;
    int ok;
    if (p[0] == '@') {
      char* end;
      unsigned long long v = std::strtoull(p + 1, &end, 0);
      // end == p + 1 means no digits followed the "@". Console addresses have to fit in 32 bits.
      if (end == p + 1 || v > UINT32_MAX) return fail("bad symbol in %s", item);
      ok = sbx_lookup_ps2(static_cast<uint32_t>(v), &address, &t, &err);
      p = end;
    } else {
      // "." is missing from this set on purpose: a qualifier may contain one. In "foo.c:g_x.y" the
      // colon lies before any "[", "-" or "+", so "foo.c" is the qualifier, "g_x" the name, and
      // ".y" is left for the member loop.
      size_t stop = std::strcspn(p, "[-+");
      const char* colon = std::strchr(p, ':');
      const char* q = nullptr;
      size_t qlen = 0;
      const char* name = p;
      if (colon && static_cast<size_t>(colon - p) < stop) {
        q = p;
        qlen = static_cast<size_t>(colon - p);
        name = colon + 1;
      }
      size_t nlen = std::strcspn(name, ".[-+");
      if (nlen == 0 || qlen + nlen + (q ? 1 : 0) > 299) return fail("bad symbol in %s", item);
      std::string n(name, nlen);
      ok = sbx_lookup(q, static_cast<int>(qlen), n.c_str(), &address, &t, &err);
      p = name + nlen;
    }
    if (!ok) return fail("%s: %s", item, err ? err : "lookup failed");
    it.base = address;
    // A symbol without type information gets "-". It can still be followed by "->" or "+N", or be
    // given a type by type=, but it has no members or elements to select.
    type = t && t[0] ? t : "-";
  }
  std::string bitfield;  // set once a bit-field member was taken
  // Closes the current run of offsets. Before the first "->" the run is added to the base; after
  // it, the run becomes the offset applied to the pointer loaded last. For "g_p->[T].m" with m at
  // 0x10, base stays at g_p and step_off[0] is 0x10.
  auto commit = [&]() {
    if (it.nsteps == 0) {
      it.base += static_cast<uintptr_t>(seg);
      return true;
    }
    if (seg > UINT32_MAX) return fail("%s: offset past 4 GB", item);
    it.step_off[it.nsteps - 1] = static_cast<uint32_t>(seg);
    return true;
  };
  while (*p) {
    // A bit-field has no address of its own, so nothing can be selected or followed from it.
    if (!bitfield.empty()) return fail("%s: a bitfield must end the path (%s)", item, bitfield.c_str());
    if (p[0] == '.' && (std::isalpha(static_cast<unsigned char>(p[1])) || p[1] == '_')) {
      const char* m = p + 1;
      size_t n = 0;
      while (is_name_char(m[n])) ++n;
      Agg a;
      bool found = false;
      if (agg_of(type.c_str(), &a) && !a.is_enum) {
        for (int i = 0; i < a.count && !found; ++i) {
          const char* mn;
          uint32_t mo;
          const char* mt;
          sbx_member(a.first + i, &mn, &mo, &mt);
          // Both tests are needed: the first compares n characters, the second makes sure the
          // member name ends there, so ".pos" does not match "position".
          if (!std::strncmp(mn, m, n) && mn[n] == 0) {
            found = true;
            seg += mo;
            type = mt;
          }
        }
      }
      if (!found) return fail("%s: no member %.*s in %s", item, static_cast<int>(n), m, type.c_str());
      if (!std::strncmp(type.c_str(), "bf:", 3)) bitfield = type;
      p = m + n;
    } else if (p[0] == '[') {
      const char* d = p + 1;
      char* end;
      long long idx = 0;
      bool num = std::isdigit(static_cast<unsigned char>(*d)) ||
                 (*d == '-' && std::isdigit(static_cast<unsigned char>(d[1])));
      if (num) idx = std::strtoll(d, &end, 0);
      if (!num || *end != ']') return fail("%s: bad index", item);
      uint64_t count;
      const char* elem;
      if (!parse_array(type.c_str(), &count, &elem)) return fail("%s: [..] on a non-array (%s)", item, type.c_str());
      // Indexes are checked against the declared length at compile time: an a4 array accepts 0 to
      // 3, and an array of length 0 accepts none.
      if (idx < 0 || static_cast<uint64_t>(idx) >= count)
        return fail("%s: index %lld out of range (%s)", item, idx, type.c_str());
      seg += static_cast<uint64_t>(idx) * sbx_type_size(elem);
      type = elem;
      p = end + 1;
    } else if (p[0] == '-' && p[1] == '>') {
      const char* t = type.c_str();
      // Besides real pointer types, 32-bit integers and untyped places may be followed, since
      // records can hold pointers in them.
      if (std::strcmp(t, "p") && std::strcmp(t, "p8") && std::strcmp(t, "u32") && std::strcmp(t, "s32") &&
          std::strcmp(t, "-"))
        return fail("%s: -> on a non-pointer (%s)", item, t);
      if (it.nsteps == kMaxSteps) return fail("%s: too many ->", item);
      // Must run before nsteps is raised: the offset collected so far belongs to the previous
      // pointer, or to the base, and not to the one being added.
      if (!commit()) return false;
      it.step_size[it.nsteps++] = !std::strcmp(t, "p8") ? 8 : 4;
      seg = 0;
      p += 2;
      // After "->" a bracket opening with a letter or underscore names the struct pointed to, as
      // in "->[NAME].field". The pointer type itself does not say what it points to, so without
      // this the type becomes "-".
      if (p[0] == '[' && (std::isalpha(static_cast<unsigned char>(p[1])) || p[1] == '_')) {
        const char* close = std::strchr(p, ']');
        if (!close) return fail("%s: junk at \"%s\"", item, p);
        std::string st(p + 1, static_cast<size_t>(close - p - 1));
        int first, count, is_enum;
        uint32_t size;
        if (!sbx_agg(st.c_str(), &first, &count, &size, &is_enum) || is_enum)
          return fail("%s: unknown struct %s", item, st.c_str());
        type = "s:" + st;
        p = close + 1;
      } else {
        type = "-";
      }
    } else if (p[0] == '+') {
      char* end;
      if (!std::isdigit(static_cast<unsigned char>(p[1]))) return fail("%s: bad +offset", item);
      // Plain bytes, not elements, in decimal, hexadecimal or octal. Whatever type was known no
      // longer fits the new place, so it is dropped.
      seg += std::strtoull(p + 1, &end, 0);
      type = "-";
      p = end;
    } else {
      return fail("%s: junk at \"%s\"", item, p);
    }
  }
  // Writes the offsets after the last "->", or all of them when there was no pointer. Leaves can
  // therefore start from offset 0 below.
  if (!commit()) return false;
  if (type_override) {
    if (!bitfield.empty()) return fail("%s: type= on a bitfield (%s)", item, bitfield.c_str());
    type = type_override;
  }
  if (want_leaves) {
    // The whole pool element (".") names its fields ".member", "[i]" after the element's label.
    Named step;
    uint32_t name = kNoName;
    if (text != "." && !add_name(kNoName, NAME_TEXT | it.text, &name)) return false;
    bool ok = bitfield.empty() ? expand(type.c_str(), 0, name, 0, item) : bitfield_leaf(bitfield.c_str(), 0, name, item);
    if (!ok) return false;
  }
  // Pool paths are compiled without leaves and get a count of 0 here; only their address and type
  // are used.
  it.leaf_count = static_cast<int>(g_tab.leaves.size()) - it.first_leaf;
  if (out_type) *out_type = type;
  return true;
}

bool append_item(const Item& it, int* index) {
  if (g_tab.items.size() >= static_cast<size_t>(kMaxItems)) return fail("too many items (at most %d)", kMaxItems);
  if (index) *index = static_cast<int>(g_tab.items.size());
  g_tab.items.push_back(it);
  return true;
}

// ---- conditions ----

bool compile_opnd(const std::string& w, const Ctx& cx, Opnd* o) {
  // The forms are tried in a fixed order: number, "ov", "&symbol", gate name, then path. A gate
  // therefore hides a symbol of the same name.
  int64_t v;
  if (parse_int(w, &v)) {
    *o = Opnd{OP_CONST, v, 0};
    return true;
  }
  if (w == "ov") {
    *o = Opnd{OP_OV, 0, 0};
    return true;
  }
  if (w[0] == '&') {
    uintptr_t address = 0;
    const char* err = nullptr;
    // The address itself becomes a constant at compile time, so "p == &symbol" tests whether a
    // pointer refers to that symbol without reading the symbol's memory.
    if (!sbx_resolve(w.c_str() + 1, &address, &err)) return fail("%s: %s", w.c_str(), err ? err : "lookup failed");
    *o = Opnd{OP_CONST, static_cast<int64_t>(address), 0};
    return true;
  }
  // Searched from the newest, so a later gate of the same name wins. gate_line stores a gate only
  // after compiling its condition, which means a gate can use earlier gates but not itself.
  for (size_t i = g_tab.gates.size(); i-- > 0;)
    if (g_tab.gates[i].name == w) {
      *o = Opnd{OP_GATE, 0, static_cast<int>(i)};
      return true;
    }
  Item it;
  std::string type;
  if (!compile_path(w, nullptr, true, cx, it, &type)) return false;
  // A path that expands to several leaves, or to none, has no single value to compare; naming a
  // whole struct or array fails here. Bit-fields and pointers are accepted.
  uint8_t kind = it.leaf_count == 1 ? g_tab.leaves[static_cast<size_t>(it.first_leaf)].kind : static_cast<uint8_t>(LK_RAW);
  if (it.leaf_count != 1 || kind == LK_F64 || kind == LK_RAW || kind == LK_WORDS || kind == LK_WORD ||
      kind == LK_SWITCH)
    return fail("%s: a condition needs one integer field", w.c_str());
  // The operand shares the item table with hashed items, possibly inside an area's item range.
  // This mark sets it apart as something read for a condition.
  it.cond_only = true;
  int index;
  if (!append_item(it, &index)) return false;
  *o = Opnd{OP_ITEM, 0, index};
  return true;
}

// Terms separated by "&&", each one operand or "A OP B" with blanks; empty text is true.
bool compile_cond(const std::string& text, const Ctx& cx, Cond* out) {
  *out = Cond{};
  if (trim(text).empty()) return true;
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    size_t amp = text.find("&&", at);
    parts.push_back(text.substr(at, amp == std::string::npos ? std::string::npos : amp - at));
    if (amp == std::string::npos) break;
    at = amp + 2;
  }
  if (parts.size() > static_cast<size_t>(kMaxCondTerms)) return fail("too many && terms");
  // Terms are gathered locally and appended in one go, so that a condition is a single run in
  // g_tab.terms, described by first and count.
  std::vector<Term> terms;
  for (const std::string& part : parts) {
    std::vector<std::string> w = split_words(part);
    Term t;
    if (w.size() == 1) {
      if (!compile_opnd(w[0], cx, &t.a)) return false;
    } else if (w.size() == 3) {
      static const char* const kOps[] = {"==", "!=", "<", "<=", ">", ">="};
      // 0 stands for "no match yet"; the stored code is the position in kOps plus one, so "==" is
      // 1 and ">=" is 6. Reordering kOps changes the codes the tables carry.
      t.op = 0;
      for (int k = 0; k < 6 && !t.op; ++k)
        if (w[1] == kOps[k]) t.op = static_cast<uint8_t>(k + 1);
      if (!t.op) return fail("bad operator %s", w[1].c_str());
      if (!compile_opnd(w[0], cx, &t.a) || !compile_opnd(w[2], cx, &t.b)) return false;
    } else {
      return fail("bad condition (A op B with spaces)");
    }
    terms.push_back(t);
  }
  if (g_tab.terms.size() + terms.size() > static_cast<size_t>(kMaxTerms))
    return fail("too many condition terms (at most %d)", kMaxTerms);
  out->first = static_cast<int>(g_tab.terms.size());
  out->count = static_cast<int>(terms.size());
  g_tab.terms.insert(g_tab.terms.end(), terms.begin(), terms.end());
  return true;
}

// when=a>=3,b -> "a >= 3 && b". The operator of a term is the first one found from its left; the
// '>' of a pointer step "->" is part of the path, not an operator.
std::string when_to_cond(const std::string& w) {
  // Option values cannot contain blanks, because the item line is split at them. The compact form
  // is therefore rewritten into the spaced one that compile_cond reads: "p->x>=3,b" becomes "p->x
  // >= 3 && b".
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t comma = w.find(',', at);
    std::string term = w.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!out.empty()) out += " && ";
    // The two-character operators must come first: with ">" ahead of ">=", the term "a>=3" would
    // be cut into "a", ">" and "=3".
    static const char* const kOps[] = {"==", "!=", "<=", ">=", "<", ">"};
    bool done = false;
    for (size_t i = 0; i < term.size() && !done; ++i) {
      if (term[i] == '>' && i > 0 && term[i - 1] == '-') continue;
      if (term[i] == '-' && i + 1 < term.size() && term[i + 1] == '>') continue;
      for (const char* op : kOps) {
        size_t n = std::strlen(op);
        if (!term.compare(i, n, op)) {
          out += term.substr(0, i) + " " + op + " " + term.substr(i + n);
          done = true;
          break;
        }
      }
    }
    // A term without an operator passes unchanged and is later taken as a single operand.
    if (!done) out += term;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

// ---- item lines ----

bool compile_item_line(const std::string& line, const Ctx& cx);

// A range [A..B] in the path part of line compiles the line once per index.
bool expand_range(const std::string& line, size_t path_end, bool* had, const Ctx& cx) {
  *had = false;
  // Only the first range is handled in each call. The generated lines go back through
  // compile_item_line, which finds the next one: "a[0..1].b[2..4]" gives 2 lines and then 3 from
  // each, 6 items in all.
  for (size_t open = line.find('['); open != std::string::npos && open < path_end; open = line.find('[', open + 1)) {
    size_t close = line.find(']', open);
    size_t dots = line.find("..", open);
    // The dots must lie inside this very bracket. In "t[2].x[0..3]" the first "[" is closed before
    // the dots, so the search moves on to the second.
    if (dots == std::string::npos || dots >= path_end || (close != std::string::npos && dots > close)) continue;
    *had = true;
    const char* a0 = line.c_str() + open + 1;
    char* end;
    bool ok = std::isdigit(static_cast<unsigned char>(*a0)) ||
              (*a0 == '-' && std::isdigit(static_cast<unsigned char>(a0[1])));
    long long a = ok ? std::strtoll(a0, &end, 10) : 0;
    // The first number must end exactly at the dots and the second must start with a digit, so
    // blanks or a sign after the dots are refused.
    ok = ok && end == line.c_str() + dots && std::isdigit(static_cast<unsigned char>(end[2]));
    long long b = ok ? std::strtoll(end + 2, &end, 10) : 0;
    ok = ok && *end == ']' && b >= a;
    if (!ok) return fail("bad range in %s", line.c_str());
    // The distance is tested alone first, so that the sum in the second test is formed only from a
    // small number. Refusing here avoids generating a huge range line by line.
    if (static_cast<unsigned long long>(b - a) >= static_cast<unsigned long long>(kMaxItems) ||
        g_tab.items.size() + static_cast<size_t>(b - a + 1) > static_cast<size_t>(kMaxItems))
      return fail("too many items (at most %d)", kMaxItems);
    size_t after = static_cast<size_t>(end - line.c_str()) + 1;
    for (long long i = a; i <= b; ++i) {
      // Prefix and options are copied along with the path, so "full t[0..2] when=a" becomes three
      // complete lines that differ only in the index.
      std::string one = line.substr(0, open) + "[" + std::to_string(i) + "]" + line.substr(after);
      if (!compile_item_line(one, cx)) return false;
    }
    return true;
  }
  return true;
}

bool compile_item_line(const std::string& text, const Ctx& cx) {
  std::string line = text;
  bool full = false, info = false;
  if (starts(line, "full ")) {
    full = true;
    line = trim(line.substr(5));
  } else if (starts(line, "info ")) {
    info = true;
    line = trim(line.substr(5));
  }
  if (line.empty()) return fail("empty item");
  size_t path_end = line.find_first_of(" \t");
  if (path_end == std::string::npos) path_end = line.size();
  bool had = false;
  // line is the tail of text after the prefix was removed, so this difference turns the path's end
  // in line into its end in text. Passing text keeps "full " or "info " on the generated lines,
  // and stopping at the path's end leaves the options out of the search.
  if (!expand_range(text, text.size() - (line.size() - path_end), &had, cx)) return false;
  if (had) return true;

  std::vector<std::string> w = split_words(line);
  std::string type, when, n, at;
  bool has_type = false, has_when = false, has_n = false, has_at = false;
  for (size_t i = 1; i < w.size(); ++i) {
    const std::string& o = w[i];
    // Each option is accepted once, in any order. A repeated one falls to the last branch and is
    // reported as unknown.
    if (starts(o, "type=") && !has_type && i <= 4) {
      has_type = true;
      type = o.substr(5);
    } else if (starts(o, "when=") && !has_when && i <= 4) {
      has_when = true;
      when = o.substr(5);
    } else if (starts(o, "n=") && !has_n && i <= 4) {
      has_n = true;
      n = o.substr(2);
    } else if (starts(o, "at=") && !has_at && i <= 4) {
      has_at = true;
      at = o.substr(3);
    } else {
      return fail("unknown option %s", o.c_str());
    }
  }
  Item it;
  it.full = full;
  it.info = info;
  std::string final_type;
  if (!compile_path(w[0], has_type ? type.c_str() : nullptr, true, cx, it, &final_type)) return false;
  // Operands of the condition are appended as items of their own, ahead of this one. That does not
  // disturb this item's leaves, whose first index and count compile_path has already fixed.
  if (has_when && !compile_cond(when_to_cond(when), cx, &it.when)) return false;
  if (has_n || has_at) {
    uint64_t count;
    const char* elem;
    if (!parse_array(final_type.c_str(), &count, &elem)) return fail("n= / at= need an array (%s)", final_type.c_str());
    // The elements must contribute equal numbers of leaves, so that a count or start in elements
    // can be turned into leaves: 24 leaves over 8 elements make 3 each. A zero count is tested
    // first, as it would divide by zero.
    if (count == 0 || static_cast<uint64_t>(it.leaf_count) % count != 0)
      return fail("bad bounded array %s", w[0].c_str());
    it.bounded = true;
    it.array_len = count;
    // The full length is the default, used when only at= is given; n= replaces it with a constant,
    // gate or field.
    it.count = Opnd{OP_CONST, static_cast<int64_t>(count), 0};
    if (has_n && !compile_opnd(n, cx, &it.count)) return false;
    if (has_at) {
      it.has_start = true;
      if (!compile_opnd(at, cx, &it.start)) return false;
    }
  }
  return append_item(it, nullptr);
}

// ---- keyword lines ----

struct PendingArea {
  bool open = false;
  int line = 0;
  std::string name, cond;
  int reps = 0;  // 0: no xN
  int pool = -1;
  int64_t from = 0;
  bool ordered = false;
  std::vector<std::string> lines;
};
// Lines of an area are held here as text and compiled only when it closes, since an xN area
// compiles the same lines once per repetition with another $i.
PendingArea g_area;

// With rep 3, "g_t[$i].hp" becomes "g_t[3].hp". Every "$i" is replaced, including one directly
// followed by other characters.
std::string subst(const std::string& s, int rep) {
  std::string out;
  const std::string n = std::to_string(rep);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == 'i') {
      out += n;
      ++i;
    } else {
      out += s[i];
    }
  }
  if (out.size() > kLineMax) out.resize(kLineMax);
  return out;
}

bool close_area() {
  if (!g_area.open) return true;
  // Moved out and reset before compiling, so that g_area is already closed whichever way this
  // function returns.
  PendingArea a = std::move(g_area);
  g_area = PendingArea{};
  // Faults in an area's lines carry the area line's number.
  struct KeepLine {
    int saved = g_line;
    ~KeepLine() { g_line = saved; }
  } keep;
  g_line = a.line;
  // An area without xN is compiled once and its text is left alone; with x4, $i runs from 0 to 3
  // and four areas are made.
  int reps = a.reps ? a.reps : 1;
  for (int rep = 0; rep < reps; ++rep) {
    auto s = [&](const std::string& t) { return a.reps ? subst(t, rep) : t; };
    if (g_tab.areas.size() >= static_cast<size_t>(kMaxAreas)) return fail("too many areas (at most %d)", kMaxAreas);
    Area ar;
    if (!add_text(s(a.name), &ar.name)) return false;
    Ctx cx;
    // Compiled while cx has no element type, so the area's own condition cannot use paths relative
    // to an element. Its operand items also land before first_item and stay out of the area's
    // range.
    if (!compile_cond(s(a.cond), cx, &ar.cond)) return false;
    ar.pool = a.pool;
    ar.from = a.from;
    ar.ordered = a.ordered;
    // The pointer goes into the pool entry's string. It stays valid because pools are only added
    // by pool lines, never while an area is being compiled.
    if (a.pool >= 0) cx.elem_type = g_tab.pools[static_cast<size_t>(a.pool)].elem_type.c_str();
    ar.first_item = static_cast<int>(g_tab.items.size());
    for (const std::string& raw : a.lines) {
      std::string line = s(raw);
      // "live" takes the element type into account, unlike the area's condition, so ".field" works
      // in it. Being a reserved first word, it is checked before the line is tried as an item.
      if (starts(line, "live ") || line == "live") {
        if (a.pool < 0) return fail("live outside an each-area");
        if (!compile_cond(line.substr(4), cx, &ar.live)) return false;
      } else if (!compile_item_line(line, cx)) {
        return false;
      }
    }
    // The range includes the operand items that when= and live added among the area's own items.
    ar.item_count = static_cast<int>(g_tab.items.size()) - ar.first_item;
    g_tab.areas.push_back(ar);
  }
  return true;
}

bool pool_index(const std::string& name, int* index) {
  for (size_t i = 0; i < g_tab.pools.size(); ++i)
    if (!std::strcmp(g_tab.txt(g_tab.pools[i].name), name.c_str())) {
      *index = static_cast<int>(i);
      return true;
    }
  return false;
}

bool area_line(const std::string& rest) {
  static const char kExpected[] = "expected xN / each POOL / from K / ordered / if COND";
  std::vector<std::string> w = split_words(rest);
  if (w.empty()) return fail(kExpected);
  PendingArea a;
  a.open = true;
  a.line = g_line;
  a.name = w[0];
  // The words are read by position and not from w, because the text after "if" is needed unsplit
  // as a condition.
  size_t at = rest.find(w[0]) + w[0].size();
  for (;;) {
    while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t')) ++at;
    if (at >= rest.size()) break;
    size_t end = rest.find_first_of(" \t", at);
    std::string word = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? rest.size() : end;
    // "if" takes everything up to the end of the line, so the other options have to stand before
    // it.
    if (word == "if") {
      a.cond = rest.substr(at);
      break;
    }
    if (word == "ordered") {
      a.ordered = true;
      continue;
    }
    if (word.size() > 1 && word[0] == 'x' && std::isdigit(static_cast<unsigned char>(word[1]))) {
      int64_t n;
      if (!parse_int(word.substr(1), &n) || n < 1) return fail(kExpected);
      if (n > kMaxAreas) return fail("too many areas (at most %d)", kMaxAreas);
      a.reps = static_cast<int>(n);
      continue;
    }
    if (word == "each" || word == "from") {
      while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t')) ++at;
      end = rest.find_first_of(" \t", at);
      std::string arg = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? rest.size() : end;
      if (arg.empty()) return fail(kExpected);
      if (word == "each") {
        // Looked up at once, so a pool has to be declared above the areas that use it.
        if (!pool_index(arg, &a.pool)) return fail("unknown pool %s", arg.c_str());
      } else if (!parse_int(arg, &a.from)) {
        return fail(kExpected);
      }
      continue;
    }
    return fail(kExpected);
  }
  if (a.reps && a.pool >= 0) return fail("xN and each together");
  if (a.ordered && a.pool < 0) return fail("ordered without each");
  g_area = std::move(a);
  return true;
}

bool pool_line(const std::string& rest_in) {
  // The leading blank lets " if " match at the very start too. The condition is cut off before the
  // split, so its words are not counted as pool options.
  std::string rest = " " + rest_in;
  std::string cond;
  size_t cut = rest.find(" if ");
  if (cut != std::string::npos) {
    cond = rest.substr(cut + 4);
    rest.resize(cut);
  }
  std::vector<std::string> w = split_words(rest);
  if (w.size() > 8) w.resize(8);  // words past the eighth are not read
  if (w.size() < 2) return fail("pool NAME PATH ..");
  Pool pl;
  std::string type_opt, n_opt;
  bool has_type = false;
  for (size_t i = 2; i < w.size(); ++i) {
    if (starts(w[i], "type=")) {
      has_type = true;
      type_opt = w[i].substr(5);
    } else if (starts(w[i], "n=")) {
      pl.has_n = true;
      n_opt = w[i].substr(2);
    } else if (w[i] == "unordered") {
      pl.unordered = true;
    } else {
      return fail("unknown pool option %s", w[i].c_str());
    }
  }
  int dup;
  if (pool_index(w[0], &dup)) return fail("pool %s twice", w[0].c_str());
  if (g_tab.pools.size() >= static_cast<size_t>(kMaxPools)) return fail("too many pools (at most %d)", kMaxPools);
  if (!add_text(w[0], &pl.name)) return false;
  Ctx cx;
  Item it;
  std::string type;
  // Compiled without leaves: the path only locates the array or the pointer, and the fields come
  // from the items of the areas that walk the pool.
  if (!compile_path(w[1], nullptr, false, cx, it, &type)) return false;
  it.cond_only = true;
  if (!append_item(it, &pl.path_item)) return false;
  uint64_t count;
  const char* elem;
  const char* t = type.c_str();
  if (parse_array(t, &count, &elem)) {
    pl.array_len = count;
    // type= takes precedence over the declared element type, and with it over the stride computed
    // below.
    pl.elem_type = has_type ? "s:" + type_opt : elem;
  } else if (!std::strcmp(t, "p") || !std::strcmp(t, "p8") || !std::strcmp(t, "u32") || !std::strcmp(t, "-")) {
    // A bare pointer tells neither what it points to nor how many elements follow, so both have to
    // be given.
    if (!has_type || !pl.has_n) return fail("pointer pool %s needs type= and n=", w[0].c_str());
    pl.pointer = true;
    pl.ptr_size = !std::strcmp(t, "p8") ? 8 : 4;
    pl.elem_type = "s:" + type_opt;
  } else {
    return fail("pool %s: %s is neither an array nor a pointer", w[0].c_str(), t);
  }
  pl.stride = sbx_type_size(pl.elem_type.c_str());
  // A stride of 0 would place all elements at the same address; it also results from a struct name
  // that has no known size.
  if (pl.stride == 0) return fail("pool %s: element size unknown (%s)", w[0].c_str(), pl.elem_type.c_str());
  if (pl.has_n && !compile_opnd(n_opt, cx, &pl.count)) return false;
  if (!compile_cond(cond, cx, &pl.cond)) return false;
  g_tab.pools.push_back(pl);
  return true;
}

// "by FIELD VALUE=STRUCT .. [*=STRUCT]" of a member line, into r.
bool by_rule(const std::string& rest, const char* what, MemberRule* r) {
  static const char kBy[] = "member STRUCT.MEMBER by FIELD VALUE=STRUCT .. [*=STRUCT]";
  std::vector<std::string> w = split_words(rest);
  if (w.size() < 4) return fail(kBy);
  r->field = w[2];
  bool other = false;
  for (size_t i = 3; i < w.size(); ++i) {
    // Words 0 to 2 are STRUCT.MEMBER, "by" and the field; from the fourth on, each is a
    // VALUE=STRUCT pair. An empty side of the "=" is a usage error.
    const size_t eq = w[i].find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == w[i].size()) return fail(kBy);
    const std::string key = w[i].substr(0, eq), type = w[i].substr(eq + 1);
    int first, count, is_enum;
    uint32_t size;
    if (!sbx_agg(type.c_str(), &first, &count, &size, &is_enum) || is_enum)
      return fail("member %s: unknown struct %s", what, type.c_str());
    if (key == "*") {
      if (other) return fail("member %s: * twice", what);
      other = true;
      r->other = type;
      continue;
    }
    int64_t v;
    if (!parse_int(key, &v)) return fail(kBy);
    // Compared as numbers, so "1=A" and "0x1=B" count as the same value given twice.
    for (const auto& c : r->cases)
      if (c.first == v) return fail("member %s: value %s twice", what, key.c_str());
    r->cases.emplace_back(v, type);
  }
  return true;
}

bool member_line(const std::string& rest) {
  static const char kUsage[] = "member STRUCT.MEMBER keep|skip|ptr|words|nN";
  char what[200], action[40];
  if (std::sscanf(rest.c_str(), "%199s %39s", what, action) != 2) return fail(kUsage);
  const char* dot = std::strchr(what, '.');
  if (!dot || dot == what || !dot[1]) return fail(kUsage);
  MemberRule r{std::string(what, static_cast<size_t>(dot - what)), dot + 1, -1, {}, {}, {}};
  int act = -1;
  if (!std::strcmp(action, "keep"))
    act = RULE_KEEP;
  else if (!std::strcmp(action, "skip"))
    act = RULE_SKIP;
  else if (!std::strcmp(action, "ptr"))
    act = RULE_PTR;
  else if (!std::strcmp(action, "words"))
    act = RULE_WORDS;
  else if (!std::strcmp(action, "by")) {
    if (!by_rule(rest, what, &r)) return false;
    act = RULE_BY;
  }
  else if (action[0] == 'n' && std::isdigit(static_cast<unsigned char>(action[1]))) {
    int64_t n;
    // "n4" is stored as RULE_N + 4, which expand_struct undoes. A count of 0, or one above the
    // leaf cap, leaves act at -1 and is refused below.
    if (parse_int(action + 1, &n) && n >= 1 && n <= kMaxLeaves) act = RULE_N + static_cast<int>(n);
  }
  if (act < 0) return fail("member action %s", action);
  if (g_tab.rules.size() >= static_cast<size_t>(kMaxRules)) return fail("too many member lines (at most %d)", kMaxRules);
  r.action = act;
  g_tab.rules.push_back(std::move(r));
  g_rule_index.emplace(std::string(what), static_cast<int>(g_tab.rules.size()) - 1);  // the first line for a member wins
  return true;
}

bool alias_line(const std::string& rest) {
  char table[200], name[200];
  int k = -1;
  if (std::sscanf(rest.c_str(), "%199s %d %199s", table, &k, name) != 3 || k < 0) return fail("alias TABLE K NAME");
  if (g_tab.aliases.size() >= static_cast<size_t>(kMaxAliases)) return fail("too many aliases (at most %d)", kMaxAliases);
  Alias a;
  a.table = table;
  a.k = k;
  a.name = name;
  g_tab.aliases.push_back(a);
  return true;
}

bool heap_line(const std::string& rest) {
  char sym[200];
  if (std::sscanf(rest.c_str(), "%199s", sym) != 1 || g_tab.heaps.size() >= static_cast<size_t>(kMaxHeaps))
    return fail("heap SYMBOL");
  uintptr_t address = 0;
  const char* err = nullptr;
  if (!sbx_resolve(sym, &address, &err)) return fail("heap %s: %s", sym, err ? err : "lookup failed");
  // The symbol table names it without a file qualifier; a console address gives no name, and the
  // symbol is then known by its start alone.
  const char* colon = std::strchr(sym, ':');
  g_tab.heaps.push_back(Heap{sym[0] == '@' ? "" : colon ? colon + 1 : sym, address});
  return true;
}

bool gate_line(const std::string& rest) {
  std::vector<std::string> w = split_words(rest);
  if (w.empty()) return fail("gate NAME COND");
  if (g_tab.gates.size() >= static_cast<size_t>(kMaxGates)) return fail("too many gates (at most %d)", kMaxGates);
  Gate gt;
  gt.name = w[0];
  Ctx cx;
  // With nothing after the name the condition is empty, and such a gate is true.
  if (!compile_cond(rest.substr(rest.find(w[0]) + w[0].size()), cx, &gt.cond)) return false;
  g_tab.gates.push_back(gt);
  return true;
}

bool keyword_line(const std::string& line, bool* is_keyword) {
  static const struct {
    const char* word;
    bool (*parse)(const std::string& rest);
  } kWords[] = {{"area", area_line},   {"gate", gate_line},   {"pool", pool_line},
                {"member", member_line}, {"alias", alias_line}, {"heap", heap_line}};
  *is_keyword = false;
  for (const auto& k : kWords) {
    size_t n = std::strlen(k.word);
    // A keyword counts only when a blank or tab follows, so a path such as "pool_x.y" or "area[0]"
    // is still read as an item.
    if (line.compare(0, n, k.word) || line.size() <= n || (line[n] != ' ' && line[n] != '\t')) continue;
    *is_keyword = true;
    // The area being collected is compiled before the new keyword takes effect. It therefore sees
    // only the pools, gates and member rules declared above it.
    return close_area() && k.parse(trim(line.substr(n)));
  }
  return true;
}

}  // namespace

// Reads the file line by line, collecting item lines under their area, and returns true only when
// the whole file compiled. A file that cannot be opened returns false with *opened false and
// *error untouched; any other failure fills *error. After a failure g_tab holds a partial result
// and must not be walked.
bool compile_fields(const char* path, bool* opened, std::string* error) {
  g_tab = Tables{};
  // Reserved up to their caps, so that growing never copies hundreds of thousands of fields;
  // pages that are never written cost nothing.
  g_tab.leaves.reserve(kMaxLeaves);
  g_tab.names.reserve(kMaxNames);
  g_tab.terms.reserve(64);
  g_tab.items.reserve(64);
  g_tab.areas.reserve(64);
  g_rule_index.clear();
  g_member_rule.clear();
  g_member_switch.clear();
  g_union_text = kNoName;
  g_area = PendingArea{};
  g_line = 0;
  std::FILE* f = std::fopen(path, "rb");
  *opened = f != nullptr;
  if (!f) return false;
  char buf[4096];
  bool ok = true;
  while (ok && std::fgets(buf, sizeof buf, f)) {
    ++g_line;
    size_t n = std::strlen(buf);
    // A full buffer without a newline means fgets stopped inside a line. Without this test the
    // rest would be read as a line of its own and upset the numbering.
    bool cut = n == sizeof buf - 1 && buf[n - 1] != '\n';
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) --n;
    if (cut || n > kLineMax) {
      ok = fail("longer than %zu characters", kLineMax);
      break;
    }
    std::string line(buf, n);
    size_t hash = line.find('#');
    // "#" starts a comment anywhere in a line, so it cannot be part of a path or an option.
    if (hash != std::string::npos) line.resize(hash);
    line = trim(line);
    if (line.empty()) continue;
    bool is_keyword;
    ok = keyword_line(line, &is_keyword);
    if (!ok || is_keyword) continue;
    if (!g_area.open) {
      ok = fail("item before the first area");
    } else if (g_area.lines.size() < static_cast<size_t>(kMaxAreaLines)) {
      g_area.lines.push_back(line);
    }
  }
  std::fclose(f);
  // The last area has no keyword line after it that would close it.
  if (ok) ok = close_area();
  // These serve compilation only. The rules stay in g_tab.rules, where switches and actions have
  // already been worked into the leaves.
  g_rule_index.clear();
  g_member_rule.clear();
  g_member_switch.clear();
  g_area = PendingArea{};
  if (!ok) *error = g_err;
  return ok;
}

// Builds the printable name of a leaf from its node chain. Nodes link only from child to parent,
// so the pieces are collected from the leaf upwards and then written in reverse: "[2]", ".pos",
// "g_t" comes out as "g_t.pos[2]". A node of kNoName gives an empty name.
void leaf_name(uint32_t node, std::string* out) {
  out->clear();
  uint32_t chain[kMaxNameDepth];
  int n = 0;
  for (; node != kNoName && n < kMaxNameDepth; node = g_tab.names[node].parent) chain[n++] = g_tab.names[node].piece;
  while (n > 0) {
    uint32_t piece = chain[--n];
    // One word holds both the kind and the value: the NAME_KIND bits tell whether the rest is a
    // member index, an array index or a text offset.
    uint32_t v = piece & ~NAME_KIND;
    switch (piece & NAME_KIND) {
      case NAME_MEMBER: {
        const char* mn = nullptr;
        sbx_member(static_cast<int>(v), &mn, nullptr, nullptr);
        *out += '.';
        *out += mn ? mn : "?";
        break;
      }
      case NAME_INDEX: *out += "[" + std::to_string(v) + "]"; break;
      default: *out += g_tab.txt(v); break;
    }
  }
}

}  // namespace statehash
