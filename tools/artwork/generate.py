#!/usr/bin/python3
"""Draws the eight PNG images that the SPINbrake editor is built from.

Everything is procedural: numpy builds metal, rubber, paint and ink from
distance fields, height maps and seeded noise, and Pillow only rasterises
the lettering.  Every random source is a numpy Generator with a fixed seed,
so two runs write byte-identical files.

    /usr/bin/python3 tools/artwork/generate.py            # writes resources/
    /usr/bin/python3 tools/artwork/generate.py --out DIR  # somewhere else

Coordinates: pixel (i, j) covers the square [i, i+1) x [j, j+1), so its
centre sits at (i + 0.5, j + 0.5).  Every centre and radius below is given
in these continuous coordinates, which are the ones the editor's affine
transforms use.  The knob pivot (627.5, 596.0) is therefore exactly the
point the knob widget turns the picture about.

Lighting comes from the top-left throughout, as on the base plate.
"""

import argparse
import os
import shutil
import sys
import time

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

FONTS = {
    "condensed": ("/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf",
                  "fonts-roboto-unhinted"),
    "sans": ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "fonts-dejavu-core"),
}

# File names are part of the plug-in's resource table: never rename them.
BASE_PLATE = "spinbrake-base-plate-clean-v2.png"
STOP_KNOB = "spinbrake-stop-speed-knob-v1.png"
START_KNOB = "spinbrake-start-speed-knob-v1.png"
RELEASED = "spinbrake-start-stop-released-v1.png"
PRESSED_A = "spinbrake-start-stop-pressed-a-v1.png"
PRESSED_B = "spinbrake-start-stop-pressed-b-v1.png"
MAKER_BADGE = "spinbrake-loomhaus-badge-v1.png"
DESIGNER_BADGE = "spinbrake-vantor-badge-v1.png"

# Geometry the editor code depends on.
KNOB_SIZE = 1254
KNOB_PIVOT = (627.5, 596.0)      # the knob widget's turning point
KNOB_TURN_RADIUS = 405.0         # the widget clips its turned copy to this disc
BUTTON_SIZE = 1254
BUTTON_CENTRE = (623.3, 610.7)
BUTTON_BAND = (400.0, 490.0)     # the only radii where the three button states differ
PLATE_SIZE = (1070, 1470)
# Rectangles on the plate (x, y, w, h) that the editor fills with controls.
KNOB_RECTS = [(170, 195, 310, 310), (594, 195, 310, 310)]
BUTTON_RECT = (224, 675, 622, 622)
BADGE_RECTS = [(55, 1287, 405, 120), (748, 1290, 270, 118)]

f32 = np.float32


def _normalise(v):
    v = np.asarray(v, dtype=np.float64)
    return v / np.linalg.norm(v)


LIGHT = _normalise([-1.0, -1.0, 1.15])   # towards the light: up and to the left, fairly low
HALF = _normalise(LIGHT + np.array([0.0, 0.0, 1.0]))
LIGHT_XY = _normalise([-1.0, -1.0])
LIGHT_ANGLE = np.arctan2(LIGHT_XY[0], -LIGHT_XY[1])   # clockwise from 12 o'clock


# --------------------------------------------------------------------------
# Small numeric toolkit

def font(key, size):
    path, package = FONTS[key]
    if not os.path.exists(path):
        sys.exit("generate.py: missing font %s\n"
                 "install the Debian package %s (apt-get install %s)" % (path, package, package))
    return ImageFont.truetype(path, int(size))


def check_fonts():
    for key in FONTS:
        font(key, 10)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def cover(sd):
    """Anti-aliased coverage of a shape from its signed distance (negative inside)."""
    return np.clip(0.5 - sd, 0.0, 1.0).astype(f32)


def grid(w, h, cx=0.0, cy=0.0):
    x = np.arange(w, dtype=f32) + f32(0.5 - cx)
    y = np.arange(h, dtype=f32) + f32(0.5 - cy)
    return np.meshgrid(x, y)


def polar(w, h, centre):
    X, Y = grid(w, h, *centre)
    R = np.hypot(X, Y)
    TH = np.arctan2(X, -Y)           # clockwise from 12 o'clock
    return X, Y, R, TH


def fft_blur(a, sx, sy=None):
    """Gaussian blur through the FFT (wraps at the borders, which suits textures)."""
    sy = sx if sy is None else sy
    h, w = a.shape
    fy = np.fft.fftfreq(h)[:, None]
    fx = np.fft.rfftfreq(w)[None, :]
    g = np.exp(-2.0 * np.pi ** 2 * ((fx * sx) ** 2 + (fy * sy) ** 2))
    return np.fft.irfft2(np.fft.rfft2(a) * g, s=a.shape).astype(f32)


def noise(rng, shape, sx=0.0, sy=None):
    n = rng.standard_normal(shape).astype(f32)
    if sx > 0 or (sy or 0) > 0:
        n = fft_blur(n, sx, sy)
    return (n / (n.std() + 1e-12)).astype(f32)


def noise1d(rng, n, sigma):
    v = rng.standard_normal(n + 64)
    k = np.exp(-0.5 * (np.arange(-4 * sigma, 4 * sigma + 1) / sigma) ** 2)
    v = np.convolve(v, k / k.sum(), mode="same")[32:32 + n]
    return (v / v.std()).astype(f32)


def spun_texture(rng, rmax, n_theta=4096, streak=40.0, dr=0.5):
    """Polar noise for concentric brushing: long streaks along the circumference.

    Sampled at a fixed number of angles, so a streak is short near the centre
    and long at the rim, as on a part turned on a lathe.
    """
    n_r = int(rmax / dr) + 4
    t = rng.standard_normal((n_r, n_theta)).astype(f32)
    t = fft_blur(t, streak, 0.7)
    return (t / t.std()).astype(f32), dr


