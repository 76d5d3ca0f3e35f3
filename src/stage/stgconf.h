// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

extern uint8_t StgConf[64];

// The stage flags the sortie start sets (provisional positions until the stage code lays out
// the record).
constexpr int STGCONF_VERSUS_ONLY = 0;
constexpr int STGCONF_NOT_VERSUS = 1;
// The stage's lens flare, hit-effect and screen distortion switches.
constexpr int STGCONF_LENS_FLARE = 10;
constexpr int STGCONF_HIT_EFFECT = 25;
constexpr int STGCONF_SHAKE = 26;
// One event-manager step and the start script 32767 at sortie start.
constexpr int STGCONF_IMMEDIATE_EVENT = 40;
constexpr int STGCONF_START_SCRIPT = 41;
