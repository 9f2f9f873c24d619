// Bad input: every malformed body is refused with a message and changes
// nothing, and a bounded fuzz run over the upload body never breaks the server.
#include "cloud_fixture.hpp"

#include <random>

namespace tillwise::cloud::test {
namespace {

using BadInputTest = CloudTest;

// One request that must be refused, with the exact status expected. `what` names the row in a
// failure message. The body is a std::string because some rows build theirs at run time.
struct BadBody {
  const char *what;
  const char *method;
  const char *path;
  std::string body;
  int status;
};

// A snapshot of everything a bad request could have changed.
std::string books_state(CloudTest &, db::Db &db) {
  // Held across all the queries, so the snapshot describes a single moment and no write falls
  // between two of them.
  auto lock = db.lock();
  std::string out;
  // Counts show added or removed rows, sums show changed amounts, and the joined names show a
  // rename that leaves the count alone. The weight 7 keeps two opposite changes from hiding each
  // other: 100 more credit and 100 less deposit leave a plain sum unchanged, but here give 100 -
  // 700 = -600.
  for (const char *sql :
       {"SELECT COUNT(*) FROM sales", "SELECT COUNT(*) FROM sale_items", "SELECT COUNT(*) FROM customers",
        "SELECT COUNT(*) FROM customer_deposits", "SELECT COUNT(*) FROM credit_payments",
        "SELECT COUNT(*) FROM sale_returns", "SELECT COUNT(*) FROM estimates", "SELECT COUNT(*) FROM expense_records",
        "SELECT SUM(quantity) FROM branch_inventories",
        "SELECT SUM(credit_balance) + 7 * SUM(deposit_balance) FROM customers",
        "SELECT group_concat(name) FROM customers"}) {
    auto stmt = db.prepare(sql);
    // The separator keeps neighbouring values apart: 1 and 12 give "1|12|", while 11 and 2 give
    // "11|2|".
    if (stmt.step()) out += stmt.text(0) + "|";
  }
  return out;
}

// Sends each row to its endpoint and compares the books once, after the last one. A difference
// shows that some row wrote something, though not which.
TEST_F(BadInputTest, RefusedWithAMessageAndNoChange) {
  const std::string long_text(100000, 'x');
  // The statuses tell the stages apart: 400 for text the server will not take as JSON, 422 for
  // JSON whose members are refused, 404 for the id with SQL in the path. The nested row is
  // well-formed, 5000 opening and 5000 closing brackets, so its 400 is about depth and not syntax.
  const std::vector<BadBody> table = {
      {"not JSON", "POST", "/api/transactions/sync/upload", "{\"transactions\": [", 400},
      {"JSON but not an object", "POST", "/api/transactions/sync/upload", "42", 422},
      {"wrong type for the list", "POST", "/api/transactions/sync/upload", R"({"transactions": 7})", 422},
      {"deeply nested", "POST", "/api/transactions/sync/upload", std::string(5000, '[') + std::string(5000, ']'), 400},
      {"customer without a name", "POST", "/api/transactions/customers", R"({"phone": "0803"})", 422},
      {"customer name too long", "POST", "/api/transactions/customers", json{{"name", long_text}}.dump(), 422},
      {"customer with a negative limit", "POST", "/api/transactions/customers", R"({"name": "A", "credit_limit": -5})",
       422},
      {"customer with a huge opening debt", "POST", "/api/transactions/customers",
       R"({"name": "A", "previous_credit_balance": 1e300})", 422},
      {"customer name as a list", "POST", "/api/transactions/customers", R"({"name": ["A"]})", 422},
      {"edit with SQL in the id", "PUT", "/api/customers/1;DELETE", R"({"name": "A"})", 404},
      {"deposit with a text amount", "POST", "/api/customers/deposits",
       R"({"customer_id": 1, "amount": "1; DROP TABLE customers", "payment_method": "cash"})", 422},
      {"deposit with a customer id of SQL", "POST", "/api/customers/deposits",
       R"({"customer_id": "1 OR 1=1", "amount": 5, "payment_method": "cash"})", 422},
      {"previous credit with NaN text", "POST", "/api/customers/previous-credit-payments",
       R"({"customer_id": 2, "amount": "NaN", "payment_method": "cash"})", 422},
      {"record with an unknown type", "POST", "/api/transactions/record", R"({"type": "gift"})", 422},
      {"record with no lines", "POST", "/api/transactions/record",
       R"({"branch_id": 1, "payment_method": "cash", "total_amount": 5, "items": []})", 422},
      {"login with a huge identifier", "POST", "/api/login", json{{"identifier", long_text}, {"password", "x"}}.dump(),
       422},
  };
  const std::string before = books_state(*this, m_app->db());
  for (const auto &bad : table) {
    const json answer = request(bad.method, bad.path, bad.body, bad.status);
    EXPECT_EQ(answer["success"], false) << bad.what;
    EXPECT_TRUE(answer["message"].is_string()) << bad.what;
  }
  EXPECT_EQ(books_state(*this, m_app->db()), before);
}

// Sends 19 broken versions of one sound sale in a single upload. Each has to be refused by itself,
// with its own result and message.
TEST_F(BadInputTest, RefusedUploadEntriesChangeNothing) {
  const json good = sale_entry("g", "cash", 1000, json::array({line(rice, 1, 1000)}), json::array());
  // Copies the sound sale and replaces the one value the JSON pointer names, so each entry has a
  // single defect and a refusal can be traced to it.
  auto with = [&](const std::string &pointer, const json &value) {
    json e = good;
    e[json::json_pointer(pointer)] = value;
    return e;
  };
  // The total 1e13 is above k_max_amount, 1e12. The product id 1.5 is a number but not a whole
  // one, and the uuid of 200 letters goes beyond the 64 that uuid() reads. The last two replace
  // the data object and the type themselves, not a member inside the data.
  const json entries = json::array({with("/data/total_amount", -1), with("/data/total_amount", 1e13),
                                    with("/data/total_amount", "ten"), with("/data/branch_id", "1; DROP TABLE sales"),
                                    with("/data/branch_id", nullptr), with("/data/payment_method", "barter"),
                                    with("/data/items/0/quantity", -2), with("/data/items/0/quantity", 1e10),
                                    with("/data/items/0/product_id", 1.5), with("/data/items/0/product_variant_id", 1),
                                    with("/data/items", json::object()), with("/data/items", json::array()),
                                    with("/data/note", std::string(5000, 'n')), with("/data/created_at", "yesterday"),
                                    with("/data/customer_id", "me"), with("/local_uuid", std::string(200, 'a')),
                                    with("/local_uuid", "x' OR '1'='1"), with("/data", "sale"), with("/type", 12)});
  const std::string before = books_state(*this, m_app->db());
  const json answer = upload(entries);
  // An ASSERT, since the loop reads results by the index of the entry: there must be one result
  // for each entry, in the order sent.
  ASSERT_EQ(answer["results"].size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Any status but "synced" will do here; the next test insists on "failed". The dump is cut to
    // 200 characters because one entry carries a note of 5000.
    EXPECT_NE(answer["results"][i]["status"], "synced") << entries[i].dump().substr(0, 200);
    EXPECT_TRUE(answer["results"][i]["message"].is_string());
  }
  EXPECT_EQ(books_state(*this, m_app->db()), before);
}

// Time stamps that name no real moment, values of the wrong type, and texts
// holding control characters: each entry is refused on its own with a
// message, so the till marks nothing synced that was not stored as sent.
TEST_F(BadInputTest, MalformedStampsWrongTypesAndControlCharactersAreRefusedPerEntry) {
  // The sound records start here, one for each kind of entry under test. They are used twice:
  // first with one value spoilt, then, under the same local uuids, with good values.
  const json sale = sale_entry("t-sale", "cash", 1000, json::array({line(rice, 1, 1000)}),
                               json::array({payment("t-pay", "cash", 1000)}));
  const json deposit = {{"type", "customer_deposit"},
                        {"local_uuid", "t-dep"},
                        {"data",
                         {{"customer_id", chioma},
                          {"amount", 300},
                          {"payment_method", "cash"},
                          {"created_at", "2026-01-05T10:00:00.000Z"}}}};
  const json repayment = {{"type", "credit_payment"},
                          {"local_uuid", "t-cp"},
                          {"data",
                           {{"customer_id", emeka},
                            {"payment_method", "cash"},
                            {"total_payment", 100},
                            {"sales_pivot", json::array({{{"sale_id", nullptr},
                                                          {"amount_applied", 100},
                                                          {"remaining_balance", 0},
                                                          {"created_at", "2026-01-05T10:00:00Z"}}})}}}};
  const json expense = {
      {"type", "expense"},
      {"local_uuid", "t-exp"},
      {"data", {{"branch_id", 1}, {"expense_category_id", 1}, {"amount", 50}, {"date", "2026-01-05"}}}};
  const json customer = {
      {"type", "customer"}, {"local_uuid", "t-cust"}, {"data", {{"name", "Ngozi"}, {"phone", "0803"}}}};
  // Refers to the sale by its local uuid, so it can only be tried once "t-sale" has been stored,
  // at the end of the test.
  const json sale_payment = {{"type", "sale_payment"},
                             {"local_uuid", "t-sp"},
                             {"data",
                              {{"sale_local_uuid", "t-sale"},
                               {"payment_method", "cash"},
                               {"amount", 10},
                               {"created_at", "2026-01-05T10:00:00Z"}}}};
  // Takes the entry by value, so the sound records stay as they are and calls can be nested to
  // change two members.
  auto with = [](json entry, const std::string &pointer, const json &value) {
    entry[json::json_pointer(pointer)] = value;
    return entry;
  };
  // The length is given because the text holds a NUL; built from the pointer alone, the string
  // would end at "Ng" and be a valid name.
  const std::string nul_name("Ng\0ozi", 6);
  // Each stamp breaks one rule: 2023 has no 29 February, April has 30 days, hours end at 23, and
  // 1735725600 is a number and not text. The wrong types follow, then the control characters. A
  // line break is refused in a name but allowed in a note, while NUL and the bell are refused in
  // notes and descriptions too.
  const json entries = json::array({
      with(deposit, "/data/created_at", "2024-99-99T99:99:99Z"),
      with(deposit, "/data/created_at", "2023-02-29T10:00:00Z"),
      with(sale, "/data/created_at", "2024-04-31T10:00:00Z"),
      with(sale, "/data/created_at", "2024-01-01T24:00:00Z"),
      with(sale, "/data/created_at", 1735725600),
      with(sale, "/data/updated_at", "not a date"),
      with(sale, "/data/payments/0/created_at", "not a date"),
      with(repayment, "/data/updated_at", "2024-13-01T00:00:00Z"),
      with(repayment, "/data/sales_pivot/0/created_at", "yesterday"),
      with(expense, "/data/date", "2024-02-30"),
      with(expense, "/data/created_at", "2025-06-31T08:00:00Z"),
      with(sale, "/data/status", 2),
      with(sale, "/data/credit_status", false),
      with(sale, "/data/note", json::array({"a"})),
      with(sale, "/data/payment_method", 1),
      with(sale, "/local_uuid", 5),
      with(sale, "/data/items/0/local_uuid", 7),
      with(customer, "/data/name", nul_name),
      with(customer, "/data/name", "Ngozi\x07"),
      with(customer, "/data/name", "Ngozi\nOkafor"),
      with(customer, "/data/phone", 8031234567),
      with(customer, "/data/email", "n@x.ng\r\nBcc: all"),
      with(sale, "/data/note", std::string("left a \0 here", 13)),
      with(deposit, "/data/description", "bell \a"),
  });
  const std::string before = books_state(*this, m_app->db());
  const json answer = upload(entries);
  ASSERT_EQ(answer["results"].size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json &r = answer["results"][i];
    EXPECT_EQ(r["status"], "failed") << i << ": " << entries[i].dump().substr(0, 300);
    EXPECT_TRUE(r["message"].is_string()) << i;
    // With no remote id, the till has nothing to link its own record to and cannot take the entry
    // for a stored one.
    EXPECT_TRUE(r["remote_id"].is_null()) << i;
  }
  EXPECT_EQ(books_state(*this, m_app->db()), before);
  // books_state does not cover this table, so it needs its own check: a refused sale must not
  // leave its payment behind.
  EXPECT_EQ(count("sale_payments"), 0);

  // The same records with sound values are stored, line breaks in notes included.
  const json fine = upload(json::array({
      with(with(sale, "/data/created_at", "2024-02-29T23:59:59.999Z"), "/data/note", "Deliver to:\n\tShop 4"),
      with(deposit, "/data/created_at", "2025-01-31 09:05:07"),
      with(repayment, "/data/updated_at", "2025-01-31T09:05:07+01:00"),
      expense,
      with(customer, "/data/name", "Ọlá Àdìgún"),
  }));
  // The uuids were refused above and are accepted now, so a refusal does not use one up and a till
  // can send a corrected record again. The good values include a leap day, a stamp with a space
  // and no offset, and letters of several bytes.
  for (const auto &r : fine["results"]) EXPECT_EQ(r["status"], "synced") << r.dump();
  // A payment for that sale sent later is held to the same rule.
  const json later = upload(json::array({with(sale_payment, "/data/created_at", "2024-06-15T08:00:00+99:00"),
                                         with(sale_payment, "/local_uuid", "t-sp2")}));
  // The offset of 99 hours is beyond 23, so this payment fails, while the one after it in the same
  // upload is still stored.
  EXPECT_EQ(later["results"][0]["status"], "failed");
  EXPECT_EQ(later["results"][1]["status"], "synced") << later.dump();
}

// Sends the kinds of value refused in uploads to the endpoints that take one record at a time, so
// neither way in is more lenient than the other.
TEST_F(BadInputTest, DirectEndpointsRefuseTheSameValues) {
  const std::vector<BadBody> table = {
      {"deposit on no real day", "POST", "/api/customers/deposits",
       R"({"customer_id": 1, "amount": 5, "payment_method": "cash", "created_at": "2024-99-99T99:99:99Z"})", 422},
      {"previous credit paid at 25 o'clock", "POST", "/api/customers/previous-credit-payments",
       R"({"customer_id": 2, "amount": 5, "payment_method": "cash", "created_at": "2024-01-01T25:00:00Z"})", 422},
      {"customer named with a NUL", "POST", "/api/transactions/customers", R"({"name": "A\u0000B"})", 422},
      {"customer phone as a number", "POST", "/api/transactions/customers", R"({"name": "A", "phone": 803})", 422},
      {"edit with an escape character", "PUT", "/api/customers/1", R"({"name": "Chioma\u001b[2J"})", 422},
      {"record with a number for status", "POST", "/api/transactions/record",
       R"({"branch_id": 1, "payment_method": "cash", "total_amount": 5, "status": 2,
           "items": [{"product_id": 1, "quantity": 1, "unit_price": 5}]})",
       422},
      {"login identifier as a number", "POST", "/api/login", R"({"identifier": 8010000001, "password": "x"})", 422},
  };
  const std::string before = books_state(*this, m_app->db());
  for (const auto &bad : table) {
    const json answer = request(bad.method, bad.path, bad.body, bad.status);
    EXPECT_EQ(answer["success"], false) << bad.what;
    // Each row here is sound JSON with a bad member, so field errors are required as well as a
    // message. The first table checks only the message, as it includes 400 and 404 answers.
    EXPECT_TRUE(answer["errors"].is_object()) << bad.what;
  }
  EXPECT_EQ(books_state(*this, m_app->db()), before);
}

// Mutates a valid upload body at random (fixed seed): replaced values, removed
// members, wrong types, big and negative numbers, cut-off text.
TEST_F(BadInputTest, FuzzedUploadBodiesNeverBreakTheServer) {
  // The amounts agree with each other: 5000 less the payment of 1000 leaves 4000 on credit, and
  // the repayment of 100 brings that to 3900. Starting from matching figures lets a mutated body
  // get past the first checks.
  const json base = {
      {"transactions",
       json::array({sale_entry("fz-s", "credit", 5000, json::array({line(rice, 1, 5000), line(cloth, 2, 100, red)}),
                               json::array({payment("fz-p", "cash", 1000)}), emeka, 4000),
                    json{{"type", "credit_payment"},
                         {"local_uuid", "fz-c"},
                         {"data",
                          {{"customer_id", emeka},
                           {"branch_id", 1},
                           {"payment_method", "cash"},
                           {"total_payment", 100},
                           {"sales_pivot", json::array({{{"sale_id", nullptr},
                                                         {"sale_local_uuid", "fz-s"},
                                                         {"amount_applied", 100},
                                                         {"remaining_balance", 3900}}})}}}},
                    json{{"type", "customer_deposit"},
                         {"local_uuid", "fz-d"},
                         {"data", {{"customer_id", chioma}, {"amount", 300}, {"payment_method", "pos"}}}}})}};
  // Besides wrong types, these hold values at the edge of the number types: 1e308 overflows to
  // infinity when ten of them are added, and the last is the largest 64-bit integer, which has no
  // room for one more.
  const json replacements[] = {nullptr,
                               -1,
                               0,
                               1e308,
                               -1e308,
                               "",
                               "'; DROP TABLE sales; --",
                               json::array(),
                               json::object(),
                               true,
                               3.5,
                               "2",
                               std::string(3000, 'z'),
                               9223372036854775807LL};
  // The seed is fixed and the standard defines the sequence of mt19937, so a failing round comes
  // out the same when the test is run again.
  std::mt19937 rng(1234);
  int answered = 0;
  for (int round = 0; round < 300; ++round) {
    // Each round starts from a fresh copy, so damage does not build up from round to round; only
    // the 1 to 4 mutations of one round combine.
    json body = base;
    const int mutations = 1 + static_cast<int>(rng() % 4);
    for (int m = 0; m < mutations; ++m) {
      std::vector<json::json_pointer> pointers;
      // flatten() lists the leaves by path, so a mutation hits a single value and not a whole
      // filled list or object. It is repeated for each mutation because the one before may have
      // removed or added paths.
      const json flat = body.flatten();
      for (const auto &[path, value] : flat.items()) pointers.emplace_back(path);
      const auto &target = pointers[rng() % pointers.size()];
      // About one mutation in five removes a leaf: it is erased from the flat form and the body is
      // rebuilt from the rest. Empty lists and objects do not survive that trip and come back as
      // null, which only adds to the variety.
      if (rng() % 5 == 0) {
        json parent_flat = body.flatten();
        parent_flat.erase(target.to_string());
        body = parent_flat.unflatten();
      } else {
        // The replacement is picked without regard to the old type, so an amount may become a list
        // or a uuid a number.
        body[target] = replacements[rng() % std::size(replacements)];
      }
    }
    std::string text = body.dump();
    // Rounds 0, 17, 34 and so on up to 289 cut the text, 18 in all. The new length is 0 to size -
    // 1, so at least the closing brace is lost and the body can no longer be parsed.
    if (round % 17 == 0) text = text.substr(0, rng() % text.size());
    // Posts directly and not through request(), which expects one known status. Here a mutated
    // body may rightly be accepted or refused.
    const auto res = m_client->Post("/api/transactions/sync/upload", {{"Authorization", "Bearer " + m_token}}, text,
                                    "application/json");
    // An ASSERT, because the lines below read the answer; an empty result would mean that the
    // server dropped the connection or went down.
    ASSERT_TRUE(res) << "no answer in round " << round << ": " << text.substr(0, 300);
    EXPECT_LT(res->status, 500) << text.substr(0, 300);
    // With exceptions off, a bad answer comes back as a discarded value, so the test can print the
    // text it received.
    const json parsed = json::parse(res->body, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << res->body.substr(0, 200);
    EXPECT_TRUE(parsed.contains("success"));
    ++answered;
  }
  EXPECT_EQ(answered, 300);
  // Up to 300 rounds sent the same few local uuids, so some records may have arrived many times.
  // No table may hold a local uuid twice.
  const json counts = request("GET", "/api/__test/counts", std::string(), 200);
  for (const auto &[table, duplicates] : counts["data"]["duplicate_local_uuids"].items())
    EXPECT_EQ(duplicates, 0) << table;
  // A last ordinary request shows that the server still answers and that the token is still valid
  // after all the rounds.
  request("GET", "/api/me", std::string(), 200);
}

} // namespace
} // namespace tillwise::cloud::test