def polar_lookup(tex_dr, R, TH):
    tex, dr = tex_dr
    n_r, n_t = tex.shape
    u = (TH * (1.0 / (2.0 * np.pi)) % 1.0) * n_t
    v = np.clip(R / dr, 0.0, n_r - 1.001)
    i0 = np.floor(u).astype(np.int32)
    fu = (u - i0).astype(f32)
    i0 %= n_t
    i1 = (i0 + 1) % n_t
    j0 = np.floor(v).astype(np.int32)
    fv = (v - j0).astype(f32)
    j1 = j0 + 1
    top = tex[j0, i0] * (1 - fu) + tex[j0, i1] * fu
    bot = tex[j1, i0] * (1 - fu) + tex[j1, i1] * fu
    return (top * (1 - fv) + bot * fv).astype(f32)


def radial(profile_fn, R, rmax, step=0.05):
    """Evaluates a radial height profile and its slope at every pixel."""
    r = np.arange(0.0, rmax + 2.0, step)
    h = profile_fn(r)
    dh = np.gradient(h, step)
    return np.interp(R, r, h).astype(f32), np.interp(R, r, dh).astype(f32)


def slope_radial(dh, X, Y, R):
    inv = 1.0 / np.maximum(R, 1e-3)
    return dh * X * inv, dh * Y * inv


def normals(gx, gy):
    inv = 1.0 / np.sqrt(1.0 + gx * gx + gy * gy)
    return (-gx * inv).astype(f32), (-gy * inv).astype(f32), inv.astype(f32)


def lambert(n):
    """Diffuse light relative to a flat face (1.0 when flat)."""
    d = n[0] * LIGHT[0] + n[1] * LIGHT[1] + n[2] * LIGHT[2]
    return (np.clip(d, 0.0, None) / LIGHT[2]).astype(f32)


def specular(n, power):
    d = n[0] * HALF[0] + n[1] * HALF[1] + n[2] * HALF[2]
    return (np.clip(d, 0.0, 1.0) ** power).astype(f32)


def studio(n):
    """Reflection of a studio with a big soft light at the top-left, for polished metal."""
    nx, ny, nz = n
    rx, ry, rz = 2 * nz * nx, 2 * nz * ny, 2 * nz * nz - 1
    toward = rx * LIGHT_XY[0] + ry * LIGHT_XY[1]
    hot = np.clip(rx * LIGHT[0] + ry * LIGHT[1] + rz * LIGHT[2], 0, 1) ** 18
    side = np.clip(rx * 0.9 - ry * 0.2, 0, 1) ** 3          # a weaker bounce from the right
    return (0.42 + 0.42 * toward + 0.55 * hot + 0.12 * side).astype(f32)


def rounded_rect_sd(X, Y, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) * 0.5, (y0 + y1) * 0.5
    qx = np.abs(X - cx) - ((x1 - x0) * 0.5 - r)
    qy = np.abs(Y - cy) - ((y1 - y0) * 0.5 - r)
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return (outside + inside - r).astype(f32)


def smin(a, b, k):
    h = np.clip(0.5 + 0.5 * (b - a) / k, 0.0, 1.0)
    return b * (1 - h) + a * h - k * h * (1 - h)


def round_edge(t):
    """Quarter-round profile: 0 at the edge, 1 once t reaches 1."""
    t = np.clip(t, 0.0, 1.0)
    return np.sqrt(1.0 - (1.0 - t) ** 2)


def lerp(a, b, t):
    return a + (b - a) * t[..., None] if a.ndim == 3 else a + (b - a) * t


def rgb(v, tint):
    return (v[..., None] * np.asarray(tint, dtype=f32)[None, None, :]).astype(f32)


def flat(like, v):
    return np.full(like.shape + (3,), v, dtype=f32)


def to_u8(a):
    return np.clip(np.rint(a * 255.0), 0, 255).astype(np.uint8)


def rgba_u8(col, alpha):
    """Straight-alpha RGBA; colour is zeroed where nothing shows, which also packs better."""
    a = to_u8(alpha)
    c = to_u8(col)
    c[a == 0] = 0
    return np.dstack([c, a])


def save_png(arr, path):
    mode = "RGBA" if arr.shape[2] == 4 else "RGB"
    # No gamma, sRGB or ICC chunks: the editor draws the pixels as they are.
    Image.fromarray(arr, mode).save(path, format="PNG", optimize=True)


# --------------------------------------------------------------------------
# Lettering

def _draw_tracked(text, fnt, tracking, stroke=0):
    """Renders text with extra letter spacing into an 8-bit mask (supersampled size)."""
    size = fnt.size
    xs = [fnt.getlength(text[:i]) + i * tracking for i in range(len(text))]
    width = int(xs[-1] + fnt.getlength(text[-1]) + 2 * size + 2 * stroke)
    height = int(size * 2.2 + 2 * stroke)
    img = Image.new("L", (width, height), 0)
    d = ImageDraw.Draw(img)
    base = int(size * 1.5)
    for ch, x in zip(text, xs):
        d.text((size + x, base), ch, font=fnt, fill=255, anchor="ls",
               stroke_width=stroke, stroke_fill=255)
    return img, base


