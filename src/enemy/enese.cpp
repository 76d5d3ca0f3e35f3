// Enemy sounds and effects.
#include "src/enemy/enese.h"

#include <cmath>

#include "src/enemy/enedamage.h"
#include "src/enemy/enemove.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/rk/rkwep.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/sound/sndse.h"
#include "src/stage/stginfo.h"

namespace {
// Turns an enemy's movement, boost and ground contact into voices, flames and sparks. Sounds go
// from a record of the type data through _DFene_SECall, and the looping ones leave their call slot
// in the enemy's voice array, where ENE_VOICE_NONE marks a free entry. Boost flames are held by
// pool index, so ene_boost_sfx_init must fill boost_magic before ene_boost_sfx can switch them,
// and ene_boost_sfx_delete kills and clears them. The spark routines use FRAME to spread their
// effects over the connection points. Heights grow downwards here, so a smaller y is higher.
constexpr int MAX_VOLUME = 127;
constexpr int BOOST_FLAMES = 4, FLAME_POINT = 16;
constexpr int FLAG_ATTACHED = 4, FLAG_ATTACHED_MIRROR = 0x204;
constexpr int SPARK_PERIOD = 10;
constexpr float SPARK_REACH = 0.15f, WADE_DEPTH = 10.0f;
constexpr float SPARK_MIN_SPEED = 0.2f, SPARK_TURN_SPEED = 0.3f;

bool playing(uint8_t v) { return v < ENE_VOICE_NONE; }

const EnemySoundSt* sound_of(const EnemySt* e, int n) {
  return e->data && n >= 0 && n < 8 ? &e->data->sound[n] : nullptr;
}

int capped(float v) {
  // The negated test also sends a NaN to 127. Volume 100 at scale 1.5 is 150 and becomes 127; a
  // negative level becomes 0.
  if (!(v < float(MAX_VOLUME))) return MAX_VOLUME;
  return v > 0.0f ? int(v) : 0;
}

// A flame is a particle of the pool named by its slot index.
_magic2_st* flame_of(int n) {
  // Index 0 stands for no flame, so it is refused together with numbers outside the pool.
  if (n <= 0 || n >= MAGIC2_SLOTS || !Mag2St) return nullptr;
  _magic2_st* p = &Mag2St[n];
  // The particle must still carry its own index as its state. Otherwise the stored number is
  // stale, and switching or killing it would hit something else.
  return p->state == n ? p : nullptr;
}

// Null also covers a point without a part, because callers go on to read the part's matrix.
EneVtxSt* point_of(const EnemySt* e, int point) {
  EneVtxSt* v = DFene_GetOBJCMAT(e->index, point);
  return v && v->part ? v : nullptr;
}

// The connection point's world position: its offset row through its part's world matrix.
void point_position(const EneVtxSt* v, float* out) {
  const float(*w)[4] = *v->part.get();
  const float* p = v->m[3];
  for (int c = 0; c < 4; ++c) out[c] = p[0] * w[0][c] + p[1] * w[1][c] + p[2] * w[2][c] + w[3][c];
  out[3] = 1.0f;
}

void spell_on_model(int spell, StModel* m) {
  if (!m) return;
  DF_SPELL2_AppearSpell(spell, ENE_ATK_NONE, ENE_NO_ATTACKER, nullptr, nullptr, m->pos, nullptr, nullptr, nullptr, m,
                        0, 0);
}
}  // namespace

int _DFene_SECall(const EnemySoundSt* r, const float* pos, float scale, int mode) {
  // A silent record reports the same value as a refused call, so a caller that stores the result
  // still has a free slot.
  if (!r || r->number == 0 || r->volume == 0) return ENE_VOICE_NONE;
  // Pan fills the upper half and the limited volume the lower: pan 64, volume 100 and scale 0.5
  // give (64 << 16) | 50.
  const int param = (int(r->pan) << 16) | capped(float(r->volume) * scale);
  switch (mode) {
    case 0: return Voice_CallPoint(r->number, param, pos, r->pitch);
    case 1: return Voice_CallTraceLoc(r->number, param, pos, r->pitch);
    default: return 0;
  }
}

void DFene_SEStop(EnemySt* e, int slot) {
  if (!e || slot >= ENE_SE_SLOTS) return;
  // A negative slot covers 0 to 2; slot 1 covers just 1.
  for (int s = slot < 0 ? 0 : slot; s < (slot < 0 ? ENE_SE_SLOTS : slot + 1); ++s) {
    if (!playing(e->voice[s])) continue;
    Voice_Stop(e->voice[s], 0);
    e->voice[s] = ENE_VOICE_NONE;
  }
}

void DFene_SEStopAll() {
  for (int i = 0; i < StgInfo.nChr; ++i) DFene_SEStop(DFene_GetEnemy(i), -1);
}

