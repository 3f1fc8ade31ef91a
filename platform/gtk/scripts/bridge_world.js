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
  // The user's own input in the top document (the engine says "a gesture", never whose): it lets the top
  // document hand an address to the desktop, print and go full screen. Focus moving into a frame of another
  // origin ends it, so that frame's own gestures count for nothing here.
  function gesture(kind) {
    post(stringify({ href: String(window.location.href), gesture: kind }));
  }
  ['pointerdown', 'mousedown', 'keydown', 'touchend'].forEach(function (type) {
    window.addEventListener(type, function (event) {
      if (event.isTrusted) gesture('input');
    }, true);
  });
  window.addEventListener('blur', function (event) {
    if (!event.isTrusted || event.target !== window) return;
    var active = document.activeElement;
    var inner = null;
    try {
      inner = active && active.contentDocument;
    } catch (error) {
      inner = null;
    }
    if (!inner) gesture('left');
  }, true);
  // A frame of another origin that the page let go full screen is taken out of it at once (the shell keeps
  // the window itself from going full screen for it).
  document.addEventListener('fullscreenchange', function () {
    var element = document.fullscreenElement;
    while (element && element.tagName === 'IFRAME') {
      var inner = null;
      try {
        inner = element.contentDocument;
      } catch (error) {
        inner = null;
      }
      if (!inner) {
        document.exitFullscreen().catch(function () {});
        return;
      }
      element = inner.fullscreenElement;
    }
  }, true);
  // The top document's own navigations to another origin (script, refresh, a click handler, a link or
  // form) stop here, before the engine starts them: the page stays exactly as it was, and the shell decides
  // what the address is for. Navigations a frame of another origin makes of the top are not seen here.
  var navigation = window.navigation;
  if (navigation) {
    var URL_ = URL;
    navigation.addEventListener('navigate', function (event) {
      var to = String(event.destination.url);
      if (!event.cancelable || !/^https?:/i.test(to)) return;
      if (new URL_(to).origin === window.location.origin) return;
      event.preventDefault();
      post(stringify({ href: String(window.location.href), navigate: to, user: event.userInitiated === true }));
    }, true);
  }
})();