def text_block(text, fontkey, box_w, box_h, tracking_em=0.0, ss=4, stroke_em=0.0):
    """Lettering whose ink exactly fills a box_w x box_h box.

    Returns (mask, pad): a float mask of (box_h + 2 pad) x (box_w + 2 pad) with
    the ink box starting at (pad, pad).  A little horizontal squeeze or stretch
    is absorbed by the final resample.
    """
    probe = font(fontkey, 400)
    _, t, _, b = probe.getbbox(text)
    size = 400.0 * box_h * ss / (b - t)
    fnt = font(fontkey, round(size))
    img, _ = _draw_tracked(text, fnt, tracking_em * size, int(round(stroke_em * size)))
    x0, y0, x1, y1 = img.getbbox()
    pad = 3
    sx = (x1 - x0) / box_w
    sy = (y1 - y0) / box_h
    out = img.resize((box_w + 2 * pad, box_h + 2 * pad), Image.BOX,
                     box=(x0 - pad * sx, y0 - pad * sy, x1 + pad * sx, y1 + pad * sy))
    return np.asarray(out, dtype=f32) / 255.0, pad


def paste_mask(canvas, mask, x, y):
    """Max-combines a mask into canvas with its top-left at integer (x, y)."""
    h, w = mask.shape
    region = canvas[y:y + h, x:x + w]
    np.maximum(region, mask[:region.shape[0], :region.shape[1]], out=region)


# --------------------------------------------------------------------------
# Base plate

def engraved_ring_polyline(cx, cy):
    """Open ring around a knob: r 155 over the top and sides, opening out to 165
    towards its ends at +-153 degrees, each end bending into a short tick that
    points down and outwards."""
    pts_right = []
    for a in np.linspace(0.0, 153.0, 400):
        r = 155.0 + (10.0 * ((a - 90.0) / 63.0) ** 2 if a > 90.0 else 0.0)
        t = np.radians(a)
        pts_right.append((r * np.sin(t), -r * np.cos(t)))
    end = np.array(pts_right[-1])
    tip = np.array([88.0, 170.0])
    # Straight on into the tick; the rounded line joints soften the bend.
    for s in np.linspace(0.0, 1.0, 30)[1:]:
        pts_right.append(tuple(end + (tip - end) * s))
    left = [(-x, y) for x, y in reversed(pts_right)]
    pts = left + pts_right[1:]
    return [(cx + x, cy + y) for x, y in pts]


def polyline_mask(points, width, w, h, ss=4, offset=(0.0, 0.0)):
    img = Image.new("L", (w * ss, h * ss), 0)
    d = ImageDraw.Draw(img)
    pts = [((x + offset[0]) * ss, (y + offset[1]) * ss) for x, y in points]
    d.line(pts, fill=255, width=int(round(width * ss)), joint="curve")
    r = width * ss / 2.0
    for p in (pts[0], pts[-1]):
        d.ellipse([p[0] - r, p[1] - r, p[0] + r, p[1] + r], fill=255)
    return np.asarray(img.reduce(ss), dtype=f32) / 255.0


def stamp_logo(rng):
    """The rubber-stamp SPINbrake mark, drawn upright at 2x; returns an ink mask."""
    ss = 2
    W, H = 482, 118                      # the stamp's own size before tilting
    w, h = W * ss, H * ss
    X, Y = grid(w, h)
    sd = rounded_rect_sd(X, Y, 3 * ss, 3 * ss, w - 3 * ss, h - 3 * ss, 15 * ss)
    outline = cover(np.abs(sd + 4.0 * ss) - 3.6 * ss)      # border about 7 px thick

    # Heavy "SPIN" and lighter, smaller "brake" share a baseline.
    big_h, small_h = 78, 54
    spin, p1 = text_block("SPIN", "condensed", 176 * ss, big_h * ss, tracking_em=0.02,
                          ss=2, stroke_em=0.035)
    brake, p2 = text_block("brake", "condensed", 196 * ss, small_h * ss, tracking_em=0.015, ss=2)
    text = np.zeros((h, w), f32)
    gap = 12 * ss
    total = spin.shape[1] - 2 * p1 + gap + brake.shape[1] - 2 * p2
    x = (w - total) // 2
    baseline = (h + big_h * ss) // 2 + 1
    paste_mask(text, spin, x - p1, baseline - big_h * ss - p1)
    x2 = x + spin.shape[1] - 2 * p1 + gap
    # "brake" ascenders reach the cap line of its own size; its baseline matches.
    paste_mask(text, brake, x2 - p2, baseline - small_h * ss - p2)

    ink = np.maximum(outline, text)
    # Worn rubber stamp: ragged edges, pin-holes and patches of thin ink.
    rough = noise(rng, (h, w), 1.2) * 0.55 + noise(rng, (h, w), 4.0) * 0.35
    ink = np.clip((ink - 0.5 + 0.22 * rough) * 3.0 + 0.5, 0.0, 1.0)
    holes = noise(rng, (h, w), 1.6) + 0.6 * noise(rng, (h, w), 7.0)
    ink *= 1.0 - smoothstep(1.35, 1.9, holes)
    patchy = noise(rng, (h, w), 26.0)
    density = 0.80 + 0.14 * np.tanh(patchy) - 0.25 * smoothstep(0.9, 2.2, patchy)
    ink *= np.clip(density, 0.35, 1.0)
    return ink


