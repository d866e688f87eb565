// The program's thread: the program, its GL and GLUT layer and the WebGL
// backend run here, on the canvas the page hands over (an OffscreenCanvas),
// so that the program's pacing wait holds this thread and not the page's.
// The page (page.js) keeps the events, the sizing and the status line; it
// sends what the visitor does as [name, ...arguments] for the Module
// functions of the same name, and this sends back, the same way, each
// Module.on* callback of the program's layer, for the page's callback of
// that name.
'use strict';

function tell(name) {
  postMessage([name].concat(Array.prototype.slice.call(arguments, 1)));
}

// The program's Module, until flakefall.js has loaded it: each callback the
// page has is told to the page.
var Module = {
  print: function (text) { console.log(text); }
};
['onOpen', 'onFrame', 'onAnimating', 'onSeen', 'printErr', 'onExit', 'onAbort'].forEach(function (name) {
  Module[name] = function () {
    tell.apply(null, [name].concat(Array.prototype.slice.call(arguments)));
  };
});
// These are given the Module itself, which stays here.
['onRuntimeInitialized', 'postRun', 'onContextLost', 'onContextRestored'].forEach(function (name) {
  Module[name] = function () { tell(name); };
});

// A worker that ends itself tells the page first, which has no event for it.
var closeWorker = close.bind(self);
close = function () {
  tell('closed');
  closeWorker();
};

onmessage = function (e) {
  var message = e.data;
  var name = message[0];
  if (name === 'probe') {
    // Whether this browser draws WebGL 2 here; the throwaway context is let go.
    var gl = typeof OffscreenCanvas === 'function' && new OffscreenCanvas(1, 1).getContext('webgl2');
    var loss = gl && gl.getExtension('WEBGL_lose_context');
    if (loss) loss.loseContext();
    tell('probed', !!gl);
  } else if (name === 'epoch') {
    // For tests: the program's calendar clock held at a second, as the page's is.
    var at = message[1] * 1000;
    Date.now = function () { return at; };
  } else if (name === 'start') {
    start(message[1]);
  } else if (typeof Module[name] === 'function') {
    Module[name].apply(null, message.slice(1));
  }
};

// what: the canvas, the compiled flakefall.wasm (a WebAssembly.Module, which
// the page fetched and compiled, so that its faults are named there) and
// the URL of flakefall.js.
function start(what) {
  Module.canvas = what.canvas;
  Module.instantiateWasm = function (imports, receive) {
    WebAssembly.instantiate(what.wasm, imports).then(function (instance) {
      receive(instance, what.wasm);
    }, function (e) {
      tell('onLoadFault', 'link', String(e.message));
    });
    return {};
  };
  try {
    importScripts(what.program);
  } catch (e) {
    tell('onLoadFault', 'script', String(e.message));
  }
}
