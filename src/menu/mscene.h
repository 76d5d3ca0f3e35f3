// Scenes: class-style objects one of which a scene manager keeps current, forwarding update,
// draw, packet and commands to it; a wrapper runs a plain screen object as a scene; the top menu
// is a scene manager that runs its screens one after another.
#pragma once
#include <cstddef>
#include <cstdint>

#include "src/menu/mobjclass.h"

struct StMScene {
  MObjHead h;
  int16_t sceneId;
  uint16_t pad;
  gptr<stMobj> parent;  // the manager that holds it as current
};
static_assert(sizeof(StMScene) == 28);

struct StMSceneMng {
  StMScene scene;
  gptr<stMobj> current;
  gptr<stMobj> next;
};
static_assert(sizeof(StMSceneMng) == 36);

struct StMobjWrapScene {
  StMScene scene;
  gptr<stMobj> wrapped;
  gptr<MobjFunc> play, draw, packet;  // moved out of the wrapped object
};
static_assert(sizeof(StMobjWrapScene) == 44);
// The sandbox evaluator's scene() reads the wrapped object and its play function here.
static_assert(offsetof(StMobjWrapScene, wrapped) == 28 && offsetof(StMobjWrapScene, play) == 32);

struct StTopSceneMng {
  StMSceneMng mng;
  gptr<stMobj> wrapper;  // of the current top screen
  int32_t mode;           // 0 record tabs kind 2, 1 record tabs kind 3, 2 top page, 3+ finished
  int32_t topType;
};
static_assert(sizeof(StTopSceneMng) == 48);

extern MObjClassInfo StMScene_s_ClassInfo;
extern MObjClassInfo StMSceneMng_s_ClassInfo;
extern MObjClassInfo StMobjWrapScene_s_ClassInfo;
extern MObjClassInfo StTopSceneMng_s_ClassInfo;
extern const MObjMsgMap StMScene_s_messageMap;
extern const MObjMsgMap StMSceneMng_s_messageMap;
extern const MObjMsgMap StTopSceneMng_s_messageMap;

// ---- scenes ----
void StMScene_InitClassInfo(MObjClassInfo* info);
const MObjMsgMap* StMScene_GetMsgMap(stMobj* obj);
void __MScene_play(stMobj* obj);
void __MScene_draw(stMobj* obj);
void __MScene_pkt(stMobj* obj);
void __MScene_Update(stMobj* obj, float seconds);
void __MScene_Draw(stMobj* obj, int arg);
void __MScene_MakePacket(stMobj* obj, int arg);
void __MScene_OnAttach(stMobj* obj);
void __MScene_OnDetach(stMobj* obj);
// Nothing for a null or finished scene.
void MScene_Update(stMobj* scene, float seconds);
void MScene_Draw(stMobj* scene, int arg);
void MScene_MakePacket(stMobj* scene, int arg);
// Finishes the scene and sends the scene-exit message up its managers until one answers; 1 then.
int MScene_NotifyExit(stMobj* scene, int id);

// ---- scene managers ----
void StMSceneMng_InitClassInfo(MObjClassInfo* info);
const MObjMsgMap* StMSceneMng_GetMsgMap(stMobj* obj);
stMobj* MSceneMng_New(int sceneId, stMobj* parent, MObjClassInfo* info);
void MSceneMng_SetNextScene(stMobj* manager, stMobj* scene);
void MSceneMng_Update(stMobj* manager, float seconds);
void MSceneMng_Draw(stMobj* manager, int arg);
void MSceneMng_MakePacket(stMobj* manager, int arg);
int MSceneMng_OnCmdMsg(stMobj* manager, int id, int code, void* extra);
void MSceneMng_Detach(stMobj* manager, stMobj* scene);

// ---- the wrapper of a plain screen ----
void StMobjWrapScene_InitClassInfo(MObjClassInfo* info);
stMobj* MobjWrapScene_New(int sceneId, stMobj* screen, stMobj* parent);
void __StMobjWrapScene_dtor(stMobj* obj);
void __StMobjWrapScene_Update(stMobj* obj, float seconds);
void __StMobjWrapScene_Draw(stMobj* obj, int arg);
void __StMobjWrapScene_MakePacket(stMobj* obj, int arg);

// ---- the top menu ----
void StTopSceneMng_InitClassInfo(MObjClassInfo* info);
const MObjMsgMap* StTopSceneMng_GetMsgMap(stMobj* obj);
// Builds the top menu of type 0-6; null when the pool is full.
stMobj* DF_MTOP_NewSystem(int type);
void __StTopSceneMng_play(stMobj* obj);
void __StTopSceneMng_draw(stMobj* obj);
void __StTopSceneMng_pkt(stMobj* obj);
void __StTopSceneMng_OnQuitScene(stMobj* obj, int id);

// ---- the screens and shared units the top menu builds (built with their screens) ----
stMobj* MGenTab_NewSystem(stMobj* parent, int kind, int label);
stMobj* MTopRT_NewSystem(stMobj* parent, int page);
void MUnitMng_Init(stMobj* manager);
void MUnitMng_Cleanup();
