/*
 * Turns model files into slots the menu can draw from, and runs the queue that reads part models
 * from disc. DF_MMD_Init has to lay out the slots and the queue first. A file is checked as a
 * whole into a Plan before set_data allocates one block, copies the entries into it, relocates
 * them and builds the texture upload packets. A part model takes a slot, is queued by
 * DF_MMD_ReadStart and is loaded by repeated DF_MMD_ReadSync calls, while the general models come
 * from a table already in memory. All reads share one buffer and one drive, so two busy flags let
 * a single read run at a time.
 */
#include "src/menu/mmd.h"

#include <cstring>
#include <initializer_list>

#include "lib/sdk/gs.h"
#include "runtime/log/log.h"
#include "runtime/plat/bytes.h"
#include "src/hdd/loader.h"
#include "src/lib/cdvd.h"
#include "src/lib/tqlzss.h"
#include "src/main/memm.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmm.h"
#include "src/menu/mpart.h"
#include "src/menu/mpkt.h"

gptr<stMMDSlot> MMDTopp;
// One past the highest slot in use, or more: deleting the top slot lowers it by one only, even if
// the slots below are free too. DF_MMD_GetMMD searches no further than this.
int32_t MMDCurMaxIdx;
gptr<stMMDRead> MMDReadTopp;
// The entry at which the next sync pass, queue search or cancel begins; DF_MMD_ReadSync moves it
// to the entry that stopped its pass.
gptr<stMMDRead> MMDReadCurp;
// 1 from the start of a read until its data is set or the read is cancelled. A failed read keeps
// it at 1 until DF_MMD_ReadBreak.
int32_t MMDIsUseCdvd;

namespace {

constexpr int MMD_ENTRIES = 9;
constexpr uint32_t PLAIN_HEADER = 16;
constexpr uint32_t EXTENDED_FORMAT = 271;
constexpr uint32_t DATA_POLY_BYTES = MMD_DATA_POLYS * sizeof(stMMDDataPoly);
constexpr uint32_t PACKET_FIXED = 144;  // tag, VIF codes, six set-up quadwords and the return tag

uint8_t* align16(void* p) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
}
// Rounds up to whole quadwords: 33 gives 48, 48 stays, and the size 0 of an empty entry stays 0.
uint32_t round16(uint64_t n) { return uint32_t((n + 15) & ~uint64_t(15)); }


// ---- the file's layout, checked before anything is copied ----

struct Sub {
  uint32_t off = 0;    // of the entry's MDATA block in the file; 0: empty
  uint32_t size = 0;   // its size word
  uint32_t count = 0;  // its entries
};

// What the check works out about a texture; set_data reuses it to size and build the packets, so
// both follow the same numbers.
struct TexPlan {
  uint32_t at;  // texture entry in the file
  uint64_t tex0;
  int psm, w, h;
  uint32_t imageBytes, imageQwc;
  bool clut;
  int clutW, clutH, cpsm;
  uint32_t clutAt, clutBytes, clutQwc;
};

// The checked layout of one file. Element 0 of e stays empty because the header has its own
// fields, and texCount is held to the 256 places of tex by plan_file.
struct Plan {
  const uint8_t* f;
  uint32_t size;
  uint32_t header, headerBytes;
  uint32_t format;
  Sub e[MMD_ENTRIES];
  TexPlan tex[256];
  uint32_t texCount;
};

int bits_per_pixel(int psm) {
  // The argument is a GS pixel storage format. 0x13 and 0x1B are the eight-bit indexed ones; the
  // four-bit indexed ones, such as 0x14, come out of the default.
  switch (psm) {
    case 0x00: return 32;
    case 0x01: return 24;
    case 0x02: case 0x0A: return 16;
    case 0x13: case 0x1B: return 8;
    default: return 4;
  }
}

// Quadwords of image data a load of w x h pixels carries; 0 when it cannot go in one transfer.
uint32_t load_qwc(int dbp, int psm, int w, int h) {
  // The SDK builds the load, and the low 15 bits of its image GIFtag are the quadword count. The
  // buffer width is given in units of 64 pixels, rounded up: a width of 100 gives 2. A 64 by 64
  // image of eight bits needs 4096 bytes, or 256 quadwords.
  GsLoadImage li;
  if (!sceGsSetDefLoadImage(&li, dbp, (w + 63) / 64, psm, 0, 0, w, h)) return 0;
  return uint32_t(li.giftag1.lo & 0x7FFF);
}

// Entry k of an MDATA block at off (inside the file) as an offset from the file start.
bool sub_entry(const Plan& p, const Sub& s, uint32_t k, uint32_t* out) {
  // A block starts with 16 bytes holding its size and count, followed by one 16-byte record per
  // entry whose first word is the entry's offset from the block.
  const uint32_t o = rd32(p.f + s.off + 16 + 16 * k);
  if (o == 0) {
    *out = 0;
    return true;
  }
  // An entry may not overlap the record table: with two records the lowest offset allowed is 16 +
  // 32 = 48. It must also be a multiple of 16 and start inside the block.
  if (o < 16 + 16 * s.count || o >= s.size || o % 16) return false;
  *out = s.off + o;
  return true;
}

