// Doors: the 32 slots, opening on a mech's request or an event, the procedures by door kind, the
// automatic open-stay-close cycle with its triggers, sounds and lamps.
#include "src/event/door.h"

#include <cstring>
#include <utility>

#include "runtime/log/log.h"
#include "src/com/com.h"
#include "src/event/evlight.h"
#include "src/event/gimk.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/main/sysdata.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stat/msgwnd.h"

// Null before DOOR_Create, after DOOR_Destroy and when the allocation fails. The slot loops test
// it, so without the array requests are refused and the frame step does nothing.
DoorSt* s_pDoor = nullptr;

namespace {

constexpr int PLACE_TYPE = 0x38, DOOR_TYPE = 80, ELEVATOR_TYPE = 50;
constexpr int LOCKED_SOUND = 3048, LOCKED_COM = 18;
constexpr int LAMPS = 32, LAMP_OPENING = 1, LAMP_RELEASED = 2;
constexpr uint8_t NO_EVENT = 255;
constexpr int ELEVATOR_ON_THE_WAY = 2;  // position byte of the elevator block
constexpr int SOUND_PARAM = 0x3C0000;

// Opening and closing sounds by kind 1..6; stop sounds of the kinds that follow the door.
constexpr int MOVE_SOUND[7] = {0, 3048, 3004, 3078, 3037, 3044, 3021};
// A zero plays no stop sound, so kinds 1 and 2 just end their moving sound.
constexpr int STOP_SOUND[7] = {0, 0, 0, 3079, 3038, 3045, 3022};

uint8_t* placement(StModel* m) { return m ? static_cast<uint8_t*>(m->placement.get()) : nullptr; }

bool destroyed(const StModel* m) { return (m->disp_flags & GIMK_MDL_DESTROYED) != 0; }

uint16_t placement_type(StModel* m) {
  const uint8_t* p = placement(m);
  uint16_t t = 0;
  if (p) std::memcpy(&t, p + PLACE_TYPE, sizeof t);
  return t;
}

// The door's entry in the door table; null (one line) when the table does not reach that far.
const DoorDataSt* door_type(StModel* door) {
  const uint8_t* p = placement(door);
  if (!p) return nullptr;
  const uint32_t type = p[DOOR_PLACE_TYPE];
  // The whole entry must fit: in a table of 640 bytes type 9 ends exactly at 640 and is accepted,
  // while type 10 would end at 704 and is refused.
  if (!DoorData || (type + 1) * sizeof(DoorDataSt) > DoorDataSize) {
    plat_log("door: door type %u lies beyond the door table (%u bytes): the door stays shut", type, DoorDataSize);
    return nullptr;
  }
  return reinterpret_cast<const DoorDataSt*>(DoorData + type * sizeof(DoorDataSt));
}

DoorSt* slot_of(const StModel* m) {
  for (int i = 0; s_pDoor && m && i < DOOR_SLOTS; ++i)
    if (s_pDoor[i].state != DOOR_FREE && s_pDoor[i].model.get() == m) return &s_pDoor[i];
  return nullptr;
}

DoorSt* free_slot() {
  for (int i = 0; s_pDoor && i < DOOR_SLOTS; ++i)
    if (s_pDoor[i].state == DOOR_FREE) return &s_pDoor[i];
  return nullptr;
}

// Part k of the door (the door model is part 0); null past the end of its array.
StModel* part(StModel* door, int k) {
  // Parts follow the door in the array of its kind, so the door's own index is worked out first:
  // for a door at index 12, part 2 is model 14.
  StModel* base = STAGE_GetModelPointer(door->kind, 0);
  if (!base) return nullptr;
  return STAGE_GetModelPointer(door->kind, int(door - base) + k);
}

// Works from placement positions, not from where the models stand now. The caller must have got
// the entry from door_type, which returns one only for a door that has a placement.
void centre_of(StModel* door, const DoorDataSt* t, float* c) {
  const auto* pos = static_cast<const float*>(door->placement.get());
  c[0] = pos[0];
  c[1] = pos[1];
  c[2] = pos[2];
  c[3] = 1.0f;
  if (!(t->flags & DOOR_FLAG_MEAN_CENTRE)) return;
  float sum[3] = {0.0f, 0.0f, 0.0f};
  int n = 0;
  for (int k = 0; k < t->parts; ++k) {
    StModel* m = part(door, k);
    const auto* p = m ? static_cast<const float*>(m->placement.get()) : nullptr;
    if (!p) break;
    for (int a = 0; a < 3; ++a) sum[a] += p[a];
    ++n;
  }
  // Divides by the parts actually found, not by the table's count; with none found, the door's own
  // position set above stands.
  if (n)
    for (int a = 0; a < 3; ++a) c[a] = sum[a] / float(n);
}

// Puts a slot at the first frame of opening. The clear has to come before the fields are written,
// and the entry must not be null, since later steps read it untested.
void fill(DoorSt* s, StModel* door, const DoorDataSt* t, int proc, int32_t sound) {
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->state = DOOR_OPENING;
  s->slot = uint8_t(s - s_pDoor);
  s->proc = uint8_t(proc);
  s->model = door;
  s->counter = 0;
  s->type = t;
  s->sound = sound;
  centre_of(door, t, s->centre);
}

// The door level of the mech whose body is this model; 0 when no mech record owns it.
int door_level(const StModel* mech) {
  for (int i = 0; i < RK_SLOTS_MAX; ++i)
    if (g_rk[i].body.get() == mech) return g_rk[i].asmp.door_level;
  return 0;
}

int lamp_of(DoorSt* s) {
  const uint8_t* p = placement(s->model);
  return p ? p[DOOR_PLACE_LAMP] : LAMPS;
}

void set_lamp(DoorSt* s, int mode) {
  if (!(s->type->flags & DOOR_FLAG_LAMP)) return;
  const int lamp = lamp_of(s);
  if (lamp < LAMPS) DF_LIT_Set(lamp, mode);
}

// A kind above 6 becomes 0, which starts no moving sound and has no stop sound.
int kind_of(const DoorSt* s) { return s->type->sound_kind <= 6 ? s->type->sound_kind : 0; }
int param_of(const DoorSt* s) { return SOUND_PARAM + s->type->sound_param; }

// Both special handles are negative, so a silent door keeps DOOR_SOUND_SILENT and stays silent for
// the whole cycle. A stopped voice leaves DOOR_SOUND_NONE, which lets the closing phase start a
// new sound.
void stop_sound(DoorSt* s) {
  if (s->sound < 0) return;
  Voice_Stop(s->sound, 0);
  if (const int stop = STOP_SOUND[kind_of(s)]) Voice_CallPoint(stop, param_of(s), s->centre, s->type->sound_value);
  s->sound = DOOR_SOUND_NONE;
}

// The sound and lamp calls read the type, model and centre from the slot, so they must run before
// the clear. The zeroed state is DOOR_FREE.
void door_release(DoorSt* s) {
  stop_sound(s);
  set_lamp(s, LAMP_RELEASED);
  std::memset(static_cast<void*>(s), 0, sizeof *s);
}

void door_sound_light(DoorSt* s) {
  // The stored handle keeps a moving sound from being started again on each frame. Kinds 1 and 2
  // sound at the fixed centre, the higher ones follow the model's position.
  if ((s->state == DOOR_OPENING || s->state == DOOR_CLOSING) && s->sound == DOOR_SOUND_NONE) {
    const int kind = kind_of(s);
    if (kind == 1 || kind == 2)
      s->sound = Voice_CallPoint(MOVE_SOUND[kind], param_of(s), s->centre, s->type->sound_value);
    else if (kind >= 3)
      s->sound = Voice_CallTraceLoc(MOVE_SOUND[kind], param_of(s), s->model->pos, s->type->sound_value);
  } else if (s->state == DOOR_OPEN) {
    stop_sound(s);
  }
  // Holds only before the first opening step, so this must run ahead of the step that raises the
  // counter. A door that reopens while closing does not set its lamp again.
  if (s->state == DOOR_OPENING && s->counter == 0) set_lamp(s, LAMP_OPENING);
}

// Moves every moving part by one opening step (dir 1) or one closing step (dir -1).
void move_parts(DoorSt* s, float dir) {
  const DoorDataSt* t = s->type;
  if (t->open_frames == 0) return;
  // Each call moves an equal share: a displacement of 6 over 30 frames gives 0.2 a step, and
  // closing takes the same steps with the opposite sign.
  const float f = dir / float(t->open_frames);
  const float v[4] = {t->move[0] * f, t->move[1] * f, t->move[2] * f, 1.0f};
  for (int k = 0; k < t->parts; ++k) {
    StModel* m = part(s->model, k);
    if (!m) break;  // the count reaches past the array: the parts that exist move
    if ((t->flags & DOOR_FLAG_KEEP_80) && placement_type(m) == DOOR_TYPE) continue;
    DF_CALC_MoveModel_Local(m, v);
  }
}

// One frame of opening; 1 once the door is fully open.
int __door_DoorOpenState(DoorSt* s, int automatic) {
  // With open_frames 30 the thirtieth call makes the last step and returns 1; with 0 the first
  // call returns 1 without moving anything. Only the automatic cycle changes state here, otherwise
  // the caller decides what follows.
  if (s->counter < s->type->open_frames) {
    move_parts(s, 1.0f);
    ++s->counter;
  }
  if (s->counter < s->type->open_frames) return 0;
  if (automatic) {
    s->state = DOOR_OPEN;
    s->counter = 0;
  }
  return 1;
}

bool within(const float* c, const float* p, float radius) {
  const float d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
  return (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2] <= radius * radius;
}

StModel* linked_model(DoorSt* s) {
  const uint8_t* p = placement(s->model);
  if (!p) return nullptr;
  uint16_t index;
  std::memcpy(&index, p + DOOR_PLACE_LINK_INDEX, sizeof index);
  return STAGE_GetModelPointer(p[DOOR_PLACE_LINK_KIND], index);
}

// Tells whether something the procedure cares about is inside the radius. With all three switches
// off the answer is false, so such a door closes as soon as its stay time is over.
bool door_triggered(DoorSt* s, bool mechs, bool enemies, bool linked) {
  const float r = s->type->radius;
  for (int i = 0; mechs && i < NowPlayerNum; ++i) {
    const RkPlayerSt* rk = RkCtrl_GetPlayer(i);
    const StModel* m = RkCtrl_GetBodyModel(i);
    if (rk && m && rk->ap > 0 && !(m->disp_flags & GIMK_MDL_NO_HIT) && within(s->centre, m->pos, r)) return true;
  }
  for (int i = 0; enemies && i < STAGE_ModelNum[MODEL_KIND_CHARACTER]; ++i) {
    const EnemySt* e = DFene_GetEnemy(i);
    const StModel* m = e ? e->model.get() : nullptr;
    if (m && e->hp != 0 && !(e->life & ENE_LIFE_DEAD) && !destroyed(m) && within(s->centre, m->pos, r)) return true;
  }
  if (linked) {
    const StModel* m = linked_model(s);
    if (m && !destroyed(m) && within(s->centre, m->pos, r)) return true;
  }
  return false;
}

// The counter has two meanings: opening steps made while the door opens or closes, and frames
// waited while it is open. It is therefore reset on each change into or out of the open state.
void door_auto(DoorSt* s, bool mechs, bool enemies, bool linked) {
  door_sound_light(s);
  switch (s->state) {
    case DOOR_OPENING:
      __door_DoorOpenState(s, 1);
      return;
    case DOOR_OPEN:
      if (s->counter < s->type->stay_frames) ++s->counter;
      else if (!door_triggered(s, mechs, enemies, linked)) {
        s->state = DOOR_CLOSING;
        s->counter = s->type->open_frames;
      }
      return;
    case DOOR_CLOSING:
      // As many steps back as were made forward return the parts; the door model itself is then
      // set again from its placement. The event byte is written before the release, which clears
      // the type pointer tested for it.
      if (s->counter <= 0) {
        StModel* m = s->model;
        const auto* p = static_cast<const float*>(m->placement.get());
        DF_MDL_SetModel(m, p, p + 4, p + 8);
        if (s->type->flags & DOOR_FLAG_RESET_EVENT) placement(m)[DOOR_PLACE_EVENT] = NO_EVENT;
        door_release(s);
      } else if (door_triggered(s, mechs, enemies, linked)) {
        // With open_frames 30, a door caught at counter 12 needs 18 more opening steps.
        s->state = DOOR_OPENING;  // from where it is: the counter is kept
      } else {
        move_parts(s, -1.0f);
        --s->counter;
      }
      return;
    default:
      return;
  }
}

bool linked_destroyed(DoorSt* s) {
  const StModel* m = linked_model(s);
  return m && destroyed(m);
}

// An elevator between its two ends.
bool elevator_on_the_way(StModel* m) {
  // The handler is compared first because it shows that the context really points to a GimkSt
  // before the cast.
  if (placement_type(m) != ELEVATOR_TYPE || m->msg_func.get() != __gimk_ReceiveMsg) return false;
  const auto* g = static_cast<const GimkSt*>(m->msg_ctx.get());
  return g && g->type == ELEVATOR_TYPE && g->data[1] == ELEVATOR_ON_THE_WAY;
}

// The locked door: no part moves. The first state plays the sound and message once, the second
// waits out the stay time, and the held slot refuses further requests meanwhile. Nothing advances
// while menuByte is set.
void __door_DoorProc_00(DoorSt* s) {
  if (g_sortie.ctrl && g_sortie.ctrl->menuByte) return;
  if (s->state == DOOR_OPENING) {
    Voice_CallPoint(LOCKED_SOUND, param_of(s), s->centre, s->type->sound_value);
    if (!MsgWnd_IsBusy(1)) MsgWnd_ShowCom(LOCKED_COM, 0);
    s->state = DOOR_OPEN;
    return;
  }
  if (s->counter < s->type->stay_frames) ++s->counter;
  else door_release(s);
}
void __door_DoorProc_01(DoorSt* s) { door_auto(s, true, true, false); }
// Opens the door for good, with no closing phase. Unless the table entry is an event door, the
// placement switches to door type 1, which later requests will look up. The placement is written
// before the release clears the model pointer.
void __door_DoorProc_02(DoorSt* s) {
  door_sound_light(s);
  if (!__door_DoorOpenState(s, 0)) return;
  uint8_t* p = placement(s->model);
  if (s->type->proc != 5) p[DOOR_PLACE_TYPE] = 1;
  p[DOOR_PLACE_EVENT] = NO_EVENT;
  door_release(s);
}
// Only picks a procedure: state and counter stay as they are, so the chosen one starts from the
// first opening frame on the next call. A missing linked model counts as not destroyed and gives
// the locked door.
void __door_DoorProc_03(DoorSt* s) { s->proc = linked_destroyed(s) ? 1 : 0; }
void __door_DoorProc_04(DoorSt* s) { door_auto(s, false, false, false); }
void __door_DoorProc_05(DoorSt* s) {
  // The event byte is itself the procedure number. The value 5 would pick this procedure again on
  // every frame, so it releases the slot, as 255 does.
  const uint8_t state = placement(s->model)[DOOR_PLACE_EVENT];
  if (state == NO_EVENT || state == 5) door_release(s);
  else s->proc = state;
}
void __door_DoorProc_06(DoorSt* s) { door_auto(s, true, false, false); }
void __door_DoorProc_07(DoorSt* s) { door_auto(s, false, true, false); }
void __door_DoorProc_08(DoorSt* s) { s->proc = linked_destroyed(s) ? 4 : 0; }
void __door_DoorProc_09(DoorSt* s) {
  // Gives way to a linked door that has already moved. If both start in the same frame, the lower
  // slot runs first and makes its step, and the other then sees that and releases its slot.
  const DoorSt* other = slot_of(linked_model(s));
  if (other && (other->state != DOOR_OPENING || other->counter > 0)) door_release(s);
  else door_auto(s, true, true, false);
}
void __door_DoorProc_10(DoorSt* s) { door_auto(s, true, true, true); }
void __door_DoorProc_11(DoorSt* s) {
  StModel* m = linked_model(s);
  s->proc = !m || elevator_on_the_way(m) ? 0 : 1;
}
void __door_DoorProc_xx(DoorSt* s) { door_release(s); }

// The 128 procedures: 0-11 by kind, the rest release the slot at once.
template <size_t... I>
constexpr std::array<DoorProc*, DOOR_PROCS> proc_table(std::index_sequence<I...>) {
  return {((I == 0)    ? __door_DoorProc_00
           : (I == 1)  ? __door_DoorProc_01
           : (I == 2)  ? __door_DoorProc_02
           : (I == 3)  ? __door_DoorProc_03
           : (I == 4)  ? __door_DoorProc_04
           : (I == 5)  ? __door_DoorProc_05
           : (I == 6)  ? __door_DoorProc_06
           : (I == 7)  ? __door_DoorProc_07
           : (I == 8)  ? __door_DoorProc_08
           : (I == 9)  ? __door_DoorProc_09
           : (I == 10) ? __door_DoorProc_10
           : (I == 11) ? __door_DoorProc_11
                       : __door_DoorProc_xx)...};
}

// Refusal checks shared by the two ways to open a door; the type entry, or null when refused.
const DoorDataSt* openable(StModel* door) {
  // A door that already has a slot is refused, because a second slot would move the same parts
  // twice.
  if (!door || destroyed(door) || !s_pDoor || slot_of(door)) return nullptr;
  const DoorDataSt* t = door_type(door);
  if (!t) return nullptr;
  // The event byte 255 keeps an event door shut until something else is written there.
  if (t->proc == 5 && placement(door)[DOOR_PLACE_EVENT] == NO_EVENT) return nullptr;
  return t;
}

}  // namespace

