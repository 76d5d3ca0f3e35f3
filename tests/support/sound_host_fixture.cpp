/*
 * Brings the sound host up and down around a test and drives it with module loads and RPC calls.
 * start zeroes the shared counters and installs a table whose functions only count, and hsyn_calls
 * exposes the result. The loading and calling helpers go straight to sndhost, so they belong
 * between start and stop.
 */
#include "tests/support/sound_host_fixture.h"

#include <cstring>
#include <vector>

#include "runtime/iop/iophost.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "tests/support/irx_info.h"

namespace soundhost_fixture {
namespace {

HsynCalls g_calls;

int host_ee_write(void*, void* dst, const void* src, uint32_t len) {
  if (!dst) return 0;
  std::memcpy(dst, src, len);
  return 1;
}

const tqsd::Hsyn k_hsyn = {
    nullptr,
    [](void*, int, int) {
      ++g_calls.init;
      return 7;
    },
    [](void*, const uint32_t mask[2]) {
      ++g_calls.reserve;
      g_calls.last_mask[0] = mask[0];
      g_calls.last_mask[1] = mask[1];
    },
};

}  // namespace

HsynCalls& hsyn_calls() { return g_calls; }

void start() {
  g_calls = HsynCalls{};
  const sndhost::Config c{iophost::HostBinding(), nullptr, host_ee_write, nullptr};
  sndhost::SetMixTap(nullptr, nullptr);
  sndhost::Init(c);
  // Installed after Init, so the counting table is the one in place when start returns.
  tqsd::SetHsyn(&k_hsyn);
}

void stop() {
  sndhost::SetMixTap(nullptr, nullptr);
  sndhost::Quit();
  iophost::SetSynthLink(nullptr);
  tqsd::SetHsyn(nullptr);
  iopk::Reset();
}

std::string irx(const std::string& name, uint32_t memory_size) {
  IrxModuleInfo m;
  m.name = name;
  m.text_size = memory_size;
  m.data_size = 0;
  m.bss_size = 0;
  return irx_build(m, 0, 0x100);
}

int load_image(const std::string& image, const std::string& args, int* result) {
  const uint32_t at = sndhost::AllocIopHeap(static_cast<uint32_t>(image.size()));
  // -2 reports that no IOP memory could be had; otherwise the loader's own result is returned, and
  // the staging block is freed whether or not the load succeeded.
  if (!at) return -2;
  sndhost::DmaToIop(image.data(), at, static_cast<uint32_t>(image.size()));
  const int r = sndhost::LoadModuleBuffer(at, args.empty() ? nullptr : args.data(), static_cast<int>(args.size()),
                                          result);
  sndhost::FreeIopHeap(at);
  return r;
}

int start_native(const char* name, const std::string& args, uint32_t* base) {
  int result = 0;
  uint32_t size = 0;
  // Asks for the module's memory size first, because StartModule needs it.
  iophost::NativeStart(name, &size);
  return sndhost::StartModule(name, name, size, args.empty() ? nullptr : args.data(),
                              static_cast<int>(args.size()), nullptr, base, &result);
}

uint32_t call(uint32_t sid, uint32_t fno, const uint32_t* words, int count, uint32_t rsize) {
  std::vector<uint32_t> send(16, 0);
  for (int i = 0; i < count && i < 16; ++i) send[i] = words[i];
  // One word more than rsize needs, so recv[0] exists even for rsize 0. If the call writes no
  // reply, the caller gets 0xDEADBEEF back.
  std::vector<uint32_t> recv(rsize / 4 + 1, 0xDEADBEEF);
  sndhost::RpcCall(sid, fno, send.data(), 64, recv.data(), rsize);
  return recv[0];
}

}  // namespace soundhost_fixture
