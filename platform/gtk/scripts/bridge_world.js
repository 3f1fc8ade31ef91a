// Runs in the bridge's own script world, top frame only. Page script of any frame cannot reach this
// world's message handler; it can only ask through a DOM event on the top document, and this world
// adds the document's address as it sees it, so the native side can match the committed page.
(function () {
  'use strict';
  var handler = window.webkit.messageHandlers.corvanta;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  document.addEventListener('corvanta-bridge-post', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    post(stringify({ href: String(window.location.href), message: text }));
  }, true);
})();
