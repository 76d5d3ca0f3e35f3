// Scenes, scene managers, the wrapper of plain screens and the top menu manager.
#include "src/menu/mscene.h"

#include <cstring>

#include "src/main/gamedata.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmm.h"
#include "src/menu/mtex.h"

namespace {
constexpr int k_top_scene_id = 256;
constexpr int k_top_screen_id = 257;
constexpr int k_movie_bytes = 0x800000;

// Fields not set here stay null or zero through the value initialisation. The sizes passed below
// repeat the struct sizes asserted in mscene.h (28, 44, 36 and 48), so a struct that grows needs
// its number changed here too.
MObjClassInfo make_class(const char* name, uint16_t size, MObjClassInfo* base, MObjInitFunc* init) {
  MObjClassInfo c{};
  std::memcpy(c.magic, "MOBJ", 4);
  c.name = name;
  c.size = size;
  c.base = base;
  c.initClassInfo = init;
  return c;
}

const MObjMsgEntry k_no_entries[] = {{0, 0, 0, 0, 0, nullptr}};
// Both exit entries lead to the same quit handler and differ in their second field. The entry with
// the null handler ends the table, so new entries go before it.
const MObjMsgEntry k_top_entries[] = {
    {MMSG_SCENE_EXIT, 0x2000, 0, 0xFFFF, MSIG_ID, mobj_handler(__StTopSceneMng_OnQuitScene)},
    {MMSG_SCENE_EXIT, 0x1000, 0, 0xFFFF, MSIG_ID, mobj_handler(__StTopSceneMng_OnQuitScene)},
    {0, 0, 0, 0, 0, nullptr},
};

StMScene* scene_of(stMobj* obj) { return mobj_view<StMScene>(obj); }
StMSceneMng* mng_of(stMobj* obj) { return mobj_view<StMSceneMng>(obj); }
StMobjWrapScene* wrap_of(stMobj* obj) { return mobj_view<StMobjWrapScene>(obj); }
StTopSceneMng* top_of(stMobj* obj) { return mobj_view<StTopSceneMng>(obj); }
MObjClassInfo* class_of(stMobj* obj) { return MObj_GetMyClassInfo(obj); }

// A finished scene may still be held as current until its manager swaps it, so the callers below
// test this before they dispatch to it.
bool live(stMobj* scene) { return scene && scene->state != MOBJ_FINISHED; }

// The parent link doubles as the mark of being attached: a scene without one gets no second
// onDetach. It is cleared before the callback, so the callback sees no parent and a detach from
// inside it returns at once.
void call_detach(stMobj* scene) {
  StMScene* s = scene_of(scene);
  if (!s->parent) return;
  s->parent = nullptr;
  if (class_of(scene)->onDetach) class_of(scene)->onDetach(scene);
}

// The scene-exit message up the managers, until one answers.
int bubble_exit(stMobj* scene, int id) {
  // The low 16 bits carry the scene id. The cast to uint16_t keeps a negative id from spreading
  // its sign over the command bits: -1 gives 0xFFFF there and nothing above.
  const int code = MCMD_SCENE_EXIT | (uint16_t(scene_of(scene)->sceneId));
  // The walk starts at the parent, so a scene that no manager has attached reaches nobody and the
  // result is 0. It stops at the first answer without reading that manager again.
  for (stMobj* p = scene_of(scene)->parent; p; p = scene_of(p)->parent)
    if (MCmdTarget_OnCmdMsg(p, id, code, nullptr)) return 1;
  return 0;
}

// The finished top screen's wrapper leaves the manager.
void drop_wrapper(stMobj* manager) {
  StTopSceneMng* t = top_of(manager);
  stMobj* w = t->wrapper;
  // Detaching comes first, so that neither the current nor the next pointer still leads to the
  // wrapper once its deletion is requested. The caller must have checked that there is a wrapper.
  MSceneMng_Detach(manager, w);
  w->flags = uint8_t(w->flags & ~MOBJ_DRAWN);
  MobjRequestDelete(w);
  t->wrapper = nullptr;
}
}  // namespace

MObjClassInfo StMScene_s_ClassInfo =
    make_class("StMScene", 28, &StMobjCmdTarget_s_ClassInfo, StMScene_InitClassInfo);
MObjClassInfo StMobjWrapScene_s_ClassInfo =
    make_class("StMobjWrapScene", 44, &StMScene_s_ClassInfo, StMobjWrapScene_InitClassInfo);
MObjClassInfo StMSceneMng_s_ClassInfo =
    make_class("StMSceneMng", 36, &StMScene_s_ClassInfo, StMSceneMng_InitClassInfo);
