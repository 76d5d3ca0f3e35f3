// Sandbox replay events: the "#yrbo-sbx" header and its checks, pokes and freezes of named game
// variables at given vblanks, the first-vblank card check, recording a version-3 file, and the
// run's failure code.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <utility>
#include <vector>

#include "runtime/disc/sha1.h"
#include "runtime/harness/sbx.h"
#include "runtime/harness/sbx_engine.h"
#include "runtime/harness/sbx_names.h"
#include "runtime/input/replay.h"
#include "runtime/memcard/ps2mc.h"
#include "runtime/plat/fs.h"

namespace {

// The refusal text in sbx_ev_do spells this number out, so the two change together.
constexpr int kMaxFreezes = 64;
constexpr size_t kMaxExpr = 1199;
constexpr int kCardDepth = 7;     // folders below this depth are listed, not entered
constexpr size_t kBlock = 16384;  // card files are hashed in blocks of this size
constexpr int kMaxPathDepth = 32;  // nesting of types the pointer check follows

// A value held in place: sbx_vblank evaluates expr afresh and writes value again at each vblank,
// so the place follows whatever the loads in the expression give at that moment.
struct Freeze {
  int id;
  char type[8];
  std::string expr;
  uint64_t value;
  // Set when a write fails and cleared by the next one that succeeds, so a long stretch of
  // failures logs a single line.
  bool skipped;
};

// State of one run. sbx_events_reset replaces it whole, so a new field needs a default here. rec
// is borrowed from the caller of sbx_rec_start and is not closed here.
struct Run {
  bool active = false, replay = false;
  // A card of "-" means none was named, and no comparison is made when recording. card_sha1 holds
  // the digest the header demands in a replay, otherwise the one measured at the first vblank.
  char script[200] = "", card[100] = "-", card_sha1[41] = "";
  std::vector<std::pair<std::string, std::string>> lines;
  std::FILE* rec = nullptr;
  std::string settings;
  // rec_pending delays the recorded header until the first vblank, because the card digest it
  // carries is measured there.
  bool has_settings = false, rec_pending = false;
  bool begun = false;
  int failed = 0;
  int next_event = 0;
  std::vector<Freeze> freezes;
};
Run g;

// One buffer for every message: a text from msg() lasts until the next msg() call, and must not be
// passed back to msg() as an argument.
char g_msg[900];

const char* msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* msg(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(g_msg, sizeof g_msg, format, ap);
  va_end(ap);
  return g_msg;
}

int fail(const char** message, const char* text) {
  if (message) *message = text;
  return 0;
}

bool blank(char c) { return c == ' ' || c == '\t'; }
const char* skip_blanks(const char* p) {
  while (blank(*p)) ++p;
  return p;
}

// A decimal integer of at least 1 that fits an int: its value, else 0. *end is past its digits.
int positive_id(const char* p, const char** end) {
  // Wider than int, so that the loop can step past 0x7FFFFFFF once without overflow and then stop.
  // "12 u8" gives 12 with *end at the blank; "2147483648" gives 0.
  long long v = 0;
  const char* q = p;
  while (std::isdigit(static_cast<unsigned char>(*q)) && v <= 0x7FFFFFFF) v = v * 10 + (*q++ - '0');
  *end = q;
  return q == p || v < 1 || v > 0x7FFFFFFF || std::isdigit(static_cast<unsigned char>(*q)) ? 0 : static_cast<int>(v);
}

// "0x" and hexadecimal digits to the end, at most 64 bits of value.
bool value_bits(const char* w, uint64_t* out) {
  if (w[0] != '0' || w[1] != 'x' || !w[2]) return false;
  uint64_t v = 0;
  for (const char* p = w + 2; *p; ++p) {
    int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
            : std::isxdigit(static_cast<unsigned char>(*p)) ? std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10
                                                             : -1;
    // The test comes before the shift: a value already in the top four bits would be pushed out by
    // another digit. Sixteen F digits pass, a seventeenth is refused, and leading zeros cost
    // nothing.
    if (d < 0 || v >> 60) return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

// Whether bytes [lo, hi) of a value of type t touch a pointer, or a layout the table does not know
// (which might hold one).
bool touches_pointer(const char* t, uint64_t lo, uint64_t hi, int depth) {
  // Doubt counts as a pointer: a missing type or nesting that is too deep answers true, which
  // makes write_place refuse. The depth limit also ends a type that contains itself.
  if (!t || !t[0] || depth > kMaxPathDepth) return true;
  static const char* const kPlain[] = {"s8", "u8", "s16", "u16", "s32", "u32", "s64", "u64", "f32", "f64", "u128"};
  for (const char* s : kPlain)
    if (!std::strcmp(t, s)) return false;
  if (!std::strncmp(t, "bf:", 3) || !std::strncmp(t, "e:", 2)) return false;
  // An array is "a", the count, ":" and the element type. Only the elements that the range
  // overlaps are checked, each with the range made relative to its own start.
  if (t[0] == 'a' && std::isdigit(static_cast<unsigned char>(t[1]))) {
    char* end;
    unsigned long long count = std::strtoull(t + 1, &end, 10);
    if (*end != ':') return true;
    const char* elem = end + 1;
    uint64_t es = sbx_type_size(elem);
    // An element of unknown size cannot be located, and the division below needs a size other than
    // zero.
    if (es == 0) return true;
    for (uint64_t i = lo / es; i < count && i * es < hi; ++i) {
      uint64_t base = i * es;
      // With 4-byte elements and the range [6, 10), element 1 starts at 4 and is checked over [2,
      // 4), then element 2 starts at 8 and is checked over [0, 2). The loop condition keeps base
      // below hi, so hi - base cannot wrap.
      uint64_t a = lo > base ? lo - base : 0, b = hi - base < es ? hi - base : es;
      if (touches_pointer(elem, a, b, depth + 1)) return true;
    }
    return false;
  }
  if (!std::strncmp(t, "s:", 2)) {
    int first = 0, count = 0, is_enum = 0;
    if (!sbx_agg(t + 2, &first, &count, nullptr, &is_enum) || is_enum) return true;
    for (int i = 0; i < count; ++i) {
      const char* mt = nullptr;
      uint32_t off = 0;
      sbx_member(first + i, nullptr, &off, &mt);
      uint64_t ms = 0;
      // A bit-field has no size of its own here; the type after its last colon gives the bytes it
      // occupies.
      if (mt && !std::strncmp(mt, "bf:", 3)) {
        const char* unit = std::strrchr(mt, ':');
        ms = unit ? sbx_type_size(unit + 1) : 0;
      } else {
        ms = sbx_type_size(mt);
      }
      // For a known size this is the usual overlap test. The range [4, 8) meets a 4-byte member at
      // offset 2, since 2 < 8 and 6 > 4, and the member is then checked over its own bytes [2, 4).
      if (ms == 0 ? (off >= lo && off < hi) : (off < hi && off + ms > lo)) {
        if (ms == 0 || touches_pointer(mt, lo > off ? lo - off : 0, hi - off < ms ? hi - off : ms, depth + 1))
          return true;
      }
    }
    // Bytes that meet no member, such as padding, hold no pointer.
    return false;
  }
  return true;  // p, p8, f, x<N>, "-": pointers and layouts not known
}

bool game_source(const char* file) {
  return file && (!std::strncmp(file, "src/", 4) || !std::strncmp(file, "lib/", 4));
}

// Evaluates expr and writes the low size bytes of value at the place it names.
int write_place(const char* expr, const char* type, uint64_t value, uintptr_t* at, const char** message) {
  // All checks run before the single memcpy at the end, so a refused write leaves memory
  // untouched. Pokes and freezes both come through here.
  double v = 0;
  int ovl = 0;
  const char* err = nullptr;
  if (!sbx_eval(expr, 0, &v, &err, &ovl)) return fail(message, err);
  const SbxBackend* b = sbx_backend();
  if (ovl == -1) return fail(message, msg("%s names symbols of both overlays", expr));
  // An overlay of 0 means the expression named no overlay symbol, so it may be written whichever
  // overlay is loaded.
  if ((ovl == 1 || ovl == 2) && (!b || !b->overlay || b->overlay() != ovl))
    return fail(message, msg("%s is in %s, which is not loaded now", expr, ovl == 2 ? "OLMENU" : "OLSORTIE"));
  uintptr_t address = sbx_address_of(v);
  unsigned size = static_cast<unsigned>(sbx_scalar_size(type));
  // The type was checked by sbx_ev_do, so size is 1, 2, 4 or 8 here, and the whole span must be
  // writable, not just its first byte.
  void* p = b && b->wptr ? b->wptr(address, size) : nullptr;
  if (!p) return fail(message, msg("%s = 0x%" PRIxPTR ": %u bytes not writable in this build", expr, address, size));
  // Only the game's own variables are written, never over a pointer: a replay must not be able to
  // redirect code or rewrite the host's state.
  const char* file = nullptr;
  const char* row_type = nullptr;
  uintptr_t start = 0;
  if (!sbx_data_row(address, size, nullptr, &file, &row_type, &start) || !game_source(file))
    return fail(message, msg("%s = 0x%" PRIxPTR ": %u bytes not inside one game variable of src/ or lib/", expr,
                             address, size));
  // The type describes the variable from its start, so the range is made relative to it: a 4-byte
  // write at 0x1008 in a variable starting at 0x1000 checks bytes [8, 12).
  if (touches_pointer(row_type, address - start, address - start + size, 0))
    return fail(message, msg("%s = 0x%" PRIxPTR ": %u bytes over a pointer (or a layout not known)", expr, address,
                             size));
  // Bits above the type's size are dropped: 0x1FF poked as u8 stores 0xFF.
  std::memcpy(p, &value, size);  // little-endian: the low bytes first
  if (at) *at = address;
  return 1;
}

// The pointer leads into the vector, so adding or erasing a freeze may invalidate it.
Freeze* find_freeze(int id) {
  for (Freeze& f : g.freezes)
    if (f.id == id) return &f;
  return nullptr;
}

// The terminating zero is not hashed, so callers add their own separators.
void sha1_text(Sha1* c, const char* s) { sha1_update(c, s, std::strlen(s)); }

// Hashes the same "key value" text that begin_run writes after "#sbx-line ", with a newline after
// each. Lines read back by collect_lines therefore give the digest of the recording, even if a key
// held a blank and is split elsewhere.
void lines_sha1(char hex[41]) {
  Sha1 c;
  sha1_init(&c);
  for (const auto& [key, value] : g.lines) {
    sha1_text(&c, key.c_str());
    if (!value.empty()) {
      sha1_text(&c, " ");
      sha1_text(&c, value.c_str());
    }
    sha1_text(&c, "\n");
  }
  uint8_t d[20];
  sha1_final(&c, d);
  sha1_hex(d, hex);
}

// Links and special files are hashed as files that cannot be opened: never entered, never read.
void hash_folder(Sha1* c, const std::string& dir, const std::string& rel, int depth) {
  std::vector<PlatRawEntry> entries;
  // A folder that cannot be listed adds nothing beyond the "D" line its parent wrote. Entries are
  // hashed in the order the listing returns them, so that order is part of the digest.
  if (plat_dir_list_nofollow(dir.c_str(), depth == 0, &entries) != 0) return;
  for (const PlatRawEntry& e : entries) {
    // Only the path relative to the card enters the hash; full is used for access. The same card
    // kept in another folder gives the same digest.
    std::string path = rel.empty() ? e.name : rel + "/" + e.name;
    std::string full = dir + "/" + e.name;
    char line[64];
    if (e.kind == PlatEntryKind::dir) {
      sha1_text(c, "D ");
      sha1_text(c, path.c_str());
      sha1_text(c, "\n");
      // The card itself is depth 0, so folders found down to depth 7 are entered, and those found
      // at depth 8 add only their names.
      if (depth <= kCardDepth) hash_folder(c, full, path, depth + 1);
      continue;
    }
    std::FILE* f = e.kind == PlatEntryKind::file ? plat_fopen_regular(full.c_str()) : nullptr;
    sha1_text(c, "F ");
    sha1_text(c, path.c_str());
    std::snprintf(line, sizeof line, " %" PRIu64 "\n", f ? e.size : 0);
    sha1_text(c, line);
    if (!f) continue;
    // Static to keep 16 KiB out of each recursive frame. One buffer is enough because no recursion
    // happens while a file is being read.
    static char block[kBlock];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) sha1_update(c, block, n);
    std::fclose(f);
  }
}

// The first vblank of an active run: the card check and the recorded header. 0 with *message
// when the run's card is not the one it needs.
int begin_run(const char** message) {
  // A replay must match the digest in its header, while a script run is compared with the
  // reference card it names. The digest is taken before this vblank's events are applied.
  const char* dir = ps2mc_card_dir();
  char digest[41];
  sbx_card_sha1(dir, digest);
  int ok = 1;
  bool mismatch = false;
  if (g.replay) {
    // Case is ignored because the header's digest is text that may use capital hex digits.
    if (strcasecmp(digest, g.card_sha1) != 0) {
      mismatch = true;
      ok = fail(message, msg("the run's card (%s, sha1 %s) is not the replay's card %s (card_sha1 %s): start it with "
                             "that card",
                             dir && *dir ? dir : "-", digest, g.card, g.card_sha1));
    }
  } else {
    std::snprintf(g.card_sha1, sizeof g.card_sha1, "%s", digest);
    if (std::strcmp(g.card, "-") != 0) {
      char want[41];
      const char* ref = "empty";
      static char ref_dir[SBX_DIR_MAX + 160];
      if (!std::strcmp(g.card, "empty")) {
        // A null folder gives the digest of no input, which is also what a card folder with no
        // entries gives.
        sbx_card_sha1(nullptr, want);
      } else if (std::strchr(g.card, '/') || std::strchr(g.card, '\\') || std::strstr(g.card, "..")) {
        // The name becomes part of a path: it must stay a name.
        ok = fail(message, msg("card %s: not a card name (a separator or \"..\")", g.card));
      } else {
        const SbxBackend* b = sbx_backend();
        const char* base = b && b->build_dir[0] ? b->build_dir : ".";
        // A card named "a" is compared with the folder "a_card_orig" under the build folder. The
        // buffer is static because ref still points to it when the mismatch message is formatted.
        std::snprintf(ref_dir, sizeof ref_dir, "%s/%s_card_orig", base, g.card);
        ref = ref_dir;
        if (!plat_is_dir(ref_dir))
          ok = fail(message, msg("card %s: no reference card %s", g.card, ref_dir));
        else
          sbx_card_sha1(ref_dir, want);
      }
      // The ok test must come first: want is not filled when the name or the reference folder was
      // refused.
      if (ok && std::strcmp(digest, want) != 0) {
        mismatch = true;
        ok = fail(message, msg("card %s: the run's card (sha1 %s) is not %s (sha1 %s): start the run with that card "
                               "(scriptrun -Card %s)",
                               g.card, digest, ref, want, g.card));
      }
    }
  }
  sbx_log("sandbox: card %s sha1 %s%s", g.card, digest, mismatch ? " (MISMATCH)" : "");
  // The header is written even when the card check failed. It must follow the branch above, which
  // fills card_sha1 for a new recording.
  if (g.rec_pending && g.rec) {
    g.rec_pending = false;
    int ee = 0, iop = 0;
    const SbxBackend* b = sbx_backend();
    if (b && b->get_pins) b->get_pins(&ee, &iop);
    char sha[41];
    lines_sha1(sha);
    replay_rec_header_v(g.rec, 3, g.has_settings ? g.settings.c_str() : nullptr);
    std::fprintf(g.rec, "#yrbo-sbx 1 script=%s sha1=%s card=%s card_sha1=%s ee_cpi=%d iop_cpi0=%d overlays=-\n",
                 g.script, sha, g.card, g.card_sha1, ee, iop);
    for (const auto& [key, value] : g.lines)
      std::fprintf(g.rec, "#sbx-line %s%s%s\n", key.c_str(), value.empty() ? "" : " ", value.c_str());
    std::fflush(g.rec);
  }
  return ok;
}

// The first failure decides the exit code, and an exit already requested is kept. A failure at
// vblank 120 with none requested sets the exit to 121.
void fail_run(uint32_t vb, uint32_t* exit_after, int code) {
  if (!g.failed) g.failed = code;
  if (exit_after && *exit_after == 0) *exit_after = vb + 1;
}

// Copies text into a fixed field, cut to its size.
template <size_t N>
void keep(char (&out)[N], const char* text, size_t n) {
  // One byte is reserved for the terminator. The text need not be terminated, as only n bytes are
  // read.
  if (n > N - 1) n = N - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// The header's fields.
struct Header {
  // Values left at their defaults mark missing fields: sbx_replay_load refuses an empty script or
  // a pin of -1, but accepts a missing card as "-".
  std::string script, sha1, card = "-", card_sha1, overlays;
  bool has_overlays = false;
  long long ee = -1, iop = -1;
};

// An integer of at least 0 (the pins), else -1.
long long cpi(const std::string& v) {
  // Nine digits at most, so the value fits the int that set_pins takes.
  if (v.empty() || v.size() > 9) return -1;
  for (char c : v)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  return std::atoll(v.c_str());
}

void parse_fields(const char* p, Header* h) {
  for (;;) {
    p = skip_blanks(p);
    if (!*p) return;
    const char* end = p;
    while (*end && !blank(*end)) ++end;
    std::string field(p, std::min<size_t>(static_cast<size_t>(end - p), 299));
    p = end;
    size_t eq = field.find('=');
    // A word without "=" is skipped silently. Only the first "=" splits, so a value may contain
    // more, and a repeated key keeps its last value.
    if (eq == std::string::npos) continue;
    std::string key = field.substr(0, eq), value = field.substr(eq + 1);
    if (key == "script")
      h->script = value;
    else if (key == "sha1")
      h->sha1 = value;
    else if (key == "card")
      h->card = value.empty() ? "-" : value;
    else if (key == "card_sha1")
      h->card_sha1 = value;
    else if (key == "ee_cpi")
      h->ee = cpi(value);
    else if (key == "iop_cpi0")
      h->iop = cpi(value);
    else if (key == "overlays")
      h->overlays = value, h->has_overlays = true;
    else
      sbx_log("sandbox: replay header key %s is unknown (ignored)", key.c_str());
  }
}

// Every "#sbx-line " of the replay file, in file order.
void collect_lines(const char* path) {
  g.lines.clear();
  // If the file cannot be opened the list stays empty; the caller then notices only through the
  // digest comparison.
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    // Cutting at a carriage return as well gives files with either line ending the same digest.
    line[std::strcspn(line, "\r\n")] = 0;
    if (std::strncmp(line, "#sbx-line ", 10) != 0) continue;
    const char* key = line + 10;
    const char* sp = std::strchr(key, ' ');
    if (sp)
      g.lines.emplace_back(std::string(key, static_cast<size_t>(sp - key)), std::string(sp + 1));
    else
      g.lines.emplace_back(std::string(key), std::string());
  }
  std::fclose(f);
}

}  // namespace

void sbx_card_sha1(const char* dir, char hex[41]) {
  Sha1 c;
  sha1_init(&c);
  if (dir && *dir) hash_folder(&c, dir, "", 0);
  uint8_t d[20];
  sha1_final(&c, d);
  sha1_hex(d, hex);
}

int sbx_scalar_size(const char* type) {
  static const struct {
    const char* name;
    int size;
  } kTypes[] = {{"s8", 1},  {"u8", 1},  {"s16", 2}, {"u16", 2}, {"s32", 4},
                {"u32", 4}, {"s64", 8}, {"u64", 8}, {"f32", 4}};
  for (const auto& t : kTypes)
    if (type && !std::strcmp(type, t.name)) return t.size;
  return 0;
}

// Takes "poke T EXPR BITS", "freeze ID T EXPR BITS", "unfreeze ID" or "unfreeze all". A dry call
// checks the text and changes nothing, which lets sbx_replay_load test every event before the run
// starts.
int sbx_ev_do(const char* text, uint32_t vb, int dry, std::FILE* rec, const char** message) {
  const char* p = text ? text : "";
  char word[16];
  const char* w = p;
  while (*p && !blank(*p)) ++p;
  // Cutting to 15 characters cannot turn an unknown word into a known one, since the longest known
  // word has 8. The same holds for the type below, cut to 7.
  keep(word, w, static_cast<size_t>(p - w));
  p = skip_blanks(p);
  bool is_poke = !std::strcmp(word, "poke"), is_freeze = !std::strcmp(word, "freeze");
  if (!std::strcmp(word, "unfreeze")) {
    const char* end = nullptr;
    bool all = !std::strcmp(p, "all");
    int id = all ? 0 : positive_id(p, &end);
    // end is set only when an id was parsed, so the test of all must come first.
    if (!all && (id == 0 || *end)) return fail(message, "unfreeze ID|all");
    // A dry check stops before looking for the id, because the freeze that would create it has not
    // been applied yet.
    if (dry) return 1;
    if (all) {
      g.freezes.clear();
    } else {
      size_t i = 0;
      while (i < g.freezes.size() && g.freezes[i].id != id) ++i;
      if (i == g.freezes.size()) return fail(message, msg("unfreeze %d: no such freeze", id));
      g.freezes.erase(g.freezes.begin() + static_cast<long>(i));
    }
    sbx_log("sandbox: @%u unfreeze %s", vb, p);
  } else if (is_poke || is_freeze) {
    int id = 0;
    if (is_freeze) {
      const char* end = nullptr;
      id = positive_id(p, &end);
      if (id == 0 || (*end && !blank(*end))) return fail(message, "freeze needs an id >= 1");
      p = skip_blanks(end);
    }
    char type[8];
    const char* t = p;
    while (*p && !blank(*p)) ++p;
    keep(type, t, static_cast<size_t>(p - t));
    if (!sbx_scalar_size(type)) return fail(message, msg("unknown poke type \"%s\"", type));
    const char* expr = skip_blanks(p);
    const char* last = nullptr;
    // The expression may contain blanks, so the last blank marks where the bits begin: "u16 a + 2
    // 0x10" gives the place "a + 2" and the bits "0x10". A trailing blank leaves the bits empty
    // and is refused.
    for (const char* q = expr; *q; ++q)
      if (blank(*q)) last = q;
    if (!last) return fail(message, "event needs T EXPR BITS");
    uint64_t value = 0;
    // The bits are stored as they stand, with no conversion: 0x3F800000 poked as f32 stores 1.0.
    if (!value_bits(last + 1, &value)) return fail(message, msg("bad value bits \"%s\" (0x hex)", last + 1));
    size_t n = static_cast<size_t>(last - expr);
    while (n > 0 && blank(expr[n - 1])) --n;
    if (n > kMaxExpr) return fail(message, "place expression too long");
    char place[kMaxExpr + 1];
    std::memcpy(place, expr, n);
    place[n] = 0;
    if (dry) {
      double v;
      const char* err = nullptr;
      // Only the expression is checked here. Whether the place is writable, in a loaded overlay
      // and clear of pointers is known only when the event is applied.
      return sbx_eval(place, 1, &v, &err, nullptr) ? 1 : fail(message, err);
    }
    if (is_poke) {
      uintptr_t at = 0;
      if (!write_place(place, type, value, &at, message)) return 0;
      sbx_log("sandbox: @%u poke %s %s = 0x%llx (at 0x%" PRIxPTR ")", vb, type, place,
              static_cast<unsigned long long>(value), at);
    } else {
      // An active id is never replaced; it has to be unfrozen first. Nothing is written here: the
      // freeze loop in sbx_vblank does that.
      if (find_freeze(id)) return fail(message, msg("freeze id %d is already active", id));
      if (g.freezes.size() >= kMaxFreezes) return fail(message, "more than 64 freezes");
      Freeze f{id, {}, place, value, false};
      std::memcpy(f.type, type, sizeof type);
      g.freezes.push_back(std::move(f));
      sbx_log("sandbox: @%u freeze %d %s %s = 0x%llx", vb, id, type, place, static_cast<unsigned long long>(value));
    }
  } else {
    return fail(message, msg("unknown event \"%s\"", word));
  }
  // Dry calls and failed events have returned by now, so a recording holds only events that took
  // effect, stamped with the vblank at which they were applied.
  if (rec) {
    std::fprintf(rec, "x %u %s\n", vb, text);
    std::fflush(rec);
  }
  return 1;
}

int sbx_replay_load(const char* path) {
  if (!sbx_backend()) {
    std::fprintf(stderr, "sandbox: no backend\n");
    return 0;
  }
  const char* header = replay_sbx_header();
  if (!header) {
    sbx_log("sandbox: replay %s is format 3 but has no #yrbo-sbx header: refused", path);
    return 0;
  }
  const char* p = header + 10;  // past "#yrbo-sbx "
  p = skip_blanks(p);
  int version = 0;
  // At most nine digits are read, which keeps the int from overflowing. A tenth digit is left at p
  // and fails the blank test below.
  for (int digits = 0; std::isdigit(static_cast<unsigned char>(*p)) && digits < 9; ++digits) version = version * 10 + (*p++ - '0');
  if (version != 1 || (*p && !blank(*p))) {
    sbx_log("sandbox: replay %s: #yrbo-sbx version %d is unknown: refused", path, version);
    return 0;
  }
  Header h;
  parse_fields(p, &h);
  if (h.script.empty() || h.card_sha1.size() != 40 || h.ee < 0 || h.iop < 0 || !h.has_overlays) {
    sbx_log("sandbox: replay %s: incomplete #yrbo-sbx header (script, card_sha1, ee_cpi, iop_cpi0, overlays): refused",
            path);
    return 0;
  }
  if (h.overlays != "-") {
    sbx_log("sandbox: replay %s pins disc overlays (%s): this build cannot serve them yet: refused", path,
            h.overlays.c_str());
    return 0;
  }
  const char* err = nullptr;
  if (!sbx_engine_init(&err)) {
    sbx_log("sandbox: replay %s: %s: refused", path, err);
    return 0;
  }
  // From here on sbx_hdr_script and sbx_hdr_line do nothing, so the replay's own script, card and
  // lines stay in force.
  g.replay = true;
  collect_lines(path);
  char sha[41];
  lines_sha1(sha);
  // A differing digest is only reported; the replay still runs.
  if (std::strcmp(sha, h.sha1.c_str()) != 0)
    sbx_log("sandbox: replay %s: the embedded script's sha1 %s differs from the header's %s (edited?)", path, sha,
            h.sha1.c_str());
  g.active = true;
  keep(g.script, h.script.c_str(), h.script.size());
  keep(g.card, h.card.c_str(), h.card.size());
  keep(g.card_sha1, h.card_sha1.c_str(), h.card_sha1.size());
  const SbxBackend* b = sbx_backend();
  if (b->set_pins) b->set_pins(static_cast<int>(h.ee), static_cast<int>(h.iop));
  int n = replay_nevents();
  for (int i = 0; i < n; ++i) {
    uint32_t vb = 0;
    const char* text = nullptr;
    int line = 0;
    if (!replay_event(i, &vb, &text, &line)) continue;
    const char* message = nullptr;
    // One bad event refuses the whole replay before any has been applied. With active cleared and
    // no freezes, sbx_vblank then does nothing.
    if (!sbx_ev_do(text, vb, 1, nullptr, &message)) {
      sbx_log("sandbox: replay %s line %d (x %u %s): %s: refused", path, line, vb, text, message);
      g.active = false;
      return 0;
    }
  }
  sbx_log("sandbox: SANDBOX replay %s (script %s, %d events, card %s)", path, g.script, n, g.card);
  return 1;
}

int sbx_rec_start(std::FILE* file, const char* settings) {
  // The run must already be active, through sbx_hdr_script or a loaded replay.
  if (!g.active) return 0;
  g.rec = file;
  g.has_settings = settings != nullptr;
  g.settings = settings ? settings : "";
  g.rec_pending = true;
  return 1;
}

// The order matters: the card check and recorded header come first, then the due events, then the
// freezes. A new freeze is thus written in the vblank of its event, and a freeze wins over a poke
// to the same place.
void sbx_vblank(uint32_t vb, uint32_t* exit_after) {
  if (!g.active && g.freezes.empty()) return;
  if (g.active && !g.begun) {
    g.begun = true;
    const char* message = nullptr;
    if (!begin_run(&message)) {
      sbx_log("sandbox: %s at vblank %u: %s", g.replay ? "replay refused" : "FAIL", vb, message);
      fail_run(vb, exit_after, g.replay ? 2 : 3);
    }
  }
  // After a failure no further events are applied, though freezes still are.
  if (g.replay && !g.failed) {
    for (int n = replay_nevents(); g.next_event < n; ++g.next_event) {
      uint32_t evb = 0;
      const char* text = nullptr;
      int line = 0;
      if (!replay_event(g.next_event, &evb, &text, &line)) continue;
      // The scan stops at the first event still to come, so events must be in vblank order.
      // Overdue ones are caught up: a call at vblank 12 also applies pending events of 10 and 11.
      if (evb > vb) break;
      const char* message = nullptr;
      if (!sbx_ev_do(text, vb, 0, g.rec, &message)) {
        sbx_log("sandbox: FAIL replay line %d (x %u %s) at vblank %u: %s", line, evb, text, vb, message);
        fail_run(vb, exit_after, 3);
        break;
      }
    }
  }
  for (Freeze& f : g.freezes) {
    const char* message = nullptr;
    if (write_place(f.expr.c_str(), f.type, f.value, nullptr, &message)) {
      f.skipped = false;
    } else if (!f.skipped) {
      sbx_log("sandbox: @%u freeze %d skipped while: %s", vb, f.id, message);
      f.skipped = true;
    }
  }
}

int sbx_exit_code() { return g.failed; }
int sbx_ev_failed() { return g.failed; }

void sbx_hdr_script(const char* script, const char* card, int active) {
  if (g.replay) return;
  keep(g.script, script ? script : "", script ? std::strlen(script) : 0);
  // The header separates its fields by blanks, so "my run" is stored as "my_run" to stay one
  // field.
  for (char* c = g.script; *c; ++c)
    if (blank(*c)) *c = '_';
  const char* cd = card && *card ? card : "-";
  keep(g.card, cd, std::strlen(cd));
  g.active = active != 0;
}

void sbx_hdr_line(const char* key, const char* value) {
  if (g.replay) return;
  g.lines.emplace_back(key ? key : "", value ? value : "");
}

int sbx_ev_freeze_active(int id) { return find_freeze(id) ? 1 : 0; }
int sbx_script_active() { return 0; }
int sbx_script_failed() { return g.failed; }

// Drops the freezes, lines and failure code, but does not close the recording file.
void sbx_events_reset() { g = Run{}; }
