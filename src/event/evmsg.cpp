/*
 * Feeds stage messages to the message window one at a time, plays the sounds of nearby stage
 * models, and switches computer-piloted mechs and characters on or off. The message and sound
 * pools come from Memm_Alloc in the two Init functions; without its pool, DF_SetScrMessage or a
 * Proc function does nothing. A message goes straight to the window or into a queue ordered by
 * priority, from which DF_ScrMessage_Proc takes the next once the window is idle. DF_EventSnd_Init
 * reads the stage data and models, so these must be in place before it runs.
 */
#include "src/event/evmsg.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/com/com.h"
#include "src/event/event.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/stat/msgwnd.h"

// Inserting and advancing move these pointers, not the records, so a record's place in the pool
// says nothing about its place in the queue.
gptr<ScrMsgEntrySt> ScrMsg[SCRMSG_ENTRIES];
gptr<EventSndSt> EventSnd;
int32_t EventSndNum;
uint8_t EvStageWk[EV_STAGE_WK_BYTES];

namespace {
// Damaged-data warnings, one line per kind and stage.
enum Warn : uint32_t { W_MESSAGE = 1, W_SOUND = 2, W_ECM = 4 };
uint32_t s_warned;
bool warn(Warn w) {
  if (s_warned & w) return false;
  s_warned |= w;
  return true;
}

constexpr int EVSND_VOICE_PARAM = 0x3C0000;
constexpr uint8_t EVSND_LAST_SLOT = 80;
constexpr float EVSND_FAR = 1e10f;

uint8_t* stage_bytes() { return reinterpret_cast<uint8_t*>(Array); }

// The sortie has been given its result: no more stage messages.
bool quitting() { return s_sortie.ctrl.result != 0; }

// The text and voice of stage message m, false (one line per stage) when m leaves the stage's
// message area or its text has no end inside it.
bool message_of(int m, const char** text, int* voice) {
  uint8_t* a = stage_bytes();
  // 64-bit, so that a large m can't overflow the product before the range check. For m = 3 the
  // text starts at 384, and the voice number, behind 64 texts of 128 bytes, at 8192 + 6 = 8198.
  const int64_t at = int64_t(m) * STG_MESSAGE_TEXT;
  const int64_t voiceAt = int64_t(STG_MESSAGE_COUNT) * STG_MESSAGE_TEXT + 2 * int64_t(m);
  if (!a || m < 0 || at >= STG_MESSAGE_BYTES || voiceAt + 2 > STG_MESSAGE_BYTES ||
      !std::memchr(a + STG_MESSAGES + at, 0, size_t(STG_MESSAGE_BYTES - at))) {
    if (warn(W_MESSAGE)) plat_log("event: stage message %d lies outside the stage's messages", m);
    return false;
  }
  *text = reinterpret_cast<const char*>(a + STG_MESSAGES + at);
  uint16_t v;
  std::memcpy(&v, a + STG_MESSAGES + voiceAt, 2);
  *voice = v;
  return true;
}

// When message_of refuses the number the window stays untouched, yet the entry remains marked as
// showing. DF_ScrMessage_Proc drops it on a later call with the window idle.
void show(ScrMsgEntrySt& e) {
  const char* text;
  int voice;
  if (!message_of(e.message, &text, &voice)) return;
  MsgWnd_ShowArb(text, e.voice ? e.voice : voice);
}

void empty_queue() {
  for (int i = 1; i < SCRMSG_ENTRIES; ++i) std::memset(ScrMsg[i].get(), 0, sizeof(ScrMsgEntrySt));
}

void show_now(int voice, int message, int priority, int interrupt) {
  ScrMsgEntrySt& e = *ScrMsg[0];
  e = {1, 0, uint8_t(interrupt), int8_t(priority), int16_t(voice), int16_t(message)};
  show(e);
  if (priority < 0) empty_queue();
}

// Inserts behind waiting entries of equal or higher priority, so equals keep their order of
// arrival. With 5, 3, 3 waiting, a new 4 goes to index 2 and a new 3 to index 4. Returns 0 when
// all seven waiting entries rank at least as high.
int enqueue(int voice, int message, int priority, int interrupt, int queue) {
  if (!queue) return 0;
  for (int i = 1; i < SCRMSG_ENTRIES; ++i) {
    const ScrMsgEntrySt& q = *ScrMsg[i];
    if (q.queued && q.priority >= priority) continue;
    // The last entry is lost; the ones from i move back by one.
    gptr<ScrMsgEntrySt> last = ScrMsg[SCRMSG_ENTRIES - 1];
    for (int k = SCRMSG_ENTRIES - 1; k > i; --k) ScrMsg[k] = ScrMsg[k - 1];
    ScrMsg[i] = last;
    *last = {0, 1, uint8_t(interrupt), int8_t(priority), int16_t(voice), int16_t(message)};
    return 1;
  }
  return 0;
}

bool dead_or_out(const RkPlayerSt& m) { return m.dead || m.out_of_area; }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void set_bit(uint16_t& w, uint16_t bit, bool on) { w = uint16_t(on ? w | bit : w & ~bit); }
void set_bit(uint8_t& w, uint8_t bit, bool on) { w = uint8_t(on ? w | bit : w & ~bit); }
}  // namespace

