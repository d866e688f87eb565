"""Checks that flakefall installs like a desktop program and ships as a release.

  install-tree  cmake --install into a scratch prefix; the installed layout
                (binary, manual page, desktop entry, AppStream file, icons,
                licence, changelog) is complete and the icon files really
                have the size their folder names.
  deb           builds the Debian package with cpack, installs it with dpkg,
                runs the desktop entry's Exec line under Xvfb until "q",
                finds the manual page with man -w, and removes the package,
                also when a step fails. Needs root or passwordless sudo.
  lintian       builds the Debian package and runs lintian --pedantic on it:
                no error and no warning.
  versions      the version of project() reaches the manual page, the
                AppStream file, the packages and CHANGELOG.md's top entry.
  reproducible  builds the Debian package in two fresh clones in different
                folders, one after the other (the second with another umask
                and time zone), and compares the two files byte for byte,
                naming the first member that differs (--configure-arg: a
                cross build, as scripts/package-arch makes).
  source        makes the source release with cpack, unpacks it in a fresh
                folder with no git metadata, checks what it holds, and
                configures, builds and runs the unit tests there.

Exit status 77 means skipped (CTest's SKIP_RETURN_CODE). A tool that is not
installed skips the test, as tests/support/need-tool says; a tool that only
part of a test needs skips that part, and the test reports itself skipped
once the rest has passed.
"""

import argparse
import gzip
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import time

import harness  # the window tests' X server and window driver

SKIP = 77
NEED_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                         "tests", "support", "need-tool")

