// The opponent mech reader: loads an arena assembly record into the displayed menu mech, reads
// the ranker's emblem, and puts the player's own mech and emblems back when it is cleaned up.
#include <cstring>
#include <initializer_list>

#include "runtime/log/log.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/main/sortie.h"
#include "src/menu/emb.h"
#include "src/menu/marena.h"
#include "src/menu/menu.h"
#include "src/menu/mgarage.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpart.h"
#include "src/menu/mranking.h"
#include "src/menu/mtex.h"

namespace {

constexpr int k_emblem_fade_in = 6;
constexpr int k_emblem_fade_out = 7;
constexpr float k_drift = -0.3f;
constexpr float k_rise = 4.5f;  // 15 frames of the drift: the mech comes to rest at its place
constexpr int k_show_frames = 15, k_hide_frames = 5;

// Equip slot -> part kind, and the part indexes each slot fills (-1 none).
const int8_t k_slot_kind[M_RK_EQUIPS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 11, 12};
const int8_t k_slot_index[M_RK_EQUIPS][2] = {
    {M_RK_HEAD, -1},      {M_RK_CORE, -1},      {M_RK_ARMS, -1},       {M_RK_LEGS, -1},
    {M_RK_BOOSTER, -1},   {M_RK_FCS, -1},       {M_RK_GENERATOR, -1},  {M_RK_RADIATOR, -1},
    {M_RK_INSIDE, M_RK_INSIDE2}, {M_RK_EXTENSION, M_RK_EXTENSION2}, {M_RK_RBACK, -1}, {M_RK_LBACK, -1},
    {M_RK_RWEAPON, -1},   {M_RK_LWEAPON, -1},   {M_RK_RSPARE, -1},     {M_RK_LSPARE, -1},
};
constexpr int k_asm_colour = 32;
const int k_camo_rows[4] = {0, 1, 2, 4};

stMenuRK* displayed() { return M_RKTable[0] ? M_RKTable[0].get() : nullptr; }
stMRankingRead* R(stMobj* read) { return read->as<stMRankingRead>(); }
stMRankingEmblem* E(stMobj* e) { return e->as<stMRankingEmblem>(); }
uint8_t* work_image() { return EmblemTM2[1]; }

bool file_busy() { return File_IsAsyncBusy() != 0; }

// The ranker number the menu mech takes its connection data by (1-30), 0 for anything else.
uint8_t ranker_byte(int index) { return index >= MRANKING_FIRST_RECORD ? uint8_t(index + 113) : 0; }

void play_nothing(stMobj*) {}

void emblem_play(stMobj* e) {
  stMRankingEmblem& em = *E(e);
  switch (em.state) {
    case 1:
      if (++em.count >= k_emblem_fade_in) em.state = 0, em.count = 0;
      break;
    case 0:
      if (!em.active) {
        if (em.sprite) DF_MOBJ_SetFadeOut(em.sprite);
        em.state = 2;
        em.count = 0;
      }
      break;
    default:
      if (++em.count < k_emblem_fade_out) break;
      if (em.active) {
        em.state = 0;
        break;
      }
      if (em.texture >= 0) MenuTex_UnRegisterSingleTex(em.texture);
      em.texture = -1;
      if (em.sprite) MobjRequestDelete(em.sprite);
      em.sprite = nullptr;
      MobjRequestDelete(e);
      e->play = nullptr;
      break;
  }
}

// The emblem child fades out and deletes itself; the reading child forgets it.
void detach_emblem(stMRankingRead& r) {
  if (r.emblem) E(r.emblem)->active = 0;
  r.emblem = nullptr;
}

void emblem_fade(stMobj* e, bool in) {
  if (!e || !E(e)->sprite) return;
  stMobj* s = E(e)->sprite;
  if (in) {
    DF_MOBJ_SetDrawEnable(s, 1);
    DF_MOBJ_SetFadeIn(s);
  } else {
    DF_MOBJ_SetFadeOut(s);
  }
}

stMRankingMng* mng_of(stMRankingRead& r) { return r.owner ? r.owner->as<stMRankingMng>() : nullptr; }

// A buffer dressed from the saved mech is marked as a copy, so its own reset leaves the connection
// block alone; a block its read took for another mech (a ranker's or another frame's) is the
// reader's to give back. The saved mech's block stays: it goes back to the displayed mech.
void reset_buffer(stMRankingRead& r, stMenuRK* b) {
  if (!b) return;
  const stMRankingMng* m = mng_of(r);
  const uint32_t kept = m && m->savedMech ? m->savedMech->connData.addr : 0;
  if ((b->flags & M_RK_COPY) && b->connData && b->connData.addr != kept) DF_MMM_Free(0, b->connData);
  if (b->flags & M_RK_COPY) b->connData = nullptr;
  DF_M_RK_Reset(b);
}

// The ranker's emblem into player 0's image, shown beside the mech.
void show_emblem(stMobj* read) {
  stMRankingRead& r = *R(read);
  std::memcpy(EmblemTM2[0], work_image(), EMBLEM_IMAGE_BYTES);
  if (!r.emblem) {
    stMobj* e = DF_MOBJ_GetNewObject(read);
    if (!e) return;  // the mech shows the emblem on its own
    e->play = emblem_play;
    E(e)->texture = -1;
    r.emblem = e;
  }
  stMRankingEmblem& em = *E(r.emblem);
  if (em.texture >= 0) MenuTex_UnRegisterSingleTex(em.texture);
  em.texture = MenuTex_RegisterSingleTex(EmblemTM2[0], EMBLEM_IMAGE_BYTES);
  if (em.sprite) MobjRequestDelete(em.sprite);
  const stMenuRect rect{518, 292, 96, 96};
  const stMenuRect uv{0, 0, 128, 128};
  const uint32_t colour = 0x80808080;
  em.sprite = em.texture >= 0 ? DF_MOBJ_QVNewSprite(r.emblem, em.texture, &rect, &uv, &colour, 0, 0, 0, 0) : nullptr;
  em.active = 1;
  em.state = 1;
  em.count = 0;
  if (em.sprite) DF_MOBJ_SetDrawEnable(em.sprite, 0);
  const stMRankingMng* m = mng_of(r);
  if (!m || !m->emblemHidden) emblem_fade(r.emblem, true);
}

void zero_emblem(int file, const char* why) {
  std::memset(work_image(), 0, EMBLEM_IMAGE_BYTES);
  plat_log("mranking: emblem file %d %s, the emblem is left blank", file, why);
}

// Steps 1-3: the emblem of the current record into the work image, or its read started.
void emblem_load(stMobj* read) {
  stMRankingRead& r = *R(read);
  if (file_busy()) return;
  const int index = r.current;
  r.emblemPending = 0;
  if (index < 0) {
    const stMRankingMng* m = mng_of(r);
    if (m && m->savedEmblem[0]) std::memcpy(work_image(), m->savedEmblem[0].get(), EMBLEM_IMAGE_BYTES);
  } else if (index < MRANKING_FIRST_RECORD) {
    std::memset(work_image(), 0, EMBLEM_IMAGE_BYTES);
  } else {
    const int file = index + MRANKING_EMBLEM_FILE;
    // Read into the reader's own buffer: a file of any length stays inside it, and the images of
    // the other players behind the work image are never written.
    if (File_ReadFit(file, r.emblemFile, MRANKING_EMBLEM_READ, 0)) r.emblemPending = 1;
    else zero_emblem(file, "cannot be read");
  }
  r.step = MRK_STEP_EMBLEM_WAIT;
}

}  // namespace

