// The shared page code: command argument objects, the asset address, the vocabulary, the icons
// and the theme switch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makePageCommands } from '../../shared/commands.js';
import { icons, iconSvg } from '../../shared/icons.js';
import { applyTheme, followThemeWith } from '../../shared/theme-switch.js';
import { captureModes, modeLabels, shortcutActions } from '../../shared/vocabulary.js';

// The bridge client reads the page's window at load; outside a page there is none.
globalThis.window ??= {};
const { assetUrl } = await import('../../shared/bridge/core.js');

function recorder() {
  const calls = [];
  const commands = makePageCommands(
    (name, args) => {
      calls.push([name, args]);
      return Promise.resolve(`reply of ${name}`);
    },
    (name, bytes, headers) => {
      calls.push([name, bytes, headers]);
      return Promise.resolve(`reply of ${name}`);
    },
  );
  return { calls, commands };
}

test('every operation sends its command with the exact argument object', async () => {
  const settings = { theme: 'dark' };
  const cases = [
    ['list', [], 'list_captures', {}],
    ['remove', [['a', 'b']], 'delete_captures', { ids: ['a', 'b'] }],
    ['flags', [['a'], { locked: true }], 'set_capture_flags', { ids: ['a'], locked: true, hidden: null }],
    ['flags', [['a'], { hidden: false }], 'set_capture_flags', { ids: ['a'], locked: null, hidden: false }],
    ['flags', [['a'], { locked: false, hidden: true }], 'set_capture_flags', { ids: ['a'], locked: false, hidden: true }],
    ['flags', [['a'], {}], 'set_capture_flags', { ids: ['a'], locked: null, hidden: null }],
    ['pin', [['a'], true], 'pin_captures', { ids: ['a'], pinned: true }],
    ['paths', [['a']], 'capture_paths', { ids: ['a'] }],
    ['copy', ['a'], 'copy_capture', { id: 'a' }],
    ['copyText', ['a'], 'copy_capture_text', { id: 'a' }],
    ['undeleted', [], 'undeleted_status', {}],
    ['revealUndeleted', [], 'reveal_undeleted', {}],
    ['forgetUndeleted', [], 'forget_undeleted', {}],
    ['cleanupPreview', [30], 'cleanup_preview', { days: 30 }],
    ['open', ['a'], 'open_capture', { id: 'a' }],
    ['reveal', ['a'], 'reveal_capture', { id: 'a' }],
    ['reveal', [], 'reveal_capture', { id: null }],
    ['capture', ['zone'], 'start_capture', { mode: 'zone' }],
    ['helper', [], 'show_helper', {}],
    ['annotate', ['a'], 'annotate_capture', { id: 'a' }],
    ['showGallery', [], 'show_gallery', {}],
    ['settings', [], 'get_settings', {}],
    ['saveSettings', [settings, true], 'save_settings', { settings, moveCaptures: true }],
    ['shortcutErrors', [], 'shortcut_errors', {}],
    ['pickFolder', ['/home/u'], 'pick_folder', { start: '/home/u' }],
    ['pickFolder', [], 'pick_folder', { start: null }],
    ['openFolder', [], 'reveal_capture', { id: null }],
    ['openDownloadPage', [], 'open_download_page', {}],
    ['captureImage', ['a', true], 'capture_image', { id: 'a', original: true }],
    ['revertCapture', ['a'], 'revert_capture', { id: 'a' }],
  ];
  const { calls, commands } = recorder();
  for (const [operation, args, command, expected] of cases) {
    calls.length = 0;
    assert.equal(await commands[operation](...args), `reply of ${command}`);
    assert.deepEqual(calls, [[command, expected]], `${operation}(${JSON.stringify(args)})`);
  }
  // The editor's raw bodies go with the capture's id as a request header.
  const body = Uint8Array.of(1, 2, 3);
  const raw = [
    ['saveAnnotated', 'save_annotated'],
    ['copyPng', 'copy_png'],
  ];
  for (const [operation, command] of raw) {
    calls.length = 0;
    assert.equal(await commands[operation]('a b', body), `reply of ${command}`);
    assert.deepEqual(calls, [[command, body, { 'capture-id': 'a b' }]], operation);
  }
  const named = new Set([...cases.map(([operation]) => operation), ...raw.map(([operation]) => operation)]);
  assert.deepEqual(Object.keys(commands).sort(), [...named].sort());
});

test('a failure reaches the caller unchanged, called once', async () => {
  let count = 0;
  const commands = makePageCommands(() => {
    count += 1;
    return Promise.reject('capture introuvable');
  });
  await assert.rejects(commands.copy('x'), (error) => error === 'capture introuvable');
  assert.equal(count, 1);
});

