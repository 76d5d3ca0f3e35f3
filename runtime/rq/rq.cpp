// The queue object: options from the environment, life cycle, present, statistics, summary.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/sdk/host_answers.h"
#include "runtime/plat/fs.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_text.h"

namespace {

Rq* g_rq;
int32_t g_backend;
const RqHost* g_host;
uint32_t g_dump_list[RQ_DUMP_MAX];
const RqBackend* g_installed;  // tests: the backend every new queue takes


// Decimal vblank numbers separated by commas, at most RQ_DUMP_MAX.
int parse_dump_list(const char* text, uint32_t* out) {
  // "100,250" stores 100 and 250 and returns 2. Parsing stops at the first character after a
  // number that is not a comma, and a trailing comma adds no entry.
  int n = 0;
  const char* p = text;
  while (n < RQ_DUMP_MAX && *p) {
    char* end = nullptr;
    out[n++] = static_cast<uint32_t>(std::strtoul(p, &end, 10));
    if (!*end || *end != ',') break;
    p = end + 1;
  }
  return n;
}

uint64_t priv64(const Rq* rq, uint32_t off) {
  // Copied bytewise because off is a byte offset into the register block, with no promise of
  // alignment for a 64-bit read.
  uint64_t v;
  std::memcpy(&v, rq->priv + off, 8);
  return v;
}

}  // namespace

// Returns the one shared queue, building it on first use. Host callbacks and environment variables
// are read only at that moment, so yrbo_rq_host must come before the first call; later changes
// take effect after yrbo_rq_reset. If creation fails, g_rq stays null and the next call tries
// again.
Rq* yrbo_rq() {
  if (g_rq) return g_rq;
  RqOptions o;
  std::memset(&o, 0, sizeof o);
  o.scale = (g_host && g_host->scale) ? g_host->scale() : 1;
  // The choice depends on whether a GL context is current right now: with one, rq_create gets
  // backend 1 (GL), otherwise 0 (null).
  o.backend = rq_gl_current() ? 1 : 0;
  if (g_host) {
    o.gl_current = g_host->gl_current;
    o.gl_proc = g_host->gl_proc;
    o.gl_host = g_host->gl_host;
  }
  g_backend = o.backend;
  o.deliver_readbacks = 1;
  o.post_fix = 1;
  const char* h = std::getenv("YRBO_RQ_HASH");
  // Only the first character counts: "1" turns hashing on, while "0" or "yes" leaves it off.
  o.hash = (h && h[0] == '1') ? 1 : 0;
  const char* d = std::getenv("YRBO_RQ_DUMP");
  if (d && *d) {
    if (std::strcmp(d, "all") == 0)
      o.dump_all = 1;
    else
      o.dump_count = parse_dump_list(d, g_dump_list);
    o.dump_frames = g_dump_list;
    const char* dir = std::getenv("YRBO_RQ_DUMP_DIR");
    o.dump_dir = (dir && *dir) ? dir : "rq";
    // Creates one level only, so the parent folder must exist. The result is not checked here, and
    // an existing folder is fine.
    plat_mkdir(o.dump_dir);
  }
  o.record = (o.dump_all || o.hash || o.dump_count) ? 1 : 0;
  g_rq = rq_create(&o);
  return g_rq;
}

int32_t yrbo_rq_backend() { return g_backend; }

void yrbo_rq_host(const RqHost* host) { g_host = host; }

// The host callbacks and an installed test backend survive a reset, so the next yrbo_rq() builds
// its queue with them.
void yrbo_rq_reset() {
  rq_destroy(g_rq);
  g_rq = nullptr;
  g_backend = 0;
}

// op 0 ties the tag to one packet, op 1 passes it to rq_tag_scope without a packet, and any other
// value calls rq_tag_end, which takes no tag. Tagging creates the queue if there is none yet.
void yrbo_rq_tag(int32_t op, uint32_t packet, uint16_t kind, uint16_t detail, uint32_t id,
                 uint32_t group) {
  Rq* rq = yrbo_rq();
  RqKickTag t{kind, detail, 0, id, group};
  if (op == 0)
    rq_tag_packet(rq, packet, &t);
  else if (op == 1)
    rq_tag_scope(rq, &t);
  else
    rq_tag_end(rq);
}

