// A streaming JSON text writer for the big answers (download, counts), which
// would cost several times their size as nlohmann::json trees. Rows of a
// statement are written as objects named by their result columns.
//
// Built without a sink it collects the whole text (`take`). Built with a sink
// it hands the text on in pieces: `flush_if_full`, called between records,
// passes on what has been written once it reaches the chunk size, so the text
// is never held whole; `flush` passes on the rest. A sink that refuses a piece
// (the client has gone, the server is stopping) ends the writing with
// JsonOut::Closed.

#pragma once

#include "storage/db.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tillwise::cloud {

class JsonOut {
public:
  // Takes one piece of text; false when no more can be taken.
  using Sink = std::function<bool(std::string_view piece)>;
  // Thrown by flush when the sink refuses a piece.
  class Closed : public std::runtime_error {
  public:
    Closed() : std::runtime_error("the answer's reader stopped taking it") {}
  };

  JsonOut() { m_text.reserve(1 << 20); }
  JsonOut(Sink sink, std::size_t chunk) : m_sink(std::move(sink)), m_chunk(chunk) { m_text.reserve(chunk + 4096); }

  // With a sink: passes the text on once at least a chunk of it is waiting.
  void flush_if_full() {
    if (m_sink && m_text.size() >= m_chunk) flush();
  }
  // With a sink: passes on all the text written so far. Throws Closed.
  void flush() {
    if (!m_sink || m_text.empty()) return;
    if (!m_sink(m_text)) throw Closed();
    m_text.clear();
  }

  JsonOut &begin_object() { return open('{'); }
  // Continues an object that another writer opened and wrote members of: the
  // next member starts with a comma, and the object is left open.
  JsonOut &within_object() {
    m_first.push_back(false);
    return *this;
  }
  JsonOut &end_object() { return close('}'); }
  JsonOut &begin_array() { return open('['); }
  JsonOut &end_array() { return close(']'); }

  JsonOut &key(std::string_view name) {
    comma();
    string(name);
    m_text += ':';
    m_after_key = true;
    return *this;
  }
  JsonOut &value(std::int64_t v) {
    comma();
    m_text += std::to_string(v);
    return *this;
  }
  JsonOut &value(double v) {
    comma();
    if (!std::isfinite(v)) {
      m_text += "null";
      return *this;
    }
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
      m_text += std::to_string(static_cast<long long>(v));
      return *this;
    }
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    m_text.append(buf, result.ptr);
    return *this;
  }
  JsonOut &value(std::string_view v) {
    comma();
    string(v);
    return *this;
  }
  JsonOut &null() {
    comma();
    m_text += "null";
    return *this;
  }
  // An already-built JSON value.
  JsonOut &value(const nlohmann::json &v) {
    comma();
    m_text += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return *this;
  }
  // One result column as its SQLite type gives it.
  JsonOut &column(const db::Stmt &stmt, int col) {
    switch (stmt.column_type(col)) {
    case SQLITE_INTEGER: return value(stmt.int64(col));
    case SQLITE_FLOAT: return value(stmt.real(col));
    case SQLITE_NULL: return null();
    default: return value(stmt.text_view(col));
    }
  }
  // Columns [from, count) of the current row as members of the open object.
  JsonOut &columns(const db::Stmt &stmt, int from = 0) {
    for (int c = from; c < stmt.column_count(); ++c) {
      key(stmt.column_name(c));
      column(stmt, c);
    }
    return *this;
  }

  // The member names of a statement's columns, written once and reused for
  // every row (a large download writes millions of members).
  static std::vector<std::string> member_names(const db::Stmt &stmt) {
    std::vector<std::string> names;
    for (int c = 0; c < stmt.column_count(); ++c) {
      JsonOut one;
      one.string(stmt.column_name(c));
      names.push_back(one.take() + ":");
    }
    return names;
  }
  // The current row as one object, columns [from, count), with `names` from member_names().
  JsonOut &row(const db::Stmt &stmt, const std::vector<std::string> &names, int from = 0) {
    return begin_object().members(stmt, names, from).end_object();
  }
  // The same columns as members of the object that is open.
  JsonOut &members(const db::Stmt &stmt, const std::vector<std::string> &names, int from = 0) {
    for (int c = from; c < stmt.column_count(); ++c) {
      comma();
      m_text += names[static_cast<std::size_t>(c)];
      m_after_key = true;
      column(stmt, c);
    }
    return *this;
  }

  [[nodiscard]] std::string take() { return std::move(m_text); }

private:
  JsonOut &open(char c) {
    comma();
    m_text += c;
    m_first.push_back(true);
    return *this;
  }
  JsonOut &close(char c) {
    m_text += c;
    m_first.pop_back();
    return *this;
  }
  void comma() {
    if (m_after_key) {
      m_after_key = false;
      return;
    }
    if (m_first.empty()) return;
    if (!m_first.back()) m_text += ',';
    m_first.back() = false;
  }
  void string(std::string_view s) {
    m_text += '"';
    bool plain = true;
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c == '"' || c == '\\') {
        plain = false;
        break;
      }
    }
    if (plain) {
      m_text.append(s);
      m_text += '"';
      return;
    }
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
      case '"': m_text += "\\\""; break;
      case '\\': m_text += "\\\\"; break;
      case '\n': m_text += "\\n"; break;
      case '\r': m_text += "\\r"; break;
      case '\t': m_text += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          m_text += buf;
        } else {
          m_text += ch;
        }
      }
    }
    m_text += '"';
  }

  std::string m_text;
  std::vector<bool> m_first;
  bool m_after_key = false;
  Sink m_sink;
  std::size_t m_chunk = 0;
};

} // namespace tillwise::cloud
