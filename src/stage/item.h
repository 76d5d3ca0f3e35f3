// Dropped items: the parts mechs drop during a sortie (a removed weapon, hand part or extension)
// fall to the ground, lie there and can be picked up again by a mech looking at them. The stage's
// own item models are the Itm array.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/gfx/model.h"

constexpr int ITEM_MODELS = 16;
extern StModel Itm[ITEM_MODELS];

constexpr int ITEM_MAX = 40;
constexpr float ITEM_FALL_START = -0.21f;  // a small hop up at the drop
constexpr float ITEM_GRAVITY = 0.042f;
constexpr uint8_t ITEM_KIND_TURNED = 7;    // kind byte: laid turned by pi/2 about X

// The data a pick-up item carries: a weapon (the mount in kind) ...
struct ItemWeaponBlockSt {
  uint8_t position;       // position code
  uint8_t kind;           // the mount
  uint8_t part_byte;
  uint8_t pad03;
  uint16_t part_word;
  uint16_t carried_id;    // the mech's part id for that mount
  uint16_t weapon_id;
  uint16_t ammo;
  uint16_t magazine;
  uint16_t pad0e;
  uint32_t durability;
  uint16_t durability2;   // a weapon on both backs: the left back's
  uint16_t pad16;
  gptr<void> params;
  gptr<void> effect;
  gptr<void> effect2;     // both backs, else null
};
static_assert(sizeof(ItemWeaponBlockSt) == 36);
// ... or a left-hand part (position 255, kind 2).
struct ItemLeftHandBlockSt {
  uint8_t position;
  uint8_t kind;
  uint8_t lh_type;        // 0, 1 blade, 2 shield, 3 gun
  uint8_t pad03;
  uint16_t part_id;
  uint16_t pad06;
  uint32_t durability;
  gptr<void> params;
  uint16_t ammo;          // left gun
  uint16_t magazine;
  gptr<void> effect;
};
static_assert(sizeof(ItemLeftHandBlockSt) == 24);

struct ItemInfoSt {
  uint8_t number;               // item number 1..40
  uint8_t pad01[3];
  int32_t kind;                 // the caller's value
  gptr<StModel> model;
  gptr<StModel> model2;         // the part's other half, or null
  float fall_speed;             // per frame, y down
  float ground;                 // y of the ground under the item
  uint8_t landed;               // bit j: model j lies on the ground
  uint8_t map_string;           // label id, 0 none
  uint8_t kind_byte;            // written by the caller
  uint8_t pad1b;
  uint8_t data[68];             // the item weapon block, in one of its two forms
};
static_assert(sizeof(ItemInfoSt) == 96);
static_assert(sizeof(ItemWeaponBlockSt) <= sizeof(ItemInfoSt::data) &&
                  sizeof(ItemLeftHandBlockSt) <= sizeof(ItemInfoSt::data),
              "the item weapon block fits the record's data area");
static_assert(offsetof(ItemInfoSt, data) % 4 == 0);

extern ItemInfoSt ItemInfo[ITEM_MAX];
extern uint8_t ItemStat[ITEM_MAX];
extern int32_t ItemNext;

void DF_ITM_Init();
// Position and rotation may be null (the model's own are taken). The item number, or -1 for a
// null model or a full pool.
int DF_ITM_New(const float* pos, const float* rot, StModel* model, StModel* model2, float unused, int kind);
void DF_ITM_Exec();
// The item the eye looks at (angles: pitch, yaw), or 0.
int DF_ITM_PickUp(const float* eye, const float* angles);
ItemInfoSt* DF_ITM_GetDataAddr(int item);
StModel* DF_ITM_GetModel(int item, int j);
int DF_ITM_Delete(int item);
int DF_ITM_SetString(int item, int string);
