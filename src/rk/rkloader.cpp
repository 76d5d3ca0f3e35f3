#include "src/rk/rkloader.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/log/log.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/libgs.h"
#include "src/gfx/mdlfile.h"
#include "src/hdd/loader.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/lib/tqlzss.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/nowload.h"
#include "src/main/sortie.h"
#include "src/menu/emb.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rktune.h"
#include "src/sfx/effects.h"
#include "src/sfx/eye.h"

StModel MyRK[RK_SLOTS], MyRKS[RK_SLOTS], MyBST[RK_SLOTS], MyEOB[RK_SLOTS], MyEOBS[RK_SLOTS];
StModel MySLG[RK_SLOTS], MySLGS[RK_SLOTS], MyINS[RK_SLOTS], MyLBW[RK_SLOTS], MyLBWS[RK_SLOTS];
StModel MyRBW[RK_SLOTS], MyRBWS[RK_SLOTS], MyLCV[RK_SLOTS], MyRCV[RK_SLOTS], MyLEX[RK_SLOTS];
StModel MyLEXS[RK_SLOTS], MyREX[RK_SLOTS], MyREXS[RK_SLOTS], MyLHW[RK_SLOTS], MyLHWS[RK_SLOTS];
StModel MyRHW[RK_SLOTS], MyRHWS[RK_SLOTS], MyLSW[RK_SLOTS], MyRSW[RK_SLOTS];
uint8_t* g_pbufRk[RK_SLOTS];
uint8_t* g_prktex[RK_SLOTS];
uint8_t g_isSwTexTransR[RK_SLOTS];
uint8_t g_isSwTexTransL[RK_SLOTS];
int32_t s_sizeRkBuff[RK_SLOTS];
namespace {
uint8_t s_hasRkBuff[RK_SLOTS];  // the entry of g_pbufRk is a buffer (not the end mark)
}  // namespace

const RkPartKindSt s_partKindTable[RK_PART_KINDS + 1] = {
    {0, 0, 60400, 1, 0, 320},     {1, 0, 60100, 0, 320, 336},   {2, 0, 60700, 2, 656, 336},
    {3, 0, 61000, 3, 992, 336},   {4, 0, 61300, 4, 1328, 304},  {5, 0, 61600, -1, 1632, 368},
    {6, 0, 61900, -1, 2000, 272}, {7, 0, 62200, -1, 2272, 272}, {8, 0, 62500, 10, 2544, 272},
    {9, 0, 62800, 9, 2816, 304},  {10, 0, 63700, 7, 3120, 320}, {10, 0, 63700, 8, 3440, 320},
    {11, 0, 63100, 5, 3760, 288}, {12, 0, 63400, 6, 4048, 320}, {11, 0, 63100, 11, 4368, 288},
    {12, 0, 63400, 12, 4656, 320}, {256, 256, 256, 256, 256, 256},
};

const RkPartKindSt* RkLoader_PartKind(int row) {
  return row >= 0 && row < RK_PART_KINDS ? &s_partKindTable[row] : nullptr;
}

