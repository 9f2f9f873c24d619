// The books after an upload: stock and the two customer balances move the way
// the till moves them. Fixture start: Chioma (1) owes 0 and holds 10,000 on
// deposit; Emeka (2) owes 5,000 and holds nothing. Branch 1 stock: rice 50,
// Ankara red 10 and blue 10, Oil carton 8 and bottle 40.
#include "cloud_fixture.hpp"

namespace tillwise::cloud::test {
namespace {

using BooksTest = CloudTest;

// One stock figure to look up after the upload. A plain product such as rice leaves variant and
// package empty, while Ankara is counted per variant and oil per package, so each of those needs
// its own check.
struct StockCheck {
  std::int64_t branch, product;
  std::optional<std::int64_t> variant, package;
  double expected;
};

// One row of the table: the entries go up as a single batch on a fresh fixture. The four balances
// are final amounts, not changes, and all are compared in every case, so a customer whom the batch
// does not concern is checked for staying put.
struct BookCase {
  const char *name;
  json entries;
  std::vector<StockCheck> stock;
  double chioma_credit, chioma_deposit, emeka_credit, emeka_deposit;
};

// Wraps data in the envelope shared by the entry types. uuid has to point to a string, so an entry
// whose local_uuid is null, like the customer edit, is written out as JSON instead.
json entry(const char *type, const char *uuid, json data) {
  return json{{"type", type}, {"local_uuid", uuid}, {"data", std::move(data)}};
}

// Builds a return in branch 1 whose whole refund is paid by one method. The payment's uuid comes
// from the method alone, for example rp-cash, so two returns with the same method in one batch
// would share it. An empty customer becomes JSON null.
json return_data(std::optional<std::int64_t> customer, double refund, const char *method, json items) {
  return json{{"branch_id", 1},
              {"customer_id", customer ? json(*customer) : json(nullptr)},
              {"total_refund", refund},
              {"total_discount", 0},
              {"total_margin", 0},
              {"items", std::move(items)},
              {"payments", json::array({payment(std::string("rp-") + method, method, refund)})}};
}

// Expected values follow from the fixture start. With 4000 of 10000 paid down, Emeka's debt goes
// from 5000 to 11000. One oil bottle sold takes 40 to 39 and leaves the cartons at 8. A refund of
// 8000 against a debt of 5000 ends at 0, not -3000, yet repaying 4000 from the deposit takes
// Chioma's debt from 0 to -4000. Stock may go below zero too: three units sold where branch 2 has
// no row give -3. The previous-credit payment by deposit lowers only Emeka's debt, to 3000; the
// deposit stays 0.
std::vector<BookCase> cases() {
  return {
      {"cash sale of two lines to a named customer",
       json::array({sale_entry("s1", "cash", 25000, json::array({line(1, 2, 10000), line(2, 1, 5000, 1)}),
                               json::array({payment("p1", "cash", 25000)}), 1)}),
       {{1, 1, {}, {}, 48}, {1, 2, 1, {}, 9}, {1, 2, 2, {}, 10}},
       0,
       10000,
       5000,
       0},
      {"credit sale with a transfer down payment",
       json::array({sale_entry("s2", "credit", 10000, json::array({line(1, 1, 10000)}),
                               json::array({payment("p2", "transfer", 4000)}), 2, 6000)}),
       {{1, 1, {}, {}, 49}},
       0,
       10000,
       11000,
       0},
      {"credit sale with nothing paid down",
       json::array({sale_entry("s3", "credit", 3000, json::array({line(3, 1, 3000, {}, 2)}), json::array(), 1, 3000)}),
       {{1, 3, {}, 2, 39}, {1, 3, {}, 1, 8}},
       3000,
       10000,
       5000,
       0},
      {"sale paid from the deposit",
       json::array({sale_entry("s4", "deposit", 2500, json::array({line(1, 1, 2500)}),
                               json::array({payment("p4", "deposit", 2500)}), 1)}),
       {{1, 1, {}, {}, 49}},
       0,
       7500,
       5000,
       0},
      {"split of cash and deposit",
       json::array({sale_entry("s5", "multiple", 5000, json::array({line(1, 1, 5000)}),
                               json::array({payment("p5a", "cash", 3000), payment("p5b", "deposit", 2000)}), 1)}),
       {{1, 1, {}, {}, 49}},
       0,
       8000,
       5000,
       0},
      {"refund on credit larger than the debt stops at zero",
       json::array({entry("return", "r6", return_data(2, 8000, "credit", json::array({line(1, 1, 8000)})))}),
       {{1, 1, {}, {}, 51}},
       0,
       10000,
       0,
       0},
      {"refund into the deposit",
       json::array({entry("return", "r7", return_data(1, 1000, "deposit", json::array({line(3, 2, 500, {}, 2)})))}),
       {{1, 3, {}, 2, 42}},
       0,
       11000,
       5000,
       0},
      {"cash refund to a named customer moves no balance",
       json::array({entry("return", "r8", return_data(2, 1000, "cash", json::array({line(1, 1, 1000)})))}),
       {{1, 1, {}, {}, 51}},
       0,
       10000,
       5000,
       0},
      {"estimate moves nothing",
       json::array({entry("estimate", "e9",
                          {{"branch_id", 1},
                           {"customer_id", 1},
                           {"total_amount", 90000},
                           {"items", json::array({line(1, 9, 10000)})}})}),
       {{1, 1, {}, {}, 50}},
       0,
       10000,
       5000,
       0},
      {"a unit without a row in the branch gets one",
       json::array(
           {sale_entry("s10", "cash", 15000, json::array({line(2, 3, 5000, 1)}), json::array(), std::nullopt, 0, 2)}),
       {{2, 2, 1, {}, -3}, {1, 2, 1, {}, 10}},
       0,
       10000,
       5000,
       0},
      {"repayment from the deposit lowers both balances by the whole payment",
       json::array({entry("credit_payment", "c11",
                          {{"customer_id", 1},
                           {"branch_id", 1},
                           {"payment_method", "deposit_balance"},
                           {"total_payment", 4000},
                           {"sales_pivot", json::array()}})}),
       {},
       -4000,
       6000,
       5000,
       0},
      {"deposit and previous-credit payment entries",
       json::array({entry("customer_deposit", "d12", {{"customer_id", 1}, {"amount", 500}, {"payment_method", "cash"}}),
                    entry("previous_credit_payment", "pc12",
                          {{"customer_id", 2}, {"amount", 2000}, {"payment_method", "deposit"}})}),
       {},
       0,
       10500,
       3000,
       0},
      {"customer edit sets the outstanding debt",
       json::array({json{{"type", "customer_update"},
                         {"local_uuid", nullptr},
                         {"data",
                          {{"id", 2},
                           {"name", "Emeka Obi"},
                           {"phone", "0805"},
                           {"email", nullptr},
                           {"credit_limit", 0},
                           {"previous_credit_balance", 100},
                           {"address", nullptr}}}}}),
       {},
       0,
       10000,
       100,
       0},
  };
}

TEST_F(BooksTest, UploadsMoveStockAndBalancesLikeTheTill) {
  for (const auto &c : cases()) {
    SCOPED_TRACE(c.name);
    // Rebuilds the fixture for each case, since stock and balances would otherwise carry over into
    // the next. GoogleTest runs SetUp before the body and TearDown after it, so the calls stay
    // paired.
    TearDown();
    SetUp();
    const json answer = upload(c.entries);
    // An entry that was not synced makes the figures below meaningless, so the test ends here and
    // prints the server's result for it.
    for (const auto &r : answer["results"]) ASSERT_EQ(r["status"], "synced") << r.dump();
    // These checks do not stop the loop, so one run shows every wrong figure, each under the name
    // of its case.
    for (const auto &s : c.stock) EXPECT_DOUBLE_EQ(stock(s.branch, s.product, s.variant, s.package), s.expected);
    EXPECT_DOUBLE_EQ(credit(chioma), c.chioma_credit);
    EXPECT_DOUBLE_EQ(deposit(chioma), c.chioma_deposit);
    EXPECT_DOUBLE_EQ(credit(emeka), c.emeka_credit);
    EXPECT_DOUBLE_EQ(deposit(emeka), c.emeka_deposit);
  }
}

TEST_F(BooksTest, RepaymentLinksSettleTheirSales) {
  // Two credit sales to Emeka with nothing paid down, 3000 and then 5000, raise the debt from 5000
  // to 13000. The older one comes first in the batch.
  upload(json::array({sale_entry("old", "credit", 3000, json::array({line(1, 1, 3000)}), json::array(), 2, 3000, 1,
                                 "2026-01-01T09:00:00.000Z"),
                      sale_entry("new", "credit", 5000, json::array({line(1, 1, 5000)}), json::array(), 2, 5000, 1,
                                 "2026-01-02T09:00:00.000Z")}));
  std::int64_t old_id = 0;
  {
    // The inner block gives the lock back before the next upload, which then runs without the test
    // holding the database.
    auto lock = m_app->db().lock();
    old_id = m_app->db().scalar_int("SELECT id FROM sales WHERE local_uuid = 'old'").value_or(0);
  }
  // One link by the sale's cloud id, one by its local_uuid (a sale uploaded
  // in the same batch has no cloud id on the till yet).
  const json answer =
      upload(json::array({entry("credit_payment", "pay-1",
                                {{"customer_id", 2},
                                 {"branch_id", 1},
                                 {"payment_method", "cash"},
                                 {"total_payment", 6000},
                                 {"sales_pivot", json::array({{{"local_uuid", "l1"},
                                                               {"sale_id", old_id},
                                                               {"sale_local_uuid", "old"},
                                                               {"amount_applied", 3000},
                                                               {"remaining_balance", 0},
                                                               {"payment_status", "paid"}},
                                                              {{"local_uuid", "l2"},
                                                               {"sale_id", nullptr},
                                                               {"sale_local_uuid", "new"},
                                                               {"amount_applied", 3000},
                                                               {"remaining_balance", 2000},
                                                               {"payment_status", "partially_paid"}}})}})}));
  ASSERT_EQ(answer["results"][0]["status"], "synced");
  auto lock = m_app->db().lock();
  // Ordering by id gives the sales in the order they were stored, so old is read before new.
  auto stmt = m_app->db().prepare("SELECT local_uuid, amount_due, credit_status FROM sales ORDER BY id");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.text(0), "old");
  EXPECT_DOUBLE_EQ(stmt.real(1), 0);
  EXPECT_EQ(stmt.text(2), "paid");
  ASSERT_TRUE(stmt.step());
  // The 6000 is split as the links say, 3000 to each sale: old goes from 3000 to 0 and is paid,
  // new goes from 5000 to 2000 and is partially paid.
  EXPECT_DOUBLE_EQ(stmt.real(1), 2000);
  EXPECT_EQ(stmt.text(2), "partially_paid");
  stmt.reset();
  // The customer's balance falls by the whole payment as well, from 13000 to 7000, which is the
  // opening 5000 plus the 2000 still due on new.
  EXPECT_DOUBLE_EQ(m_app->db().scalar_real("SELECT credit_balance FROM customers WHERE id = 2"), 5000 + 8000 - 6000);
  // The second link arrived with a null sale_id, so a count of 2 shows that its sale was found
  // through sale_local_uuid and the id filled in.
  EXPECT_EQ(m_app->db().scalar_int("SELECT COUNT(*) FROM credit_payment_sales WHERE sale_id IS NOT NULL").value_or(0),
            2);
}

TEST_F(BooksTest, RefusedEntryLeavesNothingBehind) {
  // The second payment is malformed: the whole sale, its lines and its stock
  // movement are refused together.
  const json answer =
      upload(json::array({sale_entry("half", "cash", 10000, json::array({line(1, 4, 2500)}),
                                     json::array({payment("ok", "cash", 5000), payment("bad", "bitcoin", 5000)}))}));
  // The first payment is valid and its amount is fine, so the refusal has to undo or hold back the
  // good parts along with the bad one.
  EXPECT_EQ(answer["results"][0]["status"], "failed");
  EXPECT_EQ(count("sales"), 0);
  EXPECT_EQ(count("sale_items"), 0);
  EXPECT_EQ(count("sale_payments"), 0);
  // Had the line of four units been booked, rice would stand at 46.
  EXPECT_DOUBLE_EQ(stock(branch1, rice), 50);
}

} // namespace
} // namespace tillwise::cloud::test
