#!/usr/bin/python3
"""Meshes real files with the built tool and measures what the meshes cover
against independent references:

- icons of Debian's icon themes: the fill's coverage against librsvg's
  rendering (rsvg-convert), as IoU on a fixed raster;
- the countries of a public-domain world map (Natural Earth's low resolution
  countries, shipped in python3-geopandas): each mesh's area against GEOS's
  area of its valid polygon, in double; the same for New York's boroughs
  (from the same package), shown but not a goal;
- the printable ASCII and Latin-1 glyphs of the DejaVu faces: the fill's
  coverage against FreeType's own antialiased rendering, as IoU; the same
  for a sample of a CJK font's ideographs, and Arabic, Devanagari and Latin
  lines shaped by the tool against Pango's layout drawn by librsvg, shown
  but not goals;
- one ring of many points: filled, with the ring's area.

It prints the figures and the worst cases. With --check it exits 1 when a
goal is missed (see GOALS), after printing what missed it.

The mesh is rasterized by sampling pixel centres inside the fill triangles;
the references count a pixel as covered when its alpha (or glyph coverage) is
at least half. The renderer gets a copy of each icon whose opacities are 1
where they are not 0, since the mesh covers what is painted whatever the
strength of its paint.
"""
import argparse
import concurrent.futures as futures
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import numpy as np

GOALS = {
    "icon_iou": 0.95,         # an icon passes at this IoU or more...
    "icon_share": 0.97,       # ...and this share of them must pass, none failing
    "country_error": 0.005,   # relative area error of every country
    "glyph_iou": 0.97,        # every glyph
}

ICON_THEMES = ["/usr/share/icons/Adwaita", "/usr/share/icons/breeze", "/usr/share/icons/Tango"]
DEJAVU = "/usr/share/fonts/truetype/dejavu"
CJK_FONT = "/usr/share/fonts/truetype/arphic/uming.ttc"
OPACITY = re.compile(r"((?:^|[^-\w])(?:fill-|stroke-|stop-)?opacity\s*(?:=\s*[\"']|:)\s*)([-+0-9.eE]+%?)")


def opaque(match):
    """An opacity as the tool reads it: 0 leaves the paint out, anything else
    paints fully; a gradient stop always paints (the shape it fills does)."""
    text = match.group(2)
    try:
        value = float(text.rstrip("%"))
    except ValueError:
        return match.group(0)
    painted = "stop-opacity" in match.group(1) or value > 0
    return match.group(1) + ("1" if painted else "0")


# ------------------------------------------------------------------ meshes

def read_obj_fill(path):
    """The fill triangles of an OBJ file written by the tool, as (T, 3, 2)
    float64 positions."""
    vertices, faces, group = [], [], None
    with open(path) as f:
        for line in f:
            if line.startswith("v "):
                parts = line.split()
                vertices.append((float(parts[1]), float(parts[2])))
            elif line.startswith("g "):
                group = line[2:].strip()
            elif line.startswith("f ") and group == "fill":
                faces.append([int(p.split("/")[0]) - 1 for p in line.split()[1:4]])
    if not faces:
        return np.zeros((0, 3, 2))
    return np.asarray(vertices, dtype=np.float64)[np.asarray(faces)]


def triangle_area(triangles):
    if len(triangles) == 0:
        return 0.0
    a, b, c = triangles[:, 0], triangles[:, 1], triangles[:, 2]
    cross = (b[:, 0] - a[:, 0]) * (c[:, 1] - a[:, 1]) - (b[:, 1] - a[:, 1]) * (c[:, 0] - a[:, 0])
    return float(np.abs(cross).sum() / 2.0)


