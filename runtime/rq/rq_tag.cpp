// Kick tags: packet registrations found by the DMA walk, scopes, and the per-kind frame profile.
#include "runtime/rq/rq_tag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_text.h"

namespace {

// Attaches a kind tag to the records of a frame and totals segments and vertices by kind.
// Registrations put a tag under a packet address; when a visited address is found, its tag goes in
// force until the kick ends and overrides the scope stack. Each change of either source is written
// through to the record list, which copies it into new records. Two tables alternate by frame, so
// a lookup also reaches the previous frame's registrations. The frame step must run while the list
// still holds its records, since it reads them.
constexpr uint32_t TABLE_LIMIT = 0x3000;  // registrations kept per frame

const char* const KIND_NAMES[RQ_TAG_KINDS] = {"NONE", "MODEL", "SHADOW", "EFFECT",
                                              "SPRITE2D", "HUD", "TEXT", "MENU",
                                              "POST", "ENV", "UPLOAD", "READBACK"};

// Drops the four alignment bits and keeps the top 14 bits of the wrapped product, so slots run
// from 0 to 16,383. Key 0x10 gives 0x9E3779B1 >> 18 = 10125.
uint32_t slot_of(uint32_t key) { return ((key >> 4) * 0x9E3779B1u) >> 18; }

// The tag new records carry: the packet tag in force, else the innermost stored scope.
void set_record_tag(Rq* rq) {
  RqKickTag t{};
  if (rq->tag_packet.kind)
    t = rq->tag_packet;
  else if (rq->tag_depth > 0)
    t = rq->tag_scope[(rq->tag_depth < RQ_TAG_SCOPES ? rq->tag_depth : RQ_TAG_SCOPES) - 1];
  rq->rec->tag = t;
}

// Linear probing from the key's slot. An empty slot ends the search, which holds because entries
// are never removed singly: a table is emptied whole.
const RqPacketTag* find(const RqPacketTag* table, const uint32_t* keys, uint32_t key) {
  uint32_t s = slot_of(key);
  for (uint32_t n = 0; n < RQ_TAG_TABLE; n++, s = (s + 1) & (RQ_TAG_TABLE - 1)) {
    const uint32_t k = keys[s];
    if (!k) return nullptr;
    if (k == (key | 1)) return &table[s];
  }
  return nullptr;
}

// Kinds out of range count as NONE, keeping the index inside the totals and the names.
uint32_t kind_index(uint16_t kind) { return kind < RQ_TAG_KINDS ? kind : 0; }

}  // namespace

void rqk_create(Rq* rq) {
  for (int i = 0; i < 2; i++) {
    rq->tag_table[i] = static_cast<RqPacketTag*>(std::calloc(RQ_TAG_TABLE, sizeof(RqPacketTag)));
    rq->tag_slots[i] = static_cast<uint16_t*>(std::calloc(TABLE_LIMIT, sizeof(uint16_t)));
    rq->tag_keys[i] = static_cast<uint32_t*>(std::calloc(RQ_TAG_TABLE, sizeof(uint32_t)));
    rq->tag_count[i] = 0;
  }
  rq->tag_cur = 0;
}

void rqk_destroy(Rq* rq) {
  for (int i = 0; i < 2; i++) {
    std::free(rq->tag_table[i]);
    std::free(rq->tag_slots[i]);
    std::free(rq->tag_keys[i]);
    rq->tag_table[i] = nullptr;
    rq->tag_slots[i] = nullptr;
    rq->tag_keys[i] = nullptr;
  }
}

// Registering an address again replaces its tag without using another entry, even when the table
// is at its limit; only a new address can overflow, and it is then dropped and counted.
void rq_tag_packet(Rq* rq, uint32_t packet, const RqKickTag* tag) {
  rq->tag_stats.packets++;
  uint32_t key = packet & ~15u;
  RqPacketTag* table = rq->tag_table[rq->tag_cur];
  uint32_t s = slot_of(key);
  uint32_t* const keys = rq->tag_keys[rq->tag_cur];
  for (uint32_t n = 0; n < RQ_TAG_TABLE; n++, s = (s + 1) & (RQ_TAG_TABLE - 1)) {
    RqPacketTag& e = table[s];
    if (keys[s] == (key | 1)) {
      e.tag = *tag;
      return;
    }
    if (!keys[s]) {
      if (rq->tag_count[rq->tag_cur] >= TABLE_LIMIT) {
        rq->tag_stats.overflows++;
        return;
      }
      e.addr = key;
      e.used = 1;
      e.tag = *tag;
      // Bit 0 marks the slot as taken, so address 0 is stored as 1 and differs from an empty slot.
      keys[s] = key | 1;
      rq->tag_slots[rq->tag_cur][rq->tag_count[rq->tag_cur]++] = static_cast<uint16_t>(s);
      return;
    }
  }
}

