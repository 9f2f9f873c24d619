// WebKitGTK backend: the private state of app_window and the hooks that the
// backend files (wkg_window, wkg_scheme, wkg_bridge, wkg_print) share.
// Only backend files include this header.
#pragma once

#include "platform/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tillwise::platform {

struct app_window::impl {
  window_options options;
  scheme_fn serve;
  message_fn on_message;

  WebKitWebsiteDataManager *data_manager = nullptr; // owned
  WebKitWebContext *context = nullptr;              // owned
  WebKitUserContentManager *content = nullptr;      // owned
  WebKitWebView *view = nullptr;                    // owned by `window`
  GtkWidget *window = nullptr;

  int exit_code = 0;
};

// wkg_scheme.cpp: registers `impl.options.scheme` on the context and marks it
// secure and CORS-enabled. Called once, before the first view exists.
void wkg_register_scheme(app_window::impl &impl);

// wkg_bridge.cpp: injects the start scripts and opens the reply channel.
void wkg_install_bridge(app_window::impl &impl);

// wkg_print.cpp: handles window.print() of the view (the dialog, or a PDF
// when a PDF folder is set).
void wkg_install_page_printing(app_window::impl &impl);

// wkg_idle.cpp: the view's drawing policy (accelerated compositing or not),
// set on the view's settings before the view exists.
void wkg_choose_acceleration(WebKitSettings *settings);

// A debug line, written when TILLWISE_DEBUG is set (or through g_debug).
void wkg_debug(const char *format, ...) G_GNUC_PRINTF(1, 2);

} // namespace tillwise::platform
