package vlw7demo;

import java.nio.file.Path;
import java.nio.file.Paths;

/** The demo's command-line options. */
final class Options {
  double durationSeconds = 3.0;
  int pollHz = 1000;
  int trackerHz = 1000;
  Path outDir = Paths.get("demo-out");
  boolean dummy;
  boolean help;

  static final String USAGE =
      String.join(
          "\n",
          "usage: demo [--duration SECONDS] [--poll-rate HZ] [--tracker-rate HZ] [--out DIR] [--dummy]",
          "",
          "  --duration SECONDS   how long to record and poll samples (default 3)",
          "  --poll-rate HZ       how often to ask for the newest sample (default 1000)",
          "  --tracker-rate HZ    sample rate asked of the tracker (default 1000)",
          "  --out DIR            folder for the picture, CSV and data file (default demo-out)",
          "  --dummy              open a dummy connection instead of the tracker",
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
        case "--duration":
          o.durationSeconds = number(a, value(args, ++i, a), 0.05, 3600);
          break;
        case "--poll-rate":
          o.pollHz = (int) number(a, value(args, ++i, a), 1, 20000);
          break;
        case "--tracker-rate":
          o.trackerHz = (int) number(a, value(args, ++i, a), 1, 20000);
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
