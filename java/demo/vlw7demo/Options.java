package vlw7demo;

import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Locale;

/** The demo's command-line options. */
final class Options {
  /** The sample rates the simulated tracker supports. */
  static final int[] TRACKER_RATES = {250, 500, 1000, 2000};

  double durationSeconds = 3.0;
  int pollHz = 1000;
  int trackerHz = 1000;
  Path outDir = Paths.get("demo-out");
  boolean dummy;
  boolean pointerGaze;
  boolean window;
  boolean help;

  static final String USAGE =
      String.join(
          "\n",
          "usage: demo [--duration SECONDS] [--poll-rate HZ] [--tracker-rate HZ] [--out DIR] [--dummy]",
          "            [--pointer-gaze] [--window]",
          "",
          "  --duration SECONDS   how long to record and poll samples, 0.05 to 3600 (default 3)",
          "  --poll-rate HZ       how often to ask for the newest sample, 1 to 20000 (default 1000)",
          "  --tracker-rate HZ    samples per second asked of the tracker: 250, 500, 1000 or 2000",
          "                       (default 1000)",
          "  --out DIR            folder for the picture, CSV and data file (default demo-out in",
          "                       the current folder)",
          "  --dummy              open a dummy connection instead of the tracker",
          "  --pointer-gaze       the tracker's eyes look where the desktop pointer rests, and a",
          "                       held mouse button is a blink (needs an X display, or Windows)",
          "  --window             calibrate in a real window over the whole screen, then show a",
          "                       marker where the newest sample looks while recording",
          "  --help               show this text");

  /** Parses the arguments; throws IllegalArgumentException with a message for a bad one. */
  static Options parse(String[] args) {
    Options o = new Options();
    for (int i = 0; i < args.length; i++) {
      String a = args[i];
      switch (a) {
        case "--help":
        case "-h":
          o.help = true;
          break;
        case "--dummy":
          o.dummy = true;
          break;
        case "--pointer-gaze":
          o.pointerGaze = true;
          break;
        case "--window":
          o.window = true;
          break;
        case "--duration":
          o.durationSeconds = number(a, value(args, ++i, a), 0.05, 3600);
          break;
        case "--poll-rate":
          o.pollHz = (int) number(a, value(args, ++i, a), 1, 20000);
          break;
        case "--tracker-rate":
          o.trackerHz = trackerRate(value(args, ++i, a));
          break;
        case "--out":
          o.outDir = Paths.get(value(args, ++i, a));
          break;
        default:
          throw new IllegalArgumentException("unknown option: " + a);
      }
    }
    return o;
  }

  /** Seconds for people: two decimals below one second, one above, no trailing zeros. */
  static String seconds(double s) {
    String text = String.format(Locale.ROOT, s < 1 ? "%.2f" : "%.1f", s);
    return text.contains(".") ? text.replaceAll("0+$", "").replaceAll("\\.$", "") : text;
  }

  private static int trackerRate(String text) {
    for (int rate : TRACKER_RATES) {
      if (text.equals(Integer.toString(rate))) return rate;
    }
    throw new IllegalArgumentException(
        "--tracker-rate must be 250, 500, 1000 or 2000 (the rates the tracker supports), not '"
            + text + "'");
  }

  private static String value(String[] args, int i, String option) {
    if (i >= args.length) throw new IllegalArgumentException(option + " needs a value");
    return args[i];
  }

  private static double number(String option, String text, double min, double max) {
    double v;
    try {
      v = Double.parseDouble(text);
    } catch (NumberFormatException e) {
      throw new IllegalArgumentException(option + " needs a number, not '" + text + "'");
    }
    if (!(v >= min && v <= max)) {
      throw new IllegalArgumentException(option + " must be between " + fmt(min) + " and " + fmt(max));
    }
    return v;
  }

  private static String fmt(double v) {
    return v == Math.rint(v) ? Long.toString((long) v) : Double.toString(v);
  }
}
