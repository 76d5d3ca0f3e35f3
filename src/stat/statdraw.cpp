// The status display of a sortie frame: HUD type, command list, split-screen panels and radars,
// the friend status list, the radar and the altimeter.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/sdk/gs.h"
#include "runtime/rq/rq.h"
#include "src/enemy/edata.h"
#include "src/enemy/enemy.h"
#include "src/gfx/libgs.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/stat/cmdlist.h"
#include "src/stat/gauge.h"
#include "src/stat/lock.h"
#include "src/stat/numdraw.h"
#include "src/stat/radar.h"
#include "src/stat/rkst2.h"
#include "src/stat/sgnl.h"
#include "src/stat/stattex.h"
#include "src/stat/wepicon.h"

// Routines this system does not carry.
extern "C" {
void __DrawCockpitGauge();
}

// Nearest filtering, and the linear filtering of a valid HUD draw configuration.
uint32_t STA2_TEX1[2] = {0x00, 0x60};

alignas(16) uint8_t code_str_t00[4], code_str_t01[4], code_str_t02[4], code_str_t03[4], code_str_t04[4],
    code_str_t05[4], code_str_t06[4], code_str_t07[4], code_str_t08[4], code_str_t09[4], code_str_t10[4];

gptr<const char> code_str[CODE_STR_TEXTS] = {
    reinterpret_cast<const char*>(code_str_t00), reinterpret_cast<const char*>(code_str_t01),
    reinterpret_cast<const char*>(code_str_t02), reinterpret_cast<const char*>(code_str_t03),
    reinterpret_cast<const char*>(code_str_t04), reinterpret_cast<const char*>(code_str_t05),
    reinterpret_cast<const char*>(code_str_t06), reinterpret_cast<const char*>(code_str_t07),
    reinterpret_cast<const char*>(code_str_t08), reinterpret_cast<const char*>(code_str_t09),
    reinterpret_cast<const char*>(code_str_t10)};

// Refilled from entry 0 on each single-view draw; entries past the count returned by build_friends
// keep older contents.
FrStatSt frstat[FRSTAT_ENTRIES];

