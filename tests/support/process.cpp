/*
 * Starts a child program with its standard output and error on pipes, collects both to the end and
 * turns its exit into one code. Both public entry points go through the shared run(): one passes
 * no signal, the other a readiness test that is asked while output is gathered, until the signal
 * is sent. A parser then picks state lines and frame hashes out of the captured error text.
 */
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "yrbo_synthetic_path.h"

extern char** environ;

std::string yrbo_program_path() {
  return yrbo_test_program_path();
}

std::string test_program(const std::string& program) {
  const char* swap = std::getenv("YRBO_TEST_SYNTHETIC_PROGRAM");
  return swap && *swap && program == YRBO_SYNTHETIC_PROGRAM_PATH ? swap : program;
}

namespace {
ProcResult run(const std::string& asked, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& cwd,
               const std::function<bool()>& ready, int signo) {
  const std::string program = test_program(asked);
  // A run that names no card folder gets one of its own: two programs at once on the default one
  // would leave the second without a card.
  std::unique_ptr<TempDir> card_root;
  // Stays empty when env names YRBO_MEMCARD, even with an empty value, which unsets the variable.
  // The later steps test this string to know whether the folder is the run's own.
  std::string card;
  if (!env.count("YRBO_MEMCARD")) {
    card_root = std::make_unique<TempDir>();
    card = card_root->file("card");
  }
  int out_pipe[2], err_pipe[2];
  ProcResult r{-1, "", ""};
  if (pipe(out_pipe) != 0) return r;
  if (pipe(err_pipe) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // Reads of standard input get end of file at once instead of taking the test runner's input.
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    for (const auto& [k, v] : env) {
      if (v.empty())
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    if (!card.empty()) setenv("YRBO_MEMCARD", card.c_str(), 1);
    // Done before execv, so a relative program path is resolved against cwd. A failed chdir and a
    // failed exec both give exit code 127.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    const char* why = strerror(errno);
    (void)!write(2, "run_process: exec failed: ", 26);
    (void)!write(2, why, strlen(why));
    _exit(127);
  }
  // The parent must drop its write ends: while it held them, read would never report end of file
  // and the loop below would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    // While a signal is pending, poll wakes every 5 ms so that ready() is asked even if the child
    // is silent; afterwards it waits for output alone. Watching both pipes together keeps the
    // child from blocking on a full one.
    if (poll(fds, 2, signo ? 5 : -1) < 0) break;
    if (signo && ready()) {
      kill(pid, signo);
      signo = 0;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe drops out while the other is still
        // read.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The line the program says for the card folder given here is not the test's.
  const std::string line = "mc: card directory " + card + "\n";
  const size_t at = card.empty() ? std::string::npos : r.err.find(line);
  if (at != std::string::npos) r.err.erase(at, line.size());
  return r;
}
}  // namespace

ProcResult run_process(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::string& cwd) {
  return run(program, args, env, cwd, nullptr, 0);
}

ProcResult run_process_signal(const std::string& program, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env,
                              const std::function<bool()>& ready, int signo) {
  return run(program, args, env, "", ready, signo);
}

void run_state_and_frame_hashes(const std::string& err, std::vector<std::string>* states,
                                std::map<int, std::string>* hashes) {
  std::istringstream lines(err);
  for (std::string l; std::getline(lines, l);) {
    if (!l.compare(0, 9, "state vb ")) {
      states->push_back(l);
      continue;
    }
    if (l.compare(0, 9, "rq frame ")) continue;
    // For "rq frame 12: 340 records hash " and 16 characters, the colon is at 11 and the number is
    // "12"; 14 is the length of " records hash ". A line cut short or with text after the hash
    // fails the size test and is skipped. A repeated frame number keeps the later hash.
    const size_t colon = l.find(": "), at = l.find(" records hash ");
    if (colon == std::string::npos || at == std::string::npos || l.size() != at + 14 + 16) continue;
    const std::string number = l.substr(9, colon - 9);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    (*hashes)[std::stoi(number)] = l.substr(at + 14);
  }
}
