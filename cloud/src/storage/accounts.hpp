// Accounts: users, password hashes, bearer tokens and the user object that
// sign-in, /me and the download answer with.
//
// A user's account is active, disabled or removed (`users.status`). Only an
// active user's tokens are accepted; a disabled one may be enabled again, a
// removed one is gone for good (its row stays, as the books name it, but no
// identifier, token or status answer finds it). Leaving the active state
// revokes every token of the user.
//
// Passwords are kept only as argon2id hashes (libsodium's crypto_pwhash_str).
// A bearer token is 32 random bytes in hex; the server keeps only its SHA-256.
#pragma once

#include "storage/db.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tillwise::cloud::accounts {

struct User {
  std::int64_t id = 0;
  std::int64_t business_id = 0;
  std::optional<std::int64_t> branch_id;
  std::string name;
  std::string usertype;
  std::string role;
  std::string status = "active"; // "active", "disabled" or "removed"
};

inline constexpr const char *k_active = "active";
inline constexpr const char *k_disabled = "disabled";
inline constexpr const char *k_removed = "removed";

// Administrators see every branch of their business and every figure.
[[nodiscard]] bool is_admin(const User &user);

// Initialises libsodium; false when it cannot be used.
bool init_crypto();

// The argon2id hash text of a password. Throws std::runtime_error when out of memory.
std::string hash_password(const std::string &password);
[[nodiscard]] bool verify_password(const std::string &hash, const std::string &password);
// A hash of a password nobody knows, made with the same cost as
// hash_password's. Sign-in checks the typed password against it when no
// account matches, so that an unknown identifier takes as long to refuse as
// a wrong password.
[[nodiscard]] const std::string &dummy_password_hash();

// The user whose email, phone or username equals the identifier (emails
// compared without case), or nullopt; removed users are never found. A
// disabled one is (its `status` says so).
std::optional<std::pair<User, std::string>> find_by_identifier(db::Db &db, const std::string &identifier);

// The user of that id, removed ones included.
std::optional<User> find_by_id(db::Db &db, std::int64_t id);

// The user of that id in the business, unless removed.
std::optional<User> find_in_business(db::Db &db, std::int64_t business_id, std::int64_t id);

// Puts the account in `status` (k_active, k_disabled or k_removed) and
// stamps the change; leaving the active state revokes all the user's tokens.
void set_status(db::Db &db, std::int64_t user_id, const std::string &status);

// Issues a new token for the user (valid 30 days) and returns it in clear; only
// its hash is stored.
std::string issue_token(db::Db &db, std::int64_t user_id);
// The active user of a valid, unrevoked, unexpired token.
std::optional<User> resolve_token(db::Db &db, const std::string &token);
void revoke_token(db::Db &db, const std::string &token);

// The signed-in user as the till reads it: id, name, email, phone, username,
// usertype, role, branch_id, branch {id,name}, business_id, business {...},
// referral_code, and `referral` with the referral figures.
nlohmann::json user_json(db::Db &db, const User &user);
nlohmann::json referral_json(db::Db &db, std::int64_t user_id);
// The user's cashier settings object (administrators get every key allowed).
nlohmann::json cashier_settings_json(db::Db &db, const User &user);

// Whether the branch (any id) belongs to the user's business; the branch id is
// returned when it does.
std::optional<std::int64_t> business_branch(db::Db &db, const User &user, std::int64_t branch_id);

} // namespace tillwise::cloud::accounts
