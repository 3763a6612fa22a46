package vlw7bench;

import com.sun.jna.Callback;
import com.sun.jna.CallbackReference;
import com.sun.jna.Memory;
import com.sun.jna.Pointer;
import eyetracking.quorvexlab.FSample;
import eyetracking.quorvexlab.ISample;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * ns per call of every native of the control class against the simulated core with fixed answers,
 * beside its floor (the same JNI work by hand), the same core called through JNA (direct and
 * interface mapping), and the pure-Java cost of an FSample. Then the polling budget, and the
 * resident memory of a fresh VM after ten million mixed calls.
 */
public final class Bench {
  static final String TEXT = "screen = 0 0 1919 1079";
  static final byte[] VERSION = new byte[256];
  static final Memory FREC = new Memory(96);
  static final Memory IREC = new Memory(64);
  static final JnaLib LIB = JnaLib.CORE;

  interface VoidCb extends Callback {
    void invoke();
  }

  interface DrawCb extends Callback {
    void invoke(short x, short y);
  }

  static final VoidCb CLEAR = () -> {};
  static final VoidCb ERASE = () -> {};
  static final DrawCb DRAW = (x, y) -> {};
  static final Pointer[] SAVED = new Pointer[3];

  /** One row: a native and its three references (null where there is none). */
  static final class Row {
    final String name;
    final Harness.Op ours, floor, jnaDirect, jnaIface;

    Row(String name, Harness.Op ours, Harness.Op floor, Harness.Op jnaDirect, Harness.Op jnaIface) {
      this.name = name;
      this.ours = ours;
      this.floor = floor;
      this.jnaDirect = jnaDirect;
      this.jnaIface = jnaIface;
    }
  }

  public static void main(String[] args) throws Exception {
    Vistrel.load();
    System.loadLibrary("vlw7_bench_floor");
    JnaDirect.register();
    LIB.sim_set_fixed(1);
    if (args.length > 0 && args[0].equals("--rss-child")) {
      rssChild();
      return;
    }
    boolean quick = args.length > 0 && args[0].equals("--quick");
    List<Row> rows = rows();
    // Ours beside its floor first, for every row; then JNA, whose garbage would disturb them.
    double[][][] ourFigures = new double[rows.size()][][];
    double[][][] jnaFigures = new double[rows.size()][][];
    int[] calls = new int[rows.size()];
    for (int k = 0; k < rows.size(); k++) {
      calls[k] = callsPerRound(rows.get(k).ours, quick);
      ourFigures[k] = Harness.compare(new Harness.Op[] {rows.get(k).ours, rows.get(k).floor}, calls[k]);
    }
    for (int k = 0; k < rows.size(); k++) {
      jnaFigures[k] =
          Harness.compare(new Harness.Op[] {rows.get(k).jnaDirect, rows.get(k).jnaIface}, calls[k]);
    }
    System.out.printf(Locale.ROOT, "%-28s %15s %9s %7s %15s %15s %8s %8s%n", "native", "ours ns",
        "floor ns", "ours/fl", "JNA direct ns", "JNA iface ns", "direct/o", "iface/o");
    double floatSampleNs = 0;
    for (int k = 0; k < rows.size(); k++) {
      Row r = rows.get(k);
      double[] ours = ourFigures[k][0], floor = ourFigures[k][1];
      double[] direct = jnaFigures[k][0], iface = jnaFigures[k][1];
      if (r.name.equals("vlGetNewestFloatSample")) floatSampleNs = ours[0];
      System.out.printf(Locale.ROOT, "%-28s %8.1f ±%5.1f %9.1f %7.2f %8.1f ±%5.1f %8.1f ±%5.1f %8.2f %8.2f%n",
          r.name, ours[0], ours[1], floor[0], ours[0] / floor[0], direct[0], direct[1], iface[0],
          iface[1], direct[0] / ours[0], iface[0] / ours[0]);
    }
    // What one sample call consists of, measured side by side with the call itself.
    double[][] parts = Harness.compare(new Harness.Op[] {i -> Vistrel.vlGetNewestFloatSample().flags,
        i -> ((FSample) Floor.floatSample()).flags, i -> Floor.findClass(), i -> Floor.fieldLookups()},
        callsPerRound(i -> Floor.fieldLookups(), quick));
    System.out.printf(Locale.ROOT,
        "%nvlGetNewestFloatSample, %.0f ns: FindClass %.0f ns, six GetFieldID %.0f ns, AllocObject with"
            + " three arrays and six stores %.0f ns, two core calls and exception checks %.0f ns%n",
        parts[0][0], parts[2][0], parts[3][0] - parts[2][0], parts[1][0] - parts[3][0],
        parts[0][0] - parts[1][0]);
    double[] overhead = Harness.measure(i -> i, 1_000_000);
    double[] javaSample = Harness.measure(i -> {
      Harness.escape = javaFSample(i);  // stored, so the allocation cannot be optimised away
      return i;
    }, 1_000_000);
    System.out.printf(Locale.ROOT, "harness overhead per call (included above): %.1f ns%n", overhead[0]);
    System.out.printf(Locale.ROOT, "pure-Java FSample with three arrays (allocation floor): %.1f ns%n",
        javaSample[0]);
    System.out.printf(Locale.ROOT,
        "polling budget of vlGetNewestFloatSample: %.3f%% of one core at 2000 Hz, %.2f%% at 20000 Hz%n",
        floatSampleNs * 2000 / 1e9 * 100, floatSampleNs * 20000 / 1e9 * 100);
    liveSamples(quick);
    callbacks(quick);
    rssOfFreshVm(quick ? 1_000_000 : 10_000_000);
  }

