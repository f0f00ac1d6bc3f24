#!/usr/bin/python3
"""Contact sheet and editor mock-up of the SPINbrake artwork.

    /usr/bin/python3 tools/artwork/preview.py                 # docs/artwork-preview.png
    /usr/bin/python3 tools/artwork/preview.py --editor FILE   # also a 642 x 882 mock-up

The mock-up places the images the way the editor does: plate stretched over
the window, knobs drawn twice about their pivot (the second copy turned and
clipped to the cap disc), the button fitted into its square and the badges
fitted into their rectangles with their proportions kept.
"""

import argparse
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw

sys.dont_write_bytecode = True          # keep tools/artwork free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate as g  # noqa: E402

ORDER = [g.BASE_PLATE, g.STOP_KNOB, g.START_KNOB, g.RELEASED,
         g.PRESSED_A, g.PRESSED_B, g.MAKER_BADGE, g.DESIGNER_BADGE]


def load(res):
    return {n: Image.open(os.path.join(res, n)).convert("RGBA") for n in ORDER}


def _round_even(v):
    return int(round(v))          # Python rounds halves to even, like the editor


def _bounds(rect, sx, sy):
    x, y, w, h = rect
    return (_round_even(x * sx), _round_even(y * sy), _round_even(w * sx), _round_even(h * sy))


def draw_knob(canvas, knob, bounds, proportion):
    x, y, w, h = bounds
    s = min(w / knob.width, h / knob.height)
    size = max(1, int(round(knob.width * s)))
    s = size / knob.width
    small = knob.resize((size, size), Image.LANCZOS)
    px, py = g.KNOB_PIVOT[0] * s, g.KNOB_PIVOT[1] * s
    cx, cy = x + w * 0.5, y + h * 0.5
    angle = proportion * 1.5 * math.pi - 0.75 * math.pi      # clockwise on screen

    layer = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
    # Static copy: pivot on the centre of the bounds.
    ox, oy = cx - px, cy - py
    layer.alpha_composite(_shift(small, ox, oy, canvas.size))
    # Turned copy, clipped to the cap disc.
    c, sn = math.cos(angle), math.sin(angle)
    # Inverse map from canvas to the small image (rotation about the pivot).
    a, b = c, sn
    d, e = -sn, c
    coeffs = (a, b, px - a * cx - b * cy, d, e, py - d * cx - e * cy)
    turned = small.transform(canvas.size, Image.AFFINE, coeffs, resample=Image.BICUBIC)
    yy, xx = np.mgrid[0:canvas.size[1], 0:canvas.size[0]]
    r = np.hypot(xx + 0.5 - cx, yy + 0.5 - cy)
    clip = np.clip(g.KNOB_TURN_RADIUS * s - r + 0.5, 0, 1)
    arr = np.asarray(turned).astype(np.float32)
    arr[..., 3] *= clip
    turned = Image.fromarray(np.clip(arr + 0.5, 0, 255).astype(np.uint8), "RGBA")
    layer.alpha_composite(turned)
    canvas.alpha_composite(layer)


def _shift(img, ox, oy, size):
    coeffs = (1, 0, -ox, 0, 1, -oy)
    return img.transform(size, Image.AFFINE, coeffs, resample=Image.BICUBIC)


def draw_fitted(canvas, img, bounds):
    x, y, w, h = bounds
    s = min(w / img.width, h / img.height)
    nw, nh = max(1, round(img.width * s)), max(1, round(img.height * s))
    small = img.resize((nw, nh), Image.LANCZOS)
    canvas.alpha_composite(_shift(small, x + (w - nw) / 2, y + (h - nh) / 2, canvas.size))


