#include "src/stage/stage.h"

StModel* Map;
