// Boot executable and overlay files of the synthetic disc: the bytes the synthetic data-table
// rows expect, so that a boot fills every table from them.
#include <cstdint>
#include <cstring>

#include "runtime/boot/elfdata.h"
#include "tests/support/synthetic_tables.h"
#include "tests/synthetic/synthetic_release.h"

const std::string& synthetic_boot_file() {
  static const std::string bytes = synthetic_tables_boot(sp_elfdata, sp_elfdata_count);
  return bytes;
}

const std::string& synthetic_overlay_file(int i) {
  static const std::string menu = synthetic_tables_file(sp_elfdata, sp_elfdata_count, "\\OLMENU.BIN;1");
  static const std::string sortie = synthetic_tables_file(sp_elfdata, sp_elfdata_count, "\\OLSORTIE.BIN;1");
  return i == 0 ? menu : sortie;
}

const std::string& synthetic_overlay_bad_table() {
  static const std::string bytes = [] {
    std::string f = synthetic_overlay_file(0);
    for (int i = 0; i < sp_elfdata_count; ++i)
      if (sp_elfdata[i].file && !std::strcmp(sp_elfdata[i].file, "\\OLMENU.BIN;1") && sp_elfdata[i].length) {
        f[sp_elfdata[i].src] = static_cast<char>(f[sp_elfdata[i].src] ^ 0xFF);
        break;
      }
    return f;
  }();
  return bytes;
}
