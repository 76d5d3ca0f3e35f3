// The game's boot pieces on a synthetic disc: system data, IOP start-up, task threads, the
// now-loading screen and the small full-screen loops.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/sdk/sif.h"
#include "runtime/disc/disc.h"
#include "runtime/fileio/ps2f.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/kernel/vsync.h"
#include "runtime/log/log.h"
#include "runtime/video/video.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/link/link.h"
#include "src/main/iop.h"
#include "src/main/loop.h"
#include "src/main/memm.h"
#include "src/main/nowload.h"
#include "src/main/sysdata.h"
#include "src/main/thretask.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/tempdir.h"

namespace {

using GameBoot = GameKernelTest;

// ---- system data ----

TEST_F(GameBoot, SystemDataPointersAreBasePlusOffset) {
  // The non-zero fill lets the zero checked in the last byte further down prove that the read
  // clears the whole buffer, not just the part the file covers.
  std::memset(MagicBuffer, 0xEE, sizeof MagicBuffer);
  LogCapture log;
  EXPECT_EQ(DF_GAME_SystemDataRead(), 1);
  EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
  struct Slot {
    uint32_t slot;
    uint8_t* ptr;
  };
  // Each entry pairs the header offset where a block's offset is stored with the pointer the read
  // sets from it.
  for (const Slot s : {Slot{0x10, WeaponData}, Slot{0x30, DoorData}, Slot{0x40, LenstexTopp},
                       Slot{0x50, NowloadMission}, Slot{0x60, HitEffectData}, Slot{0x70, FriendTab},
                       Slot{0x90, MissionNameP}}) {
    EXPECT_EQ(s.ptr, SystemData + synth_sysdata_offset(s.slot)) << s.slot;
    // The expected first byte of a block is its slot divided by 16, so slot 0x30 starts with 3 and
    // slot 0x90 with 9. Two pointers set from each other's slots would show up here as well as in
    // the address check.
    EXPECT_EQ(*s.ptr, s.slot / 16) << s.slot;
  }
  const NumberedFiles f = synthetic_game_numbered();
  // The door table reaches to the end of the file.
  EXPECT_EQ(DoorDataSize, f.at(26).size() - synth_sysdata_offset(0x30));
  EXPECT_EQ(SpellData2, SpellBuffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(SpellBuffer), f.at(5).size()), f.at(5));
  EXPECT_EQ(MagicData2, MagicBuffer);
  EXPECT_EQ(std::memcmp(MagicBuffer, f.at(4).data(), f.at(4).size()), 0);
  // Zeroed before the read: nothing of the old fill is left behind the file.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(MagicBuffer)[sizeof MagicBuffer - 1], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(LitData), f.at(15).size()), f.at(15));
  EXPECT_EQ(MagicTexP, s_magic_tex);

  SysData_LoadMagicData(1);  // the reduced set
  EXPECT_EQ(std::memcmp(MagicBuffer, f.at(23).data(), f.at(23).size()), 0);
  // This byte was the last one of file 4. Reading zero there shows that the second load clears the
  // buffer too, instead of laying the reduced set over the front of the full one.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(MagicBuffer)[f.at(4).size() - 1], 0);
}

TEST_F(GameBoot, SystemDataSlotsOutsideTheFileGiveNull) {
  std::string sys = synthetic_system_data();
  const uint32_t far = 0x5000;
  // Slot 0x30 itself stays inside the file but now points to 0x5000, far past its end. The cut
  // below covers the other case, where the slot itself is gone, so both ways of leaving the file
  // must end in a null pointer.
  std::memcpy(&sys[0x30], &far, 4);
  sys.resize(0x80);  // slot 0x90 and the blocks behind 0x70.. fall outside
  open_game_disc({{26, sys}}, {});
  LogCapture log;
  DF_GAME_SystemDataRead();
  EXPECT_EQ(DoorData, nullptr);
  EXPECT_EQ(DoorDataSize, 0u);
  EXPECT_EQ(MissionNameP, nullptr);
  EXPECT_EQ(WeaponData, nullptr);  // its block lay at 0x110
  const auto lines = log.starting("sysdata: ");
  // A lower bound, because the cut also drops the blocks of slots that are not checked here. The
  // lines come in slot order as far as the first one is concerned: 0x10, the weapon block.
  EXPECT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0].find("0x10"), std::string::npos) << lines[0];
}

