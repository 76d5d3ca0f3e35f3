// The menu mech record: the mechs the menus show and edit, three assembly slots per player,
// filled from and written back to the players' saved assemblies, with their models, colours,
// fades and tune levels.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

struct _stMModel;

constexpr int M_RK_PARTS = 21;       // part indexes 0-20 (20: the option parts, a mask)
constexpr int M_RK_EQUIPS = 16;      // equip indexes of a saved assembly
constexpr int M_RK_SLOTS = 3;        // assembly slots per player
constexpr int M_RK_PLAYERS = 2;
constexpr int M_RK_TUNE_PARTS = 8;
constexpr int M_RK_TUNE_BYTES = 40;  // 8 tunable parts x 5 tune slots
constexpr int M_RK_MISSIONS = 5;
constexpr int16_t M_RK_HAND = 15000;  // the hands are general models, not catalogue parts

// Part indexes.
enum : int {
  M_RK_HEAD = 0, M_RK_CORE = 1, M_RK_ARMS = 2, M_RK_RHAND = 3, M_RK_LHAND = 4, M_RK_LEGS = 5,
  M_RK_BOOSTER = 6, M_RK_FCS = 7, M_RK_GENERATOR = 8, M_RK_RADIATOR = 9, M_RK_INSIDE = 10,
  M_RK_INSIDE2 = 11, M_RK_EXTENSION = 12, M_RK_EXTENSION2 = 13, M_RK_RBACK = 14, M_RK_LBACK = 15,
  M_RK_RWEAPON = 16, M_RK_LWEAPON = 17, M_RK_RSPARE = 18, M_RK_LSPARE = 19, M_RK_OPTION = 20,
};

// Flag bits of stMenuRK::flags.
enum : uint8_t {
  M_RK_VISIBLE = 1 << 0,
  M_RK_READING = 1 << 1,
  M_RK_POSE_SET = 1 << 2,
  M_RK_TRIAL_SHOWN = 1 << 3,
  M_RK_TURNING = 1 << 4,
  M_RK_CONN_CURRENT = 1 << 5,
  M_RK_COPY = 1 << 6,
  M_RK_FLAG7 = 1 << 7,
};

// Bits of stMenuRK::eqFlags.
enum : uint8_t { M_RK_EQ_WEAPON_BACK = 1 << 5 };

// Fade states.
enum : int16_t { M_RK_FADING_IN = 1, M_RK_FADING_OUT = 2, M_RK_FADED_IN = 3, M_RK_STEADY = 99 };

// A menu mech's colours: part rows 0-4 (head, core, arms, arms second row, legs: five RGB slots
// and a 16th byte) and weapon rows 5-10 (right hand, left hand, right spare, left spare, right
// back, left back) whose 16th byte is the weapon colour choice.
struct MENU_RK_COLOR_ST {
  uint8_t row[11][16];
};
static_assert(sizeof(MENU_RK_COLOR_ST) == 176);

// A saved assembly's colours: rows 0-4 as above with the camouflage flag in the 16th byte, rows
// 5 and 6 carried, and the weapon choices in byte 0 of rows 7-12 (right back, left back, right
// hand, left hand, right spare, left spare).
struct PARTS_COLOR_ST {
  uint8_t row[13][16];
};
static_assert(sizeof(PARTS_COLOR_ST) == 208);

struct stMenuRK;
using MenuRKFrameFn = void(stMenuRK*);
using MenuRKStepFn = int(stMenuRK*);

