/*
 * Runs the stage's scripted events: waits for an entered event's conditions, plays its timeline,
 * and hands the jobs due on each frame to a handler chosen by job family. EVMNG_Init comes first:
 * it takes the data sections, allocates the slots and job records, and fills the model ids that
 * the terms look up. DF_EVMNG_Proc then steps the slots, runs the job records, and moves paths and
 * polygons, in that order. Slots point straight into the section data, which must outlive them.
 * The other calls start, stop, hold or query events, keep shared work values and fill in mission
 * results.
 */
#include "src/event/evmng.h"

#include <cstdint>
#include <cstring>

#include "runtime/log/log.h"
#include "src/com/com.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"

// The terms and job families this build does not carry: each ends the program when reached.
extern "C" {
[[noreturn]] void EventTerm_IsMissionEnd();
[[noreturn]] void EventTerm_ExecFrame();
[[noreturn]] void EventTerm_EnemyDestNum();
[[noreturn]] void EventTerm_EnemyGrmDestNum();
[[noreturn]] void EventTerm_EnemyGrmRemainNum();
[[noreturn]] void EventTerm_RefEvwkData();
[[noreturn]] void EventTerm_ModelDestNum();
[[noreturn]] void EventTerm_CmpVsTimer();
[[noreturn]] void EventTerm_CmpEvwkData();
[[noreturn]] void EventTerm_IsInRegion();
[[noreturn]] void EventTerm_IsRegionInSight();
[[noreturn]] void EventTerm_FromDamage();
[[noreturn]] void EventTerm_Distance();
[[noreturn]] void EventTerm_RkParam();
[[noreturn]] void EventTerm_MultiArea();
[[noreturn]] void EventTerm_DoorState();
[[noreturn]] void SCRCAM_CallScript();
[[noreturn]] void SCRMODEL_CallScript();
[[noreturn]] void SCRSFX_CallScript();
[[noreturn]] void SCRGIMK_CallScript();
[[noreturn]] void SCROTHER_CallScript();
}

gptr<EvmngSlotSt> s_pEvmng;
gptr<__scr_fifo_st> s_pEventScr;
uint16_t s_EventID[256];
int32_t Evwk[EVMNG_WORK];
int32_t Evfwk[EVMNG_WORK];
int32_t s_EventSndBuf[EVMNG_WORK];