def make_base_plate():
    rng = np.random.default_rng(20240501)
    W, H = PLATE_SIZE
    X, Y = grid(W, H)

    # Worn steel: brushed along x, a fine grain, cloudy patches and old wear.
    tex = (0.016 * noise(rng, (H, W), 40.0, 0.6)
           + 0.010 * noise(rng, (H, W), 0.6)
           + 0.018 * noise(rng, (H, W), 70.0)
           + 0.008 * noise(rng, (H, W), 16.0))
    worn = smoothstep(0.8, 2.2, noise(rng, (H, W), 35.0))
    tex += 0.03 * worn

    # Light warm grey at the top, darkening steadily towards the bottom.
    top = np.array([151, 148, 144], f32) / 255.0
    bottom = np.array([67, 66, 63], f32) / 255.0
    t = ((Y[:, :1] - 300.0) / 1000.0)[..., None]
    base = top + (bottom - top) * t
    col = base * (1.0 + tex[..., None])

    # Fine scratches, kept out of the areas the controls sit on.
    scr = Image.new("L", (W * 2, H * 2), 0)
    dscr = Image.new("L", (W * 2, H * 2), 0)
    d1, d2 = ImageDraw.Draw(scr), ImageDraw.Draw(dscr)
    for _ in range(260):
        x, y = rng.uniform(30, W - 30), rng.uniform(30, H - 45)
        ang = rng.normal(0.0, 0.5) if rng.uniform() < 0.7 else rng.uniform(0, np.pi)
        ln = rng.uniform(12, 110)
        dx, dy = np.cos(ang) * ln / 2, np.sin(ang) * ln / 2
        bow = rng.normal(0, 3)
        pts = [((x - dx + s * 2 * dx - bow * np.sin(ang) * 4 * s * (1 - s)) * 2,
                (y - dy + s * 2 * dy + bow * np.cos(ang) * 4 * s * (1 - s)) * 2)
               for s in np.linspace(0, 1, 8)]
        (d1 if rng.uniform() < 0.75 else d2).line(pts, fill=int(rng.uniform(60, 200)), width=1)
    light = np.asarray(scr.reduce(2), f32) / 255.0
    dark = np.asarray(dscr.reduce(2), f32) / 255.0
    keep = np.ones((H, W), f32)
    for (rx, ry, rw, rh) in [BUTTON_RECT] + BADGE_RECTS:
        keep[max(ry - 6, 0):ry + rh + 6, max(rx - 6, 0):rx + rw + 6] = 0.0
    col += (0.10 * light - 0.06 * dark)[..., None] * keep[..., None] * base

    # Frame: black margin, raised rim, black groove, bright bevelled plate edge.
    sd = rounded_rect_sd(X, Y, 9.0, 9.0, W - 9.0, H - 32.0, 26.0)
    depth = -sd
    gy_sd, gx_sd = np.gradient(sd)
    prof_r = np.arange(-2.0, 40.0, 0.05)

    def frame_height(dd):
        rim = 3.0 * np.sin(np.pi * np.clip(dd / 4.5, 0, 1)) ** 0.7
        groove = -3.0 * smoothstep(3.8, 5.0, dd) * (1 - smoothstep(9.0, 10.0, dd))
        bevel = np.where(dd >= 9.5, -3.0 * (1 - smoothstep(9.5, 16.5, dd)), 0.0)
        return np.where(dd < 4.5, rim, 0.0) + groove + bevel

    hp = frame_height(prof_r)
    dh = np.interp(depth, prof_r, np.gradient(hp, 0.05)).astype(f32)
    # slope = dh/ddepth * grad(depth) = -dh * grad(sd)
    n = normals(-dh * gx_sd, -dh * gy_sd)
    lam = lambert(n)
    sp = specular(n, 30)
    steel_bright = np.clip(base * 1.08 + 0.03, 0, 1)
    rim_col = (np.array([0.42, 0.415, 0.40], f32) * (0.35 + 0.65 * lam[..., None])
               + 0.35 * sp[..., None])
    bevel_col = steel_bright * (0.50 + 0.50 * lam[..., None]) + 0.18 * sp[..., None]
    groove_col = np.array([0.025, 0.025, 0.025], f32)
    margin_col = np.array([0.012, 0.012, 0.012], f32)

    col = lerp(col, bevel_col, cover(depth - 16.5))
    col = lerp(col, np.broadcast_to(groove_col, col.shape), cover(depth - 9.5))
    col = lerp(col, rim_col, cover(depth - 4.5))
    col = lerp(col, np.broadcast_to(margin_col, col.shape), cover(depth))
    # Grime gathered along the frame.
    grime = smoothstep(48.0, 16.0, depth) * (0.07 + 0.025 * noise(rng, (H, W), 14.0))
    col *= (1.0 - np.clip(grime, 0, 1) * (depth > 16.5))[..., None]

    # Printed knob labels: dark, bold, condensed capitals.
    ink = np.zeros((H, W), f32)
    for text, (x0, x1) in (("STOP SPEED", (197, 458)), ("START SPEED", (619, 904))):
        m, pad = text_block(text, "condensed", x1 - x0, 161 - 119, tracking_em=0.01)
        paste_mask(ink, m, x0 - pad, 119 - pad)
    specks = smoothstep(2.1, 2.7, noise(rng, (H, W), 1.0) + 0.5 * noise(rng, (H, W), 5.0))
    ink *= 1.0 - 0.7 * specks
    col = lerp(col, np.broadcast_to(np.array([0.085, 0.08, 0.075], f32), col.shape), ink * 0.93)

    # Engraved open rings round the knobs: a dark cut with a lit lower edge.
    for (kx, ky) in ((325.0, 350.0), (749.0, 350.0)):
        pts = engraved_ring_polyline(kx, ky)
        lit = polyline_mask(pts, 5.0, W, H, offset=(1.3, 1.6))
        cut = polyline_mask(pts, 5.0, W, H)
        col = lerp(col, np.minimum(col * 1.35 + 0.07, 1.0), lit * (1 - cut) * 0.85)
        inner = polyline_mask(pts, 2.6, W, H, offset=(-0.4, -0.5))
        col = lerp(col, col * 0.22, cut * 0.85)
        col = lerp(col, col * 0.55, inner * 0.6)

    # Rubber-stamp logo, tilted 7 degrees anticlockwise.
    stamp = stamp_logo(rng)
    simg = Image.fromarray(to_u8(stamp), "L").rotate(7.0, resample=Image.BICUBIC, expand=True)
    x0, y0, x1, y1 = simg.getbbox()
    simg = simg.crop((x0, y0, x1, y1))
    tw, th = 561 - 69, 728 - 553
    simg = simg.resize((tw, th), Image.BOX)
    sm = np.zeros((H, W), f32)
    sm[553:553 + th, 69:69 + tw] = np.asarray(simg, f32) / 255.0
    col = lerp(col, col * 0.16 + np.array([0.03, 0.028, 0.03], f32), sm * 0.92)

    return to_u8(col)


