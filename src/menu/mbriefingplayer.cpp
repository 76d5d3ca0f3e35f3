// Briefing text player.
#include "src/menu/mbriefingplayer.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "runtime/log/log.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmm.h"

// The parameter reader and the colour, space and text insertion are routines this system does
// not carry: reaching one ends the program.
extern "C" [[noreturn]] void __atoi();
extern "C" [[noreturn]] void __atov();

namespace {

const char mbriefingplayer_fmt_color[] = "<COLOR>%02x%02x%02x";
const char mbriefingplayer_empty_str[] = "";

constexpr int kLastLine = BRIEFING_LINES - 1;
// Byte 127 of a line is never written, so the zero left there by MenuBriefingPlayer_New always
// ends the string; text fills bytes 0 to 126.
constexpr int kWrapColumn = BRIEFING_LINE_BYTES - 1;
constexpr int kFrameBudget = 30;
// The first typing call takes wait from 0 to -30 and takes three steps (-15, 0, 15). Later calls
// go from 15 to -15 and take two.
constexpr int kCharCost = 15;

// Characters of the current line; a line past the page holds none.
int line_count(const stMenuBriefingPlayer* p) {
  if (p->line < 0 || p->line > kLastLine) return 0;
  return DF_MFONT_GetCharCount(p->text[p->page][p->line]);
}

// Comment lines, line feeds and carriage returns in front of the next token.
void skip_blank(stMenuBriefingPlayer* p) {
  const char* start = p->scriptStart;
  const char* c = p->cursor;
  for (;;) {
    // The start test comes first so that c[-1] is never read in front of the script. A '#' further
    // along a line is ordinary text. The inner loop stops at the line feed, which the next pass
    // takes.
    if (*c == '#' && (c == start || c[-1] == '\n' || c[-1] == '\r')) {
      while (*c && *c != '\n') ++c;
    } else if (*c == '\n' || *c == '\r') {
      ++c;
    } else {
      break;
    }
  }
  p->cursor = c;
}

bool is_parameter_code(char c) {
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'C': case 'D': case 'G': case 'N': case 'P': case 'S': case 'X':
      return true;
    default:
      return false;
  }
}

// One control token at the cursor; an ordinary character is left where it is.
void token(stMenuBriefingPlayer* p) {
  const char* c = p->cursor;
  if (*c == '*') {
    // Leaving BRIEFING_TYPING ends the loop in Play, and further calls of Play type nothing.
    p->state = BRIEFING_PAGE_END;
    p->pageTimer = 128;
    p->cursor = c + 1;
  } else if (*c == '/') {
    p->cursor = c + 1;
    __NextLine(p);
  } else if (*c == '&') {
    // "&/" and "&*" type the second character itself instead of running its control code.
    if (c[1] == '/' || c[1] == '*') {
      p->cursor = c + 2;
      __AddChar(p, uint8_t(c[1]));
    } else if (c[1] == '\0') {
      p->cursor = c + 1;
    } else if (std::isalpha(static_cast<unsigned char>(c[1])) && c[2] == '(') {
      if (is_parameter_code(c[1])) {
        // P reads three parameters, every other code one.
        if (std::toupper(static_cast<unsigned char>(c[1])) == 'P') __atov();
        __atoi();
      }
      // Only the code letter and the bracket are skipped; whatever follows them in the script is
      // typed as text.
      p->cursor = c + 3;
    } else {
      p->cursor = c + 2;
    }
  }
}

// Types the ordinary character at the cursor: one byte, or a Shift-JIS pair.
void type_char(stMenuBriefingPlayer* p) {
  const char* c = p->cursor;
  if (MenuUtil_IsLeadByte(c)) {
    // A lead byte right before the terminator has no second half. Stepping over two bytes would
    // leave the script, so typing ends here with nothing added.
    if (c[1] == '\0') {
      p->cursor = c + 1;
      p->state = BRIEFING_DONE;
      return;
    }
    __AddChar(p, uint8_t(c[0]));
    __AddChar(p, uint8_t(c[1]));
    p->cursor = c + 2;
    return;
  }
  __AddChar(p, uint8_t(c[0]));
  p->cursor = c + 1;
}

}  // namespace

void __NextLine(stMenuBriefingPlayer* p) {
  const int old = p->line;
  ++p->line;
  p->column = 0;
  p->shown = 0;
  if (old > kLastLine - 1) return;
  char tag[16];
  std::snprintf(tag, sizeof tag, mbriefingplayer_fmt_color, p->colourCode[0], p->colourCode[1], p->colourCode[2]);
  // The tag is 13 bytes, "<COLOR>8c9292" with the starting colours, so these calls cannot reach
  // the wrap column and come back here.
  for (const char* t = tag; *t; ++t) __AddChar(p, uint8_t(*t));
}

