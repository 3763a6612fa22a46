package vlw7test;

import eyetracking.quorvexlab.FSample;
import eyetracking.quorvexlab.ISample;
import java.io.ByteArrayOutputStream;
import java.lang.ref.WeakReference;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.SplittableRandom;
import java.util.concurrent.atomic.AtomicLong;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * Many Java threads calling the natives at once. Each thread checks every answer it gets; the
 * counts let the caller check that the core saw every call.
 */
public final class Stress {
  public static final AtomicLong sampleCalls = new AtomicLong();
  public static final AtomicLong messages = new AtomicLong();
  /** Setups that answered busy: another thread's setup was running. */
  public static final AtomicLong busySetups = new AtomicLong();
  /** The simulated core's status for a setup called while another runs. */
  static final int SETUP_BUSY = -6;

  /** Calls per thread at the most, so that a fast machine also stops early. */
  static final int MAX_ITERATIONS = 2_000_000;

  private Stress() {}

  /**
   * Against a core that echoes its arguments (the caller switched echo on) and a scripted sample
   * record: forwarders, text forwarders and both sample methods from `threads` threads for
   * `seconds`. Returns "" or the first mismatch.
   */
  public static String echo(int threads, double seconds) throws InterruptedException {
    return runAll(threads, seconds, id -> {
      SplittableRandom rnd = new SplittableRandom(id);
      long end = System.nanoTime() + (long) (seconds * 1e9);
      for (int iteration = 0; iteration < MAX_ITERATIONS && System.nanoTime() < end; iteration++) {
        String text = randomText(rnd);
        int want = echo(modifiedUtf8(text));
        switch (rnd.nextInt(6)) {
          case 0:
            expect(Vistrel.vlSendCommand(text), want, "vlSendCommand");
            break;
          case 1:
            expect(Vistrel.vlSendMessage(text), want, "vlSendMessage");
            break;
          case 2: {
            int mode = rnd.nextInt();
            expect(Vistrel.vlOpenVistrelConnection(mode), (short) mode, "vlOpenVistrelConnection");
            int code = rnd.nextInt(), mods = rnd.nextInt();
            expect(Vistrel.vlSendKeyButton(code, mods),
                (int) (((code & 0xFFFFFFFFL) + (mods & 0xFFFF)) % 32768), "vlSendKeyButton");
            int a = rnd.nextInt(), b = rnd.nextInt(), c = rnd.nextInt(), d = rnd.nextInt();
            expect(Vistrel.vlStartRecording(a, b, c, d),
                (a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF), "vlStartRecording");
            break;
          }
          case 3: {
            FSample s = Vistrel.vlGetNewestFloatSample();
            sampleCalls.incrementAndGet();
            if (s == null || s.time != 123456 || s.gx.length != 2 || s.gx[0] != 960.5f
                || s.pa[1] != 1225.0f || s.status != 9) {
              throw new AssertionError("unexpected FSample " + s);
            }
            break;
          }
          case 4: {
            ISample s = Vistrel.vlGetNewestSample();
            sampleCalls.incrementAndGet();
            if (s == null || s.time != -5 || s.gx[1] != -2 || s.pa[0] != 65535 || s.flags != 3) {
              throw new AssertionError("unexpected ISample " + s);
            }
            break;
          }
          default:
            expect(Vistrel.vlSetVistrelAddress(text), want, "vlSetVistrelAddress");
        }
      }
    });
  }

  /**
   * While the simulated tracker records on its own clock: samples must come in time order on each
   * thread, with both eyes and values on the screen; every message must be taken.
   */
  public static String recording(int threads, double seconds) throws InterruptedException {
    return runAll(threads, seconds, id -> {
      long end = System.nanoTime() + (long) (seconds * 1e9);
      long lastFloat = Long.MIN_VALUE, lastInt = Long.MIN_VALUE;
      int n = 0;
      while (n < MAX_ITERATIONS && System.nanoTime() < end) {
        FSample f = Vistrel.vlGetNewestFloatSample();
        ISample i = Vistrel.vlGetNewestSample();
        sampleCalls.addAndGet(2);
        if (f != null) {
          if (f.time < lastFloat || f.gx.length != 2 || !(f.gx[0] > -100 && f.gx[0] < 2100)
              || !(f.pa[0] > 500)) {
            throw new AssertionError("implausible FSample after " + lastFloat + ": " + f);
          }
          lastFloat = f.time;
        }
        if (i != null) {
          if (i.time < lastInt || i.pa.length != 2 || i.pa[0] < 500) {
            throw new AssertionError("implausible ISample after " + lastInt + ": " + i);
          }
          lastInt = i.time;
        }
        if (++n % 16 == 0) {
          expect(Vistrel.vlSendMessage("thread " + id + " message " + n), 0, "vlSendMessage");
          messages.incrementAndGet();
          expect(Vistrel.vlVistrelIsConnected(), 1, "vlVistrelIsConnected");
          expect(Vistrel.vlGetEyeAvailable(), 2, "vlGetEyeAvailable");
        }
      }
    });
  }

