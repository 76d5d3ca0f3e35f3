// Replay files: playback and recording of pad rows.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/input/padin.h"

// Starts playback; 0, or 2 for a refused replay.
int sp_input_replay(const char* path);
// Starts recording.
void sp_input_record(const char* path);
// Closes the recording file, if one is open.
void replay_record_close();
// The settings text of this run ("1 video.culling=original ..."), in a static buffer.
const char* sp_sim_settings();

// Answers whether line 2 of a replay is a settings header it took (non-zero) or not (0).
using ReplayHeaderFn = int (*)(const char* line);
// 1 loaded, 0 file not openable, -1 not version 2 or 3. has_header (when given) tells whether
// the callback took line 2.
int replay_load(const char* path, ReplayHeaderFn header, int* has_header);

// 1 once a replay is loaded.
int replay_active();
// 2 or 3.
int replay_version();
// Pad 1 rows (pad 0) or pad 2 rows (pad non-zero).
int replay_nrows(int pad);
// 1 and the first pad 2 row's vblank and connected flag; 0 without pad 2 rows.
int replay_p2_first(uint32_t* vblank, int* connected);
// Highest segment number marked (1..64), and one segment's marks (0 outside 1..64).
int replay_nsegs();
void replay_seg(int number, uint32_t* begin, uint32_t* end);
// Version 3: the "#yrbo-sbx " header line (null when none) and the "x" events in file order.
const char* replay_sbx_header();
int replay_nevents();
int replay_event(int index, uint32_t* vblank, const char** text, int* line);

// Playback step: both pads' rows in force at this vblank and pad 2's connected flag.
void replay_frame(uint32_t vblank, PadFrame pads[2], int* pad2_connected);
// Recording: the header lines (version 2, or the given version) and the rows that changed.
void replay_rec_header(std::FILE* file, const char* settings);
void replay_rec_header_v(std::FILE* file, int version, const char* settings);
void replay_rec_frame(std::FILE* file, uint32_t vblank, const PadFrame pads[2], int pad2_connected);

// Playback and recording state back to the start; closes no file (tests).
void replay_reset_for_test();