bool check_sub(Plan& p, int k) {
  const uint32_t o = rd32(p.f + 16 + 16 * k);
  Sub& s = p.e[k];
  // An absent entry is valid. Its Sub stays zero, so later loops over its count do nothing and
  // copy_sub returns null.
  if (o == 0) return true;
  if (o % 16 || uint64_t(o) + 16 > p.size) return false;
  s.off = o;
  s.size = rd32(p.f + o);
  s.count = rd32(p.f + o + 4);
  if (s.size < 16 || uint64_t(o) + s.size > p.size) return false;
  // Divides the room instead of multiplying the count, which could overflow: a size of 48 has room
  // for (48 - 16) / 16 = 2 records.
  if (s.count > (s.size - 16) / 16) return false;
  for (uint32_t i = 0; i < s.count; ++i) {
    uint32_t at;
    if (!sub_entry(p, s, i, &at)) return false;
  }
  return true;
}

// An object entry: its nodes, rest poses and every chunk of every node inside it.
bool check_object(const Plan& p, uint32_t ob, uint32_t end) {
  if (uint64_t(ob) + MMD_OBJECT_HEAD > end) return false;
  const uint32_t n = rd32(p.f + ob);
  const uint32_t total = rd32(p.f + ob + 4);
  if (uint64_t(ob) + total > end) return false;
  // The node records and the rest poses must fit before the loop below reads any record; the
  // 64-bit product cannot wrap for a large n.
  if (uint64_t(MMD_OBJECT_HEAD) + uint64_t(n) * (16 + MMD_REST_POSE) > total) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* rec = p.f + ob + MMD_OBJECT_HEAD + 16 * i;
    uint64_t c = rd32(rec + 4);
    const uint32_t chunks = rd16(rec + 10);
    // A node without chunks is drawn by nothing: its offset may point anywhere (it is then left
    // as it stands, see DF_MMD_SetData).
    if (chunks && c % 16) return false;
    for (uint32_t k = 0; k < chunks; ++k) {
      // Head and tail must fit before mmd_chunk_bytes may read the chunk for its length; the sum
      // is then tested again, as the chunk's own data decides that length.
      if (c + MMD_CHUNK_HEAD + MMD_CHUNK_TAIL > total) return false;
      c += mmd_chunk_bytes(p.f + ob + c);
      if (c > total) return false;
    }
  }
  return true;
}

bool plan_texture(Plan& p, uint32_t at, uint32_t end, int kind, TexPlan* t) {
  if (uint64_t(at) + 32 > end) return false;
  t->at = at;
  std::memcpy(&t->tex0, p.f + at + 16, 8);
  // The fields are cut from the GS TEX0 value: texture base in bits 0-13, format from bit 20,
  // width and height exponents from bits 26 and 30, palette base from bit 37, palette format from
  // bit 51 and palette mode at bit 55.
  const int tbp = int(t->tex0 & 0x3FFF);
  t->psm = int(t->tex0 >> 20) & 0x3F;
  const int tw = int(t->tex0 >> 26) & 0xF, th = int(t->tex0 >> 30) & 0xF;
  // The sizes are powers of two, and an exponent of 10 gives 1024, the largest texture side the GS
  // takes.
  if (tw > 10 || th > 10) return false;
  t->w = 1 << tw;
  t->h = 1 << th;
  // Part textures are tested at the shifted address, the one set_data later uploads them to.
  t->imageQwc = load_qwc(tbp + (kind == 1 ? MMD_PART_TBP_SHIFT : 0), t->psm, t->w, t->h);
  if (!t->imageQwc) return false;
  t->imageBytes = uint32_t((uint64_t(t->w) * uint64_t(t->h) * uint64_t(bits_per_pixel(t->psm)) + 7) / 8);
  if (uint64_t(at) + 32 + t->imageBytes > end) return false;
  const int csm = int(t->tex0 >> 55) & 1;
  t->cpsm = int(t->tex0 >> 51) & 0xF;
  t->clut = true;
  // In palette mode 0 the colours form a small picture, 8 by 2 for 16 colours or 16 by 16 for 256;
  // in mode 1 they form a single line.
  if (t->psm == 0x14) {
    t->clutW = csm ? 16 : 8;
    t->clutH = csm ? 1 : 2;
  } else if (t->psm == 0x13 || t->psm == 0x1B) {
    t->clutW = csm ? 256 : 16;
    t->clutH = csm ? 1 : 16;
  } else {
    t->clut = false;
    return true;
  }
  const int cbp = int(t->tex0 >> 37) & 0x3FFF;
  t->clutQwc = load_qwc(cbp, t->cpsm, t->clutW, t->clutH);
  if (!t->clutQwc) return false;
  // The palette offset counts from the end of the 32-byte texture head. This 32-bit sum may wrap,
  // so the return below adds the same terms in 64 bits and refuses such a file.
  t->clutAt = at + 32 + rd32(p.f + at + 4);
  t->clutBytes = uint32_t(t->clutW * t->clutH * bits_per_pixel(t->cpsm) / 8);
  return uint64_t(at) + 32 + rd32(p.f + at + 4) + t->clutBytes <= end;
}

// A motion: its nodes, their keys and their links inside the bytes up to the end of entry 3.
bool check_motion(const Plan& p, uint32_t at, uint32_t end) {
  if (uint64_t(at) + 16 > end) return false;
  const uint32_t size = end - at;
  const uint32_t count = rd32(p.f + at + 8);
  // Each node takes 64 bytes after the 16-byte head, so this division limits the count before any
  // node is read.
  if (count > (size - 16) / 64) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* node = p.f + at + 16 + 64 * i;
    const uint32_t keys = rd32(node + 48);
    const uint32_t nkeys = rd16(node);
    if (keys && nkeys && rd16(node + 4) != 0xFFFF &&
        (keys % 16 || uint64_t(keys) + 128ull * nkeys > size))
      return false;
    // A link is either 0 or the offset of a node of this motion. With three nodes the values 16,
    // 80 and 144 pass, while 208 would be a fourth node and 100 falls inside one.
    for (int link : {56, 60}) {
      const uint32_t o = rd32(node + link);
      if (o && (o < 16 || (o - 16) % 64 || (o - 16) / 64 >= count)) return false;
    }
  }
  return true;
}

