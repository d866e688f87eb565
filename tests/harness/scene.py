"""What the program should show, worked out by hand: its title, and its
picture.

A small pinhole model of the camera (eye on the floor of the box, field of
view 45 degrees times the zoom, the box [-20, 20] x [-15, 15] x [-100, 100])
and the orthographic view, plus colour predicates and line and rectangle
finders for pictures of the window or the page.
"""

import math

TITLE = "Pallorin 4, Sept 29, 2003, Vardolin"
BOX = (20.0, 15.0, 100.0)
EYE = (0.0, -0.75, -100.0)
ZOOM_STEP = 0.8


# --------------------------------------------------------------------------
# The camera, by hand.

def _sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def _dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _unit(a):
    n = math.sqrt(_dot(a, a))
    return tuple(x / n for x in a)


def perspective_px(point, zoom, width, height):
    """Where a world point lands in a width x height picture (x right, y
    down) in the perspective view: eye EYE looking at the origin, up +z,
    vertical field of view 45 * zoom degrees, aspect width / height."""
    f = _unit(_sub((0.0, 0.0, 0.0), EYE))
    s = _unit(_cross(f, (0.0, 0.0, 1.0)))
    u = _cross(s, f)
    d = _sub(point, EYE)
    xe, ye, depth = _dot(d, s), _dot(d, u), _dot(d, f)
    t = math.tan(math.radians(45.0 * zoom) / 2)
    ndc_x = xe / (depth * t * (width / height))
    ndc_y = ye / (depth * t)
    return (ndc_x + 1) * width / 2, (1 - ndc_y) * height / 2


def ortho_px(point, zoom, width, height):
    """The orthographic view: the box's x and y bounds times the zoom fill
    the picture, x right and y up."""
    ndc_x = point[0] / (BOX[0] * zoom)
    ndc_y = point[1] / (BOX[1] * zoom)
    return (ndc_x + 1) * width / 2, (1 - ndc_y) * height / 2


def expected_top_face(zoom, width, height):
    """(left, top, right, bottom) of the box's top face in the perspective
    view: the one face seen whole, a rectangle far above the eye."""
    a, b, c = BOX
    corners = [perspective_px((x, y, c), zoom, width, height) for x in (-a, a) for y in (-b, b)]
    xs = [p[0] for p in corners]
    ys = [p[1] for p in corners]
    return (sum(sorted(xs)[:2]) / 2, sum(sorted(ys)[:2]) / 2,
            sum(sorted(xs)[2:]) / 2, sum(sorted(ys)[2:]) / 2)


def expected_ortho_box(zoom, width, height):
    a, b, _ = BOX
    left, top = ortho_px((-a, b, 0), zoom, width, height)
    right, bottom = ortho_px((a, -b, 0), zoom, width, height)
    return left, top, right, bottom


# --------------------------------------------------------------------------
# Reading pictures.

def grey_level(r, g, b):
    """Brightness of a box-line pixel: the box is light grey (0.8, about
    204), dimmed by line smoothing where a line covers a pixel in part;
    anything coloured or dark counts 0."""
    hi = max(r, g, b)
    return hi if hi >= 24 and hi - min(r, g, b) <= 16 else 0


def is_red(r, g, b):
    # A flake over the axis shows at least 0.9 * 0.3 of every channel, so a
    # nearly pure colour is the bare axis.
    return r >= 150 and g <= 60 and b <= 60


def is_blue(r, g, b):
    return b >= 150 and r <= 60 and g <= 60


def is_yellow(r, g, b):
    return r >= 150 and g >= 150 and b <= 55


def is_coloured(r, g, b):
    return max(r, g, b) - min(r, g, b) >= 40


def coloured_flakes(img):
    """(ok, detail): the picture has as many coloured pixels as a field of
    flakes makes (at least 3000)."""
    n = img.count(is_coloured)
    return n >= 3000, f"{n} coloured pixels"


def line_position(img, vertical, lo, hi, span_lo, span_hi, min_cover=0.4):
    """Finds a grey line across the band lo..hi (columns if vertical, rows
    otherwise), looking only along span_lo..span_hi of the other axis.
    Returns its position in window coordinates (pixel i covers i..i+1) and
    its brightness (peak_level), or None when no line covers at least min_cover of
    the span."""
    lo, hi = max(0, int(math.floor(lo))), int(math.ceil(hi))
    span_lo, span_hi = max(0, int(span_lo)), int(span_hi)
    limit = img.width if vertical else img.height
    other = img.height if vertical else img.width
    hi, span_hi = min(hi, limit - 1), min(span_hi, other)
    if hi < lo or span_hi <= span_lo:
        return None
    profile = []
    for i in range(lo, hi + 1):
        total = 0
        for j in range(span_lo, span_hi):
            total += grey_level(*(img.pixel(i, j) if vertical else img.pixel(j, i)))
        profile.append(total)
    peak = max(range(len(profile)), key=profile.__getitem__)
    window = range(max(0, peak - 1), min(len(profile), peak + 2))
    weight = sum(profile[k] for k in window)
    # A full line gives about 204 per pixel of span, spread over two pixels.
    if weight < min_cover * 204 * (span_hi - span_lo):
        return None
    return lo + sum(k * profile[k] for k in window) / weight + 0.5, line_level(
        img, vertical, [lo + k for k in window], span_lo, span_hi)


