#!/usr/bin/env python3
"""Prints the expected vertices of FlakeOutlineTest's bit-exact cases.

Worked out from the outline rules alone, not from the program: the running
angle of a regular polygon is kept in single precision (rounded after every
step), a star's angles are computed from the point index in double precision;
each cosine and sine is rounded to single precision, then scaled by the radius
and moved to the centre, each result rounded once. The outline is then
recentred (the sum of the vertices accumulated in single precision, divided by
the count) and scaled back to the radius argument. Python's floats are IEEE
doubles and its math.cos and math.sin come from the C library, as the
program's do; struct rounds a double to the nearest single.

    python3 tests/flake/outline_expected.py
"""
import math
import struct

FULL_TURN = 6.28318530717958  # 2 pi cut to 15 significant digits, as written


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def on_circle(centre, radius, angle):
    # (cos, sin, 0) is stored as singles first, then scaled, then moved.
    unit = (f32(math.cos(angle)), f32(math.sin(angle)), 0.0)
    scaled = [f32(radius * u) for u in unit]
    return [f32(c + s) for c, s in zip(centre, scaled)]


def size_to(vertices, radius):
    """Recentres on the centroid, then scales so the radius is `radius`
    (an identity transform: its scale factor is 1)."""
    total = [0.0, 0.0, 0.0]
    for v in vertices:
        total = [f32(t + c) for t, c in zip(total, v)]
    count = f32(len(vertices))
    centroid = [f32(t / count) for t in total]
    moved = [[f32(c - m) for c, m in zip(v, centroid)] for v in vertices]
    greatest = 0.0
    for v in moved:
        length = math.sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2])
        greatest = max(greatest, length)
    recentred_radius = f32(greatest)
    factor = radius / (1.0 * recentred_radius)
    return [[f32(c * factor) for c in v] for v in moved]


def regular(sides, centre, radius, phase):
    step = FULL_TURN / sides
    angle = f32(phase)
    vertices = []
    for _ in range(sides):
        vertices.append(on_circle(centre, radius, angle))
        angle = f32(angle + step)
    return size_to(vertices, radius)


def star(points, step, centre, radius, phase):
    vertices = []
    j = total = 0
    while True:
        vertices.append(on_circle(centre, radius, f32(phase) + j * FULL_TURN / points))
        total += step
        j = total % points
        if j == 0:
            break
    return size_to(vertices, radius)


def show(name, vertices):
    print(f"// {name}")
    for v in vertices:
        print("    {" + ", ".join(f"0x{bits(c):08x}u" for c in v) + "},")


if __name__ == "__main__":
    centre = (f32(0.25), f32(-0.5), f32(2.0))
    show("makeRegularPolygon(7, (0.25, -0.5, 2), 0.75, 0.4)",
         regular(7, centre, f32(0.75), f32(0.4)))
    show("makeStarPolygon(9, 4, (0.25, -0.5, 2), 0.75, 0.4)",
         star(9, 4, centre, f32(0.75), f32(0.4)))
