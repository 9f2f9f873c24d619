// Deeply nested values: every member of every body the server accepts,
// replaced by 10^5 or 10^6 nested lists (or 10^5 nested objects), is refused
// with a 400 before anything walks it, and the server keeps answering.
#include "cloud_fixture.hpp"

#include <functional>

namespace tillwise::cloud::test {
namespace {

using NestingTest = CloudTest;

// One request that is sent over and over with a single member swapped out. With `signed_in` false
// an empty string goes in place of the fixture's token, as for the login.
struct Body {
  const char *method;
  const char *path;
  json body;
  bool signed_in = true;
};

// Every member of `value` (containers and leaves, the whole value as ""),
// as JSON pointers.
void members(const json &value, const std::string &at, std::vector<std::string> &out) {
  // The value itself is listed before its children, so {"a":[1]} gives "", "/a" and "/a/0". Keys
  // are joined unescaped, so they must hold no '/' or '~', which a JSON pointer writes
  // differently.
  out.push_back(at);
  if (value.is_object()) {
    for (const auto &[key, child] : value.items()) members(child, at + "/" + key, out);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) members(value[i], at + "/" + std::to_string(i), out);
  }
}

// The innermost list is empty: 2 levels give [[]], and the text takes two bytes a level.
std::string nested_lists(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string nested_objects(std::size_t levels) {
  std::string text;
  // Each level costs five bytes to open and one to close, plus one for the innermost 1: 2 levels
  // make 13 bytes.
  text.reserve(levels * 6 + 1);
  for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
  text += '1';
  text.append(levels, '}');
  return text;
}

TEST_F(NestingTest, DeepValuesInEveryMemberAreRefusedAndTheServerKeepsAnswering) {
  // 5000 sold on credit with 1000 paid leaves the 4000 due. Only the entry's data is kept, because
  // the upload below wraps it in an entry again.
  const json sale = sale_entry("n-sale", "credit", 5000, json::array({line(rice, 1, 5000)}),
                               json::array({payment("n-pay", "cash", 1000)}), emeka, 4000)["data"];
  json record = sale;
  record["type"] = "sale";
  record["local_uuid"] = "n-record";
  const json customer = {{"name", "Ngozi"},
                         {"phone", "0803"},
                         {"email", "n@x.ng"},
                         {"credit_limit", 1000},
                         {"previous_credit_balance", 0},
                         {"address", "Yaba"},
                         {"local_uuid", "n-cust"}};
  const json money = {{"customer_id", chioma},
                      {"amount", 500},
                      {"payment_method", "cash"},
                      {"description", "top"},
                      {"local_uuid", "n-money"},
                      {"branch_id", 1},
                      {"created_at", "2026-01-05T10:00:00.000Z"}};
  // Pays 100 of the 4000 due on n-sale, hence the remaining 3900. It names that sale by its local
  // uuid, and the upload lists the sale ahead of it.
  const json credit_payment = {{"type", "credit_payment"},
                               {"local_uuid", "n-cp"},
                               {"data",
                                {{"customer_id", emeka},
                                 {"branch_id", 1},
                                 {"payment_method", "cash"},
                                 {"total_payment", 100},
                                 {"created_at", "2026-01-05T10:00:00.000Z"},
                                 {"sales_pivot", json::array({{{"sale_local_uuid", "n-sale"},
                                                               {"amount_applied", 100},
                                                               {"remaining_balance", 3900},
                                                               {"created_at", "2026-01-05T10:00:00.000Z"}}})}}}};
  json customer_put = customer;
  customer_put.erase("local_uuid");
  // The order matters: the upload is sent again further down as `bodies[6]`.
  const std::vector<Body> bodies = {
      {"POST", "/api/login", {{"identifier", "ada"}, {"password", k_password}}, false},
      {"POST", "/api/transactions/customers", customer},
      {"PUT", "/api/customers/1", customer_put},
      {"POST", "/api/customers/deposits", money},
      {"POST", "/api/customers/previous-credit-payments", money},
      {"POST", "/api/transactions/record", record},
      {"POST",
       "/api/transactions/sync/upload",
       {{"transactions", json::array({json{{"type", "sale"}, {"local_uuid", "n-sale"}, {"data", sale}}, credit_payment,
                                      json{{"type", "customer"}, {"local_uuid", "n-cust"}, {"data", customer}}})}}},
      {"POST",
       "/api/__test/faults",
       {{"mode", "status500"}, {"count", 0}, {"delay_ms", 1}, {"probability", 0}, {"seed", 1}, {"paths", {"/me"}}}},
  };
  // The quotes belong to the marker as dump() writes it, so replacing it leaves a bare list or
  // object rather than a string. No body may hold this text itself, since the first match is
  // taken.
  const std::string marker = "\"deep-value-marker\"";
  // Kept as text and spliced in after dump(), so the test never has to build or walk a json value
  // this deep itself.
  const std::vector<std::pair<const char *, std::string>> deep_values = {{"10^5 lists", nested_lists(100000)},
                                                                         {"10^6 lists", nested_lists(1000000)},
                                                                         {"10^5 objects", nested_objects(100000)}};
  const auto sales = count("sales"), customers = count("customers"), deposits = count("customer_deposits");
  std::size_t sent = 0;
  for (const auto &b : bodies) {
    std::vector<std::string> pointers;
    members(b.body, "", pointers);
    for (const auto &pointer : pointers) {
      // A fresh copy each time, so exactly one member is deep. The pointer "" replaces the whole
      // body, which makes the deep value the entire request.
      json body = b.body;
      body[json::json_pointer(pointer)] = "deep-value-marker";
      const std::string text = body.dump();
      const auto at = text.find(marker);
      ASSERT_NE(at, std::string::npos);
      for (const auto &[what, deep] : deep_values) {
        std::string sent_text = text;
        sent_text.replace(at, marker.size(), deep);
        const json answer = request(b.method, b.path, sent_text, 400, b.signed_in ? m_token : std::string());
        // An assertion that ends the test here, so the remaining requests are not sent once one
        // has gone without an answer.
        ASSERT_FALSE(answer.contains("no_answer")) << b.path << " " << pointer << ": " << what;
        EXPECT_EQ(answer["success"], false) << b.path << " " << pointer;
        EXPECT_EQ(answer["message"], "The request body is nested more than 64 levels deep.")
            << b.path << " " << pointer;
        ++sent;
      }
    }
  }
  // Guards against a walk that finds too little: with three deep values a member, passing 200
  // takes at least 67 members.
  EXPECT_GT(sent, 200u);
  // Equal counts show that no refused body was booked in part, even where only one entry of an
  // upload was deep.
  EXPECT_EQ(count("sales"), sales);
  EXPECT_EQ(count("customers"), customers);
  EXPECT_EQ(count("customer_deposits"), deposits);
  // Still answering, and the same bodies unchanged are booked.
  request("GET", "/api/me", std::string(), 200);
  // These entries carry the local uuids of the refused uploads.
  const json stored = upload(bodies[6].body["transactions"]);
  for (const auto &r : stored["results"]) EXPECT_EQ(r["status"], "synced") << r.dump();
  request("POST", "/api/customers/deposits", money.dump(), 201);
}

TEST_F(NestingTest, OrdinaryNestingAndBracketsInsideTextsAreAccepted) {
  json note = sale_entry("n-brackets", "cash", 1000, json::array({line(rice, 1, 1000)}), json::array());
  // 1500 brackets are far past the limit if counted, but they sit inside a string. dump() escapes
  // the quote, so a scan that took it for the string's end would count the brace after it.
  note["data"]["note"] = std::string(1500, '[') + "\"{";
  const json answer = upload(json::array({note}));
  EXPECT_EQ(answer["results"][0]["status"], "synced") << answer.dump();
  // A body 64 levels deep (a member nobody reads) is within the bound; 65 is not.
  for (const auto &[levels, status] : {std::pair{63, 200}, std::pair{64, 400}}) {
    json body = {{"transactions", json::array({note})}};
    const std::string text = body.dump();
    // The body's own object is the first level, so 63 lists reach 64 and 64 lists reach 65. The
    // final brace replaces the one cut off `text` below.
    const std::string extra = ",\"extra\":" + nested_lists(static_cast<std::size_t>(levels)) + "}";
    request("POST", "/api/transactions/sync/upload", text.substr(0, text.size() - 1) + extra, status);
  }
}

} // namespace
} // namespace tillwise::cloud::test
