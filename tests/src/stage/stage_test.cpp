// Stage loading on synthetic stages: the model arrays and records, the tables, the texture lists,
// the failure and damaged-stage tables, the accessors and the stage begin.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/rq/rq_int.h"
#include "src/gfx/model.h"
#include "src/gfx/shdow.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/npctab.h"
#include "src/main/sortie.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/gfx/mkdl.h"
#include "src/stage/ecmfield.h"
#include "src/stage/stage.h"

#include "src/enemy/enemy.h"
#include "src/stage/stginfo.h"
#include "src/script/script.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/sound_bank.h"
#include "tests/support/synthetic_stage.h"
#include "tests/support/tm2_builder.h"

namespace {

using stgfix::Bytes;
using stgfix::Entry;

// 16 MB, far above what the synthetic stages unpack to, so the size check only bites where a test
// passes a smaller limit.
constexpr uint32_t kLimit = 0x1000000;

// Fixture for the loading tests. A test describes a stage as a stgfix::Stage, disc() turns it into
// numbered files and lays out the memory regions, and load() runs Stage_Load on them. The results
// are globals such as Array, Map and Chr, which is why both SetUp and TearDown reset the stage.
// Expected addresses are written as block() plus an offset from stgfix::layout.
class StageLoad : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    Stage_Reset();
    LoopSortie_Reset();
    DF_NPCTAB_Reset();
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(RkOptFlag, 0, sizeof RkOptFlag);
  }
  void TearDown() override {
    // The stage, enemy and sortie state is dropped before the kernel beneath it is torn down, the
    // reverse of SetUp.
    Stage_Reset();
    Enemy_Reset();
    LoopSortie_Reset();
    GameKernelTest::TearDown();
  }
  // A disc with the stage's files (and `more`), the sortie regions laid out.
  void disc(const stgfix::Stage& st, const NumberedFiles& more = {}) {
    NumberedFiles f = stgfix::files(st);
    // Entries of `more` are written last, so one with the same number replaces the stage's own
    // file.
    for (const auto& [n, b] : more) f[n] = b;
    open_game_disc(f);
    // Lays out the regions anew for each load. A failing ASSERT leaves only this helper, not the
    // test that called it, so the test would go on without the rq_fresh below.
    ASSERT_NE(Memm_AllocStageBuffer(64 * 64), nullptr);
    rq_fresh();
  }
  void* load(uint32_t limit = kLimit) {
    return Stage_Load(0, limit);
  }
  // The stage array lies kArray bytes into the loaded block, so stepping back gives the block's
  // start. Usable only after a successful load, since Array is null after a failed one.
  static uint8_t* block() { return reinterpret_cast<uint8_t*>(Array) - stgfix::kArray; }
  // Walks the render queue's record headers and returns the detail of each readback in queue
  // order, so a test can compare both the targets and their sequence.
  static std::vector<uint32_t> readbacks() {
    std::vector<uint32_t> out;
    const RqRecList* l = yrbo_rq()->rec;
    for (uint32_t i = 0; i < l->count; ++i) {
      const auto& h = reinterpret_cast<const RqRecHeader*>(l->headers.data)[i];
      if (h.type == RQ_REC_READBACK) out.push_back(h.tag.detail);
    }
    return out;
  }
  // DMA kicks so far: an upload of the one-image pack kicks.
  static uint64_t kicks() { return yrbo_rq()->frame_kicks; }
};

// Puts the captured lines into one string, which can be searched for an expected message and
// printed whole when a check fails.
std::string joined(const LogCapture& log) {
  std::string s;
  for (const std::string& l : log.lines()) s += l + "\n";
  return s;
}

Entry at(uint32_t id, float x, float y = 0, float z = 0) {
  Entry e;
  e.id = id;
  e.pos[0] = x, e.pos[1] = y, e.pos[2] = z;
  return e;
}

// Two map entries sharing a model, one object with a MIX, one character, no destroyable objects,
// no background pack, and an event file with two empty sections.
stgfix::Stage first_stage() {
  stgfix::Stage s;
  // Both entries use model 5 but stand in different places, which separates what is shared per
  // model from what each entry owns.
  s.map = {at(5, 1), at(5, 2, 0, 3)};
  s.map[1].rot[1] = 0.5f;
  // The five values are indices into the stage's light, light, fog, sound and screen-effect
  // tables. The first record uses 1 to 5, so each pointer has its own offset; the second uses 31
  // for a light and 15 for the effect, the highest the loader takes, as 32 and 16 are refused
  // further down.
  s.mapRec = {{1, 2, 3, 4, 5}, {31, 0, 31, 31, 15}};
  s.obj = {at(9, 0, -1)};
  s.mixIds = {9};
  s.chr = {at(12, 4, -6, 2)};
  s.chr[0].team = 0x30;
  s.chr[0].chr = {3, 2, 5, 7, 1};
  s.enemyRegion[0] = 100, s.enemyRegion[3] = -50;
  s.fallLimit = 250;
  s.squads[0] = 4;
  stgfix::Marker back;
  back.kind = MARKER_KIND_DUMMY;
  // The two links come back in different fields: 1 as the marker's number and -2 in the first byte
  // of b12.
  back.links[0] = 1, back.links[1] = -2;
  s.markers = {back};
  // A layer list ends at 0xFF, so the first counts 2 entries. The second has 64 bytes and no end
  // mark, and its count stops at 63.
  s.layers = {Bytes{3, 4, 0xFF}, Bytes(64, 1)};
  s.start[0][0] = 1, s.start[0][1] = -2, s.start[0][2] = 3, s.start[0][3] = 0.5f;
  s.start[1][0] = 7;
  s.clear[0] = 0.25f, s.clear[3] = 1.0f;
  s.flare = 1;
  s.texWords[0] = 0x1234, s.texWords[1] = 0x0056;
  // The records have different fill bytes, so 0x22 read through the accessor proves that it was
  // the second one.
  s.mission = {Bytes(64, 0x11), Bytes(64, 0x22)};
  s.missionWord2 = 1;
  // Each section has its own fill byte, by which the loaded pointers are recognised. Section 2 is
  // left empty and must give a null buffer.
  s.sections[0] = Bytes(32, 0xC0);
  s.sections[1] = Bytes(16, 0xC1);
  s.sections[3] = Bytes(100, 'M');
  s.sections[4] = Bytes(48, 0xC4);
  return s;
}

