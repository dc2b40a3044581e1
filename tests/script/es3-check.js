// Finds what ExtendScript, an ES3 engine, would not run in a script: later
// syntax (let/const, arrow functions, template literals, classes, spread,
// default or destructured parameters, shorthand and accessor properties,
// trailing commas, new number and regular-expression forms) and the later
// library names that are easy to reach for (JSON, Array.prototype.forEach,
// String.prototype.trim...). It works on tokens, so it sees code only, never
// comments or strings. `.indexOf` is refused whatever it is called on: the
// tokens cannot tell a string's (ES3) from an array's (ES5).
'use strict';

const PUNCTUATORS = [
  '>>>=', '...', '===', '!==', '**=', '<<=', '>>=', '>>>', '&&=', '||=', '??=',
  '=>', '==', '!=', '<=', '>=', '&&', '||', '??', '?.', '++', '--', '+=', '-=',
  '*=', '/=', '%=', '&=', '|=', '^=', '<<', '>>', '**',
  '{', '}', '(', ')', '[', ']', ';', ',', '<', '>', '+', '-', '*', '%', '&',
  '|', '^', '!', '~', '?', ':', '=', '.', '/', '@', '#',
];

const LATER_PUNCTUATORS = new Set(['=>', '...', '**', '**=', '?.', '??', '??=', '&&=', '||=', '@', '#']);
const LATER_KEYWORDS = new Set(['let', 'const', 'class', 'extends', 'super', 'import', 'export',
  'async', 'await', 'yield', 'static']);
const LATER_GLOBALS = new Set(['JSON', 'Promise', 'Symbol', 'Map', 'Set', 'WeakMap', 'WeakSet',
  'Proxy', 'Reflect']);
const LATER_MEMBERS = new Set(['forEach', 'map', 'filter', 'reduce', 'reduceRight', 'some', 'every',
  'indexOf', 'lastIndexOf', 'trim', 'trimLeft', 'trimRight', 'trimStart', 'trimEnd', 'bind',
  'isArray', 'keys', 'create', 'defineProperty', 'defineProperties', 'getPrototypeOf', 'freeze',
  'seal', 'now', 'toISOString', 'includes', 'find', 'findIndex', 'startsWith', 'endsWith',
  'repeat', 'padStart', 'padEnd', 'assign', 'entries', 'fill']);
// Words after which a slash starts a regular expression, not a division.
const BEFORE_REGEX = new Set(['return', 'typeof', 'instanceof', 'in', 'new', 'delete', 'void',
  'throw', 'case', 'do', 'else']);

