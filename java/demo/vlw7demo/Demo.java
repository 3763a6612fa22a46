package vlw7demo;

import eyetracking.quorvexlab.FSample;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.awt.Rectangle;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.locks.LockSupport;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;
import vlw7example.CalibrationWindow;

/**
 * A whole tracker session through vlW7, as a host application runs one: connect, configure,
 * calibrate through a Java display class, record while polling the newest sample, and fetch the
 * data file. Leaves a summary on standard output and a picture, a CSV and the data file behind.
 */
public final class Demo {
  static final String ADDRESS = "192.0.2.10";
  static final String DATA_FILE = "vlw7demo.vtd";
  static final int SCREEN_W = 1920;
  static final int SCREEN_H = 1080;

  public static void main(String[] args) {
    Options options;
    try {
      options = Options.parse(args);
    } catch (IllegalArgumentException e) {
      System.err.println("demo: " + e.getMessage());
      System.err.println(Options.USAGE);
      System.exit(2);
      return;
    }
    if (options.help) {
      System.out.println(Options.USAGE);
      return;
    }
    try {
      Vistrel.load();
    } catch (UnsatisfiedLinkError e) {
      System.err.println("demo: cannot load vlW7 (" + e.getMessage() + "); put libvlW7 and the core"
          + " library in a folder named by -Djava.library.path");
      System.exit(1);
      return;
    }
    try {
      System.exit(new Demo().run(options));
    } catch (IOException e) {
      System.err.println("demo: cannot write the outputs: " + e.getMessage());
      System.exit(1);
    }
  }

  private final Summary summary = new Summary();

  int run(Options o) throws IOException {
    Files.createDirectories(o.outDir);
    System.out.println("vlW7 demo: " + (o.dummy ? "dummy connection" : "tracker at " + ADDRESS)
        + ", recording " + Options.seconds(o.durationSeconds) + " s, polling at " + o.pollHz
        + " Hz, tracker at " + o.trackerHz + " Hz");

    // Connect and configure.
    int status = Vistrel.vlSetVistrelAddress(ADDRESS);
    summary.step("set tracker address", "vlSetVistrelAddress", status, status == 0);
    if (o.dummy) {
      status = Vistrel.vlVistrelDummyOpen();
      summary.step("open dummy connection", "vlVistrelDummyOpen", status, status == 0);
    } else {
      status = Vistrel.vlOpenVistrelConnection(0);
      summary.step("open connection", "vlOpenVistrelConnection", status, status == 0);
    }
    status = Vistrel.vlVistrelIsConnected();
    summary.step("is connected", "vlVistrelIsConnected", status, o.dummy ? status == -1 : status == 1,
        o.dummy ? "-1 means a dummy connection: no tracker behind it" : "1 means connected");
    String version = Vistrel.vlGetTrackerVersionString();
    System.out.println("tracker version: " + version);
    summary.step("version text", "vlGetTrackerVersionString", "\"" + version + "\"", version != null);
    status = Vistrel.vlGetTrackerVersion();
    summary.step("version number", "vlGetTrackerVersion", status, status >= 0);
    status = Vistrel.vlOpenDataFile(DATA_FILE);
    summary.step("open data file", "vlOpenDataFile", status, status == 0);
    // With a window, the tracker's screen is the window's: targets and gaze in its pixels.
    Rectangle screen = o.window ? CalibrationWindow.open() : new Rectangle(0, 0, SCREEN_W, SCREEN_H);
    List<String> commands = new ArrayList<>(Arrays.asList(
        "screen = " + screen.x + " " + screen.y + " " + (screen.x + screen.width - 1) + " "
            + (screen.y + screen.height - 1),
        "rate = " + o.trackerHz,
        "calibration = grid9"));
    if (o.pointerGaze) commands.add("gaze = pointer");
    for (String command : commands) {
      status = Vistrel.vlSendCommand(command);
      summary.step("command: " + command, "vlSendCommand", status, status == 0,
          command.startsWith("gaze") && status != 0 ? "the tracker said why on standard error" : "");
    }
    status = Vistrel.vlGetEyeAvailable();
    summary.step("eye available", "vlGetEyeAvailable", status, status >= 0, "2 means both eyes");

    // Calibrate: the tracker's calibration calls back into DemoDisplay.
    DemoDisplay.window = o.window;
    Vistrel.vlCreateHook(new DemoDisplay());
    summary.step("install display hook", "vlCreateHook", "-", true);
    final int[] setup = new int[1];
    if (o.window) {
      CalibrationWindow.runSetup(() -> setup[0] = Vistrel.vlDoTrackerSetup());
    } else {
      setup[0] = Vistrel.vlDoTrackerSetup();
    }
    status = setup[0];
    summary.step("tracker setup", "vlDoTrackerSetup", status, status == 0,
        o.window ? "in a window over the whole screen" : "");
    status = Vistrel.vlRemoveHook();
    summary.step("remove display hook", "vlRemoveHook", status, status <= 0,
        "expected: the VM refuses to detach a Java thread; the display is removed");
    summary.figure("calibration", DemoDisplay.targets.size() + " targets drawn, "
        + DemoDisplay.erases + " erased, " + DemoDisplay.clears + " clears");

    // Record and poll.
    status = Vistrel.vlStartRecording(1, 1, 1, 1);
    summary.step("start recording", "vlStartRecording", status, status == 0);
    Path csv = o.outDir.resolve("samples.csv");
    Recording rec = new Recording(csv, o.trackerHz, screen.width, screen.height);
    try (Recording r = rec) {
      poll(o, r);
    }
    Vistrel.vlStopRecording();
    summary.step("stop recording", "vlStopRecording", "-", true);
    if (o.window) CalibrationWindow.close();
    summary.step("trial messages", "vlSendMessage", rec.messages + " sent", rec.failedMessages == 0,
        "trial_start N and trial_end N, one trial a second");

    // Fetch the data file and close.
    status = Vistrel.vlCloseDataFile();
    summary.step("close data file", "vlCloseDataFile", status, status == 0);
    Path received = o.outDir.resolve(DATA_FILE).toAbsolutePath();
    int size = Vistrel.vlReceiveDataFile(DATA_FILE, received.toString(), 0);
    summary.step("receive data file", "vlReceiveDataFile", size + " bytes", size >= 0,
        o.dummy ? "messages only: a dummy connection records no samples" : "");
    Vistrel.vlCloseVistrelConnection();
    summary.step("close connection", "vlCloseVistrelConnection", "-", true);

    Path png = o.outDir.resolve("gaze.png");
    long t0 = System.nanoTime();
    GazePicture.write(png, DemoDisplay.targets, rec, o.dummy,
        String.format(Locale.ROOT, "%,d samples over %s s, polled at %d Hz, tracker at %d Hz",
            rec.distinct, Options.seconds(rec.elapsedSeconds), o.pollHz, o.trackerHz));
    long drawMs = (System.nanoTime() - t0) / 1_000_000;

    double pollRate = rec.calls / rec.elapsedSeconds;
    summary.figure("samples received", Long.toString(rec.received),
        o.dummy ? "none: a dummy connection has no tracker to send them" : "polls that found one");
    summary.figure("distinct samples", Long.toString(rec.distinct), "new samples among them");
    summary.figure("missed samples", Long.toString(rec.missed),
        "gaps in the tracker's time stamps that no poll saw");
    summary.figure("effective rate", String.format(Locale.ROOT, "%.1f Hz", rec.distinct / rec.elapsedSeconds),
        "distinct samples a second; the tracker runs at " + o.trackerHz + " Hz");
    summary.figure("poll rate", String.format(Locale.ROOT, "%.0f Hz", pollRate),
        "achieved; " + o.pollHz + " Hz asked for"
            + (pollRate < 0.95 * o.pollHz ? " (each call costs time, and the sleep between calls is coarse)" : ""));
    summary.figure("mean cost of one sample call",
        String.format(Locale.ROOT, "%.2f us", rec.callNanos / 1000.0 / Math.max(1, rec.calls)),
        "under -Xcheck:jni, which checks every JNI call; see the benchmark for the plain cost");
    summary.figure("picture drawn in", drawMs + " ms");
    summary.figure("data file", received.toString() + (size >= 0 ? "" : " (not received)"));
    summary.figure("samples CSV", csv.toAbsolutePath().toString(),
        "new samples only; missed_before counts the gap before each");
    summary.figure("picture", png.toAbsolutePath().toString());
    System.out.println();
    summary.print(System.out);
    System.out.println();
    System.out.println("The \"CLEARING !!!!!!!!!!!!!!\" text below is vlW7's own diagnostic, written"
        + " before each calibration clear and flushed by the C runtime at exit.");
    return summary.failed() ? 1 : 0;
  }

