#!/usr/bin/env python3
"""Draws the editor artwork of Quorvane Ensemble and writes it as 8-bit RLE8 BMP files.

Three pictures, each drawn at three scales (100 %, 150 % and 200 %) from the same drawing:
  knob.bmp        36 x 1548  film strip of 43 knob images (resource 104)
  background.bmp  600 x 100  front panel (resource 107)
  light.bmp       12 x 12    switch light, upper half off, lower half on (resource 109)
The larger ones are knob-150.bmp, knob-200.bmp and so on, 1.5 and 2 times as wide and high.

Everything is drawn in RGB (shapes supersampled for anti-aliasing), reduced to a palette of at most
256 colours and written with the run-length encoder below. The output is deterministic: the only
"noise" on the panel comes from an integer hash, never from a random generator.

Usage:
  make_artwork.py [--out DIR] [--preview FILE.png] [--check]
"""

import argparse
import io
import math
import os
import shutil
import struct
import subprocess
import sys

try:
    from PIL import Image, ImageDraw, ImageFilter, ImageFont
except ImportError:  # pragma: no cover - depends on the machine
    sys.exit("make_artwork.py needs Pillow (Debian package python3-pil); "
             "run it with the system interpreter, e.g. /usr/bin/python3")

# ---------------------------------------------------------------------------------------------
# Layout of the editor (frame pixels: left, top, right, bottom; right/bottom exclusive).
# These are logical pixels: at a scale s, the pixel edge at x lies at device(x, s).

PANEL_W, PANEL_H = 600, 100
KNOB_SIZE = 36
KNOB_FRAMES = 43
KNOB_SWEEP_DEG = 270.0
LIGHT_W, LIGHT_H = 12, 6

# The scales drawn, as percent, and the file name of each picture at each.
SCALES = (100, 150, 200)
NAMES = ("knob", "background", "light")


def file_name(name, percent):
    return f"{name}.bmp" if percent == 100 else f"{name}-{percent}.bmp"


# (label above the knob, knob rectangle)
KNOBS = [
    ("Delay", (36, 29, 72, 65)), ("Feedback", (77, 29, 113, 65)),
    ("Depth", (118, 29, 154, 65)), ("Speed", (159, 29, 195, 65)),
    ("Delay", (229, 29, 265, 65)), ("Feedback", (270, 29, 306, 65)),
    ("Depth", (311, 29, 347, 65)), ("Speed", (352, 29, 388, 65)),
    ("", (399, 29, 435, 65)),
    ("Dry", (512, 29, 548, 65)), ("Wet", (553, 29, 589, 65)),
]

# Value displays the editor paints at run time; the panel stays plain there.
DISPLAY_X = [(20, 64), (71, 105), (109, 153), (158, 199), (213, 257), (264, 298),
             (302, 346), (351, 392), (400, 434), (513, 547), (554, 588)]
DISPLAY_Y = (65, 77)

# Group boxes: (title, left, top, right, bottom) of the engraved outline.
BOXES = [
    ("Left", 12, 7, 203, 81),
    ("Right", 207, 7, 393, 81),
    ("Random", 395, 7, 441, 81),
    ("Mix", 506, 7, 594, 81),
]

# Switch lights from top to bottom with the word to the right of each. The top light is the
# SerialMod light itself, which is lit while the voices are chained; the editor's layout table
# puts the word "Parallel" beside it and "Serial" beside the inverse light below it.
# The light with tag 10 is on while the voices are chained, so its word is
# "Serial"; the inverse light below it is on while they run side by side.
LIGHTS = [
    ("Serial", (447, 16)), ("Parallel", (447, 31)), ("Invert", (447, 46)), ("Slow", (447, 61)),
]
LIGHT_TEXT_LIMIT = 505

# ---------------------------------------------------------------------------------------------
# Colours.

PANEL_BASE = (45, 47, 52)          # dark anodised aluminium
PANEL_STREAK = 3                   # +/- levels of the horizontal brushing
ENGRAVE_DARK = (20, 21, 24)
ENGRAVE_LIGHT = (74, 77, 84)
TEXT = (222, 224, 228)
TEXT_TITLE = (236, 184, 96)        # amber section titles
TEXT_SHADOW = (16, 17, 19)

SS = 8                             # supersampling factor for shapes


# ---------------------------------------------------------------------------------------------
# Scale. A logical pixel edge x lands on device(x, s): rounded half up, the same rule as the GUI
# kit's, so the knob and light pictures meet the panel rows they are drawn over. Lines and
# rectangles of the panel cover whole logical pixels; text, knobs, lights and the logo are drawn
# afresh at the device size, so every scale is sharp.

