// PIN hashing: which PINs are taken, the Argon2id hash text, verification,
// and the two bridge commands through the real dispatcher.
#include "bridge/dispatcher.hpp"
#include "pin/pin_hash.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace tillwise;
using json = nlohmann::json;

// Checks PIN handling by direct function calls first, then by JSON requests sent through a
// dispatcher. Tables pair each input with its expected outcome. For a request, the fixture builds
// the JSON text and passes a callback made by answer_box, which blocks the test thread until the
// answer comes or 20 seconds pass. The hash that one command returns is fed to the other, so both
// must agree on its format.
TEST(pin_rules, only_four_to_six_digits_are_a_pin) {
  struct row {
    const char *pin;
    bool valid;
  };
  const std::vector<row> rows = {
      {"1234", true},     {"123456", true},   {"00000", true},  {"", false},
      {"123", false},     {"1234567", false}, {"12a4", false},  {" 1234", false},
      {"1234 ", false},   {"-1234", false},   {"１２３４", false}, {"12.4", false},
  };
  for (const auto &r : rows) EXPECT_EQ(pin::is_valid_pin(r.pin), r.valid) << '"' << r.pin << '"';
  // A NUL inside the text is not a digit either.
  EXPECT_FALSE(pin::is_valid_pin(std::string_view("12\0" "4", 4)));
}

TEST(pin_hashing, hash_is_salted_argon2id_without_the_digits) {
  const auto first = pin::hash_pin("482913");
  const auto second = pin::hash_pin("482913");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->starts_with("$argon2id$")) << *first;
  // Memory cost at least libsodium's interactive limit (64 MiB = 65536 KiB).
  const auto m = first->find("$m=");
  // Must stop the test here: with no marker found, m + 3 would wrap round to 2 and the number
  // would be read from the wrong place.
  ASSERT_NE(m, std::string::npos);
  EXPECT_GE(std::stoul(first->substr(m + 3)), 65536u);
  EXPECT_NE(*first, *second) << "the same PIN must hash differently (fresh salt)";
  EXPECT_EQ(first->find("482913"), std::string::npos);
  EXPECT_FALSE(pin::hash_pin("12345a")) << "an invalid PIN is not hashed";
}

TEST(pin_hashing, verification_accepts_only_the_pin_that_was_hashed) {
  const auto hash = pin::hash_pin("0042");
  ASSERT_TRUE(hash);
  struct row {
    std::string pin;
    std::string hash;
    bool ok;
  };
  std::string tampered = *hash;
  // The replacement is sure to differ: a final 'A' becomes 'B' and any other character becomes
  // 'A', while the length stays the same.
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  // 042 and 0042 are equal as numbers but not as PINs, so leading zeros have to count.
  const std::vector<row> rows = {
      {"0042", *hash, true},  {"0043", *hash, false}, {"00420", *hash, false}, {"042", *hash, false},
      {"0042", "", false},    {"0042", "not a hash", false}, {"0042", tampered, false},
      {"0042", std::string(200, '$'), false},
  };
  for (const auto &r : rows) EXPECT_EQ(pin::verify_pin(r.pin, r.hash), r.ok) << r.pin << " against " << r.hash;
}

// Collects the one answer of a call, which arrives on the service's worker.
class answer_box {
public:
  bridge::answer_fn sink() {
    return [this](std::string text) {
      const std::lock_guard lock(m_mutex);
      m_answers.push_back(std::move(text));
      // Notifying while the lock is held keeps the waiting thread from returning, and the box from
      // being destroyed, before notify_all is done.
      m_ready.notify_all();
    };
  }
  json wait() {
    std::unique_lock lock(m_mutex);
    // The predicate also covers an answer that came before the wait began. The time limit turns a
    // lost answer into a test failure instead of a hang.
    const bool arrived = m_ready.wait_for(lock, std::chrono::seconds(20), [&] { return !m_answers.empty(); });
    EXPECT_TRUE(arrived) << "no answer";
    if (!arrived) return json();
    EXPECT_EQ(m_answers.size(), 1u);
    return json::parse(m_answers.front());
  }
  std::string raw() {
    const std::lock_guard lock(m_mutex);
    return m_answers.empty() ? std::string() : m_answers.front();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::vector<std::string> m_answers;
};

class pin_commands : public ::testing::Test {
protected:
  // The commands must be added before services is moved into the dispatcher, which is why the
  // dispatcher is an optional filled in here.
  pin_commands() {
    bridge::host_services services;
    m_pins.add_commands(services);
    m_dispatcher.emplace(std::string("tillwise://localhost"), nullptr, std::move(services));
  }
  json call(const json &args, std::string_view cmd, std::string *raw = nullptr) {
    answer_box box;
    m_dispatcher->handle(json{{"id", 1}, {"cmd", std::string(cmd)}, {"args", args}}.dump(),
                         "tillwise://localhost/index.html", box.sink());
    auto answer = box.wait();
    if (raw) *raw = box.raw();
    return answer;
  }
  // Declared before the dispatcher, so it is destroyed after it.
  pin::pin_service m_pins;
  std::optional<bridge::dispatcher> m_dispatcher;
};

TEST_F(pin_commands, hash_then_verify_through_the_bridge) {
  std::string raw;
  const auto hashed = call({{"pin", "7391"}}, pin::k_cmd_pin_hash, &raw);
  ASSERT_TRUE(hashed.value("ok", false)) << hashed.dump();
  const std::string hash = hashed["result"]["hash"];
  EXPECT_TRUE(hash.starts_with("$argon2id$"));
  EXPECT_EQ(raw.find("7391"), std::string::npos) << "the answer must not carry the PIN";

  struct row {
    const char *pin;
    bool ok;
  };
  for (const auto &r : std::vector<row>{{"7391", true}, {"7392", false}, {"1937", false}, {"73911", false}}) {
    const auto verified = call({{"pin", r.pin}, {"hash", hash}}, pin::k_cmd_pin_verify);
    // The outer "ok" says that the command ran, the inner one whether the PIN matched: 7392 gives
    // true outside and false inside.
    ASSERT_TRUE(verified.value("ok", false)) << verified.dump();
    EXPECT_EQ(verified["result"]["ok"], r.ok) << r.pin;
  }
}

TEST_F(pin_commands, bad_arguments_are_refused_without_echoing_the_pin) {
  struct row {
    std::string_view cmd;
    json args;
  };
  const std::vector<row> rows = {
      {pin::k_cmd_pin_hash, json::object()},
      {pin::k_cmd_pin_hash, {{"pin", 5821}}},
      {pin::k_cmd_pin_hash, {{"pin", "58"}}},
      {pin::k_cmd_pin_hash, {{"pin", "58219999"}}},
      {pin::k_cmd_pin_hash, {{"pin", "58x1"}}},
      {pin::k_cmd_pin_verify, {{"pin", "5821"}}},
      {pin::k_cmd_pin_verify, {{"hash", "$argon2id$"}}},
  };
  for (const auto &r : rows) {
    std::string raw;
    const auto answer = call(r.args, r.cmd, &raw);
    // The default is true so that an answer without "ok" fails the check as well.
    EXPECT_FALSE(answer.value("ok", true)) << r.cmd << ' ' << r.args.dump();
    EXPECT_TRUE(answer["error"].is_string());
    // One search text serves the rows whose PIN is 5821 or begins with it.
    EXPECT_EQ(raw.find("5821"), std::string::npos) << raw;
  }
}

} // namespace
