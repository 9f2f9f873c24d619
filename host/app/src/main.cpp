// tillwise: the till's window program. Opens one window that shows the
// embedded interface from tillwise://localhost and answers its bridge calls;
// all business logic lives in the page.
//
// Environment (for tests and service work only; the shop sets none):
//   TILLWISE_DEBUG=1          debug lines on stderr, web inspector enabled
//   TILLWISE_OPEN_LOG=FILE    external links are appended to FILE, not opened
//   TILLWISE_PRINT_TO_PDF=DIR printing writes PDFs into DIR, no dialog
//   TILLWISE_AUTOMATION=1     WebKitWebDriver may drive the window
//   TILLWISE_FIRST_FRAME_PROBE=1  with automation: the page records the time
//                             of its first frame with content (start-up benchmark)
#include "app_identity.hpp"
#include "assets/asset_table.hpp"
#include "assets/host_resources.hpp"
#include "backup/backup_commands.hpp"
#include "pin/pin_hash.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/page_scripts.hpp"
#include "platform/secret_store.hpp"
#include "platform/window.hpp"
#include "tillwise/sql/plugin.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fatal(const std::string &what) {
  std::fprintf(stderr, "tillwise: fatal: the application failed while running: %s\n", what.c_str());
  std::exit(1);
}

bool env_is_set(const char *name) {
  const char *value = std::getenv(name);
  return value && *value && std::string(value) != "0";
}

tillwise::platform::scheme_response serve_asset(const tillwise::assets::asset_table &table, std::string_view path) {
  auto found = table.serve(path, [](std::string_view missing, std::string_view next) {
    if (std::getenv("TILLWISE_DEBUG")) {
      std::fprintf(stderr, "tillwise: debug: asset %.*s not found, trying %.*s\n", static_cast<int>(missing.size()),
                   missing.data(), static_cast<int>(next.size()), next.data());
    } else {
      g_debug("asset %.*s not found, trying %.*s", static_cast<int>(missing.size()), missing.data(),
              static_cast<int>(next.size()), next.data());
    }
  });
  if (!found) return {404, "text/plain", "not found"};
  return {200, std::move(found->mime), std::move(found->body)};
}

// The credential store's answers: the secret's text or null, null, and
// whether a secret was removed. Values travel only inside the answer.
void add_secret_services(tillwise::bridge::host_services &services) {
  using namespace tillwise;
  auto failed = [](const platform::secret_outcome &o) { return sql::reply{false, {}, o.error}; };
  services.secret_get = [failed](std::string name, sql::reply_fn done) {
    platform::secret_lookup(name, [failed, done = std::move(done)](platform::secret_outcome o) {
      if (!o.ok) return done(failed(o));
      done({true,
            o.value ? nlohmann::json(*o.value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "null",
            {}});
    });
  };
  services.secret_set = [failed](std::string name, std::string value, sql::reply_fn done) {
    platform::secret_save(name, value, [failed, done = std::move(done)](platform::secret_outcome o) {
      done(o.ok ? sql::reply{true, "null", {}} : failed(o));
    });
  };
  services.secret_delete = [failed](std::string name, sql::reply_fn done) {
    platform::secret_remove(name, [failed, done = std::move(done)](platform::secret_outcome o) {
      done(o.ok ? sql::reply{true, o.removed ? "true" : "false", {}} : failed(o));
    });
  };
}

int run() {
  using namespace tillwise;
  std::string error;
  if (!platform::app_window::init_platform(error)) fatal(error);

  const auto table = assets::asset_table::embedded();
  if (!table.find("/index.html")) fatal("the embedded interface has no index.html");

  const fs::path data_root = fs::path(g_get_user_data_dir()) / k_identifier;
  const fs::path cache_root = fs::path(g_get_user_cache_dir()) / k_identifier;
  sql::plugin sql(sql::default_config_dir(k_identifier));
  std::unique_ptr<platform::app_window> window;

  platform::window_options options;
  options.label = k_window_label;
  options.title = k_window_title;
  options.width = k_window_width;
  options.height = k_window_height;
  options.app_name = k_product_name;
  options.app_version = k_version;
  options.scheme = k_scheme;
  options.start_url = k_start_url;
  options.data_dir = data_root;
  options.cache_dir = cache_root;
  options.channel = bridge::k_channel;
  options.start_scripts = {bridge::ipc_script(), bridge::link_opener_script()};
  // WebDriver drives the till like a cashier could, so a release build only
  // allows it when asked for by the environment (the functional tests and
  // the benchmark); a till started normally cannot be taken over by another
  // local process through the automation socket.
  options.allow_automation = env_is_set("TILLWISE_AUTOMATION");
  if (options.allow_automation && env_is_set("TILLWISE_FIRST_FRAME_PROBE")) {
    options.start_scripts.push_back(bridge::first_frame_probe_script());
  }
  if (const char *dir = std::getenv("TILLWISE_PRINT_TO_PDF"); dir && *dir) options.print_to_pdf_dir = dir;
  if (auto icon = assets::host_resources().serve(assets::k_window_icon); icon && icon->path == assets::k_window_icon) {
    options.icon_png = std::move(icon->body);
  }

  bridge::host_services services;
  services.open_url = [](std::string url, sql::reply_fn done) {
    platform::open_with_system(url, [done = std::move(done)](std::string failure) {
      done(failure.empty() ? sql::reply{true, "null", {}} : sql::reply{false, {}, std::move(failure)});
    });
  };
  services.print_html = [&window](std::string html, sql::reply_fn done) {
    window->print_html(std::move(html), [done = std::move(done)](platform::print_outcome outcome) {
      done(outcome.ok ? sql::reply{true, outcome.printed ? "true" : "false", {}}
                      : sql::reply{false, {}, "printing failed: " + outcome.error});
    });
  };
  add_secret_services(services);

  backup::command_env backup_env;
  backup_env.config_dir = sql::default_config_dir(k_identifier);
  backup_env.sql = &sql;
  // From the backup worker: the reload runs on the main loop, after the
  // restore's answer (queued before it) has reached the page.
  backup_env.reload_page = [&window] {
    g_timeout_add(
        250,
        [](gpointer data) -> gboolean {
          auto *w = static_cast<std::unique_ptr<platform::app_window> *>(data);
          if (*w) (*w)->reload();
          return G_SOURCE_REMOVE;
        },
        &window);
  };
  backup_env.choose_path = [&window](bool folder, std::string title, std::optional<std::string> start,
                                     std::function<void(std::optional<std::string>)> done) {
    window->choose_path(folder, title, start, std::move(done));
  };
  backup::backup_service backups(std::move(backup_env));
  backups.add_commands(services);
  pin::pin_service pins;
  pins.add_commands(services);
  const bridge::dispatcher dispatcher(std::string(k_origin), &sql, std::move(services));

  try {
    window = std::make_unique<platform::app_window>(
        std::move(options), [&table](std::string_view path) { return serve_asset(table, path); },
        [&dispatcher](std::string_view text, std::string_view page_uri, platform::answer_fn answer) {
          dispatcher.handle(text, page_uri, answer);
        });
  } catch (const std::exception &e) {
    fatal(e.what());
  }
  return window->run();
}

} // namespace

int main() {
  try {
    return run();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tillwise: fatal: the application failed while running: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "tillwise: fatal: the application failed while running\n");
  }
  return 1;
}