void EvMsg_Reset() {
  for (auto& p : ScrMsg) p = nullptr;
  EventSnd = nullptr;
  EventSndNum = 0;
  s_warned = 0;
  std::memset(EvStageWk, 0, sizeof EvStageWk);
}

// ---- stage messages ----
void DF_ScrMessage_Init() {
  s_warned = 0;
  auto* pool = static_cast<ScrMsgEntrySt*>(Memm_Alloc(1, SCRMSG_ENTRIES * int(sizeof(ScrMsgEntrySt)), 16));
  for (int i = 0; i < SCRMSG_ENTRIES; ++i) ScrMsg[i] = pool ? pool + i : nullptr;
  if (pool) std::memset(pool, 0, SCRMSG_ENTRIES * sizeof *pool);
  else plat_log("event: no room for the stage message queue");
}

// An idle window shows the message at once. One busy with a stage message gives way to a negative
// priority, or to a higher one if its own is above 0: a current 2 yields to 3, while under a
// current 0 a 3 must queue. A window busy with something else yields only to interrupt.
int DF_SetScrMessage(int voice, int message, int priority, int interrupt, int queue) {
  if (quitting() || !ScrMsg[0]) return 0;
  if (!MsgWnd_IsBusy(1)) {
    show_now(voice, message, priority, interrupt);
    return 1;
  }
  const ScrMsgEntrySt& cur = *ScrMsg[0];
  if (cur.showing) {
    if (priority < 0 || (cur.priority > 0 && cur.priority < priority)) {
      show_now(voice, message, priority, interrupt);
      return 1;
    }
    return enqueue(voice, message, priority, interrupt, queue);
  }
  if (interrupt) {
    show_now(voice, message, priority, interrupt);
    return 1;
  }
  return enqueue(voice, message, priority, 0, queue);
}

void DF_ScrMessage_Proc() {
  if (quitting() || !ScrMsg[0] || MsgWnd_IsBusy(1)) return;
  ScrMsgEntrySt& cur = *ScrMsg[0];
  const bool empty = !cur.showing && !cur.queued;
  if (!cur.showing && !(empty && ScrMsg[1]->queued)) return;
  std::memset(&cur, 0, sizeof cur);
  gptr<ScrMsgEntrySt> first = ScrMsg[0];
  // The cleared record goes to the back as a free entry and the queue moves up by one. With
  // nothing waiting, this just leaves an empty current entry.
  for (int k = 0; k < SCRMSG_ENTRIES - 1; ++k) ScrMsg[k] = ScrMsg[k + 1];
  ScrMsg[SCRMSG_ENTRIES - 1] = first;
  ScrMsgEntrySt& next = *ScrMsg[0];
  if (next.queued) {
    next.queued = 0;
    next.showing = 1;
    show(next);
  }
}

// Kind 0 clears the window, the current entry and the queue. Kind 1 clears only the window, so
// waiting messages can still follow. Kind 2 clears only the queue.
void DF_ScrMessage_CancelMessage(int kind) {
  if (kind < 0 || kind > 2) return;
  if (kind != 2) {
    MsgWnd_CancelVoice();
    MsgWnd_Clear();
  }
  if (kind != 1 && ScrMsg[0]) {
    if (kind == 0) std::memset(ScrMsg[0].get(), 0, sizeof(ScrMsgEntrySt));
    empty_queue();
  }
}

