// The environment ball: a textured sky sphere drawn for every view into a 64 x 64 texture that
// reflective model surfaces blend in.
#pragma once
#include <cstdint>

struct StModel;

// Strips of one packet share their textures and hold at most this many vertices together.
constexpr int ENVBALL_PACKET_VERTICES = 57;
// The ball matrix of each side and view.
extern float envmatrix2[2][4][4][4];
// Clear colour (R, G, B, A) of the ball texture.
extern int32_t clc[4];

// The ball's packets written from `out` (a buffer of ENVBALL_PACKET_BYTES); the end of what was
// written. Damaged strips stop the build there, with one line.
uint8_t* OutputOMD_EnvBall(StModel* ball, uint8_t* out);
void DF_EnvBallInit(StModel* ball);
// Matrices and clear colour back to their start (tests).
void EnvBall_Reset();