struct stMenuRK {
  int16_t partNo[M_RK_PARTS];  // kind x 1000 + catalogue row; row 0 empty
  uint8_t pad02A[2];
  gptr<_stMModel> model[M_RK_PARTS];
  gptr<_stMModel> drawModel[M_RK_PARTS];
  uint8_t bright;  // 0-128
  uint8_t fadeTo;
  uint8_t fadeFrom;
  uint8_t shadowAlpha;
  gptr<uint8_t> shadowPkt;
  uint32_t optMask;  // bit (row - 1) per option part
  uint32_t optMask2;
  int16_t optAux;
  uint8_t pad0E6[10];
  float prevPos[4];
  float pos[4];
  float rot[4];
  float scale[4];
  gptr<uint8_t> connData;
  uint8_t connNo;
  uint8_t connKind;
  uint8_t eqFlags;  // bit 5: the back weapon takes both back slots
  uint8_t pad137;
  gptr<uint8_t> tmpConnData;
  uint8_t tmpConnNo;
  uint8_t tmpConnKind;
  uint8_t tmpFlags;
  uint8_t pad13F;
  gptr<_stMModel> tmpModel[3];
  uint32_t tmpResult;
  int16_t tmpPartNo;
  uint8_t tmpIdx;  // 255 none
  uint8_t flags;
  uint32_t flagsWord;  // carried by copies
  uint8_t camo[4];     // head, core, arms, legs
  MENU_RK_COLOR_ST color;
  gptr<MENU_RK_COLOR_ST> colorp;
  float fadeDrift;
  gptr<MenuRKFrameFn> frameFn;
  gptr<MenuRKStepFn> stepFn;
  int16_t fadeCount;
  int16_t fadeFrames;
  int16_t slot;
  int16_t fadeState;
  uint8_t readStep;
  uint8_t player;  // 2 and above: no player
  uint8_t texState[M_RK_PARTS];
  uint8_t texSlot[M_RK_PARTS];
  uint8_t tuneEquip[M_RK_TUNE_BYTES];
  uint8_t tuneDraw[M_RK_TUNE_BYTES];
  uint8_t spare[992 - 672];  // carried with the record and never read
};
static_assert(sizeof(stMenuRK) == 992);
static_assert(offsetof(stMenuRK, model) == 44 && offsetof(stMenuRK, prevPos) == 240);
static_assert(offsetof(stMenuRK, color) == 348 && offsetof(stMenuRK, tuneDraw) == 632);

// One entry of the mission table: a mech handed to the battle form.
struct stMRKMission {
  int16_t partNo[M_RK_EQUIPS];
  MENU_RK_COLOR_ST color;
  uint32_t optMask;  // bit (ID byte - 1)
  uint8_t tune[M_RK_TUNE_BYTES];
  int8_t target;
  uint8_t valid;
  uint8_t done;
  uint8_t stepSlot;
  uint8_t stepState;
  uint8_t camo[4];
  uint8_t pad[7];
};
static_assert(sizeof(stMRKMission) == 268);

// Each player's block of three records (slot 0, 1, 2), and all six in drawing order: each
// player's current slot first, then the next two modulo 3.
extern gptr<stMenuRK> M_RKTable[M_RK_PLAYERS];
extern gptr<stMenuRK> M_RKp[M_RK_PLAYERS * M_RK_SLOTS];
extern gptr<stMRKMission> M_RKMissionTable;

// No records laid out: the tables and M_RKp back at their start.
void DF_M_RK_Clear();

// ---- numberings ----
int DF_M_RK_EquipIDX2IDX(int equip);
int DF_M_RK_IDX2EquipIDX(int index);
int DF_M_RK_PartID2IDX(int partNo);
int M_RK_eRkPartsEquip_to_eRkTuneParts(int equip);
// The weapon row of an equip index (10-15); row 5 for any other.
uint8_t* M_RK_GetWepColorFromRKPEQ(int equip, MENU_RK_COLOR_ST* color);
void DF_M_RK_PARTS_COLOR_STtoMENU_RK_COLOR_ST(MENU_RK_COLOR_ST* menu, const PARTS_COLOR_ST* parts);

// ---- set-up and conversion ----
// Lays out the mission table and both players' records at address; returns the address after them.
void* DF_M_RK_InitWork(void* address);
// Every saved assembly from the initial assembly (32 bytes at block: 16 ID bytes), then the
// catalogue's garage and shop defaults.
void DF_M_RK_Init(void* block);
// Fills the menu mechs from the players' assembly data and orders M_RKp.
void DF_M_RK_SetAll();
void DF_M_RK_GetPlayerInfo(int player, int slot);
void DF_M_RK_SetPlayerInfo(int player, int slot);
void DF_M_RK_Select(int player, int firstSlot);
void DF_M_RK_Copy(stMenuRK* dst, const stMenuRK* src);
// Resets a menu mech and frees its part models (Reset keeps their model data, Reset2 frees it).
void DF_M_RK_Reset(stMenuRK* mech);
void DF_M_RK_Reset2(stMenuRK* mech);

