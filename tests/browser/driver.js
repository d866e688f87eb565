// Drives one headless browser, Chromium or Firefox, for the harness's Browser
// (tests/harness/browser.py): reads one JSON command a line on stdin and
// answers each with one JSON line on stdout.
//
//   node driver.js --engine chromium|firefox --browser PATH --modules DIR [--disable-gpu]
//
// DIR is the node_modules folder that holds puppeteer-core (npm ci in the
// build tree). Commands ({"cmd": ..., ...}; every answer has "ok", and
// "error" when not ok):
//   open {url, timing, epoch, wait, webgl, width, height, scale, touch, reducedMotion,
//         forcedColors, loadTimeout, offscreen}
//                     a fresh profile's page at url; waits for the first frame
//                     unless wait is false (timing: time the page's
//                     animation-frame callbacks; epoch: seconds since 1970
//                     that Date reports, held there, from before any page
//                     script runs; webgl false: the
//                     browser offers no WebGL; width, height, scale: the
//                     viewport in CSS pixels and its devicePixelRatio; touch:
//                     a touch screen, the only pointer; reducedMotion: the
//                     system asks for reduced motion; forcedColors: forced-
//                     colour mode (Chromium: emulated; Firefox: its own
//                     colours overridden by the system's); loadTimeout: ms before
//                     the page says the files have not arrived, in place of
//                     its 30 s; offscreen false: the page sees no
//                     OffscreenCanvas)
//   viewport {width, height, scale}  changes the viewport of the open page
//   visit {url} / reload   the open page goes to url, or is reloaded, in the
//                     same profile and its cache
//   scroll {y}        scrolls the page to y CSS pixels, making it that much
//                     taller first
//   key {keys: [...]} presses the keys on the focused element, in order
//   chord {modifier, key}  the key pressed with the modifier held (Control, Alt)
//   keyEvent {key, code, shift}  one key with that key and code: in Chromium
//                     a real key event; over WebDriver BiDi, which derives the
//                     code from the key, a KeyboardEvent dispatched on the
//                     focused element
//   tap {selector}    a tap on the element's middle, by touch
//   focus {selector}  focuses the element
//   workerMessages    {sent}: each message the page has sent its worker, as
//                     [name, its first argument if a number]
//   statusLog         {log}: each change seen in #status since the page was
//                     opened, as [state, text]
//   axe {url}         {violations}: axe-core's report on the page, loaded
//                     from url (a script of the page's own origin)
//   shot              the canvas's picture: {width, height, rgb (base64, 3 bytes a pixel)}
//   baseline          {messages}: the console's errors and warnings for a bare
//                     WebGL 2 canvas redrawn for 60 frames, in a fresh profile
//                     (for --disable-gpu, under which Chromium has some)
//   state             {frames (completed frames), status, statusText,
//                     statusShown (the part of it displayed), frameText (the
//                     counter beside it), thread (where the program runs:
//                     worker or page), animating (the canvas's data-animating),
//                     seen (data-seen: 0 once the program has taken in that it is
//                     not seen, and draws nothing more),
//                     loadTimerRan (with loadTimeout: the page's timer has run),
//                     title, heading, buttons (each button's key, box,
//                     pressed, disabled, look: its computed colours), hint (the key
//                     hint's shown text), focused (the focused element's id or
//                     tag), layout (where the canvas, the title and the status
//                     line sit)}
//   console           the console's errors and warnings, the page's errors,
//                     failed requests and Content-Security-Policy violations so far
//   loseContext / restoreContext   through WEBGL_lose_context, by the page's
//                     Module.loseContext
//   frameTimes {frames} {times, started, callbacks}: for each of the next
//                     `frames` frames, when it was complete and when its
//                     animation-frame callback started; and how long each
//                     callback ran (ms)
//   frameTurns {frames} {turns}: for each of the next `frames` frames, the
//                     timestamp of the page's animation frame it was drawn
//                     in, or null (with timing, the program on the page)
//   pageFrames {count} returns once `count` animation frames of the page's
//                     thread have begun
//   pageShot {path}   a PNG of the whole page, written to path
//   keyDelays {count, key}  presses key count times, 20 to 50 ms apart:
//                     {delays (ms from when this driver sent each key to when
//                     a keydown listener on the page's thread ran), stamped
//                     (ms from each keydown's own timeStamp to then: Firefox
//                     stamps an event as it dispatches it, so there it is
//                     about 0), callbackShare (with timing: the share of that
//                     span spent in animation-frame callbacks)}
//   awayAndBack {url} goes to url, then back to the page, as the back button
//                     does (from the back/forward cache where the browser
//                     keeps it), until it draws again: {before, left, shown,
//                     back}, its frames before going, at its pagehide and
//                     pageshow (both null unless the cache kept the page)
//                     and as first seen back
//   hide / show       another tab in front of the page's, and the page's
//                     tab in front again; {visibility}: the page's
//                     document.visibilityState then
//   freeze / unfreeze (Chromium) the page frozen and resumed, through
//                     Page.setWebLifecycleState
//   click {selector, button}  a mouse click at the element's middle (button:
//                     left or right), scrolled into view
//   watchFrames / watchedFrames  from then on, the number the program gives
//                     each frame it completes, and "seen" or "unseen" as it
//                     takes in whether it is seen, in the order they came ({frames})
//   watchDefaults / defaults  from then on, each keydown and contextmenu
//                     event as it leaves the page ({events: [type, key, ctrl,
//                     defaultPrevented, target]})
//   hitAtCentre {selector}  {hit}: whether the element's middle, scrolled
//                     into view, is the element itself
//   elementColour {selector}  {mean: [r, g, b]}: the mean colour of the
//                     element's picture on the page (a screenshot of it)
//   description       (Chromium) {description}: the canvas's accessible
//                     description, as the browser computes it
//   close             ends the browser, then this driver
//
// Both engines are Debian's, driven by puppeteer-core, which downloads no
// browser: Chromium over the DevTools protocol, Firefox over WebDriver BiDi.
// In Chromium WebGL runs on SwiftShader in its GPU process, so that the page
// is composited as on a machine with a GPU and the console holds only what
// the page says. --disable-gpu (for where the GPU process cannot start, and
// for timing) drops the GPU process: Chromium then composites in software,
// reads every WebGL frame back and warns of a "GPU stall due to ReadPixels"
// for any WebGL canvas. Headless Firefox offers WebGL without a GPU only when
// forced to, and reaches Mesa's software renderer through the X display in
// DISPLAY.

