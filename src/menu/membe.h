// The emblem editor: its work record (carved from the menu work memory), the canvas and palette
// model, the drawing tools as plain functions of the record, and the sub-screens the editor's
// function menu and keys start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

struct stMenuRK;

constexpr int EME_SIDE = 128;                    // canvas side in pixels
constexpr int EME_PIXELS = EME_SIDE * EME_SIDE;  // 16,384
constexpr int EME_PALETTE_BYTES = 256 * 4;
constexpr int EME_MOUSE_BYTES = 128;
// The flood fill's stack bound: two (x, y) byte pairs per canvas pixel.
constexpr int EME_FILL_STACK_PAIRS = 2 * EME_PIXELS;
constexpr int EME_MAIN_ENTRIES = 12;
constexpr int EME_SCROLL_ARROWS = 8;
constexpr int EME_MAX_OPTIONS = 6;

// Drawing targets of the shape operations.
enum : int { EME_TARGET_CANVAS = 0, EME_TARGET_PREVIEW = 1, EME_TARGET_PALETTE_MARKS = 2, EME_TARGET_AREA_MARKS = 3 };

// Main-menu entries (row x 4 + column).
enum : int {
  EME_ENTRY_COLOUR = 0,
  EME_ENTRY_PEN = 1,
  EME_ENTRY_ERASER = 2,
  EME_ENTRY_LINE = 3,
  EME_ENTRY_SHAPE = 4,
  EME_ENTRY_COPY = 5,
  EME_ENTRY_PAINT = 6,
  EME_ENTRY_TEXT = 7,
  EME_ENTRY_ROTATE = 8,
  EME_ENTRY_MIRROR = 9,
  EME_ENTRY_SHIFT = 10,
  EME_ENTRY_CLEAR = 11,
};

// The mouse record, 128 bytes just before the work record. Bytes 0-63 are what the USB services
// fill; from byte 64 the editor's own copy of the frame's mouse.
struct EmbMouse {
  int32_t deviceState;  // negative: no device
  uint8_t usb4[6];
  int8_t reportCount;
  uint8_t reportButtons;
  int16_t reportX;
  uint8_t usb14[2];
  int16_t reportY;
  uint8_t usb18[2];
  int16_t reportWheel;
  uint8_t usb22[64 - 22];
  uint32_t buttons;  // bit 0 left, bit 1 right, bit 2 middle
  int16_t dx, dy, wheel;
  int8_t probe;   // device-probe index
  int8_t device;  // device number, -1 none
  uint8_t holdLeft, holdRight, holdMiddle;  // 0 up, else frames held up to 255
  uint8_t valid;                            // a report was read this frame
  uint8_t pad80[EME_MOUSE_BYTES - 80];
};
static_assert(sizeof(EmbMouse) == EME_MOUSE_BYTES);
static_assert(offsetof(EmbMouse, reportCount) == 10 && offsetof(EmbMouse, reportX) == 12);
static_assert(offsetof(EmbMouse, reportY) == 16 && offsetof(EmbMouse, reportWheel) == 20);
static_assert(offsetof(EmbMouse, buttons) == 64 && offsetof(EmbMouse, valid) == 79);

// The editor's work record. Everything is zeroed at creation.
struct EmbEditWork {
  uint8_t canvas[EME_PIXELS];       // palette index per pixel, row-major
  uint8_t undoCanvas[EME_PIXELS];   // the canvas before the last change
  uint8_t scratch[EME_PIXELS];      // the clipboard (packed) and working space of the transforms
  uint8_t toolPreview[EME_PIXELS];  // 1 on the outline of what is being placed
  uint8_t areaMarks[EME_PIXELS];    // 2 on the frame of the cursor cell
  uint8_t naviImage[64 * 64];       // the navigator map
  uint8_t paletteMarks[64 * 64];    // 2 on the chosen cell's frame, 1 on a gradation run
  uint8_t paletteImage[32 * 32];    // palette index i as a 2 x 2 block
  uint8_t frameImage[32 * 32];
  uint8_t palette[256][4];      // R, G, B, A in the stored (CSM1) entry order
  uint8_t undoPalette[256][4];  // the palette before the last palette change
  uint8_t overlayClut[256][4];  // colours of the display layers

