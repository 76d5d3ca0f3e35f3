/*
 * Loads a sortie's stage into region 1 and answers questions about its data afterwards. Stage_Load
 * resets the globals, works out the file numbers and runs load, which reads and checks the packed
 * files, builds the model arrays from their chains and prepares the texture lists, in steps that
 * depend on their order. Array and SysInfo are set near its end and tell many accessors that a
 * stage is there. Stage_Begin must follow a successful load, since it makes the working copy of
 * the system information and starts drawing and script. Stage_Reset drops the pointers into the
 * stage's memory.
 */
#include "src/stage/stage.h"

#include <algorithm>
#include <cstring>

#include "lib/sdk/gs.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/camera/cam.h"
#include "src/collision/hit.h"
#include "src/com/com.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/lib/dfvu0.h"
#include "src/lib/file.h"
#include "src/lib/memblk.h"
#include "src/lib/tqlzss.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/nowload.h"
#include "src/main/pgplay.h"
#include "src/main/npctab.h"
#include "src/main/sortie.h"
#include "src/main/sysdata.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/sfx/effects.h"
#include "src/sound/mixhdbd.h"
#include "src/sound/sndsys.h"
#include "src/stage/item.h"
#include "src/stage/stgconf.h"
#include "src/stage/stginfo.h"

// The model arrays lie in region 1 and stay null when their count is zero. Entry i of an S array
// belongs to entry i of the array it is named after.
StModel* Map;
StModel* MapS;
StModel* Obj;
StModel* ObjS;
StModel* Chr;
StModel* ChrS;
StModel* Dobj;
StModel* DobjS;
uint16_t* Array;
uint8_t* SysInfo;
// Working copy made by Stage_Begin. The clear colour, sun and flare accessors read it, so they see
// zeros between a load and Stage_Begin.
alignas(16) uint8_t CopyOfSysInfo[SYSINFO_BYTES];
// Indexed by MODEL_KIND_*. It bounds the index in the model accessors, so it has to match the
// lengths of the arrays.
int32_t STAGE_ModelNum[16];
uint8_t* Farray;
StModel Envball;
uint8_t* Envballbuf;
uint8_t* TmxTopP;
uint8_t* BgTexP;
uint32_t* BLTtagMap;
uint32_t* BLTtagSFX;
uint32_t* BLTtagBG;
uint8_t* ScrTopP;
int32_t g_ScriptSize;
uint8_t* ChrKickP;
uint8_t* ChrShadowKickP;
uint8_t* s_pEvDataBuf;
uint8_t* s_pCmdBuf;
int32_t s_CmdSize;
int32_t s_PgvSize;
uint8_t* s_pPgvBuf;
uint8_t* s_pPgcBuf;
uint8_t* s_pMesBuf;
uint8_t* s_pScrBuf;
uint8_t* s_pPpgBuf;
uint8_t* s_pPpgEnd;  // end of the cutscene section: the pack is checked against it
uint8_t* s_paeDobj;
uint8_t* s_paeChr;
SpTexSt s_spttex;
alignas(16) StgInfoSt StgInfo;

// End of the unpacked stage block, kept after the load as the read limit for the special texture
// packs that are uploaded later.
uint8_t* s_blockEnd;

