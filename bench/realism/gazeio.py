"""Recordings as the benchmark reads them: one eye at 500 Hz on a 1024 x 768
px screen of 380 x 300 mm seen from 670 mm; a text file a recording with
`time_ms x_px y_px label` a line, `0 0` for no gaze, `#` for comments."""

import math
import os
from dataclasses import dataclass

import numpy as np

SCREEN_PX = (1024, 768)
SCREEN_MM = (380.0, 300.0)
DISTANCE_MM = 670.0
RATE_HZ = 500.0


def pixels_per_degree():
    """Pixels per degree at the screen's centre, horizontally and vertically:
    the conversion the simulated core uses, so that its degrees come back."""
    mm_per_degree = DISTANCE_MM * math.tan(math.radians(1.0))
    return [mm_per_degree / (mm / px) for px, mm in zip(SCREEN_PX, SCREEN_MM)]


@dataclass
class Recording:
    name: str
    kind: str  # "viewing" or "pursuit"
    t: np.ndarray  # ms from the first sample
    x: np.ndarray  # px, NaN without gaze
    y: np.ndarray
    label: np.ndarray  # the human coder's labels (0 when there are none)

    def degrees(self):
        ppd = pixels_per_degree()
        return self.x / ppd[0], self.y / ppd[1]


def read_recording(path, kind):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = line.split()
            if len(parts) < 3:
                continue
            label = int(float(parts[3])) if len(parts) > 3 else 0
            rows.append((float(parts[0]), float(parts[1]), float(parts[2]), label))
    a = np.array(rows, dtype=float).reshape(-1, 4)
    t = a[:, 0] - a[0, 0] if len(a) else a[:, 0]
    x, y = a[:, 1].copy(), a[:, 2].copy()
    gone = (x == 0) & (y == 0)
    x[gone] = np.nan
    y[gone] = np.nan
    name = os.path.splitext(os.path.basename(path))[0]
    return Recording(name, kind, t, x, y, a[:, 3].astype(int))


def read_folder(folder):
    """The recordings under `folder`: those in a `dots/` subfolder (or a
    folder of that name) are pursuit of a moving target, the rest free
    viewing. Files ending in .tsv or .txt, in name order."""
    found = []
    for root, _dirs, files in os.walk(folder):
        for f in sorted(files):
            if not f.endswith((".tsv", ".txt")) or f.lower() == "readme.txt":
                continue
            rel = os.path.relpath(os.path.join(root, f), folder)
            parts = rel.split(os.sep)
            kind = "pursuit" if "dots" in parts[:-1] or os.path.basename(
                os.path.normpath(folder)) == "dots" else "viewing"
            found.append((rel, kind))
    found.sort()
    recs = []
    for rel, kind in found:
        r = read_recording(os.path.join(folder, rel), kind)
        if len(r.t) >= 100:
            recs.append(r)
    return recs


def write_recording(rec, path):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# time_ms\tx_px\ty_px\tlabel  (simulated; 0 0 = no gaze)\n")
        for t, x, y in zip(rec.t, rec.x, rec.y):
            if np.isnan(x) or np.isnan(y):
                f.write("%d\t0\t0\t0\n" % t)
            else:
                f.write("%d\t%.2f\t%.2f\t0\n" % (t, x, y))
