// A fresh folder per test, removed with everything in it at the end.
#pragma once
#include <map>
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string file(const std::string& rel) const;
  // Writes bytes to rel (creating parent folders); returns the full path.
  std::string write(const std::string& rel, const std::string& bytes) const;
  // Creates the folder rel (and its parents); returns the full path.
  std::string mkdir(const std::string& rel) const;

 private:
  std::string path_;
};

// Whole contents of a file ("" when it cannot be read).
std::string read_file_bytes(const std::string& path);
// Every file under a folder (a memory card's) by its path inside it, with its bytes.
std::map<std::string, std::string> folder_files(const std::string& dir);
// Sets or clears the immutable flag of a file or folder (which binds the superuser too); false
// where the host does not allow it.
bool set_immutable(const std::string& path, bool on);
