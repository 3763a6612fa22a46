"""Simulated recordings matched to human ones, made by driving a build of the
simulated core through its C interface (ctypes): the same screen, geometry,
rate and duration as each human recording. Free viewing comes from the eye
model with its clock moved ahead, so it costs no real time; a moving target
is followed with pointer gaze, the pointer moved along the target's path on a
virtual X server in real time."""

import ctypes
import os
import shutil
import subprocess
import tempfile
import time

import numpy as np

from gazeio import Recording, SCREEN_PX

MISSING = -32768.0


class Core:
    """One loaded simulated core. The library keeps its state per process, so
    one process drives one core."""

    def __init__(self, path, settings=()):
        self.path = os.path.abspath(path)
        self.settings = list(settings)
        self.lib = ctypes.CDLL(self.path)
        lib = self.lib
        for name, res, args in [
            ("sim_reset", None, []),
            ("sim_advance_clock", None, [ctypes.c_int64]),
            ("core_open_connection", ctypes.c_int16, [ctypes.c_uint16]),
            ("core_close_connection", None, []),
            ("core_send_command", ctypes.c_int16, [ctypes.c_char_p]),
            ("core_open_data_file", ctypes.c_int16, [ctypes.c_char_p]),
            ("core_close_data_file", ctypes.c_int16, []),
            ("core_receive_data_file", ctypes.c_int32,
             [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint8]),
            ("core_start_recording", ctypes.c_int16, [ctypes.c_uint8] * 4),
            ("core_stop_recording", None, []),
        ]:
            f = getattr(lib, name)
            f.restype = res
            f.argtypes = args
        self.files = 0
        self.workdir = tempfile.mkdtemp(prefix="realism-")

    def command(self, text):
        rc = self.lib.core_send_command(text.encode())
        if rc != 0:
            raise RuntimeError("the core refused %r (%d)" % (text, rc))

    def setup(self, seed, pointer):
        lib = self.lib
        lib.sim_reset()
        if lib.core_open_connection(0) != 0:
            raise RuntimeError("the core did not connect")
        w, h = SCREEN_PX
        self.command("screen = 0 0 %d %d" % (w - 1, h - 1))
        self.command("rate = 500")
        self.command("screen_mm = 380 300")
        self.command("distance_mm = 670")
        self.command("seed = %d" % seed)
        self.command("gaze = %s" % ("pointer" if pointer else "generated"))
        for text in self.settings:
            self.command(text)

    def open_file(self):
        self.files += 1
        name = "r%d.vtd" % self.files
        if self.lib.core_open_data_file(name.encode()) != 0:
            raise RuntimeError("the core did not open a data file")
        return name

    def fetch(self, name, n):
        """Closes the data file, receives it and reads its first `n` samples
        of the left eye (the human recordings have one eye)."""
        if self.lib.core_close_data_file() != 0:
            raise RuntimeError("the core did not close the data file")
        dest = os.path.join(self.workdir, name)
        if self.lib.core_receive_data_file(name.encode(), dest.encode(), 0) < 0:
            raise RuntimeError("the core did not hand over the data file")
        rows = []
        with open(dest, encoding="utf-8", errors="replace") as f:
            for line in f:
                # A sample line is numbers only: time, then the left eye's x
                # and y, then whatever else; "." stands for no value. Every
                # other line (START, END, messages, events) starts with a word.
                parts = line.split()
                if len(parts) < 7:
                    continue
                try:
                    rows.append([float("nan") if p == "." else float(p) for p in parts])
                except ValueError:
                    continue
                rows[-1] = rows[-1][:3]
        os.unlink(dest)
        a = np.array(rows, dtype=float).reshape(-1, 3)
        if len(a) < n:
            raise RuntimeError("the data file holds %d samples, %d asked" % (len(a), n))
        a = a[:n]
        t = a[:, 0] - a[0, 0]
        x, y = a[:, 1].copy(), a[:, 2].copy()
        gone = (x <= MISSING + 1) | (y <= MISSING + 1)
        x[gone] = np.nan
        y[gone] = np.nan
        return t, x, y

    def free_viewing(self, seed, n):
        self.setup(seed, pointer=False)
        name = self.open_file()
        self.lib.core_start_recording(1, 0, 1, 0)
        self.lib.sim_advance_clock(int(n * 2 + 200))
        self.lib.core_stop_recording()
        return self.fetch(name, n)

    def pursuit(self, seed, n, path, pointer):
        """Pointer gaze while the pointer follows `path` (px at each 2 ms)."""
        pointer.move(*path[0])
        time.sleep(0.05)
        self.setup(seed, pointer=True)
        # The core's own thread must have read the pointer once before the
        # recording starts, else the eyes are generated.
        time.sleep(0.05)
        name = self.open_file()
        self.lib.core_start_recording(1, 0, 1, 0)
        start = time.monotonic()
        for i in range(len(path) + 100):
            p = path[min(i, len(path) - 1)]
            pointer.move(p[0], p[1])
            due = start + (i + 1) * 0.002
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
        self.lib.core_stop_recording()
        return self.fetch(name, n)

    def close(self):
        shutil.rmtree(self.workdir, ignore_errors=True)


