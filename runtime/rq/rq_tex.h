// The texture side: carries out the recorded GS work on GS memory, textures, surfaces and the
// backend. Exists only with a backend that draws.
#pragma once
#include <cstdint>

#include "runtime/rq/rq.h"

struct RqTex;
struct RqWidescreen;

RqTex* rqt_create(Rq* rq);
void rqt_destroy(Rq* rq);
void rqt_consume(Rq* rq);
void rqt_kick_done(Rq* rq);
void rqt_frame_end(Rq* rq);
void rqt_readback_deliver(Rq* rq, uint32_t address, uint32_t quadwords);
void rqt_fifo_read(Rq* rq, uint8_t* buffer16);
int32_t rqt_fifo_pending(Rq* rq);
void rqt_frame_stats(Rq* rq, RqFrameStats* stats);
int32_t rqt_output(Rq* rq, int32_t* width, int32_t* height);
int32_t rqt_summary(Rq* rq, char* buffer, int32_t size);
extern "C" uint32_t rq_readback_compare(Rq* rq, const uint8_t* reference, uint32_t length);
extern "C" RqWidescreen* rq_set_widescreen(Rq* rq, float h, float v, uint32_t mode,
                                           uint32_t value);
