// WebKitGTK backend: printing.
//
// window.print() from the page prints through WebKit's own print dialog.
// print_html() loads a standalone document (a 58 mm till receipt) into an
// off-screen view, measures it, and prints it on a custom paper size of the
// receipt's width and the content's height, so a thermal printer cuts right
// after the footer. When a PDF folder is configured both paths write
// receipt-<time>.pdf there through GTK's "Print to File" printer instead of
// showing the dialog (tests and machines without a printer).
#include "platform/wkg_impl.hpp"

#include <algorithm>
#include <cmath>

namespace tillwise::platform {

namespace {

constexpr double k_receipt_width_mm = 58.0;
constexpr double k_min_receipt_height_mm = 40.0;
constexpr double k_css_px_per_mm = 96.0 / 25.4;
// WebKitGTK prints a CSS pixel as at most one point (it lays the page out
// wider and shrinks it to the paper), so content of N pixels needs at most
// N points of paper. A few millimetres of blank tail are cheaper than a
// receipt cut in two.
constexpr double k_print_px_per_mm = 72.0 / 25.4;

GtkPrintSettings *pdf_settings(const std::filesystem::path &dir) {
  GDateTime *now = g_date_time_new_now_utc();
  gchar *stamp = g_date_time_format(now, "%Y%m%d-%H%M%S-%f");
  g_date_time_unref(now);
  const std::filesystem::path file = dir / (std::string("receipt-") + stamp + ".pdf");
  g_free(stamp);
  gchar *uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);

  GtkPrintSettings *settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  wkg_debug("printing to %s", uri);
  g_free(uri);
  return settings;
}

gboolean on_page_print(WebKitWebView *, WebKitPrintOperation *operation, gpointer data) {
  auto *impl = static_cast<app_window::impl *>(data);
  wkg_debug("the page asked to print");
  if (impl->options.print_to_pdf_dir.empty()) return FALSE; // WebKit's dialog
  GtkPrintSettings *settings = pdf_settings(impl->options.print_to_pdf_dir);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  webkit_print_operation_print(operation);
  return TRUE;
}

// One receipt on its way through the off-screen view.
struct receipt_job {
  app_window::impl *owner = nullptr;
  GtkWidget *offscreen = nullptr;
  WebKitWebView *view = nullptr;
  print_done_fn done;
  GCancellable *measuring = nullptr; // the height measurement in flight
  std::string error;
  bool settled = false;
};

gboolean destroy_job(gpointer data) {
  auto *job = static_cast<receipt_job *>(data);
  g_cancellable_cancel(job->measuring);
  g_object_unref(job->measuring);
  gtk_widget_destroy(job->offscreen);
  delete job;
  return G_SOURCE_REMOVE;
}

// Reports the outcome once; the view goes away after the current signal.
void settle(receipt_job *job, print_outcome outcome) {
  if (job->settled) return;
  job->settled = true;
  // A failed load still reports "finished": nothing more may reach the job.
  g_signal_handlers_disconnect_by_data(job->view, job);
  job->done(std::move(outcome));
  g_idle_add(destroy_job, job);
}

void on_print_failed(WebKitPrintOperation *, GError *error, gpointer data) {
  static_cast<receipt_job *>(data)->error = error ? error->message : "printing failed";
}

void on_print_finished(WebKitPrintOperation *operation, gpointer data) {
  auto *job = static_cast<receipt_job *>(data);
  if (job->error.empty()) {
    settle(job, {true, true, {}});
  } else {
    settle(job, {false, false, job->error});
  }
  g_object_unref(operation);
}

GtkPageSetup *receipt_page(double height_mm) {
  GtkPaperSize *paper =
      gtk_paper_size_new_custom("tillwise-receipt-58mm", "Receipt 58 mm", k_receipt_width_mm, height_mm, GTK_UNIT_MM);
  GtkPageSetup *page = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(page, paper);
  gtk_page_setup_set_orientation(page, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(page, 0, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(page, 0, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(page, 0, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(page, 0, GTK_UNIT_MM);
  gtk_paper_size_free(paper);
  return page;
}

void print_measured(receipt_job *job, double content_px) {
  const double height_mm = std::max(k_min_receipt_height_mm, std::ceil(content_px / k_print_px_per_mm) + 2.0);
  WebKitPrintOperation *operation = webkit_print_operation_new(job->view);
  GtkPageSetup *page = receipt_page(height_mm);
  webkit_print_operation_set_page_setup(operation, page);
  g_object_unref(page);
  g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), job);
  g_signal_connect(operation, "finished", G_CALLBACK(on_print_finished), job);

  const auto &pdf_dir = job->owner->options.print_to_pdf_dir;
  if (!pdf_dir.empty()) {
    GtkPrintSettings *settings = pdf_settings(pdf_dir);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    webkit_print_operation_print(operation);
    return;
  }
  GtkWindow *parent = job->owner->window ? GTK_WINDOW(job->owner->window) : nullptr;
  if (webkit_print_operation_run_dialog(operation, parent) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    g_object_unref(operation);
    settle(job, {true, false, {}});
  }
}

void on_measured(GObject *view, GAsyncResult *result, gpointer data) {
  GError *error = nullptr;
  JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error); // the job is gone
    return;
  }
  g_clear_error(&error);
  double content_px = 0; // unmeasured: the minimum receipt length
  if (value) {
    if (jsc_value_is_number(value)) content_px = jsc_value_to_double(value);
    g_object_unref(value);
  }
  auto *job = static_cast<receipt_job *>(data);
  if (!job->settled) print_measured(job, content_px);
}

void on_receipt_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  auto *job = static_cast<receipt_job *>(data);
  if (event != WEBKIT_LOAD_FINISHED || job->settled) return;
  // The bottom of the body plus its margin: the view is kept short, so the
  // document's own scroll height would be the content, not the viewport.
  static constexpr char k_measure[] = "(function () { var b = document.body; if (!b) return 0;"
                                      " var bottom = b.getBoundingClientRect().bottom + window.scrollY + "
                                      "(parseFloat(getComputedStyle(b).marginBottom) || 0);"
                                      " return Math.ceil(Math.max(bottom, b.scrollHeight)); })()";
  webkit_web_view_evaluate_javascript(view, k_measure, -1, nullptr, nullptr, job->measuring, on_measured, job);
}

