// The generator, cooling, sensors and warnings of a mech, worked out once a frame by RkCtrl_Exec.
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/rk/parts/ob.h"
#include "src/rk/rkact.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkuidev.h"
#include "src/stage/ecmfield.h"
#include "src/stage/stage.h"
#include "src/stat/lock.h"

namespace {
constexpr uint16_t WARN_ANY = 0x0001, WARN_ECM = 0x0002, WARN_RADAR = 0x0004, WARN_LOCK = 0x0008,
                   WARN_HOT = 0x0010, WARN_OVERHEAT = 0x0020, WARN_LEGS = 0x0100, WARN_GENERATOR = 0x0200,
                   WARN_ARMS = 0x0400;
constexpr uint8_t SENSOR_HALF_JAM = 0x02, SENSOR_RADAR_IMMUNE = 0x10, SENSOR_LOCK_IMMUNE = 0x20;
constexpr uint8_t SPECIAL_SLOW = 2, SPECIAL_GAZE = 3;
constexpr uint16_t TEAM_STEALTH = 0x1000;
constexpr int KEY_BOOST = 5;
constexpr int BOOST_START_FRAMES = 3;
constexpr float RADAR_FOUND_SCALE = 1.2f, RADAR_EASE = 0.1f;
constexpr int POS_RADIATOR = 7, POS_INSIDE = 8, POS_EXT = 9, POS_BACK_R = 10, POS_BACK_L = 11, POS_ARM_R = 12,
              POS_ARM_L = 13, POS_BOOSTER = 4;

// Shared record for heat damage. Its flags stay fixed, while __UpdateTemperature rewrites the
// damage field before each hand-over.
RkDamageSt s_temp_dstat{RKDMG_SELF_FLAGS, 0, 0, 0};
RkDamageSt execrk_flare_dstat{RKDMG_SELF_FLAGS, 0, 0, 0};
const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};

float E(int n) { return g_asmparam[n]; }
bool exhausted(const RkPlayerSt* m) { return (m->state & RK_STATE_CHARGING) != 0; }
bool overheated(const RkPlayerSt* m) { return (m->state & RK_STATE_OVERHEAT) != 0; }

// NaN gives 0 and the limits are tested before the cast, because converting an out-of-range float
// to an integer is undefined in C++.
int32_t sat_i32(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}
int32_t sat_i32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
// Frame counts and levels of 16 bits: negative and NaN give 0.
int32_t sat_u16(float v) { return !(v > 0.0f) ? 0 : v >= 65535.0f ? 0xFFFF : int32_t(v); }
// The result always fits a signed 16-bit counter. Fractions are cut off, so 0.9 gives 0 frames and
// starts nothing.
int16_t sat_frames(float v) { return int16_t(!(v > 0.0f) ? 0 : v >= 32767.0f ? 0x7FFF : int(v)); }

// ps2_rand() x 2^-31 below p.
bool roll_below(float p) { return float(ps2_rand()) * (1.0f / 2147483648.0f) < p; }

// An index outside the sortie slots reads as side 0 instead of running past the table.
int ecm_side(const RkPlayerSt* m) {
  return m->index >= 0 && m->index < SORTIE_SLOTS ? s_sortie.prov_ecm_side[m->index] : 0;
}

// The summed energy load of the fitted parts.
int64_t energy_load(const RkAsmParamSt& a, const RkPlayerParamSt* p) {
  auto present = [&](int pos) { return a.asm_parts[pos] != 0; };
  // The first operand is widened so that the whole sum runs in 64 bits. These six parts count
  // without a presence check.
  int64_t load = int64_t(p->fcs.c.drain) + p->generator.c.drain + p->arms.b.c.drain + p->legs.b.c.drain +
                 p->head.b.c.drain + p->core.b.c.drain;
  if (present(POS_ARM_R)) load += p->arm_right.c.drain;
  if (present(POS_ARM_L)) load += p->arm_left.c.drain;
  if (present(POS_BACK_R) && p->back[0].c.kind == 0) load += p->back[0].c.drain;
  if (present(POS_BACK_L)) load += p->back[1].c.drain;
  // A fitted booster adds no load on legs of kind 3 or 4.
  if (present(POS_BOOSTER) && p->legs.b.c.kind != 3 && p->legs.b.c.kind != 4) load += p->booster.c.drain;
  if (present(POS_INSIDE)) load += p->inside.c.drain;
  if (present(POS_EXT)) load += p->ext.c.drain;
  if (present(POS_RADIATOR)) load += p->radiator.c.drain;
  return load;
}
}  // namespace

