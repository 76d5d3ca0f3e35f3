/*
 * Runs two text windows that share one record type and one drawing path: the radio window of the
 * sortie and the prompt window. A show function copies the text into a record and puts it in the
 * opening state; from there a frame counter carries it through shown and closing back to closed.
 * The radio window is stepped by MsgWnd_Exec and only painted by MsgWnd_DrawAfter, while
 * MsgWnd_DrawQuit both paints and steps the prompt. MsgWnd_Init has to load the font before text
 * can appear; without it the frames are still drawn but hold no glyphs.
 */
#include "src/stat/msgwnd.h"

#include <algorithm>
#include <cstring>

#include "lib/sdk/gs.h"
#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/lib/file.h"
#include "src/lib/mathtbl.h"
#include "src/main/commsg.h"
#include "src/main/game_main.h"
#include "src/main/gamedata.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/menu/mfunc.h"
#include "src/sound/sndse.h"
#include "src/stat/gauge.h"

extern "C" [[noreturn]] void ComMsg_GetSoundId();
extern "C" [[noreturn]] void kanji_sjis2euc();

MsgWndSt s_msgwndQuit;
MsgWndSt s_msgwndSortie;
alignas(16) uint8_t s_bufFont[MSGWND_FONT_BYTES];
alignas(16) uint8_t s_tblEuc[MSGWND_EUC_BYTES];
int32_t s_rgbFont[4];
int32_t s_sizeFont;
int32_t s_flagInited;

