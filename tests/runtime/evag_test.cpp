// The EMS VAG one-shot player with a recording table of replacement operations standing in for
// the sound library and the EE: requests are served from a sound in test memory, transfer ends
// and SPU2 interrupts are raised by hand, and the play thread runs on the IOP kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/iop/evag/evag.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "runtime/iop/tqsd.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_host_fixture.h"

namespace {

constexpr uint32_t kIopBuf = 0x100000;
constexpr int32_t kH = 0x800;
constexpr uint32_t kA = 0x1E0000;

struct Trans {
  uint32_t spu, size;
  std::vector<uint8_t> data;
};

struct Rec {
  std::vector<uint8_t> sound;
  std::vector<std::pair<uint32_t, uint32_t>> requests;
  bool answer = true;  // the EE copies and confirms each request
  std::vector<Trans> trans;
  bool trans_pending = false;
  std::map<uint32_t, uint16_t> params;
  std::map<uint32_t, uint32_t> addrs;
  std::map<uint32_t, uint32_t> attrs;
  std::vector<std::pair<uint32_t, uint32_t>> switches;
  std::map<uint32_t, uint32_t> switch_value;
  int irqs_at_key_on = 0;  // SPU2 interrupts raised inside the start's key on
  std::vector<std::string> order;  // interrupt enables and handler changes, in turn
  int keys(uint32_t id) const {
    int n = 0;
    for (auto& s : switches) n += s.first == id;
    return n;
  }
};
Rec* R;

const evag::Io kIo = {
    nullptr,
    [](void*, uint32_t id, uint16_t v) { R->params[id] = v; },
    [](void*, uint32_t id, uint32_t m) {
      R->switches.push_back({id, m});
      R->switch_value[id] = m;
      if (id == 0x1501 && R->irqs_at_key_on > 0) {
        --R->irqs_at_key_on;
        evag::_IntrSpu2CB(2, nullptr);
      }
    },
    [](void*, uint32_t id) { return R->switch_value.count(id) ? R->switch_value[id] : 0xFFFFFFu; },
    [](void*, uint32_t id, uint32_t a) { R->addrs[id] = a; },
    [](void*, uint32_t id) { return R->addrs[id]; },
    [](void*, uint32_t id, uint32_t v) {
      R->attrs[id] = v;
      R->order.push_back("attr " + std::to_string(id) + "=" + std::to_string(v));
      return 0;
    },
    [](void*, uint32_t id) { return R->attrs[id]; },
    [](void*, int, uint32_t, uint32_t iop, uint32_t spu, uint32_t size) {
      const uint8_t* p = static_cast<const uint8_t*>(iopk::Ptr(iop));
      R->trans.push_back({spu, size, std::vector<uint8_t>(p, p + size)});
      R->trans_pending = true;
      return static_cast<int>(size);
    },
    [](void*, int, int) { return 1; },
    [](void*, int, sd::TransHandler h, void*) -> sd::TransHandler {
      R->order.push_back(h ? "trans on" : "trans off");
      return nullptr;
    },
    [](void*, sd::Spu2Handler h, void*) -> sd::Spu2Handler {
      R->order.push_back(h ? "spu2 on" : "spu2 off");
      return nullptr;
    },
    [](void*, uint32_t offset, uint32_t size) {
      R->requests.push_back({offset, size});
      return 0u;
    },
};

class Evag : public ::testing::Test {
 protected:
  void SetUp() override {
    iopk::Reset();
    rec = Rec{};
    served = 0;
    R = &rec;
    evag::ModuleStart(nullptr);
    evag::SetIo(&kIo);
    ASSERT_EQ(cmd(0x10000), 1);
  }
  void TearDown() override {
    cmd(0x2060000);
    evag::SetIo(nullptr);
    iopk::Reset();
    R = nullptr;
  }
  int cmd(uint32_t command, std::vector<uint32_t> w = {}) {
    w.resize(8, 0);
    int32_t size = 0;
    void* r = evag::RpcCallBack(command, w.data(), 32, &size);
    EXPECT_EQ(size, 4);
    return *static_cast<int32_t*>(r);
  }
  void run() { iopk::Advance(iopk::Now() + iopk::kCyclesPerSecond / 1000); }
  // Serves the outstanding requests and transfer ends until nothing is pending.
  void pump() {
    for (int i = 0; i < 8; ++i) {
      run();
      if (rec.answer && served < rec.requests.size()) {
        const auto [off, n] = rec.requests[served++];
        std::memcpy(iopk::Ptr(kIopBuf), rec.sound.data() + off, n);
        cmd(0x2050000);
        continue;
      }
      if (rec.trans_pending) {
        rec.trans_pending = false;
        evag::_IntrTransCB(0, nullptr);
        continue;
      }
    }
  }
  void irq() {
    evag::_IntrSpu2CB(2, nullptr);
    pump();
  }
  int status() { return cmd(0x2070000); }
  // A sound of `bytes`, every block's data bytes numbered; set up and brought to status 3.
  void setup(int32_t bytes) {
    rec.sound.assign(static_cast<size_t>(bytes), 0);
    for (int32_t i = 0; i < bytes; ++i) rec.sound[static_cast<size_t>(i)] = static_cast<uint8_t>(1 + i / 16);
    ASSERT_EQ(cmd(0x2000000, {kIopBuf, static_cast<uint32_t>(bytes), 48000, kH}), 1);
    EXPECT_EQ(status(), 0x4002);
    pump();
    ASSERT_EQ(status(), 3);
  }
  static uint8_t flag(const Trans& t, int32_t at) { return t.data[static_cast<size_t>(at) + 1]; }
  size_t served = 0;
  Rec rec;
};

TEST_F(Evag, ShortSoundPlaysFromOneTransfer) {
  const int32_t T = 2 * kH - 64;
  setup(T);
  ASSERT_EQ(rec.trans.size(), 1u);
  const Trans& t = rec.trans[0];
  EXPECT_EQ(t.spu, kA);
  EXPECT_EQ(t.size, static_cast<uint32_t>(T));
  EXPECT_EQ(flag(t, 0), 2);
  EXPECT_EQ(flag(t, T - 32), 0);
  EXPECT_EQ(flag(t, T - 16), 1);
  ASSERT_EQ(cmd(0x2010000), 1);
  EXPECT_EQ(rec.addrs[0x1F01], kA + T - 32);
  EXPECT_EQ(rec.params[0x0200 | 23 << 1 | 1], 4096);
  EXPECT_EQ(rec.keys(0x1501), 1);
  EXPECT_EQ(status(), 10);
  irq();
  EXPECT_EQ(status(), 8);
  EXPECT_EQ(rec.requests.size(), 1u);
  EXPECT_EQ(rec.keys(0x1601), 2);  // the start's and the end's
}

TEST_F(Evag, FiveHalvesPassThroughTheDoubleBuffer) {
  setup(5 * kH);
  EXPECT_EQ(flag(rec.trans[0], 0), 6);
  EXPECT_EQ(flag(rec.trans[0], 2 * kH - 16), 3);
  ASSERT_EQ(cmd(0x2010000), 1);
  EXPECT_EQ(rec.addrs[0x1F01], kA + kH);
  std::vector<int> seen{status()};
  pump();
  seen.push_back(status());
  for (int i = 0; i < 8 && status() != 8; ++i) {
    irq();
    seen.push_back(status());
  }
  EXPECT_EQ(status(), 8);
  ASSERT_EQ(rec.trans.size(), 4u);
  EXPECT_EQ(rec.trans[1].spu, kA);
  EXPECT_EQ(flag(rec.trans[1], 0), 6);
  EXPECT_EQ(rec.trans[2].spu, kA + kH);
  EXPECT_EQ(flag(rec.trans[2], kH - 16), 3);
  EXPECT_EQ(rec.trans[3].spu, kA);  // the last piece, with its end flags
  EXPECT_EQ(flag(rec.trans[3], kH - 32), 0);
  EXPECT_EQ(flag(rec.trans[3], kH - 16), 1);
  const std::vector<std::pair<uint32_t, uint32_t>> want{{0, 2 * kH}, {2 * kH, kH}, {3 * kH, kH}, {4 * kH, kH}};
  EXPECT_EQ(rec.requests, want);
  EXPECT_EQ(seen.front(), 0x4005);
  EXPECT_EQ(seen[1], 10);
}

TEST_F(Evag, FourHalvesStopAtTheSecondHalfsEnd) {
  setup(4 * kH);
  ASSERT_EQ(cmd(0x2010000), 1);
  for (int i = 0; i < 8 && status() != 8; ++i) irq();
  EXPECT_EQ(status(), 8);
  ASSERT_EQ(rec.trans.size(), 3u);
  EXPECT_EQ(rec.trans[2].spu, kA + kH);
  EXPECT_EQ(rec.addrs[0x1F01], kA + 2 * kH - 32);
}

TEST_F(Evag, ZeroSizeAndBusySetUps) {
  ASSERT_EQ(cmd(0x2000000, {kIopBuf, 0, 48000, kH}), 1);
  EXPECT_EQ(status(), 0x4002);
  EXPECT_TRUE(rec.requests.empty());
  EXPECT_EQ(cmd(0x2000000, {kIopBuf, 100, 48000, kH}), 0);
  EXPECT_EQ(cmd(0x2010000), 0);
  EXPECT_EQ(cmd(0x2060000), 1);
  EXPECT_EQ(cmd(0x2060000), 0);
  EXPECT_EQ(cmd(0x7770000), -1);
  // A buffer reaching past IOP memory is refused.
  LogCapture log;
  EXPECT_EQ(cmd(0x2000000, {0x1FF000, 0x10000, 48000, 0x1000}), 0);
  EXPECT_FALSE(log.starting("evag: set-up refused").empty());
}

// A close stops the sound with the interrupt disabled before its handlers go; the end stop
// removes the handlers first. Either way the voice is keyed off last.
TEST_F(Evag, CloseAndEndStopInTheirOrder) {
  struct Case {
    const char* name;
    int32_t bytes;
    bool close;  // else played to its end
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"close", 5 * kH, true, {"attr 5=0", "spu2 off", "trans off"}},
      {"end", 2 * kH - 64, false, {"attr 5=0", "spu2 off", "trans off", "attr 5=0"}},
  };
  for (const Case& c : cases) {
    setup(c.bytes);
    ASSERT_EQ(cmd(0x2010000), 1) << c.name;
    pump();
    rec.order.clear();
    rec.switches.clear();
    if (c.close) {
      EXPECT_EQ(cmd(0x2060000), 1) << c.name;
    } else {
      irq();  // the interrupt at the sound's next-to-last block
      EXPECT_EQ(status(), 8) << c.name;
      EXPECT_EQ(cmd(0x2060000), 1) << c.name;
    }
    EXPECT_EQ(rec.order, c.order) << c.name;
    ASSERT_FALSE(rec.switches.empty()) << c.name;
    EXPECT_EQ(rec.switches.back(), (std::pair<uint32_t, uint32_t>{0x1601, 1u << 23})) << c.name;
    EXPECT_EQ(rec.params[0x0000 | 23 << 1 | 1], 0) << c.name;
    EXPECT_EQ(status(), 0) << c.name;
    rec = Rec{};
    served = 0;
  }
}

