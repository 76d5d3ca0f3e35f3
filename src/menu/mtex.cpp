/*
 * Registers menu images with one texture manager and readies them for drawing by numeric id.
 * Images come from three sources, bundles, single slots and per-category tables, and each record
 * holds the manager's handles plus a pointer into the caller's memory, so an image must stay in
 * place while registered. MenuTex_StandbyTexture searches the sources in that order and fills the
 * caller's head for the one it finds. MenuTex_Init has to succeed first, since without a manager
 * no texture is registered or readied. Image sizes are checked against the memory holding them
 * before their pixels are handed on.
 */
#include "src/menu/mtex.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mmm.h"

TexMng MenuTexMng;
MenuTexBundle s_TexContainer[MENUTEX_BUNDLES];
// Live bundles fill the front of the array without gaps, oldest first.
int32_t s_nTexContainer;
MenuTexEntry s_SingleTex[MENUTEX_SINGLES];
MenuTexInfo s_aTexInfo[MENUTEX_CATEGORIES][MENUTEX_CATEGORY_IDS];
const int32_t s_anMaxIdInCategory[MENUTEX_CATEGORIES] = {40, 25, 21, 0, 0, 0, 0, 0, 69, 50, 21, 0};

namespace {

// True only while the manager exists. The other functions test it before calling the manager.
bool s_created = false;
gptr<void> s_work;

// Copies through memcpy, so p needs no alignment.
uint32_t le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

int bits_per_pixel(uint32_t psm) {
  switch (psm) {
    case 0x00: return 32;
    case 0x01: return 24;
    case 0x02: case 0x0A: return 16;
    case 0x13: case 0x1B: return 8;
    case 0x14: case 0x24: case 0x2C: return 4;
    // An unknown format counts as 0 bits, which makes MenuTex_Tm2Bytes reject the image.
    default: return 0;
  }
}

struct Tm2Fields {
  uint32_t psm, tw, th, cpsm;
};
Tm2Fields tm2_fields(const uint8_t* image) {
  // Read as 64 bits because the height field occupies bits 30-33 and crosses the 32-bit boundary.
  // Width and height are powers of two: a field of 8 means 256.
  const uint64_t tex0 = le64(image + 16);
  return {uint32_t(tex0 >> 20) & 0x3F, uint32_t(tex0 >> 26) & 0xF, uint32_t(tex0 >> 30) & 0xF,
          uint32_t(tex0 >> 51) & 0xF};
}

// The image and its CLUT, as the texture manager takes them.
void register_image(const uint8_t* image, uint32_t* tex, uint32_t* clut) {
  // An image is a 32-byte head, the pixels, then the CLUT. The word at offset 4 gives the pixel
  // byte count, so 65536 bytes of pixels put the CLUT at offset 65568.
  const Tm2Fields f = tm2_fields(image);
  TexMngTexDesc td{int32_t(f.psm), 1 << f.tw, 1 << f.th, image + 32, 0};
  uint32_t h = 0;
  // A handle of 0 means "not registered" throughout, so a failed call must not leave anything else
  // in it.
  if (TexMng_RegisterTex(&MenuTexMng, &td, &h) != TEXMNG_OK) h = 0;
  *tex = h;
  *clut = 0;
  if (TexMng_IsClutFormat(int(f.psm))) {
    TexMngClutDesc cd{int32_t(f.psm), int32_t(f.cpsm), image + 32 + le32(image + 4), 0};
    uint32_t c = 0;
    if (TexMng_RegisterClut(&MenuTexMng, &cd, &c) != TEXMNG_OK) c = 0;
    *clut = c;
  }
}

void unregister(uint32_t tex, uint32_t clut) {
  if (tex) TexMng_UnRegisterTex(&MenuTexMng, tex);
  if (clut) TexMng_UnRegisterClut(&MenuTexMng, clut);
}

int standby(const uint8_t* image, uint32_t tex, uint32_t clut, stMenuTexHead* head) {
  // The manager is given the caller's copy of the head, not the one inside the image.
  std::memcpy(head, image + 16, sizeof *head);
  TexMng_Begin(&MenuTexMng);
  TexMng_StandbyTexture(&MenuTexMng, tex, &head->tex0);
  if (clut) TexMng_StandbyClut(&MenuTexMng, clut, &head->tex0);
  TexMng_End(&MenuTexMng);
  return 1;
}

// Whether an image of room bytes holds its whole head, pixels and CLUT.
bool image_fits(const uint8_t* image, uint64_t room) {
  // The head has to be inside the room before MenuTex_Tm2Bytes may read it.
  if (room < 32) return false;
  const uint32_t need = MenuTex_Tm2Bytes(image);
  return need != 0 && need <= room;
}

void register_category(int category, void* block) {
  MenuTexInfo* info = s_aTexInfo[category];
  // Forgets old handles without releasing them, so a category must be unregistered before it is
  // registered again. A null block simply leaves the category empty.
  std::memset(info, 0, sizeof s_aTexInfo[category]);
  if (!s_created || !block) return;
  int ids = s_anMaxIdInCategory[category];
  if (ids > MENUTEX_CATEGORY_IDS) ids = MENUTEX_CATEGORY_IDS;
  for (int i = 0; i < ids; ++i) {
    const uint8_t* image = static_cast<const uint8_t*>(DF_MDATA_GetData(block, i));
    if (!image) continue;
    if (!MenuTex_ImageInBlock(block, image)) {
      plat_log("mtex: image %d of category %d leaves its block; not registered", i, category);
      continue;
    }
    uint32_t tex, clut;
    register_image(image, &tex, &clut);
    if (!tex) {
      // An entry is all or nothing: without its texture, the CLUT is given back and the slot stays
      // empty.
      if (clut) TexMng_UnRegisterClut(&MenuTexMng, clut);
      continue;
    }
    info[i] = MenuTexInfo{tex, clut, const_cast<uint8_t*>(image)};
  }
}

void unregister_category(int category) {
  for (MenuTexInfo& e : s_aTexInfo[category]) {
    // With the manager gone there is nothing to release, but the entries are still cleared.
    if (s_created) unregister(e.tex, e.clut);
    e = MenuTexInfo{};
  }
}

}  // namespace

