// The compiled form of the state-hash fields file, shared by its compiler (statehash_fields.cpp)
// and the per-vblank hash (statehash.cpp). Flat tables indexed by position; texts live in one pool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "runtime/plat/lowmem.h"

struct SbxBackend;

namespace statehash {

// Caps of the compiled tables: ranges, repetitions and type expansion can turn a few lines into
// millions of entries, and a file that asks for more is refused instead of exhausting memory.
constexpr int kMaxAreas = 65536;
constexpr int kMaxItems = 1 << 20;
constexpr int kMaxLeaves = 1 << 20;
constexpr int kMaxTerms = 1 << 20;
constexpr int kMaxPools = 4096;
constexpr int kMaxGates = 4096;
constexpr int kMaxAliases = 65536;
constexpr int kMaxRules = 65536;
constexpr size_t kMaxText = 64u << 20;   // leaf names and other texts, in bytes
constexpr int kMaxSteps = 6;             // pointer steps of one item
constexpr int kMaxHeaps = 8;
constexpr uint32_t kMaxPoolCount = 1048576;

enum LeafKind : uint8_t {
  LK_SIGNED, LK_UNSIGNED, LK_F32, LK_F64, LK_RAW, LK_BITS, LK_PTR, LK_OV, LK_WORDS, LK_WORD,
  LK_SWITCH,  // a member whose type is picked by a field beside it (see Switch)
};

struct Leaf {
  uint32_t offset;  // from the item's resolved address
  uint16_t size;
  uint8_t kind, shift, width;
  uint16_t sw;    // LK_SWITCH: its entry in Tables::switches
  uint32_t name;  // its last name node
};
static_assert(sizeof(Leaf) == 16);

// A member hashed as one of several types, chosen at hash time by the value of an integer field
// of the same record (a "member S.M by FIELD V=TYPE .." line). The variants' leaves lie in
// Tables::alt_leaves with offsets from the member's start; their names start with "(TYPE)".
struct Variant {
  int64_t value = 0;
  int first_leaf = 0, leaf_count = 0;
};
struct Switch {
  int32_t disc_off = 0;  // the field's offset from the member's start
  uint8_t disc_size = 0;
  bool disc_signed = false;
  int first_variant = 0, variant_count = 0;  // the cases in line order, then the default
};
constexpr int kMaxSwitches = 65535;

// A field's name is a chain of pieces from its item's path down: a struct member (".member"),
// an array index ("[i]") or a text ("(union)", the item's path). Kept as nodes rather than texts,
// for the hundreds of thousands of fields that whole records expand into.
struct NameNode {
  uint32_t parent;  // kNoName at the top
  uint32_t piece;   // kind (NAME_*) in the top two bits, then a member index, array index or text
};
constexpr uint32_t kNoName = UINT32_MAX;
constexpr uint32_t NAME_MEMBER = 0u << 30, NAME_INDEX = 1u << 30, NAME_TEXT = 2u << 30, NAME_KIND = 3u << 30;
constexpr int kMaxNames = 4 * kMaxLeaves;
constexpr int kMaxNameDepth = 64;

enum OpndKind : uint8_t { OP_CONST, OP_OV, OP_ITEM, OP_GATE };
struct Opnd {
  uint8_t kind = OP_CONST;
  int64_t value = 0;
  int index = 0;  // item or gate
};

enum TermOp : uint8_t { T_LONE, T_EQ, T_NE, T_LT, T_LE, T_GT, T_GE };
struct Term {
  Opnd a, b;
  uint8_t op = T_LONE;
};

struct Cond {
  int first = 0, count = 0;
};

struct Item {
  uintptr_t base = 0;  // host address, or the offset inside the pool element when relative
  int nsteps = 0;
  uint32_t step_off[kMaxSteps] = {};   // added after each pointer step
  uint8_t step_size[kMaxSteps] = {};   // 4, or 8 for a host pointer (p8)
  int first_leaf = 0, leaf_count = 0;
  uint32_t text = 0;
  bool rel = false, full = false, cond_only = false, bounded = false, info = false;
  uint64_t array_len = 0;
  Opnd count, start;
  bool has_start = false;
  Cond when;
};

struct Pool {
  uint32_t name = 0;
  std::string elem_type;
  int path_item = 0;
  bool pointer = false, unordered = false, has_n = false;
  uint8_t ptr_size = 4;
  Cond cond;
  uint64_t stride = 0, array_len = 0;
  Opnd count;
  // per vblank
  uintptr_t base = 0;
  uint32_t n = 0;
  bool on = false;
};

struct Area {
  uint32_t name = 0;
  Cond cond;
  int first_item = 0, item_count = 0;
  int pool = -1;
  int64_t from = 0;
  Cond live;
  bool ordered = false;
  // per vblank
  uint64_t main = 0, full = 0;
  uint32_t n = 0;
  bool on = false;
};

struct Gate {
  std::string name;
  Cond cond;
};

struct Alias {
  std::string table, name;
  int k = 0;
  bool resolved = false;
  uint64_t value = 0;
};

enum RuleAction { RULE_KEEP = 0, RULE_SKIP = 1, RULE_PTR = 2, RULE_WORDS = 3, RULE_BY = 4, RULE_N = 100 };
struct MemberRule {
  std::string st, member;
  int action;
  // RULE_BY: the field that picks the type, the types by value, and the type of any other value
  // (empty: the member's own).
  std::string field;
  std::vector<std::pair<int64_t, std::string>> cases;
  std::string other;
};

struct Heap {
  std::string name;     // as the symbol table names it; empty for a console address
  uintptr_t address;
};

// The allocator of the two largest tables: whole records expand into hundreds of thousands of
// fields, and their pages are better faulted in as huge pages.
template <class T>
struct BigAlloc {
  using value_type = T;
  BigAlloc() = default;
  template <class U>
  BigAlloc(const BigAlloc<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = plat_big_alloc(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) { plat_big_free(p, n * sizeof(T)); }
  friend bool operator==(const BigAlloc&, const BigAlloc&) { return true; }
};

struct Tables {
  std::string text;  // zero-terminated texts
  std::vector<Leaf, BigAlloc<Leaf>> leaves;
  std::vector<NameNode, BigAlloc<NameNode>> names;
  std::vector<Term> terms;
  std::vector<Item> items;
  std::vector<Pool> pools;
  std::vector<Area> areas;
  std::vector<Gate> gates;
  std::vector<Alias> aliases;
  std::vector<MemberRule> rules;
  std::vector<Switch> switches;
  std::vector<Variant> variants;
  std::vector<Leaf> alt_leaves;
  std::vector<Heap> heaps;
  const char* txt(uint32_t off) const { return text.data() + off; }
};

// The compiled file. Loading fills it; a failed load leaves it in any state (it is not used).
extern Tables g_tab;

// Compiles the fields file at path with the name tables already loaded; false with *error (the
// line's message, without the path) on the first fault. `opened` tells whether the file opened.
bool compile_fields(const char* path, bool* opened, std::string* error);

// The name of a field from its name node (empty for kNoName): the item's path and the members
// and indices below it.
void leaf_name(uint32_t node, std::string* out);

}  // namespace statehash
