package vlw7bench;

import java.util.Arrays;

/**
 * A small timing harness: warm-up rounds, then several timed rounds of a fixed number of calls;
 * reports the median and the spread (half the range between the fastest and slowest round) in
 * nanoseconds per call.
 */
final class Harness {
  interface Op {
    int run(int i);
  }

  static final int WARMUP_ROUNDS = 3;
  static final int ROUNDS = 7;
  static volatile int sink;

  /** ns per call: [median, half-range]. */
  static double[] measure(Op op, int callsPerRound) {
    for (int r = 0; r < WARMUP_ROUNDS; r++) round(op, callsPerRound);
    double[] perCall = new double[ROUNDS];
    for (int r = 0; r < ROUNDS; r++) perCall[r] = round(op, callsPerRound) / (double) callsPerRound;
    Arrays.sort(perCall);
    return new double[] {perCall[ROUNDS / 2], (perCall[ROUNDS - 1] - perCall[0]) / 2};
  }

  private static long round(Op op, int n) {
    int acc = 0;
    long t0 = System.nanoTime();
    for (int i = 0; i < n; i++) acc += op.run(i);
    long t = System.nanoTime() - t0;
    sink += acc;
    return t;
  }
}