const std::array<DoorProc*, DOOR_PROCS> s_pDoorProcFunc = proc_table(std::make_index_sequence<DOOR_PROCS>());

void DOOR_Create() {
  s_pDoor = static_cast<DoorSt*>(Memm_Alloc(1, DOOR_SLOTS * sizeof(DoorSt), 16));
  if (!s_pDoor) {
    plat_log("door: no room for the door slots: doors stay shut");
    return;
  }
  std::memset(static_cast<void*>(s_pDoor), 0, DOOR_SLOTS * sizeof(DoorSt));
}

// Only forgets the pointer; the block is not given back here.
void DOOR_Destroy() { s_pDoor = nullptr; }

int DF_DOOR_DoorOpen(StModel* door, StModel* mech, int sound) {
  if (!mech || mech->kind != MODEL_KIND_MECH) return -1;
  const DoorDataSt* t = openable(door);
  DoorSt* s = t ? free_slot() : nullptr;
  if (!s) return -1;
  // A level that is too low still takes a slot and returns 0, but with the locked procedure. A
  // model without a mech record has level 0 and so passes only doors whose min_level is 0.
  if (door_level(mech) < t->min_level) fill(s, door, t, 0, DOOR_SOUND_NONE);
  else fill(s, door, t, t->proc, sound ? DOOR_SOUND_NONE : DOOR_SOUND_SILENT);
  return 0;
}

