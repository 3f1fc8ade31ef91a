// The page's web Notification interface, backed by the desktop's notifications.
(function () {
  'use strict';
  if (window !== window.top) return;
  const installed = Symbol.for('corvanta.notifications');
  if (window[installed]) return;
  Object.defineProperty(window, installed, { value: true, writable: false, configurable: false });

  let permission = 'default';

  function call(cmd, args) {
    const api = window.corvanta;
    if (!api) return Promise.reject('the desktop bridge is not available');
    return api.invoke(cmd, args);
  }

  // "prompt" and "prompt-with-rationale" are undecided, as is anything unexpected.
  function toPermission(answer) {
    return answer === 'granted' || answer === 'denied' ? answer : 'default';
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
      Object.defineProperty(this, 'title', { value: text, enumerable: true });
      Object.defineProperty(this, 'body', { value: typeof sent.body === 'string' ? sent.body : '', enumerable: true });
      Object.defineProperty(this, 'tag', { value: typeof sent.tag === 'string' ? sent.tag : '', enumerable: true });
      Object.defineProperty(this, 'icon', { value: typeof sent.icon === 'string' ? sent.icon : '', enumerable: true });
      Object.defineProperty(this, 'data', { value: given.data === undefined ? null : given.data, enumerable: true });
      this.onclick = null;
      this.onshow = null;
      this.onerror = null;
      this.onclose = null;
      call('plugin:notification|notify', { options: sent }).catch(function () {});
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