// ---- ECM ----
void rkctrl_EcmNoise(RkPlayerSt* m) {
  const int level = EcmField_GetEcmNoiseLv(ecm_side(m));
  m->ecm_noise = uint16_t(level < 0 ? 0 : level > 0xFFFF ? 0xFFFF : level);
  // The excess uses the full level, not the value clamped to 16 bits for ecm_noise.
  const float excess = float(int64_t(level) - m->asmp.ecm_resist);
  float ratio = 0.0f;
  if (excess > 0.0f) {
    // E(177) is the excess at which the ratio reaches 1: with E(177) at 200, an excess of 50 gives
    // 0.25. A zero divisor counts as full jamming.
    ratio = E(177) == 0.0f ? 1.0f : excess / E(177);
    ratio = !(ratio > 0.0f) ? 0.0f : ratio > 1.0f ? 1.0f : ratio;
  }
  m->ecm_ratio = ratio;
  m->lock.extra_frames = 0;
  if (ratio > 0.0f) {
    m->warning |= WARN_ECM;
    m->lock.extra_frames = sat_u16(ratio * E(178));
    // A running jam is never extended, since a new one is rolled only once the counter is back at
    // 0. Both the chance and the length grow with the ratio.
    if (m->lock_jam_frames == 0 && roll_below(ratio * E(179))) m->lock_jam_frames = sat_frames(ratio * E(180));
  }
}

// ---- energy ----
void rkctrl_Energy(RkPlayerSt* m) {
  const RkAsmParamSt& a = m->asmp;
  int64_t drain = 0;
  if (m->action == RKACT_OB) {
    const bool boost = RkUidev_IsPadOnConf(RkCtrl_GetUidev(m), KEY_BOOST) != 0;
    drain = sat_i32(float(a.ob_cost2) + (boost ? float(a.boost_drain) * 0.5f : 0.0f));
  } else if (m->boost_frames != 0) {
    float d = float(a.boost_drain);
    if (m->action == RKACT_DASH) d *= 0.5f;
    if (m->boost_frames <= BOOST_START_FRAMES) d *= E(185);
    drain = sat_i32(d);
  }
  // Only the boost or OB cost is in drain so far, so the standing costs added below do not stop
  // the generator. While charging, it runs even during a boost.
  int64_t gain = drain != 0 && !exhausted(m) ? 0 : __CalcEnergyAdd(m);
  if (overheated(m)) gain = 0;
  drain += overheated(m) ? a.radiator_cool[1] : a.radiator_cool[0];
  const RkInstHeadSt& h = m->inst->head;
  if ((a.special_kind == SPECIAL_SLOW && h.slow_active) || (a.special_kind == SPECIAL_GAZE && h.gaze_lock))
    drain += a.ob_cost2;
  if (m->shield_up) drain += a.shield_drain;
  // By now drain also holds the radiator, special and shield costs, so the two flags act on the
  // whole sum. Halving drops the remainder: 7 becomes 3.
  if (m->special & RK_SPECIAL_NO_BOOST_ENERGY)
    drain = 0;
  else if (m->special & RK_SPECIAL_HALF_BOOST_ENERGY)
    drain /= 2;
  // Added after the tests above, so this supply also arrives while boosting or overheated.
  gain += rkext_GetEnergySupply(m);

  if (!exhausted(m)) {
    // The cap comes before the drain: with a maximum of 1000, a full store, gain 50 and drain 30
    // leave 970.
    const int64_t filled = std::min<int64_t>(int64_t(m->energy) + gain, m->energy_max);
    const int64_t e = filled - drain;
    // Landing exactly on 0 is still allowed; only a shortfall empties the store and starts
    // charging.
    if (e < 0) {
      m->energy = 0;
      m->state |= RK_STATE_CHARGING;
      if (m->index == 0) TrainingTrendIncreaseCharge();
      Info_IncData(INFO_RK, 9, m->index, 0);
    } else {
      m->energy = sat_i32(e);
    }
    // The lower part of the gauge is compressed to a quarter. With a reserve of 4000 and
    // generator_value 1000, energy 2000 shows 500 and energy 5000 shows 2000.
    m->energy_gauge = m->energy <= m->energy_reserve
                          ? m->energy / 4
                          : sat_i32(int64_t(m->energy) - m->energy_reserve + a.generator_value);
  } else {
    // While charging, drain is ignored and energy stays put. The gauge alone climbs by half the
    // gain, and reaching energy_capacity refills the store in one step.
    m->energy_gauge = sat_i32(int64_t(m->energy_gauge) + gain / 2);
    if (m->energy_gauge >= a.energy_capacity) {
      m->energy = m->energy_max;
      m->state &= uint16_t(~RK_STATE_CHARGING);
    }
  }
}

