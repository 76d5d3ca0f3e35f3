/*
 * Answers the console's pad calls from two in-memory port records. The host stores a frame with
 * ps2pad_latch, which also derives the pressure bytes, and ps2pad_read packs that record into the
 * console's buffer layout. In the other direction, the motor bytes the console sets are kept until
 * the host fetches them with ps2pad_get_act. Requests finish within the call, and while tracing is
 * on the console calls and changed frames are written to the trace.
 */
#include "runtime/input/ps2pad.h"

#include <cstring>

#include "runtime/log/log.h"

namespace {
constexpr int PAD_STABLE = 6;
constexpr int MODE_ANALOG = 7;
constexpr int MODE_DIGITAL = 4;
constexpr uint8_t READ_DIGITAL = 0x73;
constexpr uint8_t READ_PRESSURE = 0x79;
// Button bit behind each pressure byte.
constexpr int k_press_bit[12] = {13, 15, 12, 14, 4, 5, 6, 7, 2, 3, 0, 1};
// Indexed by motor, then by the queried term; ps2pad_info_act checks both before looking in.
constexpr int k_act_info[2][4] = {{0, 1, 0, 1}, {1, 1, 0, 1}};

Ps2Pad g_pads[2];
// What the latch trace showed last, so unchanged frames stay out of it.
bool g_traced0 = false;
PadFrame g_last0 = PAD_NEUTRAL;
PadFrame g_last1 = PAD_NEUTRAL;
int g_last1_connected = 0;

// Runs the reset during static initialization, so port 0 already counts as connected before the
// first call.
struct Init {
  Init() { ps2pad_reset(); }
} g_init;

bool tracing() { return pad_trace_on != 0 && pad_trace_enabled(); }
// Keeps the low 32 bits, since the trace prints addresses as eight hex digits.
uint32_t addr32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
// The cast turns a negative port into a huge number, so one comparison rejects both ends.
bool valid(int port) { return static_cast<unsigned>(port) <= 1; }
bool present(int port) { return valid(port) && g_pads[port].connected; }
bool same(const PadFrame& a, const PadFrame& b) {
  return a.buttons == b.buttons && a.lx == b.lx && a.ly == b.ly && a.rx == b.rx && a.ry == b.ry;
}

// `data` must hold six bytes when it is not null. The answer is 1 even for null data or a bad
// port, where nothing is stored; `addr` serves the trace alone.
int set_act(const char* name, bool direct, int port, int slot, const uint8_t* data, const void* addr) {
  if (data && valid(port)) std::memcpy(direct ? g_pads[port].direct : g_pads[port].align, data, 6);
  if (tracing()) {
    if (data)
      pad_trace("PAD", "%s port=%u slot=%u data=%08x -> 1 act %02x%02x%02x%02x%02x%02x crc %08x", name,
                port, slot, addr32(addr), data[0], data[1], data[2], data[3], data[4], data[5],
                disc_crc32(data, 6));
    else
      pad_trace("PAD", "%s port=%u slot=%u data=%08x -> 1", name, port, slot, addr32(addr));
  }
  return 1;
}
}  // namespace

void ps2pad_reset() {
  std::memset(g_pads, 0, sizeof g_pads);
  // Zeroed stick bytes would mean fully up and left, so the neutral frame has to follow the
  // memset.
  for (Ps2Pad& p : g_pads) p.frame = PAD_NEUTRAL;
  g_pads[0].connected = 1;
  g_traced0 = false;
  g_last0 = g_last1 = PAD_NEUTRAL;
  g_last1_connected = 0;
}

void ps2pad_latch(int port, const PadFrame* frame) {
  if (!valid(port) || !frame) return;
  Ps2Pad& p = g_pads[port];
  p.frame = *frame;
  // The frame holds no analog pressure, so a button gives 0xFF or 0. With buttons at 0x0040, bit 6
  // is set and pressure[6] becomes 0xFF.
  for (int i = 0; i < 12; ++i) p.pressure[i] = (frame->buttons >> k_press_bit[i]) & 1 ? 0xFF : 0;
  if (!tracing()) return;
  const PadFrame& f = *frame;
  if (port == 0) {
    // The flag gets the first frame of port 0 traced even when it is neutral. Port 1 has no such
    // flag and stays silent until its frame or its connection changes.
    if (g_traced0 && same(f, g_last0)) return;
    pad_trace("L1", "%04x %02x %02x %02x %02x", f.buttons, f.lx, f.ly, f.rx, f.ry);
    g_traced0 = true;
    g_last0 = f;
  } else {
    if (same(f, g_last1) && p.connected == g_last1_connected) return;
    pad_trace("L1", "p2 %d %04x %02x %02x %02x %02x", p.connected, f.buttons, f.lx, f.ly, f.rx, f.ry);
    g_last1 = f;
    g_last1_connected = p.connected;
  }
}

// Port 0 stays connected whatever is asked. The value is reduced to 0 or 1, so the latch trace
// compares like with like.
void ps2pad_set_connected(int port, int connected) {
  if (port == 1) g_pads[1].connected = connected != 0;
}

// Either output may be null; a bad port returns 0 and leaves both untouched.
int ps2pad_get_act(int port, uint8_t* direct, uint8_t* align) {
  if (!valid(port)) return 0;
  if (direct) std::memcpy(direct, g_pads[port].direct, 6);
  if (align) std::memcpy(align, g_pads[port].align, 6);
  return 1;
}

