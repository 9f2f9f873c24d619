// The download: what a till gets back for a branch, and that it agrees with
// what the till uploaded.
#include "cloud_fixture.hpp"

#include "storage/seed.hpp"

namespace tillwise::cloud::test {
namespace {

using DownloadTest = CloudTest;

const json *find_by(const json &list, const char *key, const json &value) {
  for (const auto &item : list)
    if (item.contains(key) && item[key] == value) return &item;
  return nullptr;
}

TEST_F(DownloadTest, GivesBackWhatWasUploadedWithTheNewBalancesAndStock) {
  upload(json::array({sale_entry("s-dl", "credit", 20000, json::array({line(rice, 2, 10000)}),
                                 json::array({payment("p-dl", "pos", 5000)}), emeka, 15000)}));
  const json answer = request("GET", "/api/transactions/sync/download?active_branch_id=1", std::string(), 200);
  ASSERT_EQ(answer["success"], true);
  const json &data = answer["data"];
  for (const char *key : {"cashier_settings", "insights", "notifications", "user", "branches", "active_branch",
                          "products", "customers", "expenses", "transactions"})
    EXPECT_TRUE(data.contains(key)) << key;

  const json *sale = find_by(data["transactions"]["sales"], "local_uuid", "s-dl");
  ASSERT_NE(sale, nullptr);
  EXPECT_TRUE((*sale)["id"].is_number_integer());
  EXPECT_EQ((*sale)["amount_due"], 15000.0);
  EXPECT_EQ((*sale)["items"].size(), 1u);
  EXPECT_EQ((*sale)["payments"][0]["local_uuid"], "p-dl");
  EXPECT_EQ((*sale)["payments"][0]["payment_method"], "pos");

  const json *customer = find_by(data["customers"], "id", emeka);
  ASSERT_NE(customer, nullptr);
  EXPECT_EQ((*customer)["credit_balance"], 20000.0);
  EXPECT_EQ((*customer)["deposit_balance"], 0.0);
  EXPECT_EQ(find_by(data["customers"], "id", 3), nullptr); // another business's customer

  const json *product = find_by(data["products"], "id", rice);
  ASSERT_NE(product, nullptr);
  ASSERT_EQ((*product)["inventories"].size(), 1u); // only the asked branch
  EXPECT_EQ((*product)["inventories"][0]["quantity"], 48.0);
  EXPECT_EQ((*product)["inventories"][0]["branch_id"], 1);
  const json *cloth_product = find_by(data["products"], "id", cloth);
  ASSERT_NE(cloth_product, nullptr);
  EXPECT_EQ((*cloth_product)["variants"].size(), 2u);
  EXPECT_EQ((*cloth_product)["variants"][0]["variant_name"], "Red");
  const json *oil_product = find_by(data["products"], "id", oil);
  ASSERT_NE(oil_product, nullptr);
  EXPECT_EQ((*oil_product)["packages"].size(), 2u);
  EXPECT_EQ((*oil_product)["inventories"].size(), 2u);
  EXPECT_EQ(find_by(data["products"], "id", 4), nullptr);

  EXPECT_EQ(data["branches"].size(), 2u);
  EXPECT_EQ(data["active_branch"]["id"], 1);
  EXPECT_TRUE(data["user"].contains("referral"));
  bool health = false;
  for (const auto &item : data["notifications"]["health"]["items"]) health |= item["type"] == "health_score";
  EXPECT_TRUE(health);
  EXPECT_TRUE(data["expenses"].contains("categories"));
  EXPECT_TRUE(data["expenses"].contains("records"));
  for (const char *family :
       {"sales", "returns", "estimates", "credit_payments", "customer_deposits", "previous_credit_payments"})
    EXPECT_TRUE(data["transactions"][family].is_array()) << family;
}

TEST_F(DownloadTest, BranchAsNumberOrTextIsTheSameBranch) {
  upload(json::array(
      {sale_entry("s-b2", "cash", 10500, json::array({line(rice, 1, 10500)}), json::array(), std::nullopt, 0, 2)}));
  const json as_text = request("GET", "/api/transactions/sync/download?active_branch_id=2", std::string(), 200);
  const json padded = request("GET", "/api/transactions/sync/download?active_branch_id=02", std::string(), 200);
  EXPECT_EQ(as_text["data"]["active_branch"]["id"], 2);
  EXPECT_EQ(as_text["data"]["transactions"]["sales"], padded["data"]["transactions"]["sales"]);
  EXPECT_EQ(as_text["data"]["transactions"]["sales"].size(), 1u);
  const json home = request("GET", "/api/transactions/sync/download", std::string(), 200);
  EXPECT_EQ(home["data"]["active_branch"]["id"], 1);
  EXPECT_TRUE(home["data"]["transactions"]["sales"].empty());
  for (const char *bad : {"3", "abc", "-1", "99"})
    request("GET", std::string("/api/transactions/sync/download?active_branch_id=") + bad, std::string(), 422);
}

TEST_F(DownloadTest, CashierGetsItsSettingsAndAdminEveryKey) {
  const std::string cashier = login("cas", k_password);
  const json mine = request("GET", "/api/transactions/sync/download", std::string(), 200, cashier);
  EXPECT_EQ(mine["data"]["cashier_settings"]["can_access_inventory"], true);
  EXPECT_EQ(mine["data"]["cashier_settings"]["show_gross_profit"], false);
  const json admin = request("GET", "/api/transactions/sync/download", std::string(), 200);
  EXPECT_EQ(admin["data"]["cashier_settings"]["show_gross_profit"], true);
  EXPECT_EQ(admin["data"]["cashier_settings"]["can_access_customers"], true);
}

using DemoShopTest = OnDemoShop<>;

TEST_F(DemoShopTest, SeedsAShopOfEveryKindOfProductWithHistory) {
  m_token = login(seed::k_cashier_username, k_password);
  const json data = request("GET", "/api/transactions/sync/download", std::string(), 200)["data"];
  EXPECT_EQ(data["branches"].size(), 2u);
  std::size_t units = 0, variable = 0, packaged = 0;
  for (const auto &p : data["products"]) {
    units += std::max<std::size_t>(1, p["variants"].size() + p["packages"].size());
    variable += p["type"] == "variable";
    packaged += p["type"] == "packaged";
  }
  EXPECT_GE(units, 200u);
  EXPECT_GT(variable, 5u);
  EXPECT_GT(packaged, 5u);
  EXPECT_GE(data["customers"].size(), 20u);
  EXPECT_GT(data["transactions"]["sales"].size(), 100u);
  EXPECT_FALSE(data["transactions"]["returns"].empty());
  EXPECT_FALSE(data["transactions"]["credit_payments"].empty());
  EXPECT_FALSE(data["transactions"]["customer_deposits"].empty());
  EXPECT_FALSE(data["expenses"]["records"].empty());
  EXPECT_TRUE(data["transactions"]["sales"][0]["local_uuid"].is_null()); // seeded, not from a till
  bool owes = false, holds = false;
  for (const auto &c : data["customers"]) {
    owes |= c["credit_balance"].get<double>() > 0;
    holds |= c["deposit_balance"].get<double>() > 0;
  }
  EXPECT_TRUE(owes);
  EXPECT_TRUE(holds);
  // A second start on the same file leaves the shop as it is.
  EXPECT_FALSE(seed::seed_demo_shop(m_app->db(), k_password));
}

} // namespace
} // namespace tillwise::cloud::test
