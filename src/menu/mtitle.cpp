// The title screen: logos, movie, title picture with its sparkles, press-start prompt, choices.
#include "src/menu/mtitle.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/libc/libc.h"
#include "lib/tq/tqmfstrm.h"
#include "src/lib/file.h"
#include "src/lib/layout.h"
#include "src/main/gamedata.h"
#include "src/menu/mbguide.h"
#include "src/menu/mcf.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mtex.h"
#include "src/menu/mtqlogo.h"
#include "src/menu/unitsprite.h"

// Runs the boot-to-menu sequence as a chain of per-frame functions: a step advances the screen by
// storing its successor in play. Two logos and the movie lead to a picture built from layout
// sprites, then the prompt and the choices, and a confirmed choice leaves its code in MenuMng and
// tears everything down. The sparkles live in a separate object with its own play chain, which the
// screen steers by swapping that object's play pointer. When the prompt idles too long the screen
// goes back to the first logo, and a copy object takes over the old picture to fade and delete it.
const uint8_t mtitle_resume_codes[MTITLE_CHOICES] = {9, 10, 2, 21};

namespace {

constexpr float k_pi = 3.14159265358979f;
constexpr int FADE_FRAMES = 30;
constexpr int HOLD_FRAMES = 90;
constexpr int MOVIE_OPENING = 1;  // "DISC\YRBO_OP.PSS" of the menu's movie list
constexpr int SE_MOVE = 1001, SE_DECIDE = 1002;
constexpr uint32_t GREY = 0x00808080u;
// The index is shared by the layout name, the picture slot MTITLE_MENU0 + i and the resume code,
// so the three must stay in the same order.
const char* const k_menu_names[MTITLE_CHOICES] = {"menu0", "menu1", "menu2", "menu3"};

stMTitle* work_of(stMobj* s) { return s->as<stMTitle>(); }
stMTitleFlash* flash_of(stMobj* f) { return f->as<stMTitleFlash>(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
const stMPad& pad() { return MPad[MPadUser & 1]; }
// Tests for exactly 1 rather than non-zero, so a button whose hold value is larger does not count
// as pressed.
bool pressed(int button) { return pad().hold[button] == 1; }
bool skip_key() { return pressed(MPAD_START) || pressed(MPAD_CIRCLE) || pressed(MPAD_CROSS); }

// Neutral grey with the alpha in the top byte; the GS takes 0x80 as 1.0, so 128 means full
// strength here.
uint32_t with_alpha(int alpha) { return GREY | uint32_t(alpha & 0xFF) << 24; }

// A bundle read whole into menu memory kind 0 and registered; null when the disc lacks it.
void* load_bundle(int number) {
  // A size of 5000 bytes is rounded up to 6144, three sectors, for the allocation and the read,
  // while registration gets the true 5000 so that the padding is not taken for bundle data.
  const int size = File_GetSize(number);
  if (size <= 0) return nullptr;
  // Whole sectors are read: the block must hold them all.
  const uint32_t whole = (uint32_t(size) + 2047u) & ~2047u;
  void* block = DF_MMM_Alloc(0, int(whole));
  if (!block) return nullptr;
  if (!File_ReadFit(number, block, whole, 1) || !MenuTex_RegisterBndTexture(block, uint32_t(size))) {
    // Reached when either the read or the registration failed. In both cases the bundle is not
    // registered, so the block can go straight back.
    DF_MMM_Free(0, block);
    return nullptr;
  }
  return block;
}

// Unregisters before freeing, because the registry is keyed by this pointer and its images lie
// inside the block. Clearing the caller's pointer makes a second call do nothing.
void free_bundle(gptr<void>& bundle) {
  if (!bundle) return;
  MenuTex_UnRegisterBndTexture(bundle);
  DF_MMM_Free(0, bundle);
  bundle = nullptr;
}

stMobj* logo_sprite(stMobj* s, int texture, int x, int w) {
  const stMenuRect at{x, 0, w, 448}, from{0, 0, w, 448};
  const uint32_t colour = with_alpha(0);
  return DF_MOBJ_QVNewSprite(s, texture, &at, &from, &colour, 1, 0, 1, 1);
}

// Replaces just the top byte of each sprite's colour. Empty slots are skipped, since the first
// logo is one sprite and the second is two.
void set_logo_alpha(stMTitle& w, int alpha) {
  for (const gptr<stMobj>& sp : w.logo)
    if (sp) {
      stMobjSprite* v = sp->as<stMobjSprite>();
      v->colour = (v->colour & 0x00FFFFFFu) | uint32_t(alpha & 0xFF) << 24;
    }
}

void delete_logo(stMTitle& w) {
  for (gptr<stMobj>& sp : w.logo) {
    if (sp) MobjRequestDelete(sp);
    sp = nullptr;
  }
}

// The fade-in, hold and fade-out of a logo; `next` follows its fade-out.
void logo_fade_in(stMobj* s, MobjFunc* play, MobjFunc* fade_out) {
  stMTitle& w = *work_of(s);
  if (skip_key()) {
    s->state = MOBJ_FADE_OUT;
    s->play = fade_out;
  }
  // The ramp reads the counter before it is raised: c = 0 gives alpha 4, c = 29 gives 128, and the
  // call with c = 30 resets the counter and hands over to the hold.
  const int c = w.counter++;
  if (c > FADE_FRAMES - 1) {
    w.counter = 0;
    s->play = play;
    set_logo_alpha(w, 128);
  } else {
    set_logo_alpha(w, (c + 1) * 128 / FADE_FRAMES);
  }
}

void logo_play(stMobj* s, MobjFunc* fade_out) {
  stMTitle& w = *work_of(s);
  const int c = w.counter++;
  // Without a key the hold ends on its 91st call, when c is 90. The counter is zeroed because the
  // fade-out counts with the same field.
  if (c > HOLD_FRAMES - 1 || skip_key()) {
    s->state = MOBJ_FADE_OUT;
    w.counter = 0;
    s->play = fade_out;
  }
}

// True once the fade-out has ended.
bool logo_fade_out(stMobj* s) {
  // Mirrors the fade-in: c = 0 gives 124, c = 29 gives 0, and the next call returns true with the
  // counter back at 0 for whichever step follows.
  stMTitle& w = *work_of(s);
  const int c = w.counter++;
  if (c <= FADE_FRAMES - 1) {
    set_logo_alpha(w, 128 - (c + 1) * 128 / FADE_FRAMES);
    return false;
  }
  w.counter = 0;
  return true;
}

void picture_fade(stMTitle& w, std::initializer_list<int> slots, bool out) {
  for (int k : slots) {
    if (out) UnitSprite_SetFadeOut(w.picture[k]);
    else if (w.picture[k]) UnitSprite_SetFadeIn(w.picture[k]);
  }
}

// The choices are created with drawing disabled, so fading in has to enable them first. Fading out
// leaves them enabled and in place for another visit.
void menus_fade(stMTitle& w, bool out) {
  for (int i = 0; i < MTITLE_CHOICES; ++i) {
    stMobj* m = w.picture[MTITLE_MENU0 + i];
    if (!m) continue;
    if (out) {
      UnitSprite_SetFadeOut(m);
    } else {
      DF_MOBJ_SetDrawEnable(m, 1);
      UnitSprite_SetFadeIn(m);
    }
  }
}

// Deletes the picture of a work area (the title's own, or an old one handed to a copy object).
void delete_picture(stMTitle& w, bool blinker) {
  for (int k = 0; k < MTITLE_PICTURE; ++k) {
    if (k == MTITLE_START && !blinker) continue;
    stMobj* p = w.picture[k];
    if (!p) continue;
    // This slot is a container, not a sprite. Its sprites are listed in its own work area, so they
    // are deleted before the container's deletion is requested.
    if (k == MTITLE_FLASH) {
      for (const gptr<stMobj>& f : flash_of(p)->sprite) UnitSprite_Delete(f);
      MobjRequestDelete(p);
    } else {
      UnitSprite_Delete(p);
    }
    w.picture[k] = nullptr;
  }
}

// Takes two random numbers per call. The second gives the direction; the first just decides
// whether a whole turn is subtracted. With draws of 90 and 45 the truncated quotient is 0 and the
// result is pi/4; with 270 and 45 it is 1 and the result is pi/4 - 2pi, the same direction.
float random_angle() {
  const int r1 = ps2_rand();
  const int r2 = ps2_rand();
  const float a1 = float(r1 % 360) * k_pi / 180.0f + k_pi;
  const float a2 = float(r2 % 360) * k_pi / 180.0f + k_pi;
  return a2 - 2.0f * k_pi * std::trunc(a1 / (2.0f * k_pi)) - k_pi;
}

// A triangle over the scale: it rises by 16 per unit to 64 at scale 4, then falls to 0 at 8. Scale
// 0.8 gives 12 and scale 6 gives 32, so a sparkle is faint on both sides of the wrap.
int brightness(float s) {
  const float b = s / 8.0f <= 0.5f ? s * 16.0f : (1.0f - s / 8.0f) * 128.0f;
  return int(uint8_t(int(b)));
}

// One frame of every sparkle: it grows, wraps back to 0.8 at 8 (with a new angle when asked),
// and takes the alpha of its brightness times the factor.
void flash_step(stMobj* f, bool show, bool new_angle, float factor) {
  stMTitleFlash& F = *flash_of(f);
  for (int i = 0; i < MTITLE_FLASHES; ++i) {
    stMobj* sp = F.sprite[i];
    if (!sp) continue;
    if (show) DF_MOBJ_SetDrawEnable(sp, 1);
    float& s = F.scale[i];
    s += 0.02f;
    if (s >= 8.0f) {
      s = 0.8f;
      if (new_angle) UnitSprite_SetAng(sp, random_angle());
    }
    float a = float(brightness(s)) * factor;
    // The last fade-out frame passes a factor of -1/6. Brightness 60 would become -10, which
    // with_alpha would mask to 246, a bright flash, so negatives stop at 0.
    if (a < 0.0f) a = 0.0f;
    const uint32_t colour = with_alpha(int(a));
    UnitSprite_SetMultiply(sp, &colour);
    UnitSprite_SetScl(sp, s);
  }
}

// Restarts the counters that the following steps rely on: counter paces the wait for the prompt
// and idle the return to the logos. The choices stay hidden until START is pressed.
void build_picture(stMobj* s, bool fade_logo) {
  stMTitle& w = *work_of(s);
  w.counter = 0;
  w.level = 0;
  w.idle = 0;
  w.logo[1] = nullptr;
  w.scale = 1.0f;
  mt_create_scene(s, &w);
  picture_fade(w, {MTITLE_BG, MTITLE_LOGOKAGE, MTITLE_COPYRIGHT}, false);
  if (fade_logo) picture_fade(w, {MTITLE_LOGO}, false);
  for (int i = 0; i < MTITLE_CHOICES; ++i) DF_MOBJ_SetDrawEnable(w.picture[MTITLE_MENU0 + i], 0);
  s->play = __MenuTitle_FadeInPlay;
}

}  // namespace

stMobj* MTitle_NewSystem() {
  stMobj* s = DF_MOBJ_GetNewObject(nullptr);
  if (!s) return nullptr;
  // Zeroed work gives null sprite slots and zero counters, which the null tests in the delete
  // helpers depend on.
  std::memset(s->work, 0, sizeof(stMTitle));
  stMTitle& w = *work_of(s);
  MenuMng.firstBoot = 1;
  Game_InitAllData();
  DF_MVIEW_Init();
  DF_InitMemCard();
  DF_MBACK_SetDraw(0);
  w.logoBundle = load_bundle(MTITLE_LOGO_BUNDLE);
  w.titleBundle = load_bundle(MTITLE_BUNDLE);
  DF_MENU_SetFadeIn(0);
  DF_MBGUIDE_Hide();
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  s->counter = 0;
  s->play = __MenuTitle_USLogoInit;
  s->draw = nullptr;
  s->packet = nullptr;
  return s;
}

stMobj* mt_create_scene(stMobj* s, stMTitle* w) {
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(MTITLE_LAYOUT);
  stMobj* last = w->picture[MTITLE_BG] = UnitSprite_New(s, layout, "BG");
  // Created without a parent, unlike the sprites made under the screen, and reached through its
  // picture slot, which delete_picture uses to remove it.
  stMobj* f = DF_MOBJ_GetNewObject(nullptr);
  w->picture[MTITLE_FLASH] = f;
  if (f) {
    f->kind = MOBJ_SCREEN;
    stMTitleFlash& F = *flash_of(f);
    for (int i = 0; i < MTITLE_FLASHES; ++i) {
      // Starting scales run 8.0, 7.2 and so on down to 0.8. At 0.02 per frame neighbours are 40
      // frames apart, so the sparkles do not pulse together; the first one wraps to 0.8 on its
      // first step.
      F.scale[i] = 8.0f - 0.8f * float(i);
      stMobj* sp = F.sprite[i] = UnitSprite_New(f, layout, "flash");
      if (!sp) continue;
      last = sp;
      sp->draw = __UnitSprite_DrawSclAng;
      UnitSprite_SetScl(sp, F.scale[i]);
      UnitSprite_SetAng(sp, random_angle());
      DF_MOBJ_SetDrawEnable(sp, 0);
    }
    f->play = __MenuTitle_FlashFadeIn;
    f->counter = 0;
  }
  w->picture[MTITLE_LOGOKAGE] = UnitSprite_New(s, layout, "logokage");
  w->picture[MTITLE_LOGO] = UnitSprite_New(s, layout, "logo");
  w->picture[MTITLE_COPYRIGHT] = UnitSprite_New(s, layout, "copyright");
  for (int i = 0; i < MTITLE_CHOICES; ++i) w->picture[MTITLE_MENU0 + i] = UnitSprite_New(s, layout, k_menu_names[i]);
  // The result is the last sprite that was really created, in creation order, so failed ones are
  // passed over.
  for (int k : {int(MTITLE_LOGOKAGE), int(MTITLE_LOGO), int(MTITLE_COPYRIGHT), MTITLE_MENU0 + 0, MTITLE_MENU0 + 1, MTITLE_MENU0 + 2,
                MTITLE_MENU0 + 3})
    if (w->picture[k]) last = w->picture[k];
  return last;
}

// ---- the first logo ----

void __MenuTitle_USLogoInit(stMobj* s) {
  stMTitle& w = *work_of(s);
  w.logo[0] = logo_sprite(s, 3502, 0, 640);
  w.counter = 0;
  s->play = __MenuTitle_USLogoFadeIn;
}

void __MenuTitle_USLogoFadeIn(stMobj* s) { logo_fade_in(s, __MenuTitle_USLogoPlay, __MenuTitle_USLogoFadeOut); }
void __MenuTitle_USLogoPlay(stMobj* s) { logo_play(s, __MenuTitle_USLogoFadeOut); }

void __MenuTitle_USLogoFadeOut(stMobj* s) {
  if (!logo_fade_out(s)) return;
  s->play = __MenuTitle_TQLogoInit;
  s->state = MOBJ_FADE_IN;
  delete_logo(*work_of(s));
}

// ---- the maker's logo ----

void __MenuTitle_TQLogoInit(stMobj* s) {
  stMTitle& w = *work_of(s);
  // The picture is split into two textures, 512 and 128 wide, placed side by side to fill the 640
  // width.
  w.logo[0] = logo_sprite(s, 3500, 0, 512);
  w.logo[1] = logo_sprite(s, 3501, 512, 128);
  w.counter = 0;
  s->play = __MenuTitle_TQLogoFadeIn;
}

void __MenuTitle_TQLogoFadeIn(stMobj* s) { logo_fade_in(s, __MenuTitle_TQLogoPlay, __MenuTitle_TQLogoFadeOut); }
void __MenuTitle_TQLogoPlay(stMobj* s) { logo_play(s, __MenuTitle_TQLogoFadeOut); }

void __MenuTitle_TQLogoFadeOut(stMobj* s) {
  if (!logo_fade_out(s)) return;
  s->play = __MenuTitle_SetPlayMovie;
  delete_logo(*work_of(s));
}

// ---- the opening movie, then the picture ----

void __MenuTitle_SetPlayMovie(stMobj* s) {
  stMTitle& w = *work_of(s);
  // The extra 63 bytes leave room to round the address up to a multiple of 64: an address ending
  // in 0x10 moves to 0x40. The unrounded pointer is the one that must be freed.
  void* buffer = DF_MMM_Alloc(0, tqmpg_GetRequiredBufferSize(2, 0) + 63);
  s->state = 6;
  w.movieFlag = 0;
  if (!buffer) return;  // tried again next frame
  void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(buffer) + 63) & ~uintptr_t(63));
  if (DF_MENU_PlayMovieBlockId(MOVIE_OPENING, aligned, 1, 0, 0) == 2) {
    w.movieFlag = 1;
    s->play = __MenuTitleInit;
  } else {
    s->play = __MenuTitleInitNoFadeLogo;
  }
  DF_MMM_Free(0, buffer);
}

