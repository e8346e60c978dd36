// The editor's rules as plain functions: gestures and their thresholds at two view scales,
// the crop, markers, the text box, restyling, the history and the keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as E from '../../gallery/editor/annotation/editor-state.js';

// An editor with a W × H image loaded, the given document, at a view scale.
function loaded({ W = 1920, H = 1080, doc = { shapes: [], crop: null }, viewScale = 1, ...rest } = {}) {
  const s = E.resetHistory(E.imageLoaded(E.initialState({ id: 'c1' }), W, H), doc);
  return { ...s, viewScale, ...rest };
}

// Presses at `from`, moves through `path`, releases.
function drag(s, from, ...path) {
  let next = E.pointerDown(s, { x: from[0], y: from[1] }).state;
  for (const [x, y] of path) next = E.pointerMove(next, { x, y });
  return E.pointerUp(next);
}

test('what a gesture adds, by tool, at view scales 1 and 0.5 (thresholds in CSS pixels)', () => {
  const cases = [
    // tool, scale, from, to, shapes added
    ['rect', 1, [10, 10], [12, 60], 0], // 2 × 50 CSS px
    ['rect', 1, [10, 10], [14, 14], 1], // 4 × 4 CSS px
    ['rect', 1, [10, 10], [13, 60], 0], // exactly 3 px is not more than 3
    ['ellipse', 0.5, [10, 10], [17, 17], 1], // 7 image px > 6
    ['ellipse', 0.5, [10, 10], [16, 30], 0],
    ['mark', 1, [10, 10], [30, 30], 1],
    ['blur', 1, [10, 10], [30, 30], 1],
    ['arrow', 1, [10, 10], [14, 10], 0],
    ['arrow', 1, [10, 10], [14.5, 10], 1],
    ['arrow', 0.5, [10, 10], [18, 10], 0], // must be longer than 8 image px
    ['arrow', 0.5, [10, 10], [18.5, 10], 1],
    ['pen', 1, [10, 10], [10, 10], 1], // a pen is always kept
  ];
  for (const [tool, viewScale, from, to, added] of cases) {
    const s = drag(loaded({ tool, viewScale }), from, to);
    assert.equal(s.doc.shapes.length, added, `${tool} at ${viewScale} from ${from} to ${to}`);
    assert.equal(s.history.length, 1 + added, `${tool} history`);
    assert.equal(s.draft, null);
  }
});

test('new shapes carry the current style, fields in the stored order, boxes normalised', () => {
  // 1920 × 1080: stroke unit 2, "Moyen" gives width 8 and size 48.
  const s = loaded({ tool: 'rect', color: '#34c759' });
  const rect = drag(s, [100, 80], [40, 30]).doc.shapes[0];
  assert.equal(JSON.stringify(rect), '{"t":"rect","x":40,"y":30,"w":60,"h":50,"color":"#34c759","sw":8}');
  const arrow = drag({ ...s, tool: 'arrow' }, [1, 2], [30, 40]).doc.shapes[0];
  assert.equal(JSON.stringify(arrow), '{"t":"arrow","x1":1,"y1":2,"x2":30,"y2":40,"color":"#34c759","sw":8}');
  const pen = drag({ ...s, tool: 'pen' }, [1, 2], [3, 4], [5, 6]).doc.shapes[0];
  assert.equal(JSON.stringify(pen), '{"t":"pen","pts":[1,2,3,4,5,6],"color":"#34c759","sw":8}');
  const blur = drag({ ...s, tool: 'blur' }, [50, 50], [10, 10]).doc.shapes[0];
  assert.equal(JSON.stringify(blur), '{"t":"blur","x":10,"y":10,"w":40,"h":40}');
  // A white highlighter is drawn yellow.
  const mark = drag({ ...s, tool: 'mark', color: '#ffffff' }, [0, 0], [20, 20]).doc.shapes[0];
  assert.equal(JSON.stringify(mark), '{"t":"mark","x":0,"y":0,"w":20,"h":20,"color":"#ffcc00"}');
  const num = E.pointerDown({ ...s, tool: 'num' }, { x: 5, y: 6 }).state.doc.shapes[0];
  assert.equal(JSON.stringify(num), '{"t":"num","x":5,"y":6,"n":1,"color":"#34c759","size":48}');
});

