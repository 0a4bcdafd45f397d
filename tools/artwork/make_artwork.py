#!/usr/bin/env python3
"""Draws the editor artwork of Quorvane Ensemble and writes it as 8-bit RLE8 BMP files.

Three pictures are produced:
  knob.bmp        36 x 1548  film strip of 43 knob images (resource 104)
  background.bmp  600 x 100  front panel (resource 107)
  light.bmp       12 x 12    switch light, upper half off, lower half on (resource 109)

Everything is drawn in RGB (shapes supersampled for anti-aliasing), reduced to a palette of at most
256 colours and written with the run-length encoder below. The output is deterministic: the only
"noise" on the panel comes from an integer hash, never from a random generator.

Usage:
  make_artwork.py [--out DIR] [--preview FILE.png] [--check]
"""

import argparse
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

PANEL_W, PANEL_H = 600, 100
KNOB_SIZE = 36
KNOB_FRAMES = 43
KNOB_SWEEP_DEG = 270.0
LIGHT_W, LIGHT_H = 12, 6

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
    def __init__(self):
        bold, regular = find_font("bold"), find_font("regular")
        self.label = ImageFont.truetype(bold, 9)
        self.title = ImageFont.truetype(bold, 10)
        self.small = ImageFont.truetype(bold, 9)
        self.maker = ImageFont.truetype(bold, 11)
        self.product = ImageFont.truetype(regular, 9)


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
    """Panel colour of row y: the brushing runs horizontally, so every row is one flat colour.

    All knobs stand on the same rows, so every knob image carries the same piece of panel."""
    streak = round((hash01(y, 7) * 2 - 1) * PANEL_STREAK)
    shade = streak + (1 if y < 40 else 0) - (1 if y > 86 else 0)
    return tuple(max(0, min(255, c + shade)) for c in PANEL_BASE)


def panel_rows(width, y0, y1):
    img = Image.new("RGB", (width, y1 - y0))
    for y in range(y0, y1):
        img.paste(panel_row_colour(y), (0, y - y0, width, y - y0 + 1))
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


def draw_text(draw, xy, text, font, fill, shadow=TEXT_SHADOW):
    """Text printed on the panel with a faint shadow below it, as if slightly engraved."""
    x, y = xy
    if shadow is not None:
        draw.text((x, y + 1), text, font=font, fill=shadow)
    draw.text((x, y), text, font=font, fill=fill)


def draw_text_centred(draw, cx, cy, text, font, fill, shadow=TEXT_SHADOW):
    """Centres the ink of text on (cx, cy) using cap height, so descenders do not shift words."""
    w, _, left, _ = text_size(font, text)
    cap_left, cap_top, cap_right, cap_bottom = font.getbbox("H")
    cap_h = cap_bottom - cap_top
    x = round(cx - w / 2) - left
    y = round(cy - cap_h / 2) - cap_top
    draw_text(draw, (x, y), text, font, fill, shadow)
    return x + left, y + cap_top, x + left + w, y + cap_top + cap_h


# ---------------------------------------------------------------------------------------------
# Knob.

def knob_layer(angle_deg):
    """One knob on a transparent layer, SS times the final size."""
    size = KNOB_SIZE * SS
    c = size / 2

    def circle(draw, radius, offset=(0.0, 0.0), **kw):
        r = radius * SS
        ox, oy = offset[0] * SS, offset[1] * SS
        draw.ellipse([c - r + ox, c - r + oy, c + r + ox, c + r + oy], **kw)

    def polar(radius, deg):
        a = math.radians(deg)
        return c + math.sin(a) * radius * SS, c - math.cos(a) * radius * SS

    def line(draw, deg, r0, r1, width, fill):
        draw.line([polar(r0, deg), polar(r1, deg)], fill=fill, width=max(1, round(width * SS)))
        # round caps
        for r in (r0, r1):
            x, y = polar(r, deg)
            hw = width * SS / 2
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
    shadow = shadow.filter(ImageFilter.GaussianBlur(1.1 * SS))
    layer = Image.alpha_composite(layer, shadow)

    body = knob_body().copy()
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


_KNOB_BODY = []


def knob_body():
    """The parts of the knob that do not turn: skirt and spun-metal cap, lit from the top left."""
    if _KNOB_BODY:
        return _KNOB_BODY[0]
    size = KNOB_SIZE * SS
    c = size / 2
    skirt_r, cap_r = 13.5 * SS, 10.3 * SS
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
            if r > cap_r + 0.6 * SS:
                # Skirt: black plastic, a soft bevel at its rim.
                rim = max(0.0, (r - (skirt_r - 1.4 * SS)) / (1.4 * SS))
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
    _KNOB_BODY.append(body)
    return body


