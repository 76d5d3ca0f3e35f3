/*
 * Prepares a stage for a sortie and then advances it frame by frame. DF_StageEventProcInit clears
 * the shared work, starts the subsystems, collects the models that need attention into lists and
 * runs the stage's own start procedure before placing mechs and assigning computer pilots.
 * DF_StageEventProc runs the stage's frame procedure, found by stage number in a table, then walks
 * those lists to move, destroy and animate models, so the start must have run first. Destroying a
 * model starts its script and sound, updates the counters and brings in the destroyed form stored
 * next to it in its array.
 */
#include "src/event/event.h"

#include <cstring>

#include "src/collision/coll.h"
#include "src/collision/het.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/collision/hitprobe.h"
#include "src/com/com.h"
#include "src/com/comtg.h"
#include "src/enemy/enemy.h"
#include "src/event/evmng.h"
#include "src/event/evterm.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/npctab.h"
#include "src/main/pgplay.h"
#include "src/main/sinfo.h"
#include "src/main/sysdata.h"
#include "src/main/sortie.h"
#include "src/menu/mresult.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/script/script.h"
#include "src/sfx/effects.h"
#include "src/sound/sndse.h"
#include "src/stage/destobj.h"
#include "src/stage/item.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"
#include "src/stage/stginfo.h"

// The mission stages' own procedures, which this build does not carry.
extern "C" {
// One list feeds both the declarations and the table entries, so a stage number is added in a
// single place.
#define YRBO_STAGE_PROCS(X)                                                                                     \
  X(100) X(101) X(102) X(103) X(104) X(110) X(111) X(112) X(113) X(114) X(120) X(121) X(122) X(123) X(124) \
  X(130) X(131) X(132) X(133) X(134) X(140) X(141) X(142) X(150) X(151) X(152) X(153) X(154)
#define YRBO_DECLARE(n) [[noreturn]] void StageEventInit_##n(); [[noreturn]] void StageEvent_##n();
YRBO_STAGE_PROCS(YRBO_DECLARE)
#undef YRBO_DECLARE
}

// The three lists hold pointers into the stage arrays, not copies, and a model may stand in more
// than one. Where an allocation gives null the count stays 0, so the frame loops skip that list.
StModel** s_pSpriteModel;
int32_t s_SpriteModelNum;
StModel** s_pDestModel;
int32_t s_DestModelNum;
StModel** s_pAfterDestModel;
int32_t s_AfterDestModelNum;
int32_t IsAllEnemyDead;
uint8_t s_EvEcm[16];

void DF_StageEventInit_xxx() {}
void DF_StageEvent_xxx() {}
void DF_StageEventAfter_xxx() {}

namespace {
template <bool Init>
constexpr StageProcTable stage_table() {
  // Each slot first gets the empty procedure, so a call by stage number needs no null test. The
  // shared stages are copied last because their sources must be filled by then.
  StageProcTable t{};
  for (auto& f : t) f = Init ? DF_StageEventInit_xxx : DF_StageEvent_xxx;
#define YRBO_FILL(n) t[n] = Init ? static_cast<StageProc*>(StageEventInit_##n) : static_cast<StageProc*>(StageEvent_##n);
  YRBO_STAGE_PROCS(YRBO_FILL)
#undef YRBO_FILL
  // Stage 126 plays stage 120's procedures; 143 and 144 those of 142.
  t[126] = t[120];
  t[143] = t[144] = t[142];
  return t;
}
}  // namespace

const StageProcTable g_StageEventInitFunc = stage_table<true>();
const StageProcTable g_StageEventFunc = stage_table<false>();
const StageProcTable DF_StageEventAfter = [] {
  StageProcTable t{};
  for (auto& f : t) f = DF_StageEventAfter_xxx;
  return t;
}();

