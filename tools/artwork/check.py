#!/usr/bin/python3
"""Checks the editor artwork in resources/ against what the editor code relies on.

    /usr/bin/python3 tools/artwork/check.py [--res DIR]

The editor draws these files with fixed geometry (knob pivot and turning disc,
button alignment, control rectangles on the plate), so a redrawn image that
looks fine on its own can still break the editor.  This script catches that.
Exits non-zero, naming every broken promise, if anything is off.
"""

import argparse
import hashlib
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

# The file names come from the generator, which owns them.
sys.path.insert(0, HERE)
from generate import (BASE_PLATE, STOP_KNOB, START_KNOB, RELEASED,  # noqa: E402
                      PRESSED_A, PRESSED_B, MAKER_BADGE, DESIGNER_BADGE)

# name: (width, height, PNG colour type)
FILES = {
    BASE_PLATE: (1070, 1470, 2),
    STOP_KNOB: (1254, 1254, 6),
    START_KNOB: (1254, 1254, 6),
    RELEASED: (1254, 1254, 6),
    PRESSED_A: (1254, 1254, 6),
    PRESSED_B: (1254, 1254, 6),
    MAKER_BADGE: (2172, 724, 6),
    DESIGNER_BADGE: (1774, 887, 6),
}
KNOB_PIVOT = (627.5, 596.0)
KNOB_TURN_RADIUS = 405.0
BUTTON_CENTRE = (623.3, 610.7)
BUTTON_BAND = (400.0, 490.0)
BUTTON_RECT = (224, 675, 622, 622)
BADGE_RECTS = [(55, 1287, 405, 120), (748, 1290, 270, 118)]
STAMP_BOX = (69, 553, 561, 728)          # x0, y0, x1, y1 of the printed logo
# Colour handling chunks the editor must never see: it draws pixels as stored.
FORBIDDEN_CHUNKS = {b"gAMA", b"sRGB", b"iCCP", b"cHRM"}

failures = []
passes = []


def expect(ok, what):
    (passes if ok else failures).append(what)
    if not ok:
        print("FAIL: " + what)


