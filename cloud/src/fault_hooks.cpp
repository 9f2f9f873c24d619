// Fault injection state (see fault_hooks.hpp).
#include "fault_hooks.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tillwise::cloud {

using nlohmann::json;

namespace {
// Only the modes that stand for one fixed fault are mapped. "off" and "random" fall through to
// none, so take deals with both before it calls this.
Fault from_mode(const std::string &mode) {
  if (mode == "status500") return Fault::status500;
  if (mode == "delay") return Fault::delay;
  if (mode == "malformed") return Fault::malformed;
  if (mode == "drop_after_commit") return Fault::drop_after_commit;
  if (mode == "not_found") return Fault::not_found;
  return Fault::none;
}
} // namespace

const char *fault_name(Fault fault) {
  switch (fault) {
  case Fault::status500: return "status500";
  case Fault::delay: return "delay";
  case Fault::malformed: return "malformed";
  case Fault::drop_after_commit: return "drop_after_commit";
  case Fault::not_found: return "not_found";
  case Fault::none: break;
  }
  return "off";
}

// Every field is checked into a local before the lock is taken, so a refused body leaves the
// earlier settings untouched. An accepted body replaces them all: a field left out goes back to
// the default here, not to its former value.
std::string FaultHooks::configure(const json &body) {
  if (!body.is_object()) return "The body must be a JSON object.";
  const auto mode_it = body.find("mode");
  if (mode_it == body.end() || !mode_it->is_string()) return "The mode field is required.";
  const std::string mode = mode_it->get<std::string>();
  static const std::vector<std::string> modes = {"off",       "status500",         "delay",    "malformed",
                                                 "drop_after_commit", "not_found", "random"};
  if (std::find(modes.begin(), modes.end(), mode) == modes.end()) return "Unknown fault mode: " + mode;

  std::int64_t count = 1;
  if (auto it = body.find("count"); it != body.end()) {
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0) return "count must be a whole number of 0 or more.";
    count = it->get<std::int64_t>();
  }
  int delay_ms = 20000;
  if (auto it = body.find("delay_ms"); it != body.end()) {
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 120000)
      return "delay_ms must be a whole number from 0 to 120000.";
    delay_ms = it->get<int>();
  }
  double probability = 0.0;
  if (auto it = body.find("probability"); it != body.end()) {
    if (!it->is_number() || it->get<double>() < 0.0 || it->get<double>() > 1.0)
      return "probability must be a number from 0 to 1.";
    probability = it->get<double>();
  }
  std::vector<std::string> paths;
  if (auto it = body.find("paths"); it != body.end()) {
    if (!it->is_array()) return "paths must be a list of texts.";
    for (const auto &p : *it) {
      if (!p.is_string()) return "paths must be a list of texts.";
      paths.push_back(p.get<std::string>());
    }
  }
  std::lock_guard guard(m_mutex);
  // The seed is optional, and one that is not an integer is ignored, not refused. Without it the
  // generator carries on from its present state, so a run of random faults repeats only after the
  // same seed is sent again.
  if (auto it = body.find("seed"); it != body.end() && it->is_number_integer()) m_rng.seed(it->get<std::uint64_t>());
  m_mode = mode;
  // A count of 0 is accepted and keeps the mode's name, but take then injects nothing. Random mode
  // stores the count without ever counting it down.
  m_remaining = mode == "off" ? 0 : count;
  m_delay_ms = delay_ms;
  m_probability = probability;
  m_paths = std::move(paths);
  m_injected = 0;
  return {};
}

// The lock covers the whole decision, so two requests at once cannot both use up the last count.
// delay_ms is written only when the hook is armed and the path matches; otherwise the caller's
// value stays.
Fault FaultHooks::take(const std::string &path, int &delay_ms) {
  std::lock_guard guard(m_mutex);
  if (m_mode == "off") return Fault::none;
  // An empty list matches every path. Otherwise the comparison is exact, so a prefix does not
  // match.
  if (!m_paths.empty() && std::find(m_paths.begin(), m_paths.end(), path) == m_paths.end()) return Fault::none;
  delay_ms = m_delay_ms;
  if (m_mode == "random") {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The draw lies in [0, 1), so a probability of 0 faults no request and 1 faults each one.
    if (unit(m_rng) >= m_probability) return Fault::none;
    static const Fault kinds[] = {Fault::status500, Fault::delay, Fault::malformed, Fault::drop_after_commit};
    // The bounds are the first and last index of kinds and must change with it. not_found is not
    // among the random kinds.
    std::uniform_int_distribution<int> pick(0, 3);
    ++m_injected;
    return kinds[pick(m_rng)];
  }
  if (m_remaining <= 0) return Fault::none;
  const Fault fault = from_mode(m_mode);
  // With a count of 2, the first call leaves 1 and the second leaves 0 and switches the mode off.
  // The fault was read before this, so the second request still gets it.
  if (--m_remaining == 0) m_mode = "off";
  ++m_injected;
  return fault;
}

json FaultHooks::describe() {
  std::lock_guard guard(m_mutex);
  return json{{"mode", m_mode},   {"remaining", m_remaining}, {"delay_ms", m_delay_ms}, {"probability", m_probability},
              {"paths", m_paths}, {"injected", m_injected}};
}

} // namespace tillwise::cloud
