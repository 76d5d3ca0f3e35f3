#include "tests/support/smoke_replay.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "runtime/disc/sha1.h"
#include "runtime/harness/sbx_engine.h"
#include "tests/support/synthetic_fight.h"

namespace {
constexpr uint16_t kStart = 0x0800, kCross = 0x0040, kCircle = 0x0020, kUp = 0x1000, kRight = 0x2000, kDown = 0x4000,
                   kLeft = 0x8000, kTriangle = 0x0010;
// The arena sortie's keys under the default digital key set, and the pilot's rows by sortie frame
// (the start signals hold both mechs for the first 120 or so): ahead with the gun held from the
// signals' end, at the computer pilot, which starts straight ahead and falls to the player's fourth
// hit in the exchange of fire; then the walk on, a step to the left and a turn to the right, the gun
// held, over its wreck.
constexpr uint16_t kForward = 0x1000, kFire = 0x0080, kTurnRight = 0x2000, kStepLeft = 0x0004;
const SmokePadRow kArenaPilot[] = {{125, kForward | kFire},       {150, kForward | kFire},
                                   {160, kForward | kStepLeft | kFire}, {180, kForward | kFire},
                                   {200, kFire},          {205, kTurnRight | kFire},
                                   {211, kFire},          {330, 0}};

std::string row(int vblank, uint16_t buttons) {
  char line[48];
  std::snprintf(line, sizeof line, "%d %04x 80 80 80 80\n", vblank, unsigned(buttons));
  return line;
}

// The replay's header lines for a run on the card whose digest is `sha`. The replay embeds no
// script lines: its script digest is that of no lines, which the sandbox checks them against.
std::string header(const char* sha) {
  Sha1 c;
  sha1_init(&c);
  uint8_t d[20];
  sha1_final(&c, d);
  char script[41];
  sha1_hex(d, script);
  return "#yrbo-replay 3\n"
         "#yrbo-sim 1 video.culling=original game.unlock_parts=1 game.versus_garage=0 versus.all_maps=0 versus.quick=0\n"
         "#yrbo-sbx 1 script=smoke sha1=" +
         std::string(script) + " card=c1 card_sha1=" + sha + " ee_cpi=0 iop_cpi0=1 overlays=-\n";
}
// A replay for a run on the card folder `card`: its pad rows from the boot, starting with Start and
// Cross by turns through the logos, the title's prompt and its choices; a tap holds its buttons for
// 6 vertical blanks.
struct Taps {
  std::string card;
  std::vector<SmokePadRow> rows = {{0, 0}};
  explicit Taps(std::string c) : card(std::move(c)) {
    for (int i = 0, vb = 100; vb <= 328; ++i, vb += 12) (*this)(vb, i % 2 ? kCross : kStart);
  }
  void operator()(int vblank, uint16_t buttons) {
    rows.push_back({vblank, buttons});
    rows.push_back({vblank + 6, 0});
  }
  // Writes the replay to path: the header with the card's digest, then the rows in order of their
  // vertical blanks, each sandbox event (by vertical blank, in order) before the first row after it.
  void write(const std::string& path, std::vector<std::pair<int, std::string>> events = {}) {
    char sha[41];
    sbx_card_sha1(card.c_str(), sha);
    std::stable_sort(rows.begin(), rows.end(), [](const SmokePadRow& a, const SmokePadRow& b) { return a.vblank < b.vblank; });
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text = header(sha);
    size_t next = 0;
    for (const SmokePadRow& r : rows) {
      for (; next < events.size() && r.vblank > events[next].first; ++next)
        text += "x " + std::to_string(events[next].first) + " " + events[next].second + "\n";
      text += row(r.vblank, r.buttons);
    }
    std::ofstream(path, std::ios::binary) << text;
  }
};
}  // namespace

SmokeReplay smoke_replay(const TempDir& dir, const std::vector<SmokePadRow>& sortie, const std::string& name,
                         int later, bool arena) {
  return smoke_replay_in(dir.path(), sortie, name, later, arena);
}