MObjClassInfo StTopSceneMng_s_ClassInfo =
    make_class("StTopSceneMng", 48, &StMSceneMng_s_ClassInfo, StTopSceneMng_InitClassInfo);
const MObjMsgMap StMScene_s_messageMap = {&StMobjCmdTarget_s_messageMap, k_no_entries};
const MObjMsgMap StMSceneMng_s_messageMap = {&StMScene_s_messageMap, k_no_entries};
const MObjMsgMap StTopSceneMng_s_messageMap = {&StMSceneMng_s_messageMap, k_top_entries};

// ---- scenes ----

void __MScene_play(stMobj*) {}
void __MScene_draw(stMobj*) {}
void __MScene_pkt(stMobj*) {}
void __MScene_Update(stMobj*, float) {}
void __MScene_Draw(stMobj*, int) {}
void __MScene_MakePacket(stMobj*, int) {}
void __MScene_OnAttach(stMobj*) {}
void __MScene_OnDetach(stMobj*) {}

const MObjMsgMap* StMScene_GetMsgMap(stMobj*) { return &StMScene_s_messageMap; }

// Empty functions rather than null ones, so that a plain scene can be dispatched to without doing
// anything.
void StMScene_InitClassInfo(MObjClassInfo* info) {
  info->getMsgMap = StMScene_GetMsgMap;
  info->play = __MScene_play;
  info->draw = __MScene_draw;
  info->packet = __MScene_pkt;
  info->update = __MScene_Update;
  info->drawScene = __MScene_Draw;
  info->makePacket = __MScene_MakePacket;
  info->onAttach = __MScene_OnAttach;
  info->onDetach = __MScene_OnDetach;
}

void MScene_Update(stMobj* scene, float seconds) {
  if (live(scene) && class_of(scene)->update) class_of(scene)->update(scene, seconds);
}

void MScene_Draw(stMobj* scene, int arg) {
  if (live(scene) && class_of(scene)->drawScene) class_of(scene)->drawScene(scene, arg);
}

void MScene_MakePacket(stMobj* scene, int arg) {
  if (live(scene) && class_of(scene)->makePacket) class_of(scene)->makePacket(scene, arg);
}

// The scene is finished before the message goes out, so handlers already find it finished. Its
// parent link is untouched by this function; the manager clears it later when it detaches the
// scene.
int MScene_NotifyExit(stMobj* scene, int id) {
  if (!scene) return 0;
  DF_MOBJ_Finish(scene);
  return bubble_exit(scene, id);
}

// ---- scene managers ----

const MObjMsgMap* StMSceneMng_GetMsgMap(stMobj*) { return &StMSceneMng_s_messageMap; }

void StMSceneMng_InitClassInfo(MObjClassInfo* info) {
  info->getMsgMap = StMSceneMng_GetMsgMap;
  info->onCmdMsg = MSceneMng_OnCmdMsg;
  info->update = MSceneMng_Update;
  info->drawScene = MSceneMng_Draw;
  info->makePacket = MSceneMng_MakePacket;
}

stMobj* MSceneMng_New(int sceneId, stMobj* parent, MObjClassInfo* info) {
  stMobj* m = __MObj_New(parent, info);
  if (m) scene_of(m)->sceneId = int16_t(sceneId);
  return m;
}

// This just records the wish; the swap happens in the manager's next update. A scene can therefore
// name its successor during its own update without being detached halfway through. Null leaves the
// manager without a current scene after that update.
void MSceneMng_SetNextScene(stMobj* manager, stMobj* scene) {
  if (manager) mng_of(manager)->next = scene;
}

// Does a pending swap first and then updates whatever is current, so a newly attached scene gets
// its first update in the same call.
void MSceneMng_Update(stMobj* manager, float seconds) {
  if (!manager) return;
  StMSceneMng* m = mng_of(manager);
  // Naming the scene that is already current is no change: it gets neither onDetach nor onAttach.
  if (m->next.addr != m->current.addr) {
    stMobj* old = m->current;
    m->current = nullptr;
    if (old) call_detach(old);
    // next is read after the old scene's onDetach has run, so a successor chosen in that callback
    // is the one attached.
    stMobj* now = m->next;
    m->current = now;
    if (now) {
      // The parent must be set before onAttach, so that the scene can already send its exit
      // message from there.
      scene_of(now)->parent = manager;
      // A scene that finished before may run again.
      if (now->state == MOBJ_FINISHED) now->state = MOBJ_STABLE;
      if (class_of(now)->onAttach) class_of(now)->onAttach(now);
    }
  }
  // current is read again because onAttach may have detached the scene through MSceneMng_Detach,
  // which leaves null here.
  stMobj* cur = m->current;
  if (live(cur) && class_of(cur)->update) class_of(cur)->update(cur, seconds);
}