// Why the file does not hold together, or null when it does.
const char* plan_file(Plan& p, int kind) {
  // Sixteen bytes of head and nine 16-byte records make 160 bytes, the least that the reads below
  // need.
  if (p.size < 16 + 16 * MMD_ENTRIES) return "shorter than its entry table";
  const uint32_t count = rd32(p.f + 4);
  if (count < MMD_ENTRIES || count > (p.size - 16) / 16) return "entry count out of range";
  p.header = rd32(p.f + 16);
  // The 20 bytes reach past the word at header + 16, which DF_MMD_GetObjectMMD compares with the
  // object number.
  if (!p.header || p.header % 16 || uint64_t(p.header) + 20 > p.size) return "header outside the file";
  p.format = rd32(p.f + p.header);
  p.headerBytes = PLAIN_HEADER;
  if (p.format > EXTENDED_FORMAT) {
    p.headerBytes = rd32(p.f + p.header + 4);
    // 36 bytes guarantee that the word at +32, the extension's offset, lies inside the header
    // before it is read.
    if (p.headerBytes < 36 || uint64_t(p.header) + p.headerBytes > p.size) return "extended header outside the file";
    if (rd32(p.f + p.header + 32) >= p.headerBytes) return "extension outside the header";
  }
  for (int k = 1; k < MMD_ENTRIES; ++k)
    if (!check_sub(p, k)) return "entry outside the file";
  const Sub& objs = p.e[1];
  // The slot keeps this count in an int8_t, and 127 is its largest value; the limits on motions
  // and part info follow from the same type.
  if (objs.count > 127) return "too many objects";
  for (uint32_t i = 0; i < objs.count; ++i) {
    uint32_t at;
    sub_entry(p, objs, i, &at);
    if (at && !check_object(p, at, objs.off + objs.size)) return "object outside its entry";
  }
  const Sub& texs = p.e[2];
  if (texs.count > 256) return "too many textures";
  p.texCount = 0;
  for (uint32_t i = 0; i < texs.count; ++i) {
    uint32_t at;
    sub_entry(p, texs, i, &at);
    // Unlike objects and motions, a texture entry may not be empty: each of the texCount plans
    // must be filled, since set_data builds a packet from every one.
    if (!at || !plan_texture(p, at, texs.off + texs.size, kind, &p.tex[i])) return "texture outside its entry";
    ++p.texCount;
  }
  const Sub& mots = p.e[3];
  if (mots.count > 127) return "too many motions";
  for (uint32_t i = 0; i < mots.count; ++i) {
    uint32_t at;
    sub_entry(p, mots, i, &at);
    if (at && !check_motion(p, at, mots.off + mots.size)) return "motion outside its entry";
  }
  const Sub& info = p.e[4];
  if (info.count > 127) return "too many part-info entries";
  for (uint32_t i = 0; i < info.count && i < 2; ++i) {
    uint32_t at;
    sub_entry(p, info, i, &at);
    if (at && uint64_t(at) + (i == 0 ? 36 : 1) > info.off + info.size) return "part info outside its entry";
  }
  return nullptr;
}

// ---- data polygons ----

const uint8_t k_dp0[] = {69, 70};
const uint8_t k_dp1[] = {0, 1, 2, 3, 61, 80, 90, 91, 92, 93, 100, 101};
const uint8_t k_dp2[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 22, 40, 41, 42, 43, 62, 81, 82};
const uint8_t k_dp3[] = {63, 64, 65, 66, 67, 68, 74, 75, 76, 77};
const uint8_t k_dp4[] = {72, 73};
const uint8_t k_dp8[] = {12, 13, 14, 15, 16, 22};
const uint8_t k_dp15[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Filled with 0 to 127 by DF_MMD_Init, which must have run before a model uses this list.
uint8_t k_dpAll[128];

struct CodeList {
  const uint8_t* codes;
  int count;
};
// Picks the marker codes to look for by the thousands of the part id: 2005 takes k_dp2 and 15001
// takes k_dp15. Ids of 14000-14999 and from 16000 up try all 128 codes, and a range without a list
// gives a count of 0, so no marker is searched or hidden.
CodeList code_list(int id) {
  if (id >= 16000) return {k_dpAll, 128};
  switch (id / 1000) {
    case 0: return {k_dp0, int(sizeof k_dp0)};
    case 1: return {k_dp1, int(sizeof k_dp1)};
    case 2: return {k_dp2, int(sizeof k_dp2)};
    case 3: return {k_dp3, int(sizeof k_dp3)};
    case 4: return {k_dp4, int(sizeof k_dp4)};
    case 8: case 9: case 10: case 11: case 12: return {k_dp8, int(sizeof k_dp8)};
    case 14: return {k_dpAll, 128};
    case 15: return {k_dp15, int(sizeof k_dp15)};
    default: return {nullptr, 0};
  }
}

float* vertex(uint8_t* chunk, uint32_t v) { return reinterpret_cast<float*>(chunk + MMD_CHUNK_HEAD + MMD_VERTEX * v); }
float* colour(uint8_t* chunk, uint32_t v) { return vertex(chunk, v) + MMD_VERTEX_COLOUR / 4; }

bool near(float a, float b) { return a >= b - 0.5f && a <= b + 0.5f; }
// A marker vertex has nearly full alpha, its code in red, and no green or blue, each colour within
// 0.5. Code 61 thus matches a red of 60.5 to 61.5.
bool is_data_colour(const float* c, int code) {
  return c[3] >= 254.9f && near(c[0], float(code)) && near(c[1], 0.0f) && near(c[2], 0.0f);
}

// Calls fn(node, chunk) for every chunk of the object until it returns true.
template <class F>
bool each_chunk(uint8_t* object, F fn) {
  // Chunks of a node lie back to back, each giving its own length, which is read after fn returns.
  // So fn may change vertices but not what mmd_chunk_bytes measures.
  const uint32_t n = mmd_node_count(object);
  MMDNodeRec* nodes = mmd_nodes(object);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* c = nodes[i].chunks.get();
    for (uint32_t k = 0; k < nodes[i].chunkCount; ++k) {
      if (fn(i, c)) return true;
      c += mmd_chunk_bytes(c);
    }
  }
  return false;
}

