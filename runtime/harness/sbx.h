// Test harness and state hashing, as the vertical-blank step and the replay layer drive them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Size of the harness's folder buffers (program folder, table folder).
constexpr int SBX_DIR_MAX = 600;

// The host callbacks through which the harness sees game memory, the vblank counter, the current
// overlay and the name tables' folder. Addresses are host addresses (game objects lie below 2 GB).
struct SbxBackend {
  const char* name;                     // backend name; the name table's header must carry it
  char exe_dir[SBX_DIR_MAX];            // folder of the program file
  void* (*ptr)(uintptr_t address, size_t length);  // readable range, or null
  uint32_t (*vblank)();
  int (*overlay)();                     // 0 none, 1 OLSORTIE, 2 OLMENU
  uintptr_t (*row_addr)(uint32_t ps2_address, uint64_t host_offset, int has_host_offset);
  uintptr_t (*sentinel)(const char* name);
  void (*log)(const char* line);
  void* (*wptr)(uintptr_t address, size_t length);  // writable range, or null
  char build_dir[SBX_DIR_MAX + 32];     // folder of the name tables
  void (*get_pins)(int* ee_cpi, int* iop_cpi0);
  void (*set_pins)(int ee_cpi, int iop_cpi0);
};

// The harness's step for vblank vb; may move the exit-after vblank.
void sbx_vblank(uint32_t vb, uint32_t* exit_after);
// 0, or the harness's failure code (2 or 3) for the exit-after vblank.
int sbx_exit_code();
// The installed harness backend, or null.
SbxBackend* sbx_backend();
// Remembers record for all harness code (null uninstalls); returns it.
SbxBackend* sbx_set_backend(SbxBackend* record);
// The game's sentinels: the address of a name the tables check besides sp_exit, 0 for one it does
// not know (null: none but sp_exit). The program's wiring sets it before the start-up.
void sbx_set_game_sentinel(uintptr_t (*lookup)(const char* name));
// Fills the host's backend record and installs it; a second call fills the same record again.
SbxBackend* sbx_sourceport_init();
// Loads the sandbox part of a version-3 replay; non-zero when accepted, 0 when refused.
int sbx_replay_load(const char* path);
// Takes the record file when a sandbox run is active (1; the harness writes the version-3
// header later), else 0 and the caller writes the version-2 header.
int sbx_rec_start(std::FILE* file, const char* settings);

// Whether YRBO_STATE_HASH is set, not empty and not "0"; read on the first call and kept.
int statehash_on();
void statehash_vblank(uint32_t vb);

// One harness line: through the installed backend's log, else straight to standard error.
void sbx_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// sbx_log("%s", line) without the formatting.
void sbx_log_line(const char* line);

// The host's memory probes (the backend's ptr and wptr slots).
void* sp_ptr(uintptr_t address, size_t length);
void* sp_wptr(uintptr_t address, size_t length);
// Operating-system queries the probes made so far (tests).
int sbx_probe_queries();
// Uninstalls the record and the game's sentinels, forgets the probe cache and the state-hash
// switch (tests).
void sbx_backend_reset();
