// The sound host started on the real IOP host wiring for tests, with the synthesizer's tqsd table
// replaced by counters (iophost::WireNative puts the synthesizer back) and helpers for synthetic
// IRX images and module starts.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/iop/tqsd.h"

namespace soundhost_fixture {

// Calls made through the tqsd synthesizer table.
struct HsynCalls {
  int init = 0;
  int reserve = 0;
  uint32_t last_mask[2] = {};
};
HsynCalls& hsyn_calls();

// sndhost::Init on iophost's binding (EE writes to host addresses), the tqsd table pointed at
// counters; everything counted back to zero.
void start();
// sndhost::Quit, the tap off, the tables cleared.
void stop();

// An IRX image carrying `name` (empty: none) whose memory size is `memory_size`.
std::string irx(const std::string& name, uint32_t memory_size);
// Copies the image into fresh IOP memory and loads it with sndhost::LoadModuleBuffer.
int load_image(const std::string& image, const std::string& args = "", int* result = nullptr);
// Starts the native module of that name; its base in *base.
int start_native(const char* name, const std::string& args = "", uint32_t* base = nullptr);

// An RPC call with a send block of words; returns reply word 0.
uint32_t call(uint32_t sid, uint32_t fno, const uint32_t* words, int count, uint32_t rsize = 16);

}  // namespace soundhost_fixture
