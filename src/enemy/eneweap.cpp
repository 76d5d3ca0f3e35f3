// Enemy weapons: the shared missile reload, the joint aiming of turrets and arms.
#include "src/enemy/enedamage.h"

void ene_jcon_release(EnemySt* e, StModel*) {
  // Aiming is switched on only by the weapon manager's aim step; without it there is nothing to
  // blend back.
  if (!e->aim_active) return;
  e->aim_active = 0;
  e->aim_ramp = 0;
}
