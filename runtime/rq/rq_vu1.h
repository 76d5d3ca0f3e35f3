// VU1 programs: identified by a hash of the resident microcode, run natively.
#pragma once
#include <cstdint>

struct Rq;
struct RqQw;

// The VU1 register file, shared by every program for the run.
struct alignas(16) RqVu1Regs {
  float vf[32][4];
  uint16_t vi[16];
  float acc[4];
  float scalar[2];
  uint32_t unused[3];
  uint32_t fog_word;  // cleared by the fogunlit init
  uint32_t tpc;       // where MSCNT resumes, in bytes of micro memory
};
static_assert(sizeof(RqVu1Regs) == 592);

struct RqVu1Side {
  float fx, fy;
  int32_t ix, iy;
  uint32_t call;
};

struct RqVu1Ctx {
  RqQw* mem;
  RqVu1Regs* regs;
  uint32_t tops;
  uint32_t itop;
  void (*kick)(RqVu1Ctx* ctx, uint32_t address, int32_t last);
  Rq* rq;
  uint32_t env_batches;
  uint32_t lit_batches;
  uint32_t vertices;
  uint32_t warned;
  RqVu1Side* side;
  uint32_t call;
};

struct RqVu1Prog {
  const char* name;
  uint32_t start, end;
  uint32_t hash;
  void (*init)(RqVu1Ctx*);
  void (*batch)(RqVu1Ctx*);
  uint32_t entry_init, entry_batch;
  uint32_t out_offset, aux0, textured, aux1;
  uint32_t disabled;
};

constexpr int rq_vu1_nprogs = 6;
extern const RqVu1Prog rq_vu1_progs[rq_vu1_nprogs];
// The hashes that identify the release's microcode, in table order. Release data: generated from
// data/release_yrbo.csv for the program, given by the synthetic release in the tests.
extern const uint32_t rq_vu1_release_hash[rq_vu1_nprogs];

// The native programs.
void mm_init(RqVu1Ctx* ctx);
void mm_batch(RqVu1Ctx* ctx);
void ua_init(RqVu1Ctx* ctx);
void ua_batch(RqVu1Ctx* ctx);
void ub_init(RqVu1Ctx* ctx);
void ub_batch(RqVu1Ctx* ctx);
void pj_init(RqVu1Ctx* ctx);
void pj_batch(RqVu1Ctx* ctx);
void fu_init(RqVu1Ctx* ctx);
void fu_batch(RqVu1Ctx* ctx);
void am_init(RqVu1Ctx* ctx);
void am_batch(RqVu1Ctx* ctx);
// The batch routine of unlit_a (textured 0) and unlit_b (1): output tag at TOPS + `out`.
void unlit_batch(RqVu1Ctx* ctx, uint32_t out, int32_t textured);
// Lanes of mmodel's vertex loops: 0 the widest the processor has, 4 four (tests).
extern int rqv_mm_lanes;

// Micro memory changed (after every completed MPG).
void rqv_micro_written(Rq* rq);
// Runs the program whose entry is at byte `address` of micro memory.
void rqv_exec(Rq* rq, uint32_t address);
uint32_t rq_vu1_hash(const uint8_t* micro, uint32_t start, uint32_t end);
int32_t rq_vu1_lookup(const uint32_t hashes[6], uint32_t address, uint32_t* entry_out,
                      int32_t include_disabled);
