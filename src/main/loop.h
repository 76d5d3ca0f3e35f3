// Small full-screen loops the game runs outside sorties, paced by the flip's wait for the
// vertical blank.
#pragma once

constexpr int LOOP_PADWAIT_FRAMES = 25;
constexpr int LOOP_LINKERROR_FRAMES = 251;

// Two frames of a black screen.
void DF_LOOP_BlackMask();
// 25 frames of a black screen while the pads settle.
void DF_LOOP_PadWait();
// The link error screen with quit message `message` for 251 frames, then a black mask.
void LOOP_LinkError(int message);
