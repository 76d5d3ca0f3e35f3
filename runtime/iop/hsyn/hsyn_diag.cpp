// Synthesizer diagnostics and test seams: the register log ring, the call recorder, the forced
// LFO shape, the input trace, the work-area view and the list checker. Idle unless a test installs them.
#include "runtime/iop/hsyn/hsyn.h"

namespace hsyn {

namespace {
constexpr int kStubCalls = 64;
// Keeps the first 64 recorded calls. s_view.calls goes on counting beyond that, so an index taken
// from it needs a bound.
StubCall s_calls[kStubCalls];
StubView s_view;
bool s_shape_on = false;
int32_t s_shape = 0;
InputTrace s_trace = nullptr;
void* s_trace_user = nullptr;
int s_parse_se = 0;
}  // namespace

// Word 0 of the ring is its capacity in entries and must come from the caller; the writes below
// cover only offsets 4 and 8, the latter being the next index. Address 0 turns logging off.
int SetLogRing(uint32_t address) {
  Wr32(g_base + kOffLogRing, address);
  if (address) {
    Wr32(address + 4, 0);
    Wr32(address + 8, 0);
  }
  return 0;
}

// Opens an entry and returns its address for LogDone, or 0 when no ring is installed or its
// capacity is 0. LogDone ignores that 0, so callers need no test of their own.
uint32_t LogBegin(uint32_t kind, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
  if (!g_base) return 0;
  const uint32_t ring = Rd32(g_base + kOffLogRing);
  if (!ring) return 0;
  const uint32_t n = Rd32(ring);
  if (!n) return 0;
  uint32_t i = Rd32(ring + 8);
  if (i >= n) i = 0;  // a damaged index restarts the ring
  Wr32(ring + 8, i + 1 >= n ? 0 : i + 1);
  // Twelve header bytes, then 28 per entry: kind, result and five arguments. Entry 2 starts at
  // ring + 68.
  const uint32_t e = ring + 12 + 28 * i;
  // The top bit marks the entry as open until LogDone clears it, so a call that never finished
  // stays visible.
  Wr32(e, kind | 0x80000000u);
  Wr32(e + 4, 0);
  const uint32_t args[5] = {a0, a1, a2, a3, a4};
  for (int k = 0; k < 5; ++k) Wr32(e + 8 + 4 * static_cast<uint32_t>(k), args[k]);
  return e;
}

void LogDone(uint32_t entry, uint32_t result) {
  if (!entry) return;
  Wr32(entry + 4, result);
  Wr32(entry, Rd32(entry) & 0x7FFFFFFFu);
}

void StubReset() {
  s_view = StubView{};
  s_shape_on = false;
  s_shape = 0;
  StubClearCalls();
}
void StubClearCalls() {
  for (StubCall& c : s_calls) c = StubCall{};
  s_view.calls = 0;
}
void GetStubView(StubView* out) { *out = s_view; }
// Copies at most count and at most 64 calls but returns the full number recorded: after 70 calls
// with count 100, 64 are copied and 70 is returned.
int GetStubCalls(StubCall* out, int count) {
  const int n = static_cast<int>(s_view.calls);
  int k = count < kStubCalls ? count : kStubCalls;
  if (k > n) k = n;
  for (int i = 0; i < k; ++i) out[i] = s_calls[i];
  return n;
}
int M4Log(uint32_t id, uint32_t voice, uint32_t a, uint32_t b, uint32_t c) {
  if (s_view.calls < kStubCalls) s_calls[s_view.calls] = StubCall{id, a, b, c, voice};
  return static_cast<int>(++s_view.calls);
}

void StubSetShape(int32_t value) {
  s_shape_on = true;
  s_shape = value;
}
void StubShapeOff() { s_shape_on = false; }
bool StubShapeOn() { return s_shape_on; }
int32_t ShapeMockEval(uint32_t, int wrapped) {
  ++s_view.shape_evals;
  s_view.last_wrap = static_cast<uint32_t>(wrapped);
  return s_shape;
}

void SetInputTrace(InputTrace fn, void* user) {
  s_trace = fn;
  s_trace_user = user;
}
void TraceInput(const InEvent* event) {
  if (s_trace) s_trace(s_trace_user, event);
}

void GetView(View* out) {
  const uint32_t wa = W();
  *out = View{};
  out->free0 = Rd8(wa + w::kFreeCount);
  out->free1 = Rd8(wa + w::kFreeCount + 1);
  out->last_key_on = Rd8(wa + w::kLastVoice);
  out->reserved[0] = Rd32(wa + w::kReserved);
  out->reserved[1] = Rd32(wa + w::kReserved + 4);
  out->status_buffer = Rd32(wa + w::kStatBuf);
  out->tick = Rd32(wa + w::kTick);
  out->env_checked = Rd32(wa + w::kEnvChecked);
  for (uint32_t c = 0; c < 2; ++c) {
    out->mix[c][0] = Rd32(wa + w::kDry + 8 * c);
    out->mix[c][1] = Rd32(wa + w::kDry + 8 * c + 4);
    out->mix[c][2] = Rd32(wa + w::kEffMix + 8 * c);
    out->mix[c][3] = Rd32(wa + w::kEffMix + 8 * c + 4);
  }
}

// Returns the length of the list, or -1 for a bad core or a broken list. The length may exceed
// max, and with a null out the voices are only counted.
int ListOrder(int list, int core, uint8_t* out, int max) {
  if (core < 0 || core > 1) return -1;
  const uint32_t wa = W(), c = static_cast<uint32_t>(core);
  uint32_t head;
  switch (list) {
    case 0: head = wa + w::kFree + 8 * c; break;
    case 1: head = wa + w::kResList + 8 * c; break;
    case 2: head = Base() + kOffWaitLists + 8 * c; break;
    default: head = wa + w::kPlaying + 8 * c; break;
  }
  int n = 0;
  uint32_t prev = head;
  for (uint32_t node = Rd32(head); node != head; node = Rd32(node)) {
    // The back link of a node must name the node before it; the kWalkMax bound ends a chain that
    // never returns to its head.
    if (n >= kWalkMax || !IsVoice(node, core) || Rd32(node + 4) != prev) return -1;
    if (out && n < max) out[n] = Rd8(node + v::kIndex);
    ++n;
    prev = node;
  }
  return Rd32(head + 4) == prev ? n : -1;
}

int ParseSeCalls() { return s_parse_se; }
void ParseSeReset() { s_parse_se = 0; }
void ParseSeCount() { ++s_parse_se; }

}  // namespace hsyn