TEST_F(GameBoot, FilesTooBigForTheirBuffersAreRefusedWithOneLine) {
  // Both files are one byte over their limits, the smallest size that has to be refused.
  open_game_disc({{5, std::string(SYSDATA_SPELL_SIZE + 1, 'x')}, {4, std::string(SYSDATA_MAGIC_SIZE + 1, 'y')}}, {});
  std::memset(SpellBuffer, 0xEE, 16);
  LogCapture log;
  DF_GAME_SystemDataRead();
  // The old fill is still there, so a refused file is turned away before anything is written to
  // the spell buffer. The magic buffer is different: it reads zero because it is cleared ahead of
  // its read, and none of the file's 'y' bytes arrive.
  EXPECT_EQ(SpellBuffer[0], 0xEE);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(MagicBuffer)[0], 0);
  const auto lines = log.starting("nowload: ");
  ASSERT_EQ(lines.size(), 2u);
  // The order of the lines is the order of the reads, file 5 before file 4.
  EXPECT_NE(lines[0].find("game file 5 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("game file 4 "), std::string::npos) << lines[1];
  for (const std::string& l : lines) EXPECT_EQ(l.find("not known"), std::string::npos) << l;  // both sizes the game's
}

TEST_F(GameBoot, MissingSystemDataLeavesEveryPointerNull) {
  open_game_disc({{26, ""}});
  // Set to a valid address first, so the null expected below has to come from the call and not
  // from the variable's initial state.
  WeaponData = SystemData;
  LogCapture log;
  DF_GAME_SystemDataRead();
  EXPECT_EQ(WeaponData, nullptr);
  EXPECT_EQ(log.starting("nowload: game file 26 ").size(), 1u);
}

// ---- IOP start-up ----

struct Load {
  std::string module;  // the path, or the pack image's text
  int len;
  std::string args;
};
// The load spies append here in call order, and the tests read the start-up's module order from
// it. A module from the pack appears under its bare name, one loaded from disc under its full
// path, so an entry also tells which way was taken.
std::vector<Load> g_loads;
std::map<uint32_t, std::string> g_iop;  // IOP address -> image copied there
uint32_t g_next_addr;
int g_fail_alloc_at;  // the n-th allocation (1-based) fails
int g_allocs;
// Compared as a substring of the module name. While it is empty no module fails; record() has to
// test for that separately, because an empty string is found in every name.
std::string g_result99;  // the module whose start answers 99

void record(const std::string& module, int args, const char* argp, int* result) {
  // The string is built with an explicit length because arguments carry zero bytes that count:
  // "dev=3" is passed with 18 bytes, 13 of them zeros.
  g_loads.push_back({module, args, argp && args > 0 ? std::string(argp, size_t(args)) : ""});
  *result = module.find(g_result99) != std::string::npos && !g_result99.empty() ? 99 : 0;
}

// Starts from the default table and replaces the calls that would reach the IOP. The lambdas
// capture nothing, so all their state is in the globals above, which SetUp resets before each
// test.
SifDeps spy_deps() {
  SifDeps d = sif_default_deps();
  d.ready = [] { return 1; };
  d.init = [](const sndhost::Config&) {};
  d.set_auto_serve = [](int) {};
  d.set_posted_hook = [](sndhost::PostedFn, void*) {};
  d.bind = [](uint32_t) { return 1; };
  d.alloc_iop_heap = [](uint32_t size) -> uint32_t {
    // The counter goes up before the comparison, so the first allocation is number 1 and a
    // g_fail_alloc_at of 0 never matches.
    if (++g_allocs == g_fail_alloc_at) return 0;
    const uint32_t a = g_next_addr;
    // Addresses only grow and the free below does nothing, so no two images share an address and
    // g_iop keeps each one until load_module_buffer looks it up.
    g_next_addr += size;
    return a;
  };
  d.free_iop_heap = [](uint32_t) {};
  d.dma_to_iop = [](const void* src, uint32_t addr, uint32_t size) {
    g_iop[addr] = std::string(static_cast<const char*>(src), size);
    return 1;
  };
  d.load_module_buffer = [](uint32_t addr, const char* argp, int args, int* result) {
    // A pack module is named by the name its image carries.
    iopk::IrxInfo info{};
    const std::string& image = g_iop[addr];
    record(iopk::ParseIrx(image.data(), image.size(), &info) == 0 ? info.name : "(not an IRX)", args, argp, result);
    return 1;
  };
  d.load_module_file = [](const char* path, const char* argp, int args, int* result) {
    record(path, args, argp, result);
    return 1;
  };
  return d;
}

class IopInit : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    g_loads.clear();
    g_iop.clear();
    g_next_addr = 0x10000;
    g_fail_alloc_at = 0;
    g_allocs = 0;
    g_result99.clear();
    // Static, so the table outlives SetUp. It is assigned separately because a static's
    // initialiser would run for the first test only.
    static SifDeps deps;
    deps = spy_deps();
    // Must come after the base SetUp and the resets above, so that the start-up under test sees
    // the spies with fresh counters.
    sif_reset(&deps);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Load& l : g_loads) out.push_back(l.module);
    return out;
  }
};

