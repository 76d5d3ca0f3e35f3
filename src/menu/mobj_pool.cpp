// The pool's bounds on their own, so that programs reading the pool (the harness fixture) link
// them without the menu code.
#include "src/menu/mobj.h"

gptr<stMobj> MenuObjTopp = nullptr;
gptr<stMobj> MenuObjEndp = nullptr;