namespace {
// The font file is a 16-colour palette followed by glyph pairs, each 16 x 18 pixels at 4 bits, so
// 144 bytes. The 94 characters '!' to '~' make 47 pairs and need 64 + 47 * 144 = 6832 bytes.
constexpr int PALETTE_BYTES = 64, PAIR_BYTES = 144;
constexpr int PSMCT32 = 0, PSMT4 = 0x14;
constexpr uint32_t FONT_TEX0_LO = 0x55407A60, FONT_TEX0_HI = 0x4007F805;
constexpr int GLYPH_Z = 19200000;
constexpr int PRIM_FONT = 0x56;  // textured, blended sprite with ST coordinates
constexpr int TEXT_X = 136, TEXT_Y = 169;
constexpr int OPEN_SOUND = 14, OPEN_SOUND_PARAM = 96;

GsLoadImage g_load;

// Copies a text into a window record, cut to what the record holds; no more of the source is read.
void copy_text(MsgWndSt& w, const char* text) {
  if (!text) text = "";
  // strnlen stops at the record size, so a source without a terminator in that span is not read
  // further. A text of 247 characters fits whole; from 248 on it is cut to 247 to leave room for
  // the terminator.
  const size_t n = strnlen(text, MSGWND_TEXT);
  if (n >= MSGWND_TEXT) plat_log("msgwnd: text of %d characters or more cut to %d\n", MSGWND_TEXT, MSGWND_TEXT - 1);
  const size_t k = std::min<size_t>(n, MSGWND_TEXT - 1);
  std::memcpy(w.text, text, k);
  w.text[k] = 0;
}

// Restarts the window from its first frame even if it was already open. Voice and kind are left to
// the caller, and the old voice handle is dropped, so a voice that should end must be stopped
// before this call.
void open(MsgWndSt& w, int duration) {
  w.duration = duration;
  w.state = MSGWND_OPENING;
  w.counter = 0;
  w.openSound = 0;
  w.voiceHandle = 0;
}

void close(MsgWndSt& w) {
  w.state = MSGWND_CLOSED;
  w.counter = 0;
  w.voice = 0;
  w.kind = 0;
  w.voiceHandle = 0;
}

// The colour of the window's frame and text: the first cockpit colour for a split sortie with
// cockpits or a console without a mech of its own, else the HUD colour of the mech in view.
void frame_colour(int32_t out[4]) {
  if ((s_sortie.split && !MyI.noCockpit) || MyI.viewCamera > 3) {
    const uint32_t c = DF_MFUNC_GetCockpitColor(nullptr, 0);
    // The packed colour is split from the low byte up: 0x40302010 gives 16, 32, 48, 64.
    for (int i = 0; i < 4; ++i) out[i] = int32_t(c >> (8 * i) & 0xFF);
  } else {
    DF_RKST2_GetMyCol(out, int(MyI.viewCamera));
  }
}

void tex0(int n) { GS_SetTEX0_1(uint32_t(STA2_TEXTURE[n]), uint32_t(STA2_TEXTURE[n] >> 32)); }

// Paints the frame for step c. Steps 0 to 7 grow a black box from the centre, steps 8 to 15 fade
// the border in at full size, and anything above is the finished frame, which is why callers pass
// 999 for a shown window. Counting c down plays the same animation backwards.
void draw_frame(int c) {
  int x = 128, y = 320, w = 257, h = 104, black = 64, frameAlpha = 127;
  float g = 0.0f;
  if (c > 7) {
    // The corner light pulses with a period of 64 frames; the sine is moved from -1..1 to 0..1 so
    // that it can serve as an alpha.
    g = Sintable[64 * (uint32_t(FRAME) % 64)] * 0.5f + 0.5f;
    if (c <= 15) {
      const float l = float(c - 8) / 8.0f;
      g *= l;
      frameAlpha = int(l * 127.0f);
    }
  } else {
    // At c = 4 the box is half size: w = 128, h = 52, x = 192, y = 346, with black at 32 and the
    // border still invisible.
    const float s = float(c) / 8.0f;
    w = int(257.0f * s);
    h = int(104.0f * s);
    x = (257 - w) / 2 + 128;
    y = (104 - h) / 2 + 320;
    black = c * 8;
    frameAlpha = 0;
  }
  GS_NewList();
  GS_SetTEST_1(1, 1, 0, 0, 0, 0, 1, 1);
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  GS_DrawBlack(x, y, w, h, black);
  // From here on the source is added to the picture instead of blended over it, so the border
  // glows on top of the black box.
  GS_SetALPHA_1(0, 2, 0, 1, 0);
  int32_t col[4];
  frame_colour(col);
  GS_SetRGBA(col[0], col[1], col[2], frameAlpha);
  tex0(6);
  GS_SetCLAMP_1(1, 1, 0, 0, 0, 0);
  GS_DrawSpriteD(128, 320, 385, 336, 0, 0, 256, 16, 0);
  GS_DrawSpriteD(128, 416, 385, 424, 0, 32, 256, 40, 0);
  // The side strips fill the gap between the top piece, which ends at 336, and the bottom piece,
  // which starts at 416.
  for (int row = 336; row <= 408; row += 8) GS_DrawSpriteD(128, row, 385, row + 8, 0, 24, 256, 32, 0);
  GS_SetRGBA(127, 127, 127, int(g * 128.0f));
  GS_DrawSpriteD(120, 312, 152, 344, 186, 42, 218, 74, 0);
  GS_FlushList();
}

bool digit(char c) { return c >= '0' && c <= '9'; }

void glyph(int x, int y, int k, int alpha) {
  // Two neighbouring glyphs share one picture. 'B' is k = 33, so pair 16 at byte 64 + 144 * 16 =
  // 2368, right half.
  const int at = PALETTE_BYTES + PAIR_BYTES * (k / 2);
  // A pair beyond what the font file holds has no picture.
  if (at + PAIR_BYTES > s_sizeFont) return;
  GS_NewList();
  // Each glyph's pair goes to the same block of GS memory and replaces the one before, so the
  // upload must be sent ahead of its own sprite and glyphs cannot be batched.
  GS_LoadImage(s_bufFont + at, MSGWND_FONT_BLOCK, PSMT4, 16, 18);
  GS_FlushList();
  const int32_t colour[4] = {s_rgbFont[0], s_rgbFont[1], s_rgbFont[2], alpha};
  // GS positions are in sixteenths of a pixel; the sprite covers 8 x 10 units on the screen
  // whatever the height of the picture.
  const int32_t corners[8] = {x * 16 + 0x7000, y * 16 + 0x7900, GLYPH_Z, 0,
                              (x + 8) * 16 + 0x7000, (y + 10) * 16 + 0x7900, GLYPH_Z, 0};
  const float u0 = k % 2 ? 0.25f : 0.0f;
  const float st[4] = {u0, 0.0f, u0 + 0.25f, 0.5625f};
  DF_FontSpriteKick(colour, corners, FONT_TEX0_LO, FONT_TEX0_HI, st, PRIM_FONT, 1);
}
}  // namespace

void MsgWnd_Reset() {
  s_msgwndQuit = MsgWndSt{};
  s_msgwndSortie = MsgWndSt{};
  std::memset(s_rgbFont, 0, sizeof s_rgbFont);
  s_flagInited = 0;
  s_sizeFont = 0;
}