def device(x, s):
    return int(math.floor(x * s + 0.5))


def length(v, s):
    """A length of v logical pixels at scale s, in whole device pixels (at least 1)."""
    return max(1, int(math.floor(v * s + 0.5)))


def logical_row(yd, s):
    """The logical row that device row yd belongs to."""
    y = int(math.floor(yd / s))
    while device(y + 1, s) <= yd:
        y += 1
    while device(y, s) > yd:
        y -= 1
    return y


def block(draw, x0, y0, x1, y1, fill, s):
    """Fills the logical pixels x0..x1, y0..y1 (inclusive), whole device pixels at scale s."""
    draw.rectangle([device(x0, s), device(y0, s), device(x1 + 1, s) - 1, device(y1 + 1, s) - 1],
                   fill=fill)


# ---------------------------------------------------------------------------------------------
# Fonts: Liberation Sans (fonts-liberation) or DejaVu Sans (fonts-dejavu-core).

FONT_DIRS = ["/usr/share/fonts/truetype/liberation", "/usr/share/fonts/truetype/liberation2",
             "/usr/share/fonts/truetype/dejavu"]
FONT_FILES = {
    "bold": ["LiberationSans-Bold.ttf", "DejaVuSans-Bold.ttf"],
    "regular": ["LiberationSans-Regular.ttf", "DejaVuSans.ttf"],
}
FONT_PATTERNS = {
    "bold": ["Liberation Sans:bold", "DejaVu Sans:bold"],
    "regular": ["Liberation Sans", "DejaVu Sans"],
}


def find_font(style):
    for directory in FONT_DIRS:
        for name in FONT_FILES[style]:
            path = os.path.join(directory, name)
            if os.path.isfile(path):
                return path
    if shutil.which("fc-match"):
        for pattern in FONT_PATTERNS[style]:
            try:
                path = subprocess.run(["fc-match", "-f", "%{file}", pattern], check=True,
                                      capture_output=True, text=True).stdout.strip()
            except (OSError, subprocess.CalledProcessError):
                continue
            if os.path.basename(path) in FONT_FILES[style] and os.path.isfile(path):
                return path
    sys.exit("no Liberation Sans or DejaVu Sans font found "
             "(Debian packages fonts-liberation or fonts-dejavu-core)")


class Fonts:
    """The panel's fonts at scale s; FreeType takes whole pixel sizes, so 13.5 becomes 14."""

    def __init__(self, s):
        bold, regular = find_font("bold"), find_font("regular")
        self.label = ImageFont.truetype(bold, length(9, s))
        self.title = ImageFont.truetype(bold, length(10, s))
        self.small = ImageFont.truetype(bold, length(9, s))
        self.maker = ImageFont.truetype(bold, length(11, s))
        self.product = ImageFont.truetype(regular, length(9, s))


# ---------------------------------------------------------------------------------------------
# Drawing helpers.

def hash01(*values):
    """Deterministic value in [0, 1) from integers (an integer mix, not a random generator)."""
    h = 0x811C9DC5
    for v in values:
        h ^= v & 0xFFFFFFFF
        h = (h * 0x01000193) & 0xFFFFFFFF
        h ^= h >> 13
        h = (h * 0x5BD1E995) & 0xFFFFFFFF
        h ^= h >> 15
    return h / 2 ** 32


def panel_row_colour(y):
    """Panel colour of logical row y: the brushing runs horizontally, so every row is one flat
    colour.

    All knobs stand on the same rows, so every knob image carries the same piece of panel."""
    streak = round((hash01(y, 7) * 2 - 1) * PANEL_STREAK)
    shade = streak + (1 if y < 40 else 0) - (1 if y > 86 else 0)
    return tuple(max(0, min(255, c + shade)) for c in PANEL_BASE)


def panel_rows(width, y0, y1, s):
    """The panel's logical rows y0 .. y1 - 1 at scale s, `width` device pixels wide."""
    top = device(y0, s)
    img = Image.new("RGB", (width, device(y1, s) - top))
    for yd in range(top, device(y1, s)):
        img.paste(panel_row_colour(logical_row(yd, s)), (0, yd - top, width, yd - top + 1))
    return img