void __MenuTitleInit(stMobj* s) {
  stMTitle& w = *work_of(s);
  // The counter arrives at 0 from the logo's fade-out, so 31 calls pass before the picture is
  // built.
  if (w.counter <= 30) {
    ++w.counter;
    return;
  }
  build_picture(s, true);
}

void __MenuTitleInitNoFadeLogo(stMobj* s) { build_picture(s, false); }

void __MenuTitle_FadeInPlay(stMobj* s) {
  stMTitle& w = *work_of(s);
  // Once the picture has had 30 frames, the blinking prompt is created and START begins to count.
  if (w.counter == 30) {
    stMobj* b = w.picture[MTITLE_START] = UnitSpriteBlink_New(s, LAYOUT_GetLayoutData(MTITLE_LAYOUT), "start");
    if (b) {
      UnitSprite_SetFadeIn(b);
      b->flags |= MOBJ_PRIO;
    }
    ++w.level;
    s->play = __MenuTitle_WaitStartButton;
    w.counter = 0;
  }
  if (w.counter <= 30) ++w.counter;
}

// ---- the press-start prompt and the choices ----

void __MenuTitle_WaitStartButton(stMobj* s) {
  stMTitle& w = *work_of(s);
  if (pressed(MPAD_START)) {
    UnitSprite_SetFadeOut(w.picture[MTITLE_START]);
    menus_fade(w, false);
    s->play = __MenuTitle_MoveCursor;
    // Preselects the second choice when Mtitle_snum is non-zero, otherwise the first.
    w.cursor = Mtitle_snum != 0 ? 1 : 0;
    voice(SE_DECIDE);
    ++w.level;
  }
  // idle grows in this function and is cleared by build_picture, so going to the choices and back
  // does not restart the count.
  if (w.idle >= MTITLE_IDLE_RESTART) {
    picture_fade(w, {MTITLE_BG, MTITLE_LOGOKAGE, MTITLE_LOGO, MTITLE_COPYRIGHT}, true);
    UnitSprite_Delete(w.picture[MTITLE_START]);
    w.picture[MTITLE_START] = nullptr;
    if (stMobj* f = w.picture[MTITLE_FLASH]) f->play = __MenuTitle_FlashFadeOut;
    s->play = __MenuTitle_USLogoInit;
    s->counter = 0;
    stMobj* copy = DF_MOBJ_GetNewObject(nullptr);
    if (!copy) return;
    copy->kind = MOBJ_SCREEN;
    copy->play = __MenuTitle_StartFadeOut;
    // The copy now owns the old picture and fades it while the screen already runs the logos. The
    // screen's slots are cleared so that the same sprites are not deleted twice and the next scene
    // can fill them.
    std::memcpy(copy->work, s->work, sizeof(stMTitle));
    copy->counter = 0;
    for (gptr<stMobj>& p : w.picture) p = nullptr;
  }
  ++w.idle;
}

