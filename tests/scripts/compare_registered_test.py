"""Which builds compare with the native one, and which soak is told it runs
under an emulator, as CTest sees the tests each build registers:
tests/cmake/CompareWithNative.cmake registers the call stream's and the
soak digest's comparison in every build other than the native one (the -O0
and the cross builds here, configured as a small project of stand-in
programs around the real tests/reliability and the real file), none in the
native one; and no test of the native build itself passes --under-emulator,
which loosens the soak's memory check.

    compare_registered_test.py SOURCE_DIR NATIVE_BUILD_DIR
"""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE = NATIVE = None

COMPARISONS = ("callstream.same_calls_as_native", "reliability.same_digest_as_native")

FIXTURE = textwrap.dedent("""\
    cmake_minimum_required(VERSION 3.25)
    project(fixture LANGUAGES NONE)
    enable_testing()
    foreach(program flakefall_soak flakefall_callstream)
        add_executable(${program} IMPORTED GLOBAL)
        set_target_properties(${program} PROPERTIES IMPORTED_LOCATION /bin/true)
    endforeach()
    add_subdirectory(${SOURCE}/tests/reliability reliability)
    include(${SOURCE}/tests/cmake/CompareWithNative.cmake)
    """)


def registered(build, env=None):
    """{test name: its command line} as CTest lists them."""
    out = subprocess.run(["ctest", "--show-only=json-v1", "--test-dir", build], capture_output=True,
                         text=True, check=True, timeout=120, env=env).stdout
    return {t["name"]: t.get("command", []) for t in json.loads(out)["tests"]}


class Registered(unittest.TestCase):
    def configure(self, *settings):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        with open(os.path.join(scratch.name, "CMakeLists.txt"), "w") as f:
            f.write(FIXTURE)
        build = os.path.join(scratch.name, "build")
        # A stand-in emulator: CTest lists no command whose emulator it
        # cannot find, and a packager's root has no qemu-user.
        bin_dir = os.path.join(scratch.name, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "qemu-aarch64"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(bin_dir, "qemu-aarch64"), 0o755)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        subprocess.run(["cmake", "-S", scratch.name, "-B", build, f"-DSOURCE={SOURCE}", *settings],
                       capture_output=True, text=True, check=True, timeout=120, env=env)
        return registered(build, env)

    def test_every_other_build_compares_stream_and_digest_and_the_native_none(self):
        native = os.path.join(tempfile.gettempdir(), "native-build")
        toolchain = os.path.join(SOURCE, "cmake", "toolchains", "arm64.cmake")
        # (build, its settings, whether it compares, whether its soak is emulated)
        for name, settings, compares, emulated in (
                ("native", [], False, False),
                ("-O0", [f"-DFLAKEFALL_NATIVE_BUILD={native}", "-DCMAKE_BUILD_TYPE=Debug"], True, False),
                ("arm64", [f"-DFLAKEFALL_NATIVE_BUILD={native}", f"-DCMAKE_TOOLCHAIN_FILE={toolchain}",
                           "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], True, True)):
            with self.subTest(build=name):
                tests = self.configure(*settings)
                for test in COMPARISONS:
                    self.assertEqual(test in tests, compares, sorted(tests))
                soaks = {t: c for t, c in tests.items() if t.startswith("reliability.soak")}
                self.assertTrue(soaks)
                if compares:
                    soaks["digest"] = tests["reliability.same_digest_as_native"]
                for test, command in soaks.items():
                    self.assertEqual(any("--under-emulator" in arg for arg in command), emulated, (test, command))
                if name == "-O0":
                    about = [a for a in tests[COMPARISONS[0]] if a.startswith("-DABOUT=")]
                    self.assertEqual(about, ["-DABOUT=^ .*, unoptimised$"])

    def test_no_test_of_the_native_build_says_it_runs_under_an_emulator(self):
        tests = registered(NATIVE)
        self.assertIn("reliability.soak", tests)
        for test, command in tests.items():
            self.assertFalse(any("--under-emulator" in arg for arg in command), (test, command))


if __name__ == "__main__":
    SOURCE, NATIVE = os.path.abspath(sys.argv.pop(1)), os.path.abspath(sys.argv.pop(1))
    unittest.main()