  /**
   * The sample methods on a live recording at 2000 Hz, where the core computes each sample with
   * its eye model, beside the floor. Before every call of either, the core's clock moves 1 ms
   * ahead, so that every call finds a new sample (two come each millisecond); that step, measured
   * alone, is taken off both.
   */
  /** `op` after moving the core's clock 1 ms ahead. */
  private static Harness.Op afterStep(Harness.Op op) {
    return i -> {
      Floor.advanceClock(1);
      return op.run(i);
    };
  }

  static void liveSamples(boolean quick) throws InterruptedException {
    LIB.sim_reset();
    Vistrel.vlOpenVistrelConnection(0);
    Vistrel.vlSendCommand("rate = 2000");
    Vistrel.vlStartRecording(1, 1, 1, 1);
    Thread.sleep(50);
    Harness.Op floatOurs = afterStep(i -> Vistrel.vlGetNewestFloatSample().flags);
    Harness.Op floatFloor = afterStep(i -> ((FSample) Floor.floatSample()).flags);
    Harness.Op intOurs = afterStep(i -> Vistrel.vlGetNewestSample().flags);
    Harness.Op intFloor = afterStep(i -> ((ISample) Floor.intSample()).flags);
    Harness.Op step = afterStep(i -> i);
    int n = callsPerRound(floatOurs, quick);
    double[][] f = Harness.compare(new Harness.Op[] {floatOurs, floatFloor, step}, n);
    double[][] g = Harness.compare(new Harness.Op[] {intOurs, intFloor, step}, n);
    Vistrel.vlStopRecording();
    Vistrel.vlCloseVistrelConnection();
    LIB.sim_reset();
    LIB.sim_set_fixed(1);
    System.out.printf(Locale.ROOT,
        "%nlive recording at 2000 Hz, a new sample at every call (clock step %.1f ns taken off)%n"
            + "%-28s %15s %9s %7s%n", f[2][0], "", "ours ns", "floor ns", "ours/fl");
    System.out.printf(Locale.ROOT, "%-28s %8.1f ±%5.1f %9.1f %7.2f%n", "vlGetNewestFloatSample",
        f[0][0] - f[2][0], f[0][1], f[1][0] - f[2][0], (f[0][0] - f[2][0]) / (f[1][0] - f[2][0]));
    System.out.printf(Locale.ROOT, "%-28s %8.1f ±%5.1f %9.1f %7.2f%n", "vlGetNewestSample",
        g[0][0] - g[2][0], g[0][1], g[1][0] - g[2][0], (g[0][0] - g[2][0]) / (g[1][0] - g[2][0]));
  }

