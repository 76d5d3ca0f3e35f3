#include "tests/support/magic_rig.h"

#include <gtest/gtest.h>

#include <cstring>

#include "src/main/game_main.h"
#include "src/main/sysdata.h"

namespace magicfix {

namespace {
// The pool of the tests' own, apart from region 1 so that other pools made there stay whole.
alignas(16) _magic2_st g_pool[MAGIC2_SLOTS];

// After every test the rig's pool is given up, so that a later test's sortie frames do not step
// (or emit into) particles whose definitions and parents belonged to an earlier test.
class PoolEnd : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { pool_end(); }
};
const bool g_listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new PoolEnd);
  return true;
}();
}  // namespace

void pool_end() {
  if (Mag2St.get() != g_pool) return;
  Mag2St = nullptr;
  std::memset(static_cast<void*>(s_Duplicate), 0, sizeof s_Duplicate);
  std::memset(StillLiveID, 0, sizeof StillLiveID);
  duplicate_top = nullptr;
  duplicate_now = nullptr;
  NowFrameMag2Num = 0;
}

void pool_begin(int reduce) {
  Mag2St = g_pool;
  std::memset(MagicBuffer, 0, sizeof MagicBuffer);
  MagicData2 = MagicBuffer;
  Magic2_ResetPool(reduce);
  FRAME = 1;
}

_magic2_data_st& def(int n) {
  return reinterpret_cast<_magic2_data_st*>(MagicBuffer)[n];
}

_magic2_data_st plain(uint16_t life) {
  _magic2_data_st d{};
  d.life = life;
  d.key_period = 1000;  // the age is held at the key period
  for (int a = 0; a < 4; ++a) d.base_scale[a] = 1.0f;
  for (int a = 0; a < 3; ++a) d.scale_key[0][a] = d.scale_key[3][a] = 100;
  for (int c = 0; c < 4; ++c) {
    d.colour[c] = 128;
    d.colour_key[0][c] = d.colour_key[3][c] = 100;
  }
  return d;
}

void frames(int n) {
  for (int i = 0; i < n; ++i) {
    DF_MAGIC2_Proc();
    ++FRAME;
  }
}

std::vector<_magic2_st*> live() {
  std::vector<_magic2_st*> out;
  if (!Mag2St) return out;
  for (int i = 1; i < MAGIC2_SLOTS; ++i)
    if (Mag2St[i].state > 0) out.push_back(&Mag2St[i]);
  return out;
}

std::vector<_magic2_dup_st*> emitters() {
  std::vector<_magic2_dup_st*> out;
  for (_magic2_dup_st* e = duplicate_top.get(); e && out.size() <= MAGIC2_EMITTERS; e = e->next.get())
    out.push_back(e);
  return out;
}

std::vector<_magic2_dup_st*> requests(int n) {
  std::vector<_magic2_dup_st*> out;
  for (_magic2_dup_st* e : emitters())
    if (e->def.get() == &def(n)) out.push_back(e);
  return out;
}

void drop_emitters() {
  for (_magic2_dup_st* e : emitters()) {
    const int id = e->group;
    if (id >= 1 && id <= MAGIC2_GROUPS && StillLiveID[id - 1] > 0) --StillLiveID[id - 1];
    std::memset(static_cast<void*>(e), 0, sizeof *e);
  }
  duplicate_top = nullptr;
  duplicate_now = nullptr;
}

int slot(const _magic2_st* p) { return int(p - Mag2St.get()); }

std::string pattern_file(const std::vector<int>& present) {
  constexpr uint32_t kPattern = 32 + 128 * 64 + 1024;
  std::string f(64, '\0');
  for (int i : present) {
    const uint32_t off = uint32_t(f.size());
    std::memcpy(&f[size_t(4 * i)], &off, 4);
    std::string p(kPattern, '\0');
    const uint32_t image = 128 * 64;
    std::memcpy(&p[4], &image, 4);
    std::memset(&p[32], i + 1, image);
    f += p;
  }
  return f;
}

}  // namespace magicfix
