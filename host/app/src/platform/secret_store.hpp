// The platform seam for the operating system's credential store: one named
// secret (for example the cloud sign-in token) kept outside browser storage.
//
// The Linux backend (secret_libsecret.cpp) talks to the desktop's Secret
// Service (gnome-keyring, KWallet) through libsecret; a Windows backend would
// sit beside it on the Credential Manager with this same header. Every call
// is asynchronous and never shows a prompt: a locked keyring or a missing
// service is an "unavailable" failure the page can recognise, so the till
// never waits on a dialog nobody answers. Values are never logged.
//
// All functions must be called on the main thread; `done` is called exactly
// once, on the main thread, possibly before the call returns.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tillwise::platform {

// Prefix of every failure that means "no usable credential store here"; the
// page keeps the secret for its own life only when it sees it.
inline constexpr std::string_view k_secret_unavailable = "credential store unavailable: ";

// Outcome of one call: ok, or `error` (a plain text starting with
// k_secret_unavailable when the store cannot be reached or is locked).
struct secret_outcome {
  bool ok = false;
  std::optional<std::string> value; // lookup: the secret, or empty when none is stored
  bool removed = false;             // remove: whether a secret was there
  std::string error;
};
using secret_done_fn = std::function<void(secret_outcome)>;

// Looks up the secret stored under `name` for this application.
void secret_lookup(std::string_view name, secret_done_fn done);

// Stores `value` under `name`, replacing an earlier one, in the user's
// default keyring. Fails when that keyring is missing or locked.
void secret_save(std::string_view name, std::string_view value, secret_done_fn done);

// Removes the secret stored under `name`; ok with removed == false when
// there was none.
void secret_remove(std::string_view name, secret_done_fn done);

} // namespace tillwise::platform