namespace {

// Rows of the part-kind table.
enum : int {
  ROW_HEAD = 0, ROW_CORE = 1, ROW_ARMS = 2, ROW_LEGS = 3, ROW_BOOSTER = 4, ROW_FCS = 5, ROW_RADIATOR = 7,
  ROW_INSIDE = 8, ROW_EXT = 9, ROW_BACK_R = 10, ROW_BACK_L = 11, ROW_ARM_R = 12, ROW_ARM_L = 13,
  ROW_SPARE_R = 14, ROW_SPARE_L = 15,
};
// Directory entry types.
enum : uint8_t {
  ENT_PARAM = 1, ENT_EFFECT = 2, ENT_BODY2 = 5, ENT_ANIM = 6, ENT_EYE_MODEL = 35, ENT_EYE_TEXTURE = 36,
  ENT_TEXTURES = 37, ENT_SKIP = 38,
};
constexpr int kDirEntries = 24, kDirBytes = 224;
constexpr int kBlockAlign = 128;
constexpr uint8_t kDrawSelector = 104, kDrawAlpha = 64;
constexpr int kMotionFileBase = 60000;

// A model entry of the wanted detail level: 3 + 4k for level 0, 4 + 4k for level 1 (k = 0..7).
bool model_entry(uint8_t type, int detail, int* k) {
  if (type < 3 || type > 34) return false;
  const int level = (type - 3) % 4;
  if (level > 1 || level != detail) return false;
  *k = (type - 3) / 4;
  return true;
}

uint32_t word_at(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}

int fail(const char* format, int a, int b = 0) {
  char line[160];
  std::snprintf(line, sizeof line, format, a, b);
  plat_log("rkloader: %s", line);
  return 0;
}

// An unpacked part image in the read buffer, with its checked directory.
struct Image {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t off[kDirEntries] = {};
  uint32_t len[kDirEntries] = {};
  uint8_t type[kDirEntries] = {};
  uint8_t* at(int i) const { return data + off[i]; }
  uint8_t* end(int i) const { return data + off[i] + len[i]; }
};

struct Part {
  RkPartKindSt kind;
  int id;        // the assembly's identifier, 0 empty
  int file;      // file base + ID byte
  uint8_t* param;
};

// The loader's work record for one mech.
struct Work {
  int mech;
  int single;            // single-mech play: fixed texture places
  int detail;
  uint8_t* cursor;       // the model buffer, bump-allocated
  uint8_t* limit;
  uint8_t* special;      // the special read buffer
  const uint8_t* assembly;
  RkPlayerParamSt* params;
  RkPartsResSt* res;
  Part part[RK_PART_KINDS];
  uint8_t* body_file[4];
  uint32_t body_size[4];
};

// A block of the mech's model buffer, 128-byte aligned; null (with a line) when it is full.
uint8_t* take(Work& w, uint32_t bytes) {
  const uintptr_t a = (reinterpret_cast<uintptr_t>(w.cursor) + kBlockAlign - 1) & ~uintptr_t(kBlockAlign - 1);
  if (a > reinterpret_cast<uintptr_t>(w.limit) || bytes > reinterpret_cast<uintptr_t>(w.limit) - a) {
    fail("mech %d: its model buffer has no room for %d more bytes", w.mech, int(bytes));
    return nullptr;
  }
  w.cursor = reinterpret_cast<uint8_t*>(a) + bytes;
  return reinterpret_cast<uint8_t*>(a);
}
uint8_t* copy_block(Work& w, const uint8_t* src, uint32_t bytes) {
  uint8_t* d = take(w, bytes);
  if (d && bytes) std::memcpy(d, src, bytes);
  return d;
}

// Reads a whole file of at most `capacity` bytes; its exact size, or -1 (with a line).
int read_file(int file, void* buffer, uint32_t capacity) {
  const int size = Cdvd_GetSizeByte(file);
  if (size >= 0 && (uint64_t(size) + 2047) / 2048 * 2048 > capacity)
    return fail("file %d (%d bytes) does not fit where it is read", file, size), -1;
  if (size < 0 || !File_ReadFit(file, buffer, capacity, 1) || !File_GetResult())
    return fail("file %d could not be read", file), -1;
  return size;
}

// Unpacks a part file (32-byte header and TqLZSS data) into the read buffer and checks its
// directory.
bool unpack(const uint8_t* packed, uint32_t size, int file, Image* img) {
  if (size < GFZ_HEADER + TQLZSS_HEADER) return fail("part file %d is too short", file);
  const int n = TqLZSSGetUncompressSize(packed + GFZ_HEADER, size - GFZ_HEADER);
  if (n < 0 || uint32_t(n) > RK_PART_IMAGE_MAX) return fail("part file %d unpacks to more than 1 MiB (%d)", file, n);
  if (TqLZSSUncompress(g_pbufRead, MEMM_READ_SIZE, packed + GFZ_HEADER, size - GFZ_HEADER) != n)
    return fail("part file %d is damaged", file);
  if (n < kDirBytes) return fail("part file %d has no directory", file);
  img->data = g_pbufRead;
  img->size = uint32_t(n);
  for (int i = 0; i < kDirEntries; ++i) {
    img->off[i] = word_at(img->data, 8 + 4 * size_t(i));
    img->len[i] = word_at(img->data, 104 + 4 * size_t(i));
    img->type[i] = img->data[200 + i];
    if (img->type[i] && (img->off[i] > img->size || img->len[i] > img->size - img->off[i]))
      return fail("part file %d: directory entry %d lies outside the file", file, i);
  }
  return true;
}

// ---- entries shared by every part ----
bool take_param(Work& w, const Part& p, const Image& img, int i) {
  if (img.len[i] < uint32_t(p.kind.size)) return fail("part file %d: parameter block of %d bytes", p.file, int(img.len[i]));
  std::memcpy(p.param, img.at(i), size_t(p.kind.size));
  (void)w;
  return true;
}

bool take_effect_set(Work& w, const Part& p, const Image& img, int i) {
  if (!RkPtsRes_CheckWsfx(img.at(i), img.len[i])) return fail("part file %d: effect set refused", p.file);
  uint8_t* chunk = copy_block(w, img.at(i), img.len[i]);
  if (!chunk) return false;
  if (p.kind.model_slot >= 0)
    RkPtsRes_RegisterWsfx(w.res, p.kind.model_slot, reinterpret_cast<_stSfxCombHead*>(chunk));
  return true;
}

// Texture block offsets of this mech: images by 1024 blocks a mech, palettes by 32.
int image_offset(const Work& w) { return (w.single ? 0 : w.mech * 1024) + RK_TEX_MECH_OFFSET; }
int palette_offset(const Work& w) { return w.single ? 0 : w.mech * 32; }

// Record `index` of a texture list (count at 4, 16-byte records from 16), checked inside the list;
// null for an empty record, `bad` set for one that does not fit.
uint8_t* list_record(const Image& img, int entry, int index, bool* bad) {
  const uint8_t* list = img.at(entry);
  const uint32_t len = img.len[entry];
  const uint32_t off = word_at(list, 16 + 16 * size_t(index));
  if (!off) return nullptr;
  if (off > len || len - off < 32 || word_at(list, off) < 32 || word_at(list, off) > len - off) {
    *bad = true;
    return nullptr;
  }
  return img.at(entry) + off;
}

// The list's count, checked; -1 when its records would lie outside the entry.
int list_count(const Image& img, int entry, int file) {
  if (img.len[entry] < 16) return fail("part file %d: texture list too short", file), -1;
  const uint32_t count = word_at(img.at(entry), 4);
  if (count > (img.len[entry] - 16) / 16) return fail("part file %d: texture list count %d", file, int(count)), -1;
  return int(count);
}

// Uploads one record, its 8-bit palette first rebuilt from a paint record when given.
bool upload(Work& w, uint8_t* rec, const uint8_t* paint, int file) {
  const uint32_t size = word_at(rec, 0);
  if (paint) {
    const uint32_t psm = (word_at(rec, 16) >> 20) & 0x3F;
    if (psm == 0x13 || psm == 0x1B) {
      const uint32_t pal = word_at(rec, 4);
      if (pal > size || size - pal < 32 + 1024) return fail("part file %d: palette outside its texture", file);
      uint8_t colours[RK_CLUT_RAMPS][4];
      for (int c = 0; c < RK_CLUT_RAMPS; ++c) {
        std::memcpy(colours[c], paint + 3 * c, 3);
        colours[c][3] = 128;
      }
      uint32_t clut[256];
      std::memcpy(clut, rec + 32 + pal, sizeof clut);
      GRkUtil_MakeBodyPartsClut(clut, colours);
      // The ramps' alpha: the paint's 128 where a ramp lies, the file's own elsewhere.
      for (int i = 0; i < RK_CLUT_RAMPS * RK_CLUT_RAMP_LEN; ++i) reinterpret_cast<uint8_t*>(&clut[GRkUtil_ClutIndex(i)])[3] = 128;
      std::memcpy(rec + 32 + pal, clut, sizeof clut);
    }
  }
  if (!DF_ReadTM2Pointer_TSS(rec, 1, image_offset(w), palette_offset(w), rec + size))
    return fail("part file %d: texture refused", file);
  return true;
}

// Entries from `first` of the list: up to `most` non-empty ones (scanning on when `scan`).
bool upload_variant(Work& w, const Image& img, int entry, int file, int first, int most, bool scan,
                    const uint8_t* paint) {
  const int count = list_count(img, entry, file);
  if (count < 0) return false;
  if (count == 0) return true;
  if (first >= count) {
    plat_log("rkloader: part file %d: texture variant entry %d beyond the list's %d, entry 0 taken", file, first, count);
    first = 0;
  }
  int done = 0;
  for (int i = first; i < count && done < most && (scan || i < first + most); ++i) {
    bool bad = false;
    uint8_t* rec = list_record(img, entry, i, &bad);
    if (bad) return fail("part file %d: texture %d outside its list", file, i);
    if (!rec) continue;
    if (!upload(w, rec, paint, file)) return false;
    ++done;
  }
  return true;
}

// The painted textures of a body part's list, chosen by the paint record's variant byte.
bool body_textures(Work& w, int row, const Image& img, int entry, int file) {
  const uint8_t* paint = w.assembly + ASM_RECORD_PAINT;
  switch (row) {
    case ROW_HEAD:
      return upload_variant(w, img, entry, file, paint[15], 1, true, paint);
    case ROW_CORE:
      return upload_variant(w, img, entry, file, paint[16 + 15], 1, true, paint + 16);
    case ROW_LEGS:
      return upload_variant(w, img, entry, file, 2 * paint[64 + 15], 2, false, paint + 64);
    default: {  // arms: the fourth record's variant, then the third's
      const uint8_t* third = paint + 32;
      const uint8_t* fourth = paint + 48;
      return upload_variant(w, img, entry, file, 4 * fourth[15], 2, false, fourth) &&
             upload_variant(w, img, entry, file, 4 * third[15] + 2, 2, false, third);
    }
  }
}

// ---- model slots ----
StModel* slot_model(int slot, int k, int m) {
  switch (slot) {
    case 0: case 1: case 2: case 3: return &MyRK[m];
    case 4: return &MyBST[m];
    case 5: return &MyRHW[m];
    case 6: return &MyLHW[m];
    case 7: return &MyRBW[m];
    case 8: return &MyLBW[m];
    case 9: return k == 0 ? &MyREX[m] : &MyLEX[m];  // the extension's right, then its left model
    case 10: return &MyINS[m];
    case 11: return &MyRSW[m];
    case 12: return &MyLSW[m];
    default: return nullptr;
  }
}

void init_model_fields(StModel* model, int id, int mech, uint8_t kind) {
  model->model_no = uint16_t(id);
  model->kind = kind;
  model->draw_param[0] = kDrawSelector;
  model->draw_param[1] = kDrawAlpha;
  model->view_mask = 255;
  model->fade = 1.0f;
  model->owner = uint16_t(mech);
}

// ---- the four body files ----
constexpr int kBodyRows[4] = {ROW_CORE, ROW_HEAD, ROW_ARMS, ROW_LEGS};

bool read_body_files(Work& w) {
  uint32_t used = 0;
  for (int b = 0; b < 4; ++b) {
    const Part& p = w.part[kBodyRows[b]];
    w.body_file[b] = nullptr;
    if (!p.id) continue;
    rki_GetPartsFileAtrbInfo(p.kind.category);
    used = (used + 15) & ~15u;
    if (used > RK_SPECIAL_READ_BYTES) return fail("mech %d: body files beyond the special read buffer", w.mech);
    const int size = read_file(p.file, w.special + used, RK_SPECIAL_READ_BYTES - used);
    if (size < 0) return false;
    w.body_file[b] = w.special + used;
    w.body_size[b] = uint32_t(size);
    used += uint32_t(size);
  }
  return true;
}

// The body files are walked three times. Pass 1 takes the parameter blocks and effect sets (the
// motion file needs the core, arms and legs kinds) and then sets the motion into the body model,
// which makes its objects; pass 2 sizes the gathered models and makes the second body model's
// objects; pass 3 takes the models, textures and the gaze head's mono-eye.
struct Gather {
  uint32_t count = 0, packets = 0;
};
bool measure(const Image& img, int i, Gather* g) {
  const uint8_t* b = img.at(i);
  if (img.len[i] < 16) return false;
  const uint32_t c = word_at(b, 0) & 0xFFFF, size = word_at(b, 4);
  if (size > img.len[i] || uint64_t(96) * c + 32 > size) return false;
  g->count += c;
  g->packets += size - 96 * c - 16;
  return true;
}
bool make_set(Work& w, const Gather& g, OmdMemSetSt* set) {
  uint8_t* table = take(w, 16 * g.count);
  uint8_t* rest = take(w, 80 * g.count);
  uint8_t* packets = take(w, g.packets + 16);
  if (!table || !rest || !packets) return false;
  *set = {table, rest, packets, table + 16 * g.count, rest + 80 * g.count, packets + g.packets + 16};
  return true;
}

bool load_body(Work& w) {
  const int m = w.mech;
  Image img;
  // Pass 1.
  for (int b = 0; b < 4; ++b) {
    if (!w.body_file[b]) continue;
    const Part& p = w.part[kBodyRows[b]];
    if (!unpack(w.body_file[b], w.body_size[b], p.file, &img)) return false;
    for (int i = 0; i < kDirEntries; ++i) {
      if (img.type[i] == ENT_PARAM && !take_param(w, p, img, i)) return false;
      if (img.type[i] == ENT_EFFECT && !take_effect_set(w, p, img, i)) return false;
    }
  }
  StModel* body = &MyRK[m];
  init_model_fields(body, w.part[ROW_CORE].id, m, MODEL_KIND_MECH);
  const int set = RkLoader_GetAnimIdFromCoreArmLeg(w.params);
  const int motion = read_file(kMotionFileBase + set, g_pbufRead, MEMM_READ_SIZE);
  if (motion < 0) return false;
  uint8_t* mix = copy_block(w, g_pbufRead, uint32_t(motion));
  if (!mix || !Model_ReadAnim(body, mix, 1, mix + motion)) return fail("mech %d: motion file %d refused", m, kMotionFileBase + set);
  const uint32_t nodes = body->obj_num;

  // Pass 2.
  Gather main, second;
  for (int b = 0; b < 4; ++b) {
    if (!w.body_file[b]) continue;
    const Part& p = w.part[kBodyRows[b]];
    if (!unpack(w.body_file[b], w.body_size[b], p.file, &img)) return false;
    for (int i = 0; i < kDirEntries; ++i) {
      int k;
      const bool ok = model_entry(img.type[i], w.detail, &k) ? measure(img, i, &main)
                      : img.type[i] == ENT_BODY2     ? measure(img, i, &second)
                                                     : true;
      if (!ok) return fail("part file %d: model entry %d damaged", p.file, i);
    }
  }
  if (main.count > nodes) return fail("mech %d: body models have more objects than the motion's %d nodes", m, int(nodes));
  OmdMemSetSt main_set{}, second_set{};
  if (main.count && !make_set(w, main, &main_set)) return false;
  if (second.count) {
    if (!make_set(w, second, &second_set)) return false;
    ObjectSt* objs = MDL_AllocObject(int(second.count));
    if (!objs) return fail("mech %d: no objects for its second body model", m);
    MyRKS[m].objects = objs;
    init_model_fields(&MyRKS[m], w.part[ROW_CORE].id, m, MODEL_KIND_MECH);
  }

  // Pass 3.
  bool first_main = true, first_second = true, eye_bad = false;
  for (int b = 0; b < 4; ++b) {
    if (!w.body_file[b]) continue;
    const int row = kBodyRows[b];
    const Part& p = w.part[row];
    if (!unpack(w.body_file[b], w.body_size[b], p.file, &img)) return false;
    for (int i = 0; i < kDirEntries; ++i) {
      const uint8_t t = img.type[i];
      int k;
      void* next = img.at(i);
      if (model_entry(t, w.detail, &k) || t == ENT_BODY2) {
        StModel* model = t == ENT_BODY2 ? &MyRKS[m] : body;
        bool& first = t == ENT_BODY2 ? first_second : first_main;
        OmdMemSetSt* s = t == ENT_BODY2 ? &second_set : &main_set;
        next = first ? tp2_ReadOmdPointer_ExtMemFirst(img.at(i), model, 1, s, img.end(i))
                     : tp2_ReadOmdPointer_ExtMemAdd(model, img.at(i), s, img.end(i));
        first = false;
      } else if (t == ENT_TEXTURES) {
        if (!body_textures(w, row, img, i, p.file)) return false;
      } else if ((t == ENT_EYE_MODEL || t == ENT_EYE_TEXTURE) && row == ROW_HEAD) {
        uint8_t* copy = copy_block(w, img.at(i), img.len[i]);
        if (!copy) return false;
        const bool fits = t == ENT_EYE_MODEL ? DF_EYE2_LoadModel(copy, img.len[i]) : DF_EYE2_TextureFits(copy, img.len[i]);
        if (!fits) {
          // A damaged eye model or texture leaves the head without its glow.
          fail("part file %d: mono-eye entry %d does not fit its data; no eye glow", p.file, i);
          eye_bad = true;
        }
        if (t == ENT_EYE_MODEL) RkPtsRes_RegisterMonoeyeTp2(w.res, copy);
        else RkPtsRes_RegisterMonoeyeTm2(w.res, copy);
      }
      if (!next) return fail("part file %d: model entry %d refused", p.file, i);
    }
  }
  if (eye_bad) {
    RkPtsRes_RegisterMonoeyeTp2(w.res, nullptr);
    RkPtsRes_RegisterMonoeyeTm2(w.res, nullptr);
  }
  return true;
}

// ---- one further part: booster, weapons, backs, extension, inside ----
int ld_weapon(Work& w, int row) {
  const Part& p = w.part[row];
  if (!p.id) return 1;
  rki_GetPartsFileAtrbInfo(p.kind.category);
  const int size = read_file(p.file, w.special, RK_SPECIAL_READ_BYTES);
  if (size < 0) return 0;
  Image img;
  if (!unpack(w.special, uint32_t(size), p.file, &img)) return 0;
  const int slot = p.kind.model_slot;
  for (int i = 0; i < kDirEntries; ++i) {
    const uint8_t t = img.type[i];
    int k;
    if (t == ENT_PARAM) {
      if (!take_param(w, p, img, i)) return 0;
    } else if (t == ENT_EFFECT) {
      if (!take_effect_set(w, p, img, i)) return 0;
    } else if (model_entry(t, w.detail, &k)) {
      StModel* model = slot_model(slot, k, w.mech);
      if (!model || (k > 0 && slot != 9)) continue;
      uint8_t* block = copy_block(w, img.at(i), img.len[i]);
      if (!block) return 0;
      init_model_fields(model, p.id, w.mech, MODEL_KIND_PART);
      if (!DF_ReadOMDPointer(block, model, 0, block + img.len[i])) return fail("part file %d: model entry %d refused", p.file, i);
    } else if (t == ENT_ANIM) {
      StModel* model = slot_model(slot, 0, w.mech);
      uint8_t* mix = model ? copy_block(w, img.at(i), img.len[i]) : nullptr;
      if (!mix || !Model_ReadAnim(model, mix, 1, mix + img.len[i])) return fail("part file %d: motion entry %d refused", p.file, i);
    } else if (t == ENT_TEXTURES) {
      if (!upload_variant(w, img, i, p.file, 0, 1, true, nullptr)) return 0;
    }
  }
  return 1;
}

// ---- the texture copy ----
struct RestoreRow {
  int slot, source, gs, lines;
};
constexpr RestoreRow kRestore[8] = {
    {0, 0, 5376, 832},  {9, 992, 6368, 32}, {1, 928, 6304, 32}, {2, 960, 6336, 32},
    {3, 864, 6240, 32}, {4, 896, 6272, 32}, {5, 832, 6208, 32}, {6, 832, 6208, 32},
};

// The mech's emblem: the small emblem of its slot, in a copy whose header places it on the last
// page of the mech's image area and its palette on the last blocks of the mech's palette area,
// where the texture copy and its restore packets (slot 9 and the palette lines) carry both.
constexpr int kEmblemImagePage = 992, kEmblemPaletteBlock = 28;

bool emblem_texture(Work& w) {
  uint8_t* copy = copy_block(w, EmblemSTM2[w.mech & 3], EMBLEM_SMALL_BYTES);
  if (!copy) return false;
  const int c = w.single ? 0 : w.mech * 1024;
  DF_EMB_MakeTm2Header(copy, 1, RK_TEX_GS_BASE + c + kEmblemImagePage,
                       RK_TEX_PALETTE_GS + palette_offset(w) + kEmblemPaletteBlock);
  if (!DF_ReadTM2Pointer_TSS(copy, 1, 0, 0, copy + EMBLEM_SMALL_BYTES)) return fail("mech %d: emblem refused", w.mech);
  return true;
}

void __SetupRkTexture(int mech, int single) {
  uint8_t* tex = g_prktex[mech];
  const int c = single ? 0 : mech * 1024;
  DF_StoreImage(tex, c + RK_TEX_GS_BASE, 0, 0, 0, 64, 1024);
  DF_StoreImage(tex + RK_TEX_PALETTE_COPY, RK_TEX_PALETTE_GS + (single ? 0 : mech * 32), 0, 0, 0, 64, 32);
  for (const RestoreRow& r : kRestore) {
    auto* cursor = reinterpret_cast<uint32_t*>(tex + RK_TEX_PACKETS + RK_TEX_PACKET_BYTES * r.slot);
    GL_LoadImage(&cursor, tex + 256 * r.source, c + r.gs, 64, r.lines);
    GL_EndList(&cursor);
  }
}

}  // namespace

