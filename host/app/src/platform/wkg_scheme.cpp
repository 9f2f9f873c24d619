// WebKitGTK backend: the private URI scheme from which the page and its
// files are served ("tillwise://localhost/...").
//
// The scheme is secure (the page is a secure context, so crypto.randomUUID
// and storage work) and CORS-enabled (the page's fetch/XHR may call the cloud
// API over http(s) when that server allows the origin). Answers are built
// synchronously from the host's `serve` function; the files are small.
#include "platform/wkg_impl.hpp"

namespace tillwise::platform {

namespace {

void on_scheme_request(WebKitURISchemeRequest *request, gpointer data) {
  auto *impl = static_cast<app_window::impl *>(data);
  const char *path = webkit_uri_scheme_request_get_path(request);
  scheme_response answer = impl->serve(path ? path : "/");

  auto *bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.mime.c_str());

  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The interface files are part of the program: a new build brings new
  // hashed names, and the entry document must never be stale.
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_set_content_type(headers, answer.mime.c_str(), nullptr);
  soup_message_headers_set_content_length(headers, static_cast<goffset>(answer.body.size()));
  webkit_uri_scheme_response_set_http_headers(response, headers); // takes ownership

  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

} // namespace

void wkg_register_scheme(app_window::impl &impl) {
  const char *scheme = impl.options.scheme.c_str();
  webkit_web_context_register_uri_scheme(impl.context, scheme, on_scheme_request, &impl, nullptr);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(impl.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

} // namespace tillwise::platform
