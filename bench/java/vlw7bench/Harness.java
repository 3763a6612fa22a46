package vlw7bench;

import java.util.Arrays;

/**
 * A small timing harness: warm-up rounds, then several timed rounds of a fixed number of calls;
 * reports the median and the spread (half the range between the fastest and slowest round) in
 * nanoseconds per call. Operations that are compared are measured in alternating rounds, so that a
 * garbage collection or a busy neighbour falls on all of them alike.
 */
final class Harness {
  interface Op {
    int run(int i);
  }

  static final int WARMUP_ROUNDS = 3;
  static final int ROUNDS = 11;
  static volatile int sink;
  static volatile Object escape;

  /** ns per call of each op, measured in interleaved rounds: [op][median, half-range]. */
  static double[][] compare(Op[] ops, int callsPerRound) {
    System.gc();
    for (int r = 0; r < WARMUP_ROUNDS; r++) {
      for (Op op : ops) round(op, callsPerRound);
    }
    double[][] perCall = new double[ops.length][ROUNDS];
    for (int r = 0; r < ROUNDS; r++) {
      for (int k = 0; k < ops.length; k++) {
        perCall[k][r] = round(ops[k], callsPerRound) / (double) callsPerRound;
      }
    }
    double[][] out = new double[ops.length][];
    for (int k = 0; k < ops.length; k++) {
      Arrays.sort(perCall[k]);
      out[k] = new double[] {perCall[k][ROUNDS / 2], (perCall[k][ROUNDS - 1] - perCall[k][0]) / 2};
    }
    return out;
  }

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