void* rq_mem(uint32_t address, uint32_t length) {
  if (address < 0x10000) return nullptr;
  uint32_t sum = address + length;
  // Refuses a range that wraps past 4 GB but allows one that ends exactly there: 0xFFFFF000 with
  // length 0x1000 sums to 0 and passes, with 0x2000 it sums to 0x1000 and fails.
  if (sum < address && sum != 0) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

void rq_log(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fputc('\n', stderr);
}

uint64_t rq_clock_ns() { return yrbo_host_ns(); }
int32_t rq_gl_current() { return (g_host && g_host->gl_current) ? g_host->gl_current() : 0; }
void* rq_gl_proc(const char* name) {
  return (g_host && g_host->gl_proc) ? g_host->gl_proc(name) : nullptr;
}
void rq_gpu_seg(const char*) {}
uint64_t rq_gpu_wait_ns() { return 0; }

Rq* rq_create(const RqOptions* options) {
  Rq* rq = static_cast<Rq*>(std::calloc(1, sizeof(Rq)));
  if (!rq) return nullptr;
  // A shallow copy: the dump list is then copied into the queue and repointed, but dump_dir stays
  // the caller's pointer and must outlive the queue.
  rq->opt = *options;
  int n = 0;
  if (options->dump_count > 0 && options->dump_frames) {
    n = options->dump_count < RQ_DUMP_MAX ? options->dump_count : RQ_DUMP_MAX;
    std::memcpy(rq->dump_list, options->dump_frames, static_cast<size_t>(n) * 4);
  }
  // The count is the clamped one, and 0 when no list was given, so rq_present can walk dump_list
  // without further checks.
  rq->opt.dump_count = n;
  rq->opt.dump_frames = rq->dump_list;
  if (!rq->opt.dump_dir) rq->opt.dump_dir = "rq";
  if (rq->opt.log_limit <= 0) rq->opt.log_limit = 10;

  rq->vif_cl = 1;
  rq->vif_wl = 1;
  rq->gs_reg[0x1A] = 1;  // PRMODECONT: primitive attributes come from PRIM
  rq->vu1_dirty = 1;     // hash the programs at the first VU1 call

  rq->rec = rq_rec_create();
  // A backend set by rq_backend_install wins over the option; otherwise 1 picks GL and any other
  // value the null backend.
  rq->be = g_installed ? g_installed : rq->opt.backend == 1 ? &rq_backend_gl : &rq_backend_null;
  if (rq->be->state_size) rq->be_state = std::calloc(1, rq->be->state_size);
  if (rq->be->init) rq->be->init(rq->be_state, &rq->opt);
  // The texture side exists only for a backend that can draw, and it is created after the
  // backend's init. A null rq->tex is how the output functions know that there is no picture.
  if (rq->be->draw) rq->tex = rqt_create(rq);
  // Reprojection needs the texture side, so it is switched off without one before the recorder
  // gets its copy of the setting.
  if (!(rq->opt.reproject && rq->tex)) rq->opt.reproject = 0;
  rq->rec->reproject = rq->opt.reproject;
  // Upload bytes are read only by the texture side, the hash and the dumps (and by a comparison
  // with a reference list, which rq_present turns this on for).
  rq->rec->keep_data = rq->tex || rq->opt.hash || rq->opt.dump_all || rq->opt.dump_count > 0;
  rqk_create(rq);
  return rq;
}

void rq_backend_install(const RqBackend* backend) { g_installed = backend; }

// Undoes rq_create. The texture side and the rqk part go while the backend still runs, and
// shutdown comes before be_state is freed because it is handed that state. Null is accepted, which
// yrbo_rq_reset relies on when no queue was made.
void rq_destroy(Rq* rq) {
  if (!rq) return;
  rqt_destroy(rq);
  rqk_destroy(rq);
  if (rq->be && rq->be->shutdown) rq->be->shutdown(rq->be_state);
  std::free(rq->be_state);
  rq_rec_destroy(rq->rec);
  std::free(rq);
}

// Closes one frame: hands the display registers to the recorder, consumes the records, then
// hashes, compares and dumps them as asked, and finally moves the frame's counters into the
// statistics and totals. The lists are emptied last, since the earlier steps read them. A non-null
// reference is closed and cleared too, so the caller must be done with its contents.
void rq_present(Rq* rq, uint32_t vblank, RqRecList* reference, RqFrameResult* out) {
  uint64_t t0 = rq_clock_ns();
  RqFrameResult r;
  std::memset(&r, 0, sizeof r);
  r.vblank = vblank;
  rq->vblank = vblank;

  // 19 registers of 8 bytes fill the 38 words: fifteen at 0x00 to 0xE0 in steps of 0x10, then the
  // four offsets in extra.
  uint32_t regs[38];
  static const uint32_t extra[4] = {0x1000, 0x1010, 0x1040, 0x1080};
  for (int i = 0; i < 19; i++) {
    uint32_t off = i < 15 ? static_cast<uint32_t>(i) * 0x10 : extra[i - 15];
    std::memcpy(&regs[i * 2], rq->priv + off, 8);
  }
  rq_rec_display(rq->rec, regs);
  if (reference) rqr_close_frame(reference);
  // A queue compared with a reference keeps its upload bytes from now on.
  if (reference) rq->rec->keep_data = 1;

  rqt_consume(rq);

  r.records = rq_rec_count(rq->rec);
  if (rq->opt.hash) r.hash = rqr_hash(rq->rec);

  if (reference) {
    r.compared = 1;
    r.differs = rqr_compare(reference, rq->rec, &r) ? 1 : 0;
    rq->frames_compared++;
    if (r.differs) {
      rq->frames_differ++;
      // Keeps the first difference for rq_summary; later ones are only counted.
      if (rq->frames_differ == 1) rq->first_diff = r;
      // The limit covers the queue's whole life, not one frame. Once it is reached, differing
      // frames are still counted but no longer logged.
      if (rq->diff_lines < static_cast<uint32_t>(rq->opt.log_limit)) {
        rq->diff_lines++;
        rq_log("rq diff: vblank %u record %u %s ref 0x%llx rq 0x%llx (records ref %u rq %u)",
               vblank, r.record, r.field, static_cast<unsigned long long>(r.ref_value),
               static_cast<unsigned long long>(r.rq_value), rq_rec_count(reference), r.records);
      }
    }
  }

  if (rq->opt.hash) {
    if (reference)
      rq_log("rq frame %u: %u records hash %016llx (ref %u records hash %016llx)", vblank,
             r.records, static_cast<unsigned long long>(r.hash), rq_rec_count(reference),
             static_cast<unsigned long long>(rqr_hash(reference)));
    else
      rq_log("rq frame %u: %u records hash %016llx", vblank, r.records,
             static_cast<unsigned long long>(r.hash));
  }

  // dump_all skips the search; otherwise it ends at the first listed number equal to this vblank.
  // With folder "rq", vblank 120 writes rq/120.txt and, given a reference, rq/120_ref.txt.
  bool dump = rq->opt.dump_all != 0;
  for (int i = 0; !dump && i < rq->opt.dump_count; i++) dump = rq->dump_list[i] == vblank;
  if (dump) {
    char path[512];
    // A cut path would name another file: such a dump is refused instead.
    int n = std::snprintf(path, sizeof path, "%s/%u.txt", rq->opt.dump_dir, vblank);
    if (n < 0 || n >= static_cast<int>(sizeof path))
      rq_log("rq: cannot write %s", path);
    else
      rqr_dump(rq->rec, path);
    if (reference) {
      n = std::snprintf(path, sizeof path, "%s/%u_ref.txt", rq->opt.dump_dir, vblank);
      if (n < 0 || n >= static_cast<int>(sizeof path))
        rq_log("rq: cannot write %s", path);
      else
        rqr_dump(reference, path);
    }
  }

  rqk_frame(rq);

  rq->frames++;
  rq->records += r.records;

  RqFrameStats& s = rq->stats;
  std::memset(&s, 0, sizeof s);
  s.vblank = vblank;
  s.records = r.records;
  s.kicks = rq->frame_kicks;
  // readbacks runs over the queue's life, so the frame's share is the growth since the last
  // present: 57 now and 50 then gives 7.
  s.readbacks = static_cast<uint32_t>(rq->readbacks - rq->readbacks_at_present);
  s.syncs = rq->frame_syncs;
  rqt_frame_stats(rq, &s);
  // Taken here so that the time covers consuming, hashing, comparing and dumping, but not the
  // frame-end work and clearing below.
  uint64_t present_ns = rq_clock_ns() - t0;
  s.kick_ms = static_cast<float>(static_cast<double>(rq->frame_kick_ns) * 1e-6);
  s.consume_ms = static_cast<float>(static_cast<double>(rq->frame_consume_ns) * 1e-6);
  s.present_ms = static_cast<float>(static_cast<double>(present_ns) * 1e-6);

  rq->total_kick_ns += rq->frame_kick_ns;
  rq->total_consume_ns += rq->frame_consume_ns;
  rq->total_present_ns += present_ns;
  rq->total_syncs += rq->frame_syncs;
  // Reset only after the statistics and totals have taken the values, so that the next frame
  // counts from zero.
  rq->frame_kicks = 0;
  rq->frame_syncs = 0;
  rq->frame_kick_ns = 0;
  rq->frame_consume_ns = 0;
  rq->readbacks_at_present = rq->readbacks;

  rqt_frame_end(rq);
  rqr_clear(rq->rec);
  if (reference) rqr_clear(reference);
  if (out) *out = r;
}

// Consumes what is recorded so far without ending the frame: no statistics are closed and the list
// is not cleared here.
void rq_flush(Rq* rq) { rqt_consume(rq); }

int32_t rq_output(Rq* rq, int32_t* width, int32_t* height) {
  if (!rq->tex) {
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  return rqt_output(rq, width, height);
}

int32_t rq_read_output(Rq* rq, uint32_t* pixels, int32_t width, int32_t height, int32_t row) {
  if (!rq->tex) return 0;
  // enter, read_output and leave are called without a null test: a backend that supplies draw, and
  // so gets a texture side, must supply these as well. The same holds for blit_output below.
  rq->be->enter(rq->be_state);
  rq->be->read_output(rq->be_state, pixels, width, height, row);
  rq->be->leave(rq->be_state);
  return 1;
}

int32_t rq_blit_output(Rq* rq, int32_t pic_w, int32_t pic_h, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t win_w, int32_t win_h, int32_t nearest) {
  if (!rq->tex) return 0;
  rq->be->enter(rq->be_state);
  rq->be->blit_output(rq->be_state, pic_w, pic_h, x, y, w, h, win_w, win_h, nearest);
  rq->be->leave(rq->be_state);
  return 1;
}

void rq_frame_stats(Rq* rq, RqFrameStats* out) { *out = rq->stats; }

int32_t rq_stats(Rq* rq, char* buffer, int32_t size) {
  // These are the numbers stored by the last rq_present, all zero before the first one.
  const RqFrameStats& s = rq->stats;
  RqText a(buffer, size);
  a.add("rq work vblank %u: %u records %u kicks | %u draws %u prims %u flushes | up %u (%u KB) "
        "decode %u partial %u | surf up %u down %u | gpu-copy %u rt-tex %u readback %u | "
        "syncs %u | kick %.2f ms consume %.2f ms present %.2f ms",
        s.vblank, s.records, s.kicks, s.draws, s.prims, s.flushes, s.uploads, s.upload_kb,
        s.decodes, s.partial, s.surf_up, s.surf_down, s.gpu_copies, s.rt_tex, s.readbacks,
        s.syncs, static_cast<double>(s.kick_ms), static_cast<double>(s.consume_ms),
        static_cast<double>(s.present_ms));
  return a.pos;
}

int32_t rq_summary(Rq* rq, char* buffer, int32_t size) {
  using ull = unsigned long long;
  RqText a(buffer, size);
  // Three outcomes: FAIL with the first difference, PASS when every compared frame matched, or a
  // plain count when no present was given a reference.
  if (rq->frames_compared) {
    if (rq->frames_differ) {
      const RqFrameResult& f = rq->first_diff;
      a.add("rq FAIL: first vblank %u record %u %s ref 0x%llx rq 0x%llx (%llu of %llu frames "
            "differ)",
            f.vblank, f.record, f.field, static_cast<ull>(f.ref_value),
            static_cast<ull>(f.rq_value), static_cast<ull>(rq->frames_differ),
            static_cast<ull>(rq->frames_compared));
    } else {
      a.add("rq PASS: %llu frames, %llu records, 0 differ", static_cast<ull>(rq->frames_compared),
            static_cast<ull>(rq->records));
    }
  } else {
    a.add("rq: %llu frames, %llu records (no compare)", static_cast<ull>(rq->frames),
          static_cast<ull>(rq->records));
  }
  char clause[160];
  // Without any comparison the mismatch count reads "n/a", so that an unchecked run is not taken
  // for one with zero mismatches.
  if (rq->rb_compared || rq->rb_mismatch_bytes || rq->rb_mismatch_deliveries)
    std::snprintf(clause, sizeof clause,
                  "readbacks %llu (%llu bytes, %llu compared), byte mismatches %llu (%llu "
                  "deliveries)",
                  static_cast<ull>(rq->readbacks), static_cast<ull>(rq->readback_bytes),
                  static_cast<ull>(rq->rb_compared), static_cast<ull>(rq->rb_mismatch_bytes),
                  static_cast<ull>(rq->rb_mismatch_deliveries));
  else
    std::snprintf(clause, sizeof clause, "readbacks %llu (%llu bytes), byte mismatches n/a",
                  static_cast<ull>(rq->readbacks), static_cast<ull>(rq->readback_bytes));
  a.add("\nrq partial uploads %u, %s, vu1 calls %u missing %u\n", rq->rec ? rq->rec->partial : 0,
        clause, rq->vu1_calls, rq->vu1_missing);
  a.add("rq host time: kick %.0f ms (consume %.0f ms) present %.0f ms, %llu syncs\n",
        static_cast<double>(rq->total_kick_ns) * 1e-6,
        static_cast<double>(rq->total_consume_ns) * 1e-6,
        static_cast<double>(rq->total_present_ns) * 1e-6, static_cast<ull>(rq->total_syncs));
  a.call([&](char* b, int32_t n) { return rqt_summary(rq, b, n); });
  if (rq->be->summary) a.call([&](char* b, int32_t n) { return rq->be->summary(rq->be_state, b, n); });
  a.call([&](char* b, int32_t n) { return rqk_summary(rq, b, n); });
  return a.pos;
}

uint64_t rq_siglblid(Rq* rq) { return priv64(rq, RQ_PRIV_SIGLBLID); }

// Takes a full address and reduces it to an offset in the register block. Ordinary registers are
// overwritten as plain bytes, while CSR gets its own rule because writing it clears bits instead
// of storing them. A negative length, or null data with a positive one, changes nothing.
void rq_priv_write(Rq* rq, uint32_t address, int32_t length, const void* data) {
  uint32_t off = address % RQ_PRIV_SIZE;
  if (length < 0 || (length > 0 && !data)) return;
  const uint8_t* src = static_cast<const uint8_t*>(data);
  if (off != RQ_PRIV_CSR) {
    // A write that would run past the end of the block is dropped whole, not cut.
    if (off + static_cast<uint32_t>(length) <= RQ_PRIV_SIZE)
      std::memcpy(rq->priv + off, src, static_cast<size_t>(length));
    return;
  }
  uint8_t b[4] = {0, 0, 0, 0};
  // Only the first four bytes matter for CSR; a shorter write leaves the others zero, and zero
  // bits clear nothing.
  for (int i = 0; i < length && i < 4; i++) b[i] = src[i];
  uint32_t v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  uint64_t csr = priv64(rq, RQ_PRIV_CSR);
  // Bit 0x200 wipes everything but 0x2000. Otherwise each 1 among the low five bits clears the
  // same bit: CSR 0x200B written with 0x3 becomes 0x2008.
  if (v & 0x200)
    csr &= 0x2000;  // RESET
  else
    csr &= ~static_cast<uint64_t>(v & 0x1F);
  std::memcpy(rq->priv + RQ_PRIV_CSR, &csr, 8);
}
