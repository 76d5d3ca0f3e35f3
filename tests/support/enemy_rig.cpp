/*
 * Keeps one static pool of enemy records and type data that install() wipes and hands to the
 * game's globals, so each call overwrites what an earlier one set up; the file builders don't
 * touch the pool and only copy structs into byte images.
 */
#include "tests/support/enemy_rig.h"

#include <cstring>


namespace enemyfix {
namespace {
alignas(16) EnemySt g_pool[POOL];
alignas(16) EnemyDataSt g_data[POOL];
}  // namespace

EnemySt* install(int n, std::initializer_list<StModel*> models) {
  Enemy_Reset();
  std::memset(static_cast<void*>(g_pool), 0, sizeof g_pool);
  std::memset(static_cast<void*>(g_data), 0, sizeof g_data);
  auto it = models.begin();
  for (int i = 0; i < n && i < POOL; ++i) {
    g_pool[i].index = uint8_t(i);
    g_pool[i].data = &g_data[i];
    g_pool[i].enabled = 1;
    // With n = 3 and one model given, records 1 and 2 keep the null left by the memset.
    if (it != models.end()) g_pool[i].model = *it++;
  }
  ENEMY_New(0);
  Enemy = g_pool;
  EnemyNum = n;
  return g_pool;
}

EnemyDataSt& data(int i) { return g_data[i]; }

void clear() { Enemy_Reset(); }

Bytes type_file(const EnemyDataSt& d) {
  Bytes b(sizeof d);
  std::memcpy(b.data(), &d, sizeof d);
  return b;
}
Bytes logic_file(const EnemyLogicSt& l) {
  Bytes b(sizeof l);
  std::memcpy(b.data(), &l, sizeof l);
  return b;
}
Bytes jcon_file(const std::vector<JconTable>& dir, const std::vector<JConEntrySt>& entries, int64_t size) {
  Bytes b(16 + 8 * dir.size() + sizeof(JConEntrySt) * entries.size());
  const uint32_t tables = uint32_t(dir.size());
  // A size of 0 or more is written as given, so the head can disagree with the real length.
  const uint32_t total = size < 0 ? uint32_t(b.size()) : uint32_t(size);
  std::memcpy(&b[0], &total, 4);
  std::memcpy(&b[4], &tables, 4);
  for (size_t i = 0; i < dir.size(); ++i) std::memcpy(&b[16 + 8 * i], &dir[i], 8);
  if (!entries.empty()) std::memcpy(&b[16 + 8 * dir.size()], entries.data(), sizeof(JConEntrySt) * entries.size());
  return b;
}

}  // namespace enemyfix
