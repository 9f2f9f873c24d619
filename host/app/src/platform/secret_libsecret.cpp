// Linux backend of the credential store: libsecret's Secret Service client
// (gnome-keyring, KWallet's Secret Service, KeePassXC).
//
// Items carry the schema "com.norvalinks.tillwise.Secret" with the
// attributes `application` (the app identifier) and `name`. Every step is an
// asynchronous D-Bus call on the main loop, bounded by a time-out, and no
// step asks the service to unlock anything: a prompt under a till's window
// (or a headless test) would wait forever, so a locked keyring is reported
// as unavailable instead. Secret values never reach a log line.
#include "platform/secret_store.hpp"

#include "app_identity.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace tillwise::platform {

namespace {

constexpr guint k_timeout_seconds = 15;

const SecretSchema *till_schema() {
  static SecretSchema *schema =
      secret_schema_new("com.norvalinks.tillwise.Secret", SECRET_SCHEMA_NONE, "application",
                        SECRET_SCHEMA_ATTRIBUTE_STRING, "name", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

enum class operation { lookup, save, remove };

// One call in flight: owns its cancellable, its time-out and the service.
struct call {
  operation what;
  std::string name;
  std::string value; // save only; wiped when the call ends
  secret_done_fn done;
  GCancellable *cancellable = g_cancellable_new();
  guint timer = 0;
  bool timed_out = false;
  SecretService *service = nullptr;

  call(operation w, std::string_view n, std::string_view v, secret_done_fn d)
      : what(w), name(n), value(v), done(std::move(d)) {}
  ~call() {
    if (timer != 0) g_source_remove(timer);
    g_object_unref(cancellable);
    if (service) g_object_unref(service);
    volatile char *p = value.data();
    for (std::size_t i = 0; i < value.size(); ++i) p[i] = 0;
  }
  call(const call &) = delete;
  call &operator=(const call &) = delete;

  GHashTable *attributes() const {
    GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("application"), g_strndup(k_identifier.data(), k_identifier.size()));
    g_hash_table_insert(table, g_strdup("name"), g_strdup(name.c_str()));
    return table;
  }
};

// Ends the call: answers and frees it.
void finish(call *c, secret_outcome outcome) {
  std::unique_ptr<call> owned(c);
  auto done = std::move(owned->done);
  owned.reset();
  done(std::move(outcome));
}

void finish_unavailable(call *c, const std::string &why) {
  secret_outcome outcome;
  outcome.error = std::string(k_secret_unavailable) + why;
  finish(c, std::move(outcome));
}

// Turns a failed step into the call's answer. Every failure to reach or use
// the service counts as unavailable: the page then keeps the secret in
// memory, which is the only safe fall-back.
void finish_error(call *c, GError *error) {
  std::string why;
  if (c->timed_out) {
    why = "no answer within " + std::to_string(k_timeout_seconds) + " s";
  } else {
    why = error && error->message ? error->message : "unknown error";
  }
  g_clear_error(&error);
  finish_unavailable(c, why);
}

gboolean on_timeout(gpointer data) {
  auto *c = static_cast<call *>(data);
  c->timer = 0;
  c->timed_out = true;
  g_cancellable_cancel(c->cancellable);
  return G_SOURCE_REMOVE;
}

bool any_locked(GList *items) {
  for (GList *l = items; l; l = l->next) {
    if (secret_item_get_locked(SECRET_ITEM(l->data))) return true;
  }
  return false;
}

void on_looked_up(GObject *, GAsyncResult *result, gpointer data) {
  auto *c = static_cast<call *>(data);
  GError *error = nullptr;
  GList *items = secret_service_search_finish(c->service, result, &error);
  if (error) return finish_error(c, error);
  secret_outcome outcome;
  if (items) {
    auto *item = SECRET_ITEM(items->data);
    SecretValue *secret = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
    if (!secret) {
      g_list_free_full(items, g_object_unref);
      return finish_unavailable(c, "the keyring is locked");
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(secret, &length);
    outcome.value = std::string(bytes, length);
    secret_value_unref(secret);
  }
  g_list_free_full(items, g_object_unref);
  outcome.ok = true;
  finish(c, std::move(outcome));
}

void on_stored(GObject *, GAsyncResult *result, gpointer data) {
  auto *c = static_cast<call *>(data);
  GError *error = nullptr;
  if (!secret_service_store_finish(c->service, result, &error)) return finish_error(c, error);
  finish(c, secret_outcome{true, std::nullopt, false, {}});
}

void on_default_collection(GObject *, GAsyncResult *result, gpointer data) {
  auto *c = static_cast<call *>(data);
  GError *error = nullptr;
  SecretCollection *collection = secret_collection_for_alias_finish(result, &error);
  if (error) return finish_error(c, error);
  if (!collection) return finish_unavailable(c, "there is no default keyring");
  const bool locked = secret_collection_get_locked(collection);
  g_object_unref(collection);
  if (locked) return finish_unavailable(c, "the keyring is locked");

  GHashTable *attributes = c->attributes();
  SecretValue *secret = secret_value_new(c->value.data(), static_cast<gssize>(c->value.size()), "text/plain");
  const std::string label = "TillWise POS: " + c->name;
  secret_service_store(c->service, till_schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                       c->cancellable, on_stored, c);
  secret_value_unref(secret);
  g_hash_table_unref(attributes);
}

void on_cleared(GObject *, GAsyncResult *result, gpointer data) {
  auto *c = static_cast<call *>(data);
  GError *error = nullptr;
  const bool removed = secret_service_clear_finish(c->service, result, &error);
  if (error) return finish_error(c, error);
  finish(c, secret_outcome{true, std::nullopt, removed, {}});
}

void on_found_for_removal(GObject *, GAsyncResult *result, gpointer data) {
  auto *c = static_cast<call *>(data);
  GError *error = nullptr;
  GList *items = secret_service_search_finish(c->service, result, &error);
  if (error) return finish_error(c, error);
  const bool none = items == nullptr;
  const bool locked = any_locked(items);
  g_list_free_full(items, g_object_unref);
  if (none) return finish(c, secret_outcome{true, std::nullopt, false, {}});
  if (locked) return finish_unavailable(c, "the keyring is locked");
  GHashTable *attributes = c->attributes();
  secret_service_clear(c->service, till_schema(), attributes, c->cancellable, on_cleared, c);
  g_hash_table_unref(attributes);
}

void on_service(GObject *, GAsyncResult *result, gpointer data) {
  auto *c = static_cast<call *>(data);
  GError *error = nullptr;
  c->service = secret_service_get_finish(result, &error);
  if (error || !c->service) return finish_error(c, error);

  GHashTable *attributes = c->attributes();
  switch (c->what) {
  case operation::lookup:
    // No SECRET_SEARCH_UNLOCK: a locked item comes back without its secret.
    secret_service_search(c->service, till_schema(), attributes, SECRET_SEARCH_LOAD_SECRETS, c->cancellable,
                          on_looked_up, c);
    break;
  case operation::save:
    secret_collection_for_alias(c->service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c->cancellable,
                                on_default_collection, c);
    break;
  case operation::remove:
    secret_service_search(c->service, till_schema(), attributes, SECRET_SEARCH_ALL, c->cancellable,
                          on_found_for_removal, c);
    break;
  }
  g_hash_table_unref(attributes);
}

void start(operation what, std::string_view name, std::string_view value, secret_done_fn done) {
  auto *c = new call(what, name, value, std::move(done));
  c->timer = g_timeout_add_seconds(k_timeout_seconds, on_timeout, c);
  secret_service_get(SECRET_SERVICE_OPEN_SESSION, c->cancellable, on_service, c);
}

} // namespace

void secret_lookup(std::string_view name, secret_done_fn done) { start(operation::lookup, name, {}, std::move(done)); }

void secret_save(std::string_view name, std::string_view value, secret_done_fn done) {
  start(operation::save, name, value, std::move(done));
}

void secret_remove(std::string_view name, secret_done_fn done) { start(operation::remove, name, {}, std::move(done)); }

} // namespace tillwise::platform
