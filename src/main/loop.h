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

// A sortie: Begin loads and sets it up (0, or -1 to -4 on failure), Do runs its frames until it
// asks to leave (then 0), End fades out and frees it.
int LoopSortie_Begin();
int LoopSortie_Do();
void LoopSortie_End();
// A staff-roll style timeline sequence of game file `file` with music track (-1 none) over the
// work buffer, skipped by the pad buttons of mask. 1 when it played; 0 when the file could not
// be read or does not leave its 128-byte margin in the buffer (nothing is shown then).
int MMO_Play(int file, int track, void* buffer, int size, int mask);
// The sequence's typing sound.
struct TqmmoSound;
void StaffRollSE(const TqmmoSound* req);
// Bytes the sequence keeps free behind its work memory.
constexpr int MMO_MARGIN = 128;
