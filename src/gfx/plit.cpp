/*
 * Defines the point-light pool and live count, both zero at start.
 */
#include "src/gfx/plit.h"

StPointLight PLight[PLIGHT_SLOTS];
int PLightNum;
