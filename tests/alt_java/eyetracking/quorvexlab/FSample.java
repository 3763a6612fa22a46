package eyetracking.quorvexlab;

/** A host's FSample that declares flags as long: the library must refuse it. */
public class FSample {
  public long time;
  public long flags;
  public float[] gx;
  public float[] gy;
  public float[] pa;
  public int status;
}
