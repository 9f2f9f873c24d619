// Value conversions in both directions: what a bound JSON value becomes in
// the database, and how stored values come back as JSON.
#include "json_text.hpp"
#include "sql_fixture.hpp"

#include <cmath>
#include <limits>

namespace tillwise::sql::testing {
namespace {

// Pins how JSON values map to SQLite storage types when bound, and how stored values are written
// back as JSON. Most tests compare the raw reply text, because parsed JSON would hide differences
// such as 3 against 3.0 or a changed column order. The tests at the end call the text writers in
// detail directly, which reaches inputs such as NaN without a database.
class conversion_test : public sql_test {};

struct bind_case {
  const char *value;         // JSON text of the bound value
  const char *stored_type;   // typeof() inside the database
  const char *returned_json; // the value as the select answers it
};

TEST_F(conversion_test, bound_values_take_the_expected_storage_type) {
  // Whole numbers from -2^53 to 2^53 become integers and other numbers become reals, so 3.0 is
  // stored as 3 while 9007199254740993 is rounded to 9007199254740992.0. Booleans, arrays and
  // objects are stored as their JSON text. The object case has "value" before "a", so it also
  // fails if keys get sorted on the way.
  const bind_case cases[] = {
      {"null", "null", "null"},
      {"\"shop\"", "text", "\"shop\""},
      {"\"\"", "text", "\"\""},
      {"\"\\u20a6 1,500 caf\\u00e9\"", "text", "\"\xE2\x82\xA6 1,500 caf\xC3\xA9\""},
      {"3", "integer", "3"},
      {"-42", "integer", "-42"},
      {"0", "integer", "0"},
      {"3.0", "integer", "3"},                             // a whole number, however written
      {"9007199254740992", "integer", "9007199254740992"}, // 2^53
      {"-9007199254740992", "integer", "-9007199254740992"},
      {"9007199254740993", "real", "9007199254740992.0"}, // past 2^53: a float
      {"18446744073709551615", "real", "18446744073709551616.0"},
      {"1500.75", "real", "1500.75"},
      {"0.1", "real", "0.1"},
      {"-2.5e-7", "real", "-2.5e-07"},
      {"1e300", "real", "1e+300"},
      {"true", "text", "\"true\""},
      {"false", "text", "\"false\""},
      {"[1,\"a\",null,2.5]", "text", "\"[1,\\\"a\\\",null,2.5]\""},
      {"{\"value\":\"Red\",\"a\":1}", "text", "\"{\\\"value\\\":\\\"Red\\\",\\\"a\\\":1}\""},
      {"[]", "text", "\"[]\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    // Both columns use ?1, so one bound value supplies the type and the returned value, and the
    // array holds just one entry.
    const reply r = select_reply("SELECT typeof(?1) AS t, ?1 AS v", json::array({json::parse(c.value)}));
    ASSERT_TRUE(r.ok) << r.error;
    // Compared as text on purpose: as parsed JSON the numbers 3 and 3.0 would be equal.
    EXPECT_EQ(r.json, std::string("[{\"t\":\"") + c.stored_type + "\",\"v\":" + c.returned_json + "}]");
  }
}

TEST_F(conversion_test, stored_values_come_back_by_storage_type) {
  execute("CREATE TABLE v (n, i INTEGER, r REAL, t TEXT, b BLOB, e BLOB)");
  // The C++ escapes put a real newline, tab and byte 0x01 into the SQL literal. The integer is the
  // largest 64-bit one and must come back digit for digit, although it lies beyond the 2^53 limit
  // used for binding.
  execute("INSERT INTO v VALUES (NULL, 9223372036854775807, 3.0, 'a\"b\\c\n\t\x01', x'00ff10', x'')");
  const reply r = select_reply("SELECT * FROM v");
  ASSERT_TRUE(r.ok) << r.error;
  // A real keeps its decimal point even when whole. A blob becomes an array of byte values, so
  // x'00ff10' reads as [0,255,16] and an empty blob as [], which stays distinct from null.
  EXPECT_EQ(r.json, "[{\"n\":null,\"i\":9223372036854775807,\"r\":3.0,\"t\":\"a\\\"b\\\\c\\n\\t\\u0001\","
                    "\"b\":[0,255,16],\"e\":[]}]");
}

TEST_F(conversion_test, rows_keep_column_order_and_aliases) {
  execute("CREATE TABLE items (a INTEGER, m TEXT, z REAL)");
  execute("INSERT INTO items VALUES (?, ?, ?)", json::array({1, "x", 2.5}));
  // The order z, a, label is neither the table's order nor alphabetical, so a reply built through
  // a sorted map would fail.
  const reply r = select_reply("SELECT z, a, m AS \"label with space\" FROM items");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.json, "[{\"z\":2.5,\"a\":1,\"label with space\":\"x\"}]");
}

// The same SELECT text runs three times against three different shapes of the table. Column names
// or counts kept from an earlier run would show up as a stale reply.
TEST_F(conversion_test, a_repeated_select_follows_schema_changes) {
  execute("CREATE TABLE grow (a INTEGER)");
  execute("INSERT INTO grow VALUES (1)");
  EXPECT_EQ(select_reply("SELECT * FROM grow").json, "[{\"a\":1}]");
  execute("ALTER TABLE grow ADD COLUMN b TEXT DEFAULT 'x'");
  EXPECT_EQ(select_reply("SELECT * FROM grow").json, "[{\"a\":1,\"b\":\"x\"}]");
  execute("DROP TABLE grow");
  execute("CREATE TABLE grow (z REAL)");
  execute("INSERT INTO grow VALUES (2.5)");
  EXPECT_EQ(select_reply("SELECT * FROM grow").json, "[{\"z\":2.5}]");
}

TEST_F(conversion_test, select_with_no_rows_answers_an_empty_array) {
  execute("CREATE TABLE empty_t (id INTEGER)");
  EXPECT_EQ(select_reply("SELECT * FROM empty_t").json, "[]");
}

TEST_F(conversion_test, text_that_is_not_utf8_is_repaired_into_valid_json) {
  // The bytes are A, one invalid byte, B, then two more invalid bytes. Each invalid byte turns
  // into its own U+FFFD, which is EF BF BD in UTF-8, giving three replacements in total.
  const reply r = select_reply("SELECT CAST(x'41ff42c0af' AS TEXT) AS t");
  ASSERT_TRUE(r.ok) << r.error;
  // The literal is split before B because B is a hex digit and would otherwise be read as part of
  // the \xBD escape.
  EXPECT_EQ(r.json, "[{\"t\":\"A\xEF\xBF\xBD"
                    "B\xEF\xBF\xBD\xEF\xBF\xBD\"}]");
  EXPECT_TRUE(json::accept(r.json));
}

TEST_F(conversion_test, execute_answers_rows_affected_and_last_insert_id) {
  EXPECT_EQ(execute("CREATE TABLE c (id INTEGER PRIMARY KEY, qty REAL)"), json::parse("[0,0]"));
  EXPECT_EQ(execute("INSERT INTO c (id, qty) VALUES (7, 1), (8, 2)"), json::parse("[2,8]"));
  // An UPDATE sets the first number to the rows it matched, while the second still holds 8 from
  // the earlier INSERT.
  EXPECT_EQ(execute("UPDATE c SET qty = qty - ?", json::array({1})), json::parse("[2,8]"));
  EXPECT_EQ(execute("UPDATE c SET qty = 0 WHERE id = ?", json::array({99})), json::parse("[0,8]"));
  // A statement that changes nothing does not repeat the last count.
  EXPECT_EQ(execute("CREATE TABLE d (id INTEGER)"), json::parse("[0,8]"));
  EXPECT_EQ(execute("DELETE FROM c"), json::parse("[2,8]"));
}

// The catalogue filters branches with CAST(branch_id AS TEXT) = CAST(? AS
// TEXT); downloaded rows may hold the branch as integer 3 or as text "3".
TEST_F(conversion_test, branch_match_finds_integer_and_text_rows_for_a_bound_whole_number) {
  // branch_id has no declared type, so SQLite does not convert what is stored and integer 3 stays
  // distinct from text "3".
  execute("CREATE TABLE branch_rows (id INTEGER PRIMARY KEY, branch_id)");
  // Row 4 holds "30" to show that the match is on the whole value and not on a prefix.
  execute("INSERT INTO branch_rows (id, branch_id) VALUES (1, ?), (2, ?), (3, ?), (4, ?)",
          json::array({3, "3", 4, "30"}));
  ASSERT_EQ(select("SELECT typeof(branch_id) AS t FROM branch_rows WHERE id <= 2"),
            json::parse(R"([{"t":"integer"},{"t":"text"}])"));
  const std::string query = "SELECT id FROM branch_rows WHERE CAST(branch_id AS TEXT) = CAST(? AS TEXT) ORDER BY id";
  // 3.0 is the telling case: bound as a real it would cast to '3.0' and match no row, but as an
  // integer it casts to '3' and finds both.
  for (const char *bound : {"3", "3.0", "\"3\""}) {
    SCOPED_TRACE(bound);
    EXPECT_EQ(select(query, json::array({json::parse(bound)})), json::parse(R"([{"id":1},{"id":2}])"));
  }
}

TEST(json_text_test, reals_always_read_as_reals) {
  // Whole values keep their ".0" and negative zero keeps its sign. JSON has no form for infinity
  // or NaN, so these become null.
  const std::pair<double, const char *> cases[] = {
      {3.0, "3.0"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {1500.75, "1500.75"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto &[value, expected] : cases) {
    std::string out;
    detail::append_json_real(out, value);
    EXPECT_EQ(out, expected);
  }
}

TEST(json_text_test, strings_are_escaped_and_utf8_repaired) {
  // Quotes, backslashes and bytes below 0x20 are escaped, while "/" and 0x7F pass unchanged.
  // Malformed sequences yield one U+FFFD per byte, so the three-byte surrogate gives three. The
  // NUL case passes its length of 5, since a std::string built from a plain literal would stop at
  // the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1f\x7f", "\"\\u001f\x7f\""},
      {"\xE2\x82\xA6\xF0\x9F\x98\x80", "\"\xE2\x82\xA6\xF0\x9F\x98\x80\""},         // naira sign, emoji
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                 // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // surrogate
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                 // cut short
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // past U+10FFFF
  };
  for (const auto &[text, expected] : cases) {
    EXPECT_EQ(detail::json_string(text), expected);
    EXPECT_TRUE(json::accept(detail::json_string(text)));
  }
}

} // namespace
} // namespace tillwise::sql::testing
