/*
 * Runs two switchable special functions of a mech, each on a state block that an Init call ties to
 * its mech and an Exec call then steps. RkGaze_Control works over two calls: one takes the key
 * press and sets the gaze lock, the next sweeps with a widened sight and clears it again.
 * RkOpc_Control counts the calls since the last switch and picks flicker and alpha from that
 * count. The random generators are shared by the mechs, so call order decides which values a mech
 * gets.
 */
#include "src/rk/rkgaze.h"

#include <cstring>
#include <initializer_list>

#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/rk/rkuidev.h"

namespace {
constexpr float GAZE_WIDEN = 1.5f;
constexpr uint8_t SPECIAL_KIND_OPC = 4;
constexpr uint32_t EFFECT_GAZE = 0x20;
constexpr float OPC_HALF = 0.5f;
constexpr int OPC_EARLY = 28, OPC_MIDDLE = 58, OPC_FADE_FROM = 59, OPC_FADE_FRAMES = 60;
constexpr float RAND_START[4] = {65463.76953125f, 3241.804931640625f, 65463.76953125f, 3241.804931640625f};

bool trigger(RkPlayerSt* m) { return RkUidev_IsPadTrgConf(RkCtrl_GetUidev(m), RK_SPECIAL_KEY) != 0; }

// Takes off one full turn per step, so it wants finite angles near the range: 6.14 comes back as
// about -0.14.
float wrap(float a) {
  while (a > CALC_PI) a -= 2.0f * CALC_PI;
  while (a < -CALC_PI) a += 2.0f * CALC_PI;
  return a;
}

// The generator's next value: the stored float's bits after two 32-bit multiplications.
uint32_t next_bits(int g) {
  // The two factors make 1.00625, so 65463.77 becomes about 65872.92; callers test the lowest bits
  // of the result.
  const float v = opc_frand[g] * 16.1f;
  opc_frand[g] = v * 0.0625f;
  uint32_t bits;
  const float stored = opc_frand[g];
  std::memcpy(&bits, &stored, 4);
  return bits;
}

// A flickering model is drawn in the camouflage pass with the blinking part's alpha.
void show(StModel* model, bool flicker) {
  if (!model) return;
  if (flicker)
    model->disp_flags |= MODEL_DISP_OPC;
  else
    model->disp_flags &= uint16_t(~MODEL_DISP_OPC);
}
}  // namespace

float opc_frand[4] = {RAND_START[0], RAND_START[1], RAND_START[2], RAND_START[3]};
void RkOpc_ResetRand() { std::memcpy(opc_frand, RAND_START, sizeof opc_frand); }

int RkGaze_Init(void* block, RkPlayerSt* m) {
  if (!block) return 0;
  auto* g = static_cast<RkGazeSt*>(block);
  std::memset(static_cast<void*>(g), 0, sizeof *g);
  g->mech = m;
  return 1;
}

void RkGaze_Control(RkGazeSt* g) {
  RkPlayerSt* m = g ? g->mech.get() : nullptr;
  if (!m) return;
  if (!RkCtrl_IsGazeLock(m)) {
    if (!RkCtrl_IsCharging(m) && trigger(m)) RkCtrl_SetGazeLock(m, 1);
    return;
  }
  m->effect_req |= EFFECT_GAZE;
  if (m->lock.work.shown) {
    // The sweep works on a copy, so the mech's own lock record is not the one handed over.
    std::memcpy(static_cast<void*>(&g->lock), &m->lock, sizeof g->lock);
    std::memset(&g->sight, 0, sizeof g->sight);
    g->sight.own_range = m->lock.work.own_range;
    g->sight.pitch_half = m->lock.work.pitch_half;
    g->sight.yaw_half = m->lock.work.yaw_half;
    const float origin[4] = {m->pos[0], m->pos[1] - m->height * 0.5f, m->pos[2], m->pos[3]};
    const float angles[4] = {m->rot[0], wrap(m->rot[1] + CALC_PI), 0.0f, 0.0f};
    g->sight.own_range *= GAZE_WIDEN;
    g->sight.pitch_half = wrap(g->sight.pitch_half * GAZE_WIDEN);
    g->sight.yaw_half = wrap(g->sight.yaw_half * GAZE_WIDEN);
    g->active = 1;
    Lock_GetGazeLock(&g->lock, origin, angles, &g->sight);
  } else {
    g->lock.work.shown = 0;
  }
  // Without a sweep that reports a locked target the gaze does not stay on.
  RkCtrl_SetGazeLock(m, 0);
}

StWeaponLockManage* RkGaze_GetLockMng(RkGazeSt* g) { return g ? &g->lock : nullptr; }

float RkOpc_GetAlpha(int mech) {
  if (mech < 0 || mech >= RK_SLOTS_MAX || !g_rk[mech].inst || g_rk[mech].asmp.special_kind != SPECIAL_KIND_OPC)
    return 1.0f;
  // The kind test above must come first, since the block is read as RkOpcSt here.
  const auto* o = static_cast<const RkOpcSt*>(RkInst_GetPartsOpc(&g_rk[mech]));
  return o->mech ? o->alpha : 1.0f;
}

int RkOpc_Init(void* block, RkPlayerSt* m) {
  if (!block) return 0;
  auto* o = static_cast<RkOpcSt*>(block);
  *o = RkOpcSt{};
  o->mech = m;
  return 1;
}

void RkOpc_Control(RkOpcSt* o) {
  RkPlayerSt* m = o ? o->mech.get() : nullptr;
  if (!m) return;
  const int n = o->frames;
  bool flicker = false;
  bool switched = false;
  if (o->on) {
    if (n <= OPC_EARLY) {
      flicker = next_bits(0) & 1;
    } else if (n <= OPC_MIDDLE) {
      // Three of the four bit patterns flicker here, against one of two in the early phase.
      flicker = (next_bits(1) & 3) != 0;
    } else {
      // The fade starts at 1.0 on frame 59, passes 0.75 on frame 89 and holds 0.5 from frame 119.
      o->alpha = n <= OPC_FADE_FROM + OPC_FADE_FRAMES - 1
                     ? 1.0f - float(n - OPC_FADE_FROM) / float(OPC_FADE_FRAMES) * OPC_HALF
                     : OPC_HALF;
      flicker = true;
    }
    // Switching off works even while charging; switching on does not.
    if (trigger(m)) o->on = 0, switched = true;
  } else {
    if (n <= OPC_EARLY) {
      o->alpha = 1.0f;
      flicker = (next_bits(2) & 3) != 0;
    } else if (n <= OPC_MIDDLE) {
      flicker = next_bits(3) & 1;
    }
    if (!RkCtrl_IsCharging(m) && trigger(m)) o->on = 1, switched = true;
  }
  // This call still shows the old state's flicker; the new state starts at frame 0 on the next
  // call.
  o->frames = switched ? 0 : n + 1;
  const int i = m->index;
  if (i >= 0 && i < RK_SLOTS) {
    for (StModel* model : {&MyRK[i], &MyRHW[i], &MyLHW[i], &MyLBW[i], &MyRBW[i], &MyLEX[i], &MyREX[i]})
      show(model, flicker);
  }
}

int RkGaze_Exec(RkPlayerSt* m) {
  RkGaze_Control(static_cast<RkGazeSt*>(RkInst_GetPartsGaze(m)));
  return 1;
}
int RkOpc_Exec(RkPlayerSt* m) {
  RkOpc_Control(static_cast<RkOpcSt*>(RkInst_GetPartsOpc(m)));
  return 1;
}
