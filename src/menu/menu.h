// The menu program as the game's main runs it: the menu record, the arena, the veil and the
// movie list.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

// The arena opponent of the coming fight, as the match start leaves it for the result page.
constexpr int MARENA_OPP_NAME_BYTES = 26;
struct stMArenaOpponent {
  char name[MARENA_OPP_NAME_BYTES];  // display name
  uint8_t kind;    // 1 searched, 2 + official entry
  uint8_t ranker;  // rank of a numbered ranker, 0 for a named opponent
  uint8_t flag[16];  // the opponent's search flag block
};
static_assert(sizeof(stMArenaOpponent) == 44);

// The menu's one global record. The bytes between the framework's fields belong to the garage,
// arena and card screens and to the model-data loader, which name them.
struct stMenuMng {
  gptr<uint8_t> menuData;    // file 4100
  gptr<uint8_t> modelTable;  // file 4101
  gptr<uint8_t> partsTable;  // the parts catalogue (0x20000 bytes)
  gptr<uint8_t> block4010;   // font data
  gptr<uint8_t> block4009;   // control textures
  gptr<uint8_t> block41;     // left empty by the loader
  gptr<uint8_t> cardData;    // file 3016 while a memory-card screen runs
  uint8_t reserved1C[0x48 - 0x1C];
  int32_t frameCount;
  uint8_t reserved4C[0x8C - 0x4C];  // the assembly slot per player at 0x6C + 16 * player
  int8_t language;
  uint8_t helpMode;  // 1 while the help overlay dims the screen
  uint8_t resumeCode;
  uint8_t exitState;  // 12: HDD error
  uint8_t firstBoot;
  uint8_t modelReadBusy;  // 1 while a model read (of the model data or a menu mech) holds the disc
  int8_t movieRequest;  // movie to play before the restart; 2 restarts without one
  uint8_t restartRequest;
  uint8_t reserved94[4];  // the garage player at 0x97
  gptr<uint8_t> block3010;  // initial assembly data
  uint8_t managerStarted;
  uint8_t reserved9D;
  uint8_t errorFlags;  // low three bits the garage's; 8 once the HDD-error dialog was shown
  uint8_t reserved9F;
  gptr<uint8_t> bundleTexture;  // file 4103
  uint8_t veilAlpha;
  uint8_t veilMode;  // 0 none, 1 clearing, 2 darkening
  uint8_t reservedA6[2];
  int32_t veilCount;
  int32_t veilFrames;
  uint8_t modelPassKind;  // 0: model objects of kind 8, otherwise 5
  uint8_t reservedB1[3];
  stMArenaOpponent arenaOpponent;  // the opponent of the arena fight being started
  uint8_t reservedE0[4];  // the assembly display at 0xE2
  // The training selection; the training pages that choose it are not carried, so it stays 0.
  uint8_t trainingCourse;
  uint8_t trainingStage;
  uint8_t trainingMission;
  uint8_t reservedE7;
};
static_assert(sizeof(stMenuMng) == 232);
static_assert(offsetof(stMenuMng, frameCount) == 0x48 && offsetof(stMenuMng, language) == 0x8C);
static_assert(offsetof(stMenuMng, modelReadBusy) == 0x91);
static_assert(offsetof(stMenuMng, helpMode) == 0x8D && offsetof(stMenuMng, exitState) == 0x8F);
static_assert(offsetof(stMenuMng, block3010) == 0x98 && offsetof(stMenuMng, errorFlags) == 0x9E);
static_assert(offsetof(stMenuMng, reservedB1) == 0xB1 && offsetof(stMenuMng, arenaOpponent) == 0xB4);
static_assert(offsetof(stMenuMng, reservedE0) + 0xE2 - 0xE0 == 0xE2);
static_assert(offsetof(stMenuMng, trainingCourse) == 0xE4 && offsetof(stMenuMng, trainingMission) == 0xE6);

extern stMenuMng MenuMng;

// The arena main hands over, its 64-aligned start and the bump cursor every menu part takes its
// memory from; the cursor when the manager started.
extern gptr<uint8_t> MenuBuffTopp;
extern int32_t MenuBuffSize;
extern gptr<uint8_t> MenuWorkTopp;
extern gptr<uint8_t> MenuWorkp;
extern gptr<uint8_t> MenuWorkp_save;

constexpr int MENU_MOVIES = 16;
extern const char* const movieFileName[MENU_MOVIES];

