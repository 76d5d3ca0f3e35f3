// The seed inputs of each fuzz target, written by the fixture builders: one well-formed input of
// the reader's format and the damaged ones the tests already use, so that the fuzzer starts
// inside the format.
#pragma once
#include <string>
#include <vector>

std::vector<std::string> fuzz_seeds(const std::string& target);