void __MenuTitle_MoveCursor(stMobj* s) {
  stMTitle& w = *work_of(s);
  if (pressed(MPAD_CROSS)) {
    MenuMng.resumeCode = mtitle_resume_codes[w.cursor & 3];
    s->play = __MenuTitle_InitPhaseCancel;
    voice(SE_DECIDE);
  } else if (pressed(MPAD_CIRCLE)) {
    if (w.picture[MTITLE_START]) UnitSprite_SetFadeIn(w.picture[MTITLE_START]);
    menus_fade(w, true);
    --w.level;
    s->play = __MenuTitle_WaitStartButton;
  } else {
    if (pressed(MPAD_UP)) {
      --w.cursor;
      voice(SE_MOVE);
    }
    if (pressed(MPAD_DOWN)) {
      ++w.cursor;
      voice(SE_MOVE);
    }
    // Wraps both ways: -1 becomes 3 and 4 becomes 0.
    w.cursor &= 3;
  }
  for (int i = 0; i < MTITLE_CHOICES; ++i) {
    const uint32_t colour = with_alpha(i == w.cursor ? 128 : 64);
    if (stMobj* m = w.picture[MTITLE_MENU0 + i]) UnitSprite_SetMultiply(m, &colour);
  }
}

void __MenuTitle_InitPhaseCancel(stMobj* s) {
  stMTitle& w = *work_of(s);
  w.result = 3;
  // This is the object's own counter, which paces the teardown, not the one in the work area.
  s->counter = 0;
  s->play = __MenuTitle_PlayPhaseCancel;
  menus_fade(w, true);
  picture_fade(w, {MTITLE_BG, MTITLE_LOGOKAGE, MTITLE_LOGO, MTITLE_COPYRIGHT}, true);
  if (stMobj* f = w.picture[MTITLE_FLASH]) f->play = __MenuTitle_FlashFadeOut;
}

