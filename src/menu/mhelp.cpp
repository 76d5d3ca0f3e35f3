/*
 * Keeps help lists and their parameters in two fixed pools and runs the help mode, in which a
 * cursor moves between them while a dialog shows the text of the current one. DF_MHELP_Init has to
 * place the pools before a list or parameter can be made. DF_MHELP_Mode(1) chooses a starting
 * parameter and opens the dialog; DF_MHELP_Play then handles the pad until that dialog has closed,
 * which ends the mode. All of this state sits in HelpMng, and the draw functions only read it.
 * Walks over the lists start at pool slot 0.
 */
#include "src/menu/mhelp.h"

#include <cstring>

#include "src/menu/mdialog.h"
#include "src/menu/mdraw.h"
#include "src/menu/mdraw_gif.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"

stHelpMng HelpMng;

namespace {

constexpr uint32_t TEX_CURSOR = 1004;

MHelpList* pool_lists() { return HelpMng.lists.get(); }
MHelpParam* pool_params() { return HelpMng.params.get(); }

void clear_param(MHelpParam* p) { std::memset(p, 0, sizeof *p); }

// Follows the links from slot 0. The loop limit is the pool size, so the walk ends even if the
// links formed a ring.
MHelpList* last_list() {
  MHelpList* l = pool_lists();
  if (!l) return nullptr;
  for (int i = 0; i < MHELP_LISTS && l->next; ++i) l = l->next.get();
  return l;
}

const char* help_text(const MHelpParam* p) {
  return p ? DF_MSTR_GetInfo(MenuMng.language, p->strKind, uint32_t(p->strId)) : nullptr;
}

// The help text keeps clear of the item: below the middle of the screen it goes to the top.
int placement_for(const MHelpParam* p) { return !p || p->helpY <= 224 ? 2 : 1; }

// Puts the cursor to the left of the item: help position 100, 50 gives 76, 44, so the 24-wide
// cursor ends exactly at the item's x.
void place_cursor(const MHelpParam* p) {
  HelpMng.csr.x = (p ? p->helpX : 0) - 24;
  HelpMng.csr.y = (p ? p->helpY : 0) - 6;
}

// The parameter a list offers when it becomes current: the one at its cursor when that exists
// and is enabled, else its first.
MHelpParam* offered(MHelpList* l) {
  MHelpParam* p = DF_MHELP_GetParam(l, l->cursor);
  return p && p->enabled ? p : l->first.get();
}

// Moves to the next enabled parameter of the current list, wrapping at the ends, and moves the
// list's cursor in step with the pointer. With three parameters, going forward from cursor 2 wraps
// to 0, and going back from 0 wraps to 2. The step limit ends the search when no parameter is
// enabled.
void step_param(int dir) {
  stHelpMng& h = HelpMng;
  MHelpList* l = h.curList.get();
  MHelpParam* p = h.curParam.get();
  if (!l || !p) return;
  for (int step = 0; step < MHELP_MAX_STEPS; ++step) {
    if (dir > 0) {
      p = p->next.get();
      l->cursor = int8_t(l->cursor + 1);
      if (!p) {
        p = l->first.get();
        l->cursor = 0;
      }
    } else {
      p = p->prev.get();
      l->cursor = int8_t(l->cursor - 1);
      if (!p) {
        p = DF_MHELP_GetLastParam(l);
        l->cursor = int8_t(l->count - 1);
      }
    }
    if (!p || p->enabled) break;
  }
  if (p) h.curParam = p;
}

// Goes to the nearest list in that direction that has parameters, wrapping through the chain.
// Empty lists are passed over, and when no other list has any, the walk comes back round to the
// current one.
void step_list(int dir) {
  stHelpMng& h = HelpMng;
  MHelpList* l = h.curList.get();
  if (!l) return;
  for (int visit = 0; visit < MHELP_MAX_STEPS; ++visit) {
    if (dir > 0) {
      l = l->next.get();
      if (!l) l = pool_lists();
    } else {
      l = l->prev.get();
      if (!l) l = last_list();
    }
    if (!l) return;
    if (l->count > 0) {
      h.curList = l;
      h.curParam = offered(l);
      return;
    }
  }
}

void __PadPlay() {
  stHelpMng& h = HelpMng;
  MHelpList* l = h.curList.get();
  if (!l) return;
  const MHelpParam* before = h.curParam.get();
  const uint8_t rep = MPad[MPadUser & 1].repeat[0];
  const bool up = rep & 1, down = rep & 2, left = rep & 4, right = rep & 8;
  // The layout decides which axis walks inside the list: in a vertical list Up and Down change the
  // parameter and Left and Right change the list; in the other layout it is the reverse.
  const bool vertical = l->layout == 0;
  if (down) {
    vertical ? step_param(1) : step_list(1);
  } else if (up) {
    vertical ? step_param(-1) : step_list(-1);
  } else if (right) {
    vertical ? step_list(1) : step_param(1);
  } else if (left) {
    vertical ? step_list(-1) : step_param(-1);
  }
  // The sound follows the result, not the button: a list with a single parameter and no other list
  // to go to stays silent.
  if (h.curParam.get() != before) g_menuSnd.voice_call(1001, 127);
}

// Circle counts only when the cursor is fully shown. The fade-out then begins in this same call,
// taking the level from 128 to 96, and reaches 0 after four calls.
void __CsrPlay() {
  stHelpMng& h = HelpMng;
  if (MPad[MPadUser & 1].hold[MPAD_CIRCLE] == 1 && h.csrState == MHELP_CSR_SHOWN && DF_MBGUIDE_Sync(0)) {
    h.csrState = MHELP_CSR_FADE_OUT;
    DF_MBGUIDE_Change();
  }
  if (h.csrState == MHELP_CSR_FADE_IN) {
    h.level += 32;
    if (h.level >= 128) {
      h.level = 128;
      h.csrState = MHELP_CSR_SHOWN;
    }
  } else if (h.csrState == MHELP_CSR_FADE_OUT) {
    h.level -= 32;
    if (h.level <= 0) {
      h.level = 0;
      h.csrState = MHELP_CSR_HIDDEN;
    }
  }
  // The fade level scales the blink: a blink alpha of 100 at level 64 gives 50.
  h.colour[3] = uint8_t(DF_MFUNC_GetBlinkAlpha() * h.level / 128);
}

void enter_help() {
  stHelpMng& h = HelpMng;
  // Deleted lists and parameters are zeroed in place, so a cleared used flag shows that a
  // remembered pointer is stale.
  if (h.curList && !h.curList->used) h.curList = nullptr;
  if (h.curParam && (!h.curParam->used || !h.curParam->enabled)) h.curParam = nullptr;
  DF_MBGUIDE_GetKind(h.guideKinds);
  DF_MBGUIDE_Change();
  if (!h.curParam) {
    MHelpList* l = h.curList && h.curList->count > 0 ? h.curList.get() : pool_lists();
    if (l) {
      h.curList = l;
      MHelpParam* p = DF_MHELP_GetParam(l, l->cursor);
      if (!p || !p->enabled) {
        p = l->first.get();
        l->cursor = 0;
      }
      h.curParam = p;
    }
  }
  const MHelpParam* p = h.curParam.get();
  DF_MDIALOG_Open(3, help_text(p), nullptr, 0, 0, placement_for(p), 0, 0);
  place_cursor(p);
  h.csrState = MHELP_CSR_FADE_IN;
  h.level = 0;
}

}  // namespace

