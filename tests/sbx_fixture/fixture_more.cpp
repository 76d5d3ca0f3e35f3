/*
 * Holds a second static s_count, so the bare name is ambiguous.
 */
#include "tests/sbx_fixture/fixture_globals.h"

static int32_t s_count = 9;

const void* fx_more_count_address() { return &s_count; }
