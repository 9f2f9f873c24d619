// Texts of the injected page scripts. They run before any page script, so
// they capture what they rely on (postMessage, JSON) before the page could
// replace it.
#include "bridge/page_scripts.hpp"

#include "bridge/dispatcher.hpp"

namespace tillwise::bridge {

// The channel name is spliced into a quoted JavaScript literal, so it must hold no quote or
// backslash. A second run returns early and keeps the first bridge. Without the channel, invoke is
// still defined but rejects each call. Undefined args travel as {}, while null stays null.
std::string ipc_script() {
  return R"JS((function () {
  'use strict';
  if (window.__TILLWISE_IPC__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[')JS" +
         std::string(k_channel) + R"JS('];
  var post = channel && channel.postMessage.bind(channel);
  var stringify = JSON.stringify, parse = JSON.parse;
  var nextId = 1;
  function invoke(command, args) {
    if (!post) return Promise.reject('host bridge not available');
    var id = nextId++;
    var text;
    try {
      text = stringify({ id: id, cmd: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject('invalid arguments for ' + command + ': ' + (e && e.message ? e.message : e));
    }
    return post(text).then(function (answer) {
      var a = parse(answer);
      if (a.ok) return a.result;
      throw a.error;
    }, function (e) {
      throw (e && e.message !== undefined) ? String(e.message) : String(e);
    });
  }
  Object.defineProperty(window, '__TILLWISE_IPC__', {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
})();)JS";
}

// Walks up from the clicked node, so a click on an image inside a link finds its anchor. Listening
// on window in the bubbling phase lets page handlers run first, and a click they cancelled is left
// alone. The default is prevented before the bridge is looked up, so without a bridge an external
// link does nothing.
std::string link_opener_script() {
  return R"JS((function () {
  'use strict';
  var external = { 'http:': 1, 'https:': 1, 'mailto:': 1, 'tel:': 1 };
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    var node = e.target;
    while (node && !(node instanceof HTMLAnchorElement)) node = node.parentElement;
    if (!node || !node.href) return;
    if (!(node.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(node.href, document.baseURI); } catch (err) { return; }
    if (!external[url.protocol]) return;
    e.preventDefault();
    var ipc = window.__TILLWISE_IPC__;
    if (!ipc) return;
    ipc.invoke(')JS" +
         std::string(k_cmd_open_url) + R"JS(', { url: url.href }).catch(function (err) {
      console.error('[opener] could not open ' + url.href + ':', err);
    });
  });
})();)JS";
}

// Checks once per animation frame and stops after recording. An empty #root counts as no content
// even when body has other children. A time origin of 1000000 plus 250 ms elapsed stores 1000250.
std::string first_frame_probe_script() {
  return R"JS((function () {
  function hasContent() {
    var root = document.getElementById('root');
    if (root) return root.childElementCount > 0;
    return !!(document.body && document.body.childElementCount > 0);
  }
  function tick() {
    if (hasContent()) { window.__TILLWISE_FIRST_FRAME__ = performance.timeOrigin + performance.now(); return; }
    requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
})();)JS";
}

} // namespace tillwise::bridge
