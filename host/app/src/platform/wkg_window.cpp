// WebKitGTK backend: the window, its web view, web storage, automation and
// the view's policy for new windows.
//
// One window holds one view. Web storage lives in its own data manager under
// the application's data folder, so the page's localStorage survives
// restarts. Requests to open a new window never open one of ours: external
// addresses go to the system's handler, anything else is dropped.
#include "platform/wkg_impl.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tillwise::platform {

namespace {

bool is_external(const char *uri) {
  if (!uri) return false;
  return g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:") || g_str_has_prefix(uri, "mailto:") ||
         g_str_has_prefix(uri, "tel:");
}

// Sends an address meant for a new window to the system's handler.
void open_outside(const char *uri) {
  if (!is_external(uri)) {
    wkg_debug("new window for %s dropped", uri ? uri : "(none)");
    return;
  }
  open_with_system(uri, [address = std::string(uri)](const std::string &error) {
    if (!error.empty()) g_warning("could not open %s: %s", address.c_str(), error.c_str());
  });
}

const char *navigation_uri(WebKitNavigationAction *action) {
  WebKitURIRequest *request = action ? webkit_navigation_action_get_request(action) : nullptr;
  return request ? webkit_uri_request_get_uri(request) : nullptr;
}

gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto *navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  const char *uri = navigation_uri(webkit_navigation_policy_decision_get_navigation_action(navigation));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    open_outside(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A file dropped on the window would otherwise replace the till's page
  // with the file; local files are never the till's to show.
  if (uri && g_str_has_prefix(uri, "file:")) {
    wkg_debug("navigation to %s refused", uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// window.open(): the view asks for a new view; we answer none.
GtkWidget *on_create(WebKitWebView *, WebKitNavigationAction *action, gpointer) {
  open_outside(navigation_uri(action));
  return nullptr;
}

// Page zoom stays at 100 %, whatever shortcut or gesture asked otherwise.
void on_zoom_changed(GObject *view, GParamSpec *, gpointer) {
  if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) {
    webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
  }
}

void on_view_close(WebKitWebView *, gpointer data) {
  auto *impl = static_cast<app_window::impl *>(data);
  if (impl->window) gtk_widget_destroy(impl->window);
}

void on_window_destroy(GtkWidget *, gpointer data) {
  auto *impl = static_cast<app_window::impl *>(data);
  impl->window = nullptr;
  impl->view = nullptr;
  gtk_main_quit();
}

void on_web_process_terminated(WebKitWebView *, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto *impl = static_cast<app_window::impl *>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  std::fprintf(stderr, "tillwise: fatal: the application failed while running: the web content process %s\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "crashed");
  impl->exit_code = 1;
  if (impl->window) gtk_widget_destroy(impl->window);
}

gboolean on_load_failed(WebKitWebView *, WebKitLoadEvent, gchar *uri, GError *error, gpointer) {
  g_warning("could not load %s: %s", uri, error ? error->message : "unknown error");
  return FALSE;
}

// The debug output names each page that finished loading (the installed
// package's start check looks for the entry page here).
void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) wkg_debug("page loaded: %s", webkit_web_view_get_uri(view));
}

// A WebDriver session asks for a view: the program has exactly one.
WebKitWebView *on_automation_create_view(WebKitAutomationSession *, gpointer data) {
  return static_cast<app_window::impl *>(data)->view;
}

void on_automation_started(WebKitWebContext *, WebKitAutomationSession *session, gpointer data) {
  auto *impl = static_cast<app_window::impl *>(data);
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->options.app_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(impl->options.app_version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}

// Sets the window's icon from PNG bytes; a broken image leaves the default.
// Keep the image small: GTK scales it to every icon size when the window is
// realized, and a full-size logo costs a third of a second at start-up.
void set_icon(GtkWindow *window, const std::string &png) {
  if (png.empty()) return;
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(png.data()), png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr); // always, even after a failed write
  if (GdkPixbuf *icon = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
    gtk_window_set_icon(window, icon);
  } else {
    wkg_debug("the window icon did not load");
  }
  g_object_unref(loader);
}

} // namespace

void wkg_debug(const char *format, ...) {
  va_list args;
  va_start(args, format);
  gchar *text = g_strdup_vprintf(format, args);
  va_end(args);
  if (std::getenv("TILLWISE_DEBUG")) {
    std::fprintf(stderr, "tillwise: debug: %s\n", text);
  } else {
    g_debug("%s", text);
  }
  g_free(text);
}

bool app_window::init_platform(std::string &error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)";
    return false;
  }
  return true;
}

