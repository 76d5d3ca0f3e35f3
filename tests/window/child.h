// The program as a child process that a test drives while it runs: its output goes to files, and
// the test can stop and continue it, and waits for its end with a time limit.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Standard output and error go to out_path and err_path; env entries are set (an empty value
  // unsets the variable).
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& out_path,
             const std::string& err_path);
  bool running();
  void signal(int signo);
  // The exit code (128 + signal number when killed), or -1 when it still ran after seconds (it
  // is then killed).
  int wait(int seconds);

 private:
  pid_t pid_ = -1;
  int code_ = -1;
};
