/*
 * Turns the raw pad word of each frame into the button and stick state the mech code reads, and
 * drives rumble and the button-chord actions. RkUidev_Update decodes the word, stores it in the
 * ring and copies the frame from key_delay updates ago into dev->cur. The query functions read
 * dev->cur through the masks and axis choices that RkUidev_SetKeyConfig derived from the player's
 * settings, so the order is init, configuration, then an update before the queries of a frame.
 * RkCtrl_PadEvent is built on these queries, while the rumble functions keep their state in a
 * block of their own.
 */
#include "src/rk/rkuidev.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/tqlibpad/tqpad.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkcallees.h"
#include "src/stage/item.h"
#include "src/stage/stage.h"

// An all-zero word would not be neutral: nibble 0 decodes to -120, a full deflection, while nibble
// 8 decodes to +8, well inside the dead zone.
const uint32_t s_paddNeutral = 0x88880000u;

namespace {
// Button mask of each physical control; the stick directions have none.
constexpr uint16_t keyid2pad[RKUIDEV_CONTROLS] = {0x0010, 0x0040, 0x0080, 0x0020, 0x0400, 0x0100, 0x0002, 0, 0, 0,
                                                  0,      0x1000, 0x4000, 0x8000, 0x2000, 0x0800, 0x0200, 0x0004,
                                                  0,      0,      0,      0};
// Function code -> configured key.
struct SlotFunc {
  uint8_t func, key;
};
constexpr SlotFunc slot_func[RKUIDEV_KEYS] = {{0, 0},  {1, 1},  {2, 2},   {3, 3},   {6, 4},   {5, 5},
                                              {7, 6},  {4, 7},  {8, 8},   {9, 9},   {10, 10}, {11, 11},
                                              {12, 13}, {13, 14}, {14, 16}, {15, 15}, {16, 12}};
constexpr int KEY_TURN_LEFT = 2, KEY_TURN_RIGHT = 3, KEY_PURGE = 16;
constexpr uint16_t PURGE_CHORD = 0x0F00;  // L1 + R1 + L2 + R2
constexpr int ACTION_BLADE_FIRST = 11, ACTION_BLADE_LAST = 14, ACTION_OVER_BOOST = 18;
constexpr int DOOR_KIND = 80;
constexpr int SCRIPT_FIRST = 1000;
constexpr float PI = 3.14159265358979f;

RkUidevPrivSt* priv(RkUidevSt* dev) { return dev->priv.get(); }
// An out-of-range key and a key bound to no button both give mask 0, so held and pressed tests on
// them answer 0.
uint16_t key_mask(RkUidevSt* dev, int key) {
  if (key < 0 || key >= RKUIDEV_KEYS) return 0;
  RkUidevPrivSt* p = priv(dev);
  return p->key_mask[p->mode & 1][key];
}
// Leaves pressed at 0; RkUidev_Update works out the edges after the delay has been applied.
RkPadStateSt decode(uint32_t pad) {
  RkPadStateSt s{};
  s.held = uint16_t(pad);
  s.axis[0] = RkUidev_Nibble(pad >> 16);
  s.axis[1] = RkUidev_Nibble(pad >> 20);
  s.axis[2] = RkUidev_Nibble(pad >> 24);
  s.axis[3] = RkUidev_Nibble(pad >> 28);
  return s;
}
// An axis byte counts as deflected from the dead zone on (|v| >= 60).
bool deflected(int8_t v) { return uint8_t(v - RKUIDEV_DEAD_ZONE) < 137; }
}  // namespace

// The private block is wiped before the owner is stored. Key masks are 0 afterwards, so no
// configured key answers until RkUidev_SetKeyConfig has run.
int RkUidev_Init(RkUidevSt* dev, RkPlayerSt* owner) {
  if (!dev) return 0;
  std::memset(&dev->cur, 0, sizeof dev->cur);
  if (RkUidevPrivSt* p = priv(dev)) {
    std::memset(p, 0, sizeof *p);
    p->owner = owner;
  }
  return 1;
}