  /**
   * One calibration callback as the core makes it during tracker setup, the bridge's (which takes
   * the lock and a local reference) beside the floor's (the same Java call, no lock), each kind.
   */
  static void callbacks(boolean quick) {
    final int n = 1000;
    String[] kinds = {"clear (with its text)", "erase", "draw"};
    System.out.printf(Locale.ROOT, "%n%-28s %15s %15s %10s%n", "calibration callback", "ours ns",
        "floor ns", "lock ns");
    for (int kind = 0; kind < 3; kind++) {
      final int k = kind;
      // The floor's display state first, then the bridge's callbacks over its entries.
      Floor.hook(new BenchDisplay());
      Vistrel.vlCreateHook(new BenchDisplay());
      double[][] f = Harness.compare(new Harness.Op[] {i -> Floor.callbacks(k, n, true),
          i -> Floor.callbacks(k, n, false)}, quick ? 200 : 1000);
      Vistrel.vlRemoveHook();
      Floor.unhook();
      System.out.printf(Locale.ROOT, "%-28s %8.1f ±%5.1f %8.1f ±%5.1f %10.1f%n", kinds[k],
          f[0][0] / n, f[0][1] / n, f[1][0] / n, f[1][1] / n, (f[0][0] - f[1][0]) / n);
    }
  }

  static int callsPerRound(Harness.Op op, boolean quick) {
    long t0 = System.nanoTime();
    for (int i = 0; i < 20_000; i++) Harness.sink += op.run(i);
    double ns = Math.max(1, (System.nanoTime() - t0) / 20_000.0);
    return (int) Math.max(2_000, Math.min(5_000_000, (quick ? 10e6 : 40e6) / ns));
  }

