// POST /till/shifts: a till's shifts, their pay-ins, pay-outs and drops, and
// their Z reports; GET /till/shifts: the Z reports of a branch's tills.
//
// Shifts come first in a request, so the movements and Z reports of a shift
// sent with it find it. A shift is stored open and takes its closed copy
// once (a closed shift is final); a movement or a Z report is written once
// and never changed. A Z report's number is its till's: a second report
// with the same till and number is refused.
//
// An administrator reads every Z report of the branch; anybody else reads
// only the reports of their own shifts.
#include "handlers/till_records.hpp"

#include "http_util.hpp"
#include "validate.hpp"

#include <iostream>

namespace tillwise::cloud::handlers::till {

namespace {

// Applies to each of the three lists separately, so one request may carry up to 6000 records.
constexpr std::size_t k_max_records = 2000;
// Caps one answer of list_z_reports. The query sorts newest first, so the reports beyond the cap
// are the oldest.
constexpr std::int64_t k_max_z_reports_read = 500;
// Lower bound for expected_cash and over_short, the two figures that may be below zero.
constexpr double k_min_signed = -k_max_amount;

// What the store functions need to know of a row already held: the id to answer with, and the
// business, till and status that decide whether a resend is accepted. The status is filled for
// shifts only and is empty for the other tables.
struct Stored {
  std::int64_t id;
  std::int64_t business_id;
  std::string till_uuid;
  std::string status;
};

// The record of `table` that holds `uuid` (any business), or nullopt.
std::optional<Stored> stored(db::Db &db, const char *table, const std::string &uuid) {
  // Only till_shifts is asked for its status; the others select '' in its place so that the four
  // reads below fit every table. The table name is pasted into the SQL, so it must stay a literal
  // of the caller; the uuid is bound.
  const bool shift = std::string(table) == "till_shifts";
  auto stmt = db.prepare(std::string("SELECT id, business_id, till_uuid, ") + (shift ? "status" : "''") + " FROM " +
                         table + " WHERE local_uuid = ?");
  stmt.bind(1, uuid);
  if (!stmt.step()) return std::nullopt;
  return Stored{stmt.int64(0), stmt.int64(1), stmt.text(2), stmt.text(3)};
}

// The business's shift with that local_uuid: its id and branch.
std::optional<std::pair<std::int64_t, std::int64_t>> shift_of(db::Db &db, const accounts::User &user, const std::string &uuid) {
  // With the business in the filter, another business's shift looks the same as one that doesn't
  // exist.
  auto stmt = db.prepare("SELECT id, branch_id FROM till_shifts WHERE local_uuid = ? AND business_id = ?");
  stmt.bind_all(uuid, user.business_id);
  if (!stmt.step()) return std::nullopt;
  return std::make_pair(stmt.int64(0), stmt.int64(1));
}

json failed(const json &uuid, const char *type, const std::string &why) { return result(uuid, type, false, std::nullopt, why); }

// Runs one record's write in its own transaction; a database failure refuses the record alone.
template <typename Write> json booked(db::Db &db, const json &uuid, const char *type, Write write) {
  // `write` does the statement and returns the row's id. The "synced" answer is built only after
  // the commit, so a till is never told of a row that wasn't kept. Only DbError is caught; any
  // other exception leaves the function.
  try {
    db::Transaction tx(db);
    const std::int64_t id = write();
    tx.commit();
    return result(uuid, type, true, id, "");
  } catch (const db::DbError &error) {
    std::cerr << "tillwise-cloud: " << type << " failed: " << error.what() << "\n";
    return failed(uuid, type, "The record could not be stored.");
  }
}

// Three outcomes can follow validation. An unknown shift is inserted, open or closed. One held
// open takes a closed copy as an update. One held closed, or sent open again, is answered with the
// stored id and left as it is.
json store_shift(db::Db &db, const accounts::User &user, const json &record, const std::optional<std::int64_t> &body_branch) {
  const char *type = "shift";
  if (!record.is_object()) return failed(nullptr, type, "Each record must be an object.");
  const json uuid = echoed_uuid(record);
  Validator v(record);
  const auto local_uuid = v.uuid("local_uuid", true);
  const auto till_uuid = v.uuid("till_uuid", true);
  const auto user_id = v.id("user_id", true);
  const auto user_name = v.text("user_name", false, 255);
  const auto status = v.one_of("status", true, {"open", "closed"});
  const auto opened_at = v.timestamp("opened_at");
  const auto opening_float = v.number("opening_float", false);
  const auto closed_at = v.timestamp("closed_at");
  const auto closed_by = v.optional_ref("closed_by_user_id");
  const auto closed_by_name = v.text("closed_by_name", false, 255);
  // These three may be missing while a shift is open, so they stay optional and reach the database
  // as null until the shift closes.
  const auto counted = v.number("counted_cash", false, 0.0, k_max_amount, std::nullopt);
  const auto expected = v.number("expected_cash", false, k_min_signed, k_max_amount, std::nullopt);
  const auto over_short = v.number("over_short", false, k_min_signed, k_max_amount, std::nullopt);
  const auto z_number = v.optional_ref("z_number");
  const auto created_at = v.timestamp("created_at");
  const auto updated_at = v.timestamp("updated_at");
  if (v.ok() && !opened_at) v.add_error("opened_at", "The opened at field is required.");
  // This tests presence, not value: a drawer counted at 0 still closes, because an optional
  // holding 0.0 is true. The status may be dereferenced since v.ok() is checked first.
  if (v.ok() && *status == "closed" && (!closed_at || !counted || !expected || !over_short))
    v.add_error("closed_at", "A closed shift needs its closing time, counted, expected and over or short cash.");
  // Both counts share one message. If both are refused, the closing count's text is the one kept.
  std::string why;
  const auto opening_count = json_text(record, "opening_count", 20000, why);
  const auto closing_count = json_text(record, "closing_count", 20000, why);
  if (!why.empty()) v.add_error("counts", why);
  if (!v.ok()) return failed(uuid, type, v.first_error());

  // The checks run from the outside in: business, then till, then status. The stored id is given
  // out only when the first two match.
  const auto held = stored(db, "till_shifts", *local_uuid);
  if (held && held->business_id != user.business_id)
    return failed(uuid, type, "This local_uuid is held by a record of another business.");
  if (held && held->till_uuid != *till_uuid) return failed(uuid, type, "This shift is held by another till.");
  // An open copy that arrives late, after the closed one, ends here and can't reopen the shift.
  if (held && (held->status == "closed" || *status == "open")) return result(uuid, type, true, held->id, "Already stored.");

  // A closed copy must pass this check too, although the update below keeps the branch stored with
  // the open copy.
  const auto branch = branch_of(db, user, record, body_branch, why);
  if (!branch) return failed(uuid, type, why);
  const std::string now = db::now_iso();
  if (held) {
    // The till closed a shift the cloud holds open: the closed copy is final.
    return booked(db, uuid, type, [&] {
      // Only the closing side is written. The user, the opening time, the opening float and the
      // opening count stay as first received, even if the closed copy carries other values.
      db.run("UPDATE till_shifts SET status = ?, closed_at = ?, closed_by_user_id = ?, closed_by_name = ?, "
             "closing_count = ?, counted_cash = ?, expected_cash = ?, over_short = ?, z_number = ?, updated_at = ?, "
             "received_at = ? WHERE id = ?",
             *status, closed_at, closed_by, closed_by_name, closing_count, counted, expected, over_short, z_number,
             updated_at, now, held->id);
      return held->id;
    });
  }
  return booked(db, uuid, type, [&] {
    // A shift the server first hears of when it is already closed gets all its columns here, in
    // one insert. A missing opening float is stored as 0.
    db.run("INSERT INTO till_shifts (local_uuid, business_id, branch_id, till_uuid, user_id, user_name, status, "
           "opened_at, opening_float, opening_count, closed_at, closed_by_user_id, closed_by_name, closing_count, "
           "counted_cash, expected_cash, over_short, z_number, created_at, updated_at, uploaded_by, received_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           *local_uuid, user.business_id, *branch, *till_uuid, *user_id, user_name, *status, *opened_at,
           opening_float.value_or(0.0), opening_count, closed_at, closed_by, closed_by_name, closing_count, counted,
           expected, over_short, z_number, created_at, updated_at, user.id, now);
    return db.last_insert_id();
  });
}

// Takes no branch from the request: a movement belongs to a shift and inherits the shift's branch.
json store_movement(db::Db &db, const accounts::User &user, const json &record) {
  const char *type = "cash_movement";
  if (!record.is_object()) return failed(nullptr, type, "Each record must be an object.");
  const json uuid = echoed_uuid(record);
  Validator v(record);
  const auto local_uuid = v.uuid("local_uuid", true);
  const auto shift_uuid = v.uuid("shift_local_uuid", true);
  const auto till_uuid = v.uuid("till_uuid", true);
  const auto user_id = v.optional_ref("user_id");
  const auto user_name = v.text("user_name", false, 255);
  const auto kind = v.one_of("kind", true, {"pay_in", "pay_out", "drop"});
  const auto amount = v.number("amount", true);
  const auto reason = v.text("reason", true, 500, TextKind::lines);
  const auto created_at = v.timestamp("created_at");
  if (v.ok() && !created_at) v.add_error("created_at", "The created at field is required.");
  // Zero is refused as well as anything below it; the direction of the cash is told by the kind,
  // not by a sign.
  if (v.ok() && !(*amount > 0)) v.add_error("amount", "The amount must be more than 0.");
  if (!v.ok()) return failed(uuid, type, v.first_error());

  // A resend is answered before the shift is looked up, so it needs nothing but its own
  // local_uuid.
  if (const auto held = stored(db, "till_cash_movements", *local_uuid)) {
    if (held->business_id != user.business_id) return failed(uuid, type, "This local_uuid is held by a record of another business.");
    return result(uuid, type, true, held->id, "Already stored.");
  }
  // If the shift was refused earlier in the same request, its movements fail here with it. Nothing
  // is stored for them, so the till can send them again once the shift is in.
  const auto shift = shift_of(db, user, *shift_uuid);
  if (!shift) return failed(uuid, type, "The shift of this record is not on the server yet.");
  return booked(db, uuid, type, [&] {
    // The pair from shift_of supplies both the row's shift_id (first) and its branch_id (second),
    // so a movement can't end up in another branch than its shift.
    db.run("INSERT INTO till_cash_movements (local_uuid, shift_id, business_id, branch_id, till_uuid, user_id, "
           "user_name, kind, amount, reason, created_at, uploaded_by, received_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           *local_uuid, shift->first, user.business_id, shift->second, *till_uuid, user_id, user_name, *kind, *amount,
           *reason, *created_at, user.id, db::now_iso());
    return db.last_insert_id();
  });
}

// Like a movement, a Z report takes its branch from its shift. It also has to be the only one with
// its number on its till, which is checked before the shift is looked up.
json store_z_report(db::Db &db, const accounts::User &user, const json &record) {
  const char *type = "z_report";
  if (!record.is_object()) return failed(nullptr, type, "Each record must be an object.");
  const json uuid = echoed_uuid(record);
  Validator v(record);
  const auto local_uuid = v.uuid("local_uuid", true);
  const auto shift_uuid = v.uuid("shift_local_uuid", true);
  const auto till_uuid = v.uuid("till_uuid", true);
  const auto z_number = v.id("z_number", true);
  const auto user_id = v.id("user_id", true);
  const auto user_name = v.text("user_name", false, 255);
  const auto closed_by = v.optional_ref("closed_by_user_id");
  const auto closed_by_name = v.text("closed_by_name", false, 255);
  const auto opened_at = v.timestamp("opened_at");
  const auto closed_at = v.timestamp("closed_at");
  const auto opening_float = v.number("opening_float", true);
  // Expected cash and over or short are given the signed lower bound; the opening float and the
  // counted cash keep the validator's default range.
  const auto expected = v.number("expected_cash", true, k_min_signed);
  const auto counted = v.number("counted_cash", true);
  const auto over_short = v.number("over_short", true, k_min_signed);
  const auto created_at = v.timestamp("created_at");
  if (v.ok() && (!opened_at || !closed_at)) v.add_error("closed_at", "A Z report needs its opening and closing times.");
  std::string why;
  const auto figures = json_text(record, "figures", 200000, why);
  if (!why.empty()) v.add_error("figures", why);
  // json_text treats absent or null figures as no error, so the requirement is made here. The
  // insert dereferences them.
  if (v.ok() && !figures) v.add_error("figures", "The figures field is required.");
  if (!v.ok()) return failed(uuid, type, v.first_error());

  // This must come before the number check. A resent report would otherwise find its own number in
  // the table and be refused instead of being answered "synced".
  if (const auto held = stored(db, "till_z_reports", *local_uuid)) {
    if (held->business_id != user.business_id) return failed(uuid, type, "This local_uuid is held by a record of another business.");
    return result(uuid, type, true, held->id, "Already stored.");
  }
  // Numbers are compared within one till of one business. If till A has sent number 7, a new
  // report numbered 7 from till A is refused, while till B may still send its own 7.
  if (db.scalar_int("SELECT id FROM till_z_reports WHERE business_id = ? AND till_uuid = ? AND z_number = ?",
                    user.business_id, *till_uuid, *z_number))
    return failed(uuid, type, "This till already sent another Z report numbered " + std::to_string(*z_number) + ".");
  const auto shift = shift_of(db, user, *shift_uuid);
  if (!shift) return failed(uuid, type, "The shift of this record is not on the server yet.");
  return booked(db, uuid, type, [&] {
    db.run("INSERT INTO till_z_reports (local_uuid, shift_id, business_id, branch_id, till_uuid, z_number, user_id, "
           "user_name, closed_by_user_id, closed_by_name, opened_at, closed_at, opening_float, expected_cash, "
           "counted_cash, over_short, figures, created_at, uploaded_by, received_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           *local_uuid, shift->first, user.business_id, shift->second, *till_uuid, *z_number, *user_id, user_name,
           closed_by, closed_by_name, *opened_at, *closed_at, *opening_float, *expected, *counted, *over_short,
           *figures, created_at, user.id, db::now_iso());
    return db.last_insert_id();
  });
}

} // namespace

// Validates the three lists, settles the body's branch, then feeds each record to its store
// function and gathers the results in one array. Only faults of the body as a whole refuse the
// request; a refused record is one "failed" result in a 200 answer.
void receive_shifts(App &app, const httplib::Request &req, httplib::Response &res, const accounts::User &user) {
  auto body = http::body_object(req, res);
  if (!body) return;
  Validator v(*body);
  const json *shifts = v.list("shifts", false, k_max_records);
  const json *movements = v.list("cash_movements", false, k_max_records);
  const json *reports = v.list("z_reports", false, k_max_records);
  // Each list may be left out, but not all three empty. The pointers are used only after v.ok(),
  // here and below.
  if (v.ok() && shifts->empty() && movements->empty() && reports->empty())
    v.add_error("shifts", "Send at least one shift, cash movement or Z report.");
  if (!v.ok()) return http::invalid(res, v);
  std::optional<std::int64_t> branch;
  if (!body_branch(app.db(), user, *body, res, branch)) return;

  auto &db = app.db();
  json results = json::array();
  std::size_t stored_count = 0;
  // Counts and appends one result. Records stored by an earlier request are "synced" as well, so
  // the count tells what the server holds, not what is new.
  const auto note = [&](json one) {
    if (one["status"] == "synced") ++stored_count;
    results.push_back(std::move(one));
  };
  // Keep this order: movements and Z reports look their shift up in the database, and find one
  // sent in the same request only because it has been committed by then. The results follow the
  // same order, not the order of the lists in the body.
  for (const auto &record : *shifts) note(store_shift(db, user, record, branch));
  for (const auto &record : *movements) note(store_movement(db, user, record));
  for (const auto &record : *reports) note(store_z_report(db, user, record));
  const std::size_t total = shifts->size() + movements->size() + reports->size();
  http::send_json(res, 200,
                  json{{"success", true},
                       {"results", std::move(results)},
                       {"message", std::to_string(stored_count) + " of " + std::to_string(total) + " records stored."}});
}

// Picks the branch, checks the two days and reads the reports on the writing connection, whose
// lock signed_in already holds.
void list_z_reports(App &app, const httplib::Request &req, httplib::Response &res, const accounts::User &user) {
  auto &db = app.db();
  std::optional<std::int64_t> branch;
  const std::string raw_branch = http::query(req, "branch_id");
  if (!raw_branch.empty()) {
    const auto id = as_id(json(raw_branch));
    if (!id || *id <= 0) return http::invalid(res, "branch_id", "The branch id must be a whole number.");
    branch = accounts::business_branch(db, user, *id);
    // Answered as 403, not 404, since a till takes a 404 to mean that the cloud lacks these
    // routes.
    if (!branch) return http::fail(res, 403, "The branch " + std::to_string(*id) + " is not a branch of this business.");
  } else {
    // With no branch asked for, the user's own is used, else the business's lowest id. The second
    // is empty when the business has no branches.
    branch = user.branch_id ? user.branch_id
                            : db.scalar_int("SELECT MIN(id) FROM branches WHERE business_id = ?", user.business_id);
    if (!branch) return http::fail(res, 403, "This business has no branch.");
  }
  const std::string from = http::query(req, "from");
  const std::string to = http::query(req, "to");
  if (!from.empty() && !is_iso_date(from)) return http::invalid(res, "from", "The from day must be a day (YYYY-MM-DD).");
  if (!to.empty() && !is_iso_date(to)) return http::invalid(res, "to", "The to day must be a day (YYYY-MM-DD).");
  const bool admin = accounts::is_admin(user);

  // An empty ?3 or ?4 switches that bound off. The days compare as text, which works because
  // YYYY-MM-DD sorts by time, and cutting closed_at to ten characters makes both bounds inclusive:
  // a report closed late on the last day is still found. With ?5 at 0, only reports whose user_id
  // is the caller's remain.
  auto stmt = db.prepare(
      "SELECT z.local_uuid, z.till_uuid, z.z_number, s.local_uuid, z.branch_id, z.user_id, z.user_name, "
      "z.closed_by_user_id, z.closed_by_name, z.opened_at, z.closed_at, z.opening_float, z.expected_cash, "
      "z.counted_cash, z.over_short, z.figures, z.received_at FROM till_z_reports z JOIN till_shifts s ON s.id = z.shift_id "
      "WHERE z.business_id = ?1 AND z.branch_id = ?2 AND (?3 = '' OR substr(z.closed_at, 1, 10) >= ?3) "
      "AND (?4 = '' OR substr(z.closed_at, 1, 10) <= ?4) AND (?5 = 1 OR z.user_id = ?6) "
      "ORDER BY z.closed_at DESC, z.id DESC LIMIT ?7");
  stmt.bind_all(user.business_id, *branch, from.substr(0, 10), to.substr(0, 10), admin ? 1 : 0, user.id,
                k_max_z_reports_read);
  json reports = json::array();
  while (stmt.step()) {
    // Figures may have been sent as a plain text, which json_text stores unchanged, so the column
    // need not hold valid JSON. Parsing without exceptions gives a discarded value then, and the
    // text is returned as it is. Stored {"a":1} comes back as an object, stored abc as a string.
    json figures = json::parse(stmt.text(15), nullptr, false);
    if (figures.is_discarded()) figures = stmt.text(15);
    // The columns that may be null are answered as null, so a missing name can be told from an
    // empty one.
    reports.push_back({{"local_uuid", stmt.text(0)},
                       {"till_uuid", stmt.text(1)},
                       {"z_number", stmt.int64(2)},
                       {"shift_local_uuid", stmt.text(3)},
                       {"branch_id", stmt.int64(4)},
                       {"user_id", stmt.int64(5)},
                       {"user_name", stmt.opt_text(6) ? json(*stmt.opt_text(6)) : json(nullptr)},
                       {"closed_by_user_id", stmt.opt_int64(7) ? json(*stmt.opt_int64(7)) : json(nullptr)},
                       {"closed_by_name", stmt.opt_text(8) ? json(*stmt.opt_text(8)) : json(nullptr)},
                       {"opened_at", stmt.text(9)},
                       {"closed_at", stmt.text(10)},
                       {"opening_float", stmt.real(11)},
                       {"expected_cash", stmt.real(12)},
                       {"counted_cash", stmt.real(13)},
                       {"over_short", stmt.real(14)},
                       {"figures", std::move(figures)},
                       {"received_at", stmt.text(16)}});
  }
  // The scope tells the reader whether the list covers the whole branch or only their own shifts,
  // which an empty list alone wouldn't show.
  http::ok(res, json{{"branch_id", *branch}, {"scope", admin ? "branch" : "own"}, {"z_reports", std::move(reports)}});
}

} // namespace tillwise::cloud::handlers::till
