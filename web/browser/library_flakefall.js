// The browser half of the GL layer and of GLUT: the WebGL 2 context and its
// one shader, the canvas's events, the clock and the animation-frame loop.
// C++ calls the flakefall_* functions below; they call back into the
// exported flakefall_on_* functions.
mergeInto(LibraryManager.library, {
  $flakefall: {
    canvas: null,
    gl: null,
    buffer: null,
    // The byte layout of the vertices flakefall_draw is given, from C++.
    layout: null,
    frames: 0,
    // While the browser has taken the context away, nothing is drawn,
    // stepped or delivered.
    lost: false,
    // The drawing buffer follows the canvas's displayed size in device
    // pixels; ratio is devicePixelRatio, by which line widths are scaled.
    width: 0,
    height: 0,
    ratio: 1,
    animating: null,
    ended: false,
    // Scrolled fully out of view, the canvas gets no frames, as in a hidden
    // tab; keys still reach the program.
    inView: true,
    mouseX: 0,
    mouseY: 0,
    buttonsDown: 0,
    // Calls into the program. exit() unwinds to here as an ExitStatus: the
    // program has ended and nothing more is drawn or delivered.
    call: function(f) {
      if (flakefall.ended || flakefall.lost || ABORT) return;
      try {
        f();
      } catch (e) {
        if (!(e instanceof ExitStatus)) throw e;
        flakefall.ended = true;
      }
    },
    // One byte for the keyboard callback, as the desktop's gets it: the page
    // turns keys and its buttons into these (Module.key).
    key: function(byte) {
      flakefall.call(function() {
        Module['_flakefall_on_key'](byte, flakefall.mouseX, flakefall.mouseY);
      });
    },
    position: function(e) {
      var r = flakefall.canvas.getBoundingClientRect();
      flakefall.mouseX = Math.round((e.clientX - r.left) * flakefall.canvas.width / r.width);
      flakefall.mouseY = Math.round((e.clientY - r.top) * flakefall.canvas.height / r.height);
    },
    compile: function(gl, type, source) {
      var shader = gl.createShader(type);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
      return shader;
    },
    listen: function(canvas) {
      canvas.addEventListener('mousedown', function(e) {
        canvas.focus();
        if (e.button > 2) return;
        flakefall.position(e);
        flakefall.buttonsDown |= 1 << e.button;
        flakefall.call(function() {
          Module['_flakefall_on_mouse'](e.button, 0, flakefall.mouseX, flakefall.mouseY);
        });
      });
      window.addEventListener('mouseup', function(e) {
        if (e.button > 2 || !(flakefall.buttonsDown & (1 << e.button))) return;
        flakefall.buttonsDown &= ~(1 << e.button);
        flakefall.position(e);
        flakefall.call(function() {
          Module['_flakefall_on_mouse'](e.button, 1, flakefall.mouseX, flakefall.mouseY);
        });
      });
      canvas.addEventListener('mousemove', function(e) {
        flakefall.position(e);
        if (!flakefall.buttonsDown) return;
        flakefall.call(function() {
          Module['_flakefall_on_motion'](flakefall.mouseX, flakefall.mouseY);
        });
      });
      // The right button belongs to the program, as on the desktop.
      canvas.addEventListener('contextmenu', function(e) { e.preventDefault(); });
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
        // and sets the viewport and blending it had.
        flakefall.call(function() { Module['_flakefall_on_restored'](); });
        flakefall.resize();
        if (Module['onContextRestored']) Module['onContextRestored']();
      });
      if (typeof IntersectionObserver === 'function') {
        new IntersectionObserver(function(entries) {
          flakefall.inView = entries[entries.length - 1].isIntersecting;
        }).observe(canvas);
      }
      if (typeof ResizeObserver === 'function') {
        // The displayed size times devicePixelRatio, rounded, rather than
        // devicePixelContentBoxSize, which Chromium leaves at the CSS size
        // under an emulated pixel ratio.
        new ResizeObserver(function() { flakefall.resize(); }).observe(canvas);
      }
    },
    // The canvas's displayed size in device pixels.
    measure: function() {
      var r = flakefall.canvas.getBoundingClientRect();
      var ratio = window.devicePixelRatio || 1;
      return [Math.max(1, Math.round(r.width * ratio)), Math.max(1, Math.round(r.height * ratio))];
    },
    // Sizes the drawing buffer; true when that or the ratio changed.
    apply: function() {
      var size = flakefall.measure();
      var width = size[0], height = size[1];
      var ratio = window.devicePixelRatio || 1;
      if (width === flakefall.width && height === flakefall.height && ratio === flakefall.ratio) return false;
      flakefall.width = width;
      flakefall.height = height;
      flakefall.ratio = ratio;
      flakefall.canvas.width = width;
      flakefall.canvas.height = height;
      return true;
    },
    // Tells the program of a new size, as a desktop window that is resized.
    resize: function() {
      if (flakefall.ended || flakefall.lost || ABORT || !flakefall.apply()) return;
      flakefall.call(function() {
        Module['_flakefall_on_resize'](flakefall.width, flakefall.height, flakefall.ratio);
      });
    },
  },

  // Sizes the canvas, names the page and opens a WebGL 2 context as the
  // desktop window is: opaque, no depth or stencil buffer, no multisampling.
  // The canvas is shown once it has that context.
  // The drawing buffer is preserved, so the canvas can be read back between
  // frames. Returns 0 when the browser has no WebGL 2.
  flakefall_open__deps: ['$flakefall', 'flakefall_setup'],
  flakefall_open: function(width, height, title, stride, position, colour, edge) {
    flakefall.layout = {stride: stride, position: position, colour: colour, edge: edge};
    var canvas = Module['canvas'] || document.getElementById('canvas');
    flakefall.canvas = canvas;
    canvas.width = width;
    canvas.height = height;
    flakefall.width = width;
    flakefall.height = height;
    document.title = UTF8ToString(title);
    var heading = document.getElementById('title');
    if (heading) heading.textContent = document.title;
    var gl = canvas.getContext('webgl2', {alpha: false, depth: false, stencil: false,
                                          antialias: false, preserveDrawingBuffer: true});
    if (!gl) return 0;
    // The window's size in CSS pixels, as the program asks for it: the style
    // sheet lays the canvas (and the text beside it) out from these. Set
    // through the CSSOM, which the page's style-src allows.
    var root = document.documentElement.style;
    root.setProperty('--window-width', width + 'px');
    root.setProperty('--window-aspect', width + ' / ' + height);
    canvas.hidden = false;
    flakefall.gl = gl;
    _flakefall_setup(gl);
    flakefall.listen(canvas);
    Module['key'] = flakefall.key;
    if (!canvas.hasAttribute('tabindex')) canvas.tabIndex = 0;
    // Focused for the keys, without scrolling the title away on a small screen.
    canvas.focus({preventScroll: true});
    return 1;
  },

  // The shader, buffer and vertex layout: made when the context opens and
  // again when the browser gives back a context it took away.
  flakefall_setup__deps: ['$flakefall'],
  flakefall_setup: function(gl) {
    var program = gl.createProgram();
    gl.attachShader(program, flakefall.compile(gl, gl.VERTEX_SHADER,
      '#version 300 es\n' +
      'layout(location = 0) in vec2 position;\n' +
      'layout(location = 1) in vec4 colour;\n' +
      'layout(location = 2) in vec2 edge;\n' +
      'out vec4 vColour;\n' +
      'out vec2 vEdge;\n' +
      'void main() { vColour = colour; vEdge = edge; gl_Position = vec4(position, 0.0, 1.0); }\n'));
    gl.attachShader(program, flakefall.compile(gl, gl.FRAGMENT_SHADER,
      '#version 300 es\n' +
      'precision highp float;\n' +
      'in vec4 vColour;\n' +
      'in vec2 vEdge;\n' +
      'out vec4 fragment;\n' +
      '// edge: distance across a smooth line and its half width, in pixels.\n' +
      'void main() {\n' +
      '  float coverage = clamp(vEdge.y - abs(vEdge.x), 0.0, 1.0);\n' +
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
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, layout.stride, layout.position);
    gl.enableVertexAttribArray(1);
    gl.vertexAttribPointer(1, 4, gl.FLOAT, false, layout.stride, layout.colour);
    gl.enableVertexAttribArray(2);
    gl.vertexAttribPointer(2, 2, gl.FLOAT, false, layout.stride, layout.edge);
  },

  // The size and ratio the window starts with (after flakefall_open).
  flakefall_size__deps: ['$flakefall'],
  flakefall_size: function(size) {
    flakefall.apply();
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

  // A frame is complete: count it where the page and its tests can see it.
  flakefall_swapped__deps: ['$flakefall'],
  flakefall_swapped: function() {
    flakefall.frames += 1;
    flakefall.canvas.dataset.frames = flakefall.frames;
    if (Module['onFrame']) Module['onFrame'](flakefall.frames);
  },

  // Whether the last idle callback completed a frame: the program is
  // animating, or (false) paused. Told to the page when it changes.
  flakefall_idled__deps: ['$flakefall'],
  flakefall_idled: function(drew) {
    var animating = !!drew;
    if (animating === flakefall.animating) return;
    flakefall.animating = animating;
    flakefall.canvas.dataset.animating = animating ? '1' : '0';
    if (Module['onAnimating']) Module['onAnimating'](animating);
  },

  flakefall_now: function() { return performance.now(); },

  // One call of flakefall_on_frame per animation frame, until the program ends.
  flakefall_run__deps: ['$flakefall'],
  flakefall_run: function() {
    function tick() {
      // A change of devicePixelRatio alone (browser zoom, another screen)
      // need not resize the canvas in CSS pixels; not every browser reports
      // it as a media-query change, so each frame looks.
      if ((window.devicePixelRatio || 1) !== flakefall.ratio) flakefall.resize();
      // While lost or out of view, frames wait: the flakes go on where they
      // stopped.
      if (flakefall.inView) flakefall.call(function() { Module['_flakefall_on_frame'](); });
      if (!flakefall.ended && !ABORT) requestAnimationFrame(tick);
    }
    requestAnimationFrame(tick);
  },
});