'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

function argument(name) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
}

const ENGINE = argument('--engine') || 'chromium';
const BROWSER_PATH = argument('--browser');
const puppeteer = require(path.join(path.resolve(argument('--modules')), 'puppeteer-core'));

const CHROMIUM_FLAGS = [
  '--disable-quic', '--no-first-run', '--no-sandbox',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
].concat(process.argv.includes('--disable-gpu')
  ? ['--disable-gpu']
  : ['--use-angle=swiftshader', '--enable-unsafe-swiftshader']);
const LOAD_TIMEOUT_MS = 60000;

let browser = null;
let page = null;
let profile = null;
let messages = [];

async function closeBrowser() {
  if (browser) await browser.close().catch(() => {});
  browser = page = other = null;
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
  profile = null;
}

// Over WebDriver BiDi there is no touch or media emulation: Firefox is
// started with its preferences for a touch screen as the only pointer, and
// for reduced motion.
const FIREFOX_TOUCH = {
  'dom.w3c_touch_events.enabled': 1,
  'dom.maxtouchpoints.testing.value': 5,
  'ui.primaryPointerCapabilities': 1,
  'ui.allPointerCapabilities': 1,
};

function launchOptions(c) {
  const webgl = c.webgl !== false;
  if (ENGINE === 'firefox') {
    return {
      browser: 'firefox',
      executablePath: BROWSER_PATH,
      headless: true,
      extraPrefsFirefox: Object.assign(
        webgl ? { 'webgl.force-enabled': true } : { 'webgl.disabled': true },
        c.touch ? FIREFOX_TOUCH : {},
        c.reducedMotion ? { 'ui.prefersReducedMotion': 1 } : {},
        c.forcedColors ? { 'browser.display.document_color_use': 2 } : {}),
    };
  }
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'flakefall-chromium-'));
  return {
    browser: 'chrome',
    executablePath: BROWSER_PATH,
    headless: true,
    userDataDir: profile,
    args: CHROMIUM_FLAGS.concat(webgl ? [] : ['--disable-webgl']),
  };
}

