#!/usr/bin/env python3
"""Draws Solvane.exe's icons and bitmaps from their vector sources (resources/icons/sources.py)
into resources/icons/ (and the program icon into resources/solvane.ico).

  tools/draw-icons.py            write every picture
  tools/draw-icons.py --check    exit 1 when a committed picture differs from its source

Pictures are drawn in a 32 x 32 unit space and rendered per size with anti-aliased scan-line
coverage. Icons are written as .ico files with 32-bit colour, alpha and a 1-bit AND mask per
size; bitmaps as 24-bit .bmp files on white (the image lists take white as transparent)."""
import math
import os
import runpy
import struct
import sys
import types

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUB = 5  # sub-scanlines per pixel row


def lerp(a, b, t):
    return a + (b - a) * t


def parse_colour(c):
    c = c.lstrip("#")
    return tuple(int(c[i:i + 2], 16) for i in (0, 2, 4)) + ((int(c[6:8], 16),) if len(c) == 8 else (255,))


class Canvas:
    def __init__(self, size):
        self.n = size
        self.k = size / 32.0                      # pixels per unit
        self.px = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]  # premultiplied RGBA 0..1

    def coverage(self, poly):
        """Per-pixel coverage (0..1) of an even-odd polygon given in pixels."""
        n = self.n
        cov = {}
        ys = [p[1] for p in poly]
        y0, y1 = max(0, int(math.floor(min(ys)))), min(n - 1, int(math.ceil(max(ys))))
        edges = list(zip(poly, poly[1:] + poly[:1]))
        for y in range(y0, y1 + 1):
            row = [0.0] * (n + 1)
            touched = False
            for s in range(SUB):
                sy = y + (s + 0.5) / SUB
                xs = []
                for (ax, ay), (bx, by) in edges:
                    if (ay <= sy < by) or (by <= sy < ay):
                        xs.append(ax + (sy - ay) * (bx - ax) / (by - ay))
                xs.sort()
                for i in range(0, len(xs) - 1, 2):
                    a, b = max(0.0, xs[i]), min(float(n), xs[i + 1])
                    if b <= a:
                        continue
                    touched = True
                    ia, ib = int(a), int(b)
                    if ia == ib:
                        row[ia] += (b - a) / SUB
                        continue
                    row[ia] += (ia + 1 - a) / SUB
                    for x in range(ia + 1, ib):
                        row[x] += 1.0 / SUB
                    if ib < n:
                        row[ib] += (b - ib) / SUB
            if touched:
                cov[y] = row
        return cov

    def fill(self, poly_units, paint):
        """Composites `paint` (a colour, or ("v", top, bottom) / ("h", left, right) gradients
        over the shape's box) through the polygon, given in units."""
        k = self.k
        poly = [(x * k, y * k) for x, y in poly_units]
        xs, ys = [p[0] for p in poly], [p[1] for p in poly]
        box = (min(xs), min(ys), max(xs), max(ys))
        for y, row in self.coverage(poly).items():
            for x in range(self.n):
                c = row[x]
                if c <= 0.0:
                    continue
                c = min(c, 1.0)
                r, g, b, a = sample(paint, x + 0.5, y + 0.5, box)
                a *= c
                pr, pg, pb, pa = self.px[y][x]
                self.px[y][x] = (r * a + pr * (1 - a), g * a + pg * (1 - a), b * a + pb * (1 - a), a + pa * (1 - a))

    def rgba(self, x, y):
        r, g, b, a = self.px[y][x]
        if a <= 0.0:
            return 0, 0, 0, 0
        return tuple(int(round(min(1.0, v / a) * 255)) for v in (r, g, b)) + (int(round(a * 255)),)


def sample(paint, x, y, box):
    if isinstance(paint, str):
        c = parse_colour(paint)
    else:
        kind, c0, c1 = paint
        c0, c1 = parse_colour(c0), parse_colour(c1)
        if kind == "v":
            t = (y - box[1]) / max(1e-6, box[3] - box[1])
        else:
            t = (x - box[0]) / max(1e-6, box[2] - box[0])
        t = min(1.0, max(0.0, t))
        c = tuple(lerp(c0[i], c1[i], t) for i in range(4))
    return c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0