void __AddChar(stMenuBriefingPlayer* p, int c) {
  if (p->column >= kWrapColumn) __NextLine(p);
  if (p->line < 0 || p->line > kLastLine) return;
  p->text[p->page][p->line][p->column] = char(c);
  ++p->column;
}

stMenuBriefingPlayer* MenuBriefingPlayer_New(const void* record, const char* script, const void* voice) {
  auto* p = static_cast<stMenuBriefingPlayer*>(DF_MMM_Alloc(0, int(sizeof(stMenuBriefingPlayer))));
  if (!p) {
    plat_log("mbriefingplayer: no menu memory for a player (%d bytes)", int(sizeof(stMenuBriefingPlayer)));
    return nullptr;
  }
  // Zeroing gives every line its terminator and starts line, column, shown and wait at 0.
  std::memset(p, 0, sizeof *p);
  p->scriptStart = script ? script : mbriefingplayer_empty_str;
  // The script is read in place while typing, so it must outlive the player.
  p->cursor = p->scriptStart;
  p->voice = voice;
  // A record that is given must have 64 readable bytes.
  if (record) std::memcpy(p->header, record, sizeof p->header);
  p->pageTimer = 128;
  p->x = 333;
  p->y = 78;
  p->colourCode[0] = p->textColour[0] = 140;
  p->colourCode[1] = p->textColour[1] = 146;
  p->colourCode[2] = p->textColour[2] = 146;
  p->spare2 = p->spare3 = 128;
  p->state = BRIEFING_IDLE;
  return p;
}

void MenuBriefingPlayer_SetXY(stMenuBriefingPlayer* p, int x, int y) {
  if (!p) return;
  p->x = x;
  p->y = y;
}

void MenuBriefingPlayer_Play(stMenuBriefingPlayer* p) {
  if (!p) return;
  // The first call only starts the player: it stops any running voice, plays its own clip if it
  // has one, and types nothing yet.
  if (p->state == BRIEFING_IDLE) {
    p->state = BRIEFING_TYPING;
    g_menuSnd.vags_stop();
    if (p->voice) g_menuSnd.vags_play(0, 2, p->voice);
    return;
  }
  if (p->state != BRIEFING_TYPING) return;
  p->wait -= kFrameBudget;
  if (p->wait > 0) return;
  while (p->state == BRIEFING_TYPING && p->wait <= 0) {
    const int before = p->shown;
    ++p->shown;
    p->wait += kCharCost;
    // Characters already in the line (a wrapped tag or an insertion) are revealed one a step.
    if (line_count(p) > before) continue;
    for (;;) {
      skip_blank(p);
      const char* at = p->cursor;
      token(p);
      // An escaped character was typed by token itself, which ends the step. A '/' ends it too,
      // because __NextLine has set shown back to 0.
      if (line_count(p) >= p->shown) break;
      if (*p->cursor == '\0') {
        p->state = BRIEFING_DONE;
        break;
      }
      if (p->state == BRIEFING_PAGE_END || p->wait > kCharCost) break;
      // An unmoved cursor means token found no control code. Skipped codes move it and go round
      // again at no extra cost.
      if (p->cursor == at) {
        type_char(p);
        break;
      }
    }
  }
}

void __MenuBriefingPlayer_LineAttr(const stMenuBriefingPlayer* p, int i, int alpha, stMFontAttr* a) {
  std::memset(a, 0, sizeof *a);
  DF_MFONT_SetFontAttr(a, 6);
  a->flags = 1;
  a->x = int16_t(p->x);
  a->y = int16_t(p->y + 20 * i);
  a->r = p->textColour[0];
  a->g = p->textColour[1];
  a->b = p->textColour[2];
  a->a = uint8_t(alpha);
  a->text = p->text[p->page][i];
  // Only the line being typed gets a fade, over its last four revealed characters; the others keep
  // the zeros from the memset.
  if (p->state == BRIEFING_TYPING && i == p->line) {
    a->fadeStart = p->shown - 4;
    a->fadeEnd = p->shown;
  }
}

void MenuBriefingPlayer_DrawText(stMenuBriefingPlayer* p, int alpha) {
  if (!p) return;
  static stMFontAttr a;
  for (int i = 0; i < BRIEFING_LINES; ++i) {
    __MenuBriefingPlayer_LineAttr(p, i, alpha, &a);
    DF_MFONT_Draw(&a, 1);
  }
}

void MenuBriefingPlayer_Delete(stMenuBriefingPlayer* p) {
  if (!p) return;
  // The voice is stopped even when this player was given no clip.
  g_menuSnd.vags_stop();
  DF_MMM_Free(0, p);
}
