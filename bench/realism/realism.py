"""The realism benchmark: human gaze recordings beside matched recordings of
the simulated core, both run through the same detector; prints the measures
side by side, Kolmogorov-Smirnov distances (with two halves of the human
recordings for reference) and how well a classifier tells the two apart.
Prints figures; asserts none."""

import argparse
import ctypes
import os
import sys
import time

import numpy as np

from detect import detect
from gazeio import read_folder, write_recording
from measures import figures, ks_distances, pooled


def fmt(v, form="%.2f"):
    if isinstance(v, (float, np.floating)) and not np.isfinite(v):
        return "-"
    return form % v


def rows_for(fh, fs, kind):
    r = []

    def row(label, fn):
        r.append((label, fn(fh), fn(fs)))

    def spread(k, form):
        return lambda f: "%s (%s to %s)" % (fmt(f[k][0], form), fmt(f[k][1], form),
                                            fmt(f[k][2], form))

    row("fixational noise: spectrum slope of x at 50-250 Hz", spread("slope", "%.2f"))
    row("displacement at lag 5 / lag 1 sample (fixations)", spread("lag", "%.2f"))
    row("sample-to-sample RMS in fixations, deg", spread("s2s", "%.3f"))
    row("filtered velocity inside fixations, median deg/s", lambda f: fmt(f["fixv"], "%.1f"))
    row("drift inside fixations (linear fit), median deg/s", lambda f: fmt(f["drift"]))
    row("saccades >= 3 deg ending in an overshoot > 0.1 deg",
        lambda f: "%s %% of %d" % (fmt(100 * f["over"][0], "%.0f"), f["over"][1]))
    row("saccades followed by a post-saccadic oscillation",
        lambda f: "%s %%" % fmt(100 * f["pso_share"], "%.0f"))
    row("post-saccadic oscillation, median amplitude / peak velocity",
        lambda f: "%s deg / %s deg/s" % (fmt(f["pso"][0]), fmt(f["pso"][1], "%.0f")))
    row("saccades detected (away from losses)", lambda f: "%d" % f["n_sacc"])
    row("main sequence Vmax(1 - exp(-A/C)): Vmax, C",
        lambda f: "%s, %s" % (fmt(f["fit"][0], "%.0f"), fmt(f["fit"][1], "%.1f")))
    row("peak velocity / duration at 1.5-3 deg",
        lambda f: "%s deg/s / %s ms (%d)" % (fmt(f["small"][0], "%.0f"),
                                              fmt(f["small"][1], "%.0f"), f["small"][2]))
    row("time to peak / duration at 2-5, 5-10, 10-30 deg",
        lambda f: ", ".join(fmt(v) for v, _ in f["ttp"]) +
        " (%s)" % "/".join(str(c) for _, c in f["ttp"]))
    row("saccade amplitudes < 1 / 1-2 / 2-5 / 5-10 / > 10 deg, %",
        lambda f: " / ".join(fmt(v, "%.0f") for v in f["hist"]))
    row("fixation durations, median [IQR] ms; under 100 ms",
        lambda f: "%s [%s-%s]; %s %% (%d)" % (fmt(f["fixdur"][0], "%.0f"),
                                              fmt(f["fixdur"][1], "%.0f"),
                                              fmt(f["fixdur"][2], "%.0f"),
                                              fmt(f["fixdur"][3], "%.0f"), f["fixdur"][4]))
    row("saccade onset-to-onset p90 / longest, ms",
        lambda f: "%s / %s" % (fmt(f["o2o"][0], "%.0f"), fmt(f["o2o"][1], "%.0f")))
    row("data loss: share of samples; episodes under 50 ms",
        lambda f: "%s %%; %d of %d" % (fmt(f["loss"][0], "%.1f"), f["loss"][1], f["loss"][2]))
    row("saccades per second", lambda f: fmt(f["sacc_rate"]))
    if kind == "pursuit":
        row("pursuit: share of samples", lambda f: "%s %%" % fmt(f["pursuit_share"], "%.0f"))
        row("pursuit: median speed (linear fit per episode), deg/s",
            lambda f: fmt(f["pursuit_speed"], "%.1f"))
    return r


def print_table(title, rows, heads=("human", "simulated")):
    w0 = max(len(title), max(len(r[0]) for r in rows))
    w1 = max(len(heads[0]), max(len(r[1]) for r in rows))
    w2 = max(len(heads[1]), max(len(r[2]) for r in rows))
    print("%-*s  %-*s  %-*s" % (w0, title, w1, heads[0], w2, heads[1]))
    for r in rows:
        print("%-*s  %-*s  %-*s" % (w0, r[0], w1, r[1], w2, r[2]))