void RkLoader_Init() {
  StModel* arrays[] = {MyRK, MyRKS, MyBST, MyEOB, MyEOBS, MySLG, MySLGS, MyINS, MyLBW, MyLBWS, MyRBW, MyRBWS,
                       MyLCV, MyRCV, MyLEX, MyLEXS, MyREX, MyREXS, MyLHW, MyLHWS, MyRHW, MyRHWS, MyLSW, MyRSW};
  for (StModel* a : arrays) std::memset(static_cast<void*>(a), 0, sizeof(StModel) * RK_SLOTS);
  std::memset(g_isSwTexTransR, 0, sizeof g_isSwTexTransR);
  std::memset(g_isSwTexTransL, 0, sizeof g_isSwTexTransL);
  // Buffers of an earlier layout are never loaded into again.
  std::memset(s_hasRkBuff, 0, sizeof s_hasRkBuff);
}

namespace {
bool alloc_buffer(int m) {
  auto* b = static_cast<uint8_t*>(Memm_Alloc(1, s_sizeRkBuff[m] + RK_TEXTURE_BUFFER_BYTES, 16));
  if (!b) return fail("no memory for mech %d's part buffers", m);
  g_pbufRk[m] = b;
  g_prktex[m] = b + ((s_sizeRkBuff[m] + 15) & ~15);
  s_hasRkBuff[m] = 1;
  return true;
}
}  // namespace

