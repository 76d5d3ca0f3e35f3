/*
 * Interprets HUD command lists, arrays of 64-bit words whose low byte picks a handler from
 * cmd_exec. draw_cmdlist finds the length of a known list and draw_cmdlist_n runs it; each handler
 * draws or changes state and returns the word to run next. Conditional handlers return a word
 * further on, which is how a list leaves out parts of the HUD. The handlers share a drawing
 * offset, a colour and the chosen gauge record, so the order of commands in a list matters.
 */
#include "src/stat/cmdlist.h"

#include <algorithm>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/gfx/libgs.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/lib/mathtbl.h"
#include "src/lib/prtf.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/stat/numdraw.h"

// Routines this system does not carry.
extern "C" {
void exec_test();
void exec_tgenergy();
void exec_tgheat();
void exec_ap2p();
void exec_ap3p();
void exec_ap4p();
void exec_remnants();
void exec_exblt();
void exec_outtemp_test();
void exec_tgwepnam();
void exec_tgequip();
void exec_friend();
void exec_weapon_split();
void GS_DrawLine(int x0, int y0, int x1, int y1);
}

// Cleared at the start of every list. Only some handlers add it: sprites and the other mechs' AP
// use both parts, the extra ammunition and weapon commands only y, and most numbers are placed
// absolutely.
int32_t s_ofs_x, s_ofs_y;
// Written by the colour command and read by blink. exec_syscol changes the drawing colour without
// touching it, so a blinking part takes the last explicit colour.
int32_t s_rgba[4];
// The chosen record stays chosen from one list to the next until exec_xginfo or CmdList_Reset
// changes it.
GaugeInfoSt* ginfop;

const uint64_t draw_stat_aco0[1] = {CMD_END};
const uint64_t draw_stat_aco2[1] = {CMD_END};
const uint64_t draw_stat_bco0[1] = {CMD_END};
const uint64_t draw_stat_bco2[1] = {CMD_END};
const uint64_t* const draw_stat_tab[7] = {draw_stat_a, draw_stat_a, draw_stat_b,   draw_stat_b,
                                          draw_stat_s, draw_stat_aco0, draw_stat_bco0};
const uint64_t* const draw_stat_aco_tab[2] = {draw_stat_aco1, draw_stat_aco2};
// Entry 0 is list bco1, so indexes run one behind the list names; the null entry means that screen
// has no list.
const uint64_t* const draw_stat_bco_tab[3] = {draw_stat_bco1, draw_stat_bco2, nullptr};