// Notes every Content-Security-Policy violation the page reports, before
// any of its own scripts runs.
function watchPolicy() {
  window.flakefallViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.flakefallViolations.push(`${e.violatedDirective} blocked ${e.blockedURI || 'inline'}`);
  });
}

// Date from a fixed epoch (seconds since 1970) on, running at the real pace.
function fixClock(epoch) {
  // Frozen: the program seeds from time(), read once, however late the page
  // starts it; GLUT's clock is performance.now(), which goes on.
  const RealDate = Date;
  const now = () => epoch * 1000;
  function FixedDate(...args) {
    if (!new.target) return new RealDate(now()).toString();
    return args.length ? new RealDate(...args) : new RealDate(now());
  }
  FixedDate.prototype = RealDate.prototype;
  FixedDate.now = now;
  FixedDate.parse = RealDate.parse;
  FixedDate.UTC = RealDate.UTC;
  window.Date = FixedDate;
  // The page's worker, where the program may run, reads its own clock: it
  // is told to hold it at the same second.
  const RealWorker = window.Worker;
  if (RealWorker) {
    window.Worker = function Worker(url, options) {
      const worker = new RealWorker(url, options);
      worker.postMessage(['epoch', epoch]);
      return worker;
    };
    window.Worker.prototype = RealWorker.prototype;
  }
}

// The page's still-loading note after ms instead of 30 s; the timer it waits
// on notes when it has run (loadTimerRan in state).
function shortenLoadTimeout(ms) {
  window.flakefallLoadTimeoutMs = ms;
  const set = window.setTimeout.bind(window);
  window.setTimeout = (f, delay, ...rest) => set(typeof f === 'function' && delay === ms
    ? (...a) => { try { f(...a); } finally { window.flakefallLoadTimerRan = true; } }
    : f, delay, ...rest);
}

// Notes the name and first argument of each message the page sends its
// worker (for workerMessages), without the transferred canvas.
function watchWorkerMessages() {
  window.flakefallToWorker = [];
  const RealWorker = window.Worker;
  if (!RealWorker) return;
  window.Worker = function Worker(url, options) {
    const worker = new RealWorker(url, options);
    const send = worker.postMessage.bind(worker);
    worker.postMessage = (message, transfer) => {
      window.flakefallToWorker.push([message[0], typeof message[1] === 'number' ? message[1] : null]);
      return transfer ? send(message, transfer) : send(message);
    };
    return worker;
  };
  window.Worker.prototype = RealWorker.prototype;
}

// As a browser without OffscreenCanvas: the page runs the program itself.
function hideOffscreenCanvas() {
  delete window.OffscreenCanvas;
  delete HTMLCanvasElement.prototype.transferControlToOffscreen;
}

// With timing, every animation-frame callback the page asks for is wrapped so
// that it notes when it starts and how long it runs (for frameTimes).
function timeAnimationFrames() {
  const request = window.requestAnimationFrame.bind(window);
  // turn: the animation frame (its timestamp, shared by every callback in
  // it) while one of its callbacks runs, else null.
  window.flakefallTiming = { start: 0, durations: [], turn: null };
  window.requestAnimationFrame = (callback) => request((t) => {
    const start = performance.now();
    window.flakefallTiming.start = start;
    window.flakefallTiming.turn = t;
    try {
      callback(t);
    } finally {
      window.flakefallTiming.turn = null;
      window.flakefallTiming.durations.push(performance.now() - start);
    }
  });
}

function viewportOf(c) {
  const viewport = { width: c.width || 900, height: c.height || 900, deviceScaleFactor: c.scale || 1 };
  if (c.touch) Object.assign(viewport, { hasTouch: true, isMobile: true });
  return viewport;
}