void MsgWnd_Init() {
  if (s_flagInited) return;
  if (!File_ReadFit(MSGWND_EUC_FILE, s_tblEuc, sizeof s_tblEuc, 1)) plat_log("msgwnd: no conversion table\n");
  // The size stays 0 unless the read succeeds, and glyph() then rejects every pair. The clamp
  // keeps that bounds check within the buffer even if the file is larger.
  s_sizeFont = 0;
  if (File_ReadFit(MSGWND_FONT_FILE, s_bufFont, sizeof s_bufFont, 1) && File_GetResult())
    s_sizeFont = std::clamp(File_GetRealSize(MSGWND_FONT_FILE), 0, MSGWND_FONT_BYTES);
  else
    plat_log("msgwnd: no font: the window shows no text\n");
  if (sceGsSetDefLoadImage(&g_load, MSGWND_FONT_BLOCK, 0, PSMT4, 0, 0, 8, 18))
    sceGsExecLoadImage(&g_load, s_bufFont + PALETTE_BYTES);
  if (sceGsSetDefLoadImage(&g_load, MSGWND_CLUT_BLOCK, 1, PSMCT32, 0, 0, 8, 2)) sceGsExecLoadImage(&g_load, s_bufFont);
  tex_flush();
  // Set even when a file could not be read, so there is no second attempt until MsgWnd_Reset
  // clears it.
  s_flagInited = 1;
}

void MsgWnd_Clear() { close(s_msgwndSortie); }

void MsgWnd_ClearQuit() { close(s_msgwndQuit); }

const char* MsgWnd_ShowArb(const char* text, int voice) {
  // Must come before open(), which forgets the handle of the voice that is playing.
  Voice_StopMessage();
  MsgWndSt& w = s_msgwndSortie;
  copy_text(w, text);
  w.voice = voice;
  w.kind = 0;
  // A glyph needs 4 frames to follow the one before, so the time grows by 4 per character. 20
  // characters give 230 frames, and the last of them is opaque by frame 84.
  open(w, int(std::strlen(w.text)) * 4 + 150);
  return w.text;
}

int MsgWnd_ShowCom(int id, int withSound) {
  StComMsg m;
  // Leaves before anything is touched, so a window that is already open carries on when there is
  // no such message.
  if (!ComMsg_GetSystemMessage(&m, id)) return 0;
  Voice_StopComt();
  if (withSound) ComMsg_GetSoundId();
  MsgWndSt& w = s_msgwndSortie;
  copy_text(w, m.text.get());
  w.voice = m.soundId;
  w.kind = 1;
  open(w, int(std::strlen(w.text)) * 2 + 150);
  return 1;
}

void MsgWnd_ShowQuit(int kind) {
  const char* text;
  switch (kind) {
    case 1: text = "    Abort RK test?"; break;
    case 2: text = "    Connection Error."; break;
    case 3: text = "    Canceling Connection."; break;
    case 4: text = "    Canceling connection.\nThe number of linked systems changed."; break;
    case 5: text = "    PlayStation BB Unit Error."; break;
    default: text = "    Abort Mission?"; break;
  }
  MsgWndSt& w = s_msgwndQuit;
  copy_text(w, text);
  w.voice = -1;
  // Duration 0 keeps the prompt up until MsgWnd_ClearQuit. The spaces and line breaks in the texts
  // above are layout that MsgWnd_Draw follows.
  open(w, 0);
  s_msgwndSortie.openSound = 0;
}

// Opening and closing count as busy too, not just the time the text is shown.
int MsgWnd_IsBusy(int which) { return (which ? s_msgwndSortie : s_msgwndQuit).state > 0 ? 1 : 0; }

void MsgWnd_CancelVoice() {
  if (s_msgwndSortie.voiceHandle) Voice_StopMessage();
}