namespace {

void set_rgba(const int32_t* c) { GS_SetRGBA(c[0], c[1], c[2], c[3]); }

// Entries of code_str. Player labels run on from 7, so mechs 0-3 take 7 to 10.
constexpr int LABEL_CHARACTER = 0, LABEL_SPECIAL_CHARACTER = 1, LABEL_COMPUTER = 2, LABEL_LEADER_1 = 3,
              LABEL_MEMBER_1 = 4, LABEL_LEADER_2 = 5, LABEL_MEMBER_2 = 6, LABEL_PLAYER = 7;
constexpr uint32_t DISP_ALTIMETER = 0x80;
constexpr int HUD_TYPE_SPLIT = 4;
// The stage's base height is not among the stage data this build reads: altitudes count from y 0.
constexpr float STAGE_BASE_HEIGHT = 0.0f;

void scope_open() { yrbo_rq_tag(1, 0, 5, 3, 3, 7); }
void scope_close() { yrbo_rq_tag(2, 0, 0, 0, 0, 0); }

// Entry 0 is nearest and 1 linear. The register is set in a list of its own, flushed before
// anything that depends on it is queued.
void set_tex1(int entry) {
  scope_open();
  GS_NewList();
  GS_SetTEX1_1(STA2_TEX1[entry], 0);
  GS_FlushList();
  scope_close();
}

void set_tex0(uint64_t tex0) { GS_SetTEX0_1(uint32_t(tex0), uint32_t(tex0 >> 32)); }

// Step 4: the HUD type from status record 0; a change uploads its textures and relabels.
void choose_type(int force) {
  const GaugeInfoSt& r = ginfo[0];
  // The low four bits of design are the selector and the bits above them the cockpit: 0x21 gives 1
  // and 2.
  const int t = StatTex_MakeType(ViewNum >= 2, r.makerCode, r.design & 0x0F, r.design >> 4);
  if (t > 6) {
    StatType = -1;
    return;
  }
  // Spares the upload on frames without a change; force repeats it for the same type.
  if (t == StatType && !force) return;
  StatTex_LoadVariousTexture(t);
  // The clamp limits the loop to two views, and slot -1 rewrites all four weapon names and the
  // left hand.
  for (int i = 0; i < std::clamp(ViewNum, 0, 2); ++i) WEPICON_SetWepName(ViewCamID[i], -1);
  StatType = t;
  CurSightType = -1;
}

// A label text must end within its four bytes; one that does not draws nothing.
const char* label(int entry) {
  const char* t = entry >= 0 && entry < CODE_STR_TEXTS ? code_str[entry].get() : nullptr;
  return t && std::memchr(t, 0, CODE_STR_BYTES) ? t : nullptr;
}

// Takes the next entry and counts it in n; the caller must have checked that one is free.
void put_mech(int& n, int i, int entry) {
  FrStatSt& f = frstat[n++];
  f.index = uint8_t(i);
  if (entry >= 0) f.label = label(entry);
  const RkPlayerSt& p = g_rk[i];
  f.ap = p.ap;
  const int32_t max = p.asmp.max_ap;
  // 1500 of 6000 gives 0.25; a maximum of 0 gives 0 instead of a division by zero.
  f.ratio = max > 0 ? float(f.ap) / float(max) : 0.0f;
}

// The label entry of mech i by the versus team rules; -1 keeps the entry's label.
int team_label(int i, int mode) {
  const StModel* b = g_rk[i].body.get();
  // A mech without a body counts as team 0, which mode 1 puts with the second team's members.
  const int team = b ? b->team : 0;
  if (mode == 1) {
    if (i == MyI.teamLeader[0]) return LABEL_LEADER_1;
    if (i == MyI.teamLeader[1]) return LABEL_LEADER_2;
    return team & 1 ? LABEL_MEMBER_1 : LABEL_MEMBER_2;
  }
  if (mode == 2) return team & 1 ? LABEL_MEMBER_1 : team & 2 ? LABEL_MEMBER_2 : -1;
  return mode == 0 ? LABEL_PLAYER + i : -1;
}

bool listed(const StModel* m) { return m && (m->team & 1) && (m->team & TEAM_FRIEND_LIST); }

// Rebuilds the list for the mech of the first view; returns its entries (at most four: a fifth
// candidate is left out).
int build_friends(int m0) {
  int n = 0;
  const int mechs = std::clamp(NowPlayerNum, 0, RK_SLOTS_MAX);
  switch (s_sortie.type) {
    case SORTIE_VERSUS:
    case SORTIE_VERSUS_NET:
      for (int i = 0; i < mechs && n < FRSTAT_ENTRIES; ++i)
        if (i != m0) put_mech(n, i, team_label(i, MyI.teamMode));
      break;
    case SORTIE_ARENA:
    case SORTIE_SINGLE:
      for (int i = 0; i < mechs && n < FRSTAT_ENTRIES; ++i)
        if (i != m0) put_mech(n, i, LABEL_PLAYER + i);
      break;
    case SORTIE_ARENA3:
      for (int i = 0; i < mechs && n < FRSTAT_ENTRIES; ++i)
        if (i != m0) put_mech(n, i, team_label(i, 1));
      break;
    default: {
      for (int i = std::max(NowUserPlayerNum, 0); i < mechs && n < FRSTAT_ENTRIES; ++i)
        if (i != m0 && listed(g_rk[i].body.get())) put_mech(n, i, LABEL_COMPUTER);
      const int chars = Chr ? int(StgInfo.nChr) : 0;
      for (int i = 0; i < chars && n < FRSTAT_ENTRIES; ++i) {
        const StModel& c = Chr[i];
        if (!listed(&c)) continue;
        FrStatSt& f = frstat[n++];
        f.index = 1;
        const bool special = c.kind == 80 || c.kind == 81 || c.kind == 89 || c.kind == 90;
        f.label = label(special ? LABEL_SPECIAL_CHARACTER : LABEL_CHARACTER);
        // Characters and enemy records share an index. A character without a record gets ap 0 and
        // ends up in state 3.
        const EnemySt* e = Enemy && i < EnemyNum ? &Enemy.get()[i] : nullptr;
        const EnemyDataSt* d = e ? e->data.get() : nullptr;
        f.ap = e ? e->hp : 0;
        const int32_t max = d ? d->armour : 0;
        f.ratio = max > 0 ? float(f.ap) / float(max) : 0.0f;
      }
      break;
    }
  }
  for (int k = 0; k < n; ++k) {
    FrStatSt& f = frstat[k];
    // Of 6000, 500 is 0.083 and gives state 2, while 600 still gives 0. A positive ap with no
    // known maximum has ratio 0 and gives 2 as well.
    f.state = int16_t(f.ap <= 0 ? 3 : f.ratio < 0.1f ? 2 : 0);
  }
  return n;
}

void draw_friends(int n) {
  if (n <= 0) return;
  scope_open();
  GS_NewList();
  // Normal blending by source alpha, set once in its own list for all rows.
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  GS_FlushList();
  scope_close();
  for (int k = 0; k < n; ++k) {
    const FrStatSt& f = frstat[k];
    const int y = 64 + 12 * k;
    scope_open();
    GS_NewList();
    set_rgba(STA2_RGBA[18]);
    // The full-length bar is the backdrop and must come before the ratio bar, which is drawn over
    // it at the same place.
    DF_RKSTAT_DrawSpriteC(36, y + 1, 1280, 80);
    set_rgba(ginfo[0].mainColor);
    set_tex0(STA2_TEXTURE[5]);
    char digits[16];
    // A quarter of ap, rounded up so that a mech with 1 left does not show 0000; 4001 shows 1001.
    // The 64-bit sum cannot overflow.
    std::snprintf(digits, sizeof digits, "%04d", int((int64_t(f.ap) + 3) / 4));
    DF_RKSTAT_DrawNumberOffset(119, y, digits, 4, 9);
    DF_RKSTAT_DrawSpriteC(36, y + 1, int(f.ratio * 1280.0f), 80);
    if (const char* t = f.label.get()) StatFont_DrawString(14, y, 18, 8, t, 17);
    GS_FlushList();
    scope_close();
  }
}

void draw_split() {
  const GaugeInfoSt& a = ginfo[0];
  const GaugeInfoSt& b = ginfo[1];
  if ((a.radarFlag == 1 || b.radarFlag == 1) && (a.jam >= 0.5f || b.jam >= 0.5f)) Radar_MakeNoiseTex(1);
  for (int i = 0; i < 2; ++i) {
    const int m = ViewCamID[i];
    if (m < 0 || m > 3 || DF_SGNL_IsGaugeOff(m)) continue;
    GaugeInfoSt& r = ginfo[i];
    // The right view repeats the left one 248 further on: 106 becomes 354 here, and the radar's
    // 181 becomes 429.
    DF_DrawWeapon_Split(&r, i ? 354 : 106, 60);
    if (r.radarFlag == 1) DF_RADAR_Proc(r.radarKind, &r, m, 1, i ? 429 : 181, 332, nullptr);
  }
}

void draw_single() {
  const int m0 = ViewCamID[0];
  draw_friends(build_friends(m0));
  GaugeInfoSt& r = ginfo[0];
  if (r.radarFlag == 1 && r.jam >= 0.5f) Radar_MakeNoiseTex(0);
  DF_RADAR_Proc(r.radarKind, &r, m0, 0, 424, 20, nullptr);
  if (r.dispFlags & DISP_ALTIMETER) Altimeter_TypeA(m0, 0, 0);
}

}  // namespace