void hide3(uint8_t* chunk, uint32_t v) {
  const uint32_t n = mmd_chunk_vertices(chunk);
  // Zero alpha takes the vertices out of both marker tests, so hidden ones are not found again.
  // The limit n keeps a marker near the chunk's end from writing past its vertices.
  for (uint32_t i = v; i < v + 3 && i < n; ++i) colour(chunk, i)[3] = 0.0f;
}

uint8_t* object_of(stMMDSlot* s, int i) { return static_cast<uint8_t*>(DF_MDATA_GetData(s->objects, i)); }

void extract_data_polys(stMMDSlot* s, CodeList list) {
  int found = 0;
  stMMDDataPoly* dp = s->dataPoly;
  for (int o = 0; o < s->objectCount && found < MMD_DATA_POLYS; ++o) {
    uint8_t* object = object_of(s, o);
    if (!object) continue;
    // Both loops test found, and one each_chunk call adds one record at the most, so the index
    // stays below MMD_DATA_POLYS.
    for (int ci = 0; ci < list.count && found < MMD_DATA_POLYS; ++ci) {
      const int code = list.codes[ci];
      each_chunk(object, [&](uint32_t node, uint8_t* chunk) {
        const uint32_t n = mmd_chunk_vertices(chunk);
        // Written as v + 2 < n because n is unsigned: n - 2 would wrap for a chunk of fewer than
        // two vertices.
        for (uint32_t v = 0; v + 2 < n; ++v) {
          if (!is_data_colour(colour(chunk, v), code) || !is_data_colour(colour(chunk, v + 1), code) ||
              !is_data_colour(colour(chunk, v + 2), code))
            continue;
          stMMDDataPoly& r = dp[found++];
          r.valid = 1;
          r.object = uint8_t(o);
          r.node = uint8_t(node);
          r.code = uint8_t(code);
          const float *a = vertex(chunk, v), *b = vertex(chunk, v + 1), *c = vertex(chunk, v + 2);
          for (int k = 0; k < 3; ++k) {
            // The point is the middle of the triangle: x values of 0, 3 and 6 give 3. The
            // direction is taken from the first vertex alone, from its floats 4 to 6.
            r.point[k] = (a[k] + b[k] + c[k]) / 3.0f;
            r.dir[k] = a[4 + k];
          }
          hide3(chunk, v);
          // Ends the search for this code in this object, so a repeated marker leaves one record,
          // for the first place found.
          return true;
        }
        return false;
      });
    }
  }
  // Leftover marker polygons are never drawn: one per code and object.
  for (int o = 0; o < s->objectCount; ++o) {
    uint8_t* object = object_of(s, o);
    if (!object) continue;
    // Here the list only sets the number of turns: a turn hides the first vertex still at full
    // alpha and the two after it, whatever its colour. A list of two codes therefore hides up to
    // two such groups in an object.
    for (int ci = 0; ci < list.count; ++ci)
      each_chunk(object, [&](uint32_t, uint8_t* chunk) {
        const uint32_t n = mmd_chunk_vertices(chunk);
        for (uint32_t v = 0; v < n; ++v)
          if (colour(chunk, v)[3] >= 254.9f) {
            hide3(chunk, v);
            return true;
          }
        return false;
      });
  }
}

void shift_part_textures(stMMDSlot* s) {
  for (int o = 0; o < s->objectCount; ++o) {
    uint8_t* object = object_of(s, o);
    if (!object) continue;
    each_chunk(object, [](uint32_t, uint8_t* chunk) {
      const uint16_t v = rd16(chunk + MMD_CHUNK_TEX0);
      const int base = v & 0x3FFF;
      // Only texture bases in this range move, by the same shift that set_data adds to the upload
      // addresses. The top two bits of the half-word belong to the buffer width and are put back
      // unchanged.
      if (base >= 6720 && base <= 8959) {
        const uint16_t moved = uint16_t((v & 0xC000) | (base + MMD_PART_TBP_SHIFT));
        std::memcpy(chunk + MMD_CHUNK_TEX0, &moved, 2);
      }
      return false;
    });
  }
}

