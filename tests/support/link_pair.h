// Two consoles' link layers in one test process: two link states over an in-memory modem pair
// that carries one console's sends to the other's receives with chosen delays and losses, and a
// hook_ilink table whose answers a test scripts.
#pragma once
#include <cstdint>
#include <functional>

#include "src/link/tqlink.h"

struct LinkPairWire {
  uint64_t now = 0;        // advanced by link_pair_step
  int delay[2] = {0, 0};   // steps a send from console i takes to arrive
  int sends[2] = {0, 0};   // sends so far per console
  // A send from console `from` (its index-th) that returns true is lost.
  std::function<bool(int from, int index)> lose;
  // Runs inside the library step of the console that steps (to drive the other one).
  std::function<void(int console)> on_proc;
};
extern LinkPairWire g_linkPair;
extern const LinkModemOps link_pair_ops;

// Both states back to load over the pair, with the driver index both interfaces answer for;
// console 0 selected.
void link_pair_reset(int driver = 0);
LinkStateSt& link_pair_state(int console);
void link_pair_select(int console);
// Bytes arriving at console `to` at once, as if the other console had sent them.
void link_pair_inject(int to, const void* bytes, int size);
// One modem step of each console (0 first), then the clock moves on.
void link_pair_step();
// Brings the modem link up: console 0 the calling side, console 1 the answering side. The number
// of steps until both are connected, -1 when that did not happen within `steps`.
int link_pair_connect(int steps = 400);
// Puts g_linkState back as the current state with the production table.
void link_pair_end();

// A hook_ilink table answering from a script.
struct IlinkScript {
  int proc = 3;        // the link step's answer
  int status = 2;      // the synchronisation step's answer
  int index = 0;       // the console's index
  uint32_t data[8] = {};  // a ready frame's pads
  int setData = 0;     // frames handed to it
};
extern IlinkScript g_ilinkScript;
// Installs the table and selects link kind 0; link_pair_end() removes it.
void ilink_table_install();
