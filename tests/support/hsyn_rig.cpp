/*
 * Runs the hsyn module against a fake sound device. The constructor builds the module's port
 * tables in IOP memory and installs callbacks that log hardware writes in calls and answer reads
 * from the rig's fields. A test then loads a bank, puts message bytes in a port's buffer, ticks
 * and looks at the logged writes. The free functions at the end compose those message bytes.
 */
#include "tests/support/hsyn_rig.h"

#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/iopk.h"

namespace hsynrig {

namespace {
// The callbacks capture nothing and reach the rig through this pointer, so one Rig may exist at a
// time.
Rig* g_rig = nullptr;

// The entries must stay in the order of the SdOps members. The first number in a logged Call tells
// which operation made it, and writes filters on that number.
const hsyn::SdOps kOps = {
    nullptr,
    [](void*, uint32_t id, uint16_t x) { g_rig->calls.push_back({1, id, x}); },
    [](void*, uint32_t id) -> uint16_t {
      // Bit 0 of the id picks the core and the next five bits the voice: 0x0507 reads
      // envelope[1][3]. The remainder folds 24 to 31 onto 0 to 7.
      return (id >> 8) == 5 ? g_rig->envelope[id & 1][((id >> 1) & 31) % 24] : 0;
    },
    [](void*, uint32_t id, uint32_t x) { g_rig->calls.push_back({3, id, x}); },
    [](void*, uint32_t id) -> uint32_t { return (id >> 8) == 0x17 ? g_rig->ends[id & 1] : 0; },
    [](void*, uint32_t id, uint32_t x) -> int {
      g_rig->calls.push_back({7, id, x});
      return 0;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](void*, uint32_t id, uint32_t x) { g_rig->calls.push_back({5, id, x}); },
};
}  // namespace

Rig::Rig() {
  for (auto& core : envelope)
    for (uint16_t& e : core) e = 0x100;
  iopk::Reset();
  iopk::ModuleArgs args{};
  args.base = iopk::AllocSysMemory(0, hsyn::kBlockSize, 0);
  hsyn::ModuleStart(&args);
  // The pointer and the callbacks must be in place before Init, so that device calls made there
  // reach this rig.
  g_rig = this;
  hsyn::g_sdMock = &kOps;
  table = iopk::AllocSysMemory(0, 16, 0);
  entries = iopk::AllocSysMemory(0, 32 * 8, 0);
  // The word at table + 4 leads to a second header at table + 8, which holds the number of entries
  // and their address.
  hsyn::Wr32(table, 1);
  hsyn::Wr32(table + 4, table + 8);
  hsyn::Wr32(table + 8, 32);
  hsyn::Wr32(table + 12, entries);
  for (uint32_t k = 0; k < 16; ++k) {
    buf[k] = iopk::AllocSysMemory(0, 1032, 0);
    env[k] = iopk::AllocSysMemory(0, 1368, 0);
    hsyn::Wr32(buf[k], 1032);
    // Two 8-byte entries serve one port, the even one for its message buffer and the odd one for
    // its environment: port 3 has its addresses at entries + 52 and + 60.
    hsyn::Wr32(entries + 16 * k + 4, buf[k]);
    hsyn::Wr32(entries + 16 * k + 12, env[k]);
  }
  hsyn::Init(table, 4167);
}

// The callbacks are removed before g_rig is cleared, as they use it without a null check.
Rig::~Rig() {
  hsyn::g_sdMock = nullptr;
  hsyn::SetInputTrace(nullptr, nullptr);
  g_rig = nullptr;
}

uint32_t Rig::ch(int port, int channel) const {
  return env[port] + hsyn::kEnvChannels + static_cast<uint32_t>(channel) * hsyn::kChannelSize;
}

void Rig::se_port(int port, int bank_mode) const {
  hsyn::Wr8(env[port] + 2, 1);
  hsyn::Wr8(env[port] + 3, static_cast<uint8_t>(bank_mode));
}

uint32_t Rig::load(int port, const hdbank::Bank& bank, int slot, uint32_t body) {
  return load_bytes(port, hdbank::build(bank).bytes, slot, body);
}

// The bytes are copied because the module works on IOP addresses, not host pointers. The returned
// address is that of the copy.
uint32_t Rig::load_bytes(int port, const std::vector<uint8_t>& bytes, int slot, uint32_t body) {
  const uint32_t hd = iopk::AllocSysMemory(0, static_cast<uint32_t>(bytes.size()), 0);
  for (size_t i = 0; i < bytes.size(); ++i) hsyn::Wr8(hd + static_cast<uint32_t>(i), bytes[i]);
  hsyn::Load(table, static_cast<uint32_t>(port), body, hd, static_cast<uint32_t>(slot));
  return hd;
}

void Rig::put(int port, const std::vector<uint8_t>& bytes) const {
  // The buffer is a size word, a used-bytes word, then the data. With 10 bytes used, three more go
  // to b + 18 to b + 20 and the word becomes 13. The data must stay within 1032 - 8 = 1024 bytes.
  const uint32_t b = buf[port], used = hsyn::Rd32(b + 4);
  for (size_t i = 0; i < bytes.size(); ++i) hsyn::Wr8(b + 8 + used + static_cast<uint32_t>(i), bytes[i]);
  hsyn::Wr32(b + 4, used + static_cast<uint32_t>(bytes.size()));
}

void Rig::tick() const { hsyn::ATick(table); }

int Rig::listed(uint32_t channel, int list) const {
  return hsyn::WalkOrder(hsyn::ChanHead(channel, static_cast<uint32_t>(list)), -1, nullptr, 0, 8);
}

std::vector<Call> Rig::writes(int kind, uint32_t reg) const {
  std::vector<Call> out;
  // The register is the id without its low byte. Matches keep the order in which they were made.
  for (const Call& c : calls)
    if (c.kind == kind && (c.id >> 8) == reg) out.push_back(c);
  return out;
}

std::vector<uint8_t> se_note(int kind, int bank, int program, int note, int velocity, uint32_t id, int pan,
                             int pitch) {
  // A pan of -1000 means none: the second byte becomes 0 and the pan byte is left out, giving 12
  // bytes instead of 13.
  std::vector<uint8_t> m = {0xFE,
                            static_cast<uint8_t>(pan != -1000),
                            static_cast<uint8_t>(id),
                            static_cast<uint8_t>(id >> 8),
                            static_cast<uint8_t>(id >> 16),
                            static_cast<uint8_t>(id >> 24),
                            static_cast<uint8_t>(kind << 4 | bank),
                            static_cast<uint8_t>(program),
                            static_cast<uint8_t>(note),
                            static_cast<uint8_t>(velocity)};
  if (pan != -1000) m.push_back(static_cast<uint8_t>(pan));
  // Pitch goes out as two 7-bit halves, low half first: 8192 becomes 0x00, 0x40.
  m.push_back(static_cast<uint8_t>(pitch & 0x7F));
  m.push_back(static_cast<uint8_t>((pitch >> 7) & 0x7F));
  return m;
}

// Bank shares a byte with the 0xB0 command, so it must be 0 to 15: bank 2 gives 0xB2. The ops
// follow unchanged.
std::vector<uint8_t> se_cmd(int bank, int program, int note, int code, uint32_t id, std::initializer_list<uint8_t> ops) {
  const uint8_t head[] = {0xFE,
                          1,
                          static_cast<uint8_t>(id),
                          static_cast<uint8_t>(id >> 8),
                          static_cast<uint8_t>(id >> 16),
                          static_cast<uint8_t>(id >> 24),
                          static_cast<uint8_t>(0xB0 | bank),
                          static_cast<uint8_t>(program),
                          static_cast<uint8_t>(note),
                          static_cast<uint8_t>(code)};
  std::vector<uint8_t> m;
  m.reserve(sizeof head + ops.size());
  m.insert(m.end(), std::begin(head), std::end(head));
  m.insert(m.end(), ops.begin(), ops.end());
  return m;
}

// Joins messages in order, so one put can queue several for the same tick.
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace hsynrig
