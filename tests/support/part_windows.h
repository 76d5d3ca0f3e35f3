// Fixture of the assembly screen's part windows: a menu object pool, help lists, a string table
// whose texts are "s<id>", and part records in low memory built with mechfix::Record.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/menu/mhelp.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mstr.h"
#include "tests/support/menu_compound.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_mech_parts.h"
#include "tests/support/menu_tex.h"

class PartWindowTest : public MenuCompoundTest {
 protected:
  void SetUp() override {
    MenuCompoundTest::SetUp();
    DF_MHELP_Init(help_area_.data());
    DF_MHELP_Reset();
    std::vector<menufix::StrEntry> entries;
    for (uint32_t id : {100050u, 100056u, 101200u, 101453u, 101454u, 101455u, 101456u, 101457u, 101458u,
                        101459u, 101460u, 101461u, 101462u, 101463u, 101464u, 101465u, 101466u, 101479u,
                        101480u, 101481u, 101482u, 101483u, 101484u})
      entries.push_back({id, "s" + std::to_string(id), "", "", ""});
    strings_ = menufix::installed_string_table(entries);
  }
  void TearDown() override {
    MStrTable = nullptr;
    HelpMng.lists = nullptr;
    HelpMng.params = nullptr;
    MenuCompoundTest::TearDown();
  }
  // A record kept in low memory for the test's lifetime (windows hold 32-bit pointers to it).
  const uint8_t* rec(const mechfix::Record& r) {
    records_.push_back(std::make_unique<menufix::LowCopy>(r.bytes()));
    return records_.back()->data();
  }
  static int used_help_params() {
    int n = 0;
    for (int i = 0; i < MHELP_PARAMS; ++i) n += HelpMng.params.get()[i].used;
    return n;
  }
  static std::string text_of(const stMobj* o) {
    if (!o || (o->kind != MOBJ_STRING && o->kind != MOBJ_STRING2)) return "";
    const stMobjString* s = const_cast<stMobj*>(o)->as<stMobjString>();
    return s->text ? std::string(s->text.get()) : std::string();
  }
  // The colour an object was made in (a fade only changes its alpha on the way).
  static uint32_t colour_of(const stMobj* o) {
    stMobj* m = const_cast<stMobj*>(o);
    return o->kind == MOBJ_NUMBER ? m->as<stMobjNumber>()->baseColour : m->as<stMobjString>()->baseColour;
  }
  static int label_id(const stMobj* item) {
    if (!item) return 0;
    const stMobj* l = const_cast<stMobj*>(item)->as<stMobjItem>()->label;
    return l ? const_cast<stMobj*>(l)->as<stMobjString>()->id : 0;
  }
  static std::string s(int id) { return "s" + std::to_string(id); }

 private:
  struct Area {
    Area() : copy(std::string(MHELP_AREA + 64, '\0')) {}
    uint8_t* data() { return copy.data(); }
    menufix::LowCopy copy;
  };
  Area help_area_;
  std::unique_ptr<menufix::LowCopy> strings_;
  std::vector<std::unique_ptr<menufix::LowCopy>> records_;
};