void MsgWnd_Exec() {
  // A pause freezes the counter, so the window resumes at the same frame.
  if (MyI.pauseState) return;
  MsgWndSt& w = s_msgwndSortie;
  switch (w.state) {
    case MSGWND_OPENING:
      // The beep belongs to plain messages with a voice and starts on the first frame; the voice
      // itself follows on the second.
      if (w.counter++ == 0 && !w.openSound && w.voice > 0 && w.kind == 0)
        w.openSound = uint8_t(Voice_Call(OPEN_SOUND, OPEN_SOUND_PARAM));
      // The 1 added to the handle keeps a started voice with handle 0 apart from "none".
      if (w.counter == 2 && w.voice > 0)
        w.voiceHandle = (w.kind == 1 ? Voice_CallComt(w.voice) : Voice_CallMessage(w.voice)) + 1;
      if (w.counter >= MSGWND_OPEN_FRAMES) {
        w.state = MSGWND_SHOWN;
        w.counter = 0;
      }
      break;
    case MSGWND_SHOWN:
      // The counter is raised before the comparison, so it never matches a duration of 0.
      if (++w.counter == w.duration && w.duration != 0) {
        w.state = MSGWND_CLOSING;
        w.counter = MSGWND_CLOSE_FRAMES;
      }
      break;
    case MSGWND_CLOSING:
      if (--w.counter <= 0) {
        w.state = MSGWND_CLOSED;
        w.counter = 0;
        w.voiceHandle = 0;
      }
      break;
    default: break;
  }
}

void MsgWnd_DrawAfter() {
  const MsgWndSt& w = s_msgwndSortie;
  yrbo_rq_tag(1, 0, 5, 13, 13, 7);
  GS_NewList();
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  GS_SetTEST_1(1, 7, 0, 0, 0, 1, 1, 1);
  GS_SetCLAMP_1(1, 1, 0, 0, 0, 0);
  GS_FlushList();
  // The option hides only the picture: MsgWnd_Exec goes on counting and starting voices.
  if (!MyI.pauseState && Game_GetOptionValue(0, MSGWND_OPTION) != 0) {
    if (w.state == MSGWND_OPENING || w.state == MSGWND_CLOSING) {
      draw_frame(w.counter);
    } else if (w.state == MSGWND_SHOWN) {
      draw_frame(999);
      MsgWnd_Draw(TEXT_X, TEXT_Y, w.text, w.counter);
    }
  }
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

// Moves the prompt on by one frame per call, so it should be called once a frame. It does not look
// at the pause state and therefore works inside a pause.
void MsgWnd_DrawQuit() {
  MsgWndSt& w = s_msgwndQuit;
  switch (w.state) {
    case MSGWND_OPENING:
      draw_frame(w.counter);
      if (w.counter++ > 20) {
        w.counter = 0;
        w.state = MSGWND_SHOWN;
      }
      break;
    case MSGWND_SHOWN:
      draw_frame(999);
      MsgWnd_Draw(TEXT_X, TEXT_Y, w.text, w.counter);
      if (++w.counter == w.duration && w.duration != 0) {
        w.counter = 21;
        w.state = MSGWND_CLOSING;
      }
      break;
    case MSGWND_CLOSING:
      draw_frame(w.counter);
      if (--w.counter <= 0) {
        w.state = MSGWND_CLOSED;
        w.counter = 0;
        w.voiceHandle = 0;
      }
      break;
    default: break;
  }
}

void MsgWnd_Draw(int x, int y, const char* text, int c) {
  DF_SetAlphaRegister(0, 1, 0, 1, 0, 1);
  frame_colour(s_rgbFont);
  // Each visible glyph starts 8 steps after the last and takes 16 to become opaque, at 2 steps per
  // frame. At c = 10 the first four glyphs have alpha 128, 96, 32 and 0. Spaces and line breaks
  // cost no time.
  const int n = 2 * c;
  int revealed = 0, px = x, py = y - 2;
  for (const char* p = text ? text : ""; *p; ++p) {
    const uint8_t b = uint8_t(*p);
    if (b >= 0x80) kanji_sjis2euc();
    if (b == '\n') {
      py += 10;
      px = x;
    } else if (b == '_' && digit(p[1]) && digit(p[2]) && digit(p[3])) {
      s_rgbFont[0] = (p[1] - '0') * 16;
      s_rgbFont[1] = (p[2] - '0') * 16;
      s_rgbFont[2] = (p[3] - '0') * 16;
      p += 3;
    } else if (b == ' ') {
      px += 8;
    } else if (b >= '!' && b <= '~') {
      glyph(px, py, b - 33, n < revealed ? 0 : std::min(n - revealed, 16) * 8);
      revealed += 8;
      px += 8;
    }
  }
  DF_RKST2_GetMyCol(s_rgbFont, MyI.linkIndex);
}