def editor_mock(imgs, width=642, height=882, stop=0.5, start=0.5, button=g.RELEASED):
    sx, sy = width / 1070.0, height / 1470.0
    canvas = imgs[g.BASE_PLATE].resize((width, height), Image.LANCZOS).convert("RGBA")
    draw_knob(canvas, imgs[g.STOP_KNOB], _bounds(g.KNOB_RECTS[0], sx, sy), stop)
    draw_knob(canvas, imgs[g.START_KNOB], _bounds(g.KNOB_RECTS[1], sx, sy), start)
    draw_fitted(canvas, imgs[button], _bounds(g.BUTTON_RECT, sx, sy))
    draw_fitted(canvas, imgs[g.MAKER_BADGE], _bounds(g.BADGE_RECTS[0], sx, sy))
    draw_fitted(canvas, imgs[g.DESIGNER_BADGE], _bounds(g.BADGE_RECTS[1], sx, sy))
    return canvas.convert("RGB")


def contact_sheet(imgs):
    bg = (34, 35, 37)
    cell, label_h, gap = 300, 26, 16
    mock_h = 2 * (cell + label_h) + gap
    mock_w = int(round(mock_h * 642 / 882))
    W = gap + 4 * (cell + gap) + mock_w + gap
    H = gap + mock_h + label_h + gap
    sheet = Image.new("RGB", (W, H), bg)
    d = ImageDraw.Draw(sheet)
    label_font = g.font("sans", 12)
    plate = imgs[g.BASE_PLATE]
    for i, name in enumerate(ORDER):
        col, row = i % 4, i // 4
        x0 = gap + col * (cell + gap)
        y0 = gap + row * (cell + label_h + gap // 2)
        img = imgs[name]
        s = min(cell / img.width, cell / img.height)
        nw, nh = round(img.width * s), round(img.height * s)
        small = img.resize((nw, nh), Image.LANCZOS)
        if name != g.BASE_PLATE:
            # Over a plain patch of plate (from under the button) so alpha edges show.
            patch = plate.crop((250, 735, 250 + 560, 735 + 560)).resize((cell, cell), Image.LANCZOS)
            tile = patch.convert("RGBA")
            tile.alpha_composite(small, ((cell - nw) // 2, (cell - nh) // 2))
            sheet.paste(tile.convert("RGB"), (x0, y0))
        else:
            sheet.paste(small.convert("RGB"), (x0 + (cell - nw) // 2, y0))
        d.text((x0 + cell / 2, y0 + cell + 5), name, font=label_font, fill=(210, 210, 205),
               anchor="mt")
    mx = gap + 4 * (cell + gap)
    mock = editor_mock(imgs, stop=0.2, start=0.8, button=g.PRESSED_A)
    sheet.paste(mock.resize((mock_w, mock_h), Image.LANCZOS), (mx, gap))
    d.text((mx + mock_w / 2, gap + mock_h + 5), "editor mock-up (knobs at 20 % and 80 %, pressed-a)",
           font=label_font, fill=(210, 210, 205), anchor="mt")
    return sheet


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--res", default=os.path.join(g.REPO, "resources"))
    ap.add_argument("--out", default=os.path.join(g.REPO, "docs", "artwork-preview.png"))
    ap.add_argument("--editor", default=None, help="also write a 642 x 882 editor mock-up here")
    ap.add_argument("--stop", type=float, default=0.5, help="stop knob proportion for --editor")
    ap.add_argument("--start", type=float, default=0.5, help="start knob proportion for --editor")
    ap.add_argument("--button", default="released", choices=["released", "pressed-a", "pressed-b"])
    args = ap.parse_args()
    imgs = load(args.res)
    if args.editor:
        button = {"released": g.RELEASED, "pressed-a": g.PRESSED_A, "pressed-b": g.PRESSED_B}
        editor_mock(imgs, stop=args.stop, start=args.start,
                    button=button[args.button]).save(args.editor)
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    contact_sheet(imgs).save(args.out, optimize=True)
    print("%s %d bytes" % (args.out, os.path.getsize(args.out)))


if __name__ == "__main__":
    main()
