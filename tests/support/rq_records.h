// A fresh render queue that neither hashes nor dumps, and totals over its record list of the
// frame so far.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/rq/rq_int.h"

struct RqRecordTotals {
  uint32_t draws, verts, uploads;
};

inline RqRecordTotals rq_record_totals() {
  const RqRecList* l = yrbo_rq()->rec;
  RqRecordTotals t{};
  for (uint32_t i = 0; i < l->count; ++i) {
    const auto& h = reinterpret_cast<const RqRecHeader*>(l->headers.data)[i];
    t.draws += h.type == RQ_REC_DRAW;
    t.verts += h.type == RQ_REC_DRAW ? h.nverts : 0;
    t.uploads += h.type == RQ_REC_UPLOAD;
  }
  return t;
}

inline void rq_fresh_quiet() {
  unsetenv("YRBO_RQ_HASH");
  unsetenv("YRBO_RQ_DUMP");
  yrbo_rq_reset();
}

// Vertices of the frame's draw records of one primitive class (0 points, 1 lines, 2 triangles,
// 3 sprites).
inline uint32_t rq_record_verts(uint8_t cls) {
  const RqRecList* l = yrbo_rq()->rec;
  uint32_t n = 0;
  for (uint32_t i = 0; i < l->count; ++i) {
    const auto& h = reinterpret_cast<const RqRecHeader*>(l->headers.data)[i];
    if (h.type == RQ_REC_DRAW && h.cls == cls) n += h.nverts;
  }
  return n;
}

// The frame's upload records so far: their fields (as the record list stores them), their payload
// and kick tag.
struct RqUploadRecord {
  const uint64_t* f;
  const uint8_t* data;  // f[9] bytes
  RqKickTag tag;
};
inline std::vector<RqUploadRecord> rq_upload_records() {
  const RqRecList* l = yrbo_rq()->rec;
  const auto* h = reinterpret_cast<const RqRecHeader*>(l->headers.data);
  std::vector<RqUploadRecord> out;
  for (uint32_t i = 0; i < l->count; ++i) {
    if (h[i].type != RQ_REC_UPLOAD) continue;
    const auto* f = reinterpret_cast<const uint64_t*>(l->fields.data + h[i].field_offset);
    out.push_back({f, l->data.data + f[12], h[i].tag});
  }
  return out;
}

// The frame's copy (transfer) records so far, their fields as the record list stores them.
struct RqCopyRecord {
  uint64_t sbp, sbw, spsm, ssax, ssay, dbp, dbw, dpsm, dsax, dsay, dir, rrw, rrh;
};
inline std::vector<RqCopyRecord> rq_copy_records() {
  const RqRecList* l = yrbo_rq()->rec;
  const auto* h = reinterpret_cast<const RqRecHeader*>(l->headers.data);
  std::vector<RqCopyRecord> out;
  for (uint32_t i = 0; i < l->count; ++i) {
    if (h[i].type != RQ_REC_COPY) continue;
    RqCopyRecord c;
    std::memcpy(&c, l->fields.data + h[i].field_offset, sizeof c);
    out.push_back(c);
  }
  return out;
}
