// Whole GS transfers through the render queue, beside memcpy of the same packed bytes: an upload
// of a 1024 x 1024 rectangle (GIF IMAGE data recorded, then consumed into GS memory) and a
// readback of it (consumed from GS memory, packed for the host and delivered by channel 1), per
// format, on the CPU test backend. Each pass times a memcpy of the packed bytes next to the
// transfer, so the counter x_memcpy (memcpy time / transfer time) compares the two under the same
// load; x_memcpy_cpu makes the same comparison in thread CPU time, which a busy machine disturbs
// less. Run pinned to one core (taskset -c N).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq_rec.h"
#include "runtime/rq/rq_tex_int.h"
#include "tests/support/rq_cpu_backend.h"
#include "tests/support/rq_frame.h"

namespace {

using namespace rqf;
using Clock = std::chrono::steady_clock;

constexpr uint32_t SIDE = 1024;
constexpr uint32_t MAX_LOOPS = 32767;  // NLOOP is 15 bits
constexpr uint32_t MAX_DMA = 32768;    // quadwords per channel-1 delivery

const uint32_t kPsm[] = {PSMCT32, PSMT8, PSMT4};
const char* const kName[] = {"PSMCT32", "PSMT8", "PSMT4"};

// Buffer width in 64-pixel units; PSMT8 and PSMT4 pages are 128 wide, so an even width.
constexpr uint32_t BW = SIDE / 64;

struct Xfer {
  uint32_t psm;
  size_t bytes;
  std::vector<uint8_t> host;
  std::vector<uint8_t> dst;
  explicit Xfer(int which)
      : psm(kPsm[which]), bytes(static_cast<size_t>(SIDE) * SIDE * tr_bits(psm) / 8), host(bytes),
        dst(bytes) {
    std::mt19937 rng(7);
    for (uint8_t& b : host) b = static_cast<uint8_t>(rng());
  }
  uint32_t quadwords() const { return static_cast<uint32_t>(bytes / 16); }
};

std::vector<RqQw> upload_packets(const Xfer& x) {
  using namespace gif;
  std::vector<RqQw> v = ad_packet({{BITBLTBUF, static_cast<uint64_t>(BW) << 48 |
                                                   static_cast<uint64_t>(x.psm) << 56},
                                   {TRXPOS, 0},
                                   {TRXREG, SIDE | static_cast<uint64_t>(SIDE) << 32},
                                   {TRXDIR, 0}});
  const RqQw* data = reinterpret_cast<const RqQw*>(x.host.data());
  for (uint32_t done = 0; done < x.quadwords();) {
    const uint32_t n = std::min(MAX_LOOPS, x.quadwords() - done);
    v.push_back(tag(n, false, IMAGE, 0, 0));
    v.insert(v.end(), data + done, data + done + n);
    done += n;
  }
  return v;
}

void end_frame(Rq* rq) {
  rqt_frame_end(rq);
  rqr_clear(rq->rec);
}

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall and thread CPU time of the memcpy and of the transfer, summed over the passes.
struct Times {
  double copy = 0, op = 0, copy_cpu = 0, op_cpu = 0;
};

void report(benchmark::State& state, const Xfer& x, const Times& tm) {
  const double n = static_cast<double>(state.iterations());
  const double copy_s = tm.copy, op_s = tm.op;
  state.counters["x_memcpy"] = copy_s / op_s;
  state.counters["x_memcpy_cpu"] = tm.copy_cpu / tm.op_cpu;
  state.counters["memcpy_GBps"] = static_cast<double>(x.bytes) * n / copy_s / 1e9;
  state.counters["xfer_GBps"] = static_cast<double>(x.bytes) * n / op_s / 1e9;
}

void BM_XferUpload(benchmark::State& state) {
  Xfer x(static_cast<int>(state.range(0)));
  const std::vector<RqQw> packets = upload_packets(x);
  Rq* rq = rq_cpu_queue(1);
  Times tm;
  for (auto _ : state) {
    const double c0 = cpu_now();
    const Clock::time_point t0 = Clock::now();
    std::memcpy(x.dst.data(), x.host.data(), x.bytes);
    benchmark::ClobberMemory();
    const Clock::time_point t1 = Clock::now();
    const double c1 = cpu_now();
    send(rq, packets);
    rqt_consume(rq);
    benchmark::ClobberMemory();
    const Clock::time_point t2 = Clock::now();
    const double c2 = cpu_now();
    end_frame(rq);
    tm.copy += seconds(t0, t1);
    tm.op += seconds(t1, t2);
    tm.copy_cpu += c1 - c0;
    tm.op_cpu += c2 - c1;
    state.SetIterationTime(seconds(t1, t2));
  }
  report(state, x, tm);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(x.bytes));
  state.SetLabel(kName[state.range(0)]);
  rq_destroy(rq);
}

void BM_XferReadback(benchmark::State& state) {
  Xfer x(static_cast<int>(state.range(0)));
  Rq* rq = rq_cpu_queue(1);
  send(rq, upload_packets(x));
  rqt_consume(rq);
  end_frame(rq);
  const std::vector<RqQw> request = readback_packet(0, BW, x.psm, 0, 0, SIDE, SIDE);
  uint8_t* low = static_cast<uint8_t*>(plat_low_alloc(x.bytes));
  const uint32_t addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(low));
  rq->opt.deliver_readbacks = 1;
  Times tm;
  for (auto _ : state) {
    const double c0 = cpu_now();
    const Clock::time_point t0 = Clock::now();
    std::memcpy(x.dst.data(), x.host.data(), x.bytes);
    benchmark::ClobberMemory();
    const Clock::time_point t1 = Clock::now();
    const double c1 = cpu_now();
    send(rq, request);
    for (uint32_t done = 0; done < x.quadwords();) {
      const uint32_t n = std::min(MAX_DMA, x.quadwords() - done);
      rq_dma_kick(rq, 1, 0, addr + done * 16, n, 0);
      done += n;
    }
    benchmark::ClobberMemory();
    const Clock::time_point t2 = Clock::now();
    const double c2 = cpu_now();
    end_frame(rq);
    tm.copy += seconds(t0, t1);
    tm.op += seconds(t1, t2);
    tm.copy_cpu += c1 - c0;
    tm.op_cpu += c2 - c1;
    state.SetIterationTime(seconds(t1, t2));
  }
  if (std::memcmp(low, x.host.data(), x.bytes) != 0) state.SkipWithError("readback differs");
  report(state, x, tm);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(x.bytes));
  state.SetLabel(kName[state.range(0)]);
  plat_low_free(low, x.bytes);
  rq_destroy(rq);
}

}  // namespace

BENCHMARK(BM_XferUpload)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XferReadback)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);
