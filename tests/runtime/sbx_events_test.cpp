// Sandbox replay events: the header, parsing, pokes and freezes, the per-vblank step, the card
// check and recording, over a small world of tables and a test backend.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/disc/sha1.h"
#include "runtime/input/replay.h"
#include "runtime/memcard/ps2mc.h"
#include "tests/runtime/sbx_world.h"

namespace {

// SHA-1 of zero bytes. CardFolderHash shows that a null folder and an empty one both give it, so a
// header that carries it as card_sha1 stands for an empty card.
const char kEmptySha1[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Hashes the whole string in one update. The 41-byte buffer holds the 40 hex digits and the
// terminator.
std::string sha1_of(const std::string& bytes) {
  Sha1 c;
  sha1_init(&c);
  sha1_update(&c, bytes.data(), bytes.size());
  uint8_t d[20];
  sha1_final(&c, d);
  char hex[41];
  sha1_hex(d, hex);
  return hex;
}

// Each test gets its own world and an empty card folder. Tests either write a replay file and go
// through load(), or hand a single event to sbx_ev_do, as apply(), refusal() and dry_error() do.
// The replay state is global, so it is reset on both sides of a test.
class SbxEvents : public ::testing::Test {
 protected:
  SbxWorld w;
  std::string card_dir;

  void SetUp() override {
    replay_reset_for_test();
    card_dir = w.dir.mkdir("card");
    // Has to be set before ps2mc_init so that the card code starts on this folder. TearDown
    // removes it again, or later tests in the process would inherit a path that belongs to this
    // one.
    setenv("YRBO_MEMCARD", card_dir.c_str(), 1);
    ps2mc_init(nullptr);
  }
  void TearDown() override {
    unsetenv("YRBO_MEMCARD");
    replay_reset_for_test();
  }

  // Loads a version-3 replay with the given header line (none when empty) and body.
  int load(const std::string& header, const std::string& body) {
    // The line positions matter to tests that expect a line number in a message: the format line
    // is 1, a header is 2, and the body starts at 3, or at 2 when the header is empty.
    std::string text = "#yrbo-replay 3\n" + (header.empty() ? "" : header + "\n") + body;
    std::string path = w.dir.write("r.txt", text);
    replay_reset_for_test();
    // Clears what an earlier load in the same test left behind, the failure and the freezes
    // included. The log is emptied as well, so has_log() afterwards speaks only about this load.
    sbx_events_reset();
    w.logged.clear();
    // The general loader has to accept the file even where the sandbox header is bad. The refusal
    // under test is the return value of sbx_replay_load.
    EXPECT_EQ(replay_load(path.c_str(), nullptr, nullptr), 1);
    return sbx_replay_load(path.c_str());
  }
  std::string path() const { return w.dir.file("r.txt"); }
  // Fits a replay without #sbx-line lines, run on the empty card from SetUp: both digests are
  // those of no bytes, so neither the script nor the card check complains. extra is appended as it
  // is and needs its own leading space.
  std::string header(const std::string& extra = "") {
    return "#yrbo-sbx 1 script=t sha1=" + sha1_of("") + " card_sha1=" + kEmptySha1 +
           " ee_cpi=0 iop_cpi0=1 overlays=-" + extra;
  }
  // Runs one event for real, as the third argument of 0 says; dry_error() passes 1 for a dry run.
  // Only a return of 1 counts as success, and a missing message becomes an empty string.
  bool apply(const std::string& text, uint32_t vb = 1, std::string* message = nullptr) {
    const char* m = nullptr;
    int r = sbx_ev_do(text.c_str(), vb, 0, nullptr, &m);
    if (message) *message = m ? m : "";
    return r == 1;
  }
  // Expects a live event to fail with 0. Being live, it also gets the checks on the target
  // address, such as an overlay that is not loaded, which a dry run lets through.
  std::string refusal(const std::string& text) {
    const char* m = nullptr;
    EXPECT_EQ(sbx_ev_do(text.c_str(), 1, 0, nullptr, &m), 0) << text;
    return m ? m : "";
  }
  std::string dry_error(const std::string& text) {
    const char* m = nullptr;
    EXPECT_EQ(sbx_ev_do(text.c_str(), 1, 1, nullptr, &m), 0) << text;
    return m ? m : "";
  }
  // Address of a world offset as the messages print it. Callers put the "0x" in front themselves.
  static std::string at(uintptr_t off) { return SbxWorld::hex(SbxWorld::base() + off); }
};

TEST_F(SbxEvents, HeaderChecks) {
  const std::string sha = kEmptySha1;
  // One message serves every missing or malformed required field, so the cases below differ only
  // in their header. sha1 is not in its list: a header without it is accepted further down.
  const std::string incomplete =
      "sandbox: replay " + path() + ": incomplete #yrbo-sbx header (script, card_sha1, ee_cpi, iop_cpi0, overlays): refused";
  // The cases hit one rule each: no header, an unknown version, a digest of 39 digits, script
  // absent and then empty, a negative ee_cpi, iop_cpi0 absent, overlays absent, and overlays
  // naming something instead of "-".
  struct Case {
    std::string header;
    std::string message;
  } cases[] = {
      {"", "sandbox: replay " + path() + " is format 3 but has no #yrbo-sbx header: refused"},
      {"#yrbo-sbx 2 script=t", "sandbox: replay " + path() + ": #yrbo-sbx version 2 is unknown: refused"},
      {"#yrbo-sbx 1 script=t card_sha1=" + sha.substr(1) + " ee_cpi=0 iop_cpi0=1 overlays=-", incomplete},
      {"#yrbo-sbx 1 card_sha1=" + sha + " ee_cpi=0 iop_cpi0=1 overlays=-", incomplete},
      {"#yrbo-sbx 1 script= card_sha1=" + sha + " ee_cpi=0 iop_cpi0=1 overlays=-", incomplete},
      {"#yrbo-sbx 1 script=t card_sha1=" + sha + " ee_cpi=-1 iop_cpi0=1 overlays=-", incomplete},
      {"#yrbo-sbx 1 script=t card_sha1=" + sha + " ee_cpi=0 overlays=-", incomplete},
      {"#yrbo-sbx 1 script=t card_sha1=" + sha + " ee_cpi=0 iop_cpi0=1", incomplete},
      {"#yrbo-sbx 1 script=t card_sha1=" + sha + " ee_cpi=0 iop_cpi0=1 overlays=OLMENU",
       "sandbox: replay " + path() + " pins disc overlays (OLMENU): this build cannot serve them yet: refused"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.header, ""), 0) << c.header;
    EXPECT_TRUE(w.has_log(c.message)) << c.header << "\n" << w.log_text();
    // Recording needs an active replay or script run, so a 0 here shows that the refusal left
    // nothing half loaded.
    EXPECT_EQ(sbx_rec_start(stderr, nullptr), 0) << "a refused replay leaves no active run";
  }

  // No sha1, no card, an unknown key and a field without "=": accepted with the differs line.
  const std::string lines = "#sbx-line step one\n#sbx-line empty\n";
  ASSERT_EQ(load("#yrbo-sbx 1 script=t card_sha1=" + sha + " ee_cpi=2 iop_cpi0=5 overlays=- colour=red loose", lines +
                                                                                                              "x 3 poke s32 counter 0x1\n"),
            1)
      << w.log_text();
  EXPECT_TRUE(w.has_log("sandbox: replay header key colour is unknown (ignored)")) << w.log_text();
  // The script text is rebuilt from the #sbx-line lines, prefix removed and a newline after each,
  // giving "step one\nempty\n". The header has no sha1, so the message holds an empty value, hence
  // the two spaces before "(edited?)".
  EXPECT_TRUE(w.has_log("sandbox: replay " + path() + ": the embedded script's sha1 " + sha1_of("step one\nempty\n") +
                        " differs from the header's  (edited?)"))
      << w.log_text();
  EXPECT_TRUE(w.has_log("sandbox: SANDBOX replay " + path() + " (script t, 1 events, card -)")) << w.log_text();
  // The header's ee_cpi and iop_cpi0 have to arrive at the world's backend. Values other than the
  // usual 0 and 1 show that they were really passed on.
  EXPECT_EQ(w.pins_ee, 2);
  EXPECT_EQ(w.pins_iop, 5);

  // A matching sha1 prints nothing about it.
  ASSERT_EQ(load("#yrbo-sbx 1 script=t sha1=" + sha1_of("step one\nempty\n") + " card=c card_sha1=" + sha +
                     " ee_cpi=0 iop_cpi0=1 overlays=-",
                 lines),
            1);
  for (const std::string& l : w.logged) EXPECT_EQ(l.find("differs"), std::string::npos) << l;

  // The digest's lowercase text is what is compared: an upper-case header value differs.
  std::string upper = sha1_of("step one\nempty\n");
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_EQ(load("#yrbo-sbx 1 script=t sha1=" + upper + " card_sha1=" + sha + " ee_cpi=0 iop_cpi0=1 overlays=-", lines),
            1);
  EXPECT_TRUE(w.has_log("sandbox: replay " + path() + ": the embedded script's sha1 " + sha1_of("step one\nempty\n") +
                        " differs from the header's " + upper + " (edited?)"))
      << w.log_text();

  // Events are dry-run at load: the first bad one refuses the replay with its line.
  EXPECT_EQ(load(header(), "x 1 poke s32 counter 0x1\nx 2 poke s32 0x200000 0x1\n"), 0);
  EXPECT_TRUE(w.has_log("sandbox: replay " + path() +
                        " line 4 (x 2 poke s32 0x200000 0x1): raw address literal 0x200000 (use a symbol name, "
                        "FILE:NAME or @0x..) in \"0x200000\": refused"))
      << w.log_text();
}

TEST_F(SbxEvents, NoBackendRefuses) {
  sbx_set_backend(nullptr);
  EXPECT_EQ(sbx_replay_load("r.txt"), 0);
}

TEST_F(SbxEvents, ParseErrors) {
  // Tests that hand events straight to sbx_ev_do start the engine themselves. Those that go
  // through load() make no such call.
  ASSERT_EQ(sbx_engine_init(nullptr), 1);
  // Some cases turn on how the text is split. In "poke s32 0x5" the last word is taken as the
  // bits, which leaves no expression. Seventeen hex digits exceed 64 bits. Over-long words are cut
  // in the message: a type to 7 characters, an event name to 15.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"poke s32 counter 12", "bad value bits \"12\" (0x hex)"},
      {"poke s32 counter 0x", "bad value bits \"0x\" (0x hex)"},
      {"poke s32 counter 0x1g", "bad value bits \"0x1g\" (0x hex)"},
      {"poke u64 counter 0x1ffffffffffffffff", "bad value bits \"0x1ffffffffffffffff\" (0x hex)"},
      {"poke s32 0x5", "event needs T EXPR BITS"},
      {"poke s32", "event needs T EXPR BITS"},
      {"freeze 0 s32 counter 0x1", "freeze needs an id >= 1"},
      {"freeze s32 counter 0x1", "freeze needs an id >= 1"},
      {"freeze 1x s32 counter 0x1", "freeze needs an id >= 1"},
      {"poke s33 counter 0x1", "unknown poke type \"s33\""},
      {"poke float32x counter 0x1", "unknown poke type \"float32\""},
      {"unfreeze", "unfreeze ID|all"},
      {"unfreeze 0", "unfreeze ID|all"},
      {"unfreeze 3 x", "unfreeze ID|all"},
      {"unfreeze alls", "unfreeze ID|all"},
      {"jump 1", "unknown event \"jump\""},
      {"pokepokepokepokepoke s32 counter 0x1", "unknown event \"pokepokepokepok\""},
      {"poke s32 (counter 0x1", "missing ) in \"(counter\""},
  };
  for (const Case& c : cases) EXPECT_EQ(dry_error(c.text), c.message) << c.text;
  // "counter" (7), 1191 spaces and "+0" (2) make an expression of 1200 characters, which is
  // refused for its length before its value matters.
  EXPECT_EQ(dry_error("poke s32 counter" + std::string(1191, ' ') + "+0 0x1"), "place expression too long");
  // The type is the first word and the bits the last, and all between is the expression, so
  // "counter + 0" may hold spaces. Tabs separate words too. "unfreeze 7" passes although no such
  // freeze exists, because a dry run does not look at the freeze table.
  for (const char* ok : {"poke s32 counter 0x1", "poke f32 gd[0].val 0x3fc00000", "unfreeze all", "unfreeze 7",
                         "freeze 3 u8\tcounter  \t 0xff", "poke s32 counter + 0 0x1"}) {
    const char* m = nullptr;
    EXPECT_EQ(sbx_ev_do(ok, 1, 1, nullptr, &m), 1) << ok << ": " << (m ? m : "");
  }
}