def png_chunks(data):
    """Walks the chunk list, verifying signature, lengths and CRCs."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG signature")
    pos, chunks = 8, []
    while pos < len(data):
        length, ctype = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(ctype + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in chunk %r" % ctype)
        chunks.append((ctype, body))
        pos += 12 + length
        if ctype == b"IEND":
            break
    if pos != len(data):
        raise ValueError("bytes after IEND")
    return chunks


def check_format(res):
    for name, (w, h, ctype) in FILES.items():
        path = os.path.join(res, name)
        if not os.path.exists(path):
            expect(False, "%s exists" % name)
            continue
        data = open(path, "rb").read()
        try:
            chunks = png_chunks(data)
        except ValueError as e:
            expect(False, "%s is a well-formed PNG (%s)" % (name, e))
            continue
        types = [c[0] for c in chunks]
        ihdr = chunks[0][1] if types and types[0] == b"IHDR" else None
        expect(ihdr is not None, "%s starts with IHDR" % name)
        if ihdr is None:
            continue
        iw, ih, depth, ct, comp, filt, interlace = struct.unpack(">IIBBBBB", ihdr)
        expect((iw, ih) == (w, h), "%s is %dx%d (got %dx%d)" % (name, w, h, iw, ih))
        expect(ct == ctype, "%s has colour type %d (got %d)" % (name, ctype, ct))
        expect(depth == 8, "%s has 8 bits per channel (got %d)" % (name, depth))
        expect(interlace == 0, "%s is not interlaced" % name)
        bad = sorted(t.decode() for t in set(types) & FORBIDDEN_CHUNKS)
        expect(not bad, "%s has no gamma/colour-profile chunks (found %s)" % (name, bad))
        expect(data[-12:] == b"\x00\x00\x00\x00IEND\xaeB`\x82", "%s ends with IEND" % name)


def rgba(res, name):
    im = Image.open(os.path.join(res, name))
    im.load()
    return np.asarray(im.convert("RGBA" if im.mode in ("RGBA", "LA", "P") else "RGB"))


def radii(w, h, centre):
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    dx, dy = x + 0.5 - centre[0], y + 0.5 - centre[1]
    return dx, dy, np.hypot(dx, dy)


def check_knob(res):
    a = open(os.path.join(res, STOP_KNOB), "rb").read()
    b = open(os.path.join(res, START_KNOB), "rb").read()
    expect(a == b, "the two knob files are byte-identical")
    img = rgba(res, STOP_KNOB)
    alpha = img[..., 3].astype(np.float64)
    dx, dy, r = radii(img.shape[1], img.shape[0], KNOB_PIVOT)
    # The turned copy is clipped to r = 405 with an anti-aliased edge; a little
    # margin beyond that must be opaque too, or the static pointer peeks out.
    disc = r <= KNOB_TURN_RADIUS + 2.0
    expect(alpha[disc].min() >= 250,
           "knob: alpha >= 250 within radius 407 of the pivot (min %d)" % alpha[disc].min())
    expect(alpha[r >= 575].max() == 0,
           "knob: transparent beyond radius 575 (max alpha %d)" % alpha[r >= 575].max())
    body = (alpha > 0)
    cx = (alpha * (dx + KNOB_PIVOT[0])).sum() / alpha.sum()
    cy = (alpha * (dy + KNOB_PIVOT[1])).sum() / alpha.sum()
    expect(abs(cx - KNOB_PIVOT[0]) < 0.5 and abs(cy - KNOB_PIVOT[1]) < 0.5,
           "knob: body centred on the pivot (%.2f, %.2f)" % (cx, cy))
    rmax = r[body].max()
    expect(560 <= rmax <= 574, "knob: lobes reach 563..571 (outermost pixel %.1f)" % rmax)
    # Pointer: a dark slot at 12 o'clock between radius ~218 and ~377.
    luma = img[..., :3].astype(np.float64) @ [0.299, 0.587, 0.114]
    slot = (luma < 40) & (r < 395)
    ys, xs = np.nonzero(slot)
    if len(xs):
        sx = xs.mean() + 0.5
        expect(abs(sx - KNOB_PIVOT[0]) < 1.0, "knob: pointer centred on the pivot's x (%.2f)" % sx)
        rs = r[slot]
        expect(200 < rs.min() < 230 and 365 < rs.max() < 390 and (dy[slot] < 0).all(),
               "knob: pointer runs straight up from r~218 to r~377 (%.0f..%.0f)"
               % (rs.min(), rs.max()))
        width = xs.max() - xs.min() + 1
        expect(40 <= width <= 50, "knob: pointer ~45 px wide (%d)" % width)
    else:
        expect(False, "knob: has a dark pointer slot")


def check_buttons(res):
    imgs = {n: rgba(res, n) for n in (RELEASED, PRESSED_A, PRESSED_B)}
    rel = imgs[RELEASED]
    dx, dy, r = radii(rel.shape[1], rel.shape[0], BUTTON_CENTRE)
    band = (r >= BUTTON_BAND[0]) & (r <= BUTTON_BAND[1])
    for n in (PRESSED_A, PRESSED_B):
        other = imgs[n]
        expect(np.array_equal(other[..., 3], rel[..., 3]), "button: %s shares the alpha channel" % n)
        same = np.array_equal(other[~band][:, :3], rel[~band][:, :3])
        expect(same, "button: %s is RGB-identical to released outside radii 400..490" % n)
    names = list(imgs)
    for i in range(3):
        for j in range(i + 1, 3):
            diff = np.any(imgs[names[i]][band][:, :3] != imgs[names[j]][band][:, :3], axis=1).mean()
            expect(diff > 0.25, "button: %s and %s differ in the ring band (%.0f%% of pixels)"
                   % (names[i], names[j], 100 * diff))
    alpha = rel[..., 3].astype(np.float64)
    expect(alpha[r <= 570].min() >= 250, "button: opaque inside radius 570")
    expect(alpha[r >= 582].max() == 0, "button: transparent beyond radius 582")
    cx = (alpha * (dx + BUTTON_CENTRE[0])).sum() / alpha.sum()
    cy = (alpha * (dy + BUTTON_CENTRE[1])).sum() / alpha.sum()
    expect(abs(cx - BUTTON_CENTRE[0]) < 0.5 and abs(cy - BUTTON_CENTRE[1]) < 0.5,
           "button: circle centred at (623.3, 610.7) (%.2f, %.2f)" % (cx, cy))
    # Lit ring colours, right half (0..180 degrees) and left half.
    ring = (r > 430) & (r < 454) & (np.abs(dx) > 30)
    want = {RELEASED: ((15, 167, 15), (180, 28, 26)),
            PRESSED_A: ((13, 185, 12), (198, 23, 21)),
            PRESSED_B: ((167, 23, 8), (22, 185, 13))}
    for n, (right, left) in want.items():
        for side, target, sel in (("right", right, dx > 0), ("left", left, dx < 0)):
            got = np.median(imgs[n][ring & sel][:, :3], axis=0)
            ok = np.all(np.abs(got - np.array(target)) <= 25)
            expect(ok, "button: %s %s half is ~%s (median %s)" % (n, side, target,
                                                                  tuple(int(v) for v in got)))


def box_blur(a, k):
    """Mean over a (2k+1) square window, edges clamped."""
    p = np.pad(a, k + 1, mode="edge").cumsum(0).cumsum(1)
    n = 2 * k + 1
    s = p[n:, n:] - p[:-n, n:] - p[n:, :-n] + p[:-n, :-n]
    return s[:a.shape[0], :a.shape[1]] / (n * n)


def check_plate(res):
    img = rgba(res, BASE_PLATE).astype(np.float64)
    expect(img.shape[2] == 3, "plate: opaque RGB")
    luma = img[..., :3] @ [0.299, 0.587, 0.114]
    fine = luma - box_blur(luma, 3)                 # grain, scratches, edges of print
    coarse = box_blur(luma, 3) - box_blur(luma, 30)  # blobs the size of letters

    def stats(mask):
        return (np.percentile(np.abs(fine[mask]), 99.9), np.abs(fine[mask]).std(),
                np.percentile(np.abs(coarse[mask]), 99.9))

    h, w = luma.shape
    ref = np.zeros((h, w), bool)
    ref[700:1260, 870:1030] = True
    ref[760:1270, 45:205] = True
    rf = stats(ref)

    def rect_mask(x, y, rw, rh):
        m = np.zeros((h, w), bool)
        m[y:y + rh, x:x + rw] = True
        return m

    button = rect_mask(*BUTTON_RECT)
    # The tilted logo's box just overlaps the rectangle's top-left corner, well
    # outside the round button itself: leave that corner out.
    x0, y0, x1, y1 = STAMP_BOX
    button[y0:y1 + 2, x0:x1 + 2] = False
    regions = [("transport button", button)] + [
        ("badge %d" % i, rect_mask(*rc)) for i, rc in enumerate(BADGE_RECTS)]
    for label, m in regions:
        st = stats(m)
        ok = st[0] <= rf[0] * 1.5 + 2 and st[1] <= rf[1] * 1.5 + 0.5 and st[2] <= rf[2] * 1.5 + 3
        expect(ok, "plate: %s rectangle is plain plate (fine %.1f/%.2f, coarse %.1f; "
               "reference %.1f/%.2f, %.1f)" % (label, st[0], st[1], st[2], rf[0], rf[1], rf[2]))

    def row_colour(y):
        band = img[y - 3:y + 4, 40:1030, :3].reshape(-1, 3)
        return np.median(band, axis=0)
    for y, target in ((300, (151, 148, 144)), (1300, (67, 66, 63))):
        got = row_colour(y)
        expect(np.all(np.abs(got - target) <= 12),
               "plate: colour at y=%d is ~%s (%s)" % (y, target, tuple(int(v) for v in got)))
    expect(luma[:5, :].max() < 30 and luma[-20:, :].max() < 30 and luma[:, :5].max() < 30
           and luma[:, -5:].max() < 30, "plate: black margin round the frame")
    # Printed labels: dark ink inside their boxes.
    for text, (lx0, lx1) in (("STOP SPEED", (197, 458)), ("START SPEED", (619, 904))):
        box = luma[119:161, lx0:lx1]
        expect((box < 60).mean() > 0.15, "plate: %s label is printed" % text)
        outside = np.concatenate([luma[100:112, lx0:lx1].ravel(), luma[168:180, lx0:lx1].ravel(),
                                  luma[119:161, lx0 - 14:lx0 - 4].ravel(),
                                  luma[119:161, lx1 + 4:lx1 + 14].ravel()])
        expect((outside < 60).mean() < 0.002, "plate: %s label stays inside its box" % text)


def check_badges(res):
    for name, sign in ((MAKER_BADGE, (71, 110, 2100, 592)), (DESIGNER_BADGE, (54, 130, 1720, 725))):
        img = rgba(res, name)
        a = img[..., 3]
        corners = [a[:40, :40], a[:40, -40:], a[-40:, :40], a[-40:, -40:]]
        expect(all(c.max() == 0 for c in corners), "%s: transparent corners" % name)
        ys, xs = np.nonzero(a >= 128)
        box = (xs.min(), ys.min(), xs.max() + 1, ys.max() + 1)
        # The soft shadow may spill a little below the sign.
        ok = all(abs(box[i] - sign[i]) <= 6 for i in range(3)) and abs(box[3] - sign[3]) <= 16
        expect(ok, "%s: sign spans %s (got %s)" % (name, sign, box))
        inner = a[sign[1] + 40:sign[3] - 40, sign[0] + 40:sign[2] - 40]
        expect(inner.min() == 255, "%s: sign is opaque" % name)
        rim = np.ones(a.shape, bool)
        rim[max(sign[1] - 60, 0):sign[3] + 70, max(sign[0] - 60, 0):sign[2] + 60] = False
        expect(a[rim].max() == 0, "%s: surround is fully transparent" % name)


def main():
    ap = argparse.ArgumentParser(description="Check the editor artwork.")
    ap.add_argument("--res", default=os.path.join(REPO, "resources"))
    args = ap.parse_args()
    check_format(args.res)
    if not failures:
        check_knob(args.res)
        check_buttons(args.res)
        check_plate(args.res)
        check_badges(args.res)
    for name in FILES:
        path = os.path.join(args.res, name)
        if os.path.exists(path):
            data = open(path, "rb").read()
            print("%-40s %9d bytes  sha256 %s" % (name, len(data), hashlib.sha256(data).hexdigest()[:16]))
    print("artwork: %d passed, %d failed" % (len(passes), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
