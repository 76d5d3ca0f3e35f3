/*
 * Runs EE library calls through the SIF layer to handlers that log them and answer from a table. A
 * handler copies the received bytes into a Call, appends it to one shared log and looks up a
 * responder by slot and command; without one it answers four zero bytes. The RPC server for 0x4010
 * uses the same log and table from a thread of its own. start clears the logs and the table, so
 * responders have to be set after it; stop leaves both logs readable until the next start.
 */
#include "tests/support/tq_fixture.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>

#include "lib/sdk/sif.h"
#include "lib/tq/tqsdsynth.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "runtime/iop/tqsd.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/plat/lowmem.h"
#include "tests/support/sound_host_fixture.h"

namespace tqfx {
namespace {

std::vector<Call> g_calls;
std::map<uint64_t, Responder> g_resp;
// Holds the bytes whose address recorder returns, so a reply stays valid only until the next call
// on one of the recorder slots replaces it.
std::vector<uint8_t> g_reply;
std::vector<EeCall> g_ee;
unsigned g_csr = 0;
SifDeps g_deps;

int counting_call(uint32_t sid, uint32_t fno, const void* send, uint32_t ssize, void* recv, uint32_t rsize) {
  uint32_t s0 = 0;
  if (send && ssize >= 4) std::memcpy(&s0, send, 4);
  g_ee.push_back(EeCall{sid, fno, ssize, rsize, s0});
  return sif_default_deps().rpc_call(sid, fno, send, ssize, recv, rsize);
}

// The slot fills the upper half and the command the lower: slot 4 with 0xB00 gives 0x400000B00,
// and kStreamServer (-1) has 0xFFFFFFFF as its upper half.
uint64_t key(int slot, uint32_t command) { return uint64_t(uint32_t(slot)) << 32 | command; }

// The handler's arguments carry no slot number, so it is a template parameter and each slot
// registers its own instantiation.
template <int Slot>
void* recorder(uint32_t command, void* data, int size, int32_t* reply_size) {
  Call c{Slot, command, size, {}};
  if (data && size > 0) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    c.data.assign(p, p + size);
  }
  // Logged before the responder runs, so a responder that reads calls() finds its own call last.
  g_calls.push_back(c);
  auto it = g_resp.find(key(Slot, command));
  g_reply = it != g_resp.end() ? it->second(c) : std::vector<uint8_t>(4, 0);
  *reply_size = static_cast<int32_t>(g_reply.size());
  return g_reply.data();
}

// The stream reader's stand-in: a thread serving 0x4010 from its receive buffer in IOP memory.
iopk::RpcServer g_srv4010;
iopk::RpcQueue g_q4010;
uint32_t g_base4010 = 0;
alignas(16) uint8_t g_reply4010[256];

void* serve4010(int fno, void* data, int size) {
  Call c{kStreamServer, static_cast<uint32_t>(fno), size, {}};
  if (data && size > 0) c.data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  g_calls.push_back(c);
  auto it = g_resp.find(key(kStreamServer, c.command));
  const std::vector<uint8_t> r = it != g_resp.end() ? it->second(c) : std::vector<uint8_t>(4, 0);
  // Clears what the last reply left behind; a reply longer than 256 bytes is cut.
  std::memset(g_reply4010, 0, sizeof g_reply4010);
  std::memcpy(g_reply4010, r.data(), std::min(r.size(), sizeof g_reply4010));
  return g_reply4010;
}

void thread4010(void*) {
  iopk::SifInitRpc(0);
  iopk::SifSetRpcQueue(&g_q4010, iopk::GetThreadId());
  iopk::SifRegisterRpc(&g_srv4010, 0x4010, serve4010, iopk::Ptr(g_base4010), nullptr, nullptr, &g_q4010);
  iopk::SifRpcLoop(&g_q4010);
}

int start4010(const iopk::ModuleArgs* args) {
  // Has to be set before the thread starts, because thread4010 takes its receive buffer from it.
  g_base4010 = args->base;
  iopk::ThreadParam p{0x2000000, 0, thread4010, 0x800, 30};
  const int id = iopk::CreateThread(&p);
  if (id <= 0) return 1;
  iopk::StartThread(id, nullptr);
  return 0;
}

}  // namespace

