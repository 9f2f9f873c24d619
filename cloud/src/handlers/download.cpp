// GET /transactions/sync/download?active_branch_id=: the whole state of one
// branch for the till, in one answer.
//
// data: cashier_settings, insights, notifications, user (with referral),
// branches, active_branch, products (with variants, packages and the branch's
// inventories), customers, expenses {categories, records}, transactions
// {sales, returns, estimates, credit_payments, customer_deposits,
// previous_credit_payments}. Records that came from a till carry their
// local_uuid; records made here carry null.
//
// The answer is streamed: its head goes out at once and the records follow as
// they are read from the database, in pieces of k_piece bytes (chunked
// transfer), so a large shop's answer starts within moments and is never held
// whole in memory. The request's reader connection goes with the stream, so
// the whole answer comes from one snapshot while uploads commit beside it. A
// refusal (token, branch) answers before the stream starts, in the usual error
// shape; a failure during the stream, or a stop of the server, ends it early
// and the client sees a cut-off text.
//
// The answer is the head (up to active_branch: the user's own, and the
// moment's insights), the body (products to transactions: the branch's data
// alone) and the two closing braces. A client that accepts gzip (a till
// always does) gets it compressed here, as one gzip member made of the three
// parts compressed apart (gzip_parts.hpp); its body is shared with the other
// downloads of the branch that overlap it and whose snapshots hold the same
// data (shared_bodies.hpp), so three tills downloading one branch at once cost
// about one download's reading and compressing. The body is made on threads
// of its own, one writing the text and one compressing it, and its compressed
// pieces (about a tenth of the text) are kept until its last reader is done.
// Any other client gets the text as it is written, from its own snapshot.
#include "gzip_parts.hpp"
#include "handlers/handlers.hpp"
#include "handlers/insights.hpp"
#include "http_util.hpp"
#include "json_out.hpp"
#include "shared_bodies.hpp"

#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tillwise::cloud::handlers {

using nlohmann::json;