def line_level(img, vertical, lines, span_lo, span_hi):
    """How bright the line is: its grey summed across its width (smoothing
    spreads a 1-pixel line over two pixels, 94 + 110 say). A 0.8 grey line
    drawn once sums to about 204; where it is drawn twice, more. Taken at
    the upper quartile along the span: a flake over part of the line dims
    some rows, and an odd greyish flake brightens a few."""
    levels = []
    for j in range(span_lo, span_hi):
        total = sum(grey_level(*(img.pixel(i, j) if vertical else img.pixel(j, i)))
                    for i in lines)
        if total:
            levels.append(total)
    return sorted(levels)[3 * len(levels) // 4] if levels else 0


def find_rectangle(img, expected, margin):
    """Measures the grey rectangle whose edges should lie near expected
    (left, top, right, bottom): each edge is searched within margin pixels,
    away from the corners. Returns the measured edges and the brightness of
    the dimmest edge, or None."""
    left, top, right, bottom = expected
    inner_x = (left + margin, right - margin)
    inner_y = (top + margin, bottom - margin)
    found = (
        line_position(img, True, left - margin, left + margin, *inner_y),
        line_position(img, False, top - margin, top + margin, *inner_x),
        line_position(img, True, right - margin, right + margin, *inner_y),
        line_position(img, False, bottom - margin, bottom + margin, *inner_x),
    )
    if None in found:
        return None
    return tuple(f[0] for f in found), min(f[1] for f in found)


def upright_edges(img, zoom=1.0):
    """(ok, detail): the four upright edges of the perspective view run from
    the top face's corners out towards the corners of the picture, along
    lines from the vanishing point of the vertical."""
    w, h = img.width, img.height
    vanish = perspective_px((0.0, 0.0, 1e9), zoom, w, h)
    missing = []
    for cx in (-BOX[0], BOX[0]):
        for cy in (-BOX[1], BOX[1]):
            corner = perspective_px((cx, cy, BOX[2]), zoom, w, h)
            hits = 0
            for t in (1.5, 2.0, 2.5, 3.0, 3.5, 4.0):
                px = vanish[0] + t * (corner[0] - vanish[0])
                py = vanish[1] + t * (corner[1] - vanish[1])
                near = [grey_level(*img.pixel(int(px) + dx, int(py) + dy))
                        for dx in range(-2, 3) for dy in range(-2, 3)
                        if 0 <= int(px) + dx < w and 0 <= int(py) + dy < h]
                hits += max(near, default=0) >= 60
            if hits < 4:
                missing.append((cx, cy, hits))
    return not missing, f"edges (x, y, probes hit of 6) short: {missing}"


def box_on_border(img):
    """(ok, detail): the orthographic view at zoom 1, where the box's outline
    lies on the picture's border."""
    right, bottom = img.width - 1, img.height - 1
    cols = [line_position(img, True, x - 1, x + 1, 40, bottom - 39) for x in (0, right)]
    rows = [line_position(img, False, y - 1, y + 1, 40, right - 39) for y in (0, bottom)]
    return None not in cols + rows, f"border lines x {cols}, y {rows}"


def fmt_rect(r):
    return "none" if r is None else "(" + ", ".join(f"{v:.1f}" for v in r) + ")"


LIGHT_GREY = (180, 330)  # line_level of the box's 0.8 grey: ~204 drawn once, ~306 at most


def rectangle_matches(img, expected, margin=None, tolerance=1.5):
    """(ok, detail): the light-grey rectangle lies within tolerance pixels
    of expected and is as wide and high as expected. Each edge is searched
    within margin pixels: by default 12% of the expected rectangle's
    shorter side, and at least 6."""
    if margin is None:
        margin = max(6.0, 0.12 * min(expected[2] - expected[0], expected[3] - expected[1]))
    found = find_rectangle(img, expected, margin)
    if found is None:
        wider = find_rectangle(img, expected, 3 * margin)
        elsewhere = f", one at {fmt_rect(wider[0])}" if wider else ""
        return False, f"no rectangle near {fmt_rect(expected)}{elsewhere}"
    edges, peak = found
    ratio = (edges[2] - edges[0]) / (edges[3] - edges[1])
    ok = (all(abs(f - e) <= tolerance for f, e in zip(edges, expected))
          and LIGHT_GREY[0] <= peak <= LIGHT_GREY[1])
    return ok, (f"rectangle {fmt_rect(edges)} (width/height {ratio:.3f}, grey {peak}),"
                f" expected {fmt_rect(expected)}")
