// The page's side of the command bridge: window.corvanta.invoke / listen, and the receive function the
// native side hands every reply and event to. Injected at document start into the top frame.
(function () {
  'use strict';
  if (window !== window.top) return;
  // Injected twice (a second document-start run): the first copy stays in charge.
  if (Object.prototype.hasOwnProperty.call(window, '__corvanta_receive')) return;

  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const pending = new Map(); // call id -> {resolve, reject}
  const listeners = new Map(); // event name -> [{id, handler}], in registration order
  let nextCallId = 1;
  let nextHandlerId = 1;

  // The backend installs the transport before this script runs; without one there is no desktop.
  function transport() {
    const post = window.__corvanta_post;
    return typeof post === 'function' ? post : null;
  }

  function isBinary(value) {
    return ArrayBuffer.isView(value) || Object.prototype.toString.call(value) === '[object ArrayBuffer]';
  }

  function base64(value) {
    const bytes = ArrayBuffer.isView(value)
      ? new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
      : new Uint8Array(value);
    let text = '';
    // Chunked so a large payload does not overflow the argument limit of fromCharCode.
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return window.btoa(text);
  }

  function errorText(error) {
    return error && typeof error.message === 'string' ? error.message : String(error);
  }

  function invoke(cmd, args) {
    if (args === undefined) args = {};
    return new Promise(function (resolve, reject) {
      if (typeof cmd !== 'string') {
        reject('command name must be a string');
        return;
      }
      const post = transport();
      if (!post) {
        reject('the desktop bridge is not available');
        return;
      }
      const id = nextCallId++;
      let text;
      try {
        text = isBinary(args) ? stringify({ id: id, cmd: cmd, bytes: base64(args) })
                              : stringify({ id: id, cmd: cmd, args: args });
      } catch (error) {
        reject(errorText(error));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(text);
      } catch (error) {
        pending.delete(id);
        reject(errorText(error));
      }
    });
  }

  function removeHandler(event, id) {
    const list = listeners.get(event);
    if (!list) return;
    const index = list.findIndex(function (entry) { return entry.id === id; });
    if (index >= 0) list.splice(index, 1);
    if (list.length === 0) listeners.delete(event);
  }

  function listen(event, handler) {
    if (typeof event !== 'string') return Promise.reject('event name must be a string');
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    const id = nextHandlerId++;
    // Registered locally first: the native side may send the event as soon as it has the listener.
    if (!listeners.has(event)) listeners.set(event, []);
    listeners.get(event).push({ id: id, handler: handler });
    return invoke('plugin:event|listen', { event: event, handler: id }).then(
      function (answer) {
        const eventId = typeof answer === 'number' ? answer : id;
        let done = false;
        return function unlisten() {
          if (done) return Promise.resolve(null);
          done = true;
          removeHandler(event, id);
          return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
        };
      },
      function (error) {
        removeHandler(event, id);
        throw error;
      });
  }

  function report(error) {
    // A failing handler must not keep the others from running; the page still sees the error.
    window.setTimeout(function () { throw error; }, 0);
  }

  function receive(text) {
    let message;
    try {
      message = parse(text);
    } catch (error) {
      return;
    }
    if (!message || typeof message !== 'object') return;
    if (message.kind === 'reply') {
      const call = pending.get(message.id);
      if (!call) return; // unknown or already answered
      pending.delete(message.id);
      if (message.ok === true) call.resolve(message.value);
      else call.reject(message.value);
    } else if (message.kind === 'event' && typeof message.event === 'string') {
      const list = listeners.get(message.event);
      if (!list) return;
      const data = { event: message.event, payload: message.payload };
      for (const entry of list.slice()) {
        try {
          entry.handler(data);
        } catch (error) {
          report(error);
        }
      }
    }
  }

  const api = Object.freeze({ invoke: invoke, listen: listen });
  Object.defineProperty(window, 'corvanta', { value: api, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, '__corvanta_receive',
                        { value: receive, writable: false, configurable: false, enumerable: false });
})();