async function launch(c) {
  await closeBrowser();
  messages = [];
  browser = await puppeteer.launch(launchOptions(c));
  // In Firefox the tab it starts with takes driven keys without their
  // default actions (space or Enter on a focused button does not press
  // it); a tab opened over WebDriver BiDi has them, as a visitor's has.
  page = (ENGINE !== 'firefox' && (await browser.pages())[0]) || (await browser.newPage());
  await page.setViewport(viewportOf(c));
  const features = [];
  if (c.reducedMotion) features.push({ name: 'prefers-reduced-motion', value: 'reduce' });
  if (c.forcedColors) features.push({ name: 'forced-colors', value: 'active' });
  // (puppeteer's emulateMediaFeatures knows no forced-colors: the protocol's own call)
  if (features.length && ENGINE === 'chromium') {
    const session = await page.createCDPSession();
    await session.send('Emulation.setEmulatedMedia', { media: '', features });
  }
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warn' || m.type() === 'warning') {
      messages.push(`console ${m.type()}: ${m.text()}`);
    }
  });
  page.on('pageerror', (e) => messages.push(`page error: ${e.message || e}`));
  page.on('requestfailed', (r) => {
    const failure = r.failure();
    messages.push(`request failed: ${r.url()} ${failure ? failure.errorText : ''}`);
  });
  page.on('response', (r) => {
    if (r.status() >= 400) messages.push(`HTTP ${r.status()}: ${r.url()}`);
  });
}

// Notes each change of the status element, as a screen reader would hear
// it: one entry for each batch of changes, even one to the same words.
function watchStatus() {
  window.flakefallStatusLog = [];
  document.addEventListener('DOMContentLoaded', () => {
    const status = document.getElementById('status');
    if (!status) return;
    new MutationObserver(() => {
      window.flakefallStatusLog.push([status.dataset.state || '', status.textContent]);
    }).observe(status, { childList: true, characterData: true, subtree: true,
                         attributes: true });
  });
}

async function open(c) {
  await launch(c);
  await page.evaluateOnNewDocument(watchPolicy);
  await page.evaluateOnNewDocument(watchStatus);
  if (c.epoch !== undefined && c.epoch !== null) await page.evaluateOnNewDocument(fixClock, c.epoch);
  if (c.timing) await page.evaluateOnNewDocument(timeAnimationFrames);
  if (c.offscreen === false) await page.evaluateOnNewDocument(hideOffscreenCanvas);
  await page.evaluateOnNewDocument(watchWorkerMessages);
  if (c.loadTimeout) await page.evaluateOnNewDocument(shortenLoadTimeout, c.loadTimeout);
  await page.goto(c.url, { timeout: LOAD_TIMEOUT_MS });
  if (c.wait === false) return {};
  await page.waitForFunction(() => Number(document.getElementById('canvas').dataset.frames || 0) > 0,
                             { timeout: LOAD_TIMEOUT_MS });
  if (!c.touch) await page.focus('#canvas');
  return {};
}

// puppeteer's names for the keys the tests press.
// (the space by its character: over WebDriver BiDi puppeteer knows no "Space").
const KEY_NAMES = { space: ' ' };

async function key(keys) {
  for (const k of keys) await page.keyboard.press(KEY_NAMES[k] || k);
  return {};
}

async function keyEvent(c) {
  if (ENGINE === 'chromium') {
    const session = await page.createCDPSession();
    const modifiers = c.shift ? 8 : 0;
    // Windows' key code of a letter or digit key is its Latin capital or digit.
    const virtual = /^(Key|Digit)/.test(c.code) ? c.code.slice(-1).charCodeAt(0) : 0;
    for (const type of ['keyDown', 'keyUp']) {
      await session.send('Input.dispatchKeyEvent', {
        type, key: c.key, code: c.code, text: type === 'keyDown' ? c.key : undefined,
        modifiers, windowsVirtualKeyCode: virtual,
      });
    }
    await session.detach();
    return {};
  }
  await page.evaluate((k) => {
    const target = document.activeElement || document.body;
    for (const type of ['keydown', 'keyup']) {
      target.dispatchEvent(new KeyboardEvent(type, { key: k.key, code: k.code, shiftKey: !!k.shift,
                                                     bubbles: true, cancelable: true }));
    }
  }, c);
  return {};
}

