// The versus mode select: one console, network adapter or console link, then the entry screen.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct stMobj;

// Modes of the screen.
enum : uint8_t { MVSR_CHOOSING = 1, MVSR_PROCEED = 2, MVSR_LEAVING = 3, MVSR_CHILD = 4, MVSR_DIALOG = 5 };
// Choices.
enum : uint8_t { MVSR_ONE_CONSOLE = 0, MVSR_ADAPTER = 1, MVSR_CONSOLE_LINK = 2 };
// Processor flags the leaving screen re-initialises with.
constexpr int MVSR_FLAGS_CONSOLE_LINK = 1024;
constexpr int MVSR_FLAGS_ADAPTER = 2048;
constexpr int MVSR_HELP_CHOICE = 102311;  // + choice
constexpr int MVSR_HELP_RESUME = 102365;
constexpr int MVSR_MSG_NO_ADAPTER = 200286;
constexpr int MVSR_KEY_GUIDE_PAGE = 48;
constexpr uint16_t MVSR_LAYOUT = 1030;
constexpr uint16_t MVSR_PLATE_LAYOUT = 1031;

struct StMvsr {
  uint8_t choice;
  uint8_t mode;
  uint8_t waitFade;  // the proceed step first lets the items fade out
  uint8_t r03;
  int32_t pendingFlags;
  gptr<stMobj> child;
  gptr<stMobj> item[3];
  gptr<stMobj> text[2];
  gptr<stMobj> cursor;
  gptr<stMobj> scene;
  gptr<stMobj> plate[2];
};
static_assert(sizeof(StMvsr) <= 60);

// The link manager's records, cleared when a lobby starts.
constexpr int ILINKMNG_BYTES = 227200;
constexpr int ILINKSYNC_BYTES = 128;
extern uint8_t __ILINKMNG[ILINKMNG_BYTES];
extern uint8_t __ILINKSYNC[ILINKSYNC_BYTES];

stMobj* MenuVsr_NewSystem(stMobj* parent, int resume);
void __MenuVsr_Play(stMobj* o);
void __MenuVsr_Draw(stMobj* o);
void __MenuVsr_Pkt(stMobj* o);
void __MenuVsr_PlayProceed(stMobj* o);
void mvsr_main_enter(stMobj* o, StMvsr* work);

// The network adapter's lobby: a routine this build does not carry.
extern "C" [[noreturn]] void MenuEth_NewSystem();
