// The routes of the records a till keeps beside the books: the audit log
// (POST /till/audit), shifts with their cash movements and Z reports (POST
// /till/shifts) and the branch's Z reports (GET /till/shifts). Idempotent
// resends, refused bodies and records, and who may read whose reports.
#include "cloud_fixture.hpp"

#include <string>
#include <vector>

namespace tillwise::cloud::test {
namespace {

// Thin wrappers over the fixture's request(), one for each route. The status argument is the HTTP
// status the test expects, and leaving the token out makes the request as the administrator, which
// is why uploaded_by equals admin_id further down. An empty token string is different: it counts
// as not signed in and answers 401.
class TillRecordsTest : public CloudTest {
protected:
  // The entries are wrapped as they come, with no check that they form a list of sound records, so
  // a test can mix in a bare number or a record with a field missing.
  json audit(const json &entries, int status = 200, std::optional<std::string> token = std::nullopt) {
    return request("POST", "/api/till/audit", json{{"entries", entries}}.dump(), status, token);
  }
  json shifts(const json &body, int status = 200, std::optional<std::string> token = std::nullopt) {
    return request("POST", "/api/till/shifts", body.dump(), status, token);
  }
  // The query is glued straight onto the path, so a caller passes it with its leading "?", or an
  // empty string for no filter at all.
  json reports(const std::string &query, int status = 200, std::optional<std::string> token = std::nullopt) {
    return request("GET", "/api/till/shifts" + query, "", status, token);
  }
  // Rows of every till-record table, for "nothing changed".
  std::string till_state() {
    std::string out;
    // The order of the tables fixes the order of the numbers: "0|1|2|1|closed" reads as no audit
    // entries, one shift, two cash movements and one Z report, then the shift's status.
    for (const char *table : {"till_audit_entries", "till_shifts", "till_cash_movements", "till_z_reports"})
      out += std::to_string(count(table)) + "|";
    // Taken after the counts are finished. The statement is declared after the lock, so it is
    // destroyed first, while the lock is still held.
    auto lock = m_app->db().lock();
    // A shift that goes from open to closed changes no row count, so the statuses are added to
    // make such an update visible too.
    auto stmt = m_app->db().prepare("SELECT group_concat(status) FROM till_shifts");
    // group_concat answers NULL when the table has no rows; the text then simply ends with the
    // last "|".
    if (stmt.step() && !stmt.is_null(0)) out += stmt.text(0);
    return out;
  }
};

// A complete record the server accepts; tests spoil one field of it at a time. The details are a
// string that holds JSON text, not a nested object, and they are expected back character for
// character.
json audit_entry(const std::string &uuid, const std::string &kind = "line_discount") {
  return json{{"local_uuid", uuid},
              {"till_uuid", "till-a"},
              {"branch_id", 1},
              {"user_id", 2},
              {"user_name", "Cas Cashier"},
              {"kind", kind},
              {"summary", "Discount of 150.00 (15%) on Rice 5kg x 1 in a sale"},
              {"details", R"({"percent":15})"},
              {"created_at", "2026-12-01T09:00:00.000Z"}};
}

// An open shift has no closing fields at all. Passing "closed" adds them to the same local_uuid,
// which is how a test plays a till that opens a shift and closes it later.
json shift(const std::string &uuid, const std::string &status, std::int64_t user = 2, const std::string &till = "till-a") {
  json s = {{"local_uuid", uuid},         {"till_uuid", till},
            {"branch_id", 1},             {"user_id", user},
            {"user_name", "Cas Cashier"}, {"status", status},
            {"opened_at", "2026-12-01T08:00:00.000Z"}, {"opening_float", 5000},
            {"opening_count", R"({"1000":5})"}, {"created_at", "2026-12-01T08:00:00.000Z"},
            {"updated_at", "2026-12-01T08:00:00.000Z"}, {"sync_status", 0}};
  if (status == "closed") {
    s["closed_at"] = "2026-12-01T17:00:00.000Z";
    s["closed_by_user_id"] = user;
    // The three cash figures agree with each other: 24500 counted less 25000 expected is -500, a
    // shortage. The Z report built below carries the same three, so shift and report match.
    s["counted_cash"] = 24500;
    s["expected_cash"] = 25000;
    s["over_short"] = -500;
    s["z_number"] = 1;
    // Moved on from 08:00 to 17:00, so an open copy of the shift sent after the close carries the
    // older time.
    s["updated_at"] = "2026-12-01T17:00:00.000Z";
  }
  return s;
}

// The shift is named by its local_uuid, since a till may send both in one request, before it has
// learned any server id for the shift.
json movement(const std::string &uuid, const std::string &shift_uuid, const std::string &kind = "pay_out") {
  return json{{"local_uuid", uuid},  {"shift_local_uuid", shift_uuid}, {"till_uuid", "till-a"},
              {"user_id", 2},        {"kind", kind},                   {"amount", 1500},
              {"reason", "Fuel"},    {"created_at", "2026-12-01T12:00:00.000Z"}};
}

// The defaults fit a shift built by shift(uuid, "closed"): same till, same closing time and Z
// number 1. A caller that changes the till or user of the shift has to change it here as well. The
// closing time also serves as created_at.
json z_report(const std::string &uuid, const std::string &shift_uuid, std::int64_t number = 1, std::int64_t user = 2,
              const std::string &closed_at = "2026-12-01T17:00:00.000Z", const std::string &till = "till-a") {
  return json{{"local_uuid", uuid},
              {"till_uuid", till},
              {"z_number", number},
              {"shift_local_uuid", shift_uuid},
              {"branch_id", 1},
              {"user_id", user},
              {"user_name", user == 2 ? "Cas Cashier" : "Ada Admin"},
              {"opened_at", "2026-12-01T08:00:00.000Z"},
              {"closed_at", closed_at},
              {"opening_float", 5000},
              {"expected_cash", 25000},
              {"counted_cash", 24500},
              {"over_short", -500},
              {"figures", json{{"sales", 20000}, {"pay_outs", 1500}}},
              {"created_at", closed_at}};
}

// Keeps the order of the answer, so comparing the whole vector checks the number of results as
// well as each status.
std::vector<std::string> statuses(const json &answer) {
  std::vector<std::string> out;
  for (const auto &r : answer["results"]) out.push_back(r["status"].get<std::string>());
  return out;
}

TEST_F(TillRecordsTest, AuditEntriesAreStoredOnceHoweverOftenTheyAreSent) {
  const json first = audit(json::array({audit_entry("a-1"), audit_entry("a-2", "cart_cleared")}));
  EXPECT_EQ(first["success"], true);
  ASSERT_EQ(first["results"].size(), 2u);
  EXPECT_EQ(statuses(first), (std::vector<std::string>{"synced", "synced"}));
  EXPECT_EQ(first["results"][0]["local_uuid"], "a-1");
  EXPECT_EQ(first["results"][0]["type"], "audit_entry");

  // The resend swaps the two stored entries and adds a new one, so a match has to come from the
  // local_uuid and not from the position. That is why the remote ids are compared crosswise:
  // result 0 here with result 1 of the first answer, and the other way round.
  const json again = audit(json::array({audit_entry("a-2", "cart_cleared"), audit_entry("a-1"), audit_entry("a-3")}));
  EXPECT_EQ(statuses(again), (std::vector<std::string>{"synced", "synced", "synced"}));
  EXPECT_EQ(again["results"][0]["remote_id"], first["results"][1]["remote_id"]);
  EXPECT_EQ(again["results"][1]["remote_id"], first["results"][0]["remote_id"]);
  EXPECT_EQ(again["results"][1]["message"], "Already stored.");
  // Five entries were sent in two requests, but they hold three different local_uuids.
  EXPECT_EQ(count("till_audit_entries"), 3);

  auto lock = m_app->db().lock();
  auto stmt = m_app->db().prepare("SELECT business_id, branch_id, uploaded_by, details FROM till_audit_entries WHERE local_uuid = 'a-1'");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.int64(0), 1);
  EXPECT_EQ(stmt.int64(1), 1);
  // The entry itself names user 2, the cashier. The uploader is the account that signed the
  // request, so the two may differ.
  EXPECT_EQ(stmt.int64(2), admin_id);
  EXPECT_EQ(stmt.text(3), R"({"percent":15})");
}

TEST_F(TillRecordsTest, AShiftIsClosedOnceAndItsMovementsAndZReportAreStoredOnce) {
  const json opened = shifts(json{{"shifts", json::array({shift("sh-1", "open")})},
                                  {"cash_movements", json::array({movement("m-1", "sh-1")})}});
  EXPECT_EQ(statuses(opened), (std::vector<std::string>{"synced", "synced"}));
  // The close repeats m-1, which went up with the opening, next to the new m-2. Results come back
  // as shifts, then movements, then Z reports, so index 1 below is the repeated m-1.
  const json closing = json{{"shifts", json::array({shift("sh-1", "closed")})},
                            {"cash_movements", json::array({movement("m-1", "sh-1"), movement("m-2", "sh-1", "drop")})},
                            {"z_reports", json::array({z_report("z-1", "sh-1")})}};
  const json closed = shifts(closing);
  EXPECT_EQ(statuses(closed), (std::vector<std::string>{"synced", "synced", "synced", "synced"}));
  // Closing updates the row made at the opening; a different id would mean a second shift had been
  // stored.
  EXPECT_EQ(closed["results"][0]["remote_id"], opened["results"][0]["remote_id"]);
  EXPECT_EQ(closed["results"][1]["message"], "Already stored.");
  const std::string after_close = till_state();
  EXPECT_EQ(after_close, "0|1|2|1|closed");

  // The whole close sent again, and a stale open copy: nothing moves, the shift stays closed.
  EXPECT_EQ(statuses(shifts(closing)), (std::vector<std::string>{"synced", "synced", "synced", "synced"}));
  const json stale = shifts(json{{"shifts", json::array({shift("sh-1", "open")})}});
  EXPECT_EQ(stale["results"][0]["message"], "Already stored.");
  EXPECT_EQ(till_state(), after_close);

  const json read = reports("?branch_id=1");
  ASSERT_EQ(read["data"]["z_reports"].size(), 1u);
  const json &z = read["data"]["z_reports"][0];
  EXPECT_EQ(z["local_uuid"], "z-1");
  EXPECT_EQ(z["shift_local_uuid"], "sh-1");
  EXPECT_EQ(z["over_short"], -500.0);
  // The figures went up as an object and must come back as one, not as a string of JSON, or this
  // lookup by key would fail.
  EXPECT_EQ(z["figures"]["pay_outs"], 1500);
  EXPECT_EQ(read["data"]["scope"], "branch");
}

// One request that must be refused as a whole. The first field is there to name the row in a
// failure message.
struct BadBody {
  const char *what;
  const char *path;
  std::string body;
  int status;
};

TEST_F(TillRecordsTest, BadBodiesAreRefusedWithAMessageAndChangeNothing) {
  std::string many = "{\"entries\": [";
  // The comma goes before each element but the first, which keeps the list of 5001 empty objects
  // well-formed, so it is the length that gets it refused with 422.
  for (int i = 0; i < 5001; ++i) many += (i ? ",{}" : "{}");
  many += "]}";
  // Text that does not parse expects 400, and JSON of the wrong shape or content expects 422. The
  // deeply nested body is balanced and still belongs with the 400s. Branch 3 stands at the top of
  // the body here, so the whole request is refused, even though the record inside it is sound.
  const std::vector<BadBody> table = {
      {"not JSON", "/api/till/audit", "{\"entries\": [", 400},
      {"not an object", "/api/till/audit", "[1, 2]", 422},
      {"no entries", "/api/till/audit", "{}", 422},
      {"entries not a list", "/api/till/audit", R"({"entries": {"a": 1}})", 422},
      {"too many entries", "/api/till/audit", many, 422},
      {"another business's branch", "/api/till/audit", json{{"branch_id", 3}, {"entries", json::array({audit_entry("x-1")})}}.dump(), 422},
      {"a branch id of SQL", "/api/till/audit", R"({"branch_id": "1 OR 1=1", "entries": []})", 422},
      {"deeply nested", "/api/till/shifts", std::string(5000, '[') + std::string(5000, ']'), 400},
      {"nothing to store", "/api/till/shifts", R"({"shifts": [], "z_reports": []})", 422},
      {"shifts not a list", "/api/till/shifts", R"({"shifts": "sh-1"})", 422},
      {"another business's branch for shifts", "/api/till/shifts", json{{"branch_id", 3}, {"shifts", json::array({shift("x-2", "open")})}}.dump(), 422},
  };
  // Taken once and compared once after the loop, so a row stored by any of the bodies shows up at
  // the end.
  const std::string before = till_state();
  for (const auto &bad : table) {
    const json answer = request("POST", bad.path, bad.body, bad.status);
    EXPECT_EQ(answer["success"], false) << bad.what;
    EXPECT_TRUE(answer["message"].is_string()) << bad.what;
  }
  EXPECT_EQ(till_state(), before);
}

TEST_F(TillRecordsTest, BadRecordsAreRefusedOneByOneBesideGoodOnes) {
  // A good closed shift and its Z report go in first, so that the bad movements and reports below
  // can point at a shift that exists and fail for their own single fault.
  shifts(json{{"shifts", json::array({shift("sh-ok", "closed")})}, {"z_reports", json::array({z_report("z-ok", "sh-ok")})}});
  const std::string before = till_state();
  // Takes the record by value, so the caller's copy stays as it was. Assigning nullptr stores a
  // JSON null and leaves the key in place; a test that needs the key gone uses erase() instead.
  auto with = [](json record, const std::string &pointer, const json &value) {
    record[json::json_pointer(pointer)] = value;
    return record;
  };
  json no_kind = audit_entry("a-x1");
  no_kind.erase("kind");
  const json audits = audit(json::array({no_kind, with(audit_entry("a-x2"), "/created_at", "yesterday"),
                                         with(audit_entry("a-x3"), "/local_uuid", "x' OR '1'='1"),
                                         with(audit_entry("a-x4"), "/branch_id", 3), with(audit_entry("a-x5"), "/details", 42),
                                         with(audit_entry("a-x6"), "/summary", std::string(3000, 's')), 7,
                                         audit_entry("a-good")}));
  ASSERT_EQ(audits["results"].size(), 8u);
  // The bound stops one short of the end because the last entry, a-good, is the sound one.
  for (std::size_t i = 0; i + 1 < audits["results"].size(); ++i) {
    EXPECT_EQ(audits["results"][i]["status"], "failed") << audits["results"][i].dump();
    EXPECT_TRUE(audits["results"][i]["message"].is_string());
  }
  EXPECT_EQ(audits["results"][7]["status"], "synced");
  EXPECT_EQ(count("till_audit_entries"), 1);
  {
    auto lock = m_app->db().lock();
    // The snapshot was taken before a-good was stored, so its row has to go before the states can
    // be compared at the end. The braces release the lock ahead of the next request.
    m_app->db().exec("DELETE FROM till_audit_entries");
  }

  json closed_without_count = shift("sh-x2", "closed");
  closed_without_count.erase("counted_cash");
  // Five shifts, three movements and three Z reports give the eleven results. z-x1 and z-x3 use
  // the free numbers 2 and 3, so the number is not what fails them, while z-x2 repeats the number
  // and shift of z-ok under a new local_uuid. Result 4 is sh-ok sent from till-b, and result 10 is
  // z-x3.
  const json records = shifts(json{
      {"shifts", json::array({with(shift("sh-x1", "open"), "/status", "paused"), closed_without_count,
                              with(shift("sh-x3", "open"), "/user_id", nullptr), with(shift("sh-x4", "open"), "/opening_float", -1),
                              with(shift("sh-ok", "closed"), "/till_uuid", "till-b")})},
      {"cash_movements", json::array({movement("m-x1", "sh-ok", "gift"), with(movement("m-x2", "sh-ok"), "/amount", 0),
                                      movement("m-x3", "sh-nowhere")})},
      {"z_reports", json::array({with(z_report("z-x1", "sh-ok", 2), "/figures", nullptr),
                                 z_report("z-x2", "sh-ok", 1), z_report("z-x3", "sh-nowhere", 3)})}});
  ASSERT_EQ(records["results"].size(), 11u);
  for (const auto &r : records["results"]) {
    EXPECT_EQ(r["status"], "failed") << r.dump();
    EXPECT_TRUE(r["message"].is_string());
  }
  EXPECT_EQ(records["results"][4]["message"], "This shift is held by another till.");
  EXPECT_EQ(records["results"][10]["message"], "The shift of this record is not on the server yet.");
  EXPECT_EQ(till_state(), before);
}

TEST_F(TillRecordsTest, AnotherBusinessCanNeitherClaimNorReadTheRecords) {
  audit(json::array({audit_entry("a-1")}));
  shifts(json{{"shifts", json::array({shift("sh-1", "closed")})}, {"z_reports", json::array({z_report("z-1", "sh-1")})}});
  const std::string other = login("other@shop.test", k_password);
  const std::string before = till_state();

  // Branch 3 belongs to the other business, so the branch is in order for this caller and what
  // stands in the way is the local_uuid, already taken by the first business.
  json claimed = audit_entry("a-1");
  claimed["branch_id"] = 3;
  EXPECT_EQ(audit(json::array({claimed}), 200, other)["results"][0]["status"], "failed");
  json their_shift = shift("sh-1", "closed");
  their_shift["branch_id"] = 3;
  const json answer = shifts(json{{"shifts", json::array({their_shift})}, {"z_reports", json::array({z_report("z-1", "sh-1")})}}, 200, other);
  EXPECT_EQ(statuses(answer), (std::vector<std::string>{"failed", "failed"}));
  EXPECT_EQ(till_state(), before);

  // Without a branch the other business gets an empty list and 200; naming a branch that is not
  // theirs is refused with 403.
  EXPECT_EQ(reports("", 200, other)["data"]["z_reports"].size(), 0u);
  EXPECT_EQ(reports("?branch_id=1", 403, other)["success"], false);
  EXPECT_EQ(reports("?branch_id=1", 401, std::string("not-a-token"))["success"], false);
  EXPECT_EQ(audit(json::array({audit_entry("a-9")}), 401, std::string(""))["success"], false);
}

TEST_F(TillRecordsTest, ACashierReadsOnlyTheirOwnZReportsAnAdministratorTheBranchs) {
  // Both reports carry Z number 1 and both are stored, because they come from different tills.
  // They close on different days, which lets the date filters below tell them apart.
  shifts(json{{"shifts", json::array({shift("sh-cas", "closed", cashier_id, "till-a"), shift("sh-ada", "closed", admin_id, "till-b")})},
              {"z_reports", json::array({z_report("z-cas", "sh-cas", 1, cashier_id, "2026-12-01T17:00:00.000Z", "till-a"),
                                         z_report("z-ada", "sh-ada", 1, admin_id, "2026-12-02T17:00:00.000Z", "till-b")})}});
  const std::string cashier = login("cashier@shop.test", k_password);

  struct Case {
    const char *who;
    std::optional<std::string> token;
    std::string query;
    std::vector<std::string> expected;
  };
  // The expected lists are ordered, latest close first: z-ada of 2 December stands before z-cas of
  // 1 December. Both ends of a date range count as whole days, so from and to on 1 December still
  // find the report closed at 17:00 that day.
  const std::vector<Case> cases = {
      {"administrator, whole branch", std::nullopt, "?branch_id=1", {"z-ada", "z-cas"}},
      {"administrator, one day", std::nullopt, "?branch_id=1&from=2026-12-01&to=2026-12-01", {"z-cas"}},
      {"administrator, from a day on", std::nullopt, "?from=2026-12-02", {"z-ada"}},
      {"administrator, the other branch", std::nullopt, "?branch_id=2", {}},
      {"cashier, whole branch", cashier, "?branch_id=1", {"z-cas"}},
      {"cashier, the administrator's day", cashier, "?from=2026-12-02", {}},
  };
  for (const auto &c : cases) {
    const json answer = reports(c.query, 200, c.token);
    std::vector<std::string> got;
    for (const auto &z : answer["data"]["z_reports"]) got.push_back(z["local_uuid"].get<std::string>());
    EXPECT_EQ(got, c.expected) << c.who;
  }
  EXPECT_EQ(reports("?branch_id=1", 200, cashier)["data"]["scope"], "own");
  EXPECT_EQ(reports("?branch_id=3", 403, cashier)["success"], false);
  // A date that cannot be read is refused, not ignored, so a mistyped filter does not quietly
  // answer with every report.
  EXPECT_EQ(reports("?from=yesterday", 422)["success"], false);
}

} // namespace
} // namespace tillwise::cloud::test