std::string mod(int i) { return SYNTH_IOP_MODULES[i].name; }
std::string path(const char* name) { return std::string("cdrom0:\\IOP\\") + name + ";1"; }

TEST_F(IopInit, BootGroupsLoadInTableOrderWithTheirArguments) {
  // A full start-up makes 20 loads: entries 0 to 13, the two stream modules, entries 17 to 19 and
  // DEV9.
  EXPECT_EQ(Iop_Init(0x200), 1);
  std::vector<std::string> want;
  for (int i = 0; i <= 13; ++i) want.push_back(mod(i));
  want.push_back(path("TQMFSTRM.IRX"));
  want.push_back(path("TQSDIVAG.IRX"));
  for (int i = 17; i <= 19; ++i) want.push_back(mod(i));
  want.push_back(path("DEV9.IRX"));
  EXPECT_EQ(names(), want);
  EXPECT_EQ(g_loads[0].len, 0);
  // Indices into g_loads count loads, not table entries. Entry 14 is never loaded, so from there
  // on the two differ by one and load 16 is table entry 17.
  EXPECT_EQ(g_loads[16].len, 18);
  EXPECT_EQ(g_loads[16].args, std::string("dev=3") + std::string(13, '\0'));
  EXPECT_EQ(g_loads[17].len, 20);
  // 19 characters and the closing zero make the 20 bytes checked above.
  EXPECT_EQ(g_loads[17].args, std::string("usb=USB_MOUSE dev=2") + '\0');
  EXPECT_EQ(g_loads[18].len, 6);
  EXPECT_EQ(g_loads[18].args, std::string("dev=1") + '\0');
  EXPECT_EQ(Iop_IsLoadDev9(), 1);
  EXPECT_EQ(Iop_GetInitFlag(), 0x200);
  EXPECT_EQ(s_iopResult[14], IOP_RESULT_NOT_RUN);  // not in use
  EXPECT_EQ(s_iopResult[30], IOP_RESULT_NOT_RUN);  // depends on itself, not in use
  EXPECT_EQ(s_iopResult[20], IOP_RESULT_NOT_RUN);  // another group
  // The pack window is zeroed again once the modules are loaded.
  EXPECT_EQ(static_cast<uint8_t*>(Memm_GetIrxPackFileReadBuffer())[0], 0);
}

// The bay's power-off handler is removed at every start-up and set again once DEV9 is loaded,
// also on the first start-up, when no driver was loaded before: one thread waiting on one
// semaphore.
TEST_F(IopInit, Dev9StartUpSetsThePowerOffHandlerAgain) {
  tqeth_Reset();
  Iop_Init(0x200);
  // The ids are copied because the second start-up sets both variables to -1, and the checks at
  // the end still need the old thread and semaphore.
  const int thread = s_tqethThreadId, sema = s_tqethSemaId;
  ASSERT_GT(thread, 0);
  ASSERT_GT(sema, 0);
  EXPECT_EQ(ps2k_sema_count(sema), 0);
  // With DEV9 answering 99, the second start-up removes the old handler and sets no new one, which
  // makes the removal visible on its own.
  g_result99 = path("DEV9.IRX");
  Iop_Init(0x200);
  EXPECT_EQ(Iop_IsLoadDev9(), 0);
  EXPECT_EQ(s_tqethThreadId, -1);
  EXPECT_EQ(s_tqethSemaId, -1);
  EXPECT_EQ(ps2k_thread_state(thread, nullptr, nullptr, nullptr, nullptr), 0);  // deleted
  EXPECT_EQ(ps2k_sema_count(sema), -1);
}