// The ramp moves one step per call, up while there is a direction and down without one, and volume
// follows ramp / 30. After 15 moving calls from rest the level is 0.5. At ramp 0 it returns before
// the voice, so an enemy that stands still starts no loop.
void enese_call_loop_on_move(EnemySt* e, const EnemySoundSt* r, int slot, int direction) {
  if (slot < 0 || slot >= ENE_SE_SLOTS) return;
  if (direction == ENE_DIR_NONE) {
    if (e->move_sound_ramp > 0) --e->move_sound_ramp;
  } else if (e->move_sound_ramp < ENE_MOVE_RAMP_MAX) {
    ++e->move_sound_ramp;
  }
  const float v = float(e->move_sound_ramp) / float(ENE_MOVE_RAMP_MAX);
  if (v <= 0.0f) return;
  if (playing(e->voice[slot])) {
    // The running loop follows record 0's level, whichever record started it.
    const EnemySoundSt* r0 = sound_of(e, 0);
    if (!r0) return;
    const int high = r0->pan < MAX_VOLUME ? r0->pan : MAX_VOLUME;
    Voice_SetLoopVoiceParamVmt(e->voice[slot], (high << 16) | capped(v * float(r0->volume)), r0->pitch);
    return;
  }
  StModel* m = e->model;
  // A refused call stores ENE_VOICE_NONE, so the next call tries again.
  e->voice[slot] = uint8_t(_DFene_SECall(r, m ? m->pos : nullptr, v, 1));
}

void enese_call_boost(EnemySt* e, int slot) {
  // Leaves a running loop alone, which lets ene_boost_sfx call this on each boosting step. The
  // slot number also picks the sound record.
  if (slot < 0 || slot >= ENE_SE_SLOTS || playing(e->voice[slot])) return;
  StModel* m = e->model;
  e->voice[slot] = uint8_t(_DFene_SECall(sound_of(e, slot), m ? m->pos : nullptr, 1.0f, 1));
}

// A one-shot from record 3. Its voice is not stored, so DFene_SEStop cannot cut it short; the
// model must not be null.
void ene_rk_se_jet(EnemySt* e, StModel* m) { _DFene_SECall(sound_of(e, 3), m->pos, 1.0f, 0); }

void ene_boost_mng(int effect, int on) {
  if (_magic2_st* p = flame_of(effect)) DF_MAGIC2_Boost(p, on);
}

void ene_boost_sfx(EnemySt* e, int slot) {
  const int on = (e->motion & ENE_MOTION_BOOST) ? 1 : 0;
  if (on) {
    enese_call_boost(e, slot);
    // The jet sounds on the step where boost goes from off to on, not while it is held.
    if (!(e->motion & ENE_MOTION_BOOST_WAS) && e->model) ene_rk_se_jet(e, e->model);
  } else {
    DFene_SEStop(e, slot);
  }
  for (int i = 0; i < BOOST_FLAMES; ++i) ene_boost_mng(e->boost_magic[i], on);
}

void ene_boost_sfx_init(EnemySt* e, StModel*, int main_effect, int second_effect) {
  const int effects[2] = {main_effect, second_effect};
  for (int i = 0; i < BOOST_FLAMES; ++i) {
    // Cleared first, so that a flame skipped below reads as absent.
    e->boost_magic[i] = 0;
    // Flames 0 and 1 use the main effect, 2 and 3 the second, at points 16 to 19. The odd one of
    // each pair gets the mirrored flag.
    if (effects[i / 2] <= 0) continue;
    EneVtxSt* v = point_of(e, FLAME_POINT + i);
    if (!v) continue;
    auto* p = static_cast<_magic2_st*>(DF_MAGIC2_AppearBoost(effects[i / 2], reinterpret_cast<ObjCMatSt*>(v), *v->part.get(),
                                                             (i & 1) ? FLAG_ATTACHED_MIRROR : FLAG_ATTACHED));
    // The particle's state is kept as its index, which is what flame_of checks later.
    e->boost_magic[i] = uint16_t(p && p->state > 0 ? p->state : 0);
  }
}

void ene_boost_sfx_delete(EnemySt* e) {
  for (int i = 0; i < BOOST_FLAMES; ++i) {
    if (_magic2_st* p = flame_of(e->boost_magic[i])) DF_MAGIC2_Kill(p);
    // Zeroing the entry makes a second delete harmless.
    e->boost_magic[i] = 0;
  }
}

int DFene_SFX_flag(EnemySt* e, int effect, int point, int flag) {
  EneVtxSt* v = e ? point_of(e, point) : nullptr;
  if (!v) return 0;
  return DF_MAGIC2_AppearMagicOCMP(effect, reinterpret_cast<ObjCMatSt*>(v), flag);
}

