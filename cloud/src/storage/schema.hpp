// The server's database layout, created at start when missing.
#pragma once

#include "storage/db.hpp"

namespace tillwise::cloud::db {

// Creates every table and index that does not exist yet. Throws DbError.
void create_schema(Db &db);

// The tables whose rows /__test/counts reports, in a fixed order.
extern const char *const k_counted_tables[];
extern const int k_counted_table_count;

} // namespace tillwise::cloud::db
