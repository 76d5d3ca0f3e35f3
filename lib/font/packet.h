// The font library's GS side: the packet state of a font context, its packet buffer, and the
// writers that turn glyph draw records into a DMA chain of GS packets (head, page uploads, page
// selection, one textured quad per glyph) sent to the render queue's GIF channel.
#pragma once
#include <cstdint>

#include "lib/font/font.h"
#include "runtime/plat/gptr.h"

// Flag bits, set and cleared by fontlib_00100c10(bit number, on).
enum : uint8_t {
  FONT_PK_GIF = 0x01,       // path-3 chain closed with END and sent; clear: VIF mode (DIRECTHL, RET)
  FONT_PK_CONTEXT2 = 0x02,  // draw through GS context 2
  FONT_PK_FLUSH = 0x04,     // a full buffer in GIF mode is sent and restarted instead of refused
  FONT_PK_HALF = 0x08,      // half-height coordinates (one field)
  FONT_PK_UPLOAD = 0x10,    // upload a page's texture before selecting it
  FONT_PK_DOUBLE = 0x20,    // double buffering (never completed here)
};

struct Ps2Info {
  gptr<uint8_t> start;
  uint32_t capacity;  // bytes
  gptr<uint8_t> write;
  gptr<uint32_t> last_tag;  // the DMA tag closing patches
  uint16_t packets;         // glyph packets since the last send
  uint16_t glyphs;          // glyph packets since the outermost begin
  uint8_t flags;
  uint8_t page;  // 0xFF: none selected
  uint16_t depth;
  gptr<uint8_t> single;
  uint32_t single_size;
  gptr<uint8_t> dbl_base;
  uint32_t dbl_size;
  uint32_t dbl_half;
  uint32_t reserved[5];
};
static_assert(sizeof(Ps2Info) == FONT_PS2INFO_SIZE);

// Page texture record: the CLUT offset from the image start, the page's TEX0 and TEX1, then the
// image at +32.
enum : uint32_t {
  FONT_PAGE_CLUT_OFS = 4,  // u32
  FONT_PAGE_TEX0 = 16,     // u64
  FONT_PAGE_TEX1 = 24,     // u64
  FONT_PAGE_IMAGE = 32,
};

// Most bytes of image data one upload packet carries.
constexpr uint32_t FONT_UPLOAD_CHUNK = 0x7FFF0;

int fontlib_00100c10(int type, int on);
int fontlib_00100d90(int characters, int with_glyph);
void fontlib_00100d30(void* buffer, uint32_t size);
int fontlib_001009c0();
void fontlib_00100880();
void fontlib_00101d70();
int fontlib_00101f80(uint32_t quadwords);
void fontlib_001020a0();
int fontlib_00101b90(int page);
int fontlib_00101550(const void* page_texture);
int fontlib_00100e20(const void* data, uint32_t dbp, uint32_t dbw, uint32_t psm, uint32_t width,
                     uint32_t height);
int fontlib_00101690(int page, const float screen[4], const uint32_t colours[4],
                     const float tex[4], float shear);

// Bytes per pixel times two of the pixel formats the library uploads; 0 for any other.
uint32_t fontlib_psm_nibbles(uint32_t psm);

// The 16-bit GS coordinate of a screen value: saturated through a signed 32-bit integer
// (2^31 and more give 0xFFFF), then its low 16 bits, so a negative value is defined too.
uint16_t fontlib_gs_coord(float v);