// ---- heat ----
void rkctrl_BoostHeat(RkPlayerSt* m) {
  if (m->boost_frames == 0) return;
  RkCtrl_AddHeat(m, m->asmp.boost_heat * (m->boost_frames <= BOOST_START_FRAMES ? E(184) : 1.0f));
}

void __UpdateTemperature(RkPlayerSt* m) {
  RkInstHeadSt& h = m->inst->head;
  const RkAsmParamSt& a = m->asmp;
  const float k1 = E(68), k2 = E(69), k3 = E(70), k4 = E(71);
  const float air = m->body ? m->body->air_temp[0] : 0.0f;
  // The second cooling value applies only while overheated and not charging; charging falls back
  // to the normal one.
  const float cooling = overheated(m) && !exhausted(m) ? a.heat_cooling2 : a.heat_cooling;
  const float s = h.heat_carried + a.generator_heat + h.heat_in - cooling - m->extra_cooling;
  const float total = s + (air - m->temperature) * k1;
  m->temperature = std::fmax(m->temperature + k3 * k2 * total, k4);
  // The share k2 of the heat balance acts now and the rest waits: with k2 at 0.25 and s at 100, 75
  // is carried over. Surplus cooling is not saved up, as a negative balance becomes 0.
  h.heat_carried = std::fmax(0.0f, s * (1.0f - k2));
  h.heat_in = 0.0f;

  const float limit = float(a.core_value[0]), caution = float(a.core_value[1]);
  // The state has a wide gap between start and end: with a limit of 300 it begins above 300 and
  // ends at 150 or less. The frame that sets it deals no damage yet; that starts on the next call.
  if (overheated(m)) {
    if (m->index == 0) TrainingTrendIncreaseOverheat();
    m->warning |= WARN_OVERHEAT;
    if (m->temperature > limit) {
      const int32_t dmg = sat_u16((m->temperature - limit) * E(72));
      s_temp_dstat.damage = uint16_t(dmg);
      RK_add_damage(m, &s_temp_dstat, kZero, m->pos, dmg);
    }
    if (m->temperature <= limit * 0.5f) m->state &= uint16_t(~RK_STATE_OVERHEAT);
  } else if (m->temperature > limit) {
    m->state |= RK_STATE_OVERHEAT;
  } else if (m->temperature > caution) {
    m->warning |= WARN_HOT;
  }
  // Holds a dead mech at the lowest temperature, whatever heat was added this frame.
  if (m->dead && s_sortie.type == SORTIE_MISSION_LIKE) m->temperature = k4;
}

