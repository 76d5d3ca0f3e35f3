// Weapon names and icons of the sortie's parts, kept once per id and written into GS memory for
// the HUD command lists to show as plain sprites; and the weapon panel of a status record.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct GaugeInfoSt;

constexpr int WEPICON_NAME_IDS = 140, WEPICON_ICON_IDS = 300;
constexpr int WEPICON_MAX = 24;  // names and icons each
constexpr int WEPICON_IMAGE_W = 82, WEPICON_IMAGE_H = 30;
constexpr int WEPICON_IMAGE_BYTES = 2460, WEPICON_NAME_BYTES = 32;

// A part's icon block: ids and the offsets (from the block) of its image and name.
struct WepIconDataSt {
  uint8_t nameId;
  uint8_t pad;
  int16_t iconId;
  int32_t imageOffset;  // below 0: no image
  int32_t nameOffset;
};
static_assert(sizeof(WepIconDataSt) == 12);

struct WepIconMngSt {
  gptr<uint8_t> nameSlot;  // by name id: 1-based slot, 0 none
  gptr<uint8_t> iconSlot;  // by icon id
  int32_t nameCount;
  int32_t iconCount;
  gptr<uint8_t> iconBuf;
  gptr<uint8_t> nameBuf;
  gptr<uint8_t> iconAt;
  gptr<uint8_t> nameAt;
};
static_assert(sizeof(WepIconMngSt) == 32);

extern gptr<WepIconMngSt> s_mng_p;

void WEPICON_Create();
void WEPICON_Destroy();
// Stores the part's icon and name unless already stored; returns the name id (-1 without a
// manager or block).
int WEPICON_CreateIcon(void* part);
// Writes the weapon names (and icons) of mech 0-3 into GS memory: slot < 0 all four weapons and
// the left hand, 0-3 that weapon, above 3 the left hand; 0 for another mech.
int WEPICON_SetWepName(int mech, int slot);
void set_wep_name(int mech, int slot);
void load_left_icon(int mech);
// The head maker code of mech 0-3 (selects the HUD design); 0 for another mech.
int WEPICON_HeadMaker(int mech);

// The weapon panel of the record's mech at (x, y): the single view's and the split screen's.
void DF_DrawWeapon_Split(GaugeInfoSt* record, int x, int y);