bool MenuTex_ImageInBlock(const void* block, const void* image) {
  const auto* base = static_cast<const uint8_t*>(block);
  const auto* p = static_cast<const uint8_t*>(image);
  if (!base || !p || p < base) return false;
  const int64_t size = static_cast<const MDataHead*>(block)->size;
  // The room is what remains of the block after the image's start: 100 bytes for an image at
  // offset 900 in a block of 1000.
  return p - base < size && image_fits(p, uint64_t(size - (p - base)));
}

uint32_t MenuTex_Tm2Bytes(const void* image) {
  const uint8_t* p = static_cast<const uint8_t*>(image);
  // The caller must make sure 32 bytes can be read here.
  const Tm2Fields f = tm2_fields(p);
  const int bpp = bits_per_pixel(f.psm);
  // Sides are limited to 1024. The result 0 stands for an image that cannot be used.
  if (!bpp || f.tw > 10 || f.th > 10) return 0;
  // For 256 by 128 at 4 bits, the fields 8 and 7 give 32768 pixels, or 16384 bytes. With a
  // 16-entry CLUT of 4 bytes each, the total is 32 + 16384 + 64 = 16480.
  const uint64_t pixels = (uint64_t(1) << (f.tw + f.th)) * uint64_t(bpp) / 8;
  const uint32_t data = le32(p + 4);
  if (data < pixels) return 0;
  uint64_t clut = 0;
  if (TexMng_IsClutFormat(int(f.psm))) clut = uint64_t(bpp == 4 ? 16 : 256) * (f.cpsm <= 1 ? 4 : 2);
  const uint64_t total = 32 + uint64_t(data) + clut;
  return total > 0xFFFFFFFFull ? 0 : uint32_t(total);
}

void MenuTex_Init() {
  // A menu reset has re-carved menu memory: an earlier manager and its work are gone with it.
  s_created = false;
  s_work = nullptr;
  // The tables are emptied before the allocation, so a failure leaves nothing registered instead
  // of stale pointers.
  std::memset(s_aTexInfo, 0, sizeof s_aTexInfo);
  std::memset(s_TexContainer, 0, sizeof s_TexContainer);
  std::memset(s_SingleTex, 0, sizeof s_SingleTex);
  s_nTexContainer = 0;
  const int bytes = TexMng_GetWorkBuffSize(MENUTEX_PAGES, MENUTEX_CLUT_PAGES);
  void* work = DF_MMM_Alloc(0, bytes);
  if (!work) {
    plat_log("mtex: no menu memory for the texture manager (%d bytes)", bytes);
    return;
  }
  s_work = work;
  TexMng_Create(&MenuTexMng, work, MENUTEX_FIRST_PAGE, MENUTEX_PAGES, MENUTEX_CLUT_PAGES);
  s_created = true;
}

