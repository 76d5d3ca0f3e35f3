// The maker's timeline presentation player: text objects shown in their time windows, moved and
// coloured along eased key tracks, typed out with a typing sound, drawn through the font library
// with an optional soft blur. Used for the opening text and the ending staff roll.
//
// Timelines come from the disc: the player is given the file's size, and no header field,
// object, track, text, font or page texture outside it is ever read or drawn.
#pragma once
#include <cstddef>
#include <cstdint>

// Header fields (little-endian, offsets from the file start).
enum : uint32_t {
  TQMMO_HDR_SIZE = 8,      // u32, must be 48 apart from the mode byte inside it
  TQMMO_HDR_MODE = 10,     // u8: frame-rate mode
  TQMMO_HDR_COUNT0 = 16,   // u16 x 3, must not be 0
  TQMMO_HDR_OBJECTS = 22,  // u16, must not be 0
  TQMMO_HDR_TEXT = 32,     // u32 offsets
  TQMMO_HDR_POS = 36,
  TQMMO_HDR_COLOUR = 40,
  TQMMO_HDR_OBJTAB = 44,
  TQMMO_HDR_FONTS = 48,
  TQMMO_HEADER_BYTES = 52,  // every field above lies inside
};

// One object of the object table (48 bytes).
struct TqmmoObject {
  uint32_t start;     // ms
  uint32_t duration;  // ms
  uint32_t text;      // offset within the text block
  uint32_t pos;       // offset of the position track within its block
  uint32_t colour;    // offset of the colour track within its block
  uint32_t sprite;
  uint32_t period;  // typing: ms per character, 0 = whole text at once
  uint32_t reserved;
  float x, y;
  uint8_t align;  // 0 centred on x
  uint8_t pad0;
  uint8_t font;  // 0-2
  uint8_t pad1;
  uint32_t typing_start;  // ms after the object's start
};
static_assert(sizeof(TqmmoObject) == 48);

// Track keys: a u32 count at +8, keys from +16.
struct TqmmoPosKey {
  uint32_t time;
  float x, y, scale;
  uint8_t easing;
  uint8_t pad[3];
};
static_assert(sizeof(TqmmoPosKey) == 20);
struct TqmmoColourKey {
  uint32_t time;
  uint8_t r, g, b, a;
  uint8_t easing;
  uint8_t pad[3];
};
static_assert(sizeof(TqmmoColourKey) == 12);
enum : uint32_t { TQMMO_TRACK_COUNT = 8, TQMMO_TRACK_KEYS = 16 };

// The typing sound request handed to the sound callback.
struct TqmmoSound {
  int32_t sound;
  int32_t param;
};
using TqmmoSoundFn = void(const TqmmoSound* req);

enum : int32_t { TQMMO_TYPE_SOUND = 1002, TQMMO_TYPE_PARAM = 127 };
// Packet buffer the player carves from its work memory: fontlib_00100d90(256, 0).
enum : uint32_t { TQMMO_PACKET_BYTES = 73808 };

// The font library entry points the player calls, in one table so that a test can watch them.
struct TqmmoFontLib {
  int (*init)(void* ctx, const void* font, uint32_t font_size, int n);  // fontlib_001007f0
  int (*tags)(int bits);                                                 // fontlib_00103670
  void (*colour)(uint32_t rgba);                                         // fontlib_00102b30
  int (*flag)(int type, int on);                                         // fontlib_00100c10
  int (*plan)(int characters, int with_glyph);                           // fontlib_00100d90
  void (*buffer)(void* buffer, uint32_t size);                           // fontlib_00100d30
  int (*begin)();                                                        // fontlib_001009c0
  void (*end)();                                                         // fontlib_00100880
  int (*font)(const void* font, uint32_t font_size);                     // fontlib_00100650
  int (*readers)();                                                      // fontlib_00102cd0
  void (*page)(int slot, const void* page);                              // fontlib_00100630
  void* (*select)(void* ctx);                                            // fontlib_00100780
  void (*layout)(int mode);                                              // fontlib_00102b60
  void (*ruby_layout)(int mode);                                         // fontlib_00103640
  void (*scale)(float x, float y);                                       // fontlib_00102bc0
  int (*measure)(float* w, float* h, float* widths, int cap, const void* text, uint32_t stop,
                 uint32_t stop2, const float* box);                      // fontlib_001034d0
  void (*pen)(int flags, float x, float y);                              // fontlib_00102c60
  int (*format)(void* out, size_t out_size, const void* format, uint64_t* slots,
                int nslots);                                             // fontlib_001025e0
  int (*draw)(int mode, const void* text);                               // fontlib_001032a0
};
extern TqmmoFontLib tqmmo_fontlib;

int tqmmo_SetWorkMemory(void* address, uint32_t size);
void tqmmo_SetSoundPlayCallback(TqmmoSoundFn* fn);
int tqmmo_Initialize(const void* timeline, uint32_t size);
void tqmmo_SetBlurNum(int n);
int tqmmo_Exec();

// Eased fraction of the key easings 1-4 (others: f itself).
float tqmmo_Ease(int easing, float f);

// Back to the state at load, the font context included (tests).
void tqmmo_Reset();

// The library's sprite routine, which this program does not carry.
extern "C" [[noreturn]] void tqmmo_DrawSprite();