namespace {

constexpr int STAGE_FILE = 10000, DOBJ_FILE = 10016, CHR_FILE = 10032, EVENT_FILE = 10048;
constexpr int SOUND_HD_FILE = 10064, SOUND_BD_FILE = 10080;
constexpr int PACKED_MAX = 0x100000;          // destroyable-object, character and event files
constexpr int PACKED_SKIP = 32;               // the header in front of the TqLZSS container
constexpr int SPECIAL_READ_MIN = 1654784;
constexpr int BANK_BD_IN = kMapSoundFileMax;  // file 2 of the merge
// The sound merge works inside one buffer: the two inputs lie in front of 819200, the merged
// header starts there and the merged body at 835584. That body area ends at 835584 + 819200 =
// 1654784, which is exactly SPECIAL_READ_MIN, and the outputs never overlap the inputs.
constexpr int BANK_HD_OUT = 819200, BANK_HD_ROOM = 16384;
constexpr int BANK_BD_OUT = BANK_HD_OUT + BANK_HD_ROOM, BANK_BD_ROOM = 819200;
constexpr int BANK_HD_INSTALL = 8192, BANK_BD_INSTALL = 573440;
static_assert(BANK_BD_OUT + BANK_BD_ROOM <= SPECIAL_READ_MIN && BANK_HD_ROOM >= kMixHdMax &&
              BANK_BD_ROOM >= kMixBdMax && 2 * kMapSoundFileMax <= BANK_HD_OUT);
// One stored image takes 64 * 1024 * 4 = 0x40000 bytes. 0x80000 therefore holds the two map images
// and 0xC0000 those two plus the background image.
constexpr int TEX_SPACE_BG = 0xC0000, TEX_SPACE = 0x80000;
constexpr int EVENT_SECTIONS = 6, EVENT_DESC = 0x24;
constexpr int NPC_RECORD = 128;
constexpr int GIMMICK_RECORD = 64, GIMMICK_SPARE = 4096;
constexpr int MISSION_RECORD = 64;
constexpr uint16_t DRAW_PARAM = 0x4068;
// A mask of two bits: either one selects the call-table variant. ATTR_SPECIAL is tested in the
// same way.
constexpr uint32_t ATTR_CALL_TABLE = 0x02 | 0x10000, ATTR_ALT_PRIM = 0x40, ATTR_HIDE = 0x10;
constexpr uint32_t ATTR_SPECIAL = 0x200 | 0x40;
constexpr uint32_t PRIM_MASK = 0x7E0;
// The model microprogram's entry, which the call-table packet variant starts every entry's run with.
constexpr uint32_t CALL_TABLE_ENTRY = 0x200;
constexpr int TEX_W = 64, TEX_H = 1024, PSMCT32 = 0;
constexpr int TEX_IMAGE = TEX_W * TEX_H * 4;
constexpr int MKDL_EXTRA = 52;
constexpr int MKDL_ONE = 0x100000, MKDL_TWO = 0x200000;

using Mat = float[4][4];

// Goes through memcpy, so the offset needs no alignment. The caller has to check the range first.
uint16_t u16_at(const uint8_t* p, uint32_t off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
int32_t s32_at(const uint8_t* p, uint32_t off) {
  int32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
void put16(uint8_t* p, uint32_t off, uint16_t v) { std::memcpy(p + off, &v, 2); }
// Rounds up to a multiple of 16: 16 stays 16, 17 becomes 32.
uint32_t round16(uint32_t n) { return (n + 15) & ~15u; }

// The load in progress: the block-relative locals the steps work on.
struct Load {
  int stage = 0;
  uint8_t* block = nullptr;  // the stage block; the stage array follows its header
  uint8_t* array = nullptr;
  uint8_t* sys = nullptr;
  uint32_t size = 0;         // U
  uint8_t* dobj = nullptr;
  uint32_t dobjSize = 0;
  uint8_t* chr = nullptr;
  uint32_t chrSize = 0;
  uint8_t* ev = nullptr;
  uint32_t evSize = 0;
  int stageFile = 0, dobjFile = 0, chrFile = 0, evFile = 0;
  int nMap = 0, nObj = 0, nDobj = 0, nPlaced = 0, nChr = 0, nNpc = 0;
  int32_t texOffset = 0;     // T
  bool background = false;
  uint8_t* chrTex = nullptr; // the characters' texture pack behind their chain
};

// Holds the sound table between the merge in step 3 and step 21. The stage array it finally
// belongs to has not been unpacked when the sounds are merged.
alignas(16) int16_t s_workTable[STG_SOUND_ENTRIES];
// The unpacked sizes of the stage, destroyable-object and character files together must stay below
// this value.
uint32_t s_limit;
// Shared result of Stage_GetStartLocation and Stage_GetMarkerLocation: the next successful call of
// either overwrites what an earlier one returned.
StStageLocation s_location;

// Returns false in every case, so a bool function can log and fail in one statement. Pointer
// functions write "return refuse(...), nullptr" for the same purpose.
bool refuse(int file, const char* field, long long value) {
  plat_log("stage: file %d: %s %lld", file, field, value);
  return false;
}

// Unpacks the TqLZSS container behind a file's skipped header into region 1.
uint8_t* unpack(const uint8_t* raw, int size, int file, int align, uint32_t* out_size) {
  // The container header behind the 32 skipped bytes must be complete before its size field is
  // read. This also keeps the subtraction below from going negative.
  if (size < PACKED_SKIP + int(TQLZSS_HEADER)) {
    refuse(file, "truncated, size", size);
    return nullptr;
  }
  const int u = TqLZSSGetUncompressSize(raw + PACKED_SKIP, uint32_t(size - PACKED_SKIP));
  if (u <= 0) {
    refuse(file, "decompressed size", u);
    return nullptr;
  }
  // The allocation is rounded up to 16 bytes, but the unpacker's bound and the reported size stay
  // at the exact u, so later range checks do not count the padding.
  auto* out = static_cast<uint8_t*>(Memm_Alloc(1, int(round16(uint32_t(u))), align));
  if (!out) {
    refuse(file, "no room in region 1 for", u);
    return nullptr;
  }
  // A result other than the declared size counts as damage, which covers a short result as well as
  // an error code.
  if (TqLZSSUncompress(out, uint32_t(u), raw + PACKED_SKIP, uint32_t(size - PACKED_SKIP)) != u) {
    refuse(file, "damaged container, declared size", u);
    return nullptr;
  }
  *out_size = uint32_t(u);
  return out;
}

// A packed file of at most 1 MB read through the file read buffer.
uint8_t* read_packed(int file, uint32_t* out_size) {
  const int size = File_GetRealSize(file);
  if (size <= 0) {
    refuse(file, "missing, size", size);
    return nullptr;
  }
  if (size > PACKED_MAX) {
    refuse(file, "larger than 1 MB, size", size);
    return nullptr;
  }
  if (!File_ReadFit(file, g_pbufRead, MEMM_READ_SIZE, 1)) {
    refuse(file, "unreadable, size", size);
    return nullptr;
  }
  // The file read buffer is shared and the next packed file overwrites it. That does no harm here
  // because the result is unpacked into its own region 1 memory before returning.
  return unpack(g_pbufRead, size, file, 16, out_size);
}

// Step 3: the stage's own sound effects; any failure leaves the table all 0xFFFF.
void load_sound_bank(uint8_t* buffer, int hdFile, int bdFile) {
  std::memset(s_workTable, 0xFF, sizeof s_workTable);
  const int hd = File_GetRealSize(hdFile), bd = File_GetRealSize(bdFile);
  // Header and body belong together, so one missing or oversized file drops the whole bank. The
  // stage itself still loads without it.
  if (hd <= 0 || bd <= 0 || hd > kMapSoundFileMax || bd > kMapSoundFileMax) return;
  if (!File_ReadFit(hdFile, buffer, kMapSoundFileMax, 1)) return;
  if (!File_ReadFit(bdFile, buffer + BANK_BD_IN, kMapSoundFileMax, 1)) return;
  int32_t hdSize = 0, bdSize = 0;
  if (MixHdBd_Mix(buffer + BANK_HD_OUT, &hdSize, buffer + BANK_BD_OUT, &bdSize, s_workTable, buffer,
                  buffer + BANK_BD_IN) != 0)
    return;
  if (hdSize <= BANK_HD_INSTALL && bdSize <= BANK_BD_INSTALL)
    DF_SND_Setting_MAPSE(buffer + BANK_HD_OUT, hdSize, buffer + BANK_BD_OUT, bdSize);
}

// Logs just when the count is too high. In the || chain of load the first bad count ends the test,
// so one message appears.
bool check_count(int file, const char* field, int n, int max) { return n <= max || refuse(file, field, n); }

// Step 9: the event file and its six sections.
bool load_events(Load& l) {
  const int sectors = File_GetSize(l.evFile);
  if (sectors <= 0) return refuse(l.evFile, "missing, size", sectors);
  l.ev = read_packed(l.evFile, &l.evSize);
  if (!l.ev) return false;
  // The descriptors need 0x24 + 16 * 6 = 132 bytes, so a shorter file is refused before any of
  // them is read.
  if (EVENT_DESC + 16 * EVENT_SECTIONS > int(l.evSize)) return refuse(l.evFile, "section table past the file, size", l.evSize);
  uint8_t** out[EVENT_SECTIONS] = {&s_pCmdBuf, &s_pPgvBuf, &s_pPgcBuf, &s_pMesBuf, &s_pScrBuf, &s_pPpgBuf};
  int32_t sizes[EVENT_SECTIONS];
  for (int k = 0; k < EVENT_SECTIONS; ++k) {
    // Each 16-byte descriptor begins with the section's offset and then its size; the other eight
    // bytes are not used here.
    const int32_t off = s32_at(l.ev, EVENT_DESC + 16 * k), size = s32_at(l.ev, EVENT_DESC + 16 * k + 4);
    sizes[k] = size;
    // Size 0 means the section is absent. Its offset is then not checked, and its pointer becomes
    // null below.
    if (size == 0) continue;
    // The sum is made in 64 bits, so a huge offset plus size cannot wrap round and pass as being
    // inside the file.
    if (size < 0 || off < 0 || int64_t(off) + size > int64_t(l.evSize)) {
      plat_log("stage: file %d: event section %d (offset %d, size %d) outside the file of %u bytes", l.evFile, k, off,
               size, l.evSize);
      return false;
    }
  }
  // The globals are set after all six sections have passed, so a refused file leaves them null as
  // Stage_Load set them.
  s_pEvDataBuf = l.ev;
  for (int k = 0; k < EVENT_SECTIONS; ++k)
    *out[k] = sizes[k] ? l.ev + s32_at(l.ev, EVENT_DESC + 16 * k) : nullptr;
  s_pPpgEnd = s_pPpgBuf ? s_pPpgBuf + sizes[5] : nullptr;
  ScrTopP = s_pScrBuf;
  g_ScriptSize = sizes[4];
  s_CmdSize = sizes[0];
  s_PgvSize = sizes[1];
  return true;
}

// A chain of model blocks inside one buffer.
struct Chain {
  // The next block to read. read_group moves it on after the whole group has been read, so it
  // always stands at a block start.
  uint8_t* p;
  const uint8_t* end;
  int file;
};

// The later entries that share entry i's model id (their models are still empty).
int group_of(const ArraySt* entries, StModel* models, int count, int i, int* out) {
  // Entry i goes first and the later matches follow in order: ids 5, 7, 5, 5 with i = 0 give 0, 2,
  // 3. The out array must have room for count indices.
  int n = 0;
  out[n++] = i;
  for (int j = i + 1; j < count; ++j)
    if (entries[j].model_id == entries[i].model_id && !models[j].model_no) out[n++] = j;
  return n;
}

// One block of a group read into every model of the group; `read` answers the end of the block.
template <class Read>
bool read_group(Chain& c, StModel* models, const int* group, int n, const char* what, Read read) {
  // Each model of the group is given the same block, because the file holds one block per model id
  // rather than one per entry. The chain advances by the end reported for the first model; for the
  // others a non-null answer just means success.
  uint8_t* next = nullptr;
  for (int k = 0; k < n; ++k) {
    uint8_t* e = static_cast<uint8_t*>(read(c.p, &models[group[k]], k == 0));
    if (!e) {
      plat_log("stage: file %d: %s of entry %d refused", c.file, what, group[k]);
      return false;
    }
    if (k == 0) next = e;
  }
  c.p = next;
  return true;
}

// The OMD's packet variant chosen by the entry's attribute word.
void packet_variant(StModel* m, uint32_t attr) {
  OmdEntrySt* t = m->obj_table;
  const int n = m->obj_table_num;
  // For example, attribute 0x42 gives the call-table variant plus primitive value 0x40, 0x02 the
  // call-table variant alone, 0x40 the plain variant with 0x60, and 0 the plain variant with 0x20.
  if (attr & ATTR_CALL_TABLE) {
    DF_VU1ModelCallFChange(m->packet, t, n, CALL_TABLE_ENTRY);
    if (attr & ATTR_ALT_PRIM) DF_VU1ModelPrimChange(t, n, PRIM_MASK, 0x40);
    return;
  }
  DF_VU1ModelPrimChange(t, n, PRIM_MASK, (attr & ATTR_ALT_PRIM) ? 0x60 : 0x20);
}

// Object matrices: local from pose, the parent chain for animated models, then times the model.
void stage_object_matrices(StModel* m, bool copy) {
  // Works in passes over the whole array: the parent chain needs the local matrices of the objects
  // to be finished, and the model matrix goes in last, when the chain pass no longer reads them. A
  // model without objects is left alone.
  ObjectSt* o = m->objects;
  const int n = o ? m->obj_num : 0;
  for (int i = 0; i < n; ++i) DF_MakeObjectLocalMatrix(*o[i].mtx.get(), &o[i]);
  if (m->anim_flags & MODEL_ANIM_ON)
    for (int i = 0; i < n; ++i) DF_MakeParentChain(&o[i]);
  for (int i = 0; i < n; ++i) {
    sceVu0MulMatrix(*o[i].mtx.get(), m->mtx, *o[i].mtx.get());
    // Gives the drawing matrix the same starting value. Characters are set up without this copy.
    if (copy) std::memcpy(o[i].draw_mtx.get(), o[i].mtx.get(), sizeof(Mat));
  }
}

// Map, object and destroyable-object models from their chain.
bool stage_init_obj(StModel* models, StModel* partners, ArraySt* entries, Chain c, int count, int kind) {
  // One index list serves map, objects and destroyable objects, so neither of the other two limits
  // may exceed STG_MAX_MAP. Being static, it also rules out nested calls.
  static int group[STG_MAX_MAP];
  for (int i = 0; i < count; ++i) models[i].partner = &partners[i];
  for (int i = 0; i < count; ++i) {
    // Model id 0 marks an unused entry. A model_no that is already set means an earlier entry with
    // the same id loaded this model as part of its group: with ids 5, 7, 5 the third entry is
    // skipped here.
    if (!entries[i].model_id || models[i].model_no) continue;
    const int n = group_of(entries, models, count, i, group);
    // Marks the whole group as taken before its blocks are read, which is what keeps group_of from
    // collecting these models again.
    for (int k = 0; k < n; ++k) models[group[k]].model_no = uint16_t(entries[i].model_id);
    // The word at offset 8 is read next, so at least 8 + 4 = 12 bytes must remain.
    if (c.end - c.p < 12) return refuse(c.file, "model chain ends before entry", i);
    uint32_t word8;
    std::memcpy(&word8, c.p + 8, 4);
    // The MIX pack is optional. If the block does not carry the fresh OMD mark at offset 8, it is
    // taken for a pack in front of the OMD. Map models skip this test and are expected to start
    // with the OMD.
    if (kind != MODEL_KIND_MAP && word8 != OMD_MARK_FRESH &&
        !read_group(c, models, group, n, "MIX pack", [&](uint8_t* b, StModel* m, bool first) {
          return Anim_ReadMixPointer(b, m, first ? 1 : 0, c.end);
        }))
      return false;
    // The OMD is read into each model of the group, but the packet variant is applied once, from
    // the first entry's attribute word. Later entries with the same id therefore do not choose a
    // variant of their own.
    if (!read_group(c, models, group, n, "OMD", [&](uint8_t* b, StModel* m, bool first) {
          void* e = DF_ReadOMDPointer(b, m, 0, c.end);
          if (e && first) packet_variant(m, entries[i].attr);
          return e;
        }))
      return false;
    // The low-detail read sets the object counts: more objects than were made would run past them.
    if (!read_group(c, models, group, n, "low-detail OMD", [&](uint8_t* b, StModel* m, bool) -> void* {
          const int made = m->obj_num;
          void* e = DF_ReadOMDPointerLowEnd(b, m, c.end);
          return e && m->obj_num > made ? nullptr : e;
        }))
      return false;
    const StModel* first = &models[i];
    // The collision model is read once and shared by pointer through the group. Returning b for
    // the others just reports success, since the chain follows the first model's result.
    if (!read_group(c, models, group, n, "HMD", [&](uint8_t* b, StModel* m, bool isFirst) -> void* {
          if (isFirst) return DF_ReadHMDPointer(b, m, c.end);
          m->hit_model = first->hit_model;
          return b;
        }))
      return false;
  }
  // Placement is a second pass because it needs the object arrays, packets and motion data that
  // the chain has filled in. Unused entries keep their zeroed models.
  for (int i = 0; i < count; ++i) {
    if (!entries[i].model_id) continue;
    StModel* m = &models[i];
    m->owner = uint16_t(i);
    // The kind has to be set before DF_SetOneModelAttribute, which tests it when it decides on the
    // attachment flag.
    m->kind = uint8_t(kind);
    DF_SetOneModelAttribute(m, &entries[i]);
    DF_MDL_SetDrawFlag(m, m->packet, m->obj_table);
    DF_MDL_SetDrawFlag(m, m->low_packet, m->low_obj_table);
    // Uses the pose that DF_SetOneModelAttribute has just copied from the entry, so the two calls
    // cannot be swapped.
    DF_MakeModelLocalMatrix_Model(m, m->pos, m->rot, m->scale);
    stage_object_matrices(m, true);
    StModel* s = &partners[i];
    s->model_no = m->model_no;
    // The partner shares the model's object array instead of owning one: a change to an object's
    // matrix shows in both. The model matrix is a separate copy.
    s->objects = m->objects;
    std::memcpy(s->mtx, m->mtx, sizeof(Mat));
  }
  return true;
}

// Step 20: characters and their shadow models; the chain ends with their texture pack.
bool load_characters(Load& l, ArraySt* entries) {
  static int group[STG_MAX_CHR];
  Chain c{l.chr + CHR_CHAIN, l.chr + l.chrSize, l.chrFile};
  // Covers the placed characters. The NPC slots behind them have no entry in this file and stay
  // zeroed.
  const int count = l.nPlaced;
  for (int j = 0; j < count; ++j) {
    if (!entries[j].model_id || Chr[j].model_no) continue;
    const int n = group_of(entries, Chr, count, j, group);
    if (!read_group(c, Chr, group, n, "character OMD", [&](uint8_t* b, StModel* m, bool first) {
          void* e = DF_ReadOMDPointer(b, m, 0, c.end);
          if (!e) return e;
          // Here the model number is set by the reader, not beforehand. That is early enough, as
          // the group was already collected and the next group_of call comes after this read.
          m->model_no = uint16_t(entries[j].model_id);
          m->load_flags |= MODEL_LOAD_OMD;
          if (first) DF_VU1ModelPrimChange(m->obj_table, m->obj_table_num, PRIM_MASK, 0x70);
          return e;
        }))
      return false;
    const StModel* first = &Chr[j];
    // The first model reads the pack and the others take over its motion table pointer and
    // animation flags, so characters with the same model id share one motion table.
    if (!read_group(c, Chr, group, n, "character MIX pack", [&](uint8_t* b, StModel* m, bool isFirst) -> void* {
          if (isFirst) return Anim_ReadMixPointer(b, m, 1, c.end);
          m->motion_table = first->motion_table;
          m->anim_flags = first->anim_flags;
          return b;
        }))
      return false;
    if (!read_group(c, ChrS, group, n, "shadow OMD", [&](uint8_t* b, StModel* s, bool) -> void* {
          // The shadow gets an object array of its own, as long as the character's. The count is
          // compared before the allocation, because a shadow with more objects would run past that
          // array.
          const int objects = first->obj_num;
          void* e = DF_ReadOMDPointer(b, s, 1, c.end);
          if (!e) return e;
          if (s->obj_num > objects) return nullptr;  // more shadow objects than the character has
          s->objects = MDL_AllocObject(objects);
          if (objects && !s->objects) return nullptr;
          return e;
        }))
      return false;
  }
  // Whatever follows the last model block is the texture pack; step 23 tests whether one is really
  // there.
  l.chrTex = c.p;
  for (int j = 0; j < count; ++j) {
    if (!entries[j].model_id) continue;
    StModel* m = &Chr[j];
    m->owner = uint16_t(j);
    m->kind = MODEL_KIND_CHARACTER;
    DF_SetOneModelAttribute(m, &entries[j]);
    // Must come after DF_SetOneModelAttribute, which overwrites pflags with the entry's attribute
    // word.
    m->pflags |= MODEL_PFLAG_NO_CLIP;
    DF_MakeModelLocalMatrix_Model(m, m->pos, m->rot, m->scale);
    stage_object_matrices(m, false);
    // The height at which the character is placed is its first floor height.
    m->floor_height = m->pos[1];
    m->team = uint16_t(m->team | entries[j].team);
    Model_DeleteDiscernVertex(m);
  }
  return true;
}

// Step 17: the five pointers of a stage record from its index bytes.
bool resolve_record(StageRecSt* r, int file, const char* what, int i) {
  struct Index {
    uint8_t value;
    int limit;
    const char* name;
  };
  // The limits follow from the table sizes in step 14: 4096 / 128 = 32 light pairs, 1024 / 32 = 32
  // fog and sound records, 1536 / 96 = 16 screen effects. Change a table's size and its limit
  // together.
  const Index idx[] = {{r->light1_index, 32, "first light"},     {r->light2_index, 32, "second light"},
                       {r->fog_index, 32, "fog record"},         {r->sound_index, 32, "sound record"},
                       {r->screen_effect_index, 16, "screen effect"}};
  for (const Index& x : idx)
    if (x.value >= x.limit) {
      plat_log("stage: file %d: %s record %d: %s index %d", file, what, i, x.name, x.value);
      return false;
    }
  // The pointers lead into the StgInfo copies, not into the stage block, so step 14 has to run
  // first. Both light pointers go to the work table and not to baseLight.
  r->screen_effect = StgInfo.scrEff.get() + 96 * r->screen_effect_index;
  r->fog = StgInfo.fog.get() + 32 * r->fog_index;
  r->light1 = reinterpret_cast<LightMtxPair*>(StgInfo.workLight.get() + 128 * r->light1_index);
  r->light2 = reinterpret_cast<LightMtxPair*>(StgInfo.workLight.get() + 128 * r->light2_index);
  r->destroy_sound = StgInfo.sound.get() + 32 * r->sound_index;
  return true;
}

// With a null source the memory is handed out unfilled, and the caller must write it before
// reading. Null means region 1 is full.
uint8_t* table_copy(const uint8_t* src, int bytes, int align) {
  auto* p = static_cast<uint8_t*>(Memm_Alloc(1, bytes, align));
  if (p && src) std::memcpy(p, src, size_t(bytes));
  return p;
}

// A display list loading the two map texture images, or one background image.
uint32_t* blt_list(int bytes, const uint8_t* a, const uint8_t* b) {
  auto* list = static_cast<uint32_t*>(Memm_Alloc(1, bytes, 16));
  if (!list) return nullptr;
  // The image calls move c forward while list keeps the start to return. The byte count given by
  // the caller must cover everything written, as nothing is checked here.
  uint32_t* c = list;
  GL_LoadImage(&c, a, STG_TEX_BLOCK0, TEX_W, TEX_H);
  if (b) GL_LoadImage(&c, b, STG_TEX_BLOCK1, TEX_W, TEX_H);
  GL_EndList(&c);
  return list;
}

// Returns the first marker of the special-texture kind with this number, or -1.
int marker_for(const uint8_t* array, int number) {
  for (int m = 0; m < STG_MARKERS_NUM; ++m) {
    const auto* k = reinterpret_cast<const StageMarkerSt*>(array + STG_MARKERS + 64 * m);
    if (k->kind == MARKER_KIND_SPTEX && k->number == number) return m;
  }
  return -1;
}

// Returns an address on success and null after any refusal, which has then been logged. Nothing is
// undone on the way out; Stage_Load does what is needed after a failure.
void* load(Load& l) {
  // Step 2.
  const int mainSize = File_GetRealSize(l.stageFile);
  if (mainSize <= 0) {
    refuse(l.stageFile, "missing, size", mainSize);
    return nullptr;
  }
  // The buffer serves twice, first for the sound merge and then for the packed stage file, so it
  // takes the larger of the two needs. A stage file below 1654784 bytes still gets that much.
  const int capacity = std::max(int(round16(uint32_t(mainSize))), SPECIAL_READ_MIN);
  auto* special = static_cast<uint8_t*>(Memm_GetSpecialReadBuffer(capacity));
  if (!special) {
    refuse(l.stageFile, "no special read buffer for size", mainSize);
    return nullptr;
  }
  const uint8_t variant[3] = {s_sortie.flag[0], s_sortie.flag[1], s_sortie.flag[2]};
  const int a = 100 * l.stage;
  // Step 3.
  load_sound_bank(special, SOUND_HD_FILE + a + variant[1], SOUND_BD_FILE + a + variant[2]);
  // Steps 4 and 5.
  l.dobj = read_packed(l.dobjFile, &l.dobjSize);
  if (!l.dobj) return nullptr;
  // The entries and records in front of the model chain are read without further size checks, so
  // the file has to reach at least to the chain. The character file gets the same test.
  if (l.dobjSize < DOBJ_CHAIN) return refuse(l.dobjFile, "shorter than its tables, size", l.dobjSize), nullptr;
  l.chr = read_packed(l.chrFile, &l.chrSize);
  if (!l.chr) return nullptr;
  if (l.chrSize < CHR_CHAIN) return refuse(l.chrFile, "shorter than its tables, size", l.chrSize), nullptr;
  // Step 6.
  if (!File_ReadFit(l.stageFile, special, uint32_t(capacity), 1))
    return refuse(l.stageFile, "unreadable, size", mainSize), nullptr;
  if (mainSize < PACKED_SKIP + int(TQLZSS_HEADER)) return refuse(l.stageFile, "truncated, size", mainSize), nullptr;
  // By now the sound merge is finished, and the stage file has replaced its data in the special
  // buffer.
  const int u = TqLZSSGetUncompressSize(special + PACKED_SKIP, uint32_t(mainSize - PACKED_SKIP));
  if (u <= 0) return refuse(l.stageFile, "decompressed size", u), nullptr;
  if (uint32_t(u) < STG_HEAD_BYTES + STG_ARRAY_BYTES) return refuse(l.stageFile, "stage block shorter than its array, size", u), nullptr;
  l.block = static_cast<uint8_t*>(Memm_Alloc(1, u, 128));
  if (!l.block) return refuse(l.stageFile, "no room in region 1 for", u), nullptr;
  // The sum is made in 64 bits and must be strictly below the limit. The test stands before the
  // unpacking, so a stage that is too large is refused without that work.
  if (uint64_t(l.dobjSize) + l.chrSize + uint32_t(u) >= s_limit)
    return refuse(l.stageFile, "decompressed sizes reach the limit, sum", int64_t(l.dobjSize) + l.chrSize + u), nullptr;
  if (TqLZSSUncompress(l.block, uint32_t(u), special + PACKED_SKIP, uint32_t(mainSize - PACKED_SKIP)) != u)
    return refuse(l.stageFile, "damaged container, declared size", u), nullptr;
  // The packed input is no longer needed. Refusals before this point leave the buffer held, and
  // Stage_Load releases it for them.
  Memm_ReleaseSpecialReadBuffer();
  l.size = uint32_t(u);
  s_blockEnd = l.block + l.size;
  l.array = l.block + STG_HEAD_BYTES;
  l.sys = l.array + 0x80;
  // Step 7.
  const int32_t bgOff = s32_at(l.block, STG_HEAD_BG_TEX);
  // An offset above 0 means the stage has a background pack. The texture area then begins at that
  // pack instead of at the map pack.
  l.background = bgOff > 0;
  l.texOffset = l.background ? bgOff : s32_at(l.block, STG_HEAD_MAP_TEX);
  if (l.texOffset < 0 || uint32_t(l.texOffset) > l.size) return refuse(l.stageFile, "texture offset", l.texOffset), nullptr;
  const int32_t mapTex = s32_at(l.block, STG_HEAD_MAP_TEX);
  if (mapTex < 0 || uint32_t(mapTex) >= l.size) return refuse(l.stageFile, "map texture offset", mapTex), nullptr;
  // Read as unsigned, so a negative size turns into a huge one and fails the test below.
  const uint32_t bgSize = uint32_t(s32_at(l.block, STG_HEAD_BG_SIZE));
  if (l.background && (bgSize > MEMM_READ_SIZE || uint64_t(bgOff) + bgSize > l.size))
    return refuse(l.stageFile, "background pack size", bgSize), nullptr;
  for (int k = 0; k < 4; ++k) {
    const int32_t off = s32_at(l.block, STG_HEAD_SP_TEX + 4 * k);
    if (off > 0 && uint32_t(off) >= l.size) return refuse(l.stageFile, "special texture offset", off), nullptr;
  }
  // The stored images may reach past the block. With a size of 0x300000, a texture offset of
  // 0x2F0000 and no background, 0x2F0000 + 0x80000 - 0x300000 = 0x70000 more bytes are needed.
  const int64_t space = int64_t(l.texOffset) + (l.background ? TEX_SPACE_BG : TEX_SPACE) - l.size;
  if (space > 0) {
    // These bytes must directly follow the block, because the images are written straight across
    // its end. No other region 1 allocation may come between the block and this one, which is why
    // the event file is loaded later.
    auto* tex = static_cast<uint8_t*>(Memm_Alloc(1, int(space), 0));
    if (tex != l.block + l.size) return refuse(l.stageFile, "no texture space behind the block, bytes", space), nullptr;
  }
  // Step 8.
  put16(l.array, 0x04, u16_at(l.chr, CHR_COUNT));
  put16(l.array, 0x0C, u16_at(l.chr, CHR_MISSION_NUM));
  put16(l.array, 0x0E, u16_at(l.chr, CHR_MISSION_NUM2));
  put16(l.array, 0x7E, u16_at(l.dobj, DOBJ_COUNT));
  l.nMap = u16_at(l.array, 0x00);
  l.nObj = u16_at(l.array, 0x02);
  l.nDobj = u16_at(l.array, 0x7E);
  l.nPlaced = u16_at(l.array, 0x04);
  const int layers = u16_at(l.array, 0x0A);
  const int missions = u16_at(l.array, 0x0C);
  if (!check_count(l.stageFile, "map entries", l.nMap, STG_MAX_MAP) ||
      !check_count(l.stageFile, "object entries", l.nObj, STG_MAX_OBJ) ||
      !check_count(l.dobjFile, "destroyable objects", l.nDobj, STG_MAX_DOBJ) ||
      !check_count(l.chrFile, "placed characters", l.nPlaced, STG_MAX_CHR) ||
      !check_count(l.stageFile, "layer-connection records", layers, STG_MAX_LAYERS) ||
      !check_count(l.chrFile, "mission mechs", missions, STG_MAX_MISSION))
    return nullptr;
  // As unsigned values, negative offsets fail the same comparison as offsets past the end. A chain
  // with no entries is not read, so its offset is not checked.
  const uint32_t mapChain = uint32_t(s32_at(l.array, 0x10)), objChain = uint32_t(s32_at(l.array, 0x14));
  if (l.nMap && mapChain >= l.size) return refuse(l.stageFile, "map chain offset", int32_t(mapChain)), nullptr;
  if (l.nObj && objChain >= l.size) return refuse(l.stageFile, "object chain offset", int32_t(objChain)), nullptr;
  // Checked here while they are still offsets; step 21 replaces them with addresses.
  for (int k = 0; k < SYSINFO_OFFSET_COUNT; ++k) {
    const int32_t off = s32_at(l.sys, SYSINFO_OFFSETS + 4 * k);
    if (off < 0 || uint32_t(off) >= l.size) return refuse(l.stageFile, "system information offset", off), nullptr;
  }
  // Step 9.
  if (!load_events(l)) return nullptr;
  // Step 10.
  NowPlayerNum += missions;
  NowFrndRKNum = DF_NPCTAB_GetRKNum();
  NowPlayerNum += NowFrndRKNum + NowAIRKNum;
  // Step 11.
  l.nNpc = DF_NPCTAB_GetChrNum();
  // Placed characters take the indices from 0 and the NPC slots follow them, so index nPlaced is
  // the first NPC slot.
  l.nChr = l.nPlaced + l.nNpc;
  StgInfo.nChr = uint16_t(l.nChr);
  StgInfo.nNpcChr = uint16_t(l.nNpc);
  struct Arr {
    StModel** p;
    int n;
  };
  const Arr arrays[] = {{&Map, l.nMap}, {&MapS, l.nMap}, {&Obj, l.nObj},   {&ObjS, l.nObj},
                        {&Chr, l.nChr}, {&ChrS, l.nChr}, {&Dobj, l.nDobj}, {&DobjS, l.nDobj}};
  for (const Arr& x : arrays) {
    if (!x.n) continue;
    *x.p = static_cast<StModel*>(Memm_Alloc(1, x.n * int(sizeof(StModel)), 16));
    if (!*x.p) return refuse(l.stageFile, "no room in region 1 for models", x.n), nullptr;
    // The zeros matter: the chain readers take model_no 0 to mean that a model has not been loaded
    // yet.
    std::memset(static_cast<void*>(*x.p), 0, size_t(x.n) * sizeof(StModel));
  }
  std::memset(STAGE_ModelNum, 0, sizeof STAGE_ModelNum);
  STAGE_ModelNum[MODEL_KIND_MAP] = l.nMap;
  STAGE_ModelNum[MODEL_KIND_OBJECT] = l.nObj;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = l.nChr;
  STAGE_ModelNum[MODEL_KIND_MECH] = NowPlayerNum;
  STAGE_ModelNum[MODEL_KIND_DESTRUCTIBLE] = l.nDobj;
  // Step 12.
  auto* mapRec = reinterpret_cast<StageRecSt*>(l.array + STG_MAP_RECORDS);
  auto* objRec = reinterpret_cast<StageRecSt*>(l.array + STG_OBJ_RECORDS);
  auto* dobjRec = reinterpret_cast<StageRecSt*>(l.dobj + DOBJ_RECORDS);
  // The models point to the records in place, inside the stage block or the destroyable-object
  // file, so both must stay in memory as long as the stage does.
  for (int i = 0; i < l.nMap; ++i) Map[i].body = &mapRec[i];
  for (int i = 0; i < l.nObj; ++i) Obj[i].body = &objRec[i];
  for (int i = 0; i < l.nDobj; ++i) Dobj[i].body = &dobjRec[i];
  // Step 13.
  if (l.nNpc) {
    Farray = table_copy(nullptr, l.nNpc * NPC_RECORD, 16);
    if (!Farray) return refuse(l.stageFile, "no room in region 1 for NPC records", l.nNpc), nullptr;
    std::memset(Farray, 0, size_t(l.nNpc) * NPC_RECORD);
  }
  // Step 14.
  StgInfo.baseLight = table_copy(l.array + STG_LIGHT, 4096, 64);
  // Same size as baseLight but without contents; this load does not fill it.
  StgInfo.workLight = table_copy(nullptr, 4096, 64);
  StgInfo.fog = table_copy(l.array + STG_FOG, 1024, 16);
  StgInfo.fogParam = table_copy(l.array + STG_FOG_PARAM, 512, 16);
  StgInfo.sound = table_copy(l.array + STG_SOUND, 1024, 16);
  StgInfo.airTemp = table_copy(l.array + STG_AIR_TEMP, 128, 16);
  StgInfo.scrEff = table_copy(l.array + STG_SCREEN_EFFECTS, 1536, 16);
  if (!StgInfo.baseLight || !StgInfo.workLight || !StgInfo.fog || !StgInfo.fogParam || !StgInfo.sound ||
      !StgInfo.airTemp || !StgInfo.scrEff)
    return refuse(l.stageFile, "no room in region 1 for the stage tables, bytes", 8320), nullptr;
  auto* mapEntries = reinterpret_cast<ArraySt*>(l.array + STG_MAP_ENTRIES);
  auto* objEntries = reinterpret_cast<ArraySt*>(l.array + STG_OBJ_ENTRIES);
  auto* dobjEntries = reinterpret_cast<ArraySt*>(l.dobj);
  auto* chrEntries = reinterpret_cast<ArraySt*>(l.chr);
  // Step 15.
  const int gimmicks = GetGimkCount(mapEntries, l.nMap) + GetGimkCount(objEntries, l.nObj) +
                       GetGimkCount(dobjEntries, l.nDobj);
  // 64 bytes for each gimmick plus a fixed 4096: ten gimmicks take 4736 bytes. A stage without
  // gimmicks still gets the fixed part.
  void* gimk = Memm_Alloc(1, gimmicks * GIMMICK_RECORD + GIMMICK_SPARE, 16);
  if (!gimk) return refuse(l.stageFile, "no room in region 1 for gimmicks", gimmicks), nullptr;
  DF_GIMK_Alloc(gimk, mapEntries, Map, l.nMap, objEntries, Obj, l.nObj, dobjEntries, Dobj, l.nDobj);
  // Step 16.
  ENEMY_New(l.nChr);
  DF_HIT_Alloc(l.nMap, l.nObj + l.nDobj);
  // Step 17.
  for (int i = 0; i < l.nMap; ++i)
    if (!resolve_record(&mapRec[i], l.stageFile, "map", i)) return nullptr;
  for (int i = 0; i < l.nObj; ++i)
    if (!resolve_record(&objRec[i], l.stageFile, "object", i)) return nullptr;
  for (int i = 0; i < l.nDobj; ++i)
    if (!resolve_record(&dobjRec[i], l.dobjFile, "destroyable object", i)) return nullptr;
  // Steps 18 to 20.
  NL_LoopNowLoading(1);
  if (!stage_init_obj(Map, MapS, mapEntries, Chain{l.block + mapChain, l.block + l.size, l.stageFile}, l.nMap,
                      MODEL_KIND_MAP))
    return nullptr;
  NL_LoopNowLoading(1);
  if (!stage_init_obj(Obj, ObjS, objEntries, Chain{l.block + objChain, l.block + l.size, l.stageFile}, l.nObj,
                      MODEL_KIND_OBJECT))
    return nullptr;
  NL_LoopNowLoading(1);
  if (!stage_init_obj(Dobj, DobjS, dobjEntries, Chain{l.dobj + DOBJ_CHAIN, l.dobj + l.dobjSize, l.dobjFile},
                      l.nDobj, MODEL_KIND_DESTRUCTIBLE))
    return nullptr;
  NL_LoopNowLoading(1);
  if (!load_characters(l, chrEntries)) return nullptr;
  // Step 21.
  NL_LoopNowLoading(1);
  // Two 16-bit texture values come from the character file; StageHeader_GetInfo later reads them
  // out of the system information.
  std::memcpy(l.sys + SYSINFO_TEX_WORDS, l.chr + CHR_TEX_WORDS, 4);
  // Turns the checked offsets into 32-bit addresses in the same fields. It must run exactly once,
  // since a second pass would take addresses for offsets.
  for (int k = 0; k < SYSINFO_OFFSET_COUNT; ++k) {
    const gptr<uint8_t> p = l.block + s32_at(l.sys, SYSINFO_OFFSETS + 4 * k);
    std::memcpy(l.sys + SYSINFO_OFFSETS + 4 * k, &p.addr, 4);
  }
  std::memcpy(l.array + STG_SOUND_TABLE, s_workTable, sizeof s_workTable);
  PolygInit();
  if (s_pPpgBuf) PolygRegist(s_pPpgBuf, s_pPpgEnd);  // a stage without cutscenes has no pack
  // Step 22.
  for (int k = 0; k < 4; ++k) {
    // Special texture k belongs to the marker with number k + 1. An offset of 0 or less means
    // there is no texture, and one without a matching marker is dropped because nothing would
    // trigger its upload.
    const int32_t off = s32_at(l.block, STG_HEAD_SP_TEX + 4 * k);
    if (off <= 0) continue;
    const int m = marker_for(l.array, k + 1);
    if (m < 0) continue;
    s_spttex.marker[k] = uint32_t(m);
    s_spttex.pack[k] = l.block + off;
    s_spttex.enabled = 1;
  }
  // Step 23.
  if (l.background) std::memcpy(g_pbufRead, l.block + l.texOffset, bgSize);
  TmxTopP = l.block + l.texOffset;
  BgTexP = l.background ? TmxTopP + TEX_SPACE : TmxTopP;
  // The map pack and then the characters' pack are uploaded before the two blocks are stored, so
  // whatever both put there is part of the images. Each sync waits for the transfer to finish
  // before the next step relies on it.
  DF_ReadTMXPointer(l.block + mapTex, 1, l.block + l.size);
  sceGsSyncPath(0, 0);
  // The pack is optional: at least four bytes must be left and the first word must not be 0.
  if (l.chrTex + 4 <= l.chr + l.chrSize && s32_at(l.chrTex, 0) != 0) {
    DF_ReadTMXPointer(l.chrTex, 1, l.chr + l.chrSize);
    sceGsSyncPath(0, 0);
  }
  DF_StoreImage(TmxTopP, STG_TEX_BLOCK0, PSMCT32, 0, 0, TEX_W, TEX_H);
  DF_StoreImage(TmxTopP + TEX_IMAGE, STG_TEX_BLOCK1, PSMCT32, 0, 0, TEX_W, TEX_H);
  // The background uses the same first block as the map, so it may be uploaded only after the map
  // images have been stored. Its own image goes behind them, 0x80000 bytes further on.
  if (l.background) {
    DF_ReadTMXPointer(g_pbufRead, 1, g_pbufRead + bgSize);
    sceGsSyncPath(0, 0);
    DF_StoreImage(BgTexP, STG_TEX_BLOCK0, PSMCT32, 0, 0, TEX_W, TEX_H);
  }
  // Step 24.
  BLTtagMap = blt_list(BLT_MAP_BYTES, TmxTopP, TmxTopP + TEX_IMAGE);
  BLTtagSFX = blt_list(BLT_MAP_BYTES, MagicTexP, MagicTexP ? MagicTexP + TEX_IMAGE : nullptr);
  BLTtagBG = l.background ? blt_list(BLT_BG_BYTES, BgTexP, nullptr) : nullptr;
  if (!BLTtagMap || !BLTtagSFX || (l.background && !BLTtagBG))
    return refuse(l.stageFile, "no room in region 1 for the texture lists, bytes", 2 * BLT_MAP_BYTES), nullptr;
  // Step 25.
  const int ballSize = File_GetSize(ENVBALL_FILE);
  // At least 16 bytes are reserved and zeroed, so the buffer exists even when the file does not.
  // Envball then stays zeroed, and the stage loads without a ball.
  Envballbuf = static_cast<uint8_t*>(Memm_Alloc(1, std::max(ballSize, 16), 16));
  if (!Envballbuf) return refuse(ENVBALL_FILE, "no room in region 1 for the environment ball, size", ballSize), nullptr;
  std::memset(Envballbuf, 0, 16);
  if (ballSize > 0) File_ReadFit(ENVBALL_FILE, Envballbuf, uint32_t(ballSize), 1);
  std::memset(static_cast<void*>(&Envball), 0, sizeof Envball);
  auto* ballPackets = static_cast<uint8_t*>(Memm_Alloc(1, ENVBALL_PACKET_BYTES, 16));
  if (!ballPackets) return refuse(ENVBALL_FILE, "no room in region 1 for the ball packets, bytes", ENVBALL_PACKET_BYTES), nullptr;
  if (ballSize > 0 && DF_ReadTP2Pointer(Envballbuf, &Envball, 0, Envballbuf + ballSize))
    OutputOMD_EnvBall(&Envball, ballPackets);
  // Step 26.
  for (int r = 0; r < layers; ++r) {
    auto* rec = reinterpret_cast<LayerConnectSt*>(l.array + STG_LAYERS + 64 * r);
    // Counts the layers in front of the 0xFF end mark: 4, 9, 0xFF gives 2. A list without the mark
    // stops at 63.
    int n = 0;
    while (n < 63 && rec->layer[n] != 0xFF) ++n;
    rec->count = uint8_t(n);
  }
  if (s_pMesBuf) {
    // The copy is limited by the end of the event file as well as by the message area, so a short
    // file is not read past its end.
    const uint32_t left = uint32_t(l.ev + l.evSize - s_pMesBuf);
    std::memcpy(l.array + STG_MESSAGES, s_pMesBuf, std::min<uint32_t>(left, STG_MESSAGE_BYTES));
  }
  // Step 27.
  Array = reinterpret_cast<uint16_t*>(l.array);
  SysInfo = l.sys;
  int specials = 0, normals = 0;
  const Arr counted[] = {{&Map, l.nMap}, {&Obj, l.nObj}, {&Dobj, l.nDobj}, {&Chr, l.nChr}};
  // Sorts the models by whether either ATTR_SPECIAL bit is set; the two totals size the draw
  // lists. NPC slots are still zeroed and count as normal.
  for (const Arr& x : counted)
    for (int i = 0; i < x.n; ++i) ((*x.p)[i].pflags & ATTR_SPECIAL ? specials : normals) += 1;
  MkDL_Create(specials, normals + MKDL_EXTRA, s_sortie.split ? MKDL_TWO : MKDL_ONE);
  s_paeDobj = l.dobj;
  s_paeChr = l.chr;
  // The end of the stage block or of its texture space, whichever lies further on. Other region 1
  // allocations are not included.
  return l.block + std::max<int64_t>(l.size, int64_t(l.texOffset) + (l.background ? TEX_SPACE_BG : TEX_SPACE));
}

}  // namespace

void DF_SetOneModelAttribute(StModel* model, ArraySt* entry) {
  model->placement = entry;
  model->pflags = entry->attr;
  model->area = entry->layer;
  // Copies four floats each; the scale's fourth value is then forced to 1 whatever the entry
  // holds.
  std::memcpy(model->pos, entry->pos, 16);
  std::memcpy(model->rot, entry->rot, 16);
  std::memcpy(model->scale, entry->scale, 16);
  model->scale[3] = 1.0f;
  model->durability = entry->ap;
  if (entry->attr & ATTR_HIDE) model->disp_flags = uint16_t(model->disp_flags | 3);
  model->fade = 1.0f;
  std::memcpy(model->draw_param, &DRAW_PARAM, 2);
  // Restarts the motion, which requires the motion data to be read already. For characters sharing
  // a motion table this resets the shared position.
  if ((model->anim_flags & MODEL_ANIM_ON) && model->motion_table) model->motion_table->cur = 0;
  if (entry->attach && (model->kind == MODEL_KIND_DESTRUCTIBLE || model->kind == MODEL_KIND_OBJECT))
    model->disp_flags = uint16_t(model->disp_flags | MODEL_DISP_ATTACHMENT);
}

// Returns the end of the stage's memory, or null on failure. The globals are cleared before the
// first check, so even a refused stage number leaves no pointers to an earlier stage's models or
// tables.
void* Stage_Load(int stage, uint32_t limit) {
  SysInfo = nullptr;
  Array = nullptr;
  Map = Obj = Chr = Dobj = MapS = ObjS = ChrS = DobjS = nullptr;
  ScrTopP = nullptr;
  Farray = nullptr;
  ChrKickP = ChrShadowKickP = nullptr;
  BLTtagMap = BLTtagSFX = BLTtagBG = nullptr;
  s_pEvDataBuf = s_pCmdBuf = s_pPgvBuf = s_pPgcBuf = s_pMesBuf = s_pScrBuf = s_pPpgBuf = s_pPpgEnd = nullptr;
  g_ScriptSize = 0;
  s_CmdSize = s_PgvSize = 0;
  std::memset(CopyOfSysInfo, 0, sizeof CopyOfSysInfo);
  StgInfo.baseLight = StgInfo.workLight = StgInfo.fog = StgInfo.fogParam = StgInfo.sound = StgInfo.airTemp =
      StgInfo.scrEff = nullptr;
  StgInfo.light = LightParamSt{{1.0f, 1.0f, 1.0f}, 0, 0, 0, 0, {0.0f, 0.0f, 0.0f}};
  std::memset(&s_spttex, 0, sizeof s_spttex);
  std::memset(s_workTable, 0, sizeof s_workTable);
  // Keeps the file numbers below within int. The highest stage accepted is 21474733, where 100 *
  // stage is 2147473300 and still leaves room for the base and a flag byte.
  if (stage < 0 || stage > (0x7FFFFFFF - EVENT_FILE - 255) / 100) {
    plat_log("stage: stage number %d out of range", stage);
    return nullptr;
  }
  Load l;
  l.stage = stage;
  s_limit = limit;
  const int a = 100 * stage;
  l.stageFile = STAGE_FILE + a;
  // The sortie flags pick variants inside the stage's block of 100 numbers. Stage 3 with flags 1,
  // 2, 0 reads stage file 10300, objects 10317, characters 10334 and events 10348. The bases lie
  // 16 apart, so a flag above 15 would run into the next group.
  l.dobjFile = DOBJ_FILE + a + s_sortie.flag[0];
  l.chrFile = CHR_FILE + a + s_sortie.flag[1];
  l.evFile = EVENT_FILE + a + int8_t(s_sortie.flag[2]);
  void* end = load(l);
  if (!end) {
    // The load may have stopped while it still held the special buffer. Clearing Array and SysInfo
    // marks the stage as absent, although other pointers may remain set.
    Memm_ReleaseSpecialReadBuffer();
    Array = nullptr;
    SysInfo = nullptr;
  }
  return end;
}

void Stage_Begin() {
  if (!SysInfo) return;
  std::memcpy(CopyOfSysInfo, SysInfo, SYSINFO_BYTES);
  // Flag value 1 forces the flare's float to 1.0; other values keep what the stage file says. The
  // change goes into the working copy, not the loaded block.
  if (CopyOfSysInfo[SYSINFO_FLARE] == 1) {
    const float one = 1.0f;
    std::memcpy(CopyOfSysInfo + SYSINFO_FLARE_FLOAT, &one, 4);
  }
  float clear[4];
  std::memcpy(clear, SysInfo + SYSINFO_CLEAR, sizeof clear);
  DF_SetDBuffClrCol(&DBUFF, clear);
  DF_SetDBuffClrCol(&DBUFF2, clear);
  CUR_DRAW_CAM = 0;
  ScriptInit(ScrTopP);
  MultiTex_Init();
  if (Map) {
    // The first map entry's record is the starting record for both MyRK mechs and the placed
    // characters. Map is null when the stage has no map entries, and this is then skipped.
    const gptr<StageRecSt> body = Map[0].body;
    MyRK[0].body = body;
    MyRK[1].body = body;
    const int placed = Array[STAGE_ARRAY_CHR];
    for (int j = 0; Chr && j < placed; ++j) Chr[j].body = body;
  }
  DF_VP_New(4);
  DF_EnvBallInit(&Envball);
  if (RkOptFlag[2]) {
    DF_InitChrShadows();
    DF_InitRKShadows();
    float angle[2];
    std::memcpy(angle, SysInfo + SYSINFO_SHADOW_ANGLE, sizeof angle);
    DF_SetShadowAngle(angle[0], angle[1]);
    DF_SetShadowOff(SysInfo[SYSINFO_SHADOW_OFF]);
  }
  STAGE_InitDmyLocData();
  STAGE_InitDummy();
  CLOUD_SetDefAll(reinterpret_cast<uint8_t*>(Array) + STG_CLOUDS);
  Stage_ResetMapScreenEffect();
  // The six strengths are consecutive floats, converted to integers and cut to 16 bits, one for
  // each side number.
  for (int side = 0; side < 6; ++side) {
    float strength;
    std::memcpy(&strength, CopyOfSysInfo + SYSINFO_ECM + 4 * side, 4);
    EcmField_RegisterEcm(1, 6, side, uint16_t(vu0_ftoi(strength)));
  }
}

void Stage_End() {}

// Returns null for a negative index, one past the count, or an unknown kind. Items are bounded by
// their fixed array instead of the stage's counts, and mechs are looked up through the mech
// control.
StModel* STAGE_GetModelPointer(int kind, int n) {
  if (n < 0) return nullptr;
  switch (kind) {
    case MODEL_KIND_MAP:
      return Map && n < STAGE_ModelNum[kind] ? &Map[n] : nullptr;
    case MODEL_KIND_OBJECT:
      return Obj && n < STAGE_ModelNum[kind] ? &Obj[n] : nullptr;
    case MODEL_KIND_CHARACTER:
      return Chr && n < STAGE_ModelNum[kind] ? &Chr[n] : nullptr;
    case MODEL_KIND_MECH:
      return n < STAGE_ModelNum[kind] ? RkCtrl_GetBodyModel(n) : nullptr;
    case MODEL_KIND_ITEM:
      return n < ITEM_MODELS ? &Itm[n] : nullptr;
    case MODEL_KIND_DESTRUCTIBLE:
      return Dobj && n < STAGE_ModelNum[kind] ? &Dobj[n] : nullptr;
    default:
      return nullptr;
  }
}

// The kind here is a plain 0 to 3 for map, object, destroyable object and character, not a
// MODEL_KIND_* value. Characters are bounded by the placed count, because the NPC slots counted in
// STAGE_ModelNum have no entry.
ArraySt* Stage_GetArrayPointer(int kind, int n) {
  if (!Array || n < 0) return nullptr;
  auto* array = reinterpret_cast<uint8_t*>(Array);
  switch (kind) {
    case 0:
      return n < STAGE_ModelNum[MODEL_KIND_MAP] ? reinterpret_cast<ArraySt*>(array + STG_MAP_ENTRIES) + n : nullptr;
    case 1:
      return n < STAGE_ModelNum[MODEL_KIND_OBJECT] ? reinterpret_cast<ArraySt*>(array + STG_OBJ_ENTRIES) + n : nullptr;
    case 2:
      return n < STAGE_ModelNum[MODEL_KIND_DESTRUCTIBLE] ? reinterpret_cast<ArraySt*>(s_paeDobj) + n : nullptr;
    case 3:
      return n < Array[STAGE_ARRAY_CHR] ? reinterpret_cast<ArraySt*>(s_paeChr) + n : nullptr;
    default:
      return nullptr;
  }
}

StageMarkerSt* STAGE_GetMakerPointer(int n) {
  if (!Array || n < 0 || n >= STG_MARKERS_NUM) return nullptr;
  return reinterpret_cast<StageMarkerSt*>(reinterpret_cast<uint8_t*>(Array) + STG_MARKERS) + n;
}

const StMissionRkInfo* Stage_GetMissionRkInfo(int n) {
  // The bound is the table's capacity, not the number of mission mechs in the stage, so a caller
  // must compare with missionRkNum to know whether a record is in use. Array is tested too, since
  // a failed load does not clear s_paeChr.
  if (!s_paeChr || !Array || n < 0 || n >= STG_MAX_MISSION) return nullptr;
  return reinterpret_cast<const StMissionRkInfo*>(s_paeChr + CHR_MISSION) + n;
}

uint8_t* Stage_GetCmdBuf() { return s_pCmdBuf; }
uint8_t* Stage_GetPgvBuf() { return s_pPgvBuf; }
uint8_t* Stage_GetPgcBuf() { return s_pPgcBuf; }

// Without a stage the caller gets a cleared structure, not an error.
void StageHeader_GetInfo(StStageHeaderInfo* out) {
  *out = StStageHeaderInfo{};
  if (!Array || !SysInfo) return;
  out->chrNum = Array[STAGE_ARRAY_CHR];
  out->missionRkNum[0] = Array[STAGE_ARRAY_MISSION];
  out->missionRkNum[1] = Array[STAGE_ARRAY_MISSION2];
  std::memcpy(&out->tbpValue, SysInfo + SYSINFO_TEX_WORDS, 2);
  std::memcpy(&out->tbpOfs, SysInfo + SYSINFO_TEX_WORDS + 2, 2);
}

const StStageLocation* Stage_GetStartLocation(int slot) {
  if (!SysInfo || slot < 0 || slot >= 4) return nullptr;
  float v[4];
  std::memcpy(v, SysInfo + SYSINFO_START + 16 * slot, sizeof v);
  // The record's fourth float is returned on its own after the position, whose w is set to 1.
  s_location = StStageLocation{{v[0], v[1], v[2], 1.0f}, v[3]};
  return &s_location;
}

const StStageLocation* Stage_GetMarkerLocation(int id) {
  const StageMarkerSt* k = STAGE_GetMakerPointer(id);
  if (!k) return nullptr;
  s_location = StStageLocation{{k->pos[0], k->pos[1], k->pos[2], k->pos[3]}, 0.0f};
  return &s_location;
}

// Includes the NPC slots, so it can exceed the chrNum of StageHeader_GetInfo.
int Stage_GetChrModelNum() { return Chr ? STAGE_ModelNum[MODEL_KIND_CHARACTER] : 0; }

const int16_t* Stage_GetSoundTable() {
  return Array ? reinterpret_cast<const int16_t*>(reinterpret_cast<uint8_t*>(Array) + STG_SOUND_TABLE) : nullptr;
}

int Stage_HasScript() { return ScrTopP != nullptr; }
const float* Stage_GetClearColour() { return reinterpret_cast<const float*>(CopyOfSysInfo + SYSINFO_CLEAR); }
// The flare needs a stage with a sun: any non-zero sun flag.
int Stage_IsLensFlare() { return StgConf[STGCONF_LENS_FLARE] && CopyOfSysInfo[SYSINFO_FLARE] != 0; }
int Stage_IsHitEffect() { return StgConf[STGCONF_HIT_EFFECT] != 0; }
int Stage_IsShake() { return StgConf[STGCONF_SHAKE] != 0; }
// Points into the working copy, so a caller writing through it leaves the loaded block alone, and
// the next Stage_Begin overwrites the change.
void* Stage_GetSunLight() { return CopyOfSysInfo + SYSINFO_SUN; }
int Stage_GetDiffusionFlag() { return Array ? reinterpret_cast<const uint8_t*>(Array)[STG_DIFFUSION_FLAG] : 0; }
const float* Stage_GetSysInfoPoint() {
  return reinterpret_cast<const float*>(CopyOfSysInfo + SYSINFO_DIFFUSION_POINT);
}

void DF_STAGE_PushLocalMatAll() {
  const int used = Memm_GetInfo(2, 2);
  const int room = Memm_GetInfo(3, 4);
  if (used <= 0 || room < 0) return;
  // Whole units of 16 bytes are copied, limited by the smaller of the two sizes: 1000 used with
  // 2000 of room gives 62 units, or 992 bytes, and the last 8 bytes are left out.
  const int n = std::min(used, room) / 16;
  DmaMemCopy(reinterpret_cast<void*>(uintptr_t(uint32_t(Memm_GetInfo(3, 0)))),
             reinterpret_cast<void*>(uintptr_t(uint32_t(Memm_GetInfo(2, 0)))), n);
}

void Stage_TransSpTexture(int k) {
  if (k < 0 || k >= 4 || !s_spttex.pack[k]) return;
  DF_ReadTMXPointer(s_spttex.pack[k], 1, s_blockEnd);
}

void Stage_ExecTransSpTexture() {
  if (!s_spttex.enabled) return;
  for (int k = 0; k < 4; ++k) {
    if (!s_spttex.pack[k]) continue;
    // The upload happens once per arrival. While mech 0 stays at the marker the loaded flag holds
    // it back; leaving clears the flag, so coming back uploads the pack again.
    if (RkCtrl_IsArriveDmy(0, int(s_spttex.marker[k]), MARKER_KIND_SPTEX)) {
      if (s_spttex.loaded[k]) continue;
      Stage_TransSpTexture(k);
      s_spttex.loaded[k] = 1;
    } else {
      s_spttex.loaded[k] = 0;
    }
  }
}

// Forgets the stage without freeing anything here. Zeroing the model counts along with the
// pointers makes the accessors refuse the stage's indices. The light parameters become zero too,
// and Stage_Load puts their defaults back.
void Stage_Reset() {
  Map = MapS = Obj = ObjS = Chr = ChrS = Dobj = DobjS = nullptr;
  Array = nullptr;
  SysInfo = nullptr;
  std::memset(CopyOfSysInfo, 0, sizeof CopyOfSysInfo);
  std::memset(STAGE_ModelNum, 0, sizeof STAGE_ModelNum);
  Farray = Envballbuf = TmxTopP = BgTexP = ScrTopP = ChrKickP = ChrShadowKickP = nullptr;
  BLTtagMap = BLTtagSFX = BLTtagBG = nullptr;
  g_ScriptSize = 0;
  s_CmdSize = s_PgvSize = 0;
  s_pEvDataBuf = s_pCmdBuf = s_pPgvBuf = s_pPgcBuf = s_pMesBuf = s_pScrBuf = s_pPpgBuf = s_pPpgEnd = nullptr;
  s_paeDobj = s_paeChr = nullptr;
  std::memset(&s_spttex, 0, sizeof s_spttex);
  s_blockEnd = nullptr;
  std::memset(static_cast<void*>(&Envball), 0, sizeof Envball);
  std::memset(static_cast<void*>(&StgInfo), 0, sizeof StgInfo);
  // The gimmick records and nodes lay in the stage's memory.
  DF_GIMK_Alloc(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0);
}