TEST_F(Evag, PauseThenStartKeysOnFromTheBufferStart) {
  setup(5 * kH);
  ASSERT_EQ(cmd(0x2080000, {0x1234, 0x2345}), 0);
  ASSERT_EQ(cmd(0x2010000), 1);
  EXPECT_EQ(rec.params[0x0000 | 23 << 1 | 1], 0x1234);
  pump();
  ASSERT_EQ(cmd(0x2080000, {0x1111, 0x2222}), 0);  // at once while sounding
  EXPECT_EQ(rec.params[0x0100 | 23 << 1 | 1], 0x2222);
  ASSERT_EQ(cmd(0x2090000), 1);
  EXPECT_EQ(rec.params[0x0000 | 23 << 1 | 1], 0);
  irq();
  EXPECT_EQ(status() & 0xFFF, 6);
  const int32_t received = evag::s_ivmData.received;
  ASSERT_EQ(cmd(0x2010000), 1);
  EXPECT_EQ(rec.addrs[0x2040 | 23 << 1 | 1], kA);
  EXPECT_EQ(rec.keys(0x1501), 2);
  EXPECT_EQ(evag::s_ivmData.received, received);
  EXPECT_EQ(rec.params[0x0000 | 23 << 1 | 1], 0x1111);
}

// SPU2 interrupts during the start's key on (the player not ready for them yet) restart the
// sequence while the count stays at most 9; past that the start goes on after the give-up line.
TEST_F(Evag, InterruptsDuringTheStartRestartItUntilTheCountPassesNine) {
  struct Case {
    int irqs;
    std::vector<int> restarts;  // counts shown on the restart lines
    bool give_up;
  };
  const Case cases[] = {{0, {}, false}, {2, {1, 3}, false}, {100, {1, 3, 5, 7, 9}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.irqs);
    TearDown();
    SetUp();
    setup(5 * kH);
    rec.irqs_at_key_on = c.irqs;
    LogCapture log;
    ASSERT_EQ(cmd(0x2010000), 1);
    std::vector<std::string> want;
    for (int n : c.restarts) want.push_back("[iop] <vagStart> !!!! emergency (" + std::to_string(n) + ") !!!! -> restart");
    if (c.give_up) want.push_back("[iop] <vagStart> !!!! emergency (11) !!!! giveup -> error");
    EXPECT_EQ(log.starting("[iop] <vagStart>"), want);
    EXPECT_EQ(rec.keys(0x1501), static_cast<int>(c.restarts.size()) + 1);
    EXPECT_EQ(evag::s_ucEmergency, 0);
    // The start went on: the next piece is asked for and the voice sounds at its volume.
    EXPECT_EQ(status(), 0x4005);
    EXPECT_EQ(rec.requests.back(), (std::pair<uint32_t, uint32_t>{2 * kH, kH}));
    EXPECT_EQ(rec.switch_value[0x0004 | 1], 0u);  // the last interrupt disabled it again
    irq();
    EXPECT_EQ(evag::s_ivmData.played, kH);  // ready for interrupts now: they pace the play
  }
}

