// A fresh menu object pool with the menu drawing behind it, for tests of the compound menu
// objects: optional menu textures (unfiltered 8 x 8 atlases) and a helper that plays objects.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "runtime/boot/hooks.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "tests/support/game_files.h"
#include "tests/support/menu_tex.h"

class MenuCompoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    menufix::fresh_menu_drawing(plain_.data(), kind0_.data(), kind0_.size());
    DF_MFONT_Init();
    DF_MOBJ_Init(pool_.data());
    MenuMng.helpMode = 0;
    MenuMng.language = 0;
    MenuMng.frameCount = 0;
  }
  void TearDown() override {
    if (bundle_) MenuTex_UnRegisterBndTexture(bundle_->data());
    MenuTex_Clear();
    DF_MMM_Init();
    DF_MDRAW_Reset();
    MenuObjTopp = nullptr;
    MenuObjEndp = nullptr;
    MenuMng.helpMode = 0;
    MenuMng.frameCount = 0;
    MStrTable = nullptr;
    hook_unitsprite_skip_multiply = nullptr;
  }
  void register_textures(std::initializer_list<uint16_t> ids) {
    std::vector<PackedEntry> entries;
    for (uint16_t id : ids) entries.push_back({id, menufix::menu_tm2(menufix::MenuTm2{0x13, 8, 8}), ""});
    bundle_ = std::make_unique<menufix::LowCopy>(packed_file(entries));
    ASSERT_EQ(MenuTex_RegisterBndTexture(bundle_->data(), bundle_->size()), 1);
  }
  // One pool pass (deletions freed, every live object played), as the menu frame runs it.
  static void pass(int times = 1) {
    for (int i = 0; i < times; ++i) DF_MOBJ_Play();
  }
  static int slot_of(const stMobj* o) { return int(o - MenuObjTopp.get()); }

 private:
  // Low memory: the pool and the buffers are handed to game code as 32-bit addresses.
  struct LowBlock {
    explicit LowBlock(size_t n) : copy(std::string(n, '\0')) {}
    uint8_t* data() { return copy.data(); }
    size_t size() const { return copy.size(); }
    menufix::LowCopy copy;
  };
  LowBlock pool_{sizeof(stMobj) * MOBJ_SLOTS};
  LowBlock kind0_{256 * 1024};
  LowBlock plain_{2 * MDRAW_BUFF_BYTES};
  std::unique_ptr<menufix::LowCopy> bundle_;
};