const ES3_NUMBER = /^(?:0[xX][0-9a-fA-F]+|(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)$/;

function tokenize(src) {
  const tokens = [];
  let i = 0;
  let line = 1;
  const push = (type, text) => tokens.push({ type, text, line });
  const regexAllowed = () => {
    const prev = tokens[tokens.length - 1];
    if (!prev) return true;
    if (prev.type === 'punct') return ![')', ']', '}'].includes(prev.text);
    return prev.type === 'name' && BEFORE_REGEX.has(prev.text);
  };
  while (i < src.length) {
    const ch = src[i];
    const rest = src.slice(i);
    if (ch === '\n') { ++line; ++i; continue; }
    if (/\s/.test(ch)) { ++i; continue; }
    if (rest.startsWith('//')) { while (i < src.length && src[i] !== '\n') ++i; continue; }
    if (rest.startsWith('/*')) {
      const end = src.indexOf('*/', i + 2);
      if (end < 0) throw new Error(`line ${line}: unterminated comment`);
      line += src.slice(i, end).split('\n').length - 1;
      i = end + 2;
      continue;
    }
    if (ch === '"' || ch === "'" || ch === '`') {
      let j = i + 1;
      while (j < src.length && src[j] !== ch) {
        if (src[j] === '\\') ++j;
        else if (src[j] === '\n' && ch !== '`') throw new Error(`line ${line}: unterminated string`);
        ++j;
      }
      if (j >= src.length) throw new Error(`line ${line}: unterminated string`);
      push(ch === '`' ? 'template' : 'string', src.slice(i, j + 1));
      line += src.slice(i, j).split('\n').length - 1;
      i = j + 1;
      continue;
    }
    const number = /^(?:\d|\.\d)(?:[eE][+-]\d|[\w.])*/.exec(rest);
    if (number) { push('number', number[0]); i += number[0].length; continue; }
    const name = /^[A-Za-z_$][\w$]*/.exec(rest);
    if (name) { push('name', name[0]); i += name[0].length; continue; }
    if (ch === '/' && regexAllowed()) {
      let j = i + 1;
      let inClass = false;
      while (j < src.length && (inClass || src[j] !== '/')) {
        if (src[j] === '\n') throw new Error(`line ${line}: unterminated regular expression`);
        if (src[j] === '\\') ++j;
        else if (src[j] === '[') inClass = true;
        else if (src[j] === ']') inClass = false;
        ++j;
      }
      const flags = /^[A-Za-z]*/.exec(src.slice(j + 1))[0];
      push('regex', src.slice(i, j + 1 + flags.length));
      tokens[tokens.length - 1].flags = flags;
      i = j + 1 + flags.length;
      continue;
    }
    const punct = PUNCTUATORS.find((p) => rest.startsWith(p));
    if (!punct) throw new Error(`line ${line}: unexpected character ${JSON.stringify(ch)}`);
    push('punct', punct);
    i += punct.length;
  }
  return tokens;
}

// Whether a '{' whose previous token is prev opens an object literal.
function opensObject(prev) {
  if (!prev) return false;
  if (prev.type === 'punct') return ![')', ']', '}', ';'].includes(prev.text);
  return prev.type === 'name' && ['return', 'typeof', 'in', 'case', 'throw'].includes(prev.text);
}

// Returns a list of "line N: what" findings; empty when the code is ES3.
function es3Problems(src) {
  const tokens = tokenize(src);
  const problems = [];
  const report = (t, what) => problems.push(`line ${t.line}: ${what}`);
  const is = (t, type, text) => t && t.type === type && (text === undefined || t.text === text);
  const brackets = [];
  let propertyExpected = false;

  tokens.forEach((t, k) => {
    const prev = tokens[k - 1];
    const next = tokens[k + 1];
    const afterDot = is(prev, 'punct', '.');

    if (propertyExpected) {
      propertyExpected = false;
      const key = ['name', 'string', 'number'].includes(t.type);
      if (!(is(t, 'punct', '}') || (key && is(next, 'punct', ':')))) {
        report(t, `object literal entry "${t.text}" is not "key: value" (shorthand, method, accessor, spread or computed key)`);
      }
    }
    if (t.type === 'template') report(t, 'template literal');
    if (t.type === 'number' && !ES3_NUMBER.test(t.text)) report(t, `number ${t.text}`);
    if (t.type === 'regex' && /[^gim]/.test(t.flags)) report(t, `regular expression flags ${t.flags}`);
    if (t.type === 'punct' && LATER_PUNCTUATORS.has(t.text)) report(t, `"${t.text}"`);
    if (t.type === 'name' && !afterDot && LATER_KEYWORDS.has(t.text)) report(t, `"${t.text}"`);
    if (t.type === 'name' && !afterDot && LATER_GLOBALS.has(t.text)) report(t, `${t.text}`);
    if (t.type === 'name' && afterDot && LATER_MEMBERS.has(t.text)) report(t, `.${t.text}`);
    if (is(t, 'punct', ',') && (is(next, 'punct', ']') || is(next, 'punct', '}'))) report(t, 'trailing comma');
    if (is(t, 'name', 'var') && (is(next, 'punct', '{') || is(next, 'punct', '['))) report(t, 'destructuring');
    if (is(t, 'name', 'for') && is(next, 'punct', '(')) {
      const loopVar = is(tokens[k + 2], 'name', 'var') ? k + 3 : k + 2;
      if (is(tokens[loopVar + 1], 'name', 'of')) report(t, 'for...of');
    }
    if (is(t, 'name', 'function')) {
      let j = is(next, 'name') ? k + 2 : k + 1;
      if (!is(tokens[j], 'punct', '(')) report(t, 'function without a parameter list');
      for (++j; j < tokens.length && !is(tokens[j], 'punct', ')'); ++j) {
        if (!is(tokens[j], 'name') && !is(tokens[j], 'punct', ',')) {
          report(tokens[j], `parameter list holds "${tokens[j].text}" (default, rest or destructuring)`);
          break;
        }
      }
    }

    if (is(t, 'punct', '{')) {
      const kind = opensObject(prev) ? 'object' : 'block';
      brackets.push(kind);
      propertyExpected = kind === 'object';
    } else if (is(t, 'punct', '(') || is(t, 'punct', '[')) {
      brackets.push(t.text);
    } else if (['}', ')', ']'].includes(t.text) && t.type === 'punct') {
      brackets.pop();
    } else if (is(t, 'punct', ',') && brackets[brackets.length - 1] === 'object') {
      propertyExpected = true;
    }
  });
  return problems;
}

module.exports = { es3Problems, tokenize };
