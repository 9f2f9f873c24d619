// Download bodies shared by overlapping downloads (see shared_bodies.hpp).
#include "shared_bodies.hpp"

#include <chrono>

namespace tillwise::cloud {

// Lookup and registration happen under one lock, so two downloads arriving together with the same
// key cannot both be told to make the body.
SharedBodies::Joined SharedBodies::join(const std::optional<BodyKey> &key) {
  std::lock_guard guard(m_mutex);
  if (key) {
    const auto it = m_by_key.find(*key);
    if (it != m_by_key.end() && it->second->state != Body::State::cut) {
      ++it->second->readers;
      return {it->second, false};
    }
  }
  auto body = std::make_shared<Body>();
  body->key = key;
  // The caller counts as a reader from the start; otherwise the maker's first add_piece could find
  // no readers and cut the Body.
  body->readers = 1;
  if (key) m_by_key[*key] = body;
  ++m_made;
  return {body, true};
}

SharedBodies::Next SharedBodies::next(Body &body, std::size_t index, const std::string *&piece,
                                      const std::function<bool()> &stop) {
  std::unique_lock lock(m_mutex);
  while (true) {
    // Pieces are handed out before the state is looked at, so a reader that lags behind still gets
    // those already made after the Body is made or cut.
    if (index < body.pieces.size()) {
      piece = &body.pieces[index];
      return Next::piece;
    }
    if (body.state == Body::State::made) return Next::made;
    if (body.state == Body::State::cut || stop()) return Next::cut;
    // The wait releases the mutex, and its time limit brings `stop` round again even when no piece
    // arrives. `stop` runs under the mutex, so it must not call back into this class.
    body.changed.wait_for(lock, std::chrono::milliseconds(50));
  }
}

gzip::Check SharedBodies::check(Body &body) {
  std::lock_guard guard(m_mutex);
  return body.check;
}

void SharedBodies::leave(Body &body) {
  std::lock_guard guard(m_mutex);
  --body.readers;
  // A Body in the making is dropped by its maker, which sees nobody reads it.
  if (body.readers == 0 && body.state != Body::State::making) unregister(body);
}

bool SharedBodies::add_piece(Body &body, std::string piece) {
  std::function<void(std::size_t)> hook;
  std::size_t count = 0;
  {
    std::lock_guard guard(m_mutex);
    if (body.readers == 0) {
      body.state = Body::State::cut;
      unregister(body);
      return false;
    }
    body.pieces.push_back(std::move(piece));
    count = body.pieces.size();
    // Copied under the lock and called after it is released, so a hook that blocks holds up this
    // maker but not the readers.
    hook = m_piece_hook;
  }
  body.changed.notify_all();
  if (hook) hook(count);
  return true;
}

void SharedBodies::made(Body &body, const gzip::Check &check) {
  {
    std::lock_guard guard(m_mutex);
    body.check = check;
    body.state = Body::State::made;
    // The last reader may have left during the making; leave() does not unregister then, so it is
    // done here.
    if (body.readers == 0) unregister(body);
  }
  body.changed.notify_all();
}

void SharedBodies::cut(Body &body) {
  {
    std::lock_guard guard(m_mutex);
    body.state = Body::State::cut;
    unregister(body);
  }
  body.changed.notify_all();
}

void SharedBodies::unregister(Body &body) {
  if (!body.key) return;
  const auto it = m_by_key.find(*body.key);
  // The last reader of a cut Body may leave after a new Body was registered under the same key;
  // comparing the pointers keeps that new one in the map.
  if (it != m_by_key.end() && it->second.get() == &body) m_by_key.erase(it);
}

std::size_t SharedBodies::registered() {
  std::lock_guard guard(m_mutex);
  return m_by_key.size();
}

void SharedBodies::set_piece_hook(std::function<void(std::size_t)> hook) {
  std::lock_guard guard(m_mutex);
  m_piece_hook = std::move(hook);
}

void SharedBodies::start_maker(std::function<void()> work) {
  std::lock_guard guard(m_makers_mutex);
  // Threads of makers that have ended are joined here, so they do not pile up.
  for (auto it = m_makers.begin(); it != m_makers.end();) {
    if (it->ended->load()) {
      // The flag is set as the thread's last step, so this join hardly waits although the mutex is
      // held.
      it->thread.join();
      it = m_makers.erase(it);
    } else {
      ++it;
    }
  }
  auto ended = std::make_shared<std::atomic<bool>>(false);
  m_makers.push_back({std::thread([work = std::move(work), ended] {
                        work();
                        *ended = true;
                      }),
                      ended});
}

void SharedBodies::join_makers(const std::function<void()> &nudge) {
  std::vector<Maker> makers;
  {
    std::lock_guard guard(m_makers_mutex);
    // Taken out of the shared list first, so the mutex is not held during the long wait below.
    makers.swap(m_makers);
  }
  for (auto &maker : makers) {
    while (!maker.ended->load()) {
      nudge();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    maker.thread.join();
  }
}

} // namespace tillwise::cloud
