// A mech's visual effects once a frame: boost flames with their shake, loop sound and light, foot
// dust and splashes through the map magic table, skid sparks, ground effects under hovering and
// boosting parts, extension flames and shields, blade and shield glows, status overlays and the
// smoke of badly damaged carried parts.
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"

// The mech's visual-effect block (one per mech in its instance memory).
struct RkSfxSt {
  int32_t shake;          // screen-shake number
  int16_t shield_flash;
  int16_t landing;
  uint8_t body_flames;    // booster flames in effect slots 2 .. body_flames + 1
  uint8_t main_flames;    // 2 with a booster part (slots 0 and 1), 0 without
  uint8_t lower_flames;   // effect slots 6 and 7
  uint8_t feet_known;     // bit f: foot_prev[f] holds last frame's position of foot f
  uint16_t smoke[5];      // frame counters of the damage smoke, by RKSFX_SMOKE_* part
  uint16_t pad;
  float foot_prev[2][4];  // where feet 0 and 1 were the frame before (skid sparks)
};
static_assert(sizeof(RkSfxSt) <= RK_SFX_BYTES);

inline RkSfxSt* RkCtrl_GetSfxHead(RkPlayerSt* mech) { return static_cast<RkSfxSt*>(RkCtrl_GetSfx(mech)); }

// Effect request bits read here.
constexpr uint32_t RKSFX_MAIN_BOOST = 0x1,
                   RKSFX_BOOSTER = 0x2,
                   RKSFX_SKID = 0x4,
                   RKSFX_BLADE = 0x8,
                   RKSFX_BLADE2 = 0x10,
                   RKSFX_FLAME_BLADES = 0x20,
                   RKSFX_EXT_BUSY = 0x40,
                   RKSFX_FOOT0 = 0x80,
                   RKSFX_FOOT1 = 0x100,
                   RKSFX_LANDING = 0x200,
                   RKSFX_WATER_IN = 0x400,
                   RKSFX_SHIELD_HIT = 0x800,
                   RKSFX_STEP3 = 0x1000,
                   RKSFX_STEP4 = 0x2000,
                   RKSFX_BOOSTER_GROUND = 0x4000,
                   RKSFX_DAMAGE = 0x10000;

// Carried parts that smoke, in the order they are looked at.
enum : int { RKSFX_SMOKE_RHAND, RKSFX_SMOKE_LHAND, RKSFX_SMOKE_RBACK, RKSFX_SMOKE_LBACK, RKSFX_SMOKE_EXT, RKSFX_SMOKE_PARTS };

// The map magic table: effect numbers of the ground effects by map magic index.
constexpr int RKSFX_MAGIC_ENTRIES = 18;
extern int16_t s_MapMagicTable[RKSFX_MAGIC_ENTRIES];
extern const int16_t s_MapMagicTableDefault[RKSFX_MAGIC_ENTRIES];

// The screen shake of the main flames: forward offset factor and strength.
struct RkShakeParamSt {
  float forward;
  float strength;
};
extern const RkShakeParamSt RK_ShakeParam;

// Where the effects' sound and level values sit in the mech sound tables (game data).
constexpr int RKSFX_SE_BOOST_VOLUME = 25, RKSFX_SE_BOOST_DISTANCE = 37;  // sound 2, the main boost
constexpr int RKSFX_SE_WATER_VOLUME = 29, RKSFX_SE_WATER_DISTANCE = 41;  // sound 3015, water entry
constexpr int RKSFX_SE_LOOP_VOLUME = 30, RKSFX_SE_LOOP_DISTANCE = 42;    // loop channel 1
constexpr int RKSFX_SE_LOOP_PITCH_LOW = 50, RKSFX_SE_LOOP_PITCH_HIGH = 51;
constexpr int RKSFX_TEMP_LOOP_MIN = 7;                                    // RK_TempParam
constexpr int RKSFX_TEMPI_FLASH_SPLIT = 0, RKSFX_TEMPI_FLASH = 1;          // RK_TempParam_I
constexpr int RKSFX_SOUND_BOOST = 2, RKSFX_SOUND_WATER = 3015, RKSFX_LOOP_CHANNEL = 1;

// Effect and projectile numbers.
constexpr int RKSFX_MAGIC_SPARK = 380, RKSFX_MAGIC_SMOKE = 369;
constexpr int RKSFX_SPELL_DRAIN = 256, RKSFX_SPELL_DAMAGE = 257, RKSFX_SPELL_FLARE = 258, RKSFX_SPELL_JAM = 259;
// Frames between two landing dusts while the landing request stays.
constexpr int16_t RKSFX_LANDING_FRAMES = 30;

// The per-frame step: the mech, its effect requests of this frame and of the previous one.
void rksfx_Control(RkPlayerSt* mech, uint32_t flags, uint32_t prev);
// Copies the default table into s_MapMagicTable.
void rksfx_InitMapMagicTable();
// Sets entry index (0-17; other indexes are ignored).
void rksfx_ChangeMagicTable(int index, int effect);

// The pieces of the step that tests reach on their own.
// The effect of a foot (0-3) of the given kind (a row of the ground's map attribute record).
void rk_draw_footsfx(RkPlayerSt* mech, int foot, int kind);
// Skid sparks of one foot (0 or 1).
void rk_draw_footspark(RkPlayerSt* mech, int foot);
// Ground effects under the first count points.
void rk_draw_hover_mapsfx(RkPlayerSt* mech, const float (*points)[4], int count);
// How far above the ground the ground effects reach.
float rksfx_Reach(const RkPlayerSt* mech);
