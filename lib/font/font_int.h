// Pieces the font library's files share.
#pragma once
#include <cstdint>

#include "lib/font/font.h"

namespace fontlib {

// The glyph of a code, or of the default character when the code has none (outside the ranges,
// or a record or page outside the block and its slots), copied out of the font block; false when
// neither has one.
bool glyph_or_default(uint32_t code, FontGlyph* g);
// Bytes of one code unit of the current font's text: 1 for byte text, 2 for 16-bit text.
int unit_bytes();
// The current readers (byte text when no state is selected).
uint32_t next(const uint8_t** cursor);
uint32_t peek(const uint8_t* cursor);
// The form whose scales and spacing apply now: the ruby form inside ruby text.
StdForm* form_in_use();

}  // namespace fontlib
