package morav.engine.controls.eyetracking.quorvexlab;

import eyetracking.quorvexlab.FSample;
import eyetracking.quorvexlab.ISample;
import java.nio.file.Path;

/**
 * The eye-tracker control class whose native methods the vlW7 library implements.
 *
 * <p>Every method forwards to one operation of the tracker core library {@code vistrel_core64} and
 * returns the core's answer. Unless a method says otherwise, the answer is the core's signed 16-bit
 * status widened to {@code int} (the core's 0xFFFF arrives as -1); vlW7 never interprets it. What
 * the values mean is the core's affair: with the simulated core, 0 is success and negative values
 * are failures. Four methods ({@link #vlCloseVistrelConnection()}, {@link #vlPumpDelay(int)},
 * {@link #vlSetOfflineMode()}, {@link #vlStopRecording()}) return nothing.
 *
 * <p><b>Loading.</b> Call {@link #load()} or {@link #load(Path)} once, before the first native
 * call. Both load the tracker core library from vlW7's own folder first, by its full path, so that
 * vlW7 binds to that core and not to another one that the system would find first.
 *
 * <p><b>Threads.</b> Every method runs on the calling Java thread and returns when the core
 * operation returns. Calls from several threads at once reach the core at the same time; whether
 * the tracker copes is the core's affair. The display hook ({@link #vlCreateHook(Object)}, {@link
 * #vlRemoveHook()}) may be changed on any thread, also while another thread runs {@link
 * #vlDoTrackerSetup()}: a display call then goes to the display installed when it is made, or to
 * none. The display methods are called on the thread on which the core requests them, normally the
 * thread inside {@code vlDoTrackerSetup}.
 *
 * <p><b>Texts.</b> Strings travel to the core as Java's modified UTF-8 (the character U+0000 as the
 * two bytes C0 80, characters beyond U+FFFF as two three-byte surrogates), also where they name
 * files. A {@code null} string raises {@link NullPointerException} and the core is not called.
 *
 * <p><b>Failures.</b> vlW7 reports misuse as an exception and passes the core's failures on as
 * status values. No C++ exception leaves vlW7. This holds for declarations exactly as in this
 * class: the library binds each native by its name alone, so a copy that declares other parameter
 * types still binds and is then called with arguments vlW7 does not expect, which can crash the
 * VM. Check a copy with {@code java -jar vistrel-ref-<version>.jar <your classes>} (from Maven,
 * {@code java -jar vlw7-<version>.jar <your classes>}).
 */
public final class Vistrel {
  private Vistrel() {}

  /**
   * Loads vlW7 from the first folder on {@code java.library.path} that holds it, as {@link
   * #load(Path)} loads it from that folder; when no folder holds it, from the natives jar on the
   * class path (the Maven dependency), extracted into a folder of the user's own. As in the VM's
   * own library search, the first folder that holds vlW7 decides: if vlW7 or the core there cannot
   * be loaded, later folders are not tried. Entries that this system cannot represent as a path
   * are skipped.
   *
   * <p>From the jar, the core is the simulated core when its jar is on the class path of this
   * run, and otherwise the core that the system finds (on Windows beside the application or on
   * {@code PATH}, on Linux on {@code LD_LIBRARY_PATH} or in the system's library folders), never
   * one that an earlier run extracted. The folder to extract into is {@code vlw7-<user>} in the
   * temporary folder, or the one that the property {@code vlw7.library.dir} names; each class
   * loader that loads vlW7 from the jar gets a copy of its own there (plug-ins).
   *
   * <p>One process holds one core: when a core is already in the process (loaded for another
   * copy of this class, or by the host itself under any file name), it is used, and a core that
   * holds other bytes is an error.
   *
   * @throws UnsatisfiedLinkError if vlW7 cannot be loaded, or is already loaded from another
   *     folder; the message lists the paths tried (the first ten entries without vlW7, then how
   *     many more) and the reason for each
   */
  public static synchronized void load() {
    loaded = vlw7.load.Loader.search(System::load, loaded);
  }

  /**
   * Loads vlW7 from {@code folder}. When the tracker core library ({@code vistrel_core64.dll},
   * {@code libvistrel_core64.so}) lies in the same folder, it is loaded first by its full path, so
   * that vlW7 binds to it: on Windows no change of {@code PATH} is needed, and on Linux a core
   * found earlier on {@code LD_LIBRARY_PATH} is not picked. A core there that is not a regular file
   * (a folder, a broken link) is an error, not a reason to look for a core elsewhere. When the
   * process already holds a core (loaded for another copy of this class, such as a plug-in's, or
   * by the host itself under any file name), the core in the folder is not loaded: the one in the
   * process is used when both hold the same bytes, and otherwise an error is raised.
   *
   * <p>Once vlW7 is loaded, a further call for the same folder does nothing, and a call for another
   * folder raises an error: one class loader holds one vlW7.
   *
   * @param folder the folder that holds vlW7 and, normally, the core library
   * @throws NullPointerException "Vistrel.load: folder must not be null"
   * @throws UnsatisfiedLinkError if vlW7 or the core cannot be loaded from it, vlW7 is already
   *     loaded from another folder, or the process holds a core with other bytes; the message
   *     names every path tried and the system's reason
   */
  public static synchronized void load(Path folder) {
    if (folder == null) throw new NullPointerException("Vistrel.load: folder must not be null");
    loaded = vlw7.load.Loader.fromFolder(System::load, folder, loaded);
  }

