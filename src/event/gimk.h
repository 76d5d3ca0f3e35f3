// Gimmicks: stage models with behaviour. One record per placed gimmick, a table of kind
// initialisers by type, a pool of execution nodes that runs the kinds' per-frame procedures in an
// early and a late pass, the model message procedure through which the game talks to a gimmick,
// the pad event, and the helpers the kinds share.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;
struct ObjectSt;
struct ArraySt;

constexpr int GIMK_DATA_BYTES = 48;
constexpr int GIMK_INIT_SLOTS = 128;
constexpr int GIMK_POOL_NODES = 256;
constexpr int GIMK_POOL_BYTES = 4096;

// Gimmick states.
constexpr uint8_t GIMK_RUN = 0, GIMK_PAUSE = 1, GIMK_END = 2;
// Record flags: bit 0 set off by a neighbour's destruction, bit 1 reacts to a mech standing on it.
constexpr uint8_t GIMK_FLAG_CHAIN = 1u << 0, GIMK_FLAG_STAND = 1u << 1;
// Node flags: bit 0 runs in the late pass, bit 7 released at the next walk.
constexpr uint8_t GIMK_EXEC_LATE = 1u << 0, GIMK_EXEC_RELEASE = 1u << 7;

// Model flag-word bits the gimmicks read and write (StModel::disp_flags).
constexpr uint16_t GIMK_MDL_HIDDEN = 1u << 0, GIMK_MDL_NO_HIT = 1u << 1, GIMK_MDL_DESTROYED = 1u << 2,
                   GIMK_MDL_BREAKING = 1u << 4;

struct GimkSt {
  uint8_t type;
  uint8_t state;
  uint8_t flags;
  uint8_t free;                 // bytes left in data
  gptr<StModel> model;
  uint8_t ecm;                  // ECM source number, 0 none
  uint8_t pad09[7];
  uint8_t data[GIMK_DATA_BYTES];
};
// Stage loading reserves count x 64 + 4096 bytes for the records and the node pool.
static_assert(sizeof(GimkSt) == 64 && alignof(GimkSt) == 4);

using GimkProc = void(GimkSt*);

struct GimkExecSt {
  uint16_t index;               // place in the pool
  uint8_t flags;
  uint8_t pad03;
  gptr<GimkSt> gimmick;
  gptr<GimkProc> proc;
  gptr<GimkExecSt> next;
};
static_assert(sizeof(GimkExecSt) == 16 && sizeof(GimkExecSt) * GIMK_POOL_NODES == GIMK_POOL_BYTES);

extern GimkSt* s_pGimk;
extern int32_t s_GimkNum;
extern GimkExecSt* s_pGimkExecListFirst;
extern GimkExecSt* s_pGimkExecListLast;
extern GimkExecSt* s_pGimkEmptyListFirst;
extern GimkExecSt* s_pGimkEmptyListLast;
extern GimkProc* const s_GimkInitTab[GIMK_INIT_SLOTS];

// 1 when a placement of this type (low byte of the placement word) gets a record.
int gimk_has_record(unsigned type);
// What the stage loader calls (also declared with the stage).
int GetGimkCount(const ArraySt* entries, int count);
void* DF_GIMK_Alloc(void* buffer, ArraySt* mapEntries, StModel* map, int nMap, ArraySt* objEntries, StModel* obj,
                    int nObj, ArraySt* dobjEntries, StModel* dobj, int nDobj);
void InitAllGimk();
void ExecGimk();
GimkExecSt* gimk_add_exec(GimkSt* gimmick, GimkProc* proc, int flags);
int __gimk_ReceiveMsg(void* gimmick, int message, StModel* a, void* b);
// -1 for a context that is no gimmick record, else gimk_event.
int ExecGimkEvent(void* gimmick);
int gimk_event(GimkSt* gimmick);
void DF_GIMK_ErrorMSG();

// ---- helpers shared by the kinds ----
// The start-value rule: v >= 0 as it is; v < 0 a random whole number below |v|.
int32_t gimk_random_start(int32_t v);
// The gimmick's placement entry (null when its model has none).
const uint8_t* gimk_placement(const GimkSt* gimmick);
// Non-zero when the model offers a pad event (a gimmick worked by a button).
int Gfunc_IsEventBtnExec(StModel* model);
int DF_GIMK_IsDestroyModel(const StModel* model);
void DF_GIMK_ModelBomb(GimkSt* gimmick);
int Gfunc_IsNowDestroyModel(GimkSt* gimmick);
void DF_GIMK_ObjDestroy(GimkSt* gimmick);
void DF_GIMK_SetDrawObject(ObjectSt* object, int draw);
void DF_GIMK_SetModelMatrix(StModel* model, const float matrix[4][4]);
void DF_GIMK_GetObjectPos(const ObjectSt* object, float* out);
void DF_GIMK_GetHitPos(const ObjectSt* object, const float* hit, const float* pos, float* out);
// Y-X-Z Euler angles of a rotation matrix (the Y turn acts first), each in -pi..pi, w = 1.
void DFvu0_Matrix2YXZangN(float* out, const float matrix[4][4]);