TEST_F(SbxEvents, PokesWriteTheirLowBytesLittleEndian) {
  ASSERT_EQ(sbx_engine_init(nullptr), 1);
  *SbxWorld::at<uint32_t>(kCounter) = 0xAAAAAAAA;
  // A u16 takes the low two bytes of the value, 0x5678, and the upper half of the variable keeps
  // its 0xAAAA. The log line still shows the full value as written in the event.
  ASSERT_TRUE(apply("poke u16 counter 0x12345678", 5));
  EXPECT_EQ(*SbxWorld::at<uint32_t>(kCounter), 0xAAAA5678u);
  EXPECT_TRUE(w.has_log("sandbox: @5 poke u16 counter = 0x12345678 (at 0x" + at(kCounter) + ")")) << w.log_text();
  // Float pokes carry the bit pattern, not a number: 0x3fc00000 is 1.5 in IEEE 754. gd elements
  // are 32 bytes apart and val lies at 24, hence the address kGd + 32 + 24.
  ASSERT_TRUE(apply("poke f32 gd[1].val 0x3fc00000"));
  EXPECT_EQ(*SbxWorld::at<float>(kGd + 32 + 24), 1.5f);
  ASSERT_TRUE(apply("poke s64 big 0x0102030405060708"));
  EXPECT_EQ(*SbxWorld::at<uint64_t>(kBig), 0x0102030405060708u);
  ASSERT_TRUE(apply("poke u8 gd[0].name[7] 0x141"));
  EXPECT_EQ(*SbxWorld::at<uint8_t>(kGd + 7), 0x41);
  // The bit-field unit and the credits just before the pointer member are plain data.
  ASSERT_TRUE(apply("poke u32 gd[0].flags 0x70"));
  // credits covers bytes 8 to 11 and the pointer next starts at 12, so four bytes just fit. The
  // same place poked as u64 is refused in PokesOnlyIntoGameData.
  ASSERT_TRUE(apply("poke s32 gd[0].credits 0x64"));
  EXPECT_EQ(*SbxWorld::at<int32_t>(kGd + 8), 100);
}