int DFene_SFX(EnemySt* e, int effect, int point) { return DFene_SFX_flag(e, effect, point, 0); }

void DFene_SFX_NAP(StModel* m) { spell_on_model(ENE_SPELL_NAP, m); }
void DFene_SFX_ECM(StModel* m) { spell_on_model(ENE_SPELL_ECM, m); }
void DFene_BurnProc(EnemySt*, StModel* m) { DFene_SFX_NAP(m); }

void esfx_spark(EnemySt* e, int point, int spell, int mode) {
  EneVtxSt* v = point_of(e, point);
  if (!v) return;
  float vx = e->velocity[0], vz = e->velocity[2];
  const float speed = std::sqrt(vx * vx + vz * vz);
  if (speed < SPARK_MIN_SPEED) return;
  // Between 0.2 and 0.3 the direction is flipped here and again by the half turn below, so slow
  // sparks point along the motion. Faster ones point against it: velocity (0, 1) in x and z gives
  // a yaw of pi.
  if (speed < SPARK_TURN_SPEED) vx = -vx, vz = -vz;
  alignas(16) float pos[4];
  point_position(v, pos);
  alignas(16) const float rot[4] = {0.0f, calc_wrap_angle(std::atan2(vx, vz) + CALC_PI), 0.0f, 1.0f};
  DF_SPELL2_AppearSpell(spell, ENE_ATK_NONE, ENE_NO_ATTACKER, nullptr, nullptr, pos, rot, nullptr, nullptr, nullptr,
                        uint32_t(mode), 0);
}

void enesfx_tank_spark(EnemySt* e) {
  StModel* m = e->model;
  if (!m) return;
  // Water counts when its surface lies above the floor, meaning its height value is the smaller
  // one.
  const int kind = e->water_height < e->floor_height ? m->water_attr : m->floor_attr;
  int effect = 0;
  if (kind == 1)
    effect = ENE_SPARK_MAGIC_WATER;
  else if (kind == 4 && (e->action == 6 || e->direction != ENE_DIR_NONE))
    effect = ENE_SPARK_SPELL_METAL;
  if (!effect || FRAME % SPARK_PERIOD != 0) return;
  // One point emits every 10 frames, and the four take turns over 40. At FRAME 130 this is 13 % 4
  // = 1, the second point.
  DFene_SFX(e, effect, ENE_SPARK_POINT + (FRAME / SPARK_PERIOD) % ENE_SPARK_POINTS);
}

void common_spark_mng(EnemySt* e, StModel* m, int count, int water_check) {
  if (e->action != 1 && e->action != 2 && e->action != 4 && e->action != 5) return;
  // Without the water check the height is just 0; the uses of it below that lead to an effect test
  // water_check first.
  const float w = water_check ? ene_get_water_high(m, m->pos) : 0.0f;
  const int k = m->floor_attr;
  const float y = m->pos[1], floor = e->floor_height;
  // True from 0.15 above the floor downwards.
  const bool near_floor = y > floor - SPARK_REACH;
  // Wading: the surface lies above the floor, the feet below it and the middle still above it.
  const bool wading = w < floor && y > w - WADE_DEPTH && y - m->height / 2.0f < w;
  // Mask 10 compares bits 1 and 3 of the frame with the point's number, mask 1 just the odd or
  // even bit. With mask 10, points 1 and 4 emit on frames 0, 1, 4 and 5 of every 16, points 2 and
  // 3 on frames 2, 3, 6 and 7. With mask 1, odd points emit on odd frames.
  int mask = k >= 1 && k <= 5 ? 10 : 1;
  if (k == 0 && water_check && y > w - WADE_DEPTH) mask = 10;
  if (count > ENE_SPARK_POINTS) count = ENE_SPARK_POINTS;
  for (int i = 1; i <= count; ++i) {
    if (((i ^ FRAME) & mask) != 0) continue;
    const int point = ENE_SPARK_POINT - 1 + i;
    switch (k) {
      case 4:
        if (near_floor) esfx_spark(e, point, ENE_SPARK_SPELL_METAL, 0);
        break;
      case 0:
        if (!water_check) {
          if (near_floor) esfx_spark(e, point, ENE_SPARK_SPELL_DUST, 2);
          break;
        }
        // Dust needs the feet more than 10 above the surface and wading needs them lower than
        // that, so one point never makes both.
        if (y < w - WADE_DEPTH && near_floor) esfx_spark(e, point, ENE_SPARK_SPELL_DUST, 2);
        if (wading) DFene_SFX(e, ENE_SPARK_MAGIC_WATER, point);
        break;
      case 1:
        if (water_check && wading) DFene_SFX(e, ENE_SPARK_MAGIC_WATER, point);
        break;
      default: break;
    }
  }
}
