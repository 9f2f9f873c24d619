// POST /transactions/sync/upload: the till's queue in one batch.
//
// Body {transactions: [{type, local_uuid, data}, ...]}. Each entry is booked in
// its own transaction and answered on its own: "synced" with the record's id,
// or "failed" with a message; a refused entry never fails the batch. An entry
// whose local_uuid the server already holds answers "synced" with the same id
// and is not booked again.
#include "handlers/books.hpp"
#include "handlers/handlers.hpp"
#include "http_util.hpp"

#include <iostream>
#include <stdexcept>

namespace tillwise::cloud::handlers {

using nlohmann::json;

namespace {

constexpr std::size_t k_max_entries = 20000;

json result(const json &entry_uuid, const std::string &type, const char *status, const std::optional<std::int64_t> &id,
            const std::string &message) {
  json out = {{"local_uuid", entry_uuid}, {"type", type}, {"status", status}};
  out["remote_id"] = id ? json(*id) : json(nullptr);
  if (!message.empty()) out["message"] = message;
  return out;
}

json book_one(App &app, books::Context &ctx, const json &entry) {
  if (!entry.is_object()) return result(nullptr, "", "failed", std::nullopt, "Each entry must be an object.");
  // The till matches each result to its entry by local_uuid, so a text or
  // number is echoed as sent; a list or object (never a till's key) is not.
  const auto uuid_it = entry.find("local_uuid");
  const json uuid_json =
      uuid_it != entry.end() && (uuid_it->is_string() || uuid_it->is_number()) ? *uuid_it : json(nullptr);
  const std::string type = entry.contains("type") && entry["type"].is_string() ? entry["type"].get<std::string>() : "";
  if (type.empty()) return result(uuid_json, type, "failed", std::nullopt, "The type of the entry is required.");
  if (!books::is_known_type(type))
    return result(uuid_json, type, "failed", std::nullopt, "Unknown entry type: " + type.substr(0, 64));

  Validator v(entry);
  const auto local_uuid = v.uuid("local_uuid", false);
  if (!v.ok()) return result(uuid_json, type, "failed", std::nullopt, v.first_error());
  static const json no_data;
  const auto data_it = entry.find("data");
  const json &data = data_it != entry.end() ? *data_it : no_data;

  try {
    if (local_uuid) {
      if (const auto existing = books::find_existing(ctx, type, *local_uuid))
        return result(uuid_json, type, "synced", existing, "Already stored.");
    }
    db::Transaction tx(app.db());
    const std::int64_t id = books::apply_entry(ctx, type, local_uuid, data);
    tx.commit();
    return result(uuid_json, type, "synced", id, "");
  } catch (const books::Refusal &refusal) {
    return result(uuid_json, type, "failed", std::nullopt, refusal.what());
  } catch (const db::DbError &error) {
    // SQLite's own text is kept out of the answer: a till reads words such as
    // "unique constraint" in a message as "already stored".
    std::cerr << "tillwise-cloud: upload entry " << type << " failed: " << error.what() << "\n";
    return result(uuid_json, type, "failed", std::nullopt, "The record could not be stored.");
  }
}

} // namespace

void sync_upload(App &app, const Req &req, Res &res, const User &user) {
  auto body = http::body_object(req, res);
  if (!body) return;
  Validator v(*body);
  const json *entries = v.list("transactions", true, k_max_entries);
  if (!v.ok()) return http::invalid(res, v);

  books::Context ctx{app.db(), user};
  json results = json::array();
  std::size_t synced = 0;
  for (const auto &entry : *entries) {
    // A stop cuts a long batch off between two entries; those booked stay
    // booked (each is its own transaction) and the till sends the rest again.
    if (app.cancelled()) throw std::runtime_error("the server is stopping");
    json one = book_one(app, ctx, entry);
    if (one["status"] == "synced") ++synced;
    results.push_back(std::move(one));
  }
  json answer = {{"success", true},
                 {"results", std::move(results)},
                 {"message", std::to_string(synced) + " of " + std::to_string(entries->size()) + " entries stored."}};
  http::send_json(res, 200, answer);
}

} // namespace tillwise::cloud::handlers
