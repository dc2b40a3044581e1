// Runs scripts/velbrook-resize.jsx against a stand-in of the image editor's
// scripting objects: the order of the module's steps and the resize, the
// codes in every command, the size arithmetic, every way the resize can fail
// (each must put the history back and tell the user), the dialog, and that
// the script stays within ExtendScript's ES3.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');
const { makeEditor, SCRIPT_PATH } = require('./editor-standin');
const { es3Problems } = require('./es3-check');

const NORMAL = { unit: 'px', width: 1000, keepAspect: true, sharpness: 'normal' };

function resize(editorOptions, runOptions) {
  const editor = makeEditor(editorOptions);
  const outcome = editor.load().run(runOptions);
  return { editor, outcome: { ...outcome } };
}

function actions(editor) {
  return editor.log.filter((e) => e.call === 'action');
}

test('a resize runs the version check, the capture, the resize and the rendering, in that order', () => {
  const { editor, outcome } = resize({}, NORMAL);
  assert.deepEqual(outcome, { ok: true, message: '', width: 1000, height: 750, version: '2.01' });
  assert.deepEqual(editor.steps(), ['GVrs', 'Stp1', 'resize', 'Stp2']);
  assert.equal(editor.state.pixels, 'rendered by Velbrook (Nrml)');
  assert.equal(editor.state.width, 1000);
  assert.equal(editor.state.height, 750);
  assert.equal(editor.alerts.length, 0);
  // The user's ruler is as it was; the resize itself ran in pixels.
  assert.equal(editor.preferences.rulerUnits, editor.Units.INCHES);
  const resizeCall = editor.log.find((e) => e.call === 'resize');
  assert.equal(resizeCall.ruler, editor.Units.PIXELS);
  assert.equal(resizeCall.resolution, 300);
  assert.equal(resizeCall.method, editor.ResampleMethod.BICUBIC);
});

test('every command is the module event with the action, and only the rendering carries the sharpness', () => {
  const { editor } = resize({}, { ...NORMAL, sharpness: 'sharper' });
  const runs = actions(editor);
  for (const run of runs) {
    assert.equal(run.event, 'qzVb');
    assert.equal(run.mode, editor.DialogModes.NO);
  }
  assert.deepEqual(runs.map((r) => r.command), [
    { 'Act ': { type: 'TAct', value: 'GVrs' } },
    { 'Act ': { type: 'TAct', value: 'Stp1' } },
    { 'Act ': { type: 'TAct', value: 'Stp2' }, Ksrp: { type: 'TShr', value: 'Srpr' } },
  ]);
});

test('each sharpness name gives its code; none gives normal; an unknown one stops before the module runs', () => {
  for (const [name, code] of [['smoother', 'Smth'], ['normal', 'Nrml'], ['sharper', 'Srpr'], [undefined, 'Nrml']]) {
    const { editor, outcome } = resize({}, { ...NORMAL, sharpness: name });
    assert.equal(outcome.ok, true, String(name));
    assert.deepEqual(actions(editor)[2].command.Ksrp, { type: 'TShr', value: code });
  }
  for (const name of ['crisp', 'toString']) {
    const { editor, outcome } = resize({}, { ...NORMAL, sharpness: name });
    assert.equal(outcome.ok, false);
    assert.match(outcome.message, /smoother, normal or sharper/);
    assert.deepEqual(editor.steps(), []);
  }
});

test('the new size in pixels or percent, with or without the aspect ratio', () => {
  const cases = [
    // [document, options, expected]
    [[4000, 3000], { unit: 'px', width: 1000, keepAspect: true }, [1000, 750]],
    [[4000, 3000], { unit: 'px', width: 1000, height: 90, keepAspect: true }, [1000, 750]],
    [[4000, 3000], { unit: 'px', width: 1000, height: 1000, keepAspect: false }, [1000, 1000]],
    [[4000, 3000], { unit: 'percent', width: 50, keepAspect: true }, [2000, 1500]],
    [[4000, 3000], { unit: 'percent', width: 50, height: 25, keepAspect: false }, [2000, 750]],
    [[4000, 3000], { unit: 'percent', width: 250, keepAspect: true }, [10000, 7500]],
    [[333, 222], { unit: 'px', width: 100, keepAspect: true }, [100, 67]],
    [[333, 222], { unit: 'percent', width: 33.3, keepAspect: true }, [111, 74]],
    [[1000, 1], { unit: 'percent', width: 10, keepAspect: true }, [100, 1]],
    [[1000, 3], { unit: 'px', width: 10, keepAspect: true }, [10, 1]],
    [[400, 300], { unit: 'px', width: 32767, height: 32767, keepAspect: false }, [32767, 32767]],
  ];
  for (const [[width, height], options, [newWidth, newHeight]] of cases) {
    const label = `${width}x${height} ${JSON.stringify(options)}`;
    const { editor, outcome } = resize({ width, height }, { ...options, sharpness: 'normal' });
    assert.equal(outcome.ok, true, `${label}: ${outcome.message}`);
    const call = editor.log.find((e) => e.call === 'resize');
    assert.deepEqual([call.width.value, call.height.value], [newWidth, newHeight], label);
  }
});

