// The stage world's frame: per-stage services set up at sortie start and run every frame, and the
// destruction of stage models whose AP has run out.
#pragma once
#include <array>
#include <cstdint>

struct StModel;

constexpr int STAGE_PROC_SLOTS = 256;
using StageProc = void();
using StageProcTable = std::array<StageProc*, STAGE_PROC_SLOTS>;
extern const StageProcTable g_StageEventInitFunc;
extern const StageProcTable g_StageEventFunc;
extern const StageProcTable DF_StageEventAfter;

extern StModel** s_pSpriteModel;
extern int32_t s_SpriteModelNum;
extern StModel** s_pDestModel;
extern int32_t s_DestModelNum;
extern StModel** s_pAfterDestModel;
extern int32_t s_AfterDestModelNum;
extern int32_t IsAllEnemyDead;
extern uint8_t s_EvEcm[16];

void DF_StageEventInit_xxx();
void DF_StageEvent_xxx();
void DF_StageEventAfter_xxx();

void Event_SgnlCtrl(signed char on);
void Event_MdlDestroyCnt(StModel* model);
int DF_DecideDestroyCountUpID(StModel* model);
void EventJob_SetQuickStart();
void __event_OneModelDestroy(StModel* model);

// The services the stage frame sets up and runs that are not built here.
void DF_RTRC_Init(uint8_t* soundRecords);
void Rope_Init();
void Rope_CtrlProc();
void InitAllGimk();
void ExecGimk();
void DOOR_Create();
void DOOR_DoorProc();
void DF_LIT_Init(void* data);
void DF_LIT_Proc();
void Cond_Init();
void Cond_Proc();
void DF_EventSnd_Init();
void DF_EventSnd_Proc();
int DF_OHVC_Init(void* data);
int DF_MPVC_Init(void* data, void* markers);
void DF_ScrMessage_Init();
void InitThunder();
void EffectThunderLight(void* lights);
