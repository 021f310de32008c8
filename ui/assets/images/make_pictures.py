#!/usr/bin/env python3
"""Draws the program's own pictures with ImageMagick: the maker's logo, the two profile images
and the four notification-area icons. Run by the build (target kelvaro_ui_assets):

    make_pictures.py OUTPUT_FOLDER

The pictures are drawn at build time rather than committed, so this script is the one source
of every picture and a change to it cannot leave stale files behind.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = os.path.join(HERE, "..", "fonts", "Raleway-Bold.ttf")

BLUE = "#1565C0"
BLUE_DARK = "#0D3C78"
BLUE_LIGHT = "#E3EEFB"
GREEN = "#2E9D4F"
AMBER = "#E8A317"
GREY = "#8A96A3"
WHITE = "#FFFFFF"

# PNGs without creation times, so two builds give the same bytes.
PNG_OPTIONS = ["-strip", "-define", "png:exclude-chunks=date,time"]


def magick(*args):
    subprocess.run(["convert", *args], check=True)


def canvas(width, height):
    return ["-size", f"{width}x{height}", "xc:none"]


def mark(size, color, inner=WHITE):
    """The program's mark: a rounded square with a bold V, drawn in a square of `size`."""
    s = size / 256.0
    v = [(70, 78), (108, 78), (128, 146), (148, 78), (186, 78), (146, 182), (110, 182)]
    points = " ".join(f"{x * s:.1f},{y * s:.1f}" for x, y in v)
    return [
        "-fill", color, "-draw", f"roundrectangle {8 * s:.1f},{8 * s:.1f} {248 * s:.1f},{248 * s:.1f} {56 * s:.1f},{56 * s:.1f}",
        "-fill", inner, "-draw", f"polygon {points}",
    ]


def logo(path):
    magick(*canvas(600, 200), *[a for a in mark(160, BLUE)],
           "-fill", BLUE_DARK, "-font", FONT, "-pointsize", "104", "-draw", "text 190,138 'Veltra'",
           *PNG_OPTIONS, path)


def citizen(path):
    # An identity card: photo, name lines and a chip.
    magick(*canvas(256, 256),
           "-fill", BLUE_LIGHT, "-draw", "roundrectangle 12,52 244,204 20,20",
           "-stroke", BLUE, "-strokewidth", "6", "-fill", "none", "-draw", "roundrectangle 12,52 244,204 20,20",
           "-stroke", "none", "-fill", BLUE, "-draw", "circle 74,108 74,84",
           "-draw", "ellipse 74,178 44,34 180,360",
           "-fill", BLUE_DARK, "-draw", "roundrectangle 136,88 224,102 7,7",
           "-fill", GREY, "-draw", "roundrectangle 136,118 210,130 6,6",
           "-draw", "roundrectangle 136,142 196,154 6,6",
           "-fill", AMBER, "-draw", "roundrectangle 176,164 224,190 6,6",
           *PNG_OPTIONS, path)


def professional(path):
    # A person in front of a cloud: the professional certificate kept in the cloud.
    magick(*canvas(256, 256),
           "-fill", BLUE_LIGHT, "-stroke", BLUE, "-strokewidth", "6",
           "-draw", "circle 92,132 92,86", "-draw", "circle 150,112 150,52", "-draw", "circle 196,146 196,108",
           "-draw", "roundrectangle 46,130 236,186 28,28",
           "-stroke", "none", "-draw", "rectangle 60,126 222,180",
           "-draw", "circle 92,132 92,89", "-draw", "circle 150,112 150,55", "-draw", "circle 196,146 196,111",
           "-fill", BLUE_DARK, "-draw", "circle 128,150 128,130",
           "-draw", "ellipse 128,222 50,44 180,360",
           "-fill", WHITE, "-draw", "polygon 128,186 120,198 128,222 136,198",
           *PNG_OPTIONS, path)


def tray(path, color, sign):
    with tempfile.TemporaryDirectory() as work:
        big = os.path.join(work, "icon.png")
        extra = []
        if sign == "check":
            extra = ["-fill", WHITE, "-stroke", GREEN, "-strokewidth", "10", "-draw", "circle 196,196 196,150",
                     "-stroke", GREEN, "-strokewidth", "14", "-fill", "none",
                     "-draw", "polyline 174,198 190,214 220,180"]
        elif sign == "cross":
            extra = ["-fill", WHITE, "-stroke", GREY, "-strokewidth", "10", "-draw", "circle 196,196 196,150",
                     "-stroke", GREY, "-strokewidth", "14", "-draw", "line 180,180 212,212", "-draw", "line 212,180 180,212"]
        elif sign == "dots":
            extra = ["-fill", WHITE, "-stroke", AMBER, "-strokewidth", "10", "-draw", "circle 196,196 196,150",
                     "-stroke", "none", "-fill", AMBER, "-draw", "circle 176,196 176,186",
                     "-draw", "circle 196,196 196,186", "-draw", "circle 216,196 216,186"]
        magick(*canvas(256, 256), *mark(256, color), *extra, *PNG_OPTIONS, big)
        magick(big, "-define", "icon:auto-resize=48,32,24,16", path)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_pictures.py OUTPUT_FOLDER")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    logo(os.path.join(out, "veltra_logo.png"))
    citizen(os.path.join(out, "drovi.png"))
    professional(os.path.join(out, "profesional_en_la_nube.png"))
    tray(os.path.join(out, "tray_icon.ico"), BLUE, None)
    tray(os.path.join(out, "tray_icon_checking.ico"), BLUE, "dots")
    tray(os.path.join(out, "tray_icon_connected.ico"), BLUE, "check")
    tray(os.path.join(out, "tray_icon_disconnected.ico"), GREY, "cross")


if __name__ == "__main__":
    main()
