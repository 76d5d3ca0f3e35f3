// The frame's record list: every primitive, CLUT load, transfer and display setting of a frame,
// with the GS state that matters for it.
#pragma once
#include <cstdint>

#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"

struct RqGsCtx;

// Growable byte buffer: doubles from 4,096 bytes; appended bytes are zeroed.
struct RqBuf {
  uint8_t* data;
  uint32_t used;
  uint32_t cap;
};

struct RqRecList {
  RqBuf headers, fields, verts, data, runs, repro;
  int32_t reproject;
  uint32_t count;
  RqKickTag tag;  // copied into each new record
  // upload in progress
  int32_t up_open;
  int32_t up_cont;
  uint32_t up_index;
  uint32_t up_expected;
  uint32_t up_received;
  uint32_t up_rec_bytes;
  uint32_t up_words[6];  // BITBLTBUF, TRXPOS, TRXREG, each low and high
  int32_t last_readback;  // -1 for none
  uint32_t partial;       // upload records cut off, for the run
  uint32_t first_unhashed;
  // Whether upload bytes are copied into `data` (1 from rq_rec_create). A queue that neither
  // draws, hashes, dumps nor compares its lists clears it: there only the bytes' count and
  // offset matter, and copying the images every frame would cost more than the rest of the
  // record.
  int32_t keep_data;
};

enum RqRecType : uint8_t {
  RQ_REC_NONE, RQ_REC_DRAW, RQ_REC_UPLOAD, RQ_REC_COPY, RQ_REC_CLUT, RQ_REC_READBACK,
  RQ_REC_DISPLAY
};

struct RqRecHeader {
  uint8_t type;
  uint8_t cls;
  uint16_t nfields;
  uint32_t number;
  RqKickTag tag;
  uint32_t field_offset;
  uint32_t first_vert;
  uint32_t nverts;
  uint32_t first_run;
  uint32_t nruns;
  uint32_t reserved;  // keeps headers at 48 bytes
};
static_assert(sizeof(RqRecHeader) == 48);

struct RqVert {
  int32_t x, y;  // 1/16 pixel, relative to XYOFFSET
  uint32_t z;
  uint32_t s, t, q;  // float bit patterns
  uint16_t u, v;
  uint8_t r, g, b, a, f;
  uint8_t pad[3];
};
static_assert(sizeof(RqVert) == 36);

struct RqTagRun {
  uint32_t vert;
  uint32_t zero;
  RqKickTag tag;
};
static_assert(sizeof(RqTagRun) == 24);

// The drawing-state key of a run of primitives.
struct RqKey {
  uint64_t w[18];
  uint32_t zlimit;
  uint32_t flags;  // bit 0 STQ kept, bit 1 UV kept, bit 2 F kept
  uint32_t cls;
};

// Registers are 64-bit GS values given as low and high words.
RqRecList* rq_rec_create();
void rq_rec_destroy(RqRecList* list);
uint32_t rq_rec_count(const RqRecList* list);
void rq_rec_prim(RqRecList* list, const RqKey* key, const RqVert* verts, uint32_t count);
void rq_rec_upload_begin(RqRecList* list, uint32_t bitbltbuf_lo, uint32_t bitbltbuf_hi,
                         uint32_t trxpos_lo, uint32_t trxpos_hi, uint32_t trxreg_lo,
                         uint32_t trxreg_hi);
void rq_rec_upload_data(RqRecList* list, const uint8_t* bytes, uint32_t length);
void rq_rec_copy(RqRecList* list, uint32_t bitbltbuf_lo, uint32_t bitbltbuf_hi,
                 uint32_t trxpos_lo, uint32_t trxpos_hi, uint32_t trxreg_lo, uint32_t trxreg_hi);
void rq_rec_readback(RqRecList* list, uint32_t bitbltbuf_lo, uint32_t bitbltbuf_hi,
                     uint32_t trxpos_lo, uint32_t trxpos_hi, uint32_t trxreg_lo,
                     uint32_t trxreg_hi);
void rq_rec_readback_data(RqRecList* list, uint32_t quadwords);
void rq_rec_clut(RqRecList* list, uint32_t tex0_lo, uint32_t tex0_hi, uint32_t texclut_lo,
                 uint32_t texclut_hi);
// The 19 privileged registers that present reads, in its order, as low/high word pairs.
void rq_rec_display(RqRecList* list, const uint32_t regs[38]);
// env: TEXA, FOGCOL, PABE, DIMX, DTHE, COLCLAMP.
void rq_key_build(RqKey* key, uint32_t attr, uint32_t attr_hi, const RqGsCtx* ctx,
                  const uint64_t env[6]);
void rqr_close_frame(RqRecList* list);
uint64_t rqr_hash(RqRecList* list);
int32_t rqr_compare(RqRecList* reference, RqRecList* list, RqFrameResult* result);
void rqr_dump(RqRecList* list, const char* path);
void rqr_clear(RqRecList* list);
uint32_t rq_buf_alloc(RqBuf* buf, uint32_t length);
void rq_buf_free(RqBuf* buf);
