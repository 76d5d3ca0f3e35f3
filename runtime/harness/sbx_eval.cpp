// The expression evaluator of sandbox events: C-like expressions over doubles whose names stand
// for host addresses of game variables, with loads, menu-object searches and a dry mode that
// checks a text without reading game memory.
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/harness/sbx.h"
#include "runtime/harness/sbx_engine.h"
#include "runtime/harness/sbx_names.h"

namespace {

// Largest literal a dry check accepts: anything above is taken for a raw address.
constexpr double kMaxLiteral = 0xFFFFF;
// Longest span between the pool's bounds that the search accepts: 4096 objects, and the slack of
// one more object's bytes less one.
constexpr uintptr_t kMaxPoolSpan = 0x14013F;

bool g_engine = false;
uintptr_t g_topp = 0, g_endp = 0;  // host addresses of MenuObjTopp and MenuObjEndp

char g_result[900];
char g_raw[200];
char g_lookup[500];
char g_depth[100];

struct Ex {
  const char* p;
  const char* error;
  int dry;
  int in_obj;
  int unresolved;
  int ovl;
  int depth;
};

double expr(Ex* e);

bool blank(char c) { return c == ' ' || c == '\t'; }
void skip(Ex* e) {
  while (blank(*e->p)) ++e->p;
}
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Integer operations work on the operands truncated toward zero; out-of-range values saturate
// instead of being undefined.
int64_t to_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

void set_error(Ex* e, const char* text) {
  if (!e->error) e->error = text;
}

// Lookup and walk texts live in the name tables' buffer, which the next lookup overwrites.
void copy_error(Ex* e, const char* text) {
  if (e->error) return;
  if (text == g_lookup) {  // an index's error, copied already
    e->error = g_lookup;
    return;
  }
  std::snprintf(g_lookup, sizeof g_lookup, "%s", text ? text : "lookup failed");
  e->error = g_lookup;
}

bool enter(Ex* e) {
  if (++e->depth <= SBX_EVAL_MAX_DEPTH) return true;
  std::snprintf(g_depth, sizeof g_depth, "expression nested deeper than %d levels", SBX_EVAL_MAX_DEPTH);
  set_error(e, g_depth);
  return false;
}

void merge_ovl(Ex* e, int o) {
  if (o == 0 || e->ovl == o) return;
  e->ovl = e->ovl == 0 ? o : -1;
}

// One index of a field path, evaluated in its own state and merged back into the outer one.
int walk_index(const char** cursor, int64_t* value, const char** error, void* user) {
  Ex* outer = static_cast<Ex*>(user);
  Ex in{*cursor, nullptr, outer->dry, 0, 0, 0, outer->depth};
  double v = 0;
  if (enter(&in)) v = expr(&in);
  skip(&in);
  *cursor = in.p;
  merge_ovl(outer, in.ovl);
  if (in.error) {
    *error = in.error;
    return 0;
  }
  *value = to_i64(v);
  return 1;
}

// The field path after a symbol that is not here: read over, its indices still checked.
void skip_path(Ex* e) {
  for (;;) {
    const char* c = e->p;
    if (c[0] == '.' && ident_start(c[1])) {
      e->p = c + 1;
      while (ident_char(*e->p)) ++e->p;
    } else if (c[0] == '[') {
      const char* cursor = c + 1;
      int64_t v;
      const char* err = nullptr;
      if (!walk_index(&cursor, &v, &err, e)) {
        copy_error(e, err);
        return;
      }
      if (*cursor != ']') {
        set_error(e, "missing ]");
        return;
      }
      e->p = cursor + 1;
    } else {
      return;
    }
  }
}

// A looked-up symbol and the field path after it: its host address.
double symbol(Ex* e, int ok, uintptr_t address, const char* type, const char* error) {
  if (!ok) {
    if (e->in_obj && sbx_absent) {
      e->unresolved = 1;
      if (e->dry) sbx_log("script: note: %s - obj() / scene() of it is 0 here", error);
      skip_path(e);
      return 0;
    }
    copy_error(e, error);
    return 0;
  }
  merge_ovl(e, sbx_last_ovl);
  const char* walk_error = nullptr;
  if (!sbx_walk(&e->p, &address, &type, &walk_error, walk_index, e)) {
    copy_error(e, walk_error);
    return 0;
  }
  return static_cast<double>(address);
}

uint32_t read_u32(const SbxBackend* b, uintptr_t a, bool* ok) {
  uint32_t v = 0;
  const void* p = b->ptr ? b->ptr(a, 4) : nullptr;
  *ok = p != nullptr;
  if (p) std::memcpy(&v, p, 4);
  return v;
}

// The first live object of the menu pool whose play function (obj) or wrapped play function
// (scene) is f: the object, or for scene the object it wraps.
double find_mobj(uint32_t f, bool scene) {
  const SbxBackend* b = sbx_backend();
  if (!b || !g_engine || f == 0 || !b->overlay || b->overlay() != 2) return 0;
  bool ok1, ok2;
  uintptr_t start = read_u32(b, g_topp, &ok1), end = read_u32(b, g_endp, &ok2);
  if (!ok1 || !ok2 || start == 0 || end < start || end - start > kMaxPoolSpan) return 0;
  if (!b->ptr || !b->ptr(start, SBX_MOBJ_SIZE)) return 0;
  for (uintptr_t o = start; o + SBX_MOBJ_SIZE <= end; o += SBX_MOBJ_SIZE) {
    const uint8_t* m = static_cast<const uint8_t*>(b->ptr(o, SBX_MOBJ_SIZE));
    if (!m) return 0;
    if ((m[0] & 3) != 1) continue;
    uint32_t play, wrapped;
    std::memcpy(&play, m + (scene ? 32 : 4), 4);
    if (play != f) continue;
    if (!scene) return static_cast<double>(o);
    std::memcpy(&wrapped, m + 28, 4);
    if (wrapped && b->ptr(wrapped, 4)) return static_cast<double>(wrapped);
  }
  return 0;
}

double load(Ex* e, const char* type, double arg) {
  if (e->dry) return 0;
  const SbxBackend* b = sbx_backend();
  const uint8_t* p = b && b->ptr ? static_cast<const uint8_t*>(b->ptr(sbx_address_of(arg), 4)) : nullptr;
  if (!p) return 0;
  uint8_t u8v;
  uint16_t u16v;
  uint32_t u32v;
  std::memcpy(&u8v, p, 1);
  std::memcpy(&u16v, p, 2);
  std::memcpy(&u32v, p, 4);
  switch (type[0] == 'f' ? 'f' : type[1]) {
    case '8':
      return type[0] == 's' ? static_cast<double>(static_cast<int8_t>(u8v)) : u8v;
    case '1':
      return type[0] == 's' ? static_cast<double>(static_cast<int16_t>(u16v)) : u16v;
    case 'f': {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    default:
      return type[0] == 's' ? static_cast<double>(static_cast<int32_t>(u32v)) : u32v;
  }
}

// "(" expression ")" after a word of the language; the argument's value.
bool argument(Ex* e, const char* no_paren, double* v) {
  skip(e);
  if (*e->p != '(') {
    set_error(e, no_paren);
    return false;
  }
  ++e->p;
  *v = expr(e);
  skip(e);
  if (*e->p != ')') {
    set_error(e, "missing )");
    return false;
  }
  ++e->p;
  return true;
}

__attribute__((noinline)) double number(Ex* e) {
  const char* start = e->p;
  char* end;
  unsigned long long v = std::strtoull(start, &end, 0);
  e->p = end;
  double d = static_cast<double>(v);
  if (e->dry && d > kMaxLiteral) {
    std::snprintf(g_raw, sizeof g_raw, "raw address literal %.*s (use a symbol name, FILE:NAME or @0x..)",
                  static_cast<int>(end - start), start);
    set_error(e, g_raw);
  }
  return d;
}

// Nested text recurses through every precedence level: the paths that need buffers or outputs
// live in their own frames so that each level of nesting costs little stack.
__attribute__((noinline)) double console_address(Ex* e) {
  const char* c = e->p;
  if (!std::isdigit(static_cast<unsigned char>(c[1]))) {
    set_error(e, "@ needs a PS2 address");
    return 0;
  }
  char* end;
  unsigned long long ps2 = std::strtoull(c + 1, &end, 0);
  e->p = end;
  uintptr_t a = 0;
  const char* type = nullptr;
  const char* err = nullptr;
  int ok = sbx_lookup_ps2(static_cast<uint32_t>(ps2), &a, &type, &err);
  return symbol(e, ok, a, type, err);
}

__attribute__((noinline)) double named(Ex* e) {
  const char* c = e->p;
  int q = sbx_qualifier_length(c);
  const char* name = q ? c + q + 1 : c;
  size_t n = 0;
  while (n < 255 && ident_char(name[n])) ++n;
  // Only read before anything nested is parsed, so one buffer serves every level.
  static char word[256];
  std::memcpy(word, name, n);
  word[n] = 0;
  e->p = name + n;
  if (!q) {
    static const char* const kLoads[] = {"u8", "u16", "u32", "s8", "s16", "s32", "f32"};
    for (const char* l : kLoads) {
      if (std::strcmp(word, l) != 0) continue;
      if (!enter(e)) return 0;
      int saved = e->in_obj;
      e->in_obj = 0;
      double arg = 0;
      bool ok = argument(e, "load needs ( )", &arg);
      e->in_obj = saved;
      --e->depth;
      return ok ? load(e, l, arg) : 0;
    }
    bool is_obj = !std::strcmp(word, "obj"), is_scene = !std::strcmp(word, "scene");
    if (is_obj || is_scene) {
      if (!enter(e)) return 0;
      int saved_in = e->in_obj, saved_unresolved = e->unresolved;
      e->in_obj = 1;
      e->unresolved = 0;
      double arg = 0;
      bool ok = argument(e, "obj / scene need ( )", &arg);
      bool unresolved = e->unresolved != 0;
      e->in_obj = saved_in;
      e->unresolved = saved_unresolved;
      --e->depth;
      if (!ok || e->dry || unresolved || e->error) return 0;
      return find_mobj(static_cast<uint32_t>(to_i64(arg)), is_scene);
    }
    if (!std::strcmp(word, "vb") || !std::strcmp(word, "ovl")) {
      const SbxBackend* b = sbx_backend();
      if (e->dry || !b) return 0;
      if (word[0] == 'v') return b->vblank ? b->vblank() : 0;
      return b->overlay ? b->overlay() : 0;
    }
  }
  uintptr_t a = 0;
  const char* type = nullptr;
  const char* err = nullptr;
  int ok = sbx_lookup(q ? c : nullptr, q, word, &a, &type, &err);
  return symbol(e, ok, a, type, err);
}

double primary(Ex* e) {
  skip(e);
  if (e->error) return 0;
  const char c = *e->p;
  if (c == '(') {
    if (!enter(e)) return 0;
    ++e->p;
    double v = expr(e);
    skip(e);
    if (*e->p != ')') {
      set_error(e, "missing )");
      return 0;
    }
    ++e->p;
    --e->depth;
    return v;
  }
  if (c == '@') return console_address(e);
  if (std::isdigit(static_cast<unsigned char>(c))) return number(e);
  if (!ident_start(c)) {
    set_error(e, "bad expression");
    return 0;
  }
  return named(e);
}

double unary(Ex* e) {
  skip(e);
  char c = *e->p;
  if (c != '!' && c != '~' && c != '-') return primary(e);
  // "!=" is never a unary "!" (and leaves a bad expression to the primary).
  if (c == '!' && e->p[1] == '=') return primary(e);
  if (!enter(e)) return 0;
  ++e->p;
  double v = unary(e);
  --e->depth;
  if (c == '!') return v == 0 ? 1 : 0;
  if (c == '~') return static_cast<double>(static_cast<uint32_t>(~static_cast<uint64_t>(to_i64(v))));
  return -v;
}

// Binary operators by precedence, lowest first (1 "||" ... 10 "*"); two-character ones are tried
// first, and a one-character one of < > & | = ! is never taken when one of < > & | = follows it,
// so that "&&", "<<", "<=" and the like are never split.
struct BinOp {
  const char* text;
  int prec;
};
constexpr BinOp kOps[] = {{"||", 1}, {"&&", 2}, {"==", 6}, {"!=", 6}, {"<=", 7}, {">=", 7}, {"<<", 8},
                          {">>", 8}, {"|", 3},  {"^", 4},  {"&", 5},  {"<", 7},  {">", 7},  {"+", 9},
                          {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};

const BinOp* peek_op(Ex* e) {
  skip(e);
  const char* p = e->p;
  for (const BinOp& op : kOps) {
    size_t n = op.text[1] ? 2 : 1;
    if (std::strncmp(p, op.text, n) != 0) continue;
    if (n == 1 && std::strchr("<>&|=!", p[0]) && p[1] && std::strchr("<>&|=", p[1])) return nullptr;
    return &op;
  }
  return nullptr;
}

double apply(const char* op, double a, double b) {
  switch (op[0]) {
    case '|':
      return op[1] ? (a != 0 || b != 0) : static_cast<double>(to_i64(a) | to_i64(b));
    case '&':
      return op[1] ? (a != 0 && b != 0) : static_cast<double>(to_i64(a) & to_i64(b));
    case '^':
      return static_cast<double>(to_i64(a) ^ to_i64(b));
    case '=':
      return a == b;
    case '!':
      return a != b;
    case '<':
      if (op[1] == '<') return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(to_i64(a)) << (to_i64(b) & 63)));
      return op[1] ? a <= b : a < b;
    case '>':
      if (op[1] == '>') return static_cast<double>(to_i64(a) >> (to_i64(b) & 63));
      return op[1] ? a >= b : a > b;
    case '+':
      return a + b;
    case '-':
      return a - b;
    case '*':
      return a * b;
    case '/':
      return b == 0 ? 0 : a / b;
    default: {  // %
      int64_t x = to_i64(a), y = to_i64(b);
      // INT64_MIN % -1 overflows in the machine instruction; its remainder is 0.
      return y == 0 || y == -1 ? 0 : static_cast<double>(x % y);
    }
  }
}

// Operators of precedence min_prec and above, left-associative. One function for all levels keeps
// each level of nesting to a few frames. Both sides of && and || are always evaluated.
double binary(Ex* e, int min_prec) {
  double v = unary(e);
  while (const BinOp* op = peek_op(e)) {
    if (op->prec < min_prec) break;
    e->p += op->text[1] ? 2 : 1;
    double r = binary(e, op->prec + 1);
    v = apply(op->text, v, r);
  }
  return v;
}

double expr(Ex* e) { return binary(e, 1); }

}  // namespace

