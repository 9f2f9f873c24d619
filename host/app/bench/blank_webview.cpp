// Start-up yardstick for the window benchmark: the least a WebKitGTK program
// can do - one 800x600 window, one view on the default context, one line of
// inline HTML - with WebDriver automation, so the benchmark measures it the
// same way as tillwise.
#include "bridge/page_scripts.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

WebKitWebView *g_view = nullptr;

WebKitWebView *on_create_view(WebKitAutomationSession *, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext *, WebKitAutomationSession *session, gpointer) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), nullptr);
}

void on_close(WebKitWebView *, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

} // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  // The default context, as webkit_web_view_new() would use: persistent
  // storage under the program's own data folder.
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  g_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", TRUE, nullptr));
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(g_view, "close", G_CALLBACK(on_close), window);
  gtk_widget_show_all(window);
  // The same first-frame probe as tillwise gets, run at the same point.
  const std::string page = "<!doctype html><html><head><script>" + tillwise::bridge::first_frame_probe_script() +
                           "</script></head><body><p>blank</p></body></html>";
  webkit_web_view_load_html(g_view, page.c_str(), "http://localhost/");
  gtk_main();
  return 0;
}
