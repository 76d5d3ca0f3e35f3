// Names of generated arena opponents: up to three keywords of the arena keyword list in three
// slots, the first one drawn freely, the others fitted to the room left of 18 characters.
#include <cstring>
#include <initializer_list>

#include "lib/libc/libc.h"
#include "runtime/log/log.h"
#include "src/autogen/autogen.h"
#include "src/menu/marena.h"

// Indexed by the first keyword's group; the bits name the groups that may fill the other slots.
// Group 0 leaves 0, 2 and 3 open (13), group 1 leaves 2 and 3 (12), group 2 leaves 0 and 3 (9),
// group 3 leaves 0 and 2 (5).
const uint8_t agn_enable_group[4] = {13, 12, 9, 5};
const uint8_t agn_enable_mask[4] = {1, 2, 4, 8};
// Indexed by keyword id. The marks last across names until AutoGenName_Init clears them.
uint8_t KeywordUseFlag[AGN_KEYWORD_IDS];

namespace {

constexpr int ENTRY_BYTES = 16, HEAD_BYTES = 32;

const uint8_t* s_pNameKeywordHead;
uint32_t s_keywordBytes;
int s_count[4];
const uint8_t* s_pKeywordInfo[4];
const uint8_t* s_pKeywordData[4];

uint32_t draw() { return uint32_t(ps2_rand()); }
// A value in 0..n - 1 from one draw (n above 0); wide enough for any count of a damaged list.
int pick(int n) { return int(uint64_t(draw()) % (uint64_t(n) * 16384u) / 16384u); }
int32_t rd32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// An entry has its id in bytes 0 and 1, then group, placement and signed length, and at byte 8 the
// offset of its text from the list's head.
int kw_id(const uint8_t* e) { return e[0] | e[1] << 8; }
int kw_group(const uint8_t* e) { return e[2]; }
int kw_place(const uint8_t* e) { return e[3]; }
// Read as signed, so a length byte above 127 turns negative and is rejected by the range check.
int kw_length(const uint8_t* e) { return int8_t(e[4]); }
uint32_t kw_text(const uint8_t* e) { return uint32_t(rd32(e + 8)); }

// What makes an entry of damaged data unusable, counted once per list.
enum Fault { TEXT_OUTSIDE, GROUP_BYTE, ID_RANGE, LENGTH_RANGE, FAULTS };
// The length is checked first so that the text bound works with 0 to 18 characters of two bytes
// each. The 64-bit sum keeps a huge offset from wrapping back into the list.
int fault_of_rest(const uint8_t* e) {
  const int len = kw_length(e);
  if (len < 0 || len > AGN_NAME_CHARS) return LENGTH_RANGE;
  if (kw_id(e) >= AGN_KEYWORD_IDS) return ID_RANGE;
  if (uint64_t(kw_text(e)) + 2u * uint32_t(len) > s_keywordBytes) return TEXT_OUTSIDE;
  return -1;
}
int fault_of(const uint8_t* e) {
  const int f = fault_of_rest(e);
  return f >= 0 ? f : kw_group(e) > 3 ? GROUP_BYTE : -1;
}
// A keyword of group byte above 3 still fills a later slot; it is never the first keyword, so the
// enable set is only ever taken from groups 0..3.
bool usable(const uint8_t* e) {
  const int f = fault_of(e);
  return f < 0 || (f == GROUP_BYTE && fault_of_rest(e) < 0);
}
bool usable_first(const uint8_t* e) { return fault_of(e) < 0; }

// Placements 1, 2 and 3 fit just their own slot, 4 fits slots 1 and 2, 5 fits 1 and 3, 6 fits 2
// and 3, and 0 fits all three. The limit of 6 also keeps the shift in range for damaged bytes.
bool place_allows(int place, int slot) {
  static const uint8_t allow[4] = {0, 0x33, 0x55, 0x69};  // bit = placement, per slot 1..3
  return place <= 6 && (allow[slot] >> place & 1);
}

struct Slot {
  bool filled = false;
  const uint8_t* kw = nullptr;  // null: filled and empty
};

// Length taken for a group from the slot's length target, drawing where the group asks for it.
int length_for(int group, int target) {
  if (group == 0) return target >= 9 ? int(draw() >> 14 & 7) + 1 : target;
  if (group == 2) return target > 0 ? 1 : target;
  return target >= 5 ? int(draw() >> 14 & 3) + 1 : target;
}

// Weights are 70 for group 0 and 15 each for 2 and 3. The loop ends because each enable set
// contains group 2 or 3, even when group 0 is excluded. The number of draws used varies.
int draw_group(int excluded, int enable) {
  for (;;) {
    const int p = int(draw() % 1638400u / 16384u);
    const int g = p < 70 ? 0 : p < 85 ? 2 : 3;
    if (g != excluded && (enable & agn_enable_mask[g])) return g;
  }
}

}  // namespace

