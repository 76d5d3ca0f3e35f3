/*
 * Gives tests a scratch folder that lives as long as its TempDir object, plus free helpers to read
 * files back and change the immutable flag. write and mkdir build their paths through file and
 * create missing parents first.
 */
#include "tests/support/tempdir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/yrbo-test-XXXXXX";
  // mkdtemp fills in the X's inside tmpl's own buffer, so the result is copied to path_ before
  // tmpl goes away.
  char* made = mkdtemp(tmpl.data());
  path_ = made ? made : tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing a filesystem error out of the
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& rel) const { return path_ + "/" + rel; }

std::string TempDir::write(const std::string& rel, const std::string& bytes) const {
  std::string full = file(rel);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream f(full, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full;
}

std::string TempDir::mkdir(const std::string& rel) const {
  std::string full = file(rel);
  std::filesystem::create_directories(full);
  return full;
}

std::string read_file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Empty folders leave no entry, and the map's ordering makes two snapshots comparable whatever
// order the iterator visits.
std::map<std::string, std::string> folder_files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out[std::filesystem::relative(e.path(), dir).generic_string()] = read_file_bytes(e.path().string());
  return out;
}

bool set_immutable(const std::string& path, bool on) {
  // O_NONBLOCK keeps the open from waiting on a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}
