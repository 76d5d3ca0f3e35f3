// The pause menu: a short confirmation box read from the pad each frame.
#include "src/main/pause.h"

#include <cstring>

#include "runtime/rq/rq.h"
#include "src/gfx/draw.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/main/gamedata.h"
#include "src/menu/mfunc.h"
#include "src/snd/snd.h"
#include "src/stat/msgwnd.h"

namespace {
enum : int { SEL_CANCEL = 0, SEL_OK = 1, SEL_RESTART = 2 };
constexpr int PAUSE_SOUND = 35, PAUSE_SOUND_PARAM = 0x3C007F;
constexpr int RESULT_OF[3] = {PAUSE_RESULT_CONTINUE, PAUSE_RESULT_QUIT, PAUSE_RESULT_RESTART};

int s_frame = 0;
int s_ok = SEL_CANCEL;

// The countdown after a confirm: the result on the frame it ends, else 0.
int count_down() {
  if (--s_frame > 0) return 0;
  return RESULT_OF[s_ok >= 0 && s_ok < 3 ? s_ok : SEL_CANCEL];
}
void confirm() { s_frame = PAUSE_CONFIRM_FRAMES; }
void select(int sel) {
  if (sel != s_ok) Voice_Call(PAUSE_SOUND, PAUSE_SOUND_PARAM);
  s_ok = sel;
}
bool versus_type(int type) { return type >= 2 && type <= 6; }
}  // namespace

void DF_PAUSE_Init() {
  s_ok = SEL_CANCEL;
  s_frame = 0;
}

int DF_PAUSE_GetSelection() { return s_ok; }
void DF_PAUSE_SetState(int selection, int frames) {
  s_ok = selection >= 0 && selection < 3 ? selection : SEL_CANCEL;
  s_frame = frames;
}

int DF_PAUSE_Restart_Proc(uint16_t, uint16_t pressed) {
  if (s_frame > 0) return count_down();
  // On screen the order is OK, CANCEL, RESTART: left steps back through it, right forward.
  if (pressed & PAUSE_PAD_LEFT) {
    s_ok = (s_ok + 4) % 3;
    Voice_Call(PAUSE_SOUND, PAUSE_SOUND_PARAM);
  } else if (pressed & PAUSE_PAD_RIGHT) {
    s_ok = (s_ok + 2) % 3;
    Voice_Call(PAUSE_SOUND, PAUSE_SOUND_PARAM);
  } else if (pressed & PAUSE_PAD_CROSS) {
    confirm();
  } else if (pressed & PAUSE_PAD_START) {
    s_ok = SEL_CANCEL;
    confirm();
  }
  return 0;
}

int DF_PAUSE_Proc(uint16_t, uint16_t pressed) {
  if (s_frame > 0) return count_down();
  if (pressed & PAUSE_PAD_LEFT) {
    select(SEL_OK);
  } else if (pressed & PAUSE_PAD_RIGHT) {
    select(SEL_CANCEL);
  } else if (pressed & PAUSE_PAD_CROSS) {
    confirm();
  } else if (pressed & PAUSE_PAD_START) {
    if (MyI.pauseState == 1) {
      s_ok = SEL_CANCEL;
      confirm();
    } else if (MyI.pauseState == 3) {
      s_ok = SEL_RESTART;
      confirm();
    }
  }
  return 0;
}

namespace {
struct Rgba {
  int r, g, b, a;
};
Rgba unpack(uint32_t c) { return {int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF), int(c >> 24 & 0xFF)}; }
constexpr Rgba GREY{64, 64, 64, 128};

// One string of the HUD font in its own list, in the colour c.
void text(int x, int y, const char* s, Rgba c) {
  GS_NewList();
  GS_SetRGBA(c.r, c.g, c.b, c.a);
  StatFont_DrawString(x, y, -1, -1, s, 0);
  GS_FlushList();
}

Rgba box_colour(bool statusFrame) {
  uint32_t c = 0;
  const int player = MyI.localPlayer;
  if (statusFrame || player < 0 || player > 3) DF_MFUNC_GetCockpitColor(&c, g_gamedata[0].cockpitColor);
  else {
    int32_t rgba[4];
    DF_RKST2_GetMyCol(rgba, player);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
  }
  return unpack(c);
}
}  // namespace

void DF_PAUSE_Draw() {
  const int kind = MyI.pauseState;
  const int type = s_sortie.type;
  const bool twoChoice = type != 0;
  yrbo_rq_tag(1, 0, 5, 9, 9, 7);
  GS_NewList();
  // The black box under the frame.
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  GS_SetRGBA(0, 0, 0, 128);
  GS_DrawSpriteD(128, 168, 128 + 257, 168 + 104, 0, 0, 0, 0, 0);
  // The frame: in a split screen outside playback the status texture in the cockpit colour,
  // otherwise the HUD texture in the player's colour.
  const bool statusFrame = s_sortie.split != 0 && !MyI.replayMode;
  const Rgba c = box_colour(statusFrame);
  const float row = statusFrame ? 232.0f : 16.0f;
  GS_SetRGBA(c.r, c.g, c.b, c.a);
  GS_DrawSpriteD(128, 168, 384, 176, 0, row, 256, row + 8, 1);
  for (int y = 176; y < 264; y += 8) GS_DrawSpriteD(128, y, 384, y + 8, 0, row + 8, 256, row + 16, 1);
  GS_DrawSpriteD(128, 264, 384, 272, 0, row + 16, 256, row + 24, 1);
  GS_FlushList();

  // The title.
  if (kind == 1) {
    if (versus_type(type)) text(195, 182, "QUIT VERSUS", c);
    else text(192, 182, "QUIT MISSION", c);
  } else if (kind == 2) {
    text(219, 182, "REPLAY", c);
  } else if (kind == 3) {
    text(210, 182, "CONTINUE", c);
  }
  // The choices, the selected one in the box colour.
  const int y = kind == 3 ? 234 : 240;
  auto pick = [&](int sel) { return s_ok == sel ? c : GREY; };
  if (twoChoice) {
    text(192, y, "OK", pick(SEL_OK));
    text(256, y, "CANCEL", pick(SEL_CANCEL));
  } else {
    text(146, y, "OK", pick(SEL_OK));
    text(190, y, "CANCEL", pick(SEL_CANCEL));
    text(282, y, "RESTART", pick(SEL_RESTART));
  }
  if (kind == 3) {
    text(155, 254, "REPLAY  START", c);
    GS_NewList();
    GS_SetRGBA(c.r, c.g, c.b, c.a);
    GS_DrawSpriteD(229, 254, 229 + 6, 254 + 9, 156, 166, 156 + 6, 166 + 9, 1);
    GS_DrawSpriteD(301, 253, 301 + 55, 253 + 10, 0, 217, 55, 217 + 10, 1);
    GS_FlushList();
  }
  // The question in the message window.
  const char* q;
  if (versus_type(type)) q = kind == 1 ? "Quit?" : kind == 2 ? "View Replay?" : "Retry?";
  else q = type == SORTIE_TEST_RUN ? "Abort RK test?" : "Abort Mission?";
  const int len = int(std::strlen(q));
  MsgWnd_Draw(256 - 4 * len, kind == 3 ? 104 : 103, q, (len & ~1) * 4 + 8);
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}
