// Page world, top frame, before the page API: the transport the page API posts to, under the desktop's
// own name. It only turns a text into a DOM event for the bridge's world; frames other than the top one
// never get it.
(function () {
  'use strict';
  var dispatch = EventTarget.prototype.dispatchEvent;
  var Event = CustomEvent;
  var doc = document;
  function post(text) {
    dispatch.call(doc, new Event('corvanta-bridge-post', { detail: String(text) }));
  }
  Object.defineProperty(window, '__corvanta_post', {
    value: post,
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
