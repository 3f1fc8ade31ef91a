// Page world, top frame, before the page API: the transport the page API posts to. It only turns a
// text into a DOM event for the bridge's world; frames other than the top one never get it.
(function () {
  'use strict';
  var dispatch = EventTarget.prototype.dispatchEvent;
  var Event = CustomEvent;
  var doc = document;
  var channel = Object.freeze({
    postMessage: function (text) {
      dispatch.call(doc, new Event('corvanta-bridge-post', { detail: String(text) }));
    }
  });
  var handlers = Object.freeze({ corvanta: channel });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: handlers }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