const uint8_t g_aVsRankerTable[MRANKING_VERSUS_RANKERS] = {5, 9, 14, 17, 18, 23, 24, 26, 28, 30};

// ---- step functions ----

void __MRankingMng_ReadCancel(stMobj* read) {
  stMRankingRead& r = *R(read);
  if (file_busy() || Cdvd_CdSync() == 1) return;
  if (r.releaseDisc) MenuMng.modelReadBusy = 0;
  r.releaseDisc = 0;
  r.current = r.request;
  mrm_conn_override() = ranker_byte(r.current);
  r.step = MRK_STEP_LIST_BY_ID;
}

void __MRankingMng_PartslistReadByID(stMobj* read) { emblem_load(read); }
void __MRankingMng_PartslistReadWait(stMobj* read) { emblem_load(read); }
void __MRankingMng_EmblemRead(stMobj* read) { emblem_load(read); }

void __MRankingMng_EmblemReadWait(stMobj* read) {
  stMRankingRead& r = *R(read);
  if (file_busy()) return;
  if (r.emblemPending) {
    r.emblemPending = 0;
    const int file = r.current + MRANKING_EMBLEM_FILE;
    const int size = File_GetRealSize(file);
    if (!File_GetResult() || size < EMBLEM_IMAGE_BYTES) zero_emblem(file, "holds no whole emblem image");
    else std::memcpy(work_image(), r.emblemFile.get(), EMBLEM_IMAGE_BYTES);
  }
  r.step = MRK_STEP_PARTS;
  __MRankingMng_PartsRead(read);
}