void rq_tag_scope(Rq* rq, const RqKickTag* tag) {
  // Past the limit the tag is not stored but the depth still grows, so each later end matches its
  // own scope.
  if (rq->tag_depth < RQ_TAG_SCOPES) rq->tag_scope[rq->tag_depth] = *tag;
  rq->tag_depth++;
  rq->tag_stats.scopes++;
  set_record_tag(rq);
}

void rq_tag_end(Rq* rq) {
  if (rq->tag_depth > 0) rq->tag_depth--;
  set_record_tag(rq);
}

void rq_event(Rq* rq) { rq->tag_stats.events++; }

void rqk_visit(Rq* rq, uint32_t address) {
  uint32_t key = address & ~15u;
  const RqPacketTag* e = nullptr;
  uint32_t cur = rq->tag_cur;
  if (rq->tag_count[cur]) e = find(rq->tag_table[cur], rq->tag_keys[cur], key);
  // A packet registered before the frame step may be walked after it; the newer table wins if both
  // hold the address.
  if (!e && rq->tag_count[cur ^ 1]) e = find(rq->tag_table[cur ^ 1], rq->tag_keys[cur ^ 1], key);
  if (!e) return;
  rq->tag_stats.hits++;
  rq->tag_packet = e->tag;
  set_record_tag(rq);
}

void rqk_kick_end(Rq* rq) {
  if (!rq->tag_packet.kind) return;
  rq->tag_packet = RqKickTag{};
  set_record_tag(rq);
}

void rqk_frame(Rq* rq) {
  RqRecList* l = rq->rec;
  RqTagStats& st = rq->tag_stats;
  const RqRecHeader* hs = reinterpret_cast<const RqRecHeader*>(l->headers.data);
  const RqTagRun* runs = reinterpret_cast<const RqTagRun*>(l->runs.data);
  for (uint32_t i = 0; i < l->count; i++) {
    const RqRecHeader& h = hs[i];
    if (h.type != RQ_REC_DRAW) {
      st.segments[kind_index(h.tag.kind)]++;
      continue;
    }
    uint32_t start = 0;
    uint16_t kind = h.tag.kind;
    // One pass more than there are runs: the header's tag covers the vertices before the first
    // run. With 30 vertices and runs at 6 and 18, the segments are 6, 12 and 12.
    for (uint32_t r = 0; r <= h.nruns; r++) {
      uint32_t end = r < h.nruns ? runs[h.first_run + r].vert : h.nverts;
      st.segments[kind_index(kind)]++;
      st.vertices[kind_index(kind)] += end - start;
      if (r < h.nruns) {
        start = end;
        kind = runs[h.first_run + r].tag.kind;
      }
    }
    st.draw_runs += h.nruns;
  }
  if (rq->tag_depth > 0) st.open_at_vblank++;
  rq->tag_packet = RqKickTag{};
  // The table just filled stays readable for one more frame; the older one becomes current and is
  // emptied below.
  rq->tag_cur ^= 1;
  if (rq->tag_count[rq->tag_cur]) {
    // Only the entries the table holds: clearing all 16,384 every frame would cost more than the
    // frame's registrations.
    RqPacketTag* const table = rq->tag_table[rq->tag_cur];
    const uint16_t* const slots = rq->tag_slots[rq->tag_cur];
    uint32_t* const keys = rq->tag_keys[rq->tag_cur];
    for (uint32_t i = 0; i < rq->tag_count[rq->tag_cur]; i++) {
      table[slots[i]] = RqPacketTag{};
      keys[slots[i]] = 0;
    }
    rq->tag_count[rq->tag_cur] = 0;
  }
  set_record_tag(rq);
}

int32_t rqk_summary(const Rq* rq, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  using ull = unsigned long long;
  const RqTagStats& st = rq->tag_stats;
  RqText text(buffer, size);

  text.add("rq tags (segments/vertices):");
  // Starts at 1 and wraps by the modulo, so NONE is printed last.
  for (int k = 1; k <= RQ_TAG_KINDS; k++) {
    int kind = k % RQ_TAG_KINDS;
    text.add(" %s %llu/%llu", KIND_NAMES[kind], static_cast<ull>(st.segments[kind]),
        static_cast<ull>(st.vertices[kind]));
  }
  text.add("\nrq tag calls: packet %llu (hits %llu, overflow %llu), scopes %llu (open at vblank %llu, "
      "depth now %d), draw tag runs %llu, events %llu",
      static_cast<ull>(st.packets), static_cast<ull>(st.hits), static_cast<ull>(st.overflows),
      static_cast<ull>(st.scopes), static_cast<ull>(st.open_at_vblank), rq->tag_depth,
      static_cast<ull>(st.draw_runs), static_cast<ull>(st.events));
  return text.pos;
}
