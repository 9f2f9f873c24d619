// Accounts, password hashing and tokens (see accounts.hpp).
#include "storage/accounts.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace tillwise::cloud::accounts {

using nlohmann::json;

namespace {
// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 0x7F.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Text that is empty or all whitespace returns early, since passing npos to substr would throw.
// For " ab ", b is 1 and e is 2, so two characters are kept from index 1.
std::string trim(const std::string &text) {
  const auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

// The digest has no salt, so equal text gives equal hex. That lets resolve_token and revoke_token
// find by plain equality the row issue_token stored; all three must keep hashing the same way.
std::string sha256_hex(const std::string &text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char *>(text.data()), text.size());
  // Two hex digits per byte plus the closing NUL: 32 * 2 + 1 = 65. The NUL is what lets the buffer
  // be returned as a C string.
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return hex.data();
}

// Every permission and display key the till looks up.
const char *const k_cashier_keys[] = {"can_access_inventory",
                                      "can_access_customers",
                                      "show_cash_balance",
                                      "show_pos_balance",
                                      "show_transfer_balance",
                                      "show_gross_sales",
                                      "show_net_sales",
                                      "show_gross_profit",
                                      "show_total_credit",
                                      "show_sales_breakdown",
                                      "show_charts",
                                      "show_insights",
                                      "show_referrals",
                                      "expenses",
                                      "credit_payments",
                                      "total_discounts",
                                      "total_sales_returns",
                                      "deposit_sales",
                                      "today_deposit",
                                      "total_deposit_balance",
                                      "credit_payments_by_deposit",
                                      "restock_amount",
                                      "estimates_amount",
                                      "walk_in_count"};

// read_user reads these by position, so a change in order or number must be made there too, in the
// column list resolve_token spells out, and in the index find_by_identifier uses for the hash it
// appends.
const char *const k_user_columns = "id, business_id, branch_id, name, usertype, COALESCE(role, ''), status";

// Expects a statement standing on a row. Only branch_id keeps NULL apart from a value; a NULL role
// arrives as an empty string.
User read_user(const db::Stmt &stmt) {
  User user;
  user.id = stmt.int64(0);
  user.business_id = stmt.int64(1);
  user.branch_id = stmt.opt_int64(2);
  user.name = stmt.text(3);
  user.usertype = stmt.text(4);
  user.role = stmt.text(5);
  user.status = stmt.text(6);
  return user;
}
} // namespace

// The role counts only when usertype is empty: usertype "cashier" with role "admin" is no
// administrator, while usertype " Admin " is one after trimming and lowering.
bool is_admin(const User &user) {
  std::string kind = trim(user.usertype.empty() ? user.role : user.usertype);
  kind = lower(kind);
  return kind == "admin" || kind == "super admin" || kind == "branch_admin" || kind == "accountant";
}

// sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so repeated
// calls still report success.
bool init_crypto() { return sodium_init() >= 0; }

// Each call draws a new salt, so hashing one password twice gives different texts; compare through
// verify_password, never by equality.
std::string hash_password(const std::string &password) {
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out.data();
}

