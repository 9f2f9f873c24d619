// Sign-in throttling: failed sign-ins counted per account and per client
// address in a sliding window.
//
// Each sign-in attempt names a few keys: the client's address, the typed
// identifier (trimmed, lower case) and, when it names an account, the
// account. An attempt is refused while any of its keys holds `limit` failures
// younger than the window; the answer says how long until the oldest of them
// leaves the window. An admitted attempt is counted as a failure at once, so
// that a burst of simultaneous guesses cannot all pass before the slow
// password check of the first has finished; a successful sign-in takes its
// count back and clears the failures of its account and identifier.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tillwise::cloud {

struct LoginLimits {
  int per_account = 5;  // failures per account (and per typed identifier)
  int per_address = 30; // failures per client address
  std::chrono::seconds window{15 * 60};
};

class LoginThrottle {
public:
  using Clock = std::chrono::steady_clock;

  // One key of an attempt: the address key counts against `per_address`,
  // the others against `per_account`.
  struct Key {
    std::string name;
    bool address = false;
  };

  explicit LoginThrottle(LoginLimits limits = {}) : m_limits(limits) {}

  // Admits an attempt at `now` and counts it as a failure against every key,
  // or refuses it (counting nothing) and returns the seconds to wait, at
  // least 1. Thread-safe.
  std::optional<long> admit(const std::vector<Key> &keys, Clock::time_point now);

  // Takes back the failure that admit() counted at `admitted_at` for a
  // sign-in that succeeded: the address keeps its other failures, the
  // account and identifier keys are cleared. Thread-safe.
  void succeeded(const std::vector<Key> &keys, Clock::time_point admitted_at);

  [[nodiscard]] const LoginLimits &limits() const { return m_limits; }

private:
  // Drops the failures of `stamps` older than the window.
  void expire(std::deque<Clock::time_point> &stamps, Clock::time_point now) const;
  // Forgets keys whose failures have all left the window, once there are many.
  void sweep(Clock::time_point now);

  LoginLimits m_limits;
  std::mutex m_mutex;
  std::unordered_map<std::string, std::deque<Clock::time_point>> m_failures;
};

} // namespace tillwise::cloud
