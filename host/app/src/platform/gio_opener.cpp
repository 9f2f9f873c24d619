// The system's link handler through GIO (xdg-open's default applications).
// With TILLWISE_OPEN_LOG=FILE the address is appended to FILE instead, so
// tests can check what would have opened without launching a browser.
#include "platform/window.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace tillwise::platform {

namespace {

using done_fn = std::function<void(std::string error)>;

void on_launched(GObject *, GAsyncResult *result, gpointer data) {
  std::unique_ptr<done_fn> done(static_cast<done_fn *>(data));
  GError *error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    (*done)({});
    return;
  }
  std::string text = error ? error->message : "no application handles this address";
  g_clear_error(&error);
  (*done)(std::move(text));
}

} // namespace

void open_with_system(std::string_view uri, done_fn done) {
  const std::string address(uri);
  if (const char *log_path = std::getenv("TILLWISE_OPEN_LOG"); log_path && *log_path) {
    std::ofstream log(log_path, std::ios::app);
    log << address << '\n';
    log.flush();
    done(log ? std::string() : std::string("cannot write ") + log_path);
    return;
  }
  // The launch may wait on D-Bus (portals, the desktop's handler list):
  // asynchronous, so the till keeps answering meanwhile.
  g_app_info_launch_default_for_uri_async(address.c_str(), nullptr, nullptr, on_launched, new done_fn(std::move(done)));
}

} // namespace tillwise::platform
