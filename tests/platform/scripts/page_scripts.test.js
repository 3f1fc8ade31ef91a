'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { FakeElement, makePage, settle } = require('./fake_page.js');

const all = ['page_api', 'link_click', 'notifications'];
const a = (attributes) => new FakeElement('a', attributes);

// --- page API -------------------------------------------------------------------------------------------

test('invoke sends one call per id and settles its promise exactly once', async () => {
  const page = makePage().inject('page_api');
  const first = page.window.corvanta.invoke('plugin:app|name');
  const second = page.window.corvanta.invoke('open_app_window', { path: '/x' });
  assert.deepEqual(page.sent, [
    { id: 1, cmd: 'plugin:app|name', args: {} },
    { id: 2, cmd: 'open_app_window', args: { path: '/x' } },
  ]);
  page.reply(2, false, 'Command open_app_window not allowed by ACL');
  page.reply(1, true, 'Corvanta');
  page.reply(1, false, 'late second answer');
  page.reply(99, true, 'unknown id');
  assert.equal(await first, 'Corvanta');
  await assert.rejects(second, (e) => e === 'Command open_app_window not allowed by ACL');
});

test('binary arguments go as base64 bytes', () => {
  const page = makePage().inject('page_api');
  page.window.corvanta.invoke('upload', new Uint8Array([0, 1, 2, 255]));
  page.window.corvanta.invoke('upload', new Uint8Array([9, 8, 7, 6]).subarray(1, 3));
  page.window.corvanta.invoke('upload', new Uint8Array([104, 105]).buffer);
  assert.deepEqual(page.sent.map((m) => [m.bytes, 'args' in m]), [['AAEC/w==', false], ['CAc=', false], ['aGk=', false]]);
});

test('malformed and foreign messages are ignored', async () => {
  const page = makePage().inject('page_api');
  const call = page.window.corvanta.invoke('x');
  for (const text of ['not json', 'null', '42', '{"kind":"reply"}', '{"kind":"other","id":1}']) {
    page.window.__corvanta_receive(text);
  }
  page.reply(1, true, 7);
  assert.equal(await call, 7);
});

test('the bridge objects cannot be replaced or changed', () => {
  const page = makePage().inject('page_api');
  const { window } = page;
  const api = window.corvanta;
  assert.ok(Object.isFrozen(api));
  assert.throws(() => { 'use strict'; window.corvanta = {}; }, TypeError);
  assert.throws(() => { 'use strict'; api.invoke = () => {}; }, TypeError);
  assert.throws(() => Object.defineProperty(window, '__corvanta_receive', { value: () => {} }), TypeError);
  assert.throws(() => { delete window.corvanta; }, TypeError);
  page.inject('page_api'); // a second injection keeps the first copy
  assert.equal(window.corvanta, api);
});

test('without the message handler a call is rejected, not left pending', async () => {
  const page = makePage({ handler: false }).inject('page_api');
  await assert.rejects(page.window.corvanta.invoke('x'), (e) => typeof e === 'string');
});

test('listen registers, delivers to handlers in order, and unlisten removes one', async () => {
  const page = makePage().inject('page_api');
  const seen = [];
  const one = page.window.corvanta.listen('desktop://navigate', (e) => seen.push(['one', e]));
  const two = page.window.corvanta.listen('desktop://navigate', (e) => seen.push(['two', e.payload]));
  assert.deepEqual(page.sent, [
    { id: 1, cmd: 'plugin:event|listen', args: { event: 'desktop://navigate', handler: 1 } },
    { id: 2, cmd: 'plugin:event|listen', args: { event: 'desktop://navigate', handler: 2 } },
  ]);
  page.reply(1, true, 1);
  page.reply(2, true, 2);
  const unlistenOne = await one;
  await two;
  page.receive({ kind: 'event', event: 'desktop://navigate', payload: { path: '/a' } });
  page.receive({ kind: 'event', event: 'something-else', payload: 1 });
  assert.deepEqual(seen, [['one', { event: 'desktop://navigate', payload: { path: '/a' } }], ['two', { path: '/a' }]]);

  const done = unlistenOne();
  assert.deepEqual(page.sent[2], { id: 3, cmd: 'plugin:event|unlisten', args: { event: 'desktop://navigate', eventId: 1 } });
  page.reply(3, true, null);
  assert.equal(await done, null);
  page.receive({ kind: 'event', event: 'desktop://navigate', payload: 2 });
  assert.deepEqual(seen.slice(2), [['two', 2]]);
});

