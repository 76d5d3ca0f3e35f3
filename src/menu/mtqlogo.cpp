// The logo screen: card check on the first menu entry, then the maker's logo.
#include "src/menu/mtqlogo.h"

#include "runtime/log/log.h"
#include "src/hdd/hdd.h"
#include "src/lib/file.h"
#include "src/main/gamedata.h"
#include "src/menu/mcf.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"

// Runs a boot screen as a chain of play functions on one menu object, each installing the next
// through play. On the first menu entry a card check comes first: it starts the installer hooks,
// reads both slots, may show a warning, and repeats the read if the dialog asks for it. After
// that, or at once on later entries, the leftovers are cleared and the logo fades in, holds and
// fades out. The phase byte in the object's work is shared by these steps, so each stage resets it
// to 0 for the next.
gptr<uint8_t> McfWorkBuffp;
McfCardSt ioCp1;
McfCardSt ioCp2;
int32_t Mtitle_snum;

namespace {

constexpr int SE_WARNING = 1009;
constexpr int FADE_FRAMES = 30;
constexpr int HOLD_FRAMES = 90;
constexpr int PHASE_END = 255;
constexpr int TITLE_THIS_GAME = 5;

stMTqLogo* work_of(stMobj* s) { return s->as<stMTqLogo>(); }

const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 1, uint32_t(id)); }

void open_dialog(int kind, int id, int cursor) {
  DF_MDIALOG_Open(kind, info_text(id), nullptr, 0, 0, 0, cursor, 0);
}

// Only the top byte of each sprite's colour changes; the lower 24 bits are kept. Empty sprite
// slots are skipped, so a failed sprite does no harm here.
void set_alpha(stMTqLogo& w, int alpha) {
  for (const gptr<stMobj>& s : w.sprite)
    if (s) {
      stMobjSprite* v = s->as<stMobjSprite>();
      v->colour = (v->colour & 0x00FFFFFFu) | uint32_t(alpha & 0xFF) << 24;
    }
}

// Nulling the pointer makes a second call do nothing, which matters because more than one play
// function calls this.
void unregister_bundle(stMTqLogo& w) {
  if (w.bundle) MenuTex_UnRegisterBndTexture(w.bundle);
  w.bundle = nullptr;
}

// Steps the card layer until its request is done; false when it never finished.
bool step_card_layer() {
  // The whole wait happens inside one call, so the menu stands still for up to MTQLOGO_CARD_STEPS
  // steps.
  for (int i = 0; i < MTQLOGO_CARD_STEPS; ++i)
    if (Rk2_Mcf_Proc(1)) return true;
  return false;
}

// The card layer is stopped before its work buffer is freed, because it was given that buffer at
// start.
void finish_check(stMobj* s) {
  work_of(s)->phase = 0;
  Rk2_Mcf_Stop();
  if (McfWorkBuffp) DF_MMM_Free(0, McfWorkBuffp);
  McfWorkBuffp = nullptr;
  s->play = __PlayPubLogoSystem;
}

// Reads both slots' state; false when the card layer hung and the check must end.
bool read_cards(stMTqLogo& w) {
  ResetMCardType(0);
  ResetMCardType(1);
  Rk2_Mcf_GetMcInfo();
  bool done = step_card_layer();
  if (done) {
    // The title check is requested only once the slot information is complete; each request needs
    // its own run of steps.
    Rk2_Mcf_SetTitle(TITLE_THIS_GAME);
    Rk2_Mcf_TitleCheck();
    done = step_card_layer();
  }
  if (!done) {
    // A layer that never answers would hold the menu in this frame for ever: no card assumed.
    plat_log("mtqlogo: the card layer did not finish its request in %d steps; the check ends without cards",
             MTQLOGO_CARD_STEPS);
    Mtitle_snum = 0;
    // The caller ends the check on false without asking mtqlogo_warning, so this pair raises no
    // dialog although 2 and 2 would otherwise give 200255.
    w.cardMsg[0] = w.cardMsg[1] = 2;
    return false;
  }
  Mtitle_snum = Rk2_Mcf_GetSnum(1) + Rk2_Mcf_GetSnum(2);
  w.cardMsg[0] = Rk2_Mcf_GetTitleCheckMsg(1);
  w.cardMsg[1] = Rk2_Mcf_GetTitleCheckMsg(2);
  return true;
}

