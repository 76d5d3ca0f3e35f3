#include "tests/support/smoke_replay.h"

#include <algorithm>
#include <cstdio>

#include "runtime/harness/sbx_engine.h"

namespace {
constexpr uint16_t kStart = 0x0800, kCross = 0x0040, kCircle = 0x0020, kUp = 0x1000, kDown = 0x4000;

std::string row(int vblank, uint16_t buttons) {
  char line[48];
  std::snprintf(line, sizeof line, "%d %04x 80 80 80 80\n", vblank, unsigned(buttons));
  return line;
}
}  // namespace

SmokeReplay smoke_replay(const TempDir& dir, const std::vector<SmokePadRow>& sortie, const std::string& name) {
  SmokeReplay out;
  out.card = dir.mkdir(name + "_card");
  char sha[41];
  sbx_card_sha1(out.card.c_str(), sha);
  std::vector<SmokePadRow> rows = {{0, 0}};
  auto tap = [&rows](int vblank, uint16_t buttons) {
    rows.push_back({vblank, buttons});
    rows.push_back({vblank + 6, 0});
  };
  // Start and Cross by turns through the logos, the title's prompt and its choices (new game);
  // they stop before the opening, which either would skip.
  for (int i = 0, vb = 100; vb <= 328; ++i, vb += 12) tap(vb, i % 2 ? kCross : kStart);
  // The top menu: Cross on Garage; the garage: Up to the test run, Cross, and yes.
  tap(620, kCross);
  tap(700, kUp);
  tap(720, kCross);
  tap(760, kCross);
  rows.insert(rows.end(), sortie.begin(), sortie.end());
  // Back in the garage: Circle leaves it; on the top menu Down, Down and Cross on Arena.
  tap(1700, kCircle);
  tap(1760, kDown);
  tap(1790, kDown);
  tap(1820, kCross);
  std::stable_sort(rows.begin(), rows.end(), [](const SmokePadRow& a, const SmokePadRow& b) { return a.vblank < b.vblank; });
  std::string text =
      "#yrbo-replay 3\n"
      "#yrbo-sim 1 video.culling=original game.unlock_parts=1 game.versus_garage=0 versus.all_maps=0 versus.quick=0\n"
      "#yrbo-sbx 1 script=smoke card=c1 card_sha1=" +
      std::string(sha) + " ee_cpi=0 iop_cpi0=1 overlays=-\n";
  bool poked = false;
  for (const SmokePadRow& r : rows) {
    if (!poked && r.vblank > SMOKE_ENDING_POKE_VBLANK) {
      // No screen on this road asks for the ending: the sandbox does.
      text += "x " + std::to_string(SMOKE_ENDING_POKE_VBLANK) + " poke u8 MyI.endingRequest 0x1\n";
      poked = true;
    }
    text += row(r.vblank, r.buttons);
  }
  out.path = dir.write(name + ".txt", text);
  return out;
}