void RkLoader_AllocRkBuffer() {
  for (int32_t& s : s_sizeRkBuff) s = RK_MODEL_BUFFER_BYTES;
  for (int m = 0; m < RK_SLOTS; ++m) {
    g_pbufRk[m] = g_prktex[m] = nullptr;
    s_hasRkBuff[m] = 0;
  }
  const int n = NowPlayerNum < 0 ? 0 : NowPlayerNum > RK_SLOTS ? RK_SLOTS : NowPlayerNum;
  for (int m = 0; m < n; ++m)
    if (!alloc_buffer(m)) return;
  // The entry after the last mech marks the end of its model part.
  if (n > 0 && n < RK_SLOTS) g_pbufRk[n] = g_pbufRk[n - 1] + s_sizeRkBuff[n - 1];
}

int RkLoader_GetAnimIdFromCoreArmLeg(const RkPlayerParamSt* p) {
  int id = p->core.b.c.kind == 1 ? 24 : p->core.b.c.kind == 4 ? 48 : 0;
  id += p->arms.b.c.kind == 1 ? 8 : p->arms.b.c.kind == 3 ? 16 : 0;
  switch (p->legs.b.c.kind) {
    case 1: return id + 2;
    case 3: return id + 3;
    case 9: return id + 4;
    case 7: return id + 5;
    case 11: return id + 6;
    case 13: return id + 7;
    case 15: return id + 8;
    default: return id + 1;
  }
}

