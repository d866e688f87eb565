"""Real-window tests of the flakefall program under a private Xvfb.

Run by CTest as:  window_test.py --program PATH --frame-state PATH [--probe PATH]
                  [--desktop-entry PATH] [TestCase ...]
Each test case starts its own X server and program, so cases may run in
parallel. When every case run was skipped, the exit status is 77, CTest's
skip code here. A failing picture check saves the screenshot as a PNG in the
working directory (or in $FLAKEFALL_TEST_ARTIFACTS) and names it.

Expected pictures come from the camera model described for the program (eye
on the floor of the box, field of view 45 degrees times the zoom, the box
[-20, 20] x [-15, 15] x [-100, 100]), worked out with the harness's small
pinhole model (tests/harness/scene.py), never from running the program. The
scenarios the page shares are in tests/harness/scenarios.py. The program
runs with the frame-state shim preloaded (tests/tools/shims/frame_state.cpp),
so that every wait is for a frame number or for the state in which nothing
can be drawn before an input comes.
"""

import argparse
import configparser
import os
import subprocess
import sys
import unittest

import harness
from harness.scene import (  # the camera model and the picture checks
    perspective_px,
    ortho_px,
    expected_top_face,
    expected_ortho_box,
    is_red,
    is_blue,
    is_yellow,
    rectangle_matches,
    upright_edges,
    ZOOM_STEP)

PROGRAM = None
FRAME_STATE = None  # tests/tools/shims/frame_state.cpp, built
PROBE = None  # tests/tools/long_lines, built
DESKTOP_ENTRY = None  # packaging/flakefall.desktop


class WindowTest(harness.Scenarios, unittest.TestCase):
    """Starts the program in its own X server for each test; the scenarios
    shared with the page run on it through harness.Scenarios."""

    WINDOW_TIMEOUT = 60  # seconds to wait for the window on a loaded machine

    def setUp(self):
        try:
            self.driver = harness.Session(PROGRAM, window_timeout=self.WINDOW_TIMEOUT,
                                          frame_state=FRAME_STATE)
        except harness.ToolMissing as exc:
            self.skipTest(str(exc))
        self.addCleanup(self.driver.close)
        self.driver.focus()


class TestStartup(WindowTest):
    def test_window_and_first_picture(self):
        x, y, w, h = self.driver.geometry()
        self.assertEqual((w, h), (640, 480), "window size")
        self.assertEqual((x, y), (100, 150), "window position")
        self.assertEqual(self.driver.title(), harness.TITLE)
        self.check_first_picture()


class TestDesktopIdentity(WindowTest):
    """Docks and task switchers tie a window to its desktop entry by the
    entry's StartupWMClass against the window's WM_CLASS, and to its process
    by _NET_WM_PID (with WM_CLIENT_MACHINE, which that property presumes)."""

    def test_class_and_pid_match_the_desktop_entry(self):
        self.assertTrue(DESKTOP_ENTRY, "run with --desktop-entry PATH")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str  # keys are case-sensitive
        with open(DESKTOP_ENTRY, encoding="utf-8") as f:
            entry.read_file(f)
        startup_class = entry["Desktop Entry"].get("StartupWMClass")

        wm_class = self.driver.x_property("WM_CLASS")
        self.assertEqual(wm_class, '"flakefall", "Flakefall"', "WM_CLASS (instance, class)")
        self.assertEqual(startup_class, "flakefall", "the desktop entry's StartupWMClass")
        self.assertEqual(self.driver.x_property("_NET_WM_PID"), str(self.driver.pid))
        self.assertIsNotNone(self.driver.x_property("WM_CLIENT_MACHINE"), "WM_CLIENT_MACHINE")


class TestUprightEdges(WindowTest):
    """The box's upright edges end at floor corners level with the eye, so
    their projected ends land far outside the window. Some renderers drop
    such lines (Mesa 25's llvmpipe with this window's framebuffer: no depth
    or stencil buffer, 8-bit RGBA). The long_lines probe, a box-only GLUT
    program on the same X server, finds that out first: where it shows the
    renderer dropping them, the check is skipped, naming the renderer."""

    EDGE_FRAMES = 300  # about five seconds of frames

    def test_upright_edges(self):
        self.assertTrue(PROBE, "run with --probe PATH: the built long_lines probe")
        probe = subprocess.run([PROBE], env=self.driver.xserver.env, stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=120)
        report = probe.stdout.strip()
        print(f"long_lines probe (exit status {probe.returncode}):\n{report}")
        if probe.returncode == 0:
            self.eventually(upright_edges, "the upright edges")
            return
        if probe.returncode != 3:
            self.fail(f"the long_lines probe could not run (exit status {probe.returncode}): "
                      f"{report}\n{probe.stderr.strip()}")
        # The probe's finding must hold for the program too, or it no longer
        # describes the program's window and a skip would hide a fault:
        # pictures over EDGE_FRAMES frames, as a flake can hide an edge in one.
        last = self.driver.frames() + self.EDGE_FRAMES

        def edges_hidden_until_last():
            img = self.driver.screenshot()
            if upright_edges(img)[0]:
                self.fail("the long_lines probe says the renderer drops long lines, but the "
                          "program's upright edges show: the probe is wrong; "
                          + self.save(img, "edges"))
            return self.driver.frames() >= last

        harness.wait_until(edges_hidden_until_last, 4 * harness.STEP_TIMEOUT,
                           what=f"{self.EDGE_FRAMES} frames without upright edges")
        info = dict(line.split(": ", 1) for line in report.splitlines() if ": " in line)
        self.skipTest(f"the renderer drops long lines, so the box's upright edges cannot show: "
                      f"GL_RENDERER {info.get('GL_RENDERER', '?')}, "
                      f"GL_VERSION {info.get('GL_VERSION', '?')} "
                      f"(see Known issues in README.md)")


