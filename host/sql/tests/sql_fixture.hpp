// Test fixture: a plug-in over a fresh temporary configuration folder, and
// helpers that build requests as JSON and read answers back.
#pragma once

#include "tillwise/sql/plugin.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tillwise::sql::testing {

using json = nlohmann::ordered_json;

// Also the key of the loaded database: load answers with this string, and later commands pass it
// as "db".
inline constexpr const char *db_name = "sqlite:tillwise.db";

// A folder under the system temp folder, removed with the object.
class temp_folder {
public:
  temp_folder() {
    // The counter separates folders made within one process, the random number those of test
    // processes running side by side.
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    m_path = std::filesystem::temp_directory_path() /
             ("tillwise-sql-test-" + std::to_string(seed()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_path);
  }
  ~temp_folder() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  temp_folder(const temp_folder &) = delete;
  temp_folder &operator=(const temp_folder &) = delete;
  [[nodiscard]] const std::filesystem::path &path() const { return m_path; }

private:
  std::filesystem::path m_path;
};

// Collects asynchronous replies and waits until `expected` have arrived.
class reply_sink {
public:
  explicit reply_sink(std::size_t expected) : m_expected(expected) {}

  // The callback keeps a pointer to this sink, which must outlive it. Use each slot once: arrivals
  // are counted, not distinct slots, and a slot beyond `expected` throws.
  reply_fn callback(std::size_t slot) {
    return [this, slot](reply r) {
      const std::lock_guard lock(m_mutex);
      m_replies.at(slot) = std::move(r);
      m_threads.at(slot) = std::this_thread::get_id();
      // Counted after the reply is stored, so a waiter that sees the full count also sees every
      // reply.
      if (++m_arrived == m_expected) m_done.notify_all();
    };
  }

  void wait() {
    std::unique_lock lock(m_mutex);
    // The predicate covers replies that came before the wait began. There is no timeout: a reply
    // that never comes blocks the test.
    m_done.wait(lock, [this] { return m_arrived == m_expected; });
  }

  // Reads without the lock, so call it only after wait() has returned.
  [[nodiscard]] const reply &at(std::size_t slot) const { return m_replies.at(slot); }
  [[nodiscard]] std::thread::id thread_of(std::size_t slot) const { return m_threads.at(slot); }

private:
  // Must stay declared before the vectors, whose initialisers take their size from it.
  std::size_t m_expected;
  std::size_t m_arrived = 0;
  std::vector<reply> m_replies = std::vector<reply>(m_expected);
  std::vector<std::thread::id> m_threads = std::vector<std::thread::id>(m_expected);
  std::mutex m_mutex;
  std::condition_variable m_done;
};

// GoogleTest builds a new fixture object for each test, so each starts with its own folder and an
// empty database already loaded.
class sql_test : public ::testing::Test {
protected:
  void SetUp() override {
    m_plugin = std::make_unique<plugin>(m_folder.path());
    load();
  }

  void load(const std::string &db = db_name) {
    const reply r = call("plugin:sql|load", json{{"db", db}});
    ASSERT_TRUE(r.ok) << r.error;
    // The answer is the connection string as JSON, quotes included.
    ASSERT_EQ(r.json, json(db).dump());
  }

  reply call(std::string_view command, const json &args) { return m_plugin->invoke_sync(command, args.dump()); }

  // Hands back the reply unchecked, so that a test can also examine a refusal.
  reply execute_reply(const std::string &query, json values = json::array(), const std::string &db = db_name) {
    return call("plugin:sql|execute", json{{"db", db}, {"query", query}, {"values", std::move(values)}});
  }

  reply select_reply(const std::string &query, json values = json::array(), const std::string &db = db_name) {
    return call("plugin:sql|select", json{{"db", db}, {"query", query}, {"values", std::move(values)}});
  }

  // Runs a statement that must succeed; answers [rowsAffected, lastInsertId].
  json execute(const std::string &query, json values = json::array()) {
    const reply r = execute_reply(query, std::move(values));
    EXPECT_TRUE(r.ok) << query << ": " << r.error;
    // Error replies are not parsed; the caller gets a null value and the test goes on.
    return r.ok ? json::parse(r.json) : json();
  }

  // Runs a select that must succeed; answers the rows.
  json select(const std::string &query, json values = json::array()) {
    const reply r = select_reply(query, std::move(values));
    EXPECT_TRUE(r.ok) << query << ": " << r.error;
    return r.ok ? json::parse(r.json) : json();
  }

  // Declared before the plug-in, so it is destroyed after it and the folder outlasts its user.
  temp_folder m_folder;
  std::unique_ptr<plugin> m_plugin;
};

} // namespace tillwise::sql::testing