  // Screen objects of the editor and its function sub-menu.
  gptr<stMobj> menuPlate[EME_MAIN_ENTRIES];
  gptr<stMobj> menuShadow[EME_MAIN_ENTRIES];
  gptr<stMobj> menuIcon[EME_MAIN_ENTRIES];
  gptr<stMobj> menuLight;
  gptr<stMobj> arrowPlate[EME_SCROLL_ARROWS];
  gptr<stMobj> arrowIcon[EME_SCROLL_ARROWS];
  gptr<stMobj> arrowLight[EME_SCROLL_ARROWS];
  gptr<stMobj> canvasView;
  gptr<stMobj> canvasGrid;
  gptr<stMobj> previewLayer;  // the tool preview over the view
  gptr<stMobj> marksLayer;    // the cursor-cell frame over the view
  gptr<stMobj> paletteWindow;
  gptr<stMobj> paletteTitle;
  gptr<stMobj> paletteGrid;
  gptr<stMobj> paletteMarkLayer;
  gptr<stMobj> previewWindow;
  gptr<stMobj> previewTitle;
  gptr<stMobj> previewImage;
  gptr<stMobj> navigator;
  gptr<stMobj> swatch;
  gptr<stMobj> statusX, statusY, statusZoom, statusGrid;
  gptr<stMobj> panel[9];  // the palette panel group a sliding sub-menu moves
  gptr<stMobj> optPlate[EME_MAX_OPTIONS];
  gptr<stMobj> optShadow[EME_MAX_OPTIONS];
  gptr<stMobj> optIcon[EME_MAX_OPTIONS];
  gptr<stMobj> optLight;
  gptr<stMobj> funcMenu;  // the function sub-menu while it runs
  gptr<stMobj> spare[8];

  int32_t frameCount;
  int16_t anchorX, anchorY;  // first point of a two-point tool (gradation: a palette cell)
  int16_t areaX, areaY;      // clipboard size; mirror area's left and top; glyph size
  int16_t areaW, areaH;      // mirror area's size
  int16_t posX[4];           // [0] canvas cursor, [1] main menu, [2] palette, [3] pointer
  int16_t posY[4];
  int16_t cursorOffX, cursorOffY;
  int16_t viewX, viewY;
  uint8_t anchorShown;
  uint8_t gradShown;
  uint8_t pointerOut;  // bits 0-3: left of, right of, above, below the view
  uint8_t scrollDir;   // bits 0-3: left, right, up, down
  uint8_t paletteActive;
  uint8_t skipCellZero;
  uint8_t pickAllowed;
  uint8_t paletteAllowed;
  uint8_t undoIsPalette;  // 0 undoCanvas holds the undo step, 1 undoPalette does
  uint8_t openPalette;    // 1 asked for by the mouse, 2 open
  uint8_t zoom;           // 2, 4, 8, 16
  uint8_t lastZoom;
  uint8_t gridStep;  // 1, 2, 4, 8
  int8_t option;
  int8_t optionCol, optionRow;
  uint8_t toolPhase;
  uint8_t mouseMiddle, mouseLeft, mouseRight;
  int8_t mouseAccX, mouseAccY;
  uint8_t mouseWheel;
  uint8_t pad[2];
};
static_assert(offsetof(EmbEditWork, canvas) == 0 && offsetof(EmbEditWork, palette) == 5 * EME_PIXELS + 2 * 4096 + 2 * 1024);
static_assert(offsetof(EmbEditWork, frameCount) % 4 == 0);
static_assert(sizeof(EmbEditWork) % 16 == 0);

// ---- the palette and the canvas ----

