/*
 * Loads the cockpit file into one buffer and serves it as panel sprites, texture data and an
 * interior model. init_cockpit parses the sprite layout into sprmng, moves its texture addresses
 * for the slot, reads the model and fills ckpt_mng. The payload pointers, cockpit_tmx and
 * s_fileEnd point into that buffer, so it must outlive them. load_cockpit_tmx uploads the textures
 * with the same slot offsets, while SPRMNG_SetSceneNo copies a scene's objects into the instances
 * that SPRMNG_Draw turns into GS sprites.
 */
#include "src/stat/initckpt.h"

#include <cstring>

#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/libgs.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/model.h"
#include "src/lib/cnk.h"
#include "src/lib/file.h"
#include "src/main/memm.h"
#include "src/main/nowload.h"

alignas(16) int32_t panel_color__S__src_stat_initckpt[8][4];
alignas(16) int32_t panel_mcolor__S__src_stat_initckpt[8][4];
alignas(16) int32_t screen_color__S__src_stat_initckpt[8][4];

SprMngSt sprmng;
CkptMngSt ckpt_mng;
gptr<uint8_t> cockpit_tmx;

namespace {

void set_rgba(const int32_t* c) { GS_SetRGBA(c[0], c[1], c[2], c[3]); }

const uint8_t* s_fileEnd;  // end of the cockpit file, for the texture reader

// The first five tags follow the order of SPRMNG_HDR to SPRMNG_SPR, so a tag's index is also its
// payload index.
const char CNK_TAGS[6][5] = {"MHDR", "MSCN", "MOBJ", "MPRT", "MSPR", "MEND"};
constexpr int TAG_END = 5;

// memcpy lets the field sit at an address that is not aligned for its type.
int32_t i32_at(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
int16_t i16_at(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

int cnk_keep(int tag, void* payload, void* user) {
  if (tag == TAG_END) return 0;
  if (tag < 0 || tag >= SPRMNG_PAYLOADS) return 1;  // another tag: skipped
  auto* m = static_cast<SprMngSt*>(user);
  auto* p = static_cast<uint8_t*>(payload);
  m->payload[tag] = p;
  // The size word in the chunk header counts the header too, so that is taken off to leave the
  // payload bytes. A repeated tag replaces the earlier one.
  m->payloadBytes[tag] = i32_at(p - CNK_HEADER + 4) - int32_t(CNK_HEADER);
  return 1;
}

const uint8_t* payload(const SprMngSt* m, int i) { return m->payload[i].get(); }
// A missing header reads as no scenes, which is how a refused layout is kept out of the scene
// calls.
int scene_count(const SprMngSt* m) { return m->payload[SPRMNG_HDR] ? i32_at(payload(m, SPRMNG_HDR)) : 0; }
int sprite_count(const SprMngSt* m) { return m->payload[SPRMNG_HDR] ? i32_at(payload(m, SPRMNG_HDR) + 24) : 0; }

// Whether records [first, first + count) of `size` bytes lie inside payload i.
bool inside(const SprMngSt* m, int i, int64_t first, int64_t count, int size) {
  // The 64-bit arguments keep the sum of two 32-bit file values from overflowing. Part 3 at 16
  // bytes each needs (3 + 1) * 16 = 64 payload bytes.
  return first >= 0 && count >= 0 && (first + count) * size <= m->payloadBytes[i];
}

// Every count and index of the layout inside its payload.
const char* check_layout(const SprMngSt* m) {
  for (int i = 0; i < SPRMNG_PAYLOADS; ++i)
    if (!m->payload[i] || m->payloadBytes[i] < 0) return "a chunk is missing";
  // The last header field read is the sprite count, 4 bytes at offset 24, hence 28.
  if (m->payloadBytes[SPRMNG_HDR] < 28) return "the header is cut";
  const int scenes = scene_count(m), sprites = sprite_count(m);
  if (!inside(m, SPRMNG_SCN, 0, scenes, SPRMNG_SCENE_BYTES)) return "the scene count runs past its chunk";
  if (!inside(m, SPRMNG_SPR, 0, sprites < 0 ? 0 : sprites, SPRMNG_SPRITE_BYTES))
    return "the sprite count runs past its chunk";
  // Follows the references from scene to objects, object to part and part to sprites. Each index
  // is checked before the record behind it is read, so the order of the tests matters.
  for (int s = 0; s < scenes; ++s) {
    const uint8_t* r = payload(m, SPRMNG_SCN) + s * SPRMNG_SCENE_BYTES;
    const int n = i32_at(r), first = i32_at(r + 4);
    if (!inside(m, SPRMNG_OBJ, first, n, SPRMNG_OBJECT_BYTES)) return "a scene's objects run past their chunk";
    for (int o = 0; o < n; ++o) {
      const int part = i32_at(payload(m, SPRMNG_OBJ) + (first + o) * SPRMNG_OBJECT_BYTES + 24);
      if (!inside(m, SPRMNG_PRT, part, 1, SPRMNG_PART_BYTES)) return "an object's part lies outside its chunk";
      const uint8_t* p = payload(m, SPRMNG_PRT) + part * SPRMNG_PART_BYTES;
      if (!inside(m, SPRMNG_SPR, i32_at(p + 4), i32_at(p), SPRMNG_SPRITE_BYTES))
        return "a part's sprites run past their chunk";
    }
  }
  return nullptr;
}

// Does no check of its own: index must come from a scene range that check_layout has accepted, and
// k must be below SPRMNG_INSTANCES.
void copy_object(SprMngSt* m, int k, int index) {
  const uint8_t* o = payload(m, SPRMNG_OBJ) + index * SPRMNG_OBJECT_BYTES;
  SprMngInstSt& in = m->inst.get()[k];
  for (int c = 0; c < 4; ++c) in.color[c] = i32_at(o + 4 * c);
  in.x = i16_at(o + 16);
  in.y = i16_at(o + 18);
  in.part = i32_at(o + 24);
}

// GS base addresses are 14 bits wide. The second modulo brings a negative remainder back into
// range: -1 gives 16383, and 16384 gives 0.
int wrap14(int v) { return ((v % 16384) + 16384) % 16384; }
int colour_index(int i) { return i >= 0 && i < 8 ? i : 0; }

}  // namespace

int SPRMNG_SceneCount(const SprMngSt* m) { return scene_count(m); }

int SPRMNG_Init(SprMngSt* m, void* layout, uint32_t bytes) {
  std::memset(m, 0, sizeof *m);
  static gptr<const char> tags[6];
  for (int i = 0; i < 6; ++i) tags[i] = CNK_TAGS[i];
  CnkParser parser;
  CNK_CreateParser(&parser, tags, 6, &cnk_keep, m);
  if (layout) CNK_ParseData(&parser, layout, bytes);
  // No scene has this number, so the first SPRMNG_SetSceneNo is not mistaken for a repeat.
  m->scene = -1;
  m->inst = static_cast<SprMngInstSt*>(Memm_Alloc(1, SPRMNG_INSTANCES * int(sizeof(SprMngInstSt)), 16));
  m->instCount = 0;
  const char* fault = m->inst ? check_layout(m) : "no memory for its instances";
  if (fault) {
    plat_log("stat: cockpit sprite layout refused: %s", fault);
    // With the payloads cleared the scene count reads 0, so scene changes and object copies do
    // nothing and SPRMNG_Draw stops before its sprites.
    for (auto& p : m->payload) p = nullptr;
    return 0;
  }
  return 1;
}

// Rewrites each sprite's TEX0 in place, so the addresses from the file are lost. The texture base
// (bits 0-13) gets a when it lies in [c, d); the palette base (bits 37-50) gets b when it lies in
// [e, f). A negative e turns the palette step off and a negative f removes its upper bound. With
// init_cockpit's values for slot 1, texture base 5376 becomes 6400 and palette base 15680 becomes
// 15712.
void SPRMNG_OffsetTEX(SprMngSt* m, int a, int b, int c, int d, int e, int f) {
  const int n = sprite_count(m);
  if (n <= 0 || !m->payload[SPRMNG_SPR]) return;
  for (int i = 0; i < n; ++i) {
    uint8_t* s = m->payload[SPRMNG_SPR].get() + i * SPRMNG_SPRITE_BYTES;
    uint64_t tex0;
    std::memcpy(&tex0, s, 8);
    const int tbp = int(tex0 & 0x3FFF);
    if (c <= tbp && tbp < d) tex0 = (tex0 & ~uint64_t{0x3FFF}) | uint64_t(wrap14(tbp + a));
    const int cbp = int(tex0 >> 37 & 0x3FFF);
    if (e >= 0 && cbp >= e && (f < 0 || cbp < f))
      tex0 = (tex0 & ~(uint64_t{0x3FFF} << 37)) | uint64_t(wrap14(cbp + b)) << 37;
    std::memcpy(s, &tex0, 8);
  }
}

// Returns 1 only when objects were copied. Selecting a scene with copy 0 makes it current, so
// asking for the same scene again with copy 1 returns 0 and copies nothing.
int SPRMNG_SetSceneNo(SprMngSt* m, int scene, int copy) {
  if (scene < 0 || scene >= scene_count(m) || scene == m->scene) return 0;
  m->scene = scene;
  if (!copy) return 0;
  const uint8_t* r = payload(m, SPRMNG_SCN) + scene * SPRMNG_SCENE_BYTES;
  const int n = i32_at(r), first = i32_at(r + 4);
  // The instances hold sixteen objects.
  const int kept = n < SPRMNG_INSTANCES ? n : SPRMNG_INSTANCES;
  if (n > SPRMNG_INSTANCES) plat_log("stat: cockpit scene %d has %d objects; the first %d are kept", scene, n, kept);
  for (int i = 0; i < kept; ++i) copy_object(m, i, first + i);
  m->instCount = int16_t(kept);
  return 1;
}

// Replaces one instance with object o of scene s, leaving the current scene and instCount alone;
// an instance at or past instCount is therefore still not drawn.
void SPRMNG_CopyObject(SprMngSt* m, int k, int s, int o) {
  if (s < 0 || s >= scene_count(m) || k < 0 || k >= SPRMNG_INSTANCES) return;
  const uint8_t* r = payload(m, SPRMNG_SCN) + s * SPRMNG_SCENE_BYTES;
  if (o < 0 || o >= i32_at(r)) return;
  copy_object(m, k, i32_at(r + 4) + o);
}

void SPRMNG_SetMasterColor(SprMngSt* m, const int32_t* colour) {
  if (colour) std::memcpy(m->master, colour, sizeof m->master);
}

StModel* CKPT_Create(CkptMngSt* c, StModel* model) {
  c->model = model;
  c->screenTex0 = 0x00000005E0213B40ull;
  c->linear = 1;
  c->blend = 0;
  c->screenOff = 0;
  c->design = 0;
  c->scene = 0;
  c->screenDistance = 36.5f;
  const float pos[4] = {0.0f, 1750.0f, 8700.0f, 0.0f};
  std::memcpy(c->pos, pos, sizeof pos);
  std::memset(c->rot, 0, sizeof c->rot);
  for (float& s : c->scale) s = 1.0f;
  // Default until change_cockpit_screen_color overwrites all four components, alpha included.
  const int32_t prim[4] = {255, 255, 255, 90};
  std::memcpy(c->primColor, prim, sizeof prim);
  // Object records carry no scale of their own; only the model's is reset.
  if (model)
    for (float& s : model->scale) s = 1.0f;
  return model;
}

StModel* init_cockpit(int slot, int alternative) {
  const int file = alternative ? 75 : 74;
  // Cleared first and set again only on success, so after a failure load_cockpit_tmx does nothing.
  cockpit_tmx = nullptr;
  s_fileEnd = nullptr;
  auto* buffer = static_cast<uint8_t*>(Memm_Alloc(1, COCKPIT_FILE_BYTES, 16));
  auto* model = static_cast<StModel*>(Memm_Alloc(1, int(sizeof(StModel)), 16));
  if (!buffer || !model) {
    plat_log("stat: no memory for the cockpit");
    return nullptr;
  }
  if (!NL_ReadFit(file, buffer, COCKPIT_FILE_BYTES, 0, "the cockpit buffer", 0)) return nullptr;
  int64_t size = File_GetRealSize(file);
  // The buffer holds no more than this, so a larger reported size must not widen the bounds used
  // below.
  if (size > COCKPIT_FILE_BYTES) size = COCKPIT_FILE_BYTES;
  uint32_t offset[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const int at = 16 * (i + 1);
    // The offsets at bytes 16, 32 and 48 lead to the layout, the textures and the model. A header
    // too short for one yields the largest unsigned value, which the next test refuses like any
    // other offset past the end.
    offset[i] = at + 4 <= size ? uint32_t(i32_at(buffer + at)) : 0xFFFFFFFFu;
    if (offset[i] >= size) {
      plat_log("stat: cockpit file %d: offset %u at %d lies outside its %lld bytes", file, offset[i], at,
               static_cast<long long>(size));
      return nullptr;
    }
  }
  const uint8_t* end = buffer + size;
  if (!SPRMNG_Init(&sprmng, buffer + offset[0], uint32_t(end - (buffer + offset[0])))) return nullptr;
  // Must follow SPRMNG_Init, which finds the sprite records. The slot steps of 1024 and 32 have to
  // match those in load_cockpit_tmx.
  SPRMNG_OffsetTEX(&sprmng, slot * 1024, slot * 32, 5376, 6400, 15680, 15712);
  std::memset(static_cast<void*>(model), 0, sizeof(StModel));
  if (!DF_ReadTP2Pointer(buffer + offset[2], model, 0, end)) {
    plat_log("stat: cockpit file %d: the interior model is refused", file);
    return nullptr;
  }
  cockpit_tmx = buffer + offset[1];
  s_fileEnd = end;
  return CKPT_Create(&ckpt_mng, model);
}

// Pass the slot given to init_cockpit, or the sprites would look for their textures at addresses
// the upload did not use.
void load_cockpit_tmx(int slot) {
  if (cockpit_tmx) DF_ReadTMXPointer_TSS(cockpit_tmx, 1, slot * 1024, slot * 32, s_fileEnd);
}

int32_t* InitCkpt_GetScreenColor(int32_t* out, int i) {
  std::memcpy(out, screen_color__S__src_stat_initckpt[colour_index(i)], 16);
  return out;
}

int32_t* InitCkpt_GetPanelColor(int32_t* out, int i) {
  std::memcpy(out, panel_color__S__src_stat_initckpt[colour_index(i)], 16);
  return out;
}

// The screen colour tints only sprites whose part takes the master colour; the interior model gets
// its own table through primColor. An option outside 0-7 uses entry 0.
void change_cockpit_screen_color(int i) {
  SPRMNG_SetMasterColor(&sprmng, screen_color__S__src_stat_initckpt[colour_index(i)]);
  std::memcpy(ckpt_mng.primColor, panel_mcolor__S__src_stat_initckpt[colour_index(i)], 16);
}

void SPRMNG_Draw(SprMngSt* m) {
  yrbo_rq_tag(1, 0, 5, 6, 6, 7);
  GS_NewList();
  // Makes the GS drop cached texels, so newly uploaded textures are read.
  GS_SetTEXFLUSH();
  GS_SetTEST_1(0, 0, 0, 0, 0, 0, 1, 1);
  GS_SetCLAMP_1(1, 1, 0, 0, 0, 0);
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  GS_FlushList();
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  if (!m->inst || !m->payload[SPRMNG_PRT] || !m->payload[SPRMNG_SPR]) return;
  const int n = m->instCount < SPRMNG_INSTANCES ? m->instCount : SPRMNG_INSTANCES;
  for (int i = 0; i < n; ++i) {
    const SprMngInstSt& in = m->inst.get()[i];
    // The part index and sprite range are tested again here; an instance that fails is skipped and
    // the rest are still drawn.
    if (!inside(m, SPRMNG_PRT, in.part, 1, SPRMNG_PART_BYTES)) continue;
    const uint8_t* part = payload(m, SPRMNG_PRT) + in.part * SPRMNG_PART_BYTES;
    const int count = i32_at(part), first = i32_at(part + 4);
    // Bit 0 of the part's third word swaps in the master red, green and blue, but alpha still
    // comes from the instance. Master 10, 20, 30, 128 with instance alpha 64 draws as 10, 20, 30,
    // 64.
    const bool master = i32_at(part + 8) & 1;
    if (count <= 0 || !inside(m, SPRMNG_SPR, first, count, SPRMNG_SPRITE_BYTES)) continue;
    const int32_t colour[4] = {master ? m->master[0] : in.color[0], master ? m->master[1] : in.color[1],
                               master ? m->master[2] : in.color[2], in.color[3]};
    for (int k = 0; k < count; ++k) {
      const uint8_t* spr = payload(m, SPRMNG_SPR) + (first + k) * SPRMNG_SPRITE_BYTES;
      uint64_t tex0;
      std::memcpy(&tex0, spr, 8);
      const int u = i16_at(spr + 16), v = i16_at(spr + 18), w = i16_at(spr + 20), h = i16_at(spr + 22);
      // The sprite's offset is added to the instance position, and w and h serve both screen and
      // texture, so texels map one to one. With in.x 100, offset 8, u 16 and w 64, x runs 108 to
      // 172 and u runs 16 to 80.
      const int x = in.x + i16_at(spr + 24), y = in.y + i16_at(spr + 26);
      yrbo_rq_tag(1, 0, 5, 6, 6, 7);
      GS_NewList();
      GS_SetTEX0_1(uint32_t(tex0), uint32_t(tex0 >> 32));
      set_rgba(colour);
      GS_SetBlendMode(spr[32]);
      GS_DrawSpriteD(x, y, x + w, y + h, float(u), float(v), float(u + w), float(v + h), spr[33] & 3);
      GS_FlushList();
      yrbo_rq_tag(2, 0, 0, 0, 0, 0);
    }
  }
}

void InitCkpt_Reset() {
  std::memset(&sprmng, 0, sizeof sprmng);
  // The 0 left by memset would name scene 0 and make a later request for it look like a repeat.
  sprmng.scene = -1;
  std::memset(&ckpt_mng, 0, sizeof ckpt_mng);
  cockpit_tmx = nullptr;
  s_fileEnd = nullptr;
}
