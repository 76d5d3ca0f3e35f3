// Synthesizer voice parameters: velocity shapes and depth curves, cross-fades, pan, envelope key
// follow, LFO set-up, shapes and states, depths, volume, bend, portamento and the voice set-up,
// each against its formula written out here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/iopk.h"
#include "tests/support/log_capture.h"

namespace {

using namespace hsyn;

class HsynVoice : public ::testing::Test {
 protected:
  uint32_t vo = 0, ch = 0, env = 0, prog = 0, split = 0, smpl = 0, vag = 0, tables = 0;

  void SetUp() override {
    iopk::Reset();
    iopk::ModuleArgs args{};
    args.base = iopk::AllocSysMemory(0, kBlockSize, 0);
    ASSERT_NE(args.base, 0u);
    ModuleStart(&args);
    Wr32(W() + w::kTick, 4167 * 256 / 1000);
    env = iopk::AllocSysMemory(0, 1368, 0);
    ch = env + kEnvChannels;
    ChannelInit(ch, env);
    prog = iopk::AllocSysMemory(0, 64, 0);
    split = iopk::AllocSysMemory(0, 32, 0);
    smpl = iopk::AllocSysMemory(0, 64, 0);
    vag = iopk::AllocSysMemory(0, 16, 0);
    tables = iopk::AllocSysMemory(0, 2 * 126, 0);
    vo = VoiceAddr(0, 3);
    Wr32(vo + v::kChannel, ch);
    Wr32(vo + 100, prog);
    Wr32(vo + 104, split);
    Wr32(vo + 108, smpl);
    Wr32(vo + 112, vag);
    Wr8(vo + 67, 60);
    Wr8(vo + 72, 100);
    Wr8(vo + v::kExprPreset, 255);
    Wr8(vo + v::kPanPreset, 255);
    Wr16(vo + v::kBend, 0xFFFF);
    Wr8(prog + 6, 127);
    Wr8(prog + 7, 64);
    Wr8(split + 16, 127);
    Wr8(split + 17, 64);
    Wr8(smpl + 13, 0);
    Wr8(smpl + 16, 127);
    Wr16(smpl + 18, 0x80FF);
    Wr16(smpl + 20, 0x5FC0);
    Wr16(vag + 4, 48000);
    Wr8(split + 2, 0);
    Wr8(split + 4, 127);
    Wr8(smpl + 2, 0);
    Wr8(smpl + 4, 127);
  }
};

TEST(HsynClamp, AddsClamp) {
  EXPECT_EQ(ClampAdd16(0x7000, 0x2000, 0), 0x7FFF);
  EXPECT_EQ(ClampAdd16(0x10000 - 0x7000, -0x0FFF, 0), -0x7FFF);
  EXPECT_EQ(ClampAdd16(-0x7000, -0x1000, 0), -0x8000);
  EXPECT_EQ(ClampAdd16(0x1FFFF, 2, 3), 4);  // a taken as signed 16-bit
  EXPECT_EQ(ClampAdd8(100, 30, 0), 127);
  EXPECT_EQ(ClampAdd8(-100, -28, 0), -128);
  EXPECT_EQ(ClampAdd8(-100, -27, 0), -127);
  EXPECT_EQ(ClampAdd8(0x1FF, 1, 1), 1);
}

TEST_F(HsynVoice, VelocityShapesAndCurveTables) {
  for (int v = 1; v <= 127; ++v) {
    const int sq = v * v / 127, inv = (128 - v) * (128 - v) / 127;
    const int want[10] = {v, 128 - v, sq ? sq : 1, sq ? 128 - sq : 127, inv ? 128 - inv : 127, inv ? inv : 1,
                          v, 128 - v, sq ? sq : 1, sq ? 128 - sq : 127};
    for (int s = 0; s < 10; ++s) EXPECT_EQ(VelShape(s, v), want[s]) << "shape " << s << " v " << v;
  }
  // Velocity 0 counts as 1; a selector above 10 is shape 0; table 2 of two maps v to 127 - v + 1.
  EXPECT_EQ(VelCurve(0, 0x01, tables, 2), 127);
  EXPECT_EQ(VelCurve(90, 0x0C, tables, 2), 90);
  for (int i = 0; i < 126; ++i) Wr8(tables + 126 + static_cast<uint32_t>(i), static_cast<uint8_t>(127 - i));
  EXPECT_EQ(VelCurve(1, 0x20, tables, 2), 127);
  EXPECT_EQ(VelCurve(100, 0x20, tables, 2), 28);
  EXPECT_EQ(VelCurve(100, 0x30, tables, 2), 100);  // table 3 of two: unused
  LogCapture log;
  EXPECT_EQ(VelShape(10, 77), 77);
  EXPECT_EQ(VelShape(10, 78), 78);
  EXPECT_EQ(log.starting("hsyn: velocity shape 10").size(), 1u);
}

TEST_F(HsynVoice, VelocityDepthCurves) {
  auto u = [](int64_t x) { return (x - 1) * 32768 / 126; };
  const int cases[][2] = {{100, 64}, {30, 64}, {64, 64}, {127, 1}, {0, 127}};
  for (auto [vel, ref] : cases) {
    const int64_t f = vel ? vel : 1, b = ref;
    const int64_t D = f > b ? 127 - b : b - 1;
    const int64_t k6 = f == b ? 0 : (f - b) * 65536 / D, B = f == b ? 0 : (f - b) * 32768 / D;
    const int64_t want[11] = {
        (f - b) * 65536 / 126,
        (b - f) * 65536 / 126,
        (u(f) - u(b)) * (u(f) + u(b)) / 16384,
        u(b) * u(b) / 16384 - u(f) * u(f) / 16384,
        (65536 - u(b)) * (65536 - u(b)) / 16384 - (65536 - u(f)) * (65536 - u(f)) / 16384,
        (65536 - u(f)) * (65536 - u(f)) / 16384 - (65536 - u(b)) * (65536 - u(b)) / 16384,
        k6,
        -k6,
        f == b ? 0 : f > b ? B * B / 16384 : -(B * B / 16384),
        f == b ? 0 : f > b ? 65536 - (32768 - B) * (32768 - B) / 16384 : (B + 32768) * (B + 32768) / 16384 - 65536,
        f};
    for (int k = 0; k <= 10; ++k)
      EXPECT_EQ(VelCurveDepth(vel, ref, static_cast<uint8_t>(k), tables, 0), static_cast<int32_t>(want[k]))
          << "kind " << k << " vel " << vel << " ref " << ref;
  }
  // A table mapping velocities to 0 below a reference of 1: kind 6 divides by 1 - 1, a negative
  // dividend gives 1, with one labelled line.
  for (int i = 0; i < 126; ++i) Wr8(tables + static_cast<uint32_t>(i), 0);
  Wr8(tables + 0, 1);
  LogCapture log;
  EXPECT_EQ(VelCurveDepth(100, 1, 0x16, tables, 1), 1);
  EXPECT_EQ(VelCurveDepth(90, 1, 0x16, tables, 1), 1);
  EXPECT_EQ(log.starting("iop: division by zero at hsyn velocity curve").size(), 1u);
  // VelDepth scales the factor by the amount over 65536, velocity from the voice.
  Wr32(env + 12, 0);
  EXPECT_EQ(VelDepth(vo, 50, 64, 0), static_cast<int32_t>((100 - 64) * 65536 / 126 * 50 / 65536));
}

TEST_F(HsynVoice, CrossFades) {
  EXPECT_EQ(CrossFade(vo), 0x10000u);
  // Velocity fade below centre 110 from 80: (100 - 80 + 1) / (110 - 80 + 1).
  Wr8(smpl + 2, 0x80 | 80);
  Wr8(smpl + 3, 110);
  const uint32_t vel = 21 * 65536 / 31;
  EXPECT_EQ(CrossFade(vo), vel);
  // Key fade above centre 50 up to 70 for note 60: × (70 + 1 - 60) / (70 + 1 - 50).
  Wr8(split + 3, 50);
  Wr8(split + 4, 0x80 | 70);
  EXPECT_EQ(CrossFade(vo), vel * 11 / 21);
  // A damaged window whose divisor is zero.
  Wr8(smpl + 2, 0x80 | 120);
  Wr8(smpl + 3, 119);
  Wr8(vo + 72, 10);
  LogCapture log;
  EXPECT_EQ(CrossFade(vo), 0xFFFFFFFFu);
  EXPECT_EQ(CrossFade(vo), 0xFFFFFFFFu);
  EXPECT_EQ(log.starting("iop: division by zero at hsyn CrossFade window").size(), 1u);
}

TEST_F(HsynVoice, PanBaseAndPanLaw) {
  auto law = [&](int off, bool surround, int p, int left, int right, int phase, int pos) {
    Wr16(vo + 30, static_cast<uint16_t>(off));
    Wr8(vo + 78, surround);
    Wr8(vo + 83, 1);
    PanLaw(vo, p);
    EXPECT_EQ(Rd8(vo + 76), left) << off << " " << surround << " " << p;
    EXPECT_EQ(Rd8(vo + 77), right) << off << " " << surround << " " << p;
    EXPECT_EQ(Rd8(vo + 83), phase) << off << " " << surround << " " << p;
    EXPECT_EQ(static_cast<int8_t>(Rd8(vo + 90)), pos);
  };
  law(64, false, 0, 128, 128, 1, 0);
  law(0, false, 0, 128, 0, 1, -64);  // hard left, never inverted
  law(127, false, 63, 0, 128, 1, 126);
  law(64, false, 100, 0, 128, 1, 63);  // pan clamped to 63
  law(64, false, 20, 128 * (127 - 84) / 63, 128, 1, 20);
  law(64, false, -20, 128, 128 * (44 - 1) / 63, 1, -20);
  law(-10, true, 30, 128, 128 * (40 - 1) / 63, 0, -24);  // behind: phase from the sign
  law(-10, true, -20, 128, 128 * (10 - 1) / 63, 1, -54);  // -10 folds to 10, inverted
  law(100, true, 40, 128 * (127 - 116) / 63, 128, 0, 52); // 140 folds to 116, inverted
  Wr8(W() + w::kMono, 1);
  law(0, false, -63, 128, 128, 1, 0);

  // Base position: without surround the magnitudes, clamped, phase set.
  Wr8(vo + 78, 0);
  Wr8(vo + 83, 0);
  Wr8(prog + 7, static_cast<uint8_t>(-60));
  Wr8(split + 17, 64);
  Wr8(smpl + 13, 10);
  PanBase(vo, 2);
  EXPECT_EQ(static_cast<int16_t>(Rd16(vo + 30)), 2 + 60 + 64 + 10 - 128);
  EXPECT_EQ(Rd8(vo + 83), 1);
  Wr8(smpl + 13, 0);
  Wr8(split + 17, 0);
  PanBase(vo, 0);
  EXPECT_EQ(Rd16(vo + 30), 0);
  // With surround the signed sum wraps by 255.
  Wr8(vo + 78, 1);
  Wr8(prog + 7, 127);
  Wr8(split + 17, 127);
  Wr8(smpl + 13, 2);
  PanBase(vo, 0);
  EXPECT_EQ(static_cast<int16_t>(Rd16(vo + 30)), -127);
  Wr8(prog + 7, static_cast<uint8_t>(-1));
  Wr8(split + 17, 0);
  Wr8(smpl + 13, 0);
  PanBase(vo, 0);
  EXPECT_EQ(static_cast<int16_t>(Rd16(vo + 30)), 126);
}

TEST_F(HsynVoice, EnvelopeKeyFollow) {
  Wr16(smpl + 18, 0x4A35);  // attack 0x4A, decay 3, sustain level 5
  Wr16(smpl + 20, 0x1F4A);  // sustain rate 0x7D, release 0x0A
  EXPECT_EQ(Adsr1(60, smpl), 0x4A35);
  Wr8(smpl + 22, 12);   // +1 per semitone around 60
  Wr8(smpl + 23, 60);
  Wr8(smpl + 24, static_cast<uint8_t>(-24));
  Wr8(smpl + 25, 60);
  Wr8(smpl + 30, 120);  // sustain level saturates at 15
  Wr8(smpl + 31, 60);
  EXPECT_EQ(Adsr1(64, smpl), (0x4E << 8) | (0 << 4) | 15);
  EXPECT_EQ(Adsr1(55, smpl), (0x45 << 8) | (13 << 4) | 0);
  Wr8(smpl + 26, 12);
  Wr8(smpl + 27, 60);
  Wr8(smpl + 28, 6);
  Wr8(smpl + 29, 60);
  EXPECT_EQ(Adsr2(64, smpl), (127 << 6) | (0x0A + 2));
  EXPECT_EQ(Adsr2(61, smpl), (0x7E << 6) | 0x0A);  // 6 × 1 / 12 = 0: unchanged field
}

TEST_F(HsynVoice, LfoShapes) {
  const uint32_t lfo = vo + 120;
  auto at = [&](uint32_t shape, int32_t d) {
    Wr32(lfo + 20, shape);
    Wr32(lfo + 24, static_cast<uint32_t>(d));
    return LfoShapeEval(lfo, 0);
  };
  for (int32_t d : {0, 1, 0x4000, 0x4001, 0x7FFF, 0x8000, 0xBFFF, 0xC000, 0xFFFF}) {
    const int32_t up = (d * 0x8000 - 0x40000000) >> 16;
    EXPECT_EQ(at(1, d), up) << d;
    EXPECT_EQ(at(2, d), ~up) << d;
    EXPECT_EQ(at(3, d), (d <= 16384 || d > 0xBFFF) ? static_cast<int16_t>(d) : 0x8000 - d) << d;
    EXPECT_EQ(at(4, d), d < 0x8000 ? -0x4000 : 0x4000) << d;
  }
  EXPECT_EQ(at(1, 0), -0x4000);
  EXPECT_EQ(at(1, 0xFFFF), 0x3FFF);
  // A four-point table: interpolated, halved, wrapping to point 0 after the last.
  const uint32_t pts = iopk::AllocSysMemory(0, 8, 0);
  const int16_t p[4] = {0, 1000, -1000, 400};
  for (int i = 0; i < 4; ++i) Wr16(pts + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(p[i]));
  Wr32(lfo + 32, pts);
  Wr16(lfo + 36, 4);
  for (int32_t d : {0, 0x2000, 0x4000, 0x6000, 0xF000}) {
    const int64_t dn = int64_t{d} * 4;
    const int i = static_cast<int>(dn / 0x10000);
    const int pi = p[i];
    const int next = i + 1 == 4 ? 0 : i + 1;
    EXPECT_EQ(at(6, d), static_cast<int32_t>((pi + ((dn % 0x10000) * (p[next] - pi) >> 16)) / 2)) << d;
  }
  // Random: a new value only when the phase wrapped.
  Wr32(lfo + 20, 5);
  Wr16(lfo + 16, 1234);
  EXPECT_EQ(LfoShapeEval(lfo, 0), 1234);
  const int32_t r = LfoShapeEval(lfo, 1);
  EXPECT_EQ(r, static_cast<int32_t>(Rd32(Base() + kOffRand)) >> 18);
  // The test hook replaces the shape.
  StubSetShape(777);
  EXPECT_EQ(at(1, 0), 777);
  StubShapeOff();
}

TEST_F(HsynVoice, LfoSetupStatesAndRelease) {
  const uint32_t lfo = vo + 120, t = Rd32(W() + w::kTick);
  Wr8(prog + 14, 3);
  Wr8(prog + 16, 0x40);
  Wr16(prog + 20, 100);
  // Switches 0x02: release only; idle until note-off, then runs from its delay.
  LfoSetupAt(lfo, prog, 0, 0, 0x02, 10, 0, env);
  EXPECT_EQ(Rd8(lfo), 0);
  EXPECT_EQ(Rd8(lfo + 1), 1);
  const uint16_t delay = static_cast<uint16_t>((10 * 256 + t / 2) / t);
  EXPECT_EQ(Rd16(lfo + 2), delay);
  EXPECT_EQ(Rd32(lfo + 24), 0x4000u);
  EXPECT_EQ(Rd32(lfo + 28), 0x10000u / ((100 * 256 + t / 2) / t));
  StepObjStep(lfo);
  EXPECT_EQ(Rd8(lfo), 0);
  LfoRelease(lfo);
  EXPECT_EQ(Rd8(lfo), 1);
  for (int i = 0; i < delay; ++i) {
    EXPECT_EQ(Rd8(lfo), 1);
    StepObjStep(lfo);
    EXPECT_EQ(static_cast<int16_t>(Rd16(lfo + 16)), 0);
  }
  EXPECT_EQ(Rd8(lfo), 3);
  const uint32_t ph = Rd32(lfo + 24);
  StepObjStep(lfo);
  EXPECT_EQ(Rd32(lfo + 24), ph + Rd32(lfo + 28));
  EXPECT_NE(Rd16(lfo + 16), 0);
  // Release of a running LFO with delay: release delay, then fade-out, then stopped.
  Wr32(lfo + 12, 0x8000);
  LfoRelease(lfo);
  EXPECT_EQ(Rd8(lfo), 4);
  for (int i = 0; i < delay; ++i) StepObjStep(lfo);
  EXPECT_EQ(Rd8(lfo), 5);
  EXPECT_EQ(Rd32(lfo + 8), 0x10000u);
  StepObjStep(lfo);
  StepObjStep(lfo);
  EXPECT_EQ(Rd8(lfo), 6);
  StepObjStep(lfo);
  EXPECT_EQ(Rd16(lfo + 16), 0);

  // Fade-in: output scaled by the amplitude before the step, running past 0xFFFF.
  StubSetShape(0x4000);
  LfoSetupAt(lfo, prog, 0, 0, 0x01, 0, 20, env);
  const int32_t step = static_cast<int32_t>(0x10000 / ((20 * 256 + t / 2) / t));
  EXPECT_EQ(Rd8(lfo), 2);
  EXPECT_EQ(Rd32(lfo + 12), static_cast<uint32_t>(step));
  StepObjStep(lfo);
  EXPECT_EQ(Rd16(lfo + 16), 0);
  StepObjStep(lfo);
  EXPECT_EQ(static_cast<int16_t>(Rd16(lfo + 16)), 0x4000 * step / 0x10000);
  for (int i = 0; i < 10; ++i) StepObjStep(lfo);
  EXPECT_EQ(Rd8(lfo), 3);
  EXPECT_GT(static_cast<int32_t>(Rd32(lfo + 8)), 0xFFFF);  // the last step is added too
  // Fade-out runs the amplitude down to 0 or below before stopping; a spent delay reads 0.
  Wr16(lfo + 2, 2);
  Wr8(lfo + 1, 1);
  LfoRelease(lfo);
  EXPECT_EQ(Rd8(lfo), 4);
  StepObjStep(lfo);
  StepObjStep(lfo);
  EXPECT_EQ(Rd8(lfo), 5);
  EXPECT_EQ(Rd16(lfo + 4), 0);
  while (Rd8(lfo) == 5) StepObjStep(lfo);
  EXPECT_LE(static_cast<int32_t>(Rd32(lfo + 8)), 0);
  StubShapeOff();

  // No switch bits, shape 0, or a wave-list shape with no 0x80 entry: idle.
  LfoSetupAt(lfo, prog, 0, 0, 0x00, 0, 0, env);
  EXPECT_EQ(Rd8(lfo), 0);
  Wr8(prog + 14, 0x81);
  const uint32_t list = iopk::AllocSysMemory(0, 16, 0);
  Wr32(env + 4, 2);
  Wr32(env + 8, list);
  Wr8(list, 0x10);
  LfoSetupAt(lfo, prog, 0, 0, 0x01, 0, 0, env);
  EXPECT_EQ(Rd8(lfo), 0);
  Wr8(list + 8, 0x80);
  Wr16(list + 10, 16);
  Wr32(list + 12, 0x1234);
  LfoSetupAt(lfo, prog, 0, 0, 0x01, 0, 0, env);
  EXPECT_EQ(Rd8(lfo), 3);
  EXPECT_EQ(Rd32(lfo + 20), 6u);
  EXPECT_EQ(Rd16(lfo + 36), 16);
  EXPECT_EQ(Rd32(lfo + 32), 0x1234u);
  // A zero tick period: the non-trapping results with one labelled line.
  Wr32(W() + w::kTick, 0);
  LogCapture log;
  LfoSetupAt(lfo, prog, 0, 0, 0x01, 5, 0, env);
  EXPECT_EQ(Rd16(lfo + 2), 0xFFFF);
  EXPECT_EQ(log.starting("iop: division by zero at hsyn LFO tick 0").size(), 1u);
}

TEST_F(HsynVoice, DepthsVolumeBendAndPortamento) {
  Wr8(prog + 34, 100);
  Wr8(prog + 35, static_cast<uint8_t>(-100));
  Wr8(vo + 81, 50);
  Wr8(vo + 82, static_cast<uint8_t>(-50));
  SetTremoloDepth(vo, 128);
  EXPECT_EQ(static_cast<int8_t>(Rd8(vo + 79)), 127);
  EXPECT_EQ(static_cast<int8_t>(Rd8(vo + 80)), -128);
  SetTremoloDepth(vo, 1);
  EXPECT_EQ(static_cast<int8_t>(Rd8(vo + 80)), -50);  // -100 / 128 truncates to 0
  Wr16(prog + 28, 0x7000);
  Wr16(vo + 36, 0x2000);
  SetVibratoDepth(vo, 128);
  EXPECT_EQ(Rd16(vo + 32), 0x7FFF);
  SetVibratoDepth(vo, 64);
  EXPECT_EQ(Rd16(vo + 32), 0x2000 + 0x3800);

  Wr8(vo + 84, 128);
  Wr16(vo + 22, 0x3000);
  UpdateVolume(vo);
  EXPECT_EQ(Rd16(vo + 24), 128u * 0x3000 * 128 >> 14);

  Wr16(split + 6, 200);
  Wr16(split + 8, 256);
  SetBend(vo, 8191);
  EXPECT_EQ(static_cast<int32_t>(Rd32(vo + 52)), 8191 * 256 / 8192);
  SetBend(vo, -8192);
  EXPECT_EQ(static_cast<int32_t>(Rd32(vo + 52)), -200);
  Wr32(vo + 104, 0);
  SetBend(vo, 100);
  EXPECT_EQ(static_cast<int32_t>(Rd32(vo + 52)), -200);

  // Note 60 released with portamento on, note 64 with time 5 × 20: starts 4 semitones low.
  Wr8(ch + 51, 60);
  Wr16(ch + 36, 100);
  Wr8(vo + 67, 64);
  Portamento(vo);
  EXPECT_EQ(static_cast<int32_t>(Rd32(vo + 56)), -512);
  EXPECT_EQ(Rd16(vo + v::kFlags) & 6, 2);
  EXPECT_EQ(Rd16(vo + 42), 512 * Rd32(W() + w::kTick) / 100 / 256);
}

// While a register table is installed, the parameter routines record themselves on entry with
// their ids and arguments, in the order the set-up reaches them.
TEST_F(HsynVoice, SetupRecordsItsParameterRoutines) {
  static const SdOps ops = {nullptr, [](void*, uint32_t, uint16_t) {}, [](void*, uint32_t) -> uint16_t { return 0; },
                            [](void*, uint32_t, uint32_t) {}, [](void*, uint32_t) -> uint32_t { return 0; },
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  Wr8(smpl + 5, static_cast<uint8_t>(-3));
  Wr8(smpl + 6, 40);
  Wr8(smpl + 7, 0x02);
  Wr8(smpl + 8, 5);
  Wr8(smpl + 9, 50);
  Wr8(ch + 45, 7);
  Wr8(ch + 46, 9);
  VoiceSetup(vo);  // no table: nothing is recorded
  StubCall calls[16] = {};
  EXPECT_EQ(GetStubCalls(calls, 16), 0);
  g_sdMock = &ops;
  VoiceSetup(vo);
  g_sdMock = nullptr;
  const StubCall want[] = {
      {18596, static_cast<uint32_t>(-3), 40, 2, vo}, {18596, 5, 50, 0, vo}, {18696, 7, 0, 0, vo},
      {18864, 9, 0, 0, vo}, {1784, 0, 100, 0, 0}, {19592, 0, 0, 0, vo},
      {19040, 0, 0, 0, vo}, {19252, 0, 0, 0, vo}, {18540, 0, 0, 0, vo},
      {17936, 0, 0, 0, vo}};
  const int n = GetStubCalls(calls, 16);
  ASSERT_EQ(n, 10);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].id, want[i].id);
    EXPECT_EQ(calls[i].a, want[i].a);
    EXPECT_EQ(calls[i].b, want[i].b);
    EXPECT_EQ(calls[i].c, want[i].c);
    EXPECT_EQ(calls[i].voice, want[i].voice);
  }
}

