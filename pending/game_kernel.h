// Game kernel services whose own modules are not built yet; their stand-ins are in
// game_kernel.cpp and their declarations move to the owner's header when it lands.
#pragma once
#include <cstdint>

#include "src/main/amap.h"
#include "src/main/pause.h"
#include "src/main/viewmode.h"