int RkLoader_LoadAndSetup(uint8_t* buffer, int mech, int slot, int mode) {
  Work w{};
  w.mech = mech >= 0 ? mech : slot;
  if (w.mech < 0 || w.mech >= RK_SLOTS) return fail("mech %d is out of range", w.mech);
  // Each mech loads into its own buffers: a computer mech's caller hands the next mech's buffer,
  // which another mech may be loading into.
  // A mech counted after the buffers were made (a forced friend) gets its own now.
  (void)buffer;
  if (!s_hasRkBuff[w.mech] && (s_sizeRkBuff[w.mech] <= 0 || !alloc_buffer(w.mech)))
    return fail("mech %d: no part buffer", w.mech);
  w.cursor = g_pbufRk[w.mech];
  w.limit = w.cursor + s_sizeRkBuff[w.mech];
  w.single = s_sortie.type == SORTIE_SINGLE;
  w.detail = mode ? 1 : 0;
  RkPlayerSt* rk = &g_rk[w.mech];
  const StAssemblyInfo* a = Sortie_GetRkAssemblyForInitializer(w.mech);
  if (!a || !rk->inst) return fail("mech %d has no assembly", w.mech);
  w.assembly = reinterpret_cast<const uint8_t*>(a);
  w.params = RkInst_GetAllPartsParam(rk);
  std::memset(w.params, 0, sizeof *w.params);
  w.res = RkCtrl_GetPartsRes(rk);
  RkPtsRes_Init(w.res);
  w.special = static_cast<uint8_t*>(Memm_GetSpecialReadBuffer(RK_SPECIAL_READ_BYTES));
  if (!w.special) return fail("mech %d: no special read buffer", w.mech);
  int ok = 1;
  for (int r = 0; r < RK_PART_KINDS && ok; ++r) {
    Part& p = w.part[r];
    p.kind = s_partKindTable[r];
    p.id = a->parts[r];
    // The menus' mission transfer stores the bare ID byte; this loader's form is category x 1000 + ID.
    if (p.id > 0 && p.id < 1000 && p.kind.category > 0) p.id += p.kind.category * 1000;
    p.param = reinterpret_cast<uint8_t*>(w.params) + p.kind.offset;
    const int category = p.id / 1000;
    if (p.id && (category != p.kind.category || p.id - category * 1000 > 255))
      ok = fail("assembly position %d holds part %d of another category", r, p.id);
    p.file = p.kind.file_base + (p.id - category * 1000);
  }
  // Parameter-only parts: the file is the block.
  for (int r = ROW_FCS; r <= ROW_RADIATOR && ok; ++r) {
    const Part& p = w.part[r];
    if (!p.id) continue;
    rki_GetPartsFileAtrbInfo(p.kind.category);
    const int size = read_file(p.file, g_pbufRead, MEMM_READ_SIZE);
    if (size < p.kind.size) ok = size < 0 ? 0 : fail("part file %d is shorter than its block (%d bytes)", p.file, size);
    else std::memcpy(p.param, g_pbufRead, size_t(p.kind.size));
  }
  ok = ok && read_body_files(w) && load_body(w);
  if (ok) {
    // Weapon arms carry their own weapons; tank and hover legs take booster 1.
    if (w.params->arms.b.c.kind) {
      auto* asm_parts = const_cast<StAssemblyInfo*>(a)->parts;
      asm_parts[ROW_ARM_R] = asm_parts[ROW_ARM_L] = 0;
      w.part[ROW_ARM_R].id = w.part[ROW_ARM_L].id = 0;
    }
    const uint8_t legs = w.params->legs.b.c.kind;
    if (legs == 3 || legs == 4) {
      Part& p = w.part[ROW_BOOSTER];
      p.id = p.kind.category * 1000 + 1;
      p.file = p.kind.file_base + 1;
    }
    for (int r : {ROW_BOOSTER, ROW_SPARE_R, ROW_SPARE_L, ROW_ARM_R, ROW_ARM_L, ROW_BACK_R, ROW_BACK_L, ROW_EXT, ROW_INSIDE})
      if (ok && !ld_weapon(w, r)) ok = 0;
  }
  Memm_ReleaseSpecialReadBuffer();
  if (!ok) return 0;
  NL_LoopNowLoading(0);
  if (!emblem_texture(w)) return 0;
  __SetupRkTexture(w.mech, w.single);
  for (int row = 0; row < PTSRES_ROWS; ++row)
    if (uint8_t* icon = RkPtsRes_GetWeaponIcon(w.res, row)) WEPICON_CreateIcon(icon);
  return 1;
}