TEST_F(IopInit, BaseGroupOnlyLeavesTheStreamModulesOut) {
  Iop_Init(0x100);
  for (const std::string& n : names()) {
    EXPECT_EQ(n.find("TQMFSTRM"), std::string::npos);
    EXPECT_EQ(n.find("TQSDIVAG"), std::string::npos);
  }
  // The 20 loads of the full start-up less the two stream modules.
  EXPECT_EQ(g_loads.size(), 18u);
  EXPECT_EQ(Iop_GetInitFlag(), 0x100);
}

TEST_F(IopInit, FailedDependencySkipsItsDependants) {
  g_result99 = mod(9);  // TQSD
  Iop_Init(0x200);
  const auto n = names();
  // record() also lists modules that start and fail, so a count of zero means the dependant was
  // never started at all.
  for (const std::string& skipped : {mod(10), mod(11), mod(13), path("TQMFSTRM.IRX"), path("TQSDIVAG.IRX")})
    EXPECT_EQ(std::count(n.begin(), n.end(), skipped), 0) << skipped;
  EXPECT_EQ(std::count(n.begin(), n.end(), mod(12)), 1);  // depends on 5, not 9
  EXPECT_EQ(s_iopResult[9], 99);
  EXPECT_EQ(s_iopResult[10], IOP_RESULT_NOT_RUN);
}

TEST_F(IopInit, FailedIopAllocationLoadsByPath) {
  // Images are placed one at a time in table order, so the third allocation belongs to entry 2.
  g_fail_alloc_at = 3;  // MCMAN
  Iop_Init(0x200);
  ASSERT_GE(g_loads.size(), 4u);
  EXPECT_EQ(g_loads[2].module, path("MCMAN.IRX"));
  // The next module comes from the pack again: one failed allocation sends only its own module to
  // the disc path.
  EXPECT_EQ(g_loads[3].module, mod(3));
}

TEST_F(IopInit, DamagedPackLoadsEveryModuleByPathWithOneLine) {
  open_game_disc({}, {{"IOP/IRX.BIN;1", std::string(2 * 1024 * 1024, 'z')}});
  LogCapture log;
  Iop_Init(0x200);
  // As many loads as with a good pack: no module is lost, each one just comes from its own file.
  ASSERT_EQ(g_loads.size(), 20u);
  EXPECT_EQ(g_loads[0].module, path("SIO2MAN.IRX"));
  EXPECT_EQ(log.starting("iop: ").size(), 1u);
}

// On the real sound host the start-up runs the disc's sound modules natively and then binds the
// USB clients, whose servers no running module serves: the binds answer at once, logged, and the
// IOP clock leaves the start-up no further than the EE clock (an eighth of it).
TEST_F(IopInit, TheUsbBindsCostNoIopTime) {
  // Drops the spies that SetUp installed, so this test runs on the default calls.
  sif_reset(nullptr);
  LogCapture log;
  ASSERT_EQ(Iop_Init(0x200), 1);
  EXPECT_TRUE(sndhost::Ready());
  EXPECT_GT(iopk::ModuleBase("tqsd"), 0u);
  EXPECT_EQ(log.starting("sif: "), (std::vector<std::string>{"sif: bind to unknown server 00001020",
                                                             "sif: bind to unknown server 00001021"}));
  // The division by 8 turns EE cycles into IOP cycles; the added term allows a sixtieth of a
  // second of slack.
  EXPECT_LE(sndhost::Now(), ps2c_now() / 8 + iopk::kCyclesPerSecond / 60);
  // The sound host and the loaded modules are global state that the fixture's spies never start,
  // so the test shuts them down itself.
  sndhost::Quit();
  iopk::Reset();
}

TEST_F(IopInit, SystemInfoAndTheHeapProbe) {
  uint32_t info[3] = {};
  EXPECT_EQ(ps2GetSystemInfo(info), 0);
  EXPECT_EQ(info[0], 0x1EFC500u);
  EXPECT_EQ(info[1], 0x80000u);
  EXPECT_EQ(info[2], 0x83B00u);
  EXPECT_EQ(ps2GetSystemInfo(nullptr), -1);
  EXPECT_EQ(FullAllocAndFree(), 0x6081AF0);
}

// ---- task threads ----