# Relative to the install prefix, with the PNG sizes where they matter.
LAYOUT = {
    "bin/flakefall": None,
    "share/man/man6/flakefall.6.gz": None,
    "share/applications/flakefall.desktop": None,
    "share/metainfo/org.flakefall.flakefall.metainfo.xml": None,
    "share/doc/flakefall/copyright": None,
    "share/doc/flakefall/changelog.gz": None,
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


def need_tool(tool, package):
    """Returns when the program is installed. Otherwise raises Skipped, with
    tests/support/need-tool's words."""
    res = subprocess.run(["sh", NEED_TOOL, tool, package, "true"], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True)
    if res.returncode == 0:
        return
    words = res.stderr.strip()
    if res.returncode == SKIP:
        raise Skipped(words.removeprefix("SKIPPED: "))
    raise CheckFailed(words.removeprefix("failed: ") or f"need-tool failed with {res.returncode}")


def require_tools(*tools):
    """Every (program, Debian package) pair the whole test needs."""
    for tool, package in tools:
        need_tool(tool, package)


# The parts of this run left out for a missing tool.
parts_skipped = []


def can_check(what, tool, package):
    """True when the tool that one part of a test needs is installed. When it
    is not, the rest of the test runs and the test then reports itself
    skipped, naming the part."""
    try:
        need_tool(tool, package)
    except Skipped as exc:
        parts_skipped.append(f"not checked: {what}, as {exc}")
        print(parts_skipped[-1], flush=True)
        return False
    return True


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
    with gzip.open(os.path.join(root, "share/man/man6/flakefall.6.gz"), "rt", encoding="utf-8") as f:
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
    print("install tree complete:", *LAYOUT, sep="\n  ")
    if can_check("man finding the page through the PATH", "man", "man-db"):
        # As the README says: with the prefix's bin/ on the PATH and no
        # MANPATH, man-db finds the page in the prefix's share/man.
        env = {k: v for k, v in os.environ.items() if k not in ("MANPATH", "MANSECT")}
        env["PATH"] = os.path.join(prefix, "bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        page = run(["man", "-w", "6", "flakefall"], env=env).stdout.strip()
        check(page == os.path.join(prefix, "share/man/man6/flakefall.6.gz"),
              f"with {prefix}/bin on the PATH, man -w 6 flakefall found {page!r}")
        print("man finds the page through the PATH:", page)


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


def desktop_exec(entry_path):
    """The command line a menu runs for the desktop entry: its Exec value split
    by shell-style quoting, as desktop entries quote arguments, field codes
    such as %f dropped (the menu passes no file), the program looked up in
    the PATH."""
    with open(entry_path, encoding="utf-8") as f:
        match = re.search(r"^Exec=(.*)$", f.read(), re.M)
    check(match, f"{entry_path} has no Exec line")
    argv = [a for a in shlex.split(match.group(1)) if not re.fullmatch(r"%[a-zA-Z]", a)]
    check(argv, f"the Exec line of {entry_path} is empty")
    program = shutil.which(argv[0])
    check(program, f"the Exec line's program {argv[0]!r} is not on the PATH"
                   f" ({os.environ.get('PATH', '')})")
    return [program, *argv[1:]]


def run_from_menu(entry_path):
    """Starts the program as the menu would, from the desktop entry's Exec
    line, and quits it with q."""
    program, *extra = desktop_exec(entry_path)
    check(os.path.realpath(program) == "/usr/bin/flakefall",
          f"the Exec line starts {program}, not the packaged /usr/bin/flakefall")
    with harness.Session(program, extra) as s:
        check(s.title() == harness.TITLE, f"unexpected window title {s.title()!r}")
        s.focus()
        s.key("q")
        status = s.wait_exit(60)
        check(status == 255, f"the installed program ended with {status} after q, not 255;"
                             f" stderr:\n{s.stderr_text()}")


def build_deb(args):
    """Runs cpack into a fresh scratch folder; the path of the one .deb made."""
    fresh_dir(args.scratch)
    run([args.cpack, "--config", os.path.join(args.build_dir, "CPackConfig.cmake"),
         "-B", args.scratch])
    debs = [f for f in os.listdir(args.scratch) if f.endswith(".deb")]
    check(len(debs) == 1, f"cpack made {debs}, not one .deb")
    return os.path.join(args.scratch, debs[0])


def deb(args):
    require_tools(("dpkg", "dpkg"), ("dpkg-shlibdeps", "dpkg-dev"), ("man", "man-db"),
                  ("Xvfb", "xvfb"), ("xdotool", "xdotool"), ("xwd", "x11-apps"))
    as_root = root_prefix()
    if present("flakefall"):
        raise Skipped("a flakefall package is already installed; this test would replace"
                      " and then remove it (dpkg -r flakefall to run the test)")

    package_file = build_deb(args)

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
        check(field("flakefall", "Section") == "x11", "the package is not in section x11")
        if args.version:
            check(field("flakefall", "Version") == args.version,
                  f"the package's version is {field('flakefall', 'Version')!r},"
                  f" not the project's {args.version}")

        run_from_menu("/usr/share/applications/flakefall.desktop")

        env = {k: v for k, v in os.environ.items() if k not in ("MANPATH", "MANSECT")}
        page = run(["man", "-w", "flakefall"], env=env).stdout.strip()
        check(re.fullmatch(r"/usr/share/man/man6/flakefall\.6(\.gz)?", page),
              f"man -w flakefall found {page!r}")
    finally:
        if present("flakefall"):
            dpkg(as_root, "-r", "flakefall")
    check(not present("flakefall"), "dpkg -r left flakefall installed")
    check(not os.path.exists("/usr/bin/flakefall"), "dpkg -r left /usr/bin/flakefall behind")
    print("the package built, installed, ran, and was removed:", os.path.basename(package_file))


def gzip_header_ok(data):
    """True when a gzip stream was made by gzip -9n: no name, no time, and
    the maximum-compression flag."""
    return (len(data) > 10 and data[:3] == b"\x1f\x8b\x08" and not data[3] & 0x08
            and data[4:8] == b"\0\0\0\0" and data[8] == 2)


def documented_tags(docs):
    """The lintian tags that the packaging notes explain, written as `tag`."""
    with open(docs, encoding="utf-8") as f:
        return set(re.findall(r"`([a-z0-9][a-z0-9+.-]+)`", f.read()))


def lintian(args):
    require_tools(("lintian", "lintian"), ("dpkg-shlibdeps", "dpkg-dev"))
    package_file = build_deb(args)

    # What the package must hold, beyond what lintian looks at.
    tree = os.path.join(args.scratch, "contents")
    run(["dpkg-deb", "-x", package_file, tree])
    doc = os.path.join(tree, "usr/share/doc/flakefall")
    for rel in ("usr/share/doc/flakefall/changelog.gz", "usr/share/man/man6/flakefall.6.gz"):
        with open(os.path.join(tree, rel), "rb") as f:
            check(gzip_header_ok(f.read()), f"{rel} is not compressed with gzip -9n")
    with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    check(copyright_text.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
        "the copyright file is not in Debian's machine-readable format")
    check(re.search(r"^License: MIT$", copyright_text, re.M), "the copyright file does not name MIT")

    # The AppStream file as software centres read it from the installed tree,
    # its launchable resolved against the desktop entry.
    homepage_only = False
    if can_check("the installed tree's AppStream file", "appstreamcli", "appstream"):
        argv = ["appstreamcli", "validate-tree", "--no-net", "--pedantic", tree]
        print("+", " ".join(argv), flush=True)
        res = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=600)
        print(res.stdout + res.stderr, end="")
        # As packaging/tests/lint: only AppStream 1.0's missing homepage is let
        # pass (its warning makes the status 3); any other finding fails.
        lines = (res.stdout + res.stderr).splitlines()
        findings = [line for line in lines
                    if re.match(r" *[EW]: ", line) and not line.endswith(": url-homepage-missing")]
        check(not findings, f"appstreamcli validate-tree warns: {findings}")
        homepage_only = any(line.endswith(": url-homepage-missing") for line in lines)
        check(res.returncode == 0 or homepage_only,
              f"appstreamcli validate-tree failed with status {res.returncode}")

    argv = ["lintian", "--pedantic", "--display-info", "--no-cfg"]
    if os.geteuid() == 0:
        argv.append("--allow-root")
    print("+", " ".join(argv), package_file, flush=True)
    res = subprocess.run([*argv, package_file], stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=600)
    print(res.stdout + res.stderr, end="")
    tags = re.findall(r"^([A-Z]): flakefall[^:]*: (\S+)", res.stdout, re.M)
    if homepage_only:
        # lintian of Debian 13 runs the same validator and reports its one
        # finding, the missing homepage, as a failed validation.
        print("known: appstream-metadata-validation-failed is the missing homepage above")
        tags = [(kind, tag) for kind, tag in tags if tag != "appstream-metadata-validation-failed"]
    bad = sorted({f"{kind}: {tag}" for kind, tag in tags if kind in "EW"})
    check(not bad, "lintian reports " + ", ".join(bad))
    check(res.returncode == 0, f"lintian failed with status {res.returncode}")
    unexplained = sorted({tag for kind, tag in tags if kind in "IP"}
                         - documented_tags(args.docs))
    check(not unexplained, f"{args.docs} does not explain the lintian tags {unexplained}")
    print("lintian: no error, no warning;", len(tags), "info or pedantic tags, all explained")


# --------------------------------------------------------------------------
# One version everywhere.

def read(path):
    with (gzip.open(path, "rt", encoding="utf-8") if path.endswith(".gz")
          else open(path, encoding="utf-8")) as f:
        return f.read()


def search(pattern, path, what):
    match = re.search(pattern, read(path), re.M)
    check(match, f"{path} does not hold {what}")
    return match


def changelog_top(source_dir):
    """The version and the date of CHANGELOG.md's top entry."""
    return search(r"^## (\S+) - (\d{4}-\d{2}-\d{2})$",
                  os.path.join(source_dir, "CHANGELOG.md"), "a \"## <version> - <date>\" entry").groups()


def project_version(source_dir):
    return search(r"^project\(\s*flakefall\s+VERSION\s+(\d+\.\d+\.\d+)\b",
                  os.path.join(source_dir, "CMakeLists.txt"), "project(flakefall VERSION ...)").group(1)


def versions(args):
    import xml.etree.ElementTree as ElementTree

    version = project_version(args.source_dir)
    top_version, top_date = changelog_top(args.source_dir)
    packaging = os.path.join(args.build_dir, "packaging")
    release = ElementTree.parse(
        os.path.join(packaging, "org.flakefall.flakefall.metainfo.xml")).find("releases/release")
    check(release is not None, "the AppStream file lists no release")
    cpack = os.path.join(args.build_dir, "CPackConfig.cmake")
    cpack_source = os.path.join(args.build_dir, "CPackSourceConfig.cmake")
    found = {
        "CHANGELOG.md's top entry": top_version,
        "the manual page": search(r'^\.TH FLAKEFALL 6 "[^"]*" "flakefall (\S+)"',
                                  os.path.join(packaging, "flakefall.6"), ".TH").group(1),
        "the AppStream file's newest release": release.get("version"),
        "the Debian changelog": search(r"^flakefall \((\S+)\)",
                                       os.path.join(packaging, "changelog"), "an entry").group(1),
        "the Debian package (CPACK_PACKAGE_VERSION)": search(
            r'^set\(CPACK_PACKAGE_VERSION "([^"]*)"\)', cpack, "the version").group(1),
        "the source release's name": search(
            r'^set\(CPACK_SOURCE_PACKAGE_FILE_NAME "flakefall-([^"]*)"\)', cpack_source,
            "the file name").group(1),
    }
    for where, value in found.items():
        print(f"{where}: {value}")
    wrong = [f"{where} says {value}" for where, value in found.items() if value != version]
    check(not wrong, f"project(VERSION) is {version}, but " + "; ".join(wrong))
    check(release.get("date") == top_date,
          f"the AppStream release date {release.get('date')} is not CHANGELOG.md's {top_date}")
    print(f"all say {version}, released {top_date}")


# --------------------------------------------------------------------------
# A reproducible package.

def ar_members(path):
    """(name, header, data) of each member of an ar archive, in order."""
    with open(path, "rb") as f:
        blob = f.read()
    check(blob.startswith(b"!<arch>\n"), f"{path} is not an ar archive")
    members, at = [], 8
    while at + 60 <= len(blob):
        header = blob[at:at + 60]
        size = int(header[48:58])
        members.append((header[:16].decode().strip().rstrip("/"), header,
                        blob[at + 60:at + 60 + size]))
        at += 60 + size + (size & 1)
    return members


def tar_entries(data):
    """(name, metadata, content) of each member of a compressed tar, in order."""
    import io
    import tarfile

    with tarfile.open(fileobj=io.BytesIO(data)) as t:
        for m in t.getmembers():
            content = t.extractfile(m).read() if m.isfile() else b""
            yield m.name, (m.type, m.mode, m.uid, m.gid, m.uname, m.gname, m.mtime,
                           m.linkname), content


def first_difference(deb_a, deb_b):
    """Where two .deb files first differ, in words; None when they do not."""
    a, b = ar_members(deb_a), ar_members(deb_b)
    for (name_a, head_a, data_a), (name_b, head_b, data_b) in zip(a, b):
        if name_a != name_b:
            return f"the members {name_a} and {name_b}"
        if data_a != data_b and ".tar" in name_a:
            for (ea, ma, ca), (eb, mb, cb) in zip(tar_entries(data_a), tar_entries(data_b)):
                if ea != eb:
                    return f"{name_a}: the members {ea} and {eb} (order or names)"
                if ma != mb:
                    return f"{name_a}: {ea}, its metadata {ma} against {mb}"
                if ca != cb:
                    return f"{name_a}: {ea}, its content"
            return f"{name_a}: its compressed bytes (same members)"
        if data_a != data_b:
            return f"{name_a}: its content"
        if head_a != head_b:
            return f"{name_a}: its ar header"
    if len(a) != len(b):
        return f"the number of members, {len(a)} against {len(b)}"
    return None


def reproducible(args):
    require_tools(("dpkg-shlibdeps", "dpkg-dev"))
    fresh_dir(args.scratch)
    # A checkout is built as two clones of its last commit, which takes git.
    from_git = (os.path.exists(os.path.join(args.source_dir, ".git"))
                and can_check("the build of two clones of the last commit", "git", "git"))
    git = shutil.which("git")
    if from_git:
        commit = run([git, "-C", args.source_dir, "rev-parse", "HEAD"]).stdout.strip()
        print("building commit", commit, flush=True)
        changed = run([git, "-C", args.source_dir, "status", "--porcelain",
                       "--untracked-files=no"]).stdout
        if changed:
            print("note: this builds the last commit; uncommitted changes are not in it:\n"
                  + changed, flush=True)
    else:
        print("note: building two copies of the tree (no git checkout, or no git), whose"
              " package dates come from CHANGELOG.md", flush=True)
    # The package's default dates are what is tested.
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    # Folder names of different lengths and depths.
    trees = [os.path.join(args.scratch, "a", "flakefall"),
             os.path.join(args.scratch, "second-checkout", "deeper", "ff")]
    # The second build also runs with another umask and time zone.
    settings = [(0o022, "UTC"), (0o077, "Asia/Kolkata")]
    debs = []
    for tree, (umask, zone) in zip(trees, settings):
        os.umask(umask)
        env["TZ"] = zone
        if from_git:
            run([git, "clone", "--quiet", "--no-hardlinks", args.source_dir, tree], env=env)
            run([git, "-C", tree, "checkout", "--quiet", "--detach", commit], env=env)
        else:
            shutil.copytree(args.source_dir, tree, symlinks=True,
                            ignore=shutil.ignore_patterns("build*", ".git"))
        # Only what the package holds: no tests, no benchmarks.
        run([args.cmake, "--preset", "default", "-DFLAKEFALL_BUILD_TESTS=OFF",
             "-DFLAKEFALL_BUILD_BENCHMARKS=OFF", *args.configure_arg], cwd=tree, env=env)
        run([args.cmake, "--build", "--preset", "default", "--parallel", str(args.jobs)],
            cwd=tree, env=env)
        out = os.path.join(tree, "package")
        run([args.cpack, "-B", out], cwd=os.path.join(tree, "build"), env=env)
        made = [f for f in os.listdir(out) if f.endswith(".deb")]
        check(len(made) == 1, f"cpack made {made} in {tree}, not one .deb")
        debs.append(os.path.join(out, made[0]))
    os.umask(0o022)
    difference = first_difference(*debs)
    check(difference is None, f"the two packages differ; first in {difference}:\n"
                              f"  {debs[0]}\n  {debs[1]}")
    with open(debs[0], "rb") as f, open(debs[1], "rb") as g:
        check(f.read() == g.read(), "the two packages differ, but not in any member")
    print("the two packages are byte for byte the same:", os.path.basename(debs[0]))


# --------------------------------------------------------------------------
# The source release.

# What a source release must never hold: version control, build folders,
# editor and interpreter leftovers.
NOT_IN_SOURCE = re.compile(r"(^|/)(\.git|build[^/]*|__pycache__|\.cache|\.vscode|\.idea)(/|$)"
                           r"|(~|\.sw[a-p]|\.orig|\.rej|\.pyc)$|(^|/)(\.#|#[^/]*#$)")
# Tracked, but for the repository's own use only.
REPOSITORY_ONLY = re.compile(r"^(\.git[^/]*|\.ci/.*)$")


def source(args):
    import calendar
    import tarfile

    version = project_version(args.source_dir)
    fresh_dir(args.scratch)
    out = os.path.join(args.scratch, "package")
    run([args.cpack, "--config", os.path.join(args.build_dir, "CPackSourceConfig.cmake"),
         "-B", out])
    tarball = os.path.join(out, f"flakefall-{version}.tar.gz")
    check(os.path.isfile(tarball), f"cpack did not make {tarball}: {os.listdir(out)}")

    top = f"flakefall-{version}"
    with tarfile.open(tarball) as t:
        members = t.getmembers()
        outside = [m.name for m in members if m.name != top and not m.name.startswith(top + "/")]
        check(not outside, f"members outside {top}/: {outside[:5]}")
        files = {m.name[len(top) + 1:] for m in members if not m.isdir()}
        unpacked = os.path.join(args.scratch, "unpacked")
        t.extractall(unpacked)
    unwanted = sorted(f for f in files if NOT_IN_SOURCE.search(f))
    check(not unwanted, f"the source release holds {unwanted[:10]}")
    if (os.path.exists(os.path.join(args.source_dir, ".git"))
            and can_check("the release against the tracked files", "git", "git")):
        git = shutil.which("git")
        tracked = set(run([git, "-C", args.source_dir, "ls-files"]).stdout.split("\n")) - {""}
        expected = {f for f in tracked if not REPOSITORY_ONLY.match(f)}
        check(files == expected, "the source release is not the tracked tree; missing: "
                                 f"{sorted(expected - files)[:10]}, extra: {sorted(files - expected)[:10]}")
    print(f"{os.path.basename(tarball)}: {len(files)} files, no repository or build leftovers")

    # Out of reach of any enclosing git checkout, as on a machine that only
    # has the tarball; the package dates must then come from CHANGELOG.md.
    tree = os.path.join(unpacked, top)
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env["GIT_CEILING_DIRECTORIES"] = args.scratch
    run([args.cmake, "--preset", "default", "-DFLAKEFALL_BUILD_BENCHMARKS=OFF"], cwd=tree, env=env)
    run([args.cmake, "--build", "--preset", "default", "--parallel", str(args.jobs)],
        cwd=tree, env=env, timeout=1800)
    run([args.ctest, "--preset", "default", "-L", "unit", "--parallel", str(args.jobs)],
        cwd=tree, env=env, timeout=1800)
    print("the unpacked release built and passed its unit tests")

    if can_check("the release's package dates", "dpkg-shlibdeps", "dpkg-dev"):
        package_dir = os.path.join(tree, "package")
        run([args.cpack, "-B", package_dir], cwd=os.path.join(tree, "build"), env=env)
        deb_file = [f for f in os.listdir(package_dir) if f.endswith(".deb")][0]
        data = [d for n, _, d in ar_members(os.path.join(package_dir, deb_file))
                if n.startswith("data.tar")][0]
        dates = {meta[6] for _, meta, _ in tar_entries(data)}
        release = calendar.timegm(time.strptime(changelog_top(tree)[1], "%Y-%m-%d"))
        check(dates == {release}, f"the release's package dates {sorted(dates)[:3]} are not"
                                  f" CHANGELOG.md's release date ({release})")
        print("its package is dated with CHANGELOG.md's release date")


def _sigterm_to_exit(signum, frame):
    raise SystemExit(128 + signum)  # so that the package is removed on a timeout too


def main():
    signal.signal(signal.SIGTERM, _sigterm_to_exit)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = {"install-tree": install_tree, "deb": deb, "lintian": lintian,
                "versions": versions, "reproducible": reproducible, "source": source}
    parser.add_argument("what", choices=commands)
    parser.add_argument("--build-dir")
    parser.add_argument("--source-dir")
    parser.add_argument("--scratch")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--ctest", default="ctest")
    parser.add_argument("--docs", help="the packaging notes that explain lintian's remaining tags")
    parser.add_argument("--version", help="the version the package must carry")
    parser.add_argument("--jobs", type=int, default=2, help="parallel build jobs")
    parser.add_argument("--configure-arg", action="append", default=[],
                        help="reproducible: one more argument for cmake, such as a cross"
                             " toolchain file (repeatable)")
    args = parser.parse_args()
    try:
        commands[args.what](args)
    except Skipped as exc:
        print("SKIPPED:", exc)
        return SKIP
    except CheckFailed as exc:
        print("FAILED:", exc)
        return 1
    for part in parts_skipped:
        print("SKIPPED:", part)
    return SKIP if parts_skipped else 0


if __name__ == "__main__":
    sys.exit(main())
