/*
 * Collects the names and icons of weapon parts and writes those of the mechs on view into GS
 * memory. WEPICON_Create comes first; WEPICON_CreateIcon then copies a part's name and icon once
 * per id, recording a 1-based slot in the id tables. WEPICON_SetWepName later turns a weapon's ids
 * back into slots and writes the stored data out, one row per weapon. All of this hangs on
 * s_mng_p: while it is null, nothing is stored or written.
 */
#include "src/stat/wepicon.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/gfx/libgs.h"
#include "src/gfx/mkdl.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rkwep.h"
#include "src/stat/gauge.h"
#include "src/stat/numdraw.h"

gptr<WepIconMngSt> s_mng_p;

namespace {

constexpr int REGION_SORTIE = 1;
constexpr int KIND_EMPTY = 5;
constexpr int ROW_LEFT_HAND = 6, ROW_EXT = 9;
constexpr int EXT_KIND_LEFT = 2;
// GS memory of the names and icons: one view, and the split screen's 4-bit halves.
constexpr int ICON_BLOCK = 4608, NAME_BLOCK = 14656, SPLIT_NAME_BLOCK = 3584, BUFFER_WIDTH = 4;
// Formats in the top byte of a 32-bit pixel: all eight bits, or its lower or upper four. The two
// halves can therefore hold different names in the same blocks.
constexpr int ICON_PSM = 27, PSM_LOW = 36, PSM_HIGH = 44;
constexpr int NAME_W = 146, NAME_H = 8, NAME_FLAGS = 0x212;
// The row after the four weapons: 106 + 8 * 4 = 138.
constexpr int LEFT_ROW_Y = 138;

int name_slot(int id) {
  const WepIconMngSt* m = s_mng_p.get();
  return m && id >= 0 && id < WEPICON_NAME_IDS ? m->nameSlot.get()[id] : 0;
}
int icon_slot(int id) {
  const WepIconMngSt* m = s_mng_p.get();
  return m && id >= 0 && id < WEPICON_ICON_IDS ? m->iconSlot.get()[id] : 0;
}
// Needs a slot of at least 1: slot 3 starts at byte 64 of the buffer.
const char* name_of(int slot) {
  return reinterpret_cast<const char*>(s_mng_p->nameBuf.get() + (slot - 1) * WEPICON_NAME_BYTES);
}

// Writes name `id` at row y (and icon `icon` at icon row `iconRow` in one view) for mech n;
// `dpsm` is the split screen's destination half.
void write_label(int n, int id, int icon, int iconRow, int y, int dpsm) {
  if (ViewNum < 2) {
    if (const int s = icon_slot(icon); s > 0)
      DF_LoadImageEx(s_mng_p->iconBuf.get() + (s - 1) * WEPICON_IMAGE_BYTES, ICON_BLOCK, BUFFER_WIDTH, ICON_PSM, 174,
                     30 * iconRow, WEPICON_IMAGE_W, WEPICON_IMAGE_H);
    if (const int s = name_slot(id); s > 0) {
      StatFont_SetupLoadImage(NAME_BLOCK, BUFFER_WIDTH);
      StatFont_DrawString(0, y, NAME_W, NAME_H, name_of(s), NAME_FLAGS);
    }
    return;
  }
  const int s = name_slot(id);
  if (s <= 0) return;
  // The source half follows the mech's head maker, while the destination half comes from the
  // caller.
  const int spsm = WEPICON_HeadMaker(n) != 0 ? PSM_HIGH : PSM_LOW;
  StatFont_SetupLoadImage(SPLIT_NAME_BLOCK, BUFFER_WIDTH);
  StatFont_DrawStringEx(0, y, NAME_W, NAME_H, name_of(s), NAME_FLAGS, dpsm, SPLIT_NAME_BLOCK, spsm);
}

}  // namespace

int WEPICON_HeadMaker(int n) {
  RkPlayerSt* m = RkCtrl_GetPlayer(n);
  if (!m || !m->inst) return 0;
  // The head's maker: its third parameter byte (provisional).
  return int8_t(RkInst_GetAllPartsParam(m)->head.byte2);
}

void WEPICON_Create() {
  auto* m = static_cast<WepIconMngSt*>(Memm_Alloc(REGION_SORTIE, sizeof(WepIconMngSt), 16));
  auto* names = static_cast<uint8_t*>(Memm_Alloc(REGION_SORTIE, WEPICON_NAME_IDS, 16));
  auto* icons = static_cast<uint8_t*>(Memm_Alloc(REGION_SORTIE, WEPICON_ICON_IDS, 16));
  auto* iconBuf = static_cast<uint8_t*>(Memm_Alloc(REGION_SORTIE, WEPICON_MAX * WEPICON_IMAGE_BYTES, 16));
  auto* nameBuf = static_cast<uint8_t*>(Memm_Alloc(REGION_SORTIE, WEPICON_MAX * WEPICON_NAME_BYTES, 16));
  if (!m || !names || !icons || !iconBuf || !nameBuf) {
    plat_log("stat: no room for the weapon names");
    s_mng_p = nullptr;
    return;
  }
  std::memset(names, 0, WEPICON_NAME_IDS);
  std::memset(icons, 0, WEPICON_ICON_IDS);
  m->nameSlot = names;
  m->iconSlot = icons;
  m->nameCount = m->iconCount = 0;
  m->iconBuf = m->iconAt = iconBuf;
  m->nameBuf = m->nameAt = nameBuf;
  // Published last, so a manager that can be reached has its tables cleared and its buffers set.
  s_mng_p = m;
}