void start_stream_server() {
  int result = 0;
  ASSERT_GT(sndhost::StartModule("mfstrm_test", "mfstrm_test", 0x400, nullptr, 0, start4010, nullptr, &result), 0);
  ASSERT_EQ(sndhost::Bind(0x4010), 1);
}

uint32_t Call::word(int i) const {
  uint32_t w = 0;
  if (data.size() >= size_t(4 * (i + 1))) std::memcpy(&w, data.data() + 4 * i, 4);
  return w;
}

void start() {
  // Read before ps2k_reset changes it, or stop would put back the kernel's mode.
  g_csr = _mm_getcsr();
  g_calls.clear();
  g_resp.clear();
  ps2k_reset();
  ps2_ChangeThreadPriority(0, 64);
  g_ee.clear();
  g_deps = sif_default_deps();
  g_deps.rpc_call = counting_call;
  sif_reset(&g_deps);
  soundhost_fixture::start();
  ASSERT_EQ(soundhost_fixture::start_native("Sound_Device_Library"), 1);
  ASSERT_EQ(soundhost_fixture::start_native("tqsd"), 2);
  tqsd::Register(3, recorder<3>);
  tqsd::Register(4, recorder<4>);
  tqsd::Register(5, recorder<5>);
  tqsd::Register(10, recorder<10>);
}

void stop() {
  sif_reset(nullptr);
  soundhost_fixture::stop();
  ps2k_reset();
  g_resp.clear();
  // The kernel's reset sets flush-to-zero; later tests in the process expect the host's mode.
  _mm_setcsr(g_csr);
}

std::vector<Call>& calls() { return g_calls; }
std::vector<EeCall>& ee_calls() { return g_ee; }
int ee_count(uint32_t fno) {
  int n = 0;
  for (const EeCall& c : g_ee) n += c.fno == fno;
  return n;
}

std::vector<Call> calls_of(int slot) {
  std::vector<Call> out;
  for (const Call& c : g_calls)
    if (c.slot == slot) out.push_back(c);
  return out;
}

std::vector<uint32_t> commands(int slot) {
  std::vector<uint32_t> out;
  for (const Call& c : g_calls)
    if (c.slot == slot) out.push_back(c.command);
  return out;
}

void respond(int slot, uint32_t command, Responder fn) { g_resp[key(slot, command)] = std::move(fn); }

void reply(int slot, uint32_t command, int32_t word) {
  respond(slot, command, [word](const Call&) { return words({static_cast<uint32_t>(word)}); });
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> w) {
  std::vector<uint8_t> out(w.size() * 4);
  size_t i = 0;
  for (uint32_t v : w) std::memcpy(out.data() + 4 * i++, &v, 4);
  return out;
}

SynthAreas answer_synth_transfers() {
  const SynthAreas a{sndhost::AllocIopHeap(TQSYN_CHUNK), sndhost::AllocIopHeap(TQSYN_SE_BUF)};
  reply(4, 0xA00, static_cast<int32_t>(a.trans));
  reply(4, 0x11D00, static_cast<int32_t>(a.area));
  // The call's first word is the IOP address to copy to and its second the byte count; the source
  // is the transfer buffer.
  respond(4, 0xB00, [a](const Call& c) {
    std::memcpy(iopk::Ptr(c.word(0)), iopk::Ptr(a.trans), c.word(1));
    return words({0});
  });
  // Rounds the fifth word up to a multiple of 64: 100 becomes 128, and 128 stays.
  respond(4, 0x900, [](const Call& c) { return words({(c.word(4) + 63) & ~63u}); });
  return a;
}

// Empty input still gets one byte, and size_ keeps the allocated size because the destructor has
// to hand it back.
Low::Low(const std::vector<uint8_t>& bytes) : size_(bytes.empty() ? 1 : bytes.size()) {
  p = static_cast<uint8_t*>(plat_low_alloc(size_));
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
}
Low::~Low() { plat_low_free(p, size_); }

Console::Console() {
  if (std::getenv("YRBO_TQ_NO_CAPTURE")) return;
  // Flushes text printed earlier so that it does not end up in the capture.
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  on_ = true;
}

Console::~Console() {
  if (on_) {
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
  }
}

std::string Console::take() {
  if (!on_) return "";
  std::fflush(stdout);
  std::string s = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  return s;
}

}  // namespace tqfx
