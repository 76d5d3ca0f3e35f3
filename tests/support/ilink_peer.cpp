/*
 * Answers every slot of the operation table from the one script in g_ilinkPeer, so a test steers
 * the linked code by changing fields there and reads back what that code did. Most operations log
 * their name in calls, while the ones that only report state return a field and log nothing.
 * Incoming bytes wait in one queue per console, and outgoing blocks pile up in sent. Install first
 * and set the script afterwards, because installing clears it.
 */
#include "tests/support/ilink_peer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "runtime/boot/hooks.h"
#include "src/link/link.h"
#include "src/link/tqlink.h"

IlinkPeer g_ilinkPeer;

namespace {

using A = intptr_t;

void note(const char* name) { g_ilinkPeer.calls.emplace_back(name); }
void note(const char* name, A a, A b) {
  g_ilinkPeer.calls.push_back(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b));
}
// Maps an operation's peer argument to an inbox index, or -1 for anything outside 0 to
// ILINK_PEER_CONSOLES - 1.
int peer_of(A p) { return p >= 0 && p < ILINK_PEER_CONSOLES ? int(p) : -1; }

// What the transport hands over from the leader with each connection check.
void deliver() {
  // Writes into the currently selected link state. The defaults, leaderItem -1 and force 0, leave
  // it untouched, while a leaderItem of 0 is a real value and is written.
  LinkStateSt* s = link_current();
  if (g_ilinkPeer.leaderItem >= 0) s->sync.playerNum = g_ilinkPeer.leaderItem;
  if (g_ilinkPeer.force > 0) s->mng.forceConnect = g_ilinkPeer.force;
}

#define PLAIN(NAME)                          \
  A op_##NAME(A, A, A, A, A, A) {            \
    note(#NAME);                             \
    return 1;                                \
  }
PLAIN(Init)
PLAIN(Term)
PLAIN(Destroy)
PLAIN(Reset)
PLAIN(Start)
PLAIN(Stop)
PLAIN(SyncStart)
PLAIN(SyncStop)
PLAIN(SyncTerm)
PLAIN(SyncSetData)
PLAIN(SyncGetData)
PLAIN(SocketSend)
PLAIN(SocketRecv)
PLAIN(StatSend)
PLAIN(StatRecv)
#undef PLAIN

A op_SetCheckAlive(A on, A, A, A, A, A) {
  note("SetCheckAlive", on, 0);
  return 0;
}
// Gives the same answer as op_CheckConnect but neither logs nor delivers the leader's values.
A op_Proc(A, A, A, A, A, A) { return g_ilinkPeer.check; }
A op_CheckConnect(A wait, A arg, A, A, A, A) {
  note("CheckConnect", wait, arg);
  deliver();
  return g_ilinkPeer.check;
}
A op_Connected(A, A, A, A, A, A) { return g_ilinkPeer.connected; }
A op_Index(A, A, A, A, A, A) { return g_ilinkPeer.index; }
A op_SyncInit(A players, A size, A, A, A, A) {
  note("SyncInit", players, size);
  return 1;
}
A op_SyncProc(A, A, A, A, A, A) { return SYNC_CONNECTED; }
A op_SendData(A data, A size, A, A, A, A) {
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  // The block is copied, so later changes to the caller's buffer don't show in sent; a negative
  // size records an empty block.
  g_ilinkPeer.sent.emplace_back(p, p + std::max<A>(size, 0));
  return 1;
}
A op_SendDataSize(A, A, A, A, A, A) { return g_ilinkPeer.sendQueued; }
A op_RecvDataSize(A peer, A, A, A, A, A) {
  const int c = peer_of(peer);
  return c < 0 ? 0 : A(g_ilinkPeer.inbox[c].size());
}
A op_RecvData(A buffer, A peer, A size, A, A, A) {
  const int c = peer_of(peer);
  // All or nothing: with 5 bytes queued, a read of 8 returns -1 and leaves the 5 in place.
  if (c < 0 || size < 0 || A(g_ilinkPeer.inbox[c].size()) < size) return -1;
  auto* out = reinterpret_cast<uint8_t*>(buffer);
  for (A i = 0; i < size; ++i) {
    out[i] = g_ilinkPeer.inbox[c].front();
    g_ilinkPeer.inbox[c].pop_front();
  }
  return 1;
}

// In the order of the table's slots.
const SpIlinkOp k_table[SP_ILINK_OPS] = {
    op_Init,         op_Term,       op_Destroy,     op_Reset,        op_Start,         op_Stop,
    op_SetCheckAlive, op_Proc,      op_CheckConnect, op_Connected,   op_Index,         op_SyncInit,
    op_SyncStart,    op_SyncStop,   op_SyncTerm,    op_SyncProc,     op_SyncSetData,   op_SyncGetData,
    op_SendData,     op_SendDataSize, op_RecvDataSize, op_RecvData,  op_SocketSend,    op_SocketRecv,
    op_StatSend,     op_StatRecv,
};

}  // namespace

void ilink_peer_install() {
  g_ilinkPeer = IlinkPeer{};
  link_state_reset(&g_linkState);
  link_select(&g_linkState);
  hook_ilink = k_table;
  // Set after the reset, so the reset can't overwrite the mode.
  g_linkState.linkMode = LINK_ILINK;
}

void ilink_peer_message(int from, uint8_t group, uint8_t command, std::initializer_list<uint8_t> args) {
  // Unset bytes stay zero and arguments past the sixth are dropped, so a message is 8 bytes
  // whatever args holds: {5} gives group, command, 5 and five zeros. The index from must be below
  // ILINK_PEER_CONSOLES.
  uint8_t m[8] = {group, command};
  int i = 2;
  for (uint8_t a : args)
    if (i < 8) m[i++] = a;
  g_ilinkPeer.inbox[from].insert(g_ilinkPeer.inbox[from].end(), m, m + 8);
}

std::vector<std::string> ilink_peer_calls_of(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& c : g_ilinkPeer.calls) {
    // Compares the whole first word: "SyncInit 4 8" is kept for "SyncInit" but not for "Sync".
    const std::string head = c.substr(0, c.find(' '));
    if (std::find(names.begin(), names.end(), head) != names.end()) out.push_back(c);
  }
  return out;
}

void ilink_peer_remove() {
  hook_ilink = nullptr;
  link_state_reset(&g_linkState);
  link_select(&g_linkState);
  g_ilinkPeer = IlinkPeer{};
}
