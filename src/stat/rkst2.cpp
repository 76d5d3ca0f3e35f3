/*
 * Keeps one status record per shown view in step with the mech that view follows. DF_RKST2_Open
 * resets the records and loads the textures; DF_RKST2_UpdateStat then picks each view's mech and
 * either wipes the record or passes it to update_view. A record whose mech field differs from the
 * view's mech goes through restart first, which takes over that mech's build and options. Blink,
 * voice and colour timers count update calls, so a second update in one frame would make them run
 * fast. Later steps of update_view read fields that earlier ones wrote, so their order matters.
 */
#include "src/stat/rkst2.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/enemy/enemy.h"
#include "src/lib/mathtbl.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/myopt.h"
#include "src/main/sortie.h"
#include "src/main/viewmode.h"
#include "src/menu/mfunc.h"
#include "src/rk/combat.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkext.h"
#include "src/rk/rkwep.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/stat/cmdlist.h"
#include "src/stat/gauge.h"
#include "src/stat/initckpt.h"
#include "src/stat/lock.h"
#include "src/stat/radar.h"
#include "src/stat/sgnl.h"
#include "src/stat/stattex.h"
#include "src/stat/wepicon.h"

int32_t StatType = -1;

namespace {

constexpr uint32_t DISP_KEPT = 0x100;
constexpr int VOICE_ENERGY = 11, VOICE_SYSERR = 13, VOICE_LEAVE = 9;
constexpr int VOICE_PARAM = 0x3C0050;
constexpr int ENERGY_DROP_VOICE = 801;
// Bits 1-3, 5 and 8-15 share one voice, bit 4 has its own, and bits 0, 6 and 7 raise none.
constexpr uint16_t ERROR_VOICE_BITS = 0xFF2E, ERROR_ENERGY_BIT = 0x10;
constexpr int EXT_NONE = 17;
// 100 minutes at 60 frames a second; the frame count stops there.
constexpr int STATS_FRAMES_MAX = 360000;
constexpr int TARGET_PHASES = 25, TARGET_FORGET = 31;
constexpr uint8_t EVENT_INTERCEPT = 0x1, EVENT_SPARE = 0x2;
constexpr int LEFT_GUN = 3, LEFT_NONE = 4;

// x / y, with a zero divisor giving the largest float of x's sign (0 for 0 / 0).
float fdiv(float x, float y) {
  if (y != 0.0f) return x / y;
  return x == 0.0f ? 0.0f : std::copysign(FLT_MAX, x) * (std::signbit(y) ? -1.0f : 1.0f);
}

// Takes the lowest byte first: 0x80402010 becomes 16, 32, 64, 128.
void unpack(int32_t* out, uint32_t c) {
  for (int i = 0; i < 4; ++i) out[i] = int32_t(c >> (8 * i) & 0xFF);
}

int cockpit_colour_option(int m) {
  const auto* opt = reinterpret_cast<const StRkOptRecord*>(Sortie_GetRkOption(m));
  return opt ? opt->cockpitColor : 0;
}

// Resets the whole record, statistics included, and keeps only display bit 0x100. The mech of -1
// makes update_view call restart as soon as the view shows a mech again.
void clear_record(GaugeInfoSt& r) {
  const uint32_t kept = r.dispFlags & DISP_KEPT;
  r = GaugeInfoSt{};
  r.dispFlags = kept;
  r.mech = -1;
  r.makerCode = -1;
}

// With the lamp and voice timers at zero, a condition the new mech already has lights and speaks
// in this same update. The statistics are not touched, so they run on across a change of mech.
void restart(GaugeInfoSt& r, RkPlayerSt* me, int m) {
  r.leaveBlink = r.leaveVoice = 0;
  std::memset(r.lamp, 0, sizeof r.lamp);
  std::memset(r.lampVoice, 0, sizeof r.lampVoice);
  r.sysErrVoice = r.energyVoice = 0;
  r.mech = m;
  r.makerCode = int8_t(WEPICON_HeadMaker(m));
  r.eobKind = me->asmp.special_kind;
  r.radarKind = me->asmp.radar_kind;
  r.design = uint8_t((r.eobKind != 1 ? 1 : 0) | (ViewMode_UseCockpit(m) << 4));
  const auto* opt = reinterpret_cast<const uint8_t*>(Sortie_GetRkOption(m));
  // The low byte is taken afresh from the first option byte, so low bits set through
  // DF_RKST2_DispSwitch are lost here; the higher bits stay.
  r.dispFlags = (r.dispFlags & ~0xFFu) | (opt ? opt[0] : 0u);
  const int type = s_sortie.type;
  // Sortie types from arena to single lose bit 4, the others lose bits 0-3.
  r.dispFlags &= type >= SORTIE_ARENA && type <= SORTIE_SINGLE ? ~0x10u : ~0x0Fu;
  const int colour = cockpit_colour_option(m);
  if (StatType == 5 || StatType == 6) {
    InitCkpt_GetPanelColor(r.mainColor, std::clamp(colour, 0, 7));
    change_cockpit_screen_color(std::clamp(colour, 0, 7));
  } else {
    unpack(r.mainColor, DF_MFUNC_GetCockpitColor(nullptr, colour));
  }
}

// Above the reserve, energyRatio carries the gauge and the peak simply follows the energy. At or
// below it, energyRatio becomes -1 and lowEnergyRatio carries the value instead. Charging puts the
// threshold at the full capacity, so a charging mech takes the low branch at any energy up to its
// maximum. A maximum of 0 counts as 1 to keep the divisions valid.
void energy(GaugeInfoSt& r, const RkPlayerSt* me) {
  const int32_t cap = me->energy_max ? me->energy_max : 1;
  const int32_t e = me->energy;
  const int32_t w = me->state & RK_STATE_CHARGING ? cap : me->energy_reserve;
  if (w < e) {
    r.energyRatio = float(e) / float(cap);
    r.energyPeak = e;
    r.lowEnergyRatio = float(w) / float(cap);
    return;
  }
  r.energyRatio = -1.0f;
  if (r.energyPeak < e) r.energyPeak = e;
  // The voice comes once per 801 units lost since the last peak: with a peak of 5000 it speaks at
  // 4199, which becomes the new peak, and next at 3398.
  if (int64_t(r.energyPeak) - e >= ENERGY_DROP_VOICE) {
    r.energyPeak = e;
    Voice_Call(VOICE_ENERGY, 127);
  }
  r.lowEnergyRatio = float(e) / float(cap);
}

// Reads r.heat, so the heat of this frame must be stored before the call. Frozen statistics and
// training leave the block as it is.
void statistics(GaugeInfoSt& r) {
  GaugeStatBlockSt& s = r.stats;
  if (s.frozen || MyI.training) return;
  s.missLockTime = GetMissLockTime();
  if (s.frames < STATS_FRAMES_MAX) ++s.frames;
  s.restTime = RK_VS_RESTTIME;
  s.trainingTrend = GetTrainingTrend();
  s.bladeKills = GetBladeKill();
  const int n = s.heatMeanFrames;
  // Running mean without a stored sum: a mean of 100 over 3 frames and a new heat of 200 give (200
  // + 300) / 4 = 125.
  s.heatMean = (float(r.heat) + s.heatMean * float(n)) / float(n + 1);
  if (n < INT32_MAX) s.heatMeanFrames = n + 1;
  s.heatPeak = std::max(s.heatPeak, r.heat);
}

// Share still alive among the enemies and computer-slot mechs whose team bit 0 is clear: 3 alive
// of 4 counted give 0.75. With none counted the result is 0, not a division by zero.
float remnant_ratio() {
  int counted = 0, alive = 0;
  const int enemies = Enemy ? std::min<int>(StgInfo.nChr, EnemyNum) : 0;
  for (int i = 0; i < enemies; ++i) {
    const EnemySt& e = Enemy.get()[i];
    const StModel* mdl = e.model.get();
    if (!e.enabled || !mdl || (mdl->team & 1)) continue;
    ++counted;
    if (!(e.state & 0x80) && !(mdl->disp_flags & 0x4)) ++alive;
  }
  for (int i = std::max(NowUserPlayerNum, 0); i < std::min(NowPlayerNum, RK_SLOTS_MAX); ++i) {
    const RkPlayerSt& c = g_rk[i];
    const StModel* b = c.body.get();
    if (!b || (b->team & 1)) continue;
    // A mech with this flag and AP left is out of both counts; once its AP is 0 it counts as lost.
    if ((b->disp_flags & 0x2) && c.ap != 0) continue;
    ++counted;
    if (c.ap != 0) ++alive;
  }
  return counted ? float(alive) / float(counted) : 0.0f;
}

uint16_t blink_length(const uint8_t* table, int k) {
  uint16_t v;
  std::memcpy(&v, table + 16 * k, 2);
  return v;
}
// Rows are 16 bytes, so row 2 at offset 8 starts at byte 40. The copy avoids reading a byte table
// through a wider pointer.
int32_t word_at(const uint8_t* table, int k, int at) {
  int32_t v;
  std::memcpy(&v, table + 16 * k + at, 4);
  return v;
}

// Each timer counts down and is reloaded from its table row when it runs out while its bit is
// still set, so a lasting condition repeats. When the bit clears, the current blink still runs to
// its end. A dead mech supplies no bits, which lets the timers drain.
void lamps(GaugeInfoSt& r, const RkPlayerSt* me) {
  const uint16_t bits = me->dead ? 0 : me->state;
  for (int k = 0; k < 7; ++k) {
    const bool on = bits >> k & 1;
    if (r.lamp[k] > 0) --r.lamp[k];
    if (r.lamp[k] <= 0 && on) r.lamp[k] = int16_t(blink_length(rkstat_anim__S__src_stat_gauge, k));
    if (r.lampVoice[k] > 0) --r.lampVoice[k];
    if (r.lampVoice[k] <= 0 && on) {
      const int32_t interval = word_at(rkstat_anim__S__src_stat_gauge, k, 4);
      const int32_t voice = word_at(rkstat_anim__S__src_stat_gauge, k, 8);
      r.lampVoice[k] = int16_t(interval);
      if (interval > 0 && voice > 0) Voice_Call(voice, VOICE_PARAM);
    }
  }
  if (FRAME == 0) return;
  const uint16_t errors = me->dead ? 0 : me->warning;
  for (int k = 0; k < 11; ++k) {
    if (r.sysErr[k] > 0) --r.sysErr[k];
    if (r.sysErr[k] <= 0 && (errors >> k & 1)) r.sysErr[k] = int16_t(blink_length(syserr_anim__S__src_stat_gauge, k));
  }
  if (r.sysErrVoice > 0) --r.sysErrVoice;
  if (r.sysErrVoice <= 0 && (errors & ERROR_VOICE_BITS)) {
    Voice_Call(VOICE_SYSERR, VOICE_PARAM);
    r.sysErrVoice = 30;
  }
  if (r.energyVoice > 0) --r.energyVoice;
  if (r.energyVoice <= 0 && (errors & ERROR_ENERGY_BIT)) {
    Voice_Call(VOICE_ENERGY, VOICE_PARAM);
    r.energyVoice = 30;
  }
}

// The stage's area boxes: inner maximum, inner minimum, outer maximum, outer minimum.
void area_boxes(float box[4][3]) { std::memcpy(box, CopyOfSysInfo + SYSINFO_AREA, sizeof(float) * 12); }

int leave_interval(const float* p) {
  float box[4][3];
  area_boxes(box);
  bool open = true;
  for (int i = 0; i < 3; ++i) open = open && box[2][i] == 0.0f && box[3][i] == 0.0f;
  if (open) return 42;  // no outer box: no limit
  float least = 1.0f;
  for (int a = 0; a < 3; ++a) {
    float f;
    if (p[a] < box[1][a]) f = fdiv(box[3][a] - p[a], box[3][a] - box[1][a]);
    else if (p[a] <= box[0][a]) f = 1.0f;
    else f = fdiv(box[2][a] - p[a], box[2][a] - box[0][a]);
    // Written as a negated test so that a NaN also becomes 0, as does a position beyond the outer
    // box.
    if (!(f >= 0.0f)) f = 0.0f;
    least = std::min(least, f);
  }
  return std::clamp(vu0_ftoi_sat(least * 24.0f + 18.0f), 18, 42);
}

// The interval is worked out each frame, but a running timer keeps the length it was loaded with;
// a new interval applies from the next reload.
void leave_area(GaugeInfoSt& r, const RkPlayerSt* me) {
  r.leaveInterval = uint16_t(leave_interval(me->pos));
  if (me->out_of_area && !me->dead) {
    if (r.leaveBlink > 0) --r.leaveBlink;
    if (r.leaveBlink <= 0) r.leaveBlink = int16_t(r.leaveInterval);
    if (r.leaveVoice > 0) --r.leaveVoice;
    if (r.leaveVoice <= 0) {
      if (r.leaveInterval > 0) Voice_Call(VOICE_LEAVE, VOICE_PARAM);
      r.leaveVoice = int16_t(r.leaveInterval);
    }
  } else {
    if (r.leaveBlink > 0) --r.leaveBlink;
    if (r.leaveVoice > 0) --r.leaveVoice;
  }
}

// Blends from colour row 4 at p = 0 to row 5 at p = 1; a larger p goes past row 5.
void pulse(int32_t* out, float p) {
  // The colour table comes from the disc: a difference wraps as the console's 32-bit subtraction
  // does, and a sum beyond the word saturates as its conversion does, instead of overflowing.
  for (int c = 0; c < 4; ++c) {
    const int32_t span = int32_t(uint32_t(STA2_RGBA[5][c]) - uint32_t(STA2_RGBA[4][c]));
    out[c] = vu0_ftoi_sat(float(STA2_RGBA[4][c]) + float(span) * p);
  }
}
void plain(int32_t* out) { std::memcpy(out, STA2_RGBA[4], sizeof STA2_RGBA[4]); }
// Holds row 5 until the timer falls to 10, then moves to row 4: a timer of 5 gives the midpoint. A
// negative timer leaves the colour unchanged.
void fade(int32_t* out, int timer) {
  if (timer < 0) return;
  pulse(out, std::min(float(timer) / 10.0f, 1.0f));
}

bool core_function_busy(RkPlayerSt* me, int kind) {
  switch (kind) {
    case 0: {
      const RkPartsEoSt* eo = RkCtrl_GetPartsEo(me);
      return eo && eo->state == 3;
    }
    case 1: {
      // The over-boost block starts with its state value.
      const auto* ob = static_cast<const int16_t*>(RkCtrl_GetPartsOb(me));
      return ob && *ob == 3;
    }
    case 2: return RkCtrl_IsSelfExceptSlow(me) != 0;
    case 3: return RkCtrl_IsGazeLock(me) != 0;
    default: return false;
  }
}

void colours(GaugeInfoSt& r, RkPlayerSt* me, const RkPartsExtSt* ext) {
  const float s = Sintable[64 * (FRAME & 63)];
  // The phase repeats every 64 frames. A table value of -1 gives p = 0.5 and +1 gives 1.5, so the
  // pulse swings around row 5.
  const float p = s * 0.5f + 1.0f;
  if (ext && ext->kind != EXT_NONE && ext->open) pulse(r.extColor, p);
  else plain(r.extColor);
  if (core_function_busy(me, r.eobKind)) pulse(r.eobColor, p);
  else plain(r.eobColor);
  fade(r.interceptColor, r.interceptTimer);
  fade(r.hangerColor, r.hangerTimer);
}

// An extCount of -2 means no extension is fitted, -1 one without a count to show.
void counts(GaugeInfoSt& r, RkPlayerSt* me, const RkPartsExtSt* ext) {
  if (!ext || ext->kind == EXT_NONE) r.extCount = -2;
  else if ((ext->kind >= 10 && ext->kind <= 13) || ext->kind == 16) r.extCount = ext->uses_left;
  // The kinds that fire the extension weapon count its rounds while it is mounted.
  else if (rkext_IsWeaponKind(ext->kind) && me->asmp.ext_weapon.mount == RKEXT_WEAPON_MOUNT)
    r.extCount = int16_t(std::min<int>(me->asmp.ext_weapon.ammo, INT16_MAX));
  else r.extCount = -1;
  if (me->asmp.special_kind == 0)
    if (const RkPartsEoSt* eo = RkCtrl_GetPartsEo(me)) r.eobAmmo = int16_t(eo->shells);
}

int mech_of_model(const StModel* m) {
  for (int i = 0; i < RK_SLOTS_MAX; ++i)
    if (m && g_rk[i].body.get() == m) return i;
  return -1;
}

// A gaze lock's manager takes precedence over the mech's own. Losing the target keeps the old one
// in the record until the 31st frame without any, so short gaps do not drop it.
void lock_target(GaugeInfoSt& r, RkPlayerSt* me) {
  const StWeaponLockManage* mgr = RkCtrl_GetGazeLockMng(me);
  if (!mgr) mgr = &me->lock;
  StModel* t = Lock_CurrentTarget(*mgr);
  if (!t) {
    if (r.noTargetFrames < 0xFFFF) ++r.noTargetFrames;
    if (r.noTargetFrames == TARGET_FORGET) r.lockTarget = nullptr;
    return;
  }
  r.noTargetFrames = 0;
  if (r.lockTarget.get() != t) {
    r.lockTarget = t;
    r.targetPhase = 0;
  }
  // Weapon data is read at once for a new target and then every 25 frames. A target that is no
  // mech leaves these fields as they were.
  if (r.targetPhase == 0) {
    if (const int j = mech_of_model(t); j >= 0) {
      RkPlayerSt& o = g_rk[j];
      const int cur = o.weapon_sel[WEP_SEL_SELECTED];
      // Starts at the selected weapon and wraps: selection 2 gives the order 2, 3, 0, 1.
      for (int s = 0; s < 4; ++s) {
        const _weapon_st* w = o.weapon[(cur + s) & 3].params.get();
        const int kind = w ? w->position : 5;
        r.targetWepKind[s] = uint8_t(kind == 6 ? 0 : kind);
        r.targetWepCount[s] = kind == 5 || !w ? 0 : w->ammo;
      }
      r.targetLeftKind = o.asmp.left_hand_kind;
      if (r.targetLeftKind == LEFT_GUN) {
        const _rk_weaponctrl* wc = RkLgun_GetWeaponCtrl(RkCtrl_GetPartsLgun(&o));
        r.targetLeftCount = wc && wc->params ? wc->params->ammo : 0;
      } else if (r.targetLeftKind != LEFT_NONE) {
        r.targetLeftCount = 0;
      }
    }
  }
  r.targetPhase = uint16_t((r.targetPhase + 1) % TARGET_PHASES);
}

void update_view(GaugeInfoSt& r, RkPlayerSt* me, int m) {
  if (r.mech != m) restart(r, me, m);
  // 4. heading
  float h = float(M_PI) - (me->body ? me->body->rot[1] : 0.0f);
  // One correction is enough for a rotation within one half turn either way: -pi/2 gives 3pi/2,
  // which becomes -pi/2.
  if (h > float(M_PI)) h -= 2.0f * float(M_PI);
  else if (h < -float(M_PI)) h += 2.0f * float(M_PI);
  r.heading = h;
  r.stateWord = me->state;
  // A quarter, rounded up, so a mech with 1 left still shows 1 and only 0 shows 0.
  r.ap = int32_t((int64_t(me->ap) + 3) / 4);
  energy(r, me);
  r.speed = me->ground_speed * 60.0f * 60.0f * 60.0f * 10.0f / 1000.0f;
  r.heatLimit = me->asmp.core_value[0];
  r.overheat = me->state & RK_STATE_OVERHEAT ? 1 : 0;
  r.radarFlag = 1;
  r.noise = std::min<uint16_t>(me->ecm_noise, 9999);
  r.jam = me->radar_jam_frames > 0 ? 1.0f : 0.0f;
  // 9-10. interceptor and spare-weapon timers
  if (!me->asmp.icpt_chance) r.interceptTimer = -1;
  else if (me->intercept & EVENT_INTERCEPT) r.interceptTimer = 30;
  else if (r.interceptTimer > 0) --r.interceptTimer;
  if (!RkCtrl_IsSpareWepFuncCore(me)) r.hangerTimer = -1;
  else if (me->intercept & EVENT_SPARE) r.hangerTimer = 60;
  else if (r.hangerTimer > 0) --r.hangerTimer;
  r.heat = std::clamp(vu0_ftoi_sat(me->temperature), 0, 9999);
  statistics(r);
  const float outside = me->body ? me->body->air_temp[0] : 0.0f;
  r.outTemp = std::clamp(vu0_ftoi_sat(outside + 0.1f), -99, 999);
  r.remnantRatio = remnant_ratio();
  lamps(r, me);
  leave_area(r, me);
  const int t = RK_VS_RESTTIME;
  // Rounds up to whole seconds at 60 frames each: 3601 frames show 1:01 and a single frame 0:01. A
  // negative time shows 0:00.
  r.restMinutes = t < 0 ? 0 : int32_t((int64_t(t) + 59) / 3600);
  r.restSeconds = t < 0 ? 0 : int32_t((int64_t(t) + 59) / 60 % 60);
  const RkPartsExtSt* ext = RkCtrl_GetPartsExt(me);
  colours(r, me, ext);
  counts(r, me, ext);
  lock_target(r, me);
}

}  // namespace

