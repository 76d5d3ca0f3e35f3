// Console graphics calls: frame buffers, double buffering, the vblank wait and image transfers,
// built as GS packets in the caller's memory and sent to the render queue.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

// One address+data pair: 64 bits of data, then the register number.
struct GsADPair {
  uint64_t data;
  uint64_t addr;
};
static_assert(sizeof(GsADPair) == 16);

struct alignas(16) GsGiftag {
  uint64_t lo, hi;
};
static_assert(sizeof(GsGiftag) == 16);

struct GsDrawEnv {
  GsADPair frame1, zbuf1, xyoffset1, scissor1, prmodecont, colclamp, dthe, test1;
};
static_assert(sizeof(GsDrawEnv) == 128);

struct GsDispEnv {
  uint64_t pmode, smode2, dispfb, display, bgcolor;
};
static_assert(sizeof(GsDispEnv) == 40);

struct GsClear {
  GsADPair testa, prim, rgbaq, xyz2a, xyz2b, testb;
};
static_assert(sizeof(GsClear) == 96);

struct alignas(16) GsDBuff {
  GsDispEnv disp[2];
  GsGiftag giftag0;
  GsDrawEnv draw0;
  GsClear clear0;
  GsGiftag giftag1;
  GsDrawEnv draw1;
  GsClear clear1;
};
static_assert(sizeof(GsDBuff) == 560);
static_assert(offsetof(GsDBuff, giftag0) == 80 && offsetof(GsDBuff, draw0) == 96 &&
              offsetof(GsDBuff, clear0) == 224 && offsetof(GsDBuff, giftag1) == 320 &&
              offsetof(GsDBuff, draw1) == 336 && offsetof(GsDBuff, clear1) == 464);

struct alignas(16) GsLoadImage {
  GsGiftag giftag0;
  GsADPair bitbltbuf, trxpos, trxreg, trxdir;
  GsGiftag giftag1;
};
static_assert(sizeof(GsLoadImage) == 96);

struct alignas(16) GsStoreImage {
  uint32_t vifcode[4];
  GsGiftag giftag;
  GsADPair bitbltbuf, trxpos, trxreg, finish, trxdir;
};
static_assert(sizeof(GsStoreImage) == 112);

struct SdkGParam {
  int16_t interlace;
  int16_t omode;
  int16_t ffmode;
  int16_t version;
  gptr<int(int)> vsync_callback;
  int32_t vsync_callback_id;
};

extern "C" {
extern SdkGParam sdk_gparam;

SdkGParam* sceGsGetGParam();
int sceGsResetGraph(int mode, int interlace, int omode, int ffmode);
void sceGsResetPath();
int sceGsSetDefDrawEnv(GsDrawEnv* env, int psm, int w, int h, int ztest, int zpsm);
void sceGsSetDefDispEnv(GsDispEnv* env, int psm, int w, int h, int dx, int dy);
int sceGsSetDefClear(GsClear* clear, int ztest, int x, int y, int w, int h, int r, int g, int b,
                     int a, int z);
void sceGsSetDefDBuff(GsDBuff* db, int psm, int w, int h, int ztest, int zpsm, int clear);
void sceGsSetHalfOffset(GsDrawEnv* env, int x, int y, int half);
int sceGsPutDrawEnv(GsGiftag* giftag);
void sceGsPutDispEnv(const GsDispEnv* env);
int sceGsSwapDBuff(GsDBuff* db, int which);
int sceGsSyncV(int mode);
int sceGsSyncPath(int mode, int timeout);
int sceGsSetDefLoadImage(GsLoadImage* lp, int dbp, int dbw, int dpsm, int x, int y, int w, int h);
int sceGsExecLoadImage(GsLoadImage* lp, const void* pixels);
int sceGsSetDefStoreImage(GsStoreImage* sp, int sbp, int sbw, int spsm, int x, int y, int w,
                          int h);
int sceGsExecStoreImage(GsStoreImage* sp, void* dst);
int SetGsCrt(int interlace, int omode, int ffmode);
void FlushCache(int mode);
}

// Rows of a w-pixel-wide image of format psm that one sceGsSetDefLoadImage transfer takes (at least
// 1); 0 for a format that cannot be sent. Larger images go up in bands of at most this many rows.
int sdk_gs_load_rows(int psm, int width);

// Back to the graphics parameters at start-up (tests).
void sdk_gs_init();