def rasterize(triangles, width, height):
    """Pixels whose centre lies inside a triangle (or on its edge), for
    triangles already in pixel coordinates (x right, y down)."""
    covered = np.zeros((height, width), dtype=bool)
    for tri in triangles:
        x0 = max(int(math.floor(tri[:, 0].min() - 0.5)), 0)
        x1 = min(int(math.ceil(tri[:, 0].max() - 0.5)), width - 1)
        y0 = max(int(math.floor(tri[:, 1].min() - 0.5)), 0)
        y1 = min(int(math.ceil(tri[:, 1].max() - 0.5)), height - 1)
        if x1 < x0 or y1 < y0:
            continue
        xs = np.arange(x0, x1 + 1) + 0.5
        ys = np.arange(y0, y1 + 1)[:, None] + 0.5
        (ax, ay), (bx, by), (cx, cy) = tri
        d1 = (bx - ax) * (ys - ay) - (by - ay) * (xs - ax)
        d2 = (cx - bx) * (ys - by) - (cy - by) * (xs - bx)
        d3 = (ax - cx) * (ys - cy) - (ay - cy) * (xs - cx)
        inside = ((d1 >= 0) & (d2 >= 0) & (d3 >= 0)) | ((d1 <= 0) & (d2 <= 0) & (d3 <= 0))
        covered[y0:y1 + 1, x0:x1 + 1] |= inside
    return covered


def iou(a, b):
    union = np.count_nonzero(a | b)
    return 1.0 if union == 0 else np.count_nonzero(a & b) / union


def run_tool(tool, args, timeout=600):
    return subprocess.run([tool] + args, capture_output=True, text=True, timeout=timeout)


def batch(tool, inputs, out_dir, jobs):
    """Meshes a folder into OBJ fills; returns the tool's stderr lines."""
    os.makedirs(out_dir, exist_ok=True)
    run = run_tool(tool, [inputs, "--out-dir", out_dir, "--formats", "obj", "--no-edges", "-j", str(jobs)],
                   timeout=3600)
    return (run.stdout + run.stderr).splitlines()


def reason_for(name, lines):
    said = [l.strip() for l in lines if name in l and ("error" in l or "warning" in l or "fail" in l)]
    return re.sub(r"^(failed|outlinemesh): ", "", said[0])[:200] if said else "no output"


# ------------------------------------------------------------------ icons

def icon_files(count):
    """`count` SVG files spread evenly over the themes' sorted lists (each
    theme a third, or all of a theme that has fewer), symbolic links and
    repeats removed."""
    per_theme = []
    for theme in ICON_THEMES:
        seen, files = set(), []
        for root, _, names in os.walk(theme):
            for n in names:
                path = os.path.join(root, n)
                if n.endswith(".svg") and not os.path.islink(path):
                    real = os.path.realpath(path)
                    if real not in seen:
                        seen.add(real)
                        files.append(real)
        per_theme.append(sorted(files))
    chosen = []
    for t, files in enumerate(per_theme):
        share = count // len(per_theme) + (1 if t < count % len(per_theme) else 0)
        if files and share:
            step = len(files) / share
            chosen += [files[i] for i in sorted({int(k * step) for k in range(share)})]
    return chosen


LENGTH = re.compile(r"^\s*([-+]?[0-9.]+(?:[eE][-+]?[0-9]+)?)\s*(px)?\s*$")


def user_box(svg_path):
    """The root's user-space rectangle the renderer maps to the picture: the
    viewBox, else (0, 0, width, height) in px. None when it cannot be told."""
    root = ET.parse(svg_path).getroot()
    box = root.get("viewBox")
    if box:
        values = [float(v) for v in re.split(r"[\s,]+", box.strip())]
        return values if len(values) == 4 and values[2] > 0 and values[3] > 0 else None
    w, h = LENGTH.match(root.get("width", "")), LENGTH.match(root.get("height", ""))
    if not w or not h:
        return None
    return [0.0, 0.0, float(w.group(1)), float(h.group(1))]


ROOT_TAG = re.compile(r"<svg\b[^>]*>")
SIZE_ATTRIBUTE = re.compile(r"\s(?:width|height)\s*=\s*(?:\"[^\"]*\"|'[^']*')")


def without_root_size(text):
    """The document without its root's width and height, so that the renderer
    maps the viewBox onto the whole picture as the mesh is mapped. With them,
    a root whose width:height differs from its viewBox's (128 by 128 around
    a viewBox of 126 by 111.7) is drawn letterboxed inside a picture of the
    viewBox's shape, stretched."""
    root = ROOT_TAG.search(text)
    if not root:
        return text
    return text[:root.start()] + SIZE_ATTRIBUTE.sub("", root.group(0)) + text[root.end():]


