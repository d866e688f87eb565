// The page around the program: its status line, buttons and keys, and the
// loading of flakefall.js and flakefall.wasm with every fault said in that
// line. Only what the program writes to its standard error is shown as its
// words; what the loader has to say goes to the console.
//
// Between the two halves: every key and button goes to the program through
// sendKey(byte); what the program says comes back through the Module.on*
// callbacks, into showFrame(n) and showState(state, text).
(function () {
  'use strict';
  var SERVE = 'python3 -m http.server --bind 127.0.0.1 --directory build-web/site 8000';
  var status = document.getElementById('status');
  var canvas = document.getElementById('canvas');
  var counter = document.getElementById('frames');
  var buttons = Array.prototype.slice.call(document.querySelectorAll('#controls button'));
  var pauseButton = document.getElementById('pause');
  var frames = 0, animating = true, lost = false, ended = false, started = false;
  // Asked for reduced motion, the page starts the program paused after its
  // first frame, and says so until the visitor starts it.
  var calm = window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches;
  var view = '3';
  var complaint = '';
  var stalled = status.querySelector('.stalled');
  if (stalled) stalled.remove();

  // --- What the page shows of the program ----------------------------------
  // showState is the one writer of the status element, which a screen reader
  // hears: it is rewritten only when the state or its words change, never
  // for a frame. showFrame is the counter beside it.
  function showState(state, text, command) {
    var controls = state === 'running' || state === 'paused';
    buttons.forEach(function (button) { button.disabled = !controls; });
    pauseButton.setAttribute('aria-pressed', String(state === 'paused'));
    if (status.dataset.state === state && status.textContent === text && !command) return;
    status.dataset.state = state;
    status.textContent = text;
    if (command) {
      var code = document.createElement('code');
      code.textContent = command;
      status.appendChild(document.createTextNode(' '));
      status.appendChild(code);
    }
  }
  function showFrame(n) {
    frames = n;
    counter.textContent = 'frame ' + n;
  }
  function failed(text) {
    ended = true;
    showState('failed', text);
  }
  // The state from what the program and the browser last said.
  function showProgram() {
    if (ended) return;
    if (lost) {
      showState('lost', 'Paused: the browser took the graphics context away; waiting for it to come back');
    } else if (animating) {
      calm = false;
      showState('running', 'Running');
    } else {
      showState('paused', calm
        ? 'Paused, as this system asks for reduced motion: a or Pause starts it, space or One frame draws one frame'
        : 'Paused: a or Pause resumes, space or One frame draws one frame');
    }
  }

  // --- What the visitor does ----------------------------------------------
  // Every key and every button reaches the program here, as the byte the
  // desktop's keyboard callback gets, so that it cannot tell a button from
  // its key.
  function sendKey(byte) {
    if (ended || lost || !window.Module.key) return;
    if (byte === 50 || byte === 51) {
      view = String.fromCharCode(byte);
      document.querySelectorAll('#controls .view').forEach(function (button) {
        button.setAttribute('aria-pressed', String(button.dataset.key === view));
      });
    }
    window.Module.key(byte);
  }

  // The byte for a key, or -1 for keys the desktop does not report there
  // (arrows, function keys) and keys held with Ctrl, Alt or Meta, which are
  // left to the browser. A letter or digit beyond Latin-1 (a Cyrillic or
  // Greek layout) counts as the Latin key in its place.
  var NAMED = { Enter: 13, Tab: 9, Backspace: 8, Escape: 27, Delete: 127 };
  function keyByte(e) {
    if (e.ctrlKey || e.altKey || e.metaKey) return -1;
    if (e.key.length === 1) {
      var c = e.key.charCodeAt(0);
      if (c < 256) return c;
    }
    if (e.key.length <= 2 && e.key.codePointAt(0) >= 256) {
      var m = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code || '');
      if (!m) return -1;
      if (m[2]) return m[2].charCodeAt(0);
      var upper = e.shiftKey !== (e.getModifierState && e.getModifierState('CapsLock'));
      return (upper ? m[1] : m[1].toLowerCase()).charCodeAt(0);
    }
    return NAMED.hasOwnProperty(e.key) ? NAMED[e.key] : -1;
  }

  document.addEventListener('keydown', function (e) {
    var byte = keyByte(e);
    if (byte < 0) return;
    // A focused button takes space and Enter as a press of itself.
    if (e.target instanceof HTMLButtonElement && (byte === 32 || byte === 13)) return;
    if (byte !== 9) e.preventDefault();
    sendKey(byte);
  });
  buttons.forEach(function (button) {
    button.addEventListener('click', function () { sendKey(button.dataset.key.charCodeAt(0)); });
  });

  // On a touch screen the hint speaks of the buttons first.
  var touch = window.matchMedia && matchMedia('(any-pointer: coarse)');
  function showHint() {
    var coarse = navigator.maxTouchPoints > 0 || (touch && touch.matches);
    document.documentElement.classList.toggle('touch', !!coarse);
  }
  showHint();
  if (touch && touch.addEventListener) touch.addEventListener('change', showHint);

  // Browsers do not let a page opened from disk fetch its WebAssembly.
  if (location.protocol === 'file:') {
    showState('unserved', 'This page must be served over HTTP, not opened from disk. From the ' +
         'source folder, after building, run', SERVE);
    status.appendChild(document.createTextNode(' and open http://127.0.0.1:8000/'));
    return;
  }

  // flakefall.wasm, fetched and compiled here rather than by the loader, so
  // that a missing or broken file is named in the status line.
  function instantiate(imports, receive) {
    fetch('flakefall.wasm', { credentials: 'same-origin' }).then(function (response) {
      if (!response.ok) {
        throw new Error('flakefall.wasm could not be loaded (HTTP ' + response.status + ' ' +
                        response.statusText + ')');
      }
      var type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
      if (type === 'application/wasm' && WebAssembly.instantiateStreaming) {
        return WebAssembly.instantiateStreaming(response, imports);
      }
      // Streaming compilation needs the WebAssembly type; a server that
      // sends another one still delivers the same bytes.
      console.info('flakefall.wasm came as "' + type + '", not application/wasm: compiled after loading');
      return response.arrayBuffer().then(function (bytes) {
        return WebAssembly.instantiate(bytes, imports);
      });
    }, function (e) {
      throw new Error('flakefall.wasm could not be loaded (' + e.message + ')');
    }).then(function (result) {
      receive(result.instance, result.module);
    }, function (e) {
      console.info('flakefall.wasm: ' + e);
      failed(e instanceof WebAssembly.CompileError || e instanceof WebAssembly.LinkError
        ? 'flakefall.wasm is not a WebAssembly program this page can run (' + e.message + ')'
        : e.message);
    });
    return {};
  }

  window.Module = {
    canvas: canvas,
    instantiateWasm: instantiate,
    onRuntimeInitialized: function () { started = true; },
    // The window is open, and no frame has been drawn yet.
    postRun: function () { if (calm) sendKey(97); },
    onFrame: showFrame,
    // The layer reports whether the program's idle callback still draws.
    onAnimating: function (on) { animating = on; showProgram(); },
    onContextLost: function () { lost = true; showProgram(); },
    onContextRestored: function () { lost = false; showProgram(); },
    print: function (text) { console.log(text); },
    // What the program writes to its standard error, it says on the page
    // too; before it runs and after an abort, that channel is the loader's.
    printErr: function (text) {
      if (started && !ended) {
        console.error(text);
        complaint = text;
      } else {
        console.info(text);
      }
    },
    onExit: function (code) {
      ended = true;
      showState('ended', 'Ended (exit status ' + (code & 255) + ') after ' + frames +
           ' frames: nothing more is drawn.' + (complaint ? ' ' + complaint : ''));
    },
    onAbort: function (what) {
      if (ended) return;
      ended = true;
      console.info('flakefall: aborted: ' + what);
      showState('ended', 'Stopped by an error in the program: ' + what);
    }
  };

  // A server that never answers gives no event: say so after a while (the
  // page still starts if the files come later). Tests shorten the wait.
  var LOAD_TIMEOUT_MS = window.flakefallLoadTimeoutMs || 30000;
  setTimeout(function () {
    if (!started && !ended) {
      showState('loading', 'Still loading after ' + LOAD_TIMEOUT_MS / 1000 + ' s: flakefall.js or ' +
           'flakefall.wasm has not arrived from the server.');
    }
  }, LOAD_TIMEOUT_MS);

  var loader = document.createElement('script');
  loader.src = 'flakefall.js';
  loader.onerror = function () {
    failed('flakefall.js could not be loaded: it is missing or unreadable on the server.');
  };
  document.body.appendChild(loader);
})();