namespace {
uint8_t* s_pCmd;
uint8_t* s_pPgv;
uint8_t* s_pPgc;
int32_t s_cmdSize, s_pgvSize;

// Warnings about damaged event data, one line per kind and stage.
enum Warn : uint32_t {
  W_EVWK = 1, W_EVFWK = 2, W_SNDBUF = 4, W_EVENTID = 8, W_FAMILY = 16, W_WALK = 32, W_ARGS = 64, W_NORECORD = 128,
};
uint32_t s_warned;
bool warn(Warn w) {
  if (s_warned & w) return false;
  s_warned |= w;
  return true;
}

using TermFunc = void(uint8_t* area, int* flag);
// Wraps a parameterless function in the term signature, so that the table can hold one pointer
// type.
template <void (*F)()>
void unported_term(uint8_t*, int*) {
  F();
}
struct Term {
  int control;  // offset of the control word in the header
  bool second;  // the term takes the second area (0x50)
  TermFunc* func;
};
// Bit 0 of the control word at each offset switches the term on. `second` must agree with the
// offset, because a term finds its own data relative to the start of the area it is given.
const Term kTerms[19] = {
    {0x14, false, unported_term<EventTerm_IsMissionEnd>},
    {0x18, false, unported_term<EventTerm_ExecFrame>},
    {0x20, false, unported_term<EventTerm_EnemyDestNum>},
    {0x24, false, EventTerm_EnemyRemainNum},
    {0x28, false, unported_term<EventTerm_EnemyGrmDestNum>},
    {0x2C, false, unported_term<EventTerm_EnemyGrmRemainNum>},
    {0x30, false, unported_term<EventTerm_RefEvwkData>},
    {0x38, false, unported_term<EventTerm_ModelDestNum>},
    {0x3C, false, unported_term<EventTerm_CmpVsTimer>},
    {0x44, false, unported_term<EventTerm_CmpEvwkData>},
    {0x50, true, EventTerm_ModelApRate},
    {0x54, true, unported_term<EventTerm_IsInRegion>},
    {0x58, true, unported_term<EventTerm_IsRegionInSight>},
    {0x5C, true, unported_term<EventTerm_FromDamage>},
    {0x60, true, EventTerm_TouchDown},
    {0x64, true, unported_term<EventTerm_Distance>},
    {0x6C, true, unported_term<EventTerm_RkParam>},
    {0x74, true, unported_term<EventTerm_MultiArea>},
    {0x78, true, unported_term<EventTerm_DoorState>},
};

template <void (*F)()>
void unported_family(int, __scr_fifo_st*) {
  F();
}
// Indexed from 0, while job records and EVMNG_CallScript number the families from 1. The order is
// fixed by the event data, and issue_jobs relies on SCRCMD_CallScript being the tenth.
ScrFamilyFunc* const s_pJobExecFunc[EV_FAMILIES] = {
    SCRSYS_CallScript,   unported_family<SCRCAM_CallScript>,   SCRRK_CallScript,
    unported_family<SCRMODEL_CallScript>, SCRCHARA_CallScript, SCRSND_CallScript,
    SCRMSG_CallScript,   unported_family<SCRSFX_CallScript>,   unported_family<SCRGIMK_CallScript>,
    SCRCMD_CallScript,   unported_family<SCROTHER_CallScript>,
};

uint32_t u32_at(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t u16_at(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Event n of a section, or null. The walk never leaves the section: an event whose header or jobs
// run past its end ends the walk, and the events after it do not exist.
uint8_t* find_event(uint8_t* section, int32_t size, int n) {
  // Events vary in size, a header plus as many jobs as it states, so the one wanted is found by
  // walking from the first. Number 255 stands for no event.
  if (!section || n < 0 || n == 255 || size < EV_SECTION_FIRST) return nullptr;
  const int32_t count = int32_t(u32_at(section + EV_SECTION_COUNT));
  if (n >= count) return nullptr;
  int64_t off = EV_SECTION_FIRST;
  for (int k = 0;; ++k) {
    if (off + EV_HEAD_BYTES > size) break;
    const int64_t end = off + EV_HEAD_BYTES + int64_t(EV_JOB_BYTES) * section[off + EV_HEAD_JOBS];
    if (end > size) break;
    if (k == n) return section + off;
    off = end;
  }
  if (warn(W_WALK)) plat_log("evmng: event %d lies past the end of its section of %d bytes", n, size);
  return nullptr;
}

// Frees a slot: number 255 marks it empty. The upper four state bits survive, as they do in
// place().
void reset_slot(EvmngSlotSt& s) {
  s.number = 255;
  s.state &= 0xF0;
  s.trigger = 0;
  s.head = nullptr;
  s.frame = 0;
  s.repeat = 0;
  s.polyg = 0;
}

// place() does not look for duplicates, so one event may sit in several slots; callers of this act
// on the lowest only.
EvmngSlotSt* first_slot(int n) {
  if (!s_pEvmng) return nullptr;
  for (int i = 0; i < EVMNG_SLOTS; ++i)
    if (s_pEvmng[i].number == n) return &s_pEvmng[i];
  return nullptr;
}

// Enters or starts event n of a section: the first slot neither entered nor running, else 63.
int place(uint8_t* section, int32_t size, int n, uint8_t state, uint8_t polyg) {
  // Returns the new slot state on success, or the event number itself when nothing was placed.
  // With all slots busy the last one is overwritten, but only once the event has been found, so a
  // bad number disturbs nothing.
  if (n == 255 || !s_pEvmng) return n;
  EvmngSlotSt* slot = &s_pEvmng[EVMNG_SLOTS - 1];
  for (int i = 0; i < EVMNG_SLOTS; ++i)
    if (!(s_pEvmng[i].state & (EVSLOT_ENTERED | EVSLOT_RUNNING))) {
      slot = &s_pEvmng[i];
      break;
    }
  uint8_t* head = find_event(section, size, n);
  if (!head) return n;
  slot->number = uint8_t(n);
  slot->state = uint8_t((slot->state & 0xF0) | state);
  slot->trigger = 0;
  slot->frame = 0;
  slot->repeat = 0;
  slot->head = head;
  slot->polyg = polyg;
  return slot->state;
}

bool compare(int how, float a, float b) {
  switch (how) {
    case 0: return a <= b;
    case 1: return a >= b;
    case 2: return a == b;
    default: return a != b;
  }
}

// Kind and index of an event model id, false (one line per stage) for an id out of range.
bool event_model(int id, int* kind, int* index) {
  // An id's entry holds the kind in the low 5 bits and the index above them: 99 is index 3 of kind
  // 3.
  if (id < 0 || id > 255) {
    if (warn(W_EVENTID)) plat_log("evmng: event model id %d out of range", id);
    return false;
  }
  *kind = s_EventID[id] & 31;
  *index = s_EventID[id] >> 5;
  return true;
}

// Issues the job records of a running slot's jobs due at its timeline frame.
void issue_jobs(EvmngSlotSt& slot) {
  const uint8_t* head = slot.head;
  const int jobs = head[EV_HEAD_JOBS];
  for (int j = 0; j < jobs; ++j) {
    const uint8_t* job = head + EV_HEAD_BYTES + EV_JOB_BYTES * j;
    // Matched by equality over the whole list, so jobs need not be sorted by frame.
    if (u32_at(job + 4) != slot.frame) continue;
    const int family = job[0], args = job[2];
    if (family >= EV_FAMILIES || args > EV_JOB_ARGS) {
      if (warn(W_ARGS))
        plat_log("evmng: event %d: job %d with family %d and %d arguments skipped", slot.number, j, family, args);
      continue;
    }
    __scr_fifo_st* rec = nullptr;
    for (int r = 0; r < EVMNG_RECORDS; ++r)
      if (s_pEventScr[r].word[0] == 0) {
        rec = &s_pEventScr[r];
        break;
      }
    if (!rec) {
      // The job is lost rather than delayed, because the timeline moves on past its frame.
      if (warn(W_NORECORD)) plat_log("evmng: event %d: all %d job records busy, job dropped", slot.number, EVMNG_RECORDS);
      continue;
    }
    // Clears what an earlier job left, which would show through where this one has fewer
    // arguments.
    std::memset(rec, 0, sizeof *rec);
    // Stored from 1, because a type word of 0 marks a free record.
    rec->word[0] = uint32_t(family + 1);
    rec->word[1] = job[1];
    for (int l = 0; l < args; ++l) {
      // An argument takes two words: a type tag, then its four raw bytes.
      rec->word[SCR_ARG_WORD + 2 * l] = SCR_ARG_FLOAT;
      rec->word[SCR_ARG_WORD + 2 * l + 1] = u32_at(job + 8 + 4 * l);
    }
    // Type 10 runs at once and frees its record, so its effect is in place for later jobs and
    // slots of the same frame. Other types wait for the record pass in DF_EVMNG_Proc.
    if (rec->word[0] == 10) {
      SCRCMD_CallScript(int((rec->word[1] + 1) & 0xFF), rec);
      rec->word[0] = 0;
    }
  }
}

// Advances one slot by a frame. A held slot keeps both its delay count and its timeline frame.
void step_slot(EvmngSlotSt& slot) {
  if (slot.state & EVSLOT_HELD) return;
  const uint8_t* head = slot.head;
  if ((slot.state & EVSLOT_ENTERED) && head) {
    // Starts as met, and the terms can only clear it, so one failing term is enough to fail the
    // set.
    int flag = 1;
    if (!(slot.state & EVSLOT_LATCHED)) {
      uint8_t* area = const_cast<uint8_t*>(head);
      for (const Term& t : kTerms)
        if (u32_at(head + t.control) & 1) t.func(area + (t.second ? EV_HEAD_TERMS2 : EV_HEAD_FLAGS), &flag);
    }
    if (head[EV_HEAD_SENSE] == 0) flag = flag == 0 ? 1 : 0;
    if (flag == 1) {
      slot.state |= EVSLOT_LATCHED;
      // With a delay of 2 and a non-zero sense byte, two calls count up and the third starts the
      // event.
      if (slot.trigger >= u16_at(head + EV_HEAD_DELAY))
        slot.state = uint8_t(((slot.state | EVSLOT_LATCHED) & ~EVSLOT_ENTERED) | EVSLOT_RUNNING);
      else
        ++slot.trigger;
    }
  }
  // Deliberately no `else`: an event started just above issues its frame 0 jobs in the same call.
  if ((slot.state & EVSLOT_RUNNING) && slot.number != 255 && head) {
    issue_jobs(slot);
    // The length is the last frame played: 10 means frames 0 to 10, eleven calls. Repeat values 0
    // and 1 both play the timeline once, 3 plays it three times.
    if (slot.frame == u16_at(head + EV_HEAD_LENGTH)) {
      if (++slot.repeat >= head[EV_HEAD_REPEAT])
        reset_slot(slot);
      else
        slot.frame = 0;
    } else {
      ++slot.frame;
    }
  }
}

// Shared guard for the work and sound arrays; their getters return 0 when it fails.
bool work_index(int i, Warn w, const char* what) {
  if (i >= 0 && i < EVMNG_WORK) return true;
  if (warn(w)) plat_log("evmng: %s index %d out of range", what, i);
  return false;
}
}  // namespace

void EVMNG_Reset() {
  s_pEvmng = nullptr;
  s_pEventScr = nullptr;
  s_pCmd = s_pPgv = s_pPgc = nullptr;
  s_cmdSize = s_pgvSize = 0;
  s_warned = 0;
  std::memset(s_EventID, 0, sizeof s_EventID);
  std::memset(Evwk, 0, sizeof Evwk);
  std::memset(Evfwk, 0, sizeof Evfwk);
  std::memset(s_EventSndBuf, 0, sizeof s_EventSndBuf);
}

void EVMNG_Init() {
  s_pCmd = s_pPgv = s_pPgc = nullptr;
  s_warned = 0;
  s_pCmd = Stage_GetCmdBuf();
  s_pPgv = Stage_GetPgvBuf();
  s_pPgc = Stage_GetPgcBuf();
  // A missing section gets size 0, which makes find_event refuse every number in it.
  s_cmdSize = s_pCmd ? s_CmdSize : 0;
  s_pgvSize = s_pPgv ? s_PgvSize : 0;

  s_pEvmng = static_cast<EvmngSlotSt*>(Memm_Alloc(1, EVMNG_SLOTS * int(sizeof(EvmngSlotSt)), 16));
  if (s_pEvmng) {
    // Needed before reset_slot, which would otherwise keep whatever the allocation held in the
    // upper state bits.
    std::memset(s_pEvmng, 0, EVMNG_SLOTS * sizeof(EvmngSlotSt));
    for (int i = 0; i < EVMNG_SLOTS; ++i) reset_slot(s_pEvmng[i]);
  }
  s_pEventScr = static_cast<__scr_fifo_st*>(Memm_Alloc(1, EVMNG_RECORDS * int(sizeof(__scr_fifo_st)), 16));
  if (s_pEventScr) std::memset(s_pEventScr, 0, EVMNG_RECORDS * sizeof(__scr_fifo_st));
  if (!s_pEvmng || !s_pEventScr) plat_log("evmng: no room for the event slots and job records");

  if (s_pCmd && s_cmdSize >= EV_SECTION_FIRST) {
    const int32_t count = int32_t(u32_at(s_pCmd + EV_SECTION_COUNT));
    int64_t off = EV_SECTION_FIRST;
    for (int k = 0; k < count; ++k) {
      // A header that does not fit yields INT64_MAX, so its job count is not read and the check
      // below ends the walk.
      const int64_t end = off + EV_HEAD_BYTES > s_cmdSize
                              ? INT64_MAX
                              : off + EV_HEAD_BYTES + int64_t(EV_JOB_BYTES) * s_pCmd[off + EV_HEAD_JOBS];
      if (end > s_cmdSize) {
        if (warn(W_WALK)) plat_log("evmng: event %d lies past the end of its section of %d bytes", k, s_cmdSize);
        break;
      }
      // Bit 0 of the flags word enters the event at stage start. The slots must already be reset,
      // since EVMNG_Entry looks for a free one.
      if (k != 255 && (u32_at(s_pCmd + off + EV_HEAD_FLAGS) & 1)) EVMNG_Entry(k);
      off = end;
    }
  }

  std::memset(s_EventID, 0, sizeof s_EventID);
  struct Kind {
    StModel* models;
    int count;
    int kind;
  };
  const Kind kinds[] = {
      {Map, STAGE_ModelNum[MODEL_KIND_MAP], MODEL_KIND_MAP},
      {Obj, STAGE_ModelNum[MODEL_KIND_OBJECT], MODEL_KIND_OBJECT},
      {nullptr, 0, MODEL_KIND_MECH},
      {Dobj, STAGE_ModelNum[MODEL_KIND_DESTRUCTIBLE], MODEL_KIND_DESTRUCTIBLE},
      {Chr, STAGE_ModelNum[MODEL_KIND_CHARACTER], MODEL_KIND_CHARACTER},
  };
  // The order settles a shared id, as later kinds overwrite earlier ones: a mech replaces a map
  // part or object, but gives way to a destructible or character.
  for (const Kind& k : kinds) {
    if (k.kind == MODEL_KIND_MECH) {
      // Mechs take the ids from 1 upwards in slot order, so the mech in slot 2 has id 3.
      for (int i = 0; i < NowPlayerNum && i < 255; ++i) s_EventID[1 + i] = uint16_t(i << 5 | MODEL_KIND_MECH);
      continue;
    }
    for (int i = 0; k.models && i < k.count; ++i) {
      const auto* entry = static_cast<const ArraySt*>(static_cast<void*>(k.models[i].placement));
      // A placement with event id 0 is not registered.
      if (entry && entry->event_id) s_EventID[entry->event_id] = uint16_t(i << 5 | k.kind);
    }
  }

  for (int32_t& v : s_EventSndBuf) v = 81;
  // Cleared along with the paths, because polygon slots hold pointers into the path table.
  EVPOLYG_Init();
  EVMI2_Init();
}

// Without a command section nothing runs here, paths and polygons included. Slots go first so that
// jobs issued in this frame are also run in it.
void DF_EVMNG_Proc() {
  if (!s_pCmd || !s_pEvmng || !s_pEventScr) return;
  for (int i = 0; i < EVMNG_SLOTS; ++i) step_slot(s_pEvmng[i]);
  for (int r = 0; r < EVMNG_RECORDS; ++r) {
    __scr_fifo_st* rec = &s_pEventScr[r];
    const uint32_t type = rec->word[0];
    if (!type) continue;
    if (type > uint32_t(EV_FAMILIES)) {
      if (warn(W_FAMILY)) plat_log("evmng: job record %d of type %u freed", r, type);
      rec->word[0] = 0;
      continue;
    }
    // The record is not freed here: its handler is called again each frame for as long as the type
    // word stays non-zero. The index is raised by one and cut to a byte, so 255 becomes 0.
    s_pJobExecFunc[type - 1](int((rec->word[1] + 1) & 0xFF), rec);
  }
  EVMI2_Proc();
  EVPOLYG_Proc();
}

// Waits for the event's terms, whereas EVMNG_Exec starts the timeline without reading them.
int EVMNG_Entry(int n) { return place(s_pCmd, s_cmdSize, n, EVSLOT_ENTERED, 0); }
int EVMNG_Exec(int n) { return place(s_pCmd, s_cmdSize, n, EVSLOT_RUNNING, 0); }
// Takes its events from the polygon section. The mark of 1 keeps EVMNG_Delete from removing this
// slot when a command event has the same number.
int EVMNG_PolygExec(int n) { return place(s_pPgv, s_pgvSize, n, EVSLOT_RUNNING, 1); }

// Clears each matching slot, whether waiting or running.
void EVMNG_Delete(int n) {
  if (!s_pEvmng) return;
  for (int i = 0; i < EVMNG_SLOTS; ++i)
    if (s_pEvmng[i].number == n && s_pEvmng[i].polyg != 1) reset_slot(s_pEvmng[i]);
}

// Withdraws an event that has not started yet; a running one plays on.
void EVMNG_ReferDelete(int n) {
  EvmngSlotSt* s = first_slot(n);
  if (s && !(s->state & EVSLOT_RUNNING)) reset_slot(*s);
}

// Polygon events go too, but job records already issued are not touched.
void EVMNG_AllDelete() {
  if (s_pEvmng)
    for (int i = 0; i < EVMNG_SLOTS; ++i) reset_slot(s_pEvmng[i]);
  DF_ScrMessage_CancelMessage(0);
}

void EVMNG_Wait(int n, int hold) {
  EvmngSlotSt* s = first_slot(n);
  if (!s) return;
  s->state = uint8_t(hold ? s->state | EVSLOT_HELD : s->state & ~EVSLOT_HELD);
}

// Returns the raw state bit, so test it for non-zero rather than for 1.
int EVMNG_IsEventExec(int n) {
  const EvmngSlotSt* s = first_slot(n);
  return s ? (s->state & EVSLOT_RUNNING) : 0;
}

int EVMNG_IsEventEntry(int n) {
  const EvmngSlotSt* s = first_slot(n);
  return s ? (s->state & EVSLOT_ENTERED) : 0;
}

// The family counts from 1, and the index is passed without the one that is added for job records.
void EVMNG_CallScript(int family, int index, __scr_fifo_st* record) {
  if (family < 1 || family > EV_FAMILIES) {
    if (warn(W_FAMILY)) plat_log("evmng: command family %d out of range", family);
    return;
  }
  s_pJobExecFunc[family - 1](index & 0xFF, record);
}

// Points at the table entry itself, so a write through it changes which model the terms see under
// that id.
uint16_t* EVMNG_GetEventID(int id) {
  if (id >= 0 && id < 256) return &s_EventID[id];
  if (warn(W_EVENTID)) plat_log("evmng: event model id %d out of range", id);
  return nullptr;
}

// Added as unsigned so that overflow wraps instead of being undefined: 2147483647 plus 1 gives
// -2147483648.
void EVMNG_EvwkIncrease(int i, int d) {
  if (work_index(i, W_EVWK, "event work")) Evwk[i] = int32_t(uint32_t(Evwk[i]) + uint32_t(d));
}
void EVMNG_SetEvwkData(int i, int v) {
  if (work_index(i, W_EVWK, "event work")) Evwk[i] = v;
}
int EVMNG_GetEvwkData(int i) { return work_index(i, W_EVWK, "event work") ? Evwk[i] : 0; }

void EVMNG_SetEventSndBuf(int v, signed char i) {
  if (work_index(i, W_SNDBUF, "event sound")) s_EventSndBuf[int(i)] = v;
}
int EVMNG_GetEventSndBuf(signed char i) { return work_index(i, W_SNDBUF, "event sound") ? s_EventSndBuf[int(i)] : 0; }

uint8_t* EVMNG_GetPgcPtr() { return s_pPgc; }

void EVMNG_AllChrOnOff(int on) {
  const int n = Array ? Array[STAGE_ARRAY_CHR] : 0;
  for (int i = 0; i < n; ++i) {
    EnemySt* e = DFene_GetEnemy(i);
    // Dead enemies are left as they are, so switching on does not bring them back into view.
    if (!e || (e->life & ENE_LIFE_DEAD)) continue;
    if (StModel* m = e->model) {
      // Showing clears bits 0 and 2 for enemies with this data flag and bits 0 and 1 for the
      // others; hiding sets bits 0 and 1 for both.
      const uint16_t hide = e->data && (e->data->flags & EDATA_F_FLAG_BYTE2) ? 0x5 : 0x3;
      if (on)
        m->disp_flags = uint16_t(m->disp_flags & ~hide);
      else
        m->disp_flags = uint16_t(m->disp_flags | 0x3);
    }
    const uint8_t bits = ENE_CTRL_SHOW | ENE_CTRL_RUN | ENE_CTRL_THINK;
    e->ctrl = uint8_t(on ? e->ctrl | bits : e->ctrl & ~bits);
  }
}

// A value of 0 or 1 is written to each byte of resultFlag. Kind 4 counts up instead and does not
// store the value.
void EVMNG_SetMissionResultFlag(unsigned char kind, unsigned char value) {
  if (value > 1) return;
  StMissionResult& r = s_sortie.missionResult;
  switch (kind) {
    case 1: case 2: case 3: case 5:
      std::memset(r.resultFlag, value, sizeof r.resultFlag);
      break;
    case 4:
      ++r.resultCount;
      break;
    default:
      break;
  }
}

// The percentage is cut to a whole number, so 7 of 9 gives 77, and a total of 0 or less gives 0
// without dividing. Time is counted at 60 frames a second: 3600 frames are 60 seconds.
void EVMNG_SetMissionResultData(StMissionResult* result) {
  const int32_t total = Info_GetData(INFO_MISSION, 3, 0, 0);
  const int32_t destroyed = int32_t(uint32_t(total) - uint32_t(Info_GetData(INFO_MISSION, 7, 0, 0)));
  result->enemiesDestroyed = destroyed;
  result->destroyedPercent =
      total > 0 ? int32_t(uint8_t(int32_t(float(destroyed) / float(total) * 100.0f))) : 0;
  result->timeSeconds = s_sortie.missionFrame / 60;
  result->changeStage = s_sortie.ctrl.changeStage != 0 ? 1 : 0;
}

// Bits 1 and 2 of the control byte choose the comparison: a byte of 5 gives 2, equality. The count
// is 64-bit so that the sum of two values cannot overflow. An unknown selector counts as
// 0x7FFFFFFF, which is above any 16-bit limit.
void EventTerm_EnemyRemainNum(uint8_t* area, int* flag) {
  const uint8_t* t = area + (0x24 - EV_HEAD_FLAGS);
  int64_t count;
  switch (t[1]) {
    case 0: count = Info_GetData(INFO_MISSION, 6, 0, 0); break;
    case 1: count = Info_GetData(INFO_MISSION, 7, 0, 0); break;
    case 2: count = int64_t(Info_GetData(INFO_MISSION, 6, 0, 0)) + Info_GetData(INFO_MISSION, 7, 0, 0); break;
    default: count = 0x7FFFFFFF; break;
  }
  const int how = (t[0] >> 1) & 3;
  const int64_t v = u16_at(t + 2);
  bool ok;
  switch (how) {
    case 0: ok = count <= v; break;
    case 1: ok = count >= v; break;
    case 2: ok = count == v; break;
    default: ok = count != v; break;
  }
  if (!ok) *flag = 0;
}

// Compares a model's remaining AP, in percent, with the term's limit. Stage models take the
// maximum from their placement record, enemies and mechs from Info_GetData. A negative current
// value fails the term whatever the comparison.
void EventTerm_ModelApRate(uint8_t* area, int* flag) {
  const uint8_t* t = area + (0x50 - EV_HEAD_TERMS2);
  int kind, index;
  if (!event_model(t[1], &kind, &index)) {
    *flag = 0;
    return;
  }
  int64_t cur = 0, max = 0;
  switch (kind) {
    case MODEL_KIND_MAP:
    case MODEL_KIND_OBJECT:
    case MODEL_KIND_DESTRUCTIBLE:
      if (const StModel* m = STAGE_GetModelPointer(kind, index)) {
        cur = m->durability;
        const auto* entry = static_cast<const ArraySt*>(static_cast<void*>(m->placement));
        max = entry ? entry->ap : 0;
      }
      break;
    case MODEL_KIND_CHARACTER:
      cur = Info_GetData(INFO_ENEMY, 1, index, 0);
      max = Info_GetData(INFO_ENEMY, 0, index, 0);
      break;
    case MODEL_KIND_MECH:
      cur = Info_GetData(INFO_RK, 1, index, 0);
      max = Info_GetData(INFO_RK, 0, index, 0);
      break;
    default:
      break;
  }
  if (cur < 0) {
    *flag = 0;
    return;
  }
  // Rounded down, so 30 of 80 is 37. A maximum of 0 counts as 100, which also covers a stage model
  // that was not found.
  int64_t rate = max == 0 ? 100 : cur * 100 / max;
  if (rate < 0) rate = 0;
  if (rate > 100) rate = 100;
  if (!compare((t[0] >> 1) & 3, float(rate), float(t[2]))) *flag = 0;
}

// Only characters and mechs within the slot range can pass; other kinds clear the flag whatever
// the comparison. Characters always count as `touching`.
void EventTerm_TouchDown(uint8_t* area, int* flag) {
  const uint8_t* t = area + (0x60 - EV_HEAD_TERMS2);
  int kind, index;
  if (!event_model(t[1], &kind, &index)) {
    *flag = 0;
    return;
  }
  bool touching;
  if (kind == MODEL_KIND_CHARACTER) {
    touching = true;
  } else if (kind == MODEL_KIND_MECH && index < RK_SLOTS_MAX) {
    const RkPlayerSt& rk = g_rk[index];
    const bool air = rk.air == 1;
    if (air && rk.asmp.leg_type == 4)
      touching = rk.pos[1] + 0.001f <= rk.floor_height || rk.pos[1] - rk.height >= rk.floor_height;
    else
      touching = air && rk.asmp.leg_type != 4;
  } else {
    *flag = 0;
    return;
  }
  // Comparison 2 passes when `touching` is false and 3 when it is true; 0 and 1 leave the flag
  // alone.
  switch ((t[0] >> 1) & 3) {
    case 2:
      if (touching) *flag = 0;
      break;
    case 3:
      if (!touching) *flag = 0;
      break;
    default:
      break;
  }
}
