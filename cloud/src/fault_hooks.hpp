// Fault injection for the sync tests (only routed with --test-hooks).
//
// A test arms a mode for the next N matching requests (or, in "random" mode,
// for every matching request until switched off, each one faulted with a
// given probability). The listener's pre-routing step asks `take` which fault,
// if any, the current request gets.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace tillwise::cloud {

enum class Fault { none, status500, delay, malformed, drop_after_commit, not_found };

const char *fault_name(Fault fault);

class FaultHooks {
public:
  // Arms from a request body; returns an error text, or empty when accepted.
  std::string configure(const nlohmann::json &body);
  // The fault for one request to `path` (the path below /api); counts it down.
  Fault take(const std::string &path, int &delay_ms);
  // The current settings, for the hook's answer.
  nlohmann::json describe();

private:
  std::mutex m_mutex;
  std::string m_mode = "off";
  std::int64_t m_remaining = 0;
  int m_delay_ms = 20000;
  double m_probability = 0.0;
  std::vector<std::string> m_paths;
  std::mt19937_64 m_rng{42};
  std::int64_t m_injected = 0;
};

} // namespace tillwise::cloud