void RkUidev_SetKeyConfig(RkUidevSt* dev, const uint8_t* config) {
  RkUidevPrivSt* p = priv(dev);
  // The mode byte comes from a save: any non-zero value means the digital row, never beyond it.
  const bool analog = config[RKUIDEV_CONF_MODE] == 0;
  p->mode = analog ? 1 : 0;
  const uint8_t* row = config + (analog ? RKUIDEV_CONF_ANALOG : RKUIDEV_CONF_DIGITAL);
  for (const SlotFunc& sf : slot_func) {
    uint16_t mask = 0;
    // The first control carrying the function wins. A stick direction has mask 0, so a function
    // found there first reads as unpressed even if a later button carries it too; a function
    // missing from the row also gets 0.
    for (int j = 0; j < RKUIDEV_CONTROLS; ++j)
      if (row[j] == sf.func) {
        mask = keyid2pad[j];
        break;
      }
    p->key_mask[p->mode][sf.key] = mask;
  }
  if (!analog) return;
  // The stick controls choose which axis byte serves each configured axis.
  for (int c : {7, 18}) {
    // An axis choice changes only when the row names it. For example, function 0 on control 7
    // makes configured axis 1 read axis byte 1, on control 18 byte 3; if both carry it, 18 wins
    // because it is visited last.
    const uint8_t sel = c == 7 ? 1 : 3;
    if (row[c] == 0) p->axis_sel[1] = sel;
    if (row[c] == 10 || row[c] == 11) {
      p->axis_sel[3] = sel;
      p->axis3_dir = row[c] == 11 ? 1 : 0;
    }
  }
  for (int c : {9, 20}) {
    const uint8_t sel = c == 9 ? 2 : 0;
    if (row[c] == 2) p->axis_sel[0] = sel;
    if (row[c] == 8) p->axis_sel[2] = sel;
  }
}

// Drops buffered input only; the key masks, axis choices, delay and owner survive.
void RkUidev_ClearKeybuff(RkUidevSt* dev) {
  RkUidevPrivSt* p = priv(dev);
  std::memset(&dev->cur, 0, sizeof dev->cur);
  std::memset(p->event_pad, 0, sizeof p->event_pad);
  p->ring_index = 0;
  std::memset(p->ring, 0, sizeof p->ring);
}

void RkUidev_SetKeyDeray(RkUidevSt* dev, int frames) {
  // The ring holds eight frames, so a delay of eight or more would read the frame just written.
  priv(dev)->key_delay = uint16_t(frames < 0 ? 0 : frames > RKUIDEV_MAX_DELAY ? RKUIDEV_MAX_DELAY : frames);
}

void RkUidev_Update(RkUidevSt* dev, uint32_t pad) {
  RkUidevPrivSt* p = priv(dev);
  RkPlayerSt* owner = p->owner.get();
  if (owner && owner->out_of_area && s_sortie.type == SORTIE_MISSION_LIKE) pad = s_paddNeutral;
  RkPadStateSt frame{};
  // While the scene is locked the real pad is ignored and the event keys stand in for it. They are
  // consumed by one update, so a key that should stay down must be set again for each frame.
  if (MyI.sceneLock) {
    std::memcpy(&frame, p->event_pad, sizeof frame);
    std::memset(p->event_pad, 0, sizeof p->event_pad);
  } else {
    frame = decode(pad);
  }
  const int written = p->ring_index & (RKUIDEV_RING - 1);
  std::memcpy(p->ring[written], &frame, sizeof frame);
  p->ring_index = uint16_t((written + 1) & (RKUIDEV_RING - 1));
  // Taken before dev->cur is overwritten, since the edge test below needs the previous frame's
  // buttons.
  const uint16_t old = dev->cur.held;
  // With no armour points left the mech sees empty input, but the ring is still filled above.
  if (owner && owner->ap == 0) {
    dev->cur = RkPadStateSt{};
  } else {
    // The mask wraps negative differences: with written = 1 and a delay of 3, (1 - 3) & 7 = 6, the
    // slot filled three updates earlier. Delay 0 reads the frame just stored.
    std::memcpy(&dev->cur, p->ring[(written - p->key_delay) & (RKUIDEV_RING - 1)], sizeof dev->cur);
  }
  dev->cur.pressed = uint16_t(dev->cur.held & ~old);
}

