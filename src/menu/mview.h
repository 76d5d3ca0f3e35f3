// The menu's camera views: the main view the menu frame draws its backdrop and pool models with,
// and the work view screens use for their own packets. A view glides between the camera rows of
// the menu data along motion rows that may chain, and hands its matrices and the menu's GS state
// to the menu's VU1 microprogram. The light sets the model packets use live here too.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// One end of a motion: as a camera row gives it, angles in radians.
struct stMViewCam {
  float pos[3];
  float ang[3];
  uint32_t word;
  float fov;  // degrees
};
static_assert(sizeof(stMViewCam) == 32);

enum : uint8_t { MVIEW_IDLE = 0, MVIEW_MOVING = 4 };

struct alignas(16) stMView {
  float viewScreen[4][4];
  float worldScreen[4][4];
  float prevWorldScreen[4][4];
  float worldView[4][4];
  stMViewCam start;
  stMViewCam end;
  float pos[4];
  float ang[4];  // radians
  float scrDist;
  float offX, offY;
  float fov;  // degrees
  int16_t counter;
  int16_t duration;
  int16_t next;  // -1 none
  uint8_t state;
  uint8_t pad;
};
static_assert(sizeof(stMView) == 384);

// Rows of the menu data tables (after each entry's 16-byte head).
constexpr int MVIEW_CAMERA_ENTRY = 3, MVIEW_MOTION_ENTRY = 4, MVIEW_LIGHT_ENTRY = 6;
constexpr uint32_t MVIEW_CAMERA_ROW = 32, MVIEW_MOTION_ROW = 16, MVIEW_LIGHT_SET = 128;
constexpr float MVIEW_MAIN_SCRZ = 1000.0f, MVIEW_WORK_SCRZ = 512.0f;

// The main view first, then the work view.
extern stMView MViewMng[2];
extern gptr<stMView> MViewp;
extern gptr<stMView> MWorkViewp;

void DF_MVIEW_Init();
void DF_MVIEW_Set(const float* pos, const float* angDeg, float fov);
void DF_MVIEW_SetID(int id);
void DF_MVIEW_MotionStart(stMView* view, int id);
// 1 when the view is idle.
int DF_MVIEW_MotionSync(const stMView* view);
int DF_MVIEW_ChangeSync();
void DF_MVIEW_Play();
// The view's world-view, view-screen and world-screen matrices from its position and angles.
void DF_MVIEW_UpdateMatrix(stMView* view);
void DF_MVIEW_MakeVU1Packet();
void DF_MVIEW_MakeVU1PacketMyView(stMView* view);
void DF_MVIEW_MakeWorkVU1Packet();

// Bytes of entry index of an MDATA block that its data may span: up to the next entry's data or
// the block's end (0 for an empty or unknown entry).
uint32_t menu_data_extent(void* block, int index);