def compare_icon(job):
    svg, obj, raster, work = job
    from PIL import Image
    box = user_box(svg)
    if box is None:
        return svg, None, "no usable viewBox or size"
    vx, vy, vw, vh = box
    scale = raster / max(vw, vh)
    width, height = max(1, round(vw * scale)), max(1, round(vh * scale))
    png = os.path.join(work, os.path.basename(obj) + ".png")
    painted = os.path.join(work, os.path.basename(obj) + ".svg")
    with open(svg, encoding="utf-8", errors="surrogateescape") as f:
        text = OPACITY.sub(opaque, f.read())
    if ET.parse(svg).getroot().get("viewBox"):
        text = without_root_size(text)
    with open(painted, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text)
    render = subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), painted, "-o", png],
                            capture_output=True, text=True)
    if render.returncode != 0:
        return svg, None, "the renderer failed: " + render.stderr.strip()[:120]
    reference = np.asarray(Image.open(png).convert("RGBA"))[:, :, 3] >= 128
    if not reference.any():
        return svg, None, "the renderer draws nothing"
    if not os.path.exists(obj):
        return svg, 0.0, "failed"
    tris = read_obj_fill(obj)
    # The tool's points are (x, -y) of the root's user units.
    pixels = np.empty_like(tris)
    pixels[..., 0] = (tris[..., 0] - vx) * width / vw
    pixels[..., 1] = (-tris[..., 1] - vy) * height / vh
    mesh = rasterize(pixels, reference.shape[1], reference.shape[0])
    return svg, iou(mesh, reference), ""


def check_icons(tool, count, raster, work, jobs):
    files = icon_files(count)
    inputs = os.path.join(work, "icons")
    os.makedirs(inputs, exist_ok=True)
    objs = {}
    for i, path in enumerate(files):
        theme = path.split("/")[4]
        name = "%03d_%s_%s" % (i, theme, os.path.basename(path))
        shutil.copyfile(path, os.path.join(inputs, name))
        objs[path] = (name, os.path.join(work, "icons_out", name[:-4] + ".obj"))
    lines = batch(tool, inputs, os.path.join(work, "icons_out"), jobs)
    jobs_list = [(path, obj, raster, work) for path, (_, obj) in objs.items()]
    results = []
    with futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        for svg, value, note in pool.map(compare_icon, jobs_list):
            if note == "failed":
                note = reason_for(objs[svg][0], lines)
                value = None
                results.append((svg, 0.0, "failed: " + note, True))
            else:
                results.append((svg, value, note, False))
    measured = [r for r in results if r[1] is not None]
    failed = [r for r in results if r[3]]
    passing = [r for r in measured if not r[3] and r[1] >= GOALS["icon_iou"]]
    skipped = [r for r in results if r[1] is None]
    share = len(passing) / len(measured) if measured else 0.0
    print("icons: %d chosen, %d measured at %d px, %d skipped (no reference)" %
          (len(files), len(measured), raster, len(skipped)))
    print("  IoU >= %.2f: %d of %d (%.1f%%); failed to mesh: %d" %
          (GOALS["icon_iou"], len(passing), len(measured), 100 * share, len(failed)))
    for lower in (0.8, 0.5):
        print("  IoU < %.1f: %d" % (lower, sum(1 for r in measured if r[1] < lower)))
    worst = sorted(measured, key=lambda r: r[1])[:15]
    for svg, value, note, _ in worst:
        if value < GOALS["icon_iou"]:
            print("  worst: %.3f %s %s" % (value, svg, note))
    for svg, _, note, _ in skipped[:5]:
        print("  skipped: %s (%s)" % (svg, note))
    ok = share >= GOALS["icon_share"] and not failed
    return ok, [svg for svg, value, _, f in results if f or (value is not None and value < GOALS["icon_iou"])]


# ------------------------------------------------------------------ maps

