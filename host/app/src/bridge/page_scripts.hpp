// The scripts the host injects into the app's page at document start (top
// frame only): the bridge (`window.__TILLWISE_IPC__`) and the link opener's
// click handler, which uses the bridge.
#pragma once

#include <string>
#include <string_view>

namespace tillwise::bridge {

// Name of the script-message channel: window.webkit.messageHandlers[<name>].
inline constexpr std::string_view k_channel = "tillwise";

// Defines window.__TILLWISE_IPC__.invoke(command, args) -> Promise. The
// promise resolves with the host's result and rejects with the host's error
// as a plain string.
[[nodiscard]] std::string ipc_script();

// Sends a primary-button click on an external link (target "_blank", or Ctrl
// or Shift held; http:, https:, mailto:, tel:) to the system's handler
// instead of the web view.
[[nodiscard]] std::string link_opener_script();

// Start-up benchmark only: stores in window.__TILLWISE_FIRST_FRAME__ the wall
// time (ms since the epoch) of the first animation frame in which the page
// has content (#root filled, or any element in a page without #root).
[[nodiscard]] std::string first_frame_probe_script();

} // namespace tillwise::bridge
