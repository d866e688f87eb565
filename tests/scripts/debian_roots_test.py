"""The path from a run in a Debian root to CI's verdict: .ci/run fails when
any of its three parts fails or could not run (77); scripts/test-debian and
scripts/package-arch return what ran in the root, pass CI in, exit 77 when
no root can be made, make the root from Debian's archive alone and install
every cross compiler in mmdebstrap's customize step, and reuse a root only
while what made it (its archive, options and files) is the same.

Cheap: a copy of the scripts runs beside stand-ins on the PATH for id,
unshare, mount, chroot, mmdebstrap and apt-get, which record what they are
asked and plant an outcome; no root is made.

    debian_roots_test.py SOURCE_DIR [Roots|CiRun]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE = None

# Each stand-in appends what it was asked to $RECORD, one line a call.
STAND_INS = {
    "id": """\
        #!/bin/sh
        [ "$1" = -u ] && { echo "${PLANT_UID:-0}"; exit 0; }
        exec /usr/bin/id "$@"
        """,
    # Runs the command after its options, as the namespaces would; the
    # probe of root_unusable fails where PLANT_NO_PRIVATE is set.
    "unshare": """\
        #!/bin/sh
        while [ "${1#-}" != "$1" ]; do
            [ "$1" = --propagation ] && shift
            shift
        done
        [ "$1" = true ] && [ -n "$PLANT_NO_PRIVATE" ] &&
            { echo "unshare: cannot change root filesystem propagation: Invalid argument" >&2; exit 1; }
        exec "$@"
        """,
    # The overlay's top gets the folders the run writes into.
    "mount": """\
        #!/bin/sh
        echo "mount $*" >>"$RECORD"
        [ "$2" = overlay ] || exit 0
        for last; do :; done
        mkdir -p "$last/etc"
        """,
    # The setup command (cd /tmp/setup && ...) runs in the root's copy of the
    # setup folder, with this PATH; any other command is recorded and ends
    # with PLANT_STATUS.
    "chroot": """\
        #!/bin/bash
        root=$1
        shift
        last=${!#}
        case $last in
        "cd /tmp/setup && "*)
            cd "$root/tmp/setup" && exec bash -c "${last#cd /tmp/setup && }" ;;
        esac
        echo "chroot $*" >>"$RECORD"
        exit "${PLANT_STATUS:-0}"
        """,
    # Makes the target, then runs the customize hooks as mmdebstrap does.
    "mmdebstrap": """\
        #!/bin/bash
        echo "mmdebstrap $*" >>"$RECORD"
        hooks=() places=()
        for arg; do
            case $arg in
            --customize-hook=*) hooks+=("${arg#--customize-hook=}") ;;
            --*) ;;
            *) places+=("$arg") ;;
            esac
        done
        echo "mmdebstrap-places ${places[*]}" >>"$RECORD"
        target=${places[1]}
        mkdir -p "$target/usr/sbin"
        for hook in "${hooks[@]}"; do
            sh -c "$hook" sh "$target" || exit 1
        done
        """,
    "apt-get": """\
        #!/bin/sh
        echo "installed $*" >>"$RECORD"
        """,
}

# In the copied tree, in place of scripts/install-deps.
INSTALL_DEPS = """\
    #!/bin/sh
    echo "installed $*" >>"$RECORD"
    """


class Roots(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.tree = os.path.join(self.scratch, "tree")
        for part in ("scripts", "cmake", os.path.join("tests", "package")):
            shutil.copytree(os.path.join(SOURCE, part), os.path.join(self.tree, part))
        self.write(os.path.join(self.tree, "scripts", "install-deps"), INSTALL_DEPS)
        subprocess.run(["git", "init", "-q"], cwd=self.tree, check=True)
        subprocess.run(["git", "add", "-A"], cwd=self.tree, check=True)
        self.bin = os.path.join(self.scratch, "bin")
        os.makedirs(self.bin)
        for name, body in STAND_INS.items():
            self.write(os.path.join(self.bin, name), body)
        self.record = os.path.join(self.scratch, "record")

    def write(self, path, body):
        with open(path, "w") as f:
            f.write(textwrap.dedent(body))
        os.chmod(path, 0o755)

    def run_script(self, *command, ci=True, **plants):
        env = {k: v for k, v in os.environ.items()
               if k not in ("CI", "JOBS", "NODE_EXTRA_CA_CERTS") and not k.startswith("FLAKEFALL_")}
        env.update(PATH=self.bin + os.pathsep + os.environ["PATH"], RECORD=self.record,
                   FLAKEFALL_DEBIAN12_ROOT=os.path.join(self.scratch, "root12"),
                   FLAKEFALL_PACKAGE_ROOT=os.path.join(self.scratch, "root-arm64"), **plants)
        if ci:
            env["CI"] = "1"
        res = subprocess.run(["bash", *command], cwd=self.tree, env=env, capture_output=True, text=True,
                             timeout=120)
        return res.returncode, res.stdout + res.stderr

    def recorded(self, what):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [line.rstrip("\n").split(" ", 1)[1] for line in f if line.startswith(what + " ")]

    def cross_compilers(self):
        out = subprocess.run(["cmake", "-P", os.path.join(SOURCE, "scripts", "lib", "toolchains.cmake")],
                             capture_output=True, text=True, check=True, timeout=60).stdout
        return {arch: f"g++-{triplet}" for arch, triplet, _ in (line.split() for line in out.splitlines())}

    def test_the_run_in_the_root_decides_test_debians_status_and_sees_ci(self):
        # (CI set, what test-all in the root ends with)
        for ci, status in ((True, 0), (True, 3), (True, 1), (False, 0)):
            with self.subTest(ci=ci, status=status):
                self.setUp()
                code, out = self.run_script("scripts/test-debian", "12", ci=ci, PLANT_STATUS=str(status))
                self.assertEqual(code, status, out)
                runs = [r for r in self.recorded("chroot") if "scripts/test-all" in r]
                self.assertEqual(len(runs), 1, out)
                self.assertEqual(" CI=1 " in f" {runs[0]} ", ci, runs[0])

    def test_no_root_can_be_made_is_77(self):
        for script in (("scripts/test-debian", "12"), ("scripts/package-arch", "arm64")):
            for plant in ({"PLANT_UID": "1000"}, {"PLANT_NO_PRIVATE": "1"}):
                with self.subTest(script=script[0], plant=plant):
                    self.setUp()
                    code, out = self.run_script(*script, **plant)
                    self.assertEqual(code, 77, out)
                    self.assertIn("SKIPPED: ", out)
                    self.assertEqual(self.recorded("mmdebstrap"), [], out)

    def test_the_package_run_decides_package_archs_status(self):
        # Its checks fail in the root: the package fails, whatever came before.
        code, out = self.run_script("scripts/package-arch", "arm64", PLANT_STATUS="3")
        self.assertEqual(code, 3, out)
        self.assertEqual(len([r for r in self.recorded("chroot") if "tests/package/cross-checks arm64" in r]),
                         1, out)

    def test_a_root_is_reused_while_what_made_it_is_the_same_and_made_again_when_not(self):
        # (what changes before the run, whether the run makes the root)
        install_test_deps = os.path.join(self.tree, "scripts", "install-test-deps")
        for change, made in ((None, True), (None, False),
                             (lambda: open(install_test_deps, "a").write("# planted\n"), True),
                             (None, False), ("another archive", True)):
            mirror = {"FLAKEFALL_DEBIAN_MIRROR": "http://mirror.invalid/debian"} if change == "another archive" else {}
            if callable(change):
                change()
            before = len(self.recorded("mmdebstrap"))
            code, out = self.run_script("scripts/test-debian", "12", **mirror)
            self.assertEqual(code, 0, out)
            self.assertEqual(len(self.recorded("mmdebstrap")) - before, int(made), out)
            self.assertIn("time: root", out)
            self.assertIn("(made)" if made else "(reused)", out)

    def test_a_root_is_debians_archive_and_its_customize_step_installs_the_cross_compilers(self):
        compilers = self.cross_compilers()
        # (script, the compilers its customize step must install)
        for script, wanted in ((("scripts/test-debian", "12"), sorted(compilers.values())),
                               (("scripts/package-arch", "arm64"), [compilers["arm64"]])):
            with self.subTest(script=script[0]):
                self.setUp()
                code, out = self.run_script(*script)
                # The stand-in run makes no package; what matters here came before.
                if script[0] == "scripts/test-debian":
                    self.assertEqual(code, 0, out)
                installed = " ".join(self.recorded("installed")).split()
                for compiler in wanted:
                    self.assertIn(compiler, installed, out)
                # No mirror: mmdebstrap's own sources, Debian's archive.
                places = self.recorded("mmdebstrap-places")
                self.assertEqual(len(places), 1, out)
                self.assertEqual(places[0].split()[0], "bookworm")
                self.assertEqual(len(places[0].split()), 2, places)
                for call in self.recorded("mmdebstrap") + self.recorded("mount"):
                    for host in ("/etc/apt", "/etc/ssl", "/usr/share/keyrings", "sources.list"):
                        self.assertNotIn(host, call)
                # Nothing but the tree (and a network's CA, where set) is mounted in.
                binds = [call.split()[1] for call in self.recorded("mount") if call.startswith("--bind ")]
                self.assertTrue(binds, out)
                for source in binds:
                    self.assertTrue(source.startswith(self.tree + os.sep), binds)
                top = os.path.join(self.scratch, "root12" if "debian" in script[0] else "root-arm64")
                self.assertEqual(sorted(os.listdir(os.path.join(top + ".run", "merged", "etc"))),
                                 ["resolv.conf"])


class CiRun(unittest.TestCase):
    """.ci/run with its three parts standing in, each ending as planted."""

    def test_any_part_that_fails_or_could_not_run_fails_the_run(self):
        # (test-debian 12, test-debian 13, package-arch arm64) -> .ci/run
        for statuses, want in (((0, 0, 0), 0), ((1, 0, 0), 1), ((0, 77, 0), 1), ((77, 0, 0), 1),
                               ((0, 0, 1), 1), ((0, 0, 77), 1)):
            with self.subTest(statuses=statuses), tempfile.TemporaryDirectory() as tree:
                shutil.copytree(os.path.join(SOURCE, ".ci"), os.path.join(tree, ".ci"))
                record = os.path.join(tree, "record")
                for name in ("test-debian", "package-arch"):
                    path = os.path.join(tree, "scripts", name)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "w") as f:
                        f.write(f'echo "{name} $1 CI=$CI" >>"{record}"\n'
                                'case $1 in 12) exit $S12 ;; 13) exit $S13 ;; *) exit $SPKG ;; esac\n')
                env = {k: v for k, v in os.environ.items() if k != "CI"}
                env.update(S12=str(statuses[0]), S13=str(statuses[1]), SPKG=str(statuses[2]))
                res = subprocess.run(["bash", os.path.join(tree, ".ci", "run")], env=env,
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(res.returncode, want, res.stdout + res.stderr)
                with open(record) as f:
                    self.assertEqual(f.read().splitlines(), ["test-debian 12 CI=1", "test-debian 13 CI=1",
                                                             "package-arch arm64 CI=1"])


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv.pop(1))
    wanted = sys.argv[1:] or ["Roots", "CiRun"]
    if "Roots" in wanted and not shutil.which("git"):
        # The copied tree is handed to the scripts through git's index.
        print("SKIPPED: git is not installed (package git)")
        sys.exit(77)
    if "CiRun" in wanted and not os.path.exists(os.path.join(SOURCE, ".ci", "run")):
        # The source release leaves CI's own scripts out.
        print("SKIPPED: no .ci/run in this tree (a source release)")
        sys.exit(77)
    unittest.main()