test('a throwing handler does not stop the next one', async () => {
  const page = makePage().inject('page_api');
  const seen = [];
  page.window.corvanta.listen('e', () => { throw new Error('boom'); });
  page.window.corvanta.listen('e', () => seen.push('second'));
  page.receive({ kind: 'event', event: 'e', payload: null });
  assert.deepEqual(seen, ['second']);
  assert.equal(page.window.timers.length, 1); // the error is rethrown later for the page to see
});

test('a refused listen leaves no handler behind', async () => {
  const page = makePage().inject('page_api');
  const seen = [];
  const listening = page.window.corvanta.listen('e', () => seen.push(1));
  page.reply(1, false, 'Command plugin:event|listen not allowed by ACL');
  await assert.rejects(listening);
  page.receive({ kind: 'event', event: 'e', payload: null });
  assert.deepEqual(seen, []);
});

test('the scripts do nothing outside the top frame', () => {
  const page = makePage({ top: false }).inject(...all);
  assert.equal(page.window.corvanta, undefined);
  assert.equal(page.window.Notification, undefined);
  assert.equal(page.listeners.length, 0);
});

// --- link-click script -----------------------------------------------------------------------------------

const linkCases = [
  // [name, path (innermost first), click init, opened url or null]
  ['target _blank https', [a({ href: 'https://example.org/x', target: '_blank' })], {}, 'https://example.org/x'],
  ['target _BLANK any case', [a({ href: 'https://example.org/', target: '_BLANK' })], {}, 'https://example.org/'],
  ['ctrl click http', [a({ href: 'http://example.org/' })], { ctrlKey: true }, 'http://example.org/'],
  ['shift click mailto', [a({ href: 'mailto:team@example.org' })], { shiftKey: true }, 'mailto:team@example.org'],
  ['target _blank tel', [a({ href: 'tel:+15550100', target: '_blank' })], {}, 'tel:+15550100'],
  ['relative address resolves on the base', [a({ href: '/help', target: '_blank' })], {},
    'https://workspace.example/help'],
  ['nested element inside the anchor', [new FakeElement('span'), new FakeElement('b'),
    a({ href: 'https://example.org/n', target: '_blank' }), new FakeElement('div')], {}, 'https://example.org/n'],
  ['SVG anchor with xlink:href', [new FakeElement('text', {}, 'http://www.w3.org/2000/svg'),
    new FakeElement('a', { 'xlink:href': 'https://example.org/svg', target: '_blank' }, 'http://www.w3.org/2000/svg')],
    {}, 'https://example.org/svg'],
  ['plain click, no new window', [a({ href: 'https://example.org/' })], {}, null],
  ['other target', [a({ href: 'https://example.org/', target: 'frame1' })], {}, null],
  ['meta held', [a({ href: 'https://example.org/', target: '_blank' })], { metaKey: true }, null],
  ['alt held', [a({ href: 'https://example.org/' })], { ctrlKey: true, altKey: true }, null],
  ['middle button', [a({ href: 'https://example.org/', target: '_blank' })], { button: 1 }, null],
  ['secondary button', [a({ href: 'https://example.org/', target: '_blank' })], { button: 2 }, null],
  ['cancelled by the page', [a({ href: 'https://example.org/', target: '_blank' })], { defaultPrevented: true }, null],
  ['ftp scheme', [a({ href: 'ftp://example.org/f', target: '_blank' })], {}, null],
  ['javascript scheme', [a({ href: 'javascript:alert(1)', target: '_blank' })], {}, null],
  ['own deep-link scheme', [a({ href: 'corvanta://open?path=/x', target: '_blank' })], {}, null],
  ['anchor without href', [a({ target: '_blank' })], { ctrlKey: true }, null],
  ['nearest anchor has no href, outer one does', [a({ target: '_blank' }), a({ href: 'https://example.org/', target: '_blank' })],
    {}, null],
  ['no anchor on the path', [new FakeElement('button')], { ctrlKey: true }, null],
  ['unparsable address', [a({ href: 'https://exa mple.org/', target: '_blank' })], {}, null],
];