# --------------------------------------------------------------------------
# Knob

def lobed_grip_sd(X, Y):
    """Signed distance to the grip's outline: 8 broad rounded lobes at 0, 45, ... 315
    degrees reaching 568, meeting in softened notches near 549."""
    rl, rc = 375.0, 193.0          # lobe circles: their union peaks at 568, cusps at 546
    ds = []
    for k in range(8):
        a = np.radians(45.0 * k)
        ds.append(np.hypot(X - rc * np.sin(a), Y + rc * np.cos(a)) - rl)
    ds = np.stack(ds)
    # Exponential smooth union: symmetric in its arguments, so all eight notches
    # get the same rounding and the outline keeps its 8-fold symmetry.
    k = 5.0
    m = ds.min(axis=0)
    return (m - k * np.log(np.exp(-(ds - m) / k).sum(axis=0))).astype(f32)


def make_knob():
    rng = np.random.default_rng(7311)
    N = KNOB_SIZE
    X, Y, R, TH = polar(N, N, KNOB_PIVOT)

    # Cap face: spun silver, lit evenly so that it reads right at any angle;
    # only a soft bow-tie sheen hints at the light.
    spun = polar_lookup(spun_texture(rng, 440.0, streak=46.0), R, TH)
    fine = polar_lookup(spun_texture(rng, 440.0, n_theta=8192, streak=8.0, dr=0.35), R, TH)
    rr = np.arange(0, 460)
    lathe = np.interp(R, rr, noise1d(rng, len(rr), 1.2)).astype(f32)
    bands = np.interp(R, rr, noise1d(rng, len(rr), 9.0)).astype(f32)
    sheen = (0.5 + 0.5 * np.cos(2.0 * (TH - LIGHT_ANGLE))) ** 5
    cap_v = (0.685 + 0.030 * spun + 0.016 * fine + 0.014 * lathe + 0.018 * bands
             + 0.14 * sheen - 0.05 * smoothstep(330.0, 400.0, R))
    col = rgb(cap_v, (0.985, 0.99, 1.0))

    # Pointer: a recessed near-black slot with rounded ends, straight up.
    yc = np.clip(Y, -354.5, -240.5)
    d_slot = np.hypot(X, Y - yc) - 22.5
    wall = 1.0 - smoothstep(-5.0, 0.0, -d_slot)          # 1 on the walls, 0 deep inside
    h_slot = -5.0 * smoothstep(0.5, -4.5, d_slot)
    gy, gx = np.gradient(h_slot)
    ns = normals(gx, gy)
    slot_v = 0.045 + 0.035 * np.clip(lambert(ns) - 1.0, -1, 1) * wall + 0.01 * fine
    slot_v = slot_v + 0.025 * smoothstep(-22.0, 0.0, d_slot)   # floor lighter near the walls
    lip = np.clip(1.0 - np.abs(d_slot - 1.3) / 1.3, 0, 1)         # a fine cut chamfer
    col = lerp(col, col * 1.12 + 0.03, lip * 0.6)
    col = lerp(col, rgb(slot_v, (1.0, 1.0, 1.04)), cover(d_slot))

    # Seam between cap and rim: dark and the same all round, so the edge of the
    # widget's turning disc (405) falls where nothing reveals the rotation.
    seam_v = 0.10 + 0.04 * smoothstep(400.0, 404.0, R) * (1 - smoothstep(404.0, 406.5, R))
    col = lerp(col, rgb(seam_v, (1, 1, 1)), cover(400.5 - R))

    # Bevelled rim (does not turn), out to 422.
    def rim_profile(r):
        t = np.clip((r - 405.5) / 17.0, 0.0, 1.0)
        return 9.0 * np.sqrt(np.clip(1.0 - (2 * t - 1) ** 2, 0, 1)) ** 0.9
    _, dh = radial(rim_profile, R, 600.0)
    n = normals(*slope_radial(dh, X, Y, R))
    rim_v = 0.78 * (0.20 + 0.80 * studio(n)) + 0.02 * spun + 0.35 * specular(n, 40)
    col = lerp(col, rgb(rim_v, (0.985, 0.99, 1.0)), cover(405.5 - R))

    # Shadow gap.
    gap_v = 0.018 + 0.012 * smoothstep(440.0, 450.0, R)
    col = lerp(col, rgb(gap_v, (1, 1, 1)), cover(422.0 - R))

    # Black rubber grip with eight lobes and fine ribs.
    sd = lobed_grip_sd(X, Y)
    d_in = R - 449.0
    d_out = -sd
    top = np.minimum(round_edge(d_in / 12.0), round_edge(d_out / 18.0))
    ribs = 0.5 + 0.5 * np.cos(TH * 120.0)
    h = 8.0 * top - 0.7 * ribs * smoothstep(2.0, 14.0, np.minimum(d_in, d_out))
    gy, gx = np.gradient(h)
    ng = normals(gx, gy)
    grain = noise(rng, (N, N), 0.7)
    rub_v = (0.056 * (0.30 + 0.70 * lambert(ng)) + 0.14 * specular(ng, 10)
             + 0.006 * grain)
    grip_col = rgb(rub_v, (1.0, 1.0, 1.05))
    col = lerp(col, grip_col, cover(449.0 - R))

    alpha = cover(sd) * (253.0 / 255.0)
    return rgba_u8(col, alpha)