void DOOR_EventDoorOpen(StModel* door, int sound) {
  const DoorDataSt* t = openable(door);
  if (DoorSt* s = t ? free_slot() : nullptr) fill(s, door, t, t->proc, sound ? DOOR_SOUND_NONE : DOOR_SOUND_SILENT);
}

// Forces an event door into a given procedure and state, taking a slot if it has none. Doors whose
// table entry is not procedure 5 are left alone.
void DOOR_SetEventDoorState(StModel* door, int proc, int state, int sound) {
  if (!door || !s_pDoor) return;
  const DoorDataSt* t = door_type(door);
  if (!t || t->proc != 5) return;
  DoorSt* s = slot_of(door);
  if (s) {
    // In the open state the counter holds waiting time, not position. Set to open_frames, it tells
    // the opening step that nothing is left to move.
    if (s->state == DOOR_OPEN && state == DOOR_OPENING) s->counter = t->open_frames;
  } else {
    if (!(s = free_slot())) return;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    // A new slot that starts open or closing is taken as fully displaced, so closing makes all
    // open_frames steps back.
    s->counter = state >= DOOR_OPEN ? t->open_frames : 0;
  }
  s->proc = uint8_t(proc);
  s->state = uint8_t(state);
  s->model = door;
  s->slot = uint8_t(s - s_pDoor);
  s->type = t;
  s->sound = sound ? DOOR_SOUND_NONE : DOOR_SOUND_SILENT;
  centre_of(door, t, s->centre);
}

int DOOR_GetDoorState(StModel* model) {
  const DoorSt* s = slot_of(model);
  return s ? s->state : 0;
}

void DOOR_DoorProc() {
  for (int i = 0; s_pDoor && i < DOOR_SLOTS; ++i) {
    DoorSt* s = &s_pDoor[i];
    if (s->state == DOOR_FREE) continue;
    // A procedure number past the table releases the slot like the unused ones.
    s_pDoorProcFunc[s->proc < DOOR_PROCS ? s->proc : DOOR_PROCS - 1](s);
    // The state is tested first because the procedure may have just released the slot and cleared
    // its model pointer.
    if (s->state != DOOR_FREE && destroyed(s->model)) door_release(s);
  }
}