TEST_F(StageLoad, OneStageLoadedAndBegun) {
  const stgfix::Stage st = first_stage();
  disc(st);
  // One player is present before the load; the stage's two mission records raise NowPlayerNum to
  // 3.
  NowPlayerNum = NowUserPlayerNum = 1;
  void* end = load();
  ASSERT_NE(end, nullptr);
  const stgfix::Layout lay = stgfix::layout(st);
  EXPECT_EQ(end, block() + lay.mapTex + 0x80000);  // 512 KB after the map pack
  EXPECT_EQ(SysInfo, block() + 0xC0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(Array), block() + 0x40);
  // Counts: two missions added to the players, one placed character.
  EXPECT_EQ(NowPlayerNum, 3);
  // The counts are indexed by model kind: 2 map entries at 1, one object at 2, one character at 3,
  // and at 4 the same 3 as NowPlayerNum. Destroyable objects are counted at 8, here 0.
  EXPECT_EQ((std::vector<int>(STAGE_ModelNum, STAGE_ModelNum + 9)), (std::vector<int>{0, 2, 1, 1, 3, 0, 0, 0, 0}));
  EXPECT_EQ(Array[STAGE_ARRAY_CHR], 1);
  EXPECT_EQ(StgInfo.nChr, 1);
  EXPECT_EQ(Dobj, nullptr);
  EXPECT_EQ(DobjS, nullptr);
  // The shared map model: partners linked, the HMD shared, the OMD read into both.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Map[i].partner.get(), &MapS[i]);
    EXPECT_EQ(Map[i].model_no, 5);
    EXPECT_EQ(MapS[i].model_no, 5);
    // A map entry's partner uses the very same object array, unlike a character's shadow, which
    // has one of its own.
    EXPECT_EQ(MapS[i].objects.get(), Map[i].objects.get());
    EXPECT_EQ(std::memcmp(MapS[i].mtx, Map[i].mtx, sizeof Map[i].mtx), 0);
    EXPECT_EQ(Map[i].kind, MODEL_KIND_MAP);
    EXPECT_EQ(Map[i].owner, i);
    EXPECT_EQ(Map[i].scale[3], 1.0f);
    EXPECT_EQ(Map[i].fade, 1.0f);
    ASSERT_NE(Map[i].objects, nullptr);
    // The world matrix was copied into the drawing matrix.
    EXPECT_EQ(std::memcmp(Map[i].objects->mtx.get(), Map[i].objects->draw_mtx.get(), 64), 0);
  }
  EXPECT_NE(Map[0].hit_model, nullptr);
  EXPECT_EQ(Map[0].hit_model, Map[1].hit_model);
  EXPECT_EQ(Map[0].obj_table, Map[1].obj_table);
  // The model data is shared, but each entry needs its own objects, because they carry matrices
  // that depend on where the entry stands.
  EXPECT_NE(Map[0].objects, Map[1].objects);
  // Row 3 of the matrix is the translation, here entry 1's placement at (2, 0, 3).
  EXPECT_EQ(Map[1].mtx[3][0], 2.0f);
  EXPECT_EQ(Map[1].mtx[3][2], 3.0f);
  // The object's MIX was read.
  EXPECT_NE(Obj[0].motion_table, nullptr);
  EXPECT_EQ(Obj[0].model_no, 9);
  // The five record pointers.
  const StageRecSt* r = Map[0].body;
  EXPECT_EQ(r, reinterpret_cast<StageRecSt*>(reinterpret_cast<uint8_t*>(Array) + STG_MAP_RECORDS));
  // Each pointer is its table's start plus index times record size: lights 1 x 128 and 2 x 128,
  // fog 3 x 32, sound 4 x 32, screen effect 5 x 96 = 480.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(r->light1.get()), StgInfo.workLight.get() + 128);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(r->light2.get()), StgInfo.workLight.get() + 256);
  EXPECT_EQ(r->fog.get(), StgInfo.fog.get() + 96);
  EXPECT_EQ(r->destroy_sound.get(), StgInfo.sound.get() + 128);
  EXPECT_EQ(r->screen_effect.get(), StgInfo.scrEff.get() + 480);
  EXPECT_EQ(Map[1].body->screen_effect.get(), StgInfo.scrEff.get() + 96 * 15);
  EXPECT_EQ(StgInfo.baseLight.addr % 64, 0u);
  EXPECT_EQ(StgInfo.baseLight[5], 0x10 + 5);
  EXPECT_EQ(StgInfo.fog[1], 0x21);
  EXPECT_EQ(StgInfo.light.mul[0], 1.0f);
  // Textures without a background pack.
  EXPECT_EQ(BgTexP, TmxTopP);
  EXPECT_EQ(TmxTopP, block() + lay.mapTex);
  EXPECT_EQ(BLTtagBG, nullptr);
  EXPECT_NE(BLTtagMap, nullptr);
  // Layer counts, the message area and the event sections.
  const auto* layer = reinterpret_cast<const LayerConnectSt*>(reinterpret_cast<uint8_t*>(Array) + STG_LAYERS);
  EXPECT_EQ(layer[0].count, 2);
  EXPECT_EQ(layer[1].count, 63);
  const uint8_t* mes = reinterpret_cast<uint8_t*>(Array) + STG_MESSAGES;
  EXPECT_EQ(mes[0], 'M');
  EXPECT_EQ(mes[99], 'M');
  EXPECT_NE(Stage_GetCmdBuf(), nullptr);
  EXPECT_EQ(Stage_GetCmdBuf()[0], 0xC0);
  EXPECT_EQ(Stage_GetPgvBuf()[0], 0xC1);
  EXPECT_EQ(Stage_GetPgcBuf(), nullptr);
  EXPECT_EQ(s_pPpgBuf, nullptr);
  EXPECT_EQ(ScrTopP, s_pScrBuf);
  EXPECT_EQ(g_ScriptSize, 48);
  EXPECT_EQ(Stage_HasScript(), 1);
  // The character and its shadow.
  ASSERT_NE(Chr, nullptr);
  EXPECT_EQ(Chr[0].model_no, 12);
  EXPECT_EQ(Chr[0].kind, MODEL_KIND_CHARACTER);
  EXPECT_NE(Chr[0].motion_table, nullptr);
  EXPECT_TRUE(Chr[0].pflags & MODEL_PFLAG_NO_CLIP);
  // The floor height starts out as the y of the character's placement.
  EXPECT_EQ(Chr[0].floor_height, -6.0f);
  EXPECT_EQ(Chr[0].team, 0x30);
  // What the enemies read of the stage: the placement bytes, their area, fall limit and squads,
  // and a return marker's links.
  const auto* place = static_cast<const uint8_t*>(Chr[0].placement.get());
  ASSERT_NE(place, nullptr);
  // The five placement bytes lie side by side from the data id to the squad, so one range compares
  // them all in order.
  EXPECT_EQ(std::vector<uint8_t>(place + ARRAY_CHR_DATA_ID, place + ARRAY_CHR_SQUAD + 1),
            (std::vector<uint8_t>{3, 2, 5, 7, 1}));
  const auto* arr = reinterpret_cast<const uint8_t*>(Array);
  float enemyArea[5];
  // Four floats of the area go into the first 16 bytes and the fall limit into the fifth place.
  // Copying avoids reading floats through a byte pointer.
  std::memcpy(enemyArea, arr + STG_ENEMY_REGION, 16);
  std::memcpy(enemyArea + 4, arr + STG_ENEMY_FALL_LIMIT, 4);
  EXPECT_EQ(enemyArea[0], 100.0f);
  EXPECT_EQ(enemyArea[3], -50.0f);
  EXPECT_EQ(enemyArea[4], 250.0f);
  int16_t squad;
  std::memcpy(&squad, arr + STG_SQUADS, 2);
  EXPECT_EQ(squad, 4);
  EXPECT_EQ(STAGE_GetMakerPointer(0)->kind, MARKER_KIND_DUMMY);
  EXPECT_EQ(STAGE_GetMakerPointer(0)->number, 1);
  // The field is read as a signed byte, so that 0xFE compares as -2.
  EXPECT_EQ(int8_t(STAGE_GetMakerPointer(0)->b12[0]), -2);
  EXPECT_NE(ChrS[0].objects, nullptr);
  EXPECT_NE(ChrS[0].objects, Chr[0].objects);
  EXPECT_EQ(Farray, nullptr);
  // The kernel's accessors.
  StStageHeaderInfo h;
  StageHeader_GetInfo(&h);
  EXPECT_EQ(h.chrNum, 1);
  EXPECT_EQ(h.missionRkNum[0], 2);
  EXPECT_EQ(h.missionRkNum[1], 1);
  EXPECT_EQ(h.tbpValue, 0x1234);
  EXPECT_EQ(h.tbpOfs, 0x56);
  const StStageLocation* loc = Stage_GetStartLocation(0);
  ASSERT_NE(loc, nullptr);
  EXPECT_EQ(loc->position[0], 1.0f);
  EXPECT_EQ(loc->position[1], -2.0f);
  EXPECT_EQ(loc->position[2], 3.0f);
  EXPECT_EQ(loc->heading, 0.5f);
  EXPECT_EQ(Stage_GetStartLocation(1)->position[0], 7.0f);
  EXPECT_EQ(Stage_GetMissionRkInfo(1)->frndComData, 0x22);
  EXPECT_EQ(Stage_GetMissionRkInfo(8), nullptr);
  const int16_t* table = Stage_GetSoundTable();
  ASSERT_NE(table, nullptr);
  // This disc has no sound files; the table exists all the same, with -1 in each of its 8,192
  // entries.
  for (int i = 0; i < 8192; ++i) ASSERT_EQ(table[i], -1) << i;
  // The loader's calls.
  // One enemy record and its connection points from region 1.
  ASSERT_NE(Enemy.get(), nullptr);
  ASSERT_NE(ene_vtx.get(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Enemy.get()) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ene_vtx.get()) % 128, 0u);
  // The connection points start behind the one enemy record, so the two areas cannot overlap.
  EXPECT_GE(reinterpret_cast<uint8_t*>(ene_vtx.get()), reinterpret_cast<uint8_t*>(Enemy.get() + 1));
  // The display-list memory: two halves of the one-view size.
  EXPECT_EQ(DLBufferSize, 0x80000u);
  EXPECT_NE(DLBuffer[1], nullptr);

  // The begin.
  RkOptFlag[2] = 1;
  // Has to come before Stage_Begin, which registers the six environment sources. Sources left over
  // from elsewhere would push them out of records 0 to 5.
  EcmField_Init();
  Stage_Begin();
  // Only the first 0x17C bytes are compared with the source; the float that follows them is
  // checked by itself below and must be 1.
  EXPECT_EQ(std::memcmp(CopyOfSysInfo, SysInfo, 0x17C), 0);
  // The six environment sources of the stage's own side.
  for (int k = 0; k < 7; ++k) {
    // The loop goes one record further than the six sources, to show that a seventh was not
    // registered.
    EXPECT_EQ(s_EcmField.source[k].kind, k < 6 ? ECM_KIND_STAGE : 0) << k;
    if (k < 6) {
      // Sides are stored counting from 0, so 5 stands for side 6.
      EXPECT_EQ(s_EcmField.source[k].side, 5);
      EXPECT_EQ(s_EcmField.source[k].tag, k);
    }
  }
  float f;
  std::memcpy(&f, CopyOfSysInfo + 0x17C, 4);
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(Stage_GetClearColour()[0], 0.25f);
  EXPECT_EQ(Stage_GetClearColour()[3], 1.0f);
  // Until they move, the mechs and the character all start with the record of the first map entry.
  EXPECT_EQ(MyRK[0].body.get(), Map[0].body.get());
  EXPECT_EQ(MyRK[1].body.get(), Map[0].body.get());
  EXPECT_EQ(Chr[0].body.get(), Map[0].body.get());
  // -1 stands for no effect, so both slots and the pending one begin empty.
  EXPECT_EQ(s_PfxIntp.slot[0].effect, -1);
  EXPECT_EQ(s_PfxIntp.slot[1].effect, -1);
  EXPECT_EQ(s_PfxIntp.pend_effect, -1);
  EXPECT_EQ(s_PfxIntp.slot[0].weight, 0.0f);
  // The script pointer is set to the start of the script section, whatever an earlier run left in
  // it.
  EXPECT_EQ(s_SCRP, reinterpret_cast<uint32_t*>(ScrTopP));
  // The light of the shadows comes from the stage.
  float angle[2];
  std::memcpy(angle, SysInfo + SYSINFO_SHADOW_ANGLE, sizeof angle);
  EXPECT_EQ(light_dir, angle[0]);
  EXPECT_EQ(light_elv, angle[1]);
  EXPECT_EQ(drawoff, int(SysInfo[SYSINFO_SHADOW_OFF]));
  // Stage_Begin changed the shadow globals, which the fixture's own resets do not name.
  DF_ShadowReset();
}