  /** The vlW7 file that this class loaded, once it has. */
  private static Path loaded;

  /**
   * Closes the data file on the tracker (core operation 141).
   *
   * @return the core status
   */
  public static native int vlCloseDataFile();

  /** Closes the connection to the tracker (core operation 102); returns nothing. */
  public static native void vlCloseVistrelConnection();

  /**
   * Routes the core's calibration display to the static methods of the display object's class.
   *
   * <p>The class (the run-time class of {@code display}) must declare {@code static void
   * clearCalDisplay()}, {@code static void eraseCalTarget()} and {@code static void
   * drawCalTarget(short x, short y)}. They are looked up first; only when all three are found is
   * the core's hook table changed (core operations 411 and 406). A call that fails changes nothing:
   * a display installed before stays installed. Each clear request writes the text {@code
   * "CLEARING !!!!!!!!!!!!!!"} to standard output, without a line end, before {@code
   * clearCalDisplay} runs. An exception thrown by a display method stays pending, later display
   * calls are skipped, and it reaches the caller of the native method that is running, normally
   * {@link #vlDoTrackerSetup()}. A display method may itself call {@code vlCreateHook} or {@link
   * #vlRemoveHook()}.
   *
   * <p>Called while a display is installed, it replaces that display: the replaced class is let
   * go, and the next {@link #vlRemoveHook()} gives the core its own display back all the same.
   * The display class is held by a weak reference: an installed display keeps no class loader
   * alive, and one whose class has been collected serves as after a removal.
   *
   * <p>Several copies of vlW7 in one process (plug-ins, each in a class loader of its own) share
   * the core's one display: while another copy has a display installed, this call raises {@code
   * IllegalStateException} and changes nothing. It does the same while the control class of
   * another class loader has a display installed through this same copy (one library file loaded
   * under two names, such as a hard link, is mapped once).
   *
   * @param display an object of the display class
   * @throws NullPointerException "vlCreateHook: display must not be null"
   * @throws NoSuchMethodError if the class lacks one of the three methods or declares it otherwise
   * @throws RuntimeException "vlCreateHook: cannot make a global reference to the display class",
   *     when the VM cannot make the reference
   * @throws IllegalStateException "vlCreateHook: another copy of vlW7 in this process has a
   *     display installed; it must remove it before this one can install one", or, for another
   *     control class sharing this copy, "vlCreateHook: the control class of another class loader
   *     has a display installed through this same vlW7 (one library file loaded under two names);
   *     it must remove it before this one can install one"
   */
  public static native void vlCreateHook(Object display);

  /**
   * Runs tracker setup (core operation 140): the core shows its calibration through the display
   * installed with {@link #vlCreateHook(Object)}, on this thread.
   *
   * @return the core status
   */
  public static native int vlDoTrackerSetup();

  /**
   * Opens a dummy connection, without a tracker (core operation 81).
   *
   * @return the core status
   */
  public static native int vlVistrelDummyOpen();

  /**
   * Asks whether the tracker is connected (core operation 13).
   *
   * @return the core status; the simulated core answers 0 when closed, 1 when connected to a
   *     tracker and -1 for a dummy connection
   */
  public static native int vlVistrelIsConnected();

  /**
   * Asks which eye is available (core operation 54).
   *
   * @return the core status; the simulated core answers 2 (both eyes) when connected
   */
  public static native int vlGetEyeAvailable();

  /**
   * Returns the newest sample with floating-point values (core operation 53).
   *
   * <p>The core is asked first whether it has a sample; if not, the result is {@code null} and no
   * object is made. Otherwise the core fills its record; when it reports that the fill failed (a
   * status below 0), the result is {@code null} too, so no object is ever made from a record the
   * core did not write. Otherwise a new {@link FSample} is made without running a constructor and
   * its six fields are set; every call returns a new object with new arrays.
   *
   * @return the newest sample, or {@code null} when the core has none
   * @throws NoClassDefFoundError if {@code eyetracking.quorvexlab.FSample} cannot be found
   * @throws RuntimeException "Cannot find long JNI field." (time), "Cannot find integer JNI
   *     field." (flags, status) or "Cannot find float[] JNI field." (gx, gy, pa) when the class
   *     lacks a field of that name and type
   */
  public static native FSample vlGetNewestFloatSample();

  /**
   * Returns the newest sample with integer values (core operation 51), as {@link
   * #vlGetNewestFloatSample()} does with an {@link ISample}. The core's unsigned 16-bit pupil
   * values arrive unsigned in {@code pa}; gaze values are signed.
   *
   * @return the newest sample, or {@code null} when the core has none
   * @throws NoClassDefFoundError if {@code eyetracking.quorvexlab.ISample} cannot be found
   * @throws RuntimeException "Cannot find long JNI field." (time), "Cannot find integer JNI
   *     field." (flags, status), "Cannot find short[] JNI field." (gx, gy) or "Cannot find int[]
   *     JNI field." (pa)
   */
  public static native ISample vlGetNewestSample();

