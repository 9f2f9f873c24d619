// The bridge dispatcher: message parsing, origin check, routing to `greet`,
// the link opener, receipt printing and the real SQL plug-in, and the answer
// texts the page parses.
#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace tillwise;
using json = nlohmann::json;
namespace fs = std::filesystem;

// The page calls come from unless a test names another. Its origin matches the one given to the
// dispatcher in SetUp.
constexpr const char *k_page = "tillwise://localhost/index.html";

// Collects the one answer of a call, which may arrive on a worker thread.
class answer_box {
public:
  // The callback holds a pointer to this box, so the box has to live until the answer is in;
  // call() ensures the order by waiting before it returns.
  bridge::answer_fn sink() {
    return [this](std::string text) {
      std::lock_guard lock(m_mutex);
      m_answers.push_back(std::move(text));
      m_ready.notify_all();
    };
  }
  json wait() {
    std::unique_lock lock(m_mutex);
    // The predicate is checked before sleeping, so an answer given directly inside handle() is not
    // missed. Ten seconds is just the limit for a lost answer.
    const bool arrived = m_ready.wait_for(lock, std::chrono::seconds(10), [&] { return !m_answers.empty(); });
    EXPECT_TRUE(arrived) << "no answer within 10 s";
    if (!arrived) return json();
    // Catches a second answer that came before this point.
    EXPECT_EQ(m_answers.size(), 1u) << "answered more than once";
    return json::parse(m_answers.front());
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::vector<std::string> m_answers;
};

class dispatcher_fixture : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("tillwise-dispatcher-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    // Relative database names such as sqlite:tillwise.db end up in m_dir, so tests can look for
    // the files there.
    m_sql.emplace(m_dir);
    bridge::host_services services;
    // A reply has three parts: success, the result as JSON text and the error text. The result
    // "null" therefore reaches the page as a null, not as a word.
    services.open_url = [this](std::string url, sql::reply_fn done) {
      m_opened.push_back(url);
      done({true, "null", {}});
    };
    services.print_html = [this](std::string html, sql::reply_fn done) {
      m_printed.push_back(html);
      // A document containing "jam" is the tests' way to ask for a failed print. It is recorded
      // first, so failed jobs appear in m_printed too.
      if (html.find("jam") != std::string::npos) return done({false, {}, "printing failed: paper jam"});
      done({true, "true", {}});
    };
    // A keyring in memory: enough to see what reaches the credential store.
    services.secret_get = [this](std::string name, sql::reply_fn done) {
      m_secret_calls.push_back("get " + name);
      const auto found = m_secrets.find(name);
      // An unknown name answers null instead of an error. A known value goes through dump(), which
      // adds the quotes and escapes that make it valid JSON.
      done({true, found == m_secrets.end() ? "null" : json(found->second).dump(), {}});
    };
    services.secret_set = [this](std::string name, std::string value, sql::reply_fn done) {
      m_secret_calls.push_back("set " + name);
      m_secrets[name] = value;
      done({true, "null", {}});
    };
    services.secret_delete = [this](std::string name, sql::reply_fn done) {
      m_secret_calls.push_back("delete " + name);
      // erase() returns the number of entries removed, 0 or 1 for a map, which becomes the answer
      // false or true.
      done({true, m_secrets.erase(name) ? "true" : "false", {}});
    };
    services.commands["backup_list"] = [](const json &args, sql::reply_fn done) {
      done({true, json{{"echo", args}}.dump(), {}});
    };
    // The dispatcher gets a plain pointer to the plug-in, so m_sql must be in place first and
    // outlive it.
    m_dispatcher.emplace("tillwise://localhost", &*m_sql, std::move(services));
  }
  // The order matters: the dispatcher goes before the plug-in it points to, and the plug-in before
  // the folder with its database files.
  void TearDown() override {
    m_dispatcher.reset();
    m_sql.reset();
    fs::remove_all(m_dir);
  }