// Copies entry k's MDATA block to w and relocates the copy.
uint8_t* copy_sub(const Plan& p, int k, uint8_t** w) {
  const Sub& s = p.e[k];
  // An absent entry takes no space: the write position stays and the slot's pointer becomes null.
  if (!s.off) return nullptr;
  uint8_t* dst = *w;
  std::memcpy(dst, p.f + s.off, s.size);
  // Relocated from its offsets whatever the file's flags say.
  for (uint32_t i = 0; i < s.count; ++i) dst[16 + 16 * i + 8] = 0;
  DF_MDATA_Remap(dst);
  *w = dst + round16(s.size);
  return dst;
}

bool set_data(stMMDSlot* slot, int kind, int id, void* file, uint64_t limit) {
  slot->kind = uint8_t(kind);
  // Static because its 256 texture plans take about 16 KB, a lot for a stack. Each call overwrites
  // it, so calls must not overlap.
  static Plan p;
  p = Plan{};
  p.f = static_cast<const uint8_t*>(file);
  p.size = rd32(p.f);
  // The size comes from the file itself, so it is held against the bytes really there before
  // plan_file relies on it.
  const char* why = p.size > limit ? "larger than its data" : plan_file(p, kind);
  if (why) {
    plat_log("mmd: model data of kind %d id %d is damaged (%s); not set", kind, id, why);
    return false;
  }
  // Must add up every piece written below, each rounded as there: a new copy step needs its term
  // here, or the last pieces run past the block.
  uint64_t bytes = round16(p.headerBytes) + round16(p.e[1].size) + DATA_POLY_BYTES + round16(p.e[5].size) +
                   64ull * p.texCount;
  for (uint32_t i = 0; i < p.texCount; ++i) {
    bytes += PACKET_FIXED + 16ull * p.tex[i].imageQwc;
    if (p.tex[i].clut) bytes += PACKET_FIXED + 16ull * p.tex[i].clutQwc;
  }
  for (int k : {6, 3, 7, 4, 8}) bytes += round16(p.e[k].size);
  // The allocator takes an int, so a total that would not fit one is refused instead of being
  // passed on cut short.
  uint8_t* block = bytes < 0x7FFFFFFF ? static_cast<uint8_t*>(DF_MMM_Alloc(0, int(bytes))) : nullptr;
  if (!block) {
    plat_log("mmd: no menu memory for %llu bytes of model data (kind %d id %d)", static_cast<unsigned long long>(bytes),
             kind, id);
    return false;
  }
  slot->header = block;
  // A non-null block marks the slot as loaded: step_read sets no data over it, and
  // DF_MMD_DeleteMMD frees this one pointer for all the pieces.
  slot->block = block;
  uint8_t* w = block;
  std::memcpy(w, p.f + p.header, p.headerBytes);
  // Only the extended header has the word at +32; it is an offset within the header, so it is
  // added to the copy's start.
  slot->extension = p.format > EXTENDED_FORMAT ? block + rd32(block + 32) : nullptr;
  w += round16(p.headerBytes);

  slot->objects = copy_sub(p, 1, &w);
  slot->objectCount = int8_t(p.e[1].count);
  for (int o = 0; o < slot->objectCount; ++o) {
    uint8_t* object = object_of(slot, o);
    if (!object) continue;
    MMDNodeRec* nodes = mmd_nodes(object);
    const uint32_t total = rd32(object + 4);
    // Only an offset inside the object becomes a pointer; one outside it can only be a node's
    // without chunks (the plan holds every chunk inside), which nothing reads.
    for (uint32_t i = 0; i < mmd_node_count(object); ++i)
      if (nodes[i].chunks.addr <= total) nodes[i].chunks = object + nodes[i].chunks.addr;
  }
  slot->dataPoly = reinterpret_cast<stMMDDataPoly*>(w);
  // Clears valid in every record, so a model without markers answers -1 in DF_MMD_GetDataPoly.
  std::memset(w, 0, DATA_POLY_BYTES);
  w += DATA_POLY_BYTES;
  slot->entry5 = copy_sub(p, 5, &w);

  const int shift = kind == 1 ? MMD_PART_TBP_SHIFT : 0;
  slot->textureCount = int32_t(p.texCount);
  stMMDTexture* tex = reinterpret_cast<stMMDTexture*>(w);
  slot->textures = p.texCount ? tex : nullptr;
  // Leaves the palette fields null for textures without one, which DF_MMD_MakeTM2Packet relies on
  // to skip the second upload.
  std::memset(w, 0, 64ull * p.texCount);
  w += 64ull * p.texCount;
  for (uint32_t i = 0; i < p.texCount; ++i) {
    const TexPlan& t = p.tex[i];
    stMMDTexture& r = tex[i];
    std::memcpy(r.desc, p.f + t.at + 16, 16);
    r.imagePacket = w;
    r.imageQwc = int32_t(t.imageQwc);
    // The image follows 128 bytes of tags and set-up; the 16-byte return tag after it completes
    // the 144 of PACKET_FIXED. An image of 256 quadwords thus has 4096 + 144 = 4240 bytes
    // reserved.
    r.imageData = w + 128;
    uint8_t* end = static_cast<uint8_t*>(
        DF_MPKT_MakeLoadImage(w, p.f + t.at + 32, int(t.tex0 & 0x3FFF) + shift, t.psm, 0, 0, t.w, t.h));
    end = static_cast<uint8_t*>(DF_MPKT_MakeEnd(end));
    r.imagePacketBytes = int32_t(end - w);
    w = end;
    if (!t.clut) continue;
    r.clutPacket = w;
    r.clutQwc = int32_t(t.clutQwc);
    r.clutData = w + 128;
    end = static_cast<uint8_t*>(
        DF_MPKT_MakeLoadImage(w, p.f + t.clutAt, int(t.tex0 >> 37) & 0x3FFF, t.cpsm, 0, 0, t.clutW, t.clutH));
    end = static_cast<uint8_t*>(DF_MPKT_MakeEnd(end));
    r.clutPacketBytes = int32_t(end - w);
    w = end;
  }

  slot->entry6 = copy_sub(p, 6, &w);
  slot->motions = copy_sub(p, 3, &w);
  slot->motionCount = int8_t(p.e[3].count);
  for (int m = 0; m < slot->motionCount; ++m) {
    // Each motion is remapped with the bytes left from its start to the end of the copied motion
    // block, the same bound check_motion used in the file.
    uint8_t* motion = static_cast<uint8_t*>(DF_MDATA_GetData(slot->motions, m));
    if (motion)
      DF_MFUNC_RemapMI2Sized(motion, uint32_t(slot->motions.addr + rd32(slot->motions.get()) - gaddr(motion)));
  }
  slot->entry7 = copy_sub(p, 7, &w);
  slot->partInfo = copy_sub(p, 4, &w);
  slot->partInfoCount = int8_t(p.e[4].count);
  slot->entry8 = copy_sub(p, 8, &w);

  // Runs after the objects are relocated, as both steps walk the chunk pointers. The texture shift
  // must run just once per copy, because a moved base could fall in the range again.
  if (kind == 1) {
    slot->id = id;
    extract_data_polys(slot, code_list(id));
    shift_part_textures(slot);
  } else if (kind == 2) {
    slot->id = id;
  }
  slot->dataSet = 1;
  return true;
}