int ps2pad_init(int mode) {
  if (tracing()) pad_trace("PAD", "Init mode=%u -> 1", mode);
  return 1;
}

int ps2pad_port_open(int port, int slot, void* buffer) {
  if (tracing()) pad_trace("PAD", "PortOpen port=%u slot=%u addr=%08x -> 1", port, slot, addr32(buffer));
  return 1;
}

int ps2pad_get_state(int port, int slot) {
  const int r = present(port) ? PAD_STABLE : 0;
  if (tracing()) pad_trace("PAD", "GetState port=%u slot=%u -> %d", port, slot, r);
  return r;
}

int ps2pad_get_req_state(int port, int slot) {
  if (tracing()) pad_trace("PAD", "GetReqState port=%u slot=%u -> 0", port, slot);
  return 0;
}

int ps2pad_info_mode(int port, int slot, int term, int offs) {
  int r = 0;
  if (present(port)) {
    // Term 1 asks for the current mode, term 4 for the mode table: offs -1 gives its length 2,
    // offs 0 digital, other offsets analog.
    if (term == 1)
      r = MODE_ANALOG;
    else if (term == 4)
      r = offs == -1 ? 2 : offs == 0 ? MODE_DIGITAL : MODE_ANALOG;
  }
  if (tracing()) pad_trace("PAD", "InfoMode port=%u slot=%u term=%d offs=%d -> %d", port, slot, term, offs, r);
  return r;
}

int ps2pad_info_act(int port, int slot, int motor, int term) {
  int r = 0;
  if (present(port)) {
    // A negative motor number asks for the count, which matches the two rows of k_act_info.
    if (motor < 0)
      r = 2;
    else if (motor <= 1 && term >= 0 && term <= 3)
      r = k_act_info[motor][term];
  }
  if (tracing()) pad_trace("PAD", "InfoAct port=%u slot=%u act=%d term=%d -> %d", port, slot, motor, term, r);
  return r;
}

int ps2pad_info_press_mode(int port, int slot) {
  if (tracing()) pad_trace("PAD", "InfoPressMode port=%u slot=%u -> 1", port, slot);
  return 1;
}

// The request is accepted but changes nothing: ps2pad_info_mode goes on answering analog for a
// connected port.
int ps2pad_set_main_mode(int port, int slot, int offs, int lock) {
  if (tracing()) pad_trace("PAD", "SetMainMode port=%u slot=%u offs=%d lock=%d -> 1", port, slot, offs, lock);
  return 1;
}

int ps2pad_enter_press_mode(int port, int slot) {
  // The mask keeps the index inside g_pads for other port numbers. The mode raises the length
  // ps2pad_read returns from 8 to 20.
  g_pads[port & 1].press_mode = 1;
  if (tracing()) pad_trace("PAD", "EnterPressMode port=%u slot=%u -> 1", port, slot);
  return 1;
}

int ps2pad_exit_press_mode(int port, int slot) {
  g_pads[port & 1].press_mode = 0;
  if (tracing()) pad_trace("PAD", "ExitPressMode port=%u slot=%u -> 1", port, slot);
  return 1;
}

int ps2pad_set_act_align(int port, int slot, const uint8_t* data, const void* addr) {
  return set_act("SetActAlign", false, port, slot, data, addr);
}

int ps2pad_set_act_direct(int port, int slot, const uint8_t* data, const void* addr) {
  return set_act("SetActDirect", true, port, slot, data, addr);
}

int ps2pad_read(int port, int slot, uint8_t* buffer, const void* addr) {
  if (!buffer) {
    if (tracing()) pad_trace("PAD", "Read port=%u slot=%u buf=%08x -> 0", port, slot, addr32(addr));
    return 0;
  }
  // The buffer must hold 32 bytes however few are returned; the trace checksum covers all of them,
  // so the rest must be defined.
  std::memset(buffer, 0, 32);
  int r = 0;
  if (!present(port)) {
    buffer[0] = 0xFF;
  } else {
    const Ps2Pad& p = g_pads[port];
    // The console reports buttons active-low, high byte first.
    buffer[1] = p.press_mode ? READ_PRESSURE : READ_DIGITAL;
    // With buttons at 0x0040 this byte is 0xFF and the next one 0xBF; with nothing pressed both
    // are 0xFF.
    buffer[2] = static_cast<uint8_t>(~(p.frame.buttons >> 8));
    buffer[3] = static_cast<uint8_t>(~p.frame.buttons);
    // The right stick goes before the left one, unlike the field order in PadFrame.
    buffer[4] = p.frame.rx;
    buffer[5] = p.frame.ry;
    buffer[6] = p.frame.lx;
    buffer[7] = p.frame.ly;
    r = 8;
    if (p.press_mode) {
      // The 12 pressure bytes follow the 8 basic ones, which makes 20.
      std::memcpy(buffer + 8, p.pressure, 12);
      r = 20;
    }
  }
  if (tracing())
    pad_trace("PAD", "Read port=%u slot=%u buf=%08x -> %d crc %08x", port, slot, addr32(addr), r,
              disc_crc32(buffer, 32));
  return r;
}
