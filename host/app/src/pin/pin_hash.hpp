// PIN hashing for quick sign-in at the till: a slow, salted hash made in
// the host with libsodium's crypto_pwhash_str (Argon2id), so the page keeps
// only the hash and never the digits.
//
// Bridge commands (run on one worker thread of their own, as a hash takes
// a noticeable fraction of a second and 64 MiB of memory):
//
//   pin_hash   {pin}        -> {hash}   the PIN must be 4 to 6 digits
//   pin_verify {pin, hash}  -> {ok}     false for a wrong PIN or an unreadable hash
//
// Failures are plain texts that never contain the PIN.
#pragma once

#include "bridge/dispatcher.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tillwise::pin {

inline constexpr std::string_view k_cmd_pin_hash = "pin_hash";
inline constexpr std::string_view k_cmd_pin_verify = "pin_verify";

// Shortest and longest PIN, in digits.
inline constexpr std::size_t k_pin_min = 4;
inline constexpr std::size_t k_pin_max = 6;

// Whether `pin` is 4 to 6 ASCII digits and nothing else.
[[nodiscard]] bool is_valid_pin(std::string_view pin) noexcept;

// The Argon2id hash text of `pin` ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"),
// with a fresh random salt; nothing when libsodium cannot start or runs out
// of memory. The PIN must be valid (is_valid_pin).
[[nodiscard]] std::optional<std::string> hash_pin(std::string_view pin);

// Whether `pin` matches `hash`; false for any hash text libsodium cannot read.
[[nodiscard]] bool verify_pin(std::string_view pin, std::string_view hash);

class pin_service {
public:
  pin_service();
  // Finishes the queued work (each call still gets its answer), then ends the worker.
  ~pin_service();
  pin_service(const pin_service &) = delete;
  pin_service &operator=(const pin_service &) = delete;

  // Adds pin_hash and pin_verify to `services.commands`. The service must
  // outlive the dispatcher that uses them.
  void add_commands(bridge::host_services &services);

private:
  void post(std::function<void()> job);
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::thread m_worker;
};

} // namespace tillwise::pin