  /**
   * Asks for the tracker version (core operation 90) and returns its status; the text is dropped.
   *
   * @return the core status
   */
  public static native int vlGetTrackerVersion();

  /**
   * Asks for the tracker version (core operation 90) and returns its text; the status is dropped.
   *
   * <p>The core's bytes (up to its NUL, or all 256 when it leaves none) become Java characters:
   * modified or standard UTF-8 as such, a character cut by the end of the 256 bytes is dropped,
   * and any other byte counts as the Latin-1 character of its value. The simulated core's text
   * contains {@code SIMULATED}.
   *
   * @return the version text, or {@code null} with an {@link OutOfMemoryError} pending when the
   *     string cannot be made
   */
  public static native String vlGetTrackerVersionString();

  /**
   * Opens a data file on the tracker (core operation 132).
   *
   * @param name the file's name on the tracker, as modified UTF-8
   * @return the core status
   * @throws NullPointerException "vlOpenDataFile: name must not be null"
   */
  public static native int vlOpenDataFile(String name);

  /**
   * Opens the connection to the tracker (core operation 101).
   *
   * @param mode the connection mode; only its low 16 bits reach the core
   * @return the core status
   */
  public static native int vlOpenVistrelConnection(int mode);

  /**
   * Asks the core to wait (core operation 109); returns nothing. The unit of {@code delay} is the
   * core's: the simulated core waits that many milliseconds.
   *
   * @param delay passed to the core unchanged
   */
  public static native void vlPumpDelay(int delay);

  /**
   * Fetches the data file from the tracker (core operation 129).
   *
   * @param source the file's name on the tracker; the simulated core takes "" for the last one
   * @param destination where to write it, as modified UTF-8
   * @param flags only the low 8 bits reach the core
   * @return the core's 32-bit result unchanged; the simulated core answers the number of bytes
   *     written, or a negative status
   * @throws NullPointerException "vlReceiveDataFile: source must not be null" or
   *     "vlReceiveDataFile: destination must not be null"
   */
  public static native int vlReceiveDataFile(String source, String destination, int flags);

  /**
   * Gives the core its own display callbacks back and deletes the reference to the display class.
   *
   * <p>After it, no display method is called. Without an installation (before any {@link
   * #vlCreateHook(Object)}, or a second time) it does nothing and returns 0. After several {@code
   * vlCreateHook} calls in a row, one removal gives the core the entries it had before the first.
   * If vlW7 is unloaded with a display installed (its class loader collected, or the DLL freed),
   * the core gets its own entries back then; still, pair each installation with a removal. Only
   * entries that still hold this copy's callbacks are given back: another copy's display stays.
   * A display that the control class of another class loader installed through this same copy
   * (one library file loaded under two names) stays too: this call then does nothing and returns
   * 0, as without an installation.
   *
   * @return the JNI status of the request to detach the calling thread, which the VM always
   *     refuses on a Java thread: a negative value (-1) after a removal, 0 when nothing was
   *     installed
   */
  public static native int vlRemoveHook();

  /**
   * Sends a command to the tracker (core operation 20).
   *
   * @param command the command, as modified UTF-8
   * @return the core status
   * @throws NullPointerException "vlSendCommand: command must not be null"
   */
  public static native int vlSendCommand(String command);

  /**
   * Sends a message to the tracker's data file (core operation 24).
   *
   * @param message the message, as modified UTF-8
   * @return the core status
   * @throws NullPointerException "vlSendMessage: message must not be null"
   */
  public static native int vlSendMessage(String message);

  /**
   * Sends a key press to the tracker (core operation 73, with the constant 10 as its third value).
   *
   * @param code the key code, passed unchanged
   * @param modifiers only the low 16 bits reach the core
   * @return the core status
   */
  public static native int vlSendKeyButton(int code, int modifiers);

  /**
   * Sets the tracker's network address (core operation 150).
   *
   * @param address the address, as modified UTF-8
   * @return the core status
   * @throws NullPointerException "vlSetVistrelAddress: address must not be null"
   */
  public static native int vlSetVistrelAddress(String address);

  /** Puts the tracker into offline mode (core operation 133); returns nothing. */
  public static native void vlSetOfflineMode();

  /**
   * Starts recording (core operation 136). Only the low 8 bits of each parameter reach the core.
   *
   * @param recordSamples non-zero: samples go into the data file
   * @param recordEvents non-zero: events go into the data file
   * @param sendSamples non-zero: samples are sent to the host (for the newest-sample methods)
   * @param sendEvents non-zero: events are sent to the host
   * @return the core status
   */
  public static native int vlStartRecording(
      int recordSamples, int recordEvents, int sendSamples, int sendEvents);

  /** Stops recording (core operation 138); returns nothing. */
  public static native void vlStopRecording();
}
