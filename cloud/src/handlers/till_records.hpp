// Records a till keeps beside the shop's books, received and read here:
//
//   POST /api/till/audit    {branch_id?, till_uuid?, entries: [...]}
//   POST /api/till/shifts   {branch_id?, shifts: [...], cash_movements: [...], z_reports: [...]}
//   GET  /api/till/shifts   ?branch_id=&from=YYYY-MM-DD&to=YYYY-MM-DD
//
// Both POSTs answer like the bulk upload: {success, results: [{local_uuid,
// type, status: "synced"|"failed", remote_id, message?}], message}, one
// result per record, each record booked in its own transaction. A record
// whose local_uuid the business already holds answers "synced" with the
// same id and is not booked again (a shift still open here takes the
// closed copy). Records are kept per business (the token's) and branch (the
// record's, else the body's, else the user's own; it must be the
// business's). These routes never answer 404 for a record or a branch: a
// till reads 404 as a cloud that does not offer them.
#pragma once

#include "app.hpp"
#include "storage/accounts.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tillwise::cloud::handlers {

// Adds the three routes to the listener.
void register_till_routes(App &app, httplib::Server &svr);

namespace till {

using nlohmann::json;

// One record's answer, in the bulk upload's shape.
json result(const json &uuid, const char *type, bool synced, const std::optional<std::int64_t> &id,
            const std::string &message);
// The local_uuid as sent, when it is a text (echoed so the till can match its answer); null otherwise.
json echoed_uuid(const json &record);

// The record's branch: its own `branch_id`, else the body's, else the
// user's (or the business's first). nullopt when that branch is not the
// business's or the id is not an id; `why` says so.
std::optional<std::int64_t> branch_of(db::Db &db, const accounts::User &user, const json &record,
                                      const std::optional<std::int64_t> &body_branch, std::string &why);

// The body's `branch_id`: absent or null is none; otherwise it must be a branch of the business
// (false then, with the answer sent).
bool body_branch(db::Db &db, const accounts::User &user, const json &body, httplib::Response &res,
                 std::optional<std::int64_t> &branch);

// A JSON text member as stored: a text as sent, an object or list as its JSON text, absent or null as nullopt.
std::optional<std::string> json_text(const json &record, const char *key, std::size_t max_len, std::string &why);

// POST /till/shifts and GET /till/shifts (till_shifts.cpp).
void receive_shifts(App &app, const httplib::Request &req, httplib::Response &res, const accounts::User &user);
void list_z_reports(App &app, const httplib::Request &req, httplib::Response &res, const accounts::User &user);

} // namespace till
} // namespace tillwise::cloud::handlers
