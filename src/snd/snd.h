// Sound runtime services that the game calls.
#pragma once

#include "src/sound/sndse.h"
#include "src/sound/sndsys.h"
// Music and streamed voices.
#include "src/sound/ads.h"
#include "src/sound/bgm.h"
#include "src/sound/multistm.h"
#include "src/sound/vags.h"
