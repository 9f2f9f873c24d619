// The bodies of branch downloads in the making, shared by the downloads that
// overlap.
//
// A download's answer is a head of its own (the user, the settings, the
// insights of the moment) and a body that depends only on the business, the
// branch and the data: the catalogue, the customers, the expenses and the
// transactions, compressed once (gzip_parts.hpp). The first download of a
// branch at a given data version starts a maker, a thread of its own that
// reads the body from that download's snapshot and hands its compressed
// pieces to a shared Body; a download of the same branch arriving while the
// Body is in the making (or still being sent to someone) at the same version
// streams the pieces already made and waits for the next ones, instead of
// reading and compressing the whole branch again. A Body lives while it is
// made or read and is dropped when its maker and its last reader are done;
// finished bodies are not kept.
//
// The maker does not wait for any client: a till on a slow link does not slow
// the others, and one that leaves does not stop the body for the rest. The
// maker stops when nobody reads the Body any more, and a Body whose making
// failed or stopped is cut: its readers end their answers early (a cut-off
// text), never with a short answer that looks whole.
#pragma once

#include "gzip_parts.hpp"

#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tillwise::cloud {

// Which body: the business, the branch, and the data its snapshot holds
// (Reader::version).
struct BodyKey {
  std::int64_t business = 0;
  std::int64_t branch = 0;
  std::uint64_t version = 0;
  auto operator<=>(const BodyKey &) const = default;
};

class SharedBodies {
public:
  // One body's compressed pieces; its state is kept under the registry's lock.
  class Body {
  public:
    Body() = default;
    Body(const Body &) = delete;
    Body &operator=(const Body &) = delete;

  private:
    friend class SharedBodies;
    enum class State { making, made, cut };
    std::optional<BodyKey> key; // nullopt: not shared
    std::deque<std::string> pieces; // a deque: a piece stays where it is while more are added
    State state = State::making;
    int readers = 0;
    gzip::Check check; // the body's text, once made
    std::condition_variable changed;
  };

  struct Joined {
    std::shared_ptr<Body> body;
    bool make = false; // the caller starts its maker
  };
  // Joins the Body of `key` (in the making, or made and still read), or
  // registers a new one that the caller must have made (make: start_maker).
  // Without a key a new Body is made for the caller alone. The caller reads
  // the Body until leave().
  Joined join(const std::optional<BodyKey> &key);

  enum class Next { piece, made, cut };
  // Waits for piece `index`: `piece` then points at it (it stays valid until
  // leave()). Answers `made` after the last piece, `cut` when the Body will
  // not be whole, or when `stop()` (asked at least every 50 ms) says so.
  Next next(Body &body, std::size_t index, const std::string *&piece, const std::function<bool()> &stop);
  // The body's text (CRC-32, length), once next() has answered `made`.
  [[nodiscard]] gzip::Check check(Body &body);
  void leave(Body &body);

  // The maker's side. add_piece answers false when nobody reads the Body any
  // more: the maker stops (the Body is cut).
  bool add_piece(Body &body, std::string piece);
  void made(Body &body, const gzip::Check &check);
  void cut(Body &body);

  // Runs a maker on a thread of its own.
  void start_maker(std::function<void()> work);
  // Waits until every maker has ended (the server stops; nobody reads any
  // more), calling `nudge` meanwhile, every 20 ms, to end statements that run.
  void join_makers(const std::function<void()> &nudge);

  // Bodies made (or being made) since the start: one per group of downloads
  // that shared one.
  [[nodiscard]] std::uint64_t made_count() const { return m_made.load(); }
  // Bodies registered for sharing right now.
  [[nodiscard]] std::size_t registered();

  // For tests: called by a maker after each piece it has handed on (outside
  // the lock), with the number of pieces so far; it may hold the maker back.
  void set_piece_hook(std::function<void(std::size_t)> hook);

private:
  void unregister(Body &body); // under m_mutex

  std::mutex m_mutex;
  std::map<BodyKey, std::shared_ptr<Body>> m_by_key;
  std::atomic<std::uint64_t> m_made{0};
  std::function<void(std::size_t)> m_piece_hook;

  struct Maker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::mutex m_makers_mutex;
  std::vector<Maker> m_makers;
};

} // namespace tillwise::cloud
