#include "src/stage/item.h"

StModel Itm[ITEM_MODELS];
