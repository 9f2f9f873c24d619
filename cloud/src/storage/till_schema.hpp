// The tables of the records a till keeps beside the shop's books: its audit
// log, its cashiers' shifts with their cash movements, and the shifts' Z
// reports. Created at start with the rest of the schema.
#pragma once

#include "storage/db.hpp"

namespace tillwise::cloud::db {

// Creates the till-record tables and indexes that do not exist yet. Throws DbError.
void create_till_schema(Db &db);

} // namespace tillwise::cloud::db