TEST_F(StageLoad, BackgroundPackAndDestroyableObjects) {
  stgfix::Stage st;
  st.map = {at(1, 0)};
  st.dobj = {at(3, 1), at(3, 2)};
  // Only the second object gets an attachment, so the flag must appear on Dobj[1] and stay off
  // Dobj[0].
  st.dobj[1].attach = 5;
  st.dobjRec = {{0, 0, 0, 0, 1}, {0, 0, 0, 0, 2}};
  st.mixIds = {3};
  st.background = true;
  // Packs are present for slots 0 and 1, but only one marker asks for a special texture. Its
  // number counts from 1, so 2 means slot 1.
  st.special = {true, true, false, false};
  st.markers.resize(3);
  st.markers[2].kind = MARKER_KIND_SPTEX;
  st.markers[2].number = 2;
  disc(st);
  void* end = load();
  ASSERT_NE(end, nullptr);
  const stgfix::Layout lay = stgfix::layout(st);
  // The map images take the first 0x80000 bytes and the background the next 0x40000, together
  // 0xC0000.
  EXPECT_EQ(end, block() + lay.bgTex + 0xC0000);
  EXPECT_EQ(TmxTopP, block() + lay.bgTex);
  EXPECT_EQ(BgTexP, TmxTopP + 0x80000);
  EXPECT_GE(Memm_GetInfo(1, 1), int(gaddr(block() + lay.bgTex + 0xC0000)));
  // The sequence matters as much as the targets: the two map halves are fetched from blocks 0 and
  // 1, then the background from block 0, which by then no longer has to hold the first map half.
  EXPECT_EQ(readbacks(), (std::vector<uint32_t>{STG_TEX_BLOCK0, STG_TEX_BLOCK1, STG_TEX_BLOCK0}));
  // The destroyable objects from their file, their records pointing into it.
  ASSERT_NE(Dobj, nullptr);
  EXPECT_EQ(STAGE_ModelNum[8], 2);
  EXPECT_EQ(Dobj[0].kind, MODEL_KIND_DESTRUCTIBLE);
  EXPECT_EQ(Dobj[1].hit_model, Dobj[0].hit_model);
  EXPECT_EQ(Dobj[0].partner.get(), &DobjS[0]);
  EXPECT_NE(Dobj[1].disp_flags & MODEL_DISP_ATTACHMENT, 0);
  EXPECT_EQ(Dobj[0].disp_flags & MODEL_DISP_ATTACHMENT, 0);
  // The records sit in the same file as the entries, from 0xC000 on, and are picked by the entry's
  // index. This one names screen effect 2, hence 2 x 96 = 192 below.
  EXPECT_EQ(Dobj[1].body.get(), reinterpret_cast<StageRecSt*>(s_paeDobj + 0xC000) + 1);
  EXPECT_EQ(Dobj[1].body->screen_effect.get(), StgInfo.scrEff.get() + 192);
  // The two accessors number their kinds differently: destroyable objects are 2 here and 8 in
  // STAGE_GetModelPointer. Both are bounded by the loaded count of 2.
  EXPECT_EQ(Stage_GetArrayPointer(2, 1), reinterpret_cast<ArraySt*>(s_paeDobj) + 1);
  EXPECT_EQ(Stage_GetArrayPointer(2, 2), nullptr);
  EXPECT_EQ(STAGE_GetModelPointer(8, 1), &Dobj[1]);
  EXPECT_EQ(STAGE_GetModelPointer(8, 2), nullptr);
  EXPECT_EQ(STAGE_GetModelPointer(1, 1), nullptr);
  // The three texture lists: the map images to both blocks, the background to the first.
  struct Load {
    uint32_t dbp;
    uint32_t address;
  };
  // Reads a transfer list in steps of 16 bytes. A quadword with 0x50 in its third word and 0 in
  // the fourth sets the destination, the low 14 bits of its second word. A tag with id 3 and a
  // count of 16,384 quadwords, which is 256 KB, refers to one image by address. Each image is
  // paired with the last destination seen before it, so the order within the list is part of what
  // is checked.
  auto decode = [](const uint32_t* list, int bytes) {
    std::vector<Load> out;
    std::vector<uint32_t> dbp;
    for (int q = 0; q < bytes / 16; ++q) {
      const uint32_t* w = list + 4 * q;
      if (w[2] == 0x50 && w[3] == 0) dbp.push_back(w[1] & 0x3FFF);
      const uint32_t id = (w[0] >> 28) & 7;
      if (id == 3 && (w[0] & 0xFFFF) == 64 * 1024 / 4) out.push_back({dbp.empty() ? 0 : dbp.back(), w[1]});
      if (id == 6) break;  // the end tag
    }
    return out;
  };
  const std::vector<Load> map = decode(BLTtagMap, BLT_MAP_BYTES);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].dbp, uint32_t(STG_TEX_BLOCK0));
  EXPECT_EQ(map[0].address, gaddr(TmxTopP));
  EXPECT_EQ(map[1].dbp, uint32_t(STG_TEX_BLOCK1));
  EXPECT_EQ(map[1].address, gaddr(TmxTopP + 0x40000));
  const std::vector<Load> bg = decode(BLTtagBG, BLT_BG_BYTES);
  ASSERT_EQ(bg.size(), 1u);
  EXPECT_EQ(bg[0].dbp, uint32_t(STG_TEX_BLOCK0));
  EXPECT_EQ(bg[0].address, gaddr(BgTexP));
  // Special textures: slot 1 has its marker, slot 0 none.
  EXPECT_EQ(s_spttex.enabled, 1u);
  EXPECT_EQ(s_spttex.pack[0], nullptr);
  EXPECT_EQ(s_spttex.pack[1].get(), block() + lay.special[1]);
  // This is the marker's position in the stage's table, not its number, although both happen to be
  // 2 here.
  EXPECT_EQ(s_spttex.marker[1], 2u);
}

