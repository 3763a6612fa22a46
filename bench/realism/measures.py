"""What the benchmark measures on a set of recordings, from the detector's
events: the same figures for human and simulated eyes."""

import warnings

import numpy as np
from scipy.optimize import curve_fit
from scipy.stats import ks_2samp

SPECTRUM_WINDOW = 64  # samples (128 ms at 500 Hz): the spectrum's frequency step is 7.8 Hz
NOISE_TRIM = 5  # samples left out at each end of a fixation for the noise figures
AMPLITUDE_BINS = [0, 1, 2, 5, 10, np.inf]
TTP_BANDS = [(2, 5), (5, 10), (10, 30)]


# The main sequence's usual form, peak velocity against amplitude (Baloh et
# al. 1975, Neurology 25:1065).
def main_sequence(a, vmax, c):
    return vmax * (1 - np.exp(-a / c))


def fit_main_sequence(amps, peaks):
    amps, peaks = np.asarray(amps), np.asarray(peaks)
    if len(amps) < 5:
        return np.nan, np.nan
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            p, _ = curve_fit(main_sequence, amps, peaks, p0=(500, 5),
                             bounds=([1, 0.05], [5000, 100]), maxfev=20000)
        except (RuntimeError, ValueError):
            return np.nan, np.nan
    return float(p[0]), float(p[1])


def _clean_saccades(det):
    return [s for s in det.saccades if not s.near_loss]


def pooled(pairs):
    """Pools events and samples over the recordings in `pairs` ([(rec, det)])."""
    out = {k: [] for k in (
        "slope", "lag", "s2s", "fixv", "over", "pso", "pso_amp", "pso_v", "amp", "peak",
        "dur", "ttp", "fixdur", "o2o", "loss", "lossdur", "drift", "pursuit_share",
        "pursuit_speed", "sacc_rate", "n", "valid")}
    freqs = np.fft.rfftfreq(SPECTRUM_WINDOW, 1 / 500.0)
    band = (freqs >= 50) & (freqs < 250)
    taper = np.hanning(SPECTRUM_WINDOW)
    for rec, det in pairs:
        n = len(det.x)
        dt = det.dt_ms
        out["n"].append(n)
        out["valid"].append(int(det.valid.sum()))
        ss, d1, d5, spectra = [], [], [], []
        for a, b in det.fixations:
            x, y = det.x[a:b + 1], det.y[a:b + 1]
            out["fixv"].append(det.v[a:b + 1])
            # The noise in the fixation's inside, away from the saccades' tails.
            ia, ib = a + NOISE_TRIM, b - NOISE_TRIM
            if ib - ia + 1 > 10:
                xi, yi = det.x[ia:ib + 1], det.y[ia:ib + 1]
                ss.append(np.diff(xi) ** 2 + np.diff(yi) ** 2)
                d1.append(np.diff(xi) ** 2 + np.diff(yi) ** 2)
                d5.append((xi[5:] - xi[:-5]) ** 2 + (yi[5:] - yi[:-5]) ** 2)
            for w in range(ia, ib + 1 - SPECTRUM_WINDOW + 1, SPECTRUM_WINDOW):
                seg = det.x[w:w + SPECTRUM_WINDOW]
                tt = np.arange(SPECTRUM_WINDOW)
                seg = seg - np.polyval(np.polyfit(tt, seg, 1), tt)
                spectra.append(np.abs(np.fft.rfft(seg * taper)) ** 2)
            dur = (b - a + 1) * dt
            if a > 0 and b < n - 1:
                out["fixdur"].append(dur)
            if dur >= 100:
                tt = np.arange(b - a + 1) * dt / 1000.0
                sx = np.polyfit(tt, x, 1)[0]
                sy = np.polyfit(tt, y, 1)[0]
                out["drift"].append(np.hypot(sx, sy))
        if ss:
            out["s2s"].append(float(np.sqrt(np.mean(np.concatenate(ss)))))
            out["lag"].append(float(np.sqrt(np.concatenate(d5).mean() /
                                            np.concatenate(d1).mean())))
        if spectra:
            psd = np.mean(spectra, axis=0)
            out["slope"].append(float(np.polyfit(np.log10(freqs[band]), np.log10(psd[band]), 1)[0]))
        clean = _clean_saccades(det)
        for s in clean:
            out["amp"].append(s.amplitude)
            out["peak"].append(s.peak_v)
            out["dur"].append((s.off - s.on) * dt)
            out["ttp"].append((s.peak_at - s.on) / max(s.off - s.on, 1))
            out["pso"].append(s.pso_on >= 0)
            if s.pso_on >= 0:
                seg = slice(s.off, s.pso_off + 1)
                proj = (det.xs[seg] - det.xs[s.on]) * s.dx + (det.ys[seg] - det.ys[s.on]) * s.dy
                out["pso_amp"].append(float(np.nanmax(proj) - np.nanmin(proj)))
                out["pso_v"].append(float(np.nanmax(det.v[s.pso_on:s.pso_off + 1])))
            if s.amplitude >= 3:
                # Overshoot: the furthest point along the saccade's direction,
                # up to 40 ms after its end, beyond where the eye then rests
                # (40-60 ms after the end).
                a, b = s.off + 20, s.off + 30
                if b < n and det.valid[s.on:b + 1].all():
                    proj = ((det.xs[s.on:b + 1] - det.xs[s.on]) * s.dx +
                            (det.ys[s.on:b + 1] - det.ys[s.on]) * s.dy)
                    rest = np.median(proj[a - s.on:])
                    out["over"].append(float(np.max(proj[:a - s.on]) - rest) > 0.1)
        onsets = [s.on for s in clean]
        for p, q in zip(onsets, onsets[1:]):
            if det.valid[p:q + 1].all():
                out["o2o"].append((q - p) * dt)
        out["loss"].append(int((~det.valid).sum()))
        for a, b in det.losses:
            out["lossdur"].append((b - a + 1) * dt)
        pur = sum(b - a + 1 for a, b in det.pursuits)
        out["pursuit_share"].append((pur, int(det.valid.sum())))
        for a, b in det.pursuits:
            if b - a + 1 >= 20:
                tt = np.arange(b - a + 1) * dt / 1000.0
                out["pursuit_speed"].append(float(np.hypot(np.polyfit(tt, det.x[a:b + 1], 1)[0],
                                                           np.polyfit(tt, det.y[a:b + 1], 1)[0])))
        out["sacc_rate"].append((len(clean), det.valid.sum() * dt / 1000.0))
    return out


