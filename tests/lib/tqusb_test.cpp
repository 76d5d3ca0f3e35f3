// USB library: the three RPC clients bound at IOP start-up over the SIF entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/sdk/sif.h"
#include "lib/tqlibusb/tqusb.h"
#include "runtime/log/log.h"

namespace {

std::vector<uint32_t> g_binds;

// A sound host that is already up and knows no USB server (the bind still completes).
const SifDeps k_host = {
    [] { return 1; },
    [](const sndhost::Config&) {},
    [](int) {},
    [](sndhost::PostedFn, void*) {},
    [](uint32_t) { return 0u; },
    [](uint32_t) {},
    [](const void*, uint32_t, uint32_t) { return 0; },
    [](uint32_t, const char*, int, int*) { return -1; },
    [](const char*, const char*, int, int*) { return -1; },
    [](uint32_t sid) {
      g_binds.push_back(sid);
      return 0;
    },
    [](uint32_t, uint32_t, const void*, uint32_t, void*, uint32_t) { return -1; },
    [](uint32_t, sndhost::EeServerFn, void*, const void*, const void*) { return 0; },
    [](const void*) {},
    [](const void*) {},
    [](int) {},
    [] { return 0; },
};

class TqUsb : public ::testing::Test {
 protected:
  void SetUp() override {
    g_binds.clear();
    plat_set_log([](const char*, va_list) {});
    sif_reset(&k_host);
    tqusb_reset();
  }
  void TearDown() override {
    sif_reset(nullptr);
    plat_set_log(nullptr);
    tqusb_reset();
  }
};

TEST_F(TqUsb, IopStartUpBindsClientsToTheirServers) {
  EXPECT_EQ(tqusb_UsbInit(0), 0);
  EXPECT_EQ(tqusb_UsbSync(0, 0), 0);
  EXPECT_EQ(tqusb_UsbInit(1), 0);
  EXPECT_EQ(tqusb_UsbSync(0, 1), 0);
  EXPECT_EQ(tqusb_UsbInit(2), 0);
  EXPECT_EQ(g_binds, (std::vector<uint32_t>{0x1020, 0x1021, 0x1022}));
  EXPECT_EQ(cdUsb[0].word[SIF_CLIENT_SERVER_WORD], 0x31020u);
  EXPECT_EQ(cdUsb[1].word[SIF_CLIENT_SERVER_WORD], 0x31020u);  // the marker keeps sid & 0xFFF0
  EXPECT_EQ(tqusb_UsbSync(1, 0), 0);                             // not busy
  EXPECT_EQ(tqusb_UsbSync(7, 0), 0);
}

TEST_F(TqUsb, AFailedBindIsMinusOne) {
  alignas(16) static uint32_t others[128][10];
  for (auto& c : others) ASSERT_EQ(sceSifBindRpc(c, 0x80000701, 0), 0);
  EXPECT_EQ(tqusb_UsbInit(0), -1);
  EXPECT_EQ(cdUsb[0].word[SIF_CLIENT_SERVER_WORD], 0u);
}

}  // namespace
