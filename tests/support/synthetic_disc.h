// The synthetic disc: the files the synthetic release record accepts, written as an ISO 9660
// image or as a host folder, optionally broken in one of the ways the identity check catches.
#pragma once
#include <map>
#include <string>

#include "tests/support/synthetic_numbered.h"
#include "tests/synthetic/synthetic_release.h"

enum class DiscFault {
  none,
  no_system_cnf,
  no_boot2_line,     // SYSTEM.CNF without a BOOT2 line
  lower_case_boot2,  // "boot2 = ..." only
  other_release,     // BOOT2 names cdrom0:\XXXX_999.99;1
  no_boot_file,
  unreadable_boot_file,  // image only: the boot file's extent lies past the end of the image
  changed_boot_file,     // one byte differs
  missing_overlay,       // \OLSORTIE.BIN;1 absent
  changed_overlay,       // \OLMENU.BIN;1 has one byte changed
  missing_required,      // the last required file (\ADS\ADS0008.ADX;1) absent
};

struct SyntheticDiscOptions {
  DiscFault fault = DiscFault::none;
  bool folder = false;                       // a host folder instead of an image file
  const std::string* boot = nullptr;         // boot file bytes; default synthetic_boot_file()
  std::map<std::string, std::string> extra;  // further files by path, "DIR/NAME;1"
  // Numbered game files inside RK.BIN and DISC.BIN; empty: the files of the game's boot road.
  NumberedFiles numbered;
  // The fight data (tests/support/synthetic_fight.h) put into those numbered files: projectile
  // definitions, the armed mech with weapons that fire, enemy data and the mission stage with its
  // turrets; and the arena's (tests/support/synthetic_arena.h): the opponent search's data, the
  // computer pilot's operation groups and the arena maps. The arena road of
  // tests/support/smoke_replay.h plays on it.
  bool fight = false;
};

// The disc's files by path ("IOP/IRX.BIN;1", '/' between components) with the fault applied.
std::map<std::string, std::string> synthetic_disc_files(const SyntheticDiscOptions& o = {});
// Writes the disc into dir as "disc.iso" or as the folder "disc"; returns its path.
std::string build_synthetic_disc(const std::string& dir, const SyntheticDiscOptions& o = {});
// Disc path of the identity record ("\IOP\IRX.BIN;1") as a builder path ("IOP/IRX.BIN;1").
std::string synthetic_path(const char* disc_path);
