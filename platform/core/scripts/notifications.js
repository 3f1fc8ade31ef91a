// The page's web Notification interface, backed by the desktop's notifications.
(function () {
  'use strict';
  if (window !== window.top) return;
  const installed = Symbol.for('corvanta.notifications');
  if (window[installed]) return;
  Object.defineProperty(window, installed, { value: true, writable: false, configurable: false });

  // As many as the desktop side keeps a click for; an older one's click does nothing.
  const KEPT = 128;
  // The icon is scaled to fit this square before its pixels go to the desktop.
  const ICON_SIDE = 128;
  const CLICK_EVENT = 'notification://click';

  let permission = 'default';
  let nextId = 1;
  const shown = new Map(); // id -> Notification, oldest first
  let listening = null;

  function call(cmd, args) {
    const api = window.corvanta;
    if (!api) return Promise.reject('the desktop bridge is not available');
    return api.invoke(cmd, args);
  }

  // "prompt" and "prompt-with-rationale" are undecided, as is anything unexpected.
  function toPermission(answer) {
    return answer === 'granted' || answer === 'denied' ? answer : 'default';
  }

  function clicked(message) {
    const id = message && message.payload ? message.payload.id : undefined;
    const notification = shown.get(id);
    if (!notification) return;
    const event = new Event('click', { cancelable: true });
    if (typeof notification.onclick === 'function') {
      try {
        notification.onclick.call(notification, event);
      } catch (error) {
        window.setTimeout(function () { throw error; }, 0);
      }
    }
    if (typeof notification.dispatchEvent === 'function') notification.dispatchEvent(event);
  }

  function listenForClicks() {
    if (listening) return;
    const api = window.corvanta;
    if (!api) return;
    listening = api.listen(CLICK_EVENT, clicked).catch(function () { listening = null; });
  }

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return window.btoa(text);
  }

  // The icon's pixels, read by the page itself: only from the page's own origin (no request to another
  // origin is made, nor followed through a redirect) or a data: address. Nothing when it cannot be read.
  function iconPixels(address) {
    if (!address) return Promise.resolve(null);
    let url;
    try {
      url = new URL(address, document.baseURI);
    } catch (error) {
      return Promise.resolve(null);
    }
    if (url.protocol !== 'data:' && url.origin !== window.location.origin) return Promise.resolve(null);
    return window.fetch(url.href, { mode: 'same-origin', redirect: 'error', credentials: 'same-origin' })
      .then(function (response) {
        if (!response.ok) throw new Error('no icon');
        return response.blob();
      })
      .then(function (blob) { return window.createImageBitmap(blob); })
      .then(function (bitmap) {
        const scale = Math.min(1, ICON_SIDE / Math.max(bitmap.width, bitmap.height));
        const width = Math.max(1, Math.round(bitmap.width * scale));
        const height = Math.max(1, Math.round(bitmap.height * scale));
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, 0, 0, width, height);
        const data = context.getImageData(0, 0, width, height).data;
        return { width: width, height: height, rgba: base64(data) };
      })
      .catch(function () { return null; });
  }

  const Base = typeof window.EventTarget === 'function' ? window.EventTarget : Object;

  class Notification extends Base {
    constructor(title, options) {
      super();
      if (arguments.length === 0) throw new TypeError("Failed to construct 'Notification': 1 argument required");
      const text = String(title);
      const given = options !== null && typeof options === 'object' ? options : {};
      const sent = {};
      for (const key of Object.keys(given)) {
        if (typeof given[key] === 'string') sent[key] = given[key];
      }
      sent.title = text;
      let icon = '';
      if (typeof sent.icon === 'string' && sent.icon !== '') {
        try {
          icon = new URL(sent.icon, document.baseURI).href;
        } catch (error) {
          icon = '';
        }
      }
      Object.defineProperty(this, 'title', { value: text, enumerable: true });
      Object.defineProperty(this, 'body', { value: typeof sent.body === 'string' ? sent.body : '', enumerable: true });
      Object.defineProperty(this, 'tag', { value: typeof sent.tag === 'string' ? sent.tag : '', enumerable: true });
      Object.defineProperty(this, 'icon', { value: icon, enumerable: true });
      Object.defineProperty(this, 'data', { value: given.data === undefined ? null : given.data, enumerable: true });
      this.onclick = null;
      this.onshow = null;
      this.onerror = null;
      this.onclose = null;

      const id = nextId++;
      sent.id = id;
      delete sent.iconPixels;
      shown.set(id, this);
      if (shown.size > KEPT) shown.delete(shown.keys().next().value);
      // The listener is asked for first; the desktop takes messages in order, so it is there before the click.
      listenForClicks();
      const notify = function () {
        call('plugin:notification|notify', { options: sent }).catch(function () {});
      };
      if (!icon) {
        notify();
        return;
      }
      iconPixels(icon).then(function (pixels) {
        if (pixels) sent.iconPixels = pixels;
        notify();
      });
    }

    close() {}

    static requestPermission(callback) {
      const answer = call('plugin:notification|request_permission', {}).then(function (value) {
        permission = toPermission(value);
        return permission;
      });
      if (typeof callback === 'function') {
        answer.then(function (value) { callback(value); }, function () {});
      }
      return answer;
    }
  }

  // A getter only, and not configurable: the page cannot set or redefine the value.
  Object.defineProperty(Notification, 'permission', {
    get: function () { return permission; },
    enumerable: true,
    configurable: false,
  });

  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
})();