// Returns 0 when the aligned address already lies at or past the end, since the negative
// difference would turn into a huge unsigned size.
uint32_t arena_left(const uint8_t* at) {
  const uint8_t* end = MenuBuffTopp.get() + MenuBuffSize;
  return at < end ? uint32_t(end - at) : 0;
}

void new_sprite(stMobj* s, int slot, int texture, int x, int w) {
  const stMenuRect at{x, 0, w, 448}, from{0, 0, w, 448};
  work_of(s)->sprite[slot] = DF_MOBJ_QVNewSprite(s, texture, &at, &from, nullptr, 1, 0, 1, 1);
}

}  // namespace

// Order matters: a 0 in either slot gives no warning, whatever the other holds. For example (8, 8)
// gives 200254, (8, 2) gives 200252, (2, 8) gives 200253 and (2, 2) gives 200255.
int mtqlogo_warning(int m1, int m2) {
  if (m1 == 0) return 0;
  if (m1 == 8) {
    if (m2 == 0) return 0;
    return m2 == 8 ? 200254 : 200252;
  }
  if (m1 == 2 && m2 == 2) return 200255;
  return m2 == 8 ? 200253 : 0;
}

stMobj* DF_MTQLOGO_NewSystem() {
  stMobj* s = DF_MOBJ_GetNewObject(nullptr);
  if (!s) return nullptr;
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_STABLE;
  DF_MBACK_SetDraw(0);
  // Once the manager has started, the card layer is not opened and no buffer is allocated, so the
  // check and its cleanup are skipped together.
  if (MenuMng.managerStarted) {
    s->play = __PlayPubLogoSystem;
    return s;
  }
  Rk2_Mcf_Init();
  McfWorkBuffp = static_cast<uint8_t*>(DF_MMM_Alloc(0, MTQLOGO_CARD_BUFFER));
  Rk2_Mcf_Start(&ioCp1, &ioCp2, MCF_KIND_GAME, McfWorkBuffp);
  s->play = __PlayTqLogoSystemMcCheck;
  return s;
}

void __PlayTqLogoSystemMcCheck(stMobj* s) {
  stMTqLogo& w = *work_of(s);
  switch (w.phase) {
    case 0:
      // The hooks get the address of this object's phase as context, though the open hook here
      // ignores it.
      installer_SetDialogFunc(__OpenInstallerDialog, __SyncInstallerDialog, __CloseInstallerDialog, &w.phase);
      installer_Start();
      w.phase = 1;
      return;
    case 1:
      w.phase = 2;
      return;
    case 2:
      if (!read_cards(w)) {
        finish_check(s);
        return;
      }
      w.phase = 3;
      return;
    case 3: {
      const int id = mtqlogo_warning(w.cardMsg[0], w.cardMsg[1]);
      if (!id) {
        finish_check(s);
        return;
      }
      mtqlogo_mc_dialog(&w.phase, id);
      return;
    }
    case 4: {
      const int r = DF_MDIALOG_Sync();
      // The first choice goes back to phase 2, so both slots are read again and the warning is
      // chosen afresh; closing the dialog otherwise goes on to the logo.
      if (r == MDLG_FIRST) {
        w.phase = 2;
      } else if (r & MDLG_CLOSED) {
        finish_check(s);
      }
      return;
    }
    default:
      return;
  }
}

void mtqlogo_mc_dialog(uint8_t* phase, int id) {
  open_dialog(2, id, 1);
  g_menuSnd.voice_call(SE_WARNING, 127);
  // Moves the caller from phase 3 to phase 4, where the dialog is polled; without this step it
  // would be opened again every frame.
  ++*phase;
}

// Runs for a single frame: it drops any bundle and first sprite still held, then hands over with
// phase 0 so that loading starts on the next call.
void __PlayPubLogoSystem(stMobj* s) {
  stMTqLogo& w = *work_of(s);
  w.phase = PHASE_END;
  unregister_bundle(w);
  if (w.sprite[0]) MobjRequestDelete(w.sprite[0]);
  w.sprite[0] = nullptr;
  w.phase = 0;
  s->play = __PlayTqLogoSystem;
}

