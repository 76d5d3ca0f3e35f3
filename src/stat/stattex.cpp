/*
 * Reads the HUD texture files at sortie start, keeps them in memory and uploads them when the
 * display asks. StatTex_ReadTextureFile has to run first: it fills s_stattex and the matching
 * s_end bounds, which the load functions hand to the image readers. A load function that finds a
 * null entry skips its upload and still returns 1. StatTex_MakeType picks the type number that
 * selects an entry.
 */
#include "src/stat/stattex.h"

#include <cstring>

#include "runtime/boot/elfdata.h"
#include "runtime/log/log.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/libgs.h"
#include "src/lib/file.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/stat/numdraw.h"

YRBO_OVL_DATA(OLSORTIE) alignas(16) int32_t s_cnfLinear__S__src_stat_stattex[9];
int32_t s_isValidLinear = 1;
gptr<uint8_t> s_stattex[STATTEX_ENTRIES];

namespace {

// End of the file each entry lies in, for the readers' bounds.
const uint8_t* s_end[STATTEX_ENTRIES];

constexpr int FILE_HUD_A = 71, FILE_HUD_B = 73, FILE_HUD_SPLIT = 76, FILE_COMMON = 80, FILE_WINLOSE = 81;

// Reads one numbered file into memory of its own (region 1); null when it cannot.
uint8_t* read_file(int file, const uint8_t** end) {
  // Two sizes come back: size is what the read puts into the shared buffer, real what is kept.
  // Real may not exceed size, or the copy would take bytes this read did not write.
  const int size = File_GetSize(file), real = File_GetRealSize(file);
  if (real <= 0 || size <= 0) return nullptr;
  // The read goes through the shared read buffer first.
  if (uint32_t(size) > MEMM_READ_SIZE || real > size) {
    plat_log("stat: HUD texture file %d (%d bytes) does not fit the read buffer", file, size);
    return nullptr;
  }
  auto* mem = static_cast<uint8_t*>(Memm_Alloc(1, real, 16));
  if (!mem) return nullptr;
  if (!File_NlRead(file, size, g_pbufRead)) return nullptr;
  std::memcpy(mem, g_pbufRead, size_t(real));
  *end = mem + real;
  return mem;
}

bool put(int entry, int file) {
  const uint8_t* end = nullptr;
  uint8_t* p = read_file(file, &end);
  if (!p) return false;
  s_stattex[entry] = p;
  s_end[entry] = end;
  return true;
}

uint32_t u32_at(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

int StatTex_ReadTextureFile(int type) {
  for (int i = 0; i < STATTEX_ENTRIES; ++i) {
    s_stattex[i] = nullptr;
    s_end[i] = nullptr;
  }
  // Without a cockpit the split type is dropped too, as in StatTex_MakeType, so the single-view
  // sets get loaded.
  if (MyI.noCockpit) type = 0;
  if (type >= 0 && type <= 3) {
    if (!put(0, FILE_HUD_A)) return 0;
    // Types 0 and 1 share one file, 2 and 3 the other, so the HUD can change among all four
    // without another read.
    s_stattex[1] = s_stattex[0], s_end[1] = s_end[0];
    if (!put(2, FILE_HUD_B)) return 0;
    s_stattex[3] = s_stattex[2], s_end[3] = s_end[2];
  } else if (type == 4) {
    if (!put(4, FILE_HUD_SPLIT)) return 0;
  } else if (type == 5 || type == 6) {
    if (!put(type, FILE_HUD_A)) return 0;
  }
  if (!put(7, FILE_COMMON)) return 0;
  // The first three images of the common set are the lock sights; an offset outside the file
  // leaves that sight none.
  const uint8_t* set = s_stattex[7];
  const int64_t bytes = s_end[7] - set;
  for (int n = 0; n < 3; ++n) {
    // Offsets sit at bytes 16, 32 and 48 of the file. A file too short to hold one yields
    // 0xFFFFFFFF, which fails the bound test below.
    const int at = 16 * (n + 1);
    const uint32_t offset = at + 4 <= bytes ? u32_at(set + at) : 0xFFFFFFFFu;
    if (offset < bytes) {
      s_stattex[9 + n] = const_cast<uint8_t*>(set) + offset;
      s_end[9 + n] = s_end[7];
    } else {
      plat_log("stat: lock sight %d of file %d lies outside the file", n, FILE_COMMON);
    }
  }
  if (!put(8, FILE_WINLOSE)) return 0;
  StatFont_Init();
  return 1;
}

int StatTex_LoadVariousTexture(int type) {
  if (type >= 0 && type < STATTEX_ENTRIES && s_stattex[type]) DF_ReadTMXPointer(s_stattex[type], 1, s_end[type]);
  if (s_stattex[7]) DF_ReadTMXPointer(s_stattex[7], 1, s_end[7]);
  return 1;
}

int StatTex_LoadSightTexture(int n) {
  if (n >= 0 && n < 3 && s_stattex[9 + n]) DF_ReadTM2Pointer(s_stattex[9 + n], 1, s_end[9 + n]);
  return 1;
}

int StatTex_LoadWinLoseTexture() {
  if (s_stattex[8]) DF_ReadTM2Pointer(s_stattex[8], 1, s_end[8]);
  return 1;
}

int StatTex_SetDrawConfigure(int on) {
  if (!on || !s_isValidLinear) return 0;
  const int32_t* c = s_cnfLinear__S__src_stat_stattex;
  GS_SetDrawOffset(c[0], c[1], c[2], c[3], c[8]);
  GS_SetTextureOffset(c[4], c[5], c[6], c[7]);
  return 1;
}

// Maker 0 gives type 0 with bit 0 of the selector set and 1 without; any other maker gives 2 and
// 3.
int StatTex_MakeType(int split, int makerCode, int selector, int) {
  if (split && !MyI.noCockpit) return 4;
  if (selector & 1) return makerCode != 0 ? 2 : 0;
  return makerCode != 0 ? 3 : 1;
}

void StatTex_Reset() {
  for (int i = 0; i < STATTEX_ENTRIES; ++i) {
    s_stattex[i] = nullptr;
    s_end[i] = nullptr;
  }
  s_isValidLinear = 1;
}
