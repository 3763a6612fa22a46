"""How well a classifier tells human from simulated gaze: 21 simple features
of 2-second windows, a random forest, cross-validated by recording (no
recording lends windows to both training and testing), scored by the area
under the ROC curve of the held-out windows (0.5: cannot tell them apart)."""

import numpy as np
from sklearn.ensemble import RandomForestClassifier
from sklearn.metrics import roc_auc_score
from sklearn.model_selection import GroupKFold

WINDOW_MS = 2000
SHORTEST_MS = 800  # a recording's last window, or a short recording, counts from this long

FEATURES = [
    "velocity p10", "velocity p25", "velocity p50", "velocity p75", "velocity p90",
    "velocity p99", "saccades /s", "oscillations /s", "fixations /s", "pursuit share",
    "loss share", "losses /s", "fixation s2s RMS", "median |step|", "fixation lag 2/1",
    "fixation lag 5/1", "fixation lag 10/1", "saccade amplitude", "saccade peak velocity",
    "saccade duration", "fixation velocity p50",
]


def _lag_ratio(x, y, fix, lag):
    ok = fix[lag:] & fix[:-lag]
    ok1 = fix[1:] & fix[:-1]
    if ok.sum() < 10 or ok1.sum() < 10:
        return np.nan
    d = (x[lag:] - x[:-lag]) ** 2 + (y[lag:] - y[:-lag]) ** 2
    d1 = (x[1:] - x[:-1]) ** 2 + (y[1:] - y[:-1]) ** 2
    return float(np.sqrt(d[ok].mean() / max(d1[ok1].mean(), 1e-12)))


def window_features(det):
    """A row of features for each window of a recording."""
    n = len(det.x)
    step = int(WINDOW_MS / det.dt_ms)
    shortest = int(SHORTEST_MS / det.dt_ms)
    fix = np.zeros(n, bool)
    for a, b in det.fixations:
        fix[a:b + 1] = True
    pur = np.zeros(n, bool)
    for a, b in det.pursuits:
        pur[a:b + 1] = True
    clean = [s for s in det.saccades if not s.near_loss]
    rows = []
    for w0 in range(0, n, step):
        w1 = min(n, w0 + step)
        if w1 - w0 < shortest:
            break
        secs = (w1 - w0) * det.dt_ms / 1000.0
        sl = slice(w0, w1)
        v = det.v[sl]
        v = v[np.isfinite(v)]
        valid = det.valid[sl]
        x, y, f = det.x[sl], det.y[sl], fix[sl]
        sac = [s for s in clean if w0 <= s.on < w1]
        steps = np.hypot(np.diff(x), np.diff(y))
        steps = steps[np.isfinite(steps)]
        f1 = f[1:] & f[:-1]
        s2s = np.sqrt(np.mean((np.diff(x) ** 2 + np.diff(y) ** 2)[f1])) if f1.sum() > 10 else np.nan
        fv = det.v[sl][f & np.isfinite(det.v[sl])]
        row = list(np.percentile(v, [10, 25, 50, 75, 90, 99])) if len(v) > 20 else [np.nan] * 6
        row += [
            len(sac) / secs,
            sum(1 for s in sac if s.pso_on >= 0) / secs,
            sum(1 for a, _ in det.fixations if w0 <= a < w1) / secs,
            float(pur[sl].mean()),
            float(1 - valid.mean()),
            sum(1 for a, _ in det.losses if w0 <= a < w1) / secs,
            s2s,
            float(np.median(steps)) if len(steps) else np.nan,
            _lag_ratio(x, y, f, 2),
            _lag_ratio(x, y, f, 5),
            _lag_ratio(x, y, f, 10),
            float(np.mean([s.amplitude for s in sac])) if sac else np.nan,
            float(np.mean([s.peak_v for s in sac])) if sac else np.nan,
            float(np.mean([(s.off - s.on) * det.dt_ms for s in sac])) if sac else np.nan,
            float(np.median(fv)) if len(fv) else np.nan,
        ]
        rows.append(row)
    return rows


def _table(pairs, label, start_group):
    xs, ys, groups, kinds = [], [], [], []
    for g, (rec, det) in enumerate(pairs):
        for row in window_features(det):
            xs.append(row)
            ys.append(label)
            groups.append(start_group + g)
            kinds.append(rec.kind)
    return xs, ys, groups, kinds


def _oof_scores(X, y, groups, columns, seed=0):
    scores = np.zeros(len(y))
    folds = GroupKFold(n_splits=min(5, len(set(groups))))
    for train, test in folds.split(X, y, groups):
        rf = RandomForestClassifier(n_estimators=300, min_samples_leaf=2, random_state=seed,
                                    n_jobs=1)
        rf.fit(X[train][:, columns], y[train])
        scores[test] = rf.predict_proba(X[test][:, columns])[:, 1]
    return scores


def auc_by_recording(human_pairs, sim_pairs):
    hx, hy, hg, hk = _table(human_pairs, 0, 0)
    sx, sy, sg, sk = _table(sim_pairs, 1, len(human_pairs))
    X = np.nan_to_num(np.array(hx + sx, dtype=float), nan=-1.0)
    y = np.array(hy + sy)
    groups = np.array(hg + sg)
    kinds = np.array(hk + sk)
    print("classifier: random forest (300 trees) on %d features of 2-s windows, 5-fold "
          "cross-validation by recording" % len(FEATURES))
    print("windows: %d human, %d simulated" % ((y == 0).sum(), (y == 1).sum()))
    if (y == 0).sum() < 5 or (y == 1).sum() < 5:
        print("too few windows for a classifier")
        return
    all_cols = list(range(X.shape[1]))
    scores = _oof_scores(X, y, groups, all_cols)
    print("AUC, all windows: %.3f" % roc_auc_score(y, scores))
    for kind, title in (("viewing", "free viewing"), ("pursuit", "moving target")):
        sel = kinds == kind
        if len(set(y[sel])) == 2:
            print("AUC, %s windows: %.3f" % (title, roc_auc_score(y[sel], scores[sel])))
    rf = RandomForestClassifier(n_estimators=300, min_samples_leaf=2, random_state=0, n_jobs=1)
    rf.fit(X, y)
    order = np.argsort(rf.feature_importances_)[::-1]
    print("most telling features: " + ", ".join(
        "%s %.2f" % (FEATURES[i], rf.feature_importances_[i]) for i in order[:8]))
    rest = sorted(order[8:].tolist())
    scores = _oof_scores(X, y, groups, rest)
    print("AUC without those eight: %.3f" % roc_auc_score(y, scores))
    # Human against human: two halves of the human recordings, as a floor.
    hX = X[y == 0]
    hgr = groups[y == 0]
    half = np.array([g % 2 for g in hgr])
    if len(set(half)) == 2:
        s = _oof_scores(hX, half, hgr, all_cols)
        print("AUC, human half against human half (for reference): %.3f" % roc_auc_score(half, s))