namespace {
// These counts are 0 when the stage array or the model array itself is absent, so loops bounded by
// them never index a null pointer.
int count_of(int kind) { return Array ? Array[kind] : 0; }
int n_map() { return Map ? count_of(STAGE_ARRAY_MAP) : 0; }
int n_obj() { return Obj ? count_of(STAGE_ARRAY_OBJ) : 0; }
int n_dobj() { return Dobj ? count_of(STAGE_ARRAY_DOBJ) : 0; }
int n_chr() { return Chr ? count_of(STAGE_ARRAY_CHR) : 0; }
// A number outside the table falls back to slot 0, which holds the empty procedure.
int stage_no() { return s_sortie.stage >= 0 && s_sortie.stage < STAGE_PROC_SLOTS ? s_sortie.stage : 0; }

const ArraySt* entry_of(const StModel* m) { return static_cast<const ArraySt*>(static_cast<void*>(m->placement)); }

StModel** alloc_list(int n) {
  if (n <= 0) return nullptr;
  return static_cast<StModel**>(Memm_Alloc(1, n * int(sizeof(StModel*)), 16));
}

void build_lists() {
  // Each list has room for the case that all its candidate models qualify, which is why the
  // filling loops need no bounds check. The flags are read once here, so a model that gains one
  // later is not picked up.
  const int nm = n_map(), no = n_obj(), nd = n_dobj();
  s_pSpriteModel = alloc_list(nm + no + nd);
  s_pDestModel = alloc_list(nm + no + nd);
  s_pAfterDestModel = alloc_list(no + nd);
  s_SpriteModelNum = s_DestModelNum = s_AfterDestModelNum = 0;
  auto sprite = [](StModel* m, bool attach) {
    const ArraySt* e = entry_of(m);
    // Map models qualify by flag alone; objects and destructibles also when they are attached to a
    // character. The frame loop repeats the flag test to tell the two cases apart.
    return (m->pflags & (0x4 | 0x4000)) || (attach && e && e->attach);
  };
  if (s_pSpriteModel) {
    for (int i = 0; i < nm; ++i)
      if (sprite(&Map[i], false)) s_pSpriteModel[s_SpriteModelNum++] = &Map[i];
    for (int i = 0; i < no; ++i)
      if (sprite(&Obj[i], true)) s_pSpriteModel[s_SpriteModelNum++] = &Obj[i];
    for (int i = 0; i < nd; ++i)
      if (sprite(&Dobj[i], true)) s_pSpriteModel[s_SpriteModelNum++] = &Dobj[i];
  }
  if (s_pDestModel) {
    for (int i = 0; i < nm; ++i)
      if (Map[i].pflags & 0x8) s_pDestModel[s_DestModelNum++] = &Map[i];
    for (int i = 0; i < no; ++i)
      if (Obj[i].pflags & 0x8) s_pDestModel[s_DestModelNum++] = &Obj[i];
    for (int i = 0; i < nd; ++i)
      if (Dobj[i].pflags & 0x8) s_pDestModel[s_DestModelNum++] = &Dobj[i];
  }
  if (s_pAfterDestModel) {
    for (int i = 0; i < no; ++i)
      if (Obj[i].pflags & 0x10) s_pAfterDestModel[s_AfterDestModelNum++] = &Obj[i];
    for (int i = 0; i < nd; ++i)
      if (Dobj[i].pflags & 0x10) s_pAfterDestModel[s_AfterDestModelNum++] = &Dobj[i];
  }
}

void collision_setup() {
  DF_HIT_HitInit();
  HitSpcInit();
  DF_HIT_BuildHitLink(Map, n_map());
  DF_HIT_BuildHitLink(Obj, n_obj());
  float lo[4], hi[4], centre[4], half[4] = {0, 0, 0, 0};
  HitSpcGetMapBB(lo, hi);
  HitSpcGetCenter(centre);
  for (int a = 0; a < 3; ++a) {
    // Half the map's extent on each axis, but at least 160: a map 200 wide gives 100 and is raised
    // to 160, one 500 wide gives 250 and is kept.
    half[a] = (hi[a] - lo[a]) * 0.5f;
    if (half[a] < 160.0f) half[a] = 160.0f;
  }
  HetInit(centre, half);
  HitBoxInit();
  Rope_Init();
}

void place_mechs() {
  for (int i = 0; i < NowUserPlayerNum && i < 4; ++i) {
    float loc[4];
    std::memcpy(loc, CopyOfSysInfo + SYSINFO_START + 16 * i, sizeof loc);
    DF_PLAY_InitLocation(i, loc, loc[3]);
  }
  // Runs after the placing loop, and for all mechs, not just the users' ones.
  for (int i = 0; i < NowPlayerNum; ++i) DF_PLAY_DecideParent(i);
}

void character_floors() {
  const int n = n_chr();
  for (int i = 0; i < n; ++i) {
    EnemySt* e = DFene_GetEnemy(i);
    StModel* m = e ? static_cast<StModel*>(e->model) : nullptr;
    if (!m) continue;
    // A floor that is already set is kept. Otherwise one is searched for from a point 3 units off
    // the character's position on the y axis, and the first map model stands in when the search
    // finds none.
    if (!m->floor_model) {
      const float from[4] = {m->pos[0], m->pos[1] - 3.0f, m->pos[2], 1.0f};
      float out[4];
      m->floor_model = DF_HIT_DecideParent(m, from, 100000.0f, m->radius, out);
      if (!m->floor_model) m->floor_model = Map;
    }
    m->marker = 255;
  }
}

// The mechs of an arena or versus sortie: every computer pilot driving a mech lists, as targets,
// the other mechs whose models share no team bit with its own.
void arena_targets() {
  if (s_sortie.type < SORTIE_ARENA || s_sortie.type > SORTIE_VERSUS_NET) return;
  constexpr int BASE = 0x40, MIN = 0, MAX = 0x80;
  for (int slot = 0; slot < ComNum && slot < COM_SLOTS; ++slot) {
    stComInfo* c = &com_info[slot];
    const auto* own = c->kind == 0 ? static_cast<const RkPlayerSt*>(c->driven.get()) : nullptr;
    const StModel* own_model = own ? own->body.get() : nullptr;
    if (!own_model) continue;
    for (int i = 0; i < NowPlayerNum && i < RK_SLOTS_MAX; ++i) {
      StModel* other = g_rk[i].body.get();
      // Only the low four team bits count: teams 1 and 3 share bit 0 and do not target each other,
      // while teams 1 and 2 do.
      if (&g_rk[i] == own || !other || (other->team & own_model->team & 0xF)) continue;
      Com_Tg_AddHl(c, other, BASE, MIN, MAX);
    }
  }
}

void computer_pilots() {
  ComNum = 0;
  // The next mech to hand out. It advances for each user, piloted by the computer or not: with two
  // users and only the second on AI, pilot 0 gets key index 1 and the next mech given out is 2.
  int m = 0;
  for (int i = 0; i < NowUserPlayerNum; ++i, ++m)
    if (UseAI[i]) {
      ComInit(ComNum, 0, &g_rk[i]);
      ComKeyIndex[ComNum++] = uint8_t(m);
    }
  const int missions = Array ? Array[STAGE_ARRAY_MISSION] + Array[STAGE_ARRAY_MISSION2] : 0;
  for (int i = 0; i < missions && ComNum < COM_SLOTS; ++i) {
    const StMissionRkInfo* rec = Stage_GetMissionRkInfo(i);
    uint16_t value = 0;
    if (rec) std::memcpy(&value, reinterpret_cast<const uint8_t*>(rec) + 0x22, 2);
    // A nonzero value goes to ComInit in place of a mech and uses none up; zero means that the
    // pilot drives the next mech.
    if (value) {
      ComInit(ComNum++, value, nullptr);
    } else if (m < RK_SLOTS_MAX) {
      ComInit(ComNum, 0, &g_rk[m]);
      ComKeyIndex[ComNum++] = uint8_t(m++);
    }
  }
  // Friends of the NPC table: a mech friend drives the next mech, a character friend the next of
  // the characters that follow the stage's own (one model, or three for type 2).
  int chr = count_of(STAGE_ARRAY_CHR);
  for (int i = 0; i < DF_NPCTAB_GetFrndNum() && ComNum < COM_SLOTS; ++i) {
    if (DF_NPCTAB_IsForce(i) != 0) continue;
    const bool ai = m < SORTIE_MECH_SLOTS && UseAI[m];
    const int type = ai ? 0 : DF_NPCTAB_GetMechType(i);
    if (type == 0) {
      // Goes on instead of stopping, since later friends may be characters and need no mech slot.
      if (m >= RK_SLOTS_MAX) continue;
      ComInit(ComNum, 0, &g_rk[m]);
      ComKeyIndex[ComNum++] = uint8_t(m++);
    } else if (type == 1 || type == 2) {
      // A friend beyond the stage's characters has no enemy record to drive.
      if (chr < EnemyNum) ComInit(ComNum++, chr + 1, nullptr);
      // Advances even when no pilot was made, so later friends keep their places. With 10 stage
      // characters, a friend of type 2 gets value 11 and a type 1 friend after it gets 14.
      chr += type == 2 ? 3 : 1;
    }
  }
  for (int i = 0; i < NowArenaRKNum + NowAIRKNum && ComNum < COM_SLOTS && m < RK_SLOTS_MAX; ++i) {
    ComInit(ComNum, 0, &g_rk[m]);
    ComKeyIndex[ComNum++] = uint8_t(m++);
  }
  Com_Dmg_Init();
  // Needs the final ComNum and the pilots set up above, so it comes last.
  arena_targets();
}

bool hidden_chr(int c) { return c >= 0 && c < n_chr() && (Chr[c].disp_flags & 0x4); }

void follow_attachment(StModel* m) {
  const ArraySt* e = entry_of(m);
  if (!e || !e->attach) return;
  // The low ten bits give the character and the bits above them the object: 0x0805 is object 2 of
  // character 5. Zero means not attached, so object 0 of character 0 cannot be named.
  const int c = e->attach & 0x3FF, o = e->attach >> 10;
  if (c >= n_chr()) return;
  if (hidden_chr(c)) {
    // The destruction loop comes later in the same frame and looks for durability 0, so a
    // destroyable part goes together with its character.
    if (m->pflags & 0x8) m->durability = 0;
    return;
  }
  const StModel& chr = Chr[c];
  if (!chr.objects || o >= chr.obj_num) return;
  const ObjectSt& obj = chr.objects[o];
  if (!obj.mtx) return;
  const float(*w)[4] = *obj.mtx.get();
  DF_CALC_UpdateModelMatrix_COPY(m, w);
  // Carries the collision record along: the body offset is turned by the new matrix, and both
  // tracked heights shift by the change in y, such as 2 when it goes from 10 to 12. The old
  // reference point is needed for that difference, so it is overwritten last.
  if (StageRecSt* rec = m->body) {
    float p[3];
    for (int k = 0; k < 3; ++k)
      p[k] = m->body_offset[0] * m->mtx[0][k] + m->body_offset[1] * m->mtx[1][k] + m->body_offset[2] * m->mtx[2][k] +
             m->body_offset[3] * m->mtx[3][k];
    const float dy = p[1] - rec->ref_point[1];
    m->tracked_height[0] += dy;
    m->tracked_height[1] += dy;
    std::memcpy(rec->ref_point, p, sizeof p);
  }
  // The fourth row of the matrix is the position, and the rotation is worked back from the same
  // matrix.
  for (int k = 0; k < 3; ++k) m->pos[k] = w[3][k];
  DFvu0_Matrix2XZYang(m->rot, w);
}

bool destroyable_now(const StModel* m) {
  if (m->disp_flags & 0x1) return false;
  if (m->durability > 0) return false;
  // An object that is itself a destroyed form can go only while bit 0x8 is set and 0x10 is clear,
  // that is, before its own destruction and not during its animation.
  if (m->kind == MODEL_KIND_OBJECT && (m->pflags & 0x10) && (m->disp_flags & 0x18) != 0x8) return false;
  return true;
}

void after_destruction(StModel* m) {
  // Goes on only while the animation bit 0x10 is set and 0x4 is clear. The end of the animation
  // swaps the two, so the model is left alone from then on.
  if ((m->disp_flags & 0x14) != 0x10) return;
  Anim_AnimMi2TodUpdate(m);
  if ((m->pflags & 0x40) && m->objects) m->fade = m->objects[0].pos[1];
  if (Anim_IsEndTod(m)) {
    m->disp_flags = uint16_t((m->disp_flags & ~0x10) | 0x4);
    if ((m->pflags & 0x40) && m->fade < 0.01f) m->disp_flags |= 0x7;
  }
}

void all_enemy_dead() {
  // Starts from 1, so a stage without characters counts as all dead. Characters with team bit 0
  // are ignored.
  int dead = 1;
  for (int i = 0; i < n_chr(); ++i)
    if (!(Chr[i].team & 1) && !(Chr[i].disp_flags & 0x4)) dead = 0;
  IsAllEnemyDead = dead;
}

// The model array and index of a stage model, false for other models.
bool array_of(const StModel* m, StModel** base, int* index, int* count) {
  struct A {
    StModel* p;
    int n;
  };
  for (const A a : {A{Map, n_map()}, A{Obj, n_obj()}, A{Dobj, n_dobj()}})
    if (a.p && m >= a.p && m < a.p + a.n) {
      *base = a.p;
      *index = int(m - a.p);
      *count = a.n;
      return true;
    }
  return false;
}
}  // namespace

