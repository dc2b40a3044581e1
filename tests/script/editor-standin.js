// A small stand-in of the image editor's scripting objects for running
// scripts/velbrook-resize.jsx in a Node.js vm context. It records every call
// the script makes (module runs with their descriptors, the resize, history
// moves, messages) in one ordered log, and plays the Velbrook module's side
// of the scripting event with answers a test can replace per action.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPT_PATH = process.env.VELBROOK_SCRIPT ||
  path.join(__dirname, '..', '..', 'scripts', 'velbrook-resize.jsx');

// Four characters, the first in the most significant byte, as the editor's
// charIDToTypeID gives them.
function charId(code) {
  if (typeof code !== 'string' || code.length !== 4) {
    throw new Error(`charIDToTypeID needs four characters, got ${JSON.stringify(code)}`);
  }
  let id = 0;
  for (let i = 0; i < 4; ++i) id = id * 256 + code.charCodeAt(i);
  return id;
}

function charCode(id) {
  let text = '';
  for (let shift = 24; shift >= 0; shift -= 8) {
    text += String.fromCharCode(Math.floor(id / 2 ** shift) % 256);
  }
  return text;
}

// String ids are small numbers, so they never collide with four-character ids.
const stringIds = new Map();
function stringId(name) {
  if (!stringIds.has(name)) stringIds.set(name, 1000 + stringIds.size);
  return stringIds.get(name);
}

class ActionDescriptor {
  constructor() { this.entries = new Map(); }
  putEnumerated(key, type, value) { this.entries.set(key, { kind: 'enum', type, value }); }
  putString(key, value) { this.entries.set(key, { kind: 'string', value }); }
  putBoolean(key, value) { this.entries.set(key, { kind: 'boolean', value }); }
  hasKey(key) { return this.entries.has(key); }
  entry(key, kind) {
    const e = this.entries.get(key);
    if (!e || e.kind !== kind) throw new Error(`no ${kind} under ${charCode(key)}`);
    return e;
  }
  getEnumerationValue(key) { return this.entry(key, 'enum').value; }
  getEnumerationType(key) { return this.entry(key, 'enum').type; }
  getString(key) { return this.entry(key, 'string').value; }
  getBoolean(key) { return this.entry(key, 'boolean').value; }
  // The entries as four-character codes, for assertions.
  decoded() {
    const out = {};
    for (const [key, e] of this.entries) {
      out[charCode(key)] = e.kind === 'enum' ? { type: charCode(e.type), value: charCode(e.value) } : e.value;
    }
    return out;
  }
}

class ActionReference {
  constructor() { this.parts = []; }
  putEnumerated(cls, type, value) { this.parts.push({ cls, type, value }); }
}

// Sizes convert to pixels only from pixels: the editor gives a document's
// size in ruler units, so the script must put the ruler in pixels first.
function UnitValue(value, unit) {
  if (!(this instanceof UnitValue)) return new UnitValue(value, unit);
  this.value = value;
  this.type = unit;
}
UnitValue.prototype.as = function as(wanted) {
  if (wanted !== 'px' || this.type !== 'px') {
    throw new Error(`stand-in converts px only, not ${this.type} to ${wanted}`);
  }
  return this.value;
};

// A minimal ScriptUI: containers and controls with names, dropdown lists
// with a selection, and show() answered by the test.
class Control {
  constructor(type, text, props) {
    this.type = type;
    this.children = [];
    this.properties = props || {};
    this.enabled = true;
    if (type === 'dropdownlist') {
      this.items = (text || []).map((t, index) => ({ text: t, index }));
      this._selection = null;
    } else {
      this.text = text === undefined ? '' : String(text);
    }
    if (type === 'checkbox') this.value = false;
  }
  get selection() { return this._selection; }
  set selection(which) {
    this._selection = typeof which === 'number' ? this.items[which] : which;
  }
  add(type, bounds, text, props) {
    const c = new Control(type, text, props);
    this.children.push(c);
    return c;
  }
  findElement(name) {
    for (const c of this.children) {
      if (c.properties.name === name) return c;
      const inner = c.findElement(name);
      if (inner) return inner;
    }
    return null;
  }
  // What a user does in a field or a list: change it, then the handler runs.
  type_(text) { this.text = text; if (this.onChanging) this.onChanging(); }
  choose(index) { this.selection = index; if (this.onChange) this.onChange(); }
  click() { this.value = !this.value; if (this.onClick) this.onClick(); }
}

