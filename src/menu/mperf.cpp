// The performance screen: weapon rows, the hexagonal chart with its grades, the armour points and
// the emblem of the shown mech.
#include "src/menu/mperf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "src/lib/layout.h"
#include "src/main/playerinfo.h"
#include "src/menu/emb.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mdata.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mgarage.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj2.h"
#include "src/menu/mpad.h"
#include "src/menu/mtex.h"
#include "src/menu/mview.h"
#include "src/menu/masmd.h"
#include "src/menu/unitsprite.h"

// Builds and runs the screen that shows one mech's figures. DF_MPERF_NewSystem allocates the work
// block, computes the spec values once, creates the drawn objects and hooks up __Play and __Draw.
// Weapon rows are first created empty and then filled from copies of the part records, while the
// chart and grades turn spec values into levels through threshold tables in the menu data. __Play
// runs one step function a call: opening, main, key guide or leaving. The leaving step frees the
// work block, so both hooks test for a null block before using it.
const char* const __CreateParamWindow_names[MPERF_UNITS] = {"back_unit_0", "back_unit_1",   "arm_unit_0",
                                                            "arm_unit_1",  "hanger_unit_0", "hanger_unit_1"};
// hex_0 must stay second: __Draw takes the chart's alpha from graphPlate[1].
const char* const __CreateGraphWindow_names[2] = {"graph_ita_0", "hex_0"};
const int32_t __CreateGraphWindow_ids[MPERF_GRADES] = {102978, 102979, 102980, 102981, 102982, 102983, 102984};
// Outer corners of the chart by axis, stored row by row from the top: top, upper left, upper
// right, lower left, lower right, bottom.
const int32_t __DrawGraph_hex[MPERF_AXES][2] = {{509, 111}, {437, 152}, {581, 152},
                                                {437, 238}, {581, 238}, {509, 279}};
// Walks the corners round the hexagon, since the stored order would make the outline cross itself.
// The first axis is repeated at the end to close the shape.
const int32_t __DrawGraph_order[MPERF_AXES + 1] = {0, 2, 4, 5, 3, 1, 0};
const uint32_t mperf_grade_colour[MPERF_LEVELS] = {0x8046D4FF, 0x803097FF, 0x804953E0,
                                                   0x80C1588A, 0x80D08736, 0x80689768};