TEST_F(StageLoad, SpecialTextureUploadsOnEachEntry) {
  stgfix::Stage st = stgfix::default_stage();
  st.special = {false, false, true, false};
  Tm2Spec spec;
  spec.tbp = 0x3000;
  st.specialPack[2] = tmx_pack({tm2_record(spec)});
  st.markers.resize(1);
  st.markers[0].kind = MARKER_KIND_SPTEX;
  // Number 3 selects slot 2, the only one with a pack.
  st.markers[0].number = 3;
  disc(st);
  ASSERT_NE(load(), nullptr);
  EXPECT_EQ(s_spttex.pack[2].get(), block() + stgfix::layout(st).special[2]);
  rq_fresh();
  struct Step {
    int inside;
    bool upload;
    uint8_t loaded;
  };
  // g_rk is global and outlives the test, so mech 0 is put back at the end.
  const RkPlayerSt saved = g_rk[0];
  uint64_t before = kicks();
  int k = 0;
  // Entering the box uploads once, staying inside does not upload again, leaving clears the loaded
  // mark, and coming back uploads a second time.
  for (const Step s : {Step{1, true, 1}, Step{1, false, 1}, Step{0, false, 0}, Step{1, true, 1}}) {
    SCOPED_TRACE(k++);
    // Mech 0 inside the marker's box around the origin, or far outside it.
    g_rk[0].pos[0] = s.inside ? 0.5f : 50.0f;
    g_rk[0].pos[1] = g_rk[0].pos[2] = 0.0f;
    LogCapture log;
    Stage_ExecTransSpTexture();
    EXPECT_EQ(joined(log), "");
    EXPECT_EQ(kicks() > before, s.upload);
    EXPECT_EQ(s_spttex.loaded[2], s.loaded);
    // The kick count only grows here, so each step is measured from where the last one ended.
    before = kicks();
  }
  g_rk[0] = saved;
}

