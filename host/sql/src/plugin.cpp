// The SQL plug-in's command dispatcher: checks each request's arguments on
// the caller's thread and hands the work to the worker of the database it
// names. No exception leaves invoke(); every failure becomes a reply text.
#include "tillwise/sql/plugin.hpp"

#include "connection.hpp"
#include "database_path.hpp"
#include "json_text.hpp"
#include "statement.hpp"

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tillwise::sql {
namespace {

using detail::error_reply;
using detail::json;

constexpr std::string_view cmd_load = "plugin:sql|load";
constexpr std::string_view cmd_execute = "plugin:sql|execute";
constexpr std::string_view cmd_select = "plugin:sql|select";
constexpr std::string_view cmd_close = "plugin:sql|close";
constexpr std::string_view cmd_batch = "plugin:sql|batch";
constexpr std::string_view cmd_blocks = "plugin:sql|blocks";
constexpr std::string_view cmd_read = "plugin:sql|read";

// Requests are small; a bigger one is a fault and is refused before parsing.
constexpr std::size_t max_args_size = 64U * 1024U * 1024U;
constexpr int max_nesting = 64;
// A page uses one database; this only bounds the threads a faulty page
// could start.
constexpr std::size_t max_open_databases = 32;
// Readers per loaded database: two reads run side by side, one per core of
// a small till, beside the writer.
constexpr std::size_t max_readers = 2;

// Parses the argument object; on failure returns false with `error` set.
bool parse_args(std::string_view text, json &args, std::string &error) {
  if (text.size() > max_args_size) {
    error = "invalid arguments: the request is larger than 64 MiB";
    return false;
  }
  if (detail::json_nesting_depth(text, max_nesting) > max_nesting) {
    error = "invalid arguments: values are nested more than 64 levels deep";
    return false;
  }
  try {
    args = json::parse(text);
  } catch (const std::exception &e) {
    error = std::string("invalid arguments: ") + e.what();
    return false;
  }
  if (!args.is_object()) {
    error = "invalid arguments: expected a JSON object";
    return false;
  }
  return true;
}

// The string member `key`, or null with `error` set when it is missing or
// not a string.
const std::string *string_member(const json &args, const char *key, std::string &error) {
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string()) {
    error = std::string("invalid arguments: `") + key + "` must be a string";
    return nullptr;
  }
  return &found->get_ref<const std::string &>();
}

// Why a list of batch statements is malformed (each an object with a string
// `query`, an array `values` and an optional boolean `select`), or nothing.
// `which` starts the text, followed by the statement's position from 1.
std::optional<std::string> check_statements(const json &statements, const std::string &which_prefix) {
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const json &statement = statements[i];
    const std::string which = which_prefix + std::to_string(i + 1);
    if (!statement.is_object()) return which + " must be an object";
    const auto query = statement.find("query");
    if (query == statement.end() || !query->is_string()) return which + ": `query` must be a string";
    const auto values = statement.find("values");
    if (values == statement.end() || !values->is_array()) return which + ": `values` must be an array";
    const auto select = statement.find("select");
    if (select != statement.end() && !select->is_boolean()) return which + ": `select` must be true or false when given";
  }
  return std::nullopt;
}

// The database name and the list of statements of a batch or a read, each
// statement checked; or the reply that refuses the request.
std::optional<reply> statement_list(json &args, const std::string *&db, json *&statements) {
  std::string error;
  db = string_member(args, "db", error);
  if (db == nullptr) return error_reply(std::move(error));
  const auto found = args.find("statements");
  if (found == args.end() || !found->is_array()) {
    return error_reply("invalid arguments: `statements` must be an array");
  }
  if (auto bad = check_statements(*found, "invalid arguments: statement ")) return error_reply(std::move(*bad));
  statements = &*found;
  return std::nullopt;
}

} // namespace

struct plugin::impl {
  std::filesystem::path config_dir;
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<detail::connection>, std::less<>> open;
  // The readers of each loaded database, made at its first read.
  std::map<std::string, std::vector<std::shared_ptr<detail::connection>>, std::less<>> readers;
  std::vector<std::shared_ptr<detail::connection>> retired; // closing or closed

  // Joins the workers of closed databases that have ended. Caller holds
  // `mutex`.
  void sweep_retired() {
    std::erase_if(retired, [](const std::shared_ptr<detail::connection> &c) {
      if (!c->finished()) return false;
      c->join();
      return true;
    });
  }

  // Each either queues a job that answers through `done` (and returns
  // nothing) or returns the answer for the caller to give at once.
  std::optional<reply> load(const json &args, reply_fn &done);
  std::optional<reply> run(bool select, json &args, reply_fn &done);
  std::optional<reply> close(const json &args, reply_fn &done);
  std::optional<reply> batch(json &args, reply_fn &done);
  std::optional<reply> blocks(json &args, reply_fn &done);
  std::optional<reply> read(json &args, reply_fn &done);
};

