package eyetracking.quorvexlab;

/**
 * A gaze sample with floating-point values. The native library creates it without running a
 * constructor and sets these six fields; arrays hold the left and right eye.
 */
public class FSample {
  /** The core's time stamp of the sample, a signed 32-bit value widened to {@code long}. */
  public long time;

  /** The core's 16-bit flags of the sample, unsigned (0 to 65535). */
  public int flags;

  /** Horizontal gaze position of the left [0] and right [1] eye. */
  public float[] gx;

  /** Vertical gaze position of the left [0] and right [1] eye. */
  public float[] gy;

  /** Pupil size of the left [0] and right [1] eye. */
  public float[] pa;

  /** The core's 16-bit status of the sample, unsigned (0 to 65535). */
  public int status;

  /** Not called by the native library, which makes samples without a constructor. */
  public FSample() {}

  /** The six fields, for logging. */
  @Override
  public String toString() {
    return "FSample[time=" + time + ", flags=" + flags + ", gx=" + java.util.Arrays.toString(gx)
        + ", gy=" + java.util.Arrays.toString(gy) + ", pa=" + java.util.Arrays.toString(pa)
        + ", status=" + status + "]";
  }
}