int AutoGenName_Init() {
  uint32_t size = 0;
  s_pNameKeywordHead = MArenaBridge_GetKeywordList(&size);
  s_keywordBytes = s_pNameKeywordHead ? size : 0;
  std::memset(s_count, 0, sizeof s_count);
  std::memset(KeywordUseFlag, 0, sizeof KeywordUseFlag);
  // The counts are already zero here, so AutoGenName then writes an empty name.
  if (s_keywordBytes < HEAD_BYTES) {
    if (s_pNameKeywordHead) plat_log("autogen: keyword list of %u bytes has no header", s_keywordBytes);
    s_keywordBytes = 0;
    for (int g = 0; g < 4; ++g) s_pKeywordInfo[g] = s_pKeywordData[g] = s_pNameKeywordHead;
    return 1;
  }
  // Counts that reach past the list are cut to the entries present.
  uint32_t room = (s_keywordBytes - HEAD_BYTES) / ENTRY_BYTES;
  bool cut = false;
  // Groups take the room in order. With room for 100 entries, counts of 60, 50, 10 and 5 become
  // 60, 40, 0 and 0.
  for (int g = 0; g < 4; ++g) {
    int32_t n = rd32(s_pNameKeywordHead + 4 * g);
    if (n < 0) n = 0, cut = true;
    if (uint32_t(n) > room) n = int32_t(room), cut = true;
    s_count[g] = n;
    room -= uint32_t(n);
  }
  if (cut) plat_log("autogen: keyword counts cut to the %d entries present", s_count[0] + s_count[1] + s_count[2] + s_count[3]);
  s_pKeywordInfo[0] = s_pNameKeywordHead + HEAD_BYTES;
  // The groups' entries are contiguous, which lets AutoGenName index across them from
  // s_pKeywordInfo[0].
  for (int g = 0; g < 3; ++g) s_pKeywordInfo[g + 1] = s_pKeywordInfo[g] + ENTRY_BYTES * s_count[g];
  for (int g = 0; g < 4; ++g) s_pKeywordData[g] = s_pNameKeywordHead + uint32_t(rd32(s_pNameKeywordHead + 16 + 4 * g));
  int faults[FAULTS] = {};
  for (int g = 0; g < 4; ++g)
    for (int i = 0; i < s_count[g]; ++i)
      if (const int f = fault_of(s_pKeywordInfo[g] + ENTRY_BYTES * i); f >= 0) ++faults[f];
  static const char* const what[FAULTS] = {"text outside the list: skipped", "group byte above 3: never first",
                                           "id of 40000 or more: skipped", "length outside 0..18: skipped"};
  for (int f = 0; f < FAULTS; ++f)
    if (faults[f]) plat_log("autogen: %d keywords with %s", faults[f], what[f]);
  return 1;
}

// Looks for an unused keyword of the given length that suits the slot, then tries one character
// less at a time down to 1. Each length is scanned twice: once to count the candidates, then to
// fetch the one drawn. A search without success makes no draw and returns null.
const uint8_t* agn_search_down(int group, int length, int slot) {
  if (group < 0 || group > 3 || slot < 1 || slot > 3) return nullptr;
  for (;; --length) {
    int n = 0;
    const uint8_t* base = s_pKeywordInfo[group];
    auto candidate = [&](const uint8_t* e) {
      // The usable test must come first, as it guarantees that the id lies within KeywordUseFlag.
      return usable(e) && !KeywordUseFlag[kw_id(e)] && kw_length(e) == length && place_allows(kw_place(e), slot);
    };
    for (int i = 0; i < s_count[group]; ++i) n += candidate(base + ENTRY_BYTES * i);
    if (n > 0) {
      int k = pick(n);
      for (int i = 0; i < s_count[group]; ++i) {
        const uint8_t* e = base + ENTRY_BYTES * i;
        if (candidate(e) && k-- == 0) return e;
      }
    }
    if (length < 2) return nullptr;
  }
}

