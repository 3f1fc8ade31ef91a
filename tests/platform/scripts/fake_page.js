// A tiny stand-in for the top frame of a web view: enough of window and document for the page scripts.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const SCRIPTS = path.resolve(__dirname, '../../../platform/core/scripts');
const source = (name) => fs.readFileSync(path.join(SCRIPTS, name + '.js'), 'utf8');

class FakeElement {
  constructor(localName, attributes = {}, namespaceURI = 'http://www.w3.org/1999/xhtml') {
    this.nodeType = 1;
    this.localName = localName;
    this.namespaceURI = namespaceURI;
    this.attributes = attributes; // plain names, and "xlink:href" for the XLink one
  }
  getAttribute(name) {
    return Object.prototype.hasOwnProperty.call(this.attributes, name) ? this.attributes[name] : null;
  }
  getAttributeNS(ns, name) {
    return ns === 'http://www.w3.org/1999/xlink' ? this.getAttribute('xlink:' + name) : this.getAttribute(name);
  }
}

class FakeClick {
  constructor(pathNodes, init = {}) {
    this.type = 'click';
    this.button = init.button ?? 0;
    this.ctrlKey = !!init.ctrlKey;
    this.shiftKey = !!init.shiftKey;
    this.metaKey = !!init.metaKey;
    this.altKey = !!init.altKey;
    this.defaultPrevented = !!init.defaultPrevented;
    this.pathNodes = pathNodes;
  }
  composedPath() { return this.pathNodes.slice(); }
  preventDefault() { this.defaultPrevented = true; }
}

// A page: `sent` holds the parsed messages posted to the native side; `reply` answers one of them.
function makePage({ top = true, baseURI = 'https://workspace.example/workspace/home', handler = true } = {}) {
  const sent = [];
  const listeners = [];
  const window = {
    btoa: (text) => Buffer.from(text, 'latin1').toString('base64'),
    setTimeout: (fn) => { window.timers.push(fn); return window.timers.length; },
    timers: [],
    EventTarget,
    addEventListener(type, fn, capture) { listeners.push({ type, fn, capture: !!capture }); },
  };
  window.top = top ? window : {};
  if (handler) {
    window.__corvanta_post = (text) => sent.push(JSON.parse(text));
  }
  const document = {
    baseURI,
    // A canvas that hands back what was drawn: the bitmap's own pixels, at the size asked for.
    createElement(name) {
      const canvas = { localName: name, width: 0, height: 0, drawn: null };
      canvas.getContext = () => ({
        drawImage(bitmap, x, y, width, height) { canvas.drawn = { bitmap, width, height }; },
        getImageData(x, y, width, height) {
          return { data: new Uint8Array(width * height * 4).fill(canvas.drawn ? canvas.drawn.bitmap.fill : 0) };
        },
      });
      return canvas;
    },
  };
  window.location = { origin: new URL(baseURI).origin, href: baseURI };
  // Requests the page makes, answered from `resources` (address -> {fill, width, height}).
  const fetches = [];
  const resources = {};
  window.fetch = (address, init) => {
    fetches.push({ address, init });
    const resource = resources[address];
    if (!resource) return Promise.resolve({ ok: false });
    return Promise.resolve({ ok: true, blob: () => Promise.resolve(resource) });
  };
  window.createImageBitmap = (blob) => Promise.resolve(blob);
  const page = {
    window,
    document,
    sent,
    listeners,
    fetches,
    resources,
    inject(...names) {
      for (const name of names) new Function('window', 'document', source(name))(window, document);
      return page;
    },
    click(pathNodes, init) {
      const event = new FakeClick([...pathNodes, document, window], init);
      for (const l of listeners) if (l.type === 'click') l.fn.call(window, event);
      return event;
    },
    receive(message) { window.__corvanta_receive(JSON.stringify(message)); },
    reply(id, ok, value) { page.receive({ kind: 'reply', id, ok, value }); },
  };
  return page;
}

// Lets queued promise reactions run.
const settle = () => new Promise((resolve) => setImmediate(resolve));

module.exports = { FakeElement, makePage, settle };