// ---- radar ----
void rkctrl_Radar(RkPlayerSt* m) {
  const RkAsmParamSt& a = m->asmp;
  RkInstHeadSt& h = m->inst->head;
  int64_t period = a.radar_period;
  if (m->ecm_ratio > 0.0f) {
    m->warning |= WARN_RADAR;
    // Jamming lengthens the period, so the radar refreshes less often even when no full blackout
    // was rolled.
    period += sat_i32(m->ecm_ratio * E(181));
    if (m->radar_jam_frames == 0 && roll_below(m->ecm_ratio * E(182)))
      m->radar_jam_frames = sat_frames(m->ecm_ratio * E(183));
  }
  if (h.radar_countdown > 0) --h.radar_countdown;
  h.radar_ready = h.radar_countdown == 0;
  if (a.sensor_flags & SENSOR_RADAR_IMMUNE) m->radar_jam_frames = 0;
  // The counter drops before it is tested, so a jam set to 3 blanks this frame and the next, then
  // ends.
  if (m->radar_jam_frames >= 1) --m->radar_jam_frames;
  if (m->radar_jam_frames != 0) {
    m->radar_range = 0.0f;
    m->warning |= WARN_RADAR;
    return;
  }
  // Refreshes fall on multiples of the period, such as frames 0, 30 and 60 for 30. A period of 0
  // or less never refreshes and must not reach the modulo.
  if (period <= 0 || uint32_t(FRAME) % uint64_t(period) != 0) return;
  std::memcpy(m->radar_snap[0], m->pos, sizeof m->radar_snap[0]);
  std::memcpy(m->radar_snap[1], m->rot, sizeof m->radar_snap[1]);
  float distance = 0.0f;
  const bool found = DF_CALC_GetNearestEnemy(m->pos, a.radar_value2, &distance, m->index) != nullptr;
  const float target = found ? a.radar_value2 * RADAR_FOUND_SCALE : a.radar_range;
  // Each refresh closes a tenth of the gap, so after a blackout the range grows back from 0:
  // towards 1000 it goes 100, 190, 271.
  m->radar_range += (target - m->radar_range) * RADAR_EASE;
  DF_RADER_SetRaderStruct(m->radar_range, m->index);
}

// ---- stealth and lock jamming ----
void rkctrl_StealthJam(RkPlayerSt* m) {
  if (m->stealth_frames > 0) --m->stealth_frames;
  if (m->drain_frames > 0) --m->drain_frames;
  if (m->asmp.sensor_flags & SENSOR_LOCK_IMMUNE) m->lock_jam_frames = 0;
  if (m->lock_jam_frames >= 1) {
    m->warning |= WARN_LOCK;
    // The flag makes the locks clear once, on the first jammed frame, and not on every frame of
    // the jam.
    if (!(m->lock.flags & LOCK_MNG_DISABLED)) {
      m->lock.flags |= LOCK_MNG_DISABLED;
      Lock_ClearMng(&m->lock, 0);
      Lock_ClearMng(&m->lock, 1);
    }
    --m->lock_jam_frames;
  } else {
    m->lock.flags &= uint8_t(~LOCK_MNG_DISABLED);
  }
}

// ---- burning ----
void rkctrl_Burning(RkPlayerSt* m) {
  if (m->flare_frames <= 0) return;
  // A negative value is stored as 0 in the unsigned field.
  execrk_flare_dstat.damage = uint16_t(m->flare_damage < 0 ? 0 : m->flare_damage);
  RkCtrl_AddHeat(m, E(110));
  RK_add_damage(m, &execrk_flare_dstat, kZero, m->pos, m->flare_damage);
  --m->flare_frames;
}

// ---- warning summary ----
void rkctrl_WarningSummary(RkPlayerSt* m) {
  const RkAsmParamSt& a = m->asmp;
  // A mech with practically no radar range has nothing to jam, so its radar warning is withdrawn.
  if (a.radar_range < 0.001f) m->warning &= uint16_t(~WARN_RADAR);
  if (const RkPlayerParamSt* p = a.asm_params.get()) {
    // Legs do not carry themselves: a total of 6000 with legs of 2000 is compared as 4000.
    if (int64_t(p->legs.load) < int64_t(a.total_weight) - p->legs.b.c.weight) m->warning |= WARN_LEGS;
    if (p->core.arm_load < a.arm_weight) m->warning |= WARN_ARMS;
    if (int64_t(p->generator.output) < energy_load(a, p)) m->warning |= WARN_GENERATOR;
  }
  // Must follow every other warning, since it sums up whether some bit is set.
  if (m->warning) m->warning |= WARN_ANY;
  if (StModel* b = m->body.get()) {
    if (m->stealth_frames > 0)
      b->team |= TEAM_STEALTH;
    else
      b->team &= uint16_t(~TEAM_STEALTH);
  }
}
