// The platform seam: one application window with one web view, a private
// URI scheme served by the host, a message channel from the page with
// asynchronous answers, printing, and the system's link handler.
//
// Everything here is plain C++; the WebKitGTK backend lives in wkg_*.cpp and
// gio_opener.cpp, and a WebView2 backend would sit beside them with the same
// header. All members must be called on the thread that created the window
// (the main thread), except where a contract says otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tillwise::platform {

struct window_options {
  std::string label = "main";
  std::string title;
  int width = 800;
  int height = 600;
  std::string app_name;                   // shown to automation clients
  std::string app_version;                // "major.minor.patch"
  std::string scheme;                     // private scheme, e.g. "tillwise"
  std::string start_url;                  // first page, e.g. "tillwise://localhost/index.html"
  std::filesystem::path data_dir;         // web storage (localStorage, IndexedDB, ...)
  std::filesystem::path cache_dir;        // web caches
  std::string channel;                    // name of the page's script-message channel
  std::vector<std::string> start_scripts; // injected at document start, top frame
  bool allow_automation = false;          // WebDriver may drive the view
  std::filesystem::path print_to_pdf_dir; // when set, printing writes PDFs here instead of the dialog
  std::string icon_png;                   // window icon as PNG bytes; empty for the system's default
};

// One answer of the private scheme.
struct scheme_response {
  int status = 200;
  std::string mime;
  std::string body;
};
using scheme_fn = std::function<scheme_response(std::string_view path)>;

// Delivers the answer text to the page; safe to call from any thread, once.
using answer_fn = std::function<void(std::string text)>;
// A page message: its text, the URI the view showed when it arrived, and the answer sink.
using message_fn = std::function<void(std::string_view text, std::string_view page_uri, answer_fn answer)>;

// Outcome of a print: ok (printed, or cancelled in the dialog) or an error text.
struct print_outcome {
  bool ok = false;
  bool printed = false;
  std::string error;
};
using print_done_fn = std::function<void(print_outcome)>;

class app_window {
public:
  // Initialises the window system. Returns false with `error` set when no
  // display can be opened.
  [[nodiscard]] static bool init_platform(std::string &error);

  // Creates the window and its web view (not shown yet). `serve` answers
  // every request of the private scheme; `on_message` every page message.
  // Throws std::runtime_error when the web view cannot be created.
  app_window(window_options options, scheme_fn serve, message_fn on_message);
  ~app_window();
  app_window(const app_window &) = delete;
  app_window &operator=(const app_window &) = delete;

  // Shows the window, loads the start page and runs the event loop until
  // the window is closed. Returns 0 on a normal close, non-zero with a
  // message on stderr when the web content failed fatally.
  int run();

  // Lays `html` out off-screen on receipt paper (58 mm wide, as tall as the
  // content) and prints it through the print dialog, or into the PDF folder.
  // `done` is called once on the main thread.
  void print_html(std::string html, print_done_fn done);

  // Reloads the page (after its database was replaced underneath it).
  void reload();

  // Shows the system's chooser for a folder (folder == true) or a
  // database file, starting in `start` when given, over this window.
  // `done` gets the chosen path, or nothing when the user cancelled; it is
  // called once, on the main thread.
  void choose_path(bool folder, const std::string &title, const std::optional<std::string> &start,
                   std::function<void(std::optional<std::string>)> done);

  struct impl;

private:
  std::unique_ptr<impl> m_impl;
};

// Opens `uri` with the system's default handler (browser, mail, dialler)
// without blocking the window. With TILLWISE_OPEN_LOG=FILE in the environment
// the address is appended to FILE instead. `done` gets an empty text on
// success, else the error; it is called once, on the main thread, possibly
// before open_with_system returns.
void open_with_system(std::string_view uri, std::function<void(std::string error)> done);

} // namespace tillwise::platform