test('crop: clamped to the image, kept only above 8 image pixels both ways, a click removes it', () => {
  const cases = [
    [[-20, -10], [100, 60], { x: 0, y: 0, w: 100, h: 60 }],
    [[1900, 1000], [2100, 1200], { x: 1900, y: 1000, w: 20, h: 80 }],
    [[100, 60], [10.5, 20], { x: 10.5, y: 20, w: 89.5, h: 40 }],
    [[10, 10], [18, 100], null],
    [[10, 10], [18.5, 100], { x: 10, y: 10, w: 8.5, h: 90 }],
    [[-30, 10], [5, 100], null], // clamped to 5 wide
  ];
  for (const [from, to, crop] of cases) {
    const s = drag(loaded({ tool: 'crop' }), from, to);
    assert.deepEqual(s.doc.crop, crop, `${from} → ${to}`);
  }
  const cropped = drag(loaded({ tool: 'crop' }), [10, 10], [200, 200]);
  const clicked = drag(cropped, [50, 50]);
  assert.equal(clicked.doc.crop, null);
  assert.equal(clicked.history.length, 3);
  assert.equal(E.cancelCrop(cropped).doc.crop, null);
});

test('markers count on from the highest number; a selection is cleared by other tools', () => {
  let s = loaded({ tool: 'num' });
  for (const x of [10, 20, 30]) s = E.pointerDown(s, { x, y: 10 }).state;
  assert.deepEqual(s.doc.shapes.map((m) => m.n), [1, 2, 3]);
  s = E.deleteSelected({ ...s, selected: 1 });
  s = E.pointerDown(s, { x: 40, y: 10 }).state;
  assert.deepEqual(s.doc.shapes.map((m) => m.n), [1, 3, 4]);
  assert.equal(E.nextMarkerNumber([]), 1);
  assert.equal(s.history.length, 6);
});

test('select, move and cancel: a click adds no history, a cancelled gesture leaves no trace', () => {
  const rect = { t: 'rect', x: 100, y: 100, w: 100, h: 100, color: '#ff3d86', sw: 4 };
  const s = loaded({ tool: 'select', doc: { shapes: [rect], crop: null }, viewScale: 0.5 });
  // tol is 12 image pixels at scale 0.5.
  assert.equal(E.pointerDown(s, { x: 89, y: 150 }).state.selected, 0);
  assert.equal(E.pointerDown(s, { x: 87, y: 150 }).state.selected, null);
  const clicked = drag(s, [100, 150]);
  assert.equal(clicked.selected, 0);
  assert.equal(clicked.history.length, 1);
  const moved = drag(s, [100, 150], [110, 170], [130, 190]);
  assert.deepEqual(moved.doc.shapes[0], { ...rect, x: 130, y: 140 });
  assert.equal(moved.history.length, 2);

  const cancels = [
    ['move', E.pointerMove(E.pointerDown(s, { x: 100, y: 150 }).state, { x: 140, y: 190 })],
    ['rect', E.pointerMove(E.pointerDown({ ...s, tool: 'rect' }, { x: 10, y: 10 }).state, { x: 80, y: 80 })],
    ['crop', E.pointerMove(E.pointerDown({ ...s, tool: 'crop' }, { x: 10, y: 10 }).state, { x: 80, y: 80 })],
  ];
  for (const [what, during] of cancels) {
    const after = E.pointerUp(E.pointerCancel(during));
    assert.equal(JSON.stringify(after.doc), s.history[0], what);
    assert.equal(after.history.length, 1, what);
    assert.equal(after.draft, null, what);
    assert.equal(after.cropDraft, null, what);
    assert.equal(after.moveDrag, null, what);
  }
});

test('nothing happens before an image is loaded', () => {
  const s = { ...E.initialState({ id: 'c' }), tool: 'rect' };
  assert.equal(E.pointerDown(s, { x: 1, y: 1 }).state, s);
  assert.equal(E.pointerMove(s, { x: 5, y: 5 }), s);
});