TEST_F(SbxEvents, PokesOnlyIntoGameData) {
  ASSERT_EQ(sbx_engine_init(nullptr), 1);
  const uint64_t before = *SbxWorld::at<uint64_t>(kHostVar);
  // The range must lie within a single variable: counter has 4 bytes, so a u16 at + 3 would end at
  // 5. A single byte over a pointer is enough to refuse, as with the last byte of fn. Naming both
  // overlays fails even though sortie_var cancels out. 0x10 is not turned away as a raw address
  // literal, as 0x200000 is at load, but it is not writable.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"poke s32 host_var 0x1", "host_var = 0x" + at(kHostVar) + ": 4 bytes not inside one game variable of src/ or lib/"},
      {"poke s64 counter 0x1", "counter = 0x" + at(kCounter) + ": 8 bytes not inside one game variable of src/ or lib/"},
      {"poke u64 big + 4 0x1", "big + 4 = 0x" + at(kBig + 4) + ": 8 bytes not inside one game variable of src/ or lib/"},
      {"poke u16 counter + 3 0x1", "counter + 3 = 0x" + at(kCounter + 3) + ": 2 bytes not inside one game variable of src/ or lib/"},
      {"poke u32 counter + 4 0x1", "counter + 4 = 0x" + at(kCounter + 4) + ": 4 bytes not inside one game variable of src/ or lib/"},
      {"poke u32 gd[0].next 0x1", "gd[0].next = 0x" + at(kGd + 12) + ": 4 bytes over a pointer (or a layout not known)"},
      {"poke u8 gd[1].fn + 7 0x1", "gd[1].fn + 7 = 0x" + at(kGd + 32 + 23) + ": 1 bytes over a pointer (or a layout not known)"},
      {"poke u64 gd[0].credits 0x1", "gd[0].credits = 0x" + at(kGd + 8) + ": 8 bytes over a pointer (or a layout not known)"},
      {"poke u32 MenuObjTopp 0x1", "MenuObjTopp = 0x" + at(kTopp) + ": 4 bytes over a pointer (or a layout not known)"},
      {"poke u32 ro_var 0x1", "ro_var = 0x" + at(kReadOnly) + ": 4 bytes not writable in this build"},
      {"poke u32 menu_var + sortie_var - sortie_var 0x1", "menu_var + sortie_var - sortie_var names symbols of both overlays"},
      {"poke u32 menu_var 0x1", "menu_var is in OLMENU, which is not loaded now"},
      {"poke u32 0x10 0x1", "0x10 = 0x10: 4 bytes not writable in this build"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
  // A refused poke must not write part of its bytes. The host variable and the two pointers are
  // compared after all cases have run.
  EXPECT_EQ(*SbxWorld::at<uint64_t>(kHostVar), before);
  EXPECT_EQ(*SbxWorld::at<uint32_t>(kGd + 12), 0u);
  EXPECT_EQ(*SbxWorld::at<uint32_t>(kTopp), 0u);
}

TEST_F(SbxEvents, FreezesRewriteEveryVblankAndSkipWhileUnwritable) {
  ASSERT_EQ(sbx_engine_init(nullptr), 1);
  // Overlay 2 is the one that holds menu_var. With any other value the freeze below would be
  // refused as not loaded.
  w.overlay = 2;
  ASSERT_TRUE(apply("freeze 4 s32 menu_var 0x7", 3));
  EXPECT_TRUE(w.has_log("sandbox: @3 freeze 4 s32 menu_var = 0x7"));
  EXPECT_EQ(*SbxWorld::at<int32_t>(kMenuVar), 0) << "the freeze pass writes it";
  uint32_t exit_after = 0;
  sbx_vblank(3, &exit_after);
  EXPECT_EQ(*SbxWorld::at<int32_t>(kMenuVar), 7);
  *SbxWorld::at<int32_t>(kMenuVar) = 1;
  // The value was changed by hand after the last pass, so reading 7 again shows that the freeze
  // writes at every vblank and not just once.
  sbx_vblank(4, &exit_after);
  EXPECT_EQ(*SbxWorld::at<int32_t>(kMenuVar), 7);

  w.overlay = 1;
  w.logged.clear();
  *SbxWorld::at<int32_t>(kMenuVar) = 1;
  sbx_vblank(5, &exit_after);
  sbx_vblank(6, &exit_after);
  // Two vblanks pass with the overlay gone but only the first is reported. Otherwise a freeze that
  // waits for its overlay would add a log line at each vblank.
  EXPECT_EQ(w.logged, std::vector<std::string>{
                          "sandbox: @5 freeze 4 skipped while: menu_var is in OLMENU, which is not loaded now"});
  EXPECT_EQ(*SbxWorld::at<int32_t>(kMenuVar), 1);
  w.overlay = 2;
  sbx_vblank(7, &exit_after);
  EXPECT_EQ(*SbxWorld::at<int32_t>(kMenuVar), 7);
  w.overlay = 0;
  sbx_vblank(8, &exit_after);
  // The write at vblank 7 rearms the report, so the skip at vblank 8 adds a second line to the one
  // from vblank 5.
  EXPECT_EQ(w.logged.size(), 2u) << "skipped again after a write";
  // A skipped freeze is not a failure: no exit is asked for and the exit code stays 0.
  EXPECT_EQ(exit_after, 0u);
  EXPECT_EQ(sbx_exit_code(), 0);
}

TEST_F(SbxEvents, FreezeTableInCreationOrder) {
  ASSERT_EQ(sbx_engine_init(nullptr), 1);
  ASSERT_TRUE(apply("freeze 2 s32 counter 0x1"));
  ASSERT_TRUE(apply("freeze 1 s32 counter 0x2"));
  std::string m;
  // An id in use is refused, not replaced. Further down the counter reads 1, the value of the
  // first freeze 2, and not 3.
  EXPECT_FALSE(apply("freeze 2 s32 counter 0x3", 1, &m));
  EXPECT_EQ(m, "freeze id 2 is already active");
  uint32_t exit_after = 0;
  sbx_vblank(1, &exit_after);
  // Freeze 2 was made first and writes 1, then freeze 1 writes 2 over it. Sorting by id would
  // leave 1.
  EXPECT_EQ(*SbxWorld::at<int32_t>(kCounter), 2) << "written in table order, the later one last";
  ASSERT_TRUE(apply("unfreeze 1", 9));
  EXPECT_TRUE(w.has_log("sandbox: @9 unfreeze 1"));
  EXPECT_EQ(sbx_ev_freeze_active(1), 0);
  EXPECT_EQ(sbx_ev_freeze_active(2), 1);
  sbx_vblank(2, &exit_after);
  EXPECT_EQ(*SbxWorld::at<int32_t>(kCounter), 1);
  EXPECT_FALSE(apply("unfreeze 1", 1, &m));
  EXPECT_EQ(m, "unfreeze 1: no such freeze");
  ASSERT_TRUE(apply("freeze 5 s32 table[1] 0x5"));
  ASSERT_TRUE(apply("unfreeze all"));
  EXPECT_EQ(sbx_ev_freeze_active(2) + sbx_ev_freeze_active(5), 0);
  // Ids 1 to 64 can all be taken because "unfreeze all" emptied the table; one left over would be
  // refused as a duplicate. The 65th then meets the size limit.
  for (int id = 1; id <= 64; ++id) ASSERT_TRUE(apply("freeze " + std::to_string(id) + " u8 counter 0x1"));
  EXPECT_FALSE(apply("freeze 65 u8 counter 0x1", 1, &m));
  EXPECT_EQ(m, "more than 64 freezes");
}

TEST_F(SbxEvents, EventsRunInFileOrderAndFailuresStopTheRun) {
  // Only the event at the head of the list is looked at, so x 3 and x 0 wait behind x 5 and all
  // three run at vblank 5. The vblank in a line is the earliest one, not an exact one.
  std::string body = "x 5 poke s32 table[0] 0x5\n"
                     "x 3 poke s32 table[1] 0x3\n"
                     "x 0 poke s32 table[2] 0x1\n"
                     "x 8 poke s32 table[3] 0x8\n";
  for (int i = 1; i <= 65; ++i) body += "x 9 freeze " + std::to_string(i) + " u8 counter 0x1\n";
  body += "x 9 poke s32 big 0x9\n";
  // Loading succeeds even though the 65th freeze is bound to fail, because the dry run does not
  // count freezes.
  ASSERT_EQ(load(header(), body), 1) << w.log_text();
  uint32_t exit_after = 0;
  for (uint32_t vb = 1; vb <= 4; ++vb) sbx_vblank(vb, &exit_after);
  EXPECT_EQ(*SbxWorld::at<uint32_t>(kTable), 0u);
  sbx_vblank(5, &exit_after);
  EXPECT_EQ(*SbxWorld::at<uint32_t>(kTable), 5u);
  EXPECT_EQ(*SbxWorld::at<uint32_t>(kTable + 4), 3u);
  EXPECT_EQ(*SbxWorld::at<uint32_t>(kTable + 8), 1u);
  EXPECT_EQ(*SbxWorld::at<uint32_t>(kTable + 12), 0u);
  // The log names the vblank at which the event really ran, 5, and not the 3 in its line.
  EXPECT_TRUE(w.has_log("sandbox: @5 poke s32 table[1] = 0x3 (at 0x" + at(kTable + 4) + ")")) << w.log_text();
  EXPECT_TRUE(w.has_log("sandbox: @5 poke s32 table[2] = 0x1 (at 0x" + at(kTable + 8) + ")")) << w.log_text();
  sbx_vblank(8, &exit_after);
  EXPECT_EQ(*SbxWorld::at<uint32_t>(kTable + 12), 8u);
  EXPECT_EQ(sbx_exit_code(), 0);
  sbx_vblank(9, &exit_after);
  EXPECT_TRUE(w.has_log("sandbox: FAIL replay line 71 (x 9 freeze 65 u8 counter 0x1) at vblank 9: more than 64 freezes"))
      << w.log_text();
  EXPECT_EQ(sbx_exit_code(), 3);
  EXPECT_EQ(sbx_ev_failed(), 3);
  // With no exit vblank given (0), a failure asks for the next one: 9 + 1 = 10. The run therefore
  // gets one more vblank, in which freezes are written but events are not.
  EXPECT_EQ(exit_after, 10u);
  sbx_vblank(10, &exit_after);
  EXPECT_EQ(*SbxWorld::at<uint64_t>(kBig), 0u) << "no event after a failure";
  EXPECT_EQ(*SbxWorld::at<uint8_t>(kCounter), 1u) << "freezes still written";

  // A given exit-after vblank stays.
  ASSERT_EQ(load(header(), "x 2 poke s32 host_var 0x1\n"), 1);
  exit_after = 50;
  sbx_vblank(1, &exit_after);
  sbx_vblank(2, &exit_after);
  EXPECT_EQ(exit_after, 50u);
  EXPECT_EQ(sbx_exit_code(), 3);
}

TEST_F(SbxEvents, CardFolderHash) {
  EXPECT_EQ([] {
    char hex[41];
    sbx_card_sha1(nullptr, hex);
    return std::string(hex);
  }(), kEmptySha1);
  auto hash = [](const std::string& dir) {
    char hex[41];
    sbx_card_sha1(dir.c_str(), hex);
    return std::string(hex);
  };
  TempDir d;
  // An existing folder with nothing in it hashes like no folder at all.
  EXPECT_EQ(hash(d.path()), kEmptySha1);
  d.write("b.bin", "xyz");
  d.write("a/c.txt", "hi");
  d.write("A.txt", "Q");
  d.mkdir("a/e");
  std::string big(40000, 'k');
  // One odd byte in the middle of a large file, so that a block read twice, lost or out of order
  // would change the digest.
  big[20000] = 'z';
  d.write("a/big", big);
  // A link is listed but not followed; following this one would walk the whole file system.
  ASSERT_EQ(symlink("/", d.file("link").c_str()), 0);
  ASSERT_EQ(symlink(d.file("b.bin").c_str(), d.file("link2").c_str()), 0);
  // Opening a pipe for reading blocks until someone writes, so the hash has to recognise it
  // without opening it.
  ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0600), 0);
  // The hashed stream: "D path" for a folder followed by its contents, "F path size" for a file
  // followed by its raw bytes with no newline after them. Names sort by byte value, so "A.txt"
  // comes before "a". Links and pipes count as files of size 0, even link2, whose target has 3
  // bytes.
  const std::string want = "F A.txt 1\nQ" "D a\n" "F a/big 40000\n" + big + "F a/c.txt 2\nhi" "D a/e\n"
                           "F b.bin 3\nxyz" "F link 0\n" "F link2 0\n" "F pipe 0\n";
  EXPECT_EQ(hash(d.path()), sha1_of(want));

  // Eight levels below the card folder are listed; the ninth is named but not entered.
  TempDir n;
  std::string rel;
  std::string stream;
  for (int i = 1; i <= 9; ++i) {
    rel += (i > 1 ? "/" : "") + std::string("d") + std::to_string(i);
    stream += "D " + rel + "\n";
  }
  // The file sits in the ninth folder, so it must be absent from the expected stream, which ends
  // with the line for that folder.
  n.write(rel + "/deep.bin", "x");
  EXPECT_EQ(hash(n.path()), sha1_of(stream));

  if (geteuid() != 0) {  // root opens any file
    TempDir u;
    u.write("locked", "secret");
    // The file has 6 bytes on disk, but one that cannot be opened is listed with size 0 and does
    // not make the hash fail.
    chmod(u.file("locked").c_str(), 0);
    EXPECT_EQ(hash(u.path()), sha1_of("F locked 0\n"));
  }
}

