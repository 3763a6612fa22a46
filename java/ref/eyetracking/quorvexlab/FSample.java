package eyetracking.quorvexlab;

/**
 * A gaze sample with floating-point values. The native library creates it without running a
 * constructor and sets these six fields; arrays hold the left and right eye.
 */
public class FSample {
  public long time;
  public int flags;
  public float[] gx;
  public float[] gy;
  public float[] pa;
  public int status;

  @Override
  public String toString() {
    return "FSample[time=" + time + ", flags=" + flags + ", gx=" + java.util.Arrays.toString(gx)
        + ", gy=" + java.util.Arrays.toString(gy) + ", pa=" + java.util.Arrays.toString(pa)
        + ", status=" + status + "]";
  }
}
