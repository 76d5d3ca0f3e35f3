/*
 * Checks the lists that MkDL_RKShadows writes, the silhouette packets they call and the tag scopes
 * around the shadow texture. The fixture sets up one view, one mech and a list buffer; run() has
 * the shadow code fill the buffer, and decode() turns the words into short text events to compare.
 * Packets are recognised by address through labels_, so they must be labelled before the list is
 * decoded. Returns to the screen normally go to a hook that notes their type and writes nothing.
 * Models, player counts and the display list are globals, saved in SetUp and put back in TearDown.
 */
#include "src/gfx/shdow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lib/vu0/vu0.h"
#include "runtime/plat/gptr.h"
#include "runtime/plat/lowmem.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/mkdl_int.h"
#include "src/gfx/model.h"
#include "src/gfx/vu1mpg.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_tag.h"
#include "src/gfx/draw.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/hit_world.h"
#include "tests/support/strip_packet.h"

using hitfix::HitWorld;
using hitfix::Place;

namespace {

// ---- a small list decoder: FLUSH blocks, A+D register writes, UNPACK targets and calls ----
std::vector<std::string> decode(const uint32_t* b, const uint32_t* e, const std::map<uint32_t, std::string>& labels) {
  std::vector<std::string> out;
  char line[96];
  while (b < e) {
    // A tag's first word holds its id in bits 28 to 30 and a quadword count in the low 16 bits.
    const uint32_t id = b[0] >> 28 & 7, qwc = b[0] & 0xFFFF;
    if (id == 5) {
      auto it = labels.find(b[1]);
      // A call to an address nobody labelled becomes "CALL ?", so an unexpected packet fails the
      // comparison.
      out.push_back("CALL " + (it == labels.end() ? std::string("?") : it->second));
      b += 4;
      continue;
    }
    if (id == 3) {
      // The data of a reference lies elsewhere, so it only marks the event before it and takes one
      // quadword of the list. It therefore relies on an event already being there.
      out.back() += " ref";
      b += 4;
      continue;
    }
    const uint32_t* d = b + 4;
    // The code that decides the kind of block is the last word of the first quadword behind the
    // tag.
    const uint32_t vif = d[3];
    if (vif == 0x11000000u) {
      out.push_back("FLUSH");
    } else if (vif >> 24 == 0x51) {
      // Descriptor 0xE means address and data pairs: the low 15 bits of d[4] count them, and each
      // quadword holds the 64-bit value in its first two words and the register number in the
      // third.
      if (d[6] == 0xE) {
        for (uint32_t i = 0; i < (d[4] & 0x7FFF); ++i) {
          const uint32_t* q = d + 8 + 4 * i;
          std::snprintf(line, sizeof line, "REG %02X %llX", q[2], (unsigned long long)q[0] | (unsigned long long)q[1] << 32);
          out.push_back(line);
        }
      } else {
        out.push_back("DIRECT");
      }
    } else if (vif >> 24 == 0x6C) {
      // Only the low ten bits are the target address; the flags and count around it are left out
      // of the event.
      std::snprintf(line, sizeof line, "UNPACK %03X", vif & 0x3FF);
      out.push_back(line);
    } else {
      out.push_back("?");
    }
    // Data of these blocks stands in the list itself, so the step is the tag plus qwc quadwords,
    // at four words each.
    b += 4 * (qwc + 1);
  }
  return out;
}

// A search allowed to match only at position 0 is a starts-with test. The order of the events is
// kept, so results can be compared as sequences.
std::vector<std::string> only(const std::vector<std::string>& ev, const std::string& prefix) {
  std::vector<std::string> r;
  for (const auto& s : ev)
    if (s.rfind(prefix, 0) == 0) r.push_back(s);
  return r;
}

template <class T>
T* low(size_t n = 1) {
  // Models and lists refer to this memory by 32-bit addresses, which an ordinary heap pointer may
  // not fit. No constructor runs on it.
  return static_cast<T*>(plat_low_alloc(sizeof(T) * n));
}

// A model of `n` objects, each with its matrices and one packet in its object table.
struct Built {
  std::vector<uint8_t*> packets;
};
// The model's pos[0] must be set before this call, as it is copied into each object's matrix; y
// and z are not. The returned addresses are in object order, ready for labelling.
Built give_objects(StModel* m, int n, const std::vector<uint8_t>& pk) {
  Built b;
  ObjectSt* objs = low<ObjectSt>(n);
  OmdEntrySt* table = low<OmdEntrySt>(n);
  for (int i = 0; i < n; ++i) {
    auto* mtx = low<float[4][4]>();
    auto* draw = low<float[4][4]>();
    sceVu0UnitMatrix(*mtx);
    (*mtx)[3][0] = m->pos[0];
    sceVu0UnitMatrix(*draw);
    objs[i].mtx = mtx;
    objs[i].draw_mtx = draw;
    // Each object gets its own copy because the silhouette conversion rewrites packets in place.
    uint8_t* p = low<uint8_t>(pk.size());
    std::memcpy(p, pk.data(), pk.size());
    table[i].packet = p;
    table[i].packets = 1;
    b.packets.push_back(p);
  }
  m->objects = objs;
  m->obj_num = uint16_t(n);
  m->obj_table = table;
  m->obj_table_num = uint16_t(n);
  return b;
}

StModel* const kMechArrays[] = {MyRK,  MyRKS, MyRHW, MyRHWS, MyLHW, MyLHWS, MyRBW, MyRBWS, MyLBW,
                                MyLBWS, MyREX, MyREXS, MyLEX, MyLEXS, MySLG, MySLGS, MyEOB, MyEOBS};

// The frame's returns to the screen, noted by their types instead of written.
std::vector<std::string> g_resets;
// Has the signature of the real function but leaves the list pointer where it is, so these returns
// add no words to the decoded list.
void record_reset_screen(uint32_t**, int, int type) { g_resets.push_back(std::to_string(type)); }

class Shadows : public ::testing::Test {
 protected:
  void SetUp() override {
    g_shadowResetScreen = record_reset_screen;
    g_resets.clear();
    DF_ShadowReset();
    for (StModel* a : kMechArrays) {
      // The arrays are appended one after another; TearDown walks them in the same order with a
      // single running index, so both loops must use kMechArrays.
      saved_.insert(saved_.end(), a, a + RK_SLOTS);
      std::memset(static_cast<void*>(a), 0, sizeof(StModel) * RK_SLOTS);
    }
    players_ = NowPlayerNum;
    users_ = NowUserPlayerNum;
    NowPlayerNum = NowUserPlayerNum = 1;
    // One view whose world-to-screen matrix puts world (x, y) at screen (2048 + x, 2048 + y).
    ASSERT_NE(DF_VP_New(1), nullptr);
    float ws[4][4], id[4][4];
    sceVu0UnitMatrix(ws);
    sceVu0UnitMatrix(id);
    // With an identity matrix, only this shift is left: world (0, -5) lands on screen (2048,
    // 2043).
    ws[3][0] = ws[3][1] = 2048;
    DF_VP_SetMatrix(0, ws, id, id);
    // The extra 64 words lie past the size given as DLBufferSize, so a write beyond the list's end
    // can be detected there.
    list_ = low<uint32_t>(kListWords + 64);
    // The list is the display list's half being written.
    saved_half_[0] = DLBuffer[0];
    saved_half_[1] = DLBuffer[1];
    saved_size_ = DLBufferSize;
    // Both halves point to the same buffer, so it does not matter which one is current.
    DLBuffer[0] = DLBuffer[1] = reinterpret_cast<uint8_t*>(list_);
    DLBufferSize = uint32_t(kListWords * 4);
    labels_[gaddr(g_pmpgVu1ShadowMap)] = "ShadowMap";
    labels_[gaddr(g_pmpgVu12f)] = "2f";
    // y points down, so -5 puts the mech five units above the floor at 0.
    mech_ = add_mech(0, 0.0f, -5.0f);
  }
  void TearDown() override {
    size_t k = 0;
    for (StModel* a : kMechArrays)
      for (int i = 0; i < RK_SLOTS; ++i) a[i] = saved_[k++];
    NowPlayerNum = players_;
    NowUserPlayerNum = users_;
    g_rk[0].prov_cpu_no_shadow = g_rk[1].prov_cpu_no_shadow = 0;
    DF_VP_Reset();
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
    DF_ShadowReset();
    // The hook is global, so the real function has to come back for whatever runs next.
    g_shadowResetScreen = DF_MkDL_ResetScreen;
    DLBuffer[0] = saved_half_[0];
    DLBuffer[1] = saved_half_[1];
    DLBufferSize = saved_size_;
  }
  // Mech i at (x, y, 0) standing over a floor at 0, its shadow model with two one-packet objects.
  StModel* add_mech(int i, float x, float y) {
    StModel* m = &MyRK[i];
    m->kind = MODEL_KIND_MECH;
    m->owner = uint16_t(i);
    m->pos[0] = x;
    m->pos[1] = y;
    m->pos[3] = 1;
    m->height = 10;
    // The visible model gets packets without vertices and no labels; the silhouettes come from the
    // shadow model in MyRKS.
    give_objects(m, 2, stripfix::packet({}));
    MyRKS[i].pos[0] = x;
    MyRKS[i].pos[1] = y;
    const Built b = give_objects(&MyRKS[i], 2, stripfix::packet({{}, {}, {}}));
    // The label is mech number, then object number: "sil01" is the second object of mech 0.
    for (size_t k = 0; k < b.packets.size(); ++k) labels_[gaddr(b.packets[k])] = "sil" + std::to_string(i) + std::to_string(k);
    return m;
  }
  std::vector<std::string> run(int view = 0) {
    g_resets.clear();
    uint32_t* c = list_;
    MkDL_RKShadows(&c, view);
    // c has been advanced past the last word written, so the difference is the list's length in
    // bytes.
    used_ = size_t(c - list_) * 4;
    EXPECT_LE(used_, kListWords * 4);
    return decode(list_, c, labels_);
  }
  std::vector<std::string> resets() { return g_resets; }
  static constexpr size_t kListWords = 16384;
  HitWorld world_{16};
  uint32_t* list_ = nullptr;
  size_t used_ = 0;
  std::map<uint32_t, std::string> labels_;
  StModel* mech_ = nullptr;
  std::vector<StModel> saved_;
  int players_ = 0, users_ = 0;
  uint8_t* saved_half_[2] = {};
  uint32_t saved_size_ = 0;
};

TEST_F(Shadows, SilhouetteConversion) {
  stripfix::Vtx marker, plain;
  marker.rgba[3] = 255;
  // Just under the 255 that makes a vertex a marker, so this one must be treated as an ordinary
  // vertex.
  plain.rgba[3] = 254.9f;
  const auto pk = stripfix::packet({marker, plain, plain}, 0x14000200u, 0x7FF);
  StModel m{};
  give_objects(&m, 2, pk);
  // The first object gets a second packet.
  uint8_t* two = low<uint8_t>(2 * pk.size());
  std::memcpy(two, pk.data(), pk.size());
  std::memcpy(two + pk.size(), pk.data(), pk.size());
  // Two packets lie back to back in one block, which tests that the conversion steps by packet
  // size within an object.
  m.obj_table.get()[0].packet = two;
  m.obj_table.get()[0].packets = 2;
  DF_ShadowSilhouette(&m);
  auto word = [](const uint8_t* p, size_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
  };
  auto fl = [](const uint8_t* p, size_t at) {
    float v;
    std::memcpy(&v, p + at, 4);
    return v;
  };
  const uint8_t* third = m.obj_table.get()[1].packet.get();
  for (const uint8_t* p : {static_cast<const uint8_t*>(two), static_cast<const uint8_t*>(two + pk.size()), third}) {
    // The packet was built with all eleven PRIM bits set (0x7FF); only the primitive type in the
    // low three survives.
    EXPECT_EQ(word(p, 132) >> 15 & 0x7FF, 0x7u);  // PRIM bits 3-10 cleared
    EXPECT_EQ(word(p, 132) & 0x7FFF, word(pk.data(), 132) & 0x7FFF);
    // Vertices start at byte 160 and take 64 bytes each, with the position first and the colour at
    // 48. The marker is moved far away to x = 99999 with w = 1, and its colour is zeroed.
    EXPECT_EQ(fl(p, 160), 99999.0f);
    EXPECT_EQ(fl(p, 172), 1.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(fl(p, 160 + 48 + 4 * k), 0.0f);
    for (int v = 1; v < 3; ++v) {
      EXPECT_EQ(fl(p, 160 + 64 * v), 0.0f);  // position kept
      // An ordinary vertex gets full red and blue and an alpha of 128, whatever colour it had.
      EXPECT_EQ(fl(p, 160 + 64 * v + 48), 255.0f);
      EXPECT_EQ(fl(p, 160 + 64 * v + 56), 255.0f);
      EXPECT_EQ(fl(p, 160 + 64 * v + 60), 128.0f);
    }
  }
  EXPECT_EQ(word(two, pk.size() - 4), SHADOW_MSCALF);
  // Only the first packet of an object ends with SHADOW_MSCALF; the one after it closes with a
  // different word. The second object, having a single packet, ends like a first one.
  EXPECT_EQ(word(two, 2 * pk.size() - 4), 0x17000000u);
  EXPECT_EQ(word(third, pk.size() - 4), SHADOW_MSCALF);
}

TEST_F(Shadows, PerViewSequence) {
  const auto ev = run();
  const std::vector<std::string> head = {"FLUSH", "REG 3B 8000008080", "REG 42 42", "REG 47 5000F",
                                         "FLUSH", "CALL ShadowMap",    "FLUSH"};
  ASSERT_GT(ev.size(), head.size() + 3);
  // Seven events open the view and three close it; whatever lies between belongs to the casters,
  // here just one.
  EXPECT_EQ(std::vector<std::string>(ev.begin(), ev.begin() + 7), head);
  EXPECT_EQ(std::vector<std::string>(ev.end() - 3, ev.end()), (std::vector<std::string>{"FLUSH", "CALL 2f", "FLUSH"}));
  // The caster: the off-screen target, the light's matrix, both posed silhouette objects.
  const std::vector<std::string> caster(ev.begin() + 7, ev.end() - 3);
  EXPECT_EQ(caster[0], "FLUSH");
  EXPECT_EQ(caster[1], "REG 3F 0");
  EXPECT_EQ(caster[2], "REG 4C 20401DA");  // FRAME_1: page 0x3B40 / 32, 256 wide, PSMCT16
  EXPECT_EQ(caster[10], "DIRECT");         // the clear
  const std::vector<std::string> rest = {
      "REG 47 30000", "REG 4E 131000000", "UNPACK 000", "UNPACK 004 ref", "CALL sil00", "UNPACK 004 ref",
      "CALL sil01", "UNPACK 000", "UNPACK 00C", "UNPACK 04A", "UNPACK 04C", "UNPACK 01B", "REG 3F 0",
      "REG 06 8000000620213B40", "REG 14 60", "REG 08 5", "REG 47 51001", "REG 42 44", "REG 1A 0", "REG 1B 50"};
  // Events 3 to 9 of the caster are not compared by value, but this count still fixes how many
  // there are.
  ASSERT_EQ(caster.size(), 11 + rest.size());
  EXPECT_EQ(std::vector<std::string>(caster.begin() + 11, caster.end()), rest);
  // A view that casts nothing notes a single 0, so the one caster accounts for two more returns.
  EXPECT_EQ(resets(), (std::vector<std::string>{"1", "0", "0"}));
  EXPECT_EQ(s_range[0], 38.0f);
  EXPECT_EQ(s_range[1], 12.0f);
  EXPECT_EQ(s_range[3], 0.5f / 12.5f);
}

TEST_F(Shadows, StrengthFadesWithHeight) {
  run();
  const float vanish = vanish_ht;
  // The shadow disappears at a height of 17 / tan(35 degrees), about 24.3 units.
  EXPECT_NEAR(vanish, 17.0f / std::tan(35.0f * 3.14159265f / 180.0f), 1e-4);
  struct Case {
    float h;
    int alpha;  // 0: nothing cast
  };
  // Strength falls in a straight line from 78 on the ground to 0 at the vanishing height, so half
  // way gives 39. A mech below the floor (-3) counts as standing on it.
  for (Case k : {Case{0, 78}, Case{-3, 78}, Case{vanish * 0.5f, 39}, Case{vanish, 0}, Case{vanish + 5, 0}}) {
    mech_->pos[1] = -k.h;
    const auto ev = run();
    EXPECT_EQ(int(rgbashadow[3]), k.alpha) << k.h;
    // The mech's two silhouette objects are either both called or both left out.
    EXPECT_EQ(only(ev, "CALL sil").size(), k.alpha ? 2u : 0u) << k.h;
  }
  // Light straight from above: nothing fades.
  DF_SetShadowAngle(45, 0);
  mech_->pos[1] = -1000;
  run();
  // The angle 0 gives no finite vanishing height; -1 marks that, and a mech 1000 units up still
  // casts at full strength.
  EXPECT_EQ(vanish_ht, -1.0f);
  EXPECT_EQ(int(rgbashadow[3]), 78);
}

TEST_F(Shadows, CasterOutsideTheGuardBandLeavesTheTextureAlone) {
  mech_->pos[0] = 6000;  // screen x (2048 + 6000) x 16 is past 0xE000
  const auto ev = run();
  // The caster is rejected before its off-screen target is set, so neither the texture nor its
  // register is touched.
  EXPECT_TRUE(only(ev, "REG 4C").empty());
  EXPECT_TRUE(only(ev, "CALL sil").empty());
  EXPECT_EQ(resets(), std::vector<std::string>{"0"});
}

TEST_F(Shadows, OffOrNoViewWritesNothing) {
  // The pattern reveals a write even if the list pointer were handed back unmoved.
  for (int k = 0; k < 64; ++k) list_[k] = 0xCDCDCDCDu;
  DF_SetShadowOff(1);
  EXPECT_TRUE(run().empty());
  DF_SetShadowOff(0);
  EXPECT_TRUE(run(-1).empty());
  EXPECT_EQ(used_, 0u);
  EXPECT_EQ(list_[0], 0xCDCDCDCDu);
  EXPECT_TRUE(resets().empty());
}

TEST_F(Shadows, GroundBlendBySetting) {
  // Indexed by shadow_alpha. The last setting writes no blend for the ground, leaving the one set
  // at the start of the view.
  const char* want[] = {"REG 42 44", "REG 42 48", "REG 42 42", nullptr};
  for (int a = 0; a < 4; ++a) {
    shadow_alpha = a;
    const auto ev = run();
    auto blends = only(ev, "REG 42");
    ASSERT_FALSE(blends.empty());
    blends.erase(blends.begin());  // the view's own ALPHA_1
    if (want[a]) {
      EXPECT_EQ(blends, std::vector<std::string>{want[a]});
    } else {
      EXPECT_TRUE(blends.empty());
    }
  }
}

TEST_F(Shadows, ComputerMechSkippedByItsFlagAndHiddenMechsCastNothing) {
  NowPlayerNum = 2;
  add_mech(1, 10, -5);
  // The flag counts only for mechs beyond the user count. NowUserPlayerNum is 1 here, so mech 1
  // belongs to the computer and only mech 0's two objects are cast.
  g_rk[1].prov_cpu_no_shadow = 1;
  EXPECT_EQ(only(run(), "CALL sil").size(), 2u);
  g_rk[1].prov_cpu_no_shadow = 0;
  EXPECT_EQ(only(run(), "CALL sil"), (std::vector<std::string>{"CALL sil00", "CALL sil01", "CALL sil10", "CALL sil11"}));
  NowUserPlayerNum = 2;  // a user mech casts whatever its flag byte says
  g_rk[1].prov_cpu_no_shadow = 1;
  EXPECT_EQ(only(run(), "CALL sil").size(), 4u);
  MyRK[0].disp_flags = MODEL_DISP_HIDDEN;
  MyRK[1].disp_flags = MODEL_DISP_ITEM;
  // Either display flag alone is enough to stop a mech from casting.
  EXPECT_TRUE(only(run(), "CALL sil").empty());
}

TEST_F(Shadows, ReceiversComeFromTheCylinderQuery) {
  std::vector<StModel*> pads;
  // The pads cover x from -20 to 20, 30 to 70 and 280 to 320. The query around the mech at 0 picks
  // up the second but not the third.
  for (float x : {0.0f, 50.0f, 300.0f}) {
    mdlfix::Hmd pad;
    hitfix::add_floor(pad, -20, -20, 20, 20, 0);
    Place p;
    p.pos[0] = x;
    pads.push_back(world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(pad), p));
  }
  // The lists and hit boxes are built after all pads are added, since the receivers are found
  // through them.
  world_.alloc_lists();
  DF_HIT_HitInit();
  HitSpcInit();
  HitBoxInit();
  ASSERT_NE(s_pHitBoxHead, nullptr);
  for (size_t i = 0; i < pads.size(); ++i) {
    // The pads become drawable only now; a label per pad shows which of them the query returned.
    const Built b = give_objects(pads[i], 1, stripfix::packet({{}, {}, {}}));
    labels_[gaddr(b.packets[0])] = "pad" + std::to_string(i);
  }
  const auto ev = run();
  EXPECT_EQ(only(ev, "CALL pad"), (std::vector<std::string>{"CALL pad0", "CALL pad1"}));
  // One matrix upload or similar block at 0x10 per receiver, matching the two pads called.
  EXPECT_EQ(only(ev, "UNPACK 010").size(), 2u);
  EXPECT_EQ(resets(), (std::vector<std::string>{"1", "0", "0"}));
  // Without the projection the ground is left alone.
  drawmode = 0;
  const auto flat = run();
  EXPECT_TRUE(only(flat, "CALL pad").empty());
  EXPECT_TRUE(only(flat, "CALL ShadowMap").empty());
  EXPECT_EQ(resets(), std::vector<std::string>{"0"});
}

}  // namespace

