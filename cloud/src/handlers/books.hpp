// The books: applying one uploaded record to the server's tables the way the
// till applies it to its own, so that a download after an upload gives the
// till back the same stock and balances.
//
//   sale            stock falls by each line; a credit sale raises the
//                   customer's debt by its amount due; a deposit sale (or the
//                   deposit share of a split) lowers the deposit balance
//   return          stock rises by each line; a refund on credit lowers the
//                   debt (never below 0); a refund into the deposit raises it
//   estimate        header and lines only
//   credit_payment  lowers the debt by the whole payment (and the deposit when
//                   paid from it); each link sets its sale's amount due and
//                   credit status
//   expense, sale_payment   stored, no balance moves
//   customer        new account, opening debt as credit balance, deposit 0
//   customer_update name, phone, email, limit; debt set to the sent value
//   customer_deposit          deposit balance rises
//   previous_credit_payment   debt falls, deposit unchanged whatever the method
//
// Every apply_* runs inside the caller's transaction and throws `Refusal` with
// a message (and field errors) when the record cannot be booked; nothing of a
// refused record stays once the caller rolls back.
#pragma once

#include "storage/accounts.hpp"
#include "storage/db.hpp"
#include "validate.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tillwise::cloud::books {

using nlohmann::json;

class Refusal : public std::runtime_error {
public:
  explicit Refusal(const std::string &message, json errors = json::object())
      : std::runtime_error(message), m_errors(std::move(errors)) {}
  explicit Refusal(const Validator &v) : std::runtime_error(v.first_error()), m_errors(v.errors()) {}
  [[nodiscard]] const json &errors() const { return m_errors; }

private:
  json m_errors;
};

struct Context {
  db::Db &db;
  const accounts::User &user;
};

// The upload entry types this server books.
[[nodiscard]] bool is_known_type(const std::string &type);

// The id of the record of `type` that already holds `local_uuid` in the
// user's business. Throws Refusal when another business holds it.
std::optional<std::int64_t> find_existing(Context &ctx, const std::string &type, const std::string &local_uuid);

// Books one entry of the given type; returns the record's id.
std::int64_t apply_entry(Context &ctx, const std::string &type, const std::optional<std::string> &local_uuid,
                         const json &data);

std::int64_t apply_sale(Context &ctx, const std::optional<std::string> &local_uuid, const json &data);
std::int64_t apply_return(Context &ctx, const std::optional<std::string> &local_uuid, const json &data);
std::int64_t apply_estimate(Context &ctx, const std::optional<std::string> &local_uuid, const json &data);
std::int64_t apply_credit_payment(Context &ctx, const std::optional<std::string> &local_uuid, const json &data);
std::int64_t apply_expense(Context &ctx, const std::optional<std::string> &local_uuid, const json &data);
std::int64_t apply_sale_payment(Context &ctx, const std::optional<std::string> &local_uuid, const json &data);
std::int64_t apply_customer(Context &ctx, const std::optional<std::string> &local_uuid, const json &data);
// `id` is the customer's id from the path (or data.id in an upload).
std::int64_t apply_customer_update(Context &ctx, std::int64_t id, const json &data);
std::int64_t apply_deposit(Context &ctx, const std::optional<std::string> &local_uuid, const json &data);
std::int64_t apply_previous_credit_payment(Context &ctx, const std::optional<std::string> &local_uuid,
                                           const json &data);

// Helpers shared by the two book files.
namespace detail {
// A branch of the user's business; nullopt-valued `raw` falls back to the
// user's own branch (or the business's first branch). Throws Refusal.
std::int64_t resolve_branch(Context &ctx, const std::optional<std::int64_t> &raw);
// A customer of the user's business (deleted ones too). Throws Refusal.
std::int64_t resolve_customer(Context &ctx, std::int64_t id);
// The time stamp `key` (Validator::timestamp), or now when absent; a
// malformed one is recorded as a field error in `v`.
std::string timestamp(Validator &v, const char *key);
} // namespace detail

} // namespace tillwise::cloud::books