test('a size that cannot be made is refused before the module runs', () => {
  const cases = [
    [{ unit: 'px', width: 0, keepAspect: true }, /greater than 0/],
    [{ unit: 'px', width: -5, keepAspect: true }, /greater than 0/],
    [{ unit: 'px', width: NaN, keepAspect: true }, /greater than 0/],
    [{ unit: 'px', width: 100, height: undefined, keepAspect: false }, /greater than 0/],
    [{ unit: 'px', width: 32768, keepAspect: true }, /at most 32767/],
    [{ unit: 'percent', width: 1000, keepAspect: true }, /at most 32767/],
    [{ unit: 'px', width: 100, height: 40000, keepAspect: false }, /at most 32767/],
  ];
  for (const [options, message] of cases) {
    const { editor, outcome } = resize({}, { ...options, sharpness: 'normal' });
    assert.equal(outcome.ok, false, JSON.stringify(options));
    assert.match(outcome.message, message);
    assert.deepEqual(editor.steps(), []);
  }
});

test('a document the module cannot filter is refused with what to do, before anything runs', () => {
  const cases = [
    [{ mode: 'CMYK' }, /RGB images only.*RGB Color/],
    [{ mode: 'GRAYSCALE' }, /RGB images only/],
    [{ bits: 16 }, /8-bit images only.*8 Bits\/Channel/],
    [{ selection: true }, /whole image.*Deselect/],
    [{ layerMask: true }, /layer mask.*apply or delete/],
    [{ documents: 0 }, /No image is open/],
    // Layers the editor will not filter: without their own message the
    // module would look missing.
    [{ layer: 'TEXT' }, /text layer.*Rasterize > Type/],
    [{ layer: 'SMARTOBJECT' }, /smart object.*Rasterize > Smart Object/],
    [{ layer: 'LEVELS' }, /adjustment or fill layer/],
    [{ layer: 'SOLIDFILL' }, /adjustment or fill layer/],
    [{ layer: 'group' }, /layer group.*select a pixel layer/],
    // What the capture would refuse: a side beyond 32767, more than
    // 2^31 - 1 bytes of RGB.
    [{ width: 32768, height: 100 }, /at most 32767 pixels a side.*32768 x 100/],
    [{ width: 100, height: 40000 }, /at most 32767 pixels a side/],
    [{ width: 32767, height: 21847 }, /32767 x 21847 pixels.*2 GiB/],
  ];
  for (const [editorOptions, message] of cases) {
    const { editor, outcome } = resize(editorOptions, NORMAL);
    assert.equal(outcome.ok, false, JSON.stringify(editorOptions));
    assert.match(outcome.message, message);
    assert.deepEqual(editor.steps(), []);
    assert.equal(editor.state, editor.start);
    assert.doesNotMatch(outcome.message, /not installed/);
  }
});

test('the largest capture the module takes still runs', () => {
  // 32767 x 21846 x 3 is 2^31 - 2 bytes.
  const { editor, outcome } = resize({ width: 32767, height: 21846 }, NORMAL);
  assert.equal(outcome.ok, true, outcome.message);
  assert.deepEqual(editor.steps(), ['GVrs', 'Stp1', 'resize', 'Stp2']);
});

test('a missing module is reported with where to install it, and nothing is changed', () => {
  const cases = [
    [{ GVrs: () => { throw new Error('General error: the command is not available.'); } }, /not installed.*command is not available/],
    [{ GVrs: (c, m) => m.answer('Unkn') }, /not installed.*"Unkn"/],
    [{ GVrs: (c, m) => m.answer('OK  ') }, /gave no version/],
  ];
  for (const [answers, message] of cases) {
    const { editor, outcome } = resize({ answers }, NORMAL);
    assert.equal(outcome.ok, false);
    assert.match(outcome.message, message);
    assert.match(outcome.message, /Velbrook64\.8bf.*Plug-ins/);
    assert.deepEqual(editor.steps(), ['GVrs']);
    assert.equal(editor.state, editor.start);
  }
});

// Each Stp2 of `answers` after the first is the working module's.
function failingOnce(first) {
  let calls = 0;
  return (c, m) => (++calls === 1 ? first(c, m) : m.standard.Stp2(c));
}

