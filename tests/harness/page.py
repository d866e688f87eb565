"""The web page: the built site served on 127.0.0.1, optionally with one of
a server's faults."""

import contextlib
import functools
import http.server
import os
import re
import threading
import time


# Faults planted in the program's worker, each a script run after worker.js.
WORKER_FAULTS = {
    # The 30th frame throws, out of the worker's animation-frame callback.
    "framethrows": """
var planted = Module.onFrame;
Module.onFrame = function (n) {
  planted.apply(null, arguments);
  if (n === 30) throw new Error('planted in frame 30');
};""",
    # The worker ends itself after its 30th frame.
    "workercloses": """
var planted = Module.onFrame;
Module.onFrame = function (n) {
  planted.apply(null, arguments);
  if (n === 30) close();
};""",
    # Not a fault but a slow machine: the worker holds its thread 300 ms
    # between opening the program's window and telling the page it has run,
    # time in which the page sees its canvas sized.
    "slowstart": """
var planted = Module.postRun;
Module.postRun = function () {
  for (var until = performance.now() + 300; performance.now() < until;) {}
  planted();
};""",
    # The worker says it can draw WebGL 2, but the program finds none there.
    "nowebglatstart": """
var planted = onmessage;
onmessage = function (e) {
  if (e.data[0] === 'start') OffscreenCanvas.prototype.getContext = function () { return null; };
  planted(e);
};""",
    # The worker cannot draw WebGL 2 at all.
    "nowebgl": """
OffscreenCanvas.prototype.getContext = function () { return null; };""",
}


class PageHandler(http.server.SimpleHTTPRequestHandler):
    """The site; under /fault/<what>/ the same site with one fault of a
    server: nojs, nowasm and nopagejs leave out flakefall.js, flakefall.wasm or
    page.js, textwasm sends flakefall.wasm as text/plain, and stallwasm holds
    the request for flakefall.wasm a minute unanswered; noworker leaves out
    worker.js, and the faults of WORKER_FAULTS serve it with their script
    added at its end. extra maps paths to files served there too (a test's
    script, from the page's own origin); log, a list, gets each path asked
    for."""
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript"})
    fault = None

    def __init__(self, *args, extra=None, log=None, **kwargs):
        self.extra = extra or {}
        self.log = log
        super().__init__(*args, **kwargs)

    def do_GET(self):
        if self.log is not None:
            self.log.append(self.path)
        if self.path in self.extra:
            with open(self.extra[self.path], "rb") as f:
                self.send_script(f.read())
            return
        m = re.match(r"^/fault/([a-z]+)(/.*)$", self.path)
        if m:
            self.fault, self.path = m.group(1), m.group(2)
        name = self.path.split("?")[0].rsplit("/", 1)[-1]
        if (self.fault, name) in (("nojs", "flakefall.js"), ("nowasm", "flakefall.wasm"),
                                  ("nopagejs", "page.js"), ("noworker", "worker.js")):
            self.send_error(404)
            return
        if self.fault in WORKER_FAULTS and name == "worker.js":
            with open(os.path.join(self.directory, name), "rb") as f:
                self.send_script(f.read() + b"\n" + WORKER_FAULTS[self.fault].encode())
            return
        if (self.fault, name) == ("stallwasm", "flakefall.wasm"):
            time.sleep(60)
            self.send_error(404)
            return
        super().do_GET()

    def send_script(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "text/javascript")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def guess_type(self, path):
        if self.fault == "textwasm" and path.endswith(".wasm"):
            return "text/plain"
        return super().guess_type(path)

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def serve(site, extra=None, log=None):
    """Serves the folder site (and extra and log: see PageHandler) on a free
    port of 127.0.0.1 while the with block runs; gives the page's URL.
    Afterwards the server stops and its socket is closed."""
    handler = functools.partial(PageHandler, directory=site, extra=extra, log=log)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/index.html"
    finally:
        server.shutdown()
        server.server_close()


def with_fault(url, fault):
    """The page's URL served with the given fault (see PageHandler)."""
    return url.replace("/index.html", f"/fault/{fault}/index.html")