uintptr_t sbx_address_of(double value) { return static_cast<uintptr_t>(to_i64(value)); }

int sbx_eval(const char* text, int dry, double* value, const char** error, int* overlay) {
  Ex e{text ? text : "", nullptr, dry ? 1 : 0, 0, 0, 0, 0};
  double v = expr(&e);
  skip(&e);
  if (!e.error && *e.p) e.error = "junk after expression";
  if (overlay) *overlay = e.ovl;  // reported after a failure too: the symbols met so far
  if (e.error) {
    std::snprintf(g_result, sizeof g_result, "%s in \"%s\"", e.error, text ? text : "");
    if (error) *error = g_result;
    return 0;
  }
  if (value) *value = v;
  return 1;
}

int sbx_engine_init(const char** error) {
  if (g_engine) return 1;
  static char text[600];
  const SbxBackend* b = sbx_backend();
  if (!b) {
    if (error) *error = "no sandbox backend";
    return 0;
  }
  const char* err = nullptr;
  bool ok = sbx_names_load(b, &err) && sbx_lookup(nullptr, 0, "MenuObjTopp", &g_topp, nullptr, &err) &&
            sbx_lookup(nullptr, 0, "MenuObjEndp", &g_endp, nullptr, &err);
  if (!ok) {
    std::snprintf(text, sizeof text, "%s", err ? err : "name tables refused");
    if (error) *error = text;
    return 0;
  }
  uint32_t size = 0;
  if (sbx_agg("stMobj", nullptr, nullptr, &size, nullptr) && size != 0 && size != SBX_MOBJ_SIZE)
    sbx_log("script: stMobj is 0x%x bytes in the type table, the engine assumes 0x%x", size, SBX_MOBJ_SIZE);
  g_engine = true;
  return 1;
}

void sbx_eval_reset() {
  g_engine = false;
  g_topp = g_endp = 0;
}