def map_features(which):
    import geopandas
    features = []
    if which in ("countries", "all"):
        frame = geopandas.read_file(geopandas.datasets.get_path("naturalearth_lowres"))
        features += [("country", row.name, row.geometry) for row in frame.itertuples()]
    if which == "all":
        frame = geopandas.read_file(geopandas.datasets.get_path("nybb"))
        features += [("borough", row.BoroName, row.geometry) for row in frame.itertuples()]
    return features


def check_maps(tool, which, names, work, jobs):
    from shapely.geometry import mapping
    from shapely.validation import make_valid
    features = map_features(which)
    if names:
        features = [f for f in features if f[1] in names]
        missing = set(names) - {f[1] for f in features}
        if missing:
            print("maps: not in the data: %s" % ", ".join(sorted(missing)))
            return False, sorted(missing)
    inputs = os.path.join(work, "maps")
    os.makedirs(inputs, exist_ok=True)
    files = []
    for i, (kind, name, geometry) in enumerate(features):
        stem = "%03d_%s" % (i, re.sub(r"[^A-Za-z0-9]+", "_", name))
        document = {"type": "FeatureCollection", "features": [
            {"type": "Feature", "properties": {"name": name}, "geometry": mapping(geometry)}]}
        with open(os.path.join(inputs, stem + ".geojson"), "w") as f:
            json.dump(document, f)
        files.append((kind, name, stem, make_valid(geometry).area, len(geometry.exterior.coords)
                      if geometry.geom_type == "Polygon" else sum(len(p.exterior.coords) for p in geometry.geoms)))
    lines = batch(tool, inputs, os.path.join(work, "maps_out"), jobs)
    results = []
    for kind, name, stem, reference, points in files:
        obj = os.path.join(work, "maps_out", stem + ".obj")
        if not os.path.exists(obj):
            results.append((kind, name, None, reference, "failed: " + reason_for(stem, lines)))
            continue
        area = triangle_area(read_obj_fill(obj))
        note = reason_for(stem, lines) if any(stem in l for l in lines if "warning" in l) else ""
        results.append((kind, name, area, reference, note))
    bad = []
    for kind in sorted({r[0] for r in results}):
        group = [r for r in results if r[0] == kind]
        errors = [(abs(r[2] - r[3]) / r[3] if r[2] is not None else float("inf"), r) for r in group]
        within = sum(1 for e, _ in errors if e <= GOALS["country_error"])
        # Countries are the goal; New York's boroughs (large coordinates,
        # rings of thousands of points) are shown beside them.
        print("%s areas%s: %d of %d within %.1f%% of the valid polygon's area" %
              (kind, "" if kind == "country" else " (shown, not a goal)", within, len(group),
               100 * GOALS["country_error"]))
        for e, (_, name, area, ref, note) in sorted(errors, key=lambda x: -x[0])[:10]:
            if e > GOALS["country_error"] or e > 1e-6:
                shown = "no mesh" if area is None else "%.9g vs %.9g (%.4f%%)" % (area, ref, 100 * e)
                print("  worst: %s: %s %s" % (name, shown, note))
            if e > GOALS["country_error"] and kind == "country":
                bad.append(name)
    if which != "none" and not names:
        # The whole map as one file, every feature an element of it.
        import geopandas
        whole = os.path.join(work, "world")
        os.makedirs(whole, exist_ok=True)
        frame = geopandas.read_file(geopandas.datasets.get_path("naturalearth_lowres"))
        frame.to_file(os.path.join(whole, "world.geojson"), driver="GeoJSON")
        run = run_tool(tool, [os.path.join(whole, "world.geojson"), "-o", os.path.join(whole, "world.obj"),
                              "--no-edges", "-j", str(jobs)])
        area = triangle_area(read_obj_fill(os.path.join(whole, "world.obj"))) if run.returncode == 0 else None
        total = sum(r[3] for r in results if r[0] == "country")
        print("world map in one file: exit %d, area %s of %.9g; %s" % (
            run.returncode, "none" if area is None else "%.9g" % area, total,
            (run.stderr.strip().splitlines() or ["no message"])[-1][:200]))
    return not bad, bad


# ------------------------------------------------------------------ glyphs