TEST_F(SbxEvents, CardCheckAtTheFirstVblank) {
  w.dir.write("card/f.bin", "data");
  char digest[41];
  sbx_card_sha1(card_dir.c_str(), digest);
  // card_sha1 comes last so that each case can append its own digest.
  const std::string head = "#yrbo-sbx 1 script=t card=c1 ee_cpi=0 iop_cpi0=1 overlays=- card_sha1=";
  ASSERT_EQ(load(head + digest, "x 1 poke s32 counter 0x1\n"), 1);
  uint32_t exit_after = 0;
  sbx_vblank(1, &exit_after);
  EXPECT_TRUE(w.has_log(std::string("sandbox: card c1 sha1 ") + digest)) << w.log_text();
  EXPECT_EQ(sbx_exit_code(), 0);
  EXPECT_EQ(*SbxWorld::at<int32_t>(kCounter), 1);

  for (uint32_t given : {0u, 30u}) {
    ASSERT_EQ(load(head + kEmptySha1, "x 1 poke s32 counter 0x2\n"), 1);
    exit_after = given;
    // The check belongs to the first vblank the run sees, whatever its number; here that is 4. It
    // comes before the events, so x 1, although due, does not run.
    sbx_vblank(4, &exit_after);
    EXPECT_TRUE(w.has_log(std::string("sandbox: card c1 sha1 ") + digest + " (MISMATCH)")) << w.log_text();
    EXPECT_TRUE(w.has_log("sandbox: replay refused at vblank 4: the run's card (" + card_dir + ", sha1 " + digest +
                          ") is not the replay's card c1 (card_sha1 " + kEmptySha1 + "): start it with that card"))
        << w.log_text();
    // 2 stands for a replay refused over its card, while a failed event gives 3.
    EXPECT_EQ(sbx_exit_code(), 2);
    // With no exit vblank given, the refusal sets 4 + 1 = 5. A given 30 is kept, even though the
    // run has already been refused.
    EXPECT_EQ(exit_after, given ? given : 5u);
    EXPECT_EQ(*SbxWorld::at<int32_t>(kCounter), 1) << "no event runs";
  }
}

