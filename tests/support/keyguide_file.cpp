/*
 * Writes a key-guide file as a 32-byte header, then the page, group and item tables with 16 bytes
 * per entry, then the text pool. Entries refer to the next table by first index and count, and
 * nothing checks them, so a test can build broken files.
 */
#include "tests/support/keyguide_file.h"

#include <cstring>

namespace kgfix {

namespace {
void put32(std::string& s, int64_t v) {
  const uint32_t w = uint32_t(v);
  s.append(reinterpret_cast<const char*>(&w), 4);
}
}  // namespace

std::string keyguide_file(const File& f) {
  std::string s;
  put32(s, 0);
  put32(s, f.relocated);
  // An override changes only the count in the header; the table keeps its real entries.
  put32(s, f.pageCount >= 0 ? f.pageCount : int64_t(f.pages.size()));
  put32(s, 0);
  put32(s, f.groupCount >= 0 ? f.groupCount : int64_t(f.groups.size()));
  put32(s, 0);
  put32(s, f.itemCount >= 0 ? f.itemCount : int64_t(f.items.size()));
  put32(s, 0);
  for (const Page& p : f.pages) {
    put32(s, 0);
    put32(s, p.groupCount);
    put32(s, p.firstGroup);
    put32(s, 0);
  }
  for (const Group& g : f.groups) {
    put32(s, g.itemCount);
    put32(s, g.firstItem);
    put32(s, 0);
    put32(s, 0);
  }
  for (const Item& i : f.items) {
    put32(s, i.icon);
    put32(s, i.text);
    put32(s, 0);
    put32(s, 0);
  }
  return s + f.pool;
}

std::string pool(const std::vector<std::string>& texts) {
  std::string s;
  // The texts {"AB", "C"} start at 0 and 3, in a pool of 5 bytes.
  for (const std::string& t : texts) s += t + '\0';
  return s;
}

std::string minimal_keyguide_file() {
  File f;
  f.pages = {{1, 0}};
  f.groups = {{1, 0}};
  f.items = {{2, 0}};
  f.pool = pool({"MOVE"});
  return keyguide_file(f);
}

}  // namespace kgfix
