package vlw7demo;

import eyetracking.quorvexlab.FSample;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * What polling the newest sample gathered, kept small enough for an hour at 2000 Hz: the counts,
 * each new sample streamed to the CSV as it arrives, a density grid of where the gaze dwelt, and
 * the most recent stretch of gaze for the trace.
 */
final class Recording implements AutoCloseable {
  /** Seconds of the most recent gaze that the picture draws as a trace. */
  static final double TRACE_SECONDS = 5.0;
  /** Columns and rows of the density grid over the screen. */
  static final int GRID_COLS = 288;
  static final int GRID_ROWS = 162;

  final int trackerHz;
  final int screenW;
  final int screenH;
  long calls;
  long callNanos;
  long received;
  long distinct;
  long missed;
  int messages;
  int failedMessages;
  double elapsedSeconds;
  FSample last;
  final int[] density = new int[GRID_COLS * GRID_ROWS];
  int densityMax;
  final float[] traceX;
  final float[] traceY;
  int traceCount;
  private int traceHead;
  /** The gaze value of a sample without gaze, as in a blink. */
  static final float MISSING_GAZE = -32768f;
  /** The flag of a sample that lies half a millisecond after its time stamp (2000 Hz). */
  static final int HALF_MS_FLAG = 0x8000;

  private final PrintWriter csv;

  Recording(Path csvPath, int trackerHz, int screenW, int screenH) throws IOException {
    this.trackerHz = trackerHz;
    this.screenW = screenW;
    this.screenH = screenH;
    int capacity = (int) Math.ceil(TRACE_SECONDS * trackerHz);
    traceX = new float[capacity];
    traceY = new float[capacity];
    csv = new PrintWriter(Files.newBufferedWriter(csvPath, StandardCharsets.UTF_8));
    csv.println("time,flags,left_gx,left_gy,right_gx,right_gy,left_pa,right_pa,status,missed_before");
  }

  /** Takes the answer of one poll (null when the tracker had no new sample). */
  void add(FSample s) {
    if (s == null) return;
    received++;
    if (last != null && halfMilliseconds(s) == halfMilliseconds(last)) return;
    long missedHere = last == null ? 0 : missedBetween(halfMilliseconds(last), halfMilliseconds(s));
    missed += missedHere;
    distinct++;
    last = s;
    csv.printf(java.util.Locale.ROOT, "%d,%d,%.2f,%.2f,%.2f,%.2f,%.1f,%.1f,%d,%d%n", s.time, s.flags,
        s.gx[0], s.gy[0], s.gx[1], s.gy[1], s.pa[0], s.pa[1], s.status, missedHere);
    // A blink has no gaze (the tracker's missing value): it marks a break in the trace.
    boolean noGaze = s.gx[0] <= MISSING_GAZE || s.gy[0] <= MISSING_GAZE;
    float x = noGaze ? Float.NaN : (s.gx[0] + s.gx[1]) / 2;
    float y = noGaze ? Float.NaN : (s.gy[0] + s.gy[1]) / 2;
    int col = (int) Math.floor(x * GRID_COLS / screenW), row = (int) Math.floor(y * GRID_ROWS / screenH);
    if (!noGaze && col >= 0 && col < GRID_COLS && row >= 0 && row < GRID_ROWS) {
      int c = ++density[row * GRID_COLS + col];
      if (c > densityMax) densityMax = c;
    }
    traceX[traceHead] = x;
    traceY[traceHead] = y;
    traceHead = (traceHead + 1) % traceX.length;
    if (traceCount < traceX.length) traceCount++;
  }

  /**
   * A sample's time in half milliseconds: its time stamp counts whole milliseconds, and at 2000 Hz
   * the second sample of each millisecond carries the half-millisecond flag. Every new sample has a
   * new value, at every rate.
   */
  static long halfMilliseconds(FSample s) {
    return s.time * 2 + ((s.flags & HALF_MS_FLAG) != 0 ? 1 : 0);
  }

  /** Samples the tracker made between two samples (in half milliseconds) that no poll saw. */
  long missedBetween(long previous, long now) {
    return Math.max(0, (now - previous) * trackerHz / 2000 - 1);
  }

  /** The i-th point of the trace, oldest first. */
  float traceX(int i) {
    return traceX[(traceHead - traceCount + i + traceX.length) % traceX.length];
  }

  float traceY(int i) {
    return traceY[(traceHead - traceCount + i + traceY.length) % traceY.length];
  }

  @Override
  public void close() throws IOException {
    csv.close();
    if (csv.checkError()) throw new IOException("cannot write samples.csv");
  }
}