  // Waiting here makes each call synchronous for the test, even when the answer comes from a
  // worker thread.
  json call(const std::string &message, const std::string &page = k_page) {
    answer_box box;
    m_dispatcher->handle(message, page, box.sink());
    return box.wait();
  }
  // Builds the envelope the page would send, with a fresh id for each call. Tests of malformed
  // messages use the overload above to pass raw text.
  json call(const std::string &cmd, const json &args, const std::string &page = k_page) {
    return call(json{{"id", ++m_next_id}, {"cmd", cmd}, {"args", args}}.dump(), page);
  }

  fs::path m_dir;
  std::optional<sql::plugin> m_sql;
  std::optional<bridge::dispatcher> m_dispatcher;
  std::vector<std::string> m_opened, m_printed, m_secret_calls;
  std::map<std::string, std::string> m_secrets;
  int m_next_id = 0;
};

TEST_F(dispatcher_fixture, malformed_messages_reject_without_an_id) {
  // The rows go through the checks in turn: the text must parse, be an object, carry a command
  // that is a string, and have arguments that are an object. The last row names a real command, so
  // its arguments alone are at fault.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "malformed bridge message: expected a JSON object"},
      {"not json", "malformed bridge message: expected a JSON object"},
      {"[1,2]", "malformed bridge message: expected a JSON object"},
      {R"({"id":4})", "malformed bridge message: missing command name"},
      {R"({"id":5,"cmd":7})", "malformed bridge message: missing command name"},
      {R"({"id":6,"cmd":"greet","args":[1]})", "malformed bridge message: arguments of greet must be an object"},
  };
  for (const auto &[message, error] : cases) {
    const json a = call(message);
    EXPECT_FALSE(a["ok"].get<bool>()) << message;
    EXPECT_EQ(a["error"], error) << message;
  }
  // The id is echoed once it could be read.
  EXPECT_TRUE(call("not json")["id"].is_null());
  // The id comes back in its own JSON type, a number here and a string in the next line, so the
  // page can match it to its call.
  EXPECT_EQ(call(R"({"id":5,"cmd":7})")["id"], 5);
  EXPECT_EQ(call(R"({"id":"a-1","cmd":"nope"})")["id"], "a-1");
}

TEST_F(dispatcher_fixture, greet_answers_a_text_name_and_rejects_anything_else) {
  const json ok = call("greet", {{"name", "Ada"}});
  EXPECT_TRUE(ok["ok"].get<bool>());
  EXPECT_EQ(ok["result"], "Hello, Ada! You've been greeted from C++!");
  // Quotes, markup and multi-byte text come back unchanged: escaping belongs to the JSON transport
  // and is undone by parsing.
  EXPECT_EQ(call("greet", {{"name", "\"<b>\xe2\x82\xa6\"</b>"}})["result"],
            "Hello, \"<b>\xe2\x82\xa6\"</b>! You've been greeted from C++!");

  // The name is absent, null, a number, an array or under a wrong key. None of them is converted
  // to text.
  const std::vector<json> bad = {
      json::object(), {{"name", nullptr}}, {{"name", 42}}, {{"name", json::array()}}, {{"nombre", "Ada"}}};
  for (const auto &args : bad) {
    const json a = call("greet", args);
    EXPECT_FALSE(a["ok"].get<bool>()) << args;
    EXPECT_TRUE(a["error"].get<std::string>().starts_with("invalid args `name` for command `greet`")) << a;
  }
  // A message without args at all is a missing name, not a crash.
  EXPECT_FALSE(call(R"({"id":1,"cmd":"greet"})")["ok"].get<bool>());
}

