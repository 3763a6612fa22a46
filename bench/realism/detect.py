"""The benchmark's event detector, run alike on human and simulated
recordings: velocity from a Savitzky-Golay filter, an adaptive saccade
threshold from the recording's own noise (median + 8 robust SD of the
velocities under it, iterated until it settles; onset at + 4), saccade onsets and
offsets at the velocity's local minima under those thresholds, a
post-saccadic oscillation where the velocity rises over the onset threshold
again within 40 ms of a saccade's end, and the intervals between split into
fixation and pursuit by how fast a line fitted to them moves. Samples without
gaze are losses.

The thresholds follow the adaptive scheme of Nystrom and Holmqvist (2010,
Behavior Research Methods 42:188), with a robust spread (the median absolute
deviation) in place of the SD so that a noisy recording's saccades do not
pull the threshold up without end; post-saccadic oscillations are read as
that paper's "glissades" are, from the velocity just after a saccade.
"""

from dataclasses import dataclass, field

import numpy as np
from scipy.signal import savgol_filter

from gazeio import RATE_HZ

SG_WINDOW = 7  # samples: 14 ms at 500 Hz
SG_ORDER = 2
MIN_SACCADE_MS = 8
PEAK_SD = 8  # robust SDs of the slow velocities over their median
PSO_WINDOW_MS = 40
LOSS_MARGIN_MS = 20  # saccades this close to a loss belong to it (blink edges)
PURSUIT_DEG_S = 4.0  # steady speed above which an interval pursues
MIN_RUN_MS = 40  # shortest fixation
MIN_PURSUIT_MS = 80  # shortest pursuit


@dataclass
class Saccade:
    on: int
    off: int  # inclusive
    amplitude: float  # deg
    peak_v: float  # deg/s
    peak_at: int
    dx: float  # unit direction
    dy: float
    near_loss: bool
    pso_on: int = -1
    pso_off: int = -1


@dataclass
class Detection:
    dt_ms: float
    x: np.ndarray  # deg, NaN without gaze
    y: np.ndarray
    xs: np.ndarray  # smoothed
    ys: np.ndarray
    v: np.ndarray  # deg/s, NaN where unknown
    valid: np.ndarray
    peak_threshold: float
    onset_threshold: float
    saccades: list = field(default_factory=list)
    fixations: list = field(default_factory=list)  # (on, off) inclusive
    pursuits: list = field(default_factory=list)
    losses: list = field(default_factory=list)


def runs(mask):
    """(start, end inclusive) of each run of True."""
    m = np.concatenate([[False], np.asarray(mask, bool), [False]])
    d = np.diff(m.astype(int))
    starts = np.flatnonzero(d == 1)
    ends = np.flatnonzero(d == -1) - 1
    return list(zip(starts.tolist(), ends.tolist()))


def _filtered(x, y, valid, dt_s):
    n = len(x)
    xs = np.full(n, np.nan)
    ys = np.full(n, np.nan)
    v = np.full(n, np.nan)
    for a, b in runs(valid):
        if b - a + 1 < SG_WINDOW:
            xs[a:b + 1] = x[a:b + 1]
            ys[a:b + 1] = y[a:b + 1]
            continue
        seg = slice(a, b + 1)
        xs[seg] = savgol_filter(x[seg], SG_WINDOW, SG_ORDER)
        ys[seg] = savgol_filter(y[seg], SG_WINDOW, SG_ORDER)
        v[seg] = np.hypot(np.gradient(xs[seg]), np.gradient(ys[seg])) / dt_s
    return xs, ys, v


def _robust(u):
    med = np.median(u)
    return med, 1.4826 * np.median(np.abs(u - med))


def _thresholds(v):
    """Peak and onset thresholds: median + 8 and + 4 robust SD (from the
    median absolute deviation) of the velocities under the peak threshold,
    iterated until it settles. The robust spread keeps a noisy recording's
    saccades from pulling the threshold up without end."""
    w = v[np.isfinite(v)]
    if len(w) < 50:
        return 100.0, 50.0
    pt = 200.0
    for _ in range(100):
        u = w[w < pt]
        if len(u) < 20:
            break
        med, sd = _robust(u)
        new = med + PEAK_SD * sd
        done = abs(new - pt) < 1
        pt = new
        if done:
            break
    med, sd = _robust(w[w < pt])
    return pt, med + PEAK_SD / 2 * sd