# --------------------------------------------------------------------------
# Transport button

RING_IN, RING_OUT = 424.0, 460.0


def arched_text_mask(text, N, centre, r_base, cap_h, span_deg):
    """White capitals standing on an arc over the top of the button, each letter
    upright along its own radius (no keystone distortion)."""
    ss = 4
    probe = font("sans", 400)
    _, t, _, b = probe.getbbox("H")
    size = 400.0 * cap_h * ss / (b - t)
    fnt = font("sans", round(size))
    cap = cap_h * ss
    r_mid = (r_base + cap_h * 0.5) * ss
    # Advance of each glyph along the mid-line; tracking fills the requested span.
    adv = [fnt.getlength(text[:i]) for i in range(len(text) + 1)]
    l0, _, _, _ = fnt.getbbox(text[0])
    _, _, r1, _ = fnt.getbbox(text[-1])
    ink_len = adv[-2] + r1 - l0
    track = (np.radians(span_deg) * r_mid - ink_len) / (len(text) - 1)
    cx, cy = centre[0] * ss, centre[1] * ss
    # Work in a crop around the top of the cap to keep the canvas small.
    ox, oy = int(cx - r_mid - 3 * cap), int(cy - r_mid - 3 * cap)
    cw, ch = int(2 * (r_mid + 3 * cap)), int(r_mid + 3 * cap)
    canvas = Image.new("L", (cw, ch), 0)
    tile = int(cap * 2.4)
    for i, c in enumerate(text):
        if c == " ":
            continue
        gl, _, gr, _ = fnt.getbbox(c)
        centre_s = adv[i] + i * track + (gl + gr) * 0.5 - l0
        ang = (centre_s - ink_len / 2 - track * (len(text) - 1) / 2) / r_mid
        g = Image.new("L", (tile, tile), 0)
        # Cap line centre of the glyph at the tile centre.
        ImageDraw.Draw(g).text((tile / 2 - (gl + gr) * 0.5, tile / 2 + cap / 2), c,
                               font=fnt, fill=255, anchor="ls")
        g = g.rotate(-np.degrees(ang), resample=Image.BICUBIC, center=(tile / 2, tile / 2))
        px = cx + r_mid * np.sin(ang) - ox - tile / 2
        py = cy - r_mid * np.cos(ang) - oy - tile / 2
        canvas.paste(g, (int(round(px)), int(round(py))), g)
    full = Image.new("L", (N * ss, N * ss), 0)
    full.paste(canvas, (ox, oy))
    return np.asarray(full.reduce(ss), f32) / 255.0