namespace {

constexpr int FONT = 7;
constexpr int CENTRE_X = 509, CENTRE_Y = 195;
constexpr int CAMERA_MOTION = 11;
constexpr int SCENE_LABEL = 52;
constexpr int HELP_TEXT = 101580;
constexpr int KEY_GUIDE_PAGE = 51;
constexpr int LEAVE_FRAMES = 7;
constexpr int MECH_FADE = 5;
constexpr int VALUE_SHIFT = 8;  // values end 8 pixels right of their table places
constexpr uint32_t TEXT_COLOUR = 0x80808080u;
constexpr uint32_t FAN_COLOUR = 0x362800u, LINE_COLOUR = 0xC6AD6Du;
constexpr int SND_DECIDE_OPEN = 1004, SND_BACK = 1003;

// Labels.
constexpr int L_AMMO = 102977, L_ATTACK = 102978, L_NONE_AMMO = 102989, L_SHIELD = 102990;
// Indexed by the back part's type byte at 0x101. Entry 0 is not read, because type 0 shows attack
// and ammunition instead; types 3 and 4 share a label.
constexpr int32_t k_back_label[6] = {0, 102991, 102993, 102992, 102992, 102994};

// Table places by unit: name, first label, second label, first value, second value.
struct UnitPlace {
  int16_t at[5][2];
};
constexpr UnitPlace k_unit_place[MPERF_UNITS] = {
    {{{24, 64}, {24, 76}, {24, 94}, {94, 76}, {94, 94}}},
    {{{268, 64}, {304, 76}, {304, 94}, {374, 76}, {374, 94}}},
    {{{24, 166}, {24, 178}, {24, 196}, {94, 178}, {94, 196}}},
    {{{280, 166}, {304, 178}, {304, 196}, {374, 178}, {374, 196}}},
    {{{24, 268}, {24, 280}, {24, 298}, {94, 280}, {94, 298}}},
    {{{244, 268}, {304, 280}, {304, 298}, {374, 280}, {374, 298}}},
};
// The seventh place belongs to the overall grade, after the six axes; k_label_pos follows the same
// order.
constexpr int16_t k_grade_pos[MPERF_GRADES][2] = {{498, 90},  {424, 124}, {572, 124}, {424, 250},
                                                  {572, 250}, {498, 284}, {594, 334}};
constexpr int16_t k_label_pos[MPERF_GRADES][2] = {{496, 74},  {424, 108}, {542, 108}, {426, 268},
                                                  {557, 268}, {487, 302}, {520, 334}};

// Gives null once __ProcExit has cleared the pointer, which __Play and __Draw rely on.
stMperfWork* work_of(stMobj* o) { return o->as<stMperfSys>()->work.get(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
// Only a hold value of exactly 1 counts, so a button with any other value there does not trigger
// the action.
bool pressed(int player, int button) { return MPad[player & 1].hold[button] == 1; }

// ---- the grade tables: 48 signed words of the menu data, missing words read 0 ----
int32_t table_word(int n) {
  // Word layout: 0-35 hold six thresholds for each of the six axes, 36-41 the points a level
  // earns, 42-47 the thresholds of the overall grade.
  void* block = MenuMng.menuData.get();
  const auto* data = static_cast<const uint8_t*>(block ? DF_MDATA_GetData(block, MPERF_DATA_BLOCK) : nullptr);
  if (!data || n < 0) return 0;
  const uint32_t bytes = menu_data_extent(block, MPERF_DATA_BLOCK);
  // The whole word must lie inside the block: with 100 bytes, word 24 ends at byte 100 and is
  // read, while word 25 gives 0.
  if (uint32_t(n + 1) * 4 > bytes) return 0;
  int32_t v;
  std::memcpy(&v, data + 4 * n, sizeof v);
  return v;
}

// ---- part records as the rows read them: zero-filled copies ----
struct PartView {
  // False when no model is fitted in the slot; the rows then hide the unit instead of reading
  // zeros as type 0.
  bool on = false;
  alignas(16) uint8_t p[MASMD_PARAM_BYTES] = {};
  alignas(16) uint8_t w1[MASMD_WEAPON_BYTES] = {};

  explicit PartView(const _stMModel* m) {
    const void* param = m ? DF_MMODEL_GetPartsName(m) : nullptr;
    if (!m) return;
    on = true;
    MASMD_CopyRecord(p, sizeof p, param);
    const stMMDSlot* s = m->slot;
    // The weapon record is entry 1 of the part's info data, so at least two entries are needed;
    // otherwise a null source is passed on.
    const void* r1 = s && s->partInfo && s->partInfoCount > 1 ? DF_MDATA_GetData(s->partInfo, 1) : nullptr;
    MASMD_CopyRecord(w1, sizeof w1, r1);
  }
  int u8(size_t off) const { return p[off]; }
  // Joins two bytes with the low one first: 0x2C then 0x01 gives 300.
  int u16(size_t off) const { return int(p[off] | p[off + 1] << 8); }
  int attack() const { return int(w1[26] | w1[27] << 8); }
  int ammo() const { return int(w1[4] | w1[5] << 8); }
};

// ---- the weapon rows ----
void set_label(stMperfWork* W, int u, int k, int id) {
  // An id of 0 blanks the label, which is how fill clears a line that a weapon type does not use.
  if (stMobj* s = W->label[u][k]) {
    if (id) {
      DF_MOBJ_SetStringID(s, 0, id, 0);
    } else {
      DF_MOBJ_SetStringCopy(s, "");
    }
  }
}

// Writes the number, or blanks the value when v is null. A pointer is used so that a real 0 is
// still shown as "0".
void set_value(stMperfWork* W, int u, int k, const int* v) {
  stMobj* s = W->value[u][k];
  if (!s) return;
  char text[16] = "";
  if (v) std::snprintf(text, sizeof text, "%d", *v);
  DF_MOBJ_SetStringCopy(s, text);
  // Placed again after each text change so that numbers of different lengths end at the same x:
  // unit 0 ends at 94 + 8 = 102.
  DF_MOBJ_SetStringXFromRX(s, k_unit_place[u].at[3 + k][0] + VALUE_SHIFT);
}

// Both labels and both values (null: empty).
void fill(stMperfWork* W, int u, int l1, int l2, const int* v1, const int* v2) {
  set_label(W, u, 0, l1);
  set_label(W, u, 1, l2);
  set_value(W, u, 0, v1);
  set_value(W, u, 1, v2);
}

// The objects are only switched off, not deleted, so each_object still fades and deletes them with
// the rest.
void hide_unit(stMperfWork* W, int u) {
  DF_MOBJ_SetDrawEnable(W->unitPlate[u], 0);
  DF_MOBJ_SetDrawEnable(W->unitName[u], 0);
  for (int k = 0; k < 2; ++k) {
    DF_MOBJ_SetDrawEnable(W->label[u][k], 0);
    DF_MOBJ_SetDrawEnable(W->value[u][k], 0);
  }
}

void attack_and_ammo(stMperfWork* W, int u, const PartView& v) {
  const int a = v.attack(), n = v.ammo();
  fill(W, u, L_ATTACK, L_AMMO, &a, &n);
}

// Row rule for right-hand and right spare weapons, chosen by the type byte at 0x100. Types 0 to 2
// show attack and ammunition, type 3 attack with the no-ammunition label. Any other type leaves
// the row's texts empty, with its plate and name still drawn.
void mperf_gun_row(stMperfWork* W, int u, const PartView& v) {
  const int type = v.u8(0x100);
  if (type <= 2) {
    attack_and_ammo(W, u, v);
  } else if (type == 3) {
    const int a = v.attack();
    fill(W, u, L_ATTACK, L_NONE_AMMO, &a, nullptr);
  }
}

// Row rule for left-hand and left spare weapons. The same byte 0x100 has other meanings here than
// in mperf_gun_row, so the two functions can't be exchanged.
void __SetArmWeaponLData(stMperfWork* W, int u, const PartView& v) {
  switch (v.u8(0x100)) {
    case 0:
    case 1: {
      // Types 0 and 1 keep their attack in the part record itself, not in the weapon record that
      // attack() reads.
      const int a = v.u16(0x10E);
      fill(W, u, L_ATTACK, L_NONE_AMMO, &a, nullptr);
      break;
    }
    case 2: fill(W, u, L_SHIELD, 0, nullptr, nullptr); break;
    case 3: attack_and_ammo(W, u, v); break;
    default: break;
  }
}

// Fills units 0 and 1 from the two consecutive model slots starting at M_RK_RBACK, so the unit
// order must match the slot order.
void __SetBackWeaponData(stMperfWork* W, const stMenuRK* mech) {
  for (int u = 0; u < 2; ++u) {
    const PartView v(mech->model[M_RK_RBACK + u].get());
    if (!v.on) {
      hide_unit(W, u);
      continue;
    }
    const int t = v.u8(0x101);
    if (t == 0) {
      attack_and_ammo(W, u, v);
    } else if (t <= 5) {
      if (t == 3 || t == 4) {
        // These two types have no attack figure; their ammunition is the sum of two counts, so 30
        // and 20 show as 50 on the second line.
        const int sum = v.u16(0x124) + v.u16(0x126);
        fill(W, u, k_back_label[t], L_AMMO, nullptr, &sum);
      } else {
        fill(W, u, k_back_label[t], 0, nullptr, nullptr);
      }
    }
  }
}

// The arms part decides what units 2 and 3 show, so it is read before the hand weapons. Without
// arms both rows keep their empty texts.
void arms_rows(stMperfWork* W, const stMenuRK* mech) {
  const PartView arms(mech->model[M_RK_ARMS].get());
  if (!arms.on) return;
  switch (arms.u8(0x108)) {
    case 0: {
      const PartView r(mech->model[M_RK_RWEAPON].get()), l(mech->model[M_RK_LWEAPON].get());
      if (r.on) mperf_gun_row(W, 2, r);
      else hide_unit(W, 2);
      if (l.on) __SetArmWeaponLData(W, 3, l);
      else hide_unit(W, 3);
      break;
    }
    case 1:
      // Weapon arms: one weapon shown on both sides.
      attack_and_ammo(W, 2, arms);
      attack_and_ammo(W, 3, arms);
      break;
    // The attack comes from the arms record itself and is repeated on both sides, without
    // ammunition.
    case 2: {
      const int a = arms.u16(0x132);
      fill(W, 2, L_ATTACK, L_NONE_AMMO, &a, nullptr);
      fill(W, 3, L_ATTACK, L_NONE_AMMO, &a, nullptr);
      break;
    }
    default: break;
  }
}

// Spares follow the rules of the hand on their side, but do not depend on the type of arms fitted.
void spare_rows(stMperfWork* W, const stMenuRK* mech) {
  const PartView r(mech->model[M_RK_RSPARE].get()), l(mech->model[M_RK_LSPARE].get());
  if (r.on) mperf_gun_row(W, 4, r);
  else hide_unit(W, 4);
  if (l.on) __SetArmWeaponLData(W, 5, l);
  else hide_unit(W, 5);
}

stMobj* text(stMobj* o, int id, int x, int y) {
  return DF_MOBJ_NewString(o, 0, id, 0, FONT, x, y, &TEXT_COLOUR, 0, 0);
}
stMobj* empty(stMobj* o, int x, int y) { return DF_MOBJ_NewStringCopy(o, "", FONT, x, y, &TEXT_COLOUR, 0, 0); }

// Creates plate, name, labels and values for each unit. It must run before the row functions,
// which only change the texts of these objects. Name strings have consecutive ids, 102970 for unit
// 0 to 102975 for unit 5.
void __CreateParamWindow(stMobj* o, stMperfWork* W, const _LO_HEADER* layout) {
  for (int u = 0; u < MPERF_UNITS; ++u) {
    const UnitPlace& p = k_unit_place[u];
    W->unitPlate[u] = UnitSprite_New(o, layout, __CreateParamWindow_names[u]);
    W->unitName[u] = text(o, 102970 + u, p.at[0][0], p.at[0][1]);
    for (int k = 0; k < 2; ++k) {
      W->label[u][k] = empty(o, p.at[1 + k][0], p.at[1 + k][1]);
      W->value[u][k] = empty(o, p.at[3 + k][0] + VALUE_SHIFT, p.at[3 + k][1]);
    }
  }
}

// Reads W->spec.ap, so the spec values must be computed first.
void __CreateGraphWindow(stMobj* o, stMperfWork* W, const _LO_HEADER* layout) {
  for (int i = 0; i < 2; ++i) W->graphPlate[i] = UnitSprite_New(o, layout, __CreateGraphWindow_names[i]);
  W->apPlate = UnitSprite_New(o, layout, "ap&c_0");
  W->apLabel = text(o, 102985, 440, 362);
  char ap[16];
  std::snprintf(ap, sizeof ap, "%d", W->spec.ap);
  W->apValue = DF_MOBJ_NewStringCopy(o, ap, FONT, 616, 362, &TEXT_COLOUR, 0, 0);
  DF_MOBJ_SetStringXFromRX(W->apValue, 616);
  W->heading = text(o, 102976, 404, 52);
  for (int i = 0; i < MPERF_GRADES; ++i)
    W->graphLabel[i] = text(o, __CreateGraphWindow_ids[i], k_label_pos[i][0], k_label_pos[i][1]);
}

// Works out the levels once and stores them, because __Draw needs them again each time it draws
// the chart.
void grades(stMobj* o, stMperfWork* W) {
  int32_t v[MPERF_AXES];
  mperf_axis_values(W->spec, v);
  for (int a = 0; a < MPERF_AXES; ++a) W->level[a] = int8_t(mperf_level(a, v[a]));
  W->overall = int8_t(mperf_overall(W->level));
  for (int i = 0; i < MPERF_GRADES; ++i) {
    // Level 6, below every threshold, has no letter or colour of its own and is shown as 5.
    // W->level keeps the 6.
    const int l = i < MPERF_AXES ? std::min<int>(W->level[i], MPERF_LEVELS - 1) : W->overall;
    const stMenuRect rect{k_grade_pos[i][0], k_grade_pos[i][1], 24, 18};
    // Unlike the screen rectangle, which takes a width and height, this one holds two corners.
    // Letters are 24 wide and 26 apart: level 3 covers u 80 to 104.
    const stMenuRect uv{2 + 26 * l, 108, 26 + 26 * l, 126};
    W->grade[i] = DF_MOBJ_QVNewSprite(o, MPERF_GRADE_TEX, &rect, &uv, &mperf_grade_colour[l], 0, 0, 0, 0);
  }
}

// The texture handle is kept for __ProcExit to release. If registering fails, the handle is
// negative, no sprite is made and the screen works without an emblem.
void emblem(stMobj* o, stMperfWork* W) {
  W->emblemTex = MenuTex_RegisterSingleTex(EmblemTM2[W->player & 1], EMBLEM_IMAGE_BYTES);
  if (W->emblemTex < 0) return;
  const stMenuRect rect{316, 328, 72, 72}, uv{0, 0, 128, 128};
  W->emblem = DF_MOBJ_QVNewSprite(o, W->emblemTex, &rect, &uv, nullptr, 0, 0, 0, 0);
}

// Every object of the screen, with what to do with it.
template <class Fn>
void each_object(stMperfWork* W, Fn fn) {
  // Skips objects that are null. The flag marks unit sprites, which have fade and delete functions
  // of their own. An object added to the work block must be listed below too, or the screen will
  // neither fade nor delete it.
  auto one = [&](gptr<stMobj>& g, bool unit) {
    if (stMobj* s = g) fn(s, unit);
  };
  one(W->titlePlate, true);
  one(W->titleNo, false);
  one(W->titleName, false);
  for (int u = 0; u < MPERF_UNITS; ++u) {
    one(W->unitPlate[u], true);
    one(W->unitName[u], false);
    for (int k = 0; k < 2; ++k) {
      one(W->label[u][k], false);
      one(W->value[u][k], false);
    }
  }
  for (auto& g : W->graphPlate) one(g, true);
  one(W->apPlate, true);
  one(W->apLabel, false);
  one(W->apValue, false);
  one(W->heading, false);
  for (auto& g : W->graphLabel) one(g, false);
  for (auto& g : W->grade) one(g, false);
  one(W->emblem, false);
}

void fade_all(stMperfWork* W, bool out) {
  each_object(W, [out](stMobj* s, bool unit) {
    if (unit) out ? UnitSprite_SetFadeOut(s) : UnitSprite_SetFadeIn(s);
    else out ? DF_MOBJ_SetFadeOut(s) : DF_MOBJ_SetFadeIn(s);
  });
}

void delete_all(stMperfWork* W) {
  each_object(W, [](stMobj* s, bool unit) {
    if (unit) UnitSprite_Delete(s);
    else MobjRequestDelete(s);
  });
}

// ---- steps ----
void __ProcInit(stMobj* o) {
  // Runs once, on the first play call, since it ends by moving to the main step.
  stMperfWork* W = work_of(o);
  fade_all(W, false);
  // Starts at 1, so the mech in the player's slot 0 is not faded out.
  for (int k = 1; k < M_RK_SLOTS; ++k)
    if (stMenuRK* m = M_RKp[M_RK_SLOTS * (W->player & 1) + k]) DF_M_RK_SetFadeOut(m, MECH_FADE, 0.0f);
  DF_MVIEW_MotionStart(MViewp, CAMERA_MOTION);
  DF_MBACK_PushSceneLabel(SCENE_LABEL);
  DF_M1HELP_ChangeStringId(HELP_TEXT);
  voice(SND_DECIDE_OPEN);
  o->state = MOBJ_STABLE;
  W->step = MPERF_STEP_MAIN;
}

// Runs for seven calls: the first starts the sound and the fade-out, the next five wait, and the
// seventh deletes everything. __ProcMain must set frame to 0 beforehand, or the first part is
// skipped.
void __ProcExit(stMobj* o) {
  stMperfWork* W = work_of(o);
  if (W->frame++ == 0) {
    voice(SND_BACK);
    fade_all(W, true);
    DF_MBACK_PopSceneLabel();
    o->state = MOBJ_FADE_OUT;
  }
  if (W->frame < LEAVE_FRAMES) return;
  delete_all(W);
  // The sprite using the texture is given up before the texture. The handle is read from W, so
  // this must come before W is freed.
  if (W->emblemTex >= 0) MenuTex_UnRegisterSingleTex(W->emblemTex);
  // Cleared before the memory is freed, so that work_of can't hand out a stale block.
  o->as<stMperfSys>()->work = nullptr;
  DF_MMM_Free(0, W);
  DF_MOBJ_Finish(o);
}

// Circle is tested first, so pressing both buttons together leaves the screen.
void __ProcMain(stMobj* o) {
  stMperfWork* W = work_of(o);
  if (pressed(W->player, MPAD_CIRCLE)) {
    W->step = MPERF_STEP_LEAVE;
    W->frame = 0;
  } else if (pressed(W->player, MPAD_START)) {
    MenuKeyGuide_Show(KEY_GUIDE_PAGE);
    W->step = MPERF_STEP_KEY_GUIDE;
  }
}

// While the guide is shown this screen reads no buttons, so a press meant for the guide can't also
// close the screen.
void __ProcKeyGuide(stMobj* o) {
  if (!MenuKeyGuide_IsShown()) work_of(o)->step = MPERF_STEP_MAIN;
}

void __Play(stMobj* o) {
  // Indexed by W->step, so the order must match the MPERF_STEP values: start, leave, main, key
  // guide.
  static MobjFunc* const steps[] = {__ProcInit, __ProcExit, __ProcMain, __ProcKeyGuide};
  stMperfWork* W = work_of(o);
  if (!W || W->step < 0 || W->step > 3) return;
  steps[W->step](o);
}

// The chart: a filled fan and its outline through the seven points of the drawing order.
void __Draw(stMobj* o) {
  stMperfWork* W = work_of(o);
  if (!W) return;
  // The chart is not a menu object and has no fade of its own. It borrows the alpha of the hexagon
  // plate's first child so that both fade together, or uses 0x80 when there is none.
  uint32_t alpha = 0x80;
  if (stMobj* plate = W->graphPlate[1])
    if (stMobj* s = UnitSprite_GetChildObject(plate, 0)) alpha = s->as<stMobjSprite>()->colour >> 24;
  MDrawPrimVertex fan[8] = {};
  fan[0] = {CENTRE_X, CENTRE_Y, 0, 0};
  // Vertex 0 is the centre, and vertices 1 to 7 are the six axis points with the first one
  // repeated.
  for (int i = 0; i <= MPERF_AXES; ++i) {
    const int a = __DrawGraph_order[i];
    mperf_chart_point(a, W->level[a], &fan[1 + i].x, &fan[1 + i].y);
  }
  uint32_t colours[8];
  std::fill(colours, colours + 8, FAN_COLOUR | alpha << 24);
  DF_MDRAW_DrawPrim(5, 8, fan, colours, 1.0f, 0);
  DF_MDRAW_KickReg(66, 0, 68, 0);
  std::fill(colours, colours + 8, LINE_COLOUR | alpha << 24);
  // Starts at fan + 1 to leave the centre out of the outline.
  DF_MDRAW_DrawPrim(2, 7, fan + 1, colours, 1.0f, 0);
}

}  // namespace

void mperf_axis_values(const stRkSpec& s, int32_t out[MPERF_AXES]) {
  out[0] = s.firepower;
  out[1] = s.defence;
  out[2] = s.en_surplus;
  out[3] = s.boost_speed;
  // Cooling is the mean of two figures, added in 64 bits so that the sum can't overflow. The
  // division drops any half: 5 and 4 give 4.
  out[4] = int32_t((int64_t(s.cooling_a) + s.cooling_b) / 2);
  out[5] = s.range_sum;
}

// Searches from the highest threshold down, so the first one reached is the best level. Axis 2
// uses words 12 to 17; a value that misses words 12 and 13 but reaches word 14 has level 2.
int mperf_level(int axis, int32_t value) {
  for (int l = 0; l < MPERF_LEVELS; ++l)
    if (value >= table_word(MPERF_LEVELS * axis + l)) return l;
  return MPERF_LEVELS;
}

int mperf_overall(const int8_t level[MPERF_AXES]) {
  int64_t score = 0;
  // Level 6 earns the points of level 5. Without the clamp it would read word 42, which is a
  // threshold.
  for (int a = 0; a < MPERF_AXES; ++a) score += table_word(36 + std::clamp<int>(level[a], 0, MPERF_LEVELS - 1));
  for (int l = 0; l < MPERF_LEVELS; ++l)
    if (score >= table_word(42 + l)) return l;
  // A score below every threshold still gets 5, so the result can index the grade colours
  // directly.
  return MPERF_LEVELS - 1;
}

void mperf_chart_point(int axis, int level, int32_t* x, int32_t* y) {
  // The distance from the centre is counted in sixths: 6 for level 0, 1 for level 5. Level 6 also
  // gets 1, so the shape never shrinks to the centre. Axis 1 at level 2 has e = 4: x = 509 - 288 /
  // 6 = 461 and y = 195 - 172 / 6 = 167, because the division truncates.
  const int e = level >= MPERF_LEVELS || level < 0 ? 1 : MPERF_LEVELS - level;
  *x = CENTRE_X + e * (__DrawGraph_hex[axis][0] - CENTRE_X) / 6;
  *y = CENTRE_Y + e * (__DrawGraph_hex[axis][1] - CENTRE_Y) / 6;
}

stMobj* DF_MPERF_NewSystem(stMobj* garage, int, int player, stMenuRK* mech) {
  stMobj* o = DF_MOBJ_GetNewObject(garage);
  if (!o) return nullptr;
  auto* W = static_cast<stMperfWork*>(DF_MMM_Alloc(0, sizeof(stMperfWork)));
  if (!W) {
    std::fprintf(stderr, "mperf: no menu memory for the screen's work\n");
    // The object already taken from the pool is given back, so a failed opening leaves nothing
    // behind.
    MobjRequestDelete(o);
    return nullptr;
  }
  // Zeroing makes every object pointer null, which each_object skips, and starts frame at 0.
  std::memset(W, 0, sizeof *W);
  o->kind = MOBJ_SCREEN;
  o->state = MOBJ_FADE_IN;
  o->as<stMperfSys>()->work = W;
  W->mech = mech;
  W->player = player & 1;
  W->step = MPERF_STEP_START;
  // Zero counts as a valid handle in __ProcExit, so "none" must be set explicitly.
  W->emblemTex = -1;
  // Must come before the graph window and the grades, which read the result. Without a mech the
  // values stay 0.
  if (mech) DF_MRKSPEC_Get(&W->spec, mech, 0);

  const _LO_HEADER* layout = LAYOUT_GetLayoutData(MPERF_LAYOUT);
  W->titlePlate = UnitSprite_New(o, layout, "rk_name_0");
  const int slot = mgarage_shown_slot(W->player);
  char no[16];
  std::snprintf(no, sizeof no, "RK%d", slot + 1);
  W->titleNo = DF_MOBJ_NewStringCopy(o, no, FONT, 24, 34, &TEXT_COLOUR, 0, 0);
  // The stored name has no terminator when it fills its 48 bytes.
  char name[49] = "";
  // The buffer is zero-filled and one byte longer than the longest copy, so the text ends even for
  // a full 48-byte name.
  if (const char* n = PlayerInfo_GetRkName(W->player, slot)) std::memcpy(name, n, strnlen(n, 48));
  W->titleName = DF_MOBJ_NewStringCopy(o, name, FONT, 68, 34, &TEXT_COLOUR, 0, 0);

  __CreateParamWindow(o, W, layout);
  if (mech) {
    __SetBackWeaponData(W, mech);
    arms_rows(W, mech);
    spare_rows(W, mech);
  }
  __CreateGraphWindow(o, W, layout);
  grades(o, W);
  emblem(o, W);
  // Hooked up last, when all the objects and levels the two functions use are in place.
  o->play = __Play;
  o->draw = __Draw;
  return o;
}
