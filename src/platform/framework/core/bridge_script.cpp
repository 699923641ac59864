/*
 * Builds the page bridge script by filling a fixed JavaScript template with this program's values.
 * The injected script does nothing in sub-frames or on another origin. It posts each call as JSON
 * carrying an id, command, payload and the token, and keeps pending promises by id for
 * window.__TESSNODE_IPC__.answer. Event batches reach deliver as base64 text of a UTF-8 JSON array
 * of [handler, event, id, payload] entries. Its last step is a message with id 0 that carries the
 * page-start command.
 */
#include "platform/framework/core/bridge_script.hpp"

#include "platform/framework/core/ipc.hpp"

namespace tessnode::framework {
namespace {

// The message channel is taken once, before the page runs; the token lives only in this closure,
// so a frame of another origin (which gets no bridge) cannot forge calls.
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  if (window.top !== window || window.location.protocol + '//' + window.location.host !== ORIGIN) return;
  if (window.__TESSNODE__) return;
  var channel = window.host;
  if (!channel || typeof channel.postMessage !== 'function') return;
  var token = TOKEN;
  var callbacks = new Map();
  var nextCallback = 1;
  var pending = new Map();
  // Each load numbers its calls from a random start, so an answer of the page before that reaches
  // this one ahead of its start message finds no call here.
  var nextCall = 1 + Math.floor(Math.random() * 0x100000000) * 1024;
  var decoder = new TextDecoder();
  function post(id, cmd, payload) {
    channel.postMessage(JSON.stringify({ id: id, cmd: cmd, payload: payload, token: token }));
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(id, String(cmd), args === undefined ? {} : args);
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }
  function transformCallback(fn) {
    var id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  }
  function dispatch(handler, message) {
    var fn = callbacks.get(handler);
    if (!fn) return;
    try { fn(message); } catch (e) { console.error(e); }
  }
  Object.defineProperty(window, '__TESSNODE_IPC__', {
    value: Object.freeze({
      answer: function (id, ok, value) {
        var p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (ok) p.resolve(value); else p.reject(value);
      },
      deliver: function (data) {
        var text = atob(data);
        var bytes = new Uint8Array(text.length);
        for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        var list = JSON.parse(decoder.decode(bytes));
        for (var j = 0; j < list.length; j++) {
          var d = list[j];
          dispatch(d[0], { event: d[1], id: d[2], payload: d[3] });
        }
      }
    })
  });
  Object.defineProperty(window, '__TESSNODE__', {
    enumerable: true,
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      dispatch: dispatch,
      os: Object.freeze(OS)
    })
  });
  // The opener's default: a link to another origin opens in the default browser, not here.
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || !e.target || !e.target.closest) return;
    var a = e.target.closest('a[href]');
    if (!a) return;
    var url;
    try { url = new URL(a.href, window.location.href); } catch (err) { return; }
    if (url.protocol + '//' + url.host === ORIGIN) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
  post(0, PAGE_START, {});
})();
)JS";

void replace(std::string& text, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so a value that itself contains the placeholder
    // is not replaced again and the loop cannot run forever.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

std::string make_bridge_script(std::string_view origin, std::string_view token, std::string_view os_json) {
    std::string s(kTemplate);
    // Origin and token go in as JSON string literals, so the script compares and posts them as
    // quoted strings with any quote or backslash escaped.
    replace(s, "ORIGIN", json_string(origin));
    replace(s, "TOKEN", json_string(token));
    // The placeholder is matched together with its closing parenthesis so that only the argument
    // of Object.freeze is hit. os_json is inserted unquoted, so its JSON is read as a JavaScript
    // literal.
    replace(s, "OS)", std::string(os_json) + ")");
    replace(s, "PAGE_START", json_string(kPageStartCommand));
    return s;
}

}  // namespace tessnode::framework