app_window::app_window(window_options options, scheme_fn serve, message_fn on_message)
    : m_impl(std::make_unique<impl>()) {
  impl &self = *m_impl;
  self.options = std::move(options);
  self.serve = std::move(serve);
  self.on_message = std::move(on_message);

  self.data_manager = webkit_website_data_manager_new("base-data-directory", self.options.data_dir.c_str(),
                                                      "base-cache-directory", self.options.cache_dir.c_str(), nullptr);
  self.context = webkit_web_context_new_with_website_data_manager(self.data_manager);
  if (!self.context) throw std::runtime_error("cannot create the web context");
  webkit_web_context_set_cache_model(self.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (self.options.allow_automation) {
    webkit_web_context_set_automation_allowed(self.context, TRUE);
    g_signal_connect(self.context, "automation-started", G_CALLBACK(on_automation_started), &self);
  }
  wkg_register_scheme(self);

  self.content = webkit_user_content_manager_new();
  wkg_install_bridge(self);

  WebKitSettings *settings = webkit_settings_new();
  // Sharing a receipt opens WhatsApp after several awaits, past the click's
  // user gesture; such requests reach on_create and leave for the browser.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, std::getenv("TILLWISE_DEBUG") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  wkg_choose_acceleration(settings);

  self.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self.context, "user-content-manager",
                                           self.content, "settings", settings, "is-controlled-by-automation",
                                           self.options.allow_automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (!self.view) throw std::runtime_error("cannot create the web view");

  g_signal_connect(self.view, "decide-policy", G_CALLBACK(on_decide_policy), &self);
  g_signal_connect(self.view, "create", G_CALLBACK(on_create), &self);
  g_signal_connect(self.view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), &self);
  g_signal_connect(self.view, "close", G_CALLBACK(on_view_close), &self);
  g_signal_connect(self.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &self);
  g_signal_connect(self.view, "load-failed", G_CALLBACK(on_load_failed), &self);
  g_signal_connect(self.view, "load-changed", G_CALLBACK(on_load_changed), &self);
  wkg_install_page_printing(self);

  self.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The title is fixed: the page's own <title> never reaches the frame.
  gtk_window_set_title(GTK_WINDOW(self.window), self.options.title.c_str());
  gtk_window_set_role(GTK_WINDOW(self.window), self.options.label.c_str());
  gtk_window_set_default_size(GTK_WINDOW(self.window), self.options.width, self.options.height);
  gtk_window_set_resizable(GTK_WINDOW(self.window), TRUE);
  set_icon(GTK_WINDOW(self.window), self.options.icon_png);
  gtk_container_add(GTK_CONTAINER(self.window), GTK_WIDGET(self.view));
  g_signal_connect(self.window, "destroy", G_CALLBACK(on_window_destroy), &self);
}

app_window::~app_window() {
  if (m_impl->window) {
    g_signal_handlers_disconnect_by_data(m_impl->window, m_impl.get());
    gtk_widget_destroy(m_impl->window);
  }
  if (m_impl->content) g_object_unref(m_impl->content);
  if (m_impl->context) g_object_unref(m_impl->context);
  if (m_impl->data_manager) g_object_unref(m_impl->data_manager);
}

int app_window::run() {
  impl &self = *m_impl;
  gtk_widget_show_all(self.window);
  gtk_widget_grab_focus(GTK_WIDGET(self.view));
  webkit_web_view_load_uri(self.view, self.options.start_url.c_str());
  gtk_main();
  return self.exit_code;
}

} // namespace tillwise::platform
