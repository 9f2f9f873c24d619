// Sign-in throttling (see login_throttle.hpp).
#include "login_throttle.hpp"

#include <algorithm>

namespace tillwise::cloud {

namespace {
// Above this many keys, keys without a failure in the window are forgotten.
constexpr std::size_t k_sweep_above = 10000;
} // namespace

// Relies on the oldest stamp being at the front, because it stops at the first one still inside
// the window. A failure exactly one window old is already dropped.
void LoginThrottle::expire(std::deque<Clock::time_point> &stamps, Clock::time_point now) const {
  while (!stamps.empty() && now - stamps.front() >= m_limits.window) stamps.pop_front();
}

void LoginThrottle::sweep(Clock::time_point now) {
  // A sweep walks the whole map under the mutex, so it waits until there are many keys. Until then
  // a stale key stays until an attempt names it again.
  if (m_failures.size() <= k_sweep_above) return;
  for (auto it = m_failures.begin(); it != m_failures.end();) {
    expire(it->second, now);
    it = it->second.empty() ? m_failures.erase(it) : std::next(it);
  }
}

std::optional<long> LoginThrottle::admit(const std::vector<Key> &keys, Clock::time_point now) {
  const std::lock_guard guard(m_mutex);
  sweep(now);
  Clock::duration wait{0};
  for (const auto &key : keys) {
    const auto found = m_failures.find(key.name);
    if (found == m_failures.end()) continue;
    auto &stamps = found->second;
    expire(stamps, now);
    const auto limit = static_cast<std::size_t>(key.address ? m_limits.per_address : m_limits.per_account);
    if (stamps.size() < limit) continue;
    // The attempt may pass once enough of the oldest failures have left the window.
    const Clock::time_point frees_at = stamps[stamps.size() - limit] + m_limits.window;
    // The attempt needs all its keys free at once, so the longest wait decides.
    wait = std::max(wait, frees_at - now);
  }
  if (wait > Clock::duration::zero()) {
    // Rounded up, so that a client that waits as told does not come back too early: 61.2 s gives
    // 62.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    return std::max<long>(1, static_cast<long>(seconds));
  }
  // Counting starts only after all keys have passed, so a refusal leaves no stamp behind and does
  // not lengthen the wait.
  for (const auto &key : keys) {
    auto &stamps = m_failures[key.name];
    stamps.push_back(now);
    // Only the newest `limit` failures decide; older ones need not be kept.
    const auto limit = static_cast<std::size_t>(key.address ? m_limits.per_address : m_limits.per_account);
    while (stamps.size() > limit) stamps.pop_front();
  }
  return std::nullopt;
}

void LoginThrottle::succeeded(const std::vector<Key> &keys, Clock::time_point admitted_at) {
  const std::lock_guard guard(m_mutex);
  for (const auto &key : keys) {
    const auto found = m_failures.find(key.name);
    if (found == m_failures.end()) continue;
    if (!key.address) {
      m_failures.erase(found);
      continue;
    }
    auto &stamps = found->second;
    const auto stamp = std::find(stamps.rbegin(), stamps.rend(), admitted_at);
    // Turns the reverse iterator into a forward one at the same element. One stamp goes, even if
    // another attempt was admitted at the same instant.
    if (stamp != stamps.rend()) stamps.erase(std::next(stamp).base());
    if (stamps.empty()) m_failures.erase(found);
  }
}

} // namespace tillwise::cloud
