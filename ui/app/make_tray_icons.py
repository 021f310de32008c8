#!/usr/bin/env python3
"""make_tray_icons.py FOLDER: the tray's four icon files, drawn here (32-bit pictures of 16, 20,
24 and 32 pixels): the program's teal square with a white key at start, and a round badge for
each session status in its corner: green for connected, amber for checking, grey for
disconnected."""
import math
import os
import struct
import sys

TEAL = (0x8C, 0x7A, 0x0F, 255)  # blue, green, red, alpha
WHITE = (255, 255, 255, 255)
BADGES = {
    "tray_icon.ico": None,
    "tray_icon_connected.ico": (0x3C, 0xA8, 0x2E, 255),
    "tray_icon_checking.ico": (0x1E, 0xA0, 0xF0, 255),
    "tray_icon_disconnected.ico": (0x80, 0x80, 0x80, 255),
}


def pixel(x, y, size, badge):
    u, v = (x + 0.5) / size, (y + 0.5) / size
    if badge is not None:
        distance = math.hypot(u - 0.74, v - 0.74)
        if distance < 0.22:
            return badge
        if distance < 0.28:
            return WHITE
    r = 0.18
    dx, dy = max(abs(u - 0.5) - (0.5 - r), 0), max(abs(v - 0.5) - (0.5 - r), 0)
    if math.hypot(dx, dy) > r:
        return (0, 0, 0, 0)
    ring = math.hypot(u - 0.33, v - 0.5)
    if 0.09 < ring < 0.17:
        return WHITE
    if 0.45 < u < 0.82 and abs(v - 0.5) < 0.045:
        return WHITE
    if (0.62 < u < 0.68 or 0.74 < u < 0.82) and 0.5 < v < 0.66:
        return WHITE
    return TEAL


def picture(size, badge):
    rows = []
    for y in reversed(range(size)):  # bottom-up
        rows.append(b"".join(struct.pack("4B", *pixel(x, y, size, badge)) for x in range(size)))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"\0" * (mask_row * size)


def icon(badge):
    sizes = [16, 20, 24, 32]
    images = [picture(s, badge) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, badge in BADGES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(icon(badge))


if __name__ == "__main__":
    main()
