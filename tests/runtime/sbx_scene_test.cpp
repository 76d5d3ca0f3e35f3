// The evaluator's obj() and scene() over the real menu pool: a live object found by its play
// function, and a screen run as a scene found through its wrapper.
#include <gtest/gtest.h>

#include <cstring>

#include "src/menu/mobj.h"
#include "src/menu/mscene.h"
#include "tests/runtime/sbx_world.h"

namespace {

alignas(64) uint8_t g_pool[sizeof(stMobj) * MOBJ_SLOTS];

void screen_play(stMobj*) {}
void other_play(stMobj*) {}

TEST(SbxScene, ObjAndSceneOfTheRealPool) {
  SbxWorld w;
  const char* err = nullptr;
  ASSERT_EQ(sbx_engine_init(&err), 1) << err;
  // The pool lies outside the world's arena: every address is readable here.
  w.b.ptr = [](uintptr_t a, size_t) -> void* { return reinterpret_cast<void*>(a); };
  w.overlay = 2;
  mobjclass_reset();
  DF_MOBJ_Init(g_pool);
  stMobj* plain = DF_MOBJ_GetNewObject(nullptr);
  plain->play = other_play;
  stMobj* screen = DF_MOBJ_GetNewObject(plain);
  screen->play = screen_play;
  stMobj* wrapper = MobjWrapScene_New(257, screen, screen);
  ASSERT_NE(wrapper, nullptr);
  *SbxWorld::at<uint32_t>(kTopp) = gaddr(MenuObjTopp.get());
  *SbxWorld::at<uint32_t>(kEndp) = gaddr(MenuObjEndp.get());

  auto eval = [](uint32_t fn, const char* word) {
    char text[64];
    std::snprintf(text, sizeof text, "%s(0x%x)", word, fn);
    double v = -1;
    const char* e = nullptr;
    EXPECT_EQ(sbx_eval(text, 0, &v, &e, nullptr), 1) << text << ": " << (e ? e : "");
    return v;
  };
  const uint32_t other = gaddr(other_play), wrapped = gaddr(screen_play);
  EXPECT_EQ(eval(other, "obj"), gaddr(plain));
  // The screen's play function moved into the wrapper: obj() no longer finds it, scene() does.
  EXPECT_EQ(eval(wrapped, "obj"), 0);
  EXPECT_EQ(eval(wrapped, "scene"), gaddr(screen));

  MenuObjTopp = nullptr;
  MenuObjEndp = nullptr;
  mobjclass_reset();
}

}  // namespace
