// The text of a branch's download (GET /transactions/sync/download), as
// three parts written into a JsonOut from one snapshot: the head (up to
// active_branch: the user's own, and the moment's insights), the body
// (products to transactions: the branch's data alone) and the two closing
// braces. How the text travels (streamed, compressed, shared between
// downloads) is download.cpp's.
#pragma once

#include "handlers/handlers.hpp"
#include "json_out.hpp"

#include <cstdint>
#include <string_view>

namespace tillwise::cloud::handlers {

// The head of the answer for `branch`: up to active_branch, with the two
// objects (the answer, its data) left open.
void write_head(JsonOut &out, db::Db &db, const User &user, std::int64_t branch);
// The body: the members of the data object from products on. `out` is within
// the data object.
void write_body(JsonOut &out, db::Db &db, std::int64_t business, std::int64_t branch);
// What closes the answer after the body: the data object and the answer.
inline constexpr std::string_view k_tail = "}}";
// The whole answer for `branch`, as text.
void write_download(JsonOut &out, db::Db &db, const User &user, std::int64_t branch);

} // namespace tillwise::cloud::handlers
