// The cockpit resources of a sortie: the cockpit file (sprite layout, panel textures and interior
// model), the chunked sprite manager it feeds, the cockpit record and the cockpit colour tables.
//
// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;

// By cockpit colour option 0-7: screen colours, panel colours (the HUD colour of the cockpit
// types) and primitive colours of the interior model.
extern int32_t panel_color__S__src_stat_initckpt[8][4];
extern int32_t panel_mcolor__S__src_stat_initckpt[8][4];
extern int32_t screen_color__S__src_stat_initckpt[8][4];

constexpr int SPRMNG_INSTANCES = 16;
constexpr int COCKPIT_FILE_BYTES = 0x2C000;

// Payload record sizes of the sprite layout.
constexpr int SPRMNG_SCENE_BYTES = 16, SPRMNG_OBJECT_BYTES = 32, SPRMNG_PART_BYTES = 16, SPRMNG_SPRITE_BYTES = 48;

struct SprMngInstSt {
  int32_t color[4];
  int16_t x, y;
  int32_t part;
  uint8_t unused[8];
};
static_assert(sizeof(SprMngInstSt) == 32);

enum { SPRMNG_HDR, SPRMNG_SCN, SPRMNG_OBJ, SPRMNG_PRT, SPRMNG_SPR, SPRMNG_PAYLOADS };

struct SprMngSt {
  int32_t master[4];
  gptr<uint8_t> payload[SPRMNG_PAYLOADS];  // "MHDR", "MSCN", "MOBJ", "MPRT", "MSPR"
  int32_t scene;                           // -1 after set-up
  gptr<SprMngInstSt> inst;                 // 16 instances
  int16_t instCount;
  int16_t pad;
  int32_t payloadBytes[SPRMNG_PAYLOADS];   // bytes of each payload, for the bounds
};

struct CkptMngSt {
  gptr<StModel> model;
  uint64_t screenTex0;
  uint8_t linear;
  uint8_t blend;
  uint8_t screenOff;
  uint8_t design;
  uint8_t scene;
  float screenDistance;
  float pos[4];
  float rot[4];
  float scale[4];
  int32_t primColor[4];
};

extern SprMngSt sprmng;
extern CkptMngSt ckpt_mng;
extern gptr<uint8_t> cockpit_tmx;

// Reads the cockpit file (75 when alternative != 0, else 74) and builds sprmng and ckpt_mng;
// returns the interior model, or null (one line) when the file is damaged.
StModel* init_cockpit(int slot, int alternative);
void load_cockpit_tmx(int slot);
int32_t* InitCkpt_GetScreenColor(int32_t* out, int i);
int32_t* InitCkpt_GetPanelColor(int32_t* out, int i);
void change_cockpit_screen_color(int i);

// Walks the layout of `bytes` bytes; 1 when every payload is there and consistent, else 0 with
// one line (the manager then has no scenes).
int SPRMNG_Init(SprMngSt* m, void* layout, uint32_t bytes);
void SPRMNG_OffsetTEX(SprMngSt* m, int blockAdd, int paletteAdd, int blockFrom, int blockTo, int paletteFrom,
                      int paletteTo);
int SPRMNG_SetSceneNo(SprMngSt* m, int scene, int copy);
void SPRMNG_CopyObject(SprMngSt* m, int instance, int scene, int object);
void SPRMNG_SetMasterColor(SprMngSt* m, const int32_t* colour);
StModel* CKPT_Create(CkptMngSt* c, StModel* model);
// Draws every instance of the layout's current scene.
void SPRMNG_Draw(SprMngSt* m);

// ---- the cockpit view ----
// The panel and the interior model of this frame; the first draw of a sortie takes objects of
// scene 1 in place of instances 2-7 as flags allow.
void draw_cockpit(int screenOff, int design, int flags);
// The screen fill, the screen sprite and the interior model.
void CKPT_Draw(CkptMngSt* c);
// Per-object callback of the interior model: the object's HUD list into the screen buffer, then its
// drawing state (the cockpit record is the context).
void set_model_attribute(StModel* model, int object, void* cockpit);

// Scene count of the layout, 0 without one.
int SPRMNG_SceneCount(const SprMngSt* m);

// Everything back to its load state (tests).
void InitCkpt_Reset();