TEST_F(HsynVoice, VoiceSetupDerivesVolumePanRateAndBend) {
  struct Case {
    uint16_t rate;
    uint32_t factor;
  } cases[] = {{48000, 65536}, {24000, 32768}, {44100, 44100u * 65536 / 48000}};
  for (auto c : cases) {
    Wr16(vag + 4, c.rate);
    VoiceSetup(vo);
    EXPECT_EQ(Rd32(vo + 60), c.factor);
    EXPECT_EQ(Rd32(vo + 48), 0x7FFFFFFFu);
  }
  // Volume: program × shape × (sample × split) / 0x4000 × cross-fade >> 16, expression and
  // channel volume 128.
  const uint32_t base = 127u * 100 * (127 * 127) / 0x4000;
  EXPECT_EQ(Rd16(vo + 22), base);
  EXPECT_EQ(Rd16(vo + 24), 128u * base * 128 >> 14);
  EXPECT_EQ(Rd16(vo + 26), 0xFFFF);
  EXPECT_EQ(Rd16(vo + 28), 0xFFFF);
  // Pans 64 + 64 + 0 - 128 = 0 without surround: hard left with a centred channel.
  EXPECT_EQ(Rd8(vo + 76), 128);
  EXPECT_EQ(Rd8(vo + 77), 0);
  // Presets: pan 0 means -63, expression preset used, bend preset - 8192.
  Wr8(smpl + 13, 64);
  Wr8(vo + v::kPanPreset, 64);
  Wr8(vo + v::kExprPreset, 64);
  Wr16(vo + v::kBend, 8192 + 4096);
  Wr16(split + 8, 256);
  VoiceSetup(vo);
  EXPECT_EQ(Rd8(vo + 76), 128);
  EXPECT_EQ(Rd8(vo + 77), 128);
  EXPECT_EQ(Rd8(vo + 84), 64);
  EXPECT_EQ(static_cast<int32_t>(Rd32(vo + 52)), 128);
  // A noise voice keeps its pitch fields.
  Wr32(vo + 112, 0);
  Wr32(vo + 60, 5);
  VoiceSetup(vo);
  EXPECT_EQ(Rd32(vo + 60), 5u);
}

}  // namespace