TEST_F(dispatcher_fixture, unknown_commands_are_not_found) {
  // "plugin:sql|drop" has the prefix of a real plug-in but no such operation, and is answered like
  // any unknown name. The empty command gives two spaces in a row in the message.
  for (const char *cmd : {"greets", "plugin:sql|drop", "plugin:fs|read", ""}) {
    const json a = call(cmd, json::object());
    EXPECT_FALSE(a["ok"].get<bool>());
    EXPECT_EQ(a["error"], std::string("command ") + cmd + " not found");
  }
}

TEST_F(dispatcher_fixture, calls_from_any_other_page_are_not_allowed) {
  // Scheme and host both have to match: the list has the right host under http and the right
  // scheme with another host, besides addresses without any host.
  const std::vector<std::string> pages = {
      "https://example.com/", "http://localhost/index.html", "tillwise://evil.example/index.html", "about:blank", "",
      "file:///tmp/x.html"};
  for (const auto &page : pages) {
    // The three commands are real ones with usable arguments, so the page is the one reason left
    // to refuse them.
    for (const auto &[cmd, args] :
         std::vector<std::pair<std::string, json>>{{"greet", {{"name", "x"}}},
                                                   {"plugin:sql|load", {{"db", "sqlite:stolen.db"}}},
                                                   {"plugin:opener|open_url", {{"url", "https://example.com"}}}}) {
      const json a = call(cmd, args, page);
      EXPECT_FALSE(a["ok"].get<bool>()) << page << " " << cmd;
      EXPECT_EQ(a["error"], cmd + " not allowed on this page") << page;
    }
  }
  // The refusal has to come before any effect: no address reached the opener and no database file
  // was created.
  EXPECT_TRUE(m_opened.empty());
  EXPECT_FALSE(fs::exists(m_dir / "stolen.db"));
  // The app's own page, in any of its addresses.
  EXPECT_TRUE(call("greet", {{"name", "x"}}, "tillwise://localhost/")["ok"].get<bool>());
  // Scheme and host compare without regard to case, and path, query and fragment play no part.
  EXPECT_TRUE(call("greet", {{"name", "x"}}, "TILLWISE://LocalHost/pos?x=1#y")["ok"].get<bool>());
}

TEST_F(dispatcher_fixture, sql_commands_reach_the_plugin_and_keep_its_answers) {
  EXPECT_EQ(call("plugin:sql|load", {{"db", "sqlite:tillwise.db"}})["result"], "sqlite:tillwise.db");
  EXPECT_TRUE(fs::exists(m_dir / "tillwise.db"));
  EXPECT_TRUE(
      call("plugin:sql|execute", {{"db", "sqlite:tillwise.db"},
                                  {"query", "CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, price REAL)"},
                                  {"values", json::array()}})["ok"]
          .get<bool>());
  // The values are bound to the question marks in order, so the name and the price keep their
  // types, text and number.
  const json inserted = call("plugin:sql|execute", {{"db", "sqlite:tillwise.db"},
                                                    {"query", "INSERT INTO products (name, price) VALUES (?, ?)"},
                                                    {"values", {"Indomie \xe2\x82\xa6", 250.5}}});
  // Execute answers a pair of numbers; for the first row of a new table both are 1.
  EXPECT_EQ(inserted["result"], json::array({1, 1}));
  const json rows = call(
      "plugin:sql|select",
      {{"db", "sqlite:tillwise.db"}, {"query", "SELECT id, name, price FROM products"}, {"values", json::array()}});
  // Rows come back as objects keyed by column name. The sign is typed directly here and as three
  // escaped bytes in the insert, so source and answer both have to be UTF-8.
  EXPECT_EQ(rows["result"], json::parse(R"([{"id":1,"name":"Indomie ₦","price":250.5}])"));

  // Plug-in errors reach the page word for word.
  const json bad =
      call("plugin:sql|select",
           {{"db", "sqlite:tillwise.db"}, {"query", "SELECT nope FROM products"}, {"values", json::array()}});
  EXPECT_FALSE(bad["ok"].get<bool>());
  EXPECT_TRUE(bad["error"].get<std::string>().starts_with("error returned from database:")) << bad;
  // Select does not open a database by itself: without an earlier load the name is refused.
  EXPECT_EQ(
      call("plugin:sql|select", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}, {"values", json::array()}})["error"],
      "database sqlite:other.db not loaded");
  // Close also works without a db argument.
  EXPECT_EQ(call("plugin:sql|close", json::object())["result"], true);
}