test('text box: trailing white space dropped, empty texts removed, re-editing keeps the style', () => {
  const open = (s, p) => E.pointerDown(s, p).state;
  let s = loaded({ tool: 'text', color: '#ffcc00' });
  s = open(s, { x: 20, y: 30 });
  assert.deepEqual(s.textEdit, { x: 20, y: 30, value: '', index: null });
  assert.equal(E.pointerDown(s, { x: 20, y: 30 }).focusText, undefined, 'a click with a box open only commits');
  s = E.commitText(E.typeText(s, '  Ça va ?\n \n'));
  assert.equal(JSON.stringify(s.doc.shapes[0]), '{"t":"text","x":20,"y":30,"text":"  Ça va ?","color":"#ffcc00","size":48}');
  assert.equal(s.history.length, 2);
  // An empty new text adds nothing.
  assert.equal(E.commitText(E.typeText(open(s, { x: 900, y: 900 }), ' \n')).history.length, 2);
  // Clicking into the text with the text tool edits it; another colour does not restyle it.
  const edit = open({ ...s, color: '#0a84ff' }, { x: 25, y: 40 });
  assert.equal(edit.textEdit.index, 0);
  assert.equal(edit.textEdit.value, '  Ça va ?');
  const changed = E.commitText(E.typeText(edit, 'Oui'));
  assert.deepEqual(changed.doc.shapes[0], { ...s.doc.shapes[0], text: 'Oui' });
  // Escape leaves it unchanged.
  assert.equal(E.cancelText(E.typeText(edit, 'Non')).doc, edit.doc);
  // Emptied through the select tool's double click: the shape and the selection go.
  const selected = { ...s, tool: 'select', selected: 0 };
  const dbl = E.doubleClick(selected);
  assert.equal(dbl.focusText, true);
  const emptied = E.commitText(E.typeText(dbl.state, ''));
  assert.equal(emptied.doc.shapes.length, 0);
  assert.equal(emptied.selected, null);
  // Keys in the box: Enter commits, Shift+Enter types, nothing while composing.
  const cases = [
    [{ key: 'Enter' }, 'commit'],
    [{ key: 'Enter', shiftKey: true }, null],
    [{ key: 'Enter', isComposing: true }, null],
    [{ key: 'Process', keyCode: 229 }, null],
    [{ key: 'Escape' }, 'cancel'],
    [{ key: 'z', ctrlKey: true }, null],
  ];
  for (const [event, answer] of cases) assert.equal(E.textBoxKey(event), answer, JSON.stringify(event));
});

test('colour and width picks restyle the selected shape with both', () => {
  const rect = { t: 'rect', x: 0, y: 0, w: 50, h: 50, color: '#ff3d86', sw: 8 };
  const s = loaded({ doc: { shapes: [rect], crop: null }, selected: 0 });
  const thin = E.pickPreset(s, 1);
  assert.equal(thin.doc.shapes[0].sw, 4);
  assert.equal(thin.history.length, 2);
  const white = E.pickColor(thin, '#ffffff');
  assert.deepEqual(white.doc.shapes[0], { ...rect, color: '#ffffff', sw: 4 });
  const mark = { t: 'mark', x: 0, y: 0, w: 5, h: 5, color: '#ffcc00' };
  assert.equal(E.pickColor(loaded({ doc: { shapes: [mark], crop: null }, selected: 0 }), '#ffffff').doc.shapes[0].color, '#ffffff');
  // Without a selection a pick changes no shape and no history.
  assert.equal(E.pickColor(loaded(), '#ffffff').history.length, 1);
  assert.deepEqual([E.strokeWidthOf({ preset: 3, unit: 2 }), E.textSizeOf({ preset: 3, unit: 2 })], [14, 72]);
});

test('history: undo, redo, a new change drops the redo entry, dirty against the saved entry', () => {
  let s = loaded({ tool: 'rect' });
  assert.equal(E.canUndo(s), false);
  assert.equal(E.undo(s), s);
  assert.equal(E.isDirty(s), false);
  s = drag(s, [0, 0], [50, 50]);
  assert.equal(E.isDirty(s), true);
  assert.equal(E.statusText(s), E.STATUS_DIRTY);
  s = { ...s, selected: 0 };
  const back = E.undo(s);
  assert.deepEqual(back.doc, { shapes: [], crop: null });
  assert.equal(back.selected, null);
  assert.equal(E.isDirty(back), false);
  assert.equal(E.statusText(back), 'Ctrl+Z annuler · Ctrl+S enregistrer · Ctrl+C copier');
  assert.equal(E.redo(back).doc.shapes.length, 1);
  const branched = drag(back, [100, 100], [120, 130]);
  assert.equal(branched.history.length, 2);
  assert.equal(E.canRedo(branched), false);
  // A commit of an unchanged document adds nothing; a change clears the status message.
  assert.equal(E.commitHistory(branched), branched);
  assert.equal(drag({ ...branched, statusMessage: 'Enregistré' }, [300, 300], [350, 350]).statusMessage, null);
  // A failed load has no history, so nothing counts as changed.
  assert.equal(E.isDirty(E.loadFailed(E.initialState({ id: 'c' }), 'x')), false);
});