def knob_angle(frame):
    return -KNOB_SWEEP_DEG / 2 + KNOB_SWEEP_DEG * frame / (KNOB_FRAMES - 1)


def make_knob_strip():
    knob_top = KNOBS[0][1][1]
    piece = panel_rows(KNOB_SIZE, knob_top, knob_top + KNOB_SIZE)
    strip = Image.new("RGB", (KNOB_SIZE, KNOB_SIZE * KNOB_FRAMES))
    for frame in range(KNOB_FRAMES):
        strip.paste(composite_layer(piece, knob_layer(knob_angle(frame))), (0, frame * KNOB_SIZE))
    return strip


# ---------------------------------------------------------------------------------------------
# Switch light: a rectangular lens in a black bezel that fills the whole 12 x 6 rectangle, so it
# looks the same on whichever panel rows it stands.

def light_half(on):
    w, h = LIGHT_W * SS, LIGHT_H * SS
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, w, h], fill=(8, 9, 10, 255))                       # bezel
    d.rectangle([0, 0, w, 0.5 * SS], fill=(4, 4, 5, 255))                 # inner top shadow
    d.rectangle([0, h - 0.6 * SS, w, h], fill=(58, 60, 66, 255))          # lower edge catches light
    lens = [1.1 * SS, 1.0 * SS, w - 1.1 * SS, h - 1.2 * SS]
    lens_w, lens_h = lens[2] - lens[0], lens[3] - lens[1]
    glow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    gd = ImageDraw.Draw(glow)
    if on:
        gd.rounded_rectangle(lens, radius=0.8 * SS, fill=(70, 230, 60, 255))
        # hot centre
        cx, cy = lens[0] + lens_w / 2, lens[1] + lens_h / 2
        gd.ellipse([cx - 3.6 * SS, cy - 1.4 * SS, cx + 3.6 * SS, cy + 1.4 * SS],
                   fill=(200, 255, 170, 255))
        glow = glow.filter(ImageFilter.GaussianBlur(0.7 * SS))
        img = Image.alpha_composite(img, glow)
        d = ImageDraw.Draw(img)
        d.rounded_rectangle(lens, radius=0.8 * SS, outline=(120, 255, 100, 255), width=SS // 3)
    else:
        gd.rounded_rectangle(lens, radius=0.8 * SS, fill=(22, 56, 24, 255))
        gd.rectangle([lens[0] + 0.8 * SS, lens[1] + 0.6 * SS, lens[2] - 0.8 * SS,
                      lens[1] + 1.4 * SS], fill=(48, 86, 50, 255))      # reflection on the lens
        img = Image.alpha_composite(img, glow.filter(ImageFilter.GaussianBlur(0.25 * SS)))
    return downsample(img.convert("RGB"), SS)


def make_light():
    img = Image.new("RGB", (LIGHT_W, 2 * LIGHT_H))
    img.paste(light_half(False), (0, 0))
    img.paste(light_half(True), (0, LIGHT_H))
    return img


# ---------------------------------------------------------------------------------------------
# Front panel.

def engraved_rect(draw, left, top, right, bottom, gap=None):
    """Engraved outline: a dark groove with a light lower edge; gap = (x0, x1) left open on top."""
    def hline(y, x0, x1, fill):
        if gap is not None and y in (top, top + 1):
            if x0 < gap[0]:
                draw.line([(x0, y), (min(x1, gap[0] - 1), y)], fill=fill)
            if x1 > gap[1]:
                draw.line([(max(x0, gap[1] + 1), y), (x1, y)], fill=fill)
        else:
            draw.line([(x0, y), (x1, y)], fill=fill)

    hline(top + 1, left + 1, right, ENGRAVE_LIGHT)
    draw.line([(left + 1, top + 1), (left + 1, bottom)], fill=ENGRAVE_LIGHT)
    draw.line([(left, bottom + 1), (right + 1, bottom + 1)], fill=ENGRAVE_LIGHT)
    draw.line([(right + 1, top), (right + 1, bottom + 1)], fill=ENGRAVE_LIGHT)
    hline(top, left, right, ENGRAVE_DARK)
    draw.line([(left, top), (left, bottom)], fill=ENGRAVE_DARK)
    draw.line([(left, bottom), (right, bottom)], fill=ENGRAVE_DARK)
    draw.line([(right, top), (right, bottom)], fill=ENGRAVE_DARK)


def draw_logo(img, x, y):
    """Maker's mark: three interleaved sine strokes, one per voice."""
    w, h = 20, 11
    layer = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    colours = [TEXT_TITLE, (196, 150, 82), (150, 116, 66)]
    for k, phase in reversed(list(enumerate((0.0, 2.1, 4.2)))):
        pts = []
        for i in range(81):
            t = i / 80
            px = (1.0 + t * (w - 2.0)) * SS
            py = (h / 2 + math.sin(t * 2 * math.pi + phase) * (h / 2 - 1.2)) * SS
            pts.append((px, py))
        d.line(pts, fill=colours[k] + (255,), width=round(1.1 * SS), joint="curve")
    return composite_layer(img, layer, (x, y))


def make_background(fonts):
    img = panel_rows(PANEL_W, 0, PANEL_H)
    draw = ImageDraw.Draw(img)

    # Outer bevel of the front plate.
    draw.line([(0, 0), (PANEL_W - 1, 0)], fill=(92, 95, 102))
    draw.line([(0, 0), (0, PANEL_H - 1)], fill=(80, 83, 90))
    draw.line([(1, 1), (PANEL_W - 2, 1)], fill=(62, 64, 70))
    draw.line([(0, PANEL_H - 1), (PANEL_W - 1, PANEL_H - 1)], fill=(10, 10, 12))
    draw.line([(PANEL_W - 1, 0), (PANEL_W - 1, PANEL_H - 1)], fill=(14, 14, 16))
    draw.line([(1, PANEL_H - 2), (PANEL_W - 2, PANEL_H - 2)], fill=(26, 27, 30))

    # Group boxes with their titles set into the top edge.
    for title, left, top, right, bottom in BOXES:
        w, _, _, _ = text_size(fonts.title, title)
        cx = (left + right + 1) / 2
        gap = (round(cx - w / 2) - 3, round(cx + w / 2) + 2)
        engraved_rect(draw, left, top, right, bottom, gap)
        draw_text_centred(draw, cx, top + 1, title, fonts.title, TEXT_TITLE)

    # Words above the knobs.
    for label, (left, top, right, bottom) in KNOBS:
        if label:
            draw_text_centred(draw, (left + right) / 2, 21.5, label, fonts.label, TEXT)

    # Light column: a recessed seat around each light and the word to its right.
    for word, (lx, ly) in LIGHTS:
        draw.rectangle([lx - 1, ly - 1, lx + LIGHT_W, ly + LIGHT_H], outline=ENGRAVE_DARK)
        draw.line([(lx - 1, ly + LIGHT_H + 1), (lx + LIGHT_W + 1, ly + LIGHT_H + 1)],
                  fill=ENGRAVE_LIGHT)
        draw.line([(lx + LIGHT_W + 1, ly), (lx + LIGHT_W + 1, ly + LIGHT_H + 1)],
                  fill=ENGRAVE_LIGHT)
        w, _, left, _ = text_size(fonts.small, word)
        cap_l, cap_t, cap_r, cap_b = fonts.small.getbbox("H")
        x = lx + LIGHT_W + 3 - left
        y = round(ly + LIGHT_H / 2 - (cap_b - cap_t) / 2) - cap_t
        draw_text(draw, (x, y), word, fonts.small, TEXT)
        if x + left + w > LIGHT_TEXT_LIMIT:
            sys.exit(f"light word {word!r} runs past x={LIGHT_TEXT_LIMIT}")
    light = make_light()
    off = light.crop((0, 0, LIGHT_W, LIGHT_H))
    for _, (lx, ly) in LIGHTS:
        img.paste(off, (lx, ly))

    # Lower band: maker's label on the left, product name on the right.
    draw.line([(12, 85), (594, 85)], fill=ENGRAVE_DARK)
    draw.line([(12, 86), (594, 86)], fill=ENGRAVE_LIGHT)
    img = draw_logo(img, 14, 88)
    draw = ImageDraw.Draw(img)
    x = 37
    for ch in "QUORVANE":
        w, _, left, top = text_size(fonts.maker, ch)
        cap_t = fonts.maker.getbbox("H")[1]
        draw_text(draw, (x - left, 89 - cap_t), ch, fonts.maker, TEXT)
        x += w + 2
    word = "ENSEMBLE"
    spacing = 3
    widths = [text_size(fonts.product, ch)[0] for ch in word]
    x = 594 - (sum(widths) + spacing * (len(word) - 1))
    cap_t, cap_b = fonts.product.getbbox("H")[1], fonts.product.getbbox("H")[3]
    for ch, w in zip(word, widths):
        left = text_size(fonts.product, ch)[2]
        draw_text(draw, (x - left, 93 - (cap_b - cap_t) // 2 - cap_t), ch, fonts.product,
                  (180, 184, 192))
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

def build(fonts):
    background = make_background(fonts)
    knob = make_knob_strip()
    light = make_light()
    panel_keep = [panel_row_colour(y) for y in range(PANEL_H)]
    return {
        "knob.bmp": quantize(knob, panel_keep),
        "background.bmp": quantize(background, panel_keep),
        "light.bmp": quantize(light),
    }


def check(pictures, blobs):
    failures = []
    expected_sizes = {"knob.bmp": (KNOB_SIZE, KNOB_SIZE * KNOB_FRAMES),
                      "background.bmp": (PANEL_W, PANEL_H), "light.bmp": (LIGHT_W, 2 * LIGHT_H)}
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
            import io
            with Image.open(io.BytesIO(blobs[name])) as other:
                if other.convert("RGB").tobytes() != decoded[name].tobytes():
                    failures.append(f"{name}: Pillow reads different pixels")
        except (OSError, ValueError) as error:
            print(f"note: Pillow cannot read {name} ({error}); own decoder only")
        print(f"{name}: {d_width}x{d_height}, {len(d_palette)} colours, "
              f"{len(blobs[name])} bytes, decoded pixel for pixel")

    # The knob images are copied opaquely over the panel: their corners must be the panel.
    bg, strip = decoded["background.bmp"], decoded["knob.bmp"]
    corners = [(0, 0), (KNOB_SIZE - 1, 0), (0, KNOB_SIZE - 1), (KNOB_SIZE - 1, KNOB_SIZE - 1)]
    for frame in range(KNOB_FRAMES):
        for _, (left, top, _, _) in KNOBS:
            for cx, cy in corners:
                if strip.getpixel((cx, frame * KNOB_SIZE + cy)) != bg.getpixel((left + cx, top + cy)):
                    failures.append(f"knob image {frame} corner {cx},{cy} differs from the "
                                    f"panel at knob x={left}")
    # The value displays are painted over at run time: the panel stays plain under them.
    for x0, x1 in DISPLAY_X:
        for y in range(*DISPLAY_Y):
            for x in range(x0, x1):
                if bg.getpixel((x, y)) != panel_row_colour(y):
                    failures.append(f"value display area not plain at {x},{y}")
    for failure in failures[:20]:
        print("FAIL:", failure)
    return not failures


def preview(pictures, path, scale):
    bg = indexed_to_rgb(*pictures["background.bmp"])
    strip = indexed_to_rgb(*pictures["knob.bmp"])
    light = indexed_to_rgb(*pictures["light.bmp"])
    for n, (_, (left, top, _, _)) in enumerate(KNOBS):
        frame = [21, 0, 42, 10, 30, 5, 37, 16, 26, 32, 11][n]
        bg.paste(strip.crop((0, frame * KNOB_SIZE, KNOB_SIZE, (frame + 1) * KNOB_SIZE)),
                 (left, top))
    for n, (_, (lx, ly)) in enumerate(LIGHTS):
        half = 1 if n in (1, 3) else 0
        bg.paste(light.crop((0, half * LIGHT_H, LIGHT_W, (half + 1) * LIGHT_H)), (lx, ly))
    sheet = Image.new("RGB", (PANEL_W, PANEL_H + 2 * KNOB_SIZE + 8), (30, 30, 30))
    sheet.paste(bg, (0, 0))
    # All knob images in two rows below the panel.
    for frame in range(KNOB_FRAMES):
        piece = strip.crop((0, frame * KNOB_SIZE, KNOB_SIZE, (frame + 1) * KNOB_SIZE))
        col, row = frame % 22, frame // 22
        sheet.paste(piece.resize((27, 27), Image.Resampling.LANCZOS),
                    (col * 27, PANEL_H + 4 + row * 29))
    sheet.paste(light.resize((36, 36), Image.Resampling.NEAREST), (PANEL_W - 40, PANEL_H + 4))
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
                        help="also write a preview of the panel with knobs and lights")
    parser.add_argument("--preview-scale", type=int, default=2)
    args = parser.parse_args()

    pictures = build(Fonts())
    blobs = {name: bmp_bytes(*picture) for name, picture in pictures.items()}
    os.makedirs(args.out, exist_ok=True)
    for name, blob in blobs.items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(blob)
    if args.preview:
        preview(pictures, args.preview, args.preview_scale)
    if args.check:
        on_disk = {}
        for name in blobs:
            with open(os.path.join(args.out, name), "rb") as f:
                on_disk[name] = f.read()
        if not check(pictures, on_disk):
            return 1
        print("check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
