// The IOP sound modules the host wiring starts and connects (synthesizer, SE input,
// the tqsd players and the stream module). Stand-ins until those modules are built; the
// signatures of the forwarded calls are the ones the function tables below carry.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"
#include "runtime/iop/hsyn/hsyn.h"

namespace hsyn {
// Built in runtime/iop/hsyn; this one is still a stand-in.
int SERetrieveVoiceNumberByID(uint32_t port, uint32_t id, uint8_t* out, int count);
}  // namespace hsyn

namespace synth {
// The synthesizer module's view of the SPU2 synthesizer: a user pointer, then 13 forwarders.
struct Hsyn {
  void* user;
  int (*atick)(void* user);
  int (*load)(void* user, uint32_t port_table, uint32_t port, uint32_t body_spu, uint32_t hd, uint32_t slot);
  int (*vtrans)(void* user, int16_t channel, uint32_t iop_addr, uint32_t spu_addr, uint32_t size);
  int (*effect)(void* user, uint32_t record);
  int (*setvol)(void* user, uint32_t port_table, uint32_t port, uint32_t volume);
  int (*allnoteoff)(void* user, uint32_t port_table, uint32_t port);
  int (*resetctl)(void* user, uint32_t port_table, uint32_t port);
  int (*statbuf)(void* user, uint32_t address);
  int (*chstat)(void* user, uint32_t port_table, uint32_t port, uint32_t address);
  int (*outmode)(void* user, int mode);
  int (*semax)(void* user, uint32_t max);
  int (*seretr)(void* user, uint32_t port, uint32_t id, uint8_t* out, int count);
  int (*msget)(void* user, uint32_t port_table, uint32_t port, uint32_t id, uint32_t address, int count);
};
// The synthesizer module's view of the MIDI sequencer: a user pointer, then 8 forwarders, each
// called with the sequencer's port table.
struct Midi {
  void* user;
  int (*init)(void* user, uint32_t table, uint32_t tick_us);
  int (*atick)(void* user, uint32_t table);
  int (*load)(void* user, uint32_t table, uint32_t port);
  int (*select)(void* user, uint32_t table, uint32_t port, uint32_t block);
  int (*play)(void* user, uint32_t table, uint32_t port, uint32_t on);
  int (*loc)(void* user, uint32_t table, uint32_t port, uint32_t tick);
  uint32_t (*abstempo)(void* user, uint32_t table, uint32_t port);
  int (*reltempo)(void* user, uint32_t table, uint32_t port, uint32_t tempo);
};
int ModuleStart(const iopk::ModuleArgs* args);
void SetHsyn(const Hsyn* table);
void SetMidi(const Midi* table);
// Module base, 0 before start.
uint32_t Base();
// Channel callback 0..3 of the synthesizer.
uint32_t ChMsgCB(int port, uint32_t message);
}  // namespace synth

