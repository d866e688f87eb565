"""Checks that flakefall installs like a desktop program and ships as a release.

Debian's tools do the work where one fits (lintian, reprotest, autopkgtest,
piuparts, mmdebstrap for their roots); this file runs them as CTest tests
and checks what none of them knows: the project's versions, its install
layout, the lintian tags docs/packaging.md explains, the source release.

  install-tree  cmake --install into a scratch prefix; the installed layout
                (binary, manual page, desktop entry, AppStream file, icons,
                licence, changelog) is complete and the icon files really
                have the size their folder names.
  deb           builds the Debian package with cpack and checks what it
                holds; autopkgtest installs it in a fresh Debian root, starts
                the desktop entry's Exec line under Xvfb until "q" and finds
                the manual page with man -w; piuparts (as root) installs,
                removes and purges it in another.
  lintian       builds the Debian package and runs lintian --pedantic on it:
                no error and no warning.
  versions      the version of project() reaches the manual page, the
                AppStream file, the packages and CHANGELOG.md's top entry.
  packager      the source release with a packager's minimal debian/, built
                by dpkg-buildpackage in a fresh root: tests on, nocheck,
                and arm64 cross (opt-in: label packager).
  conventions   configures twice and reads CMake's code model: BUILD_TESTING,
                CMAKE_INSTALL_BINDIR and CMAKE_INTERPROCEDURAL_OPTIMIZATION
                from the command line win.
  reproducible  reprotest builds the Debian package of a fresh clone twice,
                varying the folder, clock, time zone, umask and more, and
                diffoscope compares the two (--configure-arg: a cross build,
                as scripts/package-arch makes).
  source        makes the source release with cpack and checks that it holds
                what git tracks; again from a clone and from the unpacked
                release (no git metadata), each with debian/, an untracked
                file and build folders planted in it; builds the unpacked
                release's package and checks its dates.

Exit status 77 means skipped (CTest's SKIP_RETURN_CODE). A tool that is not
installed skips the test, as tests/support/need-tool says; a tool that only
part of a test needs skips that part, and the test reports itself skipped
once the rest has passed.
"""

import argparse
import calendar
import gzip
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tarfile
import time

import harness  # the window tests' X server and window driver

SKIP = 77
NEED_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support",
                         "need-tool")

# Relative to the install prefix, with the PNG sizes where they matter.
# The two Debian-format files come with -DFLAKEFALL_DEBIAN_DOCS=ON only.
DEBIAN_DOCS = ("share/doc/flakefall/copyright", "share/doc/flakefall/changelog.gz")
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


