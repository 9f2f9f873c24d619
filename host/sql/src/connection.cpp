// The per-database worker, SQLite handle and statement cache.
#include "connection.hpp"

#include "json_text.hpp"

#include <algorithm>
#include <cctype>

namespace tillwise::sql::detail {
namespace {

constexpr std::size_t cache_capacity = 64;
constexpr int busy_timeout_ms = 5000;
// Values are always bound, so statement text stays small; a longer text is a
// fault in the caller and is refused by the engine with its own error.
constexpr int max_sql_length = 1'000'000;
// Chains are short-lived (one download merge each); only the latest few are
// remembered as broken.
constexpr std::size_t max_broken_chains = 64;

// True when `rest` holds only white space and comments.
bool only_comments(sqlite3 *db, std::string_view rest) {
  const char *tail = nullptr;
  sqlite3_stmt *extra = nullptr;
  const int rc = sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &extra, &tail);
  const bool empty = rc == SQLITE_OK && extra == nullptr;
  sqlite3_finalize(extra);
  return empty;
}

// Pragmas that would make SQLite write its temporary files in a folder the
// statement names.
bool moves_temporary_files(const char *pragma) {
  if (pragma == nullptr) return false;
  const std::string_view name = pragma;
  const auto same = [&](std::string_view other) {
    return name.size() == other.size() && std::equal(name.begin(), name.end(), other.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  return same("temp_store_directory") || same("data_store_directory");
}

} // namespace

int connection::authorize(void *self, int action, const char *arg1, const char *, const char *, const char *) {
  auto &c = *static_cast<connection *>(self);
  if (c.m_role == role::reader && !c.m_own_statement) {
    switch (action) {
    case SQLITE_PRAGMA:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      c.m_refused = "a read may only read: pragmas and transaction statements are not allowed";
      return SQLITE_DENY;
    default: break;
    }
  }
  switch (action) {
  case SQLITE_ATTACH:
    // VACUUM rebuilds the file through a private temporary database that
    // it attaches, by an empty name, while the statement runs. Every
    // other ATTACH is refused: one written in a statement is seen while
    // preparing, VACUUM INTO's target file while running.
    if (!c.m_preparing && arg1 != nullptr && *arg1 == '\0') return SQLITE_OK;
    c.m_refused = c.m_preparing ? "ATTACH is not allowed: a statement may use only the database it was sent to"
                                : "VACUUM INTO is not allowed: the database may not be copied to another file";
    return SQLITE_DENY;
  case SQLITE_DETACH:
    c.m_refused = "DETACH is not allowed: a statement may use only the database it was sent to";
    return SQLITE_DENY;
  case SQLITE_PRAGMA:
    if (!moves_temporary_files(arg1)) return SQLITE_OK;
    c.m_refused = "PRAGMA " + std::string(arg1) + " is not allowed: temporary files stay where SQLite puts them";
    return SQLITE_DENY;
  default: return SQLITE_OK;
  }
}

std::string connection::statement_error() const {
  const int code = sqlite3_extended_errcode(m_db);
  if (code == SQLITE_AUTH && !m_refused.empty()) return database_error(code, m_refused);
  return database_error(m_db);
}

connection::connection(std::string name, std::filesystem::path file, role kind)
    : m_name(std::move(name)), m_file(std::move(file)), m_role(kind) {
  m_thread = std::thread([this] { worker_loop(); });
}

connection::~connection() {
  stop();
  join();
}

void connection::post(job work) {
  {
    const std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(work));
  }
  m_wake.notify_one();
}

void connection::stop() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_one();
}

bool connection::finished() const {
  const std::lock_guard lock(m_mutex);
  return m_finished;
}

void connection::join() {
  if (m_thread.joinable()) m_thread.join();
}

void connection::wait_finished() const {
  std::unique_lock lock(m_mutex);
  m_finished_cv.wait(lock, [this] { return m_finished; });
}

void connection::worker_loop() {
  for (;;) {
    job next;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_jobs.empty()) break; // stopping and drained
      next = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    try {
      next(*this);
    } catch (...) {
      // A job answers its own caller; a throwing reply callback must
      // not take the worker (and every later call) down with it.
    }
  }
  close_handle();
  {
    const std::lock_guard lock(m_mutex);
    m_finished = true;
  }
  m_finished_cv.notify_all();
}

