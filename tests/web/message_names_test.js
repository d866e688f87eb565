// The names of the messages between the page (page.js), its worker
// (worker.js) and the program's layer (browser/library_flakefall.js) agree:
// each file is run here on stand-ins for the browser, and what it sends,
// handles and calls is read from what it does, not from its text.
//
//   node message_names_test.js WEB_DIR
//
// Fails (status 1) naming each name one side uses and the other lacks.
'use strict';

const fs = require('fs');
const path = require('path');
const vm = require('vm');

const web = process.argv[2];
const source = (name) => fs.readFileSync(path.join(web, name), 'utf8');
const faults = [];
function same(what, got, wanted) {
  const a = [...new Set(got)].sort();
  const b = [...new Set(wanted)].sort();
  if (JSON.stringify(a) !== JSON.stringify(b)) faults.push(`${what}: ${a.join(' ')} against ${b.join(' ')}`);
}
const noop = () => {};

// --- The program's layer: what it puts on Module for the page to call, and
// the callbacks it calls. Module is a recorder of the names read on it.
function layer() {
  let library = null;
  const read = new Set();
  const values = {};
  const Module = new Proxy(values, {
    get(target, name) {
      read.add(name);
      if (name in target) return target[name];
      // The program's exports, and callbacks the page would have.
      return typeof name === 'string' ? noop : undefined;
    },
  });
  const listeners = {};
  const canvas = { addEventListener: (type, f) => { listeners[type] = f; } };
  const gl = new Proxy({}, { get: () => () => true });
  canvas.getContext = () => gl;
  const context = vm.createContext({
    Module, ABORT: false, ExitStatus: class {}, performance: { now: () => 0, timeOrigin: 0 },
    requestAnimationFrame: noop, UTF8ToString: () => 'flakefall', LibraryManager: { library: {} },
    mergeInto: (into, functions) => { library = functions; },
  });
  vm.runInContext(source('browser/library_flakefall.js'), context);
  context.flakefall = library.$flakefall;
  context._flakefall_setup = noop;
  values.canvas = canvas;
  read.clear();
  library.flakefall_open(640, 480, 0, 0, 0, 0, 0, 0);
  const given = Object.keys(values).filter((name) => name !== 'canvas');
  library.flakefall_swapped();
  library.flakefall_idled(1);
  listeners.webglcontextlost({ preventDefault: noop });
  listeners.webglcontextrestored({});
  values.visible(false);
  values.visible(true);
  return { given, calls: [...read].filter((name) => /^on[A-Z]/.test(name)) };
}

// --- The worker: the Module callbacks it passes on to the page, and what it
// passes on from the page to the program.
function worker() {
  const told = [];
  const context = vm.createContext({
    postMessage: (message) => told.push(message[0]), close: noop, console, importScripts: noop,
  });
  context.self = context;
  vm.runInContext(source('worker.js'), context);
  const Module = context.Module;
  const callbacks = Object.keys(Module).filter((name) => name !== 'print');
  callbacks.forEach((name) => Module[name]());
  // The page's messages reach the program's Module function of that name.
  const reached = [];
  Module.passedOn = () => reached.push('passedOn');
  context.onmessage({ data: ['passedOn'] });
  if (!reached.length) faults.push('worker.js does not pass a message on to the Module function of its name');
  return { callbacks, told };
}

// --- The page: what it sends its worker when the visitor acts, and the
// callbacks of its Module.
function page() {
  const sent = [];
  const element = () => {
    const listeners = {};
    return {
      listeners, dataset: {}, style: { setProperty: noop }, hidden: true,
      addEventListener: (type, f) => { listeners[type] = f; },
      setAttribute: noop, getAttribute: noop, hasAttribute: () => true, focus: noop,
      appendChild: noop, remove: noop, querySelector: () => null, textContent: '',
      transferControlToOffscreen: () => ({}),
      getBoundingClientRect: () => ({ left: 0, top: 0, width: 640, height: 480 }),
    };
  };
  const elements = {};
  const documentListeners = {};
  const document = {
    visibilityState: 'visible', readyState: 'complete',
    getElementById: (id) => (elements[id] = elements[id] || element()),
    querySelectorAll: () => [], querySelector: () => null, createElement: element,
    createTextNode: noop, addEventListener: (type, f) => { documentListeners[type] = f; },
    documentElement: Object.assign(element(), { classList: { toggle: noop } }),
    body: element(),
  };
  let theWorker = null;
  class Worker {
    constructor() { theWorker = this; }
    postMessage(message) { sent.push(message[0]); }
    terminate() {}
  }
  const window = {
    matchMedia: () => ({ matches: false }), addEventListener: noop, devicePixelRatio: 1,
  };
  const context = vm.createContext(Object.assign(window, {
    window, document, location: { protocol: 'http:', href: 'http://localhost/' },
    navigator: { maxTouchPoints: 0 }, Worker, OffscreenCanvas: function () {},
    fetch: () => new Promise(noop), setTimeout: noop, requestAnimationFrame: noop,
    performance: { getEntriesByType: () => [] }, console, HTMLButtonElement: function () {},
    WebAssembly: { CompileError: Error },
  }));
  vm.runInContext(source('page.js'), context);
  const handled = Object.keys(window.Module);
  const receive = (...message) => theWorker.onmessage({ data: message });
  receive('probed', true);
  sent.length = 0;
  receive('onOpen', 640, 480, 'flakefall');
  receive('postRun');
  receive('onAnimating', true);
  window.Module.key(120);
  window.Module.loseContext(false);
  const canvas = elements.canvas;
  canvas.listeners.mousedown({ button: 0, clientX: 1, clientY: 1 });
  canvas.listeners.mousemove({ clientX: 2, clientY: 2 });
  document.visibilityState = 'hidden';
  documentListeners.visibilitychange();
  return { handled, sent };
}

const program = layer();
const between = worker();
const visitor = page();
same('the page sends, the program has', visitor.sent, program.given);
same('the program calls, the worker passes on', program.calls,
     between.callbacks.filter((name) => /^on[A-Z]/.test(name) && name !== 'onRuntimeInitialized' &&
                                        name !== 'onExit' && name !== 'onAbort'));
// Every callback the worker passes on is one the page's Module has.
same('the worker passes on, the page handles', between.told,
     between.told.filter((name) => visitor.handled.includes(name)));
if (faults.length) {
  faults.forEach((f) => console.error(`message names disagree: ${f}`));
  process.exit(1);
}
console.log(`the page sends ${[...new Set(visitor.sent)].sort().join(' ')}; the worker passes on ` +
            `${between.told.join(' ')}: each is known on the other side`);