def downsample(img, factor):
    return img.resize((img.width // factor, img.height // factor), Image.Resampling.BOX)


def composite_layer(base, layer_rgba_hi, at=(0, 0)):
    """Shrinks a supersampled RGBA layer (premultiplied, so edges do not darken) and lays it on base."""
    small = downsample(layer_rgba_hi.convert("RGBa"), SS).convert("RGBA")
    base_rgba = base.convert("RGBA")
    base_rgba.alpha_composite(small, at)
    return base_rgba.convert("RGB")


def text_size(font, text):
    left, top, right, bottom = font.getbbox(text)
    return right - left, bottom - top, left, top


def draw_text(draw, xy, text, font, fill, s, shadow=TEXT_SHADOW):
    """Text printed on the panel with a faint shadow below it, as if slightly engraved."""
    x, y = xy
    if shadow is not None:
        draw.text((x, y + int(s)), text, font=font, fill=shadow)
    draw.text((x, y), text, font=font, fill=fill)


def draw_text_centred(draw, cx, cy, text, font, fill, s, shadow=TEXT_SHADOW):
    """Centres the ink of text on (cx, cy) using cap height, so descenders do not shift words.

    cx and cy are device coordinates."""
    w, _, left, _ = text_size(font, text)
    cap_left, cap_top, cap_right, cap_bottom = font.getbbox("H")
    cap_h = cap_bottom - cap_top
    x = round(cx - w / 2) - left
    y = round(cy - cap_h / 2) - cap_top
    draw_text(draw, (x, y), text, font, fill, s, shadow)
    return x + left, y + cap_top, x + left + w, y + cap_top + cap_h


# ---------------------------------------------------------------------------------------------
# Knob.

def knob_layer(angle_deg, s):
    """One knob on a transparent layer, SS times the device size at scale s."""
    unit = SS * s               # supersampled pixels per logical pixel
    size = int(KNOB_SIZE * unit)
    c = size / 2

    def circle(draw, radius, offset=(0.0, 0.0), **kw):
        r = radius * unit
        ox, oy = offset[0] * unit, offset[1] * unit
        draw.ellipse([c - r + ox, c - r + oy, c + r + ox, c + r + oy], **kw)

    def polar(radius, deg):
        a = math.radians(deg)
        return c + math.sin(a) * radius * unit, c - math.cos(a) * radius * unit

    def line(draw, deg, r0, r1, width, fill):
        draw.line([polar(r0, deg), polar(r1, deg)], fill=fill, width=max(1, round(width * unit)))
        # round caps
        for r in (r0, r1):
            x, y = polar(r, deg)
            hw = width * unit / 2
            draw.ellipse([x - hw, y - hw, x + hw, y + hw], fill=fill)

    layer = Image.new("RGBA", (size, size), (0, 0, 0, 0))

    # Scale: 11 ticks over the sweep; the ends and the centre are longer and brighter.
    ticks = ImageDraw.Draw(layer)
    for i in range(11):
        deg = -KNOB_SWEEP_DEG / 2 + KNOB_SWEEP_DEG * i / 10
        major = i in (0, 5, 10)
        line(ticks, deg, 15.0 if major else 15.6, 17.3, 1.0 if major else 0.8,
             (205, 208, 214, 255) if major else (150, 154, 162, 255))

    # Soft cast shadow below and to the right of the knob.
    shadow = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    circle(ImageDraw.Draw(shadow), 13.4, (0.7, 1.3), fill=(0, 0, 0, 170))
    shadow = shadow.filter(ImageFilter.GaussianBlur(1.1 * unit))
    layer = Image.alpha_composite(layer, shadow)

    body = knob_body(s).copy()
    d = ImageDraw.Draw(body)

    # Knurled grip ring on the skirt, turning with the knob.
    for i in range(40):
        deg = angle_deg + i * 9.0
        line(d, deg, 10.9, 12.3, 0.55, (46, 48, 53, 255))

    # Pointer: a bright line from near the centre over the cap and the skirt.
    pd = ImageDraw.Draw(body)
    line(pd, angle_deg, 3.4, 12.6, 2.3, (8, 8, 10, 200))
    line(pd, angle_deg, 3.8, 12.3, 1.7, (250, 248, 240, 255))

    return Image.alpha_composite(layer, body)


_KNOB_BODY = {}


def knob_body(s):
    """The parts of the knob that do not turn: skirt and spun-metal cap, lit from the top left."""
    if s in _KNOB_BODY:
        return _KNOB_BODY[s]
    unit = SS * s
    size = int(KNOB_SIZE * unit)
    c = size / 2
    skirt_r, cap_r = 13.5 * unit, 10.3 * unit
    pixels = []
    for py in range(size):
        for px in range(size):
            x, y = px + 0.5 - c, py + 0.5 - c
            r = math.hypot(x, y)
            if r > skirt_r:
                pixels.append((0, 0, 0, 0))
                continue
            # Direction to the light (top left) gives the broad shading of every surface.
            lit = (-x - y) / (r * math.sqrt(2)) if r > 0 else 0.0
            if r > cap_r + 0.6 * unit:
                # Skirt: black plastic, a soft bevel at its rim.
                rim = max(0.0, (r - (skirt_r - 1.4 * unit)) / (1.4 * unit))
                v = 24 + 5 * lit + rim * 30 * lit
                colour = (v, v + 1, v + 4)
            elif r > cap_r:
                colour = (9, 9, 11)              # the seam between skirt and cap
            else:
                # Spun aluminium: the turning grooves reflect the light in a bow tie across
                # the centre, plus a broad gradient towards the light.
                phi = math.atan2(y, x)
                spin = math.cos(2 * (phi + math.pi / 4)) ** 2
                rad = r / cap_r
                v = 72 + 20 * lit + 62 * spin ** 3 * (0.35 + 0.65 * rad) - 14 * rad ** 4
                colour = (v - 2, v, v + 5)
            pixels.append(tuple(max(0, min(255, round(ch))) for ch in colour) + (255,))
    body = Image.new("RGBA", (size, size))
    body.putdata(pixels)
    _KNOB_BODY[s] = body
    return body


def knob_angle(frame):
    return -KNOB_SWEEP_DEG / 2 + KNOB_SWEEP_DEG * frame / (KNOB_FRAMES - 1)


def make_knob_strip(s):
    knob_top = KNOBS[0][1][1]
    side = int(KNOB_SIZE * s)
    piece = panel_rows(side, knob_top, knob_top + KNOB_SIZE, s)
    strip = Image.new("RGB", (side, side * KNOB_FRAMES))
    for frame in range(KNOB_FRAMES):
        strip.paste(composite_layer(piece, knob_layer(knob_angle(frame), s)), (0, frame * side))
    return strip


# ---------------------------------------------------------------------------------------------
# Switch light: a rectangular lens in a black bezel that fills the whole 12 x 6 rectangle, so it
# looks the same on whichever panel rows it stands.

def light_half(on, s):
    unit = SS * s
    w, h = int(LIGHT_W * unit), int(LIGHT_H * unit)
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, w, h], fill=(8, 9, 10, 255))                       # bezel
    d.rectangle([0, 0, w, 0.5 * unit], fill=(4, 4, 5, 255))               # inner top shadow
    d.rectangle([0, h - 0.6 * unit, w, h], fill=(58, 60, 66, 255))        # lower edge catches light
    lens = [1.1 * unit, 1.0 * unit, w - 1.1 * unit, h - 1.2 * unit]
    lens_w, lens_h = lens[2] - lens[0], lens[3] - lens[1]
    glow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    gd = ImageDraw.Draw(glow)
    if on:
        gd.rounded_rectangle(lens, radius=0.8 * unit, fill=(70, 230, 60, 255))
        # hot centre
        cx, cy = lens[0] + lens_w / 2, lens[1] + lens_h / 2
        gd.ellipse([cx - 3.6 * unit, cy - 1.4 * unit, cx + 3.6 * unit, cy + 1.4 * unit],
                   fill=(200, 255, 170, 255))
        glow = glow.filter(ImageFilter.GaussianBlur(0.7 * unit))
        img = Image.alpha_composite(img, glow)
        d = ImageDraw.Draw(img)
        d.rounded_rectangle(lens, radius=0.8 * unit, outline=(120, 255, 100, 255),
                            width=int(unit) // 3)
    else:
        gd.rounded_rectangle(lens, radius=0.8 * unit, fill=(22, 56, 24, 255))
        gd.rectangle([lens[0] + 0.8 * unit, lens[1] + 0.6 * unit, lens[2] - 0.8 * unit,
                      lens[1] + 1.4 * unit], fill=(48, 86, 50, 255))    # reflection on the lens
        img = Image.alpha_composite(img, glow.filter(ImageFilter.GaussianBlur(0.25 * unit)))
    return downsample(img.convert("RGB"), SS)


def make_light(s):
    w, h = int(LIGHT_W * s), int(LIGHT_H * s)
    img = Image.new("RGB", (w, 2 * h))
    img.paste(light_half(False, s), (0, 0))
    img.paste(light_half(True, s), (0, h))
    return img


# ---------------------------------------------------------------------------------------------
# Front panel.

def engraved_rect(draw, left, top, right, bottom, s, gap=None):
    """Engraved outline: a dark groove with a light lower edge; gap = (x0, x1) left open on top,
    in device pixels."""
    def hline(y, x0, x1, fill):
        if gap is not None and y in (top, top + 1):
            d0, d1 = device(x0, s), device(x1 + 1, s) - 1
            y0, y1 = device(y, s), device(y + 1, s) - 1
            if d0 < gap[0]:
                draw.rectangle([d0, y0, min(d1, gap[0] - 1), y1], fill=fill)
            if d1 > gap[1]:
                draw.rectangle([max(d0, gap[1] + 1), y0, d1, y1], fill=fill)
        else:
            block(draw, x0, y, x1, y, fill, s)

    hline(top + 1, left + 1, right, ENGRAVE_LIGHT)
    block(draw, left + 1, top + 1, left + 1, bottom, ENGRAVE_LIGHT, s)
    block(draw, left, bottom + 1, right + 1, bottom + 1, ENGRAVE_LIGHT, s)
    block(draw, right + 1, top, right + 1, bottom + 1, ENGRAVE_LIGHT, s)
    hline(top, left, right, ENGRAVE_DARK)
    block(draw, left, top, left, bottom, ENGRAVE_DARK, s)
    block(draw, left, bottom, right, bottom, ENGRAVE_DARK, s)
    block(draw, right, top, right, bottom, ENGRAVE_DARK, s)


def draw_logo(img, x, y, s):
    """Maker's mark: three interleaved sine strokes, one per voice, at logical (x, y)."""
    w, h = 20, 11
    unit = SS * s
    left, top = device(x, s), device(y, s)
    # Where the logical origin falls inside the layer's first device pixel (0 at whole scales).
    shift_x, shift_y = (x * s - left) * SS, (y * s - top) * SS
    layer = Image.new("RGBA", ((device(x + w, s) - left) * SS, (device(y + h, s) - top) * SS),
                      (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    colours = [TEXT_TITLE, (196, 150, 82), (150, 116, 66)]
    for k, phase in reversed(list(enumerate((0.0, 2.1, 4.2)))):
        pts = []
        for i in range(81):
            t = i / 80
            px = (1.0 + t * (w - 2.0)) * unit + shift_x
            py = (h / 2 + math.sin(t * 2 * math.pi + phase) * (h / 2 - 1.2)) * unit + shift_y
            pts.append((px, py))
        d.line(pts, fill=colours[k] + (255,), width=round(1.1 * unit), joint="curve")
    return composite_layer(img, layer, (left, top))


def make_background(fonts, s):
    img = panel_rows(device(PANEL_W, s), 0, PANEL_H, s)
    draw = ImageDraw.Draw(img)
    right, bottom = PANEL_W - 1, PANEL_H - 1

    # Outer bevel of the front plate.
    block(draw, 0, 0, right, 0, (92, 95, 102), s)
    block(draw, 0, 0, 0, bottom, (80, 83, 90), s)
    block(draw, 1, 1, right - 1, 1, (62, 64, 70), s)
    block(draw, 0, bottom, right, bottom, (10, 10, 12), s)
    block(draw, right, 0, right, bottom, (14, 14, 16), s)
    block(draw, 1, bottom - 1, right - 1, bottom - 1, (26, 27, 30), s)

    # Group boxes with their titles set into the top edge.
    for title, left, top, box_right, box_bottom in BOXES:
        w, _, _, _ = text_size(fonts.title, title)
        cx = (left + box_right + 1) / 2 * s
        gap = (round(cx - w / 2) - length(3, s), round(cx + w / 2) + length(2, s))
        engraved_rect(draw, left, top, box_right, box_bottom, s, gap)
        draw_text_centred(draw, cx, (top + 1) * s, title, fonts.title, TEXT_TITLE, s)

    # Words above the knobs.
    for label, (left, top, knob_right, _) in KNOBS:
        if label:
            draw_text_centred(draw, (left + knob_right) / 2 * s, 21.5 * s, label, fonts.label,
                              TEXT, s)

    # Light column: a recessed seat around each light and the word to its right.
    for word, (lx, ly) in LIGHTS:
        seat = (lx - 1, ly - 1, lx + LIGHT_W, ly + LIGHT_H)
        block(draw, seat[0], seat[1], seat[2], seat[1], ENGRAVE_DARK, s)
        block(draw, seat[0], seat[3], seat[2], seat[3], ENGRAVE_DARK, s)
        block(draw, seat[0], seat[1], seat[0], seat[3], ENGRAVE_DARK, s)
        block(draw, seat[2], seat[1], seat[2], seat[3], ENGRAVE_DARK, s)
        block(draw, lx - 1, ly + LIGHT_H + 1, lx + LIGHT_W + 1, ly + LIGHT_H + 1, ENGRAVE_LIGHT, s)
        block(draw, lx + LIGHT_W + 1, ly, lx + LIGHT_W + 1, ly + LIGHT_H + 1, ENGRAVE_LIGHT, s)
        w, _, left, _ = text_size(fonts.small, word)
        cap_l, cap_t, cap_r, cap_b = fonts.small.getbbox("H")
        x = device(lx + LIGHT_W, s) + length(3, s) - left
        y = round(device(ly, s) + LIGHT_H * s / 2 - (cap_b - cap_t) / 2) - cap_t
        draw_text(draw, (x, y), word, fonts.small, TEXT, s)
        if x + left + w > device(LIGHT_TEXT_LIMIT, s):
            sys.exit(f"light word {word!r} runs past x={LIGHT_TEXT_LIMIT} at {s}x")
    light = make_light(s)
    off = light.crop((0, 0, light.width, light.height // 2))
    for _, (lx, ly) in LIGHTS:
        img.paste(off, (device(lx, s), device(ly, s)))

    # Lower band: maker's label on the left, product name on the right.
    block(draw, 12, 85, 594, 85, ENGRAVE_DARK, s)
    block(draw, 12, 86, 594, 86, ENGRAVE_LIGHT, s)
    img = draw_logo(img, 14, 88, s)
    draw = ImageDraw.Draw(img)
    x = 37 * s
    for ch in "QUORVANE":
        w, _, left, top = text_size(fonts.maker, ch)
        cap_t = fonts.maker.getbbox("H")[1]
        draw_text(draw, (round(x) - left, round(89 * s) - cap_t), ch, fonts.maker, TEXT, s)
        x += w + 2 * s
    word = "ENSEMBLE"
    spacing = 3 * s
    widths = [text_size(fonts.product, ch)[0] for ch in word]
    x = 594 * s - (sum(widths) + spacing * (len(word) - 1))
    cap_t, cap_b = fonts.product.getbbox("H")[1], fonts.product.getbbox("H")[3]
    for ch, w in zip(word, widths):
        left = text_size(fonts.product, ch)[2]
        draw_text(draw, (round(x) - left, round(93 * s) - (cap_b - cap_t) // 2 - cap_t), ch,
                  fonts.product, (180, 184, 192), s)
        x += w + spacing

    return img


# ---------------------------------------------------------------------------------------------
# Palette reduction.

def quantize(img, keep_exact=()):
    """Reduces img to <= 256 colours without dithering; colours in keep_exact stay exact.

    Returns (palette as list of RGB tuples, indices as bytes, width, height)."""
    rgb = img.convert("RGB")
    colours = sorted(set(rgb.getdata()))
    if len(colours) <= 256:
        palette = colours
    else:
        keep = sorted(set(keep_exact))
        reduced = rgb.quantize(colors=256 - len(keep), method=Image.Quantize.MEDIANCUT,
                               dither=Image.Dither.NONE)
        flat = reduced.getpalette()[: 3 * len(reduced.getcolors())]
        palette = [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
        palette = sorted(set(palette) | set(keep))
    # Nearest palette entry for each colour (exact search; Pillow's own mapping works on
    # reduced colour bits and could move a panel colour by one level).
    lookup = {}
    for colour in colours:
        best, best_d = 0, None
        for i, p in enumerate(palette):
            dist = ((colour[0] - p[0]) * 30) ** 2 + ((colour[1] - p[1]) * 59) ** 2 + \
                   ((colour[2] - p[2]) * 11) ** 2
            if best_d is None or dist < best_d:
                best, best_d = i, dist
                if dist == 0:
                    break
        lookup[colour] = best
    indices = bytes(lookup[c] for c in rgb.getdata())
    return palette, indices, rgb.width, rgb.height


def indexed_to_rgb(palette, indices, width, height):
    img = Image.new("RGB", (width, height))
    img.putdata([palette[i] for i in indices])
    return img


# ---------------------------------------------------------------------------------------------
# BMP with RLE8 compression.

def rle8_encode_row(row):
    out = bytearray()
    n = len(row)
    i = 0
    while i < n:
        run = 1
        while i + run < n and run < 255 and row[i + run] == row[i]:
            run += 1
        if run >= 2:
            out += bytes((run, row[i]))
            i += run
            continue
        # Literal stretch: up to the next run of three equal pixels.
        j = i
        while j < n and j - i < 255:
            if j + 2 < n and row[j] == row[j + 1] == row[j + 2]:
                break
            j += 1
        literal = row[i:j]
        if len(literal) >= 3:
            out += bytes((0, len(literal))) + literal
            if len(literal) % 2:
                out.append(0)
        else:
            for value in literal:
                out += bytes((1, value))
        i = j
    out += b"\x00\x00"  # end of line
    return bytes(out)


def rle8_encode(indices, width, height):
    out = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up
        out += rle8_encode_row(indices[y * width:(y + 1) * width])
    out += b"\x00\x01"  # end of bitmap
    return bytes(out)


def bmp_bytes(palette, indices, width, height):
    data = rle8_encode(indices, width, height)
    colours = len(palette)
    offset = 14 + 40 + 4 * colours
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(data),
                       2835, 2835, colours, 0)
    quads = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + info + quads + data


def rle8_decode(data, width, height):
    """Decodes an RLE8 stream strictly: rows must end in end-of-line exactly at the row width."""
    rows = [None] * height
    pos, y = 0, height - 1
    row = bytearray()
    while True:
        if pos + 2 > len(data):
            raise ValueError("stream ends without end-of-bitmap")
        count, value = data[pos], data[pos + 1]
        pos += 2
        if count:
            row += bytes((value,)) * count
        elif value == 0:
            if len(row) != width or y < 0:
                raise ValueError(f"row {y} has {len(row)} pixels")
            rows[y] = bytes(row)
            row = bytearray()
            y -= 1
        elif value == 1:
            if row or y != -1:
                raise ValueError("end-of-bitmap before the last row was complete")
            if pos != len(data):
                raise ValueError("data after end-of-bitmap")
            return b"".join(rows)
        elif value == 2:
            raise ValueError("delta escape not expected")
        else:
            row += data[pos:pos + value]
            pos += value + (value & 1)
        if len(row) > width:
            raise ValueError(f"row {y} overflows")


def bmp_decode(blob):
    """Returns (palette, indices, width, height) after checking the headers."""
    magic, size, _, _, offset = struct.unpack_from("<2sIHHI", blob, 0)
    (bi_size, width, height, planes, bits, compression, size_image, _, _, used,
     _) = struct.unpack_from("<IiiHHIIiiII", blob, 14)
    if magic != b"BM" or size != len(blob) or bi_size != 40 or planes != 1 or bits != 8 \
            or compression != 1 or not 0 < used <= 256 or offset != 54 + 4 * used \
            or size_image != len(blob) - offset or height <= 0:
        raise ValueError("unexpected BMP header")
    quads = blob[54:offset]
    palette = [(quads[i + 2], quads[i + 1], quads[i]) for i in range(0, len(quads), 4)]
    indices = rle8_decode(blob[offset:], width, height)
    if max(indices) >= used:
        raise ValueError("pixel index past the palette")
    return palette, indices, width, height


# ---------------------------------------------------------------------------------------------

def build(percent):
    """The three pictures at one scale, keyed by file name."""
    s = percent / 100
    fonts = Fonts(s)
    background = make_background(fonts, s)
    knob = make_knob_strip(s)
    light = make_light(s)
    panel_keep = [panel_row_colour(y) for y in range(PANEL_H)]
    return {
        file_name("knob", percent): quantize(knob, panel_keep),
        file_name("background", percent): quantize(background, panel_keep),
        file_name("light", percent): quantize(light),
    }


def check(percent, pictures, blobs):
    s = percent / 100
    failures = []
    side = int(KNOB_SIZE * s)
    expected_sizes = {
        file_name("knob", percent): (side, side * KNOB_FRAMES),
        file_name("background", percent): (device(PANEL_W, s), device(PANEL_H, s)),
        file_name("light", percent): (int(LIGHT_W * s), 2 * int(LIGHT_H * s)),
    }
    decoded = {}
    for name, (palette, indices, width, height) in pictures.items():
        d_palette, d_indices, d_width, d_height = bmp_decode(blobs[name])
        if (d_width, d_height) != expected_sizes[name]:
            failures.append(f"{name}: size {d_width}x{d_height}")
        if d_palette != palette or d_indices != indices:
            failures.append(f"{name}: decoded pixels differ from the quantized picture")
        decoded[name] = indexed_to_rgb(d_palette, d_indices, d_width, d_height)
        # A second, independent reading by Pillow's BMP decoder.
        try:
            with Image.open(io.BytesIO(blobs[name])) as other:
                if other.convert("RGB").tobytes() != decoded[name].tobytes():
                    failures.append(f"{name}: Pillow reads different pixels")
        except (OSError, ValueError) as error:
            print(f"note: Pillow cannot read {name} ({error}); own decoder only")
        print(f"{name}: {d_width}x{d_height}, {len(d_palette)} colours, "
              f"{len(blobs[name])} bytes, decoded pixel for pixel")

    # The knob images are copied opaquely over the panel: their corners must be the panel.
    bg = decoded[file_name("background", percent)]
    strip = decoded[file_name("knob", percent)]
    corners = [(0, 0), (side - 1, 0), (0, side - 1), (side - 1, side - 1)]
    for frame in range(KNOB_FRAMES):
        for _, (left, top, _, _) in KNOBS:
            for cx, cy in corners:
                if strip.getpixel((cx, frame * side + cy)) != \
                        bg.getpixel((device(left, s) + cx, device(top, s) + cy)):
                    failures.append(f"{name}: knob image {frame} corner {cx},{cy} differs "
                                    f"from the panel at knob x={left}")
    # The value displays are painted over at run time: the panel stays plain under them.
    for x0, x1 in DISPLAY_X:
        for yd in range(device(DISPLAY_Y[0], s), device(DISPLAY_Y[1], s)):
            for xd in range(device(x0, s), device(x1, s)):
                if bg.getpixel((xd, yd)) != panel_row_colour(logical_row(yd, s)):
                    failures.append(f"{percent} %: value display area not plain at {xd},{yd}")
    for failure in failures[:20]:
        print("FAIL:", failure)
    return not failures


def preview(pictures, percent, path, scale):
    s = percent / 100
    bg = indexed_to_rgb(*pictures[file_name("background", percent)])
    strip = indexed_to_rgb(*pictures[file_name("knob", percent)])
    light = indexed_to_rgb(*pictures[file_name("light", percent)])
    side, half = strip.width, light.height // 2
    for n, (_, (left, top, _, _)) in enumerate(KNOBS):
        frame = [21, 0, 42, 10, 30, 5, 37, 16, 26, 32, 11][n]
        bg.paste(strip.crop((0, frame * side, side, (frame + 1) * side)),
                 (device(left, s), device(top, s)))
    for n, (_, (lx, ly)) in enumerate(LIGHTS):
        on = 1 if n in (1, 3) else 0
        bg.paste(light.crop((0, on * half, light.width, (on + 1) * half)),
                 (device(lx, s), device(ly, s)))
    thumb = round(27 * s)
    sheet = Image.new("RGB", (bg.width, bg.height + 2 * (thumb + 2) + 8), (30, 30, 30))
    sheet.paste(bg, (0, 0))
    # All knob images in two rows below the panel.
    for frame in range(KNOB_FRAMES):
        piece = strip.crop((0, frame * side, side, (frame + 1) * side))
        col, row = frame % 22, frame // 22
        sheet.paste(piece.resize((thumb, thumb), Image.Resampling.LANCZOS),
                    (col * thumb, bg.height + 4 + row * (thumb + 2)))
    sheet.paste(light.resize((3 * light.width, 3 * light.height), Image.Resampling.NEAREST),
                (bg.width - 3 * light.width - 4, bg.height + 4))
    sheet = sheet.resize((sheet.width * scale, sheet.height * scale), Image.Resampling.NEAREST)
    sheet.save(path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.normpath(os.path.join(here, "..", "..", "resources"))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=default_out, help="folder for the BMP files")
    parser.add_argument("--check", action="store_true",
                        help="decode the written files again and compare them pixel for pixel")
    parser.add_argument("--preview", metavar="PNG",
                        help="also write a preview of the panel with knobs and lights; "
                             "at 150 and 200 %% beside it, as NAME-150.png and NAME-200.png")
    parser.add_argument("--preview-scale", type=int, default=2)
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    passed = True
    for percent in SCALES:
        pictures = build(percent)
        blobs = {name: bmp_bytes(*picture) for name, picture in pictures.items()}
        for name, blob in blobs.items():
            with open(os.path.join(args.out, name), "wb") as f:
                f.write(blob)
        if args.preview:
            stem, extension = os.path.splitext(args.preview)
            path = args.preview if percent == 100 else f"{stem}-{percent}{extension}"
            preview(pictures, percent, path, args.preview_scale if percent == 100 else 1)
        if args.check:
            on_disk = {}
            for name in blobs:
                with open(os.path.join(args.out, name), "rb") as f:
                    on_disk[name] = f.read()
            passed = check(percent, pictures, on_disk) and passed
    if args.check:
        if not passed:
            return 1
        print("check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