// ---- event sounds ----
void DF_EventSnd_Init() {
  EventSndNum = 0;
  EventSnd = static_cast<EventSndSt*>(Memm_Alloc(1, EVENT_SND_MAX * int(sizeof(EventSndSt)), 16));
  if (!EventSnd) {
    plat_log("event: no room for the event sounds");
    return;
  }
  std::memset(EventSnd.get(), 0, EVENT_SND_MAX * sizeof(EventSndSt));
  const uint8_t* a = stage_bytes();
  if (!a) return;
  struct Kind {
    StModel* models;
    int count;
  };
  for (const Kind k : {Kind{Map, Map ? Array[STAGE_ARRAY_MAP] : 0}, Kind{Obj, Obj ? Array[STAGE_ARRAY_OBJ] : 0}}) {
    for (int i = 0; i < k.count && EventSndNum < EVENT_SND_MAX; ++i) {
      StModel* m = &k.models[i];
      const StageRecSt* body = m->body;
      if (!body) continue;
      const int cls = body->sound_index;
      if (cls >= 32) {
        if (warn(W_SOUND)) plat_log("event: sound class %d of a stage model lies outside the table", cls);
        continue;
      }
      const uint8_t* t = a + STG_SOUND + 32 * cls;
      uint16_t sound, param;
      float value;
      std::memcpy(&sound, t + 0x10, 2);
      std::memcpy(&param, t + 0x12, 2);
      std::memcpy(&value, t + 0x14, 4);
      if (!sound) continue;
      EventSndSt& r = EventSnd[EventSndNum++];
      r.flags = 0;
      r.slot = 0;
      r.sound = sound;
      // The high half stays 0x3C, since param has 16 bits and can't carry into it: 5 gives
      // 0x3C0005. Voice_CallTraceScript gets that half as a separate argument.
      r.param = uint32_t(EVSND_VOICE_PARAM + param);
      r.value = value;
      r.model = m;
      std::memcpy(r.pos, m->pos, sizeof r.pos);
    }
  }
}

void DF_EventSnd_Proc() {
  if (!EventSnd || EventSndNum <= 0) return;
  const int n = EventSndNum < EVENT_SND_MAX ? EventSndNum : EVENT_SND_MAX;
  const RkPlayerSt* me = RkCtrl_GetPlayer(0);
  const StModel* body = me ? me->body.get() : nullptr;
  const float* ear = body ? body->pos : me ? me->pos : nullptr;
  if (!ear) return;
  auto distance = [&](const EventSndSt& r) {
    if (r.flags & EVSND_FINISHED) return EVSND_FAR;
    const float* p = r.model ? r.model->pos : r.pos;
    const float dx = p[0] - ear[0], dy = p[1] - ear[1], dz = p[2] - ear[2];
    return dx * dx + dy * dy + dz * dz;
  };
  // The second is the one that was nearest before the nearest was found.
  int nearest = 0, second = -1;
  float best = distance(EventSnd[0]);
  for (int i = 1; i < n; ++i) {
    const float d = distance(EventSnd[i]);
    if (d < best) {
      // With squared distances 9, 4, 1 the nearest is entry 2 and the second entry 1. When entry 0
      // is the nearest, second stays -1 and one sound is chosen.
      second = nearest;
      nearest = i;
      best = d;
    }
  }
  for (const int i : {nearest, second}) {
    if (i < 0) continue;
    EventSndSt& r = EventSnd[i];
    if (r.flags & EVSND_FINISHED) continue;
    // Hiding the model ends its sound for good, as nothing in this function clears the flag. A
    // voice still playing is stopped by the loop below in the same call.
    if (r.model && (r.model->disp_flags & MODEL_DISP_HIDDEN)) {
      r.flags |= EVSND_FINISHED;
      continue;
    }
    if (r.flags & EVSND_PLAYING) continue;
    const int slot = r.model ? Voice_CallTraceLoc(r.sound, int(r.param), r.model->pos, r.value)
                             : Voice_CallTraceScript(r.sound, int(r.param), int(r.param >> 16), r.pos[0], r.pos[1],
                                                     r.pos[2], r.value);
    // A slot above EVSND_LAST_SLOT counts as not started; a return of -1, for instance, becomes
    // 255. The playing bit then stays clear, and the next call tries again if the sound is still
    // chosen.
    r.slot = uint8_t(slot);
    if (r.slot <= EVSND_LAST_SLOT) r.flags |= EVSND_PLAYING;
  }
  for (int i = 0; i < n; ++i) {
    EventSndSt& r = EventSnd[i];
    if (!(r.flags & EVSND_PLAYING)) continue;
    if ((r.flags & EVSND_FINISHED) || (i != nearest && i != second)) {
      Voice_Stop(r.slot, 0);
      r.flags &= uint8_t(~EVSND_PLAYING);
    }
  }
}

