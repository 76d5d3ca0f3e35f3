// Builds small ISO 9660 images: a primary volume descriptor at sector 16, nested directories and
// files with single extents. Paths use '/' between components; names are stored as given.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class IsoWriter {
 public:
  IsoWriter();
  ~IsoWriter();
  // Adds a file (creating its parent directories), e.g. "ADS/ADS0000.ADX;1".
  void add_file(const std::string& path, const std::string& data);
  // Adds a directory; with zero_size its record claims a 0-byte extent.
  void add_dir(const std::string& path, bool zero_size = false);
  // The whole image.
  std::string image() const;
  // Writes the image to host_path; false on failure.
  bool write(const std::string& host_path) const;

 private:
  struct Node;
  Node* dir_of(const std::string& path);
  std::unique_ptr<Node> root_;
};
