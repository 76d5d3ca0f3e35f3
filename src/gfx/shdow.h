// Ground shadows of mechs and characters: each caster's silhouette, seen from the light, is drawn
// into a small off-screen texture that is then projected onto the ground models under it.
#pragma once
#include <cstdint>

struct StModel;

// The light and the look of the shadows.
extern float light_elv;         // light angle from the vertical, degrees
extern float light_dir;         // light direction around the vertical, degrees
extern float s_light_dist;      // distance of the light's eye from the caster
extern float shadow_range;      // half size of the light's view for mechs
extern float shadow_range_chr;  // the same for characters
extern float shadow_width;      // radius of the ground search and of the projection
extern float max_alpha;         // strength of a caster standing on the ground
extern float vanish_ht;         // height at which the shadow has faded out (per view)
extern float rgbashadow[4];     // shadow colour; its alpha is set per caster
extern int drawmode;            // 1: projected onto the ground models
extern int drawoff;             // non-zero: no shadows
extern int shadow_alpha;        // ground blend: 0 normal, 1 additive, 2 subtractive
extern float s_range[4];
extern float lightview_matrix[4][4];
extern float lightscreen_matrix[4][4];
extern float shadow_screen_matrix[4][4];
extern float current_ws_matrix[4][4];
// Character shadow models prepared so far.
extern int s_chr_shadow_num;

// The off-screen texture: 256 x 256 PSMCT16, shared with the cockpit's pre-render.
constexpr int SHADOW_TEX_BLOCK = 0x3B40;
constexpr int SHADOW_TEX_SIZE = 256;
// A caster whose screen X or Y (12.4) lies outside this band casts nothing.
constexpr int32_t SHADOW_GUARD_MIN = 0x6000, SHADOW_GUARD_MAX = 0xE000;
constexpr int SHADOW_MAX_RECEIVERS = 128;
constexpr uint32_t SHADOW_MSCALF = 0x15000600;

void DF_InitRKShadows();
void DF_InitChrShadows();
void DF_SetShadowOff(int off);
void DF_SetShadowAngle(float direction, float angle);
// The shadows of one view at the cursor.
void MkDL_RKShadows(uint32_t** cursor, int view);
// A ground model redrawn for the projection.
void DF_MkDL_SMapModel(uint32_t** cursor, StModel* model);
void DF_KickPreReadyShadow();
void DF_KickPreReadyShadowEx(int block, int width, int height, const int32_t* clear);
void DF_KickPostReadyShadow();
// Settings back to their start (tests).
void DF_ShadowReset();
// The return to the screen after each off-screen pass (the frame's own; tests put a recorder).
using ShadowResetScreenFunc = void(uint32_t** cursor, int view, int type);
extern ShadowResetScreenFunc* g_shadowResetScreen;
// Turns one shadow model's packets into silhouette packets.
void DF_ShadowSilhouette(StModel* model);
