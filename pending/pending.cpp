// The stand-ins' test interface: call log and scripted answers.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "pending/pending.h"
#include "pending/sortie_probe.h"

namespace {
struct PendingState {
  bool log_on = false;
  std::vector<std::string> log;
  std::map<std::string, int64_t> answers;
};
// Built on first use, so it is ready whichever file's code asks for it first.
PendingState& state() {
  static PendingState s;
  return s;
}
// PendingNames globals in several files insert here during static initialisation, whose order
// across files is not fixed; a plain global set might not exist yet.
std::set<std::string>& names() {
  static std::set<std::string> n;
  return n;
}
}  // namespace

PendingNames::PendingNames(std::initializer_list<const char*> list) {
  for (const char* n : list) names().insert(n);
}

// The registered names stay: they are inserted only by constructors at start-up and could not be
// restored.
void pending_reset() {
  pending_sortie_probe_reset();
  PendingState& s = state();
  s.log_on = false;
  s.log.clear();
  s.answers.clear();
}

void pending_log_on(bool on) {
  state().log_on = on;
  if (on) state().log.clear();
}

const std::vector<std::string>& pending_log() { return state().log; }

std::vector<std::string> pending_log_of(const std::vector<std::string>& of) {
  std::vector<std::string> out;
  // Whole entries are compared, so "SetTrainingTrendExt 3" is not found by its bare name.
  for (const std::string& n : state().log)
    if (std::find(of.begin(), of.end(), n) != of.end()) out.push_back(n);
  return out;
}

bool pending_is_standin(const std::string& name) { return names().count(name) != 0; }

void pending_answer_set(const std::string& name, int64_t value) { state().answers[name] = value; }

int64_t pending_answer(const std::string& name, int64_t dflt) {
  // Uses find rather than [], so a scripted 0 still beats dflt and asking adds no entry.
  const auto it = state().answers.find(name);
  return it == state().answers.end() ? dflt : it->second;
}

void pending_call(const char* name) {
  // The log stores a std::string copy, so callers may pass a local buffer.
  if (state().log_on) state().log.push_back(name);
}


// ---- what the sortie's stand-ins were handed ----
PendingSortieProbe& pending_sortie_probe() {
  static PendingSortieProbe p;
  return p;
}
void pending_sortie_probe_reset() { pending_sortie_probe() = PendingSortieProbe{}; }
