// Log line, trace channels, sound record, CRC-32 and PNG writer shared by the host services.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// One line on standard error (or to the installed sink).
using PlatLogSink = void (*)(const char* format, va_list args);
void plat_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void plat_set_log(PlatLogSink sink);

// The clock the trace lines are stamped with (the vblank counter once installed).
void disc_trace_set_clock(const uint32_t* clock);
uint32_t disc_trace_clock();

// Trace channels. The public flags are -1 until decided on first use, then 0 or 1; callers test
// the flag before building a line, so a run without trace variables formats nothing.
using TraceLineSink = void (*)(const char* line);
extern int disc_trace_on;
extern int pad_trace_on;
extern int snd_trace_on;
extern int mc_trace_on;
int disc_trace_enabled();
int pad_trace_enabled();
int snd_trace_enabled();
int mc_trace_enabled();
void disc_trace(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void pad_trace(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void snd_trace(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void mc_trace(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void disc_trace_set_sink(TraceLineSink sink);
void pad_trace_set_sink(TraceLineSink sink);
void mc_trace_set_sink(TraceLineSink sink);
// Flushes every open trace file and the sound record.
void disc_trace_flush();

// Sound record (YRBO_SND_REC).
extern int snd_rec_on;
int snd_rec_enabled();
void snd_rec(const char tag[4], const uint32_t* words, uint32_t word_count, const void* data1,
             uint32_t length1, const void* data2, uint32_t length2);

// Puts every channel and the record back to "not yet decided" (tests).
void trace_reset_for_test();

// Standard CRC-32 (reflected 0xEDB88320, as zlib); 0 for an empty buffer.
uint32_t disc_crc32(const void* data, size_t length);

// Writes a 24-bit PNG from 32-bit pixels (red in bits 16-23, green 8-15, blue 0-7; alpha dropped).
// stride is in pixels. 1 when the file was written, 0 otherwise.
int png_write_bgra(const char* path, const uint32_t* pixels, int width, int height, int stride);
