// The request handlers, one file per area. Every handler answers through the
// helpers of http_util.hpp; the routes (routes.cpp) resolve the signed-in
// user first. A handler that writes runs holding the writing connection's lock
// (app.db()); a handler that only reads gets a reader connection of its own
// (`Reader`, read_pool.hpp) and never touches app.db().
#pragma once

#include "app.hpp"
#include "storage/accounts.hpp"
#include "storage/read_pool.hpp"

#include <httplib.h>

namespace tillwise::cloud::handlers {

using Req = httplib::Request;
using Res = httplib::Response;
using User = accounts::User;
using Reader = db::Reader;

// auth.cpp
void login(App &app, const Req &req, Res &res);
void me(App &app, Reader &reader, const Req &req, Res &res, const User &user);
void logout(App &app, const Req &req, Res &res, const User &user);

// dashboard.cpp
void dashboard_admin(App &app, Reader &reader, const Req &req, Res &res, const User &user);

// transactions.cpp
void search_products(App &app, Reader &reader, const Req &req, Res &res, const User &user);
void recent_transactions(App &app, Reader &reader, const Req &req, Res &res, const User &user);
void record_transaction(App &app, const Req &req, Res &res, const User &user);

// customers.cpp
void list_customers(App &app, Reader &reader, const Req &req, Res &res, const User &user);
void store_customer(App &app, const Req &req, Res &res, const User &user);
void update_customer(App &app, const Req &req, Res &res, const User &user);
void delete_customer(App &app, const Req &req, Res &res, const User &user);
void store_deposit(App &app, const Req &req, Res &res, const User &user);
void store_previous_credit_payment(App &app, const Req &req, Res &res, const User &user);

// users.cpp
void disable_user(App &app, const Req &req, Res &res, const User &user);
void enable_user(App &app, const Req &req, Res &res, const User &user);
void remove_user(App &app, const Req &req, Res &res, const User &user);
void till_user_statuses(App &app, Reader &reader, const Req &req, Res &res, const User &user);

// upload.cpp, download.cpp
void sync_upload(App &app, const Req &req, Res &res, const User &user);
// The download streams its answer and keeps the reader until the last byte.
void sync_download(App &app, Reader &reader, const Req &req, Res &res, const User &user);

// test_hooks.cpp (routed only with --test-hooks)
void test_faults(App &app, const Req &req, Res &res);
void test_counts(App &app, const Req &req, Res &res);

} // namespace tillwise::cloud::handlers
