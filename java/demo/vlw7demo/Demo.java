package vlw7demo;

import eyetracking.quorvexlab.FSample;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.locks.LockSupport;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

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
        + String.format(Locale.ROOT, ", %.1f s at %d Hz polling", o.durationSeconds, o.pollHz));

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
    summary.step("is connected", "vlVistrelIsConnected", status, status != 0);
    String version = Vistrel.vlGetTrackerVersionString();
    System.out.println("tracker version: " + version);
    summary.step("version text", "vlGetTrackerVersionString", "\"" + version + "\"", version != null);
    status = Vistrel.vlGetTrackerVersion();
    summary.step("version number", "vlGetTrackerVersion", status, status >= 0);
    status = Vistrel.vlOpenDataFile(DATA_FILE);
    summary.step("open data file", "vlOpenDataFile", status, status == 0);
    for (String command : new String[] {
        "screen = 0 0 " + (SCREEN_W - 1) + " " + (SCREEN_H - 1),
        "rate = " + o.trackerHz,
        "calibration = grid9"}) {
      status = Vistrel.vlSendCommand(command);
      summary.step("command: " + command, "vlSendCommand", status, status == 0);
    }
    status = Vistrel.vlGetEyeAvailable();
    summary.step("eye available", "vlGetEyeAvailable", status, status >= 0);

    // Calibrate: the tracker's calibration calls back into DemoDisplay.
    Vistrel.vlCreateHook(new DemoDisplay());
    summary.step("install display hook", "vlCreateHook", "-", true);
    status = Vistrel.vlDoTrackerSetup();
    summary.step("tracker setup", "vlDoTrackerSetup", status, status == 0);
    status = Vistrel.vlRemoveHook();
    // The detach request at removal is always refused inside a native call.
    summary.step("remove display hook", "vlRemoveHook", status + " (detach refused)", status <= 0);
    summary.figure("calibration", DemoDisplay.targets.size() + " targets drawn, "
        + DemoDisplay.erases + " erased, " + DemoDisplay.clears + " clears");

    // Record and poll.
    status = Vistrel.vlStartRecording(1, 1, 1, 1);
    summary.step("start recording", "vlStartRecording", status, status == 0);
    Poll poll = poll(o);
    Vistrel.vlStopRecording();
    summary.step("stop recording", "vlStopRecording", "-", true);
    summary.step("trial messages", "vlSendMessage", poll.messages + " sent", poll.messagesOk);

    // Fetch the data file and close.
    status = Vistrel.vlCloseDataFile();
    summary.step("close data file", "vlCloseDataFile", status, status == 0);
    Path received = o.outDir.resolve(DATA_FILE).toAbsolutePath();
    int size = Vistrel.vlReceiveDataFile(DATA_FILE, received.toString(), 0);
    summary.step("receive data file", "vlReceiveDataFile", size + " bytes", size >= 0);
    Vistrel.vlCloseVistrelConnection();
    summary.step("close connection", "vlCloseVistrelConnection", "-", true);

    Path csv = o.outDir.resolve("samples.csv");
    writeCsv(csv, poll.samples);
    Path png = o.outDir.resolve("gaze.png");
    GazePicture.write(png, SCREEN_W, SCREEN_H, DemoDisplay.targets, poll.samples,
        String.format(Locale.ROOT, "%d samples over %.1f s, polled at %d Hz; %d calibration targets",
            poll.distinct, poll.elapsedSeconds, o.pollHz, DemoDisplay.targets.size()));

    if (o.dummy) summary.figure("note", "a dummy connection has no tracker, so it sends no samples");
    summary.figure("samples received", Integer.toString(poll.samples.size()));
    summary.figure("distinct samples", Integer.toString(poll.distinct));
    summary.figure("effective rate", String.format(Locale.ROOT, "%.1f Hz", poll.distinct / poll.elapsedSeconds));
    summary.figure("sample calls", Long.toString(poll.calls));
    summary.figure("mean cost of one sample call",
        String.format(Locale.ROOT, "%.2f us", poll.callNanos / 1000.0 / Math.max(1, poll.calls)));
    summary.figure("data file", received + (size >= 0 ? "" : " (not received)"));
    summary.figure("samples CSV", csv.toAbsolutePath().toString());
    summary.figure("picture", png.toAbsolutePath().toString());
    System.out.println();
    summary.print(System.out);
    return summary.failed() ? 1 : 0;
  }

  /** What the polling loop gathered. */
  static final class Poll {
    final List<FSample> samples = new ArrayList<>();
    int distinct;
    long calls;
    long callNanos;
    double elapsedSeconds;
    int messages;
    boolean messagesOk = true;
  }

  private static Poll poll(Options o) {
    Poll p = new Poll();
    boolean progress = System.console() != null;
    long period = Math.max(1, (long) (1e9 / o.pollHz));
    long start = System.nanoTime();
    long end = start + (long) (o.durationSeconds * 1e9);
    long next = start;
    long nextTrial = start;
    long nextProgress = start;
    int trial = 0;
    FSample last = null;
    for (long now = start; now < end; now = System.nanoTime()) {
      if (now >= nextTrial) {
        if (trial > 0) p.messagesOk &= message(p, "trial_end " + trial);
        p.messagesOk &= message(p, "trial_start " + ++trial);
        nextTrial += 1_000_000_000L;
      }
      long t0 = System.nanoTime();
      FSample s = Vistrel.vlGetNewestFloatSample();
      p.callNanos += System.nanoTime() - t0;
      p.calls++;
      if (s != null) {
        p.samples.add(s);
        if (last == null || s.time != last.time || s.gx[0] != last.gx[0] || s.gy[0] != last.gy[0]) {
          p.distinct++;
        }
        last = s;
      }
      if (progress && now >= nextProgress) {
        double t = (now - start) / 1e9;
        System.out.printf(Locale.ROOT, "\r  %5.1f s  %7d samples  %7.1f Hz ", t, p.distinct,
            t > 0 ? p.distinct / t : 0.0);
        System.out.flush();
        nextProgress += 100_000_000L;
      }
      next += period;
      long wait = next - System.nanoTime();
      if (wait > 0) {
        LockSupport.parkNanos(wait);
      } else if (-wait > period) {
        next = System.nanoTime();  // fell behind: do not try to catch up in a burst
      }
    }
    p.messagesOk &= message(p, "trial_end " + trial);
    p.elapsedSeconds = (System.nanoTime() - start) / 1e9;
    if (progress) System.out.println();
    return p;
  }

  private static boolean message(Poll p, String text) {
    p.messages++;
    return Vistrel.vlSendMessage(text) == 0;
  }

  private static void writeCsv(Path path, List<FSample> samples) throws IOException {
    try (PrintWriter w = new PrintWriter(Files.newBufferedWriter(path, StandardCharsets.UTF_8))) {
      w.println("time,flags,left_gx,left_gy,right_gx,right_gy,left_pa,right_pa,status");
      for (FSample s : samples) {
        w.printf(Locale.ROOT, "%d,%d,%.2f,%.2f,%.2f,%.2f,%.1f,%.1f,%d%n", s.time, s.flags, s.gx[0],
            s.gy[0], s.gx[1], s.gy[1], s.pa[0], s.pa[1], s.status);
      }
    }
  }
}
