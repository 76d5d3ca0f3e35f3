// Files of the memory card as the card library reads them back: the size word, the end marker,
// then the data in 1,024-byte blocks each with its check byte, into a destination of exactly the
// size asked for, through each of the work buffers the card screens use.
// Input: a byte choosing the work buffer, two bytes of the size asked for, then the card file.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "lib/tqmc/tqmc.h"
#include "runtime/memcard/ps2mc.h"
#include "tests/fuzz/fuzz.h"

namespace {
// A card folder of this process's own, with the folder the file lives in.
void card_once() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string root = fuzz_temp_file("", 0);
  root += ".card";
  for (const char* sub : {"", "/port", "/port/memcard", "/port/memcard/mc0", "/port/memcard/mc0/SAVE"})
    mkdir((root + sub).c_str(), 0755);
  unsetenv("YRBO_MEMCARD");
  ps2mc_init(root.c_str());
}

int run() {
  int r = 0, n = 0;
  while ((r = tqmc_FuncCheck()) > 0 && n++ < 1000000) {
  }
  return r;
}
}  // namespace

FUZZ_TARGET(card) {
  card_once();
  FuzzBytes in{data, size};
  const int buffer = in.u8() % 3;
  const int want = int(in.u8() | in.u8() << 8);
  const std::string file = std::string(ps2mc_card_dir()) + "/SAVE/DATA";
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  if (in.n) std::fwrite(in.rest(), 1, in.n, f);
  std::fclose(f);
  tqmc_reset(nullptr);
  if (tqmc_Init() != 0) return 0;
  tqmc_GetFileInfo(0, 0);
  run();
  static uint8_t* work = fuzz_room(2, 4096);
  tqmc_SetWorkBuffer(buffer ? work : nullptr, buffer == 1 ? 2 : buffer == 2 ? 4 : 0);
  uint8_t* dest = fuzz_room(1, size_t(want));
  if (tqmc_DataRead(0, 0, "/SAVE/DATA", dest, want) == 0) run();
  tqmc_reset(nullptr);
  return 0;
}
