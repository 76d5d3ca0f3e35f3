// The smoke road's version-3 replay: from the boot through the logo, the title (Start, new game), the
// new-game dialog (key type 1), its option screen (on with the new game) and the name entry (the
// pilot's name typed), the opening and the top menu into the garage, its test run (yes), the sortie,
// back in the garage, out of it with Circle, a sandbox poke asking for the ending, Arena on the top
// menu and out of it with Circle (on the arena road first a search for a computer opponent, the match
// against it, its result and back on the arena top), System and the game data saved to slot 1 of the
// card, the garage's test run again, which leaves the menus so the ending plays, then the menus again.
// On the arena road that second test run is a mission against the fight stage's turrets, after which
// the garage's screens are opened in turn and its test run leaves for the ending.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

// The first key on the new-game dialog, a few frames after it opened.
constexpr int SMOKE_NEW_GAME_VBLANK = 394;
// How much longer the name entry lasts for the typing of the pilot's name (its keys 12 vertical
// blanks apart); the opening and everything after it come that much later.
constexpr int SMOKE_NAME_LEN = 176;
// The pilot's name typed there, as the game record keeps it: full-width letters, two bytes each.
constexpr char SMOKE_PILOT_NAME[] = "\x82\x73\x82\x6E\x82\x6B\x82\x6C";
// The garage's yes to the test run; the keys of the top menu and the garage before it are
// counted back from it.
constexpr int SMOKE_TEST_RUN_VBLANK = 1010 + SMOKE_NAME_LEN;
// The vertical blank of the test-run sortie's frame 1 on the default synthetic disc (the sortie's
// loading after the yes); the later marks of the road follow it.
constexpr int SMOKE_SORTIE_VBLANK = 1123 + SMOKE_NAME_LEN;
// The arena top's first key, counted from the test-run sortie's frame 1: Circle, or on the arena
// road Cross on the search.
constexpr int SMOKE_ARENA_TOP = 1076;
// Counted from the arena top's first key: the search grid's keys, the match list's decide and yes
// (which leave the menus), the arena sortie's frame 1.
constexpr int SMOKE_ARENA_SEARCH = 60;
constexpr int SMOKE_ARENA_LIST = 400;
constexpr int SMOKE_ARENA_SORTIE = 569;
// The arena sortie's frame by which the match's exchange of fire has hit both mechs, before the
// player's fourth gun hit ends it (the synthetic mech hits take a quarter of the armour each).
constexpr int SMOKE_ARENA_EXCHANGED = 150;
// The arena sortie's frame at which the question of the replay after the match has stood a while.
constexpr int SMOKE_ARENA_ASKED = 800;
// The result page shown after the match, settled, its first message open.
constexpr int SMOKE_ARENA_RESULT = 1770;
// The arena sortie's frame 1 on the default synthetic disc (arena road).
constexpr int SMOKE_ARENA_SORTIE_VBLANK = SMOKE_SORTIE_VBLANK + SMOKE_ARENA_TOP + SMOKE_ARENA_SORTIE;
// The arena match's length on the arena road: from the arena top's first key to Circle on the
// arena top again, after the match, its result and the result's dialogs. Every later mark of the
// arena road is SMOKE_ARENA_LEN after the plain road's.
constexpr int SMOKE_ARENA_LEN = 2040;
// Circle on the arena top, counted from the test-run sortie's frame 1; the road's later keys
// follow it.
constexpr int SMOKE_ARENA_CIRCLE = SMOKE_ARENA_TOP;
// The ending request's sandbox event (on the arena road after the match, whose sortie would take it).
constexpr int SMOKE_ENDING_POKE_VBLANK = SMOKE_SORTIE_VBLANK + 916;
constexpr int SMOKE_ARENA_ENDING_POKE_VBLANK = SMOKE_SORTIE_VBLANK + SMOKE_ARENA_CIRCLE + SMOKE_ARENA_LEN + 30;
// The save, counted from the arena top's Circle: on the top menu Down to System and Cross, Cross
// on the system screen's first item (save the game data), Cross on slot 1 of the card screen,
// Cross on the list's new-save panel, Left and Cross for yes, Cross to close the done message,
// and Circle to leave the system screen (the card screen closes itself after a save).
constexpr int SMOKE_SAVE_SYSTEM = 90;
constexpr int SMOKE_SAVE_ITEM = 170;
// The card screen takes Cross only between the passes of its card watch: this Cross falls on one
// (keep every key of the segment an even number of vertical blanks from the item's, as the menus
// run every second one).
constexpr int SMOKE_SAVE_PORT = 260;
constexpr int SMOKE_SAVE_PANEL = 310;
constexpr int SMOKE_SAVE_YES = 360;
// The done message is up (the panel shows the saved pilot), and the Cross that closes it.
constexpr int SMOKE_SAVE_DONE = 620;
constexpr int SMOKE_SAVE_CLOSE = 650;
constexpr int SMOKE_SAVE_LEAVE = 730;
// The whole save segment: the top menu is back (cursor on System) when it ends.
constexpr int SMOKE_SAVE_LEN = 800;
// The garage's yes to its second test run, counted from the top menu's return after the save.
constexpr int SMOKE_SECOND_YES = 260;
// On the arena road that test run is a mission on the fight stage with its turrets
// (tests/support/synthetic_fight.h, whose road pilot fights them), counted from the yes: its
// frame 1.
constexpr int SMOKE_MISSION_SORTIE = 112;
// Counted from the mission's frame 1: the frame at which the sortie's type goes back to the test
// run's (before the stage's script ends the mission at its frame 300, so that the sortie ends as a
// test run, back in the garage); the garage's first key after it, when its mech has faded in again
// (Cross on its first screen: five of its screens are opened and left in turn), and counted from
// that key the yes to the test run again, which leaves the menus for the ending.
constexpr int SMOKE_MISSION_BACK = 295;
constexpr int SMOKE_MISSION_GARAGE = 1076;
constexpr int SMOKE_MISSION_YES = 960;
// On the arena road: the ending's first vertical blank counted from the yes that leaves the
// garage after the mission, and how much longer than the plain road's way to that yes the mission
// and the garage's screens make the road.
constexpr int SMOKE_ENDING_AFTER_YES = 75;
constexpr int SMOKE_MISSION_LEN = SMOKE_MISSION_SORTIE + SMOKE_MISSION_GARAGE - 1 + SMOKE_MISSION_YES;
// The ending's first vertical blank (its first timeline's read), after the garage's second test
// run left the menus.
constexpr int SMOKE_ENDING_VBLANK = SMOKE_SORTIE_VBLANK + SMOKE_ARENA_CIRCLE + SMOKE_SAVE_LEN + 334;
// A run that plays the whole road to the menus after the ending.
constexpr int SMOKE_EXIT_AFTER = SMOKE_SORTIE_VBLANK + SMOKE_ARENA_CIRCLE + SMOKE_SAVE_LEN + 450;
// On the arena road (its test run `later` vertical blanks longer): the mission's frame 1, the
// ending's first vertical blank and the whole road.
constexpr int smoke_arena_mission_vblank(int later) {
  return SMOKE_SORTIE_VBLANK + later + SMOKE_ARENA_CIRCLE + SMOKE_ARENA_LEN + SMOKE_SAVE_LEN + SMOKE_SECOND_YES +
         SMOKE_MISSION_SORTIE;
}
constexpr int smoke_arena_ending_vblank(int later) {
  return smoke_arena_mission_vblank(later) - SMOKE_MISSION_SORTIE + SMOKE_MISSION_LEN + SMOKE_ENDING_AFTER_YES;
}
constexpr int smoke_arena_exit_after(int later) { return SMOKE_EXIT_AFTER + later + SMOKE_ARENA_LEN + SMOKE_MISSION_LEN; }