int slot_index(const stMMDSlot* s) { return int(s - MMDTopp.get()); }

stMMDRead* read_entry(int i) { return MMDReadTopp.get() + i; }
int read_index(const stMMDRead* e) { return int(e - MMDReadTopp.get()); }

void free_read(stMMDRead* e) {
  e->state = MMD_READ_IDLE;
  e->used = 0;
  e->failed = 0;
  e->slot = nullptr;
}

// The general models: kind, id and the object number in the menu model table.
struct General {
  int kind, id, object;
};
constexpr General k_general[] = {{1, 15001, 5}, {1, 15002, 6}, {1, 15003, 7},
                                 {2, 160, 160}, {2, 161, 161}, {2, 162, 162}};

// One queue entry's step of a sync pass: 1 done or idle, 0 pending, negative a read error.
int step_read(stMMDRead* e) {
  stMenuMng& m = MenuMng;
  // A queued read starts only when the drive, the loader and both busy flags are free, since every
  // read lands in the same g_pbufRead. The answer is 0 even when it has just started.
  if (e->state == MMD_READ_QUEUED) {
    if (Cdvd_CdSync() != 1 && !loader_IsAsyncBusy() && MMDIsUseCdvd != 1 && m.modelReadBusy != 1) {
      // The compressed file may take the buffer up to where the unpacked data goes.
      loader_ReadMmdAsync(g_pbufRead, e->record, e->location, MMD_UNPACK_OFFSET);
      e->state = MMD_READ_READING;
      MMDIsUseCdvd = 1;
      m.modelReadBusy = 1;
    }
    return 0;
  }
  if (e->state != MMD_READ_READING) return 1;
  // A failed read answers its error until it is cancelled, whatever the loader does meanwhile.
  if (e->failed) return -int(e->failed);
  if (loader_IsAsyncBusy()) return 0;
  const int r = loader_GetAsyncResult();
  if (r < 0) {
    // Kept as a positive byte and negated again on later passes. The busy flags stay up, so no
    // other entry starts until this one is cancelled.
    e->failed = uint8_t(-r);
    return r;
  }
  stMMDSlot* slot = e->slot;
  // A slot that already has a block keeps its data; the entry is then simply released.
  if (slot && !slot->block) {
    const int got = loader_GetAsyncSize();
    // A size of 0 or less, or one beyond the packed part of the buffer, is replaced by that whole
    // part, so the unpacker is not told of bytes past it.
    const uint32_t packed = got > 0 && uint32_t(got) < MMD_UNPACK_OFFSET ? uint32_t(got) : MMD_UNPACK_OFFSET;
    // One buffer serves both sides: packed data in front, unpacked data from MMD_UNPACK_OFFSET on,
    // so unpacking does not overwrite its own input.
    uint8_t* out = g_pbufRead + MMD_UNPACK_OFFSET;
    const uint32_t room = MEMM_READ_SIZE - MMD_UNPACK_OFFSET;
    const int unpacked = TqLZSSGetUncompressSize(g_pbufRead + GFZ_HEADER, packed > GFZ_HEADER ? packed - GFZ_HEADER : 0);
    bool ok = Gfz_Uncompress(g_pbufRead, packed, out, room) == 0;
    if (!ok) plat_log("mmd: part model %d did not unpack into the read buffer", e->id);
    // A raw container holds its size less the header; a packed one says its size.
    const uint64_t limit = std::memcmp(g_pbufRead, "tqliblzs", 8) == 0 && unpacked > 0 ? uint64_t(unpacked) : room;
    // set_data copies what it needs into the slot's own block, which leaves the read buffer free
    // for the next entry.
    if (ok) ok = set_data(slot, e->kind, e->id, out, limit);
    if (!ok) {
      // Data that does not unpack or parse is reported like a failed read and stays in the queue
      // the same way, until it is cancelled.
      e->failed = uint8_t(-LOADER_ERROR);
      return LOADER_ERROR;
    }
  }
  free_read(e);
  MMDIsUseCdvd = 0;
  m.modelReadBusy = 0;
  return 1;
}

}  // namespace

