// Kick tags: labels for what the game is about to send, carried into every record.
#pragma once
#include <cstdint>

// Defines a fixed-size kick tag, the packet entry that pairs one with an address, and counters
// split by tag kind, with calls that all work on a queue.
struct Rq;

struct RqKickTag {
  uint16_t kind;
  uint16_t detail;
  uint32_t zero;
  uint32_t id;
  uint32_t group;
};
// Two 16-bit and three 32-bit fields fill the 16 bytes without padding.
static_assert(sizeof(RqKickTag) == 16);

// A new kind goes before RQ_TAG_KINDS, now 12, so that the per-kind arrays grow with it.
enum RqTagKind : uint16_t {
  RQ_TAG_NONE, RQ_TAG_MODEL, RQ_TAG_SHADOW, RQ_TAG_EFFECT, RQ_TAG_SPRITE2D, RQ_TAG_HUD,
  RQ_TAG_TEXT, RQ_TAG_MENU, RQ_TAG_POST, RQ_TAG_ENV, RQ_TAG_UPLOAD, RQ_TAG_READBACK,
  RQ_TAG_KINDS
};

// One packet-table entry.
struct RqPacketTag {
  uint32_t addr;
  uint32_t used;
  RqKickTag tag;
};
static_assert(sizeof(RqPacketTag) == 24);

constexpr int RQ_TAG_TABLE = 16384;
constexpr int RQ_TAG_SCOPES = 8;

struct RqTagStats {
  uint64_t packets, hits, overflows, scopes, open_at_vblank, draw_runs, events;
  // Valid indices are 0 to 11; a tag's 16-bit kind can hold more.
  uint64_t segments[RQ_TAG_KINDS], vertices[RQ_TAG_KINDS];
};

void rq_tag_packet(Rq* rq, uint32_t packet, const RqKickTag* tag);
void rq_tag_scope(Rq* rq, const RqKickTag* tag);
void rq_tag_end(Rq* rq);
void rq_event(Rq* rq);
void rqk_visit(Rq* rq, uint32_t address);
void rqk_kick_end(Rq* rq);
void rqk_frame(Rq* rq);
void rqk_create(Rq* rq);
void rqk_destroy(Rq* rq);
int32_t rqk_summary(const Rq* rq, char* buffer, int32_t size);
