// Key-guide files (file 4015): the header, the page, group and item tables with their indexes,
// and the string pool, written as the disc holds them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kgfix {

struct Page {
  int32_t groupCount = 0, firstGroup = 0;
};
struct Group {
  int32_t itemCount = 0, firstItem = 0;
};
struct Item {
  int32_t icon = 1;
  int32_t text = 0;  // what the text field holds before relocation
};
struct File {
  std::vector<Page> pages;
  std::vector<Group> groups;
  std::vector<Item> items;
  std::string pool;  // the texts, each with its NUL
  uint32_t relocated = 0;
  // Counts written instead of the table sizes when not -1.
  int64_t pageCount = -1, groupCount = -1, itemCount = -1;
};

std::string keyguide_file(const File& f);
// The texts joined, each NUL-terminated.
std::string pool(const std::vector<std::string>& texts);
// One page of one group of one row: what every menu start reads.
std::string minimal_keyguide_file();

}  // namespace kgfix
