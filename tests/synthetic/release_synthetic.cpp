// Identity record of the synthetic release. Paths are those of the supported release; the release
// text differs and the digests are those of the synthetic files, filled in before main.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/boot/disc_id.h"
#include "runtime/disc/sha1.h"
#include "runtime/memcard/ps2mc.h"
#include "tests/synthetic/synthetic_release.h"

extern const char synthetic_release_text[] = "the synthetic test release (TEST-00001)";

namespace {
char g_boot_digest[41];
char g_overlay_digest[2][41];

void hex_of(const std::string& bytes, char out[41]) {
  Sha1 c;
  uint8_t d[20];
  sha1_init(&c);
  sha1_update(&c, bytes.data(), bytes.size());
  sha1_final(&c, d);
  sha1_hex(d, out);
}

const bool g_filled = [] {
  hex_of(synthetic_boot_file(), g_boot_digest);
  const char* fault = std::getenv("YRBO_SYNTHETIC_FAULT");
  const bool bad_table = fault && !std::strcmp(fault, "table");
  hex_of(bad_table ? synthetic_overlay_bad_table() : synthetic_overlay_file(0), g_overlay_digest[0]);
  hex_of(synthetic_overlay_file(1), g_overlay_digest[1]);
  return true;
}();

// YRBO_SYNTHETIC_CARD_FAULT: "kill:N" ends the run with SIGKILL at the N-th host step of a card
// write (counting from 1), "list:0" names each step on standard error ("synthetic: card step N
// OP"), "OP:ERRNO" makes every host step OP fail with that error (see ps2mc_set_fault_for_test),
// so that tests can end or break a save wherever they choose.
int g_card_kill_at = 0, g_card_steps = 0, g_card_err = 0;
bool g_card_list = false;
char g_card_op[16];
int card_fault(const char* op) {
  ++g_card_steps;
  if (g_card_list) std::fprintf(stderr, "synthetic: card step %d %s\n", g_card_steps, op);
  if (g_card_kill_at && g_card_steps == g_card_kill_at) raise(SIGKILL);
  return g_card_err && !std::strcmp(op, g_card_op) ? g_card_err : 0;
}
const bool g_card_fault = [] {
  const char* f = std::getenv("YRBO_SYNTHETIC_CARD_FAULT");
  const char* colon = f ? std::strchr(f, ':') : nullptr;
  if (!colon || static_cast<size_t>(colon - f) >= sizeof g_card_op) return false;
  std::memcpy(g_card_op, f, static_cast<size_t>(colon - f));
  g_card_op[colon - f] = 0;
  const int n = std::atoi(colon + 1);
  if (!std::strcmp(g_card_op, "kill"))
    g_card_kill_at = n;
  else if (!std::strcmp(g_card_op, "list"))
    g_card_list = true;
  else
    g_card_err = n;
  ps2mc_set_fault_for_test(card_fault);
  return true;
}();
}  // namespace

extern const DiscId disc_id_yrbo = {
    synthetic_release_text,
    "cdrom0:\\PQRT_604.18;1",
    g_boot_digest,
    {{"\\OLMENU.BIN;1", g_overlay_digest[0]}, {"\\OLSORTIE.BIN;1", g_overlay_digest[1]}},
    2,
    {"\\IOP\\IRX.BIN;1", "\\BMSS.DAT;1", "\\RK.BIN;1", "\\DISC.BIN;1", "\\ADS\\ADS0000.ADX;1",
     "\\ADS\\ADS0001.ADX;1", "\\ADS\\ADS0002.ADX;1", "\\ADS\\ADS0003.ADX;1", "\\ADS\\ADS0004.ADX;1",
     "\\ADS\\ADS0005.ADX;1", "\\ADS\\ADS0006.ADX;1", "\\ADS\\ADS0007.ADX;1",
     "\\ADS\\ADS0008.ADX;1"},
    13,
    "Varkesh - Tolmirra (USA).iso",
};

// VU1 program hashes: the supported release's own values (they are known, unlike its digests),
// so that microcode forged to those values is recognised in the tests as in the program.
#include "runtime/rq/rq_vu1.h"
extern const uint32_t rq_vu1_release_hash[rq_vu1_nprogs] = {
    0x33E883C2u, 0xB0792E71u, 0xE1C9F213u, 0x69B1D951u, 0x6C9460B2u, 0x82CC75FAu,
};
