#!/usr/bin/env python3
"""Draws the program's logo (PNG) and window icon (ICO) into resources/artwork.

The artwork is the project's own: a wheel with a lightning bolt, and for the logo the
same mark beside the name, with clear columns on the right so that it stands clear of the
window's edge. Run again after changing the drawing; the outputs are committed.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "artwork")

BLUE = (22, 84, 150, 255)
WHITE = (255, 255, 255, 255)
AMBER = (250, 180, 30, 255)
CLEAR = (0, 0, 0, 0)


def inside_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def bolt(cx, cy, r):
    # A lightning bolt inside a circle of radius r around (cx, cy).
    shape = [(0.15, -0.75), (-0.40, 0.10), (-0.02, 0.10), (-0.18, 0.75),
             (0.40, -0.12), (0.02, -0.12)]
    return [(cx + px * r, cy + py * r) for px, py in shape]


def mark_pixel(x, y, cx, cy, r):
    """Colour of the wheel-and-bolt mark at (x, y), or None outside it."""
    d = math.hypot(x - cx, y - cy)
    if d > r:
        return None
    if inside_polygon(x, y, bolt(cx, cy, r * 0.8)):
        return AMBER
    if d > r * 0.78:
        return WHITE
    # Spokes between rim and hub.
    angle = math.atan2(y - cy, x - cx)
    for k in range(6):
        a = k * math.pi / 3
        if abs(math.sin(angle - a)) * d < max(0.6, r * 0.05) and math.cos(angle - a) > 0:
            return WHITE
    return None


# 5 x 7 letters of the name beside the mark.
GLYPHS = {
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
}
NAME = "CORVANE"
LETTER_SCALE = 3
LETTER_GAP = 1           # in letter pixels
# Clear columns on the right: the strip puts the logo flush with the window's edge.
RIGHT_MARGIN = 10


def logo_size(height):
    mark = height
    letters = len(NAME) * (5 + LETTER_GAP) * LETTER_SCALE - LETTER_GAP * LETTER_SCALE
    return mark + 4 + letters + RIGHT_MARGIN, height


def name_pixel(x, y, left, top):
    """Whether (x, y) lies on a letter of the name drawn from (left, top)."""
    col = int((x - left) // LETTER_SCALE)
    row = int((y - top) // LETTER_SCALE)
    if x < left or y < top or row >= 7:
        return False
    index, column = divmod(col, 5 + LETTER_GAP)
    if index >= len(NAME) or column >= 5:
        return False
    return GLYPHS[NAME[index]][row][column] == "#"


def draw_logo(height):
    width, height = logo_size(height)
    r = height * 0.45
    cx = cy = height * 0.5
    # The mark: a blue disc with the white wheel and the amber bolt; the name beside it.
    left = height + 4
    top = (height - 7 * LETTER_SCALE) // 2
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            px, py = x + 0.5, y + 0.5
            colour = mark_pixel(px, py, cx, cy, r * 0.92)
            if colour is None:
                if math.hypot(px - cx, py - cy) <= r:
                    colour = BLUE
                elif name_pixel(x, y, left, top):
                    colour = BLUE
                else:
                    colour = CLEAR
            row.append(colour)
        rows.append(row)
    return rows


def draw_icon(size):
    rows = []
    r = size * 0.48
    c = size / 2
    for y in range(size):
        row = []
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            d = math.hypot(px - c, py - c)
            colour = mark_pixel(px, py, c, c, r * 0.92)
            if colour is None:
                colour = BLUE if d <= r else CLEAR
            row.append(colour)
        rows.append(row)
    return rows


def png_bytes(rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bytes(images):
    # Classic ICO entries: 32-bit BGRA bitmaps, bottom-up, with an AND mask.
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for rows in images:
        size = len(rows)
        pixels = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(rows) for p in row)
        mask_row = ((size + 31) // 32) * 4
        mask = b""
        for row in reversed(rows):
            line = bytearray(mask_row)
            for x, p in enumerate(row):
                if p[3] == 0:
                    line[x // 8] |= 0x80 >> (x % 8)
            mask += bytes(line)
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                             len(pixels) + len(mask), 0, 0, 0, 0)
        blob = header + pixels + mask
        entries.append(struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                                   len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "logo.png"), "wb") as f:
        f.write(png_bytes(draw_logo(32)))
    with open(os.path.join(OUT, "icon.ico"), "wb") as f:
        f.write(ico_bytes([draw_icon(16), draw_icon(32), draw_icon(48)]))


if __name__ == "__main__":
    main()