def figures(p):
    """The table's figures from pooled events."""
    f = {}
    for k in ("slope", "lag", "s2s"):
        a = np.array(p[k])
        f[k] = (np.median(a), a.min(), a.max()) if len(a) else (np.nan,) * 3
    fv = np.concatenate(p["fixv"]) if p["fixv"] else np.array([])
    fv = fv[np.isfinite(fv)]
    f["fixv"] = float(np.median(fv)) if len(fv) else np.nan
    f["over"] = (float(np.mean(p["over"])), len(p["over"])) if p["over"] else (np.nan, 0)
    f["pso_share"] = float(np.mean(p["pso"])) if p["pso"] else np.nan
    f["pso"] = ((float(np.median(p["pso_amp"])), float(np.median(p["pso_v"])))
                if p["pso_amp"] else (np.nan, np.nan))
    amp = np.array(p["amp"])
    peak = np.array(p["peak"])
    dur = np.array(p["dur"])
    ttp = np.array(p["ttp"])
    f["n_sacc"] = len(amp)
    f["fit"] = fit_main_sequence(amp, peak)
    band = (amp >= 1.5) & (amp < 3)
    f["small"] = ((float(np.median(peak[band])), float(np.median(dur[band])), int(band.sum()))
                  if band.any() else (np.nan, np.nan, 0))
    f["ttp"] = []
    for lo, hi in TTP_BANDS:
        sel = (amp >= lo) & (amp < hi)
        f["ttp"].append((float(np.median(ttp[sel])) if sel.any() else np.nan, int(sel.sum())))
    if len(amp):
        h, _ = np.histogram(amp, AMPLITUDE_BINS)
        f["hist"] = (100.0 * h / len(amp)).tolist()
    else:
        f["hist"] = [np.nan] * (len(AMPLITUDE_BINS) - 1)
    fd = np.array(p["fixdur"])
    if len(fd):
        f["fixdur"] = (float(np.median(fd)), float(np.percentile(fd, 25)),
                       float(np.percentile(fd, 75)), 100.0 * float(np.mean(fd < 100)), len(fd))
    else:
        f["fixdur"] = (np.nan,) * 4 + (0,)
    o2o = np.array(p["o2o"])
    f["o2o"] = (float(np.percentile(o2o, 90)), float(o2o.max())) if len(o2o) else (np.nan,) * 2
    ld = np.array(p["lossdur"])
    f["loss"] = (100.0 * sum(p["loss"]) / max(sum(p["n"]), 1), int((ld < 50).sum()), len(ld))
    f["drift"] = float(np.median(p["drift"])) if p["drift"] else np.nan
    pur, val = np.sum(p["pursuit_share"], axis=0) if p["pursuit_share"] else (0, 0)
    f["pursuit_share"] = 100.0 * pur / max(val, 1)
    f["pursuit_speed"] = float(np.median(p["pursuit_speed"])) if p["pursuit_speed"] else np.nan
    ns, secs = np.sum(p["sacc_rate"], axis=0) if p["sacc_rate"] else (0, 0)
    f["sacc_rate"] = ns / max(secs, 1e-9)
    return f


def ks_distances(a, b, fit):
    """Kolmogorov-Smirnov distances between two pooled sets: fixation
    durations, saccade amplitudes, peak velocity over the main sequence `fit`
    (Vmax, C) at each saccade's amplitude, and loss durations."""
    def ks(u, v):
        return float(ks_2samp(u, v).statistic) if len(u) and len(v) else np.nan

    def ratio(p):
        amp = np.array(p["amp"])
        return np.array(p["peak"]) / np.maximum(main_sequence(amp, *fit), 1e-9)

    return {
        "fixation durations": ks(a["fixdur"], b["fixdur"]),
        "saccade amplitudes": ks(a["amp"], b["amp"]),
        "peak velocity / main sequence": ks(ratio(a), ratio(b)),
        "loss durations": ks(a["lossdur"], b["lossdur"]),
    }
