// The lock sight: markers on the tracked targets, the missile cursor, the lock-window frame and
// the range ticks, drawn over the 3D picture in GS screen units (1/16 pixel).
#pragma once
#include <cstdint>

#include "src/stat/lkdat.h"

struct StWeaponLockManage;

// The lock sight of mech m (0-3) through the view matrix V.
void DF_draw_lock_sight(int m, float V[4][4]);
// The markers of the manager's first n slots (the 12 lock slots, then the extra slot).
void draw_wep_lock(StWeaponLockManage* L, int m, int n, float V[4][4]);
// The animated sprite set of family f of sight type a at screen point (x, y).
void DF_SIGHT_DrawSight(int x, int y, int a, int f, int elapsed, int length, int state);
// The reload bar: length pixels from (x, y) (negative: leftwards); colour null is grey.
void DF_SIGHT_SpriteDraw(int x, int y, int length, const int32_t* colour);
// A number in the sight digits at (x, y), 128 units per character.
void draw_numb_fnt(int x, int y, const char* format, int value, const int32_t* colour);

// One sight sprite packet placed at (x, y) in colour (null: the record's own).
void lksight_sprite(const SightSprSt& record, int x, int y, const int32_t* colour);

// The digit sprite and the colours of the lock window.
extern SightSprSt numb_spr;
extern const int32_t col_tab[3][4];
