// WebKitGTK backend: what the window costs while nobody uses it.
//
// A till stands open all day, mostly untouched, on machines without a GPU.
// Two things decide what an untouched window costs there:
//
// - How the view draws. With accelerated compositing the web process keeps
//   layers and composites every frame through GL (Mesa's software renderer
//   on such a till); without it, it paints only what changed, straight into
//   the window. The policy is chosen here (the figures are in the README);
//   TILLWISE_HW_ACCELERATION=always|never|on-demand overrides it for
//   measuring.
//
// - The text caret of a focused field. WebKit animates it for as long as the
//   field has the focus: a rendering update per blink, and with
//   `gtk-cursor-blink` off (set before start or at run time) its animator
//   asks for a rendering update every frame instead, about 5 % of a core in
//   the idle benchmark either way. Nothing the window sets makes a focused
//   caret free, so the page rests it (ui/shell/frame/useCaretRest.ts: the
//   field gives the focus up after a minute without input and takes it back
//   at the next input); the desktop's blink setting is left as it is.
#include "platform/wkg_impl.hpp"

#include <cstdlib>
#include <cstring>

namespace tillwise::platform {

namespace {

// The policy without an override: the figures of bench `idle.bench.mjs` and `pos.bench.mjs`.
constexpr WebKitHardwareAccelerationPolicy default_acceleration = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;

const char *policy_name(WebKitHardwareAccelerationPolicy policy) {
  switch (policy) {
  case WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER:
    return "never";
  case WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND:
    return "on-demand";
  default:
    return "always";
  }
}

} // namespace

void wkg_choose_acceleration(WebKitSettings *settings) {
  WebKitHardwareAccelerationPolicy policy = default_acceleration;
  if (const char *asked = std::getenv("TILLWISE_HW_ACCELERATION")) {
    if (std::strcmp(asked, "never") == 0) policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    else if (std::strcmp(asked, "on-demand") == 0) policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    else if (std::strcmp(asked, "always") == 0) policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  }
  const WebKitHardwareAccelerationPolicy before = webkit_settings_get_hardware_acceleration_policy(settings);
  webkit_settings_set_hardware_acceleration_policy(settings, policy);
  wkg_debug("hardware acceleration: WebKit's default %s, asked %s, in use %s", policy_name(before), policy_name(policy),
            policy_name(webkit_settings_get_hardware_acceleration_policy(settings)));
}

} // namespace tillwise::platform