namespace {

// ---- command word fields ----
int op_of(const uint64_t* w) { return int(*w & 0xFF); }
// The operand half-words are signed; N reads X and Y together as one 32-bit value. The word
// 0x002200FC00010002 is opcode 2 with B2 = 1, X = 252 and Y = 34.
int16_t B2(const uint64_t* w) { return int16_t(*w >> 16); }
uint8_t b2(const uint64_t* w) { return uint8_t(*w >> 16); }
int16_t X(const uint64_t* w) { return int16_t(*w >> 32); }
int16_t Y(const uint64_t* w) { return int16_t(*w >> 48); }
int32_t N(const uint64_t* w) { return int32_t(*w >> 32); }
uint8_t byte_of(const uint64_t* w, int i) { return uint8_t(*w >> (8 * i)); }
// Half-words 0-3 of the second word of a two-word opcode.
int16_t H2(const uint64_t* w, int i) { return int16_t(w[1] >> (16 * i)); }

const uint64_t* next(const uint64_t* w) { return w + 1; }
// Passes the current word, then n more.
const uint64_t* skip(const uint64_t* w, int32_t n) { return w + 1 + n; }

// A record with no mech, read while no record is chosen.
GaugeInfoSt s_noRecord;
GaugeInfoSt& rec() {
  if (!ginfop) {
    s_noRecord = GaugeInfoSt{};
    s_noRecord.mech = -1;
    return s_noRecord;
  }
  return *ginfop;
}
bool no_mech() { return rec().mech < 0; }

void set_colour(const int32_t c[4]) { GS_SetRGBA(c[0], c[1], c[2], c[3]); }
void new_list() {
  GS_FlushList();
  GS_NewList();
}

// s_rgba's colour with an alpha swinging 0-128 once every 64 counts of c.
void blink(int c) {
  // Count 0 gives alpha 64, count 16 the peak of 128 and count 48 gives 0.
  const float s = Sintable[64 * (c & 63)];
  GS_SetRGBA(s_rgba[0], s_rgba[1], s_rgba[2], int((s * 0.5f + 0.5f) * 128.0f));
}

// Numbers in colour c with their leading zeros at half alpha.
void halved_on(const int32_t c[4]) { RKSTAT_SetDrawColor_AlphaDiv(1, c, 2); }
// Must follow each halved_on once its number is drawn, or the setting would carry over to later
// numbers.
void halved_off() { RKSTAT_SetDrawColor_AlphaDiv(0, nullptr, 1); }

// Sixteen bytes are enough for the formats used here: a 32-bit value takes at most eleven
// characters and the terminator. An advance of 0 selects the plain number routine.
void number(int x, int y, const char* format, int value, int style, int advance = 0) {
  char text[16];
  Pf_SPrintf(text, format, value);
  if (advance) DF_RKSTAT_DrawNumberOffset(x, y, text, style, advance);
  else DF_RKSTAT_DrawNumber(x, y, text, style);
}

// Times count 60 to the second, and seconds are rounded up. Both functions must round alike: 3541
// gives 1 minute and 0 seconds, and a time of 1 still shows one second.
int rest_time_minutes(int t) { return t < 0 ? 0 : (t + 59) / 3600; }
int rest_time_seconds(int t) { return t < 0 ? 0 : ((t + 59) / 60) % 60; }

// ---- handlers ----
const uint64_t* exec_rgba(const uint64_t* w) {
  for (int i = 0; i < 4; ++i) s_rgba[i] = byte_of(w, 4 + i);
  set_colour(s_rgba);
  return next(w);
}

const uint64_t* exec_syscol(const uint64_t* w) {
  GaugeInfoSt& r = rec();
  // Codes 100 to 104 take the record's own colours, 105 its main colour at alpha 64, and 0 to 19
  // the fixed table. Any other code leaves the colour alone.
  const int c = B2(w);
  switch (c) {
    case 100: set_colour(r.mainColor); break;
    case 101: set_colour(r.extColor); break;
    case 102: set_colour(r.eobColor); break;
    case 103: set_colour(r.interceptColor); break;
    case 104: set_colour(r.hangerColor); break;
    case 105: GS_SetRGBA(r.mainColor[0], r.mainColor[1], r.mainColor[2], 64); break;
    default:
      if (c >= 0 && c < 20) set_colour(STA2_RGBA[c]);
      break;
  }
  return next(w);
}

const uint64_t* exec_spr(const uint64_t* w) {
  const int x = X(w) + s_ofs_x, y = Y(w) + s_ofs_y;
  // The second word holds the texture corner and the size. The size serves both screen and
  // texture, so the sprite is drawn unscaled.
  const int u = H2(w, 0), v = H2(w, 1), wd = H2(w, 2), ht = H2(w, 3);
  GS_DrawSpriteD(x, y, x + wd, y + ht, float(u), float(v), float(u + wd), float(v + ht), B2(w));
  return w + 2;
}

const uint64_t* exec_flush(const uint64_t* w) {
  new_list();
  return next(w);
}

const uint64_t* exec_texid(const uint64_t* w) {
  const int32_t n = N(w);
  if (n >= 0 && n < 16) GS_SetTEX0_1(uint32_t(STA2_TEXTURE[n]), uint32_t(STA2_TEXTURE[n] >> 32));
  return next(w);
}

const uint64_t* exec_alpha(const uint64_t* w) {
  // In the GS blend (A - B) * C + D, 0 mixes by source alpha, 1 adds the source to the screen and
  // 2 subtracts it. Other values keep the current blend.
  switch (N(w)) {
    case 0: GS_SetALPHA_1(0, 1, 0, 1, 0); break;
    case 1: GS_SetALPHA_1(0, 2, 0, 1, 0); break;
    case 2: GS_SetALPHA_1(2, 0, 0, 1, 0); break;
    default: break;
  }
  return next(w);
}

const uint64_t* exec_ap(const uint64_t* w) {
  GaugeInfoSt& r = rec();
  if (no_mech()) return next(w);
  set_colour(r.stateWord & 8 ? STA2_RGBA[2] : r.mainColor);
  number(X(w), Y(w), "%04d", r.ap, 0);
  // Puts the main colour back, so that a warning colour does not spread to the commands that
  // follow.
  set_colour(r.mainColor);
  return next(w);
}

const uint64_t* exec_mtimem(const uint64_t* w) {
  // Missions show no clock. The sprite beside the minutes has a fixed screen place and ignores the
  // command's position.
  if (s_sortie.type != SORTIE_MISSION) {
    number(X(w), Y(w), "%02d", rec().restMinutes, 1);
    GS_DrawSpriteD(252, 34, 260, 54, 240.0f, 0.0f, 248.0f, 20.0f, 0);
  }
  return next(w);
}

const uint64_t* exec_mtimes(const uint64_t* w) {
  if (s_sortie.type != SORTIE_MISSION) number(X(w), Y(w), "%02d", rec().restSeconds, 1);
  return next(w);
}

const uint64_t* exec_outtemp(const uint64_t* w) {
  GaugeInfoSt& r = rec();
  char text[16];
  // -5 is formatted as -05 and so drawn as ;05.
  Pf_SPrintf(text, "%03d", r.outTemp);
  // The HUD font draws its minus as ';'.
  for (int i = 0; i < 3 && text[i]; ++i)
    if (text[i] == '-') text[i] = ';';
  halved_on(r.mainColor);
  DF_RKSTAT_DrawNumberOffset(X(w), Y(w), text, 4, 9);
  halved_off();
  return next(w);
}

const uint64_t* exec_outnoise(const uint64_t* w) {
  halved_on(rec().mainColor);
  number(X(w), Y(w), "%04d", rec().noise, 3);
  halved_off();
  return next(w);
}

const uint64_t* exec_outnoise_split(const uint64_t* w) {
  halved_on(rec().mainColor);
  number(X(w), Y(w), "%04d", rec().noise, 4, 9);
  halved_off();
  return next(w);
}

const uint64_t* exec_mytemp(const uint64_t* w) {
  GaugeInfoSt& r = rec();
  if (no_mech()) return next(w);
  const int32_t* c = r.overheat == 1 ? STA2_RGBA[13] : r.mainColor;
  halved_on(c);
  number(X(w), Y(w), "%04d", r.heat, 4, 9);
  halved_off();
  set_colour(c);
  return next(w);
}

const uint64_t* exec_myspeed(const uint64_t* w) {
  halved_on(rec().mainColor);
  // Saturating conversion: a speed of 2^31 or more shows 214748364.
  number(X(w), Y(w), "%03d", vu0_ftoi(rec().speed) / 10, 2);
  halved_off();
  return next(w);
}

const uint64_t* exec_myenergy(const uint64_t* w) {
  GaugeInfoSt& r = rec();
  // Makes the alpha test pass everything, which lifts a threshold that exec_spdmeter may have left
  // in force.
  GS_SetTEST_1(1, 1, 0, 0, 0, 0, 1, 1);
  if (!no_mech()) {
    // The height is negated, so a positive height in the list is handed on as a negative one.
    const int x = X(w), y = Y(w) + 1, wd = H2(w, 2), ht = -H2(w, 3);
    // The low part is drawn second, over the main bar. When the energy is not above the low mark,
    // only the low part is drawn.
    if (r.lowEnergyRatio < r.energyRatio) {
      GS_SetTEXFLUSH();
      set_colour(r.mainColor);
      GS_DrawSpriteOS(x, y, wd, ht, 1.0f, r.energyRatio);
    }
    GS_SetTEXFLUSH();
    set_colour(STA2_RGBA[13]);
    GS_DrawSpriteOS(x, y, wd, ht, 1.0f, r.lowEnergyRatio);
  }
  return w + 2;
}

const uint64_t* exec_myheat(const uint64_t* w) {
  GaugeInfoSt& r = rec();
  if (!no_mech()) {
    const int x = X(w), y = Y(w), wd = H2(w, 2), ht = H2(w, 3);
    // A limit of 0 counts as a full gauge, which avoids the division by zero; heat above the limit
    // is held at 1.
    const float ratio = r.heatLimit == 0 ? 1.0f : std::min(float(r.heat) / float(r.heatLimit), 1.0f);
    set_colour(STA2_RGBA[18]);
    GS_DrawSpriteS(x, y, wd, ht);
    if (r.overheat) {
      set_colour(STA2_RGBA[13]);
      GS_DrawSpriteOS(x, y, wd, ht, ratio, 1.0f);
    } else {
      set_colour(r.mainColor);
      GS_DrawSpriteOS(x, y, wd, ht, ratio, 1.0f);
      // The last fifth is a second bar in the warning colour. At ratio 0.9 and width 100 it starts
      // 80 to the right, is 20 wide and is half filled.
      if (ratio > 0.8f) {
        set_colour(STA2_RGBA[13]);
        GS_DrawSpriteOS(vu0_ftoi(float(x) + 0.8f * float(wd)), y, vu0_ftoi(0.2f * float(wd)), ht,
                        (ratio - 0.8f) / 0.2f, 1.0f);
      }
    }
    set_colour(r.mainColor);
  }
  return w + 2;
}

const uint64_t* exec_spdmeter(const uint64_t* w) {
  const float low = float(X(w)), high = float(Y(w));
  // Turns speed into an alpha threshold that falls from high to low as speed goes from 0 to 10000.
  // With low 20 and high 120, a speed of 2500 gives 95.
  const float e = (high - low) * (1.0f - rec().speed / 10000.0f) + low;
  const int v = vu0_ftoi(std::max(low, std::min(high, e)) + 0.5f);
  // Texels drawn from here on pass only with an alpha above the threshold. The test stays until
  // another command or the next list sets it.
  GS_SetTEST_1(1, 6, v, 0, 0, 0, 1, 1);
  return next(w);
}

const uint64_t* exec_rkstat(const uint64_t* w) {
  const int k = X(w);
  // Y is the number of words to pass over when the lamp is off. The range check comes first, so a
  // bad index counts as an unlit lamp.
  if (k < 0 || k > 6 || rec().lamp[k] <= 0) return skip(w, Y(w));
  blink(rec().lamp[k]);
  return next(w);
}

const uint64_t* exec_syserr(const uint64_t* w) {
  const int k = X(w);
  if (k < 0 || k > 10 || rec().sysErr[k] <= 0) return skip(w, Y(w));
  // Blinks by the frame counter, so all error messages swing together, while each lamp above
  // follows its own count.
  blink(FRAME);
  return next(w);
}

const uint64_t* exec_leavarea(const uint64_t* w) {
  if (rec().leaveBlink <= 0) return skip(w, N(w));
  blink(FRAME);
  return next(w);
}

// The bound comes before the shift, because shifting a 32-bit value by 32 or more is undefined.
bool flag_bit(int bit) { return bit < 32 && (rec().dispFlags >> bit & 1u); }

const uint64_t* exec_optskip(const uint64_t* w) { return flag_bit(b2(w)) ? next(w) : skip(w, N(w)); }
const uint64_t* exec_none_optskip(const uint64_t* w) { return flag_bit(b2(w)) ? skip(w, N(w)) : next(w); }
const uint64_t* exec_optskip_ene(const uint64_t* w) {
  // Here the operand is a mask and not a bit number, and any matching bit is enough. It is
  // sign-extended, so 0x8000 tests bits 15 to 31.
  return rec().dispFlags & uint32_t(int32_t(B2(w))) ? next(w) : skip(w, N(w));
}

const uint64_t* exec_eoblt(const uint64_t* w) {
  GaugeInfoSt& r = rec();
  // Styles are stored one higher than they are used: 1 to 16 mean 0 to 15, and 0 draws nothing.
  const int style = B2(w) - 1;
  if (style < 0 || style > 15) return next(w);
  char text[16];
  // Negative ammunition shows as a lone minus, which the HUD font keeps at ';'.
  if (r.eobAmmo < 0) std::strcpy(text, ";");
  else Pf_SPrintf(text, "%03d", int(r.eobAmmo));
  halved_on(r.eobColor);
  DF_RKSTAT_DrawNumberOffset(X(w), Y(w) + s_ofs_y, text, style, 9);
  halved_off();
  return next(w);
}

const uint64_t* exec_xginfo(const uint64_t* w) {
  const int i = B2(w);
  // Other indexes keep the record already chosen.
  if (i == 0 || i == 1) ginfop = &ginfo[i];
  return next(w);
}

const uint64_t* exec_maker(const uint64_t* w) {
  return B2(w) != rec().makerCode ? skip(w, N(w)) : next(w);
}

const uint64_t* exec_vstimem(const uint64_t* w) {
  number(X(w), Y(w), "%02d", rest_time_minutes(RK_VS_RESTTIME), 1);
  return next(w);
}

const uint64_t* exec_vstimes(const uint64_t* w) {
  number(X(w), Y(w), "%02d", rest_time_seconds(RK_VS_RESTTIME), 1);
  return next(w);
}

const uint64_t* exec_eob(const uint64_t* w) {
  const int kind = rec().eobKind;
  // Kinds above 3 match no command, so their part is passed over even if the operand is equal.
  return kind > 3 || kind != B2(w) ? skip(w, N(w)) : next(w);
}

// Letters N, E, S, W {u, v, width, height} and the four directions.
constexpr int LETTER[4][4] = {{48, 156, 12, 10}, {48, 146, 12, 10}, {156, 146, 12, 10}, {96, 156, 12, 10}};
constexpr float DIR[4] = {0.0f, 1.5707964f, 3.1415927f, 4.712389f};

const uint64_t* exec_compass(const uint64_t* w) {
  // The low twelve bits are the width and a value from 0x1000 up also draws the frame: 0x10A8 is a
  // framed band 168 wide.
  const int x = X(w), y = Y(w), wd = B2(w) & 0xFFF;
  float h = rec().heading * 57.29578f;
  // Brings a negative heading into the positive turn, so -90 degrees becomes 270.
  if (h < 0.0f) h += 360.0f;
  h *= 0.0174533f;
  new_list();
  if (B2(w) >= 0x1000) {
    GS_DrawLine(x, y, x + wd, y);
    GS_DrawLine(x + wd, y, x + wd, y + 13);
    GS_DrawLine(x + wd, y + 12, x, y + 12);
    GS_DrawLine(x, y + 12, x, y);
  }
  const int right = x + wd;
  for (int d = 0; d < 4; ++d) {
    // The scale is 84 pixels for 45 degrees, which puts neighbouring letters 168 pixels apart.
    const int f = vu0_ftoi(sub_angf(DIR[d], h) * -57.29578f * 84.0f / 45.0f);
    const int l = wd / 2 + x + f;
    // The ticks of a letter lie to its right, so a letter past the right edge ends its whole
    // group. One past the left edge may still have visible ticks, hence the separate test below.
    if (l - 6 >= right) continue;
    if (l + 6 >= x) {
      const int x0 = std::max(x, l - 6);
      // Pixels cut off at the left edge also move the texture start. With x = 100 and l = 102 the
      // letter spans 96 to 108, so 4 columns are dropped and 8 drawn.
      const int cut = x - (l - 6);
      GS_DrawSprite(x0, y + 2, LETTER[d][0] + (cut > 0 ? cut : 0), LETTER[d][1], std::min(right, l + 6) - x0,
                    LETTER[d][3]);
    }
    // Four tick pieces fill the gap between two letters. They start 7 to the right of the letter's
    // centre, and the shorter last one ends at 161, just before the next letter's edge at 162.
    for (int k = 0; k <= 120; k += 40) {
      const int t = l + k + 7, e = l + k + (k == 120 ? 41 : 47);
      if (t >= right) break;
      if (e < x) continue;
      const int x0 = std::max(x, t);
      GS_DrawSprite(x0, y + 2, 130 + (t < x ? x - t : 0), 186, std::min(right, e) - x0, 8);
    }
  }
  new_list();
  return next(w);
}

const uint64_t* exec_remnants_meter(const uint64_t* w) {
  GaugeInfoSt& r = rec();
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  // Sets its own blend and test, so the meter does not depend on what earlier commands left
  // behind.
  GS_SetTEST_1(1, 1, 0, 0, 0, 0, 1, 1);
  set_colour(STA2_RGBA[18]);
  GS_DrawSpriteS(X(w), Y(w), 60, 5);
  set_colour(r.mainColor);
  GS_DrawSpriteOS(X(w), Y(w), 60, 5, r.remnantRatio, 1.0f);
  return next(w);
}

const uint64_t* exec_offset(const uint64_t* w) {
  s_ofs_x = X(w);
  s_ofs_y = Y(w);
  return next(w);
}

const uint64_t* exec_addoffset(const uint64_t* w) {
  // Adds to the current offset where exec_offset replaces it; the operands are signed, so it can
  // also move back.
  s_ofs_x += X(w);
  s_ofs_y += Y(w);
  return next(w);
}

const uint64_t* exec_intercept(const uint64_t* w) {
  // A timer of -1 means there is no message to show; 0 still runs the commands that follow.
  return rec().interceptTimer == -1 ? skip(w, N(w)) : next(w);
}

const uint64_t* exec_hanger(const uint64_t* w) { return rec().hangerTimer == -1 ? skip(w, N(w)) : next(w); }

const uint64_t* exec_weapon(const uint64_t* w) {
  // The open list is sent before the weapon drawing and a new one is opened afterwards, which
  // keeps the drawing order.
  GS_FlushList();
  DF_DrawWeapon(ginfop, 0, s_ofs_y);
  GS_NewList();
  return next(w);
}

const uint64_t* exec_if_radar(const uint64_t* w) { return rec().radarFlag != 1 ? skip(w, N(w)) : next(w); }

// Another mech of the sortie than the record's own.
bool other_mech(int m) { return m >= 0 && m < NowPlayerNum && m < RK_SLOTS_MAX && m != rec().mech; }

const uint64_t* exec_if_otherrk(const uint64_t* w) { return other_mech(B2(w)) ? next(w) : skip(w, N(w)); }

const uint64_t* exec_rk_ap_split(const uint64_t* w) {
  const int m = B2(w);
  // This check also keeps m within g_rk, so it must stay ahead of the access.
  if (!other_mech(m)) return next(w);
  const int x = X(w) + s_ofs_x, y = Y(w) + s_ofs_y;
  new_list();
  const RkPlayerSt& p = g_rk[m];
  const bool teamBit = p.body && (p.body->team & 1);
  const char* label = nullptr;
  switch (MyI.teamMode) {
    case 0:
      number(x, y, "%d", m + 1, 4, 9);
      DF_RKSTAT_DrawSprite(x + 9, y, 20.0f, 194.0f, 10, 8);
      break;
    case 1:
      // Leaders are tested before the team bit, since a leader would otherwise get the ordinary
      // label of the team.
      label = m == MyI.teamLeader[0] ? "RL" : m == MyI.teamLeader[1] ? "BL" : teamBit ? "RT" : "BT";
      break;
    case 2:
      label = teamBit ? "RT" : "BT";
      break;
    default:
      break;
  }
  if (label) StatFont_DrawString(x, y, 18, 8, label, 17);
  // Shows a quarter of the AP, rounded up: 4 gives 1 and 5 gives 2, so a mech with 1 AP left does
  // not read as 0.
  number(x + 22, y, "%04d", (p.ap + 3) / 4, 4, 9);
  return next(w);
}

const uint64_t* exec_training_state(const uint64_t* w) {
  const int k = B2(w);
  GaugeInfoSt& r = rec();
  // N counts from this word itself, unlike in skip: from word 10, N = 3 leads to word 13, where
  // skip would reach 14.
  if (k < 0 || k > 4 || !r.training[k]) return w + N(w);
  r.training[k].get()(k);
  return next(w);
}

// The routines this system does not carry stop the program when reached.
const uint64_t* h_test(const uint64_t* w) { return exec_test(), next(w); }
const uint64_t* h_tgenergy(const uint64_t* w) { return exec_tgenergy(), next(w); }
const uint64_t* h_tgheat(const uint64_t* w) { return exec_tgheat(), next(w); }
const uint64_t* h_ap2p(const uint64_t* w) { return exec_ap2p(), next(w); }
const uint64_t* h_ap3p(const uint64_t* w) { return exec_ap3p(), next(w); }
const uint64_t* h_ap4p(const uint64_t* w) { return exec_ap4p(), next(w); }
const uint64_t* h_remnants(const uint64_t* w) { return exec_remnants(), next(w); }
const uint64_t* h_exblt(const uint64_t* w) { return exec_exblt(), next(w); }
const uint64_t* h_outtemp_test(const uint64_t* w) { return exec_outtemp_test(), next(w); }
const uint64_t* h_tgwepnam(const uint64_t* w) { return exec_tgwepnam(), next(w); }
const uint64_t* h_tgequip(const uint64_t* w) { return exec_tgequip(), next(w); }
const uint64_t* h_friend(const uint64_t* w) { return exec_friend(), next(w); }
const uint64_t* h_weapon_split(const uint64_t* w) { return exec_weapon_split(), next(w); }

// Words an opcode occupies.
int words_of(int op) { return op == 2 || op == 15 || op == 16 ? 2 : 1; }

}  // namespace

