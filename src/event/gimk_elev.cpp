// Elevators and their switches, and supply cars.
#include "src/event/gimk_elev.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "lib/tqmath/tqmath.h"
#include "runtime/log/log.h"
#include "src/com/com.h"
#include "src/event/door.h"
#include "src/event/evlight.h"
#include "src/event/evmng.h"
#include "src/event/evmsg.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkcoll.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkloader.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stat/msgwnd.h"

namespace {

constexpr int SOUND_PARAM = 0x3C007F;
constexpr float SWITCH_RANGE = 200.0f;
constexpr int PLACE_TYPE = 0x38, DOOR_TYPE = 80;
constexpr int ARRIVE_KIND = 10;
constexpr int16_t EARLY_STOP_WAIT = 60;
constexpr int INFO_STATS = 1, INFO_STATS_COUNTER = 13;
constexpr int MSG_SERVICE_START = 61, MSG_SERVICE_END = 62, MSG_SERVICE_LIMIT = 63;
constexpr int VOICE_SERVICE_START = 5387, VOICE_SERVICE_END = 5388, VOICE_SERVICE_LIMIT = 5389;
constexpr int SOUND_SERVICE = 3011, SOUND_SERVICE_END = 3012, SOUND_SERVICE_LIMIT = 3013;
constexpr int LAST_VOICE = 80;
constexpr uint8_t ELV_BYTES = 28, SWITCH_BYTES = 12, CAR_BYTES = 20;

// Elevator placement.
constexpr int E_MOTION = 0x60, E_SWITCH_ONLY = 0x61, E_EARLY_BITS = 0x62, E_CARRY = 0x63, E_EARLY_FW = 0x64,
              E_EARLY_RV = 0x66, E_CARRIED = 0x68, E_SOUND_MOVE = 0x70, E_SOUND_STOP = 0x72, E_SOUND_VALUE = 0x74,
              E_WAIT = 0x76, E_DOOR_START = 0x78, E_DOOR_END = 0x7a;
// Switch placement.
constexpr int S_CALL = 0x60, S_LAMP = 0x61, S_ELEVATOR = 0x62, S_SOUND = 0x64, S_REFUSE = 0x66, S_HOLD = 0x68,
              S_READY = 0x6a, S_STAT = 0x6c;
// Car placement.
constexpr int C_CHECKS = 0x60, C_ALLOWED = 0x61, C_TIME = 0x62, C_FIRST = 0x64, C_LAST = 0x65, C_ENGINE = 0x66,
              C_VALUE = 0x68, C_CONE = 0x6a, C_DISTANCE = 0x6c, C_WAIT = 0x6e;

// Copying the bytes lets a field sit at an odd offset without a misaligned or aliasing read. No
// bounds are checked, so the offset must lie inside the placement that p points to.
template <typename T>
T rd(const uint8_t* p, int offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

// Carves a gimmick's state from the unused tail of g->data. Since block() looks only at the start
// of data, a type must take its own state before anything else takes from the same gimmick. When
// too little is left, the error is reported and the start of data is returned uncleared.
template <typename T>
T* take(GimkSt* g, uint8_t size) {
  if (g->free < size) {
    DF_GIMK_ErrorMSG();
    return reinterpret_cast<T*>(g->data);
  }
  T* b = reinterpret_cast<T*>(g->data + (GIMK_DATA_BYTES - g->free));
  g->free = uint8_t(g->free - size);
  std::memset(static_cast<void*>(b), 0, sizeof(T));
  return b;
}
template <typename T>
T* block(GimkSt* g) {
  return reinterpret_cast<T*>(g->data);
}

uint32_t frame() { return uint32_t(FRAME); }
// A handle from 1 to LAST_VOICE can be stopped, while 0 or anything above it counts as refused and
// may be started again. A negative handle is neither, so it is neither stopped nor retried.
bool playing(int32_t handle) { return handle > 0 && handle <= LAST_VOICE; }
bool refused(int32_t handle) { return handle == 0 || handle > LAST_VOICE; }

bool s_doorWarned;  // a door reference naming no door is told once per stage

// The model an event model id names (kind in the low 5 bits, index above), null when none.
StModel* event_model(int id) {
  if (id < 0 || id > 255) return nullptr;
  // A table word of 0x45, for example, gives kind 5 (0x45 & 31) and index 2 (0x45 >> 5).
  const uint16_t w = s_EventID[id];
  return STAGE_GetModelPointer(w & 31, w >> 5);
}

// A door reference (kind x 4096 + index) names a door model of the stage, or nothing.
StModel* door_model(uint16_t ref) {
  if (!ref) return nullptr;
  StModel* m = STAGE_GetModelPointer(ref >> 12, ref & 0xFFF);
  const auto* p = m ? static_cast<const uint8_t*>(m->placement.get()) : nullptr;
  if (p && (rd<uint16_t>(p, PLACE_TYPE) & 0xFF) == DOOR_TYPE) return m;
  if (!s_doorWarned) plat_log("gimk: elevator door %#x names no door: no door is asked", ref);
  s_doorWarned = true;
  return nullptr;
}

// The context pointer is cast only after the model's message function proves to be the gimmick
// one, and the result must lie within the s_pGimk array. Models with other handlers give null.
GimkSt* gimmick_of(StModel* m) {
  if (!m || m->msg_func.get() != &__gimk_ReceiveMsg || !m->msg_ctx) return nullptr;
  auto* g = static_cast<GimkSt*>(m->msg_ctx.get());
  return g >= s_pGimk && g < s_pGimk + s_GimkNum ? g : nullptr;
}

// The pilot held still (or let go) by a switch or a car.
void hold_pilot(bool hold) {
  RkPlayerSt* me = &g_rk[0];
  if (hold) {
    RK_ClearKeybuff(me);
    me->state |= RK_STATE_INVULNERABLE;
    MyI.sceneLock = 1;
    RK_SetControl(me, 0);
  } else {
    me->state = uint16_t(me->state & ~RK_STATE_INVULNERABLE);
    MyI.sceneLock = 0;
    RK_SetControl(me, 1);
  }
}

// Stage message m with a fixed voice, unless the window is busy.
void stage_message(int m, int voice) {
  if (MsgWnd_IsBusy(1) || !Array) return;
  const char* text = reinterpret_cast<const char*>(Array) + STG_MESSAGES + STG_MESSAGE_TEXT * m;
  // The text must end within its own slot, otherwise showing it would run on into the bytes that
  // follow.
  if (!std::memchr(text, 0, STG_MESSAGE_TEXT)) return;
  MsgWnd_ShowArb(text, voice);
}

// The handle is zeroed even when nothing was playing, so that refused() is true afterwards and the
// sound can be started again.
void stop_voice(int32_t* handle) {
  if (playing(*handle)) Voice_Stop(*handle, 0);
  *handle = 0;
}

// ---- elevator ----
const uint8_t* elv_place(GimkSt* g) { return gimk_placement(g); }
float elv_value(const uint8_t* p) { return float(rd<uint16_t>(p, E_SOUND_VALUE)); }

void elv_stop_sound(GimkSt* g, GimkElvSt* e, const uint8_t* p) {
  stop_voice(&e->sound);
  Voice_CallPoint(rd<uint16_t>(p, E_SOUND_STOP), SOUND_PARAM, g->model->pos, elv_value(p));
}

void elv_lamps(const uint8_t* p, int mode) {
  gimk_elv_light(rd<uint16_t>(p, E_DOOR_START), mode);
  gimk_elv_light(rd<uint16_t>(p, E_DOOR_END), mode);
}

// The trip's exec entry is only flagged for release here. The pointer is dropped at once so that
// the elevator keeps no reference to an entry that is about to go.
void elv_release_trip(GimkElvSt* e) {
  if (GimkExecSt* n = e->trip) n->flags |= GIMK_EXEC_RELEASE;
  e->trip = nullptr;
}

// Bit 1 of E_EARLY_BITS allows early stops on the forward trip, bit 2 on the way back. Each
// direction has two one-byte ids; 0 is an unused one, and reaching either is enough.
bool elv_early_stop(const uint8_t* p, int forward) {
  if (!(p[E_EARLY_BITS] & (forward ? 1 : 2))) return false;
  const int at = forward ? E_EARLY_FW : E_EARLY_RV;
  for (int k = 0; k < 2; ++k)
    if (p[at + k] && RkCtrl_IsArriveDmy(0, p[at + k], ARRIVE_KIND)) return true;
  return false;
}

// ---- car ----
void car_engine(GimkCarSt* c, const uint8_t* p, StModel* m, bool drive) {
  const uint16_t engine = rd<uint16_t>(p, C_ENGINE);
  if (drive) {
    if (engine && refused(c->engine))
      c->engine = Voice_CallTraceLoc(engine, SOUND_PARAM, m->pos, float(rd<uint16_t>(p, C_VALUE)));
  } else {
    stop_voice(&c->engine);
  }
}

// Bits of C_CHECKS choose who can block the car: 1 for event models C_FIRST to C_LAST inclusive, 2
// for enemies not marked dead, 4 for players. The first blocker ends the search, and with no bits
// set the way counts as clear.
bool car_clear(GimkSt* g, const uint8_t* p) {
  const uint8_t checks = p[C_CHECKS];
  if (checks & 1)
    for (int id = p[C_FIRST]; id <= p[C_LAST]; ++id) {
      StModel* m = event_model(id);
      if (m && !__gimk_IsCarSafePosModel(m, g, p)) return false;
    }
  if (checks & 2) {
    const int n = Array ? Array[STAGE_ARRAY_CHR] : 0;
    for (int i = 0; i < n; ++i) {
      EnemySt* e = DFene_GetEnemy(i);
      StModel* m = e && !(e->life & ENE_LIFE_DEAD) ? e->model.get() : nullptr;
      if (m && !(m->disp_flags & GIMK_MDL_NO_HIT) && !__gimk_IsCarSafePosModel(m, g, p)) return false;
    }
  }
  if (checks & 4)
    for (int i = 0; i < NowPlayerNum && i < RK_SLOTS_MAX; ++i) {
      StModel* m = g_rk[i].body;
      if (m && !__gimk_IsCarSafePosModel(m, g, p)) return false;
    }
  return true;
}

}  // namespace

// ---- shared helpers ----
void DF_GIMK_ModelAttach(StModel* carrier, StModel* m) {
  const auto* cp = static_cast<const float*>(carrier->placement.get());
  const auto* mp = static_cast<const float*>(m->placement.get());
  if (!cp || !mp) return;
  float turn[4], move[4];
  for (int k = 0; k < 3; ++k) turn[k] = (carrier->rot[k] - cp[4 + k]) - (m->rot[k] - mp[4 + k]);
  turn[3] = 1.0f;
  DF_CALC_RotateModel(m, turn);
  for (int k = 0; k < 3; ++k) move[k] = (carrier->pos[k] - cp[k]) - (m->pos[k] - mp[k]);
  move[3] = 1.0f;
  DF_CALC_MoveModel(m, move);
}

// A looping animation never counts as ended. Played backwards, the end is the animation's first
// frame.
int DF_GIMK_AnimEnd(StModel* m, int backwards) {
  if (!m || m->loop) return 0;
  return backwards ? Anim_IsEndTopReverse(m) : Anim_IsEndTod(m);
}

// ---- type 50: elevator ----
void __gimk_InitElevator(GimkSt* g) {
  const uint8_t* p = elv_place(g);
  auto* e = take<GimkElvSt>(g, ELV_BYTES);
  e->request = 0;
  e->position = ELV_AT_START;
  e->empty = 1;
  e->enabled = 1;
  // Makes the first wait already over when the stage begins: with E_WAIT 120, arrival is -120 and
  // the wait ends at frame 0.
  e->arrival = -int32_t(rd<uint16_t>(p, E_WAIT));
  g->flags |= GIMK_FLAG_STAND;
  Anim_SetAnimId(g->model, p[E_MOTION]);
  Anim_SetLoop(g->model, 0);
  // The stage's first elevator starts the stage's warnings afresh; damaged door references are
  // told now.
  bool first = true;
  for (const GimkSt* o = s_pGimk; o < g && first; ++o) first = o->type != 50;
  if (first) s_doorWarned = false;
  door_model(rd<uint16_t>(p, E_DOOR_START));
  door_model(rd<uint16_t>(p, E_DOOR_END));
  gimk_add_exec(g, __gimk_ExecElevator, GIMK_EXEC_LATE);
}

// Counts the frames the elevator is stood on. It has to be called again for each pass, because
// __gimk_ExecElevator sets empty back to 1. During the wait after an arrival the count does not
// rise, unless the elevator obeys switches only.
void gimk_elv_stand(GimkSt* g) {
  auto* e = block<GimkElvSt>(g);
  const uint8_t* p = elv_place(g);
  e->empty = 0;
  // The sum is done in 64 bits because arrival can be negative while the frame number is unsigned.
  if (!p[E_SWITCH_ONLY] && int64_t(frame()) < int64_t(e->arrival) + rd<uint16_t>(p, E_WAIT)) return;
  if (e->stand < INT32_MAX) ++e->stand;
}

void gimk_elv_light(uint16_t door, int mode) {
  StModel* d = door_model(door);
  const auto* p = d ? static_cast<const uint8_t*>(d->placement.get()) : nullptr;
  if (p && p[DOOR_PLACE_LAMP]) DF_LIT_Set(p[DOOR_PLACE_LAMP], mode);
}

// Decides when a resting elevator leaves; the movement itself is done by the exec entry added
// here. A departure needs enough standing frames, the wait and countdown to be over, a request,
// someone aboard (empty at 0) and a door that permits it.
void __gimk_ExecElevator(GimkSt* g) {
  auto* e = block<GimkElvSt>(g);
  const uint8_t* p = elv_place(g);
  if (e->position == ELV_ON_THE_WAY || !e->enabled || e->stand < ELV_STAND_FRAMES) {
    e->empty = 1;
    return;
  }
  if (!p[E_SWITCH_ONLY] && int64_t(frame()) < int64_t(e->arrival) + rd<uint16_t>(p, E_WAIT)) {
    e->empty = 1;
    return;
  }
  // Returns without touching empty. After an early stop, which leaves empty at 0, the elevator can
  // therefore set off again once the countdown ends, even if nobody has stood on it meanwhile.
  if (e->countdown > 0) {
    --e->countdown;
    return;
  }
  // Without the switch-only setting the elevator makes its own request, towards the opposite end.
  // Otherwise the request has to come from gimk_elv_switch_event.
  if (!p[E_SWITCH_ONLY] && !e->request) e->request = e->position == ELV_AT_START ? ELV_GO_END : ELV_GO_BACK;
  if (!e->empty && (e->request == ELV_GO_END || e->request == ELV_GO_BACK)) {
    const bool fw = e->request == ELV_GO_END;
    // The door asked is the one at the end being left. Only states 0 and 4 let the elevator go,
    // and a missing door counts as 0. In any other state the standing count starts over while the
    // request stays, so the door is asked again later.
    StModel* door = door_model(rd<uint16_t>(p, fw ? E_DOOR_START : E_DOOR_END));
    const int state = door ? DOOR_GetDoorState(door) : 0;
    if (state != 0 && state != 4) {
      e->stand = 0;
    } else {
      e->trip = gimk_add_exec(g, fw ? __gimk_ExecElevatorFW : __gimk_ExecElevatorRV, 0);
      e->request = fw ? ELV_TO_END : ELV_TO_START;
      e->position = ELV_ON_THE_WAY;
      e->countdown = 0;
      elv_lamps(p, 2);
    }
  }
  e->empty = 1;
}

void __gimk_ExecElevatorFW(GimkSt* g) { gimk_elv_trip(g, 1); }
void __gimk_ExecElevatorRV(GimkSt* g) { gimk_elv_trip(g, 0); }

// Runs one step of a trip per call until it releases its own exec entry. The early stop is tested
// before the pause, so it also takes effect while the platform is halted.
void gimk_elv_trip(GimkSt* g, int forward) {
  auto* e = block<GimkElvSt>(g);
  const uint8_t* p = elv_place(g);
  StModel* m = g->model;
  // Counts as an arrival although the animation is not at its end, so the next trip starts from
  // the present pose. The standing count and arrival frame are kept, and the countdown supplies
  // the pause.
  if (elv_early_stop(p, forward)) {
    elv_stop_sound(g, e, p);
    elv_release_trip(e);
    e->request = 0;
    e->position = forward ? ELV_AT_END : ELV_AT_START;
    e->empty = 0;
    e->countdown = EARLY_STOP_WAIT;
    return;
  }
  // Pauses the trip without ending it: the exec entry stays, and movement and sound resume once
  // the standing count is high enough again.
  if (!e->enabled || e->stand < ELV_STAND_FRAMES) {
    if (playing(e->sound)) elv_stop_sound(g, e, p);
    e->position = ELV_ON_THE_WAY;
    return;
  }
  if (refused(e->sound))
    e->sound = Voice_CallTraceLoc(rd<uint16_t>(p, E_SOUND_MOVE), SOUND_PARAM, m->pos, elv_value(p));
  if (forward) Anim_AnimMi2TodUpdateN(m);
  else Anim_AnimMi2TodUpdateReverseN(m);
  // Riders are moved after the platform's own step so that they follow its new pose. The list
  // holds up to eight event ids and ends at the first 0.
  if (p[E_CARRY])
    for (int k = 0; k < 8 && p[E_CARRIED + k]; ++k)
      if (StModel* rider = event_model(p[E_CARRIED + k])) DF_GIMK_ModelAttach(m, rider);
  e->request = forward ? ELV_TO_END : ELV_TO_START;
  e->position = ELV_ON_THE_WAY;
  if (!DF_GIMK_AnimEnd(m, !forward)) return;
  elv_stop_sound(g, e, p);
  e->request = 0;
  e->position = forward ? ELV_AT_END : ELV_AT_START;
  // Starts the wait before the next departure, and clearing the standing count makes passengers
  // stand their time again.
  e->arrival = int32_t(frame());
  e->stand = 0;
  elv_lamps(p, 1);
  // Back at the start, the model is set exactly to its placement values, so that small animation
  // errors do not build up over round trips.
  if (!forward) {
    const auto* place = static_cast<const float*>(m->placement.get());
    DF_MDL_SetModel(m, place, place + 4, place + 8);
  }
  elv_release_trip(e);
  // Blocks the switch last used for a while: with S_READY 90 and arrival at frame 1000, it does
  // nothing before frame 1090.
  if (p[E_SWITCH_ONLY] && e->sw) {
    GimkSt* sw = e->sw;
    if (const uint8_t* sp = gimk_placement(sw))
      block<GimkElvSwSt>(sw)->ready = frame() + rd<uint16_t>(sp, S_READY);
  }
}

// ---- type 52: elevator switch ----
void __gimk_InitElevatorSwitch(GimkSt* g) {
  auto* s = take<GimkElvSwSt>(g, SWITCH_BYTES);
  s->lamp = 1;
  s->hold = 1;
  gimk_add_exec(g, __gimk_ExecElevatorSwitchState, 0);
}

namespace {
GimkSt* switch_elevator(GimkSt* sw) {
  const uint8_t* p = gimk_placement(sw);
  GimkSt* e = p ? gimmick_of(event_model(p[S_ELEVATOR])) : nullptr;
  return e && e->type == 50 ? e : nullptr;
}
}  // namespace

// Returns -1 when the switch has no placement or names no elevator, and 0 in all other cases,
// including a refused call. It only sets the request; __gimk_ExecElevator starts the trip.
int gimk_elv_switch_event(GimkSt* sw) {
  const uint8_t* p = gimk_placement(sw);
  GimkSt* eg = switch_elevator(sw);
  if (!p || !eg) return -1;
  if (p[S_STAT] && Info_GetData(INFO_STATS, INFO_STATS_COUNTER, 0, p[S_STAT]) == 0) return 0;
  auto* e = block<GimkElvSt>(eg);
  auto* s = block<GimkElvSwSt>(sw);
  e->sw = sw;
  StModel* m = sw->model;
  if (e->request) {
    Voice_CallPoint(rd<uint16_t>(p, S_REFUSE), SOUND_PARAM, m->pos, SWITCH_RANGE);
    return 0;
  }
  if (frame() < s->ready || e->position == ELV_ON_THE_WAY) return 0;
  const uint8_t go = e->position == ELV_AT_START ? ELV_GO_END : ELV_GO_BACK;
  // Bit 1 of S_CALL sends an elevator waiting at the end back at once, and bit 2 does the same for
  // one at the start. The other bit only arms the trip. With S_CALL 1 and the elevator at the
  // start, now is 2 and later is 1, so it waits for a passenger.
  const uint8_t now = e->position == ELV_AT_START ? 2 : 1, later = e->position == ELV_AT_START ? 1 : 2;
  if (p[S_CALL] & now) {
    e->request = go;
    // Pretends that someone has stood long enough, which lets the elevator leave and keep moving
    // with nobody aboard.
    e->empty = 0;
    e->stand = ELV_STAND_FRAMES;
    e->countdown = 0;
    Voice_CallPoint(rd<uint16_t>(p, S_SOUND), SOUND_PARAM, m->pos, SWITCH_RANGE);
    s->hold_end = frame() + rd<uint16_t>(p, S_HOLD);
  } else if (p[S_CALL] & later) {
    e->request = go;
    // Clearing the count means gimk_elv_stand must bring it up again before the elevator leaves.
    e->stand = 0;
    e->countdown = 0;
    Voice_CallPoint(rd<uint16_t>(p, S_SOUND), SOUND_PARAM, m->pos, SWITCH_RANGE);
  }
  return 0;
}

void __gimk_ExecElevatorSwitchState(GimkSt* g) {
  const uint8_t* p = gimk_placement(g);
  GimkSt* eg = switch_elevator(g);
  if (!p || !eg) return;
  auto* s = block<GimkElvSwSt>(g);
  const auto* e = block<GimkElvSt>(eg);
  if (s->lamp == 0 && !e->request && e->position != ELV_ON_THE_WAY) {
    DF_LIT_Set(p[S_LAMP], 4);
    s->lamp = 1;
  } else if (s->lamp == 1 && e->request) {
    DF_LIT_Set(p[S_LAMP], 3);
    s->lamp = 0;
  }
  // hold is 1 while the pilot is free and 0 once the hold has been applied, so each change is made
  // once. It flips even with the HUD off, when the pilot is left alone.
  if (frame() < s->hold_end) {
    if (s->hold == 1) {
      if (MyI.hudOn) {
        hold_pilot(true);
        if (StModel* body = g_rk[0].body) RK_SetPosition(&g_rk[0], body->pos);
      }
      s->hold = 0;
    }
  } else if (s->hold == 0) {
    if (MyI.hudOn) hold_pilot(false);
    s->hold = 1;
  }
}

// ---- type 54: supply car ----
void __gimk_InitCar(GimkSt* g) {
  // Must come before __gimk_InitDestruct, since block() expects the car's state at the start of
  // the data.
  auto* c = take<GimkCarSt>(g, CAR_BYTES);
  c->durability = -1;
  c->flags = CAR_MAY_DRIVE;
  __gimk_InitDestruct(g);
  g->flags |= GIMK_FLAG_STAND;
  gimk_add_exec(g, __gimk_ExecCar, 0);
}

void gimk_car_stand(GimkSt* g) { block<GimkCarSt>(g)->flags |= CAR_STOOD_ON; }

// Only raises the service flag; __gimk_ExecCar carries the service out. Returns -1 if no service
// can be asked for now, and 0 if it was accepted or the limit was announced.
int gimk_car_event(GimkSt* g) {
  if (g_sortie.ctrl && g_sortie.ctrl->result) return -1;
  const uint8_t* p = gimk_placement(g);
  StModel* m = g->model;
  auto* c = block<GimkCarSt>(g);
  // Read as signed: 0 means no service, a positive value is the number of services, and a negative
  // one sets no limit, so a byte of 255 becomes -1.
  const int8_t allowed = int8_t(p[C_ALLOWED]);
  if ((m->disp_flags & GIMK_MDL_BREAKING) || allowed == 0 || (c->flags & CAR_SERVICE)) return -1;
  if (allowed > 0 && c->used >= allowed) {
    stage_message(MSG_SERVICE_LIMIT, VOICE_SERVICE_LIMIT);
    Voice_CallPoint(SOUND_SERVICE_LIMIT, SOUND_PARAM, m->pos, float(rd<uint16_t>(p, C_VALUE)));
    return 0;
  }
  c->flags |= CAR_SERVICE;
  return 0;
}

// The service runs first, so the pass that ends it can already let the car drive. The drive
// decision is then handed to the destruction state through GIMK_DEST_ANIM.
void __gimk_ExecCar(GimkSt* g) {
  StModel* m = g->model;
  if (m->disp_flags & GIMK_MDL_DESTROYED) return;
  const uint8_t* p = gimk_placement(g);
  auto* c = block<GimkCarSt>(g);
  const float value = float(rd<uint16_t>(p, C_VALUE));
  if (c->flags & CAR_SERVICE) {
    if (c->counter == 0) {
      hold_pilot(true);
      // The car's durability is put aside before -1 replaces it for the length of the service, and
      // it is restored when the service ends.
      c->durability = m->durability;
      m->durability = -1;
      stage_message(MSG_SERVICE_START, VOICE_SERVICE_START);
      c->service = Voice_CallTraceLoc(SOUND_SERVICE, SOUND_PARAM, m->pos, value);
    }
    RkCtrl_MagazineSupply(&g_rk[0]);
    RkCtrl_APRestore(&g_rk[0]);
    // With C_TIME 300, the first 300 passes count up and the next one ends the service. With 0, it
    // starts and ends in the same pass.
    if (c->counter < rd<uint16_t>(p, C_TIME)) {
      ++c->counter;
    } else {
      hold_pilot(false);
      m->durability = c->durability;
      c->durability = -1;
      stage_message(MSG_SERVICE_END, VOICE_SERVICE_END);
      stop_voice(&c->service);
      Voice_CallPoint(SOUND_SERVICE_END, SOUND_PARAM, m->pos, value);
      c->flags = uint8_t(c->flags & ~CAR_SERVICE);
      c->counter = 0;
      // Stops at 255 so that the count cannot wrap to 0 and allow further services.
      if (c->used < 255) ++c->used;
    }
  }
  bool clear = !(c->flags & CAR_SERVICE);
  // For the first C_WAIT passes the surroundings are not checked, so only the service flag can
  // make clear false.
  if (c->wait < rd<uint16_t>(p, C_WAIT)) ++c->wait;
  else if (clear) clear = car_clear(g, p);
  // CAR_DRIVE_ANYWAY overrides everything else, including a running service and a car that is
  // breaking.
  const bool drive = (c->flags & CAR_DRIVE_ANYWAY) ||
                     (clear && (c->flags & CAR_MAY_DRIVE) && !(m->disp_flags & GIMK_MDL_BREAKING));
  GimkDestSt* d = gimk_dest(g);
  if (drive) {
    d->flags |= GIMK_DEST_ANIM;
  } else {
    if (const StModel* under = MyRK[0].floor_model.get()) m->area = under->area;
    m->view_mask = 3;
    d->flags = uint8_t(d->flags & ~GIMK_DEST_ANIM);
  }
  car_engine(c, p, m, drive);
  // Cleared at the end of each pass, so the mark must be set again by gimk_car_stand.
  c->flags = uint8_t(c->flags & ~CAR_STOOD_ON);
}

// Returns 0 when the model stands in the car's way: within C_CONE degrees of straight ahead and
// nearer than C_DISTANCE. With rotation 0, ahead is negative z. For a cone of 30 and a distance of
// 500, a model 300 ahead and 100 to the side is at about 18 degrees and 316 away, so it blocks; at
// 200 to the side the angle is about 34 degrees and it does not.
int __gimk_IsCarSafePosModel(StModel* model, GimkSt* g, const uint8_t* p) {
  StModel* car = g->model;
  if (model == car || (model->disp_flags & (GIMK_MDL_NO_HIT | GIMK_MDL_DESTROYED))) return 1;
  const float ry = car->rot[1];
  const float ahead[3] = {-tqmath_SinVU0(ry), 0.0f, -tqmath_CosVU0(ry)};
  const float v[3] = {model->pos[0] - car->pos[0], model->pos[1] - car->pos[1], model->pos[2] - car->pos[2]};
  const float len = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
  // Avoids dividing by zero when both models share one position, which counts as not blocking.
  if (len == 0.0f) return 1;
  const float dot = ((ahead[0] * v[0] + ahead[1] * v[1]) + ahead[2] * v[2]) / len;
  const float angle = tqmath_AcosVU0(dot);
  // Written as a negated comparison so that a NaN angle also counts as outside the cone.
  if (!(angle <= float(p[C_CONE]) * 0.017453292f)) return 1;
  // The angle uses the full direction, but the distance is measured on the ground plane, so height
  // does not add to it.
  const float h = std::sqrt(v[0] * v[0] + v[2] * v[2]);
  return h < float(rd<int16_t>(p, C_DISTANCE)) ? 0 : 1;
}