void __PlayTqLogoSystem(stMobj* s) {
  stMTqLogo& w = *work_of(s);
  // Tested on every call, so with disc type 1 the logo is not even loaded and the screen finishes
  // at once.
  if (Rk_GetDiscType() == 1) w.phase = PHASE_END;
  switch (w.phase) {
    case 0: {
      uint8_t* at = reinterpret_cast<uint8_t*>(DF_MFUNC_Aligned(reinterpret_cast<uintptr_t>(MenuWorkp.get()), 64));
      // The read must stay inside the arena; a bundle the disc lacks (or one too large) is not
      // registered, and the logo's textures are then missing.
      const int size = File_GetSize(MTQLOGO_BUNDLE);
      // The bundle is remembered only after size, read and registration have all succeeded, so
      // only a registered bundle is ever unregistered.
      if (size > 0 && File_ReadFit(MTQLOGO_BUNDLE, at, arena_left(at), 1) &&
          MenuTex_RegisterBndTexture(at, uint32_t(size)))
        w.bundle = at;
      // The two sprites stand side by side, 512 and 128 wide, and together cover 640 by 448.
      new_sprite(s, 0, 3500, 0, 512);
      new_sprite(s, 1, 3501, 512, 128);
      set_alpha(w, 0);
      w.counter = 0;
      w.phase = 1;
      return;
    }
    case 1: {
      const int c = w.counter++;
      if (c > FADE_FRAMES - 1) {
        w.counter = 0;
        w.phase = 2;
        set_alpha(w, 128);
      } else {
        // Alpha climbs to 128 over 30 calls: c = 0 gives 4, c = 14 gives 64, c = 29 gives 128. The
        // next call only switches to the hold.
        set_alpha(w, (c + 1) * 128 / FADE_FRAMES);
      }
      return;
    }
    case 2: {
      const int c = w.counter++;
      if (c >= HOLD_FRAMES) {
        // The state changes when the fade starts, not when it ends, so anyone watching the object
        // sees the fade out under way.
        s->state = MOBJ_FADE_OUT;
        w.counter = 0;
        w.phase = 3;
      }
      return;
    }
    case 3: {
      const int c = w.counter++;
      if (c > FADE_FRAMES - 1) {
        w.counter = 0;
        w.phase = PHASE_END;
        set_alpha(w, 0);
      } else {
        // Mirror of the fade in: c = 0 gives 124, c = 29 gives 0.
        set_alpha(w, 128 - (c + 1) * 128 / FADE_FRAMES);
      }
      return;
    }
    case PHASE_END:
      unregister_bundle(w);
      for (gptr<stMobj>& sp : w.sprite) {
        if (sp) MobjRequestDelete(sp);
        sp = nullptr;
      }
      s->state = MOBJ_FINISHED;
      s->play = nullptr;
      return;
    default:
      return;
  }
}

// Types 3 and 4 use dialog kind 2 with the warning sound, the others kind 5 without it. An unknown
// type opens nothing, yet the result is still 1.
int __OpenInstallerDialog(void*, int type) {
  switch (type) {
    case 1:
      open_dialog(5, 202256, 0);
      break;
    case 2:
      open_dialog(5, 202257, 0);
      break;
    case 3:
      open_dialog(2, 202255, 1);
      g_menuSnd.voice_call(SE_WARNING, 127);
      break;
    case 4:
      open_dialog(2, 202258, 1);
      g_menuSnd.voice_call(SE_WARNING, 127);
      break;
    case 5:
    case 6:
    case 7:
      open_dialog(5, 202000, 0);
      break;
    default:
      break;
  }
  return 1;
}

int __SyncInstallerDialog() {
  const int r = DF_MDIALOG_Sync();
  // Apart from MDLG_FIRST, bit value 4 of the dialog result becomes 2 and the rest is dropped: 6
  // >> 1 is 3, and 3 & 2 is 2.
  return r == MDLG_FIRST ? 1 : (r >> 1) & 2;
}

int __CloseInstallerDialog() {
  DF_MDIALOG_Close();
  return 1;
}
