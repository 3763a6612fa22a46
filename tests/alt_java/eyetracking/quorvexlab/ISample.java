package eyetracking.quorvexlab;

/** A host's ISample with extra fields and a constructor that must never run. */
public class ISample {
  public static int constructed;

  public long time;
  public int flags;
  public short[] gx;
  public short[] gy;
  public int[] pa;
  public int status;
  public int extra = 7;
  public String label = "built";

  public ISample() {
    constructed++;
  }
}