void DF_StageEventProcInit() {
  // The clears come before the stage's start procedure, so values it writes into the work arrays
  // survive.
  std::memset(Evwk, 0, sizeof Evwk);
  std::memset(Evfwk, 0, sizeof Evfwk);
  std::memset(s_EvEcm, 0, sizeof s_EvEcm);
  Info_InitVal();
  IsAllEnemyDead = 0;
  MyI.eventWork[0] = MyI.eventWork[1] = 0;
  MyI.sceneLock = 0;
  s_TermPhase = TERM_RUNNING;
  s_TermFrame = 0;
  MyI.endRequest = 0;

  DF_RTRC_Init(StgInfo.sound);
  collision_setup();
  ENEMY_AllEnemyInit(n_chr(), Enemy, Chr);
  EneSq_BuildSquad(Array ? reinterpret_cast<uint8_t*>(Array) + 0x63B40 : nullptr);
  build_lists();

  InitAllGimk();
  DOOR_Create();
  DF_LIT_Init(LitData);
  DF_ITM_Init();
  Cond_Init();
  WETH_RainInit();
  DF_EventSnd_Init();
  DF_OHVC_Init(Array ? reinterpret_cast<uint8_t*>(Array) + 0x62B20 : nullptr);
  DF_MPVC_Init(Array ? reinterpret_cast<uint8_t*>(Array) + 0x62B30 : nullptr, STAGE_GetMakerPointer(0));
  DF_ScrMessage_Init();
  InitThunder();
  PGP_EnableDeleteSFX(1);
  MResultBridge_Init();

  // Runs once the subsystems above are initialised, and before mechs are placed and character
  // floors decided.
  g_StageEventInitFunc[stage_no()]();
  EventJob_SetQuickStart();

  DF_FADE_SetProc(0, 2, 50);
  DF_HIT_RegistHitModel();
  place_mechs();
  character_floors();

  DF_COLL_Create();
  Info_CreateData(INFO_PLAYER, NowUserPlayerNum);
  Info_CreateData(INFO_RK, NowPlayerNum);
  Info_CreateData(INFO_ENEMY, n_chr());
  Info_CreateData(INFO_MISSION, 1);
  EINFO_SetEnemyCountToSINFO();

  computer_pilots();

  EVMNG_Init();
  // With this setting the event manager gets one pass before the first frame.
  if (StgConf[STGCONF_IMMEDIATE_EVENT]) DF_EVMNG_Proc();
  if (StgConf[STGCONF_START_SCRIPT]) {
    DF_ScriptStart(32767, nullptr);
    DF_ScriptProc();
  }
}

