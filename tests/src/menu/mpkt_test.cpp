// Menu packets: the builders word by word, the TM2 uploads as the render queue records them, the
// frame kick and the area bound; the immediate GIF buffers and their register writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/sdk/spr.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/gfx/draw.h"
#include "src/menu/mdraw.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "src/menu/mpkt.h"
#include "src/menu/mtex.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_tex.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/rq_records.h"

namespace {

using menufix::LowCopy;
using menufix::menu_tm2;
using menufix::MenuTm2;
using Words = std::vector<uint32_t>;

// Holds the packet areas back to back plus 256 spare bytes. The fixture hands the initialiser
// g_arena + 1, which it rounds up to the next 256-byte boundary, g_arena + 256, so the last area
// ends exactly at the end of this array.
alignas(256) uint8_t g_arena[MPKT_AREA_BYTES * MPKT_AREAS + 256];

// Reads straight from the recorder's header array without a range check, so i must be below
// records().
const RqRecHeader& hdr(uint32_t i) { return reinterpret_cast<const RqRecHeader*>(yrbo_rq()->rec->headers.data)[i]; }
// A record's fields lie apart from its header: field_offset counts bytes into the shared field
// storage, and the fields found there are read as 64-bit words.
const uint64_t* fld(uint32_t i) { return reinterpret_cast<const uint64_t*>(yrbo_rq()->rec->fields.data + hdr(i).field_offset); }
uint32_t records() { return rq_rec_count(yrbo_rq()->rec); }
// The indices come out in recording order, so the first entry is the earliest record of that type
// and back() the latest. The strip and CLUT checks depend on this.
std::vector<uint32_t> records_of(RqRecType type) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < records(); ++i)
    if (hdr(i).type == type) out.push_back(i);
  return out;
}
// The bytes an upload record received.
std::string upload_bytes(uint32_t i) {
  // Field 12 is the byte offset into the recorder's data and field 9 the byte count. The tests
  // also use field 0 as destination base, 2 as pixel format, 3 and 4 as x and y, and 5 and 6 as
  // width and height.
  const uint64_t* f = fld(i);
  return std::string(reinterpret_cast<const char*>(yrbo_rq()->rec->data.data + f[12]), size_t(f[9]));
}
Words words(const void* p, size_t n) {
  const uint32_t* w = static_cast<const uint32_t*>(p);
  return Words(w, w + n);
}

// Gives each test an empty render queue and freshly laid out areas. The 0xEE fill marks bytes no
// builder has touched, which is how the tests see both refused writes and overruns.
class MenuPackets : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    std::memset(g_arena, 0xEE, sizeof g_arena);
    // The misaligned start checks the rounding. The return value is one past the last area, where
    // a caller may go on allocating.
    ASSERT_EQ(DF_MPKT_Init(g_arena + 1), g_arena + 256 + MPKT_AREAS * MPKT_AREA_BYTES);
  }
  void TearDown() override {
    // The packet globals outlive the fixture, so they are cleared here to keep later tests from
    // building into this arena.
    for (auto& b : MPktBuff) b = nullptr;
    MPktCurrentp = MPktTmpTopp = nullptr;
    MPktBuffID = 0;
  }
  uint8_t* buf0() const { return static_cast<uint8_t*>(MPktBuff[0].get()); }
};

// The third area is not a frame buffer: its start is the temporary area's start, while frames
// alternate between the first two. Building begins at area 0 with buffer ID 0.
TEST_F(MenuPackets, InitLaysOutThreeAreas) {
  EXPECT_EQ(MPktBuff[0].get(), g_arena + 256);
  EXPECT_EQ(MPktBuff[1].get(), g_arena + 256 + MPKT_AREA_BYTES);
  EXPECT_EQ(MPktBuff[2].get(), g_arena + 256 + 2 * MPKT_AREA_BYTES);
  EXPECT_EQ(MPktTmpTopp.get(), MPktBuff[2].get());
  EXPECT_EQ(MPktCurrentp.get(), MPktBuff[0].get());
  EXPECT_EQ(MPktBuffID, 0);
}

