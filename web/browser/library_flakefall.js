// The program's half of the GL layer and of GLUT, on the thread the program
// runs on (the page's worker, or the page itself where a browser cannot draw
// WebGL 2 in a worker): the WebGL 2 context and its one shader, the clock,
// the animation-frame loop and context loss. It knows no document: the page
// (page.js) keeps the events, the sizing and the status, and reaches the
// program through Module.key, mouse, motion, size, visible and loseContext;
// the program tells the page through the Module.on* callbacks. C++ calls the
// flakefall_* functions below; they call back into the exported
// flakefall_on_* functions.
mergeInto(LibraryManager.library, {
  $flakefall: {
    canvas: null,
    gl: null,
    buffer: null,
    // The byte layout of the vertices flakefall_draw is given, and the
    // fragment shader's coverage function, from C++.
    layout: null,
    coverage: null,
    frames: 0,
    // While the browser has taken the context away, nothing is drawn,
    // stepped or delivered.
    lost: false,
    // The drawing buffer, in device pixels, and devicePixelRatio, by which
    // line widths are scaled; wanted is what the page last measured, applied
    // when nothing holds it back.
    width: 0,
    height: 0,
    ratio: 1,
    wanted: null,
    animating: null,
    ended: false,
    // While no visitor can see the canvas (scrolled fully out of view, the
    // page hidden, frozen or cached), no animation frame is asked for at all:
    // nothing is drawn and the pacing wait does not run. Keys still reach
    // the program; it goes on from the same frame when seen again.
    inView: true,
    // glutMainLoop has been called; ticking once the loop has started.
    running: false,
    ticking: false,
    mouseX: 0,
    mouseY: 0,
    lossExtension: null,
    // When the last call into the program began, in ms since 1970
    // (performance.timeOrigin plus now()), which reads alike on both threads.
    entered: 0,
    clock: function() { return performance.timeOrigin + performance.now(); },
    // Calls into the program. exit() unwinds to here as an ExitStatus: the
    // program has ended and nothing more is drawn or delivered.
    call: function(f) {
      if (flakefall.ended || flakefall.lost || ABORT) return;
      flakefall.entered = flakefall.clock();
      try {
        f();
      } catch (e) {
        if (!(e instanceof ExitStatus)) throw e;
        flakefall.ended = true;
      }
    },
    compile: function(gl, type, source) {
      var shader = gl.createShader(type);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
      return shader;
    },
    // What the page sends: one byte for the keyboard callback, as the
    // desktop's gets it, the mouse in canvas pixels, the canvas's displayed
    // size and whether it is in view.
    key: function(byte) {
      flakefall.call(function() {
        Module['_flakefall_on_key'](byte, flakefall.mouseX, flakefall.mouseY);
      });
    },
    mouse: function(button, state, x, y) {
      flakefall.mouseX = x;
      flakefall.mouseY = y;
      flakefall.call(function() { Module['_flakefall_on_mouse'](button, state, x, y); });
    },
    motion: function(x, y) {
      flakefall.mouseX = x;
      flakefall.mouseY = y;
      flakefall.call(function() { Module['_flakefall_on_motion'](x, y); });
    },
    size: function(width, height, ratio) {
      flakefall.wanted = {width: width, height: height, ratio: ratio};
      flakefall.resize();
      flakefall.start();
    },
    visible: function(inView) {
      flakefall.inView = inView;
      if (inView) flakefall.start();
      // From here on a tick draws only when in view: the page may count on it.
      if (Module['onSeen']) Module['onSeen'](inView);
    },
    // For tests: takes the context away, or gives it back, through
    // WEBGL_lose_context (a lost context offers no extensions: kept).
    loseContext: function(restore) {
      if (!flakefall.lossExtension) flakefall.lossExtension = flakefall.gl.getExtension('WEBGL_lose_context');
      if (restore) flakefall.lossExtension.restoreContext(); else flakefall.lossExtension.loseContext();
    },
    // Tells the program of the size the page measured last, as a desktop
    // window that is resized, unless it is that already.
    resize: function() {
      var w = flakefall.wanted;
      if (!w || flakefall.ended || flakefall.lost || ABORT || !flakefall.gl) return;
      if (w.width === flakefall.width && w.height === flakefall.height && w.ratio === flakefall.ratio) return;
      flakefall.width = w.width;
      flakefall.height = w.height;
      flakefall.ratio = w.ratio;
      flakefall.canvas.width = w.width;
      flakefall.canvas.height = w.height;
      flakefall.call(function() {
        Module['_flakefall_on_resize'](flakefall.width, flakefall.height, flakefall.ratio);
      });
    },
    // One call of flakefall_on_frame per animation frame, until the program
    // ends, from when the loop runs and the page has measured the canvas.
    start: function() {
      if (!flakefall.running || !flakefall.wanted || flakefall.ticking || !flakefall.inView) return;
      flakefall.ticking = true;
      function tick() {
        // Out of view, the loop stops until visible() starts it again. While
        // lost, frames wait: the flakes go on where they stopped.
        if (!flakefall.inView) {
          flakefall.ticking = false;
          return;
        }
        flakefall.call(function() { Module['_flakefall_on_frame'](); });
        if (!flakefall.ended && !ABORT) requestAnimationFrame(tick);
      }
      requestAnimationFrame(tick);
    },
    listen: function(canvas) {
      // Without preventDefault the browser never gives the context back.
      canvas.addEventListener('webglcontextlost', function(e) {
        e.preventDefault();
        flakefall.lost = true;
        if (Module['onContextLost']) Module['onContextLost']();
      });
      canvas.addEventListener('webglcontextrestored', function() {
        if (flakefall.ended || ABORT) return;
        _flakefall_setup(flakefall.gl);
        flakefall.lost = false;
        // The canvas is new and empty: the layer draws its last frame again
        // and sets the viewport and blending it had; then the size the page
        // measured while the context was away.
        flakefall.call(function() { Module['_flakefall_on_restored'](); });
        flakefall.resize();
        if (Module['onContextRestored']) Module['onContextRestored']();
      });
    },
  },

  // Sizes the canvas and opens a WebGL 2 context as the desktop window is:
  // opaque, no depth or stencil buffer, no multisampling. The page is told
  // the window's size and title then (Module.onOpen), and may measure the
  // canvas at once (Module.size). The drawing buffer is preserved, so the
  // canvas can be read back between frames. Returns 0 when the browser has
  // no WebGL 2.
  flakefall_open__deps: ['$flakefall', 'flakefall_setup'],
  flakefall_open: function(width, height, title, stride, position, colour, edge, coverage) {
    flakefall.layout = {stride: stride, position: position, colour: colour, edge: edge};
    flakefall.coverage = UTF8ToString(coverage);
    var canvas = Module['canvas'];
    flakefall.canvas = canvas;
    canvas.width = width;
    canvas.height = height;
    flakefall.width = width;
    flakefall.height = height;
    var gl = canvas.getContext('webgl2', {alpha: false, depth: false, stencil: false,
                                          antialias: false, preserveDrawingBuffer: true});
    if (!gl) return 0;
    flakefall.gl = gl;
    _flakefall_setup(gl);
    flakefall.listen(canvas);
    ['key', 'mouse', 'motion', 'size', 'visible', 'loseContext'].forEach(function(name) {
      Module[name] = flakefall[name];
    });
    if (Module['onOpen']) Module['onOpen'](width, height, UTF8ToString(title));
    return 1;
  },

  // The shader, buffer and vertex layout: made when the context opens and
  // again when the browser gives back a context it took away.
  flakefall_setup__deps: ['$flakefall'],
  flakefall_setup: function(gl) {
    var program = gl.createProgram();
    gl.attachShader(program, flakefall.compile(gl, gl.VERTEX_SHADER,
      '#version 300 es\n' +
      'layout(location = 0) in vec3 position;\n' +
      'layout(location = 1) in vec4 colour;\n' +
      'layout(location = 2) in vec4 edge;\n' +
      'out vec4 vColour;\n' +
      'out vec4 vEdge;\n' +
      '// position: x and y in device coordinates, and the w that the colour\n' +
      '// and edge are interpolated with, in perspective.\n' +
      'void main() {\n' +
      '  vColour = colour;\n' +
      '  vEdge = edge;\n' +
      '  gl_Position = vec4(position.xy * position.z, 0.0, position.z);\n' +
      '}\n'));
    gl.attachShader(program, flakefall.compile(gl, gl.FRAGMENT_SHADER,
      '#version 300 es\n' +
      'precision highp float;\n' +
      'in vec4 vColour;\n' +
      'in vec4 vEdge;\n' +
      'out vec4 fragment;\n' +
      flakefall.coverage + '\n' +
      '// edge: across, along, halfWidth, halfLength, in pixels.\n' +
      'void main() {\n' +
      '  float coverage = smoothLineCoverage(vEdge.x, vEdge.y, vEdge.z, vEdge.w);\n' +
      '  fragment = vec4(vColour.rgb, vColour.a * coverage);\n' +
      '}\n'));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
    gl.useProgram(program);
    gl.bindVertexArray(gl.createVertexArray());
    flakefall.buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, flakefall.buffer);
    // position, colour and edge, where C++ lays them out.
    var layout = flakefall.layout;
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 3, gl.FLOAT, false, layout.stride, layout.position);
    gl.enableVertexAttribArray(1);
    gl.vertexAttribPointer(1, 4, gl.FLOAT, false, layout.stride, layout.colour);
    gl.enableVertexAttribArray(2);
    gl.vertexAttribPointer(2, 4, gl.FLOAT, false, layout.stride, layout.edge);
  },

  // The size and ratio the window starts with (after flakefall_open): what
  // the page measured, or, where it has not yet (in a worker), the window's
  // size at ratio 1 until it has, which is before the first frame.
  flakefall_size__deps: ['$flakefall'],
  flakefall_size: function(size) {
    flakefall.resize();
    HEAP32[size >> 2] = flakefall.width;
    HEAP32[(size >> 2) + 1] = flakefall.height;
    HEAPF64[(size + 8) >> 3] = flakefall.ratio;
  },

  flakefall_clear__deps: ['$flakefall'],
  flakefall_clear: function(r, g, b, a) {
    var gl = flakefall.gl;
    gl.clearColor(r, g, b, a);
    gl.clear(gl.COLOR_BUFFER_BIT);
  },

  flakefall_viewport__deps: ['$flakefall'],
  flakefall_viewport: function(x, y, width, height) { flakefall.gl.viewport(x, y, width, height); },

  flakefall_blend__deps: ['$flakefall'],
  flakefall_blend: function(enabled, source, destination) {
    var gl = flakefall.gl;
    if (enabled) gl.enable(gl.BLEND); else gl.disable(gl.BLEND);
    gl.blendFunc(source, destination);
  },

  flakefall_draw__deps: ['$flakefall'],
  flakefall_draw: function(vertices, count) {
    var gl = flakefall.gl;
    var bytes = count * flakefall.layout.stride;
    gl.bufferData(gl.ARRAY_BUFFER, HEAPU8.subarray(vertices, vertices + bytes), gl.STREAM_DRAW);
    gl.drawArrays(gl.TRIANGLES, 0, count);
  },

  // A frame is complete: the page counts it. For timing, it is also told
  // when the call that drew it began (an animation frame, a key, a resize)
  // and when it was complete, in ms since 1970.
  flakefall_swapped__deps: ['$flakefall'],
  flakefall_swapped: function() {
    flakefall.frames += 1;
    if (Module['onFrame']) Module['onFrame'](flakefall.frames, flakefall.entered, flakefall.clock());
  },

  // Whether the last idle callback completed a frame: the program is
  // animating, or (false) paused. Told to the page when it changes.
  flakefall_idled__deps: ['$flakefall'],
  flakefall_idled: function(drew) {
    var animating = !!drew;
    if (animating === flakefall.animating) return;
    flakefall.animating = animating;
    if (Module['onAnimating']) Module['onAnimating'](animating);
  },

  flakefall_now: function() { return performance.now(); },

  flakefall_run__deps: ['$flakefall'],
  flakefall_run: function() {
    flakefall.running = true;
    flakefall.start();
  },
});
