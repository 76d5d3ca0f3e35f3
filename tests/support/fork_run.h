// Running a piece of a test in a forked child, bounded in time.
#pragma once
#include <functional>
#include <string>

// Runs fn in a forked child with its standard error caught in *err (when given); a child still
// running after `seconds` is ended by SIGALRM, so that a call that blocks fails the test instead
// of hanging it. The child's exit code (fn's return value when it returns), or 128 + the signal
// that ended it.
int fork_run(const std::function<int()>& fn, unsigned seconds, std::string* err = nullptr);
