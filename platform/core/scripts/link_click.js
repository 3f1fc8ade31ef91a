// Links that would open a new window go to the system browser through the opener instead. Every other
// click is left to the page (and plain navigations to the window's navigation hook).
(function () {
  'use strict';
  if (window !== window.top) return;
  const installed = Symbol.for('corvanta.link_click');
  if (window[installed]) return;
  Object.defineProperty(window, installed, { value: true, writable: false, configurable: false });

  const XLINK = 'http://www.w3.org/1999/xlink';
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  // The nearest anchor on the click's path (HTML or SVG), or null.
  function nearestAnchor(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (const node of path) {
      if (node && node.nodeType === 1 && typeof node.localName === 'string' &&
          node.localName.toLowerCase() === 'a') {
        return node;
      }
    }
    return null;
  }

  function address(anchor) {
    let href = anchor.getAttribute('href');
    if (href === null && typeof anchor.getAttributeNS === 'function') href = anchor.getAttributeNS(XLINK, 'href');
    if (href === null) return null;
    try {
      return new URL(href, document.baseURI);
    } catch (error) {
      return null;
    }
  }

  function onClick(event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = nearestAnchor(event);
    if (!anchor) return;
    const url = address(anchor);
    if (!url) return;
    const target = anchor.getAttribute('target');
    const newWindow = (target !== null && target.toLowerCase() === '_blank') || event.ctrlKey || event.shiftKey;
    if (!newWindow || SCHEMES.indexOf(url.protocol) < 0) return;
    const api = window.corvanta;
    if (!api) return;
    event.preventDefault();
    api.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  }

  // Bubbling phase on the window: runs after the page's own handlers, so their preventDefault counts.
  window.addEventListener('click', onClick, false);
})();
