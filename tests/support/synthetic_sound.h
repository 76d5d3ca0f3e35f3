// The sound side of the synthetic disc: the game's sound-effect banks (the sortie's common bank,
// game file 2500, and the menu bank, 2501), the sound-effect number table (2502), a music file
// (2600: bank and sequence), an ADS music stream (\ADS\ADS0008.ADX, the staff roll's track) and
// the multi-stream binder \BMSS.DAT.
// Every bank sample is a short sine the synthesizer plays, so a run that reaches them is heard.
#pragma once
#include <cstdint>
#include <string>

constexpr int SYNTH_SE_COMMON_FILE = 2500;
constexpr int SYNTH_SE_MENU_FILE = 2501;
constexpr int SYNTH_SE_NUMBERS_FILE = 2502;
constexpr int SYNTH_MUSIC_FILE = 2600;
constexpr const char* SYNTH_ADS_TRACK = "ADS/ADS0008.ADX;1";
constexpr const char* SYNTH_MULTI_STREAM = "BMSS.DAT;1";

// Programs of the two banks; sound number n (0..999) plays common program n % count, every
// number 1000..1999 menu program (n - 1000) % count.
constexpr int SYNTH_SE_COMMON_PROGRAMS = 2;
constexpr int SYNTH_SE_MENU_PROGRAMS = 1;
// The menu bank's sine (Hz); the common bank's programs are 600 and 900 Hz.
constexpr double SYNTH_SE_MENU_HZ = 1500;
// The ADS track: a looped 440 Hz sine of this many body bytes (16-bit stereo PCM).
constexpr uint32_t SYNTH_ADS_BODY = 100 * 1024;

// Bank images in the layout of the game's sound files (header words 2 and 3: HD and BD offsets,
// 10 and 11: their sizes).
std::string synthetic_se_common_bank();
std::string synthetic_se_menu_bank();
// Two arrays of 8192 16-bit entries: bank program + 1 for sound numbers 0..8191 (second array:
// 1000..1999 of the menu and map banks).
std::string synthetic_se_numbers();
// A music file: header words 2, 3, 4 (HD, BD, SQ offsets) and 10, 11, 12 (their sizes).
std::string synthetic_music_file();
// An "SShd" ADS stream of little-endian 16-bit PCM.
std::string synthetic_ads_track();
// The multi-stream binder: its table fills the 43,008 bytes the game reads at start-up; entry 0
// is an interleaved "SShd" stereo stream (ADPCM sines of 440 and 660 Hz).
std::string synthetic_multi_stream();
