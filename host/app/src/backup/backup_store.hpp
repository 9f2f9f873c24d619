// Backups of the till's database: taking them with SQLite's online backup
// API while the till keeps selling, listing them, checking a candidate file,
// and restoring one over the database. No GTK type and no bridge here; the
// bridge commands are in backup_commands.hpp.
//
// Workload: one database of up to a few hundred MiB, a backup once a day and
// on demand, a restore rarely. Every function blocks and is meant for a
// worker thread; none touches the SQL plug-in's connection. A backup reads
// the database through a connection of its own: in WAL mode it holds one
// read snapshot (writers carry on, and the copy is exactly the database as
// it was when the backup began); in rollback mode it copies a few pages at a
// time and lets writers in between steps. The copy is written under a
// ".part" name, checked with PRAGMA integrity_check, made durable, and only
// then given its final name, so a listed backup is always a whole one.
//
// Backup files are named "tillwise-YYYYMMDD-HHMMSS-mmm-<kind>.db" (UTC),
// with kind "daily" (the scheduled one: the newest of each UTC day is kept,
// for the 14 newest days), "session" (at sign-out and after a manual
// download), "manual" ("Back up now") or "before-restore" (the database a
// restore replaced); each of the last three keeps its own newest files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tillwise::backup {

namespace fs = std::filesystem;

// The newest local schema version (PRAGMA user_version) this program reads;
// a file with a greater one was written by a newer program and is refused.
inline constexpr std::int64_t k_schema_version = 0;

// Tables without which a file is not a till's database.
inline constexpr std::string_view k_required_tables[] = {"products", "branch_inventories", "customers",
                                                         "sales",    "sale_items",         "sale_payments"};

enum class backup_kind { daily, manual, session, before_restore };

// "daily", "manual", "session", "before-restore".
[[nodiscard]] std::string_view kind_name(backup_kind kind);
// The kind for a name the page may ask for ("daily", "manual" or "session").
[[nodiscard]] std::optional<backup_kind> requested_kind(std::string_view name);

struct backup_info {
  fs::path file;
  std::string kind;     // "daily", "manual", "session", "before-restore"; empty for a file not named by us
  std::string taken_at; // ISO 8601 UTC with milliseconds, from the name (else the file's time)
  std::uintmax_t size = 0;
  std::int64_t sales = 0;    // rows of `sales`
  std::int64_t unsynced = 0; // rows with sync_status = 0, over every table that has the column
};

struct backup_options {
  int pages_per_step = 256;                         // one sqlite3_backup_step's budget
  std::chrono::milliseconds pause_between_steps{2}; // rollback mode: lets writers in
  std::chrono::seconds give_up_after{600};          // a database that never settles
  std::uintmax_t flush_every_bytes = 4u << 20;      // the copy is flushed to the disk this often (0: at the end)
  std::size_t keep_daily = 14;                      // calendar days (UTC), the newest daily backup of each
  std::size_t keep_manual = 10;
  std::size_t keep_session = 10;
  std::size_t keep_before_restore = 10;
  std::optional<std::chrono::system_clock::time_point> now; // tests: the time that names the file
};

// Copies `database` into a new backup in `folder` (created when missing),
// checks the copy, names it with the time and `kind`, and rotates the
// folder's backups of that kind. Returns the new backup, or nothing with
// `error` set (the folder then holds no new file).
[[nodiscard]] std::optional<backup_info> take_backup(const fs::path &database, const fs::path &folder, backup_kind kind,
                                                     std::string &error, const backup_options &options = {});

// Lets the till's own work go first on the processor: lowers the calling
// thread's scheduling priority (nice 10 on Linux; nothing elsewhere yet).
// For a thread that only takes backups: a thread cannot raise it again.
void yield_to_checkouts();

// Deletes the backups of `kind` in `folder` beyond those kept: for daily
// backups every one but the newest of its UTC day, and the days beyond the
// newest `keep_daily`; for the other kinds the oldest beyond their number.
void rotate(const fs::path &folder, backup_kind kind, const backup_options &options = {});

// The backups in `folder`, newest first, with their counts. A file that
// cannot be read is listed with zero counts. Missing folder: empty list.
[[nodiscard]] std::vector<backup_info> list_backups(const fs::path &folder);

// Checks that `file` can replace the till's database: an SQLite file, whole
// (not truncated), passing PRAGMA integrity_check, holding the till's
// tables, and not written by a newer program. Returns its details, or
// nothing with `error` set to a message for the shop. Changes no file.
[[nodiscard]] std::optional<backup_info> check_candidate(const fs::path &file, std::string &error);

struct restore_outcome {
  backup_info restored;
  std::optional<fs::path> kept; // the database as it was, kept as a "before-restore" backup
};

// Replaces the contents of `database` with `candidate` after checking it,
// first keeping the current database in `folder` as a "before-restore"
// backup. The copy goes through the backup API in one transaction, so the
// database is either wholly the old one or wholly the candidate. The caller
// closes its own connections first. Nothing changes when any step fails.
[[nodiscard]] std::optional<restore_outcome> restore_backup(const fs::path &candidate, const fs::path &database,
                                                            const fs::path &folder, std::string &error,
                                                            const backup_options &options = {});

} // namespace tillwise::backup