void MenuTex_Clear() {
  if (!s_created) return;
  // The manager goes before the work memory it was created on. The tables keep their records, but
  // later unregister calls skip the old handles.
  TexMng_Destroy(&MenuTexMng);
  DF_MMM_Free(0, s_work.get());
  s_work = nullptr;
  s_created = false;
}

int MenuTex_StandbyTexture(uint32_t id, stMenuTexHead* head) {
  if (id == 0xFFFFFFFFu || !s_created || !head) return 0;
  // Newest bundle first, so when two hold the same id the later one wins.
  for (int b = s_nTexContainer - 1; b >= 0; --b) {
    const MenuTexBundle& c = s_TexContainer[b];
    const uint32_t n = c.binder.count;
    if (!n) continue;
    const BinderEntry* e = c.entries.get();
    // Compares only the first and last id, which requires entries sorted by rising id. An id
    // outside that span in an unsorted bundle would not be found.
    if (e[0].id > id || e[n - 1].id < id) continue;
    for (uint32_t i = 0; i < n; ++i) {
      if (e[i].id != id) continue;
      const MenuTexEntry& r = c.regs.get()[i];
      return standby(r.image.get(), r.tex, r.clut, head);
    }
  }
  if (id >= MENUTEX_SINGLE_BASE && id < MENUTEX_SINGLE_BASE + MENUTEX_SINGLES) {
    const MenuTexEntry& s = s_SingleTex[id - MENUTEX_SINGLE_BASE];
    // A free slot has id 0 and so does not match. The search then goes on to the categories.
    if (s.id == id) return standby(s.image.get(), s.tex, s.clut, head);
  }
  // The upper half is the category and the lower half the index: 0x20005 is image 5 of category 2.
  // Only categories 0-2 and 8-10 pass the next test.
  const uint32_t category = id >> 16;
  const uint32_t index = id & 0xFFFF;
  if (id >= 0x30000 && (category < 8 || category > 10)) return 0;
  // Categories 8 to 10 count more ids than the table has room for; none is ever registered.
  if (int64_t(index) >= s_anMaxIdInCategory[category] || index >= MENUTEX_CATEGORY_IDS) return 0;
  const MenuTexInfo& t = s_aTexInfo[category][index];
  if (!t.image) return 0;
  return standby(t.image.get(), t.tex, t.clut, head);
}

// Looks in bundles only and returns the start of the whole image, not the part at offset 16 that
// standby copies.
void* MenuTex_GetTexHeadSt(uint32_t id) {
  for (int b = s_nTexContainer - 1; b >= 0; --b) {
    const MenuTexBundle& c = s_TexContainer[b];
    const uint32_t n = c.binder.count;
    if (!n) continue;
    const BinderEntry* e = c.entries.get();
    if (e[0].id > id || e[n - 1].id < id) continue;
    for (uint32_t i = 0; i < n; ++i)
      if (e[i].id == id) return c.regs.get()[i].image.get();
  }
  return nullptr;
}

int MenuTex_RegisterBndTexture(const void* bundle, uint32_t size) {
  if (s_nTexContainer >= MENUTEX_BUNDLES) return 0;
  if (!bundle || !s_created) {
    plat_log("mtex: bundle at 0x%x refused (%s)", gaddr(bundle), bundle ? "no texture manager" : "none");
    return 0;
  }
  const uint8_t* base = static_cast<const uint8_t*>(bundle);
  if (size < BINDER_HEADER) {
    plat_log("mtex: bundle at 0x%x refused: %u bytes hold no binder", gaddr(bundle), size);
    return 0;
  }
  const uint32_t n = le32(base + 16);
  // Done in 64 bits so that a huge entry count cannot wrap around and pass.
  if (uint64_t(BINDER_HEADER) + uint64_t(n) * sizeof(BinderEntry) > size) {
    plat_log("mtex: bundle at 0x%x refused: %u entries leave its %u bytes", gaddr(bundle), n, size);
    return 0;
  }
  const BinderEntry* e = reinterpret_cast<const BinderEntry*>(base + BINDER_HEADER);
  for (uint32_t i = 0; i < n; ++i) {
    // Every image is checked before anything is stored, so one bad image refuses the bundle and
    // leaves no trace of it.
    if (e[i].offset >= size || !image_fits(base + e[i].offset, uint64_t(size) - e[i].offset)) {
      plat_log("mtex: bundle at 0x%x refused: image %u (id %u) leaves its %u bytes", gaddr(bundle), i,
               unsigned(e[i].id), size);
      return 0;
    }
  }
  MenuTexEntry* regs = nullptr;
  // An empty bundle is accepted and takes up a slot, with no records.
  if (n) {
    regs = static_cast<MenuTexEntry*>(DF_MMM_Alloc(0, int(n * sizeof(MenuTexEntry))));
    if (!regs) {
      plat_log("mtex: bundle at 0x%x refused: no menu memory for %u entries", gaddr(bundle), n);
      return 0;
    }
  }
  MenuTexBundle& c = s_TexContainer[s_nTexContainer++];
  // The binder only reads the table; the images keep their offsets from the bundle start.
  Binder_Init(&c.binder, const_cast<void*>(bundle), 0, size);
  c.entries = c.binder.entries;
  c.bundle = bundle;
  c.regs = regs;
  for (uint32_t i = 0; i < c.binder.count; ++i) {
    uint8_t* image = const_cast<uint8_t*>(base) + e[i].offset;
    // Records stand in the order of the binder entries. The lookups depend on it, using one index
    // for both.
    regs[i].image = image;
    regs[i].id = e[i].id;
    register_image(image, &regs[i].tex, &regs[i].clut);
  }
  return 1;
}