void DF_StageEventProc(int) {
  // Mission time stands still while the gauges are hidden, during event scene 1, in a pause and
  // once missionEnd is 1.
  if (!(MyI.gaugesHidden || MyI.eventScene == 1 || MyI.pauseState || s_sortie.ctrl.missionEnd == 1))
    ++s_sortie.missionFrame;
  g_StageEventFunc[stage_no()]();

  for (int i = 0; i < s_SpriteModelNum; ++i) {
    StModel* m = s_pSpriteModel[i];
    if (m->pflags & (0x4 | 0x4000))
      DF_CALC_UpdateModelMatrix(m);
    else
      follow_attachment(m);
  }
  // Follows the attachment loop, which can set durability to 0, and precedes the animation loop,
  // so an object form that appears now gets its first animation step in this frame.
  for (int i = 0; i < s_DestModelNum; ++i)
    if (destroyable_now(s_pDestModel[i])) __event_OneModelDestroy(s_pDestModel[i]);
  for (int i = 0; i < s_AfterDestModelNum; ++i) after_destruction(s_pAfterDestModel[i]);

  DOOR_DoorProc();
  ExecGimk();
  DF_LIT_Proc();
  EffectThunderLight(StgInfo.baseLight);
  DF_ITM_Exec();
  Rope_CtrlProc();
  Cond_Proc();
  DF_EFF2_HitEffectProc();
  // The stage procedure has already run by now, so it works with the result of the frame before.
  all_enemy_dead();
  WETH_RainProc();
  WETH_WeatherProc();
  DF_EventSnd_Proc();
}

