// The page's bridge, injected at document start in the main frame: window.__QUORVANE__ with
// invoke(cmd, args) -> Promise and listen(event, handler(payload)), and the drag region.
#pragma once

namespace quorvane {

// Message to the "quorvane" handler: the JSON text {"cmd", "args"} or {"cmd", "bytes": true},
// or {"window": "drag"}; the reply is the JSON text {"ok": value} or
// {"err": text}. Events arrive through __QUORVANE__.deliver(event, payloadText).
inline constexpr const char* kBridgeScript = R"JS(
(() => {
  'use strict';
  if (window !== window.top || window.__QUORVANE__) return;
  const handler = window.webkit.messageHandlers.quorvane;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const listeners = new Map();
  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  const api = Object.freeze({
    invoke(cmd, args) {
      const message = isBytes(args) ? { cmd: String(cmd), bytes: true }
                                    : { cmd: String(cmd), args: args === undefined ? {} : args };
      return post(message).then((text) => {
        const answer = JSON.parse(text);
        if ('err' in answer) throw answer.err;
        return answer.ok;
      });
    },
    listen(event, handlerFn) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, []);
      const list = listeners.get(name);
      const entry = (payload) => handlerFn(payload);
      list.push(entry);
      return Promise.resolve(() => {
        const at = list.indexOf(entry);
        if (at >= 0) list.splice(at, 1);
      });
    },
    deliver(event, payloadText) {
      const payload = JSON.parse(payloadText);
      for (const fn of listeners.get(event) || []) {
        try { fn(payload); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, '__QUORVANE__', { value: api, writable: false, configurable: false });
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    post({ window: 'drag' });
  }, true);
})();
)JS";

}  // namespace quorvane