SmokeReplay smoke_replay_in(const std::string& dir, const std::vector<SmokePadRow>& sortie, const std::string& name,
                            int later, bool arena) {
  SmokeReplay out;
  out.card = dir + "/" + name + "_card";
  std::filesystem::create_directories(out.card);
  // From the logos through the title's choices (new game).
  Taps tap(out.card);
  std::vector<SmokePadRow>& rows = tap.rows;
  // The new-game dialog: Right and Cross take key type 1, the default key set the sortie rows are
  // written for; its option screen: Up to the last entry and Cross goes on with the new game.
  tap(SMOKE_NEW_GAME_VBLANK, kRight);
  tap(SMOKE_NEW_GAME_VBLANK + 10, kCross);
  tap(SMOKE_NEW_GAME_VBLANK + 66, kUp);
  tap(SMOKE_NEW_GAME_VBLANK + 80, kCross);
  // The name entry: Cross closes its first dialog; the pilot's name typed on the first page of
  // letters, whose cursor starts on its first key ("1"): Up round to P, Right to T and Cross, Up to O
  // and Cross, Left to L and Cross, Right to M and Cross; then Triangle goes to the end key, Cross
  // asks to confirm the name and Cross says yes. The keys stop before the opening, which any key
  // would skip.
  const int n = SMOKE_NEW_GAME_VBLANK;
  tap(n + 166, kCross);
  const uint16_t typed[] = {kUp, kRight, kRight, kRight, kRight, kCross, kUp,    kCross,
                           kLeft, kLeft, kLeft, kCross, kRight, kCross};
  for (size_t k = 0; k < std::size(typed); ++k) tap(n + 186 + 12 * int(k), typed[k]);
  tap(n + SMOKE_NAME_LEN + 186, kTriangle);
  tap(n + SMOKE_NAME_LEN + 206, kCross);
  tap(n + SMOKE_NAME_LEN + 226, kCross);
  // The top menu: Cross on Garage; the garage: Up to the test run, Cross, and yes.
  const int g = SMOKE_TEST_RUN_VBLANK;
  tap(g - 140, kCross);
  tap(g - 60, kUp);
  tap(g - 40, kCross);
  tap(g, kCross);
  const int s = SMOKE_SORTIE_VBLANK;
  rows.insert(rows.end(), sortie.begin(), sortie.end());
  // Back in the garage: Circle leaves it; on the top menu Down, Down and Cross on Arena, whose
  // top Circle leaves again; the save on the System page; Down (round to Garage) and Cross, and
  // there Up to the test run, Cross and yes, which leaves the menus.
  const int b = s + later;
  tap(b + 896, kCircle);
  tap(b + 956, kDown);
  tap(b + 986, kDown);
  tap(b + 1016, kCross);
  // The arena road: on the arena top Cross on the search; the search grid: Up to its search button
  // and Cross, which searches with the player's own class; the match list: Cross on the first
  // opponent and yes.
  const int a = b + SMOKE_ARENA_TOP;
  const int c = arena ? b + SMOKE_ARENA_LEN : b;  // the later keys
  if (arena) {
    tap(a, kCross);
    tap(a + SMOKE_ARENA_SEARCH, kUp);
    tap(a + SMOKE_ARENA_SEARCH + 20, kCross);
    tap(a + SMOKE_ARENA_LIST, kCross);
    tap(a + SMOKE_ARENA_LIST + 30, kCross);
    for (const SmokePadRow& r : kArenaPilot) rows.push_back({a + SMOKE_ARENA_SORTIE + r.vblank - 1, r.buttons});
    // After the win the sortie asks whether to see the replay: Cross takes the cancel it offers.
    tap(a + SMOKE_ARENA_SORTIE + SMOKE_ARENA_ASKED - 1, kCross);
    // The result page: Cross closes its message (the appellation the points earned) and then the
    // page, after which the arena top opens again.
    tap(a + SMOKE_ARENA_RESULT + 10, kCross);
    tap(a + SMOKE_ARENA_RESULT + 130, kCross);
  }
  // The arena top: Circle leaves it; then the save on the System page.
  const int t = c + SMOKE_ARENA_CIRCLE;
  tap(t, kCircle);
  tap(t + 60, kDown);
  tap(t + SMOKE_SAVE_SYSTEM, kCross);
  tap(t + SMOKE_SAVE_ITEM, kCross);
  tap(t + SMOKE_SAVE_PORT, kCross);
  tap(t + SMOKE_SAVE_PANEL, kCross);
  tap(t + SMOKE_SAVE_YES - 20, kLeft);
  tap(t + SMOKE_SAVE_YES, kCross);
  tap(t + SMOKE_SAVE_CLOSE, kCross);
  tap(t + SMOKE_SAVE_LEAVE, kCircle);
  const int back = t + SMOKE_SAVE_LEN;
  tap(back + 60, kDown);
  tap(back + 120, kCross);
  tap(back + 200, kUp);
  tap(back + 220, kCross);
  const int yes = back + SMOKE_SECOND_YES;
  tap(yes, kCross);
  // On the arena road that test run is a mission against the fight stage's turrets (the pilot's
  // rows by sortie frame); it ends as a test run, back in the garage, whose first five screens
  // (assemble, parts, settings, paint, emblem) are each opened with Cross and left with Circle; then Down
  // to the test run, Cross and yes leave the menus for the ending.
  const int m = yes + SMOKE_MISSION_SORTIE, garage = m + SMOKE_MISSION_GARAGE - 1;
  if (arena) {
    for (const fightfix::PadStep& p : fightfix::road_pilot()) rows.push_back({m + p.frame - 1, p.buttons});
    for (int k = 0; k < 5; ++k) {
      tap(garage + 180 * k, kCross);
      tap(garage + 180 * k + 100, kCircle);
      if (k < 4) tap(garage + 180 * k + 160, kDown);
    }
    for (int k = 0; k < 2; ++k) tap(garage + 880 + 20 * k, kDown);
    tap(garage + SMOKE_MISSION_YES - 40, kCross);
    tap(garage + SMOKE_MISSION_YES, kCross);
  }
  // Sandbox events by vertical blank.
  std::vector<std::pair<int, std::string>> events;
  // No screen on this road asks for the ending: the sandbox does.
  events.push_back({(arena ? SMOKE_ARENA_ENDING_POKE_VBLANK : SMOKE_ENDING_POKE_VBLANK) + later,
                    "poke u8 MyI.endingRequest 0x1"});
  if (arena) {
    // The ending waits while the mission plays: the yes leaves the menus for the sortie, which the
    // mission's events send to the fight stage; the request is back before the garage's Circle.
    events.push_back({yes, "poke u8 MyI.endingRequest 0x0"});
    for (auto& e : fightfix::mission_event_list(yes, m, m + SMOKE_MISSION_BACK - 1)) events.push_back(e);
    events.push_back({garage - 10, "poke u8 MyI.endingRequest 0x1"});
  }
  out.path = dir + "/" + name + ".txt";
  tap.write(out.path, events);
  return out;
}

SmokeReplay smoke_load_replay(const std::string& dir, const std::string& card, const std::string& name) {
  SmokeReplay out;
  out.card = card;
  // The logos and the title's prompt as on the road; with a save on the card the title's cursor
  // starts on Load, which the last Cross takes.
  Taps tap(out.card);
  tap(SMOKE_LOAD_PORT, kCross);
  tap(SMOKE_LOAD_PANEL, kCross);
  tap(SMOKE_LOAD_YES - 20, kLeft);
  tap(SMOKE_LOAD_YES, kCross);
  tap(SMOKE_LOAD_CLOSE, kCross);
  out.path = dir + "/" + name + ".txt";
  tap.write(out.path);
  return out;
}

std::string smoke_replay_with_events(const TempDir& dir, const SmokeReplay& road, const std::string& events,
                                     const std::string& file) {
  std::ifstream in(road.path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t head = 0;
  for (int i = 0; i < 3; ++i) head = text.find('\n', head) + 1;
  const std::string path = dir.path() + "/" + file;
  std::ofstream(path, std::ios::binary) << text.substr(0, head) << events << text.substr(head);
  return path;
}