reply connection::open() {
  if (m_db != nullptr) return ok_reply(json_string(m_name));

  const bool reader = m_role == role::reader;
  if (!reader) {
    std::error_code ec;
    std::filesystem::create_directories(m_file.parent_path(), ec);
    if (ec) {
      return error_reply("cannot create the folder " + m_file.parent_path().string() + ": " + ec.message());
    }
  }
  sqlite3 *db = nullptr;
  const auto file = m_file.u8string();
  // A reader opens the writer's file as it is (read and write, for the
  // shared-memory index of its log) and never creates one.
  int rc = sqlite3_open_v2(reinterpret_cast<const char *>(file.c_str()), &db,
                           SQLITE_OPEN_READWRITE | (reader ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX |
                               SQLITE_OPEN_EXRESCODE,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string error = db != nullptr ? database_error(db) : database_error(rc, sqlite3_errstr(rc));
    sqlite3_close(db);
    return error_reply(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busy_timeout_ms);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, max_sql_length);
  // Reading the schema makes a file that is not a database fail here,
  // at load, rather than at the first statement.
  // Pages are read through a memory map: a scan of a large table then
  // copies no page into the page cache.
  const std::string setup = std::string("PRAGMA foreign_keys = ON; PRAGMA mmap_size = 268435456; ") +
                            (reader ? "PRAGMA query_only = ON; " : "") + "SELECT count(*) FROM sqlite_schema;";
  rc = sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    std::string error = database_error(db);
    sqlite3_close(db);
    return error_reply(std::move(error));
  }
  sqlite3_set_authorizer(db, &connection::authorize, this);
  m_db = db;
  return ok_reply(json_string(m_name));
}