TEST_F(SbxEvents, ScriptRunCardReferences) {
  w.dir.write("card/f.bin", "data");
  char digest[41];
  sbx_card_sha1(card_dir.c_str(), digest);
  // A reference card is a folder NAME_card_orig in the world's folder. "same" matches in file name
  // and content; "other" has the same content under another name, and as names are part of the
  // hash it does not match.
  w.dir.write("same_card_orig/f.bin", "data");
  w.dir.write("other_card_orig/g.bin", "data");
  struct Case {
    const char* card;
    int code;
    std::string message;
  } cases[] = {
      {"-", 0, ""},
      {"same", 0, ""},
      {"empty", 3,
       std::string("card empty: the run's card (sha1 ") + digest + ") is not empty (sha1 " + kEmptySha1 +
           "): start the run with that card (scriptrun -Card empty)"},
      {"other", 3, ""},
      {"missing", 3, "card missing: no reference card " + w.dir.file("missing_card_orig")},
      {"../same", 3, "card ../same: not a card name (a separator or \"..\")"},
      {"a/b", 3, "card a/b: not a card name (a separator or \"..\")"},
  };
  for (const Case& c : cases) {
    // The card is compared once per run, at its first vblank, so every case needs a fresh run.
    sbx_events_reset();
    w.logged.clear();
    sbx_hdr_script("my script", c.card, 1);
    uint32_t exit_after = 0;
    sbx_vblank(2, &exit_after);
    EXPECT_EQ(sbx_script_failed(), c.code) << c.card << "\n" << w.log_text();
    if (!c.message.empty()) {
      EXPECT_TRUE(w.has_log("sandbox: FAIL at vblank 2: " + c.message)) << w.log_text();
    }
    // A mismatch at vblank 2 asks for an exit at 3. "-" names no card, so nothing is compared and
    // no exit is asked for.
    EXPECT_EQ(exit_after, c.code ? 3u : 0u);
  }
  EXPECT_EQ(sbx_script_active(), 0);
}