void __MenuTitle_PlayPhaseCancel(stMobj* s) {
  // Waits until the seventh call, which matches the seven frames the sparkles take to fade out.
  if (++s->counter <= 6) return;
  stMTitle& w = *work_of(s);
  delete_picture(w, true);
  s->state = MOBJ_FINISHED;
  s->play = nullptr;
  s->draw = nullptr;
  s->packet = nullptr;
  delete_logo(w);
  // Bundles go after the sprites that show their textures, and the screen's own deletion is
  // requested last because w lies inside it.
  free_bundle(w.logoBundle);
  free_bundle(w.titleBundle);
  MobjRequestDelete(s);
}

// ---- the sparkles ----

void __MenuTitle_FlashFadeIn(stMobj* f) {
  flash_step(f, true, false, 0.5f);
  // The seventh call is the last with drawing enabled on every step; from then on wrapping
  // sparkles also get a new angle.
  if (f->counter >= 6) f->play = __MenuTitle_Flash;
  ++f->counter;
}

void __MenuTitle_Flash(stMobj* f) { flash_step(f, false, true, 0.5f); }

void __MenuTitle_FlashFadeOut(stMobj* f) {
  stMTitleFlash& F = *flash_of(f);
  // The factor falls from 5/6 on the first frame to 0 on the sixth; the seventh hides the sprites
  // and clears the count.
  const int n = ++F.fadeOut;
  flash_step(f, false, true, 1.0f - float(n) / 6.0f);
  if (n >= 7) {
    f->play = __MenuTitle_FlashHide;
    F.fadeOut = 0;
  }
}

void __MenuTitle_FlashHide(stMobj* f) {
  for (const gptr<stMobj>& sp : flash_of(f)->sprite) DF_MOBJ_SetDrawEnable(sp, 0);
}

// Deletes just the picture. The copied work also holds the bundle pointers, but those still belong
// to the screen, which goes on using them.
void __MenuTitle_StartFadeOut(stMobj* copy) {
  if (++copy->counter <= 6) return;
  delete_picture(*work_of(copy), false);
  MobjRequestDelete(copy);
}