TEST_F(Evag, ASecondVoiceIsReservedWithTheFirst) {
  EXPECT_EQ(cmd(0x2020000, {0, 29}), 0);  // voice 29 is voice 5
  EXPECT_EQ(evag::s_ivmData.core, 0);
  EXPECT_EQ(evag::s_ivmData.voice, 5);
  EXPECT_EQ(rec.switch_value[0x1900] & (1u << 5), 0u);
}

// Through the sound host: init reserves core 1 voice 23, a change of voice adds core 0 voice 5.
TEST(EvagHost, ReservationsAddUp) {
  namespace fx = soundhost_fixture;
  fx::start();
  ASSERT_GT(fx::start_native("tqsd"), 0);
  ASSERT_GT(fx::start_native("tqsdevag"), 0);
  ASSERT_EQ(sndhost::Bind(tqsd::kServer), 1);
  const uint32_t none[1] = {0};
  EXPECT_EQ(fx::call(tqsd::kServer, 3u << 28 | 0x10000, none, 1), 1u);
  const uint32_t w[2] = {0, 5};
  EXPECT_EQ(fx::call(tqsd::kServer, 3u << 28 | 0x2020000, w, 2), 0u);
  uint32_t mask[2] = {};
  tqsd::ReserveMask(mask);
  EXPECT_EQ(mask[0] & (1u << 5), 1u << 5);
  EXPECT_EQ(mask[1] & (1u << 23), 1u << 23);
  fx::stop();
}

}  // namespace