  static List<Row> rows() {
    List<Row> rows = new ArrayList<>();
    Object display = new BenchDisplay();
    rows.add(new Row("vlCloseDataFile", i -> Vistrel.vlCloseDataFile(), i -> Floor.plain(),
        i -> JnaDirect.core_close_data_file(), i -> LIB.core_close_data_file()));
    rows.add(new Row("vlCloseVistrelConnection", i -> { Vistrel.vlCloseVistrelConnection(); return 0; },
        i -> { Floor.plainVoid(); return 0; }, i -> { JnaDirect.core_close_connection(); return 0; },
        i -> { LIB.core_close_connection(); return 0; }));
    rows.add(new Row("vlCreateHook + vlRemoveHook",
        i -> { Vistrel.vlCreateHook(display); return Vistrel.vlRemoveHook(); },
        i -> { Floor.hook(display); return Floor.unhook(); },
        i -> { jnaHook(true); return jnaUnhook(true); }, i -> { jnaHook(false); return jnaUnhook(false); }));
    rows.add(new Row("vlDoTrackerSetup", i -> Vistrel.vlDoTrackerSetup(), i -> Floor.plain(),
        i -> JnaDirect.core_tracker_setup(), i -> LIB.core_tracker_setup()));
    rows.add(new Row("vlVistrelDummyOpen", i -> Vistrel.vlVistrelDummyOpen(), i -> Floor.plain(),
        i -> JnaDirect.core_dummy_open(), i -> LIB.core_dummy_open()));
    rows.add(new Row("vlVistrelIsConnected", i -> Vistrel.vlVistrelIsConnected(), i -> Floor.plain(),
        i -> JnaDirect.core_is_connected(), i -> LIB.core_is_connected()));
    rows.add(new Row("vlGetEyeAvailable", i -> Vistrel.vlGetEyeAvailable(), i -> Floor.plain(),
        i -> JnaDirect.core_eye_available(), i -> LIB.core_eye_available()));
    rows.add(new Row("vlGetNewestFloatSample", i -> Vistrel.vlGetNewestFloatSample().flags,
        i -> ((FSample) Floor.floatSample()).flags, i -> jnaFloat(true).flags, i -> jnaFloat(false).flags));
    rows.add(new Row("vlGetNewestSample", i -> Vistrel.vlGetNewestSample().flags,
        i -> ((ISample) Floor.intSample()).flags, i -> jnaInt(true).flags, i -> jnaInt(false).flags));
    rows.add(new Row("vlGetTrackerVersion", i -> Vistrel.vlGetTrackerVersion(), i -> Floor.plain(),
        i -> JnaDirect.core_tracker_version(VERSION), i -> LIB.core_tracker_version(VERSION)));
    rows.add(new Row("vlGetTrackerVersionString", i -> Vistrel.vlGetTrackerVersionString().length(),
        i -> Floor.versionString().length(),
        i -> { JnaDirect.core_tracker_version(VERSION); return cString(VERSION).length(); },
        i -> { LIB.core_tracker_version(VERSION); return cString(VERSION).length(); }));
    rows.add(new Row("vlOpenDataFile", i -> Vistrel.vlOpenDataFile("trial.vtd"), i -> Floor.text("trial.vtd"),
        i -> JnaDirect.core_open_data_file("trial.vtd"), i -> LIB.core_open_data_file("trial.vtd")));
    rows.add(new Row("vlOpenVistrelConnection", i -> Vistrel.vlOpenVistrelConnection(i),
        i -> Floor.plainInt(i), i -> JnaDirect.core_open_connection((short) i),
        i -> LIB.core_open_connection((short) i)));
    rows.add(new Row("vlPumpDelay", i -> { Vistrel.vlPumpDelay(0); return 0; }, i -> Floor.plainInt(0),
        i -> { JnaDirect.core_pump_delay(0); return 0; }, i -> { LIB.core_pump_delay(0); return 0; }));
    rows.add(new Row("vlReceiveDataFile", i -> Vistrel.vlReceiveDataFile("trial.vtd", "/tmp/trial.vtd", i),
        i -> Floor.twoTexts("trial.vtd", "/tmp/trial.vtd", i),
        i -> JnaDirect.core_receive_data_file("trial.vtd", "/tmp/trial.vtd", (byte) i),
        i -> LIB.core_receive_data_file("trial.vtd", "/tmp/trial.vtd", (byte) i)));
    rows.add(new Row("vlSendCommand", i -> Vistrel.vlSendCommand(TEXT), i -> Floor.text(TEXT),
        i -> JnaDirect.core_send_command(TEXT), i -> LIB.core_send_command(TEXT)));
    rows.add(new Row("vlSendMessage", i -> Vistrel.vlSendMessage("trial_start 1"), i -> Floor.text("trial_start 1"),
        i -> JnaDirect.core_send_message("trial_start 1"), i -> LIB.core_send_message("trial_start 1")));
    rows.add(new Row("vlSendKeyButton", i -> Vistrel.vlSendKeyButton(i, 0), i -> Floor.plainInt(i),
        i -> JnaDirect.core_send_key_button(i, (short) 0, (short) 10),
        i -> LIB.core_send_key_button(i, (short) 0, (short) 10)));
    rows.add(new Row("vlSetVistrelAddress", i -> Vistrel.vlSetVistrelAddress("192.0.2.10"),
        i -> Floor.text("192.0.2.10"), i -> JnaDirect.core_set_tracker_address("192.0.2.10"),
        i -> LIB.core_set_tracker_address("192.0.2.10")));
    rows.add(new Row("vlSetOfflineMode", i -> { Vistrel.vlSetOfflineMode(); return 0; },
        i -> { Floor.plainVoid(); return 0; }, i -> { JnaDirect.core_set_offline_mode(); return 0; },
        i -> { LIB.core_set_offline_mode(); return 0; }));
    rows.add(new Row("vlStartRecording", i -> Vistrel.vlStartRecording(1, 1, 1, 1),
        i -> Floor.plainInts(1, 1, 1, 1), i -> JnaDirect.core_start_recording((byte) 1, (byte) 1, (byte) 1, (byte) 1),
        i -> LIB.core_start_recording((byte) 1, (byte) 1, (byte) 1, (byte) 1)));
    rows.add(new Row("vlStopRecording", i -> { Vistrel.vlStopRecording(); return 0; },
        i -> { Floor.plainVoid(); return 0; }, i -> { JnaDirect.core_stop_recording(); return 0; },
        i -> { LIB.core_stop_recording(); return 0; }));
    return rows;
  }

  static FSample javaFSample(int i) {
    FSample s = new FSample();
    s.time = i;
    s.flags = 3;
    s.gx = new float[] {1, 2};
    s.gy = new float[] {3, 4};
    s.pa = new float[] {5, 6};
    s.status = 0;
    return s;
  }

  static FSample jnaFloat(boolean direct) {
    short probe = direct ? JnaDirect.core_newest_float_sample(null) : LIB.core_newest_float_sample(null);
    if (probe < 1) return null;
    if (direct) JnaDirect.core_newest_float_sample(FREC); else LIB.core_newest_float_sample(FREC);
    FSample s = new FSample();
    s.time = FREC.getInt(0);
    s.flags = FREC.getShort(6) & 0xFFFF;
    s.gx = FREC.getFloatArray(48, 2);
    s.gy = FREC.getFloatArray(56, 2);
    s.pa = FREC.getFloatArray(40, 2);
    s.status = FREC.getShort(72) & 0xFFFF;
    return s;
  }