// puppeteer's touch over WebDriver BiDi gives an altitudeAngle, which
// Firefox refuses (NS_ERROR_ILLEGAL_VALUE): there the same tap goes without.
async function tap(selector) {
  if (ENGINE === 'chromium') {
    await page.tap(selector);
    return {};
  }
  const element = await page.$(selector);
  if (!element) throw new Error(`no ${selector}`);
  await element.scrollIntoViewIfNeeded();
  const { x, y } = await element.clickablePoint();
  await page.mainFrame().browsingContext.performActions([{
    type: 'pointer', id: 'flakefall-finger', parameters: { pointerType: 'touch' },
    actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y) },
              { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
  }]);
  await element.dispose();
  return {};
}

async function awayAndBack(url) {
  const before = await page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    // Kept in the back/forward cache, the same window comes back with this.
    window.addEventListener('pagehide', () => {
      window.flakefallLeftAt = Number(canvas.dataset.frames || 0);
    });
    window.addEventListener('pageshow', () => {
      window.flakefallShownAt = Number(canvas.dataset.frames || 0);
    });
    return Number(canvas.dataset.frames || 0);
  });
  await page.goto(url, { timeout: LOAD_TIMEOUT_MS });
  // Not through goBack, which waits for a navigation that a page restored
  // from the cache never reports over WebDriver BiDi.
  await page.evaluate(() => { setTimeout(() => history.back(), 0); });
  await page.waitForFunction(() => {
    const canvas = document.getElementById('canvas');
    if (!canvas) return false;
    window.flakefallBackAt = window.flakefallBackAt || Number(canvas.dataset.frames || 0);
    return Number(canvas.dataset.frames || 0) > window.flakefallBackAt + 2;
  }, { timeout: LOAD_TIMEOUT_MS, polling: 100 });
  return Object.assign({ before }, await page.evaluate(() => ({
    back: window.flakefallBackAt,
    left: window.flakefallLeftAt === undefined ? null : window.flakefallLeftAt,
    shown: window.flakefallShownAt === undefined ? null : window.flakefallShownAt,
  })));
}

// Another tab in front of the page's, or the page's in front again.
let other = null;
async function hide() {
  other = other || (await browser.newPage());
  await other.bringToFront();
  return { visibility: await page.evaluate(() => document.visibilityState) };
}
async function show() {
  await page.bringToFront();
  return { visibility: await page.evaluate(() => document.visibilityState) };
}

async function lifecycle(state) {
  if (ENGINE !== 'chromium') throw new Error('only Chromium can freeze a page');
  const session = await page.createCDPSession();
  await session.send('Page.setWebLifecycleState', { state });
  await session.detach();
  return {};
}

function watchFrames() {
  const log = window.flakefallFrameLog = [];
  const frame = window.Module.onFrame;
  window.Module.onFrame = (n, began, done) => {
    log.push(n);
    if (frame) frame(n, began, done);
  };
  const seen = window.Module.onSeen;
  window.Module.onSeen = (on) => {
    log.push(on ? 'seen' : 'unseen');
    if (seen) seen(on);
  };
}

function watchDefaults() {
  window.flakefallDefaults = [];
  const note = (e) => {
    const t = e.target;
    window.flakefallDefaults.push([e.type, e.key || '', !!e.ctrlKey, e.defaultPrevented,
                                   t && (t.id || (t.tagName || '').toLowerCase())]);
  };
  // On the window, in the bubbling phase: after the page's own listeners.
  window.addEventListener('keydown', note);
  window.addEventListener('contextmenu', note);
}

async function click(c) {
  const element = await page.$(c.selector);
  if (!element) throw new Error(`no ${c.selector}`);
  await element.click({ button: c.button || 'left' });
  await element.dispose();
  return {};
}

async function hitAtCentre(selector) {
  return { hit: await page.evaluate((s) => {
    const element = document.querySelector(s);
    element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = element.getBoundingClientRect();
    return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === element;
  }, selector) };
}