class TestAxes(WindowTest):
    def test_axis_colours_and_directions(self):
        # Orthographic, zoomed in three steps: one unit is 640 / 40 / 0.512
        # = 31.25 pixels. x (red) runs right of the centre, y (blue) up; z
        # (yellow) points at the viewer and shows nowhere.
        zoom = ZOOM_STEP ** 3
        self.driver.key("2", "z", "z", "z")
        unit = ortho_px((1, 1, 0), zoom, 640, 480)
        centre = (320.0, 240.0)
        self.assertAlmostEqual(unit[0] - centre[0], 31.25, places=6)

        def ortho_axes(img):
            red, blue = img.points(is_red), img.points(is_blue)
            stray = [p for p in red if not (centre[0] - 1 <= p[0] <= unit[0] + 2
                                            and abs(p[1] + 0.5 - centre[1]) <= 3)]
            stray += [p for p in blue if not (unit[1] - 2 <= p[1] <= centre[1] + 1
                                              and abs(p[0] + 0.5 - centre[0]) <= 3)]
            yellow = img.points(is_yellow)
            ok = len(red) >= 10 and len(blue) >= 10 and not stray and not yellow
            return ok, (f"{len(red)} red and {len(blue)} blue pixels, outside the expected "
                        f"segments: {stray[:8]}; yellow: {yellow[:8]}")

        self.eventually(ortho_axes, "red x axis right, blue y axis up")

        # Perspective, zoomed in far enough for the nearly end-on z axis to
        # show: from the floor, x runs right, y down and z a few pixels up.
        steps = 24
        zoom = ZOOM_STEP ** steps
        self.driver.key("3", *["z"] * (steps - 3))
        tip = perspective_px((0, 0, 1), zoom, 640, 480)
        self.assertGreater(centre[1] - tip[1], 6, "the z axis should be visible at this zoom")

        def perspective_axes(img):
            yellow = img.points(is_yellow)
            red = img.points(is_red, (330, 230, 640, 250))
            blue = img.points(is_blue, (310, 250, 330, 480))
            stray = [p for p in yellow if not (tip[1] - 2 <= p[1] <= centre[1] + 1
                                               and abs(p[0] + 0.5 - centre[0]) <= 3)]
            ok = len(yellow) >= 6 and len(red) >= 100 and len(blue) >= 100 and not stray
            return ok, (f"{len(yellow)} yellow pixels (outside the expected segment:"
                        f" {stray[:8]}), {len(red)} red right, {len(blue)} blue below")

        self.eventually(perspective_axes, "yellow z axis end-on", timeout=60)


class TestPauseAndStep(WindowTest):
    def test_pause_step_resume(self):
        self.check_pause_step_resume()


class TestViewsAndZoom(WindowTest):
    def test_view_from_above(self):
        self.check_view_from_above()

    def test_zoom(self):
        self.check_zoom()

    def test_views_and_zoom(self):
        self.check_views_and_zoom()


class TestInertInput(WindowTest):
    OTHER_KEYS = ["A", "Q", "x", "1", "4", "0", "w", "s", "Return", "Escape", "BackSpace",
                  "Tab", "Delete", "comma", "period", "ctrl+a", "ctrl+q", "F1", "F10", "Up",
                  "Down", "Left", "Right", "Page_Up", "Home", "shift+3", "shift+2"]

    def test_other_keys_and_mouse_do_nothing(self):
        # Orthographic, zoomed out: the box is a rectangle a change would move.
        self.driver.key("2", "Z")
        expected = expected_ortho_box(1.25, 640, 480)
        self.assert_rectangle(expected, "orthographic at zoom 1.25")
        still = self.pause()

        self.driver.key(*self.OTHER_KEYS)
        for button in (1, 2, 3, 4, 5):
            self.driver.click(100 + 60 * button, 200, button)
        self.driver.drag(50, 50, 600, 400, 1)
        self.driver.drag(600, 60, 80, 420, 3)
        self.driver.move_pointer(320, 240)
        self.assert_still(still, "other keys and the mouse while paused")

        # Still paused, same view: one space draws one frame of it.
        after = self.step(still)
        self.assert_still(after, "after the other keys, one space")
        ok, detail = rectangle_matches(after, expected, 12)
        self.assertTrue(ok, f"the view changed: {detail}; {self.save(after, 'after')}")
        self.assertTrue(self.driver.alive(), "the program ended")