// The stored slot of colour index i: bits 3 and 4 exchanged (CSM1 order).
constexpr int EME_Csm1(int index) { return (index & ~0x18) | ((index & 0x08) << 1) | ((index & 0x10) >> 1); }
// The current colour: the palette cursor's cell.
int EME_CurrentColour(const EmbEditWork* work);
// Palette entry of colour index i (through the exchange).
uint8_t* EME_PaletteEntry(EmbEditWork* work, int index);

// The undo copies: canvas to undoCanvas (undoIsPalette := 0), palette to undoPalette (:= 1).
void __EME_UndoCopy(EmbEditWork* work);
void __EME_PaletteUndoCopy(EmbEditWork* work);
// Undo: the canvas (or palette) and its undo copy trade contents, through the free menu work
// memory at MenuWorkp; a second call redoes. Without room past MenuWorkp it swaps in place.
void __EME_UndoSwap(EmbEditWork* work);

// ---- the tools ----

// Runs the main menu's tool at the canvas cursor; pressed is 1 on the frame the button goes down.
void __EME_DoFunction(EmbEditWork* work, int pressed);
void __EME_Func_DrawPoint(int x, int y, int size, EmbEditWork* work, int target);
void __EME_Func_Eraser(int x, int y, int size, EmbEditWork* work);
void __EME_Func_DrawLine(int x, int y, int size, EmbEditWork* work, int target);
void __EME_Func_DrawBox(int x, int y, int fill, EmbEditWork* work, int target);
void __EME_Func_DrawCircle(int x, int y, int fill, EmbEditWork* work, int target);
// Flood fill; its stack lies in the free menu work memory at MenuWorkp.
void __EME_Func_Paint(int x, int y, EmbEditWork* work);
void __EME_Func_CAP(int x, int y, EmbEditWork* work);
void __EME_Func_Gradate(int column, int row, EmbEditWork* work);
void __EME_Func_Mirror(int x, int y, EmbEditWork* work, int vertical);
// canvas is the canvas of a work record (its scratch is the working space); turn 0 a quarter
// turn clockwise, 1 three quarters, 2 half; above 2 nothing.
void __EME_Func_Rotate(uint8_t* canvas, int turn);
// One pixel with wrap-around: 0 right, 1 left, 2 down, 3 up; lineBuffer holds 128 bytes.
void __EME_Func_Shift(uint8_t* canvas, uint8_t* lineBuffer, int direction);
// The palette cursor takes the colour of canvas pixel pixelIndex (y x 128 + x).
void __EME_ChangeColor2Idx(int pixelIndex, EmbEditWork* work);

// ---- the sub-screens (children of the editor or its function sub-menu; they end in state 5) ----
stMobj* __SetNewPaletteSystem(stMobj* parent, EmbEditWork* work);
stMobj* __SetNewRGBSystemPrev(stMobj* parent, EmbEditWork* work);
stMobj* __SetNewRGBSystem(stMobj* parent, EmbEditWork* work);
stMobj* __SetNewGradSystem(stMobj* parent, EmbEditWork* work);
stMobj* __SetNewTextSystem(stMobj* parent, EmbEditWork* work);
stMobj* __SetNewRotSystem(stMobj* parent, EmbEditWork* work);
stMobj* __SetNewClearSystem(stMobj* parent, EmbEditWork* work);
stMobj* __SetNewShiftSystem(stMobj* parent, EmbEditWork* work);
stMobj* __SetNewMirrorSystem(stMobj* parent, EmbEditWork* work);
// The text screen's stamp: glyph (column + 8 x row of the chooser) of font 0-5 from its 4-bit
// glyph texture image, at the canvas cursor in the current colour where the glyph's texel is not
// transparent, cut at the canvas edge.
void __EME_StampGlyph(EmbEditWork* work, const void* image, int font, int glyph);

// ---- the editor screen's shared steps ----
// The grid-step and zoom keys.
void mefunc_rate_keys(EmbEditWork* work);
// The end-of-frame cursor and pointer step; flags is pointerOut at the start of the frame.
void mefunc_cursor_sync(EmbEditWork* work, int flags);
