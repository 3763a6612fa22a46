package vlw7demo;

import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;

/** The table of steps and figures that the demo prints at the end, with a note where one helps. */
final class Summary {
  private final List<String[]> rows = new ArrayList<>();
  private boolean failed;

  /** A step: its name, the native it called, its result and whether that result is a success. */
  void step(String name, String nativeName, Object result, boolean ok) {
    step(name, nativeName, result, ok, "");
  }

  /** A step with a few words on what an unusual result means. */
  void step(String name, String nativeName, Object result, boolean ok, String note) {
    rows.add(new String[] {name, nativeName, String.valueOf(result), ok ? "ok" : "FAILED", note});
    failed |= !ok;
  }

  void figure(String name, String value) {
    figure(name, value, "");
  }

  void figure(String name, String value, String note) {
    rows.add(new String[] {name, "", value, "", note});
  }

  boolean failed() {
    return failed;
  }

  void print(PrintStream out) {
    int[] w = {4, 6, 6, 2};
    for (String[] r : rows) {
      for (int i = 0; i < 4; i++) w[i] = Math.max(w[i], r[i].length());
    }
    String fmt = "%-" + w[0] + "s  %-" + w[1] + "s  %" + w[2] + "s  %-" + w[3] + "s  %s";
    out.println(String.format(fmt, "step", "native", "result", "", "").stripTrailing());
    out.println("-".repeat(w[0] + w[1] + w[2] + w[3] + 8));
    for (String[] r : rows) out.println(String.format(fmt, (Object[]) r).stripTrailing());
  }
}