void MSceneMng_Draw(stMobj* manager, int arg) {
  stMobj* cur = manager ? mng_of(manager)->current.get() : nullptr;
  if (live(cur) && class_of(cur)->drawScene) class_of(cur)->drawScene(cur, arg);
}

void MSceneMng_MakePacket(stMobj* manager, int arg) {
  stMobj* cur = manager ? mng_of(manager)->current.get() : nullptr;
  if (live(cur) && class_of(cur)->makePacket) class_of(cur)->makePacket(cur, arg);
}

// The current scene is asked first, with the id cut to 16 bits; the manager's own message map,
// with the full id, comes second and is reached just when the scene did not answer.
int MSceneMng_OnCmdMsg(stMobj* manager, int id, int code, void* extra) {
  stMobj* cur = mng_of(manager)->current;
  if (cur && StMobjCmdTarget_OnCmdMsg(cur, id & 0xFFFF, code, extra)) return 1;
  return StMobjCmdTarget_OnCmdMsg(manager, id, code, extra);
}

// Takes effect at once, unlike MSceneMng_SetNextScene. Both pointers have to be cleared: if next
// still held the scene, the following update would see it differ from current and attach it again.
void MSceneMng_Detach(stMobj* manager, stMobj* scene) {
  if (!manager || !scene) return;
  StMSceneMng* m = mng_of(manager);
  if (m->current.get() == scene) m->current = nullptr;
  if (m->next.get() == scene) m->next = nullptr;
  call_detach(scene);
}

// ---- the wrapper ----

void StMobjWrapScene_InitClassInfo(MObjClassInfo* info) {
  info->destructor = __StMobjWrapScene_dtor;
  info->update = __StMobjWrapScene_Update;
  info->drawScene = __StMobjWrapScene_Draw;
  info->makePacket = __StMobjWrapScene_MakePacket;
}

// Takes over a screen built earlier and becomes responsible for deleting it. When no object is
// free the result is null and the screen keeps its own functions. A null screen is accepted; such
// a wrapper does nothing and does not finish by itself.
stMobj* MobjWrapScene_New(int sceneId, stMobj* screen, stMobj* parent) {
  stMobj* obj = __MObj_New(parent, &StMobjWrapScene_s_ClassInfo);
  if (!obj) return nullptr;
  StMobjWrapScene* w = wrap_of(obj);
  w->scene.sceneId = int16_t(sceneId);
  w->wrapped = screen;
  if (screen) {
    // The wrapper calls them from now on; the pool must not call them too.
    w->play = screen->play;
    w->draw = screen->draw;
    w->packet = screen->packet;
    screen->play = nullptr;
    screen->draw = nullptr;
    screen->packet = nullptr;
  }
  return obj;
}

// Deletes a screen that is still wrapped when the wrapper goes early. After a normal end the
// update has already cleared the pointer, so the deletion is not requested twice.
void __StMobjWrapScene_dtor(stMobj* obj) {
  StMobjWrapScene* w = wrap_of(obj);
  stMobj* screen = w->wrapped;
  if (!screen) return;
  w->wrapped = nullptr;
  MobjRequestDelete(screen);
}

// Runs the screen's play function and checks its state straight afterwards, so the frame in which
// the screen finishes is also the frame in which the wrapper does.
void __StMobjWrapScene_Update(stMobj* obj, float) {
  StMobjWrapScene* w = wrap_of(obj);
  stMobj* screen = w->wrapped;
  if (!screen) return;
  if (w->play) w->play(screen);
  if (screen->state != MOBJ_FINISHED) return;
  MobjRequestDelete(screen);
  // With the pointer cleared, the draw and packet functions below skip the screen that is about to
  // be deleted.
  w->wrapped = nullptr;
  DF_MOBJ_Finish(obj);
  // The message goes last because a handler may destroy this wrapper; nothing here touches it
  // afterwards.
  bubble_exit(obj, 0);
}

void __StMobjWrapScene_Draw(stMobj* obj, int) {
  StMobjWrapScene* w = wrap_of(obj);
  // The moved function expects the screen it was taken from, so it gets the wrapped object and not
  // the wrapper.
  if (w->wrapped && w->draw) w->draw(w->wrapped);
}

void __StMobjWrapScene_MakePacket(stMobj* obj, int) {
  StMobjWrapScene* w = wrap_of(obj);
  if (w->wrapped && w->packet) w->packet(w->wrapped);
}

// ---- the top menu ----

const MObjMsgMap* StTopSceneMng_GetMsgMap(stMobj*) { return &StTopSceneMng_s_messageMap; }