async function elementColour(selector) {
  const element = await page.$(selector);
  const png = await element.screenshot({ encoding: 'base64' });
  await element.dispose();
  const { rgb } = await shot(png);
  const bytes = Buffer.from(rgb, 'base64');
  const sum = [0, 0, 0];
  for (let i = 0; i < bytes.length; i++) sum[i % 3] += bytes[i];
  return { mean: sum.map((v) => v / (bytes.length / 3)) };
}

async function description() {
  if (ENGINE !== 'chromium') throw new Error('only Chromium reports the description here');
  const session = await page.createCDPSession();
  const { root } = await session.send('DOM.getDocument');
  const { nodeId } = await session.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#canvas' });
  const { node } = await session.send('DOM.describeNode', { nodeId });
  const { nodes } = await session.send('Accessibility.getPartialAXTree',
                                       { backendNodeId: node.backendNodeId, fetchRelatives: false });
  await session.detach();
  const found = nodes[0] && nodes[0].description;
  return { description: found ? found.value : '' };
}

// The canvas's picture, copied into a 2D canvas and read there. (A screenshot
// of the canvas gives the same pixels, six times slower, and holds up the
// page's frames while it is taken.) Given a PNG (base64), that picture
// instead, decoded by the browser (the page's policy allows data: pictures).
async function shot(png) {
  return page.evaluate(async (data) => {
    let canvas = document.getElementById('canvas');
    if (data) {
      canvas = new Image();
      canvas.src = `data:image/png;base64,${data}`;
      await canvas.decode();
    }
    const copy = document.createElement('canvas');
    copy.width = canvas.naturalWidth || canvas.width;
    copy.height = canvas.naturalHeight || canvas.height;
    const ctx = copy.getContext('2d');
    ctx.drawImage(canvas, 0, 0);
    const rgba = ctx.getImageData(0, 0, copy.width, copy.height).data;
    const rgb = new Uint8Array((rgba.length / 4) * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
      rgb[j] = rgba[i];
      rgb[j + 1] = rgba[i + 1];
      rgb[j + 2] = rgba[i + 2];
    }
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    return { width: copy.width, height: copy.height, rgb: btoa(text) };
  }, png || null);
}

async function state() {
  return page.evaluate(() => {
    const status = document.getElementById('status');
    const heading = document.getElementById('title');
    const canvas = document.getElementById('canvas');
    const counter = document.getElementById('frames');
    const box = (e) => {
      if (!e) return null;
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    };
    const buttons = Array.from(document.querySelectorAll('#controls button')).map((b) => ({
      key: b.dataset.key, label: b.textContent, box: box(b),
      pressed: b.getAttribute('aria-pressed'), disabled: b.disabled,
      look: (({ color, backgroundColor }) => ({ color, backgroundColor }))(getComputedStyle(b)),
    }));
    const hint = document.getElementById('keys');
    const focused = document.activeElement;
    return {
      frames: Number((canvas && canvas.dataset.frames) || 0),
      buttons,
      hint: hint ? hint.innerText : '',
      focused: focused ? focused.id || focused.tagName.toLowerCase() : '',
      status: status ? status.dataset.state || '' : '',
      statusText: status ? status.textContent : '',
      statusShown: status ? status.innerText : '',
      frameText: counter ? counter.textContent : '',
      thread: canvas ? canvas.dataset.thread || '' : '',
      animating: canvas ? canvas.dataset.animating || '' : '',
      seen: canvas ? canvas.dataset.seen || '' : '',
      loadTimerRan: !!window.flakefallLoadTimerRan,
      title: document.title,
      heading: heading ? heading.textContent : '',
      layout: {
        canvas: box(canvas),
        heading: box(heading),
        line: box(document.getElementById('line')),
        buffer: canvas ? { width: canvas.width, height: canvas.height } : null,
        viewport: { width: window.innerWidth, height: window.innerHeight },
        scroll: { x: window.scrollX, y: window.scrollY },
        pixelRatio: window.devicePixelRatio,
        scrollWidth: document.documentElement.scrollWidth,
        focused: document.activeElement === canvas,
      },
    };
  });
}