namespace {

// How much text is gathered before it is handed to the connection.
constexpr std::size_t k_piece = 64 * 1024;

// A child query's rows are ordered by the parent's id (then their own), named
// as the parent's `p.id` where they join it: that is the order in which the
// parent's index is walked, so SQLite need not sort them first (a sort of a
// large branch's lines would hold the stream up before its sales).
struct Child {
  const char *key;
  std::string sql;                                  // first column: the parent's id; ordered by it
  std::optional<std::int64_t> param = std::nullopt; // bound instead of the parent's parameter
};

// Writes the rows of `parent_sql` (first column `id`, ordered by it) as a list
// of objects, each with the matching rows of every child query nested under
// the child's key. One pass over each query: no query per parent.
void write_nested(JsonOut &out, db::Db &db, const std::string &parent_sql, std::int64_t param,
                  const std::vector<Child> &children) {
  std::vector<db::Stmt> child_stmts;
  std::vector<std::vector<std::string>> child_names;
  std::vector<bool> has_row;
  for (const auto &child : children) {
    child_stmts.push_back(db.prepare(child.sql));
    child_stmts.back().bind(1, child.param.value_or(param));
    child_names.push_back(JsonOut::member_names(child_stmts.back()));
    has_row.push_back(child_stmts.back().step());
  }
  auto parents = db.prepare(parent_sql);
  parents.bind(1, param);
  const auto names = JsonOut::member_names(parents);
  out.begin_array();
  while (parents.step()) {
    const std::int64_t id = parents.int64(0);
    out.begin_object().members(parents, names);
    for (std::size_t c = 0; c < children.size(); ++c) {
      auto &stmt = child_stmts[c];
      out.key(children[c].key).begin_array();
      while (has_row[c] && stmt.int64(0) < id) has_row[c] = stmt.step();
      while (has_row[c] && stmt.int64(0) == id) {
        out.row(stmt, child_names[c], 1);
        has_row[c] = stmt.step();
      }
      out.end_array();
    }
    out.end_object();
    out.flush_if_full();
  }
  out.end_array();
}

void write_rows(JsonOut &out, db::Db &db, const std::string &sql, std::int64_t param) {
  auto stmt = db.prepare(sql);
  stmt.bind(1, param);
  const auto names = JsonOut::member_names(stmt);
  out.begin_array();
  while (stmt.step()) {
    out.row(stmt, names);
    out.flush_if_full();
  }
  out.end_array();
}

const char *const k_line_columns =
    "x.local_uuid, x.product_id, x.product_variant_id, x.product_package_id, x.quantity, x.unit_price, x.margin, "
    "x.discount";

void write_transactions(JsonOut &out, db::Db &db, std::int64_t branch) {
  out.key("transactions").begin_object();
  out.key("sales");
  write_nested(out, db,
               "SELECT id, local_uuid, business_id, user_id, branch_id, customer_id, status, credit_status, "
               "total_amount, amount_due, total_margin, total_discount, note, payment_method, created_at, updated_at "
               "FROM sales WHERE branch_id = ? ORDER BY id",
               branch,
               {{"items", std::string("SELECT x.sale_id, x.id, ") + k_line_columns +
                              " FROM sale_items x JOIN sales p ON p.id = x.sale_id WHERE p.branch_id = ? "
                              "ORDER BY p.id, x.id"},
                {"payments", "SELECT x.sale_id, x.id, x.local_uuid, x.payment_method, x.amount, x.created_at "
                             "FROM sale_payments x JOIN sales p ON p.id = x.sale_id WHERE p.branch_id = ? "
                             "ORDER BY p.id, x.id"}});
  out.key("returns");
  write_nested(out, db,
               "SELECT id, local_uuid, business_id, branch_id, user_id, customer_id, total_refund, total_discount, "
               "total_margin, note, created_at, updated_at FROM sale_returns WHERE branch_id = ? ORDER BY id",
               branch,
               {{"items", std::string("SELECT x.return_id, x.id, ") + k_line_columns +
                              ", x.refund_amount FROM sale_return_items x JOIN sale_returns p ON p.id = x.return_id "
                              "WHERE p.branch_id = ? ORDER BY p.id, x.id"},
                {"payments", "SELECT x.return_id, x.id, x.local_uuid, x.payment_method, x.amount, x.created_at "
                             "FROM sale_return_payments x JOIN sale_returns p ON p.id = x.return_id "
                             "WHERE p.branch_id = ? ORDER BY p.id, x.id"}});
  out.key("estimates");
  write_nested(out, db,
               "SELECT id, local_uuid, user_id, branch_id, customer_id, total_amount, total_margin, note, status, "
               "created_at, updated_at FROM estimates WHERE branch_id = ? ORDER BY id",
               branch,
               {{"items", std::string("SELECT x.estimate_id, x.id, ") + k_line_columns +
                              " FROM estimate_items x JOIN estimates p ON p.id = x.estimate_id WHERE p.branch_id = ? "
                              "ORDER BY p.id, x.id"}});
  out.key("credit_payments");
  write_nested(out, db,
               "SELECT id, local_uuid, customer_id, user_id, branch_id, business_id, payment_method, total_payment, "
               "note, created_at, updated_at FROM credit_payments WHERE branch_id = ? ORDER BY id",
               branch,
               {{"credit_payment_sales",
                 "SELECT x.credit_payment_id, x.id, x.local_uuid, x.sale_id, x.sale_local_uuid, x.amount_applied, "
                 "x.remaining_balance, x.payment_status, x.created_at FROM credit_payment_sales x "
                 "JOIN credit_payments p ON p.id = x.credit_payment_id WHERE p.branch_id = ? "
                 "ORDER BY p.id, x.id"}});
  const char *const money_columns = "SELECT id, local_uuid, customer_id, staff_id, branch_id, business_id, amount, "
                                    "payment_method, description, created_at, updated_at FROM ";
  out.key("customer_deposits");
  write_rows(out, db, std::string(money_columns) + "customer_deposits WHERE branch_id = ? ORDER BY id", branch);
  out.key("previous_credit_payments");
  write_rows(out, db, std::string(money_columns) + "customer_previous_credit_payments WHERE branch_id = ? ORDER BY id",
             branch);
  out.end_object();
}

// The head of the answer for `branch`: up to active_branch, with the two
// objects (the answer, its data) left open. It goes out before the insights
// are worked out, which takes a moment on a large shop.
void write_head(JsonOut &out, db::Db &db, const User &user, std::int64_t branch) {
  out.begin_object().key("success").value(json(true)).key("message").value(std::string_view("Sync data ready."));
  out.key("data").begin_object();
  out.key("cashier_settings").value(accounts::cashier_settings_json(db, user));
  out.flush();
  const insights::Report report = insights::build(db, branch);
  out.key("insights").value(report.insights);
  out.key("notifications").value(report.notifications);
  out.key("user").value(accounts::user_json(db, user));
  out.key("branches");
  write_rows(out, db, "SELECT id, name, address, phone FROM branches WHERE business_id = ? ORDER BY id",
             user.business_id);
  out.key("active_branch");
  {
    auto stmt = db.prepare("SELECT id, name, address, phone FROM branches WHERE id = ?");
    stmt.bind(1, branch);
    if (stmt.step()) {
      out.begin_object().columns(stmt).end_object();
    } else {
      out.null();
    }
  }
}

// The body: the members of the data object from products on, which depend on
// the business, the branch and the data only. `out` is within the data object.
void write_body(JsonOut &out, db::Db &db, std::int64_t business, std::int64_t branch) {
  out.key("products");
  write_nested(
      out, db,
      "SELECT id, business_id, name, sku, type, description, updated_at FROM products WHERE business_id = ? "
      "ORDER BY id",
      business,
      {{"variants", "SELECT v.product_id, v.id, v.product_id, v.name AS variant_name, v.name, v.sku, v.attributes, "
                    "v.updated_at FROM product_variants v JOIN products p ON p.id = v.product_id "
                    "WHERE p.business_id = ? ORDER BY p.id, v.id"},
       {"packages", "SELECT k.product_id, k.id, k.product_id, k.package_name, k.quantity_in_parent, "
                    "k.parent_package_id, k.updated_at FROM product_packages k JOIN products p ON p.id = k.product_id "
                    "WHERE p.business_id = ? ORDER BY p.id, k.id"},
       {"inventories",
        "SELECT product_id, id, business_id, branch_id, product_id, product_variant_id, "
        "product_package_id, quantity, buying_price, selling_price, status, updated_at "
        "FROM branch_inventories WHERE branch_id = ? ORDER BY product_id, id",
        branch}});
  out.key("customers");
  write_rows(out, db,
             "SELECT id, name, COALESCE(phone, '') AS phone, email, address, deposit_balance, credit_limit, "
             "credit_balance, local_uuid, created_at, updated_at FROM customers WHERE business_id = ? "
             "AND deleted_at IS NULL ORDER BY id",
             business);
  out.key("expenses").begin_object();
  out.key("categories");
  write_rows(out, db,
             "SELECT id, name, description, updated_at FROM expense_categories WHERE business_id = ? ORDER BY id",
             business);
  out.key("records");
  write_rows(out, db,
             "SELECT id, local_uuid, business_id, branch_id, expense_category_id, expense_category_id AS category_id, "
             "amount, payment_method, note, date, created_at, updated_at FROM expense_records WHERE branch_id = ? "
             "ORDER BY id",
             branch);
  out.end_object();
  write_transactions(out, db, branch);
}

// What closes the answer after the body: the data object and the answer.
constexpr std::string_view k_tail = "}}";

// The whole answer for `branch`, as text.
void write_download(JsonOut &out, db::Db &db, const User &user, std::int64_t branch) {
  write_head(out, db, user, branch);
  write_body(out, db, user.business_id, branch);
  out.end_object().end_object();
  out.flush();
}

// How much compressed body a maker gathers before it hands a piece on.
constexpr std::size_t k_body_piece = 32 * 1024;
// How many pieces of text may wait for the body's compressor.
constexpr std::size_t k_text_queue = 4;

// The body's compressor, on a thread of its own: the text is written (read
// from the database) and compressed side by side, each about half the work.
// It takes the text in pieces, compresses it as a part of its own and hands
// the compressed pieces on to the Body; `finish` ends the part and answers
// whether the body was made whole. Either side stops the other: the writer's
// `add` answers false once the compressor has stopped (nobody reads the body
// any more, or it failed).
class BodyCompressor {
public:
  BodyCompressor(SharedBodies &bodies, SharedBodies::Body &body) : m_bodies(bodies), m_body(body) {
    m_thread = std::thread([this] { run(); });
  }
  BodyCompressor(const BodyCompressor &) = delete;
  BodyCompressor &operator=(const BodyCompressor &) = delete;
  ~BodyCompressor() { stop(); }

