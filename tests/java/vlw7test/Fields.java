package vlw7test;

/** A class with one field of each type that the field helpers handle. */
public class Fields {
  public int i = 11;
  public long l = 22;
  public float f = 3.5f;
  public double d = 4.25;
  public boolean z;
  public String s = "before";
  public float[] fa;
  public short[] sa;
  public int[] ia;
  public long notAnInt;
  public static int staticInt;
}
