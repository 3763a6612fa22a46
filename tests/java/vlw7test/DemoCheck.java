package vlw7test;

import java.awt.image.BufferedImage;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import javax.imageio.ImageIO;

/**
 * Checks what a demo run left behind: args are the output folder, the file holding the demo's
 * standard output, the duration in seconds, the poll rate, "tracker" or "dummy", and optionally
 * the tracker's rate, whose samples are then told apart and accounted for one by one.
 */
public final class DemoCheck {
  private static final List<String> problems = new ArrayList<>();

  public static void main(String[] args) throws Exception {
    Path out = Paths.get(args[0]);
    List<String> summary = Files.readAllLines(Paths.get(args[1]), StandardCharsets.UTF_8);
    double seconds = Double.parseDouble(args[2]);
    int pollHz = Integer.parseInt(args[3]);
    boolean dummy = args[4].equals("dummy");

    int steps = 0;
    for (String line : summary) {
      if (line.matches(".*\\s ok(\\s.*)?")) steps++;
      if (line.contains("FAILED")) problems.add("a step failed: " + line.trim());
    }
    check(steps >= 15, "expected every session step reported ok, found " + steps);

    long received = figure(summary, "samples received");
    long distinct = figure(summary, "distinct samples");
    long missed = figure(summary, "missed samples");
    double expected = seconds * pollHz;
    if (dummy) {
      check(received == 0 && distinct == 0, "a dummy connection gave samples");
    } else {
      // A run at the tracker's highest rates polls as fast as the machine lets it: its samples
      // are accounted for one by one below, however many polls there were.
      check(args.length > 5 || received >= 0.3 * expected,
          received + " samples for " + seconds + " s polled at " + pollHz + " Hz");
      check(received <= 1.1 * expected + 5,
          received + " samples for " + seconds + " s polled at " + pollHz + " Hz");
      check(distinct > 0 && distinct <= received, distinct + " distinct of " + received);
    }
    check(summary.stream().anyMatch(l -> l.startsWith("poll rate") && l.contains(pollHz + " Hz asked")),
        "the summary lacks the poll rate beside the one asked for");
    check(summary.stream().anyMatch(l -> l.startsWith("remove display hook") && l.contains("expected")),
        "the refused detach is not explained");

    BufferedImage png = ImageIO.read(out.resolve("gaze.png").toFile());
    check(png != null, "gaze.png does not decode");
    if (png != null) {
      check(png.getWidth() == 1280 && png.getHeight() == 800,
          "gaze.png is " + png.getWidth() + "x" + png.getHeight());
    }
    check(Files.size(out.resolve("gaze.png")) > 10_000, "gaze.png is nearly empty");

    // One row per new sample; missed_before adds up to the missed samples.
    List<String> csv = Files.readAllLines(out.resolve("samples.csv"), StandardCharsets.UTF_8);
    check(csv.get(0).startsWith("time,") && csv.get(0).endsWith(",missed_before"),
        "samples.csv has no header with missed_before");
    check(csv.size() - 1 == distinct, "samples.csv has " + (csv.size() - 1) + " rows, not " + distinct);
    long missedRows = 0;
    for (String row : csv.subList(1, csv.size())) {
      missedRows += Long.parseLong(row.substring(row.lastIndexOf(',') + 1));
    }
    check(missedRows == missed, "missed_before adds up to " + missedRows + ", not " + missed);
    if (args.length > 5) checkEverySample(csv.subList(1, csv.size()), Integer.parseInt(args[5]));

    String data = Files.readString(out.resolve("vlw7demo.vtd"), StandardCharsets.ISO_8859_1);
    check(data.contains("\ttrial_start 1\n"), "the data file lacks the first trial message");
    check(data.contains("\ttrial_end 1\n"), "the data file lacks the first trial result");
    long sampleLines = data.lines().filter(l -> l.matches("\\d+\\t.*")).count();
    boolean block = data.contains("\nSTART\t") || data.contains("\nEND\t");
    if (dummy) {
      // No tracker: messages only.
      check(!block, "the dummy connection's data file has a recording's START or END");
      check(sampleLines == 0, "the dummy connection's data file holds " + sampleLines + " samples");
    } else {
      check(data.contains("\nSTART\t") && data.contains("\nEND\t"), "the data file has no recording");
      check(sampleLines >= 0.5 * seconds * 1000, "the data file holds only " + sampleLines + " samples");
    }

    for (String p : problems) System.out.println("demo check: " + p);
    System.out.println(problems.isEmpty() ? "demo check: all outputs as expected" : "demo check: FAILED");
    System.exit(problems.isEmpty() ? 0 : 1);
  }

  /**
   * The rows of samples.csv, new samples at {@code hz}: each a sample of its own by time and the
   * half-millisecond flag, every sample between the first and the last either a row or missed, and
   * at 2000 Hz both samples of a millisecond among the rows.
   */
  private static void checkEverySample(List<String> rows, int hz) {
    long first = -1, previous = -1, counted = 0;
    int sharedTime = 0;
    for (String row : rows) {
      String[] f = row.split(",");
      long key = Long.parseLong(f[0]) * 2 + ((Integer.parseInt(f[1]) & 0x8000) != 0 ? 1 : 0);
      if (previous >= 0) {
        check(key > previous, "a row that is no new sample: " + row);
        if (key / 2 == previous / 2) sharedTime++;
      } else {
        first = key;
      }
      counted += 1 + Long.parseLong(f[f.length - 1]);
      previous = key;
    }
    long made = (previous - first) * hz / 2000 + 1;
    check(counted == made, counted + " samples received or missed, the tracker made " + made);
    if (hz == 2000) check(sharedTime > 0, "no two samples of one millisecond were told apart");
  }

  private static long figure(List<String> summary, String name) {
    for (String line : summary) {
      if (line.startsWith(name)) {
        String[] parts = line.substring(name.length()).trim().split("\\s+");
        return Long.parseLong(parts[0]);
      }
    }
    problems.add("no '" + name + "' in the summary");
    return -1;
  }

  private static void check(boolean ok, String problem) {
    if (!ok) problems.add(problem);
  }
}
