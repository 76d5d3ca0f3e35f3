// Menu objects: the pool of the menu framework.
#pragma once
#include "runtime/plat/gptr.h"

struct stMobj;

// First slot of the object pool and one past its last; null until the pool is set up.
extern gptr<stMobj> MenuObjTopp;
extern gptr<stMobj> MenuObjEndp;
