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
    if (!controls) keepFocus();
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
  // The buttons are disabled once the program has ended; one that had the
  // focus would drop it to the document, so the canvas takes it instead.
  function keepFocus() {
    if (document.activeElement instanceof HTMLButtonElement && !canvas.hidden) {
      canvas.focus({ preventScroll: true });
    }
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
      var how = 'space or One frame draws one frame';
      showState('paused', calm
        ? 'Paused, as this system asks for reduced motion: a or Pause starts it, ' + how
        : 'Paused: a or Pause resumes, ' + how);
    }
  }

  // --- What the visitor does ----------------------------------------------
  // Every key and every button reaches the program here, as the byte the
  // desktop's keyboard callback gets, so that it cannot tell a button from
  // its key.
  // The program learns a key at once, frames or no frames; its pause and its
  // view show at once too, rather than when a frame next reports them
  // (none comes while the canvas is out of view or the page hidden).
  function sendKey(byte) {
    if (ended || lost || !window.Module.key) return;
    if (byte === 50 || byte === 51) {
      view = String.fromCharCode(byte);
      document.querySelectorAll('#controls .view').forEach(function (button) {
        button.setAttribute('aria-pressed', String(button.dataset.key === view));
      });
    }
    window.Module.key(byte);
    if (byte === 97) {
      animating = !animating;
      showProgram();
    }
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

  // --- The program's window on the page ---------------------------------
  // The program runs in a worker on the canvas handed over to it, or, where
  // the browser cannot draw WebGL 2 in a worker, here. Either way the page
  // keeps the canvas's events, its size and whether it is in view, and sends
  // them to `program` (the program's Module here, or the worker's stand-in).
  var program = null;
  var sent = null; // the drawing buffer's size and ratio last sent
  var buttonsDown = 0;
  // Sizes wait until the program is ready for its first frame (after the
  // reduced-motion pause), so that the worker's loop cannot start before it.
  var ready = false;
  // Whether a visitor can see the picture: the canvas in view, the document
  // shown, and the page neither frozen nor in the back/forward cache. The
  // program draws frames only then; it is not paused.
  var inView = true, frozen = false, cached = false, seen = true;
  function sendSeen() {
    var now = inView && !frozen && !cached && document.visibilityState !== 'hidden';
    if (now === seen || !program || ended) return;
    seen = now;
    program.visible(now);
  }

  // The canvas's displayed size in device pixels (the bounding box times
  // devicePixelRatio, rounded, rather than devicePixelContentBoxSize, which
  // Chromium leaves at the CSS size under an emulated pixel ratio).
  function sendSize() {
    if (!program || ended || !ready) return;
    var r = canvas.getBoundingClientRect();
    var ratio = window.devicePixelRatio || 1;
    var width = Math.max(1, Math.round(r.width * ratio));
    var height = Math.max(1, Math.round(r.height * ratio));
    if (sent && sent.width === width && sent.height === height && sent.ratio === ratio) return;
    sent = { width: width, height: height, ratio: ratio };
    program.size(width, height, ratio);
  }
  function pointer(e) {
    var r = canvas.getBoundingClientRect();
    return [Math.round((e.clientX - r.left) * sent.width / r.width),
            Math.round((e.clientY - r.top) * sent.height / r.height)];
  }
  function mouse(e, state) {
    var at = pointer(e);
    program.mouse(e.button, state, at[0], at[1]);
  }

  // The program opened its window: the canvas takes its size in CSS pixels,
  // from which page.css lays it out, and its title. Set through the CSSOM,
  // which the page's style-src allows.
  function opened(width, height, title) {
    document.title = title;
    var heading = document.getElementById('title');
    if (heading) heading.textContent = title;
    var root = document.documentElement.style;
    root.setProperty('--window-width', width + 'px');
    root.setProperty('--window-aspect', width + ' / ' + height);
    canvas.hidden = false;
    if (!canvas.hasAttribute('tabindex')) canvas.tabIndex = 0;
    // Focused, without scrolling the title away on a small screen.
    canvas.focus({ preventScroll: true });
    window.Module.key = program.key;
    window.Module.loseContext = program.loseContext;
    canvas.addEventListener('mousedown', function (e) {
      canvas.focus();
      if (e.button > 2) return;
      buttonsDown |= 1 << e.button;
      mouse(e, 0);
    });
    window.addEventListener('mouseup', function (e) {
      if (e.button > 2 || !(buttonsDown & (1 << e.button))) return;
      buttonsDown &= ~(1 << e.button);
      mouse(e, 1);
    });
    canvas.addEventListener('mousemove', function (e) {
      if (!buttonsDown) return;
      var at = pointer(e);
      program.motion(at[0], at[1]);
    });
    // The right button belongs to the program, as on the desktop.
    canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    if (typeof ResizeObserver === 'function') new ResizeObserver(sendSize).observe(canvas);
    if (typeof IntersectionObserver === 'function') {
      new IntersectionObserver(function (entries) {
        inView = entries[entries.length - 1].isIntersecting;
        sendSeen();
      }).observe(canvas);
    }
    // A hidden tab, a frozen page and one kept in the back/forward cache
    // draw nothing either: not every browser stops a worker's animation
    // frames there.
    document.addEventListener('visibilitychange', sendSeen);
    document.addEventListener('freeze', function () { frozen = true; sendSeen(); });
    document.addEventListener('resume', function () { frozen = false; sendSeen(); });
    window.addEventListener('pagehide', function (e) { if (e.persisted) { cached = true; sendSeen(); } });
    window.addEventListener('pageshow', function () { cached = false; sendSeen(); });
    // A change of devicePixelRatio alone (browser zoom, another screen) need
    // not resize the canvas in CSS pixels, and not every browser reports it
    // as a media-query change: each frame looks.
    (function watch() {
      if (ended) return;
      if (sent && (window.devicePixelRatio || 1) !== sent.ratio) sendSize();
      requestAnimationFrame(watch);
    })();
    // Here, the program asks for its size as it opens; a worker's loop waits
    // for it (below).
    if (program === window.Module) {
      ready = true;
      sendSize();
    }
    sendSeen();
  }

  // --- Loading ------------------------------------------------------------
  // Each file by the address the build wrote into index.html, which names it
  // by its content, so that no cache serves an older build of it.
  var addresses = {};
  var listed = document.querySelector('meta[name="flakefall-files"]');
  (listed ? listed.content.split(' ') : []).forEach(function (url) {
    addresses[url.split('?')[0]] = url;
  });
  function address(name) { return addresses[name] || name; }

  // flakefall.wasm, fetched and compiled here rather than by the loader, so
  // that a missing or broken file is named in the status line; the program
  // is made from it where it runs.
  function notRunnable(e) {
    return 'flakefall.wasm is not a WebAssembly program this page can run (' + e.message + ')';
  }
  var SCRIPT_MISSING = 'flakefall.js could not be loaded: it is missing or unreadable on the server.';
  function compile() {
    return fetch(address('flakefall.wasm'), { credentials: 'same-origin' }).then(function (response) {
      if (!response.ok) {
        throw new Error('flakefall.wasm could not be loaded (HTTP ' + response.status + ' ' +
                        response.statusText + ')');
      }
      var type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
      if (type === 'application/wasm' && WebAssembly.compileStreaming) {
        return WebAssembly.compileStreaming(response);
      }
      // Streaming compilation needs the WebAssembly type; a server that
      // sends another one still delivers the same bytes.
      console.info('flakefall.wasm came as "' + type + '", not application/wasm: compiled after loading');
      return response.arrayBuffer().then(function (bytes) { return WebAssembly.compile(bytes); });
    }, function (e) {
      throw new Error('flakefall.wasm could not be loaded (' + e.message + ')');
    }).catch(function (e) {
      console.info('flakefall.wasm: ' + e);
      failed(e instanceof WebAssembly.CompileError ? notRunnable(e) : e.message);
      throw e;
    });
  }
  var wasm = null;

  // What the program tells the page, from either thread.
  window.Module = {
    onRuntimeInitialized: function () { started = true; },
    // The window is open, and no frame has been drawn yet.
    postRun: function () { if (calm) sendKey(97); },
    onOpen: opened,
    onFrame: function (n) {
      canvas.dataset.frames = n;
      showFrame(n);
    },
    // The layer reports whether the program's idle callback still draws.
    // The program has taken in whether it is seen: unseen, it draws nothing more.
    onSeen: function (on) { canvas.dataset.seen = on ? '1' : '0'; },
    onAnimating: function (on) {
      canvas.dataset.animating = on ? '1' : '0';
      animating = on;
      showProgram();
    },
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

  // Here, on the page's thread: flakefall.js as a script, on this Module.
  function runHere() {
    canvas.dataset.thread = 'page';
    program = window.Module;
    window.Module.canvas = canvas;
    window.Module.instantiateWasm = function (imports, receive) {
      wasm.then(function (module) {
        return WebAssembly.instantiate(module, imports).then(function (instance) {
          receive(instance, module);
        }, function (e) { failed(notRunnable(e)); });
      }, function () {});
      return {};
    };
    var loader = document.createElement('script');
    loader.src = address('flakefall.js');
    loader.onerror = function () { failed(SCRIPT_MISSING); };
    document.body.appendChild(loader);
  }

  // In a worker: it says first whether it can draw WebGL 2 there, then
  // takes the canvas, the compiled program and flakefall.js's address.
  function runInWorker() {
    var worker = new Worker(address('worker.js'));
    var probed = false;
    function instead(why) {
      worker.terminate();
      console.info('flakefall: ' + why + '; the program runs on the page\'s thread');
      runHere();
    }
    var stand = {};
    ['key', 'mouse', 'motion', 'size', 'visible', 'loseContext'].forEach(function (name) {
      stand[name] = function () {
        worker.postMessage([name].concat(Array.prototype.slice.call(arguments)));
      };
    });
    // Once it runs, a worker that fails or ends takes the program with it:
    // the page says so, and its buttons go.
    function died(why) {
      worker.terminate();
      if (ended) return;
      failed('The program stopped: ' + why + '. Nothing more is drawn; reload the page to ' +
             'start again.');
    }
    worker.onerror = function (e) {
      e.preventDefault();
      if (!probed) {
        probed = true;
        instead('its worker did not start (' + (e.message || 'worker.js is missing') + ')');
        return;
      }
      console.error('flakefall worker: ' + e.message);
      died('an error in its worker (' + (e.message || 'no message') + ')');
    };
    worker.onmessage = function (e) {
      var name = e.data[0], args = e.data.slice(1);
      if (name === 'probed') {
        probed = true;
        if (!args[0]) {
          instead('this browser cannot draw WebGL 2 in a worker');
          return;
        }
        canvas.dataset.thread = 'worker';
        program = stand;
        var offscreen = canvas.transferControlToOffscreen();
        wasm.then(function (module) {
          worker.postMessage(['start', { canvas: offscreen, wasm: module,
                                         program: address('flakefall.js') }], [offscreen]);
        }, function () {});
      } else if (name === 'closed') {
        died('its worker ended');
      } else if (name === 'onLoadFault') {
        failed(args[0] === 'script' ? SCRIPT_MISSING : notRunnable({ message: args[1] }));
      } else if (name === 'postRun') {
        window.Module.postRun();
        // The loop starts with the first size, after the reduced-motion pause.
        ready = true;
        sendSize();
      } else if (typeof window.Module[name] === 'function') {
        window.Module[name].apply(null, args);
      }
    };
    worker.postMessage(['probe']);
  }

  function load() {
    wasm = compile();
    wasm.catch(function () {});
    if (typeof Worker === 'function' && typeof OffscreenCanvas === 'function' &&
        typeof canvas.transferControlToOffscreen === 'function') {
      runInWorker();
    } else {
      console.info('flakefall: this browser has no OffscreenCanvas; the program runs on the page\'s thread');
      runHere();
    }
  }

  // A browser may show index.html from its cache on a revisit, without
  // asking the server, when the server sends no cache rules; the addresses
  // it names would then be of the build before. Asked for again, a rebuilt
  // index.html names other files: the page reloads, and a reload always asks
  // the server whether the page itself has changed. A page that came from
  // the server (bytes transferred: a first visit, or one the server
  // confirmed) is current, and is not asked for twice; Firefox may count
  // those bytes only once the document has loaded, so that is when to look.
  var FILES = /<meta name="flakefall-files" content="([^"]*)"/;
  function fresh() {
    var navigation = performance.getEntriesByType && performance.getEntriesByType('navigation')[0];
    return navigation && (navigation.type === 'reload' || navigation.transferSize > 0);
  }
  function current() {
    if (!listed || fresh()) {
      load();
      return;
    }
    fetch(location.href, { cache: 'no-store', credentials: 'same-origin' }).then(function (response) {
      return response.ok ? response.text() : '';
    }).then(function (text) {
      var found = FILES.exec(text);
      if (found && found[1] !== listed.content) {
        console.info('flakefall: index.html has changed since this copy: reloading');
        location.reload();
      } else {
        load();
      }
    }, load);
  }
  if (document.readyState === 'complete') current();
  else window.addEventListener('load', current);
})();
