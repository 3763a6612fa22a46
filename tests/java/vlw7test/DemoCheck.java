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
 * standard output, the duration in seconds and the poll rate.
 */
public final class DemoCheck {
  private static final List<String> problems = new ArrayList<>();

  public static void main(String[] args) throws Exception {
    Path out = Paths.get(args[0]);
    List<String> summary = Files.readAllLines(Paths.get(args[1]), StandardCharsets.UTF_8);
    double seconds = Double.parseDouble(args[2]);
    int pollHz = Integer.parseInt(args[3]);

    int steps = 0;
    for (String line : summary) {
      if (line.endsWith("  ok")) steps++;
      if (line.contains("FAILED")) problems.add("a step failed: " + line.trim());
    }
    check(steps >= 15, "expected every session step reported ok, found " + steps);

    long received = figure(summary, "samples received");
    long distinct = figure(summary, "distinct samples");
    double expected = seconds * pollHz;
    check(received >= 0.3 * expected && received <= 1.1 * expected + 5,
        received + " samples for " + seconds + " s polled at " + pollHz + " Hz");
    check(distinct > 0 && distinct <= received, distinct + " distinct of " + received);

    BufferedImage png = ImageIO.read(out.resolve("gaze.png").toFile());
    check(png != null, "gaze.png does not decode");
    if (png != null) {
      check(png.getWidth() == 1280 && png.getHeight() == 800,
          "gaze.png is " + png.getWidth() + "x" + png.getHeight());
    }

    List<String> csv = Files.readAllLines(out.resolve("samples.csv"), StandardCharsets.UTF_8);
    check(csv.get(0).startsWith("time,"), "samples.csv has no header");
    check(csv.size() - 1 == received, "samples.csv has " + (csv.size() - 1) + " rows, not " + received);

    String data = Files.readString(out.resolve("vlw7demo.vtd"), StandardCharsets.ISO_8859_1);
    check(data.contains("\ttrial_start 1\n"), "the data file lacks the first trial message");
    check(data.contains("\ttrial_end 1\n"), "the data file lacks the first trial result");
    check(data.contains("START\t") && data.contains("END\t"), "the data file has no recording");

    for (String p : problems) System.out.println("demo check: " + p);
    System.out.println(problems.isEmpty() ? "demo check: all outputs as expected" : "demo check: FAILED");
    System.exit(problems.isEmpty() ? 0 : 1);
  }

  private static long figure(List<String> summary, String name) {
    for (String line : summary) {
      if (line.startsWith(name)) {
        String[] parts = line.trim().split("\\s+");
        return Long.parseLong(parts[parts.length - 1]);
      }
    }
    problems.add("no '" + name + "' in the summary");
    return -1;
  }

  private static void check(boolean ok, String problem) {
    if (!ok) problems.add(problem);
  }
}
