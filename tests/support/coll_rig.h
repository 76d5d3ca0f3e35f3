// Real collision objects for the opponents' and effects' tests: a small collision scene (one
// wall model of a hit world, mechs and characters standing on y = 0, a fresh collision manager)
// and the standard collision object a projectile registers, so that DF_COLL_Update calls the
// projectile's Hit program as the game does.
#pragma once
#include <cstdint>

#include "src/collision/coll.h"
#include "src/gfx/model.h"
#include "tests/support/hit_world.h"

struct _spell2;

namespace collfix {

// A wall across z = kWallZ from x = -100 to 100, y from -50 to 0, map model 0 (its owner word 0,
// its surface attribute kWallAttr); the hit layer initialised; no mechs and no characters until
// placed; a collision manager in region 1. Leaves the globals it set (Chr, NowPlayerNum, the
// model counts, the hit heads, the manager) as it found them or cleared.
class CollScene {
 public:
  static constexpr float kWallZ = 100.0f;
  static constexpr uint16_t kWallAttr = 6;
  static constexpr int kChrs = 4;
  CollScene();
  ~CollScene();
  CollScene(const CollScene&) = delete;
  CollScene& operator=(const CollScene&) = delete;

  StModel* wall() const { return wall_; }
  // Mech slot i (the mechs counted become i + 1 when more) standing at (x, 0, z).
  StModel* mech(int i, float x, float z, float height = 20, float radius = 5);
  // Character i of the scene's own array (counted likewise) standing at (x, 0, z).
  StModel* chr(int i, float x, float z, float height = 20, float radius = 5);

 private:
  hitfix::HitWorld world_;
  StModel* wall_ = nullptr;
  StModel* saved_chr_ = nullptr;
};

// The standard collision object of a live projectile: DF_COLL_AddList(projectile, its kind's Hit
// program, 1) placed at its position, moving along its direction vector at its speed, with the
// owner's self code (enemy owners kind 3, mech owners kind 4). The id goes into the collision
// object field too; negative when none was granted.
int projectile_object(_spell2* spell);

}  // namespace collfix
