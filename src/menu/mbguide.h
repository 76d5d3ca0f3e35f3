// Button guide: the row of pad-button hints at the top right of the menu screens. Eight slots;
// a change of their kinds slides and fades over five frames.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MBG_SLOTS = 8;
constexpr int MBG_KINDS = 17;
constexpr int MBG_HIDE = 99;  // empties every slot
constexpr int MBG_FRAMES = 5;

// Item states.
enum : uint8_t {
  MBG_SETTLED = 0,
  MBG_APPEARING = 2,
  MBG_DISAPPEARING = 3,
  MBG_KEPT_HIDDEN = 4,  // the old copy of an unchanged item
  MBG_KEPT = 5,         // an unchanged item at full strength, or a settled old copy
};

struct MBGItem {
  int8_t kind;  // 0: empty slot
  int8_t icons;
  int8_t icon[2];
  int32_t strId;
  int16_t x, targetX, startX;
  uint8_t width;
  uint8_t state;
};
static_assert(sizeof(MBGItem) == 16);

struct stMBGMng {
  MBGItem cur[MBG_SLOTS];
  MBGItem prev[MBG_SLOTS];
  int8_t req[MBG_SLOTS];
  int16_t sliding;
  int16_t counter;
  int32_t depth;
};
static_assert(sizeof(stMBGMng) == 272);
static_assert(offsetof(stMBGMng, req) == 256 && offsetof(stMBGMng, depth) == 268);

extern stMBGMng MBGMng;

void DF_MBGUIDE_Init();
void DF_MBGUIDE_Show();
void DF_MBGUIDE_Hide();
// The screens' own list of kinds: without effect here, always 0.
int DF_MBGUIDE_Change(...);
void DF_MBGUIDE_Play();
void DF_MBGUIDE_Draw();
// 1 when settled (with wait set, after running the slide to its end); 0 while sliding.
int DF_MBGUIDE_Sync(int wait);
void DF_MBGUIDE_GetKind(int32_t kinds[MBG_SLOTS]);
int DF_MBGUIDE_Pop();