gboolean on_receipt_load_failed(WebKitWebView *, WebKitLoadEvent, gchar *, GError *error, gpointer data) {
  settle(static_cast<receipt_job *>(data), {false, false, error ? error->message : "the receipt did not load"});
  return TRUE;
}

} // namespace

void wkg_install_page_printing(app_window::impl &impl) {
  g_signal_connect(impl.view, "print", G_CALLBACK(on_page_print), &impl);
}

void app_window::print_html(std::string html, print_done_fn done) {
  auto *job = new receipt_job;
  job->owner = m_impl.get();
  job->done = std::move(done);
  job->measuring = g_cancellable_new();

  // The receipt's own scripts (an onload print, say) do not run here: the
  // host prints it once, below.
  WebKitSettings *settings = webkit_settings_new();
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  job->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_impl->context, "settings", settings, nullptr));
  g_object_unref(settings);
  job->offscreen = gtk_offscreen_window_new();
  gtk_widget_set_size_request(GTK_WIDGET(job->view),
                              static_cast<int>(std::lround(k_receipt_width_mm * k_css_px_per_mm)), 16);
  gtk_container_add(GTK_CONTAINER(job->offscreen), GTK_WIDGET(job->view));
  gtk_widget_show_all(job->offscreen);

  g_signal_connect(job->view, "load-changed", G_CALLBACK(on_receipt_load), job);
  g_signal_connect(job->view, "load-failed", G_CALLBACK(on_receipt_load_failed), job);
  webkit_web_view_load_html(job->view, html.c_str(), "about:blank");
}

} // namespace tillwise::platform