TEST_F(GameBoot, TaskWorkersPassTheirTwoCountsThenWait) {
  EXPECT_EQ(ThreTask_Init(5), 1);
  for (const ThreTaskSt& t : s_ttArray) {
    ASSERT_GT(t.thread, 0);
    int prio = 0, wait = 0, sema = 0;
    // A state of 0 would mean the thread no longer exists, as in the DEV9 test above.
    EXPECT_NE(ps2k_thread_state(t.thread, &prio, &wait, &sema, nullptr), 0);
    EXPECT_EQ(prio, THRETASK_PRIORITY);
    EXPECT_EQ(wait, PS2K_WAIT_SEMA);
    EXPECT_EQ(sema, t.sema);
    // The count is 0 while the worker waits, so it stays asleep until something signals its
    // semaphore.
    EXPECT_EQ(ps2k_sema_count(t.sema), 0);
    EXPECT_EQ(t.busy, 0);
  }
  // With an argument of 0 the call still reports success, but leaves both workers' thread ids at
  // 0.
  EXPECT_EQ(ThreTask_Init(0), 1);
  EXPECT_EQ(s_ttArray[0].thread, 0);
  EXPECT_EQ(s_ttArray[1].thread, 0);
}

// ---- now-loading screen and loops ----

TEST_F(GameBoot, NowLoadingFramesAndTheIndicator) {
  NL_LoadTexture();
  ASSERT_EQ(s_isLoadNl, 1);
  // Taken after the textures are loaded, so blanks spent on loading don't count. The later
  // differences are all measured from here: two blanks for the first loop, four after the second.
  const uint32_t vb = sp_vblank();
  NL_SetMode(0);
  EXPECT_EQ(NL_LoopNowLoading(1), 1);
  EXPECT_EQ(sp_vblank() - vb, 2u);
  EXPECT_EQ(s_cntNlAnim, 2);
  NL_SetMode(3);
  EXPECT_EQ(NL_GetMode(), 3);
  NL_LoopNowLoading(1);
  EXPECT_EQ(sp_vblank() - vb, 4u);  // flips go on
  EXPECT_EQ(s_cntNlAnim, 2);        // the indicator does not
  NL_SetMode(2);
  // Puts the animation on its last step, so a single draw has to wrap it to 0 instead of counting
  // past the end.
  s_cntNlAnim = NL_ANIM_LAST;
  NL_DrawNowLoading();
  EXPECT_EQ(s_cntNlAnim, 0);
}

TEST_F(GameBoot, NowLoadingPumpsAnAsynchronousReadUntilIdle) {
  alignas(64) static uint8_t buf[4096];
  std::memset(buf, 0xEE, sizeof buf);
  const uint32_t vb = sp_vblank();
  EXPECT_EQ(NL_ReadData(5, buf, -1, 0), 1);
  // The call returns only once the read is finished, so the buffer can be compared straight away.
  EXPECT_EQ(File_IsAsyncBusy(), 0);
  // At least one vertical blank went by, which shows that the screen kept running while the data
  // came in.
  EXPECT_GE(sp_vblank() - vb, 1u);
  const std::string f5 = synthetic_game_numbered().at(5);
  EXPECT_EQ(std::memcmp(buf, f5.data(), f5.size()), 0);
}

TEST_F(GameBoot, TexturePacksThatCannotBeReadKeepTheIndicatorOff) {
  open_game_disc({{31, std::string(SYSDATA_NL_TYPE2_SIZE + 1, 'q')}}, {});
  LogCapture log;
  NL_LoadTexture();
  EXPECT_EQ(s_isLoadNl, 0);
  EXPECT_EQ(log.starting("nowload: game file 31 ").size(), 1u);
  // With the textures refused, a draw must not advance the animation either.
  NL_DrawNowLoading();
  EXPECT_EQ(s_cntNlAnim, 0);
}

TEST_F(GameBoot, SmallLoopsRunTheirFrameCounts) {
  struct Case {
    void (*run)();
    uint32_t frames;
  };
  // The lambda gives LOOP_LinkError its argument while still fitting the table's plain function
  // pointer.
  for (const Case c : {Case{DF_LOOP_BlackMask, 2}, Case{DF_LOOP_PadWait, 25},
                       Case{[] { LOOP_LinkError(4); }, 255}}) {  // with its two frame-buffer set-ups' waits
    // Read again for each case, so the blanks of one loop don't count towards the next.
    const uint32_t vb = sp_vblank();
    c.run();
    EXPECT_EQ(sp_vblank() - vb, c.frames);
  }
}

}  // namespace
