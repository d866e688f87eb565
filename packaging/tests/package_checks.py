"""Checks that flakefall installs like a desktop program.

  install-tree  cmake --install into a scratch prefix; the installed layout
                (binary, manual page, desktop entry, icons) is complete and
                the icon files really have the size their folder names.
  deb           builds the Debian package with cpack, installs it with dpkg,
                runs the installed /usr/bin/flakefall under Xvfb until "q",
                finds the manual page with man -w, and removes the package,
                also when a step fails. Needs root or passwordless sudo.

Exit status 77 means skipped (CTest's SKIP_RETURN_CODE).
"""

import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

SKIP = 77

# Relative to the install prefix, with the PNG sizes where they matter.
LAYOUT = {
    "bin/flakefall": None,
    "share/man/man6/flakefall.6": None,
    "share/applications/flakefall.desktop": None,
    "share/icons/hicolor/48x48/apps/flakefall.png": 48,
    "share/icons/hicolor/128x128/apps/flakefall.png": 128,
    "share/icons/hicolor/256x256/apps/flakefall.png": 256,
    "share/icons/hicolor/scalable/apps/flakefall.svg": None,
}


class CheckFailed(Exception):
    pass


class Skipped(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def run(argv, timeout=600, **kw):
    """Runs a command, echoing it; returns the CompletedProcess. Raises
    CheckFailed with the command's output when it fails."""
    print("+", " ".join(str(a) for a in argv), flush=True)
    try:
        res = subprocess.run([str(a) for a in argv], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        raise CheckFailed(f"{argv[0]} did not finish within {timeout} s") from None
    if res.returncode != 0:
        raise CheckFailed(f"{' '.join(str(a) for a in argv)} failed with status "
                          f"{res.returncode}:\n{res.stdout}{res.stderr}")
    return res


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def check_layout(root):
    """The installed files under root (a prefix such as /usr)."""
    for rel, size in LAYOUT.items():
        path = os.path.join(root, rel)
        check(os.path.isfile(path), f"{path} was not installed")
        if size is not None:
            check(png_size(path) == (size, size),
                  f"{path} is {png_size(path)}, not {size}x{size}")
    binary = os.path.join(root, "bin/flakefall")
    check(os.access(binary, os.X_OK), f"{binary} is not executable")
    with open(os.path.join(root, "share/man/man6/flakefall.6"), encoding="utf-8") as f:
        check(re.search(r"^\.TH FLAKEFALL 6 ", f.read(), re.M),
              "the manual page does not declare section 6")
    with open(os.path.join(root, "share/applications/flakefall.desktop"), encoding="utf-8") as f:
        entry = f.read()
    # The menu starts the program by name from the PATH and finds the icon in
    # the theme by name, so both must match what was installed.
    check(re.search(r"^Exec=flakefall$", entry, re.M), "the desktop entry does not run flakefall")
    check(re.search(r"^Icon=flakefall$", entry, re.M), "the desktop entry's icon is not flakefall")


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def install_tree(args):
    prefix = os.path.join(args.scratch, "prefix")
    fresh_dir(args.scratch)
    run([args.cmake, "--install", args.build_dir, "--prefix", prefix])
    check_layout(prefix)
    print("install tree complete:", ", ".join(LAYOUT))


# --------------------------------------------------------------------------
# The Debian package.

def root_prefix():
    """The command prefix that runs dpkg as root."""
    if os.geteuid() == 0:
        return []
    sudo = shutil.which("sudo")
    if sudo and subprocess.run([sudo, "-n", "true"], stdin=subprocess.DEVNULL,
                               capture_output=True).returncode == 0:
        return [sudo, "-n"]
    raise Skipped("installing a package needs root or passwordless sudo")


def status(package):
    """dpkg's status words for the package, "" when dpkg does not know it."""
    res = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                         capture_output=True, text=True)
    return res.stdout.strip() if res.returncode == 0 else ""


def installed(package):
    return status(package).endswith(" installed")


def present(package):
    """Installed, or left half-installed by an interrupted dpkg."""
    words = status(package).split()
    return bool(words) and words[-1] not in ("not-installed", "config-files")


def field(package, name):
    return run(["dpkg-query", "-W", f"-f=${{{name}}}", package]).stdout


def dpkg(as_root, *args, timeout=600):
    """dpkg as root, waiting out another package tool that holds the lock."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return run([*as_root, "dpkg", *args], timeout=timeout)
        except CheckFailed as exc:
            if "locked by another process" not in str(exc) or time.monotonic() > deadline:
                raise
            print("dpkg is locked by another package tool; waiting", flush=True)
            time.sleep(2)


def run_installed_program(harness_dir):
    sys.path.insert(0, harness_dir)
    import xharness  # the real-window tests' harness

    with xharness.Session("/usr/bin/flakefall") as s:
        check(s.title() == xharness.TITLE, f"unexpected window title {s.title()!r}")
        s.focus()
        s.key("q")
        status = s.wait_exit(60)
        check(status == 255, f"the installed program ended with {status} after q, not 255;"
                             f" stderr:\n{s.stderr_text()}")


def deb(args):
    for tool, package in (("dpkg", "dpkg"), ("dpkg-shlibdeps", "dpkg-dev"), ("man", "man-db"),
                          ("Xvfb", "xvfb"), ("xdotool", "xdotool"), ("xwd", "x11-apps")):
        if not shutil.which(tool):
            raise Skipped(f"{tool} is not installed (package {package},"
                          " see scripts/install-test-deps)")
    as_root = root_prefix()
    if present("flakefall"):
        raise Skipped("a flakefall package is already installed; this test would replace"
                      " and then remove it (dpkg -r flakefall to run the test)")

    fresh_dir(args.scratch)
    run([args.cpack, "--config", os.path.join(args.build_dir, "CPackConfig.cmake"),
         "-B", args.scratch])
    debs = [f for f in os.listdir(args.scratch) if f.endswith(".deb")]
    check(len(debs) == 1, f"cpack made {debs}, not one .deb")
    package_file = os.path.join(args.scratch, debs[0])

    try:
        # A minimal system may exclude manual pages from installation
        # (path-exclude in dpkg.cfg.d); this one is part of what is tested.
        dpkg(as_root, "--path-include=/usr/share/man/man6/flakefall.6*", "-i", package_file)
        check(installed("flakefall"), "dpkg -i did not leave flakefall installed")
        check_layout("/usr")

        depends = field("flakefall", "Depends")
        # dpkg-shlibdeps names the packages of the libraries the binary links.
        for lib in ("libc6", "glut", "libstdc++6"):
            check(lib in depends, f"Depends does not name {lib}: {depends!r}")
        check(field("flakefall", "Section") == "games", "the package is not in section games")

        run_installed_program(args.harness)

        env = {k: v for k, v in os.environ.items() if k not in ("MANPATH", "MANSECT")}
        page = run(["man", "-w", "flakefall"], env=env).stdout.strip()
        check(re.fullmatch(r"/usr/share/man/man6/flakefall\.6(\.gz)?", page),
              f"man -w flakefall found {page!r}")
    finally:
        if present("flakefall"):
            dpkg(as_root, "-r", "flakefall")
    check(not present("flakefall"), "dpkg -r left flakefall installed")
    check(not os.path.exists("/usr/bin/flakefall"), "dpkg -r left /usr/bin/flakefall behind")
    print("the package built, installed, ran, and was removed:", debs[0])


def _sigterm_to_exit(signum, frame):
    raise SystemExit(128 + signum)  # so that the package is removed on a timeout too


def main():
    signal.signal(signal.SIGTERM, _sigterm_to_exit)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=("install-tree", "deb"))
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--harness", help="folder holding xharness.py")
    args = parser.parse_args()
    try:
        (install_tree if args.what == "install-tree" else deb)(args)
    except Skipped as exc:
        print("skipped:", exc)
        return SKIP
    except CheckFailed as exc:
        print("FAILED:", exc)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
