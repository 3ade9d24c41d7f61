/*
 * The page's side of the channel to Tunewright's native code.
 *
 * Native code injects this script at document start and then answers requests
 * by evaluating three global functions:
 *   window.__tunewrightResolve(id, value)   settles a request with a value
 *   window.__tunewrightReject(id, message)  settles a request with a message
 *   window.__tunewrightEmit(name, payload)  pushes an event
 *
 * The page uses window.tunewright:
 *   tunewright.call(method, args, {timeoutMs}) -> Promise of the reply value;
 *     rejects with an Error whose message is the native message.
 *   tunewright.on(name, handler) -> function that removes the handler.
 *
 * Replies may come in any order; replies for ids nobody waits for are dropped.
 * Events that arrive before anybody listens for them are kept (a few) and
 * handed to the first handler for their name.
 */
(function () {
  'use strict';

  if (window.tunewright && window.tunewright.isBridge === true) return;

  var EARLY_EVENT_LIMIT = 64;
  var pending = new Map();
  var listeners = new Map();
  var earlyEvents = [];
  var lastId = 0;

  function nativeHandler() {
    var webkit = window.webkit;
    return webkit && webkit.messageHandlers && webkit.messageHandlers.tunewright;
  }

  function messageText(message) {
    if (typeof message === 'string') return message;
    if (message === null || message === undefined) return 'Unknown error';
    return String(message);
  }

  function bridgeError(message) {
    var error = new Error(messageText(message));
    error.name = 'TunewrightError';
    return error;
  }

  function settle(id, action) {
    var key = String(id);
    var entry = pending.get(key);
    if (!entry) return;
    pending.delete(key);
    if (entry.timer) clearTimeout(entry.timer);
    action(entry);
  }

  function nextId() {
    do {
      lastId += 1;
    } while (pending.has(String(lastId)));
    return String(lastId);
  }

  function call(method, args, options) {
    return new Promise(function (resolve, reject) {
      var handler = nativeHandler();
      if (!handler || typeof handler.postMessage !== 'function') {
        reject(bridgeError('Tunewright is not connected to its window.'));
        return;
      }
      var id = nextId();
      var entry = { resolve: resolve, reject: reject, method: String(method), timer: 0 };
      pending.set(id, entry);
      var timeoutMs = options && options.timeoutMs;
      if (typeof timeoutMs === 'number' && timeoutMs > 0) {
        entry.timer = setTimeout(function () {
          settle(id, function (e) { e.reject(bridgeError('Tunewright did not answer in time.')); });
        }, timeoutMs);
      }
      try {
        handler.postMessage({ id: id, method: String(method), args: Array.isArray(args) ? args : [] });
      } catch (err) {
        settle(id, function (e) { e.reject(bridgeError(err && err.message ? err.message : err)); });
      }
    });
  }

  function deliver(name, payload, handlers) {
    handlers.forEach(function (handler) {
      try {
        handler(payload);
      } catch (err) {
        if (window.console) console.error('Tunewright event handler failed', name, err);
      }
    });
  }

  function on(name, handler) {
    var key = String(name);
    if (!listeners.has(key)) listeners.set(key, new Set());
    var set = listeners.get(key);
    set.add(handler);
    var waiting = earlyEvents.filter(function (event) { return event[0] === key; });
    if (waiting.length > 0) {
      earlyEvents = earlyEvents.filter(function (event) { return event[0] !== key; });
      waiting.forEach(function (event) { deliver(key, event[1], [handler]); });
    }
    return function off() { set.delete(handler); };
  }

  function emit(name, payload) {
    var key = String(name);
    var set = listeners.get(key);
    if (!set || set.size === 0) {
      if (earlyEvents.length >= EARLY_EVENT_LIMIT) earlyEvents.shift();
      earlyEvents.push([key, payload]);
      return;
    }
    deliver(key, payload, Array.from(set));
  }

  function fixed(name, value) {
    Object.defineProperty(window, name, { value: value, writable: false, configurable: false, enumerable: false });
  }

  fixed('__tunewrightResolve', function (id, value) {
    settle(id, function (entry) { entry.resolve(value === undefined ? null : value); });
  });
  fixed('__tunewrightReject', function (id, message) {
    settle(id, function (entry) { entry.reject(bridgeError(message)); });
  });
  fixed('__tunewrightEmit', function (name, payload) {
    emit(name, payload === undefined ? null : payload);
  });
  fixed('tunewright', Object.freeze({
    isBridge: true,
    call: call,
    on: on,
    pendingCount: function () { return pending.size; },
    isConnected: function () { return !!nativeHandler(); }
  }));
})();