  /** Polls the newest sample for the duration, sending one trial's messages a second. */
  private static void poll(Options o, Recording r) {
    long period = Math.max(1, (long) (1e9 / o.pollHz));
    long start = System.nanoTime();
    long end = start + (long) (o.durationSeconds * 1e9);
    LiveStatus status = new LiveStatus(System.out, System.console() != null, o.durationSeconds, start);
    long next = start;
    long nextTrial = start;
    int trial = 0;
    for (long now = start; now < end; now = System.nanoTime()) {
      if (now >= nextTrial) {
        if (trial > 0) message(r, "trial_end " + trial);
        message(r, "trial_start " + ++trial);
        nextTrial += 1_000_000_000L;
      }
      long t0 = System.nanoTime();
      FSample s = Vistrel.vlGetNewestFloatSample();
      r.callNanos += System.nanoTime() - t0;
      r.calls++;
      r.add(s);
      if (o.window && s != null) CalibrationWindow.showGaze(s.gx[0], s.gy[0]);
      status.maybeShow(now, start, r);
      next += period;
      long wait = next - System.nanoTime();
      if (wait > 0) {
        LockSupport.parkNanos(wait);
      } else if (-wait > period) {
        next = System.nanoTime();  // fell behind: do not try to catch up in a burst
      }
    }
    message(r, "trial_end " + trial);
    r.elapsedSeconds = (System.nanoTime() - start) / 1e9;
    status.show(r.elapsedSeconds, r);
    status.finish();
  }

  /** Sends a message and counts it, and its failure. */
  private static void message(Recording r, String text) {
    r.messages++;
    if (Vistrel.vlSendMessage(text) != 0) r.failedMessages++;
  }
}