TEST_F(dispatcher_fixture, opener_takes_only_external_addresses) {
  // Web, mail and telephone addresses pass, and the scheme may be in capitals.
  for (const char *url : {"https://wa.me/send?phone=2348012345678&text=hi", "http://example.com", "mailto:a@b.ng",
                          "tel:+2348012345678", "HTTPS://EXAMPLE.COM"}) {
    EXPECT_TRUE(call("plugin:opener|open_url", {{"url", url}})["ok"].get<bool>()) << url;
  }
  // Refused are local files, script, the app's own scheme, and texts with no scheme at all, the
  // empty one included.
  for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "tillwise://localhost/x", "/relative", ""}) {
    const json a = call("plugin:opener|open_url", {{"url", url}});
    EXPECT_FALSE(a["ok"].get<bool>()) << url;
    EXPECT_TRUE(a["error"].get<std::string>().starts_with("not allowed to open")) << a;
  }
  EXPECT_FALSE(call("plugin:opener|open_url", {{"url", 5}})["ok"].get<bool>());
  // Five is the number of addresses in the first list, so none of the refused ones got to the
  // service.
  EXPECT_EQ(m_opened.size(), 5u);
}

TEST_F(dispatcher_fixture, print_html_forwards_the_document_and_its_outcome) {
  EXPECT_EQ(call("print_html", {{"html", "<p>receipt</p>"}})["result"], true);
  const json failed = call("print_html", {{"html", "<p>jam</p>"}});
  EXPECT_EQ(failed["error"], "printing failed: paper jam");
  EXPECT_FALSE(call("print_html", json::object())["ok"].get<bool>());
  // Two documents for three calls: the one without html was refused before the print service saw
  // it, and the failed one was not tried again.
  EXPECT_EQ(m_printed, (std::vector<std::string>{"<p>receipt</p>", "<p>jam</p>"}));
}