void DF_StageEventProcAfter() {
  DF_StageEventAfter[stage_no()]();
  WETH_DrawRain();
}

void __event_OneModelDestroy(StModel* model) {
  // A chain of destroyed forms is walked here rather than by recursion.
  for (StModel* m = model; m;) {
    const ArraySt* e = entry_of(m);
    if (e && e->script) DF_ScriptStart(e->script, m);
    if (StageRecSt* rec = m->body) {
      // The sound number, parameter and range are copied out of raw bytes; a sound number of 0 is
      // silent.
      if (const uint8_t* snd = static_cast<const uint8_t*>(static_cast<void*>(rec->destroy_sound))) {
        int16_t voice, param;
        float range;
        std::memcpy(&voice, snd + 0x10, 2);
        std::memcpy(&param, snd + 0x12, 2);
        std::memcpy(&range, snd + 0x14, 4);
        if (voice) Voice_CallPoint(voice, param, rec->ref_point, range);
      }
    }
    if (e && e->attach) {
      // Sends message 3 with the lost model to the character that carried it.
      const int c = e->attach & 0x3FF;
      if (c < n_chr() && Chr[c].msg_func) Chr[c].msg_func.get()(Chr[c].msg_ctx, 3, m, nullptr);
    }
    if (!(m->pflags & 0x10))
      m->disp_flags |= 0x7;
    else
      m->disp_flags &= ~0x8;  // a shown destroyed form stays visible but is destroyed only once
    Event_MdlDestroyCnt(m);

    StModel* base;
    int index, count;
    StModel* next = nullptr;
    // The destroyed form is the next model of the same array, if it has flag 0x10. The index rises
    // with each form, so the chain ends at the last model at the latest.
    if (array_of(m, &base, &index, &count) && index + 1 < count && (base[index + 1].pflags & 0x10)) {
      StModel* d = &base[index + 1];
      // Clears 0x1, 0x2 and 0x8, then sets 0x8 again if the form can be destroyed in turn: flags
      // 0x3 become 0x8.
      d->disp_flags = uint16_t((d->disp_flags & ~0xB) | ((d->pflags & 0x8) ? 0x8 : 0));
      DF_MDL_SetModel(d, m->pos, m->rot, nullptr);
      if (d->anim_flags & MODEL_ANIM_ON) {
        d->disp_flags |= 0x10;
        Anim_SetAnimId(d, 0);
        Anim_SetSfx(d, 1);
      }
      // A destroyable form with no durability left is destroyed at once, with its own script,
      // sound and count.
      if ((d->pflags & 0x8) && d->durability <= 0) next = d;
    }
    m = next;
  }
}

