// Item table rows of the unit modules: strings take the units' default colour.
#pragma once
#include <cstdint>
#include <iterator>

#include "src/menu/munit.h"

inline const uint32_t munit_string_colour = MUNIT_COLOUR;
// The colour a row of this kind is made with (null: the layout's).
inline const uint32_t* colour(int kind) { return kind == MMNG_STRING ? &munit_string_colour : nullptr; }