void RkLoader_ChangeIntoSpareWepTexture(int mech, int position) {
  if (mech < 0 || mech >= RK_SLOTS || position < 12 || position > 15 || !g_prktex[mech]) return;
  const bool left = position == 13 || position == 15;
  uint8_t* tex = g_prktex[mech];
  // Arm weapon images (right, left) and the spares' (right, left), each 32 lines of 256 bytes, and
  // their palettes, 4 lines each in the palette copy.
  const int arm = left ? 960 : 928, spare = left ? 896 : 864;
  const int arm_pal = left ? 12 : 8, spare_pal = left ? 20 : 16;
  std::memmove(tex + 256 * arm, tex + 256 * spare, 8192);
  std::memmove(tex + RK_TEX_PALETTE_COPY + 256 * arm_pal, tex + RK_TEX_PALETTE_COPY + 256 * spare_pal, 1024);
  if (s_sortie.type != SORTIE_SINGLE) (left ? g_isSwTexTransL : g_isSwTexTransR)[mech] = 1;
}

void RkCtrl_SetPartsViewMask(int slot, int viewBit, uint32_t mask) {
  (void)viewBit;
  if (slot < 0 || slot >= RK_SLOTS) return;
  for (StModel* m : {&MyBST[slot], &MyEOB[slot], &MySLG[slot]})
    for (int o = 0; o < m->obj_num; ++o) DF_MODEL_SetObjViewMask(m, o, mask);
}
