package vlw7test;

import eyetracking.quorvexlab.FSample;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/** Repeated calls with long texts and samples, for the leak test. */
public final class Load {
  private Load() {}

  public static String textsAndSamples(int count, int textLength) {
    StringBuilder sb = new StringBuilder();
    for (int i = 0; i < textLength; i++) sb.append((char) ('a' + i % 26));
    String[] texts = {sb.toString(), sb.toString().replace('a', '\u00e9'), sb.toString() + '\0'};
    for (int i = 0; i < count; i++) {
      if (Vistrel.vlSendCommand(texts[i % 3]) != 0) return "vlSendCommand failed at " + i;
      if (i % 4 == 0) {
        FSample s = Vistrel.vlGetNewestFloatSample();
        if (s == null) return "no sample at " + i;
      }
    }
    return "";
  }
}