test('every failure from the capture on puts the history back to the state before the capture', () => {
  const fail = () => { throw new Error('The filter reported an error.'); };
  // After a capture that succeeded, a rendering at the captured size
  // consumes it, and the history goes back once more.
  const release = ['history', 'Stp2', 'history'];
  const cases = [
    ['capture throws', { answers: { Stp1: fail } }, ['GVrs', 'Stp1', 'history'], /filter reported an error/],
    ['capture answers Unkn', { answers: { Stp1: (c, m) => m.answer('Unkn') } }, ['GVrs', 'Stp1', 'history'], /"Unkn" to "Stp1"/],
    ['capture answers without status', { answers: { Stp1: (c, m) => m.answer(null) } }, ['GVrs', 'Stp1', 'history'], /no status/],
    ['resize throws', { resizeThrows: true }, ['GVrs', 'Stp1', 'resize', ...release], /Not enough memory/],
    ['rendering throws after writing some rows', {
      answers: { Stp2: failingOnce((c, m) => { m.pushState('VBHiddenFilter', { pixels: 'half rendered' }); fail(); }) },
    }, ['GVrs', 'Stp1', 'resize', 'Stp2', ...release], /filter reported an error/],
    ['rendering answers NoCd', { answers: { Stp2: failingOnce((c, m) => m.answer('NoCd')) } },
      ['GVrs', 'Stp1', 'resize', 'Stp2', ...release], /"NoCd" to "Stp2"/],
    ['rendering cancelled after consuming the capture', {
      answers: { Stp2: failingOnce((c, m) => { m.standard.Stp2(c); throw new Error('User cancelled the operation'); }) },
    }, ['GVrs', 'Stp1', 'resize', 'Stp2', ...release], /cancelled/],
  ];
  for (const [label, editorOptions, steps, reason] of cases) {
    const editor = makeEditor(editorOptions);
    const before = editor.state;
    const outcome = editor.load().run(NORMAL);
    assert.equal(outcome.ok, false, label);
    assert.deepEqual(editor.steps(), steps, label);
    assert.equal(editor.state, before, `${label}: history back to before the capture`);
    assert.deepEqual([editor.state.width, editor.state.height, editor.state.pixels], [4000, 3000, 'original'], label);
    assert.match(outcome.message, reason, label);
    assert.match(outcome.message, /could not resize.*the image is as it was/, label);
    assert.equal(editor.preferences.rulerUnits, editor.Units.INCHES, label);
    assert.equal(editor.capture, null, `${label}: the module holds no capture`);
  }
});

test('the capture left by a failure is consumed at the captured size, with the normal sharpness', () => {
  const { editor, outcome } = resize({
    answers: { Stp2: failingOnce(() => { throw new Error('The filter reported an error.'); }) },
  }, NORMAL);
  assert.equal(outcome.ok, false);
  const renders = actions(editor).filter((a) => a.action === 'Stp2');
  assert.deepEqual(renders.map((a) => a.size), [[1000, 750], [4000, 3000]]);
  assert.deepEqual(renders[1].command.Ksrp, { type: 'TShr', value: 'Nrml' });
  assert.equal(editor.capture, null);
  assert.equal(editor.state, editor.start);
});

test('a capture cannot be consumed while the history is not back at the captured size', () => {
  const { editor, outcome } = resize({ restoreThrows: true, resizeThrows: true }, NORMAL);
  assert.equal(outcome.ok, false);
  assert.deepEqual(editor.steps(), ['GVrs', 'Stp1', 'resize', 'history']);
  assert.match(outcome.message, /could not be put back.*History panel/);
});

test('when the history cannot be put back the user is told how to do it', () => {
  const { editor, outcome } = resize({
    restoreThrows: true,
    answers: { Stp2: () => { throw new Error('The filter reported an error.'); } },
  }, NORMAL);
  assert.equal(outcome.ok, false);
  assert.deepEqual(editor.steps(), ['GVrs', 'Stp1', 'resize', 'Stp2', 'history']);
  assert.match(outcome.message, /could not be put back.*History panel/);
});

// The dialog as a user meets it: the script loaded as the menu runs it.
function withDialog(editorOptions, user) {
  const editor = makeEditor({ ...editorOptions, onShow: (win) => user(win, editor) });
  editor.load({ dialog: true });
  return editor;
}