// One pad-1 row: from this vertical blank on the buttons are held (as the pad sends them: high
// byte first, up 0x1000, right 0x2000, cross 0x0040); sticks centred.
struct SmokePadRow {
  int vblank;
  uint16_t buttons;
};

struct SmokeReplay {
  std::string path;  // the replay file
  std::string card;  // the empty card folder its header names: run it with YRBO_MEMCARD set to it
  // YRBO_MEMCARD, to add to the run's environment.
  std::map<std::string, std::string> env() const { return {{"YRBO_MEMCARD", card}}; }
};

// Writes the road's replay and its empty card folder into dir (under `name`); `sortie` rows are
// added in the test-run sortie (from SMOKE_SORTIE_VBLANK on, before the way back). `later` delays
// the way back (the garage's keys after the test run and the ending's request) by that many
// vertical blanks, for a test-run stage whose sortie lasts longer. `arena` plays the arena road
// (a disc with the fight data: SyntheticDiscOptions::fight).
SmokeReplay smoke_replay(const TempDir& dir, const std::vector<SmokePadRow>& sortie = {},
                         const std::string& name = "smoke", int later = 0, bool arena = false);
// The same into an existing folder that outlives the call (the synthetic disc tool).
SmokeReplay smoke_replay_in(const std::string& dir, const std::vector<SmokePadRow>& sortie = {},
                            const std::string& name = "smoke", int later = 0, bool arena = false);
// The read-back of the road's save: a boot on a card holding it through the logo and the title,
// whose cursor then stands on Load; Cross there opens the card screen, and as on the road Cross on
// slot 1, Cross on the save's panel, Left and Cross for yes, Cross to close the done message.
// Vertical blanks from the boot.
constexpr int SMOKE_LOAD_TITLE_DUMP = 320;  // the title's choices, before its Cross
// Cross on slot 1 falls between two passes of the card watch, as on the road.
constexpr int SMOKE_LOAD_PORT = 480;
constexpr int SMOKE_LOAD_PANEL = 680;
constexpr int SMOKE_LOAD_YES = 740;
constexpr int SMOKE_LOAD_CLOSE = 920;
// The loaded game is on the top menu.
constexpr int SMOKE_LOAD_EXIT_AFTER = 1200;

// Writes the read-back's replay into dir (under `name`) for a run on the card folder `card` (a copy
// of the road's card, which the replay's header names by its digest).
SmokeReplay smoke_load_replay(const std::string& dir, const std::string& card, const std::string& name = "load");
// A copy of `road`'s replay, named `file` in dir, with the sandbox event lines `events` put before
// the road's own events (a replay's events run in order); answers its path.
std::string smoke_replay_with_events(const TempDir& dir, const SmokeReplay& road, const std::string& events,
                                     const std::string& file);