TEST_F(MenuPackets, BuildersWriteTheirQuadwords) {
  alignas(16) static const uint32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The first member ends up in the TEX0_1 quadword and the second in TEX1_1, low word first,
  // although TEX1_1 is written before TEX0_1.
  const stMenuTexHead head{0x1122334455667788ull, 0x0000000000000060ull};
  // The rectangle is x, y, width, height: the second corner is 10 + 30 = 40 and 20 + 40 = 60. The
  // UV values below are two absolute corners instead, so 33 and 44 are used as they stand.
  const stMenuRect rect{10, 20, 30, 40};
  const stMenuUV uv{1, 2, 33, 44};
  const uint32_t da = gaddr(data);
  struct Case {
    const char* name;
    void* (*build)(void*);
    Words want;
  };
  // The lambdas are stored as plain function pointers and so cannot capture. Static pointers carry
  // the addresses of the locals in to them.
  static const stMenuTexHead* s_head;
  static const stMenuRect* s_rect;
  static const stMenuUV* s_uv;
  s_head = &head;
  s_rect = &rect;
  s_uv = &uv;
  // The low half of a cnt tag counts the quadwords after it. TexSprite has eleven quadwords, so
  // its tag says 0xA, and the DIRECT code in the second quadword says 9 for what follows it.
  // Unpack copies its data inline and counts 1 + 2 = 3, while UnpackRef counts only the code and
  // points a ref tag at the data. Positions and UVs are in sixteenths: x 10 becomes 10 * 16 +
  // 0x6C00.
  const std::vector<Case> cases = {
      {"VIFCode", [](void* p) { return DF_MPKT_MakeVIFCode(p, 0xA, 0xB, 0xC, 0xD); },
       {0x10000001, 0, 0, 0, 0xA, 0xB, 0xC, 0xD}},
      {"UnpackRef", [](void* p) { return DF_MPKT_MakeUnpackRef(p, 0x40, 2, data); },
       {0x10000001, 0, 0, 0, 0, 0, 0, 0x6C020040, 0x30000002, da, 0, 0}},
      {"Unpack", [](void* p) { return DF_MPKT_MakeUnpack(p, 0x3FF, 2, data); },
       {0x10000003, 0, 0, 0, 0, 0, 0, 0x6C0203FF, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"GSRegister", [](void* p) { return DF_MPKT_MakeGSRegister(p, 0x42, 0x44); },
       {0x10000003, 0, 0, 0, 0, 0, 0, 0x51000002, 0x8001, 0x10000000, 0xE, 0, 0x44, 0, 0x42, 0}},
      {"End", [](void* p) { return DF_MPKT_MakeEnd(p); }, {0x60000000, 0, 0, 0}},
      {"Call", [](void* p) { return DF_MPKT_MakeCall(p, 0x123450); }, {0x50000000, 0x123450, 0, 0}},
      {"TexSprite", [](void* p) { return DF_MPKT_MakeTexSprite(p, s_head, s_rect, s_uv, 0x80402010, 7); },
       {0x1000000A, 0, 0, 0,                                 //
        0, 0, 0, 0x51000009,                                 //
        0x8002, 0x10000000, 0xE, 0,                          //
        0x60, 0, 0x14, 0,                                    // TEX1_1
        0x55667788, 0x11223344, 0x06, 0,                     // TEX0_1
        0x8001, 0x50000000 | 0x4000 | (0x156 << 15), 0x43431, 0,  // PRE, PRIM 0x156, five registers
        0x10, 0x20, 0x40, 0x80,                              // RGBA
        16, 32, 0, 0,                                        //
        10 * 16 + 0x6C00, 20 * 16 + 0x7200, 7 << 4, 0,       //
        33 * 16, 44 * 16, 0, 0,                              //
        40 * 16 + 0x6C00, 60 * 16 + 0x7200, 7 << 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled for each case, since a longer packet from the case before would otherwise hide an
    // overrun by a shorter one.
    std::memset(buf0(), 0xEE, 1024);
    uint8_t* end = static_cast<uint8_t*>(c.build(buf0()));
    // Builders return the address just past what they wrote, which lets calls be chained. The
    // expected word list therefore fixes the returned pointer too.
    ASSERT_EQ(end - buf0(), ptrdiff_t(4 * c.want.size()));
    EXPECT_EQ(words(buf0(), c.want.size()), c.want);
    EXPECT_EQ(buf0()[4 * c.want.size()], 0xEE);  // nothing beyond
  }
}

TEST_F(MenuPackets, TexSpriteOfAnUnknownTextureWritesNothing) {
  DF_MMM_Init();
  MenuTex_Init();  // no menu memory: no manager, no texture is ever ready
  const stMenuRect rect{0, 0, 8, 8};
  const stMenuUV uv{0, 0, 8, 8};
  // An unavailable texture gives a null pointer, unlike a full area, where the builders return the
  // pointer they were given. A caller that chains the result has to tell the two apart.
  EXPECT_EQ(DF_MPKT_MakeTexSpriteI(buf0(), 1001, &rect, &uv, 0x80808080, 0), nullptr);
  EXPECT_EQ(buf0()[0], 0xEE);
}

TEST_F(MenuPackets, LoadImageIsOneCntBlockOfTheSdkTransfer) {
  alignas(16) static uint8_t pixels[64 * 4 * 2];
  for (size_t i = 0; i < sizeof pixels; ++i) pixels[i] = uint8_t(i);
  uint8_t* end = static_cast<uint8_t*>(DF_MPKT_MakeLoadImage(buf0(), pixels, 0x1200, 0, 3, 4, 64, 2));
  // 64 by 2 texels of 4 bytes are 512 bytes, or 32 quadwords. Eight quadwords come before them:
  // the tag, the VIF code and six of GIF data. So the tag counts 7 + 32 = 39 and the DIRECT code 6
  // + 32 = 38.
  const uint32_t n = 64 * 2 * 4 / 16;
  ASSERT_EQ(end - buf0(), ptrdiff_t(16 * (8 + n)));
  EXPECT_EQ(words(buf0(), 8), (Words{0x10000000 | (7 + n), 0, 0, 0, 0, 0, 0, 0x51000000 | (6 + n)}));
  EXPECT_EQ(std::memcmp(buf0() + 16 * 8, pixels, sizeof pixels), 0);
  // The chain must be closed before it is kicked, or the walk would run on into the 0xEE fill.
  DF_MPKT_MakeEnd(end);
  DF_MPKT_KickImmediate(gaddr(buf0()));
  const auto up = records_of(RQ_REC_UPLOAD);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(std::vector<uint64_t>(fld(up[0]), fld(up[0]) + 7), (std::vector<uint64_t>{0x1200, 1, 0, 3, 4, 64, 2}));
  EXPECT_EQ(upload_bytes(up[0]), std::string(reinterpret_cast<char*>(pixels), sizeof pixels));
}

// Each TM2 image goes up whole: strips of at most one transfer's texels, each at its own base.
TEST_F(MenuPackets, Tm2ImagesArriveWholeInStripsThenTheirClut) {
  // One expected upload: its base in 256-byte blocks and its number of rows. A 128 by 128 strip of
  // 4-byte texels fills 65536 bytes, so the next strip starts 256 blocks on; 64 by 256 texels of 2
  // bytes fill 32768, or 128 blocks.
  struct Strip {
    uint64_t dbp, rows;
  };
  struct Case {
    const char* name;
    MenuTm2 image;
    std::vector<Strip> strips;
    uint64_t clut_w, clut_h;  // 0: no CLUT
  };
  // In the split cases each strip holds 16384 texels: 128 * 128 or 64 * 256. The CLUT shape
  // follows the CSM setting: 256 entries go up as 16 by 16 in one mode and as 256 by 1 in the
  // other.
  const std::vector<Case> cases = {
      {"PSMT8 128x128, one transfer", {0x13, 7, 7, 0x100, 2, 0x3000, 0, 0}, {{0x100, 128}}, 16, 16},
      {"PSMT8 with CSM1", {0x13, 5, 5, 0x100, 1, 0x3000, 0, 1}, {{0x100, 32}}, 256, 1},
      {"PSMT4 16 entries", {0x14, 5, 5, 0x100, 1, 0x3000, 0, 0}, {{0x100, 32}}, 8, 2},
      {"PSMCT32 128x256, two transfers", {0x00, 7, 8, 0x200, 2}, {{0x200, 128}, {0x200 + 256, 128}}, 0, 0},
      {"PSMCT16 64x512, two transfers", {0x02, 6, 9, 0x200, 1}, {{0x200, 256}, {0x200 + 128, 256}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Records accumulate in the queue, so each case needs a new one for its upload count to mean
    // anything.
    rq_fresh();
    const std::string tm2 = menu_tm2(c.image);
    LowCopy img(tm2);
    uint8_t* end = static_cast<uint8_t*>(DF_MPKT_MakeTM2LoadImage(buf0(), img.data()));
    ASSERT_NE(end, buf0());
    DF_MPKT_MakeEnd(end);
    DF_MPKT_KickImmediate(gaddr(buf0()));
    const auto up = records_of(RQ_REC_UPLOAD);
    ASSERT_EQ(up.size(), c.strips.size() + (c.clut_w ? 1 : 0));
    const uint64_t width = 1ull << c.image.tw;
    // The pixels start after 32 bytes of headers. The offset then moves on by each strip's bytes,
    // so it shows that the strips follow one another without gap or overlap, and it ends where the
    // CLUT begins.
    uint64_t at = 32;
    for (size_t i = 0; i < c.strips.size(); ++i) {
      const uint64_t* f = fld(up[i]);
      EXPECT_EQ(f[0], c.strips[i].dbp) << i;
      EXPECT_EQ(f[2], c.image.psm) << i;
      EXPECT_EQ(f[5], width) << i;
      EXPECT_EQ(f[6], c.strips[i].rows) << i;
      // A height exponent of 0 means one row, so this is the byte size of a row times the strip's
      // rows.
      const uint64_t n = menufix::menu_tm2_pixel_bytes(c.image.psm, c.image.tw, 0) * c.strips[i].rows;
      EXPECT_EQ(upload_bytes(up[i]), tm2.substr(at, n)) << i;
      at += n;
    }
    EXPECT_EQ(at, 32 + menufix::menu_tm2_pixel_bytes(c.image.psm, c.image.tw, c.image.th));
    // The CLUT must be the last upload, and its bytes are everything in the file after the pixels.
    if (c.clut_w) {
      const uint64_t* f = fld(up.back());
      EXPECT_EQ(f[0], c.image.cbp);
      EXPECT_EQ(f[2], c.image.cpsm);
      EXPECT_EQ(f[5], c.clut_w);
      EXPECT_EQ(f[6], c.clut_h);
      EXPECT_EQ(upload_bytes(up.back()), tm2.substr(at));
    }
  }
}

TEST_F(MenuPackets, DamagedTm2ImageIsNotSent) {
  MenuTm2 s{0x13, 4, 4};
  // A 16 by 16 image at one byte per texel needs 256 bytes, but the header declares 16. The
  // builder must return its input pointer, leave the buffer alone and log a single line.
  s.data_size = 16;  // fewer bytes than its pixels
  LowCopy img(menu_tm2(s));
  LogCapture log;
  EXPECT_EQ(DF_MPKT_MakeTM2LoadImage(buf0(), img.data()), buf0());
  EXPECT_EQ(buf0()[0], 0xEE);
  EXPECT_EQ(log.starting("mpkt: ").size(), 1u);
}

TEST_F(MenuPackets, KickSendsTheFirstPassFromTheBufferStartThenSwitches) {
  const uint32_t kicks = yrbo_rq()->frame_kicks;
  // With the cursor still at the buffer's start there is no frame: nothing is sent and the buffers
  // do not switch. The immediate kick likewise ignores address 0.
  DF_MPKT_Kick();  // nothing written this frame
  DF_MPKT_KickImmediate(0);
  EXPECT_EQ(yrbo_rq()->frame_kicks, kicks);
  EXPECT_EQ(MPktBuffID, 0);
  EXPECT_EQ(MPktCurrentp.get(), MPktBuff[0].get());

  // Bit 14 is the lowest bit of the TEX0 buffer width field, so this is a texture at base 0 with a
  // buffer width of 1.
  const stMenuTexHead head{uint64_t(1) << 14, 0};
  const stMenuRect rect{0, 0, 16, 16};
  const stMenuUV uv{0, 0, 16, 16};
  void* p = DF_MPKT_MakeTexSprite(MPktCurrentp, &head, &rect, &uv, 0x80808080, 0);
  p = DF_MPKT_MakeEnd(p);
  // The second pass after the end tag never reaches the frame kick.
  void* second = p;
  p = DF_MPKT_MakeTexSprite(p, &head, &rect, &uv, 0x80808080, 0);
  // The frame kick takes its start from the buffer and uses the cursor to see that something was
  // written, so the cursor has to be moved past the packets by hand.
  MPktCurrentp = DF_MPKT_MakeEnd(p);
  (void)second;
  DF_MPKT_Kick();
  EXPECT_EQ(yrbo_rq()->frame_kicks, kicks + 1);
  EXPECT_EQ(rq_record_totals().verts, 2u);  // one sprite
  EXPECT_EQ(MPktBuffID, 1);
  EXPECT_EQ(MPktCurrentp.get(), MPktBuff[1].get());
  // Switching buffers leaves the old contents in place, so the second pass can still be sent by
  // its own address. It adds two vertices to the first two.
  DF_MPKT_KickImmediate(gaddr(second));
  EXPECT_EQ(rq_record_totals().verts, 4u);
}

TEST_F(MenuPackets, OverflowingFrameIsKickedWithItsClosingTagAndOneLine) {
  const stMenuTexHead head{uint64_t(1) << 14, 0};
  const stMenuRect rect{0, 0, 16, 16};
  const stMenuUV uv{0, 0, 16, 16};
  uint8_t* p = static_cast<uint8_t*>(DF_MPKT_MakeTexSprite(buf0(), &head, &rect, &uv, 0x80808080, 0));
  // VIF no-ops up to two quadwords before the area's end.
  uint8_t* const end = buf0() + MPKT_AREA_BYTES;
  // The filler covers everything from p to 32 bytes before the end, less one quadword for its own
  // tag. The count goes into the low 16 bits of that tag, so it has to fit there.
  const uint32_t fill = uint32_t((end - 32 - p) / 16 - 1);
  const uint32_t tag[4] = {0x10000000 | fill, 0, 0, 0};
  std::memcpy(p, tag, 16);
  std::memset(p + 16, 0, 16ull * fill);
  p += 16 + 16ull * fill;
  ASSERT_EQ(end - p, 32);
  LogCapture log;
  // Two quadwords are left and the last is held back for the closing tag. The register packet
  // needs four. The VIF code packet needs two and would fill the space exactly, yet is refused as
  // well; only the single quadword of a call goes in.
  EXPECT_EQ(DF_MPKT_MakeGSRegister(p, 0x42, 0x44), p);  // does not fit: the last quadword is kept
  EXPECT_EQ(DF_MPKT_MakeTexSprite(p, &head, &rect, &uv, 0x80808080, 0), p);
  void* q = DF_MPKT_MakeVIFCode(p, 0, 0, 0, 0);
  EXPECT_EQ(q, p);
  q = DF_MPKT_MakeCall(p, 0x1000);  // one quadword still fits before the reserve
  ASSERT_EQ(q, p + 16);
  // The call would send the chain walk to 0x1000 when the frame is kicked, so an empty cnt tag
  // replaces it and the walk simply goes on to the closing tag.
  std::memset(p, 0, 16);  // not a call after all: a cnt tag of nothing
  const uint32_t cnt0[4] = {0x10000000, 0, 0, 0};
  std::memcpy(p, cnt0, 16);
  // Only the closing tag may use the reserved quadword, so even a full area can still be
  // terminated. Once the cursor is at the very end, the same call writes nothing.
  MPktCurrentp = DF_MPKT_MakeEnd(q);  // the closing tag takes the last quadword
  EXPECT_EQ(MPktCurrentp.get(), end);
  EXPECT_EQ(DF_MPKT_MakeEnd(end), end);  // and nothing passes the end
  for (int i = 0; i < 64; ++i) EXPECT_EQ(end[i], 0xEE) << i;
  // Refusals are silent while the frame is built. The kick reports them in one line however many
  // there were, and still draws the sprite that did fit. The next frame adds no line.
  EXPECT_TRUE(log.starting("mpkt: ").empty());
  DF_MPKT_Kick();
  EXPECT_EQ(log.starting("mpkt: ").size(), 1u);
  EXPECT_EQ(records_of(RQ_REC_DRAW).size(), 1u);
  // The next frame starts clean.
  MPktCurrentp = DF_MPKT_MakeEnd(DF_MPKT_MakeTexSprite(MPktCurrentp, &head, &rect, &uv, 0x80808080, 0));
  DF_MPKT_Kick();
  EXPECT_EQ(log.starting("mpkt: ").size(), 1u);
}

// The temporary area starts where buffer 1 ends: packets built there (the menu mechs' shadows)
// fit whichever buffer the frame fills, and the frame's cursor at buffer 1's end is still full.
TEST_F(MenuPackets, TemporaryAreaStartIsNotTheEndOfBufferOne) {
  const float m[4][4] = {};
  LogCapture log;
  // A matrix is four quadwords, and with the tag and the VIF code the unpack takes 6 * 16 = 96
  // bytes. It must fit in the temporary area whichever frame buffer is active.
  for (int id : {0, 1}) {
    MPktBuffID = id;
    MPktCurrentp = MPktBuff[id];
    uint8_t* t = static_cast<uint8_t*>(MPktTmpTopp.get());
    EXPECT_EQ(DF_MPKT_MakeUnpack(t, 0, 4, m), t + 96) << id;
  }
  MPktBuffID = 1;
  // The same address and buffer ID as in the loop's second round, but now the frame cursor itself
  // stands there. That makes the address mean a full buffer 1, so the unpack is refused.
  MPktCurrentp = MPktTmpTopp;  // buffer 1 filled to its end
  EXPECT_EQ(DF_MPKT_MakeUnpack(MPktCurrentp.get(), 0, 4, m), MPktCurrentp.get());
  // Back at the buffer's start there is no frame to send, so the kick must log nothing even after
  // the refusal above.
  MPktCurrentp = MPktBuff[1];
  DF_MPKT_Kick();
  EXPECT_TRUE(log.starting("mpkt: ").empty());
}

// ---- immediate GIF buffers ----

class MenuGifBuffers : public ::testing::Test {
 protected:
  // Room for the two alternating buffers and 64 bytes that should stay untouched. The initialiser
  // returns a pointer only one buffer length on, but a kick moves to the buffer that begins there,
  // so the storage must hold both.
  alignas(16) static inline uint8_t plain[2 * MDRAW_BUFF_BYTES + 64];
  void SetUp() override {
    rq_fresh();
    DF_MDRAW_Reset();
    std::memset(plain, 0xEE, sizeof plain);
    EXPECT_EQ(DF_MDRAW_InitBuffNoSPR(plain), plain + MDRAW_BUFF_BYTES);
  }
  void TearDown() override { DF_MDRAW_Reset(); }
};

TEST_F(MenuGifBuffers, ShortPacketsAreNeitherSentNorSwitched) {
  EXPECT_EQ(DF_MDRAW_GetSPRBuff(), plain);
  const uint32_t kicks = yrbo_rq()->frame_kicks;
  // Fifteen bytes are less than one quadword, so there is nothing to send, and the current buffer
  // stays the same so that building can go on in it.
  DF_MDRAW_GIFKickSPR(plain + 15);
  EXPECT_EQ(yrbo_rq()->frame_kicks, kicks);
  EXPECT_EQ(DF_MDRAW_GetSPRBuff(), plain);
  // A packet past the buffer's end is refused too.
  LogCapture log;
  DF_MDRAW_GIFKickSPR(plain + MDRAW_BUFF_BYTES + 16);
  EXPECT_EQ(yrbo_rq()->frame_kicks, kicks);
  EXPECT_EQ(log.starting("mdraw: ").size(), 1u);
}

TEST_F(MenuGifBuffers, KickRegSendsOneAdWriteAndAlternates) {
  const uint32_t kicks = yrbo_rq()->frame_kicks;
  DF_MDRAW_KickReg(0x42, 0, 0x44, 0);
  // The packet is a GIF tag and one quadword with the value first and the register address after
  // it, the reverse of the argument order. It takes 32 bytes, so byte 32 still holds the fill.
  EXPECT_EQ(words(plain, 8), (Words{0x8001, 0x10000000, 0xE, 0, 0x44, 0, 0x42, 0}));
  EXPECT_EQ(plain[32], 0xEE);
  EXPECT_EQ(yrbo_rq()->frame_kicks, kicks + 1);
  EXPECT_EQ(DF_MDRAW_GetSPRBuff(), plain + MDRAW_BUFF_BYTES);
  DF_MDRAW_KickReg(0x47, 0, 0x3000F, 0);  // TEST_1 in the other buffer
  EXPECT_EQ(words(plain + MDRAW_BUFF_BYTES, 8), (Words{0x8001, 0x10000000, 0xE, 0, 0x3000F, 0, 0x47, 0}));
  EXPECT_EQ(DF_MDRAW_GetSPRBuff(), plain);
  // The scratchpad set keeps its own index.
  EXPECT_EQ(DF_MDRAW_ChangeUseSPR(1), 1);
  EXPECT_EQ(DF_MDRAW_GetSPRBuff(), g_ps2_spr);
  // One kick leaves the scratchpad set on its second buffer, while the two kicks before brought
  // the plain set back to its first. Returning to the plain set must find the first buffer, which
  // a shared index would not give.
  DF_MDRAW_KickReg(0x08, 0, 0, 0);
  EXPECT_EQ(DF_MDRAW_GetSPRBuff(), g_ps2_spr + MDRAW_BUFF_BYTES);
  DF_MDRAW_ChangeUseSPR(0);
  EXPECT_EQ(DF_MDRAW_GetSPRBuff(), plain);
}

TEST_F(MenuGifBuffers, SpritePacketReachesTheQueue) {
  uint64_t* q = static_cast<uint64_t*>(DF_MDRAW_GetSPRBuff());
  // In this packed form each 64-bit half carries two colour components, one in the low byte of
  // each 32-bit word. The same value therefore serves for red and green and for blue and alpha.
  const uint64_t rgba = 0x80 | 0x80ull << 32;
  // One flat sprite: PRE, PRIM 6, RGBAQ XYZ2 RGBAQ XYZ2.
  const uint64_t packet[] = {0x8001 | 1ull << 46 | 6ull << 47 | 4ull << 60, 0x5151, rgba, rgba,
                             0x7200ull << 32 | 0x6C00, 0, rgba, rgba, 0x7300ull << 32 | 0x6D00, 0};
  std::memcpy(q, packet, sizeof packet);
  // The pointer counts 64-bit words, so q + 10 is 80 bytes: the tag and four register quadwords.
  DF_MDRAW_GIFKickSPR(q + 10);
  EXPECT_EQ(records_of(RQ_REC_DRAW).size(), 1u);
}

TEST_F(MenuGifBuffers, OverflowTestAndLinearOffsets) {
  // The size is in quadwords, and a buffer counts as over once used plus wanted reaches 384. So
  // 368 + 16 is over, while 367 + 16 = 383 still fits.
  EXPECT_EQ(DF_MDRAW_IsSPRBuffOver(plain, 383), 0);
  EXPECT_EQ(DF_MDRAW_IsSPRBuffOver(plain, 384), 1);
  EXPECT_EQ(DF_MDRAW_IsSPRBuffOver(plain + 16 * 368, 16), 1);
  EXPECT_EQ(DF_MDRAW_IsSPRBuffOver(plain + 16 * 367, 16), 0);

  struct Case {
    int flag, odev;
    int lx, rx, ty, by, lu, tv, ru, bv;
  };
  // With linear offset on, x moves by -8 and y by -3, and parity 1 adds this step: 100 - 3 + 2 =
  // 99. With it off, positions stay and the left U and top V move by +8 instead.
  g_mdofs[MDOFS_STEP] = 2;  // so that the field parity shows
  for (const Case c : {Case{0, 1, 100, 100, 100, 100, 108, 108, 100, 100},
                       Case{1, 0, 92, 92, 97, 97, 100, 100, 100, 100},
                       Case{1, 1, 92, 92, 99, 99, 100, 100, 100, 100}}) {
    SCOPED_TRACE(c.flag * 10 + c.odev);
    // Passing 5 checks that a nonzero argument is reduced to 1 in the returned flag.
    EXPECT_EQ(MDraw_SetLinearOffset(c.flag * 5), c.flag);
    g_odevCur = c.odev;
    EXPECT_EQ(MDraw_GetOffsetLeftX(100), c.lx);
    EXPECT_EQ(MDraw_GetOffsetRightX(100), c.rx);
    EXPECT_EQ(MDraw_GetOffsetTopY(100), c.ty);
    EXPECT_EQ(MDraw_GetOffsetBottomY(100), c.by);
    EXPECT_EQ(MDraw_GetOffsetLeftU(100), c.lu);
    EXPECT_EQ(MDraw_GetOffsetTopV(100), c.tv);
    EXPECT_EQ(MDraw_GetOffsetRightU(100), c.ru);
    EXPECT_EQ(MDraw_GetOffsetBottomV(100), c.bv);
  }
  g_odevCur = 1;
}

}  // namespace