// One-time set-up after the menu overlay is loaded.
void DF_MENU_Init();
// Runs the menus until they hand over to main with a request in MyI and g_nextstage.
int DF_MENU_MainLoop(void* buffer, int size, int flag);
// The screen the menu resumes at: 1 the memory-card save screen, 2 the title.
void DF_MENU_SetResume(int code);
// The black veil: clearing from 128 to 0, or darkening from 0 to 128, over max(frames, 1) frames.
void DF_MENU_SetFadeIn(int frames);
void DF_MENU_SetFadeOut(int frames);
// The menus handing over to the game: the veil darkens over `frames`, backdrop and music fade out,
// scene label 0 is pushed, the button guide and the help go.
void menu_leave_fades(int frames);
// The frame loop's veil step: the alpha moved on, and the black sprite drawn while it is not 0.
void __MENU_VeilStep();
// Plays movie id (nothing for an id without a name or outside the list; that counts as done).
int DF_MENU_PlayMovieBlockId(int id, void* work, int a, int b, int c);

// The sound side as the menus reach it; the defaults are the calls of the sound system, tests put
// in a recorder.
struct MenuSndCalls {
  int (*voice_call)(int sound, int volume);
  int (*bgm_register_seq)(int set, void* buffer);  // the menu BGM sequence set
  void (*bgm_remove_seq)();
  int (*bgm_play)();
  int (*bgm_fade_out_start)();
  int (*vags_play)(int voice, int kind, const void* bank);
  void (*vags_stop)();
  void (*semenu_setting)(void* buffer, uint32_t room);  // the menu sound-effect set
  void (*semenu_remove)();
  int (*snd_exec)();
  void (*ads_exec)();
  int (*snd_init)();
  void (*snd_cleanup)();
};
extern MenuSndCalls g_menuSnd;
void menu_snd_defaults();

// What the movie call takes besides the path: the work buffer, four mode words and a last word.
struct MovieSettings {
  gptr<void> work;
  int32_t mode[4];
  int32_t last;
};

// The loop's flips, pads and movies; the defaults are the menu flip, the reading flip, the pad
// library with the menu pads and the platform movie call. Tests count flips and script pads.
struct MenuLoopCalls {
  void (*flip)();
  void (*read_flip)();
  void (*pads)();
  int (*movie)(const char* path, const void* settings);
};
extern MenuLoopCalls g_menuLoop;
void menu_loop_defaults();

// Carves the arena given in MenuBuffTopp / MenuBuffSize afresh: clears it and lays out the
// menu's memory kinds, buffers and pools from its 64-aligned start.
void DF_MENU_Reset();

// The data reading, one state per vertical blank.
constexpr int MENU_READ_DONE = 22;
struct MenuReadSt {
  int state;
  int partsFailed;  // the catalogue read failed at least once
  int partsTries;   // failed catalogue reads so far
  int ok;           // the current block's read was started
  gptr<uint8_t> block;
};
const MenuReadSt& __MENU_ReadState();
// The reading back to its first state.
void __MENU_ReadBegin();
// One state of the reading (no flip); returns the state reached.
int __MENU_ReadDataStep();
// Reads a whole MDATA file at the cursor aligned to 64 and waits for it; relocates it and moves
// the cursor past it (an absent or unreadable file leaves an empty block). The block.
uint8_t* menu_read_mdata_sync(int number);
// Reads the menu data files; 1 when the parts catalogue read failed at least once.
int DF_MENU_ReadDataLoop();
// After the reset: reads the data and builds the first screen.
void menu_boot();
// Reports an HDD error: now in its own dialog (deferred 0) or after the menu.
void DF_MENU_NotifyHddError(int deferred);
// Frame steps 1-17; 0 when no object was left to play (the loop then ends).
int __MENU_Frame();
// The clean-up when the loop ends: textures, key guide, sound sets, the arena.
void __MENU_Exit();
// The second packet pass built and kicked on its own (full: with backdrop and dialog).
void __MenuMakePacket2ND(int full);
// One menu frame for a caller that flips and waits itself; the resume code.
int DF_MENU_4VersusProc(int a, int b);
// The menu's share of a frame while a movie plays.
void DF_MENU_CallbackMovie();

// The floor-shadow projection of the menu mechs, built at menu start.
extern float MRM_SHADOW_SCREEN_MATRIX[4][4];