test('assetUrl encodes the whole path and adds the revision unless it is 0', () => {
  const cases = [
    ['/home/u/thumbs/a b.png', undefined, 'asset://localhost/%2Fhome%2Fu%2Fthumbs%2Fa%20b.png'],
    ['/home/u/thumbs/a.png', 0, 'asset://localhost/%2Fhome%2Fu%2Fthumbs%2Fa.png'],
    ['/home/u/thumbs/a.png', 3, 'asset://localhost/%2Fhome%2Fu%2Fthumbs%2Fa.png?v=3'],
    ['/tmp/é?#.png', 12, 'asset://localhost/%2Ftmp%2F%C3%A9%3F%23.png?v=12'],
  ];
  for (const [path, rev, expected] of cases) assert.equal(assetUrl(path, rev), expected);
});

test('vocabulary tables', () => {
  assert.deepEqual(
    captureModes.map(({ mode, label, icon }) => [mode, label, icon]),
    [
      ['screen', 'Écran', 'screen'],
      ['window', 'Fenêtre', 'window'],
      ['zone', 'Zone', 'zone'],
      ['repeat', 'Répéter', 'repeat'],
      ['delay', 'Délai', 'timer'],
      ['all', 'Tous', 'screens'],
    ],
  );
  assert.deepEqual(modeLabels, {
    screen: 'Écran',
    all: 'Tous les écrans',
    window: 'Fenêtre',
    zone: 'Zone',
    repeat: 'Zone répétée',
    delay: 'Retardateur',
  });
  assert.equal(modeLabels.unknown, undefined);
  assert.deepEqual(shortcutActions.map(([action]) => action), [
    'helper', 'zone', 'window', 'screen', 'all', 'repeat', 'delay', 'gallery',
  ]);
  assert.equal(shortcutActions[3][1], "Tout l'écran");
  for (const { icon } of captureModes) assert.ok(icons[icon], icon);
});

test('the icon set holds the 45 names in order, outlines only', () => {
  const names = [
    'screen', 'screens', 'window', 'zone', 'repeat', 'timer', 'textscan', 'copy', 'folder', 'open',
    'trash', 'pin', 'lock', 'unlock', 'eye', 'eyeoff', 'plus', 'gear', 'select', 'arrow', 'rect',
    'ellipse', 'pen', 'mark', 'text', 'blur', 'num', 'crop', 'undo', 'redo', 'reset', 'save', 'key',
    'back', 'warn', 'info', 'power', 'grid', 'today', 'drag', 'close', 'download', 'checked',
    'shield', 'offline',
  ];
  assert.deepEqual(Object.keys(icons), names);
  for (const [name, shapes] of Object.entries(icons)) {
    assert.doesNotMatch(shapes, /fill=|stroke=|stroke-width|style=|<svg/, name);
    assert.match(shapes, /^(<(rect|circle|ellipse|path)\s[^<>]*\/>)+$/, name);
  }
  const dashed = Object.entries(icons).filter(([, shapes]) => shapes.includes('stroke-dasharray'));
  assert.deepEqual(dashed.map(([name]) => name), ['zone']);
  assert.match(icons.zone, /<rect [^>]*stroke-dasharray="2 2"/);
});

test('iconSvg wraps the shapes with the shared stroke settings', () => {
  const svgOpen = (size) =>
    `<svg width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" stroke="currentColor"` +
    ` stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">`;
  const cases = [
    ['zone', 24, `${svgOpen(24)}${icons.zone}</svg>`],
    ['copy', undefined, `${svgOpen(18)}${icons.copy}</svg>`],
    ['nothing', undefined, `${svgOpen(18)}</svg>`],
    ['constructor', 14, `${svgOpen(14)}</svg>`],
  ];
  for (const [name, size, expected] of cases) assert.equal(iconSvg(name, size), expected, name);
});

function fakeRoot(theme) {
  const attributes = new Map(theme ? [['data-theme', theme]] : []);
  return {
    attributes,
    setAttribute: (k, v) => attributes.set(k, v),
    removeAttribute: (k) => attributes.delete(k),
  };
}

test('applyTheme sets or removes data-theme', () => {
  const cases = [
    ['light', 'system', undefined],
    [undefined, 'dark', 'dark'],
    ['dark', 'light', 'light'],
    [undefined, 'system', undefined],
  ];
  for (const [before, theme, after] of cases) {
    const root = fakeRoot(before);
    applyTheme(theme, root);
    assert.equal(root.attributes.get('data-theme'), after, `${before} → ${theme}`);
  }
});

test('followTheme applies the setting now and at each settings-changed, surviving failures', async () => {
  const replies = [Promise.reject('pont indisponible'), Promise.resolve({ theme: 'light' })];
  const applied = [];
  const subscriptions = [];
  await followThemeWith(
    () => replies.shift(),
    async (name, handler) => subscriptions.push([name, handler]),
    (theme) => applied.push(theme),
  );
  assert.deepEqual(applied, []);
  assert.deepEqual(subscriptions.map(([name]) => name), ['settings-changed']);
  await subscriptions[0][1]();
  assert.deepEqual(applied, ['light']);
});