// The position in the table is the opcode, so inserting a handler renumbers those after it. The
// handlers at 2, 15 and 16 return w + 2 and must agree with words_of.
const CmdHandler cmd_exec[CMD_HANDLERS] = {
    exec_rgba,         exec_syscol,      exec_spr,          exec_flush,        exec_texid,
    exec_alpha,        h_test,           exec_ap,           exec_mtimem,       exec_mtimes,
    exec_outtemp,      exec_outnoise,    exec_outnoise_split, exec_mytemp,     exec_myspeed,
    exec_myenergy,     exec_myheat,      h_tgenergy,        h_tgheat,          h_ap2p,
    h_ap3p,            h_ap4p,           exec_spdmeter,     h_remnants,        exec_rkstat,
    exec_syserr,       exec_leavarea,    exec_optskip,      exec_none_optskip, exec_optskip_ene,
    h_exblt,           exec_eoblt,       exec_xginfo,       exec_maker,        exec_vstimem,
    exec_vstimes,      exec_eob,         h_outtemp_test,    exec_compass,      exec_remnants_meter,
    exec_offset,       exec_addoffset,   h_tgwepnam,        h_tgequip,         h_friend,
    exec_intercept,    exec_hanger,      exec_weapon,       h_weapon_split,    exec_if_radar,
    exec_if_otherrk,   exec_rk_ap_split, exec_training_state,
};