TEST_F(SbxEvents, RecordingWritesTheHeaderAtTheFirstVblank) {
  w.dir.write("card/f.bin", "data");
  char digest[41];
  sbx_card_sha1(card_dir.c_str(), digest);
  const std::string lines = "#sbx-line run go now\n#sbx-line bare\n";
  ASSERT_EQ(load("#yrbo-sbx 1 script=s1 card=c9 card_sha1=" + std::string(digest) + " ee_cpi=0 iop_cpi0=1 overlays=-",
                 lines + "x 2 poke s32 counter 0x1\n"),
            1);
  std::string out = w.dir.file("out.txt");
  std::FILE* f = std::fopen(out.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The second argument becomes the #yrbo-sim line. The null passed further down leaves that line
  // out.
  ASSERT_EQ(sbx_rec_start(f, "1 a=b"), 1);
  EXPECT_EQ(read_file_bytes(out), "");
  uint32_t exit_after = 0;
  sbx_vblank(1, &exit_after);
  sbx_vblank(2, &exit_after);
  // Closing flushes the buffered text; only then does reading the file show everything written.
  std::fclose(f);
  // Order in the file: format, sim line, sandbox header, script lines, events. The loaded header
  // had no sha1, but the recorded one has it, computed from the script lines. Name, card and pins
  // are carried over from the replay.
  EXPECT_EQ(read_file_bytes(out), "#yrbo-replay 3\n#yrbo-sim 1 a=b\n#yrbo-sbx 1 script=s1 sha1=" +
                                      sha1_of("run go now\nbare\n") + " card=c9 card_sha1=" + digest +
                                      " ee_cpi=0 iop_cpi0=1 overlays=-\n" + lines + "x 2 poke s32 counter 0x1\n");

  // A script run records its own lines and the card's digest; while a replay is loaded they are
  // ignored.
  sbx_hdr_script("other", "-", 1);
  sbx_hdr_line("k", "v");
  // Drops the replay. From here on the script calls count, and the recording describes the script
  // run instead.
  sbx_events_reset();
  sbx_hdr_script("a script", "-", 1);
  sbx_hdr_line("k", "v w");
  sbx_hdr_line("z", "");
  f = std::fopen(out.c_str(), "w");
  ASSERT_EQ(sbx_rec_start(f, nullptr), 1);
  sbx_vblank(1, &exit_after);
  std::fclose(f);
  // The space in the script name becomes "_", since header fields are separated by spaces. A line
  // with an empty value is written as its key alone, with no space after it.
  EXPECT_EQ(read_file_bytes(out), "#yrbo-replay 3\n#yrbo-sbx 1 script=a_script sha1=" + sha1_of("k v w\nz\n") +
                                      " card=- card_sha1=" + digest + " ee_cpi=0 iop_cpi0=1 overlays=-\n" +
                                      "#sbx-line k v w\n#sbx-line z\n");
  sbx_events_reset();
  EXPECT_EQ(sbx_rec_start(stderr, nullptr), 0);
}

// Sizes of the types that poke and freeze accept. 0 means not accepted, which includes f64 and p,
// although sbx_type_size in the name tables does give those a size.
TEST(SbxScalar, Sizes) {
  for (const auto& [t, n] : {std::pair<const char*, int>{"s8", 1}, {"u8", 1}, {"s16", 2}, {"u16", 2}, {"s32", 4},
                             {"u32", 4}, {"s64", 8}, {"u64", 8}, {"f32", 4}, {"f64", 0}, {"p", 0}, {"", 0}})
    EXPECT_EQ(sbx_scalar_size(t), n) << t;
}

}  // namespace