test('the dialog offers the current size, keeps the aspect ratio by default and resizes with what the user chose', () => {
  const editor = withDialog({}, (win) => {
    assert.equal(win.findElement('width').text, '4000');
    assert.equal(win.findElement('height').text, '3000');
    assert.equal(win.findElement('keepAspect').value, true);
    assert.equal(win.findElement('sharpness').selection.text, 'normal');
    win.findElement('width').type_('1000');
    assert.equal(win.findElement('height').text, '750');
    win.findElement('sharpness').choose(0);
    return 1;
  });
  assert.deepEqual(editor.steps(), ['GVrs', 'Stp1', 'resize', 'Stp2']);
  assert.deepEqual([editor.state.width, editor.state.height], [1000, 750]);
  assert.equal(actions(editor)[2].command.Ksrp.value, 'Smth');
  assert.equal(editor.alerts.length, 0);
});

test('the dialog in percent, and with the aspect ratio released', () => {
  const percent = withDialog({}, (win) => {
    win.findElement('unit').choose(1);
    assert.equal(win.findElement('width').text, '100');
    win.findElement('width').type_('25');
    assert.equal(win.findElement('height').text, '25');
    return 1;
  });
  assert.deepEqual([percent.state.width, percent.state.height], [1000, 750]);

  const free = withDialog({}, (win) => {
    win.findElement('keepAspect').click();
    assert.equal(win.findElement('height').enabled, true);
    win.findElement('width').type_('800');
    assert.equal(win.findElement('height').text, '3000');
    win.findElement('height').type_(' 800 ');
    return 1;
  });
  assert.deepEqual([free.state.width, free.state.height], [800, 800]);
});

test('the dialog: cancel changes nothing, a bad entry or a failure is shown to the user', () => {
  const cancelled = withDialog({}, () => 2);
  assert.deepEqual(cancelled.steps(), []);
  assert.equal(cancelled.alerts.length, 0);

  const badEntry = withDialog({}, (win) => { win.findElement('width').type_('12px'); return 1; });
  assert.deepEqual(badEntry.steps(), []);
  assert.match(badEntry.alerts[0], /greater than 0/);

  const failed = withDialog({ answers: { Stp2: failingOnce(() => { throw new Error('Out of memory.'); }) } }, () => 1);
  assert.deepEqual(failed.steps(), ['GVrs', 'Stp1', 'resize', 'Stp2', 'history', 'Stp2', 'history']);
  assert.equal(failed.alerts.length, 1);
  assert.match(failed.alerts[0], /Out of memory.*the image is as it was/);
});

test('a document the module cannot filter is refused before the dialog opens', () => {
  for (const editorOptions of [{ mode: 'CMYK' }, { selection: true }, { documents: 0 }]) {
    const editor = withDialog(editorOptions, () => assert.fail('the dialog must not open'));
    assert.equal(editor.alerts.length, 1, JSON.stringify(editorOptions));
    assert.equal(editor.log.some((e) => e.call === 'dialog'), false);
    assert.deepEqual(editor.steps(), []);
  }
});

test('the script is ES3: it compiles and uses no later syntax or library names', () => {
  const source = fs.readFileSync(SCRIPT_PATH, 'utf8');
  assert.doesNotThrow(() => new vm.Script(source, { filename: SCRIPT_PATH }));
  assert.deepEqual(es3Problems(source), []);
});

test('the ES3 check finds each later construct and passes plain ES3', () => {
  const later = [
    'let a = 1;', 'const a = 1;', 'var f = (a) => a;', 'var s = `x`;', 'class A {}',
    'var a = [1, 2,];', 'var o = { a: 1, };', 'var o = { get a() { return 1; } };',
    'var o = { a };', 'var o = { f() {} };', 'var o = { ...p };', 'var o = { [k]: 1 };',
    'function f(a = 1) {}', 'function f(...a) {}', 'function f({ a }) {}', 'var [a] = b;',
    'for (var x of y) {}', 'f(...a);', 'var n = 0b101;', 'var n = 1_000;', 'var n = 2 ** 3;',
    'var r = /a/u;', 'a?.b;', 'a ?? b;', 'JSON.stringify(a);', 'a.forEach(f);', 'a.map(f);',
    "' x '.trim();", 'f.bind(this);', 'Object.keys(o);', 'Date.now();',
  ];
  for (const snippet of later) {
    assert.notDeepEqual(es3Problems(snippet), [], snippet);
  }
  const es3 = [
    'var o = { a: 1, "b": [1, 2], 3: { c: /x\\/y[/]/g } };',
    'var q = a / b / c; var r = (a) / 2; x = y[0] / 2;',
    'function f(a, b) { return /^\\s+$/.test(a) ? b : { k: a }; }',
    'if (a) { b(); } else { c(); } switch (a) { case 1: d(); }',
    'var n = 0x1F + 1.5e-3 + .5; // let const => `\n/* class */',
    'var s = "let \\" const" + \'=>\';',
  ];
  for (const snippet of es3) {
    assert.deepEqual(es3Problems(snippet), [], snippet);
  }
});