int RkUidev_IsPadOnConf(RkUidevSt* dev, int key) { return (dev->cur.held & key_mask(dev, key)) ? 1 : 0; }
int RkUidev_IsPadTrgConf(RkUidevSt* dev, int key) { return (dev->cur.pressed & key_mask(dev, key)) ? 1 : 0; }
int RkUidev_IsPadOnMaskedEqual(RkUidevSt* dev, uint16_t mask, uint16_t value) {
  return (dev->cur.held & mask) == value ? 1 : 0;
}
int RkUidev_IsAnalog(RkUidevSt* dev) { return priv(dev)->mode == 1 ? 1 : 0; }

// Axis 3 is negated unless the configuration chose function 11 for it. The value is raw, with no
// dead zone applied.
int RkUidev_GetPadStickConf(RkUidevSt* dev, int axis) {
  if (axis < 0 || axis > 3) return 0;
  const RkUidevPrivSt* p = priv(dev);
  const int v = dev->cur.axis[p->axis_sel[axis] & 3];
  return axis == 3 && p->axis3_dir == 0 ? -v : v;
}

// In analog mode either movement axis must leave the dead zone. The unsigned compare in deflected
// covers both sides: 60 gives 0 and -60 gives 136, which pass, while -59 gives 137 and fails.
int RkUidev_IsMoving(RkUidevSt* dev) {
  const RkUidevPrivSt* p = priv(dev);
  if (p->mode == 1)
    return deflected(dev->cur.axis[p->axis_sel[1] & 3]) || deflected(dev->cur.axis[p->axis_sel[0] & 3]) ? 1 : 0;
  for (int k : {0, 1, 8, 9})
    if (RkUidev_IsPadOnConf(dev, k)) return 1;
  return 0;
}

// Changes held but not pressed, so only held tests see the turn. It must follow RkUidev_Update,
// which overwrites dev->cur; the next update also compares its edges with this altered state.
void RkUidev_SetFakeTurn(RkUidevSt* dev, int right) {
  const uint16_t off = key_mask(dev, right ? KEY_TURN_LEFT : KEY_TURN_RIGHT);
  const uint16_t on = key_mask(dev, right ? KEY_TURN_RIGHT : KEY_TURN_LEFT);
  dev->cur.held = uint16_t((dev->cur.held & ~off) | on);
}

// Bit k stands for configured key k. It is stored as physical buttons because the queries map back
// through the same masks. Each call replaces the earlier keys, and the delay ring applies to them
// as well.
void RkUidev_SetEventKey(RkUidevSt* dev, uint32_t keys) {
  uint16_t b = 0;
  for (int k = 0; k < RKUIDEV_KEYS; ++k)
    if (keys & (1u << k)) b = uint16_t(b | key_mask(dev, k));
  std::memcpy(priv(dev)->event_pad, &b, sizeof b);
}

// Slow means that no axis of the direction reaches 90; a diagonal needs both below it. Of the
// decoded stick values, 88 is still slow and 104 is not.
int RkUidev_IsAnalogSlowlyLeg(int direction, int x, int y) {
  switch (direction) {
    case 0: return y > -90;
    case 1: return x > -90 && y > -90;
    case 2: return x < 90 && y > -90;
    case 3: return x > -90;
    case 4: return x < 90;
    case 5: return y < 90;
    case 6: return x > -90 && y < 90;
    case 7: return x < 90 && y < 90;
    default: return 0;
  }
}

// Each axis of the direction maps 60..120 onto just above minimum..1. With minimum 0.5, a y of -60
// gives 0.5 + 0.5 / 61, about 0.508, and -120 gives 1. Diagonals add both parts, capped at 1.
// Inside the dead zone, or for an unknown direction, the result is 0 and *rate becomes 0.
float RkUidev_ApplyAnalogLegRate(int direction, int x, int y, float minimum, float* rate) {
  float ry = 0.0f, rx = 0.0f;
  if (direction >= 0 && direction <= 7) {
    const float span = 1.0f - minimum;
    if (direction >= 5 && y >= 60) ry = minimum + span * float(y - 59) / 61.0f;
    if (direction <= 2 && y <= -60) ry = minimum + span * float(-59 - y) / 61.0f;
    const bool left = direction == 1 || direction == 3 || direction == 6;
    const bool right = direction == 2 || direction == 4 || direction == 7;
    if (left && x <= -60) rx = minimum + span * float(-59 - x) / 61.0f;
    if (right && x >= 60) rx = minimum + span * float(x - 59) / 61.0f;
  }
  const float r = std::fmin(ry + rx, 1.0f);
  if (rate) *rate *= r;
  return r;
}