// Lays out the slots, then the queue, each on a 16-byte boundary, and returns the first byte after
// them. The area needs room for the alignment as well.
void* DF_MMD_Init(void* area) {
  uint8_t* p = align16(area);
  MMDTopp = reinterpret_cast<stMMDSlot*>(p);
  p = align16(p + sizeof(stMMDSlot) * MMD_SLOTS);
  MMDReadTopp = reinterpret_cast<stMMDRead*>(p);
  // The queue, a spare entry and the reserve.
  uint8_t* end = p + sizeof(stMMDRead) * (MMD_READS + 1) + MMD_RESERVE_BYTES;
  std::memset(MMDTopp.get(), 0, size_t(end - reinterpret_cast<uint8_t*>(MMDTopp.get())));
  for (int i = 0; i < MMD_READS; ++i) read_entry(i)->state = MMD_READ_IDLE;
  MMDReadCurp = MMDReadTopp;
  MMDCurMaxIdx = 0;
  MMDIsUseCdvd = 0;
  for (int c = 0; c < 128; ++c) k_dpAll[c] = uint8_t(c);
  return end;
}

stMMDSlot* DF_MMD_GetNewMMD(stMMDSlot* from) {
  if (!MMDTopp) return nullptr;
  // Searches upwards from the given slot, itself included, and does not wrap round; null means no
  // free slot from there on, even if a lower one is free.
  for (int i = from ? slot_index(from) : 0; i >= 0 && i < MMD_SLOTS; ++i) {
    stMMDSlot* s = MMDTopp.get() + i;
    if (s->used) continue;
    std::memset(s, 0, sizeof *s);
    s->used = 1;
    if (i + 1 > MMDCurMaxIdx) MMDCurMaxIdx = i + 1;
    return s;
  }
  return nullptr;
}

stMMDSlot* DF_MMD_GetMMD(int kind, int id) {
  if (!MMDTopp) return nullptr;
  for (int i = 0; i < MMDCurMaxIdx && i < MMD_SLOTS; ++i) {
    stMMDSlot* s = MMDTopp.get() + i;
    if (s->used && s->kind == kind && s->id == id) return s;
  }
  return nullptr;
}

// Returns a pointer into the table itself, so the caller must not free it, and it lasts only as
// long as the table.
void* DF_MMD_GetObjectMMD(int number) {
  uint8_t* table = MenuMng.modelTable;
  if (!table) return nullptr;
  const uint32_t tsize = rd32(table);
  const uint32_t count = rd32(table + 4);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* f = static_cast<uint8_t*>(DF_MDATA_GetData(table, int(i)));
    if (!f) continue;
    const uint32_t at = gaddr(f) - gaddr(table);
    // The file's size word is read only if it lies in the table; otherwise 0 stands in, and the
    // test below skips the entry.
    const uint32_t size = at + 16 <= tsize ? rd32(f) : 0;
    const uint32_t header = size >= 32 ? rd32(f + 16) : 0;
    if (size < 32 || uint64_t(at) + size > tsize || !header || uint64_t(header) + 20 > size) {
      plat_log("mmd: entry %u of the menu model table does not fit in the table; skipped", i);
      continue;
    }
    if (int32_t(rd32(f + header + 16)) == number) return f;
  }
  plat_log("mmd: object %d is not in the menu model table", number);
  return nullptr;
}

stMMDSlot* DF_MMD_SetData(stMMDSlot* slot, int kind, int id, void* file) {
  if (!slot) return slot;
  slot->kind = uint8_t(kind);
  // No file: the look-up that came up empty has said so.
  if (!file) return slot;
  // No limit is given, so the file's size word is taken as it is; for the general models
  // DF_MMD_GetObjectMMD has already held it to the table. The slot comes back even on failure, and
  // dataSet tells the two apart.
  set_data(slot, kind, id, file, UINT32_MAX);
  return slot;
}

void DF_MMD_DeleteMMD(stMMDSlot* slot) {
  // Null and unused slots are accepted, which lets DF_MMD_ReleaseGeneralMMD pass on a search
  // result untested.
  if (!slot || !slot->used) return;
  if (slot->block) DF_MMM_Free(0, slot->block);
  if (slot_index(slot) + 1 >= MMDCurMaxIdx) --MMDCurMaxIdx;
  slot->used = 0;
}

void DF_MMD_DeleteMMDByKind(int kind) {
  if (!MMDTopp) return;
  // Walks all slots rather than up to MMDCurMaxIdx, because each deletion may lower that bound
  // during the loop.
  for (int i = 0; i < MMD_SLOTS; ++i) {
    stMMDSlot* s = MMDTopp.get() + i;
    if (s->used && s->kind == kind) DF_MMD_DeleteMMD(s);
  }
}

void DF_MMD_SetGeneralMMD() {
  for (const General& g : k_general) {
    if (DF_MMD_GetMMD(g.kind, g.id)) continue;
    void* file = DF_MMD_GetObjectMMD(g.object);
    if (!file) continue;  // said by the look-up
    stMMDSlot* s = DF_MMD_GetNewMMD(nullptr);
    if (!s) return;
    DF_MMD_SetData(s, g.kind, g.id, file);
    // Found by its id even when its data did not parse, so that it is not tried again.
    s->id = g.id;
  }
}

void DF_MMD_ReleaseGeneralMMD() {
  for (const General& g : k_general) DF_MMD_DeleteMMD(DF_MMD_GetMMD(g.kind, g.id));
}