def inset(poly, d):
    """The polygon moved inwards by d units on every edge (simple polygons, small d)."""
    area = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(poly, poly[1:] + poly[:1]))
    sign = 1.0 if area > 0 else -1.0
    lines = []
    for a, b in zip(poly, poly[1:] + poly[:1]):
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / length * sign, dx / length * sign
        lines.append(((a[0] + nx * d, a[1] + ny * d), (dx, dy)))
    out = []
    for i in range(len(lines)):
        (p, r), (q, s) = lines[i - 1], lines[i]
        cross = r[0] * s[1] - r[1] * s[0]
        if abs(cross) < 1e-9:
            out.append(q)
            continue
        t = ((q[0] - p[0]) * s[1] - (q[1] - p[1]) * s[0]) / cross
        out.append((p[0] + r[0] * t, p[1] + r[1] * t))
    return out


class Painter:
    """What the vector sources draw with; units are 1/32 of the picture."""

    def __init__(self, canvas):
        self.c = canvas
        self.size = canvas.n

    def px(self, n=1.0):
        """n pixels of this size, in units."""
        return n / self.c.k

    def poly(self, points, fill, outline=None, width=1.0):
        """A filled polygon; `outline` draws a border `width` pixels wide inside its edge."""
        if outline:
            self.c.fill(points, outline)
            points = inset(points, self.px(width))
        self.c.fill(points, fill)

    def rect(self, x0, y0, x1, y1, fill, outline=None, width=1.0):
        self.poly([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], fill, outline, width)

    def ellipse(self, cx, cy, rx, ry, fill, outline=None, width=1.0, steps=48):
        pts = [(cx + rx * math.cos(2 * math.pi * i / steps), cy + ry * math.sin(2 * math.pi * i / steps))
               for i in range(steps)]
        self.poly(pts, fill, outline, width)

    def line(self, x0, y0, x1, y1, width, colour, caps=True):
        """A stroke `width` units wide, with round caps."""
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.c.fill([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], colour)
        if caps:
            for x, y in ((x0, y0), (x1, y1)):
                self.ellipse(x, y, width / 2, width / 2, colour, steps=16)

    def star(self, cx, cy, r, fill, points=4):
        pts = []
        for i in range(points * 2):
            rad = r if i % 2 == 0 else r * 0.38
            a = math.pi * i / points - math.pi / 2
            pts.append((cx + rad * math.cos(a), cy + rad * math.sin(a)))
        self.poly(pts, fill)


def render(draw, size):
    canvas = Canvas(size)
    draw(Painter(canvas))
    return canvas


def ico_bytes(draw, sizes):
    images = []
    for n in sizes:
        c = render(draw, n)
        xor = bytearray()
        mask = bytearray()
        stride = ((n + 31) // 32) * 4
        for y in range(n - 1, -1, -1):
            bits = bytearray(stride)
            for x in range(n):
                r, g, b, a = c.rgba(x, y)
                xor += bytes((b, g, r, a))
                if a < 128:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        images.append((n, header + bytes(xor) + bytes(mask)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in images:
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(d for _, d in images)


def bmp_bytes(draw, n):
    c = render(draw, n)
    stride = (n * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(n - 1, -1, -1):
        row = bytearray()
        for x in range(n):
            r, g, b, a = c.rgba(x, y)
            f = a / 255.0   # on white
            row += bytes(int(round(v * f + 255 * (1 - f))) for v in (b, g, r))
        pixels += row + bytes(stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, n, n, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 54) + info + bytes(pixels)


def load_sources():
    path = os.path.join(ROOT, "resources", "icons", "sources.py")
    return types.SimpleNamespace(**runpy.run_path(path, run_name="icon_sources"))


def main():
    check = "--check" in sys.argv
    src = load_sources()
    stale = []
    for name, (draw, sizes) in src.ICONS.items():
        files = [(os.path.join(ROOT, "resources", "icons", name + ".ico"), ico_bytes(draw, sizes))]
        for path, data in files:
            stale += emit(path, data, check)
    for name, draw in src.BITMAPS.items():
        stale += emit(os.path.join(ROOT, "resources", "icons", name + ".bmp"), bmp_bytes(draw, 16), check)
    draw, sizes = src.PROGRAM_ICON
    stale += emit(os.path.join(ROOT, "resources", "solvane.ico"), ico_bytes(draw, sizes), check)
    if check and stale:
        print("draw-icons: out of date (run tools/draw-icons.py):", *stale, sep="\n  ")
        sys.exit(1)


def emit(path, data, check):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return []
    except FileNotFoundError:
        pass
    if check:
        return [os.path.relpath(path, ROOT)]
    with open(path, "wb") as f:
        f.write(data)
    return []


if __name__ == "__main__":
    main()