int DF_RKST2_GetMyCol(int32_t* out, int player) {
  // A player without an option record shows the first cockpit colour.
  unpack(out, DF_MFUNC_GetCockpitColor(nullptr, cockpit_colour_option(player)));
  return out[3];
}

// Of these bits only 0x100 outlasts clear_record, and DF_RKST2_Open clears that one too.
void DF_RKST2_DispSwitch(int bits, int on) {
  if (on) ginfo[0].dispFlags |= uint32_t(bits);
  else ginfo[0].dispFlags &= ~uint32_t(bits);
}

void GaugeFEIncreaseDestEne() { ++ginfo[0].stats.destroyedEnemies; }

// StatType has to be set before the first update, because restart chooses the colour source by it.
// A failed texture read is logged and the sortie goes on.
void DF_RKST2_Open(int timeLimit, int type, int slot) {
  RK_VS_RESTTIME = timeLimit;
  ginfop = nullptr;
  StatType = type;
  std::memset(RedBack, 0, sizeof RedBack);
  for (GaugeInfoSt& r : ginfo) {
    r = GaugeInfoSt{};
    r.mech = -1;
    r.makerCode = -1;
  }
  if (!StatTex_ReadTextureFile(type)) plat_log("stat: HUD textures of type %d not read", type);
  StatTex_LoadVariousTexture(type);
  StatTex_LoadSightTexture(0);
  init_cockpit(slot, type != 5);
}

int DF_RKST2_UpdateStat() {
  int shown = 0;
  for (int i = 0; i < std::clamp(ViewNum, 0, 2); ++i) {
    GaugeInfoSt& r = ginfo[i];
    const int m = ViewCamID[i];
    if (m < 0 || m > 3 || DF_SGNL_IsGaugeOff(m)) {
      clear_record(r);
      continue;
    }
    ++shown;
    RkPlayerSt* me = RkCtrl_GetPlayer(m);
    // The view has already been counted as shown; its record keeps the previous values until the
    // mech is ready.
    if (!me || !me->inst || !me->asmp.asm_params) continue;
    update_view(r, me, m);
  }
  return shown;
}

