// WebKitGTK backend: the page's message channel with replies.
//
// The page calls window.webkit.messageHandlers.<channel>.postMessage(text)
// and gets a promise; the host keeps the WebKitScriptMessageReply until the
// answer is ready (SQL answers come from worker threads) and returns it on
// the main thread as a JavaScript string.
#include "platform/wkg_impl.hpp"

#include <memory>

namespace tillwise::platform {

namespace {

// One answer waiting for the main thread.
struct pending_answer {
  WebKitScriptMessageReply *reply; // one reference
  JSCContext *context;             // one reference
  std::string text;
};

gboolean deliver_answer(gpointer data) {
  std::unique_ptr<pending_answer> answer(static_cast<pending_answer *>(data));
  // JSON text never holds a raw NUL, so the C string carries all of it.
  JSCValue *value = jsc_value_new_string(answer->context, answer->text.c_str());
  webkit_script_message_reply_return_value(answer->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(answer->reply);
  g_object_unref(answer->context);
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply, gpointer data) {
  auto *impl = static_cast<app_window::impl *>(data);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "bridge messages must be JSON text");
    return TRUE;
  }
  gchar *text = jsc_value_to_string(value);
  const gchar *page_uri = impl->view ? webkit_web_view_get_uri(impl->view) : nullptr;

  webkit_script_message_reply_ref(reply);
  JSCContext *context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // Called exactly once, from any thread: the reply object may only be
  // used on the main thread, so the answer travels there. An answer from a
  // worker (every SQL answer) is dispatched at high priority, ahead of the
  // loop's default-priority work, so it does not wait a whole main-loop
  // iteration behind the view's own sources; an answer given on the main
  // thread goes out at once.
  answer_fn answer = [reply, context](std::string answer_text) {
    auto *pending = new pending_answer{reply, context, std::move(answer_text)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_HIGH, deliver_answer, pending, nullptr);
  };
  impl->on_message(text, page_uri ? page_uri : "", std::move(answer));
  g_free(text);
  return TRUE;
}

} // namespace

void wkg_install_bridge(app_window::impl &impl) {
  for (const std::string &source : impl.options.start_scripts) {
    WebKitUserScript *script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(impl.content, script);
    webkit_user_script_unref(script);
  }
  const std::string signal = "script-message-with-reply-received::" + impl.options.channel;
  g_signal_connect(impl.content, signal.c_str(), G_CALLBACK(on_message), &impl);
  webkit_user_content_manager_register_script_message_handler_with_reply(impl.content, impl.options.channel.c_str(),
                                                                         nullptr);
}

} // namespace tillwise::platform