async function pageConsole() {
  const violations = await page.evaluate(() => window.flakefallViolations || []).catch(() => []);
  return { messages: messages.concat(violations.map((v) => `policy violation: ${v}`)) };
}

// Through the page, on the thread that holds the context.
async function loseContext(restore) {
  await page.evaluate((again) => window.Module.loseContext(again), restore);
  return {};
}

// Times frames from the page itself, with its own clock: when each frame was
// complete and when the call that drew it began (the program's animation-frame
// callback, on its own thread; or, from a page that does not say, the page's
// callback, if opened with timing), and how long each of the page's
// animation-frame callbacks over the same span ran.
async function frameTimes(frames) {
  return page.evaluate((wanted) => new Promise((resolve) => {
    const times = [];
    const started = [];
    const timing = window.flakefallTiming;
    const firstCallback = timing ? timing.durations.length : 0;
    const previous = window.Module.onFrame;
    // The program says when the call that drew the frame began and when
    // the frame was complete, in ms since 1970, on whichever thread it runs;
    // a page before that is timed here.
    window.Module.onFrame = (n, began, done) => {
      if (previous) previous(n, began, done);
      if (done !== undefined) {
        times.push(done - performance.timeOrigin);
        started.push(began - performance.timeOrigin);
      } else {
        times.push(performance.now());
        started.push(timing ? timing.start : null);
      }
      if (times.length === wanted) {
        window.Module.onFrame = previous;
        resolve({ times, started, callbacks: timing ? timing.durations.slice(firstCallback) : [] });
      }
    };
  }), frames);
}

// For each of the next `frames` frames, the animation frame of the page's
// thread it was drawn in (its timestamp), or null for one drawn outside any
// (a key, a resize); needs timing, and the program on the page's thread.
async function frameTurns(frames) {
  return page.evaluate((wanted) => new Promise((resolve) => {
    const turns = [];
    const previous = window.Module.onFrame;
    window.Module.onFrame = (...args) => {
      if (previous) previous(...args);
      turns.push(window.flakefallTiming.turn);
      if (turns.length === wanted) {
        window.Module.onFrame = previous;
        resolve({ turns });
      }
    };
  }), frames);
}

// Once `count` animation frames of the page's thread have begun.
async function pageFrames(count) {
  await page.evaluate((n) => new Promise((resolve) => {
    const next = (left) => (left ? requestAnimationFrame(() => next(left - 1)) : resolve());
    next(n);
  }), count);
  return {};
}

// Both clocks as milliseconds since 1970 (performance.timeOrigin plus now()),
// which the driver and the browser read from the same system clock.
async function keyDelays(c) {
  await page.evaluate(() => {
    const timing = window.flakefallTiming;
    window.flakefallKeys = { ran: [], stamped: [], start: performance.now(),
                             first: timing ? timing.durations.length : 0 };
    window.addEventListener('keydown', (e) => {
      const now = performance.now();
      window.flakefallKeys.ran.push(performance.timeOrigin + now);
      window.flakefallKeys.stamped.push(now - e.timeStamp);
    }, true);
  });
  const sent = [];
  for (let i = 0; i < c.count; i++) {
    sent.push(performance.timeOrigin + performance.now());
    await page.keyboard.press(c.key);
    await new Promise((resolve) => setTimeout(resolve, 20 + Math.random() * 30));
  }
  const keys = await page.evaluate(() => {
    const k = window.flakefallKeys;
    const timing = window.flakefallTiming;
    const busy = timing ? timing.durations.slice(k.first).reduce((a, b) => a + b, 0) : null;
    return { ran: k.ran, stamped: k.stamped,
             share: busy === null ? null : busy / (performance.now() - k.start) };
  });
  return { delays: keys.ran.map((t, i) => t - sent[i]), stamped: keys.stamped,
           callbackShare: keys.share };
}

