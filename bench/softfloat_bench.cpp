// Soft-float doubles and the console maths library next to the host's hardware double and libm,
// in operations per second over the same operands.
#include "bench/console_float.h"
#include "lib/libc/softfloat.h"
#include "lib/m/ps2math.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Operands per array, and so operations per benchmark iteration. The item counts multiply by it to
// report single operations.
constexpr int kN = 1024;

struct Operands {
  // The doubles lie in -1000 to 1000.
  std::vector<double> a, b;
  // fa lies in -10 to 10 and fb in 0.01 to 8. As fb is always positive, atan2 with it as x stays
  // between -pi/2 and pi/2.
  std::vector<float> fa, fb;
  Operands() {
    // The fixed seed gives the same operands on each run. One generator feeds all four arrays in
    // turn, so adding, dropping or reordering a draw changes the values that follow it.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> d(-1000.0, 1000.0), p(0.01, 8.0);
    for (int i = 0; i < kN; i++) {
      a.push_back(d(rng));
      b.push_back(d(rng));
      fa.push_back(float(d(rng) / 100.0));
      fb.push_back(float(p(rng)));
    }
  }
};

// Built on the first call and then shared, so a soft function and its host counterpart see equal
// inputs.
const Operands& ops() {
  static const Operands o;
  return o;
}

uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }

// For soft doubles, which are passed as 64-bit patterns. The operands are converted before the
// timed loop, so only the calls and the loop around them are measured.
template <class F>
void run_double2(benchmark::State& state, F f) {
  const Operands& o = ops();
  std::vector<uint64_t> a(kN), b(kN);
  for (int i = 0; i < kN; i++) {
    a[i] = bits(o.a[i]);
    b[i] = bits(o.b[i]);
  }
  for (auto _ : state) {
    for (int i = 0; i < kN; i++) {
      uint64_t r = f(a[i], b[i]);
      // Without this the compiler could drop a call whose result is unused.
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

// The hardware counterpart of run_double2, with the same operands in the same order but passed as
// doubles.
template <class F>
void run_hw2(benchmark::State& state, F f) {
  const Operands& o = ops();
  for (auto _ : state) {
    for (int i = 0; i < kN; i++) {
      double r = f(o.a[i], o.b[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

template <class F>
void run_float1(benchmark::State& state, F f) {
  const Operands& o = ops();
  // Not used by name: it is held for its lifetime, which spans the whole timed loop. The console
  // functions and the host's run under it alike, so their times stay comparable.
  ConsoleFloatState fs;
  for (auto _ : state) {
    for (int i = 0; i < kN; i++) {
      float r = f(o.fa[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

// Passes fa first and fb second, which for atan2 means y and then x.
template <class F>
void run_float2(benchmark::State& state, F f) {
  const Operands& o = ops();
  ConsoleFloatState fs;
  for (auto _ : state) {
    for (int i = 0; i < kN; i++) {
      float r = f(o.fa[i], o.fb[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void BM_SoftAdd(benchmark::State& s) { run_double2(s, ps2_adddf3); }
void BM_HwAdd(benchmark::State& s) { run_hw2(s, [](double x, double y) { return x + y; }); }
void BM_SoftMul(benchmark::State& s) { run_double2(s, ps2_muldf3); }
void BM_HwMul(benchmark::State& s) { run_hw2(s, [](double x, double y) { return x * y; }); }
void BM_SoftDiv(benchmark::State& s) { run_double2(s, ps2_divdf3); }
void BM_HwDiv(benchmark::State& s) { run_hw2(s, [](double x, double y) { return x / y; }); }
// Clearing bit 63 drops the sign, the bit-pattern form of the fabs in BM_LibmSqrt, so no root is
// taken of a negative number. The second operand is ignored.
void BM_SoftSqrt(benchmark::State& s) { run_double2(s, [](uint64_t x, uint64_t) { return ps2_ieee754_sqrt(x & ~(1ull << 63)); }); }
void BM_LibmSqrt(benchmark::State& s) { run_hw2(s, [](double x, double) { return std::sqrt(std::fabs(x)); }); }
// Each item is a soft division plus a power, matched by the hardware division in BM_LibmPow.
// Dividing by 100 keeps the exponent within -10 to 10, and dropping the base's sign avoids the NaN
// that a negative base with a fractional exponent gives. For x = -8 and y = 50 both compute 8 to
// the power 0.5, about 2.83.
void BM_SoftPow(benchmark::State& s) {
  run_double2(s, [](uint64_t x, uint64_t y) { return ps2_pow(x & ~(1ull << 63), ps2_divdf3(y, bits(100.0))); });
}
void BM_LibmPow(benchmark::State& s) { run_hw2(s, [](double x, double y) { return std::pow(std::fabs(x), y / 100.0); }); }

void BM_Ps2Sinf(benchmark::State& s) { run_float1(s, ps2_sinf); }
// A float argument selects the float overload of std::sin, so single precision is compared with
// single precision. The other host lambdas on floats rely on the same rule.
void BM_LibmSinf(benchmark::State& s) { run_float1(s, [](float x) { return std::sin(x); }); }
void BM_Ps2Cosf(benchmark::State& s) { run_float1(s, ps2_cosf); }
void BM_LibmCosf(benchmark::State& s) { run_float1(s, [](float x) { return std::cos(x); }); }
void BM_Ps2Tanf(benchmark::State& s) { run_float1(s, ps2_tanf); }
void BM_LibmTanf(benchmark::State& s) { run_float1(s, [](float x) { return std::tan(x); }); }
void BM_Ps2Atanf(benchmark::State& s) { run_float1(s, ps2_atanf); }
void BM_LibmAtanf(benchmark::State& s) { run_float1(s, [](float x) { return std::atan(x); }); }
void BM_Ps2Atan2f(benchmark::State& s) { run_float2(s, ps2_atan2f); }
void BM_LibmAtan2f(benchmark::State& s) { run_float2(s, [](float y, float x) { return std::atan2(y, x); }); }

}  // namespace

// Registered in pairs, so each soft or console result is listed just before its host counterpart.
BENCHMARK(BM_SoftAdd);
BENCHMARK(BM_HwAdd);
BENCHMARK(BM_SoftMul);
BENCHMARK(BM_HwMul);
BENCHMARK(BM_SoftDiv);
BENCHMARK(BM_HwDiv);
BENCHMARK(BM_SoftSqrt);
BENCHMARK(BM_LibmSqrt);
BENCHMARK(BM_SoftPow);
BENCHMARK(BM_LibmPow);
BENCHMARK(BM_Ps2Sinf);
BENCHMARK(BM_LibmSinf);
BENCHMARK(BM_Ps2Cosf);
BENCHMARK(BM_LibmCosf);
BENCHMARK(BM_Ps2Tanf);
BENCHMARK(BM_LibmTanf);
BENCHMARK(BM_Ps2Atanf);
BENCHMARK(BM_LibmAtanf);
BENCHMARK(BM_Ps2Atan2f);
BENCHMARK(BM_LibmAtan2f);
