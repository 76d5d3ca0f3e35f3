// The smoke road on the default synthetic disc, played once by the built synthetic program for
// every test that reads it (headless, fast, to SMOKE_EXIT_AFTER), with every record those tests
// read: the disc trace, the render queue's frame hashes, the state lines, the state dumps of
// SMOKE_RUN_DUMPS, the mixed sound and the sound trace.
#pragma once
#include <string>
#include <vector>

#include "tests/support/shared_run.h"
#include "tests/support/smoke_replay.h"

// The pad rows the road plays in its test-run sortie: walk forward, turn right on the spot, walk
// again and jump, from the vertical blanks after the sortie's frame 1. Cross is the boost of the
// default key set: pressed as the walk's key is let go it stops the walk, and in the next frame
// the stop's boost starts the jump charge, whose end throws the mech up.
std::vector<SmokePadRow> smoke_run_sortie_rows();
// Vertical blanks whose state goes in full to the run's dump folder: standing after the fall, the
// end of the first walk, the turn and the second walk, near the top of the jump, and later.
std::vector<int> smoke_run_dumps();

// A vertical blank whose state also goes to the dump folder: the save's done message on the top
// menu's System page (the game record as the road saved it).
constexpr int SMOKE_RUN_SAVE_DUMP = SMOKE_SORTIE_VBLANK + SMOKE_ARENA_CIRCLE + SMOKE_SAVE_DONE;

// The run's files, inside SharedRun::dir.
constexpr const char* SMOKE_RUN_TRACE = "disc_trace.txt";  // YRBO_DISC_TRACE
constexpr const char* SMOKE_RUN_DUMP_DIR = "dump";         // state_<vblank>.txt
constexpr const char* SMOKE_RUN_WAV = "mix.wav";           // YRBO_AUDIO_DUMP
constexpr const char* SMOKE_RUN_SND_TRACE = "snd_trace.txt";

// `name` tells repeated runs apart ("a", "b"); `iop_backend` is YRBO_IOPK_BACKEND ("" the default
// fibers, "thread" host threads).
SharedRun smoke_road_run(const std::string& name, const std::string& iop_backend = "");