namespace {

// The stage's characters (and one shadow model) for one test, put back as they were after it.
struct StageCharacters {
  StageCharacters(StModel* chr, int n, StModel* shadows)
      : chr_(Chr), chrs_(ChrS), num_(STAGE_ModelNum[MODEL_KIND_CHARACTER]), stg_(StgInfo.chrNum) {
    // The old values were taken by the initialisers above, which run before this body replaces the
    // globals. The object must stay alive as long as the shadow code is to see the test's
    // characters.
    Chr = chr;
    ChrS = shadows;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = n;
    StgInfo.chrNum = 1;
  }
  ~StageCharacters() {
    Chr = chr_;
    ChrS = chrs_;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = num_;
    StgInfo.chrNum = stg_;
  }
  StModel* chr_;
  StModel* chrs_;
  int num_, stg_;
};

TEST_F(Shadows, CharactersCastWithTheirOwnersShadowModel) {
  StModel* chr = low<StModel>(2);
  StModel* chrs = low<StModel>(1);
  const StageCharacters stage(chr, 2, chrs);
  // No mechs, so every silhouette call in the list comes from a character.
  NowPlayerNum = 0;
  for (int j = 0; j < 2; ++j) {
    chr[j].kind = MODEL_KIND_CHARACTER;
    chr[j].view_mask = 1;
    chr[j].pos[0] = 10.0f * float(j);
    chr[j].pos[3] = 1;
    give_objects(&chr[j], 1, stripfix::packet({}));
  }
  chr[1].owner = 1;  // no shadow model of its own
  const Built b = give_objects(&chrs[0], 1, stripfix::packet({{}, {}, {}}));
  labels_[gaddr(b.packets[0])] = "chr";
  DF_InitRKShadows();
  EXPECT_EQ(s_chr_shadow_num, 1);
  uint32_t close;
  // With three vertices of 64 bytes, the closing word is at 176 + 192 - 4 = 364. It shows that
  // DF_InitRKShadows converted the character's shadow model too.
  std::memcpy(&close, b.packets[0] + 176 + 3 * 64 - 4, 4);
  EXPECT_EQ(close, SHADOW_MSCALF);
  // Two characters but one call: the second one's owner number points past the single shadow
  // model, so it casts nothing.
  EXPECT_EQ(only(run(), "CALL chr"), std::vector<std::string>{"CALL chr"});
  EXPECT_EQ(s_range[3], 0.5f / 30.0f);
  // The mask holds one bit per view. 2 leaves out view 0, the one being written.
  chr[0].view_mask = 2;
  EXPECT_TRUE(only(run(), "CALL chr").empty());
  DF_InitChrShadows();
  EXPECT_EQ(s_chr_shadow_num, 0);
}

// More casters than the rest of a nearly full half holds: those that fit are written whole, the
// others not at all with one line, the view's closing words still fit, and not a byte lands past
// the end the list keeps for its closing words.
TEST_F(Shadows, CastersThatDoNotFitAreLeftOut) {
  constexpr int kChars = 40;
  StModel* chr = low<StModel>(kChars);
  StModel* chrs = low<StModel>(1);
  const StageCharacters stage(chr, kChars, chrs);
  for (int j = 0; j < kChars; ++j) {
    chr[j].kind = MODEL_KIND_CHARACTER;
    chr[j].view_mask = 1;
    chr[j].pos[0] = float(j);
    chr[j].pos[3] = 1;
    give_objects(&chr[j], 3, stripfix::packet({}));
  }
  const Built b = give_objects(&chrs[0], 3, stripfix::packet({{}, {}, {}}));
  // All characters share this shadow model, and only the first of its three objects is labelled,
  // so each caster yields exactly one "CALL chr".
  labels_[gaddr(b.packets[0])] = "chr";
  DF_InitRKShadows();
  // The frame's own return to the screen, so that every word the shadows write is real.
  g_shadowResetScreen = DF_MkDL_ResetScreen;
  auto* const end = static_cast<const uint32_t*>(mkdl_list_end(list_));
  // The largest room, 1200 quadwords, must still begin inside the buffer.
  ASSERT_GT(end, list_ + 4 * 1200);
  for (int room : {1200, 60, 0}) {
    std::fill(list_, list_ + kListWords + 64, 0x5A5A5A5Au);
    // Room is given in quadwords and counted back from the end, so the list starts with just that
    // much space left.
    uint32_t* const start = const_cast<uint32_t*>(end) - 4 * room;
    uint32_t* c = start;
    LogCapture log;
    DF_ShadowReset();
    // Set after the reset so that the shadow model converted earlier is used again; a pass must
    // not depend on what the one before it left behind.
    s_chr_shadow_num = 1;
    MkDL_RKShadows(&c, 0);
    EXPECT_LE(c, end) << room;
    for (const uint32_t* g = end; g < list_ + kListWords + 64; ++g) ASSERT_EQ(*g, 0x5A5A5A5Au) << room << " " << (g - end);
    const auto ev = decode(start, c, labels_);
    // The fixture's mech casts first.
    const size_t cast = only(ev, "CALL chr").size() + only(ev, "CALL sil00").size();
    if (room == 1200) {
      EXPECT_GT(cast, 0u);
      EXPECT_LT(cast, size_t(kChars));
      EXPECT_EQ(only(ev, "REG 4C 20401DA").size(), cast);  // every caster written is whole
      EXPECT_EQ(only(ev, "CALL 2f").size(), 1u);
      // Many casters are left out, yet the message appears only once.
      EXPECT_EQ(log.starting("shdow: the shadow of model").size(), 1u);
    } else if (room == 60) {
      EXPECT_EQ(cast, 0u);  // the view's own words, no caster
      EXPECT_EQ(only(ev, "CALL ShadowMap").size(), 1u);
      EXPECT_EQ(only(ev, "CALL 2f").size(), 1u);
      EXPECT_EQ(log.starting("shdow: the shadow of model").size(), 1u);
    } else {
      EXPECT_EQ(c, start);  // not even the view's own words
    }
  }
}

TEST_F(Shadows, PreRenderScopes) {
  // A fresh queue starts without open scopes, so the depths below count only what these calls
  // open.
  rq_fresh();
  DF_KickPreReadyShadow();
  EXPECT_EQ(s_draw_rt_scope, 1);
  ASSERT_EQ(yrbo_rq()->tag_depth, 1);
  EXPECT_EQ(yrbo_rq()->tag_scope[0].kind, RQ_TAG_SHADOW);
  EXPECT_EQ(yrbo_rq()->tag_scope[0].detail, SHADOW_TEX_BLOCK);
  EXPECT_EQ(yrbo_rq()->tag_scope[0].group, 9u);
  DF_KickPreReadyShadowEx(0x3B55, 128, 64, nullptr);  // reopens, never nests
  EXPECT_EQ(yrbo_rq()->tag_depth, 1);
  // The scope reports 0x3B40 and not the 0x3B55 that was passed in.
  EXPECT_EQ(yrbo_rq()->tag_scope[0].detail, 0x3B40);
  DF_KickPostReadyShadow();
  EXPECT_EQ(s_draw_rt_scope, 0);
  EXPECT_EQ(yrbo_rq()->tag_depth, 0);
}

}  // namespace