def run(argv, timeout=600, check_status=True, **kw):
    """Runs a command, echoing it; returns the CompletedProcess. Raises
    CheckFailed with the command's output when it fails (unless
    check_status is false)."""
    print("+", " ".join(str(a) for a in argv), flush=True)
    try:
        res = subprocess.run([str(a) for a in argv], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        raise CheckFailed(f"{argv[0]} did not finish within {timeout} s") from None
    if check_status and res.returncode != 0:
        raise CheckFailed(f"{' '.join(str(a) for a in argv)} failed with status "
                          f"{res.returncode}:\n{res.stdout}{res.stderr}")
    return res


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def check_layout(root, debian_docs=True):
    """The installed files under root (a prefix such as /usr)."""
    for rel, size in LAYOUT.items():
        path = os.path.join(root, rel)
        if rel in DEBIAN_DOCS and not debian_docs:
            check(not os.path.exists(path), f"{path} was installed, with FLAKEFALL_DEBIAN_DOCS off")
            continue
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
    check_layout(prefix, args.debian_docs)
    print("install tree complete:", *(rel for rel in LAYOUT
                                      if args.debian_docs or rel not in DEBIAN_DOCS), sep="\n  ")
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

def build_deb(args):
    """Runs cpack into a fresh scratch folder; the path of the one .deb made."""
    if not args.debian_docs:
        raise Skipped("the project's package wants -DFLAKEFALL_DEBIAN_DOCS=ON (the default"
                      " preset sets it); this build has it off")
    fresh_dir(args.scratch)
    run([args.cpack, "--config", os.path.join(args.build_dir, "CPackConfig.cmake"),
         "-B", args.scratch])
    debs = [f for f in os.listdir(args.scratch) if f.endswith(".deb")]
    check(len(debs) == 1, f"cpack made {debs}, not one .deb")
    return os.path.join(args.scratch, debs[0])


# mmdebstrap's words when no mode of making a root works on the machine.
CANNOT_MAKE_ROOT = re.compile(r"unable to pick chroot mode")


def debian_base(path):
    """A tarball of a minimal Debian root (mmdebstrap --variant=apt) of this
    machine's release, from Debian's archive: made once, kept while the
    stamp beside it matches."""
    with open("/etc/os-release", encoding="utf-8") as f:
        codename = re.search(r"^VERSION_CODENAME=\"?([a-z]+)", f.read(), re.M)
    check(codename, "/etc/os-release names no release (VERSION_CODENAME)")
    stamp = f"mmdebstrap --variant=apt {codename.group(1)}, no /dev\n"
    try:
        with open(path + ".stamp", encoding="utf-8") as f:
            if f.read() == stamp and os.path.isfile(path):
                print("reusing", path, flush=True)
                return path, codename.group(1)
    except FileNotFoundError:
        pass
    started = time.monotonic()
    # No mirror named: mmdebstrap takes Debian's archive, with the release's
    # updates and security suites; no apt source of this machine goes in.
    # Device nodes stay out: mmdebstrap, unpacking it again, makes /dev itself.
    res = run(["bash", "-o", "pipefail", "-c",
               'mmdebstrap --quiet --variant=apt "$1" - </dev/null'
               ' | mmtarfilter --path-exclude="/dev/*" | gzip -1 >"$2"',
               "base", codename.group(1), path + ".new.tar.gz"], timeout=1200,
              check_status=False)
    if res.returncode != 0:
        said = res.stdout + res.stderr
        # Installed, but no way to make a root here (a build root or a
        # container that allows neither mounts nor user namespaces).
        for line in said.splitlines():
            if CANNOT_MAKE_ROOT.search(line):
                raise Skipped(f"mmdebstrap cannot make a root here: {line.strip()}")
        raise CheckFailed(f"mmdebstrap failed with status {res.returncode}:\n{said}")
    os.replace(path + ".new.tar.gz", path)
    with open(path + ".stamp", "w", encoding="utf-8") as f:
        f.write(stamp)
    print(f"made {path} in {time.monotonic() - started:.0f} s", flush=True)
    return path, codename.group(1)


def deb(args):
    """The package as users get it, in fresh Debian roots, never on this
    machine: autopkgtest installs it and runs tests/package/debian/tests
    (the program from the menu entry under Xvfb, quit with q; its manual
    page found by man -w), and piuparts installs, removes and purges it and
    finds nothing left behind."""
    require_tools(("dpkg-shlibdeps", "dpkg-dev"), ("mmdebstrap", "mmdebstrap"))
    if os.geteuid() != 0:
        # mmdebstrap's unshare mode maps the root's users to the user's own.
        need_tool("newuidmap", "uidmap")
    # The root first: where mmdebstrap cannot make one, nothing is built.
    base, release = debian_base(args.base)
    package_file = build_deb(args)

    # What the package holds and says, read from the file.
    tree = os.path.join(args.scratch, "contents")
    run(["dpkg-deb", "-x", package_file, tree])
    check_layout(os.path.join(tree, "usr"), args.debian_docs)
    def field(name):
        return run(["dpkg-deb", "-f", package_file, name]).stdout.strip()
    depends = field("Depends")
    # dpkg-shlibdeps names the packages of the libraries the binary links.
    for lib in ("libc6", "glut", "libstdc++6"):
        check(lib in depends, f"Depends does not name {lib}: {depends!r}")
    # Depends names only what the program uses: every library it links
    # gives it a symbol (libGLX and libX11 only for the window's names).
    unused = run(["ldd", "--unused", "-r", os.path.join(tree, "usr/bin/flakefall")],
                 check_status=False)
    check(unused.returncode == 0 and "Unused" not in unused.stdout,
          f"the program links libraries it does not use: {unused.stdout.strip()}")
    check(field("Section") == "x11", "the package is not in section x11")
    if args.version:
        check(field("Version") == args.version,
              f"the package's version is {field('Version')!r}, not the project's {args.version}")

    # autopkgtest reads the package's name from debian/control and wants the
    # Debian changelog that configuring made from CHANGELOG.md beside it.
    tests = os.path.join(args.scratch, "autopkgtest")
    here = os.path.dirname(os.path.abspath(__file__))
    shutil.copytree(os.path.join(here, "debian"), os.path.join(tests, "debian"))
    shutil.copy(os.path.join(here, "smoke"), tests)
    shutil.copy(os.path.join(args.build_dir, "packaging", "changelog"),
                os.path.join(tests, "debian", "changelog"))
    def piuparts():
        started = time.monotonic()
        # The root's own source list, Debian's archive, is kept.
        run(["piuparts", "--basetgz", base, "--keep-sources-list", "--no-upgrade-test",
             package_file], timeout=1200)
        return time.monotonic() - started

    # The two tools each work in roots of their own, so they run side by side.
    import concurrent.futures
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
        piuparts_run = None
        if os.geteuid() != 0:
            parts_skipped.append("not checked: install, remove and purge with piuparts, which"
                                 " needs root")
            print(parts_skipped[-1], flush=True)
        elif can_check("install, remove and purge with piuparts", "piuparts", "piuparts"):
            piuparts_run = pool.submit(piuparts)

        # autopkgtest runs its null testbed, the system it runs on, in a root
        # that mmdebstrap unpacks from the tarball and throws away. Its own
        # testbeds do not fit: unshare and lxc make a user namespace, which no
        # chroot may (the Debian 13 run is one), and chroot and schroot want a
        # root set up by hand.
        started = time.monotonic()
        inside = "/tmp/flakefall-autopkgtest"
        res = run(["mmdebstrap", "--quiet", "--variant=custom", "--skip=update,cleanup",
                   # tar-in reads no compressed tarball, which piuparts wants.
                   f'--setup-hook=gzip -dc {shlex.quote(base)} | tar -C "$1" -xf -',
                   f'--customize-hook=mkdir -p "$1{inside}"',
                   f"--customize-hook=sync-in {shlex.quote(tests)} {inside}",
                   f"--customize-hook=copy-in {shlex.quote(package_file)} {inside}",
                   '--customize-hook=chroot "$1" sh -c "apt-get update -qq'
                   ' && apt-get install -y -qq autopkgtest >/dev/null"',
                   f'--customize-hook=chroot "$1" autopkgtest --no-built-binaries'
                   f" {inside}/{os.path.basename(package_file)} {inside} -- null",
                   release, "/dev/null"], timeout=1200, check_status=False)
        print(res.stdout + res.stderr, end="")
        check(res.returncode == 0, f"autopkgtest failed (mmdebstrap's status {res.returncode})")
        check(f'window "{harness.TITLE}"' in res.stdout + res.stderr,
              f"the installed program's window is not titled {harness.TITLE!r}")
        print(f"autopkgtest: passed in {time.monotonic() - started:.0f} s", flush=True)
        if piuparts_run:
            print(f"piuparts: passed in {piuparts_run.result():.0f} s", flush=True)
    print("the package installed, ran, and was removed:", os.path.basename(package_file))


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
        # As tests/package/lint: only AppStream 1.0's missing homepage is let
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

def reproducible(args):
    """reprotest builds the package twice, the second time in another folder
    and with another clock (faketime), time zone, umask, locale, home, PATH,
    kernel name and number of processors, and compares the two with
    diffoscope, which names what differs. Left out: fileordering, as
    disorderfs needs FUSE, which roots and containers seldom have (the build
    names its sources one by one, so no directory order reaches it);
    user_group, which needs a second build user set up on the machine; and
    domain_host, which needs a UTS namespace, denied inside mmdebstrap's
    root (the build reads no host name)."""
    require_tools(("reprotest", "reprotest"), ("faketime", "faketime"),
                  ("diffoscope", "diffoscope-minimal"), ("dpkg-shlibdeps", "dpkg-dev"))
    fresh_dir(args.scratch)
    tree = os.path.join(args.scratch, "source")
    # A checkout is built as a clone of its last commit, which takes git.
    from_git = (os.path.exists(os.path.join(args.source_dir, ".git"))
                and can_check("the build of a clone of the last commit", "git", "git"))
    if from_git:
        git = shutil.which("git")
        commit = run([git, "-C", args.source_dir, "rev-parse", "HEAD"]).stdout.strip()
        print("building commit", commit, flush=True)
        changed = run([git, "-C", args.source_dir, "status", "--porcelain",
                       "--untracked-files=no"]).stdout
        if changed:
            print("note: this builds the last commit; uncommitted changes are not in it:\n"
                  + changed, flush=True)
        run([git, "clone", "--quiet", "--no-hardlinks", args.source_dir, tree])
        run([git, "-C", tree, "checkout", "--quiet", "--detach", commit])
    else:
        print("note: building copies of the tree (no git checkout, or no git), whose"
              " package dates come from CHANGELOG.md", flush=True)
        shutil.copytree(args.source_dir, tree, symlinks=True, ignore=not_source)
    # Only what the package holds: no tests, no benchmarks.
    configure = shlex.join([args.cmake, "--preset", "default", "-DFLAKEFALL_BUILD_TESTS=OFF",
                            "-DFLAKEFALL_BUILD_BENCHMARKS=OFF", *args.configure_arg])
    build = shlex.join([args.cmake, "--build", "--preset", "default", "--parallel",
                        str(args.jobs)])
    pack = shlex.join([args.cpack, "-B", "package"])
    # The package's default dates are what is tested.
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    store = os.path.join(args.scratch, "artifacts")
    res = run(["reprotest", "--min-cpus", str(args.jobs), "--vary=-fileordering,-user_group,-domain_host",
               "--store-dir", store, "-c", f"{configure} && {build} && cd build && {pack}",
               tree, "build/package/*.deb"], timeout=1800, env=env, check_status=False)
    print(res.stdout + res.stderr, end="")
    check(res.returncode == 0, f"reprotest failed with status {res.returncode}; the two"
                               f" packages and diffoscope's report are in {store}")
    made = os.path.join(store, "control", "source-root", "build", "package")
    debs = [f for f in os.listdir(made) if f.endswith(".deb")]
    check(len(debs) == 1, f"the build made {debs}, not one .deb")
    print("the two packages are byte for byte the same:", debs[0])


# --------------------------------------------------------------------------
# The source release.

# What a source release must never hold: version control, build folders,
# a packager's debian/, editor and interpreter leftovers. Build folders are
# known by name at the top level (docs/building.md is a source file) and
# anywhere by the CMakeCache.txt they hold (build_folders).
NOT_IN_SOURCE = re.compile(r"^(build[^/]*|debian)/"
                           r"|(^|/)(\.git|__pycache__|\.cache|\.vscode|\.idea)(/|$)"
                           r"|(~|\.sw[a-p]|\.orig|\.rej|\.pyc)$|(^|/)(\.#|#[^/]*#$)")
# Tracked, but for the repository's own use only.
REPOSITORY_ONLY = re.compile(r"^(\.git[^/]*|\.ci/.*)$")


def build_folders(files):
    """The folders among the relative paths files that hold a CMakeCache.txt."""
    return {os.path.dirname(f) for f in files if os.path.basename(f) == "CMakeCache.txt"}


def leftovers(files):
    """The paths among files that no source release may hold."""
    builds = build_folders(files)
    return sorted(f for f in files if NOT_IN_SOURCE.search(f)
                  or any(f.startswith(b + "/") for b in builds))


def not_source(folder, names):
    """shutil.copytree's ignore: what a copy of the tree as source leaves
    out, build folders (the one the copy is made in among them) first."""
    return [n for n in names
            if n == ".git" or os.path.isfile(os.path.join(folder, n, "CMakeCache.txt"))]


def make_release(args, build_dir, out):
    """cpack's source release of the tree build_dir was configured from: the
    set of file paths it holds under its top folder, checked for leftovers."""
    version = project_version(args.source_dir)
    run([args.cpack, "--config", os.path.join(build_dir, "CPackSourceConfig.cmake"), "-B", out])
    tarball = os.path.join(out, f"flakefall-{version}.tar.gz")
    check(os.path.isfile(tarball), f"cpack did not make {tarball}: {os.listdir(out)}")
    top = f"flakefall-{version}"
    with tarfile.open(tarball) as t:
        members = t.getmembers()
    outside = [m.name for m in members if m.name != top and not m.name.startswith(top + "/")]
    check(not outside, f"members outside {top}/: {outside[:5]}")
    files = {m.name[len(top) + 1:] for m in members if not m.isdir()}
    unwanted = leftovers(files)
    check(not unwanted, f"the source release holds {unwanted[:10]}")
    return tarball, files


def released(tree):
    """What a source release of the git checkout tree must hold: what git
    tracks, less the repository's own files."""
    tracked = run([shutil.which("git"), "-C", tree, "ls-files"]).stdout.split("\n")
    return {f for f in tracked if f and not REPOSITORY_ONLY.match(f)}


def plant_packager_leftovers(tree):
    """What a packager's tree holds beside the source: debian/, an untracked
    file and a build folder by a name the ignore list does not know."""
    os.makedirs(os.path.join(tree, "debian"))
    with open(os.path.join(tree, "debian", "rules"), "w", encoding="utf-8") as f:
        f.write("#!/usr/bin/make -f\n%:\n\tdh $@\n")
    with open(os.path.join(tree, "notes.txt"), "w", encoding="utf-8") as f:
        f.write("untracked\n")
    stray = os.path.join(tree, "tests", "out of the way")
    os.makedirs(stray)
    for name in ("CMakeCache.txt", "leftover.o"):
        open(os.path.join(stray, name), "w").close()


def configure_in_tree(args, tree, env):
    """Configures tree in a build folder inside it, named as debhelper names
    its own, with neither tests nor benchmarks; returns that folder."""
    build = os.path.join(tree, "obj-x86_64-linux-gnu")
    run([args.cmake, "-S", tree, "-B", build, "-DBUILD_TESTING=OFF", "-DFLAKEFALL_DEBIAN_DOCS=ON",
         "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], env=env)
    return build


def source(args):
    """The source release holds what git tracks (with a repository) and never
    a build folder or a packager's debian/, in this tree, in a checkout with
    leftovers planted, and in the unpacked release with leftovers planted;
    the unpacked release builds its package, dated from CHANGELOG.md. Its
    tests are not run again there: the release holds the tracked files,
    which this build's tests run from."""
    fresh_dir(args.scratch)
    tarball, files = make_release(args, args.build_dir, os.path.join(args.scratch, "package"))
    has_git = (os.path.exists(os.path.join(args.source_dir, ".git"))
               and can_check("the release against the tracked files", "git", "git"))
    if has_git:
        expected = released(args.source_dir)
        check(files == expected, "the source release is not the tracked tree; missing: "
                                 f"{sorted(expected - files)[:10]}, extra: {sorted(files - expected)[:10]}")
    print(f"{os.path.basename(tarball)}: {len(files)} files, no repository or build leftovers")

    # Out of reach of any enclosing git checkout, as on a machine that only
    # has the tarball; the package dates must then come from CHANGELOG.md.
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env["GIT_CEILING_DIRECTORIES"] = args.scratch

    if has_git:
        # The tracked files as they are now (not the last commit), in a
        # repository of their own where they are tracked again.
        clone = os.path.join(args.scratch, "clone")
        for rel in expected:
            os.makedirs(os.path.join(clone, os.path.dirname(rel)), exist_ok=True)
            shutil.copy2(os.path.join(args.source_dir, rel), os.path.join(clone, rel),
                         follow_symlinks=False)
        run(["git", "init", "--quiet", clone])
        run(["git", "-C", clone, "add", "--all"])
        plant_packager_leftovers(clone)
        _, again = make_release(args, configure_in_tree(args, clone, env),
                                os.path.join(args.scratch, "clone-package"))
        expected = released(clone)
        check(again == expected, "with leftovers planted in a checkout, the release is not its"
                                 f" tracked tree; missing: {sorted(expected - again)[:10]},"
                                 f" extra: {sorted(again - expected)[:10]}")
        print("a checkout with an untracked file, debian/ and build folders:"
              " the tracked files only")

    unpacked = os.path.join(args.scratch, "unpacked")
    with tarfile.open(tarball) as t:
        t.extractall(unpacked)
    tree = os.path.join(unpacked, os.path.basename(tarball).removesuffix(".tar.gz"))
    plant_packager_leftovers(tree)
    os.remove(os.path.join(tree, "notes.txt"))  # no repository to tell it from a source file
    build = configure_in_tree(args, tree, env)
    _, again = make_release(args, build, os.path.join(args.scratch, "unpacked-package"))
    check(again == files, "the unpacked release with debian/ and build folders in it releases"
                          f" other files; missing: {sorted(files - again)[:10]},"
                          f" extra: {sorted(again - files)[:10]}")
    print("the unpacked release with debian/ and build folders in it: the same files again")

    if can_check("the release's package dates", "dpkg-shlibdeps", "dpkg-dev"):
        package_dir = os.path.join(args.scratch, "unpacked-deb")
        run([args.cmake, "--build", build, "--parallel", str(args.jobs)], env=env, timeout=1800)
        run([args.cpack, "-B", package_dir], cwd=build, env=env)
        deb_file = [f for f in os.listdir(package_dir) if f.endswith(".deb")][0]
        dates = package_dates(os.path.join(package_dir, deb_file))
        release = calendar.timegm(time.strptime(changelog_top(tree)[1], "%Y-%m-%d"))
        check(dates == {release}, f"the release's package dates {sorted(dates)[:3]} are not"
                                  f" CHANGELOG.md's release date ({release})")
        print("the unpacked release builds its package, dated with CHANGELOG.md's release date")


# --------------------------------------------------------------------------
# CMake's conventions, as a packager's tools use them.

def codemodel(build):
    """{target name: its CMake file-API object}, of a configured build folder
    whose codemodel was asked for before configuring."""
    import json

    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index = [f for f in os.listdir(reply) if f.startswith("index-")]
    check(len(index) == 1, f"{reply} holds {index}, not one index")
    with open(os.path.join(reply, index[0]), encoding="utf-8") as f:
        model_file = json.load(f)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, model_file), encoding="utf-8") as f:
        targets = json.load(f)["configurations"][0]["targets"]
    found = {}
    for target in targets:
        with open(os.path.join(reply, target["jsonFile"]), encoding="utf-8") as f:
            found[target["name"]] = json.load(f)
    return found


def flags(target):
    """Every compile and link command fragment of a target, as one string."""
    compile_parts = [fragment["fragment"] for group in target.get("compileGroups", [])
                     for fragment in group.get("compileCommandFragments", [])]
    link_parts = [fragment["fragment"]
                  for fragment in target.get("link", {}).get("commandFragments", [])]
    return " ".join(compile_parts + link_parts)


# What configuring with the command line's settings must give: the targets of
# the tests and benchmarks there or not, the program's install folder, and
# link-time optimisation in its flags.
CONVENTION_CASES = [
    ("the project's defaults", [], True, "bin", True),
    ("a packager's settings", ["-DBUILD_TESTING=OFF", "-DCMAKE_INSTALL_BINDIR=games",
                               "-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF"], False, "games", False),
]


def conventions(args):
    """Configures the source twice in scratch folders, with CMake's file API
    asked for the code model, and reads the targets from it: the switches a
    distribution's tools pass (BUILD_TESTING, CMAKE_INSTALL_BINDIR,
    CMAKE_INTERPROCEDURAL_OPTIMIZATION) win over the project's defaults."""
    fresh_dir(args.scratch)
    for number, (what, settings, tests, bindir, lto) in enumerate(CONVENTION_CASES):
        build = os.path.join(args.scratch, str(number))
        query = os.path.join(build, ".cmake", "api", "v1", "query")
        os.makedirs(query)
        open(os.path.join(query, "codemodel-v2"), "w").close()
        run([args.cmake, "-S", args.source_dir, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
             *settings])
        targets = codemodel(build)
        check("flakefall" in targets, f"{what}: no flakefall target")
        built_tests = sorted(t for t in targets if re.search(r"_tests$|_bench$", t))
        check(bool(built_tests) == tests,
              f"{what}: test and benchmark targets {built_tests or 'none'}, expected"
              f" {'some' if tests else 'none'}")
        destinations = [d["path"] for d in targets["flakefall"].get("install", {})
                        .get("destinations", [])]
        check(destinations == [bindir], f"{what}: the program installs to {destinations},"
                                        f" not {bindir}")
        has_lto = "-flto" in flags(targets["flakefall"])
        check(has_lto == lto, f"{what}: link-time optimisation {'on' if has_lto else 'off'}")
        print(f"{what}: tests and benchmarks {'built' if tests else 'not built'}, program in"
              f" {bindir}/, link-time optimisation {'on' if lto else 'off'}")


# --------------------------------------------------------------------------
# A distribution's packager's first try.

# The steps in the root, from the unpacked release with the packaging in it:
# a build with its tests (the root has no X server or browser: those skip),
# one with nocheck, which must build no test or benchmark, and a cross build
# for another architecture ($2) with nocheck, which has no emulator to list
# the suites.
PACKAGER_STEPS = r"""
set -eu
cd /src/flakefall-*/
export DEBIAN_FRONTEND=noninteractive
apt-get build-dep -y -qq ./ >/dev/null
DEB_BUILD_OPTIONS="parallel=$1" dpkg-buildpackage -b -uc -us
DEB_BUILD_OPTIONS="parallel=$1 nocheck" dpkg-buildpackage -b -uc -us -Pnocheck
obj=obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
for folder in tests bench; do
    if [ -e "$obj/$folder" ]; then echo "nocheck built $obj/$folder"; exit 1; fi
done
echo "nocheck: no test or benchmark built"
apt-get build-dep -y -qq -a "$2" -Pnocheck,cross ./ >/dev/null
DEB_BUILD_OPTIONS="parallel=$1 nocheck" \
    dpkg-buildpackage -b -uc -us --host-arch "$2" -Pnocheck,cross
mkdir -p /out && cp ../*.deb /out/
"""


def packager(args):
    """The source release built as a distribution's packager first tries it:
    the minimal debian/ of tests/package/packager/ (debhelper's cmake build,
    nothing of the presets) in a fresh buildd root of this machine's release,
    with dpkg-buildpackage: tests on, nocheck, and a cross build with nocheck
    (for arm64; on arm64 for amd64).
    The packages' Depends name no library the program does not use. sbuild
    would make the root itself, but only in user namespaces (denied in a
    chroot) and from a source package; mmdebstrap's hooks do with the tree."""
    require_tools(("mmdebstrap", "mmdebstrap"), ("dpkg-deb", "dpkg"))
    if os.geteuid() != 0:
        need_tool("newuidmap", "uidmap")  # as for the .deb test's roots
    fresh_dir(args.scratch)
    tarball, _ = make_release(args, args.build_dir, os.path.join(args.scratch, "release"))
    debian = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packager", "debian")
    out = os.path.join(args.scratch, "out")
    release = args.release
    if not release:
        with open("/etc/os-release", encoding="utf-8") as f:
            codename = re.search(r"^VERSION_CODENAME=\"?([a-z]+)", f.read(), re.M)
        check(codename, "/etc/os-release names no release (VERSION_CODENAME)")
        release = codename.group(1)
    native = run(["dpkg", "--print-architecture"]).stdout.strip()
    foreign = "amd64" if native == "arm64" else "arm64"
    started = time.monotonic()
    res = run(["mmdebstrap", "--variant=buildd", f"--architectures={native},{foreign}",
               f"--include=crossbuild-essential-{foreign}",
               '--customize-hook=mkdir -p "$1/src"',
               f'--customize-hook=tar -C "$1/src" -xzf {shlex.quote(tarball)}',
               f'--customize-hook=cp -r {shlex.quote(debian)} "$1"/src/flakefall-*/',
               '--customize-hook=cp '
               + shlex.quote(os.path.join(args.build_dir, "packaging", "changelog"))
               + ' "$1"/src/flakefall-*/debian/',  # named changelog already
               '--customize-hook=chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin'
               f' HOME=/root LANG=C.UTF-8 sh -c {shlex.quote(PACKAGER_STEPS)} steps {args.jobs}'
               f' {foreign}',
               f'--customize-hook=sync-out /out {shlex.quote(out)}',
               release, "/dev/null"], timeout=3600, check_status=False)
    said = res.stdout + res.stderr
    for line in said.splitlines():
        if CANNOT_MAKE_ROOT.search(line):
            raise Skipped(f"mmdebstrap cannot make a root here: {line.strip()}")
    print(said, end="")
    check(res.returncode == 0,
          f"the packager's builds failed (mmdebstrap's status {res.returncode})")
    check("nocheck: no test or benchmark built" in said, "the nocheck build was not checked")
    # dpkg-shlibdeps warns of a library linked for nothing, which Depends would name.
    check("useless dependency" not in said, "a build links a library it does not use")
    summary = re.search(r"^\d+% tests passed, 0 tests failed out of (\d+)$", said, re.M)
    check(summary, "the build with tests printed no passing CTest summary")
    for arch in (native, foreign):
        deb_file = os.path.join(out, f"flakefall_{project_version(args.source_dir)}_{arch}.deb")
        check(os.path.isfile(deb_file),
              f"no {os.path.basename(deb_file)} was made: {os.listdir(out)}")
        fields = run(["dpkg-deb", "-f", deb_file, "Depends", "Architecture"]).stdout
        check(f"Architecture: {arch}" in fields, f"{deb_file} says {fields!r}")
        print(f"{arch}: {fields.strip()}")
    print(f"{release}: the packager's three builds passed in {time.monotonic() - started:.0f} s"
          f" ({summary.group(1)} tests run or skipped)")


def package_dates(deb_file):
    """The modification times of the files in a package's data archive."""
    import io

    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb_file], stdin=subprocess.DEVNULL,
                          capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as t:
        return {m.mtime for m in t.getmembers()}


def _sigterm_to_exit(signum, frame):
    raise SystemExit(128 + signum)  # subprocess.run then ends the tool it waits for


def main():
    signal.signal(signal.SIGTERM, _sigterm_to_exit)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = {"install-tree": install_tree, "deb": deb, "lintian": lintian,
                "versions": versions, "reproducible": reproducible, "source": source,
                "packager": packager, "conventions": conventions}
    parser.add_argument("what", choices=commands)
    parser.add_argument("--build-dir")
    parser.add_argument("--source-dir")
    parser.add_argument("--scratch")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--docs", help="the packaging notes that explain lintian's remaining tags")
    parser.add_argument("--version", help="the version the package must carry")
    parser.add_argument("--base", help="deb: the tarball of a minimal Debian root, kept")
    parser.add_argument("--release", help="packager: the Debian release of the root"
                                          " (default: this machine's)")
    parser.add_argument("--jobs", type=int, default=2, help="parallel build jobs")
    parser.add_argument("--debian-docs", default="ON",
                        type=lambda v: v.upper() in ("ON", "1", "TRUE", "YES"),
                        help="FLAKEFALL_DEBIAN_DOCS of the build (ON or OFF)")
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