class TestResize(WindowTest):
    def test_resized_window_keeps_the_picture_undistorted(self):
        self.assert_rectangle(expected_top_face(1.0, 640, 480), "perspective at 640x480")
        for w, h in ((800, 400), (480, 640), (640, 480)):
            self.driver.resize(w, h)
            self.driver.wait_for_size(w, h)
            expected = expected_top_face(1.0, w, h)
            # Undistorted: the top face keeps the box's 4:3 proportion in
            # pixels whatever the window's shape.
            self.assertAlmostEqual((expected[2] - expected[0]) / (expected[3] - expected[1]),
                                   4 / 3, delta=0.01)

            def check(img, expected=expected, w=w, h=h):
                if (img.width, img.height) != (w, h):
                    return False, f"picture {img.width}x{img.height}"
                return rectangle_matches(img, expected, 10)

            self.eventually(check, f"the top face at {w}x{h}")


class TestWaitsSeeFaults(WindowTest):
    """The waits above trust the frame state, and a sync to come back only
    once the events before it are handled and the idle callback has run
    after them (the first two cases). Planted here, a state that says
    nothing can be drawn while the program draws, a pause that does not stop
    the frames and a frame drawn while paused each fail them."""

    def test_settled_refuses_a_state_that_says_quiet_while_drawing(self):
        self.running()
        honest = self.driver.app.frame_state
        self.driver.app.frame_state = lambda: (lambda st: st and st._replace(quiet=1))(honest())
        with self.assertRaisesRegex(AssertionError, "was drawn after the program said"):
            self.settled()

    def test_sync_covers_the_redraw_of_an_event_sent_with_it(self):
        # The new size goes to the server just before the sync message; a
        # sync that came back before the program had handled it and drawn
        # the redraw it asks for would show the frame count of before.
        still = self.pause()
        self.driver.xserver.x.queue_resize(self.driver.window, 800, 400)
        state = self.driver.sync()
        self.assertGreater(state.frames, still.frame, "the redraw for the new size")
        self.assertTrue(state.quiet)
        self.assertEqual(self.shoot().width, 800)

    def test_sync_sent_with_the_resume_key_sees_the_program_drawing(self):
        # The key and the sync message go to the server together; a sync
        # that came back before the idle call after them would still say
        # that nothing can be drawn, as it was while paused.
        self.pause()
        self.driver.xserver.x.queue_key("a")
        self.assertFalse(self.driver.sync().quiet, "nothing to draw after resuming")

    def test_a_pause_that_does_not_stop_the_frames_fails_assert_still(self):
        self.running()
        img = self.shoot()
        img.frame = self.driver.frames()
        self.driver.key("x")  # in place of "a": nothing pauses
        with self.assertRaisesRegex(AssertionError, "the program can still draw"):
            self.assert_still(img, "a pause planted to fail")

    def test_a_frame_drawn_while_paused_fails_assert_still(self):
        still = self.pause()
        self.driver.key("space")  # in place of an input that should draw nothing
        with self.assertRaisesRegex(AssertionError, "frames drawn since the picture"):
            self.assert_still(still, "a frame planted to fail")


class TestQuit(WindowTest):
    def test_q_exits_with_255(self):
        self.check_quit()
        noise = [line for line in self.driver.stderr_text().splitlines()
                 if line.strip() and not line.startswith(("MESA", "libGL", "glx:"))]
        self.assertEqual(noise, [], "unexpected output on stderr")


class TestClose(WindowTest):
    def test_closing_the_window_ends_the_program(self):
        self.running()
        self.driver.close_window()
        status = self.driver.wait_exit(30)
        if status < 0:
            self.fail(f"the program died of signal {-status}")
        # The manual page promises 0 when the window manager closes the window.
        self.assertEqual(status, 0, "exit status after the window was closed")


def main():
    global PROGRAM, FRAME_STATE, PROBE, DESKTOP_ENTRY
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", required=True)
    parser.add_argument("--frame-state", required=True)
    parser.add_argument("--probe")
    parser.add_argument("--desktop-entry")
    args, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(args.program)
    FRAME_STATE = os.path.abspath(args.frame_state)
    PROBE = args.probe and os.path.abspath(args.probe)
    DESKTOP_ENTRY = args.desktop_entry and os.path.abspath(args.desktop_entry)
    result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        for case, reason in result.skipped:
            print(f"SKIPPED: {case.id()}: {reason}")
        sys.exit(77)


if __name__ == "__main__":
    main()
