/*
 * Runs a function in a forked child and passes back its standard error and how it ended.
 */
#include "tests/support/fork_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int fork_run(const std::function<int()>& fn, unsigned seconds, std::string* err) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // Output still buffered at the fork would be written by both processes.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    alarm(seconds);
    const int code = fn();
    std::fflush(nullptr);
    _exit(code);
  }
  // The read loop sees end of file only when no writer is left, this process's copy included.
  close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    if (err) err->append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
