#include "src/menu/mobj.h"

gptr<stMobj> MenuObjTopp = nullptr;
gptr<stMobj> MenuObjEndp = nullptr;