// Rounds the area up to a multiple of 16, so the caller must provide up to 15 bytes more than
// MHELP_AREA. The lists take the first 256 bytes and the parameters follow; the result is the
// first byte after both.
void* DF_MHELP_Init(void* area) {
  uint8_t* a = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(area) + 15) & ~uintptr_t(15));
  std::memset(a, 0, MHELP_AREA);
  HelpMng.lists = reinterpret_cast<MHelpList*>(a);
  HelpMng.params = reinterpret_cast<MHelpParam*>(a + MHELP_LISTS * sizeof(MHelpList));
  return a + MHELP_AREA;
}

void DF_MHELP_Reset() {
  stHelpMng& h = HelpMng;
  if (h.lists) std::memset(h.lists.get(), 0, MHELP_LISTS * sizeof(MHelpList));
  if (h.params) std::memset(h.params.get(), 0, MHELP_PARAMS * sizeof(MHelpParam));
  h.csr = {0, 0, 24, 24};
  h.level = 0;
  h.colour[0] = h.colour[1] = h.colour[2] = h.colour[3] = 128;
  h.csrState = MHELP_CSR_HIDDEN;
  std::memset(h.guideKinds, 0, sizeof h.guideKinds);
  h.curList = nullptr;
  h.curParam = nullptr;
}

// Returns null when the pool is not placed or is full. The list in slot 0 becomes the current one
// and heads the chain; later ones are linked at the tail.
MHelpList* DF_MHELP_NewList(int layout) {
  MHelpList* pool = pool_lists();
  if (!pool) return nullptr;
  for (int i = 0; i < MHELP_LISTS; ++i) {
    MHelpList* l = &pool[i];
    if (l->used) continue;
    std::memset(l, 0, sizeof *l);
    l->used = 1;
    l->layout = uint8_t(layout);
    if (i == 0) {
      HelpMng.curList = l;
    } else {
      MHelpList* tail = last_list();
      tail->next = l;
      l->prev = tail;
    }
    return l;
  }
  return nullptr;
}

void DF_MHELP_DeleteList(MHelpList* list) {
  if (!list) return;
  MHelpParam* p = list->first.get();
  for (int i = 0; p && i < MHELP_PARAMS; ++i) {
    // The link has to be read first, because clearing the parameter wipes it.
    MHelpParam* next = p->next.get();
    clear_param(p);
    p = next;
  }
  if (list->prev) list->prev->next = list->next;
  if (list->next) list->next->prev = list->prev;
  std::memset(list, 0, sizeof *list);
}