def detect(rec):
    xd, yd = rec.degrees()
    n = len(xd)
    dt_ms = 1000.0 / RATE_HZ
    valid = np.isfinite(xd) & np.isfinite(yd)
    xs, ys, v = _filtered(xd, yd, valid, dt_ms / 1000.0)
    pt, on_thr = _thresholds(v)
    det = Detection(dt_ms, xd, yd, xs, ys, v, valid, pt, on_thr)
    det.losses = runs(~valid)
    margin = int(round(LOSS_MARGIN_MS / dt_ms))
    loss_near = np.zeros(n, bool)
    for a, b in det.losses:
        loss_near[max(0, a - margin):min(n, b + margin + 1)] = True

    def ok(i):
        return 0 <= i < n and np.isfinite(v[i])

    above = np.where(np.isfinite(v), v, 0) > pt
    taken = np.zeros(n, bool)
    saccades = []
    for a, b in runs(above):
        if taken[a:b + 1].any():
            continue
        peak = a + int(np.argmax(v[a:b + 1]))
        i = peak
        while ok(i - 1) and (v[i] >= on_thr or v[i - 1] < v[i]):
            i -= 1
        lo = max(0, i - int(40 / dt_ms))
        before = v[lo:i]
        before = before[np.isfinite(before)]
        local = before.mean() + 3 * before.std() if len(before) >= 5 else on_thr
        off_thr = 0.7 * on_thr + 0.3 * local
        j = peak
        while ok(j + 1) and (v[j] >= off_thr or v[j + 1] < v[j]):
            j += 1
        if saccades:
            i = max(i, max(saccades[-1].off, saccades[-1].pso_off) + 1)
        if (j - i + 1) * dt_ms < MIN_SACCADE_MS or peak < i:
            continue
        ddx, ddy = xs[j] - xs[i], ys[j] - ys[i]
        amp = float(np.hypot(ddx, ddy))
        s = Saccade(i, j, amp, float(v[peak]), peak, ddx / max(amp, 1e-9), ddy / max(amp, 1e-9),
                    bool(loss_near[i] or loss_near[j] or not ok(i - 1) or not ok(j + 1)))
        # A post-saccadic oscillation: the velocity rises over the onset
        # threshold again soon after the saccade's end.
        end = min(n - 1, j + int(PSO_WINDOW_MS / dt_ms))
        k = j + 1
        last_high = -1
        while k <= end and ok(k):
            if v[k] >= on_thr:
                last_high = k
            k += 1
        if last_high > j and not s.near_loss:
            m = last_high
            while ok(m + 1) and (v[m] >= off_thr or v[m + 1] < v[m]):
                m += 1
            s.pso_on, s.pso_off = j + 1, m
        stop = max(j, s.pso_off)
        taken[i:stop + 1] = True
        saccades.append(s)
    det.saccades = saccades

    # The intervals between saccades, oscillations and losses: pursuit when
    # the gaze moves steadily (a line fitted to the interval), else fixation.
    # Short intervals are fixations: their fitted speed is mostly noise.
    min_run = int(round(MIN_RUN_MS / dt_ms))
    min_pursuit = int(round(MIN_PURSUIT_MS / dt_ms))
    for a, b in runs(valid & ~taken):
        if b - a + 1 < min_run:
            continue
        if b - a + 1 >= min_pursuit:
            tt = np.arange(b - a + 1) * dt_ms / 1000.0
            speed = np.hypot(np.polyfit(tt, xd[a:b + 1], 1)[0], np.polyfit(tt, yd[a:b + 1], 1)[0])
            if speed > PURSUIT_DEG_S:
                det.pursuits.append((a, b))
                continue
        det.fixations.append((a, b))
    return det
