package vlw7demo;

import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;

/** The table of steps and figures that the demo prints at the end. */
final class Summary {
  private final List<String[]> rows = new ArrayList<>();
  private boolean failed;

  /** A step: its name, the native it called, its result and whether that result is a success. */
  void step(String name, String nativeName, Object result, boolean ok) {
    rows.add(new String[] {name, nativeName, String.valueOf(result), ok ? "ok" : "FAILED"});
    failed |= !ok;
  }

  void figure(String name, String value) {
    rows.add(new String[] {name, "", value, ""});
  }

  boolean failed() {
    return failed;
  }

  void print(PrintStream out) {
    int[] w = {4, 6, 6};
    for (String[] r : rows) {
      for (int i = 0; i < 3; i++) w[i] = Math.max(w[i], r[i].length());
    }
    String fmt = "%-" + w[0] + "s  %-" + w[1] + "s  %" + w[2] + "s  %s%n";
    out.printf(fmt, "step", "native", "result", "");
    out.println("-".repeat(w[0] + w[1] + w[2] + 10));
    for (String[] r : rows) out.printf(fmt, (Object[]) r);
  }
}