  bool add(std::string_view text) {
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return m_queue.size() < k_text_queue || m_stopped; });
      if (m_stopped) return false;
      m_queue.emplace_back(text);
    }
    m_changed.notify_all();
    return true;
  }
  // After the last add: the body's check when it was handed on whole.
  std::optional<gzip::Check> finish() {
    {
      std::lock_guard guard(m_mutex);
      m_written = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    return m_made;
  }
  // Ends the compressor without a whole body (the writer failed).
  void stop() {
    {
      std::lock_guard guard(m_mutex);
      m_stopped = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

private:
  void run() {
    try {
      gzip::Deflater deflater;
      gzip::Check check;
      std::string pending;
      auto hand_on = [&] {
        pending.shrink_to_fit(); // the body is kept whole: no room to spare in its pieces
        if (!m_bodies.add_piece(m_body, std::move(pending))) return false;
        pending = std::string();
        return true;
      };
      while (true) {
        std::string text;
        {
          std::unique_lock lock(m_mutex);
          m_changed.wait(lock, [this] { return !m_queue.empty() || m_written || m_stopped; });
          if (m_stopped) return;
          if (m_queue.empty()) break; // all written
          text = std::move(m_queue.front());
          m_queue.pop_front();
        }
        m_changed.notify_all();
        check.add(text);
        deflater.add(text, Z_NO_FLUSH, pending);
        if (pending.size() >= k_body_piece && !hand_on()) return halt();
      }
      // Ends on a byte boundary and leaves the stream open: the tail follows.
      deflater.add({}, Z_SYNC_FLUSH, pending);
      if (!hand_on()) return halt();
      m_made = check;
    } catch (const std::exception &e) {
      std::cerr << "tillwise-cloud: a download body could not be compressed: " << e.what() << "\n";
      halt();
    }
  }
  void halt() {
    {
      std::lock_guard guard(m_mutex);
      m_stopped = true;
    }
    m_changed.notify_all();
  }

  SharedBodies &m_bodies;
  SharedBodies::Body &m_body;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::string> m_queue;
  bool m_written = false;
  bool m_stopped = false;
  std::optional<gzip::Check> m_made; // set by the compressor's thread before it ends
  std::thread m_thread;
};

// Makes `body` (a maker's thread): reads the branch's body from `db`, has it
// compressed and handed on until it is made, nobody reads it any more, or the
// server stops.
void make_body(App &app, SharedBodies::Body &body, db::Db &db, std::int64_t business, std::int64_t branch) {
  auto &bodies = app.bodies();
  try {
    BodyCompressor compressor(bodies, body);
    JsonOut out([&](std::string_view text) { return !app.cancelled() && compressor.add(text); }, k_piece);
    out.within_object();
    write_body(out, db, business, branch);
    out.flush();
    const auto made = compressor.finish();
    if (!made) throw JsonOut::Closed();
    bodies.made(body, *made);
  } catch (const JsonOut::Closed &) {
    bodies.cut(body); // nobody reads it any more, or the server is stopping
  } catch (const std::exception &e) {
    // A statement interrupted by a stop is no failure of its own.
    if (!app.cancelled())
      std::cerr << "tillwise-cloud: the download of branch " << branch << " failed: " << e.what() << "\n";
    bodies.cut(body);
  }
}

// What the stream keeps until its last byte: the reader (its connection and
// snapshot) and what to write.
struct Stream {
  Reader reader;
  User user;
  std::int64_t branch;
};

// The gzip answer: the header, the head compressed for this request, the
// shared body's pieces as they are made, the tail and the trailer. Answers
// the content provider's result.
bool send_gzip(App &app, const std::shared_ptr<Stream> &stream, httplib::DataSink &sink) {
  auto &bodies = app.bodies();
  const User &user = stream->user;
  const std::int64_t branch = stream->branch;
  std::optional<BodyKey> key;
  if (const auto version = stream->reader.version()) key = BodyKey{user.business_id, branch, *version};
  const SharedBodies::Joined joined = bodies.join(key);
  struct Leave {
    SharedBodies &bodies;
    SharedBodies::Body &body;
    ~Leave() { bodies.leave(body); }
  } leave{bodies, *joined.body};

  auto send = [&](std::string_view bytes) { return !app.cancelled() && sink.write(bytes.data(), bytes.size()); };
  gzip::Check head_check;
  bool head_sent = false;
  try {
    if (!send(gzip::header())) throw JsonOut::Closed();
    gzip::Deflater deflater;
    std::string compressed;
    JsonOut out(
        [&](std::string_view text) {
          head_check.add(text);
          compressed.clear();
          deflater.add(text, Z_SYNC_FLUSH, compressed);
          return send(compressed);
        },
        k_piece);
    write_head(out, *stream->reader, user, branch);
    out.flush();
    head_sent = true;
  } catch (const JsonOut::Closed &) {
    // the client has gone, or the server is stopping
  } catch (const std::exception &e) {
    if (!app.cancelled())
      std::cerr << "tillwise-cloud: the download of branch " << branch << " failed: " << e.what() << "\n";
  }

  // The body is made from this request's snapshot by a maker of its own, also
  // when this request's client has gone: others may have joined meanwhile (the
  // maker stops when nobody reads). A request that joined needs its
  // connection no more.
  if (joined.make) {
    auto reader = std::make_shared<Reader>(std::move(stream->reader));
    bodies.start_maker([&app, body = joined.body, reader, business = user.business_id, branch]() mutable {
      make_body(app, *body, **reader, business, branch);
      reader.reset(); // the connection goes back before the maker ends
      body.reset();
    });
  } else {
    Reader done(std::move(stream->reader));
  }
  if (!head_sent) return false;

  for (std::size_t index = 0;; ++index) {
    const std::string *piece = nullptr;
    const auto next = bodies.next(*joined.body, index, piece, [&app] { return app.cancelled(); });
    if (next == SharedBodies::Next::cut) return false;
    if (next == SharedBodies::Next::made) break;
    if (!send(*piece)) return false;
  }

  gzip::Check tail_check;
  tail_check.add(k_tail);
  std::string tail;
  gzip::Deflater deflater;
  deflater.add(k_tail, Z_FINISH, tail);
  const gzip::Check whole = head_check.then(bodies.check(*joined.body)).then(tail_check);
  tail += gzip::trailer(whole.crc, whole.length);
  if (!send(tail)) return false;
  sink.done();
  return true;
}

// Whether the answer goes out as gzip: as the HTTP library itself decides it.
bool accepts_gzip(const Req &req) { return req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos; }

} // namespace

void sync_download(App &app, Reader &reader, const Req &req, Res &res, const User &user) {
  auto &db = *reader;
  std::int64_t branch = 0;
  const std::string asked = http::query(req, "active_branch_id");
  if (!asked.empty()) {
    const auto id = as_id(json(asked));
    if (!id || !accounts::business_branch(db, user, *id))
      return http::invalid(res, "active_branch_id", "The active branch id is not a branch of this business.");
    branch = *id;
  } else if (user.branch_id) {
    branch = *user.branch_id;
  } else {
    branch = db.scalar_int("SELECT MIN(id) FROM branches WHERE business_id = ?", user.business_id).value_or(0);
  }

  auto stream = std::make_shared<Stream>(Stream{std::move(reader), user, branch});
  res.status = 200;
  if (accepts_gzip(req)) {
    // Compressed here: the library, which would compress the answer again for
    // a request that accepts gzip, is told that this one does not (the
    // request belongs to the connection's loop and is only lent as const, as
    // for the accepted encodings before routing).
    const_cast<httplib::Headers &>(req.headers).erase("Accept-Encoding");
    res.set_header("Content-Encoding", "gzip");
    res.set_chunked_content_provider("application/json", [&app, stream](std::size_t, httplib::DataSink &sink) {
      const App::StreamCount counted(app);
      return send_gzip(app, stream, sink);
    });
    return;
  }
  res.set_chunked_content_provider("application/json", [&app, stream](std::size_t, httplib::DataSink &sink) {
    const App::StreamCount counted(app);
    try {
      JsonOut out([&](std::string_view piece) { return !app.cancelled() && sink.write(piece.data(), piece.size()); },
                  k_piece);
      write_download(out, *stream->reader, stream->user, stream->branch);
      sink.done();
      return true;
    } catch (const JsonOut::Closed &) {
      return false; // the client has gone, or the server is stopping
    } catch (const std::exception &e) {
      std::cerr << "tillwise-cloud: the download of branch " << stream->branch << " failed: " << e.what() << "\n";
      return false;
    }
  });
}

} // namespace tillwise::cloud::handlers