// Salt and cost are read from the hash text itself, so hashes made under other limits still
// verify. A malformed hash gives false, as a wrong password does.
bool verify_password(const std::string &hash, const std::string &password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// The m=65536 (KiB) and t=2 in the text equal libsodium's interactive limits used by
// hash_password. Change those limits and this hash must be made anew, or the two checks take
// different times.
const std::string &dummy_password_hash() {
  // Made once by crypto_pwhash_str from 32 random bytes that were thrown away.
  static const std::string hash =
      "$argon2id$v=19$m=65536,t=2,p=1$DTMNiMaGhfilW2EZc6U/hQ$Qc2YFfI8T6suCgHGZTYLqJGfXeWOugUBfWqyx6WWBTQ";
  return hash;
}

std::optional<std::pair<User, std::string>> find_by_identifier(db::Db &db, const std::string &identifier) {
  // The numbered ?1 lets one bind serve all three comparisons. Phone and username must match
  // exactly, and if several users match, the lowest id wins.
  auto stmt = db.prepare(std::string("SELECT ") + k_user_columns +
                         ", password_hash FROM users WHERE (lower(email) = lower(?1) OR phone = ?1 OR username = ?1) "
                         "AND status <> 'removed' ORDER BY id LIMIT 1");
  stmt.bind(1, trim(identifier));
  if (!stmt.step()) return std::nullopt;
  // k_user_columns fills columns 0 to 6, which puts password_hash at 7.
  return std::make_pair(read_user(stmt), stmt.text(7));
}

std::optional<User> find_by_id(db::Db &db, std::int64_t id) {
  auto stmt = db.prepare(std::string("SELECT ") + k_user_columns + " FROM users WHERE id = ?");
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  return read_user(stmt);
}

// An id belonging to another business gives the same nullopt as an id that does not exist.
std::optional<User> find_in_business(db::Db &db, std::int64_t business_id, std::int64_t id) {
  auto stmt = db.prepare(std::string("SELECT ") + k_user_columns +
                         " FROM users WHERE id = ? AND business_id = ? AND status <> 'removed'");
  stmt.bind_all(id, business_id);
  if (!stmt.step()) return std::nullopt;
  return read_user(stmt);
}

void set_status(db::Db &db, std::int64_t user_id, const std::string &status) {
  // Status and token revocation commit together, or roll back together if either throws. SQLite
  // does not nest BEGIN, so the caller must not have a transaction open on this connection.
  db::Transaction tx(db);
  const std::string now = db::now_iso();
  // The last condition keeps the original status_changed_at when the status is already the
  // requested one.
  db.run("UPDATE users SET status = ?, status_changed_at = ? WHERE id = ? AND status <> ?", status, now, user_id, status);
  // Runs even when the update above matched nothing. Tokens revoked earlier keep their first
  // stamp, and a return to active does not bring revoked ones back.
  if (status != k_active)
    db.run("UPDATE auth_tokens SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL", now, user_id);
  tx.commit();
}

std::string issue_token(db::Db &db, std::int64_t user_id) {
  std::array<unsigned char, 32> raw{};
  randombytes_buf(raw.data(), raw.size());
  std::array<char, 65> hex{};
  sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
  const std::string token = hex.data();
  // Minus 30 days ago is 30 days ahead. The fixed-width UTC text sorts in time order, which the
  // expiry test in resolve_token relies on.
  db.run("INSERT INTO auth_tokens (user_id, token_hash, created_at, expires_at) VALUES (?, ?, ?, ?)", user_id,
         sha256_hex(token), db::now_iso(), db::days_ago_iso(-30));
  return token;
}

std::optional<User> resolve_token(db::Db &db, const std::string &token) {
  // Issued tokens are 64 characters long, so empty or very long input is turned away before any
  // hashing or query.
  if (token.empty() || token.size() > 256) return std::nullopt;
  // The columns follow read_user's order. The strict comparison means a token is already refused
  // at the exact instant it expires.
  auto stmt = db.prepare("SELECT u.id, u.business_id, u.branch_id, u.name, u.usertype, COALESCE(u.role, ''), u.status "
                         "FROM auth_tokens t JOIN users u ON u.id = t.user_id "
                         "WHERE t.token_hash = ? AND t.revoked_at IS NULL AND t.expires_at > ? AND u.status = 'active'");
  stmt.bind_all(sha256_hex(token), db::now_iso());
  if (!stmt.step()) return std::nullopt;
  return read_user(stmt);
}

// An unknown or already revoked token changes nothing and raises no error; the user's other tokens
// stay valid.
void revoke_token(db::Db &db, const std::string &token) {
  db.run("UPDATE auth_tokens SET revoked_at = ? WHERE token_hash = ? AND revoked_at IS NULL", db::now_iso(),
         sha256_hex(token));
}

json referral_json(db::Db &db, std::int64_t user_id) {
  // The total counts referrals of every status, so it may exceed the other two together. Counting
  // in subqueries still yields a row, with zeros, for a user without referrals.
  auto stmt =
      db.prepare("SELECT u.referral_code, "
                 "(SELECT COUNT(*) FROM referrals r WHERE r.referrer_user_id = u.id), "
                 "(SELECT COUNT(*) FROM referrals r WHERE r.referrer_user_id = u.id AND r.status = 'successful'), "
                 "(SELECT COUNT(*) FROM referrals r WHERE r.referrer_user_id = u.id AND r.status = 'pending') "
                 "FROM users u WHERE u.id = ?");
  stmt.bind(1, user_id);
  if (!stmt.step()) return json::object();
  return json{{"referral_code", stmt.is_null(0) ? json(nullptr) : json(stmt.text(0))},
              {"total_referrals", stmt.int64(1)},
              {"successful_referrals", stmt.int64(2)},
              {"pending_referrals", stmt.int64(3)}};
}

json user_json(db::Db &db, const User &user) {
  // The LEFT JOIN keeps users without a branch; the inner join on businesses yields no row when
  // the business is missing.
  auto stmt = db.prepare("SELECT u.email, u.phone, u.username, u.referral_code, b.id, b.name, "
                         "bz.name, bz.address, bz.phone, bz.email FROM users u "
                         "LEFT JOIN branches b ON b.id = u.branch_id JOIN businesses bz ON bz.id = u.business_id "
                         "WHERE u.id = ?");
  stmt.bind(1, user.id);
  json out = {{"id", user.id},
              {"name", user.name},
              {"usertype", user.usertype},
              {"role", user.role},
              {"business_id", user.business_id}};
  out["branch_id"] = user.branch_id ? json(*user.branch_id) : json(nullptr);
  // Without a row the caller gets just the fields taken from `user`, with no email, business or
  // referral keys.
  if (!stmt.step()) return out;
  auto opt = [&](int col) { return stmt.is_null(col) ? json(nullptr) : json(stmt.text(col)); };
  out["email"] = opt(0);
  out["phone"] = opt(1);
  out["username"] = opt(2);
  out["referral_code"] = opt(3);
  // Tests the joined id, so "branch" is null also when branch_id is set but names no existing
  // branch.
  out["branch"] = stmt.is_null(4) ? json(nullptr) : json{{"id", stmt.int64(4)}, {"name", stmt.text(5)}};
  out["business"] = {
      {"id", user.business_id}, {"name", opt(6)}, {"address", opt(7)}, {"phone", opt(8)}, {"email", opt(9)}};
  // Ends this read before referral_json runs its own query; `opt` and the other column reads must
  // stay above this line.
  stmt.reset();
  out["referral"] = referral_json(db, user.id);
  return out;
}

json cashier_settings_json(db::Db &db, const User &user) {
  auto stmt = db.prepare("SELECT cashier_settings FROM users WHERE id = ?");
  stmt.bind(1, user.id);
  json settings = json::object();
  if (stmt.step()) {
    // With exceptions off, bad JSON yields a discarded value, which is not an object. NULL arrives
    // as empty text and fails the same way, so both end as {}.
    settings = json::parse(stmt.text(0), nullptr, false);
    if (!settings.is_object()) settings = json::object();
  }
  // Overwrites even a stored false for the listed keys; other stored keys pass through unchanged.
  if (is_admin(user)) {
    for (const char *key : k_cashier_keys) settings[key] = true;
  }
  return settings;
}

// A branch of another business and a nonexistent one both give nullopt. The user's own branch_id
// plays no part.
std::optional<std::int64_t> business_branch(db::Db &db, const User &user, std::int64_t branch_id) {
  return db.scalar_int("SELECT id FROM branches WHERE id = ? AND business_id = ?", branch_id, user.business_id);
}

} // namespace tillwise::cloud::accounts