// ---- vibration ----
void Vibra_Init(RkVibraSt* block, int port) {
  std::memset(block, 0, sizeof *block);
  block->port = port;
}
void Vibra_SetPower(RkVibraSt* block, int power, int frames) {
  block->frames = 0;
  block->duration = int16_t(frames);
  block->power = uint8_t(power);
}
int Vibra_Update(RkVibraSt* block) {
  if (block->port != 0 && block->port != 1) return 0;
  int power = 0;
  if (block->frames < block->duration) {
    power = block->power;
    // The local copy still goes out on this last frame; the following update sends 0, which stops
    // the motor.
    if (++block->frames >= block->duration) block->power = 0;
  }
  tqpad_PadSetVibra(block->port, 0, power);
  return power;
}
void Vibra_StopAll() {
  tqpad_PadSetVibra(0, 0, 0);
  tqpad_PadSetVibra(1, 0, 0);
}
RkVibraSt* RkCtrl_GetVibra(RkPlayerSt* mech) { return &mech->inst->head.vibra; }

// ---- pad events ----
int RkCtrl_PadEvent(RkPlayerSt* mech) {
  RkUidevSt* dev = RkCtrl_GetUidev(mech);
  const bool chord = RkUidev_IsAnalog(dev) ? RkUidev_IsPadOnConf(dev, KEY_PURGE)
                                           : RkUidev_IsPadOnMaskedEqual(dev, PURGE_CHORD, PURGE_CHORD);
  if (chord) {
    if (mech->action >= ACTION_BLADE_FIRST && mech->action <= ACTION_BLADE_LAST) return 0;
    if (mech->weapon_sel[7] != 0) return 0;
    RkWep_RemoveLeftHandParts(mech, 0);
    return 1;
  }
  const int n = mech->index;
  // From here on only mechs of local human players act; the chord above has no such limit.
  if (n < 0 || n >= NowUserPlayerNum || n >= SORTIE_MECH_SLOTS || UseAI[n]) return 0;
  if (RkWep_IsPickUpWeapon(mech)) {
    float eye[4] = {mech->pos[0], mech->pos[1] - mech->height * 0.5f, mech->pos[2], mech->pos[3]};
    // Turns the heading by half a circle and wraps it: 1.0 becomes 4.14, then -2.14.
    float heading = mech->rot[1] + PI;
    if (heading > PI) heading -= 2.0f * PI;
    float angles[4] = {mech->view_angle[0], heading, 0.0f, 0.0f};
    const int item = DF_ITM_PickUp(eye, angles);
    if (item > 0) {
      RkWep_PickUpWeapon(mech, item);
      return 1;
    }
  }
  if (mech->action == ACTION_OVER_BOOST) return 0;
  StModel* object = mech->object_ahead.get();
  if (!object) return 0;
  const ArraySt* placement = static_cast<const ArraySt*>(object->placement.get());
  const int kind = placement ? placement->gimmick : 0;
  const int event = placement ? placement->hit_force : 0;
  int sum = 0;
  if (kind == DOOR_KIND && DF_DOOR_DoorOpen(object, mech->body.get(), 1) >= 0) sum += 1;
  if (event != 0) {
    // Codes below 1000 count as taken whatever the call answers; script codes count only when the
    // start succeeds.
    if (event < SCRIPT_FIRST) {
      EVMNG_Entry(event);
      sum += event;
    } else if (DF_ScriptStart(event, object) >= 0) {
      sum += event;
    }
  }
  // Runs for doors too, so a door that opens with event 5 can return 1 + 5 + 80 = 86.
  if (kind != 0 && ExecGimkEvent(object->msg_ctx.get()) >= 0) sum += kind;
  return sum;
}
