// Menu texture registry: texture ids resolved to TM2 images in menu memory and made resident in
// GS memory through one texture manager. Sources: bundles (binders of TM2 images, each image
// carrying its id), single images (handles 0xB0000 | slot) and fixed categories of images from
// MDATA blocks (id = category << 16 | index).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/lib/binder.h"
#include "src/lib/texmng.h"

// The GS register values a resident texture is drawn with.
struct stMenuTexHead {
  uint64_t tex0;
  uint64_t tex1;
};
static_assert(sizeof(stMenuTexHead) == 16);

// One registered image.
struct MenuTexEntry {
  uint32_t tex;   // texture handle, 0 when its registration failed
  uint32_t clut;  // CLUT handle, 0 without one
  gptr<uint8_t> image;
  uint32_t id;
};
static_assert(sizeof(MenuTexEntry) == 16);

struct MenuTexBundle {
  Binder binder;
  gptr<BinderEntry> entries;
  gptr<const void> bundle;  // the caller's pointer, the key for unregistering
  gptr<MenuTexEntry> regs;  // one per binder entry, from menu memory kind 0
};
static_assert(sizeof(MenuTexBundle) == 28);

struct MenuTexInfo {
  uint32_t tex;
  uint32_t clut;
  gptr<uint8_t> image;
};

constexpr int MENUTEX_BUNDLES = 32;
constexpr int MENUTEX_SINGLES = 64;
constexpr int MENUTEX_CATEGORIES = 12;
constexpr int MENUTEX_CATEGORY_IDS = 50;
constexpr uint32_t MENUTEX_SINGLE_BASE = 0xB0000;
constexpr int MENUTEX_FIRST_PAGE = 350;
constexpr int MENUTEX_PAGES = 122;
constexpr int MENUTEX_CLUT_PAGES = 8;

extern TexMng MenuTexMng;
extern MenuTexBundle s_TexContainer[MENUTEX_BUNDLES];
extern int32_t s_nTexContainer;
extern MenuTexEntry s_SingleTex[MENUTEX_SINGLES];
extern MenuTexInfo s_aTexInfo[MENUTEX_CATEGORIES][MENUTEX_CATEGORY_IDS];
extern const int32_t s_anMaxIdInCategory[MENUTEX_CATEGORIES];

// Bytes a TM2 image takes (head, pixels, CLUT), or 0 when its head names an unknown format.
uint32_t MenuTex_Tm2Bytes(const void* image);
// Whether a TM2 image inside an MDATA block holds its head, pixels and CLUT before the block's end
// (the block's size word); images that do not are never registered or sent.
bool MenuTex_ImageInBlock(const void* block, const void* image);

void MenuTex_Init();
void MenuTex_Clear();
// 1 with head filled and the image (and CLUT) resident; 0 for an unknown id, head untouched.
int MenuTex_StandbyTexture(uint32_t id, stMenuTexHead* head);
// The image of a bundle id, no upload; null when absent.
void* MenuTex_GetTexHeadSt(uint32_t id);
// bundle holds size bytes. 0 when refused (32 bundles, no memory, damaged binder), else 1.
int MenuTex_RegisterBndTexture(const void* bundle, uint32_t size);
int MenuTex_UnRegisterBndTexture(const void* bundle);
// image holds size bytes. 0xB0000 | slot, or -1 when all slots are used or the image's head,
// pixels and CLUT do not lie inside its bytes.
int MenuTex_RegisterSingleTex(const void* image, uint32_t size);
int MenuTex_UnRegisterSingleTex(int handle);
void MenuTex_RegisterJfont();
void MenuTex_RegisterControl();
void MenuTex_UnRegisterJfont();
void MenuTex_UnRegisterControl();
void MenuTex_RegisterCommon();
void MenuTex_UnRegisterCommon();
// Forgets every resident texture and palette, so that the next standby uploads them again.
void MenuTex_InvalidateCache();
// Registers category's images from an MDATA block (every index below its id count), or clears it.
void __MenuTex_RegisterCategory(int category, void* block);
void __MenuTex_UnRegisterCategory(int category);