for (const [name, path, init, opened] of linkCases) {
  test(`link click: ${name}`, () => {
    const page = makePage().inject(...all);
    const event = page.click(path, init);
    const calls = page.sent.filter((m) => m.cmd === 'plugin:opener|open_url');
    if (opened === null) {
      assert.deepEqual(calls, []);
      assert.equal(event.defaultPrevented, !!init.defaultPrevented);
    } else {
      assert.deepEqual(calls.map((m) => m.args), [{ url: opened }]);
      assert.equal(event.defaultPrevented, true);
    }
  });
}

test('link click listens once on the window in the bubbling phase, even when injected twice', () => {
  const page = makePage().inject(...all).inject(...all);
  assert.deepEqual(page.listeners.map((l) => [l.type, l.capture]), [['click', false]]);
  page.click([a({ href: 'https://example.org/', target: '_blank' })]);
  assert.equal(page.sent.length, 1);
});

// --- notifications ---------------------------------------------------------------------------------------

const notifyCalls = (page) => page.sent.filter((m) => m.cmd === 'plugin:notification|notify');

test('constructing a notification sends its title, its string options and its own id', () => {
  const page = makePage().inject(...all);
  const n = new page.window.Notification('New message', { body: 'Hi', tag: 't1', silent: true, data: { x: 1 },
    title: 'not this one', id: 'not this one either' });
  new page.window.Notification('Only a title');
  // The click listener is asked for before the first notification goes out, and once.
  assert.deepEqual(page.sent, [
    { id: 1, cmd: 'plugin:event|listen', args: { event: 'notification://click', handler: 1 } },
    { id: 2, cmd: 'plugin:notification|notify',
      args: { options: { body: 'Hi', tag: 't1', title: 'New message', id: 1 } } },
    { id: 3, cmd: 'plugin:notification|notify', args: { options: { title: 'Only a title', id: 2 } } },
  ]);
  assert.equal(n.title, 'New message');
  assert.equal(n.body, 'Hi');
  assert.deepEqual(n.data, { x: 1 });
  assert.throws(() => new page.window.Notification(), TypeError);
});

test('a click reaches the notification it names, its onclick and its click listeners', () => {
  const page = makePage().inject(...all);
  const N = page.window.Notification;
  const seen = [];
  const first = new N('first');
  const second = new N('second');
  first.onclick = (event) => seen.push(['first onclick', event.type]);
  first.addEventListener('click', (event) => seen.push(['first listener', event.type]));
  second.addEventListener('click', () => seen.push(['second listener']));
  const click = (id) => page.receive({ kind: 'event', event: 'notification://click', payload: { id } });
  click(1);
  click(99);
  click('1');
  assert.deepEqual(seen, [['first onclick', 'click'], ['first listener', 'click']]);
  click(2);
  assert.equal(seen.length, 3);
});

test('only the newest notifications keep their click', () => {
  const page = makePage().inject(...all);
  const N = page.window.Notification;
  const clicked = [];
  for (let i = 1; i <= 130; i++) new N('n' + i).addEventListener('click', () => clicked.push(i));
  for (const id of [1, 2, 3, 130]) page.receive({ kind: 'event', event: 'notification://click', payload: { id } });
  assert.deepEqual(clicked, [3, 130]);
});

// [icon as the page gives it, address fetched or null, whether pixels go along]
const iconCases = [
  ['/img/a.png', 'https://workspace.example/img/a.png', true],
  ['b.png', 'https://workspace.example/workspace/b.png', true],
  ['https://workspace.example/img/a.png', 'https://workspace.example/img/a.png', true],
  ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA', true],
  // Another origin is never asked, whatever it serves.
  ['https://other.example/img/a.png', null, false],
  ['http://workspace.example/img/a.png', null, false],
  ['https://workspace.example:8443/img/a.png', null, false],
  ['//other.example/a.png', null, false],
  ['file:///usr/share/icons/a.png', null, false],
  // Same origin, but nothing there.
  ['/img/missing.png', 'https://workspace.example/img/missing.png', false],
];