def button_layers():
    """Everything that all three button pictures share, plus what the lit ring needs."""
    rng = np.random.default_rng(90210)
    N = BUTTON_SIZE
    X, Y, R, TH = polar(N, N, BUTTON_CENTRE)

    # Black spun cap with a bow-tie sheen from the light.
    spun = polar_lookup(spun_texture(rng, 430.0, streak=50.0), R, TH)
    fine = polar_lookup(spun_texture(rng, 430.0, n_theta=8192, streak=8.0, dr=0.35), R, TH)
    rr = np.arange(0, 620)
    lathe = np.interp(R, rr, noise1d(rng, len(rr), 1.5)).astype(f32)
    sheen = (0.5 + 0.5 * np.cos(2.0 * (TH - LIGHT_ANGLE))) ** 6
    dome = 1.0 + 0.18 * (X * LIGHT_XY[0] + Y * LIGHT_XY[1]) / 347.0   # brighter towards the light
    cap_v = (0.058 + 0.012 * spun + 0.008 * fine + 0.006 * lathe + 0.085 * sheen) * dome
    col = rgb(cap_v, (1.0, 1.0, 1.03))

    text = arched_text_mask("START / STOP", N, BUTTON_CENTRE, 281.0, 56.0, 116.0)
    shadow = np.roll(np.roll(fft_blur(text, 2.0), 2, 0), 2, 1)
    col *= (1.0 - 0.6 * shadow)[..., None]
    col = lerp(col, rgb(0.92 + 0.03 * fine, (1, 1, 0.99)), text)

    # Dark cap edge curving away, catching a thin highlight at the top-left.
    def cap_edge(r):
        t = np.clip((r - 350.0) / 70.0, 0.0, 1.0)
        return 14.0 * (1.0 - t ** 2.2)
    _, dh = radial(cap_edge, R, 640.0)
    n = normals(*slope_radial(dh, X, Y, R))
    edge_v = 0.075 * (0.45 + 0.55 * lambert(n)) + 0.55 * specular(n, 90) + 0.008 * spun
    edge_col = rgb(edge_v, (1.0, 1.0, 1.03))
    col = lerp(col, flat(R, 0.02), cover(347.0 - R))   # fine groove
    col = lerp(col, edge_col, cover(350.0 - R))
    col = lerp(col, flat(R, 0.025), cover(421.0 - R))

    # The ring's lens, unlit: dark glass with a glint.
    def lens(r):
        t = np.clip((r - RING_IN) / (RING_OUT - RING_IN), 0.0, 1.0)
        return 5.0 * np.sqrt(np.clip(1.0 - (2 * t - 1) ** 2, 0, 1))
    _, dh = radial(lens, R, 640.0)
    nl = normals(*slope_radial(dh, X, Y, R))
    lens_prof = np.sqrt(np.clip(1.0 - ((R - 442.0) / 18.0) ** 2, 0, 1))
    glint = specular(nl, 60)
    split = cover(np.abs(X) - 6.0)                               # dark bars at 12 and 6
    ring_cov = cover(RING_IN - R) * cover(R - RING_OUT) * (1.0 - split)
    dark_lens = rgb(0.035 + 0.03 * lens_prof + 0.45 * glint, (1, 1, 1))
    col = lerp(col, dark_lens, ring_cov)

    # Gap, then the polished steel bezel, then its shaded outer edge.
    col = lerp(col, flat(R, 0.02), cover(RING_OUT + 0.5 - R))

    def bezel(r):
        t = np.clip((r - 477.0) / (580.0 - 477.0), 0.0, 1.0)
        rise = round_edge(t / 0.16)
        fall = np.cos(np.pi * 0.5 * np.clip((t - 0.16) / 0.84, 0, 1)) ** 1.2
        return 34.0 * np.minimum(rise, fall) - 10.0 * smoothstep(0.86, 1.0, t)
    _, dh = radial(bezel, R, 640.0)
    nb = normals(*slope_radial(dh, X, Y, R))
    bez_v = (0.80 * (0.16 + 0.84 * studio(nb)) + 0.45 * specular(nb, 60)
             + 0.025 * spun + 0.012 * fine)
    edge = smoothstep(560.0, 579.0, R)
    bez_v = bez_v * (1.0 - 0.55 * edge)
    col = lerp(col, rgb(bez_v, (0.98, 0.99, 1.0)), cover(478.0 - R))

    alpha = cover(R - 579.0) * (253.0 / 255.0)
    ring_geo = dict(X=X, R=R, ring_cov=ring_cov, lens_prof=lens_prof, glint=glint)
    return col, alpha, ring_geo


def lit_ring(base_col, geo, right_rgb, left_rgb, glow):
    """Lights the ring: each half its own colour, with a glow that spills over
    the cap edge and the gap but stays inside the band the three pictures may
    differ in."""
    X, R = geo["X"], geo["R"]
    right = cover(-X)                # x > centre: clockwise 0..180 degrees
    band = smoothstep(BUTTON_BAND[0] + 3.0, BUTTON_BAND[0] + 12.0, R) * \
        (1.0 - smoothstep(BUTTON_BAND[1] - 14.0, BUTTON_BAND[1] - 4.0, R))
    ring = geo["ring_cov"]
    col = base_col.copy()
    halos = []
    for side, c in ((right, right_rgb), (1.0 - right, left_rgb)):
        c = np.asarray(c, f32) / 255.0
        half = ring * side
        prof = geo["lens_prof"]
        # A hot core along the middle of the tube, whiter the harder it is driven.
        core = (prof ** 8 * 0.12 * glow)[..., None]
        lens = (0.60 + 0.32 * prof)[..., None] * c[None, None, :] \
            + core * (0.7 * c[None, None, :] + 0.3) \
            + (0.55 * geo["glint"])[..., None]
        col = lerp(col, lens, half)
        halo = fft_blur(half, 7.0) * 0.9 + fft_blur(half, 16.0) * 0.8
        halos.append((halo * band * (1.0 - ring) * glow)[..., None] * c[None, None, :])
    # The glow goes on top of the lit tube's own edge pixels too, so its
    # anti-aliased rim blends smoothly into the halo.
    for h in halos:
        col = col + h
    col = np.clip(col, 0.0, 1.0)
    inside = (R >= BUTTON_BAND[0]) & (R <= BUTTON_BAND[1])
    return np.where(inside[..., None], col, base_col)


def make_buttons():
    base, alpha, geo = button_layers()
    states = {
        RELEASED: ((15, 167, 15), (180, 28, 26), 0.55),
        PRESSED_A: ((13, 185, 12), (198, 23, 21), 1.0),
        PRESSED_B: ((167, 23, 8), (22, 185, 13), 0.9),
    }
    out = {}
    for name, (right, left, glow) in states.items():
        out[name] = rgba_u8(lit_ring(base, geo, right, left, glow), alpha)
    # One alpha channel for all three, by construction.
    return out


# --------------------------------------------------------------------------
# Badges