int MenuTex_UnRegisterBndTexture(const void* bundle) {
  if (!bundle) return 1;
  for (int b = 0; b < s_nTexContainer; ++b) {
    MenuTexBundle& c = s_TexContainer[b];
    if (c.bundle.get() != bundle) continue;
    if (MenuTexEntry* r = c.regs.get()) {
      for (uint32_t i = 0; i < c.binder.count; ++i)
        if (s_created) unregister(r[i].tex, r[i].clut);
      DF_MMM_Free(0, r);
    }
    // Moves the later bundles down one place and keeps their order, on which the newest-first
    // search relies.
    for (int k = b; k + 1 < s_nTexContainer; ++k) s_TexContainer[k] = s_TexContainer[k + 1];
    s_TexContainer[--s_nTexContainer] = MenuTexBundle{};
    return 1;
  }
  return 0;
}

int MenuTex_RegisterSingleTex(const void* image, uint32_t size) {
  // The image's head says where its pixels and CLUT end; one from a memory card may say anything.
  if (image && !image_fits(static_cast<const uint8_t*>(image), size)) {
    plat_log("mtex: single image at 0x%x leaves its %u bytes; not registered", gaddr(image), size);
    return -1;
  }
  for (int slot = 0; slot < MENUTEX_SINGLES; ++slot) {
    MenuTexEntry& s = s_SingleTex[slot];
    // An id of 0 marks a free slot. If none is free, the result is -1, as for a refused image.
    if (s.id) continue;
    s.id = MENUTEX_SINGLE_BASE | uint32_t(slot);
    s.image = static_cast<uint8_t*>(const_cast<void*>(image));
    s.tex = s.clut = 0;
    if (s_created && image) register_image(s.image.get(), &s.tex, &s.clut);
    return int(s.id);
  }
  return -1;
}

int MenuTex_UnRegisterSingleTex(int handle) {
  if (handle == 0) return 0;
  const uint32_t slot = uint32_t(handle) & 0xFFFF;
  if (slot >= MENUTEX_SINGLES) return 0;
  MenuTexEntry& s = s_SingleTex[slot];
  // The whole handle must match, not just the slot bits. A second release of a freed slot finds id
  // 0 and returns 0.
  if (s.id != uint32_t(handle)) return 0;
  if (s_created) unregister(s.tex, s.clut);
  s = MenuTexEntry{};
  return 1;
}

void __MenuTex_RegisterCategory(int category, void* block) { register_category(category, block); }
void __MenuTex_UnRegisterCategory(int category) { unregister_category(category); }

void MenuTex_RegisterCommon() {}
void MenuTex_UnRegisterCommon() {}

void MenuTex_InvalidateCache() {
  // The font's cached data is dropped even when there is no texture manager.
  DF_MFONT_InvalidateAttr6();
  if (!s_created) return;
  TexMng_InvalidateAllTexCache(&MenuTexMng);
  TexMng_InvalidateAllClutCache(&MenuTexMng);
}

void MenuTex_RegisterJfont() {
  // The block may be null, which leaves category 1 empty. The font image is loaded in either case.
  register_category(1, MenuMng.block4010.get());
  DF_MFONT_LoadAttr6Image();
}
void MenuTex_RegisterControl() { register_category(2, MenuMng.block4009.get()); }
void MenuTex_UnRegisterJfont() { unregister_category(1); }
void MenuTex_UnRegisterControl() { unregister_category(2); }
