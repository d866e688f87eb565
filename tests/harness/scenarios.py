"""What the window and the page are both checked for, written once over a
driver, so that each shell runs the same scenarios.

A driver (self.driver) has key(*keysyms) (X keysym names: "a", "space",
"2", "Z"), screenshot() -> Image, frames() -> the frames drawn so far,
wait_exit(timeout) -> the program's exit status, settled() -> the picture
once nothing more can be drawn before an input comes, and, unless the test
gives assert_still() of its own (the page's does), sync() -> a state with
frames and quiet (nothing can be drawn before an input comes) once every
input sent so far is handled.
"""

from .pictures import PictureAssertions
from .scene import (ZOOM_STEP, box_on_border, coloured_flakes, expected_ortho_box,
                    expected_top_face, grey_level, rectangle_matches)
from .waits import STEP_TIMEOUT, wait_until

WIDTH, HEIGHT = 640, 480  # the picture's size at start-up


class Scenarios(PictureAssertions):
    """For a unittest.TestCase with a driver. Checks of the box go through
    eventually(): any frame shows the box, but a flake may hide a line of it
    in one frame."""

    driver = None

    def shoot(self):
        return self.driver.screenshot()

    # --- waits -----------------------------------------------------------------

    def wait_for_frames(self, at_least):
        """Until the shell has drawn at_least frames (a shell that counts
        them); returns the count."""
        return wait_until(lambda: (lambda n: n if n >= at_least else None)(self.driver.frames()),
                          STEP_TIMEOUT, what=f"{at_least} frames")

    def running(self):
        """Waits until the animation draws: two more frames."""
        self.wait_for_frames(self.driver.frames() + 2)

    def settled(self):
        """Waits until nothing can be drawn before an input comes; returns
        the picture, of the frame the count says."""
        return self.driver.settled()

    # --- steps -----------------------------------------------------------------

    def pause(self):
        """Pauses a running animation and returns the still picture."""
        self.running()
        self.driver.key("a")
        return self.settled()

    def step(self, before):
        """While paused: draws exactly one frame with the space key, and
        returns it once nothing more can be drawn; it differs from before."""
        count = self.driver.frames()
        self.driver.key("space")
        wait_until(lambda: self.driver.frames() > count, STEP_TIMEOUT,
                   what="the frame of a space")
        after = self.settled()
        self.assertEqual(self.driver.frames(), count + 1, "frames drawn for one space")
        self.assertNotEqual(after, before, "the frame of a space shows the same picture")
        return after

    def assert_still(self, img, what):
        """Once every input sent so far is handled, nothing can be drawn
        before another comes, no frame has been drawn since img (of a
        settled() frame), and the window shows exactly img."""
        if img.frame is None:
            raise ValueError("assert_still wants a picture that settled() gave")
        state = self.driver.sync()
        self.assertTrue(state.quiet, f"{what}: the program can still draw (frame {state.frames})")
        self.assertEqual(state.frames, img.frame, f"{what}: frames drawn since the picture")
        now = self.shoot()
        if now != img:
            self.fail(f"{what}: the picture changed ({now.diff_count(img)} pixels); "
                      f"{self.save(img, 'before')}, {self.save(now, 'after')}")

    def assert_rectangle(self, expected, what, tolerance=1.5, margin=None):
        return self.eventually(lambda img: rectangle_matches(img, expected, margin, tolerance),
                               what)

    def key_and_wait_for(self, keys, expected, what):
        self.driver.key(*keys)
        return self.assert_rectangle(expected, what)

    # --- scenarios ---------------------------------------------------------------

    def check_first_picture(self):
        """The far face of the box, seen from the floor, undistorted; flakes."""
        self.assert_rectangle(expected_top_face(1.0, WIDTH, HEIGHT), "the box's top face")
        self.eventually(coloured_flakes, "coloured flakes")

    def check_pause_step_resume(self):
        """Paused, the picture holds; each space draws exactly one frame (the
        picture changes, then holds); "a" again resumes (five more frames,
        and the picture changes)."""
        self.running()
        still = self.pause()
        self.assert_still(still, "paused with 'a'")
        for _ in range(3):
            still = self.step(still)
            self.assert_still(still, "after one space while paused")
        self.driver.key("a")
        self.wait_for_frames(self.driver.frames() + 5)
        self.assertNotEqual(self.shoot(), still, "the picture after resuming")

    def check_view_from_above(self):
        """Paused, "2" and one space: that one frame shows the box's outline
        on the picture's border."""
        still = self.pause()
        self.driver.key("2")
        after = self.step(still)
        ok, detail = box_on_border(after)
        self.assertTrue(ok, f"the view from above: {detail}; {self.save(after, 'above')}")

    def check_zoom(self):
        """In perspective, Z widens the field of view (the top face shrinks)
        and z narrows it; a key that arrived lower-cased would zoom the wrong
        way. Checked while running, so that the crowd of flakes in the
        middle, which can hide an edge of the face, moves on."""
        self.assert_rectangle(expected_top_face(1.0, WIDTH, HEIGHT), "the top face at zoom 1")
        zoom = 1.0
        for key in ("Z", "z", "z"):
            zoom = zoom / ZOOM_STEP if key == "Z" else zoom * ZOOM_STEP
            self.key_and_wait_for([key], expected_top_face(zoom, WIDTH, HEIGHT),
                                  f"the top face after {key} (zoom {zoom:g})")

    def check_views_and_zoom(self):
        """Both views and the zoom keys, each picture where the camera model
        puts the box."""
        self.assert_rectangle(expected_top_face(1.0, WIDTH, HEIGHT), "perspective at zoom 1")

        # From above at zoom 1: the box's outline lies on the picture's border.
        self.driver.key("2")
        self.eventually(box_on_border, "the box on the window border")

        zoom = 1.0
        for key in ("Z", "Z", "z"):
            zoom = zoom / ZOOM_STEP if key == "Z" else zoom * ZOOM_STEP
            self.key_and_wait_for([key], expected_ortho_box(zoom, WIDTH, HEIGHT),
                                  f"orthographic after {key} (zoom {zoom:g})")
        # At 1.25 the box is the centred 4:3 rectangle 512 x 384.
        for got, want in zip(expected_ortho_box(zoom, WIDTH, HEIGHT), (64, 48, 576, 432)):
            self.assertAlmostEqual(got, want, places=9)

        self.key_and_wait_for(["3"], expected_top_face(zoom, WIDTH, HEIGHT),
                              "perspective keeps the zoom 1.25")
        for key in ("z", "z"):
            zoom *= ZOOM_STEP
            self.key_and_wait_for([key], expected_top_face(zoom, WIDTH, HEIGHT),
                                  f"perspective after z (zoom {zoom:g})")

        # From above at zoom 0.8: the box is larger than the picture, so no
        # edge is inside it.
        self.driver.key("2")

        def no_box(img):
            # Nothing grey near the border: in the perspective view the
            # upright edges would cross it, in this one no edge is inside.
            bands = [(0, 0, 40, 480), (600, 0, 640, 480), (0, 0, 640, 30), (0, 450, 640, 480)]
            grey = sum(img.count(lambda r, g, b: grey_level(r, g, b) >= 60, band)
                       for band in bands)
            return grey < 5, f"{grey} grey pixels near the border"

        self.eventually(no_box, "no box edge at orthographic zoom 0.8")
        self.key_and_wait_for(["Z", "Z"], expected_ortho_box(1.25, WIDTH, HEIGHT),
                              "orthographic back at zoom 1.25")

    def check_quit(self):
        """"q" while running ends the program with exit(-1): status 255."""
        self.running()
        self.driver.key("q")
        self.assertEqual(self.driver.wait_exit(STEP_TIMEOUT), 255)
