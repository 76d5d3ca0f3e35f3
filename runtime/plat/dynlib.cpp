/*
 * Wraps the dl calls and stops null arguments first: dlopen itself would answer a null name with
 * the main program.
 */
#include "runtime/plat/dynlib.h"

#include <dlfcn.h>

void* plat_dl_open(const char* name) { return name ? dlopen(name, RTLD_NOW | RTLD_LOCAL) : nullptr; }

void* plat_dl_sym(void* lib, const char* name) { return lib ? dlsym(lib, name) : nullptr; }

void plat_dl_close(void* lib) {
  if (lib) dlclose(lib);
}

const char* plat_dl_error() {
  const char* e = dlerror();
  return e ? e : "";
}
