// Argon2id hashing of till PINs through libsodium, on a worker thread.
#include "pin/pin_hash.hpp"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tillwise::pin {

namespace {

using json = nlohmann::json;

// Interactive limits, doubled in operations: about 0.1-0.2 s and 64 MiB per hash.
constexpr unsigned long long k_opslimit = crypto_pwhash_OPSLIMIT_INTERACTIVE * 2;
// libsodium writes both limits into the hash text, so hashes made under other limits still verify
// after a change here.
constexpr std::size_t k_memlimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

bool sodium_ready() {
  // sodium_init returns 1 when already initialised, so only a negative result is a failure. The
  // static keeps the first outcome for the life of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Reads a text argument without ever echoing its value.
bool text_arg(const json &args, std::string_view cmd, const char *key, std::string &out, std::string &error) {
  const auto it = args.find(key);
  // find also yields end() when args is not an object, so that case gets the same error.
  if (it == args.end() || !it->is_string()) {
    error = "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: expected a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

void wipe(std::string &text) {
  // Must come before clear(), which only resets the length and leaves the bytes in place.
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

} // namespace

bool is_valid_pin(std::string_view pin) noexcept {
  return pin.size() >= k_pin_min && pin.size() <= k_pin_max &&
         std::all_of(pin.begin(), pin.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> hash_pin(std::string_view pin) {
  if (!sodium_ready() || !is_valid_pin(pin)) return std::nullopt;
  // The size includes the terminating null, where the string built below stops.
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str(out.data(), pin.data(), pin.size(), k_opslimit, k_memlimit) != 0) return std::nullopt;
  return std::string(out.data());
}

bool verify_pin(std::string_view pin, std::string_view hash) {
  if (!sodium_ready() || !is_valid_pin(pin)) return false;
  // A text of exactly STRBYTES characters is already too long, as that size counts the null.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  const std::string terminated(hash); // crypto_pwhash_str_verify reads a C string
  return crypto_pwhash_str_verify(terminated.c_str(), pin.data(), pin.size()) == 0;
}

// m_worker is the last member declared, so the mutex, queue and flag exist before the thread uses
// them.
pin_service::pin_service() : m_worker([this] { run(); }) {}

pin_service::~pin_service() {
  {
    // Setting the flag under the lock keeps the worker from missing the wake-up between its check
    // and its wait.
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

void pin_service::post(std::function<void()> job) {
  {
    const std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void pin_service::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      // Leaves only on an empty queue: stopping with two jobs queued runs both, then returns on
      // the third pass.
      if (m_jobs.empty()) return;
      // Taken out under the lock but run after its release, so post() never waits for a hash.
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A job answers its own call; nothing is left to tell.
    }
  }
}

void pin_service::add_commands(bridge::host_services &services) {
  services.commands[std::string(k_cmd_pin_hash)] = [this](const json &args, sql::reply_fn done) {
    std::string pin;
    std::string error;
    if (!text_arg(args, k_cmd_pin_hash, "pin", pin, error)) return done({false, {}, error});
    // Checked before queueing, so a malformed PIN gets its own message and an empty result from
    // hash_pin means libsodium failed.
    if (!is_valid_pin(pin)) {
      wipe(pin);
      return done({false, {}, "a PIN is 4 to 6 digits"});
    }
    // Mutable, so the job can wipe its captured PIN; done is called on the worker thread.
    post([pin = std::move(pin), done = std::move(done)]() mutable {
      auto hash = hash_pin(pin);
      wipe(pin);
      if (!hash) return done({false, {}, "the PIN could not be hashed (out of memory?)"});
      done({true, json{{"hash", *hash}}.dump(), {}});
    });
  };
  services.commands[std::string(k_cmd_pin_verify)] = [this](const json &args, sql::reply_fn done) {
    std::string pin;
    std::string hash;
    std::string error;
    if (!text_arg(args, k_cmd_pin_verify, "pin", pin, error) || !text_arg(args, k_cmd_pin_verify, "hash", hash, error)) {
      // The PIN may already have been read when the hash argument fails.
      wipe(pin);
      return done({false, {}, error});
    }
    post([pin = std::move(pin), hash = std::move(hash), done = std::move(done)]() mutable {
      const bool ok = verify_pin(pin, hash);
      wipe(pin);
      // The outer true says the command ran; a wrong or malformed PIN shows only as {"ok":false}.
      done({true, json{{"ok", ok}}.dump(), {}});
    });
  };
}

} // namespace tillwise::pin