for (const [icon, fetched, withPixels] of iconCases) {
  test(`icon ${icon}: ${fetched ? 'read from ' + fetched : 'not fetched'}${withPixels ? ', sent as pixels' : ''}`,
    async () => {
      const page = makePage().inject(...all);
      const image = { fill: 9, width: 300, height: 150 };
      for (const address of ['https://workspace.example/img/a.png', 'https://workspace.example/workspace/b.png',
        'data:image/png;base64,AAAA', 'https://other.example/img/a.png', 'http://workspace.example/img/a.png',
        'https://workspace.example:8443/img/a.png', 'https://other.example/a.png', 'file:///usr/share/icons/a.png']) {
        page.resources[address] = image;
      }
      new page.window.Notification('With icon', { icon });
      await settle();
      await settle();
      assert.deepEqual(page.fetches.map((f) => f.address), fetched ? [fetched] : []);
      for (const f of page.fetches) assert.deepEqual(f.init, { mode: 'same-origin', redirect: 'error', credentials: 'same-origin' });
      const [call] = notifyCalls(page);
      assert.ok(call, 'the notification is sent in every case');
      assert.equal(call.args.options.icon, icon);
      if (!withPixels) {
        assert.equal(call.args.options.iconPixels, undefined);
        return;
      }
      // Scaled to fit 128 pixels a side, keeping its shape.
      const pixels = call.args.options.iconPixels;
      assert.equal(pixels.width, 128);
      assert.equal(pixels.height, 64);
      assert.deepEqual(Buffer.from(pixels.rgba, 'base64'), Buffer.alloc(128 * 64 * 4, 9));
    });
}

test('the page cannot hand its own iconPixels through the options', () => {
  const page = makePage().inject(...all);
  new page.window.Notification('T', { iconPixels: '/etc/passwd' });
  assert.equal(notifyCalls(page)[0].args.options.iconPixels, undefined);
});

const permissionCases = [
  ['granted', 'granted'],
  ['denied', 'denied'],
  ['default', 'default'],
  ['prompt', 'default'],
  ['prompt-with-rationale', 'default'],
  ['something new', 'default'],
  [null, 'default'],
];

for (const [answer, expected] of permissionCases) {
  test(`requestPermission: answer ${JSON.stringify(answer)} reads as ${expected}`, async () => {
    const page = makePage().inject(...all);
    const N = page.window.Notification;
    const legacy = [];
    const asked = N.requestPermission((value) => legacy.push(value));
    assert.deepEqual(page.sent, [{ id: 1, cmd: 'plugin:notification|request_permission', args: {} }]);
    page.reply(1, true, answer);
    assert.equal(await asked, expected);
    await settle();
    assert.deepEqual(legacy, [expected]);
    assert.equal(N.permission, expected);
  });
}

test('permission starts as default, follows the last answer, and cannot be set by the page', async () => {
  const page = makePage().inject(...all);
  const N = page.window.Notification;
  assert.equal(N.permission, 'default');
  const granted = N.requestPermission();
  page.reply(1, true, 'granted');
  await granted;
  assert.equal(N.permission, 'granted');
  assert.throws(() => { 'use strict'; N.permission = 'denied'; }, TypeError);
  assert.throws(() => Object.defineProperty(N, 'permission', { value: 'denied' }), TypeError);
  const prompt = N.requestPermission();
  page.reply(2, true, 'prompt');
  await prompt;
  assert.equal(N.permission, 'default');
});

test('a failed permission request rejects and keeps the value', async () => {
  const page = makePage().inject(...all);
  const N = page.window.Notification;
  const legacy = [];
  const asked = N.requestPermission((value) => legacy.push(value));
  page.reply(1, false, 'Command plugin:notification|request_permission not allowed by ACL');
  await assert.rejects(asked);
  await settle();
  assert.deepEqual(legacy, []);
  assert.equal(N.permission, 'default');
});