void StTopSceneMng_InitClassInfo(MObjClassInfo* info) {
  info->play = __StTopSceneMng_play;
  info->draw = __StTopSceneMng_draw;
  info->packet = __StTopSceneMng_pkt;
  info->getMsgMap = StTopSceneMng_GetMsgMap;
}

// Chooses the mode in which the sequence starts; the first screen itself is built by the first
// play call. Type 5 starts at mode 0 and type 1 at mode 1, but with a valid ending choice both go
// straight to mode 2.
stMobj* DF_MTOP_NewSystem(int type) {
  stMobj* manager = MSceneMng_New(k_top_scene_id, nullptr, &StTopSceneMng_s_ClassInfo);
  if (!manager) return nullptr;
  // The ending choice counts only while the two bytes beside it are clear.
  const bool e = g_nextmenu.movieSelect != 0 && g_nextmenu.r05[0] == 0 && g_nextmenu.r05[1] == 0;
  // Paired with MUnitMng_Cleanup in the closing branch of __StTopSceneMng_play.
  MUnitMng_Init(manager);
  StTopSceneMng* t = top_of(manager);
  t->topType = type;
  if (type == 5 && !e) {
    t->mode = 0;
  } else if (type == 1 && !e) {
    t->mode = 1;
  } else if (type == 6) {
    // Mode 3 builds no screen: the first play call finishes the manager, and the exit state set
    // here is what remains.
    t->mode = 3;
    MenuMng.exitState = 14;
  } else {
    t->mode = 2;
  }
  return manager;
}

// Updates the current screen and, once it has finished, advances the mode and builds the next one.
// The sequence is 0 or 1, then 2, then 3, which closes the menu. While a wrapper is unfinished
// nothing below the update runs.
void __StTopSceneMng_play(stMobj* obj) {
  MScene_Update(obj, 1.0f / 60.0f);
  StTopSceneMng* t = top_of(obj);
  if (t->wrapper) {
    if (t->wrapper->state != MOBJ_FINISHED) return;
    drop_wrapper(obj);
    // An ending request ends the sequence from whichever mode is running, after the total points
    // have been stored in the game data.
    if (MyI.endingRequest) {
      g_gamedata[0].totalPoint = MUtil_GetTotalPoint();
      t->mode = 3;
    } else if (t->mode == 0 || t->mode == 1) {
      t->mode = 2;
    } else if (t->mode == 2) {
      t->mode = 3;
    }
  }
  stMobj* screen = nullptr;
  switch (t->mode) {
    case 0:
      screen = MGenTab_NewSystem(obj, 2, 5);
      break;
    case 1:
      screen = MGenTab_NewSystem(obj, 3, 12);
      break;
    case 2:
      // Types 1 and 5 skip the movie, even when they started directly at the top page. For the
      // others a failed allocation skips it too, and the top page still opens.
      if (t->topType != 1 && t->topType != 5) {
        if (void* buffer = DF_MMM_Alloc(0, k_movie_bytes)) {
          std::memset(buffer, 0, k_movie_bytes);
          // Rounds up to a multiple of 64: an address ending in 0x1001 becomes 0x1040. The
          // original pointer is kept because that is the one to free.
          const uintptr_t aligned = (reinterpret_cast<uintptr_t>(buffer) + 63) & ~uintptr_t(63);
          DF_MENU_PlayMovieBlockId(6, reinterpret_cast<void*>(aligned), 1, 0, 7740);
          MenuTex_InvalidateCache();
          DF_MMM_Free(0, buffer);
        }
      }
      screen = MTopRT_NewSystem(obj, t->topType);
      break;
    default:
      MUnitMng_Cleanup();
      DF_MOBJ_Finish(obj);
      if (t->wrapper) {
        drop_wrapper(obj);
      }
      return;
  }
  // The wrapper is attached by the update of the next play call, so the screen's own play function
  // first runs one call after it was built. It is stored in the manager as well, because current
  // does not hold it until then.
  stMobj* w = MobjWrapScene_New(k_top_screen_id, screen, obj);
  t->wrapper = w;
  MSceneMng_SetNextScene(obj, w);
}

void __StTopSceneMng_draw(stMobj* obj) { MScene_Draw(obj, 0); }
void __StTopSceneMng_pkt(stMobj* obj) { MScene_MakePacket(obj, 0); }

// Ends the whole top menu instead of advancing to the next mode. The pointer is cleared before the
// destruction, so a second exit message finds no wrapper and returns.
void __StTopSceneMng_OnQuitScene(stMobj* obj, int) {
  StTopSceneMng* t = top_of(obj);
  stMobj* w = t->wrapper;
  if (!w) return;
  t->wrapper = nullptr;
  __MObj_Destruct(w);
  DF_MOBJ_Finish(obj);
}
