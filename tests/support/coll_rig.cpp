#include "tests/support/coll_rig.h"

#include <cstdlib>

#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkloader.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"

namespace collfix {

namespace {
// The characters live in low memory, as the stage's do: Chr is a game pointer.
alignas(16) StModel g_chrs[CollScene::kChrs];

// The projectiles' callback: the Hit program of the projectile's kind, called with the code as the
// programs take it (the collision layer's callback type differs only in the code's signedness).
int hit_program(void* user, void* what, int32_t code) {
  auto* s = static_cast<_spell2*>(user);
  return s_SpellFunc[s->def->kind & (SPELL_KINDS - 1)].hit(s, what, uint32_t(code));
}

void stand(StModel& m, float x, float z, float height, float radius) {
  m.pos[0] = x, m.pos[1] = 0, m.pos[2] = z, m.pos[3] = 1;
  m.height = height;
  m.radius = radius;
}
}  // namespace

CollScene::CollScene() {
  mdlfix::Hmd h;
  hitfix::add_strip(h, {{-100, -50, kWallZ}, {-100, 0, kWallZ}, {100, -50, kWallZ}, {100, 0, kWallZ}},
                    hitfix::Surface::Wall, kWallAttr);
  wall_ = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  world_.alloc_lists();
  DF_HIT_HitInit();
  HitSpcInit();
  HitBoxInit();
  for (StModel& m : MyRK) m = StModel{};
  for (StModel& m : g_chrs) m = StModel{};
  saved_chr_ = Chr;
  Chr = g_chrs;
  NowPlayerNum = 0;
  STAGE_ModelNum[MODEL_KIND_MAP] = 1;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
  if (!DF_COLL_Create()) std::abort();
}

CollScene::~CollScene() {
  DF_COLL_Reset();
  s_pHitBoxHead = nullptr;
  s_pHitBoxUpdateList = nullptr;
  Chr = saved_chr_;
  NowPlayerNum = 0;
  STAGE_ModelNum[MODEL_KIND_MAP] = 0;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
}

StModel* CollScene::mech(int i, float x, float z, float height, float radius) {
  stand(MyRK[i], x, z, height, radius);
  if (NowPlayerNum < i + 1) NowPlayerNum = i + 1;
  return &MyRK[i];
}

StModel* CollScene::chr(int i, float x, float z, float height, float radius) {
  stand(g_chrs[i], x, z, height, radius);
  if (STAGE_ModelNum[MODEL_KIND_CHARACTER] < i + 1) STAGE_ModelNum[MODEL_KIND_CHARACTER] = i + 1;
  return &g_chrs[i];
}

int projectile_object(_spell2* s) {
  const int id = DF_COLL_AddList(s, hit_program, 1);
  s->coll = int16_t(id < 0 ? -1 : id);
  if (id < 0) return id;
  DF_COLL_SetPos(id, s->pos);
  DF_COLL_SetVel(id, s->dir, s->speed);
  const int type = s->owner & 3, index = (s->owner >> 2) & 0x3FF;
  if (type == 1) DF_COLL_SetSelf(id, COLL_OWNER_CHR, index);
  if (type == 2) DF_COLL_SetSelf(id, COLL_OWNER_MECH, index);
  return id;
}

}  // namespace collfix
