// The till-record tables (see till_schema.hpp).
//
// Every record keeps the till's `local_uuid`, unique per table, so a resend
// is recognised; `business_id` and `branch_id` place it in the shop, and
// `uploaded_by` names the signed-in user whose till sent it. Z reports are
// numbered per till, so one till's numbers never repeat in a business.
// Money is REAL naira, times ISO-8601 texts; the Z report's `figures` and
// the shifts' counts are the till's JSON texts as sent.
#include "storage/till_schema.hpp"

namespace tillwise::cloud::db {

namespace {
const char *const k_till_schema = R"SQL(
CREATE TABLE IF NOT EXISTS till_audit_entries (
  id INTEGER PRIMARY KEY, local_uuid TEXT NOT NULL UNIQUE, business_id INTEGER NOT NULL, branch_id INTEGER,
  till_uuid TEXT NOT NULL, user_id INTEGER, user_name TEXT, kind TEXT NOT NULL, summary TEXT NOT NULL, details TEXT,
  created_at TEXT NOT NULL, uploaded_by INTEGER NOT NULL, received_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS till_audit_entries_branch_day ON till_audit_entries(business_id, branch_id, created_at);

CREATE TABLE IF NOT EXISTS till_shifts (
  id INTEGER PRIMARY KEY, local_uuid TEXT NOT NULL UNIQUE, business_id INTEGER NOT NULL, branch_id INTEGER NOT NULL,
  till_uuid TEXT NOT NULL, user_id INTEGER NOT NULL, user_name TEXT, status TEXT NOT NULL, opened_at TEXT NOT NULL,
  opening_float REAL NOT NULL DEFAULT 0, opening_count TEXT, closed_at TEXT, closed_by_user_id INTEGER,
  closed_by_name TEXT, closing_count TEXT, counted_cash REAL, expected_cash REAL, over_short REAL, z_number INTEGER,
  created_at TEXT, updated_at TEXT, uploaded_by INTEGER NOT NULL, received_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS till_shifts_branch_opened ON till_shifts(business_id, branch_id, opened_at);

CREATE TABLE IF NOT EXISTS till_cash_movements (
  id INTEGER PRIMARY KEY, local_uuid TEXT NOT NULL UNIQUE, shift_id INTEGER NOT NULL REFERENCES till_shifts(id),
  business_id INTEGER NOT NULL, branch_id INTEGER NOT NULL, till_uuid TEXT NOT NULL, user_id INTEGER, user_name TEXT,
  kind TEXT NOT NULL, amount REAL NOT NULL, reason TEXT NOT NULL, created_at TEXT NOT NULL, uploaded_by INTEGER NOT NULL,
  received_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS till_cash_movements_shift ON till_cash_movements(shift_id);

CREATE TABLE IF NOT EXISTS till_z_reports (
  id INTEGER PRIMARY KEY, local_uuid TEXT NOT NULL UNIQUE, shift_id INTEGER NOT NULL REFERENCES till_shifts(id),
  business_id INTEGER NOT NULL, branch_id INTEGER NOT NULL, till_uuid TEXT NOT NULL, z_number INTEGER NOT NULL,
  user_id INTEGER NOT NULL, user_name TEXT, closed_by_user_id INTEGER, closed_by_name TEXT, opened_at TEXT NOT NULL,
  closed_at TEXT NOT NULL, opening_float REAL NOT NULL, expected_cash REAL NOT NULL, counted_cash REAL NOT NULL,
  over_short REAL NOT NULL, figures TEXT NOT NULL, created_at TEXT, uploaded_by INTEGER NOT NULL,
  received_at TEXT NOT NULL, UNIQUE (business_id, till_uuid, z_number));
CREATE INDEX IF NOT EXISTS till_z_reports_branch_closed ON till_z_reports(business_id, branch_id, closed_at);
)SQL";
} // namespace

void create_till_schema(Db &db) { db.exec(k_till_schema); }

} // namespace tillwise::cloud::db