def glyph_codes():
    return list(range(0x21, 0x7F)) + list(range(0xA1, 0x100))


def compare_glyph(job):
    font, code, obj, pixels_per_em = job
    import freetype
    face = freetype.Face(font)
    if face.get_char_index(code) == 0:
        return font, code, None, "not in the font"
    face.set_char_size(pixels_per_em * 64)
    face.load_char(chr(code), freetype.FT_LOAD_RENDER | freetype.FT_LOAD_NO_HINTING | freetype.FT_LOAD_NO_BITMAP)
    bitmap = face.glyph.bitmap
    if bitmap.rows == 0 or bitmap.width == 0:
        return font, code, None, "empty in FreeType"
    coverage = np.array(bitmap.buffer, dtype=np.uint8).reshape(bitmap.rows, bitmap.pitch)[:, :bitmap.width]
    left, top = face.glyph.bitmap_left, face.glyph.bitmap_top
    if not os.path.exists(obj):
        return font, code, 0.0, "failed"
    tris = read_obj_fill(obj) * (pixels_per_em / face.units_per_EM)
    # Put both on one canvas holding the bitmap and the mesh.
    pad = 4
    if len(tris):
        x_min = min(left, int(math.floor(tris[..., 0].min()))) - pad
        x_max = max(left + bitmap.width, int(math.ceil(tris[..., 0].max()))) + pad
        y_max = max(top, int(math.ceil(tris[..., 1].max()))) + pad
        y_min = min(top - bitmap.rows, int(math.floor(tris[..., 1].min()))) - pad
    else:
        x_min, x_max, y_min, y_max = left - pad, left + bitmap.width + pad, top - bitmap.rows - pad, top + pad
    width, height = x_max - x_min, y_max - y_min
    reference = np.zeros((height, width), dtype=bool)
    row0, col0 = y_max - top, left - x_min
    reference[row0:row0 + bitmap.rows, col0:col0 + bitmap.width] = coverage >= 128
    pixels = np.empty_like(tris)
    pixels[..., 0] = tris[..., 0] - x_min
    pixels[..., 1] = y_max - tris[..., 1]
    mesh = rasterize(pixels, width, height)
    return font, code, iou(mesh, reference), ""


def dejavu_glyphs(faces):
    fonts = sorted(os.path.join(DEJAVU, f) for f in os.listdir(DEJAVU) if f.endswith(".ttf"))
    if faces == "sans":
        fonts = [os.path.join(DEJAVU, "DejaVuSans.ttf")]
    return [(font, code) for font in fonts for code in glyph_codes()]