// Writes the name as 16-bit characters with a closing zero, so out needs AGN_NAME_CHARS + 1 units.
// AutoGenName_Init must have run.
int AutoGenName(uint16_t* out) {
  Slot slot[4];  // 1..3
  int enable = 13;
  draw();
  // The first keyword: group 1 never supplies it.
  const int total = s_count[0] + s_count[2] + s_count[3];
  int r = 0;
  if (total > 0) r = pick(total);
  const uint8_t* first = nullptr;
  // Steps over group 1. With counts 10, 4, 6 and 5, r = 12 becomes entry 16, the third of group 2.
  if (total > 0) first = s_pKeywordInfo[0] + ENTRY_BYTES * (r < s_count[0] ? r : r + s_count[1]);
  // The value 7 means no usable first keyword; all three slots are then fitted by the loop below.
  int place = first && usable_first(first) ? kw_place(first) : 7;
  int at = 0;
  switch (place) {
    case 0: at = int(draw() % 49152u / 16384u) + 1; break;
    case 1: case 2: case 3: at = place; break;
    case 4: draw(), at = 2; break;
    case 5: case 6: draw(), at = 3; break;
    default: break;
  }
  if (at) {
    slot[at] = {true, first};
    enable &= agn_enable_group[kw_group(first)];
    draw();
  }
  for (int s = 1; s <= 3; ++s) {
    if (slot[s].filled) continue;
    // Room is what the keywords placed so far leave of the name; free_slots includes the slot
    // being filled.
    int room = AGN_NAME_CHARS, free_slots = 0;
    for (int k = 1; k <= 3; ++k) {
      if (!slot[k].filled) ++free_slots;
      else if (slot[k].kw) room -= kw_length(slot[k].kw);
    }
    int target = 0;
    if (room > 0) {
      const int d = room - free_slots;
      if (d >= 2) {
        // One time in 20 the target may be 1, otherwise it starts at 2. After a first keyword of 6
        // characters, room is 12 with 2 free slots, so d is 10 and the target at most 10, which
        // leaves a character for the other slot.
        if (draw() % 327680u < 16384u) target = pick(d) + 1;
        else target = pick(d - 1) + 2;
      } else if (d == 1) {
        draw();
        target = 1;
      } else {
        target = 1;
      }
    }
    int excluded = -1;
    for (int k = 1; k <= 3; ++k)
      if (slot[k].filled && slot[k].kw && kw_group(slot[k].kw) <= 1) excluded = kw_group(slot[k].kw) == 1 ? 0 : -1;
    // The result is dropped, but the draws it uses count towards the fixed sequence.
    draw_group(excluded, enable);
    const uint8_t* found = nullptr;
    bool tried[4] = {};
    for (int a = 0; a < 4 && !found; ++a) {
      const int g = draw_group(excluded, enable);
      if (tried[g]) continue;
      tried[g] = true;
      found = agn_search_down(g, length_for(g, target), s);
    }
    // Last resort in fixed order: it ignores the exclusion and the groups already tried, and may
    // draw a new length for them.
    for (int g : {0, 2, 3}) {
      if (found) break;
      if (enable & agn_enable_mask[g]) found = agn_search_down(g, length_for(g, target), s);
    }
    // A slot is marked filled even when nothing was found, so later slots share the room
    // correctly.
    slot[s] = {true, found};
    // A keyword fitted into slot 1 will not be found by later searches, in this name or the
    // following ones. The freely drawn first keyword is neither checked nor marked.
    if (s == 1 && found) KeywordUseFlag[kw_id(found)] = 1;
  }
  int chars = 0;
  for (int s = 1; s <= 3; ++s) {
    const uint8_t* e = slot[s].kw;
    if (!e) continue;
    int len = kw_length(e);
    // Cuts the text to the space left, so the closing zero stays within the buffer.
    if (len > AGN_NAME_CHARS - chars) len = AGN_NAME_CHARS - chars;
    std::memcpy(out + chars, s_pNameKeywordHead + kw_text(e), size_t(2 * len));
    chars += len;
  }
  out[chars] = 0;
  return 1;
}