TEST_F(StageLoad, EntriesWithoutModelsAndNoCharacters) {
  stgfix::Stage st = stgfix::default_stage();
  // The default stage has three map entries, so this one becomes Map[3]. It gets no objects, but
  // its partner is still linked.
  st.map.push_back(Entry{});  // model id 0
  disc(st);
  ASSERT_NE(load(), nullptr);
  EXPECT_EQ(Map[3].model_no, 0);
  EXPECT_EQ(Map[3].partner.get(), &MapS[3]);
  EXPECT_EQ(Map[3].objects, nullptr);
  // With no characters the arrays are not allocated at all, so code that uses them has to expect
  // null.
  EXPECT_EQ(Chr, nullptr);
  EXPECT_EQ(ChrS, nullptr);
  EXPECT_EQ(Farray, nullptr);
  EXPECT_EQ(Enemy.get(), nullptr);
  EXPECT_EQ(ene_vtx.get(), nullptr);
  EXPECT_EQ(Stage_GetChrModelNum(), 0);
}

TEST_F(StageLoad, FailuresReturnNull) {
  const stgfix::Stage st = stgfix::default_stage();
  // The sizes counted against the limit are those of the unpacked destroyable-object file,
  // character file and stage block.
  const uint32_t sum = uint32_t(stgfix::dobj_file(st).size() + stgfix::chr_file(st).size() +
                                stgfix::stage_block(st).size());
  struct Case {
    const char* name;
    NumberedFiles change;
    uint32_t limit;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"no destroyable-object file", {{10016, ""}}, kLimit, "file 10016: missing"},
      {"no character file", {{10032, ""}}, kLimit, "file 10032: missing"},
      {"no event file", {{10048, ""}}, kLimit, "file 10048: missing"},
      {"a file over 1 MB", {{10032, std::string(0x100001, 'x')}}, kLimit, "file 10032: larger than 1 MB"},
      {"a damaged container", {{10016, std::string(40, 'x')}}, kLimit, "file 10016: truncated"},
      {"the sizes reach the limit", {}, sum, "file 10000: decompressed sizes reach the limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NumberedFiles f = stgfix::files(st);
    for (const auto& [n, b] : c.change) f[n] = b;
    // Each case starts from intact files and its change replaces just one of them; an empty file
    // counts as missing.
    open_game_disc(f);
    ASSERT_NE(Memm_AllocStageBuffer(64 * 64), nullptr);
    LogCapture log;
    EXPECT_EQ(Stage_Load(0, c.limit), nullptr);
    // A failed load must leave these null, so that nothing goes on using a stage that was only
    // partly read.
    EXPECT_EQ(Array, nullptr);
    EXPECT_EQ(SysInfo, nullptr);
    EXPECT_NE(joined(log).find(c.line), std::string::npos) << joined(log);
  }
  // One byte more and it loads.
  open_game_disc(stgfix::files(st));
  ASSERT_NE(Memm_AllocStageBuffer(64 * 64), nullptr);
  // The limit itself is already refused, as the last case shows with exactly sum; the largest
  // total accepted is one less than the limit.
  EXPECT_NE(Stage_Load(0, sum + 1), nullptr);
  // No special read buffer: region 1 too full.
  open_game_disc(stgfix::files(st));
  ASSERT_NE(Memm_AllocStageBuffer(64 * 64), nullptr);
  // Takes all but about 1.6 MB of region 1, which is too little for the read buffer, while the
  // files themselves are intact.
  ASSERT_NE(Memm_Alloc(1, Memm_GetInfo(1, 3) - 1600000, 16), nullptr);
  LogCapture log;
  EXPECT_EQ(Stage_Load(0, kLimit), nullptr);
  EXPECT_NE(joined(log).find("no special read buffer"), std::string::npos) << joined(log);
}