class VirtualPointer:
    """A virtual X server of the human screen's size and its pointer, moved
    through the X client library."""

    def __init__(self):
        if not shutil.which("Xvfb"):
            raise RuntimeError("Xvfb is not installed")
        r, w = os.pipe()
        w_, h_ = SCREEN_PX
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (w_, h_),
             "-nolisten", "tcp"], pass_fds=(w,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 10
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.display
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                     ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                     ctypes.c_int, ctypes.c_int]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.dpy = x11.XOpenDisplay(self.display.encode())
        if not self.dpy:
            self.proc.kill()
            raise RuntimeError("the virtual X display cannot be opened")
        self.root = x11.XDefaultRootWindow(self.dpy)

    def move(self, x, y):
        w, h = SCREEN_PX
        xi = int(round(min(max(x, 0), w - 1)))
        yi = int(round(min(max(y, 0), h - 1)))
        self.x11.XWarpPointer(self.dpy, 0, self.root, 0, 0, 0, 0, xi, yi)
        self.x11.XFlush(self.dpy)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def target_path(rec):
    """The moving dot's path behind a human pursuit recording, as an estimate
    (the data set holds no target positions): a line fitted to each stretch
    the human coder labelled pursuit, joined from stretch to stretch, at rest
    where the eye first looks until the first stretch's line passes there,
    and going on at the last stretch's velocity after it."""
    ok = ~np.isnan(rec.x)
    start = np.array([np.nanmedian(rec.x[:50]), np.nanmedian(rec.y[:50])])
    ts = rec.t / 1000.0
    knots = []  # (time s, x, y)
    last_v = np.zeros(2)
    for a, b in _runs(ok & (rec.label == 4)):
        if b - a + 1 < 20:
            continue
        tt = ts[a:b + 1]
        vx, ax = np.polyfit(tt, rec.x[a:b + 1], 1)
        vy, ay = np.polyfit(tt, rec.y[a:b + 1], 1)
        v, p0 = np.array([vx, vy]), np.array([ax, ay])
        if not knots:
            t0 = float(np.dot(start - p0, v) / max(np.dot(v, v), 1e-9))
            t0 = min(max(t0, 0.0), tt[0])
            knots.append((t0, start[0], start[1]))
        for t in (tt[0], tt[-1]):
            if t > knots[-1][0]:
                knots.append((t, p0[0] + v[0] * t, p0[1] + v[1] * t))
        last_v = v
    if not knots:
        return np.tile(start, (len(ts), 1))
    k = np.array(knots)
    x = np.interp(ts, k[:, 0], k[:, 1])
    y = np.interp(ts, k[:, 0], k[:, 2])
    after = ts > k[-1, 0]
    x[after] += last_v[0] * (ts[after] - k[-1, 0])
    y[after] += last_v[1] * (ts[after] - k[-1, 0])
    return np.stack([x, y], axis=1)


def _runs(mask):
    m = np.concatenate([[False], mask, [False]]).astype(int)
    d = np.diff(m)
    return list(zip(np.flatnonzero(d == 1), np.flatnonzero(d == -1) - 1))


def simulate(core_path, humans, log, want_pursuit=True, first_seed=1000, settings=()):
    """Matched simulated recordings for `humans`, in the same order (None for
    a pursuit recording that cannot be made), and why pursuit was left out.
    `settings` are commands ("key = value") sent to the core after its own."""
    core = Core(core_path, settings)
    out = []
    pointer = None
    why = ""
    try:
        for i, h in enumerate(humans):
            n = len(h.t)
            seed = first_seed + i
            if h.kind == "pursuit":
                if pointer is None and not why:
                    if not want_pursuit:
                        why = "left out by request"
                    else:
                        try:
                            pointer = VirtualPointer()
                        except (RuntimeError, OSError) as e:
                            why = str(e)
                if pointer is None:
                    out.append(None)
                    continue
                t, x, y = core.pursuit(seed, n, target_path(h), pointer)
            else:
                t, x, y = core.free_viewing(seed, n)
            out.append(Recording("sim-" + h.name, h.kind, t, x, y, np.zeros(n, dtype=int)))
            log("recorded sim-%s (%d samples)" % (h.name, n))
    finally:
        if pointer is not None:
            # Back to generated gaze before the X server goes: a pointer read
            # from a server that has gone ends the process.
            core.lib.sim_reset()
            time.sleep(0.1)
            pointer.close()
        core.close()
    return out, why
