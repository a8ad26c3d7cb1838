#!/usr/bin/env python3
"""Draws the application's icons into Icons/: small RGBA PNGs (zlib only) and one SVG.

Run from this directory: python3 make_icons.py. The results are committed; the build only
compiles them in through QtResources.qrc.
"""
import struct
import zlib


def png(path, size, shade):
    """Writes a size x size RGBA PNG; shade(x, y) gives (r, g, b, a) in 0..255 for a pixel centre."""
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter: none
        for x in range(size):
            # 4 x 4 samples per pixel, for smooth edges
            acc = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    r, g, b, a = shade(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / 16
            if acc[3] > 0:
                rows += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
            else:
                rows += bytes([0, 0, 0, 0])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(chunk(b"IEND", b""))


def inside_triangle(p, a, b, c):
    def side(u, v, w):
        return (v[0] - u[0]) * (w[1] - u[1]) - (v[1] - u[1]) * (w[0] - u[0])
    d1, d2, d3 = side(a, b, p), side(b, c, p), side(c, a, p)
    return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)


def near_segment(p, a, b, width):
    ax, ay = b[0] - a[0], b[1] - a[1]
    t = max(0.0, min(1.0, ((p[0] - a[0]) * ax + (p[1] - a[1]) * ay) / (ax * ax + ay * ay)))
    dx, dy = p[0] - (a[0] + t * ax), p[1] - (a[1] + t * ay)
    return dx * dx + dy * dy <= (width / 2) ** 2


WHITE = (255, 255, 255, 255)
GREY = (90, 90, 90, 255)
CLEAR = (0, 0, 0, 0)


def triangle_icon(a, b, c, colour):
    return lambda x, y: colour if inside_triangle((x, y), a, b, c) else CLEAR


def lines_icon(segments, width, colour):
    def shade(x, y):
        for a, b in segments:
            if near_segment((x, y), a, b, width):
                return colour
        return CLEAR
    return shade


# Detail buttons of the item widgets: "more" is a plus, "less" a minus, grey on clear.
png("Icons/More1.png", 16, lines_icon([((3, 8), (13, 8)), ((8, 3), (8, 13))], 2.2, GREY))
png("Icons/Less1.png", 16, lines_icon([((3, 8), (13, 8))], 2.2, GREY))
# Open and closed state of the data-manager dock's group buttons: white triangles.
png("Icons/RightArrowWhite.png", 16, triangle_icon((5, 3), (12, 8), (5, 13), WHITE))
png("Icons/DownArrowWhite.png", 16, triangle_icon((3, 5), (13, 5), (8, 12), WHITE))

# A volume: a cube in oblique projection.
front = [(4, 10), (20, 10), (20, 26), (4, 26)]
back = [(x + 7, y - 6) for x, y in front]
cube_edges = [(front[i], front[(i + 1) % 4]) for i in range(4)] + \
             [(back[i], back[(i + 1) % 4]) for i in range(4)] + \
             [(front[i], back[i]) for i in range(4)]
png("Icons/volume.png", 30, lines_icon(cube_edges, 1.6, (40, 70, 120, 255)))

# A tetrahedron, as the mesh items show it.
with open("Icons/tet.svg", "w") as out:
    out.write("""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="30" height="30" viewBox="0 0 30 30">
  <polygon points="15,3 4,24 15,27" fill="#8fb3d9" stroke="#284670" stroke-width="1.2" stroke-linejoin="round"/>
  <polygon points="15,3 15,27 26,22" fill="#5f88b8" stroke="#284670" stroke-width="1.2" stroke-linejoin="round"/>
  <line x1="4" y1="24" x2="26" y2="22" stroke="#284670" stroke-width="1" stroke-dasharray="2,1.5"/>
</svg>
""")