void __MRankingMng_PartsRead(stMobj* read) {
  stMRankingRead& r = *R(read);
  __MRankingMng_MakeRKData(read, r.current);
  stMenuRK* b = r.build;
  b->flags &= uint8_t(~(M_RK_POSE_SET | M_RK_CONN_CURRENT));  // the new parts take new models
  DF_M_RK_PartsRead(b);
  DF_M_RK_SetData(b);
  DF_M_RK_SetFadeOut(displayed(), k_hide_frames, 0.0f);
  r.step = MRK_STEP_PARTS_WAIT;
  __MRankingMng_PartsReadWait(read);
}

void __MRankingMng_PartsReadWait(stMobj* read) {
  stMRankingRead& r = *R(read);
  stMenuRK* b = r.build;
  if (b->stepFn) {
    b->stepFn.get()(b);
    return;
  }
  r.step = MRK_STEP_LIST;
  reset_buffer(r, r.shown);
  stMenuRK* d = displayed();
  if (d) {
    std::memcpy(d, b, sizeof *d);
    d->colorp = &d->color;
    d->pos[2] += k_rise;
    DF_M_RK_SetFadeIn(d, k_show_frames, k_drift);
  }
  r.build = r.shown;
  r.shown = b;
  std::memset(r.build.get(), 0, sizeof(stMenuRK));
  if (uint32_t(r.current) < uint32_t(MRANKING_FIRST_RECORD)) std::memcpy(EmblemTM2[0], work_image(), EMBLEM_IMAGE_BYTES);
  else show_emblem(read);
}

void __MRankingMng_PartslistRead(stMobj* read) {
  if (file_busy()) return;
  R(read)->step = MRK_STEP_IDLE;
}

void __MRankingMng_ReadWait(stMobj*) {}

MRankingReadFn* const s_mrk_read_funcs[MRK_READ_STEPS] = {
    __MRankingMng_ReadCancel,      __MRankingMng_PartslistReadByID, __MRankingMng_PartslistReadWait,
    __MRankingMng_EmblemRead,      __MRankingMng_EmblemReadWait,    __MRankingMng_PartsRead,
    __MRankingMng_PartsReadWait,   __MRankingMng_PartslistRead,     __MRankingMng_ReadWait,
};

void __MRankingMng_ReadPlay(stMobj* read) {
  stMRankingRead& r = *R(read);
  if (r.request != r.current) {
    stMenuRK* b = r.build;
    // A mech stopped while its connection file is on the way holds the menu's model-read flag,
    // which only its own read would clear: the cancel gives it back once the disc is quiet.
    const bool holdsDisc = (b->flags & M_RK_READING) && b->readStep == 1 && !(b->flags & M_RK_CONN_CURRENT) &&
                           MenuMng.modelReadBusy;
    mrm_conn_override() = ranker_byte(r.request);
    b->flags &= uint8_t(~M_RK_CONN_CURRENT);
    if (r.step != MRK_STEP_CANCEL) {
      DF_M_RK_SetFadeOut(displayed(), k_hide_frames, k_drift);
      if (holdsDisc) r.releaseDisc = 1;
      if (b->flags & M_RK_READING) reset_buffer(r, b);
      detach_emblem(r);
      r.step = MRK_STEP_CANCEL;
    }
  }
  if (r.step < MRK_READ_STEPS) s_mrk_read_funcs[r.step](read);
}

