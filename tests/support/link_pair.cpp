/*
 * Runs two consoles in one process by giving each its own link state and switching the selected
 * one. The modem operations find out which console is calling from that selection, so the right
 * state must be selected before any link code runs. A send goes into the other console's inbox
 * with an arrival time, and becomes readable once the shared clock in g_linkPair reaches it.
 * Separately, ilink_table_install puts a scripted operation table behind hook_ilink for the global
 * link state.
 */
#include "tests/support/link_pair.h"

#include <cstring>
#include <deque>
#include <vector>

#include "runtime/boot/hooks.h"
#include "src/link/link.h"

LinkPairWire g_linkPair;
IlinkScript g_ilinkScript;

namespace {
// Game pointers lead into the states: they live with the program's globals.
LinkStateSt g_states[2];

struct Message {
  // The clock value from which the message can be read.
  uint64_t at;
  std::vector<uint8_t> bytes;
};
struct End {
  std::deque<Message> inbox;
  size_t offset = 0;  // read so far of the first message
  int event = 0;
  int driver = 0;
};
End g_end[2];

// Any selected state other than the second one counts as console 0.
int me() { return link_current() == &g_states[1] ? 1 : 0; }

const char* const k_vendor[4] = {"ppp,ostmdm_s test", "ppp,OMModem test", "ppp,cxtmdm test", "ppp,spduart test"};

int visible(int console) {
  const End& e = g_end[console];
  int n = 0;
  for (const Message& m : e.inbox) {
    // Stops at the first message still under way, even if a later one is due, so bytes stay in
    // sending order. recv stops at the same point.
    if (m.at > g_linkPair.now) break;
    n += int(m.bytes.size());
  }
  return n - int(e.offset);
}

int get_if_list(int* ids, int max) {
  if (max > 0) ids[0] = 7;
  return 1;
}
int if_ctl(int, int code, void* out, int size) {
  const char* text = code == 1 ? k_vendor[g_end[me()].driver] : code == 2 ? "vendor" : code == 3 ? "product" : "";
  // The cleared buffer and the copy of at most size - 1 bytes keep the text NUL-terminated; size
  // must be at least 1.
  std::memset(out, 0, size_t(size));
  std::strncpy(static_cast<char*>(out), text, size_t(size) - 1);
  return 0;
}
int ok_conf(const void*) { return 0; }
int set_priority(int, int, int) { return 0; }
int up() {
  g_end[me()].event = LNK_EVENT_UP;
  return 0;
}
int down() {
  g_end[me()].event = 0;
  return 0;
}
int zero() { return 0; }
int event() { return g_end[me()].event; }
int create_socket(int port, const char*) { return port - LNK_PORT_FIRST + 1; }
int sock_ok(int) { return 0; }
int send(int, const void* data, int size) {
  const int from = me();
  // Lost messages are counted too, so the index passed to lose is the sender's running send
  // number.
  const int index = g_linkPair.sends[from]++;
  // The sender sees a full send and can't tell that the message was lost.
  if (g_linkPair.lose && g_linkPair.lose(from, index)) return size;
  const auto* p = static_cast<const uint8_t*>(data);
  g_end[1 - from].inbox.push_back({g_linkPair.now + uint64_t(g_linkPair.delay[from]), {p, p + size}});
  return size;
}
// Reads as a byte stream: one call may join several messages or take part of one, with offset
// marking where the next read goes on. With messages of 10 and 6 bytes due, a read of 12 takes the
// first and 2 bytes of the second.
int recv(int, void* out, int size) {
  End& e = g_end[me()];
  int got = 0;
  auto* o = static_cast<uint8_t*>(out);
  while (got < size && !e.inbox.empty() && e.inbox.front().at <= g_linkPair.now) {
    const std::vector<uint8_t>& b = e.inbox.front().bytes;
    const size_t take = std::min(size_t(size - got), b.size() - e.offset);
    std::memcpy(o + got, b.data() + e.offset, take);
    got += int(take);
    e.offset += take;
    if (e.offset == b.size()) {
      e.inbox.pop_front();
      e.offset = 0;
    }
  }
  return got;
}
int left_recv(int) { return visible(me()); }
int left_iop_mem() { return 1 << 20; }
void proc() {
  if (g_linkPair.on_proc) g_linkPair.on_proc(me());
}
void timer_init() {}
// The reading is fixed one above LNK_TIMER1_TICKS, so it is past that limit at every call.
uint32_t timer_get() { return LNK_TIMER1_TICKS + 1; }

intptr_t op_proc(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return g_ilinkScript.proc; }
intptr_t op_status(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return g_ilinkScript.status; }
intptr_t op_index(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return g_ilinkScript.index; }
intptr_t op_set(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  ++g_ilinkScript.setData;
  return 1;
}
intptr_t op_get(intptr_t out, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  // Copies the whole script block whatever size the caller passes, so out must have room for all
  // of it.
  std::memcpy(reinterpret_cast<void*>(out), g_ilinkScript.data, sizeof g_ilinkScript.data);
  return 1;
}
intptr_t op_one(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return 1; }
SpIlinkOp g_table[SP_ILINK_OPS];
}  // namespace

