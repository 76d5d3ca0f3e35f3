// Test harness and state hashing, as the vertical-blank step and the replay layer drive them.
#pragma once
#include <cstdint>
#include <cstdio>

struct SbxBackend;

// The harness's step for vblank vb; may move the exit-after vblank.
void sbx_vblank(uint32_t vb, uint32_t* exit_after);
// 0, or the harness's failure code (2 or 3) for the exit-after vblank.
int sbx_exit_code();
// The installed harness backend, or null.
SbxBackend* sbx_backend();
// Fills and installs the harness's backend record.
void sbx_sourceport_init();
// Loads the sandbox part of a version-3 replay; non-zero when accepted, 0 when refused.
int sbx_replay_load(const char* path);
// Takes the record file when a sandbox run is active (1; the harness writes the version-3
// header later), else 0 and the caller writes the version-2 header.
int sbx_rec_start(std::FILE* file, const char* settings);

int statehash_on();
void statehash_vblank(uint32_t vb);