void __MRankingMng_MakeRKData(stMobj* read, int index) {
  stMRankingRead& r = *R(read);
  const stMRankingMng* m = mng_of(r);
  stMenuRK* b = r.build;
  if (!m || !b) return;
  // A build that finished but was cancelled before it was shown still holds its models and block.
  reset_buffer(r, b);
  DF_M_RK_Copy(b, m->savedMech);
  const uint8_t* src = nullptr;
  if (index < 0) {
    DF_M_RK_MissionTransStart();
    src = reinterpret_cast<const uint8_t*>(&g_nextstage.assembly[0]);
  } else if (m->asmData) {
    src = m->asmData.get() + size_t(index) * ARENA_ASEM_BYTES;
  }
  if (!src) return;
  for (int s = 0; s < M_RK_EQUIPS; ++s) {
    int16_t id;
    std::memcpy(&id, src + 2 * s, 2);
    const int16_t no = int16_t(DF_MPART_TrueID2Index(k_slot_kind[s], id));
    for (int8_t i : k_slot_index[s])
      if (i >= 0) b->partNo[i] = no;
  }
  PARTS_COLOR_ST parts;
  std::memcpy(&parts, src + k_asm_colour, sizeof parts);
  MENU_RK_COLOR_ST colour;
  std::memset(&colour, 0, sizeof colour);
  DF_M_RK_PARTS_COLOR_STtoMENU_RK_COLOR_ST(&colour, &parts);
  DF_M_RK_UpdateWepColor(b, &colour, 1);
  DF_M_RK_UpdateClut(b, &colour, 1);
  for (int k = 0; k < 4; ++k) b->camo[k] = parts.row[k_camo_rows[k]][15];
}

// ---- the reader ----

stMRankingMng* MRankingMng_Work(stMobj* reader) { return reader ? reader->as<stMRankingMng>() : nullptr; }

stMRankingRead* MRankingMng_ReadWork(stMobj* reader) {
  stMRankingMng* m = MRankingMng_Work(reader);
  return m && m->read ? R(m->read) : nullptr;
}

namespace {

void free_block(gptr<uint8_t>& p) {
  if (p) DF_MMM_Free(0, p);
  p = nullptr;
}
template <class T>
void free_block(gptr<T>& p) {
  if (p) DF_MMM_Free(0, p.get());
  p = nullptr;
}

// Frees what the reader holds; the objects are marked for deletion.
void release(stMobj* reader) {
  stMRankingMng& m = *MRankingMng_Work(reader);
  if (m.read) {
    stMRankingRead& r = *R(m.read);
    for (gptr<stMenuRK>* b : {&r.build, &r.shown})
      if (*b) {
        reset_buffer(r, *b);
        free_block(*b);
      }
    free_block(r.emblemFile);
    detach_emblem(r);
    MobjRequestDelete(m.read);
    m.read->play = nullptr;
    m.read = nullptr;
  }
  free_block(m.savedMech);
  free_block(m.savedEmblem[0]);
  free_block(m.savedEmblem[1]);
}

}  // namespace

