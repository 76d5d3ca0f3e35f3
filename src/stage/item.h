// The item models of the stage (dropped items).
#pragma once
#include "src/gfx/model.h"

constexpr int ITEM_MODELS = 16;
extern StModel Itm[ITEM_MODELS];