std::optional<reply> plugin::impl::load(const json &args, reply_fn &done) {
  std::string error;
  const std::string *db = string_member(args, "db", error);
  if (db == nullptr) return error_reply(std::move(error));
  auto path = detail::resolve_database_path(config_dir, *db);
  if (!path.ok) return error_reply(std::move(path.error));

  const std::lock_guard lock(mutex);
  sweep_retired();
  auto found = open.find(*db);
  if (found == open.end()) {
    if (open.size() >= max_open_databases) {
      return error_reply("too many databases loaded (at most 32)");
    }
    auto conn = std::make_shared<detail::connection>(*db, std::move(path.file));
    // Calls sent before a close of this name run before any call sent
    // after the new load: wait for the closing connection to finish.
    for (const auto &old : retired) {
      if (old->name() != *db || old->finished()) continue;
      conn->post([old](detail::connection &) { old->wait_finished(); });
    }
    found = open.emplace(*db, std::move(conn)).first;
  }
  found->second->post([done = std::move(done)](detail::connection &c) { done(c.open()); });
  return std::nullopt;
}

std::optional<reply> plugin::impl::run(bool select, json &args, reply_fn &done) {
  std::string error;
  const std::string *db = string_member(args, "db", error);
  const std::string *query = db != nullptr ? string_member(args, "query", error) : nullptr;
  if (query == nullptr) return error_reply(std::move(error));
  const auto values = args.find("values");
  if (values == args.end() || !values->is_array()) {
    return error_reply("invalid arguments: `values` must be an array");
  }

  const std::lock_guard lock(mutex);
  const auto found = open.find(*db);
  if (found == open.end()) return error_reply(detail::not_loaded_error(*db));
  found->second->post(
      [select, query = *query, values = std::move(*values), done = std::move(done)](detail::connection &c) {
        done(select ? c.select(query, values) : c.execute(query, values));
      });
  return std::nullopt;
}

// Checks every statement of the list before any of them runs, so a batch
// with a malformed entry changes nothing.
std::optional<reply> plugin::impl::batch(json &args, reply_fn &done) {
  const std::string *db = nullptr;
  json *statements = nullptr;
  if (auto bad = statement_list(args, db, statements)) return bad;

  const std::lock_guard lock(mutex);
  const auto found = open.find(*db);
  if (found == open.end()) return error_reply(detail::not_loaded_error(*db));
  found->second->post([statements = std::move(*statements), done = std::move(done)](detail::connection &c) {
    done(c.batch(statements));
  });
  return std::nullopt;
}

// As batch, for a list of blocks (each a list of statements) that run as
// one transaction each; see connection::blocks.
std::optional<reply> plugin::impl::blocks(json &args, reply_fn &done) {
  std::string error;
  const std::string *db = string_member(args, "db", error);
  if (db == nullptr) return error_reply(std::move(error));
  std::string chain;
  if (const auto found = args.find("chain"); found != args.end() && !found->is_null()) {
    if (!found->is_string()) return error_reply("invalid arguments: `chain` must be a string when given");
    chain = found->get<std::string>();
  }
  const auto blocks = args.find("blocks");
  if (blocks == args.end() || !blocks->is_array()) {
    return error_reply("invalid arguments: `blocks` must be an array");
  }
  for (std::size_t b = 0; b < blocks->size(); ++b) {
    const json &list = (*blocks)[b];
    const std::string which = "invalid arguments: block " + std::to_string(b + 1);
    if (!list.is_array()) return error_reply(which + " must be an array");
    if (auto bad = check_statements(list, which + ", statement ")) return error_reply(std::move(*bad));
  }

  const std::lock_guard lock(mutex);
  const auto found = open.find(*db);
  if (found == open.end()) return error_reply(detail::not_loaded_error(*db));
  found->second->post(
      [chain = std::move(chain), blocks = std::move(*blocks), done = std::move(done)](detail::connection &c) {
        done(c.blocks(chain, blocks));
      });
  return std::nullopt;
}

// A list of statements that only read, run on a reader of the database:
// the one with the least work queued, or a new one while there are fewer
// than max_readers.
std::optional<reply> plugin::impl::read(json &args, reply_fn &done) {
  const std::string *db = nullptr;
  json *statements = nullptr;
  if (auto bad = statement_list(args, db, statements)) return bad;

  const std::lock_guard lock(mutex);
  const auto found = open.find(*db);
  if (found == open.end()) return error_reply(detail::not_loaded_error(*db));
  auto &pool = readers[*db];
  std::shared_ptr<detail::connection> chosen;
  for (const auto &r : pool) {
    if (!chosen || r->pending() < chosen->pending()) chosen = r;
  }
  if ((!chosen || chosen->pending() > 0) && pool.size() < max_readers) {
    chosen = std::make_shared<detail::connection>(*db, found->second->file(), detail::role::reader);
    pool.push_back(chosen);
  }
  chosen->add_pending();
  chosen->post([statements = std::move(*statements), done = std::move(done)](detail::connection &c) {
    reply answer = c.read(statements);
    c.finish_pending();
    done(std::move(answer));
  });
  return std::nullopt;
}

