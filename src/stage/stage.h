// The stage's model arrays, allocated when a stage loads (null while none is loaded).
#pragma once
#include "src/gfx/model.h"

// Map pieces. The first one's light record holds the default light pair of characters.
extern StModel* Map;
