// Run-time library loading by file name.
#pragma once

// Opens a shared library by file name through the normal loader search; nullptr on failure.
void* plat_dl_open(const char* name);
void* plat_dl_sym(void* lib, const char* name);
void plat_dl_close(void* lib);
// Text of the last loader error ("" when none).
const char* plat_dl_error();