def core_version(path):
    lib = ctypes.CDLL(os.path.abspath(path))
    buf = ctypes.create_string_buffer(1024)
    lib.core_tracker_version.restype = ctypes.c_int16
    lib.core_tracker_version(buf)
    return buf.value.decode("utf-8", "replace")


def halves(pairs):
    """Two halves of a set of recordings, alternating in name order within
    each participant-free listing, so that each half holds both kinds."""
    return pairs[0::2], pairs[1::2]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("human", help="folder of human recordings (time_ms x_px y_px label)")
    ap.add_argument("--core", required=True, help="the simulated core library to measure")
    ap.add_argument("--save", help="folder to write the simulated recordings to")
    ap.add_argument("--no-pursuit", action="store_true",
                    help="leave out the moving-target recordings (no virtual X server)")
    ap.add_argument("--no-classifier", action="store_true", help="skip the classifier")
    ap.add_argument("--seed", type=int, default=1000,
                    help="the eye model's seed of the first simulated recording (then +1 each)")
    ap.add_argument("--set", action="append", default=[], metavar="'KEY = VALUE'",
                    help="a viewer setting sent to the core for every simulated recording")
    ap.add_argument("--quiet", action="store_true")
    args = ap.parse_args()

    t0 = time.monotonic()
    humans = read_folder(args.human)
    if not humans:
        sys.exit("no recordings under %s" % args.human)

    def log(msg):
        if not args.quiet:
            print("  " + msg, file=sys.stderr)

    version = core_version(args.core)
    from record import simulate  # after the version: the same library, loaded once
    sims, why = simulate(args.core, humans, log, want_pursuit=not args.no_pursuit,
                         first_seed=args.seed, settings=args.set)
    if args.save:
        os.makedirs(args.save, exist_ok=True)
        for s in sims:
            if s is not None:
                write_recording(s, os.path.join(args.save, s.name + ".tsv"))

    hp = [(h, detect(h)) for h in humans]
    sp = [(s, detect(s)) if s is not None else None for s in sims]

    print("realism benchmark, %s" % time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()))
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    core = os.path.abspath(args.core)
    if core.startswith(repo + os.sep):
        core = os.path.relpath(core, repo)
    print("human: %s (%d recordings)" % (os.path.basename(os.path.normpath(args.human)),
                                         len(humans)))
    print("simulated: %s (%s), seeds from %d" % (core, version, args.seed))
    if args.set:
        print("settings: %s" % "; ".join(args.set))
    print("one eye at 500 Hz, 1024 x 768 px, 380 x 300 mm at 670 mm; the same detector on both;")
    print("a figure with a range is the median of the recordings' own, lowest to highest")
    if why:
        print("moving-target recordings left out of the simulated side: %s" % why)
    ks_rows = []
    for kind, title in (("viewing", "free viewing"), ("pursuit", "moving target")):
        hk = [p for p in hp if p[0].kind == kind]
        sk = [q for p, q in zip(hp, sp) if p[0].kind == kind and q is not None]
        if not hk:
            continue
        secs_h = sum(len(h.t) for h, _ in hk) / 500.0
        secs_s = sum(len(s.t) for s, _ in sk) / 500.0
        print()
        print("%s: %d human recordings (%.0f s), %d simulated (%.0f s)" %
              (title, len(hk), secs_h, len(sk), secs_s))
        ph = pooled(hk)
        fh = figures(ph)
        ps = pooled(sk) if sk else None
        fs = figures(ps) if sk else None
        if fs is None:
            rows = [(a, b, "-") for a, b, _ in rows_for(fh, fh, kind)]
        else:
            rows = rows_for(fh, fs, kind)
        print_table("measure", rows)
        a, b = halves(hk)
        ref = ks_distances(pooled(a), pooled(b), fh["fit"])
        sim = ks_distances(ph, ps, fh["fit"]) if ps else {k: np.nan for k in ref}
        for k in ref:
            ks_rows.append(("%s, %s" % (title, k), fmt(sim[k]), fmt(ref[k])))
    print()
    print_table("Kolmogorov-Smirnov distance", ks_rows,
                heads=("human vs simulated", "human half vs half"))
    if not args.no_classifier:
        from classify import auc_by_recording
        print()
        auc_by_recording(hp, [q for q in sp if q is not None])
    print("\n(%.0f s)" % (time.monotonic() - t0))


if __name__ == "__main__":
    main()
