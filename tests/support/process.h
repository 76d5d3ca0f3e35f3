// Running the built program (or any command) as a child process in tests.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ProcResult {
  int code;             // exit code, or 128 + signal number when killed by a signal
  std::string out;      // standard output
  std::string err;      // standard error
};

// The program to start for `program`: itself, but the synthetic program gives way to the one
// YRBO_TEST_SYNTHETIC_PROGRAM names when that is set (bench/road_coverage has the end-to-end tests
// play its instrumented build). run_process starts this one.
std::string test_program(const std::string& program);

// Runs program with args; env entries are set (an empty value unsets the variable).
// Standard input is closed; cwd is used when not empty. Unless env names YRBO_MEMCARD, the run
// gets an empty card folder of its own (removed after it), and the program's line naming it
// ("mc: card directory ...") is left out of err.
ProcResult run_process(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {},
                       const std::string& cwd = "");

// As run_process, and sends the signal signo to the child once ready() answers true (asked
// whenever the child writes and every few milliseconds).
ProcResult run_process_signal(const std::string& program, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env,
                              const std::function<bool()>& ready, int signo);

// From a run's standard error: its state lines ("state vb ..."), in order, and the record-list
// hash of every frame ("rq frame N: R records hash H") by frame number.
void run_state_and_frame_hashes(const std::string& err, std::vector<std::string>* states,
                                std::map<int, std::string>* hashes);

// Path of the built program of this test build.
std::string yrbo_program_path();
