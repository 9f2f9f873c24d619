// The map of the API: every route the server answers, in one place.
//
// All routes live under /api. `writing` and `reading` resolve the bearer
// token to a user (401 when missing, unknown, expired or revoked, or when
// the user's account is no longer active). `writing`
// holds the writing connection's lock while the handler runs, so writes are
// serialized; `reading` lends the handler a reader connection with its own
// snapshot, so reads (the download above all) wait neither for writes nor for
// each other. The listener's pre- and post-routing steps add the CORS headers
// and the test faults; unknown routes get a JSON 404.
#include "routes.hpp"

#include "handlers/handlers.hpp"
#include "handlers/till_records.hpp"
#include "http_util.hpp"

#include <iostream>

namespace tillwise::cloud {

namespace {
using WriteHandler = void (*)(App &, const httplib::Request &, httplib::Response &, const accounts::User &);
using ReadHandler = void (*)(App &, db::Reader &, const httplib::Request &, httplib::Response &,
                             const accounts::User &);

httplib::Server::Handler writing(App &app, WriteHandler handler) {
  return [&app, handler](const httplib::Request &req, httplib::Response &res) {
    const std::string token = http::bearer_token(req);
    if (token.empty()) return http::fail(res, 401, "Unauthenticated.");
    auto lock = app.db().lock();
    const auto user = accounts::resolve_token(app.db(), token);
    if (!user) return http::fail(res, 401, "Unauthenticated.");
    handler(app, req, res, *user);
  };
}

httplib::Server::Handler reading(App &app, ReadHandler handler) {
  return [&app, handler](const httplib::Request &req, httplib::Response &res) {
    const std::string token = http::bearer_token(req);
    if (token.empty()) return http::fail(res, 401, "Unauthenticated.");
    db::Reader reader = app.readers().take();
    const auto user = accounts::resolve_token(*reader, token);
    if (!user) return http::fail(res, 401, "Unauthenticated.");
    handler(app, reader, req, res, *user);
  };
}
} // namespace

void register_routes(App &app, httplib::Server &svr) {
  using namespace handlers;

  // Sign-in
  svr.Post("/api/login", [&app](const auto &req, auto &res) { login(app, req, res); });
  svr.Get("/api/me", reading(app, me));
  svr.Post("/api/logout", writing(app, logout));

  // Accounts of the business (administrators), and their state as a till asks it
  svr.Post(R"(/api/users/(\d+)/disable)", writing(app, disable_user));
  svr.Post(R"(/api/users/(\d+)/enable)", writing(app, enable_user));
  svr.Delete(R"(/api/users/(\d+))", writing(app, remove_user));
  svr.Post("/api/till/users/status", reading(app, till_user_statuses));

  // Dashboard
  svr.Get("/api/dashboard/admin", reading(app, dashboard_admin));

  // Till transactions and catalogue
  svr.Get("/api/transactions/products/search", reading(app, search_products));
  svr.Get("/api/transactions/customers", reading(app, list_customers));
  svr.Post("/api/transactions/customers", writing(app, store_customer));
  svr.Get("/api/transactions/recent", reading(app, recent_transactions));
  svr.Post("/api/transactions/record", writing(app, record_transaction));

  // Customer accounts
  svr.Post("/api/customers/deposits", writing(app, store_deposit));
  svr.Post("/api/customers/previous-credit-payments", writing(app, store_previous_credit_payment));
  svr.Put(R"(/api/customers/(-?\d+))", writing(app, update_customer));
  svr.Delete(R"(/api/customers/(-?\d+))", writing(app, delete_customer));

  // Bulk sync
  svr.Post("/api/transactions/sync/upload", writing(app, sync_upload));
  svr.Get("/api/transactions/sync/download", reading(app, sync_download));

  // Records a till keeps beside the books: audit log, shifts, Z reports
  register_till_routes(app, svr);

  // Test hooks
  if (app.options().test_hooks) {
    svr.Post("/api/__test/faults", [&app](const auto &req, auto &res) { test_faults(app, req, res); });
    svr.Get("/api/__test/counts", [&app](const auto &req, auto &res) { test_counts(app, req, res); });
  }

  // CORS preflight for every path
  svr.Options(R"(.*)", [](const auto &, auto &res) { res.status = 204; });
}

} // namespace tillwise::cloud
