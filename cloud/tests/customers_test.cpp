// Customer accounts and the smaller till operations: list, register, edit,
// delete, deposits and previous-credit payments sent one by one, the product
// search, the recent transactions and recording a transaction directly.
#include "cloud_fixture.hpp"

namespace tillwise::cloud::test {
namespace {

using CustomersTest = CloudTest;

// The local_uuid makes a repeat harmless: the first request answers 201 and lifts 10,000 to
// 12,500, the second answers 200 with the same id and adds nothing. Without it the same body books
// another 2,500, giving 15,000.
TEST_F(CustomersTest, DepositWithLocalUuidIsBookedOnce) {
  const json body = {{"customer_id", chioma},
                     {"amount", 2500},
                     {"payment_method", "transfer"},
                     {"description", "Top-up"},
                     {"local_uuid", "dep-1"}};
  const json first = request("POST", "/api/customers/deposits", body, 201);
  EXPECT_EQ(first["success"], true);
  EXPECT_TRUE(first["data"]["id"].is_number_integer());
  // The id is given twice, at the top level and inside data, and both places must agree.
  EXPECT_EQ(first["id"], first["data"]["id"]);
  EXPECT_EQ(first["data"]["customer"]["deposit_balance"], 12500.0);
  const json again = request("POST", "/api/customers/deposits", body, 200);
  EXPECT_EQ(again["data"]["id"], first["data"]["id"]);
  EXPECT_DOUBLE_EQ(deposit(chioma), 12500);
  // Without a local_uuid every request is a new deposit.
  json plain = body;
  plain.erase("local_uuid");
  request("POST", "/api/customers/deposits", plain, 201);
  EXPECT_DOUBLE_EQ(deposit(chioma), 15000);
}

// Emeka's debt falls from 5,000 to 3,800 once, although the body is sent twice. The method
// "deposit" does not draw on the customer's deposit here: it is 0 before and must still be 0
// afterwards.
TEST_F(CustomersTest, PreviousCreditPaymentLowersTheDebtOnly) {
  const json body = {{"customer_id", emeka},
                     {"amount", 1200},
                     {"payment_method", "deposit"},
                     {"description", nullptr},
                     {"local_uuid", "pcp-1"}};
  const json first = request("POST", "/api/customers/previous-credit-payments", body, 201);
  request("POST", "/api/customers/previous-credit-payments", body, 200);
  EXPECT_DOUBLE_EQ(credit(emeka), 3800);
  EXPECT_DOUBLE_EQ(deposit(emeka), 0);
  // The balance alone could hide a second row, so the number of booked payments is checked too.
  EXPECT_EQ(count("customer_previous_credit_payments"), 1);
  EXPECT_EQ(first["data"]["payment_method"], "deposit");
}

TEST_F(CustomersTest, MoneyEndpointsRefuseBadBodies) {
  // Each body has a single thing wrong: no customer, a zero, negative, huge or non-numeric amount,
  // an unknown method, a customer of business 2, a customer that does not exist, or a malformed
  // local_uuid. Keep it to one fault per body, or a refusal no longer shows which rule caused it.
  const json bodies[] = {
      {{"amount", 100}, {"payment_method", "cash"}},
      {{"customer_id", chioma}, {"amount", 0}, {"payment_method", "cash"}},
      {{"customer_id", chioma}, {"amount", -50}, {"payment_method", "cash"}},
      {{"customer_id", chioma}, {"amount", 1e30}, {"payment_method", "cash"}},
      {{"customer_id", chioma}, {"amount", "lots"}, {"payment_method", "cash"}},
      {{"customer_id", chioma}, {"amount", 100}, {"payment_method", "deposit_balance"}},
      {{"customer_id", 3}, {"amount", 100}, {"payment_method", "cash"}},
      {{"customer_id", 777}, {"amount", 100}, {"payment_method", "cash"}},
      {{"customer_id", chioma}, {"amount", 100}, {"payment_method", "cash"}, {"local_uuid", "bad uuid!"}},
  };
  for (const auto &body : bodies) {
    const json answer = request("POST", "/api/customers/deposits", body, 422);
    EXPECT_EQ(answer["success"], false) << body.dump();
    EXPECT_TRUE(answer["errors"].is_object()) << body.dump();
  }
  // A refusal must leave no trace, neither a deposit row nor a changed balance.
  EXPECT_EQ(count("customer_deposits"), 0);
  EXPECT_DOUBLE_EQ(deposit(chioma), 10000);
}

// One new customer is followed through its whole life, so the steps depend on each other and on
// the id from the first answer.
TEST_F(CustomersTest, RegisterListEditDelete) {
  const json made = request("POST", "/api/transactions/customers",
                            json{{"name", "Robert'); DROP TABLE customers;--"},
                                 {"phone", "0810"},
                                 {"credit_limit", 1000},
                                 {"previous_credit_balance", 250}},
                            201);
  const std::int64_t id = made["data"]["id"].get<std::int64_t>();
  EXPECT_EQ(made["data"]["name"], "Robert'); DROP TABLE customers;--"); // stored as text, nothing run
  // What is sent as previous_credit_balance comes back as credit_balance, here and in the edit
  // below, where 0 clears the 250.
  EXPECT_EQ(made["data"]["credit_balance"], 250.0);
  const json list = request("GET", "/api/transactions/customers", std::string(), 200);
  // Two customers of the fixture and the new one; the customer of business 2 is not listed.
  EXPECT_EQ(list["data"].size(), 3u);

  const json edited = request("PUT", "/api/customers/" + std::to_string(id),
                              json{{"id", id},
                                   {"name", "Robert Tables"},
                                   {"phone", "0810"},
                                   {"email", "r@t.ng"},
                                   {"credit_limit", 2000},
                                   {"previous_credit_balance", 0},
                                   {"address", nullptr}},
                              200);
  EXPECT_EQ(edited["data"]["name"], "Robert Tables");
  EXPECT_EQ(edited["data"]["credit_balance"], 0.0);
  // A customer of another business answers exactly like one that does not exist, so the caller
  // cannot tell that id 3 is taken.
  request("PUT", "/api/customers/3", json{{"name", "Not mine"}}, 404);
  request("PUT", "/api/customers/9999", json{{"name", "Ghost"}}, 404);
  request("PUT", "/api/customers/" + std::to_string(id), json{{"name", ""}}, 422);

  request("DELETE", "/api/customers/" + std::to_string(id), std::string(), 200);
  // A second delete finds nothing, so the customer counts as gone for later requests.
  request("DELETE", "/api/customers/" + std::to_string(id), std::string(), 404);
  request("DELETE", "/api/customers/3", std::string(), 404);
  const json after = request("GET", "/api/transactions/customers", std::string(), 200);
  EXPECT_EQ(after["data"].size(), 2u);
  // The till's download must leave the deleted customer out as well, not just the list.
  const json download = request("GET", "/api/transactions/sync/download", std::string(), 200);
  for (const auto &c : download["data"]["customers"]) EXPECT_NE(c["id"], id);
}

TEST_F(CustomersTest, ProductSearchRecentAndRecord) {
  // The lower-case term has to find "Oil", so the search ignores case.
  const json found = request("GET", "/api/transactions/products/search?search=oil", std::string(), 200);
  ASSERT_EQ(found["data"].size(), 2u); // carton and bottle, no bare product
  EXPECT_EQ(found["data"][0]["displayName"], "Oil (Carton)");
  EXPECT_EQ(found["data"][0]["price"], 24000.0);
  // %25 is the URL form of a percent sign. Taken as a LIKE wildcard it would match every product,
  // while no name in the shop contains one.
  const json wild = request("GET", "/api/transactions/products/search?search=%25", std::string(), 200);
  EXPECT_TRUE(wild["data"].empty()); // a typed % is literal
  const json all = request("GET", "/api/transactions/products/search", std::string(), 200);
  // These are the five stock rows of branch 1. The rice of branch 2 adds no sixth result.
  EXPECT_EQ(all["data"].size(), 5u);

  const json recorded = request("POST", "/api/transactions/record",
                                json{{"type", "sale"},
                                     {"branch_id", 1},
                                     {"payment_method", "cash"},
                                     {"total_amount", 10000},
                                     {"items", json::array({line(rice, 1, 10000)})},
                                     {"payments", json::array({payment("rec-p", "cash", 10000)})}},
                                201);
  // The request names no local_uuid, so the server supplies one; 36 characters is the length of a
  // UUID written with its hyphens.
  EXPECT_EQ(recorded["data"]["local_uuid"].get<std::string>().size(), 36u);
  EXPECT_DOUBLE_EQ(stock(branch1, rice), 49);
  request("POST", "/api/transactions/record", json{{"type", "refund"}}, 422);
  const json recent = request("GET", "/api/transactions/recent", std::string(), 200);
  // The sale is the only entry, so the refused refund above was not recorded.
  ASSERT_EQ(recent["data"].size(), 1u);
  EXPECT_EQ(recent["data"][0]["subtype"], "Cash Sale");
  EXPECT_EQ(recent["data"][0]["total"], 10000.0);
}

} // namespace
} // namespace tillwise::cloud::test
