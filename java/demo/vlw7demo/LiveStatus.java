package vlw7demo;

import java.io.PrintStream;
import java.util.Locale;

/**
 * The status line while recording: on a terminal refreshed in place a few times a second,
 * otherwise printed as a line every few seconds.
 */
final class LiveStatus {
  private final PrintStream out;
  private final boolean terminal;
  private final double totalSeconds;
  private final long periodNanos;
  private long next;
  private int width;

  LiveStatus(PrintStream out, boolean terminal, double totalSeconds, long startNanos) {
    this.out = out;
    this.terminal = terminal;
    this.totalSeconds = totalSeconds;
    this.periodNanos = terminal ? 250_000_000L : 5_000_000_000L;
    this.next = startNanos + periodNanos;
  }

  void maybeShow(long now, long startNanos, Recording r) {
    if (now < next) return;
    next += periodNanos;
    show((now - startNanos) / 1e9, r);
  }

  void show(double seconds, Recording r) {
    String gaze = r.last == null ? "no gaze"
        : String.format(Locale.ROOT, "gaze (%.0f, %.0f)", (r.last.gx[0] + r.last.gx[1]) / 2,
            (r.last.gy[0] + r.last.gy[1]) / 2);
    String line = String.format(Locale.ROOT, "  recording %s / %s s   %,d samples   %.1f Hz   %s",
        Options.seconds(seconds), Options.seconds(totalSeconds), r.distinct,
        seconds > 0 ? r.distinct / seconds : 0.0, gaze);
    if (terminal) {
      String padded = line.length() < width ? line + " ".repeat(width - line.length()) : line;
      width = line.length();
      out.print("\r" + padded);
    } else {
      out.println(line);
    }
    out.flush();
  }

  /** Ends the line on a terminal. */
  void finish() {
    if (terminal) out.println();
  }
}
