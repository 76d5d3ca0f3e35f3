// The programs of the projectile kinds, by kind (rows of s_SpellFunc).
#pragma once
#include <cstdint>

struct _spell2;

void __spell_InitProg01(_spell2* s);
void __spell_InitProg02(_spell2* s);
void __spell_InitProg03(_spell2* s);
void __spell_InitProg04(_spell2* s);
void __spell_InitProg07(_spell2* s);
void __spell_InitProg08(_spell2* s);
void __spell_InitProg09(_spell2* s);
void __spell_InitProg10(_spell2* s);
void __spell_InitProg11(_spell2* s);
void __spell_InitProg15(_spell2* s);
void __spell_InitProg16(_spell2* s);
void __spell_InitProg17(_spell2* s);
void __spell_InitProg18(_spell2* s);
void __spell_InitProg23(_spell2* s);
void __spell_InitProg24(_spell2* s);
void __spell_MainProg01(_spell2* s);
void __spell_MainProg02(_spell2* s);
void __spell_MainProg04(_spell2* s);
void __spell_MainProg05(_spell2* s);
void __spell_MainProg07(_spell2* s);
void __spell_MainProg08(_spell2* s);
void __spell_MainProg09(_spell2* s);
void __spell_MainProg10(_spell2* s);
void __spell_MainProg11(_spell2* s);
void __spell_MainProg15(_spell2* s);
void __spell_MainProg16(_spell2* s);
void __spell_MainProg17(_spell2* s);
void __spell_MainProg18(_spell2* s);
void __spell_MainProg23(_spell2* s);
void __spell_MainProg26(_spell2* s);
void __spell_MainProg28(_spell2* s);
int __spell_HitProg01(_spell2* s, void* touched, uint32_t code);
int __spell_HitProg02(_spell2* s, void* touched, uint32_t code);
int __spell_HitProg10(_spell2* s, void* touched, uint32_t code);
int __spell_HitProg16(_spell2* s, void* touched, uint32_t code);
int __spell_HitProg19(_spell2* s, void* touched, uint32_t code);
int __spell_HitProg21(_spell2* s, void* touched, uint32_t code);
int __spell_HitProg22(_spell2* s, void* touched, uint32_t code);
int __spell_HitProg24(_spell2* s, void* touched, uint32_t code);
void __spell_KillProg01(_spell2* s);
void __spell_KillProg02(_spell2* s);
void __spell_KillProg03(_spell2* s);
void __spell_KillProg04(_spell2* s);
void __spell_KillProg07(_spell2* s);
void __spell_KillProg15(_spell2* s);
void __spell_KillProg17(_spell2* s);
void __spell_KillProg18(_spell2* s);
void __spell_KillProg23(_spell2* s);

// The shared Init of the straight shots (kinds 2, 3, 27): the body effect's mode follows the kind.
void __spell_InitProg02_and_03(_spell2* s);
// Sortie start of the shooting kinds' programs: their refusal line may be printed again.
void __spell_Kind1Init();

// The console's floats have no infinity: a product or sum past the largest float stays at it
// (with its sign). Finite values pass unchanged.
float spell_sat(float x);
// |v| over x, y and z with the console's saturating squares and sums, so that a far point still
// has a finite length (the same value as the plain sum wherever nothing overflows).
float spell_len3(const float* v);

// The drones' six stations around their target (unit directions, one every 60 degrees).
constexpr int SPELL_DRONE_STATIONS = 6;
extern const float offset[SPELL_DRONE_STATIONS][4];