def cjk_glyphs(count):
    """`count` ideographs of AR PL UMing spread over U+4E00 to U+9FFF."""
    import freetype
    face = freetype.Face(CJK_FONT)
    present = [c for c in range(0x4E00, 0xA000) if face.get_char_index(c)]
    step = max(1, len(present) // count)
    return [(CJK_FONT, code) for code in present[::step][:count]]


def check_glyphs(tool, label, glyphs, pixels_per_em, work, jobs):
    fonts = sorted({font for font, _ in glyphs})
    out = os.path.join(work, "glyphs")
    os.makedirs(out, exist_ok=True)
    runs = [(font, code, os.path.join(out, "%s_%04X.obj" % (os.path.basename(font).split(".")[0], code)))
            for font, code in glyphs]

    def mesh(run):
        font, code, obj = run
        result = run_tool(tool, ["--font", font, "--glyph", "U+%04X" % code, "--units", "font", "--no-edges",
                                 "-j", "1", "-o", obj])
        return run, result.returncode, result.stderr.strip()

    reasons = {}
    with futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for (font, code, obj), code_, err in pool.map(mesh, runs):
            if code_ != 0:
                reasons[(font, code)] = err.splitlines()[-1][:200] if err else "exit %d" % code_
    results = []
    with futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        for font, code, value, note in pool.map(compare_glyph, [(f, c, o, pixels_per_em) for f, c, o in runs]):
            if note == "failed":
                note = "failed: " + reasons.get((font, code), "no output")
            results.append((font, code, value, note))
    measured = [r for r in results if r[2] is not None]
    passing = [r for r in measured if r[2] >= GOALS["glyph_iou"]]
    print("%s: %d faces, %d glyphs measured at %d px per em (%d not in a face or empty)" %
          (label, len(fonts), len(measured), pixels_per_em, len(results) - len(measured)))
    lowest = min(measured, key=lambda r: r[2])
    print("  IoU >= %.2f: %d of %d; lowest %.4f (%s U+%04X), median %.4f" % (
        GOALS["glyph_iou"], len(passing), len(measured), lowest[2], os.path.basename(lowest[0]), lowest[1],
        float(np.median([r[2] for r in measured]))))
    bad = []
    for font, code, value, note in sorted(measured, key=lambda r: r[2])[:15]:
        if value < GOALS["glyph_iou"]:
            print("  worst: %.4f %s U+%04X %r %s" % (value, os.path.basename(font), code, chr(code), note))
    for font, code, value, note in measured:
        if value < GOALS["glyph_iou"]:
            bad.append("%s U+%04X" % (os.path.basename(font), code))
    return not bad, bad


# ------------------------------------------------------------------ shaped text

TEXTS = [
    ("/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf", "Amiri", "\u0627\u0644\u0633\u0644\u0627\u0645 "
     "\u0639\u0644\u064a\u0643\u0645"),
    (DEJAVU + "/DejaVuSans.ttf", "DejaVu Sans", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"),
    ("/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf", "Lohit Devanagari",
     "\u0928\u092e\u0938\u094d\u0924\u0947 \u0915\u094d\u0937\u093f\u0924\u093f\u091c"),
    (DEJAVU + "/DejaVuSerif.ttf", "DejaVu Serif", "AVATAR To Wa f\u00e6\u00c7\u00e7"),
]


def check_texts(tool, work):
    """Lines of text shaped and meshed by the tool against the same text laid
    out by Pango (HarfBuzz) and drawn by librsvg, at 100 px per em. Shown,
    not a goal: it sees shaping (order, joining, conjuncts, kerning) and the
    fill together."""
    import freetype
    from PIL import Image
    out = os.path.join(work, "texts")
    os.makedirs(out, exist_ok=True)
    size, left, baseline = 100, 20, 150
    print("shaped text against Pango and librsvg (shown, not a goal):")
    for i, (font, family, text) in enumerate(TEXTS):
        matched = subprocess.run(["fc-match", "-f", "%{file}", family], capture_output=True, text=True).stdout
        if os.path.realpath(matched) != os.path.realpath(font):
            print("  skipped %s: fontconfig gives %s" % (family, matched))
            continue
        obj = os.path.join(out, "%d.obj" % i)
        run = run_tool(tool, ["--font", font, "--text", text, "--units", "font", "--no-edges", "-o", obj])
        if run.returncode != 0:
            print("  %s %r: the tool failed: %s" % (family, text, run.stderr.strip()[-200:]))
            continue
        tris = read_obj_fill(obj) * (size / freetype.Face(font).units_per_EM)
        width = int(math.ceil(tris[..., 0].max())) + 2 * left if len(tris) else 400
        svg = os.path.join(out, "%d.svg" % i)
        with open(svg, "w", encoding="utf-8") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="220" viewBox="0 0 %d 220">'
                    '<text x="%d" y="%d" font-family="%s" font-size="%d" '
                    'style="text-rendering:geometricPrecision">%s</text></svg>' %
                    (width, width, left, baseline, family, size, text))
        png = os.path.join(out, "%d.png" % i)
        subprocess.run(["rsvg-convert", svg, "-o", png], check=True)
        reference = np.asarray(Image.open(png).convert("RGBA"))[:, :, 3] >= 128
        pixels = np.empty_like(tris)
        pixels[..., 0] = tris[..., 0] + left
        pixels[..., 1] = baseline - tris[..., 1]
        mesh = rasterize(pixels, reference.shape[1], reference.shape[0])
        print("  IoU %.4f %s %r" % (iou(mesh, reference), family, text))


# ------------------------------------------------------------------ big ring

def check_big_ring(tool, points, work):
    """A wavy ring of `points` points, as GeoJSON: filled, with its area."""
    angles = np.arange(points) * (2 * math.pi / points)
    radius = 1000.0 * (1 + 0.05 * np.sin(97 * angles))
    ring = np.stack([radius * np.cos(angles), radius * np.sin(angles)], axis=1)
    x, y = ring[:, 0], ring[:, 1]
    area = 0.5 * abs(float(np.dot(x, np.roll(y, -1)) - np.dot(y, np.roll(x, -1))))
    coords = ring.tolist() + [ring[0].tolist()]
    path = os.path.join(work, "ring.geojson")
    with open(path, "w") as f:
        json.dump({"type": "Polygon", "coordinates": [coords]}, f)
    obj = os.path.join(work, "ring.obj")
    run = run_tool(tool, [path, "-o", obj, "--no-edges"], timeout=1800)
    filled = triangle_area(read_obj_fill(obj)) if run.returncode == 0 and os.path.exists(obj) else None
    error = None if filled is None else abs(filled - area) / area
    print("ring of %d points: exit %d, %s" % (points, run.returncode, "no fill: " +
                                                 (run.stderr.strip().splitlines() or [""])[-1][:200]
                                                 if filled is None else
                                                 "area %.9g of %.9g (%.2g relative)" % (filled, area, error)))
    ok = error is not None and error <= 1e-4
    return ok, [] if ok else ["ring of %d points" % points]


# ------------------------------------------------------------------ main

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True, help="the built outlinemesh")
    parser.add_argument("--icons", type=int, default=300, help="how many icons (0: none)")
    parser.add_argument("--maps", choices=["none", "countries", "all"], default="all",
                        help="countries, or countries and New York's boroughs")
    parser.add_argument("--countries", default="", help="only these countries, comma separated")
    parser.add_argument("--faces", choices=["none", "sans", "all"], default="all", help="DejaVu faces")
    parser.add_argument("--cjk", type=int, default=300, help="ideographs of a CJK font (0: none)")
    parser.add_argument("--texts", type=int, default=1, help="1: shaped text against Pango, 0: not")
    parser.add_argument("--ring", type=int, default=100000, help="points of the big ring (0: none)")
    parser.add_argument("--raster", type=int, default=256, help="icon raster (longest side) in pixels")
    parser.add_argument("--em", type=int, default=256, help="glyph raster: pixels per em")
    parser.add_argument("--jobs", type=int, default=min(16, os.cpu_count() or 1))
    parser.add_argument("--work", help="folder for the files made (default: a temporary one, removed)")
    parser.add_argument("--check", action="store_true", help="exit 1 when a goal is missed")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="real_files_")
    os.makedirs(work, exist_ok=True)
    missed = []
    try:
        if args.icons > 0:
            ok, bad = check_icons(args.tool, args.icons, args.raster, work, args.jobs)
            missed += [] if ok else ["icons: " + ", ".join(os.path.basename(b) for b in bad)]
        if args.maps != "none":
            names = [n for n in args.countries.split(",") if n]
            ok, bad = check_maps(args.tool, args.maps, names, work, args.jobs)
            missed += [] if ok else ["maps: " + ", ".join(bad)]
        if args.faces != "none":
            ok, bad = check_glyphs(args.tool, "DejaVu glyphs", dejavu_glyphs(args.faces), args.em, work, args.jobs)
            missed += [] if ok else ["glyphs: " + ", ".join(bad)]
        if args.cjk > 0:
            # Measured and shown, not one of the goals.
            check_glyphs(args.tool, "CJK glyphs (shown, not a goal)", cjk_glyphs(args.cjk), args.em, work,
                         args.jobs)
        if args.texts:
            check_texts(args.tool, work)
        if args.ring > 0:
            ok, bad = check_big_ring(args.tool, args.ring, work)
            missed += [] if ok else bad
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    print("goals %s" % ("met" if not missed else "missed"))
    for m in missed:
        print("  missed: " + m[:2000])
    return 1 if args.check and missed else 0


if __name__ == "__main__":
    sys.exit(main())
