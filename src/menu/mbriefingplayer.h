// Briefing text player: types a briefing script two characters a frame into a page of 16 lines of
// 128 bytes, with a colour tag at the start of each new line, optionally with a voice clip.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct stMFontAttr;

constexpr int BRIEFING_PAGES = 64;
constexpr int BRIEFING_LINES = 16;
constexpr int BRIEFING_LINE_BYTES = 128;

// Player states.
enum : uint8_t { BRIEFING_IDLE = 0, BRIEFING_TYPING = 1, BRIEFING_PAGE_END = 2, BRIEFING_DONE = 4 };

struct stMenuBriefingPlayer {
  uint8_t header[64];  // the caller's record, not read here
  char text[BRIEFING_PAGES][BRIEFING_LINES][BRIEFING_LINE_BYTES];
  gptr<const void> voice;  // voice clip bank handed to the voice player, or null
  int32_t wait;            // typing budget: typing goes on while it is 0 or less
  int32_t spare0;
  gptr<const char> scriptStart;
  gptr<const char> cursor;
  int32_t line;    // 16 and more: the page is full
  int32_t column;  // next byte of the line
  int32_t shown;   // characters of the line revealed
  int32_t page;    // stays 0
  int32_t spare1;
  int32_t pageTimer;
  uint8_t state;
  uint8_t colourCode[3];  // of the line-start colour tag
  uint8_t spare2;
  uint8_t textColour[3];
  uint8_t spare3;
  uint8_t pad[3];
  int32_t numbers[4];  // for the &X code
  gptr<void(void* context, int value)> hook;  // for the &G code
  gptr<void> hookContext;
  int32_t x, y;  // text origin
};
static_assert(sizeof(stMenuBriefingPlayer) == 131224);

// Allocates (menu memory kind 0) and sets up a player; null when the memory is not there.
stMenuBriefingPlayer* MenuBriefingPlayer_New(const void* record, const char* script, const void* voice);
void MenuBriefingPlayer_SetXY(stMenuBriefingPlayer* player, int x, int y);
// Once per frame.
void MenuBriefingPlayer_Play(stMenuBriefingPlayer* player);
void MenuBriefingPlayer_DrawText(stMenuBriefingPlayer* player, int alpha);
// Stops the voice and frees the player; null does nothing.
void MenuBriefingPlayer_Delete(stMenuBriefingPlayer* player);
void __AddChar(stMenuBriefingPlayer* player, int c);
void __NextLine(stMenuBriefingPlayer* player);
// The font record line i of the current page is drawn with.
void __MenuBriefingPlayer_LineAttr(const stMenuBriefingPlayer* player, int i, int alpha, stMFontAttr* attr);