// ---- the kinds of motion, texture, effect and animation ----
void __gimk_InitRoll(GimkSt* gimmick);
void __gimk_InitTexScroll(GimkSt* gimmick);
void __gimk_InitSfx(GimkSt* gimmick);
void __gimk_InitMoveModel(GimkSt* gimmick);
void __gimk_InitRollModel_TexScroll(GimkSt* gimmick);
void __gimk_InitModelAttach(GimkSt* gimmick);
void __gimk_InitAnim(GimkSt* gimmick);
void __gimk_InitBuilt(GimkSt* gimmick);
void __gimk_InitHiddenParts(GimkSt* gimmick);
void __gimk_ExecRoll(GimkSt* gimmick);
void __gimk_ExecTexScroll(GimkSt* gimmick);
void __gimk_ExecSfx(GimkSt* gimmick);
void __gimk_ExecMoveModel(GimkSt* gimmick);
void __gimk_ExecRollModel_TexScroll(GimkSt* gimmick);
void __gimk_ExecModelAttach(GimkSt* gimmick);
void __gimk_ExecAnim(GimkSt* gimmick);
void __gimk_ExecBuilt(GimkSt* gimmick, const float* hit);

// The effect source's block.
struct __gimk_sfx_st {
  uint8_t flags;       // bit 0 alive, 1 projectile, 2 only while animated, 3-4 mode, 5 scale, 6 alpha
  uint8_t parent_kind;
  uint16_t number;
  uint16_t parent_index;
  uint16_t fade;
  int32_t repeat;
  int32_t handle;
};
static_assert(sizeof(__gimk_sfx_st) == 16);
constexpr uint8_t GIMK_SFX_ALIVE = 1u << 0, GIMK_SFX_SPELL = 1u << 1, GIMK_SFX_ANIM = 1u << 2,
                  GIMK_SFX_SCALE = 1u << 5, GIMK_SFX_ALPHA = 1u << 6;
inline int gimk_sfx_mode(const __gimk_sfx_st* s) { return (s->flags >> 3) & 3; }
// 1 when a new effect may be spawned this frame.
int gimk_sfx_gate(GimkSt* gimmick, __gimk_sfx_st* sfx);
void gimk_sfx_parent(GimkSt* gimmick, __gimk_sfx_st* sfx, StModel* parent);
// Ends the source's live effect (projectile or every magic effect of its id) and forgets it.
void gimk_sfx_kill(__gimk_sfx_st* sfx);

// ---- destructible kinds ----
// The destruction block: always the last 16 bytes of the data area, so a kind of at most 32
// bytes (rider, car) can carry it as well.
struct GimkDestSt {
  uint8_t flags;          // GIMK_DEST_*
  uint8_t chain_mode;     // 0 none, 1-5 by distance, 6 the following models
  uint16_t start_number;  // 1-999 event, 1000 and above script
  uint16_t anim_start;    // frame from which the animated kinds play
  uint16_t pad06;
  float reach;            // radius for modes 1-5, model count for mode 6
  uint32_t chain_frame;   // when a chain blow-up fires; INT32_MAX when none is due
};
static_assert(sizeof(GimkDestSt) == 16);
constexpr uint8_t GIMK_DEST_STARTED = 1u << 0, GIMK_DEST_SEPARATE = 1u << 1, GIMK_DEST_SWAP = 1u << 2,
                  GIMK_DEST_ANIM = 1u << 3, GIMK_DEST_TOUCH = 1u << 4;
inline GimkDestSt* gimk_dest(GimkSt* g) {
  return reinterpret_cast<GimkDestSt*>(g->data + GIMK_DATA_BYTES - sizeof(GimkDestSt));
}

// Damage and heat thresholds by class.
extern const uint16_t s_DestDmg[6];
extern const uint16_t s_DestHeat[6];

void __gimk_InitDestruct(GimkSt* gimmick);
// hit: four floats or null; status: the hit status record (damage in its second 16-bit word,
// heat in its third) or null for a blow-up.
void __gimk_ExecDestruct(GimkSt* gimmick, const float* hit, const void* status);
void __gimk_ExecModelAttachHit(GimkSt* gimmick, const float* hit, const void* status);
void __gimk_DestructModel(GimkSt* gimmick);
void __gimk_ExecTouchDestruct(GimkSt* gimmick);
void __gimk_ExecAnimDestruct(GimkSt* gimmick);
void __gimk_ExecLeadBomb(GimkSt* gimmick);
void Gfunc_AfterDestroySetting(GimkSt* gimmick);
void __gimk_InitDestSfx(GimkSt* gimmick);
// The object groups of a model prepared for swapping: the intact group and the broken group.
ObjectSt* DF_GIMK_GetDrawObject(StModel* model);
ObjectSt* DF_GIMK_GetDestObject(StModel* model);
// The first mech or stage enemy whose cylinder touches the gimmick's collision body.
StModel* DF_GIMK_GetOnRK(StModel* model, GimkSt* gimmick);
StModel* DF_GIMK_GetOnCstMT(GimkSt* gimmick);
// The model k places after this one in its own array; null past the end.
StModel* gimk_model_after(StModel* model, int k);

// ---- polygon-group destruction ----
struct GimkDestPGSt {
  uint32_t start;          // destruction start frame
  gptr<float> pieces;      // P velocities, P spins (4 floats each), then P delays (uint32)
  uint32_t pad08[2];
};
static_assert(sizeof(GimkDestPGSt) == 16);
extern const float s_DestPGMassCof[5];
extern const float s_DestPGElstCof[5];
extern const float s_DestPGPowerCof[5];
extern const int32_t s_DestPGTransCof[5];

void __gimk_InitDestPG(GimkSt* gimmick);
void __gimk_ExecDestPG(GimkSt* gimmick, const float* hit, const void* status);
void __DestPGModel(GimkSt* gimmick);
void __DestSfxProc(GimkSt* record, StModel* pieces, int t, int slot);