void connection::close_handle() {
  for (auto &entry : m_cache) sqlite3_finalize(entry.second);
  m_cache_index.clear();
  m_cache.clear();
  if (m_db != nullptr) {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
}

sqlite3_stmt *connection::prepare(std::string_view query, std::string &error) {
  if (const auto found = m_cache_index.find(query); found != m_cache_index.end()) {
    m_cache.splice(m_cache.begin(), m_cache, found->second);
    return found->second->second;
  }
  if (query.find('\0') != std::string_view::npos) {
    error = "the query must not contain NUL characters";
    return nullptr;
  }
  if (query.size() > static_cast<std::size_t>(max_sql_length)) {
    error = database_error(SQLITE_TOOBIG, "statement too long");
    return nullptr;
  }
  sqlite3_stmt *stmt = nullptr;
  const char *tail = nullptr;
  m_refused.clear();
  m_preparing = true;
  const int rc =
      sqlite3_prepare_v3(m_db, query.data(), static_cast<int>(query.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  bool more_statements = false;
  if (rc == SQLITE_OK && stmt != nullptr) {
    const auto used = static_cast<std::size_t>(tail - query.data());
    more_statements = used < query.size() && !only_comments(m_db, query.substr(used));
  }
  m_preparing = false;
  if (rc != SQLITE_OK) {
    error = statement_error();
    sqlite3_finalize(stmt);
    return nullptr;
  }
  if (stmt == nullptr) {
    error = "the query holds no SQL statement";
    return nullptr;
  }
  if (more_statements) {
    sqlite3_finalize(stmt);
    error = "the query holds more than one SQL statement; send one statement per call";
    return nullptr;
  }
  if (m_cache.size() >= cache_capacity) {
    m_cache_index.erase(m_cache.back().first);
    sqlite3_finalize(m_cache.back().second);
    m_cache.pop_back();
  }
  m_cache.emplace_front(std::string(query), stmt);
  m_cache_index.emplace(m_cache.front().first, m_cache.begin());
  return stmt;
}

reply connection::run(std::string_view query, const json &values, std::string *rows) {
  if (m_db == nullptr) return error_reply(not_loaded_error(m_name));
  std::string error;
  sqlite3_stmt *stmt = prepare(query, error);
  if (stmt == nullptr) return error_reply(std::move(error));

  if (m_role == role::reader && sqlite3_stmt_readonly(stmt) == 0) {
    return error_reply("a read may only read: the statement would change the database");
  }
  reply result;
  const sqlite3_int64 changes_before = sqlite3_total_changes64(m_db);
  if (bind_values(stmt, values, error)) {
    // Column names are read after the first step: a cached statement is
    // prepared again inside sqlite3_step when the schema has changed,
    // and its columns may differ from before.
    std::vector<std::string> keys;
    if (rows != nullptr) rows->push_back('[');
    bool first = true;
    int rc = SQLITE_ROW;
    m_refused.clear();
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (rows == nullptr) continue;
      if (first)
        keys = column_keys(stmt);
      else
        rows->push_back(',');
      first = false;
      append_row(*rows, stmt, keys);
    }
    if (rc == SQLITE_DONE) {
      result.ok = true;
      if (rows != nullptr) rows->push_back(']');
    } else {
      error = statement_error();
    }
  }
  if (result.ok && rows == nullptr) {
    // sqlite3_changes() keeps the count of the last INSERT, UPDATE or
    // DELETE, so a statement that changed nothing reports 0 itself.
    const bool changed = sqlite3_total_changes64(m_db) != changes_before;
    result.json.push_back('[');
    result.json += std::to_string(changed ? sqlite3_changes64(m_db) : 0);
    result.json.push_back(',');
    result.json += std::to_string(sqlite3_last_insert_rowid(m_db));
    result.json.push_back(']');
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (!result.ok) return error_reply(std::move(error));
  return result;
}

reply connection::execute(std::string_view query, const json &values) { return run(query, values, nullptr); }

reply connection::select(std::string_view query, const json &values) {
  std::string rows;
  reply result = run(query, values, &rows);
  if (result.ok) result.json = std::move(rows);
  return result;
}

reply connection::batch(const json &statements) { return run_list(statements, false); }

reply connection::run_list(const json &statements, bool all_rows) {
  std::string answer = "[";
  const std::size_t count = statements.size();
  for (std::size_t i = 0; i < count; ++i) {
    const json &statement = statements[i];
    const auto select_flag = statement.find("select");
    const bool rows =
        all_rows || (select_flag != statement.end() && select_flag->is_boolean() && select_flag->get<bool>());
    reply one = rows ? select(statement["query"].get_ref<const std::string &>(), statement["values"])
                     : execute(statement["query"].get_ref<const std::string &>(), statement["values"]);
    if (!one.ok) {
      return error_reply("statement " + std::to_string(i + 1) + " of " + std::to_string(count) +
                         " failed: " + one.error);
    }
    if (i > 0) answer.push_back(',');
    answer += one.json;
  }
  answer.push_back(']');
  return ok_reply(std::move(answer));
}

reply connection::read(const json &statements) {
  if (m_db == nullptr) {
    reply opened = open();
    if (!opened.ok) return opened;
  }
  // The reader's own transaction statements go past its authorizer and
  // stay out of the statement cache, where a page's text could find them.
  const auto own = [this](const char *query) {
    m_own_statement = true;
    const int rc = sqlite3_exec(m_db, query, nullptr, nullptr, nullptr);
    m_own_statement = false;
    return rc;
  };
  if (own("BEGIN") != SQLITE_OK) return error_reply(database_error(m_db));
  reply answer = run_list(statements, true);
  // Ending a read transaction cannot fail for want of a lock; the answer
  // stands as read either way.
  if (sqlite3_get_autocommit(m_db) == 0) (void)own(answer.ok ? "COMMIT" : "ROLLBACK");
  return answer;
}

reply connection::blocks(const std::string &chain, const json &blocks) {
  if (!chain.empty() && std::find(m_broken_chains.begin(), m_broken_chains.end(), chain) != m_broken_chains.end()) {
    return ok_reply(R"({"results":[],"failure":null,"skipped":true})");
  }
  static const json no_values = json::array();
  std::string results = "[";
  std::string failure = "null";
  const auto fail = [&](std::size_t block, long long statement, const std::string &text) {
    failure = "{\"block\":" + std::to_string(block) + ",\"statement\":" + std::to_string(statement) +
              ",\"text\":" + json_string(text) + "}";
  };
  for (std::size_t b = 0; b < blocks.size() && failure == "null"; ++b) {
    const json &list = blocks[b];
    const reply begin = execute("BEGIN IMMEDIATE", no_values);
    if (!begin.ok) {
      // Nothing was opened (or another caller's transaction is open): nothing to roll back.
      fail(b, -1, begin.error);
      break;
    }
    std::string answer = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      const json &statement = list[i];
      const auto select_flag = statement.find("select");
      const bool rows = select_flag != statement.end() && select_flag->is_boolean() && select_flag->get<bool>();
      reply one = rows ? select(statement["query"].get_ref<const std::string &>(), statement["values"])
                       : execute(statement["query"].get_ref<const std::string &>(), statement["values"]);
      if (!one.ok) {
        fail(b, static_cast<long long>(i), one.error);
        break;
      }
      if (i > 0) answer.push_back(',');
      answer += one.json;
    }
    if (failure == "null") {
      const reply commit = execute("COMMIT", no_values);
      if (!commit.ok) fail(b, static_cast<long long>(list.size()), commit.error);
    }
    if (failure != "null") {
      // Some errors end the transaction by themselves; then there is nothing left to roll back.
      if (sqlite3_get_autocommit(m_db) == 0) (void)execute("ROLLBACK", no_values);
      break;
    }
    answer.push_back(']');
    if (b > 0) results.push_back(',');
    results += answer;
  }
  results.push_back(']');
  if (failure != "null" && !chain.empty()) {
    m_broken_chains.push_back(chain);
    if (m_broken_chains.size() > max_broken_chains) m_broken_chains.pop_front();
  }
  return ok_reply("{\"results\":" + results + ",\"failure\":" + failure + ",\"skipped\":false}");
}

} // namespace tillwise::sql::detail