int DF_DecideDestroyCountUpID(StModel* model) {
  // Tells who gets the credit: 0 for mech 0, 1 for an attacker with team bit 0, and 2 for the
  // rest, including an attacker that cannot be found.
  const int kind = model->hit_kind, who = model->hit_detail;
  if (kind == 2 && who == 0) return 0;
  const StModel* attacker = nullptr;
  if (kind == 1) {
    const EnemySt* e = DFene_GetEnemy(who);
    attacker = e ? static_cast<StModel*>(e->model) : nullptr;
  } else if (kind == 2 && who >= 1 && who <= 3) {
    attacker = g_rk[who].body;
  } else {
    return 2;
  }
  return attacker && (attacker->team & 1) ? 1 : 2;
}

void Event_MdlDestroyCnt(StModel* model) {
  // Rows follow the credit and columns the model kind, so an object destroyed by an attacker with
  // credit 1 raises counter 9. Only credit 0 goes to the player's data.
  static const int kCounter[3][3] = {{19, 20, 21}, {8, 9, 10}, {13, 14, 15}};
  const int who = DF_DecideDestroyCountUpID(model);
  int col;
  switch (model->kind) {
    case MODEL_KIND_MAP: col = 0; break;
    case MODEL_KIND_OBJECT: col = 1; break;
    case MODEL_KIND_DESTRUCTIBLE: col = 2; break;
    default: col = -1; break;
  }
  if (col >= 0) Info_IncData(who == 0 ? INFO_PLAYER : INFO_MISSION, kCounter[who][col], 0, model->model_no);

  const ArraySt* e = entry_of(model);
  if (!e || !(e->destmem & 0x3FF)) return;
  const int logical = StageInfo_RealToLogicalStageNo(s_sortie.stage);
  if (!logical) return;
  // The low ten bits are the object's number, 0 meaning not remembered, and the bits above are the
  // phase: 0x0C07 is object 7 in phase 3.
  int phase = e->destmem >> 10;
  if (!phase) {
    const StageRecSt* rec = model->body;
    const float s = rec ? (rec->ref_point[0] + rec->ref_point[1] + rec->ref_point[2]) * 0.33f : 0.0f;
    phase = s < 5.0f ? 2 : s < 10.0f ? 4 : 6;
  }
  DestObjMem_MemoryDestObj(logical, e->destmem & 0x3FF, phase);
}

void Event_SgnlCtrl(signed char on) {
  // Other values are ignored, so a caller can pass one to leave the control unchanged.
  if (on == 0 || on == 1) DF_SGNL_SetControl(on);
}

void EventJob_SetQuickStart() {
  // Must follow the clearing of Evwk at stage start, or the mark would be lost.
  if (g_nextstage.missionState) Evwk[63] = 1;
}