void DF_RKST2_ReloadTMX(int force) { choose_type(force); }

void DF_RKST2_DrawStat(int paused, int shown) {
  if (!shown) return;
  // Waits for the running GS transfers before textures may be uploaded below.
  sceGsSyncPath(0, 0);
  // While paused the update is not called, but the HUD type is still brought up to date below
  // before the return.
  if (!paused && !DF_RKST2_UpdateStat()) return;
  choose_type(0);
  ginfop = &ginfo[0];
  if (StatType == 5 || StatType == 6) __DrawCockpitGauge();
  // A type of -1 must not reach the draw_stat_tab index.
  if (paused || StatType < 0 || StatType > 6) return;
  yrbo_rq_tag(1, 0, 5, 12, 12, 7);
  // Besides choosing the filter, this call applies the HUD's drawing and texture offsets.
  set_tex1(StatTex_SetDrawConfigure(1) == 1 ? 1 : 0);
  GSX_SetWindowSize(256, 224, 4, 3);
  draw_cmdlist(draw_stat_tab[StatType]);
  if (StatType == HUD_TYPE_SPLIT) draw_split();
  else draw_single();
  set_tex1(0);
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

void Altimeter_TypeA(int m, int, int y) {
  if (m < 0 || m > 3) return;
  const StModel* body = g_rk[m].body.get();
  if (!body) return;
  const float h = body->pos[1] - STAGE_BASE_HEIGHT;
  int32_t colour[4];
  DF_RKST2_GetMyCol(colour, m);
  GS_NewList();
  set_rgba(colour);
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  set_tex0(STA2_TEXTURE[5]);
  // The right column is the left one mirrored.
  auto both = [](int x, int yy, int u, int v, int w, int hh) {
    GS_DrawSpriteEx(x, yy, u, v, w, hh, 0);
    // Pieces at x 160 go to 336, the ones at 166 to 339; the last argument flips them.
    GS_DrawSpriteEx(x == 160 ? 336 : 339, yy, u, v, w, hh, 1);
  };
  both(160, y + 120, 230, 52, 16, 6);
  both(160, y + 322, 214, 52, 16, 6);
  // The pattern of 40 repeats every 50 units of height, and the offset keeps c positive above
  // -40000. Height 30 gives c 32024, r 24 and f 24.
  const float c = (h + 40000.0f) * 40.0f / 50.0f;
  const float r = c - std::trunc(c / 40.0f) * 40.0f;
  int f = int(r);
  // Rounds up to even, so f can reach 40: the top piece then has no height and the bottom piece is
  // whole.
  f += f % 2;
  // The pieces together fill y + 124 to y + 324. With f 24 they are 16 high, then four of 40, then
  // 24, which makes 200.
  both(166, y + 124, 248, 216 + f, 8, 40 - f);
  for (int k = 0; k < 4; ++k) both(166, y + 164 - f + 40 * k, 248, 216, 8, 40);
  both(166, y + 324 - f, 248, 216, 8, f);
  GS_FlushList();
}
