// One run of a program shared by the tests that read it. Playing the road under the sanitizers
// takes minutes; tests that check different things of the same run ask for it by the same inputs,
// the first one plays it in a folder of the build, and the others (at the same time, or later in
// the same build) wait for it and read what it left. A run is known by everything that can change
// it: the program file (size and modification time), its arguments and environment, and the bytes
// of its inputs.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"

struct SharedRun {
  ProcResult r;
  std::string dir;  // the run's folder: its inputs and whatever it wrote
  bool reused = false;  // read from an earlier run of the same inputs
  std::string file(const std::string& rel) const { return dir + "/" + rel; }
};

// Plays program with args and env once for these inputs. `inputs` maps names to files or folders
// copied into the run's folder before it starts (a folder such as a memory card may be changed by
// the run, so each run has its own copy); in args and env values "{dir}" stands for the run's
// folder. `name` tells runs of otherwise equal inputs apart (a second run to compare with).
// `late_env`, when given, is asked only by the test that plays the run, for variables that do not
// change what the run does (the X display of that test's own server).
SharedRun shared_run(const std::string& name, const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env,
                     const std::map<std::string, std::string>& inputs,
                     const std::function<std::map<std::string, std::string>()>& late_env = nullptr);
