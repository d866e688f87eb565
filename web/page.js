// The page around the program: its status line, and the loading of
// flakefall.js and flakefall.wasm with every fault said in that line. Only
// what the program writes to its standard error is shown as its words; what
// the loader has to say goes to the console.
(function () {
  'use strict';
  var SERVE = 'python3 -m http.server --bind 127.0.0.1 --directory build-web/site 8000';
  var status = document.getElementById('status');
  var canvas = document.getElementById('canvas');
  var frames = 0, animating = true, lost = false, ended = false, started = false;
  var complaint = '';
  var stalled = status.querySelector('.stalled');
  if (stalled) stalled.remove();

  function show(state, text, command) {
    status.dataset.state = state;
    status.textContent = text;
    if (command) {
      var code = document.createElement('code');
      code.textContent = command;
      status.appendChild(document.createTextNode(' '));
      status.appendChild(code);
    }
  }
  function failed(text) {
    ended = true;
    show('failed', text);
  }
  function update() {
    if (ended) return;
    if (lost) {
      show('lost', 'Paused: the browser took the graphics context away; waiting for it to come back');
    } else if (animating) {
      show('running', 'Running: frame ' + frames);
    } else {
      show('paused', 'Paused at frame ' + frames + ' (a resumes, space draws one frame)');
    }
  }

  // Browsers do not let a page opened from disk fetch its WebAssembly.
  if (location.protocol === 'file:') {
    show('unserved', 'This page must be served over HTTP, not opened from disk. From the ' +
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
    onFrame: function (n) { frames = n; update(); },
    // The layer reports whether the program's idle callback still draws.
    onAnimating: function (on) { animating = on; update(); },
    onContextLost: function () { lost = true; update(); },
    onContextRestored: function () { lost = false; update(); },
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
      show('ended', 'Ended (exit status ' + (code & 255) + ') after ' + frames +
           ' frames: nothing more is drawn.' + (complaint ? ' ' + complaint : ''));
    },
    onAbort: function (what) {
      if (ended) return;
      ended = true;
      console.info('flakefall: aborted: ' + what);
      show('ended', 'Stopped by an error in the program: ' + what);
    }
  };

  // A server that never answers gives no event: say so after a while (the
  // page still starts if the files come later). Tests shorten the wait.
  var LOAD_TIMEOUT_MS = window.flakefallLoadTimeoutMs || 30000;
  setTimeout(function () {
    if (!started && !ended) {
      show('loading', 'Still loading after ' + LOAD_TIMEOUT_MS / 1000 + ' s: flakefall.js or ' +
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
