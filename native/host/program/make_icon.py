#!/usr/bin/env python3
"""make_icon.py OUT.ico: the program's icon, drawn here (32-bit pictures of 16, 32 and 48
pixels): a rounded teal square with a white key."""
import math
import struct
import sys


def pixel(x, y, size):
    # Coordinates in a 0..1 square, y downwards.
    u, v = (x + 0.5) / size, (y + 0.5) / size
    r = 0.18
    dx, dy = max(abs(u - 0.5) - (0.5 - r), 0), max(abs(v - 0.5) - (0.5 - r), 0)
    if math.hypot(dx, dy) > r:
        return (0, 0, 0, 0)
    white = (255, 255, 255, 255)
    # The key: a ring on the left, a shaft to the right with two teeth.
    ring = math.hypot(u - 0.33, v - 0.5)
    if 0.09 < ring < 0.17:
        return white
    if 0.45 < u < 0.82 and abs(v - 0.5) < 0.045:
        return white
    if (0.62 < u < 0.68 or 0.74 < u < 0.82) and 0.5 < v < 0.66:
        return white
    return (0x8C, 0x7A, 0x0F, 255)  # teal, stored as blue, green, red, alpha


def picture(size):
    rows = []
    for y in reversed(range(size)):  # bottom-up
        rows.append(b"".join(struct.pack("4B", *pixel(x, y, size)) for x in range(size)))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"\0" * (mask_row * size)


def main():
    sizes = [16, 32, 48]
    images = [picture(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