// ---- pose, reading and fades ----
void DF_M_RK_SetData(stMenuRK* mech);
// -1 while a read runs, else 1 with the full read started.
int DF_M_RK_PartsRead(stMenuRK* mech);
int DF_M_RK_AllCheckReading(int player);
void DF_M_RK_SetFadeIn(stMenuRK* mech, int frames, float drift);
void DF_M_RK_SetFadeInNatural(stMenuRK* mech, int frames, float drift);
void DF_M_RK_SetFadeOut(stMenuRK* mech, int frames, float drift);

// ---- tune levels ----
// which 1: tuneEquip from the equipped models; 0: tuneDraw from the drawn table.
void M_RK_UpdateTuneStat(stMenuRK* mech, int which);
void M_RK_GetTuneStatFromPlayerInfo(uint8_t* out, const stMenuRK* mech, int player, int ignored, int which);
void M_RK_GetTuneStatFromPlayerInfoByPartId(uint8_t* out, const stMenuRK* mech, int player);

// ---- connection data: a relocated MI2 block of 64-byte nodes from byte 16 ----
// A node: its index at +4, rotation angles (x, y, z) at +16, translation at +32, first child at
// +56 and next sibling at +60 (0: none). In a part's base-animation tree the index names the
// object directly (0xFFFF: none).
struct MRMConnNode {
  uint16_t keyCount;
  uint16_t word2;
  uint16_t index;
  uint16_t word6;
  uint32_t word8[2];
  float rot[4];
  float trans[4];
  uint32_t keys;
  uint32_t word52;
  gptr<MRMConnNode> child;
  gptr<MRMConnNode> sibling;
};
static_assert(sizeof(MRMConnNode) == 64);
constexpr uint32_t MRM_CONN_HEAD = 16;

// A part hung on the connection tree: object k takes the matrix of node first + k.
struct MRMConnPart {
  _stMModel* model;
  int first;
  int count;
};

// Camouflage: plain texture layers of head, core, arms and legs.
extern const int mrm_camo_layers[4];
// The stand positions: run-in, stands 0-2, run-out.
extern const float mrm_circle_pos[5][4];
// 1 would mean a streamed mission transfer runs; nothing sets it.
extern int32_t M_RK_Trans;

// The menu manager's bytes the menu mechs use: the connection-file override (non-zero: file
// 8099 + override), the player whose emblem the mechs show, the pause flag and the held mech.
uint8_t& mrm_conn_override();
uint8_t& mrm_emblem_player();
uint8_t& mrm_pause();
stMenuRK* mrm_held_mech();
void mrm_set_held_mech(stMenuRK* mech);

// ---- models ----
// Read steps: 0 while waiting, non-zero when the read has ended.
int __OneRK_ReadAll(stMenuRK* mech);
int __OneRK_ReadAll_SetAllParts(stMenuRK* mech);
int __OneRK_ReadTmpPart(stMenuRK* mech);
void __OneRK_PlayBasic(stMenuRK* mech);
void __OneRK_PlayFade(stMenuRK* mech);
void __OneRK_SetPartsTable(stMenuRK* mech, gptr<_stMModel>* table);
// Set-up of one part model; mode: where the other back slot is looked up (0 equipped, 1 drawn,
// 2 trial).
void __SetPartInfo(_stMModel* model, stMenuRK* mech, int partIndex, int trial, int mode);
void __SetPartInfo_Back(_stMModel* model, stMenuRK* mech, int partIndex, int trial, int mode);
void __SetHandModel(stMenuRK* mech, int trial);
// Connection walks: the number of nodes visited.
int __ConnectObject(const MRMConnPart* part, const MRMConnNode* node, const float parent[4][4]);
int __ConnectObjectBaseAnim(_stMModel* model, const MRMConnNode* node, const float parent[4][4]);
void mrm_node_matrix(float out[4][4], const MRMConnNode* node, const float parent[4][4]);
void DF_M_RK_ConnectPartByID(_stMModel* model, _stMModel* parent, int objectIndex);
void DF_M_RK_UpdateClut(stMenuRK* mech, const MENU_RK_COLOR_ST* src, int copyIn);
int DF_M_RK_UpdateWepColor(stMenuRK* mech, const MENU_RK_COLOR_ST* src, int copyIn);
void DF_M_RK_SetCamoPettern(stMenuRK* mech, _stMModel* model, int part);

