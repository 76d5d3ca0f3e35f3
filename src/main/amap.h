// The area map screen: the map of the explored stage models opened with select during a mission
// or test run, and the exploration record kept every sortie frame.
// Its data table is filled at boot from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;

// The initial camera distance by stage number.
constexpr int AMAP_STAGE_CAM_DIST_NUM = 64;
extern float stage_cam_dist__S__src_main_amap[AMAP_STAGE_CAM_DIST_NUM];
// The distance of a stage number outside the table.
constexpr float AMAP_DEFAULT_CAM_DIST = 400.0f;

// Game file 21 (the map's texture pack) and its buffer.
constexpr int AMAP_DATA_FILE = 21;
constexpr uint32_t AMAP_DATA_BYTES = 69632;

// Exploration sets: bytes of the revealed and of the ever-visited set per model array.
constexpr int AMAP_MAP_SET_BYTES = 128, AMAP_OBJ_SET_BYTES = 96, AMAP_DOBJ_SET_BYTES = 48;

// A label on the map (the stage events add them).
struct StAmapString {
  uint8_t text;    // index into AmapString
  uint8_t active;
  uint8_t kind;    // 0 always shown, others with option bit 1
  uint8_t pad03;
  gptr<StModel> model;  // attached model, or null
  uint32_t pad08[2];
  float pos[4];    // an offset from the attached model's position when there is one
};
static_assert(sizeof(StAmapString) == 32);
constexpr int AMAP_STRINGS = 32;
constexpr int AMAP_TEXTS = 20;
extern StAmapString MapAmapString[AMAP_STRINGS];
extern int NowAmapString;
extern const char* const AmapString[AMAP_TEXTS];
extern const uint8_t AmapStrColor[AMAP_TEXTS][4];

extern int AmapSumNum;
extern int AmapRecNum;

// A sprite slot of the screen.
struct amap_spr_tag;
using AmapSprFunc = void (*)(amap_spr_tag*);
struct amap_spr_tag {
  int16_t x, y, w, h;  // for a line: w, h are its end point
  float u, v, du, dv;
  int32_t col[4];
  gptr<void> func;     // AmapSprFunc, null = no update
  uint8_t draw;        // 0 HUD sprite, 1 textured sprite, 2 line
  uint8_t pad29;
  int16_t counter;
  int16_t selector;
  uint8_t blend;       // 0 normal, 1 additive, 2 subtractive
  uint8_t state;
  uint8_t pad34[12];
};
static_assert(sizeof(amap_spr_tag) == 64);
constexpr int AMAP_SPR_SLOTS = 48;
enum : uint8_t { AMAP_DRAW_HUD = 0, AMAP_DRAW_SPRITE = 1, AMAP_DRAW_LINE = 2 };
enum : uint8_t { AMAP_BLEND_NORMAL = 0, AMAP_BLEND_ADD = 1, AMAP_BLEND_SUB = 2 };

// Reads the area map data (game file 21) at the system data step.
void DF_AMAP_ReadData();
// Sortie start: clears the exploration sets and labels, builds the projection, counts the models.
void DF_AMAP_Init();
// Records what the player at `pos` (facing `yaw`) has come near; with `keep`, nothing is forgotten.
void DF_AMAP_SearchModel(const float* pos, float yaw, int keep);
// Runs the screen until select closes it; its result (0).
int DF_AMAP_MainLoop(const float* pos, const float* ang, int option);
// One label with a leader line at a world position.
void DF_AMAP_DrawString(const float* pos, const uint8_t* colour, const char* text);
// Fills slot `slot` with update function `kind` (1-6).
void DF_AMAP_SetSpr(int slot, int kind, int x, int y, int w, int h, float u, float v, float du, float dv,
                    const int32_t* colour, int blend, int draw);
void DF_AMAP_SPR1(amap_spr_tag* s);
void DF_AMAP_SPR2(amap_spr_tag* s);
void DF_AMAP_SPR3(amap_spr_tag* s);
void DF_AMAP_SPR4(amap_spr_tag* s);
void DF_AMAP_SPR5(amap_spr_tag* s);
void DF_AMAP_SPR6(amap_spr_tag* s);

// ---- test access ----
// Whether model `index` of array kind (1 Map, 2 Obj, 8 Dobj) is revealed / ever visited.
bool DF_AMAP_IsRevealed(int kind, int index);
bool DF_AMAP_IsVisited(int kind, int index);
amap_spr_tag* DF_AMAP_GetSpr(int slot);
// The file 21 buffer.
const uint8_t* DF_AMAP_GetData();
// The screen state of the last opening.
struct AmapScreenView {
  float dist, pitch, yaw;
  float target[4];
  int locate;
  int box;
  int guide[2];
};
AmapScreenView DF_AMAP_GetScreen();
// Called at the end of each frame of the screen (null: none).
extern void (*g_amap_frame_hook)(int frame);
