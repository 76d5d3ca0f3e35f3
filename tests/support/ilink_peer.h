// A scripted peer behind the hook_ilink operation table (link kind 0), for the lobby screens'
// linked paths: the test sets how many other consoles are joined, this console's index, the
// connection check's answer, the leader's player-count item and forced connection, and the
// lobby bytes each other console has sent; every operation this console calls, and every block
// it sends, is recorded. No socket or device is touched.
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

constexpr int ILINK_PEER_CONSOLES = 5;

struct IlinkPeer {
  int connected = 0;     // other consoles joined (the connected-count answer)
  int index = 0;         // this console's index
  int check = 0;         // the connection check's answer
  int leaderItem = -1;   // >= 0: the leader's player-count item, handed over at each check
  int force = 0;         // > 0: the forced-connection value handed over at each check
  int sendQueued = 0;    // bytes still in this console's send queue
  // Bytes from console c waiting to be read, in arrival order.
  std::deque<uint8_t> inbox[ILINK_PEER_CONSOLES];
  // What this console sent, one block per send.
  std::vector<std::vector<uint8_t>> sent;
  // The operations called, by name without the "Ilink" prefix ("Init", "SyncInit 4 8", ...).
  std::vector<std::string> calls;
};
extern IlinkPeer g_ilinkPeer;

// An empty script, its table in hook_ilink and link kind 0 on the current link state.
void ilink_peer_install();
// Queues an 8-byte lobby message from console `from`: group, command, then up to six arguments.
void ilink_peer_message(int from, uint8_t group, uint8_t command, std::initializer_list<uint8_t> args = {});
// The recorded operations with only these names kept, in call order.
std::vector<std::string> ilink_peer_calls_of(const std::vector<std::string>& names);
// Empties hook_ilink and puts the link state back to load.
void ilink_peer_remove();