const LinkModemOps link_pair_ops = {
    get_if_list, if_ctl, ok_conf, set_priority, up,     down,       zero,         event,
    zero,        create_socket, sock_ok, sock_ok, sock_ok, sock_ok, sock_ok, sock_ok,
    send,        recv,   left_recv, left_iop_mem, proc, timer_init, timer_get,
};

void link_pair_reset(int driver) {
  g_linkPair = LinkPairWire{};
  for (int i = 0; i < 2; ++i) {
    link_state_reset(&g_states[i]);
    g_states[i].ops = &link_pair_ops;
    g_states[i].driverID = driver;
    g_end[i] = End{};
    // An unknown driver number stays in driverID, but the vendor text falls back to entry 0 to
    // keep the index within k_vendor.
    g_end[i].driver = driver >= 0 && driver < 4 ? driver : 0;
  }
  link_select(&g_states[0]);
}

LinkStateSt& link_pair_state(int console) { return g_states[console]; }
void link_pair_select(int console) { link_select(&g_states[console]); }

// Skips the loss test, the delay and the send count, but still queues behind messages already in
// the inbox.
void link_pair_inject(int to, const void* bytes, int size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  g_end[to].inbox.push_back({g_linkPair.now, {p, p + size}});
}

void link_pair_step() {
  LinkStateSt* const was = link_current();
  // Console 0 runs first: with no delay, console 1 can read its message in the same step, while an
  // answer reaches console 0 in the next one.
  for (int i = 0; i < 2; ++i) {
    link_pair_select(i);
    tqlnk_LinkProc();
  }
  link_select(was);
  ++g_linkPair.now;
}

int link_pair_connect(int steps) {
  std::strcpy(g_states[0].mng.conf.dial, "0");
  for (int i = 0; i < 2; ++i) {
    link_pair_select(i);
    if (tqlnk_LinkInit(i == 0 ? LINK_MODEM_CALL : LINK_MODEM_ANSWER) != 1) return -1;
    tqlnk_LinkStart();
  }
  link_pair_select(0);
  const auto up = [](const LinkStateSt& s) {
    // The two ends may reach the connected state at different steps, so having heard the peer is
    // enough here.
    return s.mng.linkState == LNK_CONNECTED && (s.mng.peerState == LNK_HEARD || s.mng.peerState == LNK_CONNECTED);
  };
  // Returns the number of steps used, counted from 1, or -1 when they run out.
  for (int n = 1; n <= steps; ++n) {
    link_pair_step();
    if (up(g_states[0]) && up(g_states[1])) return n;
  }
  return -1;
}

void link_pair_end() {
  hook_ilink = nullptr;
  link_state_reset(&g_linkState);
  link_select(&g_linkState);
  g_linkPair = LinkPairWire{};
}

void ilink_table_install() {
  g_ilinkScript = IlinkScript{};
  // Every slot gets a plain success answer first, so only the scripted ones need replacing.
  for (SpIlinkOp& op : g_table) op = op_one;
  g_table[7] = op_proc;      // IlinkProc
  g_table[10] = op_index;    // IlinkSyncIndex
  g_table[15] = op_status;   // IlinkSyncProc
  g_table[16] = op_set;      // IlinkSyncSetData
  g_table[17] = op_get;      // IlinkSyncGetData
  hook_ilink = g_table;
  link_select(&g_linkState);
  g_linkState.linkMode = LINK_ILINK;
}