TEST_F(dispatcher_fixture, secret_commands_check_names_and_values_before_the_store_sees_them) {
  EXPECT_EQ(call("secret_get", {{"name", "cloud_auth_token"}})["result"], nullptr);
  // The quote and the multi-byte sign would break an answer put together without JSON escaping;
  // the read below shows them intact.
  EXPECT_EQ(call("secret_set", {{"name", "cloud_auth_token"}, {"value", "t0k\"en \xe2\x82\xa6"}})["result"], nullptr);
  EXPECT_EQ(call("secret_get", {{"name", "cloud_auth_token"}})["result"], "t0k\"en \xe2\x82\xa6");
  EXPECT_EQ(call("secret_delete", {{"name", "cloud_auth_token"}})["result"], true);
  // Deleting a name that is already gone is a success with the answer false, not an error.
  EXPECT_EQ(call("secret_delete", {{"name", "cloud_auth_token"}})["result"], false);
  // Both limits are inclusive: a name of 128 characters and a value of 65,536 bytes are accepted.
  // The refused list has each of them one longer, 129 and 65,537.
  EXPECT_EQ(call("secret_set", {{"name", std::string(128, 'a')}, {"value", std::string(64 * 1024, 'v')}})["result"],
            nullptr);

  const std::vector<std::tuple<std::string, json, std::string>> refused = {
      {"secret_get", json::object(), "invalid args `name` for command `secret_get`"},
      {"secret_get", {{"name", 7}}, "invalid args `name` for command `secret_get`"},
      {"secret_get", {{"name", ""}}, "invalid args `name` for command `secret_get`: expected 1-128"},
      {"secret_get", {{"name", "../x"}}, "invalid args `name` for command `secret_get`: expected 1-128"},
      {"secret_delete", {{"name", "a b"}}, "invalid args `name` for command `secret_delete`: expected 1-128"},
      {"secret_set", {{"name", std::string(129, 'a')}, {"value", "v"}}, "invalid args `name` for command `secret_set`"},
      {"secret_set", {{"name", "token"}}, "invalid args `value` for command `secret_set`"},
      {"secret_set", {{"name", "token"}, {"value", 5}}, "invalid args `value` for command `secret_set`"},
      {"secret_set",
       {{"name", "token"}, {"value", std::string(64 * 1024 + 1, 'v')}},
       "invalid args `value` for command `secret_set`: longer than 64 KiB"},
  };
  // Taken after the six accepted calls, so any refused call that got through would raise the
  // count.
  const auto calls_before = m_secret_calls.size();
  for (const auto &[cmd, args, prefix] : refused) {
    const json a = call(cmd, args);
    // The arguments are cut to 80 characters because one row carries a value of over 64 KiB.
    EXPECT_FALSE(a["ok"].get<bool>()) << cmd << " " << args.dump().substr(0, 80);
    EXPECT_TRUE(a["error"].get<std::string>().starts_with(prefix)) << a["error"];
  }
  EXPECT_EQ(m_secret_calls.size(), calls_before) << "refused calls never reach the store";
  // Another page gets nothing, not even the question.
  EXPECT_EQ(call("secret_get", {{"name", "cloud_auth_token"}}, "https://example.com/")["error"],
            "secret_get not allowed on this page");
  EXPECT_EQ(m_secret_calls.size(), calls_before);
}

TEST_F(dispatcher_fixture, further_host_commands_get_their_argument_object) {
  // A command registered in services.commands gets the args object itself, without the id and cmd
  // around it; the echo makes that visible.
  EXPECT_EQ(call("backup_list", {{"folder", "/tmp/x"}})["result"], json::parse(R"({"echo":{"folder":"/tmp/x"}})"));
  // The page check covers registered commands as well, so a new one need not repeat it.
  EXPECT_EQ(call("backup_list", json::object(), "https://example.com/")["error"],
            "backup_list not allowed on this page");
}

TEST(bridge_answers, are_json_the_page_can_parse) {
  // The id and the result are passed as ready JSON text and placed as they are: "7" becomes the
  // number 7 and the list stays a list instead of a quoted string.
  EXPECT_EQ(json::parse(bridge::answer_ok("7", R"([{"a":1}])")),
            json::parse(R"({"id":7,"ok":true,"result":[{"a":1}]})"));
  // The error is plain text, unlike the result, so it has to be escaped on the way in. Parsing
  // must give back the very same characters, line break included.
  const json e = json::parse(bridge::answer_error("null", "quote \" backslash \\ newline \n \xe2\x82\xa6"));
  EXPECT_EQ(e["error"], "quote \" backslash \\ newline \n \xe2\x82\xa6");
  // Invalid UTF-8 in an error text still yields parseable JSON.
  const json parsed = json::parse(bridge::answer_error("1", "bad \xff byte"));
  EXPECT_EQ(parsed["id"], 1);
}

TEST(origin_of, takes_scheme_and_authority) {
  const std::vector<std::pair<const char *, const char *>> cases = {
      {"tillwise://localhost/index.html", "tillwise://localhost"},
      {"tillwise://localhost", "tillwise://localhost"},
      {"https://User:pw@Example.COM:8443/a?b#c", "https://example.com:8443"},
      {"about:blank", ""},
      {"data:text/html,hi", ""},
      {"://nohost", ""},
      {"tillwise:///index.html", ""},
      {"", ""},
  };
  for (const auto &[uri, origin] : cases) EXPECT_EQ(bridge::origin_of(uri), origin) << uri;
}

} // namespace
