// The page's event module: what the core sends before the page listens.
import { test } from 'node:test';
import assert from 'node:assert/strict';

// The bridge client reads the page's window at load and tells the core it is ready.
let receiver = null;
globalThis.window ??= {};
window.__TILORA__ = { key: 'k', setReceiver: (r) => (receiver = r) };
globalThis.fetch = () => Promise.reject(new Error('no core here'));
const { listen, once } = await import('../../shared/bridge/event.js');
const send = (name, payload) => receiver.event(name, JSON.stringify(payload));
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

test('an event sent before anyone listens reaches the first listener once, in order', async () => {
  send('open-panel', 'settings');
  send('open-panel', 'about');
  const first = [];
  const second = [];
  await listen('open-panel', ({ event, payload }) => first.push([event, payload]));
  await settle();
  assert.deepEqual(first, [['open-panel', 'settings'], ['open-panel', 'about']]);
  await listen('open-panel', ({ payload }) => second.push(payload));
  await settle();
  assert.deepEqual(second, [], 'a later listener does not get them again');
  send('open-panel', 'general');
  assert.deepEqual(first.map(([, p]) => p), ['settings', 'about', 'general']);
  assert.deepEqual(second, ['general']);
});

test('the waiting events are not delivered from inside the call to listen', async () => {
  send('capture-added', { id: 'a' });
  const got = [];
  const pending = listen('capture-added', ({ payload }) => got.push(payload.id));
  assert.deepEqual(got, []);
  await pending;
  await settle();
  assert.deepEqual(got, ['a']);
});

test('once takes the first waiting event only', async () => {
  send('toast-show', 1);
  send('toast-show', 2);
  const got = [];
  await once('toast-show', ({ payload }) => got.push(payload));
  await settle();
  assert.deepEqual(got, [1]);
});

test('an event of a name the page stopped listening to is dropped', async () => {
  const got = [];
  const stop = await listen('captures-changed', () => got.push('first'));
  stop();
  send('captures-changed', null);
  await listen('captures-changed', () => got.push('second'));
  await settle();
  assert.deepEqual(got, []);
});
