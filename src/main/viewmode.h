// Cockpit or outside view of each player camera.
#pragma once
#include <cstdint>

// ViewMode_Check for every active view.
void ViewMode_CheckAll(int flag);
// Sets the view mode of the mech that `view` shows; with `flag`, leaving cockpit view also clears
// the mech's camera offsets and makes the camera jump this frame.
void ViewMode_Check(int view, int flag);
// 1 when the player of mech `mech` uses cockpit view.
int ViewMode_UseCockpit(int mech);
// Shows (show != 0) or hides the mech's own pieces in view bit `bit`.
void ViewMode_HideRkObject(int mech, int bit, int show);

// Byte of the mech option record that chose cockpit view.
constexpr int RKOPT_COCKPIT_VIEW = 0x38;
