#include "tests/support/shared_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "runtime/disc/sha1.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

void add(Sha1* c, const std::string& s) {
  const uint64_t n = s.size();
  sha1_update(c, &n, sizeof n);
  sha1_update(c, s.data(), s.size());
}

// A file's bytes or a folder's names and bytes, in name order.
void add_tree(Sha1* c, const fs::path& p) {
  if (fs::is_directory(p)) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(p)) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    add(c, "dir " + std::to_string(names.size()));
    for (const auto& n : names) {
      add(c, n.filename().string());
      add_tree(c, n);
    }
  } else {
    add(c, "file");
    add(c, read_file_bytes(p.string()));
  }
}

std::string substitute(std::string s, const std::string& dir) {
  for (size_t at; (at = s.find("{dir}")) != std::string::npos;) s.replace(at, 5, dir);
  return s;
}

bool write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace

SharedRun shared_run(const std::string& asked_name, const std::string& asked, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env,
                     const std::map<std::string, std::string>& inputs,
                     const std::function<std::map<std::string, std::string>()>& late_env) {
  // Known by the program that plays it, which may not be the one asked for; the runs of another
  // build have names of their own, so that they leave this build's runs in place.
  const std::string program = test_program(asked);
  const std::string name = program == asked ? asked_name : "other_" + asked_name;
  Sha1 c;
  sha1_init(&c);
  add(&c, name);
  add(&c, program);
  struct stat st {};
  if (stat(program.c_str(), &st) == 0) {
    add(&c, std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                std::to_string(st.st_mtim.tv_nsec));
  }
  for (const auto& a : args) add(&c, a);
  for (const auto& [k, v] : env) add(&c, k + "=" + v);
  for (const auto& [k, path] : inputs) {
    add(&c, k);
    add_tree(&c, path);
  }
  uint8_t digest[20];
  sha1_final(&c, digest);
  char hex[41];
  sha1_hex(digest, hex);

  const fs::path base = fs::path(yrbo_test_binary_dir()) / "shared_runs";
  fs::create_directories(base);
  SharedRun out;
  out.dir = (base / (name + "-" + std::string(hex, 16))).string();

  // One player per run: the others wait here until it has finished.
  const std::string lock_path = out.dir + ".lock";
  const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  const fs::path done = fs::path(out.dir) / "run.code";
  if (fs::exists(done)) {
    out.reused = true;
    out.r.code = std::stoi(read_file_bytes(done.string()));
    out.r.out = read_file_bytes(out.file("run.out"));
    out.r.err = read_file_bytes(out.file("run.err"));
  } else {
    std::error_code ec;
    // Runs of this name with other inputs are stale: this build no longer makes them.
    for (const auto& e : fs::directory_iterator(base, ec)) {
      const std::string n = e.path().filename().string();
      if (n.size() == name.size() + 17 && !n.compare(0, name.size() + 1, name + "-") && e.path() != out.dir)
        fs::remove_all(e.path(), ec);
    }
    fs::remove_all(out.dir, ec);
    fs::create_directories(out.dir);
    for (const auto& [k, path] : inputs)
      fs::copy(path, fs::path(out.dir) / k, fs::copy_options::recursive, ec);
    std::vector<std::string> a;
    for (const auto& s : args) a.push_back(substitute(s, out.dir));
    std::map<std::string, std::string> e;
    for (const auto& [k, v] : env) e[k] = substitute(v, out.dir);
    if (late_env)
      for (const auto& [k, v] : late_env()) e[k] = v;
    out.r = run_process(program, a, e);
    // The code last: its file marks a finished run.
    write_bytes(out.file("run.out"), out.r.out);
    write_bytes(out.file("run.err"), out.r.err);
    write_bytes(done, std::to_string(out.r.code));
  }
  if (lock >= 0) close(lock);
  return out;
}
