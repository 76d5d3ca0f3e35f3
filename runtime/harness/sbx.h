// Test harness and state hashing, as the vertical-blank step drives them.
#pragma once
#include <cstdint>

struct SbxBackend;

// The harness's step for vblank vb; may move the exit-after vblank.
void sbx_vblank(uint32_t vb, uint32_t* exit_after);
// 0, or the harness's failure code (2 or 3) for the exit-after vblank.
int sbx_exit_code();
// The installed harness backend, or null.
SbxBackend* sbx_backend();
// Fills and installs the harness's backend record.
void sbx_sourceport_init();

int statehash_on();
void statehash_vblank(uint32_t vb);