std::optional<reply> plugin::impl::close(const json &args, reply_fn &done) {
  const auto member = args.find("db");
  const bool all = member == args.end() || member->is_null();
  if (!all && !member->is_string()) {
    return error_reply("invalid arguments: `db` must be a string when given");
  }

  std::vector<std::shared_ptr<detail::connection>> closing;
  {
    const std::lock_guard lock(mutex);
    if (all) {
      for (auto &entry : open) closing.push_back(std::move(entry.second));
      open.clear();
      for (auto &entry : readers) closing.insert(closing.end(), entry.second.begin(), entry.second.end());
      readers.clear();
    } else {
      const auto found = open.find(member->get_ref<const std::string &>());
      if (found == open.end()) {
        return error_reply(detail::not_loaded_error(member->get_ref<const std::string &>()));
      }
      closing.push_back(std::move(found->second));
      open.erase(found);
      if (const auto pool = readers.find(member->get_ref<const std::string &>()); pool != readers.end()) {
        closing.insert(closing.end(), pool->second.begin(), pool->second.end());
        readers.erase(pool);
      }
    }
    retired.insert(retired.end(), closing.begin(), closing.end());
  }
  if (closing.empty()) return detail::ok_reply("true");

  // Answer once every database has run its queued work and closed.
  auto remaining = std::make_shared<std::atomic<std::size_t>>(closing.size());
  auto shared_done = std::make_shared<reply_fn>(std::move(done));
  for (const auto &conn : closing) {
    conn->post([remaining, shared_done](detail::connection &c) {
      c.close_handle();
      if (remaining->fetch_sub(1) == 1) (*shared_done)(detail::ok_reply("true"));
    });
    conn->stop();
  }
  return std::nullopt;
}

plugin::plugin(std::filesystem::path config_dir) : m_impl(std::make_unique<impl>()) {
  m_impl->config_dir = std::move(config_dir);
}

plugin::~plugin() {
  std::vector<std::shared_ptr<detail::connection>> all;
  {
    const std::lock_guard lock(m_impl->mutex);
    for (auto &entry : m_impl->open) all.push_back(std::move(entry.second));
    m_impl->open.clear();
    for (auto &entry : m_impl->readers) all.insert(all.end(), entry.second.begin(), entry.second.end());
    m_impl->readers.clear();
    all.insert(all.end(), m_impl->retired.begin(), m_impl->retired.end());
    m_impl->retired.clear();
  }
  for (const auto &conn : all) conn->stop();
  for (const auto &conn : all) conn->join();
}

bool plugin::handles(std::string_view command) {
  return command == cmd_load || command == cmd_execute || command == cmd_select || command == cmd_close ||
         command == cmd_batch || command == cmd_blocks || command == cmd_read;
}

void plugin::invoke(std::string_view command, std::string_view args_json, reply_fn done) {
  std::optional<reply> now;
  try {
    json args;
    std::string error;
    if (!handles(command)) {
      now = error_reply("unknown command: " + std::string(command));
    } else if (!parse_args(args_json, args, error)) {
      now = error_reply(std::move(error));
    } else if (command == cmd_load) {
      now = m_impl->load(args, done);
    } else if (command == cmd_close) {
      now = m_impl->close(args, done);
    } else if (command == cmd_batch) {
      now = m_impl->batch(args, done);
    } else if (command == cmd_blocks) {
      now = m_impl->blocks(args, done);
    } else if (command == cmd_read) {
      now = m_impl->read(args, done);
    } else {
      now = m_impl->run(command == cmd_select, args, done);
    }
  } catch (const std::exception &e) {
    // Only resource exhaustion gets here. When `done` was already moved
    // into a queued job, that job answers.
    if (done) now = error_reply(std::string("internal error: ") + e.what());
  } catch (...) {
    if (done) now = error_reply("internal error");
  }
  if (now && done) done(std::move(*now));
}

reply plugin::invoke_sync(std::string_view command, std::string_view args_json) {
  auto answer = std::make_shared<std::promise<reply>>();
  auto future = answer->get_future();
  invoke(command, args_json, [answer](reply r) { answer->set_value(std::move(r)); });
  return future.get();
}

} // namespace tillwise::sql
