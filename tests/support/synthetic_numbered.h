// Numbered game files on the synthetic disc: a test names files by number, RK.BIN (numbers below
// 100000, its table area padded to 68 sectors) and DISC.BIN (100000 and up, id = number - 100000)
// are built around them, and the test can ask where each file lies.
#pragma once
#include <cstdint>
#include <map>
#include <string>

using NumberedFiles = std::map<int, std::string>;

constexpr const char* SYNTH_RK_BIN = "RK.BIN;1";
constexpr const char* SYNTH_DISC_BIN = "DISC.BIN;1";

// The two packed files holding files.
std::string synthetic_rk_bin(const NumberedFiles& files);
std::string synthetic_disc_bin(const NumberedFiles& files);
// Puts both packed files into a disc's file map, unless the map lacks them (a disc built
// without them on purpose).
void synthetic_numbered_put(std::map<std::string, std::string>& disc, const NumberedFiles& files);

// Where a numbered file lies on the disc that is open now: first sector, sector count and byte
// size. false when files does not hold number or the packed file is not on the disc.
struct NumberedSpot {
  uint32_t lsn;
  uint32_t sectors;
  uint32_t size;
};
bool synthetic_numbered_spot(const NumberedFiles& files, int number, NumberedSpot* out);

// Game file 60, the install information: the installed-parts table (4,604 bytes) with every
// version byte 0 and the 4-character prefix of each version in `prefixes`.
constexpr int SYNTH_INSTALL_INFO = 60;
std::string synthetic_install_info(const std::map<int, std::string>& prefixes = {});