  /**
   * Half the threads run tracker setup over and over (the simulated tracker calls the display
   * hooks; one setup runs at a time, and a setup called while another runs answers busy at once),
   * the other half install and remove a display, alternating two display classes. Returns "" or
   * the first failure; the VM itself dies if a callback uses a deleted reference.
   */
  public static String hookRace(int threads, double seconds) throws InterruptedException {
    return runAll(threads, seconds, id -> {
      long end = System.nanoTime() + (long) (seconds * 1e9);
      for (int n = 0; n < MAX_ITERATIONS && System.nanoTime() < end; n++) {
        if (id % 2 == 0) {
          int status = Vistrel.vlDoTrackerSetup();
          if (status == SETUP_BUSY) {
            busySetups.incrementAndGet();
          } else {
            expect(status, 0, "vlDoTrackerSetup");
          }
        } else {
          Vistrel.vlCreateHook(n % 2 == 0 ? new CountingDisplay() : new CountingDisplay.Other());
          int detach = Vistrel.vlRemoveHook();
          if (detach > 0) throw new AssertionError("vlRemoveHook returned " + detach);
        }
      }
      if (!CountingDisplay.badTarget.isEmpty()) {
        throw new AssertionError("draw received " + CountingDisplay.badTarget);
      }
    });
  }

  /**
   * Threads that each install and remove a display, over and over, while one more thread runs
   * tracker setup. Each display's class comes from a class loader of its own, so that a global
   * reference the bridge kept would keep its loader alive. Returns "" or the first failure, then
   * the number of display class loaders that could not be collected, as " N loaders kept".
   */
  public static String pairedHooks(int threads, int pairs, String testJar) throws Exception {
    URL[] urls = {Paths.get(testJar).toUri().toURL()};
    List<WeakReference<ClassLoader>> loaders = new ArrayList<>();
    String failure = runAll(threads + 1, 0, id -> {
      for (int n = 0; n < pairs; n++) {
        if (id == threads + 1) {
          expect(Vistrel.vlDoTrackerSetup(), 0, "vlDoTrackerSetup");
          continue;
        }
        URLClassLoader loader = new URLClassLoader(urls, ClassLoader.getPlatformClassLoader());
        synchronized (loaders) {
          loaders.add(new WeakReference<>(loader));
        }
        Object display = loader.loadClass("vlw7test.CountingDisplay").getConstructor().newInstance();
        loader.close();
        Vistrel.vlCreateHook(display);
        int detach = Vistrel.vlRemoveHook();
        if (detach > 0) throw new AssertionError("vlRemoveHook returned " + detach);
      }
    });
    return failure + " " + Plugins.alive(loaders) + " loaders kept";
  }

  /**
   * One thread starts and stops recording over and over while the others poll both sample
   * methods: every sample that arrives must be one the tracker filled (its time set, gaze on the
   * screen or the blink value). Returns "" or the first failure.
   */
  public static String pollWhileToggling(int threads, double seconds)
      throws InterruptedException {
    return runAll(threads, seconds, id -> {
      long end = System.nanoTime() + (long) (seconds * 1e9);
      for (int n = 0; n < MAX_ITERATIONS && System.nanoTime() < end; n++) {
        if (id == 1) {
          expect(Vistrel.vlStartRecording(1, 1, 1, 1), 0, "vlStartRecording");
          Vistrel.vlStopRecording();
          continue;
        }
        FSample f = Vistrel.vlGetNewestFloatSample();
        ISample i = Vistrel.vlGetNewestSample();
        if (f != null) {
          sampleCalls.incrementAndGet();
          if (f.time == 0 || f.flags == 0 || (f.gx[0] == 0 && f.gy[0] == 0)) {
            throw new AssertionError("an FSample nobody filled: " + f);
          }
        }
        if (i != null) {
          sampleCalls.incrementAndGet();
          if (i.time == 0 || i.flags == 0 || (i.gx[0] == 0 && i.gy[0] == 0)) {
            throw new AssertionError("an ISample nobody filled: " + i);
          }
        }
      }
    });
  }

  interface Body {
    void run(int id) throws Exception;
  }

  private static String runAll(int threads, double seconds, Body body) throws InterruptedException {
    List<Thread> list = new ArrayList<>();
    String[] failure = {""};
    for (int t = 0; t < threads; t++) {
      final int id = t + 1;
      Thread th = new Thread(() -> {
        try {
          body.run(id);
        } catch (Throwable e) {
          synchronized (failure) {
            if (failure[0].isEmpty()) failure[0] = "thread " + id + ": " + e;
          }
        }
      });
      list.add(th);
      th.start();
    }
    for (Thread th : list) th.join();
    return failure[0];
  }

  private static void expect(int got, int want, String what) {
    if (got != want) throw new AssertionError(what + " returned " + got + ", expected " + want);
  }

  /** A text of printable ASCII, accented letters, U+0000 and supplementary characters. */
  static String randomText(SplittableRandom rnd) {
    StringBuilder sb = new StringBuilder();
    int n = rnd.nextInt(64);
    for (int i = 0; i < n; i++) {
      switch (rnd.nextInt(8)) {
        case 0:
          sb.append('\0');
          break;
        case 1:
          sb.append((char) (0xC0 + rnd.nextInt(64)));
          break;
        case 2:
          sb.appendCodePoint(0x1F600 + rnd.nextInt(64));
          break;
        default:
          sb.append((char) (32 + rnd.nextInt(95)));
      }
    }
    return sb.toString();
  }

  /** Java's modified UTF-8, as DataOutputStream.writeUTF writes it, without the length. */
  static byte[] modifiedUtf8(String s) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    for (int i = 0; i < s.length(); i++) {
      char c = s.charAt(i);
      if (c >= 1 && c <= 0x7F) {
        out.write(c);
      } else if (c <= 0x7FF) {
        out.write(0xC0 | (c >> 6));
        out.write(0x80 | (c & 0x3F));
      } else {
        out.write(0xE0 | (c >> 12));
        out.write(0x80 | ((c >> 6) & 0x3F));
        out.write(0x80 | (c & 0x3F));
      }
    }
    return out.toByteArray();
  }

  static int echo(byte[] bytes) {
    long sum = 0;
    for (byte b : bytes) sum += b & 0xFF;
    return (int) (sum % 32768);
  }
}
