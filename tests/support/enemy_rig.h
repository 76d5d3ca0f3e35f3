// Fixtures of the stage enemies: records put in place as the set-up would leave them, and the
// enemy data files (type data, logic, joint control) as bytes.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "src/enemy/enemy.h"

namespace enemyfix {

constexpr int POOL = 8;
// n zeroed records (at most POOL) made Enemy and EnemyNum, each with a zeroed type-data record of
// its own and the given model (null models stay null).
EnemySt* install(int n, std::initializer_list<StModel*> models = {});
// Type-data record i of the records install() handed out.
EnemyDataSt& data(int i);
// Enemy, EnemyNum and the tables back to their start.
void clear();

// File images.
using Bytes = std::vector<uint8_t>;
Bytes type_file(const EnemyDataSt& d);
Bytes logic_file(const EnemyLogicSt& l);
// A joint-control file: directory entries {count, offset} then the bytes that follow them; the
// head's size word is the file's length unless size says otherwise.
struct JconTable {
  uint32_t count;
  uint32_t offset;
};
Bytes jcon_file(const std::vector<JconTable>& dir, const std::vector<JConEntrySt>& entries, int64_t size = -1);

}  // namespace enemyfix
