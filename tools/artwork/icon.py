#!/usr/bin/python3
"""Writes the application icon (the Standalone's desktop entry) from the editor's
released Start / Stop button: the button's disc, cropped square about its centre
and scaled down, its transparent surround kept.

    /usr/bin/python3 tools/artwork/icon.py            # writes resources/icons/
    /usr/bin/python3 tools/artwork/icon.py --out DIR

The icons are committed, like the editor artwork, so a build never runs this.
"""

import argparse
import os

from PIL import Image

from generate import BUTTON_CENTRE, REPO, RELEASED

SIZES = (48, 128, 256)     # the hicolor theme's sizes the package installs
MARGIN = 4.0               # pixels of the source kept outside the disc's widest extent


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(REPO, "resources", "icons"))
    args = parser.parse_args()

    button = Image.open(os.path.join(REPO, "resources", RELEASED)).convert("RGBA")
    alpha = button.getchannel("A")
    x0, y0, x1, y1 = alpha.getbbox()
    cx, cy = BUTTON_CENTRE
    half = max(cx - x0, x1 - cx, cy - y0, y1 - cy) + MARGIN
    disc = button.crop((round(cx - half), round(cy - half), round(cx + half), round(cy + half)))

    os.makedirs(args.out, exist_ok=True)
    for size in SIZES:
        path = os.path.join(args.out, f"spinbrake-{size}.png")
        # No metadata chunks: the same image always gives the same bytes.
        disc.resize((size, size), Image.LANCZOS).save(path, optimize=True)
        print(path)


if __name__ == "__main__":
    main()