  static ISample jnaInt(boolean direct) {
    short probe = direct ? JnaDirect.core_newest_int_sample(null) : LIB.core_newest_int_sample(null);
    if (probe < 1) return null;
    if (direct) JnaDirect.core_newest_int_sample(IREC); else LIB.core_newest_int_sample(IREC);
    ISample s = new ISample();
    s.time = IREC.getInt(0);
    s.flags = IREC.getShort(6) & 0xFFFF;
    s.gx = IREC.getShortArray(28, 2);
    s.gy = IREC.getShortArray(32, 2);
    s.pa = new int[] {IREC.getShort(24) & 0xFFFF, IREC.getShort(26) & 0xFFFF};
    s.status = IREC.getShort(40) & 0xFFFF;
    return s;
  }

  static void jnaHook(boolean direct) {
    Pointer t = direct ? JnaDirect.core_get_hook_table() : LIB.core_get_hook_table();
    for (int k = 0; k < 3; k++) SAVED[k] = t.getPointer(64 + 8 * k);
    t.setPointer(64, CallbackReference.getFunctionPointer(CLEAR));
    t.setPointer(72, CallbackReference.getFunctionPointer(ERASE));
    t.setPointer(80, CallbackReference.getFunctionPointer(DRAW));
    if (direct) JnaDirect.core_set_hook_table(t); else LIB.core_set_hook_table(t);
  }

  static int jnaUnhook(boolean direct) {
    Pointer t = direct ? JnaDirect.core_get_hook_table() : LIB.core_get_hook_table();
    for (int k = 0; k < 3; k++) t.setPointer(64 + 8 * k, SAVED[k]);
    if (direct) JnaDirect.core_set_hook_table(t); else LIB.core_set_hook_table(t);
    return 0;
  }

  static String cString(byte[] b) {
    int n = 0;
    while (n < b.length && b[n] != 0) n++;
    return new String(b, 0, n, java.nio.charset.StandardCharsets.UTF_8);
  }

  /** In a child VM: resident memory after loading, and after many mixed calls. */
  static void rssChild() throws Exception {
    int calls = Integer.parseInt(System.getProperty("vlw7.calls", "10000000"));
    for (int i = 0; i < 100_000; i++) mixed(i);
    long before = rssKib();
    for (int i = 0; i < calls; i++) mixed(i);
    System.gc();
    System.out.println(before + " " + rssKib() + " " + Runtime.getRuntime().totalMemory() / 1024);
  }

  static int mixed(int i) {
    switch (i & 3) {
      case 0: return Vistrel.vlSendCommand(TEXT);
      case 1: return Vistrel.vlGetNewestFloatSample().flags;
      case 2: return Vistrel.vlGetNewestSample().flags;
      default: return Vistrel.vlVistrelIsConnected();
    }
  }

  static long rssKib() throws Exception {
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
      if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
    }
    return -1;
  }

  static void rssOfFreshVm(int calls) throws Exception {
    String java = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
    Process p = new ProcessBuilder(java, "-Xmx64m", "-XX:+UseSerialGC", "-Dvlw7.calls=" + calls,
        "-Djava.library.path=" + System.getProperty("java.library.path"),
        "-Djna.library.path=" + System.getProperty("jna.library.path"),
        "-cp", System.getProperty("java.class.path"), Bench.class.getName(), "--rss-child")
        .redirectErrorStream(true).start();
    String line;
    try (BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream()))) {
      // The simulated core announces itself on standard error first.
      do {
        line = r.readLine();
      } while (line != null && line.startsWith("vistrel_core64:"));
    }
    p.waitFor();
    String[] kib = line == null ? new String[0] : line.trim().split(" ");
    if (kib.length == 3) {
      System.out.printf(Locale.ROOT,
          "resident memory of a fresh VM (-Xmx64m, serial GC): %.1f MiB after warm-up, %.1f MiB after"
              + " %,d mixed calls (of which %.1f MiB is the Java heap the VM has committed)%n",
          Long.parseLong(kib[0]) / 1024.0, Long.parseLong(kib[1]) / 1024.0, calls,
          Long.parseLong(kib[2]) / 1024.0);
    } else {
      System.out.println("resident memory: the child VM reported " + line);
    }
  }
}