// options: mode ('RGB' | 'CMYK' ...), bits (8 | 16), width, height,
// selection (bool), layerMask (bool), layer (a LayerKind name such as
// 'TEXT', or 'group'; a pixel layer otherwise), documents (0 for none),
// answers ({ GVrs, Stp1, Stp2: function(command, module) returning a
// descriptor or throwing; module.standard holds the working module's
// actions }), resizeThrows, restoreThrows, onShow (function(win) -> 1 | 2).
function makeEditor(options = {}) {
  const log = [];
  const alerts = [];
  const Units = { PIXELS: { name: 'PIXELS' }, INCHES: { name: 'INCHES' } };
  const preferences = { rulerUnits: Units.INCHES };

  const DocumentMode = { RGB: { name: 'RGB' }, CMYK: { name: 'CMYK' }, GRAYSCALE: { name: 'GRAYSCALE' } };
  const BitsPerChannelType = { EIGHT: { name: 'EIGHT' }, SIXTEEN: { name: 'SIXTEEN' } };
  const ResampleMethod = { BICUBIC: { name: 'BICUBIC' }, NEARESTNEIGHBOR: { name: 'NEARESTNEIGHBOR' } };
  const DialogModes = { NO: { name: 'NO' }, ALL: { name: 'ALL' } };
  const LayerKind = {};
  for (const name of ['NORMAL', 'TEXT', 'SMARTOBJECT', 'LEVELS', 'CURVES', 'SOLIDFILL']) {
    LayerKind[name] = { name };
  }
  const layer = options.layer === 'group' ? { typename: 'LayerSet' }
    : { typename: 'ArtLayer', kind: LayerKind[options.layer ?? 'NORMAL'] };

  // History: each state remembers the document's size and what its pixels
  // are; stepping back to a state brings both back.
  const start = { name: 'Open', width: options.width ?? 4000, height: options.height ?? 3000, pixels: 'original' };
  const history = [start];
  let current = start;
  function pushState(name, change) {
    current = { ...current, name, ...change };
    history.push(current);
  }

  const doc = {
    mode: DocumentMode[options.mode ?? 'RGB'],
    bitsPerChannel: options.bits === 16 ? BitsPerChannelType.SIXTEEN : BitsPerChannelType.EIGHT,
    resolution: 300,
    activeLayer: layer,
    get width() { return sizeInRulerUnits(current.width); },
    get height() { return sizeInRulerUnits(current.height); },
    selection: {
      get bounds() {
        if (!options.selection) throw new Error('There is no selection.');
        return [0, 0, 10, 10];
      },
    },
    get historyStates() { return history.slice(); },
    get activeHistoryState() { return current; },
    set activeHistoryState(state) {
      log.push({ call: 'history', state: state.name });
      if (options.restoreThrows) throw new Error('The history state is no longer available.');
      current = state;
    },
    resizeImage(width, height, resolution, method) {
      log.push({ call: 'resize', width, height, resolution, method, ruler: preferences.rulerUnits });
      if (options.resizeThrows) throw new Error('Not enough memory.');
      if (!(width instanceof UnitValue) || width.type !== 'px' || height.type !== 'px') {
        throw new Error('resize expects pixel sizes in this test');
      }
      pushState('Image Size', { width: width.value, height: height.value, pixels: 'resampled by the editor' });
    },
  };
  function sizeInRulerUnits(px) {
    return preferences.rulerUnits === Units.PIXELS ? new UnitValue(px, 'px')
      : new UnitValue(px / doc.resolution, 'in');
  }

  function answer(status, extra) {
    const d = new ActionDescriptor();
    if (status !== null) d.putEnumerated(charId('Rslt'), charId('TRsl'), charId(status));
    if (extra) extra(d);
    return d;
  }
  // The module as it behaves when installed and working. It holds the
  // capture of "Stp1" until a "Stp2" consumes it; a "Stp2" at the captured
  // size gives back the captured pixels.
  let capture = null;
  const standard = {
    GVrs: () => answer('OK  ', (d) => d.putString(charId('KVrs'), '2.01')),
    Stp1: () => {
      capture = { width: current.width, height: current.height, pixels: current.pixels };
      pushState('VBHiddenFilter', { pixels: current.pixels + ', captured' });
      return answer('OK  ');
    },
    Stp2: (command) => {
      if (capture === null) throw new Error('The filter found no captured image.');
      const sharpness = command.hasKey(charId('Ksrp')) ? charCode(command.getEnumerationValue(charId('Ksrp'))) : 'Nrml';
      const same = capture.width === current.width && capture.height === current.height;
      pushState('VBHiddenFilter', { pixels: same ? capture.pixels : `rendered by Velbrook (${sharpness})` });
      capture = null;
      return answer('OK  ');
    },
  };
  const module = { ...standard, ...options.answers };

  // The editor disables the module wherever a filter cannot run.
  const filterable = layer.typename === 'ArtLayer' && layer.kind === LayerKind.NORMAL;

  function executeAction(event, command, mode) {
    const decoded = command.decoded();
    const action = decoded['Act '] && decoded['Act '].value;
    log.push({ call: 'action', event: charCode(event), action, command: decoded, mode, size: [current.width, current.height] });
    if (event !== charId('qzVb') || !module[action] || !filterable) {
      throw new Error('General error: the command is not available.');
    }
    return module[action](command, { answer, pushState, standard });
  }

  function executeActionGet(ref) {
    log.push({ call: 'get', parts: ref.parts.map((p) => [charCode(p.cls), charCode(p.type), charCode(p.value)]) });
    const d = new ActionDescriptor();
    d.putBoolean(stringId('hasUserMask'), Boolean(options.layerMask));
    return d;
  }

  const windows = [];
  class Window extends Control {
    constructor(type, title) {
      super(type, title);
      this.title = title;
      windows.push(this);
    }
    show() {
      log.push({ call: 'dialog' });
      return options.onShow ? options.onShow(this) : 2;
    }
  }

  const app = {
    documents: { length: options.documents ?? 1 },
    get activeDocument() {
      if (this.documents.length === 0) throw new Error('No such element');
      return doc;
    },
    preferences,
  };

  const context = vm.createContext({
    app, Units, UnitValue, DocumentMode, BitsPerChannelType, ResampleMethod, DialogModes, LayerKind,
    ActionDescriptor, ActionReference, executeAction, executeActionGet, Window,
    charIDToTypeID: charId,
    typeIDToCharID: charCode,
    stringIDToTypeID: stringId,
    alert: (message) => { log.push({ call: 'alert', message }); alerts.push(message); },
  });

  return {
    context, log, alerts, doc, history, windows, preferences, Units, DialogModes, ResampleMethod,
    get state() { return current; },
    // What the module still holds after the script: null once consumed.
    get capture() { return capture; },
    start,
    answer,
    // Loads the script; without the dialog its entry does not run by itself.
    load({ dialog = false } = {}) {
      if (!dialog) context.VELBROOK_RESIZE_NO_DIALOG = true;
      vm.runInContext(fs.readFileSync(SCRIPT_PATH, 'utf8'), context, { filename: SCRIPT_PATH });
      return context.VelbrookResize;
    },
    // The module runs and the resize, in order, for checking the sequence.
    steps() {
      return log.filter((e) => e.call === 'action' || e.call === 'resize' || e.call === 'history')
        .map((e) => (e.call === 'action' ? e.action : e.call));
    },
  };
}

module.exports = { makeEditor, charId, charCode, SCRIPT_PATH };