def make_badge(size, sign, corner, teal, text, seed, text_box, tracking_em):
    rng = np.random.default_rng(seed)
    W, H = size
    x0, y0, x1, y1 = sign
    X, Y = grid(W, H)
    sd = rounded_rect_sd(X, Y, x0, y0, x1, y1, corner)
    depth = -sd
    teal = np.asarray(teal, f32) / 255.0

    # Scuffed black metal.
    brushed = noise(rng, (H, W), 36.0, 0.6)
    grain = noise(rng, (H, W), 0.7)
    cloud = noise(rng, (H, W), 60.0)
    v = 0.075 + 0.007 * brushed + 0.006 * grain + 0.012 * cloud
    scuffs = Image.new("L", (W, H), 0)
    ds = ImageDraw.Draw(scuffs)
    for _ in range(140):
        cx, cy = rng.uniform(x0, x1), rng.uniform(y0, y1)
        ln, ang = rng.uniform(20, 220), rng.normal(0, 0.6)
        bow = rng.normal(0, 12)
        pts = [(cx + np.cos(ang) * ln * (s - 0.5) - np.sin(ang) * bow * 4 * s * (1 - s),
                cy + np.sin(ang) * ln * (s - 0.5) + np.cos(ang) * bow * 4 * s * (1 - s))
               for s in np.linspace(0, 1, 10)]
        ds.line(pts, fill=int(rng.uniform(40, 150)), width=int(rng.integers(1, 3)))
    sc = fft_blur(np.asarray(scuffs, f32) / 255.0, 0.6)
    v = v + 0.07 * sc

    # Raised edge of the sign.
    prof = 6.0 * round_edge(depth / 12.0)
    gy, gx = np.gradient(prof)
    n = normals(gx, gy)
    v = v * (0.55 + 0.45 * lambert(n)) + 0.30 * specular(n, 30) * smoothstep(0.0, 14.0, depth)
    col = rgb(v, (1.0, 1.0, 1.03))

    # Chipped teal border.
    b_in, b_out = 24.0, 50.0
    border = cover(b_in - depth) * cover(depth - b_out)
    chips = noise(rng, (H, W), 2.5) + 0.9 * noise(rng, (H, W), 9.0)
    edge_bias = 0.6 * (1.0 - np.minimum(np.abs(depth - b_in), np.abs(depth - b_out)) / 13.0)
    chipped = smoothstep(1.75, 2.05, chips + edge_bias)
    paint = border * (1.0 - chipped)

    # Lettering, raised.
    tx0, ty0, tw, th = text_box
    m, pad = text_block(text, "condensed", tw, th, tracking_em=tracking_em)
    letters = np.zeros((H, W), f32)
    paste_mask(letters, m, tx0 - pad, ty0 - pad)
    wear = smoothstep(2.35, 2.7, noise(rng, (H, W), 1.5) + 0.7 * noise(rng, (H, W), 6.0))
    letters_worn = letters * (1.0 - wear)

    raised = fft_blur(letters, 2.2) * 7.0 + fft_blur(paint, 1.2) * 2.0
    gy, gx = np.gradient(raised)
    nr = normals(gx, gy)
    lam = lambert(nr)
    sp = specular(nr, 24)
    drop = np.roll(np.roll(fft_blur(np.maximum(letters, paint), 5.0), 7, 0), 5, 1)
    col *= (1.0 - 0.55 * drop * (1 - np.maximum(letters, paint)))[..., None]
    paint_col = teal[None, None, :] * (0.50 + 0.50 * lam[..., None]) \
        * (1.0 + 0.02 * grain[..., None]) + 0.25 * sp[..., None]
    col = lerp(col, paint_col, np.clip(paint + letters_worn, 0, 1))
    col = lerp(col, col * 0.55, letters * wear * 0.7)   # worn spots show dark metal

    # Opaque sign, a soft shadow just around it, clear beyond.
    sign_a = cover(sd)
    sh = fft_blur(cover(rounded_rect_sd(X, Y - 9.0, x0 + 4, y0 + 4, x1 - 4, y1 - 4, corner)), 9.0)
    sh_a = 0.5 * sh
    alpha = sign_a + sh_a * (1.0 - sign_a)
    alpha = np.where(alpha < 1.5 / 255.0, 0.0, alpha)
    col = np.where(sign_a[..., None] > 0, col, 0.0) * 1.0
    col = col * (sign_a / np.maximum(alpha, 1e-6))[..., None]   # shadow itself is black
    return rgba_u8(col, alpha)


def make_maker_badge():
    return make_badge((2172, 724), (71.0, 110.0, 2100.0, 592.0), 70.0, (9, 160, 172),
                      "LOOMHAUS.AUDIO", 1011, (190, 262, 1792, 178), 0.015)


def make_designer_badge():
    return make_badge((1774, 887), (54.0, 130.0, 1720.0, 725.0), 80.0, (11, 175, 189),
                      "VANTOR", 2022, (216, 276, 1342, 302), 0.06)


# --------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description="Generate the SPINbrake editor artwork.")
    ap.add_argument("--out", default=os.path.join(REPO, "resources"),
                    help="output folder (default: resources/ in the repository)")
    ap.add_argument("--only", nargs="*", default=None,
                    choices=["plate", "knob", "button", "badges"],
                    help="draw only some of the images (for quick looks)")
    args = ap.parse_args()
    check_fonts()
    os.makedirs(args.out, exist_ok=True)
    want = set(args.only or ["plate", "knob", "button", "badges"])
    t0 = time.time()

    def write(name, arr):
        path = os.path.join(args.out, name)
        save_png(arr, path)
        print("%-40s %5.1fs %9d bytes" % (name, time.time() - t0, os.path.getsize(path)))

    if "plate" in want:
        write(BASE_PLATE, make_base_plate())
    if "knob" in want:
        write(STOP_KNOB, make_knob())
        # Two resources, one file: the plug-in expects the same bytes in both.
        shutil.copyfile(os.path.join(args.out, STOP_KNOB), os.path.join(args.out, START_KNOB))
        print("%-40s  (copy of %s)" % (START_KNOB, STOP_KNOB))
    if "button" in want:
        for name, arr in make_buttons().items():
            write(name, arr)
    if "badges" in want:
        write(MAKER_BADGE, make_maker_badge())
        write(DESIGNER_BADGE, make_designer_badge())


if __name__ == "__main__":
    main()
