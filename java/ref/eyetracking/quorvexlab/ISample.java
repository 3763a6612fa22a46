package eyetracking.quorvexlab;

/**
 * A gaze sample with integer values. The native library creates it without running a constructor
 * and sets these six fields; arrays hold the left and right eye.
 */
public class ISample {
  public long time;
  public int flags;
  public short[] gx;
  public short[] gy;
  public int[] pa;
  public int status;

  @Override
  public String toString() {
    return "ISample[time=" + time + ", flags=" + flags + ", gx=" + java.util.Arrays.toString(gx)
        + ", gy=" + java.util.Arrays.toString(gy) + ", pa=" + java.util.Arrays.toString(pa)
        + ", status=" + status + "]";
  }
}