// ---- drawing ----
void DF_M_RK_Play();
// Emblem upload and the six mechs' packets at MPktCurrentp; returns the end.
void* DF_M_RK_MakeVu1Packet();
int DF_M_RK_OneRKMakeVu1Packet(stMenuRK* mech, int mode);
// 1, or 0 while the menu exit state is 12.
int DF_M_RK_MakeEmbPacket();
void DF_M_RK_DrawShadow();
void DF_M_RK_SetCirclePos(stMenuRK* mech, int stand, int ignored, float t);
void DF_M_RK_QVSetCirclePos(stMenuRK* mech, int stand, int ignored, float t, int wrap);

// ---- mission table ----
void DF_M_RK_SetMissRK(int entry, const stMenuRK* mech);
void DF_M_RK_MissionTransStart();
int DF_M_RK_MissionTransSync();
void DF_M_RK_MissionTransForceEnd();

// ---- part editing ----
int DF_M_RK_IsEquipPart3(const stMenuRK* mech, int partNo);
int DF_M_RK_RemovePart(stMenuRK* mech, int partNo, int alternative);
// Change bits of DF_M_RK_UpdateTmpPart and DF_M_RK_RemovePart.
enum : uint32_t {
  M_RK_CHG_RWEAPON = 0x1,
  M_RK_CHG_LWEAPON = 0x2,
  M_RK_CHG_ARMS_PARTS = 0x4,  // parts that need arms, or a spare with its hand weapon
  M_RK_CHG_BACK_LEFT = 0x8,   // the other back unit displaced by a trial on the left
  M_RK_CHG_BACK_RIGHT = 0x10,
  M_RK_CHG_BACK_SINGLE = 0x20,
  M_RK_CHG_OPTIONS = 0x80,
  M_RK_CHG_CORE = 0x200,  // removal of the equipped core asked; nothing removed
  M_RK_CHG_BOOSTER = 0x400,
  M_RK_CHG_RSPARE = 0x800,
  M_RK_CHG_LSPARE = 0x1000,
  M_RK_CHG_RSPARE_BY_PARTS = 0x2800,
  M_RK_CHG_LSPARE_BY_PARTS = 0x3000,
  M_RK_CHG_REFUSED = 0x80000000u,
};
// Puts a part (or, for a part number without a row, no part) on trial in an equip slot; the
// read step started, null when the mech is reading or no read was needed.
MenuRKStepFn* DF_M_RK_SetTmpPart(stMenuRK* mech, int equipIndex, int partNo);
// Takes (accept 1) or drops the trial; change bits, 0x80000000 when the trial's check refuses it.
uint32_t DF_M_RK_UpdateTmpPart(stMenuRK* mech, int accept);
void DF_M_RK_SelectPart(stMenuRK* mech, int equipIndex, int on);
// Fills empty mandatory parts from the player's garage: -1 refused, 0 nothing to do, 1 filled and
// read started, 2 something stays missing.
int DF_M_RK_SetEquipNecessary(stMenuRK* mech);
// The spec warnings into eqFlags (which 0) or tmpFlags (which 1).
void DF_M_RK_CheckEquipFlag(stMenuRK* mech, int which);
// 1 when the saved assembly has every mandatory part.
int DF_M_RK_CheckCompose(int player, int slot);
int DF_M_RK_IsEquipPart4(const stMenuRK* mech, int partNo, int alternative);
int DF_M_RK_IsEquipColorChangableWep(const stMenuRK* mech);
// The trial check bits of the shown trial part (0 without one).
uint32_t __CheckTmpEquipEnable(const stMenuRK* mech);
