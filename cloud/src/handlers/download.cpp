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
// alone) and the two closing braces, written by download_text.cpp. A client
// that accepts gzip (a till always does) gets it compressed here, as one gzip
// member made of the three parts compressed apart (gzip_parts.hpp); its body
// is shared with the other downloads of the branch that overlap it and whose
// snapshots hold the same data (shared_bodies.hpp), so three tills downloading
// one branch at once cost about one download's reading and compressing. The
// body is made on threads of its own, one writing the text and one compressing
// it, and its compressed pieces (about a tenth of the text) are kept until its
// last reader is done. Any other client gets the text as it is written, from
// its own snapshot.
#include "gzip_parts.hpp"
#include "handlers/download_text.hpp"
#include "handlers/handlers.hpp"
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
