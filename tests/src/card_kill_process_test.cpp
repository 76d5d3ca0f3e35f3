// The road's first save ended by SIGKILL at chosen host steps of its card writes, and broken by a
// full disk: the card then shows no save or the whole one, never a half-made one, and a failed
// write ends the run with the host's error named and the card folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/smoke_replay.h"
#include "tests/support/smoke_run.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "yrbo_synthetic_path.h"

namespace {

// The card as a listing shows it: every file but the card's own temporaries (names starting with
// ".yrbo-"), which the next start removes.
std::map<std::string, std::string> visible(const std::string& card) {
  std::map<std::string, std::string> out;
  for (const auto& [path, bytes] : folder_files(card))
    if (path.rfind(".yrbo-", 0) != 0 && path.find("/.yrbo-") == std::string::npos) out[path] = bytes;
  return out;
}

class CardKillProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    image_ = new std::string(build_synthetic_disc(dir_->path()));
    replay_ = new SmokeReplay(smoke_replay(*dir_));
  }
  static void TearDownTestSuite() {
    delete replay_;
    delete image_;
    delete dir_;
  }

  // Plays the road to the save's done message on a fresh copy of its empty card, with
  // YRBO_SYNTHETIC_CARD_FAULT set to fault; the card folder is left in card.
  ProcResult road(const std::string& fault, const std::string& card) {
    std::filesystem::remove_all(card);
    std::filesystem::copy(replay_->card, card, std::filesystem::copy_options::recursive);
    return run_process(YRBO_SYNTHETIC_PROGRAM_PATH,
                       {"--headless", "--fast", "--exit-after", std::to_string(SMOKE_RUN_SAVE_DUMP),
                        "--replay", replay_->path},
                       {{"YRBO_ISO", *image_}, {"YRBO_MEMCARD", card}, {"YRBO_SYNTHETIC_CARD_FAULT", fault}});
  }

  static TempDir* dir_;
  static std::string* image_;
  static SmokeReplay* replay_;
  TempDir tmp_;
};
TempDir* CardKillProcess::dir_ = nullptr;
std::string* CardKillProcess::image_ = nullptr;
SmokeReplay* CardKillProcess::replay_ = nullptr;

TEST_F(CardKillProcess, AFirstSaveKilledBeforeItIsWholeLeavesNoSave) {
  // The save whole, with the host steps of its writes listed.
  const std::string card = tmp_.file("card");
  const ProcResult whole = road("list:0", card);
  ASSERT_EQ(whole.code, 0) << whole.err;
  const std::map<std::string, std::string> saved = visible(card);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(folder_files(card), saved);  // nothing of the card's own left behind
  std::vector<std::string> steps;
  std::istringstream in(whole.err);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("synthetic: card step ", 0) == 0) steps.push_back(l.substr(l.rfind(' ') + 1));
  ASSERT_GT(steps.size(), 20u);
  ASSERT_EQ(steps.back(), "publish");
  // Every step in turn: the data's passes, the icon, the icon record (a kill there is the kill
  // before icon.sys exists), the syncs and renames, and the moment before the whole folder is put in
  // place. The next start finds no save, and lists no damaged one.
  for (size_t at = 1; at <= steps.size(); ++at) {
    SCOPED_TRACE(testing::Message() << "kill at host step " << at << " (" << steps[at - 1] << ")");
    const ProcResult r = road("kill:" + std::to_string(at), card);
    ASSERT_EQ(r.code, 128 + 9) << r.err;
    EXPECT_EQ(visible(card), (std::map<std::string, std::string>{}));
  }
}

TEST_F(CardKillProcess, AFullDiskEndsTheSaveWithTheHostsErrorAndLeavesTheCardAsItWas) {
  const std::string card = tmp_.file("card");
  const ProcResult r = road("write:28", card);  // ENOSPC at every host write
  ASSERT_EQ(r.code, 70) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.err);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 1],
            "yrbo: reached Rk2_Mcf_WrongProc (src/menu/mcf), a game routine this build does not carry");
  const std::string failed = "mc: cannot write " + card + "/BAPQRT-60418S00/BAPQRT-60418S00: No space left on device";
  size_t said = 0;
  for (const std::string& l : lines) said += l == failed;
  EXPECT_GE(said, 1u) << r.err;
  // The last card line before the exit names the host's error.
  for (size_t i = lines.size() - 1; i-- > 0;)
    if (lines[i].rfind("mc: ", 0) == 0) {
      EXPECT_NE(lines[i].find(": No space left on device"), std::string::npos) << lines[i];
      break;
    }
  // The card folder as before the save: empty.
  EXPECT_EQ(folder_files(card), (std::map<std::string, std::string>{}));
  EXPECT_TRUE(std::filesystem::is_empty(card));
}

TEST_F(CardKillProcess, AnUnusableCardFolderIsNamedAtStart) {
  // YRBO_MEMCARD naming a file: the start says so, before the game first looks at the card.
  const std::string file = tmp_.write("card", "not a folder");
  const ProcResult r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH, {"--headless", "--fast", "--exit-after", "30"},
                                   {{"YRBO_ISO", *image_}, {"YRBO_MEMCARD", file}});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string line = "mc: card folder " + file + " cannot be used: Not a directory\n";
  const size_t at = r.err.find(line);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("mc: ", at + line.size()), std::string::npos) << "said again: " << r.err;
  EXPECT_EQ(read_file_bytes(file), "not a folder");
}

}  // namespace