// Damaged stages: each refused with its line before anything is written outside its areas.
TEST_F(StageLoad, DamagedStagesAreRefused) {
  using Edit = void (*)(stgfix::Stage&, Bytes& block, Bytes& dobj, Bytes& chr, Bytes& ev);
  struct Case {
    const char* name;
    Edit edit;
    const char* line;
  };
  auto put16 = [](Bytes& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  (void)put16;
  const Case cases[] = {
      {"map entries above 1,024",
       [](stgfix::Stage&, Bytes& b, Bytes&, Bytes&, Bytes&) {
         // One more than the 1,024 allowed; the counts in the next two cases are likewise one
         // above their limits of 384 and 8.
         const uint16_t n = 1025;
         std::memcpy(&b[stgfix::kArray], &n, 2);
       },
       "map entries 1025"},
      {"destroyable objects above 384",
       [](stgfix::Stage&, Bytes&, Bytes& d, Bytes&, Bytes&) {
         const uint16_t n = 385;
         std::memcpy(&d[0x12000], &n, 2);
       },
       "destroyable objects 385"},
      {"mission mechs above 8",
       [](stgfix::Stage&, Bytes&, Bytes&, Bytes& c, Bytes&) {
         const uint16_t n = 9;
         std::memcpy(&c[0x8210], &n, 2);
       },
       "mission mechs 9"},
      {"a light index of 32",
       [](stgfix::Stage&, Bytes& b, Bytes&, Bytes&, Bytes&) { b[stgfix::kArray + STG_MAP_RECORDS + 64 + 0x20] = 32; },
       "first light index 32"},
      {"a screen-effect index of 16",
       [](stgfix::Stage&, Bytes& b, Bytes&, Bytes&, Bytes&) { b[stgfix::kArray + STG_OBJ_RECORDS + 0x26] = 16; },
       "screen effect index 16"},
      {"a system information offset outside the block",
       [](stgfix::Stage&, Bytes& b, Bytes&, Bytes&, Bytes&) {
         // An offset equal to the block's size is the first one outside it.
         const uint32_t off = uint32_t(b.size());
         std::memcpy(&b[stgfix::kSys + 0xA0 + 36], &off, 4);
       },
       "system information offset"},
      {"a chain offset outside the block",
       [](stgfix::Stage&, Bytes& b, Bytes&, Bytes&, Bytes&) {
         const uint32_t off = uint32_t(b.size()) + 16;
         std::memcpy(&b[stgfix::kArray + 0x14], &off, 4);
       },
       "object chain offset"},
      {"an event section past its file",
       [](stgfix::Stage&, Bytes&, Bytes&, Bytes&, Bytes& e) {
         // Starting at 0x80 with the length of the whole file, the section ends 0x80 bytes past
         // the end. Section descriptors are 16 bytes apart, with the offset at 0x24 and the size
         // at 0x28.
         const int32_t off = 0x80, size = int32_t(e.size());
         std::memcpy(&e[0x24 + 16 * 2], &off, 4);
         std::memcpy(&e[0x28 + 16 * 2], &size, 4);
       },
       "event section 2"},
      {"a refused chain block",
       [](stgfix::Stage&, Bytes& b, Bytes&, Bytes&, Bytes&) {
         // The chain is found through its offset in the stage array's header, and the size to
         // spoil is 4 bytes into its first block.
         uint32_t chain;
         std::memcpy(&chain, &b[stgfix::kArray + 0x10], 4);
         const uint32_t size = 0x7FFFFFF0;  // the first OMD claims more than the block holds
         std::memcpy(&b[chain + 4], &size, 4);
       },
       "OMD of entry 0 refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stgfix::Stage st = stgfix::default_stage();
    Bytes b = stgfix::stage_block(st), d = stgfix::dobj_file(st), ch = stgfix::chr_file(st), e = stgfix::event_file(st);
    c.edit(st, b, d, ch, e);
    open_game_disc({{10000, stgfix::packed(b)},
                    {10016, stgfix::packed(d)},
                    {10032, stgfix::packed(ch)},
                    {10048, stgfix::packed(e)},
                    {6, stgfix::envball_file()}});
    ASSERT_NE(Memm_AllocStageBuffer(64 * 64), nullptr);
    // Guard bytes behind everything the load may take before it fails.
    auto* next = static_cast<uint8_t*>(Memm_GetNext());
    const size_t guard = 0x180000;
    std::memset(next, 0xA5, guard);
    LogCapture log;
    EXPECT_EQ(Stage_Load(0, kLimit), nullptr);
    EXPECT_NE(joined(log).find(c.line), std::string::npos) << joined(log);
    // Exactly one line: loading stops at the first fault and does not report others that follow
    // from it.
    EXPECT_EQ(log.starting("stage: ").size(), 1u) << joined(log);
    // Memory handed out before the refusal may have been written, so the check begins at what is
    // free now and runs to the end of the guard.
    const auto* after = static_cast<uint8_t*>(Memm_GetNext());
    for (const uint8_t* p = after; p < next + guard; ++p) ASSERT_EQ(*p, 0xA5) << (p - next);
  }
}

TEST_F(StageLoad, SoundBanks) {
  const stgfix::Stage st = stgfix::default_stage();
  auto bank = [](uint32_t hdSize) {
    std::vector<uint8_t> f = sndbank::map_file({}, 0x10, 1);
    sndbank::put32(f, 8, hdSize);
    return std::string(f.begin(), f.end());
  };
  // A bank merged from two files with sounds: the table lists them.
  const std::vector<uint8_t> a = sndbank::map_file({3, 7}, 0x10), b = sndbank::map_file({5}, 0x80);
  // One file lists sounds 3 and 7 and the other 5. All three must have an entry, while 4, in
  // neither, stays at -1.
  disc(st, {{10064, std::string(a.begin(), a.end())}, {10080, std::string(b.begin(), b.end())}});
  ASSERT_NE(load(), nullptr);
  const int16_t* table = Stage_GetSoundTable();
  EXPECT_GE(table[3], 0);
  EXPECT_GE(table[5], 0);
  EXPECT_GE(table[7], 0);
  EXPECT_EQ(table[4], -1);
  // Passed through from file 1 without sounds: the table stays empty either way.
  for (uint32_t hd : {8192u, 8193u}) {
    SCOPED_TRACE(hd);
    disc(st, {{10064, bank(hd)}, {10080, bank(64)}});
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(Stage_GetSoundTable()[0], -1);
  }
  // No BD file: no bank and no line.
  disc(st, {{10064, std::string(a.begin(), a.end())}});
  LogCapture log;
  ASSERT_NE(load(), nullptr);
  // Even 3 and 7, which the file that is there does list, stay at -1: one file without the other
  // gives no bank.
  for (int i = 0; i < 8192; ++i) ASSERT_EQ(Stage_GetSoundTable()[i], -1) << i;
  EXPECT_TRUE(log.starting("stage: ").empty()) << joined(log);
}

TEST_F(StageLoad, PushLocalMatAllCopiesTheUsedPartOfRegion2) {
  ASSERT_NE(Memm_AllocStageBuffer(64 * 64), nullptr);
  auto* r2 = static_cast<uint8_t*>(Memm_Alloc(2, 3 * 64, 64));
  ASSERT_NE(r2, nullptr);
  // The bytes run from 1 to 192, so none equals the 0xCC that fills the target.
  for (int i = 0; i < 3 * 64; ++i) r2[i] = uint8_t(i + 1);
  // The address comes back as an int; going through uint32_t first keeps it from being
  // sign-extended when it is widened.
  auto* r3 = reinterpret_cast<uint8_t*>(uintptr_t(uint32_t(Memm_GetInfo(3, 0))));
  std::memset(r3, 0xCC, 64 * 64);
  DF_STAGE_PushLocalMatAll();
  EXPECT_EQ(std::memcmp(r3, r2, 3 * 64), 0);
  // The first byte after the 192 in use is untouched, so the copy follows the amount allocated and
  // not the region's full size.
  EXPECT_EQ(r3[3 * 64], 0xCC);
}

TEST_F(StageLoad, AccessorsCheckTheirArguments) {
  disc(stgfix::default_stage());
  // The disc is ready but load() has not run, and the accessors must answer null or 0 without a
  // stage.
  EXPECT_EQ(STAGE_GetMakerPointer(0), nullptr);  // nothing loaded
  EXPECT_EQ(Stage_GetSoundTable(), nullptr);
  EXPECT_EQ(Stage_GetDiffusionFlag(), 0);
  ASSERT_NE(load(), nullptr);
  // The diffusion flag is the stage array's byte 6.
  EXPECT_EQ(Stage_GetDiffusionFlag(), 0);
  // Written straight into the loaded array: the accessor reads the byte at each call and keeps no
  // copy from the load.
  reinterpret_cast<uint8_t*>(Array)[STG_DIFFUSION_FLAG] = 1;
  EXPECT_EQ(Stage_GetDiffusionFlag(), 1);
  struct Case {
    int kind, n;
    bool some;
  };
  // The default stage has three map entries, one object, no characters and no destroyable objects.
  // The first index past each count is refused, and so is -1; kind 6 takes 0 to 15.
  for (const Case c : {Case{1, 0, true}, Case{1, 2, true}, Case{1, 3, false}, Case{1, -1, false}, Case{2, 0, true},
                       Case{2, 1, false}, Case{3, 0, false}, Case{8, 0, false}, Case{6, 15, true}, Case{6, 16, false},
                       Case{5, 0, false}, Case{4, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.n));
    EXPECT_EQ(STAGE_GetModelPointer(c.kind, c.n) != nullptr, c.some);
  }
  // Map entries are kind 0 here but kind 1 in STAGE_GetModelPointer.
  EXPECT_EQ(Stage_GetArrayPointer(0, 2)->model_id, 2u);
  EXPECT_EQ(Stage_GetArrayPointer(0, 3), nullptr);
  EXPECT_EQ(Stage_GetArrayPointer(4, 0), nullptr);
  // Markers are bounded by the table's 128 places and not by how many the stage fills.
  EXPECT_NE(STAGE_GetMakerPointer(127), nullptr);
  EXPECT_EQ(STAGE_GetMakerPointer(128), nullptr);
  EXPECT_EQ(Stage_GetMissionRkInfo(-1), nullptr);
}

}  // namespace
