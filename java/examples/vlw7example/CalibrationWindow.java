package vlw7example;

import java.awt.Color;
import java.awt.Dimension;
import java.awt.Graphics;
import java.awt.GraphicsDevice;
import java.awt.GraphicsEnvironment;
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.SecondaryLoop;
import java.awt.Toolkit;
import java.awt.event.KeyAdapter;
import java.awt.event.KeyEvent;
import java.awt.image.BufferedImage;
import java.lang.reflect.InvocationTargetException;
import java.util.concurrent.LinkedBlockingQueue;
import javax.swing.JComponent;
import javax.swing.JFrame;
import javax.swing.SwingUtilities;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * A calibration display in a real window, drawn with Swing: a grey field, each target where the
 * tracker asks (in screen pixels), and, after calibration, a marker where the newest sample looks,
 * or a picture of the host's ({@link #showPicture}).
 *
 * <p>Threading. The library calls the three display methods on the thread that runs {@code
 * vlDoTrackerSetup}. Each hands its drawing to the event thread and returns once the window shows
 * it, so that the tracker never moves on before the participant can see the target. Call setup
 * through {@link #runSetup}: from the event thread it runs setup on a worker thread while the
 * event thread goes on dispatching (the window stays live and repaints); from any other thread it
 * runs setup there. A host that calls {@code vlDoTrackerSetup} on the event thread itself still
 * neither deadlocks nor draws unseen: the display methods then paint at once, but the window takes
 * no input until setup returns.
 *
 * <p>Keys. While setup runs through {@link #runSetup}, every key pressed in the window goes to the
 * tracker as it is, {@code Vistrel.vlSendKeyButton(e.getKeyCode(), e.getModifiersEx())}: the key
 * code and the extended modifiers ({@code SHIFT_DOWN_MASK} 64, {@code CTRL_DOWN_MASK} 128, ...)
 * of each press, a modifier key's own press included; the tracker decides what a key does. A
 * thread of the window's own sends them, one at a time in the order they were pressed, so a
 * tracker that is slow to answer never holds up the event thread. Outside setup no key goes to
 * the tracker; {@link #awaitKey} waits for one instead.
 */
public final class CalibrationWindow {
  /** The field's colour, the target's and the gaze marker's. */
  public static final Color FIELD = new Color(128, 128, 128);

  public static final Color TARGET = new Color(255, 255, 255);
  public static final Color TARGET_CENTRE = new Color(0, 0, 0);
  public static final Color MARKER = new Color(255, 64, 0);

  /** Radii in pixels of the target, its centre and the gaze marker. */
  public static final int TARGET_RADIUS = 16;

  public static final int CENTRE_RADIUS = 4;
  public static final int MARKER_RADIUS = 10;

  private static final Object lock = new Object();
  private static JFrame frame;
  private static Canvas canvas;
  // What is shown, in screen pixels; guarded by lock.
  private static Point target;
  private static Point gaze;
  private static BufferedImage picture;
  // Setups running through runSetup, and the keys pressed outside them; guarded by lock.
  private static int setups;
  private static long presses;
  private static int lastKey;
  // The keys for the tracker, sent in order by a thread of their own (started at the first).
  private static final LinkedBlockingQueue<int[]> keys = new LinkedBlockingQueue<int[]>();
  private static Thread keySender; // guarded by lock

  /** An instance only names this class to {@code Vistrel.vlCreateHook}. */
  public CalibrationWindow() {}

  /** The library's display methods; each returns once the window shows the change. */
  public static void clearCalDisplay() {
    synchronized (lock) {
      target = null;
      picture = null;
    }
    showNow();
  }

  public static void eraseCalTarget() {
    synchronized (lock) {
      target = null;
    }
    showNow();
  }

  public static void drawCalTarget(short x, short y) {
    synchronized (lock) {
      target = new Point(x, y);
    }
    showNow();
  }

  /**
   * Shows the gaze marker at screen pixel (x, y); a missing value ({@code NaN}, or -32768 and
   * below, as in a blink) hides it.
   */
  public static void showGaze(float x, float y) {
    boolean missing = !(x > -32768f) || !(y > -32768f);
    synchronized (lock) {
      gaze = missing ? null : new Point(Math.round(x), Math.round(y));
    }
    showLater();
  }

  /**
   * Shows {@code image} over the window, its top left corner at the window's (null: back to the
   * field), until this is called again or the display is cleared; returns once it is on the
   * screen.
   */
  public static void showPicture(BufferedImage image) {
    synchronized (lock) {
      picture = image;
    }
    showNow();
  }

  /**
   * Waits for a key pressed in the window outside setup, at most {@code timeoutMs} milliseconds;
   * answers its key code, or -1 when none came. Not on the event thread, which delivers the keys.
   */
  public static int awaitKey(long timeoutMs) throws InterruptedException {
    if (SwingUtilities.isEventDispatchThread()) {
      throw new IllegalStateException("awaitKey would hold up the event thread that delivers keys");
    }
    long end = System.nanoTime() + Math.max(0, timeoutMs) * 1_000_000L;
    synchronized (lock) {
      long before = presses;
      while (presses == before) {
        long left = (end - System.nanoTime()) / 1_000_000L;
        if (left <= 0) return -1;
        lock.wait(left);
      }
      return lastKey;
    }
  }

  /**
   * Opens the window over the whole default screen: full screen where the system allows it, else
   * an undecorated window of the screen's size. Returns the screen's bounds in pixels, for the
   * tracker's {@code screen} command.
   */
  public static Rectangle open() {
    final Rectangle[] bounds = new Rectangle[1];
    onEventThread(
        new Runnable() {
          @Override
          public void run() {
            if (frame == null) {
              GraphicsDevice device =
                  GraphicsEnvironment.getLocalGraphicsEnvironment().getDefaultScreenDevice();
              Rectangle screen = device.getDefaultConfiguration().getBounds();
              frame = new JFrame("vlW7 calibration", device.getDefaultConfiguration());
              frame.setUndecorated(true);
              canvas = new Canvas();
              canvas.setPreferredSize(new Dimension(screen.width, screen.height));
              canvas.setFocusable(true);
              canvas.addKeyListener(
                  new KeyAdapter() {
                    @Override
                    public void keyPressed(KeyEvent e) {
                      pressed(e.getKeyCode(), e.getModifiersEx());
                    }
                  });
              frame.setContentPane(canvas);
              frame.setBounds(screen);
              if (device.isFullScreenSupported()) {
                device.setFullScreenWindow(frame);
              } else {
                frame.setVisible(true);
              }
              canvas.requestFocusInWindow();
            }
            bounds[0] = frame.getGraphicsConfiguration().getBounds();
          }
        });
    return bounds[0];
  }

  /** Closes the window. */
  public static void close() {
    onEventThread(
        new Runnable() {
          @Override
          public void run() {
            if (frame == null) return;
            GraphicsDevice device = frame.getGraphicsConfiguration().getDevice();
            if (device.getFullScreenWindow() == frame) device.setFullScreenWindow(null);
            frame.dispose();
            frame = null;
            canvas = null;
          }
        });
    synchronized (lock) {
      target = null;
      gaze = null;
      picture = null;
    }
  }

  /**
   * Runs {@code setup} (a call of {@code vlDoTrackerSetup}) so that the window stays live: on the
   * event thread, setup runs on a worker thread while the event thread keeps dispatching, and this
   * returns when setup has; elsewhere setup runs on the calling thread. Meanwhile the keys pressed
   * in the window go to the tracker. An exception that setup throws is thrown here.
   */
  public static void runSetup(final Runnable setup) {
    final Runnable keyed =
        new Runnable() {
          @Override
          public void run() {
            synchronized (lock) {
              setups++;
            }
            try {
              setup.run();
            } finally {
              synchronized (lock) {
                setups--;
              }
            }
          }
        };
    if (!SwingUtilities.isEventDispatchThread()) {
      keyed.run();
      return;
    }
    final SecondaryLoop loop = Toolkit.getDefaultToolkit().getSystemEventQueue().createSecondaryLoop();
    final Throwable[] failure = new Throwable[1];
    Thread worker =
        new Thread(
            new Runnable() {
              @Override
              public void run() {
                try {
                  keyed.run();
                } catch (Throwable t) {
                  failure[0] = t;
                } finally {
                  // Runs inside the loop's dispatching, so it cannot come before enter().
                  SwingUtilities.invokeLater(
                      new Runnable() {
                        @Override
                        public void run() {
                          loop.exit();
                        }
                      });
                }
              }
            },
            "vlw7-setup");
    worker.start();
    loop.enter();
    if (failure[0] instanceof RuntimeException) throw (RuntimeException) failure[0];
    if (failure[0] instanceof Error) throw (Error) failure[0];
    if (failure[0] != null) throw new IllegalStateException(failure[0]);
  }

  // A key pressed in the window, on the event thread: for the tracker while setup runs, else for
  // awaitKey.
  private static void pressed(int code, int modifiers) {
    synchronized (lock) {
      if (setups == 0) {
        presses++;
        lastKey = code;
        lock.notifyAll();
        return;
      }
      if (keySender == null) {
        keySender =
            new Thread(
                new Runnable() {
                  @Override
                  public void run() {
                    sendKeys();
                  }
                },
                "vlw7-keys");
        keySender.setDaemon(true); // never keeps the VM alive
        keySender.start();
      }
    }
    keys.add(new int[] {code, modifiers});
  }

  private static void sendKeys() {
    while (true) {
      int[] key;
      try {
        key = keys.take();
      } catch (InterruptedException e) {
        return;
      }
      try {
        Vistrel.vlSendKeyButton(key[0], key[1]);
      } catch (RuntimeException | LinkageError e) {
        System.err.println("calibration window: key " + key[0] + " not sent to the tracker: " + e);
      }
    }
  }

  // Paints the current state and returns once it is on the screen.
  private static void showNow() {
    onEventThread(
        new Runnable() {
          @Override
          public void run() {
            if (canvas == null) return;
            canvas.paintImmediately(0, 0, canvas.getWidth(), canvas.getHeight());
            Toolkit.getDefaultToolkit().sync();
          }
        });
  }

  private static void showLater() {
    SwingUtilities.invokeLater(
        new Runnable() {
          @Override
          public void run() {
            if (canvas != null) canvas.repaint();
          }
        });
  }

  private static void onEventThread(Runnable r) {
    if (SwingUtilities.isEventDispatchThread()) {
      r.run();
      return;
    }
    try {
      SwingUtilities.invokeAndWait(r);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    } catch (InvocationTargetException e) {
      throw new IllegalStateException("the calibration window failed", e.getCause());
    }
  }

  private static final class Canvas extends JComponent {
    private static final long serialVersionUID = 1L;

    @Override
    protected void paintComponent(Graphics g) {
      Point t, m;
      BufferedImage p;
      synchronized (lock) {
        t = target;
        m = gaze;
        p = picture;
      }
      g.setColor(FIELD);
      g.fillRect(0, 0, getWidth(), getHeight());
      if (p != null) {
        g.drawImage(p, 0, 0, null);
        return;
      }
      // Screen pixels to this component's: the window may not sit at the screen's corner.
      Point origin = isShowing() ? getLocationOnScreen() : new Point(0, 0);
      if (t != null) {
        disc(g, TARGET, t.x - origin.x, t.y - origin.y, TARGET_RADIUS);
        disc(g, TARGET_CENTRE, t.x - origin.x, t.y - origin.y, CENTRE_RADIUS);
      }
      if (m != null) disc(g, MARKER, m.x - origin.x, m.y - origin.y, MARKER_RADIUS);
    }

    private static void disc(Graphics g, Color c, int x, int y, int r) {
      g.setColor(c);
      g.fillOval(x - r, y - r, 2 * r + 1, 2 * r + 1);
    }
  }
}
