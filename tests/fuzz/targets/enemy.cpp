// The enemy data files as the stage-event set-up takes them: two placed characters naming type
// data ids from their placement bytes (the first id's type-data file and the logic file its record
// names are the input's, the second id may have none), set up over a floor with the records
// shared by id, then a few fight-loop frames and every accessor of the records. Types whose
// procedures are not yet in this program are passed over and the ring-out flag is cleared
// (reaching either ends the program).
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/enemy/edata.h"
#include "src/enemy/enemy.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hit_world.h"

namespace {
constexpr int kEnemies = 2;
alignas(16) StModel g_chr[kEnemies];
alignas(16) ArraySt g_place[kEnemies];

// The type a type-data file gives (0 when too short to say).
int type_of(const std::string& file) {
  EnemyDataSt d{};
  std::memcpy(&d, file.data(), file.size() < sizeof d ? file.size() : sizeof d);
  return d.type < ENE_TYPES ? d.type : 0;
}
}  // namespace

FUZZ_TARGET(enemy) {
  FuzzBytes in{data, size};
  std::string type = in.section();
  const std::string logic = in.section();
  uint8_t bytes[kEnemies][5];
  for (auto& e : bytes)
    for (uint8_t& b : e) b = in.u8();
  const uint8_t difficulty = in.u8();
  if (DF_ProcTab[type_of(type)].init || DF_ProcTab[type_of(type)].dying) return 0;
  // The ring-out test is not yet in this program either.
  constexpr size_t kFlags = offsetof(EnemyDataSt, flags);
  if (type.size() > kFlags + 1) type[kFlags + 1] = char(uint8_t(type[kFlags + 1]) & ~(EDATA_F_RINGOUT >> 8));
  EnemyDataSt d{};
  std::memcpy(&d, type.data(), type.size() < sizeof d ? type.size() : sizeof d);
  if (!fuzz_disc_files({{EDATA_TYPE_FILE + bytes[0][0], type}, {EDATA_LOGIC_FILE + d.logic_id, logic}})) return 0;

  Enemy_Reset();
  Info_Reset();
  Memm_InitGeneralBuffer();  // the read buffer; the world's end takes it away again
  s_sortie = StSortie{};
  s_sortie.difficulty = difficulty;
  g_sortie.ctrl = &s_sortie.ctrl;
  {
    hitfix::HitWorld world;
    hitfix::add_flat_floor(world);
    for (int i = 0; i < kEnemies; ++i) {
      g_chr[i] = StModel{};
      g_place[i] = ArraySt{};
      g_chr[i].kind = MODEL_KIND_CHARACTER;
      g_chr[i].placement = &g_place[i];
      for (int a = 0; a < 3; ++a) g_place[i].scale[a] = 1.0f;
      g_place[i].pos[0] = float(10 * i);
      g_place[i].pos[1] = -20.0f;
      auto* p = reinterpret_cast<uint8_t*>(&g_place[i]);
      std::memcpy(p + ARRAY_CHR_DATA_ID, bytes[i], sizeof bytes[i]);
    }
    Chr = g_chr;
    StgInfo.nChr = kEnemies;
    if (Info_CreateData(INFO_ENEMY, kEnemies) == 1 && Info_CreateData(INFO_MISSION, 1) == 1) {
      ENEMY_New(kEnemies);
      if (Enemy) {
        ENEMY_AllEnemyInit(kEnemies, Enemy, g_chr);
        for (int f = 0; f < 3; ++f) {
          FRAME = f;
          DF_FIGHT_FightProc();
          DF_FIGHT_UpdateAllEnemyMatrix();
        }
        for (int i = -1; i <= kEnemies; ++i) {
          EnemySt* e = DFene_GetEnemy(i);
          if (!e) continue;
          (void)DFene_LogicState(e);
          for (int p = -1; p <= ENE_VTX_NUM; ++p) (void)DFene_GetOBJCMAT(i, p);
        }
      }
    }
    Chr = nullptr;
    StgInfo.nChr = 0;
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
  }
  Enemy_Reset();
  Info_Reset();
  g_sortie.ctrl = nullptr;
  FRAME = 0;
  return 0;
}
