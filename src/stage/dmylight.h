// The stage markers that set something up at stage begin: the marker lights.
#pragma once
#include <cstdint>

struct StageMarkerSt;

constexpr uint8_t MARKER_KIND_LIGHT = 8;

// A marker light: its colour, range and life after the marker's position.
constexpr int MARKER_LIGHT_TARGET = 0x11;  // uint8 target flags
constexpr int MARKER_LIGHT_TYPE = 0x12;    // uint8
constexpr int MARKER_LIGHT_LIFE = 0x14;    // int32; 0 or less lives 2 frames
constexpr int MARKER_LIGHT_RGB = 0x20;     // 3 x f32
constexpr int MARKER_LIGHT_RANGE = 0x2C;   // f32

// Runs the set-up of every stage marker whose kind has one.
void STAGE_InitDummy();
void make_plight(StageMarkerSt* marker);

// The point-light pool: the slot number, or -1 (a range of 1e-6 or less, or a full pool).
int DF_PutPointLight(int target, int type, const float* pos, float range, int life, float r, float g, float b);