// The new parameter is enabled but belongs to no list until DF_MHELP_AddParamToList links it.
MHelpParam* DF_MHELP_NewParam(int strKind, int strId, stMobj* obj) {
  MHelpParam* pool = pool_params();
  if (!pool) return nullptr;
  for (int i = 0; i < MHELP_PARAMS; ++i) {
    MHelpParam* p = &pool[i];
    if (p->used) continue;
    clear_param(p);
    p->used = 1;
    p->enabled = 1;
    p->strKind = strKind;
    p->strId = strId;
    p->obj = obj;
    if (obj) {
      obj->flags |= MOBJ_KEEP_ALPHA;
      // The position is copied once here, so a later move of the object does not move its help
      // cursor.
      const int32_t* pos = DF_MOBJ_GetHelpPos(obj);
      p->helpX = int16_t(pos[0]);
      p->helpY = int16_t(pos[1]);
    }
    return p;
  }
  return nullptr;
}

MHelpList* DF_MHELP_AddParamToList(MHelpList* list, MHelpParam* param) {
  if (!list || !param) return list;
  MHelpParam* last = DF_MHELP_GetLastParam(list);
  param->next = nullptr;
  param->prev = last;
  if (last)
    last->next = param;
  else
    list->first = param;
  ++list->count;
  return list;
}

int DF_MHELP_DeleteParamFromList(MHelpList* list, MHelpParam* param) {
  if (!list || !param) return list ? list->count : 0;
  if (param->prev) param->prev->next = param->next;
  if (param->next) param->next->prev = param->prev;
  if (list->first.get() == param) list->first = param->next;
  // Clearing comes after the unlinking, which needs the parameter's links, and also returns the
  // slot to the pool.
  clear_param(param);
  const int count = list->count - 1;
  if (count <= 0) {
    list->count = 0;
    list->first = nullptr;
  } else {
    list->count = uint8_t(count);
  }
  return list->count;
}

MHelpParam* DF_MHELP_GetParam(MHelpList* list, int n) {
  if (!list || n < 0 || n >= list->count) return nullptr;
  MHelpParam* p = list->first.get();
  for (int i = 0; p && i < n; ++i) p = p->next.get();
  return p;
}

MHelpParam* DF_MHELP_GetLastParam(MHelpList* list) {
  if (!list) return nullptr;
  MHelpParam* p = list->first.get();
  for (int i = 0; p && p->next && i < MHELP_PARAMS; ++i) p = p->next.get();
  return p;
}

void DF_MHELP_SetParamEnable(MHelpParam* param, int on) {
  if (param) param->enabled = uint8_t(on & 1);
}

// An n of -1 means the list's remembered cursor. A number outside the list leaves no current
// parameter.
void DF_MHELP_Select(MHelpList* list, int n) {
  HelpMng.curList = list;
  if (!list) {
    HelpMng.curParam = nullptr;
    return;
  }
  if (n == -1) n = list->cursor;
  HelpMng.curParam = DF_MHELP_GetParam(list, n);
  list->cursor = int8_t(n);
}

void DF_MHELP_Mode(int on) {
  MenuMng.helpMode = uint8_t(on == 1);
  if (on == 1) enter_help();
}

void DF_MHELP_Play() {
  if (!MenuMng.helpMode) return;
  __CsrPlay();
  const int dialog = DF_MDIALOG_Sync();
  if (dialog == MDLG_CLOSED) {
    MenuMng.helpMode = 0;
    return;
  }
  // Pad movement waits until the dialog is stable, while the cursor fade above runs in every
  // dialog state.
  if (dialog != MDLG_STABLE) return;
  const MHelpParam* before = HelpMng.curParam.get();
  __PadPlay();
  const MHelpParam* p = HelpMng.curParam.get();
  if (p != before) {
    DF_MDIALOG_Set(help_text(p), placement_for(p));
    place_cursor(p);
  }
}

void DF_MHELP_DrawBack() {
  if (!MenuMng.helpMode) return;
  DF_MDRAW_KickReg(uint32_t(mdgif::R_TEST_1), 0, 0x3000F, 0);
  DF_MDRAW_KickReg(uint32_t(mdgif::R_ALPHA_1), 0, 0x44, 0);
  const stMenuRect screen{0, 0, 640, 448};
  const uint32_t black = 64u << 24;
  DF_MDRAW_DrawColSprite(&screen, 1, &black, 0);
}

void DF_MHELP_Draw() {
  if (!MenuMng.helpMode || !HelpMng.curParam) return;
  DF_MDRAW_KickReg(uint32_t(mdgif::R_TEST_1), 0, 0x3000F, 0);
  DF_MDRAW_KickReg(uint32_t(mdgif::R_ALPHA_1), 0, 0x48, 0);
  const stMenuRect uv{184, 32, 152, 0};
  uint32_t colour;
  std::memcpy(&colour, HelpMng.colour, sizeof colour);
  DF_MDRAW_DrawTexSpriteI(TEX_CURSOR, &HelpMng.csr, &uv, &colour, 0);
}