stMobj* MRankingMng_NewSystem(stMobj* parent, int kind, const uint8_t* assemblyData) {
  stMenuRK* d = displayed();
  stMobj* reader = d ? DF_MOBJ_GetNewObject(parent) : nullptr;
  if (!reader) {
    plat_log("mranking: no object for the opponent reader");
    return nullptr;
  }
  reader->play = play_nothing;
  stMRankingMng& m = *MRankingMng_Work(reader);
  m.kind = kind;
  m.asmData = assemblyData;
  DF_MMD_SetGeneralMMD();
  m.savedMech = static_cast<stMenuRK*>(DF_MMM_Alloc(0, sizeof(stMenuRK)));
  for (auto& e : m.savedEmblem) e = static_cast<uint8_t*>(DF_MMM_Alloc(0, EMBLEM_IMAGE_BYTES));
  stMobj* read = DF_MOBJ_GetNewObject(reader);
  if (read) {
    m.read = read;
    stMRankingRead& r = *R(read);
    r.owner = reader;
    r.build = static_cast<stMenuRK*>(DF_MMM_Alloc(0, sizeof(stMenuRK)));
    r.shown = static_cast<stMenuRK*>(DF_MMM_Alloc(0, sizeof(stMenuRK)));
    r.emblemFile = static_cast<uint8_t*>(DF_MMM_Alloc(0, MRANKING_EMBLEM_READ));
    // Cleared at once: a failed set-up resets them on the way out.
    for (stMenuRK* b : {r.build.get(), r.shown.get()})
      if (b) std::memset(b, 0, sizeof *b);
  }
  stMRankingRead* r = read ? R(read) : nullptr;
  if (!m.savedMech || !m.savedEmblem[0] || !m.savedEmblem[1] || !r || !r->build || !r->shown || !r->emblemFile) {
    plat_log("mranking: no memory for the opponent reader");
    release(reader);
    DF_MMD_ReleaseGeneralMMD();
    MobjRequestDelete(reader);
    reader->play = nullptr;
    return nullptr;
  }
  std::memcpy(m.savedMech.get(), d, sizeof *d);
  std::memcpy(m.savedEmblem[0].get(), EmblemTM2[0], EMBLEM_IMAGE_BYTES);
  std::memcpy(m.savedEmblem[1].get(), EmblemTM2[1], EMBLEM_IMAGE_BYTES);
  r->request = r->current = MRANKING_OWN_MECH;
  r->step = MRK_STEP_LIST_BY_ID;
  read->play = __MRankingMng_ReadPlay;
  DF_MGARAGE_SetMissionRk(0);
  return reader;
}

void MRankingMng_SetNextReadID(stMobj* reader, int index) {
  if (stMRankingRead* r = MRankingMng_ReadWork(reader)) r->request = index;
}

int MRankingMng_IsFinishReading(stMobj* reader) {
  stMRankingMng* m = MRankingMng_Work(reader);
  if (!m) return 1;
  if (file_busy() || MenuMng.modelReadBusy) m->idle = 0;
  else if (m->idle < 255) ++m->idle;
  return m->idle > MRK_IDLE_CALLS;
}

void MRankingMng_SetShow(stMobj* reader, int on) {
  stMRankingMng* m = MRankingMng_Work(reader);
  if (!m) return;
  stMRankingRead* r = MRankingMng_ReadWork(reader);
  if (on) {
    DF_M_RK_SetFadeIn(displayed(), k_show_frames, 0.0f);
    if (r && !m->emblemHidden) emblem_fade(r->emblem, true);
  } else {
    DF_M_RK_SetFadeOut(displayed(), k_hide_frames, 0.0f);
    if (r) emblem_fade(r->emblem, false);
  }
}

void MRankingMng_ChangeEmblemMode(stMobj* reader, int mode) {
  stMRankingMng* m = MRankingMng_Work(reader);
  if (!m) return;
  m->emblemHidden = mode < 0 ? !m->emblemHidden : mode != 0;
  if (stMRankingRead* r = MRankingMng_ReadWork(reader)) emblem_fade(r->emblem, !m->emblemHidden);
}

void MRankingMng_Cleanup(stMobj* reader) {
  stMRankingMng* m = MRankingMng_Work(reader);
  if (!m) return;
  mrm_conn_override() = 0;
  stMenuRK* d = displayed();
  if (d && m->savedMech) {
    std::memcpy(d, m->savedMech.get(), sizeof *d);
    DF_M_RK_UpdateClut(d, nullptr, 0);
  }
  if (m->savedEmblem[0]) std::memcpy(EmblemTM2[0], m->savedEmblem[0].get(), EMBLEM_IMAGE_BYTES);
  if (m->savedEmblem[1]) std::memcpy(EmblemTM2[1], m->savedEmblem[1].get(), EMBLEM_IMAGE_BYTES);
  release(reader);
  DF_MMD_ReleaseGeneralMMD();
  reader->state = MOBJ_FINISHED;
}
