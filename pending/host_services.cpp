// Stand-ins of the host start-up and console services not built yet.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "pending/pending.h"
#include "runtime/boot/hooks.h"
#include "runtime/disc/disc.h"
#include "runtime/disc/disc_id.h"
#include "runtime/disc/elfdata.h"
#include "runtime/fileio/ps2f.h"
#include "runtime/input/padin.h"
#include "runtime/input/replay.h"
#include "runtime/kernel/vsync.h"

// ---- data tables and overlays ----
const SpElfData sp_elfdata[1] = {};
const int sp_elfdata_count = 0;
const SpElfReloc sp_elfreloc[1] = {};
const int sp_elfreloc_count = 0;
const SpOverlay sp_overlays[1] = {};
const int sp_overlay_count = 0;
int elfdata_load(const uint8_t*, uint32_t, const SpElfData*, int, char*, size_t) { YRBO_PENDING("elfdata_load"); }
int elfdata_relocate(const SpElfReloc*, int) { YRBO_PENDING("elfdata_relocate"); }
int ovl_init(const SpOverlay*, int) { YRBO_PENDING("ovl_init"); }
void sp_opt_install() {}

// ---- file, CD and memory-card services ----
void ps2f_init(const char*) {}
void ps2mc_init(const char*) {}

// ---- EE kernel and vertical-blank step ----
namespace {
volatile uint32_t g_pending_vblank = 0;
}
void sp_vsync_init(int) {}
uint32_t sp_vblank() { return g_pending_vblank; }
const volatile uint32_t* sp_vblank_ptr() { return &g_pending_vblank; }
int sp_vsync_live() { return 0; }

// ---- input, replays ----
int sp_input_set(const char*) { return 0; }
void padin_rumble_off() {}
int sp_input_replay(const char*) { YRBO_PENDING("sp_input_replay"); }
void sp_input_record(const char*) { YRBO_PENDING("sp_input_record"); }
void replay_record_close() {}