void draw_cmdlist_n(const uint64_t* list, int words) {
  if (!list || words <= 0) return;
  const uint64_t* const end = list + words;
  // Offset, test, texture, clamp and blend start the same for every list; the chosen record and
  // s_rgba are carried over.
  s_ofs_x = s_ofs_y = 0;
  GS_NewList();
  GS_SetTEXFLUSH();
  GS_SetTEST_1(0, 0, 0, 0, 0, 0, 1, 1);
  GS_SetTEX0_1(uint32_t(STA2_TEXTURE[1]), uint32_t(STA2_TEXTURE[1] >> 32));
  GS_SetCLAMP_1(1, 1, 0, 0, 0, 0);
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  const uint64_t* w = list;
  for (;;) {
    const int op = op_of(w);
    // The comparison with CMD_END must come first, as it keeps the opcode inside the table.
    if (op >= CMD_END || !cmd_exec[op]) break;
    // Checked before the handler runs, because a two-word handler reads w[1] at once.
    if (w + words_of(op) > end) {
      plat_log("stat: command list %p: opcode %d at word %d runs past its %d words", static_cast<const void*>(list),
               op, int(w - list), words);
      break;
    }
    // Makes room before each command, since most handlers add to the list without checking the
    // space left.
    if (GS_GetRest() < CMD_LIST_RESERVE) new_list();
    const uint64_t* n = cmd_exec[op](w);
    // A skip may not leave the list nor stand still or go back.
    if (n >= end || n <= w) {
      plat_log("stat: command list %p: opcode %d at word %d continues outside its %d words",
               static_cast<const void*>(list), op, int(w - list), words);
      break;
    }
    w = n;
  }
  // Also reached after a bad command, so what was queued before it is still drawn.
  GS_FlushList();
}

void draw_cmdlist(const uint64_t* list) {
  struct Known {
    const uint64_t* list;
    int words;
  };
  // Lists are recognised by address, which supplies the length the bounds checks need. A new list
  // must be entered here or it is logged and not drawn.
  const Known known[] = {{draw_stat_a, DRAW_STAT_A_WORDS},       {draw_stat_b, DRAW_STAT_B_WORDS},
                         {draw_stat_s, DRAW_STAT_S_WORDS},       {draw_stat_aco1, DRAW_STAT_ACO1_WORDS},
                         {draw_stat_bco1, DRAW_STAT_BCO1_WORDS}, {draw_stat_aco0, 1},
                         {draw_stat_aco2, 1},                    {draw_stat_bco0, 1},
                         {draw_stat_bco2, 1}};
  for (const Known& k : known)
    if (k.list == list) return draw_cmdlist_n(list, k.words);
  plat_log("stat: %p is not a HUD command list", static_cast<const void*>(list));
}

void CmdList_Reset() {
  s_ofs_x = s_ofs_y = 0;
  std::memset(s_rgba, 0, sizeof s_rgba);
  ginfop = nullptr;
}
