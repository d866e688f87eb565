"""Pictures: an RGB image read from the X server or the page, waits on what
successive pictures show, and saving the last one when a check fails."""

import os
import struct
import zlib

from .waits import STEP_TIMEOUT, HarnessError, HarnessTimeout, wait_until


class Image:
    """An RGB picture: rgb holds 3 bytes per pixel, rows from the top; frame
    is the number of the frame it shows, where that is known."""

    def __init__(self, width, height, rgb, frame=None):
        if len(rgb) != width * height * 3:
            raise ValueError("pixel data does not match the size")
        self.width, self.height, self.rgb = width, height, bytes(rgb)
        self.frame = frame

    def __eq__(self, other):
        return (isinstance(other, Image) and self.width == other.width
                and self.height == other.height and self.rgb == other.rgb)

    def __hash__(self):
        return hash((self.width, self.height, self.rgb))

    def __repr__(self):
        return f"<Image {self.width}x{self.height}>"

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def diff_count(self, other):
        """Pixels that differ (all of them if the sizes differ)."""
        if (self.width, self.height) != (other.width, other.height):
            return max(self.width * self.height, other.width * other.height)
        a, b = self.rgb, other.rgb
        if a == b:
            return 0
        return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])

    def points(self, pred, box=None):
        """(x, y) of the pixels whose (r, g, b) satisfies pred, inside box
        (x0, y0, x1, y1), end-exclusive, or the whole picture."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(self.width, x1), min(self.height, y1)
        rgb, w, found = self.rgb, self.width, []
        for y in range(y0, y1):
            row = y * w * 3
            for x in range(x0, x1):
                i = row + 3 * x
                if pred(rgb[i], rgb[i + 1], rgb[i + 2]):
                    found.append((x, y))
        return found

    def count(self, pred, box=None):
        return len(self.points(pred, box))

    def bounding_box(self, pred, box=None):
        """(x0, y0, x1, y1), inclusive, of the pixels satisfying pred, or None."""
        pts = self.points(pred, box)
        if not pts:
            return None
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        return min(xs), min(ys), max(xs), max(ys)

    def save_png(self, path):
        """Writes the picture as a PNG (for looking at a failure)."""
        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))

    @staticmethod
    def from_xwd(data):
        """Decodes an xwd dump (version 7, Z pixmap, TrueColor)."""
        if len(data) < 100:
            raise HarnessError("xwd output too short")
        fields = struct.unpack(">25I", data[:100])
        (header_size, version, pixmap_format, _depth, width, height, _xoff, byte_order,
         _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask,
         green_mask, blue_mask, _bits_rgb, _cmap_entries, ncolors) = fields[:20]
        if version != 7 or pixmap_format != 2:
            raise HarnessError(f"unsupported xwd dump (version {version}, format {pixmap_format})")
        if bits_per_pixel not in (24, 32):
            raise HarnessError(f"unsupported xwd pixel size {bits_per_pixel}")
        start = header_size + 12 * ncolors
        pixels = data[start:start + bytes_per_line * height]
        if len(pixels) < bytes_per_line * height:
            raise HarnessError("xwd output truncated")
        bpp = bits_per_pixel // 8

        def byte_index(mask):
            # The byte of a pixel that holds the channel, for 8-bit channels.
            shift = (mask & -mask).bit_length() - 1
            if mask >> shift != 0xFF or shift % 8:
                raise HarnessError(f"unsupported xwd channel mask {mask:#x}")
            n = shift // 8
            return n if byte_order == 0 else bpp - 1 - n

        ri, gi, bi = byte_index(red_mask), byte_index(green_mask), byte_index(blue_mask)
        rgb = bytearray(width * height * 3)
        row_len = width * bpp
        if bytes_per_line == row_len:
            rgb[0::3] = pixels[ri::bpp]
            rgb[1::3] = pixels[gi::bpp]
            rgb[2::3] = pixels[bi::bpp]
        else:
            for y in range(height):
                row = pixels[y * bytes_per_line:y * bytes_per_line + row_len]
                out = y * width * 3
                rgb[out:out + width * 3:3] = row[ri::bpp]
                rgb[out + 1:out + width * 3:3] = row[gi::bpp]
                rgb[out + 2:out + width * 3:3] = row[bi::bpp]
        return Image(width, height, rgb)


class PictureTimeout(HarnessTimeout):
    """No picture passed the check in time; .picture and .detail are the
    last one taken and what the check said of it."""

    def __init__(self, message, picture, detail):
        super().__init__(message)
        self.picture, self.detail = picture, detail


def wait_for_picture(shoot, check, timeout=STEP_TIMEOUT, what="picture"):
    """Takes pictures with shoot() until check(picture) returns (True,
    detail), and returns that picture; raises PictureTimeout otherwise."""
    last = {}

    def attempt():
        picture = shoot()
        ok, detail = check(picture)
        last.update(picture=picture, detail=detail)
        return picture if ok else None

    try:
        return wait_until(attempt, timeout, what=what)
    except HarnessTimeout as exc:
        raise PictureTimeout(str(exc), last.get("picture"), last.get("detail")) from None


def wait_for_change(shoot, reference, timeout=STEP_TIMEOUT):
    """Waits for a picture different from reference; returns it."""
    return wait_until(lambda: (lambda p: p if p != reference else None)(shoot()), timeout,
                      what="the picture to change")


def save_picture(img, stem):
    """Writes img as stem.png in $FLAKEFALL_TEST_ARTIFACTS (or the working
    directory), for looking at a failure; returns words for the message."""
    path = os.path.join(os.environ.get("FLAKEFALL_TEST_ARTIFACTS", os.getcwd()), f"{stem}.png")
    try:
        img.save_png(path)
    except OSError:
        return "(could not save the picture)"
    return f"picture saved as {path}"


class PictureAssertions:
    """For a unittest.TestCase that takes pictures with shoot(): eventually()
    fails with the last picture saved, named after the test case with
    ARTIFACT_PREFIX in front."""

    ARTIFACT_PREFIX = ""

    def shoot(self):
        raise NotImplementedError

    def save(self, img, name):
        return save_picture(img, f"{self.ARTIFACT_PREFIX}{self.id().split('.')[-2]}-{name}")

    def eventually(self, check, what, timeout=None):
        """Takes pictures until check(img) returns (True, detail); fails with
        the last detail and picture otherwise."""
        try:
            return wait_for_picture(self.shoot, check, timeout or STEP_TIMEOUT, what)
        except PictureTimeout as exc:
            self.fail(f"{exc}; last seen: {exc.detail}; "
                      f"{self.save(exc.picture, what.replace(' ', '_')[:40])}")