// Only queues the read; DF_MMD_ReadSync starts and finishes it. Answers 1 when queued or when the
// kind has no disc source, 0 when a matching entry is met before a free one, -1 without a slot and
// -2 without a queue or a free entry.
int DF_MMD_ReadStart(stMMDSlot* slot, int kind, int id, int variant) {
  if (!slot) return -1;
  if (!MMDReadTopp) return -2;
  if (kind != 1) {
    // Only part models are read from the disc.
    plat_log("mmd: read of model kind %d id %d has nowhere to come from; nothing read", kind, id);
    return 1;
  }
  // Bits 16-23 choose how the part is named. A variant of 0x01030007 has choice 3: part 7, code 2
  // and flag 0, with the top byte 1 passed to the loader. For other choices the part comes from
  // the id, 2005 being index 5 of group 2.
  const int sel = (variant >> 16) & 0xFF;
  int part, code, flag;
  if (sel == 2 || sel == 3 || sel == 4) {
    part = variant & 0xFFFF;
    code = sel == 4 ? 3 : 2;
    flag = sel == 3 ? 0 : 1;
  } else {
    part = DF_MPART_Index2TrueID(id / 1000, id % 1000);
    code = 1;
    flag = 1;
  }
  const int start = read_index(MMDReadCurp);
  for (int k = 0; k < MMD_READS; ++k) {
    stMMDRead* e = read_entry((start + k) % MMD_READS);
    if (e->used) {
      if (e->kind == kind && e->id == id) return 0;
      continue;
    }
    std::memset(e->record, 0, sizeof e->record);
    e->location = loader_GetMmdLocation(e->record, id, int(uint32_t(variant) >> 24), id / 1000, part, code, flag);
    e->slot = slot;
    e->kind = int8_t(kind);
    e->id = id;
    e->used = 1;
    e->failed = 0;
    e->state = MMD_READ_QUEUED;
    return 1;
  }
  return -2;
}

int DF_MMD_ReadSync(int wait) {
  if (!MMDReadTopp) return 1;
  for (;;) {
    int result = 1;
    int at = read_index(MMDReadCurp);
    for (int k = 0; k < MMD_READS; ++k) {
      const int i = (read_index(MMDReadCurp) + k) % MMD_READS;
      stMMDRead* e = read_entry(i);
      const int v = e->used ? step_read(e) : 1;
      if (v != 1) result = v;
      // Without waiting, the pass stops at the first entry that is pending or failed, and the next
      // call begins there. When waiting, it goes on through the queue so that other entries move
      // too.
      if ((!wait && result != 1) || (wait && v == -1)) {
        at = i;
        break;
      }
    }
    MMDReadCurp = read_entry(at);
    // Only wait 1 repeats the pass, and only while the result is 0; every other case returns after
    // a single pass.
    if (wait != 1 || result != 0) return result;
    // Waiting: the loader moves on only when stepped.
    loader_AsyncProc(0);
  }
}

int DF_MMD_ReadBreak(stMMDSlot* slot) {
  if (!slot || !MMDReadTopp) return -1;
  const int start = read_index(MMDReadCurp);
  for (int k = 0; k < MMD_READS; ++k) {
    stMMDRead* e = read_entry((start + k) % MMD_READS);
    if (!e->used || e->state == MMD_READ_IDLE || e->slot.get() != slot) continue;
    // Only an entry that has started holds the busy flags, so cancelling a queued one must leave
    // them to their holder. The loader is not stopped here; the busy test in step_read holds back
    // the next read until it is done.
    if (e->state == MMD_READ_READING) {
      MMDIsUseCdvd = 0;
      MenuMng.modelReadBusy = 0;
    }
    free_read(e);
    return 1;
  }
  return -1;
}

// Answers the node that carries the marker, or -1 with both outputs untouched. Either output may
// be null; each takes four floats, the last set to 1.
int DF_MMD_GetDataPoly(stMMDSlot* slot, int object, int code, float* point, float* dir) {
  if (!slot || !slot->dataPoly) return -1;
  for (int i = 0; i < MMD_DATA_POLYS; ++i) {
    const stMMDDataPoly& r = slot->dataPoly[i];
    if (!r.valid || r.object != object || r.code != code) continue;
    if (point) {
      std::memcpy(point, r.point, 12);
      point[3] = 1.0f;
    }
    if (dir) {
      std::memcpy(dir, r.dir, 12);
      dir[3] = 1.0f;
    }
    return r.node;
  }
  return -1;
}

void* DF_MMD_MakeTM2Packet(void* packet, stMMDSlot* slot, const uint8_t* mask) {
  if (!slot || !slot->used || slot->textureCount <= 0 || !slot->textures) return packet;
  for (int i = 0; i < slot->textureCount; ++i) {
    // The mask speaks for the first 24 textures only; those beyond are always added.
    if (mask && i < 24 && mask[i] == 1) continue;
    const stMMDTexture& t = slot->textures[i];
    // The chain calls the packets inside the slot's block instead of copying them, so the slot
    // must not be deleted until the chain has been sent.
    if (t.imagePacket) packet = DF_MPKT_MakeCall(packet, t.imagePacket.addr);
    if (t.clutPacket) packet = DF_MPKT_MakeCall(packet, t.clutPacket.addr);
  }
  // Register 0x3F is the GS's TEXFLUSH: after the uploads the texture cache has to be dropped, or
  // drawing could still use the old texels.
  return DF_MPKT_MakeGSRegister(packet, 0x3F, 0xFFFFFFFF);
}