// What the browser itself reports for any WebGL 2 canvas under these flags,
// page or no page, so that the test can tell it from the page's own messages
// (needed with --disable-gpu only).
async function baseline() {
  await launch({});
  await page.setContent(`<canvas id="c" width="640" height="480"></canvas><script>
    const gl = document.getElementById('c').getContext('webgl2');
    let frames = 0;
    function frame() {
      gl.clearColor(frames % 2, 0, 0, 1);
      gl.clear(gl.COLOR_BUFFER_BIT);
      if (++frames < 60) requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);
    window.bareFrames = () => frames;
  </script>`);
  await page.waitForFunction(() => window.bareFrames() >= 60, { timeout: LOAD_TIMEOUT_MS });
  const seen = messages.slice();
  await closeBrowser();
  return { messages: seen };
}

const COMMANDS = {
  baseline: () => baseline(),
  open: (c) => open(c),
  viewport: async (c) => {
    await page.setViewport(viewportOf(c));
    return {};
  },
  visit: async (c) => {
    await page.goto(c.url, { timeout: LOAD_TIMEOUT_MS });
    return {};
  },
  reload: async () => {
    await page.reload({ timeout: LOAD_TIMEOUT_MS });
    return {};
  },
  scroll: async (c) => {
    await page.evaluate((y) => {
      document.body.style.paddingBottom = `${y + window.innerHeight}px`;
      window.scrollTo(0, y);
    }, c.y);
    return {};
  },
  key: (c) => key(c.keys),
  chord: async (c) => {
    await page.keyboard.down(c.modifier);
    await page.keyboard.press(c.key);
    await page.keyboard.up(c.modifier);
    return {};
  },
  keyEvent: (c) => keyEvent(c),
  tap: (c) => tap(c.selector),
  focus: async (c) => {
    await page.focus(c.selector);
    return {};
  },
  awayAndBack: (c) => awayAndBack(c.url),
  hide: () => hide(),
  show: () => show(),
  freeze: () => lifecycle('frozen'),
  unfreeze: () => lifecycle('active'),
  click: (c) => click(c),
  watchFrames: async () => {
    await page.evaluate(watchFrames);
    return {};
  },
  watchedFrames: async () => ({ frames: await page.evaluate(() => window.flakefallFrameLog || []) }),
  watchDefaults: async () => {
    await page.evaluate(watchDefaults);
    return {};
  },
  defaults: async () => ({ events: await page.evaluate(() => window.flakefallDefaults || []) }),
  hitAtCentre: (c) => hitAtCentre(c.selector),
  elementColour: (c) => elementColour(c.selector),
  description: () => description(),
  statusLog: async () => ({ log: await page.evaluate(() => window.flakefallStatusLog || []) }),
  workerMessages: async () => ({ sent: await page.evaluate(() => window.flakefallToWorker || []) }),
  axe: async (c) => {
    await page.addScriptTag({ url: c.url });
    return { violations: await page.evaluate(async () => {
      const report = await window.axe.run(document);
      return report.violations.map((v) => ({
        id: v.id, impact: v.impact, help: v.help,
        nodes: v.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary),
      }));
    }) };
  },
  shot: () => shot(null),
  state: () => state(),
  console: () => pageConsole(),
  loseContext: () => loseContext(false),
  restoreContext: () => loseContext(true),
  frameTimes: (c) => frameTimes(c.frames),
  frameTurns: (c) => frameTurns(c.frames),
  pageFrames: (c) => pageFrames(c.count),
  keyDelays: (c) => keyDelays(c),
  pageShot: async (c) => {
    await page.screenshot({ path: c.path, fullPage: true });
    return {};
  },
  close: async () => {
    await closeBrowser();
    return {};
  },
};

async function main() {
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    if (!line.trim()) continue;
    let answer;
    let command = {};
    try {
      command = JSON.parse(line);
      const run = COMMANDS[command.cmd];
      if (!run) throw new Error(`unknown command ${command.cmd}`);
      answer = Object.assign({ ok: true }, await run(command));
    } catch (e) {
      answer = { ok: false, error: String(e && e.message ? e.message : e) };
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
    if (command.cmd === 'close') break;
  }
  lines.close();
  await closeBrowser();
  process.exit(0);
}

main().catch(async (e) => {
  process.stderr.write(`driver: ${e.stack || e}\n`);
  await closeBrowser();
  process.exit(1);
});