// ---- NPC switches ----
void DF_EVT_SetNPCFlag(int a, int b, int c, int d) {
  // A negative argument leaves its switch alone. Zero in a, b or c makes the targets inert,
  // intangible or hidden, and a positive value undoes that. d reaches the characters only.
  if (a < 0 && b < 0 && c < 0 && d < 0) return;
  // The computer-piloted mechs after the players' and mission mechs, and the characters after
  // the stage's own, each kept inside its table.
  const int mechTo = clamp(NowPlayerNum, 0, RK_SLOTS_MAX);
  for (int i = clamp(StgInfo.rkSlots, 0, mechTo); i < mechTo; ++i) {
    RkPlayerSt* m = RkCtrl_GetPlayer(i);
    if (!m || m->dead) continue;
    if (a >= 0) m->script_control = a == 0 ? 1 : 0;
    if (StModel* body = m->body) {
      if (b >= 0) set_bit(body->disp_flags, MODEL_DISP_NO_HIT, b == 0);
      if (c >= 0) set_bit(body->disp_flags, MODEL_DISP_HIDDEN, c == 0);
    }
  }
  const int chrTo = clamp(StgInfo.nChr, 0, STG_MAX_CHR);
  for (int i = clamp(StgInfo.chrNum, 0, chrTo); i < chrTo; ++i) {
    EnemySt* e = DFene_GetEnemy(i);
    if (!e || (e->life & ENE_LIFE_DEAD)) continue;
    if (a >= 0) {
      set_bit(e->ctrl, ENE_CTRL_SHOW, a == 0);
      set_bit(e->ctrl, ENE_CTRL_THINK, a != 0);
    }
    if (StModel* model = e->model) {
      if (b >= 0) set_bit(model->disp_flags, MODEL_DISP_NO_HIT, b == 0);
      if (c >= 0) set_bit(model->disp_flags, MODEL_DISP_HIDDEN, c == 0);
    }
    if (d >= 0) {
      // RUN takes the lowest bit of d while enabled keeps the low byte, so d = 2 clears RUN but
      // stores 2.
      set_bit(e->ctrl, ENE_CTRL_RUN, d & 1);
      e->enabled = uint8_t(d);
    }
  }
}

// out needs room for RK_SLOTS_MAX numbers. They are written in rising order, and entries past the
// returned count stay untouched.
int get_live_rk(int* out) {
  if (!out) return 0;
  int n = 0;
  for (int i = 0; i < NowPlayerNum && i < RK_SLOTS_MAX; ++i) {
    const RkPlayerSt* m = RkCtrl_GetPlayer(i);
    if (m && !dead_or_out(*m)) out[n++] = i;
  }
  return n;
}

void Event_SetEvEcm(int n, int value) {
  if (n >= 0 && n < 16) {
    s_EvEcm[n] = uint8_t(value);
    return;
  }
  if (warn(W_ECM)) plat_log("event: event ECM value %d out of range", n);
}

int Event_GetEvEcm(int n) {
  if (n >= 0 && n < 16) return s_EvEcm[n];
  if (warn(W_ECM)) plat_log("event: event ECM value %d out of range", n);
  return 0;
}

void DF_EVENT_EvStageWkInit() { std::memset(EvStageWk, 0, sizeof EvStageWk); }