void WEPICON_Destroy() { s_mng_p = nullptr; }

int WEPICON_CreateIcon(void* part) {
  WepIconMngSt* m = s_mng_p.get();
  if (!m || !part) return -1;
  const auto* base = static_cast<const uint8_t*>(part);
  WepIconDataSt d;
  std::memcpy(&d, base, sizeof d);
  // The part loader checked the offsets against the part data.
  if (d.imageOffset >= 0) {
    if (d.iconId < 0 || d.iconId >= WEPICON_ICON_IDS) {
      plat_log("stat: weapon icon id %d refused", d.iconId);
    } else if (!m->iconSlot.get()[d.iconId]) {
      // When the store is full the id keeps slot 0, so its icon is left out when labels are
      // written.
      if (m->iconCount >= WEPICON_MAX) {
        plat_log("stat: weapon icon %d not kept: %d icons stored", d.iconId, WEPICON_MAX);
      } else {
        std::memcpy(m->iconAt.get(), base + d.imageOffset, WEPICON_IMAGE_BYTES);
        m->iconAt = m->iconAt.get() + WEPICON_IMAGE_BYTES;
        m->iconSlot.get()[d.iconId] = uint8_t(++m->iconCount);
      }
    }
  }
  // The id is an unsigned byte, so only the upper bound needs a test.
  if (d.nameId >= WEPICON_NAME_IDS) {
    plat_log("stat: weapon name id %d refused", d.nameId);
  } else if (!m->nameSlot.get()[d.nameId]) {
    if (m->nameCount >= WEPICON_MAX) {
      plat_log("stat: weapon name %d not kept: %d names stored", d.nameId, WEPICON_MAX);
    } else {
      std::memcpy(m->nameAt.get(), base + d.nameOffset, WEPICON_NAME_BYTES);
      // The copied bytes may lack a terminator; this one limits a name to 31 characters and keeps
      // readers of the string inside its slot.
      m->nameAt.get()[WEPICON_NAME_BYTES - 1] = 0;
      m->nameAt = m->nameAt.get() + WEPICON_NAME_BYTES;
      m->nameSlot.get()[d.nameId] = uint8_t(++m->nameCount);
    }
  }
  // Returned even when the name was refused or the store was full.
  return d.nameId;
}

void set_wep_name(int n, int slot) {
  RkPlayerSt* m = RkCtrl_GetPlayer(n);
  if (!m || !s_mng_p || GetPlayerViewID(n) < 0) return;
  const int k = slot & 3;
  const _weapon_st* w = m->weapon[k].params.get();
  if (!w || w->position == KIND_EMPTY) return;
  // Rows 106, 114, 122 and 130 for slots 0-3. In the split screen the view with id 1 writes the
  // high half, the other the low half.
  write_label(n, w->prov_name_id, w->prov_icon_id, k, 106 + 8 * k, GetPlayerViewID(n) == 1 ? PSM_HIGH : PSM_LOW);
}

void load_left_icon(int n) {
  RkPlayerSt* m = RkCtrl_GetPlayer(n);
  if (!m || !s_mng_p || ViewNum >= 3 || GetPlayerViewID(n) < 0) return;
  auto* res = static_cast<RkPartsResSt*>(m->parts_res.get());
  const uint8_t* block = RkPtsRes_GetWeaponIcon(res, ROW_LEFT_HAND);
  // With no block for the left hand, an extension of the left kind supplies the name and icon in
  // its place.
  if (!block) {
    const RkPartsExtSt* ext = RkCtrl_GetPartsExt(m);
    if (ext && RkExt_GetKind(ext) == EXT_KIND_LEFT) block = RkPtsRes_GetWeaponIcon(res, ROW_EXT);
  }
  if (!block) return;
  WepIconDataSt d;
  std::memcpy(&d, block, sizeof d);
  write_label(n, d.nameId, d.iconId, 4, LEFT_ROW_Y, n & 1 ? PSM_HIGH : PSM_LOW);
}

int WEPICON_SetWepName(int n, int slot) {
  if (n < 0 || n > 3) return 0;
  if (slot < 0) {
    for (int k = 0; k < 4; ++k) set_wep_name(n, k);
    load_left_icon(n);
  } else if (slot <= 3) {
    set_wep_name(n, slot);
  } else {
    load_left_icon(n);
  }
  return 1;
}