test('stored documents: absent gives the empty one, a malformed one fails the load', () => {
  assert.deepEqual(E.storedDocument({ id: 'c' }), { shapes: [], crop: null });
  const doc = { shapes: [{ t: 'blur', x: 1, y: 2, w: 3, h: 4 }], crop: null };
  assert.equal(E.storedDocument({ id: 'c', annotations: doc }), doc);
  for (const annotations of [null, 5, { shapes: 'x' }, { shapes: [{ t: 'arrow' }] }]) {
    assert.throws(() => E.storedDocument({ id: 'c', annotations }), { message: 'annotations illisibles' });
  }
});

test('fitting the view', () => {
  assert.equal(E.fitScale(300, 200, 1000, 500), 0.268);
  assert.equal(E.fitScale(3000, 2000, 100, 100), 2);
  assert.equal(E.fitScale(40, 40, 4000, 4000), 0.05);
});

test('editor keys', () => {
  const k = (key, mods = {}) => ({ key, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });
  const idle = { textOpen: false, hasSelection: false, locked: false };
  const selected = { ...idle, hasSelection: true };
  const cases = [
    [k('z', { ctrlKey: true }), idle, { action: 'undo', prevent: true }],
    [k('Z', { ctrlKey: true, shiftKey: true }), idle, { action: 'redo', prevent: true }],
    [k('y', { metaKey: true }), idle, { action: 'redo', prevent: true }],
    [k('s', { ctrlKey: true }), idle, { action: 'save', prevent: true }],
    [k('c', { ctrlKey: true }), idle, { action: 'copy', prevent: true }],
    [k('c', { ctrlKey: true }), { ...idle, locked: true }, { action: 'none', prevent: true }],
    [k('v', { ctrlKey: true }), idle, null],
    [k('Escape'), selected, { action: 'deselect', prevent: true }],
    [k('Escape'), idle, { action: 'close', prevent: true }],
    [k('Delete'), selected, { action: 'delete' }],
    [k('Backspace'), selected, { action: 'delete' }],
    [k('Delete'), idle, null],
    [k('V', { shiftKey: true }), idle, { action: 'tool', tool: 'select' }],
    [k('h', { altKey: true }), idle, { action: 'tool', tool: 'mark' }],
    [k('c'), idle, { action: 'tool', tool: 'crop' }],
    [k('x'), idle, null],
    [k('z', { ctrlKey: true }), { ...idle, textOpen: true }, null],
    [k('Delete'), { ...selected, textOpen: true }, null],
    [k('t'), { ...idle, textOpen: true }, null],
  ];
  for (const [event, ctx, answer] of cases) assert.deepEqual(E.editorKey(event, ctx), answer, JSON.stringify([event, ctx]));
  assert.deepEqual(
    E.TOOLS.map((t) => t.key).join(''),
    'varephtbnc',
  );
});

test('save body: u32 little-endian length of the UTF-8 text, the text, the PNG', () => {
  const png = Uint8Array.of(0x89, 0x50, 0x4e, 0x47);
  const empty = E.saveBody('{"shapes":[],"crop":null}', png);
  assert.deepEqual([...empty.slice(0, 4)], [0x19, 0, 0, 0]);
  assert.equal(new TextDecoder().decode(empty.slice(4, 29)), '{"shapes":[],"crop":null}');
  assert.deepEqual([...empty.slice(29)], [...png]);
  const accented = E.saveBody('"é"', png);
  assert.deepEqual([...accented.slice(0, 4)], [4, 0, 0, 0]);
  assert.equal(accented.length, 4 + 4 + 4);
});

test('export region: the crop as it is, rounded only for the PNG size', () => {
  assert.deepEqual(E.exportRegion({ shapes: [], crop: { x: 10.4, y: 20, w: 100.3, h: 50.6 } }, 800, 600), {
    x: 10.4,
    y: 20,
    w: 100.3,
    h: 50.6,
    width: 100,
    height: 51,
  });
  assert.deepEqual(E.exportRegion({ shapes: [], crop: null }, 800, 600), { x: 0, y: 0, w: 800, h: 600, width: 800, height: 600 });
});
